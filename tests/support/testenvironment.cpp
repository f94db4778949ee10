#include "support/testenvironment.h"

#include "core/testhooks.h"
#include "data/databasemanager.h"
#include "data/schema/migrationbackup.h"
#include "modules/modules.h"
#include "support/readydatabases.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSettings>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The backup service sits above the data layer, and most tests do not link it; without
// a backup no migration may run, so no file could be opened. Tests that do not bring
// the service get a real, checked copy of the database in their own folder instead.
MigrationBackup::Result snapshotDatabase(const QString& folder)
{
    static int serial = 0;
    MigrationBackup::Result result;
    QSqlDatabase db = DatabaseManager::instance().database();
    if (!db.isValid() || !db.isOpen() || !QDir().mkpath(folder)) {
        result.message = QStringLiteral("Test backup: the database is not open.");
        return result;
    }
    // A name no copy holds yet: the process may have started again on the same folder.
    QString path;
    do
        path = QDir(folder).filePath(QStringLiteral("pre-migration-%1.db").arg(++serial));
    while (QFileInfo::exists(path));
    QSqlQuery q(db);
    q.prepare(QStringLiteral("VACUUM INTO ?"));
    q.addBindValue(path);
    if (!q.exec()) {
        result.message = QStringLiteral("Test backup: %1").arg(q.lastError().text());
        return result;
    }
    result.ok = true;
    result.packagePath = path;
    const QString name = QStringLiteral("test_backup_check");
    {
        QSqlDatabase check = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        check.setDatabaseName(path);
        if (check.open()) {
            QSqlQuery integrity(check);
            result.verified = integrity.exec(QStringLiteral("PRAGMA integrity_check")) && integrity.next()
                              && integrity.value(0).toString() == QLatin1String("ok");
        }
        check.close();
    }
    QSqlDatabase::removeDatabase(name);
    if (!result.verified)
        result.message = QStringLiteral("Test backup: the copy did not pass the integrity check.");
    return result;
}

// The ready databases of this process, one per business: the file of the first full open
// for that business, kept outside every test's own folder. The open builds the business's
// main branch, so a file made for one business never stands in for another.
QHash<QString, QString>& readyDatabaseTemplates()
{
    static QHash<QString, QString> paths;
    return paths;
}

QTemporaryDir& templateFolder()
{
    static QTemporaryDir dir;
    return dir;
}

// Whether the open at `target` would build a new file, which is what a template holds.
bool opensANewFile(const QString& target)
{
    for (const char* suffix : {"", "-wal", "-journal"}) {
        if (QFileInfo::exists(target + QLatin1String(suffix)))
            return false;
    }
    return true;
}

bool openOrWarn()
{
    DatabaseManager& db = DatabaseManager::instance();
    if (!db.open()) {
        qWarning().noquote() << "open failed:" << db.lastError();
        return false;
    }
    return true;
}

// Keeps a single-file copy of the database just opened as this process's template for
// `businessId`.
void keepAsTemplate(const QString& businessId)
{
    if (!templateFolder().isValid())
        return;
    // Named by number: the business id is no part of a path.
    const QString path =
        templateFolder().filePath(QStringLiteral("ready-%1.db").arg(readyDatabaseTemplates().size() + 1));
    QSqlQuery q(DatabaseManager::instance().database());
    q.prepare(QStringLiteral("VACUUM INTO ?"));
    q.addBindValue(path);
    if (q.exec())
        readyDatabaseTemplates().insert(businessId, path);
    else
        qWarning().noquote() << "ready database not kept:" << q.lastError().text();
}

} // namespace

TestEnvironment::TestEnvironment()
{
    m_dir.emplace();
    m_root = m_dir->path();
    setUp();
}

TestEnvironment::TestEnvironment(const QString& keptRoot)
    : m_root(QDir(keptRoot).absolutePath())
{
    QDir().mkpath(m_root);
    setUp();
}

