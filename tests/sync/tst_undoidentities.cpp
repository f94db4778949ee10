// Records named by what they undo, each device its own program on one loopback server: the
// owner's, the branch manager's and the cashier's, all working in Station. An undo happens
// once: a document edited and deleted on one device and deleted as it stood on another gives
// its stock back once, with what it moved, on every device and whichever device reaches the
// server first, and no device holds the other's give-back aside. The identity of an undo is
// taken only from a device that may undo what it names: a cashier's own client, which can
// read a loan repayment's sync id, cannot post first under the identity its reversal takes.

#include "memberclient.h"
#include "stationcrew.h"
#include "support/testmain.h"

#include "core/undonames.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

class TestUndoIdentities : public QObject
{
    Q_OBJECT

private slots:
    void anEditedDeletionBesideADeletionApart();
    void aReversalsIdentityIsTheUndoersOnly();
};

namespace {

struct UndoCrew : StationCrew
{
    // Every device's P1 and P2, and what it holds back, one line a device.
    QString undoReadings()
    {
        QStringList lines;
        for (ShopTill* device : all())
            lines << QStringLiteral("%1 P1 %2 P2 %3 open %4 %5")
                         .arg(device->name, stock(*device, QStringLiteral("P1")), stock(*device, QStringLiteral("P2")))
                         .arg(conflicts(*device).size())
                         .arg(heldBack(*device));
        return lines.join(QLatin1Char('\n'));
    }
    QString undoExpected(const QString& p1, const QString& p2)
    {
        QStringList lines;
        for (ShopTill* device : all())
            lines << QStringLiteral("%1 P1 %2 P2 %3 open 0 ").arg(device->name, p1, p2);
        return lines.join(QLatin1Char('\n'));
    }
    // The server's give-backs of the document: "<qty>" each.
    QStringList serverGiveBacks(const QString& document)
    {
        QStringList out;
        for (const QJsonValue& v : serverRecords()) {
            const QJsonObject p = v[QStringLiteral("payload")].toObject();
            if (v[QStringLiteral("record_type")].toString().startsWith(QLatin1String("stock_movement"))
                && p.value(QStringLiteral("note")).toString().endsWith(QStringLiteral("_DELETE ") + document))
                out << QString::number(p.value(QStringLiteral("qty")).toDouble(), 'f', 0);
        }
        return out;
    }
};

} // namespace

// The owner buys two P1 and sells two P2; everybody syncs. The owner edits each to three and
// deletes it; the manager deletes each as she holds it (two) apart. They sync, the manager
// first (the owner's edit then meets her deletion on the server), then the owner, the manager
// again and the cashier: every device reads P1 and P2 as before the documents, nothing held
// aside or listed, the server holding one give-back of each, the manager's. The same again
// with the owner first (his edit and deletion are taken, her deletion meets them): the server
// holds his give-backs, of three, and every device reads the same.
void TestUndoIdentities::anEditedDeletionBesideADeletionApart()
{
    UndoCrew s;
    QVERIFY2(s.startDevices(), qPrintable(s.error));
    QVERIFY2(s.setUpShop(QStringLiteral("undoid.test"), QStringLiteral("Corner_Shop"),
                         {QStringLiteral("purchase P1 10 0"), QStringLiteral("purchase P2 10 0")}),
             qPrintable(s.error));
    for (const bool managerFirst : {true, false}) {
        const QString purchase = s.answer(*s.owner, QStringLiteral("purchase P1 2 0"));
        const QString sale = s.answer(*s.owner, QStringLiteral("sell P2 2 CUS-1 0"));
        QVERIFY2(!purchase.isEmpty() && !sale.isEmpty(), qPrintable(s.error));
        QString synced = s.syncAll(2);
        QVERIFY2(synced.isEmpty(), qPrintable(synced));
        QVERIFY2(s.doneAll(*s.owner, {QStringLiteral("editpurchase %1 3").arg(purchase), QStringLiteral("deletepurchase ") + purchase,
                                      QStringLiteral("editsale %1 3").arg(sale), QStringLiteral("deletesale ") + sale}),
                 qPrintable(s.error));
        QVERIFY2(s.doneAll(*s.manager, {QStringLiteral("deletepurchase ") + purchase, QStringLiteral("deletesale ") + sale}),
                 qPrintable(s.error));
        const QList<ShopTill*> order = managerFirst
            ? QList<ShopTill*>{s.manager.get(), s.owner.get(), s.manager.get(), s.cashier.get()}
            : QList<ShopTill*>{s.owner.get(), s.manager.get(), s.owner.get(), s.cashier.get()};
        for (ShopTill* device : order)
            QVERIFY2(s.done(*device, QStringLiteral("sync")), qPrintable(s.error));
        synced = s.syncAll(2);
        QVERIFY2(synced.isEmpty(), qPrintable(synced));
        QCOMPARE(s.undoReadings(), s.undoExpected(QStringLiteral("10.000"), QStringLiteral("10.000")));
        QCOMPARE(s.serverCopy(purchase, false), QStringLiteral("deleted"));
        QCOMPARE(s.serverCopy(sale, true), QStringLiteral("deleted"));
        const QString given = managerFirst ? QStringLiteral("2") : QStringLiteral("3");
        QCOMPARE(s.serverGiveBacks(purchase), QStringList{QStringLiteral("-") + given});
        QCOMPARE(s.serverGiveBacks(sale), QStringList{given});
    }
}

