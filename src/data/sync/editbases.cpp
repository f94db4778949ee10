/*
 * Keeps three local tables about sales and purchases: the newest server version seen, the base a
 * waiting change was made from, and a mark for documents made here. Versions come in through
 * noteVersion and noteTaken; keep reads the version to store a base before the first change, and
 * noteTaken clears that base once the server took the write, unless it is a deletion's. The
 * functions on these tables first map the record name with documentType and call ensure, and do
 * nothing or return an empty answer when either fails. Statements run often go through
 * withStatement, which reuses prepared ones on the main connection.
 */
#include "data/sync/editbases.h"

#include "core/documentcontent.h"
#include "data/databasemanager.h"
#include "data/postingreads.h"
#include "data/settings/sessioninfo.h"
#include "data/transactionguard.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QCoreApplication>
#include <QDebug>
#include <QSet>
#include <QThread>
#include <QUuid>

#include <algorithm>
#include <memory>

#include <sqlite3.h>

namespace EditBases {

namespace {

// The interface thread's main connection keeps these statements prepared (a pull notes a
// version for every document it applies, a posting forgets its number's); a connection of
// another thread (the outbox's acknowledgements are written apart) prepares them each time,
// as nothing kept is shared between threads.
bool keptHere(const QSqlDatabase& db)
{
    // The thread is compared first, so the manager's connection is asked for only on the
    // application's own thread. Connections are matched by name, so a copy of the QSqlDatabase
    // handle still counts. With no application object the answer is false and statements are
    // prepared each time.
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread()
        && db.connectionName() == DatabaseManager::instance().database().connectionName();
}

// Runs `use` on the statement `sql` of `db`, prepared or kept, and gives what it returns.
template <typename Use>
auto withStatement(const QSqlDatabase& db, const QString& sql, Use use)
{
    // The two branches hand over different statement types, so a callback takes auto& and may use
    // only the calls both types have: binding, exec, next, value and lastError.
    if (keptHere(db)) {
        PostingReads::KeptStatement& q = PostingReads::query(db, sql);
        // The result is taken before finish ends the statement, so a callback must return a plain
        // value and nothing that points into the current row.
        auto result = use(q);
        // A kept statement outlives this call; a SELECT left standing on its row would hold the
        // read open on the main connection. The local query below ends with its scope instead.
        q.finish();
        return result;
    }
    QSqlQuery q(db);
    q.prepare(sql);
    return use(q);
}

// The two tables exist on the main connection's file: found outside a transaction (so not
// made by one that may still roll back), they stay while it is open. Inside one, or on
// another connection, they are looked up in the connection's schema, which runs no statement.
const QString kEditBasesFact = QStringLiteral("edit-bases-tables");
// The index a document's versions are found by whatever business noted them (made once on
// a file from before it; a roll-back of its making costs speed only).
const QString kEditBasesIndexFact = QStringLiteral("edit-bases-record-index");

bool tableThere(sqlite3* handle, const char* table)
{
    // With no column named, SQLite only reports whether the table exists. A null handle counts as
    // not there, which merely leads ensure to run its CREATE IF NOT EXISTS statements.
    return handle
        && sqlite3_table_column_metadata(handle, "main", table, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr)
        == SQLITE_OK;
}

// The files and connections of other threads whose index was made.
bool indexMadeApart(const QSqlDatabase& db, bool made)
{
    // Each thread has its own set, so no lock is needed. Connection "w" on file "a.db" is
    // remembered as "w|a.db", which keeps the same connection name on another file apart.
    thread_local QSet<QString> indexed;
    const QString key = db.connectionName() + QLatin1Char('|') + db.databaseName();
    if (made)
        indexed.insert(key);
    return indexed.contains(key);
}

// Makes the tables and the index when they are missing, and returns false when that fails, on
// which callers leave the tables alone. It may run inside a caller's transaction, and then what it
// creates rolls back with that transaction.
bool ensure(QSqlDatabase db)
{
    const bool kept = keptHere(db);
    if (kept && PostingReads::connectionKnows(kEditBasesFact))
        return true;
    sqlite3* handle = PostingReads::sqliteHandle(db);
    const bool inTransaction = TransactionGuard::depth(db) > 0;
    QSqlQuery q(db);
    // One missing table is enough to run all three statements; IF NOT EXISTS passes over those
    // already there. The chain stops at the first failure, so lastError belongs to the statement
    // that failed.
    if (!tableThere(handle, "sync_doc_versions") || !tableThere(handle, "sync_edit_bases")
        || !tableThere(handle, "sync_doc_created")) {
        const bool ok =
            q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS sync_doc_versions (business_id TEXT NOT NULL, "
                                  "record_type TEXT NOT NULL, record_id TEXT NOT NULL, version INTEGER NOT NULL, "
                                  "noted_at TEXT, PRIMARY KEY (business_id, record_type, record_id))"))
            && q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS sync_edit_bases (record_type TEXT NOT NULL, "
                                     "record_id TEXT NOT NULL, kind TEXT NOT NULL, base_version INTEGER NOT NULL, "
                                     "copy TEXT, postings TEXT, movement_mark INTEGER NOT NULL DEFAULT 0, "
                                     "returned INTEGER NOT NULL DEFAULT 0, "
                                     "created_at TEXT DEFAULT (datetime('now','localtime')), "
                                     "PRIMARY KEY (record_type, record_id))"))
            && q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS sync_doc_created (record_type TEXT NOT NULL, "
                                     "record_id TEXT NOT NULL, mark TEXT NOT NULL, PRIMARY KEY (record_type, record_id))"));
        if (!ok) {
            qWarning() << "[SYNC] the document versions could not be prepared:" << q.lastError().text();
            return false;
        }
    }
    // The primary key of sync_doc_versions begins with business_id, so it cannot serve the delete
    // in forget, which names only type and id. That is what this index is for, and it is
    // remembered apart from the tables because a file may have them without it.
    const bool indexed = kept ? PostingReads::connectionKnows(kEditBasesIndexFact) : indexMadeApart(db, false);
    if (!indexed) {
        if (!q.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_sync_doc_versions_record ON sync_doc_versions "
                                   "(record_type, record_id)"))) {
            qWarning() << "[SYNC] the document versions could not be prepared:" << q.lastError().text();
            return false;
        }
        if (kept)
            PostingReads::connectionLearn(kEditBasesIndexFact);
        else
            indexMadeApart(db, true);
    }
    if (kept && !inTransaction)
        PostingReads::connectionLearn(kEditBasesFact);
    return true;
}

