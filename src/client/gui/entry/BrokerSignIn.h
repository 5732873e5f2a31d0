// BrokerSignIn.h
//
// Leostream connection broker pages: which page of the broker a URL is (sign-in, sign-out, main
// page), and filling and submitting the broker's sign-in form with the session's broker
// credentials. The generic names forward to the Leostream forms, the only broker kind there is.
//
// A URL is a broker page only when the broker service is on and the URL's scheme, host and port
// are the broker address's (an http page on an https broker's host is none of them), and its
// path names none of the server's own pages.
//
// User-interface thread only. The password is never logged; URLs only as cleanedURLString gives
// them.

#ifndef BROKERSIGNIN_H
#define BROKERSIGNIN_H

#include <QUrl>
#include <string>

#include "ConfigBoolValue.h"
#include "ConfigStringValue.h"

class ClientWebView;

// Names (or ids) of the sign-in form's elements, and whether they are looked up by name.
extern wek::ConfigStringValue s_leoBrokerFieldUserName;  // "Client.Broker.Leostream.UserNameField", "user"
extern wek::ConfigStringValue
    s_leoBrokerFieldPassword;  // "Client.Broker.Leostream.PasswordNameField", "password"
extern wek::ConfigStringValue s_leoBrokerElementSubmit;  // "Client.Broker.Leostream.SubmitName", "submit"
extern wek::ConfigBoolValue s_leoBrokerUseGetByName;     // "Client.Broker.Leostream.UseGetByName", true

// Registers the four settings with the configuration registry, once per process.
void registerVars();

// The broker's root page ("/" or empty path) without the query item "r".
bool isBrokerSignInLeostream(const QUrl& url);
// A path that contains "logout" (case-sensitive).
bool isBrokerSignOutLeostream(const QUrl& url);
// A path that contains "server.pl" (case-sensitive).
bool isBrokerMainPageLeostream(const QUrl& url);
bool isBrokerSignIn(const QUrl& url);
bool isBrokerSignOut(const QUrl& url);
bool isBrokerMainPage(const QUrl& url);

// Fills the user name (focus to the password), the password (focus to the submit element) and
// clicks the submit element, by name or by id as the settings say. Returns at once; the scripts
// run in the page in that order.
void signIntoBrokerLeostream(ClientWebView* view, std::string user, std::string password);
void signIntoBroker(ClientWebView* view, std::string user, std::string password);

#endif  // BROKERSIGNIN_H
