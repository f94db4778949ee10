#include "pharmacy/pharmacylogrowmend.h"

#include "data/sync/ownrecords.h"
#include "data/transactionguard.h"
#include "pharmacy/pharmacyschema.h"
#include "sync/pulledstockrebuild.h"

#include <QDebug>
#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <cmath>

namespace Pharmacy::LogRowMend {

namespace {

// Where the mend stands, in a table of its own (no setting of the shop's is written for it):
// "whole" once the file's every row was looked at, "since" the last movement looked at.
const char kMarks[] = "CREATE TABLE IF NOT EXISTS pharmacy_log_row_mend (name TEXT PRIMARY KEY, last_id INTEGER NOT NULL)";

qint64 markOf(QSqlDatabase db, const char* name, qint64 none)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT last_id FROM pharmacy_log_row_mend WHERE name=?"));
    q.addBindValue(QLatin1String(name));
    return q.exec() && q.next() ? q.value(0).toLongLong() : none;
}

bool setMark(QSqlDatabase db, const char* name, qint64 value)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT INTO pharmacy_log_row_mend(name,last_id) VALUES(?,?) ON CONFLICT(name) DO UPDATE "
                             "SET last_id=excluded.last_id WHERE last_id<>excluded.last_id"));
    q.addBindValue(QLatin1String(name));
    q.addBindValue(value);
    return q.exec();
}

// What the engine's log row of a movement says of it, as it wrote it.
const char kLogNote[] = "m.movement_type || ' | Batch ' || b.batch_no || ' | ' || COALESCE(m.ref_type,'') || ' ' || "
                        "COALESCE(m.ref_id,'')";
// A log row's movement type: the text before " | Batch ", of capitals and underscores.
const char kLogType[] = "substr(sm.note,1,instr(sm.note,' | Batch ')-1)";
// The manual batch actions' movements log one row on their own device: it is the product's
// only record of them. Every other movement type is a document's.
const char kOwnLogTypes[] = "('ADJUSTMENT','DAMAGE','QUARANTINE','RELEASE','DISPOSE')";

struct LogRow
{
    qint64 id = 0;
    int item = 0;
    int branch = 0;
    bool own = false;
};

QString logRowSelect(const QString& condition)
{
    return QStringLiteral("SELECT sm.id, sm.item_id, COALESCE(sm.branch_id,0), sm.note, ROUND(sm.qty,4), "
                          "(COALESCE(sm.firestore_id,'')='' OR %1) FROM stock_movements sm "
                          "WHERE sm.note LIKE '% | Batch % | %' AND %2 GLOB '[A-Z]*' AND NOT %2 GLOB '*[^A-Z_]*' "
                          "AND EXISTS (SELECT 1 FROM medicine_details md WHERE md.item_id=sm.item_id) AND ")
        .arg(OwnRecords::madeHere(OwnRecords::Kind::Movement, QStringLiteral("sm.firestore_id")),
             QLatin1String(kLogType))
        + condition;
}

bool fail(QString* err, const QString& text)
{
    if (err)
        *err = text;
    qWarning().noquote() << "[PHARMACY] the products' log rows of pulled batch movements were not mended:" << text;
    return false;
}

} // namespace

