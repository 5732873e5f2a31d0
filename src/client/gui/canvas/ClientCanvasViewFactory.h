// ClientCanvasViewFactory.h
//
// Makes the web view of a canvas widget. The process has one current factory; until the shell
// installs the one of its web views, the default factory makes placeholder views. User-interface
// thread only.

#ifndef CLIENTCANVASVIEWFACTORY_H
#define CLIENTCANVASVIEWFACTORY_H

class ClientCanvasView;
class ClientGLWidget;

class ClientCanvasViewFactory {
public:
    virtual ~ClientCanvasViewFactory() = default;

    // A new view without parent for `canvas` (widget number `instanceNumber`); `isMain` asks for
    // the view of the main window. Never null. The canvas puts the view's widget into its layout;
    // a screen window's view deletes itself when it is closed.
    virtual ClientCanvasView* createView(ClientGLWidget* canvas, int instanceNumber, bool isMain) = 0;

    // The factory in use (the placeholder factory unless another was installed).
    static ClientCanvasViewFactory* current();
    // Installs `factory` (not owned; it must outlive its use); null restores the default.
    static void setCurrent(ClientCanvasViewFactory* factory);
};

#endif  // CLIENTCANVASVIEWFACTORY_H
