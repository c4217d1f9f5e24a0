/*
 * Checks the uptime text at the limits between seconds, minutes, hours and days.
 */
#include "api/http/handlers/StatusHandlers.h"

#include <gtest/gtest.h>

namespace {

TEST(StatusHandlersTest, UptimeText)
{
    struct Case
    {
        long long seconds;
        const char * text;
    };
    // The text shows at most the two largest units and drops the rest: 86400 + 3661 seconds is 1
    // day, 1 hour, 1 minute and 1 second, but reads "1 days, 1 hours".
    const Case cases[] = {
        { 0, "0 seconds" },
        { 1, "1 seconds" },
        { 59, "59 seconds" },
        { 60, "1 minutes, 0 seconds" },
        { 61, "1 minutes, 1 seconds" },
        { 3599, "59 minutes, 59 seconds" },
        { 3600, "1 hours, 0 minutes" },
        { 3661, "1 hours, 1 minutes" },
        { 86399, "23 hours, 59 minutes" },
        { 86400, "1 days, 0 hours" },
        { 86400 + 3661, "1 days, 1 hours" },
        { 400LL * 86400 + 23 * 3600 + 3599, "400 days, 23 hours" },
    };
    for (const Case & c : cases)
        EXPECT_EQ(handlers::StatusHandlers::FormatUptime(std::chrono::seconds(c.seconds)), c.text) << c.seconds;
}

} // namespace
