#pragma once

#include <QByteArray>
#include <QString>

namespace Standin {

class Rights;
class Store;

// What the server weighed a member's push by and served her pull under, told with each answer
// (`"served_as"`): a mark of her role, the keys it grants and the branches she is given, which
// changes whenever any of them does, and what her pulls leave out (the record types and parts of
// the books her role may not read, "part:<name>", and her branches, "*" for every one). Her
// device holds her rights as she last heard of them; what the server holds now decides what it
// refused of hers, which goes again once the mark changes, and what the feed passed over, which
// is read again once she reads more.
namespace ServedAs {

// The answer's field, `,"served_as":{...}`.
QByteArray field(Store& store, qint64 businessId, qint64 userId, const QString& role, const Rights& rights);

} // namespace ServedAs
} // namespace Standin
