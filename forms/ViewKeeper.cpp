/*
 * Carries a pane's view between an INI group and the live window. Restoring runs once, in the
 * constructor, before any change is listened to; after that a triggered list option or the
 * window's Close event writes the whole view again. Both directions use the same keys, so an entry
 * added to one belongs in the other too.
 */
#include "forms/ViewKeeper.h"

#include "forms/FilterBar.h"
#include "forms/FindBar.h"
#include "forms/PlotView.h"
#include "forms/RecordsPane.h"
#include "plot/PlotAxis.h"

#include <QAction>
#include <QEvent>
#include <QMainWindow>
#include <QSettings>

#include <array>

namespace {

// Lanes are numbered from 0 in the code and from 1 in the file: LaneRange1 to LaneRange3.
constexpr int Lanes = 3;

// A lane's fixed range as "low high"; empty: the lane follows its values.
QString rangeText(const PlotView::Range& range) {
    // 17 significant digits bring a double back exactly: a low of 0.1 is written as
    // 0.10000000000000001.
    return range ? QStringLiteral("%1 %2")
                       .arg(range->first, 0, 'g', 17)
                       .arg(range->second, 0, 'g', 17)
                 : QString();
}

// Reads what rangeText() wrote. Anything but two numbers, such as "5" or "a b", gives no range,
// just as the empty text does.
PlotView::Range rangeOf(const QString& text) {
    const QStringList parts = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() != 2) return std::nullopt;
    bool okLow = false, okHigh = false;
    const double low = parts[0].toDouble(&okLow);
    const double high = parts[1].toDouble(&okHigh);
    if (!okLow || !okHigh) return std::nullopt;
    return laneRangeFrom(low, high); // a hand-edited file may hold anything
}

} // namespace

ViewKeeper::ViewKeeper(RecordsPane& pane, QString settingsFile, QString group)
    : QObject(&pane), m_pane(pane), m_settingsFile(std::move(settingsFile)),
      m_group(std::move(group)) {
    // Restoring comes before the connections below, as its trigger() calls would otherwise save a
    // half-restored view over the stored one. The pane must already sit in its main window, which
    // is looked up here and for the event filter.
    restore();
    pane.window()->installEventFilter(this);
    for (QAction* a :
         {pane.fullLinesAction(), pane.arrivalTimesAction(), pane.plotAction(), pane.statsAction()})
        connect(a, &QAction::triggered, this, &ViewKeeper::save); // after the pane's own handler
}

void ViewKeeper::restore() {
    const QSettings s(m_settingsFile, QSettings::IniFormat);
    // Without this return, the missing keys would read as empty and clear the lane ranges and the
    // find text the window was built with.
    if (!s.childGroups().contains(m_group)) return;
    const auto setChecked = [&s, this](QAction* a, const char* name) {
        // trigger() emits triggered, which setChecked() does not, so handlers of that signal run
        // as for a click. A missing key defaults to the present state and changes nothing.
        if (s.value(key(name), a->isChecked()).toBool() != a->isChecked()) a->trigger();
    };
    setChecked(m_pane.fullLinesAction(), "Extra");
    setChecked(m_pane.arrivalTimesAction(), "ArrivalTimes");
    setChecked(m_pane.plotAction(), "Plot");
    setChecked(m_pane.statsAction(), "Statistics");
    for (int lane = 0; lane < Lanes; ++lane)
        m_pane.plotView()->setLaneRange(
            lane, rangeOf(s.value(key("LaneRange") + QString::number(lane + 1)).toString()));
    m_pane.findBar()->setText(s.value(key("Find")).toString());
    const QString filter = s.value(key("Filter")).toString();
    const bool matchCase = s.value(key("FilterMatchCase")).toBool();
    if (!filter.isEmpty() && !m_pane.setFilter(filter, matchCase)) {
        m_pane.filterBar()->setExpression(filter, matchCase); // beside why it does not apply
        m_pane.filterBar()->show();
    }
    auto* window = qobject_cast<QMainWindow*>(m_pane.window());
    // The size is restored before the docks, which are laid out within it. Missing entries give
    // empty arrays, which both calls reject without changing the window.
    window->restoreGeometry(s.value(key("Geometry")).toByteArray());
    window->restoreState(s.value(key("Docks")).toByteArray());
}

// Writes every entry, whichever option caused the call. For a hidden window the stored Geometry
// and Docks keep their earlier values.
void ViewKeeper::save() const {
    QSettings s(m_settingsFile, QSettings::IniFormat);
    s.setValue(key("Extra"), m_pane.fullLinesAction()->isChecked());
    s.setValue(key("ArrivalTimes"), m_pane.arrivalTimesAction()->isChecked());
    s.setValue(key("Plot"), m_pane.plotAction()->isChecked());
    s.setValue(key("Statistics"), m_pane.statsAction()->isChecked());
    for (int lane = 0; lane < Lanes; ++lane)
        s.setValue(key("LaneRange") + QString::number(lane + 1),
                   rangeText(m_pane.plotView()->laneRange(lane)));
    s.setValue(key("Find"), m_pane.findBar()->text());
    s.setValue(key("Filter"), m_pane.filterExpression());
    s.setValue(key("FilterMatchCase"), m_pane.filterMatchCase());
    const auto* window = qobject_cast<const QMainWindow*>(m_pane.window());
    if (window->isVisible()) { // a hidden window's size and docks are not what the user saw
        s.setValue(key("Geometry"), window->saveGeometry());
        s.setValue(key("Docks"), window->saveState());
    }
}

bool ViewKeeper::eventFilter(QObject* watched, QEvent* event) {
    // At Close the window is still as the user leaves it; Hide comes after it is gone.
    if (watched == m_pane.window() && event->type() == QEvent::Close) save();
    // The base filter returns false, so the window still receives its Close event after the save.
    return QObject::eventFilter(watched, event);
}
