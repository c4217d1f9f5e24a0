// Packet buffers: one contiguous buffer with room reserved in front for
// headers, owned through a move-only handle.
#pragma once

#include <lib/support/BufferWriter.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace chip {
namespace System {

class PacketBufferHandle;

class PacketBuffer
{
public:
    // The largest payload plus reserve one buffer holds.
    static constexpr size_t kMaxSizeWithoutReserve = 9000;
    static constexpr uint16_t kDefaultHeaderReserve = 38;

    uint8_t * Start() { return mStorage.get() + mReserved; }
    const uint8_t * Start() const { return mStorage.get() + mReserved; }
    size_t DataLength() const { return mLength; }
    // Clamped to the room behind Start().
    void SetDataLength(size_t length) { mLength = length <= MaxDataLength() ? length : MaxDataLength(); }
    size_t MaxDataLength() const { return mCapacity - mReserved; }
    size_t AvailableDataLength() const { return MaxDataLength() - mLength; }
    uint16_t ReservedSize() const { return mReserved; }

private:
    friend class PacketBufferHandle;
    PacketBuffer(size_t capacity, uint16_t reserved);

    std::unique_ptr<uint8_t[]> mStorage;
    size_t mCapacity;
    uint16_t mReserved;
    size_t mLength = 0;
};

class PacketBufferHandle
{
public:
    PacketBufferHandle() = default;
    PacketBufferHandle(PacketBufferHandle &&) noexcept = default;
    PacketBufferHandle & operator=(PacketBufferHandle &&) noexcept = default;
    PacketBufferHandle(const PacketBufferHandle &)             = delete;
    PacketBufferHandle & operator=(const PacketBufferHandle &) = delete;

    // A buffer with at least availableSize bytes of room behind reservedSize
    // bytes of reserve; null when that exceeds kMaxSizeWithoutReserve.
    static PacketBufferHandle New(size_t availableSize, uint16_t reservedSize = PacketBuffer::kDefaultHeaderReserve);
    static PacketBufferHandle NewWithData(const void * data, size_t dataLength, size_t additionalSize = 0,
                                          uint16_t reservedSize = PacketBuffer::kDefaultHeaderReserve);

    bool IsNull() const { return mBuffer == nullptr; }
    PacketBuffer * operator->() { return mBuffer.get(); }
    const PacketBuffer * operator->() const { return mBuffer.get(); }
    PacketBuffer * Get() { return mBuffer.get(); }
    const PacketBuffer * Get() const { return mBuffer.get(); }
    PacketBufferHandle CloneData() const;
    void Release() { mBuffer.reset(); }

private:
    std::unique_ptr<PacketBuffer> mBuffer;
};

} // namespace System

namespace Encoding {
namespace BigEndian {

// A big-endian writer into a packet buffer's free room; Finalize hands the
// buffer back with its length set, or a null handle when the output did not fit.
class PacketBufferWriter : public BufferWriter
{
public:
    explicit PacketBufferWriter(System::PacketBufferHandle && packet) :
        BufferWriter(packet.IsNull() ? nullptr : packet->Start() + packet->DataLength(),
                     packet.IsNull() ? 0 : packet->AvailableDataLength()),
        mPacket(std::move(packet))
    {}

    System::PacketBufferHandle Finalize()
    {
        if (mPacket.IsNull() || !Fit())
        {
            mPacket.Release();
            return System::PacketBufferHandle();
        }
        mPacket->SetDataLength(mPacket->DataLength() + Needed());
        return std::move(mPacket);
    }

private:
    System::PacketBufferHandle mPacket;
};

} // namespace BigEndian
} // namespace Encoding
} // namespace chip
