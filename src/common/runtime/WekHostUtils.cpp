// WekHostUtils.cpp

#include "WekHostUtils.h"

#include <unistd.h>

#include "WekNonce.h"

namespace wek {

namespace {
// Directory of the temporary names.
const char* const kTempDirectory = "/tmp/";
}  // namespace

std::atomic<bool> g_useHPCTimer{false};

void setUseHPCTimer() {
    g_useHPCTimer.store(true);
}

void unsetUseHPCTimer() {
    g_useHPCTimer.store(false);
}

pthread_t at_thdid() {
    return ::pthread_self();
}

// The working directory belongs to the whole process, so a change here shifts how relative paths
// resolve in every thread.
bool ChangeCurrentDirectory(const std::string& path) {
    return ::chdir(path.c_str()) == 0;
}

// For prefix "log" in process 4242 the result is "/tmp/log-", 43 nonce characters, then ".4242";
// the prefix goes in unchanged.
std::string wekTempName(const std::string& prefix) {
    return kTempDirectory + prefix + "-" + createWekNonce() + "." + std::to_string(::getpid());
}

}  // namespace wek
