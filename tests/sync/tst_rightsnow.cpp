// A member's rights and what she reads weighed as the server holds them now, not as her device
// last heard of them; each device its own program on one loopback server, the owner's, the
// branch manager's and the cashier's, all working in Station. A cashier's own client takes no
// payment away with her role's right to change a sale; a document's deletion refused for
// rights is refused whole.

#include "stationcrew.h"
#include "support/testmain.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QUuid>
#include <QtTest>

class TestRightsNow : public QObject
{
    Q_OBJECT

private slots:
    void aPaymentIsTakenAwayOnlyWithTheRightToDeleteIt();
};

namespace {

QJsonObject rightsRecord(const QString& type, const QString& id, const QJsonObject& payload, bool deleting)
{
    return {{QStringLiteral("outbox_id"), QUuid::createUuid().toString(QUuid::Id128)},
            {QStringLiteral("record_type"), type},
            {QStringLiteral("record_id"), id},
            {QStringLiteral("operation"), deleting ? QStringLiteral("delete") : QStringLiteral("upsert")},
            {QStringLiteral("payload"), payload}};
}

// A member signed in with her own token from a device she registered, as her own client.
struct OwnClient
{
    QString token, device;

    bool signIn(CloudStandin& standin, qint64 business, const QString& email, QString* error)
    {
        device = QStringLiteral("till-") + QUuid::createUuid().toString(QUuid::Id128);
        const CloudStandin::Answer in = standin.request(
            QStringLiteral("POST"), QStringLiteral("/v1/auth/login"), QString(),
            {{QStringLiteral("identity"), email}, {QStringLiteral("email"), email},
             {QStringLiteral("password"), QStringLiteral("password1")}, {QStringLiteral("device_uuid"), device}});
        token = in.json.value(QStringLiteral("token")).toString();
        const CloudStandin::Answer registered = standin.request(
            QStringLiteral("POST"), QStringLiteral("/v1/businesses/%1/devices").arg(business), token,
            {{QStringLiteral("device_uuid"), device}, {QStringLiteral("name"), QStringLiteral("Till")},
             {QStringLiteral("platform"), QStringLiteral("desktop")}});
        if (token.isEmpty() || registered.json.value(QStringLiteral("device_code")).toString().isEmpty()) {
            *error = compactJson(in.json) + compactJson(registered.json);
            return false;
        }
        return true;
    }

    // What the server said of each record of the push, by record id: "taken", or why not.
    QHash<QString, QString> push(CloudStandin& standin, qint64 business, const QJsonArray& records)
    {
        const CloudStandin::Answer a = standin.request(
            QStringLiteral("POST"), QStringLiteral("/v1/businesses/%1/sync/push").arg(business), token,
            {{QStringLiteral("device_uuid"), device}, {QStringLiteral("records"), records}});
        QHash<QString, QString> said;
        for (const QJsonValue& v : a.json.value(QStringLiteral("acked")).toArray())
            said.insert(v[QStringLiteral("record_id")].toString(), QStringLiteral("taken"));
        for (const QJsonValue& v : a.json.value(QStringLiteral("refused")).toArray())
            said.insert(v[QStringLiteral("record_id")].toString(), v[QStringLiteral("message")].toString());
        for (const QJsonValue& v : a.json.value(QStringLiteral("conflicts")).toArray())
            said.insert(v[QStringLiteral("record_id")].toString(), v[QStringLiteral("reason")].toString());
        return said;
    }
};

} // namespace

