// The recipe and production lists of the manufacturing page, their row menu's
// finalization and reversal, and the six reports.

#include "mfgfixture.h"
#include "mfgwidgetparts.h"
#include "support/statementcounter.h"
#include "support/testmain.h"

#include "data/manufacturing/mfgproductions.h"
#include "data/manufacturing/mfgfinishedsums.h"
#include "data/manufacturing/mfglists.h"
#include "data/manufacturing/mfgreports.h"
#include "data/manufacturing/mfgsearch.h"
#include "data/schema/trigramindex.h"
#include "data/stock/stocksql.h"
#include "pages/manufacturing/manufacturingwidget.h"
#include "pages/manufacturing/mfgkit.h"
#include "ui/scripteddialogs.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QSqlError>
#include <QSqlQuery>
#include <QStackedWidget>
#include <QTableView>

namespace {

using MfgFixture::addMaterial;
using MfgFixture::addMovement;
using MfgFixture::addPurchase;
using MfgFixture::mainBranch;
using MfgFixture::otherBranch;

// Looks through the whole widget tree for a child with both this type and this object name, and
// gives null when there is none. Callers mostly use the result at once, so the names written in
// the tests have to match the object names the page sets.
template <typename T> T* listPart(ManufacturingWidget& page, const char* name)
{
    return page.findChild<T*>(QLatin1String(name));
}

// The shown text of every cell of a table (from column `first`), a row a line.
QStringList listRows(QTableView* table, int first)
{
    // Rows and columns are taken from the model, not from what is painted, so a row scrolled out
    // of view is still compared.
    QAbstractItemModel* model = table->model();
    QStringList rows;
    for (int r = 0; r < model->rowCount(); ++r) {
        QStringList cells;
        for (int c = first; c < model->columnCount(); ++c) {
            // The row buttons' column holds no text.
            if (model->headerData(c, Qt::Horizontal).toString() == QLatin1String("Actions"))
                continue;
            // The delegate formats the raw value the way the table does, so a batch cost stored as
            // 150.5 is compared as 150.50. The cast is unchecked: the table must carry an
            // MfgDelegate. The C locale keeps the expected texts independent of the machine's
            // number format.
            cells << static_cast<MfgKit::MfgDelegate*>(table->itemDelegate())
                         ->displayText(model->index(r, c).data(), QLocale::c());
        }
        // A null value becomes an empty cell but keeps its bar, so the position of a cell in the
        // joined text stays the position of its column.
        rows << cells.join(QLatin1Char('|'));
    }
    return rows;
}

// Starts at column 1 to leave out the ID, a number the database hands out. Cell 0 of a row is
// therefore the code or number, which the tests cut out with section().
QStringList listShown(ManufacturingWidget& page)
{
    return listRows(listPart<QTableView>(page, "mfgTable"), 1);
}

// The report tables have no ID column, so the text begins at column 0 here.
QStringList reportShown(ManufacturingWidget& page)
{
    return listRows(listPart<QTableView>(page, "mfgReportTable"), 0);
}

// Unlike listRows, this keeps the "Actions" header, so the expected header lists of the recipe and
// production pages end with it.
QStringList headersOf(QTableView* table)
{
    QStringList headers;
    for (int c = 0; c < table->model()->columnCount(); ++c)
        headers << table->model()->headerData(c, Qt::Horizontal).toString();
    return headers;
}

// The same label counts the rows of the lists and of the reports, which is why the report tests
// read it too.
QString listCount(ManufacturingWidget& page)
{
    return listPart<QLabel>(page, "mfgCount")->text();
}

// Picks the report by the key stored as the entry's data, not by its text. An unknown key gives
// index -1, which clears the selection. A combo box signals a change only when the index really
// moves, so choosing the report already selected runs nothing again.
void chooseReport(ManufacturingWidget& page, const char* key)
{
    QComboBox* select = listPart<QComboBox>(page, "mfgReportSelect");
    select->setCurrentIndex(select->findData(QLatin1String(key)));
}

// An empty legacyProduct is stored as NULL, not as an empty text. This is how a recipe whose
// products live in mfg_recipe_outputs is told apart from one with the older single product.
bool addRecipeRow(const QString& code, const QString& name, const QString& legacyProduct, double batch, double cost,
                  const QString& status = QStringLiteral("Active"))
{
    return SqlTest::exec(QStringLiteral("INSERT INTO mfg_recipes (recipe_code, recipe_name, finished_product_name, "
                                        "batch_size, estimated_cost, allocation_method, status) "
                                        "VALUES (?,?,?,?,?,'percentage',?)"),
                         {code, name, legacyProduct.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : legacyProduct,
                          batch, cost, status});
}

// The product id is fixed at 1, so the outputs of one recipe differ here by name, quantity and
// unit alone. The unit is a QVariant so that a test can store NULL.
bool addRecipeOutput(const QString& code, const QString& product, double qty, const QVariant& unit)
{
    return SqlTest::exec(QStringLiteral("INSERT INTO mfg_recipe_outputs (recipe_code, product_id, product_name, "
                                        "output_qty, unit) VALUES (?,1,?,?,?)"),
                         {code, product, qty, unit});
}

// A run stored straight into the tables; its id.
int addRunRow(const QString& number, const QString& date, const QString& status, double rejected = 0,
              double unitCost = 0, const QVariant& expiry = QVariant(QMetaType(QMetaType::QString)), int branch = 0)
{
    // Accepted quantity, recipe, product name and costs are fixed: 10 pieces of 'Bun' for 80 + 15
    // + 5 = 100. Tests rely on these values in their expected rows. Nothing here goes through
    // MfgProductions::save, so a Completed status is just a stored text. A branch of 0 means the
    // main branch, and a failed insert returns 0.
    if (!SqlTest::exec(QStringLiteral("INSERT INTO mfg_productions (production_no, production_date, recipe_code, "
                                      "finished_product_id, finished_product_name, accepted_qty, rejected_qty, "
                                      "material_cost, labour_cost, other_cost, total_cost, unit_cost, status, "
                                      "allocation_method, expiry_date, branch_id) "
                                      "VALUES (?,?,'RCP-1',1,'Bun',10,?,80,15,5,100,?,?,'weight',?,?)"),
                       {number, date, rejected, unitCost, status, expiry, branch > 0 ? branch : mainBranch()}))
        return 0;
    // Relies on the row just inserted having the highest id, so it has to follow the insert with
    // no other run written in between.
    return SqlTest::scalar(QStringLiteral("SELECT MAX(id) FROM mfg_productions")).toInt();
}

bool addRunOutput(int run, int product, const QString& name, double qty, const QVariant& unit, double lineCost)
{
    // The unit cost is worked out from the line cost, 60 for 10 pieces giving 6, so qty must not
    // be zero. The finished sums divide the line costs again and do not read this column.
    return SqlTest::exec(QStringLiteral("INSERT INTO mfg_production_outputs (production_id, product_id, product_name, "
                                        "output_qty, unit, unit_cost, line_cost) VALUES (?,?,?,?,?,?,?)"),
                         {run, product, name, qty, unit, lineCost / qty, lineCost});
}


// The plan SQLite makes for a statement, a step a line.
QString planOf(const MfgLists::Statement& statement)
{
    // Uses the application's own connection, so the plan is made against the schema, indexes and
    // triggers the program itself works with.
    QSqlQuery q(AccountsFixture::dm().database());
    // A statement SQLite cannot prepare gives its error text in angle brackets in place of a plan.
    if (!q.prepare(QStringLiteral("EXPLAIN QUERY PLAN ") + statement.sql))
        return QStringLiteral("<%1>").arg(q.lastError().text());
    // Binds go in by position, so their order in the Statement must follow the order of the
    // question marks in its SQL.
    for (const QVariant& v : statement.binds)
        q.addBindValue(v);
    // Column 3 of EXPLAIN QUERY PLAN holds the readable step, such as a SCAN or a SEARCH with the
    // index it uses. The statement itself is not run, so the tables may be empty.
    QString plan;
    if (q.exec()) {
        while (q.next())
            plan += q.value(3).toString() + QLatin1Char('\n');
    }
    return plan;
}

// Every row of a statement, as MfgFixture::rowsOf gives them, sorted.
QString sortedRows(const MfgLists::Statement& statement)
{
    // Sorting makes two statements comparable whatever order they return. Duplicates are kept, so
    // a row returned twice still shows as a difference.
    QStringList rows = MfgFixture::rowsOf(statement.sql, statement.binds).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    rows.sort();
    return rows.join(QLatin1Char('\n'));
}

// The finished products of a branch summed over its Completed runs' outputs, as the report
// first read them; quantities and costs to four places.
QString finishedSummedOverRuns(int branch)
{
    // Serves as the yardstick for the kept sums, worked out from the outputs alone. The average is
    // total cost over total quantity, not a mean of unit costs: 10 for 60 and 30 for 60 give 120 /
    // 40 = 3. Four decimals hide the tiny differences floating point sums get from being added in
    // another order, and the CASE avoids dividing by a zero quantity.
    return sortedRows({QStringLiteral("SELECT o.product_name, COALESCE(o.unit,''), printf('%.4f', SUM(o.output_qty)), "
                                      "printf('%.4f', CASE WHEN SUM(o.output_qty)>0 THEN SUM(o.line_cost)/"
                                      "SUM(o.output_qty) ELSE 0 END) FROM mfg_production_outputs o JOIN "
                                      "mfg_productions p ON p.id=o.production_id WHERE p.status='Completed' AND "
                                      "p.branch_id=? GROUP BY o.product_id, o.product_name, o.unit"),
                       {branch}});
}

// The report's own rows in the same form.
QString finishedReported(int branch)
{
    // Wraps the report's statement as a subquery, so it depends on the column names product_name,
    // unit, produced and avg_cost. The nearest expiry is left out because finishedSummedOverRuns
    // has nothing to compare it with.
    const MfgReports::Report report = MfgReports::report(QStringLiteral("finished"), branch);
    return sortedRows({QStringLiteral("SELECT product_name, unit, printf('%.4f', produced), printf('%.4f', avg_cost) "
                                      "FROM (") + report.statement.sql + QLatin1Char(')'),
                       report.statement.binds});
}

// The runs of the main branch a search finds, as the search first read them: every run's
// texts and outputs' names compared with LIKE.
QString runsFoundByScan(const QString& text)
{
    // The pattern comes with its wildcards escaped, which is why each LIKE names the backslash as
    // ESCAPE: a typed % or _ then stands for itself. The date is compared with a text of its own,
    // so that 15-01-2025 can find the stored 2025-01-15. That pattern has to stay fourth after the
    // branch in the binds.
    const QString pattern = StockSql::likeContains(text);
    return sortedRows({QStringLiteral("SELECT p.production_no FROM mfg_productions p WHERE p.branch_id=? AND "
                                      "(p.production_no LIKE ? ESCAPE '\\' OR p.finished_product_name LIKE ? ESCAPE "
                                      "'\\' OR p.status LIKE ? ESCAPE '\\' OR p.production_date LIKE ? ESCAPE '\\' "
                                      "OR EXISTS (SELECT 1 FROM mfg_production_outputs o WHERE o.production_id=p.id "
                                      "AND o.product_name LIKE ? ESCAPE '\\'))"),
                       {mainBranch(), pattern, pattern, pattern, StockSql::likeContains(MfgLists::dateSearchText(text)),
                        pattern}});
}

QString runsFound(const QString& text)
{
    // A list query has two statements, one for the rows and one for the count shown beside them,
    // and both must apply the same search.
    const MfgLists::ListQuery query = MfgLists::productions(mainBranch(), text);
    const QString numbers = sortedRows({QStringLiteral("SELECT production_no FROM (") + query.rows.sql
                                            + QLatin1Char(')'),
                                        query.rows.binds});
    // When rows and count disagree, the result is a text like "<3 counted>", which no scan
    // returns. A comparison with runsFoundByScan then fails even if the rows themselves were
    // right.
    const int count = SqlTest::scalar(query.count.sql, query.count.binds).toInt();
    return numbers.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size() == count
               ? numbers
               : QStringLiteral("<%1 counted>").arg(count);
}
} // namespace

