#include "Application.h"
#include "Dialogs.h"
#include "Unit1.h"

int main(int argc, char** argv) {
    TApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("nivrec"));
    TForm1 form;
    try {
        form.FormCreate(&form);
    } catch (const std::exception& e) {
        ShowException(e); // the start goes on with the window shown
    }
    form.show();
    return app.exec();
}
