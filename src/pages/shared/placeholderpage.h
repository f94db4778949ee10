#pragma once

#include <QString>
#include <QStringList>

class QObject;
class QWidget;

// Pages whose own issue has not landed yet are built from these two helpers: a plain view
// that says the page is not available, and a log of the entry calls the main window made
// on the page (property "placeholderCalls"), so routing can be checked before the page
// exists. A page's real class replaces its placeholder files and drops both.
namespace PlaceholderPage {

void build(QWidget* page, const QString& title);
// Appends "call(arg1|arg2...)" to the page's "placeholderCalls" property.
void record(QObject* page, const QString& call, const QStringList& arguments = {});
QStringList calls(const QObject* page);

} // namespace PlaceholderPage