QString business()
{
    // Trimmed, as noteVersion, noteTaken, version and notedAt trim the business id too; an
    // untrimmed key would miss the stored rows.
    return SessionInfo::current().businessId.trimmed();
}

QString json(const QVariant& v)
{
    // A list becomes a JSON array and anything else an object, so an empty list is stored as "[]"
    // and an empty map as "{}". base reads the postings as an array and the copy as an object, and
    // the two must stay matched.
    return v.typeId() == QMetaType::QVariantList
        ? QString::fromUtf8(QJsonDocument(QJsonArray::fromVariantList(v.toList())).toJson(QJsonDocument::Compact))
        : QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(v.toMap())).toJson(QJsonDocument::Compact));
}

} // namespace

QString documentType(const QString& recordType)
{
    // keep, forget and keepChosen pass an already mapped name on to functions that map it again,
    // so a mapped name has to map to itself.
    return DocumentContent::kind(recordType);
}

void noteVersion(QSqlDatabase db, const QString& businessId, const QString& recordType, const QString& recordId,
                 qint64 version)
{
    const QString type = documentType(recordType);
    // Versions start at 1 here: zero and below are never stored, which leaves version free to
    // answer -1 for unknown.
    if (type.isEmpty() || recordId.isEmpty() || version <= 0 || !ensure(db))
        return;
    // The noted version never goes down, so copies arriving late or twice do no harm. With 7
    // stored, an incoming 5 leaves 7 and its time; an incoming 9 stores 9 and the new time; a
    // second 7 changes nothing. Both expressions see the version as it was before the update, so
    // their order does not matter.
    withStatement(db,
                  QStringLiteral("INSERT INTO sync_doc_versions (business_id, record_type, record_id, version, noted_at) "
                                 "VALUES (?,?,?,?,datetime('now','localtime')) "
                                 "ON CONFLICT(business_id, record_type, record_id) DO UPDATE SET "
                                 "noted_at=CASE WHEN excluded.version>version THEN excluded.noted_at ELSE noted_at END, "
                                 "version=MAX(version, excluded.version)"),
                  [&](auto& q) {
                      q.addBindValue(businessId.trimmed());
                      q.addBindValue(type);
                      q.addBindValue(recordId);
                      q.addBindValue(version);
                      const bool ok = q.exec();
                      if (!ok)
                          qWarning() << "[SYNC] the server's version of" << type << recordId
                                     << "was not noted:" << q.lastError().text();
                      return ok;
                  });
}

