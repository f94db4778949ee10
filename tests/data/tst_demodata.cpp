// Example data: master lists only into empty tables, and the sample customers, devices,
// technicians and jobs through the ordinary writers, refused on a shop in use.

#include "data/schema/demodata.h"
#include "data/settings/sessioninfo.h"
#include "partiesfixture.h"
#include "support/testmain.h"

#include <QDate>

using namespace PartiesFixture;

namespace {

// The table name is joined into the SQL text because a bound parameter cannot stand for an
// identifier, so pass only fixed names from this file.
int rowsOf(const char* table)
{
    return scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table))).toInt();
}

} // namespace

class TstDemoData : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(setUp()); }
    void cleanupTestCase() { tearDown(); }
    void init() { QVERIFY(resetParties()); }

    void mastersGoOnlyIntoEmptyTables()
    {
        // Brands is the one table of the four that holds a row when seeding starts. Its count
        // staying at 1 while the others fill shows that emptiness is judged table by table, not
        // for the whole set.
        QVERIFY(SqlTest::execAll({QStringLiteral("DELETE FROM units"), QStringLiteral("DELETE FROM categories"),
                                  QStringLiteral("DELETE FROM brands"), QStringLiteral("DELETE FROM warranties"),
                                  QStringLiteral("INSERT INTO brands (name) VALUES ('Own Brand')")}));
        QVERIFY(DemoData::seedInventoryMasters());
        QCOMPARE(rowsOf("units"), 4);
        QCOMPARE(rowsOf("categories"), 6);
        QCOMPARE(rowsOf("brands"), 1);
        QCOMPARE(rowsOf("warranties"), 6);
        QCOMPARE(scalar(QStringLiteral("SELECT duration_type FROM warranties WHERE name='2 Years'")).toString(),
                 QStringLiteral("Year"));
        // A repeat call still reports success although there is nothing left to add.
        QVERIFY(DemoData::seedInventoryMasters());
        QCOMPARE(rowsOf("units"), 4);
    }

    void theSampleShopIsBuiltThroughTheWriters()
    {
        // Without this reset the call would be refused as in aSignedInShopIsLeftAlone, which runs
        // with the session as the fixture leaves it.
        SessionInfo::reset();
        QString err;
        QVERIFY2(DemoData::seedSampleData(&err), qPrintable(err));
        QCOMPARE(rowsOf("customers"), 7);
        QCOMPARE(rowsOf("devices"), 5);
        QCOMPARE(rowsOf("technicians"), 3);
        QCOMPARE(rowsOf("jobsheets"), 5);
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM customers WHERE customer_type='Wholesale Customer'")).toInt(),
                 2);
        // Every job pairs a customer with that customer's own device.
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM jobsheets j JOIN devices d ON d.device_id=j.device_id "
                                       "AND d.customer_id=j.customer_id")).toInt(),
                 5);
        QCOMPARE(scalar(QStringLiteral("SELECT technician_name FROM jobsheets WHERE problem='Paper jam'")).toString(),
                 QStringLiteral("Sabbir Khan"));
        // The sample date follows the day of the run, so the expected value is computed rather
        // than fixed.
        QCOMPARE(scalar(QStringLiteral("SELECT delivery_date FROM jobsheets WHERE problem='Broken screen'")).toString(),
                 QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
        // The unlock codes are sealed like any the counter takes.
        QVERIFY(!outboxText().contains(QStringLiteral("2580")));

        // The session is still reset here, so this refusal comes from the filled tables. The
        // unchanged customer count shows that nothing was added before it.
        QVERIFY(!DemoData::seedSampleData(&err));
        QCOMPARE(err, QStringLiteral("Sample data is only added to a file without customers, devices, technicians or jobs."));
        QCOMPARE(rowsOf("customers"), 7);
    }

    void aSignedInShopIsLeftAlone()
    {
        // The tables are empty at this point, so the session alone causes the refusal, and its
        // message differs from the one for a filled shop.
        QString err;
        QVERIFY(!DemoData::seedSampleData(&err));
        QCOMPARE(err, QStringLiteral("Sample data is only added to a new file before anyone signs in."));
        QCOMPARE(rowsOf("customers"), 0);
    }
};

ORVANE_TEST_GUILESS_MAIN(TstDemoData)
#include "tst_demodata.moc"
