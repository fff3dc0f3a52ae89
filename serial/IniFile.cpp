/*
 * Keeps a settings text as a list of lines, each holding its raw bytes beside the section, key and
 * value read from them. Lookups use the parsed fields while text() writes only the raw bytes, so
 * setValue() has to change both together.
 */
#include "serial/IniFile.h"

#include <QList>

namespace {

bool same(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

IniFile IniFile::parse(const QByteArray& text) {
    IniFile ini;
    QString section;
    for (QByteArray raw : text.split('\n')) {
        if (raw.endsWith('\r')) raw.chop(1);
        Line line{raw, section, {}, {}, false};
        const QString t = QString::fromUtf8(raw).trimmed();
        if (t.startsWith(QLatin1Char('[')) && t.contains(QLatin1Char(']'))) {
            section = t.mid(1, t.indexOf(QLatin1Char(']')) - 1).trimmed();
            // The line was built with the previous section's name, so a header must be moved into
            // the one it opens.
            line.section = section;
            line.opensSection = true;
        } else if (!t.startsWith(QLatin1Char(';')) && !t.startsWith(QLatin1Char('#')) &&
                   t.indexOf(QLatin1Char('=')) > 0) {
            // Only the first '=' splits: "a=b=c" has the value "b=c".
            const int eq = t.indexOf(QLatin1Char('='));
            line.key = t.left(eq).trimmed();
            line.value = t.mid(eq + 1).trimmed();
        }
        ini.m_lines.push_back(std::move(line));
    }
    // Splitting "a=1\n" leaves an empty last piece; kept, it would add a blank line at every save.
    if (!ini.m_lines.empty() && ini.m_lines.back().raw.isEmpty() &&
        ini.m_lines.back().key.isEmpty())
        ini.m_lines.pop_back(); // the final line break
    return ini;
}

std::optional<QString> IniFile::value(const QString& section, const QString& key) const {
    // With duplicate keys the first one counts, here and in setValue().
    for (const Line& line : m_lines)
        if (!line.key.isEmpty() && same(line.section, section) && same(line.key, key))
            return line.value;
    return std::nullopt;
}

void IniFile::setValue(const QString& section, const QString& key, const QString& value) {
    const QByteArray raw = (key + QLatin1Char('=') + value).toUtf8();
    std::size_t insertAt = m_lines.size();
    bool inSection = false;
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        Line& line = m_lines[i];
        if (!same(line.section, section)) continue;
        if (!line.key.isEmpty() && same(line.key, key)) {
            line.raw = raw;
            line.value = value;
            return;
        }
        // Blank and comment lines don't move the insertion point, so a new key lands above those
        // that trail the section.
        if (line.opensSection || !line.key.isEmpty()) {
            inSection = true;
            insertAt = i + 1;
        }
    }
    if (!inSection) {
        if (!m_lines.empty() && !m_lines.back().raw.trimmed().isEmpty())
            m_lines.push_back({QByteArray(), m_lines.back().section, {}, {}, false});
        m_lines.push_back({('[' + section + ']').toUtf8(), section, {}, {}, true});
        insertAt = m_lines.size();
    }
    m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(insertAt),
                   Line{raw, section, key, value, false});
}

QByteArray IniFile::text() const {
    QByteArray out;
    for (const Line& line : m_lines)
        out += line.raw + "\r\n";
    return out;
}
