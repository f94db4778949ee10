/*
 * Keeps the list of backup packages and the backup settings in memory, and stores both as JSON
 * files in a private folder. Settings saves go through a queue: memory changes at once, a writer
 * job stores the latest copy, and the outcome comes back to the manager's own thread as a signal.
 * History saves first wait for that writer, so an older snapshot cannot land over a newer one.
 * Entries carry a business id, which decides what the signed-in user may list, fetch or delete and
 * which entries pruning counts. initialise() must run first: it settles running work, loads both
 * files and hooks the manager into the migrations.
 */
#include "backup/backupmanager.h"

#include "backup/backuporigin.h"
#include "core/owneronly.h"
#include "core/testhooks.h"
#include "core/writeprobe.h"
#include "data/schema/migrationbackup.h"
#include "data/settings/sessioninfo.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>

namespace {

// The backup mirror lives in the per-machine store under fixed names, whatever names
// the running program was given.
const QString kSettingsOrg = QStringLiteral("Kestrova");
// loadSettings reads the mirror under the same two names that writeSettingsFiles writes it with;
// changing either would leave the mirrors already stored unread.
const QString kSettingsApp = QStringLiteral("ORVANE");

// Whole seconds only: 14:05:09.750 is stored as 14:05:09 and reads back that way. An invalid date
// becomes an empty text, which entryFromJson turns back into an invalid date.
QString isoLocal(const QDateTime& dt)
{
    return dt.toString(Qt::ISODate);
}

QJsonObject entryToJson(const BackupManager::BackupEntry& e)
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), e.id);
    o.insert(QStringLiteral("fileName"), e.fileName);
    o.insert(QStringLiteral("localPath"), e.localPath);
    o.insert(QStringLiteral("driveFileId"), e.driveFileId);
    o.insert(QStringLiteral("createdAt"), isoLocal(e.createdAt));
    // JSON numbers are doubles, so the size is exact up to 2^53 bytes; entryFromJson converts it
    // back to qint64.
    o.insert(QStringLiteral("sizeBytes"), double(e.sizeBytes));
    o.insert(QStringLiteral("location"), e.location);
    o.insert(QStringLiteral("status"), e.status);
    o.insert(QStringLiteral("softwareVersion"), e.softwareVersion);
    o.insert(QStringLiteral("databaseVersion"), e.databaseVersion);
    o.insert(QStringLiteral("createdBy"), e.createdBy);
    o.insert(QStringLiteral("backupType"), e.backupType);
    o.insert(QStringLiteral("verified"), e.verified);
    if (!e.businessId.isEmpty())
        o.insert(QStringLiteral("businessId"), e.businessId);
    return o;
}

// The reverse of entryToJson. A missing key gives an empty text, a zero size or false, so entries
// written without a businessId still load, with that field empty.
BackupManager::BackupEntry entryFromJson(const QJsonObject& o)
{
    BackupManager::BackupEntry e;
    e.id = o.value(QStringLiteral("id")).toString();
    e.fileName = o.value(QStringLiteral("fileName")).toString();
    e.localPath = o.value(QStringLiteral("localPath")).toString();
    e.driveFileId = o.value(QStringLiteral("driveFileId")).toString();
    e.createdAt = QDateTime::fromString(o.value(QStringLiteral("createdAt")).toString(), Qt::ISODate);
    e.sizeBytes = qint64(o.value(QStringLiteral("sizeBytes")).toDouble());
    e.location = o.value(QStringLiteral("location")).toString();
    e.status = o.value(QStringLiteral("status")).toString();
    e.softwareVersion = o.value(QStringLiteral("softwareVersion")).toString();
    e.databaseVersion = o.value(QStringLiteral("databaseVersion")).toString();
    e.createdBy = o.value(QStringLiteral("createdBy")).toString();
    e.backupType = o.value(QStringLiteral("backupType")).toString();
    e.verified = o.value(QStringLiteral("verified")).toBool(false);
    e.businessId = o.value(QStringLiteral("businessId")).toString();
    return e;
}

