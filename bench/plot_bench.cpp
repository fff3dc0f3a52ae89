// The plot at ten million records: what a record costs it to add and to keep, and how long
// a redraw takes at several zooms. Run with QT_QPA_PLATFORM=offscreen.

#include "filter/StoreRecordSource.h"
#include "forms/PlotView.h"
#include "plot/ValueSummary.h"
#include "store/RecordStore.h"

#include "Rss.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// A full line whose values drift and swing, with one spike, as an instrument's might.
std::string Line(std::size_t n) {
    const double x = static_cast<double>(n);
    // The swings have very different lengths: b repeats about every 1.26 million records, c about
    // every 484, and d takes nearly 19 million. So both wide and narrow zooms have something to
    // draw. The spike exists only in runs of more than 6,543,210 records.
    const double b = n == 6'543'210 ? 9999.999 : 1234.567 + 50 * std::sin(x / 2e5);
    const double c = 12.3456 + 2 * std::sin(x / 77);
    const double d = 45.3015 + std::cos(x / 3e6) + 0.01 * static_cast<double>(n % 13);
    char buf[80];
    std::snprintf(buf, sizeof buf, "06/10/31/%02zu, %.3f, %.4f, %.4f", n % 24, b, c, d);
    return buf;
}

double seconds(const QElapsedTimer& t) {
    return static_cast<double>(t.nsecsElapsed()) / 1e9;
}

// Best and median of `runs` renders of what the plot shows now.
std::pair<double, double> redrawMs(const PlotView& plot, int runs) {
    // Rendering straight into an image of the widget's size times the drawing alone, without the
    // event loop or the window system.
    QImage image(plot.size(), QImage::Format_RGB32);
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        QPainter p(&image);
        plot.render(p, plot.size());
        // Ends the painter before the clock is read, so that whatever it still has to finish is
        // part of the time.
        p.end();
        ms.push_back(seconds(t) * 1e3);
    }
    std::sort(ms.begin(), ms.end());
    // For an even number of runs this is the upper of the two middle values: with 20 runs, index
    // 10, the 11th fastest.
    return {ms.front(), ms[ms.size() / 2]};
}

// Zooms through a wheel event, the way a user would. It counts on 120 units of wheel scaling the
// span by 0.8: going to 0.64 of the present span takes log 0.64 / log 0.8 = 2 steps, a delta of
// 240. A wider span gives a negative delta. The delta is rounded to a whole unit, so callers read
// axisView() again to print the span really shown.
void zoomTo(PlotView& plot, double span) {
    const AxisView view = plot.axisView();
    const double steps = std::log(span / (view.hi - view.lo)) / std::log(0.8);
    const QPointF at(plot.laneRect(0).center());
    QWheelEvent wheel(at, plot.mapToGlobal(at), QPoint(),
                      QPoint(0, static_cast<int>(std::lround(steps * 120))), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    // sendEvent returns after the event is handled, so the new view can be read at once.
    QCoreApplication::sendEvent(&plot, &wheel);
}

} // namespace

int main(int argc, char** argv) {
    // Must come before the QApplication is made, which chooses its platform plugin then.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::size_t total = argc > 1 ? std::stoul(argv[1]) : 10'000'000;

    // Records arriving every 2.78 ms, as at 115200 baud.
    RecordStore store;
    const std::int64_t start = 1'800'000'000'000;
    // Each time is computed from n rather than added up, so rounding does not accumulate; the cast
    // drops the fraction, giving offsets of 0, 2, 5, 8 ms.
    for (std::size_t n = 0; n < total; ++n)
        store.append(Line(n), start + static_cast<std::int64_t>(static_cast<double>(n) * 2.78));

    const StoreRecordSource source(store);
    {
        ValueSummary summary(source);
        // Taken after the summary is constructed, so the RSS delta covers only what catchUp()
        // adds. The block destroys this summary before any plot makes its own.
        const long rssBefore = rssKiB();
        QElapsedTimer t;
        t.start();
        summary.catchUp();
        const double us = seconds(t) * 1e6 / static_cast<double>(total);
        std::printf("plot add: %.3f us/record (reading the three values of the line and "
                    "summarising them, %zu records)\n",
                    us, total);
        std::printf("plot memory: %.2f bytes/record held, %.2f bytes/record RSS delta\n",
                    static_cast<double>(summary.memoryBytes()) / static_cast<double>(total),
                    (rssKiB() - rssBefore) * 1024.0 / static_cast<double>(total));
    }

    for (const QSize size : {QSize(1000, 400), QSize(1900, 600)}) {
        PlotView plot;
        plot.setSource(&source); // summarises everything
        plot.resize(size);
        plot.show();
        // Delivers the pending show and resize events before zoomTo asks for the lane's rectangle.
        QCoreApplication::processEvents();
        std::printf("redraw at %zu records, %dx%d, arrival-time axis (best / median of 20):\n",
                    total, size.width(), size.height());
        // The time axis is in milliseconds, so a record count is turned into a span by 2.78: 1e3
        // records are 2780 ms. Dividing the view's span by the same figure gives the records
        // shown.
        for (const double records : {1e7, 1e6, 1e5, 1e4, 1e3, 1e2, 20.0}) {
            zoomTo(plot, records * 2.78);
            const AxisView view = plot.axisView();
            const auto [best, median] = redrawMs(plot, 20);
            std::printf("  %9.0f records shown (%8.1f s): %6.2f ms / %6.2f ms\n",
                        (view.hi - view.lo) / 2.78, (view.hi - view.lo) / 1e3, best, median);
        }
    }

    // The same records without arrival times: a record-number axis.
    RecordStore untimed;
    for (std::size_t n = 0; n < total; ++n)
        untimed.append(Line(n));
    const StoreRecordSource untimedSource(untimed);
    PlotView plot;
    plot.setSource(&untimedSource);
    plot.resize(1000, 400);
    plot.show();
    QCoreApplication::processEvents();
    std::printf("redraw at %zu records, 1000x400, record-number axis (best / median of 20):\n",
                total);
    for (const double records : {1e7, 1e6, 1e4, 1e2}) {
        // Without arrival times the axis counts records, so the span is the record count itself,
        // with no factor.
        zoomTo(plot, records);
        const AxisView view = plot.axisView();
        const auto [best, median] = redrawMs(plot, 20);
        std::printf("  %9.0f records shown: %6.2f ms / %6.2f ms\n", view.hi - view.lo, best,
                    median);
    }
    return 0;
}
