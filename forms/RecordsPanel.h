#pragma once

class FindBar;
class PlotDock;
class QMainWindow;
class RecordStore;
class RecordView;

// What every window that shows records has: the list, its find bar under it, the plot dock,
// wired the same way (the plot and the find bar follow the list's refresh; a click on the plot
// selects its record; a match found is selected).
struct RecordsPanel {
    RecordView* view = nullptr;
    FindBar* findBar = nullptr;
    PlotDock* plotDock = nullptr;

    // Builds them into window, over store, which must outlive them.
    static RecordsPanel build(QMainWindow* window, const RecordStore* store);
    // Before the store goes: nothing reads it any more.
    void detach() const;
};
