#pragma once

#include <QIcon>
#include <QKeySequence>
#include <QString>

#include <initializer_list>

class QAction;
class QMenu;
class QWidget;

// One of the forms' own icons, compiled in from icons/NAME.xpm.
QIcon formIcon(const char* name);

// A command of a form: an action called name (menus, tool bars and tests find it by that), owned
// by owner and added to it, so that its shortcut works wherever the focus is in owner's window.
QAction* addCommand(QWidget* owner, const char* name, const QString& text,
                    const QKeySequence& keys = {}, const char* iconName = nullptr,
                    const QString& toolTip = {});

// Adds actions to menu in order, a separator for each nullptr.
void addToMenu(QMenu* menu, std::initializer_list<QAction*> actions);
