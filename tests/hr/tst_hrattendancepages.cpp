/*
 * Drives the attendance, attendance report, holiday and leave tabs of an HRWidget through their
 * own widgets, then compares what is on screen with what the database holds. A test typically
 * seeds employees and rows, builds the page, opens a tab with showTab, finds widgets by object
 * name or button text, and acts by mouse, key or date change. Messages and file questions go to a
 * Dialogs::ScriptedHandler, which has to exist before the action that may raise them. The daily
 * sheet has its own helpers, which share one column layout: employee ID in 1, name in 2, and the
 * four statuses in 5 to 8.
 */
#include "hrtestworld.h"
#include "support/testmain.h"

#include "data/reports/backgroundread.h"
#include "pages/hr/hrwidget.h"
#include "ui/languagemanager.h"
#include "ui/scripteddialogs.h"
#include "ui/uistyle.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QScopeGuard>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>

namespace {

using SqlTest::scalar;

// The month grid's Absent total for a 31-day range: Emp ID, name, 31 days, then Present, Late,
// Absent.
constexpr int kMonthAbsentColumn = 2 + 31 + 2;

// Gives null when no child has both this type and this object name. The tests use the result
// unchecked, so the names passed here have to match the ones the page sets.
template <typename W>
W* pagesChild(const HRWidget& page, const char* name)
{
    return page.findChild<W*>(QLatin1String(name));
}

// Matches the whole label as it reads now, hidden buttons included, and returns the first hit or
// null. A button whose label changes while it works, such as Present All turning into Cancel, has
// to be fetched once and kept as a pointer.
QPushButton* pagesButton(const QWidget& root, const QString& text)
{
    for (QPushButton* b : root.findChildren<QPushButton*>()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

// The daily sheet on screen, as the user has it: a status is picked with the mouse.
QTableWidget* dailyShown(HRWidget& page)
{
    // The sheet needs a size and a layout before its cells have usable rectangles. A page already
    // on screen keeps the size its test gave it.
    if (!page.isVisible()) {
        page.resize(1200, 760);
        page.show();
    }
    return pagesChild<QTableWidget>(page, "dailyTable");
}

// A click in the status cell of a daily row, where the user sees it.
void dailyClick(HRWidget& page, int row, int statusIndex)
{
    // Status indexes run 0 Present, 1 Late, 2 Absent, 3 Leave, and the status columns start at 5:
    // index 2 is a click in column 7.
    QTableWidget* t = dailyShown(page);
    const QModelIndex cell = t->model()->index(row, 5 + statusIndex);
    // Scrolling comes before the rectangle is read, because visualRect answers in viewport
    // coordinates: for a row below the fold the point would otherwise lie outside the viewport and
    // the click would miss.
    t->scrollTo(cell);
    // The viewport takes the mouse events of an item view, and the rectangle is measured in it, so
    // the click goes there and not to the table.
    QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, t->visualRect(cell).center());
}

// The index of the checked status of a daily row, -1 when none is.
int dailyChecked(const HRWidget& page, int row)
{
    // Reads the check states of the items, not the painted pixels; dailyPainted covers those.
    QTableWidget* t = pagesChild<QTableWidget>(page, "dailyTable");
    int checked = -1;
    for (int i = 0; i < 4; ++i) {
        if (t->item(row, 5 + i)->checkState() == Qt::Checked) {
            // A second checked status gives -2, which equals no index and not the -1 of an
            // unmarked row. A comparison with a single index therefore also proves that the other
            // three are clear.
            if (checked >= 0)
                return -2;
            checked = i;
        }
    }
    return checked;
}

// The colour painted at the middle of a status cell (its mark) and at its corner (the row's).
QColor dailyPainted(HRWidget& page, int row, int statusIndex, bool middle)
{
    // Shows the page if needed, so a call from a test that has not shown it yet brings it on
    // screen.
    QTableWidget* t = dailyShown(page);
    const QModelIndex cell = t->model()->index(row, 5 + statusIndex);
    t->scrollTo(cell);
    const QRect r = t->visualRect(cell);
    // Grabbing renders the viewport as it would be drawn, delegate and style sheet included, which
    // an item's background alone would not reveal. The corner point lies 3 pixels in, clear of the
    // grid line and of the mark. Cell rectangle and image share coordinates at a display scale of
    // 1.
    return t->viewport()->grab().toImage().pixelColor(middle ? r.center() : r.topLeft() + QPoint(3, 3));
}

// Asks for white twice: in the name item's background, and in the pixels at the corner of the
// first status cell. The second part is rendered only when the first holds, and it brings the page
// on screen.
bool dailyRowWhite(HRWidget& page, int row)
{
    QTableWidget* t = pagesChild<QTableWidget>(page, "dailyTable");
    return t->item(row, 2)->background().color() == QColor(QStringLiteral("#ffffff"))
        && dailyPainted(page, row, 0, false) == QColor(QStringLiteral("#ffffff"));
}

// Looks only through the rows now in the table, that is the current page of the pager, and gives
// -1 for an employee who is not among them. Tests with two employees use it so that they need not
// assume a sort order.
int dailyRowOf(const HRWidget& page, const QString& employeeId)
{
    QTableWidget* t = pagesChild<QTableWidget>(page, "dailyTable");
    for (int r = 0; r < t->rowCount(); ++r) {
        if (t->item(r, 1)->text() == employeeId)
            return r;
    }
    return -1;
}

// An employee with no row for the day gives an empty string, so a comparison with a status name
// fails in that case too. The day is ISO text, as in 2024-05-01.
QString storedStatus(const QString& employee, const QString& day)
{
    return scalar(QStringLiteral("SELECT status FROM hr_attendance WHERE employee_id=? AND attendance_date=?"), {employee, day})
        .toString();
}

// Puts a pending salary slip in the main branch for a month written like 2024-05, which makes the
// page refuse attendance changes in that month. The slip's employee name is a plain 'x', while the
// messages expected below name the employee as seeded, so a text built from the slip would show up
// as a mismatch.
bool pagesSlip(const QString& employee, const QString& month)
{
    return SqlTest::exec(QStringLiteral("INSERT INTO hr_payroll (employee_id, employee_name, month, payment_status, "
                                        "branch_id) VALUES (?, 'x', ?, 'Pending', ?)"),
                         {employee, month, HrTestWorld::mainBranch()});
}

} // namespace

// Qt Test runs the private slots in the order they are declared. Several tests count the rows of a
// whole table, so they depend on the reset made before each of them.
class TstHrAttendancePages : public QObject
{
    Q_OBJECT

private slots:
    // When this check fails, Qt Test skips the tests instead of running them without a database.
    void initTestCase() { QVERIFY(HrTestWorld::open()); }
    void cleanupTestCase() { HrTestWorld::close(); }
    // Runs before each test function and before each row of a data-driven one, so rows stored by
    // one test do not reach the next.
    void init() { QVERIFY(HrTestWorld::resetHr()); }

