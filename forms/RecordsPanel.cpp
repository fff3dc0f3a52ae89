#include "forms/RecordsPanel.h"

#include "forms/FindBar.h"
#include "forms/Fonts.h"
#include "forms/PlotDock.h"
#include "forms/PlotView.h"
#include "forms/RecordView.h"

#include <QMainWindow>
#include <QVBoxLayout>

RecordsPanel RecordsPanel::build(QMainWindow* window, const RecordStore* store) {
    RecordsPanel p;
    p.view = new RecordView(window);
    p.view->setObjectName(QStringLiteral("recordView"));
    p.view->setFont(designFont("MS Sans Serif", 16));
    p.view->setStore(store);
    p.findBar = new FindBar(*store);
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

    RecordView* view = p.view;
    FindBar* findBar = p.findBar;
    PlotView* plot = p.plotDock->plotView();
    // The plot repaints with the list, at its pace.
    QObject::connect(view, &RecordView::recordsShown, plot, &PlotView::recordsAppended);
    QObject::connect(plot, &PlotView::recordClicked, view, &RecordView::selectRecord);
    QObject::connect(view, &RecordView::recordsShown, findBar, &FindBar::recordsAppended);
    QObject::connect(view, &RecordView::linesReplaced, findBar, &FindBar::linesReplaced);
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
