// The permission vocabulary, the default maps of the built-in and branch roles, the role id
// rules and the role definitions kept in settings.

#include "auth/rolemanager.h"
#include "auth/rolemanager_records.h"
#include "rolestestutil.h"
#include "support/testenvironment.h"
#include "support/testmain.h"

#include <QtTest>

#include <memory>

using namespace RoleRecords;

// Qt Test runs each private slot as a test, and a slot ending in _data fills the table for the
// slot of the same name. The fresh environment matters because several tests write settings or
// replace the signed-in session.
class TestRoleVocabulary : public QObject
{
    Q_OBJECT

private slots:
    // Runs before every test and also before every data row, so a row can't see what an earlier
    // row stored.
    void init()
    {
        // The environment has to exist before the database is opened, since opening goes through
        // TestEnvironment.
        m_env = std::make_unique<TestEnvironment>();
        QVERIFY(TestEnvironment::openDatabase());
    }
    // Qt Test calls this after a failed test too. Resetting here means that the old environment is
    // gone before init() builds the next one; assigning in init() alone would construct the new
    // one first.
    void cleanup() { m_env.reset(); }

    // Positions are pinned as well as sizes. The 16 modules with six actions each fill indexes 0
    // to 95, so restaurant.export closes that block and users.manage opens the 15 extra keys: 96 +
    // 15 = 111. Adding a module moves all of these numbers.
    void catalogue()
    {
        const QStringList modules = RoleManager::moduleNames();
        QCOMPARE(modules.size(), 16);
        QCOMPARE(modules.at(3), QStringLiteral("hr"));
        QCOMPARE(modules.last(), QStringLiteral("restaurant"));

        const QStringList keys = RoleManager::permissionCatalog();
        QCOMPARE(keys.size(), 111);
        QCOMPARE(keys.first(), QStringLiteral("dashboard.view"));
        QCOMPARE(keys.at(95), QStringLiteral("restaurant.export"));
        QCOMPARE(keys.at(96), QStringLiteral("users.manage"));
        QCOMPARE(keys.last(), QStringLiteral("restaurant.reports"));
        // A set drops repeats, so an equal size proves that no key is listed twice.
        QCOMPARE(QSet<QString>(keys.cbegin(), keys.cend()).size(), 111);

        QCOMPARE(RoleManager::builtInRoleIds().size(), 13);
        QCOMPARE(RoleManager::builtInRoleName(QStringLiteral("hr_manager")), QStringLiteral("HR Manager"));
        QCOMPARE(RoleManager::builtInRoleName(QStringLiteral("admin")), QStringLiteral("Administrator"));
    }

