/*
 * Keeps the conflict entries of this device and translates between two views of them. The shared
 * form, the same for every device, names a side in force and a side set aside; the stored row
 * names a local and a remote side, as seen from here, and `in_force` says which of the two holds.
 * sidesOf makes that turn for new and pulled entries alike. Rows with the same meetingKey are one
 * meeting: one is listed as open while repeats wait as merged, to be closed with it or listed in
 * its place. prepare() has to succeed before the columns used here can be relied on.
 */
#include "sync/conflictentries.h"

#include "core/documentcontent.h"
#include "core/testhooks.h"
#include "data/databasemanager.h"
#include "data/settings/sessioninfo.h"
#include "data/transactionguard.h"
#include "sync/syncmanager.h"

#include <QDateTime>
#include <QDebug>
#include <QSysInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

namespace ConflictEntries {

namespace {

QSqlDatabase db()
{
    return DatabaseManager::instance().database();
}

// Name of the database file that prepare() has finished with, empty for none. It is handed out by
// reference so that prepare() can set it and the test hook can clear it.
QString& preparedFile()
{
    static QString name;
    return name;
}

// Runs when the program loads; the value itself is not needed. Without the reset, a test that
// makes a new file under the same name would find it taken for prepared. The static inside
// preparedFile() is made on first use, so the order of initialisation does not matter.
const bool kReset = [] {
    TestHooks::addReset([] { preparedFile().clear(); });
    return true;
}();

QString myDevice()
{
    return SessionInfo::current().deviceId.trimmed();
}

QString compact(const QVariantMap& map)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Compact));
}

// What makes two stored rows one meeting: the record, why, which side is in force, and both
// sides' content.
QString meetingKey(const QString& type, const QString& id, const QString& reason, const QString& inForce,
                   const QString& local, const QString& remote)
{
    // The sides are compared by signature, not by stored text, so two payloads written differently
    // count as equal if DocumentContent gives them one signature. Local and remote keep their
    // places in the key: the same two copies stored the other way round make another key.
    const QString kind = DocumentContent::meetingKind(type);
    const auto sideOf = [&kind](const QString& text) {
        return DocumentContent::sideSignature(kind, QJsonDocument::fromJson(text.toUtf8()).object());
    };
    return QStringList{kind, id, reason, inForce, sideOf(local), sideOf(remote)}.join(QLatin1Char('\n'));
}

// Rows of an earlier release that stored one meeting many times (every refusal of the same
// write gave a new entry): the first stays listed, the others are set aside as merged and
// nothing of them waits to be sent. A transfer's receipts that met are listed from the
// transfer itself, one entry a receipt, and are left alone.
void mergeRepeated(QSqlDatabase d)
{
    // Ordered by id so that the oldest row of a meeting is met first and stays. Rows without a
    // reason and those with "overpaid" are not compared at all.
    QSqlQuery q(d);
    if (!q.exec(QStringLiteral("SELECT conflict_id, record_type, record_id, COALESCE(reason,''), COALESCE(in_force,''), "
                               "local_payload, remote_payload FROM sync_conflicts WHERE status='open' "
                               "AND COALESCE(reason,'') NOT IN ('','overpaid') AND conflict_id NOT LIKE 'transfer-receipt:%' "
                               "ORDER BY id")))
        return;
    // With rows A, B and C of one key, A enters `seen` while B and C go to `repeated`.
    QSet<QString> seen;
    QStringList repeated;
    while (q.next()) {
        const QString key = meetingKey(q.value(1).toString(), q.value(2).toString(), q.value(3).toString(),
                                       q.value(4).toString(), q.value(5).toString(), q.value(6).toString());
        if (seen.contains(key))
            repeated << q.value(0).toString();
        else
            seen.insert(key);
    }
    // Ends the read before the transaction below starts to write to the same table.
    q.finish();
    if (repeated.isEmpty())
        return;
    TransactionGuard tx(d, QStringLiteral("merge_conflict_entries"));
    if (!tx.isActive())
        return;
    QSqlQuery mark(d);
    mark.prepare(QStringLiteral("UPDATE sync_conflicts SET status='merged' WHERE conflict_id=?"));
    QSqlQuery unsent(d);
    unsent.prepare(QStringLiteral("DELETE FROM sync_outbox WHERE record_type='sync_conflicts' AND record_id=? "
                                  "AND status IN ('pending','failed')"));
    // Marking an entry and removing its queued row belong together; the first failure returns
    // without a commit, so no part of the list is merged alone.
    for (const QString& id : std::as_const(repeated)) {
        mark.addBindValue(id);
        unsent.addBindValue(id);
        if (!mark.exec() || !unsent.exec()) {
            qWarning() << "[SYNC] repeated conflict entries could not be merged:" << mark.lastError().text()
                       << unsent.lastError().text();
            return;
        }
    }
    if (tx.commit())
        qInfo() << "[SYNC]" << repeated.size() << "repeated conflict entries merged into the entry of their meeting";
}

