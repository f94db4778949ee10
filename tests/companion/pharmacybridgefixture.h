#pragma once

// The pharmacy facade's tests: the companion's three branches in a Pharmacy business, the
// owner in branch 3 with two warehouses there and one in branch 2, medicines of their own
// (codes "PHB-") and batch stock laid in through the stock engine.

#include "companionfixture.h"

#include "pharmacy/pharmacyschema.h"
#include "pharmacy/pharmacyservice.h"
#include "pharmacy/pharmacystockengine.h"

#include <QDate>

namespace PharmacyBridgeFixture {

using CompanionFixture::count;
using CompanionFixture::db;
using CompanionFixture::exec;
using CompanionFixture::scalar;

struct PharmacyShop
{
    int mainWh = 0;  // branch 3's main store
    int shelfWh = 0; // branch 3's shelf
    int northWh = 0; // branch 2's store
};

inline int warehouseId(const QString& code)
{
    return scalar(QStringLiteral("SELECT id FROM warehouses WHERE code=?"), {code}).toInt();
}

// False when the set-up failed.
inline bool openPharmacyShop(PharmacyShop* shop, const QString& mode = QStringLiteral("Pharmacy"))
{
    if (!CompanionFixture::openThreeBranches())
        return false;
    if (!exec(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('business_mode', ?)"), {mode})
        || !exec(QStringLiteral("INSERT INTO warehouses (code, name, branch_id, is_main) VALUES "
                                "('PHB-W3','South store',3,1), ('PHB-W3B','South shelf',3,0), "
                                "('PHB-W2','North store',2,1)")))
        return false;
    shop->mainWh = warehouseId(QStringLiteral("PHB-W3"));
    shop->shelfWh = warehouseId(QStringLiteral("PHB-W3B"));
    shop->northWh = warehouseId(QStringLiteral("PHB-W2"));
    QString err;
    if (!Pharmacy::PharmacyService::instance().initialize(&err)) {
        qWarning() << err;
        return false;
    }
    return true;
}

// An item of its own, assigned to branches 2 and 3; with `medicine` a medicine record too.
inline int addPharmacyItem(const QString& name, bool medicine = true, double mrp = 0, bool rx = false,
                           bool controlled = false, const QString& strength = QString())
{
    static int serial = 0;
    ++serial;
    if (!exec(QStringLiteral("INSERT INTO items (item_code, name, sku, barcode, stock, is_active) VALUES (?,?,?,?,0,1)"),
              {QStringLiteral("PHB-%1").arg(serial), name, QStringLiteral("PHBSKU-%1").arg(serial),
               QStringLiteral("BC%1").arg(serial, 6, 10, QLatin1Char('0'))}))
        return 0;
    const int item = scalar(QStringLiteral("SELECT id FROM items WHERE item_code=?"),
                            {QStringLiteral("PHB-%1").arg(serial)})
                         .toInt();
    BranchFixture::assignItem(item, 2);
    BranchFixture::assignItem(item, 3);
    if (medicine
        && !exec(QStringLiteral("INSERT INTO medicine_details (uuid, item_id, prescription_required, is_controlled, "
                                "mrp, strength) VALUES (?,?,?,?,?,?)"),
                 {Pharmacy::newUuid(), item, rx ? 1 : 0, controlled ? 1 : 0, mrp, strength}))
        return 0;
    return item;
}

inline QString isoInDays(int days)
{
    return QDate::currentDate().addDays(days).toString(Qt::ISODate);
}

// Opening stock of one batch in a warehouse of branch 3 (or of the branch the warehouse
// belongs to when it is selected), with the branch's item stock raised to match.
inline qint64 stockBatch(int item, int warehouse, const QString& batchNo, double qty, const QString& expiry,
                         double cost = 2, double mrp = 0)
{
    Pharmacy::StockEngine engine(db());
    if (!engine.openingStock(item, warehouse, qty, cost, mrp, batchNo, expiry)) {
        qWarning() << engine.lastError();
        return 0;
    }
    const int branch = scalar(QStringLiteral("SELECT branch_id FROM warehouses WHERE id=?"), {warehouse}).toInt();
    exec(QStringLiteral("INSERT INTO item_branch_stock (item_id, branch_id, qty) VALUES (?,?,?) "
                        "ON CONFLICT(item_id, branch_id) DO UPDATE SET qty=qty+excluded.qty"),
         {item, branch, qty});
    return scalar(QStringLiteral("SELECT id FROM medicine_batches WHERE item_id=? AND batch_no=?"), {item, batchNo})
        .toLongLong();
}

inline int pharmacyAccount(const QString& name, double balance = 0, int branchId = 3)
{
    exec(QStringLiteral("INSERT INTO accounts (name, account_type, account_number, balance, is_closed, branch_id) "
                        "VALUES (?, 'Asset', ?, ?, 0, ?)"),
         {name, QStringLiteral("PHB-") + name, balance, branchId});
    return scalar(QStringLiteral("SELECT id FROM accounts WHERE name=?"), {name}).toInt();
}

// A user of a built-in role bound to branch 3, working there.
inline void signInAs(const QString& roleId)
{
    BranchFixture::signIn(QStringLiteral("user-") + roleId, roleId, 3, CompanionFixture::kCompanionBusiness);
    BranchContext::instance().refreshBranches();
    BranchContext::instance().setCurrentBranch(3);
}

} // namespace PharmacyBridgeFixture
