#pragma once

#include "export/ExportOptions.h"

#include <QDialog>

#include <array>
#include <cstddef>
#include <optional>
#include <utility>

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QPushButton;
class DialogFolders;
class QRadioButton;
class RecordList;
class UserDialogs;

// File > Export...: which records (all, the selected ones, those that arrived in a time range),
// which columns, and CSV (comma or semicolon profile) or JSON lines. run() is all the window
// needs: it asks this dialog, then for the file, and writes it.
class ExportDialog : public QDialog {
    Q_OBJECT
  public:
    // The first and last selected record, both included (RecordView::selectedRecords()).
    using Selection = std::optional<std::pair<std::size_t, std::size_t>>;

    // Asks what to export (through dialogs.runModal), then for the file (dialogs.runSave;
    // ".csv" or ".jsonl" is added to a name without a suffix), then writes it with
    // exportRecords(); a failure is shown through dialogs.message. Returns true when the file
    // was written; false when the user cancelled at any point or the export failed, which
    // leaves whatever was at the file before as it was. folders, when given, says where the
    // file dialog starts and keeps the folder of the file chosen.
    static bool run(QWidget* parent, const RecordList& list, Selection selection,
                    UserDialogs& dialogs, const DialogFolders* folders = nullptr);

    enum class Outcome { Written, Cancelled, Failed };
    // Writes the records rows [first, last) of list show that options let through to path, on this
    // thread, in slices of about 50 ms between which the event loop runs (records keep
    // arriving, the window repaints). From half a second on, a progress dialog shows whose
    // Cancel stops the export. The file appears whole or not at all (ExportFile.h). error, on
    // Failed, says why (the file cannot be written, the store was cleared meanwhile).
    static Outcome exportRecords(QWidget* parent, const RecordList& list, std::size_t first,
                                 std::size_t last, const ExportOptions& options,
                                 const QString& path, QString* error);

    ExportDialog(QWidget* parent, const RecordList& list, Selection selection);

    // What the fields hold: the time range, when chosen, is in options; rows() names the
    // list's rows to go through.
    ExportOptions options() const;
    // The rows [first, last) to go through: all of them, or the selection.
    std::pair<std::size_t, std::size_t> rows() const;

  private:
    void updateState();

    const RecordList& m_list;
    Selection m_selection;
    QRadioButton* m_allButton;
    QRadioButton* m_selectionButton;
    QRadioButton* m_timeButton;
    QDateTimeEdit* m_fromEdit;
    QDateTimeEdit* m_toEdit;
    std::array<QCheckBox*, ExportColumnCount> m_columnBoxes{};
    QRadioButton* m_csvButton;
    QRadioButton* m_jsonButton;
    QComboBox* m_profileBox;
    QPushButton* m_okButton = nullptr;
};
