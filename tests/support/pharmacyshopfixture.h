#pragma once

// The shop the pharmacy page and document tests work in: a Pharmacy business with two branches
// (the first current), an administrator signed in, a main store, the pharmacy service
// ready, and helpers that add units, medicines with verified packs, batches, customers
// and payment accounts.

#include "branch/branchfixture.h"
#include "support/fixturebasics.h"

#include "data/settings/businessmode.h"
#include "pharmacy/pharmacyschema.h"
#include "pharmacy/pharmacyservice.h"
#include "pharmacy/pharmacystockengine.h"

#include <QDate>

namespace PharmacyShopFixture {

using BranchFixture::addBranch;
using BranchFixture::addItem;
using BranchFixture::assignItem;
using BranchFixture::setStock;
using BranchFixture::signIn;
using FixtureBasics::count;
using FixtureBasics::db;
using FixtureBasics::num;
using SqlTest::exec;
using SqlTest::scalar;

struct PharmacyShop
{
    int branch = 0;
    int otherBranch = 0;
    int store = 0; // the current branch's main warehouse
};

inline QString pharmacyExpiry(int days)
{
    return QDate::currentDate().addDays(days).toString(Qt::ISODate);
}

// Opens the shop in `mode` ("Pharmacy", "Hybrid", ...). False when any step failed.
inline bool openPharmacyShop(PharmacyShop* shop, const QString& mode = QStringLiteral("Pharmacy"))
{
    if (!BranchFixture::openDatabase())
        return false;
    shop->branch = addBranch(QStringLiteral("Dhanmondi"), QStringLiteral("DHN"), QStringLiteral("Active"), true,
                             QStringLiteral("B1"));
    shop->otherBranch = addBranch(QStringLiteral("Uttara"), QStringLiteral("UTR"), QStringLiteral("Active"), false,
                                  QStringLiteral("B1"));
    signIn(QStringLiteral("u-1"), QStringLiteral("admin"));
    BranchContext::instance().refreshBranches();
    if (!BranchContext::instance().setCurrentBranch(shop->branch))
        return false;
    if (!exec(QStringLiteral("INSERT INTO warehouses (code, name, branch_id, is_main) VALUES ('W-DHN','Dhanmondi store',?,1),"
                             "('W-UTR','Uttara store',?,1)"),
              {shop->branch, shop->otherBranch}))
        return false;
    shop->store = scalar(QStringLiteral("SELECT id FROM warehouses WHERE code='W-DHN'")).toInt();
    if (!Pharmacy::setSettingValue(db(), QStringLiteral("business_mode"), mode))
        return false;
    QString err;
    if (!Pharmacy::PharmacyService::instance().initialize(&err)) {
        qWarning().noquote() << "pharmacy service:" << err;
        return false;
    }
    return true;
}

// A unit by name (added when missing) with its short name; its id.
inline int pharmacyUnit(const QString& name, const QString& shortName)
{
    exec(QStringLiteral("INSERT OR IGNORE INTO units (name, short_name) VALUES (?,?)"), {name, shortName});
    exec(QStringLiteral("UPDATE units SET short_name=? WHERE name=?"), {shortName, name});
    return scalar(QStringLiteral("SELECT id FROM units WHERE name=?"), {name}).toInt();
}

struct MedicineFacts
{
    QString name;
    QString strength = QStringLiteral("500 mg");
    QString barcode;
    int unit = 0;           // primary unit
    int packUnit = 0;       // the item's own pack unit
    double packRate = 0;    // primary units per pack
    QString mapping = QStringLiteral("Manual Verified"); // empty: no mapping row
    double salePrice = 5;
    double mrp = 6;
    bool rx = false;
    bool antibiotic = false;
    bool controlled = false;
};

// A medicine of the current branch; its item id (0 on failure).
inline int addPharmacyMedicine(const MedicineFacts& m)
{
    const int item = addItem(m.name);
    if (item <= 0 || !assignItem(item, BranchContext::instance().branchId()))
        return 0;
    if (!exec(QStringLiteral("UPDATE items SET unit_id=?, secondary_unit_id=?, conversion_rate=?, sale_price=?, "
                             "barcode=?, is_medicine=1, is_active=1 WHERE id=?"),
              {m.unit, m.packUnit, m.packRate, m.salePrice, m.barcode.isEmpty() ? QVariant() : QVariant(m.barcode),
               item}))
        return 0;
    if (!exec(QStringLiteral("INSERT INTO medicine_details (uuid, item_id, brand_name, strength, mrp, "
                             "prescription_required, is_antibiotic, is_controlled) VALUES (?,?,?,?,?,?,?,?)"),
              {Pharmacy::newUuid(), item, m.name, m.strength, m.mrp, m.rx ? 1 : 0, m.antibiotic ? 1 : 0,
               m.controlled ? 1 : 0}))
        return 0;
    if (!m.mapping.isEmpty()
        && !exec(QStringLiteral("INSERT INTO medicine_unit_mappings (item_id, suggested_primary_unit_id, "
                                "suggested_secondary_unit_id, status, source) VALUES (?,?,?,?,'Manual correction')"),
                 {item, m.unit, m.packUnit, m.mapping}))
        return 0;
    return item;
}

// A further pack unit of the medicine.
inline bool addPackOption(int item, int primary, int pack, double rate, bool active = true,
                          const QString& status = QStringLiteral("Manual Verified"),
                          const QString& source = QStringLiteral("fixture"))
{
    return exec(QStringLiteral("INSERT INTO medicine_unit_package_options (item_id, primary_unit_id, secondary_unit_id, "
                               "conversion_rate, source, verification_status, is_active) VALUES (?,?,?,?,?,?,?)"),
                {item, primary, pack, rate, source, status, active ? 1 : 0});
}

// A batch received as opening stock into `warehouse`, with the branch's stock figure to
// match; its id.
inline qint64 stockPharmacyBatch(int item, int warehouse, const QString& batchNo, double qty,
                                 const QString& expiry = pharmacyExpiry(400), double mrp = 0)
{
    Pharmacy::StockEngine e(db());
    if (!e.openingStock(item, warehouse, qty, 2, mrp, batchNo, expiry)) {
        qWarning().noquote() << "opening stock:" << e.lastError();
        return 0;
    }
    const int branch = BranchContext::instance().branchId();
    setStock(item, branch,
             num(QStringLiteral("SELECT COALESCE(SUM(s.qty_good),0) FROM batch_warehouse_stock s JOIN medicine_batches b "
                                "ON b.id=s.batch_id WHERE b.item_id=? AND s.branch_id=?"),
                 {item, branch}));
    return scalar(QStringLiteral("SELECT id FROM medicine_batches WHERE item_id=? AND batch_no=UPPER(TRIM(?))"),
                  {item, batchNo})
        .toLongLong();
}

inline bool addPharmacyCustomer(const QString& customerId, const QString& name, const QString& phone,
                                const QString& address = QString())
{
    return exec(QStringLiteral("INSERT INTO customers (customer_id, name, phone, address) VALUES (?,?,?,?)"),
                {customerId, name, phone, address});
}

// A money account of the current branch; its id.
inline int addPharmacyAccount(const QString& name)
{
    if (!exec(QStringLiteral("INSERT INTO accounts (name, account_type, branch_id) VALUES (?,'Cash',?)"),
              {name, BranchContext::instance().branchId()}))
        return 0;
    return scalar(QStringLiteral("SELECT MAX(id) FROM accounts")).toInt();
}

} // namespace PharmacyShopFixture
