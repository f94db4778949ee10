/*
 * Records whose data a backup holds and works out what a restore would lose or must refuse.
 * describeInto writes the business, the shop name and the newest outbox row into a description,
 * and packageDescription reads such a description back out of an archive. For the loss,
 * unsentAfterMark counts from the recorded row in one query, while unsentNotIn compares the two
 * database files row by row and needs no mark. In the counting functions -1 means unknown and must
 * not be taken for 0, which means nothing is waiting. Functions given a path open their own
 * short-lived connection through withFile; the others use the caller's.
 */
#include "backup/backuporigin.h"

#include "backup/backupmanager.h"
#include "backup/backupmembers.h"
#include "backup/zipstore.h"
#include "core/branchsettingskeys.h"

#include <QBuffer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <QAtomicInteger>
#include <QSqlQuery>
#include <QStringList>

namespace BackupOrigin {

namespace {

const QString kShopNameKey = QStringLiteral("shop_name");

// The waiting rows: queued and not yet taken by the server.
const char* const kUnsentRows = "status IN ('pending','failed')";

// A read-only connection of its own on `path` for the span of `work`.
template <typename Work>
bool withFile(const QString& path, const char* purpose, Work work)
{
    // Connection names are shared by the whole process, so each call takes its own number; calls
    // on different threads with the same purpose then do not replace each other's connection.
    static QAtomicInteger<quint64> serial;
    const QString name =
        QStringLiteral("BackupOrigin_%1_%2").arg(QLatin1String(purpose)).arg(serial.fetchAndAddRelaxed(1));
    // Stays false when the file cannot be opened, so callers see that the same way as work that
    // failed.
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
        if (db.open()) {
            ok = work(db);
            db.close();
        }
    }
    // The block above has ended by now, so db and the copy given to `work` are gone. Qt requires
    // that before a connection is removed, so `work` must not keep its handle or a query beyond
    // its return.
    QSqlDatabase::removeDatabase(name);
    return ok;
}

bool hasOutbox(const QSqlDatabase& db)
{
    QSqlQuery q(db);
    return q.exec(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type='table' AND name='sync_outbox'")) && q.next();
}

} // namespace

QString namedBusiness(const QString& id)
{
    const QString trimmed = id.trimmed();
    // Trimming comes first: " default " names no business, and " b7 " is returned as "b7".
    if (trimmed.isEmpty() || trimmed == QLatin1String(kNoBusiness) || trimmed == QLatin1String("default_business"))
        return {};
    return trimmed;
}

QString storedShopName(const QSqlDatabase& db)
{
    const auto own = [](const QString& value) {
        const QString name = value.trimmed();
        // The name a new file starts with counts as no name, so the search goes on to the branches
        // instead of returning it.
        return BranchSettingsKeys::isNewFilePlaceholder(kShopNameKey, name) ? QString() : name;
    };
    QSqlQuery q(db);
    if (q.prepare(QStringLiteral("SELECT value FROM settings WHERE key=?"))) {
        q.addBindValue(kShopNameKey);
        if (q.exec() && q.next()) {
            if (const QString name = own(q.value(0).toString()); !name.isEmpty())
                return name;
        }
    }
    // A shop whose name is kept per branch: the first branch's.
    QSqlQuery branches(db);
    // Blank names are skipped in the query: with branch 1 blank and branch 2 "North", the answer
    // is "North". One row is looked at, so a placeholder in it gives an empty result. A file
    // without this table fails at prepare and also ends up empty.
    if (branches.prepare(QStringLiteral("SELECT value FROM branch_settings WHERE setting_key=? AND TRIM(value)<>'' "
                                        "ORDER BY branch_id LIMIT 1"))) {
        branches.addBindValue(kShopNameKey);
        if (branches.exec() && branches.next())
            return own(branches.value(0).toString());
    }
    return {};
}

QString storedShopNameOf(const QString& path)
{
    QString name;
    // The return value is not needed: a file that cannot be opened leaves the name empty, like one
    // that holds no name.
    withFile(path, "shop", [&name](QSqlDatabase db) {
        name = storedShopName(db);
        return true;
    });
    return name;
}

bool mayBePackage(const QString& path)
{
    {
        QFile probe(path);
        if (!probe.open(QIODevice::ReadOnly))
            return false;
        // These 15 characters open every SQLite 3 database file. The block closes the probe before
        // the archive reader opens the same path.
        if (probe.read(15) == QByteArrayLiteral("SQLite format 3"))
            return true;
    }
    ZipStore::Reader reader;
    return reader.open(path);
}

bool outboxMark(const QSqlDatabase& db, qlonglong* lastId, QString* lastRow)
{
    *lastId = 0;
    lastRow->clear();
    // A file without an outbox counts as one with an empty outbox: the mark is 0 and empty, and
    // the call succeeds.
    if (!hasOutbox(db))
        return true;
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT id, outbox_id FROM sync_outbox ORDER BY id DESC LIMIT 1")))
        return false;
    if (q.next()) {
        *lastId = q.value(0).toLongLong();
        *lastRow = q.value(1).toString();
    }
    return true;
}

void describeInto(QVariantMap* info, const QSqlDatabase& db, const QString& businessId, const QString& businessName)
{
    const QString business = namedBusiness(businessId);
    // The id is written even when there is no business, then as the placeholder, which
    // namedBusiness turns back into none. The two names are left out when they are empty.
    info->insert(QLatin1String(kBusinessId), business.isEmpty() ? QLatin1String(kNoBusiness) : business);
    if (!business.isEmpty() && !businessName.trimmed().isEmpty())
        info->insert(QLatin1String(kBusinessName), businessName.trimmed());
    if (const QString shop = storedShopName(db); !shop.isEmpty())
        info->insert(QLatin1String(kShopName), shop);
    qlonglong lastId = 0;
    QString lastRow;
    // If the outbox cannot be read, both mark keys stay out, and unsentAfterMark then answers -1
    // instead of counting from a wrong row.
    if (outboxMark(db, &lastId, &lastRow)) {
        info->insert(QLatin1String(kOutboxLastId), lastId);
        info->insert(QLatin1String(kOutboxLastRow), lastRow);
    }
}

qint64 unsentAfterMark(const QSqlDatabase& live, const QVariantMap& info)
{
    if (!info.contains(QLatin1String(kOutboxLastId)))
        return -1;
    bool ok = false;
    const qlonglong lastId = info.value(QLatin1String(kOutboxLastId)).toLongLong(&ok);
    const QString lastRow = info.value(QLatin1String(kOutboxLastRow)).toString();
    if (!ok || lastId < 0 || !hasOutbox(live))
        return -1;
    QSqlQuery q(live);
    // A mark of 0 means the package's outbox was empty, so there is no row to compare and all
    // unsent rows of the live file count.
    if (lastId > 0) {
        // Rows are numbered in the order they are queued in one file: when its row of that
        // number is the package's last, every row before it is the package's too.
        if (!q.prepare(QStringLiteral("SELECT outbox_id FROM sync_outbox WHERE id=?")))
            return -1;
        q.addBindValue(lastId);
        if (!q.exec() || !q.next() || q.value(0).toString() != lastRow)
            return -1;
        q.finish();
    }
    // With mark 40, row 41 sent and rows 42 and 43 pending, the count is 2. An unsent row up to 40
    // is left out, because the package holds it too.
    if (!q.prepare(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE id>? AND ") + QLatin1String(kUnsentRows)))
        return -1;
    q.addBindValue(lastId);
    return q.exec() && q.next() ? q.value(0).toLongLong() : -1;
}

qint64 unsentNotIn(const QString& livePath, const QString& packageDb)
{
    QStringList waiting;
    // The ids are gathered in memory first, so the live file is closed again before the package's
    // database is opened.
    const bool liveRead = withFile(livePath, "live", [&waiting](QSqlDatabase db) {
        if (!hasOutbox(db))
            return true;
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("SELECT outbox_id FROM sync_outbox WHERE ") + QLatin1String(kUnsentRows)))
            return false;
        while (q.next())
            waiting << q.value(0).toString();
        return true;
    });
    if (!liveRead)
        return -1;
    if (waiting.isEmpty())
        return 0;
    qint64 lost = 0;
    const bool packageRead = withFile(packageDb, "package", [&](QSqlDatabase db) {
        // Without an outbox the package holds none of the waiting rows, so all of them would be
        // lost.
        if (!hasOutbox(db)) {
            lost = waiting.size();
            return true;
        }
        QSqlQuery q(db);
        if (!q.prepare(QStringLiteral("SELECT 1 FROM sync_outbox WHERE outbox_id=?")))
            return false;
        for (const QString& row : std::as_const(waiting)) {
            // The statement is prepared once and run for each id; finish() below releases its
            // result so that the next id can be bound.
            q.addBindValue(row);
            if (!q.exec())
                return false;
            if (!q.next())
                ++lost;
            q.finish();
        }
        return true;
    });
    return packageRead ? lost : -1;
}

QVariantMap packageDescription(const QString& path)
{
    {
        QFile probe(path);
        if (!probe.open(QIODevice::ReadOnly) || probe.read(15) == QByteArrayLiteral("SQLite format 3"))
            return {};
    }
    ZipStore::Reader reader;
    if (!reader.open(path))
        return {};
    // As the package reader takes it: the member of that name in any folder and letter case,
    // never a macOS resource entry; a later one of the same name wins.
    const ZipStore::Entry* found = nullptr;
    for (const ZipStore::Entry& e : reader.entries()) {
        // A name without a slash works too: lastIndexOf gives -1, so mid(0) keeps the whole name.
        const QString base = e.name.mid(e.name.lastIndexOf(QLatin1Char('/')) + 1);
        if (!e.name.startsWith(QLatin1String("__MACOSX/"))
            && base.compare(BackupMembers::kInfoMember, Qt::CaseInsensitive) == 0)
            found = &e;
    }
    if (!found)
        return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    constexpr quint64 kDescriptionCap = 4 * 1024 * 1024;
    // A failed extract counts as no description, so JSON that was unpacked halfway is not parsed.
    if (!reader.extract(*found, &buffer, nullptr, kDescriptionCap))
        return {};
    // Text that is not a JSON object also gives an empty map.
    return QJsonDocument::fromJson(bytes).object().toVariantMap();
}

QString describedName(const QVariantMap& info)
{
    const QString business = info.value(QLatin1String(kBusinessName)).toString().trimmed();
    return business.isEmpty() ? info.value(QLatin1String(kShopName)).toString().trimmed() : business;
}

qint64 unsentCount(const QSqlDatabase& db)
{
    if (!hasOutbox(db))
        return 0;
    QSqlQuery q(db);
    return q.exec(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE ") + QLatin1String(kUnsentRows)) && q.next()
               ? q.value(0).toLongLong()
               : -1;
}

QString refusal(const QString& theirs, const QString& theirName, const QString& ours, const QString& ourName)
{
    const QString their = namedBusiness(theirs);
    const QString our = namedBusiness(ours);
    // A refusal needs two named businesses that differ: "b7" into "b9" is refused, "default" into
    // "b9" is not.
    if (their.isEmpty() || our.isEmpty() || their == our)
        return {};
    return BackupManager::otherBusinessText().arg(theirName.trimmed().isEmpty() ? their : theirName.trimmed(),
             ourName.trimmed().isEmpty() ? our : ourName.trimmed());
}

} // namespace BackupOrigin
