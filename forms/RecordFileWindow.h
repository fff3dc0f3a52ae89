#pragma once

// A window on a file of records, opened read-only: a recording (one this program or
// nivrec-record wrote, finished or still being written) or a list saved from the main window.
// The file is indexed in slices, so its first lines show at once and the window never stalls,
// then followed like `tail -f`: lines written to it later show as they come (FileWatch.h: while
// nobody writes it, the window does not look at it). A file cut short,
// replaced or removed by another program is said so in the status bar; what can still be read
// stays.

#include "forms/FileWatch.h"
#include "store/RecordStore.h"

#include <QMainWindow>
#include <QTimer>

class DialogFolders;
class QLabel;
class QMimeData;
class RecordsPane;

class RecordFileWindow : public QMainWindow {
    Q_OBJECT
  public:
    explicit RecordFileWindow(QWidget* parent = nullptr);
    ~RecordFileWindow() override;

    // Opens path in this window. False with the system's reason when it cannot be read.
    bool open(const QString& path, QString* error);
    // A new window on path, shown, deleted when closed; nullptr, the reason shown, on failure.
    static RecordFileWindow* openWindow(const QString& path);
    // Asks for files, starting where folders says, and opens each in a window of its own.
    static void chooseAndOpen(QWidget* parent, const DialogFolders& folders);
    // The local files a drag carries.
    static QStringList filesIn(const QMimeData* data);

    const RecordStore& records() const;
    const RecordsPane& recordsPane() const { return *m_pane; }
    // What the status bar says of the file ("Watching for new records", "Removed: ..."). Only
    // the views (the plot) "follow": they keep the newest records in sight.
    QString fileState() const;

  private:
    void indexSome();
    void lookAtFile();
    void refreshStatus();

    RecordsPane* m_pane;
    QTimer m_indexTimer;
    FileWatch m_watch;
    QString m_state;
    QLabel* m_countLabel = nullptr;
    QLabel* m_skippedLabel = nullptr;
    QLabel* m_stateLabel = nullptr;
};