// A static inside a function is built on first use and its construction is thread-safe, so a save
// can take the lock from whichever thread comes first.
std::mutex& fileWatchMutex()
{
    static std::mutex mutex;
    return mutex;
}

BackupManager::FileWriteWatch& fileWriteWatch()
{
    static BackupManager::FileWriteWatch watch;
    return watch;
}

// Replaces the file only once every byte is written.
bool saveBytes(const QString& path, const QByteArray& bytes)
{
    {
        // The watch runs with the mutex held, so it must not save through saveBytes or call
        // setFileWriteWatch itself: the mutex is not recursive and the thread would block on
        // itself. The inner scope ends before any disk work, so saves on other threads are not
        // held up by a slow write.
        const std::lock_guard<std::mutex> lock(fileWatchMutex());
        if (fileWriteWatch())
            fileWriteWatch()(path);
    }
    // QSaveFile writes to a temporary file and puts it in place on commit, so a failure on the way
    // leaves the previous file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qWarning() << "Cannot open file for writing:" << path;
        return false;
    }
    // A short write, as on a full disk, counts as a failure just like an error result of -1.
    if (file.write(bytes) != bytes.size()) {
        qWarning() << "Failed to write JSON file:" << path;
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        qWarning() << "Failed to commit JSON file:" << path;
        return false;
    }
    return true;
}

bool saveJson(const QString& path, const QJsonDocument& doc)
{
    return saveBytes(path, doc.toJson(QJsonDocument::Indented));
}

} // namespace

// An empty function takes the watch away. The lock makes the change wait for a call of the old
// watch that is still running, so afterwards nothing uses the old one.
void BackupManager::setFileWriteWatch(FileWriteWatch watch)
{
    const std::lock_guard<std::mutex> lock(fileWatchMutex());
    fileWriteWatch() = std::move(watch);
}

BackupManager& BackupManager::instance()
{
    static BackupManager manager;
    return manager;
}

BackupManager::BackupManager(QObject* parent)
    : QObject(parent)
{
    initialise();
    TestHooks::addReset([this] { initialise(); });
}

// The joins come first, while the members the workers use still exist. The two providers capture
// this object, so they are emptied before it goes.
BackupManager::~BackupManager()
{
    joinAutoBackup();
    joinImport();
    joinRestore();
    joinDescribe();
    MigrationBackup::setProvider({});
    MigrationBackup::setHistoryProvider({});
}

// Runs at construction and again at each test reset, so it must bring every field back to its
// starting value itself. The order matters: pending writes finish first, then the workers are
// joined, then the state is cleared, and only then are the files read.
void BackupManager::initialise()
{
    // The files read below are as the last writes left them.
    m_writer.waitUntilIdle();
    m_remover.waitUntilIdle();
    {
        // An earlier failed write is forgotten here. The revision counter is not set back, so
        // numbers handed out before a reset are never given out a second time.
        const std::lock_guard<std::mutex> lock(m_settingsQueue.mutex);
        m_settingsQueue.writtenOk = true;
        m_settingsQueue.writtenRevision = m_settingsQueue.revision;
    }
    m_migrationBackup = false;
    m_lastError.clear();
    // A reset never leaves a worker running against the old state.
    ++m_autoGeneration;
    // The generation was raised just before, so a settings report queued earlier no longer matches
    // it and is dropped when it arrives.
    joinAutoBackup();
    joinImport();
    m_inImport = false;
    joinRestore();
    m_restoreRun.reset();
    m_inRestore = false;
    joinDescribe();
    m_inDescribe = false;
    m_described = PackageFacts();
    m_lastRestore = RestoreReport();
    delete m_schedTimer;
    m_schedTimer = nullptr;
    m_lastAttempt = QDateTime();
    m_lastActivity = QDateTime();
    m_dueSince = QDateTime();
    m_inAuto = false;
    m_inManual = false;
    m_inForeground = false;
    {
        // Cleared after the joins, so that a worker finishing late cannot leave a result of the
        // old state behind.
        const std::lock_guard<std::mutex> lock(m_resultMutex);
        m_backgroundResult.reset();
        m_importResult.reset();
    }
    m_clock = {};
    m_autoRunner = {};
    // Defaults go in before loading because loadSettings changes nothing when it finds neither the
    // file nor the mirror.
    m_settings = Settings();
    ensureDirs();
    loadSettings();
    loadHistory();

    // The data layer's migrations take their backup through this hook; with the
    // service gone, they refuse to run.
    auto result = [this](const BackupEntry& e) {
        // An entry without an id stands for a backup that failed. The reason is taken from
        // m_lastError, so it has to be read right after the backup call, before something else
        // replaces it.
        MigrationBackup::Result r;
        r.ok = !e.id.isEmpty();
        r.verified = e.verified;
        r.packagePath = e.localPath;
        if (!r.usable())
            r.message = m_lastError;
        return r;
    };
    // The helper is captured by value because the provider is called long after this function has
    // returned.
    MigrationBackup::setProvider([this, result] { return result(createMigrationBackup()); });
    // An ordinary local backup, listed in the history like one the user took.
    MigrationBackup::setHistoryProvider([this, result] { return result(createBackup(false)); });
}

