// Table reports: the pager at the row counts that matter, the totals row (money with its
// minus sign, quantities in their own decimals, columns that do not add up), the CSV file
// byte for byte, and the sales report paged in the database with its count and totals read
// off the interface thread.

#include "reportsfixture.h"
#include "support/testmain.h"

#include "pages/reports/reportcsv.h"
#include "ui/scripteddialogs.h"
#include "ui/uistyle.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

using namespace ReportsFixture;

// Needed so that a list of columns can travel through QTest::addColumn and QFETCH. The macro
// specialises a Qt template and so has to stand at global scope, outside the unnamed namespace
// below.
Q_DECLARE_METATYPE(ReportCells::Column)

namespace {

// Row i reads "R<i>" and i, so a cell tells its place in the whole list and the total of n rows is
// n(n+1)/2. For 0 the list is empty.
QList<QStringList> numberedRows(int n)
{
    QList<QStringList> rows;
    for (int i = 1; i <= n; ++i)
        rows.append({QStringLiteral("R%1").arg(i), QString::number(i)});
    return rows;
}

// A cell without an item reads as empty text, so a missing cell and a blank one look the same to
// the checks.
QString cellText(const QTableWidget* t, int row, int column)
{
    const QTableWidgetItem* it = t->item(row, column);
    return it ? it->text() : QString();
}

} // namespace

// Most tests hand rows straight to the page with setReportRows or storeReportRows, then read the
// table, the pager and the exported file; no query is needed for that. The sales report tests go
// the whole way instead, from rows in the database through a click to the table. In both cases the
// table holds one page of at most 20 rows, plus a Total row when a column adds up.
class TestReportTables : public QObject
{
    Q_OBJECT

    DashboardSession m_session;

private slots:
    void initTestCase() { QVERIFY(m_session.open()); }
    // Also gives the administrator's rights back after the export test, which ends with a viewer
    // as the current employee.
    void init() { resetAsAdmin(m_session); }
    void cleanupTestCase() { m_session.env.reset(); }

