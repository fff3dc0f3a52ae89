#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

// A small INI document: sections and keys compared without regard to case; every line
// it does not change is written back byte for byte, comments and junk included.
class IniFile {
  public:
    // Never fails: a line that is neither a section nor a key is kept as it is.
    static IniFile parse(const QByteArray& text);

    std::optional<QString> value(const QString& section, const QString& key) const;
    // Replaces the key's value where it stands, else adds it after the section's last key
    // (adding the section at the end when there is none).
    void setValue(const QString& section, const QString& key, const QString& value);
    QByteArray text() const;

  private:
    struct Line {
        QByteArray raw;
        QString section; // the section this line belongs to (or opens)
        QString key;     // empty unless a key line
        QString value;
        bool opensSection = false;
    };
    std::vector<Line> m_lines;
};
