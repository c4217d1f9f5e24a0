// The clusters of the root endpoint: Operational Credentials (the fabric
// table as attributes, fabric label and removal), Administrator Commissioning
// (commissioning windows), General Commissioning (fail-safe) and General
// Diagnostics (up-time, reboot count).
#include "Behaviours.h"

#include <app-common/zap-generated/cluster-objects.h>
#include <sim/Node.h>

#include <algorithm>
#include <string>

namespace chip {
namespace sim {
namespace {

using Protocols::InteractionModel::Status;
namespace Clusters = app::Clusters;

// Serves the fabric table that the Node owns. Nothing about fabrics is cached here: Read encodes
// the table afresh on each call, and Invoke changes a label or removes an entry in that same
// table. The one value held locally is the supported fabric count, which Configure may replace.
class OperationalCredentialsBehaviour : public ClusterBehaviour
{
    // Counted in bytes and inclusive: a 32-byte label passes, and one of 33 bytes gets
    // ConstraintError. Characters that take several bytes in UTF-8 use up the limit faster.
    static constexpr size_t kMaxLabelLength = 32;

public:
    void Configure(const nlohmann::json & settings) override
    {
        // A missing key, a negative number, a fraction or a string fails this test and leaves the
        // default of 5 in place.
        if (settings.contains("supportedFabrics") && settings["supportedFabrics"].is_number_unsigned())
            mSupportedFabrics = settings["supportedFabrics"].get<uint8_t>();
    }
    std::vector<CommandId> AcceptedCommands() const override
    {
        return { Clusters::OperationalCredentials::Commands::UpdateFabricLabel::Id,
                 Clusters::OperationalCredentials::Commands::RemoveFabric::Id };
    }
    std::vector<AttributeId> ComputedAttributes() const override
    {
        namespace A = Clusters::OperationalCredentials::Attributes;
        // Each id listed here has a matching case in Read. Keep the two in step, because an id
        // without a case is answered with UnsupportedAttribute.
        return { A::NOCs::Id, A::Fabrics::Id, A::SupportedFabrics::Id, A::CommissionedFabrics::Id, A::TrustedRootCertificates::Id,
                 A::CurrentFabricIndex::Id };
    }
    Status Read(const AccessContext & context, AttributeId attribute, Bytes & out) override
    {
        namespace A   = Clusters::OperationalCredentials::Attributes;
        namespace S   = Clusters::OperationalCredentials::Structs;
        // Applies the fabric filter of the read. With fabrics 1 and 2 in the table, a filtered
        // read from fabric 2 lists just entry 2, while an unfiltered read lists both.
        auto listed   = [&](const FabricEntry & fabric) { return !context.fabricFiltered || fabric.index == context.accessingFabric; };
        auto & fabrics = GetNode().Fabrics();
        switch (attribute)
        {
        case A::Fabrics::Id: {
            std::vector<S::FabricDescriptorStruct::Type> entries;
            for (const auto & fabric : fabrics)
            {
                if (!listed(fabric))
                    continue;
                S::FabricDescriptorStruct::Type entry;
                // The key and the label are spans that borrow the fabric's own storage. This works
                // because the loop takes each fabric by reference and the list is encoded before
                // the function returns; looping over copies would leave the spans dangling.
                entry.rootPublicKey = ByteSpan(fabric.rootPublicKey.data(), fabric.rootPublicKey.size());
                entry.vendorID      = fabric.vendorId;
                entry.fabricID      = fabric.fabricId;
                entry.nodeID        = fabric.nodeId;
                entry.label         = CharSpan(fabric.label.data(), fabric.label.size());
                entry.fabricIndex   = fabric.index;
                entries.push_back(entry);
            }
            out = EncodeList(entries);
            return Status::Success;
        }
        case A::NOCs::Id: {
            std::vector<S::NOCStruct::Type> entries;
            for (const auto & fabric : fabrics)
            {
                if (!listed(fabric))
                    continue;
                S::NOCStruct::Type entry;
                entry.noc         = ByteSpan(kPlaceholderCert, sizeof(kPlaceholderCert));
                entry.fabricIndex = fabric.index;
                entries.push_back(entry);
            }
            out = EncodeList(entries);
            return Status::Success;
        }
        case A::TrustedRootCertificates::Id: {
            // Holds one element per fabric and ignores the fabric filter. The elements are bare
            // byte strings with no fabric index, so a reader can't tell from them which fabric
            // each belongs to.
            std::vector<ByteSpan> roots(fabrics.size(), ByteSpan(kPlaceholderCert, sizeof(kPlaceholderCert)));
            out = EncodeList(roots);
            return Status::Success;
        }
        case A::SupportedFabrics::Id: return Encode(mSupportedFabrics, out);
        case A::CommissionedFabrics::Id: return Encode(static_cast<uint8_t>(fabrics.size()), out);
        case A::CurrentFabricIndex::Id: return Encode(context.accessingFabric, out);
        default: return Status::UnsupportedAttribute;
        }
    }
    // UpdateFabricLabel has its own branch, and any other command id falls through to the
    // RemoveFabric code. A new id in AcceptedCommands therefore needs a branch ahead of that
    // fall-through. Outcomes about the fabrics themselves travel as a status code inside
    // NOCResponse, while malformed or oversized requests end in a plain interaction status.
    CommandResult Invoke(const AccessContext & context, CommandId command, TLV::TLVReader & fields) override
    {
        namespace C    = Clusters::OperationalCredentials::Commands;
        using NOCStatus = Clusters::OperationalCredentials::NodeOperationalCertStatusEnum;
        C::NOCResponse::Type response;
        if (command == C::UpdateFabricLabel::Id)
        {
            C::UpdateFabricLabel::DecodableType request;
            if (app::DataModel::Decode(fields, request) != CHIP_NO_ERROR)
                return CommandResult::Error(Status::InvalidCommand);
            if (request.label.size() > kMaxLabelLength)
                return CommandResult::Error(Status::ConstraintError);
            // The decoded label is a span over the request data, so it is copied into a string
            // that can be compared and then kept in the fabric table.
            const std::string label(request.label.data(), request.label.size());
            for (const auto & fabric : GetNode().Fabrics())
            {
                // The caller's own entry is skipped, so sending the current label again succeeds.
                // Empty labels are exempt from the conflict test, so several fabrics may be
                // unlabelled at once.
                if (fabric.index != context.accessingFabric && !label.empty() && fabric.label == label)
                {
                    response.statusCode = NOCStatus::kLabelConflict;
                    return CommandResult::Respond(response);
                }
            }
            // Comes back null when the caller's index has no table entry, for instance when it
            // isn't on a fabric. The conflict loop has already run by then, so such a caller can
            // still be told of a label conflict first.
            FabricEntry * own = GetNode().FindFabric(context.accessingFabric);
            if (own == nullptr)
                return CommandResult::Error(Status::UnsupportedAccess);
            own->label = label;
            // The label lives in the fabric table and not in a stored attribute, so the change to
            // the computed Fabrics list has to be announced by hand.
            GetNode().MarkChanged(GetEndpoint(), GetCluster(), Clusters::OperationalCredentials::Attributes::Fabrics::Id);
            response.statusCode = NOCStatus::kOk;
            response.fabricIndex.SetValue(context.accessingFabric);
            return CommandResult::Respond(response);
        }
        C::RemoveFabric::DecodableType request;
        if (app::DataModel::Decode(fields, request) != CHIP_NO_ERROR)
            return CommandResult::Error(Status::InvalidCommand);
        // An index that isn't in the table is reported through the response's status code, not as
        // a failed command.
        if (GetNode().FindFabric(request.fabricIndex) == nullptr)
        {
            response.statusCode = NOCStatus::kInvalidFabricIndex;
            return CommandResult::Respond(response);
        }
        response.statusCode = NOCStatus::kOk;
        response.fabricIndex.SetValue(request.fabricIndex);
        // The requester's own fabric goes once the answer is on its way.
        Node & node            = GetNode();
        // Copied out because the lambda may run after this call has returned, when the request no
        // longer exists. The lambda captures the index by value and the Node by reference.
        const FabricIndex gone = request.fabricIndex;
        // A caller on fabric 2 that removes fabric 2 has the removal put off, whereas removing
        // fabric 3 takes effect before the response is built.
        if (gone == context.accessingFabric)
            node.AfterResponse([&node, gone] { node.RemoveFabric(gone); });
        else
            node.RemoveFabric(gone);
        return CommandResult::Respond(response);
    }

private:
    // Encodes a single value and turns the encoder's error into an interaction status, so the
    // scalar cases in Read can return it directly.
    template <class T>
    static Status Encode(const T & value, Bytes & out)
    {
        return app::DataModel::EncodeToBytes(value, out) == CHIP_NO_ERROR ? Status::Success : Status::Failure;
    }