    // Three days of May 2024 cover the cases: the 1st is a Wednesday and a plain working day, the
    // 3rd a Friday and so the weekly holiday, the 13th a Monday that is a day off only through the
    // row inserted here.
    void theBannerNamesTheDayAndTheNoticeTheDayOff()
    {
        QVERIFY(SqlTest::exec(QStringLiteral("INSERT INTO hr_holidays (holiday_date, name) VALUES ('2024-05-13', 'Buddha Purnima')")));
        HRWidget page;
        page.showTab(QStringLiteral("Attendance"));
        auto* date = pagesChild<QDateEdit>(page, "dailyDateEdit");
        auto* notice = pagesChild<QLabel>(page, "dailyNotice");
        date->setDate(QDate(2024, 5, 1));
        QCOMPARE(pagesChild<QLabel>(page, "dailyBanner")->text(),
                 QStringLiteral("Employee Attendance\nDay : Wednesday   |   Date : 01 May 2024"));
        // The page is not shown in this test, so isVisible would be false for any label on it.
        // isHidden tells whether the notice itself was hidden.
        QVERIFY(notice->isHidden());
        date->setDate(QDate(2024, 5, 3));
        QVERIFY(!notice->isHidden());
        QCOMPARE(notice->text(), QStringLiteral("🏖️ Weekly Holiday — attendance is optional, nobody will be counted absent today."));
        date->setDate(QDate(2024, 5, 13));
        QVERIFY(notice->text().startsWith(QStringLiteral("🏖️ Buddha Purnima — ")));
    }

    // In Bangla the notice is in Bengali too, the day's reason with it; a holiday's name
    // stays as it was entered.
    void theNoticeOfADayOffReadsInBangla()
    {
        QVERIFY(SqlTest::exec(QStringLiteral("INSERT INTO hr_holidays (holiday_date, name) VALUES ('2024-05-13', 'Buddha Purnima')")));
        LanguageManager language;
        language.setLanguage(QStringLiteral("bn"));
        // A failing QCOMPARE returns from the function at once, so the language is put back by a
        // guard and not by a last line. The guard is declared after the language manager and is
        // therefore destroyed before it, while the reference it holds is still good.
        const auto english = qScopeGuard([&language] { language.setLanguage(QStringLiteral("en")); });
        HRWidget page;
        page.showTab(QStringLiteral("Attendance"));
        auto* date = pagesChild<QDateEdit>(page, "dailyDateEdit");
        auto* notice = pagesChild<QLabel>(page, "dailyNotice");
        // Both kinds of day off end in the same sentence, so only the reason before the dash
        // differs between the two comparisons.
        const QString rest = QStringLiteral(" — আজ হাজিরা ঐচ্ছিক, কাউকে অনুপস্থিত ধরা হবে না।");
        date->setDate(QDate(2024, 5, 3));
        QCOMPARE(notice->text(), QStringLiteral("🏖️ সাপ্তাহিক ছুটি") + rest);
        date->setDate(QDate(2024, 5, 13));
        QCOMPARE(notice->text(), QStringLiteral("🏖️ Buddha Purnima") + rest);
    }

    // Follows one click through all its effects: the stored row, the row's colour and the checked
    // cell. The name holds markup on purpose, to see that it comes back character for character.
    void aClickStoresTheMarkAndWhitensTheRow()
    {
        QVERIFY(HrTestWorld::seedEmployee(QStringLiteral("E1"), QStringLiteral("<b>Karim</b>"), {HrTestWorld::mainBranch()}));
        HRWidget page;
        page.showTab(QStringLiteral("Attendance"));
        pagesChild<QDateEdit>(page, "dailyDateEdit")->setDate(QDate(2024, 5, 1));
        // A row without a mark is not white. This check gives the later one its meaning, since a
        // sheet that was white from the start would pass that one as well.
        QVERIFY(!dailyRowWhite(page, 0));
        // A stored name stays text: the cell is an item, which shows no markup.
        QCOMPARE(pagesChild<QTableWidget>(page, "dailyTable")->item(0, 2)->text(), QStringLiteral("<b>Karim</b>"));
        // Set up before the click so that a refusal would be recorded here; the count of 0 then
        // says the mark was taken without a word.
        Dialogs::ScriptedHandler dialogs;
        dailyClick(page, 0, 1);
        QCOMPARE(dialogs.requests().size(), 0);
        QCOMPARE(storedStatus(QStringLiteral("E1"), QStringLiteral("2024-05-01")), QStringLiteral("Late"));
        QVERIFY(dailyRowWhite(page, 0));
        QCOMPARE(dailyChecked(page, 0), 1);
    }

