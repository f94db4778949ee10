/*
 * Takes the job sheet page through its list, detail and form, which are pages 0, 1 and 2 of one
 * stack, and checks labels, messages, stored jobs, account postings, exports and printed PDFs.
 * addJob() writes jobs straight into the table, so a test can start from states that the form
 * would not save; jobs saved in the form go through its onSaveForm slot. Dialogs run inside the
 * call that opens them and take their answers from a ScriptedHandler in the order they were
 * queued, so the answers come before the click and in the order in which the dialogs open. init()
 * clears the data before each test and leaves one customer, CUS00001, to whom addJob() gives its
 * jobs.
 */
#include "data/duesfixture.h"
#include "support/heldbackgroundreads.h"
#include "support/testmain.h"
#include "support/widgetprobe.h"

#include "support/pdfprobe.h"
#include "data/repairs/jobstatuscounts.h"
#include "pages/registerpagecheck.h"
#include "data/reports/backgroundread.h"
#include "pages/repairs/jobsheetwidget.h"
#include "pages/shared/paintedcells.h"
#include "ui/languagemanager.h"
#include "pages/stylecount.h"
#include "ui/scripteddialogs.h"
#include "ui/uistyle.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>
#include <QTimer>
#include "ui/guidecoach.h"
#include <QDialog>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <atomic>
#include <QThread>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTextBrowser>

namespace {

using AccountsFixture::dm;
using SqlTest::exec;
using SqlTest::scalar;

// Values for one inserted job. Tests fill it by position, {id, status, cost, advance, paid,
// branch, problem}, so a new field belongs at the end; one put in between would silently shift the
// amounts.
struct Job
{
    QString id;
    QString status = QStringLiteral("Received");
    double cost = 0;
    double advance = 0;
    // The collected total as stored. While it is 0 the page counts the advance as the paid sum
    // instead; rowMoney() checks this.
    double paid = 0;
    // Zero stands for the fixture's own branch. Tests pass world().otherBranch for a job that this
    // branch must not see.
    int branch = 0;
    QString problem = QStringLiteral("No power");
};

// Inserts by SQL and so posts nothing to the accounts, even with an advance. The jobs share one
// date, 2024-03-05, and the tests expect the one added later to be listed first. The bound values
// follow the column list, where the problem comes before the branch, unlike in Job.
bool addJob(const Job& j)
{
    return exec(QStringLiteral("INSERT INTO jobsheets (job_id, customer_id, status, estimated_cost, advance, paid_amount, "
                               "problem, priority, job_date, branch_id) "
                               "VALUES (?, 'CUS00001', ?, ?, ?, ?, ?, 'Normal', '2024-03-05 10:20:00', ?)"),
                {j.id, j.status, j.cost, j.advance, j.paid, j.problem, j.branch > 0 ? j.branch : DuesFixture::branch()});
}

QTableWidget* jobTable(const JobSheetWidget& page)
{
    return page.findChild<QTableWidget*>(QStringLiteral("jobTable"));
}

// Logs the name of a missing widget before returning null. Callers use the result directly, so
// without this line a renamed field would end the run with no hint which one it was.
template <typename W>
W* form(const JobSheetWidget& page, const char* name)
{
    W* w = page.findChild<W*>(QLatin1String(name));
    if (!w)
        qWarning() << "no form widget" << name;
    return w;
}

// The actions sit in column 9, the last of the ten. A null result is used as an answer too:
// rowMoney() reads it as "not offered".
QAction* rowAction(const JobSheetWidget& page, int row, const QString& text)
{
    return RegisterPageCheck::rowAction(jobTable(page), row, 9, text);
}

// Collects the card numbers in the order findChildren() meets them: total, in progress, ready,
// delivered. Moving a card in the page changes the lists that the tests expect.
QStringList cards(const JobSheetWidget& page)
{
    QStringList counts;
    for (QLabel* label : page.findChildren<QLabel*>(QStringLiteral("summaryCount")))
        counts << label->text();
    return counts;
}

// The pipeline's buttons share one object name and differ by their statusName property, so the
// status picks the button, whatever its caption shows.
QPushButton* pipeButton(const JobSheetWidget& page, const QString& status)
{
    for (QPushButton* b : page.findChildren<QPushButton*>(QStringLiteral("pipeBtn"))) {
        if (b->property("statusName").toString() == status)
            return b;
    }
    return nullptr;
}

// The column name is set into the SQL text because a placeholder can stand for a value but not for
// a column; the id is bound. A job that does not exist gives an empty string, which the delete
// test relies on.
QString jobValue(const QString& id, const char* column)
{
    return scalar(QStringLiteral("SELECT %1 FROM jobsheets WHERE job_id=?").arg(QLatin1String(column)), {id}).toString();
}

// Changes the role in the RoleManager singleton, so it holds beyond the page under test. The user
// stays in the fixture's branch, otherwise the jobs would be out of sight and not merely locked.
void signInAs(const QString& role)
{
    RoleManager::instance().setCurrentEmployee(QStringLiteral("u2"), role, DuesFixture::branch());
}

// Answers the next print dialog by printing into `pdf`.
void printInto(Dialogs::ScriptedHandler& dialogs, const QString& pdf)
{
    // Has to be queued right behind the answer of the preview, whose Print button opens this
    // dialog. In another place it would be handed a dialog that is no QPrintDialog, and the cast
    // does not check.
    dialogs.answerDialog([pdf](QDialog* d) {
        // Changes the dialog's own printer and accepts, so the page goes on as if the user had
        // picked a printer, but the pages land in a PDF file that can be measured.
        QPrinter* printer = static_cast<QPrintDialog*>(d)->printer();
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(pdf);
        return int(QDialog::Accepted);
    });
}

} // namespace

