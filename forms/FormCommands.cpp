/*
 * Helpers that create a form's actions and fill its menus, with icons looked up by name among the
 * XPM resources.
 */
#include "forms/FormCommands.h"

#include <QAction>
#include <QMenu>
#include <QWidget>

QIcon formIcon(const char* name) {
    return QIcon(QStringLiteral(":/icons/%1.xpm").arg(QLatin1String(name)));
}

QAction* addCommand(QWidget* owner, const char* name, const QString& text, const QKeySequence& keys,
                    const char* iconName, const QString& toolTip) {
    auto* a = new QAction(text, owner);
    a->setObjectName(QLatin1String(name));
    a->setShortcut(keys);
    if (iconName) a->setIcon(formIcon(iconName));
    if (!toolTip.isEmpty()) a->setToolTip(toolTip);
    // Registers the action with the widget, which lets its shortcut work even if no menu or button
    // shows it.
    owner->addAction(a);
    return a;
}

void addToMenu(QMenu* menu, std::initializer_list<QAction*> actions) {
    for (QAction* a : actions)
        if (a)
            menu->addAction(a);
        else
            menu->addSeparator();
}
