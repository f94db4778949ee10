#pragma once

#include <QString>
#include <QVariantMap>

// Sync identities of HR rows. Local row ids differ between the devices of one business, so an
// HR row is known to the cloud by an identity built from its natural fields (the same
// attendance day, payroll month, payroll line, holiday or leave period gives the same
// identity everywhere). Pure functions: no state, no database, any thread.
namespace HrSync {

// Trimmed; every character other than A-Z, a-z, 0-9, "_" and "-" becomes one "_".
QString safe(const QString& s);

// The identity of `row` (keyed by column name) of the HR table `table`; empty when the row
// has none and must not be queued. Tables outside the known HR list only travel under the
// `firestore_id` stored on the row: a bare local id would name a different row on another
// device.
QString idFor(const QString& table, const QVariantMap& row);

} // namespace HrSync
