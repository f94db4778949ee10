// The pharmacy stock pages: Batch & Expiry with its cards, filters and batch actions,
// Medicine Alerts, the workspace's Batches & Stock tab, the products page's Batch Stock
// tab, their shared look and CSV export, and the opening-stock walk.

#include "support/pharmacyshopfixture.h"
#include "support/testmain.h"
#include "ui/languagemanager.h"
#include "support/widgetprobe.h"

#include "auth/rolemanager.h"
#include "pages/pharmacy/batchstockpage.h"
#include "pages/pharmacy/pharmacybatchactions.h"
#include "pages/pharmacy/pharmacyalertspage.h"
#include "pages/pharmacy/pharmacybatchexpirypage.h"
#include "pages/pharmacy/pharmacystockkit.h"
#include "pages/pharmacy/pharmacywidget.h"
#include "pharmacy/pharmacysettings.h"
#include "pharmacy/pharmacystockreads.h"
#include "ui/scripteddialogs.h"

#include <QFileInfo>
#include <QSignalSpy>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QScopeGuard>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <atomic>

using namespace PharmacyShopFixture;

namespace {

// Searches the whole widget tree, not just direct children, and compares the exact label, so the
// arrow and the double space in "Batch Actions  ▾" count. Returns null when no button carries the
// text, and most callers use the result at once, so a changed label has to be changed here too.
QPushButton* stockPageButton(QWidget& root, const QString& text)
{
    for (QPushButton* b : root.findChildren<QPushButton*>()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

// Matches by containment and returns the first hit, so "A-1" would also find a row reading "A-10";
// keep batch numbers within one test distinct enough. Empty cells are skipped, and -1 means that
// no row holds the text.
int stockRowOf(QTableWidget* t, int column, const QString& text)
{
    for (int r = 0; r < t->rowCount(); ++r) {
        if (t->item(r, column) && t->item(r, column)->text().contains(text))
            return r;
    }
    return -1;
}

// Sums one bucket column of a batch in a warehouse. The column name is spliced into the statement
// because SQL cannot bind an identifier, so pass only fixed names such as "qty_good". IFNULL turns
// the null sum of no rows into 0, so a batch never held in that warehouse reads as 0.
double bucketQty(qint64 batch, int warehouse, const char* column)
{
    return num(QStringLiteral("SELECT IFNULL(SUM(%1),0) FROM batch_warehouse_stock WHERE batch_id=? AND warehouse_id=?")
                   .arg(QLatin1String(column)),
               {batch, warehouse});
}

// Chooses the menu entry once the page's action menu is up.
void chooseStockMenuEntry(const QString& text)
{
    // The zero timer runs at the next turn of the event loop, so this has to be called before the
    // click that opens the menu. The text is captured by value because the caller's string may be
    // gone by the time the timer fires.
    QTimer::singleShot(0, [text] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        // With no menu up nothing is chosen, and the caller finds out from the quantities that did
        // not move.
        if (!menu)
            return;
        for (QAction* a : menu->actions()) {
            if (a->text() == text) {
                a->trigger();
                break;
            }
        }
        // Closed whether or not an entry matched, so that a wrong label cannot leave the popup
        // open and the test waiting on it.
        menu->close();
    });
}

} // namespace

// Each test drives real page objects against a fresh shop database, finds their widgets by object
// name or label, and answers their dialogs from a script. Plain rows are compared right after an
// action, while figures that come from a background read are waited for with the QTRY macros.
class TstPharmacyStockPages : public QObject
{
    Q_OBJECT

private slots:
    // Runs before every test and every data row. The environment comes first because the shop and
    // its settings are written into the database. The warning window is pinned to 90 days, as the
    // tests' day counts are chosen around it: 30 or 45 days fall inside, 91 or 200 outside.
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        QVERIFY(openPharmacyShop(&m_shop));
        QVERIFY(Pharmacy::setSettingValue(db(), QStringLiteral("ph_expiry_warning_days"), QStringLiteral("90")));
    }
    void cleanup()
    {
        // The probe is shared by all background reads, and the tests' probes capture local
        // variables by reference. It is taken out here so that no later read calls into a test
        // that has ended, and before the environment goes.
        PharmacyBackgroundRead::setProbe({});
        m_env.reset();
    }

    // Shown again with nothing changed, the page keeps what it read; a stock change, or a
    // refresh asked for, reads it again.
    void batchExpiryShownAgainReadsOnlyAfterAChange()
    {
        const int item = addPharmacyMedicine({QStringLiteral("Pantoprazole")});
        QVERIFY(stockPharmacyBatch(item, m_shop.store, QStringLiteral("PT-1"), 4) > 0);
        // Counted from the reading threads and checked on the test's own, hence atomic.
        std::atomic_int reads{0};
        PharmacyBackgroundRead::setProbe([&](const ReportJob::Control&) { reads.fetch_add(1); });
        PharmacyBatchExpiryPage page;
        page.resize(980, 620);
        page.show();
        auto* table = page.findChild<QTableWidget*>(QStringLiteral("batchExpiryTable"));
        page.refreshOnShow();
        QTRY_VERIFY(!page.isReading());
        QCOMPARE(table->rowCount(), 1);
        // One refresh makes two background reads, the cards and the count. The query for the rows
        // does not pass through the probe, so the numbers below go up in steps of two.
        QCOMPARE(reads.load(), 2);
        page.hide();
        page.show();
        page.refreshOnShow();
        QVERIFY(!page.isReading());
        // Still 2: showing the page again with no stock change started nothing, which is also why
        // isReading() can be checked just above without waiting.
        QCOMPARE(reads.load(), 2);
        page.hide();
        // The stock changes while the page is hidden, so it has to notice on its next showing that
        // what it read is out of date.
        QVERIFY(stockPharmacyBatch(item, m_shop.store, QStringLiteral("PT-2"), 3) > 0);
        page.show();
        page.refreshOnShow();
        // Checked before any wait, since the rows are read on the spot; only the two figures
        // behind them take the total from 2 to 4.
        QCOMPARE(table->rowCount(), 2);
        QTRY_VERIFY(!page.isReading());
        QCOMPARE(reads.load(), 4);
        // An outright refresh reads even though nothing changed since the last one, which takes
        // the total from 4 to 6.
        page.refresh();
        QTRY_VERIFY(!page.isReading());
        QCOMPARE(reads.load(), 6);
    }