bool run(QSqlDatabase db, Reach reach, QString* err)
{
    if (!tableExists(db, QStringLiteral("medicine_batch_movements")) || !tableExists(db, QStringLiteral("stock_movements")))
        return true;
    const bool whole = reach == Reach::Whole;
    QSqlQuery q(db);
    if (!q.exec(QLatin1String(kMarks)))
        return fail(err, q.lastError().text());
    if (whole && markOf(db, "whole", -1) >= 0)
        return true;
    if (!q.exec(QStringLiteral("SELECT COALESCE(MAX(id),0) FROM stock_movements")) || !q.next())
        return fail(err, q.lastError().text());
    const qint64 top = q.value(0).toLongLong();
    const qint64 since = whole ? 0 : markOf(db, "since", 0);
    if (!whole && since >= top)
        return true;

    QList<LogRow> doomed;
    // A document's movement never logs a row of the product: every such row is a copy.
    q.prepare(logRowSelect(QStringLiteral("sm.id>? AND sm.id<=? AND %1 NOT IN %2")
                               .arg(QLatin1String(kLogType), QLatin1String(kOwnLogTypes))));
    q.addBindValue(since);
    q.addBindValue(top);
    if (!q.exec())
        return fail(err, q.lastError().text());
    while (q.next())
        doomed.append({q.value(0).toLongLong(), q.value(1).toInt(), q.value(2).toInt(), q.value(5).toBool()});

    if (whole) {
        // A manual batch action's row is its own device's alone: a device that applied the
        // action pulled keeps none of its own, and of the rows a product holds for one kind
        // of action no more than the actions there are (once the actions themselves are here).
        using Key = QPair<int, QPair<QString, qint64>>;
        const auto keyOf = [](int item, const QString& note, double qty) {
            return Key{item, {note, qint64(std::llround(qty * 10000.0))}};
        };
        QHash<Key, int> ownActions;
        QHash<Key, int> actions;
        q.prepare(QStringLiteral("SELECT m.item_id, %1, ROUND(m.qty_delta,4), EXISTS (SELECT 1 FROM pharmacy_outbox o "
                                 "WHERE o.record_type='medicine_batch_movement' AND o.record_key=m.movement_uuid) "
                                 "FROM medicine_batch_movements m JOIN medicine_batches b ON b.id=m.batch_id "
                                 "WHERE m.bucket='good' AND m.movement_type IN %2")
                      .arg(QLatin1String(kLogNote), QLatin1String(kOwnLogTypes)));
        if (!q.exec())
            return fail(err, q.lastError().text());
        while (q.next()) {
            const Key key = keyOf(q.value(0).toInt(), q.value(1).toString(), q.value(2).toDouble());
            ++actions[key];
            if (q.value(3).toBool())
                ++ownActions[key];
        }
        QHash<Key, QList<LogRow>> ownRows;
        QHash<Key, QList<LogRow>> pulledRows;
        q.prepare(logRowSelect(QStringLiteral("%1 IN %2 ORDER BY sm.id").arg(QLatin1String(kLogType), QLatin1String(kOwnLogTypes))));
        if (!q.exec())
            return fail(err, q.lastError().text());
        while (q.next()) {
            const LogRow row{q.value(0).toLongLong(), q.value(1).toInt(), q.value(2).toInt(), q.value(5).toBool()};
            const Key key = keyOf(row.item, q.value(3).toString(), q.value(4).toDouble());
            (row.own ? ownRows : pulledRows)[key].append(row);
        }
        for (auto it = ownRows.cbegin(); it != ownRows.cend(); ++it) {
            const QList<LogRow>& rows = it.value();
            for (qsizetype i = ownActions.value(it.key()); i < rows.size(); ++i)
                doomed.append(rows.at(i));
        }
        for (auto it = pulledRows.cbegin(); it != pulledRows.cend(); ++it) {
            const int held = actions.value(it.key());
            if (held < 1)
                continue; // the actions themselves have not come yet
            const qsizetype kept = std::min<qsizetype>(ownRows.value(it.key()).size(), ownActions.value(it.key()));
            const QList<LogRow>& rows = it.value();
            for (qsizetype i = std::max<qsizetype>(0, held - kept); i < rows.size(); ++i)
                doomed.append(rows.at(i));
        }
    }

    TransactionGuard tx(db, QStringLiteral("ph_log_row_mend"));
    if (!tx.isActive())
        return fail(err, tx.error());
    QSet<QPair<int, int>> pairs;
    QSqlQuery del(db);
    del.prepare(QStringLiteral("DELETE FROM stock_movements WHERE id=?"));
    for (const LogRow& row : std::as_const(doomed)) {
        del.addBindValue(row.id);
        if (!del.exec())
            return fail(err, del.lastError().text());
        pairs.insert({row.item, row.branch});
    }
    // The products' stock becomes what their movements add up to, as a pull leaves it.
    for (const auto& pair : std::as_const(pairs)) {
        if (!PulledStockRebuild::mark(db, pair.first, pair.second))
            return fail(err, QStringLiteral("the stock of the products could not be marked for its rebuild"));
    }
    if (!setMark(db, "since", top) || (whole && !setMark(db, "whole", top)))
        return fail(err, QStringLiteral("the mend's mark could not be kept"));
    if (!pairs.isEmpty() && !PulledStockRebuild::rebuildAllNow(db))
        return fail(err, QStringLiteral("the stock of the products could not be rebuilt from their movements"));
    if (!tx.commit())
        return fail(err, tx.error());
    if (!doomed.isEmpty())
        qInfo().noquote() << "[PHARMACY] took out" << doomed.size()
                          << "log row(s) of the products that pulled batch movements had written twice";
    return true;
}

} // namespace Pharmacy::LogRowMend
