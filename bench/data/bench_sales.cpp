// Cost of posting one sales invoice on a large shop: five lines (a serial item, a batch
// item and three plain items), cash into a money account and the outbox rows, on a
// database with 50,000 items, 1,000 customers and a given number of earlier sales (each
// with a line and a movement). Reported: p50 and p99 of the posting, against the same
// rows written by raw prepared SQL in one transaction in the same run, and the ratio. The
// raw write's outbox rows are those the first posting queued, with their payloads, so the
// baseline writes as many outbox rows and bytes as a posting does.
// Run by hand: ./bench_sales [earlier sales, default 10000] [postings, default 2000]
// Optional: BENCH_SALES_PROFILE=1 (SQLite time per statement, COMMIT percentiles, plans with
// a SCAN, the raw write's statements the same way and the pages each wrote to the log; with
// BENCH_SALES_PLANS=1 every plan step; the statements SQLite compiled again while kept, and
// with BENCH_SALES_VMSTEPS=1 the virtual machine steps and runs of every statement of the
// connection, triggers included), BENCH_SALES_TRACE=1 (the statements of one posting, the
// sixth or the one BENCH_SALES_TRACE_RUN names, -1 the untimed first),
// BENCH_SALES_PAGES=1 (the log frames of ten postings and ten raw writes, by table and
// index), BENCH_SALES_DUMP=<file> (every posted row, random ids and times normalised, to
// compare two builds), BENCH_SALES_SAVE=<file> (a copy of the file after the postings),
// BENCH_SALES_RAW_BLOCK=<n> (postings between two runs of raw writes, default 10; the number
// of postings or more times every raw write after the last posting), BENCH_SALES_NO_BUSINESS=1
// (post with no business signed in), BENCH_SALES_PAID=<amount> (paid at once on each sale of
// 400, default all of it), BENCH_SALES_DROP_TRIGGERS=<name,...> (the run without those
// triggers, dropped after the shop is filled, to say what they cost).

#include "benchsupport.h"
#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "data/postingreads.h"
#include "data/settings/sessioninfo.h"
#include "support/statementcounter.h"
#include "support/testenvironment.h"

#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlQuery>

#include <sqlite3.h>

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlRecord>

#include <time.h>

#include <algorithm>
#include <memory>
#include <cstdio>
#include <vector>

