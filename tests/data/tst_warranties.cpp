// Sold warranties: the status by end date, the figures and pages read from the kept
// warranty lines as sales come, change branch and go, the search, and the details of one
// line with its customer, purchase, supplier and the supplier's warranty from RMA cases.

#include "partiesfixture.h"
#include "support/testmain.h"

#include "data/repairs/warrantylist.h"
#include "support/statementcounter.h"

using namespace PartiesFixture;

namespace {

// Tests the sold-warranty list against a real database: each test writes sales and sale lines with
// plain SQL, then reads them back through the static calls of WarrantyList. The helpers below
// insert rows with fixed figures and turn results into short "item:status" texts, so a check can
// compare content and order at once. The day is read once into kToday and handed to the calls that
// need it, so offsets, statuses and counts agree even when a run passes midnight. The tests share
// one database and one current branch. They therefore depend on init() clearing the rows, and on a
// test putting back any mode it switches.
const QDate kToday = QDate::currentDate();

// Gives the end date as yyyy-MM-dd text, the form in which warranty_end is stored here; a negative
// offset lies in the past, so day(-1) is yesterday. Text in this form sorts in date order.
QString day(int offset)
{
    return kToday.addDays(offset).toString(QStringLiteral("yyyy-MM-dd"));
}

// A branchId of 0 means the fixture's current branch. Customer id and phone stay empty, so the
// sale is tied to a customer by the name text alone.
bool addSale(const QString& id, int branchId = 0, const QString& customer = QStringLiteral("Karim"),
             const QString& date = QStringLiteral("2024-03-01 10:15:00"))
{
    return exec(QStringLiteral("INSERT INTO sales (sale_id, customer_id, customer_name, customer_phone, sale_date, total, "
                               "paid, payment_method, created_by, branch_id) VALUES (?,'',?,'',?,100,40,'Cash','Rahim',?)"),
                {id, customer, date, branchId > 0 ? branchId : branch()});
}

// Returns the id of the new line, or 0 when the insert fails, which is why callers check for > 0.
// The end is a QVariant so that a test can also store NULL or text that is no date. A warrantyId
// of 0 stands for a line without a plan.
int addLine(const QString& saleId, const QVariant& end, const QString& serial = QString(), int warrantyId = 1,
            const QString& item = QStringLiteral("Phone"), int itemId = 0)
{
    QSqlQuery q(dm().database());
    q.prepare(QStringLiteral("INSERT INTO sale_lines (sale_id, item_id, item_name, sku, qty, unit_price, line_total, "
                             "serial_no, warranty_id, warranty_label, warranty_end) VALUES (?,?,?,?,1,50,50,?,?,'1 Year',?)"));
    // The values are bound by position, so their order must stay that of the seven question marks;
    // quantity, prices and the label are literals in the SQL.
    for (const QVariant& v : QVariantList{saleId, itemId, item, QStringLiteral("SKU-") + item, serial, warrantyId, end})
        q.addBindValue(v);
    return q.exec() ? q.lastInsertId().toInt() : 0;
}

// A failed read is marked by -1 in undated, a number no real count can have, so a check of undated
// tells failure from an empty list.
WarrantyList::Counts countsFor(const QString& search = QString())
{
    WarrantyList::Counts c;
    if (!WarrantyList::counts(search, kToday, &c))
        c.undated = -1;
    return c;
}

// With the default limit of 0 the list is not cut. A failed read gives the single entry "failed",
// which has no colon and so cannot be taken for a row or for an empty result.
QStringList listed(WarrantyList::Filter filter = WarrantyList::Filter::All, const QString& search = QString(),
                   int limit = 0, int offset = 0)
{
    QList<QVariantMap> rows;
    if (!WarrantyList::rows(search, filter, kToday, limit, offset, &rows))
        return {QStringLiteral("failed")};
    QStringList out;
    for (const QVariantMap& r : rows)
        out << r.value(QStringLiteral("item_name")).toString() + QLatin1Char(':') + r.value(QStringLiteral("status")).toString();
    return out;
}

} // namespace

