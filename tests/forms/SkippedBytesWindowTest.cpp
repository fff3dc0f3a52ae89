/*
 * Checks how bytes that belong to no good frame are counted in the health line and listed in the
 * dropped-bytes dialog. Each line case writes one stream of frames and garbage to the
 * pseudo-terminal, waits for the records and the frames label, and opens the dialog with a click.
 * The dialog's plain text is then parsed back into runs, which are compared with the expected
 * reasons, offsets, bytes and times. A further test shares the same helpers to check the menu
 * entry, live updates, copying and reopening.
 */
#include "forms/SkippedBytesDialog.h"

#include "FormFixture.h"

#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>

using namespace testsupport;
using testframes::frameOf;
using testframes::payloadOf;

namespace {

// A run of dropped bytes as the view shows it, read back from its text.
struct ShownRun {
    QString reason;
    // Position in the stream of the run's first byte, taken from its first row only.
    quint64 offset = 0;
    std::string bytes;
    std::string text; // the text column
    QDateTime first, last;
};

// The view's text read as a user reads it: the heading of each run, then its rows.
std::vector<ShownRun> readRuns(const QString& dump) {
    // A row is an offset of 8 or more hex digits, 16 cells of three characters with an extra space
    // after the eighth, and the text between bars. Blank cells are accepted so that a short last
    // row still matches.
    static const QRegularExpression row(QStringLiteral(
        "^([0-9a-f]{8,})  ((?:[0-9a-f]{2} |   ){8} (?:[0-9a-f]{2} |   ){8}) \\|(.*)\\|$"));
    const auto time = [](const QString& text) {
        return QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    };
    std::vector<ShownRun> runs;
    for (const QString& line : dump.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = row.match(line);
        // A row before any heading has no run to join, and back() on an empty vector would be
        // undefined.
        if (m.hasMatch() && !runs.empty()) {
            ShownRun& run = runs.back();
            if (run.bytes.empty()) run.offset = m.captured(1).toULongLong(nullptr, 16);
            // Skipping empty parts drops both the gap between the two groups of eight and the
            // blank cells of a short row.
            for (const QString& hex : m.captured(2).split(QLatin1Char(' '), Qt::SkipEmptyParts))
                run.bytes += static_cast<char>(hex.toUInt(nullptr, 16));
            run.text += m.captured(3).toStdString();
        } else if (line.startsWith(QLatin1String("Resync")) ||
                   line.startsWith(QLatin1String("Bad last byte"))) {
            // The heading is split at commas: part 0 is the reason, part 2 the time or times. With
            // a single time there is no " to ", so first and last come out equal.
            const QStringList parts = line.split(QStringLiteral(", "));
            const QStringList times = parts.value(2).split(QStringLiteral(" to "));
            runs.push_back({parts.value(0),
                            0,
                            {},
                            {},
                            time(times.value(0)),
                            time(times.value(times.size() - 1))});
        }
    }
    return runs;
}

// The text column expected for these bytes: printable ASCII as it is, a dot for the rest, so 00 ff
// gives "..". High bytes give a dot whether char is signed or not.
std::string textColumnOf(const std::string& bytes) {
    std::string text;
    for (const char c : bytes)
        text += c >= 0x20 && c < 0x7f ? c : '.';
    return text;
}

// A run the view must show; offset counts from the first byte of the stream, good frames included.
struct Dropped {
    QString reason;
    quint64 offset;
    std::string bytes;
};

struct LineCase {
    std::string name;
    std::string stream;
    std::size_t records;
    QString frames;  // the health line's frames panel
    QString summary; // the view's first line
    std::vector<Dropped> dropped;
};

void PrintTo(const LineCase& c, std::ostream* os) {
    *os << c.name;
}

// Both reasons must begin with the words readRuns looks for in a heading, and hold no ", ", at
// which it splits.
const QString Resync = QStringLiteral("Resync (no STX)");
const QString BadLastByte = QStringLiteral("Bad last byte (no LF)");

// Bytes that are never an STX, with control and high bytes among them.
std::string noise(std::size_t count) {
    std::string bytes;
    // The values run from 3 to 253 and start over at i = 251, so 2, the STX, never occurs.
    for (std::size_t i = 0; i < count; ++i)
        bytes += static_cast<char>(3 + i % 251);
    return bytes;
}

std::vector<LineCase> lineCases() {
    // Each frame takes 32 bytes, which is why garbage right after f1 is expected at offset 32.
    const std::string f1 = frameOf(payloadOf(1)), f2 = frameOf(payloadOf(2)),
                      f3 = frameOf(payloadOf(3)), f4 = frameOf(payloadOf(4));
    // Starts with STX and has a frame's length, but ends in CR where LF belongs.
    const std::string bad = "\x02" + payloadOf(9) + "\r";
    // The length is given because a string built from the literal alone would end at its first
    // byte, a NUL.
    const std::string high("\x00\xff", 2);
    // More than the 4096 bytes kept: the first 904 are gone from the view, so the run starts at 32
    // + 904 = 936, while the counts still say 5000.
    const std::string flood = noise(5000);
    // In the first case xyz follows f1 at 32, f2 fills 35 to 66, the bad frame 67 to 98 and f3 99
    // to 130, so the last run is at 131. The view's total is 3 + 32 + 2 = 37; the label counts the
    // bad frame apart and skips only 5 bytes.
    return {
        {"NoiseAndABadFrameBetweenGoodFrames",
         f1 + "xyz" + f2 + bad + f3 + high + f4,
         4,
         QStringLiteral("Frames: 4 good · 1 bad · 5 bytes skipped"),
         QStringLiteral("Bytes dropped: 37"),
         {{Resync, 32, "xyz"}, {BadLastByte, 67, bad}, {Resync, 131, high}}},
        {"OneByteOfNoise",
         f1 + "~" + f2,
         2,
         QStringLiteral("Frames: 2 good · 0 bad · 1 byte skipped"),
         QStringLiteral("Bytes dropped: 1"),
         {{Resync, 32, "~"}}},
        // No record comes to repaint the list: the counts follow the frames taken.
        {"NoiseAloneWithoutARecord",
         noise(40),
         0,
         QStringLiteral("Frames: 0 good · 0 bad · 40 bytes skipped"),
         QStringLiteral("Bytes dropped: 40"),
         {{Resync, 0, noise(40)}}},
        {"MoreNoiseThanIsKeptShowsTheLastBytesAndCountsAll",
         f1 + flood + f2,
         2,
         QStringLiteral("Frames: 2 good · 0 bad · 5000 bytes skipped"),
         QStringLiteral("Bytes dropped: 5000, the last 4096 below"),
         {{Resync, 32 + 5000 - 4096, flood.substr(5000 - 4096)}}},
    };
}

class SkippedBytesWindow : public FormFixture, public testing::WithParamInterface<LineCase> {
  protected:
    SkippedBytesDialog* dialog() const {
        return form->findChild<SkippedBytesDialog*>(QStringLiteral("skippedBytesDialog"));
    }
    // Dereferences dialog(), so a test asserts that the dialog exists before calling this.
    QString dumpText() const {
        return dialog()
            ->findChild<QPlainTextEdit*>(QStringLiteral("skippedBytesText"))
            ->toPlainText();
    }
};

TEST_P(SkippedBytesWindow, CountsAndShowsTheGarbageBetweenGoodFrames) {
    const LineCase& c = GetParam();
    start();
    const QDateTime sent = QDateTime::currentDateTime();
    pty.write(c.stream);
    ASSERT_TRUE(waitForRecords(c.records));
    // Polled separately, since in the case without a record the wait above cannot tell whether the
    // noise has been read.
    EXPECT_TRUE(waitFor([&] { return label("framesLabel") == c.frames; }, 1000))
        << label("framesLabel").toStdString();
    EXPECT_GE(panel("framesLabel")->contentsRect().width(),
              panel("framesLabel")->fontMetrics().horizontalAdvance(c.frames)); // not cut

    QTest::mouseClick(panel("framesLabel"), Qt::LeftButton);
    ASSERT_NE(dialog(), nullptr);
    EXPECT_TRUE(dialog()->isVisible());
    EXPECT_FALSE(dialog()->isModal());
    const QDateTime seen = QDateTime::currentDateTime();
    const QString dump = dumpText();
    const QScrollBar* bar = dialog()
                                ->findChild<QPlainTextEdit*>(QStringLiteral("skippedBytesText"))
                                ->verticalScrollBar();
    EXPECT_EQ(bar->value(), bar->maximum()); // the newest bytes in view
    EXPECT_EQ(dump.section(QLatin1Char('\n'), 0, 0), c.summary);
    const std::vector<ShownRun> runs = readRuns(dump);
    // Must stop on a mismatch, because the loop indexes both lists by the same i.
    ASSERT_EQ(runs.size(), c.dropped.size()) << dump.toStdString();
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const Dropped& d = c.dropped[i];
        EXPECT_EQ(runs[i].reason, d.reason) << "run " << i;
        EXPECT_EQ(runs[i].offset, d.offset) << "run " << i;
        EXPECT_EQ(runs[i].bytes, d.bytes) << "run " << i;
        EXPECT_EQ(runs[i].text, textColumnOf(d.bytes)) << "run " << i;
        // Placed at the line's pace before the read that brought them, never after it.
        ASSERT_TRUE(runs[i].first.isValid() && runs[i].last.isValid()) << "run " << i;
        // A run's times are reckoned back from the read, so they may fall before the write; one
        // second is allowed for that.
        EXPECT_GE(runs[i].first, sent.addMSecs(-1000)) << "run " << i;
        EXPECT_LE(runs[i].first, runs[i].last) << "run " << i;
        EXPECT_LE(runs[i].last, seen) << "run " << i;
        if (i > 0) {
            EXPECT_LE(runs[i - 1].last, runs[i].first) << "run " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Lines, SkippedBytesWindow, testing::ValuesIn(lineCases()),
                         [](const testing::TestParamInfo<LineCase>& p) { return p.param.name; });

// A suite of its own, as googletest does not let TEST_F and TEST_P share one. Its tests have no
// parameter and must not call GetParam.
class SkippedBytesView : public SkippedBytesWindow {};

TEST_F(SkippedBytesView, OpensFromTheViewMenuFollowsTheLineAndCopiesItsText) {
    start();
    QMenu* view = nullptr;
    for (QAction* a : form->menuBar()->actions())
        if (a->text() == QLatin1String("View(&V)")) view = a->menu();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->actions().contains(action("skippedBytesAction")));
    action("skippedBytesAction")->trigger();
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dumpText(), "No byte dropped\n");

