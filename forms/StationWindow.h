#pragma once

// A window on one station over MQTT (StationFeed.h): its records from the chosen start, history
// then live, in a live record store, with what every window of records has (RecordsPane: the
// list, find, plot, Copy, Save As, Export). The arrival times are the station's. Seqs the
// station no longer has, or would not give, are a hole: a notice in the status bar says which.
// The window never publishes: its feed only asks the station's history.

#include "station/StationConsumer.h"
#include "station/StationFeed.h"
#include "store/RecordStore.h"

#include <QMainWindow>

#include <vector>

class QLabel;
class RecordsPane;

class StationWindow : public QMainWindow, private StationConsumer {
    Q_OBJECT
  public:
    StationWindow(const BrokerSettings& broker, const std::string& station,
                  QWidget* parent = nullptr);
    ~StationWindow() override;

    // Starts the feed. False with the reason when its client cannot be made.
    bool start(const StationFeed::Start& start, QString* error);
    // A new window on station, started, shown, deleted when closed; nullptr, the reason shown,
    // on failure.
    static StationWindow* openWindow(const BrokerSettings& broker, const std::string& station,
                                     const StationFeed::Start& start = {});

    const RecordStore& records() const;
    const RecordsPane& recordsPane() const { return *m_pane; }
    StationFeed& feed() { return m_feed; }
    // The notice of the holes: empty while there is none.
    QString holeNotice() const;

  private:
    struct Hole {
        std::uint64_t first, last;
        HoleReason reason;
    };
    void recordArrived(std::uint64_t seq, std::int64_t utcMs, std::string_view fullLine) override;
    void holeFound(std::uint64_t first, std::uint64_t last, HoleReason reason) override;
    void batchEnded() override;

    void refreshStatus();

    RecordsPane* m_pane;
    StationFeed m_feed;
    std::vector<Hole> m_holes;
    QLabel* m_countLabel = nullptr;
    QLabel* m_stateLabel = nullptr;
    QLabel* m_holeLabel = nullptr;
};
