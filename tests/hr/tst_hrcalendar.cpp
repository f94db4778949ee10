/*
 * Checks HrCalendar against a test database: how many working days a month has, which dates are
 * off and why, and what adding, deleting or refusing a holiday leaves in hr_holidays, settings and
 * sync_outbox. The helpers prepare rows by plain SQL, a test then calls HrCalendar, and the tables
 * are read back. One database stays open for the whole run, and init() resets its HR data before
 * each test and each data row.
 */
#include "hrtestworld.h"
#include "support/testmain.h"

#include "data/hr/hrcalendar.h"

#include <QtTest>

namespace {

using SqlTest::scalar;

// A null variant removes the key and anything else writes it, because HrCalendar treats the two
// differently: no key means Fridays off, a stored empty list means no weekly day off.
bool calendarWeekly(const QVariant& value)
{
    if (value.isNull())
        return SqlTest::exec(QStringLiteral("DELETE FROM settings WHERE key='hr_weekly_holidays'"));
    return SqlTest::exec(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('hr_weekly_holidays', ?)"),
                         {value});
}

// The date doubles as firestore_id, the same identity addHolidays gives its rows. Inserting here
// goes past HrCalendar, so nothing is queued in sync_outbox.
bool calendarHoliday(const QString& date, const QString& name)
{
    return SqlTest::exec(QStringLiteral("INSERT INTO hr_holidays (holiday_date, name, firestore_id) VALUES (?, ?, ?)"),
                         {date, name, date});
}

int calendarHolidayRows()
{
    return scalar(QStringLiteral("SELECT COUNT(*) FROM hr_holidays")).toInt();
}

} // namespace

