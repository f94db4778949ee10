/*
 * Turns the server's "taken" answer into a rename: takeRefusal finds the refused outbox row, draws
 * new codes and collects them in an old-to-new map, which renameEverywhere applies to the tables
 * and to the queued payloads. The order carries the result: this device's record must leave the
 * code before the server's record is written under it, and the entry listing both is stored last.
 * All of that shares one transaction, committed at the end, so a failure at any step returns
 * without a commit. On the way out, pushFields adds the mark that CodeMarks keeps for a record.
 */
#include "sync/codemeetings.h"

#include "core/recordcodes.h"
#include "data/databasemanager.h"
#include "data/documents/numbermarks.h"
#include "data/parties/recordnumbers.h"
#include "data/sync/codemarks.h"
#include "data/transactionguard.h"
#include "sync/conflictentries.h"
#include "sync/conflictmanager.h"
#include "sync/remotesyncscope.h"
#include "sync/syncmanager.h"
#include "sync/syncsupport.h"

#include <QDateTime>
#include <QDebug>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

namespace CodeMeetings {

namespace {

// Where each kind's records are kept here, and the columns other tables name them by.
struct CodedTable
{
    // The name RecordCodes::kind gives; it is also the record type written in the conflict entry.
    const char* kind;
    const char* queuedAs; // the outbox's record type
    const char* table;
    const char* column;
    std::initializer_list<const char*> named; // columns of any table that hold the code
};

// A product is the case where kind and queue name differ: it is looked up as "item" but queued,
// marked and applied as "product". Table and column names are spliced into SQL text, so they have
// to stay literals from this list.
const CodedTable kCodedTables[] = {
    {"customer", "customer", "customers", "customer_id", {"customer_id"}},
    {"supplier", "supplier", "suppliers", "supplier_id", {"supplier_id"}},
    {"item", "product", "items", "item_code", {"item_code"}},
    {"job", "job", "jobsheets", "job_id", {"job_id"}},
    {"device", "device", "devices", "device_id", {"device_id"}},
};

// Compares by kind, so whatever type names RecordCodes::kind maps to one kind share a row. The
// pointer leads into the static array and stays valid; null means the type has no code, which
// isCodedType uses as its test.
const CodedTable* codedTable(const QString& recordType)
{
    const QString kind = RecordCodes::kind(recordType);
    for (const CodedTable& t : kCodedTables) {
        if (kind == QLatin1String(t.kind))
            return &t;
    }
    return nullptr;
}

QSqlDatabase codesDb()
{
    return DatabaseManager::instance().database();
}

QString compactText(const QVariantMap& map)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Compact));
}

// A value with every text equal to a key of `to` replaced by its value.
QJsonValue renamed(const QJsonValue& v, const QHash<QString, QString>& to)
{
    // Only a text equal to the whole key is replaced, so renaming "C-1" leaves "C-10" and a note
    // that mentions C-1 as they are. Object keys and numbers are not touched.
    if (v.isString()) {
        const auto it = to.constFind(v.toString());
        return it == to.cend() ? v : QJsonValue(it.value());
    }
    if (v.isArray()) {
        QJsonArray out;
        for (const QJsonValue& e : v.toArray())
            out.append(renamed(e, to));
        return out;
    }
    if (v.isObject()) {
        QJsonObject out;
        const QJsonObject o = v.toObject();
        for (auto it = o.constBegin(); it != o.constEnd(); ++it)
            out.insert(it.key(), renamed(it.value(), to));
        return out;
    }
    return v;
}

