/*
 * Drives a RecordFinder from the bar's fields and shows its progress. A change of text or boxes
 * goes through applyPattern(), which sets a new matcher and drops the search under way; findNext()
 * and findPrevious() start a search through startSearch(). Searching and counting share one timer
 * and one method, step(), where a search goes first and the count resumes after it. m_current
 * holds the match last found, and the origin fields keep the place to go on from once it is
 * dropped. updateStatus() derives the status text afresh from this state.
 */
#include "forms/FindBar.h"

#include <QAction>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <QToolButton>

FindBar::FindBar(const RecordList& list, QWidget* parent) : QWidget(parent), m_finder(list) {
    setObjectName(QStringLiteral("findBar"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);

    m_text = new QLineEdit(this);
    m_text->setObjectName(QStringLiteral("findText"));
    m_text->setPlaceholderText(QStringLiteral("Find"));
    m_text->setClearButtonEnabled(true);
    m_text->setMinimumWidth(160);
    m_regex = new QCheckBox(QStringLiteral("Regular expression"), this);
    m_regex->setObjectName(QStringLiteral("findRegex"));
    m_matchCase = new QCheckBox(QStringLiteral("Match case"), this);
    m_matchCase->setObjectName(QStringLiteral("findMatchCase"));
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("findStatus"));
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);

    m_previousAction = new QAction(QStringLiteral("Previous"), this);
    m_previousAction->setObjectName(QStringLiteral("findPreviousAction"));
    m_previousAction->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3));
    m_previousAction->setToolTip(QStringLiteral("Previous match (Shift+F3)"));
    m_nextAction = new QAction(QStringLiteral("Next"), this);
    m_nextAction->setObjectName(QStringLiteral("findNextAction"));
    m_nextAction->setShortcut(QKeySequence(Qt::Key_F3));
    m_nextAction->setToolTip(QStringLiteral("Next match (Enter, F3)"));
    for (QAction* a : {m_previousAction, m_nextAction}) {
        a->setShortcutContext(Qt::WindowShortcut); // only while the bar is shown
        addAction(a);
    }
    auto* previous = new QToolButton(this);
    previous->setDefaultAction(m_previousAction);
    auto* next = new QToolButton(this);
    next->setDefaultAction(m_nextAction);
    auto* close = new QToolButton(this);
    close->setText(QStringLiteral("Close"));
    close->setToolTip(QStringLiteral("Close (Escape)"));

    layout->addWidget(new QLabel(QStringLiteral("Find:"), this));
    layout->addWidget(m_text, 2);
    layout->addWidget(previous);
    layout->addWidget(next);
    layout->addWidget(m_regex);
    layout->addWidget(m_matchCase);
    layout->addWidget(m_status, 1);
    layout->addWidget(close);

    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    // Single shot, so the chain of steps ends by itself: step() starts the timer again only while
    // work is left.
    m_stepTimer.setSingleShot(true);
    m_stepTimer.setInterval(0);

    // textChanged also fires for setText(), so a text put in by code sets the matcher just as
    // typing does.
    connect(m_text, &QLineEdit::textChanged, this, &FindBar::applyPattern);
    connect(m_regex, &QCheckBox::toggled, this, &FindBar::applyPattern);
    connect(m_matchCase, &QCheckBox::toggled, this, &FindBar::applyPattern);
    connect(m_text, &QLineEdit::returnPressed, this, &FindBar::findNext);
    connect(m_nextAction, &QAction::triggered, this, &FindBar::findNext);
    connect(m_previousAction, &QAction::triggered, this, &FindBar::findPrevious);
    connect(escape, &QShortcut::activated, this, [this] {
        hide();
        Q_EMIT closed();
    });
    connect(close, &QToolButton::clicked, this, [this] {
        hide();
        Q_EMIT closed();
    });
    connect(&m_stepTimer, &QTimer::timeout, this, &FindBar::step);
}

void FindBar::open() {
    show();
    m_text->setFocus(Qt::ShortcutFocusReason);
    m_text->selectAll();
    // Has to come after show(), as scheduleCount() does nothing while the bar is not visible.
    scheduleCount();
    updateStatus();
}

QString FindBar::text() const {
    return m_text->text();
}

void FindBar::setText(const QString& text) {
    m_text->setText(text);
}

void FindBar::findNext() {
    // From a current match the search passes that match's own start. From the origin it passes one
    // column less, so that a match starting right at the origin is found: origin column 0 is
    // passed as -1.
    startSearch(m_current ? m_finder.startNext(m_current->record, m_current->start)
                          : m_finder.startNext(m_originRecord, m_originColumn - 1));
}

