// The SDK's callback holder: a plain function and the context it is called with.
#pragma once

namespace chip {
namespace Callback {

template <class T>
class Callback
{
public:
    Callback(T call, void * context) : mCall(call), mContext(context) {}

    T mCall;
    void * mContext;
};

} // namespace Callback
} // namespace chip
