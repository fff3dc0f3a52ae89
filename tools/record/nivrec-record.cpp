// Records a serial line without a window, as a service would: the same reception, recording
// files and recovery as the window, and optionally every record published over MQTT.

#include "ArrivalTime.h"
#include "MqttUrl.h"
#include "PortSettings.h"
#include "Publisher.h"
#include "ReceptionPump.h"
#include "Recorder.h"
#include "Recovery.h"
#include "SerialLink.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

const char* const Usage =
    "usage: nivrec-record [--baud N] [--recordings DIR] [--sync SECONDS] [--wait]\n"
    "                     [--publish URL [--station NAME] [--cafile FILE]\n"
    "                     [--password-file FILE]] PORT\n"
    "       nivrec-record --help | --version\n"
    "Records the serial line PORT (ttyUSB0, /dev/ttyS1, ...) into recording files, as the\n"
    "Nivrec window does, until SIGTERM or SIGINT; SIGHUP starts a new file.\n"
    "  --baud N              line speed in bits per second (default 9600)\n"
    "  --recordings DIR      folder of the recordings (default ~/.local/share/nivrec/recordings)\n"
    "  --sync SECONDS        longest time before a record is on the disk, 0.1 to 60 (default 1)\n"
    "  --wait                wait for a port that is missing or lost, instead of exiting\n"
    "  --publish URL         publish every record to the MQTT broker at\n"
    "                        mqtt://[user@]host[:port] or mqtts://[user@]host[:port]\n"
    "  --station NAME        topic level nivrec/NAME/... (default HOST-PORT)\n"
    "  --cafile FILE         certificate authorities for mqtts (default the system's)\n"
    "  --password-file FILE  the broker password, on the file's first line\n"
    "The broker password can also come from the environment variable NIVREC_MQTT_PASSWORD.\n";

const char* const Program = "nivrec-record";

void say(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", Program, message.c_str());
    std::fflush(stderr);
}

int usageError(const std::string& message) {
    say(message);
    std::fputs(Usage, stderr);
    return 2;
}

std::string oneLine(QString text) {
    return text.replace(QLatin1Char('\n'), QLatin1String("; ")).toStdString();
}

struct Options {
    int baud = 9600;
    QString folder;
    int syncMs = 1000;
    bool wait = false;
    std::optional<MqttUrl> publish;
    std::string station;
    QString caFile;
    QString passwordFile;
    QString port;
};

bool parseNumber(const QString& text, double& out) {
    bool ok = false;
    out = text.toDouble(&ok);
    return ok && std::isfinite(out);
}

// 0 when parsed; else the exit status (0 for --help and --version, after their output).
std::optional<int> parseOptions(const QStringList& args, Options& o) {
    for (int i = 1; i < args.size(); ++i) {
        const QString& arg = args[i];
        const auto value = [&](QString& out) {
            if (i + 1 >= args.size()) return false;
            out = args[++i];
            return true;
        };
        QString v;
        double number = 0;
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            std::fputs(Usage, stdout);
            return 0;
        } else if (arg == QLatin1String("--version")) {
            std::printf("%s %s\n", Program, NIVREC_VERSION);
            return 0;
        } else if (arg == QLatin1String("--baud")) {
            if (!value(v) || !parseNumber(v, number) || number < 50 || number > 4e6 ||
                number != std::floor(number))
                return usageError("--baud takes a whole number from 50 to 4000000");
            o.baud = static_cast<int>(number);
        } else if (arg == QLatin1String("--recordings")) {
            if (!value(v) || v.isEmpty()) return usageError("--recordings takes a folder");
            o.folder = v;
        } else if (arg == QLatin1String("--sync")) {
            if (!value(v) || !parseNumber(v, number) || number < 0.1 || number > 60)
                return usageError("--sync takes seconds from 0.1 to 60");
            o.syncMs = static_cast<int>(std::lround(number * 1000));
        } else if (arg == QLatin1String("--wait")) {
            o.wait = true;
        } else if (arg == QLatin1String("--publish")) {
            if (!value(v)) return usageError("--publish takes a URL");
            std::string why;
            o.publish = parseMqttUrl(v.toStdString(), &why);
            // Not echoed: it could hold a password.
            if (!o.publish) return usageError("bad --publish URL: " + why);
        } else if (arg == QLatin1String("--station")) {
            if (!value(v) || !Publisher::validStation(v.toStdString()))
                return usageError("--station takes a name without '/', '+', '#' or control "
                                  "characters, of at most 100 bytes");
            o.station = v.toStdString();
        } else if (arg == QLatin1String("--cafile")) {
            if (!value(v) || v.isEmpty()) return usageError("--cafile takes a file");
            o.caFile = v;
        } else if (arg == QLatin1String("--password-file")) {
            if (!value(v) || v.isEmpty()) return usageError("--password-file takes a file");
            o.passwordFile = v;
        } else if (arg.size() > 1 && arg.startsWith(QLatin1Char('-'))) {
            return usageError("unknown option '" + arg.toStdString() + "'");
        } else if (!o.port.isEmpty()) {
            return usageError("unexpected argument '" + arg.toStdString() + "'");
        } else {
            o.port = arg;
        }
    }
    if (o.port.isEmpty()) return usageError("no PORT given");
    if (!o.publish && (!o.caFile.isEmpty() || !o.passwordFile.isEmpty()))
        return usageError("--cafile and --password-file go with --publish");
    if (o.publish && !o.publish->tls && !o.caFile.isEmpty())
        return usageError("--cafile goes with an mqtts:// URL");
    return std::nullopt;
}

