// What a log line may echo of text a peer sent: at most kLogExcerptBytes of
// it, cut on a UTF-8 character boundary, followed by "… (N bytes)" when it was
// longer, so one huge message cannot flood or rotate away a log.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace utils {

inline constexpr std::size_t kLogExcerptBytes = 512;

std::string LogExcerpt(std::string_view text, std::size_t limit = kLogExcerptBytes);

} // namespace utils