// ---- Folders --------------------------------------------------------------------------

QString BackupManager::localBackupDir() const
{
    // Every other path here is built on this folder. The program's own folder is the fallback when
    // the platform names no data location.
    QString base = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (base.isEmpty())
        base = QCoreApplication::applicationDirPath();
    return QDir::toNativeSeparators(base + QStringLiteral("/backups"));
}

QString BackupManager::safetyBackupDir() const
{
    return QDir::toNativeSeparators(localBackupDir() + QStringLiteral("/safety"));
}

QString BackupManager::historyFilePath() const
{
    return QDir::toNativeSeparators(localBackupDir() + QStringLiteral("/history.json"));
}

QString BackupManager::settingsFilePath() const
{
    return QDir::toNativeSeparators(localBackupDir() + QStringLiteral("/backup_settings.json"));
}

bool BackupManager::verifyWritePermission(const QString& dirPath) const
{
    if (!WriteProbe::folderTakesWrites(dirPath)) {
        qWarning() << "Write permission check failed for:" << dirPath;
        return false;
    }
    return true;
}

bool BackupManager::ensureDirs() const
{
    // The order is needed: a folder must exist before it can be restricted, and the write probe
    // comes last so that it tests the permissions the folder ends up with.
    auto prepare = [this](const QString& dir, const char* cannotCreate, const char* cannotWrite) {
        if (!QDir().mkpath(dir)) {
            qWarning() << cannotCreate << dir;
            return false;
        }
        // The folders hold full copies of the books: the owner's alone, as the database's.
        if (!OwnerOnly::restrictFolder(dir)) {
            qWarning() << "Cannot make the backup folder private:" << dir;
            return false;
        }
        if (!verifyWritePermission(dir)) {
            qWarning() << cannotWrite << dir;
            return false;
        }
        return true;
    };
    // The safety folder lies inside the first one, so it is tried only when the first is ready.
    return prepare(localBackupDir(), "Failed to create backup directory:",
                   "No write permission for backup directory:")
        && prepare(safetyBackupDir(), "Failed to create safety directory:",
                   "No write permission for safety directory:");
}

// ---- JSON files -----------------------------------------------------------------------

bool BackupManager::writeJsonFile(const QString& path, const QVariantMap& map) const
{
    return saveJson(path, QJsonDocument(QJsonObject::fromVariantMap(map)));
}

// A missing, unreadable or broken file, or one whose top level is not an object, gives an empty
// map. loadSettings takes that as no settings file and turns to the mirror.
QVariantMap BackupManager::readJsonFile(const QString& path) const
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    return doc.isObject() ? doc.object().toVariantMap() : QVariantMap();
}

// ---- Settings -------------------------------------------------------------------------

