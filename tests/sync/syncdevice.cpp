// One device of the two-device sync test, run as its own process with its own database:
// signs in to the stand-in, creates records the way a shop would have them locally, runs
// Sync Now the given number of times and prints the identity of every record it made.
//
//   syncdevice <stand-in url> <email> <password> <device name> <cycles>

#include "auth/authmanager.h"
#include "cloud/apiclient.h"
#include "feedpull.h"
#include "support/readydatabases.h"
#include "support/testenvironment.h"
#include "sync/recordtypenames.h"
#include "sync/syncmanager.h"
#include "sync/uploadjob.h"
#include "syncfixture.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTextStream>

using namespace SyncFixture;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 6)
        return 2;
    const QString url = args.at(1);
    const QString device = args.at(4);
    const int cycles = args.at(5).toInt();
    QTextStream out(stdout);

    TestEnvironment env;
    // Every new file of this device (the first one, the business's at sign-in) starts from
    // the copy an earlier device program of this build kept.
    ReadyDatabases::installForEveryOpen();
    AuthManager::instance();
    ApiClient& api = ApiClient::instance();
    api.configure(url, 10000, QString());
    if (!api.login(args.at(2), args.at(3))) {
        out << "ERROR login " << api.lastError() << Qt::endl;
        return 3;
    }
    const QString business = api.businesses().value(0).toMap().value(QStringLiteral("id")).toString();
    if (SyncFixture::open(true).mainBranch <= 0 || !SyncManager::instance().initialize())
        return 4;
    SessionInfo& session = SessionInfo::current();
    session.provider = QStringLiteral("php_api");
    session.businessId = business;
    session.deviceId = device;
    api.setDeviceUuid(device);

    // Local rows as any shop has them: numbered 1, 2, ... on every device.
    const bool made =
        exec(QStringLiteral("INSERT INTO customers (customer_id, name, phone) VALUES (?, 'Customer', '1')"),
             {QStringLiteral("CUS-") + device})
        && exec(QStringLiteral("INSERT INTO expenses (title, amount) VALUES ('Rent', 100)"))
        && exec(QStringLiteral("INSERT INTO expenses (title, amount) VALUES ('Power', 20)"))
        && exec(QStringLiteral("INSERT INTO accounts (name, account_type) VALUES ('Cash', 'Cash')"))
        && exec(QStringLiteral("UPDATE accounts SET firestore_id=NULL"))
        && exec(QStringLiteral("INSERT INTO account_transactions (account_id, credit) SELECT MIN(id), 10 FROM accounts"))
        && exec(QStringLiteral("INSERT INTO account_transactions (account_id, debit) SELECT MIN(id), 4 FROM accounts"));
    if (!made)
        return 5;

    FeedPull::install(business);
    SyncManager& sync = SyncManager::instance();
    for (int i = 0; i < cycles; ++i) {
        bool ok = sync.syncNow();
        // A first upload runs as the background job: the cycle ends with it.
        if (sync.isUploadJobRunning()) {
            QEventLoop wait;
            QObject::connect(&sync.uploadJob(), &UploadJob::finished, &wait,
                             [&](bool done, bool, const QString&) {
                                 ok = done;
                                 wait.quit();
                             });
            wait.exec();
        }
        out << "CYCLE " << i + 1 << ' ' << (ok ? "ok" : "failed") << ' ' << sync.lastSyncError() << Qt::endl;
    }

    const std::pair<const char*, const char*> sources[] = {
        {"customer", "SELECT customer_id FROM customers"},
        {"expenses", "SELECT firestore_id FROM expenses"},
        {"accounts", "SELECT firestore_id FROM accounts"},
        {"account_transactions", "SELECT firestore_id FROM account_transactions"},
    };
    for (const auto& [type, sql] : sources) {
        QSqlQuery q(DatabaseManager::instance().database());
        if (!q.exec(QLatin1String(sql)))
            return 6;
        while (q.next())
            out << "RECORD " << RecordTypeNames::apiRecordType(QLatin1String(type)) << '|' << q.value(0).toString()
                << Qt::endl;
    }
    out << "PENDING " << count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE status<>'synced'")) << Qt::endl;
    return 0;
}
