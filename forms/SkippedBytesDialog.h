#pragma once

#include <QDialog>

#include <cstdint>
#include <limits>

class CaptureSession;
class QPlainTextEdit;

// View > Skipped Bytes...: the last bytes the session's reception dropped, as a hex dump with
// why and when they came (SkippedBytesDump.h), so that a user sees what a misbehaving
// instrument sends. Not modal. Shows what is new at refresh(), which its owner calls at the
// pace of the health line's counts, never per byte; Copy puts the whole text on the clipboard.
// On the session's thread; the session must outlive the dialog.
class SkippedBytesDialog : public QDialog {
    Q_OBJECT
  public:
    SkippedBytesDialog(const CaptureSession& session, QWidget* parent);

    // Shows the bytes dropped since the last time, if any, while the dialog is shown. The view
    // follows the newest bytes when it was at its end, and otherwise stays where it was.
    void refresh();
    QString text() const;

  protected:
    void showEvent(QShowEvent* e) override;

  private:
    const CaptureSession& m_session;
    QPlainTextEdit* m_text;
    std::uint64_t m_shownNoted = std::numeric_limits<std::uint64_t>::max();
};
