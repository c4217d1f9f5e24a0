// One read from one node, carried from the caller's thread to the Matter
// thread: the read sibling of DeviceCall. Post hands the read over; on the
// Matter thread it asks GetConnectedDevice for a session and, once connected,
// starts its read there. Once posted the read belongs to the Matter thread:
// whichever path ends it calls Finish, which deletes it (and with it its
// session callbacks), also after the caller stopped waiting. Its answer goes
// to a ReadAnswer, which keeps the first value only.
#pragma once

#include <controller/CHIPDeviceController.h>
#include <lib/core/CHIPCallback.h>
#include <lib/core/CHIPError.h>
#include <lib/core/ScopedNodeId.h>
#include <messaging/ExchangeMgr.h>
#include <transport/SessionHandle.h>

#include <atomic>
#include <cstdint>
#include <future>
#include <memory>

namespace matter {
namespace core {

// A one-shot answer: the first Set wins, later ones are ignored. Any thread.
template <typename T>
class ReadAnswer
{
public:
    std::future<T> Future() { return promise_.get_future(); }
    // True when this call gave the answer.
    bool Set(T value)
    {
        bool expected = false;
        if (!set_.compare_exchange_strong(expected, true))
            return false;
        promise_.set_value(std::move(value));
        return true;
    }

private:
    std::promise<T> promise_;
    std::atomic<bool> set_{ false };
};

class DeviceRead
{
public:
    // Where a read ended before its own callbacks could end it.
    enum class Failure : uint8_t
    {
        kNoController,      // there is no controller to ask for a session
        kConnectRefused,    // GetConnectedDevice refused at once
        kConnectionFailed,  // the session could not be set up
        kStartFailed,       // the read could not be started on the session
    };

    virtual ~DeviceRead() = default;
    DeviceRead(const DeviceRead &)             = delete;
    DeviceRead & operator=(const DeviceRead &) = delete;

    // Posts the read. When it cannot be posted nothing of it ran, it is
    // destroyed here, and the error is returned for the caller to answer.
    static CHIP_ERROR Post(std::unique_ptr<DeviceRead> read);

protected:
    DeviceRead(chip::Controller::DeviceController * controller, uint64_t nodeId);

    // Matter-thread lines of the read's steps; the defaults log nothing.
    virtual void LogExecuting() const {}
    virtual void LogConnected() const {}

    // Starts the read on the session. On success the read's own callbacks end
    // it with Finish, perhaps before this returns; on an error nothing was
    // started, and the read is ended through OnFailure(kStartFailed, error).
    virtual CHIP_ERROR StartRead(chip::Messaging::ExchangeManager & exchangeMgr, const chip::SessionHandle & session) = 0;
    // Gives the answer for a read that ended at `step`; the read is deleted
    // right after it returns.
    virtual void OnFailure(Failure step, CHIP_ERROR error) = 0;

    // Ends the read: deletes this.
    void Finish() { delete this; }

    uint64_t NodeId() const { return nodeId_; }

private:
    // The first step, on the Matter thread.
    void Start();
    static void OnDeviceConnected(void * context, chip::Messaging::ExchangeManager & exchangeMgr,
                                  const chip::SessionHandle & sessionHandle);
    static void OnDeviceConnectionFailure(void * context, const chip::ScopedNodeId & peerId, CHIP_ERROR error);
    void Fail(Failure step, CHIP_ERROR error);

    chip::Controller::DeviceController * const controller_;
    const uint64_t nodeId_;
    // Destroyed with the read, which takes them out of any queue of the SDK.
    chip::Callback::Callback<chip::OnDeviceConnected> onConnected_;
    chip::Callback::Callback<chip::OnDeviceConnectionFailure> onConnectionFailure_;
};

} // namespace core
} // namespace matter
