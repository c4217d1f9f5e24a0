// The benchmark programs' output convention: one line `BENCH <name> <value>`
// per figure on standard output (the name carries the unit), gathered by
// scripts/bench.sh; percentiles of a set of samples; the process's own
// memory and CPU figures.
#pragma once

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace bench {

inline void Report(const std::string & name, double value, int decimals = 3)
{
    std::printf("BENCH %s %.*f\n", name.c_str(), decimals, value);
    std::fflush(stdout);
}

// The nearest-rank percentile (0-100) of `samples`; NaN for none.
inline double Percentile(std::vector<double> samples, double percent)
{
    if (samples.empty())
        return std::nan("");
    std::sort(samples.begin(), samples.end());
    const auto rank = static_cast<size_t>(std::ceil(percent / 100.0 * static_cast<double>(samples.size())));
    return samples[std::clamp<size_t>(rank, 1, samples.size()) - 1];
}

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM"), or the count
// ("Threads"); -1 when absent.
inline long ProcStatusField(const std::string & field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, field.size() + 1, field + ":") == 0)
            return std::stol(line.substr(field.size() + 1));
    return -1;
}

// User plus system CPU time this process has used, in seconds.
inline double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval & t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

} // namespace bench
