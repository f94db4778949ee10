/*
 * Works out whose business a backup belongs to and how many unsent changes restoring it would
 * lose. quickFacts() answers from the package's description where it can; describeBackup() and
 * startDescribe() unpack the database through describeApart(), the latter on a thread of its own.
 * That thread hands its facts back through a queued call, which stores them in m_described before
 * describeFinished is emitted. One describe runs at a time, guarded by m_inDescribe.
 */
#include "backup/backupmanager.h"

#include "backup/backupmembers.h"
#include "backup/backuporigin.h"
#include "backup/writebehindvfs.h"
#include "data/databasemanager.h"
#include "data/settings/sessioninfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

namespace {

// The facts a description states itself: the business it names and the shop's name.
void takeDescription(const QVariantMap& info, BackupManager::PackageFacts* facts)
{
    facts->businessId = BackupOrigin::namedBusiness(info.value(QLatin1String(BackupOrigin::kBusinessId)).toString());
    // A business name counts only beside an accepted id; without one it is dropped, while the shop
    // name below is kept regardless.
    facts->businessName = facts->businessId.isEmpty()
                              ? QString()
                              : info.value(QLatin1String(BackupOrigin::kBusinessName)).toString().trimmed();
    facts->shopName = info.value(QLatin1String(BackupOrigin::kShopName)).toString().trimmed();
}

} // namespace

// The session's name wins; the name stored in the database is the fallback, and the result is
// empty when that database is closed.
QString BackupManager::thisBusinessName() const
{
    const QString name = SessionInfo::current().businessName.trimmed();
    if (!name.isEmpty())
        return name;
    DatabaseManager& dm = DatabaseManager::instance();
    return dm.isOpen() ? BackupOrigin::storedShopName(dm.database()) : QString();
}

qint64 BackupManager::unsentChangeCount() const
{
    DatabaseManager& dm = DatabaseManager::instance();
    // -1 means the count could not be taken, which callers must keep apart from 0, nothing unsent.
    return dm.isOpen() ? BackupOrigin::unsentCount(dm.database()) : -1;
}

QString BackupManager::otherBusinessText()
{
    // Returned with its placeholders unfilled: %1 is the backup's business, %2 this device's.
    return QStringLiteral("This backup belongs to another business (\"%1\"), not to \"%2\", the business this device "
                          "is signed in to. Nothing was restored: restoring it would put the other business's records "
                          "and name into this business's books. Restore it on a device signed in to that business.");
}

QString BackupManager::businessShownName(const PackageFacts& facts)
{
    if (!facts.businessName.isEmpty())
        return facts.businessName;
    // With no business name, shop name "Corner" and id "b7" show as "Corner"; without the shop
    // name, "b7" is shown.
    return facts.shopName.isEmpty() ? facts.businessId : facts.shopName;
}

QString BackupManager::otherBusinessRefusal(const PackageFacts& facts) const
{
    return BackupOrigin::refusal(facts.businessId, businessShownName(facts), SessionInfo::current().businessId,
                                 thisBusinessName());
}

BackupManager::PackageFacts BackupManager::quickFacts(const QString& path) const
{
    PackageFacts facts;
    if (!BackupOrigin::mayBePackage(path))
        return facts;
    const QVariantMap info = BackupOrigin::packageDescription(path);
    takeDescription(info, &facts);
    DatabaseManager& dm = DatabaseManager::instance();
    if (dm.isOpen())
        facts.unsentLost = BackupOrigin::unsentAfterMark(dm.database(), info);
    // A package of an older version (or a bare database file) says neither the shop it holds
    // nor its outbox's mark, and one whose mark does not match this file is counted against
    // its own outbox: both are read from the package's database.
    facts.needsDatabase = facts.unsentLost < 0;
    // A count of 3 makes the facts complete; -1 leaves them unread and asks for the database.
    facts.read = !facts.needsDatabase;
    return facts;
}

BackupManager::PackageFacts BackupManager::describeBackup(const QString& path) const
{
    return describeApart(path, DatabaseManager::instance().databasePath(), QDir::tempPath());
}

BackupManager::PackageFacts BackupManager::describeApart(const QString& path, const QString& live,
                                                         const QString& tempDir) const
{
    PackageFacts facts;
    QTemporaryDir work(tempDir + QStringLiteral("/kvdescribe_XXXXXX"));
    if (!work.isValid())
        return facts;
    const QString extracted = work.filePath(BackupMembers::kDatabaseMember);
    QMap<QString, QByteArray> files;
    {
        // This scope closes the output file before the database is opened by name below.
        QFile db(extracted);
        QString error;
        // The local error string keeps readPackage() from writing m_lastError, which matters when
        // this runs on the describe thread. A missing checksum is accepted here, a mismatching one
        // is not.
        if (!db.open(QIODevice::WriteOnly) || !readPackage(path, &files, &db, false, &error))
            return facts;
    }
    takeDescription(QJsonDocument::fromJson(files.value(BackupMembers::kInfoMember)).object().toVariantMap(), &facts);
    // A bare database brings no description, so its shop name comes from its own tables.
    if (facts.shopName.isEmpty())
        facts.shopName = BackupOrigin::storedShopNameOf(extracted);
    // With no live file there is nothing to lose.
    facts.unsentLost = QFileInfo::exists(live) ? BackupOrigin::unsentNotIn(live, extracted) : 0;
    facts.read = true;
    return facts;
}

bool BackupManager::startDescribe(const QString& path)
{
    if (m_inDescribe)
        return false;
    // Assigning to a std::thread that is still joinable would terminate the program.
    joinDescribe();
    m_inDescribe = true;
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
                &BackupManager::finishBackgroundAtQuit, Qt::UniqueConnection);
    const quint64 generation = m_autoGeneration;
    // Both paths are taken before the thread starts, so describeApart() need not ask
    // DatabaseManager from there.
    const QString live = DatabaseManager::instance().databasePath();
    const QString tempDir = QDir::tempPath();
    m_describeThread = std::thread([this, path, live, tempDir, generation] {
        // A whole shop's file unpacked and read: the window's own reads go first.
        WriteBehind::lowerThreadIoPriority();
        const PackageFacts facts = describeApart(path, live, tempDir);
        QMetaObject::invokeMethod(
            this,
            [this, path, facts, generation] {
                // A result from an earlier generation is dropped unseen.
                if (generation != m_autoGeneration)
                    return;
                joinDescribe();
                // Cleared before the signal, so a slot may start the next describe at once.
                m_inDescribe = false;
                m_described = facts;
                emit describeFinished(path);
            },
            Qt::QueuedConnection);
    });
    return true;
}

void BackupManager::joinDescribe()
{
    if (m_describeThread.joinable())
        m_describeThread.join();
}
