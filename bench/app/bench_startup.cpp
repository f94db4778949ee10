// Time from starting the program to its main window shown, signed in from a remembered
// session (the business API's local stand-in), with a business file that holds years of
// postings: 1,000,000 account transactions over 20 accounts and 200,000 sales of 5,000
// customers. Each run is a new process; the program reports when its window is up
// (ORVANE_STARTUP_PROBE) and quits. The baseline is the same program quitting right after
// its application object exists, i.e. process start, libraries and Qt set-up.

#include "backup/backupmanager.h"
#include "data/databasemanager.h"
#include "shell/shellseed.h"
#include "support/cloudstandin.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kAccounts = 20;
constexpr int kTransactions = 1000000;
constexpr int kSales = 200000;
constexpr int kCustomers = 5000;

bool run(QSqlQuery& q, const QString& sql)
{
    if (q.exec(sql))
        return true;
    std::fprintf(stderr, "failed: %s\n%s\n", qPrintable(q.lastError().text()), qPrintable(sql));
    return false;
}

// Postings, customers and sales written straight into the business file, in one transaction.
bool fillBusinessFile(const QString& path)
{
    const QString name = QStringLiteral("bench_startup_fill");
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(db);
            // `insert` selects from n(i), i = 1..rows.
            const auto fill = [&q](int rows, const QString& insert) {
                return run(q, QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) ")
                                      .arg(rows)
                                  + insert);
            };
            ok = run(q, QStringLiteral("BEGIN"))
                 && fill(kAccounts, QStringLiteral("INSERT INTO accounts (id, name, account_type) SELECT i, 'Account ' || i, "
                                                   "'Asset' FROM n"))
                 && fill(kTransactions,
                         QStringLiteral("INSERT INTO account_transactions (account_id, transaction_time, type, "
                                        "description, payment_method, reference, debit, credit) "
                                        "SELECT (i % %1) + 1, datetime('2023-01-01', '+' || (i / 3) || ' minutes'), "
                                        "CASE WHEN i % 3 = 0 THEN 'Payment' ELSE 'Receipt' END, 'Posting ' || i, "
                                        "'Cash', 'SAL-' || (i % %2), CASE WHEN i % 3 = 0 THEN (i % 997) * 1.25 ELSE 0 END, "
                                        "CASE WHEN i % 3 = 0 THEN 0 ELSE (i % 991) * 1.5 END FROM n")
                             .arg(kAccounts)
                             .arg(kSales))
                 && fill(kCustomers, QStringLiteral("INSERT INTO customers (customer_id, name, phone) SELECT 'C' || i, "
                                                    "'Customer ' || i, '017' || printf('%08d', i) FROM n"))
                 && fill(kSales, QStringLiteral("INSERT INTO sales (sale_id, customer_id, customer_name, sale_date, "
                                                "subtotal, total, paid, created_by) SELECT 'D-INV-' || printf('%06d', i), "
                                                "'C' || (1 + i % %1), 'Customer ' || (1 + i % %1), "
                                                "datetime('2023-01-01', '+' || (i * 2) || ' minutes'), 1 + i % 1000, "
                                                "1 + i % 1000, 1 + i % 1000, 'Cashier' FROM n")
                                     .arg(kCustomers))
                 && run(q, QStringLiteral("COMMIT"));
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

struct Run
{
    double wallMs = -1;  // process start to the reported line
    double ownMs = -1;   // the program's own count from the start of main()
};

