// A pulled settlement of a due is bounded by the document it names: one naming a document of
// the other kind, or one that alone settles more than the document's whole total (what its
// returns took off counted back in), waits with its reason and moves no figure; one within
// its document, or of a document not here yet, is taken. A deletion's record taking back
// settlements is bounded by them too (collections made apart may have paid beyond the total).

#include "data/databasemanager.h"
#include "support/testenvironment.h"
#include "support/testmain.h"
#include "sync/extrassync.h"
#include "syncfixture.h"

#include <memory>

namespace {

QVariantMap boundsSettlement(const QString& documentType, const QString& documentId, double paid, double discount,
                             double advance)
{
    return {{QStringLiteral("branch_uuid"), QStringLiteral("uuid-main")},
            {QStringLiteral("document_type"), documentType},
            {QStringLiteral("document_id"), documentId},
            {QStringLiteral("paid_part"), paid},
            {QStringLiteral("discount_part"), discount},
            {QStringLiteral("advance_part"), advance},
            {QStringLiteral("source"), QStringLiteral("partner")}};
}

} // namespace

class TestSettlementBounds : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        m_biz = SyncFixture::open();
        QVERIFY(m_biz.mainBranch > 0);
        // A sale of 1,000 that is 150 paid, one of 1,000 of which a return took 400 off, and a
        // purchase of 2,000.
        QVERIFY(SyncFixture::exec(QStringLiteral("INSERT INTO sales (sale_id, branch_id, customer_id, customer_name, "
                                                 "sale_date, subtotal, total, paid) VALUES "
                                                 "('INV-1', ?, 'C-1', 'Karim', '2026-12-01', 1000, 1000, 150), "
                                                 "('INV-2', ?, 'C-1', 'Karim', '2026-12-01', 1000, 600, 0)"),
                                  {m_biz.mainBranch, m_biz.mainBranch}));
        QVERIFY(SyncFixture::exec(QStringLiteral("INSERT INTO sale_returns (return_invoice, sale_invoice, branch_id, "
                                                 "return_date, total_amount, sale_total_lowered) "
                                                 "VALUES ('RET-2', 'INV-2', ?, '2026-12-02', 400, 400)"),
                                  {m_biz.mainBranch}));
        QVERIFY(SyncFixture::exec(QStringLiteral("INSERT INTO purchases (purchase_id, branch_id, supplier_name, "
                                                 "purchase_date, subtotal, total, paid) "
                                                 "VALUES ('PUR-1', ?, 'Supplier A', '2026-12-01', 2000, 2000, 0)"),
                                  {m_biz.mainBranch}));
    }
    void cleanup() { m_env.reset(); }

    void settlementsAreBoundedByTheirDocument_data()
    {
        QTest::addColumn<QString>("documentType");
        QTest::addColumn<QString>("documentId");
        QTest::addColumn<double>("paid");
        QTest::addColumn<double>("discount");
        QTest::addColumn<double>("advance");
        QTest::addColumn<QString>("reason"); // empty: taken
        QTest::newRow("5,000 paid on a 1,000 invoice") << "sale" << "INV-1" << 5000.0 << 0.0 << 0.0
                                                        << "settles 5000.00 of sale INV-1, whose total is 1000.00";
        QTest::newRow("a discount beyond the invoice") << "sale" << "INV-1" << 0.0 << 1000.5 << 0.0
                                                       << "settles 1000.50 of sale INV-1";
        QTest::newRow("paid and discount beyond it together") << "sale" << "INV-1" << 600.0 << 500.0 << 0.0
                                                              << "settles 1100.00 of sale INV-1";
        QTest::newRow("taken back beyond the invoice") << "sale" << "INV-1" << -1200.0 << 0.0 << 0.0
                                                       << "settles -1200.00 of sale INV-1";
        QTest::newRow("an advance beyond what it pays") << "sale" << "INV-1" << 100.0 << 0.0 << 300.0
                                                        << "takes 300.00 from an advance in a payment of 100.00";
        QTest::newRow("a purchase named as a sale") << "sale" << "PUR-1" << 100.0 << 0.0 << 0.0
                                                    << "names PUR-1, a purchase, as a sale";
        QTest::newRow("a sale named as a purchase") << "purchase" << "INV-1" << 100.0 << 0.0 << 0.0
                                                    << "names INV-1, a sale, as a purchase";
        QTest::newRow("the whole invoice") << "sale" << "INV-1" << 850.0 << 150.0 << 0.0 << "";
        QTest::newRow("an advance within what it pays") << "sale" << "INV-1" << 300.0 << 0.0 << 300.0 << "";
        QTest::newRow("settled before a return took its part off") << "sale" << "INV-2" << 1000.0 << 0.0 << 0.0 << "";
        QTest::newRow("a purchase within its total") << "purchase" << "PUR-1" << 2000.0 << 0.0 << 0.0 << "";
        QTest::newRow("a sale not here yet") << "sale" << "INV-9" << 5000.0 << 0.0 << 0.0 << "";
    }
    void settlementsAreBoundedByTheirDocument()
    {
        QFETCH(QString, documentType);
        QFETCH(QString, documentId);
        QFETCH(double, paid);
        QFETCH(double, discount);
        QFETCH(double, advance);
        QFETCH(QString, reason);
        const double paidBefore = SyncFixture::scalar(QStringLiteral("SELECT paid FROM sales WHERE sale_id='INV-1'")).toDouble();
        QString why;
        const bool taken = ExtrasSync::applyRemote(QStringLiteral("due_settlements"), QStringLiteral("settle-1"),
                                                   boundsSettlement(documentType, documentId, paid, discount, advance),
                                                   &why);
        QCOMPARE(taken, reason.isEmpty());
        QCOMPARE(SyncFixture::scalar(QStringLiteral("SELECT COUNT(*) FROM due_settlements WHERE sync_uid='settle-1'")).toInt(),
                 taken ? 1 : 0);
        if (taken)
            return;
        // Refused for what it is, and said so first: no record that arrives later makes it fit.
        QVERIFY2(why.startsWith(QStringLiteral("Refused a pulled due_settlements record settle-1: it ") + reason),
                 qPrintable(why));
        QVERIFY2(!why.contains(QLatin1String("waiting")), qPrintable(why));
        QCOMPARE(SyncFixture::scalar(QStringLiteral("SELECT paid FROM sales WHERE sale_id='INV-1'")).toDouble(), paidBefore);
    }

    // A later copy of a settlement that leaves its amounts out is bounded by what it keeps.
    void aPartialCopyIsBoundedByWhatItKeeps()
    {
        QString why;
        QVERIFY2(ExtrasSync::applyRemote(QStringLiteral("due_settlements"), QStringLiteral("settle-2"),
                                         boundsSettlement(QStringLiteral("sale"), QStringLiteral("INV-1"), 600, 0, 0), &why),
                 qPrintable(why));
        QVariantMap more = boundsSettlement(QStringLiteral("sale"), QStringLiteral("INV-1"), 0, 500, 0);
        more.remove(QStringLiteral("paid_part"));
        QVERIFY(!ExtrasSync::applyRemote(QStringLiteral("due_settlements"), QStringLiteral("settle-2"), more, &why));
        QVERIFY2(why.contains(QStringLiteral("settles 1100.00 of sale INV-1")), qPrintable(why));
        QCOMPARE(SyncFixture::scalar(QStringLiteral("SELECT discount_part FROM due_settlements WHERE sync_uid='settle-2'"))
                     .toDouble(),
                 0.0);
    }

    // Two collections made apart settled 800 and 700 of the 1,000 invoice; its deletion on a
    // device that held both takes back 1,500 in one record. It waits while one of them is not
    // here, and is taken once both are.
    void aDeletionTakesBackWhatCollectionsApartSettled()
    {
        QVariantMap back = boundsSettlement(QStringLiteral("sale"), QStringLiteral("INV-1"), -1500, 0, 0);
        back.insert(QStringLiteral("source"), QStringLiteral("reversal"));
        const QString reversal = QStringLiteral("rev-0123456789abcdef0123456789abcdef");
        QString why;
        QVERIFY2(ExtrasSync::applyRemote(QStringLiteral("due_settlements"), QStringLiteral("settle-a"),
                                         boundsSettlement(QStringLiteral("sale"), QStringLiteral("INV-1"), 800, 0, 0), &why),
                 qPrintable(why));
        QVERIFY(!ExtrasSync::applyRemote(QStringLiteral("due_settlements"), reversal, back, &why));
        QVERIFY2(why.contains(QLatin1String("waiting")) && !why.startsWith(QLatin1String("Refused")), qPrintable(why));
        QVERIFY2(ExtrasSync::applyRemote(QStringLiteral("due_settlements"), QStringLiteral("settle-b"),
                                         boundsSettlement(QStringLiteral("sale"), QStringLiteral("INV-1"), 700, 0, 0), &why),
                 qPrintable(why));
        QVERIFY2(ExtrasSync::applyRemote(QStringLiteral("due_settlements"), reversal, back, &why), qPrintable(why));
        // What the two collections settled is taken back, whatever else the invoice holds.
        QCOMPARE(SyncFixture::scalar(QStringLiteral("SELECT SUM(paid_part) FROM due_settlements WHERE document_id='INV-1' "
                                                    "AND source IN ('partner','reversal')"))
                     .toDouble(),
                 0.0);
        // Any other record settling as much of the invoice stays refused.
        QVariantMap another = boundsSettlement(QStringLiteral("sale"), QStringLiteral("INV-1"), -1500, 0, 0);
        QVERIFY(!ExtrasSync::applyRemote(QStringLiteral("due_settlements"), QStringLiteral("settle-c"), another, &why));
        QVERIFY2(why.startsWith(QLatin1String("Refused a pulled due_settlements record settle-c")), qPrintable(why));
    }

private:
    std::unique_ptr<TestEnvironment> m_env;
    SyncFixture::Business m_biz;
};

ORVANE_TEST_MAIN(TestSettlementBounds)
#include "tst_settlementbounds.moc"
