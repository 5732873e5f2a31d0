// VHProxyControl.h
//
// Control of the USB proxy program "vhproxy" (in the program directory): whether one runs and
// answers with the required version, its status over the local channel (VHWComm), its start as a
// service in a session of its own, and its stop through "--stopService".
//
// A program counts as running while a process other than the client runs from an executable
// whose file name is exactly "vhproxy", wherever it lies, under the client's own user (its real
// and effective user ids are the client's). Another user's "vhproxy" is never taken for the
// client's: it is neither queried nor stopped, and does not keep the client from starting its
// own. Every failure is a false result with a log line; nothing throws.
// Any thread may call these; they share no state but the process table. The started service is
// reaped by a waiting thread of its own when it ends, so it never stays a zombie.

#ifndef WEK_VHPROXYCONTROL_H
#define WEK_VHPROXYCONTROL_H

#include <string>
#include <vector>

namespace wek {

// How long "--stopService" may run before it is killed and the stop counts as failed.
constexpr int kVHProxyStopTimeoutMs = 10000;

// gAppPath + "vhproxy".
std::string getVHProxyPath();
// "16.0.0".
std::string getVHProxyVersion();
// Whether a process named "vhproxy" runs under the client's user (see above); with `log` the
// debug line "vhProxySupport: vhproxy is (not) running".
bool checkVHProxyRunning(bool log);
// Sends the status request. False when no reply came (out-flags untouched). Otherwise each
// given flag is set: server running / server service ("VHSvrRunning" / "VHSvrService" equal 1),
// compatible ("VHProxyVersion" equals "16.0.0"; otherwise the incompatible warning).
bool queryRunningVHProxy(bool* serverRunning, bool* serverService, bool* compatible);
// queryRunningVHProxy for the version only; "vhProxySupport: Can't reach vhproxy" when no reply.
bool checkVHProxyCompatible(bool& compatible);
// True when a compatible program runs and answers. A program that answers with another version,
// or does not answer, is stopped. Without a process named "vhproxy" of the client's user nothing
// is sent.
bool vhProxyIsActive();
// Runs the program with `arguments` and waits for its end, at most kVHProxyStopTimeoutMs (then
// it is killed). True when it ran and ended with status 0; otherwise an error line.
bool runVHProxyCommandWithOption(const std::vector<std::string>& arguments);
// True when a compatible program is active, or a new one was started with "--runService": its
// own session, descriptors 0 to 2 on /dev/null, none of the client's others. The program is
// checked and the arguments built before the fork; a program that cannot exec fails the start.
// Debug line "Started vhproxy, pid <n>". Does not wait for the service to answer.
bool startVHProxy();
// True when no process named "vhproxy" runs under the client's user (nothing is run), else the
// result of runVHProxyCommandWithOption({"--stopService"}).
bool stopVHProxy();

}  // namespace wek

#endif  // WEK_VHPROXYCONTROL_H
