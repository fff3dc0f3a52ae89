/*
 * Puts a PlotView on the given records into a dock that can be moved and floated but offers no
 * close button.
 */
#include "forms/PlotDock.h"

#include "forms/PlotView.h"

PlotDock::PlotDock(const RecordSource* source, QWidget* parent)
    : QDockWidget(QStringLiteral("Plot"), parent), m_plotView(new PlotView(this)) {
    setObjectName(QStringLiteral("plotDock"));
    setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    m_plotView->setObjectName(QStringLiteral("plotView"));
    m_plotView->setSource(source);
    setWidget(m_plotView);
}