void BackupManager::loadSettings()
{
    // Supplies the default of each key on its own, so a file that lacks some keys keeps the values
    // it does have.
    const Settings d;
    const QVariantMap map = readJsonFile(settingsFilePath());
    if (!map.isEmpty()) {
        // Testing for the key tells a stored false from an absent one; reading the value alone
        // would turn a default of true off.
        auto flag = [&map](const char* key, bool def) {
            return map.contains(QLatin1String(key)) ? map.value(QLatin1String(key)).toBool() : def;
        };
        auto text = [&map](const char* key, const QString& def) {
            return map.contains(QLatin1String(key)) ? map.value(QLatin1String(key)).toString() : def;
        };
        m_settings.autoBackup = flag("autoBackup", d.autoBackup);
        m_settings.frequency = text("frequency", d.frequency);
        m_settings.backupTime = text("backupTime", d.backupTime);
        m_settings.localEnabled = flag("localEnabled", d.localEnabled);
        m_settings.driveEnabled = flag("driveEnabled", d.driveEnabled);
        m_settings.keepLast = map.contains(QStringLiteral("keepLast"))
                                  ? map.value(QStringLiteral("keepLast")).toInt()
                                  : d.keepLast;
        m_settings.driveAccount = text("driveAccount", d.driveAccount);
        m_settings.driveFolderId = text("driveFolderId", d.driveFolderId);
        m_settings.driveConnected = flag("driveConnected", d.driveConnected);
        m_settings.manualLocal = flag("manualLocal", d.manualLocal);
        m_settings.manualDrive = flag("manualDrive", d.manualDrive);
        m_settings.lastAutoBackup = text("lastAutoBackup", d.lastAutoBackup);
        m_settings.lastAutoBackupByBusiness = map.value(QStringLiteral("lastAutoBackupByBusiness")).toMap();
        return;
    }

    // Reached only when the JSON file gave nothing. writeSettingsFiles always stores backupTime,
    // so its presence shows that a mirror was written. The mirror has no Drive account, folder or
    // connection and no marks per business; those stay at their defaults.
    QSettings store(kSettingsOrg, kSettingsApp);
    if (!store.contains(QStringLiteral("backup/backupTime")))
        return;
    m_settings.autoBackup = store.value(QStringLiteral("backup/autoBackup"), d.autoBackup).toBool();
    m_settings.frequency = store.value(QStringLiteral("backup/frequency"), d.frequency).toString();
    m_settings.backupTime = store.value(QStringLiteral("backup/backupTime"), d.backupTime).toString();
    m_settings.localEnabled = store.value(QStringLiteral("backup/localEnabled"), d.localEnabled).toBool();
    m_settings.driveEnabled = store.value(QStringLiteral("backup/driveEnabled"), d.driveEnabled).toBool();
    m_settings.keepLast = store.value(QStringLiteral("backup/keepLast"), d.keepLast).toInt();
    m_settings.manualLocal = store.value(QStringLiteral("backup/manualLocal"), d.manualLocal).toBool();
    m_settings.manualDrive = store.value(QStringLiteral("backup/manualDrive"), d.manualDrive).toBool();
    m_settings.lastAutoBackup = store.value(QStringLiteral("backup/lastAutoBackup")).toString();
}

// lastAutoBackup in the copy is the signed-in business's mark, not the raw field. saveSettings
// reads it back with the same meaning, so a copy can be taken, changed and saved.
BackupManager::Settings BackupManager::settings() const
{
    Settings s = m_settings;
    s.lastAutoBackup = lastAutoBackupHere();
    return s;
}

