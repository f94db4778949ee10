#pragma once

#include <QEvent>

// A press of a key, a click, a wheel turn or a touch: what tells that someone is working in
// the window now (the background jobs that give way to the user look for it).
inline bool isUserInput(const QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
        return true;
    default:
        return false;
    }
}