    sendFrames(1, 1);
    pty.write(std::string("abc"));
    sendFrames(2, 1);
    // The open dialog has to take in the new run by itself; nothing triggers the action again.
    EXPECT_TRUE(waitFor([&] { return dumpText().contains("|abc|"); }, 2000))
        << dumpText().toStdString();
    EXPECT_TRUE(dumpText().startsWith("Bytes dropped: 3\n"));
    dialog()->findChild<QPushButton*>(QStringLiteral("copyButton"))->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), dumpText());

    // Closed, it shows what came meanwhile once it opens again.
    dialog()->close();
    pty.write(std::string("defg"));
    sendFrames(3, 1);
    // The number is the total in the list, not the records sent since the dialog closed.
    ASSERT_TRUE(waitForRecords(3));
    EXPECT_TRUE(waitFor([&] { return label("framesLabel").endsWith("7 bytes skipped"); }, 1000));
    // The label already counts 3 + 4 = 7 bytes, yet the closed dialog keeps its old text until the
    // action opens it again.
    EXPECT_FALSE(dumpText().contains("|defg|"));
    action("skippedBytesAction")->trigger();
    EXPECT_TRUE(dumpText().startsWith("Bytes dropped: 7\n"));
    EXPECT_TRUE(dumpText().contains("|defg|"));
}

} // namespace
