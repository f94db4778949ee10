/*
 * Checks that the per-month sums kept in party_month_sums stay equal to what a full pass over the
 * statement's tables gives, and that ledger pages built on them match the whole statement. Before
 * each data row init() clears the tables and writes one fixed customer and one fixed supplier, so
 * the cases share constants and fixture but no leftovers. The tests then write to the tables with
 * plain SQL, read the kept rows through keptRows(), call rebuild() and compare the two readings.
 * Pages are checked by a second route: fromWhole() works out the same page from the complete
 * statement and pageDiff() puts the differences into words. Two further tests damage the kept rows
 * or their triggers and expect ensureSchema() to put them right.
 */
#include "duesfixture.h"
#include "support/testmain.h"

#include "core/documentdue.h"
#include "data/parties/partydocuments.h"
#include "data/parties/partyledger.h"
#include "data/parties/partymonthsums.h"

#include <QSqlQuery>

using namespace DuesFixture;

namespace {

// Both ids are also spelled out as literals in the SQL of the data rows below ('CUS-M1',
// 'SUP-M1'), so a change here has to be made there too, or those writes touch nothing of this
// fixture.
const QString kMonthCustomer = QStringLiteral("CUS-M1");
const QString kMonthSupplier = QStringLiteral("SUP-M1");

QString daysAgo(int days)
{
    // ISO text is yyyy-MM-dd, so its first seven characters are the month key the kept rows use;
    // the tests below cut it with substr(...,1,7). Dates are counted back from today, which keeps
    // the aging buckets the same on any day, while the calendar months the rows fall in move with
    // the day of the run.
    return QDate::currentDate().addDays(-days).toString(Qt::ISODate);
}

// A customer's year and more: an opening, advances, sales over a dozen months (one stored
// day first, one of another branch), a return, repairs (one cancelled), a payment applied to
// the opening; sales settle partly, fully and not at all, some older than 90 days.
bool monthCustomer()
{
    const int b = branch();
    // Written as dd/MM/yyyy while the other sales use ISO text, so MS-7 lands in its month only
    // where both forms are read; rowDay() does that on the expected side.
    const QString dayFirst = QDate::currentDate().addDays(-70).toString(QStringLiteral("dd/MM/yyyy"));
    // The chain of && stops at the first insert that fails and the function then returns false.
    // Order matters: the customer comes before the rows that name it, and MS-2 before its return
    // MR-1. MS-8 brings in fractions: 33.33 and 0.005 are 33330000 and 5000 in the millionths the
    // kept rows count in.
    return addCustomer(kMonthCustomer)
        && exec(QStringLiteral("INSERT INTO customer_branch_balances (customer_id, branch_id, opening_balance, "
                               "opening_balance_date) VALUES (?,?,200,?)"),
                {kMonthCustomer, b, daysAgo(420)})
        && exec(QStringLiteral("INSERT INTO quotations (quotation_id, customer_id, quotation_date, advance_amount, "
                               "branch_id) VALUES ('MQ-1',?,?,300,?)"),
                {kMonthCustomer, daysAgo(401), b})
        && exec(QStringLiteral("INSERT INTO sale_orders (order_id, customer_id, order_date, advance_amount, branch_id) "
                               "VALUES ('MO-1',?,?,40,?)"),
                {kMonthCustomer, daysAgo(30), b})
        && addSale({QStringLiteral("MS-1"), kMonthCustomer, daysAgo(400) + QStringLiteral(" 10:00:00"), 1000, 1000, 0, 300})
        && addSale({QStringLiteral("MS-2"), kMonthCustomer, daysAgo(200), 150})
        && addSale({QStringLiteral("MS-3"), kMonthCustomer, daysAgo(100), 80, 20})
        && addSale({QStringLiteral("MS-4"), kMonthCustomer, daysAgo(45), 60})
        && addSale({QStringLiteral("MS-5"), kMonthCustomer, daysAgo(10), 500, 100, 50})
        && addSale({QStringLiteral("MS-6"), kMonthCustomer, daysAgo(0), 70})
        && addSale({QStringLiteral("MS-7"), kMonthCustomer, dayFirst, 90, 10})
        && addSale({QStringLiteral("MS-8"), kMonthCustomer, daysAgo(250), 33.33, 0.005})
        && addSale({QStringLiteral("MS-9"), kMonthCustomer, daysAgo(100), 77, 0, 0, 0, world().otherBranch})
        && exec(QStringLiteral("INSERT INTO sale_returns (return_invoice, sale_invoice, customer_id, return_date, "
                               "total_amount, branch_id) VALUES ('MR-1','MS-2',?,?,50,?)"),
                {kMonthCustomer, daysAgo(190), b})
        && exec(QStringLiteral("INSERT INTO jobsheets (job_id, customer_id, job_date, estimated_cost, paid_amount, "
                               "due_discount, branch_id) VALUES ('MJ-1',?,?,500,100,50,?)"),
                {kMonthCustomer, daysAgo(95), b})
        && exec(QStringLiteral("INSERT INTO jobsheets (job_id, customer_id, job_date, estimated_cost, status, "
                               "branch_id) VALUES ('MJ-2',?,?,900,'Cancelled',?)"),
                {kMonthCustomer, daysAgo(94), b})
        && exec(QStringLiteral("INSERT INTO partner_due_payments (partner_type, partner_id, amount, discount, "
                               "opening_applied, payment_method, payment_date, reference, branch_id) "
                               "VALUES ('customer',?,120,0,120,'Cash',?,'MDUE-1',?)"),
                {kMonthCustomer, daysAgo(60), b});
}

// A supplier's: an opening, purchases with a return, a material purchase with an adjusted
// return, a fixed asset with an extra cost, a payment applied to the opening.
bool monthSupplier()
{
    const int b = branch();
    // The material purchase names its supplier by text, here with stray spaces and other capitals,
    // so it reaches this party's statement only if the match ignores both. The extra cost takes
    // its asset_id from the asset inserted just before it; with no such asset the INSERT ...
    // SELECT would add no row and still not fail.
    return addSupplier(kMonthSupplier, QStringLiteral("Mill Co"))
        && exec(QStringLiteral("INSERT INTO supplier_branch_balances (supplier_id, branch_id, opening_balance, "
                               "opening_balance_date) VALUES (?,?,1000,?)"),
                {kMonthSupplier, b, daysAgo(400)})
        && addPurchase({QStringLiteral("MP-1"), kMonthSupplier, daysAgo(300), 5000, 2000})
        && addPurchase({QStringLiteral("MP-2"), kMonthSupplier, daysAgo(40), 700})
        && addPurchase({QStringLiteral("MP-3"), kMonthSupplier, daysAgo(200), 900, 100})
        && exec(QStringLiteral("INSERT INTO purchase_returns (return_invoice, purchase_invoice, supplier_id, "
                               "return_date, total_amount, branch_id) VALUES ('MPR-1','MP-1',?,?,500,?)"),
                {kMonthSupplier, daysAgo(280), b})
        && exec(QStringLiteral("INSERT INTO mfg_purchases (purchase_no, supplier, purchase_date, net_total, "
                               "paid_amount, due_amount, status, branch_id) VALUES ('MM-1','  mill CO ',?,3000,1000,"
                               "2000,'Posted',?)"),
                {daysAgo(150), b})
        && exec(QStringLiteral("INSERT INTO mfg_purchase_returns (return_no, purchase_no, supplier, return_date, "
                               "total_amount, refund_amount, adjusted, branch_id) VALUES ('MMR-1','MM-1','Mill Co',?,"
                               "400,100,1,?)"),
                {daysAgo(140), b})
        && exec(QStringLiteral("INSERT INTO assets (asset_code, asset_name, purchase_date, purchase_price, "
                               "due_amount, supplier_id, branch_id) VALUES ('MFA-1','Oven',?,50000,20000,?,?)"),
                {daysAgo(20), kMonthSupplier, b})
        && exec(QStringLiteral("INSERT INTO asset_additional_costs (asset_id, expense_date, amount, due_amount, "
                               "supplier_id, branch_id) SELECT id, ?, 300, 100, ?, ? FROM assets WHERE asset_code='MFA-1'"),
                {daysAgo(5), kMonthSupplier, b})
        && exec(QStringLiteral("INSERT INTO partner_due_payments (partner_type, partner_id, amount, discount, "
                               "opening_applied, payment_method, payment_date, reference, branch_id) "
                               "VALUES ('supplier',?,200,0,200,'Cash',?,'MDUE-2',?)"),
                {kMonthSupplier, daysAgo(35), b});
}

// The kept rows that hold anything, in key order.
QStringList keptRows()
{
    QStringList out;
    QSqlQuery q(DatabaseManager::instance().database());
    // Rows whose sums are all zero are left out: a month emptied by later writes may still have
    // its row, while a fresh pass need not make one, and the two count as equal. The fixed ORDER
    // BY lets two readings be compared as plain lists.
    if (!q.exec(QStringLiteral("SELECT kind, party_id, branch_id, month, debit_micro, credit_micro, row_count, "
                               "doc_debit_micro, doc_credit_micro, doc_due_micro, return_micro FROM party_month_sums "
                               "WHERE debit_micro <> 0 OR credit_micro <> 0 OR row_count <> 0 OR doc_debit_micro <> 0 "
                               "OR doc_credit_micro <> 0 OR doc_due_micro <> 0 OR return_micro <> 0 "
                               "ORDER BY kind, party_id, branch_id, month")))
        return {QStringLiteral("read failed")};
    while (q.next()) {
        QStringList cells;
        // The 11 is the number of columns in the SELECT above; a column added there has to be
        // counted here, or a difference in it goes unnoticed.
        for (int i = 0; i < 11; ++i)
            cells << q.value(i).toString();
        out << cells.join(QLatin1Char('|'));
    }
    return out;
}

QDate rowDay(const QString& text)
{
    // Only the first ten characters are read, so a time after the date ("... 10:00:00") does no
    // harm. Text that fits neither form gives an invalid date, which the callers test for
    // themselves.
    QDate d = QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd"));
    return d.isValid() ? d : QDate::fromString(text.left(10), QStringLiteral("dd/MM/yyyy"));
}

int bucketOf(const QDate& d)
{
    // Today, a future day and an invalid date all give bucket 0. The upper ends belong to the
    // lower bucket: 30 days gives 1, 45 gives 2, 90 gives 3 and 91 gives 4.
    const qint64 days = d.isValid() ? d.daysTo(QDate::currentDate()) : 0;
    return days <= 0 ? 0 : days <= 30 ? 1 : days <= 60 ? 2 : days <= 90 ? 3 : 4;
}

// What the ledger tab showed from the whole statement: the rows of the range, the balance
// brought forward, the page cut from the latest row back, the summary and the aging.
struct FromWhole
{
    // Only the page fields this helper works out are filled, which are the ones pageDiff()
    // compares. The range beside it holds every row between the two dates before it is cut into
    // pages.
    PartyLedger::Page page;
    QList<QVariantMap> range;
};

// Builds the expected page without touching the kept months: it walks the full statement once,
// sorts each row into before, inside or after the range, adds up the inside rows and then cuts the
// page. It relies on the statement being in date order, since the balance brought forward is
// simply the last one seen before the range.
FromWhole fromWhole(bool supplier, const QDate& from, const QDate& to, int pageSize, int page)
{
    const QList<QVariantMap> whole = supplier ? PartyLedger::supplierLedger(kMonthSupplier, QString())
                                              : PartyLedger::customerLedger(kMonthCustomer, QString());
    FromWhole out;
    QHash<QString, double> returned = PartyDocuments::supplierReturnsByDocument(kMonthSupplier);
    // A separate first pass, because a return stands later in the statement than its purchase and
    // may lie outside the range, yet lowers what is due on that purchase. A material return counts
    // net of its refund: debit 400 and credit 100 add 300 under the purchase's reference. The map
    // is read for supplier rows only.
    for (const QVariantMap& row : whole) {
        if (row.value(QStringLiteral("type")).toString() == QLatin1String("Raw Manufacture Return"))
            returned[row.value(QStringLiteral("related_ref")).toString()] +=
                row.value(QStringLiteral("debit")).toDouble() - row.value(QStringLiteral("credit")).toDouble();
    }
    for (const QVariantMap& row : whole) {
        const QDate d = rowDay(row.value(QStringLiteral("date")).toString());
        // Each earlier row overwrites the balance, so the last row before the range decides. A row
        // whose date cannot be read is neither before nor after: it stays in the range and ages in
        // bucket 0.
        if (d.isValid() && d < from) {
            out.page.broughtForward = row.value(QStringLiteral("balance")).toDouble();
            out.page.anythingBefore = true;
            continue;
        }
        if (d.isValid() && d > to)
            continue;
        out.range << row;
        const QString type = row.value(QStringLiteral("type")).toString();
        const double debit = row.value(QStringLiteral("debit")).toDouble();
        const double credit = row.value(QStringLiteral("credit")).toDouble();
        double due = 0.0;
        // A sale counts its applied advance as settled along with the payment. Sale returns are
        // not taken off here, so they change the running balance but not the due of the sale they
        // belong to.
        if (!supplier && type == QLatin1String("Sale")) {
            const double advance = row.value(QStringLiteral("applied_advance")).toDouble();
            out.page.documents += debit;
            out.page.settled += credit + advance;
            due = debit - credit - advance;
        } else if (supplier && type.contains(QLatin1String("Return"))) {
            out.page.returns += debit;
        } else if (supplier && type.contains(QLatin1String("Purchase"))) {
            out.page.documents += credit;
            out.page.settled += debit;
            // With credit 5000, debit 2000 and 500 returned against the same reference, 2500 is
            // still due.
            due = credit - debit - returned.value(row.value(QStringLiteral("ref")).toString());
        }
        // Drops rounding remainders and also negative dues, so an overpaid document does not lower
        // the bucket of the others.
        if (due > 0.001)
            out.page.aging[bucketOf(d)] += due;
    }
    const int total = int(out.range.size());
    // Rounds up, and an empty range still has one page, which keeps the upper bound of the clamp
    // below from going under zero.
    const int pages = qMax(1, (total + pageSize - 1) / pageSize);
    out.page.total = total;
    out.page.page = qBound(0, page, pages - 1);
    // Pages are counted back from the newest row, so the short page is the first one, not the
    // last. With 7 rows and pages of 3 there are 3 pages: page 2 has end 7 and first 4, page 1 has
    // end 4 and first 1, page 0 has end 1 and first 0 and so a single row.
    const int end = qMax(0, total - (pages - 1 - out.page.page) * pageSize);
    out.page.first = qMax(0, end - pageSize);
    out.page.rows = out.range.mid(out.page.first, end - out.page.first);
    return out;
}

bool near(double a, double b)
{
    // The bound is one millionth, the unit of the kept sums. It absorbs the noise of adding
    // doubles, but a kept amount wrong by a few units still shows.
    return qAbs(a - b) < 1e-6;
}

// Returns an empty string when the pages agree; otherwise each difference is listed as got / want,
// so one failed check shows everything that went wrong on the page.
QString pageDiff(const PartyLedger::Page& got, const PartyLedger::Page& want)
{
    QStringList out;
    if (!near(got.broughtForward, want.broughtForward))
        out << QStringLiteral("brought forward %1 / %2").arg(got.broughtForward).arg(want.broughtForward);
    if (got.anythingBefore != want.anythingBefore)
        out << QStringLiteral("anything before");
    if (got.total != want.total || got.page != want.page || got.first != want.first)
        out << QStringLiteral("rows %1/%2 page %3/%4 first %5/%6")
                   .arg(got.total).arg(want.total).arg(got.page).arg(want.page).arg(got.first).arg(want.first);
    if (!near(got.documents, want.documents) || !near(got.settled, want.settled) || !near(got.returns, want.returns))
        out << QStringLiteral("totals %1 %2 %3 / %4 %5 %6")
                   .arg(got.documents).arg(got.settled).arg(got.returns)
                   .arg(want.documents).arg(want.settled).arg(want.returns);
    // The five buckets are the values 0 to 4 that bucketOf() gives.
    for (int i = 0; i < 5; ++i) {
        if (!near(got.aging[i], want.aging[i]))
            out << QStringLiteral("aging %1: %2 / %3").arg(i).arg(got.aging[i]).arg(want.aging[i]);
    }
    // When the counts differ only the counts are reported, as the loop below reads both lists by
    // the same index.
    if (got.rows.size() != want.rows.size()) {
        out << QStringLiteral("page rows %1 / %2").arg(got.rows.size()).arg(want.rows.size());
    } else {
        for (qsizetype i = 0; i < got.rows.size(); ++i) {
            const QVariantMap& g = got.rows.at(i);
            const QVariantMap& w = want.rows.at(i);
            // A row is identified by its reference and its running balance. Since each balance
            // carries the rows before it, a wrong or misplaced amount also shows in the rows after
            // it.
            if (g.value(QStringLiteral("ref")) != w.value(QStringLiteral("ref"))
                || !near(g.value(QStringLiteral("balance")).toDouble(), w.value(QStringLiteral("balance")).toDouble()))
                out << QStringLiteral("row %1: %2 %3 / %4 %5")
                           .arg(i)
                           .arg(g.value(QStringLiteral("ref")).toString())
                           .arg(g.value(QStringLiteral("balance")).toDouble())
                           .arg(w.value(QStringLiteral("ref")).toString())
                           .arg(w.value(QStringLiteral("balance")).toDouble());
        }
    }
    return out.join(QStringLiteral("; "));
}

} // namespace

