// PrivateFileChannel.cpp

#include "PrivateFileChannel.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <utility>
#include <vector>

#include "Poco/DateTimeFormatter.h"
#include "Poco/Exception.h"
#include "Poco/Message.h"
#include "Poco/Timestamp.h"
#include "WekSafeFile.h"

namespace wek {

namespace {

// The archive's stamp: UTC, to the millisecond.
const char* const kArchiveStampFormat = "%Y%m%d%H%M%S%i";
// The only archive naming this channel knows.
const char* const kArchiveByTimestamp = "timestamp";
// The rotation text for no rotation.
const char* const kNoRotation = "never";
// Where a new file waits, beside the log, until it takes the log's name.
const char* const kPendingSuffix = ".XXXXXX";
// The purge count of no purging (Poco's word).
const char* const kNoPurge = "none";
// Names tried for an archive when its stamp is taken (several rotations in one millisecond).
constexpr int kMaxArchiveSuffix = 1000;

bool exists(const std::string& path) {
    struct stat status;
    return ::lstat(path.c_str(), &status) == 0;
}

// Bytes of a size rotation text: "<n>", "<n> K" or "<n> M" (blanks between optional); 0 for
// "never"; throws Poco::InvalidArgumentException for anything else.
std::uint64_t rotationBytes(const std::string& text) {
    if (text == kNoRotation) return 0;
    std::size_t at = 0;
    std::uint64_t n = 0;
    constexpr std::uint64_t kLargest = (std::uint64_t{1} << 40);  // far beyond any log
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
        n = n * 10 + static_cast<std::uint64_t>(text[at] - '0');
        if (n > kLargest) throw Poco::InvalidArgumentException("rotation", text);
        ++at;
    }
    if (at == 0) throw Poco::InvalidArgumentException("rotation", text);
    while (at < text.size() && text[at] == ' ') ++at;
    const std::string unit = text.substr(at);
    if (unit.empty()) return n;
    if (unit == "K") return n * 1024;
    if (unit == "M") return n * 1024 * 1024;
    throw Poco::InvalidArgumentException("rotation", text);
}

// Gives `pending` the name `path` and `path`'s file the name `pending`, at once where the file
// system can (the path never names nothing), else in two steps. False when `path` could not be
// taken; the old file then keeps or gets back its name where possible.
bool exchange(const std::string& pending, const std::string& path) {
    if (::renameat2(AT_FDCWD, pending.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // Without the exchange: the log goes to a name of its own first.
    std::vector<char> aside(path.begin(), path.end());
    const std::string suffix = kPendingSuffix;
    aside.insert(aside.end(), suffix.begin(), suffix.end());
    aside.push_back('\0');
    const int fd = ::mkstemp(aside.data());
    if (fd < 0) return false;
    ::close(fd);
    if (::rename(path.c_str(), aside.data()) != 0) {
        ::unlink(aside.data());
        return false;
    }
    if (::rename(pending.c_str(), path.c_str()) != 0) {
        // Someone else's file took the path in between: the old log goes back only if it can.
        ::rename(aside.data(), path.c_str());
        return false;
    }
    return ::rename(aside.data(), pending.c_str()) == 0;
}

}  // namespace

PrivateFileChannel::~PrivateFileChannel() {
    closeFile();
}

bool PrivateFileChannel::openOwnFile() {
    if (m_fd >= 0) return true;
    if (path().empty()) return false;
    // Appended to, made 0600 when missing; the owner's read and write alone.
    struct stat status;
    const int fd = wekOpenOwnFile(path(), O_WRONLY | O_APPEND | O_CREAT, kFileMode, &status);
    if (fd < 0) return false;
    m_fd = fd;
    m_size = static_cast<std::uint64_t>(status.st_size);
    return true;
}

void PrivateFileChannel::adopt(int fd) {
    Poco::ScopedLock<Poco::Mutex> lock(m_mutex);
    struct stat status;
    const bool own = ::fstat(fd, &status) == 0 && wekIsOwnFile(status) &&
                     ((status.st_mode & 07777) == kFileMode || ::fchmod(fd, kFileMode) == 0);
    if (!own) {
        ::close(fd);
        throw Poco::OpenFileException("not a file of this user's own", path());
    }
    closeFile();
    m_fd = fd;
    m_size = static_cast<std::uint64_t>(status.st_size);
}

void PrivateFileChannel::closeFile() {
    if (m_fd < 0) return;
    ::close(m_fd);
    m_fd = -1;
}

void PrivateFileChannel::append(const std::string& text) {
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t written = ::write(m_fd, data, left);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        data += written;
        left -= static_cast<std::size_t>(written);
        m_size += static_cast<std::uint64_t>(written);
    }
}

void PrivateFileChannel::open() {
    Poco::ScopedLock<Poco::Mutex> lock(m_mutex);
    if (!openOwnFile()) throw Poco::OpenFileException("not a file of this user's own", path());
}

void PrivateFileChannel::close() {
    Poco::ScopedLock<Poco::Mutex> lock(m_mutex);
    closeFile();
}

void PrivateFileChannel::log(const Poco::Message& msg) {
    Poco::ScopedLock<Poco::Mutex> lock(m_mutex);
    if (m_stopped) return;
    open();
    if (m_rotationBytes > 0 && m_size >= m_rotationBytes && !rotate()) {
        m_stopped = true;
        return;
    }
    append(msg.getText() + "\n");
}

void PrivateFileChannel::setProperty(const std::string& name, const std::string& value) {
    Poco::ScopedLock<Poco::Mutex> lock(m_mutex);
    if (name == PROP_ROTATION) {
        m_rotationBytes = rotationBytes(value);
        m_rotation = value;
        return;
    }
    if (name == PROP_ARCHIVE && value != kArchiveByTimestamp)
        throw Poco::InvalidArgumentException(name, value);
    Poco::FileChannel::setProperty(name, value);
}

std::string PrivateFileChannel::getProperty(const std::string& name) const {
    Poco::ScopedLock<Poco::Mutex> lock(m_mutex);
    if (name == PROP_ROTATION) return m_rotation;
    return Poco::FileChannel::getProperty(name);
}

std::string PrivateFileChannel::archivePath() const {
    const std::string stamped =
        path() + "." + Poco::DateTimeFormatter::format(Poco::Timestamp(), kArchiveStampFormat);
    if (!exists(stamped)) return stamped;
    for (int n = 0; n < kMaxArchiveSuffix; ++n) {
        const std::string numbered = stamped + "." + std::to_string(n);
        if (!exists(numbered)) return numbered;
    }
    return std::string();
}

bool PrivateFileChannel::rotate() {
    const std::string current = path();
    std::vector<char> pending(current.begin(), current.end());
    const std::string suffix = kPendingSuffix;
    pending.insert(pending.end(), suffix.begin(), suffix.end());
    pending.push_back('\0');
    // mkstemp: made new, never through a link, owner read and write only.
    const int fd = ::mkostemp(pending.data(), O_APPEND | O_CLOEXEC);
    if (fd < 0) return true;  // no new file now: the log grows on and rotation is tried again
    ::fchmod(fd, kFileMode);
    closeFile();
    if (!exchange(pending.data(), current)) {
        ::close(fd);
        ::unlink(pending.data());
        // The old log is back at the path when it could be put back; otherwise nothing of ours is.
        return openOwnFile();
    }
    // The new file now has the log's name: the channel writes through the descriptor it made it
    // with, so no other file that took the name in between could be written to.
    m_fd = fd;
    m_size = 0;
    // The old log now has the pending name: give it its archive name (or leave it there, where
    // the purge finds it too, when no free name is left).
    const std::string archive = archivePath();
    if (!archive.empty()) ::rename(pending.data(), archive.c_str());
    purgeOwnArchives();
    return true;
}

void PrivateFileChannel::purgeOwnArchives() const {
    const std::string count = Poco::FileChannel::getProperty(PROP_PURGECOUNT);
    if (count.empty() || count == kNoPurge) return;
    const std::size_t keep = static_cast<std::size_t>(std::strtoul(count.c_str(), nullptr, 10));
    const std::string current = path();
    const std::string::size_type slash = current.rfind('/');
    const std::string directory = slash == std::string::npos ? "." : current.substr(0, slash + 1);
    const std::string prefix = (slash == std::string::npos ? current : current.substr(slash + 1)) + ".";
    DIR* folder = ::opendir(directory.c_str());
    if (!folder) return;
    // Only files of the channel's own count: names another user made beside the log in a shared
    // folder neither push the archives out nor stop the purge.
    std::vector<std::pair<struct timespec, std::string>> archives;
    while (const struct dirent* entry = ::readdir(folder)) {
        const std::string name = entry->d_name;
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        struct stat status;
        const std::string file = directory + name;
        if (::lstat(file.c_str(), &status) == 0 && wekIsOwnFile(status))
            archives.emplace_back(status.st_mtim, file);
    }
    ::closedir(folder);
    if (archives.size() <= keep) return;
    // Newest first; the oldest beyond the count go.
    std::sort(archives.begin(), archives.end(), [](const auto& a, const auto& b) {
        return a.first.tv_sec != b.first.tv_sec ? a.first.tv_sec > b.first.tv_sec
                                                : a.first.tv_nsec > b.first.tv_nsec;
    });
    for (std::size_t i = keep; i < archives.size(); ++i) ::unlink(archives[i].second.c_str());
}

}  // namespace wek
