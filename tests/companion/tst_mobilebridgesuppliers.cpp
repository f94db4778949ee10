// Suppliers, master lists and unit conversions through the companion facade: the data
// layer's own routines behind the rights the desktop pages ask.

#include "auth/rolemanager.h"
#include "companion/mobilebridge.h"
#include "companionfixture.h"
#include "data/databasemanager.h"
#include "support/testmain.h"

#include <QtTest>

using namespace CompanionFixture;

// Runs supplier, master-list and unit-conversion calls through a MobileBridge against a real test
// database, and checks each result both by the bridge's answer and by what is stored. Every test
// gets a new environment, builds its own bridge on it and reads the reason for a refusal from
// lastError() straight after the call. Most work is done as the user the fixture signs in; the
// refusal test switches to a viewer halfway, after the rows it needs exist. Stored state is read
// past the bridge, through dm() or SQL, so a wrong answer from the facade cannot hide a write.
class TstMobileBridgeSuppliers : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs this before every test function and before every data row, so each of the nine
    // refusals starts from its own database.
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        QVERIFY(openThreeBranches());
        // The listing test expects exactly two rows, so suppliers already present after opening
        // the branches must go first.
        exec(QStringLiteral("DELETE FROM suppliers"));
    }
    // Dropping the environment here ends the old one before init() builds the next. Without it,
    // make_unique would construct the new environment while the old one was still alive.
    void cleanup() { m_env.reset(); }

    void suppliersAddListAndRefuseHistory()
    {
        MobileBridge bridge;
        // addSupplier answers with the new id as text, and an empty string means refusal with the
        // reason in lastError().
        QCOMPARE(bridge.addSupplier({{QStringLiteral("name"), QString()}}), QString());
        QCOMPARE(bridge.lastError(), QStringLiteral("Supplier name is required."));
        const QString beta = bridge.addSupplier({{QStringLiteral("name"), QStringLiteral("beta traders")}});
        QVERIFY2(!beta.isEmpty(), qPrintable(bridge.lastError()));
        // The earlier refusal left its text in lastError(); a successful call must clear it, or a
        // screen would show a stale message.
        QCOMPARE(bridge.lastError(), QString());
        const QString alpha = bridge.addSupplier({{QStringLiteral("name"), QStringLiteral("Alpha Co")}});
        QVERIFY(!alpha.isEmpty());
        const QVariantList rows = bridge.suppliers();
        QCOMPARE(rows.size(), 2);
        // Alpha Co was added second and is expected first, so the list does not follow the order
        // of insertion.
        QCOMPARE(rows.first().toMap().value(QStringLiteral("supplier_id")).toString(), alpha);
        // The second argument caps the number of rows: two suppliers are stored and one comes
        // back.
        QCOMPARE(bridge.suppliers(QString(), 1).size(), 1);

        QVERIFY(bridge.updateSupplier(alpha, {{QStringLiteral("phone"), QStringLiteral("019")}}));
        QCOMPARE(dm().getSupplier(alpha).value(QStringLiteral("phone")).toString(), QStringLiteral("019"));

        // The purchase is written by SQL, so alpha gains history without a purchase posting and
        // its side effects.
        QVERIFY(exec(QStringLiteral("INSERT INTO purchases (purchase_id, supplier_id, total, branch_id) "
                                    "VALUES ('P-1',?,100,3)"),
                     {alpha}));
        QVERIFY(!bridge.deleteSupplier(alpha));
        QCOMPARE(bridge.lastError(), QStringLiteral("Supplier has purchase or opening-balance history — cannot delete."));
        // Beta has no purchase row, so the same call that was refused for alpha succeeds here.
        QVERIFY2(bridge.deleteSupplier(beta), qPrintable(bridge.lastError()));
        // A blank id gives no ledger even though the name belongs to a supplier with a purchase;
        // the name alone does not select one.
        QVERIFY(bridge.supplierLedger(QStringLiteral(" "), QStringLiteral("Alpha Co")).isEmpty());
        QVERIFY(!bridge.supplierLedger(alpha, QStringLiteral("Alpha Co")).isEmpty());
    }

    // The call number picks the case in refusals(), so the two must be changed together.
    // Conversions have no wording of their own: rows 6 to 8 expect the same master-data messages
    // as rows 3 to 5.
    void refusals_data()
    {
        QTest::addColumn<int>("call");
        QTest::addColumn<QString>("message");
        QTest::newRow("add supplier") << 0 << "You do not have permission to add suppliers.";
        QTest::newRow("edit supplier") << 1 << "You do not have permission to edit suppliers.";
        QTest::newRow("delete supplier") << 2 << "You do not have permission to delete suppliers.";
        QTest::newRow("add master") << 3 << "You do not have permission to add master data.";
        QTest::newRow("edit master") << 4 << "You do not have permission to edit master data.";
        QTest::newRow("delete master") << 5 << "You do not have permission to delete master data.";
        QTest::newRow("add conversion") << 6 << "You do not have permission to add master data.";
        QTest::newRow("edit conversion") << 7 << "You do not have permission to edit master data.";
        QTest::newRow("delete conversion") << 8 << "You do not have permission to delete master data.";
    }
    // The unit and the supplier must be created before the viewer signs in, since the viewer could
    // not add them. The bridge is kept across the sign-in, so the rights have to be asked at each
    // call and not remembered from its construction.
    void refusals()
    {
        QFETCH(int, call);
        QFETCH(QString, message);
        MobileBridge bridge;
        const int unit = bridge.addMaster(QStringLiteral("units"), {{QStringLiteral("name"), QStringLiteral("Box")},
                                                                    {QStringLiteral("short_name"), QStringLiteral("bx")}});
        QVERIFY2(unit > 0, qPrintable(bridge.lastError()));
        const QString supplier = bridge.addSupplier({{QStringLiteral("name"), QStringLiteral("Kept")}});
        QVERIFY(!supplier.isEmpty());
        signIn(QStringLiteral("viewer-1"), QStringLiteral("viewer"), 3, kCompanionBusiness);
        // Guards the premise: if the viewer held this right, the refusals below would say nothing
        // about permissions.
        QVERIFY(!RoleManager::instance().hasPermission(QStringLiteral("inventory.create")));
        const QVariantMap data{{QStringLiteral("name"), QStringLiteral("Changed")}};
        // Folds three kinds of answer, a text id, a bool and a numeric id, into one flag for
        // "something was done".
        bool done = false;
        switch (call) {
        case 0: done = !bridge.addSupplier(data).isEmpty(); break;
        case 1: done = bridge.updateSupplier(supplier, data); break;
        case 2: done = bridge.deleteSupplier(supplier); break;
        case 3: done = bridge.addMaster(QStringLiteral("brands"), data) != 0; break;
        case 4: done = bridge.updateMaster(QStringLiteral("units"), unit, data); break;
        case 5: done = bridge.deleteMaster(QStringLiteral("units"), unit); break;
        // This test creates no second unit and saves no conversion, yet the permission message is
        // expected, so the right is checked before the ids are looked up.
        case 6: done = bridge.saveUnitConversion(unit, unit + 1, 12); break;
        case 7: done = bridge.updateUnitConversion(1, 12); break;
        case 8: done = bridge.deleteUnitConversion(1); break;
        }
        QVERIFY(!done);
        QCOMPARE(bridge.lastError(), message);
        QCOMPARE(dm().getSupplier(supplier).value(QStringLiteral("name")).toString(), QStringLiteral("Kept"));
        // Matching id and name together catches both a rename and a delete, as either would bring
        // the count to 0.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM units WHERE id=? AND name='Box'"), {unit}), 1);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM brands WHERE name='Changed'")), 0);
    }

    void mastersAndConversions()
    {
        MobileBridge bridge;
        // addMaster returns the new row's id and 0 on failure. An unknown table is an error when
        // adding but merely an empty list when reading.
        QCOMPARE(bridge.addMaster(QStringLiteral("nowhere"), {{QStringLiteral("name"), QStringLiteral("x")}}), 0);
        QCOMPARE(bridge.lastError(), QStringLiteral("Invalid table"));
        QVERIFY(bridge.masterList(QStringLiteral("nowhere")).isEmpty());
        const int warranty = bridge.addMaster(QStringLiteral("warranties"),
                                              {{QStringLiteral("name"), QStringLiteral("One year")},
                                               {QStringLiteral("duration"), 1},
                                               {QStringLiteral("duration_type"), QStringLiteral("Year")}});
        QVERIFY2(warranty > 0, qPrintable(bridge.lastError()));
        const int piece = bridge.addMaster(QStringLiteral("units"), {{QStringLiteral("name"), QStringLiteral("Piece")},
                                                                     {QStringLiteral("short_name"), QStringLiteral("pc")}});
        const int box = bridge.addMaster(QStringLiteral("units"), {{QStringLiteral("name"), QStringLiteral("Box")},
                                                                   {QStringLiteral("short_name"), QStringLiteral("bx")}});
        QVERIFY(piece > 0 && box > 0);
        // The rate of 12 is valid, so it is the repeated unit that causes this refusal.
        QVERIFY(!bridge.saveUnitConversion(piece, piece, 12));
        QCOMPARE(bridge.lastError(),
                 QStringLiteral("Choose two different units and enter a conversion rate greater than zero."));
        QVERIFY2(bridge.saveUnitConversion(piece, box, 12), qPrintable(bridge.lastError()));
        // Saving the same pair again succeeds but must not add a second row, which the size check
        // below confirms.
        QVERIFY(bridge.saveUnitConversion(piece, box, 12));
        const QVariantList conversions = bridge.unitConversions(piece);
        QCOMPARE(conversions.size(), 1);
        // saveUnitConversion only reports success, so the id needed for editing and deleting is
        // taken from the list.
        const int conversion = conversions.first().toMap().value(QStringLiteral("conversion_id")).toInt();
        QVERIFY2(bridge.updateUnitConversion(conversion, 24), qPrintable(bridge.lastError()));
        QCOMPARE(bridge.unitConversions(piece).first().toMap().value(QStringLiteral("rate")).toDouble(), 24.0);
        // The flag is gathered over all units, so neither their order nor other units matter; it
        // turns true only if the Piece row carries exactly one nested conversion.
        bool carried = false;
        for (const QVariant& row : bridge.masterList(QStringLiteral("units")))
            carried |= row.toMap().value(QStringLiteral("id")).toInt() == piece
                && row.toMap().value(QStringLiteral("conversions")).toList().size() == 1;
        QVERIFY(carried);
        QVERIFY2(bridge.deleteUnitConversion(conversion), qPrintable(bridge.lastError()));
        QVERIFY(bridge.unitConversions(piece).isEmpty());
        QVERIFY2(bridge.deleteMaster(QStringLiteral("warranties"), warranty), qPrintable(bridge.lastError()));
    }

private:
    std::unique_ptr<TestEnvironment> m_env;
};

ORVANE_TEST_MAIN(TstMobileBridgeSuppliers)
#include "tst_mobilebridgesuppliers.moc"
