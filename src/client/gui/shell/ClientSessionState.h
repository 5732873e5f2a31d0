// ClientSessionState.h
//
// The shell's state of the current session, one record for the process: the configured server
// address, the session server address, the broker address, the user and broker credentials, and
// the broker flags; with the validation every address passes before it is stored and the tests
// the page policy and the connect views ask of a URL.
//
// Thread: the thread that runs start-up and then the Qt event loop (the record has no lock).
// The values the native connections read on their own threads (secure flag, port, ignore flag)
// live in the guarded wek::SessionValues record; the ignore flag is kept only there.
//
// Logging: a URL reaches the log only as cleanedURLString gives it (no user name, no password,
// no user information). Credentials are never logged. No operation throws.

#ifndef WEK_CLIENTSESSIONSTATE_H
#define WEK_CLIENTSESSIONSTATE_H

#include <QString>
#include <QUrl>
#include <string>

// --- URL validation ---
// A scheme-less text gets "https://" (logging the defaulting line); only http and https are
// taken; a missing port becomes 443 / 80 and is kept in the text, while a port given as 0 or
// one out of range is refused as any malformed address is; an empty path becomes "/".
// On success `result` is the validated URL; on failure `result` is unchanged and `error` holds
// the reason ("" for empty input).
bool setValidatedURL(QString url, QUrl& result, QString& error);
// The same on UTF-8 text; `result` is the validated URL's text, or emptied on failure.
bool setValidatedURL(std::string url, std::string& result);

// --- Credentials and flags ---
std::string getSessionUser();
void setCurrentUsername(std::string name);
std::string getSessionPassword();
void setCurrentPassword(std::string password);
std::string getBrokerUser();
void setBrokerUsername(std::string name);
std::string getBrokerPassword();
void setBrokerPassword(std::string password);
bool getSessionIgnoreSSLErrors();
void setCurrentSessionIgnoreSSLErrorFlag(bool ignore);
bool hasBrokerCredentials();

// --- Where the user's credentials belong ---
// Whether two URLs have one origin: scheme and host (both without case) and the port (the
// scheme's default when none is given); false when either is empty or has no host.
bool isSameOrigin(const QUrl& a, const QUrl& b);
// The origin the user's credentials were given for: the target of the link that carried them;
// else the configured server address; else the address this run was started for (the command
// line's or the files', StartingCredentials) although it could not be used, never an address
// picked in the connect dialog or its history instead. The session server address only when that
// broker chose it, or when no address was named at all (then only what the command line gave
// itself is held). Empty when none of them is known.
QUrl credentialsOrigin();
// A link carried a user name or a password for `target`: from now on the credentials belong to
// it. When the credentials belonged to another origin, the one the link did not give is emptied.
void setLinkCredentialsOrigin(const QUrl& target, bool userGiven, bool passwordGiven);
// Whether the user's credentials may be filled into `page`: it has their whole origin (an https
// credential never goes to an http page, nor to another host or port).
bool credentialsBelongTo(const QUrl& page);
// Whether the user's credentials may be copied to the broker in use (a link's "global"): they
// were given for its origin, or this run was started for that broker (or named no address).
bool credentialsBelongToBroker();

// --- Where the broker credentials belong ---
// The stored broker credentials belong to the address the configuration files name
// (wek::g_configuredCredentials), never to a broker the command line or the connect dialog
// names instead. A link carried a broker user name or password (or "global"): from now on they
// belong to the broker in use, whose page followed the link; when they belonged to another
// origin, the one the link did not give is emptied.
void setLinkBrokerCredentialsOrigin(bool userGiven, bool passwordGiven);
// Whether the broker credentials may be filled into the broker page `page`: it has their whole
// origin (scheme, host and port).
bool brokerCredentialsBelongTo(const QUrl& page);
bool serverURLConfigured();
bool brokerServiceEnabled();
void setBrokerServiceEnabled();
bool connectedToBrokerService();

// --- Resets (credentials and ignore flag back to their configured values, as far as they
// belong to the server of this run (StartingCredentials); the credentials belong to the
// configured or session server again, the broker credentials to the files' address) ---
void resetCurrentSession();
void resetCurrentSessionServer();
void resetCurrentSessionBroker();

// --- Server addresses ---
// Validates into the configured address; on failure nothing changes and `error` holds the reason.
bool setConfiguredServerURL(std::string url, std::string& error);
const QUrl& getConfiguredServerURL();
const QUrl& getSessionServerURL();
std::string getSessionServerURLString();
// Stores `url` unchanged (no validation, no log, no further effect).
void setCurrentServerQUrl(QUrl url);
// Validates into the session server address and hands its host to wek::NativeClient::setServer.
// A refused address keeps the old one and does not touch the native client.
bool setCurrentServerURL(QString url, QString& error);
bool setCurrentServerURL(std::string url, QString& error);

// --- Broker address and connection state ---
// An empty text is refused silently; success switches the broker service on for good.
bool setBrokerURL(std::string url);
const QUrl& getBrokerURL();
std::string getBrokerURLString();
void setConnectedToBrokerService();
void setDisconnectedFromBrokerService();
// The broker service is on and the broker address is https.
bool brokerConnectionSecure();

// --- Page and navigation tests ---
// Whether `path` names the page `page` in its last segment ("/app/signin.html", "signin.html").
bool isPathToSpecPage(std::string path, std::string page);
bool isPathToSpecPage(const QUrl& url, std::string page);
// On the broker's host and not one of the server's own pages.
bool isBrokerHost(const QUrl& url);
bool navigationRequestValidServer(const QUrl& url);
bool navigationRequestValidBroker(const QUrl& url);

// The form of a URL that may be written to the log: host, path and port; "user" and "password"
// items (when present) with the value "-----"; every other query item, the user information and
// the fragment dropped; the scheme is https unless the port is 80 (or "secure" is in the query).
// Of a URL whose host could not be read, the path only as far as it cannot hold a password
// (wek::AddressLogPath): "alice:secret@10.0.0.5:8443" is logged as "https:10.0.0.5:8443". Every
// log form of an address the user or a page gave is this one.
std::string cleanedURLString(const QUrl& url);

#endif  // WEK_CLIENTSESSIONSTATE_H
