#include "Dialogs.h"
#include "Unit1.h"

#include <QApplication>

namespace {

// Shows an exception that escapes any event handler and lets the program go on.
class TApplication : public QApplication {
  public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception& e) {
            ShowException(e);
            return false;
        }
    }
};

} // namespace

int main(int argc, char** argv) {
    TApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("nivrec"));
    TForm1 form;
    try {
        form.FormCreate(&form);
    } catch (const std::exception& e) {
        ShowException(e);
    }
    form.show();
    return app.exec();
}
