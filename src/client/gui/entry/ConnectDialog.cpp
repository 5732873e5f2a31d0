// ConnectDialog.cpp

#include "ConnectDialog.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMovie>
#include <QPushButton>
#include <QStyle>
#include <QTimer>

#include "ClientSessionState.h"
#include "ConnectHistory.h"
#include "PageProbes.h"
#include "WekLogger.h"
#include "WekVersion.h"

namespace {

// Runs the address prompt that comes before the page is loaded. Construction lays out the widgets,
// fills the box from the history file and shows a start-up error handed over earlier through a
// file-level string. Connect, Return or a configured address all end in the same handler, which
// probes the address, stores it as the session server or the broker, and signals the owner with
// the resulting URL. A failed probe leaves the dialog open with a message and the focus back in
// the box. Message and spinner share one grid row, so an accepted address swaps one for the other.
QString s_initialErrorMessage;
// Counts openURL calls that found a configured server. It belongs to the process and not to one
// dialog, so a newly built dialog continues the count.
int s_connectAttempts = 0;

// The product name the dialog's messages use.
const char* const kProductShortName = "Velmora";
// Width of the address box: room for a long address.
constexpr int kAddressBoxMinWidth = 400;
// Side of the warning icon in front of a message.
constexpr int kMessageIconSize = 16;

std::string utf8(const QString& text) {
    return text.toUtf8().toStdString();
}

// A message that names an address, for the log: the address cleaned.
std::string loggedMessage(const QString& before, const QString& address, const QString& after) {
    // Only the middle part passes through cleanedURLString; the other two are logged as given, so
    // neither may contain an address.
    return utf8(before) + cleanedURLString(QUrl(address, QUrl::TolerantMode)) + utf8(after);
}

}  // namespace

void setInitialErrorMessage(std::string text) {
    // The length is passed explicitly, so the text is taken whole without relying on a terminating
    // zero.
    s_initialErrorMessage = QString::fromUtf8(text.data(), int(text.size()));
}

// The shell's images live in a static library: name them here so that the linker keeps them.
static void initClientResources() {
    // Q_INIT_RESOURCE declares a function and therefore can't be used inside a namespace, which is
    // why this helper stands outside the anonymous one.
    Q_INIT_RESOURCE(client);
}

ConnectDialog::ConnectDialog(QWidget* parent) : QDialog(parent) {
    // Must come before the spinner's QMovie below opens its ":images" path, or the resource may
    // not be registered yet.
    initClientResources();
    setWindowTitle(QStringLiteral("Velmora Client ") + QString::fromStdString(wek::versionStringDisplay()));
    setSizeGripEnabled(false);
    setModal(false);

    auto* grid = new QGridLayout(this);
    m_serverCombo = new QComboBox(this);
    m_serverCombo->setEditable(true);
    m_serverCombo->setMinimumWidth(kAddressBoxMinWidth);
    // Equal minimum and maximum pin the box to its natural height, so the stretching grid rows
    // can't make it taller.
    const int height = m_serverCombo->sizeHint().height();
    m_serverCombo->setMinimumHeight(height);
    m_serverCombo->setMaximumHeight(height);
    fillServerURLComboBox();

    m_serverLabel = new QLabel(tr("Server Address"), this);
    m_serverLabel->setBuddy(m_serverCombo);
    m_serverLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    m_spinnerMovie = new QMovie(QStringLiteral(":images/ajax-loader.gif"), QByteArray(), this);
    m_spinnerLabel = new QLabel(this);
    m_spinnerLabel->setMovie(m_spinnerMovie);
    // The animation runs from here on even while its label is hidden; showing the spinner later is
    // only a matter of showing the label.
    m_spinnerMovie->start();
    m_spinnerLabel->hide();

    m_messageIcon = new QLabel(this);
    m_messageText = new QLabel(this);
    m_messageIcon->hide();
    m_messageText->hide();
    auto* messageRow = new QHBoxLayout;
    messageRow->addWidget(m_messageIcon);
    messageRow->addWidget(m_messageText);

    m_connectButtons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    QPushButton* connectButton = m_connectButtons->button(QDialogButtonBox::Ok);
    connectButton->setText(tr("Connect"));
    connectButton->setDefault(true);
    connectButton->setAutoDefault(true);
    // A second box with a single button lets the grid fix the order, Cancel in column 2 and
    // Connect in column 3. Buttons within one QDialogButtonBox are ordered by the platform's style
    // instead.
    m_cancelButtons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    m_cancelButtons->button(QDialogButtonBox::Cancel)->setText(tr("Cancel"));

    grid->addWidget(m_serverLabel, 0, 0, 1, 1, Qt::AlignLeft);
    grid->addWidget(m_serverCombo, 0, 1, 1, 3, Qt::AlignLeft);
    grid->addLayout(messageRow, 1, 0, 1, 4, Qt::AlignCenter);
    // Same cells as the message row above: the two overlap if both are visible, so handleClickOK
    // hides the message when it shows the spinner.
    grid->addWidget(m_spinnerLabel, 1, 0, 1, 4, Qt::AlignCenter);
    grid->addWidget(m_cancelButtons, 2, 2, 1, 1, Qt::AlignRight);
    grid->addWidget(m_connectButtons, 2, 3, 1, 1, Qt::AlignRight);
    for (int row = 0; row < 3; ++row) grid->setRowStretch(row, 1);

    // The click signals are connected directly, not the boxes' accepted and rejected, so a click
    // runs the handler without closing the dialog.
    connect(connectButton, &QPushButton::clicked, this, &ConnectDialog::handleClickOK);
    connect(m_cancelButtons->button(QDialogButtonBox::Cancel), &QPushButton::clicked, this,
            &ConnectDialog::handleClickCancel);
    // Return in the address box validates it like the Connect button: the line edit leaves the
    // key to the dialog, which clicks its default button. A second connection of the line edit's
    // returnPressed to the button would validate (probe and connect) twice.
    m_serverCombo->setFocus();

    if (!s_initialErrorMessage.isEmpty()) {
        showMessage(s_initialErrorMessage);
        // Cleared after use, so a dialog built later in the same process starts without the old
        // error.
        s_initialErrorMessage.clear();
    }
}

