// "Export CSV" of the pharmacy stock pages (Batch & Expiry, Medicine Alerts): every row
// the filters keep, read and written off the interface thread, with progress and Cancel;
// the file is what the pages show, and a stopped or failed export leaves no file.

#include "support/pharmacyshopfixture.h"
#include "support/testmain.h"

#include "pages/pharmacy/pharmacyalertspage.h"
#include "pages/pharmacy/pharmacybatchexpirypage.h"
#include "pages/pharmacy/pharmacystockkit.h"
#include "pharmacy/pharmacystocktable.h"
#include "ui/scripteddialogs.h"

#include <QFileInfo>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <atomic>

using namespace PharmacyShopFixture;

namespace {

// Matches the visible text exactly, so a lookup also tells the state of the export: the page
// offers "Cancel Export" while one runs and "Export CSV" again afterwards. Gives null when no
// button carries the text.
QPushButton* exportTestButton(QWidget& page, const QString& text)
{
    for (QPushButton* b : page.findChildren<QPushButton*>()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

// Reads raw bytes, with no text translation, so the byte order mark and line ends take part in the
// comparisons. A file that cannot be opened reads as empty, the same as an empty file, so the
// tests compare with content that is not empty.
QByteArray exportTestFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every page of the list as the screen shows it, written as the table-as-shown export
// writes a table: the heads once, then each page's rows in turn.
template <typename Page>
bool screenPagesCsv(Page& page, QTableWidget* table, QByteArray* out)
{
    // Looked up once and used for the whole walk, as the paging needs the same button on every
    // page.
    QPushButton* next = exportTestButton(page, QStringLiteral("Next ›"));
    if (!next)
        return false;
    out->clear();
    // The bound turns a Next button that never goes grey into a failed check instead of an endless
    // loop.
    for (int pageNo = 0; pageNo < 1000; ++pageNo) {
        // A click on Next only starts a read. Without this wait the table could still hold the
        // page before, and its rows would be copied twice.
        if (!QTest::qWaitFor([&page] { return !page.isReading(); }))
            return false;
        const QByteArray shown = PharmacyStockKit::tableCsv(table);
        // Later pages lose everything up to and including their first line end, which is their
        // line of heads. A page with heads and 100 rows adds 101 lines when it is the first and
        // 100 lines after that.
        out->append(pageNo == 0 ? shown : shown.mid(shown.indexOf('\n') + 1));
        // A disabled Next marks the last page. The walk stops there and leaves the page on it,
        // which the batch test relies on when it clicks Prev later.
        if (!next->isEnabled())
            return true;
        next->click();
    }
    // Reached only when 1,000 pages went by and Next was still enabled.
    return false;
}

// The probe holds every background read where it starts until `release`, noting whether
// any ran on the interface thread.
struct ExportHold
{
    // The three flags are atomic because the probe uses them on the reading thread while the test
    // sets or polls them on its own.
    std::atomic_bool release{false};
    // Counts the reads that have reached the probe and never goes down, so waiting for 1 means
    // that a read has begun, not that it is still held.
    std::atomic_int held{0};
    // Starts true and can only turn false, so it says something only once `held` shows that a read
    // came by.
    std::atomic_bool offThread{true};

    // The probe keeps a pointer to this object, so no read may reach it once the object is gone.
    // cleanup() takes the probe out after the test.
    void install()
    {
        // Taken here and not inside the lambda, where it would name the reading thread. install()
        // must therefore be called on the interface thread.
        QThread* const here = QThread::currentThread();
        PharmacyBackgroundRead::setProbe([this, here](const ReportJob::Control& control) {
            if (QThread::currentThread() == here)
                offThread.store(false);
            held.fetch_add(1);
            // A stopped job also leaves the loop, so Cancel can end a held export while `release`
            // is still false. Without that second condition the cancel test would hang here.
            while (!release.load() && !control.stopped())
                QThread::yieldCurrentThread();
        });
    }
};

// A stock row in the form the batch formatter takes, with only some of its keys set. The number
// makes the medicine and the batch differ from row to row: 205 gives "Med 205" and "B205". No
// value holds a line end, so counting line ends in a file counts its rows.
QVariantMap exportTestBatchRow(int i)
{
    return {{QStringLiteral("medicine"), QStringLiteral("Med %1").arg(i)},
            {QStringLiteral("strength"), QString()},
            {QStringLiteral("generic"), QStringLiteral("G")},
            {QStringLiteral("batch_no"), QStringLiteral("B%1").arg(i)},
            {QStringLiteral("expiry_date"), QStringLiteral("2030-01-01")},
            {QStringLiteral("days_left"), 10},
            {QStringLiteral("state"), QStringLiteral("Valid")},
            {QStringLiteral("status"), QStringLiteral("Active")},
            {QStringLiteral("qty_good"), 1.0}};
}

} // namespace

// The tests work from the outside in: first the exported file against the paged table, then the
// file writer fed by a scripted reader, and last the formatted rows alone.
class TstPharmacyStockExport : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test, so rows, settings and ids from one test do not reach the next.
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        QVERIFY(openPharmacyShop(&m_shop));
        // Fixed at 90 because the alert test counts on it: its batches are dated from 30 days ago
        // to 89 days ahead, so each one is expired or inside the window.
        QVERIFY(Pharmacy::setSettingValue(db(), QStringLiteral("ph_expiry_warning_days"), QStringLiteral("90")));
    }
    // Qt Test calls this after a failed check too, so a test that returned early does not leave
    // its probe behind.
    void cleanup()
    {
        // The probe outlives the ExportHold it points to, so it is cleared before another test can
        // start a read. This comes before the environment goes.
        PharmacyBackgroundRead::setProbe({});
        m_env.reset();
    }

