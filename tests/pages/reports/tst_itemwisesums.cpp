// The item-wise sale read from the sums kept per year and month gives the rows the period's
// lines and returns give, on the desktop's line totals and on the companion's: through
// returns (one listed by a line whose SKU is the product's, one whose sale line went away),
// lines with no cost or no total, a product renamed, repriced and given another SKU and
// category, a line changed under a return, a sale moved and one deleted; for whole months,
// part of a month, a few days, one day, a year to date and periods across years, in one
// branch and in all. The desktop page and the companion both show it.

#include "reportsfixture.h"
#include "support/statementcounter.h"
#include "support/testmain.h"

#include "companion/mobilebridge.h"
#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "data/reports/businesssummaryreads.h"
#include "data/reports/periodlistsums.h"
#include "data/reports/periodlistsums_parts.h"
#include "data/reports/reportreads.h"
#include "data/sales/salefigures.h"
#include "pages/reports/reportcells.h"

#include <QSqlQuery>
#include <QtTest>

using namespace ReportsFixture;

namespace {

bool iwSale(const QString& id, int branch, const QString& date, double total)
{
    return exec(QStringLiteral("INSERT INTO sales (sale_id, branch_id, customer_name, sale_date, subtotal, total, paid) "
                               "VALUES (?, ?, 'Karim', ?, ?, ?, ?)"),
                {id, branch, date, total, total, total});
}

bool iwLine(const QString& saleId, int itemId, const QVariant& name, const QVariant& sku, double qty, double bonus,
          const QVariant& unitCost, double unitPrice, double lineTotal)
{
    return exec(QStringLiteral("INSERT INTO sale_lines (sale_id, item_id, item_name, sku, qty, bonus_qty, unit_cost, "
                               "unit_price, line_total) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                {saleId, itemId, name, sku, qty, bonus, unitCost, unitPrice, lineTotal});
}

bool iwReturn(const QString& returnId, const QString& saleId, int branch)
{
    return exec(QStringLiteral("INSERT INTO sale_returns (return_invoice, sale_invoice, branch_id, return_date, "
                               "total_amount, refund_amount) VALUES (?, ?, ?, '2026-03-25', 0, 0)"),
                {returnId, saleId, branch});
}

bool iwReturnLine(const QString& returnId, const QVariant& itemId, const QString& name, double qty, double amount,
                  const QVariant& unitCost)
{
    return exec(QStringLiteral("INSERT INTO sale_return_items (return_invoice, item_id, item_name, qty, return_amount, "
                               "unit_cost) VALUES (?, ?, ?, ?, ?, ?)"),
                {returnId, itemId, name, qty, amount, unitCost});
}

QString iwNumber(const QVariant& v, int decimals)
{
    return QString::number(v.toDouble(), 'f', decimals);
}

// One row as text: name (or "<none>"), SKU, category, brand, then the figures.
QString iwRowText(const QVariantList& v)
{
    QStringList cells{v.value(0).isNull() ? QStringLiteral("<none>") : v.value(0).toString(), v.value(1).toString(),
                      v.value(2).toString(), v.value(3).toString(), iwNumber(v.value(4), 3), iwNumber(v.value(5), 3)};
    for (int c = 6; c < 11; ++c)
        cells << iwNumber(v.value(c), 2);
    return cells.join(QLatin1Char('|'));
}

QStringList iwTexts(const QList<QVariantList>& rows)
{
    QStringList out;
    for (const QVariantList& r : rows)
        out << iwRowText(r);
    return out;
}

QString iwLineTotal(PeriodListSums::LineSale lineSale)
{
    return lineSale == PeriodListSums::LineSale::Priced ? SaleFigures::pricedLineTotalTerm(QStringLiteral("sl"))
                                                        : QStringLiteral("sl.line_total");
}

// The period's rows as its lines and returns give them.
QList<QVariantList> iwDocuments(const QString& from, const QString& to, const QString& filter,
                                PeriodListSums::LineSale lineSale)
{
    const QVariantList period = ReportReads::period(from, to);
    return ReportReads::allRows(FixtureBasics::db(), BusinessSummaryReads::itemWiseSaleSql(filter, iwLineTotal(lineSale)),
                                period + period + period, 11);
}

} // namespace

class TestItemWiseSums : public QObject
{
    Q_OBJECT

    DashboardSession m_session;
    int m_kettle = 0, m_cup = 0, m_lamp = 0;

    // Sales in two branches from December 2025 to March 2026, then changed.
    void fillShop()
    {
        const int main = m_session.biz.mainBranch;
        const int other = m_session.biz.secondBranch;
        m_kettle = stockedItem(QStringLiteral("Kettle"), 10, {}, 10);
        m_cup = stockedItem(QStringLiteral("Cup"), 10, {}, 2);
        m_lamp = stockedItem(QStringLiteral("Lamp"), 10, {}, 6);
        QVERIFY(m_kettle > 0 && m_cup > 0 && m_lamp > 0);
        QVERIFY(exec(QStringLiteral("INSERT OR IGNORE INTO categories (name) VALUES ('Kitchen'), ('Light')")));
        QVERIFY(exec(QStringLiteral("INSERT OR IGNORE INTO brands (name) VALUES ('Acme'), ('Bright')")));
        QVERIFY(exec(QStringLiteral("UPDATE items SET sku = 'KET-1', category_id = (SELECT id FROM categories WHERE "
                                    "name = 'Kitchen'), brand_id = (SELECT id FROM brands WHERE name = 'Acme') WHERE id = ?"),
                     {m_kettle}));
        QVERIFY(exec(QStringLiteral("UPDATE items SET sku = 'CUP-1', category_id = (SELECT id FROM categories WHERE "
                                    "name = 'Kitchen') WHERE id = ?"),
                     {m_cup}));
        QVERIFY(exec(QStringLiteral("UPDATE items SET sku = 'LMP-1', brand_id = (SELECT id FROM brands WHERE "
                                    "name = 'Bright') WHERE id = ?"),
                     {m_lamp}));

        QVERIFY(iwSale(QStringLiteral("S-1"), main, QStringLiteral("2026-03-05 10:00:00"), 590));
        QVERIFY(iwLine(QStringLiteral("S-1"), m_kettle, QStringLiteral("Kettle"), QStringLiteral("KET-1"), 2, 1, 10.0, 250, 500));
        // No cost and no SKU kept: the cost follows the product's price, a return's SKU its SKU.
        QVERIFY(iwLine(QStringLiteral("S-1"), m_cup, QStringLiteral("Cup"), QVariant(), 3, 0, QVariant(), 30, 90));
        QVERIFY(iwSale(QStringLiteral("S-2"), main, QStringLiteral("2026-03-31 23:00:00"), 47));
        // No total kept: the companion prices it from its quantity.
        QVERIFY(iwLine(QStringLiteral("S-2"), m_lamp, QStringLiteral("Lamp"), QStringLiteral("LMP-1"), 1, 0, 7.0, 40, 0));
        QVERIFY(iwLine(QStringLiteral("S-2"), m_lamp, QVariant(), QVariant(), 1, 0, QVariant(), 7, 7));
        QVERIFY(iwSale(QStringLiteral("S-3"), other, QStringLiteral("2026-03-10 09:00:00"), 120));
        QVERIFY(iwLine(QStringLiteral("S-3"), m_kettle, QStringLiteral("Kettle"), QStringLiteral("KET-1"), 1, 0, 12.0, 120, 120));
        QVERIFY(iwReturn(QStringLiteral("R-4"), QStringLiteral("S-3"), other));
        QVERIFY(iwReturnLine(QStringLiteral("R-4"), m_kettle, QStringLiteral("Kettle"), 1, 120, 12.0));
        QVERIFY(iwSale(QStringLiteral("S-4"), main, QStringLiteral("2026-01-15 12:00:00"), 80));
        QVERIFY(iwLine(QStringLiteral("S-4"), m_cup, QStringLiteral("Cup"), QStringLiteral("CUP-OLD"), 4, 0, 3.0, 20, 80));
        QVERIFY(iwLine(QStringLiteral("S-4"), m_kettle, QStringLiteral("Kettle"), QStringLiteral("KET-1"), 1, 0, 10.0, 90, 90));
        QVERIFY(iwReturn(QStringLiteral("R-1"), QStringLiteral("S-4"), main));
        QVERIFY(iwReturnLine(QStringLiteral("R-1"), m_cup, QStringLiteral("Cup"), 1, 20, 3.0));
        QVERIFY(iwReturn(QStringLiteral("R-2"), QStringLiteral("S-1"), main));
        QVERIFY(iwReturnLine(QStringLiteral("R-2"), m_cup, QStringLiteral("Cup"), 1, 30, QVariant()));
        QVERIFY(iwSale(QStringLiteral("S-5"), main, QStringLiteral("2025-12-31 18:00:00"), 60));
        QVERIFY(iwLine(QStringLiteral("S-5"), m_kettle, QStringLiteral("Kettle"), QStringLiteral("KET-1"), 1, 0, 9.0, 60, 60));
        // Stored day first: a read of the documents finds it by text, not in March.
        QVERIFY(iwSale(QStringLiteral("S-6"), main, QStringLiteral("2026-03-7 10:00"), 45));
        QVERIFY(iwLine(QStringLiteral("S-6"), m_lamp, QStringLiteral("Lamp"), QStringLiteral("LMP-1"), 1, 0, 5.0, 45, 45));
        QVERIFY(iwSale(QStringLiteral("S-7"), main, QStringLiteral("2026-03-20 10:00:00"), 999));
        QVERIFY(iwLine(QStringLiteral("S-7"), m_kettle, QStringLiteral("Kettle"), QStringLiteral("KET-1"), 9, 0, 1.0, 111, 999));
        QVERIFY(iwSale(QStringLiteral("S-8"), main, QStringLiteral("2026-02-10 10:00:00"), 210));
        QVERIFY(iwLine(QStringLiteral("S-8"), m_lamp, QStringLiteral("Lamp"), QStringLiteral("LMP-1"), 2, 0, QVariant(), 105, 210));
        // Sold under another name and SKU than the product's: its return is listed by the line.
        QVERIFY(iwSale(QStringLiteral("S-9"), main, QStringLiteral("2026-03-29 10:00:00"), 300));
        QVERIFY(iwLine(QStringLiteral("S-9"), m_kettle, QStringLiteral("Kettle Deluxe"), QStringLiteral("KD"), 2, 0, 20.0, 150, 300));
        QVERIFY(iwReturn(QStringLiteral("R-3"), QStringLiteral("S-9"), main));
        QVERIFY(iwReturnLine(QStringLiteral("R-3"), m_kettle, QStringLiteral("Kettle"), 1, 150, 20.0));

        // The changes: a deleted sale, a sale moved into March, a line changed under its
        // sale's return, a returned sale's line taken away, and the products renamed,
        // repriced, given another SKU and category.
        QVERIFY(exec(QStringLiteral("DELETE FROM sales WHERE sale_id = 'S-7'")));
        QVERIFY(exec(QStringLiteral("DELETE FROM sale_lines WHERE sale_id = 'S-7'")));
        QVERIFY(exec(QStringLiteral("UPDATE sales SET sale_date = '2026-03-12 10:00:00' WHERE sale_id = 'S-8'")));
        QVERIFY(exec(QStringLiteral("UPDATE sale_lines SET sku = 'KD-2', qty = 3, line_total = 420 WHERE sale_id = 'S-9'")));
        QVERIFY(exec(QStringLiteral("DELETE FROM sale_lines WHERE sale_id = 'S-4' AND item_id = ?"), {m_cup}));
        QVERIFY(exec(QStringLiteral("UPDATE items SET name = 'Kettle Pro' WHERE id = ?"), {m_kettle}));
        QVERIFY(exec(QStringLiteral("UPDATE items SET purchase_price = 25, sku = 'CUP-2' WHERE id = ?"), {m_cup}));
        QVERIFY(exec(QStringLiteral("UPDATE items SET purchase_price = 8, category_id = (SELECT id FROM categories "
                                    "WHERE name = 'Light') WHERE id = ?"),
                     {m_lamp}));
        QVERIFY(exec(QStringLiteral("UPDATE categories SET name = 'Kitchenware' WHERE name = 'Kitchen'")));
    }

    void compareWithDocuments(const QString& filter)
    {
        const QList<std::pair<const char*, const char*>> periods = {
            {"2026-03-01", "2026-03-31"}, {"2026-03-01", "2026-03-28"}, {"2026-03-05", "2026-03-12"},
            {"2026-01-01", "2026-12-28"}, {"2025-12-01", "2026-03-30"}, {"2025-12-31", "2025-12-31"},
            {"2026-03-31", "2026-03-31"}, {"2026-02-01", "2026-02-28"}, {"2025-01-01", "2026-12-31"},
        };
        for (const auto lineSale : {PeriodListSums::LineSale::Stored, PeriodListSums::LineSale::Priced}) {
            for (const auto& [from, to] : periods) {
                const QString a = QString::fromLatin1(from);
                const QString b = QString::fromLatin1(to);
                const QString what = a + QLatin1Char(' ') + b + filter;
                const auto kept = PeriodListSums::itemWiseSale(FixtureBasics::db(), a, b, filter, lineSale);
                QVERIFY2(kept, qPrintable(what));
                // Largest sale first; equal sales in no order of the documents' own.
                for (int i = 1; i < kept->size(); ++i)
                    QVERIFY2(kept->at(i - 1).value(6).toDouble() >= kept->at(i).value(6).toDouble(), qPrintable(what));
                QStringList keptRows = iwTexts(*kept);
                QStringList documentRows = iwTexts(iwDocuments(a, b, filter, lineSale));
                keptRows.sort();
                documentRows.sort();
                QCOMPARE(keptRows, documentRows);
            }
        }
    }

    QString mainBranch() const { return QStringLiteral(" AND s.branch_id=%1").arg(m_session.biz.mainBranch); }

    // The kept read of each period, in the main branch and in all, holds the rows the
    // documents give (in any order).
    void keptMatchesDocuments(std::initializer_list<std::pair<const char*, const char*>> periods)
    {
        for (const QString& filter : {mainBranch(), QString()}) {
            for (const auto& [from, to] : periods) {
                const QString a = QString::fromLatin1(from);
                const QString b = QString::fromLatin1(to);
                const auto kept = PeriodListSums::itemWiseSale(FixtureBasics::db(), a, b, filter,
                                                               PeriodListSums::LineSale::Stored);
                QVERIFY(kept);
                QStringList keptRows = iwTexts(*kept);
                QStringList documentRows = iwTexts(iwDocuments(a, b, filter, PeriodListSums::LineSale::Stored));
                keptRows.sort();
                documentRows.sort();
                QCOMPARE(keptRows, documentRows);
            }
        }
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
        const auto march = PeriodListSums::itemWiseSale(FixtureBasics::db(), QStringLiteral("2026-03-01"),
                                                        QStringLiteral("2026-03-31"), mainBranch(),
                                                        PeriodListSums::LineSale::Stored);
        QVERIFY(march);
        // S-1's kettles (2 + 1 bonus at 10); S-9's "Kettle Deluxe", changed to SKU KD-2 and 3 at
        // 20 (420), less its return of one (listed by the line, at 20, and worth what a unit of
        // the line was paid, 140, whatever the return stated); S-8 moved in, 2 lamps at the
        // new price 8, S-6 found by its text (1 at 5) and S-2's lamp at 7 with no total; S-1's
        // cups at the new price 25 less the return R-2 (no cost kept, SKU now the product's);
        // S-2's unnamed lamp at the new price 8.
        QCOMPARE(iwTexts(*march), (QStringList{
                                    QStringLiteral("Kettle|KET-1|Kitchenware|Acme|2.000|1.000|500.00|0.00|500.00|30.00|470.00"),
                                    QStringLiteral("Kettle Deluxe|KD-2|Kitchenware|Acme|2.000|0.000|280.00|0.00|280.00|40.00|240.00"),
                                    QStringLiteral("Lamp|LMP-1|Light|Bright|4.000|0.000|255.00|0.00|255.00|28.00|227.00"),
                                    QStringLiteral("Cup||Kitchenware||3.000|0.000|90.00|0.00|90.00|75.00|15.00"),
                                    QStringLiteral("<none>||Light|Bright|1.000|0.000|7.00|0.00|7.00|8.00|-1.00"),
                                    QStringLiteral("Cup|CUP-2|Kitchenware||-1.000|0.000|-30.00|0.00|-30.00|0.00|-30.00"),
                                }));
        // January: S-4's kettle, and its cup return listed by the product now that the cup's
        // line is gone.
        const auto january = PeriodListSums::itemWiseSale(FixtureBasics::db(), QStringLiteral("2026-01-01"),
                                                          QStringLiteral("2026-01-31"), mainBranch(),
                                                          PeriodListSums::LineSale::Stored);
        QVERIFY(january);
        QCOMPARE(iwTexts(*january), (QStringList{
                                      QStringLiteral("Kettle|KET-1|Kitchenware|Acme|1.000|0.000|90.00|0.00|90.00|10.00|80.00"),
                                      QStringLiteral("Cup|CUP-2|Kitchenware||-1.000|0.000|-20.00|0.00|-20.00|-3.00|-17.00"),
                                  }));
    }

    void everyPeriodAsTheDocumentsGiveIt()
    {
        fillShop();
        compareWithDocuments(mainBranch());
        compareWithDocuments(QStringLiteral(" AND s.branch_id IN (SELECT id FROM branches)"));
        compareWithDocuments(QString());
        // Made afresh from the documents, month by month as the background fill does, the sums
        // are the same.
        QSqlDatabase db = FixtureBasics::db();
        QVERIFY(PeriodListSums::rebuild(db));
        compareWithDocuments(mainBranch());
        compareWithDocuments(QString());
    }

    // A file whose sums were kept by the triggers of the version before keeps its sums: the
    // triggers are replaced at the open, nothing is filled again, and the sums go on adding
    // up as the documents do (a line written to a sale with returns, one taken away, one
    // changed).
    void theTriggersOfBeforeAreReplacedTheSumsKept_data()
    {
        QTest::addColumn<int>("version");
        QTest::newRow("the version before") << 0;
        QTest::newRow("two versions before") << 1;
    }
    void theTriggersOfBeforeAreReplacedTheSumsKept()
    {
        QFETCH(int, version);
        QSqlDatabase db = FixtureBasics::db();
        QCOMPARE(PeriodListSums::Parts::previousTriggers().size(), 2);
        for (const PeriodListSums::Parts::Trigger& t : PeriodListSums::Parts::triggers())
            QVERIFY(exec(QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(t.name)));
        for (const PeriodListSums::Parts::Trigger& t : PeriodListSums::Parts::previousTriggers().at(version))
            QVERIFY(exec(t.create));
        QVERIFY(!PeriodListSums::Parts::inPlace(db, nullptr));
        fillShop();
        {
            StatementCounter counter(db);
            QVERIFY(counter.isAttached());
            QVERIFY(PeriodListSums::ensureSchema(db));
            QCOMPARE(counter.count(QStringLiteral("ALTER TABLE item_period_sums RENAME")), 0);
            QCOMPARE(counter.count(QStringLiteral("CREATE TABLE item_period_sums")), 0);
        }
        QVERIFY(PeriodListSums::Parts::inPlace(db, nullptr));
        QVERIFY(!PeriodListSums::fillPending(db));
        QVERIFY(PeriodListSums::kept(db));
        compareWithDocuments(QString());
        QVERIFY(iwLine(QStringLiteral("S-4"), m_cup, QStringLiteral("Cup"), QStringLiteral("CUP-2"), 2, 0, 3.0, 20, 40));
        QVERIFY(iwLine(QStringLiteral("S-3"), m_lamp, QStringLiteral("Lamp"), QStringLiteral("LMP-1"), 1, 0, 6.0, 50, 50));
        QVERIFY(exec(QStringLiteral("UPDATE sale_lines SET item_name = 'Kettle Max', qty = 4 WHERE sale_id = 'S-9'")));
        QVERIFY(exec(QStringLiteral("DELETE FROM sale_lines WHERE sale_id = 'S-1' AND item_id = ?"), {m_cup}));
        // A sale written after its return, and one after its lines (as a pulled copy may come).
        QVERIFY(iwReturn(QStringLiteral("R-9"), QStringLiteral("S-11"), m_session.biz.mainBranch));
        QVERIFY(iwReturnLine(QStringLiteral("R-9"), m_lamp, QStringLiteral("Lamp"), 1, 30, 5.0));
        QVERIFY(iwSale(QStringLiteral("S-11"), m_session.biz.mainBranch, QStringLiteral("2026-03-14 10:00:00"), 60));
        QVERIFY(iwLine(QStringLiteral("S-11"), m_lamp, QStringLiteral("Lamp"), QStringLiteral("LMP-1"), 2, 0, 5.0, 30, 60));
        compareWithDocuments(mainBranch());
        compareWithDocuments(QString());
    }

    // The Reports page keeps the kept rows as read and writes out the page it shows: every
    // page in turn, the pager's count and the totals row are the whole read written out as
    // the page wrote it before (each row's figures, its profit and margin), for a month, a
    // few days, a year to date and a period across years, in one branch and in all.
    void thePagesAreTheWholeRead_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<bool>("allBranches");
        QTest::newRow("March, one branch") << "2026-03-01" << "2026-03-31" << false;
        QTest::newRow("March, all branches") << "2026-03-01" << "2026-03-31" << true;
        QTest::newRow("a few days, all branches") << "2026-03-05" << "2026-03-12" << true;
        QTest::newRow("the year to date, one branch") << "2026-01-01" << "2026-12-28" << false;
        QTest::newRow("across the years, all branches") << "2025-12-01" << "2026-03-30" << true;
    }
    void thePagesAreTheWholeRead()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(bool, allBranches);
        fillShop();
        // More names over March in both branches than the page puts in order on the read
        // (the rest are put in order once a page past them is shown), sales that tie, a
        // return among them.
        const int products[] = {m_kettle, m_cup, m_lamp};
        for (int i = 0; i < 160; ++i) {
            const QString id = QStringLiteral("P-%1").arg(i);
            const QString day = QStringLiteral("2026-03-%1 11:00:00").arg(1 + i % 28, 2, 10, QLatin1Char('0'));
            QVERIFY(iwSale(id, i % 3 == 0 ? m_session.biz.secondBranch : m_session.biz.mainBranch, day, 40));
            QVERIFY(iwLine(id, products[i % 3], QStringLiteral("Item %1").arg(i % 140, 3, 10, QLatin1Char('0')),
                           QStringLiteral("SK-%1").arg(i % 7), 1 + i % 4, i % 5 == 0 ? 1 : 0,
                           i % 6 == 0 ? QVariant() : QVariant(2.5 + i % 3), 10, 10 * (1 + i % 6)));
        }
        QVERIFY(iwReturn(QStringLiteral("R-P"), QStringLiteral("P-4"), m_session.biz.mainBranch));
        QVERIFY(iwReturnLine(QStringLiteral("R-P"), m_cup, QStringLiteral("Item 004"), 1, 10, 3.0));
        QVERIFY(PeriodListSums::kept(FixtureBasics::db()));
        QVERIFY(BranchContext::instance().setAllBranchesMode(allBranches));
        const QString filter = DatabaseManager::instance().branchFilterSql(QStringLiteral("s"));

        // The whole read, each row written out as the page did before it kept the rows.
        const auto whole = PeriodListSums::itemWiseSale(FixtureBasics::db(), from, to, filter,
                                                        PeriodListSums::LineSale::Stored);
        QVERIFY(whole);
        ReportCells::ValueRows expected;
        for (const QVariantList& v : *whole) {
            const double net = v.at(8).toDouble();
            const double cost = v.at(9).toDouble();
            QVariantList cells = v.mid(0, 6);
            cells << net << 0.0 << net << cost << net - cost << (net > 0 ? (net - cost) / net * 100.0 : 0.0);
            expected.values << cells;
        }
        const ReportCells::Column t = ReportCells::text();
        const ReportCells::Column qty = ReportCells::quantity(0);
        const ReportCells::Column m = ReportCells::money();
        expected.columns = {t, t, t, t, qty, qty, m, m, m, m, m, ReportCells::percent()};
        expected.format = ReportCells::Formatter::current();

        ReportsWidget page;
        const QString key = QStringLiteral("item_wise_sale");
        ReportsTestAccess::showDays(page, key, QDate::fromString(from, Qt::ISODate), QDate::fromString(to, Qt::ISODate));
        BranchContext::instance().setAllBranchesMode(false);
        // The kept rows stay as read: none is copied out as values to show twenty.
        const auto kept = page.storedValues(key);
        QVERIFY(kept && kept->valueAt && kept->values.isEmpty());
        QList<QStringList> rows, totals;
        QStringList labels;
        ReportsTestAccess::readPages(page, key, &rows, &totals, &labels);
        const int count = expected.size();
        QVERIFY2(count > 100 || from != QLatin1String("2026-03-01"), qPrintable(QString::number(count)));
        QCOMPARE(rows, expected.texts());
        const int pages = qMax(1, (count + 19) / 20);
        QCOMPARE(totals.size(), count > 0 ? pages : 0);
        for (const QStringList& total : std::as_const(totals))
            QCOMPARE(total, expected.totals(12));
        QCOMPARE(labels.size(), pages);
        QCOMPARE(labels.last(), QStringLiteral("Showing %1–%2 of %3  •  Page %4 of %5")
                                    .arg((pages - 1) * 20 + 1).arg(count).arg(count).arg(pages).arg(pages));
    }

