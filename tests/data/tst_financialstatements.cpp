/*
 * Tests the money figures of the statements: account balances, customer receivable, supplier
 * payable, the ledger of postings and the payment report. init clears the dues before a test,
 * which then writes its own accounts, documents and postings through the fixture or plain SQL and
 * compares the results with figures worked out by hand. Receivable and payable are also checked by
 * a second route that asks for one party's due at a time. The branch mode and the signed-in
 * employee are shared state that changes what the same call returns, so a test sets them before it
 * reads. Many postings sit on the first or last second of a day to pin the edges of a period.
 */
#include "duesfixture.h"
#include "support/testmain.h"

#include "data/money/financialstatements.h"
#include "data/parties/partyduesums.h"
#include "support/statementcounter.h"

using namespace DuesFixture;
namespace FS = FinancialStatements;

namespace {

// A second route to the receivable: the due of each listed customer is asked for by id and added
// up. The floor at 0 works on one customer before the sum, so a large advance of one customer
// can't lower what another owes.
double customerDuesOneByOne()
{
    // Starting from 0.0 makes an empty customer list give 0, not an error.
    double sum = 0.0;
    for (const QVariantMap& c : dm().getAllCustomers(QString(), -1, 0))
        sum += dm().getCustomerDue(c.value(QStringLiteral("customer_id")).toString());
    return sum;
}

// The same walk for suppliers. The due is asked for by supplier id, so a purchase that carries
// just a supplier's name has to be matched to that supplier before it can appear in this sum.
double supplierDuesOneByOne()
{
    double sum = 0.0;
    for (const QVariantMap& s : dm().getAllSuppliers(QString(), -1, 0))
        sum += dm().getSupplierDue(s.value(QStringLiteral("supplier_id")).toString());
    return sum;
}

// Three customers: one owing through a sale, an opening and a branch-two sale; one whose
// advance exceeds what it owes (floored at 0); one deleted with a due that never counts.
bool customersOwing()
{
    const int other = world().otherBranch;
    // The && chain stops at the first write that fails, and the false it returns fails the
    // caller's QVERIFY before a figure is read. C-2 owes 100 against an advance of 500: without
    // the floor it would pull the total down by 400. C-3 is marked deleted before S-4 gives it 900
    // owing, so a sale written after the deletion must not bring it back into the total.
    return addCustomer(QStringLiteral("C-1")) && addCustomer(QStringLiteral("C-2"), QStringLiteral("Nila"))
        && addCustomer(QStringLiteral("C-3"), QStringLiteral("Gone"))
        && exec(QStringLiteral("UPDATE customers SET deleted_at='2024-02-01' WHERE customer_id='C-3'"))
        && addSale({QStringLiteral("S-1"), QStringLiteral("C-1"), QStringLiteral("2024-01-01"), 1000, 400})
        && addSale({QStringLiteral("S-2"), QStringLiteral("C-1"), QStringLiteral("2024-01-02"), 300, 0, 0, 0, other})
        && setCustomerOpening(QStringLiteral("C-1"), 250, 50)
        && addSale({QStringLiteral("S-3"), QStringLiteral("C-2"), QStringLiteral("2024-01-03"), 100, 0})
        && addOrderAdvance(QStringLiteral("O-1"), QStringLiteral("C-2"), 500)
        && addSale({QStringLiteral("S-4"), QStringLiteral("C-3"), QStringLiteral("2024-01-04"), 900, 0});
}

// Two suppliers with purchases, a return, an opening and an asset due; one material
// purchase named after the second supplier in other letter case.
bool suppliersOwed()
{
    // SP-1 comes to 1500: 2000 - 500 from P-1, less 300 returned, plus 400 - 100 of opening. P-2
    // is paid in full and adds 0, so the 1600 of SP-2 is the asset's 1200 and the 400 of MP-1.
    // MP-1 has no supplier id: ' mill co' must match 'Mill Co' in spite of its leading blank as
    // well as its letter case.
    return addSupplier(QStringLiteral("SP-1")) && addSupplier(QStringLiteral("SP-2"), QStringLiteral("Mill Co"))
        && addPurchase({QStringLiteral("P-1"), QStringLiteral("SP-1"), QStringLiteral("2024-01-01"), 2000, 500})
        && exec(QStringLiteral("INSERT INTO purchase_returns (return_invoice, purchase_invoice, supplier_id, return_date, "
                               "total_amount, branch_id) VALUES ('PR-1','P-1','SP-1','2024-01-05',300,?)"),
                {branch()})
        && setSupplierOpening(QStringLiteral("SP-1"), 400, 100)
        && addPurchase({QStringLiteral("P-2"), QStringLiteral("SP-2"), QStringLiteral("2024-01-02"), 100, 100})
        && exec(QStringLiteral("INSERT INTO assets (asset_code, asset_name, purchase_date, purchase_price, due_amount, "
                               "supplier_id, branch_id) VALUES ('FA-1','Oven','2024-01-15',5000,1200,'SP-2',?)"),
                {branch()})
        && exec(QStringLiteral("INSERT INTO mfg_purchases (purchase_no, supplier, purchase_date, net_total, paid_amount, "
                               "due_amount, status, branch_id) VALUES ('MP-1',' mill co','2024-01-03',700,300,400,"
                               "'Posted',?)"),
                {branch()});
}

// Sets the branch and the period; account, type, search and everyBranch keep their defaults until
// a test changes them. Both dates are days inside the period: with To at 31 May a posting at 18:00
// that day counts, and one at 00:00:00 on 1 June does not.
FS::LedgerFilter mainBranchFilter(const QDate& from, const QDate& to)
{
    FS::LedgerFilter f;
    f.branchId = branch();
    f.from = from;
    f.to = to;
    return f;
}

} // namespace

