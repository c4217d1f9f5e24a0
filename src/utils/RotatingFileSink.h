// A size-rotated log file that never ends the process: while the file cannot be
// written or reopened, lines are dropped and counted, recovery is tried at most
// once per retry interval, and the first line after recovery says how many were
// lost. Rotation ("name.log" -> "name.1.log" -> "name.2.log", newest backup
// lowest) moves the current file only once its successor exists, so a folder
// that takes no new file keeps the current file and its history.
#pragma once

#include <spdlog/details/log_msg.h>
#include <spdlog/formatter.h>
#include <spdlog/sinks/sink.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace utils {

class RotatingFileSink final : public spdlog::sinks::sink
{
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    static constexpr std::chrono::milliseconds kDefaultRetryInterval{ 1000 };
    // Lines at trace and debug wait in memory up to this much, as they did in stdio's buffer.
    static constexpr size_t kBufferLimit = 8192;
    // The successor of the current file while a rotation is under way.
    static constexpr const char * kSuccessorSuffix = ".next";

    // Opens `filename` for appending (created with mode 0666 under the
    // file-creation mask). Throws spdlog::spdlog_ex when it cannot be opened,
    // or when maxSize is 0: at start-up a log that cannot be opened is fatal.
    RotatingFileSink(std::string filename, size_t maxSize, size_t maxFiles,
                     std::chrono::milliseconds retryInterval = kDefaultRetryInterval, Clock clock = {});
    ~RotatingFileSink() override;

    RotatingFileSink(const RotatingFileSink &)             = delete;
    RotatingFileSink & operator=(const RotatingFileSink &) = delete;

    // "name.log" with index 0, "name.<index>.log" otherwise.
    static std::string BackupName(const std::string & filename, size_t index);

    const std::string & filename() const { return filename_; }
    // Lines lost since the last report of lost lines.
    uint64_t droppedLines() const { return dropped_.load(); }

    // Lines at or above `level` are written out as they are logged, under the
    // sink's one lock, so the loggers need not flush (which would take the lock
    // of every sink, the shared error sink's among them, once more per line).
    // Off by default: lines then wait for a flush or for kBufferLimit.
    void setWriteThroughLevel(spdlog::level::level_enum level) { writeThroughLevel_.store(level); }

    // While alive, the lines this thread logs are formatted on the thread,
    // without the sink's lock, and wait until it ends or flush(), when each
    // sink it touched takes them in one go, in the order they were logged (and
    // writes them out when one of them is write-through, the write itself
    // outside the sink's lock, appended whole): for lines that need
    // only be on disk by a point the holder reaches, such as a reply being
    // sent, so that threads logging at once do not queue for the lock line by
    // line. Nests; other threads are not affected. No sink may be destroyed
    // while a batch holding its lines is open.
    class Batch
    {
    public:
        Batch();
        ~Batch();
        // Writes out what is pending now; the batch goes on.
        void flush();
        Batch(const Batch &)             = delete;
        Batch & operator=(const Batch &) = delete;

    private:
        bool outermost_;
    };

    void log(const spdlog::details::log_msg & msg) override;
    void flush() override;
    void set_pattern(const std::string & pattern) override;
    void set_formatter(std::unique_ptr<spdlog::formatter> formatter) override;

private:
    struct Pending;

    // Under mutex_: one formatted line into the file's buffer, with the
    // recovery, lost-line report and rotation checks of its message. Returns
    // whether the line is write-through; it is written out at once unless `deferWrite`.
    bool Take(const spdlog::details::log_msg & msg, std::string_view formatted, bool deferWrite);
    // Takes a batch's lines of this sink, under the lock once.
    void TakeBatched(Pending & pending);
    // This thread's batch entry of this sink, with a copy of its formatter.
    Pending & BatchEntry();
    // This thread's entries, one per sink it has batched lines of.
    static std::vector<Pending> & ThreadEntries();
    // Reopens a closed file, notices a file replaced under its name and
    // retries a rotation that failed.
    void Recover();
    bool Reopen();
    bool Rotate();
    bool PathIsOpenFile() const;
    // Writes the buffered lines; on failure the unwritten ones count as lost
    // and the file is closed until the next recovery.
    bool WriteOut();
    // Writes until done or failed; returns the bytes written.
    static size_t WriteAll(int fd, std::string_view text);
    // After a write cut short at `done`: counts the lines not written whole.
    void LoseUnwritten(const std::vector<size_t> & ends, size_t done);
    // Waits for the batches writing without the lock, before the file is
    // written under it, closed or cut: what was taken first lands first.
    void AwaitWriters() const;
    void Append(std::string_view formatted);
    void ReportLostLines(const spdlog::details::log_msg & current);
    void CloseFile();

    const std::string filename_;
    const size_t maxSize_;
    const size_t maxFiles_;
    const std::chrono::milliseconds retryInterval_;
    const Clock clock_;
    // Tells this sink's per-thread batch entries from those of a sink gone before it.
    const uint64_t serial_;

    std::mutex mutex_;
    std::unique_ptr<spdlog::formatter> formatter_;
    // Bumped when the formatter changes, so that the threads' copies are made anew.
    std::atomic<uint64_t> formatterVersion_{ 0 };

    int fd_ = -1;
    // Writes made under the lock, so that a batch can tell it was split.
    uint64_t lockedWrites_ = 0;
    bool rotationPending_ = false;
    // The file ends inside a line that a failed write cut short.
    bool midLine_ = false;
    size_t fileSize_ = 0;
    std::string buffer_;
    std::vector<size_t> lineEnds_; // end offset in buffer_ of each buffered line
    std::chrono::steady_clock::time_point nextCheck_{};
    std::atomic<uint64_t> dropped_{ 0 };
    // Batches writing the file descriptor they took under the lock, without it.
    std::atomic<int> writersInFlight_{ 0 };
    std::atomic<spdlog::level::level_enum> writeThroughLevel_{ spdlog::level::off };
};

} // namespace utils
