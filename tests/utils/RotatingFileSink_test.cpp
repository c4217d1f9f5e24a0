#include "utils/RotatingFileSink.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <spdlog/logger.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/rotating_file_sink.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sched.h>
#include <sstream>
#include <sys/mount.h>
#include <cstdio>
#include <thread>
#include <vector>

using testsupport::TempDir;
namespace fs = std::filesystem;

namespace {

std::string ReadFile(const std::string & path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> FileNames(const std::string & folder)
{
    std::vector<std::string> names;
    for (const auto & entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

int CountOf(const std::string & text, const std::string & fragment)
{
    int n = 0;
    for (size_t at = text.find(fragment); at != std::string::npos; at = text.find(fragment, at + 1))
        ++n;
    return n;
}

// A logger on one sink writing the bare message, every line flushed, on a
// clock the test moves.
struct SinkRig
{
    SinkRig(const std::string & file, size_t maxSize, size_t maxFiles)
    {
        sink   = std::make_shared<utils::RotatingFileSink>(file, maxSize, maxFiles, std::chrono::seconds(1), [this] { return now; });
        logger = std::make_shared<spdlog::logger>("rig", sink);
        logger->set_formatter(std::make_unique<spdlog::pattern_formatter>("%v", spdlog::pattern_time_type::utc, "\n"));
        logger->flush_on(spdlog::level::trace);
    }
    void Advance() { now += std::chrono::milliseconds(1001); }

    std::chrono::steady_clock::time_point now{};
    std::shared_ptr<utils::RotatingFileSink> sink;
    std::shared_ptr<spdlog::logger> logger;
};

// A tmpfs of the test's own in a mount namespace of this process only, so
// that nothing shows outside it; unavailable without the right to mount.
class PrivateTmpfs
{
public:
    explicit PrivateTmpfs(const std::string & where, const std::string & options)
    {
        static const bool privateNamespace =
            ::unshare(CLONE_NEWNS) == 0 && ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        if (!privateNamespace)
        {
            why_ = std::string("no private mount namespace: ") + std::strerror(errno);
            return;
        }
        fs::create_directories(where);
        if (::mount("tmpfs", where.c_str(), "tmpfs", 0, options.c_str()) != 0)
        {
            why_ = std::string("tmpfs cannot be mounted: ") + std::strerror(errno);
            return;
        }
        where_ = where;
    }
    ~PrivateTmpfs()
    {
        if (!where_.empty())
            ::umount2(where_.c_str(), MNT_DETACH);
    }
    bool Mounted() const { return !where_.empty(); }
    const std::string & Why() const { return why_; }

private:
    std::string where_;
    std::string why_;
};

bool SetImmutable(const std::string & path, bool on)
{
    return std::system(("chattr " + std::string(on ? "+i" : "-i") + " '" + path + "' 2>/dev/null").c_str()) == 0;
}

// Fills the filesystem holding `folder` with empty files until no inode is left.
void UseUpInodes(const std::string & folder)
{
    for (int i = 0; i < 100000; ++i)
    {
        std::ofstream f(folder + "/filler-" + std::to_string(i));
        if (!f)
            return;
    }
}

} // namespace

// The same lines give the same files, names and contents as the sink it replaces.
TEST(RotatingFileSinkTest, RotatesLikeTheSpdlogSink)
{
    TempDir ours, theirs;
    SinkRig rig(ours.Sub("http.log"), 200, 2);
    auto reference = std::make_shared<spdlog::logger>(
        "ref", std::make_shared<spdlog::sinks::rotating_file_sink_st>(theirs.Sub("http.log"), 200, 2, false));
    reference->set_formatter(std::make_unique<spdlog::pattern_formatter>("%v", spdlog::pattern_time_type::utc, "\n"));
    reference->flush_on(spdlog::level::trace);
    for (int i = 0; i < 60; ++i)
    {
        const std::string line = "line " + std::to_string(i) + std::string(i % 7, '.');
        rig.logger->info(line);
        reference->info(line);
        rig.logger->debug("debug " + std::to_string(i));
        reference->debug("debug " + std::to_string(i));
    }
    rig.logger->flush();
    reference->flush();
    EXPECT_EQ(FileNames(ours.Path()), (std::vector<std::string>{ "http.1.log", "http.2.log", "http.log" }));
    EXPECT_EQ(FileNames(ours.Path()), FileNames(theirs.Path()));
    for (const char * name : { "http.log", "http.1.log", "http.2.log" })
        EXPECT_EQ(ReadFile(ours.Sub(name)), ReadFile(theirs.Sub(name))) << name;
    EXPECT_EQ(rig.sink->droppedLines(), 0u);
}

TEST(RotatingFileSinkTest, BackupNamesPutTheNumberBeforeTheExtension)
{
    EXPECT_EQ(utils::RotatingFileSink::BackupName("/l/matter.log", 0), "/l/matter.log");
    EXPECT_EQ(utils::RotatingFileSink::BackupName("/l/matter.log", 2), "/l/matter.2.log");
    EXPECT_EQ(utils::RotatingFileSink::BackupName("/l.d/matter", 1), "/l.d/matter.1");
    EXPECT_EQ(utils::RotatingFileSink::BackupName("/l/.hidden", 1), "/l/.hidden.1");
}

TEST(RotatingFileSinkTest, AFileThatCannotBeOpenedAtStartThrows)
{
    TempDir dir;
    fs::create_directory(dir.Sub("taken.log"));
    EXPECT_THROW(utils::RotatingFileSink(dir.Sub("taken.log"), 100, 1), spdlog::spdlog_ex);
}

// The file is replaced by a directory while open: lines are dropped and
// counted, recovery is tried once per interval, and the first line after it
// reports the loss.
TEST(RotatingFileSinkTest, AFileReplacedByADirectoryDropsLinesAndReportsThemOnRecovery)
{
    TempDir dir;
    const std::string file = dir.Sub("matter.log");
    SinkRig rig(file, 1 << 20, 1);
    rig.logger->info("before");
    fs::rename(file, dir.Sub("moved-away.log"));
    fs::create_directory(file);

    rig.Advance();
    for (int i = 0; i < 5; ++i)
        rig.logger->info("lost {}", i);
    EXPECT_EQ(rig.sink->droppedLines(), 5u);

    fs::remove(file);
    rig.logger->info("lost too"); // the interval has not passed: no retry yet
    EXPECT_EQ(rig.sink->droppedLines(), 6u);
    EXPECT_FALSE(fs::exists(file));

    rig.Advance();
    rig.logger->info("after");
    EXPECT_EQ(ReadFile(file), "6 log lines were lost while " + file + " could not be written\nafter\n");
    EXPECT_EQ(ReadFile(dir.Sub("moved-away.log")), "before\n");
    EXPECT_EQ(rig.sink->droppedLines(), 0u);
}

// A folder that takes no new file at rotation time: the current file keeps its
// lines (no truncation), nothing is renamed, lines wait dropped until the
// successor can be made, and the rotation then keeps the history.
TEST(RotatingFileSinkTest, RotationNeverDestroysTheCurrentFileWhenNoSuccessorCanBeMade)
{
    struct Case
    {
        const char * name;
        std::function<std::string(const std::string & folder)> breakFolder; // returns why it cannot, or ""
        std::function<void(const std::string & folder)> repair;
    };
    std::unique_ptr<PrivateTmpfs> tmpfs;
    const std::vector<Case> cases = {
        { "immutable folder",
          [](const std::string & folder) { return SetImmutable(folder, true) ? "" : "chattr +i is not supported here"; },
          [](const std::string & folder) { SetImmutable(folder, false); } },
        { "no inode left",
          [](const std::string & folder) {
              UseUpInodes(folder);
              return std::string();
          },
          [](const std::string & folder) {
              for (int i = 0; i < 4; ++i)
                  fs::remove(folder + "/filler-" + std::to_string(i));
          } },
    };
    TempDir dir;
    int run = 0;
    for (const Case & c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string folder = dir.Sub("case" + std::to_string(run++));
        tmpfs = std::make_unique<PrivateTmpfs>(folder, "size=1m,nr_inodes=64");
        if (!tmpfs->Mounted())
        {
            fs::create_directories(folder);
            if (std::string(c.name) == "no inode left")
            {
                std::cout << "[  SKIPPED ] " << c.name << ": " << tmpfs->Why() << "\n";
                continue;
            }
        }
        const std::string file = folder + "/http.log";
        std::ofstream(folder + "/http.1.log") << "oldest\n";
        SinkRig rig(file, 100, 2);
        for (int i = 0; i < 9; ++i)
            rig.logger->info("line {}", i); // 7 bytes each: 63 bytes
        const std::string before = ReadFile(file);

        const std::string why = c.breakFolder(folder);
        if (!why.empty())
        {
            std::cout << "[  SKIPPED ] " << c.name << ": " << why << "\n";
            continue;
        }
        for (int i = 0; i < 10; ++i)
            rig.logger->info("waits {}", i);
        EXPECT_EQ(ReadFile(file).substr(0, before.size()), before);
        EXPECT_LE(fs::file_size(file), 100u);
        EXPECT_EQ(ReadFile(folder + "/http.1.log"), "oldest\n");
        EXPECT_FALSE(fs::exists(folder + "/http.2.log"));
        EXPECT_FALSE(fs::exists(file + utils::RotatingFileSink::kSuccessorSuffix));
        const uint64_t dropped = rig.sink->droppedLines();
        EXPECT_GT(dropped, 0u);

        c.repair(folder);
        rig.Advance();
        rig.logger->info("after");
        EXPECT_EQ(ReadFile(folder + "/http.2.log"), "oldest\n");
        EXPECT_EQ(ReadFile(folder + "/http.1.log").substr(0, before.size()), before);
        EXPECT_EQ(ReadFile(file),
                  std::to_string(dropped) + " log lines were lost while " + file + " could not be written\nafter\n");
        tmpfs.reset();
    }
}

// A full disk: the lines that find no room are counted, a line cut short is
// ended before the report, and writing resumes once there is room.
TEST(RotatingFileSinkTest, AFullDiskDropsLinesUntilThereIsRoom)
{
    TempDir dir;
    const std::string folder = dir.Sub("small");
    PrivateTmpfs tmpfs(folder, "size=16k,nr_inodes=32");
    if (!tmpfs.Mounted())
        GTEST_SKIP() << tmpfs.Why();
    {
        std::ofstream filler(folder + "/filler");
        filler << std::string(8192, 'x');
    }
    const std::string file = folder + "/chip.log";
    SinkRig rig(file, 1 << 20, 1);
    const std::string line(100, 'a');
    for (int i = 0; i < 200; ++i)
        rig.logger->info(line);
    const uint64_t dropped = rig.sink->droppedLines();
    EXPECT_GT(dropped, 100u);
    EXPECT_LT(dropped, 200u);
    const auto sizeWhenFull = fs::file_size(file);

    fs::remove(folder + "/filler");
    rig.logger->info("not yet"); // within the retry interval: still dropped
    EXPECT_EQ(rig.sink->droppedLines(), dropped + 1);
    EXPECT_EQ(fs::file_size(file), sizeWhenFull);

    rig.Advance();
    rig.logger->info("room again");
    const std::string text = ReadFile(file);
    const std::string report = std::to_string(dropped + 1) + " log lines were lost while " + file + " could not be written\nroom again\n";
    ASSERT_GT(text.size(), report.size());
    EXPECT_EQ(text.substr(text.size() - report.size()), report);
    // The report starts a line of its own, also after a line the full disk cut short.
    EXPECT_EQ(text[text.size() - report.size() - 1], '\n');
    EXPECT_EQ(CountOf(text, " log lines were lost"), 1);
}

// Threads logging at once under batches: every line arrives whole, each
// batch's lines stand together in the order they were logged (a debug line
// among them too), and a rotation in the middle of a batch loses nothing.
TEST(RotatingFileSinkTest, BatchesOfThreadsLoggingAtOnceKeepTheirLinesWholeAndInOrder)
{
    TempDir dir;
    const std::string file = dir.Sub("batched.log");
    auto sink = std::make_shared<utils::RotatingFileSink>(file, 64 * 1024, 20);
    sink->setWriteThroughLevel(spdlog::level::info);
    auto logger = std::make_shared<spdlog::logger>("batched", sink);
    logger->set_formatter(std::make_unique<spdlog::pattern_formatter>("%v", spdlog::pattern_time_type::utc, "\n"));
    logger->set_level(spdlog::level::debug);
    constexpr int kThreads = 4;
    constexpr int kBatches = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int b = 0; b < kBatches; ++b)
            {
                utils::RotatingFileSink::Batch batch;
                logger->info("t{} b{} first", t, b);
                logger->debug("t{} b{} middle", t, b);
                logger->info("t{} b{} last", t, b);
            }
        });
    for (auto & thread : threads)
        thread.join();
    sink->flush();

    std::string all;
    for (int i = 20; i >= 0; --i)
        if (fs::exists(utils::RotatingFileSink::BackupName(file, i)))
            all += ReadFile(utils::RotatingFileSink::BackupName(file, i));
    EXPECT_GT(FileNames(dir.Path()).size(), 1u) << "the test means to rotate";
    std::istringstream lines(all);
    std::vector<std::string> read;
    for (std::string line; std::getline(lines, line);)
        read.push_back(line);
    ASSERT_EQ(read.size(), static_cast<size_t>(kThreads * kBatches * 3));
    std::vector<int> nextBatch(kThreads, 0);
    for (size_t i = 0; i < read.size(); i += 3)
    {
        int t = -1;
        int b = -1;
        ASSERT_EQ(std::sscanf(read[i].c_str(), "t%d b%d first", &t, &b), 2) << read[i];
        ASSERT_TRUE(t >= 0 && t < kThreads) << read[i];
        EXPECT_EQ(b, nextBatch[t]++) << "a thread's batches in order";
        const std::string prefix = "t" + std::to_string(t) + " b" + std::to_string(b) + " ";
        EXPECT_EQ(read[i + 1], prefix + "middle");
        EXPECT_EQ(read[i + 2], prefix + "last");
    }
}
