#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

// Helpers the job entry form's source files share.
namespace JobForm {

// The problem tag chips, in grid order.
const QStringList& problemTags();
// A customer's entry in the form's customer box: name, two blanks, phone in parentheses.
QString customerLabel(const QVariantMap& customer);

} // namespace JobForm
