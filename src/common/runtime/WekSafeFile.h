// WekSafeFile.h
//
// The file-safety steps every writer of the program shares: the finishing step of a written
// stream (so that durability is the same everywhere), an atomic replace of a file through a
// temporary file beside it, an exclusive private create (under a given name or one with random
// letters), and opening a file or claiming a
// directory only when it is the user's own, kept to the owner's permissions.
//
// None of these functions keeps state; all may be called from any thread. Nothing here writes a
// log line: the result (or the exception of WekAtomicFile) says what failed, and the caller
// decides what to log.

#ifndef WEK_WEKSAFEFILE_H
#define WEK_WEKSAFEFILE_H

#include <sys/stat.h>

#include <cstdio>
#include <string>

namespace wek {

// The outcome of wekFinishFile.
enum class FileFinish {
    Done,        // every step succeeded: the data are on the disk and the stream is closed
    NotWritten,  // the flush failed, the stream's error mark was set, or the fsync failed
    NotClosed    // the data were written but the close failed
};

// Finishes a stream written to a file: flushes it, checks its error mark, fsyncs its descriptor
// and closes it. The stream is always closed (also after a failed step) and must not be used
// again. `error` receives the errno of the first failed step (0 when none failed). Never throws.
FileFinish wekFinishFile(FILE* file, int& error);

// Creates `path` new and opens it for writing ("wb"): never follows a link, fails when anything
// exists at the path, permission bits 0600 (less the umask). Null on failure, errno set. The
// caller owns and closes the stream (wekFinishFile). Never throws.
FILE* wekCreatePrivateFile(const std::string& path);

// Creates a new file named `head`, kUniqueNameLetters random letters (A-Z, a-z, 0-9, "-", "_",
// from the system's random source) and `tail`, as mkstemp does: O_CREAT | O_EXCL | O_NOFOLLOW
// (never through a link, never a file already there), close-on-exec, with `flags` (the access
// mode, O_APPEND as wanted), permission bits exactly `mode` whatever the umask. A name taken
// (by a file or a link of anybody) is tried again with other letters, at most kUniqueNameTries
// names in all. The descriptor (blocking) is returned with `path` set to the file's name; -1 with
// errno set when no name could be created (errno of the last try, EEXIST when every name was
// taken). The caller owns and closes the descriptor. Never throws.
int wekCreateUniqueFile(const std::string& head, const std::string& tail, int flags, mode_t mode,
                        std::string& path);
// Random letters in a name of wekCreateUniqueFile: 64^6 names, far beyond what another user can
// make in advance.
constexpr int kUniqueNameLetters = 6;
// Names tried by wekCreateUniqueFile before it gives up: a clash of random names is already rare,
// and a directory in which this many are taken is not one to write to.
constexpr int kUniqueNameTries = 100;

// Whether `status` (read without following a link, or from an open descriptor) is that of a file
// the program may keep writing as its own: a regular file of the effective user with a single
// name. Another user's file in a shared directory is not (writing to it would hand them the
// text, whatever its permissions), nor a second name of some file of this user that another user
// could have planted there. Never throws.
bool wekIsOwnFile(const struct stat& status);

// Opens `path` with `flags` (the access mode, with O_CREAT, O_APPEND as wanted; O_TRUNC is not
// taken: a caller that empties the file does so on the descriptor returned) never through a
// link, never blocking on a FIFO or device, never as a controlling terminal; a file it makes gets
// `mode`. The descriptor (close-on-exec, blocking) is returned only when it is the user's own
// file (wekIsOwnFile, checked on the descriptor); a file with other permission bits than `mode`
// (the umask's, or those of whoever made it) is given `mode` on that descriptor. Otherwise -1 and
// nothing is changed. `status`, when not null, receives the file's status as opened. Never
// throws.
int wekOpenOwnFile(const std::string& path, int flags, mode_t mode, struct stat* status = nullptr);

// Whether `path` is a directory of the user's own, never through a link (a link there, also one
// to a directory, is not); it is given `mode` on the descriptor that was checked when its
// permission bits differ. Another user's directory, or a link, is left as it is. Never throws.
bool wekClaimOwnDirectory(const std::string& path, mode_t mode);

// An atomic replace: the new contents are written to a temporary file beside the target
// (".<name>.XXXXXX", created exclusively, readable and writable by its owner only) and renamed
// over the target by commit(). On every failure the old file stays as it was and the temporary
// file is removed. Not thread-safe; one object per replace.
class WekAtomicFile {
public:
    // What stands at a path, read without following a link.
    enum class Target {
        Absent,        // nothing (or the status could not be read)
        WritableFile,  // a regular file the caller may write
        Other          // a link, a special file, or a regular file the caller may not write
    };
    // Never throws.
    static Target inspect(const std::string& path);

    // Creates the temporary file. When the target is a regular file, the temporary file takes
    // its read and write permission bits (no set-id, sticky or execute bits). Throws
    // Poco::CreateFileException when the file cannot be made, Poco::FileAccessDeniedException
    // when the permission bits cannot be set.
    explicit WekAtomicFile(std::string target);
    // Removes the temporary file unless it was committed.
    ~WekAtomicFile();
    WekAtomicFile(const WekAtomicFile&) = delete;
    WekAtomicFile& operator=(const WekAtomicFile&) = delete;

    // The stream to write the new contents to; null after commit().
    FILE* file() const { return m_file; }
    // Finishes the temporary file (wekFinishFile), renames it over the target and fsyncs the
    // directory (a failure of this last step loses nothing and is not reported). Throws
    // Poco::WriteFileException when a step before the rename or the rename fails; the target
    // is then unchanged. Call once.
    void commit();

private:
    std::string m_target;
    std::string m_path;
    FILE* m_file = nullptr;
    bool m_committed = false;
};

}  // namespace wek

#endif  // WEK_WEKSAFEFILE_H
