// Sale orders without a branch: the administrator's list, and the mapping of one order to
// the selected branch with its advance postings and reserved serials, refused whole when
// a linked record belongs elsewhere.

#include "salefixture.h"
#include "data/documents/legacysaleorders.h"
#include "support/testmain.h"

using namespace SaleFixture;

namespace {

// A sale order from before branches, with an advance posting and a reserved serial that
// carry no branch either.
void legacyOrder(const QString& orderId, int serialItem)
{
    // The insert names no branch_id, so whatever the table or a trigger puts there is overwritten
    // by the UPDATE that follows; the same pair of steps is used for the posting and the serial.
    exec(QStringLiteral("INSERT INTO sale_orders (order_id, customer_name, total, status) VALUES (?, 'Karim', 500, "
                        "'Draft')"),
         {orderId});
    exec(QStringLiteral("UPDATE sale_orders SET branch_id=0 WHERE order_id=?"), {orderId});
    exec(QStringLiteral("INSERT INTO account_transactions (account_id, type, reference, debit) "
                        "VALUES (1, 'Sale Order Advance', ?, 100)"),
         {orderId});
    exec(QStringLiteral("UPDATE account_transactions SET branch_id=0 WHERE reference=?"), {orderId});
    // The order is tied to its posting through reference and to its serial through ref_note, both
    // holding the order id. For SO-OLD the serial number becomes SO-OLD-S.
    exec(QStringLiteral("INSERT INTO item_serials (item_id, serial_no, status, ref_note) VALUES (?, ?, 'Reserved', ?)"),
         {serialItem, orderId + QStringLiteral("-S"), orderId});
    exec(QStringLiteral("UPDATE item_serials SET branch_id=0 WHERE ref_note=?"), {orderId});
}

// Flattens the branch of every order, posting and serial, plus the number of queued sync rows,
// into one string, so that a single comparison shows whether a refused call wrote anything. The
// inner COALESCE makes NULL and 0 read alike, as unassigned; the outer one turns an empty table
// into an empty part. The legacy order alone reads SO-OLD:0.
QString legacySnapshot()
{
    QStringList parts;
    for (const char* sql :
         {"SELECT COALESCE(GROUP_CONCAT(order_id || ':' || COALESCE(branch_id,0)),'') FROM sale_orders",
          "SELECT COALESCE(GROUP_CONCAT(reference || ':' || COALESCE(branch_id,0)),'') FROM account_transactions",
          "SELECT COALESCE(GROUP_CONCAT(serial_no || ':' || COALESCE(branch_id,0)),'') FROM item_serials",
          "SELECT COUNT(*) FROM sync_outbox"})
        parts.append(scalar(QString::fromLatin1(sql)).toString());
    return parts.join(QLatin1Char('|'));
}

} // namespace

// Each test starts from one unassigned order, SO-OLD, in a session opened once for the whole
// class.
class LegacySaleOrderTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_session.open()); }
    void init()
    {
        // Qt Test calls init() before each data row too. The tests change the policy, the branch
        // mode and the branch status without putting them back, so they depend on this reset.
        m_session.reset();
        // The item has to exist first, because the reserved serial stores its id.
        m_item = newItem(QStringLiteral("Phone"), 100, true);
        legacyOrder(QStringLiteral("SO-OLD"), m_item);
    }
    void cleanupTestCase() { m_session.env.reset(); }

    void listedForAnAdministratorOnly();
    void mappedWithItsAdvanceAndSerials();
    void refusals_data();
    void refusals();

private:
    SaleSession m_session;
    int m_item = 0;
};

void LegacySaleOrderTest::listedForAnAdministratorOnly()
{
    const QList<QVariantMap> listed = LegacySaleOrders::getUnassignedSaleOrders();
    QCOMPARE(listed.size(), 1);
    QCOMPARE(listed.first().value(QStringLiteral("order_id")).toString(), QStringLiteral("SO-OLD"));
    // Pins the number of fields in a listed row; adding or removing one means changing this count.
    QCOMPARE(listed.first().size(), 10);
    // The order is still unassigned here, so the empty list comes from the role alone.
    policy().adminLike = false;
    QVERIFY(LegacySaleOrders::getUnassignedSaleOrders().isEmpty());
}

void LegacySaleOrderTest::mappedWithItsAdvanceAndSerials()
{
    const int branch = m_session.biz.mainBranch;
    // Drops whatever the setup queued, so the counts below cover only what the mapping queues.
    exec(QStringLiteral("DELETE FROM sync_outbox"));
    QString err;
    QVERIFY2(LegacySaleOrders::assignLegacySaleOrderBranch(QStringLiteral("SO-OLD"), branch, &err), qPrintable(err));
    QCOMPARE(scalar(QStringLiteral("SELECT branch_id FROM sale_orders WHERE order_id='SO-OLD'")).toInt(), branch);
    QCOMPARE(scalar(QStringLiteral("SELECT branch_id FROM account_transactions WHERE reference='SO-OLD'")).toInt(),
             branch);
    QCOMPARE(scalar(QStringLiteral("SELECT branch_id FROM item_serials WHERE ref_note='SO-OLD'")).toInt(), branch);
    QVERIFY(LegacySaleOrders::getUnassignedSaleOrders().isEmpty());
    // One order, one advance and one serial were moved, and each leaves a single queued record;
    // the serial's shows up under product.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE record_type='sale_order' AND operation='update'")), 1);
    QCOMPARE(outboxCount(QStringLiteral("account_transactions")), 1);
    QCOMPARE(outboxCount(QStringLiteral("product")), 1);

    // Mapping is not repeatable, even to the same branch: the order no longer counts as unassigned
    // and gets the same error as an unknown id.
    QVERIFY(!LegacySaleOrders::assignLegacySaleOrderBranch(QStringLiteral("SO-OLD"), branch, &err));
    QCOMPARE(err, QStringLiteral("Legacy sale order is missing or already assigned."));
}

