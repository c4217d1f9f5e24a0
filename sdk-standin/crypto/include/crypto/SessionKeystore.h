// Where secure sessions keep their symmetric keys. The stand-in's sessions are
// simulated and derive no keys, so the keystore only has to exist and be
// handed to the pieces that take one.
#pragma once

namespace chip {
namespace Crypto {

class SessionKeystore
{
public:
    virtual ~SessionKeystore() = default;
};

} // namespace Crypto
} // namespace chip
