#pragma once

// The records of a window and all that shows and handles them, the same in every window that
// has records (the live main window, an opened recording, a station): the record store, the
// list (RecordView) with its find bar under it, the plot in a dock of the window, and the list's
// commands as actions, with their shortcuts wherever the focus is in the window:
//
//   Copy Ctrl+C, Select All Ctrl+A, Find Ctrl+F, Filter Ctrl+Shift+F, View Extra,
//   Arrival Times, Plot F9, Statistics F8, Save As Ctrl+Shift+S, Export Ctrl+E, and Clear where
//   records can be cleared.
//
// A filter (FilterBar, above the list) shows only the records it lets through, new ones as
// they come; the list, the plot, Find, Copy, Save As and Export see those, and the status bar says
// how many of all are shown. Emptying the filter shows every record again, at the same place. The
// statistics dock (StatsPanel) sums up all records, those shown, the selection or the plot's.
//
// Records come in one way, whatever brings them (RecordConsumer): a batch shows whole at the
// list's next refresh, a flood every few thousand records; the plot and the find bar follow the
// list. A record the list cannot take (too long for a line, no memory) is counted, never
// thrown: the recording, or the station, still has it. A failed save or export is shown and
// changes nothing. The enabled and checked states of the actions follow the records, the
// selection and the options by themselves.

#include "capture/RecordConsumer.h"
#include "forms/DialogFolders.h"
#include "store/RecordList.h"
#include "store/RecordStore.h"
#include "store/SavedState.h"

#include <QPointer>
#include <QWidget>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

class FilterBar;
class FilterRows;
class FindBar;
class PlotDock;
class PlotView;
class StatsPanel;
class QAction;
class QFileDialog;
class QFontDialog;
class QLabel;
class QMainWindow;
class QMenu;
class RecordView;

class RecordsPane : public QWidget, public RecordConsumer {
    Q_OBJECT
  public:
    enum class Clearing { No, Asked };

    // Builds the pane as window's central widget, and the plot's dock in window, hidden.
    // Asked: the pane has Clear, which asks first.
    explicit RecordsPane(QMainWindow* window, Clearing clearing = Clearing::No);
    ~RecordsPane() override;

    const RecordStore& records() const { return m_store; }
    // For a window that fills the store itself (an opened file): tell batchEnded() or
    // recordsReplaced() after each change.
    RecordStore& store() { return m_store; }
    const RecordList& list() const { return m_list; }
    // Whether the list holds what no save wrote yet.
    bool isModified() const { return m_saved.isModified(); }
    // Records the list could not take.
    std::uint64_t recordsNotTaken() const { return m_notTaken; }
    bool isPlotShown() const;
    void setPlotShown(bool shown);
    // Where Save As, Export and the plot's export start, and what they keep of the user's
    // choice. By default the program's settings and the default recordings folder.
    const DialogFolders& dialogFolders() const { return m_folders; }
    void setDialogFolders(DialogFolders folders) { m_folders = std::move(folders); }
    // The INI file that keeps the plot's lane names; by default the program's settings.
    void setPreferencesFile(const QString& file);
    // Asks for the list's font (View > Change Font).
    void chooseFont();
    // Shows only what expression lets through (FilterSyntax.h); an empty one shows every
    // record. False, the filter as it was and the error shown in the filter bar, when the
    // expression does not make sense.
    bool setFilter(const QString& expression, bool matchCase = false);
    // Whether a filter hides records, and whether it has looked at every record yet.
    bool isFiltered() const;
    // The filter in effect (an edit in the filter bar that did not apply is not).
    const QString& filterExpression() const { return m_filterExpression; }
    bool filterMatchCase() const { return m_filterMatchCase; }
    bool filterCaughtUp() const;

    PlotView* plotView() const;
    FindBar* findBar() const { return m_findBar; }
    FilterBar* filterBar() const { return m_filterBar; }

