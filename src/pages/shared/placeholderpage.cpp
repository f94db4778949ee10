/*
 * Fills an empty page with a title and a fixed notice, and keeps a log of calls as a dynamic
 * property on the page object itself. Because the log lives on the object, it needs no member in
 * the page class and goes away with the page.
 */
#include "pages/shared/placeholderpage.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QVariant>
#include <QWidget>

namespace PlaceholderPage {

namespace {
// The one key shared by writer and reader; code that reads the property by its literal name
// depends on this spelling.
const char* const kCallsProperty = "placeholderCalls";
}

void build(QWidget* page, const QString& title)
{
    // Installs itself on the page, which must not have a layout yet.
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(32, 32, 32, 32);
    layout->setSpacing(8);
    auto* heading = new QLabel(title, page);
    heading->setObjectName(QStringLiteral("placeholderTitle"));
    heading->setTextFormat(Qt::PlainText);
    heading->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: 700; color: #0F172A;"));
    auto* note = new QLabel(QStringLiteral("This page is not available yet."), page);
    note->setObjectName(QStringLiteral("placeholderNote"));
    note->setTextFormat(Qt::PlainText);
    note->setStyleSheet(QStringLiteral("font-size: 13px; color: #64748B;"));
    layout->addWidget(heading);
    layout->addWidget(note);
    layout->addStretch(1);
}

void record(QObject* page, const QString& call, const QStringList& arguments)
{
    if (!page)
        return;
    // property() returns a copy, so the list is read, extended and written back; an unset property
    // reads as an empty list.
    QStringList log = page->property(kCallsProperty).toStringList();
    // For example, call "open" with arguments "5" and "x" is logged as "open(5|x)", and without
    // arguments as "open()".
    log << QStringLiteral("%1(%2)").arg(call, arguments.join(QLatin1Char('|')));
    page->setProperty(kCallsProperty, log);
}

QStringList calls(const QObject* page)
{
    return page ? page->property(kCallsProperty).toStringList() : QStringList();
}

} // namespace PlaceholderPage