// Qt Test runs the private slots as tests in the order they are declared, apart from the set-up,
// clean-up and _data slots, which it calls itself.
class TstWarranties : public QObject
{
    Q_OBJECT

private slots:
    // When this check fails, Qt Test runs none of the test functions, so they can rely on an open
    // database.
    void initTestCase() { QVERIFY(setUp()); }
    void cleanupTestCase() { tearDown(); }
    // Runs before each test and before each row of a data-driven one, which lets them all use ids
    // such as INV-1 again.
    void init()
    {
        QVERIFY(resetParties());
        QVERIFY(SqlTest::execAll({QStringLiteral("DELETE FROM sale_lines"), QStringLiteral("DELETE FROM purchase_lines"),
                                  QStringLiteral("DELETE FROM rma_records"), QStringLiteral("DELETE FROM items")}));
        // warranty_lines is not among the tables deleted above, yet it has to be empty by now; a
        // line left there would be counted in the next test.
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM warranty_lines")).toInt(), 0);
    }

    // Each row holds an end text, the status expected for it and the three figures. Active
    // includes the lines that expire soon, so a warranty ending within the window counts in both:
    // {1, 1, 0}.
    void statusAndFiguresByEndDate_data()
    {
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QList<int>>("figures"); // active, soon, expired
        // The first four rows stand on the edges: the last day itself is still covered, day 30 is
        // the last that counts as soon, day 31 is only active, and yesterday is expired.
        QTest::newRow("ends today") << day(0) << "Expiring soon" << QList<int>{1, 1, 0};
        QTest::newRow("ends in 30 days") << day(30) << "Expiring soon" << QList<int>{1, 1, 0};
        QTest::newRow("ends in 31 days") << day(31) << "Active" << QList<int>{1, 0, 0};
        QTest::newRow("ended yesterday") << day(-1) << "Expired" << QList<int>{0, 0, 1};
        // Ten days ahead would be "Expiring soon" if the date part were read alone; the text as a
        // whole must be a date, so this one is undated.
        QTest::newRow("with a time part") << day(10) + QStringLiteral(" 10:00") << "—" << QList<int>{0, 0, 0};
        QTest::newRow("no date") << QStringLiteral("soon") << "—" << QList<int>{0, 0, 0};
        // The text has the right shape but February has no 30th, so checking the pattern alone
        // would not be enough.
        QTest::newRow("impossible date") << QStringLiteral("2031-02-30") << "—" << QList<int>{0, 0, 0};
    }

    // Puts one line through each way of judging an end date: the single status, the counts without
    // and with a search, the counts over matches in memory, the filter check and the listed rows.
    // They must agree, or the page would show a figure that differs from its rows.
    void statusAndFiguresByEndDate()
    {
        QFETCH(QString, end);
        QFETCH(QString, status);
        QFETCH(QList<int>, figures);
        QCOMPARE(WarrantyList::status(end, kToday), status);
        QVERIFY(addSale(QStringLiteral("INV-1")));
        QVERIFY(addLine(QStringLiteral("INV-1"), end) > 0);
        const WarrantyList::Counts c = countsFor();
        // The extra parentheses keep the commas inside the braces from being read as further
        // arguments of the macro.
        QCOMPARE((QList<int>{c.active, c.soon, c.expired}), figures);
        // The same figures with a search that finds the line, read from the lines themselves.
        const WarrantyList::Counts searched = countsFor(QStringLiteral("phone"));
        QCOMPARE((QList<int>{searched.active, searched.soon, searched.expired}), figures);
        QList<WarrantyList::Match> found;
        QVERIFY(WarrantyList::matches(QStringLiteral("phone"), &found));
        // countMatches works on the matches already read, without a search text, and must give the
        // same four figures as the first count.
        const WarrantyList::Counts matched = WarrantyList::countMatches(found, kToday);
        QCOMPARE((QList<int>{matched.active, matched.soon, matched.expired, matched.undated}),
                 (QList<int>{c.active, c.soon, c.expired, c.undated}));
        // The order has to be that of the figures column, since the loop pairs the two by index.
        const QList<WarrantyList::Filter> filters{WarrantyList::Filter::Active, WarrantyList::Filter::ExpiringSoon,
                                                  WarrantyList::Filter::Expired};
        // With a single line each figure is 0 or 1, so it equals the filter's answer as a number.
        // For "ends in 31 days" the three answers are 1, 0, 0. value(0) gives a default Match
        // rather than failing when nothing was found.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(int(WarrantyList::passes(found.value(0), filters.at(i), kToday)), figures.at(i));
        // A line whose end is no date is listed under "All" only.
        const bool dated = status != QStringLiteral("—");
        QCOMPARE(listed(WarrantyList::Filter::All), QStringList{QStringLiteral("Phone:") + status});
        // The total for "All" includes the undated line, so it is 1 even where the three figures
        // are 0.
        QCOMPARE(c.total(WarrantyList::Filter::All), 1);
        QCOMPARE(listed(WarrantyList::Filter::Active).size(), figures.at(0));
        QCOMPARE(listed(WarrantyList::Filter::ExpiringSoon).size(), figures.at(1));
        QCOMPARE(listed(WarrantyList::Filter::Expired).size(), figures.at(2));
        QCOMPARE(c.undated, dated ? 0 : 1);
    }

