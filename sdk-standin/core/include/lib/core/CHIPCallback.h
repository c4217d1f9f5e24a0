// chip::Callback::Callback: a function pointer with its context, handed to the
// SDK (for example to session set-up) and called at most once per hand-over.
//
// A Callback sits in at most one queue of the SDK at a time. Cancel() takes it
// out, so it is not called; destroying a Callback cancels it. Handing a Callback
// that is queued somewhere to another queue moves it there.
#pragma once

#include <testing/LiveObjects.h>

namespace chip {
namespace Callback {

class Cancelable
{
public:
    Cancelable() : mNext(this), mPrev(this) {}
    Cancelable(const Cancelable &)             = delete;
    Cancelable & operator=(const Cancelable &) = delete;
    virtual ~Cancelable() { Cancel(); }

    // Takes this out of the queue it is in; does nothing when it is in none.
    Cancelable * Cancel()
    {
        mPrev->mNext = mNext;
        mNext->mPrev = mPrev;
        mNext = mPrev = this;
        return this;
    }
    bool IsRegistered() const { return mNext != this; }

    Cancelable * mNext;
    Cancelable * mPrev;
};

template <class T = void (*)(void *)>
class Callback : public Cancelable, private Testing::LiveCounted<Testing::LiveKind::kDeviceCallback>
{
public:
    Callback(T call, void * context) : mContext(context), mCall(call), mToken(Testing::RegisterCallbackObject(this)) {}
    ~Callback() override
    {
        Cancel();
        Testing::UnregisterCallbackObject(this);
    }

    static Callback * FromCancelable(Cancelable * ca) { return static_cast<Callback *>(ca); }
    Testing::CallbackToken LiveToken() const { return mToken; }

    void * mContext;
    T mCall;

private:
    Testing::CallbackToken mToken;
};

// A queue of Cancelables, kept in the order they were enqueued.
class CallbackDeque : public Cancelable
{
public:
    CallbackDeque() = default;
    // Cancelling only the head would leave the entries linked to one another.
    ~CallbackDeque() override { CancelAll(); }

    void CancelAll()
    {
        while (!IsEmpty())
            mNext->Cancel();
    }
    void Enqueue(Cancelable * ca)
    {
        ca->Cancel();
        ca->mPrev      = mPrev;
        ca->mNext      = this;
        mPrev->mNext   = ca;
        mPrev          = ca;
    }
    bool IsEmpty() const { return mNext == this; }
    Cancelable * First() { return IsEmpty() ? nullptr : mNext; }
    // Moves every entry to the end of `other`, keeping their order.
    void DequeueAll(CallbackDeque & other)
    {
        while (!IsEmpty())
            other.Enqueue(mNext);
    }
};

} // namespace Callback
} // namespace chip
