// WekFileUtils.cpp

#include "WekFileUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>

#include "Poco/Environment.h"
#include "Poco/Exception.h"
#include "Poco/Path.h"
#include "WekCompToken.h"
#include "WekLogger.h"
#include "WekSafeFile.h"

namespace wek {

namespace {

// Everything below the file-type bits, as chmod takes them and stat reports them.
constexpr std::uint32_t MODE_WORD_MASK = 0xFFFF;
// Permissions asked for a created user directory; the umask takes its share.
constexpr mode_t NEW_DIRECTORY_PERMISSIONS = 0777;

// Takes the error number as an argument because later calls, building a log line among them, may
// change errno. Callers therefore copy errno first and turn it into text afterwards.
std::string errorText(int err) {
    return std::strerror(err);
}

// What a failed status read of a tested path means, by the system error number.
struct StatFailure {
    // Compared for equality with the error number of the failed stat. The 0 in the fallback row is
    // never compared, since that row stands outside the searched table.
    int err;
    int level;           // WEK_LOG_NONE: no log line
    const char* text;    // followed by " in <function>, '<path>'"
    bool withErrorText;  // the system's text is appended as " '<text>'"
    unsigned result;
};

// Each error number appears once, so the order of the rows does not matter. ENOENT is the one row
// without a log line, and EINVAL the one row that gives FILE_CHECK_ERROR instead of
// FILE_CHECK_NOT_FOUND.
const StatFailure s_statFailures[] = {
    {ENOENT, WEK_LOG_NONE, "", false, FILE_CHECK_NOT_FOUND},
    {ENOMEM, WEK_LOG_ERROR, "Internal error", true, FILE_CHECK_NOT_FOUND},
    {EFAULT, WEK_LOG_ERROR, "Internal error", true, FILE_CHECK_NOT_FOUND},
    {EOVERFLOW, WEK_LOG_ERROR, "Internal error", true, FILE_CHECK_NOT_FOUND},
    {EACCES, WEK_LOG_ERROR, "Access denied", false, FILE_CHECK_NOT_FOUND},
    {ENOTDIR, WEK_LOG_ERROR, "Invalid argument", false, FILE_CHECK_NOT_FOUND},
    {EINVAL, WEK_LOG_ERROR, "Error", false, FILE_CHECK_ERROR},
    {ELOOP, WEK_LOG_ERROR, "Path name too long", false, FILE_CHECK_NOT_FOUND},
    {ENAMETOOLONG, WEK_LOG_ERROR, "Path name too long", false, FILE_CHECK_NOT_FOUND},
};
// Any other error number.
const StatFailure s_unexpectedStatFailure = {0, WEK_LOG_CRITICAL, "Unexpected error", false,
                                             FILE_CHECK_ERROR};

// Looks the error up in s_statFailures, logs if the row has a level, and returns the row's result.
// EACCES on '/a/b' from checkDirAttributes logs "Access denied in checkDirAttributes, '/a/b'" and
// gives 0x1; EIO has no row, so it logs the critical "Unexpected error" and gives 0x800.
unsigned reportStatFailure(const char* function, const std::string& path, int err) {
    // Starting at the fallback keeps the pointer valid when the loop finds no match.
    const StatFailure* failure = &s_unexpectedStatFailure;
    for (const StatFailure& candidate : s_statFailures) {
        if (candidate.err == err) {
            failure = &candidate;
            break;
        }
    }
    if (failure->level != WEK_LOG_NONE) {
        WEK_LOG(failure->level, failure->text << " in " << function << ", '" << path << "'"
                                              << (failure->withErrorText ? " '" + errorText(err) + "'" : ""));
    }
    return failure->result;
}

// Whether the calling process may access the path as asked (R_OK, W_OK, X_OK): decided with the
// effective user and groups, as for an open, so the owner, group or other bits apply as they
// apply to the caller and privileged callers get what the kernel grants them.
bool callerMay(const std::string& path, int how) {
    // Without AT_EACCESS the kernel would decide by the real user and group, which differ from the
    // effective ones in a set-user-ID process. A failure of any kind, such as a path that has
    // vanished, counts as no access.
    return ::faccessat(AT_FDCWD, path.c_str(), how, AT_EACCESS) == 0;
}

bool isRootSetuid(const struct stat& st) {
    return (st.st_mode & S_ISUID) != 0 && st.st_uid == 0;
}

// The refusal of an opened descriptor by its file type (without the pipe flag).
struct TypeRefusal {
    mode_t type;
    const char* ending;  // follows "File to open '<path>"
};

// S_IFREG is absent, so a regular file matches no row and is accepted. The ending continues a
// message that already holds the opening quote of the path, hence the leading quote in each text.
const TypeRefusal s_typeRefusals[] = {
    {S_IFIFO, "' points to fifo/pipe, refusing to open"},
    {S_IFCHR, "' points to character device, refusing to open"},
    {S_IFDIR, "' points to directory, can't open"},
    {S_IFBLK, "' points to block device, refusing to open"},
    {S_IFLNK, "' is symlink, refusing to open"},
    {S_IFSOCK, "' points to socket, refusing to open"},
};

// Checks the type of the opened descriptor; logs and returns false for a refused one.
bool acceptType(const std::string& path, mode_t mode, bool pipe) {
    // The type is a code within S_IFMT, not a set of independent flags, so it must be compared for
    // equality. On Linux S_IFSOCK (0140000) contains the bit of S_IFDIR (0040000), and a bit test
    // would take a socket for a directory.
    const mode_t type = mode & S_IFMT;
    if (pipe) {
        if (type == S_IFIFO) return true;
        WEK_LOG(WEK_LOG_CRITICAL,
                "File to open '" << path << "' is not pointing to fifo/pipe, refusing to open");
        return false;
    }
    for (const TypeRefusal& refusal : s_typeRefusals) {
        if (refusal.type == type) {
            WEK_LOG(WEK_LOG_CRITICAL, "File to open '" << path << refusal.ending);
            return false;
        }
    }
    return true;
}

// Creates every missing level of `dir` from the outermost inward; stops at the first level that
// cannot be created, with an error line. Levels that exist are left as they are.
void createMissingLevels(int userId, const std::string& dir) {
    std::string::size_type pos = 0;
    while (pos != std::string::npos) {
        // Searching from pos + 1 steps over a leading slash and over the slash found last. For
        // "/a/b/" the levels are "/a", "/a/b" and, once find returns npos, the whole "/a/b/",
        // which exists by then and is skipped. For "a/b" they are "a" and "a/b".
        pos = dir.find('/', pos + 1);
        const std::string level = dir.substr(0, pos);
        if (level.empty() || level == "/") continue;
        struct stat st;
        // stat follows links, so a link to a directory counts as an existing level. A regular file
        // in the way goes on to mkdir, which fails with EEXIST, and as it is no directory the
        // creation ends with the error line.
        if (::stat(level.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
        if (::mkdir(level.c_str(), NEW_DIRECTORY_PERMISSIONS) != 0) {
            // Saved at once because the stat in the next condition can overwrite errno, and the
            // log line needs the reason mkdir failed.
            const int err = errno;
            // Another process may have made it in the meantime.
            if (err == EEXIST && ::stat(level.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
            WEK_LOG_COMP(WEK_LOG_ERROR, WEK_COMP_OTHER,
                         "Can't create user directory '" << level << "', '" << errorText(err) << "'");
            // Deeper levels need this one as their parent, so going on would only add further
            // failures. The caller learns of the stop by testing the full directory afterwards.
            return;
        }
        // Only levels made by this call get here, since existing ones were skipped above. A group
        // of -1 leaves the group as it is. A failed chown is logged but does not end the loop: the
        // directory stays with its creator and the next level is still tried.
        if (userId > 0 && ::chown(level.c_str(), static_cast<uid_t>(userId), static_cast<gid_t>(-1)) != 0) {
            const int err = errno;
            WEK_LOG_COMP(WEK_LOG_ERROR, WEK_COMP_OTHER,
                         "Can't give user directory '" << level << "' to user " << userId << ", '"
                                                       << errorText(err) << "'");
        }
    }
}

// Answers without a log line, unlike checkFileAttributes with IS_DIRECTORY, which reports most
// stat failures.
bool isDirectory(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// Modes are answered in stages: first those that allow other file types, then the regular-file
// gate, then the single properties. The type thus decides before the property: a directory tested
// with IS_READABLE gives FILE_CHECK_NOT_REGULAR, whether or not it can be read.
unsigned checkFileAttributes(const std::string& path, FileCheckMode mode) {
    if (path.empty()) {
        WEK_LOG(WEK_LOG_ERROR, "Empty file path in checkFileAttributes");
        return FILE_CHECK_ERROR;
    }
    struct stat st;
    // errno is read directly after the failed stat; a call placed between the two could replace it
    // and select the wrong row.
    if (::stat(path.c_str(), &st) != 0) return reportStatFailure("checkFileAttributes", path, errno);

    if (mode == IS_FS_ELEMENT) return FILE_CHECK_OK;
    if (mode == IS_DIRECTORY) return S_ISDIR(st.st_mode) ? FILE_CHECK_OK : FILE_CHECK_NOT_DIRECTORY;
    // IS_FS_ELEMENT and IS_DIRECTORY have to be answered above this line, because a directory
    // would be turned away here.
    if (!S_ISREG(st.st_mode)) return FILE_CHECK_NOT_REGULAR;

    switch (mode) {
        case IS_NOT_EMPTY:
            return st.st_size == 0 ? FILE_CHECK_EMPTY : FILE_CHECK_OK;
        case IS_EXECUTABLE:
            return callerMay(path, X_OK) ? FILE_CHECK_OK : FILE_CHECK_NOT_EXECUTABLE;
        case IS_READABLE:
            return callerMay(path, R_OK) ? FILE_CHECK_OK : FILE_CHECK_NOT_READABLE;
        case IS_GROUP_READABLE:
            // Looks at the bit alone, not at the caller's groups. Mode 0640 passes (0640 & 040 is
            // 040), while 0600 fails even for the owner.
            return (st.st_mode & S_IRGRP) ? FILE_CHECK_OK : FILE_CHECK_NOT_READABLE;
        case IS_GROUP_WRITABLE:
            return (st.st_mode & S_IWGRP) ? FILE_CHECK_OK : FILE_CHECK_NOT_WRITABLE;
        case IS_ROOT_SETUID:
            return isRootSetuid(st) ? FILE_CHECK_OK : FILE_CHECK_NOT_ROOT_SETUID;
        case IS_WRITABLE: {
            // Asked before the trial open, so a plain lack of permission returns without the
            // opener's error line.
            if (!callerMay(path, W_OK)) return FILE_CHECK_NOT_WRITABLE;
            // The file exists, so opening it for appending creates and changes nothing; the
            // opener refuses a link at the path.
            FILE* file = wekOpenFile(path, OPEN_APPEND, true);
            // The stat above followed links but the opener does not, so a link to a writable
            // regular file passes IS_FILE and still ends here as not writable.
            if (!file) return FILE_CHECK_NOT_WRITABLE;
            std::fclose(file);
            return FILE_CHECK_OK;
        }
        default:
            return FILE_CHECK_OK;
    }
}

// The directory gate comes before the switch, so a property is looked at only for a real
// directory, and a missing path gives its stat result even for the two unsupported modes. IS_FILE,
// IS_DIRECTORY and undefined values reach the default and pass.
unsigned checkDirAttributes(const std::string& path, FileCheckMode mode) {
    if (path.empty()) {
        WEK_LOG(WEK_LOG_ERROR, "Empty file path in checkDirAttributes");
        return FILE_CHECK_ERROR;
    }
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return reportStatFailure("checkDirAttributes", path, errno);
    if (!S_ISDIR(st.st_mode)) return FILE_CHECK_NOT_DIRECTORY;

    switch (mode) {
        case IS_NOT_EMPTY:
            WEK_LOG(WEK_LOG_CRITICAL, "IS_NOT_EMPTY is not implemented for directories");
            return FILE_CHECK_NOT_DIRECTORY;
        case IS_FS_ELEMENT:
            WEK_LOG(WEK_LOG_CRITICAL, "IS_FS_ELEMENT should not happen here");
            return FILE_CHECK_NOT_DIRECTORY;
        case IS_EXECUTABLE:
            return callerMay(path, X_OK) ? FILE_CHECK_OK : FILE_CHECK_NOT_EXECUTABLE;
        case IS_READABLE:
            return callerMay(path, R_OK) ? FILE_CHECK_OK : FILE_CHECK_NOT_READABLE;
        // The access test alone decides here; a trial open as for files is not possible, since a
        // directory cannot be opened for writing.
        case IS_WRITABLE:
            return callerMay(path, W_OK) ? FILE_CHECK_OK : FILE_CHECK_NOT_WRITABLE;
        case IS_GROUP_WRITABLE:
            return (st.st_mode & S_IWGRP) ? FILE_CHECK_OK : FILE_CHECK_NOT_WRITABLE;
        case IS_GROUP_READABLE:
            return (st.st_mode & S_IRGRP) ? FILE_CHECK_OK : FILE_CHECK_NOT_READABLE;
        case IS_ROOT_SETUID:
            return isRootSetuid(st) ? FILE_CHECK_OK : FILE_CHECK_NOT_ROOT_SETUID;
        default:
            return FILE_CHECK_OK;
    }
}

// access decides by the real user and group, whereas IS_READABLE goes through callerMay and the
// effective ones, so the two can disagree in a set-user-ID process. The type is not tested: a
// readable directory passes too.
bool hasFileReadAccess(const std::string& path) {
    return ::access(path.c_str(), R_OK) == 0;
}

// Callers must check for a negative result before using it as a length; 0 is a valid answer for an
// empty file.
std::int64_t getFileSize(const std::string& path) {
    if (path.empty()) {
        WEK_LOG(WEK_LOG_ERROR, "Empty file path in getFileSize");
        return -1;
    }
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        const int err = errno;
        WEK_LOG(WEK_LOG_ERROR, "Access denied in getFileSize, '" << path << "', '" << errorText(err) << "'");
        return -1;
    }
    return static_cast<std::int64_t>(st.st_size);
}

// Once open has succeeded, each failing step closes the descriptor before returning -1, so a
// caller never has one to clean up after a failure. A new step added after the open has to do the
// same.
int wekOpenFd(const std::string& path, FileOpenMode mode, std::string& modeText, bool binary, bool pipe,
              bool followLinks) {
    // These defaults also serve an undefined mode, which opens read only and leaves modeText
    // alone; wekOpenFile recognises it by the empty text.
    int flags = O_RDONLY;
    mode_t permissions = 0;
    bool truncate = false;
    switch (mode) {
        case OPEN_READ:
            modeText = binary ? "rb" : "r";
            break;
        case OPEN_WRITE:
            modeText = binary ? "wb" : "w";
            // O_CREAT is left out for a pipe because open would create a regular file when the
            // FIFO is missing, and acceptType would then refuse it.
            flags = pipe ? O_WRONLY : (O_WRONLY | O_CREAT);
            permissions = NEW_FILE_PERMISSIONS;
            truncate = !pipe;  // only once the descriptor is known to be a regular file
            break;
        case OPEN_APPEND:
            modeText = binary ? "ab" : "a";
            flags = O_WRONLY | O_APPEND | O_CREAT;
            permissions = NEW_FILE_PERMISSIONS;
            break;
        default:
            break;
    }
    // O_NOFOLLOW concerns the last component only; links among the directories before it are still
    // followed.
    if (!followLinks) flags |= O_NOFOLLOW;
    // A FIFO or device must not hold the open up before its type can be refused. A caller that
    // asks for a FIFO waits for its peer, as a FIFO open does.
    if (!pipe) flags |= O_NONBLOCK;

    // The permissions apply only when this call creates the file; an existing file keeps its own.
    const int fd = ::open(path.c_str(), flags, permissions);
    if (fd < 0) {
        const int err = errno;
        // With O_NOFOLLOW, open reports a link at the path as ELOOP. This test comes before the
        // pipe test, so the refusal is logged for pipe callers as well.
        if (err == ELOOP) {
            WEK_LOG(WEK_LOG_CRITICAL, "Found unexpected symlink at '" << path << "', refusing to open file");
        } else if (!pipe) {
            // A FIFO opened for writing without the pipe flag and without a reader ends here with
            // ENXIO, as a non-blocking open does, before its type is ever tested.
            WEK_LOG(WEK_LOG_ERROR, "Can't open file '" << path << "', '" << errorText(err) << "'");
        }
        return -1;
    }

    struct stat st;
    // Reads the status through the descriptor, so the answer belongs to the opened file even if
    // the path has since been given to another one.
    if (::fstat(fd, &st) != 0) {
        WEK_LOG(WEK_LOG_CRITICAL,
                "Can't retrieve stat information for '" << path << "', refusing to open file");
        ::close(fd);
        return -1;
    }
    if (!acceptType(path, st.st_mode, pipe)) {
        ::close(fd);
        return -1;
    }

    if (!pipe) {
        // F_SETFL replaces all the status flags it can change, so the current ones are read first
        // and only O_NONBLOCK is removed. Setting a bare 0 would drop O_APPEND from an OPEN_APPEND
        // descriptor.
        const int current = ::fcntl(fd, F_GETFL);
        if (current == -1 || ::fcntl(fd, F_SETFL, current & ~O_NONBLOCK) == -1) {
            const int err = errno;
            WEK_LOG(WEK_LOG_ERROR, "Can't open file '" << path << "', '" << errorText(err) << "'");
            ::close(fd);
            return -1;
        }
    }
    // Must stay after acceptType, so that nothing is emptied before its type is accepted. Only
    // OPEN_WRITE without the pipe flag sets truncate.
    if (truncate && S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0) {
        const int err = errno;
        WEK_LOG(WEK_LOG_ERROR, "Can't open file '" << path << "', '" << errorText(err) << "'");
        ::close(fd);
        return -1;
    }
    return fd;
}

FILE* wekOpenFile(const std::string& path, FileOpenMode mode, bool binary, bool pipe, bool followLinks) {
    std::string modeText;
    const int fd = wekOpenFd(path, mode, modeText, binary, pipe, followLinks);
    if (fd < 0) return nullptr;
    if (modeText.empty()) {
        const int err = errno;
        WEK_LOG(WEK_LOG_CRITICAL, "Undefined open mode, refusing to open fd, '" << errorText(err) << "'");
        ::close(fd);
        return nullptr;
    }
    // fdopen with "w" does not empty the file; wekOpenFd has done that already. On success the
    // stream owns the descriptor, and fclose closes both, so the number must not be closed
    // separately.
    FILE* file = ::fdopen(fd, modeText.c_str());
    if (!file) {
        const int err = errno;
        WEK_LOG(WEK_LOG_ERROR,
                "Can't reopen file '" << path << "', mode '" << modeText << "', '" << errorText(err) << "'");
        ::close(fd);
        return nullptr;
    }
    // setvbuf has to come before the first operation on the stream. Unbuffered, each write goes to
    // the FIFO's reader at once instead of waiting for a flush.
    if (pipe && mode == OPEN_WRITE) std::setvbuf(file, nullptr, _IONBF, 0);
    return file;
}

std::uint16_t wekSaveFile(const std::string& directory, const std::string& name, const char* data,
                          std::uint32_t size, std::string& message) {
    message.clear();
    if (!data) {
        message = "File buffer is null";
        return SAVE_FILE_NO_DATA;
    }
    if (size == 0) {
        message = "File size is zero";
        return SAVE_FILE_NO_DATA;
    }
    // Any failed test counts as a missing directory, an empty directory name included.
    if (checkFileAttributes(directory, IS_DIRECTORY) != FILE_CHECK_OK) {
        message = "Directory " + directory + " doesn't exists";
        return SAVE_FILE_DIR_MISSING;
    }
    if (checkDirAttributes(directory, IS_WRITABLE) != FILE_CHECK_OK) {
        message = "Directory " + directory + " is not writable";
        return SAVE_FILE_DIR_NOT_WRITABLE;
    }
    std::string fullName;
    try {
        // Parsing and printing the path normalises it: "/a/" and "b" join to "/a//b" and come out
        // as "/a/b".
        fullName = Poco::Path(directory + "/" + name).toString();
    } catch (const Poco::Exception&) {
        message = "Can't open file to write";
        return SAVE_FILE_WRITE_FAILED;
    }
    // Anything but a regular file skips this block. A missing file is created by the open below,
    // while a directory or FIFO of that name is refused there and ends as SAVE_FILE_WRITE_FAILED.
    if (checkFileAttributes(fullName, IS_FILE) == FILE_CHECK_OK) {
        if (checkFileAttributes(fullName, IS_WRITABLE) != FILE_CHECK_OK) {
            message = "File " + fullName + " exists and can't be overwritten";
            return SAVE_FILE_NOT_OVERWRITABLE;
        }
        // Remains only if the save succeeds; each failure below replaces it with its own text.
        message = "Overwritting file " + fullName;
    }
    // Opening empties an existing file, so a write that fails later does not leave the old content
    // in place.
    FILE* file = wekOpenFile(fullName, OPEN_WRITE, true);
    if (!file) {
        message = "Can't open file to write";
        return SAVE_FILE_WRITE_FAILED;
    }
    // Data still in the stream's buffer reach the file only when it is flushed: a full disk shows
    // up there or at the close, not in the write call.
    const bool sent = std::fwrite(data, 1, size, file) == size;
    int error = 0;
    const FileFinish finish = wekFinishFile(file, error);
    // A short write counts as not written whatever the finish reports, so it gives "Can't write
    // file" even if the close failed too. "Can't close file" is left for data that were written.
    const bool written = sent && finish != FileFinish::NotWritten;
    const bool closed = finish != FileFinish::NotClosed;
    if (!written) {
        message = "Can't write file";
        return SAVE_FILE_WRITE_FAILED;
    }
    if (!closed) {
        message = "Can't close file";
        return SAVE_FILE_WRITE_FAILED;
    }
    return SAVE_FILE_OK;
}

std::string resolveHomePath(const std::string& path, const std::string& home) {
    if (path.size() < 2) return path;
    std::string expanded = path;
    // Only the "~" is dropped and its slash kept. With home "/home/u/", "~/x" becomes
    // "/home/u//x", and the normalisation below makes it "/home/u/x".
    if (path.compare(0, 2, "~/") == 0) {
        expanded = home + path.substr(1);
    } else if (path.compare(0, 7, "${HOME}") == 0) {
        expanded = home + path.substr(7);
    }
    try {
        return Poco::Path(expanded, Poco::Path::PATH_NATIVE).toString();
    } catch (const Poco::Exception&) {
        return expanded;
    }
}

std::string resolveHomePath(const std::string& path) {
    std::string home;
    try {
        home = Poco::Path::home();
    } catch (const Poco::Exception&) {
        // No home directory known: a leading reference expands to the file system's root.
    }
    return resolveHomePath(path, home);
}

std::string resolvePathEnv(const std::string& path, const std::string& name) {
    if (name.empty() || !Poco::Environment::has(name)) return path;
    const std::string value = Poco::Environment::get(name);
    const std::string reference = "${" + name + "}";
    std::string result = path;
    // The search goes on behind the inserted value, so a value that contains its own reference is
    // not expanded again and the loop ends. With the value "v", "/${A}/c" matches at 1, becomes
    // "/v/c", and the next search starts at 2.
    for (std::string::size_type pos = result.find(reference); pos != std::string::npos;
         pos = result.find(reference, pos + value.size())) {
        result.replace(pos, reference.size(), value);
    }
    return result;
}

bool createUserDirectories(const std::string& path, const std::string& home) {
    // -1 fails the userId > 0 test in createMissingLevels, so no owner is changed.
    return createUserDirectories(-1, path, home);
}

bool createUserDirectories(int userId, const std::string& path, const std::string& /*home*/) {
    if (path.empty()) return false;
    try {
        Poco::Path parent(path);
        // "/a/b/f.txt" gives "/a/b/", whereas "/a/b/" is itself a directory path and gives "/a/".
        parent.makeParent();
        const std::string dir = parent.toString();
        if (checkFileAttributes(dir, IS_DIRECTORY) == FILE_CHECK_OK) {
            WEK_LOG_COMP(WEK_LOG_DEBUG, WEK_COMP_OTHER, "user dir exists: " << dir);
            return true;
        }
        WEK_LOG_COMP(WEK_LOG_DEBUG, WEK_COMP_OTHER, "Creating user path: " << dir);
        // A bare file name lies in the working directory, which exists.
        if (dir.empty()) return true;
        createMissingLevels(userId, dir);
        // createMissingLevels returns nothing, so the result comes from a fresh look at the
        // directory. It is true also when another process made the directory or when only the
        // change of owner failed.
        return isDirectory(dir);
    } catch (const Poco::Exception& e) {
        WEK_LOG_COMP(WEK_LOG_WARNING, WEK_COMP_OTHER,
                     "Exception creating path of '" << path << "': " << e.what());
    } catch (...) {
        WEK_LOG_COMP(WEK_LOG_WARNING, WEK_COMP_OTHER, "Exception creating path of '" << path << "'");
    }
    return false;
}

bool getFilePermissionMode(const std::string& path, std::uint32_t& mode) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return false;
    // A regular file with 0644 gives 0100644, which is 0x81A4 and fits the 16-bit mask. The caller
    // must mask out the type bits before comparing with plain permissions.
    mode = static_cast<std::uint32_t>(st.st_mode) & MODE_WORD_MASK;
    return true;
}

bool setFilePermissionMode(const std::string& path, std::uint32_t mode) {
    // A word from getFilePermissionMode can be passed back as it is, since chmod on Linux ignores
    // the file-type bits. chmod follows links, so the target's permissions change.
    return ::chmod(path.c_str(), static_cast<mode_t>(mode & MODE_WORD_MASK)) == 0;
}

}  // namespace wek
