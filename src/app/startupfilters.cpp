/*
 * Both filters sit ahead of the widgets' own handling: one consumes wheel turns, the other adjusts
 * date edits and lets the event go on.
 */
#include "app/startupfilters.h"

#include <QAbstractSpinBox>
#include <QChildEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QEvent>

namespace {

void formatDateEdit(QDateEdit* edit)
{
    edit->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    edit->setCalendarPopup(true);
}

} // namespace

bool NoWheelFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Wheel
        && (qobject_cast<QAbstractSpinBox*>(watched) || qobject_cast<QComboBox*>(watched))) {
        // Ignored as well as filtered, so Qt goes on to offer the wheel to the parent.
        event->ignore();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

bool DateFormatFilter::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::ChildAdded:
        // A date edit constructed with its parent is not yet a QDateEdit here, so the cast gives
        // null; Show catches it.
        if (auto* edit = qobject_cast<QDateEdit*>(static_cast<QChildEvent*>(event)->child()))
            formatDateEdit(edit);
        break;
    // Each show sets the format again, replacing one set before it.
    case QEvent::Show:
    case QEvent::ParentChange:
        if (auto* edit = qobject_cast<QDateEdit*>(watched))
            formatDateEdit(edit);
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