// Checks the manufacturing lists and reports against one database shared by all slots. Most slots
// write rows by SQL, build a ManufacturingWidget, load a section and compare the text shown;
// others skip the page and compare statements, their plans or the triggers behind them. Qt runs
// init() before each slot, so no slot may count on rows left by another. The current branch lives
// in BranchContext, outside the tables, and a slot that changes it sets it back.
class TstMfgProductionLists : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(AccountsFixture::setUp());
        // Has to come before the first init(), which deletes from item_batches and needs the table
        // to exist.
        QVERIFY(AccountsFixture::dm().ensureItemBatchSchema());
    }
    void cleanupTestCase() { AccountsFixture::tearDown(); }
    void init()
    {
        // The manufacturing tables are emptied first, then stock and batches, and the items
        // themselves last, after the rows that speak of them.
        QVERIFY(MfgFixture::clearManufacturing());
        QVERIFY(
            SqlTest::execAll({QStringLiteral("DELETE FROM item_batches"), QStringLiteral("DELETE FROM stock_movements"),
                              QStringLiteral("DELETE FROM item_branch_stock"),
                              QStringLiteral("DELETE FROM item_branches"), QStringLiteral("DELETE FROM items")}));
    }

    // Every recipe, newest first, with its outputs (or its older single product); the
    // search finds code, name, single product and output names.
    void recipeList()
    {
        // RCP-1 has no single product and gets two output rows, while RCP-2 has a single product
        // and no outputs. Together they cover both ways the Finished Product column is filled.
        QVERIFY(addRecipeRow(QStringLiteral("RCP-1"), QStringLiteral("Bread"), QString(), 1, 150.5));
        QVERIFY(addRecipeOutput(QStringLiteral("RCP-1"), QStringLiteral("Bun"), 10, QStringLiteral("pcs")));
        QVERIFY(addRecipeOutput(QStringLiteral("RCP-1"), QStringLiteral("Crumb"), 24, QVariant()));
        QVERIFY(addRecipeRow(QStringLiteral("RCP-2"), QStringLiteral("Old cake"), QStringLiteral("Cake"), 2, 3,
                             QStringLiteral("Inactive")));
        ManufacturingWidget page;
        page.loadSection(QStringLiteral("recipe"));
        QCOMPARE(headersOf(listPart<QTableView>(page, "mfgTable")),
                 (QStringList{"ID", "Recipe Code", "Recipe Name", "Finished Product", "Batch Size", "Est. Cost",
                              "Allocation", "Status", "Actions"}));
        // A missing unit leaves its space behind, hence "Crumb (24.0 )". RCP-2 comes first because
        // it was entered last, and an Inactive recipe is listed like an Active one.
        QCOMPARE(listShown(page),
                 (QStringList{"RCP-2|Old cake|Cake|2.00|3.00|percentage|Inactive",
                              "RCP-1|Bread|Bun (10.0 pcs), Crumb (24.0 )|1.00|150.50|percentage|Active"}));
        QCOMPARE(listCount(page), QStringLiteral("2"));
        QCOMPARE(
            listPart<QLabel>(page, "mfgHint")->text(),
            QStringLiteral("Recipes — save multiple raw materials and finished products with estimated batch cost."));
        // Recipes belong to the whole business: another branch lists them too.
        QVERIFY(BranchContext::instance().setCurrentBranch(otherBranch()));
        // The list is read again after the switch; without this the count would still be the one
        // from the main branch.
        page.refreshData();
        QCOMPARE(listCount(page), QStringLiteral("2"));
        // The branch context is a single instance shared by the whole program, so it is set back
        // before the search checks and the later slots.
        QVERIFY(BranchContext::instance().setCurrentBranch(mainBranch()));
        // The four texts reach an output name, the recipe or product name, the recipe name and the
        // code, in mixed case. The expected recipe changes at each step, starting from a list
        // headed by RCP-2, so the wait below cannot be satisfied by the list left from the step
        // before.
        for (const auto& [typed, found] : {std::pair{"crum", "RCP-1"}, std::pair{"CAKE", "RCP-2"},
                                           std::pair{"bread", "RCP-1"}, std::pair{"rcp-2", "RCP-2"}}) {
            listPart<QLineEdit>(page, "mfgSearch")->setText(QLatin1String(typed));
            // The search need not act as soon as the text is set, so the check is repeated while
            // events run. value(0) gives an empty text for an empty list, where indexing would
            // stop the program.
            QTRY_COMPARE(listShown(page).value(0).section(QLatin1Char('|'), 0, 0), QLatin1String(found));
            QCOMPARE(listCount(page), QStringLiteral("1"));
        }
    }

    // The branch's runs, newest entered first, with outputs and expiry; the date filter
    // compares the day of a stored date and time; the search takes a day typed day first.
    void productionList()
    {
        // PRD-1 is entered first but dated later than PRD-2. The expected order, PRD-2 on top,
        // therefore shows that the list follows entry and not date.
        const int first = addRunRow(QStringLiteral("PRD-1"), QStringLiteral("2025-03-05 14:20"),
                                    QStringLiteral("Completed"), 0, 0, QStringLiteral("2026-01-01"));
        QVERIFY(addRunOutput(first, 1, QStringLiteral("Bun"), 10, QStringLiteral("pcs"), 60));
        QVERIFY(addRunOutput(first, 2, QStringLiteral("Crumb"), 24, QVariant(), 40));
        // Without output rows this run shows the product name stored on the run itself, "Bun",
        // with no quantity.
        QVERIFY(addRunRow(QStringLiteral("PRD-2"), QStringLiteral("2025-03-01"), QStringLiteral("Draft")) > 0);
        // Belongs to the other branch, so it must appear neither in the rows nor in the count.
        QVERIFY(addRunRow(QStringLiteral("PRD-9"), QStringLiteral("2025-03-05"), QStringLiteral("Draft"), 0, 0,
                          QVariant(), otherBranch())
                > 0);
        ManufacturingWidget page;
        page.loadSection(QStringLiteral("production"));
        QCOMPARE(headersOf(listPart<QTableView>(page, "mfgTable")),
                 (QStringList{"ID", "Production No", "Date", "Finished Product", "Total Cost", "Allocation", "Status",
                              "Batch / Expiry", "Actions"}));
        QCOMPARE(
            listShown(page),
            (QStringList{"PRD-2|2025-03-01|Bun|100.00|weight|Draft|",
                         "PRD-1|2025-03-05 14:20|Bun (10.0 pcs), Crumb (24.0 )|100.00|weight|Completed|2026-01-01"}));
        QCOMPARE(listCount(page), QStringLiteral("2"));

        QComboBox* preset = listPart<QComboBox>(page, "mfgDatePreset");
        QVERIFY(preset);
        // The last preset is the one used together with the two date edits, so a preset added
        // after it would change what this test selects.
        preset->setCurrentIndex(preset->count() - 1);
        // Both ends are the same day on purpose. As plain text "2025-03-05 14:20" sorts after
        // "2025-03-05", so a filter that did not cut the stored value to its day would lose PRD-1.
        // PRD-2, of 1 March, must fall out.
        page.findChild<QDateEdit*>(QStringLiteral("mfgDateTo"))->setDate(QDate(2025, 3, 5));
        page.findChild<QDateEdit*>(QStringLiteral("mfgDateFrom"))->setDate(QDate(2025, 3, 5));
        QTRY_COMPARE(listCount(page), QStringLiteral("1"));
        QCOMPARE(listShown(page).value(0).section(QLatin1Char('|'), 0, 0), QStringLiteral("PRD-1"));
        // The first preset lifts the date limit: both runs count again, and the searches below
        // start from the full list.
        preset->setCurrentIndex(0);
        QTRY_COMPARE(listCount(page), QStringLiteral("2"));

        // The texts match a date, a status, an output name and a number. 05-03-2025 has to be
        // turned round to find the stored 2025-03-05 14:20. As with the recipes, neighbouring
        // steps expect different runs, so a list not yet refreshed cannot pass.
        for (const auto& [typed, found] : {std::pair{"05-03-2025", "PRD-1"}, std::pair{"draft", "PRD-2"},
                                           std::pair{"crumb", "PRD-1"}, std::pair{"PRD-2", "PRD-2"}}) {
            listPart<QLineEdit>(page, "mfgSearch")->setText(QLatin1String(typed));
            QTRY_COMPARE(listShown(page).value(0).section(QLatin1Char('|'), 0, 0), QLatin1String(found));
            QCOMPARE(listCount(page), QStringLiteral("1"));
        }
        // No readable branch: no runs, the recipes still there.
        QVERIFY(SqlTest::exec(QStringLiteral("UPDATE branches SET status='Inactive' WHERE id=?"), {mainBranch()}));
        // Clears the search first, so that the empty list below can only come from the branch
        // being inactive and not from a text that finds nothing.
        listPart<QLineEdit>(page, "mfgSearch")->clear();
        page.refreshData();
        QCOMPARE(listPart<QTableView>(page, "mfgTable")->model()->rowCount(), 0);
        QCOMPARE(listCount(page), QStringLiteral("0"));
    }

    // The row menu finalizes a Draft and reverses a Completed run, saying so, and refuses
    // to delete a Completed one.
    void rowMenuFinalizesAndReverses()
    {
        // Takes the place of the message boxes, so nothing waits for a click, and keeps the last
        // one for checking. It is made before the page so that it is there when the row actions
        // speak.
        Dialogs::ScriptedHandler dialogs;
        QVERIFY(addMaterial(QStringLiteral("RM-F"), QStringLiteral("Flour")));
        // 50 units received at a rate of 2, well above the 5 that the run below consumes.
        QVERIFY(addMovement(QStringLiteral("RM-F"), QStringLiteral("Purchase"), 50, 0, 2));
        QString err;
        // A real item is needed here, since finalizing and reversing change its branch stock,
        // which is read back further down.
        const int bun = AccountsFixture::dm().addItem({{QStringLiteral("name"), QStringLiteral("Bun")},
                                                       {QStringLiteral("sale_price"), 10.0},
                                                       {QStringLiteral("is_active"), 1},
                                                       {QStringLiteral("item_type"), QStringLiteral("Product")}},
                                                      {}, &err);
        QVERIFY2(bun > 0, qPrintable(err));
        MfgProductions::Save s;
        // This run goes through MfgProductions::save, unlike those of addRunRow, because the row
        // actions work on its materials and outputs. It is saved as a Draft, so the row menu
        // offers to finalize it.
        s.run.number = QStringLiteral("PRD-R-00001");
        s.run.date = QStringLiteral("2025-03-05");
        s.run.materials = {{QStringLiteral("RM-F"), 5, 2}};
        s.run.outputs = {{bun, QStringLiteral("Bun"), 10, QStringLiteral("pcs"), 0}};
        QVERIFY2(MfgProductions::save(s, nullptr, nullptr, &err), qPrintable(err));

        ManufacturingWidget page;
        page.loadSection(QStringLiteral("production"));
        QVERIFY(MfgUi::menuTexts(page, 0).contains(QStringLiteral("✅  Finalize Production")));
        // Row 0 is the only run of the branch. The list is reloaded by the action itself: the next
        // checks read the new status without a refresh.
        page.runRowAction(QStringLiteral("finalize"), 0);
        QCOMPARE(dialogs.last().text,
                 QStringLiteral("Production finalized. Materials deducted, finished stock increased."));
        // Cell 5 is the Status, counted from Production No because the ID is left out: number,
        // date, product, cost, allocation, status.
        QCOMPARE(listShown(page).value(0).section(QLatin1Char('|'), 5, 5), QStringLiteral("Completed"));
        // The item started with no stock, so the 10 are what the finalization put in.
        QCOMPARE(AccountsFixture::dm().branchStock(bun, mainBranch()), 10.0);
        QVERIFY(MfgUi::menuTexts(page, 0).contains(QStringLiteral("↩  Reverse Production")));

        // Prepares a Yes for a question the page may ask, so the actions below run on to their
        // outcome and last() holds the result.
        dialogs.answerButton(QMessageBox::Yes);
        page.runRowAction(QStringLiteral("delete"), 0);
        QCOMPARE(dialogs.last().text, QStringLiteral("Completed production cannot be deleted. Reverse first."));

        page.runRowAction(QStringLiteral("reverse"), 0);
        QCOMPARE(dialogs.last().text, QStringLiteral("Production reversed."));
        QCOMPARE(listShown(page).value(0).section(QLatin1Char('|'), 5, 5), QStringLiteral("Draft"));
        // The 10 pieces have gone out again, leaving the stock as it was before the finalization.
        QCOMPARE(AccountsFixture::dm().branchStock(bun, mainBranch()), 0.0);
        // The run is a Draft again, so a second reversal must be refused; carried out, it would
        // take the same stock away twice.
        page.runRowAction(QStringLiteral("reverse"), 0);
        QCOMPARE(dialogs.last().title, QStringLiteral("Error"));
        QCOMPARE(dialogs.last().text, QStringLiteral("Only Completed can be reversed."));
    }

    // The "3. Production" report shows every run of the branch, dated newest first, with
    // its outputs, consumed materials and status; the header row follows the column names.
    void productionReport()
    {
        QVERIFY(addMaterial(QStringLiteral("RM-F"), QStringLiteral("Flour")));
        // 2 rejected at a unit cost of 12.5 are the numbers behind the waste report's 25.00 below.
        const int run = addRunRow(QStringLiteral("PRD-1"), QStringLiteral("2025-03-05"), QStringLiteral("Completed"), 2,
                                  12.5, QStringLiteral("2026-01-01"));
        QVERIFY(addRunOutput(run, 1, QStringLiteral("Bun"), 10, QStringLiteral("pcs"), 60));
        QVERIFY(addRunOutput(run, 2, QStringLiteral("Crumb"), 4, QVariant(), 40));
        // RM-GONE has no raw material record. The expected Consumed Materials text names Flour
        // alone, so a consumed code without a record is left out there while the run stays in the
        // report.
        QVERIFY(SqlTest::exec(QStringLiteral("INSERT INTO mfg_production_materials (production_id, material_code, "
                                             "consumed_qty) VALUES (?, 'RM-F', 5), (?, 'RM-GONE', 1)"),
                              {run, run}));
        // Dated after PRD-1 and left without outputs or materials. It must head the report with
        // both texts empty: the report, unlike the production list, does not fall back on the
        // product name of the run.
        QVERIFY(addRunRow(QStringLiteral("PRD-2"), QStringLiteral("2025-03-09"), QStringLiteral("Draft")) > 0);
        QVERIFY(addRunRow(QStringLiteral("PRD-9"), QStringLiteral("2025-03-10"), QStringLiteral("Draft"), 0, 0,
                          QVariant(), otherBranch())
                > 0);

        ManufacturingWidget page;
        page.loadSection(QStringLiteral("reports"));
        // The page is never shown in this test, so isVisible() would be false for any child.
        // isVisibleTo asks whether the button would appear if the page did.
        QVERIFY(!listPart<QWidget>(page, "mfgAdd")->isVisibleTo(&page));
        chooseReport(page, "production");
        QCOMPARE(listPart<QLabel>(page, "mfgReportTitle")->text(),
                 QStringLiteral("3. Production Report — Outputs, Consumed Materials & Status"));
        QTableView* table = listPart<QTableView>(page, "mfgReportTable");
        QCOMPARE(headersOf(table),
                 (QStringList{"Production No", "Production Date", "Recipe Code", "Allocation Method",
                              "Production Outputs", "Consumed Materials", "Material Cost", "Labour Cost", "Other Cost",
                              "Total Cost", "Status", "Batch No", "Expiry Date"}));
        // Unit costs are shown to four places: 60 / 10 = 6.0000 and 40 / 4 = 10.0000. The missing
        // unit of Crumb leaves a gap after 4.0 and nothing after the slash. The Batch No is the
        // production number.
        QCOMPARE(reportShown(page),
                 (QStringList{"PRD-2|2025-03-09|RCP-1|weight|||80.00|15.00|5.00|100.00|Draft|PRD-2|",
                              "PRD-1|2025-03-05|RCP-1|weight|Bun — 10.0 pcs — ৳ 60.00 (6.0000/pcs); Crumb — 4.0  — ৳ "
                              "40.00 (10.0000/)|Flour — 5.0 KG|80.00|15.00|5.00|100.00|Completed|PRD-1|2026-01-01"}));
        QCOMPARE(listCount(page), QStringLiteral("2"));

        // Completed runs only in the cost and waste reports; waste at the run's unit cost.
        chooseReport(page, "waste");
        // 2 rejected × 12.5 = 25.00. PRD-2 is a Draft and has to be missing.
        QCOMPARE(reportShown(page), (QStringList{"PRD-1|2025-03-05|Bun, Crumb|2.00|25.00"}));
        chooseReport(page, "cost");
        QCOMPARE(reportShown(page).size(), 1);
        QCOMPARE(listCount(page), QStringLiteral("1"));
        // Coming back to the section reruns the report chosen last.
        page.loadSection(QStringLiteral("raw"));
        // Going through another section first makes this a true return, after which the cost
        // report, not the first one in the list, must be on show.
        page.loadSection(QStringLiteral("reports"));
        QCOMPARE(listPart<QLabel>(page, "mfgReportTitle")->text(), QStringLiteral("5. Manufacturing Cost Report"));
    }

    // Stock weighs receipts only; the finished products add up per product and unit with
    // the nearest expiry of a batch still holding stock; purchases read as stored.
    void otherReports()
    {
        QVERIFY(addMaterial(QStringLiteral("RM-F"), QStringLiteral("Flour")));
        QVERIFY(addMaterial(QStringLiteral("RM-N"), QStringLiteral("Nuts")));
        // Stored with active as NULL and no unit given. The stock report must still list it, with
        // KG as its unit and zeros throughout.
        QVERIFY(SqlTest::exec(
            QStringLiteral("INSERT INTO mfg_raw_materials (code, name, active) VALUES ('RM-X','Old',NULL)")));
        // Receipts of 10 at 10 and 10 at 20 average (100 + 200) / 20 = 15. The issue of 15 lowers
        // the stock to 5 without entering the average, so the value is 5 × 15 = 75.
        QVERIFY(addMovement(QStringLiteral("RM-F"), QStringLiteral("Opening"), 10, 0, 10));
        QVERIFY(addMovement(QStringLiteral("RM-F"), QStringLiteral("Purchase"), 10, 0, 20));
        QVERIFY(addMovement(QStringLiteral("RM-F"), QStringLiteral("Production Issue"), 0, 15, 15));
        QVERIFY(addPurchase(QStringLiteral("MPUR-1"), QStringLiteral("2025-01-02"), QStringLiteral("Mill Co")));
        const int a = addRunRow(QStringLiteral("PRD-1"), QStringLiteral("2025-03-05"), QStringLiteral("Completed"));
        const int b = addRunRow(QStringLiteral("PRD-2"), QStringLiteral("2025-03-06"), QStringLiteral("Completed"));
        const int c = addRunRow(QStringLiteral("PRD-3"), QStringLiteral("2025-03-07"), QStringLiteral("Draft"));
        // The two Completed pcs lines add up to 40 for 120, an average of 3.00. The box line stays
        // a row of its own, 10 / 2 = 5.00, and the Draft's 99 must not appear in either.
        QVERIFY(addRunOutput(a, 7, QStringLiteral("Bun"), 10, QStringLiteral("pcs"), 60));
        QVERIFY(addRunOutput(b, 7, QStringLiteral("Bun"), 30, QStringLiteral("pcs"), 60));
        QVERIFY(addRunOutput(b, 7, QStringLiteral("Bun"), 2, QStringLiteral("box"), 10));
        QVERIFY(addRunOutput(c, 7, QStringLiteral("Bun"), 99, QStringLiteral("pcs"), 99));
        // The batch with the earlier expiry has nothing remaining, so 2026-02-01 is the date
        // expected. Batches are stored per item without a unit, hence the same date on the pcs row
        // and the box row.
        QVERIFY(
            SqlTest::exec(QStringLiteral("INSERT INTO item_batches (item_id, branch_id, batch_no, expiry_date, qty_in, "
                                         "qty_remaining, source_type, source_ref) VALUES "
                                         "(7, ?, 'PRD-1', '2026-01-01', 10, 0, 'production', 'PRD-1'), "
                                         "(7, ?, 'PRD-2', '2026-02-01', 30, 30, 'production', 'PRD-2')"),
                          {mainBranch(), mainBranch()}));

        ManufacturingWidget page;
        page.loadSection(QStringLiteral("reports"));
        // No report has been chosen yet, so this also fixes which one the section opens with.
        QCOMPARE(listPart<QLabel>(page, "mfgReportTitle")->text(), QStringLiteral("1. Raw Material Stock Report"));
        QCOMPARE(headersOf(listPart<QTableView>(page, "mfgReportTable")),
                 (QStringList{"Code", "Name", "Base Unit", "Opening Stock", "Stock", "Average Cost", "Value"}));
        QCOMPARE(reportShown(page),
                 (QStringList{"RM-F|Flour|KG|10.00|5.00|15.00|75.00", "RM-N|Nuts|KG|0.00|0.00|0.00|0.00",
                              "RM-X|Old|KG|0.00|0.00|0.00|0.00"}));
        chooseReport(page, "finished");
        QStringList finished = reportShown(page);
        // The two rows share a product name, so they are sorted here and the test does not depend
        // on which unit comes first.
        finished.sort();
        QCOMPARE(finished, (QStringList{"Bun|box|2.00|5.00|2026-02-01", "Bun|pcs|40.00|3.00|2026-02-01"}));
        chooseReport(page, "purchase");
        QCOMPARE(headersOf(listPart<QTableView>(page, "mfgReportTable")),
                 (QStringList{"Purchase No", "Purchase Date", "Supplier", "Net Total", "Paid Amount", "Due Amount",
                              "Status"}));
        QCOMPARE(reportShown(page), (QStringList{"MPUR-1|2025-01-02|Mill Co|100.00|40.00|60.00|Posted"}));
        // No readable branch: the report is empty.
        QVERIFY(SqlTest::exec(QStringLiteral("UPDATE branches SET status='Inactive' WHERE id=?"), {mainBranch()}));
        // Moves from the purchase report to another one, so the selection changes and the
        // statement is built anew with the branch now inactive.
        chooseReport(page, "stock");
        QCOMPARE(listPart<QTableView>(page, "mfgReportTable")->model()->rowCount(), 0);
    }

    // The production report walks the branch's runs in date order through their index, so
    // only the rows shown are built.
    void productionReportReadsInOrder()
    {
        const MfgReports::Report report = MfgReports::report(QStringLiteral("production"), mainBranch());
        QSqlQuery q(AccountsFixture::dm().database());
        QVERIFY(q.prepare(QStringLiteral("EXPLAIN QUERY PLAN ") + report.statement.sql));
        for (const QVariant& v : report.statement.binds)
            q.addBindValue(v);
        QVERIFY(q.exec());
        QString plan;
        while (q.next())
            plan += q.value(3).toString() + QLatin1Char('\n');
        // TEMP B-TREE in a plan means SQLite collects rows to sort or group them before giving out
        // the first. Its absence, with the branch and date index in use, means rows arrive already
        // in order and reading can stop after those needed.
        QVERIFY2(plan.contains(QLatin1String("idx_mfg_productions_branch_date"))
                     && !plan.contains(QLatin1String("TEMP B-TREE")),
                 qPrintable(plan));
    }

    // The finished report reads one kept row per product and unit, never the runs; the
    // kept sums follow every change of a run or its outputs in either branch and match the
    // outputs summed afresh, and are built again when a trigger was missing.
    void finishedReportReadsKeptSums()
    {
        const MfgLists::Statement statement =
            MfgReports::report(QStringLiteral("finished"), mainBranch()).statement;
        const QString plan = planOf(statement);
        // Neither source table may appear in the plan. TEMP B-TREE is ruled out as well, as it
        // would mean the statement still sorts or groups what it reads.
        QVERIFY2(!plan.contains(QLatin1String("mfg_production_outputs")) && !plan.contains(QLatin1String("mfg_productions"))
                     && !plan.contains(QLatin1String("TEMP B-TREE")),
                 qPrintable(plan));

        // Compares both branches after a change, since a run that moves must leave the sums of one
        // and enter those of the other. Both texts are printed on a difference because the caller
        // reports just the change.
        const auto same = [] {
            for (int branch : {mainBranch(), otherBranch()}) {
                const QString kept = finishedReported(branch);
                const QString summed = finishedSummedOverRuns(branch);
                if (kept != summed) {
                    qWarning().noquote() << "branch" << branch << "kept:\n" << kept << "\nsummed:\n" << summed;
                    return false;
                }
            }
            return true;
        };
        // One Completed run and one Draft in the main branch, and one Completed run in the other:
        // every later change starts from these three.
        const int a = addRunRow(QStringLiteral("PRD-1"), QStringLiteral("2025-03-05"), QStringLiteral("Completed"));
        const int b = addRunRow(QStringLiteral("PRD-2"), QStringLiteral("2025-03-06"), QStringLiteral("Draft"));
        const int c = addRunRow(QStringLiteral("PRD-3"), QStringLiteral("2025-03-07"), QStringLiteral("Completed"), 0,
                                0, QVariant(), otherBranch());
        QVERIFY(addRunOutput(a, 7, QStringLiteral("Bun"), 10, QStringLiteral("pcs"), 60));
        // 0.1 and 0.7 have no exact binary form, which tests sums kept by adding and taking away
        // against sums made afresh.
        QVERIFY(addRunOutput(a, 8, QStringLiteral("Crumb"), 0.1, QVariant(), 0.7));
        QVERIFY(addRunOutput(b, 7, QStringLiteral("Bun"), 30, QStringLiteral("pcs"), 90));
        QVERIFY(addRunOutput(c, 7, QStringLiteral("Bun"), 5, QStringLiteral("pcs"), 20));
        QVERIFY(same());
        // The 30 of the Draft PRD-2 are not counted yet: 60 / 10 = 6 for Bun, and 0.7 / 0.1 = 7
        // for Crumb, whose missing unit reads as empty.
        QCOMPARE(finishedReported(mainBranch()), QStringLiteral("Bun|pcs|10.0000|6.0000\nCrumb||0.1000|7.0000"));

        // The changes build on one another, so their order matters. After the second, Crumb in the
        // main branch is 0.1 + 0.2 at a cost of 0.7 + 1.3. The ids are filled in when the list is
        // made, before the first change runs.
        const QStringList changes{
            // finalized, and a tenth more of the same product
            QStringLiteral("UPDATE mfg_productions SET status='Completed' WHERE production_no='PRD-2'"),
            QStringLiteral("INSERT INTO mfg_production_outputs (production_id, product_id, product_name, output_qty, "
                           "unit, line_cost) VALUES (%1, 8, 'Crumb', 0.2, NULL, 1.3)").arg(b),
            // costs written after the finalization, a rename, a unit change
            QStringLiteral("UPDATE mfg_production_outputs SET line_cost=line_cost*2 WHERE production_id=%1").arg(a),
            QStringLiteral("UPDATE mfg_production_outputs SET product_name='Bun Large' WHERE production_id=%1 "
                           "AND product_id=7").arg(b),
            QStringLiteral("UPDATE mfg_production_outputs SET unit='box' WHERE production_id=%1").arg(c),
            // moved to the other branch, reversed, its outputs and a run gone
            QStringLiteral("UPDATE mfg_productions SET branch_id=%1 WHERE id=%2").arg(otherBranch()).arg(a),
            QStringLiteral("UPDATE mfg_productions SET status='Draft' WHERE id=%1").arg(c),
            QStringLiteral("DELETE FROM mfg_production_outputs WHERE production_id=%1 AND product_id=8").arg(b),
            QStringLiteral("DELETE FROM mfg_productions WHERE id=%1").arg(a),
            QStringLiteral("UPDATE mfg_productions SET status='Completed' WHERE id=%1").arg(c),
            QStringLiteral("UPDATE mfg_production_outputs SET production_id=%1 WHERE production_id=%2").arg(c).arg(b),
        };
        // Comparing after each change, not just at the end, names the statement that broke the
        // sums and catches errors a later change would cancel out.
        for (const QString& change : changes) {
            QVERIFY2(SqlTest::exec(change), qPrintable(change));
            QVERIFY2(same(), qPrintable(change));
        }
        // The last change gave run c the output of run b: 30 Bun Large for 90 is 3.0000, beside
        // its own 5 boxes for 20, 4.0000. PRD-2 is still Completed in the main branch but has no
        // outputs left, so that branch reports nothing.
        QCOMPARE(finishedReported(otherBranch()),
                 QStringLiteral("Bun Large|pcs|30.0000|3.0000\nBun|box|5.0000|4.0000"));
        QCOMPARE(finishedReported(mainBranch()), QString());

        // Runs written while a trigger was missing are counted once the sums are made good.
        QVERIFY(SqlTest::exec(QStringLiteral("DROP TRIGGER trg_mfg_finished_sums_out_ins")));
        QVERIFY(addRunOutput(c, 9, QStringLiteral("Loaf"), 4, QStringLiteral("pcs"), 8));
        // Shows that the dropped trigger was the one that counts new outputs; if the sums still
        // matched here, the repair below would prove nothing.
        QVERIFY(!same());
        QString error;
        QVERIFY2(MfgFinishedSums::ensure(AccountsFixture::dm().database(), &error), qPrintable(error));
        QVERIFY(same());
        // The first comparison after ensure() shows the sums rebuilt. This further insert shows
        // that the trigger is back as well and counts on from them.
        QVERIFY(addRunOutput(c, 9, QStringLiteral("Loaf"), 1, QStringLiteral("pcs"), 2));
        QVERIFY(same());
    }

    // A search of three characters or more reads the runs holding the text off the search
    // indexes, not every run of the branch, and finds what the scan over every run found,
    // after each change of a run or its outputs; shorter texts still scan.
    void productionSearchReadsTheRunsHoldingTheText()
    {
        const MfgLists::ListQuery search = MfgLists::productions(mainBranch(), QStringLiteral("Scarf 12"));
        // The row statement and the count statement are separate, so each has to be shown to use
        // both search indexes. "SCAN p" would be a walk over all runs, and the index name ruled
        // out also covers idx_mfg_productions_branch_date, which begins with it.
        for (const MfgLists::Statement& statement : {search.rows, search.count}) {
            const QString plan = planOf(statement);
            QVERIFY2(plan.contains(QLatin1String("mfg_productions_search"))
                         && plan.contains(QLatin1String("mfg_production_outputs_search"))
                         && !plan.contains(QLatin1String("SCAN p"))
                         && !plan.contains(QLatin1String("idx_mfg_productions_branch")),
                     qPrintable(plan));
        }

        const int a = addRunRow(QStringLiteral("PRD-100"), QStringLiteral("2025-03-05 14:20"),
                                QStringLiteral("Completed"));
        const int b = addRunRow(QStringLiteral("PRD-101"), QStringLiteral("2025-01-15"), QStringLiteral("Draft"));
        const int c = addRunRow(QStringLiteral("PRD-102"), QStringLiteral("2025-02-01"), QStringLiteral("Draft"), 0, 0,
                                QVariant(), otherBranch());
        // The names are chosen to trip the search: one differs in case and runs on past the text,
        // one holds the LIKE wildcards _ and %, and one matches fully but sits in the other
        // branch.
        QVERIFY(addRunOutput(a, 1, QStringLiteral("Scarf 12 Red"), 10, QStringLiteral("pcs"), 60));
        QVERIFY(addRunOutput(a, 2, QStringLiteral("Shirt_50%"), 2, QStringLiteral("pcs"), 6));
        QVERIFY(addRunOutput(b, 1, QStringLiteral("scarf 120"), 10, QStringLiteral("pcs"), 60));
        QVERIFY(addRunOutput(c, 1, QStringLiteral("Scarf 12"), 10, QStringLiteral("pcs"), 60));
        // "_50%" and "t_5" must match literally, "bun" reaches the product name stored on the
        // runs, and the quotes must be taken as text and not as search syntax. "Sc" and "1" are
        // under three characters and take the scanning path, while "nothing" should give an empty
        // result both ways.
        const QStringList texts{QStringLiteral("Scarf 12"), QStringLiteral("SCARF 120"), QStringLiteral("red"),
                                QStringLiteral("_50%"), QStringLiteral("t_5"), QStringLiteral("15-01-2025"),
                                QStringLiteral("2025-03"), QStringLiteral("PRD-10"), QStringLiteral("draft"),
                                QStringLiteral("bun"), QStringLiteral("Sc"), QStringLiteral("1"),
                                QStringLiteral("nothing"), QStringLiteral("\"quoted\"")};
        // Returns an empty text when all searches agree, otherwise the first text that differs
        // with both results, so the failing comparison explains itself.
        const auto sameAsScan = [&texts]() -> QString {
            for (const QString& text : texts) {
                if (runsFound(text) != runsFoundByScan(text))
                    return QStringLiteral("\"%1\": %2 against %3").arg(text, runsFound(text), runsFoundByScan(text));
            }
            return QString();
        };
        QCOMPARE(sameAsScan(), QString());
        // PRD-101 is found through "scarf 120". PRD-102 holds the exact text but belongs to the
        // other branch until it is moved below.
        QCOMPARE(runsFound(QStringLiteral("Scarf 12")), QStringLiteral("PRD-100\nPRD-101"));
        QCOMPARE(runsFound(QStringLiteral("15-01-2025")), QStringLiteral("PRD-101"));

        // Covers a renamed output, a renumbered run with a new status, a run moved into the
        // branch, a deleted output and a deleted run. All searches are compared after each one, as
        // an index entry left behind or missed would show at once.
        for (const QString& change :
             {QStringLiteral("UPDATE mfg_production_outputs SET product_name='Shawl' WHERE production_id=%1").arg(b),
              QStringLiteral("UPDATE mfg_productions SET status='Completed', production_no='PRD-7' WHERE id=%1").arg(b),
              QStringLiteral("UPDATE mfg_productions SET branch_id=%1 WHERE id=%2").arg(mainBranch()).arg(c),
              QStringLiteral("DELETE FROM mfg_production_outputs WHERE production_id=%1 AND product_id=2").arg(a),
              QStringLiteral("DELETE FROM mfg_productions WHERE id=%1").arg(a)}) {
            QVERIFY2(SqlTest::exec(change), qPrintable(change));
            QCOMPARE(sameAsScan(), QString());
        }
        // PRD-100 is deleted and the output of PRD-101 renamed, so the moved PRD-102 is the one
        // run left holding the text. The renamed output is found under the new run number, PRD-7.
        QCOMPARE(runsFound(QStringLiteral("Scarf 12")), QStringLiteral("PRD-102"));
        QCOMPARE(runsFound(QStringLiteral("shawl")), QStringLiteral("PRD-7"));
    }

    // A file whose search indexes an older version made (a new row's entry written by the
    // one insert trigger) gets the triggers of now at its next open, its entries kept: nothing
    // is indexed again, and the runs written after are found.
    void olderSearchTriggersAreReplacedTheEntriesKept()
    {
        QSqlDatabase db = AccountsFixture::dm().database();
        const int a = addRunRow(QStringLiteral("PRD-200"), QStringLiteral("2025-04-01"), QStringLiteral("Draft"));
        QVERIFY(addRunOutput(a, 1, QStringLiteral("Quilt Blue"), 4, QStringLiteral("pcs"), 30));
        // Counts the index's _docsize table, where FTS5 keeps a row per indexed entry, so the
        // number speaks of the index itself and not of the table it was built from.
        const auto entries = [](const char* index) {
            return SqlTest::scalar(QStringLiteral("SELECT COUNT(*) FROM %1_docsize").arg(QLatin1String(index))).toInt();
        };
        const int runs = entries("mfg_productions_search");
        const int outputs = entries("mfg_production_outputs_search");
        // Both counts must be above zero, otherwise finding them unchanged at the end would say
        // nothing about entries being kept.
        QVERIFY(runs > 0 && outputs > 0);
        for (const char* index : {"mfg_productions_search", "mfg_production_outputs_search"}) {
            const QString name = QLatin1String(index);
            const QString backlog = name + QStringLiteral("_backlog");
            const QString table = name == QLatin1String("mfg_productions_search") ? QStringLiteral("mfg_productions")
                                                                                  : QStringLiteral("mfg_production_outputs");
            const QString columns = name == QLatin1String("mfg_productions_search")
                ? QStringLiteral("production_no, finished_product_name, status, production_date")
                : QStringLiteral("product_name");
            // Turns the column list into the values of the new row: "production_no, status" would
            // become "new.production_no, new.status". The prepend supplies the first "new.", which
            // the replace cannot reach.
            QString values = columns;
            values.replace(QStringLiteral(", "), QStringLiteral(", new.")).prepend(QStringLiteral("new."));
            // True when search_index_hold has a row or the new row's id is already in the backlog.
            // The trigger below then leaves the index alone and notes the id in the backlog as not
            // indexed.
            const QString later = QStringLiteral("(EXISTS (SELECT 1 FROM search_index_hold) OR EXISTS (SELECT 1 FROM %1 "
                                                 "WHERE id = new.id))")
                                      .arg(backlog);
            // Both insert triggers of now go, and the single one made below does the work of the
            // two under the name of the first. ensure() thus meets a trigger with a known name but
            // another body, and a second one that is absent.
            QVERIFY(SqlTest::exec(QStringLiteral("DROP TRIGGER %1_ai").arg(name)));
            QVERIFY(SqlTest::exec(QStringLiteral("DROP TRIGGER %1_ai_later").arg(name)));
            QVERIFY(SqlTest::exec(
                QStringLiteral("CREATE TRIGGER %1_ai AFTER INSERT ON %2 BEGIN INSERT INTO %1(rowid, %3) SELECT new.id, "
                               "%4 WHERE NOT %5; INSERT INTO %6(id, indexed) SELECT new.id, 0 WHERE %5 ON CONFLICT DO "
                               "NOTHING; END")
                    .arg(name, table, columns, values, later, backlog)));
        }
        // Attached after the triggers have been swapped, so the counts below cover what ensure()
        // runs and not this preparation.
        StatementCounter counter(db);
        // Without this check a counter that sees nothing would make the zero counts below pass.
        QVERIFY(counter.isAttached());
        MfgSearch::ensure(db);
        QVERIFY(MfgSearch::indexed(db));
        // 'rebuild' is the FTS5 command that indexes the whole table again, and DROP TABLE would
        // mean an index thrown away. Neither is needed when only the triggers differ.
        QCOMPARE(counter.count(QStringLiteral("'rebuild'")), 0);
        QCOMPARE(counter.count(QStringLiteral("DROP TABLE")), 0);
        for (const char* index : {"mfg_productions_search", "mfg_production_outputs_search"}) {
            // Asks for the names TrigramIndex itself gives, so the check follows that list if it
            // changes. A count of exactly one shows the missing trigger was made again.
            for (const QString& trigger : TrigramIndex::triggerNames(QLatin1String(index)))
                QVERIFY2(SqlTest::scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type='trigger' AND "
                                                        "name=?"),
                                         {trigger})
                                 .toInt()
                             == 1,
                         qPrintable(trigger));
        }
        QCOMPARE(entries("mfg_productions_search"), runs);
        QCOMPARE(entries("mfg_production_outputs_search"), outputs);
        // Written after the replacement, so its entries can only come from the new triggers.
        const int b = addRunRow(QStringLiteral("PRD-201"), QStringLiteral("2025-04-02"), QStringLiteral("Draft"));
        QVERIFY(addRunOutput(b, 1, QStringLiteral("Quilt Green"), 4, QStringLiteral("pcs"), 30));
        QCOMPARE(runsFound(QStringLiteral("Quilt")), runsFoundByScan(QStringLiteral("Quilt")));
        // PRD-200 is found through the entries kept from before and PRD-201 through those just
        // written, so old and new work together in one search.
        QCOMPARE(runsFound(QStringLiteral("Quilt")), QStringLiteral("PRD-200\nPRD-201"));
    }

    // Qt pairs this with headerRule by its name and runs that test once for each row added here.
    void headerRule_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("header");
        QTest::newRow("two words") << "opening_stock"
                                   << "Opening Stock";
        QTest::newRow("short") << "avg_cost"
                               << "Avg Cost";
        QTest::newRow("one word") << "value"
                                  << "Value";
        QTest::newRow("three words") << "consumed_materials_x"
                                     << "Consumed Materials X";
    }

    // The rule turns underscores into spaces and gives every word a capital, as in avg_cost to Avg
    // Cost. Report headers come from the column names of the SQL, so renaming a column there
    // changes the heading on the page.
    void headerRule()
    {
        QFETCH(QString, name);
        QFETCH(QString, header);
        QCOMPARE(MfgReports::headerOf(name), header);
    }
};

ORVANE_TEST_MAIN(TstMfgProductionLists)
#include "tst_mfgproductionlists.moc"
