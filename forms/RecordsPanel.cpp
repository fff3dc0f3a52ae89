/*
 * Puts a record list, a find bar and a plot into a main window, joins them by signals, and fills
 * the window's menus with actions on them. build() has to come first, since addMenus() connects to
 * the widgets it made, and refreshActions() needs the actions made by addMenus(). The panel is a
 * plain value of pointers, so the connections capture the widgets and the store instead of the
 * panel, and go on working when it is copied. A click on a checkable action changes the store or
 * the dock; refreshActions() brings their state back to the check marks.
 */
#include "forms/RecordsPanel.h"

#include "forms/ExportDialog.h"
#include "forms/FindBar.h"
#include "forms/Fonts.h"
#include "forms/PlotDock.h"
#include "forms/PlotView.h"
#include "forms/RecordView.h"
#include "forms/SaveRecords.h"
#include "forms/UserDialogs.h"
#include "store/RecordStore.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMainWindow>
#include <QMenuBar>
#include <QVBoxLayout>

#include <exception>

namespace {

// The window's one save dialog, made at the first Save As, so that it remembers its folder.
void saveShownRecordsAs(QMainWindow* window, RecordStore& store) {
    const QString name = QStringLiteral("saveRecordsDialog");
    auto* dialog = window->findChild<QFileDialog*>(name, Qt::FindDirectChildrenOnly);
    if (!dialog) {
        dialog = makeSaveDialog(window);
        dialog->setObjectName(name);
    }
    QString path = userDialogs().runSave(*dialog);
    if (path.isEmpty()) return;
    // A name without a suffix gets one here: "run" becomes "run.TXT", while "run.log" stays as it
    // is.
    if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".TXT");
    store.flush();
    // This runs inside a slot, and Qt does not support exceptions that leave one, so a failed
    // write has to end here.
    try {
        writeShownRecords(store, path);
    } catch (const std::exception& e) {
        showException(e);
    }
}

} // namespace

RecordsPanel RecordsPanel::build(QMainWindow* window, const RecordStore* store) {
    RecordsPanel p;
    p.view = new RecordView(window);
    p.view->setObjectName(QStringLiteral("recordView"));
    p.view->setFont(designFont("MS Sans Serif", 16));
    p.view->setStore(store);
    p.findBar = new FindBar(*store);
    // Hidden explicitly, because a child that was never hidden would appear along with its window.
    // The bar is made without a parent; the layout gives it centre as its parent.
    p.findBar->hide();
    auto* centre = new QWidget(window); // the list with the find bar under it
    auto* column = new QVBoxLayout(centre);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(p.view, 1);
    column->addWidget(p.findBar);
    window->setCentralWidget(centre);
    p.plotDock = new PlotDock(store, window);
    window->addDockWidget(Qt::BottomDockWidgetArea, p.plotDock);

    // The lambdas below need pointers of their own: p is a local, gone by the time a signal comes.
    RecordView* view = p.view;
    FindBar* findBar = p.findBar;
    PlotView* plot = p.plotDock->plotView();
    // The plot repaints with the list, at its pace.
    QObject::connect(view, &RecordView::recordsShown, plot, &PlotView::recordsAppended);
    QObject::connect(plot, &PlotView::recordClicked, view, &RecordView::selectRecord);
    QObject::connect(view, &RecordView::recordsShown, findBar, &FindBar::recordsAppended);
    QObject::connect(view, &RecordView::linesReplaced, findBar, &FindBar::linesReplaced);
    // A match lies within one record, so r serves for both ends: record 12 from 4 to 9 selects
    // {12, 4} to {12, 9}.
    QObject::connect(findBar, &FindBar::matchFound, view, [view](std::size_t r, int s, int e) {
        view->selectAndReveal({r, s}, {r, e});
    });
    QObject::connect(findBar, &FindBar::closed, view, [view] { view->setFocus(); });
    return p;
}

void RecordsPanel::detach() const {
    view->setStore(nullptr);
    plotDock->plotView()->setStore(nullptr);
}

