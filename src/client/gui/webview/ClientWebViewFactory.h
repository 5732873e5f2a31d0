// ClientWebViewFactory.h
//
// The view factory of the shell: every canvas widget gets a ClientWebView (a screen window's view
// deletes itself when its window closes). The program installs it with
// ClientCanvasViewFactory::setCurrent before the first canvas widget is built; a subclass may
// make another view for the main window. User-interface thread only.

#ifndef CLIENTWEBVIEWFACTORY_H
#define CLIENTWEBVIEWFACTORY_H

#include "ClientCanvasViewFactory.h"

class ClientWebViewFactory : public ClientCanvasViewFactory {
public:
    ClientCanvasView* createView(ClientGLWidget* canvas, int instanceNumber, bool isMain) override;
};

#endif  // CLIENTWEBVIEWFACTORY_H
