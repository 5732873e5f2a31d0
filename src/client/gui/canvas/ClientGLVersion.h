// ClientGLVersion.h
//
// The OpenGL check of the start-up: whether the computer offers OpenGL 2.1 or later, and the
// prompt that lets the user go on without OpenGL or abort. User-interface thread, after the
// application object exists.

#ifndef CLIENTGLVERSION_H
#define CLIENTGLVERSION_H

#include <QOpenGLFunctions_2_0>
#include <QOpenGLWidget>
#include <string>

class ClientGLVersion : public QOpenGLWidget, protected QOpenGLFunctions_2_0 {
public:
    explicit ClientGLVersion(QWidget* parent = nullptr);
    ~ClientGLVersion() override;

    // Makes a context with the default surface format on a hidden window, reads its version
    // (integer queries, else the version text) into the members below, logs it and returns
    // versionSufficient(). Without a context: "Can't create an OpenGL context", version 0.0.
    static bool checkOpenGLVersion();

    // From the members below: a major version of 0 is taken from the version text ("<major>.<minor>
    // <vendor>"; leading digits of each part, so "2.1.0 Mesa" is 2.1; nothing is read from a text
    // without blank or '.'); logs "OpenGL Version: <major>.<minor>" or "OpenGL Version pre 2.1",
    // and "Can't determine OpenGL Version." for an empty text. True for 2.1 or later.
    static bool versionSufficient();

    // The modal prompt "Can't use OpenGL for graphics"; true when the user chose to proceed without
    // OpenGL, false for "Abort" (the default button; Escape aborts too).
    static bool checkMissingOpeGLSupportUserInput();
    // The prompt's text for the version found.
    static std::string missingSupportText();

    static std::string m_versionString;
    static int m_majorVersion;
    static int m_minorVersion;

protected:
    void initializeGL() override;
};

#endif  // CLIENTGLVERSION_H
