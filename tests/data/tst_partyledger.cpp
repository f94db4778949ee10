/*
 * Checks the statements, tab pages and payment histories of customers and suppliers, and the
 * payment of material purchases, by the rows and sums they give for known documents. The tests
 * fill the tables from the fixtures at the top or with a few rows of their own, after init has
 * reset them, and many figures compared later follow from the fixtures' amounts. Where a list can
 * be read in part, as a page or from a day on, the part must equal the same part cut from the
 * whole list. A statement counter also looks at the SQL that ran and its query plans, so a read
 * that scans a whole table fails even when its rows are right.
 */
#include "duesfixture.h"
#include "support/testmain.h"

#include "data/parties/mfgpurchasedue.h"
#include "data/parties/partydocuments.h"
#include "data/parties/partyledger.h"
#include "data/parties/partyledger_p.h"
#include "data/parties/partymonthsums.h"
#include "support/statementcounter.h"

#include <QRegularExpression>

#include <functional>

using namespace DuesFixture;

namespace {

const QString kLedgerCustomer = QStringLiteral("CUS-L1");
const QString kLedgerSupplier = QStringLiteral("SUP-L1");

// Opening 200, an advance of 300 taken on a quotation and used by a sale of 1000, a sale of
// 150 with a return of 50, a repair of 500 with 100 paid and 50 off, a cancelled repair,
// 120 paid against the opening, and a sale of another branch.
bool customerFixture()
{
    // Three of the rows are there to be left out: Q-2, whose advance of 0.009 is under a cent, the
    // cancelled J-2, and S-9 of the other branch. In S-1 the 1000 paid holds the advance of 300,
    // so 700 of it is new money.
    const int b = branch();
    return addCustomer(kLedgerCustomer)
        && exec(QStringLiteral("INSERT INTO customer_branch_balances (customer_id, branch_id, opening_balance, "
                               "opening_balance_date) VALUES (?,?,200,'2024-01-01')"),
                {kLedgerCustomer, b})
        && exec(QStringLiteral("INSERT INTO quotations (quotation_id, customer_id, quotation_date, advance_amount, "
                               "status, branch_id) VALUES ('Q-1',?,'2024-01-05',300,'Converted',?)"),
                {kLedgerCustomer, b})
        && exec(QStringLiteral("INSERT INTO quotations (quotation_id, customer_id, quotation_date, advance_amount, "
                               "branch_id) VALUES ('Q-2',?,'2024-01-06',0.009,?)"),
                {kLedgerCustomer, b})
        && addSale({QStringLiteral("S-1"), kLedgerCustomer, QStringLiteral("2024-01-10 10:00:00"), 1000, 1000, 0, 300})
        && addSale({QStringLiteral("S-2"), kLedgerCustomer, QStringLiteral("2024-01-12 10:00:00"), 150})
        && addSale({QStringLiteral("S-9"), kLedgerCustomer, QStringLiteral("2024-01-13"), 77, 0, 0, 0, world().otherBranch})
        && exec(QStringLiteral("INSERT INTO sale_returns (return_invoice, sale_invoice, customer_id, return_date, "
                               "total_amount, branch_id) VALUES ('SR-1','S-2',?,'2024-01-15',50,?)"),
                {kLedgerCustomer, b})
        && exec(QStringLiteral("INSERT INTO jobsheets (job_id, customer_id, job_date, estimated_cost, paid_amount, "
                               "due_discount, branch_id) VALUES ('J-1',?,'2024-01-20',500,100,50,?)"),
                {kLedgerCustomer, b})
        && exec(QStringLiteral("INSERT INTO jobsheets (job_id, customer_id, job_date, estimated_cost, status, "
                               "branch_id) VALUES ('J-2',?,'2024-01-21',900,'Cancelled',?)"),
                {kLedgerCustomer, b})
        && exec(QStringLiteral("INSERT INTO partner_due_payments (partner_type, partner_id, amount, discount, "
                               "opening_applied, payment_method, payment_date, reference, branch_id) "
                               "VALUES ('customer',?,120,0,120,'Cash','2024-01-25','DUE-1',?)"),
                {kLedgerCustomer, b});
}

// Opening 1000, a purchase of 5000 with 2000 paid and a return of 500, a material purchase
// now 3000 with 1000 paid after an adjusted return of 400 refunded 100, and an asset of
// 50000 with 20000 still due.
bool supplierFixture()
{
    // The material rows carry the supplier as text, not as an id. MP-1 writes it with blanks and
    // in other letter case, so it is found only if the match ignores both. Its stored figures are
    // those after the return: 3000 + 400 = 3400 was bought, and 1000 + 100 = 1100 was paid before
    // the refund.
    const int b = branch();
    return addSupplier(kLedgerSupplier, QStringLiteral("Mill Co"))
        && exec(QStringLiteral("INSERT INTO supplier_branch_balances (supplier_id, branch_id, opening_balance, "
                               "opening_balance_date) VALUES (?,?,1000,'2024-01-01')"),
                {kLedgerSupplier, b})
        && addPurchase({QStringLiteral("P-1"), kLedgerSupplier, QStringLiteral("2024-01-05"), 5000, 2000})
        && exec(QStringLiteral("INSERT INTO purchase_returns (return_invoice, purchase_invoice, supplier_id, "
                               "return_date, total_amount, branch_id) VALUES ('PR-1','P-1',?,'2024-01-08',500,?)"),
                {kLedgerSupplier, b})
        && exec(QStringLiteral("INSERT INTO mfg_purchases (purchase_no, supplier, purchase_date, net_total, "
                               "paid_amount, due_amount, status, branch_id) "
                               "VALUES ('MP-1','  mill CO ','2024-01-10',3000,1000,2000,'Posted',?)"),
                {b})
        && exec(QStringLiteral("INSERT INTO mfg_purchase_returns (return_no, purchase_no, supplier, return_date, "
                               "total_amount, refund_amount, adjusted, branch_id) "
                               "VALUES ('MR-1','MP-1','Mill Co','2024-01-12',400,100,1,?)"),
                {b})
        && exec(QStringLiteral("INSERT INTO assets (asset_code, asset_name, purchase_date, purchase_price, "
                               "due_amount, supplier_id, note, branch_id) "
                               "VALUES ('FA-1','Oven','2024-01-15',50000,20000,?,' big ',?)"),
                {kLedgerSupplier, b});
}

// Takes one value out of each row as text, in row order, so a whole list can be compared at once.
// A key that a row lacks gives an empty string, so two lists compared by a misspelt key would
// differ only in their length.
QStringList column(const QList<QVariantMap>& rows, const char* key)
{
    QStringList out;
    for (const QVariantMap& row : rows)
        out << row.value(QLatin1String(key)).toString();
    return out;
}

// The balance of each row is what the rows up to it add up to.
void verifyRunningBalance(const QList<QVariantMap>& rows, bool owedIsCredit)
{
    // For a customer a debit raises what is owed, for a supplier a credit does; owedIsCredit turns
    // the sign. With a purchase of 5000 and 2000 paid, the supplier's sum rises by 3000. QCOMPARE
    // inside a helper returns from the helper alone: the failure is recorded, but the calling test
    // goes on to its next line.
    double sum = 0.0;
    for (const QVariantMap& row : rows) {
        const double diff = row.value(QStringLiteral("debit")).toDouble() - row.value(QStringLiteral("credit")).toDouble();
        sum += owedIsCredit ? -diff : diff;
        QCOMPARE(row.value(QStringLiteral("balance")).toDouble(), sum);
    }
}

const QString kPagedCustomer = QStringLiteral("CUS-PG");
const QString kPagedSupplier = QStringLiteral("SUP-PG");

// Several pages of a customer's sales and a supplier's purchases and material purchases:
// dates over three years stored out of row order, two at the same moment, one stored day
// first, one whose day-first text is no day, one with text and one with none for a date,
// another branch's, and another supplier's material purchase; due payments dated the same
// ways; returns against some purchases (one by a purchase's invoice number).
bool pagedFixture()
{
    // The rows put in the other branch (S-OTHER, P-OTHER, PR-4, D-5) carry these same party ids,
    // so the branch condition alone keeps them out.
    const int other = world().otherBranch;
    bool ok = addCustomer(kPagedCustomer) && addSupplier(kPagedSupplier, QStringLiteral("Paging Mill"));
    // Sales with i divisible by 3 and purchases with i divisible by 4 have nothing paid, which is
    // 7 and 5 of the 20. These are rows the paid lists have to drop. The totals rise with i, so
    // two rows that change places cannot pass for each other.
    for (int i = 0; i < 20 && ok; ++i) {
        // Months taken out of order, so the row order is not the date order.
        const int month = (i * 7) % 24;
        // 7 and 24 share no factor, so the twenty months are distinct. i = 1 gives month 7 and
        // 2023-10-02, i = 4 gives month 28 % 24 = 4 and 2023-07-05: the later id has the earlier
        // date. i = 5 falls on 2024-02-01, the day the one-day case of the page test asks for.
        const QString date = QDate(2023, 3, 1).addMonths(month).addDays(i % 5).toString(Qt::ISODate)
                           + QStringLiteral(" 10:00:00");
        ok = addSale({QStringLiteral("S-%1").arg(i, 2, 10, QLatin1Char('0')), kPagedCustomer, date, 100.0 + i,
                      i % 3 == 0 ? 0.0 : 50.0})
          && addPurchase({QStringLiteral("P-%1").arg(i, 2, 10, QLatin1Char('0')), kPagedSupplier, date, 200.0 + i,
                          i % 4 == 0 ? 0.0 : 20.0});
    }
    // TIE-1 and TIE-2 have equal dates, so an order by date alone would leave their places open,
    // and one could repeat or vanish at a page edge. NODAY has the shape of a day-first date, but
    // February has no 31st, so it counts as undated, as TEXT does.
    for (const auto& [id, date] : std::initializer_list<std::pair<const char*, const char*>>{
             {"TIE-1", "2024-05-05 09:00:00"}, {"TIE-2", "2024-05-05 09:00:00"}, {"DF", "15/06/2024"},
             {"NODAY", "31/02/2024"}, {"TEXT", "soon"}}) {
        ok = ok && addSale({QStringLiteral("S-") + QLatin1String(id), kPagedCustomer, QLatin1String(date), 10, 10})
          && addPurchase({QStringLiteral("P-") + QLatin1String(id), kPagedSupplier, QLatin1String(date), 10, 10});
    }
    // The last material purchase is numbered P-03 like one of the ordinary purchases, so the
    // returns against that number come from both books. The update gives P-07 an invoice number,
    // and PR-3 names the purchase by that number alone.
    return ok
        && exec(QStringLiteral("INSERT INTO sales (sale_id, customer_id, sale_date, total, paid, branch_id) "
                               "VALUES ('S-NULL', ?, NULL, 5, 5, ?)"),
                {kPagedCustomer, branch()})
        && exec(QStringLiteral("INSERT INTO purchases (purchase_id, supplier_id, purchase_date, total, paid, branch_id) "
                               "VALUES ('P-NULL', ?, NULL, 5, 0, ?)"),
                {kPagedSupplier, branch()})
        && addSale({QStringLiteral("S-OTHER"), kPagedCustomer, QStringLiteral("2024-02-02"), 9, 9, 0, 0, other})
        && addPurchase({QStringLiteral("P-OTHER"), kPagedSupplier, QStringLiteral("2024-02-02"), 9, 9, 0, other})
        && exec(QStringLiteral("UPDATE purchases SET invoice_no = 'INV-7' WHERE purchase_id = 'P-07'"))
        && exec(QStringLiteral("INSERT INTO purchase_returns (return_invoice, purchase_invoice, supplier_id, "
                               "return_date, total_amount, branch_id) VALUES ('PR-1','P-03',?,'2024-03-01',30,?), "
                               "('PR-2','P-03',?,'2024-03-02',5,?), ('PR-3','INV-7',?,'2024-03-03',7,?), "
                               "('PR-4','P-05',?,'2024-03-04',11,?)"),
                {kPagedSupplier, branch(), kPagedSupplier, branch(), kPagedSupplier, branch(), kPagedSupplier,
                 other})
        && exec(QStringLiteral("INSERT INTO mfg_purchases (purchase_no, supplier, purchase_date, net_total, "
                               "paid_amount, due_amount, status, branch_id) VALUES "
                               "('MP-1','Paging Mill','2024-04-01',300,100,200,'Posted',?), "
                               "('MP-2',' paging mill ','2023-09-09',400,0,400,'Posted',?), "
                               "('MP-3','Paging Mill','20/05/2024',50,50,0,'Posted',?), "
                               "('MP-4','Paging Mill','2024-04-02',70,0,70,'Draft',?), "
                               "('MP-5','Other Mill','2024-04-01',80,0,80,'Posted',?), "
                               "('P-03','Paging Mill','2024-04-03',90,0,90,'Posted',?)"),
                {branch(), branch(), branch(), branch(), branch(), branch()})
        && exec(QStringLiteral("INSERT INTO mfg_purchase_returns (return_no, purchase_no, supplier, return_date, "
                               "total_amount, refund_amount, adjusted, branch_id) VALUES "
                               "('MR-1','MP-2','Paging Mill','2023-10-01',40,10,1,?), "
                               "('MR-2','P-03','Paging Mill','2024-04-05',9,0,0,?)"),
                {branch(), branch()})
        && exec(QStringLiteral("INSERT INTO partner_due_payments (partner_type, partner_id, amount, discount, "
                               "opening_applied, payment_method, payment_date, reference, branch_id) VALUES "
                               "('customer',?,10,0,10,'Cash','2024-02-01','D-1',?), "
                               "('customer',?,20,1,0,'Cash','10/02/2024','D-2',?), "
                               "('customer',?,30,0,5,'Bank','later','D-3',?), "
                               "('customer',?,40,0,40,'Cash','2025-01-01','D-4',?), "
                               "('customer',?,50,0,50,'Cash','2024-02-01','D-5',?), "
                               "('supplier',?,60,0,60,'Cash','2024-02-01','D-6',?)"),
                {kPagedCustomer, branch(), kPagedCustomer, branch(), kPagedCustomer, branch(), kPagedCustomer,
                 branch(), kPagedCustomer, other, kPagedSupplier, branch()});
}

// In range as the tabs always took it: a row without a readable date belongs.
QList<QVariantMap> dated(const QList<QVariantMap>& rows, const char* key, const QDate& from, const QDate& to)
{
    // No valid start means no range at all, whatever the end is: the list comes back as it was.
    // The cases without a range pass two null dates and land here.
    if (!from.isValid())
        return rows;
    QList<QVariantMap> out;
    for (const QVariantMap& row : rows) {
        // The day is compared without its time, so both ends belong to the range: a row of 10:00
        // on the last day is kept. A text that gives no day keeps its row in every range, even in
        // 1999, and the page queries have to agree with that.
        const QDate d = PartyLedger::rowDay(row.value(QLatin1String(key)).toString());
        if (!d.isValid() || (d >= from && d <= to))
            out << row;
    }
    return out;
}

} // namespace

