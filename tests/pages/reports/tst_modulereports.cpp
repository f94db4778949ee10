// The manufacturing and restaurant reports: a production row opening its document (amount
// in words, saved as PDF), the twelve lines of the manufacturing profit and loss and what a
// line that cannot be read shows, empty reports on a shop without manufacturing, and the
// restaurant's daily takings and food cost in the current branch.

#include "reportsfixture.h"
#include "support/testmain.h"

#include "auth/rolemanager.h"
#include "restaurant/restaurantschema.h"
#include "ui/scripteddialogs.h"
#include "ui/uistyle.h"

#include <QStandardPaths>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QtTest>

using namespace ReportsFixture;

namespace {

// A production of the main branch with one output and one consumed material.
qint64 production(const char* no, const char* date, const char* status, double labour, double other, double materialCost,
                  int productId = 0, const QVariant& notes = QVariant())
{
    // Seven values are bound and two are fixed: the unit cost is 5 and the rejected quantity 0,
    // whatever the other costs are. The total is labour + other + material, so (1000, 5, 1050000)
    // is stored as 1051005. The branch is looked up as the main one, so a production never belongs
    // to the second branch.
    exec(QStringLiteral("INSERT INTO mfg_productions (production_no, production_date, status, labour_cost, other_cost, "
                        "total_cost, unit_cost, rejected_qty, notes, branch_id) VALUES (?, ?, ?, ?, ?, ?, 5, 0, ?, "
                        "(SELECT id FROM branches WHERE is_main=1))"),
         {QString::fromLatin1(no), QString::fromLatin1(date), QString::fromLatin1(status), labour, other,
          labour + other + materialCost, notes});
    // The id is read back by production number, so a number must be used only once within a test;
    // init() empties the table between tests.
    const qint64 id = scalar(QStringLiteral("SELECT id FROM mfg_productions WHERE production_no=?"),
                             {QString::fromLatin1(no)})
                          .toLongLong();
    // The output line is the same for each production: 12.5 kg of a product whose name holds angle
    // brackets, so that a document which failed to escape it would lose "<Box>" as a tag. With
    // product id 0 the output points at no stocked item.
    exec(QStringLiteral("INSERT INTO mfg_production_outputs (production_id, product_id, product_name, output_qty, unit, "
                        "unit_cost, line_cost) VALUES (?, ?, 'Biscuit <Box>', 12.5, 'kg', 8, 100)"),
         {id, productId});
    // Two units at half the material cost each, so quantity × unit cost gives back materialCost:
    // 40 is stored as 2 × 20.
    exec(QStringLiteral("INSERT INTO mfg_production_materials (production_id, material_code, consumed_qty, unit_cost, "
                        "line_cost) VALUES (?, 'FLOUR', 2, ?, ?)"),
         {id, materialCost / 2, materialCost});
    return id;
}

// Puts in one order and returns whether the insert worked, so callers wrap it in QVERIFY. Discount
// 5, VAT 2 and service charge 1 are fixed, and the grand total is stored as passed, not worked out
// from them. No table, waiter or number of persons is set here.
bool order(const char* no, int branch, const char* status, const char* at, double subtotal, double grand)
{
    // The values follow the order of the placeholders, not of the parameters: branch is the second
    // parameter but the last value.
    return exec(QStringLiteral("INSERT INTO rst_orders (order_no, status, created_at, subtotal, discount, vat, "
                               "service_charge, grand_total, branch_id) VALUES (?, ?, ?, ?, 5, 2, 1, ?, ?)"),
                {QString::fromLatin1(no), QString::fromLatin1(status), QString::fromLatin1(at), subtotal, grand, branch});
}

} // namespace

// One session is opened for the whole run and put back to a known state before each test, so tests
// add only the rows they need and do not depend on the order they run in.
class TestModuleReports : public QObject
{
    Q_OBJECT

    DashboardSession m_session;