namespace {

using namespace Bench;

constexpr int kItems = 50000;
constexpr int kCustomers = 1000;
constexpr int kSerialItems = 100;   // items 1..100
constexpr int kSerialsEach = 200;
constexpr int kBatchItems = 100;    // items 101..200

bool fill(QSqlDatabase db, int branch, int sales)
{
    bool ok = exec(db, QStringLiteral("BEGIN"));
    ok = ok && exec(db, series(kItems) + QStringLiteral(
        "INSERT INTO items (item_code, name, sku, purchase_price, sale_price, is_active, track_serial, item_type) "
        "SELECT 'ITM-' || printf('%06d', i), 'Item ' || i, 'SKU-' || printf('%06d', i), 10 + i % 90, "
        "20 + i % 90, 1, CASE WHEN i <= %1 THEN 1 ELSE 0 END, 'Product' FROM n").arg(kSerialItems));
    ok = ok && exec(db, QStringLiteral(
        "INSERT OR IGNORE INTO item_branches (item_id, branch_id, purchase_price, sale_price, assigned_by) "
        "SELECT id, %1, purchase_price, sale_price, 'app' FROM items").arg(branch));
    ok = ok && exec(db, QStringLiteral(
        "INSERT OR REPLACE INTO item_branch_stock (item_id, branch_id, qty) SELECT id, %1, "
        "CASE WHEN id <= %2 THEN %3 ELSE 100000 END FROM items").arg(branch).arg(kSerialItems).arg(kSerialsEach));
    ok = ok && exec(db, series(kSerialItems * kSerialsEach) + QStringLiteral(
        "INSERT INTO item_serials (item_id, serial_no, status, branch_id) "
        "SELECT 1 + (i - 1) % %1, 'SN-' || i, 'In Stock', %2 FROM n").arg(kSerialItems).arg(branch));
    ok = ok && exec(db, series(kBatchItems) + QStringLiteral(
        "INSERT INTO item_batches (item_id, branch_id, batch_no, expiry_date, qty_in, qty_remaining, source_type, "
        "source_ref) SELECT %1 + i, %2, 'B' || i, date('now','+400 days'), 100000, 100000, 'opening', 'OPEN-' || i "
        "FROM n").arg(kSerialItems).arg(branch));
    ok = ok && fillCustomers(db, kCustomers);
    ok = ok && exec(db, series(sales) + QStringLiteral(
        "INSERT INTO sales (sale_id, customer_id, total, paid, branch_id, sale_date) "
        "SELECT 'D-INV-' || printf('%05d', i), 'C' || (i % %1), 100, 100, %2, "
        "datetime('2024-01-01', '+' || (i / 1400) || ' hours') FROM n").arg(kCustomers).arg(branch));
    ok = ok && exec(db, series(sales) + QStringLiteral(
        "INSERT INTO sale_lines (sale_id, item_id, item_name, qty, unit_price, line_total) "
        "SELECT 'D-INV-' || printf('%05d', i), 201 + i % 40000, 'Item', 1, 100, 100 FROM n"));
    ok = ok && exec(db, series(sales) + QStringLiteral(
        "INSERT INTO stock_movements (item_id, branch_id, qty, unit_cost, movement, note) "
        "SELECT 201 + i % 40000, %1, -1, 100, 'OUT', 'D-INV-' || printf('%05d', i) FROM n").arg(branch));
    ok = ok && exec(db, QStringLiteral("INSERT INTO accounts (name, account_type, account_number, balance, is_closed, "
                                       "branch_id) VALUES ('Cash', 'Asset', 'AC-1', 0, 0, %1)").arg(branch));
    ok = ok && exec(db, QStringLiteral("COMMIT"));
    return ok;
}

// Time SQLite spends in each statement text (trigger bodies included in their caller),
// summed over the postings, for BENCH_SALES_PROFILE.
struct StatementTimes
{
    QHash<QString, QPair<qint64, int>> byText;
    std::vector<double> commits; // milliseconds of each COMMIT

    static int onProfile(unsigned type, void* context, void* statement, void* elapsed)
    {
        if (type != SQLITE_TRACE_PROFILE || !context)
            return 0;
        const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
        auto* self = static_cast<StatementTimes*>(context);
        auto& entry = self->byText[QString::fromUtf8(sql ? sql : "?")];
        entry.first += *static_cast<qint64*>(elapsed);
        ++entry.second;
        if (sql && qstrcmp(sql, "COMMIT") == 0)
            self->commits.push_back(double(*static_cast<qint64*>(elapsed)) / 1e6);
        return 0;
    }

    bool attach(QSqlDatabase db)
    {
        const QVariant handle = db.driver()->handle();
        if (qstrcmp(handle.typeName(), "sqlite3*") != 0)
            return false;
        auto* connection = *static_cast<sqlite3* const*>(handle.constData());
        return connection
            && sqlite3_trace_v2(connection, SQLITE_TRACE_PROFILE, &StatementTimes::onProfile, this) == SQLITE_OK;
    }

    // Statements of the posting whose plan walks a whole table or index (a SCAN step):
    // none of them may grow with the shop.
    void printScans(QSqlDatabase db) const
    {
        int scans = 0;
        for (auto it = byText.cbegin(); it != byText.cend(); ++it) {
            const QString sql = it.key().trimmed();
            if (!sql.startsWith(QLatin1String("SELECT")) && !sql.startsWith(QLatin1String("UPDATE"))
                && !sql.startsWith(QLatin1String("DELETE")))
                continue;
            for (const QString& step : StatementCounter::plan(db, sql).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
                if (qEnvironmentVariableIsSet("BENCH_SALES_PLANS"))
                    std::printf("  step: %s -- %s\n", qPrintable(step), qPrintable(sql.simplified().left(90)));
                if (step.startsWith(QLatin1String("SCAN")) && !step.contains(QLatin1String("CONSTANT ROW"))) {
                    std::printf("  plan: %s -- %s\n", qPrintable(step), qPrintable(sql.simplified().left(100)));
                    ++scans;
                }
            }
        }
        std::printf("statements of the posting with a SCAN step in their plan: %d\n", scans);
    }