    // The mark is painted where the button was: purple and empty until marked, then the
    // picked status filled in on a white row, the other three left empty.
    void theSheetPaintsTheMarkOfEachStatus()
    {
        QVERIFY(HrTestWorld::seedEmployee(QStringLiteral("E1"), QStringLiteral("Karim"), {HrTestWorld::mainBranch()}));
        HRWidget page;
        page.showTab(QStringLiteral("Attendance"));
        pagesChild<QDateEdit>(page, "dailyDateEdit")->setDate(QDate(2024, 5, 1));
        const QColor purple(QStringLiteral("#800080"));
        const QColor white(QStringLiteral("#ffffff"));
        const QColor teal(QStringLiteral("#0f766e"));
        // Before any click, corner and middle have the same purple in all four cells: no mark is
        // drawn and no status is preselected.
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(dailyPainted(page, 0, i, false), purple);
            QCOMPARE(dailyPainted(page, 0, i, true), purple);
        }
        Dialogs::ScriptedHandler dialogs;
        // The same row is clicked through all four statuses, so from the second round on the click
        // replaces a mark instead of making the first one.
        for (int picked = 0; picked < 4; ++picked) {
            dailyClick(page, 0, picked);
            QCOMPARE(storedStatus(QStringLiteral("E1"), QStringLiteral("2024-05-01")),
                     QStringList({"Present", "Late", "Absent", "Leave"}).at(picked));
            QCOMPARE(dailyChecked(page, 0), picked);
            for (int i = 0; i < 4; ++i) {
                QCOMPARE(dailyPainted(page, 0, i, false), white);
                // With Absent picked (index 2) the four middles read white, white, teal, white,
                // while all four corners are white. A mark left over from the round before would
                // show as a second teal cell.
                QCOMPARE(dailyPainted(page, 0, i, true), i == picked ? teal : white);
            }
        }
        QCOMPARE(dialogs.requests().size(), 0);
        // Four clicks on one employee and day leave a single row: a new status overwrites the old
        // one and adds nothing.
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM hr_attendance")).toInt(), 1);
    }

    // Under the program's own style sheet, the cell under the mouse and the current cell
    // keep the row's colour and its text stays readable on it.
    void theCellUnderTheMouseKeepsTheRowColour_data()
    {
        // The hover flag chooses between pointing at the cell and making it the current cell; the
        // column is 1 for the employee ID or 2 for the name.
        QTest::addColumn<bool>("hover");
        QTest::addColumn<int>("column");
        QTest::newRow("mouse over the Emp ID") << true << 1;
        QTest::newRow("mouse over the name") << true << 2;
        QTest::newRow("current Emp ID") << false << 1;
    }

    void theCellUnderTheMouseKeepsTheRowColour()
    {
        QFETCH(bool, hover);
        QFETCH(int, column);
        QVERIFY(HrTestWorld::seedEmployee(QStringLiteral("E1"), QStringLiteral("Karim Uddin"), {HrTestWorld::mainBranch()}));
        QWidget window;
        // The sheet is set on the outer window, so it reaches the page by inheritance, and its
        // hover and selection rules compete with the row colour.
        window.setStyleSheet(UiStyle::mainWindowStyle() + UiStyle::all());
        window.resize(1200, 760);
        auto* page = new HRWidget(&window);
        page->resize(window.size());
        window.show();
        // Hover and keyboard focus need a window that is really on screen, so the test waits for
        // it before it moves the mouse or asks for focus.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        page->showTab(QStringLiteral("Attendance"));
        pagesChild<QDateEdit>(*page, "dailyDateEdit")->setDate(QDate(2024, 5, 1));
        QTableWidget* t = pagesChild<QTableWidget>(*page, "dailyTable");
        QCOMPARE(t->rowCount(), 1);
        const QRect cell = t->visualRect(t->model()->index(0, column));
        // For the current-cell case the mouse is parked 2 pixels inside the lower right corner of
        // the viewport. With a single row that is empty space, so a hover effect cannot be mixed
        // up with the effect of being current.
        QTest::mouseMove(t->viewport(), hover ? cell.center() : QPoint(t->viewport()->width() - 2, t->viewport()->height() - 2));
        if (!hover) {
            t->setFocus();
            // Focus arrives through the event loop, hence the retry. The current cell is set only
            // after it, so the image shows a focused current cell.
            QTRY_VERIFY(t->hasFocus());
            t->setCurrentCell(0, column);
        }
        // In the hover case this waits until the viewport knows the mouse is over it; in the other
        // case it holds at once.
        QTRY_VERIFY(!hover || t->viewport()->underMouse());
        const QImage image = t->viewport()->grab().toImage();
        const QColor purple(QStringLiteral("#800080"));
        QCOMPARE(image.pixelColor(cell.topLeft() + QPoint(3, 3)), purple);
        // The text is drawn: light pixels on the purple, well apart from it.
        int light = 0;
        // Counts the light pixels inside the cell, leaving out its border. The purple #800080 has
        // a qGray of 64 and white has 255, so a limit of 200 separates text from background.
        for (int y = cell.top() + 1; y < cell.bottom(); ++y) {
            for (int x = cell.left() + 1; x < cell.right(); ++x) {
                if (qGray(image.pixel(x, y)) > 200)
                    ++light;
            }
        }
        // More than 10 light pixels means text is there; fewer than a quarter of the cell means
        // the cell itself did not turn light. A cell of 100 by 30 pixels, for example, may have at
        // most 749.
        QVERIFY2(light > 10 && light < cell.width() * cell.height() / 4, qPrintable(QString::number(light)));
    }

    // Without the mouse: the arrows move over the cells, Space or Return picks the status.
    void theKeyboardPicksAStatus()
    {
        QVERIFY(HrTestWorld::seedEmployee(QStringLiteral("E1"), QStringLiteral("Karim"), {HrTestWorld::mainBranch()}));
        QVERIFY(HrTestWorld::seedEmployee(QStringLiteral("E2"), QStringLiteral("Nadia"), {HrTestWorld::mainBranch()}));
        HRWidget page;
        page.showTab(QStringLiteral("Attendance"));
        pagesChild<QDateEdit>(page, "dailyDateEdit")->setDate(QDate(2024, 5, 1));
        QTableWidget* t = dailyShown(page);
        const int karim = dailyRowOf(page, QStringLiteral("E1"));
        const int nadia = dailyRowOf(page, QStringLiteral("E2"));
        t->setFocus();
        // Starts on Present in column 5; two steps to the right reach column 7, which is Absent,
        // index 2. The arrows only move, and the Space after them stores.
        t->setCurrentCell(karim, 5);
        Dialogs::ScriptedHandler dialogs;
        QTest::keyClick(t, Qt::Key_Right);
        QTest::keyClick(t, Qt::Key_Right);
        QTest::keyClick(t, Qt::Key_Space);
        QCOMPARE(storedStatus(QStringLiteral("E1"), QStringLiteral("2024-05-01")), QStringLiteral("Absent"));
        QCOMPARE(dailyChecked(page, karim), 2);
        // Column 6 is Late, index 1. Return is tried on the second employee, so both keys are
        // shown to store, each on its own row.
        t->setCurrentCell(nadia, 6);
        QTest::keyClick(t, Qt::Key_Return);
        QCOMPARE(storedStatus(QStringLiteral("E2"), QStringLiteral("2024-05-01")), QStringLiteral("Late"));
        QCOMPARE(dailyChecked(page, nadia), 1);
        // A key on a name cell picks nothing.
        t->setCurrentCell(nadia, 2);
        // The earlier Late has to survive this key, and the dialog count further down shows that
        // it raised no message either.
        QTest::keyClick(t, Qt::Key_Space);
        QCOMPARE(storedStatus(QStringLiteral("E2"), QStringLiteral("2024-05-01")), QStringLiteral("Late"));
        QCOMPARE(dialogs.requests().size(), 0);
    }

