#pragma once

// The look both tabs of the employees and roles page share: the style sheet, its two drawn
// icons and the small widget factories. Only for src/pages/roles/rolemanagementwidget*.

#include <QString>

class QFrame;
class QLabel;
class QPushButton;
class QWidget;

namespace RoleUi {

// "owner" and "admin": always every right, never edited here.
bool isLockedRole(const QString& id);
// The path of the drawn icon "arrow" or "check", with forward slashes for url(...).
QString ensureIcon(const QString& name);
QString globalCss();

QLabel* makeLabel(const QString& text, const char* objectName);
QFrame* makeCard();
QPushButton* makeButton(const QString& text, const char* kind);
QWidget* labeled(const QString& label, QWidget* field);

// One entry of the team list (rolemanagementwidget_employees.cpp).
QWidget* employeeCard(const QString& name, const QString& username, const QString& email, const QString& roleId,
                      const QString& roleName, bool active);

} // namespace RoleUi