    static void detach(QSqlDatabase db)
    {
        const QVariant handle = db.driver()->handle();
        if (qstrcmp(handle.typeName(), "sqlite3*") == 0)
            sqlite3_trace_v2(*static_cast<sqlite3* const*>(handle.constData()), 0, nullptr, nullptr);
    }

    void print(int postings) const
    {
        QList<QPair<qint64, QString>> rows;
        qint64 total = 0;
        int statements = 0;
        for (auto it = byText.cbegin(); it != byText.cend(); ++it) {
            rows.append({it.value().first, it.key()});
            total += it.value().first;
            statements += it.value().second;
        }
        std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        std::printf("SQLite time per posting %.3f ms in %.1f statements; COMMIT p50 %.3f ms, p99 %.3f ms (WAL "
                    "checkpoints run inside some of them); the costliest:\n",
                    double(total) / 1e6 / postings, double(statements) / postings, percentile(commits, 0.5),
                    percentile(commits, 0.99));
        for (int i = 0; i < std::min<int>(40, int(rows.size())); ++i)
            std::printf("  %7.3f ms x%5.2f  %s\n", double(rows[i].first) / 1e6 / postings,
                        double(byText.value(rows[i].second).second) / postings,
                        qPrintable(rows[i].second.simplified().left(110)));
    }
};

// The pages postings and raw writes put into the log, by table or index, for
// BENCH_SALES_PAGES: the log's frames written since a mark (of the log's generation, so a
// log started over meanwhile is read from its start), summed over a few writes.
struct PageCount
{
    struct Mark
    {
        qint64 size = 0;
        quint32 salt = 0;
    };

    static QString walPath(QSqlDatabase db) { return db.databaseName() + QStringLiteral("-wal"); }

    static quint32 be32(const QByteArray& bytes, qsizetype at)
    {
        return (quint32(quint8(bytes[at])) << 24) | (quint32(quint8(bytes[at + 1])) << 16)
            | (quint32(quint8(bytes[at + 2])) << 8) | quint32(quint8(bytes[at + 3]));
    }

    // Where the log's frames of its generation end now.
    static Mark mark(QSqlDatabase db)
    {
        QFile wal(walPath(db));
        Mark m;
        if (!wal.open(QIODevice::ReadOnly))
            return m;
        const QByteArray bytes = wal.readAll();
        if (bytes.size() < 32)
            return m;
        m.salt = be32(bytes, 16);
        m.size = end(bytes, 32);
        return m;
    }

    // The offset after the last frame of the log's generation from `at` on.
    static qsizetype end(const QByteArray& bytes, qsizetype at)
    {
        const qsizetype step = 24 + qsizetype(be32(bytes, 8));
        while (at + step <= bytes.size() && be32(bytes, at + 8) == be32(bytes, 16)
               && be32(bytes, at + 12) == be32(bytes, 20))
            at += step;
        return at;
    }

    QHash<QString, double> byName;
    int frames = 0;
    int writes = 0;

    void add(QSqlDatabase db, const Mark& from)
    {
        QFile wal(walPath(db));
        if (!wal.open(QIODevice::ReadOnly))
            return;
        const QByteArray bytes = wal.readAll();
        if (bytes.size() < 32)
            return;
        const qsizetype pageSize = be32(bytes, 8);
        const quint32 salt1 = be32(bytes, 16);
        const quint32 salt2 = be32(bytes, 20);
        const qsizetype step = 24 + pageSize;
        const qsizetype first = salt1 == from.salt && from.size > 32 ? from.size : 32;
        QHash<quint32, int> pages;
        for (qsizetype at = first; at + step <= bytes.size(); at += step) {
            if (be32(bytes, at + 8) != salt1 || be32(bytes, at + 12) != salt2)
                break;
            ++pages[be32(bytes, at)];
            ++frames;
        }
        QSqlQuery q(db);
        q.exec(QStringLiteral("SELECT name, pageno FROM dbstat"));
        while (q.next()) {
            const auto it = pages.constFind(quint32(q.value(1).toLongLong()));
            if (it != pages.cend())
                byName[q.value(0).toString()] += *it;
        }
        ++writes;
    }