    // A page of a hundred: every employee is on the sheet, and the last one, scrolled to,
    // is marked like the first.
    void theSheetShowsEveryEmployeeAfterScrolling()
    {
        // The numbers are padded to two digits, giving E01 to E60.
        for (int i = 1; i <= 60; ++i)
            QVERIFY(HrTestWorld::seedEmployee(QStringLiteral("E%1").arg(i, 2, 10, QLatin1Char('0')),
                                              QStringLiteral("Person %1").arg(i), {HrTestWorld::mainBranch()}));
        HRWidget page;
        page.showTab(QStringLiteral("Attendance"));
        pagesChild<QDateEdit>(page, "dailyDateEdit")->setDate(QDate(2024, 5, 1));
        QTableWidget* t = dailyShown(page);
        auto* size = pagesChild<QWidget>(page, "hrDailyPager")->findChild<QComboBox*>(QStringLiteral("pageSize"));
        // The page size is looked up by its value and not by its place in the list. At 100 a page,
        // all 60 employees fit on one page, and the rest is left to scrolling.
        size->setCurrentIndex(size->findData(100));
        QCOMPARE(t->rowCount(), 60);
        // A set drops repeats, so 60 entries from 60 rows prove that no employee appears twice at
        // another's expense.
        QSet<QString> shown;
        for (int r = 0; r < t->rowCount(); ++r)
            shown.insert(t->item(r, 1)->text());
        QCOMPARE(shown.size(), 60);
        Dialogs::ScriptedHandler dialogs;
        const int last = t->rowCount() - 1;
        // Read from the row itself, so the check does not depend on how the sheet is sorted.
        const QString lastId = t->item(last, 1)->text();
        dailyClick(page, last, 0);
        // A scroll bar away from zero proves that the last row really lay below the visible part
        // and that the click went through scrolled coordinates.
        QVERIFY(t->verticalScrollBar()->value() > 0);
        QCOMPARE(storedStatus(lastId, QStringLiteral("2024-05-01")), QStringLiteral("Present"));
        QCOMPARE(dailyChecked(page, last), 0);
        QCOMPARE(dailyPainted(page, last, 0, true), QColor(QStringLiteral("#0f766e")));
        // The first row has to stay unmarked. A click translated without the scroll offset would
        // have landed on a row near the top.
        QCOMPARE(dailyChecked(page, 0), -1);
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM hr_attendance")).toInt(), 1);
    }

    // The month grid, built before, shows a mark made on the daily sheet when it is opened
    // again; a grid on show follows a change at once.
    void aMarkReachesTheMonthGrid()
    {
        QVERIFY(HrTestWorld::seedEmployee(QStringLiteral("E1"), QStringLiteral("Karim"), {HrTestWorld::mainBranch()}));
        HRWidget page;
        page.showTab(QStringLiteral("Attendance Report"));
        pagesChild<QDateEdit>(page, "sheetFromEdit")->setDate(QDate(2024, 5, 1));
        pagesChild<QDateEdit>(page, "sheetToEdit")->setDate(QDate(2024, 5, 31));
        QTableWidget* grid = pagesChild<QTableWidget>(page, "sheetTable");
        // Drawn once both dates are in: the legend names them (the month shown first, today's,
        // may begin on the same weekday).
        QTRY_VERIFY(pagesChild<QLabel>(page, "sheetLegend")->text().contains(QStringLiteral("To 31 May 2024")));
        // Column 2 is the first day of the range, after the employee ID and the name. It is blank
        // here, so the letter found later can only come from the mark made in between.
        QCOMPARE(grid->item(0, 2)->text(), QString());
        page.showTab(QStringLiteral("Attendance"));
        pagesChild<QDateEdit>(page, "dailyDateEdit")->setDate(QDate(2024, 5, 1));
        Dialogs::ScriptedHandler dialogs;
        dailyClick(page, 0, 2);
        QCOMPARE(storedStatus(QStringLiteral("E1"), QStringLiteral("2024-05-01")), QStringLiteral("Absent"));
        page.showTab(QStringLiteral("Attendance Report"));
        // The table pointer fetched before the mark is still in use, and nothing is awaited after
        // showTab: the page has to bring the existing grid up to date before that call returns.
        QCOMPARE(grid->item(0, 2)->text(), QStringLiteral("A"));
        // For 31 days the totals start at column 33 with Present, then 34 Late and 35 Absent. The
        // total is compared too, so a redraw of the day cell alone would not be enough.
        QCOMPARE(grid->item(0, kMonthAbsentColumn)->text(), QStringLiteral("1"));
        // On show, a day marked through the page's own call is drawn at once.
        QVERIFY(page.markDailyRow(0, QStringLiteral("Present")));
        // The call works on row 0 of the daily sheet, which still stands at 1 May though its tab
        // is not in front. Absent therefore turns into Present in the same grid cell.
        QCOMPARE(grid->item(0, 2)->text(), QStringLiteral("P"));
        QCOMPARE(dialogs.requests().size(), 0);
    }