// The owner takes a loan into Station Cash and repays 1,000 of it; everybody syncs. The
// cashier's own client, with her token, posts a credit of 1 under the identity the repayment's
// reversal takes: refused, since her role may not delete the repayment. The owner deletes the
// repayment: his device holds one posting under that identity, the server the same, and the
// till reads on every device what it read before the repayment.
void TestUndoIdentities::aReversalsIdentityIsTheUndoersOnly()
{
    UndoCrew s;
    QVERIFY2(s.startDevices(false), qPrintable(s.error));
    QVERIFY2(s.setUpShop(QStringLiteral("reversal.test"), QStringLiteral("Corner_Shop"), {QStringLiteral("purchase P1 10 0")}),
             qPrintable(s.error));
    const QString loan = s.answer(*s.owner, QStringLiteral("loan 12000 12"));
    QVERIFY2(!loan.isEmpty(), qPrintable(s.error));
    const QString till = s.till(*s.owner);
    QVERIFY2(s.done(*s.owner, QStringLiteral("repay %1 1000").arg(loan)), qPrintable(s.error));
    QString synced = s.syncAll(2);
    QVERIFY2(synced.isEmpty(), qPrintable(synced));

    QString repayment;
    QJsonObject repaid;
    for (const QJsonValue& v : s.serverRecords()) {
        if (v[QStringLiteral("record_type")].toString() == QLatin1String("loan_payments"))
            repayment = v[QStringLiteral("record_id")].toString();
        const QJsonObject p = v[QStringLiteral("payload")].toObject();
        if (v[QStringLiteral("record_type")].toString().startsWith(QLatin1String("account_transaction"))
            && p.value(QStringLiteral("type")).toString() == QLatin1String("Loan Repayment"))
            repaid = p;
    }
    QVERIFY2(!repayment.isEmpty() && !repaid.isEmpty(), "the repayment and its posting are on the server");
    const QString reversal = UndoNames::repaymentReversal(QStringLiteral("principal"), repayment);

    const qint64 business = s.answer(*s.owner, QStringLiteral("business")).toLongLong();
    MemberClient her;
    QString error;
    QVERIFY2(her.signIn(s.standin, business, QStringLiteral("cashier@reversal.test"), &error), qPrintable(error));
    QJsonObject forged = repaid;
    forged.insert(QStringLiteral("firestore_id"), reversal);
    forged.insert(QStringLiteral("type"), QStringLiteral("Sell"));
    forged.insert(QStringLiteral("reference"), QStringLiteral("X"));
    forged.insert(QStringLiteral("debit"), 0);
    forged.insert(QStringLiteral("credit"), 1);
    const QString said =
        her.push(s.standin, business, {MemberClient::record(QStringLiteral("account_transactions"), reversal, forged)})
            .value(reversal);
    QVERIFY2(said.contains(QLatin1String("accounts.delete")), qPrintable(said));

    synced = s.syncAll(1);
    QVERIFY2(synced.isEmpty(), qPrintable(synced));
    QVERIFY2(s.done(*s.owner, QStringLiteral("unrepay %1 1000").arg(loan)), qPrintable(s.error));
    synced = s.syncAll(2);
    QVERIFY2(synced.isEmpty(), qPrintable(synced));
    QCOMPARE(s.owner
                 ->json(QStringLiteral("rows SELECT COUNT(*)||'|'||TOTAL(credit) FROM account_transactions WHERE "
                                       "firestore_id='%1'")
                            .arg(reversal),
                        &s.error)
                 .toArray(),
             QJsonArray{QStringLiteral("1|1000.0")});
    QCOMPARE(s.till(*s.owner), till);
    QCOMPARE(s.till(*s.cashier), till);
    for (const QJsonValue& v : s.serverRecords())
        if (v[QStringLiteral("record_id")].toString() == reversal)
            QCOMPARE(v[QStringLiteral("payload")].toObject().value(QStringLiteral("credit")).toDouble(), 1000.0);
}

ORVANE_TEST_GUILESS_MAIN(TestUndoIdentities)
#include "tst_undoidentities.moc"
