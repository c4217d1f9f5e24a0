// libFuzzer target for the fabric-credentials envelope: the input as an
// import request's body, through the JSON parser and the envelope checks. The
// digest is a fixed text, so inputs can pass the checksum and reach the later
// checks. An envelope that passes must, exported again, pass again with the
// same content, and its entries go through the fabric checks.
#include "api/http/handlers/BaseHandler.h"
#include "api/http/handlers/FabricEnvelope.h"
#include "core/matter/StorageCodec.h"

#include <spdlog/spdlog.h>

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    spdlog::set_level(spdlog::level::off);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t * data, size_t size)
{
    using namespace handlers::fabric;
    const DigestFunction digest = [](const std::string &) { return std::string("fuzz-digest"); };

    nlohmann::json body;
    try
    {
        body = handlers::BaseHandler::parseJsonBody(std::string(reinterpret_cast<const char *>(data), size));
    }
    catch (const nlohmann::json::parse_error &)
    {
        return 0;
    }
    (void) ParseInitializeRequest(body);
    const auto checked = ValidateEnvelope(body, digest);
    const auto * valid = std::get_if<ValidatedEnvelope>(&checked);
    if (valid == nullptr)
        return 0;

    const nlohmann::json exported = BuildEnvelope(valid->entries, valid->identity, "0.0.0", 0, digest);
    const auto again              = ValidateEnvelope(exported, digest);
    const auto * revalid          = std::get_if<ValidatedEnvelope>(&again);
    if (revalid == nullptr || revalid->entries != valid->entries || !(revalid->identity == valid->identity))
        __builtin_trap();
    (void) CheckExportable(exported, digest);
    (void) IdentityToJson(valid->identity).dump();

    matter::core::FabricIdentity derived;
    std::string error;
    (void) matter::core::DeriveFabricIdentity(valid->entries, derived, error);
    return 0;
}
