/*
 * Counts and summarises records in short slices on the GUI thread, so that the window stays
 * responsive. Choosing a scope, showing the panel or replacing the records leads to restart(),
 * which drops the scan and builds a new one over the chosen rows. step() advances that scan,
 * repeated by a timer until it has caught up, while refresh() writes the figures to the text box
 * and checks whether a selection or plot has moved. The scan lives only while the panel is
 * visible, and step() relies on its being there.
 */
#include "forms/StatsPanel.h"

#include "forms/FilterRows.h"
#include "forms/Fonts.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// stats() returns a reference, so it needs an object that outlives the call when there is no scan.
const RecordStats NoStats;

} // namespace

StatsPanel::StatsPanel(const FilterRows& rows, std::function<Rows()> selection,
                       std::function<Rows()> plot, QWidget* parent)
    : QDockWidget(QStringLiteral("Statistics"), parent), m_rows(rows),
      m_selection(std::move(selection)), m_plot(std::move(plot)) {
    setObjectName(QStringLiteral("statsDock"));
    setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    auto* body = new QWidget(this);
    m_scopeBox = new QComboBox(body);
    m_scopeBox->setObjectName(QStringLiteral("statsScope"));
    m_scopeBox->setAccessibleName(QStringLiteral("Statistics of"));
    // Each item carries its Scope as data, so scope() and setScope() do not depend on the order of
    // the items.
    m_scopeBox->addItem(QStringLiteral("All records"), static_cast<int>(Scope::All));
    m_scopeBox->addItem(QStringLiteral("Records shown by the filter"),
                        static_cast<int>(Scope::Shown));
    m_scopeBox->addItem(QStringLiteral("Selected records"), static_cast<int>(Scope::Selection));
    m_scopeBox->addItem(QStringLiteral("Records in the plot"), static_cast<int>(Scope::Plot));
    auto* copy = new QPushButton(QStringLiteral("Copy"), body);
    copy->setObjectName(QStringLiteral("statsCopy"));
    m_text = new QPlainTextEdit(body);
    m_text->setObjectName(QStringLiteral("statsText"));
    m_text->setAccessibleName(QStringLiteral("Statistics"));
    m_text->setReadOnly(true);
    m_text->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_text->setTabStopDistance(m_text->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 12);
    auto* label = new QLabel(QStringLiteral("Of:"), body);
    label->setBuddy(m_scopeBox);
    auto* top = new QHBoxLayout;
    top->addWidget(label);
    top->addWidget(m_scopeBox, 1);
    top->addWidget(copy);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(4, 4, 4, 4);
    column->addLayout(top);
    column->addWidget(m_text, 1);
    setWidget(body);

    // An interval of 0 fires once per pass of the event loop, which lets input and painting in
    // between two steps.
    m_stepTimer.setInterval(0);
    m_refreshTimer.setSingleShot(true);
    m_refreshTimer.setInterval(RefreshMs);
    connect(&m_stepTimer, &QTimer::timeout, this, &StatsPanel::step);
    connect(&m_refreshTimer, &QTimer::timeout, this, &StatsPanel::refresh);
    connect(m_scopeBox, &QComboBox::currentIndexChanged, this, &StatsPanel::restart);
    connect(copy, &QPushButton::clicked, this,
            [this] { QApplication::clipboard()->setText(text()); });
}

StatsPanel::Scope StatsPanel::scope() const {
    return static_cast<Scope>(m_scopeBox->currentData().toInt());
}

// Goes through the combo box, so a change reaches restart() by currentIndexChanged, and setting
// the present scope again does nothing.
void StatsPanel::setScope(Scope scope) {
    m_scopeBox->setCurrentIndex(m_scopeBox->findData(static_cast<int>(scope)));
}

bool StatsPanel::caughtUp() const {
    return m_scan && m_scan->caughtUp();
}

const RecordStats& StatsPanel::stats() const {
    return m_scan ? m_scan->stats() : NoStats;
}

QString StatsPanel::text() const {
    return QString::fromStdString(stats().text());
}

