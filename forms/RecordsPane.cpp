/*
 * Joins the record store, the list view, the filter, the find bar, the plot and the statistics
 * into one pane, and keeps them in step. recordArrived() appends to m_store and tells the views
 * only at intervals; batchEnded() tells them the rest. m_list stands between store and view:
 * unfiltered, its rows are the store's records; filtered, they come from m_filterRows, whose finds
 * return through filterRowsFound(). A row number and a record number therefore differ under a
 * filter. Replacing the store's contents goes through recordsReplaced(), which resets the readers
 * before the search resumes. updateActions() derives the actions' states afresh from the objects
 * they stand for.
 */
#include "forms/RecordsPane.h"

#include "forms/ExportDialog.h"
#include "forms/FilterBar.h"
#include "forms/FilterRows.h"
#include "forms/FindBar.h"
#include "forms/Fonts.h"
#include "forms/FormCommands.h"
#include "forms/PlotDock.h"
#include "forms/PlotView.h"
#include "forms/RecordView.h"
#include "forms/SaveRecords.h"
#include "forms/StatsPanel.h"
#include "forms/UserDialogs.h"
#include "recording/Recorder.h"
#include "wording/CountText.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QStatusBar>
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
    // The view keeps this one pointer for good: filters and options change m_list in place, so
    // only the destructor and openFiles() need to detach it.
    m_view->setList(&m_list);
    m_filterRows = new FilterRows(m_store, this);
    m_filterBar = new FilterBar(this);
    m_filterBar->hide();
    m_findBar = new FindBar(m_list, this);
    m_findBar->hide();
    auto* column = new QVBoxLayout(this); // the filter bar, the list, the find bar
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_filterBar);
    column->addWidget(m_view, 1);
    column->addWidget(m_findBar);
    // This makes window the pane's parent, which addMenus() relies on when it casts
    // parentWidget().
    window->setCentralWidget(this);
    m_plotDock = new PlotDock(&m_filterRows->source(), window);
    m_plotDock->hide();
    window->addDockWidget(Qt::BottomDockWidgetArea, m_plotDock);
    m_statsPanel = new StatsPanel(
        *m_filterRows,
        [this]() -> StatsPanel::Rows {
            // selectedRecords() includes its last row, while the panel is given an end one past
            // it: rows 3 to 7 selected become the pair (3, 8).
            const auto selected = m_view->selectedRecords();
            if (!selected) return std::nullopt;
            return std::make_pair(selected->first, selected->second + 1);
        },
        [this]() -> StatsPanel::Rows {
            if (!isPlotShown()) return std::nullopt;
            return m_plotDock->plotView()->visibleRecords();
        },
        window);
    m_statsPanel->hide();
    window->addDockWidget(Qt::RightDockWidgetArea, m_statsPanel);
    m_plotDock->plotView()->setDialogFolders(&m_folders);
    setPreferencesFile(DialogFolders::programSettingsFile());
    // The order matters: connectSignals() and updateActions() use the actions made here, and
    // updateActions() also asks the view, the plot dock and the statistics panel, which must exist
    // by then.
    createActions(clearing);
    connectSignals();
    updateActions();
}

RecordsPane::~RecordsPane() {
    // Letting go of the list paints what was pending: the window it would tell is gone.
    blockSignals(true);
    // The view is a child widget, deleted by the base class after m_list and m_store are gone, so
    // it has to let go of the list while both still exist.
    m_view->setList(nullptr);
    delete m_plotDock; // they read the store, which goes with this pane
    delete m_statsPanel;
}

