#include "data/reports/returnedinvoicedays.h"
#include "data/schema/openschema.h"

#include "data/schema/keptafteropen.h"
#include "data/transactionguard.h"

#include <QDir>
#include <QDebug>
#include <QHash>
#include <QMap>
#include <QMutex>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariantList>

namespace ReturnedInvoiceDays {

namespace {

const QString kTable = QStringLiteral("returned_invoice_days");

struct KeptObject
{
    QString name;
    QString create;
};

QString tableSql()
{
    return QStringLiteral("CREATE TABLE %1 (branch_id INTEGER NOT NULL, day TEXT NOT NULL, "
                          "invoices INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (branch_id, day)) WITHOUT ROWID")
        .arg(kTable);
}

// The kept day of the sale `row`, as its sale day sums key it.
QString saleDay(const QString& row)
{
    return QStringLiteral("COALESCE(substr(%1.sale_date,1,10),'')").arg(row);
}

// The sale `row` has a return of its own branch. Every look-up goes by the invoice number
// (the returns' idx_sr_sale, the sales' unique number): the branch is only compared, its
// column written "+branch_id" so that SQLite does not search by it instead (its branch
// index holds every return or sale of the branch).
QString saleHasReturn(const QString& row)
{
    return QStringLiteral("EXISTS (SELECT 1 FROM sale_returns r WHERE r.sale_invoice = %1.sale_id "
                          "AND +r.branch_id = %1.branch_id)")
        .arg(row);
}

// The sale `row` (a row of the trigger) counts on its day when it has a return.
QString saleIn(const QString& row)
{
    return QStringLiteral("INSERT INTO %1 (branch_id, day, invoices) SELECT %2.branch_id, %3, 1 "
                          "WHERE %2.branch_id IS NOT NULL AND %4 "
                          "ON CONFLICT(branch_id, day) DO UPDATE SET invoices = invoices + 1;")
        .arg(kTable, row, saleDay(row), saleHasReturn(row));
}

QString saleOut(const QString& row)
{
    return QStringLiteral("UPDATE %1 SET invoices = invoices - 1 WHERE branch_id = %2.branch_id AND day = %3 AND %4;")
        .arg(kTable, row, saleDay(row), saleHasReturn(row));
}

// Another return than `row` for the same invoice and branch.
QString otherReturn(const QString& row, bool excludeSelf)
{
    return QStringLiteral("EXISTS (SELECT 1 FROM sale_returns r WHERE r.sale_invoice = %1.sale_invoice "
                          "AND +r.branch_id = %1.branch_id%2)")
        .arg(row, excludeSelf ? QStringLiteral(" AND r.id <> %1.id").arg(row) : QString());
}

// The first return of an invoice (a return row of the trigger, already written) makes
// its sale count.
QString returnIn(const QString& row)
{
    return QStringLiteral("INSERT INTO %1 (branch_id, day, invoices) SELECT s.branch_id, %2, 1 FROM sales s "
                          "WHERE s.sale_id = %3.sale_invoice AND +s.branch_id = %3.branch_id AND NOT %4 "
                          "ON CONFLICT(branch_id, day) DO UPDATE SET invoices = invoices + 1;")
        .arg(kTable, saleDay(QStringLiteral("s")), row, otherReturn(row, true));
}

// The last return of an invoice gone (the row of the trigger no longer is the invoice's).
QString returnOut(const QString& row)
{
    return QStringLiteral("UPDATE %1 SET invoices = invoices - 1 WHERE (branch_id, day) = (SELECT s.branch_id, %2 "
                          "FROM sales s WHERE s.sale_id = %3.sale_invoice AND +s.branch_id = %3.branch_id) AND NOT %4;")
        .arg(kTable, saleDay(QStringLiteral("s")), row, otherReturn(row, false));
}

QList<KeptObject> triggers()
{
    const QString newRow = QStringLiteral("NEW");
    const QString oldRow = QStringLiteral("OLD");
    const QString sales = QStringLiteral("trg_sales_returned_inv_");
    const QString returns = QStringLiteral("trg_sale_returns_returned_inv_");
    const QString saleMoved = QStringLiteral("OLD.sale_id IS NOT NEW.sale_id OR OLD.branch_id IS NOT NEW.branch_id "
                                             "OR %1 IS NOT %2")
                                  .arg(saleDay(oldRow), saleDay(newRow));
    const QString returnMoved =
        QStringLiteral("OLD.sale_invoice IS NOT NEW.sale_invoice OR OLD.branch_id IS NOT NEW.branch_id");
    return {
        {sales + QStringLiteral("insert"),
         QStringLiteral("CREATE TRIGGER %1insert AFTER INSERT ON sales BEGIN %2 END").arg(sales, saleIn(newRow))},
        {sales + QStringLiteral("delete"),
         QStringLiteral("CREATE TRIGGER %1delete AFTER DELETE ON sales BEGIN %2 END").arg(sales, saleOut(oldRow))},
        {sales + QStringLiteral("update"),
         QStringLiteral("CREATE TRIGGER %1update AFTER UPDATE OF sale_id, branch_id, sale_date ON sales WHEN %2 "
                        "BEGIN %3 %4 END")
             .arg(sales, saleMoved, saleOut(oldRow), saleIn(newRow))},
        {returns + QStringLiteral("insert"),
         QStringLiteral("CREATE TRIGGER %1insert AFTER INSERT ON sale_returns BEGIN %2 END").arg(returns, returnIn(newRow))},
        {returns + QStringLiteral("delete"),
         QStringLiteral("CREATE TRIGGER %1delete AFTER DELETE ON sale_returns BEGIN %2 END")
             .arg(returns, returnOut(oldRow))},
        {returns + QStringLiteral("update"),
         QStringLiteral("CREATE TRIGGER %1update AFTER UPDATE OF sale_invoice, branch_id ON sale_returns WHEN %2 "
                        "BEGIN %3 %4 END")
             .arg(returns, returnMoved, returnOut(oldRow), returnIn(newRow))},
    };
}

// The counts as the returns give them, by branch and day: each invoice and branch that has
// a return looked up with its sale, so the pass costs the returns, not the sales.
QString freshCountsSql()
{
    return QStringLiteral("SELECT s.branch_id, %1, COUNT(*) FROM (SELECT DISTINCT sale_invoice, branch_id "
                          "FROM sale_returns WHERE branch_id IS NOT NULL) r CROSS JOIN sales s "
                          "ON s.sale_id = r.sale_invoice AND +s.branch_id = r.branch_id GROUP BY 1, 2")
        .arg(saleDay(QStringLiteral("s")));
}

bool inPlace(const QSqlDatabase& db, bool* ok)
{
    const QString table = QString(kTable);
    const std::optional<QList<OpenSchema::Object>> rows = OpenSchema::select(
        db,
        QStringLiteral("SELECT name, sql FROM sqlite_master WHERE (type = 'table' AND name = '%1') OR "
                       "(type = 'trigger' AND (name LIKE 'trg\\_sales\\_returned\\_inv\\_%' ESCAPE '\\' "
                       "OR name LIKE 'trg\\_sale\\_returns\\_returned\\_inv\\_%' ESCAPE '\\'))")
            .arg(table),
        [&](const OpenSchema::Object& o) {
            return (o.type == QLatin1String("table") && o.name == table)
                || (o.type == QLatin1String("trigger")
                    && (OpenSchema::like(u"trg\\_sales\\_returned\\_inv\\_%", o.name, u'\\')
                        || OpenSchema::like(u"trg\\_sale\\_returns\\_returned\\_inv\\_%", o.name, u'\\')));
        });
    if (!rows) {
        *ok = false;
        return false;
    }
    QSqlQuery q(db);
    q.setForwardOnly(true);
    QHash<QString, QString> stored;
    for (const OpenSchema::Object& o : *rows)
        stored.insert(o.name, o.sql);
    if (stored.value(kTable) != tableSql())
        return false;
    for (const KeptObject& t : triggers()) {
        if (stored.value(t.name) != t.create)
            return false;
    }
    return true;
}

using Counts = QMap<std::pair<qint64, QString>, qint64>;

bool readCounts(const QSqlDatabase& db, const QString& sql, Counts* out)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(sql))
        return false;
    while (q.next()) {
        if (const qint64 n = q.value(2).toLongLong(); n != 0)
            out->insert({q.value(0).toLongLong(), q.value(1).toString()}, n);
    }
    return true;
}

