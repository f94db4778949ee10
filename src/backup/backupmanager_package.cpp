#include "backup/backupmanager.h"

#include "backup/backupmembers.h"
#include "backup/sha256.h"
#include "backup/zipstore.h"
#include "data/databasemanager.h"
#include "data/schema/trigramindex.h"

#include <QBuffer>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QtEndian>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStorageInfo>
#include <QTemporaryDir>

#include <atomic>

namespace {

using BackupMembers::kChecksumMember;
using BackupMembers::kDatabaseMember;
const QString kMacResources = QStringLiteral("__MACOSX/");
const QString kNotValidBackup =
    QStringLiteral("This is not a valid backup. The file is damaged, incomplete (for example an "
                   "interrupted download) or not a backup ZIP / database file.");
const QByteArray kSqliteMagic("SQLite format 3");
// The JSON members are small records read into memory; a package that claims (or
// inflates to) more than this for one of them is not a backup of this program.
constexpr quint64 kMaxJsonMemberSize = 4 * 1024 * 1024;
// A packed member may claim at most this many times its packed size (Deflate reaches about
// a thousand on zeros; a real database packs far less tightly), though anything up to
// kSmallMember may be claimed whatever it packs into.
constexpr quint64 kMaxPackRatio = 100;
constexpr quint64 kSmallMember = 64ull * 1024 * 1024;
// Room left free on the disk after a database is written out for checking.
constexpr qint64 kFreeSpaceMargin = 64ll * 1024 * 1024;

// Only these JSON members are ever taken from a package, and only under these names:
// nothing a package calls itself decides where a file is written.
const QStringList& jsonMembers()
{
    static const QStringList names{QStringLiteral("backup-info.json"), QStringLiteral("manifest.json"),
                                   kChecksumMember};
    return names;
}

QString baseName(const QString& memberName)
{
    return memberName.mid(memberName.lastIndexOf(QLatin1Char('/')) + 1);
}

QString fixedJsonName(const QString& memberName)
{
    const QString name = baseName(memberName);
    for (const QString& fixed : jsonMembers()) {
        if (name.compare(fixed, Qt::CaseInsensitive) == 0)
            return fixed;
    }
    return {};
}

// The database member: "database.db" in any folder and letter case first, else the
// first SQLite-looking file, never a macOS resource entry. Names are walked in
// ascending order.
QString chooseDatabaseMember(const QStringList& sortedNames)
{
    for (const QString& name : sortedNames) {
        if (!name.startsWith(kMacResources)
            && baseName(name).compare(kDatabaseMember, Qt::CaseInsensitive) == 0)
            return name;
    }
    for (const QString& name : sortedNames) {
        const QString lower = name.toLower();
        if (!lower.startsWith(QStringLiteral("__macosx/"))
            && (lower.endsWith(QStringLiteral(".db")) || lower.endsWith(QStringLiteral(".sqlite"))
                || lower.endsWith(QStringLiteral(".sqlite3"))))
            return name;
    }
    return {};
}

bool copyDevice(QIODevice* from, QIODevice* to)
{
    QByteArray buffer(256 * 1024, Qt::Uninitialized);
    for (;;) {
        const qint64 n = from->read(buffer.data(), buffer.size());
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        if (to->write(buffer.constData(), n) != n)
            return false;
    }
}

// Why a member's declared size cannot be believed, or empty: more than its packed size can
// hold at any sane ratio.
QString implausibleSize(const ZipStore::Entry& e)
{
    if (e.method == 0 || e.size <= kSmallMember || quint64(e.size) <= quint64(e.compressedSize) * kMaxPackRatio)
        return {};
    return QStringLiteral("%1 claims %2 bytes packed into %3").arg(e.name).arg(e.size).arg(e.compressedSize);
}

// Whether the folder a file device writes into has room for `bytes` more and the margin.
bool roomFor(QIODevice* device, quint64 bytes)
{
    auto* file = qobject_cast<QFileDevice*>(device);
    if (!file)
        return true;
    const QStorageInfo volume(QFileInfo(file->fileName()).absolutePath());
    return !volume.isValid() || volume.bytesAvailable() < 0
           || quint64(volume.bytesAvailable()) >= bytes + quint64(kFreeSpaceMargin);
}

bool outputFailed(QIODevice* device)
{
    auto* file = qobject_cast<QFileDevice*>(device);
    return file && file->error() != QFileDevice::NoError;
}

} // namespace

