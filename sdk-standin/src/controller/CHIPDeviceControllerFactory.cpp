/*
 * Builds the stack that commissioners share and keeps it alive for as long as they need it. Init()
 * prepares a fabric table, a pair of UDP sockets and the system state, and must come before
 * SetupCommissioner(). Each successful setup raises a count that ControllerShutDown() lowers, and
 * the stack is destroyed when the count returns to zero. After that, Init() must run again. The
 * getters return zero or null while no stack exists.
 */
#include <controller/CHIPDeviceControllerFactory.h>

#include <lib/support/logging/CHIPLogging.h>
#include <transport/InteractionTransport.h>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace chip {
namespace Controller {

namespace {

// Used when no device network has registered a transport: no device can be
// reached, so every message fails to send.
class UnreachableTransport : public Transport::InteractionTransport
{
public:
    CHIP_ERROR SendToDevice(Transport::Message &&) override { return CHIP_ERROR_NOT_CONNECTED; }
};

// Returns a socket bound to the wildcard address, or -1 with errno telling why; Listen() depends
// on that errno. Any family other than AF_INET6 is treated as IPv4.
int BindUdp(int family, uint16_t port)
{
    const int fd = socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    int rc;
    if (family == AF_INET6)
    {
        const int on = 1;
        // Restricts the socket to IPv6. Otherwise it would claim the port for IPv4 as well and the
        // second bind in Listen() would fail.
        setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof(on));
        sockaddr_in6 addr{};
        addr.sin6_family = AF_INET6;
        addr.sin6_addr   = in6addr_any;
        addr.sin6_port   = htons(port);
        rc               = bind(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof(addr));
    }
    else
    {
        sockaddr_in addr{};
        addr.sin_family      = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_ANY);
        addr.sin_port        = htons(port);
        rc                   = bind(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof(addr));
    }
    if (rc != 0)
    {
        // Saved because close() may change errno.
        const int err = errno;
        close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

// sockaddr_storage is large enough for either family, and the family found there selects the port
// field. Returns 0 on failure.
uint16_t BoundPort(int fd)
{
    sockaddr_storage addr{};
    socklen_t length = sizeof(addr);
    if (getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &length) != 0)
        return 0;
    return ntohs(addr.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6 &>(addr).sin6_port
                                            : reinterpret_cast<sockaddr_in &>(addr).sin_port);
}

} // namespace

// Holds what all commissioners share. Its destructor also cleans up after an Init() that fails
// halfway, so it has to cope with members that were never set up.
struct DeviceControllerFactory::SharedStack
{
    ~SharedStack()
    {
        // The system state goes down before the fabric table. Only a table created here is shut
        // down; one supplied by the caller is left to the caller.
        systemState.Shutdown();
        if (ownFabricTable)
            ownFabricTable->Shutdown();
        for (int fd : { udp6, udp4 })
            if (fd >= 0)
                close(fd);
    }

    // Both families on one port, as the Matter transport listens.
    CHIP_ERROR Listen(uint16_t requested)
    {
        // Only a requested port of 0 leads to further attempts, eight in all; a fixed port gets
        // one.
        for (int attempt = 0; attempt < 8; ++attempt)
        {
            udp6 = BindUdp(AF_INET6, requested);
            // A host without IPv6 is accepted and continues with IPv4 alone. Any other IPv6
            // failure ends the call.
            if (udp6 < 0 && errno != EAFNOSUPPORT)
                return CHIP_ERROR_POSIX(errno);
            // The IPv4 socket must follow the port of the IPv6 one: for request 0, if the kernel
            // picks 40000, IPv4 asks for 40000 too.
            const uint16_t chosen = udp6 >= 0 ? BoundPort(udp6) : requested;
            udp4 = BindUdp(AF_INET, chosen);
            if (udp4 >= 0)
            {
                port = BoundPort(udp4);
                return CHIP_NO_ERROR;
            }
            const int err = errno;
            if (udp6 >= 0)
                close(udp6);
            // Reset so that the destructor does not close the same descriptor again.
            udp6 = -1;
            // With a kernel-chosen port the IPv4 half may be taken: choose again.
            if (requested != 0 || err != EADDRINUSE)
                return CHIP_ERROR_POSIX(err);
        }
        return CHIP_ERROR_POSIX(EADDRINUSE);
    }

