// Kept statements: two statements that are not kept (another connection here) may be held
// at once, each keeping its own text and result.

#include "data/postingreads.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

class TstPostingReads : public QObject
{
    Q_OBJECT

private slots:
    void twoUnkeptStatementsHeldAtOnce()
    {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
            db.setDatabaseName(QStringLiteral(":memory:"));
            QVERIFY(db.open());
            QSqlQuery& first = PostingReads::query(db, QStringLiteral("SELECT 1"));
            QSqlQuery& second = PostingReads::query(db, QStringLiteral("SELECT 2"));
            QVERIFY(&first != &second);
            QVERIFY(first.exec() && first.next());
            QVERIFY(second.exec() && second.next());
            QCOMPARE(first.value(0).toInt(), 1);
            QCOMPARE(second.value(0).toInt(), 2);
            first.finish();
            second.finish();
            PostingReads::forgetQueries();
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("other"));
    }
};

QTEST_GUILESS_MAIN(TstPostingReads)
#include "tst_postingreads.moc"
