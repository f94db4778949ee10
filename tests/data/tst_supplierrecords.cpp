// Supplier records: adding, changing and deleting suppliers with their per-branch opening
// due, the supplier count, what the shop owes a supplier (returns matched by purchase
// number or invoice number) and the open purchase due total.

#include "purchasefixture.h"
#include "support/statementcounter.h"
#include "support/testmain.h"

using namespace PurchaseFixture;

namespace {

// Returns the new id, or an empty string when the supplier is refused. Callers that don't need the
// message can leave err out; a local string then takes it.
QString addNamed(const QVariantMap& data, QString* err = nullptr)
{
    QString local;
    return dm().addSupplier(data, err ? err : &local);
}

// Reads one branch's opening figures straight from the table. If there is no such row the map is
// empty, and its values then read as 0 or an empty string.
QVariantMap supplierBranchRow(const QString& supplierId, int branchId)
{
    QSqlQuery q(dm().database());
    q.prepare(QStringLiteral("SELECT opening_balance, opening_balance_paid, COALESCE(opening_balance_date,'') AS d "
                             "FROM supplier_branch_balances WHERE supplier_id=? AND branch_id=?"));
    q.addBindValue(supplierId);
    q.addBindValue(branchId);
    QVariantMap row;
    if (q.exec() && q.next())
        row = {{"opening", q.value(0)}, {"paid", q.value(1)}, {"date", q.value(2)}};
    return row;
}

// Writes the purchase by SQL with no booking around it, so paid and discount can be set to any
// figures, even more than the total. The branch is a parameter because some tests need a purchase
// outside the selected branch.
bool addPurchaseRow(const QString& id, const QString& supplier, int branch, double total, double paid,
                    double discount = 0, const QString& invoiceNo = QString())
{
    return exec(QStringLiteral("INSERT INTO purchases (purchase_id, supplier_id, branch_id, total, paid, due_discount, "
                               "invoice_no) VALUES (?,?,?,?,?,?,?)"),
                {id, supplier, branch, total, paid, discount, invoiceNo});
}

// The invoice argument may be a purchase number or an invoice number; which one it is, and whether
// the branch fits, is what the due tests vary.
bool addReturnRow(const QString& id, const QString& invoice, const QString& supplier, int branch, double amount)
{
    return exec(QStringLiteral("INSERT INTO purchase_returns (return_invoice, purchase_invoice, supplier_id, branch_id, "
                               "total_amount) VALUES (?,?,?,?,?)"),
                {id, invoice, supplier, branch, amount});
}

} // namespace

// Tests share one session, opened once and reset before each test function and data row. Functions
// ending in _data supply the rows for the function of the same name, which reads them with QFETCH
// under the column names given there.
class SupplierRecordsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_session.open()); }
    void init() { m_session.reset(); }
    void cleanupTestCase() { m_session.env.reset(); }

    void addingSupplier();
    void openingFiguresAreBounded_data();
    void openingFiguresAreBounded();
    void updateKeepsWhatItIsNotGiven();
    void openingBelowPaidIsRefused();
    void deletionGuard_data();
    void deletionGuard();
    void countFollowsTheListSearch();
    void supplierDueMatchesReturns_data();
    void supplierDueMatchesReturns();
    void purchaseDueTotal_data();
    void purchaseDueTotal();
    void dueReadsUseTheirIndexes();

private:
    // Gives the tests the ids of the main and the second branch. Rows meant to count go into the
    // main one, rows meant to be left out into the second.
    PurchaseSession m_session;
};