// One entry as this device sees it. `mineAside` tells that the local side is the one set aside,
// and becomes "remote" in the `in_force` column.
struct Sides
{
    QVariantMap local, remote;
    bool mineAside = false;
};

// This device's side is the one it made; a device that made neither holds the side in force.
Sides sidesOf(const QVariantMap& shared)
{
    const QVariantMap held = shared.value(QStringLiteral("in_force")).toMap();
    const QVariantMap aside = shared.value(QStringLiteral("set_aside")).toMap();
    Sides s;
    // The test for an empty id matters: a side without a device id would otherwise equal a device
    // that has no id yet and pass for its own. Example: A's copy is in force and B's is set aside.
    // B stores its own copy as local and A's as remote; A, and a third device C, store A's as
    // local and B's as remote.
    s.mineAside = !myDevice().isEmpty() && aside.value(QStringLiteral("device_id")).toString() == myDevice();
    s.local = s.mineAside ? aside : held;
    s.remote = s.mineAside ? held : aside;
    return s;
}

bool insertRow(const QVariantMap& shared, const QString& business)
{
    const Sides sides = sidesOf(shared);
    // Any status other than "resolved", a missing one included, is stored as open.
    const bool open = shared.value(QStringLiteral("status")).toString() != QLatin1String("resolved");
    const QString status = open ? QStringLiteral("open") : QStringLiteral("resolved");
    QSqlQuery q(db());
    // The status is bound twice, once for its column and once for the CASE that leaves
    // `resolved_at` empty on an open entry. The binds below must keep the order of the question
    // marks.
    q.prepare(QStringLiteral(
        "INSERT INTO sync_conflicts (conflict_id, record_type, record_id, business_id, local_device_id, "
        "remote_device_id, local_payload, remote_payload, status, created_at, resolved_at, reason, in_force) "
        "VALUES (?,?,?,?,?,?,?,?,?,COALESCE(?,datetime('now','localtime')),"
        "CASE WHEN ?='open' THEN NULL ELSE datetime('now','localtime') END,?,?)"));
    q.addBindValue(shared.value(QStringLiteral("conflict_id")).toString());
    q.addBindValue(shared.value(QStringLiteral("record_type")).toString());
    q.addBindValue(shared.value(QStringLiteral("record_id")).toString());
    q.addBindValue(business);
    q.addBindValue(sides.local.value(QStringLiteral("device_id")).toString());
    q.addBindValue(sides.remote.value(QStringLiteral("device_id")).toString());
    q.addBindValue(compact(sides.local));
    q.addBindValue(compact(sides.remote));
    q.addBindValue(status);
    const QString created = shared.value(QStringLiteral("created_at")).toString();
    // An empty text would be stored as it is; only a null lets COALESCE put in the current time.
    q.addBindValue(created.isEmpty() ? QVariant() : QVariant(created));
    q.addBindValue(status);
    q.addBindValue(shared.value(QStringLiteral("reason")).toString());
    // Told from this device's view, so the same entry can read "local" here and "remote" on
    // another device.
    q.addBindValue(sides.mineAside ? QStringLiteral("remote") : QStringLiteral("local"));
    if (!q.exec()) {
        qWarning() << "[SYNC] the conflict" << shared.value(QStringLiteral("conflict_id")).toString()
                   << "could not be stored:" << q.lastError().text();
        return false;
    }
    return true;
}