    FactoryInitParams params;
    // Stored here so that the pointer given to systemState stays valid as long as the stack.
    UnreachableTransport unreachable;
    std::unique_ptr<FabricTable> ownFabricTable;
    // Points to the caller's table or to ownFabricTable, so users need not know which is in use.
    FabricTable * fabricTable = nullptr;
    DeviceControllerSystemState systemState;
    int udp6          = -1;
    int udp4          = -1;
    uint16_t port     = 0;
    // Commissioners set up and not yet shut down.
    unsigned controllers = 0;
};

DeviceControllerFactory & DeviceControllerFactory::GetInstance()
{
    static DeviceControllerFactory instance;
    return instance;
}

CHIP_ERROR DeviceControllerFactory::Init(FactoryInitParams params)
{
    if (mState)
    {
        // A repeated call succeeds but ignores its parameters; the existing stack stays as it is.
        ChipLogError(Controller, "Device controller factory already initialized");
        return CHIP_NO_ERROR;
    }
    VerifyOrReturnError(params.fabricIndependentStorage != nullptr && params.sessionKeystore != nullptr &&
                            params.opCertStore != nullptr,
                        CHIP_ERROR_INVALID_ARGUMENT);

    // Built in a local and moved to mState only at the end, so a failure releases everything and
    // leaves the factory uninitialized.
    auto state    = std::make_unique<SharedStack>();
    state->params = params;
    if (params.fabricTable != nullptr)
        state->fabricTable = params.fabricTable;
    else
    {
        state->ownFabricTable = std::make_unique<FabricTable>();
        FabricTable::InitParams tableParams;
        tableParams.storage             = params.fabricIndependentStorage;
        tableParams.operationalKeystore = params.operationalKeystore;
        tableParams.opCertStore         = params.opCertStore;
        ReturnErrorOnFailure(state->ownFabricTable->Init(tableParams));
        state->fabricTable = state->ownFabricTable.get();
    }

    ReturnErrorOnFailure(state->Listen(params.listenPort));
    ChipLogProgress(Controller, "Matter transport listening on UDP port %u", static_cast<unsigned>(state->port));

    DeviceControllerSystemStateParams stateParams;
    // The transport is looked up once per Init(), so a device network should be registered
    // beforehand.
    stateParams.transport = Transport::GetInteractionTransport();
    if (stateParams.transport == nullptr)
    {
        ChipLogProgress(Controller, "No device network is attached; devices cannot be reached");
        stateParams.transport = &state->unreachable;
    }
    ReturnErrorOnFailure(state->systemState.Init(stateParams));
    mState = std::move(state);
    return CHIP_NO_ERROR;
}

CHIP_ERROR DeviceControllerFactory::SetupCommissioner(SetupParams params, DeviceCommissioner & commissioner)
{
    VerifyOrReturnError(mState != nullptr, CHIP_ERROR_INCORRECT_STATE);
    ReturnErrorOnFailure(commissioner.Setup(params, &mState->systemState, mState->fabricTable, this));
    // Counted only after a successful setup, so a failed one does not keep the stack alive.
    ++mState->controllers;
    return CHIP_NO_ERROR;
}

void DeviceControllerFactory::ControllerShutDown()
{
    // With two commissioners, the first call leaves a count of 1 and the second destroys the
    // stack. The test for a positive count keeps the unsigned value from wrapping on a surplus
    // call.
    if (mState && mState->controllers > 0 && --mState->controllers == 0)
        mState.reset();
}

// Does nothing while commissioners remain; the last ControllerShutDown() then frees the stack.
void DeviceControllerFactory::Shutdown()
{
    if (mState && mState->controllers == 0)
        mState.reset();
}

uint16_t DeviceControllerFactory::GetListenPort() const
{
    return mState ? mState->port : 0;
}

// The pointer is borrowed. A table created by Init() disappears together with the stack.
FabricTable * DeviceControllerFactory::GetFabricTable() const
{
    return mState ? mState->fabricTable : nullptr;
}

} // namespace Controller
} // namespace chip
