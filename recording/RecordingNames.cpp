#include "RecordingNames.h"

#include <QDateTime>
#include <QRegularExpression>

QString recordingFileName(qint64 utcMs, int copy) {
    const QString stamp = QDateTime::fromMSecsSinceEpoch(utcMs).toLocalTime().toString(
        QStringLiteral("yyyyMMdd-HHmmss"));
    const QString suffix = copy > 1 ? QLatin1Char('-') + QString::number(copy) : QString();
    return QLatin1String("nivrec-") + stamp + suffix + QLatin1String(".txt");
}

bool parseRecordingFileName(const QString& fileName, QString* stamp, int* copy) {
    static const QRegularExpression form(
        QStringLiteral("^nivrec-([0-9]{8}-[0-9]{6})(?:-([1-9][0-9]{0,8}))?\\.txt$"));
    const QRegularExpressionMatch m = form.match(fileName);
    if (!m.hasMatch()) return false;
    const int n = m.hasCaptured(2) ? m.captured(2).toInt() : 1;
    if (n < 2 && m.hasCaptured(2)) return false; // "-1" is never written
    *stamp = m.captured(1);
    *copy = n;
    return true;
}

QString lockFileOf(const QString& recordingPath) {
    return recordingPath + QLatin1String(".lock");
}
