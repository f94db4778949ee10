// The kept tables a large file is opened without (or with their check still to do): the
// open leaves them to a run on a thread of its own, the reports read the documents until the
// run has made and checked them, with the same figures before and after; a run stopped part
// way is taken up by the next open; sums that drifted are made afresh by the run, never read.

#include "salefixture.h"
#include "support/testmain.h"

#include "data/backgroundfilerun.h"
#include "data/catalogue/itemsearchindex.h"
#include "data/reports/bookdaysums.h"
#include "data/reports/returnedinvoicedays.h"
#include "data/reports/statementreads.h"
#include "data/schema/keptafteropen.h"

#include <QSignalSpy>

using namespace SaleFixture;

namespace KeptAfterOpenTests {

const QString kFrom = QStringLiteral("2026-03-01");
const QString kTo = QStringLiteral("2026-03-31");

using Book = BookDaySums::Book;
constexpr Book kBooks[] = {Book::Expenses, Book::Jobs, Book::PurchaseReturns};

bool expense(const QString& title, double amount, const QString& date, int branch)
{
    return exec(QStringLiteral("INSERT INTO expenses (title, category, amount, expense_date, branch_id, payment_method) "
                               "VALUES (?, 'Rent', ?, ?, ?, 'Cash')"),
                {title, amount, date, branch});
}

// A March of every book the run keeps, and products with barcodes.
bool fillMarch(int branch)
{
    bool ok = exec(QStringLiteral("INSERT OR IGNORE INTO customers (customer_id, name, phone) VALUES ('C-1', 'Rahim', '017')"));
    for (int i = 1; i <= 3; ++i) {
        const QString day = QStringLiteral("2026-03-0%1").arg(i);
        ok = ok
            && exec(QStringLiteral("INSERT INTO sales (sale_id, branch_id, customer_name, sale_date, subtotal, total, paid) "
                                   "VALUES (?, ?, 'Karim', ?, 100, 100, 100)"),
                    {QStringLiteral("S-%1").arg(i), branch, day + QStringLiteral(" 10:00:00")})
            && expense(QStringLiteral("E-%1").arg(i), 100.25 * i, day, branch)
            && exec(QStringLiteral("INSERT INTO jobsheets (job_id, customer_id, branch_id, status, estimated_cost, "
                                   "paid_amount, due_discount, job_date) VALUES (?, 'C-1', ?, 'Delivered', ?, ?, 0, ?)"),
                    {QStringLiteral("J-%1").arg(i), branch, 300.0 * i, 200.0 * i, day})
            && exec(QStringLiteral("INSERT INTO purchase_returns (return_invoice, purchase_invoice, supplier_name, "
                                   "total_amount, return_date, created_at, branch_id) VALUES (?, 'PUR-1', 'Supplier A', ?, "
                                   "?, ?, ?)"),
                    {QStringLiteral("P-%1").arg(i), 15.5 * i, day, day + QStringLiteral(" 12:00:00"), branch})
            && exec(QStringLiteral("INSERT INTO items (item_code, name, sku, barcode, item_type) VALUES (?, ?, ?, ?, "
                                   "'Product')"),
                    {QStringLiteral("IT-%1").arg(i), QStringLiteral("Product %1").arg(i), QStringLiteral("SKU-%1").arg(i),
                     QStringLiteral("89010%1").arg(i)});
    }
    // Two invoices with a return (one of them twice).
    for (const auto& [ret, sale] : {std::pair{"R-1", "S-1"}, {"R-2", "S-1"}, {"R-3", "S-3"}})
        ok = ok
            && exec(QStringLiteral("INSERT INTO sale_returns (return_invoice, sale_invoice, branch_id, return_date, "
                                   "total_amount) VALUES (?, ?, ?, '2026-03-20', 10)"),
                    {QLatin1String(ret), QLatin1String(sale), branch});
    return ok;
}

// The kept tables as a file of a version before them has it: neither tables nor triggers.
bool dropKeptTables()
{
    QStringList drops{QStringLiteral("DROP TABLE returned_invoice_days"), QStringLiteral("DROP TABLE expense_day_sums"),
                      QStringLiteral("DROP TABLE job_day_sums"), QStringLiteral("DROP TABLE purchase_return_day_sums"),
                      QStringLiteral("DROP TABLE item_barcodes_search"),
                      QStringLiteral("DROP TABLE item_barcodes_search_backlog")};
    for (const char* write : {"insert", "delete", "update"}) {
        drops << QStringLiteral("DROP TRIGGER trg_sales_returned_inv_%1").arg(QLatin1String(write))
              << QStringLiteral("DROP TRIGGER trg_sale_returns_returned_inv_%1").arg(QLatin1String(write));
        for (const char* table : {"expenses", "jobsheets", "purchase_returns"})
            drops << QStringLiteral("DROP TRIGGER trg_%1_book_day_%2").arg(QLatin1String(table), QLatin1String(write));
    }
    for (const char* suffix : {"ai", "ad", "au"})
        drops << QStringLiteral("DROP TRIGGER item_barcodes_search_%1").arg(QLatin1String(suffix));
    for (const QString& sql : std::as_const(drops)) {
        if (!exec(sql)) {
            qWarning().noquote() << "could not" << sql;
            return false;
        }
    }
    return true;
}

bool tableExists(const char* name)
{
    return scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name = ?"), {QLatin1String(name)}).toInt() == 1;
}

// What the reports show for March: the invoices with a return, the expenses, the repairs,
// the purchase returns and their count.
QStringList marchFigures()
{
    const QSqlDatabase db = dm().database();
    const StatementReads::Scope scope = StatementReads::branchViewScope();
    const StatementReads::Figures f = StatementReads::figures(db, kFrom, kTo, scope);
    return {QString::number(StatementReads::salesSummary(db, kFrom, kTo, scope).returnedInvoices),
            QString::number(f.expenses, 'f', 2), QString::number(f.repairIncome, 'f', 2),
            QString::number(f.purchaseReturns, 'f', 2),
            QString::number(StatementReads::purchaseSummary(db, kFrom, kTo, scope).returnCount)};
}

// Which of the run's tables the reads take: the returned invoices, each book, the search.
QList<bool> keptNow()
{
    const QSqlDatabase db = dm().database();
    QList<bool> out{ReturnedInvoiceDays::kept(db)};
    for (const Book book : kBooks)
        out << BookDaySums::kept(db, book);
    out << ItemSearchIndex::available(db);
    return out;
}

const QList<bool> kAllKept{true, true, true, true, true};
const QList<bool> kNoneKept{false, false, false, false, false};

// The products the barcode index names for a text.
int indexedHolding(const QString& text)
{
    return scalar(QStringLiteral("SELECT COUNT(*) FROM item_barcodes_search WHERE item_barcodes_search MATCH ?"),
                  {QLatin1Char('"') + text + QLatin1Char('"')})
        .toInt();
}

} // namespace KeptAfterOpenTests

