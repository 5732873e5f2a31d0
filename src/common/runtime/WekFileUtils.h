// WekFileUtils.h
//
// Safe file access: attribute tests of a path, an opener that refuses symbolic links and special
// files, a buffer-to-file writer, path expansion of the home directory and of environment
// variables, creation of the directories of a per-user file, and the permission bits of a file.
//
// None of these functions throws. Failures are reported by the result (a code, -1, null, false or
// an unchanged path) together with a log line; none keeps state, so all may be called from any
// thread. A test and a later open are separate system calls: the opener repeats its own checks on
// the descriptor it opened, so they hold for the file actually opened.

#ifndef WEK_WEKFILEUTILS_H
#define WEK_WEKFILEUTILS_H

#include <cstdint>
#include <cstdio>
#include <string>

namespace wek {

// The attribute test asked of checkFileAttributes and checkDirAttributes. A value above
// IS_ROOT_SETUID behaves like IS_FILE (every int is a valid value). Read, write and execute access is decided
// for the calling process's effective user and groups, as the kernel decides it when the file is opened.
enum FileCheckMode : int {
    IS_FILE = 0,            // a regular file (checkDirAttributes: a directory)
    IS_NOT_EMPTY = 1,       // a regular file whose size is not 0 (never passes for a directory)
    IS_EXECUTABLE = 2,      // the caller may execute the file (search the directory)
    IS_DIRECTORY = 3,       // a directory
    IS_READABLE = 4,        // the caller may read it
    IS_WRITABLE = 5,        // the caller may write it; a file must also open for appending
    IS_GROUP_WRITABLE = 6,  // the group-write bit (020) is set
    IS_GROUP_READABLE = 7,  // the group-read bit (040) is set
    IS_FS_ELEMENT = 8,      // anything exists at the path (never passes for checkDirAttributes)
    IS_ROOT_SETUID = 9      // owned by user id 0 with the set-user-id bit (04000)
};

// Result codes of checkFileAttributes and checkDirAttributes; 0 when the test passes.
constexpr unsigned FILE_CHECK_OK = 0x0;
constexpr unsigned FILE_CHECK_NOT_FOUND = 0x1;         // missing, or its status could not be read
constexpr unsigned FILE_CHECK_NOT_REGULAR = 0x2;       // not a regular file
constexpr unsigned FILE_CHECK_EMPTY = 0x4;             // the file is empty
constexpr unsigned FILE_CHECK_NOT_EXECUTABLE = 0x8;    // no execute (search) access
constexpr unsigned FILE_CHECK_NOT_READABLE = 0x10;     // no read access, or group-read bit missing
constexpr unsigned FILE_CHECK_NOT_WRITABLE = 0x20;     // no write access, group-write bit missing,
                                                       // or the file does not open for appending
constexpr unsigned FILE_CHECK_NOT_ROOT_SETUID = 0x40;  // not owned by user id 0 with set-user-id
constexpr unsigned FILE_CHECK_NOT_DIRECTORY = 0x80;    // not a directory; also the modes that
                                                       // checkDirAttributes does not support
constexpr unsigned FILE_CHECK_ERROR = 0x800;           // empty path, invalid argument, system error

// How wekOpenFd and wekOpenFile open a file. Another int value opens read only with no mode text.
enum FileOpenMode : int {
    OPEN_READ = 0,   // "rb" / "r", read only
    OPEN_WRITE = 1,  // "wb" / "w", write only, created 0600, emptied once it is known to be a
                     // regular file; with the pipe flag write only
    OPEN_APPEND = 2  // "ab" / "a", write only, appending, created 0600
};

// Permission bits of a file created by wekOpenFd (owner read and write), less the umask.
constexpr unsigned NEW_FILE_PERMISSIONS = 0600;

// Result codes of wekSaveFile (unsigned 16-bit).
constexpr std::uint16_t SAVE_FILE_OK = 0;
constexpr std::uint16_t SAVE_FILE_NOT_OVERWRITABLE = 32;   // the file exists, can't be overwritten
constexpr std::uint16_t SAVE_FILE_DIR_NOT_WRITABLE = 256;  // the directory is not writable
constexpr std::uint16_t SAVE_FILE_DIR_MISSING = 1024;      // the directory does not exist
constexpr std::uint16_t SAVE_FILE_NO_DATA = 2048;          // no data or size zero
constexpr std::uint16_t SAVE_FILE_WRITE_FAILED = 4096;     // not opened, not completely written,
                                                           // or not closed cleanly

// Tests the path (links followed) for `mode`; 0 when it passes, else one FILE_CHECK_* code. An
// empty path and failures to read the status are logged. IS_WRITABLE on a regular file also opens
// it for appending (wekOpenFile, which creates and changes nothing) and closes it again.
unsigned checkFileAttributes(const std::string& path, FileCheckMode mode);

// Tests that the path (links followed) is a directory with the property `mode`; 0 when it passes.
// IS_NOT_EMPTY and IS_FS_ELEMENT are not supported: critical line and FILE_CHECK_NOT_DIRECTORY.
unsigned checkDirAttributes(const std::string& path, FileCheckMode mode);

// Whether the process's real user may read the file (the access test for R_OK). No log line.
bool hasFileReadAccess(const std::string& path);

// The file's size in bytes (links followed); -1 with an error line for an empty path or a
// status that cannot be read.
std::int64_t getFileSize(const std::string& path);

// Opens the file by the FileOpenMode table and returns its descriptor, or -1 with a log line.
// Symbolic links are refused unless `followLinks` is set. The open never blocks on a FIFO or
// device and never empties a file before its type is known: it is made without blocking and
// without truncation, the type is checked on the open descriptor (FIFOs, devices, directories
// and sockets are refused, the descriptor closed), and only then is blocking restored and an
// OPEN_WRITE file emptied. With `pipe` only a FIFO is accepted and the open waits for the FIFO's
// peer, as a FIFO open does; failures to open are then not logged. `modeText` receives the
// fdopen text of the mode ("rb", "w", ...) and is left as passed for an undefined mode.
int wekOpenFd(const std::string& path, FileOpenMode mode, std::string& modeText, bool binary,
              bool pipe = false, bool followLinks = false);

// wekOpenFd turned into a stdio stream, or null with a log line (an undefined mode is refused).
// With `pipe` in OPEN_WRITE mode the stream is unbuffered. The caller owns and closes the stream.
FILE* wekOpenFile(const std::string& path, FileOpenMode mode, bool binary, bool pipe = false,
                  bool followLinks = false);

// Writes `size` bytes of `data` to directory + "/" + name (opened with wekOpenFile, OPEN_WRITE,
// binary) and returns a SAVE_FILE_* code. `message` is cleared and then says what failed, or
// "Overwritting file <name>" when an existing file was replaced. The file is finished as every writer
// finishes one (wekFinishFile): a short write, a failed flush or fsync, or a failed close is
// SAVE_FILE_WRITE_FAILED. Writes no
// log line itself (the opener logs its refusals).
std::uint16_t wekSaveFile(const std::string& directory, const std::string& name, const char* data,
                          std::uint32_t size, std::string& message);

// Replaces a leading "~/" or "${HOME}" by `home` and normalises the path (repeated slashes and "."
// vanish, ".." removes the directory before it, a trailing "/" stays). A path shorter than two
// characters is returned unchanged; "~other/x" stays a relative path.
std::string resolveHomePath(const std::string& path, const std::string& home);

// The same with the user's home directory (ending in "/").
std::string resolveHomePath(const std::string& path);

// Replaces every "${" + name + "}" in the path by the environment variable's value; the path is
// returned unchanged when the variable is not set. No normalisation.
std::string resolvePathEnv(const std::string& path, const std::string& name);

// Makes sure the directory of the per-user file `path` exists (for a path ending in "/", its
// parent directory), creating every missing level from the outermost inward with 0777 less the
// umask. Returns whether the directory exists afterwards; a level that cannot be created is
// logged as an error and ends the creation. `home` is not used. An empty path gives false.
bool createUserDirectories(const std::string& path, const std::string& home);

// The same; with `userId` greater than 0 the created directories are handed to that user (which
// needs the privilege to change owners; a failure is logged). -1 means the process's own user.
bool createUserDirectories(int userId, const std::string& path, const std::string& home);

// Stores the whole mode word (file-type and permission bits, links followed) in `mode` and
// returns true; false, with `mode` unchanged, when the status cannot be read. No log line.
bool getFilePermissionMode(const std::string& path, std::uint32_t& mode);

// Sets the permission bits to the low 16 bits of `mode`; true on success. No log line.
bool setFilePermissionMode(const std::string& path, std::uint32_t mode);

}  // namespace wek

#endif  // WEK_WEKFILEUTILS_H
