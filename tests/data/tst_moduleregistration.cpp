#include "data/databasemanager.h"
#include "data/modulehooks.h"
#include "support/sqltestutil.h"
#include "support/testenvironment.h"
#include "support/testmain.h"

#include <QtTest>

#include <memory>

// The modules reach the schema sequence only through what they register at start-up. A
// registration left out of the program, the test fixture or the benchmarks leaves their
// tables unmade; a module listed out of its rank makes tables that need another's before it.

namespace {

bool hasTable(QSqlDatabase db, const QString& table)
{
    return SqlTest::scalar(db, QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name=?"),
                           {table})
               .toInt()
        == 1;
}

QStringList labels(ModuleHooks::SchemaPoint point)
{
    QStringList out;
    for (const ModuleHooks::SchemaStep& step : ModuleHooks::schemaSteps(point))
        out << step.label;
    return out;
}

} // namespace

class ModuleRegistrationTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { m_env = std::make_unique<TestEnvironment>(); }
    void cleanup() { m_env.reset(); }

    // Pharmacy first, then sizes and colours (its schema uses the pharmacy's helpers), then
    // expiry exchange (its rows name batches and variants).
    void modulesAreRegisteredInRankOrder()
    {
        QCOMPARE(labels(ModuleHooks::SchemaPoint::Modules),
                 QStringList({QStringLiteral("Pharmacy schema"), QStringLiteral("Variant schema"),
                              QStringLiteral("Expiry schema")}));
        QVERIFY(!labels(ModuleHooks::SchemaPoint::Catalogue).isEmpty());
        QVERIFY(!labels(ModuleHooks::SchemaPoint::Mends).isEmpty());
    }

    // A step runs by its rank, not by when it was registered: a probe ranked between the
    // pharmacy and the variants finds the pharmacy's tables made and the variants' not yet.
    // (The open builds its file itself: a ready copy, made by an earlier process of this
    // program, would run no step.)
    void stepsRunByRank()
    {
        struct Seen
        {
            bool ran = false;
            bool pharmacy = false;
            bool variants = true;
        };
        const auto seen = std::make_shared<Seen>();
        ModuleHooks::addSchemaStep({ModuleHooks::SchemaPoint::Modules, 15, QStringLiteral("Probe between"),
                                    [seen](QSqlDatabase db, QString*) {
                                        seen->ran = true;
                                        seen->pharmacy = hasTable(db, QStringLiteral("medicine_details"));
                                        seen->variants = hasTable(db, QStringLiteral("item_variants"));
                                        return true;
                                    }});
        QVERIFY(TestEnvironment::openFreshDatabase());
        QVERIFY(seen->ran);
        QVERIFY(seen->pharmacy);
        QVERIFY(!seen->variants);
    }

    // The ready database every fixture copies is made by the same sequence.
    void readyDatabaseHasEveryModulesTables()
    {
        QVERIFY(TestEnvironment::openDatabase());
        for (const char* table : {"medicine_details", "item_variants", "expiry_exchanges", "rst_orders"})
            QVERIFY2(hasTable(DatabaseManager::instance().database(), QLatin1String(table)), table);
        // Menu dishes are sold without stock, only once the restaurant registered its rule.
        QVERIFY(!ModuleHooks::isStockTracked(QStringLiteral(" menu ")));
        QVERIFY(ModuleHooks::isStockTracked(QStringLiteral("Product")));
    }

    // After the sync tables the first failing step ends the run with its label and reason
    // (the open reports it and stops): no step ranked after it runs.
    void aFailingStepStopsTheSteps()
    {
        QVERIFY(TestEnvironment::openDatabase());
        const auto later = std::make_shared<bool>(false);
        ModuleHooks::addSchemaStep({ModuleHooks::SchemaPoint::Modules, 25, QStringLiteral("Probe failing"),
                                    [](QSqlDatabase, QString* err) {
                                        *err = QStringLiteral("refused");
                                        return false;
                                    }});
        ModuleHooks::addSchemaStep({ModuleHooks::SchemaPoint::Modules, 26, QStringLiteral("Probe after"),
                                    [later](QSqlDatabase, QString*) { return *later = true; }});
        QString failure;
        const bool ran = ModuleHooks::runSchemaSteps(ModuleHooks::SchemaPoint::Modules,
                                                     DatabaseManager::instance().database(), true, &failure);
        ModuleHooks::addSchemaStep(
            {ModuleHooks::SchemaPoint::Modules, 25, QStringLiteral("Probe failing"), [](QSqlDatabase, QString*) {
                 return true;
             }});
        QVERIFY(!ran);
        QCOMPARE(failure, QStringLiteral("Probe failing: refused"));
        QVERIFY(!*later);
    }

private:
    std::unique_ptr<TestEnvironment> m_env;
};

ORVANE_TEST_GUILESS_MAIN(ModuleRegistrationTest)
#include "tst_moduleregistration.moc"