// What the searches for repeats need of a row. `key` is its meetingKey; `status` is open, resolved
// or merged.
struct Stored
{
    bool found = false;
    QString type, record, key, status;
};

// `found` stays false both for a missing row and for a failed read, so callers treat the two
// alike.
Stored storedRow(const QString& conflictId)
{
    Stored r;
    QSqlQuery q(db());
    q.prepare(QStringLiteral("SELECT record_type, record_id, COALESCE(reason,''), COALESCE(in_force,''), local_payload, "
                             "remote_payload, status FROM sync_conflicts WHERE conflict_id=?"));
    q.addBindValue(conflictId);
    if (!q.exec() || !q.next())
        return r;
    r.found = true;
    r.type = q.value(0).toString();
    r.record = q.value(1).toString();
    r.key = meetingKey(r.type, r.record, q.value(2).toString(), q.value(3).toString(), q.value(4).toString(),
                       q.value(5).toString());
    r.status = q.value(6).toString();
    return r;
}

// The other rows of the same meeting in the given states, oldest first.
QStringList sameMeeting(const QString& conflictId, const Stored& row, const QStringList& states)
{
    // SQL narrows the rows to the record; the key is then compared here, because the signatures
    // are worked out in code. The row itself is left out, and a failed query gives an empty list,
    // the same as no repeats.
    QStringList ids;
    QSqlQuery q(db());
    q.prepare(QStringLiteral("SELECT conflict_id, COALESCE(reason,''), COALESCE(in_force,''), local_payload, "
                             "remote_payload, status FROM sync_conflicts WHERE record_type=? AND record_id=? "
                             "AND conflict_id<>? ORDER BY id"));
    q.addBindValue(row.type);
    q.addBindValue(row.record);
    q.addBindValue(conflictId);
    if (!q.exec())
        return ids;
    while (q.next()) {
        if (states.contains(q.value(5).toString())
            && meetingKey(row.type, row.record, q.value(1).toString(), q.value(2).toString(), q.value(3).toString(),
                          q.value(4).toString())
                == row.key)
            ids << q.value(0).toString();
    }
    return ids;
}

void setStatus(const QStringList& ids, const QString& status)
{
    // `resolved_at` is filled the first time a row becomes resolved and keeps that time if it is
    // resolved again; a change to another status leaves it alone.
    QSqlQuery q(db());
    q.prepare(QStringLiteral("UPDATE sync_conflicts SET status=?, resolved_at=CASE WHEN ?='resolved' "
                             "THEN COALESCE(resolved_at, datetime('now','localtime')) ELSE resolved_at END "
                             "WHERE conflict_id=?"));
    for (const QString& id : ids) {
        q.addBindValue(status);
        q.addBindValue(status);
        q.addBindValue(id);
        q.exec();
    }
}

// Nothing of an entry set aside as a repeat waits to be sent: the server would refuse it.
void dropUnsent(const QStringList& ids)
{
    QSqlQuery q(db());
    q.prepare(QStringLiteral("DELETE FROM sync_outbox WHERE record_type='sync_conflicts' AND record_id=? "
                             "AND status IN ('pending','failed')"));
    for (const QString& id : ids) {
        q.addBindValue(id);
        q.exec();
    }
}

} // namespace

bool prepare()
{
    QSqlDatabase d = db();
    // An empty database name never counts as prepared, so such a connection is looked at on every
    // call.
    if (preparedFile() == d.databaseName() && !preparedFile().isEmpty())
        return true;
    QSqlQuery q(d);
    if (!q.exec(QStringLiteral("PRAGMA table_info(sync_conflicts)")))
        return false;
    QSet<QString> have;
    while (q.next())
        have.insert(q.value(1).toString());
    if (have.isEmpty())
        return false;
    // SQLite cannot add a column only if it is missing, hence the look at the existing ones first.
    // Rows from before hold NULL in the new columns, which is why the queries here read them
    // through COALESCE.
    for (const char* column : {"reason", "in_force"}) {
        if (have.contains(QLatin1String(column)))
            continue;
        if (!q.exec(QStringLiteral("ALTER TABLE sync_conflicts ADD COLUMN %1 TEXT").arg(QLatin1String(column)))) {
            qWarning() << "[SYNC] the conflict store could not be prepared:" << q.lastError().text();
            return false;
        }
    }
    // Inside a caller's transaction only the columns are made. A rollback would take back the
    // columns and any merge, while the remembered file name would go on saying that they are
    // there. So the name is kept, and repeats are merged, only at depth 0; until then each call
    // looks again.
    if (TransactionGuard::depth(d) == 0) {
        mergeRepeated(d);
        preparedFile() = d.databaseName();
    }
    return true;
}

