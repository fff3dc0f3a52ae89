#include "forms/RecordsPane.h"

#include "forms/ExportDialog.h"
#include "forms/FindBar.h"
#include "forms/Fonts.h"
#include "forms/FormCommands.h"
#include "forms/PlotDock.h"
#include "forms/PlotView.h"
#include "forms/RecordView.h"
#include "forms/SaveRecords.h"
#include "forms/UserDialogs.h"
#include "recording/Recorder.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QMainWindow>
#include <QMenuBar>
#include <QVBoxLayout>

#include <exception>
#include <new>
#include <stdexcept>

RecordsPane::RecordsPane(QMainWindow* window, Clearing clearing)
    : QWidget(window), m_folders(DialogFolders::programSettingsFile(), &Recorder::defaultFolder) {
    setObjectName(QStringLiteral("recordsPane"));
    m_view = new RecordView(this);
    m_view->setObjectName(QStringLiteral("recordView"));
    m_view->setFont(designFont("MS Sans Serif", 16));
    m_view->setList(&m_list);
    m_findBar = new FindBar(m_list, this);
    m_findBar->hide();
    auto* column = new QVBoxLayout(this); // the list with the find bar under it
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_view, 1);
    column->addWidget(m_findBar);
    window->setCentralWidget(this);
    m_plotDock = new PlotDock(&m_store, window);
    m_plotDock->hide();
    window->addDockWidget(Qt::BottomDockWidgetArea, m_plotDock);
    m_plotDock->plotView()->setDialogFolders(&m_folders);
    setPreferencesFile(DialogFolders::programSettingsFile());
    createActions(clearing);
    connectSignals();
    updateActions();
}

RecordsPane::~RecordsPane() {
    // Letting go of the list paints what was pending: the window it would tell is gone.
    blockSignals(true);
    m_view->setList(nullptr);
    delete m_plotDock; // it reads the store, which goes with this pane
}

void RecordsPane::createActions(Clearing clearing) {
    const auto action = [this](auto... args) { return addCommand(this, args...); };
    m_copyAction = action("copyAction", QStringLiteral("Copy(&C)"), Qt::CTRL | Qt::Key_C, "copy",
                          QStringLiteral("Copy to clipboard"));
    m_selectAllAction =
        action("selectAllAction", QStringLiteral("Select All(&S)"), Qt::CTRL | Qt::Key_A);
    if (clearing == Clearing::Asked)
        m_clearAction = action("clearAction", QStringLiteral("Clear(&R)"), QKeySequence(), "clear",
                               QStringLiteral("Clear"));
    m_findAction = action("findAction", QStringLiteral("Find(&F)..."), Qt::CTRL | Qt::Key_F);
    m_fullLinesAction = action("fullLinesAction", QStringLiteral("View Extra"));
    m_arrivalTimesAction = action("arrivalTimesAction", QStringLiteral("Arrival Times(&A)"));
    m_plotAction = action("plotAction", QStringLiteral("Plot"), Qt::Key_F9);
    for (QAction* a : {m_fullLinesAction, m_arrivalTimesAction, m_plotAction})
        a->setCheckable(true);
    m_saveAsAction = action("saveAsAction", QStringLiteral("Save As(&A)..."),
                            Qt::CTRL | Qt::SHIFT | Qt::Key_S, "save-as");
    m_exportAction = action("exportAction", QStringLiteral("Export(&E)..."), Qt::CTRL | Qt::Key_E);
}

void RecordsPane::connectSignals() {
    connect(m_copyAction, &QAction::triggered, m_view, &RecordView::copyToClipboard);
    connect(m_selectAllAction, &QAction::triggered, m_view, &RecordView::selectAll);
    if (m_clearAction) connect(m_clearAction, &QAction::triggered, this, &RecordsPane::clear);
    connect(m_findAction, &QAction::triggered, m_findBar, &FindBar::open);
    connect(m_fullLinesAction, &QAction::triggered, this, &RecordsPane::setFullLines);
    connect(m_arrivalTimesAction, &QAction::triggered, this, &RecordsPane::setArrivalTimesShown);
    connect(m_plotAction, &QAction::triggered, this, &RecordsPane::setPlotShown);
    connect(m_saveAsAction, &QAction::triggered, this, &RecordsPane::saveAs);
    connect(m_exportAction, &QAction::triggered, this, &RecordsPane::exportRecords);

    PlotView* plot = m_plotDock->plotView();
    // The plot repaints with the list, at its pace.
    connect(m_view, &RecordView::recordsShown, plot, &PlotView::recordsAppended);
    connect(plot, &PlotView::recordClicked, m_view, &RecordView::selectRecord);
    connect(m_view, &RecordView::recordsShown, m_findBar, &FindBar::recordsAppended);
    connect(m_view, &RecordView::linesReplaced, m_findBar, &FindBar::linesReplaced);
    connect(m_findBar, &FindBar::matchFound, m_view, [this](std::size_t r, int s, int e) {
        m_view->selectAndReveal({r, s}, {r, e});
    });
    connect(m_findBar, &FindBar::closed, m_view, [this] { m_view->setFocus(); });
    connect(m_view, &RecordView::selectionChanged, this, &RecordsPane::updateActions);
    connect(m_view, &RecordView::recordsShown, this, [this] {
        updateActions();
        Q_EMIT recordsShown();
    });
}

