// The workspace's Reports and Dashboard tabs: a report page by page with its totals, the
// whole report to CSV, PDF and the printer, and the dashboard cards that open their report.

#include "support/pdfprobe.h"
#include "support/pharmacyreportshop.h"
#include "support/testenvironment.h"
#include "support/testmain.h"
#include "support/widgetprobe.h"

#include "pages/pharmacy/pharmacywidget.h"
#include "ui/scripteddialogs.h"

#include <QStandardPaths>
#include <QDir>
#include <QComboBox>
#include <QSignalSpy>
#include <QThread>
#include <QDateEdit>
#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>

#include <algorithm>
#include <atomic>

using namespace PharmacyReportShop;

// Drives a real PharmacyWidget over a small prepared shop and checks what the widget shows, writes
// and prints. Each test gets a new environment, scripted dialogs and page from init(), acts
// through button clicks and field edits, then waits on idle() or on the backgroundWorkDone signal
// before looking at results, because the page reads its reports on other threads. Tests about
// timing install a background probe that holds a read at a known point. Answers to dialogs have to
// be scripted before the click that opens them.
class TstPharmacyReportsTab : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // The order matters: the environment comes first because the shop is opened in it, and the
        // dialog handler is in place before the page that may ask something. If the shop fails to
        // open, init() fails and the test body is not run.
        m_env = std::make_unique<TestEnvironment>();
        QVERIFY(openReportShop(&m_shop));
        m_dialogs = std::make_unique<Dialogs::ScriptedHandler>();
        m_page = std::make_unique<PharmacyWidget>();
    }
    void cleanup()
    {
        // The page goes first, since destroying it stops its reads and waits for them; only then
        // are the probe, the dialogs and the environment they use taken away. The probe is set on
        // the class and not on the page, so it would carry over into the next test if it were not
        // cleared here.
        m_page.reset();
        PharmacyWidget::setBackgroundProbe({});
        m_dialogs.reset();
        m_env.reset();
    }

    void pagesThroughAReport()
    {
        // The shop has 3 stock rows of its own, so 98 more give 101: two full pages of 50 and a
        // third with a single row.
        QVERIFY(addPagedMedicines(m_shop, 98));
        m_page->showTab(QStringLiteral("reports"));
        QTRY_VERIFY(idle());
        QCOMPARE(box()->count(), 20);
        QCOMPARE(box()->itemText(11), QStringLiteral("12. Fast Moving Medicine"));
        // 29 days back, so a range that ends today covers 30 calendar days.
        QCOMPARE(fromEdit()->date(), QDate::currentDate().addDays(-29));
        QCOMPARE(table()->rowCount(), 50);
        QCOMPARE(info(), QStringLiteral("Page 1 / 3  (101 records)"));
        // The totals belong to the whole report and not to the 50 rows shown: the CSV export ends
        // with the same 230, 5 and 3. The 230 matches the 132 that the dashboard test sees without
        // added medicines plus one for each of the 98.
        QCOMPARE(label("pharmacyReportTotals"),
                 QStringLiteral("<b>Total — Sellable Qty: 230   |   Quarantine: 5   |   Damaged: 3</b>"));
        QCOMPARE(table()->horizontalHeaderItem(5)->text(), QStringLiteral("Sellable Qty"));
        // Stepping back from the first page must change nothing, and neither must stepping on from
        // the last one further down. The check holds whether the button is disabled or its handler
        // ignores the step, as click() on a disabled button does nothing.
        click(QStringLiteral("◀ Prev"));
        QTRY_VERIFY(idle());
        QCOMPARE(info(), QStringLiteral("Page 1 / 3  (101 records)"));
        click(QStringLiteral("Next ▶"));
        QTRY_VERIFY(idle());
        click(QStringLiteral("Next ▶"));
        QTRY_VERIFY(idle());
        QCOMPARE(info(), QStringLiteral("Page 3 / 3  (101 records)"));
        // 101 rows less two pages of 50 leaves 1.
        QCOMPARE(table()->rowCount(), 1);
        QCOMPARE(table()->item(0, 0)->text(), QStringLiteral("Seclo"));
        click(QStringLiteral("Next ▶"));
        QTRY_VERIFY(idle());
        QCOMPARE(info(), QStringLiteral("Page 3 / 3  (101 records)"));
        // The page size applies at the next run; a search with Enter starts again on page 1.
        WidgetProbe::field<QComboBox>(m_page.get(), "pharmacyReportPageSize")->setCurrentText(QStringLiteral("25"));
        QCOMPARE(info(), QStringLiteral("Page 3 / 3  (101 records)"));
        auto* search = WidgetProbe::field<QLineEdit>(m_page.get(), "pharmacyReportSearch");
        search->setText(QStringLiteral("page med"));
        QTest::keyClick(search, Qt::Key_Return);
        QTRY_VERIFY(idle());
        // The 98 added medicines match although the search is typed in lower case, and the new
        // page size now counts: 98 / 25 rounds up to 4 pages.
        QCOMPARE(info(), QStringLiteral("Page 1 / 4  (98 records)"));
        // Another report starts on its first page; one without rows shows its zero totals.
        box()->setCurrentIndex(box()->findData(int(Pharmacy::ReportId::MedicineProfit)));
        QTRY_VERIFY(idle());
        // The search text is still in force for the new report. Without it the same report has 2
        // records, as the later tests show; no sold medicine matches "page med", so nothing is
        // left. An empty report still counts as page 1 of 1, not 0 of 0.
        QCOMPARE(info(), QStringLiteral("Page 1 / 1  (0 records)"));
        QVERIFY(label("pharmacyReportTotals").startsWith(QStringLiteral("<b>Total — Qty Sold: 0")));
        QCOMPARE(m_dialogs->count(Dialogs::Kind::Warning), 0);
    }

    void aFailedRunKeepsThePageShown()
    {
        m_page->showTab(QStringLiteral("reports"));
        QTRY_VERIFY(idle());
        box()->setCurrentIndex(box()->findData(int(Pharmacy::ReportId::SalesReturn)));
        QTRY_VERIFY(idle());
        fromEdit()->setDate(QDate::currentDate().addDays(-7));
        click(QStringLiteral("Show"));
        QTRY_VERIFY(idle());
        // The one row is the baseline for the last check: it has to be on screen before the
        // failure, or "still one row" would prove nothing.
        QCOMPARE(table()->rowCount(), 1);
        // Removing a table the report reads makes the next run fail inside the database, with no
        // change to the page itself.
        QVERIFY(exec(QStringLiteral("DROP TABLE sale_return_items")));
        click(QStringLiteral("Show"));
        QTRY_VERIFY(idle());
        QCOMPARE(m_dialogs->count(Dialogs::Kind::Warning), 1);
        QCOMPARE(m_dialogs->last().title, QStringLiteral("Pharmacy"));
        // The database's own message reaches the user, so it names the table.
        QVERIFY(m_dialogs->last().text.contains(QStringLiteral("sale_return_items")));
        QCOMPARE(table()->rowCount(), 1);
    }

    void exportsTheWholeReport()
    {
        QVERIFY(addPagedMedicines(m_shop, 98));
        m_page->showTab(QStringLiteral("reports"));
        QTRY_VERIFY(idle());
        const QString csv = m_env->path(QStringLiteral("stock.csv"));
        // The answer is scripted before the click because the save dialog is asked for within the
        // click; that is also why last() can be read right after it, before the export has
        // finished.
        m_dialogs->answerText(csv);
        click(QStringLiteral("Excel (CSV)"));
        const Dialogs::Request asked = m_dialogs->last();
        QCOMPARE(asked.kind, Dialogs::Kind::GetSaveFileName);
        QCOMPARE(asked.title, QStringLiteral("Save"));
        QCOMPARE(asked.value, QDir(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation)).filePath(QStringLiteral("Medicine Stock Report.csv")));
        QCOMPARE(asked.filter, QStringLiteral("CSV (*.csv)"));
        QTRY_VERIFY(idle());
        QFile file(csv);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // The file starts with the UTF-8 byte order mark, by which Excel recognises the encoding;
        // without it, non-ASCII text may be shown garbled.
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF\"Medicine\","));
        // One header line, 101 records and one total line make 103, although only 50 rows are on
        // screen.
        QCOMPARE(bytes.count('\n'), 103);
        // Text is quoted and numbers are bare, so a spreadsheet takes them as numbers. The 230
        // stands in the sixth field, under the "Sellable Qty" heading checked at column index 5 in
        // the paging test.
        QVERIFY(bytes.endsWith("\"TOTAL\",\"\",\"\",\"\",\"\",230,5,3,\"\"\n"));

        const QString pdf = m_env->path(QStringLiteral("stock.pdf"));
        m_dialogs->answerText(pdf);
        click(QStringLiteral("PDF"));
        QCOMPARE(m_dialogs->last().value, QDir(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation)).filePath(QStringLiteral("Medicine Stock Report.pdf")));
        QTRY_VERIFY(idle());
        const PdfProbe probe = PdfProbe::read(pdf);
        QVERIFY(probe.pages >= 2);
        // Wider than high: the report is laid out in landscape.
        QVERIFY(probe.sizeMm.width() > probe.sizeMm.height());
        const QString text = PdfProbe::text(pdf);
        QVERIFY(text.contains(QStringLiteral("Medicine Stock Report")));
        QVERIFY(text.contains(QStringLiteral("Seclo")));
        QVERIFY(text.contains(QStringLiteral("101 record(s)")));

        // Cancelled: nothing written, nothing said. Unwritable: the file's error, no file.
        m_dialogs->answerText(QString(), false);
        click(QStringLiteral("Excel (CSV)"));
        // The parent folders do not exist, so the file cannot be created; the export is expected
        // to report that and not to create the folders.
        const QString nowhere = m_env->path(QStringLiteral("missing/folder/stock.csv"));
        m_dialogs->answerText(nowhere);
        click(QStringLiteral("Excel (CSV)"));
        QTRY_VERIFY(idle());
        // The count covers both attempts, so exactly one warning also shows that the cancelled
        // dialog raised none.
        QCOMPARE(m_dialogs->count(Dialogs::Kind::Warning), 1);
        QVERIFY(!m_dialogs->last().text.isEmpty());
        QVERIFY(!QFile::exists(nowhere));
    }

    // The whole report is read and its CSV written on a thread of its own: the window goes
    // on meanwhile, and Cancel leaves no file.
    void theWholeReportIsWrittenOffTheInterfaceThread()
    {
        QVERIFY(addPagedMedicines(m_shop, 98));
        m_page->showTab(QStringLiteral("reports"));
        QTRY_VERIFY(idle());
        // Atomics, because the probe touches these on the worker thread while the test reads or
        // sets them on the interface thread.
        std::atomic_bool release{false};
        std::atomic_int held{0};
        std::atomic_bool offThread{true};
        QThread* const here = QThread::currentThread();
        // Installed only after the first page has loaded, so that it holds the export and not the
        // read for the screen. It captures locals by reference, so no read may outlive this test's
        // body.
        PharmacyWidget::setBackgroundProbe([&](const ReportJob::Control& control) {
            // Combined with the earlier value, so a single run on the interface thread leaves the
            // flag false for good.
            offThread.store(offThread.load() && QThread::currentThread() != here);
            held.fetch_add(1);
            // Waiting also ends on a stop request; otherwise the cancelled export would never
            // leave the probe and idle() would not come true.
            while (!release.load() && !control.stopped())
                QThread::yieldCurrentThread();
        });
        const QString csv = m_env->path(QStringLiteral("whole.csv"));
        m_dialogs->answerText(csv);
        click(QStringLiteral("Excel (CSV)"));
        // Once the probe has been entered, the export is certainly in progress, so the checks that
        // follow cannot race with its end.
        QTRY_COMPARE(held.load(), 1);
        auto* line = WidgetProbe::field<QLabel>(m_page.get(), "pharmacyReportOutput");
        // isHidden() looks at the label's own state; isVisible() would also depend on the page's
        // window being shown.
        QVERIFY(!line->isHidden());
        QCOMPARE(line->text(), QStringLiteral("Exporting the whole report…"));
        QVERIFY(!WidgetProbe::button(m_page.get(), QStringLiteral("Excel (CSV)"))->isEnabled());
        QVERIFY(!WidgetProbe::button(m_page.get(), QStringLiteral("Print"))->isEnabled());
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, this, [&ticks] { ++ticks; });
        ticker.start(1);
        // Timer events arrive only while the interface thread runs its event loop, so ticks during
        // the held export show that the window is not blocked.
        QTRY_VERIFY(ticks >= 3);
        WidgetProbe::field<QPushButton>(m_page.get(), "pharmacyReportOutputCancel")->click();
        QTRY_VERIFY(idle());
        QVERIFY(!QFile::exists(csv));
        QCOMPARE(m_dialogs->count(Dialogs::Kind::Warning), 0);
        QVERIFY(line->isHidden());
        QVERIFY(WidgetProbe::button(m_page.get(), QStringLiteral("Excel (CSV)"))->isEnabled());

        // The probe now lets runs pass at once. Exporting again to the same path shows that a
        // cancelled export does not stand in the way of the next one.
        release.store(true);
        m_dialogs->answerText(csv);
        click(QStringLiteral("Excel (CSV)"));
        QTRY_VERIFY(idle());
        QVERIFY(offThread.load());
        QFile file(csv);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll().count('\n'), 103);
    }

    void printsEveryRow()
    {
        QVERIFY(addPagedMedicines(m_shop, 98));
        m_page->showTab(QStringLiteral("reports"));
        QTRY_VERIFY(idle());
        WidgetProbe::field<QComboBox>(m_page.get(), "pharmacyReportPageSize")->setCurrentText(QStringLiteral("25"));
        click(QStringLiteral("Show"));
        QTRY_VERIFY(idle());
        // Only 25 of the 101 rows are on screen, so later rows found in the printout must come
        // from a read of the whole report.
        QCOMPARE(table()->rowCount(), 25);
        const QString pdf = m_env->path(QStringLiteral("printed.pdf"));
        bool previewed = false;
        // Runs in place of showing the dialog to a user. Any dialog other than the expected
        // preview is rejected with previewed left false, which fails the wait below.
        m_dialogs->answerDialog([&](QDialog* d) {
            auto* preview = qobject_cast<QPrintPreviewDialog*>(d);
            if (!preview || d->objectName() != QLatin1String("pharmacyPrintPreview"))
                return int(QDialog::Rejected);
            previewed = true;
            // Printing into a PDF needs no real printer and leaves a file whose text can be
            // checked.
            preview->printer()->setOutputFormat(QPrinter::PdfFormat);
            preview->printer()->setOutputFileName(pdf);
            // The preview normally asks for its pages when it is shown. Emitting the signal by
            // hand makes the connected painting code draw straight to the PDF printer.
            emit preview->paintRequested(preview->printer());
            return int(QDialog::Accepted);
        });
        click(QStringLiteral("Print"));
        // Waited for and not checked at once, since the report is read in the background before
        // the preview opens.
        QTRY_VERIFY(previewed);
        const QString text = PdfProbe::text(pdf);
        QVERIFY(text.contains(QStringLiteral("Page med 098")));
        QVERIFY(text.contains(QStringLiteral("Seclo")));
        // The screen keeps its page.
        QCOMPARE(info(), QStringLiteral("Page 1 / 5  (101 records)"));
    }

    void dashboardCardsOpenTheirReport()
    {
        m_page->refresh();
        QTRY_VERIFY(idle());
        const QList<QPushButton*> cards = dashboardCards();
        QCOMPARE(cards.size(), 12);
        QCOMPARE(cards.at(0)->text(), QStringLiteral("Medicine Sales\n0.00"));
        QCOMPARE(cards.at(3)->text(), QStringLiteral("Total Medicine Stock\n132"));
        QCOMPARE(cards.at(4)->text(), QStringLiteral("Total Stock Value\n280.00"));
        const QString alert = QStringLiteral("QPushButton{font-weight:bold;background:#fde8e8;border:1px solid #d33}");
        const QString plain = QStringLiteral("QPushButton{font-weight:bold;background:#eef4ff;border:1px solid #88a}");
        QStringList styles;
        for (QPushButton* b : cards)
            styles << (b->styleSheet() == alert ? QStringLiteral("alert") : b->styleSheet() == plain ? "plain" : "?");
        QCOMPARE(styles, QStringList({"plain", "plain", "plain", "plain", "plain", "plain", "alert", "alert", "alert",
                                      "plain", "plain", "plain"}));
        auto* grid = m_page->findChild<QTabWidget*>(QStringLiteral("pharmacyTabs"))->widget(0)->findChild<QGridLayout*>();
        // The cards fill the grid row by row, five to a row: card 10 lands in row 10 / 5 = 2,
        // column 10 % 5 = 0.
        QCOMPARE(grid->itemAtPosition(2, 0)->widget(), cards.at(10));
        QCOMPARE(WidgetProbe::field<QTableWidget>(m_page.get(), "pharmacyFastMoving")->rowCount(), 2);
        QCOMPARE(WidgetProbe::field<QTableWidget>(m_page.get(), "pharmacySlowMoving")->item(0, 0)->text(),
                 QStringLiteral("Napa"));
        // Refreshing again must replace the cards and not add to them: still 12, not 24 or 36. The
        // buttons are looked up anew from here on, because the pointers in cards may belong to
        // removed widgets.
        m_page->refresh();
        QTRY_VERIFY(idle());
        m_page->refresh();
        QTRY_VERIFY(idle());
        QCOMPARE(dashboardCards().size(), 12);

        // A sales card keeps the period set on the Reports tab; a stock card opens from 2000.
        dashboardCards().at(0)->click();
        QTRY_VERIFY(idle());
        QCOMPARE(m_page->findChild<QTabWidget*>(QStringLiteral("pharmacyTabs"))->currentIndex(), 7);
        QCOMPARE(box()->currentData().toInt(), int(Pharmacy::ReportId::MedicineSales));
        QCOMPARE(fromEdit()->date(), QDate::currentDate().addDays(-29));
        QCOMPARE(table()->rowCount(), 2);
        m_page->showTab(QStringLiteral("dashboard"));
        QTRY_VERIFY(idle());
        dashboardCards().at(7)->click();
        QTRY_VERIFY(idle());
        QCOMPARE(box()->currentData().toInt(), int(Pharmacy::ReportId::NearExpiry));
        QCOMPARE(fromEdit()->date(), QDate(2000, 1, 1));
        QCOMPARE(WidgetProbe::field<QDateEdit>(m_page.get(), "pharmacyReportTo")->date(), QDate::currentDate());
        QCOMPARE(table()->rowCount(), 1);
        QCOMPARE(info(), QStringLiteral("Page 1 / 1  (1 records)"));
        QCOMPARE(m_dialogs->count(Dialogs::Kind::Warning), 0);
    }


    void readsOffTheInterfaceThreadAndANewRequestCancelsTheOld()
    {
        std::atomic<QThread*> ranOn{nullptr};
        std::atomic_int reads{0};
        std::atomic_bool firstStopped{false};
        std::atomic_bool release{false};
        PharmacyWidget::setBackgroundProbe([&](const ReportJob::Control& control) {
            ranOn.store(QThread::currentThread());
            // fetch_add returns the value before the addition, so the first read gets 0 and is
            // held, while later ones pass straight through.
            if (reads.fetch_add(1) > 0)
                return;
            while (!release.load() && !control.stopped())
                QThread::yieldCurrentThread();
            firstStopped.store(control.stopped());
        });
        // Created before the first request so that its completion is counted too.
        QSignalSpy done(m_page.get(), &PharmacyWidget::backgroundWorkDone);
        m_page->showTab(QStringLiteral("reports"));
        // The stock report is still being read, and the page is already back.
        QCOMPARE(info(), QStringLiteral("Loading…"));
        QCOMPARE(table()->rowCount(), 0);
        // The first read must be inside the probe before the report is changed. Otherwise it could
        // be stopped before getting there, and the second read would be taken for the first.
        QTRY_COMPARE(reads.load(), 1);
        box()->setCurrentIndex(box()->findData(int(Pharmacy::ReportId::MedicineProfit)));
        // Two completions: the stopped stock read reports its end as well as the new one.
        QTRY_COMPARE(done.count(), 2);
        release.store(true);
        // The release came only after both reads had ended, so the first can have left its wait
        // only through the stop request.
        QVERIFY(firstStopped.load());
        QVERIFY(ranOn.load() != nullptr);
        QVERIFY(ranOn.load() != QThread::currentThread());
        QCOMPARE(info(), QStringLiteral("Page 1 / 1  (2 records)"));
        QVERIFY(label("pharmacyReportTotals").startsWith(QStringLiteral("<b>Total — Qty Sold: ")));
    }

    void aLateAnswerToAnOlderRequestIsDropped()
    {
        QVERIFY(addPagedMedicines(m_shop, 98));
        std::atomic_int reads{0};
        std::atomic_bool release{false};
        // The first read finishes whole, but only once the newer one is on screen.
        PharmacyWidget::setBackgroundProbe([&](const ReportJob::Control&) {
            // The control is ignored on purpose here: the older read does not react to being
            // stopped and delivers a complete answer late.
            if (reads.fetch_add(1) > 0)
                return;
            while (!release.load())
                QThread::yieldCurrentThread();
        });
        QSignalSpy done(m_page.get(), &PharmacyWidget::backgroundWorkDone);
        m_page->showTab(QStringLiteral("reports"));
        QTRY_COMPARE(reads.load(), 1);
        box()->setCurrentIndex(box()->findData(int(Pharmacy::ReportId::MedicineProfit)));
        // The newer read finishes first, while the older one is still held.
        QTRY_COMPARE(done.count(), 1);
        QCOMPARE(info(), QStringLiteral("Page 1 / 1  (2 records)"));
        release.store(true);
        // The older read still signals its end, which gives the test a point from which a wrong
        // update would be visible. Had its answer been taken, the page would read "Page 1 / 3
        // (101 records)".
        QTRY_COMPARE(done.count(), 2);
        QCOMPARE(info(), QStringLiteral("Page 1 / 1  (2 records)"));
        QCOMPARE(table()->rowCount(), 2);
        QVERIFY(label("pharmacyReportTotals").startsWith(QStringLiteral("<b>Total — Qty Sold: ")));
        QCOMPARE(m_dialogs->count(Dialogs::Kind::Warning), 0);
    }

    void leavingThePageStopsItsReads()
    {
        std::atomic_bool sawStop{false};
        PharmacyWidget::setBackgroundProbe([&](const ReportJob::Control& control) {
            // There is no other way out of this loop, so if the page did not ask its reads to
            // stop, destroying it would hang.
            while (!control.stopped())
                QThread::yieldCurrentThread();
            sawStop.store(true);
        });
        m_page->refresh();
        QCOMPARE(WidgetProbe::field<QLabel>(m_page.get(), "pharmacyDashboardStatus")->text(), QStringLiteral("Loading…"));
        QCOMPARE(dashboardCards().size(), 0);
        // The page going away stops the dashboard's read and waits for it.
        m_page.reset();
        // Checked without waiting: the flag can be relied on here only because the page's
        // destruction returns after the read has ended.
        QVERIFY(sawStop.load());
    }

