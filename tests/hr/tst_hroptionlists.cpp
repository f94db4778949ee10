/*
 * Checks the department and designation lists, which are kept as one semicolon-separated text per
 * key in the settings table. Loading puts the stored names first and adds the defaults that are
 * missing; merging joins a typed name to a list in memory; saving cleans the names and writes them
 * back. Names are trimmed and compared without regard to case in all three. HR data is reset
 * before each test, so a stored list does not carry over to the next.
 */
#include "hrtestworld.h"
#include "support/testmain.h"

#include "data/hr/hroptionlists.h"

class TstHrOptionLists : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(HrTestWorld::open()); }
    void cleanupTestCase() { HrTestWorld::close(); }
    void init() { QVERIFY(HrTestWorld::resetHr()); }

    void loadPutsStoredNamesFirst_data()
    {
        QTest::addColumn<QVariant>("stored"); // null: no row at all
        QTest::addColumn<QStringList>("expected");
        const QStringList defaults = HrOptionLists::defaultDepartments();
        QStringList withoutSales = defaults;
        withoutSales.removeAll(QStringLiteral("Sales"));
        QTest::newRow("no row") << QVariant() << defaults;
        // The text splits into "Sales", "", " Retail " and "sales". The blank is dropped, Retail
        // is trimmed and the last one repeats the first, leaving Sales and Retail. The defaults
        // follow without their own Sales.
        QTest::newRow("blank parts and a repeat")
            << QVariant(QStringLiteral("Sales;; Retail ;sales")) << QStringList{"Sales", "Retail"} + withoutSales;
        // The stored "sales" takes the place of the default "Sales", so the user's spelling is
        // kept and the name is not listed twice.
        QTest::newRow("stored spelling wins") << QVariant(QStringLiteral("sales")) << QStringList{"sales"} + withoutSales;
        // A text with no usable name counts like a missing row and gives the plain defaults.
        QTest::newRow("only a separator") << QVariant(QStringLiteral(";")) << defaults;
        QTest::newRow("only blanks") << QVariant(QStringLiteral("   ")) << defaults;
    }

    void loadPutsStoredNamesFirst()
    {
        QFETCH(QVariant, stored);
        QFETCH(QStringList, expected);
        if (!stored.isNull())
            QVERIFY(SqlTest::exec(QStringLiteral("INSERT INTO settings (key, value) VALUES ('hr_departments', ?)"),
                                  {stored}));
        QCOMPARE(HrOptionLists::load(HrOptionLists::departmentsKey(), HrOptionLists::defaultDepartments()), expected);
    }

    void defaultsAreTheBuiltInLists()
    {
        QCOMPARE(HrOptionLists::defaultDepartments().size(), 11);
        QCOMPARE(HrOptionLists::defaultDesignations().size(), 15);
        QCOMPARE(HrOptionLists::defaultDesignations().first(), QStringLiteral("Manager"));
        QCOMPARE(HrOptionLists::defaultDesignations().last(), QStringLiteral("Kitchen Helper"));
    }

    // A restaurant's staff wait at tables and cook; nobody there is a developer. Other
    // kinds of business keep the general lists.
    void defaultsFitTheBusiness()
    {
        const QStringList restaurant = HrOptionLists::defaultDesignations(Pharmacy::Restaurant);
        QCOMPARE(restaurant.first(), QStringLiteral("Waiter"));
        QVERIFY(restaurant.contains(QStringLiteral("Chef")));
        QVERIFY(!restaurant.join(QLatin1Char(' ')).contains(QStringLiteral("Developer")));
        QCOMPARE(HrOptionLists::defaultDepartments(Pharmacy::Restaurant).first(), QStringLiteral("Restaurant"));
        // General and Pharmacy stand for the kinds without lists of their own; they must equal the
        // result of the call without an argument.
        QCOMPARE(HrOptionLists::defaultDesignations(Pharmacy::General), HrOptionLists::defaultDesignations());
        QCOMPARE(HrOptionLists::defaultDepartments(Pharmacy::Pharmacy), HrOptionLists::defaultDepartments());
    }

    void mergeAndSave()
    {
        const QStringList fallback{QStringLiteral("General"), QStringLiteral("Management")};
        // The fallback is used when neither the list nor the typed text gives a name. In the next
        // two cases a name exists, so the fallback is not added, unlike the defaults in load.
        QCOMPARE(HrOptionLists::merge({}, QStringLiteral("  "), fallback), fallback);
        // " sales " is trimmed and matches the existing entry, whose spelling stays.
        QCOMPARE(HrOptionLists::merge({QStringLiteral("Sales")}, QStringLiteral(" sales "), fallback),
                 QStringList{QStringLiteral("Sales")});
        QCOMPARE(HrOptionLists::merge({QStringLiteral("Sales")}, QStringLiteral(" Audit "), fallback),
                 (QStringList{QStringLiteral("Sales"), QStringLiteral("Audit")}));

        // Of these four, " Guard " is trimmed, "guard" is a repeat and the empty name is dropped.
        QVERIFY(HrOptionLists::save(HrOptionLists::designationsKey(),
                                    {QStringLiteral(" Guard "), QStringLiteral("guard"), QString(), QStringLiteral("A;B")}));
        QCOMPARE(SqlTest::scalar(QStringLiteral("SELECT value FROM settings WHERE key='hr_designations'")).toString(),
                 QStringLiteral("Guard;A;B"));
        // A name holding the separator is stored as typed and read back as two.
        QCOMPARE(HrOptionLists::load(HrOptionLists::designationsKey(), {}),
                 (QStringList{QStringLiteral("Guard"), QStringLiteral("A"), QStringLiteral("B")}));
    }
};

ORVANE_TEST_GUILESS_MAIN(TstHrOptionLists)
#include "tst_hroptionlists.moc"
