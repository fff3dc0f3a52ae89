// Records a serial line without a window, as a service would: the window's capture session
// (reception, recording files, recovery, reconnect, publishing) with a journal on stderr.

#include "capture/CaptureSession.h"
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
#include <cmath>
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

void say(const QString& message) {
    std::fprintf(stderr, "%s: %s\n", Program, message.toLocal8Bit().constData());
    std::fflush(stderr);
}

int usageError(const QString& message) {
    say(message);
    std::fputs(Usage, stderr);
    return 2;
}

QString oneLine(QString text) {
    return text.replace(QLatin1Char('\n'), QLatin1String("; "));
}

struct Options {
    int baud = 9600;
    QString folder;
    int syncMs = 1000;
    RecordingRotation rotation;
    bool wait = false;
    qint64 noDataMs = 0; // 0: from the line's pace
    PublishSettings publish;
    QString passwordFile;
    QString port;
};

bool parseNumber(const QString& text, double& out) {
    bool ok = false;
    out = text.toDouble(&ok);
    return ok && std::isfinite(out);
}

// nullopt when parsed; else the exit status (0 for --help and --version, after their output).
std::optional<int> parseOptions(const QStringList& args, Options& o) {
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringLiteral("version"));
    const QCommandLineOption baud(QStringLiteral("baud"), {}, QStringLiteral("N"));
    const QCommandLineOption recordings(QStringLiteral("recordings"), {}, QStringLiteral("DIR"));
    const QCommandLineOption sync(QStringLiteral("sync"), {}, QStringLiteral("SECONDS"));
    const QCommandLineOption rotate(QStringLiteral("rotate"), {}, QStringLiteral("WHEN"));
    const QCommandLineOption wait(QStringLiteral("wait"));
    const QCommandLineOption noData(QStringLiteral("no-data"), {}, QStringLiteral("SECONDS"));
    const QCommandLineOption publish(QStringLiteral("publish"), {}, QStringLiteral("URL"));
    const QCommandLineOption station(QStringLiteral("station"), {}, QStringLiteral("NAME"));
    const QCommandLineOption caFile(QStringLiteral("cafile"), {}, QStringLiteral("FILE"));
    const QCommandLineOption passwordFile(QStringLiteral("password-file"), {},
                                          QStringLiteral("FILE"));
    const QCommandLineOption noHistory(QStringLiteral("no-history"));
    const QCommandLineOption historyRate(QStringLiteral("history-rate"), {}, QStringLiteral("N"));
    parser.addOptions({help, version, baud, recordings, sync, rotate, wait, noData, publish,
                       station, caFile, passwordFile, noHistory, historyRate});
    if (!parser.parse(args)) {
        if (!parser.unknownOptionNames().isEmpty()) {
            const QString name = parser.unknownOptionNames().constFirst();
            return usageError(
                QStringLiteral("unknown option '%1%2'")
                    .arg(name.size() > 1 ? QStringLiteral("--") : QStringLiteral("-"), name));
        }
        // A value missing after the last option: that option's own complaint follows.
        const QString last = args.last();
        return usageError(QStringLiteral("%1 takes a value").arg(last));
    }
    if (parser.isSet(help)) {
        std::fputs(Usage, stdout);
        return 0;
    }
    if (parser.isSet(version)) {
        std::printf("%s %s\n", Program, NIVREC_VERSION);
        return 0;
    }
    double number = 0;
    if (parser.isSet(baud)) {
        if (!parseNumber(parser.value(baud), number) || number < 50 || number > 4e6 ||
            number != std::floor(number))
            return usageError(QStringLiteral("--baud takes a whole number from 50 to 4000000"));
        o.baud = static_cast<int>(number);
    }
    if (parser.isSet(recordings)) {
        if (parser.value(recordings).isEmpty())
            return usageError(QStringLiteral("--recordings takes a folder"));
        o.folder = parser.value(recordings);
    }
    if (parser.isSet(sync)) {
        if (!parseNumber(parser.value(sync), number) || number < 0.1 || number > 60)
            return usageError(QStringLiteral("--sync takes seconds from 0.1 to 60"));
        o.syncMs = static_cast<int>(std::lround(number * 1000));
    }
    if (parser.isSet(rotate)) {
        const std::optional<RecordingRotation> rotation =
            RecordingRotation::parse(parser.value(rotate));
        if (!rotation)
            return usageError(QStringLiteral("--rotate takes daily, hourly, never or a size of "
                                             "1kB or more, such as 100MB"));
        o.rotation = *rotation;
    }
    o.wait = parser.isSet(wait);
    if (parser.isSet(noData)) {
        if (!parseNumber(parser.value(noData), number) || number < 1 || number > 2592000)
            return usageError(QStringLiteral("--no-data takes seconds from 1 to 2592000"));
        o.noDataMs = std::llround(number * 1000);
    }
    if (parser.isSet(publish)) {
        std::string why;
        // Not echoed: it could hold a password.
        if (!parseMqttUrl(parser.value(publish).toStdString(), &why))
            return usageError(QStringLiteral("bad --publish URL: ") + QString::fromStdString(why));
        o.publish.enabled = true;
        o.publish.url = parser.value(publish);
    }
    if (parser.isSet(station)) {
        if (!validStation(parser.value(station).toStdString()))
            return usageError(QStringLiteral("--station takes a name without '/', '+', '#' or "
                                             "control characters, of at most 100 bytes"));
        o.publish.station = parser.value(station);
    }
    if (parser.isSet(caFile)) {
        if (parser.value(caFile).isEmpty())
            return usageError(QStringLiteral("--cafile takes a file"));
        o.publish.caFile = parser.value(caFile);
    }
    if (parser.isSet(passwordFile)) {
        if (parser.value(passwordFile).isEmpty())
            return usageError(QStringLiteral("--password-file takes a file"));
        o.passwordFile = parser.value(passwordFile);
    }
    o.publish.history = !parser.isSet(noHistory);
    if (parser.isSet(historyRate)) {
        if (!parseNumber(parser.value(historyRate), number) || number < 1 || number > 1e9 ||
            number != std::floor(number))
            return usageError(
                QStringLiteral("--history-rate takes a whole number from 1 to 1000000000"));
        o.publish.historyRate = static_cast<int>(number);
    }
    const QStringList ports = parser.positionalArguments();
    if (ports.size() > 1)
        return usageError(QStringLiteral("unexpected argument '%1'").arg(ports.at(1)));
    if (ports.isEmpty() || ports.constFirst().isEmpty())
        return usageError(QStringLiteral("no PORT given"));
    o.port = ports.constFirst();
    if (!o.publish.enabled && (!o.publish.caFile.isEmpty() || !o.passwordFile.isEmpty()))
        return usageError(QStringLiteral("--cafile and --password-file go with --publish"));
    if (!o.publish.enabled && (parser.isSet(noHistory) || parser.isSet(historyRate)))
        return usageError(QStringLiteral("--no-history and --history-rate go with --publish"));
    if (o.publish.enabled && !o.publish.caFile.isEmpty() &&
        !o.publish.url.startsWith(QLatin1String("mqtts://"), Qt::CaseInsensitive))
        return usageError(QStringLiteral("--cafile goes with an mqtts:// URL"));
    return std::nullopt;
}

