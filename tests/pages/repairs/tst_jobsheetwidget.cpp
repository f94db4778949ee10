#include "data/duesfixture.h"
#include "support/testmain.h"

#include "../../printing/pdfprobe.h"
#include "data/repairs/jobstatuscounts.h"
#include "pages/registerpagecheck.h"
#include "pages/repairs/jobsheetwidget.h"
#include "ui/scripteddialogs.h"

#include <QComboBox>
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
#include <QTemporaryDir>
#include <QTextBrowser>

namespace {

using AccountsFixture::dm;
using SqlTest::exec;
using SqlTest::scalar;

struct Job
{
    QString id;
    QString status = QStringLiteral("Received");
    double cost = 0;
    double advance = 0;
    double paid = 0;
    int branch = 0;
    QString problem = QStringLiteral("No power");
};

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

QAction* rowAction(const JobSheetWidget& page, int row, const QString& text)
{
    return RegisterPageCheck::rowAction(jobTable(page), row, 9, text);
}

QStringList cards(const JobSheetWidget& page)
{
    QStringList counts;
    for (QLabel* label : page.findChildren<QLabel*>(QStringLiteral("summaryCount")))
        counts << label->text();
    return counts;
}

QPushButton* pipeButton(const JobSheetWidget& page, const QString& status)
{
    for (QPushButton* b : page.findChildren<QPushButton*>(QStringLiteral("pipeBtn"))) {
        if (b->property("statusName").toString() == status)
            return b;
    }
    return nullptr;
}

QString jobValue(const QString& id, const char* column)
{
    return scalar(QStringLiteral("SELECT %1 FROM jobsheets WHERE job_id=?").arg(QLatin1String(column)), {id}).toString();
}

void signInAs(const QString& role)
{
    RoleManager::instance().setCurrentEmployee(QStringLiteral("u2"), role, DuesFixture::branch());
}

// Answers the next print dialog by printing into `pdf`.
void printInto(Dialogs::ScriptedHandler& dialogs, const QString& pdf)
{
    dialogs.answerDialog([pdf](QDialog* d) {
        QPrinter* printer = static_cast<QPrintDialog*>(d)->printer();
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(pdf);
        return int(QDialog::Accepted);
    });
}

} // namespace

class TstJobSheetWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(DuesFixture::setUp()); }
    void cleanupTestCase() { DuesFixture::tearDown(); }
    void init()
    {
        QVERIFY(DuesFixture::resetDues());
        QVERIFY(DuesFixture::addCustomer(QStringLiteral("CUS00001"), QStringLiteral("Karim")));
    }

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
        for (int i = 1; i <= 26; ++i)
            QVERIFY(addJob({QStringLiteral("JOB-%1").arg(i, 3, 10, QLatin1Char('0')), statuses.at(i % 8), 100}));
        QVERIFY(addJob({QStringLiteral("ELSEWHERE"), QStringLiteral("Ready"), 100, 0, 0, DuesFixture::world().otherBranch}));
        JobSheetWidget page;
        QCOMPARE(RegisterPageCheck::labelText(page, "jobCount"), QStringLiteral("1–25 of 26 jobs"));
        QCOMPARE(jobTable(page)->item(0, 1)->text(), QStringLiteral("JOB-026"));
        // Statuses by i % 8: Received x3, Ready x3 (6, 14, 22), Delivered x3, the rest in progress.
        QCOMPARE(cards(page), (QStringList{"26", "17", "3", "3"}));
        RegisterPageCheck::button(page, QStringLiteral("Next ›"))->click();
        QCOMPARE(RegisterPageCheck::labelText(page, "jobCount"), QStringLiteral("26–26 of 26 jobs"));
        QCOMPARE(jobTable(page)->item(0, 0)->text(), QStringLiteral("26"));
        QVERIFY(!page.findChild<QPushButton*>(QStringLiteral("pageNext"))->isEnabled());
        // A new page size starts again at the first page.
        auto* size = page.findChild<QComboBox*>(QStringLiteral("pageSize"));
        size->setCurrentIndex(size->findData(10));
        QCOMPARE(RegisterPageCheck::labelText(page, "jobCount"), QStringLiteral("1–10 of 26 jobs"));
        QCOMPARE(jobTable(page)->rowCount(), 10);
        RegisterPageCheck::button(page, QStringLiteral("Next ›"))->click();
        RegisterPageCheck::button(page, QStringLiteral("Next ›"))->click();

        page.findChild<QLineEdit*>(QStringLiteral("jobSearch"))->setText(QStringLiteral("JOB-01"));
        QCOMPARE(RegisterPageCheck::labelText(page, "jobCount"), QStringLiteral("21–26 of 26 jobs"));
        QTRY_COMPARE(RegisterPageCheck::labelText(page, "jobCount"), QStringLiteral("1–10 of 10 jobs"));
        QCOMPARE(jobTable(page)->item(0, 1)->text(), QStringLiteral("JOB-019"));
        QCOMPARE(cards(page), (QStringList{"26", "17", "3", "3"}));

        auto* filter = page.findChild<QComboBox*>(QStringLiteral("jobStatusFilter"));
        filter->setCurrentIndex(filter->findData(QStringLiteral("Ready")));
        QCOMPARE(RegisterPageCheck::labelText(page, "jobCount"), QStringLiteral("1–1 of 1 jobs"));
        QCOMPARE(jobTable(page)->item(0, 1)->text(), QStringLiteral("JOB-014"));

        // A job picked in the global search is shown at once, on the first page.
        filter->setCurrentIndex(0);
        page.applyGlobalSearch(QStringLiteral("JOB-003"));
        QCOMPARE(RegisterPageCheck::labelText(page, "jobCount"), QStringLiteral("1–1 of 1 jobs"));
        QCOMPARE(jobTable(page)->item(0, 1)->text(), QStringLiteral("JOB-003"));
    }

    void statusCountsFollowTheBranch()
    {
        QVERIFY(addJob({QStringLiteral("A"), QStringLiteral("Repairing")}));
        QVERIFY(addJob({QStringLiteral("B"), QString()}));
        QVERIFY(addJob({QStringLiteral("C"), QStringLiteral("Delivered"), 0, 0, 0, DuesFixture::world().otherBranch}));
        bool ok = false;
        const QHash<QString, int> counts = JobStatusCounts::byStatus(&ok);
        QVERIFY(ok);
        QCOMPARE(counts, (QHash<QString, int>{{QStringLiteral("Repairing"), 1}, {QString(), 1}}));
        const JobStatusCounts::Summary s = JobStatusCounts::summarize(counts);
        QCOMPARE((QList<int>{s.total, s.inProgress, s.ready, s.delivered}), (QList<int>{2, 1, 0, 0}));
    }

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
        QTest::newRow("half a paisa is no due") << 100.005 << 0.0 << 100.0 << "100" << "0" << false;
    }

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
        QCOMPARE(rowAction(page, 0, QStringLiteral("৳ Collect Due")) != nullptr, collectable);
    }

    void detailShowsTheJob()
    {
        QVERIFY(addJob({QStringLiteral("J1"), QStringLiteral("Waiting Parts"), 1500, 500, 0}));
        QVERIFY(addJob({QStringLiteral("J2"), QStringLiteral("Delivered"), 800, 800, 0}));
        JobSheetWidget page;
        rowAction(page, 1, QStringLiteral("Details"))->trigger();
        QCOMPARE(page.findChild<QStackedWidget*>()->currentIndex(), 1);
        QCOMPARE(RegisterPageCheck::labelText(page, "dStatus"), QStringLiteral("Status: Waiting Parts   ·   Priority: Normal"));
        QCOMPARE(RegisterPageCheck::labelText(page, "dCustomer"), QStringLiteral("Karim  (017)"));
        QCOMPARE(RegisterPageCheck::labelText(page, "dCost"), QStringLiteral("৳ 1500  /  ৳ 500"));
        QCOMPARE(RegisterPageCheck::labelText(page, "dDue"), QStringLiteral("৳ 1000"));
        QCOMPARE(RegisterPageCheck::labelText(page, "dDueHeader"), QStringLiteral("Due: ৳ 1000"));
        QCOMPARE(RegisterPageCheck::labelText(page, "dDevice"), QStringLiteral("—"));
        QCOMPARE(RegisterPageCheck::labelText(page, "dDates"), QStringLiteral("Job: 2024-03-05    Delivery: "));
        QVERIFY(page.findChild<QPushButton*>(QStringLiteral("btnCollectDue"))->isEnabled());
        QVERIFY(pipeButton(page, QStringLiteral("Waiting Parts"))->styleSheet().contains(QStringLiteral("#6f42c1")));

        page.showDetailPage(QStringLiteral("J2"));
        QCOMPARE(RegisterPageCheck::labelText(page, "dDueHeader"), QStringLiteral("Paid in full"));
        QVERIFY(!page.findChild<QPushButton*>(QStringLiteral("btnCollectDue"))->isEnabled());
        // A job that is not visible leaves the page as it was.
        page.showDetailPage(QStringLiteral("NOPE"));
        QCOMPARE(RegisterPageCheck::labelText(page, "dJobId"), QStringLiteral("J2"));
    }

    void pipelineClickStoresTheStatus()
    {
        QVERIFY(addJob({QStringLiteral("J1"), QStringLiteral("Received"), 1000}));
        JobSheetWidget page;
        page.showDetailPage(QStringLiteral("J1"));
        pipeButton(page, QStringLiteral("Ready"))->click();
        QCOMPARE(jobValue(QStringLiteral("J1"), "status"), QStringLiteral("Ready"));
        QCOMPARE(RegisterPageCheck::labelText(page, "dStatus"), QStringLiteral("Status: Ready   ·   Priority: Normal"));
        QVERIFY(pipeButton(page, QStringLiteral("Ready"))->styleSheet().contains(QStringLiteral("background: #20c997")));
        QVERIFY(!pipeButton(page, QStringLiteral("Received"))->styleSheet().contains(QStringLiteral("#6c757d")));
        QCOMPARE(cards(page), (QStringList{"1", "0", "1", "0"}));
    }

    // A role without the edit right sees the pipeline disabled, and a click that still
    // reaches the page is refused before anything is written.
    void pipelineNeedsTheEditRight()
    {
        QVERIFY(addJob({QStringLiteral("J1"), QStringLiteral("Received"), 1000}));
        signInAs(QStringLiteral("viewer"));
        JobSheetWidget page;
        page.showDetailPage(QStringLiteral("J1"));
        QCOMPARE(RegisterPageCheck::labelText(page, "dJobId"), QStringLiteral("J1"));
        QPushButton* ready = pipeButton(page, QStringLiteral("Ready"));
        QVERIFY(!ready->isEnabled());
        QCOMPARE(ready->toolTip(), QStringLiteral("You do not have permission (repair.edit)"));
        Dialogs::ScriptedHandler dialogs;
        emit ready->clicked();
        QCOMPARE(dialogs.last().title, QStringLiteral("Permission denied"));
        QCOMPARE(jobValue(QStringLiteral("J1"), "status"), QStringLiteral("Received"));
    }

    void deleteAsksAndFollowsTheRight()
    {
        QVERIFY(addJob({QStringLiteral("J1")}));
        QVERIFY(addJob({QStringLiteral("J2")}));
        {
            JobSheetWidget page;
            Dialogs::ScriptedHandler dialogs;
            rowAction(page, 0, QStringLiteral("Delete"))->trigger(); // the careful answer: No
            QCOMPARE(dialogs.last().text, QStringLiteral("Delete job sheet 'J2'?\nThis cannot be undone."));
            QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM jobsheets")).toInt(), 2);
            dialogs.answerButton(QMessageBox::Yes);
            rowAction(page, 0, QStringLiteral("Delete"))->trigger();
            QCOMPARE(dialogs.last().text, QStringLiteral("Job deleted."));
            QCOMPARE(jobValue(QStringLiteral("J2"), "job_id"), QString());
            QCOMPARE(RegisterPageCheck::labelText(page, "jobCount"), QStringLiteral("1–1 of 1 jobs"));
        }
        signInAs(QStringLiteral("technician"));
        JobSheetWidget page;
        QAction* del = rowAction(page, 0, QStringLiteral("Delete"));
        QVERIFY(del);
        QVERIFY(!del->isEnabled());
        QCOMPARE(del->toolTip(), QStringLiteral("You do not have permission (repair.delete)"));
        QVERIFY(rowAction(page, 0, QStringLiteral("Edit"))->isEnabled());
    }

    // The payments view lists the job's collections; its add-payment action collects on
    // the same job.
    void paymentsViewCollectsOnTheJob()
    {
        DuesFixture::fundedAccount(QStringLiteral("Cash"), 0);
        QVERIFY(addJob({QStringLiteral("J1"), QStringLiteral("Ready"), 500}));
        JobSheetWidget page;
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerDialog([](QDialog* d) {
            RegisterPageCheck::button(*d, QStringLiteral("+ Add payment"))->click();
            return int(QDialog::Rejected);
        });
        dialogs.answerDialog([](QDialog* d) {
            d->findChild<QPushButton*>(QStringLiteral("collectButton"))->click();
            return d->result();
        });
        rowAction(page, 0, QStringLiteral("View payments"))->trigger();
        QCOMPARE(dialogs.requests(Dialogs::Kind::Exec).first().title, QStringLiteral("View Payments ( Job No.: J1 )"));
        QCOMPARE(jobValue(QStringLiteral("J1"), "paid_amount").toDouble(), 500.0);
        QVERIFY(jobTable(page)->item(0, 8)->foreground().color() == QColor(QStringLiteral("#059669")));
    }

    void formIsNotAvailableYet()
    {
        JobSheetWidget page;
        Dialogs::ScriptedHandler dialogs;
        RegisterPageCheck::button(page, QStringLiteral("+ New Job"))->click();
        QCOMPARE(dialogs.last().text, QStringLiteral("The job entry form is not available yet."));
    }

    void exportWritesEveryMatch()
    {
        QVERIFY(addJob({QStringLiteral("J1"), QStringLiteral("Ready"), 100, 0, 0, 0, QStringLiteral("=HYPERLINK(\"x\")")}));
        QVERIFY(addJob({QStringLiteral("J2"), QStringLiteral("Received"), 100, 0, 0, 0, QStringLiteral("Screen, cracked")}));
        JobSheetWidget page;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("jobs.csv"));
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerText(path);
        RegisterPageCheck::button(page, QStringLiteral("⬇ Export"))->click();
        QVERIFY(dialogs.requests(Dialogs::Kind::GetSaveFileName).first().value.contains(QStringLiteral("jobs_export_")));
        QCOMPARE(dialogs.last().text, QStringLiteral("Exported 2 job(s) to:\n%1").arg(path));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray data = file.readAll();
        QVERIFY(data.startsWith("\xEF\xBB\xBF"));
        const QStringList lines = QString::fromUtf8(data.mid(3)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines, (QStringList{"SL,Job ID,Customer,Device,Problem,Status,Priority,Technician,Date",
                                     "1,J2,Karim,,\"Screen, cracked\",Received,Normal,,2024-03-05",
                                     "2,J1,Karim,,\"'=HYPERLINK(\"\"x\"\")\",Ready,Normal,,2024-03-05"}));
    }

    // Cash 300 and a discount of 50 on a due of 350: one posting of the cash, the paid
    // total up by both.
    void collectCashAndDiscount()
    {
        const int account = DuesFixture::fundedAccount(QStringLiteral("Cash"), 0);
        QVERIFY(addJob({QStringLiteral("J1"), QStringLiteral("Ready"), 1000, 650, 0}));
        JobSheetWidget page;
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerDialog([](QDialog* d) {
            d->findChild<QDoubleSpinBox*>(QStringLiteral("collectDiscount"))->setValue(50);
            d->findChild<QDoubleSpinBox*>(QStringLiteral("collectAmount"))->setValue(300);
            d->findChild<QPushButton*>(QStringLiteral("collectButton"))->click();
            return d->result();
        });
        rowAction(page, 0, QStringLiteral("৳ Collect Due"))->trigger();
        QCOMPARE(dialogs.last().title, QStringLiteral("Payment Collected"));
        QCOMPARE(dialogs.last().text, QStringLiteral("৳ 300.00 collected via Cash.\nThe transaction has been recorded in "
                                                     "Accounts.\nDiscount given: ৳ 50.00"));
        QCOMPARE(jobValue(QStringLiteral("J1"), "paid_amount").toDouble(), 1000.0);
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM account_transactions WHERE type='Job Collection'")).toInt(), 1);
        QCOMPARE(scalar(QStringLiteral("SELECT credit FROM account_transactions WHERE account_id=?"), {account}).toDouble(),
                 300.0);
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
        dialogs.answerDialog([account](QDialog* d) {
            // Closed while the dialog was open: the posting is refused.
            exec(QStringLiteral("UPDATE accounts SET is_closed=1 WHERE id=?"), {account});
            d->findChild<QPushButton*>(QStringLiteral("collectButton"))->click();
            return d->result();
        });
        page.findChild<QPushButton*>(QStringLiteral("btnCollectDue"))->click();
        QCOMPARE(dialogs.last().title, QStringLiteral("Collection Failed"));
        QCOMPARE(dialogs.last().text, QStringLiteral("The selected account is not available."));
        QCOMPARE(jobValue(QStringLiteral("J1"), "paid_amount").toDouble(), 0.0);
        QCOMPARE(jobValue(QStringLiteral("J1"), "advance").toDouble(), 200.0);
        QCOMPARE(DuesFixture::postingCount(), 0);
    }

    void collectWithoutDueOrAccount()
    {
        QVERIFY(addJob({QStringLiteral("J1"), QStringLiteral("Ready"), 1000, 0, 1000}));
        QVERIFY(addJob({QStringLiteral("J2"), QStringLiteral("Ready"), 1000, 0, 0}));
        JobSheetWidget page;
        Dialogs::ScriptedHandler dialogs;
        page.showDetailPage(QStringLiteral("J1"));
        QMetaObject::invokeMethod(&page, "onCollectDue");
        QCOMPARE(dialogs.last().text, QStringLiteral("There is no outstanding balance on this jobsheet."));
        page.showDetailPage(QStringLiteral("J2"));
        page.findChild<QPushButton*>(QStringLiteral("btnCollectDue"))->click();
        QCOMPARE(dialogs.last().text, QStringLiteral("No open payment accounts were found. Create an account first."));
        QCOMPARE(dialogs.count(Dialogs::Kind::Exec), 0);
    }

    void thermalPreviewAndPrint()
    {
        QVERIFY(dm().setBranchSetting(QStringLiteral("invoice_type"), QStringLiteral("thermal58")));
        QVERIFY(addJob({QStringLiteral("J1"), QStringLiteral("Ready"), 1000, 200, 0}));
        JobSheetWidget page;
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("roll.pdf"));
        Dialogs::ScriptedHandler dialogs;
        QSize dialogSize;
        int previewWidth = 0;
        dialogs.answerDialog([&](QDialog* d) {
            dialogSize = d->size();
            previewWidth = d->findChild<QLabel*>(QStringLiteral("invoicePreview"))->pixmap().width();
            RegisterPageCheck::button(*d, QStringLiteral("🖨  Print Invoice"))->click();
            return int(QDialog::Rejected);
        });
        printInto(dialogs, pdf);
        rowAction(page, 0, QStringLiteral("🖨 Invoice"))->trigger();
        QCOMPARE(previewWidth, 399);
        QCOMPARE(dialogSize, QSize(469, 720));
        QCOMPARE(dialogs.requests(Dialogs::Kind::Exec).at(1).title, QStringLiteral("Print Thermal Job Invoice (58mm)"));
        QCOMPARE(dialogs.count(Dialogs::Kind::Warning), 0);
        const PdfProbe probe = PdfProbe::read(pdf);
        QCOMPARE(probe.pages, 1);
        QVERIFY(qAbs(probe.sizeMm.width() - 58) < 1.5);
    }

    void a4PreviewAndPrint()
    {
        QVERIFY(addJob({QStringLiteral("J1"), QStringLiteral("Ready"), 1000, 200, 0}));
        JobSheetWidget page;
        page.showDetailPage(QStringLiteral("J1"));
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("a4.pdf"));
        Dialogs::ScriptedHandler dialogs;
        QString html;
        dialogs.answerDialog([&](QDialog* d) {
            html = d->findChild<QTextBrowser*>(QStringLiteral("invoicePreview"))->toHtml();
            RegisterPageCheck::button(*d, QStringLiteral("🖨  Print Invoice"))->click();
            return int(QDialog::Rejected);
        });
        printInto(dialogs, pdf);
        RegisterPageCheck::button(page, QStringLiteral("Invoice"))->click();
        QVERIFY(html.contains(QStringLiteral("J1")));
        QCOMPARE(dialogs.count(Dialogs::Kind::Warning), 0);
        QCOMPARE(PdfProbe::read(pdf).pages, 1);
    }

    // A printer that writes nothing is reported instead of passing as printed.
    void failedPrintIsReported()
    {
        QVERIFY(addJob({QStringLiteral("J1"), QStringLiteral("Ready"), 1000}));
        JobSheetWidget page;
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerDialog([&](QDialog* d) {
            RegisterPageCheck::button(*d, QStringLiteral("🏷  Print Label"))->click();
            return int(QDialog::Rejected);
        });
        printInto(dialogs, QStringLiteral("/nonexistent-folder/label.pdf"));
        page.printJobProductLabel(QStringLiteral("J1"));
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
        QCOMPARE(dialogs.requests(Dialogs::Kind::Exec).at(1).title, QStringLiteral("Print Job Label 70 x 40 mm — J1"));
        QCOMPARE(dialogs.count(Dialogs::Kind::Warning), 0);
        const PdfProbe probe = PdfProbe::read(pdf);
        QCOMPARE(probe.pages, 1);
        QVERIFY2(qAbs(probe.sizeMm.width() - 70) < 1.5 && qAbs(probe.sizeMm.height() - 40) < 1.5,
                 qPrintable(QStringLiteral("%1 x %2").arg(probe.sizeMm.width()).arg(probe.sizeMm.height())));
    }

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
        if (!setting.isNull())
            QVERIFY(dm().setBranchSetting(QStringLiteral("job_label_size"), setting));
        QVERIFY(addJob({QStringLiteral("J1"), QStringLiteral("Ready"), 1000}));
        JobSheetWidget page;
        Dialogs::ScriptedHandler dialogs;
        QSize painted;
        dialogs.answerDialog([&](QDialog* d) {
            painted = d->findChild<QLabel*>(QStringLiteral("labelPreview"))->property("labelImageSize").toSize();
            return int(QDialog::Rejected);
        });
        rowAction(page, 0, QStringLiteral("🏷 Product Label"))->trigger();
        QCOMPARE(painted, image);
        QCOMPARE(dialogs.last().title, title);
    }
};

ORVANE_TEST_MAIN(TstJobSheetWidget)
#include "tst_jobsheetwidget.moc"
