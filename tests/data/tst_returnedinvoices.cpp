// The sales summary's count of invoices with a return: kept per sale day and branch through
// every write a return or a sale can take (a partial return, a second return of the same
// invoice, a return deleted or moved, a sale deleted, moved to another day or branch, a
// return that came before its sale), in one branch and in All Branches, always what the
// returns themselves give; filled on a file that had returns before the counts existed,
// made afresh when they drifted, and read from the period's days only.

#include "salefixture.h"
#include "support/statementcounter.h"
#include "support/testmain.h"

#include "data/reports/returnedinvoicedays.h"
#include "data/reports/statementreads.h"

#include <functional>

using namespace SaleFixture;

namespace {

const QString kFrom = QStringLiteral("2026-03-01");
const QString kTo = QStringLiteral("2026-03-31");

bool datedSale(const QString& saleId, int branchId, const QString& date)
{
    return exec(QStringLiteral("INSERT INTO sales (sale_id, branch_id, customer_name, sale_date, subtotal, total, paid) "
                               "VALUES (?, ?, 'Karim', ?, 100, 100, 100)"),
                {saleId, branchId, date});
}

bool returnRow(const QString& returnId, const QString& saleId, const QVariant& branchId)
{
    return exec(QStringLiteral("INSERT INTO sale_returns (return_invoice, sale_invoice, branch_id, return_date, "
                               "total_amount) VALUES (?, ?, ?, '2026-04-20', 10)"),
                {returnId, saleId, branchId});
}

// A return of `qty` units of the invoice's item, through the program's own routine.
QString giveBack(const QString& saleId, int item, double qty)
{
    const QVariantMap h{{QStringLiteral("sale_invoice"), saleId},
                        {QStringLiteral("customer_name"), QStringLiteral("Karim")},
                        {QStringLiteral("total_amount"), qty * 50},
                        {QStringLiteral("refund_amount"), 0},
                        {QStringLiteral("refund_method"), QStringLiteral("Cash")}};
    QString err;
    const QString id = dm().createSaleReturn(h, {returnLine(item, qty, 50)}, &err);
    if (id.isEmpty())
        qWarning() << "giveBack:" << err;
    return id;
}

// What the returns give in the branch view: each invoice with a return of its own branch,
// sold in the period.
int byTheReturns(const QString& from, const QString& to)
{
    return scalar(QStringLiteral("SELECT COUNT(DISTINCT r.sale_invoice) FROM sale_returns r JOIN sales s "
                                 "ON s.sale_id = r.sale_invoice AND s.branch_id = r.branch_id "
                                 "WHERE s.sale_date >= ? AND s.sale_date < date(?, '+1 day')")
                      + dm().branchFilterSql(QStringLiteral("s")),
                  {from, to})
        .toInt();
}

int summaryCount(const QString& from, const QString& to)
{
    return StatementReads::salesSummary(dm().database(), from, to, StatementReads::branchViewScope()).returnedInvoices;
}

// The summary's count and the returns' own, in the main branch and in All Branches, for
// March and for April: {main March, all March, main April, all April}.
QList<int> counts(bool summary)
{
    QList<int> out;
    for (bool all : {false, true}) {
        if (!BranchContext::instance().setAllBranchesMode(all))
            qWarning() << "the branch view could not be switched";
        out << (summary ? summaryCount(kFrom, kTo) : byTheReturns(kFrom, kTo));
        out << (summary ? summaryCount(QStringLiteral("2026-04-01"), QStringLiteral("2026-04-30"))
                        : byTheReturns(QStringLiteral("2026-04-01"), QStringLiteral("2026-04-30")));
    }
    BranchContext::instance().setAllBranchesMode(false);
    return {out.at(0), out.at(2), out.at(1), out.at(3)};
}

const QStringList kTriggers = {
    QStringLiteral("trg_sales_returned_inv_insert"),        QStringLiteral("trg_sales_returned_inv_delete"),
    QStringLiteral("trg_sales_returned_inv_update"),        QStringLiteral("trg_sale_returns_returned_inv_insert"),
    QStringLiteral("trg_sale_returns_returned_inv_delete"), QStringLiteral("trg_sale_returns_returned_inv_update"),
};

} // namespace

class ReturnedInvoicesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_session.open()); }
    void init()
    {
        resetAsAdmin(m_session);
        exec(QStringLiteral("DELETE FROM sale_return_items"));
        exec(QStringLiteral("DELETE FROM sale_returns"));
        // Kept as the file's open leaves them, whatever an earlier test function did to them.
        QSqlDatabase db = dm().database();
        QVERIFY(ReturnedInvoiceDays::ensureSchema(db));
        // A statement built with a placeholder left unfilled says so only in a warning.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("QString::arg: Argument missing")));
    }
    void cleanupTestCase() { m_session.env.reset(); }

    void theCountFollowsEveryWrite();
    void countsMadeOnAFileThatHadReturns();
    void theSummaryReadsThePeriodsDays();
    void eachWriteFindsItsInvoiceByIndex();

private:
    SaleSession m_session;
};

void ReturnedInvoicesTest::theCountFollowsEveryWrite()
{
    const int main = m_session.biz.mainBranch;
    const int north = m_session.biz.secondBranch;
    const int item = stockedItem(QStringLiteral("Kettle"), 10);
    // Three kettles on 10 March in the main branch, through the program's own sale.
    QString err;
    QVariantMap h = header(150);
    const QString sold = dm().createSale(h, {line(item, 3, 50)}, &err);
    QVERIFY2(!sold.isEmpty(), qPrintable(err));
    QVERIFY(datedSale(QStringLiteral("N-1"), north, QStringLiteral("2026-03-12 09:00:00")));
    QVERIFY(datedSale(QStringLiteral("M-2"), main, QStringLiteral("2026-04-05 18:30:00")));
    QCOMPARE(counts(true), (QList<int>{0, 0, 0, 0}));

    QString firstReturn;
    QString secondReturn;
    struct Step
    {
        const char* what;
        std::function<bool()> write;
        QList<int> expected; // main March, all March, main April, all April
    };
    const QList<Step> steps = {
        {"a partial return", [&] { return !(firstReturn = giveBack(sold, item, 1)).isEmpty(); }, {1, 1, 0, 0}},
        {"a second return of the same invoice", [&] { return !(secondReturn = giveBack(sold, item, 1)).isEmpty(); },
         {1, 1, 0, 0}},
        {"a return of the other branch's sale", [&] { return returnRow(QStringLiteral("SR-N1"), QStringLiteral("N-1"), north); },
         {1, 2, 0, 0}},
        {"a return of an April sale", [&] { return returnRow(QStringLiteral("SR-M2"), QStringLiteral("M-2"), main); },
         {1, 2, 1, 1}},
        {"a return of another branch than its sale's",
         [&] { return returnRow(QStringLiteral("SR-X"), QStringLiteral("M-2"), north); }, {1, 2, 1, 1}},
        {"one of the invoice's two returns deleted", [&] { return dm().deleteSaleReturn(firstReturn, &err); },
         {1, 2, 1, 1}},
        {"its last return deleted", [&] { return dm().deleteSaleReturn(secondReturn, &err); }, {0, 1, 1, 1}},
        {"a sale moved to another day",
         [&] { return exec(QStringLiteral("UPDATE sales SET sale_date='2026-03-31 20:00:00' WHERE sale_id='M-2'")); },
         {1, 2, 0, 0}},
        {"a sale moved within its day",
         [&] { return exec(QStringLiteral("UPDATE sales SET sale_date='2026-03-31 08:00:00' WHERE sale_id='M-2'")); },
         {1, 2, 0, 0}},
        {"a sale moved to the branch of none of its returns",
         [&] { return exec(QStringLiteral("UPDATE sales SET branch_id=? WHERE sale_id='N-1'"), {main}); }, {1, 1, 0, 0}},
        {"its return following it",
         [&] { return exec(QStringLiteral("UPDATE sale_returns SET branch_id=? WHERE return_invoice='SR-N1'"), {main}); },
         {2, 2, 0, 0}},
        {"a return moved to an invoice that has one",
         [&] { return exec(QStringLiteral("UPDATE sale_returns SET sale_invoice='M-2' WHERE return_invoice='SR-N1'")); },
         {1, 1, 0, 0}},
        {"a return moved to an invoice that has none",
         [&] { return exec(QStringLiteral("UPDATE sale_returns SET sale_invoice=? WHERE return_invoice='SR-N1'"), {sold}); },
         {2, 2, 0, 0}},
        {"a return that came before its sale",
         [&] { return returnRow(QStringLiteral("SR-P1"), QStringLiteral("P-1"), north); }, {2, 2, 0, 0}},
        {"its sale arriving",
         [&] { return datedSale(QStringLiteral("P-1"), north, QStringLiteral("2026-04-01 00:00:00")); }, {2, 2, 0, 1}},
        {"a sale deleted", [&] { return exec(QStringLiteral("DELETE FROM sales WHERE sale_id='M-2'")); }, {1, 1, 0, 1}},
        {"a sale renumbered", [&] { return exec(QStringLiteral("UPDATE sales SET sale_id='P-2' WHERE sale_id='P-1'")); },
         {1, 1, 0, 0}},
    };
    for (const Step& step : steps) {
        QVERIFY2(step.write(), step.what);
        QCOMPARE(counts(false), step.expected);
        const QList<int> summary = counts(true);
        if (summary != step.expected)
            qWarning() << step.what << "summary" << summary << "expected" << step.expected;
        QCOMPARE(summary, step.expected);
    }
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM returned_invoice_days WHERE invoices < 0")).toInt(), 0);
}

