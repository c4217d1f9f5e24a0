#include "utils/RotatingFileSink.h"

#include <spdlog/common.h>
#include <spdlog/fmt/fmt.h>
#include <spdlog/pattern_formatter.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace utils {

namespace {

RotatingFileSink::Clock OrSteadyClock(RotatingFileSink::Clock clock)
{
    if (clock)
        return clock;
    return [] { return std::chrono::steady_clock::now(); };
}

// Whether the thread holds a Batch.
thread_local bool tBatching = false;

std::atomic<uint64_t> gNextSerial{ 1 };

// Entries a thread keeps for sinks it batches no line of, beyond which they go.
constexpr size_t kIdleEntriesKept = 32;

bool Exists(const std::string & path)
{
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0;
}

} // namespace

// One thread's lines of one sink in its batch, formatted on the thread, and
// what the sink's checks need of each message. Kept between batches with the
// formatter's copy (pattern formatters keep per-call state and are no thread's to share).
struct RotatingFileSink::Pending
{
    struct Line
    {
        spdlog::log_clock::time_point time;
        spdlog::level::level_enum level;
        std::string logger;
        size_t end; // offset in text after the line
    };

    RotatingFileSink * sink = nullptr;
    uint64_t serial         = 0;
    uint64_t version        = 0;
    std::unique_ptr<spdlog::formatter> formatter;
    std::string text;
    std::vector<Line> lines;
};

std::vector<RotatingFileSink::Pending> & RotatingFileSink::ThreadEntries()
{
    thread_local std::vector<Pending> entries;
    return entries;
}

RotatingFileSink::RotatingFileSink(std::string filename, size_t maxSize, size_t maxFiles, std::chrono::milliseconds retryInterval,
                                   Clock clock) :
    filename_(std::move(filename)),
    maxSize_(maxSize), maxFiles_(maxFiles), retryInterval_(retryInterval), clock_(OrSteadyClock(std::move(clock))),
    serial_(gNextSerial.fetch_add(1)), formatter_(std::make_unique<spdlog::pattern_formatter>())
{
    if (maxSize_ == 0)
        spdlog::throw_spdlog_ex("rotating sink constructor: max_size arg cannot be zero");
    const std::filesystem::path parent = std::filesystem::path(filename_).parent_path();
    if (!parent.empty())
    {
        std::error_code ignored;
        std::filesystem::create_directories(parent, ignored);
    }
    // A successor left by a rotation that a crash interrupted holds no line yet.
    ::unlink((filename_ + kSuccessorSuffix).c_str());
    if (!Reopen())
        spdlog::throw_spdlog_ex("Failed opening file " + filename_ + " for writing", errno);
    nextCheck_ = clock_() + retryInterval_;
}

RotatingFileSink::~RotatingFileSink()
{
    std::lock_guard<std::mutex> lock(mutex_);
    WriteOut();
    CloseFile();
}

RotatingFileSink::Batch::Batch() : outermost_(!tBatching)
{
    tBatching = true;
}

RotatingFileSink::Batch::~Batch()
{
    if (!outermost_)
        return;
    flush();
    tBatching = false;
}

void RotatingFileSink::Batch::flush()
{
    std::vector<Pending> & entries = ThreadEntries();
    for (Pending & entry : entries)
        if (!entry.lines.empty())
            entry.sink->TakeBatched(entry);
    if (entries.size() > kIdleEntriesKept)
        entries.clear(); // sinks long gone (tests make many); the copies are made again when needed
}

RotatingFileSink::Pending & RotatingFileSink::BatchEntry()
{
    std::vector<Pending> & entries = ThreadEntries();
    auto it = std::find_if(entries.begin(), entries.end(), [this](const Pending & entry) { return entry.serial == serial_; });
    if (it == entries.end())
    {
        entries.emplace_back();
        it         = std::prev(entries.end());
        it->sink   = this;
        it->serial = serial_;
    }
    const uint64_t version = formatterVersion_.load();
    if (!it->formatter || it->version != version)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        it->formatter = formatter_->clone();
        it->version   = formatterVersion_.load();
    }
    return *it;
}