// Qt Test runs initTestCase() once and init() before every data row, so a case may delete or
// damage whatever it likes without upsetting the next one.
class TstPartyMonthSums : public QObject
{
    Q_OBJECT

private slots:
    // If this check fails Qt Test runs none of the test functions, so they may count on an open
    // database.
    void initTestCase() { QVERIFY(setUp()); }
    void cleanupTestCase() { tearDown(); }
    void init()
    {
        // The fixture inserts fixed ids such as MS-1 and MP-1 each time, so the rows of the
        // previous case have to be gone first.
        QVERIFY(resetDues());
        QVERIFY(exec(QStringLiteral("DELETE FROM sale_returns")));
        QVERIFY(clearMaterialRows());
        // Asked before the fixture is written, so the inserts that follow already pass through the
        // triggers and the tests start from months kept by them, not by a rebuild.
        QVERIFY(PartyMonthSums::ready(dm().database()));
        QVERIFY(monthCustomer());
        QVERIFY(monthSupplier());
    }

    // After any write to any table a statement reads, the kept months are what one pass over
    // the statement's tables makes of them.
    void keptMonthsFollowEveryWrite_data()
    {
        QTest::addColumn<QStringList>("writes");
        // A year back, away from the months the moved rows started in. A move has to take the
        // amount out of the old month and add it to the new one; doing only half of that shows up
        // in the comparison.
        const QString moved = daysAgo(365);
        const auto row = [](const char* name, const QStringList& writes) { QTest::newRow(name) << writes; };
        row("fixture alone", {});
        // Takes the branch from MS-1 by INSERT ... SELECT, so no branch id has to be put into the
        // text.
        row("sale added", {QStringLiteral("INSERT INTO sales (sale_id, customer_id, sale_date, total, paid, branch_id) "
                                          "SELECT 'MS-20','CUS-M1','%1',40,5,branch_id FROM sales WHERE sale_id='MS-1'")
                               .arg(daysAgo(3))});
        row("sale amounts edited", {QStringLiteral("UPDATE sales SET total=999, paid=1, due_discount=2, "
                                                   "advance_applied=0 WHERE sale_id='MS-1'")});
        // keptRows() reads every party, so an amount that stays behind at CUS-M1 and one that
        // fails to arrive at CUS-OTHER are both noticed.
        row("sale to another customer", {QStringLiteral("UPDATE sales SET customer_id='CUS-OTHER' WHERE sale_id='MS-3'")});
        row("sale moved a month", {QStringLiteral("UPDATE sales SET sale_date='%1' WHERE sale_id='MS-4'").arg(moved)});
        row("sale to another branch",
            {QStringLiteral("UPDATE sales SET branch_id=(SELECT branch_id FROM sales WHERE sale_id='MS-9') "
                            "WHERE sale_id='MS-5'")});
        // MR-1 names MS-2, so this delete and the renumbering in the next row concern the return
        // as well, although neither statement touches sale_returns itself.
        row("sale deleted, its return goes", {QStringLiteral("DELETE FROM sales WHERE sale_id='MS-2'")});
        row("return's sale renumbered", {QStringLiteral("UPDATE sales SET sale_id='MS-2B' WHERE sale_id='MS-2'")});
        row("return added for a sale",
            {QStringLiteral("INSERT INTO sale_returns (return_invoice, sale_invoice, customer_id, return_date, "
                            "total_amount, branch_id) SELECT 'MR-2','MS-5','CUS-M1','%1',10,branch_id FROM sales "
                            "WHERE sale_id='MS-5'")
                 .arg(daysAgo(2))});
        row("return moved and deleted", {QStringLiteral("UPDATE sale_returns SET return_date='%1'").arg(moved),
                                         QStringLiteral("DELETE FROM sale_returns")});
        row("advances edited", {QStringLiteral("UPDATE quotations SET advance_amount=0 WHERE quotation_id='MQ-1'"),
                                QStringLiteral("UPDATE sale_orders SET order_date='%1', advance_amount=55").arg(moved)});
        row("advances deleted", {QStringLiteral("DELETE FROM quotations"), QStringLiteral("DELETE FROM sale_orders")});
        // Turns the fixture round: the counted job MJ-1 drops out and the cancelled MJ-2, with its
        // 900, comes in.
        row("repair cancelled and revived", {QStringLiteral("UPDATE jobsheets SET status='Cancelled' WHERE job_id='MJ-1'"),
                                              QStringLiteral("UPDATE jobsheets SET status='Done' WHERE job_id='MJ-2'")});
        row("repair moved, re-costed, deleted",
            {QStringLiteral("UPDATE jobsheets SET job_date='%1', estimated_cost=42 WHERE job_id='MJ-1'").arg(moved),
             QStringLiteral("DELETE FROM jobsheets WHERE job_id='MJ-2'")});
        row("customer opening edited and moved",
            {QStringLiteral("UPDATE customer_branch_balances SET opening_balance=350, opening_balance_date='%1'").arg(moved)});
        row("customer opening cleared and deleted",
            {QStringLiteral("UPDATE customer_branch_balances SET opening_balance=0"),
             QStringLiteral("DELETE FROM customer_branch_balances")});
        // The second statement changes party and party type at once, so the old side of the update
        // belongs to a customer and the new side to a supplier. The 80 set by the first statement
        // is what has to move, not the 120 first inserted.
        row("opening payments edited, moved to another party",
            {QStringLiteral("UPDATE partner_due_payments SET opening_applied=80 WHERE reference='MDUE-1'"),
             QStringLiteral("UPDATE partner_due_payments SET partner_id='SUP-M1', partner_type='supplier' "
                            "WHERE reference='MDUE-1'"),
             QStringLiteral("DELETE FROM partner_due_payments WHERE reference='MDUE-2'")});
        row("purchase edited, moved, to another supplier",
            {QStringLiteral("UPDATE purchases SET total=6000, paid=10, due_discount=5 WHERE purchase_id='MP-1'"),
             QStringLiteral("UPDATE purchases SET purchase_date='%1' WHERE purchase_id='MP-2'").arg(moved),
             QStringLiteral("UPDATE purchases SET supplier_id='SUP-OTHER' WHERE purchase_id='MP-3'")});
        row("purchase deleted, its return goes", {QStringLiteral("DELETE FROM purchases WHERE purchase_id='MP-1'")});
        // The three steps depend on their order: MP-2 gets the number, the return is pointed at
        // that number, then the number is taken away again. The last step leaves the return's own
        // row alone and only changes what its reference can be matched to.
        row("return named by the invoice number",
            {QStringLiteral("UPDATE purchases SET invoice_no='INV-77' WHERE purchase_id='MP-2'"),
             QStringLiteral("UPDATE purchase_returns SET purchase_invoice='INV-77', total_amount=70"),
             QStringLiteral("UPDATE purchases SET invoice_no=NULL WHERE purchase_id='MP-2'")});
        row("purchase return moved and deleted",
            {QStringLiteral("UPDATE purchase_returns SET return_date='%1'").arg(moved),
             QStringLiteral("DELETE FROM purchase_returns")});
        row("supplier opening edited and deleted",
            {QStringLiteral("UPDATE supplier_branch_balances SET opening_balance=10, opening_balance_date=''"),
             QStringLiteral("DELETE FROM supplier_branch_balances")});
        row("asset paid, moved and its cost deleted",
            {QStringLiteral("UPDATE assets SET due_amount=0, purchase_date='%1'").arg(moved),
             QStringLiteral("DELETE FROM asset_additional_costs")});
        row("asset deleted with its cost", {QStringLiteral("DELETE FROM assets")});
        // The purchase goes out as a draft and comes back with another date, so it has to leave
        // the month of 150 days ago and enter the one of 365 days ago.
        row("material purchase unposted and re-posted",
            {QStringLiteral("UPDATE mfg_purchases SET status='Draft'"),
             QStringLiteral("UPDATE mfg_purchases SET status='Posted', purchase_date='%1'").arg(moved)});
        // Return less refund is 300 both before (400 - 100) and after (450 - 150), so a check of
        // the net alone would see no change; the kept debit and credit are compared apart.
        row("material return un-adjusted, refund changed",
            {QStringLiteral("UPDATE mfg_purchase_returns SET adjusted=0"),
             QStringLiteral("UPDATE mfg_purchase_returns SET adjusted=1, refund_amount=150, total_amount=450")});
        // First the supplier's name stops matching, then the purchase gets a new number while
        // MMR-1 still names MM-1, so both links of the material tables are broken in turn.
        row("material purchase renamed supplier and renumbered",
            {QStringLiteral("UPDATE mfg_purchases SET supplier='Other Mill'"),
             QStringLiteral("UPDATE mfg_purchases SET purchase_no='MM-9'")});
        row("material purchase deleted", {QStringLiteral("DELETE FROM mfg_purchases")});
        row("material return added, deleted",
            {QStringLiteral("INSERT INTO mfg_purchase_returns (return_no, purchase_no, supplier, return_date, total_amount, "
                            "refund_amount, adjusted, branch_id) SELECT 'MMR-2','MM-1','Mill Co','%1',20,0,1,branch_id "
                            "FROM mfg_purchases").arg(daysAgo(1)),
             QStringLiteral("DELETE FROM mfg_purchase_returns WHERE return_no='MMR-1'")});
        // Quotations, orders, assets and the supplier's opening are not deleted here, so the
        // comparison is not simply one of two empty lists.
        row("everything deleted", {QStringLiteral("DELETE FROM sales"), QStringLiteral("DELETE FROM purchases"),
                                   QStringLiteral("DELETE FROM jobsheets"), QStringLiteral("DELETE FROM mfg_purchases"),
                                   QStringLiteral("DELETE FROM customer_branch_balances"),
                                   QStringLiteral("DELETE FROM partner_due_payments")});
    }
    void keptMonthsFollowEveryWrite()
    {
        QFETCH(QStringList, writes);
        QVERIFY(SqlTest::execAll(writes));
        // Has to be read before rebuild(): afterwards the table holds the fresh pass, and the
        // comparison would set that against itself.
        const QStringList kept = keptRows();
        QSqlDatabase db = dm().database();
        QVERIFY(PartyMonthSums::rebuild(db));
        QCOMPARE(kept, keptRows());
        // And the pages still read as the whole statement does.
        for (const bool supplier : {false, true}) {
            // The range begins 210 days back, so older fixture rows reach the page only through
            // the balance brought forward. Page 1 of size 3 also exercises the cut from the newest
            // row.
            const QDate from = QDate::currentDate().addDays(-210);
            const PartyLedger::Page got = supplier
                ? PartyLedger::supplierLedgerPage(kMonthSupplier, from, QDate::currentDate(), 3, 1)
                : PartyLedger::customerLedgerPage(kMonthCustomer, from, QDate::currentDate(), 3, 1);
            const QString diff = pageDiff(got, fromWhole(supplier, from, QDate::currentDate(), 3, 1).page);
            QVERIFY2(diff.isEmpty(), qPrintable(diff));
        }
    }

