// The transaction guard on a connection of its own: what a nested guard undoes and what it
// leaves to the guard around it.

#include "data/transactionguard.h"
#include "support/testmain.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

namespace {

const QString kConnection = QStringLiteral("guard_test");

QSqlDatabase db()
{
    return QSqlDatabase::database(kConnection, false);
}

bool write(const QString& tag)
{
    QSqlQuery q(db());
    q.prepare(QStringLiteral("INSERT INTO log (tag) VALUES (?)"));
    q.addBindValue(tag);
    if (!q.exec()) {
        qWarning().noquote() << q.lastError().text();
        return false;
    }
    return true;
}

QStringList rows()
{
    QStringList tags;
    QSqlQuery q(db());
    q.exec(QStringLiteral("SELECT tag FROM log ORDER BY id"));
    while (q.next())
        tags << q.value(0).toString();
    return tags;
}

} // namespace

class TstTransactionGuard : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        {
            QSqlDatabase conn = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kConnection);
            conn.setDatabaseName(QStringLiteral(":memory:"));
            QVERIFY(conn.open());
        }
        QSqlQuery q(db());
        QVERIFY(q.exec(QStringLiteral("CREATE TABLE log (id INTEGER PRIMARY KEY, tag TEXT NOT NULL)")));
    }

    void cleanup()
    {
        QCOMPARE(TransactionGuard::depth(db()), 0);
        db().close();
        QSqlDatabase::removeDatabase(kConnection);
    }

    // An inner part that fails is undone alone; the outer writes before and after it commit.
    void innerRollbackKeepsOuterWrites_data()
    {
        QTest::addColumn<bool>("explicitRollback"); // else the inner guard just leaves scope
        QTest::newRow("rolled back") << true;
        QTest::newRow("left scope uncommitted") << false;
    }

    void innerRollbackKeepsOuterWrites()
    {
        QFETCH(bool, explicitRollback);
        TransactionGuard outer(db());
        QVERIFY(outer.isActive());
        QVERIFY(!outer.isNested());
        QVERIFY(write(QStringLiteral("outer before")));
        {
            TransactionGuard inner(db());
            QVERIFY(inner.isActive());
            QVERIFY(inner.isNested());
            QCOMPARE(TransactionGuard::depth(db()), 2);
            QVERIFY(write(QStringLiteral("inner 1")));
            QVERIFY(write(QStringLiteral("inner 2")));
            if (explicitRollback)
                inner.rollback();
        }
        QCOMPARE(TransactionGuard::depth(db()), 1);
        QCOMPARE(rows(), (QStringList{QStringLiteral("outer before")}));
        QVERIFY(write(QStringLiteral("outer after")));
        QVERIFY2(outer.commit(), qPrintable(outer.error()));
        QCOMPARE(rows(), (QStringList{QStringLiteral("outer before"), QStringLiteral("outer after")}));
    }

    // A committed inner part is still the outer transaction's: rolled back with it.
    void outerRollbackUndoesCommittedInner()
    {
        {
            TransactionGuard outer(db());
            QVERIFY(write(QStringLiteral("outer")));
            TransactionGuard inner(db());
            QVERIFY(write(QStringLiteral("inner")));
            QVERIFY(inner.commit());
            QCOMPARE(rows().size(), 2);
        }
        QVERIFY(rows().isEmpty());
    }

    // Three levels: the middle one rolled back takes the innermost (committed) with it and
    // leaves the outermost.
    void middleRollbackTakesItsInnerPart()
    {
        TransactionGuard outer(db());
        QVERIFY(write(QStringLiteral("outer")));
        {
            TransactionGuard middle(db());
            QVERIFY(write(QStringLiteral("middle")));
            {
                TransactionGuard inner(db());
                QCOMPARE(TransactionGuard::depth(db()), 3);
                QVERIFY(write(QStringLiteral("inner")));
                QVERIFY(inner.commit());
            }
            middle.rollback();
            QVERIFY(!middle.commit()); // nothing left to commit
        }
        QVERIFY(outer.commit());
        QCOMPARE(rows(), QStringList{QStringLiteral("outer")});
    }
};

ORVANE_TEST_GUILESS_MAIN(TstTransactionGuard)
#include "tst_transactionguard.moc"
