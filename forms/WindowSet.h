#pragma once

// The program's main windows, one per port, and which of them were open: kept in the settings
// folder's nivrec.ini and opened again at the next start. Each window is numbered; the first
// keeps CommCfg and ComCfg as a single window always has, window n its own ComCfg-n.

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class MainWindow;

class WindowSet : public QObject {
    Q_OBJECT
  public:
    // programDir as MainWindow takes it.
    explicit WindowSet(const QString& programDir = QString(), QObject* parent = nullptr);
    ~WindowSet() override;

    // Opens one window per port given, else the windows open when the program last ended
    // (the first one at least), each shown and started.
    void open(const QStringList& ports = {});
    // A new window, numbered with the lowest number free, shown; it asks for its port.
    MainWindow* newWindow();
    QList<MainWindow*> windows() const;
    // Called with each window as it is made, before it starts (what the program adds to it).
    void setOnWindowMade(std::function<void(MainWindow*)> made) { m_made = std::move(made); }
    // Closes every window as closeUnattended() does: for SIGTERM, SIGINT, SIGHUP.
    void closeAllUnattended();

  private:
    MainWindow* make(int number, const QString& port, bool fresh);
    void forget(int number);
    void keep() const;
    QString preferencesFile() const;

    QString m_programDir;
    QMap<int, QPointer<MainWindow>> m_windows;
    bool m_ending = false; // closing them all: what is kept stays
    std::function<void(MainWindow*)> m_made;
};
