// ClipboardAdapter.cpp

#include "ClipboardAdapter.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMetaObject>
#include <QThread>

// Text moves in two directions around one snapshot guarded by the mutex: dataChanged copies the
// desktop's text into it, while setText writes it first and posts the real set to the event loop.
// m_pendingSets ties the two together. It rises with the snapshot in setText and falls in applySet
// once the clipboard has the text.
ClipboardAdapter::ClipboardAdapter(QObject* parent) : QObject(parent) {
    QClipboard* clipboard = uiClipboard();
    m_snapshot = clipboard->text(QClipboard::Clipboard).toStdString();
    connect(clipboard, &QClipboard::dataChanged, this, &ClipboardAdapter::refreshSnapshot);
}

ClipboardAdapter::~ClipboardAdapter() = default;

QClipboard* ClipboardAdapter::uiClipboard() const {
    QCoreApplication* application = QCoreApplication::instance();
    if (!application || QThread::currentThread() != application->thread())
        qFatal("ClipboardAdapter: clipboard used outside the user-interface thread");
    return QGuiApplication::clipboard();
}

std::string ClipboardAdapter::readText() {
    ++m_readCount;
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_snapshot;
}

void ClipboardAdapter::setText(const std::string& utf8) {
    const QString text = QString::fromUtf8(utf8.data(), static_cast<int>(utf8.size()));
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_snapshot = utf8;
        ++m_pendingSets;
    }
    // The lambda holds its own copy of the text, since the caller's string may be gone when it
    // runs. Qt drops the queued call if the adapter is destroyed first.
    QMetaObject::invokeMethod(
        this, [this, text] { applySet(text); }, Qt::QueuedConnection);
}

int ClipboardAdapter::pendingSets() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pendingSets;
}

void ClipboardAdapter::applySet(const QString& text) {
    QClipboard* clipboard = uiClipboard();
    clipboard->setText(text, QClipboard::Clipboard);
    if (clipboard->supportsSelection()) clipboard->setText(text, QClipboard::Selection);
    // Locked only after the clipboard calls: setting the text can emit dataChanged at once, and
    // refreshSnapshot then takes this same non-recursive mutex.
    std::lock_guard<std::mutex> lock(m_mutex);
    --m_pendingSets;
}

void ClipboardAdapter::refreshSnapshot() {
    const std::string text = uiClipboard()->text(QClipboard::Clipboard).toStdString();
    std::lock_guard<std::mutex> lock(m_mutex);
    // While a set of our own is queued the snapshot already holds the newer text; a change that
    // happened before that set must not bring back the older one.
    if (m_pendingSets == 0) m_snapshot = text;
}
