// PrivateFileChannel.h
//
// The log file channel: a Poco file channel whose files are readable and writable by their owner
// only, whatever the process's umask. Poco's own channel creates the file, and creates it again at
// every rotation, with the umask's permissions (0644 under the usual 022): another local user
// could then read the log or keep a descriptor open on it for every later line. This channel
// makes each new file itself (0600, never through a link) before the Poco channel opens it, and
// rotates by size itself, so Poco's rotation never runs.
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
// Rotation: when the file holds at least the rotation size before a line is written, the file is
// archived as "<path>.<UTC YYYYMMDDhhmmssiii>" (".<n>" appended when that name is taken) and a new
// private file takes its place without a moment in which the path is free (an exchange of names
// where the file system has it). Then the oldest archives beyond "purgeCount" are removed. A file
// that exists already when the channel opens is used as it is (its owner chose its permissions).
// When the new file cannot be put in place (another user's file at the path of a shared
// directory), the channel stops writing rather than open what is there.
//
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

    // Makes the file when it is missing (see above), then opens it.
    void open() override;
    void close() override;
    // Rotates first when the file has reached the rotation size; nothing once the channel stopped
    // writing.
    void log(const Poco::Message& msg) override;
    void setProperty(const std::string& name, const std::string& value) override;
    std::string getProperty(const std::string& name) const override;

protected:
    ~PrivateFileChannel() override = default;

private:
    // Archives the current file and puts a new private one in its place; false when the channel
    // has to stop writing.
    bool rotate();
    // A free archive name for the file rotated now.
    std::string archivePath() const;

    // Recursive: Poco's log calls open.
    mutable Poco::Mutex m_mutex;
    bool m_open = false;
    bool m_stopped = false;
    // Bytes at which the file rotates; 0 for never.
    std::uint64_t m_rotationBytes = 0;
    std::string m_rotation;
};

}  // namespace wek

#endif  // WEK_PRIVATEFILECHANNEL_H