    // A line needs both a plan and an end to be listed. Each of the first three lacks one of them,
    // and only the fourth has both.
    void onlyLinesWithAPlanAndAnEndAreListed()
    {
        QVERIFY(addSale(QStringLiteral("INV-1")));
        // The end is a good date here, so it is the plan id of 0 that keeps the line out.
        QVERIFY(addLine(QStringLiteral("INV-1"), day(5), QString(), 0, QStringLiteral("No plan")) > 0);
        QVERIFY(addLine(QStringLiteral("INV-1"), QString(), QString(), 1, QStringLiteral("Empty end")) > 0);
        QVERIFY(addLine(QStringLiteral("INV-1"), QVariant(), QString(), 1, QStringLiteral("Null end")) > 0);
        QVERIFY(addLine(QStringLiteral("INV-1"), day(5), QString(), 2, QStringLiteral("Kept")) > 0);
        QCOMPARE(listed(), QStringList{QStringLiteral("Kept:Expiring soon")});
    }

    // The writes are plain SQL that never goes through WarrantyList, so the kept rows and counts
    // have to follow from the database itself.
    void keptLinesFollowEveryWrite()
    {
        QVERIFY(addSale(QStringLiteral("INV-1")));
        QVERIFY(addSale(QStringLiteral("INV-2"), world().otherBranch));
        const int a = addLine(QStringLiteral("INV-1"), day(-3), QString(), 1, QStringLiteral("A"));
        QVERIFY(addLine(QStringLiteral("INV-2"), day(90), QString(), 1, QStringLiteral("B")) > 0);
        // B belongs to the other branch, so only A shows, although both lines are kept.
        QCOMPARE(listed(), QStringList{QStringLiteral("A:Expired")});

        // A changed end date, a line losing its plan, a sale moving branch, a deleted sale.
        QVERIFY(exec(QStringLiteral("UPDATE sale_lines SET warranty_end=? WHERE id=?"), {day(100), a}));
        // A went from 3 days ago to 100 days ahead and must leave the expired figure as it enters
        // the active one. B is active too but still in the other branch, hence 1 and not 2.
        QCOMPARE(countsFor().active, 1);
        QCOMPARE(countsFor().expired, 0);
        QVERIFY(exec(QStringLiteral("UPDATE sales SET branch_id=? WHERE sale_id='INV-2'"), {branch()}));
        // B now counts for this branch and comes first, as its 90 days end before A's 100.
        QCOMPARE(listed(), (QStringList{QStringLiteral("B:Active"), QStringLiteral("A:Active")}));
        // The end date stays on the line; losing the plan is enough to take it off the list.
        QVERIFY(exec(QStringLiteral("UPDATE sale_lines SET warranty_id=0 WHERE id=?"), {a}));
        QCOMPARE(listed(), QStringList{QStringLiteral("B:Active")});
        // Only the sale is deleted by this statement, and its line must leave the list with it.
        QVERIFY(exec(QStringLiteral("DELETE FROM sales WHERE sale_id='INV-2'")));
        QCOMPARE(listed(), QStringList());
        // The count table must have no rows left, not rows with a count of zero.
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM warranty_end_counts")).toInt(), 0);
    }

