// ClientGLVersionTest.cpp
//
// The OpenGL check of the start-up and the prompt shown when OpenGL is missing.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "CapturingChannel.h"
#include "ClientGLVersion.h"

namespace {

// Checks the OpenGL start-up test against the real display once, then sets the static version
// fields by hand to drive the decision, the prompt text and the prompt itself. Those statics
// outlive a test, so each test writes the values it needs and the fixture clears them afterwards.
// The prompt blocks its caller, so a timer answers it from inside the modal event loop. A fresh
// log capture per test backs the checks on logged lines.
class GLVersionTest : public ::testing::Test {
protected:
    void TearDown() override {
        ClientGLVersion::m_versionString.clear();
        ClientGLVersion::m_majorVersion = 0;
        ClientGLVersion::m_minorVersion = 0;
    }
    wektest::ScopedCaptureLogger m_log{"trace"};
};

TEST_F(GLVersionTest, PassesUnderTheVirtualDisplay) {
    EXPECT_TRUE(ClientGLVersion::checkOpenGLVersion());
    EXPECT_GE(ClientGLVersion::m_majorVersion, 2);
    // The expected line is built from the stored numbers, because the display's actual version is
    // not known here.
    EXPECT_TRUE(
        m_log.channel().contains("OpenGL Version: " + std::to_string(ClientGLVersion::m_majorVersion) + "." +
                                 std::to_string(ClientGLVersion::m_minorVersion)));
    EXPECT_FALSE(ClientGLVersion::m_versionString.empty());
}

TEST_F(GLVersionTest, VersionTexts) {
    const struct {
        const char* text;
        bool passes;
        const char* line;
    } cases[] = {
        {"2.1 Mesa 22.3.6", true, "OpenGL Version: 2.1"}, {"2.0 Mesa 22.3.6", false, "OpenGL Version: 2.0"},
        {"", false, "Can't determine OpenGL Version."},   {"2.1.0 Vendor", true, "OpenGL Version: 2.1"},
        {"3.0", false, "OpenGL Version pre 2.1"},  // no blank: nothing read
        {"x.y Vendor", false, "OpenGL Version pre 2.1"},
    };
    for (const auto& c : cases) {
        // Without this, a line logged by an earlier case could satisfy the contains check of a
        // later one.
        m_log.channel().clear();
        ClientGLVersion::m_versionString = c.text;
        // Zero numbers force the text to be read. With "2.1.0 Vendor" the part before the blank
        // gives 2.1 and passes.
        ClientGLVersion::m_majorVersion = 0;
        ClientGLVersion::m_minorVersion = 0;
        EXPECT_EQ(ClientGLVersion::versionSufficient(), c.passes) << c.text;
        EXPECT_TRUE(m_log.channel().contains(c.line)) << c.text;
    }
    // Integer queries win over the text.
    ClientGLVersion::m_versionString = "whatever";
    ClientGLVersion::m_majorVersion = 4;
    ClientGLVersion::m_minorVersion = 1;
    EXPECT_TRUE(ClientGLVersion::versionSufficient());
}

TEST_F(GLVersionTest, PromptTexts) {
    ClientGLVersion::m_majorVersion = 2;
    ClientGLVersion::m_minorVersion = 0;
    EXPECT_EQ(
        ClientGLVersion::missingSupportText(),
        "OpenGL version 2.1 is required for optimal graphics performance.  Found OpenGL version '2.0.\n\n"
        "You may continue without OpenGL support, but performance will suffer.  If you are running on a "
        "virtual machine, make sure video hardware acceleration is turned on.\n\n");
    // Major 0 stands for an unknown version, so the text says "earlier than 2.1" instead of
    // quoting a number.
    ClientGLVersion::m_majorVersion = 0;
    EXPECT_EQ(
        ClientGLVersion::missingSupportText(),
        "OpenGL version 2.1 is required for optimal graphics performance.  Found OpenGL version earlier than "
        "2.1.\n\n"
        "You may continue without OpenGL support, but performance will suffer.  If you are running on a "
        "virtual machine, make sure video hardware acceleration is turned on.\n\n");
}

// Answers the prompt once it is shown: `answer` gets the box.
bool answerPrompt(const std::function<void(QMessageBox&)>& answer) {
    // The call at the end returns only when the box is closed, so the timer must be running before
    // it. Ticks arrive through the box's own event loop, and the references captured here stay
    // valid because this function is still on the stack.
    QTimer timer;
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) return;
        // Stopped before answering, so a later tick cannot answer the same box twice.
        timer.stop();
        answer(*box);
    });
    timer.start();
    return ClientGLVersion::checkMissingOpeGLSupportUserInput();
}

TEST_F(GLVersionTest, PromptAbortsByDefaultAndOnEscape) {
    ClientGLVersion::m_majorVersion = 2;
    ClientGLVersion::m_minorVersion = 0;
    QString title, defaultButton, text;
    EXPECT_FALSE(answerPrompt([&](QMessageBox& box) {
        title = box.windowTitle();
        text = box.text();
        defaultButton = box.defaultButton() ? box.defaultButton()->text() : QString();
        QTest::keyClick(&box, Qt::Key_Escape);
    }));
    EXPECT_EQ(title.toStdString(), "Can't use OpenGL for graphics");
    EXPECT_EQ(text.toStdString(), ClientGLVersion::missingSupportText());
    EXPECT_EQ(defaultButton.toStdString(), "Abort");
    // Return presses the default button, so this also proves that the default is the one that
    // yields false.
    EXPECT_FALSE(answerPrompt([](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Return); }));
    EXPECT_TRUE(answerPrompt([](QMessageBox& box) {
        for (QAbstractButton* button : box.buttons())
            if (button->text() == "Proceed without OpenGL support") button->click();
    }));
}

}  // namespace
