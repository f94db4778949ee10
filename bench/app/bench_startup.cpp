// Time from starting the program to its main window shown, signed in from a remembered
// session (the business API's local stand-in), with business files that hold years of
// postings: by default 100,000, 1,000,000 and 3,000,000 account transactions over 20
// accounts, each with one sale of 5,000 customers for every five postings. Each run is a
// new process; the program reports when its window is up (ORVANE_STARTUP_PROBE) and
// quits. The baseline is the same program quitting right after its application object
// exists, i.e. process start, libraries and Qt set-up.
//
// With ORVANE_BENCH_BEFORE=<another build of the program> the runs alternate between
// that program and this build's, on the same files, so a change is measured before and
// after in one run. ORVANE_BENCH_PRODUCTS=<n> puts n products in each file as well (a warm
// start of a large catalogue: 50000, say).
//
//   bench_startup [repeats] [postings ...]

#include "privatehome.h"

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
constexpr int kCustomers = 5000;

bool run(QSqlQuery& q, const QString& sql)
{
    if (q.exec(sql))
        return true;
    std::fprintf(stderr, "failed: %s\n%s\n", qPrintable(q.lastError().text()), qPrintable(sql));
    return false;
}

// Postings, customers and sales written straight into the business file, in one transaction.
bool fillBusinessFile(const QString& path, int transactions, int sales, int products)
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
                 && fill(transactions,
                         QStringLiteral("INSERT INTO account_transactions (account_id, transaction_time, type, "
                                        "description, payment_method, reference, debit, credit) "
                                        "SELECT (i % %1) + 1, datetime('2023-01-01', '+' || (i / 3) || ' minutes'), "
                                        "CASE WHEN i % 3 = 0 THEN 'Payment' ELSE 'Receipt' END, 'Posting ' || i, "
                                        "'Cash', 'SAL-' || (i % %2), CASE WHEN i % 3 = 0 THEN (i % 997) * 1.25 ELSE 0 END, "
                                        "CASE WHEN i % 3 = 0 THEN 0 ELSE (i % 991) * 1.5 END FROM n")
                             .arg(kAccounts)
                             .arg(sales))
                 && fill(kCustomers, QStringLiteral("INSERT INTO customers (customer_id, name, phone) SELECT 'C' || i, "
                                                    "'Customer ' || i, '017' || printf('%08d', i) FROM n"))
                 && fill(sales, QStringLiteral("INSERT INTO sales (sale_id, customer_id, customer_name, sale_date, "
                                                "subtotal, total, paid, created_by) SELECT 'D-INV-' || printf('%06d', i), "
                                                "'C' || (1 + i % %1), 'Customer ' || (1 + i % %1), "
                                                "datetime('2023-01-01', '+' || (i * 2) || ' minutes'), 1 + i % 1000, "
                                                "1 + i % 1000, 1 + i % 1000, 'Cashier' FROM n")
                                     .arg(kCustomers))
                 && (products <= 0
                     || fill(products, QStringLiteral("INSERT INTO items (item_code, name, sku, sale_price, purchase_price, "
                                                      "item_type) SELECT 'IT-' || i, 'Product ' || i, 'SKU-' || i, "
                                                      "10 + i % 90, 5 + i % 40, 'Product' FROM n")))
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

// Starts `program` with the probe set to `probe` and waits for its line `key=<ms>`.
Run launch(const QString& program, const QProcessEnvironment& env, const QString& probe, const QByteArray& key)
{
    QProcess process;
    QProcessEnvironment e = env;
    e.insert(QStringLiteral("ORVANE_STARTUP_PROBE"), probe);
    process.setProcessEnvironment(e);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer wall;
    wall.start();
    process.start(program, {});
    Run result;
    QByteArray out;
    while (process.waitForReadyRead(120000) || process.state() == QProcess::Running) {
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
        std::fprintf(stderr, "%s did not report %s:\n%s\n", qPrintable(program), key.constData(),
                     process.readAllStandardError().right(2000).constData());
    return result;
}

struct Figures
{
    int postings = 0;
    double baseline = 0;
    double before = -1;
    double after = 0;
};

} // namespace