    // A refused click shows why, and the row shows what is stored again.
    void aRefusedClickPutsTheStoredMarkBack()
    {
        // Two employees cover both ways back: one has a stored mark for the day and the other has
        // none, and both have a slip for the month.
        QVERIFY(HrTestWorld::seedEmployee(QStringLiteral("E1"), QStringLiteral("Karim"), {HrTestWorld::mainBranch()}));
        QVERIFY(HrTestWorld::seedEmployee(QStringLiteral("E2"), QStringLiteral("Nadia"), {HrTestWorld::mainBranch()}));
        QVERIFY(SqlTest::exec(QStringLiteral("INSERT INTO hr_attendance (employee_id, attendance_date, status, branch_id) "
                                             "VALUES ('E1', '2024-05-02', 'Present', ?)"),
                              {HrTestWorld::mainBranch()}));
        QVERIFY(pagesSlip(QStringLiteral("E1"), QStringLiteral("2024-05")));
        QVERIFY(pagesSlip(QStringLiteral("E2"), QStringLiteral("2024-05")));
        HRWidget page;
        page.showTab(QStringLiteral("Attendance"));
        pagesChild<QDateEdit>(page, "dailyDateEdit")->setDate(QDate(2024, 5, 2));
        const int karim = dailyRowOf(page, QStringLiteral("E1"));
        const int nadia = dailyRowOf(page, QStringLiteral("E2"));
        Dialogs::ScriptedHandler dialogs;
        // A click on Absent for a row stored as Present. The check below wants index 0 again, so
        // the refused mark must neither stay next to the old one nor replace it.
        dailyClick(page, karim, 2);
        QCOMPARE(dialogs.last().title, QStringLiteral("Attendance"));
        QVERIFY(dialogs.last().text.startsWith(QStringLiteral("Salary for May 2024 is already generated (Pending).")));
        QCOMPARE(dailyChecked(page, karim), 0);
        dailyClick(page, nadia, 0);
        // With nothing stored, going back means no status at all and a row that is not white.
        QCOMPARE(dailyChecked(page, nadia), -1);
        QVERIFY(!dailyRowWhite(page, nadia));
        QCOMPARE(storedStatus(QStringLiteral("E1"), QStringLiteral("2024-05-02")), QStringLiteral("Present"));
        // The one row is the one inserted by this test; neither refused click has written
        // anything.
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM hr_attendance")).toInt(), 1);
    }

    // The leave runs from 1 to 9 May and the sheet stands at the 2nd, so the day lies inside the
    // range and not on its edge.
    void aDayOfLeaveShowsLeaveUntilMarked()
    {
        QVERIFY(HrTestWorld::seedEmployee(QStringLiteral("E1"), QStringLiteral("Karim"), {HrTestWorld::mainBranch()}));
        QVERIFY(SqlTest::exec(QStringLiteral("INSERT INTO hr_leaves (employee_id, employee_name, from_date, to_date, reason, "
                                             "branch_id) VALUES ('E1', 'Karim', '2024-05-01', '2024-05-09', 'Sick', ?)"),
                              {HrTestWorld::mainBranch()}));
        HRWidget page;
        page.showTab(QStringLiteral("Attendance"));
        pagesChild<QDateEdit>(page, "dailyDateEdit")->setDate(QDate(2024, 5, 2));
        QCOMPARE(dailyChecked(page, 0), 3);
        QVERIFY(dailyRowWhite(page, 0));
        // The checked Leave comes from the leave record alone: showing the sheet has stored no
        // attendance row.
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM hr_attendance")).toInt(), 0);
    }

    // Every employee of the day, not only the page on screen; the kept ones are told once.
    void presentAllMarksTheWholeDayAndTellsWhoWasKept()
    {
        // Thirty employees are more than the 25 rows of the first page, so a marking that stopped
        // at the visible rows would be caught by the count of 29. The remaining one, E07, has a
        // slip for the month and is kept.
        for (int i = 1; i <= 30; ++i)
            QVERIFY(HrTestWorld::seedEmployee(QStringLiteral("E%1").arg(i, 2, 10, QLatin1Char('0')),
                                              QStringLiteral("Person %1").arg(i), {HrTestWorld::mainBranch()}));
        QVERIFY(pagesSlip(QStringLiteral("E07"), QStringLiteral("2024-05")));
        HRWidget page;
        page.showTab(QStringLiteral("Attendance"));
        pagesChild<QDateEdit>(page, "dailyDateEdit")->setDate(QDate(2024, 5, 2));
        QCOMPARE(pagesChild<QTableWidget>(page, "dailyTable")->rowCount(), 25);
        Dialogs::ScriptedHandler dialogs;
        pagesButton(page, QStringLiteral("Present All"))->click();
        // The day is marked while the page answers; the kept ones are told at the end.
        QTRY_COMPARE(dialogs.requests().size(), 1);
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM hr_attendance WHERE status='Present'")).toInt(), 29);
        QCOMPARE(dialogs.last().text, QStringLiteral("29 marked Present. 1 kept their attendance:\n• Person 7: Salary for "
                                                     "May 2024 is already generated (Pending)."));
        // The first page holds 25 rows, with E07 among them, so 24 are marked. The loop reads
        // check state and colour together, which ties each purple row to an unmarked one.
        int present = 0;
        for (int r = 0; r < 25; ++r) {
            const bool marked = dailyChecked(page, r) == 0;
            present += marked ? 1 : 0;
            // The kept one stays purple; the marked rows are painted white.
            QCOMPARE(dailyPainted(page, r, 0, false), QColor(marked ? QStringLiteral("#ffffff") : QStringLiteral("#800080")));
        }
        QCOMPARE(present, 24);
    }

    // Clicked again while it runs, the button (now Cancel) stops the marking before its next
    // employee; the other two wait meanwhile.
    void presentAllStopsAtItsButton()
    {
        // Three employees are there to be marked, so the zero rows at the end come from the stop
        // and not from an empty sheet.
        for (int i = 2; i <= 4; ++i)
            QVERIFY(HrTestWorld::seedEmployee(QStringLiteral("E%1").arg(i), QStringLiteral("Person %1").arg(i),
                                              {HrTestWorld::mainBranch()}));
        HRWidget page;
        page.showTab(QStringLiteral("Attendance"));
        pagesChild<QDateEdit>(page, "dailyDateEdit")->setDate(QDate(2024, 5, 2));
        Dialogs::ScriptedHandler dialogs;
        // Kept as a pointer, because a search by label would no longer find the button once it
        // reads Cancel.
        QPushButton* present = pagesButton(page, QStringLiteral("Present All"));
        present->click();
        // Checked straight after the click: the label, the disabled neighbour and the progress
        // text have to change before the click returns, not when the work gets going.
        QCOMPARE(present->text(), QStringLiteral("Cancel"));
        QVERIFY(!pagesButton(page, QStringLiteral("Late All"))->isEnabled());
        QCOMPARE(pagesChild<QLabel>(page, "dailyMarkProgress")->text(),
                 QStringLiteral("Marking Present…"));
        // The test does not turn the event loop between the two clicks, so the stop is asked for
        // before the marking gets under way. That is why the message says 0 of 0 although three
        // employees were seeded.
        present->click();
        QTRY_COMPARE(dialogs.requests().size(), 1);
        QCOMPARE(dialogs.last().text, QStringLiteral("Stopped before the end.\n0 of 0 employees were marked Present; the "
                                                     "others kept their attendance."));
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM hr_attendance")).toInt(), 0);
        // The label and the neighbouring button are checked after the closing message, so a
        // stopped run has to leave the sheet ready for another one.
        QCOMPARE(present->text(), QStringLiteral("Present All"));
        QVERIFY(pagesButton(page, QStringLiteral("Late All"))->isEnabled());
    }