    static constexpr uint8_t kPlaceholderCert[] = { 0x15, 0x30, 0x01, 0x01, 0x01, 0x18 };
    uint8_t mSupportedFabrics                    = 5;
};

// Keeps the commissioning window as three attributes plus one timer. The WindowStatus attribute is
// itself the state: Invoke reads it back to learn whether a window is open. Opening sets all three
// attributes and starts the timer; revoking, expiry and reboot all go through Close, which undoes
// both.
class AdministratorCommissioningBehaviour : public ClusterBehaviour
{
    enum : int
    {
        kWindow,
    };
    using WindowStatus = Clusters::AdministratorCommissioning::CommissioningWindowStatusEnum;
    using StatusCode   = Clusters::AdministratorCommissioning::StatusCode;
    // Both limits are in seconds and inclusive: 180 and 900 are accepted, 179 and 901 are refused.
    static constexpr uint16_t kMinTimeout     = 180;
    static constexpr uint16_t kMaxTimeout     = 900;
    static constexpr size_t kVerifierLength   = 97;

public:
    void OnStart() override
    {
        namespace A = Clusters::AdministratorCommissioning::Attributes;
        SetDefault(A::WindowStatus::Id, WindowStatus::kWindowNotOpen);
        SetDefault(A::AdminFabricIndex::Id, app::DataModel::Nullable<FabricIndex>());
        SetDefault(A::AdminVendorId::Id, app::DataModel::Nullable<VendorId>());
    }
    // A window doesn't outlast a reboot, whatever time was left on it.
    void OnReboot() override { Close(); }
    std::vector<CommandId> AcceptedCommands() const override
    {
        namespace C                    = Clusters::AdministratorCommissioning::Commands;
        std::vector<CommandId> commands = { C::OpenCommissioningWindow::Id, C::RevokeCommissioning::Id };
        // The basic window command is offered only when the cluster has the Basic feature. Invoke
        // doesn't test the feature again.
        if (HasFeature(static_cast<uint32_t>(Clusters::AdministratorCommissioning::Feature::kBasic)))
            commands.push_back(C::OpenBasicCommissioningWindow::Id);
        return commands;
    }
    CommandResult Invoke(const AccessContext & context, CommandId command, TLV::TLVReader & fields) override
    {
        namespace A = Clusters::AdministratorCommissioning::Attributes;
        namespace C = Clusters::AdministratorCommissioning::Commands;
        const bool open = Get(A::WindowStatus::Id, WindowStatus::kWindowNotOpen) != WindowStatus::kWindowNotOpen;
        if (command == C::RevokeCommissioning::Id)
        {
            // Revoking with no window open is a cluster-specific error, not a silent success.
            if (!open)
                return CommandResult::ClusterError(static_cast<app::ClusterStatus>(StatusCode::kWindowNotOpen));
            Close();
            return CommandResult::Success();
        }
        uint16_t timeout = 0;
        if (command == C::OpenCommissioningWindow::Id)
        {
            C::OpenCommissioningWindow::DecodableType request;
            if (app::DataModel::Decode(fields, request) != CHIP_NO_ERROR)
                return CommandResult::Error(Status::InvalidCommand);
            // Decoding comes before this test, so a malformed request gets InvalidCommand even
            // while a window is open. A well-formed one gets kBusy before its parameters are
            // looked at.
            if (open)
                return CommandResult::ClusterError(static_cast<app::ClusterStatus>(StatusCode::kBusy));
            // A verifier of the wrong length has its own cluster error, unlike the range checks
            // below, which answer InvalidCommand.
            if (request.PAKEPasscodeVerifier.size() != kVerifierLength)
                return CommandResult::ClusterError(static_cast<app::ClusterStatus>(StatusCode::kPAKEParameterError));
            // The discriminator is a 12-bit value, so 4095 is the highest accepted. The iteration
            // and salt bounds are inclusive too: 1000 to 100000 rounds and 16 to 32 bytes.
            if (request.discriminator > 0xFFF || request.iterations < 1000 || request.iterations > 100000 || request.salt.size() < 16 ||
                request.salt.size() > 32)
                return CommandResult::Error(Status::InvalidCommand);
            timeout = request.commissioningTimeout;
            mDiscriminator = request.discriminator;
        }
        else
        {
            C::OpenBasicCommissioningWindow::DecodableType request;
            if (app::DataModel::Decode(fields, request) != CHIP_NO_ERROR)
                return CommandResult::Error(Status::InvalidCommand);
            if (open)
                return CommandResult::ClusterError(static_cast<app::ClusterStatus>(StatusCode::kBusy));
            timeout = request.commissioningTimeout;
        }
        // Shared by both ways of opening. It stands ahead of the first Set, so a refused timeout
        // leaves the attributes and the timer untouched.
        if (timeout < kMinTimeout || timeout > kMaxTimeout)
            return CommandResult::Error(Status::InvalidCommand);
        Set(A::WindowStatus::Id, command == C::OpenCommissioningWindow::Id ? WindowStatus::kEnhancedWindowOpen : WindowStatus::kBasicWindowOpen);
        Set(A::AdminFabricIndex::Id, app::DataModel::MakeNullable(context.accessingFabric));
        const FabricEntry * fabric = GetNode().FindFabric(context.accessingFabric);
        // The vendor is looked up through the caller's fabric and becomes null if that fabric has
        // no table entry.
        Set(A::AdminVendorId::Id, fabric != nullptr ? app::DataModel::MakeNullable(fabric->vendorId) : app::DataModel::Nullable<VendorId>());
        // Seconds become milliseconds: 180 gives 180000. That no longer fits in 16 bits, and the
        // unsigned literal keeps the product in a wider type.
        StartTimer(kWindow, System::Clock::Milliseconds32(timeout * 1000u));
        return CommandResult::Success();
    }
    // The timer id is ignored because kWindow is the only timer this class starts.
    void OnTimer(int) override { Close(); }

private:
    // Cancels the timer as well as resetting the attributes, so that a revoked window's timer
    // can't fire later and close a newer one early. Calling it with the window already closed just
    // writes the closed values again, as on reboot.
    void Close()
    {
        namespace A = Clusters::AdministratorCommissioning::Attributes;
        CancelTimer(kWindow);
        Set(A::WindowStatus::Id, WindowStatus::kWindowNotOpen);
        Set(A::AdminFabricIndex::Id, app::DataModel::Nullable<FabricIndex>());
        Set(A::AdminVendorId::Id, app::DataModel::Nullable<VendorId>());
    }

