// Purchase returns of raw materials: posting, editing, deleting, the supplier-wise return
// over several purchases with its allocation and refund spread, and the deletions of the
// row menu.

#include "mfgfixture.h"
#include "support/testmain.h"

#include "data/manufacturing/mfgmaterials.h"
#include "data/manufacturing/mfgnumbers.h"
#include "data/manufacturing/mfgproductions.h"
#include "data/manufacturing/mfgpurchases.h"
#include "data/manufacturing/mfgrecipes.h"
#include "data/manufacturing/mfgreturnallocation.h"
#include "data/manufacturing/mfgreturns.h"
#include "data/manufacturing/mfgstock.h"

#include <QDate>

namespace {

using MfgFixture::abortOn;
using MfgFixture::addMoneyAccount;
using MfgFixture::balanceOf;
using MfgFixture::mainBranch;
using MfgFixture::rowsOf;
using MfgReturnAllocation::Alloc;
using MfgReturnAllocation::Inv;
using MfgReturnAllocation::MatRow;
using MfgReturnAllocation::Seg;

// Fixed, so that the stored dates can be compared as literal text such as 2025-04-02. It falls
// after the date of every purchase these tests return from.
const QDate kReturnDay(2025, 4, 2);

// With the default opening of 0 the stock of a material comes only from what the test itself
// posts, so an expected figure can be worked out from purchases, returns and movements alone. A
// test that needs stock without a posted purchase passes an opening quantity.
void retMaterial(const QString& code, double opening = 0.0)
{
    MfgMaterials::Material m;
    m.code = code;
    m.name = QStringLiteral("Material ") + code;
    m.openingQty = opening;
    MfgMaterials::save(-1, m);
}

// A Posted purchase of `lines` from `supplier`, `paid` of it out of `account`.
QString retPurchase(const QList<MfgPurchases::Line>& lines, double paid, int account,
                    const QString& supplier = QStringLiteral("Mill Co"), const QString& date = QStringLiteral("2025-03-01"),
                    double discount = 0.0)
{
    // The default supplier and date matter to the expectations: "Mill Co" appears in the
    // description of the refund posting, and the date decides which purchase counts as the oldest.
    // The discount comes off the net, so a line of 100 with a discount of 20 gives a net of 80.
    return MfgFixture::postPurchase(lines, paid, account, supplier, date, discount);
}

// One return line in the column order that MfgReturns takes: code, quantity, unit, price. The
// order is positional, and retAllocText reads quantity and price back from positions 1 and 3. The
// unit is the KG that the purchases here use as well.
QList<QVariant> retLine(const QString& code, double qty, double price)
{
    return {code, qty, QStringLiteral("KG"), price};
}

// The four figures of a purchase as net|returned|paid|due, so a purchase of 1000 with 600 paid
// reads "1000|0|600|400". It looks up by number alone, without a branch or an order, so it suits a
// number that exists once; where two branches share a number the test writes its own ordered
// query.
QString retFigures(const QString& number)
{
    return rowsOf(QStringLiteral("SELECT net_total, returned_amount, paid_amount, due_amount FROM mfg_purchases "
                                 "WHERE purchase_no=?"),
                  {number});
}

// On-hand quantity in the main branch only, read through the same MfgStock call that the
// application offers and not summed up here.
double retStock(const QString& code)
{
    return MfgStock::onHand(AccountsFixture::dm().database(), code, mainBranch());
}

// Everything a return touches, to compare before and after.
QString retSnapshot()
{
    // Each table is read in a fixed order, so two equal states give equal text, and the '#' keeps
    // the rows of one table from running into the next. The ledger rows carry their ids: a
    // movement deleted and written again with the same quantities would still show as a change.
    return rowsOf(QStringLiteral("SELECT purchase_no, net_total, returned_amount, paid_amount, due_amount, status "
                                 "FROM mfg_purchases ORDER BY id"))
           + QLatin1Char('#')
           + rowsOf(QStringLiteral("SELECT id, material_code, transaction_type, qty_in, qty_out FROM mfg_stock_ledger "
                                   "ORDER BY id"))
           + QLatin1Char('#')
           + rowsOf(QStringLiteral("SELECT account_id, debit, credit, reference FROM account_transactions ORDER BY id"))
           + QLatin1Char('#')
           + rowsOf(QStringLiteral("SELECT purchase_no, amount, pay_ref FROM mfg_purchase_payments ORDER BY id"))
           + QLatin1Char('#') + rowsOf(QStringLiteral("SELECT pay_ref FROM payment_links ORDER BY pay_ref"))
           + QLatin1Char('#') + rowsOf(QStringLiteral("SELECT return_no FROM mfg_purchase_returns ORDER BY id"))
           + QLatin1Char('#') + rowsOf(QStringLiteral("SELECT return_no FROM mfg_purchase_return_items ORDER BY id"));
}

// Fills only what the allocation tests need; the other fields keep their defaults. maxQty is not
// derived from the segments, so the caller passes a figure that agrees with them, such as 7 for
// segments of 3 and 4.
MatRow retRow(const QString& code, const QList<Seg>& segs, double maxQty)
{
    MatRow row;
    row.code = code;
    row.unit = QStringLiteral("KG");
    row.segs = segs;
    row.maxQty = maxQty;
    return row;
}

// purchase:quantity@price per line, in the allocation's order of purchases.
QString retAllocText(const QMap<QString, Alloc>& allocs, const QStringList& order)
{
    // A QMap iterates by key and not by age, so the order of purchases comes in separately.
    // Purchases that received nothing are missing from the map and are skipped, which makes an
    // allocation of nothing an empty text.
    QStringList parts;
    for (const QString& number : order) {
        const auto it = allocs.constFind(number);
        if (it == allocs.constEnd())
            continue;
        // With 3 units at 10 placed on purchase A, this adds "A:3@10".
        for (const QList<QVariant>& line : it->lines)
            parts << QStringLiteral("%1:%2@%3").arg(number, line.value(1).toString(), line.value(3).toString());
    }
    return parts.join(QLatin1Char(' '));
}

} // namespace

