// chip::sim::Network: the simulated device network, in-process.
//
// It registers itself as the stand-in's InteractionTransport for its
// lifetime, so a controller stack set up while it exists talks to its nodes.
// A request reaches the node that answers to its fabric and node id (a node's
// fault script may refuse it at once); replies and reports come back to the
// controller on the Matter thread, after whatever delay the node asked for.
// A node that is offline neither receives nor sends.
//
// Nodes and the log may be touched from a test thread only through Run (the
// node model lives on the Matter thread).
#pragma once

#include <sim/InteractionLog.h>
#include <sim/Node.h>
#include <transport/InteractionTransport.h>

#include <functional>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace chip {
namespace sim {

class Network : public Transport::InteractionTransport, private NodeOutbox
{
public:
    Network();
    Network(const Network &)             = delete;
    Network & operator=(const Network &) = delete;
    ~Network() override;

    // Takes the node onto the network (and starts it).
    Node & AddNode(std::unique_ptr<Node> node);
    // A node built from the catalogue entry `name` (see Catalogue.h).
    Node & AddCatalogueNode(const std::string & name);
    void RemoveNode(Node & node);
    std::vector<Node *> Nodes() const;
    Node * FindNode(CompressedFabricId compressedFabricId, NodeId nodeId) const;
    Node * FindNodeByName(const std::string & name) const;

    InteractionLog & Log() { return mLog; }

    // Runs `fn` on the Matter thread and waits for it; runs it at once when
    // already there or when the event loop does not run.
    void Run(const std::function<void()> & fn);
    template <class Fn>
    auto Call(Fn && fn) -> decltype(fn())
    {
        using R = decltype(fn());
        if constexpr (std::is_void_v<R>)
            Run(fn);
        else
        {
            std::optional<R> result;
            Run([&] { result.emplace(fn()); });
            return std::move(*result);
        }
    }

    // Transport::InteractionTransport
    CHIP_ERROR SendToDevice(Transport::Message && message) override;

private:
    struct Delivery
    {
        Network * network = nullptr;
        Transport::Message message;
    };

    // NodeOutbox
    void SendToController(Transport::Message && message, System::Clock::Milliseconds32 delay) override;
    void Deliver(Transport::Message && message);
    bool Owns(const Node * node) const;
    static void OnDeliveryTimer(System::Layer * layer, void * appState);

    std::vector<std::unique_ptr<Node>> mNodes;
    InteractionLog mLog;
    std::set<std::unique_ptr<Delivery>> mDelayed;
    // Work posted to the Matter thread checks this before touching the network.
    std::shared_ptr<Network *> mAlive;
};

} // namespace sim
} // namespace chip