class TstHrCalendar : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(HrTestWorld::open()); }
    void cleanupTestCase() { HrTestWorld::close(); }
    void init() { QVERIFY(HrTestWorld::resetHr()); }

    void workingDaysOfAMonth_data()
    {
        QTest::addColumn<QVariant>("weekly");
        QTest::addColumn<QStringList>("holidays");
        QTest::addColumn<QString>("month");
        QTest::addColumn<int>("expected");
        // An invalid variant, which calendarWeekly turns into a deleted key. February 2024 has 29
        // days and four Fridays (2, 9, 16, 23), hence 25.
        const QVariant missing;
        QTest::newRow("no key: Fridays off") << missing << QStringList() << "2024-02" << 25;
        // The variant wraps a QString so that isNull() is false and the key is written; with the
        // key deleted, the Friday default would give 25, not 29.
        QTest::newRow("an empty list: no weekly day off") << QVariant(QString()) << QStringList() << "2024-02" << 29;
        // Days follow Qt's numbering, 1 for Monday to 7 for Sunday. Four Saturdays, four Fridays
        // and Tuesday the 6th leave 29 - 9 = 20.
        QTest::newRow("Saturday and Friday, a Tuesday holiday") << QVariant("6,5") << QStringList{"2024-02-06"}
                                                                 << "2024-02" << 20;
        QTest::newRow("a holiday on a Friday counts once") << missing << QStringList{"2024-02-02"} << "2024-02" << 25;
        // All 29 days are off, yet the count is 1 and not 0, which keeps a division by it defined.
        QTest::newRow("every day off") << QVariant("1,2,3,4,5,6,7") << QStringList() << "2024-02" << 1;
        QTest::newRow("month 13") << missing << QStringList() << "2024-13" << 30;
        QTest::newRow("no month") << missing << QStringList() << "" << 30;
        QTest::newRow("31 days, Fridays off") << missing << QStringList() << "2024-05" << 26;
    }

    void workingDaysOfAMonth()
    {
        QFETCH(QVariant, weekly);
        QFETCH(QStringList, holidays);
        QFETCH(QString, month);
        QFETCH(int, expected);
        QVERIFY(calendarWeekly(weekly));
        for (const QString& day : holidays)
            QVERIFY(calendarHoliday(day, QStringLiteral("Holiday")));
        QCOMPARE(HrCalendar::countWorkingDaysInMonth(month), expected);
    }

    void weeklyListsReadLeniently()
    {
        // Pieces are trimmed and blank ones dropped, but text that is no number becomes 0, which
        // matches no weekday from 1 to 7.
        QCOMPARE(HrCalendar::parseWeekly(QStringLiteral(" 6, ,5,x")), (QSet<int>{6, 5, 0}));
        QCOMPARE(HrCalendar::parseWeekly(QString()), QSet<int>());
        QVERIFY(calendarWeekly(QStringLiteral("7")));
        QCOMPARE(HrCalendar::weeklyHolidays(), QSet<int>{7});
    }

    void aDatedHolidayNamesTheDay()
    {
        QVERIFY(calendarHoliday(QStringLiteral("2024-04-12"), QStringLiteral("Eid-ul-Fitr")));
        // The blank name reaches the table as it is, so the fallback to "Holiday" has to come from
        // isOffDay when it reads the row.
        QVERIFY(calendarHoliday(QStringLiteral("2024-04-14"), QStringLiteral("  ")));
        QString reason = QStringLiteral("untouched");
        QVERIFY(HrCalendar::isOffDay(QDate(2024, 4, 12), &reason)); // a Friday too
        QCOMPARE(reason, QStringLiteral("Eid-ul-Fitr"));
        QVERIFY(HrCalendar::isOffDay(QDate(2024, 4, 14), &reason));
        QCOMPARE(reason, QStringLiteral("Holiday"));
        QVERIFY(HrCalendar::isOffDay(QDate(2024, 4, 19), &reason));
        QCOMPARE(reason, QStringLiteral("Weekly Holiday"));
        // Set again to show that a working day leaves the caller's text alone; otherwise the
        // previous answer would still be in it.
        reason = QStringLiteral("untouched");
        QVERIFY(!HrCalendar::isOffDay(QDate(2024, 4, 18), &reason));
        QCOMPARE(reason, QStringLiteral("untouched"));
    }

    void addingARangeKeepsToSixtyOneDates()
    {
        int added = 0;
        // 1 January to 9 April is 100 dates. The call succeeds but stops at the 61st, which is 1
        // March (31 + 29 + 1), so added, not ok, tells how many were stored.
        QVERIFY(HrCalendar::addHolidays(QDate(2024, 1, 1), QDate(2024, 4, 9), QStringLiteral(" Winter "), &added).ok);
        QCOMPARE(added, 61);
        QCOMPARE(calendarHolidayRows(), 61);
        QCOMPARE(scalar(QStringLiteral("SELECT MAX(holiday_date) FROM hr_holidays")).toString(), QStringLiteral("2024-03-01"));
        QCOMPARE(scalar(QStringLiteral("SELECT name FROM hr_holidays WHERE holiday_date='2024-02-01'")).toString(),
                 QStringLiteral("Winter"));
        const QStringList rows = HrTestWorld::hrOutboxRows();
        QCOMPARE(rows.size(), 61);
        QCOMPARE(rows.first(), QStringLiteral("hr_holidays 2024-01-01 upsert"));
        // The payload is the stored row, under the date as its identity.
        const QString payload = scalar(QStringLiteral("SELECT payload FROM sync_outbox WHERE record_id='2024-01-01'")).toString();
        QVERIFY2(payload.contains(QStringLiteral("\"name\":\"Winter\"")), qPrintable(payload));
        QVERIFY2(payload.contains(QStringLiteral("\"firestore_id\":\"2024-01-01\"")), qPrintable(payload));
    }

    void toBeforeFromAddsFromAloneAndARepeatRenames()
    {
        QVERIFY(HrCalendar::addHolidays(QDate(2024, 3, 26), QDate(2024, 3, 20), QString()).ok);
        QCOMPARE(calendarHolidayRows(), 1);
        QCOMPARE(scalar(QStringLiteral("SELECT name FROM hr_holidays")).toString(), QStringLiteral("Holiday"));
        // The date identifies the holiday, so adding it again renames the one row, and the outbox
        // likewise holds one upsert rather than two.
        QVERIFY(HrCalendar::addHolidays(QDate(2024, 3, 26), QDate(2024, 3, 26), QStringLiteral("Independence Day")).ok);
        QCOMPARE(calendarHolidayRows(), 1);
        QCOMPARE(scalar(QStringLiteral("SELECT name FROM hr_holidays")).toString(), QStringLiteral("Independence Day"));
        QCOMPARE(HrTestWorld::hrOutboxRows(), QStringList{QStringLiteral("hr_holidays 2024-03-26 upsert")});
    }

    void deletingQueuesTheDatesMarker()
    {
        QVERIFY(HrCalendar::addHolidays(QDate(2024, 3, 26), QDate(2024, 3, 26), QStringLiteral("Independence Day")).ok);
        const int id = scalar(QStringLiteral("SELECT id FROM hr_holidays")).toInt();
        QVERIFY(HrCalendar::deleteHoliday(id).ok);
        QCOMPARE(calendarHolidayRows(), 0);
        QCOMPARE(HrTestWorld::hrOutboxRows(), QStringList{QStringLiteral("hr_holidays 2024-03-26 delete")});
        // A row that is gone already queues nothing more.
        const int before = int(HrTestWorld::hrOutboxRows().size());
        QVERIFY(HrCalendar::deleteHoliday(id).ok);
        QCOMPARE(HrTestWorld::hrOutboxRows().size(), before);
    }

    // A refused change leaves the holidays and the outbox as they were: no marker goes out
    // for a holiday that is still here.
    void refusedChangesQueueNothing()
    {
        // Inserted by SQL, since addHolidays would queue an upsert and spoil the check for an
        // empty outbox at the end.
        QVERIFY(calendarHoliday(QStringLiteral("2024-03-26"), QStringLiteral("Independence Day")));
        const int id = scalar(QStringLiteral("SELECT id FROM hr_holidays")).toInt();
        QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        HrWrite::Result r = HrCalendar::deleteHoliday(id);
        QVERIFY(!r.ok);
        QCOMPARE(r.title, QStringLiteral("HR"));
        QCOMPARE(r.text, QStringLiteral("Select an authorized branch. HR changes are disabled in All Branches mode."));
        QVERIFY(!HrCalendar::addHolidays(QDate(2024, 5, 1), QDate(2024, 5, 1), QStringLiteral("May Day")).ok);
        QVERIFY(!HrCalendar::saveWeeklyHolidays({6}).ok);
        QVERIFY(HrTestWorld::useBranch(HrTestWorld::mainBranch()));
        HrTestWorld::signInAs(QStringLiteral("viewer"));
        r = HrCalendar::deleteHoliday(id);
        QCOMPARE(r.title, QStringLiteral("Permission denied"));
        QCOMPARE(r.text, QStringLiteral("You do not have permission to delete in the hr module."));
        QCOMPARE(calendarHolidayRows(), 1);
        QCOMPARE(HrTestWorld::hrOutboxRows(), QStringList());
        QVERIFY(!scalar(QStringLiteral("SELECT 1 FROM settings WHERE key='hr_weekly_holidays'")).isValid());
    }

    void weeklyDaysAreStoredInTheBoxOrder()
    {
        QVERIFY(HrCalendar::saveWeeklyHolidays({6, 5}).ok);
        // The text is compared and not the set, because 6 has to stay ahead of 5; sorting the
        // numbers would give "5,6".
        QCOMPARE(scalar(QStringLiteral("SELECT value FROM settings WHERE key='hr_weekly_holidays'")).toString(),
                 QStringLiteral("6,5"));
        // Choosing no day has to be kept as a stored empty value, not by removing the key, since
        // no key means Fridays off again.
        QVERIFY(HrCalendar::saveWeeklyHolidays({}).ok);
        QCOMPARE(scalar(QStringLiteral("SELECT value FROM settings WHERE key='hr_weekly_holidays'")).toString(), QString());
        QCOMPARE(HrCalendar::weeklyHolidays(), QSet<int>());
    }
};

ORVANE_TEST_MAIN(TstHrCalendar)
#include "tst_hrcalendar.moc"
