// CHIP_ERROR: the SDK's error value. Core (SDK) errors are their code (0x00-0xFF);
// interaction-model statuses are 0x500 | status, so IM FAILURE is 0x501; a
// cluster-specific status (a FAILURE carrying the cluster's own code) is
// 0x600 | code. Both kinds of status count as IsIMStatus().
#pragma once

#include <cstdint>

namespace chip {

// Packs SDK errors, interaction-model statuses and wrapped operating-system errnos into one 32-bit
// value whose upper bits tell the kinds apart. The static factories build values, the macros below
// name them, and the query methods mask the same bits to classify and unpack them. Zero is the one
// success value, and equality compares the whole number. The two return macros at the end pass a
// failure on to the caller.
class ChipError
{
public:
    using StorageType = uint32_t;

    // The low byte must stay zero: IMStatus() ORs the status into it, and IsIMStatus() compares
    // what is left after clearing it.
    static constexpr StorageType kIMStatusBase        = 0x500;
    static constexpr StorageType kIMClusterStatusBase = 0x600;

    constexpr ChipError() = default;
    // Explicit, so a bare integer does not turn into an error: returning 0x0B from a function of
    // type CHIP_ERROR does not compile.
    constexpr explicit ChipError(StorageType value) : mValue(value) {}

    static constexpr ChipError Core(uint8_t code) { return ChipError(code); }
    static constexpr ChipError IMStatus(uint8_t status) { return ChipError(kIMStatusBase | status); }
    static constexpr ChipError IMClusterStatus(uint8_t clusterStatus) { return ChipError(kIMClusterStatusBase | clusterStatus); }

    // IMStatus(0x00) is 0x500, not 0, so an interaction-model success wrapped that way does not
    // count as success here or in ReturnErrorOnFailure.
    constexpr bool IsSuccess() const { return mValue == 0; }
    constexpr bool IsIMStatus() const
    {
        // Clearing the low byte leaves the kind: 0x501 gives 0x500, 0x602 gives 0x600 and matches
        // the second test, and core error 0xAC gives 0. The higher bits stay in the comparison, so
        // a wrapped errno, which has 0x02000000 set, matches neither base.
        return (mValue & ~StorageType{ 0xFF }) == kIMStatusBase || IsIMClusterStatus();
    }
    constexpr bool IsIMClusterStatus() const { return (mValue & ~StorageType{ 0xFF }) == kIMClusterStatusBase; }
    // The interaction-model status carried by an IM error (FAILURE for a
    // cluster-specific status); meaningless otherwise.
    constexpr uint8_t GetIMStatus() const { return IsIMClusterStatus() ? 0x01 : static_cast<uint8_t>(mValue & 0xFF); }
    // The cluster's own status code of a cluster-specific status; meaningless otherwise.
    constexpr uint8_t GetIMClusterStatus() const { return static_cast<uint8_t>(mValue & 0xFF); }
    constexpr StorageType AsInteger() const { return mValue; }

    constexpr bool operator==(const ChipError & other) const { return mValue == other.mValue; }
    constexpr bool operator!=(const ChipError & other) const { return mValue != other.mValue; }

private:
    StorageType mValue = 0;
};

// The SDK's text for an error: "CHIP Error 0x%08X: <description>".
const char * ErrorStr(ChipError error);

} // namespace chip

using CHIP_ERROR = ::chip::ChipError;

#define CHIP_CORE_ERROR(code) (::chip::ChipError::Core(code))
#define CHIP_IM_GLOBAL_STATUS(status) (::chip::ChipError::IMStatus(status))
#define CHIP_IM_CLUSTER_STATUS(status) (::chip::ChipError::IMClusterStatus(status))

