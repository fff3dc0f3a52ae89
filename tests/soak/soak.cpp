// Soak: millions of records with noise through a pseudo-terminal into the real window, then
// Save. The saved file must hold exactly the good frames sent, in order, as short lines.
// Usage: soak [RECORDS]   (default 10000000). Prints "1 passed, 0 failed" on success.

#include "forms/MainWindow.h"
#include "reception/RecordFormat.h"
#include "recording/Recorder.h"
#include "serial/SerialLink.h"

#include "Frames.h"
#include "ProgramFolder.h"
#include "Pty.h"
#include "ScriptedDialogs.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <random>
#include <thread>

namespace {

// The line: good frames with noise between them (junk without STX, frames whose last byte
// is wrong). Calls good(n, frame) for every good frame, in order.
template <typename Sink, typename Good>
void generate(std::size_t records, Sink&& sink, Good&& good) {
    // The fixed seed makes every call with the same count produce the same bytes, so the checks in
    // main() can generate the expected frames again instead of keeping millions of them in memory.
    // The callbacks have no access to rng and cannot shift the sequence.
    std::mt19937 rng(20261215);
    std::string chunk;
    for (std::size_t n = 0; n < records; ++n) {
        const unsigned r = rng();
        if (r % 10 == 0) { // junk
            // Junk is 1 to 40 bytes long. The length comes from the bits above the lowest eight: r
            // = 2560 gives r % 10 == 0 and 1 + 10 % 40 = 11 bytes.
            for (unsigned i = 0, len = 1 + (r >> 8) % 40; i < len; ++i) {
                const char c = static_cast<char>(rng());
                // An STX in the junk could start a frame and swallow part of the good one behind
                // it, so it is replaced.
                chunk += c == '\x02' ? '\n' : c;
            }
        } else if (r % 10 == 1) { // a frame with a wrong last byte
            std::string bad =
                testframes::frameOf(testframes::payloadOf(static_cast<unsigned>(rng())));
            bad.back() = '\r';
            chunk += bad;
        }
        // The payload follows from n alone, so a lost, repeated or swapped record shows up as a
        // different line.
        const std::string frame =
            testframes::frameOf(testframes::payloadOf(static_cast<unsigned>(n)));
        good(n, frame);
        chunk += frame;
        // Hands bytes on in pieces of about 60 KB; the call after the loop delivers the remainder.
        if (chunk.size() > 60000) {
            sink(chunk);
            chunk.clear();
        }
    }
    sink(chunk);
}

int fail(const char* why) {
    std::printf("soak: %s\n0 passed, 1 failed\n", why);
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    // Qt picks its platform when the application object is built, so the default has to be set
    // before that; a value already in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::size_t records = argc > 1 ? std::stoul(argv[1]) : 10'000'000;
    testsupport::ScriptedDialogsScope dialogs;
    QTemporaryDir dir;
    testsupport::Pty pty;
    if (!testsupport::writeProgramFolder(dir.path(), pty.path()))
        return fail("cannot write the program folder");
    MainWindow form(dir.path());
    form.start();
    form.show();
    if (!form.findChild<SerialLink*>("serialLink")->isOpen()) return fail("the port did not open");

    QElapsedTimer timer;
    timer.start();
    // Writing needs its own thread: the pseudo-terminal holds far less than the whole run, so
    // write() has to wait while this thread's event loop takes bytes out.
    std::thread writer([&] {
        generate(
            records, [&](const std::string& bytes) { pty.write(bytes); },
            [](std::size_t, const std::string&) {});
    });
    // Each pass waits at most 100 ms for events, so the count and the 30-minute limit are checked
    // even when the line is quiet.
    while (form.records().count() < records && timer.elapsed() < 30 * 60 * 1000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    writer.join();
    // The loop above stops as soon as the count is reached; surplus records would arrive in this
    // half second and make the final count differ.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 500)
        QCoreApplication::processEvents(); // nothing more may come
    const double seconds = static_cast<double>(timer.elapsed()) / 1000;

    const QString saved = QDir(dir.path()).filePath("soak.TXT");
    // The name is queued before the action is triggered, as the save dialog is answered from this
    // list.
    dialogs->saveNames = {saved};
    form.findChild<QAction*>("saveAsAction")->trigger();
    if (form.recordsPane().isModified()) return fail("the save did not happen");

    QFile file(saved);
    if (!file.open(QIODevice::ReadOnly)) return fail("cannot read the saved file");
    bool same = true;
    std::size_t checked = 0;
    generate(
        records, [](const std::string&) {},
        [&](std::size_t, const std::string& frame) {
            // After the first difference the remaining frames are skipped, so the result stays
            // false.
            if (!same) return;
            const QByteArray line = file.readLine();
            const std::string want = std::string(shortLineOf(formatRecord(frame))) + "\r\n";
            same = line.toStdString() == want;
            ++checked;
        });
    // Extra lines at the end would pass the comparison frame by frame; a file that is too short
    // already fails there, because readLine() returns nothing.
    same = same && file.atEnd();

    // The recording holds the same records, each after its arrival time and a TAB.
    if (!form.findChild<Recorder*>("recorder")->flush()) return fail("the recording is paused");
    const QStringList recordings =
        QDir(QDir(dir.path()).filePath("recordings")).entryList({"nivrec-*.txt"}, QDir::Files);
    if (recordings.size() != 1) return fail("not one recording");
    QFile recording(QDir(dir.path()).filePath("recordings/" + recordings[0]));
    if (!recording.open(QIODevice::ReadOnly)) return fail("cannot read the recording");
    bool recorded = true;
    generate(
        records, [](const std::string&) {},
        [&](std::size_t, const std::string& frame) {
            if (!recorded) return;
            const QByteArray line = recording.readLine();
            const int tab = line.indexOf('\t');
            // The arrival time fills columns 0 to 23, which puts the TAB at index 24. What follows
            // is the full record, not the short line of the saved file.
            recorded = tab == 24 && line.mid(tab + 1).toStdString() == formatRecord(frame) + "\r\n";
        });
    recorded = recorded && recording.atEnd();
    const FrameCounters& c = form.counters();
    std::printf("soak: %zu records sent with noise, %zu received in %.1f s (%.0f records/s); "
                "dropped frames %llu, skipped bytes %llu; saved file %s; recording %s\n",
                records, form.records().count(), seconds,
                static_cast<double>(form.records().count()) / seconds,
                static_cast<unsigned long long>(c.badLastByte),
                static_cast<unsigned long long>(c.discardedBytes),
                same ? "holds exactly the good frames in order" : "differs",
                recorded ? "holds them too" : "differs");
    if (form.records().count() != records || !same || !recorded)
        return fail("records were lost or changed");
    std::printf("1 passed, 0 failed\n");
    return 0;
}