    uint16_t mDiscriminator = 0;
};

// Tracks the fail-safe with a timer and the index of the fabric that armed it. A running timer
// means armed, and mArmedBy has meaning only during that time. ArmFailSafe starts, renews or ends
// it; CommissioningComplete ends it for the arming fabric.
class GeneralCommissioningBehaviour : public ClusterBehaviour
{
    enum : int
    {
        kFailSafe,
    };
    using ErrorCode = Clusters::GeneralCommissioning::CommissioningErrorEnum;

public:
    void OnStart() override
    {
        namespace A = Clusters::GeneralCommissioning::Attributes;
        SetDefault(A::Breadcrumb::Id, uint64_t(0));
        SetDefault(A::RegulatoryConfig::Id, uint8_t(0));
        SetDefault(A::LocationCapability::Id, uint8_t(2));
        SetDefault(A::SupportsConcurrentConnection::Id, true);
    }
    void OnReboot() override { Disarm(); }
    std::vector<CommandId> AcceptedCommands() const override
    {
        return { Clusters::GeneralCommissioning::Commands::ArmFailSafe::Id,
                 Clusters::GeneralCommissioning::Commands::CommissioningComplete::Id };
    }
    CommandResult Invoke(const AccessContext & context, CommandId command, TLV::TLVReader & fields) override
    {
        namespace C = Clusters::GeneralCommissioning::Commands;
        if (command == C::ArmFailSafe::Id)
        {
            C::ArmFailSafe::DecodableType request;
            if (app::DataModel::Decode(fields, request) != CHIP_NO_ERROR)
                return CommandResult::Error(Status::InvalidCommand);
            C::ArmFailSafeResponse::Type response;
            // Only the fabric that armed the fail-safe may change it while it runs. The test
            // precedes the zero-length case, so another fabric can't end it by sending zero
            // either.
            if (IsTimerActive(kFailSafe) && mArmedBy != context.accessingFabric)
            {
                response.errorCode = ErrorCode::kBusyWithOtherAdmin;
                return CommandResult::Respond(response);
            }
            // Zero ends the fail-safe at once. The breadcrumb in such a request is not stored,
            // since Disarm sets the attribute to 0.
            if (request.expiryLengthSeconds == 0)
                Disarm();
            else
            {
                mArmedBy = context.accessingFabric;
                // A length of 60 becomes 60000 ms. The largest 16-bit length, 65535 s, gives
                // 65535000, which still fits in 32 bits.
                StartTimer(kFailSafe, System::Clock::Milliseconds32(request.expiryLengthSeconds * 1000u));
                Set(Clusters::GeneralCommissioning::Attributes::Breadcrumb::Id, request.breadcrumb);
            }
            response.errorCode = ErrorCode::kOk;
            return CommandResult::Respond(response);
        }
        C::CommissioningCompleteResponse::Type response;
        // The running timer is checked first, because once disarmed mArmedBy is undefined and
        // comparing it would give the wrong error. Both refusals leave the fail-safe as it was.
        if (!IsTimerActive(kFailSafe))
            response.errorCode = ErrorCode::kNoFailSafe;
        else if (mArmedBy != context.accessingFabric)
            response.errorCode = ErrorCode::kInvalidAuthentication;
        else
        {
            Disarm();
            response.errorCode = ErrorCode::kOk;
        }
        return CommandResult::Respond(response);
    }
    // Expiry takes the same path as a successful completion; kFailSafe is the only timer here, so
    // the id isn't looked at.
    void OnTimer(int) override { Disarm(); }

private:
    // The common end for a zero length, completion, expiry and reboot. Timer, owner and breadcrumb
    // are cleared together, so the next ArmFailSafe from any fabric finds nothing in its way.
    void Disarm()
    {
        CancelTimer(kFailSafe);
        mArmedBy = kUndefinedFabricIndex;
        Set(Clusters::GeneralCommissioning::Attributes::Breadcrumb::Id, uint64_t(0));
    }