void FindBar::findPrevious() {
    startSearch(m_current ? m_finder.startPrevious(m_current->record, m_current->start)
                          : m_finder.startPrevious(m_originRecord, m_originColumn));
}

void FindBar::startSearch(const RecordFinder::Search& search) {
    if (m_search) return;
    m_search = search;
    // The first step runs within this call, so a search that is done in under StepMs announces its
    // match before findNext() returns.
    step();
}

void FindBar::recordsAppended() {
    scheduleCount();
}

void FindBar::linesReplaced() {
    // The search, the current match and the origin all hold record numbers or columns of the old
    // lines, so none of them may outlive the replacement.
    m_search.reset();
    m_finder.restart();
    m_current.reset();
    m_originRecord = 0;
    m_originColumn = 0;
    scheduleCount();
    updateStatus();
}

void FindBar::hideEvent(QHideEvent* event) {
    m_stepTimer.stop(); // a closed bar costs nothing; open() counts on where this stopped
    // With the timer stopped nothing moves the search on, and startSearch() refuses a new one for
    // as long as m_search is set.
    m_search.reset();
    QWidget::hideEvent(event);
}

void FindBar::applyPattern() {
    // With a match at record 12, column 5, typing one more letter moves the origin there.
    // findNext() then passes column 4, so the longer text is found at the same place if it still
    // matches.
    if (m_current) { // the next search goes on from here
        m_originRecord = m_current->record;
        m_originColumn = m_current->start;
        m_current.reset();
    }
    m_search.reset();
    m_finder.setMatcher(RecordMatcher(m_text->text(),
                                      m_regex->isChecked()
                                          ? RecordMatcher::Syntax::RegularExpression
                                          : RecordMatcher::Syntax::PlainText,
                                      m_matchCase->isChecked()));
    scheduleCount();
    updateStatus();
}

void FindBar::goTo(const std::optional<RecordFinder::Match>& match) {
    // Finding nothing leaves m_current as it was; step() refreshes the status afterwards.
    if (!match) return;
    m_current = match;
    Q_EMIT matchFound(match->record, match->start, match->end);
    updateStatus();
}

void FindBar::scheduleCount() {
    // Starting a timer that already runs only rearms it, so this may be called at any time. If a
    // search is under way, the pass goes to the search.
    if (isVisible() && m_finder.matcher().isValid() && !m_finder.caughtUp()) m_stepTimer.start();
}

void FindBar::step() {
    QElapsedTimer clock;
    clock.start();
    const auto stop = [&clock] { return clock.elapsed() >= StepMs; };
    if (m_search) {
        const std::optional<RecordFinder::Match> match = m_finder.proceed(*m_search, stop);
        if (!m_search->done) {
            m_stepTimer.start();
            updateStatus();
            return;
        }
        // Cleared before goTo(), whose status update would otherwise still read as searching. The
        // match is a local copy and is not affected.
        m_search.reset();
        goTo(match);
        scheduleCount();
    } else if (!m_finder.countStep(stop)) {
        m_stepTimer.start();
    }
    updateStatus();
}

void FindBar::updateStatus() {
    const RecordMatcher& matcher = m_finder.matcher();
    QString text;
    if (!matcher.isValid()) {
        text = QStringLiteral("Bad regular expression: ") + matcher.errorText();
    } else if (m_search) {
        text = QStringLiteral("Searching…");
    } else if (!m_text->text().isEmpty()) {
        // Until the count has caught up, N is what it found so far.
        const QString total = QString::number(m_finder.matchCount()) +
                              (m_finder.caughtUp() ? QString() : QStringLiteral("…"));
        if (m_current) {
            // The index counts from zero, so index 2 among 7 matches reads "3 of 7". A question
            // mark stands in while indexOf() gives no index for the match.
            const std::optional<std::size_t> k = m_finder.indexOf(*m_current);
            text = QStringLiteral("%1 of %2")
                       .arg(k ? QString::number(*k + 1) : QStringLiteral("?"), total);
        } else if (m_finder.caughtUp() && m_finder.matchCount() == 0) {
            // Said only once the count has caught up; until then an empty result reads "0…
            // matches".
            text = QStringLiteral("No matches");
        } else {
            text = QStringLiteral("%1 %2").arg(total, m_finder.matchCount() == 1
                                                          ? QStringLiteral("match")
                                                          : QStringLiteral("matches"));
        }
    }
    m_status->setText(text);
    // This runs on every step, so the style sheet, which makes Qt restyle the label, is set only
    // when the pattern turns from valid to invalid or back.
    if (m_showsError != !matcher.isValid()) {
        m_showsError = !matcher.isValid();
        m_status->setStyleSheet(m_showsError ? QStringLiteral("color: #c00000") : QString());
    }
}
