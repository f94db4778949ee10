// The window's sync: its first sync (on a file the cloud has never seen, the first upload,
// watched for BENCH_WINDOW_UPLOAD_S seconds, 30 by default, then paused), and a pull of
// what another till of the shop sent meanwhile (BENCH_WINDOW_PULL_SALES sales, 20,000 by
// default, of a quarter as many new customers, two lines each on this file's products). The
// pull is measured on a file counted as uploaded (BENCH_WINDOW_UPLOADED=1, where the first
// sync is an ordinary one): before its first upload is through, a device pulls back what it
// sent itself too.

#include "windowmeter.h"

#include "app/mainwindow.h"
#include "cloud/apiclient.h"
#include "data/databasemanager.h"
#include "data/settings/sessioninfo.h"
#include "sync/syncmanager.h"
#include "sync/uploadjob.h"

#include <QElapsedTimer>
#include <QSqlQuery>

#include <algorithm>
#include <memory>

using namespace WindowMeter;

namespace {

int envCount(const char* name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value >= 0 ? value : fallback;
}

// Records of another till, sent to the cloud under the signed-in business as that till.
bool sendAsOtherTill(int customers, int sales, QString* error)
{
    ApiClient& api = ApiClient::instance();
    const QString own = api.deviceUuid();
    const qint64 business = SessionInfo::current().businessId.toLongLong();
    api.setDeviceUuid(QStringLiteral("bench-window-till-2"));
    bool ok = true;
    constexpr int kProducts = 50000;
    for (int at = 0; ok && at < customers + sales; at += 500) {
        QByteArray page = "[";
        for (int i = at; i < std::min(at + 500, customers + sales); ++i) {
            if (page.size() > 1)
                page += ',';
            if (i < customers) {
                page += QStringLiteral("{\"outbox_id\":\"T2-C-%1\",\"record_type\":\"customers\",\"record_id\":\"T2-C-%1\","
                                       "\"operation\":\"upsert\",\"payload\":{\"customer_id\":\"T2-C-%1\","
                                       "\"name\":\"Till two customer %1\",\"phone\":\"0199%1\"}}")
                            .arg(i)
                            .toUtf8();
                continue;
            }
            const int n = i - customers;
            const int a = 1 + n % kProducts;
            const int b = 1 + (n * 7) % kProducts;
            page += QStringLiteral("{\"outbox_id\":\"T2-S-%1\",\"record_type\":\"sales\",\"record_id\":\"T2-INV-%1\","
                                   "\"operation\":\"upsert\",\"payload\":{\"sale_id\":\"T2-INV-%1\","
                                   "\"branch_code\":\"MAIN\",\"customer_id\":\"T2-C-%2\",\"customer_name\":"
                                   "\"Till two customer %2\",\"sale_date\":\"2026-12-01 10:00:00\",\"subtotal\":20,"
                                   "\"total\":20,\"paid\":20,\"lines\":[{\"sku\":\"SKU-%3\",\"item_name\":\"Product %3\","
                                   "\"qty\":1,\"unit_price\":10,\"line_total\":10},{\"sku\":\"SKU-%4\",\"item_name\":"
                                   "\"Product %4\",\"qty\":1,\"unit_price\":10,\"line_total\":10}]}}")
                        .arg(n)
                        .arg(n % std::max(1, customers))
                        .arg(QStringLiteral("%1").arg(a, 6, 10, QLatin1Char('0')))
                        .arg(QStringLiteral("%1").arg(b, 6, 10, QLatin1Char('0')))
                        .toUtf8();
        }
        page += ']';
        QList<QVariantMap> acked;
        QList<QVariantMap> conflicts;
        ok = api.pushRecordsJson(business, page, &acked, &conflicts);
        if (!ok && error)
            *error = api.lastError();
    }
    api.setDeviceUuid(own);
    return ok;
}

const Registrar firstSync(90, "sync: first sync", [](WindowBench& bench) {
    const int watchS = envCount("BENCH_WINDOW_UPLOAD_S", 30);
    auto clock = std::make_shared<QElapsedTimer>();
    SyncManager& sync = SyncManager::instance();
    // The pushes of what the steps before queued (the actions group's, say) go out first: a
    // first sync asked for meanwhile is only told a sync is running.
    Step settle;
    settle.name = QStringLiteral("pushes under way done");
    settle.printed = false;
    settle.run = [] {};
    settle.done = [&sync] { return !sync.isSyncInFlight(); };
    settle.timeoutMs = 600000;
    bench.add(settle);
    Step step;
    step.name = QStringLiteral("first sync after the window (watched %1 s)").arg(watchS);
    // Start-up held it back (see bench_window.cpp): let it go as start-up would have.
    step.run = [clock, &sync] {
        clock->start();
        sync.releaseAutoSyncHold();
    };
    // A first upload runs far longer than the watch; an ordinary sync ends within it.
    step.done = [clock, watchS, &sync] {
        return clock->elapsed() >= 1000 * qint64(watchS) && (sync.isUploadJobRunning() || !sync.isSyncInFlight());
    };
    step.timeoutMs = 1000 * watchS + 60000;
    step.after = [&bench, &sync] {
        UploadJob& job = sync.uploadJob();
        const UploadJob::Progress p = job.progress();
        if (job.isRunning()) {
            bench.note(QStringLiteral("first upload: %1 of %2 sent, paused").arg(p.sent).arg(p.toSend));
            job.pause();
        } else if (p.sent > 0) {
            bench.note(QStringLiteral("first upload done: %1 sent").arg(p.sent));
        }
        // The rest of the script is not the sync's: the timers stop.
        sync.stopAutoSync();
    };
    bench.add(step);
});

const Registrar pull(95, "sync: pull", [](WindowBench& bench) {
    // Before its first upload is through, a device pulls its own records back as well (a
    // pull of everything it sent so far): not the pull measured here.
    if (UploadJob::hasUnfinished(SessionInfo::current().businessId)) {
        std::printf("  pull: left out while the first upload is unfinished (BENCH_WINDOW_UPLOADED=1 measures it)\n");
        return;
    }
    const int sales = envCount("BENCH_WINDOW_PULL_SALES", 20000);
    const int customers = std::max(1, sales / 4);
    Step send;
    send.name = QStringLiteral("records of another till sent to the cloud");
    send.measured = false;
    send.run = [&bench, customers, sales] {
        QString error;
        if (!sendAsOtherTill(customers, sales, &error))
            std::printf("  could not send the other till's records: %s\n", qPrintable(error));
    };
    bench.add(send);
    Step pullStep;
    pullStep.name = QStringLiteral("pull: %1 customers and %2 sales of another till").arg(customers).arg(sales);
    pullStep.timeoutMs = 180000;
    pullStep.run = [&bench] {
        SyncManager& sync = SyncManager::instance();
        if (sync.isSyncInFlight())
            bench.note(QStringLiteral("a sync was still in flight"));
        if (!sync.pullAllRemote())
            bench.note(QStringLiteral("pull failed: ") + sync.lastSyncError());
    };
    // A pull that parked or left out what it brought would only look fast: the sales that
    // arrived, with their lines, are counted once the step has settled.
    pullStep.after = [&bench, sales] {
        QSqlQuery count(DatabaseManager::instance().database());
        const bool counted =
            count.exec(QStringLiteral("SELECT (SELECT COUNT(*) FROM sales WHERE sale_id >= 'T2-INV-' AND sale_id < 'T2-INV.'), "
                                      "(SELECT COUNT(*) FROM sale_lines WHERE sale_id >= 'T2-INV-' AND sale_id < 'T2-INV.')"))
            && count.next();
        bench.note(counted ? QStringLiteral("%1 of %2 sales arrived, %3 lines")
                                 .arg(count.value(0).toInt())
                                 .arg(sales)
                                 .arg(count.value(1).toInt())
                           : QStringLiteral("the sales that arrived could not be counted"));
    };
    bench.add(pullStep);
});

} // namespace
