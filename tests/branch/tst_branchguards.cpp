/*
 * Checks the SQL fragments and write guards through which DatabaseManager confines a signed-in
 * user to a branch. init seeds main and Dhaka with two sales each; a test then picks a role,
 * reloads BranchContext and compares the fragment text and, through visibleRows, the sale ids it
 * lets through. Write guards are compared by their error text and by what they leave in the out
 * parameter. Some tests change the stored branch or a branch row after the reload, so that context
 * and database disagree when the guard runs.
 */
#include "branchfixture.h"
#include "support/testmain.h"

using namespace BranchFixture;

namespace {

// requireCurrentBranchWrite gives this one text in two cases: while the mode is on, and when the
// stored branch lies outside the user's role with the mode off. The text alone does not tell
// which.
const QString kAllBranchesWrite =
    QStringLiteral("Write requires an authorized current branch; All Branches mode is read-only.");

// Ids visible through `fragment` over the fixture rows (two per branch).
QList<int> visibleRows(const QString& fragment, const QVariantList& binds = {})
{
    QList<int> ids;
    QSqlQuery q(DatabaseManager::instance().database());
    // WHERE 1=1 lets a fragment that begins with AND be appended as it is, and an empty fragment
    // too. Sorting by id makes the result comparable with a fixed list.
    q.prepare(QStringLiteral("SELECT s.id FROM sales s WHERE 1=1") + fragment + QStringLiteral(" ORDER BY s.id"));
    for (const QVariant& v : binds)
        q.addBindValue(v);
    if (!q.exec()) {
        qWarning() << "visibleRows failed:" << q.lastError().text() << fragment;
        // No sale has id -1, so a broken fragment cannot pass for an empty result: isEmpty fails
        // on this list, and so does a comparison with the expected ids.
        return {-1};
    }
    while (q.next())
        ids << q.value(0).toInt();
    return ids;
}

} // namespace

