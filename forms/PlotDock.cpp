#include "forms/PlotDock.h"

#include "forms/PlotView.h"

PlotDock::PlotDock(const RecordStore* store, QWidget* parent)
    : QDockWidget(QStringLiteral("Plot"), parent), m_plotView(new PlotView(this)) {
    setObjectName(QStringLiteral("plotDock"));
    setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    m_plotView->setObjectName(QStringLiteral("plotView"));
    m_plotView->setStore(store);
    setWidget(m_plotView);
}