// Each test posts its own purchases through the fixture, calls the code under test, and then reads
// the tables directly, so a wrong figure in the database is caught even when the call reports
// success. Refusals are checked by their exact message and, in several tests, by an unchanged
// retSnapshot(). Slots ending in _data supply the rows for the test of the same name.
class TstMfgReturns : public QObject
{
    Q_OBJECT

private slots:
    // When this check fails, Qt Test runs none of the tests, as they all need the database the
    // fixture sets up.
    void initTestCase() { QVERIFY(AccountsFixture::setUp()); }
    void cleanupTestCase() { AccountsFixture::tearDown(); }
    // Qt Test calls this before each test function and again before each data row. The tests
    // depend on the clean start: several count or update whole tables without a WHERE clause.
    void init() { QVERIFY(MfgFixture::clearManufacturing()); }

    // Net 1000, paid 600: returning 300 worth with 100 refunded leaves net 700, returned
    // 300, paid 500, due 200; the account gains 100 and a payment row of -100 under the
    // return's number is stored. Without a refund the whole 300 comes off the due.
    void coreExample()
    {
        retMaterial(QStringLiteral("RM-1"));
        // The opening 1600 less the 600 paid leaves 1000, and the refund of 100 brings it to the
        // 1100 checked below.
        const int cash = addMoneyAccount(QStringLiteral("Cash"), 1600);
        const QString p1 = retPurchase({{QStringLiteral("RM-1"), 100, QStringLiteral("KG"), 10}}, 600, cash);
        QCOMPARE(retFigures(p1), QStringLiteral("1000|0|600|400"));
        QString number;
        QString err;
        // The spaces around the reason are deliberate: the stored row is expected to hold
        // "Damaged" without them.
        QVERIFY2(MfgReturns::save(QString(), p1, kReturnDay, QStringLiteral(" Damaged "), QStringLiteral("n"),
                                  {retLine(QStringLiteral("RM-1"), 30, 10)}, 100, QStringLiteral("Cash"), cash, &number,
                                  &err),
                 qPrintable(err));
        QVERIFY(number.startsWith(MfgNumbers::prefix(MfgNumbers::Series::Return)));
        QCOMPARE(retFigures(p1), QStringLiteral("700|300|500|200"));
        QCOMPARE(balanceOf(cash), 1100.0);
        // Payments to the supplier are positive, so the sign alone picks out the refund row. Its
        // pay_ref is the return's number, which ties the row to the return.
        QCOMPARE(rowsOf(QStringLiteral("SELECT amount, pay_ref, branch_id FROM mfg_purchase_payments WHERE amount<0")),
                 QStringLiteral("-100|%1|%2").arg(number).arg(mainBranch()));
        // The opening balance is a credit too and has to be filtered out, which leaves the refund
        // as the single credit.
        QCOMPARE(rowsOf(QStringLiteral("SELECT type, credit, reference, description FROM account_transactions "
                                       "WHERE credit>0 AND type<>'Opening Balance'")),
                 QStringLiteral("Mfg Purchase Return|100|%1|Mfg purchase return %1 \u2014 Mill Co (%2)").arg(number, p1));
        // The last two columns record how the return was applied: adjusted=1 says that it lowered
        // the purchase's net, and net_reduction says by how much. Deletion relies on them, as
        // reductionsAreUndoneAsApplied shows.
        QCOMPARE(rowsOf(QStringLiteral("SELECT return_date, supplier, total_amount, refund_amount, refund_method, "
                                       "account_id, reason, adjusted, net_reduction FROM mfg_purchase_returns")),
                 QStringLiteral("2025-04-02|Mill Co|300|100|Cash|%1|Damaged|1|300").arg(cash));
        // 30 out of 100 leaves a running balance of 70, and the value is 30 * 10 = 300.
        QCOMPARE(rowsOf(QStringLiteral("SELECT transaction_date, reference_no, qty_out, balance_qty, unit_cost, "
                                       "total_value, notes FROM mfg_stock_ledger WHERE transaction_type='Supplier Return'")),
                 QStringLiteral("2025-04-02|%1|30|70|10|300|Purchase Return %2").arg(number, p1));
        QCOMPARE(retStock(QStringLiteral("RM-1")), 70.0);

        const QString p2 = retPurchase({{QStringLiteral("RM-1"), 100, QStringLiteral("KG"), 10}}, 600, cash);
        // With a refund of 0 neither a method nor an account is needed, and the pointer for the
        // new number may be null. Paid stays at 600, so the due is 700 - 600 = 100.
        QVERIFY(MfgReturns::save(QString(), p2, kReturnDay, QString(), QString(), {retLine(QStringLiteral("RM-1"), 30, 10)},
                                 0, QString(), 0, nullptr, &err));
        QCOMPARE(retFigures(p2), QStringLiteral("700|300|600|100"));
        // Still the single negative row of the first return: a return without a refund stores no
        // payment row.
        QCOMPARE(SqlTest::scalar(QStringLiteral("SELECT COUNT(*) FROM mfg_purchase_payments WHERE amount<0")).toInt(), 1);
    }

