#pragma once

#include <QDialog>

class QSpinBox;

// Communication > No-Data Alarm...: after how long a silence the port's alarm goes up; 0 lets
// the line's own pace decide.
class NoDataDialog : public QDialog {
    Q_OBJECT
  public:
    // port: as the user knows it; seconds: the limit set now, 0 for none.
    NoDataDialog(QWidget* parent, const QString& port, int seconds, const QString& derived);
    int seconds() const;

  private:
    QSpinBox* m_secondsBox;
};
