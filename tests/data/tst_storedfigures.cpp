// Documents stored before their figures were made from their records, taken over once at the
// open: the parts paid that no posting carries become the records the program writes for them
// now, under identities every device writes alike; the base is the document as saved, before
// its returns; a figure its records do not make is put right and named once, with both.

#include "purchasefixture.h"
#include "support/testmain.h"

#include "data/documents/documentfigures.h"
#include "data/documents/duesettlements.h"
#include "data/documents/storedfigures.h"

using namespace PurchaseFixture;

namespace {

const char* const kTakenOver = "document_figures_from_records_v1";

// The document as a file of an earlier version left it: no base kept, none of the records
// that now carry its parts paid without a posting, and `paid` as that version stored it.
void asStored(DocumentFigures::Kind kind, const QString& id, double paid)
{
    const bool sale = kind == DocumentFigures::Kind::Sale;
    exec(sale ? QStringLiteral("UPDATE sales SET base_total=NULL, base_tax=NULL, paid=? WHERE sale_id=?")
              : QStringLiteral("UPDATE purchases SET base_total=NULL, paid=? WHERE purchase_id=?"),
         {paid, id});
    exec(QStringLiteral("DELETE FROM due_settlements WHERE document_id=?"), {id});
}

// The open's taking over, as a file of an earlier version meets it.
bool takeOver(QString* err)
{
    exec(QStringLiteral("DELETE FROM settings WHERE key=?"), {QLatin1String(kTakenOver)});
    return StoredFigures::settleStoredOnce(dm().database(), err);
}

// "source|paid|discount|advance" of each record naming the document, with whether its
// identity is `uid`.
QStringList recordsOf(const QString& id, const QString& uid)
{
    QStringList out;
    QSqlQuery q(dm().database());
    q.prepare(QStringLiteral("SELECT source, printf('%.2f|%.2f|%.2f', paid_part, discount_part, advance_part), sync_uid "
                             "FROM due_settlements WHERE document_id=? ORDER BY id"));
    q.addBindValue(id);
    q.exec();
    while (q.next())
        out << q.value(0).toString() + QLatin1Char('|') + q.value(1).toString()
                + (q.value(2).toString() == uid ? QString() : QStringLiteral(" (another identity)"));
    return out;
}

// "figure stored>records" of each correction named for the document.
QStringList correctionsOf(const QString& id)
{
    QStringList out;
    for (const StoredFigures::Correction& c : StoredFigures::corrections(dm().database())) {
        if (c.documentId == id)
            out << QStringLiteral("%1 %2 %3>%4").arg(c.documentType, c.figure).arg(c.stored, 0, 'f', 2).arg(c.records, 0, 'f', 2);
    }
    return out;
}

QVariantMap paidInto(QVariantMap h, double paid, int accountId)
{
    h.insert(QStringLiteral("paid"), paid);
    if (accountId > 0) {
        h.insert(QStringLiteral("_cash_to_post"), paid);
        h.insert(QStringLiteral("_cash_account_id"), accountId);
    }
    return h;
}

} // namespace

class StoredFiguresTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_session.open()); }
    void init()
    {
        m_session.reset();
        exec(QStringLiteral("DELETE FROM figure_corrections"));
        exec(QStringLiteral("DELETE FROM installment_contracts"));
    }
    void cleanupTestCase() { m_session.env.reset(); }

    void storedDocumentsAreTakenOverByTheirRecords_data();
    void storedDocumentsAreTakenOverByTheirRecords();

private:
    PurchaseSession m_session;
};

void StoredFiguresTest::storedDocumentsAreTakenOverByTheirRecords_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<double>("storedPaid"); // as the earlier version left it
    QTest::addColumn<QString>("figures");   // total/paid/due discount/applied advance after
    QTest::addColumn<double>("base");
    QTest::addColumn<QStringList>("records");
    QTest::addColumn<QStringList>("corrections");
    QTest::newRow("an order's advance applied at conversion")
        << QStringLiteral("order") << 800.0 << QStringLiteral("1000.00/800.00/0.00/300.00") << 1000.0 << QStringList{"order_advance|300.00|0.00|300.00"}
        << QStringList();
    QTest::newRow("a contract's down payment")
        << QStringLiteral("contract") << 400.0 << QStringLiteral("1000.00/400.00/0.00/0.00") << 1000.0 << QStringList{"down_payment|400.00|0.00|0.00"}
        << QStringList();
    QTest::newRow("paid into no account")
        << QStringLiteral("unposted") << 200.0 << QStringLiteral("500.00/200.00/0.00/0.00") << 500.0 << QStringList{"unposted|200.00|0.00|0.00"}
        << QStringList();
    QTest::newRow("a discount allowed at a collection")
        << QStringLiteral("discount") << 300.0 << QStringLiteral("500.00/300.00/50.00/0.00") << 500.0 << QStringList{"collection|0.00|50.00|0.00"}
        << QStringList();
    QTest::newRow("a return against the due")
        << QStringLiteral("returned") << 1000.0 << QStringLiteral("1320.00/1000.00/0.00/0.00") << 1800.0 << QStringList() << QStringList();
    // An earlier version added its own posting of the collection to a copy that had it already.
    QTest::newRow("a collection counted twice")
        << QStringLiteral("collected") << 1400.0 << QStringLiteral("1800.00/1200.00/0.00/0.00") << 1800.0 << QStringList()
        << QStringList{"sale paid 1400.00>1200.00"};
    QTest::newRow("a purchase's payment counted twice")
        << QStringLiteral("purchase") << 600.0 << QStringLiteral("400.00/300.00/0.00/0.00") << 400.0 << QStringList()
        << QStringList{"purchase paid 600.00>300.00"};
}

