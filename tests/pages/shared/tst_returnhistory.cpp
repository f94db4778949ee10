// The return history of the return pages: paging in the database, the search, the row
// actions (details, deletion), and the size / colour exchange entry of garment shops.

#include "../../data/salefixture.h"
#include "returnpageprobe.h"
#include "support/testmain.h"
#include "support/testlanguage.h"

#include "auth/rolemanager.h"
#include "core/testhooks.h"
#include "pages/purchases/purchasereturnwidget.h"
#include "pages/sales/salereturnwidget.h"
#include "ui/scripteddialogs.h"
#include "ui/uistyle.h"
#include "support/openingswatch.h"

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>

using namespace SaleFixture;

namespace {

using ReturnPageProbe::setBusinessMode;
using WidgetProbe::child;

// The sale and the purchase page give their history table the same object name, so the helpers
// here serve both.
QTableWidget* history(QWidget& page)
{
    return child<QTableWidget>(page, QStringLiteral("histTable"));
}

QString caption(QWidget& page)
{
    return child<QLabel>(page, QStringLiteral("histCount"))->text();
}

// Finds an entry in the menu behind the button in column 7, the last of the eight. The text is
// compared by its ending, so anything set before the word does not matter. The result is null when
// the cell holds no button with a menu, as on the row of an empty history, or when no entry
// matches.
QAction* rowAction(QWidget& page, int row, const QString& word)
{
    auto* button = qobject_cast<QPushButton*>(history(page)->cellWidget(row, 7));
    if (!button || !button->menu())
        return nullptr;
    for (QAction* a : button->menu()->actions()) {
        if (a->text().endsWith(word))
            return a;
    }
    return nullptr;
}

// `n` stored sale returns R-001 … of the current branch, in number order.
void storedReturns(int n, int branchId)
{
    // Counting starts at 1 because the amount is 10 times the number: the 57th return is R-057 of
    // S-57, phone 01710057, worth 570. All share one date, so the date alone cannot put them in
    // order.
    for (int i = 1; i <= n; ++i)
        exec(QStringLiteral("INSERT INTO sale_returns (return_invoice, sale_invoice, customer_name, customer_phone, "
                            "return_date, total_amount, refund_amount, branch_id) VALUES (?, ?, ?, ?, '2026-03-10', ?, 0, ?)"),
             {QStringLiteral("R-%1").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("S-%1").arg(i),
              QStringLiteral("Customer %1").arg(i), QStringLiteral("0171%1").arg(i, 4, 10, QLatin1Char('0')), 10.0 * i,
              branchId});
}

} // namespace

