#pragma once

// A window on a file of records, opened read-only: a recording (one this program or
// nivrec-record wrote, finished or still being written) or a list saved from the main window.
// The file is indexed in slices, so its first lines show at once and the window never stalls,
// then followed like `tail -f`: lines written to it later show as they come (FileWatch.h: while
// nobody writes it, the window does not look at it). A file cut short,
// replaced or removed by another program is said so in the status bar; what can still be read
// stays.
//
// A run (a recorder's files of one port, rotated daily, by size or on request) opens as one
// list over its files in the order they were recorded (RecordStore::openFiles). When its last
// file was its port's newest in its folder, the window follows it and takes in each newer file
// of the port that appears there.

#include "forms/FileWatch.h"
#include "store/RecordStore.h"

#include <QFileSystemWatcher>
#include <QMainWindow>
#include <QSet>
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

    // Opens paths, in the order given, as one run in this window. A file that cannot be read is
    // left out, and said so. False with the reason when none can be read or there are more
    // than RecordStore::MaxFiles.
    bool openRun(const QStringList& paths, QString* error);
    // A new window on the run, shown, deleted when closed; nullptr, the reason shown, on failure.
    static RecordFileWindow* openRunWindow(const QStringList& paths);
    // Asks for recordings: one chosen opens with its whole run, several as one run.
    static void chooseAndOpenRun(QWidget* parent, const DialogFolders& folders);
    // Asks for a folder and opens the recordings of each port in it as a run, a window each.
    static void chooseFolderAndOpenRuns(QWidget* parent, const DialogFolders& folders);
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
    // The store has just opened path: reading and watching start again.
    void startReading(const QString& path);
    // The whole run of the file shown, in this window; false, said, when there is no other file.
    bool showWholeRun();
    void takeInNewFiles();
    void followLastFile();
    void nameRun();
    void tellLeftOut();

    RecordsPane* m_pane;
    QTimer m_indexTimer;
    FileWatch m_watch;
    QString m_state;
    QLabel* m_countLabel = nullptr;
    QLabel* m_skippedLabel = nullptr;
    QLabel* m_stateLabel = nullptr;
    // A run: its first and last files, and what tells a newer file of its port in its folder.
    QStringList m_runEnds;
    QString m_runFolder; // empty: no newer files are taken in
    QString m_runPort;
    QSet<QString> m_runNames; // names of the port's files in the folder already seen
    QFileSystemWatcher m_folderWatch;
    QString m_followed;
    std::size_t m_leftOutTold = 0;
};
