#pragma once

#include <QJsonObject>
#include <QString>

namespace Standin {
namespace FirestoreValues {

// Checks document fields the way the service does: every value an object with exactly one
// known type member holding content of that type, maps and arrays checked to any depth.
// Returns empty when the fields are well formed, else the service-style complaint.
QString fieldsProblem(const QJsonObject& fields, const QString& context);

} // namespace FirestoreValues
} // namespace Standin