    // A file with the sale trigger of the version before has it replaced at the open, the
    // list kept; sales written after keep it as before.
    void theSaleTriggerOfBeforeIsReplacedTheListKept()
    {
        QVERIFY(exec(QStringLiteral("DROP TRIGGER trg_warranty_sale_ins")));
        // This form has no WHEN clause, so its body runs for each inserted sale; the check after
        // ensureSchema looks for "WHEN EXISTS" to tell the two forms apart.
        QVERIFY(exec(QStringLiteral(
            "CREATE TRIGGER trg_warranty_sale_ins AFTER INSERT ON sales BEGIN "
            "UPDATE warranty_lines SET branch_id = COALESCE(NEW.branch_id, 0) "
            "WHERE line_id IN (SELECT id FROM sale_lines WHERE sale_id = NEW.sale_id) "
            "AND branch_id <> COALESCE(NEW.branch_id, 0); END")));
        // This sale and its line are written while the earlier trigger is in place, so they show
        // whether the replacement keeps existing rows.
        QVERIFY(addSale(QStringLiteral("INV-1")));
        QVERIFY(addLine(QStringLiteral("INV-1"), day(200), QString(), 1, QStringLiteral("Kept")) > 0);
        QSqlDatabase db = dm().database();
        QVERIFY(WarrantyList::ensureSchema(db));
        QVERIFY(scalar(QStringLiteral("SELECT sql FROM sqlite_master WHERE name='trg_warranty_sale_ins'"))
                    .toString()
                    .contains(QStringLiteral("WHEN EXISTS")));
        QCOMPARE(listed(), QStringList{QStringLiteral("Kept:Active")});

        QVERIFY(addSale(QStringLiteral("INV-7"), world().otherBranch));
        QVERIFY(addLine(QStringLiteral("INV-7"), day(40), QString(), 1, QStringLiteral("Other")) > 0);
        QVERIFY(addSale(QStringLiteral("INV-8")));
        QVERIFY(addLine(QStringLiteral("INV-8"), day(-2), QString(), 1, QStringLiteral("Old")) > 0);
        // The kept line must carry the branch of its sale, and here that is not the current one.
        QCOMPARE(scalar(QStringLiteral("SELECT branch_id FROM warranty_lines w JOIN sale_lines l ON l.id = w.line_id "
                                       "WHERE l.sale_id='INV-7'"))
                     .toInt(),
                 world().otherBranch);
        QCOMPARE(listed(), (QStringList{QStringLiteral("Old:Expired"), QStringLiteral("Kept:Active")}));
        // The sum runs over all branches: one line each from INV-1, INV-7 and INV-8. More than 3
        // would mean that ensureSchema counted the first line twice, less that it lost one.
        QCOMPARE(scalar(QStringLiteral("SELECT SUM(n) FROM warranty_end_counts")).toInt(), 3);
    }

