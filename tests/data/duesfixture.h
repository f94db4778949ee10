/*
 * Writes the customers, suppliers, invoices, openings and advances of the due tests straight into
 * their tables with SQL, and reads single figures back for the checks. A row without a branch goes
 * to the main branch, so the setUp() of the account fixture has to run first. Between tests
 * resetDues() clears the data, then a test adds a party and its invoices under the same id. The
 * figures are stored as given: adding an invoice with a paid amount makes no posting in the
 * ledger.
 */
#pragma once

// Set-up shared by the due tests, on top of the money account fixture: customers,
// suppliers, invoices with their paid and discount figures, opening balances, advances,
// and a funded account.

#include "accountsfixture.h"

namespace DuesFixture {

using namespace AccountsFixture;
using FixtureBasics::count;
using FixtureBasics::num;
using FixtureBasics::rows;

// The account fixture's reset() runs first, and if it fails nothing more is deleted and the result
// is false. The material tables are not emptied here; clearMaterialRows() does that.
inline bool resetDues()
{
    return reset()
        && SqlTest::execAll({QStringLiteral("DELETE FROM partner_due_payments"),
                             QStringLiteral("DELETE FROM customer_branch_balances"),
                             QStringLiteral("DELETE FROM supplier_branch_balances"), QStringLiteral("DELETE FROM quotations"),
                             QStringLiteral("DELETE FROM sale_orders"), QStringLiteral("DELETE FROM purchase_returns"),
                             QStringLiteral("DELETE FROM asset_additional_cost_payments"),
                             QStringLiteral("DELETE FROM asset_additional_costs"),
                             QStringLiteral("DELETE FROM asset_maintenance"), QStringLiteral("DELETE FROM due_settlements")});
}

// The manufacturing side of a supplier's statement: material purchases, their payments and
// returns, and the raw materials with their stock ledger.
inline bool clearMaterialRows()
{
    return SqlTest::execAll({QStringLiteral("DELETE FROM mfg_stock_ledger"), QStringLiteral("DELETE FROM mfg_raw_materials"),
                             QStringLiteral("DELETE FROM mfg_purchase_payments"),
                             QStringLiteral("DELETE FROM mfg_purchase_returns"), QStringLiteral("DELETE FROM mfg_purchases")});
}

inline bool addCustomer(const QString& id, const QString& name = QStringLiteral("Karim"))
{
    return exec(QStringLiteral("INSERT INTO customers (customer_id, name, phone) VALUES (?,?,'017')"), {id, name});
}

inline bool addSupplier(const QString& id, const QString& name = QStringLiteral("Acme"))
{
    return exec(QStringLiteral("INSERT INTO suppliers (supplier_id, name) VALUES (?,?)"), {id, name});
}

// One shape serves sales and purchases: party is the customer's id for addSale() and the
// supplier's for addPurchase(). A branch of 0 means the main branch.
struct Invoice
{
    QString id;
    QString party;
    QString date = QStringLiteral("2024-01-01 10:00:00");
    double total = 0.0;
    double paid = 0.0;
    double dueDiscount = 0.0;
    double advance = 0.0;
    int branch = 0;
};

inline bool addSale(const Invoice& s)
{
    return exec(QStringLiteral("INSERT INTO sales (sale_id, customer_id, sale_date, total, paid, due_discount, "
                               "advance_applied, branch_id) VALUES (?,?,?,?,?,?,?,?)"),
                {s.id, s.party, s.date, s.total, s.paid, s.dueDiscount, s.advance, s.branch > 0 ? s.branch : branch()});
}

// The advance of the invoice is not used here; only addSale() stores it.
inline bool addPurchase(const Invoice& p)
{
    return exec(QStringLiteral("INSERT INTO purchases (purchase_id, supplier_id, purchase_date, total, paid, "
                               "due_discount, branch_id) VALUES (?,?,?,?,?,?,?)"),
                {p.id, p.party, p.date, p.total, p.paid, p.dueDiscount, p.branch > 0 ? p.branch : branch()});
}

// paid is how much of the opening balance is settled already, and is stored beside it, not taken
// off: an opening of 500 with 200 paid keeps both numbers.
inline bool setCustomerOpening(const QString& customer, double opening, double paid = 0.0, double advance = 0.0,
                               int branchId = 0)
{
    return exec(QStringLiteral("INSERT INTO customer_branch_balances (customer_id, branch_id, opening_balance, "
                               "opening_balance_paid, advance_applied) VALUES (?,?,?,?,?)"),
                {customer, branchId > 0 ? branchId : branch(), opening, paid, advance});
}

// Unlike a customer's opening, this one is always in the main branch.
inline bool setSupplierOpening(const QString& supplier, double opening, double paid = 0.0)
{
    return exec(QStringLiteral("INSERT INTO supplier_branch_balances (supplier_id, branch_id, opening_balance, "
                               "opening_balance_paid) VALUES (?,?,?,?)"),
                {supplier, branch(), opening, paid});
}

inline bool addOrderAdvance(const QString& orderId, const QString& customer, double advance, int branchId = 0)
{
    return exec(QStringLiteral("INSERT INTO sale_orders (order_id, customer_id, advance_amount, branch_id) "
                               "VALUES (?,?,?,?)"),
                {orderId, customer, advance, branchId > 0 ? branchId : branch()});
}

// An order cancelled with its advance: the money is the customer's credit, spent on her
// other invoices.
inline bool addCancelledOrderAdvance(const QString& orderId, const QString& customer, double advance,
                                     int branchId = 0)
{
    // The order is inserted first because the update finds it by its id. If the insert fails, the
    // update is not run.
    return addOrderAdvance(orderId, customer, advance, branchId)
        && exec(QStringLiteral("UPDATE sale_orders SET status='Cancelled' WHERE order_id=?"), {orderId});
}

// An account of the main branch holding `money` through one deposit posting.
inline int fundedAccount(const QString& name, double money)
{
    const int id = addAccount(name);
    // The account itself starts at a balance of 0, and the money comes from the posting's credit.
    // With an amount of zero or less the account is left without postings. The id returned is 0 if
    // the account could not be added.
    if (id > 0 && money > 0) {
        Posting p;
        p.account = id;
        p.credit = money;
        // The name makes the reference, so an account "Cash" gets "DEP-Cash", which
        // postingByReference() can find again.
        p.reference = QStringLiteral("DEP-") + name;
        p.type = QStringLiteral("Deposit");
        addPosting(p);
    }
    return id;
}

inline double salePaid(const QString& id)
{
    return num(QStringLiteral("SELECT paid FROM sales WHERE sale_id=?"), {id});
}

inline double saleDiscount(const QString& id)
{
    // An invoice whose discount is NULL reads as 0, so a test can compare without caring whether
    // it was ever set.
    return num(QStringLiteral("SELECT COALESCE(due_discount,0) FROM sales WHERE sale_id=?"), {id});
}

inline double saleAdvance(const QString& id)
{
    return num(QStringLiteral("SELECT COALESCE(advance_applied,0) FROM sales WHERE sale_id=?"), {id});
}

inline double customerOpeningPaid(const QString& customer)
{
    // Reads the main branch only; an opening that setCustomerOpening() put in another branch is
    // not seen here.
    return num(QStringLiteral("SELECT opening_balance_paid FROM customer_branch_balances WHERE customer_id=? "
                              "AND branch_id=?"),
               {customer, branch()});
}

inline int assetCount()
{
    return count(QStringLiteral("SELECT COUNT(*) FROM assets"));
}

// The newest posting whose reference begins with `prefix`.
inline int postingByReference(const QString& prefix)
{
    // Newest means the highest id, the row inserted last, whatever its transaction_time says. The
    // prefix becomes a LIKE pattern, so an underscore in it matches any one character.
    return scalar(QStringLiteral("SELECT id FROM account_transactions WHERE reference LIKE ? ORDER BY id DESC LIMIT 1"),
                  {prefix + QStringLiteral("%")})
        .toInt();
}

} // namespace DuesFixture