    // All rows share the setup in refusals(): 100 bought at 10 with 600 paid, 4 already returned
    // without a refund, and 10 issued to production. That leaves 96 to return from the purchase
    // but only 86 in stock. The quantities are chosen around these two limits so that each row
    // reaches the check it is named after.
    void refusals_data()
    {
        QTest::addColumn<QVariantList>("quantities"); // of RM-1, one line each
        QTest::addColumn<double>("price");
        QTest::addColumn<double>("refund");
        QTest::addColumn<bool>("withAccount");
        QTest::addColumn<QString>("message");
        // The return is worth 30 * 10 = 300, below the 400 asked back.
        QTest::newRow("refund above the total") << QVariantList{30.0} << 10.0 << 400.0 << true
                                                << "Refund cannot exceed the return total.";
        // 80 * 10 = 800 covers the refund of 700, so the check against the return total passes and
        // the one against the 600 paid has to refuse.
        QTest::newRow("refund above what was paid")
            << QVariantList{80.0} << 10.0 << 700.0 << true
            << "Refund (700.00) is more than the amount paid on this purchase (600.00).";
        QTest::newRow("a refund with no account") << QVariantList{5.0} << 10.0 << 20.0 << false
                                                  << "Select the account that receives the refund.";
        QTest::newRow("worth nothing") << QVariantList{5.0} << 0.0 << 0.0 << true
                                       << "Return amount must be greater than zero.";
        // 97 is above both the 96 remaining and the 86 in stock. The message expected is the one
        // about the purchase, so that check comes before the stock check.
        QTest::newRow("above the remaining") << QVariantList{97.0} << 10.0 << 0.0 << true
                                             << "Return qty of RM-1 exceeds the remaining purchased qty (96).";
        // Each line of 50 would pass by itself. Only the sum of 100 is above 96, so quantities
        // have to be added up per material before they are checked.
        QTest::newRow("two lines above the remaining together")
            << QVariantList{50.0, 50.0} << 10.0 << 0.0 << true
            << "Return qty of RM-1 exceeds the remaining purchased qty (96).";
        // 90 is within the 96 remaining on the purchase, so only the stock of 100 - 4 - 10 = 86
        // stands in the way.
        QTest::newRow("above the stock") << QVariantList{90.0} << 10.0 << 0.0 << true
                                         << "Not enough stock of RM-1 to return (available 86).";
    }

    // Each refusal leaves everything as it was.
    void refusals()
    {
        QFETCH(QVariantList, quantities);
        QFETCH(double, price);
        QFETCH(double, refund);
        QFETCH(bool, withAccount);
        QFETCH(QString, message);
        retMaterial(QStringLiteral("RM-1"));
        const int cash = addMoneyAccount(QStringLiteral("Cash"), 1000);
        const QString p1 = retPurchase({{QStringLiteral("RM-1"), 100, QStringLiteral("KG"), 10}}, 600, cash);
        QString err;
        QVERIFY(MfgReturns::save(QString(), p1, kReturnDay, QString(), QString(), {retLine(QStringLiteral("RM-1"), 4, 10)},
                                 0, QString(), 0, nullptr, &err));
        // Lowers the stock by 10 without touching the purchase, which is what sets the two limits
        // apart.
        QVERIFY(MfgFixture::addMovement(QStringLiteral("RM-1"), QStringLiteral("Production Issue"), 0, 10, 10));
        QList<QList<QVariant>> lines;
        for (const QVariant& q : quantities)
            lines << retLine(QStringLiteral("RM-1"), q.toDouble(), price);
        // Taken after the setup and its successful first return, so the comparison covers the
        // refused call alone.
        const QString before = retSnapshot();
        // The method "Cash" is passed even when the account is 0, so it is the missing account and
        // not a missing method that leads to the refusal.
        QVERIFY(!MfgReturns::save(QString(), p1, kReturnDay, QString(), QString(), lines, refund, QStringLiteral("Cash"),
                                  withAccount ? cash : 0, nullptr, &err));
        QCOMPARE(err, message);
        QCOMPARE(retSnapshot(), before);
    }

    // A Draft is not returned; the basic employee returns nothing.
    void refusedPurchaseAndRight()
    {
        // The opening stock of 10 covers the line, which leaves the Draft status as the reason for
        // the first refusal.
        retMaterial(QStringLiteral("RM-1"), 10);
        QVERIFY(MfgFixture::addPurchase(QStringLiteral("P-D"), QStringLiteral("2025-01-01"), QStringLiteral("Mill Co"),
                                        QStringLiteral("Draft")));
        QString err;
        QVERIFY(!MfgReturns::save(QString(), QStringLiteral("P-D"), kReturnDay, QString(), QString(),
                                  {retLine(QStringLiteral("RM-1"), 1, 1)}, 0, QString(), 0, nullptr, &err));
        QCOMPARE(err, QStringLiteral("Only a Posted purchase can be returned."));
        MfgFixture::signInBasicEmployee();
        // The same call as before, still on a Draft. The message about the right now comes instead
        // of the one about the status, so the right is checked first.
        QVERIFY(!MfgReturns::save(QString(), QStringLiteral("P-D"), kReturnDay, QString(), QString(),
                                  {retLine(QStringLiteral("RM-1"), 1, 1)}, 0, QString(), 0, nullptr, &err));
        QCOMPARE(err, QStringLiteral("You do not have permission to create in the manufacturing module."));
    }

