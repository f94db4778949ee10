// The companion facade's own reads confined to the session's branch: the rewritten
// statement and its binds for the shapes the facade writes, All Branches, refusals, and
// the rows that actually come back.

#include "query/mobilequery.h"
#include "companionfixture.h"
#include "support/testmain.h"

using namespace CompanionFixture;

// Each case starts signed in with branch 3 chosen among three branches, which is why 3 turns up as
// the expected bind throughout. The cases first check MobileQuery::mobileBranchScope() alone, on
// the text and binds it changes in place, then queryRows(), which passes its statement through the
// same scoping before running it. The last two cover the write side, financialWriteBranch() and
// execSql().
class TstMobileBranchScope : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // The environment comes first because openThreeBranches() fills it. When the check below
        // fails, Qt Test skips the test function itself.
        m_env = std::make_unique<TestEnvironment>();
        QVERIFY(openThreeBranches());
    }
    void cleanup() { m_env.reset(); }

    // Expected texts are compared character by character, spacing included. A new condition is put
    // in with a space at both ends, so "FROM sales ORDER BY" gets two spaces before WHERE, and a
    // statement that ends at its table name gets a trailing space.
    void rewrites_data()
    {
        QTest::addColumn<bool>("allBranches");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QVariantList>("binds");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QVariantList>("expectedBinds");

        QTest::newRow("existing WHERE, alias") << false << "SELECT COUNT(*) FROM sales s WHERE 1=1" << QVariantList{}
                                               << "SELECT COUNT(*) FROM sales s WHERE (s.branch_id = ?) AND (1=1)"
                                               << QVariantList{3};
        QTest::newRow("no WHERE, table name as alias")
            << false << "SELECT COUNT(*) FROM hr_attendance" << QVariantList{}
            << "SELECT COUNT(*) FROM hr_attendance WHERE hr_attendance.branch_id = ? " << QVariantList{3};
        // Binds are positional, so the list has to follow the order of the question marks in the
        // new text. The branch's mark now stands before LIMIT's, giving {3, 20}; appending the
        // branch instead would ask for branch 20 and three rows.
        QTest::newRow("before ORDER BY, branch bind ahead of LIMIT")
            << false
            << "SELECT sale_id,sale_date,customer_name,total,paid,(total-paid) due,payment_method FROM sales "
               "ORDER BY id DESC LIMIT ?"
            << QVariantList{20}
            << "SELECT sale_id,sale_date,customer_name,total,paid,(total-paid) due,payment_method FROM sales  "
               "WHERE sales.branch_id = ? ORDER BY id DESC LIMIT ?"
            << QVariantList{3, 20};
        // Both joined tables belong to a branch, so both get a condition and a bind of their own,
        // even though the ON clause already ties their branches together. Three question marks
        // result: 3 and 3 for the branch, 50 for LIMIT.
        QTest::newRow("two tables of one level share one WHERE")
            << false
            << "SELECT c.contract_no,c.customer_name,s.sequence_no,s.due_date,s.amount_due,s.amount_paid,s.status "
               "FROM installment_schedule s JOIN installment_contracts c ON c.contract_id=s.contract_id AND "
               "c.branch_id=s.branch_id ORDER BY s.due_date,s.sequence_no LIMIT ?"
            << QVariantList{50}
            << "SELECT c.contract_no,c.customer_name,s.sequence_no,s.due_date,s.amount_due,s.amount_paid,s.status "
               "FROM installment_schedule s JOIN installment_contracts c ON c.contract_id=s.contract_id AND "
               "c.branch_id=s.branch_id  WHERE s.branch_id = ? AND c.branch_id = ? ORDER BY s.due_date,s.sequence_no "
               "LIMIT ?"
            << QVariantList{3, 3, 50};
        // The condition has to use x: once a table has an alias, SQLite no longer knows it by its
        // own name in that statement.
        QTest::newRow("AS alias, caller's bind after the branch")
            << false << "SELECT * FROM sales AS x WHERE x.total > ?" << QVariantList{5}
            << "SELECT * FROM sales AS x WHERE (x.branch_id = ?) AND (x.total > ?)" << QVariantList{3, 5};
        // The word after the table name is a join keyword here and must not be taken for an alias,
        // which would give LEFT.branch_id. The joined customers table gets no condition.
        QTest::newRow("followed by LEFT JOIN: own name")
            << false << "SELECT sales.id FROM sales LEFT JOIN customers c ON c.customer_id = sales.customer_id"
            << QVariantList{}
            << "SELECT sales.id FROM sales LEFT JOIN customers c ON c.customer_id = sales.customer_id WHERE "
               "sales.branch_id = ? "
            << QVariantList{3};
        // AND binds tighter than OR. Without the second pair of parentheses the condition would
        // read "(branch and total) or paid", and a paid sale of any branch would match.
        QTest::newRow("top-level OR stays inside its parentheses")
            << false << "SELECT COUNT(*) FROM sales s WHERE s.total > ? OR s.paid > ?" << QVariantList{0, 0}
            << "SELECT COUNT(*) FROM sales s WHERE (s.branch_id = ?) AND (s.total > ? OR s.paid > ?)"
            << QVariantList{3, 0, 0};
        // The closing parenthesis has to land before GROUP BY; at the end of the text it would
        // enclose the grouping and the statement would not parse.
        QTest::newRow("WHERE closed before GROUP BY")
            << false << "SELECT branch_id, SUM(total) FROM sales WHERE paid > 0 OR total > 0 GROUP BY branch_id"
            << QVariantList{}
            << "SELECT branch_id, SUM(total) FROM sales WHERE (sales.branch_id = ?) AND (paid > 0 OR total > 0) "
               "GROUP BY branch_id"
            << QVariantList{3};
        // Scoping works per SELECT level: the outer one reads only customers and stays as written,
        // while the count inside gets the condition in its own WHERE. The link to the outer
        // c.customer_id is kept.
        QTest::newRow("subquery with its own WHERE")
            << false
            << "SELECT c.name, (SELECT COUNT(*) FROM sales WHERE sales.customer_id = c.customer_id) AS n FROM customers c"
            << QVariantList{}
            << "SELECT c.name, (SELECT COUNT(*) FROM sales WHERE (sales.branch_id = ?) AND (sales.customer_id = "
               "c.customer_id)) AS n FROM customers c"
            << QVariantList{3};
        // Two levels are confined at once. The outer condition opens before the subquery, so the
        // binds run outer branch, inner branch, then the caller's 9. The outer parenthesis closes
        // after p.total, not at the end of the subquery.
        QTest::newRow("subquery without WHERE, outer one after it")
            << false << "SELECT * FROM purchases p WHERE p.supplier_id IN (SELECT customer_id FROM sales) AND p.total > ?"
            << QVariantList{9}
            << "SELECT * FROM purchases p WHERE (p.branch_id = ?) AND (p.supplier_id IN (SELECT customer_id FROM sales "
               "WHERE sales.branch_id = ? ) AND p.total > ?)"
            << QVariantList{3, 3, 9};
        // A single WHERE at the end would confine just the second SELECT. The first one gets a new
        // WHERE ahead of UNION, the second has its existing condition wrapped, and the binds
        // become 3, 3, 1.
        QTest::newRow("each member of a compound on its own")
            << false << "SELECT sale_id FROM sales UNION SELECT return_invoice FROM sale_returns WHERE sale_invoice > ?"
            << QVariantList{1}
            << "SELECT sale_id FROM sales  WHERE sales.branch_id = ? UNION SELECT return_invoice FROM sale_returns WHERE "
               "(sale_returns.branch_id = ?) AND (sale_invoice > ?)"
            << QVariantList{3, 3, 1};
        // The literal holds a FROM, a WHERE, an open parenthesis and a question mark. Reading any
        // of them as SQL would misplace the condition or count one bind too many; the one real
        // placeholder is the 4.
        QTest::newRow("quoted text is not SQL")
            << false << "SELECT COUNT(*) FROM sales WHERE notes <> 'from sales where (?' AND total > ?"
            << QVariantList{4}
            << "SELECT COUNT(*) FROM sales WHERE (sales.branch_id = ?) AND (notes <> 'from sales where (?' AND total > ?)"
            << QVariantList{3, 4};
        QTest::newRow("no branch-owned table: unchanged")
            << false << "SELECT COUNT(*) FROM customers WHERE name LIKE ?" << QVariantList{"R%"}
            << "SELECT COUNT(*) FROM customers WHERE name LIKE ?" << QVariantList{"R%"};

        // The condition becomes a subquery instead of a value, so the bind list stays empty. A row
        // whose branch_id matches no entry in branches is still left out.
        QTest::newRow("All Branches: existing branches, no bind")
            << true << "SELECT COUNT(*) FROM sales s WHERE 1=1" << QVariantList{}
            << "SELECT COUNT(*) FROM sales s WHERE (s.branch_id IN (SELECT id FROM branches)) AND (1=1)"
            << QVariantList{};
        QTest::newRow("All Branches: new WHERE, caller's bind kept")
            << true << "SELECT sale_id FROM sales ORDER BY id DESC LIMIT ?" << QVariantList{20}
            << "SELECT sale_id FROM sales  WHERE sales.branch_id IN (SELECT id FROM branches) ORDER BY id DESC LIMIT ?"
            << QVariantList{20};
    }

    void rewrites()
    {
        QFETCH(bool, allBranches);
        QFETCH(QString, sql);
        QFETCH(QVariantList, binds);
        QFETCH(QString, expected);
        QFETCH(QVariantList, expectedBinds);
        // The mode has to change before the rewrite, which takes the branch from the session at
        // the moment it is called.
        if (allBranches)
            QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        QString error;
        QVERIFY2(MobileQuery::mobileBranchScope(&sql, &binds, &error), qPrintable(error));
        QCOMPARE(sql, expected);
        QCOMPARE(binds, expectedBinds);
        // What comes out is a statement the database runs.
        QSqlQuery q(db());
        // Preparing is enough here: SQLite checks syntax, tables and columns at that point, so a
        // condition with a wrong alias fails without a row being read.
        QVERIFY2(q.prepare(sql), qPrintable(q.lastError().text()));
    }

    // Shapes whose other tables the rewrite could not place are refused, not run.
    void refusesWhatItCannotConfine_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::newRow("comma join") << "SELECT * FROM accounts a, account_transactions t WHERE t.account_id = a.id";
        // customers alone would pass unchanged, so the scan may not stop at the first table: sales
        // behind the comma would then be read for every branch.
        QTest::newRow("comma join after an unscoped table") << "SELECT * FROM customers c, sales s";
        QTest::newRow("quoted name") << "SELECT * FROM \"sales\"";
        QTest::newRow("schema-qualified name") << "SELECT * FROM main.sales";
        // The WHERE here is comment text. A condition attached to it would be ignored by the
        // database up to the line end.
        QTest::newRow("comment") << "SELECT * FROM sales -- WHERE\n";
        // In SQLite a plain question mark placed ahead of ?1 takes number 1 as well, so total
        // would be compared with the branch id.
        QTest::newRow("numbered parameter") << "SELECT * FROM sales WHERE total > ?1";
        // A name cannot be matched to a place in the positional bind list.
        QTest::newRow("named parameter") << "SELECT * FROM sales WHERE total > :min";
        // Without the closing quote there is no telling where the text ends and SQL goes on.
        QTest::newRow("unterminated literal") << "SELECT * FROM sales WHERE notes = 'x";
    }

    // The statement and binds are passed by pointer, so a refusal halfway through could leave them
    // partly rewritten. The single bind of 1 is there to show that the list is untouched; some of
    // these statements have no placeholder for it.
    void refusesWhatItCannotConfine()
    {
        QFETCH(QString, sql);
        const QString before = sql;
        QVariantList binds{1};
        QString error;
        QVERIFY(!MobileQuery::mobileBranchScope(&sql, &binds, &error));
        QCOMPARE(error, MobileQuery::kUnscopableQuery);
        QCOMPARE(sql, before);
        QCOMPARE(binds, QVariantList{1});
    }

    // A user who may use no branch reads nothing, and the statement is left as it was.
    void refusesWithoutAUsableBranch()
    {
        RoleManager::instance().clearCurrentEmployee();
        // Read after the employee is cleared, so that a change made by the clearing itself is not
        // blamed on the read.
        const int before = BranchContext::instance().branchId();
        QString sql = QStringLiteral("SELECT COUNT(*) FROM sales");
        QVariantList binds;
        QString error;
        QVERIFY(!MobileQuery::mobileBranchScope(&sql, &binds, &error));
        QCOMPARE(error, QStringLiteral("Select a branch before viewing business data."));
        QCOMPARE(sql, QStringLiteral("SELECT COUNT(*) FROM sales"));
        QVERIFY(binds.isEmpty());
        QString queryError;
        // queryRows() hands on the refusal's own text, so an empty result with an error can be
        // told apart from a branch that has no rows.
        QVERIFY(MobileQuery::queryRows(db(), sql, {}, &queryError).isEmpty());
        QCOMPARE(queryError, error);
        // The refusal is a read's: it picked no branch.
        QCOMPARE(BranchContext::instance().branchId(), before);
    }

    // The rows that come back: branch 3's only, All Branches every branch's; a top-level
    // OR in the caller's condition lets no other branch through.
    void queryRowsReturnsTheBranchRows()
    {
        // S-2 is the bait for the OR query below: its paid amount of 50 passes "paid > 10", but it
        // belongs to branch 2. S-3 qualifies by its total and S-4 by its paid amount.
        QVERIFY(addSale(QStringLiteral("S-1"), 1, 100));
        QVERIFY(addSale(QStringLiteral("S-2"), 2, 200, 50));
        QVERIFY(addSale(QStringLiteral("S-3"), 3, 300));
        QVERIFY(addSale(QStringLiteral("S-4"), 3, 40, 40));
        QString error;
        QVariantList rows =
            MobileQuery::queryRows(db(), QStringLiteral("SELECT COUNT(*) AS n FROM sales s WHERE 1=1"), {}, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().toMap().value(QStringLiteral("n")).toInt(), 2);

        // The binds become {3, 250, 10}. S-3 matches with 300 over 250, S-4 with 40 paid over 10;
        // without the parentheses around the caller's OR, S-2 would be a third row.
        rows = MobileQuery::queryRows(
            db(), QStringLiteral("SELECT sale_id, total FROM sales s WHERE s.total > ? OR s.paid > ? ORDER BY sale_id"),
            {250, 10}, &error);
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.at(0).toMap().value(QStringLiteral("sale_id")).toString(), QStringLiteral("S-3"));
        QCOMPARE(rows.at(1).toMap().value(QStringLiteral("sale_id")).toString(), QStringLiteral("S-4"));
        QCOMPARE(rows.at(0).toMap().value(QStringLiteral("total")).toDouble(), 300.0);

        QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        rows = MobileQuery::queryRows(db(), QStringLiteral("SELECT COUNT(*) AS n FROM sales"), {}, &error);
        QCOMPARE(rows.first().toMap().value(QStringLiteral("n")).toInt(), 4);

        // A statement that does not prepare: no rows, the driver's text.
        error.clear();
        // The table is known and gets its condition, so the failure comes from the database on the
        // unknown column. The error was cleared first so that the text checked next stems from
        // this call.
        QVERIFY(MobileQuery::queryRows(db(), QStringLiteral("SELECT nope FROM sales"), {}, &error).isEmpty());
        QVERIFY(error.contains(QLatin1String("nope")));
    }

    // A business with one branch runs every statement as written.
    void singleBranchLeavesStatementsAlone()
    {
        // The branch context keeps its own view of the branches, so deleting the rows is not
        // enough; the refresh below makes it see that one is left.
        QVERIFY(exec(QStringLiteral("DELETE FROM branches WHERE id IN (2, 3)")));
        BranchContext::instance().refreshBranches();
        QVERIFY(BranchContext::instance().isSingleBranchMode());
        QString sql = QStringLiteral("SELECT COUNT(*) FROM sales s WHERE 1=1");
        // The statement has no placeholder for this 7; it shows that the bind list is left alone
        // as well. The call also gets by without an error pointer.
        QVariantList binds{7};
        QVERIFY(MobileQuery::mobileBranchScope(&sql, &binds, nullptr));
        QCOMPARE(sql, QStringLiteral("SELECT COUNT(*) FROM sales s WHERE 1=1"));
        QCOMPARE(binds, QVariantList{7});
    }

    // Money may move only in a real branch, never while All Branches is shown.
    void financialWriteBranchRefusesAllBranches()
    {
        QString error;
        // 3 is the branch the fixture starts in. A return of 0 means refusal, so a caller must
        // check for it before using the value as a branch id.
        QCOMPARE(MobileQuery::financialWriteBranch(&error), 3);
        QVERIFY(error.isEmpty());
        QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        QCOMPARE(MobileQuery::financialWriteBranch(&error), 0);
        QCOMPARE(error, QStringLiteral("Select an authorized branch before making financial changes."));
        QCOMPARE(MobileQuery::financialWriteBranch(nullptr), 0);
    }

    // execSql runs one write as written; a bad one leaves the driver's text.
    void execSqlRunsOneStatement()
    {
        QString error;
        // The row goes to branch 2 while the session works in branch 3: a write is not confined,
        // so the caller has to supply the right branch itself.
        QVERIFY(MobileQuery::execSql(db(), QStringLiteral("INSERT INTO sales (sale_id, branch_id, total) VALUES (?,?,?)"),
                                     {QStringLiteral("S-9"), 2, 12}, &error));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sales WHERE sale_id='S-9' AND branch_id=2")), 1);
        QVERIFY(!MobileQuery::execSql(db(), QStringLiteral("UPDATE nowhere SET x=1"), {}, &error));
        QVERIFY(error.contains(QLatin1String("nowhere")));
    }

private:
    // Held by pointer so that cleanup() can end one case's environment before init() builds the
    // next.
    std::unique_ptr<TestEnvironment> m_env;
};

// The class uses Q_OBJECT inside a .cpp file, so the .moc include below is needed for its
// meta-object; without it the test does not link.
ORVANE_TEST_MAIN(TstMobileBranchScope)
#include "tst_mobilebranchscope.moc"
