// ClientWebViewFactory.cpp

#include "ClientWebViewFactory.h"

#include "ClientWebView.h"

ClientCanvasView* ClientWebViewFactory::createView(ClientGLWidget* canvas, int instanceNumber, bool isMain) {
    auto* view = new ClientWebView(nullptr, canvas, instanceNumber);
    // Qt deletes such a view once it accepts a close, so a raw pointer kept beyond that dangles.
    if (!isMain) view->setAttribute(Qt::WA_DeleteOnClose);
    return view;
}