void ReturnedInvoicesTest::countsMadeOnAFileThatHadReturns()
{
    const int main = m_session.biz.mainBranch;
    const int north = m_session.biz.secondBranch;
    QSqlDatabase db = dm().database();
    // A file written before the counts were kept.
    QVERIFY(exec(QStringLiteral("DROP TABLE returned_invoice_days")));
    for (const QString& name : kTriggers)
        QVERIFY(exec(QStringLiteral("DROP TRIGGER %1").arg(name)));
    QVERIFY(datedSale(QStringLiteral("S-1"), main, QStringLiteral("2026-03-02 10:00:00")));
    QVERIFY(datedSale(QStringLiteral("S-2"), main, QStringLiteral("2026-03-02 11:00:00")));
    QVERIFY(datedSale(QStringLiteral("S-3"), north, QStringLiteral("2026-03-02 12:00:00")));
    QVERIFY(datedSale(QStringLiteral("S-4"), main, QStringLiteral("2026-04-09 12:00:00")));
    QVERIFY(datedSale(QStringLiteral("S-5"), main, QStringLiteral("2026-03-20 12:00:00")));
    QVERIFY(returnRow(QStringLiteral("R-1"), QStringLiteral("S-1"), main));
    QVERIFY(returnRow(QStringLiteral("R-2"), QStringLiteral("S-1"), main));
    QVERIFY(returnRow(QStringLiteral("R-3"), QStringLiteral("S-2"), main));
    QVERIFY(returnRow(QStringLiteral("R-4"), QStringLiteral("S-3"), north));
    QVERIFY(returnRow(QStringLiteral("R-5"), QStringLiteral("S-4"), main));
    QVERIFY(returnRow(QStringLiteral("R-6"), QStringLiteral("S-5"), north));
    QVERIFY(returnRow(QStringLiteral("R-8"), QStringLiteral("GONE"), main));
    const QList<int> expected{2, 3, 1, 1};
    QCOMPARE(counts(false), expected);
    // Without the counts the summary counts from the returns.
    QCOMPARE(counts(true), expected);

    {
        // One pass over the returns, each invoice looked up with its sale by its number.
        StatementCounter counter(db);
        QVERIFY(counter.isAttached());
        QVERIFY(ReturnedInvoiceDays::ensureSchema(db));
        const QString plan = counter.plans(db, QStringLiteral("INSERT INTO returned_invoice_days"));
        QVERIFY2(plan.contains(QLatin1String("SEARCH s USING INDEX sqlite_autoindex_sales_1 (sale_id=?)"))
                     && !plan.contains(QRegularExpression(QStringLiteral("\\bSCAN s\\b"))),
                 qPrintable(plan));
    }
    QVERIFY(ReturnedInvoiceDays::kept(db));
    QCOMPARE(scalar(QStringLiteral("SELECT SUM(invoices) FROM returned_invoice_days")).toInt(), 4);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type='trigger' AND name LIKE "
                                   "'trg_%_returned_inv_%'"))
                 .toInt(),
             int(kTriggers.size()));
    QCOMPARE(counts(true), expected);
    // Kept from then on.
    QVERIFY(returnRow(QStringLiteral("R-9"), QStringLiteral("S-5"), main));
    QCOMPARE(counts(true), (QList<int>{3, 4, 1, 1}));

    // Counts that drifted, or a trigger gone, are made afresh when the file opens again.
    QVERIFY(exec(QStringLiteral("UPDATE returned_invoice_days SET invoices = invoices + 1 WHERE day = '2026-03-02'")));
    QCOMPARE(counts(true), (QList<int>{4, 6, 1, 1}));
    QVERIFY(ReturnedInvoiceDays::ensureSchema(db));
    QCOMPARE(counts(true), (QList<int>{3, 4, 1, 1}));
    QVERIFY(exec(QStringLiteral("DROP TRIGGER trg_sale_returns_returned_inv_delete")));
    QVERIFY(exec(QStringLiteral("DELETE FROM sale_returns WHERE return_invoice='R-9'")));
    QVERIFY(ReturnedInvoiceDays::ensureSchema(db));
    QCOMPARE(counts(true), expected);
    QCOMPARE(counts(false), expected);
    QVERIFY(exec(QStringLiteral("DELETE FROM sale_returns WHERE return_invoice='R-3'")));
    QCOMPARE(counts(true), (QList<int>{1, 2, 1, 1}));
}

