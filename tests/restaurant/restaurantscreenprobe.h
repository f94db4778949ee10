#pragma once

// What the restaurant screen's tests read off it: the widgets of a name still shown (a
// rebuild hides what it replaces until the event loop deletes it) and the last toast.

#include <QLabel>
#include <QList>
#include <QPushButton>
#include <QTest>
#include <QWidget>

namespace RestaurantScreenProbe {

template <typename T>
QList<T*> shownOf(QWidget& root, const char* name)
{
    QList<T*> out;
    for (T* w : root.findChildren<T*>(QLatin1String(name))) {
        if (w->isVisibleTo(&root))
            out << w;
    }
    return out;
}

inline QString lastToast(QWidget& w)
{
    const QList<QLabel*> toasts = w.window()->findChildren<QLabel*>(QStringLiteral("rstToast"));
    return toasts.isEmpty() ? QString() : toasts.last()->text();
}

// Presses the screen's tab (or any button) of this caption.
inline void pressTab(QWidget& w, const QString& text)
{
    for (QPushButton* b : w.findChildren<QPushButton*>()) {
        if (b->text() == text) {
            b->click();
            return;
        }
    }
    QFAIL(qPrintable(QStringLiteral("no tab %1").arg(text)));
}

} // namespace RestaurantScreenProbe