// Memory is changed before this returns, while the files follow on the writer. The revision
// returned is what waitForSettingsWrite needs to learn whether this save reached the disk.
quint64 BackupManager::saveSettings(const Settings& given)
{
    // The mark saved is the signed-in business's own; the others' stay as they are (a
    // copy of the settings taken earlier may hold older marks of theirs).
    Settings s = given;
    s.lastAutoBackupByBusiness = m_settings.lastAutoBackupByBusiness;
    // With marks {7: Monday, 9: Tuesday} and business 7 signed in, a given mark of Wednesday
    // yields {7: Wednesday, 9: Tuesday}; an empty one removes 7 and leaves 9. With nobody signed
    // in the map stays as it is.
    if (const QString business = currentBusiness(); !business.isEmpty()) {
        if (given.lastAutoBackup.isEmpty())
            s.lastAutoBackupByBusiness.remove(business);
        else
            s.lastAutoBackupByBusiness.insert(business, given.lastAutoBackup);
    }
    m_settings = s;
    // A quit waits for the write: the settings of its last moment are not lost.
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
                &BackupManager::finishBackgroundAtQuit, Qt::UniqueConnection);
    quint64 revision = 0;
    bool post = false;
    {
        // Saves 5, 6 and 7 made before the job starts each replace latest, but only the first
        // finds queued false and posts. The single job then writes the settings of 7.
        const std::lock_guard<std::mutex> lock(m_settingsQueue.mutex);
        m_settingsQueue.latest = s;
        m_settingsQueue.path = settingsFilePath();
        revision = ++m_settingsQueue.revision;
        post = !m_settingsQueue.queued;
        m_settingsQueue.queued = true;
    }
    // A job already queued takes these when it runs: a write overtaken before it began
    // is never made.
    if (post)
        m_writer.post([this, generation = m_autoGeneration] {
            Settings latest;
            QString path;
            quint64 taken = 0;
            {
                // The flag is cleared under the same lock that copies the settings. A save
                // arriving later sees it false and posts a job of its own; clearing it after the
                // write would let such a save go unwritten.
                const std::lock_guard<std::mutex> lock(m_settingsQueue.mutex);
                m_settingsQueue.queued = false;
                latest = m_settingsQueue.latest;
                path = m_settingsQueue.path;
                taken = m_settingsQueue.revision;
            }
            // The disk write happens outside the lock, so saveSettings never waits for it.
            reportSettingsWrite(generation, taken, writeSettingsFiles(latest, path), path);
        });
    return revision;
}

// Blocks until the writer is idle. A later write stands in for an earlier one, as it holds newer
// settings: if 5 was overtaken by 7, asking about 5 gives the outcome of 7. The answer is false
// only when the last recorded write is that revision or a later one and it failed.
bool BackupManager::waitForSettingsWrite(quint64 revision)
{
    m_writer.waitUntilIdle();
    const std::lock_guard<std::mutex> lock(m_settingsQueue.mutex);
    if (m_settingsQueue.writtenRevision < revision || m_settingsQueue.writtenOk)
        return true;
    m_lastError = settingsWriteError(m_settingsQueue.writtenPath);
    return false;
}

// Stores settings on the calling thread, but only if nobody has saved since the caller noted
// seenRevision. If 4 was seen and the user has saved 5 meanwhile, these settings are dropped
// rather than put over the user's. m_settings is not changed here.
void BackupManager::writeSettingsUnlessSaved(quint64 generation, const Settings& s, quint64 seenRevision,
                                             const QString& path)
{
    quint64 revision = 0;
    {
        const std::lock_guard<std::mutex> lock(m_settingsQueue.mutex);
        if (m_settingsQueue.revision != seenRevision)
            return;
        m_settingsQueue.latest = s;
        m_settingsQueue.path = path;
        // Comparing and raising the revision under one lock leaves no gap in which another save
        // could slip between the two.
        revision = ++m_settingsQueue.revision;
    }
    reportSettingsWrite(generation, revision, writeSettingsFiles(s, path), path);
}