// The port's name in a topic: "ttyUSB0" for /dev/ttyUSB0, "pts-3" for /dev/pts/3.
std::string defaultStation(const QString& port) {
    QString name = port;
    if (name.startsWith(QLatin1String("/dev/"))) name = name.mid(5);
    name.replace(QLatin1Char('/'), QLatin1Char('-'));
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0) std::strcpy(host, "localhost");
    std::string station = std::string(host) + "-" + name.toStdString();
    for (char& c : station)
        if (c == '+' || c == '#' || static_cast<unsigned char>(c) < 0x20) c = '_';
    return station.substr(0, 100);
}

// Signals arrive as bytes on a pipe, read by the event loop: a handler may do no more.
int signalPipe[2] = {-1, -1};

void onSignal(int number) {
    const int saved = errno;
    const char byte = static_cast<char>(number);
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

bool catchSignals() {
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : {SIGTERM, SIGINT, SIGHUP})
        if (::sigaction(number, &action, nullptr) != 0) return false;
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}

class HeadlessRecorder {
  public:
    HeadlessRecorder(const Options& o, Recorder& recorder) : m_options(o), m_recorder(recorder) {
        m_link.setPort(o.port);
        m_link.setBaudRate(o.baud);
        m_link.setRelaxed(true); // nothing shows the records as they come
        m_retry.setInterval(1000);
        QObject::connect(&m_link, &SerialLink::bytesArrived, &m_link,
                         [this](int available) { receive(available); });
        QObject::connect(&m_link, &SerialLink::lineLost, &m_link, [this] { lost(); });
        QObject::connect(&m_retry, &QTimer::timeout, &m_link, [this] { tryOpen(false); });
    }

    // False with the reason said when the port cannot be opened and --wait was not given.
    bool start() {
        if (tryOpen(true)) return true;
        if (!m_options.wait) return false;
        m_retry.start();
        return true;
    }

    // Takes what the line still holds into the recording, then closes the line.
    void stop() {
        m_retry.stop();
        if (m_link.isOpen()) receive(m_link.inputCount());
        m_link.close();
        std::string line;
        for (ReceptionPump::Taken t;
             (t = m_pump.takeFrame(line)) != ReceptionPump::Taken::NotEnough;)
            if (t == ReceptionPump::Taken::Record) m_recorder.append(utcNowMs(), line);
    }

    int exitStatus() const { return m_exitStatus; }

  private:
    bool tryOpen(bool first) {
        try {
            m_link.open();
        } catch (const SerialError& e) {
            const std::string reason =
                e.reason().isEmpty() ? std::string(e.what()) : oneLine(e.reason());
            if (!m_options.wait)
                say("cannot open " + m_options.port.toStdString() + ": " + reason);
            else if (first)
                say("waiting for " + m_options.port.toStdString() + ": " + reason);
            return false;
        }
        m_retry.stop();
        if (!first) say(m_options.port.toStdString() + " is back");
        return true;
    }