// As in the device tests, the private slots are the tests. A slot ending in _data fills the table
// for the test of the same name, which then runs once for each row.
class TstJobSheetWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(DuesFixture::setUp()); }
    void cleanupTestCase() { DuesFixture::tearDown(); }
    void init()
    {
        // The form's tests add devices, which hold on to their customers.
        QVERIFY(exec(QStringLiteral("DELETE FROM devices")));
        // Resetting comes before adding the customer, since the reset removes customers.
        QVERIFY(DuesFixture::resetDues());
        QVERIFY(DuesFixture::addCustomer(QStringLiteral("CUS00001"), QStringLiteral("Karim")));
    }

    // Built in the window, the page's sheet is in place before its widgets are made and its
    // parts (lists, details, cards) are made in their places: none is styled again by a sheet
    // set on the finished page or by a move into it.
    void buildingStylesEachWidgetOnce()
    {
        const StyleCount::Result r = StyleCount::measure([](QWidget* host) { return new JobSheetWidget(host); }, 2);
        // A page that made hardly any widgets would have none styled twice, so the size is checked
        // first.
        QVERIFY(r.widgets > 10);
        QVERIFY2(r.styledAgain == 0, qPrintable(r.describe()));
    }

    // With no jobs the table still has one row, the message, spread over the ten columns. The
    // counts are 0, but the page label stays at "1 of 1" instead of "1 of 0".
    void emptyShop()
    {
        JobSheetWidget page;
        QCOMPARE(jobTable(page)->rowCount(), 1);
        QCOMPARE(jobTable(page)->item(0, 0)->text(), QStringLiteral("No job sheets found"));
        QCOMPARE(jobTable(page)->columnSpan(0, 0), 10);
        QCOMPARE(RegisterPageCheck::labelText(page, "jobCount"), QStringLiteral("0 jobs"));
        QCOMPARE(RegisterPageCheck::labelText(page, "pageInfo"), QStringLiteral("Page 1 of 1"));
        QCOMPARE(cards(page), (QStringList{"0", "0", "0", "0"}));
        QVERIFY(!page.findChild<QPushButton*>(QStringLiteral("pageNext"))->isEnabled());
    }

    // 26 jobs in 25-row pages, newest first; the cards count the branch's jobs per status
    // and ignore the search, which reloads the rows only after the typing pause.
    void pagesCardsAndSearch()
    {
        const QStringList statuses = JobSheetWidget::statusList();
        // Walks through eight statuses by i % 8 and pads the number to three digits, so that
        // "JOB-01" later finds 010 to 019 and not 001.
        for (int i = 1; i <= 26; ++i)
            QVERIFY(addJob({QStringLiteral("JOB-%1").arg(i, 3, 10, QLatin1Char('0')), statuses.at(i % 8), 100}));
        // A Ready job elsewhere: if the branch were ignored, the total would be 27 and the Ready
        // card 4.
        QVERIFY(addJob({QStringLiteral("ELSEWHERE"), QStringLiteral("Ready"), 100, 0, 0, DuesFixture::world().otherBranch}));
        JobSheetWidget page;
        QCOMPARE(RegisterPageCheck::labelText(page, "jobCount"), QStringLiteral("1–25 of 26 jobs"));
        QCOMPARE(jobTable(page)->item(0, 1)->text(), QStringLiteral("JOB-026"));
        // Statuses by i % 8: Received x3, Ready x3 (6, 14, 22), Delivered x3, the rest in progress.
        QCOMPARE(cards(page), (QStringList{"26", "17", "3", "3"}));
        RegisterPageCheck::button(page, QStringLiteral("Next ›"))->click();
        QCOMPARE(RegisterPageCheck::labelText(page, "jobCount"), QStringLiteral("26–26 of 26 jobs"));
        // The first column numbers on over the pages, so the only row of page 2 reads 26 and not
        // 1.
        QCOMPARE(jobTable(page)->item(0, 0)->text(), QStringLiteral("26"));
        QVERIFY(!page.findChild<QPushButton*>(QStringLiteral("pageNext"))->isEnabled());
        // A new page size starts again at the first page.
        auto* size = page.findChild<QComboBox*>(QStringLiteral("pageSize"));
        // The size is found by its value in the item data. It is changed on page 2, so the range
        // starting at 1 proves the way back to the first page.
        size->setCurrentIndex(size->findData(10));
        QCOMPARE(RegisterPageCheck::labelText(page, "jobCount"), QStringLiteral("1–10 of 26 jobs"));
        QCOMPARE(jobTable(page)->rowCount(), 10);
        // Two steps at 10 a page lead to page 3, rows 21 to 26. The search below is thus typed
        // away from page 1.
        RegisterPageCheck::button(page, QStringLiteral("Next ›"))->click();
        RegisterPageCheck::button(page, QStringLiteral("Next ›"))->click();

        page.findChild<QLineEdit*>(QStringLiteral("jobSearch"))->setText(QStringLiteral("JOB-01"));
        // Checked right after typing: the old range still stands, because the search waits for the
        // pause. The next line polls until it has run and also shows that it starts at page 1.
        QCOMPARE(RegisterPageCheck::labelText(page, "jobCount"), QStringLiteral("21–26 of 26 jobs"));
        QTRY_COMPARE(RegisterPageCheck::labelText(page, "jobCount"), QStringLiteral("1–10 of 10 jobs"));
        QCOMPARE(jobTable(page)->item(0, 1)->text(), QStringLiteral("JOB-019"));
        QCOMPARE(cards(page), (QStringList{"26", "17", "3", "3"}));

        auto* filter = page.findChild<QComboBox*>(QStringLiteral("jobStatusFilter"));
        // The filter works at once, hence no polling, and on top of the search: among 010 to 019
        // only 14 % 8 gives 6, the place of Ready.
        filter->setCurrentIndex(filter->findData(QStringLiteral("Ready")));
        QCOMPARE(RegisterPageCheck::labelText(page, "jobCount"), QStringLiteral("1–1 of 1 jobs"));
        QCOMPARE(jobTable(page)->item(0, 1)->text(), QStringLiteral("JOB-014"));

        // A job picked in the global search is shown at once, on the first page.
        filter->setCurrentIndex(0);
        // Compared without waiting, unlike typed text: this call must not go through the typing
        // pause.
        page.applyGlobalSearch(QStringLiteral("JOB-003"));
        QCOMPARE(RegisterPageCheck::labelText(page, "jobCount"), QStringLiteral("1–1 of 1 jobs"));
        QCOMPARE(jobTable(page)->item(0, 1)->text(), QStringLiteral("JOB-003"));
    }

    // In Bangla every status pill is drawn in Bengali; the cell keeps the stored word that the
    // filters and the row's actions read.
    void statusPillsDrawnInBangla()
    {
        // One job for each status the page knows, so a status added later without a Bengali word
        // fails here by itself.
        const QStringList statuses = JobSheetWidget::statusList();
        for (int i = 0; i < statuses.size(); ++i)
            QVERIFY(addJob({QStringLiteral("JOB-%1").arg(i + 1, 3, 10, QLatin1Char('0')), statuses.at(i), 100}));
        LanguageManager language;
        language.setLanguage(QStringLiteral("bn"));
        // The language outlives the page, so it is set back even when a check fails and returns
        // early; the other tests look up buttons by their English captions.
        const auto back = qScopeGuard([&language] { language.setLanguage(QStringLiteral("en")); });
        // Built after the language is set, so that it comes up in Bangla.
        JobSheetWidget page;
        QTableWidget* table = jobTable(page);
        QCOMPARE(table->rowCount(), statuses.size());
        QStringList stored;
        for (int r = 0; r < table->rowCount(); ++r) {
            const QModelIndex cell = table->model()->index(r, 4);
            // The model's own text, as opposed to the word the delegate draws, which is asked for
            // just below without painting anything.
            stored << cell.data().toString();
            const QString shown = PaintedCells::PillDelegate::shownWord(cell);
            QVERIFY2(WidgetProbe::readsInBengaliOnly(shown),
                     qPrintable(cell.data().toString() + QStringLiteral(" drawn as ") + shown));
        }
        // The list runs newest first and so opposite to the order of insertion; sorting both sides
        // compares the words alone.
        stored.sort();
        QStringList expected = statuses;
        expected.sort();
        QCOMPARE(stored, expected);
    }

    // A keystroke shows the search's first page at once; the count of its matches is read
    // on a connection of its own and follows, then serves the search's paging.
    void aSearchCountsItsMatchesApart()
    {
        for (int i = 1; i <= 26; ++i)
            QVERIFY(addJob({QStringLiteral("JOB-%1").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("Received"), 100}));
        QVERIFY(addJob({QStringLiteral("ELSEWHERE"), QStringLiteral("Ready"), 100, 0, 0, DuesFixture::world().otherBranch}));
        JobSheetWidget page;
        HeldBackgroundReads held;
        {
            // Frees the held count at the end of the block, and also when a check inside fails and
            // leaves the test early.
            const auto release = qScopeGuard([&held] { held.release(); });
            page.findChild<QLineEdit*>(QStringLiteral("jobSearch"))->setText(QStringLiteral("JOB-0"));
            // The search itself starts a moment after the typing, so the checks wait until the
            // hold reports a read on a connection of its own.
            QTRY_VERIFY(held.apart());
            QCOMPARE(jobTable(page)->rowCount(), 25);
            QCOMPARE(jobTable(page)->item(0, 1)->text(), QStringLiteral("JOB-026"));
            // The rows are there while the total is not: 25 are shown, more are known to exist,
            // and Next can be used already.
            QCOMPARE(RegisterPageCheck::labelText(page, "jobCount"), QStringLiteral("1–25 of 25+ jobs"));
            QVERIFY(page.findChild<QPushButton*>(QStringLiteral("pageNext"))->isEnabled());
        }
        // The branch's own matches, the other branch's job left out.
        QTRY_COMPARE(RegisterPageCheck::labelText(page, "jobCount"), QStringLiteral("1–25 of 26 jobs"));
        // 26 matches at 25 a page: the page label follows the count as soon as it arrives.
        QCOMPARE(RegisterPageCheck::labelText(page, "pageInfo"), QStringLiteral("Page 1 of 2"));
        RegisterPageCheck::button(page, QStringLiteral("Next ›"))->click();
        QCOMPARE(RegisterPageCheck::labelText(page, "jobCount"), QStringLiteral("26–26 of 26 jobs"));
        // The oldest job is alone on page 2, and with the exact total known Next closes there.
        QCOMPARE(jobTable(page)->item(0, 1)->text(), QStringLiteral("JOB-001"));
        QVERIFY(!page.findChild<QPushButton*>(QStringLiteral("pageNext"))->isEnabled());
        // A search whose first page is not full is its own count.
        page.findChild<QLineEdit*>(QStringLiteral("jobSearch"))->setText(QStringLiteral("JOB-02"));
        // Finds 020 to 026, seven jobs. Seven rows do not fill a page of 25, so the number of rows
        // is the total.
        QTRY_COMPARE(RegisterPageCheck::labelText(page, "jobCount"), QStringLiteral("1–7 of 7 jobs"));
    }

    void statusCountsFollowTheBranch()
    {
        // Three jobs, one with no status and one in the other branch, which must not be counted.
        QVERIFY(addJob({QStringLiteral("A"), QStringLiteral("Repairing")}));
        QVERIFY(addJob({QStringLiteral("B"), QString()}));
        QVERIFY(addJob({QStringLiteral("C"), QStringLiteral("Delivered"), 0, 0, 0, DuesFixture::world().otherBranch}));
        bool ok = false;
        const QHash<QString, int> counts = JobStatusCounts::byStatus(&ok);
        // Checked apart from the numbers, so that a failed read is not taken for a shop without
        // jobs.
        QVERIFY(ok);
        // The job without a status is counted under the empty key instead of being dropped.
        QCOMPARE(counts, (QHash<QString, int>{{QStringLiteral("Repairing"), 1}, {QString(), 1}}));
        const JobStatusCounts::Summary s = JobStatusCounts::summarize(counts);
        // That job is part of the total of 2, yet counts neither as in progress nor as ready or
        // delivered, so the three parts need not add up to the total.
        QCOMPARE((QList<int>{s.total, s.inProgress, s.ready, s.delivered}), (QList<int>{2, 1, 0, 0}));
    }

    // The paid sum is the collected total once there is one, otherwise the advance; the two are
    // not added up. The due is the cost less that sum and not below 0. So 1500 with an advance of
    // 500 owes 1,000, and after a collected total of 600 it owes 900, not 400.
    void rowMoney_data()
    {
        QTest::addColumn<double>("cost");
        QTest::addColumn<double>("advance");
        QTest::addColumn<double>("paid");
        QTest::addColumn<QString>("shownPaid");
        QTest::addColumn<QString>("shownDue");
        QTest::addColumn<bool>("collectable");
        QTest::newRow("advance counts while nothing was collected") << 1500.0 << 500.0 << 0.0 << "500" << "1,000" << true;
        QTest::newRow("collected total replaces the advance") << 1500.0 << 500.0 << 600.0 << "600" << "900" << true;
        QTest::newRow("overpaid shows no due") << 1000.0 << 0.0 << 1200.0 << "1,200" << "0" << false;
        // 100.005 - 100 leaves 0.005, less than the smallest coin. Such a rest from calculating
        // with fractions must not offer a collection.
        QTest::newRow("half a paisa is no due") << 100.005 << 0.0 << 100.0 << "100" << "0" << false;
    }

    // Reads column 7, the paid sum, and column 8, the due. The cells are searched for the number,
    // so the currency sign around it is left open.
    void rowMoney()
    {
        QFETCH(double, cost);
        QFETCH(double, advance);
        QFETCH(double, paid);
        QFETCH(QString, shownPaid);
        QFETCH(QString, shownDue);
        QFETCH(bool, collectable);
        QVERIFY(addJob({QStringLiteral("J1"), QStringLiteral("Repairing"), cost, advance, paid}));
        JobSheetWidget page;
        QVERIFY(jobTable(page)->item(0, 7)->text().contains(shownPaid));
        QVERIFY(jobTable(page)->item(0, 8)->text().contains(shownDue));
        // Without a due the action is missing from the row altogether, not merely disabled, so
        // finding it or not is the test.
        QCOMPARE(rowAction(page, 0, QStringLiteral("৳ Collect Due")) != nullptr, collectable);
    }

    void detailShowsTheJob()
    {
        QVERIFY(addJob({QStringLiteral("J1"), QStringLiteral("Waiting Parts"), 1500, 500, 0}));
        // Added second and therefore listed in row 0, which puts J1 in row 1 for the checks below.
        QVERIFY(addJob({QStringLiteral("J2"), QStringLiteral("Delivered"), 800, 800, 0}));
        JobSheetWidget page;
        // The list paints its status pills and actions; the detail is made when first opened.
        QVERIFY(!jobTable(page)->cellWidget(0, 4) && !jobTable(page)->cellWidget(0, 9));
        QCOMPARE(jobTable(page)->item(1, 4)->text(), QStringLiteral("Waiting Parts"));
        // Its absence proves that the detail page does not exist yet; the Details action builds it
        // and moves the stack to page 1.
        QVERIFY(!page.findChild<QLabel*>(QStringLiteral("dStatus")));
        rowAction(page, 1, QStringLiteral("Details"))->trigger();
        QCOMPARE(page.findChild<QStackedWidget*>()->currentIndex(), 1);
        QCOMPARE(RegisterPageCheck::labelText(page, "dStatus"), QStringLiteral("Status: Waiting Parts   ·   Priority: Normal"));
        QCOMPARE(RegisterPageCheck::labelText(page, "dCustomer"), QStringLiteral("Karim  (017)"));
        // Cost and paid sum. Nothing has been collected, so the advance of 500 stands as paid and
        // 1500 - 500 = 1000 is due.
        QCOMPARE(RegisterPageCheck::labelText(page, "dCost"), QStringLiteral("৳ 1500  /  ৳ 500"));
        QCOMPARE(RegisterPageCheck::labelText(page, "dDue"), QStringLiteral("৳ 1000"));
        QCOMPARE(RegisterPageCheck::labelText(page, "dDueHeader"), QStringLiteral("Due: ৳ 1000"));
        // A job without a device shows a dash, while the missing delivery date in the next label
        // is simply left blank.
        QCOMPARE(RegisterPageCheck::labelText(page, "dDevice"), QStringLiteral("—"));
        QCOMPARE(RegisterPageCheck::labelText(page, "dDates"), QStringLiteral("Job: 2024-03-05    Delivery: "));
        QVERIFY(page.findChild<QPushButton*>(QStringLiteral("btnCollectDue"))->isEnabled());
        // The button of the job's current status is recognised by its colour in the style sheet.
        QVERIFY(pipeButton(page, QStringLiteral("Waiting Parts"))->styleSheet().contains(QStringLiteral("#6f42c1")));

        // 800 - 800 leaves nothing due, so the header changes its wording and collecting is
        // closed. The open detail page is filled again for the other job.
        page.showDetailPage(QStringLiteral("J2"));
        QCOMPARE(RegisterPageCheck::labelText(page, "dDueHeader"), QStringLiteral("Paid in full"));
        QVERIFY(!page.findChild<QPushButton*>(QStringLiteral("btnCollectDue"))->isEnabled());
        // A job that is not visible leaves the page as it was.
        page.showDetailPage(QStringLiteral("NOPE"));
        QCOMPARE(RegisterPageCheck::labelText(page, "dJobId"), QStringLiteral("J2"));
    }

    // A click on a stage writes the status at once, with no separate save. The check goes from the
    // table to the label, the button colours and the cards, which must follow without the page
    // being reloaded by hand.
    void pipelineClickStoresTheStatus()
    {
        QVERIFY(addJob({QStringLiteral("J1"), QStringLiteral("Received"), 1000}));
        JobSheetWidget page;
        page.showDetailPage(QStringLiteral("J1"));
        pipeButton(page, QStringLiteral("Ready"))->click();
        QCOMPARE(jobValue(QStringLiteral("J1"), "status"), QStringLiteral("Ready"));
        QCOMPARE(RegisterPageCheck::labelText(page, "dStatus"), QStringLiteral("Status: Ready   ·   Priority: Normal"));
        QVERIFY(pipeButton(page, QStringLiteral("Ready"))->styleSheet().contains(QStringLiteral("background: #20c997")));
        // The stage that was left loses its colour, so one stage alone is marked as the current
        // one of the two.
        QVERIFY(!pipeButton(page, QStringLiteral("Received"))->styleSheet().contains(QStringLiteral("#6c757d")));
        // The job has moved from in progress to ready, while the total stays 1.
        QCOMPARE(cards(page), (QStringList{"1", "0", "1", "0"}));
    }

    // A role without the edit right sees the pipeline disabled, and a click that still
    // reaches the page is refused before anything is written.
    void pipelineNeedsTheEditRight()
    {
        QVERIFY(addJob({QStringLiteral("J1"), QStringLiteral("Received"), 1000}));
        // Set before the page is built, since the buttons are enabled or disabled from the role.
        signInAs(QStringLiteral("viewer"));
        JobSheetWidget page;
        page.showDetailPage(QStringLiteral("J1"));
        QCOMPARE(RegisterPageCheck::labelText(page, "dJobId"), QStringLiteral("J1"));
        QPushButton* ready = pipeButton(page, QStringLiteral("Ready"));
        QVERIFY(!ready->isEnabled());
        QCOMPARE(ready->toolTip(), QStringLiteral("You do not have permission (repair.edit)"));
        Dialogs::ScriptedHandler dialogs;
        // click() does nothing on a disabled button. Emitting the signal reaches the slot anyway
        // and so tests the slot's own refusal, not just the look of the button.
        emit ready->clicked();
        QCOMPARE(dialogs.last().title, QStringLiteral("Permission denied"));
        QCOMPARE(jobValue(QStringLiteral("J1"), "status"), QStringLiteral("Received"));
    }

    void deleteAsksAndFollowsTheRight()
    {
        QVERIFY(addJob({QStringLiteral("J1")}));
        QVERIFY(addJob({QStringLiteral("J2")}));
        {
            // The block ends the life of this page and its handler before the role changes and a
            // second page is built for it.
            JobSheetWidget page;
            Dialogs::ScriptedHandler dialogs;
            // No answer is queued, so the question gets No and both jobs must remain. Row 0 is J2,
            // the one added later.
            rowAction(page, 0, QStringLiteral("Delete"))->trigger(); // the careful answer: No
            QCOMPARE(dialogs.last().text, QStringLiteral("Delete job sheet 'J2'?\nThis cannot be undone."));
            QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM jobsheets")).toInt(), 2);
            dialogs.answerButton(QMessageBox::Yes);
            rowAction(page, 0, QStringLiteral("Delete"))->trigger();
            QCOMPARE(dialogs.last().text, QStringLiteral("Job deleted."));
            // An empty value means that the row is gone, not that its id is blank.
            QCOMPARE(jobValue(QStringLiteral("J2"), "job_id"), QString());
            QCOMPARE(RegisterPageCheck::labelText(page, "jobCount"), QStringLiteral("1–1 of 1 jobs"));
        }
        signInAs(QStringLiteral("technician"));
        JobSheetWidget page;
        QAction* del = rowAction(page, 0, QStringLiteral("Delete"));
        QVERIFY(del);
        // For a role without the right the action stays in the row, disabled, and its tooltip
        // names the missing right. Edit is checked too, so that a row with everything locked does
        // not pass.
        QVERIFY(!del->isEnabled());
        QCOMPARE(del->toolTip(), QStringLiteral("You do not have permission (repair.delete)"));
        QVERIFY(rowAction(page, 0, QStringLiteral("Edit"))->isEnabled());
    }

    // The payments view lists the job's collections; its add-payment action collects on
    // the same job.
    void paymentsViewCollectsOnTheJob()
    {
        // Collecting needs an open account to take the money; collectWithoutDueOrAccount() shows
        // the refusal without one.
        DuesFixture::fundedAccount(QStringLiteral("Cash"), 0);
        QVERIFY(addJob({QStringLiteral("J1"), QStringLiteral("Ready"), 500}));
        JobSheetWidget page;
        Dialogs::ScriptedHandler dialogs;
        // Answers the payments view. The click inside it opens the collection dialog, which takes
        // the second answer while this lambda is still running.
        dialogs.answerDialog([](QDialog* d) {
            RegisterPageCheck::button(*d, QStringLiteral("+ Add payment"))->click();
            return int(QDialog::Rejected);
        });
        dialogs.answerDialog([](QDialog* d) {
            // Confirmed as it opens: no amount is typed, and the 500 stored below shows that the
            // dialog proposes the whole due.
            d->findChild<QPushButton*>(QStringLiteral("collectButton"))->click();
            return d->result();
        });
        rowAction(page, 0, QStringLiteral("View payments"))->trigger();
        // The requests are kept in the order of opening, so the first one run is the view and the
        // second the collection.
        QCOMPARE(dialogs.requests(Dialogs::Kind::Exec).first().title, QStringLiteral("View Payments ( Job No.: J1 )"));
        QCOMPARE(jobValue(QStringLiteral("J1"), "paid_amount").toDouble(), 500.0);
        // The list behind the dialogs has been refreshed as well: the due cell carries the colour
        // of a settled job.
        QVERIFY(jobTable(page)->item(0, 8)->foreground().color() == QColor(QStringLiteral("#059669")));
    }

    // A new form: the walk-in customer first and current, the general repair, the defaults
    // of every field and a due of zero.
    void newFormShowsItsDefaults()
    {
        JobSheetWidget page;
        Dialogs::ScriptedHandler dialogs;
        RegisterPageCheck::button(page, QStringLiteral("+ New Job"))->click();
        QCOMPARE(page.findChild<QStackedWidget*>()->currentIndex(), 2);
        QCOMPARE(RegisterPageCheck::labelText(page, "jobFormTitle"), QStringLiteral("New Job Sheet"));
        QCOMPARE(form<QLineEdit>(page, "jobNo")->text(), QStringLiteral("(Auto generated)"));
        QComboBox* customer = form<QComboBox>(page, "jobCustomer");
        QCOMPARE(customer->currentIndex(), 0);
        QCOMPARE(customer->itemText(0), QStringLiteral("Walking Customer"));
        const QString walkIn = customer->itemData(0).toString();
        QVERIFY(!walkIn.isEmpty());
        // The walk-in customer comes first as a fixed entry. Counting its id makes sure that it is
        // not listed a second time among the stored customers.
        int walkInEntries = 0;
        for (int i = 0; i < customer->count(); ++i)
            walkInEntries += customer->itemData(i).toString() == walkIn ? 1 : 0;
        QCOMPARE(walkInEntries, 1);
        // findText() gives -1 for a missing entry and 0 is the walk-in's place, so "above 0"
        // covers both.
        QVERIFY(customer->findText(QStringLiteral("Karim  (017)")) > 0);
        QCOMPARE(form<QComboBox>(page, "jobDevice")->currentText(), QStringLiteral("— Select device —"));
        QCOMPARE(form<QComboBox>(page, "jobTechnician")->currentText(), QStringLiteral("— Assign —"));
        QVERIFY(form<QRadioButton>(page, "jobTypeGeneral")->isChecked());
        // isHidden() asks for the widget's own state. This page is not shown, so isVisible() would
        // be false for each of its widgets and prove nothing.
        QVERIFY(form<QGroupBox>(page, "warrantyBox")->isHidden());
        QCOMPARE(form<QComboBox>(page, "jobFormPriority")->currentText(), QStringLiteral("Medium"));
        // Priority and delivery are set both by a field and by chips; the chip that matches the
        // field's value has to be the checked one.
        QVERIFY(form<QPushButton>(page, "jobPriority_Medium")->isChecked());
        QVERIFY(form<QPushButton>(page, "jobDelivery_3 Days")->isChecked());
        QCOMPARE(form<QComboBox>(page, "jobFormStatus")->currentText(), QStringLiteral("Received"));
        QCOMPARE(form<QDateEdit>(page, "jobFormDate")->date(), QDate::currentDate());
        // Three days from today, in step with the checked "3 Days" chip.
        QCOMPARE(form<QDateEdit>(page, "jobDeliveryDate")->date(), QDate::currentDate().addDays(3));
        QCOMPARE(form<QDoubleSpinBox>(page, "jobCost")->value(), 0.0);
        QCOMPARE(form<QDoubleSpinBox>(page, "jobAdvance")->value(), 0.0);
        QVERIFY(page.findChild<QLabel*>(QStringLiteral("dueBig"))->styleSheet().contains(QStringLiteral("#16a34a")));
        // Opening a new form must not bring up a message or a question.
        QCOMPARE(dialogs.requests().size(), 0);
    }

    // The free warranty holds the cost at 0, disabled, hides the device field and shows the
    // warranty look-up; the general repair brings the fields back but not the old cost.
    void freeWarrantyForcesCostZero()
    {
        JobSheetWidget page;
        // Needed for the isVisible() checks: a child of a page that is not shown is not visible,
        // whatever its own state.
        page.show();
        RegisterPageCheck::button(page, QStringLiteral("+ New Job"))->click();
        auto* cost = form<QDoubleSpinBox>(page, "jobCost");
        auto* device = form<QComboBox>(page, "jobDevice");
        // A cost to lose: without it the 0 after the change of type would just be the default.
        cost->setValue(1000);
        form<QRadioButton>(page, "jobTypeWarrantyFree")->setChecked(true);
        QCOMPARE(cost->value(), 0.0);
        QVERIFY(!cost->isEnabled());
        QVERIFY(!device->isVisible());
        QVERIFY(!device->isEnabled());
        QVERIFY(form<QGroupBox>(page, "warrantyBox")->isVisible());
        QVERIFY(form<QLineEdit>(page, "jobProductName")->isVisible());
        form<QRadioButton>(page, "jobTypeGeneral")->setChecked(true);
        QVERIFY(cost->isEnabled());
        // The 1000 is not remembered, so it has to be typed again after going back to the general
        // repair.
        QCOMPARE(cost->value(), 0.0);
        QVERIFY(device->isVisible());
        QVERIFY(!form<QGroupBox>(page, "warrantyBox")->isVisible());
    }

    // The look-up takes the sold product, its customer and its warranty into the form; a
    // lapsed warranty refuses the free warranty at the save, the paid warranty saves with
    // the sale reference. The result shows data as text.
    void warrantyLookupFillsTheForm()
    {
        QVERIFY(DuesFixture::addCustomer(QStringLiteral("CUS00002"), QStringLiteral("<b>Rahim</b>")));
        QVERIFY(DuesFixture::addSale({QStringLiteral("INV-7"), QStringLiteral("CUS00002"), QStringLiteral("2024-02-01 10:00:00"), 500}));
        // The warranty ended on 2020-01-01, so this product is lapsed whenever the test runs. The
        // names hold angle brackets to show whether data is taken for markup.
        QVERIFY(exec(QStringLiteral("INSERT INTO sale_lines (sale_id, item_id, item_name, qty, serial_no, warranty_end) "
                                    "VALUES ('INV-7', 1, 'Phone <X>', 1, 'SN-42', '2020-01-01')")));
        JobSheetWidget page;
        Dialogs::ScriptedHandler dialogs;
        page.show();
        RegisterPageCheck::button(page, QStringLiteral("+ New Job"))->click();
        form<QRadioButton>(page, "jobTypeWarrantyFree")->setChecked(true);
        // A miss first: the result names the searched text.
        form<QLineEdit>(page, "jobWarrantySearch")->setText(QStringLiteral("nothing-here"));
        RegisterPageCheck::button(page, QStringLiteral("Check by Warranty"))->click();
        auto* result = form<QLabel>(page, "jobWarrantyResult");
        QCOMPARE(result->text(), QStringLiteral("No sold product found for: nothing-here"));
        // Lower case on purpose, while the stored serial is SN-42; the look-up must not depend on
        // the case.
        form<QLineEdit>(page, "jobWarrantySearch")->setText(QStringLiteral("sn-42"));
        RegisterPageCheck::button(page, QStringLiteral("Check by Warranty"))->click();
        // A hit with a lapsed warranty is announced by a message, but the fields are filled all
        // the same.
        QCOMPARE(dialogs.last().title, QStringLiteral("Warranty"));
        QCOMPARE(form<QLineEdit>(page, "jobProductName")->text(), QStringLiteral("Phone <X>"));
        // The sale belongs to CUS00002, so the customer changes from the walk-in to the buyer.
        QCOMPARE(form<QComboBox>(page, "jobCustomer")->currentData().toString(), QStringLiteral("CUS00002"));
        // The label shows rich text here, so the brackets have to be escaped, while the plain text
        // field above keeps <X> as it is.
        QVERIFY(result->text().contains(QStringLiteral("Phone &lt;X&gt;")));
        QVERIFY(result->text().contains(QStringLiteral("Expired (2020-01-01)")));

        form<QTextEdit>(page, "jobProblem")->setPlainText(QStringLiteral("No Power"));
        // Calls the slot by its name. Page and test share a thread, so it runs directly and has
        // finished when the call returns. A wrong name would only log a warning, which is why the
        // messages are checked after it.
        QMetaObject::invokeMethod(&page, "onSaveForm");
        QCOMPARE(dialogs.last().title, QStringLiteral("Warranty"));
        QCOMPARE(dialogs.last().text,
                 QStringLiteral("Warranty is not active for this product.\nChoose Paid Warranty or General Repair."));
        form<QRadioButton>(page, "jobTypePaidWarranty")->setChecked(true);
        // The save ends with a message, answered with Ok, and then the offer to print, declined
        // with No.
        dialogs.answerButton(QMessageBox::Ok);
        dialogs.answerButton(QMessageBox::No);
        QMetaObject::invokeMethod(&page, "onSaveForm");
        const QString id = scalar(QStringLiteral("SELECT job_id FROM jobsheets")).toString();
        QVERIFY(!id.isEmpty());
        QCOMPARE(jobValue(id, "sale_invoice"), QStringLiteral("INV-7"));
        QCOMPARE(jobValue(id, "sale_serial"), QStringLiteral("SN-42"));
        // A warranty job is tied to its sale by invoice and serial and not to a registered device.
        QCOMPARE(jobValue(id, "device_id"), QString());
        QCOMPARE(jobValue(id, "repair_type"), QStringLiteral("Paid Warranty Repair (Warranty active but chargeable)"));
    }

    // An advance of 500 into an account: the job and exactly one "Job Advance" credit
    // referenced by the job. Without an account the save is refused; a refused posting
    // keeps no job either.
    void advanceIsPostedWithTheJob()
    {
        // Opened with 0 and so without a posting of its own, as the later count of exactly one
        // transaction shows.
        const int account = DuesFixture::fundedAccount(QStringLiteral("Cash"), 0);
        const QString device = dm().addDevice({{QStringLiteral("customer_id"), QStringLiteral("CUS00001")},
                                               {QStringLiteral("category"), QStringLiteral("Laptop")},
                                               {QStringLiteral("brand"), QStringLiteral("HP")},
                                               {QStringLiteral("model"), QStringLiteral("840")}});
        QVERIFY(!device.isEmpty());
        JobSheetWidget page;
        Dialogs::ScriptedHandler dialogs;
        // Opens an empty form and fills it, leaving the account to the caller. It is used twice,
        // for the refused and then saved job and again for the closed account.
        const auto fill = [&] {
            page.showFormPage(QString());
            auto* customer = form<QComboBox>(page, "jobCustomer");
            customer->setCurrentIndex(customer->findData(QStringLiteral("CUS00001")));
            auto* dev = form<QComboBox>(page, "jobDevice");
            dev->setCurrentIndex(dev->findData(device));
            form<QTextEdit>(page, "jobProblem")->setPlainText(QStringLiteral("Battery"));
            form<QDoubleSpinBox>(page, "jobCost")->setValue(1500);
            form<QDoubleSpinBox>(page, "jobAdvance")->setValue(500);
        };
        fill();
        auto* accountBox = form<QComboBox>(page, "jobAccount");
        // Entry 0 is the prompt without an account. An advance without a place to go must be
        // refused before a job is written.
        accountBox->setCurrentIndex(0);
        QMetaObject::invokeMethod(&page, "onSaveForm");
        QCOMPARE(dialogs.last().text, QStringLiteral("Select a deposit account for the advance."));
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM jobsheets")).toInt(), 0);

        accountBox->setCurrentIndex(accountBox->findData(account));
        // Ok for the message about the new job, No for the offer to print it.
        dialogs.answerButton(QMessageBox::Ok);
        dialogs.answerButton(QMessageBox::No);
        QMetaObject::invokeMethod(&page, "onSaveForm");
        const QString id = scalar(QStringLiteral("SELECT job_id FROM jobsheets")).toString();
        // Asks for the last information, not for the last request, because the question about
        // printing comes after it.
        QCOMPARE(dialogs.requests(Dialogs::Kind::Information).last().text,
                 QStringLiteral("New job sheet created.\nJob ID: %1").arg(id));
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM account_transactions WHERE type='Job Advance'")).toInt(), 1);
        // The posting is looked up by job id and account together, so a credit of 500 under
        // another reference would not pass.
        QCOMPARE(scalar(QStringLiteral("SELECT credit FROM account_transactions WHERE type='Job Advance' AND reference=? "
                                       "AND account_id=?"),
                        {id, account})
                     .toDouble(),
                 500.0);
        QCOMPARE(jobValue(id, "advance").toDouble(), 500.0);
        // After the save the page moves on from the form to the detail of the new job.
        QCOMPARE(page.currentJobId(), id);
        QCOMPARE(page.findChild<QStackedWidget*>()->currentIndex(), 1);

        // Editing leaves the paid amount as it was and posts nothing.
        page.showFormPage(id);
        // The paid sum belongs to the postings already made, so advance, account and the chips are
        // locked when a stored job is edited.
        auto* advance = form<QDoubleSpinBox>(page, "jobAdvance");
        QCOMPARE(advance->value(), 500.0);
        QVERIFY(!advance->isEnabled());
        QVERIFY(!accountBox->isEnabled());
        QVERIFY(!RegisterPageCheck::button(page, QStringLiteral("Full"))->isEnabled());
        // Changes the cost alone, 1500 to 2000. The paid 500 must stay and no second posting may
        // appear.
        form<QDoubleSpinBox>(page, "jobCost")->setValue(2000);
        dialogs.answerButton(QMessageBox::Ok);
        dialogs.answerButton(QMessageBox::No);
        QMetaObject::invokeMethod(&page, "onSaveForm");
        QCOMPARE(dialogs.requests(Dialogs::Kind::Information).last().text, QStringLiteral("Job sheet updated."));
        QCOMPARE(jobValue(id, "estimated_cost").toDouble(), 2000.0);
        QCOMPARE(jobValue(id, "paid_amount").toDouble(), 500.0);
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM account_transactions")).toInt(), 1);

        // The account closes while the form is open: neither the job nor a posting stays.
        fill();
        // The edit before had locked this box, so a new form has to open it again.
        QVERIFY(accountBox->isEnabled());
        accountBox->setCurrentIndex(accountBox->findData(account));
        // Closed after it was picked: the form still holds the account, so the refusal comes from
        // the posting at the save and not from the list of accounts.
        QVERIFY(exec(QStringLiteral("UPDATE accounts SET is_closed=1 WHERE id=?"), {account}));
        QMetaObject::invokeMethod(&page, "onSaveForm");
        QCOMPARE(dialogs.last().title, QStringLiteral("Error"));
        QVERIFY(dialogs.last().text.startsWith(QStringLiteral("Failed to create job.\n\nThe advance could not be posted")));
        // One job and one posting, both from the first save. The new job was undone together with
        // its refused advance, as a job showing money that no account received would be wrong.
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM jobsheets")).toInt(), 1);
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM account_transactions")).toInt(), 1);
    }

    // A problem tag chip adds its tag after the other parts, or takes it out again; the
    // chips show every tag the text holds.
    void problemTags_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QStringList>("clicks");
        QTest::addColumn<QString>("after");
        QTest::newRow("two tags in click order") << QString() << QStringList{"Battery", "No Power"} << "Battery, No Power";
        QTest::newRow("a second click removes") << QString() << QStringList{"Battery", "No Power", "Battery"} << "No Power";
        // Split at the commas, trimmed and without the empty parts, the text is "battery" and
        // "Screen cracked". The tag matches the first part in another case, so the click takes it
        // out.
        QTest::newRow("any case, blanks and empty parts")
            << " battery ,, Screen cracked," << QStringList{"Battery"} << "Screen cracked";
        // "Keyboard" is not among the parts, so it is added at the end. The kept words retain
        // their spelling, but the stray commas and blanks are gone.
        QTest::newRow("appended after the kept parts")
            << " battery ,, Screen cracked," << QStringList{"Keyboard"} << "battery, Screen cracked, Keyboard";
    }

    void problemTags()
    {
        QFETCH(QString, before);
        QFETCH(QStringList, clicks);
        QFETCH(QString, after);
        JobSheetWidget page;
        page.showFormPage(QString());
        auto* problem = form<QTextEdit>(page, "jobProblem");
        // Text set from outside, not by a click: the chips must take their state from it before
        // the first click decides between adding and removing.
        problem->setPlainText(before);
        for (const QString& tag : clicks)
            RegisterPageCheck::button(page, tag)->click();
        QCOMPARE(problem->toPlainText(), after);
        // Each of the three chips is checked exactly when its tag is in the text. In the last case
        // the Battery chip is on for a "battery" in lower case.
        for (const QString& tag : {QStringLiteral("Battery"), QStringLiteral("No Power"), QStringLiteral("Keyboard")})
            QCOMPARE(RegisterPageCheck::button(page, tag)->isChecked(), after.contains(tag, Qt::CaseInsensitive));
    }

    // The advance chips and the summary: half rounds to a whole amount, the due is never
    // below 0 and an advance above a positive total is flagged.
    void advanceChipsAndSummary()
    {
        JobSheetWidget page;
        page.showFormPage(QString());
        auto* cost = form<QDoubleSpinBox>(page, "jobCost");
        auto* advance = form<QDoubleSpinBox>(page, "jobAdvance");
        auto* due = page.findChild<QLabel*>(QStringLiteral("dueBig"));
        auto* warn = form<QLabel>(page, "jobSumWarn");
        // Half of 1001 is 500.5 and must become 501; rounding to the even number would give 500.
        // Half of 999 is 499.5 and becomes 500.
        cost->setValue(1001);
        RegisterPageCheck::button(page, QStringLiteral("50%"))->click();
        QCOMPARE(advance->value(), 501.0);
        cost->setValue(999);
        RegisterPageCheck::button(page, QStringLiteral("50%"))->click();
        QCOMPARE(advance->value(), 500.0);
        // 1000 - 400 = 600 due, shown in the open colour. The text is compared through the page's
        // own money format, so the test does not spell it out.
        cost->setValue(1000);
        advance->setValue(400);
        QCOMPARE(due->text(), UiStyle::moneyOrZero(600, 0));
        QVERIFY(due->styleSheet().contains(QStringLiteral("#dc2626")));
        // 200 more than the cost: the due stays at 0 and turns to the settled colour, so the
        // warning is what tells the user about it.
        advance->setValue(1200);
        QCOMPARE(due->text(), UiStyle::moneyOrZero(0, 0));
        QVERIFY(due->styleSheet().contains(QStringLiteral("#16a34a")));
        // The page is not shown, so the state is read with isHidden() and not with isVisible().
        QVERIFY(!warn->isHidden());
        RegisterPageCheck::button(page, QStringLiteral("No advance"))->click();
        QCOMPARE(advance->value(), 0.0);
        QVERIFY(warn->isHidden());
        // The free warranty sets the cost to 0, so the full amount is 0 as well and no advance can
        // come from the chip.
        form<QRadioButton>(page, "jobTypeWarrantyFree")->setChecked(true);
        RegisterPageCheck::button(page, QStringLiteral("Full"))->click();
        QCOMPARE(advance->value(), 0.0);
    }

    // A stored job comes back into the form by the rules of each field.
    void storedJobFillsTheForm()
    {
        // Written by SQL because several values are ones the form does not know: the status "Odd",
        // the priority "Soon", a delivery date that is no date and a technician without a record.
        // It also holds a cost on a free repair.
        QVERIFY(exec(QStringLiteral(
            "INSERT INTO jobsheets (job_id, customer_id, status, estimated_cost, advance, paid_amount, problem, priority, "
            "job_date, delivery_date, repair_type, technician_id, technician_name, sale_invoice, sale_serial, "
            "product_name, warranty_status, branch_id) VALUES ('J9', 'CUS00001', 'Odd', 900, 500, 0, 'Fan', 'Soon', "
            "'2024-05-06 10:30:00', 'later', 'Warranty Free Repair (No Charge)', 'T-GONE', '', 'INV-1', 'SN-1', "
            "'Fan <b>x</b>', 'Active until 2030-01-01', ?)"),
            {DuesFixture::branch()}));
        JobSheetWidget page;
        page.showFormPage(QStringLiteral("J9"));
        QCOMPARE(RegisterPageCheck::labelText(page, "jobFormTitle"), QStringLiteral("Edit Job Sheet — J9"));
        QCOMPARE(form<QLineEdit>(page, "jobNo")->text(), QStringLiteral("J9"));
        QVERIFY(form<QRadioButton>(page, "jobTypeWarrantyFree")->isChecked());
        // The repair type outweighs the stored 900: the form shows 0 and keeps the field locked.
        QCOMPARE(form<QDoubleSpinBox>(page, "jobCost")->value(), 0.0);
        QVERIFY(!form<QDoubleSpinBox>(page, "jobCost")->isEnabled());
        // Nothing was collected, so the paid field shows the stored advance.
        QCOMPARE(form<QDoubleSpinBox>(page, "jobAdvance")->value(), 500.0);
        // Unknown words fall back to the defaults, Medium and Received, and an unreadable delivery
        // date to three days from today.
        QCOMPARE(form<QComboBox>(page, "jobFormPriority")->currentText(), QStringLiteral("Medium"));
        QCOMPARE(form<QComboBox>(page, "jobFormStatus")->currentText(), QStringLiteral("Received"));
        QCOMPARE(form<QDateEdit>(page, "jobFormDate")->date(), QDate(2024, 5, 6));
        QCOMPARE(form<QDateEdit>(page, "jobDeliveryDate")->date(), QDate::currentDate().addDays(3));
        QCOMPARE(form<QComboBox>(page, "jobTechnician")->currentText(), QStringLiteral("Former technician"));
        QCOMPARE(form<QComboBox>(page, "jobTechnician")->currentData().toString(), QStringLiteral("T-GONE"));
        QCOMPARE(form<QComboBox>(page, "jobCustomer")->currentData().toString(), QStringLiteral("CUS00001"));
        QCOMPARE(form<QLineEdit>(page, "jobWarrantySearch")->text(), QStringLiteral("INV-1"));
        // Set to plain text, because the stored product name holds a tag that must not be drawn as
        // bold.
        QCOMPARE(form<QLabel>(page, "jobWarrantyResult")->textFormat(), Qt::PlainText);

        // Saved untouched, the job keeps its sale reference and its money.
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerButton(QMessageBox::Ok);
        dialogs.answerButton(QMessageBox::No);
        QMetaObject::invokeMethod(&page, "onSaveForm");
        QCOMPARE(dialogs.requests(Dialogs::Kind::Information).last().text, QStringLiteral("Job sheet updated."));
        // The sale reference survives although no look-up was made since the form was opened.
        QCOMPARE(jobValue(QStringLiteral("J9"), "sale_invoice"), QStringLiteral("INV-1"));
        QCOMPARE(jobValue(QStringLiteral("J9"), "sale_serial"), QStringLiteral("SN-1"));
        // The advance of 500 is above the cost of 0 and is still saved: the paid sum of a stored
        // job is not up for change here.
        QCOMPARE(jobValue(QStringLiteral("J9"), "advance").toDouble(), 500.0);
        // The one stored amount that does change, from 900 to 0, because the repair is free of
        // charge.
        QCOMPARE(jobValue(QStringLiteral("J9"), "estimated_cost").toDouble(), 0.0);
        // The advance was there before, so saving the job again must not post it.
        QCOMPARE(DuesFixture::postingCount(), 0);
    }

    // The save checks the form in a fixed order and writes nothing while a check fails.
    void saveValidation()
    {
        JobSheetWidget page;
        Dialogs::ScriptedHandler dialogs;
        page.showFormPage(QString());
        // Saves and returns the message that came up last. Each step below mends what the message
        // before complained of, so the messages prove the order of the checks.
        const auto save = [&] {
            QMetaObject::invokeMethod(&page, "onSaveForm");
            return dialogs.last().text;
        };
        QCOMPARE(save(), QStringLiteral("Select a device. Add devices in the Devices module first."));
        // For a warranty repair the product takes the place of the device, so the first check no
        // longer applies and the next one asks for the look-up.
        form<QRadioButton>(page, "jobTypePaidWarranty")->setChecked(true);
        QCOMPARE(save(), QStringLiteral("Search Invoice/Serial and Check by Warranty first."));
        // Typing a product name is enough to pass; the look-up itself is not required.
        form<QLineEdit>(page, "jobProductName")->setText(QStringLiteral("Phone"));
        QCOMPARE(save(), QStringLiteral("Enter the problem description."));
        form<QTextEdit>(page, "jobProblem")->setPlainText(QStringLiteral("Fan"));
        form<QDoubleSpinBox>(page, "jobCost")->setValue(100);
        // One hundredth above the cost, the smallest step that must be refused.
        form<QDoubleSpinBox>(page, "jobAdvance")->setValue(100.01);
        QCOMPARE(save(), QStringLiteral("Paid amount cannot exceed Estimated Cost."));
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM jobsheets")).toInt(), 0);
        // A typed product without a look-up: the search text as the invoice, no serial.
        form<QDoubleSpinBox>(page, "jobAdvance")->setValue(0);
        // The blanks around the number must not reach the stored invoice.
        form<QLineEdit>(page, "jobWarrantySearch")->setText(QStringLiteral(" INV-77 "));
        dialogs.answerButton(QMessageBox::Ok);
        dialogs.answerButton(QMessageBox::No);
        save();
        const QString id = scalar(QStringLiteral("SELECT job_id FROM jobsheets")).toString();
        QCOMPARE(jobValue(id, "sale_invoice"), QStringLiteral("INV-77"));
        QCOMPARE(jobValue(id, "sale_serial"), QString());
        QCOMPARE(jobValue(id, "product_name"), QStringLiteral("Phone"));
    }

    void newCustomerPhoneIsChecked()
    {
        JobSheetWidget page;
        Dialogs::ScriptedHandler dialogs;
        page.showFormPage(QString());
        QString refusal;
        dialogs.answerDialog([&](QDialog* d) {
            d->findChild<QLineEdit*>(QStringLiteral("newCustomerName"))->setText(QStringLiteral("Nadia"));
            // Nine digits with blanks around them: eleven characters, but one digit short of the
            // ten required. Counting before trimming would let it through.
            d->findChild<QLineEdit*>(QStringLiteral("newCustomerPhone"))->setText(QStringLiteral(" 017123456 "));
            RegisterPageCheck::button(*d, QStringLiteral("Save Customer"))->click();
            return int(QDialog::Rejected);
        });
        RegisterPageCheck::button(page, QStringLiteral("+ New Customer"))->click();
        // The warning came up while the dialog was still open, so it is looked up by kind.
        QCOMPARE(dialogs.requests(Dialogs::Kind::Warning).last().text,
                 QStringLiteral("Enter a valid phone number (at least 10 digits)."));
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM customers WHERE name='Nadia'")).toInt(), 0);
    }

    // Each job opens its form at the top, whatever the last one was scrolled to.
    void formOpensAtItsTop()
    {
        JobSheetWidget page;
        // Low enough that the form does not fit and has to scroll.
        page.resize(1280, 620);
        page.show();
        page.showFormPage(QString());
        auto* scroll = page.findChild<QScrollArea*>(QStringLiteral("jobFormScroll"));
        QVERIFY(scroll);
        // The range stays at 0 until the layout has run, so the test waits for it; scrolling to a
        // maximum of 0 would prove nothing.
        QTRY_VERIFY(scroll->verticalScrollBar()->maximum() > 0);
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        // Goes by way of the list, since the second opening is the one that must set the form back
        // to its top.
        page.showListPage();
        page.showFormPage(QString());
        QCOMPARE(scroll->verticalScrollBar()->value(), 0);
    }

    // Without technician employees the register's active technicians are offered; the
    // walk-in button goes back to the walk-in customer; a job that is gone is not opened.
    void techniciansWalkInAndAMissingJob()
    {
        QVERIFY(!dm().addTechnician({{QStringLiteral("employee_id"), QStringLiteral("T-1")},
                                     {QStringLiteral("name"), QStringLiteral("Sohel")}}).isEmpty());
        QVERIFY(!dm().addTechnician({{QStringLiteral("employee_id"), QStringLiteral("T-2")},
                                     {QStringLiteral("name"), QStringLiteral("Gone")},
                                     {QStringLiteral("is_active"), 0}}).isEmpty());
        JobSheetWidget page;
        Dialogs::ScriptedHandler dialogs;
        page.showFormPage(QString());
        auto* tech = form<QComboBox>(page, "jobTechnician");
        // The "Assign" entry and Sohel. T-2 is inactive and must not be offered.
        QCOMPARE(tech->count(), 2);
        // Technicians are offered by name; only a name that two share carries the number.
        QCOMPARE(tech->itemText(1), QStringLiteral("Sohel"));
        // The bare name is kept beside the shown text, so that a number added to tell two people
        // apart does not become part of the name.
        QCOMPARE(tech->itemData(1, Qt::UserRole + 1).toString(), QStringLiteral("Sohel"));
        QVERIFY(!dm().addTechnician({{QStringLiteral("employee_id"), QStringLiteral("T-3")},
                                     {QStringLiteral("name"), QStringLiteral("Sohel")}}).isEmpty());
        // Opening the form again reads the technicians anew, which brings in T-3.
        page.showFormPage(QString());
        QCOMPARE(tech->count(), 3);
        // Their names are equal, so which one comes first is left open; both must now carry their
        // number.
        QStringList both{tech->itemText(1), tech->itemText(2)};
        both.sort();
        QCOMPARE(both, QStringList({QStringLiteral("Sohel  (T-1)"), QStringLiteral("Sohel  (T-3)")}));
        auto* customer = form<QComboBox>(page, "jobCustomer");
        customer->setCurrentIndex(customer->findData(QStringLiteral("CUS00001")));
        // The strip appears for Karim, who is a stored customer.
        QCOMPARE(form<QLabel>(page, "infoStrip")->isHidden(), false);
        RegisterPageCheck::button(page, QStringLiteral("🚶 Walk-in"))->click();
        QCOMPARE(customer->currentIndex(), 0);
        QCOMPARE(customer->currentText(), QStringLiteral("Walking Customer"));

        // Back to the list first, so that index 0 below means that the form was not opened for the
        // missing job.
        page.showListPage();
        page.showFormPage(QStringLiteral("NO-SUCH-JOB"));
        QCOMPARE(dialogs.last().title, QStringLiteral("Error"));
        QCOMPARE(dialogs.last().text, QStringLiteral("Job not found."));
        QCOMPARE(page.findChild<QStackedWidget*>()->currentIndex(), 0);
        // A save after the failed opening must not create a job from what the form still holds.
        QMetaObject::invokeMethod(&page, "onSaveForm");
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM jobsheets")).toInt(), 0);
    }

    // The quick dialogs store what they are given and select it in the form.
    void quickDialogsSelectWhatTheyAdd()
    {
        JobSheetWidget page;
        Dialogs::ScriptedHandler dialogs;
        page.showFormPage(QString());
        // The blanks around the name are there to be trimmed before the customer is stored.
        dialogs.answerDialog([](QDialog* d) {
            d->findChild<QLineEdit*>(QStringLiteral("newCustomerName"))->setText(QStringLiteral("  Nadia "));
            d->findChild<QLineEdit*>(QStringLiteral("newCustomerPhone"))->setText(QStringLiteral("01712345678"));
            RegisterPageCheck::button(*d, QStringLiteral("Save Customer"))->click();
            return d->result();
        });
        RegisterPageCheck::button(page, QStringLiteral("+ New Customer"))->click();
        auto* customer = form<QComboBox>(page, "jobCustomer");
        // The new customer is the current one without being picked. The id is kept for checking
        // the device's owner further down.
        const QString customerId = customer->currentData().toString();
        QCOMPARE(customer->currentText(), QStringLiteral("Nadia  (01712345678)"));
        QCOMPARE(scalar(QStringLiteral("SELECT name FROM customers WHERE customer_id=?"), {customerId}).toString(),
                 QStringLiteral("Nadia"));

        QString shownCustomer;
        // Both start at the opposite of what is expected, so the checks fail if the lambda does
        // not run.
        bool imeiForPhone = false, imeiForLaptop = true;
        dialogs.answerDialog([&](QDialog* d) {
            shownCustomer = d->findChild<QLineEdit*>(QStringLiteral("newDeviceCustomer"))->text();
            auto* imei = d->findChild<QLineEdit*>(QStringLiteral("newDeviceImei"));
            imeiForPhone = imei->isEnabled();
            // The field is open when the dialog comes up and closes for a laptop, which has no
            // IMEI.
            d->findChild<QComboBox*>(QStringLiteral("newDeviceCategory"))->setCurrentText(QStringLiteral("Laptop"));
            imeiForLaptop = imei->isEnabled();
            d->findChild<QComboBox*>(QStringLiteral("newDeviceBrand"))->setCurrentText(QStringLiteral(" Dell "));
            d->findChild<QLineEdit*>(QStringLiteral("newDeviceModel"))->setText(QStringLiteral("Latitude"));
            d->findChild<QLineEdit*>(QStringLiteral("newDeviceUnlock"))->setText(QStringLiteral("1234"));
            // The boxes as Bangla shows them: what is stored is each one's English word.
            for (QCheckBox* box : d->findChildren<QCheckBox*>()) {
                // The English word is read before the text is replaced, because afterwards the box
                // can no longer be recognised by it.
                const QString english = box->text();
                box->setText(LanguageManager().translate(QStringLiteral("bn"), english));
                if (english == QLatin1String("Cable") || english == QLatin1String("Charger"))
                    box->setChecked(true);
            }
            // This button makes the dialog's own checks and the insert run; its result then says
            // whether the dialog was accepted.
            RegisterPageCheck::button(*d, QStringLiteral("Save Device"))->click();
            return d->result();
        });
        RegisterPageCheck::button(page, QStringLiteral("+ Add Device"))->click();
        QCOMPARE(shownCustomer, QStringLiteral("Nadia  (01712345678)"));
        QVERIFY(imeiForPhone);
        QVERIFY(!imeiForLaptop);
        auto* device = form<QComboBox>(page, "jobDevice");
        const QString deviceId = device->currentData().toString();
        QVERIFY(!deviceId.isEmpty());
        // Brand and model with one blank between them: the blanks typed around "Dell" are gone.
        QCOMPARE(device->currentText(), QStringLiteral("Dell Latitude"));
        QCOMPARE(scalar(QStringLiteral("SELECT accessories FROM devices WHERE device_id=?"), {deviceId}).toString(),
                 QStringLiteral("Charger, Cable"));
        // The device must belong to the customer chosen in the form, the one just added, and not
        // to the walk-in.
        QCOMPARE(scalar(QStringLiteral("SELECT customer_id FROM devices WHERE device_id=?"), {deviceId}).toString(),
                 customerId);
        // The unlock code is never kept readable.
        const QString stored = scalar(QStringLiteral("SELECT password_pattern FROM devices WHERE device_id=?"), {deviceId}).toString();
        // An empty column would also lack "1234", so it is ruled out first.
        QVERIFY(!stored.isEmpty());
        QVERIFY(!stored.contains(QStringLiteral("1234")));
    }

    // The tour walks the 21 fields of a new job sheet and saves nothing.
    void tourHas21Steps()
    {
        JobSheetWidget page;
        page.resize(1280, 720);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        int steps = 0;
        // Set up before the tour, which runs its own event loop and does not return until it is
        // finished. The timer fires inside that loop, counts the steps and ends the tour; after it
        // would be too late.
        QTimer::singleShot(0, &page, [&] {
            for (GuideCoach* c : page.window()->findChildren<GuideCoach*>()) {
                // Leaves out tours that are already over, so the number comes from the running
                // one.
                if (!c->isDone()) {
                    steps = c->stepCount();
                    c->finish(true);
                }
            }
        });
        GuideTour::begin();
        page.runJobSheetGuide();
        GuideTour::end();
        QCOMPARE(steps, 21);
        // The tour opened the form by itself and leaves it open.
        QCOMPARE(page.findChild<QStackedWidget*>()->currentIndex(), 2);
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM jobsheets")).toInt(), 0);
    }

    // Ctrl+P prints only a stored job, and only for a user who may print; the print after
    // the save is not offered without that right.
    void printNeedsAStoredJobAndTheRight()
    {
        JobSheetWidget page;
        page.show();
        // Key shortcuts are matched in the active window, so the test waits until the page really
        // is active before it sends Ctrl+P.
        page.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&page));
        Dialogs::ScriptedHandler dialogs;
        page.showFormPage(QString());
        // The focus lies in a text field, so the shortcut must work while the user is typing and
        // not be swallowed by the editor.
        form<QTextEdit>(page, "jobProblem")->setFocus();
        QTest::keyClick(form<QTextEdit>(page, "jobProblem"), Qt::Key_P, Qt::ControlModifier);
        QCOMPARE(dialogs.last().title, QStringLiteral("Print"));
        QCOMPARE(dialogs.last().text, QStringLiteral("Save the Job Sheet first, then print it."));
        QVERIFY(addJob({QStringLiteral("J1"), QStringLiteral("Ready"), 1000}));
        // The role changes after the page was built. The refusal below therefore shows that the
        // right is asked for at the time of printing.
        signInAs(QStringLiteral("cashier"));
        page.showFormPage(QStringLiteral("J1"));
        form<QTextEdit>(page, "jobProblem")->setFocus();
        QTest::keyClick(form<QTextEdit>(page, "jobProblem"), Qt::Key_P, Qt::ControlModifier);
        QCOMPARE(dialogs.last().title, QStringLiteral("Permission denied"));
        // Neither attempt got as far as a preview or a print dialog.
        QCOMPARE(dialogs.count(Dialogs::Kind::Exec), 0);
    }

    void exportWritesEveryMatch()
    {
        // A problem text that a spreadsheet would run as a formula, with quotes inside. The 0
        // before it keeps the job in the fixture's branch.
        QVERIFY(addJob({QStringLiteral("J1"), QStringLiteral("Ready"), 100, 0, 0, 0, QStringLiteral("=HYPERLINK(\"x\")")}));
        QVERIFY(addJob({QStringLiteral("J2"), QStringLiteral("Received"), 100, 0, 0, 0, QStringLiteral("Screen, cracked")}));
        JobSheetWidget page;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("jobs.csv"));
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerText(path);
        RegisterPageCheck::button(page, QStringLiteral("⬇ Export"))->click();
        // The name proposed to the user, as opposed to the path that the answer gives back.
        QVERIFY(dialogs.requests(Dialogs::Kind::GetSaveFileName).first().value.contains(QStringLiteral("jobs_export_")));
        QCOMPARE(dialogs.last().text, QStringLiteral("Exported 2 job(s) to:\n%1").arg(path));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray data = file.readAll();
        QVERIFY(data.startsWith("\xEF\xBB\xBF"));
        // The first three bytes are the byte-order mark checked above. Skipping empty parts drops
        // the one after the last newline.
        const QStringList lines = QString::fromUtf8(data.mid(3)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // J2 comes first as the newer job. The formula gets an apostrophe in front, and since it
        // holds quotes, the field is quoted and each quote doubled.
        QCOMPARE(lines, (QStringList{"SL,Job ID,Customer,Device,Problem,Status,Priority,Technician,Date",
                                     "1,J2,Karim,,\"Screen, cracked\",Received,Normal,,2024-03-05",
                                     "2,J1,Karim,,\"'=HYPERLINK(\"\"x\"\")\",Ready,Normal,,2024-03-05"}));
    }

    // Cash 300 and a discount of 50 on a due of 350: one posting of the cash, the paid
    // total up by both.
    void collectCashAndDiscount()
    {
        const int account = DuesFixture::fundedAccount(QStringLiteral("Cash"), 0);
        // An advance of 650 on 1000 leaves the 350 that cash and discount pay off together.
        QVERIFY(addJob({QStringLiteral("J1"), QStringLiteral("Ready"), 1000, 650, 0}));
        JobSheetWidget page;
        Dialogs::ScriptedHandler dialogs;
        QString summary;
        bool summaryClear = false;
        dialogs.answerDialog([&summary, &summaryClear](QDialog* d) {
            d->findChild<QDoubleSpinBox*>(QStringLiteral("collectDiscount"))->setValue(50);
            d->findChild<QDoubleSpinBox*>(QStringLiteral("collectAmount"))->setValue(300);
            // Laid out as shown, the "Remaining due" line sits whole above the next field.
            d->show();
            // Sizes and positions are valid only once the layout has run, and the dialog has not
            // been through an event loop here.
            d->layout()->activate();
            auto* line = d->findChild<QLabel*>(QStringLiteral("dueDiscountSummary"));
            auto* date = d->findChild<QDateEdit*>(QStringLiteral("collectDate"));
            summary = line->text();
            // Both widgets are mapped into the dialog, since positions in different parents could
            // not be compared.
            const QRect lineRect(line->mapTo(d, QPoint(0, 0)), line->size());
            const int dateTop = date->mapTo(d, QPoint(0, 0)).y();
            // The line has its full height, so the text is not cut, and ends above the date field,
            // so it is not covered.
            summaryClear = line->height() >= line->sizeHint().height() && lineRect.bottom() < dateTop;
            d->findChild<QPushButton*>(QStringLiteral("collectButton"))->click();
            return d->result();
        });
        rowAction(page, 0, QStringLiteral("৳ Collect Due"))->trigger();
        QVERIFY2(summary.contains(QStringLiteral("Remaining due: <b>\u09F3 0.00</b>")), qPrintable(summary));
        QVERIFY(summaryClear);
        QCOMPARE(dialogs.last().title, QStringLiteral("Payment Collected"));
        QCOMPARE(dialogs.last().text, QStringLiteral("৳ 300.00 collected via Cash.\nThe transaction has been recorded in "
                                                     "Accounts.\nDiscount given: ৳ 50.00"));
        // 650 + 300 + 50 = 1000: the advance moves into the paid total along with the cash and the
        // discount.
        QCOMPARE(jobValue(QStringLiteral("J1"), "paid_amount").toDouble(), 1000.0);
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM account_transactions WHERE type='Job Collection'")).toInt(), 1);
        // Only the cash reaches the account; the discount lowers the due but is no money received.
        QCOMPARE(scalar(QStringLiteral("SELECT credit FROM account_transactions WHERE account_id=?"), {account}).toDouble(),
                 300.0);
        // Collected from the list, the job is then open in the detail, already with its new due.
        QCOMPARE(page.currentJobId(), QStringLiteral("J1"));
        QCOMPARE(RegisterPageCheck::labelText(page, "dDueHeader"), QStringLiteral("Paid in full"));
    }

    void refusedPostingLeavesTheJob()
    {
        const int account = DuesFixture::fundedAccount(QStringLiteral("Cash"), 0);
        QVERIFY(addJob({QStringLiteral("J1"), QStringLiteral("Ready"), 1000, 200, 0}));
        JobSheetWidget page;
        page.showDetailPage(QStringLiteral("J1"));
        Dialogs::ScriptedHandler dialogs;
        // Closes the account while the dialog still offers it, then collects, so the refusal has
        // to come from the posting.
        dialogs.answerDialog([account](QDialog* d) {
            // Closed while the dialog was open: the posting is refused.
            exec(QStringLiteral("UPDATE accounts SET is_closed=1 WHERE id=?"), {account});
            d->findChild<QPushButton*>(QStringLiteral("collectButton"))->click();
            return d->result();
        });
        page.findChild<QPushButton*>(QStringLiteral("btnCollectDue"))->click();
        QCOMPARE(dialogs.last().title, QStringLiteral("Collection Failed"));
        QCOMPARE(dialogs.last().text, QStringLiteral("The selected account is not available."));
        // The paid total stays 0 and does not take over the advance of 200: the job is left as it
        // was, not half updated.
        QCOMPARE(jobValue(QStringLiteral("J1"), "paid_amount").toDouble(), 0.0);
        QCOMPARE(jobValue(QStringLiteral("J1"), "advance").toDouble(), 200.0);
        QCOMPARE(DuesFixture::postingCount(), 0);
    }

    void collectWithoutDueOrAccount()
    {
        // Fully paid by its collected total, while J2 owes everything; no account exists in this
        // test.
        QVERIFY(addJob({QStringLiteral("J1"), QStringLiteral("Ready"), 1000, 0, 1000}));
        QVERIFY(addJob({QStringLiteral("J2"), QStringLiteral("Ready"), 1000, 0, 0}));
        JobSheetWidget page;
        Dialogs::ScriptedHandler dialogs;
        page.showDetailPage(QStringLiteral("J1"));
        // The button is disabled for a job without a due, so the slot is called by name to reach
        // its own check.
        QMetaObject::invokeMethod(&page, "onCollectDue");
        QCOMPARE(dialogs.last().text, QStringLiteral("There is no outstanding balance on this jobsheet."));
        page.showDetailPage(QStringLiteral("J2"));
        // J2 has a due, so this gets past the first check and stops at the missing account.
        page.findChild<QPushButton*>(QStringLiteral("btnCollectDue"))->click();
        QCOMPARE(dialogs.last().text, QStringLiteral("No open payment accounts were found. Create an account first."));
        // In both cases the refusal comes before the collection dialog is opened.
        QCOMPARE(dialogs.count(Dialogs::Kind::Exec), 0);
    }

    void thermalPreviewAndPrint()
    {
        // A setting of the branch, written before the invoice is opened, selects the roll paper.
        QVERIFY(dm().setBranchSetting(QStringLiteral("invoice_type"), QStringLiteral("thermal58")));
        QVERIFY(addJob({QStringLiteral("J1"), QStringLiteral("Ready"), 1000, 200, 0}));
        JobSheetWidget page;
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("roll.pdf"));
        Dialogs::ScriptedHandler dialogs;
        QSize dialogSize;
        int previewWidth = 0;
        // Measures the preview while it is open, then prints from inside it; that click opens the
        // print dialog, which printInto() answers next.
        dialogs.answerDialog([&](QDialog* d) {
            dialogSize = d->size();
            previewWidth = d->findChild<QLabel*>(QStringLiteral("invoicePreview"))->pixmap().width();
            RegisterPageCheck::button(*d, QStringLiteral("🖨  Print Invoice"))->click();
            return int(QDialog::Rejected);
        });
        printInto(dialogs, pdf);
        rowAction(page, 0, QStringLiteral("🖨 Invoice"))->trigger();
        QCOMPARE(previewWidth, 399);
        // The dialog is fitted to the picture: 469 is the preview's 399 and 70 more.
        QCOMPARE(dialogSize, QSize(469, 720));
        // Request 0 is the preview, request 1 the print dialog opened from it.
        QCOMPARE(dialogs.requests(Dialogs::Kind::Exec).at(1).title, QStringLiteral("Print Thermal Job Invoice (58mm)"));
        QCOMPARE(dialogs.count(Dialogs::Kind::Warning), 0);
        const PdfProbe probe = PdfProbe::read(pdf);
        QCOMPARE(probe.pages, 1);
        // The paper is 58 mm wide; the tolerance leaves room for rounding between units. The
        // height is not checked, as a roll has no fixed one.
        QVERIFY(qAbs(probe.sizeMm.width() - 58) < 1.5);
    }

    void a4PreviewAndPrint()
    {
        // No invoice type is set here, which leads to the A4 form.
        QVERIFY(addJob({QStringLiteral("J1"), QStringLiteral("Ready"), 1000, 200, 0}));
        JobSheetWidget page;
        page.showDetailPage(QStringLiteral("J1"));
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("a4.pdf"));
        Dialogs::ScriptedHandler dialogs;
        QString html;
        dialogs.answerDialog([&](QDialog* d) {
            // This preview is a text browser, where the roll's is a label with a picture; both
            // carry the same object name. The text is copied out while the dialog exists.
            html = d->findChild<QTextBrowser*>(QStringLiteral("invoicePreview"))->toHtml();
            RegisterPageCheck::button(*d, QStringLiteral("🖨  Print Invoice"))->click();
            return int(QDialog::Rejected);
        });
        printInto(dialogs, pdf);
        RegisterPageCheck::button(page, QStringLiteral("Invoice"))->click();
        QVERIFY(html.contains(QStringLiteral("J1")));
        // No warning means the page regarded the print as done; the file with its one page
        // confirms it.
        QCOMPARE(dialogs.count(Dialogs::Kind::Warning), 0);
        QCOMPARE(PdfProbe::read(pdf).pages, 1);
    }

    // A printer that writes nothing is reported instead of passing as printed.
    void failedPrintIsReported()
    {
        QVERIFY(addJob({QStringLiteral("J1"), QStringLiteral("Ready"), 1000}));
        JobSheetWidget page;
        Dialogs::ScriptedHandler dialogs;
        // Queued before the printer's answer, as the label's preview opens first and its button
        // leads to the print dialog.
        dialogs.answerDialog([&](QDialog* d) {
            RegisterPageCheck::button(*d, QStringLiteral("🏷  Print Label"))->click();
            return int(QDialog::Rejected);
        });
        // The folder does not exist, so the PDF cannot be created and the printing has to fail.
        printInto(dialogs, QStringLiteral("/nonexistent-folder/label.pdf"));
        page.printJobProductLabel(QStringLiteral("J1"));
        // Exactly one warning, titled like the action: the failure is reported once and not passed
        // over.
        QCOMPARE(dialogs.count(Dialogs::Kind::Warning), 1);
        QCOMPARE(dialogs.last().title, QStringLiteral("Print Label"));
    }

    void labelPrintsOnItsPaper()
    {
        QVERIFY(dm().setBranchSetting(QStringLiteral("job_label_size"), QStringLiteral("large")));
        QVERIFY(addJob({QStringLiteral("J1"), QStringLiteral("Ready"), 1000}));
        JobSheetWidget page;
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("label.pdf"));
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerDialog([&](QDialog* d) {
            RegisterPageCheck::button(*d, QStringLiteral("🏷  Print Label"))->click();
            return int(QDialog::Rejected);
        });
        printInto(dialogs, pdf);
        page.printJobProductLabel(QStringLiteral("J1"));
        // The size chosen in the settings must reach the print dialog's title and, as measured
        // below, the paper itself.
        QCOMPARE(dialogs.requests(Dialogs::Kind::Exec).at(1).title, QStringLiteral("Print Job Label 70 x 40 mm — J1"));
        QCOMPARE(dialogs.count(Dialogs::Kind::Warning), 0);
        const PdfProbe probe = PdfProbe::read(pdf);
        QCOMPARE(probe.pages, 1);
        // Both sides are compared, so a label turned on its side, 40 x 70, would fail.
        QVERIFY2(qAbs(probe.sizeMm.width() - 70) < 1.5 && qAbs(probe.sizeMm.height() - 40) < 1.5,
                 qPrintable(QStringLiteral("%1 x %2").arg(probe.sizeMm.width()).arg(probe.sizeMm.height())));
    }

    // The pictures have 8 pixels to the millimetre, less 1: 38 x 25 mm gives 303 x 199, 50 x 30 mm
    // gives 399 x 239 and 70 x 40 mm gives 559 x 319. Case and blanks in the setting must not
    // matter.
    void labelSizes_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QSize>("image");
        QTest::addColumn<QString>("title");
        QTest::newRow("unset is small") << QString() << QSize(303, 199) << "Job Label 38 x 25 mm — J1";
        QTest::newRow("medium, any case and blanks") << " Medium " << QSize(399, 239) << "Job Label 50 x 30 mm — J1";
        QTest::newRow("large") << "LARGE" << QSize(559, 319) << "Job Label 70 x 40 mm — J1";
    }

    void labelSizes()
    {
        QFETCH(QString, setting);
        QFETCH(QSize, image);
        QFETCH(QString, title);
        // A null string means that the setting is not written at all, which tests the default and
        // not an empty value.
        if (!setting.isNull())
            QVERIFY(dm().setBranchSetting(QStringLiteral("job_label_size"), setting));
        QVERIFY(addJob({QStringLiteral("J1"), QStringLiteral("Ready"), 1000}));
        JobSheetWidget page;
        Dialogs::ScriptedHandler dialogs;
        QSize painted;
        dialogs.answerDialog([&](QDialog* d) {
            // The size of the painted picture is read from a property of the preview label, so it
            // does not depend on how large the label is drawn.
            painted = d->findChild<QLabel*>(QStringLiteral("labelPreview"))->property("labelImageSize").toSize();
            return int(QDialog::Rejected);
        });
        rowAction(page, 0, QStringLiteral("🏷 Product Label"))->trigger();
        QCOMPARE(painted, image);
        QCOMPARE(dialogs.last().title, title);
    }
};

// As with the device tests, the .moc file below supplies the meta-object code for a Q_OBJECT class
// declared in a .cpp.
ORVANE_TEST_MAIN(TstJobSheetWidget)
#include "tst_jobsheetwidget.moc"