using namespace KeptAfterOpenTests;

class KeptAfterOpenTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_session.open()); }
    void init()
    {
        emptyTheBooks();
        resetAsAdmin(m_session);
        // Any table of ours with two rows or more counts as large.
        KeptAfterOpen::setOpenLimit(2);
    }
    void cleanup()
    {
        KeptAfterOpen::instance().stop();
        KeptAfterOpen::setPartWatch({});
        KeptAfterOpen::setOpenLimit(0);
        emptyTheBooks();
        // The tables as a small file's open makes them, for the next test function.
        dm().close();
        QVERIFY(dm().open());
    }
    void cleanupTestCase() { m_session.env.reset(); }

    void aLargeFileReadsItsDocumentsUntilTheRunHasFilledIt();
    void aRunStoppedPartWayGoesOnAtTheNextOpen();
    void driftedSumsOfALargeFileAreNeverReadAndMadeAfresh();

private:
    static void emptyTheBooks()
    {
        for (const char* table :
             {"sale_return_items", "sale_returns", "sales", "expenses", "jobsheets", "purchase_returns", "items"})
            QVERIFY(exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table))));
    }

    // Opens the file again and waits for the run the open asked for; `complete` as it ended.
    bool reopenAndRun(bool* complete, const std::function<void()>& beforeTheRun = {})
    {
        dm().close();
        if (!dm().open())
            return false;
        KeptAfterOpen& run = KeptAfterOpen::instance();
        QSignalSpy finished(&run, &BackgroundFileRun::finished);
        if (!run.isPending())
            return false;
        if (beforeTheRun)
            beforeTheRun();
        if (!finished.wait(20000) || finished.size() != 1)
            return false;
        *complete = finished.first().first().toBool();
        return true;
    }

    SaleSession m_session;
};

