/*
 * Asks for a broker, a station on it and the point its records start from, and opens a
 * StationWindow on the answer. Leaving a broker field runs listStations(), which restarts
 * m_directory on the new broker; the directory's signals then run showStations(), which keeps the
 * list current while the dialog is open. OK and a double-click both go through accept(), which
 * checks the input and fills m_broker, so broker() means something only after the dialog was
 * accepted.
 */
#include "forms/OpenStationDialog.h"

#include "forms/StationWindow.h"
#include "forms/UserDialogs.h"
#include "wire/Topics.h"

#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QVBoxLayout>

OpenStationDialog::OpenStationDialog(QWidget* parent, const BrokerFields& broker)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_urlEdit(new QLineEdit(broker.url)), m_caFileEdit(new QLineEdit(broker.caFile)),
      m_passwordEdit(new QLineEdit(broker.password)), m_stationList(new QListWidget),
      m_stationEdit(new QLineEdit),
      m_recordingButton(new QRadioButton(QStringLiteral("Its current recording"))),
      m_sinceButton(new QRadioButton(QStringLiteral("Since"))),
      m_everythingButton(new QRadioButton(QStringLiteral("Everything the station has"))),
      m_sinceEdit(new QDateTimeEdit(QDateTime::currentDateTime().addSecs(-3600))),
      m_listLabel(new QLabel), m_errorLabel(new QLabel), m_directory(this) {
    setWindowTitle(QStringLiteral("Open Station"));
    m_urlEdit->setObjectName(QStringLiteral("urlEdit"));
    m_caFileEdit->setObjectName(QStringLiteral("caFileEdit"));
    m_passwordEdit->setObjectName(QStringLiteral("passwordEdit"));
    m_stationList->setObjectName(QStringLiteral("stationList"));
    m_stationEdit->setObjectName(QStringLiteral("stationEdit"));
    m_recordingButton->setObjectName(QStringLiteral("recordingButton"));
    m_sinceButton->setObjectName(QStringLiteral("sinceButton"));
    m_everythingButton->setObjectName(QStringLiteral("everythingButton"));
    m_sinceEdit->setObjectName(QStringLiteral("sinceEdit"));
    m_errorLabel->setObjectName(QStringLiteral("errorLabel"));
    m_urlEdit->setPlaceholderText(QStringLiteral("mqtt://[user@]host[:port] or mqtts://..."));
    m_urlEdit->setMinimumWidth(320);
    m_caFileEdit->setPlaceholderText(QStringLiteral("the system's, for mqtts://"));
    m_passwordEdit->setEchoMode(QLineEdit::Password);
    m_passwordEdit->setPlaceholderText(QStringLiteral("or NIVREC_MQTT_PASSWORD"));
    m_sinceEdit->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    m_sinceEdit->setCalendarPopup(true);
    m_recordingButton->setChecked(true);
    m_errorLabel->setWordWrap(true);
    m_errorLabel->hide();

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Broker URL"), m_urlEdit);
    form->addRow(QStringLiteral("CA file"), m_caFileEdit);
    form->addRow(QStringLiteral("Password"), m_passwordEdit);
    form->addRow(m_listLabel);
    form->addRow(m_stationList);
    form->addRow(QStringLiteral("Station"), m_stationEdit);
    auto* startBox = new QGroupBox(QStringLiteral("Start with"));
    auto* startColumn = new QVBoxLayout(startBox);
    auto* sinceRow = new QHBoxLayout;
    sinceRow->addWidget(m_sinceButton);
    sinceRow->addWidget(m_sinceEdit, 1);
    startColumn->addWidget(m_recordingButton);
    startColumn->addLayout(sinceRow);
    startColumn->addWidget(m_everythingButton);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(startBox);
    layout->addWidget(m_errorLabel);
    layout->addWidget(buttons);

    connect(buttons, &QDialogButtonBox::accepted, this, &OpenStationDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // editingFinished comes on Enter and on leaving a field, even when its text is as before;
    // listStations() tells the two apart by m_listed.
    for (QLineEdit* e : {m_urlEdit, m_caFileEdit, m_passwordEdit})
        connect(e, &QLineEdit::editingFinished, this, &OpenStationDialog::listStations);
    // Takes what stands before the first space of a row: "press7 (online)" gives "press7". The
    // text is empty when the list loses its current row, and what the user typed must survive
    // that.
    connect(m_stationList, &QListWidget::currentTextChanged, this, [this](const QString& text) {
        if (!text.isEmpty()) m_stationEdit->setText(text.section(QLatin1Char(' '), 0, 0));
    });
    connect(m_stationList, &QListWidget::itemDoubleClicked, this, &OpenStationDialog::accept);
    connect(&m_directory, &StationDirectory::rowsChanged, this, &OpenStationDialog::showStations);
    connect(&m_directory, &StationDirectory::connectionChanged, this,
            &OpenStationDialog::showStations);
    // Last, since it writes to the label and the list; a broker handed in is asked at once,
    // without an edit.
    listStations();
}

// The password is not trimmed: spaces at its ends may belong to it.
BrokerFields OpenStationDialog::brokerFields() const {
    return {m_urlEdit->text().trimmed(), m_caFileEdit->text().trimmed(), m_passwordEdit->text()};
}

std::string OpenStationDialog::station() const {
    return m_stationEdit->text().trimmed().toStdString();
}

// With neither of the other two buttons checked, s keeps its default kind, which stands for the
// current recording. The time typed is local; toMSecsSinceEpoch() turns it into UTC.
StationFeed::Start OpenStationDialog::start() const {
    StationFeed::Start s;
    if (m_sinceButton->isChecked()) {
        s.kind = StationFeed::Start::Kind::Since;
        s.sinceUtcMs = m_sinceEdit->dateTime().toMSecsSinceEpoch();
    } else if (m_everythingButton->isChecked()) {
        s.kind = StationFeed::Start::Kind::Everything;
    }
    return s;
}

// The list follows the broker fields: asked again whenever they change.
void OpenStationDialog::listStations() {
    const BrokerFields f = brokerFields();
    // The line breaks keep the fields apart, so that "ab" and "c" differ from "a" and "bc". Even
    // with every field empty the key is two line breaks, never equal to the empty m_listed of a
    // new dialog, so the first call always gets past the check.
    const QString key = f.url + QLatin1Char('\n') + f.caFile + QLatin1Char('\n') + f.password;
    if (key == m_listed) return;
    m_listed = key;
    // The old broker is dropped before the new fields are judged, so that a bad URL leaves no
    // stations of the former one in the list.
    m_directory.stop();
    m_stationList->clear();
    std::string why;
    const std::optional<BrokerSettings> b = brokerSettings(f.url, f.caFile, f.password, &why);
    if (f.url.isEmpty()) {
        m_listLabel->setText(QStringLiteral("Stations: give the broker's URL"));
        return;
    }
    QString error;
    // Without b the directory is not started and error stays empty; the reason is then in why.
    if (!b || !m_directory.start(*b, &error)) {
        m_listLabel->setText(QStringLiteral("Stations: ") +
                             (b ? error : QString::fromStdString(why)));
        return;
    }
    showStations();
}

// Brings the rows in line with the directory by changing them in place instead of refilling the
// list, so the current row and the scroll position hold while states change.
void OpenStationDialog::showStations() {
    m_listLabel->setText(
        QStringLiteral("Stations on the broker (%1)").arg(m_directory.connectionText()));
    // Removing or rewriting the current row can fire currentTextChanged, which would overwrite a
    // station being typed; the text is put back at the end.
    const QString current = m_stationEdit->text();
    const auto& rows = m_directory.rows();
    m_stationList->setUpdatesEnabled(false);
    // takeItem() hands the item over to the caller, hence the delete.
    while (m_stationList->count() > static_cast<int>(rows.size()))
        delete m_stationList->takeItem(m_stationList->count() - 1);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const QString text = rows[i].station + QStringLiteral(" (") +
                             StationDirectory::stateText(rows[i].shownState()) + QLatin1Char(')');
        if (static_cast<int>(i) >= m_stationList->count()) m_stationList->addItem(text);
        QListWidgetItem* item = m_stationList->item(static_cast<int>(i));
        if (item->text() != text) item->setText(text);
    }
    m_stationList->setUpdatesEnabled(true);
    m_stationEdit->setText(current);
}

