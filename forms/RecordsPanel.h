#pragma once

class FindBar;
class PlotDock;
class QAction;
class QMainWindow;
class QMenu;
class RecordStore;
class RecordView;

// What every window that shows records has: the list, its find bar under it, the plot dock,
// wired the same way (the plot and the find bar follow the list's refresh; a click on the plot
// selects its record; a match found is selected).
struct RecordsPanel {
    RecordView* view = nullptr;
    FindBar* findBar = nullptr;
    PlotDock* plotDock = nullptr;
    QAction* copyAction = nullptr;
    QAction* fullLinesAction = nullptr;
    QAction* arrivalTimesAction = nullptr;
    QAction* plotAction = nullptr;

    // Builds them into window, over store, which must outlive them.
    static RecordsPanel build(QMainWindow* window, const RecordStore* store);
    // The menus every such window has: Save As, Export and Close in file, after what the window
    // put there; Edit (Copy, Select All, Find, View Extra) and View (Plot, Arrival Times).
    // store: the one build() was given.
    void addMenus(QMainWindow* window, QMenu* file, RecordStore& store);
    // View Extra, Arrival Times and Plot checked as things stand.
    void refreshActions(const RecordStore& store) const;
    // Before the store goes: nothing reads it any more.
    void detach() const;
};