    // Every page of every range reads what the whole statement shows there: the balance
    // brought forward, the rows and their running balances, the range's totals and aging.
    void pagesMatchTheWholeStatement_data()
    {
        QTest::addColumn<bool>("supplier");
        QTest::addColumn<int>("fromDays"); // days back; -1: all time
        QTest::addColumn<int>("toDays");
        QTest::addColumn<int>("pageSize");
        const QDate today = QDate::currentDate();
        // Zero on the first of a month. Counting back this many days lands on the first day of the
        // current month, so everything before the range is made of whole months.
        const int monthStart = int(QDate(today.year(), today.month(), 1).daysTo(today));
        for (const bool supplier : {false, true}) {
            const char* side = supplier ? "supplier" : "customer";
            QTest::addRow("%s all time", side) << supplier << -1 << 0 << 25;
            QTest::addRow("%s all time, pages of 2", side) << supplier << -1 << 0 << 2;
            QTest::addRow("%s from a month's first day", side) << supplier << monthStart << 0 << 3;
            QTest::addRow("%s last 30 days", side) << supplier << 30 << 0 << 4;
            // Days 215 and 42 usually fall in mid-month, so the range has to take part of a month
            // at each end, which whole-month sums alone cannot give.
            QTest::addRow("%s cut inside months both ends", side) << supplier << 215 << 42 << 3;
            // On the customer's side that day holds MS-4. The supplier has no fixture row on it,
            // which gives an empty range that still carries a balance forward.
            QTest::addRow("%s a day inside one month", side) << supplier << 45 << 45 << 1;
            // The oldest fixture row is 420 days old, so nothing lies before or inside this range:
            // no rows, a zero balance brought forward and anythingBefore false.
            QTest::addRow("%s before every row", side) << supplier << 900 << 800 << 5;
            QTest::addRow("%s after every row", side) << supplier << -30 << -60 << 5;
        }
    }
    void pagesMatchTheWholeStatement()
    {
        QFETCH(bool, supplier);
        QFETCH(int, fromDays);
        QFETCH(int, toDays);
        QFETCH(int, pageSize);
        const QDate today = QDate::currentDate();
        const QDate from = fromDays < 0 ? QDate(2000, 1, 1) : today.addDays(-fromDays);
        const QDate to = today.addDays(-toDays);
        const int pages = qMax(1, (int(fromWhole(supplier, from, to, pageSize, 0).range.size()) + pageSize - 1) / pageSize);
        // Runs one step past the last page on purpose: with 3 pages, asking for page 3 has to give
        // page 2 again, as the clamp in fromWhole() does.
        for (int page = 0; page <= pages; ++page) {
            const PartyLedger::Page got = supplier
                ? PartyLedger::supplierLedgerPage(kMonthSupplier, from, to, pageSize, page)
                : PartyLedger::customerLedgerPage(kMonthCustomer, from, to, pageSize, page);
            const QString diff = pageDiff(got, fromWhole(supplier, from, to, pageSize, page).page);
            QVERIFY2(diff.isEmpty(), qPrintable(QStringLiteral("page %1: ").arg(page) + diff));
        }
        // The statement from the range's first day on carries the same balance forward.
        const PartyLedger::Window window = supplier ? PartyLedger::supplierLedgerFrom(kMonthSupplier, from)
                                                    : PartyLedger::customerLedgerFrom(kMonthCustomer, from);
        // The far end date stands for an open range, as the window has no last day. Only the range
        // and the brought-forward fields are used, so the page size of 1000 plays no part.
        const FromWhole open = fromWhole(supplier, from, QDate(9999, 12, 31), 1000, 0);
        QVERIFY(near(window.broughtForward, open.page.broughtForward));
        QCOMPARE(window.anythingBefore, open.page.anythingBefore);
        QCOMPARE(window.rows.size(), open.range.size());
        for (qsizetype i = 0; i < window.rows.size(); ++i)
            QVERIFY(near(window.rows.at(i).value(QStringLiteral("balance")).toDouble(),
                         open.range.at(i).value(QStringLiteral("balance")).toDouble()));
    }