    // No employee is seeded and all branches are shown at once, so Absent All has nobody to mark
    // and must raise neither a question nor a message.
    void anEmptySheetAsksNothing()
    {
        QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        HRWidget page;
        page.showTab(QStringLiteral("Attendance"));
        Dialogs::ScriptedHandler dialogs;
        pagesButton(page, QStringLiteral("Absent All"))->click();
        QCOMPARE(dialogs.requests().size(), 0);
    }

    void theGridShowsItsCodesAndSavesAnA3Pdf()
    {
        QVERIFY(HrTestWorld::seedEmployee(QStringLiteral("E1"), QStringLiteral("Karim"), {HrTestWorld::mainBranch()}));
        // Each entry packs date and status around a bar, which section() splits again. The four
        // dates cover a present, a late, an absent and a half day.
        for (const QString& row : {QStringLiteral("2024-03-02|Present"), QStringLiteral("2024-03-03|Late"),
                                   QStringLiteral("2024-03-04|Absent"), QStringLiteral("2024-03-07|Half Day")})
            QVERIFY(SqlTest::exec(QStringLiteral("INSERT INTO hr_attendance (employee_id, attendance_date, status, branch_id) "
                                                 "VALUES ('E1', ?, ?, ?)"),
                                  {row.section(QLatin1Char('|'), 0, 0), row.section(QLatin1Char('|'), 1),
                                   HrTestWorld::mainBranch()}));
        HRWidget page;
        page.showTab(QStringLiteral("Attendance Report"));
        auto* from = pagesChild<QDateEdit>(page, "sheetFromEdit");
        auto* to = pagesChild<QDateEdit>(page, "sheetToEdit");
        from->setDate(QDate(2024, 3, 1));
        to->setDate(QDate(2024, 3, 31));
        QTableWidget* grid = pagesChild<QTableWidget>(page, "sheetTable");
        // Drawn once both dates are in: the legend names them (today's month, shown first,
        // may begin on a Friday as well).
        QTRY_VERIFY(pagesChild<QLabel>(page, "sheetLegend")->text().contains(QStringLiteral("To 31 Mar 2024")));
        QCOMPARE(grid->horizontalHeaderItem(2)->text(), QStringLiteral("1\nFr"));
        // Employee ID and name, 31 days and five totals make 38 columns. The number follows the
        // length of the range, so the totals move when the range changes.
        QCOMPARE(grid->columnCount(), 2 + 31 + 5);
        QCOMPARE(grid->horizontalHeaderItem(2)->background().color(), QColor(QStringLiteral("#fde047")));
        // The colours reach the screen, under the table's style sheet too.
        page.resize(1200, 700);
        page.show();
        page.showTab(QStringLiteral("Attendance Report"));
        QHeaderView* header = grid->horizontalHeader();
        // The header is sampled as drawn, 5 pixels inside the section for 1 March, because a style
        // sheet can paint over a background set on the item.
        QCOMPARE(header->grab().toImage().pixelColor(header->sectionViewportPosition(2) + 5, 5),
                 QColor(QStringLiteral("#fde047")));
        const QRect fridayCell = grid->visualItemRect(grid->item(0, 2));
        QCOMPARE(grid->viewport()->grab().toImage().pixelColor(fridayCell.left() + 3, fridayCell.top() + 3),
                 QColor(QStringLiteral("#fde047")));
        QStringList codes;
        // Day d stands in column 1 + d. The 1st and the 8th are Fridays and read W, the 5th and
        // 6th have no record and stay blank, and the 7th is the half day.
        for (int d = 1; d <= 8; ++d)
            codes << grid->item(0, 1 + d)->text();
        QCOMPARE(codes, (QStringList{"W", "P", "LT", "A", "", "", "HD", "W"}));
        QCOMPARE(grid->item(0, 4)->background().color(), QColor(QStringLiteral("#fef3c7")));
        // Late counts as present and a half day counts for both sides: Present is 1 + 1 + 0.5 =
        // 2.5, Absent is 1 + 0.5 = 1.5.
        QCOMPARE(grid->item(0, 33)->text(), QStringLiteral("2.5")); // Present
        QCOMPARE(grid->item(0, 35)->text(), QStringLiteral("1.5")); // Absent
        QVERIFY(pagesChild<QLabel>(page, "sheetLegend")->text().contains(QStringLiteral("From 01 Mar 2024 &nbsp;→&nbsp; To 31 Mar 2024")));

        QTemporaryDir dir;
        // The name is given without an extension; the file expected later ends in .pdf, so the
        // page has to add it.
        const QString chosen = dir.filePath(QStringLiteral("march"));
        Dialogs::ScriptedHandler dialogs;
        // Clicked again while the sheet is read, the button stops it: no file, nothing said.
        dialogs.answerText(chosen);
        QPushButton* save = pagesChild<QPushButton>(page, "hrSheetSavePdf");
        save->click();
        QCOMPARE(save->text(), QStringLiteral("Cancel"));
        save->click();
        QTRY_COMPARE(save->text(), QStringLiteral("Save PDF"));
        // The one request is the question for the file name. A stopped save adds neither a success
        // nor a failure message.
        QCOMPARE(dialogs.requests().size(), 1);
        QVERIFY(!QFile::exists(chosen + QStringLiteral(".pdf")));
        // Starts the record afresh, so that the first request below is the new file question and
        // the count of 2 means that question plus the closing message.
        dialogs.clear();
        // The PDF is drawn on a thread of its own.
        std::atomic_bool drawnApart{false};
        BackgroundRead::setProbe([&drawnApart](const ReportJob::Control&) {
            drawnApart = QThread::currentThread() != qApp->thread();
        });
        // The probe refers to a local variable, so it has to be removed on each way out, a failed
        // check included. Declared after that variable, the guard runs before it is gone.
        const auto noProbe = qScopeGuard([] { BackgroundRead::setProbe({}); });
        dialogs.answerText(chosen);
        save->click();
        // Read right after the click, so the question for the file has to be asked before the
        // click returns; only the drawing happens later.
        const Dialogs::Request ask = dialogs.requests().first();
        QCOMPARE(ask.kind, Dialogs::Kind::GetSaveFileName);
        QCOMPARE(ask.title, QStringLiteral("Save Attendance Report as PDF"));
        QVERIFY(ask.value.endsWith(QStringLiteral("attendance_2024-03-01_2024-03-31.pdf")));
        QCOMPARE(ask.filter, QStringLiteral("PDF Files (*.pdf)"));
        QTRY_COMPARE(dialogs.requests().size(), 2);
        QCOMPARE(dialogs.last().text, QStringLiteral("PDF saved:\n") + chosen + QStringLiteral(".pdf"));
        QVERIFY(drawnApart);
        QFile pdf(chosen + QStringLiteral(".pdf"));
        QVERIFY(pdf.open(QIODevice::ReadOnly));
        const QByteArray bytes = pdf.readAll();
        QVERIFY(bytes.startsWith("%PDF"));
        // The bytes are read as Latin-1, which maps each byte to one character, so the binary
        // parts of the PDF cannot upset the search for the page box.
        const QRegularExpressionMatch box =
            QRegularExpression(QStringLiteral("/MediaBox \\[0 0 ([0-9.]+) ([0-9.]+)\\]")).match(QString::fromLatin1(bytes));
        QVERIFY(box.hasMatch());
        // A3 is 420 by 297 mm. In points of 1/72 inch that is 420 / 25.4 * 72 = 1190.55 wide and
        // 841.89 high; 2 points are allowed for rounding. The larger number coming first shows the
        // landscape format.
        QVERIFY2(qAbs(box.captured(1).toDouble() - 1190.55) < 2 && qAbs(box.captured(2).toDouble() - 841.89) < 2,
                 qPrintable(box.captured(0))); // A3, landscape
    }

