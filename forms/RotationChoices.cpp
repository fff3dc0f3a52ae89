/*
 * Turns a fixed list of rotation texts, plus the current one if it is not among them, into a group
 * of checkable actions that the group owns.
 */
#include "forms/RotationChoices.h"

#include <QAction>
#include <QActionGroup>
#include <QStringList>

QActionGroup* rotationChoices(const QString& current, QObject* parent) {
    auto* group = new QActionGroup(parent);
    QStringList choices{QStringLiteral("daily"), QStringLiteral("hourly"), QStringLiteral("100MB"),
                        QStringLiteral("1GB"), QStringLiteral("never")};
    // Index 4 is just before "never", which stays last: "50MB" comes after "1GB" and is labelled
    // "At 50MB".
    if (!choices.contains(current)) choices.insert(4, current);
    for (const QString& choice : choices) {
        const QString label = choice == QLatin1String("daily")    ? QStringLiteral("Every Day")
                              : choice == QLatin1String("hourly") ? QStringLiteral("Every Hour")
                              : choice == QLatin1String("never")
                                  ? QStringLiteral("Never")
                                  : QStringLiteral("At %1").arg(choice);
        QAction* a = group->addAction(label);
        a->setObjectName(QStringLiteral("rotation-") + choice);
        // The untranslated text travels as data, so a reader need not parse the label.
        a->setData(choice);
        a->setCheckable(true);
        a->setChecked(choice == current);
    }
    return group;
}