    // The file holds every row the filters keep, over several chunks, exactly as the page
    // shows them page after page; the read and the writing run off the interface thread.
    void batchExportIsWhatThePagesShow()
    {
        const int plain = addPharmacyMedicine({QStringLiteral("Ranitidine")});
        // The comma and the quotes in the name force the CSV quoting to work. The strength is
        // emptied because it would otherwise follow the name in the cell, and the check near the
        // end expects the closing quote right after the name.
        MedicineFacts bare{QStringLiteral("Zinc, \"chelated\"")};
        bare.strength.clear();
        // Takes every third row of the insert below. The expiry there is (i % 500) - 100 days from
        // today: row 1 expired 99 days ago, row 100 expires today and row 499 is 399 days ahead.
        // Row 7 is set apart, at 20 days ahead with a time after the date.
        const int other = addPharmacyMedicine(bare);
        // 2,300 stock rows: expired and coming, some undated, some held back, one dated
        // with a time, money past ten thousand.
        QVERIFY(exec(QStringLiteral(
                         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2300) "
                         "INSERT INTO medicine_batches (uuid, item_id, batch_no, mfg_date, expiry_date, status, "
                         "purchase_price, mrp) SELECT 'ex-' || i, CASE WHEN i % 3 = 0 THEN ? ELSE ? END, 'X' || i, "
                         "CASE WHEN i % 4 = 0 THEN NULL ELSE date('now', '-400 days') END, "
                         "CASE WHEN i = 7 THEN date('now', '+20 days') || ' 10:30:00' "
                         "ELSE date('now', printf('%+d days', (i % 500) - 100)) END, "
                         "CASE WHEN i % 11 = 0 THEN 'Quarantine' ELSE 'Active' END, "
                         "CASE WHEN i % 13 = 0 THEN 12345.67 ELSE 1.25 END, 3.5 FROM n"),
                     {other, plain}));
        // Every batch gets stock, so none is left out for being empty. Ids divisible by 5 hold one
        // unit in quarantine and nothing good, and the others hold 2.5 good units, which brings
        // fractions into the file.
        QVERIFY(exec(QStringLiteral("INSERT INTO batch_warehouse_stock (batch_id, warehouse_id, branch_id, qty_good, "
                                    "qty_quarantine) SELECT id, ?, ?, CASE WHEN id % 5 = 0 THEN 0 ELSE 2.5 END, "
                                    "CASE WHEN id % 5 = 0 THEN 1 ELSE 0 END FROM medicine_batches"),
                     {m_shop.store, m_shop.branch}));
        PharmacyBatchExpiryPage page;
        page.resize(1280, 720);
        // Shown for real, because the progress line can only report itself visible inside a
        // visible window.
        page.show();
        page.refresh();
        auto* table = page.findChild<QTableWidget*>(QStringLiteral("batchExpiryTable"));
        QByteArray shown;
        QVERIFY(screenPagesCsv(page, table, &shown));
        // 2,300 rows and one line of heads.
        QCOMPARE(shown.count('\n'), 2301);