void RecordsPane::createActions(Clearing clearing) {
    const auto action = [this](auto... args) { return addCommand(this, args...); };
    m_copyAction = action("copyAction", QStringLiteral("Copy(&C)"), Qt::CTRL | Qt::Key_C, "copy",
                          QStringLiteral("Copy to clipboard"));
    m_selectAllAction =
        action("selectAllAction", QStringLiteral("Select All(&S)"), Qt::CTRL | Qt::Key_A);
    // Without Clearing::Asked m_clearAction stays nullptr, which is why connectSignals() and
    // updateActions() test it before use.
    if (clearing == Clearing::Asked)
        m_clearAction = action("clearAction", QStringLiteral("Clear(&R)"), QKeySequence(), "clear",
                               QStringLiteral("Clear"));
    m_findAction = action("findAction", QStringLiteral("Find(&F)..."), Qt::CTRL | Qt::Key_F);
    m_filterAction =
        action("filterAction", QStringLiteral("Filter(&I)..."), Qt::CTRL | Qt::SHIFT | Qt::Key_F);
    m_fullLinesAction = action("fullLinesAction", QStringLiteral("View Extra"));
    m_arrivalTimesAction = action("arrivalTimesAction", QStringLiteral("Arrival Times(&A)"));
    m_plotAction = action("plotAction", QStringLiteral("Plot"), Qt::Key_F9);
    m_statsAction = action("statsAction", QStringLiteral("Statistics"), Qt::Key_F8);
    // Qt flips a checkable action before it emits triggered, so the slots connected to these four
    // receive the new state as their bool.
    for (QAction* a : {m_fullLinesAction, m_arrivalTimesAction, m_plotAction, m_statsAction})
        a->setCheckable(true);
    m_saveAsAction = action("saveAsAction", QStringLiteral("Save As(&A)..."),
                            Qt::CTRL | Qt::SHIFT | Qt::Key_S, "save-as");
    m_exportAction = action("exportAction", QStringLiteral("Export(&E)..."), Qt::CTRL | Qt::Key_E);
}

void RecordsPane::connectSignals() {
    connect(m_copyAction, &QAction::triggered, m_view, &RecordView::copyToClipboard);
    connect(m_selectAllAction, &QAction::triggered, m_view, [this] {
        // While the filter is still searching, the list holds only the rows found so far;
        // finishing first lets the selection take in the rest.
        finishFilter();
        m_view->selectAll();
    });
    if (m_clearAction) connect(m_clearAction, &QAction::triggered, this, &RecordsPane::clear);
    connect(m_findAction, &QAction::triggered, m_findBar, &FindBar::open);
    connect(m_filterAction, &QAction::triggered, m_filterBar, &FilterBar::open);
    connect(
        m_filterBar, &FilterBar::filterChanged, this,
        [this](const QString& expression, bool matchCase) { setFilter(expression, matchCase); });
    connect(m_filterBar, &FilterBar::closed, m_view, [this] { m_view->setFocus(); });
    connect(m_filterRows, &FilterRows::rowsFound, this, &RecordsPane::filterRowsFound);
    connect(m_fullLinesAction, &QAction::triggered, this, &RecordsPane::setFullLines);
    connect(m_arrivalTimesAction, &QAction::triggered, this, &RecordsPane::setArrivalTimesShown);
    connect(m_plotAction, &QAction::triggered, this, &RecordsPane::setPlotShown);
    connect(m_statsAction, &QAction::triggered, m_statsPanel, &QWidget::setVisible);
    connect(m_saveAsAction, &QAction::triggered, this, &RecordsPane::saveAs);
    connect(m_exportAction, &QAction::triggered, this, &RecordsPane::exportRecords);

    PlotView* plot = m_plotDock->plotView();
    // The plot repaints with the list, at its pace.
    connect(m_view, &RecordView::recordsShown, plot, &PlotView::recordsAppended);
    // The plot shows the list's rows: what it clicks is a row.
    connect(plot, &PlotView::recordClicked, m_view, &RecordView::selectRecord);
    // The find bar hears of new records when the view has laid them out, not when they arrive, so
    // it runs at the view's pace.
    connect(m_view, &RecordView::recordsShown, m_findBar, &FindBar::recordsAppended);
    connect(m_view, &RecordView::linesReplaced, m_findBar, &FindBar::linesReplaced);
    connect(m_findBar, &FindBar::matchFound, m_view, [this](std::size_t r, int s, int e) {
        m_view->selectAndReveal({r, s}, {r, e});
    });
    connect(m_findBar, &FindBar::closed, m_view, [this] { m_view->setFocus(); });
    connect(m_view, &RecordView::selectionChanged, this, &RecordsPane::updateActions);
    // The actions are brought up to date before the signal goes on, so that a window reacting to
    // it finds their new states.
    connect(m_view, &RecordView::recordsShown, this, [this] {
        updateActions();
        Q_EMIT recordsShown();
    });
}