    // The rows of Batch & Expiry and of the workspace tab show at once; the cards and the
    // counts, which add up the whole branch, are read on another thread and arrive later.
    void batchRowsShowBeforeTheirCounts()
    {
        const int item = addPharmacyMedicine({QStringLiteral("Pantoprazole")});
        for (const char* no : {"PT-1", "PT-2", "PT-3"})
            QVERIFY(stockPharmacyBatch(item, m_shop.store, QLatin1String(no), 4) > 0);
        // While this is false every background read is held inside the probe, which keeps the page
        // in its half-filled state for as long as the checks need.
        std::atomic_bool release{false};
        std::atomic_int reads{0};
        std::atomic_bool offThread{true};
        QThread* const here = QThread::currentThread();
        PharmacyBackgroundRead::setProbe([&](const ReportJob::Control& control) {
            // Only noted here and asserted at the end of the test: a failing QVERIFY returns from
            // the function it stands in, which here would be the probe on a worker thread and not
            // the test.
            if (QThread::currentThread() == here)
                offThread.store(false);
            reads.fetch_add(1);
            // A read that has been told to stop leaves the loop as well, so it does not spin on a
            // release that may never come.
            while (!release.load() && !control.stopped())
                QThread::yieldCurrentThread();
        });
        PharmacyBatchExpiryPage page;
        page.resize(980, 620);
        page.show();
        page.refresh();
        auto* table = page.findChild<QTableWidget*>(QStringLiteral("batchExpiryTable"));
        auto* countLine = page.findChild<QLabel*>(QStringLiteral("batchExpiryCount"));
        // Looks the card up by name on each call rather than keeping a pointer, because the cards
        // may be built again when their figures arrive. The second label inside a card holds its
        // value; a missing card gives an empty string.
        const auto cardValue = [&page](int i) {
            auto* card = page.findChild<QPushButton*>(QStringLiteral("batchExpiryCard%1").arg(i));
            return card ? card->findChildren<QLabel*>().value(1)->text() : QString();
        };
        QCOMPARE(table->rowCount(), 3);
        QCOMPARE(cardValue(0), QStringLiteral("…"));
        QVERIFY2(countLine->text().startsWith(QStringLiteral("Showing counting… of … batch(es)")),
                 qPrintable(countLine->text()));
        // Both reads have to be inside the probe before the branch is switched below. Otherwise
        // one that had not started yet could make the check depend on timing.
        QTRY_COMPARE(reads.load(), 2); // the cards and the count, both held where they run
        QVERIFY(page.isReading());
        // The reads keep the branch they were asked for (the other one holds none of these).
        QVERIFY(BranchContext::instance().setCurrentBranch(m_shop.otherBranch));
        release.store(true);
        QTRY_VERIFY(!page.isReading());
        // Put back before the checks and before the workspace below is built, which must open on
        // the branch that holds the three batches.
        QVERIFY(BranchContext::instance().setCurrentBranch(m_shop.branch));
        // The figure 3 can only come from the branch current at refresh time: had the read
        // followed the switch, it would have counted 0 in the other branch.
        QCOMPARE(cardValue(0), QStringLiteral("3"));
        // Cards built again on a page in view are shown too.
        QTRY_VERIFY(page.findChild<QPushButton*>(QStringLiteral("batchExpiryCard0"))->isVisible());
        QTRY_VERIFY2(page.findChild<QPushButton*>(QStringLiteral("batchExpiryCard0"))->height() >= 96, qPrintable(QString::number(page.findChild<QPushButton*>(QStringLiteral("batchExpiryCard0"))->height())));
        QVERIFY2(countLine->text().startsWith(QStringLiteral("Showing 3 of 3 batch(es)")), qPrintable(countLine->text()));

        // Nothing is being read at this point, so the gate can be shut and the counter cleared for
        // the workspace tab without disturbing the page above.
        release.store(false);
        reads.store(0);
        PharmacyWidget w;
        // The spy has to be in place before the tab is shown, or a signal sent early would be
        // missed.
        QSignalSpy done(&w, &PharmacyWidget::backgroundWorkDone);
        w.showTab(QStringLiteral("batches"));
        auto* tabLine = w.findChild<QLabel*>(QStringLiteral("batchTabCount"));
        QCOMPARE(w.findChild<QTableWidget*>(QStringLiteral("batchTabTable"))->rowCount(), 3);
        QCOMPARE(tabLine->text(), QStringLiteral("1–3 of … batch rows (counting)"));
        // The workspace tab has no cards, so it makes one background read, its count, where Batch
        // & Expiry makes two.
        QTRY_COMPARE(reads.load(), 1);
        release.store(true);
        QTRY_COMPARE(done.count(), 1);
        QCOMPARE(tabLine->text(), QStringLiteral("1–3 of 3 batch rows"));
        QVERIFY(offThread.load());
    }

