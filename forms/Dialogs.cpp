/*
 * Runs modal dialogs through one replaceable TDialogs object, so callers depend on the interface
 * and not on how an answer is obtained. Until SetDialogs puts in another, TModalDialogs shows real
 * dialogs and waits for the user.
 */
#include "Dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QFontDialog>

namespace {

class TModalDialogs : public TDialogs {
  public:
    QMessageBox::StandardButton Message(QWidget* parent, const QString& text,
                                        const QString& caption, QMessageBox::Icon icon,
                                        QMessageBox::StandardButtons buttons) override {
        QMessageBox box(icon, caption, text, buttons, parent);
        return static_cast<QMessageBox::StandardButton>(box.exec());
    }
    QString RunSave(QFileDialog& dialog) override {
        // A cancelled dialog and one without a file both give an empty string.
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
        return dialog.selectedFiles().constFirst();
    }
    bool RunFont(QFontDialog& dialog) override { return dialog.exec() == QDialog::Accepted; }
    void RunModal(QDialog& dialog) override { dialog.exec(); }
};

// Made at the first call, so it is ready however early a caller needs it.
std::unique_ptr<TDialogs>& Current() {
    static std::unique_ptr<TDialogs> dialogs = std::make_unique<TModalDialogs>();
    return dialogs;
}

} // namespace

TDialogs& Dialogs() {
    return *Current();
}

// The former object is destroyed here, so a reference from Dialogs() must not be kept across this
// call. Null brings the real dialogs back.
void SetDialogs(std::unique_ptr<TDialogs> dialogs) {
    Current() = dialogs ? std::move(dialogs) : std::make_unique<TModalDialogs>();
}

void ShowException(const std::exception& e) {
    Dialogs().Message(QApplication::activeWindow(), QString::fromLocal8Bit(e.what()),
                      QStringLiteral("Nivrec"), QMessageBox::Critical, QMessageBox::Ok);
}
