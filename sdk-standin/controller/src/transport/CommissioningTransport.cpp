/*
 * Keeps one process-wide transport pointer in an atomic; it is null until set, and replacing it
 * deletes nothing.
 */
#include <transport/CommissioningTransport.h>

#include <atomic>

namespace chip {
namespace Transport {
namespace {
std::atomic<CommissioningTransport *> gTransport{ nullptr };
} // namespace

CommissioningTransport * GetCommissioningTransport()
{
    return gTransport.load();
}

void SetCommissioningTransport(CommissioningTransport * transport)
{
    gTransport.store(transport);
}

} // namespace Transport
} // namespace chip
