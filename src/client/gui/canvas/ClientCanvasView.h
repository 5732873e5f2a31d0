// ClientCanvasView.h
//
// What the canvas widget asks of the web view that fills it: the widget to put into its layout,
// the page's background colour, the page address, the window title and the hooks for redrawing,
// shutting down and cleaning up. The web view of the shell implements it; until then a
// placeholder view stands in (ClientPlaceholderView). All operations run on the user-interface
// thread.

#ifndef CLIENTCANVASVIEW_H
#define CLIENTCANVASVIEW_H

#include <QColor>
#include <QString>
#include <QUrl>

class QWidget;

class ClientCanvasView {
public:
    virtual ~ClientCanvasView() = default;

    // The view's widget; the canvas lays it out over its whole area. Never null.
    virtual QWidget* viewWidget() = 0;
    // The page's background colour (alpha 0 means fully transparent).
    virtual QColor pageBackgroundColor() const = 0;
    virtual void setPageBackgroundColor(const QColor& color) = 0;
    // The address of the page shown.
    virtual QUrl pageUrl() const = 0;
    // Sets the title of the view's window.
    virtual void setViewWindowTitle(const QString& title) = 0;
    // Redraws the window (the page and the video under it).
    virtual void redrawWindow() = 0;
    // Tells the view that its window is closing.
    virtual void setIsShuttingDown() = 0;
    // Releases what the page holds before the application quits.
    virtual void cleanup() = 0;
};

#endif  // CLIENTCANVASVIEW_H
