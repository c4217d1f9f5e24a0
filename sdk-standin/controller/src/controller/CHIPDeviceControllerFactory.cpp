/*
 * Builds and owns the one stack that the process's controllers share: a UDP socket, the fabric
 * table, the network transports and the system state. Init assembles these in a SharedStack and
 * publishes it in mState only once every required step has worked, so a failure midway destroys
 * what was built so far. SetupCommissioner counts each commissioner it sets up, and each one
 * reports back through ControllerShutDown; the last to leave takes the stack down. The free
 * functions at the end give other code the socket and CASE credentials through the singleton.
 */
#include <controller/CHIPDeviceControllerFactory.h>
#include <controller/ControllerStackAccess.h>

#include <lib/support/logging/CHIPLogging.h>
#include <protocols/secure_channel/CaseCredentialsFromFabric.h>
#include <transport/InteractionTransport.h>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace chip {
namespace Controller {

namespace {

// Used when the stack has no network transports of its own and no device
// network was registered when it came up: it relays to the transport
// registered later and fails every send while there is none.
class RegisteredTransportRelay : public Transport::InteractionTransport, public Transport::MessageReceiver
{
public:
    // Unhooks the relay only if it is still the registered receiver. Otherwise the transport would
    // keep a pointer to a destroyed object, or a receiver set by someone else would be wiped.
    ~RegisteredTransportRelay() override
    {
        Transport::InteractionTransport * target = Transport::GetInteractionTransport();
        if (target != nullptr && target != this && target->GetControllerReceiver() == this)
            target->SetControllerReceiver(nullptr);
    }

    CHIP_ERROR SendToDevice(Transport::Message && message) override
    {
        // The target is looked up on each send, not kept, so a transport registered or replaced
        // later is picked up without a restart. The comparison with this prevents endless
        // recursion should the relay itself be the registered transport.
        Transport::InteractionTransport * target = Transport::GetInteractionTransport();
        if (target == nullptr || target == this)
            return CHIP_ERROR_NOT_CONNECTED;
        // Replies come back through here; a transport registered since the last send learns that now.
        if (target->GetControllerReceiver() != this)
            target->SetControllerReceiver(this);
        return target->SendToDevice(std::move(message));
    }

    void OnMessageReceived(Transport::Message && message) override
    {
        if (Transport::MessageReceiver * receiver = GetControllerReceiver(); receiver != nullptr)
            receiver->OnMessageReceived(std::move(message));
    }
};

// One socket for both families: IPv6 with IPv4 peers as mapped addresses,
// or IPv4 alone where the host has no IPv6.
int BindUdp(uint16_t port)
{
    int fd = socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd >= 0)
    {
        const int off = 0;
        // With the option off, an IPv4 peer appears on this socket as ::ffff:a.b.c.d.
        setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof(off));
        sockaddr_in6 addr{};
        addr.sin6_family = AF_INET6;
        addr.sin6_addr   = in6addr_any;
        addr.sin6_port   = htons(port);
        if (bind(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof(addr)) == 0)
            return fd;
    }
    else if (errno == EAFNOSUPPORT)
    {
        // IPv4 alone is tried only when the host lacks the IPv6 family. A failed IPv6 bind, such
        // as a port in use, is reported and not retried here.
        fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return -1;
        sockaddr_in addr{};
        addr.sin_family      = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_ANY);
        addr.sin_port        = htons(port);
        if (bind(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof(addr)) == 0)
            return fd;
    }
    // close may overwrite errno, and Listen builds its error from errno, so the value of the
    // failed call is kept across it.
    const int err = errno;
    if (fd >= 0)
        close(fd);
    errno = err;
    return -1;
}

// Asks the kernel for the port in use. This matters when port 0 was requested: the kernel then
// picks a free one, and only getsockname can tell which. Returns 0 if the query fails.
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

// Everything that lives exactly as long as the shared stack. The destructor ends the system state
// first because it uses the transports and the fabric table, and closes the socket last because
// the transports were attached to it. A partly built stack can be destroyed too: each optional
// part is checked before use.
struct DeviceControllerFactory::SharedStack
{
    ~SharedStack()
    {
        systemState.Shutdown();
        // Nothing on the stack uses them any more.
        if (transports)
            transports->Release();
        if (ownFabricTable)
            ownFabricTable->Shutdown();
        if (udp >= 0)
            close(udp);
    }

    CHIP_ERROR Listen(uint16_t requested)
    {
        udp = BindUdp(requested);
        if (udp < 0)
            return CHIP_ERROR_POSIX(errno);
        port = BoundPort(udp);
        return CHIP_NO_ERROR;
    }

    FactoryInitParams params;
    // Declared before systemState, so it is destroyed after it; the system state may hold a
    // pointer to the relay as its transport.
    RegisteredTransportRelay relay;
    std::unique_ptr<DeviceTransports> transports;
    // Set only when the caller brought no table. fabricTable points to whichever table is in use,
    // and only an owned one is shut down with the stack.
    std::unique_ptr<FabricTable> ownFabricTable;
    FabricTable * fabricTable = nullptr;
    DeviceControllerSystemState systemState;
    int udp           = -1;
    uint16_t port     = 0;
    unsigned controllers = 0;
};