    // Each row's SKU, category, brand and price are its product's as it is now, read once per
    // product: along their run of ids, or one by one when a product's id lies far from the
    // rest. April: a product given another SKU since, one taken away since, two products
    // sold under one name and SKU, a line with no name, and sales that tie.
    void theProductsAsTheyAreNow_data()
    {
        QTest::addColumn<bool>("farApart");
        QTest::newRow("ids in one run") << false;
        QTest::newRow("one id far from the rest") << true;
    }
    void theProductsAsTheyAreNow()
    {
        QFETCH(bool, farApart);
        fillShop();
        const int main = m_session.biz.mainBranch;
        QSqlQuery top(FixtureBasics::db());
        QVERIFY(top.exec(QStringLiteral("SELECT MAX(id) FROM items")) && top.next());
        const qint64 far = farApart ? top.value(0).toLongLong() + 5000000 : top.value(0).toLongLong() + 1;
        const qint64 gone = far + 1;
        QVERIFY(exec(QStringLiteral("INSERT INTO items (id, item_code, name, sku, purchase_price, category_id, brand_id) "
                                    "VALUES (?, 'FAR-1', 'Far', 'FAR-1', 4, (SELECT id FROM categories WHERE name = "
                                    "'Light'), (SELECT id FROM brands WHERE name = 'Acme')), (?, 'GONE-1', 'Gone', "
                                    "'GONE-1', 3, NULL, NULL)"),
                     {far, gone}));
        QVERIFY(iwSale(QStringLiteral("A-1"), main, QStringLiteral("2026-04-03 10:00:00"), 250));
        QVERIFY(iwLine(QStringLiteral("A-1"), int(far), QStringLiteral("Far"), QVariant(), 1, 0, QVariant(), 50, 50));
        QVERIFY(iwLine(QStringLiteral("A-1"), int(gone), QStringLiteral("Gone"), QVariant(), 2, 0, QVariant(), 25, 50));
        QVERIFY(iwLine(QStringLiteral("A-1"), m_lamp, QVariant(), QVariant(), 1, 0, 2.0, 50, 50));
        QVERIFY(iwLine(QStringLiteral("A-1"), m_kettle, QStringLiteral("Twin"), QStringLiteral("TW"), 1, 0, 6.0, 50, 50));
        QVERIFY(iwLine(QStringLiteral("A-1"), m_cup, QStringLiteral("Twin"), QStringLiteral("TW"), 1, 0, QVariant(), 25, 25));
        QVERIFY(iwSale(QStringLiteral("A-2"), main, QStringLiteral("2026-04-22 10:00:00"), 125));
        QVERIFY(iwLine(QStringLiteral("A-2"), m_lamp, QStringLiteral("Lamp"), QStringLiteral("LMP-1"), 1, 0, 5.0, 75, 75));
        QVERIFY(iwLine(QStringLiteral("A-2"), int(far), QStringLiteral("Far"), QStringLiteral("F-OLD"), 1, 0, 4.0, 50, 50));
        // A return whose sale's line went away: listed by its product's SKU as it is now.
        QVERIFY(iwSale(QStringLiteral("A-3"), main, QStringLiteral("2026-04-10 10:00:00"), 50));
        QVERIFY(iwLine(QStringLiteral("A-3"), int(far), QStringLiteral("Far"), QStringLiteral("F-OLD"), 1, 0, 4.0, 50, 50));
        QVERIFY(iwReturn(QStringLiteral("R-A"), QStringLiteral("A-3"), main));
        QVERIFY(iwReturnLine(QStringLiteral("R-A"), int(far), QStringLiteral("Far"), 1, 50, 4.0));
        QVERIFY(exec(QStringLiteral("DELETE FROM sale_lines WHERE sale_id = 'A-3'")));
        QVERIFY(exec(QStringLiteral("UPDATE items SET sku = 'FAR-2', purchase_price = 6 WHERE id = ?"), {far}));
        QVERIFY(exec(QStringLiteral("DELETE FROM items WHERE id = ?"), {gone}));
        QVERIFY(PeriodListSums::kept(FixtureBasics::db()));

        const auto april = PeriodListSums::itemWiseSale(FixtureBasics::db(), QStringLiteral("2026-04-01"),
                                                        QStringLiteral("2026-04-30"), mainBranch(),
                                                        PeriodListSums::LineSale::Stored);
        QVERIFY(april);
        // Equal sales: the line with no name first, then by name and SKU.
        QCOMPARE(iwTexts(*april), (QStringList{
                                      QStringLiteral("Lamp|LMP-1|Light|Bright|1.000|0.000|75.00|0.00|75.00|5.00|70.00"),
                                      QStringLiteral("Twin|TW|Kitchenware|Acme|2.000|0.000|75.00|0.00|75.00|31.00|44.00"),
                                      QStringLiteral("<none>||Light|Bright|1.000|0.000|50.00|0.00|50.00|2.00|48.00"),
                                      QStringLiteral("Far||Light|Acme|1.000|0.000|50.00|0.00|50.00|6.00|44.00"),
                                      QStringLiteral("Far|F-OLD|Light|Acme|1.000|0.000|50.00|0.00|50.00|4.00|46.00"),
                                      QStringLiteral("Gone||||2.000|0.000|50.00|0.00|50.00|0.00|50.00"),
                                      QStringLiteral("Far|FAR-2|Light|Acme|-1.000|0.000|-50.00|0.00|-50.00|-4.00|-46.00"),
                                  }));
        // Part of the month too, in one branch and in all, as the documents give it.
        keptMatchesDocuments({{"2026-04-01", "2026-04-30"}, {"2026-04-01", "2026-04-20"}, {"2026-03-15", "2026-04-30"}});
    }

