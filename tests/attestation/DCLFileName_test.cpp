/*
 * Checks how certificate subjects and key ids become file-name text, first one string at a time,
 * then joined into a full mirror name.
 */
#include "attestation/DCLFileName.h"

#include <gtest/gtest.h>

namespace {

TEST(DCLFileNameTest, SanitisesSubjectAndKeyId)
{
    // Colons, dots, slashes and non-ASCII letters vanish, while spaces become underscores: "Co.
    // Ltd./../x" gives "Co_Ltdx".
    struct Case
    {
        std::string in, out;
    } cases[] = {
        { "CN=Root CA 1,O=Lab", "CN_Root_CA_1_O_Lab" },
        { "AB:CD:EF", "ABCDEF" },
        { "CN=Müller Co. Ltd./../x", "CN_Mller_Co_Ltdx" },
        { "a_b-c", "a_b-c" },
        { "", "" },
    };
    for (const auto & c : cases)
        EXPECT_EQ(attestation::SanitizeForFileName(c.in), c.out) << c.in;

    EXPECT_EQ(attestation::MirroredCertificateName("CN=Root CA 1,O=Lab", "AB:CD:EF"), "dcld_mirror_CN_Root_CA_1_O_Lab_ABCDEF");
}

} // namespace