// Counts a row in any status, so a meeting already resolved or merged is found as well. False can
// also mean that the store could not be read.
bool exists(const QString& conflictId)
{
    if (!prepare())
        return false;
    QSqlQuery q(db());
    q.prepare(QStringLiteral("SELECT 1 FROM sync_conflicts WHERE conflict_id=?"));
    q.addBindValue(conflictId);
    return q.exec() && q.next();
}

bool storeOwn(const QVariantMap& shared, const QString& business)
{
    // The row goes in first, since its key is then read back from what was stored and compared
    // with the others in the same form.
    if (!prepare() || !insertRow(shared, business))
        return false;
    // Entries of the same meeting an earlier release stored under other ids: this one,
    // named by the meeting, is listed in their place (the server does the same).
    const QString id = shared.value(QStringLiteral("conflict_id")).toString();
    // Only open rows are looked for; a meeting resolved earlier stays in the history. If open rows
    // "a" and "b" share the key of the new "c", both become merged, their queued rows go, and "c"
    // alone is listed.
    const QStringList repeats = sameMeeting(id, storedRow(id), {QStringLiteral("open")});
    setStatus(repeats, QStringLiteral("merged"));
    dropUnsent(repeats);
    return true;
}

bool storePulled(const QVariantMap& shared, const QString& business)
{
    if (!prepare())
        return false;
    const QString id = shared.value(QStringLiteral("conflict_id")).toString();
    const QString named = shared.value(QStringLiteral("business_id")).toString().trimmed();
    // True here means dealt with, not stored: the caller is not told of a failure. If either side
    // names no business, the check does not apply.
    if (!named.isEmpty() && !business.trimmed().isEmpty() && named != business.trimmed()) {
        qWarning() << "[SYNC] the conflict" << id << "names another business; not stored";
        return true;
    }
    if (!exists(id))
        return insertRow(shared, business);
    // Held here: this device's side stays what it holds; the other side and the owner's
    // choice come from the entry.
    const Sides sides = sidesOf(shared);
    const bool resolved = shared.value(QStringLiteral("status")).toString() == QLatin1String("resolved");
    QSqlQuery q(db());
    // `storedWay` holds the direction that does not fit: with this device's side set aside, a
    // fitting row reads "remote" and the value is "local". A row that equals it keeps its remote
    // side, which the update would otherwise replace with the copy that belongs on the local side.
    // A NULL counts as "local". The status moves only towards resolved, so a pulled entry that is
    // still open does not reopen one closed here.
    q.prepare(QStringLiteral(
        "UPDATE sync_conflicts SET remote_payload=CASE WHEN COALESCE(in_force,'local')=? THEN remote_payload ELSE ? END, "
        "remote_device_id=CASE WHEN COALESCE(in_force,'local')=? THEN remote_device_id ELSE ? END, "
        "status=CASE WHEN ? THEN 'resolved' ELSE status END, "
        "resolved_at=CASE WHEN ? THEN COALESCE(resolved_at, datetime('now','localtime')) ELSE resolved_at END "
        "WHERE conflict_id=?"));
    // Only when this device reads the sides the same way round as when it stored them.
    const QString storedWay = sides.mineAside ? QStringLiteral("local") : QStringLiteral("remote");
    q.addBindValue(storedWay);
    q.addBindValue(compact(sides.remote));
    q.addBindValue(storedWay);
    q.addBindValue(sides.remote.value(QStringLiteral("device_id")).toString());
    q.addBindValue(resolved);
    q.addBindValue(resolved);
    q.addBindValue(id);
    if (!q.exec()) {
        qWarning() << "[SYNC] the conflict" << id << "could not be brought up to date:" << q.lastError().text();
        return false;
    }
    if (resolved)
        closeRepeats(id);
    return true;
}

