/*
 * Checks the supplier list that getAllSuppliers returns: which rows a search finds, their order,
 * the page limits and the opening due shown with them. Four suppliers are added anew before each
 * test and data row, with names chosen to differ in case and to hold a percent sign. Expected
 * results are lists of names in order, so a wrong order fails as well as a wrong row.
 */
#include "duesfixture.h"
#include "support/testmain.h"

using namespace DuesFixture;

namespace {

QStringList names(const QList<QVariantMap>& rows)
{
    QStringList out;
    for (const QVariantMap& r : rows)
        out << r.value(QStringLiteral("name")).toString();
    return out;
}

} // namespace

class TstSupplierList : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(setUp()); }
    void cleanupTestCase() { tearDown(); }
    void init()
    {
        QVERIFY(resetDues());
        QVERIFY(addSupplier(QStringLiteral("SUP-1"), QStringLiteral("Bolt")));
        QVERIFY(addSupplier(QStringLiteral("SUP-2"), QStringLiteral("apex")));
        QVERIFY(addSupplier(QStringLiteral("SUP-3"), QStringLiteral("ACME Traders")));
        QVERIFY(addSupplier(QStringLiteral("SUP-4"), QStringLiteral("100% Pure")));
        // Lets Bolt match "acme" through its contact person alone.
        QVERIFY(exec(QStringLiteral("UPDATE suppliers SET contact_person='Acme' WHERE supplier_id='SUP-1'")));
    }

    void search_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("expected");
        // Ordering by character code would put Bolt before apex, as capitals come first.
        QTest::newRow("every supplier, case ignored in order")
            << QString() << QStringList{"100% Pure", "ACME Traders", "apex", "Bolt"};
        QTest::newRow("trimmed, name or contact person") << "  acme " << QStringList{"ACME Traders", "Bolt"};
        QTest::newRow("by id") << "SUP-2" << QStringList{"apex"};
        QTest::newRow("percent matched literally") << "0%" << QStringList{"100% Pure"};
        // Taken as a wildcard, the underscore would find "ape" in apex and "ade" in Traders.
        QTest::newRow("underscore matched literally") << "a_e" << QStringList{};
    }

    void search()
    {
        QFETCH(QString, search);
        QFETCH(QStringList, expected);
        QCOMPARE(names(dm().getAllSuppliers(search, -1, 0)), expected);
    }

    void paging()
    {
        // A negative offset starts at the first row.
        QCOMPARE(names(dm().getAllSuppliers(QString(), 2, -10)), (QStringList{"100% Pure", "ACME Traders"}));
        QCOMPARE(names(dm().getAllSuppliers(QString(), 2, 2)), (QStringList{"apex", "Bolt"}));
        // A limit of 0 means no limit, and the offset of 3 is then ignored too.
        QCOMPARE(dm().getAllSuppliers(QString(), 0, 3).size(), 4);
    }

    void openingOfTheVisibleBranchesOnly()
    {
        // The other branch's 50 must stay out: the list shows 100, not 150. A supplier without a
        // balance row, like apex, shows 0.
        QVERIFY(setSupplierOpening(QStringLiteral("SUP-1"), 100, 30));
        QVERIFY(exec(QStringLiteral("INSERT INTO supplier_branch_balances (supplier_id, branch_id, opening_balance, "
                                    "opening_balance_paid) VALUES ('SUP-1', ?, 50, 0)"),
                     {world().otherBranch}));
        const QList<QVariantMap> rows = dm().getAllSuppliers(QStringLiteral("Bolt"));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().value(QStringLiteral("opening_balance")).toDouble(), 100.0);
        QCOMPARE(rows.first().value(QStringLiteral("opening_balance_paid")).toDouble(), 30.0);
        QCOMPARE(dm().getAllSuppliers(QStringLiteral("apex")).first().value(QStringLiteral("opening_balance")).toDouble(),
                 0.0);
    }
};

ORVANE_TEST_GUILESS_MAIN(TstSupplierList)
#include "tst_supplierlist.moc"
