// The web view's key filter (the Japanese input-mode keys go to the remote desktop through the
// native client, never to the page; Control+Q closes no window that shows a remote desktop) and
// its context menu (navigation entries only).

#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QWebEnginePage>
#include <QWindow>

#include "../../NativeClient/FakeServerProxy.h"
#include "NativeClient.h"
#include "NativeClientWebSocketEvent.h"
#include "ViewGeometryFixture.h"
#include "WebSocketTestPeer.h"
#include "WekWebSocket.h"

using namespace wektest;

namespace {

class ClientWebViewKeysSlowTest : public ViewGeometryFixture {
protected:
    void SetUp() override {
        ViewGeometryFixture::SetUp();
        wek::NativeClient::destroyInstance();
        m_previousFactory = wek::NativeClient::setServerProxyFactory(m_recorder.factory());
        wek::NativeClient::getInstance()->startThread(-1);
        wek::NativeClient::getInstance()->addEvent(new wek::NativeClientWebSocketEvent(
            new wek::WekWebSocket(m_peer.connect(), false, false, "page"), "ID"));
        ASSERT_TRUE(m_recorder.waitFor("start Session 0", kWaitMs));
    }
    void TearDown() override {
        ViewGeometryFixture::TearDown();
        wek::NativeClient::destroyInstance();
        wek::NativeClient::setServerProxyFactory(m_previousFactory);
    }

    // A key press and release as X11 delivers it: the keysym is the native virtual key.
    static void pressAndRelease(QWidget* target, Qt::Key key, quint32 keysym,
                                Qt::KeyboardModifiers modifiers) {
        QKeyEvent press(QEvent::KeyPress, key, modifiers, 0, keysym, 0);
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, key, modifiers, 0, keysym, 0);
        QApplication::sendEvent(target, &release);
    }

    std::vector<std::string> sent() const {
        std::vector<std::string> texts;
        for (const auto& message : m_recorder.controlMessages()) texts.push_back(message.text);
        return texts;
    }

    wektest::ProxyRecorder m_recorder;
    wektest::WebSocketTestPeer m_peer;
    wek::NativeClientServerProxyFactory m_previousFactory;
};

std::string keyMessage(const char* code, const char* key, bool up, int mods) {
    return std::string("{\"C\":\"") + code + "\",\"Evt\":\"" + (up ? "keyup" : "keydown") + "\",\"K\":\"" +
           key + "\",\"KU16\":0,\"Mods\":" + std::to_string(mods) + ",\"OS\":\"MacOS\",\"type\":2}";
}

TEST_F(ClientWebViewKeysSlowTest, InputModeKeysGoToTheRemoteDesktopOnRelease) {
    Window& window = openWindow(1000, 700);
    load(window, TestPage{});
    ASSERT_TRUE(focus(window));
    QWidget* target = renderWidget(window);
    ASSERT_NE(target, nullptr);

    struct Case {
        Qt::Key key;
        quint32 keysym;
        Qt::KeyboardModifiers modifiers;
        const char* code;
        const char* name;
        int mods;  // shift 8, control 4, alt 2, meta 1 in the message
    };
    const Case cases[] = {
        {Qt::Key_Hiragana_Katakana, 0xff27, Qt::ShiftModifier, "Lang1", "KanjiMode", 8},
        {Qt::Key_Eisu_toggle, 0xff30, Qt::ShiftModifier, "Lang2", "Eisu", 8},
        {Qt::Key_Eisu_toggle, 0xff30, Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier, "Lang2",
         "Eisu", 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const std::size_t before = sent().size();
        QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers, 0, c.keysym, 0);
        QApplication::sendEvent(target, &press);
        EXPECT_EQ(sent().size(), before);  // nothing on the press
        QKeyEvent release(QEvent::KeyRelease, c.key, c.modifiers, 0, c.keysym, 0);
        QApplication::sendEvent(target, &release);
        const std::vector<std::string> messages = sent();
        ASSERT_EQ(messages.size(), before + 2);
        EXPECT_EQ(messages[before], keyMessage(c.code, c.name, false, c.mods));
        EXPECT_EQ(messages[before + 1], keyMessage(c.code, c.name, true, c.mods));
    }

    // h and f (0x68 and 0x66, the macOS codes of Kana and Eisu) reach the page; the page saw
    // nothing before them.
    QTest::keyClick(target, Qt::Key_H);
    QTest::keyClick(target, Qt::Key_F);
    EXPECT_TRUE(waitUntil([&] { return text(window, "record.keys.join(' ')") == "down:h up:h down:f up:f"; }))
        << text(window, "record.keys.join(' ')").toStdString();
    EXPECT_EQ(sent().size(), 6u);

    // A view without the keyboard focus acts on no key (the focus is in another window).
    QLineEdit elsewhere;
    elsewhere.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&elsewhere, kWaitMs));
    elsewhere.activateWindow();
    QApplication::setActiveWindow(&elsewhere);
    elsewhere.setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == &elsewhere; }));
    ASSERT_FALSE(window.view->hasFocus());
    pressAndRelease(target, Qt::Key_Hiragana_Katakana, 0xff27, Qt::ShiftModifier);
    pressAndRelease(target, Qt::Key_F11, 0xffc8, Qt::ControlModifier);
    EXPECT_EQ(sent().size(), 6u);
    EXPECT_FALSE(window.view->isFullScreenEnabled());
}