    FabricIndex mArmedBy = kUndefinedFabricIndex;
};

// Mixes stored attributes, given defaults at start, with three figures computed from the Node's
// counters on each read. It takes no commands of its own.
class GeneralDiagnosticsBehaviour : public ClusterBehaviour
{
public:
    void OnStart() override
    {
        namespace A = Clusters::GeneralDiagnostics::Attributes;
        // Written only when absent, so a list that is already stored is kept. The element type of
        // the empty vector doesn't matter, as no element gets encoded.
        if (!Has(A::NetworkInterfaces::Id))
            GetNode().SetAttributeBytes(GetEndpoint(), GetCluster(), A::NetworkInterfaces::Id, EncodeList(std::vector<uint8_t>{}));
        SetDefault(A::BootReason::Id, uint8_t(1));
        SetDefault(A::TestEventTriggersEnabled::Id, false);
    }
    std::vector<AttributeId> ComputedAttributes() const override
    {
        namespace A = Clusters::GeneralDiagnostics::Attributes;
        return { A::UpTime::Id, A::RebootCount::Id, A::TotalOperationalHours::Id };
    }
    Status Read(const AccessContext &, AttributeId attribute, Bytes & out) override
    {
        namespace A = Clusters::GeneralDiagnostics::Attributes;
        // Starts out as an error so that an attribute matching no branch ends as
        // UnsupportedAttribute; a failed encoding is reported the same way. The hours figure is a
        // whole-number division of the up-time, so 7199 seconds read as 1.
        CHIP_ERROR err = CHIP_ERROR_INTERNAL;
        if (attribute == A::UpTime::Id)
            err = app::DataModel::EncodeToBytes(GetNode().UpTimeSeconds(), out);
        else if (attribute == A::RebootCount::Id)
            err = app::DataModel::EncodeToBytes(GetNode().RebootCount(), out);
        else if (attribute == A::TotalOperationalHours::Id)
            err = app::DataModel::EncodeToBytes(static_cast<uint32_t>(GetNode().UpTimeSeconds() / 3600), out);
        return err == CHIP_NO_ERROR ? Status::Success : Status::UnsupportedAttribute;
    }
};

} // namespace

// The behaviour classes sit in an unnamed namespace, so code elsewhere can create them only
// through these four factory functions and handles them through the ClusterBehaviour base. Each
// call returns a new instance with its own state, owned by the caller.
std::unique_ptr<ClusterBehaviour> MakeOperationalCredentialsBehaviour()
{
    return std::make_unique<OperationalCredentialsBehaviour>();
}
std::unique_ptr<ClusterBehaviour> MakeAdministratorCommissioningBehaviour()
{
    return std::make_unique<AdministratorCommissioningBehaviour>();
}
std::unique_ptr<ClusterBehaviour> MakeGeneralCommissioningBehaviour()
{
    return std::make_unique<GeneralCommissioningBehaviour>();
}
std::unique_ptr<ClusterBehaviour> MakeGeneralDiagnosticsBehaviour()
{
    return std::make_unique<GeneralDiagnosticsBehaviour>();
}

} // namespace sim
} // namespace chip
