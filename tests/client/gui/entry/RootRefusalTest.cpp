// The root rule: which starts are refused, and the box a refused start shows.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include "CapturingChannel.h"
#include "RootRefusal.h"

namespace {

TEST(RootRefusalTest, OnlyExactlyOneLetsRootStart) {
    struct Case {
        uid_t euid;
        const char* value;  // null: unset
        bool refused;
    };
    const Case cases[] = {
        {0, nullptr, true}, {0, "11", true}, {0, "yes", true},       {0, "", true},
        {0, " 1", true},    {0, "1", false}, {1000, nullptr, false}, {1000, "0", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.euid) + " " + (c.value ? c.value : "(unset)"));
        EXPECT_EQ(rootStartRefused(c.euid, c.value), c.refused);
    }
}

TEST(RootRefusalTest, ReportShowsTheCriticalBoxAndLogsTheTexts) {
    wektest::ScopedCaptureLogger capture{"trace"};
    QString title;
    QString text;
    bool critical = false;
    bool noDefault = false;
    int buttons = 0;
    // The box runs its own loop: a timer answers it once it is the active modal widget.
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        title = box->windowTitle();
        text = box->text();
        critical = box->icon() == QMessageBox::Critical;
        noDefault = box->defaultButton() == nullptr;
        buttons = box->buttons().size();
        box->accept();
    });
    answer.start(20);
    writeRootRefusal("Velmora Client");
    showRootRefusal("Velmora Client");
    EXPECT_EQ(title.toStdString(), "Can't run Velmora Client as root");
    EXPECT_EQ(text.toStdString(), "Running as root isn't supported.  Please run as a different user.");
    EXPECT_TRUE(critical);
    EXPECT_TRUE(noDefault);
    EXPECT_EQ(buttons, 1);
    EXPECT_TRUE(capture.channel().contains(
        "Can't run Velmora Client as root.  Running as root isn't supported.  Please run as a different user."));
}

}  // namespace
