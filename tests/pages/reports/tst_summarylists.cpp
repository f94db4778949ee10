// The business summary's top items and top customers, read from the sums kept per year and
// month: the same rows as the period's lines and invoices give, through every kind of write
// (lines and returns added, changed and taken away, a sale moved to another day or deleted, a product's price changed under lines that kept no cost, a sale dated day first),
// for whole months, most of a month, a few days, a year to date and a period across years,
// in one branch and in all; and a kept month reads no line of the documents. A file without
// the sums (or with wrong ones) opens without making them: they are filled month by month in
// the background, the lists read from the documents meanwhile, and a write during the fill,
// or a fill stopped and taken up again, still counts every sale once.

#include "reportsfixture.h"
#include "support/statementcounter.h"
#include "support/testmain.h"

#include "data/reports/businesssummaryreads.h"
#include "data/reports/periodlistfill.h"
#include "data/reports/periodlistsums.h"
#include "data/reports/reportreads.h"

#include <QLabel>
#include <QRegularExpression>
#include <QTableWidget>
#include <QSemaphore>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QtTest>

using namespace ReportsFixture;

namespace {

bool sale(const QString& id, int branch, const QVariant& customer, const QString& date, double total, double paid,
          double dueDiscount = 0)
{
    return exec(QStringLiteral("INSERT INTO sales (sale_id, branch_id, customer_name, sale_date, subtotal, total, paid, "
                               "due_discount) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                {id, branch, customer, date, total, total, paid, dueDiscount});
}

bool line(const QString& saleId, int itemId, const QVariant& name, double qty, double bonus, const QVariant& unitCost,
          double lineTotal)
{
    return exec(QStringLiteral("INSERT INTO sale_lines (sale_id, item_id, item_name, qty, bonus_qty, unit_cost, "
                               "line_total) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                {saleId, itemId, name, qty, bonus, unitCost, lineTotal});
}

bool returned(const QString& returnId, const QString& saleId, int branch)
{
    return exec(QStringLiteral("INSERT INTO sale_returns (return_invoice, sale_invoice, branch_id, return_date, "
                               "total_amount, refund_amount) VALUES (?, ?, ?, '2026-03-25', 0, 0)"),
                {returnId, saleId, branch});
}

bool returnedLine(const QString& returnId, int itemId, const QString& name, double qty, double amount, double unitCost)
{
    return exec(QStringLiteral("INSERT INTO sale_return_items (return_invoice, item_id, item_name, qty, return_amount, "
                               "unit_cost) VALUES (?, ?, ?, ?, ?, ?)"),
                {returnId, itemId, name, qty, amount, unitCost});
}

QString cents(double v)
{
    return QString::number(v, 'f', 2);
}

QStringList itemRows(const QList<BusinessSummaryReads::TopItem>& items)
{
    QStringList out;
    for (const auto& i : items)
        out << QStringLiteral("%1|%2|%3|%4").arg(i.name, cents(i.qty), cents(i.sale), cents(i.cost));
    return out;
}

QStringList customerRows(const QList<BusinessSummaryReads::TopCustomer>& customers)
{
    QStringList out;
    for (const auto& c : customers)
        out << QStringLiteral("%1|%2|%3|%4").arg(c.name, cents(c.total), cents(c.paid), cents(c.dueDiscount));
    return out;
}

// What the period's lines, returns and invoices themselves give.
QStringList itemsOfDocuments(const QString& from, const QString& to, const QString& filter,
                             const QSqlDatabase& db = FixtureBasics::db(), int limit = 10)
{
    QStringList out;
    QSqlQuery q(db);
    const QVariantList period = ReportReads::period(from, to);
    if (!ReportReads::run(q, BusinessSummaryReads::itemSalesSql(filter) + QStringLiteral(" ORDER BY 3 DESC, name IS NULL, name LIMIT %1").arg(limit),
                          period + period + period))
        return {QStringLiteral("failed")};
    while (q.next())
        out << QStringLiteral("%1|%2|%3|%4").arg(q.value(0).toString(), cents(q.value(1).toDouble()),
                                                 cents(q.value(2).toDouble()), cents(q.value(3).toDouble()));
    return out;
}

QStringList customersOfDocuments(const QString& from, const QString& to, const QString& filter,
                                 const QSqlDatabase& db = FixtureBasics::db(), int limit = 10)
{
    QStringList out;
    QSqlQuery q(db);
    if (!ReportReads::run(q,
                          QStringLiteral("SELECT COALESCE(customer_name,'(Walk-in)'), TOTAL(total), TOTAL(paid), "
                                         "TOTAL(COALESCE(due_discount,0)) FROM sales s WHERE sale_date >= ? AND "
                                         "sale_date < ?%1 GROUP BY customer_name ORDER BY SUM(total) DESC, "
                                         "customer_name IS NULL, customer_name LIMIT %2")
                              .arg(filter)
                              .arg(limit),
                          ReportReads::period(from, to)))
        return {QStringLiteral("failed")};
    while (q.next())
        out << QStringLiteral("%1|%2|%3|%4").arg(q.value(0).toString(), cents(q.value(1).toDouble()),
                                                 cents(q.value(2).toDouble()), cents(q.value(3).toDouble()));
    return out;
}

} // namespace

class TestSummaryLists : public QObject
{
    Q_OBJECT

    DashboardSession m_session;
    int m_adapter = 0, m_battery = 0, m_cable = 0;

    // Sales in two branches from December 2025 to March 2026, then changed.
    void fillShop()
    {
        const int main = m_session.biz.mainBranch;
        const int other = m_session.biz.secondBranch;
        m_adapter = stockedItem(QStringLiteral("Adapter"), 10, {}, 50);
        m_battery = stockedItem(QStringLiteral("Battery"), 5, {}, 20);
        m_cable = stockedItem(QStringLiteral("Cable"), 5, {}, 4);
        QVERIFY(m_adapter > 0 && m_battery > 0 && m_cable > 0);

        QVERIFY(sale(QStringLiteral("S-1"), main, QStringLiteral("Karim"), QStringLiteral("2026-03-05 10:00:00"), 500, 450, 50));
        QVERIFY(line(QStringLiteral("S-1"), m_adapter, QStringLiteral("Adapter"), 2, 1, 10.0, 500));
        QVERIFY(sale(QStringLiteral("S-2"), main, QVariant(), QStringLiteral("2026-03-31 23:00:00"), 307, 100));
        QVERIFY(line(QStringLiteral("S-2"), m_battery, QStringLiteral("Battery"), 3, 0, QVariant(), 300));
        QVERIFY(line(QStringLiteral("S-2"), m_cable, QVariant(), 1, 0, QVariant(), 7));
        QVERIFY(sale(QStringLiteral("S-3"), other, QStringLiteral("Rahim"), QStringLiteral("2026-03-10 09:00:00"), 120, 120));
        QVERIFY(line(QStringLiteral("S-3"), m_adapter, QStringLiteral("Adapter"), 1, 0, 12.0, 120));
        QVERIFY(sale(QStringLiteral("S-4"), main, QStringLiteral("Karim"), QStringLiteral("2026-01-15 12:00:00"), 800, 800));
        QVERIFY(line(QStringLiteral("S-4"), m_cable, QStringLiteral("Cable"), 4, 0, 30.0, 800));
        QVERIFY(returned(QStringLiteral("R-1"), QStringLiteral("S-4"), main));
        QVERIFY(returnedLine(QStringLiteral("R-1"), m_cable, QStringLiteral("Cable"), 1, 200, 30));
        QVERIFY(returned(QStringLiteral("R-2"), QStringLiteral("S-1"), main));
        QVERIFY(returnedLine(QStringLiteral("R-2"), m_adapter, QStringLiteral("Adapter"), 1, 150, 10));
        QVERIFY(sale(QStringLiteral("S-5"), main, QStringLiteral("Sumi"), QStringLiteral("2025-12-31 18:00:00"), 60, 0));
        QVERIFY(line(QStringLiteral("S-5"), m_adapter, QStringLiteral("Adapter"), 1, 0, 9.0, 60));
        // Stored day first: a read of the documents finds it by text, not in March.
        QVERIFY(sale(QStringLiteral("S-6"), main, QStringLiteral("Sumi"), QStringLiteral("2026-03-7 10:00"), 45, 45));
        QVERIFY(line(QStringLiteral("S-6"), m_battery, QStringLiteral("Battery"), 1, 0, QVariant(), 45));
        QVERIFY(sale(QStringLiteral("S-7"), main, QStringLiteral("Karim"), QStringLiteral("2026-03-20 10:00:00"), 999, 0));
        QVERIFY(line(QStringLiteral("S-7"), m_cable, QStringLiteral("Cable"), 9, 0, 1.0, 999));
        QVERIFY(sale(QStringLiteral("S-8"), main, QStringLiteral("Rahim"), QStringLiteral("2026-02-10 10:00:00"), 210, 10));
        QVERIFY(line(QStringLiteral("S-8"), m_battery, QStringLiteral("Battery"), 2, 0, QVariant(), 210));
        QVERIFY(sale(QStringLiteral("S-9"), main, QStringLiteral("Rahim"), QStringLiteral("2026-03-29 10:00:00"), 77, 77));
        QVERIFY(line(QStringLiteral("S-9"), m_adapter, QStringLiteral("Adapter"), 1, 0, 11.0, 77));
        // March in the other branch: names that rank apart in each branch and together
        // (Adapter, Charger and Earphone each 707 over both, Adil and Zara 707 each), so a
        // short list cuts through equal figures from two branches.
        QVERIFY(sale(QStringLiteral("S-40"), other, QStringLiteral("Zara"), QStringLiteral("2026-03-15 10:00:00"), 707, 700));
        QVERIFY(line(QStringLiteral("S-40"), m_battery, QStringLiteral("Earphone"), 1, 0, 100.0, 707));
        QVERIFY(sale(QStringLiteral("S-41"), other, QStringLiteral("Karim"), QStringLiteral("2026-03-16 10:00:00"), 700, 0));
        QVERIFY(line(QStringLiteral("S-41"), m_cable, QStringLiteral("Charger"), 2, 0, 50.0, 700));
        QVERIFY(sale(QStringLiteral("S-42"), other, QStringLiteral("Rahim"), QStringLiteral("2026-03-17 10:00:00"), 642, 642));
        QVERIFY(line(QStringLiteral("S-42"), m_adapter, QStringLiteral("Dongle"), 1, 0, QVariant(), 642));
        QVERIFY(sale(QStringLiteral("S-43"), other, QStringLiteral("Adil"), QStringLiteral("2026-03-18 10:00:00"), 707, 0));
        QVERIFY(line(QStringLiteral("S-43"), m_cable, QStringLiteral("Charger"), 1, 0, 1.0, 7));
        // December: Cord, 600 in each branch, ties with Zed's 1,200 in the main branch alone
        // and comes first by its name, though it stands behind two names of 600 in each.
        const QList<std::tuple<const char*, int, const char*, double>> december = {
            {"S-50", main, "Zed", 1200}, {"S-51", main, "Alpha", 600}, {"S-52", main, "Cord", 600},
            {"S-53", other, "Bolt", 600}, {"S-54", other, "Bulb", 600}, {"S-55", other, "Cord", 600},
        };
        for (const auto& [id, branch, name, total] : december) {
            QVERIFY(sale(QLatin1String(id), branch, QLatin1String(name), QStringLiteral("2025-12-12 10:00:00"), total,
                         total));
            QVERIFY(line(QLatin1String(id), m_adapter, QLatin1String(name), 1, 0, 10.0, total));
        }

        // The changes: a deleted sale, a sale moved into March, a line changed, a returned line
        // gone, a product's price moved under its uncosted lines, a payment taken.
        QVERIFY(exec(QStringLiteral("DELETE FROM sales WHERE sale_id = 'S-7'")));
        QVERIFY(exec(QStringLiteral("DELETE FROM sale_lines WHERE sale_id = 'S-7'")));
        QVERIFY(exec(QStringLiteral("UPDATE sales SET sale_date = '2026-03-12 10:00:00' WHERE sale_id = 'S-8'")));
        QVERIFY(exec(QStringLiteral("UPDATE sale_lines SET qty = 3, line_total = 510 WHERE sale_id = 'S-1'")));
        QVERIFY(exec(QStringLiteral("UPDATE sales SET total = 510, paid = 460 WHERE sale_id = 'S-1'")));
        QVERIFY(exec(QStringLiteral("DELETE FROM sale_return_items WHERE return_invoice = 'R-2'")));
        QVERIFY(exec(QStringLiteral("UPDATE items SET purchase_price = 25 WHERE id = ?"), {m_battery}));
        QVERIFY(exec(QStringLiteral("UPDATE sales SET paid = 307 WHERE sale_id = 'S-2'")));
    }

    void compareWithDocuments(const QString& filter, QSqlDatabase db = FixtureBasics::db())
    {
        const QList<std::pair<const char*, const char*>> periods = {
            {"2026-03-01", "2026-03-31"}, {"2026-03-01", "2026-03-28"}, {"2026-03-05", "2026-03-12"},
            {"2026-01-01", "2026-12-28"}, {"2025-12-01", "2026-03-30"}, {"2025-12-31", "2025-12-31"},
            {"2026-02-01", "2026-02-28"}, {"2025-01-01", "2026-12-31"}, {"2025-12-01", "2025-12-31"},
        };
        // Whole lists, and short ones that stop the kept indexes' walks early.
        for (const auto& [from, to] : periods) {
            for (const int limit : {10, 3, 1}) {
                const QString a = QString::fromLatin1(from);
                const QString b = QString::fromLatin1(to);
                const auto items = PeriodListSums::topItems(db, a, b, filter, limit);
                const auto customers = PeriodListSums::topCustomers(db, a, b, filter, limit);
                QVERIFY2(items && customers, qPrintable(a + QLatin1Char(' ') + b));
                QCOMPARE(itemRows(*items), itemsOfDocuments(a, b, filter, db, limit));
                QCOMPARE(customerRows(*customers), customersOfDocuments(a, b, filter, db, limit));
            }
        }
    }

    // The lists the summary shows for a period are what the documents give, whether read
    // from the kept sums or not.
    void listsAsTheDocumentsGiveThem(const QString& from, const QString& to)
    {
        const BusinessSummaryReads::Scope scope = BusinessSummaryReads::branchViewScope();
        BusinessSummaryReads::Summary lists;
        BusinessSummaryReads::readLists(FixtureBasics::db(), from, to, scope, &lists);
        QCOMPARE(itemRows(lists.topItems), itemsOfDocuments(from, to, scope.saleAlias));
        QCOMPARE(customerRows(lists.topCustomers), customersOfDocuments(from, to, scope.saleAlias));
    }

    static qint64 count(const QString& sql)
    {
        QSqlQuery q(FixtureBasics::db());
        return q.exec(sql) && q.next() ? q.value(0).toLongLong() : -1;
    }

    // Starts the background fill and waits for it to end: whether it left nothing to fill.
    static bool fillInBackground()
    {
        QSignalSpy ended(&PeriodListFill::instance(), &PeriodListFill::finished);
        PeriodListFill::instance().request();
        if (!ended.wait(60000))
            return false;
        return ended.first().first().toBool();
    }

    // Starts the background fill and waits until its thread has filled one month and waits
    // there for `resumed`; false when the run ended first.
    static bool fillPausedAfterAMonth(QSemaphore& resumed, const QSignalSpy& ended)
    {
        auto paused = std::make_shared<QSemaphore>();
        PeriodListFill::setMonthWatch([paused, &resumed](qint64 months) {
            if (months == 1) {
                paused->release();
                resumed.acquire();
            }
            return true;
        });
        PeriodListFill::instance().request();
        while (!paused->tryAcquire() && ended.isEmpty())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        return ended.isEmpty();
    }

    void checkFilled()
    {
        QVERIFY(PeriodListSums::kept(FixtureBasics::db()));
        QCOMPARE(PeriodListSums::fillLeft(FixtureBasics::db()), 0);
        compareWithDocuments(QStringLiteral(" AND s.branch_id=%1").arg(m_session.biz.mainBranch));
        compareWithDocuments(QStringLiteral(" AND s.branch_id IN (SELECT id FROM branches)"));
        compareWithDocuments(QString());
    }

private slots:
    void initTestCase() { QVERIFY(m_session.open()); }
    void init()
    {
        resetAsAdmin(m_session);
        QSqlDatabase db = FixtureBasics::db();
        if (!PeriodListSums::kept(db))
            QVERIFY(PeriodListSums::rebuild(db));
        for (const char* table : {"sales", "sale_lines", "sale_returns", "sale_return_items"})
            exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table)));
    }
    void cleanupTestCase() { m_session.env.reset(); }

    // March in the main branch, worked out by hand from the writes above.
    void marchByHand()
    {
        fillShop();
        QVERIFY(PeriodListSums::kept(FixtureBasics::db()));
        const QString main = QStringLiteral(" AND s.branch_id=%1").arg(m_session.biz.mainBranch);
        const auto items = PeriodListSums::topItems(FixtureBasics::db(), QStringLiteral("2026-03-01"),
                                                    QStringLiteral("2026-03-31"), main, 10);
        QVERIFY(items);
        // Adapter: S-1 (3 + 1 bonus at 10, 510; its return's line was taken away) and S-9 (11,
        // 77). Battery: S-8 moved in (2 at the new 25, 210), S-2 (3 at 25, 300) and S-6, found
        // by its text (1 at 25, 45). The unnamed line of S-2: 1 cable at the new price 4.
        QCOMPARE(itemRows(*items), (QStringList{QStringLiteral("Adapter|5.00|587.00|51.00"),
                                                QStringLiteral("Battery|6.00|555.00|150.00"),
                                                QStringLiteral("|1.00|7.00|4.00")}));
        const auto customers = PeriodListSums::topCustomers(FixtureBasics::db(), QStringLiteral("2026-03-01"),
                                                            QStringLiteral("2026-03-31"), main, 10);
        QVERIFY(customers);
        QCOMPARE(customerRows(*customers), (QStringList{QStringLiteral("Karim|510.00|460.00|50.00"),
                                                        QStringLiteral("(Walk-in)|307.00|307.00|0.00"),
                                                        QStringLiteral("Rahim|287.00|87.00|0.00"),
                                                        QStringLiteral("Sumi|45.00|45.00|0.00")}));
        // The month before the 29th leaves S-9 and S-2 out, and S-6 too: by its text it comes
        // after the 28th.
        const auto early = PeriodListSums::topItems(FixtureBasics::db(), QStringLiteral("2026-03-01"),
                                                    QStringLiteral("2026-03-28"), main, 10);
        QVERIFY(early);
        QCOMPARE(itemRows(*early), (QStringList{QStringLiteral("Adapter|4.00|510.00|40.00"),
                                                QStringLiteral("Battery|2.00|210.00|50.00")}));
        // January: S-4's four cables less the one returned.
        const auto january = PeriodListSums::topItems(FixtureBasics::db(), QStringLiteral("2026-01-01"),
                                                      QStringLiteral("2026-01-31"), main, 10);
        QVERIFY(january);
        QCOMPARE(itemRows(*january), (QStringList{QStringLiteral("Cable|3.00|600.00|90.00")}));
        // Both branches, the lists cut short: three names of 707 by name (Adapter with S-3's
        // 120 of the other branch, Charger and Earphone of the other branch alone), and the
        // customers by their sums over both.
        const QString both = QStringLiteral(" AND s.branch_id IN (SELECT id FROM branches)");
        const auto three = PeriodListSums::topItems(FixtureBasics::db(), QStringLiteral("2026-03-01"),
                                                    QStringLiteral("2026-03-31"), both, 3);
        QVERIFY(three);
        QCOMPARE(itemRows(*three), (QStringList{QStringLiteral("Adapter|6.00|707.00|63.00"),
                                                QStringLiteral("Charger|3.00|707.00|101.00"),
                                                QStringLiteral("Earphone|1.00|707.00|100.00")}));
        const auto first = PeriodListSums::topCustomers(FixtureBasics::db(), QStringLiteral("2026-03-01"),
                                                        QStringLiteral("2026-03-31"), both, 3);
        QVERIFY(first);
        QCOMPARE(customerRows(*first), (QStringList{QStringLiteral("Karim|1210.00|460.00|50.00"),
                                                    QStringLiteral("Rahim|1049.00|849.00|0.00"),
                                                    QStringLiteral("Adil|707.00|0.00|0.00")}));
    }

    void everyPeriodAsTheDocumentsGiveIt()
    {
        fillShop();
        compareWithDocuments(QStringLiteral(" AND s.branch_id=%1").arg(m_session.biz.mainBranch));
        compareWithDocuments(QStringLiteral(" AND s.branch_id IN (SELECT id FROM branches)"));
        compareWithDocuments(QString());
        // Made afresh from the documents, the sums are the same.
        QSqlDatabase db = FixtureBasics::db();
        QVERIFY(PeriodListSums::rebuild(db));
        compareWithDocuments(QString());
    }

    // Sums that disagree with the documents, or a trigger gone, are found when the file opens
    // and filled afresh in the background; meanwhile the lists read the documents.
    void wrongSumsAreMadeAfresh()
    {
        fillShop();
        QSqlDatabase db = FixtureBasics::db();
        QVERIFY(exec(QStringLiteral("UPDATE item_period_sums SET sale_micro = sale_micro + 1000000")));
        QVERIFY(exec(QStringLiteral("UPDATE customer_period_sums SET paid_micro = paid_micro + 1000000")));
        const auto setAside = [] {
            return count(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name IN "
                                        "('retired_item_period_sums','retired_customer_period_sums',"
                                        "'retired_item_name_period_sums')"));
        };
        QVERIFY(PeriodListSums::ensureSchema(db));
        QVERIFY(!PeriodListSums::kept(db));
        // The wrong tables are set aside, not dropped at the open (dropping frees every page
        // they hold); the background fill drops them.
        QCOMPARE(setAside(), 3);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM retired_item_period_sums")) > 0, true);
        QVERIFY(!PeriodListSums::topItems(db, QStringLiteral("2026-03-01"), QStringLiteral("2026-03-31"), QString(), 10));
        listsAsTheDocumentsGiveThem(QStringLiteral("2026-03-01"), QStringLiteral("2026-03-31"));
        QVERIFY(fillInBackground());
        checkFilled();
        QCOMPARE(setAside(), 0);
        // Sums that agree are trusted at every open, whichever month is looked at.
        for (int open = 0; open < 12; ++open) {
            QVERIFY(PeriodListSums::ensureSchema(db));
            QVERIFY(PeriodListSums::kept(db));
        }
        // The items' cost alone wrong is found too.
        QVERIFY(exec(QStringLiteral("UPDATE item_period_sums SET cost_micro = cost_micro + 1000000")));
        QVERIFY(PeriodListSums::ensureSchema(db));
        QVERIFY(!PeriodListSums::kept(db));
        QVERIFY(fillInBackground());
        checkFilled();
        // And the names' sums the top items are ranked by.
        QVERIFY(exec(QStringLiteral("UPDATE item_name_period_sums SET sale_micro = sale_micro + 1000000")));
        QVERIFY(PeriodListSums::ensureSchema(db));
        QVERIFY(!PeriodListSums::kept(db));
        QVERIFY(fillInBackground());
        checkFilled();

        QVERIFY(exec(QStringLiteral("DROP TRIGGER trg_pls_sale_lines_insert")));
        QVERIFY(!PeriodListSums::kept(db));
        QVERIFY(!PeriodListSums::topItems(db, QStringLiteral("2026-03-01"), QStringLiteral("2026-03-31"), QString(), 10));
        QVERIFY(sale(QStringLiteral("S-10"), m_session.biz.mainBranch, QStringLiteral("Nila"),
                     QStringLiteral("2026-03-15 10:00:00"), 5000, 5000));
        QVERIFY(line(QStringLiteral("S-10"), m_cable, QStringLiteral("Cable"), 50, 0, 2.0, 5000));
        BusinessSummaryReads::Summary lists;
        BusinessSummaryReads::readLists(db, QStringLiteral("2026-03-01"), QStringLiteral("2026-03-31"),
                                        BusinessSummaryReads::branchViewScope(), &lists);
        QVERIFY(!lists.topItems.isEmpty());
        QCOMPARE(lists.topItems.first().name, QStringLiteral("Cable"));
        QCOMPARE(lists.topItems.first().sale, 5000.0);
        QVERIFY(PeriodListSums::ensureSchema(db));
        QVERIFY(fillInBackground());
        checkFilled();
    }