    // What another branch returned under the same purchase number (brought by
    // synchronisation from a device that numbered its own purchases alike) does not count
    // against this branch's purchase: not in the posting's checks, the return dialog's
    // lines nor the supplier's returnables; deleting that return leaves this branch alone.
    void otherBranchesReturnsDoNotCount()
    {
        retMaterial(QStringLiteral("RM-1"));
        const QString p1 = retPurchase({{QStringLiteral("RM-1"), 10, QStringLiteral("KG"), 10}}, 0, 0);
        // Same number and same supplier as p1, so the branch is what tells the two purchases
        // apart.
        QVERIFY(MfgFixture::addPurchase(p1, QStringLiteral("2025-03-01"), QStringLiteral("Mill Co"),
                                        QStringLiteral("Posted"), MfgFixture::otherBranch()));
        // The 8 is the number of item rows this return gets, as the count further down shows.
        QVERIFY(MfgFixture::addReturn(QStringLiteral("MRET-ELSEWHERE"), p1, 8, MfgFixture::otherBranch()));

        QList<MfgReturns::PurchaseMaterial> materials;
        QVERIFY(MfgReturns::purchaseMaterials(p1, mainBranch(), QString(), &materials));
        QCOMPARE(materials.size(), 1);
        QCOMPARE(materials.first().alreadyReturned, 0.0);
        MfgReturnAllocation::Supplier loaded;
        QVERIFY(MfgReturnAllocation::load(mainBranch(), QStringLiteral("Mill Co"), &loaded));
        QCOMPARE(loaded.mats.size(), 1);
        // The full 10 remain: the other branch's return has taken nothing off what this supplier's
        // purchases can still give back.
        QCOMPARE(loaded.mats.first().remain, 10.0);

        QString number;
        QString err;
        // Returning all 10 leaves no slack: any quantity counted from the other branch would push
        // it over the limit and the posting would be refused.
        QVERIFY2(MfgReturns::save(QString(), p1, kReturnDay, QString(), QString(),
                                  {retLine(QStringLiteral("RM-1"), 10, 10)}, 0, QString(), 0, &number, &err),
                 qPrintable(err));
        QCOMPARE(retStock(QStringLiteral("RM-1")), 0.0);
        // The return exists, but in the other branch, so it is reported as not found and its 8
        // item rows stay.
        QVERIFY(!MfgReturns::remove(QStringLiteral("MRET-ELSEWHERE"), &err));
        QCOMPARE(err, QStringLiteral("Return not found."));
        QCOMPARE(SqlTest::scalar(QStringLiteral("SELECT COUNT(*) FROM mfg_purchase_return_items WHERE return_no=?"),
                                 {QStringLiteral("MRET-ELSEWHERE")})
                     .toInt(),
                 8);
        // Ordered by id, this branch's purchase comes first. It is fully returned, while the other
        // branch's purchase keeps the figures the fixture gave it.
        QCOMPARE(rowsOf(QStringLiteral("SELECT net_total, returned_amount, paid_amount, due_amount FROM mfg_purchases "
                                       "WHERE purchase_no=? ORDER BY id"),
                        {p1}),
                 QStringLiteral("0|100|0|0\n100|0|40|60"));
    }

    // An edit keeps the number; its checks see the old return put back, and a refund into
    // the same account passes even where the balance alone would not give the old one back.
    void editKeepsTheNumber()
    {
        retMaterial(QStringLiteral("RM-1"));
        const int cash = addMoneyAccount(QStringLiteral("Cash"), 1000);
        const QString p1 = retPurchase({{QStringLiteral("RM-1"), 10, QStringLiteral("KG"), 10}}, 100, cash);
        QString number;
        QString err;
        // Returns 5 units worth 50 and refunds 50, so the account holds 1000 - 100 + 50 = 950
        // until the expense of 940 leaves it 10.
        QVERIFY(MfgReturns::save(QString(), p1, kReturnDay, QString(), QString(), {retLine(QStringLiteral("RM-1"), 5, 10)},
                                 50, QStringLiteral("Cash"), cash, &number, &err));
        QCOMPARE(retStock(QStringLiteral("RM-1")), 5.0);
        // The refund was spent: the account alone could not give the 50 back.
        QVERIFY(SqlTest::exec(QStringLiteral("INSERT INTO account_transactions (account_id, type, reference, debit, "
                                             "credit, branch_id) VALUES (?,'Expense','EXP-1',940,0,?)"),
                              {cash, mainBranch()}));
        QCOMPARE(balanceOf(cash), 10.0);
        QString edited;
        // Passing an existing number makes this an edit. Only 5 units are left beside the old
        // return, so 8 can pass only once those 5 are put back. The money works the same way: 50
        // is taken back and 50 deposited, which the balance of 10 does not have to cover.
        QVERIFY2(MfgReturns::save(number, p1, kReturnDay, QString(), QString(), {retLine(QStringLiteral("RM-1"), 8, 10)}, 50,
                                  QStringLiteral("Cash"), cash, &edited, &err),
                 qPrintable(err));
        QCOMPARE(edited, number);
        QCOMPARE(retStock(QStringLiteral("RM-1")), 2.0);
        // Net is 100 - 80 = 20 and paid is 100 - 50 = 50. More is paid than owed, and the due
        // stops at 0 instead of going to -30.
        QCOMPARE(retFigures(p1), QStringLiteral("20|80|50|0"));
        QCOMPARE(SqlTest::scalar(QStringLiteral("SELECT COUNT(*) FROM mfg_purchase_returns")).toInt(), 1);
        QCOMPARE(balanceOf(cash), 10.0);
        // A smaller refund now needs money the account no longer has.
        QVERIFY(!MfgReturns::save(number, p1, kReturnDay, QString(), QString(), {retLine(QStringLiteral("RM-1"), 8, 10)},
                                  20, QStringLiteral("Cash"), cash, nullptr, &err));
        // Taking back 50 and depositing 20 needs 30, and the account holds 10. The message names
        // the whole old refund, not the difference.
        QCOMPARE(err, QStringLiteral("The refund of 50.00 was deposited in an account that no longer holds enough balance "
                                     "to take it back (balance 10.00)."));
        // Deleting would have to take the full 50 out of the account, so it is refused too and the
        // edited figures stand.
        QVERIFY(!MfgReturns::remove(number, &err));
        QCOMPARE(retFigures(p1), QStringLiteral("20|80|50|0"));
    }

