// ImageResizeTimer.h
//
// The web view's periodic check of the remote screen's size: every 500 ms it compares the
// canvas widget's last frame size with the size seen before and, on a change, starts the view's
// redraw timer and fits the window to the page's content (shrinking the view to 1 x 1 so that the
// page lays out at its natural size, then sizing it to that content, at most the screen, or
// maximising it when the content comes within 40 pixels of the screen both ways).
//
// The timer is a child of its view and finds the view as its parent. User-interface thread only.
// Nothing happens once the view is shutting down or has no canvas widget.

#ifndef CLIENT_IMAGERESIZETIMER_H
#define CLIENT_IMAGERESIZETIMER_H

#include <QTimer>

class ClientWebView;

class ImageResizeTimer : public QTimer {
    Q_OBJECT

public:
    // How often the frame size is compared.
    static constexpr int kIntervalMs = 500;
    // Content this close to the screen size in both directions maximises the window.
    static constexpr int kMaximiseMargin = 40;

    explicit ImageResizeTimer(ClientWebView* view);

    // Fits the window to the page's content (in full screen only the zoom is updated).
    void autoResizeWindow();

public slots:
    // The frame size check of every tick.
    void handleImageResize();

private:
    ClientWebView* view() const;
    // The answer of the content-size script; (w0, h0) is the view's size before the 1 x 1 step.
    void fitToContent(const QVariant& result, int w0, int h0);
};

#endif  // CLIENT_IMAGERESIZETIMER_H