#define CHIP_NO_ERROR CHIP_CORE_ERROR(0x00)
// The names are not in numeric order, so search the whole list before adding a code. Equality sees
// the number alone, and two names sharing one could not be told apart.
#define CHIP_ERROR_SENDING_BLOCKED CHIP_CORE_ERROR(0x01)
#define CHIP_ERROR_CONNECTION_ABORTED CHIP_CORE_ERROR(0x02)
#define CHIP_ERROR_INCORRECT_STATE CHIP_CORE_ERROR(0x03)
#define CHIP_ERROR_MESSAGE_TOO_LONG CHIP_CORE_ERROR(0x04)
#define CHIP_ERROR_NO_MEMORY CHIP_CORE_ERROR(0x0B)
#define CHIP_ERROR_NO_MESSAGE_HANDLER CHIP_CORE_ERROR(0x0C)
#define CHIP_ERROR_BUFFER_TOO_SMALL CHIP_CORE_ERROR(0x19)
#define CHIP_ERROR_INTEGRITY_CHECK_FAILED CHIP_CORE_ERROR(0x13)
#define CHIP_ERROR_INVALID_SIGNATURE CHIP_CORE_ERROR(0x14)
#define CHIP_ERROR_WRONG_TLV_TYPE CHIP_CORE_ERROR(0x26)
#define CHIP_ERROR_TLV_UNDERRUN CHIP_CORE_ERROR(0x27)
#define CHIP_ERROR_INVALID_TLV_ELEMENT CHIP_CORE_ERROR(0x28)
#define CHIP_ERROR_INVALID_TLV_TAG CHIP_CORE_ERROR(0x29)
#define CHIP_ERROR_UNKNOWN_IMPLICIT_TLV_TAG CHIP_CORE_ERROR(0x2A)
#define CHIP_ERROR_WRONG_TLV_TYPE_FOR_CONTAINER CHIP_CORE_ERROR(0x2B)
#define CHIP_ERROR_NOT_IMPLEMENTED CHIP_CORE_ERROR(0x2D)
#define CHIP_ERROR_INVALID_ADDRESS CHIP_CORE_ERROR(0x2E)
#define CHIP_ERROR_INVALID_ARGUMENT CHIP_CORE_ERROR(0x2F)
#define CHIP_ERROR_INVALID_TLV_CHAR_STRING CHIP_CORE_ERROR(0x31)
#define CHIP_ERROR_TIMEOUT CHIP_CORE_ERROR(0x32)
#define CHIP_ERROR_INVALID_DEVICE_DESCRIPTOR CHIP_CORE_ERROR(0x33)
#define CHIP_ERROR_UNSUPPORTED_CHIP_FEATURE CHIP_CORE_ERROR(0x37)
#define CHIP_ERROR_INVALID_PASE_PARAMETER CHIP_CORE_ERROR(0x38)
#define CHIP_ERROR_INVALID_STRING_LENGTH CHIP_CORE_ERROR(0x3B)
// TLVReader::Next() returns this at the ordinary end of a container, so a loop over elements must
// test for it before treating the result as a failure.
#define CHIP_ERROR_END_OF_TLV CHIP_CORE_ERROR(0x21)
#define CHIP_ERROR_TLV_CONTAINER_OPEN CHIP_CORE_ERROR(0x22)
#define CHIP_ERROR_INVALID_INTEGER_VALUE CHIP_CORE_ERROR(0x4D)
#define CHIP_ERROR_WRONG_KEY_TYPE CHIP_CORE_ERROR(0x44)
#define CHIP_ERROR_WRONG_NODE_ID CHIP_CORE_ERROR(0x5C)
#define CHIP_ERROR_CERT_NOT_TRUSTED CHIP_CORE_ERROR(0x50)
#define CHIP_ERROR_INVALID_MESSAGE_TYPE CHIP_CORE_ERROR(0x57)
#define CHIP_ERROR_CERT_EXPIRED CHIP_CORE_ERROR(0x4F)
#define CHIP_ERROR_CERT_NOT_VALID_YET CHIP_CORE_ERROR(0x52)
#define CHIP_ERROR_UNSUPPORTED_CERT_FORMAT CHIP_CORE_ERROR(0x4B)
#define CHIP_ERROR_PERSISTED_STORAGE_FAILED CHIP_CORE_ERROR(0x58)
#define CHIP_ERROR_PERSISTED_STORAGE_VALUE_NOT_FOUND CHIP_CORE_ERROR(0x59)
#define CHIP_ERROR_KEY_NOT_FOUND CHIP_CORE_ERROR(0xA0)
#define CHIP_ERROR_CANCELLED CHIP_CORE_ERROR(0x74)
#define CHIP_ERROR_INTERNAL CHIP_CORE_ERROR(0xAC)
#define CHIP_ERROR_INVALID_FABRIC_INDEX CHIP_CORE_ERROR(0x9A)
#define CHIP_ERROR_IM_MALFORMED_RESPONSE CHIP_CORE_ERROR(0x85)
// A core code despite its name: 0xCA lacks the 0x500 base, so IsIMStatus() is false for it and
// GetIMStatus() is meaningless.
#define CHIP_ERROR_IM_STATUS_CODE_RECEIVED CHIP_CORE_ERROR(0xCA)
#define CHIP_ERROR_NOT_FOUND CHIP_CORE_ERROR(0xC6)
#define CHIP_ERROR_NOT_CONNECTED CHIP_CORE_ERROR(0xC7)
#define CHIP_ERROR_IN_PROGRESS CHIP_CORE_ERROR(0xD3)
#define CHIP_ERROR_BUSY CHIP_CORE_ERROR(0xDB)
#define CHIP_ERROR_WELL_UNINITIALIZED CHIP_CORE_ERROR(0xF0)
#define CHIP_ERROR_WELL_EMPTY CHIP_CORE_ERROR(0xF1)
#define CHIP_ERROR_UNEXPECTED_TLV_ELEMENT CHIP_CORE_ERROR(0x25)
#define CHIP_ERROR_INVALID_CASE_PARAMETER CHIP_CORE_ERROR(0x39)
#define CHIP_ERROR_NO_SHARED_TRUSTED_ROOT CHIP_CORE_ERROR(0x3A)
#define CHIP_ERROR_INVALID_SUBSCRIPTION CHIP_CORE_ERROR(0xC8)
// An operating-system errno, as the SDK wraps one: 0x02000000 | errno.
#define CHIP_ERROR_POSIX(code) (::chip::ChipError(0x02000000u | (static_cast<uint32_t>(code) & 0xFFFFFFu)))
#define CHIP_ERROR_CA_CERT_NOT_FOUND CHIP_CORE_ERROR(0x4E)

