/*
 * Runs the storage diagnosis on real paths and checks that a usable path gives an empty text and a
 * broken one names the call, the path and the system's reason.
 */
#include "core/matter/StorageFault.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using matter::core::DescribeStorageFault;
using testsupport::TempDir;
namespace fs = std::filesystem;

TEST(StorageFaultTest, NamesTheFailedCallThePathAndTheSystemError)
{
    TempDir dir;
    const std::string healthy = dir.Sub("store.ini");
    std::ofstream(healthy) << "[Default]\nk=dg==\n";
    EXPECT_EQ(DescribeStorageFault(healthy), "");
    EXPECT_EQ(DescribeStorageFault(dir.Sub("absent.ini")), ""); // a missing file is no fault
    EXPECT_EQ(fs::directory_iterator(dir.Path())->path(), healthy) << "the trial file stays behind";

    const std::string directory = dir.Sub("taken.ini");
    fs::create_directory(directory);
    // Linux lets a directory be opened for reading and refuses only the read, so that is the call
    // named.
    EXPECT_EQ(DescribeStorageFault(directory), "read(" + directory + "): Is a directory");

    // The missing file alone would be no fault. The missing parent is, because the trial file
    // cannot be created.
    const std::string nowhere = dir.Sub("gone/store.ini");
    EXPECT_EQ(DescribeStorageFault(nowhere), "open(" + nowhere + ".write-test): No such file or directory");
    EXPECT_EQ(matter::core::StorageFaultSuffix(directory), " (read(" + directory + "): Is a directory)");
}
