// Time-ordered ids: UUIDs of the version 7 layout whose order follows the clock.

#include "core/ids.h"
#include "support/testmain.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

class TstIds : public QObject
{
    Q_OBJECT

private slots:
    void isAVersionSevenUuidOfItsMillisecond()
    {
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        const QString hex = Ids::newTimeOrderedHexId();
        const qint64 after = QDateTime::currentMSecsSinceEpoch();
        QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(hex).hasMatch(), qPrintable(hex));
        const QString braced = QStringLiteral("{%1-%2-%3-%4-%5}")
                                   .arg(hex.mid(0, 8), hex.mid(8, 4), hex.mid(12, 4), hex.mid(16, 4), hex.mid(20));
        const QUuid uuid = QUuid::fromString(braced);
        QVERIFY(!uuid.isNull());
        // Qt names the versions up to 5 only: the version is the top four bits of data3.
        QCOMPARE(int(uuid.data3 >> 12), 7);
        QCOMPARE(uuid.variant(), QUuid::DCE);
        bool ok = false;
        const qint64 ms = hex.left(12).toLongLong(&ok, 16);
        QVERIFY(ok);
        QVERIFY2(ms >= before && ms <= after, qPrintable(hex));

        const QString hyphenated = Ids::newTimeOrderedId();
        QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"))
                     .match(hyphenated)
                     .hasMatch(),
                 qPrintable(hyphenated));
    }

    // An id drawn in a later millisecond sorts after every id drawn before it, as text too.
    void laterIdsSortAfterEarlierOnes()
    {
        QStringList drawn;
        for (int round = 0; round < 3; ++round) {
            const qint64 start = QDateTime::currentMSecsSinceEpoch();
            for (int i = 0; i < 5; ++i)
                drawn << Ids::newTimeOrderedHexId();
            // The next round starts in the next millisecond.
            while (QDateTime::currentMSecsSinceEpoch() == start) {
            }
        }
        for (int round = 1; round < 3; ++round) {
            for (int i = 0; i < 5; ++i) {
                for (int j = 0; j < 5; ++j)
                    QVERIFY(drawn.at((round - 1) * 5 + i) < drawn.at(round * 5 + j));
            }
        }
    }

    // Ids drawn in one burst, most in the same millisecond, never repeat.
    void aBurstHasNoRepeats()
    {
        QSet<QString> seen;
        for (int i = 0; i < 20000; ++i)
            seen.insert(Ids::newTimeOrderedHexId());
        QCOMPARE(seen.size(), 20000);
    }
};

ORVANE_TEST_GUILESS_MAIN(TstIds)
#include "tst_ids.moc"