void ReturnedInvoicesTest::theSummaryReadsThePeriodsDays()
{
    const int main = m_session.biz.mainBranch;
    QVERIFY(datedSale(QStringLiteral("S-1"), main, QStringLiteral("2026-03-02 10:00:00")));
    QVERIFY(returnRow(QStringLiteral("R-1"), QStringLiteral("S-1"), main));
    const QSqlDatabase db = dm().database();
    for (bool all : {false, true}) {
        QVERIFY(BranchContext::instance().setAllBranchesMode(all));
        StatementCounter counter(db);
        QVERIFY(counter.isAttached());
        QCOMPARE(summaryCount(kFrom, kTo), 1);
        QVERIFY2(counter.plans(db, QStringLiteral("sale_returns")).isEmpty(),
                 qPrintable(counter.statements().join(QLatin1Char('\n'))));
        const QString plan = counter.plans(db, QStringLiteral("FROM returned_invoice_days"));
        QVERIFY2(plan.contains(QLatin1String("PRIMARY KEY (branch_id=? AND day>? AND day<?)")), qPrintable(plan));
    }
    BranchContext::instance().setAllBranchesMode(false);
}

// A write costs a look-up or two, whatever the shop holds: each step of the triggers finds
// the invoice's returns, its sale and its kept day by their indexes, never by a scan.
void ReturnedInvoicesTest::eachWriteFindsItsInvoiceByIndex()
{
    const QSqlDatabase db = dm().database();
    for (const QString& name : kTriggers) {
        const QString sql = scalar(QStringLiteral("SELECT sql FROM sqlite_master WHERE type='trigger' AND name=?"), {name})
                                .toString();
        const qsizetype begin = sql.indexOf(QLatin1String(" BEGIN "));
        QVERIFY2(begin > 0 && sql.endsWith(QLatin1String(" END")), qPrintable(name));
        QString body = sql.mid(begin + 7, sql.size() - begin - 11);
        body.replace(QRegularExpression(QStringLiteral("\\b(NEW|OLD)\\.\\w+")), QStringLiteral("?"));
        for (const QString& step : body.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QString plan = StatementCounter::plan(db, step.trimmed());
            QString scans = plan;
            scans.remove(QLatin1String("SCAN CONSTANT ROW"));
            QVERIFY2(!plan.isEmpty() && !scans.contains(QLatin1String("SCAN")), qPrintable(name + QLatin1Char('\n') + plan));
            // The returns' index by sale number (alone, or with the branch beside it).
            QVERIFY2(plan.contains(QRegularExpression(QStringLiteral("idx_sr_sale(_branch)? \\(sale_invoice=\\?"))),
                     qPrintable(name + QLatin1Char('\n') + plan));
            if (step.contains(QLatin1String("FROM sales s")))
                QVERIFY2(plan.contains(QLatin1String("SEARCH s USING INDEX sqlite_autoindex_sales_1 (sale_id=?)")),
                         qPrintable(name + QLatin1Char('\n') + plan));
        }
    }
}

ORVANE_TEST_GUILESS_MAIN(ReturnedInvoicesTest)
#include "tst_returnedinvoices.moc"
