// A sale written into a shop with many returns (a till's sale, a pulled one) reads only its
// own returns for the sums it keeps, on a file whose statistics know nothing of the returns
// (a shop analysed before its first return): its work does not grow with the branch's
// returns.

#include "salefixture.h"
#include "support/testmain.h"

#include <QSqlDriver>

#include <sqlite3.h>

using namespace SaleFixture;

namespace {

sqlite3* returnLookupsHandle()
{
    const QVariant handle = dm().database().driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3* const*>(handle.constData());
}

const char* const kReturnLookupsSale = "INSERT INTO sales (sale_id, customer_id, customer_name, sale_date, subtotal, total, "
                                "paid, branch_id, created_by) VALUES (?1, 'CUS-R', 'Returning customer', "
                                "'2026-12-01 10:00:00', 100, 100, 100, ?2, 'Cashier')";
const char* const kReturnLookupsLine = "INSERT INTO sale_lines (sale_id, item_id, item_name, qty, unit_price, line_total, "
                                "unit_cost) VALUES (?1, 1, 'Returned product', 2, 50, 100, 30)";

// The virtual machine steps of one statement on the main connection, prepared afresh (so
// its triggers are planned with the statistics the file has now), bound to `saleId` and
// `branch`; -1 when it fails.
int stepsOfFreshStatement(const char* sql, const QString& saleId, int branch)
{
    sqlite3* handle = returnLookupsHandle();
    sqlite3_stmt* stmt = nullptr;
    if (!handle || sqlite3_prepare_v2(handle, sql, -1, &stmt, nullptr) != SQLITE_OK)
        return -1;
    const QByteArray id = saleId.toUtf8();
    sqlite3_bind_text(stmt, 1, id.constData(), int(id.size()), SQLITE_TRANSIENT);
    if (sqlite3_bind_parameter_count(stmt) > 1)
        sqlite3_bind_int(stmt, 2, branch);
    const int rc = sqlite3_step(stmt);
    const int steps = sqlite3_stmt_status(stmt, SQLITE_STMTSTATUS_VM_STEP, 0);
    sqlite3_finalize(stmt);
    return rc == SQLITE_DONE ? steps : -1;
}

// The plan of `sql` with the plans of every trigger it fires, one step a line.
QString planWithItsTriggers(const char* sql)
{
    sqlite3* handle = returnLookupsHandle();
    if (!handle)
        return {};
    int was = 0;
    sqlite3_db_config(handle, SQLITE_DBCONFIG_TRIGGER_EQP, -1, &was);
    sqlite3_db_config(handle, SQLITE_DBCONFIG_TRIGGER_EQP, 1, nullptr);
    QString plan;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(handle, (QByteArray("EXPLAIN QUERY PLAN ") + sql).constData(), -1, &stmt, nullptr)
        == SQLITE_OK) {
        while (sqlite3_step(stmt) == SQLITE_ROW)
            plan += QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 3))) + QLatin1Char('\n');
    }
    sqlite3_finalize(stmt);
    sqlite3_db_config(handle, SQLITE_DBCONFIG_TRIGGER_EQP, was, nullptr);
    return plan;
}

// A return of one unit of `saleId` in `branch`, with its line.
bool addSaleReturnOf(const QString& returnId, const QString& saleId, int branch, double lowered)
{
    return exec(QStringLiteral("INSERT INTO sale_returns (return_invoice, sale_invoice, customer_id, return_date, "
                               "total_amount, sale_total_lowered, branch_id) VALUES (?, ?, 'CUS-R', '2026-11-20', ?, ?, ?)"),
                {returnId, saleId, lowered, lowered, branch})
        && exec(QStringLiteral("INSERT INTO sale_return_items (return_invoice, item_id, item_name, qty, unit_price, "
                               "return_amount, unit_cost) VALUES (?, 1, 'Returned product', 1, ?, ?, 30)"),
                {returnId, lowered, lowered});
}

} // namespace

class SaleReturnLookupsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_session.open());
        QVERIFY(returnLookupsHandle());
    }
    void cleanupTestCase() { m_session.env.reset(); }
    void init()
    {
        m_session.reset();
        for (const char* table : {"sale_returns", "sale_return_items"})
            QVERIFY(exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table))));
        // The planner as a file analysed before its first return leaves it.
        if (count(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name='sqlite_stat1'")) > 0)
            QVERIFY(exec(QStringLiteral("DELETE FROM sqlite_stat1 WHERE tbl IN ('sale_returns','sale_return_items')")));
        QVERIFY(exec(QStringLiteral("ANALYZE sqlite_schema")));
    }

    void newSaleAndLinesNeverReadABranchsReturns()
    {
        QVERIFY(addSaleReturnOf(QStringLiteral("RET-0"), QStringLiteral("OLD-0"), m_session.biz.mainBranch, 10));
        for (const char* sql : {kReturnLookupsSale, kReturnLookupsLine}) {
            const QString plan = planWithItsTriggers(sql);
            QVERIFY(plan.contains(QStringLiteral("TRIGGER")));
            QVERIFY2(!plan.contains(QStringLiteral("(branch_id=?)")) && !plan.contains(QStringLiteral("SCAN X"))
                         && !plan.contains(QStringLiteral("SCAN r\n")),
                     qPrintable(plan));
        }
    }

    // The same sale written before and after the branch took 300 returns of other sales
    // costs the same (as a sale of a day that already has sales), and a sale whose return arrived first still counts that return.
    void saleWorkStaysFlatAsReturnsGrow_data()
    {
        QTest::addColumn<bool>("returnFirst");
        QTest::newRow("no return of its own") << false;
        QTest::newRow("its return arrived before it") << true;
    }
    void saleWorkStaysFlatAsReturnsGrow()
    {
        QFETCH(bool, returnFirst);
        const int branch = m_session.biz.mainBranch;
        const auto writeSale = [&](const QString& saleId) {
            if (returnFirst && !addSaleReturnOf(QStringLiteral("RET-") + saleId, saleId, branch, 40))
                return -1;
            const int sale = stepsOfFreshStatement(kReturnLookupsSale, saleId, branch);
            const int line = stepsOfFreshStatement(kReturnLookupsLine, saleId, branch);
            return sale < 0 || line < 0 ? -1 : sale + line;
        };
        // The day's and the customer's first sale makes their sums rows; the two measured
        // sales each add to them.
        QVERIFY(writeSale(QStringLiteral("S-FIRST")) > 0);
        const int alone = writeSale(QStringLiteral("S-ALONE"));
        QVERIFY(alone > 0);
        for (int i = 0; i < 300; ++i)
            QVERIFY(addSaleReturnOf(QStringLiteral("RET-OTHER-%1").arg(i), QStringLiteral("OTHER-%1").arg(i), branch, 5));
        const int amongMany = writeSale(QStringLiteral("S-MANY"));
        QVERIFY(amongMany > 0);
        QVERIFY2(amongMany <= alone + 200, qPrintable(QStringLiteral("%1 steps alone, %2 among 300 returns")
                                                           .arg(alone)
                                                           .arg(amongMany)));
        // The day's sums hold the three sales and, when it came first, each sale's own return.
        QCOMPARE(num(QStringLiteral("SELECT doc_count FROM sale_day_sums WHERE branch_id=? AND day='2026-12-01'"),
                     {branch}),
                 3.0);
        QCOMPARE(num(QStringLiteral("SELECT returned_micro FROM sale_day_sums WHERE branch_id=? AND day='2026-12-01'"),
                     {branch}) / 1e6,
                 returnFirst ? 120.0 : 0.0);
    }

private:
    SaleSession m_session;
};

ORVANE_TEST_MAIN(SaleReturnLookupsTest)
#include "tst_salereturnlookups.moc"