    // Rows are told apart by their texts as stored, in any script: a name and SKU in Bengali
    // sold of two products, and a return whose sale's line went away listed with them under
    // its product's SKU as it is now. In a shop that names categories and brands, and in one
    // that names none: the products then give only the price of a line that kept no cost and
    // the SKU of such a return.
    void theTextsAsStored_data()
    {
        QTest::addColumn<bool>("named");
        QTest::newRow("categories and brands named") << true;
        QTest::newRow("none named") << false;
    }
    void theTextsAsStored()
    {
        QFETCH(bool, named);
        fillShop();
        const int main = m_session.biz.mainBranch;
        const QString tea = QStringLiteral("চা পাতা");
        const QString teaSku = QStringLiteral("চা-১");
        const QString lamp = QStringLiteral("বাতি");
        QVERIFY(exec(QStringLiteral("UPDATE items SET sku = ? WHERE id = ?"), {teaSku, m_cup}));
        QVERIFY(iwSale(QStringLiteral("B-1"), main, QStringLiteral("2026-05-04 10:00:00"), 300));
        QVERIFY(iwLine(QStringLiteral("B-1"), m_cup, tea, teaSku, 2, 0, QVariant(), 50, 100));
        QVERIFY(iwLine(QStringLiteral("B-1"), m_kettle, tea, teaSku, 1, 0, 7.0, 100, 100));
        QVERIFY(iwLine(QStringLiteral("B-1"), m_lamp, lamp, QVariant(), 1, 0, 5.0, 100, 100));
        QVERIFY(iwSale(QStringLiteral("B-2"), main, QStringLiteral("2026-05-09 10:00:00"), 60));
        QVERIFY(iwLine(QStringLiteral("B-2"), m_cup, tea, QStringLiteral("OLD"), 1, 0, 4.0, 60, 60));
        QVERIFY(iwReturn(QStringLiteral("R-B"), QStringLiteral("B-2"), main));
        QVERIFY(iwReturnLine(QStringLiteral("R-B"), m_cup, tea, 1, 60, 4.0));
        QVERIFY(exec(QStringLiteral("DELETE FROM sale_lines WHERE sale_id = 'B-2'")));
        if (!named) {
            QVERIFY(exec(QStringLiteral("DELETE FROM categories")));
            QVERIFY(exec(QStringLiteral("DELETE FROM brands")));
        }
        QVERIFY(PeriodListSums::kept(FixtureBasics::db()));

        const auto may = PeriodListSums::itemWiseSale(FixtureBasics::db(), QStringLiteral("2026-05-01"),
                                                      QStringLiteral("2026-05-31"), mainBranch(),
                                                      PeriodListSums::LineSale::Stored);
        QVERIFY(may);
        // The tea: two cups at the cup's price now (25) and a kettle at 7, less the cup
        // returned at 4; the largest category and brand of the two products.
        const QString kitchen = named ? QStringLiteral("Kitchenware") : QString();
        QCOMPARE(iwTexts(*may),
                 (QStringList{tea + QLatin1Char('|') + teaSku + QLatin1Char('|') + kitchen + QLatin1Char('|')
                                  + (named ? QStringLiteral("Acme") : QString())
                                  + QStringLiteral("|2.000|0.000|140.00|0.00|140.00|53.00|87.00"),
                              lamp + QStringLiteral("||") + (named ? QStringLiteral("Light|Bright") : QStringLiteral("|"))
                                  + QStringLiteral("|1.000|0.000|100.00|0.00|100.00|5.00|95.00")}));
        keptMatchesDocuments({{"2026-05-01", "2026-05-31"}, {"2026-05-01", "2026-05-08"}, {"2026-01-01", "2026-12-28"}});
    }

