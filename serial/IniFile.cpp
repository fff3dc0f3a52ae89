#include "IniFile.h"

#include <QList>

namespace {

bool Same(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

IniFile IniFile::Parse(const QByteArray& text) {
    IniFile ini;
    QString section;
    for (QByteArray raw : text.split('\n')) {
        if (raw.endsWith('\r')) raw.chop(1);
        Line line{raw, section, {}, {}, false};
        const QString t = QString::fromUtf8(raw).trimmed();
        if (t.startsWith(QLatin1Char('[')) && t.contains(QLatin1Char(']'))) {
            section = t.mid(1, t.indexOf(QLatin1Char(']')) - 1).trimmed();
            line.section = section;
            line.opensSection = true;
        } else if (!t.startsWith(QLatin1Char(';')) && !t.startsWith(QLatin1Char('#')) &&
                   t.indexOf(QLatin1Char('=')) > 0) {
            const int eq = t.indexOf(QLatin1Char('='));
            line.key = t.left(eq).trimmed();
            line.value = t.mid(eq + 1).trimmed();
        }
        ini.FLines.push_back(std::move(line));
    }
    if (!ini.FLines.empty() && ini.FLines.back().raw.isEmpty() && ini.FLines.back().key.isEmpty())
        ini.FLines.pop_back(); // the final line break
    return ini;
}

std::optional<QString> IniFile::Value(const QString& section, const QString& key) const {
    for (const Line& line : FLines)
        if (!line.key.isEmpty() && Same(line.section, section) && Same(line.key, key))
            return line.value;
    return std::nullopt;
}

void IniFile::SetValue(const QString& section, const QString& key, const QString& value) {
    const QByteArray raw = (key + QLatin1Char('=') + value).toUtf8();
    std::size_t insertAt = FLines.size();
    bool inSection = false;
    for (std::size_t i = 0; i < FLines.size(); ++i) {
        Line& line = FLines[i];
        if (!Same(line.section, section)) continue;
        if (!line.key.isEmpty() && Same(line.key, key)) {
            line.raw = raw;
            line.value = value;
            return;
        }
        if (line.opensSection || !line.key.isEmpty()) {
            inSection = true;
            insertAt = i + 1;
        }
    }
    if (!inSection) {
        if (!FLines.empty() && !FLines.back().raw.trimmed().isEmpty())
            FLines.push_back({QByteArray(), FLines.back().section, {}, {}, false});
        FLines.push_back({('[' + section + ']').toUtf8(), section, {}, {}, true});
        insertAt = FLines.size();
    }
    FLines.insert(FLines.begin() + static_cast<std::ptrdiff_t>(insertAt),
                  Line{raw, section, key, value, false});
}

QByteArray IniFile::Text() const {
    QByteArray out;
    for (const Line& line : FLines)
        out += line.raw + "\r\n";
    return out;
}
