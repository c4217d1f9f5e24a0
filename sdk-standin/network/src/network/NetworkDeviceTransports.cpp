/*
 * Sets up the controller's two network transports, one for commissioning and one for interaction,
 * on a single socket. The commissioning transport owns the message layer and the browser, and the
 * interaction transport borrows both. Attach builds and registers the pair; Release, which the
 * destructor also runs, undoes this in reverse order.
 */
#include <network/NetworkDeviceTransports.h>

#include <controller/ControllerStackAccess.h>
#include <network/NetworkCommissioningTransport.h>
#include <network/NetworkInteractionTransport.h>

#include <fcntl.h>

namespace chip {
namespace Transport {

namespace {

class NetworkDeviceTransports : public Controller::DeviceTransports
{
public:
    ~NetworkDeviceTransports() override { Release(); }

    CHIP_ERROR Attach(int listenSocket) override
    {
        // The transport works on a duplicate, so the caller's descriptor stays its own; the
        // duplicate is closed on exec. A negative descriptor or a failed duplication ends here.
        const int fd = listenSocket >= 0 ? fcntl(listenSocket, F_DUPFD_CLOEXEC, 0) : -1;
        if (fd < 0)
            return CHIP_ERROR_INCORRECT_STATE;
        mCommissioning = std::make_unique<NetworkCommissioningTransport>();
        mCommissioning->SetCredentialsSource([](CompressedFabricId fabric, SecureChannel::CaseFabricCredentials & out) {
            return Controller::GetControllerStackCaseCredentials(fabric, kUndefinedNodeId, out);
        });
        CHIP_ERROR err = mCommissioning->InitOnSocket(fd);
        if (err != CHIP_NO_ERROR)
        {
            mCommissioning.reset();
            return err;
        }
        mInteraction = std::make_unique<NetworkInteractionTransport>(
            mCommissioning->Messages(), mCommissioning->Browser(),
            [](CompressedFabricId fabric, NodeId controller, SecureChannel::CaseFabricCredentials & out) {
                return Controller::GetControllerStackCaseCredentials(fabric, controller, out);
            });
        // Registered only now that both exist, so a failed Attach leaves the registered transports
        // as they were.
        SetCommissioningTransport(mCommissioning.get());
        SetInteractionTransport(mInteraction.get());
        return CHIP_NO_ERROR;
    }

    void Release() override
    {
        // The interaction transport goes first, because it uses the message layer and browser of
        // the other one.
        if (mInteraction)
        {
            // Unregistered only if it is still the current one; a transport that someone else has
            // registered since stays in place.
            if (GetInteractionTransport() == mInteraction.get())
                SetInteractionTransport(nullptr);
            mInteraction->Shutdown();
            mInteraction.reset();
        }
        if (mCommissioning)
        {
            if (GetCommissioningTransport() == mCommissioning.get())
                SetCommissioningTransport(nullptr);
            mCommissioning->Shutdown();
            mCommissioning.reset();
        }
    }

private:
    std::unique_ptr<NetworkCommissioningTransport> mCommissioning;
    std::unique_ptr<NetworkInteractionTransport> mInteraction;
};

} // namespace

std::unique_ptr<Controller::DeviceTransports> MakeNetworkTransports()
{
    return std::make_unique<NetworkDeviceTransports>();
}

} // namespace Transport
} // namespace chip
