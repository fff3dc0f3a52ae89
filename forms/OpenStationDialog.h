#pragma once

// Communication > Open Station...: the broker (as Publish has it: URL, CA file, password), the
// stations it knows (their retained status, listed live as the broker is reached), the station
// and where its records start (its current recording, a time, everything it has). OK with a URL
// that is not valid or no station keeps the dialog open and says why.

#include "station/StationDirectory.h"
#include "station/StationFeed.h"

#include <QDialog>
#include <QString>

class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QRadioButton;

// What the broker fields of a form hold.
struct BrokerFields {
    QString url, caFile, password;
};

class OpenStationDialog : public QDialog {
    Q_OBJECT
  public:
    OpenStationDialog(QWidget* parent, const BrokerFields& broker);

    BrokerFields brokerFields() const;
    // After OK: the broker, the station and the start chosen.
    const BrokerSettings& broker() const { return m_broker; }
    std::string station() const;
    StationFeed::Start start() const;

    void accept() override;

    // Asks (the fields filled from defaults, or from the last open) and opens the station
    // chosen in a window of its own.
    static void chooseAndOpen(QWidget* parent, const BrokerFields& defaults);

  private:
    void listStations();
    void showStations();

    QLineEdit* m_urlEdit;
    QLineEdit* m_caFileEdit;
    QLineEdit* m_passwordEdit;
    QListWidget* m_stationList;
    QLineEdit* m_stationEdit;
    QRadioButton* m_recordingButton;
    QRadioButton* m_sinceButton;
    QRadioButton* m_everythingButton;
    QDateTimeEdit* m_sinceEdit;
    QLabel* m_listLabel;
    QLabel* m_errorLabel;
    StationDirectory m_directory;
    QString m_listed; // the URL, CA file and password the list is of
    BrokerSettings m_broker;
};