    // Opens a report and checks that its key has a page label. QVERIFY returns only from the
    // function it stands in, so a failure here is recorded while the calling test goes on to its
    // next line.
    void show(ReportsWidget& page, const QString& key)
    {
        ReportsTestAccess::show(page, key);
        QVERIFY(page.pageLabels.value(key));
    }

private slots:
    void initTestCase() { QVERIFY(m_session.open()); }
    // Qt Test calls this before each test function and before each data row, so amountInWords also
    // starts from a fresh state for each amount.
    void init()
    {
        // Signs the admin in again, which also undoes the viewer that
        // savingTheDocumentNeedsTheExportRight() leaves as the current employee.
        resetAsAdmin(m_session);
        // The restaurant tables have to exist before the loop below can empty them.
        Restaurant::ensureSchemaOnAppDb();
        // A table name cannot be a bound value, so it is put into the text; the names are the
        // literals of this list. rst_tables is not among them, because
        // everyModuleReportReadsItsRows() takes its lowest id for orders and reservations.
        for (const char* table : {"mfg_productions", "mfg_production_outputs", "mfg_production_materials",
                                  "mfg_raw_materials", "mfg_purchases", "mfg_stock_ledger", "mfg_recipes",
                                  "rst_orders", "rst_order_items", "rst_reservations"})
            exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table)));
    }
    void cleanupTestCase() { m_session.env.reset(); }

    // Amounts are worded in crore (10,000,000), lakh (100,000), thousand and hundred. The rows fix
    // three rules: the fraction is cut and not rounded (0.75 is Zero, 123,456,789.99 ends in
    // Eighty Nine), the sign is dropped, and "and" stands before a last part below one hundred.
    void amountInWords_data()
    {
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("words");
        QTest::newRow("below one") << 0.75 << "Zero Only (TK.)";
        QTest::newRow("negative") << -250.75 << "Two Hundred and Fifty Only (TK.)";
        QTest::newRow("105") << 105.0 << "One Hundred and Five Only (TK.)";
        QTest::newRow("1,005") << 1005.0 << "One Thousand and Five Only (TK.)";
        QTest::newRow("1,105") << 1105.0 << "One Thousand One Hundred and Five Only (TK.)";
        QTest::newRow("one lakh") << 100000.0 << "One Lakh Only (TK.)";
        // 1,050,005 is 10 lakh (1,000,000) + 50 thousand + 5; with no hundreds in it, "and" comes
        // straight before Five.
        QTest::newRow("1,050,005") << 1050005.0 << "Ten Lakh Fifty Thousand and Five Only (TK.)";
        QTest::newRow("123,456,789.99")
            << 123456789.99 << "Twelve Crore Thirty Four Lakh Fifty Six Thousand Seven Hundred and Eighty Nine Only (TK.)";
        // The number of crores has its own wording once it passes a thousand: 1,500 is said in
        // hundreds, while 2,000 and 2,345 are said in thousands.
        QTest::newRow("1,500 crore") << 15000000000.0 << "Fifteen Hundred Crore Only (TK.)";
        QTest::newRow("2,000 crore") << 20000000000.0 << "Two Thousand Crore Only (TK.)";
        // 23,450,000,021 is 2,345 crore with 21 left over. The number of crores takes an "and" of
        // its own, and so does the rest, which gives two in one sentence.
        QTest::newRow("2,345 crore and 21")
            << 23450000021.0 << "Two Thousand Three Hundred and Forty Five Crore and Twenty One Only (TK.)";
    }
    void amountInWords()
    {
        QFETCH(double, amount);
        QFETCH(QString, words);
        QCOMPARE(ReportsWidget::mfgAmountWords(amount), words);
    }

    void aProductionRowOpensItsDocumentAndSavesIt()
    {
        // The total of 1,051,005 passes through lakh, thousand and a last part below one hundred,
        // and the notes hold markup, so one record covers both the wording and the escaping. It
        // has no recipe, which the row shows as "Direct (no recipe)".
        production("PRD-7", "2026-03-05 14:30:00", "Draft", 1000, 5, 1050000, 0, QStringLiteral("<b>urgent</b>"));
        ReportsWidget page;
        show(page, QStringLiteral("mfg_daily_report"));
        QTableWidget* t = page.reportTable(QStringLiteral("mfg_daily_report"));
        QCOMPARE(reportCell(t, 0, 0), QStringLiteral("PRD-7"));
        // The stored time of day, 14:30:00, is left out of the row.
        QCOMPARE(reportCell(t, 0, 1), QStringLiteral("2026-03-05"));
        QCOMPARE(reportCell(t, 0, 3), QStringLiteral("Direct (no recipe)"));
        QCOMPARE(reportCell(t, 0, 10), page.money(1051005));

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("prd7"));
        Dialogs::ScriptedHandler dialogs;
        QString shown;
        // The answers must be queued before the double click, because the document is a modal
        // dialog and the handler runs this function in place of a user. The view's text is copied
        // here, while the dialog is at hand, and checked after it has closed.
        dialogs.answerDialog([&](QDialog* d) {
            if (auto* view = d->findChild<QTextBrowser*>(QStringLiteral("mfgReportView")))
                shown = view->toPlainText();
            // The button is found by its caption, so renaming "Save PDF" means changing this test
            // too. The click runs the whole save inside this function: the file name question and
            // the closing message take the two answers queued below.
            for (QPushButton* b : d->findChildren<QPushButton*>())
                if (b->text() == QLatin1String("Save PDF"))
                    b->click();
            return int(QDialog::Accepted);
        });
        // The path is given without a suffix; the file is later looked for as prd7.pdf, so the
        // page has to add ".pdf" itself.
        dialogs.answerText(path);
        dialogs.answerButton(QMessageBox::Ok);
        // Any cell of the row will do; column 4 has no special part here. The checks below rely on
        // the document having been opened and closed by the time emit returns.
        emit t->cellDoubleClicked(0, 4);
        QCOMPARE(dialogs.count(Dialogs::Kind::Exec), 1);
        QCOMPARE(dialogs.requests(Dialogs::Kind::Exec).first().title, QStringLiteral("Manufacturing Report — PRD-7"));
        // The document writes the date as 05 Mar 2026, where the table shows 2026-03-05.
        QVERIFY(shown.contains(QStringLiteral("05 Mar 2026")));
        QVERIFY(shown.contains(QStringLiteral("[Draft]")));
        QVERIFY(shown.contains(QStringLiteral("<b>urgent</b>"))); // shown as text, not as markup
        QVERIFY(shown.contains(QStringLiteral("Biscuit <Box>")));
        // The unit is stored as "kg" and shown with a capital.
        QVERIFY(shown.contains(QStringLiteral("12.5 Kg")));
        QVERIFY(shown.contains(QStringLiteral("1,051,005.00")));
        QVERIFY(shown.contains(QStringLiteral("In Word of Grand Total : Ten Lakh Fifty One Thousand and Five Only (TK.)")));
        // The request's value is the name the page proposed: the Downloads folder with the
        // production number in the file name. It is separate from the path the script answered
        // with, which decides where the file goes.
        const QList<Dialogs::Request> saves = dialogs.requests(Dialogs::Kind::GetSaveFileName);
        QCOMPARE(saves.size(), 1);
        QCOMPARE(saves.first().value, QDir(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation)).filePath(QStringLiteral("manufacturing_PRD-7.pdf")));
        const QFileInfo pdf(path + QStringLiteral(".pdf"));
        QVERIFY(pdf.exists());
        // A file that was created but never written to would pass exists(), so the size is checked
        // as well.
        QVERIFY(pdf.size() > 0);
        QCOMPARE(dialogs.last().kind, Dialogs::Kind::Information);
        QCOMPARE(dialogs.last().text, QStringLiteral("PDF saved:\n") + pdf.filePath());

        // The HTML itself carries every stored text escaped.
        const QString html = page.buildMfgReportHtml(true, QStringLiteral("PRD-7"));
        // The plain text above shows what a reader sees; this looks at the source, where the
        // brackets must stand as entities.
        QVERIFY(html.contains(QStringLiteral("&lt;b&gt;urgent&lt;/b&gt;")));
        QVERIFY(html.contains(QStringLiteral("Biscuit &lt;Box&gt;")));
        // Another branch's user finds nothing under that number.
        QVERIFY(page.buildMfgReportHtml(false, QStringLiteral("PRD-404")).contains(QStringLiteral("No manufacturing/production records found")));
    }

    // The document's output asks the reports' own rights: a viewer may print, not export.
    void savingTheDocumentNeedsTheExportRight()
    {
        production("PRD-8", "2026-03-06", "Completed", 10, 0, 20);
        // The role is changed before the page is made, so page and document both work under the
        // viewer's rights, in the same branch as the production.
        RoleManager::instance().setCurrentEmployee(QStringLiteral("user-2"), QStringLiteral("viewer"),
                                                   m_session.biz.mainBranch);
        ReportsWidget page;
        Dialogs::ScriptedHandler dialogs;
        // No file name is queued, since the right has to be checked before the question is asked:
        // the counts below expect no file dialog and one warning.
        dialogs.answerDialog([](QDialog* d) {
            for (QPushButton* b : d->findChildren<QPushButton*>())
                if (b->text() == QLatin1String("Save PDF"))
                    b->click();
            return int(QDialog::Accepted);
        });
        // Opens the document directly by its number, so no report has to be shown and no row
        // double-clicked.
        page.showMfgDetail(QStringLiteral("PRD-8"));
        QCOMPARE(dialogs.count(Dialogs::Kind::GetSaveFileName), 0);
        QCOMPARE(dialogs.count(Dialogs::Kind::Warning), 1);
        QCOMPARE(dialogs.requests(Dialogs::Kind::Warning).first().title, QStringLiteral("Permission denied"));
    }

    void profitAndLossHasTwelveLines()
    {
        const int main = m_session.biz.mainBranch;
        const int cake = stockedItem(QStringLiteral("Cake"), 0);
        // The output carries the cake's item id, which ties the sale below to a produced item. Its
        // total is 10 + 0 + 40 = 50.
        production("PRD-1", "2026-03-02", "Completed", 10, 0, 40, cake);
        QVERIFY(datedSale(QStringLiteral("S-1"), main, QStringLiteral("2026-03-10 10:00:00"), 300, 300));
        // Three cakes at a unit cost of 20 sold for 300: the cost of goods is 60 and the gross
        // profit 300 - 60 = 240, the figures checked in rows 4, 5 and 7.
        QVERIFY(exec(QStringLiteral("INSERT INTO sale_lines (sale_id, item_id, item_name, qty, unit_cost, line_total) "
                                    "VALUES ('S-1', ?, 'Cake', 3, 20, 300)"),
                     {cake}));
        ReportsWidget page;
        QTableWidget* t = page.reportTable(QStringLiteral("mfg_profit_loss"));
        show(page, QStringLiteral("mfg_profit_loss"));
        QCOMPARE(t->rowCount(), 12); // no totals row: the lines are different measures
        QCOMPARE(reportCell(t, 3, 1), page.money(50));  // total production cost
        QCOMPARE(reportCell(t, 4, 1), page.money(300)); // revenue of produced goods
        QCOMPARE(reportCell(t, 5, 1), page.money(60));
        QCOMPARE(reportCell(t, 7, 0), QStringLiteral("Manufacturing Gross Profit"));
        QCOMPARE(reportCell(t, 7, 1), page.money(240));
        QCOMPARE(reportCell(t, 11, 0), QStringLiteral("Supplier Due (current balance)"));

        // A line that cannot be read is not a zero, and what is made from it stays blank.
        QVERIFY(exec(QStringLiteral("ALTER TABLE mfg_productions RENAME TO mfg_productions_away")));
        // With the productions table renamed, the statements that read it fail, and the same table
        // widget is filled again with what is left.
        show(page, QStringLiteral("mfg_profit_loss"));
        // The name is put back before anything is compared: a failed QCOMPARE leaves the test at
        // once, and the later tests would then find no productions table.
        QVERIFY(exec(QStringLiteral("ALTER TABLE mfg_productions_away RENAME TO mfg_productions")));
        QCOMPARE(t->rowCount(), 12);
        // The dash marks the line whose own statement failed; rows 7 and 9 are worked out from
        // other lines and stay empty.
        QCOMPARE(reportCell(t, 4, 1), QStringLiteral("—"));
        QCOMPARE(reportCell(t, 7, 1), QString());
        QCOMPARE(reportCell(t, 9, 1), QString());
        QCOMPARE(reportCell(t, 0, 1), page.money(0)); // the ledger is there, and empty
    }

    // One record of each kind: every report's statement reads it (a statement that does not
    // prepare would show an empty page without a word).
    void everyModuleReportReadsItsRows()
    {
        const int main = m_session.biz.mainBranch;
        const int bread = stockedItem(QStringLiteral("Bread"), 0);
        production("PRD-2", "2026-03-03 09:00:00", "Completed", 10, 5, 40, bread);
        // production() stores no rejects, so they are set here; at the fixed unit cost of 5, two
        // rejects make the waste value of 10 checked at the end.
        exec(QStringLiteral("UPDATE mfg_productions SET rejected_qty=2 WHERE production_no='PRD-2'"));
        QVERIFY(exec(QStringLiteral("INSERT INTO mfg_raw_materials (code, name, base_unit, min_stock) "
                                    "VALUES ('FLOUR', 'Flour', 'KG', 5)")));
        // The balance is 10 in, less 1 consumed and 1 wasted, so 8. That is above the minimum of 5
        // given to FLOUR, which is why the stock report says OK.
        QVERIFY(exec(QStringLiteral("INSERT INTO mfg_stock_ledger (transaction_date, material_code, transaction_type, "
                                    "reference_no, qty_in, qty_out, unit_cost, total_value, branch_id) VALUES "
                                    "('2026-03-02', 'FLOUR', 'Purchase', 'MP-1', 10, 0, 20, 200, ?), "
                                    "('2026-03-04', 'FLOUR', 'Sale Consume', 'O-1', 0, 1, 20, 20, ?), "
                                    "('2026-03-05', 'FLOUR', 'Waste', 'W-1', 0, 1, 20, 20, ?)"),
                     {main, main, main}));
        // The same MP-1 as in the ledger's purchase line; 200 less 50 paid leaves the 150 due.
        QVERIFY(exec(QStringLiteral("INSERT INTO mfg_purchases (purchase_no, purchase_date, supplier, net_total, "
                                    "paid_amount, due_amount, status, branch_id) VALUES ('MP-1', '2026-03-02', 'Mill', "
                                    "200, 50, 150, 'Posted', ?)"),
                     {main}));
        QVERIFY(exec(QStringLiteral("INSERT INTO mfg_recipes (recipe_code, recipe_name, batch_size, expected_output, "
                                    "status) VALUES ('R-1', 'Bread loaf', 10, 9, 'Active')")));
        QVERIFY(order("O-1", main, "Completed", "2026-03-10 12:00:00", 100, 96));
        QVERIFY(order("O-2", main, "Cancelled", "2026-03-11 12:00:00", 10, 10));
        // There is no WHERE, so both orders get the table, waiter and persons that order() leaves
        // unset.
        exec(QStringLiteral("UPDATE rst_orders SET table_id=(SELECT MIN(id) FROM rst_tables), table_name='T1', "
                            "waiter_name='Rafi', persons=3"));
        const qint64 o1 = scalar(QStringLiteral("SELECT id FROM rst_orders WHERE order_no='O-1'")).toLongLong();
        const qint64 o2 = scalar(QStringLiteral("SELECT id FROM rst_orders WHERE order_no='O-2'")).toLongLong();
        // Toast is accepted at 12:00 and ready at 12:12, which gives the 12 minutes of the kitchen
        // report. Soup belongs to the cancelled order and has no times, and it is the name the
        // cancellation report must show.
        QVERIFY(exec(QStringLiteral("INSERT INTO rst_order_items (order_id, item_id, name, qty, line_total, cost_snapshot, "
                                    "kitchen_station, kitchen_status, accepted_at, ready_at) VALUES "
                                    "(?, ?, 'Toast', 2, 100, 30, 'Grill', 'Served', '2026-03-10 12:00:00', "
                                    "'2026-03-10 12:12:00'), (?, 0, 'Soup', 1, 10, 0, '', 'Cancelled', NULL, NULL)"),
                     {o1, bread, o2}));
        QVERIFY(exec(QStringLiteral("INSERT INTO rst_reservations (name, phone, reserved_at, persons, table_id) "
                                    "VALUES ('Karim', '017', '2026-03-12 19:00:00', 4, (SELECT MIN(id) FROM rst_tables))")));
        ReportsWidget page;
        for (const char* key :
             {"mfg_daily_report", "mfg_raw_stock", "mfg_raw_ledger", "mfg_purchase_register", "mfg_supplier_due",
              "mfg_recipe_cost", "mfg_consumption", "mfg_work_orders", "mfg_production_cost", "mfg_finished_stock",
              "mfg_waste", "rst_daily_sales", "rst_by_type", "rst_by_waiter", "rst_by_table", "rst_by_floor",
              "rst_item_sales", "rst_category_sales", "rst_hourly", "rst_cancel", "rst_charges", "rst_kitchen_perf",
              "rst_ingredient_consume", "rst_food_cost", "rst_waste", "rst_table_turnover", "rst_reservations"}) {
            show(page, QString::fromLatin1(key));
            // The key is the failure message, so a failed run names the report that came up empty.
            QVERIFY2(page.reportTable(QString::fromLatin1(key))->rowCount() > 0, key);
        }
        // A few cells that only these statements make.
        show(page, QStringLiteral("rst_kitchen_perf"));
        QCOMPARE(reportCell(page.reportTable(QStringLiteral("rst_kitchen_perf")), 0, 2), QStringLiteral("12"));
        show(page, QStringLiteral("rst_hourly"));
        QCOMPARE(reportCell(page.reportTable(QStringLiteral("rst_hourly")), 0, 0), QStringLiteral("12:00"));
        show(page, QStringLiteral("rst_cancel"));
        QCOMPARE(reportCell(page.reportTable(QStringLiteral("rst_cancel")), 0, 2), QStringLiteral("Soup"));
        show(page, QStringLiteral("mfg_raw_stock"));
        QCOMPARE(reportCell(page.reportTable(QStringLiteral("mfg_raw_stock")), 0, 3), QStringLiteral("8"));
        QCOMPARE(reportCell(page.reportTable(QStringLiteral("mfg_raw_stock")), 0, 8), QStringLiteral("OK"));
        show(page, QStringLiteral("mfg_waste"));
        QCOMPARE(reportCell(page.reportTable(QStringLiteral("mfg_waste")), 0, 7), page.money(10)); // 2 × 5
    }

    // init() has emptied the tables and nothing is added here. A row count of 0 also means that an
    // empty report gets no totals row, and the label has to say why the page is blank.
    void emptyShopGivesEmptyReports()
    {
        ReportsWidget page;
        for (const char* key : {"mfg_daily_report", "mfg_raw_ledger", "mfg_finished_stock", "mfg_expiry", "mfg_audit",
                                "rst_daily_sales", "rst_waste", "rst_ingredient_consume", "rst_reservations"}) {
            show(page, QString::fromLatin1(key));
            QCOMPARE(page.reportTable(QString::fromLatin1(key))->rowCount(), 0);
            QCOMPARE(page.pageLabels.value(QString::fromLatin1(key))->text(), QStringLiteral("No rows for this period"));
        }
    }

    void restaurantTakingsInTheCurrentBranch()
    {
        const int main = m_session.biz.mainBranch;
        // Each order tests one limit. O-1 is the billed one, O-2 is cancelled, O-3 is open and
        // falls in the last second of the day, O-4 is in the other branch, and O-5 is at the first
        // moment of April, just after the period.
        QVERIFY(order("O-1", main, "Completed", "2026-03-10 12:00:00", 100, 96));
        QVERIFY(order("O-2", main, "Cancelled", "2026-03-10 13:00:00", 50, 46));
        QVERIFY(order("O-3", main, "Pending", "2026-03-10 23:59:59", 20, 16));
        QVERIFY(order("O-4", m_session.biz.secondBranch, "Completed", "2026-03-10 12:00:00", 900, 896));
        QVERIFY(order("O-5", main, "Completed", "2026-04-01 00:00:00", 70, 66));
        const qint64 o1 = scalar(QStringLiteral("SELECT id FROM rst_orders WHERE order_no='O-1'")).toLongLong();
        // Tea sold for 0, so its percentage would divide by zero and must come out as 0.0%. Rice
        // costs 25 on a sale of 100, which is 25.0%.
        QVERIFY(exec(QStringLiteral("INSERT INTO rst_order_items (order_id, name, qty, line_total, cost_snapshot, "
                                    "kitchen_status) VALUES (?, 'Tea', 2, 0, 0, 'Served'), (?, 'Rice', 1, 100, 25, 'Served')"),
                     {o1, o1}));
        ReportsWidget page;
        QTableWidget* daily = page.reportTable(QStringLiteral("rst_daily_sales"));
        show(page, QStringLiteral("rst_daily_sales"));
        // A third row would mean that O-5 had been let in with a day of its own; if O-4 were
        // counted, its 900 would show in the money below.
        QCOMPARE(daily->rowCount(), 2); // the day and the totals
        const QStringList day{reportCell(daily, 0, 0), reportCell(daily, 0, 1), reportCell(daily, 0, 2),
                              reportCell(daily, 0, 3), reportCell(daily, 0, 4), reportCell(daily, 0, 8)};
        // Three orders, one billed: the money is the billed one's (the cancelled and the open
        // orders sold nothing).
        QCOMPARE(day, QStringList({"2026-03-10", "3", "1", "1", page.money(100), page.money(96)}));

        QTableWidget* food = page.reportTable(QStringLiteral("rst_food_cost"));
        show(page, QStringLiteral("rst_food_cost"));
        QMap<QString, QString> percent;
        // Rows are looked up by item name, so the test does not depend on the order in which the
        // report lists them.
        for (int r = 0; r < food->rowCount(); ++r)
            percent.insert(reportCell(food, r, 0), reportCell(food, r, 4));
        QCOMPARE(percent.value(QStringLiteral("Tea")), QStringLiteral("0.0%"));
        QCOMPARE(percent.value(QStringLiteral("Rice")), QStringLiteral("25.0%"));
        QCOMPARE(percent.value(QStringLiteral("Total")), QString()); // a percentage never adds up

        // order() sets no table, so the orders gather under "(No Table)". The 2 are O-1 and O-3:
        // this report counts the open order, although it adds nothing to the daily takings.
        QTableWidget* byTable = page.reportTable(QStringLiteral("rst_by_table"));
        show(page, QStringLiteral("rst_by_table"));
        QCOMPARE(reportCell(byTable, 0, 0), QStringLiteral("(No Table)"));
        QCOMPARE(reportCell(byTable, 0, 1), QStringLiteral("2")); // the cancelled one left out
    }
};

// Supplies the program's main(). The moc file is included after it because a class with Q_OBJECT
// that is declared in a .cpp needs its generated code in the same translation unit.
ORVANE_TEST_MAIN(TestModuleReports)
#include "tst_modulereports.moc"