class TstBranchGuards : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        QVERIFY(openDatabase());
        m_main = addBranch(QStringLiteral("Main Branch"), QStringLiteral("MAIN"), QStringLiteral("Active"), true,
                           QStringLiteral("B1"));
        m_dhaka = addBranch(QStringLiteral("Dhaka"), QStringLiteral("DHK"), QStringLiteral("Active"), false,
                            QStringLiteral("B1"));
        // The order of this list fixes the ids the tests count on: sales 1 and 2 belong to main, 3
        // and 4 to Dhaka.
        for (int branch : {m_main, m_main, m_dhaka, m_dhaka})
            QVERIFY(exec(QStringLiteral("INSERT INTO sales (sale_id, branch_id) VALUES (?, ?)"),
                         {Ids::newHexId(), branch}));
    }
    void cleanup() { m_env.reset(); }

    void singleBranchBusiness()
    {
        exec(QStringLiteral("UPDATE branches SET status='Inactive' WHERE id=?"), {m_dhaka});
        signIn(QStringLiteral("u-1"), QStringLiteral("cashier"));
        BranchContext::instance().refreshBranches();
        DatabaseManager& db = DatabaseManager::instance();
        QCOMPARE(BranchContext::instance().branchId(), m_main);
        // With one active branch the two fragments differ. The filter is empty and would let
        // through sales 1 to 4, Dhaka's included, while the read clause still names main and lets
        // through 1 and 2.
        QCOMPARE(db.branchFilterSql(QStringLiteral("s")), QString());
        QCOMPARE(db.branchReadClause(QStringLiteral("s")), QStringLiteral(" AND s.branch_id=%1").arg(m_main));
    }

    // A cashier bound to Dhaka sees exactly Dhaka's rows through every read fragment.
    void cashierSeesOnlyOwnBranch()
    {
        signIn(QStringLiteral("u-2"), QStringLiteral("cashier"), m_dhaka);
        BranchContext& ctx = BranchContext::instance();
        ctx.refreshBranches();
        DatabaseManager& db = DatabaseManager::instance();
        const QList<int> dhakaRows{3, 4};

        QCOMPARE(db.branchFilterSql(QStringLiteral("s")), QStringLiteral(" AND s.branch_id=%1").arg(m_dhaka));
        QCOMPARE(visibleRows(db.branchFilterSql(QStringLiteral("s"))), dhakaRows);

        QCOMPARE(ctx.branchFilterSql(QStringLiteral("s.branch_id")), QStringLiteral(" AND s.branch_id = ? "));
        QCOMPARE(visibleRows(ctx.branchFilterSql(QStringLiteral("s.branch_id")), ctx.branchFilterBindValues()),
                 dhakaRows);

        QCOMPARE(db.branchReadClause(QStringLiteral("s")), QStringLiteral(" AND s.branch_id=%1").arg(m_dhaka));
        QCOMPARE(visibleRows(db.branchReadClause(QStringLiteral("s"))), dhakaRows);

        QVariantList binds;
        const QString predicate = db.invoiceBranchPredicate(QStringLiteral("s"), &binds, false);
        QCOMPARE(predicate, QStringLiteral(" AND s.branch_id=?"));
        QCOMPARE(binds, QVariantList{m_dhaka});
        QCOMPARE(visibleRows(predicate, binds), dhakaRows);
        // The list id has three meanings: a positive id selects that branch, 0 stands for all
        // branches and -1 for none. Mixing up the last two would turn an empty list into a full
        // one.
        QCOMPARE(db.effectiveListBranchId(), m_dhaka);

        int branch = 0;
        QVERIFY(db.selectedBranchForWrite(&branch));
        QCOMPARE(branch, m_dhaka);
        QVERIFY(db.requireCurrentBranchWrite());
    }

    void ownerInAllBranchesReadsEverythingAndWritesNothing()
    {
        signIn(QStringLiteral("u-1"), QStringLiteral("admin"));
        BranchContext& ctx = BranchContext::instance();
        ctx.refreshBranches();
        QVERIFY(ctx.setAllBranchesMode(true));
        DatabaseManager& db = DatabaseManager::instance();

        QCOMPARE(db.branchFilterSql(), QStringLiteral(" AND branch_id IN (SELECT id FROM branches)"));
        QCOMPARE(visibleRows(db.branchFilterSql(QStringLiteral("s"))), (QList<int>{1, 2, 3, 4}));
        QCOMPARE(db.branchReadClause(QStringLiteral("s")), QString());
        QVariantList binds;
        QCOMPARE(db.invoiceBranchPredicate(QStringLiteral("s"), &binds, false), QString());
        QVERIFY(binds.isEmpty());
        QCOMPARE(db.effectiveListBranchId(), 0);

        QString err;
        QVERIFY(!db.requireCurrentBranchWrite(&err));
        QCOMPARE(err, kAllBranchesWrite);
        // -7 is no value the guard would hand out, so finding it afterwards shows that a refused
        // call leaves the out parameter alone.
        int branch = -7;
        QVERIFY(!db.selectedBranchForWrite(&branch, &err));
        QCOMPARE(err, QStringLiteral("All Branches mode is read-only. Select one branch to save."));
        QCOMPARE(branch, -7);
        QVERIFY(!db.setBranchStock(addItem(QStringLiteral("Pen")), m_main, 1, 0, &err));
        QCOMPARE(err, QStringLiteral("Stock cannot be changed while All Branches mode is active."));
        QVERIFY(!db.setBranchSetting(QStringLiteral("shop_name"), QStringLiteral("X"), &err));
        QCOMPARE(err, QStringLiteral("Select an authorized current branch; All Branches settings are read-only."));
    }

    void storedBranchOutsideTheRole()
    {
        const int b5 = addBranch(QStringLiteral("Sylhet"), QStringLiteral("SYL"), QStringLiteral("Active"), false,
                                 QStringLiteral("B1"));
        signIn(QStringLiteral("u-2"), QStringLiteral("cashier"), m_dhaka);
        BranchContext::instance().refreshBranches();
        DatabaseManager& db = DatabaseManager::instance();
        // This has to follow the reload, which would replace a branch the cashier cannot use. From
        // here on the stored branch is b5 while the role is bound to Dhaka.
        db.setCurrentBranchId(b5);

        QString err;
        QVERIFY(!db.selectedBranchForWrite(nullptr, &err));
        QCOMPARE(err, QStringLiteral("Select an authorized branch (selected=%1, your branch=%2).").arg(b5).arg(m_dhaka));
        QVERIFY(!db.requireCurrentBranchWrite(&err));
        QCOMPARE(err, kAllBranchesWrite);
        QCOMPARE(db.branchReadClause(QStringLiteral("s")), QStringLiteral(" AND 0=1"));
        QVariantList binds;
        QCOMPARE(db.invoiceBranchPredicate(QStringLiteral("s"), &binds, false), QStringLiteral(" AND 0=1"));
        QVERIFY(binds.isEmpty());
        QVERIFY(visibleRows(db.branchReadClause(QStringLiteral("s"))).isEmpty());
        // Remote data is applied whatever the local selection.
        QCOMPARE(db.invoiceBranchPredicate(QStringLiteral("s"), &binds, true), QString());
    }

    void inactiveCurrentBranch()
    {
        signIn(QStringLiteral("u-1"), QStringLiteral("owner"));
        BranchContext::instance().refreshBranches();
        QVERIFY(BranchContext::instance().setCurrentBranch(m_dhaka));
        QVERIFY(exec(QStringLiteral("UPDATE branches SET status='Inactive' WHERE id=?"), {m_dhaka}));
        DatabaseManager& db = DatabaseManager::instance();
        int branch = 0;
        QString err;
        // This guard goes by the owner's permission and does not look at the status of the branch.
        // requireCurrentBranchWrite does and refuses, so a caller that needs an active branch has
        // to ask that one.
        QVERIFY(db.selectedBranchForWrite(&branch, &err));
        QCOMPARE(branch, m_dhaka);
        QVERIFY(!db.requireCurrentBranchWrite(&err));
        QCOMPARE(err, QStringLiteral("Current branch is missing or inactive."));
    }

    void remoteApplyWritesToALiveBranch()
    {
        signIn(QStringLiteral("u-9"), QStringLiteral("cashier"));
        BranchContext::instance().refreshBranches();
        DatabaseManager& db = DatabaseManager::instance();
        // The cashier has no binding and no rows, so a local write would be refused, as the last
        // check shows. While the sync flag is set, the role does not stand in the way and the
        // stored branch is taken.
        db.setRemoteSyncInProgress(true);
        int branch = 0;

        db.setCurrentBranchId(m_dhaka);
        QVERIFY(db.selectedBranchForWrite(&branch));
        QCOMPARE(branch, m_dhaka);

        // A branch marked as deleted no longer counts as live. With the stored id still Dhaka, the
        // guard now hands out main, so remote rows do not end up under a deleted branch.
        QVERIFY(exec(QStringLiteral("UPDATE branches SET deleted_at=datetime('now') WHERE id=?"), {m_dhaka}));
        QVERIFY(db.selectedBranchForWrite(&branch));
        QCOMPARE(branch, m_main);

        db.setRemoteSyncInProgress(false);
        QString err;
        QVERIFY(!db.selectedBranchForWrite(&branch, &err));
    }

    // Without a usable branch nothing is visible; the main branch is not handed out as a
    // substitute to a user who may not use it.
    void noUsableBranchSeesNothing()
    {
        signIn(QStringLiteral("u-9"), QStringLiteral("cashier"), 77);
        BranchContext& ctx = BranchContext::instance();
        ctx.refreshBranches();
        DatabaseManager& db = DatabaseManager::instance();
        QCOMPARE(ctx.branchId(), 0);
        QCOMPARE(db.branchFilterSql(QStringLiteral("s")), QStringLiteral(" AND 0=1 "));
        QVERIFY(visibleRows(db.branchFilterSql(QStringLiteral("s"))).isEmpty());
        QCOMPARE(db.effectiveListBranchId(), -1);
        QCOMPARE(ctx.branchFilterSql(QStringLiteral("branch_id")), QStringLiteral(" AND 0=1 "));
        QCOMPARE(db.branchReadClause(), QStringLiteral(" AND 0=1"));
    }

    void mainBranchStandsInForAnEmptyContextWhenUsable()
    {
        // A third active branch is needed because main goes inactive below. With Dhaka alone left,
        // the business would be in single-branch mode during that reload.
        addBranch(QStringLiteral("Sylhet"), QStringLiteral("SYL"), QStringLiteral("Active"), false, QStringLiteral("B1"));
        signIn(QStringLiteral("u-1"), QStringLiteral("owner"));
        BranchContext::instance().refreshBranches();
        QVERIFY(exec(QStringLiteral("INSERT INTO branch_users (business_id, branch_id, user_id) VALUES ('B1',?,'u-5')"),
                     {m_main}));
        // A user allowed on the main branch whose context has lost its branch.
        signIn(QStringLiteral("u-5"), QStringLiteral("cashier"));
        DatabaseManager::instance().setCurrentBranchId(0);
        // Main is inactive just for the reload, so u-5 has no branch to fall back to and the
        // context ends at 0. Setting it active again without another reload leaves main usable but
        // not current, which is the state the fallback serves.
        QVERIFY(exec(QStringLiteral("UPDATE branches SET status='Inactive' WHERE id=?"), {m_main}));
        BranchContext::instance().refreshBranches();
        QVERIFY(exec(QStringLiteral("UPDATE branches SET status='Active' WHERE id=?"), {m_main}));
        QCOMPARE(BranchContext::instance().branchId(), 0);
        QCOMPARE(DatabaseManager::instance().branchFilterSql(QStringLiteral("s")),
                 QStringLiteral(" AND s.branch_id=%1").arg(m_main));
    }

    void transferAndReturnMovementScopes()
    {
        // Both percent signs are really in the SQL text. In LIKE two of them match the same as
        // one, so the note 'Transfer OUT to Dhaka' fits.
        QCOMPARE(DatabaseManager::transferNotePredicate(QStringLiteral("sm")),
                 QStringLiteral("(sm.note LIKE 'Transfer IN %%' OR sm.note LIKE 'Transfer OUT %%')"));

        const int item = addItem(QStringLiteral("Cable"));
        QVERIFY(exec(QStringLiteral("INSERT INTO sales (sale_id, branch_id) VALUES ('S-1', ?)"), {m_main}));
        QVERIFY(exec(QStringLiteral("INSERT INTO sale_returns (return_invoice, sale_invoice, branch_id) "
                                    "VALUES ('SR-1', 'S-1', ?), ('SR-2', 'S-1', ?)"),
                     {m_main, m_dhaka}));
        QVERIFY(exec(QStringLiteral("INSERT INTO purchases (purchase_id, invoice_no, branch_id) VALUES ('P-1', 'V-77', ?)"),
                     {m_main}));
        QVERIFY(exec(QStringLiteral("INSERT INTO purchase_returns (return_invoice, purchase_invoice, branch_id) "
                                    "VALUES ('PR-1', 'V-77', ?)"),
                     {m_main}));
        // The position in this array gives the id of the movement, counted from 1. The numbers in
        // the row comments and the expected list depend on it, so a new row belongs at the end.
        const struct
        {
            const char* movement;
            const char* note;
        } rows[] = {
            {"OUT", "Sale S-1"},                         // 1: ordinary sale, always kept
            {"SALE_RETURN", "Sale Return SR-1 / S-1"},   // 2: return and sale in the main branch
            {"sale_return", "Sale Return SR-2 / S-1"},   // 3: return document of another branch
            {"PURCHASE_RETURN", "Purchase Return PR-1 / V-77"}, // 4: matched through invoice_no
            {"Transfer", "Transfer OUT to Dhaka"},       // 5
        };
        // All five movements are stored under main, so row 3 cannot be dropped for its own branch.
        // It goes because its note leads to SR-2, a return filed under Dhaka.
        for (const auto& row : rows)
            QVERIFY(exec(QStringLiteral("INSERT INTO stock_movements (item_id, qty, movement, note, branch_id) "
                                        "VALUES (?, 1, ?, ?, ?)"),
                         {item, QLatin1String(row.movement), QLatin1String(row.note), m_main}));

        QSqlQuery q(DatabaseManager::instance().database());
        QVERIFY(q.exec(QStringLiteral("SELECT id FROM stock_movements sm WHERE 1=1")
                       + DatabaseManager::stockMovementHeaderScope(QStringLiteral("sm")) + QStringLiteral(" ORDER BY id")));
        QList<int> kept;
        while (q.next())
            kept << q.value(0).toInt();
        QCOMPARE(kept, (QList<int>{1, 2, 4, 5}));

        // This predicate has no leading AND, unlike the header scope above, so it follows WHERE
        // directly.
        QVERIFY(q.exec(QStringLiteral("SELECT id FROM stock_movements sm WHERE ")
                       + DatabaseManager::transferNotePredicate(QStringLiteral("sm"))));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 5);
        QVERIFY(!q.next());
    }

private:
    std::unique_ptr<TestEnvironment> m_env;
    int m_main = 0;
    int m_dhaka = 0;
};

ORVANE_TEST_GUILESS_MAIN(TstBranchGuards)
#include "tst_branchguards.moc"