    void pagesInEndDateOrderAndSearches()
    {
        QVERIFY(addSale(QStringLiteral("INV-1"), 0, QStringLiteral("Karim")));
        QVERIFY(addSale(QStringLiteral("INV-2"), 0, QStringLiteral("Nabila 100%")));
        // The ends fall as i rises: I0 in 50 days, then 40, 30, 20, and I4 in 10. Insertion order
        // is thus the reverse of list order, so a list in id order would fail. Even numbers go to
        // INV-2 (three lines), odd ones to INV-1 (two).
        for (int i = 0; i < 5; ++i)
            QVERIFY(addLine(i % 2 ? QStringLiteral("INV-1") : QStringLiteral("INV-2"), day(50 - 10 * i), QString(), 1,
                            QStringLiteral("I%1").arg(i))
                    > 0);
        // In date order the list is I4, I3, I2, I1, I0. Skipping two and taking two gives I2, at
        // 30 days still soon, and I1 at 40 days.
        QCOMPARE(listed(WarrantyList::Filter::All, QString(), 2, 2),
                 (QStringList{QStringLiteral("I2:Expiring soon"), QStringLiteral("I1:Active")}));
        // Customer, invoice, item and SKU are searched; the user's % is a percent sign.
        QCOMPARE(listed(WarrantyList::Filter::All, QStringLiteral("  karim ")).size(), 2);
        QCOMPARE(listed(WarrantyList::Filter::All, QStringLiteral("INV-2")).size(), 3);
        QCOMPARE(listed(WarrantyList::Filter::All, QStringLiteral("sku-i3")), QStringList{QStringLiteral("I3:Expiring soon")});
        QCOMPARE(listed(WarrantyList::Filter::All, QStringLiteral("100%")).size(), 3);
        // As a wildcard this would find all five lines; as a plain character it finds the three of
        // "Nabila 100%".
        QCOMPARE(listed(WarrantyList::Filter::All, QStringLiteral("%")).size(), 3);
        // An underscore is a wildcard for one character in LIKE and would find every line, but no
        // searched text here contains one.
        QCOMPARE(listed(WarrantyList::Filter::All, QStringLiteral("_")).size(), 0);
        // The page's searched path: matches in end-date order, rows fetched by id in that order.
        QList<WarrantyList::Match> found;
        QVERIFY(WarrantyList::matches(QStringLiteral("nabila"), &found));
        QList<int> ids;
        for (const WarrantyList::Match& m : std::as_const(found))
            ids << m.lineId;
        QList<QVariantMap> byIds;
        // The ids go in as matches() ordered them, and the rows must come back in that order.
        QVERIFY(WarrantyList::rowsByIds(ids, kToday, &byIds));
        QStringList names;
        for (const QVariantMap& r : std::as_const(byIds))
            names << r.value(QStringLiteral("item_name")).toString() + QLatin1Char(':')
                         + r.value(QStringLiteral("status")).toString();
        QCOMPARE(names, listed(WarrantyList::Filter::All, QStringLiteral("nabila")));
        // Guards the comparison above, which would also hold if both lists were empty.
        QCOMPARE(names.size(), 3);
        // Karim has I1 at 40 days and I3 at 20. Both are active and I3 is also soon, so the
        // figures are 2, 1 and 0.
        QCOMPARE(countsFor(QStringLiteral("karim")).active, 2);
        QCOMPARE(countsFor(QStringLiteral("karim")).soon, 1);
        QCOMPARE(countsFor(QStringLiteral("karim")).expired, 0);
    }