void RecordsPane::updateActions() {
    // Counts the store, not the list: a filter that hides every record still leaves Save As,
    // Export, Select All and Clear enabled.
    const bool any = m_store.count() > 0;
    for (QAction* a : {m_saveAsAction, m_exportAction, m_selectAllAction, m_clearAction})
        if (a) a->setEnabled(any);
    m_copyAction->setEnabled(m_view->hasSelection());
    // setChecked() emits toggled but not triggered, so setting the marks here does not run the
    // option slots again.
    m_fullLinesAction->setChecked(m_list.showsFullLines());
    m_arrivalTimesAction->setChecked(m_list.showsArrivalTimes());
    m_plotAction->setChecked(isPlotShown());
    // isHidden() tells whether the panel itself was hidden. isVisible() would also be false while
    // the window is not on screen yet.
    m_statsAction->setChecked(!m_statsPanel->isHidden());
}

void RecordsPane::addMenus(QMenu* file) {
    auto* window = qobject_cast<QMainWindow*>(parentWidget());
    QAction* close =
        addCommand(this, "closeAction", QStringLiteral("Close(&C)"), QKeySequence::Close);
    addToMenu(file, {m_saveAsAction, m_exportAction, nullptr, close});
    connect(close, &QAction::triggered, window, &QWidget::close);

    addToMenu(window->menuBar()->addMenu(QStringLiteral("Edit(&E)")),
              {m_copyAction, m_selectAllAction, nullptr, m_findAction, m_filterAction, nullptr,
               m_fullLinesAction});
    addToMenu(window->menuBar()->addMenu(QStringLiteral("View(&V)")),
              {m_plotAction, m_statsAction, m_arrivalTimesAction});
}

// --- records ----------------------------------------------------------------------------

void RecordsPane::recordArrived(std::int64_t utcMs, std::string_view fullLine) {
    // Read before changed() below alters it: the end of this method needs to know whether this
    // record is the one that made the list modified.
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
    // Reached only when the store took the record, so one that was refused does not make the list
    // count as modified.
    m_saved.changed();
    // A flood that never runs dry still tells the list every few thousand records (about every
    // 10 ms); a batch is told whole, at its end.
    if (++m_recordsUntold >= 4096) {
        // Counts from zero again, so a batch of 10,000 records is told at the 4096th and the
        // 8192nd, and batchEnded() tells the last 1808.
        m_recordsUntold = 0;
        if (m_list.showsAll())
            m_view->recordsAppended();
        else
            m_filterRows->resume();
        m_statsPanel->recordsAppended();
    }
    // Spares a flood the update for every record. After a save of 500 records the 501st gets here
    // with wasModified false and is announced; the 502nd is not. The count of 1 covers a first
    // record that comes when the state already reads modified: the actions still have to be
    // enabled.
    if (m_store.count() == 1 || !wasModified) {
        updateActions();
        Q_EMIT stateChanged();
    }
}

void RecordsPane::batchEnded() {
    m_recordsUntold = 0;
    if (m_list.showsAll()) {
        // Unfiltered, recordsShown follows from the view when it has laid the records out; the
        // filtered branch emits it directly.
        m_view->batchAppended();
    } else {
        m_filterRows->resume();
        // Records the filter hides change no row: the window's count still follows them.
        updateShownCount();
        Q_EMIT recordsShown();
    }
    m_statsPanel->recordsAppended();
    updateActions();
}

// Order matters. The filter's rows and m_place are numbers into the old records, so both are
// dropped before the view and the plot read anew. The search resumes only after that, so what it
// finds is added to views already reset.
void RecordsPane::recordsReplaced() {
    m_filterRows->restart();
    m_place.reset();
    m_view->recordsReplaced();
    m_plotDock->plotView()->recordsReplaced();
    m_filterRows->resume();
    m_statsPanel->recordsReplaced();
    updateShownCount();
    updateActions();
    Q_EMIT stateChanged();
}

bool RecordsPane::openFile(const QString& path, QString* error) {
    return openFiles({path}, error);
}