    // From and To set together, as a month is chosen by its first and last day, draw the
    // grid once, for both dates, once the changes are in; Show draws it at once.
    void fromAndToSetTogetherDrawTheGridOnce()
    {
        QVERIFY(HrTestWorld::seedEmployee(QStringLiteral("E1"), QStringLiteral("Karim"), {HrTestWorld::mainBranch()}));
        QVERIFY(SqlTest::exec(QStringLiteral("INSERT INTO hr_attendance (employee_id, attendance_date, status, branch_id) "
                                             "VALUES ('E1', '2024-02-29', 'Absent', ?)"),
                              {HrTestWorld::mainBranch()}));
        HRWidget page;
        page.showTab(QStringLiteral("Attendance Report"));
        QTableWidget* grid = pagesChild<QTableWidget>(page, "sheetTable");
        // Drawing the grid resets its model, so the number of resets is the number of draws. The
        // spy is attached after the tab was opened, which leaves the first drawing out of the
        // count.
        QSignalSpy drawn(grid->model(), &QAbstractItemModel::modelReset);
        pagesChild<QDateEdit>(page, "sheetFromEdit")->setDate(QDate(2024, 2, 1));
        pagesChild<QDateEdit>(page, "sheetToEdit")->setDate(QDate(2024, 2, 29));
        // February 2024 has 29 days, giving 36 columns. The retry lets the event loop run, and the
        // count of 1 after it shows that the two date changes were gathered into a single draw.
        QTRY_COMPARE(grid->columnCount(), 2 + 29 + 5);
        QCOMPARE(drawn.count(), 1);
        QCOMPARE(grid->horizontalHeaderItem(2)->text(), QStringLiteral("1\nTh"));
        // The last day of the range, column 30, has to show its mark: a grid drawn for the From
        // date alone would not end there.
        QCOMPARE(grid->item(0, 1 + 29)->text(), QStringLiteral("A"));
        QVERIFY(pagesChild<QLabel>(page, "sheetLegend")->text().contains(QStringLiteral("To 29 Feb 2024")));
        // Nothing else is queued: a later turn of the loop draws nothing more.
        QCoreApplication::processEvents();
        QCOMPARE(drawn.count(), 1);
        for (QPushButton* b : page.findChildren<QPushButton*>()) {
            // More than one button may read Show, so only those on the open tab are clicked.
            // isVisibleTo works although the page itself is not on screen. The count of 2 that
            // follows also proves that just one button matched.
            if (b->text() == QLatin1String("Show") && b->isVisibleTo(&page))
                b->click();
        }
        QCOMPARE(drawn.count(), 2);
        // Save PDF clicked right after a change draws the grid for it first, once.
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerText(QString()); // the save dialog closed without a file
        pagesChild<QDateEdit>(page, "sheetFromEdit")->setDate(QDate(2024, 3, 1));
        pagesChild<QDateEdit>(page, "sheetToEdit")->setDate(QDate(2024, 3, 31));
        // The dates were changed a moment ago and their draw is still waiting. The click has to do
        // it first, and the waiting one must then fall away, or the count would reach 4 once
        // events are processed.
        pagesChild<QPushButton>(page, "hrSheetSavePdf")->click();
        QCOMPARE(dialogs.last().kind, Dialogs::Kind::GetSaveFileName);
        QCOMPARE(grid->columnCount(), 2 + 31 + 5);
        QCOMPARE(drawn.count(), 3);
        QCoreApplication::processEvents();
        QCOMPARE(drawn.count(), 3);
    }

