// Records a serial line without a window, as a service would: the window's capture session
// (reception, recording files, recovery, reconnect, publishing) with a journal on stderr.

#include "capture/CaptureSession.h"
#include "capture/LineSettings.h"
#include "capture/SessionEvent.h"
#include "capture/TerminationSignals.h"
#include "serial/PortSettings.h"
#include "serial/SerialLink.h"
#include "tools/record/ServiceNotifier.h"
#include "wire/BrokerSettings.h"
#include "wire/Topics.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

namespace {

const char* const Usage =
    "usage: nivrec-record [--baud N] [--recordings DIR] [--sync SECONDS]\n"
    "                     [--rotate daily|hourly|SIZE|never] [--wait] [--no-data SECONDS]\n"
    "                     [--publish URL [--station NAME] [--cafile FILE]\n"
    "                     [--password-file FILE] [--no-history] [--history-rate N]] PORT\n"
    "       nivrec-record --help | --version\n"
    "Records the serial line PORT (ttyUSB0, /dev/ttyS1, ...) into recording files, as the\n"
    "Nivrec window does, until SIGTERM or SIGINT; SIGHUP starts a new file.\n"
    "  --baud N              line speed in bits per second (default 9600)\n"
    "  --recordings DIR      folder of the recordings (default ~/.local/share/nivrec/recordings)\n"
    "  --sync SECONDS        longest time before a record is on the disk, 0.1 to 60 (default 1)\n"
    "  --rotate WHEN         start a new file daily (at local midnight, the default), hourly,\n"
    "                        at a SIZE such as 100MB (kB, MB, GB, KiB, MiB, GiB), or never\n"
    "  --wait                wait for a port that is missing or lost, instead of exiting\n"
    "  --no-data SECONDS     silence that raises the no-data alarm, 1 to 2592000 (default\n"
    "                        ten times the line's median interval, 5 s at least; 2 min at first)\n"
    "  --publish URL         publish every record to the MQTT broker at\n"
    "                        mqtt://[user@]host[:port] or mqtts://[user@]host[:port]\n"
    "  --station NAME        topic level nivrec/NAME/... (default HOST-PORT)\n"
    "  --cafile FILE         certificate authorities for mqtts (default the system's)\n"
    "  --password-file FILE  the broker password, on the file's first line\n"
    "  --no-history          do not answer viewers' history requests from the recordings\n"
    "  --history-rate N      records a second served to them all, at most (default 200000)\n"
    "The broker password can also come from the environment variable NIVREC_MQTT_PASSWORD.\n"
    "What it does goes to standard error, a line for each change: the journal of a service.\n";

const char* const Program = "nivrec-record";

// Also handed to ServiceNotifier as its way to the journal, so its messages carry the same program
// name.
void say(const QString& message) {
    std::fprintf(stderr, "%s: %s\n", Program, message.toLocal8Bit().constData());
    std::fflush(stderr);
}

// The usage goes to stderr here, while --help prints it to stdout and counts as success.
int usageError(const QString& message) {
    say(message);
    std::fputs(Usage, stderr);
    return 2;
}

// The journal takes each line as an entry of its own, and only the first would carry the program
// name, so text that may hold line breaks is joined before it is said.
QString oneLine(QString text) {
    return text.replace(QLatin1Char('\n'), QLatin1String("; "));
}

// What the command line asked for. The settings table fills most of line; passwordFile is only a
// path here, and main reads the password itself later.
struct Options {
    LineSettings line;
    bool wait = false;
    QString passwordFile;
};

// nullopt when parsed; else the exit status (0 for --help and --version, after their output).
// The line's own options take what the settings table says (LineSettings.h).
std::optional<int> parseOptions(const QStringList& args, Options& o) {
    QCommandLineParser parser;
    // With this mode -baud is read as --baud and not as the letters b, a, u and d. The short -h
    // still works because h is registered as a name.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringLiteral("version"));
    const QCommandLineOption wait(QStringLiteral("wait"));
    const QCommandLineOption passwordFile(QStringLiteral("password-file"), {},
                                          QStringLiteral("FILE"));
    parser.addOptions({help, version, wait, passwordFile});
    QStringList lineOptions;
    for (const LineSetting& row : lineSettingTable()) {
        // A row without an option name is a setting that the command line cannot reach.
        if (!row.option) continue;
        const QString name = QLatin1String(row.option);
        lineOptions << name;
        // A row with flagText becomes a switch without a value; the others need one, and leaving
        // it out makes parse() fail.
        parser.addOption(row.flagText ? QCommandLineOption(name)
                                      : QCommandLineOption(name, {}, QStringLiteral("VALUE")));
    }
    // parse() only reports success or failure, where process() would print its own message and end
    // the program, bypassing the journal's form and the exit statuses used here.
    if (!parser.parse(args)) {
        if (!parser.unknownOptionNames().isEmpty()) {
            const QString name = parser.unknownOptionNames().constFirst();
            // One letter is shown with one dash and a longer name with two, so an unknown -x is
            // reported as '-x' and -foo as '--foo'.
            return usageError(
                QStringLiteral("unknown option '%1%2'")
                    .arg(name.size() > 1 ? QStringLiteral("--") : QStringLiteral("-"), name));
        }
        // A value missing after the last option: that option's own complaint follows.
        const QString last = args.last();
        return usageError(QStringLiteral("%1 takes a value").arg(last));
    }
    // Asked before any value or PORT is checked, so --help works without a PORT. An unknown option
    // beside it has already ended the parse above.
    if (parser.isSet(help)) {
        std::fputs(Usage, stdout);
        return 0;
    }
    if (parser.isSet(version)) {
        std::printf("%s %s\n", Program, NIVREC_VERSION);
        return 0;
    }
    // Options that were not given are left out, which keeps the defaults in LineSettings. The
    // order is the table's and not the command line's, so of two bad values the one whose row
    // comes first is reported.
    for (const QString& name : lineOptions) {
        QString error; // a URL is not echoed: it could hold a password
        if (parser.isSet(name) && !o.line.takeOption(name, parser.value(name), &error))
            return usageError(error);
    }
    o.wait = parser.isSet(wait);
    PublishSettings& publish = o.line.publish;
    // The URL itself was taken in the loop above; giving the option is what turns publishing on,
    // and the checks below rely on it.
    publish.enabled = parser.isSet(QStringLiteral("publish"));
    if (parser.isSet(passwordFile)) {
        // An empty value, as from an unset shell variable, is refused here, because further on an
        // empty path means that no file was given.
        if (parser.value(passwordFile).isEmpty())
            return usageError(QStringLiteral("--password-file takes a file"));
        o.passwordFile = parser.value(passwordFile);
    }
    const QStringList ports = parser.positionalArguments();
    if (ports.size() > 1)
        return usageError(QStringLiteral("unexpected argument '%1'").arg(ports.at(1)));
    // An empty PORT counts as missing for the same reason: a service file may pass a variable that
    // was never set.
    if (ports.isEmpty() || ports.constFirst().isEmpty())
        return usageError(QStringLiteral("no PORT given"));
    o.line.line.port = ports.constFirst();
    // Resolved against the current directory now, so the full path is what the session uses. An
    // empty folder stays empty, which leaves the choice of the default to the session.
    if (!o.line.recordingsFolder.isEmpty())
        o.line.recordingsFolder = QFileInfo(o.line.recordingsFolder).absoluteFilePath();
    // Options that would do nothing without --publish are refused instead of ignored, since their
    // presence suggests that the user expects publishing.
    if (!publish.enabled && (!publish.caFile.isEmpty() || !o.passwordFile.isEmpty()))
        return usageError(QStringLiteral("--cafile and --password-file go with --publish"));
    if (!publish.enabled && (parser.isSet(QStringLiteral("no-history")) ||
                             parser.isSet(QStringLiteral("history-rate"))))
        return usageError(QStringLiteral("--no-history and --history-rate go with --publish"));
    if (publish.enabled && !publish.caFile.isEmpty() &&
        !publish.url.startsWith(QLatin1String("mqtts://"), Qt::CaseInsensitive))
        return usageError(QStringLiteral("--cafile goes with an mqtts:// URL"));
    return std::nullopt;
}

// Daily and Hourly share the last return, and Size needs the word "at" before its text. Without a
// default label the compiler can warn when a new kind is not handled.
QString rotationText(const RecordingRotation& rotation) {
    switch (rotation.kind()) {
    case RecordingRotation::Kind::Never:
        return QStringLiteral("never rotating");
    case RecordingRotation::Kind::Size:
        return QStringLiteral("rotating at ") + rotation.text();
    case RecordingRotation::Kind::Daily:
    case RecordingRotation::Kind::Hourly:
        break;
    }
    return QStringLiteral("rotating ") + rotation.text();
}

// Folder, rotation, target and station are read from the session and not from the options, because
// the folder and the station may have been left out and the journal should name what is really
// used.
QString startLine(const CaptureSession& session, const Options& o) {
    QString text = QStringLiteral("recording the line %1 into %2, %3")
                       .arg(lineSummary(session.link().settings()),
                            QDir::toNativeSeparators(session.recorder().folder()),
                            rotationText(session.recorder().rotation()));
    if (o.line.publish.enabled)
        text += QStringLiteral(", publishing to %1 as station %2")
                    .arg(session.publishing().target(),
                         QString::fromStdString(session.publishing().station()));
    return text;
}

// One line for systemctl status: the line, the recording, this run's count, the publishing.
// trouble: what keeps the line from recording while it is not open.
QString serviceStatus(const CaptureSession& session, const Options& o, const QString& trouble) {
    // Taken once, so that the state, the file and the reason below belong to the same moment.
    const RecordingStatus recording = session.recorder().status();
    const bool paused = recording.state == RecordingStatus::State::Paused;
    QStringList parts;
    // A line that is not connected shows its trouble, a connected one shows where it records, and
    // a pause is added after either. A connected but paused line therefore shows only the pause
    // and the count, without claiming to record.
    if (session.lineState() != CaptureSession::LineState::Connected) {
        if (!trouble.isEmpty()) parts << trouble;
    } else if (!paused) {
        // Names the open file while there is one, otherwise the folder in which the next will
        // appear.
        parts << QStringLiteral("recording %1 into %2")
                     .arg(o.line.line.port, QDir::toNativeSeparators(
                                                recording.state == RecordingStatus::State::Recording
                                                    ? recording.file
                                                    : session.recorder().folder()));
    }
    if (paused) parts << QStringLiteral("recording paused: ") + oneLine(recording.reason);
    // Only exactly one takes the singular: "0 records", "1 record", "2 records".
    const std::uint64_t count = session.counters().goodFrames;
    parts << QStringLiteral("%1 %2").arg(count).arg(count == 1 ? QStringLiteral("record")
                                                               : QStringLiteral("records"));
    QString text = parts.join(QStringLiteral(", "));
    if (o.line.publish.enabled) text += QStringLiteral("; ") + session.publishing().text();
    return text;
}

} // namespace

