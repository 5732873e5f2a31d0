// ClientWebViewScripts.cpp
//
// The form scripts of the web view (fill an element, give another the focus, click one) and the
// guarded way every script of the view reports its result.

#include "ClientWebPage.h"
#include "ClientWebView.h"

namespace {

void runInPage(ClientWebView& view, const std::string& script) {
    view.runGuardedScript(QString::fromUtf8(script.data(), static_cast<int>(script.size())));
}

}  // namespace

std::string escapeSingleQuote(const std::string& text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        if (c == '\'' || c == '\\') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

void ClientWebView::runGuardedScript(const QString& script, std::function<void(const QVariant&)> callback) {
    ClientWebPage* page = m_currentPage.data();
    if (!page) return;
    if (!callback) {
        page->runJavaScript(script);
        return;
    }
    // The engine answers a pending script also when its page goes; the answer then belongs to a
    // page that is no longer shown, or to a view that is shutting down or gone.
    QPointer<ClientWebView> self(this);
    page->runJavaScript(script, [self, page, callback](const QVariant& result) {
        if (!self || self->m_isShuttingDown || self->m_currentPage.data() != page) return;
        callback(result);
    });
}

void ClientWebView::setJSElementValueById(std::string id, std::string value, std::string focusId) {
    id = escapeSingleQuote(id);
    value = escapeSingleQuote(value);
    focusId = escapeSingleQuote(focusId);
    std::string script = "if (document.getElementById('" + id + "')) { document.getElementById('" + id +
                         "').value = '" + value + "';";
    if (!focusId.empty()) script += "  document.getElementById('" + focusId + "').focus();";
    script += "}";
    runInPage(*this, script);
}

void ClientWebView::setJSElementValueByName(std::string name, std::string value, std::string focusName) {
    name = escapeSingleQuote(name);
    value = escapeSingleQuote(value);
    focusName = escapeSingleQuote(focusName);
    std::string script = "if (document.getElementsByName('" + name +
                         "').length > 0) { document.getElementsByName('" + name + "')[0].value = '" + value +
                         "';";
    if (!focusName.empty()) script += "  document.getElementsByName('" + focusName + "')[0].focus();";
    script += "}";
    runInPage(*this, script);
}

void ClientWebView::submitJSComponentById(std::string id) {
    id = escapeSingleQuote(id);
    runInPage(*this, "if (document.getElementById('" + id + "')) { document.getElementById('" + id +
                         "').click(); }");
}

void ClientWebView::submitJSComponentByName(std::string name) {
    name = escapeSingleQuote(name);
    runInPage(*this, "if (document.getElementsByName('" + name +
                         "').length > 0) { document.getElementsByName('" + name + "')[0].click(); }");
}