    QAction* copyAction() const { return m_copyAction; }
    QAction* selectAllAction() const { return m_selectAllAction; }
    QAction* clearAction() const { return m_clearAction; } // nullptr without Clear
    QAction* findAction() const { return m_findAction; }
    QAction* filterAction() const { return m_filterAction; }
    QAction* fullLinesAction() const { return m_fullLinesAction; }
    QAction* arrivalTimesAction() const { return m_arrivalTimesAction; }
    QAction* plotAction() const { return m_plotAction; }
    QAction* statsAction() const { return m_statsAction; }
    QAction* saveAsAction() const { return m_saveAsAction; }
    QAction* exportAction() const { return m_exportAction; }
    // The menus of a window that has no list menus of its own: Save As, Export and Close in
    // file, after what the window put there; Edit (Copy, Select All, Find, View Extra) and View
    // (Plot, Arrival Times).
    void addMenus(QMenu* file);

    void recordArrived(std::int64_t utcMs, std::string_view fullLine) override;
    void batchEnded() override;
    // The store's records changed other than by appending (an opened file cut short, a
    // recording restored): the list and the plot read them anew.
    void recordsReplaced();
    // Opens path read-only in the store, in place of what it held (RecordStore::openFile). False
    // with the system's reason when it cannot be read; the list is then empty.
    bool openFile(const QString& path, QString* error);
    // Opens paths as one run, in the order given (RecordStore::openFiles); as openFile.
    bool openFiles(const QStringList& paths, QString* error);

    // Which records a save writes: all of them, or only those the filter shows.
    enum class Saving { All, Shown };
    // Writes the lines as shown (View Extra, arrival times) to path, CR LF after each line, and
    // marks the list saved once every record is in it. False, the failure shown and the file as
    // it was, when it cannot be written.
    bool saveTo(const QString& path, Saving saving = Saving::All);
    // Asks for a file (".TXT" added when it has no suffix) and saves what is shown to it. Its
    // path, or empty when cancelled or failed.
    QString saveAs();

  Q_SIGNALS:
    // Records just painted in the list.
    void recordsShown();
    // What the window's own commands may depend on changed: the records, the saved state.
    void stateChanged();
    // Clear emptied the list.
    void cleared();
    void savedAs(const QString& path);

  private:
    void createActions(Clearing clearing);
    void connectSignals();
    void updateActions();
    void clear();
    void setFullLines(bool full);
    void setArrivalTimesShown(bool shown);
    // A list option was set; linesChanged: the lines read otherwise now.
    void optionSet(bool linesChanged);
    void filterRowsFound();
    // Looks at every record now: what acts on the rows shown (Save As, Export, Select All)
    // takes them all.
    void finishFilter();
    // Scrolls the view back to the record it showed at the top before the filter changed,
    // once the rows up to it are known.
    void keepPlace();
    void updateShownCount();
    void exportRecords();
    QFileDialog* saveDialog();

    RecordStore m_store;
    RecordList m_list{m_store};
    SavedState m_saved;
    DialogFolders m_folders;
    std::uint64_t m_notTaken = 0;
    int m_recordsUntold = 0; // taken since the list last heard of new records
    FilterRows* m_filterRows = nullptr;
    std::optional<std::size_t> m_place; // the record to show at the top again
    QString m_filterExpression;
    bool m_filterMatchCase = false;

    RecordView* m_view = nullptr;
    FindBar* m_findBar = nullptr;
    FilterBar* m_filterBar = nullptr;
    QPointer<QLabel> m_shownLabel; // made at the first filter
    PlotDock* m_plotDock = nullptr;
    StatsPanel* m_statsPanel = nullptr;
    QFileDialog* m_saveDialog = nullptr;
    QFontDialog* m_fontDialog = nullptr;
    QAction* m_copyAction = nullptr;
    QAction* m_selectAllAction = nullptr;
    QAction* m_clearAction = nullptr;
    QAction* m_findAction = nullptr;
    QAction* m_filterAction = nullptr;
    QAction* m_fullLinesAction = nullptr;
    QAction* m_arrivalTimesAction = nullptr;
    QAction* m_plotAction = nullptr;
    QAction* m_statsAction = nullptr;
    QAction* m_saveAsAction = nullptr;
    QAction* m_exportAction = nullptr;
};