void KeptAfterOpenTest::aLargeFileReadsItsDocumentsUntilTheRunHasFilledIt()
{
    const int branch = m_session.biz.mainBranch;
    QVERIFY(fillMarch(branch));
    const QStringList expected{QStringLiteral("2"), QStringLiteral("601.50"), QStringLiteral("1800.00"),
                               QStringLiteral("93.00"), QStringLiteral("3")};
    QCOMPARE(marchFigures(), expected);
    QVERIFY(dropKeptTables());

    bool complete = false;
    QVERIFY(reopenAndRun(&complete, [&] {
        // Open, and nothing made yet: the reports read the documents, to the same figures,
        // and a write in the meantime counts once the run is done.
        QCOMPARE(keptNow(), kNoneKept);
        QVERIFY(!tableExists("returned_invoice_days"));
        QVERIFY(!tableExists("job_day_sums"));
        QCOMPARE(marchFigures(), expected);
        QVERIFY(expense(QStringLiteral("E-4"), 50, QStringLiteral("2026-03-04"), branch));
    }));
    QVERIFY(complete);
    QCOMPARE(keptNow(), kAllKept);
    const QStringList withTheLater{QStringLiteral("2"), QStringLiteral("651.50"), QStringLiteral("1800.00"),
                                   QStringLiteral("93.00"), QStringLiteral("3")};
    QCOMPARE(marchFigures(), withTheLater);
    QCOMPARE(scalar(QStringLiteral("SELECT SUM(invoices) FROM returned_invoice_days")).toInt(), 2);
    QCOMPARE(scalar(QStringLiteral("SELECT SUM(expense_count) FROM expense_day_sums")).toInt(), 4);
    QCOMPARE(indexedHolding(QStringLiteral("90102")), 1);

    // Kept by their triggers from then on.
    QVERIFY(expense(QStringLiteral("E-5"), 10, QStringLiteral("2026-03-05"), branch));
    QVERIFY(exec(QStringLiteral("DELETE FROM sale_returns WHERE return_invoice = 'R-3'")));
    QCOMPARE(marchFigures(), (QStringList{QStringLiteral("1"), QStringLiteral("661.50"), QStringLiteral("1800.00"),
                                          QStringLiteral("93.00"), QStringLiteral("3")}));
    QCOMPARE(scalar(QStringLiteral("SELECT SUM(invoices) FROM returned_invoice_days")).toInt(), 1);
}

void KeptAfterOpenTest::aRunStoppedPartWayGoesOnAtTheNextOpen()
{
    QVERIFY(fillMarch(m_session.biz.mainBranch));
    const QStringList expected = marchFigures();
    QVERIFY(dropKeptTables());

    // Killed after the returned invoices and the expenses.
    KeptAfterOpen::setPartWatch([](qint64 parts) { return parts < 2; });
    bool complete = true;
    QVERIFY(reopenAndRun(&complete));
    QVERIFY(!complete);
    QVERIFY(tableExists("returned_invoice_days"));
    QVERIFY(tableExists("expense_day_sums"));
    QVERIFY(!tableExists("job_day_sums"));
    QVERIFY(!tableExists("item_barcodes_search"));
    QCOMPARE(keptNow(), (QList<bool>{true, true, false, false, false}));
    QCOMPARE(marchFigures(), expected);
    // Rows that hold nothing, which the check passes over and a fill would not make again.
    QVERIFY(exec(QStringLiteral("INSERT INTO returned_invoice_days (branch_id, day, invoices) VALUES (99, '1999-01-01', 0)")));
    QVERIFY(exec(QStringLiteral("INSERT INTO expense_day_sums (branch_id, day, category, named, expense_count, "
                                "amount_micro) VALUES (99, '1999-01-01', '', 0, 0, 0)")));

    // The next open checks what was made and makes what is left.
    KeptAfterOpen::setPartWatch({});
    QVERIFY(reopenAndRun(&complete));
    QVERIFY(complete);
    QCOMPARE(keptNow(), kAllKept);
    QCOMPARE(marchFigures(), expected);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM returned_invoice_days WHERE branch_id = 99")).toInt(), 1);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM expense_day_sums WHERE branch_id = 99")).toInt(), 1);
    QCOMPARE(indexedHolding(QStringLiteral("90103")), 1);
}

void KeptAfterOpenTest::driftedSumsOfALargeFileAreNeverReadAndMadeAfresh()
{
    QVERIFY(fillMarch(m_session.biz.mainBranch));
    const QStringList expected = marchFigures();
    QVERIFY(exec(QStringLiteral("UPDATE returned_invoice_days SET invoices = invoices + 5")));
    QVERIFY(exec(QStringLiteral("UPDATE job_day_sums SET paid_micro = paid_micro + 1000000, estimate_micro = "
                                "estimate_micro + 7000000 WHERE day = (SELECT MAX(day) FROM job_day_sums)")));
    // Read as they are while the file stays open.
    QCOMPARE(marchFigures().first(), QStringLiteral("12"));

    bool complete = false;
    QVERIFY(reopenAndRun(&complete, [&] {
        QCOMPARE(keptNow(), (QList<bool>{false, false, false, false, true}));
        QCOMPARE(marchFigures(), expected);
    }));
    QVERIFY(complete);
    QCOMPARE(keptNow(), kAllKept);
    QCOMPARE(marchFigures(), expected);
    QCOMPARE(scalar(QStringLiteral("SELECT SUM(invoices) FROM returned_invoice_days")).toInt(), 2);
    QCOMPARE(scalar(QStringLiteral("SELECT SUM(estimate_micro) FROM job_day_sums")).toLongLong(), 1800000000LL);
}

ORVANE_TEST_GUILESS_MAIN(KeptAfterOpenTest)
#include "tst_keptafteropen.moc"