bool BackupManager::readPackage(const QString& path, QMap<QString, QByteArray>* files,
                                QIODevice* database, bool requireChecksum, QString* errorOut) const
{
    QString& err = errorOut ? *errorOut : m_lastError;
    files->clear();
    QByteArray head;
    {
        QFile probe(path);
        if (!probe.open(QIODevice::ReadOnly)) {
            err = QStringLiteral("Cannot open the backup file.");
            return false;
        }
        head = probe.read(16);
    }

    if (head.startsWith(kSqliteMagic)) {
        // A bare database carries no checksum record to test against.
        if (requireChecksum) {
            err = QStringLiteral("Backup checksum is missing - the package cannot be verified.");
            return false;
        }
        QFile source(path);
        if (!source.open(QIODevice::ReadOnly)) {
            err = QStringLiteral("Cannot read the database file.");
            return false;
        }
        if (database && !copyDevice(&source, database)) {
            err = QStringLiteral("Cannot write extracted file: %1").arg(kDatabaseMember);
            return false;
        }
        return true;
    }

    ZipStore::Reader reader;
    if (!reader.open(path)) {
        qWarning().noquote() << "[Backup] archive refused:" << reader.errorString();
        err = kNotValidBackup;
        return false;
    }

    // A later member of the same name replaces an earlier one, as archivers do.
    const QList<ZipStore::Entry>& entries = reader.entries();
    QMap<QString, int> lastByName;
    for (int i = 0; i < entries.size(); ++i)
        lastByName.insert(entries.at(i).name, i);
    const QStringList names = lastByName.keys();

    const QString dbName = chooseDatabaseMember(names);
    QMap<QString, QString> jsonSource; // fixed member name -> archive member name
    for (const QString& name : names) {
        if (baseName(name).isEmpty() || name.startsWith(kMacResources) || name == dbName)
            continue;
        const QString fixed = fixedJsonName(name);
        if (!fixed.isEmpty())
            jsonSource.insert(fixed, name);
    }

    // A member's sizes are checked before anything is unpacked: one that claims more than its
    // packed bytes can hold would cost minutes and gigabytes to disprove.
    for (const ZipStore::Entry& e : entries) {
        if (const QString claim = implausibleSize(e); !claim.isEmpty()) {
            qWarning().noquote() << "[Backup] archive refused:" << claim;
            err = kNotValidBackup;
            return false;
        }
    }
    if (!dbName.isEmpty() && database && !roomFor(database, entries.at(lastByName.value(dbName)).size)) {
        err = QStringLiteral("There is not enough free disk space to unpack the backup's database (%1 MB).")
                          .arg(entries.at(lastByName.value(dbName)).size / (1024 * 1024) + 1);
        return false;
    }

    // Every member is read, even the dropped ones: one damaged member makes the whole
    // package suspect. The database goes straight to its device (or is only checked),
    // never into memory; the JSON members are read under their cap.
    Sha256 sha;
    sha.runInBackground();
    for (int i = 0; i < entries.size(); ++i) {
        const ZipStore::Entry& e = entries.at(i);
        const bool current = lastByName.value(e.name) == i;
        const QString json = current ? jsonSource.key(e.name) : QString();
        bool ok = true;
        if (current && e.name == dbName) {
            ok = reader.extract(e, database, &sha);
            if (!ok && database && outputFailed(database)) {
                err = QStringLiteral("Cannot write extracted file: %1").arg(kDatabaseMember);
                files->clear();
                return false;
            }
        } else if (!json.isEmpty()) {
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            ok = reader.extract(e, &buffer, nullptr, kMaxJsonMemberSize);
            files->insert(json, bytes);
        } else {
            ok = reader.extract(e, nullptr);
        }
        if (!ok) {
            qWarning().noquote() << "[Backup] archive refused:" << reader.errorString();
            err = kNotValidBackup;
            files->clear();
            return false;
        }
    }

    if (dbName.isEmpty()) {
        err = QStringLiteral("Missing database.db in backup.");
        files->clear();
        return false;
    }

    const QString expected = QJsonDocument::fromJson(files->value(kChecksumMember))
                                 .object()
                                 .value(QStringLiteral("database_sha256"))
                                 .toString();
    if (expected.isEmpty()) {
        if (requireChecksum) {
            err = QStringLiteral("Backup checksum is missing - the package cannot be verified.");
            files->clear();
            return false;
        }
        return true;
    }
    const QString actual = QString::fromLatin1(sha.result().toHex());
    if (expected.compare(actual, Qt::CaseInsensitive) != 0) {
        err = QStringLiteral("Backup checksum mismatch - the file is corrupted or incomplete.");
        files->clear();
        return false;
    }
    return true;
}

