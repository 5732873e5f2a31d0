// ClientPlaceholderView.h
//
// The view a canvas widget carries until the shell's web view arrives: an empty widget that
// shows nothing and records what the canvas asks of it (background colour, title, redraws,
// shut-down and clean-up calls), so that the canvas can be run and checked without a web engine.
// A screen window's view deletes itself when closed, as the shell's web view does.

#ifndef CLIENTPLACEHOLDERVIEW_H
#define CLIENTPLACEHOLDERVIEW_H

#include <QWidget>

#include "ClientCanvasView.h"
#include "ClientCanvasViewFactory.h"

class ClientPlaceholderView : public QWidget, public ClientCanvasView {
public:
    // `deleteOnClose` makes the view delete itself when its window is closed.
    ClientPlaceholderView(int instanceNumber, bool deleteOnClose);

    QWidget* viewWidget() override { return this; }
    QColor pageBackgroundColor() const override { return m_pageBackground; }
    void setPageBackgroundColor(const QColor& color) override { m_pageBackground = color; }
    QUrl pageUrl() const override { return m_pageUrl; }
    void setViewWindowTitle(const QString& title) override { m_title = title; }
    void redrawWindow() override { ++m_redraws; }
    void setIsShuttingDown() override { m_shuttingDown = true; }
    void cleanup() override { ++m_cleanups; }

    // The address the view reports as its page.
    void setPageUrl(const QUrl& url) { m_pageUrl = url; }
    int instanceNumber() const { return m_instanceNumber; }
    const QString& title() const { return m_title; }
    int redraws() const { return m_redraws; }
    int cleanups() const { return m_cleanups; }
    bool isShuttingDown() const { return m_shuttingDown; }

private:
    int m_instanceNumber;
    QColor m_pageBackground{Qt::white};
    QUrl m_pageUrl;
    QString m_title;
    int m_redraws = 0;
    int m_cleanups = 0;
    bool m_shuttingDown = false;
};

// Makes placeholder views; the default factory.
class ClientPlaceholderViewFactory : public ClientCanvasViewFactory {
public:
    ClientCanvasView* createView(ClientGLWidget* canvas, int instanceNumber, bool isMain) override;
};

#endif  // CLIENTPLACEHOLDERVIEW_H
