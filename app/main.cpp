/*
 * Starts the program in one of three ways: windows on serial ports, on files, or on stations
 * behind an MQTT broker. handleArguments() sorts the command line into files, ports and stations,
 * and can end the run with an exit status before an application object exists. Otherwise main()
 * makes the application and calls openFiles() or openStations(), or opens a WindowSet itself, and
 * the Qt event loop runs from there. The modes exclude one another, so main() need only test which
 * list is filled. In all three, a termination signal arrives as a Qt signal and ends the loop.
 */
#include "capture/TerminationSignals.h"
#include "forms/Application.h"
#include "forms/MainWindow.h"
#include "forms/RecordFileWindow.h"
#include "forms/StationWindow.h"
#include "forms/Translations.h"
#include "forms/UserDialogs.h"
#include "forms/WindowSet.h"
#include "notify/NoDataNotifier.h"
#include "station/StationUrl.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>

#include <cstdio>
#include <optional>
#include <vector>

namespace {

const char* const Usage =
    "usage: nivrec [QT-OPTION...] [--port PATH]... [FILE...]\n"
    "       nivrec [QT-OPTION...] --station mqtt[s]://[USER@]HOST[:PORT]/STATION...\n"
    "              [--cafile FILE] [--password-file FILE]\n"
    "       nivrec --help | --version\n"
    "Shows, counts and saves the records that arrive on a serial port. Given files (recordings\n"
    "or saved lists), it opens each read-only in a window of its own instead, and follows\n"
    "it while another program writes it. Given stations (--station), it shows the records each\n"
    "publishes to an MQTT broker in a window of its own instead. At start it reads\n"
    "the port settings from CommCfg, or when there is none from ComCfg, the settings of\n"
    "the last successful open, which it writes after every open. Both live beside the\n"
    "program when that folder holds one of them and may be written, else in\n"
    "~/.config/nivrec (an administrator's CommCfg may stand in /etc/xdg/nivrec).\n"
    "SIGTERM, SIGINT and SIGHUP close it as Exit does, without questions: what was received\n"
    "is kept in the recording.\n"
    "Each window is on a port of its own (File > New Window); the windows open at the end are\n"
    "opened again at the next start.\n"
    "  --port PATH  a window on the serial port PATH (ttyUSB0, /dev/ttyS1, ...); given again,\n"
    "               one window per port\n"
    "  --station URL  a window on a station that publishes to an MQTT broker, read-only: its\n"
    "               current recording from the station's history, then its records as they\n"
    "               come; the URL's path is the station. Given again, one window per station\n"
    "  --cafile FILE  the certificate authorities for mqtts:// (default: the system's)\n"
    "  --password-file FILE  the broker password, on the file's first line; without it the\n"
    "               password comes from NIVREC_MQTT_PASSWORD, never the command line\n"
    "  -h, --help   show this help and exit\n"
    "  --version    show the version and exit\n"
    "Qt's own options (-platform NAME, -style NAME, -display DISPLAY, ...) go to Qt.\n";

// Qt's command-line options, which QApplication takes out of argv; written with one dash or
// two, a value either as the next argument or after '='.
const char* const QtOptionsWithValue[] = {
    "platform",        "platformpluginpath", "platformtheme", "plugin",
    "qwindowgeometry", "qwindowicon",        "qwindowtitle",  "session",
    "display",         "geometry",           "title",         "name",
    "style",           "stylesheet",         "qmljsdebugger"};
// These take no value and must stay out of the list above: an option declared with a value takes
// the next argument, so "-reverse a.txt" would lose its file name.
const char* const QtFlags[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

// What the arguments ask for: nullopt to start the windows (files: the files to open instead of
// the line), otherwise the exit status after printing help, the version or a complaint. Runs
// before QApplication, so no display is needed for it.
// The stations of --station, with their broker settings.
struct StationsAsked {
    std::vector<StationUrl> stations;
    // Shared by all the stations of the run.
    QString caFile, passwordFile;
};

// The three output arguments are to be used only when the result is nullopt, since an early return
// may leave them partly filled. Status 0 follows help or version, 2 a command line that is
// refused, and 1 a list of files of which none can be opened.
std::optional<int> handleArguments(int argc, char** argv, QStringList& files, QStringList& ports,
                                   StationsAsked& asked) {
    QStringList args;
    // The program's name stays in as the first entry, because the parser skips that entry.
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    // By default "-platform" would be read as the short options p, l, a and so on. Here one dash
    // may introduce a whole name, as Qt's own options need.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringLiteral("version"));
    const QCommandLineOption port(QStringLiteral("port"), QString(), QStringLiteral("path"));
    const QCommandLineOption station(QStringLiteral("station"), QString(), QStringLiteral("url"));
    const QCommandLineOption caFile(QStringLiteral("cafile"), QString(), QStringLiteral("file"));
    const QCommandLineOption passwordFile(QStringLiteral("password-file"), QString(),
                                          QStringLiteral("file"));
    parser.addOptions({help, version, port, station, caFile, passwordFile});
    // The parser sees argv before QApplication has taken its options out, so they must be declared
    // or they would be refused as unknown. The value name is what makes an option take a value;
    // without it "-style fusion" would leave "fusion" behind as a file to open.
    for (const char* name : QtOptionsWithValue)
        parser.addOption({QString::fromLatin1(name), {}, QStringLiteral("value")});
    for (const char* name : QtFlags)
        parser.addOption(QCommandLineOption(QString::fromLatin1(name)));
    const auto complain = [](const QString& message) {
        std::fprintf(stderr, "nivrec: %s\n%s", message.toLocal8Bit().constData(), Usage);
        return 2;
    };
    // parse() returns false on an error, where process() would end the program itself, so the
    // message and the exit status stay in this function's hands.
    if (!parser.parse(args)) {
        if (!parser.unknownOptionNames().isEmpty()) {
            const QString name = parser.unknownOptionNames().constFirst();
            // The parser reports a bare name, so this looks for the argument as it was typed. For
            // "--foo=3" the two dashes and the part from '=' are cut off, "foo" matches, and the
            // complaint shows "--foo=3".
            for (const QString& arg : args.mid(1))
                if (arg.startsWith(QLatin1Char('-')) &&
                    arg.mid(arg.startsWith(QLatin1String("--")) ? 2 : 1)
                            .section(QLatin1Char('='), 0, 0) == name)
                    return complain(QStringLiteral("unknown option '%1'").arg(arg));
            return complain(QStringLiteral("unknown option '%1'").arg(name));
        }
        return complain(parser.errorText());
    }
    // Tested after parsing but before the checks on combinations: "--help --port X file" prints
    // the help, while "--help" beside an unknown option is still a complaint.
    if (parser.isSet(help)) {
        std::fputs(Usage, stdout);
        return 0;
    }
    if (parser.isSet(version)) {
        std::printf("nivrec %s\n", NIVREC_VERSION);
        return 0;
    }
    ports = parser.values(port);
    if (!ports.isEmpty() && !parser.positionalArguments().isEmpty())
        return complain(QStringLiteral("--port and files to open do not go together"));
    // The first URL that does not parse ends the run with status 2, so no window opens for the
    // good ones before it.
    for (const QString& url : parser.values(station)) {
        std::string why;
        const std::optional<StationUrl> s = parseStationUrl(url.toStdString(), &why);
        if (!s)
            return complain(
                QStringLiteral("--station %1: %2").arg(url, QString::fromStdString(why)));
        asked.stations.push_back(*s);
    }
    if (!asked.stations.empty() && (!ports.isEmpty() || !parser.positionalArguments().isEmpty()))
        return complain(QStringLiteral("--station goes with neither --port nor files to open"));
    // When an option is repeated, value() gives the last one.
    asked.caFile = parser.value(caFile);
    asked.passwordFile = parser.value(passwordFile);
    if (asked.stations.empty() && (parser.isSet(caFile) || parser.isSet(passwordFile)))
        return complain(QStringLiteral("--cafile and --password-file go with --station"));
    // Said here, where a terminal sees it, and before any display is needed.
    const QStringList given = parser.positionalArguments();
    // A file that cannot be opened is reported and left out, and the others still open: of "a.txt
    // missing.txt" only a.txt goes into files.
    for (const QString& file : given) {
        const QFileInfo info(file);
        // Existence is tested first because a missing file is not readable either and would
        // otherwise be reported as "Permission denied".
        const char* why = !info.exists()       ? "No such file or directory"
                          : info.isDir()       ? "Is a directory"
                          : !info.isReadable() ? "Permission denied"
                                               : nullptr;
        if (why)
            std::fprintf(stderr, "nivrec: cannot open %s: %s\n", file.toLocal8Bit().constData(),
                         why);
        else
            files << file;
    }
    // Without this, main() would find files empty and start the serial windows although files were
    // asked for.
    if (!given.isEmpty() && files.isEmpty()) return 1;
    return std::nullopt;
}

// Each file in a window of its own; the program ends with the last one closed.
int openFiles(const QStringList& files) {
    int opened = 0;
    for (const QString& file : files)
        opened += RecordFileWindow::openWindow(file) ? 1 : 0;
    // With no window open, nothing would be left to close, and exec() would go on running without
    // one.
    if (opened == 0) return 1;
    TerminationSignals signals;
    QObject::connect(&signals, &TerminationSignals::received, qApp, &QCoreApplication::quit);
    return QApplication::exec();
}

// Each station in a window of its own; the program ends with the last one closed.
int openStations(const StationsAsked& asked) {
    QString error;
    // Read once, before the first window, and used for each station; a failure here ends the run
    // with status 1.
    const std::optional<std::string> password = readBrokerPassword(asked.passwordFile, &error);
    if (!password) {
        std::fprintf(stderr, "nivrec: %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    int opened = 0;
    // A station whose window does not open is not counted, and the remaining ones are still tried.
    for (const StationUrl& s : asked.stations)
        opened += StationWindow::openWindow({s.broker, *password, asked.caFile}, s.station) ? 1 : 0;
    if (opened == 0) return 1;
    TerminationSignals signals;
    QObject::connect(&signals, &TerminationSignals::received, qApp, &QCoreApplication::quit);
    return QApplication::exec();
}

} // namespace

int main(int argc, char** argv) {
    QStringList files, ports;
    StationsAsked stations;
    // Must come before the application object, which needs a display and takes Qt's options out of
    // argv.
    if (const std::optional<int> status = handleArguments(argc, argv, files, ports, stations))
        return *status;
    Application app(argc, argv);
    app.setApplicationName(QStringLiteral("nivrec"));
    app.setApplicationVersion(QStringLiteral(NIVREC_VERSION));
    installTranslations(app);
    if (!files.isEmpty()) return openFiles(files);
    if (!stations.stations.empty()) return openStations(stations);
    // Declared after app and therefore destroyed before it, while Qt is still there for the
    // windows.
    WindowSet windows;
    // Each window's no-data alarm reaches the desktop too.
    windows.setOnWindowMade([](MainWindow* w) {
        auto* notifier = new NoDataNotifier(QDBusConnection::sessionBus(), w);
        // Qt drops this connection when either the session or the notifier is destroyed.
        QObject::connect(&w->session(), &CaptureSession::happened, notifier, &NoDataNotifier::take);
    });
    // Every window closes as Exit does, and the program ends whatever else is open (the
    // stations' windows, an opened recording).
    TerminationSignals signals;
    // Passing windows as the context object ties the connection to its lifetime, so the lambda
    // cannot run with a dangling reference.
    QObject::connect(&signals, &TerminationSignals::received, &windows, [&windows] {
        // Has to precede quit(), so that the windows are closed while the application is still
        // running.
        windows.closeAllUnattended();
        QCoreApplication::quit();
    });
    // Comes after the hook and the signal handler are set, so both are in place when the first
    // window is made.
    windows.open(ports);
    return app.exec();
}
