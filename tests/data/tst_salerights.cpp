// A counter's day for each built-in role, against the server's rule: every record the program
// queues for a sale, a due collection or a return that the role's page allows is one the
// server takes from that role (a cashier's return once left the product refused for good),
// and one the role is served back.

#include "salefixture.h"
#include "support/testmain.h"

#include "core/recordrights.h"
#include "core/rolecatalogue.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace SaleFixture;

namespace {

struct CounterRow
{
    QString type;
    QString id;
    QString operation;
    QJsonObject payload;
};

QList<CounterRow> counterRowsAfter(qint64 mark)
{
    QList<CounterRow> out;
    QSqlQuery q(dm().database());
    q.prepare(QStringLiteral("SELECT record_type, record_id, operation, payload FROM sync_outbox WHERE id>? ORDER BY id"));
    q.addBindValue(mark);
    q.exec();
    while (q.next())
        out.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                    QJsonDocument::fromJson(q.value(3).toString().toUtf8()).object()});
    return out;
}

qint64 counterMark()
{
    return scalar(QStringLiteral("SELECT COALESCE(MAX(id),0) FROM sync_outbox")).toLongLong();
}

QString counterKey(const QString& type, const QString& id)
{
    return RecordRights::canonicalType(type) + QLatin1Char('|') + id;
}

} // namespace

class SaleRightsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_session.open()); }
    void init() { m_session.reset(); }
    void cleanupTestCase() { m_session.env.reset(); }

    void whatTheCounterAllowsTheServerTakes_data()
    {
        QTest::addColumn<QString>("role");
        for (const QString& role : RoleCatalogue::builtInRoleIds())
            QTest::newRow(qPrintable(role)) << role;
    }

    void whatTheCounterAllowsTheServerTakes()
    {
        QFETCH(QString, role);
        const QVariantMap rights = RoleCatalogue::defaultPermissions(role);
        const RecordRights::Keys keys = RecordRights::Keys::ofRole(role, rights);
        // The owner's morning: the goods, the customer and the till are on the server.
        const int item = stockedItem(QStringLiteral("Kettle"), 10);
        const int till = account(QStringLiteral("Till"), m_session.biz.mainBranch);
        QString err;
        QVERIFY2(dm().linkPaymentToAccount(till, 500, true, QStringLiteral("Deposit"), QStringLiteral("float"),
                                           QStringLiteral("Cash"), QStringLiteral("FLOAT"), QString(), &err),
                 qPrintable(err));
        QVERIFY(!dm().addCustomer({{QStringLiteral("customer_id"), QStringLiteral("CUS-1")},
                                   {QStringLiteral("name"), QStringLiteral("Karim")},
                                   {QStringLiteral("phone"), QStringLiteral("01911000000")}})
                     .isEmpty());
        QHash<QString, QJsonObject> server;
        const auto take = [&server](qint64 after) {
            for (const CounterRow& row : counterRowsAfter(after)) {
                if (row.operation == QLatin1String("delete"))
                    server.remove(counterKey(row.type, row.id));
                else
                    server.insert(counterKey(row.type, row.id), row.payload);
            }
        };
        take(0);

        QString saleId;
        // Each step with the right its page asks for.
        const QList<std::tuple<QString, QString, std::function<bool()>>> steps{
            {QStringLiteral("sell"), QStringLiteral("sales.create"), [&] {
                 QVariantMap h = header(300, QStringLiteral("CUS-1"));
                 h.insert(QStringLiteral("paid"), 100);
                 h.insert(QStringLiteral("account_id"), till);
                 saleId = dm().createSale(h, {line(item, 3, 100)}, &err);
                 return !saleId.isEmpty();
             }},
            {QStringLiteral("collect"), QStringLiteral("sales.edit"), [&] {
                 return !saleId.isEmpty() && dm().collectSaleDue(saleId, 50, QStringLiteral("Cash"), &err, 0, till);
             }},
            {QStringLiteral("return"), QStringLiteral("sales.create"), [&] {
                 return !saleId.isEmpty()
                        && dm().createSaleReturns({{{{QStringLiteral("sale_invoice"), saleId},
                                                     {QStringLiteral("customer_name"), QStringLiteral("Karim")},
                                                     {QStringLiteral("total_amount"), 100},
                                                     {QStringLiteral("refund_amount"), 0},
                                                     {QStringLiteral("refund_method"), QStringLiteral("Cash")},
                                                     {QStringLiteral("account_id"), till}},
                                                    {returnLine(item, 1, 100)}}},
                                                  &err)
                                  .size()
                               == 1;
             }},
        };
        for (const auto& [name, gate, step] : steps) {
            if (!keys.holds(gate))
                continue;
            // What went before reached the server.
            exec(QStringLiteral("UPDATE sync_outbox SET status='synced'"));
            const qint64 before = counterMark();
            err.clear();
            QVERIFY2(step(), qPrintable(name + QStringLiteral(": ") + err));
            for (const CounterRow& row : counterRowsAfter(before)) {
                RecordRights::RecordWrite write;
                write.recordType = row.type;
                write.recordId = row.id;
                write.deleting = row.operation == QLatin1String("delete");
                const QString key = counterKey(row.type, row.id);
                write.exists = server.contains(key);
                write.stored = server.value(key);
                write.written = row.payload;
                const QString refusal = RecordRights::refusalFor(write, keys);
                QVERIFY2(refusal.isEmpty(), qPrintable(QStringLiteral("%1 may %2 at the counter, but the server refuses "
                                                                      "%3 %4: %5 is needed")
                                                           .arg(role, name, row.type, row.id, refusal)));
                // Taken from who may not edit the sale for its figures alone: the rest stays as stored.
                if (write.exists && RecordRights::canonicalType(row.type) == QLatin1String("sales")
                    && !keys.holds(QStringLiteral("sales.edit"))) {
                    QJsonObject forged = write.written;
                    forged.insert(QStringLiteral("customer_id"), QStringLiteral("CUS-9"));
                    write.written = forged;
                    const QJsonObject kept = RecordRights::keptRecord(write, keys);
                    QCOMPARE(kept.value(QStringLiteral("customer_id")), write.stored.value(QStringLiteral("customer_id")));
                    QCOMPARE(kept.value(QStringLiteral("total")).toDouble(), row.payload.value(QStringLiteral("total")).toDouble());
                }
                QVERIFY2(RecordRights::mayRead(row.type, keys),
                         qPrintable(QStringLiteral("%1 writes %2 but is not served it").arg(role, row.type)));
            }
            take(before);
        }
    }

private:
    SaleSession m_session;
};

ORVANE_TEST_MAIN(SaleRightsTest)
#include "tst_salerights.moc"
