#pragma once

#include <QList>
#include <QString>

// The sidebar before it is built: 16 top-level entries, eight of them groups of pages.
// Icons are code points of the system icon font.
namespace ShellMenu {

struct SubEntry
{
    char16_t icon = 0;
    QString text;
    QString tooltip;
    int page = -1;
};

struct MenuEntry
{
    char16_t icon = 0;
    QString text;
    QString tooltip;
    int page = -1; // -1 for a group
    QList<SubEntry> children;
};

const QList<MenuEntry>& entries();

} // namespace ShellMenu