void StoredFiguresTest::storedDocumentsAreTakenOverByTheirRecords()
{
    QFETCH(QString, setup);
    QFETCH(double, storedPaid);
    QFETCH(QString, figures);
    QFETCH(double, base);
    QFETCH(QStringList, records);
    QFETCH(QStringList, corrections);
    using DocumentFigures::Kind;

    const int till = depositedAccount(QStringLiteral("Till"), 1000);
    const int item = stockedItem(QStringLiteral("Fan"), 40);
    QString err;
    Kind kind = Kind::Sale;
    QString id;
    QString uid;
    if (setup == QLatin1String("order")) {
        QVariantMap h = header(1000, QStringLiteral("C-1"));
        h.remove(QStringLiteral("paid"));
        h.insert(QStringLiteral("advance_amount"), 300);
        h.insert(QStringLiteral("advance_account_id"), till);
        h.insert(QStringLiteral("advance_payment_method"), QStringLiteral("Cash"));
        const QString order = dm().createSaleOrder(h, {line(item, 10, 100)}, &err);
        QVERIFY2(!order.isEmpty(), qPrintable(err));
        id = dm().convertSaleOrderToSale(order, paidInto({}, 800, till), &err);
        uid = DueSettlements::fixedUid(DueSettlements::kOrderAdvance, id, order);
    } else if (setup == QLatin1String("contract") || setup == QLatin1String("unposted")) {
        const bool contract = setup == QLatin1String("contract");
        QVariantMap h = paidInto(header(contract ? 1000 : 500, QStringLiteral("C-1")), contract ? 400 : 200, 0);
        if (contract)
            h.insert(QStringLiteral("_paid_source"), QLatin1String(DueSettlements::kDownPayment));
        id = dm().createSale(h, {line(item, contract ? 10 : 5, 100)}, &err);
        if (contract) {
            QVERIFY(exec(QStringLiteral("INSERT INTO installment_contracts (contract_id, contract_no, sale_id, down_payment) "
                                        "VALUES ('IC-1', 'IC-1', ?, 400)"),
                         {id}));
        }
        uid = contract ? DueSettlements::fixedUid(DueSettlements::kDownPayment, id, QStringLiteral("IC-1"))
                       : DueSettlements::fixedUid(DueSettlements::kUnposted, id);
    } else if (setup == QLatin1String("discount") || setup == QLatin1String("collected")) {
        const bool discount = setup == QLatin1String("discount");
        id = dm().createSale(paidInto(header(discount ? 500 : 1800, QStringLiteral("C-1")), discount ? 200 : 1000, till),
                             {line(item, discount ? 5 : 18, 100)}, &err);
        QVERIFY2(!id.isEmpty(), qPrintable(err));
        QVERIFY2(dm().collectSaleDueWithPayment(id, discount ? 100 : 200, QStringLiteral("Cash"), discount ? 50 : 0, till,
                                                QStringLiteral("2026-03-11"), &err),
                 qPrintable(err));
        uid = DueSettlements::fixedUid(DueSettlements::kCollection, id, QStringLiteral("stored"));
    } else if (setup == QLatin1String("returned")) {
        id = dm().createSale(paidInto(header(1800, QStringLiteral("C-1")), 1000, till), {line(item, 15, 120)}, &err);
        QVERIFY2(!id.isEmpty(), qPrintable(err));
        const QVariantMap back{{QStringLiteral("sale_invoice"), id},
                               {QStringLiteral("customer_name"), QStringLiteral("Karim")},
                               {QStringLiteral("total_amount"), 480},
                               {QStringLiteral("refund_amount"), 0},
                               {QStringLiteral("refund_method"), QStringLiteral("Cash")}};
        QVERIFY2(!dm().createSaleReturn(back, {returnLine(item, 4, 120)}, &err).isEmpty(), qPrintable(err));
    } else {
        kind = Kind::Purchase;
        id = postPurchase(paidInto(purchaseHeader(400), 300, till), {purchaseLine(item, 20, 20)});
    }
    QVERIFY2(!id.isEmpty(), qPrintable(err));
    asStored(kind, id, storedPaid);

    // Taken over twice (two opens, or two devices that hold the same file): the same records
    // and corrections as once.
    for (int open = 0; open < 2; ++open) {
        QVERIFY2(takeOver(&err), qPrintable(err));
        const QString table = kind == Kind::Sale ? QStringLiteral("sales") : QStringLiteral("purchases");
        const QString key = kind == Kind::Sale ? QStringLiteral("sale_id") : QStringLiteral("purchase_id");
        QCOMPARE(scalar(QStringLiteral("SELECT printf('%.2f/%.2f/%.2f/%.2f', total, paid, COALESCE(due_discount,0), %1) "
                                       "FROM %2 WHERE %3=?")
                            .arg(kind == Kind::Sale ? QStringLiteral("COALESCE(advance_applied,0)") : QStringLiteral("0"),
                                 table, key),
                        {id})
                     .toString(),
                 figures);
        QCOMPARE(scalar(QStringLiteral("SELECT base_total FROM %1 WHERE %2=?").arg(table, key), {id}).toDouble(), base);
        QCOMPARE(recordsOf(id, uid), records);
        QCOMPARE(correctionsOf(id), corrections);
        // What is stored is what the records make: the next write moves nothing.
        bool changed = true;
        QVERIFY(DocumentFigures::recompute(dm().database(), kind, id, nullptr, &changed, &err));
        QVERIFY(!changed);
    }
    // Once the owner has read them, the corrections are no longer listed.
    QVERIFY(StoredFigures::dismissCorrections(dm().database()));
    QVERIFY(correctionsOf(id).isEmpty());
}

ORVANE_TEST_GUILESS_MAIN(StoredFiguresTest)
#include "tst_storedfigures.moc"