    // Three characters or more are looked up in the trigram indexes of the lines (serial,
    // name, SKU) and of the sales (number, customer): the search reads the lines it finds,
    // not every line of the shop, and finds what the plain search found.
    void searchReadsTheTrigramIndexes()
    {
        QVERIFY(addSale(QStringLiteral("INV-7"), 0, QStringLiteral("Karim")));
        QVERIFY(addSale(QStringLiteral("INV-8"), 0, QStringLiteral("Nabila")));
        QVERIFY(addLine(QStringLiteral("INV-7"), day(40), QStringLiteral("SN-ABC-1"), 1, QStringLiteral("Kettle")) > 0);
        QVERIFY(addLine(QStringLiteral("INV-8"), day(20), QStringLiteral("SN-XYZ-2"), 1, QStringLiteral("Toaster")) > 0);
        // Changing a stored serial must take the old text out of the index as well as add the new
        // one: below, "abd" finds the Toaster and "xyz" finds nothing.
        QVERIFY(exec(QStringLiteral("UPDATE sale_lines SET serial_no = 'SN-ABD-3' WHERE serial_no = 'SN-XYZ-2'")));
        const QSqlDatabase db = dm().database();
        // Set up before the searches, so that the plans asked for further down belong to the
        // statements they run.
        StatementCounter counter(db);
        QCOMPARE(listed(WarrantyList::Filter::All, QStringLiteral("sn-ab")).size(), 2);
        QCOMPARE(listed(WarrantyList::Filter::All, QStringLiteral("abd")), QStringList{QStringLiteral("Toaster:Expiring soon")});
        QCOMPARE(listed(WarrantyList::Filter::All, QStringLiteral("xyz")), QStringList());
        QCOMPARE(listed(WarrantyList::Filter::All, QStringLiteral("NABIL")), QStringList{QStringLiteral("Toaster:Expiring soon")});
        // Exactly three characters, the shortest text that has a trigram, and from the end of the
        // word: the search is not bound to word beginnings.
        QCOMPARE(listed(WarrantyList::Filter::All, QStringLiteral("tle")), QStringList{QStringLiteral("Kettle:Active")});
        QList<WarrantyList::Match> found;
        QVERIFY(WarrantyList::matches(QStringLiteral("inv-7"), &found));
        QCOMPARE(found.size(), 1);
        const QString plan = counter.plans(db, QStringLiteral("sale_lines_search MATCH"));
        // SQLite writes this in its query plan when a virtual table, such as a full-text one, is
        // read.
        QVERIFY2(plan.contains(QLatin1String("VIRTUAL TABLE INDEX")), qPrintable(plan));
        // In a query plan SCAN means going through a whole table and SEARCH a lookup by key or
        // index, so neither table may appear with SCAN. The plan is printed on failure.
        QVERIFY2(!plan.contains(QLatin1String("SCAN l")) && !plan.contains(QLatin1String("SCAN w")), qPrintable(plan));
        // One or two characters have no trigram: the lines are searched as before.
        QCOMPARE(listed(WarrantyList::Filter::All, QStringLiteral("ab")).size(), 2);
    }

    // The same two lines are read first for the current branch and then for all branches; figures
    // and rows must widen together.
    void branchScopedAndAllBranchesForTheOwner()
    {
        QVERIFY(addSale(QStringLiteral("INV-1")));
        QVERIFY(addSale(QStringLiteral("INV-2"), world().otherBranch));
        QVERIFY(addLine(QStringLiteral("INV-1"), day(3), QString(), 1, QStringLiteral("Here")) > 0);
        QVERIFY(addLine(QStringLiteral("INV-2"), day(4), QString(), 1, QStringLiteral("There")) > 0);
        QCOMPARE(listed().size(), 1);
        QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        QCOMPARE(listed().size(), 2);
        QCOMPARE(countsFor().soon, 2);
        // BranchContext is one shared object, so the mode has to be switched back here, or later
        // tests would see the lines of both branches.
        QVERIFY(BranchContext::instance().setAllBranchesMode(false));
    }

