/*
 * Creates packet buffers with zeroed storage sized for the requested bytes plus a reserve. Both
 * copying functions go through New, and a refused request comes back as a null handle.
 */
#include <system/SystemPacketBuffer.h>

#include <cstring>

namespace chip {
namespace System {

PacketBuffer::PacketBuffer(size_t capacity, uint16_t reserved) :
    mStorage(new uint8_t[capacity]()), mCapacity(capacity), mReserved(reserved)
{}

PacketBufferHandle PacketBufferHandle::New(size_t availableSize, uint16_t reservedSize)
{
    if (availableSize > PacketBuffer::kMaxSizeWithoutReserve)
        return PacketBufferHandle();
    PacketBufferHandle handle;
    handle.mBuffer.reset(new PacketBuffer(availableSize + reservedSize, reservedSize));
    return handle;
}

PacketBufferHandle PacketBufferHandle::NewWithData(const void * data, size_t dataLength, size_t additionalSize,
                                                   uint16_t reservedSize)
{
    if (data == nullptr && dataLength != 0)
        return PacketBufferHandle();
    // Subtracting from the limit, instead of adding the two sizes, avoids a wrapped sum; the first
    // test keeps the subtraction from going below zero.
    if (additionalSize > PacketBuffer::kMaxSizeWithoutReserve || dataLength > PacketBuffer::kMaxSizeWithoutReserve - additionalSize)
        return PacketBufferHandle();
    PacketBufferHandle handle = New(dataLength + additionalSize, reservedSize);
    if (handle.IsNull())
        return handle;
    // Data may be null when the length is 0, and memcpy must not be given a null pointer even
    // then.
    if (dataLength != 0)
        std::memcpy(handle->Start(), data, dataLength);
    handle->SetDataLength(dataLength);
    return handle;
}

PacketBufferHandle PacketBufferHandle::CloneData() const
{
    if (IsNull())
        return PacketBufferHandle();
    // The clone keeps the reserve but gets no spare room behind its data.
    return NewWithData(mBuffer->Start(), mBuffer->DataLength(), 0, mBuffer->ReservedSize());
}

} // namespace System
} // namespace chip
