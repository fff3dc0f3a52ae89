#pragma once

#include <QObject>

class QSocketNotifier;

// SIGTERM, SIGINT and SIGHUP (a logout, `kill`, a service manager, Ctrl+C) as a Qt signal on
// the thread that made this, so that a program ends as its own Exit would instead of dying.
// The handler only writes the signal's number to a pipe; the event loop reads it. SIGPIPE is
// ignored from then on. One instance per program.
class TerminationSignals : public QObject {
    Q_OBJECT
  public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override; // the default handlers return
    // False when the handlers could not be set (errno says why).
    bool isWatching() const { return m_notifier != nullptr; }

  Q_SIGNALS:
    void received(int number);

  private:
    QSocketNotifier* m_notifier = nullptr;
};
