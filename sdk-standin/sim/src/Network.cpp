/*
 * Carries messages between the controller and the simulated nodes by way of the system layer's
 * event loop. SendToDevice finds the node, takes a fault for the message and posts it to
 * Node::Receive; SendToController posts or delays the message, and both ways end in Deliver.
 * Posted work holds a weak reference to mAlive to notice that the network is gone, while mDelayed
 * owns the messages waiting on timers. Run brings node changes onto the stack's thread.
 */
#include <sim/Network.h>

#include <sim/Catalogue.h>

#include <lib/support/logging/CHIPLogging.h>
#include <platform/CHIPDeviceLayer.h>

#include <algorithm>
#include <cinttypes>

namespace chip {
namespace sim {

Network::Network() : mAlive(std::make_shared<Network *>(this))
{
    Transport::SetInteractionTransport(this);
}

Network::~Network()
{
    // Nothing posted earlier may reach this network any more.
    *mAlive = nullptr;
    mAlive.reset();
    // The timers carry raw pointers into mDelayed, so they must be cancelled before clear() frees
    // the deliveries.
    Run([this] {
        for (auto & delivery : mDelayed)
            DeviceLayer::SystemLayer().CancelTimer(&Network::OnDeliveryTimer, delivery.get());
        mDelayed.clear();
        mNodes.clear();
    });
    // Another network may have registered itself since; its registration is left alone.
    if (Transport::GetInteractionTransport() == this)
        Transport::SetInteractionTransport(nullptr);
}

// Needs a non-null node. The returned reference stays valid as the list grows, because the vector
// moves only the owning pointers. The node is listed after Start, so lookups do not find it half
// started.
Node & Network::AddNode(std::unique_ptr<Node> node)
{
    Node & ref = *node;
    Run([&] {
        ref.Attach(this, &mLog);
        ref.Start();
        mNodes.push_back(std::move(node));
    });
    return ref;
}

Node & Network::AddCatalogueNode(const std::string & name)
{
    return AddNode(Catalogue::Load(name));
}

// Destroys the node, leaving references to it dangling. Messages already posted to it are dropped
// by the Owns check in SendToDevice.
void Network::RemoveNode(Node & node)
{
    Run([&] {
        mNodes.erase(std::remove_if(mNodes.begin(), mNodes.end(), [&](const std::unique_ptr<Node> & n) { return n.get() == &node; }),
                     mNodes.end());
    });
}

std::vector<Node *> Network::Nodes() const
{
    std::vector<Node *> nodes;
    for (auto & node : mNodes)
        nodes.push_back(node.get());
    return nodes;
}

Node * Network::FindNode(CompressedFabricId compressedFabricId, NodeId nodeId) const
{
    for (auto & node : mNodes)
        if (node->AnswersTo(compressedFabricId, nodeId))
            return node.get();
    return nullptr;
}

Node * Network::FindNodeByName(const std::string & name) const
{
    for (auto & node : mNodes)
        if (node->Name() == name)
            return node.get();
    return nullptr;
}

// Compares addresses without dereferencing, so it can be asked about a node that has already been
// destroyed.
bool Network::Owns(const Node * node) const
{
    for (auto & owned : mNodes)
        if (owned.get() == node)
            return true;
    return false;
}

void Network::Run(const std::function<void()> & fn)
{
    auto & platform = DeviceLayer::PlatformMgr();
    // Waiting would hang in both cases: a thread holding the stack lock would block the loop, and
    // a stopped loop would not run the posted work.
    if (platform.IsChipStackLockedByCurrentThread() || !platform.IsEventLoopRunning())
    {
        fn();
        return;
    }
    std::promise<void> done;
    // Capturing by reference works because the wait below keeps fn and done alive until the lambda
    // has signalled.
    CHIP_ERROR err = DeviceLayer::SystemLayer().ScheduleLambda([&] {
        fn();
        done.set_value();
    });
    if (err != CHIP_NO_ERROR)
    {
        fn();
        return;
    }
    done.get_future().wait();
}

CHIP_ERROR Network::SendToDevice(Transport::Message && message)
{
    Node * node = FindNode(message.compressedFabricId, message.deviceNodeId);
    if (node == nullptr)
    {
        // Nobody answers to that name: the message is lost.
        ChipLogDetail(Test, "sim: no node " ChipLogFormatX64 " for %s", ChipLogValueX64(message.deviceNodeId),
                      Transport::PayloadKindName(message.payload));
        // Reported as success, so the sender notices the loss only through the missing answer.
        return CHIP_NO_ERROR;
    }
    // An offline node is not asked for a fault, so messages sent to it use up no rule.
    Optional<FaultRule> fault = node->IsOnline() ? node->TakeFault(message) : NullOptional;
    // Refusal is the one fault settled here, as an immediate send error without posting anything;
    // the others travel with the message to Receive.
    if (fault.HasValue() && fault.Value().action == FaultAction::kRefuse)
        return fault.Value().error;

    std::weak_ptr<Network *> alive = mAlive;
    auto shared                    = std::make_shared<Transport::Message>(std::move(message));
    return DeviceLayer::SystemLayer().ScheduleLambda([alive, node, shared, fault] {
        auto self = alive.lock();
        // The node may have been removed between posting and running, so ownership is checked
        // before the raw pointer is used.
        if (!self || *self == nullptr || !(*self)->Owns(node))
            return;
        node->Receive(std::move(*shared), fault);
    });
}

void Network::SendToController(Transport::Message && message, System::Clock::Milliseconds32 delay)
{
    // Even without a delay the message is posted, so the receiver is not called from inside the
    // sender's own call.
    if (delay.count() == 0)
    {
        std::weak_ptr<Network *> alive = mAlive;
        auto shared                    = std::make_shared<Transport::Message>(std::move(message));
        DeviceLayer::SystemLayer().ScheduleLambda([alive, shared] {
            auto self = alive.lock();
            if (self && *self != nullptr)
                (*self)->Deliver(std::move(*shared));
        });
        return;
    }
    auto delivery     = std::make_unique<Delivery>();
    delivery->network = this;
    delivery->message = std::move(message);
    DeviceLayer::SystemLayer().StartTimer(System::Clock::Timeout(delay.count()), &Network::OnDeliveryTimer, delivery.get());
    // Moving the owner into the set does not move the delivery, so the pointer given to the timer
    // stays valid.
    mDelayed.insert(std::move(delivery));
}

void Network::OnDeliveryTimer(System::Layer *, void * appState)
{
    auto * delivery = static_cast<Delivery *>(appState);
    Network * self  = delivery->network;
    for (auto it = self->mDelayed.begin(); it != self->mDelayed.end(); ++it)
    {
        if (it->get() != delivery)
            continue;
        // The message is taken out first because erasing frees the delivery. Erasing before
        // Deliver also keeps the iterator clear of changes to mDelayed that the receiver may cause
        // by sending again.
        Transport::Message message = std::move((*it)->message);
        self->mDelayed.erase(it);
        self->Deliver(std::move(message));
        return;
    }
}

void Network::Deliver(Transport::Message && message)
{
    // A node that went offline since it spoke is not heard.
    Node * source = FindNode(message.compressedFabricId, message.deviceNodeId);
    // Only a known offline node is silenced; a message whose source is no longer found still goes
    // through.
    if (source != nullptr && !source->IsOnline())
        return;
    Transport::MessageReceiver * receiver = GetControllerReceiver();
    if (receiver != nullptr)
        receiver->OnMessageReceived(std::move(message));
}

} // namespace sim
} // namespace chip
