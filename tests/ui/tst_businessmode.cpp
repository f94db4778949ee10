/*
 * Checks how a shop's business mode is read from text, stored, locked and turned into visible
 * features. Each test works on a settings table in an in-memory SQLite database, opened afresh by
 * init and dropped by cleanup, so a mode locked in one row can't reach the next. The tables for
 * names, features and mode predicates use the mode's number, 0 to 6, as their common index. The
 * remaining tests go through the stored row, where an absent, blank or unlisted value still has to
 * give a usable answer.
 */
#include "data/settings/businessmode.h"
#include "support/testenvironment.h"
#include "support/testmain.h"

#include <QSqlQuery>
#include <QUuid>
#include <QtTest>

using namespace Pharmacy;

// Qt Test carries column values in QVariant, so both enums need a metatype before addColumn and
// QFETCH can use them.
Q_DECLARE_METATYPE(Pharmacy::BusinessMode)
Q_DECLARE_METATYPE(Pharmacy::Feature)

class TstBusinessMode : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs init and cleanup around every data row, not just once per test function.
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        // Connection names are shared by the whole process; a new UUID for each row keeps
        // addDatabase from replacing a connection still registered.
        m_conn = QUuid::createUuid().toString(QUuid::WithoutBraces);
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_conn);
        // An in-memory database lasts only as long as its connection, so nothing has to be deleted
        // from disk afterwards.
        db.setDatabaseName(QStringLiteral(":memory:"));
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("CREATE TABLE settings(key TEXT PRIMARY KEY, value TEXT)")));
    }
    void cleanup()
    {
        // Passing false fetches the connection without reopening it. The temporary handle is gone
        // by the end of this statement, as are the test's own handles and queries, which
        // removeDatabase needs: it warns about a connection still in use.
        QSqlDatabase::database(m_conn, false).close();
        QSqlDatabase::removeDatabase(m_conn);
        m_env.reset();
    }

    void modeFromString_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<BusinessMode>("mode");
        // The enumerator shares its name with the namespace, so it is written qualified wherever
        // it is used as a value. This row also shows that surrounding blanks, tabs included, and
        // letter case are ignored.
        QTest::newRow("pharmacy capitals, blanks") << "  PHARMACY \t" << Pharmacy::Pharmacy;
        QTest::newRow("hybrid") << "Hybrid" << Hybrid;
        QTest::newRow("footwear") << "footwear" << Footwear;
        QTest::newRow("clothing") << "Clothing" << Clothing;
        QTest::newRow("fashion any case") << "FaShIoN" << Clothing;
        QTest::newRow("restaurant") << "restaurant" << Restaurant;
        QTest::newRow("food") << "Food" << Restaurant;
        QTest::newRow("food business capitalised") << "Food Business" << Restaurant;
        QTest::newRow("grocery") << "GROCERY" << Grocery;
        QTest::newRow("super shop") << "Super Shop" << Grocery;
        QTest::newRow("supermarket") << "SuperMarket" << Grocery;
        QTest::newRow("kirana") << "KIRANA" << Grocery;
        // Synonyms match only as whole spellings: "super shop" with one blank is Grocery, while
        // the joined, hyphenated and double-blank forms fall through to General like any unlisted
        // word.
        QTest::newRow("supershop joined") << "supershop" << General;
        QTest::newRow("super-shop hyphen") << "super-shop" << General;
        QTest::newRow("super  shop two blanks") << "super  shop" << General;
        QTest::newRow("empty") << "" << General;
        QTest::newRow("general") << "general" << General;
        QTest::newRow("unlisted") << "electronics" << General;
    }
    void modeFromString()
    {
        QFETCH(QString, text);
        QFETCH(BusinessMode, mode);
        QCOMPARE(Pharmacy::modeFromString(text), mode);
    }

    void modeToString_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("name");
        QTest::newRow("0") << 0 << "General";
        QTest::newRow("1") << 1 << "Pharmacy";
        QTest::newRow("2") << 2 << "Hybrid";
        QTest::newRow("3") << 3 << "Footwear";
        QTest::newRow("4") << 4 << "Clothing";
        QTest::newRow("5") << 5 << "Restaurant";
        QTest::newRow("6") << 6 << "Grocery";
        // Numbers outside the seven modes are named General. The read-back in the test therefore
        // stops at 6: 7 would give "General", which reads back as 0.
        QTest::newRow("7") << 7 << "General";
        QTest::newRow("-1") << -1 << "General";
    }
    void modeToString()
    {
        QFETCH(int, value);
        QFETCH(QString, name);
        QCOMPARE(Pharmacy::modeToString(static_cast<BusinessMode>(value)), name);
        // Every canonical name reads back as its own mode.
        if (value >= 0 && value <= 6)
            QCOMPARE(int(Pharmacy::modeFromString(name)), value);
    }

    // The lock: a set mode only accepts itself; an unset one accepts anything.
    void modeLock_data()
    {
        QTest::addColumn<QVariant>("stored"); // invalid = no row
        QTest::addColumn<BusinessMode>("requested");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("afterwards");
        QTest::newRow("no row") << QVariant() << Restaurant << true << "Restaurant";
        // A value of blanks counts as unset, so the first real choice is still accepted.
        QTest::newRow("blank value") << QVariant(QStringLiteral("   ")) << Grocery << true << "Grocery";
        // The lock compares modes, not text: "fashion" reads as Clothing, so asking for Clothing
        // passes and the row is rewritten to the canonical name. A refused request, as in the next
        // row, leaves the stored word as it was.
        QTest::newRow("synonym rewritten") << QVariant(QStringLiteral("fashion")) << Clothing << true << "Clothing";
        QTest::newRow("synonym locked") << QVariant(QStringLiteral("fashion")) << Footwear << false << "fashion";
        // An unlisted word is a set mode that reads as General, not an unset one. Only General is
        // accepted over it, and "bakery" then becomes "General".
        QTest::newRow("unlisted word -> General") << QVariant(QStringLiteral("bakery")) << General << true << "General";
        QTest::newRow("unlisted word locked") << QVariant(QStringLiteral("bakery")) << Pharmacy::Pharmacy << false << "bakery";
        QTest::newRow("same mode") << QVariant(QStringLiteral("Hybrid")) << Hybrid << true << "Hybrid";
        QTest::newRow("other mode") << QVariant(QStringLiteral("Hybrid")) << General << false << "Hybrid";
    }
    void modeLock()
    {
        QFETCH(QVariant, stored);
        QFETCH(BusinessMode, requested);
        QFETCH(bool, ok);
        QFETCH(QString, afterwards);
        QSqlDatabase db = QSqlDatabase::database(m_conn);
        if (stored.isValid())
            QVERIFY(setSettingValue(db, QStringLiteral("business_mode"), stored));
        // Filled beforehand to prove that a successful call leaves the caller's error text alone.
        QString err = QStringLiteral("untouched");
        QCOMPARE(setBusinessMode(db, requested, &err), ok);
        QCOMPARE(err, ok ? QStringLiteral("untouched")
                         : QStringLiteral("Business mode is locked after setup and cannot be changed."));
        QCOMPARE(settingValue(db, QStringLiteral("business_mode"), QVariant()).toString(), afterwards);
        // Repeating the request must give the same answer: after a success the stored mode is the
        // requested one, and after a refusal nothing has changed.
        QVERIFY(setBusinessMode(db, requested, nullptr) == ok); // null error pointer is fine
    }

    void unsetModeReadsGeneral()
    {
        QSqlDatabase db = QSqlDatabase::database(m_conn);
        // Reading General here doesn't lock it in: with no row stored, any mode can still be
        // chosen, as the "no row" case of modeLock shows.
        QCOMPARE(businessMode(db), General);
        QVERIFY(setSettingValue(db, QStringLiteral("business_mode"), QStringLiteral("Kirana")));
        QCOMPARE(businessMode(db), Grocery);
    }

    void failedWriteReportsCannotSave()
    {
        QSqlDatabase db = QSqlDatabase::database(m_conn);
        QSqlQuery q(db);
        // Without the table the mode reads as unset, so the lock lets the request through and it
        // is the write that fails, with its own message.
        QVERIFY(q.exec(QStringLiteral("DROP TABLE settings")));
        QString err;
        QVERIFY(!setBusinessMode(db, Grocery, &err));
        QCOMPARE(err, QStringLiteral("Cannot save business mode"));
        // Reads on a missing table fall back quietly.
        QCOMPARE(settingValue(db, QStringLiteral("x"), QStringLiteral("def")).toString(), QStringLiteral("def"));
        QCOMPARE(businessMode(db), General);
    }

    // The whole matrix: one row per feature, one letter per mode (y = visible).
    void featureMatrix_data()
    {
        QTest::addColumn<Feature>("feature");
        QTest::addColumn<QString>("visibility"); // General Pharmacy Hybrid Footwear Clothing Restaurant Grocery
        // The letter's position is the mode's number: "nyynnnn" has y at 1 and 2, so these
        // features show in Pharmacy and Hybrid only.
        const QString pharmacy = QStringLiteral("nyynnnn");
        QTest::newRow("MedicineManagement") << MedicineManagement << pharmacy;
        QTest::newRow("MedicineMasters") << MedicineMasters << pharmacy;
        QTest::newRow("BatchExpiry") << BatchExpiry << pharmacy;
        QTest::newRow("PharmacyPos") << PharmacyPos << pharmacy;
        QTest::newRow("PharmacyReports") << PharmacyReports << pharmacy;
        QTest::newRow("PharmacyDashboard") << PharmacyDashboard << pharmacy;
        QTest::newRow("RepairJobs") << RepairJobs << QStringLiteral("ynynnnn");
        QTest::newRow("GeneralPos") << GeneralPos << QStringLiteral("ynyyyyy");
        QTest::newRow("GeneralProducts") << GeneralProducts << QStringLiteral("ynyyyyy");
        const QString variant = QStringLiteral("nnnyynn");
        QTest::newRow("VariantProducts") << VariantProducts << variant;
        QTest::newRow("SizeColorStock") << SizeColorStock << variant;
        QTest::newRow("SizeExchange") << SizeExchange << variant;
        const QString restaurant = QStringLiteral("nnnnnyn");
        QTest::newRow("RestaurantPos") << RestaurantPos << restaurant;
        QTest::newRow("Tables") << Tables << restaurant;
        QTest::newRow("Kitchen") << Kitchen << restaurant;
        QTest::newRow("Recipes") << Recipes << restaurant;
        // A number that matches no listed feature is visible in every mode; hiding is the
        // exception that has to be spelled out.
        QTest::newRow("unknown 16") << static_cast<Feature>(16) << QStringLiteral("yyyyyyy");
        QTest::newRow("unknown -1") << static_cast<Feature>(-1) << QStringLiteral("yyyyyyy");
    }
    void featureMatrix()
    {
        QFETCH(Feature, feature);
        QFETCH(QString, visibility);
        // The bound equals the length of the visibility strings. Another mode needs a higher bound
        // here and in modeTests, and one more letter in every row of both tables.
        for (int m = 0; m < 7; ++m) {
            const bool expected = visibility.at(m) == QLatin1Char('y');
            QVERIFY2(featureVisible(static_cast<BusinessMode>(m), feature) == expected,
                     qPrintable(QStringLiteral("mode %1").arg(Pharmacy::modeToString(static_cast<BusinessMode>(m)))));
        }
    }

    void featureVisibleReadsStoredMode()
    {
        QSqlDatabase db = QSqlDatabase::database(m_conn);
        // This has to come before the mode is set, since the lock allows no way back to General.
        // The checks after it show that the stored mode is read anew on each call.
        QVERIFY(featureVisible(db, RepairJobs)); // unset = General
        QVERIFY(setBusinessMode(db, Pharmacy::Pharmacy, nullptr));
        QVERIFY(!featureVisible(db, RepairJobs));
        QVERIFY(!featureVisible(db, GeneralProducts));
        QVERIFY(featureVisible(db, PharmacyPos));
    }

    void modeTests()
    {
        // Columns: General Pharmacy Hybrid Footwear Clothing Restaurant Grocery
        const struct {
            // Plain function pointers let one loop run every predicate over all modes; each must
            // take just the mode and return bool.
            bool (*fn)(BusinessMode);
            const char* name;
            const char* truth;
        } tests[] = {
            {isPharmacyMode, "isPharmacyMode", "nynnnnn"},
            {isHybridMode, "isHybridMode", "nnynnnn"},
            {hasPharmacyFeatures, "hasPharmacyFeatures", "nyynnnn"},
            {hasRepairFeatures, "hasRepairFeatures", "ynynnnn"},
            {isRestaurantMode, "isRestaurantMode", "nnnnnyn"},
            {hasRestaurantFeatures, "hasRestaurantFeatures", "nnnnnyn"},
            {isGroceryMode, "isGroceryMode", "nnnnnny"},
            {isVariantMode, "isVariantMode", "nnnyynn"},
            {isRetailApparelMode, "isRetailApparelMode", "nnnyynn"},
            {isCleanRetailMode, "isCleanRetailMode", "nnnyyny"},
        };
        for (const auto& t : tests) {
            for (int m = 0; m < 7; ++m)
                QVERIFY2(t.fn(static_cast<BusinessMode>(m)) == (t.truth[m] == 'y'),
                         qPrintable(QStringLiteral("%1 mode %2").arg(QLatin1String(t.name)).arg(m)));
        }
    }

    void getBool_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("def");
        QTest::addColumn<bool>("result");
        QTest::newRow("1, default false") << QVariant(QStringLiteral("1")) << false << true;
        QTest::newRow("1, default true") << QVariant(QStringLiteral("1")) << true << true;
        // Only the exact text "1" is true. The default is true in this row and the next three, so
        // a false result can only come from the stored value and not from the fallback.
        QTest::newRow("true text") << QVariant(QStringLiteral("true")) << true << false;
        QTest::newRow("yes") << QVariant(QStringLiteral("yes")) << true << false;
        QTest::newRow("0") << QVariant(QStringLiteral("0")) << true << false;
        // Unlike mode names, flags are not trimmed.
        QTest::newRow("blank then 1") << QVariant(QStringLiteral(" 1")) << true << false;
        // The value column is TEXT, so an integer 1 comes back as "1" and counts as true.
        QTest::newRow("integer 1 written") << QVariant(1) << false << true;
        QTest::newRow("no row, default true") << QVariant() << true << true;
        QTest::newRow("no row, default false") << QVariant() << false << false;
    }
    void getBool()
    {
        QFETCH(QVariant, stored);
        QFETCH(bool, def);
        QFETCH(bool, result);
        QSqlDatabase db = QSqlDatabase::database(m_conn);
        if (stored.isValid())
            QVERIFY(setSettingValue(db, QStringLiteral("flag"), stored));
        QCOMPARE(Pharmacy::getBool(db, "flag", def), result);
    }

    void nullValueGivesDefault()
    {
        QSqlDatabase db = QSqlDatabase::database(m_conn);
        QSqlQuery q(db);
        // Inserted with plain SQL to get a row that exists but holds NULL. It is treated like a
        // missing row, so both readers return the caller's default.
        QVERIFY(q.exec(QStringLiteral("INSERT INTO settings(key,value) VALUES('n', NULL)")));
        QCOMPARE(settingValue(db, QStringLiteral("n"), 7).toInt(), 7);
        QVERIFY(Pharmacy::getBool(db, "n", true));
        // A bool is stored as the word "true", which getBool doesn't count as set; a flag meant
        // for getBool is written as 1.
        QVERIFY(setSettingValue(db, QStringLiteral("b"), true));
        QCOMPARE(settingValue(db, QStringLiteral("b"), QVariant()).toString(), QStringLiteral("true"));
    }

private:
    // Created before the database connection and released after it.
    std::unique_ptr<TestEnvironment> m_env;
    // Only the name is kept: a QSqlDatabase member would still hold the connection when cleanup
    // removes it.
    QString m_conn;
};

ORVANE_TEST_GUILESS_MAIN(TstBusinessMode)
#include "tst_businessmode.moc"
