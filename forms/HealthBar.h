#pragma once

// The main window's status bar, a view of one capture session (CaptureSession.h). From the
// left: the line's state, its settings as opened, the count, the line's frames (good, bad and
// bytes skipped), the file last saved, then the recording's state and publishing's. The line,
// the frames, the recording and publishing are the health line. Every text comes from
// SessionHealth.h; this only lays them out. A click on the frames, or skippedBytesAction(),
// shows the bytes dropped (SkippedBytesDialog.h).
//
// Panels are at least their designed width and as wide as their text; widthWanted() asks the
// window for room when they need more than it has. A panel in trouble takes the palette's
// highlight, which every theme keeps readable; the no-data alarm is red, louder still. The
// count is fixed, wide enough for any count, and follows at most four times a second
// (RefreshPacer); the frames and the bytes dropped follow with it, after each batch of frames
// taken, and the frames' panel only ever widens.

#include "capture/CaptureSession.h"
#include "pacing/RefreshPacer.h"

#include <QStatusBar>
#include <QTimer>

#include <cstdint>
#include <optional>

class QAction;
class QLabel;
class SkippedBytesDialog;
struct HealthText;
struct SessionEvent;

class HealthBar : public QStatusBar {
    Q_OBJECT
  public:
    // The session must outlive the bar.
    explicit HealthBar(const CaptureSession& session, QWidget* parent = nullptr);

    // The list holds `records` and could not take `notTaken`. onlyCount: nothing but the count
    // changed (new records were painted); it then follows as the pacer allows.
    void showCount(std::size_t records, std::uint64_t notTaken, bool onlyCount);
    // The file the list was last saved to; empty: none.
    void showSavedFile(const QString& path);
    // Reads the recorder's state again, after the window switched or moved recording or began
    // anew; a notice of what the recorder did on its own is then forgotten.
    void showRecording();
    // View > Skipped Bytes...: shows the bytes dropped, not modal.
    QAction* skippedBytesAction() const { return m_skippedBytesAction; }

  Q_SIGNALS:
    // The panels need this much width to show their texts whole.
    void widthWanted(int width);

  private:
    void connectSignals();
    void showLine();
    void showSilence(bool stale, qint64 silentMs);
    void showRecordingStatus(const RecordingStatus& status);
    void showRecordingNotice(const SessionEvent& e);
    void showPublishing();
    void showOpened();
    void showClosed();
    void show(QLabel* panel, const HealthText& health);
    void refreshCount(bool onlyCount);
    void showFrames();
    void showSkippedBytes();

    const CaptureSession& m_session;
    QLabel* m_line = nullptr;
    QLabel* m_settings = nullptr;
    QLabel* m_count = nullptr;
    QLabel* m_frames = nullptr;
    QLabel* m_savedFile = nullptr;
    QLabel* m_recording = nullptr;
    QLabel* m_publishing = nullptr;
    QString m_recordingNotice; // what the recorder did to the folder on its own, while shown
    QAction* m_skippedBytesAction = nullptr;
    SkippedBytesDialog* m_skippedBytes = nullptr; // made when first asked for

    // What the count panel shows, and showed last.
    struct Count {
        std::size_t records = 0;
        std::uint64_t notTaken = 0, good = 0, badLastByte = 0, skipped = 0;
        bool operator==(const Count& o) const {
            return records == o.records && notTaken == o.notTaken && good == o.good &&
                   badLastByte == o.badLastByte && skipped == o.skipped;
        }
    };
    Count m_counted;
    std::optional<Count> m_countShown;
    RefreshPacer m_pacer;
    QTimer m_countTimer;
};
