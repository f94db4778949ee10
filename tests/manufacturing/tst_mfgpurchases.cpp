// Raw materials with their opening stock, material purchases with their posting and
// reversal, and the money paid on a purchase.

#include "mfgfixture.h"
#include "support/testmain.h"

#include "data/manufacturing/mfgmaterials.h"
#include "data/manufacturing/mfgnumbers.h"
#include "data/manufacturing/mfgpurchases.h"
#include "data/manufacturing/mfgstock.h"
#include "data/parties/mfgpurchasedue.h"

#include <QDate>

namespace {

using MfgFixture::abortOn;
using MfgFixture::addMoneyAccount;
using MfgFixture::balanceOf;
using MfgFixture::mainBranch;
using MfgFixture::rowsOf;

// The local calendar date in the text form the stock rows carry. It is read afresh at each call,
// because rows that take no date of their own are stamped with the current day.
QString purchaseToday()
{
    return QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
}

// Asks the data layer for the quantity instead of adding up ledger rows here, and only for the
// main branch, where the materials and purchases of these tests are saved.
double purchaseStock(const QString& code)
{
    return MfgStock::onHand(AccountsFixture::dm().database(), code, mainBranch());
}

// A new material saved through the data layer; its row id.
int purchaseMaterial(const QString& code, double opening = 0.0, double price = 0.0)
{
    MfgMaterials::Material m;
    m.code = code;
    m.name = QStringLiteral("Material ") + code;
    m.openingQty = opening;
    m.purchasePrice = price;
    // Stays 0 unless the save fills it in, so a caller that depends on the row can test for an id
    // above 0.
    int id = 0;
    QString err;
    // The id -1 asks for a new material. A refused save is only logged and does not fail the test
    // at this point.
    if (!MfgMaterials::save(-1, m, &id, &err))
        qWarning().noquote() << "material:" << err;
    return id;
}

// Builds the request for a new purchase. The number, isNew and post keep their defaults, which
// gives a Draft; a test that saves the same purchase again must fill in the number and set isNew
// to false.
MfgPurchases::Save purchaseRequest(const QList<MfgPurchases::Line>& lines, double paid = 0.0, int account = 0)
{
    MfgPurchases::Save r;
    r.purchase.date = QStringLiteral("2025-03-01");
    // The blanks around the name are deliberate: the stored supplier is compared with "Mill Co",
    // so those comparisons also prove that saving trims it.
    r.purchase.supplier = QStringLiteral("  Mill Co ");
    r.purchase.lines = lines;
    // Without an amount the request does not ask for any payment, and the purchase is stored with
    // its whole net total due.
    r.paidChanged = paid > 0.0;
    r.paid = paid;
    r.method = QStringLiteral("Cash");
    r.accountId = account;
    return r;
}

// Reads the stored header as one line with the columns joined by bars, such as "Mill
// Co|55|20|35|Draft|Cash": net 55, paid 20, due 35. It goes to the table directly, so a test sees
// what was written and not what the data layer reports.
QString purchaseFigures(const QString& number)
{
    return rowsOf(QStringLiteral("SELECT supplier, net_total, paid_amount, due_amount, status, payment_method "
                                 "FROM mfg_purchases WHERE purchase_no=?"),
                  {number});
}

} // namespace