void noteTaken(QSqlDatabase db, const QString& businessId, const QList<Taken>& taken)
{
    // These point into the caller's list, which stays unchanged for the whole call, so nothing is
    // copied.
    QList<const Taken*> versioned;
    for (const Taken& t : taken) {
        // A write without a version is passed over entirely: its created mark and its base stay as
        // they are, too.
        if (t.version > 0 && !t.recordId.isEmpty() && !documentType(t.recordType).isEmpty())
            versioned.append(&t);
    }
    if (versioned.isEmpty() || !ensure(db))
        return;
    sqlite3* handle = PostingReads::sqliteHandle(db);
    // The statements belong to this call and not to the kept ones of withStatement, so this works
    // from any thread that owns the connection. The database handle is used directly when there is
    // one, otherwise the statement is made through Qt.
    const auto statement = [&](const char* sql) {
        return handle ? std::make_unique<PostingReads::KeptStatement>(handle, QString::fromLatin1(sql))
                      : std::make_unique<PostingReads::KeptStatement>(db, QString::fromLatin1(sql));
    };
    const auto note = statement("INSERT INTO sync_doc_versions (business_id, record_type, record_id, version, noted_at) "
                                "VALUES (?,?,?,?,datetime('now','localtime')) "
                                "ON CONFLICT(business_id, record_type, record_id) DO UPDATE SET "
                                "noted_at=CASE WHEN excluded.version>version THEN excluded.noted_at ELSE noted_at END, "
                                "version=MAX(version, excluded.version)");
    const auto unmark = statement("DELETE FROM sync_doc_created WHERE record_type=? AND record_id=?");
    // The owner's chosen deletion, taken, is kept as any deletion is.
    const auto chosenDeletion = statement(
        "UPDATE sync_edit_bases SET kind='delete' WHERE record_type=? AND record_id=? AND kind='chosen_delete'");
    // Removes the bases of kinds "edit" and "chosen". It must run after chosenDeletion: while a
    // row still says "chosen_delete" this would delete it, and the postings kept for that deletion
    // with it.
    const auto served = statement("DELETE FROM sync_edit_bases WHERE record_type=? AND record_id=? AND kind<>'delete'");
    const QString business = businessId.trimmed();
    for (const Taken* t : std::as_const(versioned)) {
        const QString type = documentType(t->recordType);
        note->addBindValue(business);
        note->addBindValue(type);
        note->addBindValue(t->recordId);
        note->addBindValue(t->version);
        // A failure here is logged and the rest still runs, so one document does not stop the
        // page.
        if (!note->exec())
            qWarning() << "[SYNC] the server's version of" << type << t->recordId
                       << "was not noted:" << note->lastError().text();
        note->finish();
        // All three take the same two values, type then id, and run in this order for the reason
        // given at the last of them.
        for (PostingReads::KeptStatement* q : {unmark.get(), chosenDeletion.get(), served.get()}) {
            q->addBindValue(type);
            q->addBindValue(t->recordId);
            q->exec();
            q->finish();
        }
    }
}

// Answers -1 for a name that is no sale or purchase, for tables that could not be made, for a
// failed query and for no row alike. Callers in this code treat anything not above zero as
// unknown.
qint64 version(QSqlDatabase db, const QString& businessId, const QString& recordType, const QString& recordId)
{
    const QString type = documentType(recordType);
    if (type.isEmpty() || !ensure(db))
        return -1;
    return withStatement(
        db, QStringLiteral("SELECT version FROM sync_doc_versions WHERE business_id=? AND record_type=? AND record_id=?"),
        [&](auto& q) {
            q.addBindValue(businessId.trimmed());
            q.addBindValue(type);
            q.addBindValue(recordId);
            return q.exec() && q.next() ? q.value(0).toLongLong() : qint64(-1);
        });
}