// With the step timer active the scan is stepped anyway; a scan at rest needs this push.
void StatsPanel::recordsAppended() {
    if (m_scan && !m_stepTimer.isActive()) step();
}

void StatsPanel::recordsReplaced() {
    if (isVisible()) restart();
}

void StatsPanel::showEvent(QShowEvent* event) {
    QDockWidget::showEvent(event);
    restart();
}

void StatsPanel::hideEvent(QHideEvent* event) {
    QDockWidget::hideEvent(event);
    // The timers stop along with the scan, as a later step() would use m_scan without checking it
    // for null.
    m_stepTimer.stop();
    m_refreshTimer.stop();
    m_scan.reset(); // a hidden panel holds and takes nothing
}

StatsPanel::Rows StatsPanel::rangeOfScope() const {
    switch (scope()) {
    case Scope::Selection:
        return m_selection();
    case Scope::Plot:
        return m_plot();
    case Scope::All:
    case Scope::Shown:
        break;
    }
    return std::nullopt;
}

void StatsPanel::restart() {
    if (!isVisible()) return;
    m_range = rangeOfScope();
    const RecordSource& source = m_rows.source();
    switch (scope()) {
    case Scope::All:
        m_scan = std::make_unique<StatsScan>(source, 0, StatsScan::ToTheEnd);
        break;
    case Scope::Shown:
        m_scan = std::make_unique<StatsScan>(source, m_rows.index(), 0, StatsScan::ToTheEnd);
        break;
    case Scope::Selection: // rows of the list, as the plot's: the filter's
    case Scope::Plot:
        // The range is half open: 10 and 20 cover rows 10 to 19. Without a range, 0 and 0 give an
        // empty scan and refresh() shows a message instead of figures.
        m_scan = std::make_unique<StatsScan>(source, m_rows.index(), m_range ? m_range->first : 0,
                                             m_range ? m_range->second : 0);
        break;
    }
    step();
    refresh();
}

void StatsPanel::step() {
    QElapsedTimer clock;
    clock.start();
    if (m_scan->step([&clock] { return clock.elapsed() >= StepMs; }))
        m_stepTimer.stop();
    else
        m_stepTimer.start();
    // Left alone when already running: starting it anew at each step would put the refresh off for
    // as long as steps keep coming.
    if (!m_refreshTimer.isActive()) m_refreshTimer.start();
}

void StatsPanel::refresh() {
    if (!m_scan) return;
    if (scope() == Scope::Selection || scope() == Scope::Plot) {
        const Rows now = rangeOfScope();
        // Same start, later end: when 100 to 200 becomes 100 to 260, the scan keeps its figures
        // and only the 60 added rows are left to take.
        if (now && m_range && now->first == m_range->first && now->second > m_range->second) {
            m_scan->extendTo(now->second); // a plot that follows new records
            m_range = now;
            // A scan that had caught up has stopped its timer, so the added rows need a step to
            // set it going again.
            if (!m_stepTimer.isActive()) step();
        } else if (now != m_range && (m_scan->caughtUp() || scope() == Scope::Selection)) {
            // The user selected or zoomed otherwise; a plot that moves on as records come
            // waits for the figures of what it showed to be whole first.
            return restart();
        }
    }
    QString text = QString::fromStdString(m_scan->stats().text());
    if (!m_scan->caughtUp()) text += QStringLiteral("\n(counting…)");
    if (scope() == Scope::Plot && !m_range)
        text = QStringLiteral("View > Plot (F9) shows the plot.");
    if (scope() == Scope::Selection && !m_range) text = QStringLiteral("No record is selected.");
    // Setting the text resets the cursor, the selection and the scroll position, so equal text is
    // left as it is.
    if (text != m_text->toPlainText()) m_text->setPlainText(text);
    // Following a selection or the plot means looking again now and then.
    if (scope() == Scope::Selection || scope() == Scope::Plot || !m_scan->caughtUp())
        m_refreshTimer.start();
}
