// Matter TLV tags: anonymous, context-specific (0-255) and profile tags
// (common profile, implicit profile or fully qualified by vendor and profile).
#pragma once

#include <cstdint>
#include <type_traits>

namespace chip {
namespace TLV {

// A profile id is (vendor id << 16) | profile number; 0 is the common profile.
inline constexpr uint32_t kCommonProfileId       = 0;
inline constexpr uint32_t kProfileIdNotSpecified = 0xFFFFFFFF;

class Tag
{
public:
    constexpr Tag() = default;

    constexpr bool operator==(const Tag & other) const { return mVal == other.mVal; }
    constexpr bool operator!=(const Tag & other) const { return mVal != other.mVal; }

private:
    // Context and anonymous tags live under the reserved profile id; the
    // anonymous tag is the one tag number no context tag can have.
    static constexpr uint32_t kSpecialTagProfileId = 0xFFFFFFFF;
    static constexpr uint32_t kAnonymousTagNum     = 0xFFFFFFFF;

    constexpr Tag(uint32_t profileId, uint32_t tagNum) : mVal((static_cast<uint64_t>(profileId) << 32) | tagNum) {}

    friend constexpr Tag ProfileTag(uint32_t profileId, uint32_t tagNum);
    friend constexpr Tag ContextTag(uint8_t tagNum);
    friend constexpr Tag AnonymousTag();
    friend constexpr uint32_t ProfileIdFromTag(Tag tag);
    friend constexpr uint32_t TagNumFromTag(Tag tag);
    friend constexpr bool IsProfileTag(Tag tag);
    friend constexpr bool IsContextTag(Tag tag);
    friend constexpr bool IsSpecialTag(Tag tag);

    uint64_t mVal = (static_cast<uint64_t>(kSpecialTagProfileId) << 32) | kAnonymousTagNum;
};

constexpr Tag ProfileTag(uint32_t profileId, uint32_t tagNum)
{
    return Tag(profileId, tagNum);
}

constexpr Tag ProfileTag(uint16_t vendorId, uint16_t profileNum, uint32_t tagNum)
{
    return ProfileTag((static_cast<uint32_t>(vendorId) << 16) | profileNum, tagNum);
}

constexpr Tag CommonTag(uint32_t tagNum)
{
    return ProfileTag(kCommonProfileId, tagNum);
}

constexpr Tag ContextTag(uint8_t tagNum)
{
    return Tag(Tag::kSpecialTagProfileId, tagNum);
}

// Context tags are often named by an enum class of the cluster objects.
template <typename T, std::enable_if_t<std::is_enum_v<T>, int> = 0>
constexpr Tag ContextTag(T tagNum)
{
    return ContextTag(static_cast<uint8_t>(tagNum));
}

constexpr Tag AnonymousTag()
{
    return Tag(Tag::kSpecialTagProfileId, Tag::kAnonymousTagNum);
}

constexpr uint32_t ProfileIdFromTag(Tag tag)
{
    return static_cast<uint32_t>(tag.mVal >> 32);
}

constexpr uint16_t VendorIdFromTag(Tag tag)
{
    return static_cast<uint16_t>(ProfileIdFromTag(tag) >> 16);
}

constexpr uint16_t ProfileNumFromTag(Tag tag)
{
    return static_cast<uint16_t>(ProfileIdFromTag(tag) & 0xFFFF);
}

constexpr uint32_t TagNumFromTag(Tag tag)
{
    return static_cast<uint32_t>(tag.mVal & 0xFFFFFFFF);
}

constexpr bool IsSpecialTag(Tag tag)
{
    return ProfileIdFromTag(tag) == Tag::kSpecialTagProfileId;
}

constexpr bool IsProfileTag(Tag tag)
{
    return !IsSpecialTag(tag);
}

constexpr bool IsContextTag(Tag tag)
{
    return IsSpecialTag(tag) && TagNumFromTag(tag) <= 0xFF;
}

} // namespace TLV
} // namespace chip