    void receive(int available) {
        while (available > 0) {
            m_pump.fill(available,
                        [this](std::uint8_t* buffer, int max) { return m_link.read(buffer, max); });
            for (ReceptionPump::Taken t;
                 (t = m_pump.takeFrame(m_line)) != ReceptionPump::Taken::NotEnough;)
                if (t == ReceptionPump::Taken::Record) m_recorder.append(utcNowMs(), m_line);
            available = m_link.isOpen() ? m_link.inputCount() : 0;
        }
    }

    void lost() {
        if (m_options.wait) {
            say(m_options.port.toStdString() + " was lost; waiting for it to return");
            m_retry.start();
            return;
        }
        say(m_options.port.toStdString() + " was lost");
        m_exitStatus = 1;
        ::raise(SIGTERM);
    }

    const Options& m_options;
    Recorder& m_recorder;
    SerialLink m_link;
    ReceptionPump m_pump;
    QTimer m_retry;
    std::string m_line;
    int m_exitStatus = 0;
};

std::optional<std::string> readPassword(const Options& o, std::string* error) {
    if (!o.passwordFile.isEmpty()) {
        QFile file(o.passwordFile);
        if (!file.open(QIODevice::ReadOnly)) {
            *error = "cannot read " + o.passwordFile.toStdString() + ": " +
                     file.errorString().toStdString();
            return std::nullopt;
        }
        QByteArray line = file.readLine();
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        return line.toStdString();
    }
    const char* env = std::getenv("NIVREC_MQTT_PASSWORD");
    return std::string(env ? env : "");
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Options o;
    if (const std::optional<int> status = parseOptions(QCoreApplication::arguments(), o))
        return *status;
    std::string password;
    if (o.publish) {
        std::string why;
        const std::optional<std::string> read = readPassword(o, &why);
        if (!read) {
            say(why);
            return 2;
        }
        password = *read;
        ::unsetenv("NIVREC_MQTT_PASSWORD"); // no child or crash report sees it
    }
    if (!catchSignals()) {
        say(std::string("cannot catch signals: ") + std::strerror(errno));
        return 1;
    }

    RecorderOptions recorderOptions;
    recorderOptions.folder =
        o.folder.isEmpty() ? Recorder::defaultFolder() : QFileInfo(o.folder).absoluteFilePath();
    recorderOptions.syncIntervalMs = o.syncMs;
    Recorder recorder(recorderOptions);
    QObject::connect(&recorder, &Recorder::statusChanged, &recorder, [](const RecordingStatus& s) {
        if (s.state == RecordingStatus::State::Paused)
            say("recording paused: " + oneLine(s.reason));
    });

    HeadlessRecorder line(o, recorder);
    if (!line.start()) return 2;

    // A run that died left its recording locked: go on in it, as the window does.
    if (RecoveredFile file = findRecoverable(recorder.folder()); file.isValid()) {
        const RecoveryResult result = recover(file, [](qint64, std::string_view) {});
        say("continuing " + file.path().toStdString() + ", left open by a run that ended (" +
            std::to_string(result.restored) + " records)");
        recorder.resume(std::move(file));
    }

    std::unique_ptr<Publisher> publisher;
    if (o.publish) {
        std::string why;
        PublisherOptions p;
        p.url = *o.publish;
        p.password = password;
        p.caFile = o.caFile;
        p.station = o.station.empty() ? defaultStation(o.port) : o.station;
        p.folder = recorder.folder();
        QDir().mkpath(p.folder);
        p.positionFile = Publisher::positionFile(p.folder, p.station);
        const std::string where = p.url.toString();
        publisher =
            std::make_unique<Publisher>(p, [where](Publisher::State, const std::string& message) {
                say(where + ": " + message);
            });
        if (!publisher->start(&why)) {
            say(where + ": " + why);
            return 2;
        }
    }

    QSocketNotifier signalNotifier(signalPipe[0], QSocketNotifier::Read);
    int exitStatus = 0;
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, [&] {
        char number = 0;
        while (::read(signalPipe[0], &number, 1) == 1) {
            if (number == SIGHUP) {
                recorder.rotate(); // the next record starts a new file
                continue;
            }
            signalNotifier.setEnabled(false);
            line.stop();
            if (!recorder.close()) {
                say("the last records could not be written: " + oneLine(recorder.status().reason));
                exitStatus = 1;
            }
            if (publisher) publisher->stop(2000);
            if (line.exitStatus() != 0) exitStatus = line.exitStatus();
            app.exit(exitStatus);
            return;
        }
    });
    return app.exec();
}
