// ConnectDialog.h
//
// The dialog that asks for the address of a server or connection broker when neither is
// configured. It probes the typed address (reachable? a server? a broker?), keeps the user in the
// dialog with a short message when the address cannot be used, and otherwise makes it the
// current server or broker address and asks the connect view to load it (acceptConnect). It
// offers the addresses of earlier successful connections (ConnectHistory.h) and saves the
// history when the connect view has recognised the loaded page.
//
// Owned by the connect view (its Qt parent). User-interface thread only; the probes block it for
// at most their time-outs. Addresses reach the log only as cleanedURLString gives them.

#ifndef CONNECTDIALOG_H
#define CONNECTDIALOG_H

#include <QDialog>
#include <QString>
#include <QUrl>
#include <string>

class QComboBox;
class QDialogButtonBox;
class QLabel;
class QMovie;

class ConnectDialog : public QDialog {
    Q_OBJECT

public:
    // Builds the dialog (not modal, no size grip, the address box focused), fills the address box
    // from the history file and shows the initial error text once (it is then forgotten).
    explicit ConnectDialog(QWidget* parent);
    ~ConnectDialog() override;

    // Puts `url` into the address box (the configured server address instead, when one is
    // configured) and shows the dialog from the event loop.
    void openURL(QUrl url);
    // Selects the first entry equal to `address`, or appends it and selects it.
    void setServer(QString address);
    QString getServer() const;
    void showMessage(QString text);
    void hideMessage();
    void showSpinner();
    void hideSpinner();
    // Writes the box's address to the top of the history file.
    void saveHistory();

    // For tests: the shown message, whether it and the spinner are visible, the entries.
    QString messageText() const;
    bool messageVisible() const;
    bool spinnerVisible() const;
    QStringList entries() const;
    QComboBox* addressBox() const { return m_serverCombo; }

signals:
    void acceptConnect(QUrl& url);
    void rejectConnect();

public slots:
    void handleClickOK();
    void handleClickCancel();

private:
    void fillServerURLComboBox();
    void refuse(const QString& message);

    QLabel* m_serverLabel = nullptr;
    QComboBox* m_serverCombo = nullptr;
    QLabel* m_spinnerLabel = nullptr;
    QMovie* m_spinnerMovie = nullptr;
    QLabel* m_messageText = nullptr;
    QLabel* m_messageIcon = nullptr;
    QDialogButtonBox* m_connectButtons = nullptr;
    QDialogButtonBox* m_cancelButtons = nullptr;
};

// The first error text to show (the start-up's, when the configured address cannot be used):
// shown by the next dialog that is built, then forgotten. UTF-8.
void setInitialErrorMessage(std::string text);

#endif  // CONNECTDIALOG_H
