// The session keystore that keeps raw key bytes in memory.
#pragma once

#include <crypto/SessionKeystore.h>

namespace chip {
namespace Crypto {

class RawKeySessionKeystore : public SessionKeystore
{
};

} // namespace Crypto
} // namespace chip
