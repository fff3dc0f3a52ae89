#pragma once

// The lab's access list as the README gives it (mosquitto's acl_file form): every station's user
// named as its station writes only its own topics and answers into reply spaces; each viewer
// reads the stations, asks for history and reads its own reply space alone.

#include <QString>

#include <string>
#include <vector>

namespace testsupport {

inline QString labAccessList(const std::vector<std::string>& stations,
                             const std::vector<std::string>& viewers) {
    QString text = QStringLiteral("pattern write nivrec/%u/records\n"
                                  "pattern readwrite nivrec/%u/status\n"
                                  "pattern read nivrec/%u/history\n"
                                  "pattern read nivrec-reply/%u/#\n\n");
    for (const std::string& s : stations)
        text += QStringLiteral("user %1\ntopic write nivrec-reply/#\n\n")
                    .arg(QString::fromStdString(s));
    for (const std::string& v : viewers)
        text += QStringLiteral("user %1\n"
                               "topic read nivrec/+/records\n"
                               "topic read nivrec/+/status\n"
                               "topic write nivrec/+/history\n\n")
                    .arg(QString::fromStdString(v));
    return text;
}

} // namespace testsupport
