#include "forms/StationWindow.h"

#include "forms/ExportDialog.h"
#include "forms/FindBar.h"
#include "forms/PlotDock.h"
#include "forms/RecordView.h"
#include "forms/SaveRecords.h"
#include "forms/UserDialogs.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenuBar>
#include <QStatusBar>

StationWindow::StationWindow(const BrokerSettings& broker, const std::string& station,
                             QWidget* parent)
    : QMainWindow(parent), m_records(std::make_unique<RecordStore>()), m_feed(broker, station) {
    resize(659, 576);
    setWindowTitle(QString::fromStdString(station) + QStringLiteral(" - Nivrec"));
    m_panel = RecordsPanel::build(this, m_records.get());
    m_panel.plotDock->hide();
    createActions();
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
    m_feed.setConsumer(this);
    connect(&m_feed, &StationFeed::stateChanged, this, &StationWindow::refreshStatus);
    connect(m_panel.view, &RecordView::recordsShown, this, &StationWindow::refreshStatus);
    connect(m_panel.view, &RecordView::selectionChanged, this,
            [this] { m_copyAction->setEnabled(m_panel.view->hasSelection()); });
    refreshStatus();
}

StationWindow::~StationWindow() {
    m_feed.stop();
    m_feed.setConsumer(nullptr);
    m_panel.detach();
}

bool StationWindow::start(const StationFeed::Start& start, QString* error) {
    return m_feed.start(start, error);
}

StationWindow* StationWindow::openWindow(const BrokerSettings& broker, const std::string& station,
                                         const StationFeed::Start& start) {
    auto* window = new StationWindow(broker, station);
    window->setAttribute(Qt::WA_DeleteOnClose);
    QString error;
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

void StationWindow::createActions() {
    const auto action = [this](QMenu* menu, const QString& text, const QKeySequence& keys,
                               const char* name) {
        QAction* a = menu->addAction(text);
        a->setObjectName(QLatin1String(name));
        a->setShortcut(keys);
        addAction(a);
        return a;
    };
    QMenu* file = menuBar()->addMenu(QStringLiteral("File(&F)"));
    connect(action(file, QStringLiteral("Save As(&A)..."),
                   QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), "saveAsAction"),
            &QAction::triggered, this, &StationWindow::saveAs);
    connect(action(file, QStringLiteral("Export(&E)..."), QKeySequence(Qt::CTRL | Qt::Key_E),
                   "exportAction"),
            &QAction::triggered, this, [this] {
                m_records->flush();
                ExportDialog::run(this, *m_records, m_panel.view->selectedRecords(), userDialogs());
            });
    file->addSeparator();
    connect(action(file, QStringLiteral("Close(&C)"), QKeySequence::Close, "closeAction"),
            &QAction::triggered, this, &QWidget::close);

    QMenu* edit = menuBar()->addMenu(QStringLiteral("Edit(&E)"));
    m_copyAction = action(edit, QStringLiteral("Copy(&C)"), QKeySequence::Copy, "copyAction");
    m_copyAction->setEnabled(false);
    connect(m_copyAction, &QAction::triggered, m_panel.view, &RecordView::copyToClipboard);
    connect(
        action(edit, QStringLiteral("Select All(&S)"), QKeySequence::SelectAll, "selectAllAction"),
        &QAction::triggered, m_panel.view, &RecordView::selectAll);
    edit->addSeparator();
    connect(action(edit, QStringLiteral("Find(&F)..."), QKeySequence::Find, "findAction"),
            &QAction::triggered, m_panel.findBar, &FindBar::open);
    edit->addSeparator();
    m_fullLinesAction =
        action(edit, QStringLiteral("View Extra"), QKeySequence(), "fullLinesAction");
    m_fullLinesAction->setCheckable(true);
    connect(m_fullLinesAction, &QAction::triggered, this, [this](bool full) {
        if (full != m_records->showsFullLines()) m_records->toggleFullLines();
        m_panel.view->recordsReplaced();
    });

    QMenu* view = menuBar()->addMenu(QStringLiteral("View(&V)"));
    m_plotAction = action(view, QStringLiteral("Plot"), QKeySequence(Qt::Key_F9), "plotAction");
    m_plotAction->setCheckable(true);
    connect(m_plotAction, &QAction::triggered, m_panel.plotDock, &QWidget::setVisible);
    m_arrivalTimesAction =
        action(view, QStringLiteral("Arrival Times(&A)"), QKeySequence(), "arrivalTimesAction");
    m_arrivalTimesAction->setCheckable(true);
    connect(m_arrivalTimesAction, &QAction::triggered, this, [this](bool shown) {
        m_records->setArrivalTimesShown(shown);
        m_panel.view->recordsReplaced();
    });
}

void StationWindow::recordArrived(std::uint64_t, std::int64_t utcMs, std::string_view fullLine) {
    try {
        m_records->append(fullLine, utcMs);
    } catch (const std::length_error&) {
        ++m_tooLong; // not a record this program could have recorded
    }
}

void StationWindow::holeFound(std::uint64_t first, std::uint64_t last, HoleReason reason) {
    m_holes.push_back({first, last, reason});
    refreshStatus();
}

void StationWindow::batchEnded() {
    m_records->flush();
    m_panel.view->batchAppended();
}

QString StationWindow::holeNotice() const {
    if (m_holes.empty()) return {};
    const Hole& h = m_holes.back();
    const QString seqs = h.first == h.last
                             ? QStringLiteral("record %1").arg(h.first)
                             : QStringLiteral("records %1 to %2").arg(h.first).arg(h.last);
    QString text = h.reason == HoleReason::Gone
                       ? QStringLiteral("Missing %1: the station no longer has them").arg(seqs)
                       : QStringLiteral("Missing %1: the station did not send them").arg(seqs);
    if (m_holes.size() > 1) text += QStringLiteral(" (%1 holes)").arg(m_holes.size());
    return text;
}

void StationWindow::refreshStatus() {
    m_countLabel->setText(QStringLiteral("Records: %1").arg(m_panel.view->lineCount()));
    m_stateLabel->setText(QStringLiteral("Station: ") + m_feed.stateText());
    m_holeLabel->setText(holeNotice());
    m_holeLabel->setVisible(!m_holes.empty());
    QString where;
    for (const Hole& h : m_holes)
        where += QStringLiteral("%1-%2\n").arg(h.first).arg(h.last);
    m_holeLabel->setToolTip(
        where.isEmpty() ? QString() : QStringLiteral("Seqs not shown:\n") + where.trimmed());
    m_fullLinesAction->setChecked(m_records->showsFullLines());
    m_arrivalTimesAction->setChecked(m_records->showsArrivalTimes());
    m_plotAction->setChecked(m_panel.plotDock->isVisible());
}

void StationWindow::saveAs() {
    if (!m_saveDialog) m_saveDialog = makeSaveDialog(this);
    QString name = userDialogs().runSave(*m_saveDialog);
    if (name.isEmpty()) return;
    if (QFileInfo(name).suffix().isEmpty()) name += QStringLiteral(".TXT");
    m_records->flush();
    try {
        writeShownRecords(*m_records, name);
    } catch (const std::exception& e) {
        showException(e);
    }
}
