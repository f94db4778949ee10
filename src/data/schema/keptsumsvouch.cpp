/*
 * Keeps, by database path, the outcome of a check made on a closed file, so that the next open of
 * that path can skip the same reading. checkFile fills a Checked on a connection of its own and
 * stores nothing; vouch puts it in one map guarded by a mutex. For an open, opening drops a stale
 * entry, schemaRead leaves the entry in place and take removes it, so schemaRead has to come
 * before take. RowWatch stands apart from the map: it notes through SQLite's update hook which of
 * two tables a connection has written.
 */
#include "data/schema/keptsumsvouch.h"
#include "data/schema/openschema.h"

#include "data/dashboard/daysums.h"
#include "data/parties/customertypes.h"
#include "data/parties/partyduesums.h"
#include "data/parties/partymonthsums.h"
#include "data/postingreads.h"
#include "data/repairs/deviceunlockcodes.h"
#include "data/reports/periodlistsums.h"
#include "data/stock/branchstocksums.h"
#include "data/stock/lowstockmarks.h"

#include <QAtomicInteger>
#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUrl>

#include <cstring>
#include <mutex>

#include <sqlite3.h>

namespace KeptSumsVouch {

namespace {

struct Vouched
{
    std::mutex mutex;
    QHash<QString, Checked> byPath;
};

Vouched& vouched()
{
    static Vouched v;
    return v;
}

QString key(const QString& path)
{
    return QFileInfo(path).absoluteFilePath();
}

qint64 modifiedAt(const QString& path)
{
    const QFileInfo file(path);
    // The -1 of a missing file makes opening drop the entry.
    return file.exists() ? file.lastModified().toMSecsSinceEpoch() : -1;
}

} // namespace

Checked checkFile(const QString& path)
{
    Checked checked;
    checked.size = QFileInfo(path).size();
    // Checks may run on several threads at once, and addDatabase replaces a connection whose name
    // is already in use, so each check takes a new number.
    static QAtomicInteger<quint64> serial;
    const QString connection = QStringLiteral("kept_sums_check_%1").arg(serial.fetchAndAddRelaxed(1));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        // Immutable: no lock, no write-ahead log or shared memory file made beside a file
        // nothing else has open.
        QUrl uri = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
        uri.setQuery(QStringLiteral("immutable=1"));
        db.setDatabaseName(uri.toString(QUrl::FullyEncoded));
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_OPEN_URI"));
        if (db.open()) {
            {
                QSqlQuery q(db);
                if (q.exec(QStringLiteral("PRAGMA schema_version")) && q.next())
                    checked.schemaVersion = q.value(0).toLongLong();
            }
            if (checked.schemaVersion >= 0) {
                // Each test adds its own bit: with only the day sums and the stock sums sound, the
                // result is 1 | 4 = 5.
                if (DocumentDaySums::sound(db))
                    checked.sound |= DaySums;
                if (PartyMonthSums::sound(db))
                    checked.sound |= MonthSums;
                if (BranchStockSums::sound(db))
                    checked.sound |= StockSums;
                if (LowStockMarks::sound(db))
                    checked.sound |= LowMarks;
                if (PeriodListSums::sound(db))
                    checked.sound |= PeriodSums;
                if (PartyDueSums::sound(db))
                    checked.sound |= DueSums;
                // The last two tests ask the opposite question, so their bits are set when nothing
                // is found to mend.
                if (!CustomerTypes::anyToMend(db))
                    checked.sound |= Settled::CustomerTypes;
                if (!DeviceUnlockCodes::anyToSeal(db))
                    checked.sound |= Settled::UnlockCodes;
            }
            checked.schema = OpenSchema::readApart(db);
            db.close();
        }
    }
    // Has to follow the block above, which destroys the database object and its queries: Qt warns
    // about a connection removed while still in use.
    QSqlDatabase::removeDatabase(connection);
    return checked;
}

void vouch(const QString& live, const Checked& checked)
{
    Vouched& v = vouched();
    const std::lock_guard<std::mutex> lock(v.mutex);
    // A check with nothing to offer, or of another size than the live file, also clears an older
    // entry for the path.
    if ((checked.sound == 0 && !checked.schema) || checked.schemaVersion < 0
        || QFileInfo(live).size() != checked.size) {
        v.byPath.remove(key(live));
        return;
    }
    Checked kept = checked;
    // Read from the live file rather than the checked one, since opening compares the live file's
    // time with it.
    kept.modified = modifiedAt(live);
    v.byPath.insert(key(live), kept);
}

unsigned take(const QString& live, qlonglong schemaVersion)
{
    Vouched& v = vouched();
    Checked checked;
    {
        const std::lock_guard<std::mutex> lock(v.mutex);
        if (v.byPath.isEmpty())
            return 0;
        // Removed before the tests below, so a mismatch uses the entry up as well. A path not in
        // the map gives a default Checked, whose sound is 0.
        checked = v.byPath.take(key(live));
    }
    if (checked.sound == 0 || schemaVersion < 0 || checked.schemaVersion != schemaVersion
        || QFileInfo(live).size() != checked.size)
        return 0;
    return checked.sound;
}

std::shared_ptr<const OpenSchema::ReadApart> schemaRead(const QString& live)
{
    Vouched& v = vouched();
    const std::lock_guard<std::mutex> lock(v.mutex);
    if (v.byPath.isEmpty())
        return nullptr;
    const auto it = v.byPath.constFind(key(live));
    return it == v.byPath.cend() ? nullptr : it->schema;
}

void opening(const QString& live)
{
    Vouched& v = vouched();
    const std::lock_guard<std::mutex> lock(v.mutex);
    const auto it = v.byPath.constFind(key(live));
    if (it == v.byPath.cend())
        return;
    // A log beside the file holds writes the check never saw.
    const QFileInfo log(live + QStringLiteral("-wal"));
    if (QFileInfo(live).size() != it->size || it->modified < 0 || modifiedAt(live) != it->modified
        || (log.exists() && log.size() > 0))
        v.byPath.remove(key(live));
}

void forget(const QString& live)
{
    Vouched& v = vouched();
    const std::lock_guard<std::mutex> lock(v.mutex);
    v.byPath.remove(key(live));
}

RowWatch::RowWatch(const QSqlDatabase& db)
    : m_db(&db)
    , m_handle(PostingReads::sqliteHandle(db))
{
    if (!m_handle)
        return;
    // SQLite takes a plain function here, so the lambda captures nothing and gets the watch
    // through the last argument.
    sqlite3_update_hook(
        m_handle,
        [](void* self, int op, const char* database, const char* table, sqlite3_int64) {
            if (op == SQLITE_DELETE || std::strcmp(database, "main") != 0)
                return;
            auto* watch = static_cast<RowWatch*>(self);
            if (std::strcmp(table, "customers") == 0)
                watch->m_touched |= Settled::CustomerTypes;
            else if (std::strcmp(table, "devices") == 0)
                watch->m_touched |= Settled::UnlockCodes;
        },
        this);
}

RowWatch::~RowWatch()
{
    // A connection closed since took its hook with it.
    if (m_handle && m_db->isOpen() && PostingReads::sqliteHandle(*m_db) == m_handle)
        sqlite3_update_hook(m_handle, nullptr, nullptr);
}

// Without a handle no write could be seen, so the answer is false. After an update of customers
// m_touched is 256, which gives false for CustomerTypes and still true for UnlockCodes.
bool RowWatch::untouched(Settled rows) const
{
    return m_handle && (m_touched & rows) == 0;
}

} // namespace KeptSumsVouch