// Every kept count against the returns (the days with none left out on both sides).
bool countsAgree(const QSqlDatabase& db)
{
    Counts fresh;
    Counts held;
    return readCounts(db, freshCountsSql(), &fresh)
        && readCounts(db, QStringLiteral("SELECT branch_id, day, invoices FROM %1").arg(kTable), &held)
        && fresh == held;
}

bool rebuild(QSqlDatabase& db)
{
    // The table, its counts and the triggers go in together, so no write can fall between
    // the fill and the first trigger.
    TransactionGuard tx(db);
    if (!tx.isActive())
        return false;
    QStringList steps{
        QStringLiteral("DROP TABLE IF EXISTS %1").arg(kTable),
        tableSql(),
        QStringLiteral("INSERT INTO %1 (branch_id, day, invoices) %2").arg(kTable, freshCountsSql()),
    };
    for (const KeptObject& t : triggers()) {
        steps << QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(t.name);
        steps << t.create;
    }
    QSqlQuery q(db);
    for (const QString& sql : std::as_const(steps)) {
        if (!q.exec(sql)) {
            qWarning().noquote() << "Returned invoice counts could not be made:" << q.lastError().text()
                                 << sql.left(160);
            return false;
        }
    }
    return tx.commit();
}

// Whether the file's own connections found the counts kept when the file opened.
QMutex& readyLock()
{
    static QMutex lock;
    return lock;
}

