/*
 * Runs the filter index over the store in slices of limited time, driven by a zero-interval timer.
 * setExpression() and restart() only reset the state; resume() runs the first slice directly, and
 * step() keeps the timer going until the index has caught up or memory has run out. Once set,
 * m_outOfMemory makes step() give up until a new filter or a restart clears it.
 */
#include "forms/FilterRows.h"

#include <QElapsedTimer>
#include <QString>

#include <new>

FilterRows::FilterRows(const RecordStore& store, QObject* parent)
    : QObject(parent), m_source(store) {
    m_stepTimer.setInterval(0);
    connect(&m_stepTimer, &QTimer::timeout, this, &FilterRows::step);
}

bool FilterRows::setExpression(const QString& expression, bool matchCase, QString* error) {
    const QByteArray utf8 = expression.toUtf8();
    FilterOptions options;
    options.matchCase = matchCase;
    FilterError why;
    std::optional<RecordFilter> filter = RecordFilter::compile(
        std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())), options, why);
    if (!filter) {
        if (error) *error = QString::fromStdString(why.text());
        return false;
    }
    m_stepTimer.stop();
    m_index.setFilter(std::move(*filter));
    m_outOfMemory = false;
    return true;
}

void FilterRows::resume() {
    if (!showsAll() && !m_stepTimer.isActive()) step();
}

void FilterRows::finish() {
    m_stepTimer.stop();
    try {
        m_index.step([] { return false; });
    } catch (const std::bad_alloc&) {
        m_outOfMemory = true;
    }
}

void FilterRows::restart() {
    m_stepTimer.stop();
    m_index.restart();
    m_outOfMemory = false;
}

void FilterRows::step() {
    if (m_outOfMemory) return m_stepTimer.stop();
    const std::size_t before = m_index.rowCount();
    const bool wasStepping = m_stepTimer.isActive();
    QElapsedTimer clock;
    clock.start();
    try {
        m_index.step([&clock] { return clock.elapsed() >= StepMs; });
    } catch (const std::bad_alloc&) {
        m_outOfMemory = true;
    }
    if (caughtUp() || m_outOfMemory)
        m_stepTimer.stop();
    else
        m_stepTimer.start();
    // A run that took several passes announces its end even if the last slice added no row, so
    // listeners learn that it is complete. A first slice that catches up at once signals only when
    // it found rows.
    if (m_index.rowCount() != before || (wasStepping && !m_stepTimer.isActive()))
        Q_EMIT rowsFound();
}
