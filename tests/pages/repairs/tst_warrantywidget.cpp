/*
 * Checks the warranty register's pages, filters, figures, search, export and details dialog, and
 * the query behind a search's first rows. seedThirty() counts its end dates from today, so its
 * split into 20 expired, 5 expiring and 5 later lines holds on any day, and the expected counts
 * come from that split. Lines are listed by end date, the earliest first, which decides the line
 * that a row number stands for. A search answers in two steps, first rows at once and the whole
 * list from a background read, so its checks poll for the result.
 */
#include "data/duesfixture.h"
#include "support/heldbackgroundreads.h"
#include "support/testmain.h"

#include "data/reports/backgroundread.h"
#include "pages/registerpagecheck.h"
#include "pages/repairs/warrantywidget.h"
#include "pages/shared/paintedbutton.h"
#include "ui/scripteddialogs.h"

#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>

namespace {

using AccountsFixture::dm;
using SqlTest::exec;

QString day(int offset)
{
    return QDate::currentDate().addDays(offset).toString(QStringLiteral("yyyy-MM-dd"));
}

// Returns the new line's id, or 0 if the insert failed. The values are bound by position, item and
// serial before the end date, which is not the order of the parameters.
int addLine(const QString& saleId, const QString& end, const QString& serial, const QString& item)
{
    QSqlQuery q(dm().database());
    q.prepare(QStringLiteral("INSERT INTO sale_lines (sale_id, item_id, item_name, qty, unit_price, line_total, serial_no, "
                             "warranty_id, warranty_label, warranty_end) VALUES (?,0,?,1,50,50,?,1,'1 Year',?)"));
    for (const QVariant& v : QVariantList{saleId, item, serial, end})
        q.addBindValue(v);
    return q.exec() ? q.lastInsertId().toInt() : 0;
}

// Total 100 and paid 40 are fixed here; the details test counts on them for its 40.00 paid and
// 60.00 due.
bool addSale(const QString& id, const QString& customer)
{
    return exec(QStringLiteral("INSERT INTO sales (sale_id, customer_name, sale_date, total, paid, branch_id) "
                               "VALUES (?,?,'2024-03-01 10:15:00',100,40,?)"),
                {id, customer, DuesFixture::branch()});
}

QTableWidget* table(const WarrantyWidget& page)
{
    return page.findChild<QTableWidget*>(QStringLiteral("warrantyTable"));
}

QStringList figures(const WarrantyWidget& page)
{
    return {RegisterPageCheck::labelText(page, "statActive"), RegisterPageCheck::labelText(page, "statSoon"),
            RegisterPageCheck::labelText(page, "statExpired")};
}

QString cellText(const WarrantyWidget& page, int row, int column)
{
    const QTableWidgetItem* item = table(page)->item(row, column);
    return item ? item->text() : QString();
}

// 30 lines: 20 expired, 5 expiring, 5 active; one expiring line lists two serials and
// one has none.
void seedThirty()
{
    QVERIFY(addSale(QStringLiteral("INV-1"), QStringLiteral("Karim")));
    QVERIFY(addSale(QStringLiteral("INV-2"), QStringLiteral("Nabila")));
    // Ends run from 100 to 81 days ago, so OLD0 is the first line of the whole list and these 20,
    // all Karim's, come before Nabila's.
    for (int i = 0; i < 20; ++i)
        QVERIFY(addLine(QStringLiteral("INV-1"), day(-100 + i), QStringLiteral("OLD%1").arg(i), QStringLiteral("Old"))
                > 0);
    // Ends run from today to four days ahead: a warranty that ends today still counts as expiring,
    // not as expired. The line with two serials comes first among the five and the one without a
    // serial second.
    for (int i = 0; i < 5; ++i)
        QVERIFY(addLine(QStringLiteral("INV-2"), day(i), i == 0 ? QStringLiteral("A1,A2") : i == 1 ? QString()
                                                                                              : QStringLiteral("S%1").arg(i),
                        QStringLiteral("Soon"))
                > 0);
    for (int i = 0; i < 5; ++i)
        QVERIFY(addLine(QStringLiteral("INV-2"), day(200 + i), QStringLiteral("N%1").arg(i), QStringLiteral("New")) > 0);
}

} // namespace

class TstWarrantyWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(DuesFixture::setUp()); }
    void cleanupTestCase() { DuesFixture::tearDown(); }
    void init() { QVERIFY(DuesFixture::resetDues()); }

    // The empty list still has one table row, which carries the message, and one page, so a row
    // count of 1 does not mean one record.
    void emptyBranchShowsTheEmptyRow()
    {
        WarrantyWidget page;
        QCOMPARE(table(page)->rowCount(), 1);
        QCOMPARE(cellText(page, 0, 0), QStringLiteral("No warranty records found"));
        QCOMPARE(RegisterPageCheck::labelText(page, "warrantyCount"), QStringLiteral("0 warranties"));
        QCOMPARE(RegisterPageCheck::labelText(page, "pageInfo"), QStringLiteral("Page 1 of 1"));
        QVERIFY(!RegisterPageCheck::button(page, QStringLiteral("‹ Prev"))->isEnabled());
        QVERIFY(!RegisterPageCheck::button(page, QStringLiteral("Next ›"))->isEnabled());
        QCOMPARE(figures(page), (QStringList{"0", "0", "0"}));
    }

    void pagesFiltersAndFigures()
    {
        seedThirty();
        WarrantyWidget page;
        // The active figure includes the expiring lines: 5 of those and 5 that end in 200 days or
        // more make 10, and with the 20 expired they make the 30.
        QCOMPARE(figures(page), (QStringList{"10", "5", "20"}));
        QCOMPARE(RegisterPageCheck::labelText(page, "warrantyCount"), QStringLiteral("1–25 of 30"));
        QCOMPARE(table(page)->rowCount(), 25);
        QCOMPARE(cellText(page, 0, 8), QStringLiteral("Expired")); // a painted pill
        QCOMPARE(table(page)->item(0, 8)->data(PaintedCells::PillBackgroundRole).toString(), QStringLiteral("#fef2f2"));
        // No row makes a widget of its own.
        QVERIFY(!table(page)->cellWidget(0, 8) && !table(page)->cellWidget(0, 9));
        RegisterPageCheck::button(page, QStringLiteral("Next ›"))->click();
        QCOMPARE(RegisterPageCheck::labelText(page, "pageInfo"), QStringLiteral("Page 2 of 2"));
        QCOMPARE(RegisterPageCheck::labelText(page, "warrantyCount"), QStringLiteral("26–30 of 30"));
        QCOMPARE(cellText(page, 0, 0), QStringLiteral("26"));
        QCOMPARE(cellText(page, 0, 4), QStringLiteral("New"));

        // A filter starts again at page 1 and leaves the figures as they were.
        auto* filter = page.findChild<QComboBox*>(QStringLiteral("warrantyFilter"));
        // Entry 3 of the filter is expiring soon, 2 is expired and 0 is the whole list. The two
        // serials sold on one line stay one row.
        filter->setCurrentIndex(3);
        QCOMPARE(RegisterPageCheck::labelText(page, "warrantyCount"), QStringLiteral("1–5 of 5"));
        QCOMPARE(figures(page), (QStringList{"10", "5", "20"}));
        QCOMPARE(cellText(page, 0, 5), QStringLiteral("A1,A2"));
        QCOMPARE(cellText(page, 1, 5), QStringLiteral("—"));
        filter->setCurrentIndex(2);
        QCOMPARE(RegisterPageCheck::labelText(page, "warrantyCount"), QStringLiteral("1–20 of 20"));

        // The search waits for a pause in the typing; its figures are the searched lines'.
        filter->setCurrentIndex(0);
        // The filter is put back to the whole list first, so the 10 found are Nabila's 5 expiring
        // and 5 later lines, with none of Karim's 20 expired. Her name is typed in small letters,
        // so case must not matter.
        page.findChild<QLineEdit*>(QStringLiteral("warrantySearch"))->setText(QStringLiteral("nabila"));
        QTRY_COMPARE(RegisterPageCheck::labelText(page, "warrantyCount"), QStringLiteral("1–10 of 10"));
        QCOMPARE(figures(page), (QStringList{"10", "5", "0"}));
    }

    // A search shows its first page from the lines nearest the list's start at once; its
    // whole list (the figures, the total, the later pages) is read apart, and the window
    // has its answer back while that read runs.
    void searchShowsItsFirstRowsWhileItsListIsReadApart()
    {
        seedThirty();
        WarrantyWidget page;
        HeldBackgroundReads held;
        {
            // A failed check returns from the test at once. The guard lets the held read go on
            // that path too, as it does at the closing brace on the normal one, so no read is left
            // held when the page is destroyed.
            const auto release = qScopeGuard([&held] { held.release(); });
            page.findChild<QLineEdit*>(QStringLiteral("warrantySearch"))->setText(QStringLiteral("a"));
            // Polled for, as the read starts only after the pause in typing. Until the closing
            // brace the read is held, and the state in between is checked: the rows are there, but
            // the total and the figures are not.
            QTRY_VERIFY(held.apart());
            QCOMPARE(RegisterPageCheck::labelText(page, "warrantyCount"), QStringLiteral("Searching…"));
            QCOMPARE(figures(page), (QStringList{"…", "…", "…"}));
            // Every line holds an "a" (Karim, Nabila): the first 25 in end-date order.
            QCOMPARE(table(page)->rowCount(), 25);
            QCOMPARE(cellText(page, 0, 0), QStringLiteral("1"));
            QCOMPARE(cellText(page, 0, 5), QStringLiteral("OLD0"));
            QCOMPARE(cellText(page, 24, 3), QStringLiteral("Nabila"));
        }
        QTRY_COMPARE(RegisterPageCheck::labelText(page, "warrantyCount"), QStringLiteral("1–25 of 30"));
        QCOMPARE(figures(page), (QStringList{"10", "5", "20"}));
        QCOMPARE(cellText(page, 0, 5), QStringLiteral("OLD0"));
        RegisterPageCheck::button(page, QStringLiteral("Next ›"))->click();
        QCOMPARE(RegisterPageCheck::labelText(page, "warrantyCount"), QStringLiteral("26–30 of 30"));
    }

    // The first rows of a search come from no more than the first lines of the list in
    // end-date order, so a keystroke reads a few hundred lines however many were sold.
    void firstRowsLookOnlyAsFarAsTheirReach()
    {
        seedThirty();
        const QDate today = QDate::currentDate();
        QList<QVariantMap> rows;
        // The 20 lines of Karim's sale end first: Nabila's lie beyond a reach of 20.
        QVERIFY(WarrantyList::firstRows(QStringLiteral("nabila"), WarrantyList::Filter::All, today, 25, 20, &rows));
        // A call that finds nothing still returns true: no match is not a failure. The list passed
        // in is filled afresh each time, as the sizes 10 and then 5 from the same variable show.
        QVERIFY(rows.isEmpty());
        QVERIFY(WarrantyList::firstRows(QStringLiteral("nabila"), WarrantyList::Filter::All, today, 25, 30, &rows));
        QCOMPARE(rows.size(), 10);
        QCOMPARE(rows.first().value(QStringLiteral("serial_no")).toString(), QStringLiteral("A1,A2"));
        // The filter applies before the reach: the five expiring lines are the first five.
        QVERIFY(WarrantyList::firstRows(QStringLiteral("nabila"), WarrantyList::Filter::ExpiringSoon, today, 25, 5, &rows));
        // Had the reach of 5 been counted before the filter, it would have covered only Karim's
        // expired lines, and nothing would have been found.
        QCOMPARE(rows.size(), 5);
        QCOMPARE(rows.at(4).value(QStringLiteral("status")).toString(), QStringLiteral("Expiring soon"));
        // The rows are the list's own first rows.
        QList<QVariantMap> listed;
        // The full list's first 7 rows, from offset 0, are set against firstRows with the same
        // limit and a reach far beyond the 30 lines. Both have to give the same rows in the same
        // order, or the page would change when the whole list comes in.
        QVERIFY(WarrantyList::rows(QStringLiteral("a"), WarrantyList::Filter::All, today, 7, 0, &listed));
        QVERIFY(WarrantyList::firstRows(QStringLiteral("a"), WarrantyList::Filter::All, today, 7, 2000, &rows));
        QCOMPARE(rows, listed);
    }

    void exportWritesTheWholeFilteredList()
    {
        seedThirty();
        WarrantyWidget page;
        // Entry 1 is active, which includes the expiring ones: 10 lines and the heading make the
        // 11 below.
        page.findChild<QComboBox*>(QStringLiteral("warrantyFilter"))->setCurrentIndex(1);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("warranty_export.csv"));
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerText(path);
        dialogs.answerButton(QMessageBox::Ok);
        RegisterPageCheck::button(page, QStringLiteral("⬇ Export"))->click();
        QCOMPARE(dialogs.last().title, QStringLiteral("Export complete"));
        QCOMPARE(dialogs.last().text, QStringLiteral("Warranty list exported."));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 11);
        QVERIFY(lines.at(0).endsWith(QStringLiteral("SL,Invoice,Date,Customer,Item,Serial,Warranty,Valid Until,Status")));
        // The two serials are quoted because of their comma, and a missing serial is written as
        // the dash the page shows.
        QVERIFY(lines.at(1).trimmed().startsWith(QStringLiteral("1,INV-2,2024-03-01,Nabila,Soon,\"A1,A2\",1 Year,")));
        QVERIFY(lines.at(2).contains(QStringLiteral(",Soon,—,")));
        QVERIFY(lines.at(10).trimmed().endsWith(QStringLiteral(",Active")));

        // A file that cannot be written is reported, never announced as exported.
        dialogs.clear();
        dialogs.answerText(dir.filePath(QStringLiteral("missing/folder/x.csv")));
        RegisterPageCheck::button(page, QStringLiteral("⬇ Export"))->click();
        QCOMPARE(dialogs.last().title, QStringLiteral("Export failed"));
    }

    void detailsDialogCopiesItsText()
    {
        QVERIFY(addSale(QStringLiteral("INV-9"), QStringLiteral("Karim")));
        const int line = addLine(QStringLiteral("INV-9"), day(-5), QStringLiteral("SN1"), QStringLiteral("Phone X"));
        WarrantyWidget page;
        Dialogs::ScriptedHandler dialogs;
        QString title;
        QString heading;
        // The dialog is read while it is open, and its texts are kept in the test's own variables
        // for the checks that follow. Accepted is returned in place of a click that closes it.
        dialogs.answerDialog([&](QDialog* d) {
            title = d->windowTitle();
            heading = d->findChild<QLabel*>(QStringLiteral("warrantyDetailsTitle"))->text();
            RegisterPageCheck::button(*d, QStringLiteral("Copy Details"))->click();
            return int(QDialog::Accepted);
        });
        table(page)->cellDoubleClicked(0, 3);
        QCOMPARE(title, QStringLiteral("Warranty Details — INV-9"));
        QCOMPARE(heading, QStringLiteral("Phone X"));
        const QStringList copied = QGuiApplication::clipboard()->text().split(QLatin1Char('\n'));
        QCOMPARE(copied.first(), QStringLiteral("== Warranty Validity =="));
        QVERIFY(copied.contains(QStringLiteral("Status: Expired")));
        QVERIFY(copied.contains(QStringLiteral("Remaining: Expired 5 day(s) ago")));
        QVERIFY(copied.contains(QStringLiteral("Email: —")));
        QVERIFY(copied.contains(QStringLiteral("Paid / Due: 40.00  /  60.00")));
        QVERIFY(copied.contains(QStringLiteral("Supplier: No purchase record found for this serial / item")));
        QCOMPARE(copied.filter(QStringLiteral("== ")).size(), 4);

        // A line that is gone (or of another branch) is not shown.
        QVERIFY(exec(QStringLiteral("DELETE FROM sale_lines WHERE id=?"), {line}));
        // The page has not been refreshed and still shows the deleted line, so its button leads to
        // a read that finds nothing. The click goes through PaintedButton by column and row, since
        // the cell holds no widget.
        QVERIFY(PaintedButton::of(table(page), 9)->click(0));
        QCOMPARE(dialogs.last().title, QStringLiteral("Warranty"));
        QCOMPARE(dialogs.last().text, QStringLiteral("Warranty record not found."));
    }

    // Background and text colour travel as one string, which the test splits at the space. A
    // status that is only a dash has a pair of its own.
    void badgeColours_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("colours");
        QTest::newRow("active") << "Active" << "#dcfce7 #15803d";
        QTest::newRow("soon") << "Expiring soon" << "#fff7ed #ea580c";
        QTest::newRow("expired") << "Expired" << "#fef2f2 #dc2626";
        QTest::newRow("no date") << "—" << "#f1f5f9 #475569";
    }

    void badgeColours()
    {
        QFETCH(QString, status);
        QFETCH(QString, colours);
        std::unique_ptr<QWidget> badge(WarrantyWidget::statusBadge(status));
        auto* label = badge->findChild<QLabel*>();
        QCOMPARE(label->text(), status);
        const QStringList pair = colours.split(QLatin1Char(' '));
        QVERIFY(label->styleSheet().contains(QStringLiteral("background:") + pair.at(0)));
        QVERIFY(label->styleSheet().contains(QStringLiteral("color:") + pair.at(1)));
    }
};

ORVANE_TEST_MAIN(TstWarrantyWidget)
#include "tst_warrantywidget.moc"
