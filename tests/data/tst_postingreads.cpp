// Kept statements: two statements that are not kept (another connection here) may be held
// at once, each keeping its own text and result; a statement run through SQLite itself
// binds, reads and fails exactly as a prepared QSqlQuery does.

#include "data/postingreads.h"
#include "support/testmain.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

#include <sqlite3.h>

namespace {

// Gives the raw SQLite connection behind a Qt one, or null when the driver's handle is of another
// type. The variant holds the pointer itself, so constData() is the address of that pointer and
// needs one more dereference. Qt still owns the connection: the handle must not be used after db
// is closed.
sqlite3* handleOf(const QSqlDatabase& db)
{
    const QVariant handle = db.driver()->handle();
    return qstrcmp(handle.typeName(), "sqlite3*") == 0 ? *static_cast<sqlite3* const*>(handle.constData()) : nullptr;
}

// A connection to a new file in `dir` holding the table `create` makes.
QSqlDatabase scratch(const QString& name, const QTemporaryDir& dir, const QString& create)
{
    // The name serves twice: "parity" is both the Qt connection name and the file parity.db. If
    // opening fails, the table is not created and a closed connection is returned, so callers
    // check isOpen() first.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(dir.filePath(name + QStringLiteral(".db")));
    if (db.open())
        QSqlQuery(db).exec(create);
    return db;
}

QString describe(const QVariant& v)
{
    return QStringLiteral("%1:%2:%3").arg(QString::fromLatin1(v.metaType().name()), v.isNull() ? "null" : "set",
                                          v.toString());
}

} // namespace

// Each test opens a connection under its own name and removes it at the end, so no test depends on
// another's connection.
class TstPostingReads : public QObject
{
    Q_OBJECT

private slots:
    void twoUnkeptStatementsHeldAtOnce()
    {
        {
            // The inner block destroys db before removeDatabase() is called; Qt warns that a
            // connection is still in use while a QSqlDatabase copy of it exists.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
            db.setDatabaseName(QStringLiteral(":memory:"));
            QVERIFY(db.open());
            PostingReads::KeptStatement& first = PostingReads::query(db, QStringLiteral("SELECT 1"));
            PostingReads::KeptStatement& second = PostingReads::query(db, QStringLiteral("SELECT 2"));
            QVERIFY(&first != &second);
            // Both statements are run and stand on their row before either is read. If they shared
            // one slot, the second would have replaced the first, and first.value(0) could not
            // still be 1.
            QVERIFY(first.exec() && first.next());
            QVERIFY(second.exec() && second.next());
            QCOMPARE(first.value(0).toInt(), 1);
            QCOMPARE(second.value(0).toInt(), 2);
            // Done while the connection is still open, because SQLite cannot fully close a
            // connection that has unfinalized statements.
            first.finish();
            second.finish();
            PostingReads::forgetQueries();
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("other"));
    }

    // Every kind of value a caller binds, stored and read back, against Qt's own driver
    // on the same connection: the same stored value and type, and the same value and type
    // read, NULLs included.
    void bindsAndReadsAsQtDoes_data()
    {
        QTest::addColumn<QVariant>("bound");
        QTest::newRow("null string") << QVariant(QString());
        QTest::newRow("empty string") << QVariant(QStringLiteral(""));
        QTest::newRow("text") << QVariant(QStringLiteral("Karim — ১২৩ 😀"));
        // Half of a surrogate pair followed by a letter is not valid UTF-16, so the stored bytes
        // depend on how the text is converted.
        QTest::newRow("lone surrogate") << QVariant(QString(QChar(0xd83d)) + QStringLiteral("x"));
        // The string is three characters long with a zero in the middle; code that takes the zero
        // for the end would keep only "a".
        QTest::newRow("nul inside") << QVariant(QStringLiteral("a") + QChar(0) + QStringLiteral("b"));
        QTest::newRow("invalid") << QVariant();
        QTest::newRow("int") << QVariant(-42);
        QTest::newRow("bool") << QVariant(true);
        QTest::newRow("double") << QVariant(19.95);
        // Must stay a real number although it has no fraction; typeof() would reveal it stored as
        // an integer.
        QTest::newRow("whole double") << QVariant(400.0);
        QTest::newRow("long long") << QVariant(qint64(1) << 40);
        // Too large for a signed 32-bit integer: squeezed into one, 4000000000 would turn into
        // -294967296.
        QTest::newRow("unsigned") << QVariant(4000000000u);
        QTest::newRow("unsigned long long") << QVariant(quint64(7));
        QTest::newRow("date") << QVariant(QDate(2026, 3, 10));
        QTest::newRow("null date") << QVariant(QDate());
        QTest::newRow("date time") << QVariant(QDateTime(QDate(2026, 3, 10), QTime(10, 5, 7, 250)));
        // The length is given because the bytes contain a zero, where a plain C string would end.
        QTest::newRow("bytes") << QVariant(QByteArray("a\0b", 3));
        QTest::newRow("null bytes") << QVariant(QByteArray());
        // SQLite has no storage class for a UUID or a list, so these last two rows hold the kept
        // statement to the fallback Qt's driver uses.
        QTest::newRow("uuid") << QVariant(QUuid::fromString(QStringLiteral("{8f0c6a52-2f4e-4bb4-9a7c-7f6d3b2a1c00}")));
        QTest::newRow("variant list") << QVariant(QVariantList{1, 2});
    }

