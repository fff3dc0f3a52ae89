#include "forms/SaveRecords.h"

#include "store/RecordList.h"

#include <QFileDialog>
#include <QSaveFile>

#include <stdexcept>

void writeShownRecords(const RecordList& list, const QString& path) {
    QSaveFile file(path);
    const auto fail = [&] {
        throw std::runtime_error(
            QStringLiteral("Cannot save %1: %2").arg(path, file.errorString()).toStdString());
    };
    // Unbuffered: a write the disk cuts short shows here with its reason. Through the buffer
    // it would surface only inside commit(), which then keeps the cut file as if whole.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) fail();
    const bool written = list.writeShown([&](const char* bytes, std::size_t size) {
        for (auto left = static_cast<qint64>(size); left > 0;) {
            const qint64 n = file.write(bytes, left);
            if (n <= 0) return false;
            bytes += n;
            left -= n;
        }
        return true;
    });
    if (!written) {
        file.cancelWriting();
        fail();
    }
    if (!file.commit()) fail();
}

QFileDialog* makeSaveDialog(QWidget* parent) {
    auto* dialog = new QFileDialog(parent);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setDefaultSuffix(QStringLiteral("TXT"));
    dialog->setNameFilter(QStringLiteral("Text File (*.TXT)"));
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setSizeGripEnabled(true);
    return dialog;
}
