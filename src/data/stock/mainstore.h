#pragma once

#include <QSqlDatabase>
#include <QString>

// A branch's Main Store, the warehouse its stock lies in while warehouse stock is kept and no
// document names another: every device makes it for itself, under the code every device gives
// it from the branch's own ("MAIN" for the main branch, else the branch code and "-MAIN"), so
// movements, which name a bin by its code, find it on every device.
namespace MainStore {

// The branch's Main Store on `db`: its warehouse marked main, else one made now (in the
// caller's transaction when one is open). 0 with the reason in `error`.
int ensure(const QSqlDatabase& db, int branchId, QString* error);

// Stock of sizes and colours the branch held outside its warehouses (kept before warehouse
// stock was switched on, or in a warehouse of another branch) moved into its Main Store, as
// the stock of their product is; the branch's stock does not change. In the caller's
// transaction.
bool fileSizes(const QSqlDatabase& db, int branchId, int mainStoreId, QString* error);

// This device's own mark, in its settings, that all its stock was counted from the movements
// into the Main Stores since warehouse stock was last switched on here (by the settings page
// or by a pull); it never travels. Gone, the next pull counts it all again.
const QString& countedKey();

} // namespace MainStore
