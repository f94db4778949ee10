#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QTemporaryDir>

#include <optional>

// A private world for one test: a temporary home, data, config and temp folder, Qt's
// standard paths in test mode, the platform settings store inside it, and every
// singleton put back to its first-use state. Create one per test function (init()) and
// let it go at the end (cleanup()).
class TestEnvironment
{
public:
    TestEnvironment();
    // The same world in a folder that outlives it: a program restarted on the folder finds
    // its database, settings and saved sign-in as it left them.
    explicit TestEnvironment(const QString& keptRoot);
    ~TestEnvironment();

    TestEnvironment(const TestEnvironment&) = delete;
    TestEnvironment& operator=(const TestEnvironment&) = delete;

    QString root() const { return m_root; }
    QString path(const QString& relative) const { return m_root + QLatin1Char('/') + relative; }

    // Opens the data layer in this environment on a ready database. The first such open
    // for a business in a test process starts from the copy an earlier process of the same
    // build of this program kept (support/readydatabases.h), or else runs the whole open on
    // a new file and keeps a copy of the result; later ones for the same business start
    // from that copy, so a test function pays only for opening an up-to-date file. A file
    // already at the data layer's path (one a test laid out) is opened as it is. False (with
    // a warning) on error. A test of what the open itself builds uses openFreshDatabase().
    static bool openDatabase();

    // Opens the data layer without the ready copy: the open builds a new file itself (or
    // opens the one a test laid out). For tests of the open, its migrations and phases.
    static bool openFreshDatabase();

    // Takes the business API address and the document store's project, key, login and
    // emulator address out of the process environment, so that a start-up under test
    // reaches only the servers the test itself points it at.
    static void clearCloudAddresses();

private:
    void setUp();
    void setEnv(const char* name, const QByteArray& value);

    std::optional<QTemporaryDir> m_dir; // empty for a kept folder
    QString m_root;
    QHash<QByteArray, QByteArray> m_savedEnv;
    QHash<QByteArray, bool> m_hadEnv;
};
