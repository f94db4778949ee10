#pragma once

#include <QAction>
#include <QLatin1String>
#include <QMenu>
#include <QObject>
#include <QPushButton>
#include <QRegularExpression>
#include <QString>
#include <QWidget>

// Finds the parts of a screen a test drives: a menu entry or a button by its text, a child
// by its object name. Null when the screen has none.
namespace WidgetProbe {

inline QAction* menuAction(QMenu* menu, const QString& text)
{
    for (QAction* a : menu->actions()) {
        if (a->text() == text)
            return a;
    }
    return nullptr;
}

inline QPushButton* button(QWidget* root, const QString& text)
{
    for (QPushButton* b : root->findChildren<QPushButton*>()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

// Whether a shown text reads in Bengali script with no Latin letter left (figures and signs
// may stand beside it).
inline bool readsInBengaliOnly(const QString& text)
{
    static const QRegularExpression bengali(QStringLiteral("[\\x{0980}-\\x{09FF}]"));
    static const QRegularExpression latin(QStringLiteral("[A-Za-z]"));
    return text.contains(bengali) && !text.contains(latin);
}

template <typename T>
T* field(QObject* root, const char* name)
{
    return root->findChild<T*>(QLatin1String(name));
}

template <typename T>
T* child(QWidget& page, const QString& name)
{
    return page.findChild<T*>(name);
}

} // namespace WidgetProbe