// Closes the dialog only when both the broker and the station pass; otherwise the reason is shown
// and the dialog stays open for another try. The broker is judged first, so with both wrong only
// its error appears.
void OpenStationDialog::accept() {
    const BrokerFields f = brokerFields();
    std::string why;
    const std::optional<BrokerSettings> b = brokerSettings(f.url, f.caFile, f.password, &why);
    if (!b) {
        why = "The broker URL is not valid: " + why + ".";
    } else if (!validStation(station())) {
        why = station().empty() ? "Choose a station."
                                : "A station may not hold '/', '+', '#' or control characters.";
    } else {
        m_broker = *b;
        // The listing ends before the dialog closes, so no signal of the directory changes the
        // form after the choice is made.
        m_directory.stop();
        QDialog::accept();
        return;
    }
    m_errorLabel->setText(QString::fromStdString(why));
    m_errorLabel->show();
}

void OpenStationDialog::chooseAndOpen(QWidget* parent, const BrokerFields& defaults) {
    // Kept until the program ends, and changed only after OK: a cancelled dialog leaves the
    // earlier fields for the next one.
    static BrokerFields last;
    OpenStationDialog dialog(parent, last.url.isEmpty() ? defaults : last);
    userDialogs().runModal(dialog);
    if (dialog.result() != QDialog::Accepted) return;
    last = dialog.brokerFields();
    StationWindow::openWindow(dialog.broker(), dialog.station(), dialog.start());
}
