/*
 * Lists the stations of a broker in a table and opens a window on the one double-clicked. watch()
 * turns the three fields into settings and starts the directory; from then on the directory's
 * signals drive the display, rowsChanged through showRows() and connectionChanged through
 * showConnection(). The table is only a picture of the directory's rows, rewritten in place each
 * time. The settings that last started the directory are kept in m_broker, and station windows are
 * opened with those.
 */
#include "forms/StationsWindow.h"

#include "forms/StationWindow.h"
#include "wording/CountText.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Offline in the red of the no-data alarm, stale in amber (never the highlight, which is
// selection's): both with their own text colour, so either theme, light or dark, keeps them
// readable. While the broker cannot be reached the rows are greyed: their state is not known.
void paintRow(QTableWidget* table, int row, StationDirectory::State state) {
    const QPalette& p = table->palette();
    // Left empty for the remaining states, and set all the same: an empty brush takes away the
    // colour that the row had before.
    QBrush back, fore;
    if (state == StationDirectory::State::Offline) {
        back = QColor(0xc0, 0x1c, 0x28);
        fore = QColor(Qt::white);
    } else if (state == StationDirectory::State::Stale) {
        back = QColor(0xf5, 0xc2, 0x11);
        fore = QColor(Qt::black);
    } else if (state == StationDirectory::State::Unreachable) {
        fore = p.brush(QPalette::Disabled, QPalette::Text);
    }
    // Needs an item in every cell of the row, which showRows() sees to before it calls this.
    for (int c = 0; c < table->columnCount(); ++c) {
        QTableWidgetItem* item = table->item(row, c);
        item->setBackground(back);
        item->setForeground(fore);
    }
}

} // namespace

// The fields, the table and the label are made without a parent; the layouts and the status bar
// adopt them.
StationsWindow::StationsWindow(const BrokerFields& broker, QWidget* parent)
    : QMainWindow(parent), m_urlEdit(new QLineEdit(broker.url)),
      m_caFileEdit(new QLineEdit(broker.caFile)), m_passwordEdit(new QLineEdit(broker.password)),
      m_table(new QTableWidget(0, 4)), m_connectionLabel(new QLabel), m_directory(this) {
    setWindowTitle(QStringLiteral("Stations - Nivrec"));
    resize(640, 420);
    m_urlEdit->setObjectName(QStringLiteral("urlEdit"));
    m_caFileEdit->setObjectName(QStringLiteral("caFileEdit"));
    m_passwordEdit->setObjectName(QStringLiteral("passwordEdit"));
    m_table->setObjectName(QStringLiteral("stationTable"));
    m_connectionLabel->setObjectName(QStringLiteral("connectionLabel"));
    m_urlEdit->setPlaceholderText(QStringLiteral("mqtt://[user@]host[:port] or mqtts://..."));
    m_caFileEdit->setPlaceholderText(QStringLiteral("CA file (mqtts://)"));
    m_passwordEdit->setEchoMode(QLineEdit::Password);
    m_passwordEdit->setPlaceholderText(QStringLiteral("password"));
    m_table->setHorizontalHeaderLabels({QStringLiteral("Station"), QStringLiteral("State"),
                                        QStringLiteral("Last record"),
                                        QStringLiteral("Records a minute")});
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    m_table->verticalHeader()->hide();
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    auto* watchButton = new QPushButton(QStringLiteral("Watch"));
    watchButton->setObjectName(QStringLiteral("watchButton"));

    auto* centre = new QWidget(this);
    auto* brokerRow = new QHBoxLayout;
    brokerRow->addWidget(m_urlEdit, 3);
    brokerRow->addWidget(m_caFileEdit, 2);
    brokerRow->addWidget(m_passwordEdit, 1);
    brokerRow->addWidget(watchButton);
    auto* column = new QVBoxLayout(centre);
    column->addLayout(brokerRow);
    column->addWidget(m_table, 1);
    setCentralWidget(centre);
    statusBar()->setSizeGripEnabled(false);
    statusBar()->addWidget(m_connectionLabel);

    connect(watchButton, &QPushButton::clicked, this, &StationsWindow::watch);
    connect(m_urlEdit, &QLineEdit::returnPressed, this, &StationsWindow::watch);
    connect(m_table, &QTableWidget::cellDoubleClicked, this,
            [this](int row, int) { openStation(row); });
    connect(&m_directory, &StationDirectory::rowsChanged, this, &StationsWindow::showRows);
    connect(&m_directory, &StationDirectory::connectionChanged, this,
            &StationsWindow::showConnection);
    // Last, once the signals are connected and the label is in place, so that whatever the start
    // reports is shown. Without a URL the window waits for Watch or Enter.
    if (!broker.url.isEmpty()) watch();
}