// Starts the program with the probe set to `probe` and waits for its line `key=<ms>`.
Run launch(const QProcessEnvironment& env, const QString& probe, const QByteArray& key)
{
    QProcess process;
    QProcessEnvironment e = env;
    e.insert(QStringLiteral("ORVANE_STARTUP_PROBE"), probe);
    process.setProcessEnvironment(e);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer wall;
    wall.start();
    process.start(QStringLiteral(ORVANE_PROGRAM_PATH), {});
    Run result;
    QByteArray out;
    while (process.waitForReadyRead(60000) || process.state() == QProcess::Running) {
        out += process.readAllStandardOutput();
        const int at = out.indexOf(key + '=');
        const int end = at < 0 ? -1 : out.indexOf('\n', at);
        if (end > 0) {
            result.wallMs = double(wall.nsecsElapsed()) / 1e6;
            result.ownMs = out.mid(at + key.size() + 1, end - at - key.size() - 1).trimmed().toDouble();
            break;
        }
        if (process.state() != QProcess::Running)
            break;
    }
    process.waitForFinished(30000);
    if (result.wallMs < 0)
        std::fprintf(stderr, "the program did not report %s:\n%s\n", key.constData(),
                     process.readAllStandardError().right(2000).constData());
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    // A private home for the program and for this process, so both find the same files.
    QTemporaryDir work;
    for (const char* sub : {"home", "data", "config", "cache", "runtime"})
        QDir(work.path()).mkpath(QLatin1String(sub));
    qputenv("HOME", QFile::encodeName(work.filePath(QStringLiteral("home"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(work.filePath(QStringLiteral("data"))));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(work.filePath(QStringLiteral("config"))));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(work.filePath(QStringLiteral("cache"))));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(work.filePath(QStringLiteral("runtime"))));
    QFile::setPermissions(work.filePath(QStringLiteral("runtime")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Kestrova"));
    QCoreApplication::setApplicationName(QStringLiteral("ORVANE"));
    const int repeats = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 5;
    qputenv("QT_LOGGING_RULES", "*.info=false;*.warning=false;*.debug=false");

    CloudStandin standin(QStringLiteral(ORVANE_STANDIN_PATH));
    if (!standin.start()) {
        std::fprintf(stderr, "the stand-in did not start: %s\n", qPrintable(standin.errorString()));
        return 1;
    }
    BackupManager::instance();
    ShellSeed::Owner owner;
    QString error;
    if (!ShellSeed::rememberNewOwner(standin.baseUrl(), QStringLiteral("owner@example.com"), &owner, &error)) {
        std::fprintf(stderr, "no remembered session: %s\n", qPrintable(error));
        return 1;
    }
    DatabaseManager& data = DatabaseManager::instance();
    if (!data.switchToBusinessDatabase(owner.businessId)) {
        std::fprintf(stderr, "business file: %s\n", qPrintable(data.lastError()));
        return 1;
    }
    const QString path = data.databasePath();
    data.closeSessionDatabase();
    data.close();

    QElapsedTimer fillTimer;
    fillTimer.start();
    if (!fillBusinessFile(path))
        return 1;
    std::printf("filled %d account transactions and %d sales in %.1f s (%s)\n", kTransactions, kSales,
                double(fillTimer.elapsed()) / 1000.0, qPrintable(QFileInfo(path).fileName()));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("ORVANE_API_BASE_URL"), standin.baseUrl());

    // One start outside the measurement: the first open of the filled file builds its
    // indexes and the first sign-in of the device pulls once.
    if (launch(env, QStringLiteral("1"), "ORVANE_MAIN_WINDOW_SHOWN_MS").wallMs < 0)
        return 1;

    std::vector<double> baseWall;
    std::vector<double> wall;
    std::vector<double> own;
    for (int i = 0; i < repeats; ++i) {
        const Run base = launch(env, QStringLiteral("baseline"), "ORVANE_APPLICATION_READY_MS");
        const Run shown = launch(env, QStringLiteral("1"), "ORVANE_MAIN_WINDOW_SHOWN_MS");
        if (base.wallMs < 0 || shown.wallMs < 0)
            return 1;
        baseWall.push_back(base.wallMs);
        wall.push_back(shown.wallMs);
        own.push_back(shown.ownMs);
    }
    const double shownMs = median(wall);
    const double baseMs = median(baseWall);
    std::printf("process start to main window shown, median of %d: %.1f ms (from main(): %.1f ms)\n", repeats,
                shownMs, median(own));
    std::printf("baseline (process start to application object, then exit), median of %d: %.1f ms\n", repeats,
                baseMs);
    std::printf("ratio shown / baseline: %.1f\n", baseMs > 0 ? shownMs / baseMs : 0.0);
    return 0;
}
