/*
 * Builds a manual pairing code, and a QR code where possible, from an optional existing code
 * overlaid with the caller's values, and returns the outcome as JSON text. GenerateManualCode
 * parses, overlays, checks and then runs the two SDK generators on the same payload; PayloadJson
 * describes that payload for the reply. Failures come back as error replies, and exceptions
 * derived from std::exception are turned into such replies too. No state is kept between calls.
 */
#include "core/matter/ManualPairingCode.h"
#include "core/matter/ErrorReply.h"

#include "core/matter/SetupCodeLog.h"

#include <lib/core/CHIPError.h>
#include <setup_payload/ManualSetupPayloadGenerator.h>
#include <setup_payload/ManualSetupPayloadParser.h>
#include <setup_payload/QRCodeSetupPayloadGenerator.h>
#include <setup_payload/SetupPayload.h>

#include <nlohmann/json.hpp>

#include <exception>

namespace matter::core {
namespace {

constexpr uint16_t kMaxLongDiscriminator = 4095;
constexpr uint8_t kMaxVersion            = 15;
// Longer manual codes also carry the vendor and product ids; PayloadJson tells the two forms apart
// by length alone.
constexpr size_t kShortManualCodeLength  = 11;

// A flow value outside the three enumerators falls out of the switch and is reported as UNKNOWN.
const char * FlowName(chip::CommissioningFlow flow)
{
    switch (flow)
    {
    case chip::CommissioningFlow::kStandard:
        return "STANDARD";
    case chip::CommissioningFlow::kUserActionRequired:
        return "USER_ACTION_REQUIRED";
    case chip::CommissioningFlow::kCustom:
        return "CUSTOM";
    }
    return "UNKNOWN";
}

// The payload must hold a long discriminator, because GetLongValue is not valid on a short one;
// GenerateManualCode turns such payloads away first.
nlohmann::json PayloadJson(const chip::SetupPayload & payload, const std::string & manualCode)
{
    nlohmann::json fields = {
        { "discriminator", payload.discriminator.GetLongValue() },
        { "setupPinCode", payload.setUpPINCode },
        { "version", payload.version },
        { "vendorId", payload.vendorID },
        { "productId", payload.productID },
        { "commissioningFlow", static_cast<int>(payload.commissioningFlow) },
        { "commissioningFlowString", FlowName(payload.commissioningFlow) },
        { "isShortCode", manualCode.size() <= kShortManualCodeLength },
    };
    // The key is left out when the payload says nothing about discovery, as opposed to an empty
    // array, which means the information is there but none of these three flags is set.
    if (payload.rendezvousInformation.HasValue())
    {
        const auto & flags            = payload.rendezvousInformation.Value();
        nlohmann::json capabilities   = nlohmann::json::array();
        if (flags.Has(chip::RendezvousInformationFlag::kSoftAP))
            capabilities.push_back("softAP");
        if (flags.Has(chip::RendezvousInformationFlag::kBLE))
            capabilities.push_back("ble");
        if (flags.Has(chip::RendezvousInformationFlag::kOnNetwork))
            capabilities.push_back("onNetwork");
        fields["discoveryCapabilities"] = std::move(capabilities);
    }
    return fields;
}

// Mode 0 and values above 2 both end up as standard. GenerateManualCode refuses the latter before
// the payload reaches a generator.
chip::CommissioningFlow FlowForMode(uint8_t mode)
{
    switch (mode)
    {
    case 1:
        return chip::CommissioningFlow::kUserActionRequired;
    case 2:
        return chip::CommissioningFlow::kCustom;
    default:
        return chip::CommissioningFlow::kStandard;
    }
}

} // namespace

// Each kKeep value means "leave this field as it is": as parsed from the existing payload, or as a
// fresh SetupPayload has it when none was given. Other values replace the field, and range errors
// are answered before any code is generated.
std::string GenerateManualCode(const std::string & existingPayload, uint16_t discriminator, uint32_t setupPinCode, uint8_t version,
                               uint16_t vendorId, uint16_t productId, uint8_t commissioningMode, bool forceShortCode,
                               bool allowInvalidPayload, spdlog::logger & logger)
{
    // The setup PIN is not among the logged values, and the existing payload goes through
    // DescribeSetupCodeForLog; keep both in mind when adding fields here.
    logger.info("GenerateManualCode called with discriminator: {}, version: {}, vendorId: 0x{:X}, productId: 0x{:X}, "
                "commissioningMode: {}, forceShortCode: {}, allowInvalidPayload: {}, existingPayload: {}",
                discriminator, version, vendorId, productId, commissioningMode, forceShortCode, allowInvalidPayload,
                existingPayload.empty() ? std::string("none") : DescribeSetupCodeForLog(existingPayload));
    try
    {
        chip::SetupPayload payload;
        if (!existingPayload.empty())
        {
            logger.debug("Parsing existing payload: {}", DescribeSetupCodeForLog(existingPayload));
            // The text is read as a manual code, not as QR text. Manual codes hold only the top 4
            // bits of the discriminator, so the parsed payload needs a discriminator from the
            // caller to get past the check further down.
            const CHIP_ERROR err = chip::ManualSetupPayloadParser(existingPayload).populatePayload(payload);
            if (!err.IsSuccess())
            {
                logger.error("Failed to parse existing payload: {}", chip::ErrorStr(err));
                return ErrorReply("Invalid existing payload",
                    { { "message", std::string("Failed to parse existing payload: ") + chip::ErrorStr(err) } });
            }
        }

        // Cutting a larger value to 12 bits would name another device.
        if (discriminator != kKeepDiscriminator && discriminator > kMaxLongDiscriminator)
        {
            logger.error("Invalid discriminator: {}", discriminator);
            return ErrorReply("Invalid discriminator", { { "message", "Discriminator must be in range 0-4095" } });
        }
        if (discriminator != kKeepDiscriminator)
        {
            // Replaces a parsed short discriminator with a full 12-bit one. For example, 3840 is
            // stored whole, while the manual code will carry only 3840 >> 8 = 15.
            payload.discriminator.SetLongValue(discriminator);
            logger.debug("Set discriminator to: {}", discriminator);
        }
        if (setupPinCode != kKeepSetupPinCode)
            payload.setUpPINCode = setupPinCode;
        if (version != kKeepVersion)
            payload.version = version;
        if (vendorId != kKeepVendorId)
            payload.vendorID = vendorId;
        if (productId != kKeepProductId)
            payload.productID = productId;
        if (commissioningMode != kKeepCommissioningMode)
            payload.commissioningFlow = FlowForMode(commissioningMode);

        // The value is already in the payload at this point, but the payload is local and is
        // dropped with the error reply.
        if (version != kKeepVersion && version > kMaxVersion)
        {
            logger.error("Invalid version: {}", version);
            return ErrorReply("Invalid version", { { "message", "Version must be in range 0-15" } });
        }
        if (commissioningMode != kKeepCommissioningMode && commissioningMode > 2)
        {
            logger.error("Invalid commissioning mode: {}", commissioningMode);
            return ErrorReply("Invalid commissioning mode",
                { { "message", "Commissioning mode must be 0 (standard), 1 (user-action), or 2 (custom)" } });
        }
        // A manual code carries only the short discriminator; the reply reports the long one.
        if (payload.discriminator.IsShortDiscriminator())
        {
            logger.error("No long discriminator: the existing payload carries only a short one and none was given");
            return ErrorReply("Missing discriminator",
                { { "message", "The existing payload carries only a short discriminator; give a discriminator in range 0-4095" } });
        }

        chip::ManualSetupPayloadGenerator manualGenerator(payload);
        manualGenerator.SetAllowInvalidPayload(allowInvalidPayload);
        // Forcing the short form affects only the manual code; the payload part of the reply still
        // lists the vendor and product ids.
        manualGenerator.SetForceShortCode(forceShortCode);
        std::string manualCode;
        const CHIP_ERROR manualErr = manualGenerator.payloadDecimalStringRepresentation(manualCode);
        if (!manualErr.IsSuccess())
        {
            logger.error("Failed to generate manual code: {}", chip::ErrorStr(manualErr));
            return ErrorReply("Failed to generate manual code",
                { { "message", std::string("Error: ") + chip::ErrorStr(manualErr) } });
        }

        chip::QRCodeSetupPayloadGenerator qrGenerator(payload);
        qrGenerator.SetAllowInvalidPayload(allowInvalidPayload);
        std::string qrCode;
        const CHIP_ERROR qrErr = qrGenerator.payloadBase38Representation(qrCode);
        // A missing QR code is not fatal: the manual code is already made, so the reply stays "ok"
        // and simply has no qrCode key.
        if (!qrErr.IsSuccess())
            logger.warn("Failed to generate QR code: {}", chip::ErrorStr(qrErr));

        // PayloadJson gets the finished code because isShortCode depends on its length, so the
        // reply can only be built after generation.
        nlohmann::json reply = {
            { "status", "ok" },
            { "manualCode", manualCode },
            { "payload", PayloadJson(payload, manualCode) },
        };
        if (qrErr.IsSuccess())
            reply["qrCode"] = qrCode;

        logger.info("Successfully generated manual code: {}", DescribeSetupCodeForLog(manualCode));
        return reply.dump();
    }
    catch (const std::exception & e)
    {
        // SDK failures arrive as CHIP_ERROR values and are handled above; this catches what the
        // standard library or the JSON library throws, such as a failed allocation.
        logger.error("Exception while generating manual code: {}", e.what());
        return ErrorReply("Exception occurred",
            { { "message", std::string("Exception while generating manual code: ") + e.what() } });
    }
}

} // namespace matter::core
