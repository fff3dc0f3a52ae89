#pragma once

#include <QObject>

class QWidget;

// Whether anybody can see a window: shown, not minimized, and exposed (not unmapped, as on
// another desktop). Told at each change of these, and at each show.
class WindowSight : public QObject {
    Q_OBJECT
  public:
    // Watches window; lives as long as it does.
    explicit WindowSight(QWidget* window);

    bool isSeen() const;

  Q_SIGNALS:
    void changed(bool seen);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget* m_window;
};