    // Builds one line whose details are spread over customer, purchases, supplier and RMA records,
    // then takes the sources away one after the other to show which is used next.
    void detailsGatherCustomerPurchaseAndSupplier()
    {
        QVERIFY(exec(QStringLiteral("INSERT INTO customers (customer_id, name, phone, email, customer_type) VALUES "
                                    "('C9','Karim Uddin','0171','k@x.com','Retail Customer')")));
        // Customer id and name are left empty on purpose; the phone is the only link to customer
        // C9.
        QVERIFY(exec(QStringLiteral("INSERT INTO sales (sale_id, customer_id, customer_name, customer_phone, sale_date, "
                                    "total, paid, branch_id) VALUES ('INV-9','','', '0171', '2024-03-01 10:15:00', 100, "
                                    "150, ?)"),
                     {branch()}));
        // The item's own supplier SUP-2 differs from the SUP-1 of both purchases, so the supplier
        // name shows which source was used.
        QVERIFY(exec(QStringLiteral("INSERT INTO items (id, name, item_code, sku, supplier_id) VALUES (7, 'Phone', 'IC7', 'S7', 'SUP-2')")));
        QVERIFY(exec(QStringLiteral("INSERT INTO suppliers (supplier_id, name, phone, email) VALUES "
                                    "('SUP-1','Acme','0199','a@acme.com'), ('SUP-2','Item Maker','0188','')")));
        // P1 is the older purchase, belongs to the other branch and has no supplier name. Finding
        // it shows that a serial match outweighs all of this.
        QVERIFY(exec(QStringLiteral("INSERT INTO purchases (purchase_id, supplier_id, supplier_name, purchase_date, "
                                    "invoice_no, branch_id) VALUES ('P1','SUP-1','','2024-01-05 09:00:00','AC-77',?),"
                                    "('P2','SUP-1','Acme','2024-02-01','AC-78',?)"),
                     {world().otherBranch, branch()}));
        QVERIFY(exec(QStringLiteral("INSERT INTO purchase_lines (purchase_id, item_id, qty, unit_cost, serial_no) VALUES "
                                    "('P1', 7, 2, 40, 'SN0, SN1'), ('P2', 7, 1, 41, 'SN7;SN1')")));
        const int line = addLine(QStringLiteral("INV-9"), QStringLiteral("2025-03-01"), QStringLiteral("SN1; SN2"), 1,
                                 QStringLiteral("Phone"), 7);
        // The later record has an empty date and must not hide the date of the first, which counts
        // although it is of the other branch. Its time part is cut off in the result.
        QVERIFY(exec(QStringLiteral("INSERT INTO rma_records (rma_no, old_serial, supplier_warranty_until, branch_id) "
                                    "VALUES ('RMA-1','SN1','2026-01-01 00:00',?), ('RMA-2','SN1','',?)"),
                     {world().otherBranch, branch()}));

        QVariantMap d = WarrantyList::details(line);
        // The customer found by the sale's phone fills the empty name.
        QCOMPARE(d.value(QStringLiteral("customer_name")).toString(), QStringLiteral("Karim Uddin"));
        QCOMPARE(d.value(QStringLiteral("customer_shown_id")).toString(), QStringLiteral("C9"));
        QCOMPARE(d.value(QStringLiteral("customer_email")).toString(), QStringLiteral("k@x.com"));
        // The first serial SN1 was bought on P1 (listed after another serial); P2's
        // semicolon list does not count. The supplier row fills the empty name.
        QVERIFY(d.value(QStringLiteral("purchase_found")).toBool());
        QCOMPARE(d.value(QStringLiteral("purchase_id")).toString(), QStringLiteral("P1"));
        QCOMPARE(d.value(QStringLiteral("purchase_date")).toString(), QStringLiteral("2024-01-05"));
        QCOMPARE(d.value(QStringLiteral("supplier_name")).toString(), QStringLiteral("Acme"));
        QCOMPARE(d.value(QStringLiteral("supplier_email")).toString(), QStringLiteral("a@acme.com"));
        QCOMPARE(d.value(QStringLiteral("supplier_warranty_until")).toString(), QStringLiteral("2026-01-01"));

        // Without a serial match the item's newest purchase up to the sale date is taken.
        QVERIFY(exec(QStringLiteral("UPDATE sale_lines SET serial_no='OTHER' WHERE id=?"), {line}));
        d = WarrantyList::details(line);
        // Item 7 was bought on 5 January (P1) and 1 February (P2), both before the sale of 1
        // March, so P2 is the newest that counts.
        QCOMPARE(d.value(QStringLiteral("purchase_id")).toString(), QStringLiteral("P2"));
        // No RMA record names the serial OTHER, so the date found for SN1 must not remain.
        QCOMPARE(d.value(QStringLiteral("supplier_warranty_until")).toString(), QString());

        // No purchase at all: the item's own supplier.
        QVERIFY(exec(QStringLiteral("DELETE FROM purchase_lines")));
        d = WarrantyList::details(line);
        QVERIFY(!d.value(QStringLiteral("purchase_found")).toBool());
        QVERIFY(d.value(QStringLiteral("product_supplier_found")).toBool());
        // SUP-2 comes from the item row. Both purchases still exist, but without lines nothing
        // ties them to the item.
        QCOMPARE(d.value(QStringLiteral("supplier_name")).toString(), QStringLiteral("Item Maker"));

        // A line of another branch is not found from this one.
        QVERIFY(exec(QStringLiteral("UPDATE sales SET branch_id=? WHERE sale_id='INV-9'"), {world().otherBranch}));
        // The result is an empty map, so a caller can tell "not found" by isEmpty().
        QVERIFY(WarrantyList::details(line).isEmpty());
    }