private:
    // No read of the page still running: the last one asked for is on screen.
    bool idle() const
    {
        const QList<ReportJob*> jobs = m_page->findChildren<ReportJob*>();
        // With no jobs at all this is true, so waiting on idle() right after an action works only
        // if the action has already started its job by the time it returns.
        return std::none_of(jobs.begin(), jobs.end(), [](const ReportJob* j) { return j->isRunning(); });
    }
    QComboBox* box() { return WidgetProbe::field<QComboBox>(m_page.get(), "pharmacyReportBox"); }
    QDateEdit* fromEdit() { return WidgetProbe::field<QDateEdit>(m_page.get(), "pharmacyReportFrom"); }
    QTableWidget* table() { return WidgetProbe::field<QTableWidget>(m_page.get(), "pharmacyReportTable"); }
    QString label(const char* name) { return WidgetProbe::field<QLabel>(m_page.get(), name)->text(); }
    QString info() { return label("pharmacyReportInfo"); }
    void click(const QString& text)
    {
        QPushButton* b = WidgetProbe::button(m_page.get(), text);
        // A failed check returns from this helper only; the calling test is marked as failed but
        // goes on with its next line.
        QVERIFY2(b, qPrintable(text));
        b->click();
    }
    // Lists the buttons in the grid's item order, on which the card indices in the tests depend.
    // Items that are not buttons are skipped, and without a grid the list is empty.
    QList<QPushButton*> dashboardCards()
    {
        QList<QPushButton*> out;
        auto* grid = m_page->findChild<QTabWidget*>(QStringLiteral("pharmacyTabs"))->widget(0)->findChild<QGridLayout*>();
        for (int i = 0; grid && i < grid->count(); ++i) {
            if (auto* b = qobject_cast<QPushButton*>(grid->itemAt(i)->widget()))
                out << b;
        }
        return out;
    }

    // Members are destroyed in reverse order, so the page still goes before the dialogs and the
    // environment, as in cleanup().
    std::unique_ptr<TestEnvironment> m_env;
    ReportShop m_shop;
    std::unique_ptr<Dialogs::ScriptedHandler> m_dialogs;
    std::unique_ptr<PharmacyWidget> m_page;
};

// The moc file is included below because the Q_OBJECT class is defined in this source file and not
// in a header; its meta-object code has to be compiled together with it.
ORVANE_TEST_MAIN(TstPharmacyReportsTab)
#include "tst_pharmacyreportstab.moc"
