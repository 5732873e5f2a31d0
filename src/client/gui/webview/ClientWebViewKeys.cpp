// ClientWebViewKeys.cpp
//
// The view's key filter, the render-widget hook and the trimmed context menu.
//
// The filter sits on the application object (and on the view's render widget), so it sees the
// events of every object, for every view. With the keyboard focus in the view it:
// - sends the two input-mode keys of Japanese keyboards, which the page cannot see, to the
//   remote desktop through the native client (key-down and key-up on the release);
// - toggles full screen on Ctrl+F11 and tells the page with a mozfullscreenchange event;
// - while a remote desktop canvas is shown and Control is held, keeps the canvas window and the
//   view's window from closing (Control+Q, the quit combination): the close is ignored and the
//   window gets a Q press and release with the held modifiers, which reach the page and through
//   it the remote desktop. Without a canvas such a window closes as usual.
// Whenever a render widget paints, with or without focus, the view asks its page for the canvas
// geometry.

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QWebEnginePage>

#include "ClientWebView.h"
#include "NativeClient.h"
#include "WekLogger.h"

namespace {

// The engine's widget that shows a page; its real class name shows once it is polished (while
// being added it still reports "QWidget").
const char* const kRenderWidgetClass = "QtWebEngineCore::RenderWidgetHostViewQtDelegateWidget";

// The input-mode keys, by X11 keysym (the native virtual key of a Qt key event on X11), and what
// the native client sends for them.
#define VELMORA_INPUT_MODE_KEYS(X)                                 \
    X(0xff27, "Lang1", "KanjiMode") /* Hiragana_Katakana (Kana) */ \
    X(0xff30, "Lang2", "Eisu")      /* Eisu_toggle */

struct InputModeKey {
    quint32 keysym;
    const char* code;
    const char* key;
};

const InputModeKey kInputModeKeys[] = {
#define VELMORA_INPUT_MODE_KEY_ROW(keysym, code, key) {keysym, code, key},
    VELMORA_INPUT_MODE_KEYS(VELMORA_INPUT_MODE_KEY_ROW)
#undef VELMORA_INPUT_MODE_KEY_ROW
};

const InputModeKey* inputModeKey(quint32 nativeVirtualKey) {
    for (const InputModeKey& key : kInputModeKeys)
        if (key.keysym == nativeVirtualKey) return &key;
    return nullptr;
}

// The full-screen toggle: Ctrl+F11 (the combination the page's hint names).
constexpr Qt::Key kFullScreenKey = Qt::Key_F11;
constexpr Qt::KeyboardModifier kFullScreenModifier = Qt::ControlModifier;

const char* const kFullScreenChangeScript = "document.dispatchEvent(new Event('mozfullscreenchange'));";

// The platform windows of the canvas widget and of the view: Qt names a widget's window after
// its class ("<class>ClassWindow") unless the widget has an object name.
const char* const kQuitGuardedWindows[] = {"ClientGLWidgetClassWindow", "ClientWebViewClassWindow"};

bool isQuitGuardedWindow(const QObject* obj) {
    for (const char* name : kQuitGuardedWindows)
        if (obj->objectName() == QLatin1String(name)) return true;
    return false;
}

// Posts a Q press and release to the window, each with the modifiers held when it is made.
void postQuitKey(QObject* window) {
    for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease})
        QCoreApplication::postEvent(
            window,
            new QKeyEvent(type, Qt::Key_Q, QGuiApplication::keyboardModifiers(), QString(), false, 1));
}

// The context menu entries that stay.
const char* const kKeptMenuEntries[] = {"&Back", "&Forward"};

}  // namespace

bool ClientWebView::event(QEvent* e) {
    // A new render widget reports its real class name only once polished.
    if (e->type() == QEvent::ChildPolished) {
        QObject* child = static_cast<QChildEvent*>(e)->child();
        // Installing again (a child polished twice) only moves the filter to the front.
        if (child && qstrcmp(child->metaObject()->className(), kRenderWidgetClass) == 0)
            child->installEventFilter(this);
    }
    return QWebEngineView::event(e);
}

bool ClientWebView::eventFilter(QObject* obj, QEvent* e) {
    const QEvent::Type type = e->type();
    const bool isKey = type == QEvent::KeyPress || type == QEvent::KeyRelease;
    if (isKey && hasFocus()) {
        auto* keyEvent = static_cast<QKeyEvent*>(e);
        if (keyEvent->key() == Qt::Key_Control) m_controlKeyDown = type == QEvent::KeyPress;
        if (const InputModeKey* key = inputModeKey(keyEvent->nativeVirtualKey())) {
            if (type == QEvent::KeyRelease) {
                const Qt::KeyboardModifiers mods = keyEvent->modifiers();
                const bool shift = mods.testFlag(Qt::ShiftModifier);
                const bool control = mods.testFlag(Qt::ControlModifier);
                const bool alt = mods.testFlag(Qt::AltModifier);
                const bool meta = mods.testFlag(Qt::MetaModifier);
                wek::NativeClient::sendKeyEvent(key->code, key->key, false, shift, control, alt, meta);
                wek::NativeClient::sendKeyEvent(key->code, key->key, true, shift, control, alt, meta);
            }
            return true;
        }
        if (type == QEvent::KeyPress && keyEvent->key() == kFullScreenKey &&
            keyEvent->modifiers().testFlag(kFullScreenModifier)) {
            if (m_isShuttingDown) return true;
            if (m_fullScreenEnabled) {
                WEK_LOG(wek::WEK_LOG_DEBUG, "Disable FullScreen Requested");
                disableFullScreen();
            } else {
                WEK_LOG(wek::WEK_LOG_DEBUG, "Enable FullScreen Requested");
                enableFullScreen();
            }
            runGuardedScript(QString::fromLatin1(kFullScreenChangeScript));
            return true;
        }
    }
    if (type == QEvent::Close && hasFocus() && m_controlKeyDown && m_canvasPresent &&
        isQuitGuardedWindow(obj)) {
        e->ignore();
        postQuitKey(obj);
        return true;
    }
    if (type == QEvent::Paint && qstrcmp(obj->metaObject()->className(), kRenderWidgetClass) == 0)
        queryCanvasGeometry();
    return QObject::eventFilter(obj, e);
}

void ClientWebView::contextMenuEvent(QContextMenuEvent* e) {
    QWebEnginePage* current = page();
    if (!current) return;
    QMenu* menu = current->createStandardContextMenu();
    if (!menu) return;
    // The engine names its navigation entries without mnemonics here ("Back"): its own Back and
    // Forward actions are kept as well as entries of the two texts.
    const QAction* back = current->action(QWebEnginePage::Back);
    const QAction* forward = current->action(QWebEnginePage::Forward);
    const QList<QAction*> actions = menu->actions();
    for (QAction* action : actions) {
        bool keep = action == back || action == forward;
        for (const char* entry : kKeptMenuEntries) keep = keep || action->text() == QLatin1String(entry);
        if (!keep) menu->removeAction(action);
    }
    // Nothing to offer: no empty menu.
    if (menu->actions().isEmpty()) {
        delete menu;
        return;
    }
    menu->setAttribute(Qt::WA_DeleteOnClose, true);
    menu->popup(e->globalPos());
}
