// The lists of the installment and HR pages read whole on a window of 1280 x 720, in
// English and in Bangla, on a shop with nine-digit money: the figures and dates of every row
// whole, no list scrolled sideways, and each row's buttons inside the list's width.

#include "shellfixture.h"
#include "windowsweep.h"
#include "support/testmain.h"

#include "pages/hr/hrwidget.h"
#include "ui/columnfit.h"
#include "ui/scripteddialogs.h"

#include <QAbstractButton>
#include <QDate>
#include <QDir>
#include <QPushButton>
#include <QRegularExpression>
#include <QHeaderView>
#include <QMenu>
#include <QScrollBar>
#include <QStyleOptionViewItem>
#include <QTableWidget>

using namespace ShellFixture;

namespace {

// These two numbers are what the tests hand to showPage and page, so they have to follow the
// window's own page numbering. The pages are reached by index here, and the widget on them is
// looked up only afterwards.
constexpr int kWholeEmployeesPage = 6;
constexpr int kWholeInstallmentsPage = 30;

// A failed QVERIFY inside a helper leaves only the helper, not the test that called it. The tests
// therefore ask QTest::currentTestFailed() once this and the seeding are done. The choice is
// stored before any MainWindow is built.
void wholeChooseLanguage(bool bengali)
{
    QVERIFY(Pharmacy::setSettingValue(db(), QStringLiteral("language"),
                                      bengali ? QStringLiteral("bn") : QStringLiteral("en")));
}

// A column without a header item gives an empty caption, so the messages below can be put together
// for any column without a null check.
QString wholeColumnCaption(const QTableWidget* table, int column)
{
    const QTableWidgetItem* head = table->horizontalHeaderItem(column);
    return head ? head->text() : QString();
}

// The cells of `columns` that do not show whole, the sideways scroll, and a column of
// `columns` that ends beyond the list's width.
QStringList wholeProblems(QTableWidget* table, const QList<int>& columns)
{
    // Problems are gathered rather than asserted one by one, so a single failing run names every
    // column and cell at fault.
    QStringList found;
    QHeaderView* header = table->horizontalHeader();
    for (int c : columns) {
        // A hidden column is a problem in itself. Its cells are skipped, because a hidden section
        // has no width to measure them against.
        if (table->isColumnHidden(c)) {
            found << QStringLiteral("column \"%1\" hidden").arg(wholeColumnCaption(table, c));
            continue;
        }
        // The position is counted from the viewport's left edge, so the sum is where the column
        // ends on screen. One pixel is allowed for rounding: in a viewport 1000 wide, a column at
        // 900 that is 101 wide ends at 1001 and passes, while one 102 wide is reported.
        if (header->sectionViewportPosition(c) + header->sectionSize(c) > table->viewport()->width() + 1)
            found << QStringLiteral("column \"%1\" ends at %2, the list is %3 wide")
                         .arg(wholeColumnCaption(table, c))
                         .arg(header->sectionViewportPosition(c) + header->sectionSize(c))
                         .arg(table->viewport()->width());
        for (int r = 0; r < table->rowCount(); ++r) {
            const QTableWidgetItem* item = table->item(r, c);
            // A cell that holds a widget is judged by the width the widget asks for, with the same
            // one pixel of leeway: a widget asking for 120 passes in a column of 119 and is
            // reported in one of 118. Any item text behind the widget is not looked at.
            if (QWidget* widget = table->cellWidget(r, c)) {
                if (widget->sizeHint().width() > header->sectionSize(c) + 1)
                    found << QStringLiteral("row %1's \"%2\" needs %3 px, has %4")
                                 .arg(r)
                                 .arg(wholeColumnCaption(table, c))
                                 .arg(widget->sizeHint().width())
                                 .arg(header->sectionSize(c));
                continue;
            }
            // No item or no text means nothing that could be cut, so blank cells pass. A table
            // without rows therefore yields no cell problems at all, which is why the callers
            // check or wait for a row count where rows are expected.
            if (!item || item->text().isEmpty())
                continue;
            // The room the style leaves the text in the cell as it is drawn (its padding too).
            QStyleOptionViewItem option;
            option.initFrom(table->viewport());
            option.widget = table;
            option.font = table->font();
            // A font set on the item itself wins over the table's. A bold figure is wider than a
            // plain one and has to be measured in bold.
            if (const QVariant f = item->data(Qt::FontRole); f.isValid())
                option.font = f.value<QFont>();
            // Taken only after the font is final: the metrics do not follow a later change of
            // option.font.
            option.fontMetrics = QFontMetrics(option.font);
            option.rect = table->visualItemRect(item);
            option.features = QStyleOptionViewItem::HasDisplay;
            option.text = item->text();
            option.displayAlignment = Qt::Alignment(item->textAlignment());
            if (ColumnFit::ElidedTextTips::isShortened(option, item->text()))
                found << QStringLiteral("\"%1\" (column \"%2\") is cut at %3 px")
                             .arg(item->text(), wholeColumnCaption(table, c))
                             .arg(table->columnWidth(c));
        }
    }
    // Asked once for the whole table, so it also catches a scroll caused by a column that is not
    // in `columns`.
    if (table->horizontalScrollBar()->isVisible() && table->horizontalScrollBar()->maximum() > 0)
        found << QStringLiteral("the list scrolls sideways by %1 px").arg(table->horizontalScrollBar()->maximum());
    return found;
}

// Year and month as in "2025-03". The payroll rows are stored under the current month, and the
// test then expects them in the list without choosing a month.
QString wholeThisMonth()
{
    return QDate::currentDate().toString(QStringLiteral("yyyy-MM"));
}

// Gives each of three employees a register entry, an assignment to `branch` and a pending payroll
// row. The callers pass the current branch. Names and ids are built from the counter, and
// hrDialogsInBangla builds the same ones again for its list of records, so both places must change
// together.
void wholeSeedStaff(int branch)
{
    for (int i = 1; i <= 3; ++i) {
        // Padded to four digits: 1 becomes "EMP-0001".
        const QString id = QStringLiteral("EMP-%1").arg(i, 4, 10, QLatin1Char('0'));
        QVERIFY(exec(QStringLiteral("INSERT INTO hr_employees (employee_id, name, phone) VALUES (?, ?, '01711000000')"),
                     {id, QStringLiteral("Mohammad Abdul Karim Chowdhury %1").arg(i)}));
        QVERIFY(exec(QStringLiteral("INSERT INTO hr_employee_branches (assignment_id, employee_id, branch_id, department, "
                                    "designation, joining_date, salary, status) VALUES (?, ?, ?, 'Operations', "
                                    "'Senior Sales Executive', '2024-12-31', 987654321.5, 'Active')"),
                     {QStringLiteral("as-%1").arg(id), id, branch}));
        // The row is written straight to the table, so net_salary is the figure given here and not
        // one worked out from the columns before it. Basic and Net thus both carry nine digits and
        // a decimal.
        QVERIFY(exec(QStringLiteral("INSERT INTO hr_payroll (employee_id, employee_name, month, basic_salary, allowance, "
                                    "deduction, advance, net_salary, payment_status, branch_id) "
                                    "VALUES (?, ?, ?, 987654321.5, 12345678, 1234567, 123456, 987654321.5, 'Pending', ?)"),
                     {id, QStringLiteral("Mohammad Abdul Karim Chowdhury %1").arg(i), wholeThisMonth(), branch}));
    }
}

// Creates three contracts of two installments each through DatabaseManager, then sets them running
// by a direct update. They share one customer id and differ in the customer's name.
void wholeSeedContracts()
{
    const double total = 987654321.0;
    for (int i = 1; i <= 3; ++i) {
        // With no interest, the obligation and the outstanding both equal the financed principal,
        // and the amount paid equals the down payment. Change one of these sums and the others
        // have to follow.
        QVariantMap header{{"customer_id", "CUST-1"},
                           {"customer_name", QStringLiteral("Mohammad Abdul Karim Chowdhury %1").arg(i)},
                           {"customer_phone", "01711000000"},
                           {"sale_total", total},
                           {"down_payment", 123456789.0},
                           {"financed_principal", total - 123456789.0},
                           {"interest_method", "None"},
                           {"annual_rate", 0},
                           {"installment_count", 2},
                           {"payment_frequency", "Monthly"},
                           {"total_interest", 0},
                           {"total_obligation", total - 123456789.0},
                           {"outstanding", total - 123456789.0},
                           {"amount_paid", 123456789.0},
                           {"contract_start_date", QStringLiteral("2026-12-31")},
                           {"first_due_date", QDate::currentDate().addDays(-3).toString(Qt::ISODate)},
                           {"created_by", "Rahim"},
                           {"down_payment_method", "Cash"},
                           {"down_payment_account_id", 0},
                           {"items_json", "[]"}};
        // 987654321 less the down payment of 123456789 leaves 864197532, so each of the two
        // installments is 432098766.
        const double financed = total - 123456789.0;
        QList<QVariantMap> lines;
        // The due dates fall at 30 * k - 33 days from today: -3 for the first, which matches
        // first_due_date above, and 27 for the second. The principal runs from 864197532 to
        // 432098766 in the first line and from there to 0 in the second.
        for (int k = 1; k <= 2; ++k)
            lines.append({{"sequence_no", k},
                          {"due_date", QDate::currentDate().addDays(30 * k - 33).toString(Qt::ISODate)},
                          {"opening_principal", financed - financed / 2 * (k - 1)},
                          {"principal_due", financed / 2},
                          {"interest_due", 0},
                          {"amount_due", financed / 2},
                          {"closing_principal", financed - financed / 2 * k}});
        QString err;
        // An empty contract id counts as failure, and the message then carries the database's
        // reason.
        QVERIFY2(!DatabaseManager::instance().createInstallmentContract(header, lines, &err).isEmpty(), qPrintable(err));
    }
    // Running contracts, their first installment three days late: listed as overdue, with
    // the row's Collect button and on the warnings.
    QVERIFY(exec(QStringLiteral("UPDATE installment_contracts SET status='Active'")));
}

// A picture of the window, kept when ORVANE_SCREEN_SHOTS names a folder (for a person to
// look at).
void wholeKeepShot(QWidget* w, const QString& name)
{
    // With the variable unset or empty nothing is written. The result of saving is not checked, so
    // a picture that cannot be stored does not fail a test.
    const QString folder = qEnvironmentVariable("ORVANE_SCREEN_SHOTS");
    if (!folder.isEmpty()) {
        QDir().mkpath(folder);
        w->grab().save(QDir(folder).filePath(name + QStringLiteral(".png")));
    }
}

// Several rounds, because handling one event can post another, such as a layout request after a
// show. It waits for no condition: where a certain state is needed, the tests call settle with a
// predicate as well.
void wholeSettle()
{
    for (int i = 0; i < 4; ++i)
        QCoreApplication::processEvents();
    QTest::qWait(0);
}

// Answers every dialog and message the clicks lead to: each is looked at and backed out
// of, as a user who only looks would.
class WholeLookingHandler : public Dialogs::Handler
{
public:
    // m_previous is filled in the initializer list, before the body installs this handler; read
    // later, it would point to this object itself. The sweeper is held by reference and must
    // outlive the handler, so the tests declare it first.
    WholeLookingHandler(WindowSweep::Sweeper& sweeper, const QString& place)
        : m_sweeper(sweeper)
        , m_place(place)
        , m_previous(Dialogs::handler())
    {
        Dialogs::setHandler(this);
    }
    // Puts back the handler found at construction, so nested handlers have to end in the reverse
    // order of their creation.
    ~WholeLookingHandler() override { Dialogs::setHandler(m_previous); }

