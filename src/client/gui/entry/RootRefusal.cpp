// RootRefusal.cpp

#include "RootRefusal.h"

#include <QMessageBox>
#include <cstring>

#include "WekLogger.h"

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
    // No logger exists yet: the line goes to standard output only.
    wek::WekLogger::critical(title + ".  " + text);
    QMessageBox box(QMessageBox::Critical, QString::fromStdString(title), QString::fromStdString(text),
                    QMessageBox::Ok);
    box.setDefaultButton(static_cast<QPushButton*>(nullptr));
    box.exec();
}
