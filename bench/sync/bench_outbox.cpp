// Cost of queuing a change into the sync outbox.
//
// Queues 100,000 records, every tenth a change of a record that is already waiting (so it
// is coalesced into its row), and compares the cost per record with a bare INSERT of the
// same row through one prepared statement. Both runs write inside one transaction, as a
// writer does, so the numbers are the queuing work, not the disk's commit time.
//
// Each run is repeated three times and the fastest counts, which keeps a busy machine's
// noise out of the ratio.
//
//   bench_outbox [records]

#include "data/sync/syncoutbox.h"
#include "data/transactionguard.h"
#include "support/testenvironment.h"
#include "sync/syncmanager.h"
#include "syncfixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

namespace {

QVariantMap payloadFor(int n)
{
    return {{QStringLiteral("sale_id"), QStringLiteral("INV-%1").arg(n)},
            {QStringLiteral("customer_name"), QStringLiteral("Customer %1").arg(n % 500)},
            {QStringLiteral("total"), 100.0 + n % 97},
            {QStringLiteral("paid"), 50.0},
            {QStringLiteral("note"), QStringLiteral("Counter sale")}};
}

// The record id of call n: every tenth call changes a record queued a few calls earlier.
QString recordIdFor(int n)
{
    return QStringLiteral("INV-%1").arg(n % 10 == 9 ? n - 5 : n);
}

struct Run
{
    qint64 ns = 0;
    int rows = 0;
};

Run queueRun(const QString& recordType, int records)
{
    SyncFixture::exec(QStringLiteral("DELETE FROM sync_outbox"));
    QSqlDatabase db = DatabaseManager::instance().database();
    QElapsedTimer timer;
    timer.start();
    {
        TransactionGuard tx(db);
        for (int n = 0; n < records; ++n)
            SyncOutbox::queueRecord(recordType, recordIdFor(n), QStringLiteral("upsert"),
                                    QStringLiteral("biz1"), payloadFor(n), QString());
        tx.commit();
    }
    Run run{timer.nsecsElapsed(), SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox"))};
    return run;
}

Run bareInsertRun(const QString& recordType, int records)
{
    SyncFixture::exec(QStringLiteral("DELETE FROM sync_outbox"));
    QSqlDatabase db = DatabaseManager::instance().database();
    // The rows the outbox writes, with their payload text made beforehand.
    QStringList payloads;
    payloads.reserve(records);
    for (int n = 0; n < records; ++n) {
        QVariantMap p = payloadFor(n);
        p.insert(QStringLiteral("business_id"), QStringLiteral("biz1"));
        payloads << QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(p)).toJson(QJsonDocument::Compact));
    }
    QElapsedTimer timer;
    timer.start();
    {
        TransactionGuard tx(db);
        QSqlQuery q(db);
        q.prepare(QStringLiteral(
            "INSERT INTO sync_outbox (outbox_id, record_type, record_id, operation, business_id, "
            "device_id, payload, created_at, updated_at, status, retry_count, last_error) "
            "VALUES (?, ?, ?, 'upsert', 'biz1', 'device-A', ?, datetime('now','localtime'), "
            "datetime('now','localtime'), 'pending', 0, NULL)"));
        for (int n = 0; n < records; ++n) {
            q.bindValue(0, SyncOutbox::newOutboxId());
            q.bindValue(1, recordType);
            q.bindValue(2, QStringLiteral("INV-%1").arg(n));
            q.bindValue(3, payloads.at(n));
            q.exec();
        }
        tx.commit();
    }
    return {timer.nsecsElapsed(), SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox"))};
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int records = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 100000;
    QTextStream out(stdout);

    TestEnvironment env;
    if (SyncFixture::open().mainBranch <= 0 || !SyncManager::instance().initialize()) {
        out << "could not open the benchmark database\n";
        return 1;
    }

    out << "Queuing " << records << " records, every tenth coalesced into a waiting row\n";
    out << qSetFieldWidth(34) << Qt::left << "record type" << qSetFieldWidth(12) << Qt::right
        << "rows" << "records/s" << "us/record" << "bare us" << "x bare" << qSetFieldWidth(0) << "\n";
    // "sale" is branch-scoped (branch check and branch uuid stamp); "customer" is business-wide.
    for (const QString& type : {QStringLiteral("sale"), QStringLiteral("customer")}) {
        Run bare;
        Run queued;
        for (int repeat = 0; repeat < 3; ++repeat) {
            const Run b = bareInsertRun(type, records);
            const Run q = queueRun(type, records);
            if (repeat == 0 || b.ns < bare.ns)
                bare = b;
            if (repeat == 0 || q.ns < queued.ns)
                queued = q;
        }
        const double usQueued = queued.ns / 1000.0 / records;
        const double usBare = bare.ns / 1000.0 / records;
        out << qSetFieldWidth(34) << Qt::left << type << qSetFieldWidth(12) << Qt::right << queued.rows
            << qRound64(records / (queued.ns / 1e9)) << QString::number(usQueued, 'f', 2)
            << QString::number(usBare, 'f', 2) << QString::number(usQueued / usBare, 'f', 1)
            << qSetFieldWidth(0) << "\n";
    }
    return 0;
}