// A close of the canvas window or of the view's window while a remote desktop is shown and
// Control is held (Control+Q) is ignored: the window gets a Q press and release with the held
// modifiers instead, which the page receives. Without a canvas, or without Control, or for another
// window, the close goes through.
TEST_F(ClientWebViewKeysSlowTest, ControlHeldCloseOfARemoteDesktopWindowBecomesAQKey) {
    // The key events a window receives, as "<down|up>:<key>:<ctrl or nothing>".
    struct KeyRecorder : QObject {
        QStringList keys;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease) {
                auto* key = static_cast<QKeyEvent*>(e);
                keys << QString("%1:%2:%3")
                            .arg(e->type() == QEvent::KeyPress ? "down" : "up")
                            .arg(QKeySequence(key->key()).toString().toLower())
                            .arg(key->modifiers().testFlag(Qt::ControlModifier) ? "ctrl" : "");
            }
            return false;
        }
    };
    struct Case {
        const char* name;
        bool canvas;
        bool control;
        bool viewWindow;  // the window closed is named as the view's own (a view without canvas widget)
        bool closes;
    };
    const Case cases[] = {
        {"canvas, control", true, true, false, false},
        {"view's window, canvas, control", true, true, true, false},
        {"no canvas, control", false, true, false, true},
        {"canvas, no control", true, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Window& window = openWindow(1000, 700);
        TestPage page;
        page.canvas = c.canvas;
        load(window, page);
        ASSERT_TRUE(focus(window));
        window.view->queryCanvasGeometry();
        const GlViewport shown = c.canvas ? GlViewport{10, 90, 800, 600} : GlViewport{0, 700, 0, 0};
        ASSERT_TRUE(waitUntil([&] { return viewport(window) == shown; }));
        ASSERT_EQ(c.canvas, window.view->canvasPresent());
        QWidget* target = renderWidget(window);
        ASSERT_NE(target, nullptr);
        if (c.control) QTest::keyPress(target, Qt::Key_Control, Qt::ControlModifier);

        // Qt names the platform window after the widget's class.
        QWindow* canvasWindow = window.canvas->windowHandle();
        ASSERT_NE(canvasWindow, nullptr);
        ASSERT_EQ(canvasWindow->objectName(), QStringLiteral("ClientGLWidgetClassWindow"));
        QWindow viewWindow;
        viewWindow.setObjectName(QStringLiteral("ClientWebViewClassWindow"));
        QPointer<QWindow> closed = c.viewWindow ? &viewWindow : canvasWindow;
        KeyRecorder recorder;
        closed->installEventFilter(&recorder);
        QCloseEvent close;
        QApplication::sendEvent(closed, &close);
        EXPECT_EQ(c.closes, close.isAccepted());
        EXPECT_EQ(c.closes, !window.canvas->isVisible());
        if (!c.closes) {
            EXPECT_TRUE(waitUntil([&] { return recorder.keys.size() == 2; }));
            EXPECT_EQ(recorder.keys, (QStringList{"down:q:ctrl", "up:q:ctrl"}));
        }
        if (!c.closes && !c.viewWindow) {
            // The canvas window hands them on to the focused page.
            EXPECT_TRUE(waitUntil([&] {
                return text(window, "record.keys.slice(-2).join(' ')") == "down:q up:q";
            })) << text(window, "record.keys.join(' ')").toStdString();
        }
        if (closed) closed->removeEventFilter(&recorder);
        // Control up again, for the application's modifier state too (the view's render widget may
        // have been replaced meanwhile).
        if (c.control) QTest::keyRelease(window.view, Qt::Key_Control, Qt::NoModifier);
        closeWindow(window);
        m_windows.clear();
    }
}

TEST_F(ClientWebViewKeysSlowTest, ContextMenuKeepsOnlyTheNavigationEntries) {
    Window& window = openWindow(1000, 700);
    load(window, TestPage{});
    load(window, TestPage{});  // something to go back to
    QWidget* target = renderWidget(window);
    ASSERT_NE(target, nullptr);
    QWebEnginePage* page = window.view->currentPage();
    const QList<QAction*> navigation = {page->action(QWebEnginePage::Back),
                                        page->action(QWebEnginePage::Forward)};

    // Counts the menus shown.
    struct MenuCounter : QObject {
        int shown = 0;
        bool eventFilter(QObject* obj, QEvent* e) override {
            if (e->type() == QEvent::Show && qobject_cast<QMenu*>(obj)) ++shown;
            return false;
        }
    } counter;
    qApp->installEventFilter(&counter);

    // The engine offers neither entry for a text field: no menu. The engine answers clicks in
    // order, so the next click's menu shows that this one made none.
    QTest::mouseClick(target, Qt::RightButton, Qt::NoModifier, QPoint(900, 315));
    for (const QPoint& at : {QPoint(500, 650), QPoint(860, 205)}) {  // empty area, link
        SCOPED_TRACE(at.x());
        const int before = counter.shown;
        QTest::mouseClick(target, Qt::RightButton, Qt::NoModifier, at);
        QMenu* menu = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            return menu != nullptr;
        }));
        EXPECT_EQ(counter.shown, before + 1);
        EXPECT_EQ(menu->actions(), navigation);
        menu->close();
        ASSERT_TRUE(waitUntil([] { return QApplication::activePopupWidget() == nullptr; }));
    }
    EXPECT_EQ(counter.shown, 2);
    qApp->removeEventFilter(&counter);
}

}  // namespace