// The scenario is a key into the if chain of refusals(), and the error is compared word for word.
// A key without a branch there would leave a valid order and target, so the call would succeed and
// the row fail.
void LegacySaleOrderTest::refusals_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QString>("error");
    QTest::newRow("blank order") << "blank" << "Select an order and branch.";
    QTest::newRow("not an administrator") << "staff" << "Only an administrator can map a legacy sale order.";
    QTest::newRow("all branches") << "all" << "Legacy mapping requires an authorized selected branch.";
    QTest::newRow("another branch than the selected one")
        << "other" << "Legacy mapping requires an authorized selected branch.";
    QTest::newRow("inactive branch") << "inactive" << "Target branch is not active.";
    QTest::newRow("unknown order") << "unknown" << "Legacy sale order is missing or already assigned.";
    QTest::newRow("sale of another branch")
        << "sale" << "Linked sales does not confirm the selected branch; resolve that record first.";
    QTest::newRow("quotation of another branch")
        << "quotation" << "Linked quotations does not confirm the selected branch; resolve that record first.";
    QTest::newRow("advance in another branch")
        << "advance" << "A linked sale-order advance belongs to another branch; resolve it before mapping.";
    QTest::newRow("serial in another branch")
        << "serial" << "A reserved serial linked to this order belongs to another branch; resolve it before mapping.";
}

void LegacySaleOrderTest::refusals()
{
    QFETCH(QString, scenario);
    QFETCH(QString, error);
    const int main = m_session.biz.mainBranch;
    const int second = m_session.biz.secondBranch;
    QString orderId = QStringLiteral("SO-OLD");
    int target = main;
    if (scenario == QLatin1String("blank")) {
        // Spaces rather than an empty string, so an id that is only whitespace must count as blank
        // too.
        orderId = QStringLiteral("  ");
    } else if (scenario == QLatin1String("staff")) {
        policy().adminLike = false;
    } else if (scenario == QLatin1String("all")) {
        BranchContext::instance().setAllBranchesMode(true);
    } else if (scenario == QLatin1String("other")) {
        target = second;
    } else if (scenario == QLatin1String("inactive")) {
        // The target stays the selected branch, so only its status can cause the refusal.
        exec(QStringLiteral("UPDATE branches SET status='Inactive' WHERE id=?"), {main});
    } else if (scenario == QLatin1String("unknown")) {
        orderId = QStringLiteral("SO-NONE");
    } else if (scenario == QLatin1String("sale")) {
        // The linked sale sits in the second branch while the target is the main one, which is the
        // conflict the mapping must detect through converted_sale.
        exec(QStringLiteral("INSERT INTO sales (sale_id, branch_id) VALUES ('S-9', ?)"), {second});
        exec(QStringLiteral("UPDATE sale_orders SET converted_sale='S-9' WHERE order_id='SO-OLD'"));
    } else if (scenario == QLatin1String("quotation")) {
        exec(QStringLiteral("INSERT INTO quotations (quotation_id, branch_id) VALUES ('Q-9', ?)"), {second});
        exec(QStringLiteral("UPDATE sale_orders SET source_quotation='Q-9' WHERE order_id='SO-OLD'"));
    } else if (scenario == QLatin1String("advance")) {
        // This comes on top of the unassigned advance of 100, so one posting could move and the
        // other could not; neither may change.
        exec(QStringLiteral("INSERT INTO account_transactions (account_id, type, reference, debit, branch_id) "
                            "VALUES (1, 'Sale Order Advance', 'SO-OLD', 50, ?)"),
             {second});
    } else if (scenario == QLatin1String("serial")) {
        // The suffix T keeps this serial apart from SO-OLD-S, which the setup reserved for the
        // same item and order.
        exec(QStringLiteral("INSERT INTO item_serials (item_id, serial_no, status, ref_note, branch_id) "
                            "VALUES (?, 'SO-OLD-T', 'Reserved', 'SO-OLD', ?)"),
             {m_item, second});
    }
    // Taken after the scenario's own inserts and updates; any earlier, those rows would show up as
    // a difference even when the call wrote nothing.
    const QString before = legacySnapshot();
    QString err;
    QVERIFY(!LegacySaleOrders::assignLegacySaleOrderBranch(orderId, target, &err));
    QCOMPARE(err, error);
    QCOMPARE(legacySnapshot(), before);
}

ORVANE_TEST_GUILESS_MAIN(LegacySaleOrderTest)
#include "tst_legacysaleorders.moc"
