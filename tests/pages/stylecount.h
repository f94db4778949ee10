#pragma once

// How often a page's widgets are styled while the page is built in a host that carries the
// main window's sheet, as the real window's page stack does. A widget is styled as it is made
// and again for its own sheet; a page that sets its sheet on the finished page, or builds a
// part apart and moves it in, styles its widgets again, and that is what a first visit pays.

#include "ui/uistyle.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QHash>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QStringList>
#include <QTextEdit>
#include <QWidget>

#include <functional>

namespace StyleCount {

class Counter : public QObject
{
public:
    QHash<const QObject*, int> changes;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::StyleChange && watched->isWidgetType())
            ++changes[watched];
        return false;
    }
};

// The parts Qt makes inside a view, a field (a text box too) or a scroll bar follow their
// owner's sheet; only the page's own widgets are counted.
inline bool isInnerPart(const QWidget* w, const QWidget* page)
{
    if (qobject_cast<const QScrollBar*>(w))
        return true;
    for (const QWidget* up = w->parentWidget(); up && up != page; up = up->parentWidget()) {
        if (qobject_cast<const QAbstractItemView*>(up) || qobject_cast<const QLineEdit*>(up)
            || qobject_cast<const QComboBox*>(up) || qobject_cast<const QAbstractSpinBox*>(up)
            || qobject_cast<const QTextEdit*>(up) || qobject_cast<const QPlainTextEdit*>(up))
            return true;
    }
    return false;
}

struct Result
{
    int widgets = 0;     // the page's own widgets once built
    int styledAgain = 0; // how many had more than `allowed`
    QStringList names;   // which, with their counts

    // For a failed check: how many, of how many, and the first few of them.
    QString describe() const
    {
        return QStringLiteral("%1 of %2 widgets styled again: %3")
            .arg(styledAgain)
            .arg(widgets)
            .arg(names.mid(0, 8).join(QStringLiteral(", ")));
    }
};

// Builds the page with `build(host)`, counts, and deletes it. Widgets made and deleted during
// the build are not counted.
inline Result measure(const std::function<QWidget*(QWidget* host)>& build, int allowed)
{
    QWidget host;
    host.setStyleSheet(UiStyle::all());
    Counter counter;
    qApp->installEventFilter(&counter);
    QPointer<QWidget> page = build(&host);
    qApp->removeEventFilter(&counter);
    Result result;
    if (!page)
        return result;
    const QList<QWidget*> widgets = page->findChildren<QWidget*>();
    for (const QWidget* w : widgets) {
        if (isInnerPart(w, page))
            continue;
        ++result.widgets;
        const int n = counter.changes.value(w);
        if (n > allowed) {
            ++result.styledAgain;
            result.names << QStringLiteral("%1 %2 (%3)")
                                .arg(QLatin1String(w->metaObject()->className()), w->objectName())
                                .arg(n);
        }
    }
    delete page;
    return result;
}

} // namespace StyleCount
