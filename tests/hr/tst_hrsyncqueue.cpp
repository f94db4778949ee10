/*
 * Checks what HrSyncQueue writes to the sync_outbox table, without any page or dialog. Each test
 * starts from reset HR tables, calls the queue directly and compares the outbox as strings of the
 * form "table id operation". Where the contents matter too, the payload is read back as JSON. The
 * cases cover deletions, the ids local rows are sent under, the pause while remote records are
 * applied, and holidays shared by the branches.
 */
#include "hrtestworld.h"
#include "support/testmain.h"

#include "data/hr/hrsyncqueue.h"
#include "data/transactionguard.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace {

// The highest outbox id wins, so a record queued more than once gives its latest payload. Text
// that is not a JSON object gives an empty object.
QJsonObject hrQueuedPayload(const QString& type, const QString& id)
{
    return QJsonDocument::fromJson(SqlTest::scalar(QStringLiteral("SELECT payload FROM sync_outbox WHERE record_type=? "
                                                                  "AND record_id=? ORDER BY id DESC LIMIT 1"),
                                                   {type, id})
                                       .toString()
                                       .toUtf8())
        .object();
}

} // namespace

class TstHrSyncQueue : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(HrTestWorld::open()); }
    void cleanupTestCase() { HrTestWorld::close(); }
    void init()
    {
        QVERIFY(HrTestWorld::resetHr());
        // Attendance and holidays are emptied here as well, since the tests below write to or
        // queue records for those tables.
        QVERIFY(SqlTest::execAll({QStringLiteral("DELETE FROM hr_attendance"), QStringLiteral("DELETE FROM hr_holidays")}));
    }

    void deletionMarkersOncePerTrimmedId()
    {
        // Four ids go in and two markers come out: the second equals the first once its spaces are
        // trimmed, and the third is empty.
        QVERIFY(HrSyncQueue::queueDelete(QStringLiteral("hr_leaves"),
                                         {QStringLiteral("E1_2024-01-01_2024-01-02"), QStringLiteral(" E1_2024-01-01_2024-01-02 "),
                                          QString(), QStringLiteral("E2_2024-02-01_2024-02-01")}));
        QCOMPARE(HrTestWorld::outboxRows(), (QStringList{QStringLiteral("hr_leaves E1_2024-01-01_2024-01-02 delete"),
                                                         QStringLiteral("hr_leaves E2_2024-02-01_2024-02-01 delete")}));
        const QJsonObject marker = hrQueuedPayload(QStringLiteral("hr_leaves"), QStringLiteral("E1_2024-01-01_2024-01-02"));
        QCOMPARE(marker.value(QStringLiteral("firestore_id")).toString(), QStringLiteral("E1_2024-01-01_2024-01-02"));
        // Only the shape of the time is checked: UTC with milliseconds, such as
        // 2024-03-05T09:10:00.000Z.
        QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z$"))
                    .match(marker.value(QStringLiteral("deleted_at")).toString())
                    .hasMatch());
    }

    void localSyncIdIsTheIdTheRowWentUnder()
    {
        QVERIFY(SqlTest::exec(QStringLiteral("INSERT INTO hr_attendance (employee_id, attendance_date, status, branch_id) "
                                             "VALUES ('E 1', '2024-03-05 09:10:00', 'Present', ?)"),
                              {HrTestWorld::mainBranch()}));
        const int id = SqlTest::scalar(QStringLiteral("SELECT MAX(id) FROM hr_attendance")).toInt();
        // The id is built from the row: the space in 'E 1' becomes an underscore and the time of
        // day is dropped from the date.
        QCOMPARE(HrSyncQueue::localSyncId(QStringLiteral("hr_attendance"), id), QStringLiteral("E_1_2024-03-05"));
        // With no such row, or for a table without an id rule such as sales, the plain number is
        // the id.
        QCOMPARE(HrSyncQueue::localSyncId(QStringLiteral("hr_attendance"), id + 100), QString::number(id + 100));
        QCOMPARE(HrSyncQueue::localSyncId(QStringLiteral("sales"), id), QString::number(id));
    }

    void nothingQueuedWhilePulledRecordsAreApplied()
    {
        DatabaseManager::instance().setRemoteSyncInProgress(true);
        const bool queued = HrSyncQueue::queue(QStringLiteral("hr_employees"), QStringLiteral("E1"),
                                               QStringLiteral("upsert"), {{QStringLiteral("name"), QStringLiteral("Karim")}});
        // The flag is on a shared instance, so it is cleared before the first check. A failing
        // QVERIFY leaves the function at once and would keep the flag set for later tests.
        DatabaseManager::instance().setRemoteSyncInProgress(false);
        QVERIFY(queued);
        // The flag is off by now, so it is the blank id that keeps this one out. Both skipped
        // calls still report success.
        QVERIFY(HrSyncQueue::queue(QStringLiteral("hr_employees"), QStringLiteral("  "), QStringLiteral("upsert"), {}));
        QCOMPARE(HrTestWorld::outboxRows().size(), 0);
    }

    // A holiday belongs to every branch: a second branch changing it while the first branch's
    // record still waits must not fail that branch's write.
    void holidaysTravelBusinessWide()
    {
        const QVariantMap holiday{{QStringLiteral("holiday_date"), QStringLiteral("2024-12-16")},
                                  {QStringLiteral("name"), QStringLiteral("Victory Day")}};
        QVERIFY(HrSyncQueue::queue(QStringLiteral("hr_holidays"), QStringLiteral("2024-12-16"), QStringLiteral("upsert"),
                                   holiday));
        QVERIFY(HrTestWorld::useBranch(HrTestWorld::otherBranch()));
        // The second branch queues inside a transaction, as a real write would, so a clash with
        // the waiting record would show up here or at commit.
        TransactionGuard tx(DatabaseManager::instance().database());
        QVERIFY(HrSyncQueue::queue(QStringLiteral("hr_holidays"), QStringLiteral("2024-12-16"), QStringLiteral("upsert"),
                                   holiday));
        QVERIFY2(tx.commit(), qPrintable(tx.error()));
        // Two calls from two branches leave one row. This is compared first, so the missing
        // branch_id below is tested on a payload that exists.
        QCOMPARE(HrTestWorld::outboxRows(), QStringList{QStringLiteral("hr_holidays 2024-12-16 upsert")});
        QVERIFY(!hrQueuedPayload(QStringLiteral("hr_holidays"), QStringLiteral("2024-12-16"))
                     .contains(QStringLiteral("branch_id")));
    }
};

ORVANE_TEST_GUILESS_MAIN(TstHrSyncQueue)
#include "tst_hrsyncqueue.moc"