    // The brought-forward comes from the kept months; a kept row changed or added behind the
    // triggers' back, or a trigger gone, is found at open and the months made afresh.
    void openMakesTamperedMonthsAfresh_data()
    {
        QTest::addColumn<QString>("damage");
        // One million is 1.00 in the kept unit. The month is the one MS-1 falls in, so the row to
        // be changed is there.
        QTest::newRow("kept month edited")
            << QStringLiteral("UPDATE party_month_sums SET debit_micro = debit_micro + 1000000 "
                              "WHERE kind='customer' AND party_id='CUS-M1' AND month=substr('%1',1,7)")
                   .arg(daysAgo(400));
        // A month older than any fixture row, so its 1.00 goes into every balance brought forward
        // although no document stands behind it.
        QTest::newRow("kept month added")
            << QStringLiteral("INSERT INTO party_month_sums (kind, party_id, branch_id, month, debit_micro, row_count) "
                              "VALUES ('customer','CUS-M1',%1,'2001-01',1000000,1)")
                   .arg(branch());
        QTest::newRow("trigger dropped") << QStringLiteral("DROP TRIGGER trg_pms_sales_customer_update");
    }
    void openMakesTamperedMonthsAfresh()
    {
        QFETCH(QString, damage);
        const QDate today = QDate::currentDate();
        const QDate from = today.addDays(-60);
        const double before = PartyLedger::customerLedgerPage(kMonthCustomer, from, today, 5, 0).broughtForward;
        QVERIFY(exec(damage));
        // Shows that the damage really reaches the page: the sums are read as they stand until
        // ensureSchema() runs. A dropped trigger changes no amount by itself, so this check is
        // left out for it.
        if (damage.contains(QLatin1String("party_month_sums")))
            QVERIFY(near(PartyLedger::customerLedgerPage(kMonthCustomer, from, today, 5, 0).broughtForward, before + 1.0));
        // A write the dropped trigger would have kept.
        QVERIFY(exec(QStringLiteral("UPDATE sales SET total = total + 5 WHERE sale_id = 'MS-2'")));
        QSqlDatabase db = dm().database();
        QVERIFY(PartyMonthSums::ensureSchema(db));
        const PartyLedger::Page after = PartyLedger::customerLedgerPage(kMonthCustomer, from, today, 5, 0);
        // MS-2 is 200 days old and thus before the range, so its extra 5 belongs in the balance
        // brought forward. Exactly 5 more than at the start means the false 1.00 is gone and the
        // write made without a trigger has been caught up.
        QVERIFY(near(after.broughtForward, before + 5.0));
        const QString diff = pageDiff(after, fromWhole(false, from, today, 5, 0).page);
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
        // Read before rebuild() again, so that it shows what ensureSchema() left behind and not
        // what this second pass makes.
        const QStringList kept = keptRows();
        QVERIFY(PartyMonthSums::rebuild(db));
        QCOMPARE(kept, keptRows());
    }

