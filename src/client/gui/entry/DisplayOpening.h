// DisplayOpening.h
//
// Making the application object opens the display. When that display cannot be opened, Qt ends
// the process with a fatal message and an abort, and once the log is open that message goes
// nowhere the user looks (the logger points standard error at the null device). While a
// DisplayOpening is armed, such an end becomes a plain line naming the display, written to
// standard error as it was when the object was made and to the log (when a logger exists), and
// an exit with the object's code, never an abort.
//
//     DisplayOpening opening(kExitCode);   // before the logger starts: keeps standard error
//     ...
//     opening.arm();
//     QApplication app(argc, argv);       // a display that cannot be opened ends the process here
//     opening.disarm();
//
// One object is armed at a time. Main thread only (the thread that makes the application
// object). Writes no file of its own; the line names the display as the environment gives it.

#ifndef DISPLAYOPENING_H
#define DISPLAYOPENING_H

#include <QtGlobal>
#include <string>

class DisplayOpening {
public:
    // Exit code of a start whose display cannot be opened.
    static constexpr int kExitCode = -5;

    // Keeps a copy of standard error; `exitCode` ends a start whose display cannot be opened.
    explicit DisplayOpening(int exitCode);
    // Disarms and closes the copy.
    ~DisplayOpening();
    DisplayOpening(const DisplayOpening&) = delete;
    DisplayOpening& operator=(const DisplayOpening&) = delete;

    // Installs the message handler that watches for Qt's fatal message.
    void arm();
    // Puts the earlier message handler back.
    void disarm();

    // "Can't open display ':999'", or the platform's display, from the environment: the X
    // display of DISPLAY unless QT_QPA_PLATFORM chooses another platform (the Wayland display of
    // WAYLAND_DISPLAY, or the platform's name).
    static std::string displayLine();

private:
    static void handleMessage(QtMsgType type, const QMessageLogContext& context, const QString& message);
    [[noreturn]] void endProcess();

    int m_exitCode;
    int m_errorCopy;
    QtMessageHandler m_previous = nullptr;
    bool m_armed = false;
};

#endif  // DISPLAYOPENING_H