void dropPulled(const QString& conflictId)
{
    if (!prepare())
        return;
    // Read before the delete, because the key and the status are needed afterwards to find the
    // rest of the meeting.
    const Stored row = storedRow(conflictId);
    if (!row.found)
        return;
    QSqlQuery del(db());
    del.prepare(QStringLiteral("DELETE FROM sync_conflicts WHERE conflict_id=?"));
    del.addBindValue(conflictId);
    // Only the removal of an open row can leave its meeting unlisted; after a resolved or merged
    // one there is nothing to bring back.
    if (!del.exec() || row.status != QLatin1String("open"))
        return;
    // The entry the server kept of that meeting may be one set aside here: it is listed now,
    // unless another is.
    if (!sameMeeting(conflictId, row, {QStringLiteral("open")}).isEmpty())
        return;
    // The oldest comes first in the list, and it alone is opened. With "a" and "b" merged under
    // the dropped "c", "a" is listed again and "b" stays merged.
    const QStringList merged = sameMeeting(conflictId, row, {QStringLiteral("merged")});
    if (!merged.isEmpty())
        setStatus({merged.first()}, QStringLiteral("open"));
}

void closeRepeats(const QString& conflictId)
{
    // Only the repeats set aside here, which nothing lists. An open entry of the same
    // meeting is one the server lists apart (a write refused again after the choice, meeting
    // the same versions): it stays open until the server holds it closed.
    const Stored row = storedRow(conflictId);
    // Once resolved, these rows are no longer among the merged ones that dropPulled could list
    // again.
    if (row.found)
        setStatus(sameMeeting(conflictId, row, {QStringLiteral("merged")}), QStringLiteral("resolved"));
}

QString thisDevice()
{
    return SessionInfo::current().deviceId.trimmed();
}

QString thisDeviceName()
{
    const QString host = QSysInfo::machineHostName().trimmed();
    // The entry is shown on other devices, so a machine without a host name still gets a text.
    return host.isEmpty() ? QStringLiteral("Device") : host;
}

QString thisPerson()
{
    const SessionInfo& s = SessionInfo::current();
    // The display name goes before the user name; with neither set the result is empty.
    return s.displayName.trimmed().isEmpty() ? s.username.trimmed() : s.displayName.trimmed();
}

QVariantMap side(const QVariantMap& copy, bool deleted, const QString& device, const QString& name, const QString& who)
{
    // The record sits under its own key, so its fields cannot clash with those about the device
    // and the person. `local_payload` and `remote_payload` store this whole map, not the bare
    // record.
    return {{QStringLiteral("device_id"), device},
            {QStringLiteral("device_name"), name},
            {QStringLiteral("who"), who},
            {QStringLiteral("deleted"), deleted},
            {QStringLiteral("copy"), copy}};
}

QVariantMap newEntry(const QString& conflictId, const QString& business, const QString& recordType,
                     const QString& recordId, const QString& reason, const QVariantMap& inForce,
                     const QVariantMap& setAside)
{
    // Names no local or remote side, as each device works that out for itself in sidesOf.
    // `created_at` is local time in the form SQLite's datetime() gives, so it matches the times
    // filled in by the database.
    return {{QStringLiteral("conflict_id"), conflictId},
            {QStringLiteral("business_id"), business.trimmed()},
            {QStringLiteral("record_type"), recordType},
            {QStringLiteral("record_id"), recordId},
            {QStringLiteral("reason"), reason},
            {QStringLiteral("status"), QStringLiteral("open")},
            {QStringLiteral("created_at"), QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))},
            {QStringLiteral("in_force"), inForce},
            {QStringLiteral("set_aside"), setAside}};
}

bool listOwn(const QVariantMap& shared, const QString& business)
{
    // An empty result from queueRecord counts as failure, though the row is stored by then. No
    // transaction is opened here: a caller that needs both or neither holds one of its own and
    // leaves it uncommitted on false, as CodeMeetings::takeRefusal does.
    return storeOwn(shared, business)
        && !SyncManager::instance()
                .queueRecord(QStringLiteral("sync_conflicts"), shared.value(QStringLiteral("conflict_id")).toString(),
                             QStringLiteral("upsert"), business, shared)
                .isEmpty();
}

} // namespace ConflictEntries
