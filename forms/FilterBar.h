#pragma once

#include <QTimer>
#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;

// The filter bar above the record list: the expression (FilterSyntax.h: text, /regular
// expressions/, v1 > 1200 and v3 < 45, time in 09:00..10:00), a "Match case" box and a status
// that says where and why an expression does not make sense. What is typed applies once the
// user stops typing for TypingPauseMs, or at once on Enter. Escape, or Clear, empties the
// expression (every record shows again) and hides the bar.
class FilterBar : public QWidget {
    Q_OBJECT
  public:
    static constexpr int TypingPauseMs = 300;

    explicit FilterBar(QWidget* parent = nullptr);

    // Shows the bar and puts the focus in its text field, the text selected.
    void open();
    // What the field holds (an edit that did not apply, too).
    QString expression() const;
    bool matchCase() const;
    // Shows the expression as the one applied (no filterChanged).
    void setExpression(const QString& expression, bool matchCase);
    // The expression does not compile: why, shown until the next change; empty: it did.
    void showError(const QString& error);

  Q_SIGNALS:
    void filterChanged(const QString& expression, bool matchCase);
    // Escape or Clear hid the bar, after the filter was emptied.
    void closed();

  private:
    void apply();
    void clearAndClose();

    QLineEdit* m_text = nullptr;
    QCheckBox* m_matchCase = nullptr;
    QLabel* m_status = nullptr;
    QTimer m_typing;
    QString m_applied;
    bool m_appliedCase = false;
};