    // Deleting puts back every figure of the purchase, the ledger, the money and the links,
    // and the number is not drawn again.
    void deletionRestoresEverything()
    {
        retMaterial(QStringLiteral("RM-1"));
        retMaterial(QStringLiteral("RM-2"));
        const int cash = addMoneyAccount(QStringLiteral("Cash"), 1000);
        // Worth 10 * 10 + 5 * 4 = 120 with 90 paid. Two materials make the deletion undo more than
        // one ledger row.
        const QString p1 = retPurchase({{QStringLiteral("RM-1"), 10, QStringLiteral("KG"), 10},
                                        {QStringLiteral("RM-2"), 5, QStringLiteral("KG"), 4}},
                                       90, cash);
        const QString before = retSnapshot();
        QString number;
        QString err;
        QVERIFY(MfgReturns::save(QString(), p1, kReturnDay, QString(), QString(),
                                 {retLine(QStringLiteral("RM-1"), 3, 10), retLine(QStringLiteral("RM-2"), 2, 4)}, 30,
                                 QStringLiteral("Cash"), cash, &number, &err));
        // Makes sure the return did change something; without this the comparison after the
        // deletion would prove nothing.
        QVERIFY(retSnapshot() != before);
        QVERIFY2(MfgReturns::remove(number, &err), qPrintable(err));
        QCOMPARE(retSnapshot(), before);
        // The return's row is gone by now, so the next number cannot be worked out from the stored
        // returns alone.
        QVERIFY(MfgNumbers::next(AccountsFixture::dm().database(), MfgNumbers::Series::Return) != number);
        QVERIFY(!MfgReturns::remove(number, &err));
        QCOMPARE(err, QStringLiteral("Return not found."));
    }

    // A discounted purchase returned whole stops its net at 0 and gets back exactly what
    // it lost; a return of the earlier kind (not applied to the net) only gives the due back.
    void reductionsAreUndoneAsApplied()
    {
        retMaterial(QStringLiteral("RM-1"));
        // The lines come to 100 and the discount of 20 brings the net to 80. Returning everything
        // is worth 100, more than the net can lose.
        const QString p1 =
            retPurchase({{QStringLiteral("RM-1"), 10, QStringLiteral("KG"), 10}}, 0, 0, QStringLiteral("Mill Co"),
                        QStringLiteral("2025-03-01"), 20);
        QCOMPARE(retFigures(p1), QStringLiteral("80|0|0|80"));
        QString number;
        QString err;
        QVERIFY(MfgReturns::save(QString(), p1, kReturnDay, QString(), QString(),
                                 {retLine(QStringLiteral("RM-1"), 10, 10)}, 0, QString(), 0, &number, &err));
        QCOMPARE(retFigures(p1), QStringLiteral("0|100|0|0"));
        // The return stores the 80 that really came off, beside its value of 100. Adding back 100
        // on deletion would leave the net at 100 instead of 80.
        QCOMPARE(SqlTest::scalar(QStringLiteral("SELECT net_reduction FROM mfg_purchase_returns")).toDouble(), 80.0);
        QVERIFY(MfgReturns::remove(number, &err));
        QCOMPARE(retFigures(p1), QStringLiteral("80|0|0|80"));

        // Builds the earlier kind by hand: 30 is returned and off the due, yet the net is still
        // 80. The updates need no WHERE clause, because this purchase and the return added next
        // are the only rows.
        QVERIFY(SqlTest::exec(QStringLiteral("UPDATE mfg_purchases SET returned_amount=30, due_amount=50")));
        QVERIFY(MfgFixture::addReturn(QStringLiteral("R-OLD"), p1, 0));
        QVERIFY(SqlTest::exec(QStringLiteral("UPDATE mfg_purchase_returns SET adjusted=0, total_amount=30, refund_amount=0")));
        // With adjusted=0 the net stays as it is, and the due goes from 50 back to 80. Adding the
        // 30 to the net as well would give 110.
        QVERIFY(MfgReturns::remove(QStringLiteral("R-OLD"), &err));
        QCOMPARE(retFigures(p1), QStringLiteral("80|0|0|80"));
    }

    // A refund posting that cannot be removed keeps the return whole.
    void postingRemovalFailureKeepsTheReturn()
    {
        retMaterial(QStringLiteral("RM-1"));
        const int cash = addMoneyAccount(QStringLiteral("Cash"), 1000);
        const QString p1 = retPurchase({{QStringLiteral("RM-1"), 10, QStringLiteral("KG"), 10}}, 100, cash);
        QString number;
        QString err;
        QVERIFY(MfgReturns::save(QString(), p1, kReturnDay, QString(), QString(), {retLine(QStringLiteral("RM-1"), 2, 10)},
                                 20, QStringLiteral("Cash"), cash, &number, &err));
        // Taken with the return in place: here the state to preserve is the one that includes the
        // return, its stock movement and its refund.
        const QString before = retSnapshot();
        // Makes every delete from the account postings fail with the text "boom". Finding that
        // text in the error shows that the database's own message reaches the caller, and the
        // equal snapshot shows that no other part of the deletion stays behind.
        QVERIFY(abortOn(QStringLiteral("account_transactions"), QStringLiteral("DELETE")));
        QVERIFY(!MfgReturns::remove(number, &err));
        QVERIFY2(err.contains(QLatin1String("boom")), qPrintable(err));
        QCOMPARE(retSnapshot(), before);
    }