void TestEnvironment::setUp()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Kestrova"));
    QCoreApplication::setApplicationName(QStringLiteral("ORVANE"));
    QStandardPaths::setTestModeEnabled(true);
    // Every open of a test, the first that makes the ready database included, builds the
    // modules' tables as the program's does.
    Modules::registerAll();

    // The ready database outlives every environment, so its folder is made before the
    // first one moves the temporary folder.
    (void)templateFolder();

    const QString base = m_root;
    for (const char* sub : {"home", "data", "config", "cache", "tmp", "runtime"})
        QDir(base).mkpath(QString::fromLatin1(sub));
    setEnv("HOME", QFile::encodeName(base + QStringLiteral("/home")));
    setEnv("XDG_DATA_HOME", QFile::encodeName(base + QStringLiteral("/data")));
    setEnv("XDG_CONFIG_HOME", QFile::encodeName(base + QStringLiteral("/config")));
    setEnv("XDG_CACHE_HOME", QFile::encodeName(base + QStringLiteral("/cache")));
    setEnv("TMPDIR", QFile::encodeName(base + QStringLiteral("/tmp")));
    setEnv("XDG_RUNTIME_DIR", QFile::encodeName(base + QStringLiteral("/runtime")));
    QFile::setPermissions(base + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    const QString config = base + QStringLiteral("/config");
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config);
    QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, config + QStringLiteral("/system"));
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, config + QStringLiteral("/system"));

    // A provider left by an earlier test (a failing one, say) never leaks into this one;
    // a backup service that is alive puts its own back during the reset.
    MigrationBackup::setProvider({});
    TestHooks::resetAll();
    if (!MigrationBackup::hasProvider()) {
        const QString folder = base + QStringLiteral("/migration-backups");
        MigrationBackup::setProvider([folder] { return snapshotDatabase(folder); });
    }
}

TestEnvironment::~TestEnvironment()
{
    TestHooks::resetAll();
    for (auto it = m_hadEnv.cbegin(); it != m_hadEnv.cend(); ++it) {
        if (it.value())
            qputenv(it.key().constData(), m_savedEnv.value(it.key()));
        else
            qunsetenv(it.key().constData());
    }
}

void TestEnvironment::setEnv(const char* name, const QByteArray& value)
{
    const QByteArray key(name);
    if (!m_hadEnv.contains(key)) {
        m_hadEnv.insert(key, qEnvironmentVariableIsSet(name));
        m_savedEnv.insert(key, qgetenv(name));
    }
    qputenv(name, value);
}

bool TestEnvironment::openDatabase()
{
    DatabaseManager& db = DatabaseManager::instance();
    if (db.isOpen())
        return true;
    const QString target = db.plannedDatabasePath();
    if (target.isEmpty() || !opensANewFile(target))
        return openOrWarn();
    const QString businessId = DatabaseManager::currentBizId();
    const QString ready = readyDatabaseTemplates().value(businessId);
    if (ready.isEmpty()) {
        // An earlier process of this test program may have built the file already.
        if (ReadyDatabases::lay(target, businessId))
            return openOrWarn();
        if (!openOrWarn())
            return false;
        keepAsTemplate(businessId);
        ReadyDatabases::keep(db.database(), businessId);
        return true;
    }
    if (!QFile::copy(ready, target)) {
        qWarning().noquote() << "could not copy the ready database to" << target;
        return false;
    }
    QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return openOrWarn();
}

bool TestEnvironment::openFreshDatabase()
{
    DatabaseManager& db = DatabaseManager::instance();
    if (db.isOpen())
        return true;
    return openOrWarn();
}

void TestEnvironment::clearCloudAddresses()
{
    for (const char* name : {"ORVANE_API_BASE_URL", "FIREBASE_PROJECT_ID", "FIREBASE_API_KEY", "FIREBASE_EMAIL",
                             "FIREBASE_PASSWORD", "FIREBASE_AUTH_EMULATOR_HOST"})
        qunsetenv(name);
}