// Called on the thread that did the writing. The outcome is recorded at once for
// waitForSettingsWrite, while m_lastError and the signal are left to the manager's own thread.
void BackupManager::reportSettingsWrite(quint64 generation, quint64 revision, bool ok, const QString& path)
{
    {
        const std::lock_guard<std::mutex> lock(m_settingsQueue.mutex);
        // Reports can arrive out of order; an older revision must not replace the outcome of a
        // newer one.
        if (revision > m_settingsQueue.writtenRevision) {
            m_settingsQueue.writtenRevision = revision;
            m_settingsQueue.writtenOk = ok;
            m_settingsQueue.writtenPath = path;
        }
    }
    if (!ok)
        qWarning().noquote() << "Could not write the backup settings file:" << path;
    // Queued even when already on the manager's thread, so the signal is never emitted from inside
    // the call that wrote the files.
    QMetaObject::invokeMethod(
        this,
        [=, this] {
            // Left by a run of the service since reset.
            if (generation != m_autoGeneration)
                return;
            // A success is signalled with an empty message and leaves m_lastError alone, since
            // that may hold the error of some other operation.
            const QString message = ok ? QString() : settingsWriteError(path);
            if (!ok)
                m_lastError = message;
            emit settingsWritten(revision, ok, message);
        },
        Qt::QueuedConnection);
}

QString BackupManager::settingsWriteError(const QString& path)
{
    return QStringLiteral("Could not write backup settings file: ") + path;
}

// Works from its arguments alone, so the writer can run it while m_settings changes. The result
// speaks for the JSON file, the one loadSettings reads first; the mirror is written whatever
// became of it. A new setting has to be added here and in loadSettings alike.
bool BackupManager::writeSettingsFiles(const Settings& s, const QString& path)
{
    QVariantMap map;
    map.insert(QStringLiteral("autoBackup"), s.autoBackup);
    map.insert(QStringLiteral("frequency"), s.frequency);
    map.insert(QStringLiteral("backupTime"), s.backupTime);
    map.insert(QStringLiteral("localEnabled"), s.localEnabled);
    map.insert(QStringLiteral("driveEnabled"), s.driveEnabled);
    map.insert(QStringLiteral("keepLast"), s.keepLast);
    map.insert(QStringLiteral("driveAccount"), s.driveAccount);
    map.insert(QStringLiteral("driveFolderId"), s.driveFolderId);
    map.insert(QStringLiteral("driveConnected"), s.driveConnected);
    map.insert(QStringLiteral("manualLocal"), s.manualLocal);
    map.insert(QStringLiteral("manualDrive"), s.manualDrive);
    map.insert(QStringLiteral("lastAutoBackup"), s.lastAutoBackup);
    if (!s.lastAutoBackupByBusiness.isEmpty())
        map.insert(QStringLiteral("lastAutoBackupByBusiness"), s.lastAutoBackupByBusiness);
    const bool written = saveJson(path, QJsonDocument(QJsonObject::fromVariantMap(map)));

    // A QSettings of its own: distinct objects may be used on distinct threads.
    QSettings store(kSettingsOrg, kSettingsApp);
    store.setValue(QStringLiteral("backup/autoBackup"), s.autoBackup);
    store.setValue(QStringLiteral("backup/frequency"), s.frequency);
    store.setValue(QStringLiteral("backup/backupTime"), s.backupTime);
    store.setValue(QStringLiteral("backup/localEnabled"), s.localEnabled);
    store.setValue(QStringLiteral("backup/driveEnabled"), s.driveEnabled);
    store.setValue(QStringLiteral("backup/keepLast"), s.keepLast);
    store.setValue(QStringLiteral("backup/manualLocal"), s.manualLocal);
    store.setValue(QStringLiteral("backup/manualDrive"), s.manualDrive);
    store.setValue(QStringLiteral("backup/lastAutoBackup"), s.lastAutoBackup);
    store.sync();
    return written;
}

// ---- History --------------------------------------------------------------------------

QString BackupManager::makeBackupFileName() const
{
    // Local time with the largest unit first, so names sort by date: 9 March 2025, 14:05:07 gives
    // 2025-03-09_140507. The format has no colons, which Windows does not allow in file names.
    return QStringLiteral("Morvex_Backup_%1.zip")
        .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_HHmmss")));
}