    // Returned supplier-wise, 5 units come oldest first from A (3 left) and B (4 left),
    // each at its own price; the refund goes first up to each purchase's suggestion; one
    // return per purchase.
    void supplierWiseOverTwoPurchases()
    {
        retMaterial(QStringLiteral("RM-1"));
        const int cash = addMoneyAccount(QStringLiteral("Cash"), 1000);
        // The supplier is spelt "MILL CO" here, "mill co " on the next purchase and "Mill Co" when
        // loading. All three have to match, so case and outer spaces do not count.
        const QString a = retPurchase({{QStringLiteral("RM-1"), 5, QStringLiteral("KG"), 10}}, 50, cash,
                                      QStringLiteral("MILL CO"), QStringLiteral("2025-01-05"));
        const QString b = retPurchase({{QStringLiteral("RM-1"), 4, QStringLiteral("KG"), 12}}, 0, 0,
                                      QStringLiteral("mill co "), QStringLiteral("2025-02-05"));
        // Another supplier's 4 units of the same material. They add to the stock but not to what
        // can be returned to Mill Co.
        retPurchase({{QStringLiteral("RM-1"), 4, QStringLiteral("KG"), 1}}, 0, 0, QStringLiteral("Other"));
        QString err;
        QVERIFY(MfgReturns::save(QString(), a, kReturnDay, QString(), QString(), {retLine(QStringLiteral("RM-1"), 2, 10)},
                                 0, QString(), 0, nullptr, &err));
        // The two spellings make one entry, shown as on the older purchase.
        QCOMPARE(MfgReturns::suppliers(mainBranch()), QStringList({QStringLiteral("MILL CO"), QStringLiteral("Other")}));

        MfgReturnAllocation::Supplier s;
        QVERIFY(MfgReturnAllocation::load(mainBranch(), QStringLiteral("Mill Co"), &s));
        QCOMPARE(s.invOrder, QStringList({a, b}));
        QCOMPARE(s.mats.size(), 1);
        const MatRow& row = s.mats.first();
        // 3 left on a and 4 on b make 7, while the stock is 5 + 4 + 4 - 2 = 11 with the other
        // supplier's units. The most that can be returned is the smaller of the two.
        QCOMPARE(row.remain, 7.0);
        QCOMPARE(row.stock, 11.0);
        QCOMPARE(row.maxQty, 7.0);
        // The average is weighted by what is left and not by what was bought: (30 + 48) / 7, about
        // 11.14.
        QCOMPARE(row.avgPrice, (3 * 10 + 4 * 12) / 7.0);

        // Takes the 3 left on a at 10 and then 2 from b at 12, which makes 30 + 24 = 54.
        const QMap<QString, Alloc> allocs = MfgReturnAllocation::allocate(s.mats, {5.0}, false);
        QCOMPARE(retAllocText(allocs, s.invOrder), QStringLiteral("%1:3@10 %2:2@12").arg(a, b));
        MfgReturnAllocation::Plan plan = MfgReturnAllocation::plan(allocs, s);
        // A: net 30 after the first return, paid 50 -> 20 over; returning 30 more lowers the
        // net to 0, so all 30 can come back. B is unpaid: nothing comes back.
        QCOMPARE(plan.total, 54.0);
        QCOMPARE(plan.maxes, QList<double>({30.0, 0.0}));
        QCOMPARE(plan.suggs, QList<double>({30.0, 0.0}));
        // Writes the refund shares into plan.parts, so it has to run before the parts are saved.
        // The 25 fits within a's suggestion of 30, so b gets nothing.
        MfgReturnAllocation::spreadRefund(plan.parts, plan.maxes, plan.suggs, 25);
        QStringList numbers;
        QVERIFY2(MfgReturns::saveSupplierWise(kReturnDay, QStringLiteral("Quality issue"), QString(), plan.parts,
                                              QStringLiteral("Cash"), cash, &numbers, &err),
                 qPrintable(err));
        QCOMPARE(numbers.size(), 2);
        // The first return of 20 and this one of 30 make 50 returned, and the refund lowers paid
        // from 50 to 25. For b, 2 * 12 = 24 comes off its net of 48.
        QCOMPARE(retFigures(a), QStringLiteral("0|50|25|0"));
        QCOMPARE(retFigures(b), QStringLiteral("24|24|0|24"));
        QCOMPARE(rowsOf(QStringLiteral("SELECT purchase_no, refund_amount FROM mfg_purchase_returns WHERE return_no IN (?,?) "
                                       "ORDER BY id"),
                        {numbers.at(0), numbers.at(1)}),
                 QStringLiteral("%1|25\n%2|0").arg(a, b));
        QCOMPARE(retStock(QStringLiteral("RM-1")), 6.0);
    }

    // A failure on the second of three purchases stores nothing, and names that purchase.
    void supplierWiseAllOrNothing()
    {
        retMaterial(QStringLiteral("RM-1"));
        const int cash = addMoneyAccount(QStringLiteral("Cash"), 1000);
        QStringList purchases;
        for (const char* date : {"2025-01-01", "2025-01-02", "2025-01-03"})
            purchases << retPurchase({{QStringLiteral("RM-1"), 5, QStringLiteral("KG"), 10}}, 50, cash,
                                     QStringLiteral("Mill Co"), QLatin1String(date));
        QList<MfgReturns::Part> parts;
        for (const QString& p : std::as_const(purchases))
            parts.append({p, {retLine(QStringLiteral("RM-1"), 1, 10)}, 10});
        const QString before = retSnapshot();
        // The condition limits the failure to the second purchase, so the first return is already
        // written when the error comes. Only undoing that one as well can bring back the snapshot.
        QVERIFY(abortOn(QStringLiteral("mfg_purchase_returns"), QStringLiteral("INSERT"),
                        QStringLiteral("NEW.purchase_no='%1'").arg(purchases.at(1))));
        QString err;
        QStringList numbers;
        QVERIFY(!MfgReturns::saveSupplierWise(kReturnDay, QString(), QString(), parts, QStringLiteral("Cash"), cash,
                                              &numbers, &err));
        // The purchase number comes before the cause, so that the user can tell which of the three
        // purchases failed.
        QVERIFY2(err.startsWith(purchases.at(1) + QStringLiteral(": ")) && err.contains(QLatin1String("boom")),
                 qPrintable(err));
        QCOMPARE(retSnapshot(), before);
        // The number drawn for the first purchase must not be handed out, since no return is
        // stored under it.
        QVERIFY(numbers.isEmpty());
    }

