// The open-URL filter: a posted open-URL event starts the given program with the URL and ends an
// instance that has not started loading a page; a failed start keeps the instance running.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFileOpenEvent>
#include <QTimer>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>

#include "CapturingChannel.h"
#include "FileOpenEventFilter.h"
#include "TestTempDir.h"
#include "ThreadTestSupport.h"

namespace {

const char* const kLink = "vlm://127.0.0.1/?user=u";
// Exit code the test's own guard gives the loop: the filter did not end it.
constexpr int kStillRunning = 42;
// Exit code of the bound on the whole loop.
constexpr int kNeverEnded = 43;

class FileOpenEventFilterTest : public testing::Test {
protected:
    void SetUp() override {
        const char* home = std::getenv("HOME");
        m_home = home ? home : "";
        // The program writes its arguments, one per line, to a file of the test.
        m_program = m_dir.file("program.sh");
        std::ofstream script(m_program);
        script << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '" << m_dir.file("args.tmp")
               << "'\nmv '" << m_dir.file("args.tmp") << "' '" << m_dir.file("args") << "'\n";
        script.close();
        ::chmod(m_program.c_str(), 0700);
        qApp->installEventFilter(&m_filter);
    }
    void TearDown() override {
        qApp->removeEventFilter(&m_filter);
        FileOpenEventFilter::setProgram(QString());
        FileOpenEventFilter::setLoadStartedQuery({});
        ::setenv("HOME", m_home.c_str(), 1);
    }

    // Posts the open-URL event and runs the application's loop until the filter ends it or, right
    // after the event, the test's guard does. The filter asks whether a load started (answered
    // `loadStarted`) just before it would end the loop; then the guard stands back, so that the
    // loop's result is the filter's (a bound guards against a loop that never ends).
    int postAndRun(bool loadStarted) {
        bool asked = false;
        FileOpenEventFilter::setLoadStartedQuery([&asked, loadStarted] {
            asked = true;
            return loadStarted;
        });
        QCoreApplication::postEvent(qApp, new QFileOpenEvent(QUrl(QString::fromLatin1(kLink))));
        QTimer::singleShot(0, qApp, [&asked, loadStarted] {
            if (!asked || loadStarted) QCoreApplication::exit(kStillRunning);
        });
        QTimer bound;
        bound.setSingleShot(true);
        QObject::connect(&bound, &QTimer::timeout, [] { QCoreApplication::exit(kNeverEnded); });
        bound.start(30000 * wektest::waitScale());
        return QApplication::exec();
    }

    std::string arguments() {
        std::ifstream in(m_dir.file("args"));
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    wektest::TempDir m_dir{"fileopen"};
    std::string m_program;
    std::string m_home;
    FileOpenEventFilter m_filter;
    wektest::ScopedCaptureLogger m_capture{"trace"};
};

TEST_F(FileOpenEventFilterTest, BeforeAnyLoadStartsTheProgramAndEnds) {
    FileOpenEventFilter::setProgram(QString::fromStdString(m_program));
    EXPECT_EQ(postAndRun(false), 0);
    ASSERT_TRUE(wektest::eventually(
        10000, [&] { return QFile::exists(QString::fromStdString(m_dir.file("args"))); }));
    EXPECT_EQ(arguments(), std::string(kLink) + "\n");
}

TEST_F(FileOpenEventFilterTest, AfterALoadStartedKeepsRunning) {
    FileOpenEventFilter::setProgram(QString::fromStdString(m_program));
    EXPECT_EQ(postAndRun(true), kStillRunning);
    ASSERT_TRUE(wektest::eventually(
        10000, [&] { return QFile::exists(QString::fromStdString(m_dir.file("args"))); }));
    EXPECT_EQ(arguments(), std::string(kLink) + "\n");
}

TEST_F(FileOpenEventFilterTest, FailedStartIsLoggedAndKeepsRunning) {
    FileOpenEventFilter::setProgram(QString::fromStdString(m_dir.file("missing-program")));
    EXPECT_EQ(postAndRun(false), kStillRunning);
    EXPECT_TRUE(m_capture.channel().contains("Can't start a new client for the link '"));
}

TEST_F(FileOpenEventFilterTest, OtherEventsPassThrough) {
    QEvent event(QEvent::User);
    EXPECT_FALSE(m_filter.eventFilter(qApp, &event));
}

}  // namespace
