#include "support/testenvironment.h"

#include "core/testhooks.h"
#include "data/databasemanager.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <QtTest>

TestEnvironment::TestEnvironment()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Kestrova"));
    QCoreApplication::setApplicationName(QStringLiteral("ORVANE"));
    QStandardPaths::setTestModeEnabled(true);

    const QString base = m_dir.path();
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

    TestHooks::resetAll();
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
    if (!db.open()) {
        qWarning().noquote() << "open failed:" << db.lastError();
        return false;
    }
    return true;
}