ConnectDialog::~ConnectDialog() = default;

void ConnectDialog::fillServerURLComboBox() {
    for (const QString& line : readHistory(historyFilePath())) {
        // The check is made by hand because setDuplicatesEnabled(false) restricts only what the
        // user enters, not addItem calls. The match is case-sensitive, so two spellings of one
        // host stay separate entries.
        if (m_serverCombo->findText(line, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0)
            m_serverCombo->addItem(line);
    }
    m_serverCombo->setDuplicatesEnabled(false);
}

void ConnectDialog::openURL(QUrl url) {
    if (serverURLConfigured()) url = getConfiguredServerURL();
    setServer(url.toString());
    // The timer only queues show() for the event loop. Giving this as its context drops the call
    // if the dialog is destroyed first.
    QTimer::singleShot(1, this, [this] { show(); });
    if (!serverURLConfigured()) return;
    // The old value decides, so calls alternate: the first sees 0 and connects by itself, the
    // second sees 1, only leaves the dialog for the user and resets the count to 0, and a third
    // would connect again.
    const int attempts = s_connectAttempts++;
    if (attempts == 0) {
        WEK_LOG(wek::WEK_LOG_NOTICE, "Trying to connect to server.");
        handleClickOK();
    } else {
        WEK_LOG(wek::WEK_LOG_WARNING,
                "Giving up connecting to server after " << (attempts + 1) << " attempt(s).");
        s_connectAttempts = 0;
    }
}

void ConnectDialog::setServer(QString address) {
    int index = m_serverCombo->findText(address, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0) {
        m_serverCombo->addItem(address);
        // addItem appends, so the new entry has the last index: with three entries before, count()
        // is now 4 and the index 3.
        index = m_serverCombo->count() - 1;
    }
    m_serverCombo->setCurrentIndex(index);
}

QString ConnectDialog::getServer() const {
    // Returns the edit field's text as typed, which need not be an entry of the list;
    // handleClickOK trims it itself.
    return m_serverCombo->currentText();
}

void ConnectDialog::showMessage(QString text) {
    m_messageIcon->setPixmap(
        style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(kMessageIconSize, kMessageIconSize));
    m_messageText->setText(text);
    m_messageIcon->show();
    m_messageText->show();
}

void ConnectDialog::hideMessage() {
    // Only hides the labels. The text stays, so messageText() still returns the last message
    // afterwards.
    m_messageIcon->hide();
    m_messageText->hide();
}

void ConnectDialog::showSpinner() {
    m_spinnerLabel->show();
}
void ConnectDialog::hideSpinner() {
    m_spinnerLabel->hide();
}

void ConnectDialog::saveHistory() {
    // The leading :: selects the free function; without it the name would resolve to this member,
    // which takes no arguments. An empty path, given when the history directory is refused, also
    // ends in the warning.
    if (!::saveHistory(historyFilePath(), getServer()))
        WEK_LOG(wek::WEK_LOG_WARNING, "Can't write the history file");
}

QString ConnectDialog::messageText() const {
    return m_messageText->text();
}
bool ConnectDialog::messageVisible() const {
    // isHidden() reflects the label's own state, whereas isVisible() would also be false as long
    // as the dialog itself isn't on screen.
    return !m_messageText->isHidden();
}
bool ConnectDialog::spinnerVisible() const {
    return !m_spinnerLabel->isHidden();
}

QStringList ConnectDialog::entries() const {
    QStringList list;
    for (int i = 0; i < m_serverCombo->count(); ++i) list.append(m_serverCombo->itemText(i));
    return list;
}

void ConnectDialog::refuse(const QString& message) {
    WEK_LOG(wek::WEK_LOG_DEBUG, utf8(message));
    // An empty message leaves the message area as it was.
    if (!message.isEmpty()) showMessage(message);
    m_serverCombo->setFocus();
}

void ConnectDialog::handleClickOK() {
    WEK_LOG(wek::WEK_LOG_DEBUG, "User clicked ok");
    // Blanks around a pasted address are dropped once here, and the probes, the setters and the
    // messages below all use the trimmed form.
    const QString address = getServer().trimmed();
    const std::string addressText = utf8(address);
    std::string body;
    // Reachability comes first because the server check below is given the body this call was
    // passed.
    if (!urlAccessible(addressText, body)) {
        const QString message = QStringLiteral("Can't reach ") + kProductShortName +
                                QStringLiteral(" server on address ") + address;
        // The text is built a second time for the log: the user sees the address as entered, the
        // log gets it cleaned.
        WEK_LOG(wek::WEK_LOG_DEBUG, loggedMessage(QStringLiteral("Can't reach ") + kProductShortName +
                                                      QStringLiteral(" server on address "),
                                                  address, QString()));
        showMessage(message);
        m_serverCombo->setFocus();
        return;
    }
    // Records which setter succeeded, because that decides below whether the session server's or
    // the broker's URL is sent.
    bool asServer = false;
    if (isServerURL(addressText, body)) {
        QString error;
        if (!setCurrentServerURL(address, error)) {
            refuse(error);
            return;
        }
        asServer = true;
    } else {
        WEK_LOG(wek::WEK_LOG_DEBUG, "URL is not a " << kProductShortName << " server URL");
        std::string answer;
        // The broker probe runs only after the server check has failed, so an address that passes
        // both counts as a server.
        if (isBrokerURL(addressText, answer)) {
            WEK_LOG(wek::WEK_LOG_NOTICE, "User navigated to connection broker service");
            if (!setBrokerURL(addressText)) {
                WEK_LOG(wek::WEK_LOG_WARNING,
                        "Can't set broker URL to " << cleanedURLString(QUrl(address, QUrl::TolerantMode)));
                m_serverCombo->setFocus();
                return;
            }
        } else {
            WEK_LOG(wek::WEK_LOG_DEBUG, "URL is not a connection broker URL");
            const QString message = QStringLiteral("Can't connect to ") + address +
                                    QStringLiteral(", because it is not a ") + kProductShortName +
                                    QStringLiteral(" server");
            WEK_LOG(wek::WEK_LOG_DEBUG, loggedMessage(QStringLiteral("Can't connect to "), address,
                                                      QStringLiteral(", because it is not a ") +
                                                          kProductShortName + QStringLiteral(" server")));
            showMessage(message);
            m_serverCombo->setFocus();
            return;
        }
    }
    showSpinner();
    hideMessage();
    // setResult() only stores the code; it neither hides the dialog nor emits finished(). What
    // happens next is up to the receiver of acceptConnect.
    setResult(QDialog::Accepted);
    if (asServer) {
        // The session server was set from the trimmed address above; setting it again from the
        // text as typed would turn surrounding blanks into a broken address.
        QUrl url = getSessionServerURL();
        emit acceptConnect(url);
    } else {
        // The signal takes a non-const reference, so the URL needs a named local and can't be
        // passed straight from the getter.
        QUrl url = getBrokerURL();
        emit acceptConnect(url);
    }
}

void ConnectDialog::handleClickCancel() {
    WEK_LOG(wek::WEK_LOG_DEBUG, "User clicked cancel");
    setResult(QDialog::Rejected);
    // As with accepting, the dialog stays open here and leaves closing to the receiver.
    emit rejectConnect();
}
