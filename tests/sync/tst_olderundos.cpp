// The owner's two devices, one of the last release (shopdevice_lastrelease.h) and one of this
// release, each its own device program on one loopback server of this release. The last
// release named a deletion's give-back and a repayment's reversal at random; this release names
// them by what they undo. A purchase, a sale and a loan repayment deleted on both devices
// before either syncs are undone once: the stock and the till on both devices and the server
// as before them, nothing listed or held, whichever device syncs first.

#include "shoptill.h"
#include "support/cloudstandin.h"
#include "support/testmain.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

class TestOlderUndos : public QObject
{
    Q_OBJECT

private slots:
    void anUndoMadeOnBothReleasesHappensOnce_data();
    void anUndoMadeOnBothReleasesHappensOnce();
};

namespace {

struct OwnerDevices
{
    CloudStandin standin{cloudStandinProgram()};
    QTemporaryDir folders;
    std::unique_ptr<ShopTill> devices[2];
    QString error;

    bool start(int lastRelease)
    {
        if (!standin.start() || !folders.isValid()) {
            error = standin.errorString();
            return false;
        }
        for (int i = 0; i < 2; ++i) {
            const QString name = i == 0 ? QStringLiteral("owner") : QStringLiteral("office");
            devices[i] = std::make_unique<ShopTill>(standin.baseUrl(), folders.filePath(name), name);
            if (i == lastRelease)
                devices[i]->options << QStringLiteral("--last-release");
            if (!devices[i]->start(&error))
                return false;
        }
        return true;
    }
    ShopTill& at(int i) { return *devices[i]; }
    QString ask(int i, const QString& command)
    {
        QString why;
        const QString line = at(i).ask(command, &why);
        if (line.isEmpty())
            error = at(i).name + QLatin1Char(' ') + command + QStringLiteral(": ") + why;
        return line;
    }
    QString word(int i, const QString& command) { return ask(i, command).section(QLatin1Char(' '), 2, 2); }
    bool synced(int i)
    {
        const QString line = ask(i, QStringLiteral("sync"));
        if (!line.startsWith(QLatin1String("OK sync 1 0 0"))) {
            error = at(i).name + QStringLiteral(" sync: ") + line;
            return false;
        }
        return true;
    }
    // The main branch's stock of the product, what its cash account holds, the loan's figures,
    // what is listed, parked and held, as the device reads them.
    QString reading(int i, const QString& loan)
    {
        const QJsonObject digest = at(i).json(QStringLiteral("digest MAIN"), &error).toObject();
        QStringList read;
        for (const char* list : {"stock", "accounts"})
            for (const QJsonValue& v : digest.value(QLatin1String(list)).toArray())
                read << v.toString();
        read << ask(i, QStringLiteral("loanfig ") + loan).section(QLatin1Char(' '), 2, 2).section(QLatin1Char('|'), 0, 2)
             << QStringLiteral("listed %1").arg(at(i).json(QStringLiteral("conflicts"), &error).toArray().size())
             << QStringLiteral("parked %1").arg(at(i).json(QStringLiteral("parked"), &error).toArray().size())
             << QStringLiteral("held %1").arg(
                    at(i).json(QStringLiteral("held"), &error).toObject().value(QStringLiteral("rows")).toArray().size());
        return read.join(QLatin1Char(' '));
    }
    // What the server's live postings of each account and movements of each product come to.
    QString onServer()
    {
        const qint64 business = word(0, QStringLiteral("business")).toLongLong();
        QMap<QString, double> sums;
        for (const QJsonValue& v : standin.command(QStringLiteral("sync.records"), {{QStringLiteral("business_id"), business}})
                                       .value(QStringLiteral("records"))
                                       .toArray()) {
            if (v[QStringLiteral("deleted")].toBool())
                continue;
            const QJsonObject p = v[QStringLiteral("payload")].toObject();
            const QString type = v[QStringLiteral("record_type")].toString();
            if (type == QLatin1String("account_transactions"))
                sums[p.value(QStringLiteral("account_firestore_id")).toString()] +=
                    p.value(QStringLiteral("credit")).toDouble() - p.value(QStringLiteral("debit")).toDouble();
            else if (type == QLatin1String("stock_movements")) {
                const QString kind = p.value(QStringLiteral("movement")).toString().toUpper();
                const double qty = std::fabs(p.value(QStringLiteral("qty")).toDouble());
                sums[p.value(QStringLiteral("item_sku")).toString()] +=
                    kind == QLatin1String("OUT") ? -qty : kind == QLatin1String("IN") ? qty : p.value(QStringLiteral("qty")).toDouble();
            }
        }
        QStringList read;
        for (auto it = sums.cbegin(); it != sums.cend(); ++it)
            read << QStringLiteral("%1|%2").arg(it.key()).arg(it.value(), 0, 'f', 2);
        return read.join(QLatin1Char(' '));
    }
};

} // namespace