bool RecordsPane::openFiles(const QStringList& paths, QString* error) {
    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(paths.size()));
    for (const QString& path : paths)
        names.push_back(QFile::encodeName(path).toStdString());
    std::string why;
    // Detached while the store changes, so that the view cannot read lines from records being
    // replaced.
    m_view->setList(nullptr);
    const bool opened = m_store.openFiles(names, &why);
    // Has to come before the list is attached again: under a filter the view would otherwise look
    // up rows that point into the old records.
    m_filterRows->restart(); // its rows were of the records gone
    m_view->setList(&m_list);
    // Runs after a failure too, since the store no longer holds what the views last showed.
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
    // Records counted before the clearing must not bring the next 4096 mark forward.
    m_recordsUntold = 0;
    recordsReplaced();
    // Emitted last, when the views and the actions already show the empty list.
    Q_EMIT cleared();
}

// --- options ----------------------------------------------------------------------------

void RecordsPane::setFullLines(bool full) {
    optionSet(m_list.setFullLines(full));
}

void RecordsPane::setArrivalTimesShown(bool shown) {
    optionSet(m_list.setArrivalTimesShown(shown));
}

// A save writes the lines as shown, so an option that alters them makes the last saved file differ
// from the list. Only the view's recordsReplaced() is called, not the pane's: the records are the
// same, and the filter's rows and the plot stay as they are.
void RecordsPane::optionSet(bool linesChanged) {
    if (linesChanged) {
        m_saved.changed();
        m_view->recordsReplaced();
    }
    updateActions();
    Q_EMIT stateChanged();
}

// --- filter -----------------------------------------------------------------------------

bool RecordsPane::setFilter(const QString& expression, bool matchCase) {
    // Both this and the top are read before the filter changes, because they describe the old
    // rows. The top is kept as a record number, since the same row number will mean another record
    // afterwards.
    const bool following = m_view->showsLastRecord();
    const std::optional<std::size_t> top =
        m_list.count() > 0 ? std::optional<std::size_t>(m_list.recordAt(m_view->topRecord()))
                           : std::nullopt;
    QString error;
    // A bad expression returns here, before the list, the plot or the remembered filter is
    // touched.
    if (!m_filterRows->setExpression(expression, matchCase, &error)) {
        m_filterBar->showError(error);
        return false;
    }
    m_filterBar->showError(QString());
    m_filterBar->setExpression(expression, matchCase);
    m_filterExpression = expression;
    m_filterMatchCase = matchCase;
    if (!m_filterRows->showsAll()) m_filterBar->show();
    // The list and the plot switch source together, so a row number from one means the same record
    // in the other; clicks in the plot depend on that.
    m_list.setRows(m_filterRows->showsAll() ? nullptr : m_filterRows);
    plotView()->setSource(m_filterRows->showsAll() ? &m_filterRows->source()
                                                   : &m_filterRows->shown());
    // Set before resume(), whose finds call keepPlace(). If the last record was in view, no place
    // is kept. The view is reset directly below because the pane's recordsReplaced() would drop
    // the place again.
    m_place = following ? std::nullopt : top;
    m_view->recordsReplaced();
    m_filterRows->resume();
    m_statsPanel->recordsReplaced();
    // With the filter emptied all rows are known already, so the place is restored here without
    // waiting for a find.
    keepPlace();
    updateShownCount();
    updateActions();
    Q_EMIT stateChanged();
    return true;
}

bool RecordsPane::isFiltered() const {
    return !m_list.showsAll();
}

bool RecordsPane::filterCaughtUp() const {
    return m_filterRows->caughtUp();
}

void RecordsPane::filterRowsFound() {
    // The view hears of the new rows before keepPlace() may scroll to one of them.
    m_view->recordsAppended();
    m_statsPanel->recordsAppended();
    keepPlace();
    updateShownCount();
}

void RecordsPane::finishFilter() {
    if (m_list.showsAll() || m_filterRows->caughtUp()) return;
    m_filterRows->finish();
    // Passes on at once what finish() added, so the caller goes on with the view, the statistics
    // and the count told.
    filterRowsFound();
}

