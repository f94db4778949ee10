/*
 * Checks the AssetBasics helpers against the fixture's database: category lists, branch filter,
 * additional cost totals, code numbering and the queued sync record. Rows go in with plain SQL,
 * the helper runs on the same database, and its answer is compared with those rows or with the
 * JSON left in sync_outbox. The tests share that database and the process-wide BranchContext and
 * AuthManager, so init() resets the data and empties asset_categories before each test, and counts
 * can be exact.
 */
#include "duesfixture.h"
#include "support/testmain.h"

#include "data/assets/assetbasics.h"
#include "data/branches/branchaccesspolicy.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace DuesFixture;

namespace {

// The price is always 1000, the figure syncRecordOfAnAsset() later expects in the payload.
bool insertAsset(const QString& code, int branchId, const QString& name = QStringLiteral("Laptop"))
{
    return exec(QStringLiteral("INSERT INTO assets (asset_code, asset_name, purchase_price, branch_id) VALUES (?,?,1000,?)"),
                {code, name, branchId});
}

// Gives 0 when no asset has the code, because an empty QVariant converts to 0. The numbering test
// relies on this to show that a proposed code is free.
int assetIdOf(const QString& code)
{
    return scalar(QStringLiteral("SELECT id FROM assets WHERE asset_code=?"), {code}).toInt();
}

// The due is passed separately from the amount, so a test can store a pair that does not add up,
// such as a negative due.
bool insertCost(int assetId, int branchId, double amount, double due)
{
    return exec(QStringLiteral("INSERT INTO asset_additional_costs (asset_id, amount, due_amount, branch_id) "
                               "VALUES (?,?,?,?)"),
                {assetId, amount, due, branchId});
}

// The filter is SQL text appended to the query. WHERE 1=1 gives it a condition to follow, so it
// can add a further AND clause or nothing at all.
int visibleAssets()
{
    return scalar(QStringLiteral("SELECT COUNT(*) FROM assets WHERE 1=1") + AssetBasics::assetBranchFilter(QStringLiteral("branch_id")))
        .toInt();
}

// The outbox identifies an asset by its code, not by its row id. With no matching row the text is
// empty and the result is an empty object, so a missing record shows up as a failed comparison and
// not as a crash.
QJsonObject queuedAssetPayload(const QString& code)
{
    const QByteArray text =
        scalar(QStringLiteral("SELECT payload FROM sync_outbox WHERE record_type='assets' AND record_id=?"), {code})
            .toByteArray();
    return QJsonDocument::fromJson(text).object();
}

// A role with neither admin-like rights nor a branch of its own (0). Installed while All Branches
// mode is on, it gives the combination in which the filter must hide every asset.
class NarrowedRolePolicy : public BranchAccessPolicy
{
public:
    bool isAdminLike() const override { return false; }
    int roleBranchId() const override { return 0; }
    QStringList userIdentities() const override { return {QStringLiteral("u1")}; }
};

} // namespace

