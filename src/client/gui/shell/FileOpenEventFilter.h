// FileOpenEventFilter.h
//
// Application event filter that turns the desktop's open-URL event (a "vlm" link opened elsewhere)
// into a new process of the program with that URL as its only argument. An instance whose main
// window has not started loading any page then leaves its event loop with 0 (the new process
// takes over); one that has keeps running beside it.
//
// The new process is the program file of this process (QCoreApplication::applicationFilePath),
// started detached with HOME set to the effective user's home directory; a start that fails is
// logged and this process keeps running. Tests name another program with setProgram.
//
// User-interface thread. One instance, installed on the application object.

#ifndef FILEOPENEVENTFILTER_H
#define FILEOPENEVENTFILTER_H

#include <QObject>
#include <QString>
#include <functional>

class FileOpenEventFilter : public QObject {
    Q_OBJECT

public:
    FileOpenEventFilter() = default;
    ~FileOpenEventFilter() override;

    // True for an open-URL event it handled; every other event goes to QObject::eventFilter.
    bool eventFilter(QObject* watched, QEvent* event) override;

    // The program to start in place of this program's file (empty: this program's file).
    static void setProgram(const QString& program);
    // Whether the main window's view has started loading a page; the default asks the main
    // window's web view (false while there is no main window).
    static void setLoadStartedQuery(std::function<bool()> query);
};

#endif  // FILEOPENEVENTFILTER_H
