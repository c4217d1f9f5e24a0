// Reply texts shared by the pairing flows and the other users of the
// commissioning gate.
#pragma once

namespace matter::core {

inline constexpr const char * kCommissioningBusyText = "Another commissioning is already in progress";

inline constexpr const char * kTrustStoreUnavailableText =
    "The device attestation trust store is not loaded on this console, so no device can be commissioned. Check the "
    "controller's error.log; restore the store (reinstalling the package does) and restart the controller.";

} // namespace matter::core