// The next code of the series `code` belongs to (its head and its counter's width), above
// `largestHeld` (what the server holds of it) and everything here.
QString nextOfSeries(const QSqlDatabase& db, const QString& table, const QString& column, const QString& code,
                     const QString& largestHeld)
{
    // The head is matched lazily and the digits run to the end, so only the last run of digits
    // counts: "A12B007" gives the head "A12B" and the counter "007", whose width 3 is handed on so
    // that the zeros are kept.
    static const QRegularExpression counter(QStringLiteral("^(.*?)(\\d+)$"));
    const QRegularExpressionMatch m = counter.match(code);
    // Both codes are noted before the draw, so that the draw takes them into account. A code that
    // does not end in digits has no series, and an empty result tells the caller that no new code
    // could be had.
    if (!m.hasMatch() || !NumberMarks::noteGivenElsewhere(db, table, column, largestHeld)
        || !NumberMarks::noteGivenElsewhere(db, table, column, code))
        return {};
    return RecordNumbers::draw(db, table, column, m.captured(1), int(m.captured(2).size()));
}

// Binds by position, so the list must follow the order of the question marks. The error text is
// written only on failure, and `err` must not be null.
bool run(QSqlQuery& q, const QVariantList& binds, QString* err)
{
    for (const QVariant& b : binds)
        q.addBindValue(b);
    if (q.exec())
        return true;
    *err = q.lastError().text();
    return false;
}

// Every row here that names the record by its code: the record itself, the columns of any
// table that hold such codes, a job's postings, and what waits to go out (or was held back
// by the server because it named the code), which goes again under the new one.
bool renameEverywhere(const QSqlDatabase& db, const CodedTable& t, const QHash<QString, QString>& to, QString* err)
{
    // The table names are read to the end before the first update, so no schema query is still
    // open while rows change.
    QStringList tables;
    {
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%'"))) {
            *err = q.lastError().text();
            return false;
        }
        while (q.next())
            tables << q.value(0).toString();
    }
    for (const QString& table : std::as_const(tables)) {
        QSqlQuery columns(db);
        // The names come from the file's own schema, never from a record.
        if (!columns.exec(QStringLiteral("SELECT name FROM pragma_table_info('%1')").arg(QString(table).replace(
                              QLatin1Char('\''), QStringLiteral("''")))))
            continue;
        QStringList named;
        while (columns.next()) {
            const QString column = columns.value(0).toString();
            for (const char* c : t.named) {
                // Columns are found by name alone: a table that stores the code under one of these
                // column names is renamed without being registered anywhere, while one that stores
                // it under another name needs its own step, as the job postings below do.
                if (column == QLatin1String(c))
                    named << column;
            }
            if (table == QLatin1String("items") && column == QLatin1String("sku"))
                named << column;
        }
        for (const QString& column : std::as_const(named)) {
            for (auto it = to.constBegin(); it != to.constEnd(); ++it) {
                QSqlQuery q(db);
                // Names cannot be bound in SQL and are therefore put in quoted; the codes
                // themselves are bound.
                q.prepare(QStringLiteral("UPDATE \"%1\" SET \"%2\"=? WHERE \"%2\"=?").arg(table, column));
                if (!run(q, {it.value(), it.key()}, err))
                    return false;
            }
        }
    }
    // Postings hold the job's code in `reference`, a column the search by name does not reach.
    if (QLatin1String(t.kind) == QLatin1String("job")) {
        for (auto it = to.constBegin(); it != to.constEnd(); ++it) {
            QSqlQuery q(db);
            q.prepare(QStringLiteral("UPDATE account_transactions SET reference=? WHERE reference=?"));
            if (!run(q, {it.value(), it.key()}, err))
                return false;
        }
    }
    // The outbox: rows still to go out, or held back with the refusal, that name the code.
    struct Row
    {
        qint64 id;
        QString type, recordId, payload;
    };
    QList<Row> rows;
    // The code is searched with its JSON quotes, so "C-12" does not bring in a payload that only
    // holds "C-120". Dead rows come along only if their error carries the held-back text; rows
    // dead for another reason stay dead. Conflict entries are left out, since they must keep the
    // code under which the records met.
    for (auto it = to.constBegin(); it != to.constEnd(); ++it) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT id, record_type, record_id, COALESCE(payload,'') FROM sync_outbox "
                                 "WHERE (status IN ('pending','failed') OR (status='dead' AND last_error LIKE ?)) "
                                 "AND record_type<>'sync_conflicts' AND (record_id=? OR payload LIKE ?)"));
        if (!run(q,
                 {QStringLiteral("%") + QLatin1String(RecordCodes::kHeldBack) + QLatin1Char('%'), it.key(),
                  QStringLiteral("%\"") + it.key() + QStringLiteral("\"%")},
                 err))
            return false;
        while (q.next())
            rows.append({q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString()});
    }
    // One row can match both the code and the SKU of a product. The whole map is applied to it at
    // once, so a second visit would only rewrite it from the old payload read above.
    QSet<qint64> done;
    for (const Row& row : std::as_const(rows)) {
        if (done.contains(row.id))
            continue;
        done.insert(row.id);
        const QJsonDocument payload = QJsonDocument::fromJson(row.payload.toUtf8());
        const QJsonValue moved = renamed(payload.isArray() ? QJsonValue(payload.array()) : QJsonValue(payload.object()), to);
        const QString text = QString::fromUtf8(moved.isArray() ? QJsonDocument(moved.toArray()).toJson(QJsonDocument::Compact)
                                                               : QJsonDocument(moved.toObject()).toJson(QJsonDocument::Compact));
        // The row's own id changes only if the row is of the renamed kind. A sale that names
        // customer C-7 keeps its record id and has only its payload changed, even if its id
        // happened to read the same.
        const bool ownRecord = RecordCodes::kind(row.type) == QLatin1String(t.kind);
        QSqlQuery q(db);
        q.prepare(QStringLiteral("UPDATE sync_outbox SET outbox_id=?, record_id=?, payload=?, status='pending', "
                                 "last_error=NULL, updated_at=datetime('now','localtime') WHERE id=?"));
        // The fresh outbox id sets this write apart from the refused one. A payload that does not
        // parse is stored back as it was instead of being replaced by an empty object.
        if (!run(q,
                 {QUuid::createUuid().toString(QUuid::Id128), ownRecord ? to.value(row.recordId, row.recordId) : row.recordId,
                  payload.isNull() ? row.payload : text, row.id},
                 err))
            return false;
    }
    return true;
}

} // namespace

