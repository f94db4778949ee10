#pragma once

// Shared set-up of the warehouse, adjustment and transfer tests: the item catalogue
// fixture (two branches, the main one current, an admin signed in) with the stock
// document tables emptied, a backup service the test steers, and small stock helpers.

#include "../items/itemfixture.h"
#include "data/schema/migrationbackup.h"

namespace StockFixture {

using namespace ItemFixture;

struct Backups
{
    bool verified = true;
    QString message;
    int taken = 0;
};

inline Backups& backups()
{
    static Backups b;
    return b;
}

// The backups the warehouse switch asks for are the ones the backup list shows.
inline void installBackupService()
{
    MigrationBackup::setHistoryProvider([] {
        Backups& b = backups();
        ++b.taken;
        MigrationBackup::Result r;
        r.ok = true;
        r.verified = b.verified;
        r.packagePath = QStringLiteral("backup.zip");
        r.message = b.verified ? QString() : b.message;
        return r;
    });
}

// Empties the stock documents, then the catalogue (transfers name warehouses, so they go
// first), and puts the backup service back to "verified".
inline void reset(Session& session)
{
    for (const char* table : {"stock_transfer_lines", "stock_transfers", "stock_adjustment_lines",
                              "stock_adjustments"}) {
        QSqlQuery q(DatabaseManager::instance().database());
        q.exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table)));
    }
    session.reset();
    backups() = Backups();
    installBackupService();
}

// A new active item assigned to the current branch with that branch stock (set while
// warehouse mode is off).
inline int newItem(const QString& name, const QString& sku, double stock, double purchasePrice = 10)
{
    DatabaseManager& db = DatabaseManager::instance();
    QString err;
    QVariantMap data = product(name, sku);
    data.insert(QStringLiteral("purchase_price"), purchasePrice);
    const int id = db.addItem(data, {}, &err);
    if (id <= 0) {
        qWarning() << "newItem:" << err;
        return 0;
    }
    if (stock > 0 && !db.setBranchStock(id, db.currentBranchId(), stock, 0, &err)) {
        qWarning() << "newItem stock:" << err;
        return 0;
    }
    return id;
}

inline double branchQty(int itemId, int branchId)
{
    return scalar(QStringLiteral("SELECT COALESCE(SUM(qty),0) FROM item_branch_stock WHERE item_id=? AND branch_id=?"),
                  {itemId, branchId})
        .toDouble();
}

inline double binQty(int itemId, int warehouseId)
{
    return scalar(QStringLiteral("SELECT COALESCE(SUM(qty),0) FROM item_warehouse_stock WHERE item_id=? "
                                 "AND warehouse_id=?"),
                  {itemId, warehouseId})
        .toDouble();
}

inline bool switchOn()
{
    QString err;
    if (!DatabaseManager::instance().setWarehouseEnabled(true, &err)) {
        qWarning() << "switchOn:" << err;
        return false;
    }
    return true;
}

// Keeps the item in the unit of that short name (made when missing), and, with a rate, in
// cartons of `rate` of the secondary unit.
inline bool keepInUnits(int itemId, const QString& unit, const QString& secondary = QString(), double rate = 0)
{
    for (const QString& u : {unit, secondary}) {
        if (!u.isEmpty() && !exec(QStringLiteral("INSERT INTO units (name, short_name) SELECT ?, ? WHERE NOT EXISTS "
                                                 "(SELECT 1 FROM units WHERE short_name=?)"),
                                  {u, u, u}))
            return false;
    }
    return exec(QStringLiteral("UPDATE items SET unit_id=(SELECT id FROM units WHERE short_name=?), "
                               "secondary_unit_id=(SELECT id FROM units WHERE short_name=?), conversion_rate=? WHERE id=?"),
                {unit, secondary, rate, itemId});
}

} // namespace StockFixture
