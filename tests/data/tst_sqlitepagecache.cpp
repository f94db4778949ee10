// The page cache that skips needless drops at commit: splits no longer make every commit
// walk the cache, while pages a rollback leaves beyond the end of the file are still
// dropped, so a file that grows again never reads them back.

#include "data/sqlitepagecache.h"
#include "support/testmain.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>

namespace {

struct Db
{
    sqlite3* handle = nullptr;

    explicit Db(const QString& path)
    {
        if (sqlite3_open(path.toUtf8().constData(), &handle) != SQLITE_OK) {
            sqlite3_close(handle);
            handle = nullptr;
        }
    }
    ~Db() { sqlite3_close(handle); }

    bool exec(const char* sql) const { return handle && sqlite3_exec(handle, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

    QString text(const char* sql) const
    {
        sqlite3_stmt* st = nullptr;
        QString out;
        if (handle && sqlite3_prepare_v2(handle, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            out = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
        return out;
    }
};

// Rows with random keys in two indexes, so the b-trees split in their middle (where SQLite
// parks pages while it renumbers them).
bool insertRows(const Db& db, int count, quint32 seed, const char* table = "t")
{
    sqlite3_stmt* st = nullptr;
    const QByteArray sql = QByteArray("INSERT INTO ") + table + " (a, b) VALUES (?, ?)";
    if (sqlite3_prepare_v2(db.handle, sql.constData(), -1, &st, nullptr) != SQLITE_OK)
        return false;
    QRandomGenerator random(seed);
    bool ok = true;
    for (int i = 0; i < count && ok; ++i) {
        const QByteArray a = QByteArray::number(random.generate64(), 16).repeated(4);
        const QByteArray b = QByteArray::number(random.generate64(), 36).repeated(6);
        sqlite3_bind_text(st, 1, a.constData(), int(a.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, b.constData(), int(b.size()), SQLITE_TRANSIENT);
        ok = sqlite3_step(st) == SQLITE_DONE;
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    return ok;
}

const char kSchema[] = "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA cache_size=-65536;"
                       "CREATE TABLE t (id INTEGER PRIMARY KEY, a TEXT, b TEXT);"
                       "CREATE INDEX t_a ON t(a); CREATE INDEX t_b ON t(b);";

} // namespace

class TstSqlitePageCache : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        // Nothing in this process has started SQLite yet.
        QVERIFY(SqlitePageCache::install());
        QVERIFY(SqlitePageCache::installed());
        QVERIFY(SqlitePageCache::install());
        QVERIFY(m_dir.isValid());
    }

    void commitsAfterSplitsSkipTheDrop()
    {
        Db db(m_dir.filePath(QStringLiteral("splits.db")));
        QVERIFY(db.exec(kSchema));
        QVERIFY(db.exec("BEGIN") && insertRows(db, 3000, 1) && db.exec("COMMIT"));
        const SqlitePageCache::Counts before = SqlitePageCache::counts();
        for (int i = 0; i < 200; ++i)
            QVERIFY(db.exec("BEGIN") && insertRows(db, 20, 100 + quint32(i)) && db.exec("COMMIT"));
        const SqlitePageCache::Counts after = SqlitePageCache::counts();
        QVERIFY(after.parkedAbove > before.parkedAbove); // the splits did park pages
        QVERIFY(after.dropsAsked - before.dropsAsked >= 200);
        QVERIFY2(after.dropsDone - before.dropsDone <= 2,
                 qPrintable(QStringLiteral("%1 drops handed on").arg(after.dropsDone - before.dropsDone)));
        QCOMPARE(db.text("SELECT COUNT(*) FROM t"), QStringLiteral("7000"));
        QCOMPARE(db.text("PRAGMA integrity_check"), QStringLiteral("ok"));
    }

    // When another connection wrote, a connection's next read drops its whole cache
    // (a drop from the first page on): a cache that skipped it would go on answering
    // from the pages it held before, and the other connection's rows would not be seen.
    void anotherConnectionsWritesAreRead()
    {
        const QString path = m_dir.filePath(QStringLiteral("shared.db"));
        Db reader(path);
        QVERIFY(reader.exec(kSchema));
        QVERIFY(reader.exec("BEGIN") && insertRows(reader, 600, 21) && reader.exec("COMMIT"));
        QVERIFY(reader.exec("UPDATE t SET b='before' WHERE id IN (5, 300, 590)"));
        QCOMPARE(reader.text("SELECT group_concat(b) FROM t WHERE id IN (5, 300, 590)"),
                 QStringLiteral("before,before,before"));

        Db writer(path);
        QVERIFY(writer.exec("UPDATE t SET b='after' WHERE id IN (5, 300, 590)"));
        QVERIFY(writer.exec("BEGIN") && insertRows(writer, 200, 22) && writer.exec("COMMIT"));

        QCOMPARE(reader.text("SELECT group_concat(b) FROM t WHERE id IN (5, 300, 590)"),
                 QStringLiteral("after,after,after"));
        QCOMPARE(reader.text("SELECT COUNT(*) FROM t"), QStringLiteral("800"));
        QCOMPARE(reader.text("PRAGMA integrity_check"), QStringLiteral("ok"));
    }

    // A rolled-back transaction or savepoint leaves cached pages beyond the end of the
    // file. They must go: when the file grows again those page numbers hold new content,
    // and another connection (with its own cache) must read what this one wrote.
    void rollbacksDropPagesBeyondTheEnd_data()
    {
        QTest::addColumn<bool>("savepoint");
        QTest::newRow("transaction") << false;
        QTest::newRow("savepoint") << true;
    }

    void rollbacksDropPagesBeyondTheEnd()
    {
        QFETCH(bool, savepoint);
        const QString path = m_dir.filePath(savepoint ? QStringLiteral("sp.db") : QStringLiteral("tx.db"));
        Db db(path);
        QVERIFY(db.exec(kSchema));
        QVERIFY(db.exec("BEGIN") && insertRows(db, 500, 7) && db.exec("COMMIT"));
        const QString pagesBefore = db.text("PRAGMA page_count");

        const SqlitePageCache::Counts before = SqlitePageCache::counts();
        QVERIFY(db.exec("BEGIN"));
        if (savepoint)
            QVERIFY(db.exec("SAVEPOINT grow"));
        QVERIFY(insertRows(db, 2000, 8));
        QVERIFY(db.exec("CREATE TABLE extra (id INTEGER PRIMARY KEY, a TEXT, b TEXT)") && insertRows(db, 500, 9, "extra"));
        QVERIFY(db.text("PRAGMA page_count").toInt() > pagesBefore.toInt() + 50);
        if (savepoint) {
            QVERIFY(db.exec("ROLLBACK TO grow") && db.exec("RELEASE grow"));
            QVERIFY(insertRows(db, 10, 10));
            QVERIFY(db.exec("COMMIT"));
        } else {
            QVERIFY(db.exec("ROLLBACK"));
        }
        QVERIFY(SqlitePageCache::counts().dropsDone > before.dropsDone);

        // The file grows over the same page numbers with other rows.
        QVERIFY(db.exec("BEGIN") && insertRows(db, 2000, 11) && db.exec("COMMIT"));
        const QString expected = QString::number(500 + 2000 + (savepoint ? 10 : 0));
        QCOMPARE(db.text("SELECT COUNT(*) FROM t"), expected);
        QCOMPARE(db.text("PRAGMA integrity_check"), QStringLiteral("ok"));
        QCOMPARE(db.text("SELECT COUNT(*) FROM sqlite_master WHERE name='extra'"), QStringLiteral("0"));

        Db other(path);
        QCOMPARE(other.text("SELECT COUNT(*) FROM t"), expected);
        QCOMPARE(other.text("SELECT group_concat(a || b) FROM (SELECT a, b FROM t ORDER BY a)"),
                 db.text("SELECT group_concat(a || b) FROM (SELECT a, b FROM t ORDER BY a)"));
        QCOMPARE(other.text("PRAGMA integrity_check"), QStringLiteral("ok"));
    }
};

ORVANE_TEST_GUILESS_MAIN(TstSqlitePageCache)
#include "tst_sqlitepagecache.moc"
