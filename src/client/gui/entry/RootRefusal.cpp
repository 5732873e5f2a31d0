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

#include "CommandLineExit.h"
#include "CommandLineValues.h"
#include "CommandLineVersion.h"
#include "DisplayOpening.h"
#include "DummyPocoApp.h"
#include "LeakCheck.h"
#include "NativeClientStartup.h"
#include "Poco/Exception.h"
#include "WekLogger.h"

namespace {

// The environment variables that name a display or a platform plugin.
const char* const kDisplayVariables[] = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};

// What the command line alone answers, without a display and without writing a file: the help,
// the version texts, and an option error (its line and the help), as for any other user. True
// with the exit code in `exitCode` when it answered.
bool answerCommandLine(int argc, char** argv, int& exitCode) {
    wek::CommandLineValues values;
    // Messages about the values belong to the start that runs; this one only looks.
    std::ostringstream ignored;
    wek::DummyPocoApp app(values, ignored);
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
    try {
        app.runWithArguments(args);
    } catch (const wek::CommandLineExit&) {
        // A refused value: the start is refused all the same.
        return false;
    } catch (const Poco::Exception& e) {
        std::cerr << wek::NativeClientStartup::optionErrorLine(e) << std::endl;
        app.printHelp(std::cout);
        exitCode = wek::NativeClientStartup::kExitOptionError;
        return true;
    } catch (...) {
        return false;
    }
    exitCode = wek::NativeClientStartup::kExitDone;
    if (app.helpRequested()) {
        app.printHelp(std::cout);
        return true;
    }
    if (app.versionRequested()) {
        std::cout << wek::fullVersion() << std::endl;
        return true;
    }
    if (app.versionExtRequested()) {
        std::cout << wek::extendedVersionText() << std::flush;
        return true;
    }
    return false;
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

void writeRootRefusal(const std::string& productName) {
    const std::string line = rootRefusalTitle(productName) + ".  " + rootRefusalText();
    std::cerr << line << std::endl;
    if (wek::WekLogger::m_wekPocoLogger) wek::WekLogger::critical(line);
}

void showRootRefusal(const std::string& productName) {
    QMessageBox box(QMessageBox::Critical, QString::fromStdString(rootRefusalTitle(productName)),
                    QString::fromStdString(rootRefusalText()), QMessageBox::Ok);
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
    int answered = 0;
    if (answerCommandLine(argc, argv, answered)) return answered;
    // The line comes first: whatever happens to the display, standard error has it.
    writeRootRefusal(productName);
    if (!displayNamed()) {
        // No box without a display: the line says why, as a start that cannot open one does.
        std::cerr << DisplayOpening::displayLine() << std::endl;
        return kRootRefusedExitCode;
    }
    DisplayOpening opening(kRootRefusedExitCode);
    opening.arm();
    QApplication refusal(argc, argv);
    opening.disarm();
    showRootRefusal(productName);
    checkLeaksWhileRunning();
    return kRootRefusedExitCode;
}
