#pragma once

#include <QDialog>

#include <utility>

class QLabel;
class QLineEdit;

// Asks for a lane's fixed range, starting from [min, max]; OK closes it only with two numbers,
// the first below the second, and otherwise says what is wrong (rangeError).
class LaneRangeDialog : public QDialog {
  public:
    LaneRangeDialog(QWidget* parent, const QString& lane, double min, double max);

    // The range entered; valid once the dialog was accepted.
    std::pair<double, double> range() const { return m_range; }
    void accept() override;

  private:
    QLineEdit* m_min;
    QLineEdit* m_max;
    QLabel* m_error;
    std::pair<double, double> m_range{0, 1};
};
