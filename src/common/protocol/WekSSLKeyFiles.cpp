// WekSSLKeyFiles.cpp
//
// The key and certificate file checks of the TLS set-up and its fallback pair (see
// WekSSLSupport.h).

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <mutex>

#include "ConfigEntry.h"
#include "Poco/Path.h"
#include "WekCompToken.h"
#include "WekFallbackCertificate.h"
#include "WekFileUtils.h"
#include "WekLogger.h"
#include "WekSSLSupport.h"
#include "WekSafeFile.h"

namespace wek {

namespace {

// Exposed, always written, never commented out.
constexpr unsigned int kPathFlags = CONF_FLAG_NO_COMMENT | CONF_FLAG_ALWAYS_WRITE | CONF_FLAG_EXPOSED;
const char* const kDisabling = "'.  Disabling openssl/https acccess";

// Guards the fallback's installation and its "installed" mark.
std::mutex s_fallbackMutex;
bool s_fallbackInstalled = false;

// What stands at a path, links not followed.
enum class Standing { Missing, ReadableFile, Other };

Standing standingAt(const std::string& path) {
    struct stat status;
    if (::lstat(path.c_str(), &status) != 0) return errno == ENOENT ? Standing::Missing : Standing::Other;
    if (!S_ISREG(status.st_mode)) return Standing::Other;
    bool notReadable = false;
    return checkFilePath(path, notReadable) ? Standing::ReadableFile : Standing::Other;
}

std::string inWorkingDirectory(const char* name) {
    Poco::Path path(name);
    path.makeAbsolute();
    return path.toString();
}

bool refuse(const char* what, const std::string& path) {
    WekLogger::critical(std::string(what) + path + kDisabling);
    g_sslDisabled = true;
    return false;
}

// Creates `path` new with `text`; false when it cannot be created or written whole.
bool createPrivate(const std::string& path, const std::string& text) {
    FILE* file = wekCreatePrivateFile(path);
    if (!file) return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    int error = 0;
    const bool finished = wekFinishFile(file, error) == FileFinish::Done;
    if (written && finished) return true;
    ::unlink(path.c_str());
    return false;
}

bool isBareName(const std::string& file) {
    try {
        return Poco::Path(file).getFileName() == file;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

ConfigConfPathValue clientPrivFilePath("openSSL.client.privateKeyFile", "defaultKey.pem", kPathFlags,
                                       WEK_COMP_SSL);
ConfigConfPathValue clientCertFilePath("openSSL.client.certificateFile", "defaultCert.pem", kPathFlags,
                                       WEK_COMP_SSL);

const char* const s_certificateSearchDirs[kCertificateSearchDirCount + 1] = {
    "../Resources/", "./Resources", "./MacOS/", "../MacOS/", "..", "/etc", ""};

const char* const kErrorKeyFileName = "defaultErrorKey.pem";
const char* const kErrorCertFileName = "defaultErrorCert.pem";

bool g_sslError = false;
bool g_sslDisabled = false;
std::string g_sslErrorString;

bool checkFilePath(std::string path, bool& notReadable) {
    notReadable = false;
    if (checkFileAttributes(path, IS_FILE) != FILE_CHECK_OK) return false;
    struct stat status;
    const bool ownerMayRead = ::stat(path.c_str(), &status) == 0 && (status.st_mode & S_IRUSR) != 0;
    if (ownerMayRead && ::access(path.c_str(), R_OK) == 0) return true;
    notReadable = true;
    return false;
}

bool locateCertificate(std::string& file) {
    bool notReadable = false;
    if (checkFilePath(file, notReadable)) return true;
    if (!isBareName(file)) return false;
    for (const char* const* dir = s_certificateSearchDirs; **dir != '\0'; ++dir) {
        const std::string candidate = std::string(*dir) + "/" + file;
        if (checkFilePath(candidate, notReadable)) {
            file = candidate;
            return true;
        }
    }
    return false;
}

bool writeErrorCerts() {
    std::lock_guard<std::mutex> lock(s_fallbackMutex);
    const std::string keyPath = inWorkingDirectory(kErrorKeyFileName);
    const std::string certPath = inWorkingDirectory(kErrorCertFileName);
    const Standing key = standingAt(keyPath);
    const Standing cert = standingAt(certPath);
    if (key == Standing::Other) return refuse("Can't access '", keyPath);
    if (cert == Standing::Other) return refuse("Can't access '", certPath);
    if (key == Standing::Missing || cert == Standing::Missing) {
        // A key and a certificate made apart would not belong together: both are made anew.
        if (key == Standing::ReadableFile && ::unlink(keyPath.c_str()) != 0)
            return refuse("Can't write to '", keyPath);
        if (cert == Standing::ReadableFile && ::unlink(certPath.c_str()) != 0)
            return refuse("Can't write to '", certPath);
        FallbackKeyPair pair;
        try {
            pair = makeFallbackKeyPair();
        } catch (const std::exception& e) {
            WekLogger::critical(e.what());
            return refuse("Can't write to '", keyPath);
        }
        if (!createPrivate(keyPath, pair.keyPem)) return refuse("Can't write to '", keyPath);
        if (!createPrivate(certPath, pair.certificatePem)) {
            ::unlink(keyPath.c_str());
            return refuse("Can't write to '", certPath);
        }
    }
    if (!s_fallbackInstalled) {
        WekLogger::error("Installing error private key at " + keyPath);
        WekLogger::error("Installing error certificate at " + certPath);
        s_fallbackInstalled = true;
    }
    return true;
}

bool processSSLKeyFileConfig(ConfigValue<std::string>& setting, bool& usedDefault, std::string kind) {
    {
        std::lock_guard<std::mutex> lock(s_fallbackMutex);
        if (s_fallbackInstalled) return true;
    }
    const std::string& key = setting.key();
    const bool configured = setting.inConfigSet();
    if (!configured) {
        WekLogger::notice(key + " not defined in config file, using default");
        usedDefault = true;
    }
    const std::string configuredPath = setting.get();
    std::string path = configuredPath;
    bool notReadable = false;
    if (!checkFilePath(path, notReadable)) {
        if (notReadable) {
            g_sslErrorString = "File " + path + " is not readable.";
            g_sslError = true;
            WekLogger::critical(g_sslErrorString);
            return false;
        }
        if (!locateCertificate(path)) {
            g_sslErrorString =
                configured ? "File " + path + " not found." : key + " not found (" + path + ")";
            g_sslError = true;
            WekLogger::critical(g_sslErrorString);
            return writeErrorCerts();
        }
        WEK_LOG_COMP(WEK_LOG_DEBUG, WEK_COMP_SSL, key << " found at '" << path << "'");
        // The search is relative to the working directory; the setting keeps the absolute form.
        Poco::Path found(path);
        found.makeAbsolute();
        path = found.toString();
        setting.setString(path);
    }
    if (path != configuredPath)
        WekLogger::notice("Setting " + kind + " file path (" + key + ") to " + path);
    else
        WEK_LOG_COMP(WEK_LOG_DEBUG, WEK_COMP_SSL,
                     "Configured " << kind << " file path (" << key << ") = " << path);
    return true;
}

void resetSSLKeyFileState() {
    std::lock_guard<std::mutex> lock(s_fallbackMutex);
    s_fallbackInstalled = false;
    g_sslError = false;
    g_sslDisabled = false;
    g_sslErrorString.clear();
}

}  // namespace wek