// Says each change of the recording and the publishing, a line each, as a service's journal
// wants it; the line's changes are said where they are acted on.
void journal(CaptureSession& session) {
    // A warning comes and goes while the file stays: each is said on its own.
    auto said = std::make_shared<RecordingStatus>();
    QObject::connect(
        &session, &CaptureSession::recordingChanged, &session, [said](const RecordingStatus& s) {
            const bool moved =
                s.state != said->state || s.file != said->file || s.reason != said->reason;
            if (moved && s.state == RecordingStatus::State::Paused)
                say(QStringLiteral("recording paused: ") + oneLine(s.reason));
            else if (moved && s.state == RecordingStatus::State::Recording)
                say(QStringLiteral("recording into ") + s.file);
            if (s.warning != said->warning)
                say(s.warning.isEmpty() ? QStringLiteral("enough disk space again")
                                        : QStringLiteral("warning: ") + oneLine(s.warning));
            *said = s;
        });
    Publishing* publishing = &session.publishing();
    QObject::connect(publishing, &Publishing::stateChanged, &session,
                     [publishing] { say(publishing->text()); });
    QObject::connect(publishing, &Publishing::historyChanged, &session, [publishing] {
        if (!publishing->historyText().isEmpty()) say(publishing->historyText());
    });
    QObject::connect(&session, &CaptureSession::dataStateChanged, &session,
                     [&session, stale = false](bool nowStale, qint64 silentMs) mutable {
                         if (nowStale == stale) return; // the silence grew
                         stale = nowStale;
                         const QString port = session.link().port();
                         const QString silence = QString::fromStdString(silenceText(silentMs));
                         if (stale)
                             say(QStringLiteral("no data on %1 for %2").arg(port, silence));
                         else if (session.lineState() == CaptureSession::LineState::Connected)
                             say(QStringLiteral("data on %1 again after %2").arg(port, silence));
                     });
}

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

