/*
 * Counts the codings over every Transfer-Encoding line of a request, since repeated headers
 * together form one list, and accepts either no such header or exactly one "chunked".
 */
#include "api/http/TransferCoding.h"

#include <boost/beast/core/string.hpp>
#include <boost/beast/http/rfc7230.hpp>

#include <cstddef>

namespace transfercoding {

namespace http = boost::beast::http;

bool HasOnlyKnownTransferCoding(const http::fields & fields)
{
    const auto [first, last] = fields.equal_range(http::field::transfer_encoding);
    if (first == last)
        return true;
    std::size_t codings = 0;
    bool chunked        = false;
    for (auto it = first; it != last; ++it)
        for (const auto & coding : http::token_list(it->value()))
        {
            ++codings;
            // Holds the last coding only; "gzip, chunked" ends with true here but a count of 2,
            // which refuses it.
            chunked = boost::beast::iequals(coding, "chunked");
        }
    return codings == 1 && chunked;
}

} // namespace transfercoding