DeviceControllerFactory & DeviceControllerFactory::GetInstance()
{
    static DeviceControllerFactory instance;
    return instance;
}

CHIP_ERROR DeviceControllerFactory::Init(FactoryInitParams params)
{
    // A repeated Init counts as success, but its parameters are ignored and the running stack
    // stays as it is.
    if (mState)
    {
        ChipLogError(Controller, "Device controller factory already initialized");
        return CHIP_NO_ERROR;
    }
    VerifyOrReturnError(params.fabricIndependentStorage != nullptr && params.sessionKeystore != nullptr &&
                            params.opCertStore != nullptr,
                        CHIP_ERROR_INVALID_ARGUMENT);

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
    // Without its network transports the stack still runs, reaching no device.
    if (params.networkTransports != nullptr)
    {
        state->transports = params.networkTransports();
        // Attaching needs the bound socket, so Listen has to come first. A transport that fails to
        // attach is dropped, and the destructor then has none to release.
        const CHIP_ERROR err = state->transports->Attach(state->udp);
        if (err != CHIP_NO_ERROR)
        {
            ChipLogError(Controller, "Matter network transport not attached: %s", ErrorStr(err));
            state->transports.reset();
        }
    }

    DeviceControllerSystemStateParams stateParams;
    // Read after the attach step, so that a transport registered during it is found and the relay
    // is used only when there is none.
    stateParams.transport = Transport::GetInteractionTransport();
    if (stateParams.transport == nullptr)
    {
        ChipLogProgress(Controller, "No device network is attached yet; devices are reached once one is");
        stateParams.transport = &state->relay;
    }
    ReturnErrorOnFailure(state->systemState.Init(stateParams));
    mState = std::move(state);
    return CHIP_NO_ERROR;
}

CHIP_ERROR DeviceControllerFactory::SetupCommissioner(SetupParams params, DeviceCommissioner & commissioner)
{
    VerifyOrReturnError(mState != nullptr, CHIP_ERROR_INCORRECT_STATE);
    ReturnErrorOnFailure(commissioner.Setup(params, &mState->systemState, mState->fabricTable, this));
    // Counted only after a successful Setup, so a failed one needs no matching ControllerShutDown.
    ++mState->controllers;
    return CHIP_NO_ERROR;
}

// With two commissioners the count goes from 2 to 1 and the stack stays; the second call brings it
// to 0 and destroys it. Nothing taken from the stack may be used after that, and Init can then
// build a new one.
void DeviceControllerFactory::ControllerShutDown()
{
    if (mState && mState->controllers > 0 && --mState->controllers == 0)
        mState.reset();
}

// Does nothing while a commissioner is still set up; in that case the last ControllerShutDown ends
// the stack.
void DeviceControllerFactory::Shutdown()
{
    if (mState && mState->controllers == 0)
        mState.reset();
}

uint16_t DeviceControllerFactory::GetListenPort() const
{
    return mState ? mState->port : 0;
}

FabricTable * DeviceControllerFactory::GetFabricTable() const
{
    return mState ? mState->fabricTable : nullptr;
}

CHIP_ERROR DeviceControllerFactory::GetCaseCredentials(CompressedFabricId compressedFabricId, NodeId controllerNodeId,
                                                       SecureChannel::CaseFabricCredentials & out) const
{
    VerifyOrReturnError(mState && mState->fabricTable != nullptr && mState->params.opCertStore != nullptr &&
                            mState->params.groupDataProvider != nullptr,
                        CHIP_ERROR_INCORRECT_STATE);
    // An undefined node id means whichever node this controller is on that fabric. Indexes 1 to
    // 254 are searched for the compressed fabric id and the first match supplies the node id. If
    // none matches, the id stays undefined and the lookup below gets it that way.
    if (controllerNodeId == kUndefinedNodeId)
        for (unsigned index = 1; index <= 254 && controllerNodeId == kUndefinedNodeId; ++index)
        {
            const FabricInfo * fabric = mState->fabricTable->FindFabricWithIndex(static_cast<FabricIndex>(index));
            if (fabric != nullptr && fabric->GetCompressedFabricId() == compressedFabricId)
                controllerNodeId = fabric->GetNodeId();
        }
    return SecureChannel::GetCaseCredentials(*mState->fabricTable, *mState->params.opCertStore, *mState->params.groupDataProvider,
                                             compressedFabricId, controllerNodeId, out);
}

// The stack keeps ownership of the descriptor and closes it when it goes down, so callers must
// neither close it nor hold it beyond that. Returns -1 while no stack is up.
int DeviceControllerFactory::GetListenSocket() const
{
    return mState ? mState->udp : -1;
}

int GetControllerStackListenSocket()
{
    return DeviceControllerFactory::GetInstance().GetListenSocket();
}

CHIP_ERROR GetControllerStackCaseCredentials(CompressedFabricId compressedFabricId, NodeId controllerNodeId,
                                             SecureChannel::CaseFabricCredentials & out)
{
    return DeviceControllerFactory::GetInstance().GetCaseCredentials(compressedFabricId, controllerNodeId, out);
}

} // namespace Controller
} // namespace chip