    // The open holds a month against the kept day sums, which keep no item's sale: sums
    // wrong in that alone are found by the run after the window shows, which reads the month's
    // documents and fills the sums afresh; sums that agree it leaves as they are.
    void wrongItemSalesAreFoundAfterTheWindowShows()
    {
        fillShop();
        QSqlDatabase db = FixtureBasics::db();
        QVERIFY(exec(QStringLiteral("UPDATE item_period_sums SET sale_micro = sale_micro + 1000000")));
        QVERIFY(PeriodListSums::ensureSchema(db));
        QSignalSpy ended(&PeriodListFill::instance(), &PeriodListFill::finished);
        QSignalSpy progress(&PeriodListFill::instance(), &PeriodListFill::progressChanged);
        PeriodListFill::instance().requestCheck();
        QVERIFY(ended.wait(60000));
        QVERIFY(ended.first().first().toBool());
        QVERIFY(!progress.isEmpty());
        checkFilled();

        ended.clear();
        progress.clear();
        PeriodListFill::instance().requestCheck();
        QVERIFY(ended.wait(60000));
        QVERIFY(ended.first().first().toBool());
        QCOMPARE(progress.count(), 0);
        checkFilled();
    }

    // A file of a version that kept no such sums opens with the tables empty and the months
    // listed, not filled: the lists read the documents until the background fill is done.
    void aFileWithoutTheSumsOpensWithoutFillingThem()
    {
        fillShop();
        QSqlDatabase db = FixtureBasics::db();
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'trigger' AND name LIKE 'trg_pls_%'")));
        QStringList triggers;
        while (q.next())
            triggers << q.value(0).toString();
        QVERIFY(!triggers.isEmpty());
        for (const QString& t : std::as_const(triggers))
            QVERIFY(exec(QStringLiteral("DROP TRIGGER %1").arg(t)));
        for (const char* table : {"item_period_sums", "customer_period_sums", "period_sums_fill"})
            QVERIFY(exec(QStringLiteral("DROP TABLE %1").arg(QLatin1String(table))));

        QVERIFY(PeriodListSums::ensureSchema(db));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM item_period_sums")), 0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM customer_period_sums")), 0);
        // December 2025, January and March 2026 (S-8 moved out of February, S-6's day-first
        // date under March's head).
        QVERIFY(q.exec(QStringLiteral("SELECT group_concat(period, ' ') FROM (SELECT period FROM period_sums_fill "
                                      "ORDER BY period)")) && q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("2025-12 2026-01 2026-03"));
        q.finish();
        QVERIFY(!PeriodListSums::kept(db));
        listsAsTheDocumentsGiveThem(QStringLiteral("2026-03-01"), QStringLiteral("2026-03-31"));
        listsAsTheDocumentsGiveThem(QStringLiteral("2025-01-01"), QStringLiteral("2026-12-31"));

        QVERIFY(fillInBackground());
        checkFilled();
        listsAsTheDocumentsGiveThem(QStringLiteral("2026-03-01"), QStringLiteral("2026-03-31"));
    }

    // Sales written while the fill is under way, between two of its months, into a month
    // filled, a month still listed and a month never listed, are each counted once.
    void aSaleWrittenDuringTheFillCountsOnce()
    {
        fillShop();
        QSqlDatabase db = FixtureBasics::db();
        QVERIFY(PeriodListSums::install(db));
        QSemaphore resumed;
        QSignalSpy ended(&PeriodListFill::instance(), &PeriodListFill::finished);
        // The run's thread waits after its first month (December 2025) for these writes.
        QVERIFY(fillPausedAfterAMonth(resumed, ended));
        QVERIFY(!PeriodListSums::kept(db));
        const int main = m_session.biz.mainBranch;
        const bool written = sale(QStringLiteral("S-11"), main, QStringLiteral("Sumi"), QStringLiteral("2025-12-20 10:00:00"), 400, 400)
            && line(QStringLiteral("S-11"), m_battery, QStringLiteral("Battery"), 4, 0, 20.0, 400)
            && sale(QStringLiteral("S-12"), main, QStringLiteral("Nila"), QStringLiteral("2026-03-02 10:00:00"), 900, 900)
            && line(QStringLiteral("S-12"), m_cable, QStringLiteral("Cable"), 9, 0, 4.0, 900)
            && sale(QStringLiteral("S-13"), main, QStringLiteral("Nila"), QStringLiteral("2026-02-02 10:00:00"), 70, 70)
            && line(QStringLiteral("S-13"), m_adapter, QStringLiteral("Adapter"), 1, 0, 10.0, 70)
            && exec(QStringLiteral("UPDATE sales SET sale_date = '2026-03-03 10:00:00' WHERE sale_id = 'S-5'"));
        resumed.release();
        QVERIFY(written);
        QVERIFY(ended.wait(60000));
        QVERIFY(ended.first().first().toBool());
        checkFilled();
        const auto march = PeriodListSums::topCustomers(db, QStringLiteral("2026-03-01"), QStringLiteral("2026-03-31"),
                                                        QStringLiteral(" AND s.branch_id=%1").arg(main), 1);
        QVERIFY(march);
        QCOMPARE(customerRows(*march), QStringList{QStringLiteral("Nila|900.00|900.00|0.00")});
    }

    // A fill stopped after a month (a quit, a crash) is taken up again at the next open, not
    // started afresh, and ends with the sums right, writes while it was stopped included.
    void aStoppedFillGoesOnAtTheNextOpen()
    {
        fillShop();
        QSqlDatabase db = FixtureBasics::db();
        QVERIFY(PeriodListSums::install(db));
        const qint64 listed = PeriodListSums::fillLeft(db);
        QCOMPARE(listed, 3);
        PeriodListFill::setMonthWatch([](qint64 months) { return months < 2; });
        QVERIFY(!fillInBackground());
        QCOMPARE(PeriodListSums::fillLeft(db), listed - 2);
        QVERIFY(!PeriodListSums::kept(db));
        PeriodListFill::setMonthWatch({});

        const int main = m_session.biz.mainBranch;
        QVERIFY(sale(QStringLiteral("S-14"), main, QStringLiteral("Sumi"), QStringLiteral("2025-12-02 10:00:00"), 300, 300));
        QVERIFY(line(QStringLiteral("S-14"), m_adapter, QStringLiteral("Adapter"), 3, 0, 10.0, 300));
        QVERIFY(exec(QStringLiteral("DELETE FROM sales WHERE sale_id = 'S-4'")));
        QVERIFY(exec(QStringLiteral("DELETE FROM sale_lines WHERE sale_id = 'S-4'")));
        QVERIFY(exec(QStringLiteral("UPDATE sale_lines SET qty = 5, line_total = 900 WHERE sale_id = 'S-3'")));
        listsAsTheDocumentsGiveThem(QStringLiteral("2025-12-01"), QStringLiteral("2026-03-31"));

        // The next open finds the list and leaves it as it is.
        QVERIFY(PeriodListSums::ensureSchema(db));
        QCOMPARE(PeriodListSums::fillLeft(db), listed - 2);
        QVERIFY(fillInBackground());
        checkFilled();
    }

    // A file whose sales table stores a date as it is given (an older table's declared type)
    // can hold a sale dated by a number, or by bytes. No period's text bounds take either in,
    // so the documents count them in no period; the sums, kept as they are written or filled
    // afresh, count them nowhere either, and filling such a file comes to an end.
    void aSaleDatedByANumberCountsAsInTheDocuments()
    {
        fillShop();
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString copy = dir.filePath(QStringLiteral("numbers.db"));
        QVERIFY(exec(QStringLiteral("VACUUM INTO '%1'").arg(copy)));
        const QString name = QStringLiteral("dated_by_numbers");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(copy);
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("PRAGMA writable_schema = ON")));
            QVERIFY(q.exec(QStringLiteral("UPDATE sqlite_master SET sql = replace(sql, 'sale_date TEXT', "
                                          "'sale_date NUMERIC') WHERE type = 'table' AND name = 'sales'")));
            QCOMPARE(q.numRowsAffected(), 1);
            QVERIFY(q.exec(QStringLiteral("PRAGMA writable_schema = OFF")));
            q.finish();
            db.close();
            QVERIFY(db.open());
            const int main = m_session.biz.mainBranch;
            const auto write = [&](const QString& sql, const QVariantList& binds) {
                QSqlQuery w(db);
                w.prepare(sql);
                for (const QVariant& v : binds)
                    w.addBindValue(v);
                return w.exec();
            };
            const QString insertSale = QStringLiteral("INSERT INTO sales (sale_id, branch_id, customer_name, sale_date, "
                                                      "subtotal, total, paid) VALUES (?, ?, ?, ?, ?, ?, ?)");
            const QString insertLine = QStringLiteral("INSERT INTO sale_lines (sale_id, item_id, item_name, qty, "
                                                      "unit_cost, line_total) VALUES (?, ?, ?, ?, ?, ?)");
            // As text, 20251231 falls between the first of December 2025 and 2026; as the
            // number it is stored as, before every date.
            QVERIFY(write(insertSale, {QStringLiteral("S-20"), main, QStringLiteral("Nila"), 20251231, 9000, 9000, 9000}));
            QVERIFY(write(insertLine, {QStringLiteral("S-20"), m_cable, QStringLiteral("Cable"), 90, 1.0, 9000}));
            QVERIFY(write(insertSale, {QStringLiteral("S-21"), main, QStringLiteral("Nila"), 20260315.5, 800, 800, 800}));
            QVERIFY(write(insertLine, {QStringLiteral("S-21"), m_adapter, QStringLiteral("Adapter"), 8, 10.0, 800}));
            {
                QSqlQuery t(db);
                QVERIFY(t.exec(QStringLiteral("SELECT group_concat(typeof(sale_date)) FROM sales WHERE sale_id IN "
                                              "('S-20','S-21')")) && t.next());
                QCOMPARE(t.value(0).toString(), QStringLiteral("integer,real"));
            }
            QVERIFY(PeriodListSums::kept(db));
            const QString branch = QStringLiteral(" AND s.branch_id=%1").arg(main);
            compareWithDocuments(branch, db);
            compareWithDocuments(QString(), db);
            if (QTest::currentTestFailed())
                return;
            const auto keptRows = [&db] {
                QStringList out;
                QSqlQuery k(db);
                for (const char* table : {"item_period_sums", "customer_period_sums"}) {
                    k.exec(QStringLiteral("SELECT * FROM %1 WHERE row_count <> 0 ORDER BY 1, 2, 3, 4, 5")
                               .arg(QLatin1String(table)));
                    while (k.next()) {
                        QStringList row;
                        for (int c = 0; c < k.record().count(); ++c)
                            row << k.value(c).toString();
                        out << row.join(QLatin1Char('|'));
                    }
                }
                return out;
            };
            const QStringList written = keptRows();

            // Filled afresh, the sums are those the writes kept.
            QVERIFY(PeriodListSums::install(db));
            int months = 0;
            for (int step = PeriodListSums::fillNext(db); step > 0 && months < 100; step = PeriodListSums::fillNext(db))
                ++months;
            QVERIFY(PeriodListSums::kept(db));
            QCOMPARE(keptRows(), written);

            // Bytes for a date, as a pull of a damaged record could leave: the list of months
            // to fill ends all the same, and the sale is counted nowhere.
            QVERIFY(write(insertSale, {QStringLiteral("S-22"), main, QStringLiteral("Nila"),
                                       QByteArray("2025-12-15 10:00:00"), 700, 700, 700}));
            QVERIFY(write(insertLine, {QStringLiteral("S-22"), m_battery, QStringLiteral("Battery"), 7, 5.0, 700}));
            compareWithDocuments(branch, db);
            if (QTest::currentTestFailed())
                return;
            QVERIFY(PeriodListSums::install(db));
            {
                QSqlQuery t(db);
                QVERIFY(t.exec(QStringLiteral("SELECT group_concat(period, ' ') FROM (SELECT period FROM "
                                              "period_sums_fill ORDER BY period)")) && t.next());
                QCOMPARE(t.value(0).toString(), QStringLiteral("2025-12 2026-01 2026-03"));
            }
            while (PeriodListSums::fillNext(db) > 0) {
            }
            QVERIFY(PeriodListSums::kept(db));
            compareWithDocuments(branch, db);
            compareWithDocuments(QString(), db);
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }

    // Until the fill has ended, the business summary says that its top lists are being
    // prepared, and shows them as the documents give them; the notice goes when it ends.
    void theSummarySaysWhileItsListsArePrepared()
    {
        fillShop();
        QSqlDatabase db = FixtureBasics::db();
        QVERIFY(PeriodListSums::install(db));
        QSemaphore resumed;
        QSignalSpy ended(&PeriodListFill::instance(), &PeriodListFill::finished);
        QVERIFY(fillPausedAfterAMonth(resumed, ended));

        ReportsWidget page;
        page.resize(1280, 900);
        page.show();
        ReportsTestAccess::showMarch(page, QStringLiteral("business_summary"));
        auto* notice = page.findChild<QLabel*>(QStringLiteral("summaryWaitNotice"));
        const bool shown = notice && notice->isVisibleTo(&page);
        const QString said = notice ? notice->text() : QString();
        // The lists on show are the documents' own.
        const QString scope = BusinessSummaryReads::branchViewScope().saleAlias;
        QStringList onShow, ofDocuments;
        for (int r = 0; page.bsTopItems && r < page.bsTopItems->rowCount() - 1; ++r)
            onShow << page.bsTopItems->item(r, 0)->text() + QLatin1Char('|') + page.bsTopItems->item(r, 2)->text();
        for (const QString& row : itemsOfDocuments(QStringLiteral("2026-03-01"), QStringLiteral("2026-03-31"), scope)) {
            const QStringList cells = row.split(QLatin1Char('|'));
            ofDocuments << cells.value(0) + QLatin1Char('|') + ReportsTestAccess::money(page, cells.value(2).toDouble());
        }
        resumed.release();
        QVERIFY(ended.wait(60000));
        QVERIFY(ended.first().first().toBool());
        QVERIFY(shown);
        QCOMPARE(said, QStringLiteral("Top lists are being prepared…"));
        QVERIFY(!onShow.isEmpty());
        QCOMPARE(onShow, ofDocuments);
        // The run's end, not a look now and then, takes the notice away.
        QVERIFY(!notice->isVisibleTo(&page));
        checkFilled();
    }

    // A month kept whole (and a year less the days not asked) reads no line nor invoice.
    void aKeptMonthReadsNoDocument()
    {
        fillShop();
        const QString filter = QStringLiteral(" AND s.branch_id=%1").arg(m_session.biz.mainBranch);
        StatementCounter counter(FixtureBasics::db());
        QVERIFY(counter.isAttached());
        QVERIFY(PeriodListSums::topItems(FixtureBasics::db(), QStringLiteral("2026-03-01"), QStringLiteral("2026-03-31"),
                                         filter, 10));
        QVERIFY(PeriodListSums::topCustomers(FixtureBasics::db(), QStringLiteral("2026-03-01"),
                                             QStringLiteral("2026-03-31"), filter, 10));
        QCOMPARE(counter.count(QStringLiteral("sale_lines")), 0);
        QCOMPARE(counter.count(QStringLiteral("FROM sales")), 0);
        counter.clear();
        // The year to the 28th of December: the kept year less three days of documents.
        QVERIFY(PeriodListSums::topItems(FixtureBasics::db(), QStringLiteral("2026-01-01"), QStringLiteral("2026-12-28"),
                                         filter, 10));
        const QString plans = counter.plans(FixtureBasics::db(), QStringLiteral("item_period_sums"));
        // The documents by their date and sale indexes, the kept rows by their key.
        static const QRegularExpression scanned(QStringLiteral("^SCAN (s|l|r|ri)\\b"),
                                                QRegularExpression::MultilineOption);
        QVERIFY2(plans.contains(QLatin1String("USING PRIMARY KEY (period=?")), qPrintable(plans));
        QVERIFY2(!plans.contains(scanned), qPrintable(plans));
        // Both branches' March ranked down their kept indexes in order, nothing sorted.
        counter.clear();
        const QString both = QStringLiteral(" AND s.branch_id IN (SELECT id FROM branches)");
        QVERIFY(PeriodListSums::topItems(FixtureBasics::db(), QStringLiteral("2026-03-01"), QStringLiteral("2026-03-31"),
                                         both, 1));
        QVERIFY(PeriodListSums::topCustomers(FixtureBasics::db(), QStringLiteral("2026-03-01"),
                                             QStringLiteral("2026-03-31"), both, 1));
        QCOMPARE(counter.count(QStringLiteral("sale_lines")), 0);
        for (const char* index : {"idx_pls_item_rank", "idx_pls_customer_rank"}) {
            const QString walks = counter.plans(FixtureBasics::db(), QStringLiteral("INDEXED BY ") + QLatin1String(index));
            QVERIFY2(walks.contains(QLatin1String(index)) && !walks.contains(QLatin1String("TEMP B-TREE")),
                     qPrintable(walks));
        }
    }

    void spansOfAPeriod()
    {
        // This month to the 28th: the kept month less the three days after.
        QList<PeriodListSums::Span> p = PeriodListSums::spans(QDate(2026, 12, 1), QDate(2026, 12, 28));
        QCOMPARE(p.size(), 2);
        QCOMPARE(p.at(0).from, QDate(2026, 12, 29));
        QCOMPARE(p.at(0).sign, -1);
        QCOMPARE(p.at(1).kept, QStringLiteral("2026-12"));
        // The year to the 28th of December: the kept year less three days.
        p = PeriodListSums::spans(QDate(2026, 1, 1), QDate(2026, 12, 28));
        QCOMPARE(p.size(), 2);
        QCOMPARE(p.at(1).kept, QStringLiteral("2026"));
        // A few days are read as days.
        p = PeriodListSums::spans(QDate(2026, 3, 5), QDate(2026, 3, 9));
        QCOMPARE(p.size(), 1);
        QVERIFY(p.at(0).kept.isEmpty());
        QCOMPARE(p.at(0).to, QDate(2026, 3, 9));
    }
};

ORVANE_TEST_MAIN(TestSummaryLists)
#include "tst_summarylists.moc"
