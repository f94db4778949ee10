#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QTemporaryDir>

// A private world for one test: a temporary home, data, config and temp folder, Qt's
// standard paths in test mode, the platform settings store inside it, and every
// singleton put back to its first-use state. Create one per test function (init()) and
// let it go at the end (cleanup()).
class TestEnvironment
{
public:
    TestEnvironment();
    ~TestEnvironment();

    TestEnvironment(const TestEnvironment&) = delete;
    TestEnvironment& operator=(const TestEnvironment&) = delete;

    QString root() const { return m_dir.path(); }
    QString path(const QString& relative) const { return m_dir.filePath(relative); }

    // Opens the data layer in this environment; fails the calling test on error.
    static bool openDatabase();

private:
    void setEnv(const char* name, const QByteArray& value);

    QTemporaryDir m_dir;
    QHash<QByteArray, QByteArray> m_savedEnv;
    QHash<QByteArray, bool> m_hadEnv;
};