void keep(QSqlDatabase db, const QString& recordType, const QString& recordId, const QString& kind,
          const std::function<QVariantMap()>& copy, const std::function<QList<QVariantMap>()>& postings)
{
    const QString type = documentType(recordType);
    if (type.isEmpty() || recordId.isEmpty())
        return;
    // Without a known server version there is nothing to be based on, so a document the server has
    // not yet acknowledged gets no base, and neither callback is run.
    const qint64 known = version(db, business(), type, recordId);
    if (known <= 0)
        return;
    QVariantList rows;
    // Postings are asked for only when the change is a deletion. They must still be in the ledger
    // at this point if the callback reads them from there.
    if (kind == QLatin1String("delete") && postings) {
        for (const QVariantMap& row : postings())
            rows << row;
    }
    QSqlQuery q(db);
    // The first change fixes the base. If a document at version 4 is edited twice and then
    // deleted, the second edit returns here and the deletion changes only kind, postings and
    // returned; base version 4, the first copy and its stock mark remain. A later deletion also
    // clears returned, which takes the row off the list of returnedDeletions.
    if (hasBase(db, type, recordId)) {
        if (kind != QLatin1String("delete"))
            return;
        q.prepare(QStringLiteral("UPDATE sync_edit_bases SET kind='delete', postings=?, returned=0 "
                                 "WHERE record_type=? AND record_id=?"));
        q.addBindValue(json(rows));
        q.addBindValue(type);
        q.addBindValue(recordId);
    } else {
        // The stock mark is read by the insert itself, as the highest movement id at that moment,
        // or 0 with no movements. keep must therefore run before the change writes its own
        // movements, or they would fall below the mark and look older than the change.
        q.prepare(QStringLiteral("INSERT INTO sync_edit_bases (record_type, record_id, kind, base_version, copy, "
                                 "postings, movement_mark) VALUES (?,?,?,?,?,?,"
                                 "(SELECT COALESCE(MAX(id),0) FROM stock_movements))"));
        q.addBindValue(type);
        q.addBindValue(recordId);
        q.addBindValue(kind);
        q.addBindValue(known);
        // An absent callback is stored as "{}", which base reads back as an empty copy.
        q.addBindValue(json(copy ? copy() : QVariantMap()));
        q.addBindValue(json(rows));
    }
    if (!q.exec())
        qWarning() << "[SYNC] the copy of" << type << recordId << "before its change was not kept:" << q.lastError().text();
}

Base base(QSqlDatabase db, const QString& recordType, const QString& recordId)
{
    // Starts as not valid with version -1, and is returned so when nothing is kept or the read
    // fails; callers have to test valid before using the rest.
    Base b;
    const QString type = documentType(recordType);
    if (type.isEmpty() || !ensure(db))
        return b;
    // Asked for every new document a pull applies (almost always none is kept).
    QString copy;
    // The callback only lifts out the raw text. The JSON is parsed after the statement is
    // finished, and only when a row was found.
    QString postings;
    withStatement(db,
                  QStringLiteral("SELECT kind, base_version, copy, postings, movement_mark, COALESCE(created_at,'') "
                                 "FROM sync_edit_bases WHERE record_type=? AND record_id=?"),
                  [&](auto& q) {
                      q.addBindValue(type);
                      q.addBindValue(recordId);
                      if (!q.exec() || !q.next())
                          return false;
                      b.valid = true;
                      b.kind = q.value(0).toString();
                      b.version = q.value(1).toLongLong();
                      copy = q.value(2).toString();
                      postings = q.value(3).toString();
                      b.movementMark = q.value(4).toLongLong();
                      b.keptAt = q.value(5).toString();
                      return true;
                  });
    if (!b.valid)
        return b;
    // A NULL column arrives as empty text and parses to an empty map or list, as with a base that
    // keepChosen inserted without a copy.
    b.copy = QJsonDocument::fromJson(copy.toUtf8()).object().toVariantMap();
    for (const QJsonValue& v : QJsonDocument::fromJson(postings.toUtf8()).array())
        b.postings << v.toObject().toVariantMap();
    return b;
}

// Has to run while the postings are still in account_transactions, as it reads them by id.
QList<QVariantMap> postingRows(QSqlDatabase db, const QList<QVariantMap>& postings)
{
    QList<QVariantMap> rows;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT * FROM account_transactions WHERE id=?"));
    for (const QVariantMap& t : postings) {
        q.addBindValue(t.value(QStringLiteral("id")));
        // An id that is not found is left out, so the result may be shorter than the input and
        // positions need not match; the order of those found is kept.
        if (!q.exec() || !q.next())
            continue;
        const QSqlRecord record = q.record();
        QVariantMap row;
        for (int i = 0; i < record.count(); ++i)
            row.insert(record.fieldName(i), q.value(i));
        rows << row;
    }
    return rows;
}

