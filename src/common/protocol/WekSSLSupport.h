// WekSSLSupport.h
//
// TLS set-up of the client. The TLS manager takes the parameters of its default server and
// client contexts from the configuration keys "openSSL.server.*" and "openSSL.client.*" when it
// builds a context on first use. initializeSSLSupport gives these keys the client's defaults
// (a table of fourteen settings: thirteen server keys, the client's verification mode and
// "openSSL.fips") and fills every client key the configuration files leave unset from its server
// key, then logs the TLS library's version.
//
// Run once, on the main thread during start-up, after the configuration files and the command
// line, before any TLS connection. Takes no lock of its own (the registry guards itself).
//
// The private-key passphrase default (12 characters) is made at random when the program starts;
// it is a password setting: never logged, never written to a configuration file.
//
// The same unit finds and checks key and certificate files (checkFilePath, locateCertificate,
// processSSLKeyFileConfig) and installs a fallback pair when they are missing (writeErrorCerts).
// These run at start-up on one thread; g_sslError, g_sslDisabled and g_sslErrorString are plain
// values for that thread. Their log lines name files, never a key's contents.

#ifndef WEK_WEKSSLSUPPORT_H
#define WEK_WEKSSLSUPPORT_H

#include <string>

#include "ConfigConfPathValue.h"
#include "ConfigStringValue.h"
#include "ConfigValue.h"
#include "WekBaseConfig.h"

namespace wek {

// Number of rows of the defaults table and of client keys.
constexpr int kSSLDefaultsCount = 14;
constexpr int kSSLClientKeyCount = 12;

// The defaults table, in order; rows 6 and 7 are password settings.
extern ConfigStringValue* const OPENSSL_CONFIG_DEFAULTS_ARRAY[kSSLDefaultsCount];
// The client keys filled from their server keys, in order.
extern const char* const s_clientSSLKeys[kSSLClientKeyCount];

// The set-up described above. True when it ran through; false after an error, which is logged
// ("Error setting up SSL, ..."); keys written before the error stay. `config` is not needed: the
// registry is reached through its static operations.
bool initializeSSLSupport(WekBaseConfig* config);

// --- Key and certificate files ---

// The client's key and certificate file settings ("openSSL.client.privateKeyFile", default
// "defaultKey.pem"; "openSSL.client.certificateFile", default "defaultCert.pem"; relative names
// against the configuration directory). Constructed, never registered.
extern ConfigConfPathValue clientPrivFilePath;
extern ConfigConfPathValue clientCertFilePath;

// Where a key or certificate given by bare name is looked for, in order, relative to the working
// directory (the program directory once the start-up has run); an empty entry ends the list.
constexpr int kCertificateSearchDirCount = 6;
extern const char* const s_certificateSearchDirs[kCertificateSearchDirCount + 1];

// The names of the fallback pair, in the working directory.
extern const char* const kErrorKeyFileName;   // "defaultErrorKey.pem"
extern const char* const kErrorCertFileName;  // "defaultErrorCert.pem"

// The error state of the checks below: an error was found / TLS is to be disabled / the text of
// the last "not found" line.
extern bool g_sslError;
extern bool g_sslDisabled;
extern std::string g_sslErrorString;

// True when `path` (links followed) is a regular file whose owner-read bit is set and that this
// process may read. notReadable is true exactly when it is a regular file that fails the read
// test. No log line.
bool checkFilePath(std::string path, bool& notReadable);

// True when `file` passes checkFilePath as it is. Otherwise, when it is a bare file name, each
// search directory is tried in order as <dir> + "/" + file; the first that passes replaces `file`
// and the result is true. False otherwise, `file` unchanged.
bool locateCertificate(std::string& file);

// Installs the fallback pair in the working directory. When either file is missing, a fresh pair
// is made (the other file, when present, is removed first, so that key and certificate always
// belong together) and both are created new, owner read and write only (0600), through the
// private-file primitive: never through a link, never over anything that appeared meanwhile.
// The first success in the process logs "Installing error private key at <path>" and "Installing
// error certificate at <path>" (error level). A path with something other than a readable
// regular file (links not followed): critical "Can't access '<path>'.  Disabling openssl/https
// acccess". A file that cannot be written or removed: critical "Can't write to '<path>'.
// Disabling openssl/https acccess". Either failure sets g_sslDisabled, result false.
bool writeErrorCerts();

// Checks the key or certificate file named by `setting` (a text or path setting, loaded here when
// it was not); `kind` names it in the lines ("private
// key", "certificate"). True at once once the fallback is installed. A key the configuration
// does not set: notice "<key> not defined in config file, using default", usedDefault true. A
// file present but not readable: critical "File <path> is not readable.", g_sslError and the
// text kept, false. A missing file is looked for (locateCertificate): found, debug "<key> found
// at '<path>'" and the setting takes that path; not found, critical "<key> not found (<path>)"
// (default name) or "File <path> not found." (configured name), the text kept in
// g_sslErrorString, g_sslError set, result of writeErrorCerts. Then notice "Setting <kind> file
// path (<key>) to <path>" when the path changed, else debug "Configured <kind> file path (<key>)
// = <path>"; true.
bool processSSLKeyFileConfig(ConfigValue<std::string>& setting, bool& usedDefault, std::string kind);

// Forgets the installed fallback and clears the three error values, as at process start: for a
// test that runs the checks again in one process.
void resetSSLKeyFileState();

}  // namespace wek

#endif  // WEK_WEKSSLSUPPORT_H