class TstFinancialStatements : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(setUp()); }
    void cleanupTestCase() { tearDown(); }
    void init()
    {
        QVERIFY(resetDues());
        // Material purchases count in the payable, so an MP-1 left by an earlier test would add
        // its 400 to the next one's total.
        QVERIFY(SqlTest::execAll({QStringLiteral("DELETE FROM mfg_purchases")}));
    }

    // The statements see the postings of the branches in scope, else the stored balance.
    void accountBalanceFromPostingsOrStoredFigure()
    {
        const int cash = addAccount(QStringLiteral("Cash"), 0, 250.0);
        const int bank = addAccount(QStringLiteral("Bank"), 0, 999.0);
        // No posting exists for this account yet, so the stored 250 is the answer.
        QCOMPARE(FS::accountBalanceForReport(cash), 250.0);
        QVERIFY(addPosting({.account = bank, .credit = 500.0}));
        QVERIFY(addPosting({.account = bank, .debit = 200.0}));
        // Once postings exist the stored 999 plays no part: 500 credited less 200 debited gives
        // 300. A credit raises an account and a debit lowers it, which holds for the ledger tests
        // below too.
        QCOMPARE(FS::accountBalanceForReport(bank), 300.0);
        const int dhaka = addAccount(QStringLiteral("Dhaka cash"), world().otherBranch, 75.0);
        // The account stands in the other branch, so in one-branch mode it reports 0 although 75
        // is stored. After the switch to all branches the same call gives the 75, again from the
        // stored figure since nothing was posted.
        QCOMPARE(FS::accountBalanceForReport(dhaka), 0.0);
        QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        QCOMPARE(FS::accountBalanceForReport(dhaka), 75.0);
    }

    void receivableEqualsEachCustomersDue_data()
    {
        QTest::addColumn<bool>("allBranches");
        QTest::newRow("one branch") << false;
        QTest::newRow("all branches") << true;
    }
    void receivableEqualsEachCustomersDue()
    {
        QFETCH(bool, allBranches);
        QVERIFY(customersOwing());
        QVERIFY(BranchContext::instance().setAllBranchesMode(allBranches));
        // C-1: 600 + 200 (+ 300 in the other branch); C-2: 100 - 500 floored at 0.
        QCOMPARE(FS::customerReceivable(), allBranches ? 1100.0 : 800.0);
        // The fixed amount pins the figure and this line pins the agreement of the two routes.
        // Both are read under the same branch mode, because the mode decides whether the 300 of
        // S-2 counts.
        QCOMPARE(FS::customerReceivable(), customerDuesOneByOne());
    }

    void payableEqualsEachSuppliersDue()
    {
        QVERIFY(suppliersOwed());
        // SP-1: 1500 - 300 + 300; SP-2: asset 1200 + material 400.
        QCOMPARE(FS::supplierPayable(), 3100.0);
        QCOMPARE(FS::supplierPayable(), supplierDuesOneByOne());
        // Taking the material purchase away lowers the payable by exactly its 400, from 3100 to
        // 2700, so the figure follows the rows as they stand and keeps no memory of the deleted
        // one.
        QVERIFY(SqlTest::execAll({QStringLiteral("DELETE FROM mfg_purchases")}));
        QCOMPARE(FS::supplierPayable(), 2700.0);
    }

    // The dues kept per party follow every kind of write to the documents: the receivable
    // and payable read from them agree with each party's due summed, step after step.
    void keptDuesFollowEveryWrite()
    {
        QVERIFY(customersOwing());
        QVERIFY(suppliersOwed());
        // The writes are plain SQL, so nothing but the database itself can keep the dues in step.
        // They cover a changed amount, a changed owner, a changed branch, an insert and a delete.
        // The order matters, as each statement works on what the earlier ones left: S-3 is first
        // set to the customer it already has, which must change nothing, then moved to C-1, and
        // only there gets an advance applied.
        const QStringList steps = {
            QStringLiteral("UPDATE sales SET paid = 900 WHERE sale_id = 'S-1'"),
            QStringLiteral("UPDATE sales SET due_discount = 50 WHERE sale_id = 'S-1'"),
            QStringLiteral("UPDATE sales SET customer_id = 'C-2' WHERE sale_id = 'S-3'"),
            QStringLiteral("UPDATE sales SET customer_id = 'C-1' WHERE sale_id = 'S-3'"),
            QStringLiteral("UPDATE sales SET advance_applied = 100 WHERE sale_id = 'S-3'"),
            QStringLiteral("UPDATE sale_orders SET advance_amount = 50 WHERE order_id = 'O-1'"),
            QStringLiteral("INSERT INTO quotations (quotation_id, customer_id, advance_amount, branch_id) "
                           "VALUES ('Q-1', 'C-2', 700, %1)").arg(branch()),
            QStringLiteral("UPDATE sales SET branch_id = %1 WHERE sale_id = 'S-1'").arg(world().otherBranch),
            QStringLiteral("DELETE FROM sales WHERE sale_id = 'S-2'"),
            QStringLiteral("DELETE FROM sale_orders WHERE order_id = 'O-1'"),
            QStringLiteral("UPDATE purchases SET paid = 1900 WHERE purchase_id = 'P-1'"),
            QStringLiteral("UPDATE purchases SET supplier_id = 'SP-2', due_discount = 20 WHERE purchase_id = 'P-1'"),
            QStringLiteral("DELETE FROM purchases WHERE purchase_id = 'P-2'"),
        };
        // The agreement is checked in both modes before the first step, so that a mismatch in the
        // starting data isn't blamed on a write.
        for (bool everyBranch : {false, true}) {
            QVERIFY(BranchContext::instance().setAllBranchesMode(everyBranch));
            QCOMPARE(FS::customerReceivable(), customerDuesOneByOne());
        }
        for (const QString& step : steps) {
            QVERIFY2(exec(step), qPrintable(step));
            for (bool everyBranch : {false, true}) {
                QVERIFY(BranchContext::instance().setAllBranchesMode(everyBranch));
                // A fixed tolerance of half a cent is used because QCOMPARE on doubles is relative
                // and gets too strict when a due comes near 0. QVERIFY2 also prints the SQL of the
                // step, without which a failure in the loop would not tell which write caused it.
                QVERIFY2(qAbs(FS::customerReceivable() - customerDuesOneByOne()) < 0.005, qPrintable(step));
                QVERIFY2(qAbs(FS::supplierPayable() - supplierDuesOneByOne()) < 0.005, qPrintable(step));
            }
            // The round ends in one-branch mode, so the next write, and the count after the last
            // one, do not run in the mode the inner loop left behind.
            QVERIFY(BranchContext::instance().setAllBranchesMode(false));
        }
        // Only parties that owe or hold an advance keep a row.
        QCOMPARE(num(QStringLiteral("SELECT COUNT(*) FROM customer_due_sums WHERE open_micro = 0 AND "
                                    "advance_micro = 0 AND applied_micro = 0")),
                 0.0);
    }

    // Sums changed behind the triggers' back, or a trigger gone, are made afresh at open.
    void keptDuesMadeAfreshWhenUnsound_data()
    {
        // Three ways for the kept sums to go wrong: a sum is overwritten, the trigger that follows
        // updates of sales is missing, or the control figure no longer fits the sums. In the
        // second the sums are still right at the moment of the damage and only go stale with the
        // next update of a sale.
        QTest::addColumn<QString>("damage");
        QTest::newRow("sum edited") << QStringLiteral("UPDATE customer_due_sums SET open_micro = 0");
        QTest::newRow("trigger dropped") << QStringLiteral("DROP TRIGGER trg_sales_due_sums_update");
        QTest::newRow("check edited") << QStringLiteral("UPDATE party_due_check SET supplier_open_micro = 7");
    }
    void keptDuesMadeAfreshWhenUnsound()
    {
        QFETCH(QString, damage);
        QVERIFY(customersOwing());
        QVERIFY(suppliersOwed());
        QVERIFY(exec(damage));
        // This write must come after the damage. With the trigger dropped it goes unrecorded, so
        // the sums still hold S-1 at 600 owing when it is really 1000. In the other two cases it
        // is recorded on top of sums that are already unsound.
        QVERIFY(exec(QStringLiteral("UPDATE sales SET paid = 0 WHERE sale_id = 'S-1'")));
        QSqlDatabase db = dm().database();
        // Called directly, as at opening, to find the damage and build the sums again from the
        // documents.
        QVERIFY(PartyDueSums::ensureSchema(db));
        QCOMPARE(FS::customerReceivable(), customerDuesOneByOne());
        // S-1 now owes its full 1000 and the opening 200, which gives 1200 against 800 before. The
        // literal is needed beside the comparison above: if both routes went wrong in the same way
        // they would still agree.
        QCOMPARE(FS::customerReceivable(), 1200.0);
        QVERIFY(SqlTest::execAll({QStringLiteral("DELETE FROM mfg_purchases")}));
        QCOMPARE(FS::supplierPayable(), supplierDuesOneByOne());
    }

    // The receivable reads one kept row a party, not the invoices.
    void receivableReadsTheKeptDues()
    {
        QVERIFY(customersOwing());
        const QSqlDatabase db = dm().database();
        // The counter has to be attached before the receivable is read, or the statement under
        // test would not be among those it has seen.
        StatementCounter counter(db);
        QVERIFY(counter.isAttached());
        QCOMPARE(FS::customerReceivable(), 800.0);
        const QString plan = counter.plans(db, QStringLiteral("FROM customer_due_sums"));
        // SEARCH in an SQLite plan means a lookup by key, where SCAN would walk the whole table.
        // The text is matched literally, so giving the table another alias than d in the query, or
        // changing its primary key, fails this check even if the figure stays right.
        QVERIFY2(plan.contains(QLatin1String("SEARCH d USING PRIMARY KEY (branch_id=?)")), qPrintable(plan));
        // An empty answer here means that no statement reading the sales was recorded, which is
        // what keeps the cost of the receivable independent of the number of invoices.
        QVERIFY(counter.plans(db, QStringLiteral("FROM sales")).isEmpty());
    }

    // Someone other than an administrator sees only their own branch in All Branches mode.
    void allBranchesIsForAdministratorsOnly()
    {
        QVERIFY(customersOwing());
        const int cash = addAccount(QStringLiteral("Cash"));
        const int dhaka = addAccount(QStringLiteral("Dhaka cash"), world().otherBranch);
        QVERIFY(addPosting({.account = cash, .credit = 100.0, .time = QStringLiteral("2024-05-02 09:00:00")}));
        QVERIFY(addPosting({.account = dhaka, .credit = 40.0, .time = QStringLiteral("2024-05-02 09:00:00"),
                            .branch = world().otherBranch}));
        QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        FS::LedgerFilter f = mainBranchFilter(QDate(2024, 5, 1), QDate(2024, 5, 31));
        f.everyBranch = true;
        QCOMPARE(FS::ledgerPage(f, 0, 50).size(), 2);
        // The scope is taken while the first employee is still signed in, and has to be taken
        // before the change below. It then serves as the old filter against which a newly scoped
        // one is compared: the first still finds both postings, the second just the 100 of the
        // main branch.
        const FS::LedgerFilter scoped = FS::withBranchScope(f);
        RoleManager::instance().setCurrentEmployee(QStringLiteral("u2"), QStringLiteral("cashier"), world().mainBranch);
        // A filter whose scope was taken keeps it: its read elsewhere does not ask the branch
        // view again.
        QCOMPARE(FS::readLedgerPage(dm().database(), scoped, 0, 50).rows.size(), 2);
        QCOMPARE(FS::readLedgerPage(dm().database(), FS::withBranchScope(f), 0, 50).rows.size(), 1);
        const QList<QVariantMap> rows = FS::ledgerPage(f, 0, 50);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().value(QStringLiteral("account_id")).toInt(), cash);
        // The 40 posted in the other branch is missing from the flows as well: 100 and not 140,
        // although f still asks for every branch.
        QCOMPARE(FS::ledgerFlows(f).in[FS::FlowOperating], 100.0);
        QCOMPARE(FS::customerReceivable(), customerDuesOneByOne());
    }

    void flowOfEachType_data()
    {
        QTest::addColumn<QString>("type");
        // The kind travels as an int, so the enum needs no metatype declaration to be a test
        // column. The rows also fix the order of the rules: a type that names both an investment
        // and a transfer is investing, and one that fits no rule, the empty text included, is
        // operating.
        QTest::addColumn<int>("kind");
        QTest::newRow("fund transfer") << "Fund Transfer" << int(FS::FlowFinancing);
        QTest::newRow("deposit") << "Deposit" << int(FS::FlowFinancing);
        QTest::newRow("opening") << "Opening Balance" << int(FS::FlowFinancing);
        QTest::newRow("loan") << "Loan received" << int(FS::FlowFinancing);
        QTest::newRow("fixed asset") << "Fixed Asset Payment" << int(FS::FlowInvesting);
        QTest::newRow("asset first") << "Asset Sale" << int(FS::FlowInvesting);
        QTest::newRow("investing beats transfer") << "Investment transfer" << int(FS::FlowInvesting);
        QTest::newRow("sell") << "Sell" << int(FS::FlowOperating);
        QTest::newRow("purchase") << "Purchase" << int(FS::FlowOperating);
        QTest::newRow("empty") << "" << int(FS::FlowOperating);
    }
    void flowOfEachType()
    {
        QFETCH(QString, type);
        QFETCH(int, kind);
        QCOMPARE(int(FS::classifyFlow(type)), kind);
    }

    // The opening is everything before From whatever the type or search; the rows, their
    // pages and the flows follow the filter; closing - opening is the net cash flow.
    void ledgerOpeningPagesAndFlows()
    {
        const int cash = addAccount(QStringLiteral("Cash"));
        const int bank = addAccount(QStringLiteral("Bank"));
        QVERIFY(addPosting({.account = cash, .credit = 1000.0, .type = QStringLiteral("Deposit"),
                            .time = QStringLiteral("2024-04-20 10:00:00")}));
        // The last second of 30 April still lies before From, so this posting belongs to the
        // opening: 1000 - 150 = 850.
        QVERIFY(addPosting({.account = bank, .debit = 150.0, .time = QStringLiteral("2024-04-30 23:59:59")}));
        QVERIFY(addPosting({.account = cash, .credit = 200.0, .reference = QStringLiteral("INV-7"),
                            .time = QStringLiteral("2024-05-01 08:00:00")}));
        // Same second as the posting before it. The ledger must then keep the order of entry, or
        // the pages and the net before a row would change from one read to the next: the 200 comes
        // first, this 50 second.
        QVERIFY(addPosting({.account = cash, .debit = 50.0, .type = QStringLiteral("Fixed Asset Payment"),
                            .time = QStringLiteral("2024-05-01 08:00:00")}));
        QVERIFY(addPosting({.account = bank, .credit = 300.0, .type = QStringLiteral("Fund Transfer"),
                            .time = QStringLiteral("2024-05-31 18:00:00")}));
        // The first second of 1 June is past To, so the 7 is in neither the opening nor the rows
        // of May. It shows up only in the later period at the end of the test.
        QVERIFY(addPosting({.account = bank, .credit = 7.0, .time = QStringLiteral("2024-06-01 00:00:00")}));

        FS::LedgerFilter f = mainBranchFilter(QDate(2024, 5, 1), QDate(2024, 5, 31));
        QCOMPARE(FS::ledgerOpening(f), 850.0);
        const QList<QVariantMap> rows = FS::ledgerPage(f, 0, 50);
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows.at(0).value(QStringLiteral("reference")).toString(), QStringLiteral("INV-7"));
        QCOMPARE(rows.at(2).value(QStringLiteral("account_name")).toString(), QStringLiteral("Bank"));
        const FS::LedgerFlows flows = FS::ledgerFlows(f);
        QCOMPARE(flows.count, 3);
        QCOMPARE(flows.in[FS::FlowOperating], 200.0);
        QCOMPARE(flows.out[FS::FlowInvesting], 50.0);
        QCOMPARE(flows.in[FS::FlowFinancing], 300.0);
        QCOMPARE(FS::ledgerPage(f, 1, 1).first().value(QStringLiteral("debit")).toDouble(), 50.0);
        // The net of the two rows ahead of the third: 200 - 50 = 150. Added to the opening of 850
        // it gives 1000, the balance from which a page starting at the third row runs on.
        QCOMPARE(FS::ledgerNetBefore(f, 2), 150.0);
        // The page as its tab reads it: one asked past the end is the last one.
        const FS::LedgerPage last = FS::readLedgerPage(dm().database(), FS::withBranchScope(f), 200, 2);
        // Three rows at two a page make offsets 0 and 2. The asked offset of 200 is brought back
        // to 2, which leaves the one row of 300, and netBefore is worked out for the offset used,
        // not for the one asked.
        QCOMPARE(last.offset, 2);
        QCOMPARE(last.rows.size(), 1);
        QCOMPARE(last.rows.first().value(QStringLiteral("credit")).toDouble(), 300.0);
        QCOMPARE(last.opening, 850.0);
        QCOMPARE(last.netBefore, 150.0);
        // The optional must be checked before it is read through the arrow below. It is filled
        // here because the filter names neither a type nor a search.
        QVERIFY(last.kept);
        QCOMPARE(last.kept->count, 3);
        // The types posted, in order, for the branch and for one account.
        QCOMPARE(FS::ledgerTypes(dm().database(), 0, world().mainBranch),
                 QStringList({QStringLiteral("Deposit"), QStringLiteral("Fixed Asset Payment"),
                              QStringLiteral("Fund Transfer"), QStringLiteral("Sell")}));
        QCOMPARE(FS::ledgerTypes(dm().database(), cash, world().mainBranch),
                 QStringList({QStringLiteral("Deposit"), QStringLiteral("Fixed Asset Payment"), QStringLiteral("Sell")}));

        f.accountId = cash;
        // With one account chosen the opening narrows too: only its own 1000 is counted, and the
        // 150 taken from the bank account drops out.
        QCOMPARE(FS::ledgerOpening(f), 1000.0);
        QCOMPARE(FS::ledgerPage(f, 0, 50).size(), 2);
        f.accountId = 0;
        f.type = QStringLiteral("Sell");
        f.search = QStringLiteral("inv-");
        // Type and search narrow the rows to the single INV-7 posting, found in spite of the small
        // letters, yet the opening stays at 850. It is the balance brought forward, not a sum of
        // matching rows.
        QCOMPARE(FS::ledgerOpening(f), 850.0);
        QCOMPARE(FS::ledgerPage(f, 0, 50).size(), 1);
        QCOMPARE(FS::ledgerFlows(f).count, 1);

        // A period after the last posting: no rows, the whole history as the opening.
        const FS::LedgerFilter later = mainBranchFilter(QDate(2024, 7, 1), QDate(2024, 6, 1));
        QCOMPARE(FS::ledgerOpening(later), 1307.0);
        QVERIFY(FS::ledgerPage(later, 0, 50).isEmpty());
    }

    // The count and totals read from the kept day sums are those of the postings the ledger
    // lists, for each scope; a posting whose account stands in another branch is left out
    // by both. Under a type or a search the kept sums do not answer.
    void keptTotalsAgreeWithThePostings_data()
    {
        QTest::addColumn<int>("scope"); // 0 main branch, 1 one account, 2 every branch
        QTest::addColumn<QDate>("from");
        QTest::addColumn<QDate>("to");
        QTest::newRow("month") << 0 << QDate(2024, 5, 1) << QDate(2024, 5, 31);
        // 31 May and 1 June hold one posting each, at the last and at the first second of the day.
        // A day sum filed under the neighbouring day would therefore change the count of 2 in this
        // row or in the month row.
        QTest::newRow("one day at each end") << 0 << QDate(2024, 5, 31) << QDate(2024, 6, 1);
        QTest::newRow("one account") << 1 << QDate(2024, 4, 1) << QDate(2024, 6, 30);
        QTest::newRow("every branch") << 2 << QDate(2024, 4, 1) << QDate(2024, 6, 30);
        QTest::newRow("nothing in range") << 0 << QDate(2025, 1, 1) << QDate(2025, 1, 31);
    }
    void keptTotalsAgreeWithThePostings()
    {
        QFETCH(int, scope);
        QFETCH(QDate, from);
        QFETCH(QDate, to);
        const int cash = addAccount(QStringLiteral("Cash"));
        const int bank = addAccount(QStringLiteral("Bank"));
        const int dhaka = addAccount(QStringLiteral("Dhaka cash"), world().otherBranch);
        QVERIFY(addPosting({.account = cash, .credit = 1000.25, .type = QStringLiteral("Deposit"),
                            .time = QStringLiteral("2024-04-20 10:00:00")}));
        QVERIFY(addPosting({.account = cash, .credit = 200.1, .time = QStringLiteral("2024-05-01 00:00:00")}));
        QVERIFY(addPosting({.account = bank, .debit = 50.05, .type = QStringLiteral("Fixed Asset Payment"),
                            .time = QStringLiteral("2024-05-31 23:59:59")}));
        QVERIFY(addPosting({.account = bank, .credit = 300.0, .type = QStringLiteral("Fund Transfer"),
                            .time = QStringLiteral("2024-06-01 00:00:00")}));
        QVERIFY(addPosting({.account = dhaka, .credit = 40.0, .time = QStringLiteral("2024-05-02 09:00:00"),
                            .branch = world().otherBranch}));
        // Posted in the main branch to an account of the other branch: not in the ledger.
        QVERIFY(addPosting({.account = dhaka, .debit = 9.0, .time = QStringLiteral("2024-05-03 09:00:00")}));

        FS::LedgerFilter f = mainBranchFilter(from, to);
        if (scope == 1)
            f.accountId = bank;
        if (scope == 2) {
            QVERIFY(BranchContext::instance().setAllBranchesMode(true));
            f.everyBranch = true;
        }
        const std::optional<FS::LedgerFlows> kept = FS::ledgerKeptTotals(f);
        // Also true for the row with nothing in range: a period without postings gives totals with
        // a count of 0, while an empty optional means that the kept sums can't answer the filter
        // at all.
        QVERIFY(kept.has_value());
        const FS::LedgerFlows flows = FS::ledgerFlows(f);
        QCOMPARE(kept->count, flows.count);
        QCOMPARE(kept->count, int(FS::ledgerPage(f, 0, 50).size()));
        // The three kinds are added up on both sides, so what is checked is the whole money in and
        // the whole money out, not how the kept figures are split over the kinds.
        QCOMPARE(kept->in[0] + kept->in[1] + kept->in[2], flows.in[0] + flows.in[1] + flows.in[2]);
        QCOMPARE(kept->out[0] + kept->out[1] + kept->out[2], flows.out[0] + flows.out[1] + flows.out[2]);
        // The flows read on another connection are the same as on the shared one.
        const FS::LedgerFlows apart = FS::runLedgerFlows(DatabaseManager::instance().database(), FS::ledgerFlowsRead(f));
        QCOMPARE(apart.count, flows.count);
        for (int k = 0; k < 3; ++k) {
            QCOMPARE(apart.in[k], flows.in[k]);
            QCOMPARE(apart.out[k], flows.out[k]);
        }

        // Scope and dates are those that were answered above, so the refusal comes from the type.
        // A caller that filters by type has to go to the postings instead.
        f.type = QStringLiteral("Sell");
        QVERIFY(!FS::ledgerKeptTotals(f));
        f.type = QStringLiteral("All");
        f.search = QStringLiteral("x");
        QVERIFY(!FS::ledgerKeptTotals(f));
    }

    void paymentReportRowsAndLinks()
    {
        const int cash = addAccount(QStringLiteral("Cash"));
        const int dhaka = addAccount(QStringLiteral("Dhaka cash"), world().otherBranch);
        // S-3 has nothing paid and must not be listed, so two sales and two purchases make the
        // four rows. The empty names and the empty invoice number are there to bring out the texts
        // and references put in their place.
        QVERIFY(exec(QStringLiteral("INSERT INTO sales (sale_id, customer_name, sale_date, total, paid, branch_id) "
                                    "VALUES ('S-1','Rahim','2024-05-01',100,100,?),('S-2','','2024-05-02',80,30,?),"
                                    "('S-3','Nobody','2024-05-03',90,0,?)"),
                     {branch(), branch(), branch()}));
        QVERIFY(exec(QStringLiteral("INSERT INTO purchases (purchase_id, supplier_name, invoice_no, purchase_date, total, "
                                    "paid, branch_id) VALUES ('PO-1','Acme','','2024-05-01',50,50,?),"
                                    "('PO-2','','BILL-9','2024-05-02',60,20,?)"),
                     {branch(), branch()}));
        // The first link is found by its invoice reference alone, as its payment reference X fits
        // no document.
        QVERIFY(exec(QStringLiteral("INSERT INTO payment_links (pay_ref, invoice_ref, amount, account_id) "
                                    "VALUES ('X','S-1',100,?),('PO-2','BILL-9',20,?)"),
                     {cash, dhaka}));
        const QList<FS::PaymentRow> rows = FS::paymentReport(QString());
        QCOMPARE(rows.size(), 4);
        // Sales come before purchases, and within each the newest is first: S-2, S-1, then PO-2,
        // PO-1. The checks by index below rest on that order.
        QCOMPARE(rows.at(0).invRef, QStringLiteral("S-2"));
        QCOMPARE(rows.at(0).description, QStringLiteral("Customer: Walk-In Customer"));
        QVERIFY(!rows.at(0).linked);
        QCOMPARE(rows.at(1).invRef, QStringLiteral("S-1"));
        QVERIFY(rows.at(1).linked);
        QCOMPARE(rows.at(1).account, QStringLiteral("Cash AC-Cash"));
        QCOMPARE(rows.at(1).amount, 100.0);
        QCOMPARE(rows.at(2).payType, QStringLiteral("Purchase"));
        QCOMPARE(rows.at(2).invRef, QStringLiteral("BILL-9"));
        QCOMPARE(rows.at(2).description, QStringLiteral("Supplier: Supplier"));
        QVERIFY(!rows.at(2).linked); // its link's account is of another branch
        // The purchase has no invoice number, so its own id stands in as the reference.
        QCOMPARE(rows.at(3).invRef, QStringLiteral("PO-1"));

        // Blanks around the search text and its letter case make no difference. The date is not
        // among the searched fields: the month below matches the dates of the four payments and
        // still finds nothing.
        const QList<FS::PaymentRow> found = FS::paymentReport(QStringLiteral("  ACME "));
        QCOMPARE(found.size(), 1);
        QCOMPARE(found.first().payRef, QStringLiteral("PO-1"));
        QVERIFY(FS::paymentReport(QStringLiteral("2024-05")).isEmpty());
    }

    // A search finds a payment however long ago it was made: not only among the newest.
    void paymentSearchLooksThroughTheWholeHistory()
    {
        const int bkash = addAccount(QStringLiteral("Bkash wallet"));
        QVERIFY(exec(QStringLiteral("INSERT INTO sales (sale_id, customer_name, sale_date, total, paid, branch_id) "
                                    "VALUES ('S-OLD','Karim Uddin','2020-01-05',100,100,?),('S-LINKED','','2020-01-06',40,40,?)"),
                     {branch(), branch()}));
        QVERIFY(exec(QStringLiteral("INSERT INTO purchases (purchase_id, supplier_name, invoice_no, purchase_date, total, "
                                    "paid, branch_id) VALUES ('PO-OLD','Old Mills','BILL-OLD','2020-01-05',50,50,?)"),
                     {branch()}));
        QVERIFY(exec(QStringLiteral("INSERT INTO payment_links (pay_ref, invoice_ref, amount, account_id) "
                                    "VALUES ('S-LINKED','S-LINKED',40,?)"),
                     {bkash}));
        // The recursive query counts k from 1 to 200 and makes one sale for each, all newer than
        // the two of 2020. That puts the old payments well outside the newest 150.
        QVERIFY(exec(QStringLiteral("WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k+1 FROM n WHERE k<200) "
                                    "INSERT INTO sales (sale_id, customer_name, sale_date, total, paid, branch_id) "
                                    "SELECT 'S-NEW-' || k, 'Rahim', '2024-06-01', 10, 10, ? FROM n"),
                     {branch()}));
        QVERIFY(exec(QStringLiteral("WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k+1 FROM n WHERE k<100) "
                                    "INSERT INTO purchases (purchase_id, supplier_name, invoice_no, purchase_date, total, "
                                    "paid, branch_id) SELECT 'PO-NEW-' || k, 'Acme', '', '2024-06-01', 10, 10, ? FROM n"),
                     {branch()}));
        // Unsearched: the newest of each.
        QCOMPARE(FS::paymentReport(QString()).size(), 150 + 80);
        const QList<FS::PaymentRow> customer = FS::paymentReport(QStringLiteral("karim uddin"));
        QCOMPARE(customer.size(), 1);
        QCOMPARE(customer.first().payRef, QStringLiteral("S-OLD"));
        const QList<FS::PaymentRow> bill = FS::paymentReport(QStringLiteral("bill-old"));
        QCOMPARE(bill.size(), 1);
        QCOMPARE(bill.first().payRef, QStringLiteral("PO-OLD"));
        // The account's name is not in the sale but is reached through the payment link, so the
        // search has to look at the linked account as well.
        const QList<FS::PaymentRow> wallet = FS::paymentReport(QStringLiteral("BKASH"));
        QCOMPARE(wallet.size(), 1);
        QCOMPARE(wallet.first().payRef, QStringLiteral("S-LINKED"));
        QVERIFY(wallet.first().linked);
        // All 200 are returned, more than the 150 shown without a search: the limit doesn't cut
        // the result of a search.
        QCOMPARE(FS::paymentReport(QStringLiteral("Rahim")).size(), 200);
    }
};

// The class with Q_OBJECT is declared in a .cpp, so its generated moc code has to be included
// here, after the class, or the test would not link.
ORVANE_TEST_GUILESS_MAIN(TstFinancialStatements)
#include "tst_financialstatements.moc"
