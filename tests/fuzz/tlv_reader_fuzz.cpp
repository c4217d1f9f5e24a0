// libFuzzer target for the TLV reader and the interaction-model decoders
// built on it: any input is walked element by element (every getter on every
// element, containers entered and skipped) and decoded as each message a peer
// can send; nothing may read outside the input. A message that decodes and
// re-encodes must decode again.
#include <lib/core/TLVReader.h>
#include <protocols/interaction_model/InvokeCodec.h>
#include <protocols/interaction_model/MessageCodec.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

using namespace chip;
using namespace chip::TLV;

// Values read from the input are added here because writes to a volatile cannot be optimised away,
// which keeps the reads themselves in the program.
volatile uint64_t gSink;

// Tries each getter whatever the element's type is; a getter that does not fit returns an error
// and its output is left unread. The reader is const, so the caller's position does not move.
void ReadScalars(const TLVReader & reader)
{
    bool b;
    int64_t s;
    uint64_t u;
    uint8_t u8;
    int8_t s8;
    double d;
    float f;
    ByteSpan bytes;
    CharSpan chars;
    const uint8_t * data = nullptr;
    char text[64];
    uint8_t raw[64];
    if (reader.Get(b) == CHIP_NO_ERROR)
        gSink = gSink + b;
    if (reader.Get(s) == CHIP_NO_ERROR)
        gSink = gSink + static_cast<uint64_t>(s);
    if (reader.Get(u) == CHIP_NO_ERROR)
        gSink = gSink + u;
    if (reader.Get(u8) == CHIP_NO_ERROR)
        gSink = gSink + u8;
    if (reader.Get(s8) == CHIP_NO_ERROR)
        gSink = gSink + static_cast<uint8_t>(s8);
    // Comparing the value with itself uses it without converting it to an integer, which would be
    // undefined for a value out of range. The result is 0 for NaN and 1 for anything else.
    if (reader.Get(d) == CHIP_NO_ERROR)
        gSink = gSink + (d == d);
    if (reader.Get(f) == CHIP_NO_ERROR)
        gSink = gSink + (f == f);
    // The last byte is the one that shows a length running past the input. The empty check must
    // come first, since size() - 1 would wrap around at zero.
    if (reader.Get(bytes) == CHIP_NO_ERROR && !bytes.empty())
        gSink = gSink + bytes.data()[bytes.size() - 1];
    if (reader.Get(chars) == CHIP_NO_ERROR && !chars.empty())
        gSink = gSink + static_cast<uint8_t>(chars.data()[chars.size() - 1]);
    if (reader.GetDataPtr(data) == CHIP_NO_ERROR && data != nullptr && reader.GetLength() > 0)
        gSink = gSink + data[reader.GetLength() - 1];
    // Reading text[0] needs no length check, because a successful GetString ends the text with a
    // zero byte even when it is empty.
    if (reader.GetString(text, sizeof(text)) == CHIP_NO_ERROR)
        gSink = gSink + static_cast<uint8_t>(text[0]);
    // The index stays inside raw only because GetBytes succeeded, which means that the element's
    // length fits in the 64 bytes.
    if (reader.GetBytes(raw, sizeof(raw)) == CHIP_NO_ERROR && reader.GetLength() > 0)
        gSink = gSink + raw[reader.GetLength() - 1];
}

