// The setup codes a user would read off a simulated commissionee: its QR code
// (on-network rendezvous) and its manual pairing code. Header-only: only tests
// that link chip_sim include it.
#pragma once

#include <setup_payload/ManualSetupPayloadGenerator.h>
#include <setup_payload/QRCodeSetupPayloadGenerator.h>
#include <sim/Commissionees.h>

#include <gtest/gtest.h>

#include <string>

namespace chip {
namespace sim {
namespace testing {

inline std::string QrCode(const Commissionee & device)
{
    SetupPayload payload;
    payload.vendorID     = device.vendorId;
    payload.productID    = device.productId;
    payload.setUpPINCode = device.passcode;
    payload.discriminator.SetLongValue(device.discriminator);
    payload.rendezvousInformation.SetValue(RendezvousInformationFlags(RendezvousInformationFlag::kOnNetwork));
    std::string code;
    EXPECT_EQ(QRCodeSetupPayloadGenerator(payload).payloadBase38Representation(code), CHIP_NO_ERROR);
    return code;
}

inline std::string ManualCode(const Commissionee & device)
{
    SetupPayload payload;
    payload.setUpPINCode = device.passcode;
    payload.discriminator.SetLongValue(device.discriminator);
    std::string code;
    EXPECT_EQ(ManualSetupPayloadGenerator(payload).payloadDecimalStringRepresentation(code), CHIP_NO_ERROR);
    return code;
}

} // namespace testing
} // namespace sim
} // namespace chip