    // Alerts and the products tab's batches are whole-branch reads, page and figures alike:
    // the page is up at once and they arrive from the background.
    void alertsAndBranchBatchesArriveFromTheBackground()
    {
        const int item = addPharmacyMedicine({QStringLiteral("Levocetirizine")});
        const qint64 batch = stockPharmacyBatch(item, m_shop.store, QStringLiteral("LV-1"), 3);
        // Ten days ahead lies inside the 90-day window, so this one batch gives exactly one alert,
        // and the figures below are all 1.
        QVERIFY(exec(QStringLiteral("UPDATE medicine_batches SET expiry_date=? WHERE id=?"), {pharmacyExpiry(10), batch}));
        std::atomic_bool release{false};
        PharmacyBackgroundRead::setProbe([&](const ReportJob::Control& control) {
            while (!release.load() && !control.stopped())
                QThread::yieldCurrentThread();
        });
        PharmacyAlertsPage alerts;
        alerts.refresh();
        auto* alertTable = alerts.findChild<QTableWidget*>(QStringLiteral("alertTable"));
        // The cards are built again when their figures come in.
        const auto soonCard = [&alerts] {
            auto* card = alerts.findChild<QPushButton*>(QStringLiteral("alertCard1"));
            return card ? card->findChildren<QLabel*>().value(1)->text() : QString();
        };
        // Unlike the two batch lists, this table stays empty until the read is in, because its
        // rows come from the background together with the figures.
        QCOMPARE(alertTable->rowCount(), 0);
        QCOMPARE(alerts.findChild<QLabel*>(QStringLiteral("alertCount"))->text(), QStringLiteral("Reading the alerts…"));
        QCOMPARE(soonCard(), QStringLiteral("…"));
        Pharmacy::BatchStockPage products;
        products.reload();
        auto* stats = products.findChild<QLabel*>(QStringLiteral("batchStockStats"));
        QCOMPARE(stats->text(), QStringLiteral("Reading the batches…"));
        QCOMPARE(products.findChild<QTableWidget*>(QStringLiteral("batchStockTable"))->rowCount(), 0);
        // Both pages have been held by the same probe, so one release lets both finish, and the
        // wait that follows covers the two of them.
        release.store(true);
        QTRY_VERIFY(!alerts.isReading() && !products.isReading());
        QCOMPARE(alertTable->rowCount(), 1);
        // The pill's kind is kept in the cell under its own role, and the tests compare that
        // rather than the visible text.
        QCOMPARE(alertTable->item(0, 0)->data(PharmacyStockKit::kPillRole).toString(), QStringLiteral("Expiring Soon"));
        QCOMPARE(soonCard(), QStringLiteral("1"));
        QVERIFY(alerts.findChild<QLabel*>(QStringLiteral("alertCount"))->text().startsWith(QStringLiteral("Showing 1 of 1 alert(s)")));
        // A filter counts what it keeps; the cards go on counting every alert.
        auto* type = alerts.findChild<QComboBox*>(QStringLiteral("alertType"));
        // Chosen by the item's data, not by its position or visible label. The single alert is
        // "Expiring Soon", so the "Expired" filter keeps 0 rows while the total in the line stays
        // at 1.
        type->setCurrentIndex(type->findData(QStringLiteral("Expired")));
        QTRY_VERIFY(!alerts.isReading());
        QCOMPARE(alertTable->rowCount(), 0);
        QVERIFY(alerts.findChild<QLabel*>(QStringLiteral("alertCount"))->text().startsWith(QStringLiteral("Showing 0 of 1 alert(s)")));
        QCOMPARE(products.findChild<QTableWidget*>(QStringLiteral("batchStockTable"))->rowCount(), 1);
        QVERIFY2(stats->text().startsWith(QStringLiteral("Shown: 1   |")), qPrintable(stats->text()));
    }

    // The branch's batches only, with cards over the whole branch and filters in the query.
    void branchBatchesWithCardsAndFilters()
    {
        const int para = addPharmacyMedicine({QStringLiteral("Paracetamol"), QStringLiteral("500 mg"),
                                              QStringLiteral("8901")});
        const int amox = addPharmacyMedicine({QStringLiteral("Amoxicillin")});
        // Received with a far expiry, 400 days, and then moved to three days ago by the update
        // below.
        const qint64 old = stockPharmacyBatch(para, m_shop.store, QStringLiteral("P-OLD"), 10, pharmacyExpiry(400));
        stockPharmacyBatch(para, m_shop.store, QStringLiteral("P-NEW"), 5, pharmacyExpiry(30));
        stockPharmacyBatch(amox, m_shop.store, QStringLiteral("A-1"), 8, pharmacyExpiry(200));
        QVERIFY(old > 0);
        // A past expiry cannot be received: the batch ages in place.
        QVERIFY(exec(QStringLiteral("UPDATE medicine_batches SET expiry_date=? WHERE id=?"), {pharmacyExpiry(-3), old}));
        // Stock of the other branch stays out of this branch's page and figures.
        QVERIFY(BranchContext::instance().setCurrentBranch(m_shop.otherBranch));
        const int otherStore = scalar(QStringLiteral("SELECT id FROM warehouses WHERE code='W-UTR'")).toInt();
        // Fifty units that would push the first and the valid card up by one if the page looked
        // past the current branch.
        stockPharmacyBatch(amox, otherStore, QStringLiteral("A-UTR"), 50, pharmacyExpiry(300));
        QVERIFY(BranchContext::instance().setCurrentBranch(m_shop.branch));

        // No answers are scripted, so a dialog opened by filtering or searching would be counted
        // by the unanswered() check at the end.
        Dialogs::ScriptedHandler dialogs;
        PharmacyBatchExpiryPage page;
        page.refresh();
        auto* table = page.findChild<QTableWidget*>(QStringLiteral("batchExpiryTable"));
        QCOMPARE(table->rowCount(), 3);
        QCOMPARE(stockRowOf(table, 2, QStringLiteral("A-UTR")), -1);
        QTRY_VERIFY(!page.isReading());
        const auto cardValue = [&page](int i) {
            auto* card = page.findChild<QPushButton*>(QStringLiteral("batchExpiryCard%1").arg(i));
            return card ? card->findChildren<QLabel*>().value(1)->text() : QString();
        };
        // With a 90-day window the three batches fall one into each group: -3 days is expired, 30
        // is near and 200 is valid, so the cards read 3, 1, 1 and 1.
        QCOMPARE(cardValue(0), QStringLiteral("3"));
        QCOMPARE(cardValue(1), QStringLiteral("1")); // expired
        QCOMPARE(cardValue(2), QStringLiteral("1")); // near: 30 days
        QCOMPARE(cardValue(3), QStringLiteral("1")); // valid: 200 days
        // The expired card filters; the cards keep counting the branch. The cards stay the
        // same widgets, the picked one drawn active until it is clicked again.
        QPointer<QPushButton> expired = page.findChild<QPushButton*>(QStringLiteral("batchExpiryCard1"));
        const QString idleLook = expired->styleSheet();
        expired->click();
        QCOMPARE(table->rowCount(), 1);
        QCOMPARE(table->item(0, 2)->text(), QStringLiteral("P-OLD"));
        QCOMPARE(cardValue(0), QStringLiteral("3"));
        // Carries out any pending deleteLater() now. Without it a replaced card could still be
        // alive at the next check and pass for the kept one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(expired);
        QCOMPARE(page.findChild<QPushButton*>(QStringLiteral("batchExpiryCard1")), expired.data());
        QVERIFY(expired->styleSheet() != idleLook);
        expired->click();
        QCOMPARE(table->rowCount(), 3);
        QCOMPARE(expired->styleSheet(), idleLook);
        // The filter is switched on again on purpose, so that the searches below start with a card
        // active.
        expired->click();
        QCOMPARE(table->rowCount(), 1);
        // A barcode matches whole; a part of the name is enough.
        page.setSearch(QStringLiteral("8901"));
        // Both paracetamol batches show, although only P-OLD is expired: a search set from outside
        // drops the active card filter, which would have left one row.
        QCOMPARE(table->rowCount(), 2);
        page.setSearch(QStringLiteral("890"));
        // Three of the four digits find nothing, which shows that the barcode is compared whole
        // and not by its beginning.
        QCOMPARE(table->rowCount(), 0);
        page.setSearch(QStringLiteral("amox"));
        QCOMPARE(table->rowCount(), 1);
        // The first cell also carries the batch's quantity, 8 here, as a number under a role of
        // its own.
        QCOMPARE(table->item(0, 0)->data(Qt::UserRole + 2).toDouble(), 8.0);
        // A search that looks like a LIKE pattern is taken as text.
        page.setSearch(QStringLiteral("%"));
        // As a wildcard the sign would match all three batches; as plain text it occurs in none of
        // them.
        QCOMPARE(table->rowCount(), 0);
        QCOMPARE(dialogs.unanswered(), 0);
    }