void SupplierRecordsTest::addingSupplier()
{
    QString err;
    // The name is trimmed before it is checked, so blanks alone count as no name and no id comes
    // back.
    QCOMPARE(addNamed({{"name", "   "}}, &err), QString());
    QCOMPARE(err, QStringLiteral("Supplier name is required."));
    const QString id = addNamed({{"name", "  Rahim Traders "}, {"phone", "0181"}});
    // The first number of the series after a reset; the letter between the dashes is the device
    // code.
    QCOMPARE(id, QStringLiteral("SUP-D-0001"));
    QCOMPARE(scalar(QStringLiteral("SELECT name FROM suppliers WHERE supplier_id=?"), {id}).toString(),
             QStringLiteral("Rahim Traders"));
    // The branch row exists without an opening due and keeps an empty date; the row's
    // own copy is dated today.
    const QVariantMap row = supplierBranchRow(id, m_session.biz.mainBranch);
    QCOMPARE(row.value("opening").toDouble(), 0.0);
    QCOMPARE(row.value("date").toString(), QString());
    QCOMPARE(scalar(QStringLiteral("SELECT opening_balance_date FROM suppliers WHERE supplier_id=?"), {id}).toString(),
             QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
    // A new supplier is also queued in the outbox, under its own id.
    QCOMPARE(outboxPayload(QStringLiteral("supplier"), id).value(QStringLiteral("supplier_id")).toString(), id);

    // The next number follows the highest in the series, not the count of suppliers: with a single
    // supplier numbered 0007 the next is 0008, not 0002.
    exec(QStringLiteral("UPDATE suppliers SET supplier_id='SUP-D-0007' WHERE supplier_id=?"), {id});
    QCOMPARE(addNamed({{"name", "Next"}}), QStringLiteral("SUP-D-0008"));
    // An id of the older form, without the device code, stays as it is, outside the series.
    exec(QStringLiteral("UPDATE suppliers SET supplier_id='SUP-0020' WHERE supplier_id='SUP-D-0008'"));
    // Once 0008 has left the series the highest is 0007 again, so 0008 is given out. Counting
    // SUP-0020 in would have given 0021.
    QCOMPARE(addNamed({{"name", "After"}}), QStringLiteral("SUP-D-0008"));
    // The name is valid here; the mode alone makes the call fail, since a new supplier needs one
    // branch to be saved in.
    BranchContext::instance().setAllBranchesMode(true);
    QCOMPARE(addNamed({{"name", "Nowhere"}}, &err), QString());
    QCOMPARE(err, QStringLiteral("All Branches mode is read-only. Select one branch to save."));
}

// Figures out of range are brought into range and saved, not refused: the opening is at least 0,
// and paid lies between 0 and the opening.
void SupplierRecordsTest::openingFiguresAreBounded_data()
{
    QTest::addColumn<double>("opening");
    QTest::addColumn<double>("paid");
    QTest::addColumn<double>("storedOpening");
    QTest::addColumn<double>("storedPaid");
    QTest::newRow("negative opening") << -50.0 << 0.0 << 0.0 << 0.0;
    // 150 paid on an opening of 100 is cut to 100, so the opening due never starts below zero.
    QTest::newRow("paid above opening") << 100.0 << 150.0 << 100.0 << 100.0;
    QTest::newRow("negative paid") << 100.0 << -5.0 << 100.0 << 0.0;
}

void SupplierRecordsTest::openingFiguresAreBounded()
{
    QFETCH(double, opening);
    QFETCH(double, paid);
    QFETCH(double, storedOpening);
    QFETCH(double, storedPaid);
    const QString id = addNamed({{"name", "Bounded"}, {"opening_balance", opening}, {"opening_balance_paid", paid}});
    const QVariantMap row = supplierBranchRow(id, m_session.biz.mainBranch);
    QCOMPARE(row.value("opening").toDouble(), storedOpening);
    QCOMPARE(row.value("paid").toDouble(), storedPaid);
}

void SupplierRecordsTest::updateKeepsWhatItIsNotGiven()
{
    const QString id = addNamed({{"name", "Karim & Sons"}, {"notes", "pays late"}, {"phone", "0171"},
                                 {"opening_balance", 300}, {"opening_balance_date", "2026-01-01"}});
    // Set by SQL so that the update below has an inactive supplier to work on; an update that
    // filled in defaults for missing keys would switch it back to 1.
    exec(QStringLiteral("UPDATE suppliers SET is_active=0 WHERE supplier_id=?"), {id});
    // Drops the entry queued by the adding, so the count of 1 further down belongs to the update
    // alone.
    exec(QStringLiteral("DELETE FROM sync_outbox"));
    QString err;
    // Only the phone is given. Name, notes and the active flag must come through unchanged, and
    // leaving out the name is no error.
    QVERIFY2(dm().updateSupplier(id, {{"phone", "0199"}}, &err), qPrintable(err));
    const QVariantMap s = dm().getSupplier(id);
    QCOMPARE(s.value("phone").toString(), QStringLiteral("0199"));
    QCOMPARE(s.value("notes").toString(), QStringLiteral("pays late"));
    QCOMPARE(s.value("name").toString(), QStringLiteral("Karim & Sons"));
    QCOMPARE(s.value("is_active").toInt(), 0);
    // Without opening keys the branch rows are left alone.
    QCOMPARE(supplierBranchRow(id, m_session.biz.mainBranch).value("date").toString(), QStringLiteral("2026-01-01"));
    QCOMPARE(outboxCount(QStringLiteral("supplier")), 1);

    // A changed opening due without a date is dated today; the same figure keeps its date.
    QVERIFY(dm().updateSupplier(id, {{"opening_balance", 300}}, &err));
    QCOMPARE(supplierBranchRow(id, m_session.biz.mainBranch).value("date").toString(), QStringLiteral("2026-01-01"));
    QVERIFY(dm().updateSupplier(id, {{"opening_balance", 400}}, &err));
    QCOMPARE(supplierBranchRow(id, m_session.biz.mainBranch).value("date").toString(),
             QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
    // A name that is given must not be blank, unlike one that is left out.
    QVERIFY(!dm().updateSupplier(id, {{"name", "  "}}, &err));
    QCOMPARE(err, QStringLiteral("Supplier name is required."));
    QVERIFY(!dm().updateSupplier(QStringLiteral("SUP-9999"), {{"name", "Ghost"}}, &err));
    QCOMPARE(err, QStringLiteral("Supplier not found."));
}

// On an update the rule differs from adding: there paid is cut down to the opening, here an
// opening below what is paid is refused and the stored 100 stays.
void SupplierRecordsTest::openingBelowPaidIsRefused()
{
    const QString id = addNamed({{"name", "Paid Up"}, {"opening_balance", 100}, {"opening_balance_paid", 50}});
    QString err;
    QVERIFY(!dm().updateSupplier(id, {{"opening_balance", 40}}, &err));
    QCOMPARE(err, QStringLiteral("Opening balance cannot be lower than the amount already adjusted."));
    QCOMPARE(supplierBranchRow(id, m_session.biz.mainBranch).value("opening").toDouble(), 100.0);
    // 49.995 is half a cent under the 50 paid and still passes. It is stored as given, without
    // rounding to cents.
    QVERIFY2(dm().updateSupplier(id, {{"opening_balance", 49.995}}, &err), qPrintable(err));
    QCOMPARE(supplierBranchRow(id, m_session.biz.mainBranch).value("opening").toDouble(), 49.995);
}

// Each row holds one statement that ties something to the supplier, and whether deletion still
// succeeds after it. In the statements :s stands for the supplier, :b for the main branch and :o
// for the second one.
void SupplierRecordsTest::deletionGuard_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<bool>("deletes");
    // An empty statement means nothing is inserted at all.
    QTest::newRow("nothing names it") << QString() << true;
    QTest::newRow("a purchase")
        << "INSERT INTO purchases (purchase_id, supplier_id, branch_id) VALUES ('P-1', :s, :b)" << false;
    // One cent in a branch other than the selected one is enough to block, so the guard has to
    // look across branches.
    QTest::newRow("opening due in another branch")
        << "INSERT INTO supplier_branch_balances (supplier_id, branch_id, opening_balance) VALUES (:s, :o, 0.01)"
        << false;
    // Half a cent does not count as an opening due, so the supplier can go.
    QTest::newRow("half a cent on the row itself") << "UPDATE suppliers SET opening_balance=0.005 WHERE supplier_id=:s"
                                                   << true;
    QTest::newRow("a due payment")
        << "INSERT INTO partner_due_payments (partner_type, partner_id, amount, payment_date) "
           "VALUES ('supplier', :s, 10, '2026-03-01')"
        << false;
    // The asset is given no due amount; the row naming the supplier blocks by itself.
    QTest::newRow("an asset bought from it")
        << "INSERT INTO assets (asset_code, asset_name, supplier_id, branch_id) VALUES ('A-1', 'Van', :s, :b)"
        << false;
    QTest::newRow("an RMA case") << "INSERT INTO rma_records (supplier_id, branch_id) VALUES (:s, :b)" << false;
}

void SupplierRecordsTest::deletionGuard()
{
    QFETCH(QString, sql);
    QFETCH(bool, deletes);
    const QString id = addNamed({{"name", "Short Lived"}});
    if (!sql.isEmpty()) {
        QSqlQuery q(dm().database());
        q.prepare(sql);
        q.bindValue(QStringLiteral(":s"), id);
        // The branch is bound only where the statement names it, as the rows use different
        // placeholders.
        if (sql.contains(QLatin1String(":b")))
            q.bindValue(QStringLiteral(":b"), m_session.biz.mainBranch);
        if (sql.contains(QLatin1String(":o")))
            q.bindValue(QStringLiteral(":o"), m_session.biz.secondBranch);
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
    }
    QString err;
    // The same flag is checked twice, as the return value and as the record being gone, so a
    // refused deletion must also leave the supplier readable.
    QCOMPARE(dm().deleteSupplier(id, &err), deletes);
    QCOMPARE(dm().getSupplier(id).isEmpty(), deletes);
    if (deletes) {
        // The deletion is queued for the other devices.
        QCOMPARE(rows(QStringLiteral("sync_outbox"), QStringLiteral("record_type='supplier' AND operation='delete'")),
                 1);
        // The branch balance row outlives its supplier, so code reading that table can meet ids
        // that have no supplier.
        QCOMPARE(rows(QStringLiteral("supplier_branch_balances"), QStringLiteral("supplier_id=?"), {id}), 1);
        // The deleted supplier's id is not given again: the other devices may still hold it.
        const QString next = addNamed({{"name", "Next"}});
        // "SUP-D-" is six characters long, so mid(6) is the number. After deleting 0001 the next
        // must be 0002, although no supplier holds 0001 any more.
        QCOMPARE(next.left(6), QStringLiteral("SUP-D-"));
        QCOMPARE(next.mid(6).toInt(), id.mid(6).toInt() + 1);
    } else {
        // The same message covers each blocking case, payments, assets and RMA cases included.
        QCOMPARE(err, QStringLiteral("Supplier has purchase or opening-balance history — cannot delete."));
    }
}

// The count and the list have to apply the same search, or a pager built on the count would not
// fit the rows.
void SupplierRecordsTest::countFollowsTheListSearch()
{
    for (const char* name : {"ACME Traders", "apex", "Bolt", "100% Pure"})
        addNamed({{"name", name}});
    QCOMPARE(dm().countSuppliers(), 4);
    QCOMPARE(dm().countSuppliers(QStringLiteral("  acme ")), 1);
    // The ids hold zeros, so with % as a wildcard "0%" would match all four suppliers instead of
    // one.
    QCOMPARE(dm().countSuppliers(QStringLiteral("0%")), 1);
    // Part of an id is enough: it matches 0001 to 0004.
    QCOMPARE(dm().countSuppliers(QStringLiteral("SUP-D-000")), 4);
    // Ids are matched without regard to case as well.
    QCOMPARE(dm().getAllSuppliers(QStringLiteral("sup-d-0003")).size(), 1);
    QCOMPARE(dm().countSuppliers(QStringLiteral("  acme ")), dm().getAllSuppliers(QStringLiteral("acme")).size());
}

// Without a return the due is 1000 - 300 - 100 = 600 from P-1 alone. A return of 200 brings it to
// 400 if it matches.
void SupplierRecordsTest::supplierDueMatchesReturns_data()
{
    QTest::addColumn<QString>("invoice");
    QTest::addColumn<bool>("sameBranch");
    QTest::addColumn<double>("due");
    QTest::newRow("no return") << QString() << true << 600.0;
    QTest::newRow("return by purchase number") << "P-1" << true << 400.0;
    QTest::newRow("return by invoice number") << "INV-9" << true << 400.0;
    // Naming the right purchase is not enough: the return must also be of the purchase's branch.
    QTest::newRow("return of another branch") << "P-1" << false << 600.0;
    // The return carries this supplier's id, but P-OTHER belongs to SUP-X, so there is no purchase
    // of this supplier to set it against.
    QTest::newRow("return naming no purchase of the supplier") << "P-OTHER" << true << 600.0;
}

void SupplierRecordsTest::supplierDueMatchesReturns()
{
    QFETCH(QString, invoice);
    QFETCH(bool, sameBranch);
    QFETCH(double, due);
    const int main = m_session.biz.mainBranch;
    const QString id = addNamed({{"name", "Due Supplier"}});
    QVERIFY(addPurchaseRow(QStringLiteral("P-1"), id, main, 1000, 300, 100, QStringLiteral("INV-9")));
    // Overpaid by 200, it counts as 0. Were the -200 counted, the first row would give 400 and
    // look like a matched return.
    QVERIFY(addPurchaseRow(QStringLiteral("P-2"), id, main, 500, 700));
    QVERIFY(addPurchaseRow(QStringLiteral("P-OTHER"), QStringLiteral("SUP-X"), main, 50, 0));
    if (!invoice.isEmpty())
        QVERIFY(addReturnRow(QStringLiteral("PR-1"), invoice, id, sameBranch ? main : m_session.biz.secondBranch,
                             200));
    QCOMPARE(dm().getSupplierDue(id), due);
    QCOMPARE(dm().getSupplierDue(QStringLiteral("  ")), 0.0);
}

// P-1 owes 1000 - 400 - 100 = 500 and P-2 owes 50; each total is written as the sum of these two
// after the return.
void SupplierRecordsTest::purchaseDueTotal_data()
{
    QTest::addColumn<QString>("invoice");
    QTest::addColumn<bool>("sameBranch");
    QTest::addColumn<double>("returned");
    QTest::addColumn<double>("total");
    QTest::newRow("one return") << "P-1" << true << 200.0 << 300.0 + 50.0;
    // 700 returned against 500 owed leaves 0, not -200. The extra must not eat into P-2's 50.
    QTest::newRow("return above the due lowers no other invoice") << "P-1" << true << 700.0 << 0.0 + 50.0;
    QTest::newRow("return by invoice number") << "INV-9" << true << 200.0 << 300.0 + 50.0;
    QTest::newRow("return of another branch") << "P-1" << false << 200.0 << 500.0 + 50.0;
}

void SupplierRecordsTest::purchaseDueTotal()
{
    QFETCH(QString, invoice);
    QFETCH(bool, sameBranch);
    QFETCH(double, returned);
    QFETCH(double, total);
    const int main = m_session.biz.mainBranch;
    // With no purchases the total is 0.
    QCOMPARE(dm().getPurchaseInvoiceDueTotal(), 0.0);
    QVERIFY(addPurchaseRow(QStringLiteral("P-1"), QStringLiteral("SUP-A"), main, 1000, 400, 100,
                           QStringLiteral("INV-9")));
    QVERIFY(addPurchaseRow(QStringLiteral("P-2"), QStringLiteral("SUP-B"), main, 80, 30));
    // Paid in full, so it adds nothing.
    QVERIFY(addPurchaseRow(QStringLiteral("P-3"), QStringLiteral("SUP-B"), main, 80, 80));
    // Owes 80 in the second branch while the main one is selected, so it stays out; counted in,
    // each total would be 80 higher.
    QVERIFY(addPurchaseRow(QStringLiteral("P-4"), QStringLiteral("SUP-B"), m_session.biz.secondBranch, 80, 0));
    QVERIFY(addReturnRow(QStringLiteral("PR-1"), invoice, QStringLiteral("SUP-A"),
                         sameBranch ? main : m_session.biz.secondBranch, returned));
    QCOMPARE(dm().getPurchaseInvoiceDueTotal(), total);
}

void SupplierRecordsTest::dueReadsUseTheirIndexes()
{
    // The supplier due and the due total read a supplier's or the open invoices through
    // their own indexes, and the purchase search reads a typed serial through its index,
    // never a scan of every purchase: the plans of the functions' own statements.
    const QSqlDatabase db = dm().database();
    // Must exist before the calls below, since it is their statements that get looked up
    // afterwards. The calls' results are not used, and no purchases need to exist.
    StatementCounter counter(db);
    QVERIFY(counter.isAttached());
    dm().getSupplierDue(QStringLiteral("SUP-A"));
    // The text picks the statement out of those recorded, alias and spacing included. Rewording
    // the query in the data code means changing it here too, and renaming an index means changing
    // the name checked below it.
    const QString supplierPlan = counter.plans(db, QStringLiteral("FROM purchases p WHERE p.supplier_id="));
    QVERIFY2(supplierPlan.contains(QLatin1String("idx_purchases_supplier_branch")), qPrintable(supplierPlan));
    const QString returnPlan = counter.plans(db, QStringLiteral("FROM purchase_returns r WHERE r.supplier_id="));
    QVERIFY2(returnPlan.contains(QLatin1String("idx_purchase_returns_supplier_branch")), qPrintable(returnPlan));
    // Forgets the supplier due's statements. "FROM purchases" also occurs in those, so without
    // this the next lookup could return the wrong plan.
    counter.clear();
    dm().getPurchaseInvoiceDueTotal();
    const QString openPlan = counter.plans(db, QStringLiteral("FROM purchases"));
    QVERIFY2(openPlan.contains(QLatin1String("idx_purchases_open_due")), qPrintable(openPlan));
    counter.clear();
    // Searching for a serial also looks through the purchase lines; the plan checked is that of
    // this part of the search.
    dm().getAllPurchases(QStringLiteral("SN-1"), 25, 0);
    const QString serialPlan = counter.plans(db, QStringLiteral("FROM purchase_lines pl"));
    QVERIFY2(serialPlan.contains(QLatin1String("idx_purchase_lines_serial")), qPrintable(serialPlan));
}

// The macro supplies main. The .moc include stays below the class, as its code needs the complete
// declaration.
ORVANE_TEST_GUILESS_MAIN(SupplierRecordsTest)
#include "tst_supplierrecords.moc"