    // A file whose months were kept while a job's collection discount was credited beside
    // its paid total (which holds it already) is put right once when it opens, from its job
    // sheets alone: the months it keeps for everything else stay as they are (a row of its
    // own, which a pass made afresh would drop, is still there), and the job's month then
    // reads as the statement does.
    void monthsKeptWithTheDiscountTwiceAreMendedAtOpen()
    {
        QSqlDatabase db = dm().database();
        // As that version's triggers were written and what they kept: MJ-1's 50 allowed
        // credited a second time in its month.
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type='trigger' "
                                      "AND name LIKE 'trg_pms_jobsheets_customer_%'")));
        QList<std::pair<QString, QString>> triggers;
        // Read out in full before anything is changed, because the loop below drops and creates
        // the very triggers this query lists.
        while (q.next())
            triggers.append({q.value(0).toString(), q.value(1).toString()});
        QCOMPARE(triggers.size(), 3);
        for (auto& [name, sql] : triggers) {
            // The triggers work with both the new and the old state of a job, so the paid
            // expression has to be replaced for each. If only one were changed, adding and taking
            // away would no longer use the same formula.
            for (const char* row : {"NEW", "OLD"})
                sql.replace(DocumentDue::jobPaidSql(QLatin1String(row)),
                            QStringLiteral("COALESCE(%1.paid_amount,0) + COALESCE(%1.due_discount,0)").arg(QLatin1String(row)));
            sql.replace(QStringLiteral("paid_amount, advance, due_discount"), QStringLiteral("paid_amount, due_discount"));
            // SQLite refuses to create a trigger under a name already in use, so the present one
            // has to go first. The text stored in sqlite_master is a complete CREATE TRIGGER
            // statement and can be run as it is once altered.
            QVERIFY(exec(QStringLiteral("DROP TRIGGER %1").arg(name)));
            QVERIFY(exec(sql));
        }
        // 50000000 is 50.00, the discount on MJ-1. The job is 95 days old and the range below
        // starts 60 days back; 35 days apart they cannot share a calendar month, so the job's
        // month lies wholly before the range.
        QVERIFY(exec(QStringLiteral("UPDATE party_month_sums SET credit_micro = credit_micro + 50000000 "
                                    "WHERE kind='customer' AND party_id=? AND branch_id=? AND month=substr(?,1,7)"),
                     {kMonthCustomer, branch(), daysAgo(95)}));
        // A marker for a party the fixture does not have. It is given no amounts, because the last
        // comparison of this test holds only if keptRows() passes over the row, whether it is
        // still there or not.
        QVERIFY(exec(QStringLiteral("INSERT INTO party_month_sums (kind, party_id, branch_id, month) "
                                    "VALUES ('customer','KEPT-MARK',?,'1999-01')"),
                     {branch()}));
        const QDate today = QDate::currentDate();
        const QDate from = today.addDays(-60);
        // Confirms the setup before the mend: a second credit of 50 lowers what the customer owes,
        // so the balance brought forward is 50 short of the statement's.
        QVERIFY(near(PartyLedger::customerLedgerPage(kMonthCustomer, from, today, 5, 0).broughtForward,
                     fromWhole(false, from, today, 5, 0).page.broughtForward - 50.0));

        QVERIFY(PartyMonthSums::ensureSchema(db, true));
        // The marker tells the two ways of mending apart: correct sums alone would also come from
        // a full rebuild, but a rebuild would have removed this row.
        QCOMPARE(SqlTest::scalar(QStringLiteral("SELECT COUNT(*) FROM party_month_sums WHERE party_id='KEPT-MARK'")).toInt(), 1);
        const QString diff = pageDiff(PartyLedger::customerLedgerPage(kMonthCustomer, from, today, 5, 0),
                                      fromWhole(false, from, today, 5, 0).page);
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
        QVERIFY(PartyMonthSums::sound(db));
        // Once: the triggers are this version's, and an update of the job moves its month.
        QVERIFY(exec(QStringLiteral("UPDATE jobsheets SET paid_amount = 0, advance = 100 WHERE job_id='MJ-1'")));
        const QStringList kept = keptRows();
        QVERIFY(PartyMonthSums::rebuild(db));
        QCOMPARE(kept, keptRows());
    }
};

// The class with Q_OBJECT is declared in a .cpp, so the .moc file that follows has to be included
// here; without it the class's meta-object code would be missing at link time.
ORVANE_TEST_GUILESS_MAIN(TstPartyMonthSums)
#include "tst_partymonthsums.moc"