    // Checks how purchase_line_serials follows the free text in serial_no: split at commas, outer
    // spaces removed, empty pieces dropped and other characters left as they are.
    void purchaseSerialsOfAnyTextAreKept()
    {
        QVERIFY(exec(QStringLiteral("INSERT INTO purchases (purchase_id, branch_id) VALUES ('P5', ?)"), {branch()}));
        // Covers quotes and a backslash, tab and newline, separators with nothing between them,
        // and letters beyond ASCII.
        const QStringList texts{QStringLiteral("Q\"1, B\\2"), QStringLiteral("\tT1 ,\n"), QStringLiteral(",,"),
                                QStringLiteral("é1, ß2")};
        for (const QString& text : texts)
            QVERIFY(exec(QStringLiteral("INSERT INTO purchase_lines (purchase_id, item_id, qty, serial_no) "
                                        "VALUES ('P5', 0, 1, ?)"),
                         {text}));
        QSqlQuery q(dm().database());
        QVERIFY(q.exec(QStringLiteral("SELECT serial FROM purchase_line_serials ORDER BY line_id, serial")));
        QStringList kept;
        while (q.next())
            kept << q.value(0).toString();
        // Only spaces are trimmed, so "\tT1 " keeps its tab and a lone newline counts as a serial,
        // while ",," adds nothing. Within a line the order is by bytes: tab before newline, and ß
        // before é in UTF-8.
        QCOMPARE(kept, (QStringList{QStringLiteral("B\\2"), QStringLiteral("Q\"1"), QStringLiteral("\tT1"),
                                    QStringLiteral("\n"), QStringLiteral("ß2"), QStringLiteral("é1")}));
        QVERIFY(exec(QStringLiteral("UPDATE purchase_lines SET serial_no='Z9' WHERE serial_no=?"), {texts.first()}));
        QVERIFY(exec(QStringLiteral("DELETE FROM purchase_lines WHERE serial_no<>'Z9'")));
        // One changed line remains, so the joined text must be Z9 alone; a serial left from the
        // old text or from a deleted line would show up beside it.
        QCOMPARE(scalar(QStringLiteral("SELECT group_concat(serial) FROM purchase_line_serials")).toString(),
                 QStringLiteral("Z9"));
    }

    // A sale line's serials are split at both commas and semicolons, unlike the purchase serials,
    // which split at commas only. Blank pieces are passed over, so " ;SN1; SN2" gives SN1 and not
    // an empty text.
    void firstSerialSplitsAtSeparators()
    {
        QCOMPARE(WarrantyList::firstSerial(QStringLiteral(" ;SN1; SN2")), QStringLiteral("SN1"));
        QCOMPARE(WarrantyList::firstSerial(QStringLiteral("A,B")), QStringLiteral("A"));
        // With nothing but separators and spaces the result is empty. QCOMPARE treats a null and
        // an empty QString as equal, so either would pass.
        QCOMPARE(WarrantyList::firstSerial(QStringLiteral(" , ;")), QString());
    }
};

// The Q_OBJECT class is defined in a .cpp, so the moc output has to be included after it, where
// the whole class is known.
ORVANE_TEST_GUILESS_MAIN(TstWarranties)
#include "tst_warranties.moc"