    // Without the kept sums the read says so, and the page and the companion read the documents.
    void notKeptIsNotRead()
    {
        fillShop();
        QVERIFY(exec(QStringLiteral("DROP TRIGGER trg_pls_sale_lines_delete_returns_on")));
        QVERIFY(!PeriodListSums::itemWiseSale(FixtureBasics::db(), QStringLiteral("2026-03-01"),
                                              QStringLiteral("2026-03-31"), QString(), PeriodListSums::LineSale::Stored));
        QSqlDatabase db = FixtureBasics::db();
        QVERIFY(PeriodListSums::rebuild(db));
        QVERIFY(PeriodListSums::kept(db));
    }

    // The companion's item-wise sale of a kept month reads no line of the documents and
    // shows what they give.
    void theCompanionReadsTheKeptMonth()
    {
        fillShop();
        MobileBridge bridge;
        StatementCounter counter(FixtureBasics::db());
        QVERIFY(counter.isAttached());
        const QVariantMap kept =
            bridge.reportData(QStringLiteral("item_wise_sale"), QStringLiteral("2026-03-01"), QStringLiteral("2026-03-31"));
        QCOMPARE(counter.count(QStringLiteral("sale_lines")), 0);
        QCOMPARE(kept.value(QStringLiteral("count")).toInt(), 6);
        // The same rows as the documents give, read through them once the sums are not kept.
        QVERIFY(exec(QStringLiteral("DROP TRIGGER trg_pls_sale_lines_insert")));
        const QVariantMap read =
            bridge.reportData(QStringLiteral("item_wise_sale"), QStringLiteral("2026-03-01"), QStringLiteral("2026-03-31"));
        QVERIFY(counter.count(QStringLiteral("sale_lines")) > 0);
        const auto cells = [](const QVariantMap& table) {
            QStringList out;
            for (const QVariant& r : table.value(QStringLiteral("rows")).toList()) {
                const QVariantMap row = r.toMap();
                QStringList c;
                for (int i = 0; i < row.value(QStringLiteral("_columnCount")).toInt(); ++i)
                    c << row.value(QStringLiteral("cell_%1").arg(i)).toString();
                out << c.join(QLatin1Char('|'));
            }
            out.sort();
            return out;
        };
        QCOMPARE(cells(kept), cells(read));
        QSqlDatabase db = FixtureBasics::db();
        QVERIFY(PeriodListSums::rebuild(db));
    }
};

ORVANE_TEST_MAIN(TestItemWiseSums)
#include "tst_itemwisesums.moc"