    // Parts worth nothing are named and left out; when all are, nothing is stored.
    void supplierWisePartsOfNoValue()
    {
        retMaterial(QStringLiteral("RM-1"));
        // Bought at a price of 0, so whatever is returned from it is worth nothing.
        const QString a = retPurchase({{QStringLiteral("RM-1"), 5, QStringLiteral("KG"), 0}}, 0, 0);
        const QString b = retPurchase({{QStringLiteral("RM-1"), 5, QStringLiteral("KG"), 3}}, 0, 0);
        QStringList numbers;
        QStringList skipped;
        QString err;
        // The part worth nothing does not stop the other one: the call succeeds with one number,
        // and a is reported through the last argument.
        QVERIFY(MfgReturns::saveSupplierWise(kReturnDay, QString(), QString(),
                                             {{a, {retLine(QStringLiteral("RM-1"), 1, 0)}, 0},
                                              {b, {retLine(QStringLiteral("RM-1"), 1, 3)}, 0}},
                                             QString(), 0, &numbers, &err, &skipped));
        QCOMPARE(numbers.size(), 1);
        QCOMPARE(skipped, QStringList({a}));
        // A single part worth nothing leaves nothing to store, so the same part that was skipped
        // above now fails the call. An empty list of parts has a message of its own.
        QVERIFY(!MfgReturns::saveSupplierWise(kReturnDay, QString(), QString(), {{a, {retLine(QStringLiteral("RM-1"), 1, 0)}, 0}},
                                              QString(), 0, &numbers, &err, &skipped));
        QCOMPARE(err, QStringLiteral("Return amount must be greater than zero."));
        QVERIFY(!MfgReturns::saveSupplierWise(kReturnDay, QString(), QString(), {}, QString(), 0, &numbers, &err));
        QCOMPARE(err, QStringLiteral("Nothing to return."));
        QCOMPARE(SqlTest::scalar(QStringLiteral("SELECT COUNT(*) FROM mfg_purchase_returns")).toInt(), 1);
    }

    // The result lists A before B in both directions, because retAllocText is given that order;
    // only the quantities show which purchase was used first. Latest first takes all 4 of B and
    // then 1 of A.
    void allocation_data()
    {
        QTest::addColumn<double>("entered");
        QTest::addColumn<bool>("latestFirst");
        QTest::addColumn<QString>("placed");
        QTest::newRow("oldest first") << 5.0 << false << "A:3@10 B:2@12";
        QTest::newRow("latest first") << 5.0 << true << "A:1@10 B:4@12";
        // A quantity this small counts as nothing entered, so no purchase gets a line for it.
        QTest::newRow("nothing entered") << 0.0005 << false << "";
    }

    // 5 of a material that A (oldest, 3 left) and B (4 left) supplied.
    void allocation()
    {
        QFETCH(double, entered);
        QFETCH(bool, latestFirst);
        QFETCH(QString, placed);
        const QList<MatRow> mats{retRow(QStringLiteral("RM-1"), {{QStringLiteral("A"), 3, 10}, {QStringLiteral("B"), 4, 12}}, 7)};
        QMap<QString, double> money;
        // The optional map receives the money per material. It has to agree with the totals per
        // purchase: 3 * 10 + 2 * 12 = 54 oldest first and 1 * 10 + 4 * 12 = 58 latest first. With
        // nothing entered both sides are 0.
        const QMap<QString, Alloc> allocs = MfgReturnAllocation::allocate(mats, {entered}, latestFirst, &money);
        QCOMPARE(retAllocText(allocs, {QStringLiteral("A"), QStringLiteral("B")}), placed);
        double sum = 0.0;
        for (const Alloc& a : allocs)
            sum += a.total;
        QCOMPARE(money.value(QStringLiteral("RM-1")), sum);
    }

    // The suggestion is what was paid beyond the net left after the return. Returning 500 of 1000
    // leaves 500, and with 600 paid that is 100 too much; returning 300 leaves 700, which 600 does
    // not reach, so 0 is suggested. The maximum is the smaller of the amount paid and the value
    // returned.
    void refundSuggestion_data()
    {
        QTest::addColumn<double>("net");
        QTest::addColumn<double>("paid");
        QTest::addColumn<double>("returned");
        QTest::addColumn<double>("suggested");
        QTest::addColumn<double>("maximum");
        QTest::newRow("500 of a part-paid 1000") << 1000.0 << 600.0 << 500.0 << 100.0 << 500.0;
        QTest::newRow("300 of a part-paid 1000") << 1000.0 << 600.0 << 300.0 << 0.0 << 300.0;
        QTest::newRow("500 of a paid 1000") << 1000.0 << 1000.0 << 500.0 << 500.0 << 500.0;
        QTest::newRow("an unpaid purchase") << 1000.0 << 0.0 << 500.0 << 0.0 << 0.0;
    }

