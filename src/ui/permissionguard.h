#pragma once

// Turning permission answers into disabled controls, tooltips and the "Permission
// denied" warning. The answers themselves come from the role manager (`canDo`).

#include "auth/rolemanager.h"
#include "ui/dialogs.h"

#include <QAction>
#include <QMenu>
#include <QVariant>
#include <QWidget>

namespace PermissionGuardDetail {

// Both placeholders in one pass, so a "%" inside a name is never expanded again.
inline QString deniedTip(const QString& module, const QString& action)
{
    return QStringLiteral("You do not have permission (%1.%2)").arg(module, action);
}

inline void applyWidgetGate(QWidget* w, const QString& module, const QString& action)
{
    if (canDo(module, action)) {
        // Only a widget this gate disabled is enabled again; one the page disabled for
        // its own reasons stays as it is.
        if (w->property("permDenied").toBool()) {
            w->setEnabled(true);
            w->setProperty("permDenied", false);
            w->setToolTip(QString());
        }
        return;
    }
    w->setEnabled(false);
    w->setProperty("permDenied", true);
    w->setToolTip(deniedTip(module, action));
}

} // namespace PermissionGuardDetail

// Disables a denied menu or toolbar action, once; an allowed action is left as it is.
inline void gateAction(QAction* a, const QString& module, const QString& action)
{
    if (!a || canDo(module, action))
        return;
    a->setEnabled(false);
    a->setToolTip(PermissionGuardDetail::deniedTip(module, action));
    // A refused entry says why on hover; a menu shows its entries' tips only when asked to.
    for (QObject* holder : a->associatedObjects()) {
        if (auto* menu = qobject_cast<QMenu*>(holder))
            menu->setToolTipsVisible(true);
    }
}

// gateAction on every action of the menu (not its submenus) whose text contains `text`,
// ignoring case.
inline void gateMenuText(QMenu* menu, const QString& text, const QString& module, const QString& action)
{
    if (!menu)
        return;
    const QList<QAction*> actions = menu->actions();
    for (QAction* entry : actions) {
        if (entry->text().contains(text, Qt::CaseInsensitive))
            gateAction(entry, module, action);
    }
}

// Disables or re-enables the widget now and again whenever the employee's access changes,
// for as long as the widget lives.
inline void gateWidget(QWidget* w, const QString& module, const QString& action)
{
    if (!w)
        return;
    PermissionGuardDetail::applyWidgetGate(w, module, action);
    QObject::connect(&RoleManager::instance(), &RoleManager::accessChanged, w,
                     [w, module, action] { PermissionGuardDetail::applyWidgetGate(w, module, action); });
}

// The check at the start of a handler that changes, prints or exports something: true
// when allowed; otherwise the user is told and the handler must stop.
inline bool requireModuleAction(QWidget* parent, const QString& module, const QString& action)
{
    if (canDo(module, action))
        return true;
    Dialogs::warning(parent, QStringLiteral("Permission denied"),
                     QStringLiteral("You do not have permission to %1 in the %2 module.").arg(action, module),
                     QMessageBox::Ok, QMessageBox::NoButton);
    return false;
}
