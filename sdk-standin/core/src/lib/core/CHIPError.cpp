/*
 * Turns an error value into readable text. ErrorStr picks the format by the range the value
 * belongs to, looks up a description where there is one, and writes the result into a buffer owned
 * by the calling thread. A code without a description still yields its number, so the result is
 * never null.
 */
#include <lib/core/CHIPError.h>
#include <protocols/interaction_model/StatusCode.h>

#include <cstdio>
#include <cstring>

namespace chip {
namespace {

// Returns null for a code it does not know, which ErrorStr takes as the sign to print the bare
// number.
const char * CoreDescription(uint32_t code)
{
    // The cases are not fully in numeric order, so search the whole switch before adding one; a
    // repeated value does not compile.
    switch (code)
    {
    case 0x00: return "No error";
    case 0x01: return "Sending blocked";
    case 0x02: return "Connection aborted";
    case 0x03: return "Incorrect state";
    case 0x04: return "Message too long";
    case 0x0B: return "No memory";
    case 0x0C: return "No message handler";
    case 0x13: return "Integrity check failed";
    case 0x14: return "Invalid signature";
    case 0x19: return "Buffer too small";
    case 0x21: return "End of TLV";
    case 0x22: return "TLV container open";
    case 0x25: return "Unexpected TLV element";
    case 0x26: return "Wrong TLV type";
    case 0x27: return "TLV underrun";
    case 0x28: return "Invalid TLV element";
    case 0x29: return "Invalid TLV tag";
    case 0x2A: return "Unknown implicit TLV tag";
    case 0x2B: return "Wrong TLV type for container";
    case 0x2D: return "Not Implemented";
    case 0x2E: return "Invalid address";
    case 0x2F: return "Invalid argument";
    case 0x31: return "Invalid TLV character string";
    case 0x32: return "Timeout";
    case 0x33: return "Invalid device descriptor";
    case 0x37: return "Unsupported CHIP feature";
    case 0x38: return "Invalid PASE parameter";
    case 0x3B: return "Invalid string length";
    case 0x44: return "Wrong key type";
    case 0x4B: return "Unsupported certificate format";
    case 0x4D: return "Invalid integer value";
    case 0x4E: return "CA certificate not found";
    case 0x4F: return "Certificate expired";
    case 0x50: return "Certificate not trusted";
    case 0x52: return "Certificate not valid yet";
    case 0x57: return "Invalid message type";
    case 0x58: return "Persisted storage failed";
    case 0x59: return "Value not found in the persisted storage";
    case 0x5C: return "Wrong node ID";
    case 0x74: return "The operation has been cancelled";
    case 0x85: return "Malformed Interaction Model response";
    case 0x9A: return "Invalid fabric index";
    case 0xA0: return "Key not found";
    case 0xAC: return "Internal error";
    case 0xC6: return "Not found";
    case 0xC7: return "Not connected";
    case 0xCA: return "Received error status code in an Interaction Model response";
    case 0xD3: return "In progress";
    case 0xDB: return "Busy";
    case 0x39: return "Invalid CASE parameter";
    case 0x3A: return "No shared trusted root";
    case 0xC8: return "Invalid subscription";
    case 0xF0: return "Well uninitialized";
    case 0xF1: return "Well empty";
    default: return nullptr;
    }
}

// The cast does not check that the byte is a defined status; StatusName receives whatever value
// the error carried.
const char * IMStatusName(uint8_t status)
{
    return Protocols::InteractionModel::StatusName(static_cast<Protocols::InteractionModel::Status>(status));
}

// One buffer per thread, as the SDK's own formatter keeps its text alive until
// the next call on the same thread.
thread_local char tErrorText[160];

} // namespace

// The text lasts until the next call on the same thread. Two calls in the arguments of one log
// statement would both show the text of whichever ran last, so copy the first result if both are
// needed. Threads do not disturb each other.
const char * ErrorStr(ChipError error)
{
    const uint32_t value = error.AsInteger();
    if (error.IsIMClusterStatus())
    {
        // The meaning of a cluster-specific status depends on the cluster, which the error does
        // not name, so only the number is printed.
        std::snprintf(tErrorText, sizeof(tErrorText), "IM Error 0x%08X: Cluster-specific error: 0x%02X", value,
                      error.GetIMClusterStatus());
        return tErrorText;
    }
    if (error.IsIMStatus())
    {
        std::snprintf(tErrorText, sizeof(tErrorText), "IM Error 0x%08X: General error: 0x%02X (%s)", value, error.GetIMStatus(),
                      IMStatusName(error.GetIMStatus()));
        return tErrorText;
    }
    // A top byte of 0x02 marks an operating system error with errno in the low 24 bits: 0x02000002
    // is errno 2, and strerror(2) supplies the text.
    if ((value & 0xFF000000u) == 0x02000000u)
    {
        std::snprintf(tErrorText, sizeof(tErrorText), "OS Error 0x%08X: %s", value, std::strerror(static_cast<int>(value & 0xFFFFFFu)));
        return tErrorText;
    }
    // The descriptions cover one-byte codes only. 0x32 becomes "CHIP Error 0x00000032: Timeout",
    // while 0x101 has no description and becomes "Error 0x00000101".
    const char * description = value <= 0xFF ? CoreDescription(value) : nullptr;
    if (description != nullptr)
        std::snprintf(tErrorText, sizeof(tErrorText), "CHIP Error 0x%08X: %s", value, description);
    else
        std::snprintf(tErrorText, sizeof(tErrorText), "Error 0x%08X", value);
    return tErrorText;
}

} // namespace chip