void RecordsPanel::addMenus(QMainWindow* window, QMenu* file, RecordStore& store) {
    // Makes each action of these menus. Adding it to the window as well as to the menu keeps its
    // shortcut working while the menu bar is hidden.
    const auto action = [window](QMenu* menu, const QString& text, const QKeySequence& keys,
                                 const char* name) {
        QAction* a = menu->addAction(text);
        a->setObjectName(QLatin1String(name));
        a->setShortcut(keys);
        window->addAction(a);
        return a;
    };
    RecordStore* records = &store;
    RecordView* list = view;
    QObject::connect(action(file, QStringLiteral("Save As(&A)..."),
                            QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), "saveAsAction"),
                     &QAction::triggered, window,
                     [window, records] { saveShownRecordsAs(window, *records); });
    QObject::connect(action(file, QStringLiteral("Export(&E)..."),
                            QKeySequence(Qt::CTRL | Qt::Key_E), "exportAction"),
                     &QAction::triggered, window, [window, records, list] {
                         // Flushed before the selection is read, so that the selection and the
                         // dialog both work on the store as the flush leaves it.
                         records->flush();
                         ExportDialog::run(window, *records, list->selectedRecords(),
                                           userDialogs());
                     });
    file->addSeparator();
    QObject::connect(action(file, QStringLiteral("Close(&C)"), QKeySequence::Close, "closeAction"),
                     &QAction::triggered, window, &QWidget::close);

    QMenu* edit = window->menuBar()->addMenu(QStringLiteral("Edit(&E)"));
    copyAction = action(edit, QStringLiteral("Copy(&C)"), QKeySequence::Copy, "copyAction");
    // Stays disabled until selectionChanged reports a selection, and is disabled again when the
    // selection is emptied.
    copyAction->setEnabled(false);
    QObject::connect(copyAction, &QAction::triggered, list, &RecordView::copyToClipboard);
    QAction* copy = copyAction;
    QObject::connect(list, &RecordView::selectionChanged, copy,
                     [copy, list] { copy->setEnabled(list->hasSelection()); });
    QObject::connect(
        action(edit, QStringLiteral("Select All(&S)"), QKeySequence::SelectAll, "selectAllAction"),
        &QAction::triggered, list, &RecordView::selectAll);
    edit->addSeparator();
    QObject::connect(action(edit, QStringLiteral("Find(&F)..."), QKeySequence::Find, "findAction"),
                     &QAction::triggered, findBar, &FindBar::open);
    edit->addSeparator();
    fullLinesAction = action(edit, QStringLiteral("View Extra"), QKeySequence(), "fullLinesAction");
    fullLinesAction->setCheckable(true);
    // Connected to triggered, not toggled: setChecked() in refreshActions() emits only toggled, so
    // bringing the check mark up to date does not come back here and change the store.
    QObject::connect(fullLinesAction, &QAction::triggered, list, [records, list](bool full) {
        // The store is flipped, not set, so it is compared with the check mark first; an
        // unconditional flip would turn a mismatch the wrong way round.
        if (full != records->showsFullLines()) records->toggleFullLines();
        list->recordsReplaced();
    });

    QMenu* shown = window->menuBar()->addMenu(QStringLiteral("View(&V)"));
    plotAction = action(shown, QStringLiteral("Plot"), QKeySequence(Qt::Key_F9), "plotAction");
    plotAction->setCheckable(true);
    QObject::connect(plotAction, &QAction::triggered, plotDock, &QWidget::setVisible);
    arrivalTimesAction =
        action(shown, QStringLiteral("Arrival Times(&A)"), QKeySequence(), "arrivalTimesAction");
    arrivalTimesAction->setCheckable(true);
    QObject::connect(arrivalTimesAction, &QAction::triggered, list, [records, list](bool on) {
        records->setArrivalTimesShown(on);
        list->recordsReplaced();
    });
}

void RecordsPanel::refreshActions(const RecordStore& store) const {
    fullLinesAction->setChecked(store.showsFullLines());
    arrivalTimesAction->setChecked(store.showsArrivalTimes());
    // isVisible() is false for a dock whose window is not shown yet, so a call before show()
    // leaves Plot unchecked.
    plotAction->setChecked(plotDock->isVisible());
}
