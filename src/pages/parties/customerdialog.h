#pragma once

#include <QPixmap>
#include <QString>

class QByteArray;
class QWidget;

// The customer form on its own, so that a form which adds a customer (the point of sale,
// invoices, quotations, installments) does not build the customer page to do it.
namespace CustomerDialog {

// Adds a customer (`customerId` empty) or edits one, after the employee's create or edit
// right. `withTour` walks the user through the fields once the form shows. The saved
// customer's id; empty when the form was cancelled or the save refused (the user was told
// why).
QString run(QWidget* parent, const QString& customerId, bool withTour = false);

// A customer photo cut to a circle of `size` pixels (drawn at twice that for sharp
// screens); null when the bytes hold no image.
QPixmap circularPhoto(const QByteArray& bytes, int size);

} // namespace CustomerDialog