// Exit status 2 means that the command line, the password, the publishing or the opening of the
// line failed before recording began. Status 1 stands for signals that cannot be caught, a port
// lost without --wait, or last records that could not be written. An end asked for by a signal
// gives 0 when all was written.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Options o;
    if (const std::optional<int> status = parseOptions(QCoreApplication::arguments(), o))
        return *status;
    // Comes before the session is made, since the session is built from o.line and has to find the
    // password in it.
    if (o.line.publish.enabled) {
        QString why;
        const std::optional<std::string> password = readBrokerPassword(o.passwordFile, &why);
        if (!password) {
            say(why);
            return 2;
        }
        o.line.publish.password = QString::fromStdString(*password);
        ::unsetenv("NIVREC_MQTT_PASSWORD"); // no child or crash report sees it
    }
    // Locals are destroyed in reverse order, so signals and notifier outlive the session, whose
    // handlers refer to both.
    TerminationSignals signals;
    if (!signals.isWatching()) {
        say(QStringLiteral("cannot catch signals: ") +
            QString::fromLocal8Bit(std::strerror(errno)));
        return 1;
    }

    ServiceNotifier notifier(say);
    CaptureSession session(o.line);
    session.link().setRelaxed(true); // nothing shows the records as they come

    int exitStatus = 0;
    // Set by the journal's handler and read by every status. It is not cleared when the line
    // opens, because serviceStatus leaves it out while the line is connected.
    QString lineTrouble; // what keeps the line from recording while it is not open
    // The end SIGTERM asks for: everything the line brought written, then the program ends.
    bool ending = false;
    const auto end = [&] {
        // Two causes can meet: SIGTERM may arrive while the end after a lost port is still queued.
        // The second call must not finish the session again.
        if (ending) return;
        ending = true;
        // From here on neither a second SIGTERM nor a SIGHUP gets through, so no new file is
        // started while the last records are being written.
        signals.blockSignals(true);
        // Sent before finish(), because the loop cannot send anything while that call blocks. The
        // status then stays as it is until the program is gone.
        notifier.stopping(QStringLiteral("stopping: writing the last records, ") +
                          serviceStatus(session, o, lineTrouble));
        // A failure here only ever raises the status to 1; a 1 already set by a lost port is kept
        // when the writing succeeds.
        if (session.finish(CaptureSession::Ending::Service) == CaptureSession::Ended::NotWritten) {
            say(QStringLiteral("the last records could not be written: ") +
                oneLine(session.recorder().status().reason));
            exitStatus = 1;
        }
        app.exit(exitStatus);
    };

    // The journal: every event in its words. The broker's own words follow the start line,
    // which names it.
    bool startSaid = false;
    // Connected before start(), so that whatever happens while the line is being opened is in the
    // journal and in lineTrouble by the time the first status is made.
    QObject::connect(&session, &CaptureSession::happened, &session, [&](const SessionEvent& e) {
        using K = SessionEvent::Kind;
        if ((e.kind == K::Publishing || e.kind == K::History) && !startSaid) return;
        const QString text = eventText(e, EventForm::Journal);
        // An event without words for the journal is not printed, but it still reaches the switch
        // below.
        if (!text.isEmpty()) say(text);
        switch (e.kind) {
        // These words are kept for the service status, where they explain why nothing is being
        // recorded.
        case K::LineWaiting:
        case K::LineNotice:
            lineTrouble = text;
            break;
        case K::LineLost:
            lineTrouble = e.port + (o.wait ? QStringLiteral(" was lost, waiting for it to return")
                                           : QStringLiteral(" was lost"));
            if (!o.wait) {
                // Has to be set before end() runs, since end() passes it to app.exit().
                exitStatus = 1;
                // Left to the event loop for two reasons: finish() would otherwise run inside the
                // session's own signal, and app.exit() has no effect before app.exec(), which
                // matters if the line is lost during start().
                QTimer::singleShot(0, &session, end);
            }
            break;
        default:
            break;
        }
    });

    CaptureSession::StartOptions start;
    start.purge = false; // what the line held already is a record too
    // --wait covers both cases: a port missing at the start, and one that disappears later.
    start.waitForLine = o.wait;
    start.retryLostLine = o.wait;
    const CaptureSession::Started started = session.start(start);
    // Both failures return straight from main, since the event loop is not running yet and
    // app.exit() could not end it. The publishing error comes first, so when both are set only
    // that one is said.
    if (!started.publishError.isEmpty()) {
        say(started.publishError);
        return 2;
    }
    if (!started.lineError.isEmpty()) {
        say(QStringLiteral("cannot open %1: %2").arg(o.line.line.port, oneLine(started.lineError)));
        return 2;
    }
    say(startLine(session, o));
    // From here on the events of publishing and history are printed as well.
    startSaid = true;

    // Connected only after a successful start, so a rotation or an end always acts on a session
    // that is running.
    QObject::connect(&signals, &TerminationSignals::received, &app, [&](int number) {
        if (number == SIGHUP)
            session.recorder().rotate(); // the next record starts a new file
        else
            end();
    });

    // Without a listener the statuses would go nowhere, so neither the connections nor the timer
    // are made.
    if (notifier.isListening()) {
        // Qt keeps its own copy of this lambda, so it may outlive the block; what it refers to are
        // locals of main, which last as long as the loop. It can be called freely, because
        // setStatus() drops a text that has not changed.
        const auto tell = [&] { notifier.setStatus(serviceStatus(session, o, lineTrouble)); };
        // After the journal above, so the status sees the line's new words.
        QObject::connect(&session, &CaptureSession::lineStateChanged, &session, tell);
        QObject::connect(&session, &CaptureSession::recordingChanged, &session, tell);
        QObject::connect(&session.publishing(), &Publishing::stateChanged, &session, tell);
        // The count: each record is too often to tell.
        auto* counting = new QTimer(&session);
        // An idle line keeps the same count, so most of its ticks send nothing; a busy one sends
        // at most one new count a second from here.
        QObject::connect(counting, &QTimer::timeout, &session, tell);
        counting->start(1000);
        // Ready once the loop runs: with --wait, while the port is awaited too, so that a
        // missing device never fails the start.
        QTimer::singleShot(0, &session,
                           [&] { notifier.ready(serviceStatus(session, o, lineTrouble)); });
    }
    // Returns what end() passed to app.exit(), so the exit status set by a handler reaches the
    // service manager.
    return app.exec();
}
