// libFuzzer target for setup-code parsing: the input as a manual pairing code,
// as QR-code text, and as the existing payload of a manual-code request. A
// code that parses and renders again must parse to the same payload.
#include "core/matter/ManualPairingCode.h"

#include <setup_payload/ManualSetupPayloadGenerator.h>
#include <setup_payload/ManualSetupPayloadParser.h>
#include <setup_payload/QRCodeSetupPayloadGenerator.h>
#include <setup_payload/QRCodeSetupPayloadParser.h>
#include <setup_payload/SetupPayload.h>

#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

// The rendered text is never compared with the input, only the two payloads are, so a code that is
// written in more than one way still passes.
void ManualCode(const std::string & text)
{
    chip::SetupPayload payload;
    if (chip::ManualSetupPayloadParser(text).populatePayload(payload) != CHIP_NO_ERROR)
        return;
    std::string rendered;
    // A payload can parse and still be refused by the generator. That ends the check quietly; the
    // trap is kept for a rendered code that fails to parse or changes meaning.
    if (chip::ManualSetupPayloadGenerator(payload).payloadDecimalStringRepresentation(rendered) != CHIP_NO_ERROR)
        return;
    chip::SetupPayload again;
    if (chip::ManualSetupPayloadParser(rendered).populatePayload(again) != CHIP_NO_ERROR || again != payload)
        __builtin_trap();
}

void QrCode(const std::string & text)
{
    chip::SetupPayload payload;
    if (chip::QRCodeSetupPayloadParser(text).populatePayload(payload) != CHIP_NO_ERROR)
        return;
    std::string rendered;
    if (chip::QRCodeSetupPayloadGenerator(payload).payloadBase38Representation(rendered) != CHIP_NO_ERROR)
        return;
    chip::SetupPayload again;
    if (chip::QRCodeSetupPayloadParser(rendered).populatePayload(again) != CHIP_NO_ERROR || again != payload)
        __builtin_trap();
}

} // namespace

// The two flags passed to GenerateManualCode come from the input's length, so the fuzzer reaches
// every combination without spending input bytes on them: length 6 sets both, 2 only the first, 3
// only the second and 1 neither.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t * data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    ManualCode(text);
    QrCode(text);

    // Built on the first input and reused for later ones. The null sink discards whatever
    // GenerateManualCode logs through it, which keeps logging cost and output out of each run.
    static spdlog::logger quiet("fuzz", std::make_shared<spdlog::sinks::null_sink_mt>());
    using namespace matter::core;
    (void) GenerateManualCode(text, kKeepDiscriminator, kKeepSetupPinCode, kKeepVersion, kKeepVendorId, kKeepProductId,
                              kKeepCommissioningMode, size % 2 == 0, size % 3 == 0, quiet);
    return 0;
}