void RotatingFileSink::log(const spdlog::details::log_msg & msg)
{
    if (tBatching)
    {
        Pending & entry = BatchEntry();
        spdlog::memory_buf_t formatted;
        entry.formatter->format(msg, formatted);
        entry.text.append(formatted.data(), formatted.size());
        entry.lines.push_back({ msg.time, msg.level, std::string(msg.logger_name.data(), msg.logger_name.size()), entry.text.size() });
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    spdlog::memory_buf_t formatted;
    formatter_->format(msg, formatted);
    Take(msg, std::string_view(formatted.data(), formatted.size()), false);
}

void RotatingFileSink::TakeBatched(Pending & pending)
{
    // The write itself runs without the lock (the file is opened for
    // appending, so writes of several threads do not overlap): threads
    // logging at once then queue only for the bookkeeping, not for the disk.
    std::string chunk;
    std::vector<size_t> ends;
    int fd = -1;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const uint64_t written    = lockedWrites_;
        bool writeThrough         = false;
        size_t begin              = 0;
        for (const Pending::Line & line : pending.lines)
        {
            const spdlog::details::log_msg msg(line.time, spdlog::source_loc{}, line.logger, line.level, spdlog::string_view_t{});
            writeThrough |= Take(msg, std::string_view(pending.text).substr(begin, line.end - begin), true);
            begin = line.end;
        }
        // A batch whose first lines were written out meanwhile (before a
        // rotation, or at the buffer's limit) writes its rest under the lock
        // too, so that no other batch comes between: its lines stand together.
        if (writeThrough && !buffer_.empty() && fd_ >= 0 && written == lockedWrites_)
        {
            chunk.swap(buffer_);
            ends.swap(lineEnds_);
            fd = fd_;
            fileSize_ += chunk.size();
            ++writersInFlight_;
        }
        else if (writeThrough)
            WriteOut();
    }
    pending.text.clear();
    pending.lines.clear();
    if (fd < 0)
        return;
    const size_t done = WriteAll(fd, chunk);
    --writersInFlight_;
    if (done == chunk.size())
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    fileSize_ -= std::min(fileSize_, chunk.size() - done);
    LoseUnwritten(ends, done);
    if (fd_ == fd)
        CloseFile();
}

