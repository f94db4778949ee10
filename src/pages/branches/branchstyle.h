#pragma once

#include <QString>

class QFrame;
class QLabel;
class QPushButton;
class QTableWidget;
class QWidget;

// The look the branch manager page and its edit and users dialogs share, and the access
// check all three run before they change anything on the server.
namespace BranchStyle {

QString branchDialogStyle();
// kind: "primary", "secondary", "danger" or "ghost".
QPushButton* styledButton(const QString& text, const char* kind, QWidget* parent);
QFrame* makeCard(QWidget* parent);
QLabel* fieldLabel(const QString& text, QWidget* parent);
QFrame* makeHero(QWidget* parent, const QString& icon, const QString& title, const QString& subtitle);
QFrame* makeStat(QWidget* parent, const QString& caption, const QString& color, QLabel** valueOut);
// A pill that lets clicks through to the table cell beneath it.
QWidget* statusBadge(const QString& status, QWidget* parent);
void setupTable(QTableWidget* table);

bool isActiveStatus(const QString& status);

// Branches are the owner's and administrators' to change. Every action that writes asks
// here first, so a page left open after the user's role changed refuses too; a refusal is
// shown under `parent`.
bool canManageBranches();
bool requireBranchManager(QWidget* parent);

} // namespace BranchStyle
