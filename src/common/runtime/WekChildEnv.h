// WekChildEnv.h
//
// Builds, shows and frees the environment a child program gets when it is started with an
// explicit environment (the env argument of a start). Such a child inherits nothing of the
// caller's environment: it gets PATH, one entry per configuration key below a given key, and
// entries given directly, each value with the placeholders of a desktop session filled in.
//
// An environment is a null-terminated array of malloc'ed "name=value" strings, as execve takes
// it; its owner releases it with deleteEnv. Nothing here keeps state but the host-name source.

#ifndef WEK_WEKCHILDENV_H
#define WEK_WEKCHILDENV_H

#include <string>
#include <vector>

namespace Poco {
namespace Util {
class AbstractConfiguration;
}
}  // namespace Poco

namespace wek {

// Where "${HOSTNAME}" takes the host name from. The configuration's run paths install theirs;
// until then (or with null) the system's host name is used. Set before threads start programs.
using HostNameSource = std::string (*)();
void setEnvHostNameSource(HostNameSource source);

// Makes env: "PATH=" + path, then key + "=" + value for each direct child key of confKey in the
// configuration (its order), then each direct entry ("name=value"); values pass through
// cleanStringVars without an environment. Debug line "<logName>: Setting environment, conf found
// <k> entries for '<confKey>', add <d>", trace lines per entry. False (critical line, env null)
// when memory runs out.
bool createEnv(const std::string& confKey, char**& env, const std::string& userName,
               const std::string& userId, const std::string& home, const std::string& groupId,
               const std::string& guestDisplay, const std::string& hostDisplay, const std::string& path,
               const std::string& logName, const std::string& guestWidth, const std::string& guestHeight,
               const std::string& guestPixels, const std::string& guestDpi, const std::string& lang,
               const std::string& gpuId, const std::vector<std::string>& directEntries,
               const Poco::Util::AbstractConfiguration& configuration);

// Replaces the first occurrence of each placeholder, in this order: ${GUEST_DISPLAY} and
// ${HOST_DISPLAY} (a ":" put in front when missing), ${USERNAME}, ${HOSTNAME}, ${GUEST_WIDTH},
// ${GUEST_HEIGHT}, ${GUEST_PIXELS}, ${GUEST_DPI}, ${USERID}, ${GROUPID}, ${HOME}, ${LANG},
// ${GPU_ID}, and ${ENVSTRING} (getEnvString(env); only when env is not null). Later
// occurrences and unknown placeholders stay.
std::string cleanStringVars(const std::string& text, const std::string& userName, const std::string& userId,
                            const std::string& home, const std::string& groupId, std::string guestDisplay,
                            std::string hostDisplay, const std::string& guestWidth,
                            const std::string& guestHeight, const std::string& guestPixels,
                            const std::string& guestDpi, const std::string& lang, const std::string& gpuId,
                            char** env);

// The entries joined by single spaces; "" for a null or empty array.
std::string getEnvString(char** env);

// Frees every entry and the array and sets env to null; always true.
bool deleteEnv(char**& env);

// Writes the entries at trace level ("<logName>: Env <i>: <entry>", or "<logName>: Env empty").
void dumpTraceEnv(const std::string& logName, char** env);

}  // namespace wek

#endif  // WEK_WEKCHILDENV_H
