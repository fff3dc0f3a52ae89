#pragma once

#include <QDockWidget>

class PlotView;
class RecordSource;

// The dock that holds the plot (plotDock), under the list by default. The user moves it or
// lets it float; View > Plot shows and hides it, so it has no close button of its own.
class PlotDock : public QDockWidget {
    Q_OBJECT
  public:
    // The source must outlive the dock.
    PlotDock(const RecordSource* source, QWidget* parent);

    PlotView* plotView() const { return m_plotView; }

  private:
    PlotView* m_plotView;
};