// True for a base of whatever kind, a deletion already taken by the server included. A failed
// query answers false, like no row.
bool hasBase(QSqlDatabase db, const QString& recordType, const QString& recordId)
{
    const QString type = documentType(recordType);
    if (type.isEmpty() || !ensure(db))
        return false;
    return withStatement(db, QStringLiteral("SELECT 1 FROM sync_edit_bases WHERE record_type=? AND record_id=?"),
                         [&](auto& q) {
                             q.addBindValue(type);
                             q.addBindValue(recordId);
                             return q.exec() && q.next();
                         });
}

void rebaseEdit(QSqlDatabase db, const QString& recordType, const QString& recordId, qint64 version)
{
    const QString type = documentType(recordType);
    if (type.isEmpty() || version <= 0 || !ensure(db))
        return;
    QSqlQuery q(db);
    // Only the version moves; the copy still shows the document as it was before the first edit.
    // Deletions of either kind are left alone, and without a base nothing happens.
    q.prepare(QStringLiteral("UPDATE sync_edit_bases SET base_version=? WHERE record_type=? AND record_id=? "
                             "AND kind IN ('edit','chosen')"));
    q.addBindValue(version);
    q.addBindValue(type);
    q.addBindValue(recordId);
    if (!q.exec())
        qWarning() << "[SYNC] the edit of" << type << recordId << "was not set on the server's version:" << q.lastError().text();
}

// Removes the base whatever its kind, also a deletion's, which noteTaken would leave. The noted
// version and the created mark stay.
void drop(QSqlDatabase db, const QString& recordType, const QString& recordId)
{
    const QString type = documentType(recordType);
    if (type.isEmpty() || !ensure(db))
        return;
    withStatement(db, QStringLiteral("DELETE FROM sync_edit_bases WHERE record_type=? AND record_id=?"), [&](auto& q) {
        q.addBindValue(type);
        q.addBindValue(recordId);
        return q.exec();
    });
}

void forget(QSqlDatabase db, const QString& recordType, const QString& recordId)
{
    const QString type = documentType(recordType);
    if (type.isEmpty() || !ensure(db))
        return;
    // The base goes first, then the versions under every business, as that delete names no
    // business id. After this version answers -1, so keep stores no base for the new document
    // until a server version is noted.
    drop(db, type, recordId);
    // Every new sale and purchase asks this: found through the index.
    withStatement(db, QStringLiteral("DELETE FROM sync_doc_versions WHERE record_type=? AND record_id=?"), [&](auto& q) {
        q.addBindValue(type);
        q.addBindValue(recordId);
        return q.exec();
    });
    // A new document: its mark tells it from any other the server holds under its number.
    withStatement(db, QStringLiteral("INSERT OR REPLACE INTO sync_doc_created (record_type, record_id, mark) VALUES (?,?,?)"),
                  [&](auto& q) {
                      q.addBindValue(type);
                      q.addBindValue(recordId);
                      // A fresh random mark on each call: calling forget again for the same
                      // document replaces the mark, and writes already sent under the old one
                      // would no longer match it.
                      q.addBindValue(QUuid::createUuid().toString(QUuid::WithoutBraces));
                      return q.exec();
                  });
}

// An empty string covers no mark, an unknown record name and a failed read alike.
QString createdMark(QSqlDatabase db, const QString& recordType, const QString& recordId)
{
    const QString type = documentType(recordType);
    if (type.isEmpty() || !ensure(db))
        return {};
    return withStatement(db, QStringLiteral("SELECT mark FROM sync_doc_created WHERE record_type=? AND record_id=?"),
                         [&](auto& q) {
                             q.addBindValue(type);
                             q.addBindValue(recordId);
                             return q.exec() && q.next() ? q.value(0).toString() : QString();
                         });
}

// Touches the mark alone; noteTaken does the same for writes taken with a version, where the base
// and version are handled as well.
void dropCreatedMark(QSqlDatabase db, const QString& recordType, const QString& recordId)
{
    const QString type = documentType(recordType);
    if (type.isEmpty() || !ensure(db))
        return;
    withStatement(db, QStringLiteral("DELETE FROM sync_doc_created WHERE record_type=? AND record_id=?"), [&](auto& q) {
        q.addBindValue(type);
        q.addBindValue(recordId);
        return q.exec();
    });
}

