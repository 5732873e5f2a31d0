// NativeClientPasteSender.h
//
// Sends local clipboard text to the server in paced fragments (type 105), one job ("SendPasteData",
// kept here and deleted once it has ended) per text:
//
//     NativeClientPasteSender::registerProxy(proxy);      // proxy constructor: the current proxy
//     NativeClientPasteSender::handOver(text);            // returns once the job took the text
//     NativeClientPasteSender::unregisterProxy(proxy);    // proxy destructor: no job calls it again
//
// Fragments: number i from 0; "SvrPstTotal" is i + 1 while more follow and i on the last one; each
// at most the server's fragment size (a size below 1 counts as kDefaultFragmentSize), all but the
// last as long as allowed, and a cut never falls inside a UTF-8 character (a plain cut at the size
// only when no character boundary lies within it). An empty text is one fragment 0/0 with "".
// Pace: rate = max(1, bandwidth / fragment size) fragments per second, fixed when the job starts;
// a pause of 1000 / rate ms (whole ms) between fragments, none after the last.
//
// A new hand-over or the end of the registered proxy stops a running job before its next
// fragment, and so does a fragment the proxy refused to queue; a job waiting for its next fragment is woken
// at once to stop. The job checks and queues each fragment under the hand-over lock, which the unregistration
// takes as well, so a proxy is never called after unregisterProxy returned.
//
// Threads: handOver on the proxy thread or the clipboard monitor's thread (the caller serialises
// hand-overs per proxy with its socket mutex; they are serialised here across proxies too); the
// job on its own thread. Lock order: the proxy's socket mutex, then the hand-over locks, then
// whatever sendControlMsg takes. No log line shows clipboard text.

#ifndef WEK_NATIVECLIENTPASTESENDER_H
#define WEK_NATIVECLIENTPASTESENDER_H

#include <cstddef>
#include <string>

namespace wek {

class NativeClientServerProxyInterface;

class NativeClientPasteSender {
public:
    // Fragment size and bandwidth until a server names its own; also the fragment size used in
    // place of an unusable one (below 1).
    static constexpr int kDefaultFragmentSize = 1000;

    NativeClientPasteSender() = delete;

    // Makes `proxy` the one through which jobs send. Any thread.
    static void registerProxy(NativeClientServerProxyInterface* proxy);
    // Forgets `proxy` when it is the registered one; a running job stops before its next fragment.
    // After the return no job calls into `proxy`. Any thread.
    static void unregisterProxy(NativeClientServerProxyInterface* proxy);

    // Stores the text, starts a new job and waits until the job has taken the text (not for the
    // transfer). False, with an error line, when the job could not be started.
    static bool handOver(const std::string& text);

    // The job's body: true when every fragment was queued, false when it stopped early (no proxy
    // registered, a newer hand-over, another proxy registered, a fragment refused).
    static bool sendPasteDataAsyncFunc();

    // The byte length of the fragment that starts at `offset` of `text`, by the rules above.
    static std::size_t nextFragmentLength(const std::string& text, std::size_t offset, int fragmentSize);
    // Fragments per second for the bandwidth (bytes per second) and fragment size.
    static double fragmentRate(int bandwidth, int fragmentSize);
    // The pause between fragments at that rate, in whole milliseconds.
    static int fragmentGapMs(double rate);

    // Joins and deletes the jobs that have ended and returns how many are left (tests wait for
    // none; each hand-over collects the ended ones too).
    static std::size_t unfinishedJobs();
};

}  // namespace wek

#endif  // WEK_NATIVECLIENTPASTESENDER_H
