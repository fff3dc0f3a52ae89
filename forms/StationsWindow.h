#pragma once

// Communication > Stations: every station the broker knows, live, a row each (StationDirectory.h):
// its name, state, the time of its last record and its records a minute. Stale and offline rows
// stand out, each its own way and never as a selected row does; while the broker cannot be
// reached every row says so. A double click opens the station in a window of its own.

#include "forms/OpenStationDialog.h"
#include "station/StationDirectory.h"

#include <QMainWindow>

class QLabel;
class QLineEdit;
class QTableWidget;

class StationsWindow : public QMainWindow {
    Q_OBJECT
  public:
    enum Column { NameColumn, StateColumn, LastRecordColumn, PerMinuteColumn };

    // Watches the broker the fields name at once when they name a valid one.
    explicit StationsWindow(const BrokerFields& broker, QWidget* parent = nullptr);

    // A new overview, shown, deleted when closed.
    static StationsWindow* openWindow(const BrokerFields& broker);

    StationDirectory& directory() { return m_directory; }
    // The station of a row, as shown.
    void openStation(int row);

  private:
    void watch();
    void showRows();
    void showConnection();

    QLineEdit* m_urlEdit;
    QLineEdit* m_caFileEdit;
    QLineEdit* m_passwordEdit;
    QTableWidget* m_table;
    QLabel* m_connectionLabel;
    StationDirectory m_directory;
    BrokerSettings m_broker;
};
