/*
 * Runs the program's message boxes and dialogs through one replaceable object. A single owning
 * pointer holds it: userDialogs() lends the object out, setUserDialogs() swaps it, and
 * showException() reports through whichever is in place.
 */
#include "forms/UserDialogs.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFontDialog>
#include <QUrl>

namespace {

class ModalDialogs : public UserDialogs {
  public:
    QMessageBox::StandardButton message(QWidget* parent, const QString& text,
                                        const QString& caption, QMessageBox::Icon icon,
                                        QMessageBox::StandardButtons buttons,
                                        const QString& detail) override {
        QMessageBox box(icon, caption, text, buttons, parent);
        box.setInformativeText(detail);
        return static_cast<QMessageBox::StandardButton>(box.exec());
    }
    QString runSave(QFileDialog& dialog) override {
        // The result of exec() decides first, because a cancelled dialog can still have a file
        // selected.
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
        return dialog.selectedFiles().constFirst();
    }
    bool runFont(QFontDialog& dialog) override { return dialog.exec() == QDialog::Accepted; }
    void runModal(QDialog& dialog) override { dialog.exec(); }
    void notice(QWidget* parent, const QString& text, const QString& caption) override {
        // show() returns at once, so the box must outlive this call: it lives on the heap and
        // WA_DeleteOnClose frees it when the user closes it.
        auto* box =
            new QMessageBox(QMessageBox::Information, caption, text, QMessageBox::Ok, parent);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setModal(false);
        box->show();
    }
    bool openFolder(const QString& path) override {
        return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    }
    QStringList chooseFilesToOpen(QWidget* parent, const QString& folder) override {
        return QFileDialog::getOpenFileNames(
            parent, QStringLiteral("Open Recording"), folder,
            QStringLiteral("Recordings and saved lists (*.txt *.TXT);;All files (*)"));
    }
    QString chooseFolder(QWidget* parent, const QString& caption, const QString& current) override {
        return QFileDialog::getExistingDirectory(parent, caption, current);
    }
};

// Built on first use, so it does not depend on the order of static initialisation. It returns the
// owning pointer itself, by reference, which lets setUserDialogs() replace the object.
std::unique_ptr<UserDialogs>& current() {
    static std::unique_ptr<UserDialogs> dialogs = std::make_unique<ModalDialogs>();
    return dialogs;
}

} // namespace

UserDialogs& userDialogs() {
    return *current();
}

void setUserDialogs(std::unique_ptr<UserDialogs> dialogs) {
    // A null argument brings the modal dialogs back. The previous object is destroyed here, so a
    // reference got from userDialogs() must not be kept across this call.
    current() = dialogs ? std::move(dialogs) : std::make_unique<ModalDialogs>();
}

void showException(const std::exception& e) {
    // The exception's bytes are read in the system's local 8-bit encoding. Without an active
    // window the parent is null.
    userDialogs().message(QApplication::activeWindow(), QString::fromLocal8Bit(e.what()),
                          QStringLiteral("Nivrec"), QMessageBox::Critical, QMessageBox::Ok);
}