    // Sets the label for whatever opens next. It must be called before the click, since handle
    // reads it while the click is still running.
    void at(const QString& place) { m_place = place; }

    // Has two ways: a dialog about to be run is shown, swept and rejected, while any other request
    // is passed to the sweeper as it is and gets the scripted handler's fallback reply.
    Dialogs::Reply handle(const Dialogs::Request& request) override
    {
        if (request.kind == Dialogs::Kind::Exec && request.dialog) {
            // Shown instead of executed, so no nested event loop waits for a user. The two rounds
            // of events after it let the dialog be laid out and painted before the sweep looks at
            // it.
            request.dialog->show();
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
            m_sweeper.look(request.dialog, QStringLiteral("%1 › dialog \"%2\"").arg(m_place, request.dialog->windowTitle()));
            Dialogs::Reply reply;
            // The caller sees a cancelled dialog and takes its way out for that case.
            reply.button = QDialog::Rejected;
            return reply;
        }
        m_sweeper.lookAt(request, m_place);
        return Dialogs::ScriptedHandler::fallbackReply(request);
    }

private:
    WindowSweep::Sweeper& m_sweeper;
    QString m_place;
    Dialogs::Handler* m_previous = nullptr;
};

// Every offender printed; the English ones returned (they fail the test).
QStringList englishOffenders(const WindowSweep::Sweeper& sweeper)
{
    QStringList offenders;
    for (const QString& offender : sweeper.offenders()) {
        qInfo().noquote() << QStringLiteral("OFFENDER ") + offender;
        // This relies on the wording of the sweeper's lines. If that wording changes, offenders
        // are still printed but none is returned, and the tests that use this would no longer fail
        // on them.
        if (offender.contains(QStringLiteral(": English \"")))
            offenders << offender;
    }
    return offenders;
}

} // namespace