// The cashier sells one P1 for 1,000 paid into Station Cash and syncs. Her own client, with her
// token, then deletes that sale as a device of this program would (the sale, the movement
// bringing its unit back, and the deletion of its payment naming the sale), and sends the
// payment's deletion alone as the payments window writes it. Her role changes sales but does
// not delete them: the server takes none of it, and the owner's device still reads the sale
// paid, the till holding its 1,000 and the customer owing nothing.
void TestRightsNow::aPaymentIsTakenAwayOnlyWithTheRightToDeleteIt()
{
    StationCrew s;
    QVERIFY2(s.startDevices(false), qPrintable(s.error));
    QVERIFY2(s.setUpShop(QStringLiteral("paydelete.test"), QStringLiteral("Corner_Shop"), {QStringLiteral("purchase P1 10 0")}),
             qPrintable(s.error));
    const QString sale = s.answer(*s.cashier, QStringLiteral("sell P1 1 CUS-1 1000"));
    QVERIFY2(!sale.isEmpty(), qPrintable(s.error));
    QString synced = s.syncAll(2);
    QVERIFY2(synced.isEmpty(), qPrintable(synced));
    const QString till = s.till(*s.owner);
    QCOMPARE(s.document(*s.owner, sale, true), QStringLiteral("1000.00|1000.00"));
    const QString party = s.reply(*s.owner, QStringLiteral("party CUS-1"));

    QString posting;
    QJsonObject movement;
    for (const QJsonValue& v : s.serverRecords()) {
        const QJsonObject p = v[QStringLiteral("payload")].toObject();
        if (v[QStringLiteral("record_type")].toString().startsWith(QLatin1String("account_transaction"))
            && p.value(QStringLiteral("reference")).toString() == sale)
            posting = v[QStringLiteral("record_id")].toString();
        if (v[QStringLiteral("record_type")].toString().startsWith(QLatin1String("stock_movement"))
            && p.value(QStringLiteral("note")).toString() == sale)
            movement = p;
    }
    QVERIFY2(!posting.isEmpty() && !movement.isEmpty(), "her sale's payment and movement are on the server");

    OwnClient her;
    const qint64 business = s.answer(*s.owner, QStringLiteral("business")).toLongLong();
    QString error;
    QVERIFY2(her.signIn(s.standin, business, QStringLiteral("cashier@paydelete.test"), &error), qPrintable(error));
    const QString giveBack = QStringLiteral("movement_") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    movement.insert(QStringLiteral("firestore_id"), giveBack);
    movement.insert(QStringLiteral("note"), QStringLiteral("SALE_DELETE ") + sale);
    movement.insert(QStringLiteral("movement"), QStringLiteral("IN"));
    const QJsonObject deletionOfPayment{{QStringLiteral("firestore_id"), posting},
                                        {QStringLiteral("deleted_at"), QStringLiteral("2026-01-01T10:00:00")},
                                        {QStringLiteral("deleted_with_type"), QStringLiteral("sale")},
                                        {QStringLiteral("deleted_with_document"), sale}};
    const QHash<QString, QString> whole =
        her.push(s.standin, business,
                 {rightsRecord(QStringLiteral("stock_movement"), giveBack, movement, false),
                  rightsRecord(QStringLiteral("account_transactions"), posting, deletionOfPayment, true),
                  rightsRecord(QStringLiteral("sale"), sale, {{QStringLiteral("sale_id"), sale}}, true)});
    for (const QString& id : {giveBack, posting, sale})
        QVERIFY2(!whole.value(id).isEmpty() && whole.value(id) != QLatin1String("taken"),
                 qPrintable(id + QStringLiteral(": ") + whole.value(id)));
    const QHash<QString, QString> alone = her.push(
        s.standin, business,
        {rightsRecord(QStringLiteral("account_transactions"), posting,
                      {{QStringLiteral("firestore_id"), posting}, {QStringLiteral("deleted_at"), QStringLiteral("2026-01-01T10:00:00")}},
                      true)});
    QVERIFY2(alone.value(posting).contains(QLatin1String("sales.delete")), qPrintable(alone.value(posting)));

    QVERIFY2(s.done(*s.owner, QStringLiteral("sync")), qPrintable(s.error));
    QCOMPARE(s.document(*s.owner, sale, true), QStringLiteral("1000.00|1000.00"));
    QCOMPARE(s.till(*s.owner), till);
    QCOMPARE(s.reply(*s.owner, QStringLiteral("party CUS-1")), party);
    QCOMPARE(s.serverCopy(sale, true), QStringLiteral("1000.00|1000.00"));
}

ORVANE_TEST_GUILESS_MAIN(TestRightsNow)
#include "tst_rightsnow.moc"
