/*
 * Fills a pharmacy shop with a small fixed set of rows by direct inserts, so that what a report
 * should show can be worked out by hand. openReportShop goes in the order the rows depend on each
 * other: medicines, batches, stock and prices, sales, purchases, returns. Each step uses ids or
 * document numbers from earlier ones, and the first failure ends the run, leaving the rows already
 * written. Its dates are counted from today, so expiry and period reports give the same result
 * whenever the test runs. addPagedMedicines comes after it, as it needs the store and branch of an
 * opened shop.
 */
#pragma once

// A pharmacy of two branches with a little of everything the pharmacy reports read: three
// medicines, five batches held in the current branch (one of them also held, and priced,
// in the other branch), sales, purchases and returns in both branches, and one old sale.
// Only the current branch's rows are meant to reach its reports.

#include "support/pharmacyshopfixture.h"

namespace PharmacyReportShop {

using PharmacyShopFixture::exec;
using PharmacyShopFixture::scalar;

// Ids are filled in by openReportShop and can be relied on only when it returned true; 0 stands
// for a row that was not made. The names follow the batch numbers, so a1 is batch "A1".
struct ReportShop
{
    PharmacyShopFixture::PharmacyShop shop;
    int otherStore = 0;
    int amoxil = 0; // generic Amoxicillin, maker Beximco, minimum 50
    int napa = 0;   // generic Paracetamol, maker Square, no minimum
    int seclo = 0;  // no generic, no maker, minimum 5
    qint64 a1 = 0, a2 = 0, b1 = 0, b2 = 0, c1 = 0;
};

// Negative days lie in the past. The result is a bare date; callers that need a moment append the
// time themselves.
inline QString reportShopDay(int days)
{
    return QDate::currentDate().addDays(days).toString(Qt::ISODate);
}

// Returns the new batch's id, or 0 on failure. The batch is found again by the uuid built from its
// number ("rs-A1"), so a number can be used only once in a shop.
inline qint64 reportShopBatch(int item, const char* no, int expiryDays, double price, double mrp)
{
    if (!exec(QStringLiteral("INSERT INTO medicine_batches (uuid, item_id, batch_no, expiry_date, purchase_price, mrp) "
                             "VALUES (?,?,?,?,?,?)"),
              {QStringLiteral("rs-") + QLatin1String(no), item, QLatin1String(no), reportShopDay(expiryDays), price,
               mrp}))
        return 0;
    return scalar(QStringLiteral("SELECT id FROM medicine_batches WHERE uuid=?"),
                  {QStringLiteral("rs-") + QLatin1String(no)})
        .toLongLong();
}

// One row for a batch in one store, split into good, quarantined and damaged units. Nothing checks
// that the store belongs to the branch, so callers have to pass the two as a pair.
inline bool reportShopHold(qint64 batch, int warehouse, int branch, double good, double quar = 0, double dmg = 0)
{
    return exec(QStringLiteral("INSERT INTO batch_warehouse_stock (batch_id, warehouse_id, branch_id, qty_good, "
                               "qty_quarantine, qty_damaged) VALUES (?,?,?,?,?,?)"),
                {batch, warehouse, branch, good, quar, dmg});
}

// Writes the header alone, with no totals; the goods come from reportShopSold under the same sale
// id.
inline bool reportShopSale(const QString& id, int branch, const QString& date, const QString& customer)
{
    return exec(QStringLiteral("INSERT INTO sales (sale_id, customer_name, sale_date, branch_id) VALUES (?,?,?,?)"),
                {id, customer, date, branch});
}

// qty is what was sold and returned is the part of it that came back, not a reduction already
// made: 10 with 4 returned leaves 6. This function takes nothing off the stock, so the quantities
// given to reportShopHold stand as they were written.
inline bool reportShopSold(const QString& sale, int item, qint64 batch, const char* batchNo, int branch, double qty,
                           double returned, double price, double cost)
{
    // One counter for the whole test program, not one per shop, so the uuids never repeat but
    // their numbers depend on how many shops were filled before. Tests should not look a line up
    // by them.
    static int serial = 0;
    ++serial;
    return exec(QStringLiteral("INSERT INTO sale_line_batches (uuid, sale_id, item_id, batch_id, batch_no, warehouse_id, "
                               "branch_id, qty, returned_qty, unit_price, unit_cost) VALUES (?,?,?,?,?,1,?,?,?,?,?)"),
                {QStringLiteral("rs-slb-%1").arg(serial), sale, item, batch, QLatin1String(batchNo), branch, qty,
                 returned, price, cost});
}

// Stores the new id in *item before the details are added, so it may be set even when false is
// returned. An empty generic or maker leaves that link as addPharmacyMedicine made it.
inline bool reportShopMedicine(int* item, const QString& name, const QString& generic, const QString& maker,
                               double minStock)
{
    PharmacyShopFixture::MedicineFacts facts;
    facts.name = name;
    *item = PharmacyShopFixture::addPharmacyMedicine(facts);
    if (*item <= 0 || !exec(QStringLiteral("UPDATE items SET min_stock=? WHERE id=?"), {minStock, *item}))
        return false;
    // OR IGNORE lets several medicines share a generic: the second insert is passed over and the
    // lookup by name finds the row already there.
    if (!generic.isEmpty()
        && (!exec(QStringLiteral("INSERT OR IGNORE INTO medicine_generics (uuid, name) VALUES (?,?)"),
                  {QStringLiteral("g-") + generic, generic})
            || !exec(QStringLiteral("UPDATE medicine_details SET generic_id=(SELECT id FROM medicine_generics "
                                    "WHERE name=?) WHERE item_id=?"),
                     {generic, *item})))
        return false;
    // The same two steps for the maker, with its own uuid prefix.
    if (!maker.isEmpty()
        && (!exec(QStringLiteral("INSERT OR IGNORE INTO medicine_manufacturers (uuid, name) VALUES (?,?)"),
                  {QStringLiteral("m-") + maker, maker})
            || !exec(QStringLiteral("UPDATE medicine_details SET manufacturer_id=(SELECT id FROM "
                                    "medicine_manufacturers WHERE name=?) WHERE item_id=?"),
                     {maker, *item})))
        return false;
    return true;
}

// Opens the shop and fills it. False when any step failed.
inline bool openReportShop(ReportShop* s)
{
    if (!PharmacyShopFixture::openPharmacyShop(&s->shop))
        return false;
    const int here = s->shop.branch;
    const int there = s->shop.otherBranch;
    const int store = s->shop.store;
    // Looked up by its code, which has to match the one the shop fixture gives the other branch's
    // store.
    s->otherStore = scalar(QStringLiteral("SELECT id FROM warehouses WHERE code='W-UTR'")).toInt();
    if (!reportShopMedicine(&s->amoxil, QStringLiteral("Amoxil"), QStringLiteral("Amoxicillin"),
                            QStringLiteral("Beximco"), 50)
        || !reportShopMedicine(&s->napa, QStringLiteral("Napa"), QStringLiteral("Paracetamol"),
                               QStringLiteral("Square"), 0)
        || !reportShopMedicine(&s->seclo, QStringLiteral("Seclo"), QString(), QString(), 5))
        return false;

    // B1 expired yesterday, A2 runs out in 30 days and the others in 200 or more, so a report
    // looking 90 days ahead has one batch expired and one near its end. The prices given here are
    // the batches' own, apart from the branch prices added for A1 below.
    s->a1 = reportShopBatch(s->amoxil, "A1", 200, 2, 3);
    s->a2 = reportShopBatch(s->amoxil, "A2", 30, 2, 3);
    s->b1 = reportShopBatch(s->napa, "B1", -1, 1, 2);
    s->b2 = reportShopBatch(s->napa, "B2", 400, 1, 2);
    s->c1 = reportShopBatch(s->seclo, "C1", 500, 5, 7);
    // A batch that failed has id 0 and must not go further, because the stock, sales, purchases
    // and returns below all refer to these ids.
    if (!s->a1 || !s->a2 || !s->b1 || !s->b2 || !s->c1)
        return false;
    // A1 is priced in both branches; B2 is held (empty) in the other branch without any
    // price row, so it has no valuation here.
    const bool stocked = reportShopHold(s->a1, store, here, 100) && reportShopHold(s->a1, s->otherStore, there, 40)
        && reportShopHold(s->a2, store, here, 10, 5) && reportShopHold(s->b1, store, here, 0, 0, 3)
        && reportShopHold(s->b2, store, here, 20) && reportShopHold(s->b2, s->otherStore, there, 0)
        && reportShopHold(s->c1, store, here, 2)
        && exec(QStringLiteral("INSERT INTO medicine_batch_branch_prices (batch_id, branch_id, purchase_price, mrp) "
                               "VALUES (?,?,2.5,4),(?,?,9,12)"),
                {s->a1, here, s->a1, there});
    // The current branch now holds 110 good Amoxil and 5 in quarantine, 20 good Napa and 3
    // damaged, and 2 Seclo against a minimum of 5, so only Seclo is short. At the branch's own
    // price A1 is worth 100 x 2.5 = 250 here; the other branch's 40 x 9 = 360 differs enough to
    // show if it leaks in.
    if (!stocked)
        return false;

    const QString recent = reportShopDay(-2) + QStringLiteral(" 10:15:00");
    // PS-1 and PS-2 share a moment and a batch and differ by branch, so only the branch can keep
    // them apart: Amoxil sold here is 10, and 60 would mean PS-2 was counted too. PS-3 belongs to
    // this branch but is 200 days old, so only the period can leave it out.
    const bool sold = reportShopSale(QStringLiteral("PS-1"), here, recent, QStringLiteral("Rahim"))
        && reportShopSold(QStringLiteral("PS-1"), s->amoxil, s->a1, "A1", here, 10, 4, 5, 2)
        && reportShopSold(QStringLiteral("PS-1"), s->napa, s->b2, "B2", here, 3, 0, 2, 1)
        && reportShopSale(QStringLiteral("PS-2"), there, recent, QStringLiteral("Karim"))
        && reportShopSold(QStringLiteral("PS-2"), s->amoxil, s->a1, "A1", there, 50, 0, 5, 2)
        && reportShopSale(QStringLiteral("PS-3"), here, reportShopDay(-200) + QStringLiteral(" 09:00:00"),
                          QStringLiteral("Old"))
        && reportShopSold(QStringLiteral("PS-3"), s->seclo, s->c1, "C1", here, 1, 0, 9, 5);
    if (!sold)
        return false;

    const QString bought = reportShopDay(-1) + QStringLiteral(" 11:00:00");
    // The 12 Amoxil of PP-1 include 2 free: 10 paid at 10 make the line total of 100, and 100 / 12
    // gives the effective cost of 8.33. All 5 Napa came free, so the lines add up to the header's
    // 100, of which 40 is paid and 60 still owed. The lines name no branch; it is known only
    // through their purchase.
    const bool purchased =
        exec(QStringLiteral("INSERT INTO purchases (purchase_id, supplier_id, supplier_name, purchase_date, invoice_no, "
                            "total, paid, branch_id) VALUES ('PP-1','SUP-1','Acme Pharma',?,'',100,40,?),"
                            "('PP-2','SUP-2','Other Co',?,'X-9',500,0,?)"),
             {bought, here, bought, there})
        && exec(QStringLiteral("INSERT INTO purchase_lines (purchase_id, item_id, qty, unit_cost, line_total, batch_id, "
                               "batch_no, expiry_date, free_qty, trade_discount, effective_cost) VALUES "
                               "('PP-1',?,12,10,100,?,'A1',?,2,10,8.33),('PP-1',?,5,0,0,?,'B2',?,5,0,0.8),"
                               "('PP-2',?,50,10,500,?,'A1',?,0,0,10)"),
                {s->amoxil, s->a1, reportShopDay(200), s->napa, s->b2, reportShopDay(400), s->amoxil, s->a1,
                 reportShopDay(200)});
    if (!purchased)
        return false;

    // SR-1 brings back 4 Amoxil at the sale price of 5, hence 20, and has to match the 4 returned
    // on the PS-1 line above; change both together. PR-1 sends back one unit of B2, bought on
    // PP-1. As with purchases, the items carry no branch and take it from their header.
    return exec(QStringLiteral("INSERT INTO sale_returns (return_invoice, sale_invoice, customer_name, return_date, "
                               "reason, branch_id) VALUES ('SR-1','PS-1','Rahim',?,'Wrong',?),"
                               "('SR-2','PS-2','Karim',?,'Other',?)"),
                {reportShopDay(-1), here, reportShopDay(-1), there})
        && exec(QStringLiteral("INSERT INTO sale_return_items (return_invoice, item_id, qty, return_amount, reason, "
                               "batch_id, batch_no, return_condition, restocked_bucket) VALUES "
                               "('SR-1',?,4,20,'',?,'A1','Good','good'),('SR-2',?,1,5,'',?,'A1','Good','good')"),
                {s->amoxil, s->a1, s->amoxil, s->a1})
        && exec(QStringLiteral("INSERT INTO purchase_returns (return_invoice, purchase_invoice, supplier_id, "
                               "supplier_name, return_date, reason, branch_id) VALUES "
                               "('PR-1','PP-1','SUP-1','Acme Pharma',?,'Damaged',?)"),
                {reportShopDay(-1), here})
        && exec(QStringLiteral("INSERT INTO purchase_return_items (return_invoice, item_id, qty, unit_cost, "
                               "return_amount, batch_id, batch_no) VALUES ('PR-1',?,1,1,1,?,'B2')"),
                {s->napa, s->b2});
}

// `count` more active medicines "Page med 001", ... each holding one unpriced unit in the
// current branch's store.
inline bool addPagedMedicines(const ReportShop& s, int count)
{
    // Each insert picks up the rows of the one before by prefix, "PG-" for items and "pb-" for
    // batches, so this is meant to run once per shop. The recursion yields its first row before
    // testing the bound, so count starts at 1. Padding to three digits makes the names sort in
    // number order up to 999, which page tests can rely on.
    return exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<?) "
                               "INSERT INTO items (item_code, name, sku, is_active) SELECT 'PG-'||i, "
                               "'Page med '||printf('%03d',i), 'PG-'||i, 1 FROM n"),
                {count})
        && exec(QStringLiteral("INSERT INTO medicine_details (uuid, item_id) SELECT 'md-'||id, id FROM items "
                               "WHERE sku LIKE 'PG-%'"))
        && exec(QStringLiteral("INSERT INTO medicine_batches (uuid, item_id, batch_no, expiry_date) SELECT "
                               "'pb-'||id, id, 'P', '2099-01-01' FROM items WHERE sku LIKE 'PG-%'"))
        && exec(QStringLiteral("INSERT INTO batch_warehouse_stock (batch_id, warehouse_id, branch_id, qty_good) "
                               "SELECT id, ?, ?, 1 FROM medicine_batches WHERE uuid LIKE 'pb-%'"),
                {s.shop.store, s.shop.branch});
}

} // namespace PharmacyReportShop