    // A page at a time, in expiry order, with the count of the whole branch.
    void pagesThroughTheBranch()
    {
        const int item = addPharmacyMedicine({QStringLiteral("Ranitidine")});
        // Builds 130 batches in one statement, expiring 201 to 330 days from now, so expiry order
        // is the order of the numbers. A sort by batch number as text would put R10 right after
        // R1, which the page checks below would catch.
        QVERIFY(exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 130) "
                                    "INSERT INTO medicine_batches (uuid, item_id, batch_no, expiry_date) SELECT 'pg-' || i, "
                                    "?, 'R' || i, date('now', printf('+%d days', 200 + i)) FROM n"),
                     {item}));
        // One good unit each in the branch's store; the rows are written directly, without
        // receiving 130 times.
        QVERIFY(exec(QStringLiteral("INSERT INTO batch_warehouse_stock (batch_id, warehouse_id, branch_id, qty_good) "
                                    "SELECT id, ?, ?, 1 FROM medicine_batches WHERE item_id=?"),
                     {m_shop.store, m_shop.branch, item}));
        PharmacyBatchExpiryPage page;
        page.refresh();
        auto* table = page.findChild<QTableWidget*>(QStringLiteral("batchExpiryTable"));
        // A page holds 100 rows, so 130 batches make one full page and one of 30, running from
        // R101 to R130.
        QCOMPARE(table->rowCount(), 100);
        QCOMPARE(table->item(0, 2)->text(), QStringLiteral("R1"));
        QTRY_VERIFY(!page.isReading());
        // The first number is what the filters keep, not what the page shows, so it reads 130
        // while the table has 100 rows.
        QVERIFY(page.findChild<QLabel*>(QStringLiteral("batchExpiryCount"))->text().startsWith(
            QStringLiteral("Showing 130 of 130 batch(es)")));
        stockPageButton(page, QStringLiteral("Next ›"))->click();
        QCOMPARE(table->rowCount(), 30);
        QCOMPARE(table->item(0, 2)->text(), QStringLiteral("R101"));
        QCOMPARE(table->item(29, 2)->text(), QStringLiteral("R130"));
        // The export writes every row the filters keep, not the page on screen.
        QTemporaryDir dir;
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerText(dir.filePath(QStringLiteral("all.csv")));
        stockPageButton(page, QStringLiteral("Export CSV"))->click();
        // The closing message comes once the export is done, so the file is opened only after it
        // has appeared.
        QTRY_COMPARE(dialogs.last().text, QStringLiteral("Exported 130 row(s)."));
        QFile f(dir.filePath(QStringLiteral("all.csv")));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = f.readAll().split('\n');
        QCOMPARE(lines.size(), 132); // heads, 130 rows, the empty text after the last line end
        QVERIFY(lines.at(1).startsWith("\"Ranitidine  (500 mg)\",\"\",\"R1\""));
    }

    // Quarantine then Release from the page's menu moves the buckets and both show in history.
    void quarantineThenReleaseShowsInHistory()
    {
        const int item = addPharmacyMedicine({QStringLiteral("Cetirizine")});
        const qint64 batch = stockPharmacyBatch(item, m_shop.store, QStringLiteral("C-1"), 20);
        PharmacyBatchExpiryPage page;
        page.refresh();
        auto* table = page.findChild<QTableWidget*>(QStringLiteral("batchExpiryTable"));
        QCOMPARE(table->rowCount(), 1);
        table->selectRow(0);
        QPushButton* actions = stockPageButton(page, QStringLiteral("Batch Actions  ▾"));
        QVERIFY(actions);
        {
            // Each action gets its own handler in its own block, so its answers and its count of
            // warnings cannot mix with those of the next action.
            Dialogs::ScriptedHandler dialogs;
            // The action asks for the quantity first and the reason second. The six units leave 20
            // - 6 = 14 good and 6 in quarantine.
            dialogs.answerNumber(6);
            dialogs.answerText(QStringLiteral("Supplier recall"));
            // Armed before the click, because the menu is already up by the time click() could
            // return.
            chooseStockMenuEntry(QStringLiteral("Quarantine"));
            actions->click();
            QCOMPARE(dialogs.count(Dialogs::Kind::Warning), 0);
        }
        QCOMPARE(bucketQty(batch, m_shop.store, "qty_good"), 14.0);
        QCOMPARE(bucketQty(batch, m_shop.store, "qty_quarantine"), 6.0);
        // The action works on the selected row, so the row is picked again in case the refresh
        // after the first move dropped the selection.
        table->selectRow(0);
        {
            Dialogs::ScriptedHandler dialogs;
            dialogs.answerNumber(4);
            dialogs.answerText(QStringLiteral("Cleared"));
            chooseStockMenuEntry(QStringLiteral("Release from quarantine"));
            actions->click();
            QCOMPARE(dialogs.count(Dialogs::Kind::Warning), 0);
        }
        // Four of the six held units go back: 14 + 4 = 18 good, and 6 - 4 = 2 stay in quarantine.
        QCOMPARE(bucketQty(batch, m_shop.store, "qty_good"), 18.0);
        QCOMPARE(bucketQty(batch, m_shop.store, "qty_quarantine"), 2.0);
        // The page shows the new buckets, and the history lists both moves newest first.
        table->selectRow(0);
        QCOMPARE(table->item(0, 10)->data(Qt::DisplayRole).toDouble(), 2.0);
        Dialogs::ScriptedHandler dialogs;
        QStringList moves;
        // The rows are copied out while the dialog is open, because its table may be gone once it
        // has been answered. The returned value closes it as accepted.
        dialogs.answerDialog([&moves](QDialog* dlg) {
            auto* history = dlg->findChild<QTableWidget*>(QStringLiteral("batchHistoryTable"));
            for (int r = 0; history && r < history->rowCount(); ++r)
                moves << history->item(r, 1)->text() + QLatin1Char(' ') + history->item(r, 2)->text() + QLatin1Char(' ')
                        + history->item(r, 3)->text();
            return int(QDialog::Accepted);
        });
        // The signal is sent directly, which opens the history without simulating mouse positions.
        emit table->cellDoubleClicked(0, 0);
        // Each move leaves two entries, one for each bucket, and they cancel out: +4 good against
        // -4 quarantine. Only the newest four are compared, so older entries do not matter.
        QCOMPARE(moves.mid(0, 4), QStringList({"RELEASE good 4", "RELEASE quarantine -4", "QUARANTINE quarantine 6",
                                               "QUARANTINE good -6"}));
    }

    // Writes are refused before any question without the right, and in All Branches mode.
    void actionsCheckedAtEntry()
    {
        const int item = addPharmacyMedicine({QStringLiteral("Omeprazole")});
        const qint64 batch = stockPharmacyBatch(item, m_shop.store, QStringLiteral("O-1"), 10);
        PharmacyWidget w;
        w.showTab(QStringLiteral("batches"));
        auto* table = w.findChild<QTableWidget*>(QStringLiteral("batchTabTable"));
        QCOMPARE(table->rowCount(), 1);
        table->selectRow(0);
        RoleManager::instance().setCurrentEmployee(QStringLiteral("u-1"), QStringLiteral("cashier"), m_shop.branch);
        // Confirms the starting point: if this role could edit the inventory, the refusals below
        // would prove nothing.
        QVERIFY(!canDo(QStringLiteral("inventory"), QStringLiteral("edit")));
        {
            // The button is shown disabled, and the action asks at its start all the same.
            QVERIFY(!stockPageButton(w, QStringLiteral("Mark Damaged"))->isEnabled());
            QVERIFY(stockPageButton(w, QStringLiteral("History"))->isEnabled());
            Dialogs::ScriptedHandler dialogs;
            // Called directly because click() does nothing on a disabled button, so going through
            // the button would not reach the action's own check.
            QVERIFY(!PharmacyBatchActions::run(&w, PharmacyBatchActions::Screen::WorkspaceTab,
                                               PharmacyBatchActions::MarkDamaged, {batch, m_shop.store, 10}));
            // The refusal is the only dialog, so the right was checked before any question about
            // quantity or reason.
            QCOMPARE(dialogs.requests().size(), 1);
            QCOMPARE(dialogs.last().title, QStringLiteral("Permission denied"));
        }
        signIn(QStringLiteral("u-1"), QStringLiteral("admin"));
        QTRY_VERIFY(stockPageButton(w, QStringLiteral("Mark Damaged"))->isEnabled());
        BranchContext::instance().setAllBranchesMode(true);
        {
            Dialogs::ScriptedHandler dialogs;
            // Answers are ready although none should be asked for. If the action went on past the
            // branch check it would find them and move 2 units, and the zero at the end of the
            // test would catch it.
            dialogs.answerNumber(2);
            dialogs.answerText(QStringLiteral("Broken"));
            stockPageButton(w, QStringLiteral("Mark Damaged"))->click();
            QCOMPARE(dialogs.last().title, QStringLiteral("Pharmacy"));
            QCOMPARE(dialogs.last().text,
                     QStringLiteral("Batch stock cannot be changed while All Branches mode is active."));
        }
        QCOMPARE(bucketQty(batch, m_shop.store, "qty_damaged"), 0.0);
    }

    // A transfer picks its warehouse by id, so two of one name are still two.
    void transferGoesToTheChosenWarehouse()
    {
        QVERIFY(exec(QStringLiteral("INSERT INTO warehouses (code, name, branch_id) VALUES ('W-B1','Back room',?),"
                                    "('W-B2','Back room',?)"),
                     {m_shop.branch, m_shop.branch}));
        const int second = scalar(QStringLiteral("SELECT id FROM warehouses WHERE code='W-B2'")).toInt();
        const int item = addPharmacyMedicine({QStringLiteral("Metformin")});
        const qint64 batch = stockPharmacyBatch(item, m_shop.store, QStringLiteral("M-1"), 7.5);
        PharmacyWidget w;
        w.showTab(QStringLiteral("batches"));
        auto* table = w.findChild<QTableWidget*>(QStringLiteral("batchTabTable"));
        table->selectRow(0);
        Dialogs::ScriptedHandler dialogs;
        // The entry carries the warehouse id behind the name, and the second of the two is picked,
        // so taking the first one called "Back room" would fail the check on W-B2.
        dialogs.answerText(QStringLiteral("Back room  (#%1)").arg(second));
        dialogs.answerNumber(2.5);
        stockPageButton(w, QStringLiteral("Transfer"))->click();
        const QList<Dialogs::Request> asked = dialogs.requests();
        QCOMPARE(asked.size(), 2);
        // Just the two back rooms are offered: the store the batch lies in is left out, and so is
        // the other branch's warehouse.
        QCOMPARE(asked.at(0).items.size(), 2);
        QVERIFY(!asked.at(0).items.contains(QStringLiteral("Uttara store")));
        // The quantity question is capped at the good stock of the chosen row, 7.5, fraction
        // included.
        QCOMPARE(asked.at(1).maximum, 7.5);
        QCOMPARE(bucketQty(batch, second, "qty_good"), 2.5);
        QCOMPARE(bucketQty(batch, m_shop.store, "qty_good"), 5.0);
        // The list has a row for each batch and warehouse pair, so the same batch now appears
        // twice, with 5 units in the store and 2.5 in the back room.
        QCOMPARE(table->rowCount(), 2);
    }

    // The rows sit around the limits of the 90-day window. A batch expiring today is not yet
    // expired, 45 days is near but less severe, and 91 is one day outside. An empty type means
    // that no alert is expected.
    void alertsAgainstTheWindow_data()
    {
        QTest::addColumn<int>("days");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("severity");
        QTest::newRow("expired yesterday") << -1 << "Expired" << "High";
        QTest::newRow("today") << 0 << "Expiring Soon" << "High";
        QTest::newRow("ten days") << 10 << "Expiring Soon" << "High";
        QTest::newRow("45 days") << 45 << "Near Expiry" << "Medium";
        QTest::newRow("91 days") << 91 << "" << "";
    }
    void alertsAgainstTheWindow()
    {
        QFETCH(int, days);
        QFETCH(QString, type);
        QFETCH(QString, severity);
        const int item = addPharmacyMedicine({QStringLiteral("Losartan")});
        const qint64 batch = stockPharmacyBatch(item, m_shop.store, QStringLiteral("L-1"), 3);
        // The date is set in the table because stock cannot be received with a past expiry, which
        // the -1 row needs.
        QVERIFY(exec(QStringLiteral("UPDATE medicine_batches SET expiry_date=?, purchase_price=2 WHERE id=?"),
                     {pharmacyExpiry(days), batch}));
        PharmacyAlertsPage page;
        page.refresh();
        QTRY_VERIFY(!page.isReading());
        auto* table = page.findChild<QTableWidget*>(QStringLiteral("alertTable"));
        auto* count = page.findChild<QLabel*>(QStringLiteral("alertCount"));
        // Without an alert there is no row to inspect, so the test ends after checking the line
        // shown for healthy stock.
        if (type.isEmpty()) {
            QCOMPARE(table->rowCount(), 0);
            QCOMPARE(count->text(), QStringLiteral("✔  No alerts — your stock looks healthy."));
            return;
        }
        QCOMPARE(table->rowCount(), 1);
        QCOMPARE(table->item(0, 0)->data(PharmacyStockKit::kPillRole).toString(), type);
        QCOMPARE(table->item(0, 1)->text(), severity);
        // The days are signed, so yesterday's batch shows -1 rather than 1.
        QCOMPARE(table->item(0, 5)->data(Qt::DisplayRole).toInt(), days);
        // Three units at the batch's cost of 2.
        QCOMPARE(table->item(0, 8)->data(Qt::DisplayRole).toDouble(), 6.0);
    }

    // Stock alerts read the branch's stock; a double-click opens Batch & Expiry searched.
    void alertOpensTheBatchPageSearched()
    {
        const int low = addPharmacyMedicine({QStringLiteral("Atorvastatin"), QStringLiteral("10 mg")});
        const qint64 batch = stockPharmacyBatch(low, m_shop.store, QStringLiteral("AT-1"), 2);
        QVERIFY(exec(QStringLiteral("UPDATE medicine_batches SET expiry_date=? WHERE id=?"), {pharmacyExpiry(20), batch}));
        QVERIFY(exec(QStringLiteral("UPDATE items SET min_stock=5 WHERE id=?"), {low}));
        // The product's own total stands over the minimum; the branch's 2 units do not.
        QVERIFY(exec(QStringLiteral("UPDATE items SET stock=100 WHERE id=?"), {low}));
        // Sets the branch's own figure to 2, below the minimum of 5, while the product's total
        // stays high.
        setStock(low, m_shop.branch, 2);
        // Makes sure the setup still holds after setStock(). If the total had dropped below 5 too,
        // a page reading the wrong figure would pass unnoticed.
        QVERIFY(num(QStringLiteral("SELECT stock FROM items WHERE id=?"), {low}) > 5);
        // Raises no alert itself, but gives the batch page a second row, so that narrowing it to
        // one can be seen.
        const int other = addPharmacyMedicine({QStringLiteral("Zinc")});
        stockPharmacyBatch(other, m_shop.store, QStringLiteral("Z-1"), 9);

        PharmacyAlertsPage alerts;
        PharmacyBatchExpiryPage batches;
        QObject::connect(&alerts, &PharmacyAlertsPage::openBatchesRequested, &batches, &PharmacyBatchExpiryPage::setSearch);
        batches.refresh();
        auto* batchTable = batches.findChild<QTableWidget*>(QStringLiteral("batchExpiryTable"));
        QCOMPARE(batchTable->rowCount(), 2);
        // This card keeps valid batches only, and AT-1 at 20 days is near expiry. The single row
        // expected at the end therefore appears only if opening from an alert clears the filter.
        batches.findChild<QPushButton*>(QStringLiteral("batchExpiryCard3"))->click(); // a filter to be cleared
        alerts.refresh();
        QTRY_VERIFY(!alerts.isReading());
        auto* table = alerts.findChild<QTableWidget*>(QStringLiteral("alertTable"));
        QVERIFY2(table->rowCount() == 2, qPrintable(table->item(0, 0)->text()));
        QStringList kinds;
        for (int r = 0; r < table->rowCount(); ++r)
            kinds << table->item(r, 0)->data(PharmacyStockKit::kPillRole).toString();
        // One medicine raises both alerts, the first for its batch's date and the second for the
        // branch's stock, and they are listed in this order.
        QCOMPARE(kinds, QStringList({"Expiring Soon", "Low Stock"}));
        const int stockRow = int(kinds.indexOf(QStringLiteral("Low Stock")));
        QCOMPARE(table->item(stockRow, 6)->data(Qt::DisplayRole).toDouble(), 2.0); // the branch's, not items.stock
        // A stock alert belongs to no expiry date, so its days column shows a dash instead of a
        // number.
        QCOMPARE(table->item(stockRow, 5)->text(), QStringLiteral("—"));
        QCOMPARE(table->item(0, 2)->text(), QStringLiteral("Atorvastatin  (10 mg)"));
        emit table->cellDoubleClicked(0, 4);
        // The search receives the bare name, without the strength the alert's cell shows beside
        // it.
        QCOMPARE(batches.findChild<QLineEdit*>(QStringLiteral("batchExpirySearch"))->text(),
                 QStringLiteral("Atorvastatin"));
        QCOMPARE(batchTable->rowCount(), 1);
        QCOMPARE(batchTable->item(0, 2)->text(), QStringLiteral("AT-1"));
    }

    // Cancelling at the second medicine keeps the first one's opening batch.
    void openingStockCancelledAtTheSecondKeepsTheFirst()
    {
        const int first = addPharmacyMedicine({QStringLiteral("Aspirin")});
        const int second = addPharmacyMedicine({QStringLiteral("Bisoprolol")});
        assignItem(first, m_shop.branch);
        assignItem(second, m_shop.branch);
        // Sets stock without creating any batch, which is the state the opening-stock walk looks
        // for.
        setStock(first, m_shop.branch, 12.5);
        setStock(second, m_shop.branch, 40);
        PharmacyBatchExpiryPage page;
        page.refresh();
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerText(QStringLiteral("OPEN-A"));
        dialogs.answerText(pharmacyExpiry(300));
        // The false cancels the third question, the batch number of the second medicine. The first
        // two answers have by then completed the first medicine with a number and an expiry.
        dialogs.answerText(QString(), false);
        stockPageButton(page, QStringLiteral("Opening Stock"))->click();
        const QList<Dialogs::Request> asked = dialogs.requests(Dialogs::Kind::GetText);
        QCOMPARE(asked.size(), 3);
        // Quantities are written without padding: 12.5 keeps its fraction and 40 gets no decimals.
        QCOMPARE(asked.at(0).text, QStringLiteral("Aspirin: 12.5 units without batch.\nBatch number:"));
        QCOMPARE(asked.at(2).text, QStringLiteral("Bisoprolol: 40 units without batch.\nBatch number:"));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM medicine_batches WHERE item_id=? AND batch_no='OPEN-A'"),
                       {first}),
                 1);
        // The first batch is there and the second medicine has none, so each medicine is saved on
        // its own before the next is asked about, and a cancel undoes nothing already entered.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM medicine_batches WHERE item_id=?"), {second}), 0);
        QCOMPARE(page.findChild<QTableWidget*>(QStringLiteral("batchExpiryTable"))->rowCount(), 1);
    }

    // The products page's tab: figures over every kept batch, the good quantity from data.
    void productsBatchStockTab()
    {
        const int item = addPharmacyMedicine({QStringLiteral("Diclofenac")});
        // Three decimals on purpose: the cell rounds this to 0.13, so a quantity taken from the
        // visible text would differ from the one stored.
        const qint64 a = stockPharmacyBatch(item, m_shop.store, QStringLiteral("D-1"), 0.126);
        stockPharmacyBatch(item, m_shop.store, QStringLiteral("D-2"), 4, pharmacyExpiry(20));
        QVERIFY(a > 0);
        Pharmacy::BatchStockPage page;
        page.reload();
        QTRY_VERIFY(!page.isReading());
        auto* table = page.findChild<QTableWidget*>(QStringLiteral("batchStockTable"));
        auto* stats = page.findChild<QLabel*>(QStringLiteral("batchStockStats"));
        QVERIFY2(table->rowCount() == 2, qPrintable(stats->text()));
        // D-2, 20 days from expiry, is counted twice: a near-expiry batch can still be sold, so
        // two are sellable and one of those is near.
        QVERIFY2(stats->text().startsWith(QStringLiteral("Shown: 2   |   Active sellable: 2   |   Near expiry: 1")),
                 qPrintable(stats->text()));
        const int row = stockRowOf(table, 2, QStringLiteral("D-1"));
        QCOMPARE(table->item(row, 6)->text(), QStringLiteral("0.13"));
        table->selectRow(row);
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerNumber(0.126);
        dialogs.answerText(QStringLiteral("Broken strip"));
        stockPageButton(page, QStringLiteral("Damaged"))->click();
        // The cap is the stored 0.126. Taken from the cell it would be 0.13, more than the batch
        // holds.
        QCOMPARE(dialogs.requests(Dialogs::Kind::GetDouble).value(0).maximum, 0.126);
        QCOMPARE(bucketQty(a, m_shop.store, "qty_damaged"), 0.126);
        QTRY_VERIFY(!page.isReading());
        auto* filter = page.findChild<QComboBox*>(QStringLiteral("batchStockFilter"));
        filter->setCurrentIndex(filter->findData(QStringLiteral("hold")));
        QTRY_VERIFY(!page.isReading());
        QCOMPARE(table->rowCount(), 1);
        // All of D-1 went to damaged, so the "hold" filter keeps it while nothing of it can be
        // sold; the figures follow the filter.
        QVERIFY2(stats->text().startsWith(QStringLiteral("Shown: 1   |   Active sellable: 0")), qPrintable(stats->text()));
    }

    // In Bangla a batch's expiry state and its status read in Bengali; the figures stay.
    void batchStockStatesInBangla()
    {
        const int item = addPharmacyMedicine({QStringLiteral("Cetirizine")});
        stockPharmacyBatch(item, m_shop.store, QStringLiteral("C-1"), 3, pharmacyExpiry(20));
        LanguageManager language;
        language.setLanguage(QStringLiteral("bn"));
        // Runs on every way out, a failed check included, so later tests get English labels again.
        // It is declared after the manager it refers to and is therefore destroyed before it.
        const auto back = qScopeGuard([&language] { language.setLanguage(QStringLiteral("en")); });
        // Built after the switch of language, so its texts are made in Bangla from the start.
        Pharmacy::BatchStockPage page;
        page.reload();
        QTRY_VERIFY(!page.isReading());
        auto* table = page.findChild<QTableWidget*>(QStringLiteral("batchStockTable"));
        // Batch numbers are not translated, so the row can still be found by its number.
        const int row = stockRowOf(table, 2, QStringLiteral("C-1"));
        QVERIFY(row >= 0);
        for (int column : {4, 5})
            QVERIFY2(WidgetProbe::readsInBengaliOnly(table->item(row, column)->text()),
                     qPrintable(table->item(row, column)->text()));
        QCOMPARE(table->item(row, 6)->text(), QStringLiteral("3.00"));

        // The Batch & Expiry page's states and statuses too.
        PharmacyBatchExpiryPage expiry;
        expiry.resize(980, 620);
        expiry.show();
        expiry.refresh();
        QTRY_VERIFY(!expiry.isReading());
        auto* rows = expiry.findChild<QTableWidget*>(QStringLiteral("batchExpiryTable"));
        const int shown = stockRowOf(rows, 2, QStringLiteral("C-1"));
        QVERIFY(shown >= 0);
        // The expiry state and the status sit in columns 6 and 7 on this page, not in 4 and 5 as
        // on the products tab.
        for (int column : {6, 7})
            QVERIFY2(WidgetProbe::readsInBengaliOnly(rows->item(shown, column)->text()),
                     qPrintable(rows->item(shown, column)->text()));
    }

    // The kind has to match to the letter: other case or a trailing blank falls back to the
    // neutral grey, #e2e8f0. Quarantine has that same background, so its row alone does not tell a
    // match from the fallback.
    void pillsAreExact_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("bg");
        QTest::newRow("expired") << "Expired" << "#fde8ea";
        QTest::newRow("lower case") << "expired" << "#e2e8f0";
        QTest::newRow("trailing blank") << "Expired " << "#e2e8f0";
        QTest::newRow("soon") << "Expiring Soon" << "#ffedd5";
        QTest::newRow("low stock") << "Low Stock" << "#fef3c7";
        QTest::newRow("active") << "Active" << "#dcfce7";
        QTest::newRow("quarantine") << "Quarantine" << "#e2e8f0";
    }
    void pillsAreExact()
    {
        QFETCH(QString, kind);
        QFETCH(QString, bg);
        QCOMPARE(PharmacyStockKit::pillFor(kind).bg, bg);
    }

    // A half goes away from zero, so -1.5 becomes -2 and 2.5 becomes 3, where rounding to even
    // would give 2. A decimals value of -1 leaves the number as it is.
    void numbersRoundHalfAway()
    {
        // An item that was never put into a table belongs to whoever holds it, hence the
        // unique_ptr.
        std::unique_ptr<QTableWidgetItem> a(PharmacyStockKit::numItem(-1.5, 0));
        std::unique_ptr<QTableWidgetItem> b(PharmacyStockKit::numItem(2.5, 0));
        std::unique_ptr<QTableWidgetItem> c(PharmacyStockKit::numItem(1.23456, -1));
        QCOMPARE(a->data(Qt::DisplayRole).toDouble(), -2.0);
        QCOMPARE(b->data(Qt::DisplayRole).toDouble(), 3.0);
        QCOMPARE(c->data(Qt::DisplayRole).toDouble(), 1.23456);
        QVERIFY(!(a->flags() & Qt::ItemIsEditable));
        // A full timestamp is cut to its date, while text too short to hold one comes back
        // unchanged.
        QCOMPARE(PharmacyStockKit::isoOr(QStringLiteral("2026-01-02 10:11:12")), QStringLiteral("2026-01-02"));
        QCOMPARE(PharmacyStockKit::isoOr(QStringLiteral("2026-01")), QStringLiteral("2026-01"));
    }

    void exportWritesWhatTheTableShows()
    {
        QTableWidget t(2, 3);
        t.setHorizontalHeaderLabels({QStringLiteral("State"), QStringLiteral("Note"), QStringLiteral("Qty")});
        t.setItem(0, 0, PharmacyStockKit::pillItem(QStringLiteral("Near Expiry")));
        // A comma, quotes and a line break in one cell, the characters that would break a row if
        // written without quoting.
        t.setItem(0, 1, PharmacyStockKit::textItem(QStringLiteral("a, \"b\"\nc")));
        t.setItem(0, 2, PharmacyStockKit::numItem(12.5, 2));
        // The first two cells of this row are never set, so the export meets null items and has to
        // write them as empty fields to keep the columns in place.
        t.setItem(1, 2, PharmacyStockKit::numItem(-3, 0));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("out.csv"));
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerText(path);
        QVERIFY(PharmacyStockKit::exportTableCsv(nullptr, &t, QStringLiteral("batch_expiry")));
        QVERIFY(QFileInfo(dialogs.requests(Dialogs::Kind::GetSaveFileName).value(0).value).fileName().startsWith(QStringLiteral("batch_expiry_")));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The file starts with the UTF-8 byte order mark. Texts are quoted with inner quotes
        // doubled, and numbers go bare and unpadded, 12.5 and not 12.50. A pill is written as its
        // kind.
        QCOMPARE(f.readAll(), QByteArray("\xEF\xBB\xBF\"State\",\"Note\",\"Qty\"\n\"Near Expiry\",\"a, \"\"b\"\"\nc\",12.5\n"
                                         "\"\",\"\",-3\n"));
        QCOMPARE(dialogs.last().text, QStringLiteral("Exported 2 row(s)."));
        // A file that cannot be written is never reported as exported.
        dialogs.answerText(dir.filePath(QStringLiteral("missing/out.csv")));
        QVERIFY(!PharmacyStockKit::exportTableCsv(nullptr, &t, QStringLiteral("batch_expiry")));
        QCOMPARE(dialogs.last().title, QStringLiteral("Export"));
        QCOMPARE(dialogs.last().text, QStringLiteral("Cannot write file."));
        // An empty table gives the mark and the heads.
        QTableWidget empty(0, 1);
        empty.setHorizontalHeaderLabels({QStringLiteral("A")});
        QCOMPARE(PharmacyStockKit::tableCsv(&empty), QByteArray("\xEF\xBB\xBF\"A\"\n"));
    }

private:
    // Replaced by init() and released by cleanup(), so no test sees data written by another.
    std::unique_ptr<TestEnvironment> m_env;
    // Holds the ids of the branches and the store; openPharmacyShop() fills it again for each
    // test, so ids must not be carried from one test to the next.
    PharmacyShop m_shop;
};

// Supplies the program's entry point for this class. The moc output is included after it because a
// Q_OBJECT class declared in a .cpp file needs its generated code in the same unit.
ORVANE_TEST_MAIN(TstPharmacyStockPages)
#include "tst_pharmacystockpages.moc"