QString notedAt(QSqlDatabase db, const QString& businessId, const QString& recordType, const QString& recordId)
{
    const QString type = documentType(recordType);
    if (type.isEmpty() || !ensure(db))
        return {};
    // Empty for no row, for a row without a time and for a failed query. The time belongs to the
    // last rise of the version, so receiving the same version again does not move it.
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT COALESCE(noted_at,'') FROM sync_doc_versions WHERE business_id=? AND record_type=? "
                             "AND record_id=?"));
    q.addBindValue(businessId.trimmed());
    q.addBindValue(type);
    q.addBindValue(recordId);
    return q.exec() && q.next() ? q.value(0).toString() : QString();
}

// Turns the document's base into a choice, or inserts one if there is none; an inserted row has no
// copy or postings and a stock mark of 0. Choosing the edited copy clears the postings, since no
// deletion is left, but keeps the copy. A later edit through keep finds this row and leaves its
// kind as chosen.
void keepChosen(QSqlDatabase db, const QString& recordType, const QString& recordId, bool deletion)
{
    const QString type = documentType(recordType);
    if (type.isEmpty() || !ensure(db))
        return;
    QSqlQuery q(db);
    // A chosen deletion keeps the copy, postings and stock mark its own deletion kept. Either
    // names the server's version the choice was made on.
    q.prepare(deletion ? QStringLiteral("INSERT INTO sync_edit_bases (record_type, record_id, kind, base_version) "
                                        "VALUES (?,?,'chosen_delete',?) ON CONFLICT(record_type, record_id) DO UPDATE "
                                        "SET kind='chosen_delete', returned=0")
                       : QStringLiteral("INSERT INTO sync_edit_bases (record_type, record_id, kind, base_version) "
                                        "VALUES (?,?,'chosen',?) ON CONFLICT(record_type, record_id) DO UPDATE "
                                        "SET kind='chosen', postings=NULL, returned=0, base_version=excluded.base_version"));
    q.addBindValue(type);
    q.addBindValue(recordId);
    // The column may not be NULL and version answers -1 for unknown, so that is stored as 0; a
    // known version 6 is stored as 6. Both statements take the same three values in the same
    // order.
    q.addBindValue(std::max<qint64>(0, version(db, business(), type, recordId)));
    q.exec();
}

void keepChosenSums(QSqlDatabase db, const QString& recordType, const QString& recordId, const QVariantMap& sums)
{
    // Needs a base already in place, as keepChosen leaves one; without it the sums are not stored
    // anywhere.
    const Base kept = base(db, recordType, recordId);
    if (!kept.valid)
        return;
    // Sums are laid over the copy by name: a copy of a=1, b=2 with sums b=5 becomes a=1, b=5.
    // Values under other names stay, and the whole copy is written back.
    QVariantMap copy = kept.copy;
    for (auto it = sums.constBegin(); it != sums.constEnd(); ++it)
        copy.insert(it.key(), it.value());
    QSqlQuery q(db);
    q.prepare(QStringLiteral("UPDATE sync_edit_bases SET copy=? WHERE record_type=? AND record_id=?"));
    q.addBindValue(json(copy));
    q.addBindValue(documentType(recordType));
    q.addBindValue(recordId);
    if (!q.exec())
        qWarning() << "[SYNC] the sums the choice of" << recordType << recordId << "was made on were not kept:"
                   << q.lastError().text();
}

// Lists across all businesses and in no set order. A "chosen_delete" is not among them until
// noteTaken turns it into "delete". An entry leaves the list when its base is dropped or its
// returned flag is cleared by keep or keepChosen.
QList<QPair<QString, QString>> returnedDeletions(QSqlDatabase db)
{
    QList<QPair<QString, QString>> out;
    if (!ensure(db))
        return out;
    QSqlQuery q(db);
    if (q.exec(QStringLiteral("SELECT record_type, record_id FROM sync_edit_bases WHERE kind='delete' AND returned=1")))
        while (q.next())
            out.append({q.value(0).toString(), q.value(1).toString()});
    return out;
}

void markReturned(QSqlDatabase db, const QString& recordType, const QString& recordId)
{
    const QString type = documentType(recordType);
    if (type.isEmpty() || !ensure(db))
        return;
    QSqlQuery q(db);
    // Only a row of kind "delete" is flagged; for an edit, a choice or no base at all the update
    // matches nothing. Repeating it changes nothing further.
    q.prepare(QStringLiteral("UPDATE sync_edit_bases SET returned=1 WHERE record_type=? AND record_id=? AND kind='delete'"));
    q.addBindValue(type);
    q.addBindValue(recordId);
    q.exec();
}

} // namespace EditBases