    // The default map of a role id: how many keys it holds, how many of them grant, a key
    // it holds as false and a key it leaves out (both deny).
    void defaultMaps_data()
    {
        // An empty falseKey or absentKey switches that check off for the row. Owner and admin need
        // this, as they hold all 111 keys and grant every one.
        QTest::addColumn<QString>("roleId");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("granted");
        QTest::addColumn<QString>("falseKey");
        QTest::addColumn<QString>("absentKey");

        const QString none;
        QTest::newRow("owner") << "owner" << 111 << 111 << none << none;
        QTest::newRow("admin") << "admin" << 111 << 111 << none << none;
        QTest::newRow("Owner (lower-cased)") << "Owner" << 111 << 111 << none << none;
        // Case is folded but blanks are kept: "Owner" finds the owner map, while " owner" matches
        // no role and gets the same 18 keys with 8 grants as an unknown id.
        QTest::newRow("' owner' (not trimmed)") << " owner" << 18 << 8 << "customers.delete" << "settings.view";
        QTest::newRow("sales_manager") << "sales_manager" << 32 << 32 << none << "restaurant.order.delete";
        QTest::newRow("purchase_manager") << "purchase_manager" << 36 << 36 << none << "sales.view";
        QTest::newRow("accountant") << "accountant" << 43 << 43 << none << "sales.view";
        QTest::newRow("hr_manager") << "hr_manager" << 19 << 19 << none << "sales.view";
        QTest::newRow("technician") << "technician" << 18 << 12 << "repair.delete" << "sales.view";
        QTest::newRow("waiter") << "waiter" << 31 << 12 << "restaurant.order.delete" << "accounts.view";
        QTest::newRow("cashier") << "cashier" << 37 << 16 << "restaurant.order.delete" << "inventory.view";
        QTest::newRow("kitchen") << "kitchen" << 19 << 3 << "restaurant.order.create" << "sales.view";
        QTest::newRow("manager") << "manager" << 56 << 56 << none << "users.manage";
        // The viewer's 96 keys equal 16 modules times six actions, and 32 of them grant. The rest
        // are present as false, which is why sales.create is a false key and users.manage an
        // absent one.
        QTest::newRow("viewer") << "viewer" << 96 << 32 << "sales.create" << "users.manage";
        QTest::newRow("employee") << "employee" << 18 << 8 << "dashboard.create" << "sales.view";
        QTest::newRow("empty id") << "" << 18 << 8 << "dashboard.create" << "sales.view";
        QTest::newRow("custom id") << "store_keeper" << 18 << 8 << "dashboard.create" << "sales.view";
        // 109 is the full 111 less two keys. This row names business.settings as left out and the
        // next one names system.settings.
        QTest::newRow("br_7_branch_admin") << "br_7_branch_admin" << 109 << 109 << none << "business.settings";
        QTest::newRow("any *branch_admin") << "night_branch_admin" << 109 << 109 << none << "system.settings";
        QTest::newRow("br_7_cashier") << "br_7_cashier" << 37 << 16 << "restaurant.order.delete" << "inventory.view";
        QTest::newRow("br_7_owner") << "br_7_owner" << 111 << 111 << none << none;
        QTest::newRow("BR_7_Waiter") << "BR_7_Waiter" << 31 << 12 << "restaurant.kitchen" << "accounts.view";
        // Without a base name after the branch number, or without the number itself, the prefix
        // isn't stripped to a known role and the id ends at the 18-key fallback.
        QTest::newRow("br_7 (no base name)") << "br_7" << 18 << 8 << "dashboard.create" << "sales.view";
        QTest::newRow("br__x (no branch)") << "br__x" << 18 << 8 << "dashboard.create" << "sales.view";
    }

