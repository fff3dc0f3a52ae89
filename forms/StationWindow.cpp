/*
 * Passes what a station's feed delivers on to a records pane and tells the feed's state in the
 * status bar. The feed calls the window as its consumer: records go straight to the pane, holes
 * are noted, and the end of a batch brings the notes to the labels. refreshStatus() rewrites all
 * the labels from current state, so it may be called at any time, and it is also run when the
 * feed's state changes or the pane has shown records. The constructor only connects things;
 * nothing is asked of the station until start().
 */
#include "forms/StationWindow.h"

#include "forms/DialogFolders.h"
#include "forms/ViewKeeper.h"

#include "forms/RecordsPane.h"
#include "forms/UserDialogs.h"

#include <QLabel>
#include <QMenuBar>
#include <QStatusBar>
#include <QStringList>

StationWindow::StationWindow(const BrokerSettings& broker, const std::string& station,
                             QWidget* parent)
    : QMainWindow(parent), m_pane(new RecordsPane(this)), m_feed(broker, station) {
    resize(659, 576);
    setWindowTitle(QString::fromStdString(station) + QStringLiteral(" - Nivrec"));
    m_pane->addMenus(menuBar()->addMenu(QStringLiteral("File(&F)")));
    statusBar()->setSizeGripEnabled(false);
    m_countLabel = new QLabel(this);
    m_stateLabel = new QLabel(this);
    m_holeLabel = new QLabel(this);
    m_countLabel->setObjectName(QStringLiteral("countLabel"));
    m_stateLabel->setObjectName(QStringLiteral("feedStateLabel"));
    m_holeLabel->setObjectName(QStringLiteral("holeLabel"));
    for (QLabel* l : {m_countLabel, m_stateLabel, m_holeLabel}) {
        l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        statusBar()->addWidget(l);
    }
    // A hole stands out as the main window's health panels do in trouble.
    m_holeLabel->setAutoFillBackground(true);
    m_holeLabel->setBackgroundRole(QPalette::Highlight);
    m_holeLabel->setForegroundRole(QPalette::HighlightedText);
    m_holeLabel->hide();
    // Set before start() can run, so that the feed has its consumer from the first record on.
    m_feed.setConsumer(this);
    connect(&m_feed, &StationFeed::stateChanged, this, &StationWindow::refreshStatus);
    connect(m_pane, &RecordsPane::recordsShown, this, &StationWindow::refreshStatus);
    new ViewKeeper(*m_pane, DialogFolders::programSettingsFile(), QStringLiteral("StationView"));
    refreshStatus();
}

StationWindow::~StationWindow() {
    // The feed outlives this body: what it says while it goes comes to no one.
    disconnect(&m_feed, nullptr, this, nullptr);
    // The pane is still alive here: as a child widget it is deleted by the base class, after
    // m_feed has been destroyed.
    m_feed.stop();
    m_feed.setConsumer(nullptr);
}

const RecordStore& StationWindow::records() const {
    return m_pane->records();
}

bool StationWindow::start(const StationFeed::Start& start, QString* error) {
    return m_feed.start(start, error);
}

StationWindow* StationWindow::openWindow(const BrokerSettings& broker, const std::string& station,
                                         const StationFeed::Start& start) {
    auto* window = new StationWindow(broker, station);
    window->setAttribute(Qt::WA_DeleteOnClose);
    QString error;
    // A window that fails to start was never shown, so no close will delete it and it is deleted
    // by hand. The message has no parent for the same reason.
    if (!window->start(start, &error)) {
        userDialogs().message(
            nullptr, QStringLiteral("Cannot open %1").arg(QString::fromStdString(station)),
            QStringLiteral("Nivrec"), QMessageBox::Warning, QMessageBox::Ok, error);
        delete window;
        return nullptr;
    }
    window->show();
    return window;
}

// Touches no label: the count is renewed when the pane emits recordsShown, not once for each
// record.
void StationWindow::recordArrived(std::uint64_t, std::int64_t utcMs, std::string_view fullLine) {
    m_pane->recordArrived(utcMs, fullLine);
}

void StationWindow::holeFound(std::uint64_t first, std::uint64_t last, HoleReason reason) {
    const Hole hole{first, last, reason};
    // The earliest holes are kept up to ListedHoles and the newest one is always kept; those
    // between are only counted. A long run with many holes therefore does not grow the list.
    if (m_firstHoles.size() < ListedHoles) m_firstHoles.push_back(hole);
    m_lastHole = hole;
    ++m_holes;
    // Only marks the status as due, so a batch that brings fifty holes rewrites the labels once,
    // in batchEnded().
    m_statusDue = true;
}

void StationWindow::batchEnded() {
    m_pane->batchEnded();
    // The pane goes first; if its work has already led to refreshStatus(), the flag is down and
    // nothing is done twice.
    if (m_statusDue) refreshStatus();
}

// Words the newest hole alone and adds the total when there are more. For a third hole from 7 to 9
// it says "Missing records 7 to 9", the reason, then " (3 holes)"; a hole from 7 to 7 reads
// "record 7".
QString StationWindow::holeNotice() const {
    if (m_holes == 0) return {};
    const Hole& h = m_lastHole;
    const QString seqs = h.first == h.last
                             ? QStringLiteral("record %1").arg(h.first)
                             : QStringLiteral("records %1 to %2").arg(h.first).arg(h.last);
    QString text;
    switch (h.reason) {
    case HoleReason::Gone:
        text = QStringLiteral("Missing %1: the station no longer has them").arg(seqs);
        break;
    case HoleReason::Unanswered:
        text = QStringLiteral("Missing %1: the station did not send them").arg(seqs);
        break;
    case HoleReason::Unreadable:
        text = QStringLiteral("Missing %1: what came was too long to be a record").arg(seqs);
        break;
    }
    if (m_holes > 1) text += QStringLiteral(" (%1 holes)").arg(m_holes);
    return text;
}

void StationWindow::refreshStatus() {
    m_statusDue = false;
    m_countLabel->setText(QStringLiteral("Records: %1").arg(records().count()));
    const std::uint64_t notTaken = m_pane->recordsNotTaken();
    // An empty tip when nothing was refused also clears an earlier one.
    m_countLabel->setToolTip(
        notTaken ? QStringLiteral("Records the list could not take: %1").arg(notTaken) : QString());
    m_stateLabel->setText(QStringLiteral("Station: ") + m_feed.stateText());
    // The label serves two kinds of notice, the feed's on history and the one on holes, and hides
    // only when both are absent.
    QStringList notices;
    if (!m_feed.historyNotice().isEmpty()) notices << m_feed.historyNotice();
    if (m_holes > 0) notices << holeNotice();
    m_holeLabel->setText(notices.join(QStringLiteral("; ")));
    m_holeLabel->setVisible(!notices.isEmpty());
    QStringList where;
    for (const Hole& h : m_firstHoles)
        where << QStringLiteral("%1-%2").arg(h.first).arg(h.last);
    // The gap line appears only when a hole is left out between the listed ones and the last. If
    // two were listed, three holes would show all three, while four would show the first two, "...
    // (4 holes in all)" and the fourth.
    if (m_holes > m_firstHoles.size() + 1)
        where << QStringLiteral("... (%1 holes in all)").arg(m_holes);
    if (m_holes > m_firstHoles.size())
        where << QStringLiteral("%1-%2").arg(m_lastHole.first).arg(m_lastHole.last);
    m_holeLabel->setToolTip(where.isEmpty() ? QString()
                                            : QStringLiteral("Seqs not shown:\n") +
                                                  where.join(QLatin1Char('\n')));
}
