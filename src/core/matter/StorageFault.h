// Names why the key-value-store file cannot be read or written, by trying:
// reading the whole file, then writing and flushing a trial file of its size
// beside it (removed again). The answer is "<call>(<path>): <system error
// text>", or empty when both work.
#pragma once

#include <string>

namespace matter {
namespace core {

inline constexpr const char * kStorageTrialSuffix = ".write-test";

std::string DescribeStorageFault(const std::string & filePath);

// " (<fault>)" for appending to a log line, or nothing when no fault shows.
std::string StorageFaultSuffix(const std::string & filePath);

} // namespace core
} // namespace matter