class TstAssetBasics : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(setUp()); }
    void cleanupTestCase() { tearDown(); }
    void init()
    {
        QVERIFY(resetDues());
        QVERIFY(exec(QStringLiteral("DELETE FROM asset_categories")));
    }

    void userCategoriesStandBeforeOthersSortedWithoutCase()
    {
        // The blank name must be dropped, "Boats " must lose its trailing space, and "printer"
        // must add no entry beside the built-ins.
        for (const char* name : {"Vehicles", "camera", "printer", "  ", "Boats "})
            QVERIFY(exec(QStringLiteral("INSERT INTO asset_categories (name) VALUES (?)"), {QString::fromLatin1(name)}));
        QStringList expected = AssetBasics::builtinCategories();
        QCOMPARE(expected.size(), 10);
        QCOMPARE(expected.constLast(), QStringLiteral("Others"));
        // The ten built-ins fill positions 0 to 9 with Others last, so inserting at 9, 10 and 11
        // pushes Others to 12. The order Boats, camera, Vehicles holds only when case is ignored;
        // by character code "camera" would come after "Vehicles".
        expected.insert(9, QStringLiteral("Boats"));
        expected.insert(10, QStringLiteral("camera"));
        expected.insert(11, QStringLiteral("Vehicles"));
        QCOMPARE(AssetBasics::allAssetCategories(dm().database()), expected);
    }

    void addingACategory_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("error");
        // Typing a built-in in another case succeeds without storing a row and returns the
        // built-in's own spelling, "UPS".
        QTest::newRow("built-in in other case") << "ups" << true << false << "UPS" << "";
        QTest::newRow("new name trimmed") << "  Vehicles  " << true << true << "Vehicles" << "";
        QTest::newRow("blank") << "   " << false << false << "" << "Category name is required.";
    }

    void addingACategory()
    {
        QFETCH(QString, typed);
        QFETCH(bool, ok);
        QFETCH(bool, stored);
        QFETCH(QString, name);
        QFETCH(QString, error);
        const AssetBasics::CategoryAdd added = AssetBasics::addCategory(dm().database(), typed);
        QCOMPARE(added.ok, ok);
        QCOMPARE(added.stored, stored);
        QCOMPARE(added.name, name);
        QCOMPARE(added.error, error);
        // An exact count works because init() has emptied the table; a built-in or a blank name
        // must leave it at 0.
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM asset_categories")).toInt(), stored ? 1 : 0);
        if (stored)
            QCOMPARE(scalar(QStringLiteral("SELECT name FROM asset_categories")).toString(), name);
        // A second add of the same name finds it listed and stores nothing more.
        if (stored) {
            // The upper-case form must match the stored row without regard to case, and the stored
            // spelling comes back, "Vehicles" for "VEHICLES".
            const AssetBasics::CategoryAdd again = AssetBasics::addCategory(dm().database(), name.toUpper());
            QVERIFY(again.ok && !again.stored);
            QCOMPARE(again.name, name);
        }
    }

    void branchScopeOfAssetRows()
    {
        QVERIFY(insertAsset(QStringLiteral("A-1"), world().mainBranch));
        QVERIFY(insertAsset(QStringLiteral("A-2"), world().otherBranch));
        QVERIFY(insertAsset(QStringLiteral("A-3"), world().otherBranch));
        // The test starts in the main branch, which owns one of the three assets.
        QCOMPARE(AssetBasics::currentAssetBranch(), world().mainBranch);
        QCOMPARE(visibleAssets(), 1);

        BranchContext& ctx = BranchContext::instance();
        QVERIFY(ctx.setAllBranchesMode(true));
        // In All Branches mode the current asset branch is 0, meaning no single branch, and the
        // filter lets all three rows through.
        QCOMPARE(AssetBasics::currentAssetBranch(), 0);
        QCOMPARE(visibleAssets(), 3);

        // A role that is not admin-like left in All Branches mode (its rights reloaded
        // while the mode stood) sees no asset at all rather than every branch's.
        BranchAccessPolicy& installed = BranchContext::accessPolicy();
        NarrowedRolePolicy narrowed;
        BranchContext::setAccessPolicy(&narrowed);
        // The results are kept in locals and checked only after the installed policy is back. A
        // failing QVERIFY or QCOMPARE returns from the function at once, which would leave
        // BranchContext pointing at the destroyed local policy for the tests that follow.
        const bool allBranches = ctx.isAllBranches();
        const bool adminLike = ctx.isAdminLike();
        const int visible = visibleAssets();
        BranchContext::setAccessPolicy(&installed);
        QVERIFY(allBranches);
        QVERIFY(!adminLike);
        QCOMPARE(visible, 0);
    }

    void additionalCostTotalsOfTheAssetsOwnBranch()
    {
        QVERIFY(insertAsset(QStringLiteral("A-1"), world().mainBranch));
        const int id = assetIdOf(QStringLiteral("A-1"));
        QVERIFY(insertCost(id, world().mainBranch, 300, 100));
        // A negative due counts as nothing: the due total is 100 + 0 = 100, where a plain sum
        // would give 50. The amount still counts in full, 300 + 200 = 500.
        QVERIFY(insertCost(id, world().mainBranch, 200, -50));
        // Filed under the same asset but another branch, so its 999 must stay out of both totals.
        QVERIFY(insertCost(id, world().otherBranch, 999, 999));
        QCOMPARE(AssetBasics::additionalCostTotal(dm().database(), id), 500.0);
        QCOMPARE(AssetBasics::additionalCostDue(dm().database(), id), 100.0);
        // Ids of zero or below belong to no asset and total 0.
        QCOMPARE(AssetBasics::additionalCostTotal(dm().database(), 0), 0.0);
        QCOMPARE(AssetBasics::additionalCostDue(dm().database(), -1), 0.0);
    }

    void nextCodeCarriesTheDeviceTagAndSkipsTakenCodes()
    {
        const QString first = AssetBasics::nextAssetCode(dm().database());
        // A code is the branch prefix, the device tag, "-AST-" and a six-digit number.
        const QString series = dm().branchNumberingPrefix() + DatabaseManager::numberingDeviceTag() + QStringLiteral("-AST-");
        QCOMPARE(first, series + QStringLiteral("000001"));
        // Codes stored by hand or by another machine are never proposed again.
        QVERIFY(insertAsset(first, world().mainBranch));
        QVERIFY(insertAsset(series + QStringLiteral("000002"), world().mainBranch));
        // This code lacks the prefix and device tag, so it belongs to another series and does not
        // use up number 3 here. The next code is therefore still 000003.
        QVERIFY(insertAsset(QStringLiteral("AST-000003"), world().mainBranch));
        const QString next = AssetBasics::nextAssetCode(dm().database());
        QVERIFY2(next.startsWith(series), qPrintable(next));
        QCOMPARE(assetIdOf(next), 0);
        QCOMPARE(next, series + QStringLiteral("000003"));
    }

    void syncRecordOfAnAsset()
    {
        // A blank code is refused with an empty return value, and no outbox row is written.
        QCOMPARE(AssetBasics::queueAssetSync(dm().database(), QStringLiteral("  "), QStringLiteral("upsert")), QString());
        QCOMPARE(outboxCount(QStringLiteral("assets")), 0);

        QVERIFY(insertAsset(QStringLiteral("D-AST-000001"), world().mainBranch, QStringLiteral("Generator")));
        // The extra map is merged into the payload, so "note" travels beside the asset's own
        // columns.
        QVERIFY(!AssetBasics::queueAssetSync(dm().database(), QStringLiteral("D-AST-000001"), QStringLiteral("upsert"),
                                             {{QStringLiteral("note"), QStringLiteral("moved")}})
                     .isEmpty());
        const QJsonObject payload = queuedAssetPayload(QStringLiteral("D-AST-000001"));
        QCOMPARE(payload.value(QStringLiteral("asset_name")).toString(), QStringLiteral("Generator"));
        QCOMPARE(payload.value(QStringLiteral("purchase_price")).toDouble(), 1000.0);
        QCOMPARE(payload.value(QStringLiteral("note")).toString(), QStringLiteral("moved"));
        QCOMPARE(payload.value(QStringLiteral("business_id")).toString(), QStringLiteral("B1"));
        QCOMPARE(scalar(QStringLiteral("SELECT operation FROM sync_outbox WHERE record_id='D-AST-000001'")).toString(),
                 QStringLiteral("upsert"));
    }

    void syncRecordWithoutABusinessIsStillQueued()
    {
        // Replaces the session with one whose user data holds a uid and no business. The record
        // must still be queued, under the asset's code.
        AuthManager::instance().setSession({{QStringLiteral("uid"), QStringLiteral("u1")}}, QStringLiteral("u1"),
                                           QStringLiteral("default"), QStringLiteral("php_api"), false);
        QVERIFY(insertAsset(QStringLiteral("D-AST-000009"), world().mainBranch));
        QVERIFY(!AssetBasics::queueAssetSync(dm().database(), QStringLiteral("D-AST-000009"), QStringLiteral("upsert"))
                     .isEmpty());
        QCOMPARE(outboxCount(QStringLiteral("assets")), 1);
        QCOMPARE(queuedAssetPayload(QStringLiteral("D-AST-000009")).value(QStringLiteral("asset_code")).toString(),
                 QStringLiteral("D-AST-000009"));
    }
};

ORVANE_TEST_GUILESS_MAIN(TstAssetBasics)
#include "tst_assetbasics.moc"