// Each test stores its rows first and builds the page afterwards, since the page reads its history
// while it is being constructed. Controls are then reached by object name, and dialogs are
// answered by a scripted handler that has to exist before the action that opens them.
class ReturnHistoryTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_session.open()); }
    // Qt Test runs this before every test function and before every data row, so a row never sees
    // what the row before it stored.
    void init()
    {
        m_session.reset();
        // The tests count whole tables and expect exact figures, so returns, sales and waiting
        // sync messages must all start at none.
        for (const char* table : {"sales", "sale_lines", "sale_returns", "sale_return_items", "sync_outbox",
                                  "purchase_returns", "rma_supplier_returns", "rma_records"})
            exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table)));
        // The exchange test leaves another business mode behind and the permission test leaves a
        // viewer signed in; mode and employee are therefore set anew each time.
        setBusinessMode(QStringLiteral("General"));
        RoleManager::instance().setCurrentEmployee(QStringLiteral("user-1"), QStringLiteral("admin"), branch());
    }
    void cleanupTestCase() { m_session.env.reset(); }

    // An empty history still has one table row: a message in the first cell, stretched over all
    // eight columns and without flags, so it can be neither selected nor edited. A row count of 1
    // therefore does not prove that a return exists.
    void emptyHistory()
    {
        PurchaseReturnWidget page;
        QCOMPARE(history(page)->rowCount(), 1);
        QCOMPARE(history(page)->item(0, 0)->text(), QStringLiteral("No purchase returns found"));
        QCOMPARE(history(page)->item(0, 0)->flags(), Qt::NoItemFlags);
        QCOMPARE(history(page)->columnSpan(0, 0), 8);
        QCOMPARE(caption(page), QStringLiteral("0 returns"));
        // The page count never drops to 0 here: no returns still reads as page 1 of 1, with both
        // buttons off.
        QCOMPARE(child<QLabel>(page, QStringLiteral("pageInfoLabel"))->text(), QStringLiteral("Page 1 of 1"));
        QVERIFY(!child<QPushButton>(page, QStringLiteral("btnPagePrev"))->isEnabled());
        QVERIFY(!child<QPushButton>(page, QStringLiteral("btnPageNext"))->isEnabled());
    }

    // 57 returns at 25 a page: three pages, the last holding 51 to 57.
    void pagesThroughTheDatabase()
    {
        storedReturns(57, branch());
        SaleReturnWidget page;
        QCOMPARE(caption(page), QStringLiteral("1\u201325 of 57 returns"));
        // The highest number comes first although all dates are equal, so R-057 heads the first
        // page and R-001 ends the last.
        QCOMPARE(history(page)->item(0, 1)->text(), QStringLiteral("R-057"));
        auto* next = child<QPushButton>(page, QStringLiteral("btnPageNext"));
        next->click();
        next->click();
        QCOMPARE(caption(page), QStringLiteral("51\u201357 of 57 returns"));
        QCOMPARE(child<QLabel>(page, QStringLiteral("pageInfoLabel"))->text(), QStringLiteral("Page 3 of 3"));
        QCOMPARE(history(page)->rowCount(), 7);
        // Column 0 numbers the rows through the whole result, not per page: two full pages of 25
        // come before, so the third starts at 2 x 25 + 1 = 51 and its seventh row is 57.
        QCOMPARE(history(page)->item(0, 0)->text(), QStringLiteral("51"));
        QCOMPARE(history(page)->item(6, 0)->text(), QStringLiteral("57"));
        QCOMPARE(history(page)->item(6, 1)->text(), QStringLiteral("R-001"));
        // R-001 was stored with 10.0 x 1 as its total and 0 as its refund, which also tells
        // columns 5 and 6 apart.
        QCOMPARE(history(page)->item(6, 5)->text(), UiStyle::money(10));
        QCOMPARE(history(page)->item(6, 6)->text(), UiStyle::money(0));
        QVERIFY(!next->isEnabled());
        QVERIFY(child<QPushButton>(page, QStringLiteral("btnPagePrev"))->isEnabled());

        // A larger page goes back to the first page.
        auto* size = child<QComboBox>(page, QStringLiteral("comboPageSize"));
        // The size is picked by the entry's data, not its caption. The page stood at the third
        // page of 25; with 100 a page all 57 fit on one, so Next has nowhere to go.
        size->setCurrentIndex(size->findData(100));
        QCOMPARE(caption(page), QStringLiteral("1\u201357 of 57 returns"));
        QVERIFY(!next->isEnabled());
    }

    // The search waits for typing to pause, then reads from the first page.
    void searchIsDebounced()
    {
        storedReturns(57, branch());
        SaleReturnWidget page;
        // Moving to the second page first makes the later jump back to the first one visible.
        child<QPushButton>(page, QStringLiteral("btnPageNext"))->click();
        auto* search = child<QLineEdit>(page, QStringLiteral("histSearch"));
        // The text is the start of the phones 01710050 to 01710057, so exactly eight of the 57
        // returns match, with customer 57 on top.
        search->setText(QStringLiteral("0171005"));
        // No event loop has run since the text was set, so the delay cannot have ended and the old
        // caption must still stand. A search started directly by the typing would fail here.
        QCOMPARE(caption(page), QStringLiteral("26\u201350 of 57 returns"));
        // QTRY_COMPARE keeps handling events while it waits, which lets the delay run out; a plain
        // QCOMPARE would still see the old caption.
        QTRY_COMPARE(caption(page), QStringLiteral("1\u20138 of 8 returns"));
        QCOMPARE(history(page)->item(0, 3)->text(), QStringLiteral("Customer 57"));
        search->clear();
        QTRY_COMPARE(caption(page), QStringLiteral("1\u201325 of 57 returns"));
    }

    // Deleting a saved return gives back the sale's total and paid, the stock and the till,
    // and tells the other devices the refund's posting is gone.
    void deleteRestoresTheSale()
    {
        exec(QStringLiteral("INSERT INTO customers (customer_id, name, phone, customer_type) "
                            "VALUES ('C-1', 'Karim', '01711', 'Retail')"));
        // The stock goes 10, then 7 after the sale of 3, 9 after the return of 2, and 7 again once
        // the return is deleted.
        const int kettle = stockedItem(QStringLiteral("Kettle"), 10);
        const int till = account(QStringLiteral("Till"), branch());
        QString err;
        // The deposit gives the till 500 to pay the refund of 200 from; the balance checked at the
        // end must be this 500 again.
        QVERIFY2(dm().linkPaymentToAccount(till, 500, true, QStringLiteral("Deposit"), QStringLiteral("float"),
                                           QStringLiteral("Cash"), QStringLiteral("FLOAT"), QString(), &err),
                 qPrintable(err));
        const QString saleId = dm().createSale(header(300, QStringLiteral("C-1")), {line(kettle, 3, 100)}, &err);
        QVERIFY2(!saleId.isEmpty(), qPrintable(err));
        // Name and notes carry tags on purpose, to show whether the details dialog prints them or
        // renders them. Total and refund are both 200, so the whole value goes back as cash.
        QVariantMap h{{QStringLiteral("sale_invoice"), saleId}, {QStringLiteral("customer_id"), QStringLiteral("C-1")},
                      {QStringLiteral("customer_name"), QStringLiteral("<b>Karim</b>")},
                      {QStringLiteral("customer_phone"), QStringLiteral("01711")},
                      {QStringLiteral("total_amount"), 200.0}, {QStringLiteral("refund_amount"), 200.0},
                      {QStringLiteral("refund_method"), QStringLiteral("Cash")}, {QStringLiteral("account_id"), till},
                      {QStringLiteral("notes"), QStringLiteral("<i>boxed</i>")}};
        QVariantMap l = line(kettle, 2, 100);
        l.insert(QStringLiteral("return_amount"), 200.0);
        // The watch starts before the return is made and is checked after the deletion, so it
        // spans both steps.
        OpeningsCheck::Watch openingsWatch(FixtureBasics::db());
        const QStringList numbers = dm().createSaleReturns({{h, {l}}}, &err);
        QVERIFY2(numbers.size() == 1, qPrintable(err));
        const QString ret = numbers.first();
        QCOMPARE(stockOf(kettle), 9.0);
        // Emptied after the sale and the return have been stored, so that the counts at the end
        // see only the messages of the deletion.
        exec(QStringLiteral("DELETE FROM sync_outbox"));

        SaleReturnWidget page;
        Dialogs::ScriptedHandler dialogs;
        // The details: stored text shown as text, ten rows with the refund method.
        dialogs.answerDialog([this, ret](QDialog* d) {
            // The findings go into members and are compared after the dialog has closed: QCOMPARE
            // leaves its function with a bare return, which does not fit a callback that returns
            // int.
            m_detailTitle = d->windowTitle();
            auto* form = d->findChild<QFormLayout*>();
            // A dialog without a form gives 0 rows, which fails the later comparison instead of
            // crashing here.
            m_detailRows = form ? form->rowCount() : 0;
            for (QLabel* label : d->findChildren<QLabel*>()) {
                // text() gives the stored string, tags included, whatever the format, so finding
                // the label proves nothing yet. Only the plain text format means that the tags are
                // shown as typed.
                if (label->text() == QStringLiteral("<b>Karim</b>"))
                    m_plainName = label->textFormat() == Qt::PlainText;
            }
            return int(QDialog::Rejected);
        });
        rowAction(page, 0, QStringLiteral("View"))->trigger();
        QCOMPARE(m_detailTitle, QStringLiteral("Sale Return \u2014 ") + ret);
        QCOMPARE(m_detailRows, 10);
        QVERIFY(m_plainName);

        // No at the question changes nothing.
        dialogs.answerButton(QMessageBox::No);
        // The return survives a No, so the same page and row can be used again for the Yes below.
        rowAction(page, 0, QStringLiteral("Delete"))->trigger();
        QCOMPARE(dialogs.last().title, QStringLiteral("Delete Sale Return"));
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM sale_returns")).toInt(), 1);

        dialogs.answerButton(QMessageBox::Yes);
        rowAction(page, 0, QStringLiteral("Delete"))->trigger();
        // The last request is the notice that follows the question, so it also shows that the
        // deletion went through.
        QCOMPARE(dialogs.last().title, QStringLiteral("Deleted"));
        QCOMPARE(dialogs.last().text, ret + QStringLiteral(" deleted."));
        QCOMPARE(history(page)->item(0, 0)->text(), QStringLiteral("No sale returns found"));
        // Total and paid are both back at 3 x 100 = 300, although 200 of it had been returned and
        // refunded.
        QCOMPARE(scalar(QStringLiteral("SELECT total FROM sales WHERE sale_id=?"), {saleId}).toDouble(), 300.0);
        QCOMPARE(scalar(QStringLiteral("SELECT paid FROM sales WHERE sale_id=?"), {saleId}).toDouble(), 300.0);
        QCOMPARE(stockOf(kettle), 7.0);
        QCOMPARE(dm().getAccountBalance(till), 500.0);
        // Exactly one delete message for the ledger, the refund's posting, and one message for the
        // account whose balance changed with it.
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE record_type='account_transactions' "
                                       "AND operation='delete'"))
                     .toInt(),
                 1);
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE record_type='accounts'")).toInt(), 1);
        ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
    }

    // The question and what stands in the way of a deletion (the returned serial put by
    // since, here) are said in the window's language, the number, the serial and its status
    // as they were filled in; the return stays.
    void aRefusalReadsInTheWindowsLanguage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("asked");
        QTest::addColumn<QString>("said");
        // The plain literals are read as UTF-8 when streamed into a QString column. The status
        // word is expected in the language of the row, while the serial stays SN-1 in both.
        QTest::newRow("English") << "en" << "Delete return %1?\n"
                                 << "Serial SN-1 has moved on since the return (status: Reserved); the return cannot be "
                                    "deleted.";
        QTest::newRow("Bangla") << "bn" << "ফেরত %1 মুছে ফেলবেন?\n"
                                << "ফেরতের পরে সিরিয়াল SN-1 অন্যত্র গেছে (অবস্থা: সংরক্ষিত); ফেরতটি মোছা যাবে না।";
    }
    void aRefusalReadsInTheWindowsLanguage()
    {
        QFETCH(QString, language);
        QFETCH(QString, asked);
        QFETCH(QString, said);
        // Set before the page is built and kept to the end of the test, so the question and the
        // refusal are both made under this language.
        const TestLanguage inForce(language);
        const int phone = stockedItem(QStringLiteral("Phone"), 1, {QStringLiteral("SN-1")});
        QString err;
        const QString saleId = dm().createSale(header(100), {line(phone, 1, 100, QStringLiteral("SN-1"))}, &err);
        QVERIFY2(!saleId.isEmpty(), qPrintable(err));
        const QVariantMap h{{QStringLiteral("sale_invoice"), saleId}, {QStringLiteral("total_amount"), 100.0},
                            {QStringLiteral("refund_amount"), 0.0}};
        QVariantMap l = returnLine(phone, 1, 100, QStringLiteral("SN-1"));
        OpeningsCheck::Watch openingsWatch(FixtureBasics::db());
        const QStringList numbers = dm().createSaleReturns({{h, {l}}}, &err);
        QVERIFY2(numbers.size() == 1, qPrintable(err));
        // The status is changed directly in the table, after the return was stored, to stand for a
        // serial that has been used elsewhere since.
        QVERIFY(exec(QStringLiteral("UPDATE item_serials SET status='Reserved' WHERE serial_no='SN-1'")));

        SaleReturnWidget page;
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerButton(QMessageBox::Yes);
        rowAction(page, 0, QStringLiteral("Delete"))->trigger();
        // Only the beginning is compared, as the question goes on after its first line. The %1
        // left in the expected text is filled with the number the return was given.
        QVERIFY2(dialogs.requests().first().text.startsWith(asked.arg(numbers.first())),
                 qPrintable(dialogs.requests().first().text));
        // The question was answered with Yes, so the refusal comes from the deletion itself.
        // Filtering by kind leaves the question out of the count.
        const QList<Dialogs::Request> refused = dialogs.requests(Dialogs::Kind::Critical);
        QCOMPARE(refused.size(), 1);
        QCOMPARE(refused.first().text, said);
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM sale_returns WHERE return_invoice=?"), {numbers.first()}).toInt(),
                 1);
        ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
    }

    // A purchase return an RMA case booked as the supplier's credit note is the case's to
    // take back: the return page refuses to delete it, in the window's language, and the
    // return stays.
    void aCreditNoteIsTheCasesToTakeBack_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("said");
        QTest::newRow("English") << "en"
                                 << "Return PR-9 is the supplier's credit note of RMA case RMA-7; change the case's "
                                    "decision to take it back.";
        QTest::newRow("Bangla") << "bn"
                                << "ফেরত PR-9 আরএমএ কেস RMA-7-এর সাপ্লায়ারের ক্রেডিট নোট; এটি ফিরিয়ে নিতে কেসের "
                                   "সিদ্ধান্ত বদলান।";
    }
    void aCreditNoteIsTheCasesToTakeBack()
    {
        QFETCH(QString, language);
        QFETCH(QString, said);
        const TestLanguage inForce(language);
        QVERIFY(exec(QStringLiteral("INSERT INTO purchase_returns (return_invoice, purchase_invoice, supplier_name, "
                                    "return_date, total_amount, refund_amount, branch_id) "
                                    "VALUES ('PR-9','P-9','Acme','2026-03-10',15000,0,?)"),
                     {branch()}));
        QVERIFY(exec(QStringLiteral("INSERT INTO rma_records (rma_no, old_serial, branch_id) VALUES ('RMA-7','S3',?)"),
                     {branch()}));
        // What ties the case to the return is the return's number in credit_return_invoice. The
        // case's id was given by the database on insertion, so it is looked up by the case number.
        QVERIFY(exec(QStringLiteral("INSERT INTO rma_supplier_returns (rma_id, credit_return_invoice, branch_id) "
                                    "SELECT id, 'PR-9', branch_id FROM rma_records WHERE rma_no='RMA-7'")));
        PurchaseReturnWidget page;
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerButton(QMessageBox::Yes);
        QAction* remove = rowAction(page, 0, QStringLiteral("Delete"));
        // Checked before use because rowAction gives null when the row or its entry is not there.
        QVERIFY(remove);
        remove->trigger();
        const QList<Dialogs::Request> refused = dialogs.requests(Dialogs::Kind::Critical);
        QCOMPARE(refused.size(), 1);
        QCOMPARE(refused.first().text, said);
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM purchase_returns")).toInt(), 1);
    }

    // Without the delete right the row's Delete is greyed; a row built before the right was
    // taken away is still refused when used.
    void deleteNeedsTheRight()
    {
        storedReturns(1, branch());
        SaleReturnWidget page;
        // The action is fetched while the admin is signed in and kept across the change of role;
        // fetching it later would not test a row built earlier.
        QAction* remove = rowAction(page, 0, QStringLiteral("Delete"));
        QVERIFY(remove->isEnabled());
        RoleManager::instance().setCurrentEmployee(QStringLiteral("user-1"), QStringLiteral("viewer"), branch());
        Dialogs::ScriptedHandler dialogs;
        remove->trigger();
        QCOMPARE(dialogs.last().title, QStringLiteral("Permission denied"));
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM sale_returns")).toInt(), 1);
        // Reading the history again builds the row's menu under the viewer role. The entry is
        // looked up anew, because the one held in remove belongs to the old row.
        page.refreshHistory();
        QVERIFY(!rowAction(page, 0, QStringLiteral("Delete"))->isEnabled());
    }

    void exchangeOnlyForGarmentShops_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("shown");
        QTest::newRow("Clothing") << "Clothing" << true;
        QTest::newRow("Footwear") << "Footwear" << true;
        QTest::newRow("General") << "General" << false;
        QTest::newRow("Pharmacy") << "Pharmacy" << false;
    }

    void exchangeOnlyForGarmentShops()
    {
        QFETCH(QString, mode);
        QFETCH(bool, shown);
        setBusinessMode(mode);
        // Deciding the button reads the business mode only: the pharmacy service sets
        // nothing up for it.
        TestHooks::reset(TestHooks::kPharmacyService);
        // Dropped before the page is built: if construction set the pharmacy service up, the table
        // would be back and the count below would be 1.
        QVERIFY(exec(QStringLiteral("DROP TABLE IF EXISTS pharmacy_outbox")));
        SaleReturnWidget page;
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name='pharmacy_outbox'")).toInt(), 0);
        auto* exchange = child<QPushButton>(page, QStringLiteral("btnExchange"));
        // The page is never shown, so isVisible() would be false in every mode; isHidden() tells
        // whether the button itself was hidden.
        QCOMPARE(!exchange->isHidden(), shown);
        if (shown) {
            // The exchange runs modally and the list is read again when it closes.
            storedReturns(1, branch());
            // The return was stored after the page had read its empty history, so the caption can
            // reach 1 of 1 only by a new read once the dialog has closed. The scripted answer must
            // be ready before the click, which does not come back until then.
            Dialogs::ScriptedHandler dialogs;
            dialogs.answerDialog(int(QDialog::Rejected));
            exchange->click();
            QCOMPARE(dialogs.last().title, QStringLiteral("Size / Colour Exchange"));
            QCOMPARE(caption(page), QStringLiteral("1\u20131 of 1 returns"));
        }
        PurchaseReturnWidget purchase;
        // The purchase page has no such button in any of the four modes: it is absent, not merely
        // hidden.
        QVERIFY(!child<QPushButton>(purchase, QStringLiteral("btnExchange")));
    }

private:
    int branch() const { return m_session.biz.mainBranch; }
    // One session serves all tests: opened once in initTestCase and reset before each of them.
    SaleSession m_session;
    // These three are filled by the dialog callback in deleteRestoresTheSale and read once the
    // dialog has closed.
    QString m_detailTitle;
    int m_detailRows = 0;
    bool m_plainName = false;
};

ORVANE_TEST_MAIN(ReturnHistoryTest)
#include "tst_returnhistory.moc"
