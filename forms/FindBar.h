#pragma once

#include "find/RecordFinder.h"

#include <QTimer>
#include <QWidget>

#include <cstddef>
#include <optional>

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class RecordList;

// The find bar under the record list: a text field, "Regular expression" and "Match case"
// boxes, and a status that reads "k of N" (or the regular expression's error).
// Enter and F3 go to the next match, Shift+F3 to the previous one, wrapping around; each
// match found is announced by matchFound() for the list to select and reveal. Escape closes
// the bar. F3 and Shift+F3 work anywhere in the window while the bar is shown.
//
// While the bar is shown, the matches are counted on the GUI thread in steps of about StepMs,
// one step per pass of the event loop, so reception and painting go on between them (the
// store is appended on this thread and is not safe to read from another). A search that
// takes longer than a step goes on the same way, the count waiting for it; keys that ask
// for another search meanwhile are ignored.
class FindBar : public QWidget {
    Q_OBJECT
  public:
    static constexpr int StepMs = 10;

    // The list must outlive the bar.
    explicit FindBar(const RecordList& list, QWidget* parent = nullptr);

    // Shows the bar and puts the focus in its text field, the text selected.
    void open();
    QString text() const;
    // Puts text in the field, as typed: the next search looks for it.
    void setText(const QString& text);
    void findNext();
    void findPrevious();

    // Records were appended: they are counted too.
    void recordsAppended();
    // The list's lines were replaced (Clear, View Extra, arrival times): counts anew, and the
    // next search starts from the first record.
    void linesReplaced();

  Q_SIGNALS:
    // The match to select: columns [start, end) of the record's line as shown.
    void matchFound(std::size_t record, int start, int end);
    // Escape hid the bar.
    void closed();

  protected:
    void hideEvent(QHideEvent* event) override;

  private:
    void applyPattern();
    void goTo(const std::optional<RecordFinder::Match>& match);
    void startSearch(const RecordFinder::Search& search);
    void scheduleCount();
    // One step of the search under way, else of the count.
    void step();
    void updateStatus();

    RecordFinder m_finder;
    std::optional<RecordFinder::Match> m_current;
    std::optional<RecordFinder::Search> m_search; // under way
    // Where a search starts when there is no current match: the first match at or after it.
    std::size_t m_originRecord = 0;
    int m_originColumn = 0;
    QTimer m_stepTimer;
    bool m_showsError = false;
    QLineEdit* m_text = nullptr;
    QCheckBox* m_regex = nullptr;
    QCheckBox* m_matchCase = nullptr;
    QLabel* m_status = nullptr;
    QAction* m_nextAction = nullptr;
    QAction* m_previousAction = nullptr;
};
