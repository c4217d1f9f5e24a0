// Whether a request's transfer codings leave its body length known to this server: none, or a single "chunked".
#pragma once

#include <boost/beast/http/fields.hpp>

namespace transfercoding {

// Chunked is the one transfer coding this server decodes; any other (or a list
// of several) leaves the body's length unknown, so such a request is refused
// the way a malformed one is.
bool HasOnlyKnownTransferCoding(const boost::beast::http::fields & fields);

} // namespace transfercoding