bool isCodedType(const QString& recordType)
{
    return codedTable(recordType) != nullptr;
}

QByteArray pushFields(QSqlDatabase db, const QString& recordType, const QString& recordId, const QString& operation)
{
    // A deletion creates nothing and so carries no mark. The result starts with a comma because it
    // is joined on behind a field already written, and the mark goes in unescaped.
    if (operation == QLatin1String("delete") || !codedTable(recordType))
        return {};
    const QString mark = CodeMarks::mark(db, recordType, recordId);
    return mark.isEmpty() ? QByteArray() : QByteArrayLiteral(",\"creates\":\"") + mark.toLatin1() + '"';
}

bool takeRefusal(const QVariantMap& conflict, const QString& businessId)
{
    const CodedTable* t = codedTable(conflict.value(QStringLiteral("record_type")).toString());
    const QString outboxId = conflict.value(QStringLiteral("outbox_id")).toString();
    const QString conflictId = conflict.value(QStringLiteral("conflict_id")).toString();
    // ConflictEntries::prepare() is asked here, ahead of the transaction, because it finishes its
    // work only when none is open.
    if (!t || outboxId.isEmpty() || conflictId.isEmpty()
        || conflict.value(QStringLiteral("reason")).toString() != QLatin1String("taken") || !ConflictEntries::prepare())
        return false;
    QSqlDatabase d = codesDb();
    QString code;
    QVariantMap mine;
    {
        // Read before the rename, which gives this row another outbox id and payload. `mine`
        // therefore keeps the record as it was refused, old code included, for the SKU test and
        // for the entry.
        QSqlQuery read(d);
        read.prepare(QStringLiteral("SELECT record_id, payload FROM sync_outbox WHERE outbox_id=? AND operation<>'delete'"));
        read.addBindValue(outboxId);
        if (!read.exec() || !read.next())
            return false;
        code = read.value(0).toString();
        mine = SyncSupport::objectMap(read.value(1).toString());
    }
    const QVariantMap theirs = conflict.value(QStringLiteral("payload")).toMap();

    TransactionGuard tx(d, QStringLiteral("code_meeting"));
    if (!tx.isActive())
        return false;
    // Its rows are renamed in any order: what names the record follows it in one transaction.
    QSqlQuery defer(d);
    // SQLite drops this setting at the end of each transaction, so it has to be set inside this
    // one; the foreign keys are then checked at the commit.
    defer.exec(QStringLiteral("PRAGMA defer_foreign_keys = ON"));
    QString err;
    const QString table = QLatin1String(t->table);
    const QString column = QLatin1String(t->column);
    QHash<QString, QString> to;
    const QString again = nextOfSeries(d, table, column, code, conflict.value(QStringLiteral("largest")).toString());
    // Nothing has been renamed at this point, so giving up leaves the record under its old code.
    if (again.isEmpty() || again == code) {
        qWarning() << "[SYNC]" << t->kind << code << "met another record under its code, but no code of its own is left";
        return false;
    }
    to.insert(code, again);
    // A product drawn its SKU with its code, both given again: the SKU too.
    if (QLatin1String(t->kind) == QLatin1String("item")) {
        // The SKU changes only if it equals the other record's, ignoring case: "ab-1" meets
        // "AB-1", while a SKU of its own stays. No largest value is passed, as the one in the
        // answer belongs to the code.
        const QString sku = mine.value(QStringLiteral("sku")).toString().trimmed();
        if (!sku.isEmpty() && sku.compare(theirs.value(QStringLiteral("sku")).toString().trimmed(), Qt::CaseInsensitive) == 0) {
            const QString skuAgain = nextOfSeries(d, table, QStringLiteral("sku"), sku, QString());
            if (skuAgain.isEmpty() || skuAgain == sku)
                return false;
            to.insert(sku, skuAgain);
        }
    }
    // This has to come before the server's record is written, or two records would claim the code.
    // The mark moves along, so that pushFields finds it under the new code.
    if (!renameEverywhere(d, *t, to, &err) || !CodeMarks::rename(d, t->queuedAs, code, again)) {
        qWarning() << "[SYNC]" << t->kind << code << "could not be given its own code:" << err;
        return false;
    }
    // The server's record in the code's place, as the pull writes it.
    {
        // The scope ends with this block, so the entry queued further down is outside it. With an
        // empty payload there is nothing to write, and the code simply stays free here.
        const RemoteSyncScope remote;
        if (!theirs.isEmpty() && !SyncManager::instance().applyChosenCloudVersion(QLatin1String(t->queuedAs), code, theirs, &err)) {
            qWarning() << "[SYNC] the record the server holds under" << code << "could not be written here:" << err;
            return false;
        }
    }
    QVariantMap mineSide = ConflictEntries::side(mine, false, ConflictEntries::thisDevice(), ConflictEntries::thisDeviceName(),
                                                 ConflictEntries::thisPerson());
    mineSide.insert(QStringLiteral("entered_as"), again);
    const QVariantMap theirSide =
        ConflictEntries::side(theirs, false, conflict.value(QStringLiteral("device_uuid")).toString(), QString(), QString());
    // The server's record is passed as the side in force and this device's as the one set aside.
    const QVariantMap shared =
        ConflictEntries::newEntry(conflictId, businessId, QLatin1String(t->kind), code, QStringLiteral("taken"),
                                  theirSide, mineSide);
    // An entry already stored under this conflict id is not listed a second time; the rename is
    // still committed.
    if (!ConflictEntries::exists(conflictId) && !ConflictEntries::listOwn(shared, businessId))
        return false;
    if (!tx.commit())
        return false;
    // Sent after the commit, so that a listener reading the tables finds the finished state.
    emit ConflictManager::instance().conflictRecorded(conflictId, QLatin1String(t->kind), code);
    qInfo() << "[SYNC]" << t->kind << code << "is another record's on the server; this device's goes as" << again;
    return true;
}

} // namespace CodeMeetings