bool BackupManager::readBackupPackage(const QString& path, QMap<QString, QByteArray>* files,
                                      QIODevice* database) const
{
    return readPackage(path, files, database, false);
}

bool BackupManager::extractZipPackage(const QString& zipPath, const QString& destDir)
{
    QDir().mkpath(destDir);
    const QDir dest(destDir);

    // The database goes through a save file so that a package that fails half-way
    // leaves nothing behind under the final name.
    QSaveFile db(dest.filePath(kDatabaseMember));
    if (!db.open(QIODevice::WriteOnly)) {
        m_lastError = QStringLiteral("Cannot write extracted file: %1").arg(kDatabaseMember);
        return false;
    }
    QMap<QString, QByteArray> files;
    if (!readPackage(zipPath, &files, &db, false)) {
        db.cancelWriting();
        return false;
    }
    if (!db.commit()) {
        m_lastError = QStringLiteral("Cannot write extracted file: %1").arg(kDatabaseMember);
        return false;
    }

    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        if (!jsonMembers().contains(it.key()))
            continue;
        QFile out(dest.filePath(it.key()));
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || out.write(it.value()) != it.value().size()) {
            m_lastError = QStringLiteral("Cannot write extracted file: %1").arg(it.key());
            return false;
        }
    }
    return true;
}