    void bindsAndReadsAsQtDoes()
    {
        QFETCH(QVariant, bound);
        // Declared outside the block so that the directory outlives the connection and is deleted
        // only after the database file is closed.
        QTemporaryDir dir;
        {
            // Column v has no declared type, so SQLite applies no conversion and typeof(v) shows
            // what was really bound. n and s have types, which lets the reads cover such columns
            // too.
            QSqlDatabase db = scratch(QStringLiteral("parity"), dir,
                                      QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, v, n REAL, s TEXT)"));
            QVERIFY(db.isOpen());

            QSqlQuery viaQt(db);
            QVERIFY(viaQt.prepare(QStringLiteral("INSERT INTO t (v, n, s) VALUES (?, 1.5, 'x')")));
            viaQt.addBindValue(bound);
            QVERIFY(viaQt.exec());
            const QVariant qtId = viaQt.lastInsertId();
            const int qtChanged = viaQt.numRowsAffected();

            // Prepared directly on the SQLite handle, with the same SQL and on the same connection
            // as the Qt query, so only the binding code differs between the two rows.
            PostingReads::KeptStatement kept(handleOf(db), QStringLiteral("INSERT INTO t (v, n, s) VALUES (?, 1.5, 'x')"));
            QVERIFY(kept.isPrepared());
            kept.addBindValue(bound);
            QVERIFY(kept.exec());
            // The second insert gets the next id, 2 after 1. Going through describe() also
            // requires the id to have the same type as Qt's.
            QCOMPARE(describe(kept.lastInsertId()), describe(QVariant(qtId.toLongLong() + 1)));
            QCOMPARE(kept.numRowsAffected(), qtChanged);
            kept.finish();

            QSqlQuery stored(db);
            // typeof() gives the storage class and quote() the value as an SQL literal, so 400.0
            // reads "real" and "400.0". Ordering by id puts Qt's row first.
            QVERIFY(stored.exec(QStringLiteral("SELECT typeof(v), quote(v) FROM t ORDER BY id")));
            QVERIFY(stored.next());
            const QString viaQtStored = stored.value(0).toString() + stored.value(1).toString();
            QVERIFY(stored.next());
            QCOMPARE(stored.value(0).toString() + stored.value(1).toString(), viaQtStored);
            stored.finish();

            const QString read = QStringLiteral("SELECT id, v, n, s, NULL AS \"nothing\" FROM t WHERE id=?");
            // Both readers read both rows, so a mistake in reading cannot hide behind a matching
            // mistake in writing.
            for (qint64 id : {qtId.toLongLong(), qtId.toLongLong() + 1}) {
                QSqlQuery qtRead(db);
                QVERIFY(qtRead.prepare(read));
                qtRead.addBindValue(id);
                QVERIFY(qtRead.exec() && qtRead.next());
                PostingReads::KeptStatement keptRead(handleOf(db), read);
                keptRead.addBindValue(id);
                QVERIFY(keptRead.exec() && keptRead.next());
                // Covers v, n, s and the constant NULL. Column 0, the id, is compared with the
                // whole record below.
                for (int i = 1; i < 5; ++i) {
                    QCOMPARE(describe(keptRead.value(i)), describe(qtRead.value(i)));
                    QCOMPARE(keptRead.isNull(i), qtRead.isNull(i));
                }
                const QSqlRecord qtRecord = qtRead.record();
                const QSqlRecord keptRecord = keptRead.record();
                QCOMPARE(keptRecord.count(), qtRecord.count());
                for (int i = 0; i < qtRecord.count(); ++i) {
                    // Names are compared as well, among them the alias "nothing", which belongs to
                    // no table column.
                    QCOMPARE(keptRecord.fieldName(i), qtRecord.fieldName(i));
                    QCOMPARE(describe(keptRecord.value(i)), describe(qtRecord.value(i)));
                }
                // The id matches a single row. Past it, value() must give an invalid QVariant and
                // not the last row's value.
                QCOMPARE(keptRead.next(), false);
                QCOMPARE(keptRead.value(1), QVariant());
                keptRead.finish();
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("parity"));
    }

    // Rows one by one, a statement run again with new values, and every failure with Qt's
    // own texts.
    void rowsRerunsAndErrorsAsQtDoes()
    {
        QTemporaryDir dir;
        {
            QSqlDatabase db = scratch(QStringLiteral("errors"), dir,
                                      QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, code TEXT UNIQUE NOT NULL)"));
            QVERIFY(db.isOpen());
            QSqlQuery setup(db);
            QVERIFY(setup.exec(QStringLiteral("INSERT INTO t (code) VALUES ('A'), ('B'), ('C')")));
            sqlite3* handle = handleOf(db);

            PostingReads::KeptStatement rows(handle, QStringLiteral("SELECT code FROM t WHERE id>=? ORDER BY id"));
            // The same statement runs three times with a new value each time: from 1 it gives A,
            // B, C, from 2 B, C, and from 4 nothing, where mid(3) of a three-entry list is empty
            // too. finish() ends each round before the next value is bound.
            for (int from : {1, 2, 4}) {
                rows.addBindValue(from);
                QVERIFY(rows.exec());
                QStringList seen;
                while (rows.next())
                    seen << rows.value(0).toString();
                QCOMPARE(seen, QStringList({"A", "B", "C"}).mid(from - 1));
                rows.finish();
            }

            // Runs the same SQL and values through Qt and then through a kept statement, and
            // compares the outcome and the error. A failed insert adds no row, so the second
            // attempt meets the same table as the first.
            auto compareFailure = [&](const QString& sql, const QVariantList& binds) {
                QSqlQuery viaQt(db);
                viaQt.prepare(sql);
                for (const QVariant& v : binds)
                    viaQt.addBindValue(v);
                const bool qtRan = viaQt.exec();
                // Copied before finish(), which can clear the query's last error.
                const QSqlError qtError = viaQt.lastError();
                viaQt.finish();
                PostingReads::KeptStatement kept(handle, sql);
                for (const QVariant& v : binds)
                    kept.addBindValue(v);
                const bool keptRan = kept.exec();
                QCOMPARE(keptRan, qtRan);
                QCOMPARE(kept.lastError().text(), qtError.text());
                QCOMPARE(kept.lastError().type(), qtError.type());
                QCOMPARE(kept.lastError().nativeErrorCode(), qtError.nativeErrorCode());
                kept.finish();
            };
            // Three different failures: a duplicate of the existing 'A' breaks UNIQUE, a NULL
            // breaks NOT NULL, and the last call binds two values to one placeholder.
            compareFailure(QStringLiteral("INSERT INTO t (code) VALUES (?)"), {QStringLiteral("A")});
            compareFailure(QStringLiteral("INSERT INTO t (code) VALUES (?)"), {QVariant()});
            compareFailure(QStringLiteral("INSERT INTO t (code) VALUES (?)"), {QStringLiteral("Z"), 2});

            // An unknown table already fails while preparing. exec() must then return false, and
            // the error must still carry SQLite's own message.
            PostingReads::KeptStatement missing(handle, QStringLiteral("SELECT * FROM no_such_table"));
            QVERIFY(!missing.isPrepared());
            QVERIFY(!missing.exec());
            QVERIFY(missing.lastError().text().contains(QLatin1String("no such table: no_such_table")));
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("errors"));
    }
};

ORVANE_TEST_GUILESS_MAIN(TstPostingReads)
#include "tst_postingreads.moc"