void RecordsPane::updateActions() {
    const bool any = m_store.count() > 0;
    for (QAction* a : {m_saveAsAction, m_exportAction, m_selectAllAction, m_clearAction})
        if (a) a->setEnabled(any);
    m_copyAction->setEnabled(m_view->hasSelection());
    m_fullLinesAction->setChecked(m_list.showsFullLines());
    m_arrivalTimesAction->setChecked(m_list.showsArrivalTimes());
    m_plotAction->setChecked(isPlotShown());
}

void RecordsPane::addMenus(QMenu* file) {
    auto* window = qobject_cast<QMainWindow*>(parentWidget());
    QAction* close =
        addCommand(this, "closeAction", QStringLiteral("Close(&C)"), QKeySequence::Close);
    addToMenu(file, {m_saveAsAction, m_exportAction, nullptr, close});
    connect(close, &QAction::triggered, window, &QWidget::close);

    addToMenu(window->menuBar()->addMenu(QStringLiteral("Edit(&E)")),
              {m_copyAction, m_selectAllAction, nullptr, m_findAction, nullptr, m_fullLinesAction});
    addToMenu(window->menuBar()->addMenu(QStringLiteral("View(&V)")),
              {m_plotAction, m_arrivalTimesAction});
}

// --- records ----------------------------------------------------------------------------

void RecordsPane::recordArrived(std::int64_t utcMs, std::string_view fullLine) {
    const bool wasModified = m_saved.isModified();
    try {
        m_store.append(fullLine, utcMs);
    } catch (const std::length_error&) {
        ++m_notTaken; // not a record this program could have recorded
        return;
    } catch (const std::bad_alloc&) {
        ++m_notTaken;
        return;
    }
    m_saved.changed();
    // A flood that never runs dry still tells the list every few thousand records (about every
    // 10 ms); a batch is told whole, at its end.
    if (++m_recordsUntold >= 4096) {
        m_recordsUntold = 0;
        m_view->recordsAppended();
    }
    if (m_store.count() == 1 || !wasModified) {
        updateActions();
        Q_EMIT stateChanged();
    }
}

void RecordsPane::batchEnded() {
    m_recordsUntold = 0;
    m_view->batchAppended();
    updateActions();
}

void RecordsPane::recordsReplaced() {
    m_view->recordsReplaced();
    m_plotDock->plotView()->recordsReplaced();
    updateActions();
    Q_EMIT stateChanged();
}

bool RecordsPane::openFile(const QString& path, QString* error) {
    std::string why;
    m_view->setList(nullptr);
    const bool opened = m_store.openFile(QFile::encodeName(path).toStdString(), &why);
    m_view->setList(&m_list);
    recordsReplaced();
    if (!opened && error) *error = QString::fromLocal8Bit(why.c_str());
    return opened;
}

void RecordsPane::clear() {
    if (userDialogs().message(window(), QStringLiteral("Confirm to clear all records?"),
                              QStringLiteral("NIVREC"), QMessageBox::Question,
                              QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    m_store.clear();
    m_saved.markSaved(); // nothing is left to lose
    m_recordsUntold = 0;
    recordsReplaced();
    Q_EMIT cleared();
}

// --- options ----------------------------------------------------------------------------

void RecordsPane::setFullLines(bool full) {
    optionSet(m_list.setFullLines(full));
}

void RecordsPane::setArrivalTimesShown(bool shown) {
    optionSet(m_list.setArrivalTimesShown(shown));
}

void RecordsPane::optionSet(bool linesChanged) {
    if (linesChanged) {
        m_saved.changed();
        m_view->recordsReplaced();
    }
    updateActions();
    Q_EMIT stateChanged();
}

bool RecordsPane::isPlotShown() const {
    return !m_plotDock->isHidden();
}

void RecordsPane::setPlotShown(bool shown) {
    m_plotDock->setVisible(shown);
    updateActions();
}

void RecordsPane::setPreferencesFile(const QString& file) {
    m_plotDock->plotView()->setSettingsFile(file);
}

void RecordsPane::chooseFont() {
    if (!m_fontDialog) { // kept, so that it remembers the last choice
        m_fontDialog = new QFontDialog(window());
        m_fontDialog->setCurrentFont(m_view->font());
    }
    if (userDialogs().runFont(*m_fontDialog)) m_view->setFont(m_fontDialog->selectedFont());
}

// --- saving and exporting ---------------------------------------------------------------

bool RecordsPane::saveTo(const QString& path) {
    try {
        writeShownRecords(m_list, path);
    } catch (const std::exception& e) {
        showException(e);
        return false;
    }
    m_saved.markSaved();
    updateActions();
    Q_EMIT stateChanged();
    return true;
}

QString RecordsPane::saveAs() {
    m_folders.startIn(*saveDialog(), DialogFolders::Kind::Save);
    QString path = userDialogs().runSave(*saveDialog());
    if (path.isEmpty()) return {};
    m_folders.chose(DialogFolders::Kind::Save, path);
    if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".TXT");
    if (!saveTo(path)) return {};
    saveDialog()->selectFile(path);
    Q_EMIT savedAs(path);
    return path;
}

// Made at the first save, then kept, so that it offers the last name again (a file dialog watches
// the file system while it exists).
QFileDialog* RecordsPane::saveDialog() {
    if (!m_saveDialog) m_saveDialog = makeSaveDialog(window());
    return m_saveDialog;
}

void RecordsPane::exportRecords() {
    ExportDialog::run(window(), m_store, m_view->selectedRecords(), userDialogs(), &m_folders);
}
