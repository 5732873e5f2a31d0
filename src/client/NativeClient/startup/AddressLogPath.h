// AddressLogPath.h
//
// What the log form of an address may show of its path. A user who types a user name and a
// password before the host without "//" ("alice:secret@10.0.0.5:8443", "https:/alice:secret@h")
// writes a password that no address reader takes for user information: the reader finds a scheme
// (or none) and no host, and the password stands in the path, or reaches into the query or the
// fragment when it holds a "?" or a "#". So does a reader that cannot read the authority of
// "https://alice:se/cret@h" (a port "se"): it keeps "/cret@h" as the path. Whatever the reading,
// in an address whose host was not read, what comes before an "@" may be a password:
// - an "@" in the path: only what follows the path's last "@" is shown (behind a "/" when the path
//   began with one): "secret@10.0.0.5:8443" -> "10.0.0.5:8443";
// - an "@" only in the query or the fragment: none of the path is shown (it may begin the
//   password), and neither is the query or the fragment.
// An address whose host was read keeps its path: its user information is the reader's own, and
// the log form leaves it out. Both log forms of an address use this rule: the shell's, which reads
// with Qt, and the start-up's stand-in, which reads with Poco.
//
// No state, no log, no exception. Any thread.

#ifndef WEK_ADDRESSLOGPATH_H
#define WEK_ADDRESSLOGPATH_H

#include <string>

namespace wek {

class AddressLogPath {
public:
    AddressLogPath() = delete;

    // The path a log line may show of an address divided by its reader into `path`, `query` and
    // `fragment` (all decoded); `hostRead` tells whether the reader read a host (and the whole
    // authority) of it.
    static std::string shown(bool hostRead, const std::string& path, const std::string& query,
                             const std::string& fragment);
};

}  // namespace wek

#endif  // WEK_ADDRESSLOGPATH_H
