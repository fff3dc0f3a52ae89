#include "Application.h"
#include "MainWindow.h"
#include "UserDialogs.h"

int main(int argc, char** argv) {
    Application app(argc, argv);
    app.setApplicationName(QStringLiteral("nivrec"));
    MainWindow window;
    try {
        window.start();
    } catch (const std::exception& e) {
        showException(e); // the start goes on with the window shown
    }
    window.show();
    return app.exec();
}
