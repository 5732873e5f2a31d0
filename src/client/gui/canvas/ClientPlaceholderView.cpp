// ClientPlaceholderView.cpp

#include "ClientPlaceholderView.h"

// Creates parentless placeholder views; the factory passes !isMain as deleteOnClose, so closing
// deletes a screen window's view but not the main one.
ClientPlaceholderView::ClientPlaceholderView(int instanceNumber, bool deleteOnClose)
    : QWidget(nullptr), m_instanceNumber(instanceNumber) {
    if (deleteOnClose) setAttribute(Qt::WA_DeleteOnClose);
}

ClientCanvasView* ClientPlaceholderViewFactory::createView(ClientGLWidget* /*canvas*/, int instanceNumber,
                                                           bool isMain) {
    return new ClientPlaceholderView(instanceNumber, !isMain);
}