StationsWindow* StationsWindow::openWindow(const BrokerFields& broker) {
    // No owner is needed: the window deletes itself when closed, so the returned pointer is good
    // only until then.
    auto* window = new StationsWindow(broker);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    return window;
}

void StationsWindow::watch() {
    std::string why;
    const std::optional<BrokerSettings> b =
        brokerSettings(m_urlEdit->text(), m_caFileEdit->text(), m_passwordEdit->text(), &why);
    // Holds the reason the fields were refused, if they were. Otherwise start() gets the same
    // string for its own reason, so the label below has one text to show in either case.
    QString error = QString::fromStdString(why);
    if (!b || !m_directory.start(*b, &error)) {
        // Stopped before the label is written: a connectionChanged sent during the stop would run
        // showConnection() and replace the error.
        m_directory.stop();
        m_connectionLabel->setText(QStringLiteral("Broker: ") + error);
        return;
    }
    // Reached only after a successful start. Text edited in the fields later has no effect on
    // station windows until Watch is pressed again.
    m_broker = *b;
}

void StationsWindow::showConnection() {
    // Rows shown while the broker cannot be reached are what was known when it could be.
    const bool unreachable = !m_directory.isConnected() && !m_directory.rows().empty();
    // The prefix changes only if there are rows to doubt: with an empty table a lost connection
    // still reads "Broker: " and the directory's own text.
    QString text =
        (unreachable ? QStringLiteral("Broker unreachable: ") : QStringLiteral("Broker: ")) +
        m_directory.connectionText();
    // The count picks the singular or the plural wording. arg() fills the lowest marker left, so
    // countText() must already have replaced %1 for the limit to land in %2.
    if (m_directory.stationsNotHeld() > 0)
        text += countText(static_cast<qint64>(m_directory.stationsNotHeld()),
                          "; %1 more station not shown (at most %2)",
                          "; %1 more stations not shown (at most %2)")
                    .arg(StationDirectory::MaxStations);
    m_connectionLabel->setText(text);
}

void StationsWindow::showRows() {
    // The status text depends on the rows too, through the unreachable prefix and the count of
    // stations not held, so it is renewed with them.
    showConnection();
    const auto& rows = m_directory.rows();
    // Shrinking deletes the items of the rows cut off; growing adds rows without items, which the
    // loop fills.
    m_table->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        const StationDirectory::Row& row = rows[static_cast<std::size_t>(r)];
        // A time of 0 or less stands for no record and leaves the cell blank; formatted, 0 would
        // show a date in 1970. Other times are shown in local time.
        const QString last = row.lastRecordMs > 0
                                 ? QDateTime::fromMSecsSinceEpoch(row.lastRecordMs)
                                       .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))
                                 : QString();
        const QString texts[] = {row.station, StationDirectory::stateText(row.shownState()), last,
                                 QString::number(row.recordsPerMinute)};
        for (int c = 0; c < 4; ++c) {
            QTableWidgetItem* item = m_table->item(r, c);
            // Items are made once and then reused, and a text is set only when it differs, so a
            // refresh that changes one station does not touch the text of the others.
            if (!item) m_table->setItem(r, c, item = new QTableWidgetItem);
            if (item->text() != texts[c]) item->setText(texts[c]);
        }
        m_table->item(r, PerMinuteColumn)->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // Set on every pass, so the tip goes when the row is no longer stale by its records. The
        // division drops the remainder: 90500 ms reads as 90 s.
        m_table->item(r, StateColumn)
            ->setToolTip(row.staleByRecords
                             ? QStringLiteral("Says online, but no record came for %1 s")
                                   .arg(m_directory.staleAfterMs() / 1000)
                             : QString());
        // After the cells are filled, since painting goes through the items of the whole row.
        paintRow(m_table, r, row.shownState());
    }
}

void StationsWindow::openStation(int row) {
    // The name comes from the cell, not from the directory's rows, so the station opened is the
    // one the user sees there. If the start fails, openWindow() tells the user itself, so its
    // result is not needed.
    const QTableWidgetItem* item = m_table->item(row, NameColumn);
    if (!item) return;
    StationWindow::openWindow(m_broker, item->text().toStdString());
}
