// ClipboardAdapter.h
//
// The desktop's clipboard for the clipboard monitor, over QClipboard. On X11 QClipboard may only
// be used on the user-interface thread, while the monitor and the server proxy reach the
// clipboard on their own threads and must never wait for the user-interface thread (they may
// hold the monitor mutex and the native client's proxy mutex). So the adapter keeps a snapshot of
// the standard clipboard's text:
// - refreshed on the user-interface thread whenever QClipboard reports a change of the standard
//   clipboard, while no set of its own is still queued;
// - read by readText on any thread under the adapter's own lock;
// - replaced at once by setText on any thread, which queues the actual set (standard mode and,
//   where there is one, selection mode) to the user-interface thread. An examination between the
//   call and the queued set already sees the new text.
//
//     ClipboardAdapter clipboard;                       // UI thread, after the application
//     wek::installLocalClipboardAccess(&clipboard);
//     ...
//     wek::installLocalClipboardAccess(nullptr);        // before it goes
//
// Every QClipboard call is checked to run on the user-interface thread; a call from any other
// thread ends the program (qFatal). Create, use the slots of and destroy the adapter on the
// user-interface thread only. No log line shows clipboard text.

#ifndef WEK_CLIPBOARDADAPTER_H
#define WEK_CLIPBOARDADAPTER_H

#include <QObject>
#include <QString>
#include <atomic>
#include <mutex>
#include <string>

#include "LocalClipboardAccess.h"

class QClipboard;

class ClipboardAdapter : public QObject, public wek::LocalClipboardAccess {
    Q_OBJECT

public:
    // Takes the clipboard's current text as the first snapshot. UI thread, after the application
    // object exists.
    explicit ClipboardAdapter(QObject* parent = nullptr);
    ~ClipboardAdapter() override;

    // The snapshot (UTF-8). Any thread; counted by readCount().
    std::string readText() override;
    // Replaces the snapshot and queues the set. Any thread; never waits for the UI thread.
    void setText(const std::string& utf8) override;

    // readText calls since construction.
    long readCount() const { return m_readCount.load(); }
    // Sets queued and not yet done.
    int pendingSets() const;

private slots:
    // UI thread: a change of the standard clipboard.
    void refreshSnapshot();

private:
    // UI thread: puts the text on the clipboard (standard and selection modes).
    void applySet(const QString& text);
    // The application's clipboard, after checking that the caller is the UI thread.
    QClipboard* uiClipboard() const;

    mutable std::mutex m_mutex;
    // Guarded by m_mutex.
    std::string m_snapshot;
    int m_pendingSets = 0;
    std::atomic<long> m_readCount{0};
};

#endif  // WEK_CLIPBOARDADAPTER_H
