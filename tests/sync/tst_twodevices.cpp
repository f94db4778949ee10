// Two devices of one business, each a process with its own database, sync against one
// stand-in at the same time. Their local rows carry the same local numbers; afterwards
// every record either device made is on the server exactly once, under an identity the
// other device never used.

#include "cloud/apiclient.h"
#include "support/cloudstandin.h"
#include "support/testenvironment.h"
#include "support/testmain.h"

#include <QJsonArray>
#include <QProcess>
#include <QtTest>

class TestTwoDevices : public QObject
{
    Q_OBJECT

private slots:
    void bothDevicesRecordsReachTheServerOnceEach();
};

namespace {

struct DeviceRun
{
    QStringList records;
    QStringList cycles;
    int pending = -1;
};

DeviceRun parse(const QByteArray& output)
{
    DeviceRun run;
    for (const QByteArray& raw : output.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(QLatin1String("RECORD ")))
            run.records << line.mid(7);
        else if (line.startsWith(QLatin1String("CYCLE ")))
            run.cycles << line;
        else if (line.startsWith(QLatin1String("PENDING ")))
            run.pending = line.mid(8).toInt();
    }
    return run;
}

} // namespace

void TestTwoDevices::bothDevicesRecordsReachTheServerOnceEach()
{
    CloudStandin standin(cloudStandinProgram());
    QVERIFY2(standin.start(), qPrintable(standin.errorString()));
    qint64 businessId = 0;
    {
        TestEnvironment env;
        ApiClient& api = ApiClient::instance();
        api.configure(standin.baseUrl(), 10000, QString());
        QVERIFY2(api.registerAccount(QStringLiteral("Owner"), QStringLiteral("owner@two.test"), QStringLiteral("password1"),
                                     QStringLiteral("Two Counters"), {}),
                 qPrintable(api.lastError()));
        businessId = api.businesses().value(0).toMap().value(QStringLiteral("id")).toLongLong();
    }
    QVERIFY(businessId > 0);

    // Four cycles reach the end of the one-time passes whichever device finds the cloud
    // empty first.
    QProcess a;
    QProcess b;
    for (auto [process, name] : {std::pair{&a, "A"}, std::pair{&b, "B"}}) {
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(QStringLiteral(ORVANE_SYNCDEVICE_PATH),
                       {standin.baseUrl(), QStringLiteral("owner@two.test"), QStringLiteral("password1"),
                        QLatin1String(name), QStringLiteral("4")});
    }
    QVERIFY(a.waitForFinished(120000));
    QVERIFY(b.waitForFinished(120000));
    QCOMPARE(a.exitCode(), 0);
    QCOMPARE(b.exitCode(), 0);
    const DeviceRun runA = parse(a.readAllStandardOutput());
    const DeviceRun runB = parse(b.readAllStandardOutput());
    qInfo() << runA.cycles << runB.cycles;
    QCOMPARE(runA.pending, 0);
    QCOMPARE(runB.pending, 0);
    QCOMPARE(runA.records.size(), runB.records.size());
    QVERIFY(runA.records.size() >= 6);

    QStringList onServer;
    const QJsonArray records = standin.command(QStringLiteral("sync.records"), {{QStringLiteral("business_id"), businessId}})
                                   .value(QStringLiteral("records"))
                                   .toArray();
    for (const QJsonValue& v : records) {
        const QJsonObject o = v.toObject();
        onServer << o.value(QStringLiteral("record_type")).toString() + QLatin1Char('|')
                        + o.value(QStringLiteral("record_id")).toString();
    }
    for (const QString& r : runA.records) {
        QVERIFY2(!runB.records.contains(r), qPrintable(QStringLiteral("both devices used ") + r));
        QCOMPARE(onServer.count(r), 1);
    }
    for (const QString& r : runB.records)
        QCOMPARE(onServer.count(r), 1);
    // Each device's two expenses and two transactions are all there.
    const auto ofType = [&onServer](const char* type) {
        return int(std::count_if(onServer.begin(), onServer.end(),
                                 [type](const QString& r) { return r.startsWith(QLatin1String(type) + QLatin1Char('|')); }));
    };
    QVERIFY(ofType("expenses") >= 4);
    QVERIFY(ofType("account_transactions") >= 4);
}

ORVANE_TEST_GUILESS_MAIN(TestTwoDevices)
#include "tst_twodevices.moc"