// By file, so that every connection to it (a report job's, the run that checks them after
// the open) reads the same answer.
QHash<QString, bool>& ready()
{
    static QHash<QString, bool> byFile;
    return byFile;
}

QString fileKey(const QSqlDatabase& db)
{
    return QDir::cleanPath(QDir::fromNativeSeparators(db.databaseName()));
}

void setReady(const QSqlDatabase& db, bool isReady)
{
    QMutexLocker lock(&readyLock());
    ready().insert(fileKey(db), isReady);
}

} // namespace

bool ensureSchema(QSqlDatabase& db)
{
    bool ok = true;
    bool done = inPlace(db, &ok) && countsAgree(db);
    if (ok && !done)
        done = rebuild(db);
    setReady(db, done);
    return done;
}

bool ensureAtOpen(QSqlDatabase& db)
{
    // The check reads every return, and the fill looks each up with its sale.
    if (!KeptAfterOpen::smallEnough(db, "sale_returns")) {
        setReady(db, false);
        return false;
    }
    ensureSchema(db);
    return true;
}

bool kept(const QSqlDatabase& db)
{
    {
        QMutexLocker lock(&readyLock());
        const auto known = ready().constFind(fileKey(db));
        if (known != ready().cend())
            return known.value();
    }
    // A file no open of this program has looked at: the counts are kept when their table
    // and triggers are in place.
    bool ok = true;
    return inPlace(db, &ok) && ok;
}

std::optional<int> count(const QSqlDatabase& db, const QDate& from, const QDate& to, const QString& branchFilter)
{
    if (!kept(db))
        return std::nullopt;
    QStringList conditions{QStringLiteral("1")};
    QVariantList binds;
    if (from.isValid()) {
        conditions << QStringLiteral("day >= ?");
        binds << from.toString(QStringLiteral("yyyy-MM-dd"));
    }
    if (to.isValid()) {
        conditions << QStringLiteral("day <= ?");
        binds << to.toString(QStringLiteral("yyyy-MM-dd"));
    }
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(QStringLiteral("SELECT COALESCE(SUM(invoices),0) FROM %1 WHERE %2%3")
                       .arg(kTable, conditions.join(QStringLiteral(" AND ")), branchFilter)))
        return std::nullopt;
    for (const QVariant& v : std::as_const(binds))
        q.addBindValue(v);
    if (!q.exec() || !q.next())
        return std::nullopt;
    return int(q.value(0).toLongLong());
}

} // namespace ReturnedInvoiceDays