void TestOlderUndos::anUndoMadeOnBothReleasesHappensOnce_data()
{
    QTest::addColumn<int>("lastRelease"); // the device of the last release
    QTest::addColumn<int>("first");       // the device that syncs first
    QTest::newRow("the office on the last release, its undo first") << 1 << 1;
    QTest::newRow("the owner's on the last release, the office's undo first") << 0 << 1;
}

// The owner buys two P1 unpaid, sells one P2 unpaid, takes a loan of 12,000 into the till and
// repays 1,000 of it; both devices sync. Each deletes the purchase, the sale and the
// repayment before either syncs again; they sync in turn twice.
void TestOlderUndos::anUndoMadeOnBothReleasesHappensOnce()
{
    QFETCH(int, lastRelease);
    QFETCH(int, first);
    OwnerDevices s;
    QVERIFY2(s.start(lastRelease), qPrintable(s.error));
    for (const char* command : {"setup owner@older.test password1 Corner_Shop 01711000000 Dhaka", "stock", "fund 50000"})
        QVERIFY2(!s.ask(0, QLatin1String(command)).isEmpty(), qPrintable(s.error));
    const QString number = s.word(0, QStringLiteral("loan 12000 12"));
    QVERIFY2(!number.isEmpty(), qPrintable(s.error));
    QVERIFY2(s.synced(0), qPrintable(s.error));
    QVERIFY2(!s.ask(1, QStringLiteral("signin owner@older.test password1")).isEmpty(), qPrintable(s.error));
    QVERIFY2(s.synced(1), qPrintable(s.error));
    const QString loan = s.at(0).json(QStringLiteral("rows SELECT sync_uid FROM loans WHERE loan_no='%1'").arg(number),
                                      &s.error)
                             .toArray()
                             .first()
                             .toString();
    const QString before = s.reading(0, loan);
    const QString serverBefore = s.onServer();

    const QString purchase = s.word(0, QStringLiteral("purchase P1 2 0"));
    const QString sale = s.word(0, QStringLiteral("sell P2 1 CUS-1 0"));
    QVERIFY2(!purchase.isEmpty() && !sale.isEmpty(), qPrintable(s.error));
    QVERIFY2(!s.ask(0, QStringLiteral("repay %1 1000").arg(loan)).isEmpty(), qPrintable(s.error));
    for (const int i : {0, 1, 0, 1})
        QVERIFY2(s.synced(i), qPrintable(s.error));
    for (const int i : {0, 1}) {
        for (const QString& command : {QStringLiteral("deletepurchase ") + purchase, QStringLiteral("deletesale ") + sale,
                                       QStringLiteral("unrepay %1 1000").arg(loan)})
            QVERIFY2(!s.ask(i, command).isEmpty(), qPrintable(s.error));
    }
    for (const int i : {first, 1 - first, first, 1 - first})
        QVERIFY2(s.synced(i), qPrintable(s.error));

    for (const int i : {0, 1})
        QCOMPARE(s.at(i).name + QLatin1Char(' ') + s.reading(i, loan), s.at(i).name + QLatin1Char(' ') + before);
    QCOMPARE(s.onServer(), serverBefore);
}

ORVANE_TEST_GUILESS_MAIN(TestOlderUndos)
#include "tst_olderundos.moc"