    // A page holds 20 rows, so the counts sit on the edges: 20 must not open an empty second page,
    // and 21 must open one with a single row. lastPageRows leaves out the Total row.
    void pagerAtRowCounts_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("firstLabel");
        QTest::addColumn<bool>("nextFirst");
        QTest::addColumn<QString>("lastLabel");
        QTest::addColumn<int>("lastPageRows");
        QTest::newRow("none") << 0 << "No rows for this period" << false << "No rows for this period" << 0;
        QTest::newRow("one full page") << 20 << "Showing 1–20 of 20  •  Page 1 of 1" << false
                                       << "Showing 1–20 of 20  •  Page 1 of 1" << 20;
        QTest::newRow("one more") << 21 << "Showing 1–20 of 21  •  Page 1 of 2" << true
                                  << "Showing 21–21 of 21  •  Page 2 of 2" << 1;
        QTest::newRow("three pages") << 45 << "Showing 1–20 of 45  •  Page 1 of 3" << true
                                     << "Showing 41–45 of 45  •  Page 3 of 3" << 5;
    }
    void pagerAtRowCounts()
    {
        QFETCH(int, rows);
        QFETCH(QString, firstLabel);
        QFETCH(bool, nextFirst);
        QFETCH(QString, lastLabel);
        QFETCH(int, lastPageRows);
        ReportsWidget page;
        const QString key = QStringLiteral("mfg_profit_loss"); // two columns: "Metric", "Amount"
        page.setReportRows(key, numberedRows(rows));
        // The label and the buttons are looked up after this, once the report's page exists;
        // before that the maps would give null.
        QTableWidget* t = page.reportTable(key);
        QLabel* label = page.pageLabels.value(key);
        QPushButton* prev = page.prevBtns.value(key);
        QPushButton* next = page.nextBtns.value(key);
        // The second column of these rows adds up, so there is a Total row whenever there are rows
        // at all.
        const int totalsRow = rows > 0 ? 1 : 0;
        QCOMPARE(label->text(), firstLabel);
        QCOMPARE(t->rowCount(), qMin(rows, 20) + totalsRow);
        QVERIFY(!prev->isEnabled());
        QCOMPARE(next->isEnabled(), nextFirst);
        // The totals of every row, on every page.
        const QString sum = QString::number(rows * (rows + 1) / 2);
        // With 45 rows the total is 45 × 46 / 2 = 1035 on the first page too, although the 20 rows
        // shown there add up to only 210.
        if (rows > 0) {
            QCOMPARE(cellText(t, t->rowCount() - 1, 0), QStringLiteral("Total"));
            QCOMPARE(cellText(t, t->rowCount() - 1, 1), sum);
        }
        // Five clicks are more than the two steps 45 rows need; click() on a disabled button does
        // nothing.
        for (int i = 0; i < 5; ++i)
            next->click(); // beyond the last page changes nothing
        // Called directly, the slot is not protected by the disabled button and has to stop at the
        // last page by itself.
        page.goNextPage(key);
        QCOMPARE(label->text(), lastLabel);
        QCOMPARE(t->rowCount(), lastPageRows + totalsRow);
        QVERIFY(!next->isEnabled());
        if (rows > 20) {
            QVERIFY(prev->isEnabled());
            // For 45 rows the last page begins at 45 - 5 + 1, which is R41.
            QCOMPARE(cellText(t, 0, 0), QStringLiteral("R%1").arg(rows - lastPageRows + 1));
            QCOMPARE(cellText(t, t->rowCount() - 1, 1), sum);
        }
        // A new result starts on its first page.
        page.setReportRows(key, numberedRows(rows));
        QCOMPARE(label->text(), firstLabel);
        // Going back from the first page must leave the page number, counted from zero, at 0 and
        // not at -1.
        page.goPrevPage(key);
        QCOMPARE(page.reportStates.value(key).page, 0);
    }

    // The cells become the second column of a two-column report. With no column kinds given, the
    // texts alone decide whether a column adds up; with kinds given, a column can be declared one
    // that does not.
    void totals_data()
    {
        QTest::addColumn<QStringList>("cells");
        QTest::addColumn<QList<ReportCells::Column>>("columns");
        QTest::addColumn<QString>("total");
        // U+2212 is the typographic minus, a different character from the hyphen, and number
        // parsing has to accept it.
        const QString minus = QString(QChar(0x2212));
        const QString tk = UiStyle::currencySymbol();
        const QList<ReportCells::Column> any;
        QTest::newRow("money") << QStringList{tk + " 1,000.00", tk + " 250.50"} << any
                               << UiStyle::moneyOrZero(1250.5, 2);
        // A loss row written with the program's own minus sign is a number, not text.
        QTest::newRow("money with a loss") << QStringList{tk + " 1,000.00", minus + tk + " 250.50"} << any
                                           << UiStyle::moneyOrZero(749.5, 2);
        QTest::newRow("counts") << QStringList{"3", "4"} << any << "7";
        QTest::newRow("one decimal place") << QStringList{"2.5", "1"} << any << "3.5";
        // The total keeps the decimals of the quantities: 1.250 + 0.125 gives 1.375, not a value
        // cut to two places.
        QTest::newRow("three-decimal quantities") << QStringList{"1.250", "0.125"} << any << "1.375";
        QTest::newRow("negative stock") << QStringList{"-2", "5"} << any << "3";
        // One cell that is not a number blanks the total of its column: a sum of the remaining
        // cells would look complete without being so.
        QTest::newRow("an em dash") << QStringList{"3", QString(QChar(0x2014))} << any << "";
        QTest::newRow("a percentage") << QStringList{"12.5%", "3"} << any << "";
        // Nothing to add gives an empty total, not "0".
        QTest::newRow("all empty") << QStringList{"", ""} << any << "";
        // Both balances read as numbers and would give 250.00, a figure without meaning for a
        // running balance; money(false) keeps the column out.
        QTest::newRow("a balance column") << QStringList{tk + " 100.00", tk + " 150.00"}
                                          << QList<ReportCells::Column>{ReportCells::text(), ReportCells::money(false)}
                                          << "";
        // Ids look like counts, and 1001 + 1002 would be shown as 2003 if the column were not
        // declared as text.
        QTest::newRow("an id column") << QStringList{"1001", "1002"}
                                      << QList<ReportCells::Column>{ReportCells::text(), ReportCells::text()} << "";
    }
    void totals()
    {
        QFETCH(QStringList, cells);
        QFETCH(QList<ReportCells::Column>, columns);
        QFETCH(QString, total);
        ReportsWidget page;
        QList<QStringList> rows;
        for (const QString& c : cells)
            rows.append({QStringLiteral("x"), c});
        // The 2 is the number of columns; the first always takes the word "Total" here.
        const QStringList totals = page.computeTotals(rows, 2, columns);
        QCOMPARE(totals, (QStringList{QStringLiteral("Total"), total}));
        // No column with a total: no totals row on screen.
        page.setReportRows(QStringLiteral("mfg_profit_loss"), rows, columns);
        // Two rows, and a third line only when the second column has a total.
        QCOMPARE(page.reportTable(QStringLiteral("mfg_profit_loss"))->rowCount(), total.isEmpty() ? 2 : 3);
    }

    // A long list kept as values: the texts of a page and the totals are those the rows
    // written out whole would give, the pager counts every row and the CSV holds them all.
    void valueRowsWriteOnlyThePageShown()
    {
        using namespace ReportCells;
        // One column of each kind, with and without a total, so that both ways of adding are
        // compared on all of them.
        const QList<Column> columns{text(), money(), quantity(0), count(), percent(), money(false), count(false)};
        auto rows = std::make_shared<ValueRows>();
        rows->columns = columns;
        // The formatter is stored with the rows, so a page written out later uses the same formats
        // as the first one.
        rows->format = Formatter::current();
        // The amounts carry a third decimal: row 2 holds 0.255 and row 7 holds -70.035. Totals of
        // raw values and totals of shown texts can then differ, which is what the comparison below
        // looks for. Each fifth count is null.
        for (int i = 1; i <= 45; ++i)
            rows->values.append({QStringLiteral("R%1").arg(i), i % 7 == 0 ? -i * 10.005 : i * 0.125 + 0.005,
                                 double(i % 4), i % 5 == 0 ? QVariant() : QVariant(i), i * 1.5, 100.0, i});
        const QList<QStringList> texts = rows->texts();
        QCOMPARE(texts.size(), 45);
        // The arguments are the first row and the number of rows, so this is the second page, rows
        // 21 to 40.
        QCOMPARE(rows->texts(20, 20), texts.mid(20, 20));
        // Twenty rows are asked for and five are left: the range is cut at the end, and a start
        // beyond the end gives an empty list.
        QCOMPARE(rows->texts(40, 20), texts.mid(40));
        QCOMPARE(rows->texts(60, 20), QList<QStringList>());
        // The totals made from values must equal those added up from the written texts, rounding
        // included.
        QCOMPARE(rows->totals(7), rows->format.totalsOf(texts, 7, columns));
        // 1035 less the multiples of five, 225, gives 810. A null is passed over and does not
        // blank the column as an em dash does.
        QCOMPARE(rows->totals(7).value(3), QString::number(45 * 46 / 2 - (5 + 10 + 15 + 20 + 25 + 30 + 35 + 40 + 45)));

        QTemporaryDir dir;
        ReportsWidget page;
        // The key is set directly, so no report is chosen or read. The export takes its headers
        // and rows from this key.
        page.currentReportKey = QStringLiteral("mfg_profit_loss"); // two columns
        page.pageTitleLabel->setText(QStringLiteral("Long list"));
        auto two = std::make_shared<ValueRows>();
        // Two columns, to match the table of the report borrowed here.
        two->columns = {text(), count()};
        two->format = rows->format;
        for (int i = 1; i <= 45; ++i)
            two->values.append({QStringLiteral("R%1").arg(i), i});
        // Values and totals are handed over together: the total of all 45 rows is ready before the
        // first page is written.
        ReportsWidget::StoredRows stored;
        stored.values = two;
        stored.totals = two->totals(2);
        page.storeReportRows(page.currentReportKey, stored, two->columns);
        QTableWidget* t = page.reportTable(page.currentReportKey);
        QCOMPARE(page.pageLabels.value(page.currentReportKey)->text(), QStringLiteral("Showing 1–20 of 45  •  Page 1 of 3"));
        QCOMPARE(t->rowCount(), 21);
        QCOMPARE(cellText(t, 20, 1), QStringLiteral("1035"));
        page.goNextPage(page.currentReportKey);
        page.goNextPage(page.currentReportKey);
        // Two steps forward lead to the third page: rows 41 to 45 and the Total row, six lines in
        // all.
        QCOMPARE(cellText(t, 0, 0), QStringLiteral("R41"));
        QCOMPARE(t->rowCount(), 6);
        Dialogs::ScriptedHandler dialogs;
        // The name is given without an ending, and the export adds ".csv" to it.
        dialogs.answerText(dir.filePath(QStringLiteral("long")));
        page.exportCurrent();
        // The file is written by background work, so the message has to be waited for before the
        // file is opened.
        QTRY_COMPARE(dialogs.count(Dialogs::Kind::Information), 1);
        QFile f(dir.filePath(QStringLiteral("long.csv")));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        QVERIFY(bytes.contains("\"R1\",\"1\"\r\n"));
        // The last page is on screen at this moment, yet the file starts at R1 and ends with the
        // total of the whole list.
        QVERIFY(bytes.endsWith("\"R45\",\"45\"\r\n\"Total\",\"1035\"\r\n"));
    }

    void csvFileByteForByte()
    {
        // A run of characters unfit for a file name becomes one underscore, so " / " gives one and
        // not three.
        QCOMPARE(ReportCsv::safeName(QStringLiteral("Size / Colour Sales")), QStringLiteral("Size_Colour_Sales"));
        QCOMPARE(ReportCsv::safeName(QStringLiteral("a:b*c?\"d<e>f|g\\h\tj")), QStringLiteral("a_b_c_d_e_f_g_h_j"));
        QCOMPARE(ReportCsv::defaultFileName(QStringLiteral("Size / Colour Sales")),
                 QStringLiteral("Size_Colour_Sales_%1.csv").arg(QDate::currentDate().toString(QStringLiteral("yyyyMMdd"))));
        const QStringList headers{QStringLiteral("Name"), QStringLiteral("Qty"), QStringLiteral("Amount")};
        const QString tk = UiStyle::currencySymbol();
        // Each row has its own case. Quotes are doubled and "-2" stays a plain number. A text
        // starting with "=" gets an apostrophe, so that a spreadsheet shows it instead of
        // computing it. A row of two cells is filled up to the three headers, a fourth cell is
        // dropped, and a line break inside a cell stays a bare line feed.
        const QList<QStringList> rows{
            {QStringLiteral("Say \"hi\", ok"), QStringLiteral("-2"), QStringLiteral("%1 1,250.50").arg(tk)},
            {QStringLiteral("=HYPERLINK(\"x\")"), QStringLiteral("3")},
            {QStringLiteral("Line\nbreak"), QStringLiteral("1"), QStringLiteral("x"), QStringLiteral("dropped")},
        };
        const QStringList totals{QStringLiteral("Total"), QStringLiteral("2"), QString()};
        // The three bytes in front are the UTF-8 byte order mark, which tells a spreadsheet how to
        // read the currency sign and Bengali text. arg() and toUtf8() apply to the text alone; the
        // mark is already bytes.
        const QByteArray expected = QByteArray("\xEF\xBB\xBF")
            + QStringLiteral("\"Name\",\"Qty\",\"Amount\"\r\n"
                             "\"Say \"\"hi\"\", ok\",\"-2\",\"%1 1,250.50\"\r\n"
                             "\"'=HYPERLINK(\"\"x\"\")\",\"3\",\"\"\r\n"
                             "\"Line\nbreak\",\"1\",\"x\"\r\n"
                             "\"Total\",\"2\",\"\"\r\n")
                  .arg(tk)
                  .toUtf8();
        QCOMPARE(ReportCsv::rowsFile(headers, rows, totals), expected);
        // Without totals (the balance sheet) no totals line.
        QVERIFY(!ReportCsv::rowsFile(headers, rows, {}).contains("Total"));

        // Written a line at a time by an export's job: the same bytes, and nothing at the
        // name until the file is committed; one thrown away leaves nothing at all.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("lines.csv"));
        {
            // The block ends the writer's life before the file is read back.
            ReportCsv::FileWriter file(path, tk);
            QVERIFY(file.open(headers));
            for (const QStringList& r : rows) {
                file.addLine(r);
                // Flushed after each line, and still nothing may appear under the final name: the
                // lines wait elsewhere until commit().
                QVERIFY(file.flush());
            }
            file.addLine(totals);
            QVERIFY(!QFile::exists(path));
            QVERIFY(file.commit());
        }
        QFile written(path);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), expected);
        written.close();
        // Removed so that whatever the second writer leaves behind would be the only thing in the
        // folder.
        QVERIFY(QFile::remove(path));
        {
            ReportCsv::FileWriter file(path, tk);
            QVERIFY(file.open(headers));
            file.addLine(rows.first());
            QVERIFY(file.flush());
            file.discard();
        }
        // Hidden files are listed too, so a leftover working file with a leading dot would be
        // found.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    // The order of the checks in exportCurrent shows here: first the right, then whether there are
    // rows, then the file name, and last the writing in the background.
    void exportWritesTheStoredRowsThroughTheSaveDialog()
    {
        QTemporaryDir dir;
        ReportsWidget page;
        page.currentReportKey = QStringLiteral("mfg_profit_loss");
        page.pageTitleLabel->setText(QStringLiteral("Size / Colour Sales"));
        // 25 rows fill more than one page, so a file with just the rows on screen would fail.
        // Their total is 25 × 26 / 2 = 325.
        page.setReportRows(page.currentReportKey, numberedRows(25));
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerText(dir.filePath(QStringLiteral("report")));
        page.exportCurrent();
        // value(0) gives an empty request when no dialog was asked for, so the comparison fails
        // instead of reading past the end.
        const Dialogs::Request ask = dialogs.requests(Dialogs::Kind::GetSaveFileName).value(0);
        QCOMPARE(ask.title, QStringLiteral("Export Size / Colour Sales"));
        // The proposed name may have a folder in front of it, so its end is compared.
        QVERIFY(ask.value.endsWith(ReportCsv::defaultFileName(QStringLiteral("Size / Colour Sales"))));
        QCOMPARE(ask.filter, QStringLiteral("CSV Files (*.csv)"));
        QTRY_COMPARE(dialogs.count(Dialogs::Kind::Information), 1);
        QFile f(dir.filePath(QStringLiteral("report.csv")));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF\"Metric\",\"Amount\"\r\n\"R1\",\"1\"\r\n"));
        QVERIFY(bytes.endsWith("\"R25\",\"25\"\r\n\"Total\",\"325\"\r\n"));
        // The message names the file as written, with the added ending, not the name typed into
        // the dialog.
        QCOMPARE(dialogs.last().text, QStringLiteral("Exported successfully:\n") + f.fileName());

        // A folder that cannot be written: a warning, never "Exported successfully".
        dialogs.clear();
        // The folders do not exist, so the file cannot be opened.
        dialogs.answerText(dir.filePath(QStringLiteral("missing/folder/report.csv")));
        page.exportCurrent();
        QTRY_COMPARE(dialogs.count(Dialogs::Kind::Warning), 1);
        QVERIFY(dialogs.last().text.startsWith(QStringLiteral("Could not write file:\n")));
        // The failed export must be over before the next one is started on the same page.
        QTRY_VERIFY(!page.isBusy());

        // Nothing to export, and no right to export.
        dialogs.clear();
        page.setReportRows(page.currentReportKey, {});
        page.exportCurrent();
        QCOMPARE(dialogs.last().text, QStringLiteral("There are no rows to export."));
        // An empty report is turned away before a file name is asked for.
        QCOMPARE(dialogs.count(Dialogs::Kind::GetSaveFileName), 0);
        RoleManager::instance().setCurrentEmployee(QStringLiteral("user-2"), QStringLiteral("viewer"), m_session.biz.mainBranch);
        dialogs.clear();
        // The report is still empty here, so "Permission denied" in place of "There are no rows to
        // export." shows that the right is checked first.
        page.exportCurrent();
        QCOMPARE(dialogs.last().title, QStringLiteral("Permission denied"));
    }

    // The document opens from the "View" column by a single click and from other columns by a
    // double click. The signals are emitted by hand with row and column, so no mouse or visible
    // table is needed.
    void aProductionRowOpensItsDocument()
    {
        ReportsWidget page;
        const QString key = QStringLiteral("mfg_daily_report");
        QList<QStringList> rows{{QStringLiteral(" PRD-0001 "), QStringLiteral("2026-03-01")},
                                {QStringLiteral("   "), QStringLiteral("2026-03-02")},
                                {QStringLiteral("total of March"), QStringLiteral("2026-03-03")}};
        for (QStringList& r : rows) {
            // Filled up to eleven cells, so that "View" lands in column 11, the last of the
            // report's twelve.
            while (r.size() < 11)
                r.append(QString());
            r.append(QStringLiteral("View"));
        }
        page.setReportRows(key, rows);
        QTableWidget* t = page.reportTable(key);
        Dialogs::ScriptedHandler dialogs;
        emit t->cellClicked(0, 3); // a click elsewhere only selects the row
        QCOMPARE(dialogs.requests().size(), 0);
        emit t->cellClicked(0, 11);
        QCOMPARE(dialogs.requests().size(), 1);
        // The number is trimmed before use: the cell holds a space on either side and the title
        // has none.
        QCOMPARE(dialogs.last().title, QStringLiteral("Manufacturing Report — PRD-0001"));
        emit t->cellDoubleClicked(0, 2);
        QCOMPARE(dialogs.requests().size(), 2);
        // A blank production number and a totals row open nothing.
        emit t->cellDoubleClicked(1, 0);
        // A totals row is known by its text, and "total" in lower case with words after it still
        // counts as one.
        emit t->cellDoubleClicked(2, 0);
        emit t->cellClicked(2, 11);
        QCOMPARE(dialogs.requests().size(), 2);
    }

    // "Sales Report" reads one page of the period in the branch; the count and the totals
    // of all 45 rows follow from a job of their own.
    // Invoices of 759.375 each (10.125 kg at 75) show as 759.38: the Total row adds what
    // the rows show, not the unrounded amounts a paisa away from them.
    void salesTotalsAddTheRowsAsShown()
    {
        const int main = m_session.biz.mainBranch;
        // Two invoices of 759.375 make 1518.75 unrounded, but each row shows 759.38, and these add
        // up to 1518.76. The extra paisa is what tells the two ways of adding apart.
        for (int i = 1; i <= 2; ++i)
            QVERIFY(datedSale(QStringLiteral("KG-%1").arg(i), main, QStringLiteral("2026-03-0%1 10:00:00").arg(i), 759.375,
                              759.375));
        ReportsWidget page;
        page.dateFrom->setDate(QDate(2026, 3, 1));
        page.dateTo->setDate(QDate(2026, 3, 31));
        // Attached before the click, so that work ending quickly is still counted.
        QSignalSpy done(&page, &ReportsWidget::backgroundWorkDone);
        page.navTree->setCurrentItem(reportItem(page.navTree, QStringLiteral("sales_report")));
        page.onTreeItemClicked(page.navTree->currentItem(), 0);
        QTableWidget* t = page.reportTable(QStringLiteral("sales_report"));
        QTRY_VERIFY(done.count() >= 1);
        // The Total column, after the Tax and the Returned ones.
        QCOMPARE(cellText(t, 0, 7), UiStyle::moneyOrZero(759.38, 2));
        QCOMPARE(cellText(t, t->rowCount() - 1, 7), UiStyle::moneyOrZero(1518.76, 2));
    }

    void salesReportPagesInTheDatabase()
    {
        const int main = m_session.biz.mainBranch;
        // Days run over 1 to 28, so every invoice lies in March: number 28 falls on the 1st and
        // number 1 on the 2nd. Odd invoices are paid in full and the 22 even ones leave 60 each.
        for (int i = 1; i <= 45; ++i)
            QVERIFY(datedSale(QStringLiteral("INV-%1").arg(i, 3, 10, QLatin1Char('0')), main,
                              QStringLiteral("2026-03-%1 10:%2:00").arg(1 + i % 28, 2, 10, QLatin1Char('0')).arg(i % 60, 2, 10, QLatin1Char('0')),
                              100, i % 2 ? 100 : 40));
        // The last second of the last day belongs to the period, and the first second of April
        // does not. A range that stopped at the start of 31 March would lose this sale.
        QVERIFY(datedSale(QStringLiteral("INV-LAST"), main, QStringLiteral("2026-03-31 23:59:59"), 10, 0));
        QVERIFY(datedSale(QStringLiteral("INV-NEXT"), main, QStringLiteral("2026-04-01 00:00:00"), 7, 0));
        // Inside the period but in the second branch: counting it would give 47 rows instead of
        // 46.
        QVERIFY(datedSale(QStringLiteral("INV-OTHER"), m_session.biz.secondBranch, QStringLiteral("2026-03-05 10:00:00"), 9, 0));

        ReportsWidget page;
        page.dateFrom->setDate(QDate(2026, 3, 1));
        page.dateTo->setDate(QDate(2026, 3, 31));
        QSignalSpy done(&page, &ReportsWidget::backgroundWorkDone);
        page.navTree->setCurrentItem(reportItem(page.navTree, QStringLiteral("sales_report")));
        page.onTreeItemClicked(page.navTree->currentItem(), 0);
        QTableWidget* t = page.reportTable(QStringLiteral("sales_report"));
        QTRY_VERIFY(done.count() >= 1);
        QLabel* label = page.pageLabels.value(QStringLiteral("sales_report"));
        QCOMPARE(label->text(), QStringLiteral("Showing 1–20 of 46  •  Page 1 of 3"));
        QCOMPARE(t->rowCount(), 21);
        QCOMPARE(cellText(t, 0, 1), QStringLiteral("INV-LAST")); // newest first
        QCOMPARE(cellText(t, 0, 0), QStringLiteral("2026-03-31"));
        // A column of what returns took off sits before the total it lowered.
        QCOMPARE(cellText(t, 0, 11), QStringLiteral("Due"));
        const int last = t->rowCount() - 1;
        QCOMPARE(cellText(t, last, 0), QStringLiteral("Total"));
        QCOMPARE(cellText(t, last, 5), UiStyle::moneyOrZero(0, 2)); // no tax
        QCOMPARE(cellText(t, last, 6), UiStyle::moneyOrZero(0, 2));
        // 45 invoices of 100 and the one of 10. The April sale of 7 or the other branch's 9 would
        // show up in this figure.
        QCOMPARE(cellText(t, last, 7), UiStyle::moneyOrZero(4510, 2));
        // The amounts still owed: 22 × 60 + 10 = 1330.
        QCOMPARE(cellText(t, last, 9), UiStyle::moneyOrZero(22 * 60 + 10, 2));
        // Invoice numbers have no total, so the cell stays blank.
        QCOMPARE(cellText(t, last, 1), QString());
        // The label is checked straight after the clicks without a wait, so turning the page has
        // to finish within the click itself.
        page.nextBtns.value(QStringLiteral("sales_report"))->click();
        page.nextBtns.value(QStringLiteral("sales_report"))->click();
        QCOMPARE(label->text(), QStringLiteral("Showing 41–46 of 46  •  Page 3 of 3"));
        QCOMPARE(t->rowCount(), 7);
        // The last page repeats the total of the period, not the sum of its own six rows.
        QCOMPARE(cellText(t, 6, 7), UiStyle::moneyOrZero(4510, 2));

        // The whole period goes into the file, with the totals line; the job writes it.
        QTemporaryDir dir;
        Dialogs::ScriptedHandler dialogs;
        // An ending in capitals is recognised, so the name is kept as typed and no second ".csv"
        // follows.
        dialogs.answerText(dir.filePath(QStringLiteral("sales.CSV")));
        page.exportCurrent();
        QTRY_COMPARE(dialogs.count(Dialogs::Kind::Information), 1);
        QCOMPARE(dialogs.last().text, QStringLiteral("Exported successfully:\n") + dir.filePath(QStringLiteral("sales.CSV")));
        QFile f(dir.filePath(QStringLiteral("sales.CSV")));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = f.readAll().split('\n');
        // Splitting at each line feed leaves one empty piece behind the last line, hence the extra
        // 1. The count holds because no cell here contains a line break.
        QCOMPARE(lines.size(), 1 + 46 + 1 + 1); // header, rows, totals, the end after the last CR LF
        QVERIFY(lines.at(1).startsWith("\"2026-03-31\",\"INV-LAST\""));
        QVERIFY(lines.at(47).startsWith("\"Total\",\"\",\"\""));
        QVERIFY(lines.at(47).contains(UiStyle::moneyOrZero(4510, 2).toUtf8()));
        QVERIFY(!f.fileName().endsWith(QLatin1String(".csv.csv")));

        // The page and the summary search the branch's date index; nothing scans the sales.
        const auto statement = page.reportStates.value(QStringLiteral("sales_report")).statement;
        QVERIFY(statement);
        // The query of a page and the query of the count are put together from the same stored
        // parts. They share fromWhere, so both see the same rows and take the same bound values.
        for (const QString& sql : {QStringLiteral("SELECT %1 %2 %3 LIMIT 20")
                                       .arg(statement->cells.join(QLatin1Char(',')), statement->fromWhere,
                                            statement->orderBy),
                                   QStringLiteral("SELECT COUNT(*), TOTAL(sales.total) %1").arg(statement->fromWhere)}) {
            QSqlQuery plan(FixtureBasics::db());
            QVERIFY(plan.prepare(QStringLiteral("EXPLAIN QUERY PLAN ") + sql));
            // Values are bound by position, from 0, in the order in which the condition uses them.
            for (int i = 0; i < statement->binds.size(); ++i)
                plan.bindValue(i, statement->binds.at(i));
            QVERIFY(plan.exec());
            QString detail;
            while (plan.next())
                detail += plan.value(3).toString() + QLatin1Char('\n');
            // Either wording is accepted: a query that needs columns outside the index must also
            // visit the table, while one that finds all it needs in the index is reported as
            // covering.
            QVERIFY2(detail.contains(QLatin1String("USING INDEX idx_sales_branch_date_total"))
                         || detail.contains(QLatin1String("USING COVERING INDEX idx_sales_branch_date_total")),
                     qPrintable(detail));
            QVERIFY2(!detail.contains(QLatin1String("SCAN sales")), qPrintable(detail));
        }
    }
};

ORVANE_TEST_MAIN(TestReportTables)
#include "tst_reporttables.moc"