    // With no employee seeded the grid has no rows, and the single request shows that the message
    // takes the place of the file question.
    void aGridWithoutRowsHasNothingToSave()
    {
        HRWidget page;
        page.showTab(QStringLiteral("Attendance Report"));
        QTableWidget* grid = pagesChild<QTableWidget>(page, "sheetTable");
        QCOMPARE(grid->rowCount(), 0);
        Dialogs::ScriptedHandler dialogs;
        pagesChild<QPushButton>(page, "hrSheetSavePdf")->click();
        QCOMPARE(dialogs.requests().size(), 1);
        QCOMPARE(dialogs.last().text, QStringLiteral("There are no rows to save."));
    }

    // Uses the same box twice: with all branches shown the change is refused, with one branch
    // chosen it is stored.
    void aRefusedWeekdayChangeSnapsBack()
    {
        QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        HRWidget page;
        page.showTab(QStringLiteral("Holidays"));
        QList<QCheckBox*> boxes = page.findChildren<QCheckBox*>(QStringLiteral("hrWeekday"));
        QCOMPARE(boxes.size(), 7);
        QCOMPARE(boxes.first()->text(), QStringLiteral("Saturday"));
        QVERIFY(boxes.last()->isChecked()); // Friday, while nothing is stored
        Dialogs::ScriptedHandler dialogs;
        // Qt toggles a check box before its click handler runs, so after a refusal the page has to
        // take the tick away again.
        boxes.first()->click();
        QCOMPARE(dialogs.last().title, QStringLiteral("HR"));
        QVERIFY(!boxes.first()->isChecked());
        // An invalid value means that the query found no row, so the refused change has not stored
        // the default either.
        QVERIFY(!scalar(QStringLiteral("SELECT 1 FROM settings WHERE key='hr_weekly_holidays'")).isValid());
        QVERIFY(HrTestWorld::useBranch(HrTestWorld::mainBranch()));
        boxes.first()->click();
        // The numbers are Qt's weekdays, Monday being 1: 6 is Saturday and 5 is Friday, listed in
        // the order of the boxes. Friday was only a default until now, and the first change has to
        // store it along with the new day.
        QCOMPARE(scalar(QStringLiteral("SELECT value FROM settings WHERE key='hr_weekly_holidays'")).toString(),
                 QStringLiteral("6,5"));
    }

    // A range of two days becomes two rows, one for each date, with the later date on top.
    void aHolidayIsAddedAndDeletedFromItsPage()
    {
        HRWidget page;
        page.showTab(QStringLiteral("Holidays"));
        pagesChild<QDateEdit>(page, "holidayFromEdit")->setDate(QDate(2024, 3, 26));
        pagesChild<QDateEdit>(page, "holidayToEdit")->setDate(QDate(2024, 3, 27));
        pagesChild<QLineEdit>(page, "holidayNameEdit")->setText(QStringLiteral("Independence"));
        Dialogs::ScriptedHandler dialogs;
        pagesButton(page, QStringLiteral("+ Add Holiday"))->click();
        QTableWidget* list = pagesChild<QTableWidget>(page, "holidayTable");
        QCOMPARE(list->rowCount(), 2);
        QCOMPARE(list->item(0, 0)->text(), QStringLiteral("2024-03-27"));
        QCOMPARE(list->item(0, 1)->text(), QStringLiteral("Independence"));
        QVERIFY(pagesChild<QLineEdit>(page, "holidayNameEdit")->text().isEmpty());
        // The delete button sits inside the cell's widget in column 2, so it is reached through
        // that widget. Only the row's own date goes, and the other day of the same holiday stays.
        list->cellWidget(0, 2)->findChild<QPushButton*>()->click();
        QCOMPARE(list->rowCount(), 1);
        // Neither adding nor deleting asks or tells anything.
        QCOMPARE(dialogs.requests().size(), 0);
    }

    void recordingLeaveTellsOnceAboutASlipMonth()
    {
        QVERIFY(HrTestWorld::seedEmployee(QStringLiteral("E1"), QStringLiteral("Karim"), {HrTestWorld::mainBranch()}));
        // The second employee belongs to two branches and is missing from the list of the leave
        // tab, which is why the count is 1.
        QVERIFY(HrTestWorld::seedEmployee(QStringLiteral("E2"), QStringLiteral("Two"),
                                          {HrTestWorld::mainBranch(), HrTestWorld::otherBranch()}));
        QVERIFY(pagesSlip(QStringLiteral("E1"), QStringLiteral("2024-05")));
        HRWidget page;
        page.showTab(QStringLiteral("Leave"));
        auto* who = pagesChild<QComboBox>(page, "leaveEmpCombo");
        QCOMPARE(who->count(), 1);
        QCOMPARE(who->itemText(0), QStringLiteral("E1 — Karim"));
        // The range crosses a month end on purpose: May has a slip and June has none, so only part
        // of the leave is held back.
        pagesChild<QDateEdit>(page, "leaveFromEdit")->setDate(QDate(2024, 5, 29));
        pagesChild<QDateEdit>(page, "leaveToEdit")->setDate(QDate(2024, 6, 4));
        pagesChild<QLineEdit>(page, "leaveReasonEdit")->setText(QStringLiteral("Wedding"));
        Dialogs::ScriptedHandler dialogs;
        pagesButton(page, QStringLiteral("+ Add Leave"))->click();
        // Two days are affected but only one message comes, which sums them up.
        QCOMPARE(dialogs.requests().size(), 1);
        // Three days fall in May, the 29th to the 31st. The 31st is a Friday and so the weekly
        // holiday, which leaves the 2 days named in the message.
        QCOMPARE(dialogs.last().text,
                 QStringLiteral("Leave saved; 2 days kept their attendance because salary for May 2024 exists."));
        QTableWidget* list = pagesChild<QTableWidget>(page, "leaveTable");
        QCOMPARE(list->rowCount(), 1);
        QCOMPARE(list->item(0, 4)->text(), QStringLiteral("Wedding"));
        QVERIFY(pagesChild<QLineEdit>(page, "leaveReasonEdit")->text().isEmpty());
        // Deleting the entry takes the leave record out of the database, though the month with the
        // slip kept its attendance.
        list->cellWidget(0, 5)->findChild<QPushButton*>()->click();
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM hr_leaves")).toInt(), 0);
    }
};

// The test class is defined in a source file and uses Q_OBJECT, so its generated moc code is
// included here, after the class it refers to.
ORVANE_TEST_MAIN(TstHrAttendancePages)
#include "tst_hrattendancepages.moc"
