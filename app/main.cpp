#include "Application.h"
#include "MainWindow.h"
#include "UserDialogs.h"

#include <cstdio>
#include <cstring>

namespace {

const char* const Usage =
    "usage: nivrec [QT-OPTION...]\n"
    "       nivrec --help | --version\n"
    "Shows, counts and saves the records that arrive on a serial port. At start it reads\n"
    "the port settings from CommCfg, or when there is none from ComCfg, the settings of\n"
    "the last successful open, which it writes after every open. Both live beside the\n"
    "program when that folder holds one of them and may be written, else in\n"
    "~/.config/nivrec (an administrator's CommCfg may stand in /etc/xdg/nivrec).\n"
    "  -h, --help  show this help and exit\n"
    "  --version   show the version and exit\n"
    "Qt's own options (-platform NAME, -style NAME, -display DISPLAY, ...) go to Qt.\n";

// Qt's command-line options, which QApplication takes out of argv; written with one dash
// or two, a value either as the next argument or after '='.
const char* const QtOptionsWithValue[] = {
    "platform",        "platformpluginpath", "platformtheme", "plugin",
    "qwindowgeometry", "qwindowicon",        "qwindowtitle",  "session",
    "display",         "geometry",           "title",         "name",
    "style",           "stylesheet",         "qmljsdebugger"};
const char* const QtFlags[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

template <std::size_t N>
bool among(const char* const (&names)[N], const char* name, std::size_t n) {
    for (const char* known : names)
        if (std::strlen(known) == n && std::strncmp(known, name, n) == 0) return true;
    return false;
}

// What the arguments ask for: -1 to start the window, otherwise the exit status after
// printing help, the version or a complaint. Runs before QApplication, so no display is
// needed for it.
int handleArguments(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            std::fputs(Usage, stdout);
            return 0;
        }
        if (std::strcmp(arg, "--version") == 0) {
            std::printf("nivrec %s\n", NIVREC_VERSION);
            return 0;
        }
        if (arg[0] == '-' && arg[1] != '\0') {
            const char* name = arg + (arg[1] == '-' ? 2 : 1);
            const char* equals = std::strchr(name, '=');
            const std::size_t n =
                equals ? static_cast<std::size_t>(equals - name) : std::strlen(name);
            if (among(QtOptionsWithValue, name, n)) {
                if (!equals) ++i; // its value
                continue;
            }
            if (!equals && among(QtFlags, name, n)) continue;
            std::fprintf(stderr, "nivrec: unknown option '%s'\n%s", arg, Usage);
        } else {
            std::fprintf(stderr, "nivrec: unexpected argument '%s'\n%s", arg, Usage);
        }
        return 2;
    }
    return -1;
}

} // namespace

int main(int argc, char** argv) {
    if (const int status = handleArguments(argc, argv); status >= 0) return status;
    Application app(argc, argv);
    app.setApplicationName(QStringLiteral("nivrec"));
    app.setApplicationVersion(QStringLiteral(NIVREC_VERSION));
    MainWindow window;
    try {
        window.start();
    } catch (const std::exception& e) {
        showException(e); // the start goes on with the window shown
    }
    window.show();
    return app.exec();
}
