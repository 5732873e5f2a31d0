// ClientProgram.h
//
// The desktop client's start-up and run, called by the program entry with the process's
// arguments: the root rule (first, before anything is written), the native client's start-up
// (command line, configuration, logger, USB forwarding, decoders, TLS, the probe of the
// configured address, with the shell's probes installed), Qt's surface format and attributes,
// the "vlm" scheme, the application object with the open-URL filter, OpenGL buffering and check
// (or the OpenGL self-test, which ends the run), the native client's thread, the js-bridge, the
// local clipboard, the main window with its connect view, the connect dialog when nothing is
// configured, and the event loop.
//
// Main thread only; it becomes the user-interface thread. Returns the exit code: the event loop's
// result, or -2 (root refused), -1 (OpenGL abort or failed self-test), 0 (self-test passed). The
// native client's start-up may end the process itself (help, version, configuration written,
// bad command line), and so does a display that cannot be opened (-5, DisplayOpening.h), with a
// line naming it on standard error and in the log.

#ifndef CLIENTPROGRAM_H
#define CLIENTPROGRAM_H

#include <QApplication>

// The application name, also the product text of the start message and the root refusal.
extern const char* const kClientApplicationName;
// The application version.
extern const char* const kClientApplicationVersion;

// The application object: deletes the main window, when there is one, before the application.
class MyQApplication : public QApplication {
public:
    MyQApplication(int& argc, char** argv);
    ~MyQApplication() override;
};

int runClientProgram(int argc, char** argv);

#endif  // CLIENTPROGRAM_H
