// The interaction model's messages as TLV, both ways: Read, Subscribe
// (request and response), ReportData, StatusResponse, Write (request and
// response) and TimedRequest, over the interaction transport's message
// types. Invoke messages are in InvokeCodec.h. Pure functions.
#pragma once

#include <protocols/interaction_model/InvokeCodec.h>
#include <transport/InteractionTransport.h>

namespace chip {
namespace InteractionModel {

// Declares the message opcodes and the conversions between the transport's message structs and TLV
// bytes. Encoders fill a caller's buffer and decoders a caller's message, both reporting failure
// through CHIP_ERROR. No decoder takes an opcode, so the caller must already know the kind of
// message and pick the matching function.
inline constexpr uint8_t kReadRequestOpcode       = 0x02;
inline constexpr uint8_t kSubscribeRequestOpcode  = 0x03;
inline constexpr uint8_t kSubscribeResponseOpcode = 0x04;
inline constexpr uint8_t kReportDataOpcode        = 0x05;
inline constexpr uint8_t kWriteRequestOpcode      = 0x06;
inline constexpr uint8_t kWriteResponseOpcode     = 0x07;
// The values jump from 0x07 to 0x0A because InvokeCodec.h defines 0x08 and 0x09 for the invoke
// messages.
inline constexpr uint8_t kTimedRequestOpcode      = 0x0A;

using Transport::Bytes;

CHIP_ERROR EncodeReadRequest(const Transport::ReadRequestMessage & message, Bytes & out);
CHIP_ERROR DecodeReadRequest(const Bytes & payload, Transport::ReadRequestMessage & message);

// SubscribeRequestMessage derives from ReadRequestMessage, so passing one to EncodeReadRequest
// also compiles, but that function sees only the read part.
CHIP_ERROR EncodeSubscribeRequest(const Transport::SubscribeRequestMessage & message, Bytes & out);
CHIP_ERROR DecodeSubscribeRequest(const Bytes & payload, Transport::SubscribeRequestMessage & message);
CHIP_ERROR EncodeSubscribeResponse(const Transport::SubscribeResponseMessage & message, Bytes & out);
CHIP_ERROR DecodeSubscribeResponse(const Bytes & payload, Transport::SubscribeResponseMessage & message);

CHIP_ERROR EncodeReportData(const Transport::ReportDataMessage & message, Bytes & out);
CHIP_ERROR DecodeReportData(const Bytes & payload, Transport::ReportDataMessage & message);

// The decoding side is DecodeStatusResponse in InvokeCodec.h, which yields the raw uint8_t code
// instead of the Status enum.
CHIP_ERROR EncodeStatusResponse(Protocols::InteractionModel::Status status, Bytes & out);

CHIP_ERROR EncodeWriteRequest(const Transport::WriteRequestMessage & message, Bytes & out);
CHIP_ERROR DecodeWriteRequest(const Bytes & payload, Transport::WriteRequestMessage & message);
CHIP_ERROR EncodeWriteResponse(const Transport::WriteResponseMessage & message, Bytes & out);
CHIP_ERROR DecodeWriteResponse(const Bytes & payload, Transport::WriteResponseMessage & message);

// There is no transport struct for this message, so the bare time-out in milliseconds is passed,
// at most 65535.
CHIP_ERROR EncodeTimedRequest(uint16_t timeoutMs, Bytes & out);
CHIP_ERROR DecodeTimedRequest(const Bytes & payload, uint16_t & timeoutMs);

} // namespace InteractionModel
} // namespace chip