// The tests share one database, set up once, and most of them call the data layer and then compare
// the raw table rows, account balances and error texts with exact values. Rollbacks are provoked
// with a trigger from abortOn() that makes a chosen insert fail, and the tests look for its "boom"
// in the error.
class TstMfgPurchases : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(AccountsFixture::setUp()); }
    void cleanupTestCase() { AccountsFixture::tearDown(); }
    // Qt Test runs this before every test function and before each data row. That is why codes
    // such as RM-1 and P-1 can be reused and why number series are expected to start at 00001.
    void init() { QVERIFY(MfgFixture::clearManufacturing()); }

    // RM-...-00001 with opening 25 at 4 gets one "Opening" row valued at the price; editing
    // the quantity updates that row in place, a new price re-prices it, and 0 removes it.
    void openingStock()
    {
        // The code is drawn from the series as a user's new material would get it; the check below
        // holds only because no earlier material is left.
        const QString code = MfgNumbers::next(AccountsFixture::dm().database(), MfgNumbers::Series::RawMaterial);
        QVERIFY(code.endsWith(QLatin1String("-00001")));
        const int id = purchaseMaterial(code, 25, 4);
        QVERIFY(id > 0);
        // The same query is run after each step. The id comes first so that a row updated in place
        // can be told from one deleted and inserted again.
        const QString opening = QStringLiteral("SELECT id, transaction_date, reference_no, qty_in, balance_qty, unit_cost, "
                                               "total_value, notes, branch_id FROM mfg_stock_ledger "
                                               "WHERE transaction_type='Opening'");
        const QString first = rowsOf(opening);
        // Section 1 onwards leaves out the id, which is not predictable. The value is 25 x 4 =
        // 100, and the reference is the code behind "OPEN-".
        QCOMPARE(first.section(QLatin1Char('|'), 1),
                 QStringLiteral("%1|OPEN-%2|25|25|4|100|Opening Stock|%3").arg(purchaseToday(), code).arg(mainBranch()));
        QCOMPARE(rowsOf(QStringLiteral("SELECT base_unit, purchase_price, average_cost, opening_qty, active "
                                       "FROM mfg_raw_materials")),
                 QStringLiteral("KG|4|4|25|Yes"));

        MfgMaterials::Material m;
        QVERIFY(MfgMaterials::read(id, mainBranch(), &m));
        QCOMPARE(m.openingQty, 25.0);
        // Quantity and price change in one save, so the row must end at 30 x 5 = 150.
        m.openingQty = 30;
        m.purchasePrice = 5;
        QString err;
        QVERIFY2(MfgMaterials::save(id, m, nullptr, &err), qPrintable(err));
        // Sections 0 to 2 are the id, the date and the reference, taken from the first reading:
        // all three must survive the edit.
        QCOMPARE(rowsOf(opening), first.section(QLatin1Char('|'), 0, 2) + QStringLiteral("|30|30|5|150|Opening Stock|")
                                      + QString::number(mainBranch()));
        // The first price stays the material's average cost.
        QCOMPARE(rowsOf(QStringLiteral("SELECT purchase_price, average_cost FROM mfg_raw_materials")),
                 QStringLiteral("5|4"));
        m.openingQty = 0;
        QVERIFY(MfgMaterials::save(id, m, nullptr, &err));
        // No rows read as an empty string, so this proves the row is gone and not merely set to
        // zero.
        QCOMPARE(rowsOf(opening), QString());
        QCOMPARE(purchaseStock(code), 0.0);
    }

    // Several opening rows (as synchronisation can bring) show as their sum, and saving
    // leaves exactly one with the quantity saved; a unit not in the list stays.
    void severalOpeningRowsBecomeOne()
    {
        const int id = purchaseMaterial(QStringLiteral("RM-A"), 10, 2);
        // Written straight to the ledger, past the material's own save, to get a second opening
        // row: 10 + 6 = 16.
        QVERIFY(MfgFixture::addMovement(QStringLiteral("RM-A"), QStringLiteral("Opening"), 6, 0, 2));
        // Also set past the data layer, so that both reading and saving have to carry a unit they
        // would not offer themselves.
        QVERIFY(SqlTest::exec(QStringLiteral("UPDATE mfg_raw_materials SET base_unit='Roll' WHERE id=?"), {id}));
        MfgMaterials::Material m;
        QVERIFY(MfgMaterials::read(id, mainBranch(), &m));
        QCOMPARE(m.openingQty, 16.0);
        QCOMPARE(m.unit, QStringLiteral("Roll"));
        // Saved back exactly as read. The total of 16 must hold while the two rows become one;
        // writing only the first row's 10 would lose 6.
        QVERIFY(MfgMaterials::save(id, m));
        QCOMPARE(rowsOf(QStringLiteral("SELECT COUNT(*), SUM(qty_in) FROM mfg_stock_ledger WHERE material_code='RM-A'")),
                 QStringLiteral("1|16"));
        QCOMPARE(SqlTest::scalar(QStringLiteral("SELECT base_unit FROM mfg_raw_materials")).toString(), QStringLiteral("Roll"));
        // Units are matched without regard to blanks or letter case, and an empty one falls back
        // to KG.
        QCOMPARE(MfgMaterials::unitOf(QStringLiteral(" kg")), QStringLiteral("KG"));
        QCOMPARE(MfgMaterials::unitOf(QString()), QStringLiteral("KG"));
    }

    // Refusals write nothing: a blank name, a code in use, the basic employee, All Branches,
    // and a ledger write that fails after the material row was written.
    void materialRefusals()
    {
        // This material provides the code in use for the second refusal, and it is the one row
        // expected at the end.
        QVERIFY(purchaseMaterial(QStringLiteral("RM-A")) > 0);
        MfgMaterials::Material m;
        m.code = QStringLiteral("RM-B");
        // Blanks alone must count as no name.
        m.name = QStringLiteral("   ");
        QString err;
        QVERIFY(!MfgMaterials::save(-1, m, nullptr, &err));
        QCOMPARE(err, QStringLiteral("Name is required."));
        m.name = QStringLiteral("Dye");
        m.code = QStringLiteral("RM-A");
        QVERIFY(!MfgMaterials::save(-1, m, nullptr, &err));
        QVERIFY(err.contains(QLatin1String("already used")));

        m.code = QStringLiteral("RM-B");
        // The opening quantity matters here: a material without one writes no ledger row, so the
        // trigger would never fire and the save would go through.
        m.openingQty = 5;
        QVERIFY(abortOn(QStringLiteral("mfg_stock_ledger"), QStringLiteral("INSERT")));
        QVERIFY(!MfgMaterials::save(-1, m, nullptr, &err));
        QVERIFY2(err.contains(QLatin1String("boom")), qPrintable(err));
        // Dropped so that the refusals below can come only from the permission and branch checks;
        // the request itself is valid by now.
        QVERIFY(SqlTest::exec(QStringLiteral("DROP TRIGGER mfg_test_abort")));

        MfgFixture::signInBasicEmployee();
        QVERIFY(!MfgMaterials::save(-1, m, nullptr, &err));
        QCOMPARE(err, QStringLiteral("You do not have permission to create in the manufacturing module."));
        // The owner signs in again first, otherwise the missing permission could hide the branch
        // refusal that is tested next.
        AccountsFixture::signInOwner();
        BranchContext::instance().setAllBranchesMode(true);
        QVERIFY(!MfgMaterials::save(-1, m, nullptr, &err));
        QCOMPARE(err, QStringLiteral("Manufacturing requires an authorized current branch; All Branches is read-only."));
        // The branch context is a single shared instance that outlives this test, so the mode has
        // to be switched back.
        BranchContext::instance().setAllBranchesMode(false);
        // RM-B is absent although its row was written before the ledger insert failed: material
        // and opening row are stored together or not at all.
        QCOMPARE(rowsOf(QStringLiteral("SELECT code FROM mfg_raw_materials")), QStringLiteral("RM-A"));
        QCOMPARE(SqlTest::scalar(QStringLiteral("SELECT COUNT(*) FROM mfg_stock_ledger")).toInt(), 0);
    }

    // A material still used anywhere stays; an unused one goes with this branch's opening
    // rows, and its code is never drawn again.
    void materialDeletion()
    {
        const QSqlDatabase db = AccountsFixture::dm().database();
        const QString first = MfgNumbers::next(db, MfgNumbers::Series::RawMaterial);
        // Given an opening of 8 on purpose: a material's own opening row in the current branch
        // does not count as use.
        const int unused = purchaseMaterial(first, 8, 1);
        const int bought = purchaseMaterial(QStringLiteral("RM-BOUGHT"));
        const int elsewhere = purchaseMaterial(QStringLiteral("RM-ELSEWHERE"));
        QVERIFY(MfgFixture::addMovement(QStringLiteral("RM-ELSEWHERE"), QStringLiteral("Opening"), 3, 0, 1,
                                        MfgFixture::otherBranch()));
        // The purchase stays a Draft, so it is the purchase line that keeps RM-BOUGHT; no stock
        // has moved.
        QVERIFY(MfgPurchases::save(purchaseRequest({{QStringLiteral("RM-BOUGHT"), 1, QStringLiteral("KG"), 2}})));
        QString err;
        // One material is held by a purchase line, the other by an opening row in another branch;
        // both get the same advice to set it inactive.
        for (int id : {bought, elsewhere}) {
            QVERIFY(!MfgMaterials::remove(id, &err));
            QVERIFY2(err.endsWith(QLatin1String("cannot be deleted. Set Active to No to hide it.")), qPrintable(err));
        }
        QVERIFY2(MfgMaterials::remove(unused, &err), qPrintable(err));
        QCOMPARE(SqlTest::scalar(QStringLiteral("SELECT COUNT(*) FROM mfg_stock_ledger WHERE material_code=?"), {first})
                     .toInt(),
                 0);
        // No row carries the code any more, so a series worked out from the existing materials
        // alone would hand it out again.
        QVERIFY(MfgNumbers::next(db, MfgNumbers::Series::RawMaterial) != first);
    }

    // MPUR-...-00001 of 10 x 5.5 paid 55 stores the header with its payment, moves 55 out
    // of the account, and Finalize receives 10 into stock on top of the opening 25: 35.
    // Reversing takes exactly that row out again and keeps the money.
    void purchasePostAndReverse()
    {
        purchaseMaterial(QStringLiteral("RM-1"), 25, 4);
        const int cash = addMoneyAccount(QStringLiteral("Cash"), 1000);
        QString number;
        QString err;
        MfgPurchases::Save request = purchaseRequest({{QStringLiteral("RM-1"), 10, QStringLiteral("KG"), 5.5}}, 55, cash);
        // The number is drawn before saving, and the save must keep it as long as no other
        // purchase has taken it.
        request.purchase.number = MfgNumbers::next(AccountsFixture::dm().database(), MfgNumbers::Series::Purchase);
        QVERIFY2(MfgPurchases::save(request, &number, &err), qPrintable(err));
        QCOMPARE(number, request.purchase.number);
        QCOMPARE(purchaseFigures(number), QStringLiteral("Mill Co|55|55|0|Draft|Cash"));
        QCOMPARE(rowsOf(QStringLiteral("SELECT amount, method, account_id, pay_ref, branch_id FROM mfg_purchase_payments")),
                 QStringLiteral("55|Cash|%1|%2-PAY1|%3").arg(cash).arg(number).arg(mainBranch()));
        // The money leaves with the save of the Draft, 1000 - 55 = 945; posting later moves stock
        // only.
        QCOMPARE(balanceOf(cash), 945.0);
        QCOMPARE(rowsOf(QStringLiteral("SELECT type, debit, reference, description FROM account_transactions "
                                       "WHERE type='MfgPurchase'")),
                 QStringLiteral("MfgPurchase|55|%1-PAY1|Mfg purchase payment \u2014 Mill Co (%1)").arg(number));
        // A Draft does not touch stock, so only the opening quantity is there.
        QCOMPARE(purchaseStock(QStringLiteral("RM-1")), 25.0);

        QVERIFY2(MfgPurchases::post(number, &err), qPrintable(err));
        // The row carries the purchase's own date and not today's. Its balance is the opening 25
        // plus 10, and its value 10 x 5.5 = 55.
        QCOMPARE(rowsOf(QStringLiteral("SELECT transaction_date, reference_no, qty_in, balance_qty, unit_cost, "
                                       "total_value, notes FROM mfg_stock_ledger WHERE transaction_type='Purchase'")),
                 QStringLiteral("2025-03-01|%1|10|35|5.5|55|Material Purchase").arg(number));
        QCOMPARE(purchaseStock(QStringLiteral("RM-1")), 35.0);
        QCOMPARE(purchaseFigures(number), QStringLiteral("Mill Co|55|55|0|Posted|Cash"));
        QVERIFY(!MfgPurchases::post(number, &err));
        QCOMPARE(err, QStringLiteral("Already posted."));

        QVERIFY2(MfgPurchases::reverse(number, &err), qPrintable(err));
        QCOMPARE(purchaseFigures(number), QStringLiteral("Mill Co|55|55|0|Draft|Cash"));
        // Back to exactly 25, which also shows that the refused second posting above had added
        // nothing.
        QCOMPARE(purchaseStock(QStringLiteral("RM-1")), 25.0);
        QCOMPARE(balanceOf(cash), 945.0);
        QVERIFY(!MfgPurchases::reverse(number, &err));
        QCOMPARE(err, QStringLiteral("Only Posted purchases can be reversed."));
    }

    // Saving again with the paid amount untouched pays nothing; lowering it gives the
    // difference back; a payment made elsewhere meanwhile is neither wiped nor paid twice.
    void paidAmountChanges()
    {
        purchaseMaterial(QStringLiteral("RM-1"));
        const int cash = addMoneyAccount(QStringLiteral("Cash"), 1000);
        QString number;
        MfgPurchases::Save request = purchaseRequest({{QStringLiteral("RM-1"), 10, QStringLiteral("KG"), 5.5}}, 55, cash);
        QVERIFY(MfgPurchases::save(request, &number));
        // A later save finds its purchase by this number together with isNew set to false.
        request.purchase.number = number;
        request.isNew = false;
        // The request still says 55 paid. With the flag off that figure must be ignored and not
        // booked a second time.
        request.paidChanged = false;
        QVERIFY(MfgPurchases::save(request));
        QCOMPARE(SqlTest::scalar(QStringLiteral("SELECT COUNT(*) FROM mfg_purchase_payments")).toInt(), 1);
        QCOMPARE(balanceOf(cash), 945.0);

        request.paidChanged = true;
        // The paid amount is a target, not a payment: going from 55 to 20 books one row of -35.
        request.paid = 20;
        QString err;
        QVERIFY2(MfgPurchases::save(request, nullptr, &err), qPrintable(err));
        QCOMPARE(purchaseFigures(number), QStringLiteral("Mill Co|55|20|35|Draft|Cash"));
        // Payments and refunds share one counter, so the refund after PAY1 is REF2.
        QCOMPARE(rowsOf(QStringLiteral("SELECT amount, pay_ref FROM mfg_purchase_payments ORDER BY id")),
                 QStringLiteral("55|%1-PAY1\n-35|%1-REF2").arg(number));
        // The refund returns to the account: 945 + 35 = 980.
        QCOMPARE(balanceOf(cash), 980.0);

        // Paid elsewhere while a dialog with the old figure was open.
        QVERIFY(MfgPurchases::recordPayment(number, 15, QStringLiteral("Cash"), cash, false, &err));
        request.paidChanged = false;
        // The discount lowers the net total to 50. The request still carries a paid amount of 20
        // while 35 is stored, and with the flag off the stored 35 must stand, leaving 15 due.
        request.purchase.discount = 5;
        QVERIFY(MfgPurchases::save(request, nullptr, &err));
        QCOMPARE(purchaseFigures(number), QStringLiteral("Mill Co|50|35|15|Draft|Cash"));
        // Asked for as a whole, the paid amount is reached from what is stored now.
        request.paidChanged = true;
        // Only 50 - 35 = 15 may be paid now, taking the account from 965 to 950. Counting from the
        // request's earlier 20 would pay 30.
        request.paid = 50;
        QVERIFY(MfgPurchases::save(request, nullptr, &err));
        QCOMPARE(purchaseFigures(number), QStringLiteral("Mill Co|50|50|0|Draft|Cash"));
        QCOMPARE(balanceOf(cash), 950.0);
        // The limit is the net total after the discount, 50, and not the 55 of the lines.
        request.paid = 60;
        QVERIFY(!MfgPurchases::save(request, nullptr, &err));
        QCOMPARE(err, QStringLiteral("Paid Amount cannot be greater than Net Total (\u09F3 50.00)."));
    }

    // A new purchase whose shown number was taken meanwhile gets the next one; a Posted one
    // cannot be saved over.
    void saveKeepsOtherPurchases()
    {
        purchaseMaterial(QStringLiteral("RM-1"));
        // Drawing a number does not reserve it, so two requests can hold the same one until the
        // first is saved.
        const QString shown = MfgNumbers::next(AccountsFixture::dm().database(), MfgNumbers::Series::Purchase);
        MfgPurchases::Save first = purchaseRequest({{QStringLiteral("RM-1"), 1, QStringLiteral("KG"), 1}});
        first.purchase.number = shown;
        MfgPurchases::Save second = first;
        // A different quantity tells the two purchases apart in the item rows below.
        second.purchase.lines = {{QStringLiteral("RM-1"), 7, QStringLiteral("KG"), 1}};
        QString a;
        QString b;
        QVERIFY(MfgPurchases::save(first, &a));
        QVERIFY(MfgPurchases::save(second, &b));
        QCOMPARE(a, shown);
        QVERIFY(b != a);
        // Both line sets must be there under their own numbers; had the second save overwritten
        // the first, only the 7 would remain.
        QCOMPARE(rowsOf(QStringLiteral("SELECT purchase_no, quantity FROM mfg_purchase_items ORDER BY id")),
                 QStringLiteral("%1|1\n%2|7").arg(a, b));
        QString err;
        QVERIFY(MfgPurchases::post(a, &err));
        // Marked as existing so that the save aims at the Posted purchase; as a new one it would
        // simply get another number.
        first.isNew = false;
        QVERIFY(!MfgPurchases::save(first, nullptr, &err));
        QCOMPARE(err, QStringLiteral("A Posted purchase cannot be changed. Reverse it to Draft first."));
    }

    // A third line whose material is gone rolls the whole posting back, also when it comes
    // with the save: no ledger row, still Draft, and a new purchase not stored at all.
    void postingRollsBack()
    {
        purchaseMaterial(QStringLiteral("RM-1"));
        purchaseMaterial(QStringLiteral("RM-2"));
        const int cash = addMoneyAccount(QStringLiteral("Cash"), 1000);
        // The two good lines stand first, so the failing one is reached last. The net total is 2 +
        // 3 + 4 = 9.
        const QList<MfgPurchases::Line> lines{{QStringLiteral("RM-1"), 2, QStringLiteral("KG"), 1},
                                              {QStringLiteral("RM-2"), 3, QStringLiteral("KG"), 1},
                                              {QStringLiteral("RM-GONE"), 4, QStringLiteral("KG"), 1}};
        QString number;
        QString err;
        // A Draft accepts a line whose material does not exist; it is the posting that looks the
        // material up.
        QVERIFY(MfgPurchases::save(purchaseRequest(lines), &number, &err));
        QVERIFY(!MfgPurchases::post(number, &err));
        QCOMPARE(err, QStringLiteral("Material not found: RM-GONE"));
        QCOMPARE(SqlTest::scalar(QStringLiteral("SELECT COUNT(*) FROM mfg_stock_ledger")).toInt(), 0);
        QCOMPARE(purchaseFigures(number), QStringLiteral("Mill Co|9|0|9|Draft|Due"));

        // Paid in full and posted in the same call, so the failure has to undo the header, the
        // payment and the account movement together.
        MfgPurchases::Save withPost = purchaseRequest(lines, 9, cash);
        withPost.post = true;
        QVERIFY(!MfgPurchases::save(withPost, nullptr, &err));
        QCOMPARE(err, QStringLiteral("Material not found: RM-GONE"));
        // The one purchase left is the Draft saved earlier in this test.
        QCOMPARE(SqlTest::scalar(QStringLiteral("SELECT COUNT(*) FROM mfg_purchases")).toInt(), 1);
        QCOMPARE(SqlTest::scalar(QStringLiteral("SELECT COUNT(*) FROM mfg_purchase_payments")).toInt(), 0);
        // With one money account set up and no payment booked the count is 1; a posting left over
        // from the failed save would raise it.
        QCOMPARE(AccountsFixture::postingCount(), 1);
        QCOMPARE(balanceOf(cash), 1000.0);
    }

    // A quantity of 0 or more adds one line with that quantity. A negative one is a marker for
    // adding no line at all, which separates an invalid line from a purchase without lines.
    void postingRefusals_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<double>("quantity");
        QTest::addColumn<QString>("message");
        // The status is compared without regard to letter case, so "posted" also blocks a second
        // posting.
        QTest::newRow("posted in small letters") << "posted" << 1.0 << "Already posted.";
        QTest::newRow("a line of no quantity") << "Draft" << 0.0 << "Invalid line: material + qty > 0 required.";
        QTest::newRow("no lines") << "Draft" << -1.0 << "No line items.";
    }

    void postingRefusals()
    {
        QFETCH(QString, status);
        QFETCH(double, quantity);
        QFETCH(QString, message);
        purchaseMaterial(QStringLiteral("RM-1"));
        // Purchase and line are inserted directly, because the point is how posting deals with
        // stored data in these states.
        QVERIFY(MfgFixture::addPurchase(QStringLiteral("P-1"), QStringLiteral(""), QStringLiteral("Mill Co"), status));
        if (quantity >= 0.0)
            QVERIFY(SqlTest::exec(QStringLiteral("INSERT INTO mfg_purchase_items (purchase_no, material_code, quantity, "
                                                 "unit_price, branch_id) VALUES ('P-1','RM-1',?,2,?)"),
                                  {quantity, mainBranch()}));
        QString err;
        QVERIFY(!MfgPurchases::post(QStringLiteral("P-1"), &err));
        QCOMPARE(err, message);
        QCOMPARE(SqlTest::scalar(QStringLiteral("SELECT COUNT(*) FROM mfg_stock_ledger")).toInt(), 0);
    }

    // An empty purchase date dates the rows today; two lines of one material give two rows,
    // the second's balance counting the first.
    void postingTwoLinesOfOneMaterial()
    {
        // The opening of 5 gives the balances a starting point: 5 + 2 = 7, then 7 + 3 = 10.
        purchaseMaterial(QStringLiteral("RM-1"), 5, 1);
        QVERIFY(MfgFixture::addPurchase(QStringLiteral("P-1"), QString(), QStringLiteral("Mill Co"), QStringLiteral("Draft")));
        for (double q : {2.0, 3.0})
            QVERIFY(SqlTest::exec(QStringLiteral("INSERT INTO mfg_purchase_items (purchase_no, material_code, quantity, "
                                                 "unit_price, branch_id) VALUES ('P-1','RM-1',?,2,?)"),
                                  {q, mainBranch()}));
        QString err;
        QVERIFY2(MfgPurchases::post(QStringLiteral("P-1"), &err), qPrintable(err));
        QCOMPARE(rowsOf(QStringLiteral("SELECT transaction_date, qty_in, balance_qty FROM mfg_stock_ledger "
                                       "WHERE transaction_type='Purchase' ORDER BY id")),
                 QStringLiteral("%1|2|7\n%1|3|10").arg(purchaseToday()));
    }

    // A purchase with a return, or whose material was used since, is not reversed.
    void reversalRefusals()
    {
        purchaseMaterial(QStringLiteral("RM-1"));
        QString number;
        QString err;
        MfgPurchases::Save request = purchaseRequest({{QStringLiteral("RM-1"), 10, QStringLiteral("KG"), 2}});
        // The purchase is saved and posted in one call, so its 10 are in stock at once.
        request.post = true;
        QVERIFY(MfgPurchases::save(request, &number, &err));
        // Issuing 4 leaves 6 on hand, fewer than the 10 a reversal would have to take out.
        QVERIFY(MfgFixture::addMovement(QStringLiteral("RM-1"), QStringLiteral("Production Issue"), 0, 4, 2));
        QVERIFY(!MfgPurchases::reverse(number, &err));
        QCOMPARE(err, QStringLiteral("Cannot reverse purchase: stock of RM-1 has already been used."));
        // The issue is removed so that the return added next is the only thing in the way.
        QVERIFY(SqlTest::exec(QStringLiteral("DELETE FROM mfg_stock_ledger WHERE transaction_type='Production Issue'")));
        QVERIFY(MfgFixture::addReturn(QStringLiteral("R-1"), number, 1));
        QVERIFY(!MfgPurchases::reverse(number, &err));
        QCOMPARE(err, QStringLiteral("This purchase has Purchase Returns. Delete the return(s) first, then reverse the "
                                     "purchase."));
        QVERIFY(SqlTest::exec(QStringLiteral("DELETE FROM mfg_purchase_returns")));
        QVERIFY2(MfgPurchases::reverse(number, &err), qPrintable(err));
        // The reversal made the purchase a Draft again, which the owner could post, so the refusal
        // comes from the permission alone.
        MfgFixture::signInBasicEmployee();
        QVERIFY(!MfgPurchases::post(number, &err));
        QCOMPARE(err, QStringLiteral("You do not have permission to edit in the manufacturing module."));
    }

    // Each payment's reference is one no other payment carries: the counter goes on above a
    // deleted payment's, and a purchase numbered on another device adds this device's code.
    void paymentReferences()
    {
        const QSqlDatabase db = AccountsFixture::dm().database();
        const int cash = addMoneyAccount(QStringLiteral("Cash"), 1000);
        // Its number does not start with this device's prefix, which is what makes it count as
        // numbered elsewhere.
        QVERIFY(MfgFixture::addPurchase(QStringLiteral("MPUR-X9-00004"), QStringLiteral("2025-01-01"),
                                        QStringLiteral("Mill Co")));
        const QString own = MfgNumbers::prefix(MfgNumbers::Series::Purchase) + QStringLiteral("00001");
        QVERIFY(MfgFixture::addPurchase(own, QStringLiteral("2025-01-01"), QStringLiteral("Mill Co")));
        QString err;
        QVERIFY(MfgPurchases::recordPayment(own, 10, QStringLiteral("Cash"), cash, false, &err));
        QVERIFY(MfgPurchases::recordPayment(own, 10, QStringLiteral("Cash"), cash, false, &err));
        // One payment is left, PAY2. Counting rows would give 2 again and repeat its reference;
        // going on above the highest gives 3.
        QVERIFY(SqlTest::exec(QStringLiteral("DELETE FROM mfg_purchase_payments WHERE pay_ref=?"), {own + "-PAY1"}));
        QCOMPARE(MfgPurchaseDue::nextPaymentRef(db, own, true), own + QStringLiteral("-REF3"));
        QVERIFY(MfgPurchases::recordPayment(QStringLiteral("MPUR-X9-00004"), 5, QStringLiteral("Cash"), cash, false, &err));
        QCOMPARE(rowsOf(QStringLiteral("SELECT pay_ref FROM mfg_purchase_payments WHERE purchase_no='MPUR-X9-00004'")),
                 QStringLiteral("MPUR-X9-00004-PAY1-%1").arg(DatabaseManager::numberingDeviceTag()));
        // A reference a posting already carries is passed over.
        QVERIFY(SqlTest::exec(QStringLiteral("INSERT INTO payment_links (pay_ref, invoice_ref, amount) VALUES (?,?,1)"),
                              {own + "-PAY3", own}));
        // REF3 above was only computed and never stored, so 3 was still free until the link with
        // PAY3 was added. That moves the next payment on to 4.
        QCOMPARE(MfgPurchaseDue::nextPaymentRef(db, own, false), own + QStringLiteral("-PAY4"));
    }

    // A payment that cannot be stored takes its posting with it.
    void paymentRollsBack()
    {
        const int cash = addMoneyAccount(QStringLiteral("Cash"), 1000);
        QVERIFY(MfgFixture::addPurchase(QStringLiteral("P-1"), QStringLiteral("2025-01-01"), QStringLiteral("Mill Co")));
        QVERIFY(abortOn(QStringLiteral("mfg_purchase_payments"), QStringLiteral("INSERT")));
        QString err;
        // The amount fits both the 60 due and the 1000 in the account, so only the trigger can
        // stop it.
        QVERIFY(!MfgPurchases::recordPayment(QStringLiteral("P-1"), 30, QStringLiteral("Cash"), cash, false, &err));
        QVERIFY2(err.contains(QLatin1String("boom")), qPrintable(err));
        QCOMPARE(purchaseFigures(QStringLiteral("P-1")), QStringLiteral("Mill Co|100|40|60|Posted|"));
        QCOMPARE(AccountsFixture::postingCount(), 1);
        // The link between posting and purchase must be undone as well, not just the balance.
        QCOMPARE(SqlTest::scalar(QStringLiteral("SELECT COUNT(*) FROM payment_links")).toInt(), 0);
        QCOMPARE(balanceOf(cash), 1000.0);
        // Without enough in the account nothing moves either.
        QVERIFY(!MfgPurchases::recordPayment(QStringLiteral("P-1"), 5000, QStringLiteral("Cash"), cash, false, &err));
        // 5000 is above the 60 due as well as the 1000 in the account; the account's message is
        // the one returned.
        QVERIFY2(err.startsWith(QLatin1String("Insufficient account balance.")), qPrintable(err));
    }

    // Deleting a Draft paid from two accounts books two refunds and takes everything of the
    // purchase with it; a Posted one stays.
    void draftDeletionRefunds()
    {
        purchaseMaterial(QStringLiteral("RM-1"));
        const int cash = addMoneyAccount(QStringLiteral("Cash"), 1000);
        const int bank = addMoneyAccount(QStringLiteral("Bank"), 1000);
        QString number;
        QString err;
        QVERIFY(MfgPurchases::save(purchaseRequest({{QStringLiteral("RM-1"), 10, QStringLiteral("KG"), 10}}, 60, cash),
                                   &number, &err));
        QVERIFY(MfgPurchases::recordPayment(number, 40, QStringLiteral("Bank"), bank, false, &err));
        // The true makes this a refund. Cash has then paid 60 - 10 = 50 net and Bank 40, so the
        // deletion must give back those net amounts and not the 60 first paid.
        QVERIFY(MfgPurchases::recordPayment(number, 10, QStringLiteral("Cash"), cash, true, &err));
        QCOMPARE(balanceOf(cash), 950.0);
        QCOMPARE(balanceOf(bank), 960.0);
        bool refunded = false;
        QVERIFY2(MfgPurchases::remove(number, &refunded, &err), qPrintable(err));
        QVERIFY(refunded);
        QCOMPARE(balanceOf(cash), 1000.0);
        QCOMPARE(balanceOf(bank), 1000.0);
        for (const char* table : {"mfg_purchases", "mfg_purchase_items", "mfg_purchase_payments"})
            QCOMPARE(SqlTest::scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table))).toInt(), 0);
        QVERIFY(MfgNumbers::next(AccountsFixture::dm().database(), MfgNumbers::Series::Purchase) != number);

        QVERIFY(MfgPurchases::save(purchaseRequest({{QStringLiteral("RM-1"), 1, QStringLiteral("KG"), 1}}), &number));
        // The flag is still true from the first deletion, so the check below also proves that
        // remove() writes false when nothing was paid.
        QVERIFY(MfgPurchases::remove(number, &refunded, &err));
        QVERIFY(!refunded);
        QVERIFY(MfgFixture::addPurchase(QStringLiteral("P-9"), QStringLiteral("2025-01-01"), QStringLiteral("Mill Co")));
        QVERIFY(!MfgPurchases::remove(QStringLiteral("P-9"), nullptr, &err));
        QCOMPARE(err, QStringLiteral("Posted purchase cannot be deleted. Reverse first."));
    }

    // A refund that fails stops the deletion with nothing refunded and nothing deleted.
    void draftDeletionRollsBack()
    {
        purchaseMaterial(QStringLiteral("RM-1"));
        const int cash = addMoneyAccount(QStringLiteral("Cash"), 1000);
        const int bank = addMoneyAccount(QStringLiteral("Bank"), 1000);
        QString number;
        QVERIFY(MfgPurchases::save(purchaseRequest({{QStringLiteral("RM-1"), 10, QStringLiteral("KG"), 10}}, 60, cash),
                                   &number));
        QVERIFY(MfgPurchases::recordPayment(number, 40, QStringLiteral("Bank"), bank, false));
        // Set only now, since the Bank payment above is such an insert itself. Cash refunds can
        // still be stored, so one that has already gone through must be undone when the Bank
        // refund fails.
        QVERIFY(abortOn(QStringLiteral("mfg_purchase_payments"), QStringLiteral("INSERT"), QStringLiteral("NEW.method='Bank'")));
        QString err;
        QVERIFY(!MfgPurchases::remove(number, nullptr, &err));
        QVERIFY2(err.startsWith(QLatin1String("Refund failed: ")), qPrintable(err));
        // Both accounts stand where the payments left them: 1000 - 60 and 1000 - 40.
        QCOMPARE(balanceOf(cash), 940.0);
        QCOMPARE(balanceOf(bank), 960.0);
        QCOMPARE(SqlTest::scalar(QStringLiteral("SELECT COUNT(*) FROM mfg_purchase_payments")).toInt(), 2);
        QCOMPARE(purchaseFigures(number), QStringLiteral("Mill Co|100|100|0|Draft|Cash"));
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so its moc output has to be included after it
// for the test to link.
ORVANE_TEST_MAIN(TstMfgPurchases)
#include "tst_mfgpurchases.moc"
