#include <controller/ExamplePersistentStorage.h>

#include <lib/support/Base64.h>
#include <lib/support/logging/CHIPLogging.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kDefaultDirectory[] = "/tmp";
constexpr char kFilePrefix[]       = "chip_tool_config";
constexpr char kSectionName[]      = "Default";
constexpr char kTempSuffix[]       = ".tmp";
// Escaping at most quadruples a key; longer escaped keys would not be read
// back by the tools that check the file.
constexpr size_t kMaxEscapedKeyLength = 128;

std::string Base64Encode(const std::vector<uint8_t> & in)
{
    std::string out(BASE64_ENCODED_LEN(in.size()), '\0');
    out.resize(chip::Base64Encode32(in.data(), static_cast<uint32_t>(in.size()), out.data()));
    return out;
}

// Values are written padded, so a text that is not whole groups of four is damage.
bool Base64Decode(const std::string & in, std::vector<uint8_t> & out)
{
    if (in.size() % 4 != 0)
        return false;
    out.resize(BASE64_MAX_DECODED_LEN(in.size()));
    const uint32_t len = chip::Base64Decode32(in.data(), static_cast<uint32_t>(in.size()), out.data());
    if (len == UINT32_MAX)
        return false;
    out.resize(len);
    return true;
}

// Keys become printable text without "=" or a comment or section start, so
// that every key reads back as itself; "\" is escaped too, so that no two
// keys share an escaped form.
std::string EscapeKey(const std::string & key)
{
    std::string out;
    out.reserve(key.size());
    for (size_t i = 0; i < key.size(); ++i)
    {
        const auto c = static_cast<unsigned char>(key[i]);
        const bool leadingMarker = i == 0 && (c == '#' || c == ';' || c == '[');
        if (c <= 0x20 || c >= 0x7F || c == '=' || c == '\\' || leadingMarker)
        {
            char escaped[5];
            snprintf(escaped, sizeof escaped, "\\x%02x", c);
            out += escaped;
        }
        else
        {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string Trim(const std::string & s)
{
    static constexpr char kBlanks[] = " \t\r\n";
    const size_t first = s.find_first_not_of(kBlanks);
    if (first == std::string::npos)
        return std::string();
    return s.substr(first, s.find_last_not_of(kBlanks) - first + 1);
}

bool IsStoredKey(const std::string & key)
{
    if (key.empty() || key.size() > kMaxEscapedKeyLength || key[0] == '#' || key[0] == ';' || key[0] == '[')
        return false;
    for (char c : key)
        if (c < '!' || c > '~' || c == '=')
            return false;
    return true;
}

// Reads the "Default" section; lines of other sections are skipped, as the
// tools that read this file do (the store writes only "Default"). A line of
// "Default" that is not an entry, or a value longer than the interface can
// return, is damage and fails the whole read.
bool ParseFile(const std::string & text, std::map<std::string, std::vector<uint8_t>> & entries, size_t & badLine)
{
    std::string section;
    size_t lineNumber = 0;
    size_t start      = 0;
    while (start <= text.size())
    {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = Trim(text.substr(start, end - start));
        start                  = end + 1;
        ++lineNumber;
        if (line.empty() || line[0] == '#' || line[0] == ';')
            continue;
        if (line.front() == '[' && line.back() == ']')
        {
            section = Trim(line.substr(1, line.size() - 2));
            continue;
        }
        if (section != kSectionName)
            continue;
        const size_t eq = line.find('=');
        std::vector<uint8_t> value;
        if (eq == std::string::npos || !IsStoredKey(Trim(line.substr(0, eq))) ||
            !Base64Decode(Trim(line.substr(eq + 1)), value) || value.size() > UINT16_MAX)
        {
            badLine = lineNumber;
            return false;
        }
        entries[Trim(line.substr(0, eq))] = std::move(value);
    }
    return true;
}

CHIP_ERROR ReadWholeFile(const std::string & path, std::string & text, bool & missing)
{
    missing      = false;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
    {
        if (errno == ENOENT)
        {
            missing = true;
            return CHIP_NO_ERROR;
        }
        ChipLogError(chipTool, "Cannot open the storage file %s: %s", path.c_str(), strerror(errno));
        return CHIP_ERROR_PERSISTED_STORAGE_FAILED;
    }
    text.clear();
    char buf[4096];
    for (;;)
    {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
        {
            ChipLogError(chipTool, "Cannot read the storage file %s: %s", path.c_str(), strerror(errno));
            close(fd);
            return CHIP_ERROR_PERSISTED_STORAGE_FAILED;
        }
        if (n == 0)
            break;
        text.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return CHIP_NO_ERROR;
}

bool WriteAll(int fd, const std::string & data)
{
    size_t done = 0;
    while (done < data.size())
    {
        const ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            if (n == 0)
                errno = EIO; // no progress: give up rather than spin
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

CHIP_ERROR PersistentStorage::Init(const char * name, const char * directory)
{
    std::string fileName = kFilePrefix;
    if (name != nullptr && *name != '\0')
    {
        VerifyOrReturnError(std::strchr(name, '/') == nullptr, CHIP_ERROR_INVALID_ARGUMENT);
        fileName += std::string(".") + name;
    }
    fileName += ".ini";
    const std::string dir = (directory != nullptr && *directory != '\0') ? directory : kDefaultDirectory;

    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec)
    {
        ChipLogError(chipTool, "Cannot create the storage directory %s: %s", dir.c_str(), ec.message().c_str());
        return CHIP_ERROR_PERSISTED_STORAGE_FAILED;
    }

    const std::string path = dir + "/" + fileName;
    std::string text;
    bool missing = false;
    ReturnErrorOnFailure(ReadWholeFile(path, text, missing));
    Entries entries;
    size_t badLine = 0;
    if (!ParseFile(text, entries, badLine))
    {
        // The line itself may hold key material; only its number is logged.
        ChipLogError(chipTool, "The storage file %s is damaged at line %zu", path.c_str(), badLine);
        return CHIP_ERROR_PERSISTED_STORAGE_FAILED;
    }

    std::lock_guard<std::mutex> lock(mMutex);
    mDirectory   = dir;
    mFilePath    = path;
    mEntries     = std::move(entries);
    mInitialized = false;
    bool replaced = false;
    if (missing)
        ReturnErrorOnFailure(Commit(mEntries, replaced));
    mInitialized = true;
    return CHIP_NO_ERROR;
}

const char * PersistentStorage::GetDirectory() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mDirectory.c_str();
}

CHIP_ERROR PersistentStorage::ResolveKey(const char * key, std::string & escaped) const
{
    VerifyOrReturnError(mInitialized, CHIP_ERROR_INCORRECT_STATE);
    VerifyOrReturnError(key != nullptr && *key != '\0', CHIP_ERROR_INVALID_ARGUMENT);
    escaped = EscapeKey(key);
    VerifyOrReturnError(escaped.size() <= kMaxEscapedKeyLength, CHIP_ERROR_INVALID_ARGUMENT);
    return CHIP_NO_ERROR;
}

CHIP_ERROR PersistentStorage::SyncGetKeyValue(const char * key, void * buffer, uint16_t & size)
{
    std::lock_guard<std::mutex> lock(mMutex);
    std::string escaped;
    ReturnErrorOnFailure(ResolveKey(key, escaped));
    const auto it = mEntries.find(escaped);
    VerifyOrReturnError(it != mEntries.end(), CHIP_ERROR_PERSISTED_STORAGE_VALUE_NOT_FOUND);
    const std::vector<uint8_t> & value = it->second;
    const size_t copied                = std::min<size_t>(size, value.size());
    if (buffer != nullptr && copied > 0)
        std::memcpy(buffer, value.data(), copied);
    const bool fits = value.size() <= size && (buffer != nullptr || value.empty());
    size            = static_cast<uint16_t>(value.size());
    return fits ? CHIP_NO_ERROR : CHIP_ERROR_BUFFER_TOO_SMALL;
}

CHIP_ERROR PersistentStorage::SyncSetKeyValue(const char * key, const void * value, uint16_t size)
{
    VerifyOrReturnError(value != nullptr || size == 0, CHIP_ERROR_INVALID_ARGUMENT);
    std::lock_guard<std::mutex> lock(mMutex);
    std::string escaped;
    ReturnErrorOnFailure(ResolveKey(key, escaped));
    const auto * bytes = static_cast<const uint8_t *>(value);
    Entries next       = mEntries;
    next[escaped].assign(bytes, bytes + size);
    return Apply(std::move(next));
}

CHIP_ERROR PersistentStorage::SyncDeleteKeyValue(const char * key)
{
    std::lock_guard<std::mutex> lock(mMutex);
    std::string escaped;
    ReturnErrorOnFailure(ResolveKey(key, escaped));
    VerifyOrReturnError(mEntries.count(escaped) > 0, CHIP_ERROR_PERSISTED_STORAGE_VALUE_NOT_FOUND);
    Entries next = mEntries;
    next.erase(escaped);
    return Apply(std::move(next));
}

bool PersistentStorage::SyncDoesKeyExist(const char * key)
{
    std::lock_guard<std::mutex> lock(mMutex);
    std::string escaped;
    return ResolveKey(key, escaped).IsSuccess() && mEntries.count(escaped) > 0;
}

CHIP_ERROR PersistentStorage::SyncClearAll()
{
    std::lock_guard<std::mutex> lock(mMutex);
    VerifyOrReturnError(mInitialized, CHIP_ERROR_INCORRECT_STATE);
    return Apply(Entries());
}

// Memory follows the file: once the new file is in place the entries change,
// even when the directory flush that follows fails.
CHIP_ERROR PersistentStorage::Apply(Entries && next)
{
    bool replaced  = false;
    CHIP_ERROR err = Commit(next, replaced);
    if (replaced)
        mEntries = std::move(next);
    return err;
}

// The new content goes to a temporary file that is flushed and then renamed
// over the old one, and the directory is flushed: after a crash the file is
// either wholly old or wholly new.
CHIP_ERROR PersistentStorage::Commit(const Entries & entries, bool & replaced) const
{
    replaced = false;
    std::string text = std::string("[") + kSectionName + "]\n";
    for (const auto & [key, value] : entries)
        text += key + "=" + Base64Encode(value) + "\n";
    text += "\n";

    const std::string tempPath = mFilePath + kTempSuffix;
    const char * failedStep    = nullptr;
    unlink(tempPath.c_str()); // a leftover of an interrupted write
    const int fd = open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
    {
        failedStep = "open";
    }
    else
    {
        if (fchmod(fd, 0600) != 0)
            failedStep = "fchmod";
        else if (!WriteAll(fd, text))
            failedStep = "write";
        else if (fsync(fd) != 0)
            failedStep = "fsync";
        const int savedErrno = errno;
        if (close(fd) != 0 && failedStep == nullptr)
            failedStep = "close";
        else
            errno = savedErrno;
        if (failedStep == nullptr && rename(tempPath.c_str(), mFilePath.c_str()) != 0)
            failedStep = "rename";
    }
    if (failedStep != nullptr)
    {
        ChipLogError(chipTool, "Cannot write the storage file %s (%s): %s", mFilePath.c_str(), failedStep, strerror(errno));
        if (fd >= 0)
            unlink(tempPath.c_str());
        return CHIP_ERROR_PERSISTED_STORAGE_FAILED;
    }
    replaced = true;

    const int dirFd = open(mDirectory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool synced = dirFd >= 0 && fsync(dirFd) == 0;
    const int savedErrno = errno;
    if (dirFd >= 0)
        close(dirFd);
    if (!synced)
    {
        // The new file is in place; only its durability across a power loss is in doubt.
        ChipLogError(chipTool, "Cannot flush the storage directory %s: %s", mDirectory.c_str(), strerror(savedErrno));
        return CHIP_ERROR_PERSISTED_STORAGE_FAILED;
    }
    return CHIP_NO_ERROR;
}