    // Checks one row's map as a whole first, then the two sample keys, then the grouping of keys
    // by module.
    void defaultMaps()
    {
        QFETCH(QString, roleId);
        QFETCH(int, size);
        QFETCH(int, granted);
        QFETCH(QString, falseKey);
        QFETCH(QString, absentKey);

        const QVariantMap map = RoleManager::defaultPermissionsForRole(roleId);
        QCOMPARE(map.size(), size);
        int grants = 0;
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            QVERIFY2(RoleManager::isCatalogKey(it.key()), qPrintable(it.key()));
            // The stored type is checked because toBool() would also turn the text "true" into a
            // grant, and the count below would hide the difference.
            QCOMPARE(it.value().typeId(), int(QMetaType::Bool));
            grants += it.value().toBool() ? 1 : 0;
        }
        QCOMPARE(grants, granted);
        // Both checks are needed: value() on a missing key also converts to false, so only
        // contains() tells a stored denial from an absent key.
        if (!falseKey.isEmpty()) {
            QVERIFY(map.contains(falseKey));
            QCOMPARE(map.value(falseKey).toBool(), false);
        }
        if (!absentKey.isEmpty())
            QVERIFY(!map.contains(absentKey));
        // A granted module always carries all six of its keys.
        for (const QString& module : RoleManager::moduleNames()) {
            // Counts keys that are held, whatever their value, so a module with some denied
            // actions still passes. Extra keys fall outside this count; the kitchen map must have
            // some, as 19 is not a multiple of six.
            int present = 0;
            for (const QString& action : RoleManager::actionNames())
                present += map.contains(module + QLatin1Char('.') + action) ? 1 : 0;
            QVERIFY2(present == 0 || present == 6, qPrintable(module));
        }
    }

    // Zero stands for "no branch", whether the id is a plain role or a malformed branch id.
    void branchOfRoleId_data()
    {
        QTest::addColumn<QString>("roleId");
        QTest::addColumn<int>("branch");
        QTest::newRow("branch admin") << "br_12_branch_admin" << 12;
        QTest::newRow("upper case") << "BR_12_x" << 12;
        // Blanks around the id are ignored here, unlike in defaultPermissionsForRole().
        QTest::newRow("surrounding blanks") << "  br_4_cashier " << 4;
        QTest::newRow("no base name") << "br_12" << 0;
        QTest::newRow("empty branch") << "br__x" << 0;
        QTest::newRow("branch not a number") << "br_x_y" << 0;
        QTest::newRow("plain role") << "cashier" << 0;
    }

    void branchOfRoleId()
    {
        QFETCH(QString, roleId);
        QFETCH(int, branch);
        QCOMPARE(branchFromRoleId(roleId), branch);
    }

    // The id is trimmed and lower-cased before the comparison, but a branch prefix is not removed:
    // br_1_admin belongs to a branch although its base name is admin.
    void globalRoleIds()
    {
        QVERIFY(isGlobalRoleId(QStringLiteral("owner")));
        QVERIFY(isGlobalRoleId(QStringLiteral(" Admin ")));
        QVERIFY(!isGlobalRoleId(QStringLiteral("br_1_admin")));
        QVERIFY(!isGlobalRoleId(QStringLiteral("manager")));
        QCOMPARE(roleDocId(QStringLiteral(" Sales_Manager ")), QStringLiteral("sales_manager"));
    }

    void timestampForm()
    {
        // The anchors rule out milliseconds and a numeric offset. With this fixed width and UTC,
        // comparing two stamps as text also compares them in time.
        QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$"))
                    .match(nowUtc())
                    .hasMatch());
    }

    // Only a JSON object counts as readable. The array row is valid JSON and still gives no
    // definition.
    void roleDefinitions_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("readable");
        QTest::newRow("object") << R"({"name":"Till","permissions":{"sales.view":true}})" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("blanks") << "   " << false;
        QTest::newRow("not JSON") << "name=Till" << false;
        QTest::newRow("array") << "[1,2]" << false;
    }

    void roleDefinitions()
    {
        QFETCH(QString, stored);
        QFETCH(bool, readable);
        // Writing doesn't validate: text such as name=Till is stored successfully, and it is the
        // read that answers with an empty map.
        QVERIFY(writeRoleDef(QStringLiteral("cashier"), stored));
        // An unrelated row in the same table, checked at the end to show that role writes don't
        // touch it.
        QVERIFY(RolesTest::exec(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('shop_name','Corner')")));
        const QVariantMap definition = readRoleDef(QStringLiteral("cashier"));
        QCOMPARE(!definition.isEmpty(), readable);
        if (readable) {
            QCOMPARE(definition.value(QStringLiteral("name")).toString(), QStringLiteral("Till"));
            QCOMPARE(definition.value(QStringLiteral("permissions")).toMap().value(QStringLiteral("sales.view")), QVariant(true));
        }
        // The id is used as given.
        QVERIFY(readRoleDef(QStringLiteral("Cashier")).isEmpty());
        // No trimming or case folding takes place, so callers need to pass an id already
        // normalised, for example by roleDocId().
        QVERIFY(readRoleDef(QStringLiteral("cashier ")).isEmpty());
        // Writing again replaces the row and leaves other settings alone.
        QVERIFY(writeRoleDef(QStringLiteral("cashier"), QStringLiteral(R"({"name":"Second"})")));
        QCOMPARE(readRoleDef(QStringLiteral("cashier")).value(QStringLiteral("name")).toString(), QStringLiteral("Second"));
        // One row after two writes shows that the second replaced the first instead of adding to
        // it.
        QCOMPARE(RolesTest::scalar(QStringLiteral("SELECT COUNT(*) FROM settings WHERE key LIKE 'role_def_%'")).toInt(), 1);
        QCOMPARE(RolesTest::scalar(QStringLiteral("SELECT value FROM settings WHERE key='shop_name'")).toString(),
                 QStringLiteral("Corner"));
    }

    // Ids arrive as text or numbers, and zero means that no usable id was found.
    void numericIds()
    {
        // The session is shared by the whole process, and each call replaces it. The third
        // argument is what phpBusinessId() reads.
        AuthManager::instance().setSession({}, QStringLiteral("u1"), QStringLiteral("12"), QStringLiteral("php_api"), false);
        QCOMPARE(phpBusinessId(), qint64(12));
        AuthManager::instance().setSession({}, QStringLiteral("u1"), QStringLiteral("abc12"), QStringLiteral("php_api"), false);
        // The whole text must be a number; the trailing 12 is not picked out.
        QCOMPARE(phpBusinessId(), qint64(0));
        AuthManager::instance().setSession({}, QStringLiteral("u1"), QString(), QStringLiteral("php_api"), false);
        QCOMPARE(phpBusinessId(), qint64(0));

        // A field that gives no positive number is passed over for the next: "abc" yields to uid
        // 17, and below, 0 yields to id "5". With -3 and "x" nothing is left, so the result is 0.
        QCOMPARE(phpMemberNumericId({{QStringLiteral("user_id"), QStringLiteral("abc")}, {QStringLiteral("uid"), 17}}),
                 qint64(17));
        QCOMPARE(phpMemberNumericId({{QStringLiteral("user_id"), 0}, {QStringLiteral("id"), QStringLiteral("5")}}),
                 qint64(5));
        QCOMPARE(phpMemberNumericId({{QStringLiteral("uid"), QStringLiteral("-3")}, {QStringLiteral("id"), QStringLiteral("x")}}),
                 qint64(0));
    }

    // Permission maps are data: keys outside the catalogue drop out, and only a clear
    // "true" grants.
    void mapsAreData()
    {
        const QVariantMap raw{{QStringLiteral("sales.view"), true},
                              {QStringLiteral("sales.create"), QStringLiteral("yes")},
                              {QStringLiteral("sales.edit"), QStringLiteral("true")},
                              {QStringLiteral("sales.delete"), 1},
                              {QStringLiteral("sales.print"), QVariantMap{{QStringLiteral("a"), 1}}},
                              {QStringLiteral("Sales.view"), true},
                              {QStringLiteral("everything"), true},
                              {QStringLiteral("__customized"), true}};
        const QVariantMap clean = sanitizedPermissions(raw);
        // QVariantMap keeps its keys sorted, hence the alphabetical list. Five of the eight
        // entries survive; "Sales.view" drops out because matching is case-sensitive.
        QCOMPARE(clean.keys(), (QStringList{QStringLiteral("sales.create"), QStringLiteral("sales.delete"),
                                            QStringLiteral("sales.edit"), QStringLiteral("sales.print"),
                                            QStringLiteral("sales.view")}));
        QCOMPARE(clean.value(QStringLiteral("sales.view")), QVariant(true));
        // A plain QVariant::toBool() would read "yes" as true, so the conversion has to be
        // stricter than Qt's. The key stays in the map as a denial.
        QCOMPARE(clean.value(QStringLiteral("sales.create")), QVariant(false));
        QCOMPARE(clean.value(QStringLiteral("sales.edit")), QVariant(true));
        QCOMPARE(clean.value(QStringLiteral("sales.delete")), QVariant(true));
        QCOMPARE(clean.value(QStringLiteral("sales.print")), QVariant(false));
    }

private:
    // Set between init() and cleanup(), and null outside a test.
    std::unique_ptr<TestEnvironment> m_env;
};

// The moc include that follows is needed because the Q_OBJECT class is declared in a .cpp file.
ORVANE_TEST_GUILESS_MAIN(TestRoleVocabulary)
#include "tst_rolevocabulary.moc"