// Called after every find until it succeeds; m_place stays set while the answer is not known. Say
// record 40 was at the top and the filter lets through 10, 38, 41 and more: the place is row 2,
// and the view scrolls once the list holds 258 rows (2 + 256) or the search is done.
void RecordsPane::keepPlace() {
    if (!m_place) return;
    const std::size_t screen = 256; // rows enough below the place that the view need not follow
    const bool all = m_list.showsAll() || m_filterRows->caughtUp();
    const std::optional<std::size_t> row = m_list.showsAll() ? std::optional<std::size_t>(*m_place)
                                                             : m_filterRows->rowAtOrAfter(*m_place);
    if (!all && (!row || m_list.count() < *row + screen)) return; // not known yet
    // With no row at or after the place, the last row is the nearest. An empty list has nothing to
    // scroll to, but the place is dropped all the same.
    if (m_list.count() > 0) m_view->scrollTo(row ? *row : m_list.count() - 1);
    // Dropped once used, so that later finds do not pull the view back after the user has scrolled
    // on.
    m_place.reset();
}

void RecordsPane::updateShownCount() {
    if (!m_shownLabel && isFiltered()) { // in the status bar the window has by now
        m_shownLabel = new QLabel(window());
        m_shownLabel->setObjectName(QStringLiteral("shownLabel"));
        m_shownLabel->setAccessibleName(QStringLiteral("Records shown"));
        qobject_cast<QMainWindow*>(window())->statusBar()->addPermanentWidget(m_shownLabel);
    }
    // Until the first filter there is no label, and nothing to update; later it is hidden rather
    // than deleted.
    if (!m_shownLabel) return;
    m_shownLabel->setVisible(isFiltered());
    if (!isFiltered()) return;
    // arg() fills the lowest marker left, so the total must already stand in %1 for the row count
    // to land in %2: 12 rows of 300 records read "12 of 300 records shown".
    QString text = countText(static_cast<qint64>(m_store.count()), "%2 of %1 record shown",
                             "%2 of %1 records shown")
                       .arg(m_list.count());
    // Tested before caughtUp(), so a search that ran out of memory says so instead of showing the
    // dots of one still running.
    if (m_filterRows->incomplete())
        text += QStringLiteral(" (out of memory: not every record was looked at)");
    else if (!m_filterRows->caughtUp())
        text += QStringLiteral("…");
    m_shownLabel->setText(text);
}

PlotView* RecordsPane::plotView() const {
    return m_plotDock->plotView();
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
        // Starts from the view's font the first time only; a cancelled dialog leaves the view's
        // font alone.
        m_fontDialog = new QFontDialog(window());
        m_fontDialog->setCurrentFont(m_view->font());
    }
    if (userDialogs().runFont(*m_fontDialog)) m_view->setFont(m_fontDialog->selectedFont());
}

// --- saving and exporting ---------------------------------------------------------------

bool RecordsPane::saveTo(const QString& path, Saving saving) {
    RecordList all = m_list; // Save and the save at closing never leave out what is hidden
    // Lifts the filter on the copy only. The copy still has the line options of m_list, so both
    // kinds of save write lines in the same form.
    all.setRows(nullptr);
    if (saving == Saving::Shown) finishFilter();
    try {
        writeShownRecords(saving == Saving::All ? all : m_list, path);
    } catch (const std::exception& e) {
        showException(e);
        return false;
    }
    // A filtered save leaves the hidden records unwritten: with 12 of 300 shown, the list stays
    // modified. Saving::All, or no filter, puts every record in the file.
    if (saving == Saving::All || m_list.showsAll()) m_saved.markSaved();
    updateActions();
    Q_EMIT stateChanged();
    return true;
}

QString RecordsPane::saveAs() {
    m_folders.startIn(*saveDialog(), DialogFolders::Kind::Save);
    QString path = userDialogs().runSave(*saveDialog());
    if (path.isEmpty()) return {};
    // Kept before the write, so the next dialog starts from this choice even if the save fails.
    m_folders.chose(DialogFolders::Kind::Save, path);
    if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".TXT");
    if (!saveTo(path, Saving::Shown)) return {};
    // Hands the dialog the final name, with any suffix added above, to offer next time.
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
    // Comes before the selection and the list are handed over, so the dialog works on the filter's
    // full set of rows.
    finishFilter();
    ExportDialog::run(window(), m_list, m_view->selectedRecords(), userDialogs(), &m_folders);
}
