#pragma once

// Says when a file may have changed, without looking at it while nothing happens: the kernel's
// change notification (inotify, through QFileSystemWatcher) on the file and its folder, and then
// at most one look every LookMs. Where notification cannot see what other machines write (a
// network file system) or the system gives no more watches, a slow poll every PollMs instead.

#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>

class FileWatch : public QObject {
    Q_OBJECT
  public:
    enum class Mode { Notified, Polled };
    static constexpr int LookMs = 10;
    static constexpr int PollMs = 1000;

    explicit FileWatch(QObject* parent = nullptr);

    // Watches path (in place of what was watched), notified where that works unless polled is
    // asked for. Signals one look at once, for what changed before the watch began.
    void watch(const QString& path, bool polled = false);
    void stop();
    Mode mode() const { return m_watcher ? Mode::Notified : Mode::Polled; }

    // Whether the kernel's change notification sees every change of path: false on network
    // file systems, where another machine's writes go unnoticed.
    static bool changesAreNotified(const QString& path);

  Q_SIGNALS:
    void look();

  private:
    void changed();

    QFileSystemWatcher* m_watcher = nullptr; // made anew for each path; none while polled
    QTimer m_soon;
    QTimer m_poll;
};
