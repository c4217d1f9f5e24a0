// Base of the WebSocket message handlers: which (type, name) pairs a class
// takes, the reply envelopes, the shared readers of request parameters and the
// "[Handler] text" log lines. Handlers keep no state, so one object serves
// every connection at once.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class MatterAgent;
class WebSocketSession;

namespace websocket_handlers {

class BaseMessageHandler
{
public:
    BaseMessageHandler(MatterAgent & matterAgent, const nlohmann::json & config);
    virtual ~BaseMessageHandler();

    BaseMessageHandler(const BaseMessageHandler &)             = delete;
    BaseMessageHandler & operator=(const BaseMessageHandler &) = delete;

    virtual bool canHandle(const std::string & type, const std::string & name) const = 0;
    // The reply envelope. May throw; the session turns that into its own error reply.
    virtual nlohmann::json handleMessage(const std::shared_ptr<WebSocketSession> & session, const std::string & type,
                                         const std::string & name, const nlohmann::json & data) = 0;
    virtual std::string getHandlerName() const = 0;

    // {"type":"error","name":errorName,"data":data}.
    static nlohmann::json createErrorResponse(const std::string & errorName, nlohmann::json data);
    // {"type":"response","name":name,"data":data}.
    static nlohmann::json createSuccessResponse(const std::string & name, nlohmann::json data);

protected:
    void logInfo(const std::string & text) const;
    void logWarning(const std::string & text) const;
    void logError(const std::string & text) const;

    // The first element of "data" when "data" is a non-empty array holding an
    // object there; otherwise logs why and gives nothing.
    const nlohmann::json * firstObject(const nlohmann::json & data) const;

    // How one request parameter was read.
    enum class NumberRead
    {
        Ok,
        WrongType,   // not an unsigned number and not a string
        NotANumber,  // a string without leading decimal digits, or out of 64 bits
        OutOfRange,  // above the field's maximum
    };
    // An unsigned JSON number, or a string read like std::stoull (white space,
    // sign and leading digits); refused when above `max`, before any narrowing.
    static NumberRead readNumber(const nlohmann::json & value, uint64_t max, uint64_t & out);

    // Reads "nodeId" of the object (present, any 64-bit value); logs the reason when it fails.
    bool readNodeId(const nlohmann::json & object, uint64_t & nodeId) const;
    // Reads `key` of the object, bounded by `max`; a missing key fails unless
    // `required` is false (then `out` is untouched). Logs the reason when it fails.
    bool readParameter(const nlohmann::json & object, const std::string & key, const std::string & label, uint64_t max,
                       bool required, uint64_t & out) const;

    MatterAgent & matterAgent_;
    const nlohmann::json & config_;
};

} // namespace websocket_handlers