// One test measures the lists; the other two click through the pages' own buttons with a
// WholeLookingHandler in place and fail on any English it meets.
class TestListsWhole : public QObject
{
    Q_OBJECT

private:
    // Built anew before each test and each data row and dropped after it, so the Bangla row does
    // not find the English row's records, and the row counts of exactly three hold. The windows
    // are locals of the tests and are gone before cleanup runs.
    std::unique_ptr<Environment> m_env;

private slots:
    void init() { m_env = std::make_unique<Environment>(); }
    void cleanup() { m_env.reset(); }

    void listsReadWhole_data()
    {
        QTest::addColumn<bool>("bengali");
        QTest::newRow("English") << false;
        QTest::newRow("Bangla") << true;
    }

    // The employee register: its ids, phones, joining dates and salaries whole; the payroll
    // list: Basic, Net and Status whole; the installment contracts: their dates and money
    // whole and their buttons inside the list.
    void listsReadWhole()
    {
        QFETCH(bool, bengali);
        wholeChooseLanguage(bengali);
        wholeSeedStaff(DatabaseManager::instance().currentBranchId());
        wholeSeedContracts();
        // The helpers' own checks cannot end this function, so a failed seeding is caught here,
        // before a window is opened on half a shop.
        if (QTest::currentTestFailed())
            return;
        MainWindow window;
        window.resize(1280, 720);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        window.showPage(kWholeEmployeesPage);
        QVERIFY(settle([&] { return window.page(kWholeEmployeesPage)->isVisible() && !window.pageShowPending(); }));
        wholeSettle();
        QWidget* hrPage = window.page(kWholeEmployeesPage);
        // The page may be the HRWidget itself or only hold one; both are accepted.
        auto* hr = qobject_cast<HRWidget*>(hrPage) ? qobject_cast<HRWidget*>(hrPage) : hrPage->findChild<HRWidget*>();
        QVERIFY(hr);
        auto* employees = hr->findChild<QTableWidget*>(QStringLiteral("employeeTable"));
        QVERIFY(employees);
        // Checked before measuring, because an empty table would pass wholeProblems without a
        // single cell read.
        QCOMPARE(employees->rowCount(), 3);
        const QString language = bengali ? QStringLiteral("bn") : QStringLiteral("en");
        wholeKeepShot(&window, QStringLiteral("employees-") + language);
        QStringList problems = wholeProblems(employees, {0, 5, 6});
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));

        // The salary advances: their captions whole, no sideways scroll, the row's button last.
        hr->showTab(QStringLiteral("Salary Setup"));
        wholeSettle();
        auto* advances = hr->findChild<QTableWidget*>(QStringLiteral("salaryAdvanceTable"));
        QVERIFY(advances);
        // Waits for the table alone and not for rows: wholeSeedStaff stores no salary advance.
        // What counts here is where the columns end and whether the list scrolls.
        QVERIFY(settle([&] { return advances->isVisible(); }));
        wholeSettle();
        problems = wholeProblems(advances, {1, 2, 4, 8});
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
        // Column 8 is a logical index, which stays the same when columns are moved; visualIndex
        // tells where it stands on screen. In a table of 9 columns it must be 8.
        QCOMPARE(advances->horizontalHeader()->visualIndex(8), advances->columnCount() - 1);

        hr->showTab(QStringLiteral("Monthly Salary"));
        wholeSettle();
        auto* payroll = hr->findChild<QTableWidget*>(QStringLiteral("payrollTable"));
        QVERIFY(payroll);
        // The three rows are those seeded for the current month, one for each employee.
        QVERIFY(settle([&] { return payroll->isVisible() && payroll->rowCount() == 3; }));
        wholeSettle();
        wholeKeepShot(&window, QStringLiteral("payroll-") + language);
        problems = wholeProblems(payroll, {2, 7, 8, 9});
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));

        window.showPage(kWholeInstallmentsPage);
        QVERIFY(settle([&] { return window.page(kWholeInstallmentsPage)->isVisible() && !window.pageShowPending(); }));
        QWidget* installments = window.page(kWholeInstallmentsPage);
        auto* listTab = installments->findChild<QAbstractButton*>(QStringLiteral("instTab1"));
        QVERIFY(listTab);
        listTab->click();
        wholeSettle();
        auto* contracts = installments->findChild<QTableWidget*>(QStringLiteral("instListTable"));
        QVERIFY(contracts);
        QVERIFY(settle([&] { return contracts->isVisible() && contracts->rowCount() == 3; }));
        wholeSettle();
        wholeKeepShot(&window, QStringLiteral("installments-") + language);
        // Date, the sale total, the outstanding, Next Due and the row's buttons.
        problems = wholeProblems(contracts, {2, 5, 8, 10, 12});
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
        // The contracts are active and three days late, so the first row must offer its collect
        // button. The button is looked for inside the cell's widget, as column 12 holds a
        // container and not a plain item.
        QVERIFY(contracts->cellWidget(0, 12)->findChild<QPushButton*>(QStringLiteral("instQuickCollect")));

        // The warnings: the due dates and amounts whole, the row's buttons in view.
        auto* warningsTab = installments->findChild<QAbstractButton*>(QStringLiteral("instTab2"));
        QVERIFY(warningsTab);
        warningsTab->click();
        wholeSettle();
        auto* warnings = installments->findChild<QTableWidget*>(QStringLiteral("instWarnTable"));
        QVERIFY(warnings);
        // One row for each contract is expected: its first installment is three days late, the
        // second still 27 days ahead.
        QVERIFY(settle([&] { return warnings->isVisible() && warnings->rowCount() == 3; }));
        wholeSettle();
        wholeKeepShot(&window, QStringLiteral("warnings-") + language);
        problems = wholeProblems(warnings, {5, 6, 7, 8, 9});
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }

    // In Bangla, every dialog the HR sections' own buttons open ("+ Salary Component",
    // "+ Salary Advance", "Generate Salary", the slip and ledger views) reads in Bengali, as
    // the window sweep reads the pages.
    void hrDialogsInBangla()
    {
        wholeChooseLanguage(true);
        wholeSeedStaff(DatabaseManager::instance().currentBranchId());
        if (QTest::currentTestFailed())
            return;
        MainWindow window;
        window.resize(1280, 720);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.showPage(kWholeEmployeesPage);
        QVERIFY(settle([&] { return window.page(kWholeEmployeesPage)->isVisible() && !window.pageShowPending(); }));
        wholeSettle();
        QWidget* page = window.page(kWholeEmployeesPage);
        QStringList records;
        for (int i = 1; i <= 3; ++i)
            records << QStringLiteral("Mohammad Abdul Karim Chowdhury %1").arg(i)
                    << QStringLiteral("EMP-%1").arg(i, 4, 10, QLatin1Char('0'));
        // Together with the names and ids above, these are the seeded texts that stay in English
        // letters in a Bangla window. The department and designation must match those in
        // wholeSeedStaff.
        records << QStringLiteral("Rahim Uddin") << QStringLiteral("Operations") << QStringLiteral("Senior Sales Executive");
        WindowSweep::Sweeper sweeper(records);
        WholeLookingHandler handler(sweeper, QStringLiteral("HR"));
        // Matched against the stored English caption, as the visible one is in Bangla. "+ Salary
        // Advance" passes by its plus sign and "Generate Salary" by its first word, while a
        // caption such as "Address" does not, because a word must end right after "Add".
        static const QRegularExpression opens(QStringLiteral("^\\s*(\\+|Add\\b|New\\b|Generate\\b|Ledger\\b|History\\b|Payslip\\b)"));
        const QList<QPushButton*> sections = page->findChildren<QPushButton*>(QStringLiteral("hrNavButton"));
        QVERIFY(!sections.isEmpty());
        for (QPushButton* section : sections) {
            section->click();
            wholeSettle();
            const QString name = section->property("i18nOriginalText").toString();
            // Searched anew after each section is opened, so buttons the section has just made are
            // included. Those of other sections can still be children of the page, and the
            // visibility check below leaves them out.
            for (QPushButton* b : page->findChildren<QPushButton*>()) {
                const QString english = b->property("i18nOriginalText").toString();
                // Buttons with a menu are passed over: clicking one would pop the menu up and wait
                // for a choice.
                if (!b->isVisible() || !b->isEnabled() || b->menu() || !opens.match(english).hasMatch())
                    continue;
                handler.at(QStringLiteral("%1 › after \"%2\"").arg(name, english));
                b->click();
                wholeSettle();
            }
        }
        // Every offender is printed; the English ones fail the test. What is cut is judged on
        // the test screen (800 pixels wide, which bounds the dialogs), not the window's.
        const QStringList offenders = englishOffenders(sweeper);
        QVERIFY2(offenders.isEmpty(), qPrintable(offenders.join(QLatin1Char('\n'))));
    }

    // In Bangla, what the installment page's own buttons say and open (the new sale's checks,
    // its schedule preview, a collection and the contract's documents) reads in Bengali.
    void installmentDialogsInBangla()
    {
        wholeChooseLanguage(true);
        wholeSeedContracts();
        if (QTest::currentTestFailed())
            return;
        MainWindow window;
        window.resize(1280, 720);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.showPage(kWholeInstallmentsPage);
        QVERIFY(settle([&] { return window.page(kWholeInstallmentsPage)->isVisible() && !window.pageShowPending(); }));
        wholeSettle();
        QWidget* page = window.page(kWholeInstallmentsPage);
        QStringList records{QStringLiteral("Rahim Uddin")};
        for (int i = 1; i <= 3; ++i)
            records << QStringLiteral("Mohammad Abdul Karim Chowdhury %1").arg(i);
        WindowSweep::Sweeper sweeper(records);
        WholeLookingHandler handler(sweeper, QStringLiteral("Installment"));
        // Any leading signs or spaces are skipped before the word. The word must be whole, so
        // "Print" matches and "Printer" does not.
        static const QRegularExpression opens(
            QStringLiteral("^\\W*(Confirm|Save|Preview|View|Print|Collect|Export|Installment Collection|Edit)\\b"));
        // The tabs are found by name, instTab0 to instTab4. One that is missing fails the test
        // rather than being passed over.
        for (int tab = 0; tab < 5; ++tab) {
            auto* tabButton = page->findChild<QAbstractButton*>(QStringLiteral("instTab%1").arg(tab));
            QVERIFY(tabButton);
            tabButton->click();
            wholeSettle();
            const QString name = tabButton->property("i18nOriginalText").toString();
            for (QPushButton* b : page->findChildren<QPushButton*>()) {
                const QString english = b->property("i18nOriginalText").toString();
                if (!b->isVisible() || !b->isEnabled() || !opens.match(english).hasMatch())
                    continue;
                handler.at(QStringLiteral("%1 › after \"%2\"").arg(name, english));
                // The menu is never opened; its actions are triggered directly, so nothing waits
                // for a choice. The button itself is then left unclicked by the continue below.
                if (QMenu* menu = b->menu()) {
                    for (QAction* action : menu->actions()) {
                        // Separators and disabled actions do nothing, and an action with a submenu
                        // only opens it. Submenus are not followed.
                        if (action->isSeparator() || !action->isEnabled() || action->menu())
                            continue;
                        // Replaces the button's label with the action's text as it stands in the
                        // menu, so an offender can be traced to the very entry that led to it.
                        handler.at(QStringLiteral("%1 › after \"%2\"").arg(name, action->text()));
                        action->trigger();
                        wholeSettle();
                    }
                    continue;
                }
                b->click();
                wholeSettle();
            }
        }
        const QStringList offenders = englishOffenders(sweeper);
        QVERIFY2(offenders.isEmpty(), qPrintable(offenders.join(QLatin1Char('\n'))));
    }
};

// The class with Q_OBJECT is declared in this .cpp, so the generated .moc has to be included here,
// after the class.
ORVANE_TEST_MAIN(TestListsWhole)
#include "tst_listswhole.moc"