QString startLine(const CaptureSession& session, const Options& o) {
    QString text = QStringLiteral("recording the line %1 into %2, %3")
                       .arg(lineSummary(session.link().settings()),
                            QDir::toNativeSeparators(session.recorder().folder()),
                            rotationText(session.recorder().rotation()));
    if (o.publish.enabled)
        text += QStringLiteral(", publishing to %1 as station %2")
                    .arg(session.publishing().target(),
                         QString::fromStdString(session.publishing().station()));
    return text;
}

// One line for systemctl status: the line, the recording, this run's count, the publishing.
// trouble: what keeps the line from recording while it is not open.
QString serviceStatus(const CaptureSession& session, const Options& o, const QString& trouble) {
    const RecordingStatus recording = session.recorder().status();
    const bool paused = recording.state == RecordingStatus::State::Paused;
    QStringList parts;
    if (session.lineState() != CaptureSession::LineState::Connected) {
        if (!trouble.isEmpty()) parts << trouble;
    } else if (!paused) {
        parts << QStringLiteral("recording %1 into %2")
                     .arg(o.port, QDir::toNativeSeparators(recording.state ==
                                                                   RecordingStatus::State::Recording
                                                               ? recording.file
                                                               : session.recorder().folder()));
    }
    if (paused) parts << QStringLiteral("recording paused: ") + oneLine(recording.reason);
    const std::uint64_t count = session.counters().goodFrames;
    parts << QStringLiteral("%1 %2").arg(count).arg(count == 1 ? QStringLiteral("record")
                                                               : QStringLiteral("records"));
    QString text = parts.join(QStringLiteral(", "));
    if (o.publish.enabled) text += QStringLiteral("; ") + session.publishing().text();
    return text;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Options o;
    if (const std::optional<int> status = parseOptions(QCoreApplication::arguments(), o))
        return *status;
    if (o.publish.enabled) {
        QString why;
        const std::optional<std::string> password = readBrokerPassword(o.passwordFile, &why);
        if (!password) {
            say(why);
            return 2;
        }
        o.publish.password = QString::fromStdString(*password);
        ::unsetenv("NIVREC_MQTT_PASSWORD"); // no child or crash report sees it
    }
    TerminationSignals signals;
    if (!signals.isWatching()) {
        say(QStringLiteral("cannot catch signals: ") +
            QString::fromLocal8Bit(std::strerror(errno)));
        return 1;
    }

    ServiceNotifier notifier(say);

    RecorderOptions recording;
    recording.folder =
        o.folder.isEmpty() ? Recorder::defaultFolder() : QFileInfo(o.folder).absoluteFilePath();
    recording.syncIntervalMs = o.syncMs;
    recording.rotation = o.rotation;
    CaptureSession session(recording);
    session.link().setPort(o.port);
    session.link().setBaudRate(o.baud);
    session.setNoDataLimit(o.port, o.noDataMs);
    session.link().setRelaxed(true); // nothing shows the records as they come
    session.setPurgeOnOpen(false);   // what the line held already is a record too
    QString lineTrouble;
    try {
        session.open();
    } catch (const SerialError& e) {
        const QString reason = e.reason().isEmpty() ? QString::fromStdString(e.what()) : e.reason();
        if (!o.wait) {
            say(QStringLiteral("cannot open %1: %2").arg(o.port, oneLine(reason)));
            return 2;
        }
        lineTrouble = QStringLiteral("waiting for %1: %2").arg(o.port, oneLine(reason));
        say(lineTrouble);
        session.keepTrying();
    }

    // A run that died left its recording locked: go on in it, as the window does.
    if (const std::optional<CaptureSession::Restored> restored = session.restore())
        say(QStringLiteral("continuing %1, left open by a run that ended (%2 records)")
                .arg(restored->path)
                .arg(restored->result.restored));

    QString why;
    if (!session.publish(o.publish, &why)) {
        say(why);
        return 2;
    }
    say(startLine(session, o));
    journal(session);

    int exitStatus = 0;
    QObject::connect(&session, &CaptureSession::lineStateChanged, &session,
                     [&](CaptureSession::LineState state) {
                         if (state == CaptureSession::LineState::Connected)
                             say(session.link().port() + QStringLiteral(" is back"));
                         if (state != CaptureSession::LineState::Retrying) return;
                         const QString port = session.link().port();
                         lineTrouble = port + QStringLiteral(" was lost");
                         if (o.wait) {
                             say(port + QStringLiteral(" was lost; waiting for it to return"));
                             lineTrouble += QStringLiteral(", waiting for it to return");
                             return;
                         }
                         say(port + QStringLiteral(" was lost"));
                         exitStatus = 1;
                         ::raise(SIGTERM);
                     });
    // The adapter first opened is the one waited for (CaptureSession::open).
    QObject::connect(&session, &CaptureSession::portMoved, &session,
                     [](const QString& from, const QString& to) {
                         say(QStringLiteral("%1 came back as %2").arg(from, to));
                     });
    QObject::connect(&session, &CaptureSession::lineNoticeChanged, &session,
                     [&](const QString& notice) {
                         if (notice.isEmpty()) return;
                         say(notice);
                         lineTrouble = notice;
                     });
    QObject::connect(&signals, &TerminationSignals::received, &app, [&](int number) {
        if (number == SIGHUP) {
            session.recorder().rotate(); // the next record starts a new file
            return;
        }
        signals.blockSignals(true);
        notifier.stopping(QStringLiteral("stopping: writing the last records, ") +
                          serviceStatus(session, o, lineTrouble));
        session.close();
        if (!session.recorder().close()) {
            say(QStringLiteral("the last records could not be written: ") +
                oneLine(session.recorder().status().reason));
            exitStatus = 1;
        }
        session.publishing().stop(2000);
        app.exit(exitStatus);
    });

    if (notifier.isListening()) {
        const auto tell = [&] { notifier.setStatus(serviceStatus(session, o, lineTrouble)); };
        // After the handlers above, so the status sees the line's new words.
        QObject::connect(&session, &CaptureSession::lineStateChanged, &session, tell);
        QObject::connect(&session, &CaptureSession::recordingChanged, &session, tell);
        QObject::connect(&session.publishing(), &Publishing::stateChanged, &session, tell);
        // The count: each record is too often to tell.
        auto* counting = new QTimer(&session);
        QObject::connect(counting, &QTimer::timeout, &session, tell);
        counting->start(1000);
        // Ready once the loop runs: with --wait, while the port is awaited too, so that a
        // missing device never fails the start.
        QTimer::singleShot(0, &session,
                           [&] { notifier.ready(serviceStatus(session, o, lineTrouble)); });
    }
    return app.exec();
}