        // Installed only after the pages were walked, so those reads ran freely and `held` starts
        // from zero for the export.
        ExportHold hold;
        hold.install();
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("batches.csv"));
        Dialogs::ScriptedHandler dialogs;
        // Queued before the click, since the save dialog is asked and answered while the click is
        // being handled.
        dialogs.answerText(path);
        exportTestButton(page, QStringLiteral("Export CSV"))->click();
        // This is the name the dialog proposed, not the one answered. An empty request list yields
        // a default value here, so a dialog that never opened fails the check instead of crashing.
        QVERIFY(QFileInfo(dialogs.requests(Dialogs::Kind::GetSaveFileName).value(0).value).fileName().startsWith(QStringLiteral("batch_expiry_")));
        QVERIFY(page.isExporting());
        auto* line = page.findChild<QLabel*>(QStringLiteral("batchExpiryExportProgress"));
        QVERIFY(line && line->isVisible());
        // The total is known before any row is written. The progress line groups its thousands,
        // while the closing message further down says 2300 without a comma.
        QCOMPARE(line->text(), QStringLiteral("Exporting 0 of 2,300 row(s)…"));
        QVERIFY(exportTestButton(page, QStringLiteral("Cancel Export")));
        // Makes sure that the export has reached its background read, so that the steps below
        // happen in the middle of it.
        QTRY_COMPARE(hold.held.load(), 1);

        // Held mid-export, the window answers: a timer fires and paging reads a new page.
        int ticks = 0;
        // Its ticks arrive only while this thread's event loop turns, so an export that blocked
        // the interface thread would stop them.
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, this, [&ticks] { ++ticks; });
        ticker.start(1);
        QTRY_VERIFY(ticks >= 3);
        // The walk ended on the last page. 2,300 rows at 100 a page make 23 pages, so this goes
        // back to page 22, a full one.
        exportTestButton(page, QStringLiteral("‹ Prev"))->click();
        QTRY_VERIFY(!page.isReading());
        QCOMPARE(table->rowCount(), 100);
        QVERIFY(page.isExporting());
        // Nothing may stand under the chosen name until the export is whole.
        QVERIFY(!QFile::exists(path));

        hold.release.store(true);
        QTRY_VERIFY(!page.isExporting());
        QCOMPARE(dialogs.last().text, QStringLiteral("Exported 2300 row(s)."));
        // Read after the export has ended, when the probe has nothing more to note.
        QVERIFY(hold.offThread.load());
        QVERIFY(!line->isVisible());
        QVERIFY(exportTestButton(page, QStringLiteral("Export CSV")));
        const QByteArray file = exportTestFile(path);
        // Compared byte for byte, so the heads, the order of the rows, the quoting and the number
        // forms must all agree with the screen.
        QCOMPARE(file, shown);
        // The money of a row past ten thousand keeps its cents, the name its quotes.
        QVERIFY(file.contains(",12345.67,"));
        QVERIFY(file.contains("\"Zinc, \"\"chelated\"\"\""));
        // Hidden files are listed as well, so a temporary file left beside the export would show
        // up here.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("batches.csv")});
    }

    // The same comparison for the alerts, this time without holding the export, so it runs
    // straight through to the closing message.
    void alertExportIsWhatThePagesShow()
    {
        const int item = addPharmacyMedicine({QStringLiteral("Cefixime")});
        // Both medicines get a minimum of 10 and no stock. Only "Low One" is stocked afterwards,
        // so "Gone One" stays at zero.
        for (const char* name : {"Low One", "Gone One"}) {
            const int low = addPharmacyMedicine({QLatin1String(name)});
            QVERIFY(exec(QStringLiteral("UPDATE items SET min_stock=10 WHERE id=?"), {low}));
            setStock(low, m_shop.branch, 0);
        }
        // Three units are above zero but under the minimum of 10, which makes this a low stock
        // alert and not an out of stock one.
        QVERIFY(stockPharmacyBatch(scalar(QStringLiteral("SELECT id FROM items WHERE name='Low One'")).toInt(),
                                   m_shop.store, QStringLiteral("L1"), 3)
                > 0);
        // 1,150 batches expired or inside the window: with the two stock alerts, 1,152 alerts.
        QVERIFY(exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1150) "
                                    "INSERT INTO medicine_batches (uuid, item_id, batch_no, expiry_date, purchase_price) "
                                    "SELECT 'al-' || i, ?, 'A' || i, date('now', printf('%+d days', (i % 120) - 30)), "
                                    "2 FROM n"),
                     {item}));
        // Limited to the one medicine, because the batch L1 of "Low One" already got its stock
        // when it was made.
        QVERIFY(exec(QStringLiteral("INSERT INTO batch_warehouse_stock (batch_id, warehouse_id, branch_id, qty_good) "
                                    "SELECT id, ?, ?, 4 FROM medicine_batches WHERE item_id=?"),
                     {m_shop.store, m_shop.branch, item}));
        PharmacyAlertsPage page;
        page.resize(1280, 720);
        page.show();
        page.refresh();
        auto* table = page.findChild<QTableWidget*>(QStringLiteral("alertTable"));
        QByteArray shown;
        QVERIFY(screenPagesCsv(page, table, &shown));
        // 1,150 batch alerts, two stock alerts and one line of heads.
        QCOMPARE(shown.count('\n'), 1153);
        // A stock alert belongs to no batch, so its batch number and expiry are empty and its days
        // are a dash. The numbers after it are the quantity 0, the minimum 10 and the value at
        // risk 0.
        QVERIFY(shown.contains("\"Out of Stock\",\"High\",\"Gone One  (500 mg)\",\"\",\"\",\"—\",0,10,0,"));

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("alerts.csv"));
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerText(path);
        exportTestButton(page, QStringLiteral("Export CSV"))->click();
        QVERIFY(QFileInfo(dialogs.requests(Dialogs::Kind::GetSaveFileName).value(0).value).fileName().startsWith(QStringLiteral("medicine_alerts_")));
        QTRY_VERIFY(!page.isExporting());
        QCOMPARE(dialogs.last().text, QStringLiteral("Exported 1152 row(s)."));
        QCOMPARE(exportTestFile(path), shown);
    }

    // Cancel while the export runs: no file, and an older file of that name as it was.
    void cancelLeavesNoFile()
    {
        const int item = addPharmacyMedicine({QStringLiteral("Ranitidine")});
        QVERIFY(stockPharmacyBatch(item, m_shop.store, QStringLiteral("R1"), 4) > 0);
        PharmacyBatchExpiryPage page;
        page.refresh();
        // The page's own read must be over before the probe goes in, or it could be held and
        // counted in place of the export.
        QTRY_VERIFY(!page.isReading());
        ExportHold hold;
        hold.install();
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("kept.csv"));
        {
            // The inner block closes the file, which puts its bytes on disk before the export
            // starts.
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("older file");
        }
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerText(path);
        exportTestButton(page, QStringLiteral("Export CSV"))->click();
        // Cancel is pressed only once the export is held, so it meets a running job and not one
        // that has yet to start.
        QTRY_COMPARE(hold.held.load(), 1);
        // `release` is still false here, so the held read can end only by seeing the stop.
        exportTestButton(page, QStringLiteral("Cancel Export"))->click();
        QTRY_VERIFY(!page.isExporting());
        // A cancelled export says nothing: neither a success message nor a warning.
        QCOMPARE(dialogs.count(Dialogs::Kind::Information), 0);
        QCOMPARE(dialogs.count(Dialogs::Kind::Warning), 0);
        QCOMPARE(exportTestFile(path), QByteArray("older file"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("kept.csv")});
        QVERIFY(!page.findChild<QLabel*>(QStringLiteral("batchExpiryExportProgress"))->isVisible());
        // The next export runs whole.
        hold.release.store(true);
        dialogs.answerText(path);
        exportTestButton(page, QStringLiteral("Export CSV"))->click();
        QTRY_VERIFY(!page.isExporting());
        QCOMPARE(dialogs.last().text, QStringLiteral("Exported 1 row(s)."));
        // The older file is now replaced by a whole one, which opens with the UTF-8 byte order
        // mark and then the first quoted head.
        QVERIFY(exportTestFile(path).startsWith("\xEF\xBB\xBF\"Medicine\""));
    }

    // A file that cannot be written is told in the page's words and leaves nothing.
    void aFailedWriteIsToldAndLeavesNoFile()
    {
        const int item = addPharmacyMedicine({QStringLiteral("Ranitidine")});
        // An expiry 10 days ahead lies inside the 90 day window, so the alerts page has a row to
        // export.
        QVERIFY(stockPharmacyBatch(item, m_shop.store, QStringLiteral("R1"), 4, pharmacyExpiry(10)) > 0);
        PharmacyAlertsPage page;
        page.refresh();
        QTRY_VERIFY(!page.isReading());
        QTemporaryDir dir;
        Dialogs::ScriptedHandler dialogs;
        // The folder "missing" is never made, so the file cannot be opened whatever rights the
        // test runs with.
        dialogs.answerText(dir.filePath(QStringLiteral("missing/alerts.csv")));
        exportTestButton(page, QStringLiteral("Export CSV"))->click();
        QTRY_VERIFY(!page.isExporting());
        QCOMPARE(dialogs.last().kind, Dialogs::Kind::Warning);
        QCOMPARE(dialogs.last().title, QStringLiteral("Export"));
        QCOMPARE(dialogs.last().text, QStringLiteral("Cannot write file."));
        QCOMPARE(dialogs.count(Dialogs::Kind::Information), 0);
        // Folders are listed too, so an export that made the missing folder on its way would also
        // fail here.
        QVERIFY(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    }

    // The writer itself: a stop, a failed read or a failed write midway (after two chunks
    // are in the file being written) leaves no file, and an older one as it was.
    void aStopOrFailureMidwayLeavesNoFile_data()
    {
        // Both limits count whole chunks, and -1 turns a limit off.
        QTest::addColumn<int>("stopAfter");
        QTest::addColumn<int>("failAfter");
        QTest::addColumn<int>("outcome");
        QTest::newRow("stopped") << 2 << -1 << int(Pharmacy::StockTable::ExportOutcome::Cancelled);
        QTest::newRow("read fails") << -1 << 2 << int(Pharmacy::StockTable::ExportOutcome::ReadFailed);
        QTest::newRow("whole") << -1 << -1 << int(Pharmacy::StockTable::ExportOutcome::Written);
    }
    void aStopOrFailureMidwayLeavesNoFile()
    {
        QFETCH(int, stopAfter);
        QFETCH(int, failAfter);
        QFETCH(int, outcome);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("rows.csv"));
        {
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly));
            // Exactly 10 bytes long, which is the size the progress callback below looks for.
            old.write("older file");
        }
        Pharmacy::StockTable::ExportPlan plan;
        plan.columns = Pharmacy::StockTable::batchExpiryColumns();
        plan.format = Pharmacy::StockTable::batchExpiryRow;
        // Small chunks keep the case short: three chunks of 100 make 300 rows.
        plan.chunkRows = 100;
        int chunksIn = 0;
        // Stands in for the database read, so the invalid connection passed below is never used.
        // It follows the reader's contract: each chunk goes to `each`, a false answer from it ends
        // the read without an error, and a failed read sets the text and returns false.
        plan.read = [&](const QSqlDatabase&, int chunkRows, const Pharmacy::StockTable::Chunk& each, QString* err) {
            for (int c = 0; c < 3; ++c) {
                // With failAfter at 2, chunks 0 and 1 are delivered and the third fails before any
                // of its rows are made.
                if (c == failAfter) {
                    *err = QStringLiteral("disk I/O error");
                    return false;
                }
                QList<QVariantMap> rows;
                for (int i = 0; i < chunkRows; ++i)
                    rows.append(exportTestBatchRow(c * chunkRows + i));
                if (!each(rows))
                    return true;
                // Counted after the chunk was accepted, so with stopAfter at 2 the stop is still
                // off while the second chunk is handled and on when the third arrives.
                ++chunksIn;
            }
            return true;
        };
        // Collects the running totals. A -1 among them means that the chosen file had changed size
        // during the export, and it makes the comparisons below fail.
        QList<int> told;
        const Pharmacy::StockTable::ExportResult r = Pharmacy::StockTable::writeCsvFile(
            QSqlDatabase(), path, plan, [&] { return stopAfter >= 0 && chunksIn >= stopAfter; },
            [&](int rows) {
                told.append(rows);
                // The rows written so far are not in the chosen file.
                if (QFile(path).size() != 10)
                    told.append(-1);
            });
        QCOMPARE(int(r.outcome), outcome);
        if (outcome == int(Pharmacy::StockTable::ExportOutcome::Written)) {
            QCOMPARE(r.rows, 300);
            // The progress is a running total, not the size of each chunk.
            QCOMPARE(told, (QList<int>{100, 200, 300}));
            QCOMPARE(exportTestFile(path).count('\n'), 301);
        } else {
            // Both the stop and the failure come after the second chunk, so 200 is the last total
            // told in either case.
            QCOMPARE(told, (QList<int>{100, 200}));
            QCOMPARE(exportTestFile(path), QByteArray("older file"));
            if (failAfter >= 0)
                QCOMPARE(r.error, QStringLiteral("disk I/O error"));
        }
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("rows.csv")});
    }

    // A formatted row's cells in the file: pills by their word, numbers in their shortest
    // exact form, no days for a stock alert.
    void rowsWriteAsThePageShowsThem()
    {
        CsvWriter csv(Pharmacy::StockTable::csvOptions());
        Pharmacy::StockTable::writeCsvHeads(csv, Pharmacy::StockTable::alertColumns().heads);
        Pharmacy::StockTable::writeCsvRow(
            csv, Pharmacy::StockTable::alertRow({{QStringLiteral("type"), QStringLiteral("Expiring Soon")},
                                                 {QStringLiteral("severity"), QStringLiteral("High")},
                                                 {QStringLiteral("medicine"), QStringLiteral("Cefixime")},
                                                 {QStringLiteral("strength"), QStringLiteral("200 mg")},
                                                 {QStringLiteral("batch_no"), QStringLiteral("=C1")},
                                                 {QStringLiteral("expiry"), QStringLiteral("2027-02-03")},
                                                 {QStringLiteral("days"), 12},
                                                 {QStringLiteral("qty"), 2.5},
                                                 {QStringLiteral("min_stock"), 0},
                                                 {QStringLiteral("risk"), 123456.78},
                                                 {QStringLiteral("action"), QStringLiteral("Sell first")}}));
        // Leaves out several keys on purpose: missing text becomes an empty quoted cell and a
        // missing value at risk becomes 0. The quantity of -0.0004 must come out as 0, without a
        // minus sign.
        Pharmacy::StockTable::writeCsvRow(
            csv, Pharmacy::StockTable::alertRow({{QStringLiteral("type"), QStringLiteral("Low Stock")},
                                                 {QStringLiteral("severity"), QStringLiteral("Medium")},
                                                 {QStringLiteral("medicine"), QStringLiteral("Zinc")},
                                                 {QStringLiteral("days"), QVariant()},
                                                 {QStringLiteral("qty"), -0.0004},
                                                 {QStringLiteral("min_stock"), 10}}));
        // Text is quoted and numbers are bare, without grouping. The batch number "=C1" gets an
        // apostrophe in front, which keeps a spreadsheet from running it as a formula.
        QCOMPARE(csv.data(),
                 QByteArray("\xEF\xBB\xBF\"Alert\",\"Severity\",\"Medicine\",\"Batch No\",\"Expiry\",\"Days Left\",\"Qty\","
                            "\"Min Stock\",\"Value at Risk\",\"Suggested Action\"\n"
                            "\"Expiring Soon\",\"High\",\"Cefixime  (200 mg)\",\"'=C1\",\"2027-02-03\",12,2.5,0,123456.78,"
                            "\"Sell first\"\n"
                            "\"Low Stock\",\"Medium\",\"Zinc\",\"\",\"\",\"—\",0,10,0,\"\"\n"));
    }

    // A batch of 0.335 (a third of a strip and a little) is 0.335 on the page and in its
    // file, as is an alert on it; its value is still to the paisa.
    void quantitiesAreWrittenAsStored()
    {
        QVariantMap batch = exportTestBatchRow(1);
        batch.insert(QStringLiteral("qty_good"), 0.335);
        batch.insert(QStringLiteral("qty_damaged"), 0.5);
        batch.insert(QStringLiteral("purchase_price"), 2);
        const Pharmacy::StockTable::Row cells = Pharmacy::StockTable::batchExpiryRow(batch);
        // Cell 9 is the good quantity, 11 the damaged one and 14 the value. The value is 0.335 × 2
        // = 0.67; with the damaged 0.5 counted in, it would be 1.67.
        QCOMPARE(cells.at(9).number, 0.335);
        QCOMPARE(cells.at(11).number, 0.5);
        QCOMPARE(cells.at(14).number, 0.67);
        CsvWriter csv(Pharmacy::StockTable::csvOptions(false));
        Pharmacy::StockTable::writeCsvRow(csv, cells);
        Pharmacy::StockTable::writeCsvRow(
            csv, Pharmacy::StockTable::alertRow({{QStringLiteral("type"), QStringLiteral("Low Stock")},
                                                 {QStringLiteral("medicine"), QStringLiteral("Zinc")},
                                                 {QStringLiteral("days"), QVariant()},
                                                 {QStringLiteral("qty"), 0.335},
                                                 {QStringLiteral("min_stock"), 2.5}}));
        const QList<QByteArray> rows = csv.data().split('\n');
        QVERIFY2(rows.value(0).contains(",0.335,0,0.5,2,0,0.67"), rows.value(0).constData());
        QVERIFY2(rows.value(1).contains(",0.335,2.5,0,"), rows.value(1).constData());

        // The page shows what the row holds.
        QTableWidget table;
        // Uses the same columns and the same formatter as the file, so column 9 of the table is
        // cell 9 of the row.
        PharmacyStockKit::fillRows(&table, Pharmacy::StockTable::batchExpiryColumns(), {batch},
                                   &Pharmacy::StockTable::batchExpiryRow, {});
        QCOMPARE(table.item(0, 9)->text(), QStringLiteral("0.335"));
    }

private:
    // Made anew by init() and dropped by cleanup(), so one environment lives for one test.
    std::unique_ptr<TestEnvironment> m_env;
    // Filled again by each init(); its store and branch ids belong to the database of the running
    // test only.
    PharmacyShop m_shop;
};

ORVANE_TEST_MAIN(TstPharmacyStockExport)
#include "tst_pharmacystockexport.moc"
