// LeakCheck.h
//
// Sanitizer builds check for leaks while the application object still lives: once it is gone,
// the system's libraries have dropped their display and message-bus connections and unloaded
// the OpenGL driver, whose blocks the leak checker then finds with no owner left (Mesa keeps a
// one-time set-up block for the life of the process). After this check the one at exit is
// skipped. Without the address sanitizer it does nothing.
//
// Call on the main thread, once, just before the application object ends. Blocks while the
// checker scans; a leak ends the process with the checker's report.

#ifndef LEAKCHECK_H
#define LEAKCHECK_H

void checkLeaksWhileRunning();

#endif
