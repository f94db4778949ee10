#pragma once

// The companion facade's tests: a ready database with three branches of their own (1 is
// the main branch, 2 and 3 ordinary ones) and the owner signed in online, sales spread
// over the branches.

#include "branch/branchfixture.h"
#include "data/branches/branchcontext.h"
#include "support/fixturebasics.h"

#include <QDate>
#include <QLocale>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

namespace CompanionFixture {

using BranchFixture::addBranch;
using BranchFixture::signIn;
using FixtureBasics::count;
using FixtureBasics::db;
using FixtureBasics::dm;
using FixtureBasics::exec;
using FixtureBasics::outboxCount;
using FixtureBasics::scalar;

inline const QString kCompanionBusiness = QStringLiteral("B1");

// Three branches and the owner in branch 3; false when the set-up failed.
inline bool openThreeBranches()
{
    if (!BranchFixture::openDatabase())
        return false;
    if (addBranch(QStringLiteral("Main"), QStringLiteral("MAIN"), QStringLiteral("Active"), true) != 1
        || addBranch(QStringLiteral("North"), QStringLiteral("NOR")) != 2
        || addBranch(QStringLiteral("South"), QStringLiteral("SOU")) != 3)
        return false;
    signIn(QStringLiteral("owner-1"), QStringLiteral("owner"), 0, kCompanionBusiness);
    BranchContext::instance().refreshBranches();
    return BranchContext::instance().setCurrentBranch(3);
}

// One sale of `total` in the branch.
inline bool addSale(const QString& saleId, int branchId, double total, double paid = 0)
{
    return exec(QStringLiteral("INSERT INTO sales (sale_id, branch_id, total, paid) VALUES (?,?,?,?)"),
                {saleId, branchId, total, paid});
}

inline bool addCustomer(const QString& id, const QString& name, const QString& phone)
{
    return exec(QStringLiteral("INSERT INTO customers (customer_id, name, phone) VALUES (?,?,?)"), {id, name, phone});
}

// A money account of the branch, its id.
inline int addAccount(const QString& name, int branchId, bool closed = false)
{
    exec(QStringLiteral("INSERT INTO accounts (name, account_type, account_number, balance, is_closed, branch_id) "
                        "VALUES (?, 'Asset', ?, 0, ?, ?)"),
         {name, QStringLiteral("AC-") + name, closed ? 1 : 0, branchId});
    return scalar(QStringLiteral("SELECT id FROM accounts WHERE name=?"), {name}).toInt();
}

// An item holding `qty` in branch 3, its id.
inline int addStockedItem(const QString& name, double qty)
{
    QSqlQuery q(db());
    q.prepare(QStringLiteral("INSERT INTO items (item_code, name, sku, stock) VALUES (?,?,?,0)"));
    q.addBindValue(QStringLiteral("CMP-") + name);
    q.addBindValue(name);
    q.addBindValue(QStringLiteral("CMPSKU-") + name);
    if (!q.exec())
        qWarning() << q.lastError().text();
    const int id = q.lastInsertId().toInt();
    BranchFixture::assignItem(id, 3);
    BranchFixture::setStock(id, 3, qty);
    return id;
}

inline QVariantMap saleHeader(double total, double paid, int accountId, const QString& customerId = QString())
{
    return {{QStringLiteral("customer_id"), customerId},
            {QStringLiteral("customer_name"), QStringLiteral("Karim")},
            {QStringLiteral("customer_phone"), QStringLiteral("01711000000")},
            {QStringLiteral("sale_date"), QDate::currentDate().toString(Qt::ISODate) + QStringLiteral(" 10:00:00")},
            {QStringLiteral("subtotal"), total},
            {QStringLiteral("discount"), 0},
            {QStringLiteral("total"), total},
            {QStringLiteral("paid"), paid},
            {QStringLiteral("payment_method"), QStringLiteral("Cash")},
            {QStringLiteral("account_id"), accountId}};
}

inline QVariantList saleLines(int itemId, double qty, double price)
{
    return {QVariantMap{{QStringLiteral("item_id"), itemId},
                        {QStringLiteral("item_name"), QStringLiteral("Widget")},
                        {QStringLiteral("qty"), qty},
                        {QStringLiteral("unit_price"), price},
                        {QStringLiteral("line_total"), qty * price}}};
}

// Money as the companion's reports write it: the currency symbol, a space, two decimals
// with English grouping. Written here apart from the facade's own, so a test shows the text
// the phone gets rather than repeating the facade's call.
inline QString mobileMoney(double v)
{
    const QString sign = dm().currencySymbol();
    const QString n = QLocale(QLocale::English).toString(v, 'f', 2);
    return sign.isEmpty() ? n : sign + QLatin1Char(' ') + n;
}

// Cell `cell` of a report row as reportData returns it ("cell_0", "cell_1", ...).
inline QString mobileCell(const QVariant& row, int cell)
{
    return row.toMap().value(QStringLiteral("cell_%1").arg(cell)).toString();
}

// Every cell of a report row, as many as the row says it has.
inline QStringList mobileCells(const QVariant& row)
{
    QStringList out;
    const int columns = row.toMap().value(QStringLiteral("_columnCount")).toInt();
    for (int c = 0; c < columns; ++c)
        out << mobileCell(row, c);
    return out;
}

} // namespace CompanionFixture