    void refundSuggestion()
    {
        QFETCH(double, net);
        QFETCH(double, paid);
        QFETCH(double, returned);
        QFETCH(double, suggested);
        QFETCH(double, maximum);
        // Starts at -1, a value no row expects, so a maximum that was not written would fail the
        // comparison.
        double maxRef = -1;
        QCOMPARE(MfgReturnAllocation::refundOf({QString(), net, paid, net - paid}, returned, &maxRef), suggested);
        QCOMPARE(maxRef, maximum);
    }

    // The refund is spread in two rounds, each in the order of the parts: first up to the
    // suggestions, then up to the maxima. For 40 the first round gives 10 and 20, and the
    // remaining 10 goes to A, whose maximum of 30 has room for it.
    void refundSpread_data()
    {
        QTest::addColumn<double>("refund");
        QTest::addColumn<QString>("shares");
        // Suggestions 10 and 20, maxima 30 and 25.
        QTest::newRow("nothing") << 0.0 << "0 0";
        QTest::newRow("below the suggestion, oldest first") << 15.0 << "10 5";
        QTest::newRow("between suggestion and maximum") << 40.0 << "20 20";
        QTest::newRow("the maximum") << 55.0 << "30 25";
        // A takes its 10 and 0.005 is left over, which is not passed on to B.
        QTest::newRow("a share below a cent is dropped") << 10.005 << "10 0";
    }

    void refundSpread()
    {
        QFETCH(double, refund);
        QFETCH(QString, shares);
        // The parts need no lines here, as the spread works from the two lists of limits and sets
        // only each part's refund.
        QList<MfgReturns::Part> parts{{QStringLiteral("A"), {}, 0}, {QStringLiteral("B"), {}, 0}};
        MfgReturnAllocation::spreadRefund(parts, {30, 25}, {10, 20}, refund);
        QCOMPARE(QStringLiteral("%1 %2").arg(parts.at(0).refund).arg(parts.at(1).refund), shares);
    }

    // A recipe a production was made from stays; a Completed production stays; a Draft
    // goes with its lines, in its own branch only.
    void recipeAndProductionDeletion()
    {
        QVERIFY(SqlTest::execAll(
            {QStringLiteral("INSERT INTO mfg_recipes (recipe_code, recipe_name) VALUES ('RCP-1','Shirt'), ('RCP-2','Cap')"),
             QStringLiteral("INSERT INTO mfg_recipe_items (recipe_code, material_code) VALUES ('RCP-1','RM-1'), "
                            "('RCP-2','RM-1')")}));
        // One case each: a Completed production and a Draft in this branch, and a Draft in the
        // other one. All three use RCP-1, which leaves RCP-2 free to be deleted.
        QVERIFY(SqlTest::exec(QStringLiteral("INSERT INTO mfg_productions (production_no, recipe_code, status, branch_id) "
                                             "VALUES ('PRD-1','RCP-1','Completed',?), ('PRD-2','RCP-1','Draft',?), "
                                             "('PRD-3','RCP-1','Draft',?)"),
                              {mainBranch(), mainBranch(), MfgFixture::otherBranch()}));
        // Gives each of the three productions one material line, so the 2 counted at the end mean
        // that exactly the deleted Draft lost its line.
        QVERIFY(SqlTest::exec(QStringLiteral("INSERT INTO mfg_production_materials (production_id, material_code) "
                                             "SELECT id, 'RM-1' FROM mfg_productions")));
        // Looks up the id without regard to the branch, so the test can ask for the deletion of a
        // production that belongs to the other branch.
        const auto idOf = [](const char* number) {
            return SqlTest::scalar(QStringLiteral("SELECT id FROM mfg_productions WHERE production_no=?"),
                                   {QLatin1String(number)})
                .toInt();
        };
        QString err;
        QVERIFY(!MfgRecipes::remove(QStringLiteral("RCP-1"), &err));
        QVERIFY2(err.contains(QLatin1String("used by productions")), qPrintable(err));
        QVERIFY2(MfgRecipes::remove(QStringLiteral("RCP-2"), &err), qPrintable(err));
        QVERIFY(!MfgProductions::remove(idOf("PRD-1"), &err));
        QCOMPARE(err, QStringLiteral("Completed production cannot be deleted. Reverse first."));
        // PRD-3 is a Draft and could be deleted by its status. It is the branch that makes it
        // count as not found.
        QVERIFY(!MfgProductions::remove(idOf("PRD-3"), &err));
        QCOMPARE(err, QStringLiteral("Production not found."));
        QVERIFY2(MfgProductions::remove(idOf("PRD-2"), &err), qPrintable(err));
        QCOMPARE(rowsOf(QStringLiteral("SELECT recipe_code FROM mfg_recipes")), QStringLiteral("RCP-1"));
        // The item rows are tied to the recipe by its code, so deleting RCP-2 has to remove them
        // as well, and those of RCP-1 must stay.
        QCOMPARE(rowsOf(QStringLiteral("SELECT recipe_code FROM mfg_recipe_items")), QStringLiteral("RCP-1"));
        QCOMPARE(rowsOf(QStringLiteral("SELECT production_no FROM mfg_productions ORDER BY id")),
                 QStringLiteral("PRD-1\nPRD-3"));
        QCOMPARE(SqlTest::scalar(QStringLiteral("SELECT COUNT(*) FROM mfg_production_materials")).toInt(), 2);
    }
};

// The class with Q_OBJECT is defined in this .cpp, so the code that moc generates for it has to be
// included here, after the class definition.
ORVANE_TEST_MAIN(TstMfgReturns)
#include "tst_mfgreturns.moc"
