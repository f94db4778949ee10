#include "benchsupport.h"

#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "modules/modules.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <cstdlib>
#include <cstdio>

namespace Bench {

bool openAsOwner()
{
    static OwnerPolicy owner;
    BranchContext::setAccessPolicy(&owner);
    Modules::registerAll();
    DatabaseManager& dm = DatabaseManager::instance();
    if (!dm.open()) {
        std::fprintf(stderr, "open failed: %s\n", qPrintable(dm.lastError()));
        return false;
    }
    BranchContext::instance().refreshBranches();
    return true;
}

int countArgument(int argc, char** argv, int fallback, int minimum)
{
    return argc > 1 ? std::max(minimum, QByteArray(argv[1]).toInt()) : fallback;
}

int repeatsArgument(int argc, char** argv, int fallback)
{
    return argc > 2 ? std::max(1, atoi(argv[2])) : fallback;
}

void quietLogging()
{
    qputenv("QT_LOGGING_RULES", "*.info=false;*.warning=false");
}

bool exec(QSqlDatabase db, const QString& sql)
{
    QSqlQuery q(db);
    if (q.exec(sql))
        return true;
    std::fprintf(stderr, "failed: %s\n%s\n", qPrintable(q.lastError().text()), qPrintable(sql));
    return false;
}

bool writeShopCopy(QSqlDatabase db, const QString& out)
{
    const QString name = QStringLiteral("bench_shop_copy");
    bool written = false;
    {
        QSqlDatabase copy = QSqlDatabase::cloneDatabase(db, name);
        if (copy.open()) {
            QSqlQuery q(copy);
            q.prepare(QStringLiteral("VACUUM INTO ?"));
            q.addBindValue(out);
            written = q.exec();
            if (!written)
                std::fprintf(stderr, "could not write %s: %s\n", qPrintable(out), qPrintable(q.lastError().text()));
        }
        copy.close();
    }
    QSqlDatabase::removeDatabase(name);
    return written;
}

int addBranch(QSqlDatabase db, const QString& uuid, const QString& name, const QString& code)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT INTO branches (business_id, branch_uuid, name, code, status, is_main) "
                             "VALUES ('default', ?, ?, ?, 'Active', 0)"));
    q.addBindValue(uuid);
    q.addBindValue(name);
    q.addBindValue(code);
    if (q.exec())
        return q.lastInsertId().toInt();
    std::fprintf(stderr, "branch %s not added: %s\n", qPrintable(code), qPrintable(q.lastError().text()));
    return 0;
}

QString series(int count, int from)
{
    return QStringLiteral("WITH RECURSIVE n(i) AS (SELECT %1 UNION ALL SELECT i + 1 FROM n WHERE i < %2) ")
        .arg(from)
        .arg(from + count - 1);
}

bool drainRows(QSqlQuery& q)
{
    if (!q.exec())
        return false;
    while (q.next()) {
    }
    return true;
}

bool fillCustomers(QSqlDatabase db, int count)
{
    return exec(db, series(count, 0) + QStringLiteral("INSERT INTO customers (customer_id, name, phone) "
                                                      "SELECT 'C' || i, 'Customer ' || i, '017' || "
                                                      "printf('%08d', i) FROM n"));
}

bool fillOwingSales(QSqlDatabase db, int count, int customers, int branchId)
{
    return exec(db, series(count) + QStringLiteral(
        "INSERT INTO sales (sale_id, customer_id, sale_date, total, paid, branch_id) "
        "SELECT 'D-INV-' || i, 'C' || (i % %1), datetime('2020-01-01', '+' || (i / 4) || ' minutes'), "
        "10 + (i % 500), CASE WHEN i % 7 = 0 THEN 0 ELSE 10 + (i % 500) END, %2 FROM n")
                        .arg(customers)
                        .arg(branchId));
}

std::vector<double> timeRuns(int repeats, const std::function<bool(int)>& run)
{
    std::vector<double> ms;
    for (int i = 0; i < repeats; ++i) {
        QElapsedTimer t;
        t.start();
        if (!run(i))
            return {};
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    return ms;
}

double timeMedian(int repeats, const std::function<void()>& run)
{
    return median(timeRuns(repeats, [&](int) {
        run();
        return true;
    }));
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

double msSince(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

double ratio(double a, double b)
{
    return b > 0 ? a / b : 0.0;
}

StallMeter::StallMeter(int intervalMs)
{
    m_ticker.setInterval(intervalMs);
    m_ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_ticker, &QTimer::timeout, &m_ticker, [this] {
        m_longest = std::max(m_longest, msSince(m_sinceTick));
        m_sinceTick.restart();
    });
    m_ticker.start();
    m_sinceTick.start();
}

double StallMeter::stop()
{
    m_ticker.stop();
    return std::max(m_longest, msSince(m_sinceTick));
}

} // namespace Bench