// Replaces the list in memory, keeping the file's order, newest first as recordHistory builds it.
// A missing or broken file gives an empty history.
void BackupManager::loadHistory()
{
    m_history.clear();
    QFile file(historyFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QJsonArray items = QJsonDocument::fromJson(file.readAll()).array();
    bool named = false;
    for (const QJsonValue& v : items) {
        // An entry whose package is gone but which has a Drive id is kept, and so is one that
        // never had a local path. Dropping an entry does not by itself rewrite the file.
        BackupEntry e = entryFromJson(v.toObject());
        // A package deleted outside the program with no Drive copy exists nowhere.
        if (!e.localPath.isEmpty() && !QFileInfo::exists(e.localPath) && e.driveFileId.isEmpty())
            continue;
        // An entry of an older version does not say whose it is; its package does, once.
        if (e.businessId.isEmpty() && !e.localPath.isEmpty() && QFileInfo::exists(e.localPath)) {
            // A package that names no business leaves the entry unnamed, so it is opened again at
            // the next load. Only a name actually found leads to a rewrite.
            e.businessId = BackupOrigin::namedBusiness(
                BackupOrigin::packageDescription(e.localPath).value(QLatin1String(BackupOrigin::kBusinessId)).toString());
            named = named || !e.businessId.isEmpty();
        }
        m_history.append(e);
    }
    // Closed before the rewrite is posted, because Windows refuses to replace a file that is still
    // open.
    file.close();
    if (named) {
        const QString path = historyFilePath();
        // The bytes are made here and the job gets copies only, so it never touches m_history from
        // the writer's thread.
        m_writer.post([path, bytes = historyBytes()] { saveBytes(path, bytes); });
    }
}

QString BackupManager::currentBusiness()
{
    return BackupOrigin::namedBusiness(SessionInfo::current().businessId);
}

// With business 7 signed in, entries of 7 and entries without a business pass, and those of 9 do
// not. With nobody signed in only the entries without a business pass.
bool BackupManager::ownedHere(const BackupEntry& e)
{
    // With nobody signed in no business's backups are anyone's to list, restore or delete.
    return e.businessId.isEmpty() || e.businessId == currentBusiness();
}

QList<BackupManager::BackupEntry> BackupManager::listBackups() const
{
    QList<BackupEntry> here;
    for (const BackupEntry& e : m_history) {
        if (ownedHere(e))
            here.append(e);
    }
    return here;
}

// An empty result means no automatic backup is known for this business. With marks {9: Tuesday}
// and business 7 signed in it is empty, even though the machine's own mark is set.
QString BackupManager::lastAutoBackupHere() const
{
    const QString business = currentBusiness();
    const QVariantMap& marks = m_settings.lastAutoBackupByBusiness;
    if (business.isEmpty())
        return m_settings.lastAutoBackup;
    if (marks.contains(business))
        return marks.value(business).toString();
    // A settings file of an older version keeps one mark for the machine: it counts until a
    // business marks a run of its own.
    return marks.isEmpty() ? m_settings.lastAutoBackup : QString();
}

// Changes the settings it is handed, not m_settings, so it can be used on a copy. The machine's
// mark is set in any case, the business's own only when there is a name to file it under.
void BackupManager::stampAutoBackup(Settings* s, const QString& business, const QString& when)
{
    s->lastAutoBackup = when;
    const QString named = BackupOrigin::namedBusiness(business);
    if (!named.isEmpty())
        s->lastAutoBackupByBusiness.insert(named, when);
}

bool BackupManager::saveFileBytes(const QString& path, const QByteArray& bytes)
{
    return saveBytes(path, bytes);
}

QByteArray BackupManager::historyBytes() const
{
    QJsonArray items;
    for (const BackupEntry& e : std::as_const(m_history))
        items.append(entryToJson(e));
    return QJsonDocument(items).toJson(QJsonDocument::Indented);
}

// Waiting first keeps the snapshot posted by loadHistory from being written after this one and
// undoing it. When the write fails the list in memory keeps its change, and m_lastError names the
// file.
bool BackupManager::saveHistory()
{
    m_writer.waitUntilIdle();
    if (!saveBytes(historyFilePath(), historyBytes())) {
        m_lastError = QStringLiteral("Could not write the backup history file: ") + historyFilePath();
        return false;
    }
    return true;
}

// Putting the entry at the front keeps the list newest first, and pruneHistoryList depends on that
// to know which entries are old.
bool BackupManager::recordHistory(const BackupEntry& entry)
{
    m_history.prepend(entry);
    return saveHistory();
}

void BackupManager::pruneOldBackups()
{
    if (pruneHistoryList(currentBusiness()))
        saveHistory();
}

// True means the list was rebuilt and the caller has to save it. With removeLater given, the
// package files are not touched and their paths are handed over for the caller to remove; without
// it they are deleted here.
bool BackupManager::pruneHistoryList(const QString& business, QStringList* removeLater)
{
    const int keep = m_settings.keepLast;
    // Each business keeps its own last backups: its entries are counted, another's are
    // never pruned by it. Entries that name no business are nobody's to count: a machine
    // shared by two businesses cannot tell whose they are.
    if (keep <= 0 || business.isEmpty())
        return false;
    auto counted = [&business](const BackupEntry& e) { return e.businessId == business; };
    int seen = 0;
    // Counted beforehand so that a business at or under its limit leaves the list, and so the
    // history file, untouched.
    for (const BackupEntry& e : std::as_const(m_history))
        seen += counted(e) ? 1 : 0;
    if (seen <= keep)
        return false;

    // The newest verified package always survives, even past keepLast: otherwise a run
    // of unverified entries could leave no backup worth restoring.
    bool verifiedKept = false;
    int position = 0;
    QList<BackupEntry> kept;
    for (const BackupEntry& e : std::as_const(m_history)) {
        if (!counted(e)) {
            kept.append(e);
            continue;
        }
        // True for one entry at most, the first verified one met, which is the newest as the list
        // runs from new to old.
        const bool firstVerified = e.verified && !verifiedKept;
        verifiedKept = verifiedKept || e.verified;
        // With keepLast 2 and the entries A and B unverified, C and D verified, newest first: A
        // and B stay by position, C as the first verified one, and D goes, so three remain. Had A
        // been verified, C would go as well. Positions count this business's entries only.
        if (position++ < keep || firstVerified) {
            kept.append(e);
            continue;
        }
        // Nothing on this disk to remove: the entry simply leaves the list.
        if (e.localPath.isEmpty())
            continue;
        if (removeLater)
            removeLater->append(e.localPath);
        else if (QFileInfo::exists(e.localPath))
            QFile::remove(e.localPath);
    }
    m_history = kept;
    return true;
}

// An entry with an empty id means not found, and another business's backup gives the same answer
// as one that does not exist.
BackupManager::BackupEntry BackupManager::getBackup(const QString& id) const
{
    for (const BackupEntry& e : m_history) {
        if (e.id == id && ownedHere(e))
            return e;
    }
    return {};
}

// The package goes first, then the entry, then the history file is brought up to date. A false
// result after the package was removed means that only the history file could not be changed.
bool BackupManager::deleteBackup(const QString& id)
{
    for (int i = 0; i < m_history.size(); ++i) {
        if (m_history.at(i).id != id || !ownedHere(m_history.at(i)))
            continue;
        // A package that stays on disk is not deleted: its entry stays too, so it is
        // neither hidden from the list nor reported gone.
        const QString path = m_history.at(i).localPath;
        // A remove that fails because the file is already gone counts as done, so such an entry
        // can still be cleared from the list.
        if (!path.isEmpty() && !QFile::remove(path) && QFileInfo::exists(path)) {
            m_lastError = QStringLiteral("Cannot delete the backup file: %1").arg(path);
            return false;
        }
        m_history.removeAt(i);
        if (!m_history.isEmpty())
            return saveHistory();
        // The last entry is gone, so the file is removed instead of being written as an empty
        // list; loadHistory reads both the same way. Without the wait, a history write still
        // queued could bring the file back.
        m_writer.waitUntilIdle();
        const QString history = historyFilePath();
        if (!QFile::remove(history) && QFileInfo::exists(history)) {
            m_lastError = QStringLiteral("Could not write the backup history file: ") + history;
            return false;
        }
        return true;
    }
    m_lastError = QStringLiteral("Backup not found.");
    return false;
}
