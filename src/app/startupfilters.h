#pragma once

#include <QObject>

// Installed on the application object: a wheel turned over a spin box, date or time edit
// or combo box never changes its value; the wheel is offered to the enclosing widgets,
// which scroll as usual.
class NoWheelFilter : public QObject
{
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// Installed on the application object: every date edit shows day/month/year and has a
// calendar pop-up, wherever and whenever it is created.
class DateFormatFilter : public QObject
{
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override;
};