size_t RotatingFileSink::WriteAll(int fd, std::string_view text)
{
    size_t done = 0;
    while (done < text.size())
    {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    return done;
}

void RotatingFileSink::LoseUnwritten(const std::vector<size_t> & ends, size_t done)
{
    dropped_ += static_cast<uint64_t>(std::count_if(ends.begin(), ends.end(), [done](size_t end) { return end > done; }));
    if (done > 0)
        midLine_ = std::find(ends.begin(), ends.end(), done) == ends.end();
    nextCheck_ = clock_() + retryInterval_;
}

void RotatingFileSink::AwaitWriters() const
{
    // Held by a write() of a batch at most: short, and rare (rotation, a failed medium).
    while (writersInFlight_.load() > 0)
        std::this_thread::yield();
}

void RotatingFileSink::flush()
{
    std::lock_guard<std::mutex> lock(mutex_);
    WriteOut();
}

void RotatingFileSink::set_pattern(const std::string & pattern)
{
    set_formatter(std::make_unique<spdlog::pattern_formatter>(pattern));
}

void RotatingFileSink::set_formatter(std::unique_ptr<spdlog::formatter> formatter)
{
    std::lock_guard<std::mutex> lock(mutex_);
    formatter_ = std::move(formatter);
    ++formatterVersion_;
}

std::string RotatingFileSink::BackupName(const std::string & filename, size_t index)
{
    if (index == 0)
        return filename;
    // The extension is the last dot's part of the file name, unless the name
    // starts with that dot or ends with it.
    std::string base = filename;
    std::string extension;
    const size_t dot    = filename.rfind('.');
    const size_t folder = filename.find_last_of('/');
    if (dot != std::string::npos && dot != 0 && dot != filename.size() - 1 && (folder == std::string::npos || folder + 1 < dot))
    {
        base      = filename.substr(0, dot);
        extension = filename.substr(dot);
    }
    return base + "." + std::to_string(index) + extension;
}

bool RotatingFileSink::Take(const spdlog::details::log_msg & msg, std::string_view formatted, bool deferWrite)
{
    const auto now = clock_();
    if (now >= nextCheck_)
    {
        nextCheck_ = now + retryInterval_;
        Recover();
    }
    if (fd_ < 0 || rotationPending_)
    {
        ++dropped_;
        return false;
    }
    if (dropped_.load() > 0)
    {
        ReportLostLines(msg);
        if (fd_ < 0)
        {
            ++dropped_;
            return false;
        }
    }

    if (fileSize_ + buffer_.size() + formatted.size() > maxSize_)
    {
        if (!WriteOut())
        {
            ++dropped_;
            return false;
        }
        // An empty file is not rotated: one line longer than the limit would
        // otherwise rotate at every line.
        struct stat st{};
        const bool empty = ::fstat(fd_, &st) == 0 ? st.st_size == 0 : fileSize_ == 0;
        if (!empty && !Rotate())
        {
            // The current file stays as it is, at its size limit; its lines
            // wait for a successor that can be made.
            rotationPending_ = true;
            nextCheck_       = now + retryInterval_;
            ++dropped_;
            return false;
        }
    }
    Append(formatted);
    if (msg.level >= writeThroughLevel_.load() && msg.level != spdlog::level::off)
    {
        if (!deferWrite)
            WriteOut();
        return true;
    }
    if (buffer_.size() >= kBufferLimit)
        WriteOut();
    return false;
}

void RotatingFileSink::Recover()
{
    if (fd_ >= 0 && !PathIsOpenFile())
        CloseFile(); // removed or replaced under its name: lines written on would be lost unseen
    if (fd_ < 0 && !Reopen())
        return;
    if (rotationPending_)
        rotationPending_ = !Rotate();
}

bool RotatingFileSink::Reopen()
{
    const int fd = ::open(filename_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    struct stat st{};
    if (::fstat(fd, &st) != 0)
    {
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return false;
    }
    fd_       = fd;
    fileSize_ = static_cast<size_t>(st.st_size);
    return true;
}

bool RotatingFileSink::PathIsOpenFile() const
{
    struct stat byName{}, byFd{};
    if (::stat(filename_.c_str(), &byName) != 0 || ::fstat(fd_, &byFd) != 0)
        return false;
    return byName.st_dev == byFd.st_dev && byName.st_ino == byFd.st_ino;
}

bool RotatingFileSink::Rotate()
{
    AwaitWriters();
    if (maxFiles_ == 0)
    {
        if (::ftruncate(fd_, 0) != 0)
            return false;
        fileSize_ = 0;
        midLine_  = false;
        return true;
    }
    if (!PathIsOpenFile())
    {
        // Renaming whatever now holds the name could move a stranger's file.
        CloseFile();
        return Reopen();
    }

    // The successor is made first: a folder that takes no new file (no inode
    // left, unwritable, immutable) leaves every file as it was.
    const std::string successor = filename_ + kSuccessorSuffix;
    ::unlink(successor.c_str());
    const int next = ::open(successor.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0666);
    if (next < 0)
        return false;
    const auto abandon = [&] {
        ::close(next);
        ::unlink(successor.c_str());
        return false;
    };
    // A rename that fails stops the shift before anything is overwritten.
    for (size_t i = maxFiles_; i >= 2; --i)
    {
        const std::string from = BackupName(filename_, i - 1);
        if (Exists(from) && ::rename(from.c_str(), BackupName(filename_, i).c_str()) != 0)
            return abandon();
    }
    const std::string newest = BackupName(filename_, 1);
    if (::rename(filename_.c_str(), newest.c_str()) != 0)
        return abandon();
    if (::rename(successor.c_str(), filename_.c_str()) != 0)
    {
        ::rename(newest.c_str(), filename_.c_str());
        return abandon();
    }
    ::close(fd_);
    fd_       = next;
    fileSize_ = 0;
    midLine_  = false;
    return true;
}

bool RotatingFileSink::WriteOut()
{
    if (buffer_.empty())
        return fd_ >= 0;
    // Lines taken by a batch before these reach the file before them, also
    // the first part of a batch that a rotation splits.
    AwaitWriters();
    ++lockedWrites_;
    const size_t done = fd_ >= 0 ? WriteAll(fd_, buffer_) : 0;
    fileSize_ += done;
    const bool whole = done == buffer_.size();
    if (!whole)
    {
        LoseUnwritten(lineEnds_, done);
        CloseFile();
    }
    else
    {
        midLine_ = false;
    }
    buffer_.clear();
    lineEnds_.clear();
    return whole;
}

void RotatingFileSink::Append(std::string_view formatted)
{
    buffer_.append(formatted.data(), formatted.size());
    lineEnds_.push_back(buffer_.size());
}

void RotatingFileSink::ReportLostLines(const spdlog::details::log_msg & current)
{
    const uint64_t lost = dropped_.exchange(0);
    const std::string text =
        fmt::format("{} log line{} lost while {} could not be written", lost, lost == 1 ? " was" : "s were", filename_);
    const spdlog::details::log_msg report(current.time, spdlog::source_loc{}, current.logger_name,
                                          std::max(spdlog::level::warn, level()), text);
    spdlog::memory_buf_t formatted;
    if (midLine_)
        formatted.push_back('\n'); // the cut line ends here, so that the report stands on its own line
    formatter_->format(report, formatted);
    Append(std::string_view(formatted.data(), formatted.size()));
    if (!WriteOut())
        dropped_ = lost; // still owed; the report itself was no logged line
}

void RotatingFileSink::CloseFile()
{
    AwaitWriters();
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

} // namespace utils
