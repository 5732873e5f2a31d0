// BrokerSignIn.cpp
//
// Filling and submitting the broker's sign-in form; the page tests are in BrokerPages.cpp.

#include "BrokerSignIn.h"

#include "ClientWebView.h"
#include "WekCompToken.h"
#include "WekLogger.h"

namespace {

// Components of the broker lines: session management, the shell and the broker page bit.
constexpr std::uint64_t kBrokerLogComponents =
    wek::WEK_COMP_SMGNT | wek::WEK_COMP_QTGUI | wek::WEK_COMP_BROKER_PAGE;

}  // namespace

void signIntoBrokerLeostream(ClientWebView* view, std::string user, std::string password) {
    wek::WekLogger::logComp(wek::WEK_LOG_DEBUG, kBrokerLogComponents, "Setting broker user name to " + user);
    if (!view) return;
    registerVars();
    const std::string userField = s_leoBrokerFieldUserName.get();
    const std::string passwordField = s_leoBrokerFieldPassword.get();
    const std::string submit = s_leoBrokerElementSubmit.get();
    if (s_leoBrokerUseGetByName.get()) {
        view->setJSElementValueByName(userField, user, passwordField);
        view->setJSElementValueByName(passwordField, password, submit);
        view->submitJSComponentByName(submit);
    } else {
        view->setJSElementValueById(userField, user, passwordField);
        view->setJSElementValueById(passwordField, password, submit);
        view->submitJSComponentById(submit);
    }
}

void signIntoBroker(ClientWebView* view, std::string user, std::string password) {
    signIntoBrokerLeostream(view, std::move(user), std::move(password));
}
