/*
 * Seeds a test database with purchases and job sheets in two branches, then checks what the list,
 * count and single-record reads of DatabaseManager return for the signed-in branch. The rows are
 * written once by initTestCase and the later tests only read them, so those tests share the data
 * and do not depend on each other. The two search tests are table driven: a _data function gives
 * the search text with the expected ids in order, and its partner compares both the list and the
 * count with them. Ids ending in 9 belong to the second branch and must stay out of the results.
 */
#include "../branch/branchfixture.h"
#include "data/databasemanager.h"
#include "support/sqltestutil.h"
#include "support/testenvironment.h"
#include "support/testmain.h"

#include <QtTest>

using SqlTest::exec;

// The purchase and job sheet lists of the print center: search fields, status filter,
// paging with a matching count, and the branch scope.
class TstPrintCenterReads : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_env = std::make_unique<TestEnvironment>();
        QVERIFY(TestEnvironment::openDatabase());
        BranchFixture::signIn(QStringLiteral("u1"), QStringLiteral("owner"), 0, QStringLiteral("default"));
        const int branch = DatabaseManager::instance().currentBranchId();
        QVERIFY(branch > 0);
        const int other = BranchFixture::addBranch(QStringLiteral("Other"), QStringLiteral("OT"));
        QVERIFY(other > 0);

        // A failing QVERIFY in here returns from the lambda, not from initTestCase. The remaining
        // inserts still run, but Qt Test has recorded the failure and skips the test functions.
        const auto purchase = [&](const QString& id, const QString& supplier, const QString& phone, const QString& inv,
                                  int branchId) {
            QVERIFY(exec(QStringLiteral("INSERT INTO purchases (purchase_id, supplier_name, supplier_phone, invoice_no, "
                                        "branch_id) VALUES (?,?,?,?,?)"),
                         {id, supplier, phone, inv, branchId}));
        };
        purchase(QStringLiteral("P-1"), QStringLiteral("Alpha Traders"), QStringLiteral("0171"), QStringLiteral("A-9"), branch);
        purchase(QStringLiteral("P-2"), QStringLiteral("Beta 100%"), QStringLiteral("0172"), QString(), branch);
        purchase(QStringLiteral("P-3"), QStringLiteral("Gamma"), QStringLiteral("0173"), QStringLiteral("G_1"), branch);
        // Shares the word Alpha with P-1, so a search for "alpha" that ignored the branch would
        // return two ids instead of one.
        purchase(QStringLiteral("P-9"), QStringLiteral("Alpha Elsewhere"), QStringLiteral("0179"), QString(), other);
        // The serial sits on the line, not on the purchase, so finding P-3 by it means searching
        // purchase_lines too.
        QVERIFY(exec(QStringLiteral("INSERT INTO purchase_lines (purchase_id, item_id, item_name, qty, serial_no) "
                                    "VALUES ('P-3', 1, 'Disk', 1, 'SER-XYZ')")));

        QVERIFY(exec(QStringLiteral("INSERT INTO customers (customer_id, name, phone) VALUES ('C-1','Rita','0181'), "
                                    "('C-2','Sam','0182')")));
        QVERIFY(exec(QStringLiteral("INSERT INTO devices (device_id, customer_id, brand, model, serial_number) VALUES "
                                    "('D-1','C-1','Acme','Phone 9','IMEI-1'), ('D-2','C-2','Zed','Tab 2','IMEI-2')")));
        QVERIFY(exec(QStringLiteral("INSERT INTO technicians (employee_id, name) VALUES ('T-1','Tara')")));
        const auto job = [&](const QString& id, const QString& customer, const QString& device, const QString& tech,
                             const QString& techName, const QString& status, int branchId) {
            QVERIFY(exec(QStringLiteral("INSERT INTO jobsheets (job_id, customer_id, device_id, technician_id, "
                                        "technician_name, status, branch_id) VALUES (?,?,?,?,?,?,?)"),
                         {id, customer, device, tech, techName, status, branchId}));
        };
        // The job's own technician name is a single space while its technician id points to Tara.
        // The reads must treat the blank as no name and take the one from technicians.
        job(QStringLiteral("J-1"), QStringLiteral("C-1"), QStringLiteral("D-1"), QStringLiteral("T-1"), QStringLiteral(" "),
            QStringLiteral("Received"), branch);
        job(QStringLiteral("J-2"), QStringLiteral("C-2"), QStringLiteral("D-2"), QString(), QStringLiteral("Walk-in Wes"),
            QStringLiteral("Ready"), branch);
        // Has neither device nor technician. It must still be listed, so the reads cannot require
        // a matching row in those tables.
        job(QStringLiteral("J-3"), QStringLiteral("C-2"), QString(), QString(), QString(), QStringLiteral("Ready"), branch);
        job(QStringLiteral("J-9"), QStringLiteral("C-1"), QStringLiteral("D-1"), QString(), QString(),
            QStringLiteral("Ready"), other);
    }

    void purchaseSearch_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("ids");
        // A search of nothing but spaces counts as no search. The rows went in as P-1, P-2, P-3
        // and come back in reverse.
        QTest::newRow("blank lists the branch, newest first") << QStringLiteral("  ")
                                                              << QStringList{"P-3", "P-2", "P-1"};
        QTest::newRow("supplier name") << QStringLiteral("alpha") << QStringList{"P-1"};
        QTest::newRow("supplier phone") << QStringLiteral("0172") << QStringList{"P-2"};
        QTest::newRow("supplier invoice") << QStringLiteral("A-9") << QStringList{"P-1"};
        // Serials match whole, after trimming and without regard to case. The next row pins the
        // other side: "R-XY" lies inside SER-XYZ and still finds nothing, unlike names, where a
        // part is enough.
        QTest::newRow("serial of a line, any case") << QStringLiteral(" ser-xyz ") << QStringList{"P-3"};
        QTest::newRow("part of a serial finds nothing") << QStringLiteral("R-XY") << QStringList{};
        QTest::newRow("percent is literal") << QStringLiteral("100%") << QStringList{"P-2"};
        QTest::newRow("underscore is literal") << QStringLiteral("G_1") << QStringList{"P-3"};
        QTest::newRow("other branch stays out") << QStringLiteral("Elsewhere") << QStringList{};
    }
    void purchaseSearch()
    {
        QFETCH(QString, search);
        QFETCH(QStringList, ids);
        DatabaseManager& db = DatabaseManager::instance();
        QStringList got;
        // The last two arguments are limit and offset. A limit of 0 means no limit here, since the
        // blank search expects all three purchases.
        for (const QVariantMap& p : db.getAllPurchases(search, 0, 0))
            got << p.value(QStringLiteral("purchase_id")).toString();
        QCOMPARE(got, ids);
        // The count must apply the same filter as the list, or a pager built on it would offer too
        // many or too few pages.
        QCOMPARE(db.countPurchases(search), int(ids.size()));
    }

    void jobSearch_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QStringList>("ids");
        QTest::newRow("everything") << QString() << QString() << QStringList{"J-3", "J-2", "J-1"};
        // "All" is a word for no status filter, not a status to compare with; taken literally it
        // would match none of the seeded jobs.
        QTest::newRow("All is every status") << QString() << QStringLiteral("All") << QStringList{"J-3", "J-2", "J-1"};
        QTest::newRow("status") << QString() << QStringLiteral("Ready") << QStringList{"J-3", "J-2"};
        QTest::newRow("customer name") << QStringLiteral("rita") << QString() << QStringList{"J-1"};
        // Both of Sam's jobs match through the customer, including J-3, which has no device to
        // join.
        QTest::newRow("customer phone") << QStringLiteral("0182") << QString() << QStringList{"J-3", "J-2"};
        QTest::newRow("device serial") << QStringLiteral("IMEI-2") << QString() << QStringList{"J-2"};
        QTest::newRow("device model") << QStringLiteral("Phone") << QString() << QStringList{"J-1"};
        QTest::newRow("assigned technician") << QStringLiteral("Tara") << QString() << QStringList{"J-1"};
        // Search and status apply together, and the name is found on the job itself because J-2
        // has no technician id.
        QTest::newRow("job's own technician") << QStringLiteral("Wes") << QStringLiteral("Ready") << QStringList{"J-2"};
    }
    void jobSearch()
    {
        QFETCH(QString, search);
        QFETCH(QString, status);
        QFETCH(QStringList, ids);
        DatabaseManager& db = DatabaseManager::instance();
        QStringList got;
        // For jobs the call passes -1 to get the whole list, where the purchase test passes 0.
        for (const QVariantMap& j : db.getAllJobs(search, status, -1, 0))
            got << j.value(QStringLiteral("job_id")).toString();
        QCOMPARE(got, ids);
        QCOMPARE(db.countJobs(search, status), int(ids.size()));
    }

    void pagesAndOneJob()
    {
        DatabaseManager& db = DatabaseManager::instance();
        // Limit 2, offset 2: the order is P-3, P-2, P-1, so skipping two leaves a last page
        // holding just P-1.
        const QList<QVariantMap> second = db.getAllPurchases(QString(), 2, 2);
        QCOMPARE(second.size(), 1);
        QCOMPARE(second.first().value(QStringLiteral("purchase_id")).toString(), QStringLiteral("P-1"));
        // Limit 1, offset 1 skips J-3 and returns J-2.
        QCOMPARE(db.getAllJobs(QString(), QString(), 1, 1).first().value(QStringLiteral("job_id")).toString(),
                 QStringLiteral("J-2"));

        const QVariantMap j = db.getJob(QStringLiteral("J-1"));
        QCOMPARE(j.value(QStringLiteral("customer_name")).toString(), QStringLiteral("Rita"));
        QCOMPARE(j.value(QStringLiteral("customer_phone")).toString(), QStringLiteral("0181"));
        QCOMPARE(j.value(QStringLiteral("device_brand")).toString(), QStringLiteral("Acme"));
        QCOMPARE(j.value(QStringLiteral("serial_number")).toString(), QStringLiteral("IMEI-1"));
        // The stored name is blank, so the assigned technician's name is used; J-2 below keeps the
        // name written on the job.
        QCOMPARE(j.value(QStringLiteral("technician_name")).toString(), QStringLiteral("Tara"));
        QCOMPARE(db.getJob(QStringLiteral("J-2")).value(QStringLiteral("technician_name")).toString(),
                 QStringLiteral("Walk-in Wes"));
        // J-9 exists, but in the other branch, so reading it by id gives an empty map just like an
        // empty id does.
        QVERIFY(db.getJob(QStringLiteral("J-9")).isEmpty());
        QVERIFY(db.getJob(QString()).isEmpty());
    }

private:
    // Held as a member so that the environment outlives initTestCase and stays up while the tests
    // run.
    std::unique_ptr<TestEnvironment> m_env;
};

ORVANE_TEST_GUILESS_MAIN(TstPrintCenterReads)
#include "tst_printcenterreads.moc"