    void print(const char* what) const
    {
        QList<QPair<double, QString>> rows;
        for (auto it = byName.cbegin(); it != byName.cend(); ++it)
            rows.append({it.value(), it.key()});
        std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        const double n = std::max(1, writes);
        std::printf("%s: %.1f log frames a write over %d writes, by table or index:\n", what, frames / n, writes);
        for (const auto& row : rows)
            std::printf("  %5.1f  %s\n", row.first / n, qPrintable(row.second));
    }
};

// Every row the postings wrote, with random ids and clock times replaced in order of
// appearance, for BENCH_SALES_DUMP=<file>: two builds that must write the same rows
// give the same file.
void dumpPostedRows(QSqlDatabase db, const QString& path, int sales)
{
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    const QStringList reads{
        QStringLiteral("SELECT * FROM sales WHERE id>%1 ORDER BY id").arg(sales),
        QStringLiteral("SELECT * FROM sale_lines WHERE id>%1 ORDER BY id").arg(sales),
        QStringLiteral("SELECT * FROM stock_movements WHERE id>%1 ORDER BY id").arg(sales),
        QStringLiteral("SELECT * FROM item_branch_stock WHERE updated_at IS NOT NULL AND qty NOT IN (%1, 100000) "
                       "ORDER BY id").arg(kSerialsEach),
        QStringLiteral("SELECT * FROM item_serials WHERE status<>'In Stock' ORDER BY id"),
        QStringLiteral("SELECT * FROM item_batches ORDER BY id"),
        QStringLiteral("SELECT * FROM item_batch_sales ORDER BY id"),
        QStringLiteral("SELECT * FROM accounts ORDER BY id"),
        QStringLiteral("SELECT * FROM account_transactions ORDER BY id"),
        QStringLiteral("SELECT * FROM payment_links ORDER BY rowid"),
        QStringLiteral("SELECT * FROM sync_outbox ORDER BY id"),
        QStringLiteral("SELECT * FROM seq_number_marks ORDER BY rowid"),
    };
    static const QRegularExpression random(QStringLiteral(
        "[0-9a-f]{8}-?[0-9a-f]{4}-?[0-9a-f]{4}-?[0-9a-f]{4}-?[0-9a-f]{12}|\\d{4}-\\d\\d-\\d\\d[ T]\\d\\d:\\d\\d:\\d\\d"));
    QHash<QString, QString> seen;
    for (const QString& sql : reads) {
        QSqlQuery q(db);
        if (!q.exec(sql)) {
            out.write(("-- " + sql + " failed\n").toUtf8());
            continue;
        }
        out.write(("-- " + sql + "\n").toUtf8());
        while (q.next()) {
            QStringList fields;
            const QSqlRecord record = q.record();
            for (int i = 0; i < record.count(); ++i) {
                QString value = q.value(i).toString();
                QString normal;
                qsizetype last = 0;
                auto it = random.globalMatch(value);
                while (it.hasNext()) {
                    const auto m = it.next();
                    normal += value.mid(last, m.capturedStart() - last);
                    const QString key = m.captured();
                    const bool clock = key.contains(QLatin1Char(':'));
                    if (clock) {
                        normal += QStringLiteral("<time>");
                    } else {
                        if (!seen.contains(key))
                            seen.insert(key, QStringLiteral("<id%1>").arg(seen.size()));
                        normal += seen.value(key);
                    }
                    last = m.capturedEnd();
                }
                normal += value.mid(last);
                fields << record.fieldName(i) + QLatin1Char('=') + normal;
            }
            out.write((fields.join(QLatin1Char('|')) + QLatin1Char('\n')).toUtf8());
        }
    }
}

// CPU time of this thread in milliseconds: on a shared machine it moves less than the
// elapsed time when other work competes for the processors.
double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// Pages the connection wrote into the log since the last call (for BENCH_SALES_PROFILE).
qint64 pagesWritten(QSqlDatabase db)
{
    sqlite3* handle = PostingReads::sqliteHandle(db);
    int pages = 0;
    int unused = 0;
    if (handle)
        sqlite3_db_status(handle, SQLITE_DBSTATUS_CACHE_WRITE, &pages, &unused, 1);
    return pages;
}

QVariantMap saleLine(int item, double qty, const QString& serial = QString())
{
    return {{QStringLiteral("item_id"), item}, {QStringLiteral("item_name"), QStringLiteral("Item %1").arg(item)},
            {QStringLiteral("qty"), qty}, {QStringLiteral("unit_price"), 50}, {QStringLiteral("line_total"), qty * 50},
            {QStringLiteral("serial_no"), serial}};
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int sales = countArgument(argc, argv, 10000, 1);
    const int postings = argc > 2 ? std::max(10, atoi(argv[2])) : 2000;
    quietLogging();

    TestEnvironment env;
    if (!openAsOwner())
        return 1;
    DatabaseManager& dm = DatabaseManager::instance();
    // A signed-in shop: its outbox rows carry the business.
    if (!qEnvironmentVariableIsSet("BENCH_SALES_NO_BUSINESS"))
        SessionInfo::current().businessId = QStringLiteral("biz-bench");
    const int branch = dm.currentBranchId();
    QSqlDatabase db = dm.database();
    QElapsedTimer timer;
    timer.start();
    if (branch <= 0 || !fill(db, branch, sales))
        return 1;
    // BENCH_SALES_DROP_TRIGGERS=<name,name,...>: the run without those triggers, to say
    // what they cost a posting and a raw write.
    for (const QString& trigger : qEnvironmentVariable("BENCH_SALES_DROP_TRIGGERS").split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        if (!exec(db, QStringLiteral("DROP TRIGGER IF EXISTS \"%1\"").arg(trigger.trimmed())))
            return 1;
    }
    QSqlQuery acc(db);
    acc.exec(QStringLiteral("SELECT MAX(id) FROM accounts"));
    const int accountId = acc.next() ? acc.value(0).toInt() : 0;
    acc.finish();
    std::printf("filled %d items, %d customers, %d sales with a line and a movement each in %.1f s\n", kItems,
                kCustomers, sales, double(timer.elapsed()) / 1000.0);

    StatementTimes statementTimes;
    StatementTimes rawTimes;
    const bool profile = qEnvironmentVariableIsSet("BENCH_SALES_PROFILE");


    // The same rows by raw prepared SQL, one transaction per sale. Raw writes follow every
    // ten postings, so a change in the machine's speed during the run moves both alike.
    QSqlQuery head(db), ln(db), ser(db), stock(db), mv(db), batch(db), batchSale(db), money(db), outbox(db);
    head.prepare(QStringLiteral("INSERT INTO sales (sale_id, customer_id, customer_name, customer_phone, sale_date, "
                                "subtotal, discount, total, paid, advance_applied, payment_method, notes, "
                                "created_by, branch_id, invoice_settings_json) VALUES (?,?,'Customer','',"
                                "'2026-03-10',400,0,400,400,0,'Cash','','Admin',?,'')"));
    ln.prepare(QStringLiteral("INSERT INTO sale_lines (sale_id, item_id, item_name, sku, qty, unit_price, line_total, "
                              "serial_no, sale_qty, conversion_rate, sale_unit_price, bonus_qty, unit_cost) "
                              "VALUES (?,?,'Item','',?,50,50,?,1,1,50,0,10)"));
    ser.prepare(QStringLiteral("UPDATE item_serials SET status='Sold', ref_note=? WHERE item_id=? AND serial_no=? "
                               "AND branch_id=?"));
    stock.prepare(QStringLiteral("UPDATE item_branch_stock SET qty=qty-? WHERE item_id=? AND branch_id=?"));
    mv.prepare(QStringLiteral("INSERT INTO stock_movements (item_id, branch_id, warehouse_id, qty, unit_cost, "
                              "movement, note) VALUES (?,?,0,?,50,'OUT',?)"));
    batch.prepare(QStringLiteral("UPDATE item_batches SET qty_remaining=qty_remaining-? WHERE item_id=? "
                                 "AND branch_id=?"));
    batchSale.prepare(QStringLiteral("INSERT INTO item_batch_sales (sale_id, item_id, batch_id, qty, branch_id) "
                                     "VALUES (?,?,1,?,?)"));
    money.prepare(QStringLiteral("INSERT INTO account_transactions (account_id, type, description, payment_method, "
                                 "reference, debit, credit, added_by, branch_id) VALUES (?,'Sell','Sale payment',"
                                 "'Cash',?,0,400,'Admin',?)"));
    outbox.prepare(QStringLiteral("INSERT INTO sync_outbox (outbox_id, record_type, record_id, operation, "
                                  "business_id, device_id, payload, status) VALUES (?,?,?,?,'biz-bench','d',?,"
                                  "'pending')"));
    // The outbox rows of the first posting, copied by every raw write (read after it).
    struct QueuedRow
    {
        QString type;
        QString operation;
        QString payload;
    };
    QList<QueuedRow> queuedRows;
    qlonglong outboxBefore = 0;
    {
        QSqlQuery q(db);
        if (q.exec(QStringLiteral("SELECT COALESCE(MAX(id),0) FROM sync_outbox")) && q.next())
            outboxBefore = q.value(0).toLongLong();
    }
    std::vector<double> raw;
    std::vector<double> rawCpu; // thread CPU time of each raw write
    PageCount rawPageCount;
    PageCount postingPageCount;
    std::vector<double> rawPagesWritten;
    std::vector<double> postingPages;
    int rawUnsold = 0;  // raw writes whose serial update found no unit in stock
    // Kept out of line: a profile of the run (valgrind's callgrind) counts the raw writes by
    // this function's name, main::{lambda(int)#1}.
    auto rawWrite = [&](int run) __attribute__((noinline)) {
        const QString saleId = QStringLiteral("RAW-%1").arg(run);
        const int serialItem = 1 + run % kSerialItems;
        // One of the item's own serials in stock, taken from the top (the postings take
        // theirs from the bottom), so the raw write sells a unit as a posting does.
        const QString serial =
            QStringLiteral("SN-%1").arg(serialItem + kSerialItems * (kSerialsEach - 1 - run / kSerialItems));
        const int batchItem = kSerialItems + 1 + run % kBatchItems;
        const int plain = 201 + (run * 11) % 49000;
        const int items[5] = {serialItem, batchItem, plain, plain + 1, plain + 2};
        const bool rawPages = qEnvironmentVariableIsSet("BENCH_SALES_PAGES") && run >= 10 && run < 20;
        const PageCount::Mark rawWalFrom = rawPages ? PageCount::mark(db) : PageCount::Mark{};
        const double cpuStart = threadCpuMs();
        QElapsedTimer t;
        t.start();
        pagesWritten(db);
        exec(db, QStringLiteral("BEGIN"));
        head.addBindValue(saleId);
        head.addBindValue(QStringLiteral("C1"));
        head.addBindValue(branch);
        head.exec();
        ser.addBindValue(saleId);
        ser.addBindValue(serialItem);
        ser.addBindValue(serial);
        ser.addBindValue(branch);
        if (!ser.exec() || ser.numRowsAffected() != 1)
            ++rawUnsold;
        batch.addBindValue(2);
        batch.addBindValue(batchItem);
        batch.addBindValue(branch);
        batch.exec();
        batchSale.addBindValue(saleId);
        batchSale.addBindValue(batchItem);
        batchSale.addBindValue(2);
        batchSale.addBindValue(branch);
        batchSale.exec();
        for (int item : items) {
            stock.addBindValue(1);
            stock.addBindValue(item);
            stock.addBindValue(branch);
            stock.exec();
            mv.addBindValue(item);
            mv.addBindValue(branch);
            mv.addBindValue(-1);
            mv.addBindValue(saleId);
            mv.exec();
            ln.addBindValue(saleId);
            ln.addBindValue(item);
            ln.addBindValue(1);
            ln.addBindValue(item == serialItem ? serial : QString());
            ln.exec();
        }
        money.addBindValue(accountId);
        money.addBindValue(saleId);
        money.addBindValue(branch);
        money.exec();
        int row = 0;
        for (const QueuedRow& queued : std::as_const(queuedRows)) {
            const QString id = QStringLiteral("%1-%2").arg(saleId).arg(row++);
            outbox.addBindValue(id);
            outbox.addBindValue(queued.type);
            outbox.addBindValue(id);
            outbox.addBindValue(queued.operation);
            outbox.addBindValue(queued.payload);
            outbox.exec();
        }
        exec(db, QStringLiteral("COMMIT"));
        raw.push_back(msSince(t));
        rawCpu.push_back(threadCpuMs() - cpuStart);
        rawPagesWritten.push_back(double(pagesWritten(db)));
        if (rawPages)
            rawPageCount.add(db, rawWalFrom);
    };

    // Postings between two runs of raw writes (BENCH_SALES_RAW_BLOCK, default 10; the
    // number of postings puts every raw write after the last posting).
    const int rawBlock = std::max(1, qEnvironmentVariableIntValue("BENCH_SALES_RAW_BLOCK") > 0
                                         ? qEnvironmentVariableIntValue("BENCH_SALES_RAW_BLOCK")
                                         : 10);

    // Warm-up: the first posting, untimed, also shows the outbox rows a posting queues.
    QString err;
    std::vector<double> runs;
    std::vector<double> cpuRuns;
    int failed = 0;
    // What each sale has paid at once: the whole 400 unless BENCH_SALES_PAID says otherwise
    // (a sale left owing part of it).
    const double paidNow = qEnvironmentVariableIsSet("BENCH_SALES_PAID")
        ? qEnvironmentVariable("BENCH_SALES_PAID").toDouble()
        : 400.0;
    for (int run = -1; run < postings; ++run) {
        const int serialItem = 1 + (run + 1) % kSerialItems;
        const int serialIndex = (run + 1) / kSerialItems;
        const QString serial = QStringLiteral("SN-%1").arg(serialIndex * kSerialItems + serialItem);
        const int batchItem = kSerialItems + 1 + (run + 1) % kBatchItems;
        const int plain = 201 + ((run + 1) * 7) % 49000;
        const QList<QVariantMap> lines{saleLine(serialItem, 1, serial), saleLine(batchItem, 2), saleLine(plain, 1),
                                       saleLine(plain + 1, 3), saleLine(plain + 2, 1)};
        QVariantMap header{{QStringLiteral("customer_id"), QStringLiteral("C%1").arg((run + 1) % kCustomers)},
                           {QStringLiteral("customer_name"), QStringLiteral("Customer")},
                           {QStringLiteral("sale_date"), QStringLiteral("2026-03-10 10:00:00")},
                           {QStringLiteral("subtotal"), 400}, {QStringLiteral("total"), 400},
                           {QStringLiteral("paid"), paidNow}, {QStringLiteral("payment_method"), QStringLiteral("Cash")},
                           {QStringLiteral("_cash_to_post"), paidNow}, {QStringLiteral("_cash_account_id"), accountId}};
        std::unique_ptr<StatementCounter> counter;
        if (qEnvironmentVariableIsSet("BENCH_SALES_TRACE")
            && run == (qEnvironmentVariableIsSet("BENCH_SALES_TRACE_RUN") ? qEnvironmentVariableIntValue("BENCH_SALES_TRACE_RUN") : 5))
            counter = std::make_unique<StatementCounter>(db);
        if (profile && run == 0)
            statementTimes.attach(db);
        const bool pages = qEnvironmentVariableIsSet("BENCH_SALES_PAGES") && run >= 10 && run < 20;
        const PageCount::Mark walFrom = pages ? PageCount::mark(db) : PageCount::Mark{};
        pagesWritten(db);
        const double cpuStart = threadCpuMs();
        QElapsedTimer t;
        t.start();
        const QString saleId = dm.createSale(header, lines, &err);
        const double ms = msSince(t);
        const double cpuMs = threadCpuMs() - cpuStart;
        if (run >= 0)
            postingPages.push_back(double(pagesWritten(db)));
        if (pages)
            postingPageCount.add(db, walFrom);
        if (counter) {
            for (const QString& s : counter->statements())
                std::printf("SQL %s\n", qPrintable(s.left(150)));
            counter.reset();
        }
        if (saleId.isEmpty()) {
            if (++failed == 1)
                std::fprintf(stderr, "posting failed: %s\n", qPrintable(err));
            continue;
        }
        if (run < 0) {
            QSqlQuery q(db);
            q.prepare(QStringLiteral("SELECT record_type, operation, payload FROM sync_outbox WHERE id>? ORDER BY id"));
            q.addBindValue(outboxBefore);
            if (q.exec()) {
                while (q.next())
                    queuedRows.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toString()});
            }
            qsizetype bytes = 0;
            for (const QueuedRow& queued : std::as_const(queuedRows))
                bytes += queued.payload.toUtf8().size();
            std::printf("a posting queues %lld outbox rows with %lld payload bytes; each raw write copies them\n",
                        static_cast<long long>(queuedRows.size()), static_cast<long long>(bytes));
        }
        if (run >= 0) {
            runs.push_back(ms);
            cpuRuns.push_back(cpuMs);
            // Ten postings, then their ten raw writes: consecutive sales of the shop stay
            // consecutive, as they are at a till.
            if (run % rawBlock == rawBlock - 1 || run == postings - 1) {
                if (profile)
                    rawTimes.attach(db);
                for (int r = run - run % rawBlock; r <= run; ++r)
                    rawWrite(r);
                if (profile)
                    statementTimes.attach(db);
            }
        }
    }

    // BENCH_SALES_SAVE=<file>: a copy of the file after the postings, to read its schema and
    // plans by hand.
    if (const QString saveTo = qEnvironmentVariable("BENCH_SALES_SAVE"); !saveTo.isEmpty()) {
        QSqlQuery save(db);
        save.prepare(QStringLiteral("VACUUM INTO ?"));
        save.addBindValue(saveTo);
        if (!save.exec())
            std::printf("the copy of the file was not saved\n");
    }

    const QString dumpPath = qEnvironmentVariable("BENCH_SALES_DUMP");
    if (!dumpPath.isEmpty())
        dumpPostedRows(db, dumpPath, sales);

    if (qEnvironmentVariableIsSet("BENCH_SALES_PAGES")) {
        postingPageCount.print("postings");
        rawPageCount.print("raw writes");
    }

    if (profile) {
        StatementTimes::detach(db);
        statementTimes.print(int(runs.size()));
        statementTimes.printScans(db);
        std::printf("raw SQL of the same rows: ");
        rawTimes.print(int(raw.size()));
        std::printf("pages written to the log: p50 %.0f, p90 %.0f a posting; p50 %.0f, p90 %.0f a raw write\n",
                    percentile(postingPages, 0.5), percentile(postingPages, 0.9), percentile(rawPagesWritten, 0.5),
                    percentile(rawPagesWritten, 0.9));
    }

    if (profile) {
        // Statements SQLite compiled again while they were kept (a schema change, or a bound
        // value their plan depends on): each recompile costs as much as its first prepare.
        if (sqlite3* handle = PostingReads::sqliteHandle(db)) {
            const bool steps = qEnvironmentVariableIsSet("BENCH_SALES_VMSTEPS");
            int statements = 0;
            int compiles = 0;
            for (sqlite3_stmt* st = sqlite3_next_stmt(handle, nullptr); st; st = sqlite3_next_stmt(handle, st)) {
                const int again = sqlite3_stmt_status(st, SQLITE_STMTSTATUS_REPREPARE, 0);
                const QString sql = QString::fromUtf8(sqlite3_sql(st)).simplified();
                statements += again > 0 ? 1 : 0;
                compiles += again;
                if (steps)
                    std::printf("  vmsteps %9d runs %6d compiled again %d  %s\n",
                                sqlite3_stmt_status(st, SQLITE_STMTSTATUS_VM_STEP, 0),
                                sqlite3_stmt_status(st, SQLITE_STMTSTATUS_RUN, 0), again, qPrintable(sql.left(140)));
            }
            std::printf("statements of the connection compiled again while kept: %d, %d times in all\n", statements,
                        compiles);
        }
    }

    if (rawUnsold > 0)
        std::printf("raw writes that sold no serial unit: %d (their baseline is short of a posting's rows)\n", rawUnsold);
    // On a busy machine the time a write waits for a processor moves the elapsed times; the
    // thread's CPU time moves less.
    std::printf("thread CPU time of a posting: p50 %.3f ms; of a raw write p50 %.3f ms; ratio p50 %.2f\n",
                percentile(cpuRuns, 0.5), percentile(rawCpu, 0.5), ratio(percentile(cpuRuns, 0.5), percentile(rawCpu, 0.5)));
    const double p50 = percentile(runs, 0.5);
    const double p99 = percentile(runs, 0.99);
    const double rawP50 = percentile(raw, 0.5);
    std::printf("posting a 5-line sale (serial, batch, cash, outbox) with %d earlier sales: %zu postings, "
                "%d failed; p50 %.3f ms, p99 %.3f ms; raw SQL of the same rows p50 %.3f ms; ratio p50 %.2f\n",
                sales, runs.size(), failed, p50, p99, rawP50, ratio(p50, rawP50));
    return failed ? 1 : 0;
}