// Visits the elements at the reader's current level and calls itself for containers. Next()
// returns an error at the end of a container as well as on malformed input, so the loop ends the
// same way for both and leaves it to the caller's ExitContainer to find out whether the outer
// level can continue.
void Walk(TLVReader & reader, int depth)
{
    while (reader.Next() == CHIP_NO_ERROR)
    {
        ReadScalars(reader);
        const TLVType type = reader.GetType();
        if (type != kTLVType_Structure && type != kTLVType_Array && type != kTLVType_List)
            continue;
        size_t count = 0;
        if (reader.CountRemainingInContainer(&count) == CHIP_NO_ERROR)
            gSink = gSink + count;
        // Bounds the recursion, so that deeply nested input cannot exhaust the stack. The top
        // level is depth 0, so 64 nested containers are entered and a 65th is stepped over with
        // Skip().
        if (depth >= 64)
        {
            if (reader.Skip() != CHIP_NO_ERROR)
                return;
            continue;
        }
        // The copy must be taken before EnterContainer moves the reader, so that it still stands
        // on the container element and can skip it as a whole.
        TLVReader copy;
        copy.Init(reader);
        TLVType outer;
        if (reader.EnterContainer(outer) != CHIP_NO_ERROR)
            return;
        Walk(reader, depth + 1);
        if (reader.ExitContainer(outer) != CHIP_NO_ERROR)
            return;
        // The same container skipped whole must end where the walk ended.
        if (copy.Skip() != CHIP_NO_ERROR || copy.GetLengthRead() != reader.GetLengthRead())
            __builtin_trap();
    }
}

// Decode, and when the result re-encodes, the encoding must decode again.
template <typename Message, typename Decode, typename Encode>
void RoundTrip(const std::vector<uint8_t> & input, Decode decode, Encode encode)
{
    // Message appears in no function parameter and cannot be deduced, so callers name it. The
    // second decode gets a fresh object, so nothing left from the first can hide a field that was
    // lost. Only success is checked; the two messages are not compared.
    Message message{};
    if (decode(input, message) != CHIP_NO_ERROR)
        return;
    std::vector<uint8_t> encoded;
    if (encode(message, encoded) != CHIP_NO_ERROR)
        return;
    Message again{};
    if (decode(encoded, again) != CHIP_NO_ERROR)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t * data, size_t size)
{
    // A private copy, so reading one byte past the input is caught.
    const std::vector<uint8_t> input(data, data + size);

    TLVReader reader;
    reader.Init(input.data(), input.size());
    Walk(reader, 0);

    namespace IM = chip::InteractionModel;
    namespace T  = chip::Transport;
    // Each decoder starts again from the first byte of the same input, regardless of where Walk
    // stopped, so one input is tried as every message type below.
    RoundTrip<T::ReadRequestMessage>(input, IM::DecodeReadRequest, IM::EncodeReadRequest);
    RoundTrip<T::SubscribeRequestMessage>(input, IM::DecodeSubscribeRequest, IM::EncodeSubscribeRequest);
    RoundTrip<T::SubscribeResponseMessage>(input, IM::DecodeSubscribeResponse, IM::EncodeSubscribeResponse);
    RoundTrip<T::ReportDataMessage>(input, IM::DecodeReportData, IM::EncodeReportData);
    RoundTrip<T::WriteRequestMessage>(input, IM::DecodeWriteRequest, IM::EncodeWriteRequest);
    RoundTrip<T::WriteResponseMessage>(input, IM::DecodeWriteResponse, IM::EncodeWriteResponse);
    RoundTrip<T::InvokeRequestMessage>(input, IM::DecodeInvokeRequestMessage, IM::EncodeInvokeRequestMessage);
    RoundTrip<T::InvokeResponseMessage>(input, IM::DecodeInvokeResponseMessage, IM::EncodeInvokeResponseMessage);

    // The remaining decoders are run without a round trip. A response can decode without carrying
    // fields, hence the extra test before their size is read.
    IM::InvokeResult invoke;
    if (IM::DecodeInvokeResponse(input, invoke) == CHIP_NO_ERROR && invoke.fields)
        gSink = gSink + invoke.fields->size();
    uint8_t status = 0;
    if (IM::DecodeStatusResponse(input, status) == CHIP_NO_ERROR)
        gSink = gSink + status;
    uint16_t timeout = 0;
    if (IM::DecodeTimedRequest(input, timeout) == CHIP_NO_ERROR)
        gSink = gSink + timeout;
    return 0;
}