namespace {

QString schemaKey(const QString& type, const QString& name)
{
    return type + QLatin1Char('/') + name;
}

// SQLite keeps a schema statement as written, less an "IF NOT EXISTS".
QString normalisedSql(const QString& sql)
{
    static const QRegularExpression ifNotExists(QStringLiteral("^(CREATE\\s+(?:TRIGGER|VIEW))\\s+IF\\s+NOT\\s+EXISTS\\b"),
                                                QRegularExpression::CaseInsensitiveOption);
    QString text = sql.simplified();
    text.replace(ifNotExists, QStringLiteral("\\1"));
    return text;
}

struct SearchIndex
{
    const char* name;
    const char* table;
    std::initializer_list<const char*> columns;
};

const SearchIndex kSearchIndexes[] = {
    {"sales_search", "sales", {"sale_id", "customer_name", "customer_phone"}},
    {"customers_search", "customers", {"name", "phone", "customer_id", "address"}},
    {"items_search", "items", {"name", "sku", "item_code", "model"}},
    {"item_serials_search", "item_serials", {"serial_no"}},
    {"item_barcodes_search", "items", {"barcode"}},
    {"item_variants_search", "item_variants", {"sku", "barcode"}},
    {"jobsheets_search", "jobsheets", {"job_id", "problem", "status"}},
    {"devices_search", "devices", {"device_id", "brand", "model", "serial_number", "imei"}},
};

// The search index a trigger keeps, or null.
const SearchIndex* searchIndexOf(const QString& triggerName)
{
    for (const SearchIndex& index : kSearchIndexes) {
        if (TrigramIndex::triggerNames(QLatin1String(index.name)).contains(triggerName))
            return &index;
    }
    return nullptr;
}

// A backup may hold a search index this database has not made: they are known by the
// statements that make them.
void addSearchIndexTriggers(QHash<QString, QString>* known)
{
    static const QRegularExpression triggerName(QStringLiteral("^CREATE TRIGGER (\\S+) "));
    for (const SearchIndex& index : kSearchIndexes) {
        for (const QString& statement : TrigramIndex::statements(index.name, index.table, index.columns)) {
            const QString sql = normalisedSql(statement);
            const QRegularExpressionMatch m = triggerName.match(sql);
            if (m.hasMatch())
                known->insert(schemaKey(QStringLiteral("trigger"), m.captured(1)), sql);
        }
    }
}

// Triggers the program makes only when a feature first needs them (the number marks of a
// document series, the cloud push's scan marks), so a backup may hold them while this
// database has none yet. Their words are not known here: a restored copy drops them and
// they are made again when next needed.
bool madeOnDemand(const QString& type, const QString& name)
{
    static const QRegularExpression numberMarks(QStringLiteral("^seqmark_\\w+_(del|upd)$"));
    static const QStringList pushMarks{QStringLiteral("trg_sync_outbox_movement_removed"),
                                       QStringLiteral("trg_sync_outbox_movement_dead"),
                                       QStringLiteral("trg_server_known_movement_removed"),
                                       QStringLiteral("trg_stock_movement_sync_id_changed")};
    return type == QLatin1String("trigger") && (pushMarks.contains(name) || numberMarks.match(name).hasMatch());
}

// Triggers run on the program's own writes and views stand where it reads, so a database
// from outside may bring only those this program creates itself. One of those written in
// other words (an older version's, as the schema code replaces them between versions) goes
// to `stale` when the caller can drop it, else it refuses the file like a foreign one.
QString foreignSchemaObject(QSqlDatabase db, const QHash<QString, QString>& known, QStringList* stale)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT type, name, sql FROM sqlite_master WHERE type IN ('trigger','view') "
                               "ORDER BY type, name")))
        return QStringLiteral("?");
    while (q.next()) {
        const QString key = schemaKey(q.value(0).toString(), q.value(1).toString());
        const auto own = known.constFind(key);
        const bool sameWords = own != known.cend() && own.value() == normalisedSql(q.value(2).toString());
        if (sameWords)
            continue;
        const bool ownName = own != known.cend() || madeOnDemand(q.value(0).toString(), q.value(1).toString());
        if (!ownName || !stale)
            return QStringLiteral("%1 \"%2\"").arg(q.value(0).toString(), q.value(1).toString());
        stale->append(key);
    }
    return {};
}

QString quotedName(const QString& name)
{
    QString quoted = name;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

} // namespace

QHash<QString, QString> BackupManager::knownSchemaObjects() const
{
    QHash<QString, QString> known;
    addSearchIndexTriggers(&known);
    QSqlDatabase db = DatabaseManager::instance().database();
    if (!db.isValid() || !db.isOpen())
        return known;
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT type, name, sql FROM main.sqlite_master WHERE type IN ('trigger','view')")))
        return known;
    while (q.next())
        known.insert(schemaKey(q.value(0).toString(), q.value(1).toString()), normalisedSql(q.value(2).toString()));
    return known;
}

bool BackupManager::checkDatabaseFile(const QString& dbPath, QString* error, const QHash<QString, QString>* knownSchema,
                                      QStringList* stale)
{
    static std::atomic<int> serial{0};
    const QString name = QStringLiteral("BackupValidate_%1_%2")
                             .arg(QDateTime::currentMSecsSinceEpoch())
                             .arg(++serial);
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(dbPath);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (!db.open()) {
            *error = QStringLiteral("The backup database cannot be opened: ") + db.lastError().text();
        } else {
            {
                // Nothing the file's schema names may run functions with side effects while
                // it is checked.
                QSqlQuery trust(db);
                trust.exec(QStringLiteral("PRAGMA trusted_schema=OFF"));
                QSqlQuery q(db);
                if (!q.exec(QStringLiteral("PRAGMA quick_check")) || !q.next()
                    || q.value(0).toString().toLower() != QLatin1String("ok")) {
                    *error = QStringLiteral("The backup database is damaged (integrity check failed).");
                } else {
                    QSqlQuery t(db);
                    if (!t.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name IN "
                                               "('customers','jobsheets','devices','items')"))
                        || !t.next()) {
                        *error = QStringLiteral("This database does not look like a ORVANE / Brantwell backup.");
                    } else if (const QString foreign =
                                   knownSchema ? foreignSchemaObject(db, *knownSchema, stale) : QString();
                               !foreign.isEmpty()) {
                        *error = QStringLiteral("The backup database holds the %1, which this program does not "
                                                "create, so it is not used.")
                                     .arg(foreign);
                    } else {
                        ok = true;
                    }
                }
            }
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

