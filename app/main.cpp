#include "capture/TerminationSignals.h"
#include "forms/Application.h"
#include "forms/MainWindow.h"
#include "forms/RecordFileWindow.h"
#include "forms/UserDialogs.h"
#include "forms/WindowSet.h"
#include "notify/NoDataNotifier.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>

#include <cstdio>
#include <optional>

namespace {

const char* const Usage =
    "usage: nivrec [QT-OPTION...] [--port PATH]... [FILE...]\n"
    "       nivrec --help | --version\n"
    "Shows, counts and saves the records that arrive on a serial port. Given files (recordings\n"
    "or saved lists), it opens each read-only in a window of its own instead, and follows\n"
    "it while another program writes it. At start it reads\n"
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
const char* const QtFlags[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

// What the arguments ask for: nullopt to start the windows (files: the files to open instead of
// the line), otherwise the exit status after printing help, the version or a complaint. Runs
// before QApplication, so no display is needed for it.
std::optional<int> handleArguments(int argc, char** argv, QStringList& files, QStringList& ports) {
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringLiteral("version"));
    const QCommandLineOption port(QStringLiteral("port"), QString(), QStringLiteral("path"));
    parser.addOptions({help, version, port});
    for (const char* name : QtOptionsWithValue)
        parser.addOption({QString::fromLatin1(name), {}, QStringLiteral("value")});
    for (const char* name : QtFlags)
        parser.addOption(QCommandLineOption(QString::fromLatin1(name)));
    const auto complain = [](const QString& message) {
        std::fprintf(stderr, "nivrec: %s\n%s", message.toLocal8Bit().constData(), Usage);
        return 2;
    };
    if (!parser.parse(args)) {
        if (!parser.unknownOptionNames().isEmpty()) {
            const QString name = parser.unknownOptionNames().constFirst();
            for (const QString& arg : args.mid(1))
                if (arg.startsWith(QLatin1Char('-')) &&
                    arg.mid(arg.startsWith(QLatin1String("--")) ? 2 : 1)
                            .section(QLatin1Char('='), 0, 0) == name)
                    return complain(QStringLiteral("unknown option '%1'").arg(arg));
            return complain(QStringLiteral("unknown option '%1'").arg(name));
        }
        return complain(parser.errorText());
    }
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
    // Said here, where a terminal sees it, and before any display is needed.
    const QStringList given = parser.positionalArguments();
    for (const QString& file : given) {
        const QFileInfo info(file);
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
    if (!given.isEmpty() && files.isEmpty()) return 1;
    return std::nullopt;
}

// Each file in a window of its own; the program ends with the last one closed.
int openFiles(const QStringList& files) {
    int opened = 0;
    for (const QString& file : files)
        opened += RecordFileWindow::openWindow(file) ? 1 : 0;
    if (opened == 0) return 1;
    TerminationSignals signals;
    QObject::connect(&signals, &TerminationSignals::received, qApp, &QCoreApplication::quit);
    return QApplication::exec();
}

} // namespace

int main(int argc, char** argv) {
    QStringList files, ports;
    if (const std::optional<int> status = handleArguments(argc, argv, files, ports)) return *status;
    Application app(argc, argv);
    app.setApplicationName(QStringLiteral("nivrec"));
    app.setApplicationVersion(QStringLiteral(NIVREC_VERSION));
    if (!files.isEmpty()) return openFiles(files);
    WindowSet windows;
    // Each window's no-data alarm reaches the desktop too.
    windows.setOnWindowMade(
        [](MainWindow* w) { new NoDataNotifier(w->session(), QDBusConnection::sessionBus(), w); });
    TerminationSignals signals;
    QObject::connect(&signals, &TerminationSignals::received, &windows,
                     [&windows] { windows.closeAllUnattended(); });
    windows.open(ports);
    return app.exec();
}
