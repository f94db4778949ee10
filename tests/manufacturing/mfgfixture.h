#pragma once

// Manufacturing rows for the tests of this folder, written straight into the tables on the
// ready database that AccountsFixture opens (the owner signed in, the main branch current
// and a second branch "DHK").

#include "data/accountsfixture.h"
#include "data/manufacturing/mfgpurchases.h"

#include <QSqlRecord>

namespace MfgFixture {

inline int mainBranch()
{
    return AccountsFixture::world().mainBranch;
}

inline int otherBranch()
{
    return AccountsFixture::world().otherBranch;
}

// Every manufacturing row, the outbox and the kept retired numbers gone; the owner back in
// the main branch.
inline bool clearManufacturing()
{
    // A test's failing trigger goes first: it may stand on a table the reset empties.
    for (const char* trigger : {"mfg_test_abort", "mfg_test_abort_2"})
        SqlTest::exec(QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(QLatin1String(trigger)));
    if (!AccountsFixture::reset())
        return false;
    QStringList statements;
    for (const char* table : {"mfg_raw_materials", "mfg_purchases", "mfg_purchase_items", "mfg_stock_ledger",
                              "mfg_recipes", "mfg_recipe_items", "mfg_recipe_outputs", "mfg_productions",
                              "mfg_production_materials", "mfg_production_outputs", "mfg_purchase_returns",
                              "mfg_purchase_return_items", "mfg_purchase_payments", "mfg_stock_sums", "mfg_finished_sums",
                              "retired_record_numbers"})
        statements << QStringLiteral("DELETE FROM %1").arg(QLatin1String(table));
    statements << QStringLiteral("UPDATE branches SET status='Active', deleted_at=NULL");
    return SqlTest::execAll(statements);
}

// Every row of a statement, columns joined by '|', rows by a line break; numbers as
// SQLite gives them.
inline QString rowsOf(const QString& sql, const QVariantList& binds = {})
{
    bool ok = false;
    QSqlQuery q = SqlTest::run(SqlTest::mainConnection(), sql, binds, &ok);
    if (!ok)
        return QStringLiteral("<failed: %1>").arg(q.lastError().text());
    QStringList rows;
    while (q.next()) {
        QStringList cells;
        for (int i = 0; i < q.record().count(); ++i)
            cells << q.value(i).toString();
        rows << cells.join(QLatin1Char('|'));
    }
    return rows.join(QLatin1Char('\n'));
}

// A money account of the main branch holding `opening`, paid in by one posting (an
// account's balance is its postings' sum once it has any).
inline int addMoneyAccount(const QString& name, double opening = 10000.0)
{
    const int id = AccountsFixture::addAccount(name, 0, 0.0);
    AccountsFixture::Posting p;
    p.account = id;
    p.credit = opening;
    p.reference = QStringLiteral("OPENING-") + name;
    p.type = QStringLiteral("Opening Balance");
    return id > 0 && AccountsFixture::addPosting(p) > 0 ? id : 0;
}

// A Posted purchase of `lines` from `supplier` on `date`, `paid` of it out of `account`, as
// the purchase dialog saves it; its number, empty (with a warning) when it was refused.
inline QString postPurchase(const QList<MfgPurchases::Line>& lines, double paid, int account,
                            const QString& supplier = QStringLiteral("Mill Co"),
                            const QString& date = QStringLiteral("2025-03-01"), double discount = 0.0)
{
    MfgPurchases::Save r;
    r.purchase.date = date;
    r.purchase.supplier = supplier;
    r.purchase.discount = discount;
    r.purchase.lines = lines;
    r.paidChanged = paid > 0.0;
    r.paid = paid;
    r.method = QStringLiteral("Cash");
    r.accountId = account;
    r.post = true;
    QString number;
    QString err;
    if (!MfgPurchases::save(r, &number, &err))
        qWarning().noquote() << "purchase:" << err;
    return number;
}

inline double balanceOf(int accountId)
{
    return AccountsFixture::dm().getAccountBalance(accountId);
}

// A statement on `table` (INSERT, UPDATE or DELETE, optionally only WHEN `when`) that fails
// with "boom", for proving that a write keeps nothing of itself.
inline bool abortOn(const QString& table, const QString& operation, const QString& when = QString(),
                    const char* name = "mfg_test_abort")
{
    return SqlTest::exec(QStringLiteral("CREATE TRIGGER %1 BEFORE %2 ON %3 %4 BEGIN SELECT RAISE(ABORT,'boom'); END")
                             .arg(QLatin1String(name), operation, table,
                                  when.isEmpty() ? QString() : QStringLiteral("WHEN ") + when));
}

// The signed-in user as the basic employee, who may only view and print manufacturing.
inline void signInBasicEmployee()
{
    RoleManager::instance().setCurrentEmployee(QStringLiteral("u1"), QStringLiteral("employee"), 0);
}

inline bool addMaterial(const QString& code, const QString& name, const QString& active = QStringLiteral("Yes"),
                        const QString& category = QStringLiteral("Fabric"))
{
    return SqlTest::exec(QStringLiteral("INSERT INTO mfg_raw_materials (code, name, category, base_unit, active) "
                                        "VALUES (?,?,?,'KG',?)"),
                         {code, name, category, active});
}

// A product of the catalogue, assigned to the current branch; 0 when it could not be made.
inline int addProduct(const QString& name, double salePrice = 50.0)
{
    QString err;
    const int id = AccountsFixture::dm().addItem({{QStringLiteral("name"), name},
                                                  {QStringLiteral("sale_price"), salePrice},
                                                  {QStringLiteral("is_active"), 1},
                                                  {QStringLiteral("item_type"), QStringLiteral("Product")}},
                                                 {}, &err);
    if (id <= 0)
        qWarning().noquote() << "product:" << err;
    return id;
}

// One ledger row; branch 0 means the main branch.
inline bool addMovement(const QString& code, const QString& type, double in, double out, double cost, int branch = 0)
{
    return SqlTest::exec(QStringLiteral("INSERT INTO mfg_stock_ledger (transaction_date, material_code, "
                                        "transaction_type, reference_no, qty_in, qty_out, unit_cost, total_value, "
                                        "branch_id) VALUES ('2025-01-10',?,?,'REF',?,?,?,?,?)"),
                         {code, type, in, out, cost, (in + out) * cost, branch > 0 ? branch : mainBranch()});
}

inline bool addPurchase(const QString& number, const QString& date, const QString& supplier,
                        const QString& status = QStringLiteral("Posted"), int branch = 0)
{
    return SqlTest::exec(QStringLiteral("INSERT INTO mfg_purchases (purchase_no, purchase_date, supplier, net_total, "
                                        "paid_amount, due_amount, status, branch_id) VALUES (?,?,?,100,40,60,?,?)"),
                         {number, date, supplier, status, branch > 0 ? branch : mainBranch()});
}

inline bool addReturn(const QString& number, const QString& purchase, int lines, int branch = 0)
{
    bool ok = SqlTest::exec(QStringLiteral("INSERT INTO mfg_purchase_returns (return_no, purchase_no, return_date, "
                                           "supplier, total_amount, refund_amount, refund_method, adjusted, branch_id) "
                                           "VALUES (?,?,'2025-01-12','Mill Co',50,20,'Cash',1,?)"),
                            {number, purchase, branch > 0 ? branch : mainBranch()});
    for (int i = 0; ok && i < lines; ++i)
        ok = SqlTest::exec(QStringLiteral("INSERT INTO mfg_purchase_return_items (return_no, material_code, quantity, "
                                          "unit_price, line_total) VALUES (?,'RM-1',1,10,10)"),
                           {number});
    return ok;
}

} // namespace MfgFixture