bool BackupManager::checkExtractedDatabase(const QString& dbPath, QString* error,
                                           const QHash<QString, QString>* knownSchema, QStringList* stale)
{
    QByteArray head;
    {
        QFile db(dbPath);
        if (db.open(QIODevice::ReadOnly))
            head = db.read(16);
    }
    if (head.size() < 16 || !head.startsWith(kSqliteMagic)) {
        *error = QStringLiteral("database.db is not a valid SQLite file.");
        return false;
    }
    return checkDatabaseFile(dbPath, error, knownSchema, stale);
}

bool BackupManager::validateDatabaseFile(const QString& dbPath, QStringList* stale) const
{
    const QHash<QString, QString> known = knownSchemaObjects();
    return checkDatabaseFile(dbPath, &m_lastError, &known, stale);
}

bool BackupManager::dropStaleSchemaObjects(const QString& dbPath, const QStringList& stale, QString* error)
{
    if (stale.isEmpty())
        return true;
    // A search index goes with its table and all its triggers: it is derived from its
    // table, and an older one may index other columns than the triggers made now fill.
    QStringList statements;
    for (const QString& key : stale) {
        const QString type = key.section(QLatin1Char('/'), 0, 0);
        const QString name = key.section(QLatin1Char('/'), 1);
        if (type == QLatin1String("trigger")) {
            if (const SearchIndex* index = searchIndexOf(name)) {
                const QString base = QLatin1String(index->name);
                for (const QString& trigger : TrigramIndex::triggerNames(base))
                    statements << QStringLiteral("DROP TRIGGER IF EXISTS ") + quotedName(trigger);
                statements << QStringLiteral("DROP TABLE IF EXISTS ") + quotedName(base);
                continue;
            }
            statements << QStringLiteral("DROP TRIGGER IF EXISTS ") + quotedName(name);
        } else if (type == QLatin1String("view")) {
            statements << QStringLiteral("DROP VIEW IF EXISTS ") + quotedName(name);
        }
    }
    statements.removeDuplicates();

    static std::atomic<int> serial{0};
    const QString connection = QStringLiteral("BackupStale_%1").arg(++serial);
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(dbPath);
        if (!db.open()) {
            *error = QStringLiteral("The backup database cannot be opened: ") + db.lastError().text();
        } else {
            QSqlQuery q(db);
            q.exec(QStringLiteral("PRAGMA trusted_schema=OFF"));
            ok = db.transaction();
            for (const QString& sql : statements) {
                if (!ok)
                    break;
                ok = q.exec(sql);
            }
            if (ok)
                ok = db.commit();
            if (!ok) {
                *error = QStringLiteral("The older triggers of the backup database could not be replaced: ")
                         + q.lastError().text();
                db.rollback();
            }
            // Everything goes into the main file, which alone is copied on.
            q.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
            q.finish();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(connection);
    return ok;
}

bool BackupManager::verifyPackage(const QString& path, bool requireChecksum) const
{
    QTemporaryDir work(QDir::tempPath() + QStringLiteral("/kvverify_XXXXXX"));
    if (!work.isValid()) {
        m_lastError = QStringLiteral("Cannot create temporary directory");
        return false;
    }
    const QString dbPath = work.filePath(kDatabaseMember);
    {
        QFile db(dbPath);
        if (!db.open(QIODevice::WriteOnly)) {
            m_lastError = QStringLiteral("Cannot create temporary directory");
            return false;
        }
        QMap<QString, QByteArray> files;
        if (!readPackage(path, &files, &db, requireChecksum))
            return false;
    }
    // A package of an older version holds some of the program's triggers in their older
    // words; a restore replaces them, so the package is sound.
    const QHash<QString, QString> known = knownSchemaObjects();
    QStringList stale;
    return checkExtractedDatabase(dbPath, &m_lastError, &known, &stale);
}

namespace {

bool writtenLocalHeaderMatches(const QString& path, const ZipStore::Entry& entry)
{
    constexpr qint64 kLocalHeaderSize = 30;
    const qint64 nameSize = entry.name.toUtf8().size();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(entry.dataOffset - nameSize - kLocalHeaderSize))
        return false;
    const QByteArray header = file.read(kLocalHeaderSize);
    if (header.size() != kLocalHeaderSize)
        return false;
    const auto* bytes = reinterpret_cast<const uchar*>(header.constData());
    return qFromLittleEndian<quint32>(bytes) == 0x04034b50u && qFromLittleEndian<quint32>(bytes + 14) == entry.crc
           && qFromLittleEndian<quint32>(bytes + 18) == entry.compressedSize
           && qFromLittleEndian<quint32>(bytes + 22) == entry.size
           && qFromLittleEndian<quint16>(bytes + 26) == quint16(nameSize);
}

} // namespace

