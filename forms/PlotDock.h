#pragma once

#include <QDockWidget>

class PlotView;
class RecordStore;

// The dock that holds the plot (plotDock), under the list by default. The user moves it or
// lets it float; View > Plot shows and hides it, so it has no close button of its own.
class PlotDock : public QDockWidget {
    Q_OBJECT
  public:
    // The store must outlive the dock.
    PlotDock(const RecordStore* store, QWidget* parent);

    PlotView* plotView() const { return m_plotView; }

  private:
    PlotView* m_plotView;
};
