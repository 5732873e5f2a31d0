// PrivateFileChannel.h
//
// The log file channel: a Poco file channel that writes only to a file of this user's own, kept
// readable and writable by its owner alone, whatever the process's umask. Poco's own channel
// opens whatever stands at the path (following links) and creates files with the umask's
// permissions (0644 under the usual 022): another local user could then read the log, keep a
// descriptor open on it, or have it appended to a file of theirs in a shared directory. This
// channel opens the path itself, never through a link, checks the open descriptor and writes
// through it, and rotates by size itself, so Poco's file and rotation never run.
//
//     Poco::AutoPtr<PrivateFileChannel> file(new PrivateFileChannel);
//     file->setProperty("path", "/home/ann/.local/state/velmora-client/velmora-client.log");
//     file->setProperty("rotation", "24576 K");
//     file->setProperty("archive", "timestamp");
//     file->setProperty("purgeCount", "4");
//
// Properties: those of Poco::FileChannel, except that "rotation" takes only a size ("<n>", "<n> K"
// or "<n> M"; "never" for none) and "archive" only "timestamp". A refused value throws
// Poco::InvalidArgumentException and changes nothing.
//
// A caller that created the file itself (a name only it knows, made exclusively) hands the
// channel its descriptor with adopt() and names the file in "path": the channel then writes to
// that very file and never opens the path by name for it (after a close it does).
//
// Opening: a missing file is made (0600). The file opened, new or already there, is used only when
// it is this user's own regular file with a single name (wekIsOwnFile, checked on the descriptor);
// it is then made 0600 on that descriptor and each line is appended to it. Anything else at the
// path (another user's file, a link, a second name, a special file) is left untouched and the
// open throws Poco::OpenFileException, as the first line does while the file is not open.
//
// Rotation: when the file holds at least the rotation size before a line is written, the file is
// archived as "<path>.<UTC YYYYMMDDhhmmssiii>" (".<n>" appended when that name is taken) and a new
// private file takes its place without a moment in which the path is free (an exchange of names
// where the file system has it); the channel goes on writing through the descriptor it created
// that file with. Then the oldest archives beyond "purgeCount" are removed: files named
// "<path>." and more that are the channel's own (wekIsOwnFile), by their modification time;
// names another user made beside them count for nothing and are left alone. When the names could
// not be exchanged and the file at the path is then not the channel's own (another user's file
// took the path of a shared directory), the channel stops writing rather than write there.
//
// Writing: a line that cannot be written (a full disk) is lost; nothing throws for it.
// Threads: every operation may be called from any thread; one lock serialises them.

#ifndef WEK_PRIVATEFILECHANNEL_H
#define WEK_PRIVATEFILECHANNEL_H

#include <cstdint>
#include <string>

#include "Poco/FileChannel.h"
#include "Poco/Mutex.h"

namespace wek {

class PrivateFileChannel : public Poco::FileChannel {
public:
    // Permissions of every file the channel makes.
    static constexpr unsigned kFileMode = 0600;

    PrivateFileChannel() = default;

    // Opens the file as described above; throws Poco::OpenFileException when the path holds
    // nothing this channel may write.
    void open() override;
    // Takes `fd` (open for writing, at the end of the file or with O_APPEND, on the file that
    // "path" names) as the open file, in place of any file open before. The descriptor is the
    // channel's from the call on: kept when it is this user's own regular file with a single name
    // (made 0600 on the descriptor), otherwise closed at once and Poco::OpenFileException thrown.
    void adopt(int fd);
    void close() override;
    // Rotates first when the file has reached the rotation size; nothing once the channel stopped
    // writing.
    void log(const Poco::Message& msg) override;
    void setProperty(const std::string& name, const std::string& value) override;
    std::string getProperty(const std::string& name) const override;

protected:
    ~PrivateFileChannel() override;

private:
    // Opens the file at the path into m_fd when it is the channel's own; false otherwise.
    bool openOwnFile();
    void closeFile();
    // Appends `text` whole (unless the file system refuses).
    void append(const std::string& text);
    // Archives the current file and puts a new private one in its place; false when the channel
    // has to stop writing.
    bool rotate();
    // A free archive name for the file rotated now.
    std::string archivePath() const;
    // Removes the oldest of the channel's own archives beyond "purgeCount".
    void purgeOwnArchives() const;

    // Recursive: log opens and rotates under it.
    mutable Poco::Mutex m_mutex;
    // The descriptor of the open file; -1 while none is open.
    int m_fd = -1;
    // Bytes in the open file: its size when opened and every byte appended since.
    std::uint64_t m_size = 0;
    bool m_stopped = false;
    // Bytes at which the file rotates; 0 for never.
    std::uint64_t m_rotationBytes = 0;
    std::string m_rotation;
};

}  // namespace wek

#endif  // WEK_PRIVATEFILECHANNEL_H