// A package just written is read back through the package reader, without reading the
// database a third time: the central directory must list exactly the members packed, each
// stored with the CRC-32 and size computed from its bytes as they went in and at the
// offset they were written to; the small members are extracted and checked against their
// CRC, and the checksum record must hold the SHA-256 taken of the database while it was
// packed. SQLite checked those same bytes in the snapshot, so the database is not hashed
// again here (verifyBackup() does that for a package of unknown origin).
bool BackupManager::readBackWrittenPackage(const QString& path, const PackRecord& record, QString* errorOut) const
{
    QString& err = errorOut ? *errorOut : m_lastError;
    ZipStore::Reader reader;
    bool ok = reader.open(path);
    QStringList names;
    QByteArray checksum;
    const QList<ZipStore::Entry> listed = ok ? reader.entries() : QList<ZipStore::Entry>();
    ok = ok && listed.size() == record.members.size();
    for (qsizetype i = 0; ok && i < listed.size(); ++i) {
        const ZipStore::Entry& e = listed.at(i);
        const ZipStore::Entry& packed = record.members.at(i);
        names << e.name;
        if (e.name != packed.name || e.method != 0 || e.crc != packed.crc || e.size != packed.size
            || e.compressedSize != packed.size || e.dataOffset != packed.dataOffset) {
            ok = false;
            break;
        }
        if (e.name == kDatabaseMember) {
            // Its local header must carry the same CRC and sizes (the CRC is patched in
            // after the data went through).
            ok = writtenLocalHeaderMatches(path, e);
            continue;
        }
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (!reader.extract(e, &buffer, nullptr, kMaxJsonMemberSize)) {
            ok = false;
            break;
        }
        if (e.name == kChecksumMember)
            checksum = bytes;
    }
    const QStringList packedNames{kDatabaseMember, QStringLiteral("backup-info.json"), QStringLiteral("manifest.json"),
                                  kChecksumMember};
    if (!ok || names != packedNames) {
        qWarning().noquote() << "[Backup] written package reads back wrong:" << reader.errorString() << names;
        err = kNotValidBackup;
        return false;
    }
    const QString recorded =
        QJsonDocument::fromJson(checksum).object().value(QStringLiteral("database_sha256")).toString();
    if (recorded.isEmpty()
        || recorded.compare(QString::fromLatin1(record.databaseSha256.toHex()), Qt::CaseInsensitive) != 0) {
        err = QStringLiteral("Backup checksum mismatch - the file is corrupted or incomplete.");
        return false;
    }
    return true;
}

// A package without its checksum record (a bare database, or a download cut after the
// database member) may still be read, but it is never reported as verified.
bool BackupManager::verifyBackup(const QString& path) const
{
    return verifyPackage(path, true);
}