int main(int argc, char** argv)
{
    // A private home for the program and for this process, so both find the same files.
    QTemporaryDir work;
    usePrivateHome(work);

    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Kestrova"));
    QCoreApplication::setApplicationName(QStringLiteral("ORVANE"));
    const int repeats = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 5;
    std::vector<int> sizes;
    for (int i = 2; i < argc; ++i)
        sizes.push_back(std::max(1, QByteArray(argv[i]).toInt()));
    if (sizes.empty())
        sizes = {100000, 1000000, 3000000};
    const QString after = QStringLiteral(ORVANE_PROGRAM_PATH);
    const QString before = qEnvironmentVariable("ORVANE_BENCH_BEFORE");
    const int products = qEnvironmentVariableIntValue("ORVANE_BENCH_PRODUCTS");
    qputenv("QT_LOGGING_RULES", "*.info=false;*.warning=false;*.debug=false");

    CloudStandin standin(QStringLiteral(ORVANE_STANDIN_PATH));
    if (!standin.start()) {
        std::fprintf(stderr, "the stand-in did not start: %s\n", qPrintable(standin.errorString()));
        return 1;
    }
    BackupManager::instance();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("ORVANE_API_BASE_URL"), standin.baseUrl());

    std::vector<Figures> table;
    for (const int postings : sizes) {
        // Each size is a business of its own, remembered last, so the program opens it.
        ShellSeed::Owner owner;
        QString error;
        if (!ShellSeed::rememberNewOwner(standin.baseUrl(), QStringLiteral("owner%1@example.com").arg(postings), &owner,
                                         &error)) {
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

        const int sales = std::max(1, postings / 5);
        QElapsedTimer fillTimer;
        fillTimer.start();
        if (!fillBusinessFile(path, postings, sales, products))
            return 1;
        std::printf("filled %d account transactions, %d sales and %d products in %.1f s (%s)\n", postings, sales,
                    products, double(fillTimer.elapsed()) / 1000.0, qPrintable(QFileInfo(path).fileName()));
        std::fflush(stdout);

        // One start of each program outside the measurement: the first open of the filled
        // file builds its indexes and the first sign-in of the device pulls once.
        for (const QString& program : {before, after}) {
            if (!program.isEmpty() && launch(program, env, QStringLiteral("1"), "ORVANE_MAIN_WINDOW_SHOWN_MS").wallMs < 0)
                return 1;
        }

        std::vector<double> baseWall;
        std::vector<double> beforeWall;
        std::vector<double> afterWall;
        std::vector<double> afterOwn;
        for (int i = 0; i < repeats; ++i) {
            const Run base = launch(after, env, QStringLiteral("baseline"), "ORVANE_APPLICATION_READY_MS");
            if (base.wallMs < 0)
                return 1;
            baseWall.push_back(base.wallMs);
            if (!before.isEmpty()) {
                const Run old = launch(before, env, QStringLiteral("1"), "ORVANE_MAIN_WINDOW_SHOWN_MS");
                if (old.wallMs < 0)
                    return 1;
                beforeWall.push_back(old.wallMs);
            }
            const Run shown = launch(after, env, QStringLiteral("1"), "ORVANE_MAIN_WINDOW_SHOWN_MS");
            if (shown.wallMs < 0)
                return 1;
            afterWall.push_back(shown.wallMs);
            afterOwn.push_back(shown.ownMs);
        }
        Figures f;
        f.postings = postings;
        f.baseline = median(baseWall);
        f.after = median(afterWall);
        if (!beforeWall.empty())
            f.before = median(beforeWall);
        std::printf("%d postings: process start to main window shown, median of %d: %.1f ms (from main(): %.1f "
                    "ms)%s; baseline %.1f ms\n",
                    postings, repeats, f.after, median(afterOwn),
                    f.before >= 0 ? qPrintable(QStringLiteral("; before: %1 ms").arg(f.before, 0, 'f', 1)) : "",
                    f.baseline);
        std::fflush(stdout);
        table.push_back(f);
    }

    std::printf("\npostings     before ms   after ms   baseline ms   after / baseline\n");
    for (const Figures& f : table)
        std::printf("%9d   %9.1f   %8.1f   %11.1f   %6.1f\n", f.postings, f.before, f.after, f.baseline,
                    f.baseline > 0 ? f.after / f.baseline : 0.0);
    if (table.size() > 1)
        std::printf("after, largest shop / smallest shop: %.2f\n", table.back().after / table.front().after);
    return 0;
}