// Qt Test calls init before each test slot, and again before each data row of it. A slot with the
// name of another and _data at the end only supplies that one's rows, so the two names have to be
// changed together, as do the column names and the QFETCH lines that ask for them.
class TstPartyLedger : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(setUp()); }
    void cleanupTestCase() { tearDown(); }
    void init()
    {
        QVERIFY(resetDues());
        // What one test leaves in these tables would be added into the next one's balances.
        // supplierLedgerNamesThePayingAccount, for one, expects a single row and would find an
        // opening balance beside it.
        QVERIFY(SqlTest::execAll({QStringLiteral("DELETE FROM sale_returns"), QStringLiteral("DELETE FROM supplier_branch_balances")}));
        QVERIFY(clearMaterialRows());
    }

    // Follows the customer's balance through the fixture: 200 opening, less the 300 advance, plus
    // 1000 - 700 for S-1, plus 150 for S-2, 0 for its return, plus 500 - 100 for the repair, less
    // 120 paid, which is 630.
    void customerLedgerRowsAndBalance()
    {
        QVERIFY(customerFixture());
        const QList<QVariantMap> rows = PartyLedger::customerLedger(QStringLiteral("  ") + kLedgerCustomer, QString());
        QCOMPARE(column(rows, "type"),
                 QStringList({"Opening Balance", "Quotation Advance", "Sale", "Sale", "Sale Return", "Repair",
                              "Opening Payment"}));
        QCOMPARE(rows.at(0).value("ref").toString(), QStringLiteral("Opening-%1").arg(branch()));
        // S-1 was paid 1000, of which 300 was the advance already credited by its own row.
        // Crediting 1000 here would count the advance twice and end the statement at 330.
        QCOMPARE(rows.at(2).value("credit").toDouble(), 700.0);
        QCOMPARE(rows.at(2).value("applied_advance").toDouble(), 300.0);
        QCOMPARE(rows.at(2).value("description").toString(), QStringLiteral("Sale S-1"));
        QCOMPARE(rows.at(4).value("notes").toString(), QStringLiteral("Return amount 50.00 "));
        QCOMPARE(rows.at(4).value("related_ref").toString(), QStringLiteral("S-2"));
        // The return has 0 on both sides: its 50 stands in the notes and does not lower the
        // balance, so S-2 still adds its full 150.
        QCOMPARE(rows.at(4).value("debit").toDouble() + rows.at(4).value("credit").toDouble(), 0.0);
        // The job's paid total of 100 holds the 50 allowed at its collection: credited once.
        QCOMPARE(rows.at(5).value("credit").toDouble(), 100.0);
        QCOMPARE(rows.at(5).value("discount").toDouble(), 50.0);
        verifyRunningBalance(rows, false);
        QCOMPARE(rows.last().value("balance").toDouble(), 630.0);

        // By name only: the documents, with no opening rows.
        QVERIFY(exec(QStringLiteral("UPDATE sales SET customer_name='Karim'")));
        // The update names S-9 as well, but its branch is not in view yet, so two sales remain.
        // The advance, return and repair rows were not given this name and are missing too.
        const QList<QVariantMap> byName = PartyLedger::customerLedger(QString(), QStringLiteral("Karim"));
        QCOMPARE(column(byName, "type"), QStringList({"Sale", "Sale"}));
        QVERIFY(PartyLedger::customerLedger(QStringLiteral(" "), QStringLiteral(" ")).isEmpty());

        // The owner's All Branches view takes in the other branch's sale.
        QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        QVERIFY(column(PartyLedger::customerLedger(kLedgerCustomer, QString()), "ref").contains(QStringLiteral("S-9")));
    }

    // Reading the statement changes nothing: no advance is applied, nothing is queued.
    void customerLedgerOnlyReads()
    {
        QVERIFY(customerFixture());
        // An advance of 40 is open and S-3 of 90 has nothing paid, so there is something that
        // would be applied if reading did any settling.
        QVERIFY(addOrderAdvance(QStringLiteral("SO-1"), kLedgerCustomer, 40));
        QVERIFY(addSale({QStringLiteral("S-3"), kLedgerCustomer, QStringLiteral("2024-02-01"), 90}));
        const int outbox = outboxCount();
        QVERIFY(!PartyLedger::customerLedger(kLedgerCustomer, QString()).isEmpty());
        QCOMPARE(outboxCount(), outbox);
        QCOMPARE(saleAdvance(QStringLiteral("S-3")), 0.0);
    }

    // Follows the supplier's balance, where a credit raises what is owed: 1000 opening, plus 5000
    // - 2000, less 500 returned, gives 3500; plus 3400 - 1100 and less 400 - 100 for the material
    // gives 5500; plus 50000 - 30000 for the oven gives 25500.
    void supplierLedgerRowsAndBalance()
    {
        QVERIFY(supplierFixture());
        const QList<QVariantMap> rows = PartyLedger::supplierLedger(kLedgerSupplier, QString());
        QCOMPARE(column(rows, "type"),
                 QStringList({"Opening Balance", "Purchase", "Purchase Return", "Raw Manufacture Purchase",
                              "Raw Manufacture Return", "Fixed Asset Purchase"}));
        // The purchase is shown as it was before its return, since the return has a row of its
        // own: 3000 + 400 bought and 1000 + 100 paid. With the stored 3000 and 1000 the return
        // would be taken off twice.
        QCOMPARE(rows.at(3).value("credit").toDouble(), 3400.0);
        QCOMPARE(rows.at(3).value("debit").toDouble(), 1100.0);
        QCOMPARE(rows.at(4).value("debit").toDouble(), 400.0);
        QCOMPARE(rows.at(4).value("credit").toDouble(), 100.0);
        QCOMPARE(rows.at(4).value("related_ref").toString(), QStringLiteral("MP-1"));
        // The asset stores its price and what is still due, not what was paid, so the debit is
        // 50000 - 20000.
        QCOMPARE(rows.at(5).value("debit").toDouble(), 30000.0);
        QCOMPARE(rows.at(5).value("credit").toDouble(), 50000.0);
        QCOMPARE(rows.at(5).value("notes").toString(), QStringLiteral("Oven | big"));
        verifyRunningBalance(rows, true);
        QCOMPARE(rows.last().value("balance").toDouble(), 25500.0);

        // The purchase book alone, and by the name with no opening payment or asset rows.
        QCOMPARE(PartyLedger::supplierLedgerBase(kLedgerSupplier, QString()).last().value("balance").toDouble(), 3500.0);
        // The opening balance is still expected when the supplier is found by name, unlike on the
        // customer's side, where a name gives the sales alone.
        const QList<QVariantMap> byName = PartyLedger::supplierLedger(QString(), QStringLiteral("Mill Co"));
        QVERIFY(!column(byName, "type").contains(QStringLiteral("Fixed Asset Purchase")));
        QVERIFY(column(byName, "type").contains(QStringLiteral("Opening Balance")));
        QVERIFY(PartyLedger::supplierLedger(QString(), QString()).isEmpty());
    }

    // A purchase's row names the account its money left from: a payment from the bank
    // under the method "Cash" no longer reads as cash.
    void supplierLedgerNamesThePayingAccount_data()
    {
        // In the first two cases the account's name wins over the method, be it filled or empty;
        // in the third nothing was posted for the purchase, so the method is all there is to show.
        QTest::addColumn<QString>("method");
        QTest::addColumn<bool>("paid");
        QTest::addColumn<QString>("shown");
        QTest::newRow("paid from the bank under Cash") << "Cash" << true << "City Bank";
        QTest::newRow("no method") << "" << true << "City Bank";
        QTest::newRow("nothing paid") << "Cash" << false << "Cash";
    }
    void supplierLedgerNamesThePayingAccount()
    {
        QFETCH(QString, method);
        QFETCH(bool, paid);
        QFETCH(QString, shown);
        QVERIFY(addSupplier(kLedgerSupplier, QStringLiteral("Mill Co")));
        QVERIFY(addPurchase({QStringLiteral("P-7"), kLedgerSupplier, QStringLiteral("2024-03-01"), 900, paid ? 400 : 0}));
        QVERIFY(exec(QStringLiteral("UPDATE purchases SET payment_method=? WHERE purchase_id='P-7'"), {method}));
        const int bank = addAccount(QStringLiteral("City Bank"));
        QVERIFY(bank > 0);
        if (paid) {
            // This is the purchase's own posting: its reference is the purchase number and its
            // type is Purchase. The 400 is a debit because the money leaves the bank, and it
            // equals the paid amount set above.
            Posting out;
            out.account = bank;
            out.debit = 400;
            out.reference = QStringLiteral("P-7");
            out.type = QStringLiteral("Purchase");
            QVERIFY(addPosting(out) > 0);
        }
        // Another document's posting under the same reference text does not name it.
        Posting other;
        // Added in all three cases. With nothing paid it is the only posting under P-7, and the
        // row still has to read Cash, not Till.
        other.account = addAccount(QStringLiteral("Till"));
        other.credit = 50;
        other.reference = QStringLiteral("P-7");
        other.type = QStringLiteral("Sell");
        QVERIFY(addPosting(other) > 0);
        const QList<QVariantMap> rows = PartyLedger::supplierLedger(kLedgerSupplier, QString());
        QCOMPARE(column(rows, "type"), QStringList{QStringLiteral("Purchase")});
        QCOMPARE(rows.first().value("payment_method").toString(), shown);
    }

    // A statement read from a day on brings forward what the whole statement has before the
    // day, and continues with the same rows and balances; a day before every row brings
    // nothing forward, a day after every row keeps only the sum.
    void ledgerFromADayMatchesTheWholeStatement_data()
    {
        QTest::addColumn<bool>("supplier");
        QTest::addColumn<QDate>("from");
        // Two sides by three days give six cases. At 2024-01-10 the customer brings forward 200 -
        // 300 = -100 and the supplier 1000 + 3000 - 500 = 3500; S-1 and MP-1 are dated that very
        // day and belong to the rows that follow.
        for (const bool supplier : {false, true}) {
            const char* side = supplier ? "supplier" : "customer";
            QTest::addRow("%s, mid-history", side) << supplier << QDate(2024, 1, 10);
            QTest::addRow("%s, before every row", side) << supplier << QDate(2023, 6, 1);
            QTest::addRow("%s, after every row", side) << supplier << QDate(2025, 1, 1);
        }
    }
    void ledgerFromADayMatchesTheWholeStatement()
    {
        QFETCH(bool, supplier);
        QFETCH(QDate, from);
        QVERIFY(supplier ? supplierFixture() : customerFixture());
        // A row stored day first is read as the pages read it.
        if (!supplier)
            QVERIFY(exec(QStringLiteral("UPDATE jobsheets SET job_date='20/01/2024' WHERE job_id='J-1'")));
        const QList<QVariantMap> whole = supplier ? PartyLedger::supplierLedger(kLedgerSupplier, QString())
                                                  : PartyLedger::customerLedger(kLedgerCustomer, QString());
        const PartyLedger::Window window = supplier ? PartyLedger::supplierLedgerFrom(kLedgerSupplier, from)
                                                    : PartyLedger::customerLedgerFrom(kLedgerCustomer, from);
        QList<QVariantMap> after;
        double before = 0.0;
        bool anythingBefore = false;
        for (const QVariantMap& row : whole) {
            // The first ten characters hold the day in both forms, 2024-01-10 and 20/01/2024, and
            // drop a time behind it. Year first is tried before day first.
            const QString head = row.value(QStringLiteral("date")).toString().left(10);
            QDate d = QDate::fromString(head, QStringLiteral("yyyy-MM-dd"));
            if (!d.isValid())
                d = QDate::fromString(head, QStringLiteral("dd/MM/yyyy"));
            if (d.isValid() && d < from) {
                // Each earlier row overwrites this, so the balance of the last row before the day
                // is left. A row whose date cannot be read goes to the part after the day.
                before = row.value(QStringLiteral("balance")).toDouble();
                anythingBefore = true;
            } else {
                after << row;
            }
        }
        QCOMPARE(window.anythingBefore, anythingBefore);
        QCOMPARE(window.broughtForward, before);
        QCOMPARE(column(window.rows, "ref"), column(after, "ref"));
        QCOMPARE(column(window.rows, "balance"), column(after, "balance"));
    }

    // Without material rows the statement still reads, without them.
    void supplierLedgerWithoutMaterialRows()
    {
        QVERIFY(supplierFixture());
        QVERIFY(clearMaterialRows());
        // The whole statement's 25500 loses the 2300 that MP-1 added and gets back the 300 its
        // return took off, which leaves 23500.
        QCOMPARE(PartyLedger::supplierLedger(kLedgerSupplier, QString()).last().value("balance").toDouble(), 23500.0);
        QVERIFY(PartyLedger::mfgSupplierPurchases(kLedgerSupplier, QString()).isEmpty());
        QVERIFY(PartyLedger::supplierPaymentHistory(kLedgerSupplier).isEmpty());
    }

    // A supplier's statement reads its own purchases and returns through indexes, never the
    // whole purchase book; a customer's reads its own repairs and returns.
    void statementsReadThePartysOwnRows()
    {
        QVERIFY(supplierFixture());
        QVERIFY(customerFixture());
        StatementCounter counter(dm().database());
        QVERIFY(counter.isAttached());
        QVERIFY(!PartyLedger::supplierLedgerBase(kLedgerSupplier, QStringLiteral("Mill Co")).isEmpty());
        QVERIFY(!PartyLedger::customerLedger(kLedgerCustomer, QString()).isEmpty());
        for (const char* table : {"FROM purchases p", "FROM sales s"}) {
            const QString plans = counter.plans(dm().database(), QLatin1String(table));
            // Without this check a renamed alias would let the test pass: with no matching
            // statement the text is empty, and an empty text holds no SCAN.
            QVERIFY2(!plans.isEmpty(), table);
            // In SQLite's query plan, SCAN with an alias means the table or an index of it is read
            // from end to end. A search by branch_id alone is refused too, as it goes through all
            // rows of the branch. The word boundary keeps a short alias from matching the start of
            // a longer name.
            QVERIFY2(!plans.contains(QRegularExpression(QStringLiteral("SCAN (p|r|j|s|px|py)\\b")))
                         && !plans.contains(QStringLiteral("(branch_id=?)")),
                     qPrintable(plans));
        }
    }

    // Every list a ledger tab pages, read page by page, is the whole list the tab read and
    // filtered before, row for row; its count is the list's; and every statement of it
    // takes the party's index (never a scan of the table).
    void tabPagesMatchTheWholeLists_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QDate>("from");
        QTest::addColumn<QDate>("to");
        QTest::addColumn<int>("pageSize");
        const QDate none;
        // Different page sizes move the page edges. In the range from 5 May to 15 June 2024 the
        // two tied rows and the day-first row, which lies on the last day, are cut into pages of
        // two. The range before every row still has the undated documents in it, as those belong
        // to every range.
        for (const char* list : {"sales", "paid sales", "purchases", "material purchases", "paid purchases",
                                 "due payments"}) {
            QTest::addRow("%s, all time, pages of 3", list) << list << QDate(2000, 1, 1) << QDate(2030, 1, 1) << 3;
            QTest::addRow("%s, 2024, pages of 4", list) << list << QDate(2024, 1, 1) << QDate(2024, 12, 31) << 4;
            QTest::addRow("%s, ties to the day-first row, pages of 2", list)
                << list << QDate(2024, 5, 5) << QDate(2024, 6, 15) << 2;
            QTest::addRow("%s, one day, one page", list) << list << QDate(2024, 2, 1) << QDate(2024, 2, 1) << 25;
            QTest::addRow("%s, before every row", list) << list << QDate(1999, 1, 1) << QDate(1999, 12, 31) << 5;
            QTest::addRow("%s, no range, pages of 7", list) << list << none << none << 7;
        }
    }
    void tabPagesMatchTheWholeLists()
    {
        QFETCH(QString, list);
        QFETCH(QDate, from);
        QFETCH(QDate, to);
        QFETCH(int, pageSize);
        QVERIFY(pagedFixture());

        QList<QVariantMap> whole;
        std::function<PartyDocuments::Page(int, int)> read;
        if (list == QLatin1String("sales") || list == QLatin1String("paid sales")) {
            const bool paid = list == QLatin1String("paid sales");
            // The paid list keeps documents with at least a cent paid, and the page query has to
            // draw the line at the same place, or its total and rows part from this list.
            for (const QVariantMap& row : dated(PartyDocuments::customerSales(kPagedCustomer), "sale_date", from, to)) {
                if (!paid || row.value(QStringLiteral("paid")).toDouble() >= 0.01)
                    whole << row;
            }
            read = [&](int offset, int limit) {
                return PartyDocuments::customerSalesPage(kPagedCustomer, from, to, offset, limit, paid);
            };
        } else if (list == QLatin1String("purchases") || list == QLatin1String("paid purchases")) {
            const bool paid = list == QLatin1String("paid purchases");
            for (const QVariantMap& row :
                 dated(PartyDocuments::supplierPurchases(kPagedSupplier), "purchase_date", from, to)) {
                if (!paid || row.value(QStringLiteral("paid")).toDouble() >= 0.01)
                    whole << row;
            }
            read = [&](int offset, int limit) {
                return PartyDocuments::supplierPurchasesPage(kPagedSupplier, from, to, offset, limit, paid);
            };
        } else if (list == QLatin1String("material purchases")) {
            whole = dated(PartyLedger::mfgSupplierPurchases(kPagedSupplier, QString()), "purchase_date", from, to);
            read = [&](int offset, int limit) {
                return PartyLedger::mfgSupplierPurchasesPage(kPagedSupplier, from, to, offset, limit);
            };
        } else {
            // Due payments are read as one list for the range and not in pages, so this case
            // compares the two lists and returns; the page size of its data rows is not used.
            whole = dated(dm().getPartnerDuePaymentHistory(QStringLiteral("customer"), kPagedCustomer), "payment_date",
                          from, to);
            const QList<QVariantMap> paged = PartyDocuments::duePaymentsIn(QStringLiteral("customer"), kPagedCustomer,
                                                                           from, to);
            QCOMPARE(paged, whole);
            return;
        }
        // The whole history spans several pages.
        QVERIFY(from != QDate(2000, 1, 1) || whole.size() > pageSize);

        StatementCounter counter(dm().database());
        QVERIFY(counter.isAttached());
        // A limit of 0 asks for the count alone: the total is filled and no row comes back.
        const PartyDocuments::Page counted = read(0, 0);
        QCOMPARE(counted.total, int(whole.size()));
        QVERIFY(counted.rows.isEmpty());
        QList<QVariantMap> pages;
        for (int offset = 0; offset < counted.total; offset += pageSize) {
            const PartyDocuments::Page page = read(offset, pageSize);
            QCOMPARE(page.total, counted.total);
            // The last page holds what is left. The 26 sales of all time in pages of 3 end with a
            // page at offset 24 that holds 2.
            QCOMPARE(page.rows.size(), qMin(pageSize, counted.total - offset));
            pages += page.rows;
        }
        // Comparing the maps means the columns have to agree as well as the order. A row repeated
        // at one page edge while another is lost fails here, though the counts are right.
        QCOMPARE(pages, whole);
        QVERIFY(read(counted.total, pageSize).rows.isEmpty());
        // A list need not touch all three tables, so an empty plan text is accepted here, unlike
        // in the test of the statements.
        for (const char* table : {"FROM sales a", "FROM purchases a", "FROM mfg_purchases a"}) {
            const QString plans = counter.plans(dm().database(), QLatin1String(table));
            QVERIFY2(!plans.contains(QRegularExpression(QStringLiteral("SCAN a\\b")))
                         && !plans.contains(QStringLiteral("(branch_id=?)")),
                     qPrintable(plans));
        }
    }

    // The rows not dated year first are looked for only while the party's kept months hold
    // some; the rest of a page is the same either way.
    void rowsNotDatedYearFirstLookedForOnlyWhenKept()
    {
        QVERIFY(pagedFixture());
        QVERIFY(PartyMonthSums::ready(dm().database()));
        const QDate from(2024, 1, 1);
        const QDate to(2024, 12, 31);
        StatementCounter counter(dm().database());
        // Fifty is more than the year's documents, so one page holds them all and the row lists
        // can be compared in full further down.
        const PartyDocuments::Page withOthers = PartyDocuments::customerSalesPage(kPagedCustomer, from, to, 0, 50);
        QCOMPARE(counter.count(QStringLiteral("NOT (COALESCE(a.sale_date")), 1);
        // The payment against the opening with a text for a date is a kept row of the party too.
        QVERIFY(exec(QStringLiteral("DELETE FROM sales WHERE sale_id IN ('S-DF','S-NODAY','S-TEXT','S-NULL')")));
        counter.clear();
        PartyDocuments::customerSalesPage(kPagedCustomer, from, to, 0, 50);
        QCOMPARE(counter.count(QStringLiteral("NOT (COALESCE(a.sale_date")), 1);
        // D-3 has the date 'later' and 5 applied to the opening. D-2 is dated day first too but
        // has nothing applied to the opening, and with it still in place the count is expected to
        // fall to 0.
        QVERIFY(exec(QStringLiteral("UPDATE partner_due_payments SET payment_date = '2024-03-03' WHERE reference = 'D-3'")));
        counter.clear();
        const PartyDocuments::Page yearFirst = PartyDocuments::customerSalesPage(kPagedCustomer, from, to, 0, 50);
        QCOMPARE(counter.count(QStringLiteral("NOT (COALESCE(a.sale_date")), 0);
        // The four deleted sales were in the first page: S-DF lies in June 2024, and S-NODAY,
        // S-TEXT and S-NULL have no readable date and so belong to the range.
        QCOMPARE(yearFirst.total, withOthers.total - 4);
        QList<QVariantMap> expected;
        for (const QVariantMap& row : withOthers.rows) {
            if (PartyLedgerSql::isYearFirst(row.value(QStringLiteral("sale_date")).toString()))
                expected << row;
        }
        QCOMPARE(yearFirst.rows, expected);
    }

    // The returns the purchases tab shows against the documents of a page are the ones the
    // statement holds against them.
    void returnsAgainstAPageAreTheStatements()
    {
        QVERIFY(pagedFixture());
        QHash<QString, double> fromStatement;
        for (const QVariantMap& row : PartyLedger::supplierLedger(kPagedSupplier, QString())) {
            const QString type = row.value(QStringLiteral("type")).toString();
            const QString related = row.value(QStringLiteral("related_ref")).toString().trimmed();
            if (related.isEmpty() || !type.contains(QStringLiteral("Return")))
                continue;
            const double debit = row.value(QStringLiteral("debit")).toDouble();
            // A material return may have been refunded in part, and the refund is its credit: MR-1
            // counts 40 - 10 = 30. For a purchase return the debit is what counts.
            fromStatement[related] += type == QLatin1String("Raw Manufacture Return")
                ? debit - row.value(QStringLiteral("credit")).toDouble()
                : debit;
        }
        // P-05 has a return in the other branch alone, P-07 one under its invoice number and MP-1
        // none. The loop asks that both readings agree on them, whatever the sum; a number missing
        // from either hash reads as 0.
        const QStringList page{QStringLiteral("P-03"), QStringLiteral("P-05"), QStringLiteral("P-07"),
                               QStringLiteral("MP-2"), QStringLiteral("MP-1")};
        const QHash<QString, double> got = PartyDocuments::supplierReturnsAgainst(
            kPagedSupplier, PartyLedgerSql::materialName(kPagedSupplier), page);
        for (const QString& doc : page)
            QCOMPARE(got.value(doc), fromStatement.value(doc));
        QCOMPARE(got.value(QStringLiteral("P-03")), 44.0); // 35 of purchase returns, 9 of material
        QCOMPARE(got.value(QStringLiteral("MP-2")), 30.0);
    }

    // Two postings share the reference PAY-1 a day apart. A link that holds its posting's id must
    // take that one's date, and a link matched by the reference must give one row, not one for
    // each posting.
    void paymentHistoriesListEachPaymentOnce()
    {
        QVERIFY(customerFixture());
        const int cash = addAccount(QStringLiteral("Cash"));
        Posting first;
        first.account = cash;
        first.credit = 500;
        first.reference = QStringLiteral("PAY-1");
        first.time = QStringLiteral("2024-01-10 10:00:00");
        const int firstId = addPosting(first);
        Posting twin = first;
        twin.time = QStringLiteral("2024-01-11 10:00:00");
        QVERIFY(addPosting(twin) > 0);
        QVERIFY(exec(QStringLiteral("INSERT INTO payment_links (pay_ref, invoice_ref, amount, pay_type, description, "
                                    "account_id, transaction_id) VALUES ('PAY-1','S-1',500,'Sell','Sale payment',?,?)"),
                     {cash, firstId}));
        // An older link without its posting's id is matched by its reference.
        QVERIFY(exec(QStringLiteral("INSERT INTO payment_links (pay_ref, invoice_ref, amount, pay_type, description, "
                                    "account_id) VALUES ('PAY-1','S-2',20,'Sell','Sale payment',?)"),
                     {cash}));
        // One whose posting cannot be found is listed undated, first.
        QVERIFY(exec(QStringLiteral("INSERT INTO payment_links (pay_ref, invoice_ref, amount, pay_type, description, "
                                    "account_id) VALUES ('PAY-X','S-2',5,'Sell','Sale payment',?)"),
                     {cash}));
        const QList<QVariantMap> rows = PartyLedger::customerPaymentHistory(kLedgerCustomer);
        // The order is by date, the missing date first. S-2 with PAY-1 takes the time of the
        // earlier posting, and DUE-1 is the fixture's payment against the opening.
        QCOMPARE(column(rows, "invoice_ref"), QStringList({"S-2", "S-1", "S-2", "DUE-1"}));
        QCOMPARE(column(rows, "payment_date"),
                 QStringList({"", "2024-01-10 10:00:00", "2024-01-10 10:00:00", "2024-01-25"}));
        QCOMPARE(rows.at(0).value("reference").toString(), QStringLiteral("PAY-X"));
        QCOMPARE(rows.at(3).value("pay_type").toString(), QStringLiteral("Customer Due"));
        QCOMPARE(rows.at(3).value("opening_applied").toDouble(), 120.0);
        QVERIFY(PartyLedger::customerPaymentHistory(QStringLiteral("  ")).isEmpty());
    }

    // Material purchase payments are matched to their own branch's purchase of that number.
    void supplierHistoryMatchesMaterialPaymentsInTheirBranch()
    {
        QVERIFY(supplierFixture());
        QVERIFY(exec(QStringLiteral("INSERT INTO mfg_purchases (purchase_no, supplier, purchase_date, net_total, "
                                    "status, branch_id) VALUES ('MP-1','Mill Co','2024-01-10',10,'Posted',?)"),
                     {world().otherBranch}));
        // MPAY-2 has the account 0 and is not in the expected history, so of these two payments
        // the one of 1000 remains.
        QVERIFY(exec(QStringLiteral("INSERT INTO mfg_purchase_payments (purchase_no, payment_date, amount, method, "
                                    "account_id, pay_ref, branch_id) VALUES "
                                    "('MP-1','2024-01-10',1000,'Cash',3,'MPAY-1',?), "
                                    "('MP-1','2024-01-11',50,'Cash',0,'MPAY-2',?)"),
                     {branch(), branch()}));
        QVERIFY(exec(QStringLiteral("INSERT INTO partner_due_payments (partner_type, partner_id, amount, discount, "
                                    "opening_applied, payment_method, payment_date, reference, branch_id) "
                                    "VALUES ('supplier',?,70,0,0,'Cash','2024-01-09','SDUE-1',?)"),
                     {kLedgerSupplier, branch()}));
        // The other branch's purchase of the same number is in view and still not matched.
        QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        const QList<QVariantMap> rows = PartyLedger::supplierPaymentHistory(kLedgerSupplier);
        // The order is by date, 9 January before the 10th. Matched by the number alone, MPAY-1
        // would meet the MP-1 of both branches and come twice.
        QCOMPARE(column(rows, "pay_type"), QStringList({"Supplier Due", "MfgPurchase"}));
        QCOMPARE(rows.at(1).value("amount").toDouble(), 1000.0);
        QCOMPARE(rows.at(1).value("reference").toString(), QStringLiteral("MPAY-1"));
    }
    // Pays 500 of the 2000 due on MP-1 and follows it through the tables it touches: the purchase,
    // its payments, the account's postings and the records waiting for sync.
    void materialDuePaymentPostsAndLowersTheDue()
    {
        QVERIFY(supplierFixture());
        const int cash = fundedAccount(QStringLiteral("Cash"), 5000);
        // The two payments add up to the 1000 the purchase has as paid. With two rows there the
        // new one is the third, and its reference ends in PAY3.
        QVERIFY(exec(QStringLiteral("INSERT INTO mfg_purchase_payments (purchase_no, amount, account_id, pay_ref) "
                                    "VALUES ('MP-1',600,0,'X1'), ('MP-1',400,0,'X2')")));
        QVERIFY(MfgPurchaseDue::isMfgPurchaseNo(QStringLiteral("MP-1")));
        QVERIFY(!MfgPurchaseDue::isMfgPurchaseNo(QStringLiteral("  ")));
        const int outbox = outboxCount();
        // Emptied so that the count of 1 below can come only from the payment, not from rows
        // queued before it.
        QVERIFY(exec(QStringLiteral("DELETE FROM mfg_sync_pending")));
        QString err;
        QVERIFY2(MfgPurchaseDue::payMfgPurchaseDue(QStringLiteral("MP-1"), 500, QStringLiteral("Cash"), cash, &err),
                 qPrintable(err));
        QCOMPARE(num(QStringLiteral("SELECT due_amount FROM mfg_purchases WHERE purchase_no='MP-1'")), 1500.0);
        QCOMPARE(num(QStringLiteral("SELECT paid_amount FROM mfg_purchases WHERE purchase_no='MP-1'")), 1500.0);
        QCOMPARE(num(QStringLiteral("SELECT branch_id FROM mfg_purchase_payments WHERE pay_ref='MP-1-PAY3'")),
                 double(branch()));
        QCOMPARE(num(QStringLiteral("SELECT debit FROM account_transactions WHERE reference='MP-1-PAY3'")), 500.0);
        // The purchase, payments and all, waits for the manufacturing sync pass.
        QCOMPARE(num(QStringLiteral("SELECT COUNT(*) FROM mfg_sync_pending WHERE record_type='mfg_purchases' "
                                    "AND natural_key='MP-1' AND branch_id=?"), {branch()}), 1.0);
        QVERIFY(outboxCount() > outbox);
        // The payment is in the supplier's history, with its account.
        QVERIFY(column(PartyLedger::supplierPaymentHistory(kLedgerSupplier), "reference").contains(QStringLiteral("MP-1-PAY3")));
    }

    void materialDuePaymentRefusals_data()
    {
        QTest::addColumn<QString>("purchase");
        QTest::addColumn<double>("amount");
        QTest::addColumn<bool>("withAccount");
        QTest::addColumn<QString>("message");
        // In the case above due, 2000.02 is also more than the 1000 the account holds, so its
        // message shows that the due is checked before the balance. For account short, 1500 is
        // within the due but over the 1000 held; no wording is fixed there, and any message that
        // is not empty will do.
        QTest::newRow("no amount") << "MP-1" << 0.0001 << true << "Enter a valid amount.";
        QTest::newRow("no account") << "MP-1" << 10.0 << false << "Select a payment account.";
        QTest::newRow("unknown") << "MP-404" << 10.0 << true << "Purchase not found.";
        QTest::newRow("above due") << "MP-1" << 2000.02 << true << "Amount exceeds the due of this purchase.";
        QTest::newRow("account short") << "MP-1" << 1500.0 << true << "";
    }

    // A refused payment changes nothing: no posting, no payment row, the same due.
    void materialDuePaymentRefusals()
    {
        QFETCH(QString, purchase);
        QFETCH(double, amount);
        QFETCH(bool, withAccount);
        QFETCH(QString, message);
        QVERIFY(supplierFixture());
        const int cash = fundedAccount(QStringLiteral("Cash"), 1000);
        const int postings = postingCount();
        QString err;
        QVERIFY(!MfgPurchaseDue::payMfgPurchaseDue(purchase, amount, QStringLiteral("Cash"), withAccount ? cash : 0, &err));
        if (!message.isEmpty())
            QCOMPARE(err, message);
        QVERIFY(!err.isEmpty());
        QCOMPARE(postingCount(), postings);
        // The fixture writes no payment rows, so 0 means the refused call left none behind.
        QCOMPARE(num(QStringLiteral("SELECT COUNT(*) FROM mfg_purchase_payments")), 0.0);
        QCOMPARE(num(QStringLiteral("SELECT due_amount FROM mfg_purchases WHERE purchase_no='MP-1'")), 2000.0);
    }
    // A supplier due collection that reaches a material purchase books that payment in the
    // purchase's branch and sends both rows to the other devices.
    void materialFiguresWithoutMaterialRows()
    {
        // In SQL a sum over no rows is NULL; these figures have to come out as 0 all the same, and
        // the list as an empty one.
        QCOMPARE(PartyLedger::mfgPurchaseTotal(QStringLiteral("2024-01-01"), QStringLiteral("2024-12-31")), 0.0);
        QCOMPARE(PartyLedger::mfgUnlinkedSupplierDue(), 0.0);
        QCOMPARE(PartyLedger::mfgPurchaseDueTotal(), 0.0);
        QCOMPARE(PartyLedger::mfgPurchaseReturnTotal(), 0.0);
        QCOMPARE(PartyLedger::mfgRawStockValue(), 0.0);
        QVERIFY(PartyLedger::mfgDuePurchases(5).isEmpty());
    }

    // Posted purchases only, in the visible branches; adjusted returns added back to the
    // period's value; dues whose supplier text names no supplier; stock never below 0.
    void materialFigures()
    {
        QVERIFY(supplierFixture());
        const int b = branch();
        const int other = world().otherBranch;
        // MP-2 has no supplier and MP-3 one that no supplier record bears, which makes both
        // unlinked; MP-3's due is also under a cent. MP-5 in the other branch counts only once all
        // branches are shown, and the draft MP-4 not even then.
        QVERIFY(exec(QStringLiteral("INSERT INTO mfg_purchases (purchase_no, supplier, purchase_date, net_total, "
                                    "paid_amount, due_amount, status, branch_id) VALUES "
                                    "('MP-2','','2024-01-20',500,0,500,'Posted',?),"
                                    "('MP-3','Stranger','2024-02-05',800,799.991,0.009,'Posted',?),"
                                    "('MP-4','Stranger','2024-01-21',999,0,999,'Draft',?),"
                                    "('MP-5','Stranger','2024-01-22',700,0,700,'Posted',?)"),
                     {b, b, b, other}));
        // MR-2 is not marked adjusted, so its 50 is not added back to MP-2; it still counts in the
        // total of all returns, 400 + 50 = 450.
        QVERIFY(exec(QStringLiteral("INSERT INTO mfg_purchase_returns (return_no, purchase_no, total_amount, "
                                    "refund_amount, adjusted, branch_id) VALUES ('MR-2','MP-2',50,0,0,?)"),
                     {b}));
        QVERIFY(exec(QStringLiteral("INSERT INTO mfg_raw_materials (code, name, average_cost) VALUES "
                                    "('RM-1','Cotton',10),('RM-2','Dye',4),('RM-3','Thread',7),('RM-4','Button',2)")));
        // RM-1 has 5 - 2 = 3 left at 10, which is 30; RM-2 has 1 - 3 = -2 at 4, which is -8. The
        // 100 of RM-4 at 2 are in the other branch, and RM-3 has no movement and adds nothing.
        QVERIFY(exec(QStringLiteral("INSERT INTO mfg_stock_ledger (material_code, qty_in, qty_out, unit_cost, "
                                    "branch_id) VALUES ('RM-1',5,0,10,?),('RM-1',0,2,10,?),('RM-2',1,0,4,?),"
                                    "('RM-2',0,3,4,?),('RM-4',100,0,2,?)"),
                     {b, b, b, b, other}));

        // MP-1 counts 3000 + 400 and MP-2 its 500, which is 3900. The second call shows that both
        // ends of the period belong to it, as MP-3 is dated on that one day.
        QCOMPARE(PartyLedger::mfgPurchaseTotal(QStringLiteral("2024-01-01"), QStringLiteral("2024-01-31")), 3900.0);
        QCOMPARE(PartyLedger::mfgPurchaseTotal(QStringLiteral("2024-02-05"), QStringLiteral("2024-02-05")), 800.0);
        // The same value day by day; the returns of a period are those dated in it.
        bool ok = false;
        const QMap<QString, double> days =
            PartyLedger::mfgPurchaseDays(QStringLiteral("2024-01-01"), QStringLiteral("2024-01-31"), &ok);
        QVERIFY(ok);
        // The days add up to the same 3900. A day without a purchase has no entry, and the 400
        // stands on the purchase's day, the 10th, not on the return's, the 12th.
        QCOMPARE(days, (QMap<QString, double>{{QStringLiteral("2024-01-10"), 3400.0}, {QStringLiteral("2024-01-20"), 500.0}}));
        QCOMPARE(PartyLedger::mfgPurchaseReturnTotal(QStringLiteral("2024-01-01"), QStringLiteral("2024-01-31")), 400.0);
        QCOMPARE(PartyLedger::mfgPurchaseReturnTotal(QStringLiteral("2024-01-13"), QStringLiteral("2024-12-31")), 0.0);
        // This is 500 of MP-2 and 0.009 of MP-3. MP-1 is not in it, since its text names the
        // supplier once blanks and letter case are set aside; the full due below adds its 2000.
        QCOMPARE(PartyLedger::mfgUnlinkedSupplierDue(), 500.009);
        QCOMPARE(PartyLedger::mfgPurchaseDueTotal(), 2500.009);
        QCOMPARE(PartyLedger::mfgPurchaseReturnTotal(), 450.0);
        // What the rows carry: the cotton 30, the dye taken beyond what came in 8 short.
        QCOMPARE(PartyLedger::mfgRawStockValue(), 30.0 - 8.0);
        const QList<QVariantMap> due = PartyLedger::mfgDuePurchases(10);
        // MP-3 is left out of the list for its due of 0.009, while the sums above count it.
        QCOMPARE(column(due, "purchase_no"), (QStringList{"MP-1", "MP-2"}));
        QCOMPARE(due.first().value(QStringLiteral("due")).toDouble(), 2000.0);
        QCOMPARE(due.last().value(QStringLiteral("supplier")).toString(), QString());
        QCOMPARE(PartyLedger::mfgDuePurchases(1).size(), 1);

        QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        // MP-5 adds 700 to the due and RM-4 adds 200 to the stock; the draft's 999 stays out here
        // too.
        QCOMPARE(PartyLedger::mfgPurchaseDueTotal(), 3200.009);
        QCOMPARE(PartyLedger::mfgRawStockValue(), 30.0 - 8.0 + 200.0);
        // The mode is held by the shared BranchContext and would outlast this test if it were left
        // on.
        QVERIFY(BranchContext::instance().setAllBranchesMode(false));
    }

    // A collection of 300 from the supplier goes to the material purchase when that is the one due
    // left: 2000 - 300 = 1700, with a payment row in the purchase's branch and the purchase queued
    // for sync.
    void supplierDueCollectionQueuesItsMaterialPayment()
    {
        QVERIFY(supplierFixture());
        // The opening, purchase and asset dues are removed first, as they could take the 300
        // before MP-1 does. The sync list is emptied so that its count below is exact.
        QVERIFY(SqlTest::execAll({QStringLiteral("DELETE FROM supplier_branch_balances"),
                                  QStringLiteral("DELETE FROM purchase_returns"), QStringLiteral("DELETE FROM purchases"),
                                  QStringLiteral("DELETE FROM assets"), QStringLiteral("DELETE FROM mfg_sync_pending")}));
        QString err;
        QVERIFY2(dm().collectSupplierDue(kLedgerSupplier, 300, QStringLiteral("Cash"), &err, 0,
                                         QStringLiteral("2024-03-01")),
                 qPrintable(err));
        QCOMPARE(num(QStringLiteral("SELECT due_amount FROM mfg_purchases WHERE purchase_no='MP-1'")), 1700.0);
        QCOMPARE(num(QStringLiteral("SELECT branch_id FROM mfg_purchase_payments WHERE purchase_no='MP-1'")),
                 double(branch()));
        // The purchase, payments and all, waits for the manufacturing sync pass.
        QCOMPARE(num(QStringLiteral("SELECT COUNT(*) FROM mfg_sync_pending WHERE record_type='mfg_purchases' "
                                    "AND natural_key='MP-1' AND branch_id=?"), {branch()}), 1.0);
    }
};

// The class has Q_OBJECT in a source file, so its moc file has to be included after it; without
// that the build fails for want of the class's meta-object.
ORVANE_TEST_GUILESS_MAIN(TstPartyLedger)
#include "tst_partyledger.moc"
