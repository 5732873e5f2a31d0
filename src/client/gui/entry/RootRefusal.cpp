// RootRefusal.cpp

#include "RootRefusal.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "CommandLineValues.h"
#include "CommandLineVersion.h"
#include "DummyPocoApp.h"
#include "WekLogger.h"

namespace {

// The environment variables that name a display or a platform plugin.
const char* const kDisplayVariables[] = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};

// What a help or version request of the refused start printed: 1 when it printed, else 0.
int printRequestedText(int argc, char** argv) {
    wek::CommandLineValues values;
    // Messages about the options belong to the start that runs; this one only looks.
    std::ostringstream ignored;
    wek::DummyPocoApp app(values, ignored);
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
    try {
        app.runWithArguments(args);
    } catch (...) {
        return 0;
    }
    if (app.helpRequested()) {
        app.printHelp(std::cout);
        return 1;
    }
    if (app.versionRequested()) {
        std::cout << wek::fullVersion() << std::endl;
        return 1;
    }
    if (app.versionExtRequested()) {
        std::cout << wek::extendedVersionText() << std::flush;
        return 1;
    }
    return 0;
}

// The refusal line of the start being refused, for the handler below.
std::string s_refusalLine;

// A display that is named but cannot be opened makes the application object end the process
// with a fatal message: the refusal line and exit code then stand.
void endRefusalOnFatal(QtMsgType type, const QMessageLogContext&, const QString& message) {
    std::cerr << message.toLocal8Bit().constData() << std::endl;
    if (type != QtFatalMsg) return;
    std::cerr << s_refusalLine << std::endl;
    std::_Exit(kRootRefusedExitCode);
}

}  // namespace

bool rootStartRefused(uid_t euid, const char* sandboxValue) {
    if (euid != 0) return false;
    return sandboxValue == nullptr || std::strcmp(sandboxValue, "1") != 0;
}

std::string rootRefusalTitle(const std::string& productName) {
    return "Can't run " + productName + " as root";
}

std::string rootRefusalText() {
    return "Running as root isn't supported.  Please run as a different user.";
}

void reportRootRefusal(const std::string& productName) {
    const std::string title = rootRefusalTitle(productName);
    const std::string text = rootRefusalText();
    const std::string line = title + ".  " + text;
    std::cerr << line << std::endl;
    if (wek::WekLogger::m_wekPocoLogger) wek::WekLogger::critical(line);
    QMessageBox box(QMessageBox::Critical, QString::fromStdString(title), QString::fromStdString(text),
                    QMessageBox::Ok);
    box.setDefaultButton(static_cast<QPushButton*>(nullptr));
    box.exec();
}

bool displayNamed() {
    for (const char* name : kDisplayVariables) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return true;
    }
    return false;
}

int refuseRootStart(const std::string& productName, int argc, char** argv) {
    if (printRequestedText(argc, argv) != 0) return 0;
    s_refusalLine = rootRefusalTitle(productName) + ".  " + rootRefusalText();
    if (!displayNamed()) {
        std::cerr << s_refusalLine << std::endl;
        return kRootRefusedExitCode;
    }
    const QtMessageHandler previous = qInstallMessageHandler(endRefusalOnFatal);
    {
        QApplication refusal(argc, argv);
        qInstallMessageHandler(previous);
        reportRootRefusal(productName);
    }
    return kRootRefusedExitCode;
}