// Interaction-model statuses (Matter core specification, "Status codes").
#define CHIP_IM_STATUS_SUCCESS 0x00
// A bare status number, not a CHIP_ERROR. CHIP_IM_GLOBAL_STATUS turns it into 0x501; through
// CHIP_CORE_ERROR it would equal CHIP_ERROR_SENDING_BLOCKED.
#define CHIP_IM_STATUS_FAILURE 0x01
// A cluster-specific 0x602 also yields 0x01 from GetIMStatus() yet compares unequal to this 0x501.
#define CHIP_ERROR_IM_FAILURE CHIP_IM_GLOBAL_STATUS(0x01)

// Evaluates expr once. The do-while makes the expansion a single statement, so it fits an unbraced
// if before an else. The return leaves the innermost function or lambda, whose return type must
// accept a ChipError.
#define ReturnErrorOnFailure(expr)                                                                                                 \
    do                                                                                                                             \
    {                                                                                                                              \
        ::chip::ChipError __err = (expr);                                                                                          \
        if (!__err.IsSuccess())                                                                                                    \
            return __err;                                                                                                          \
    } while (false)

// err is evaluated only when cond is false, so a call placed there runs on the failing path alone.
// It may have any type the enclosing function can return.
#define VerifyOrReturnError(cond, err)                                                                                             \
    do                                                                                                                             \
    {                                                                                                                              \
        if (!(cond))                                                                                                               \
            return (err);                                                                                                          \
    } while (false)
