// The point-of-sale checkout: the keyboard walk from a scan to the printed receipt, the
// invoice records with their money, the cash drawer, the pharmacy completion and what a
// completed sale costs.

#include "../data/salefixture.h"
#include "support/testmain.h"

#include "auth/rolemanager.h"
#include "data/parties/walkinname.h"
#include "ui/languagemanager.h"
#include "pages/pos/pospharmacy.h"
#include "pages/pos/posproductcard.h"
#include "pages/pos/posselectiondialogs.h"
#include "pages/settings/settingswidget.h"
#include "pharmacy/pharmacyservice.h"
#include "pharmacy/pharmacysettings.h"
#include "pages/pos/poswidget.h"
#include "pages/shared/variantpickdialog.h"
#include "variant/variantservice.h"
#include "pharmacy/pharmacyschema.h"
#include "pharmacy/pharmacystockengine.h"
#include "support/recordingrawprinter.h"
#include "support/statementcounter.h"
#include "ui/machinesettings.h"
#include "ui/scripteddialogs.h"

#include <QRegularExpression>
#include <QScopeGuard>

#include <algorithm>

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QLineEdit>

using namespace SaleFixture;

namespace {

// The search box's placeholder tells the cashier what Enter does next. Stage 0 is an empty cart, 1
// asks for the customer, 2 for the payment, and at 3 the next Enter saves the sale; 1 to 3 are the
// values the tests expect from checkoutStage().
const QString kStage0 = QStringLiteral("🔍 Scan barcode or search product...");
const QString kStage1 = QStringLiteral("⏎ Enter → Walk-in Customer   (or scan next item)");
const QString kStage2 = QStringLiteral("⏎ Enter → Payment: Cash + Account   (or scan next item)");
const QString kStage3 = QStringLiteral("⏎ Enter → Print & Complete   (or scan next item)");
// What the raw printer must have received for the drawer to count as opened, five bytes in all;
// cashDrawer compares the whole array, so a write cut short is not taken for a pulse.
const QByteArray kPulse = QByteArray::fromHex("1b700019fa");

// Counts the whole table, and the checks compare the result with plain 0 or 1, so it relies on
// init leaving no earlier sale behind.
int sales()
{
    return count(QStringLiteral("SELECT COUNT(*) FROM sales"));
}

// Ordered by the row id, so it is the sale written last whatever its number looks like; empty when
// there is none.
QString lastSale()
{
    return scalar(QStringLiteral("SELECT sale_id FROM sales ORDER BY id DESC LIMIT 1")).toString();
}

} // namespace

// The session is opened once and its data is set back before each test. Many tests work on
// PosWidget's own members, such as m_cart and m_walkInConfirmed, to start from a given step of the
// checkout without walking there, so they depend on those members keeping their meaning.
class PosCheckoutTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_session.open());
        // The program books medicine batches inside the sale posting from start-up on.
        Pharmacy::installDataLayerHooks();
    }
    void init();
    void cleanup();
    void cleanupTestCase() { m_session.env.reset(); }

    void keyboardWalkFromScanToReceipt();
    void chargedMoneyKeepsItsDecimals_data();
    void chargedMoneyKeepsItsDecimals();
    void stages_data();
    void stages();
    void emptyCartEnterSearches();
    void theMethodsAccountIsChosenWhenThePageOpens();
    void handChosenMethodIsKept();
    void arrowKeysWalkTheCards();
    void releasedCardGoesIntoTheCart();
    void unitDialogLine();
    void sizesAndColoursBecomeLines();
    void medicineTakesEarliestBatch();
    void medicineWithoutBatchIsRefused();
    void oneMedicineSellsAcrossTwoBatches();
    void secondPickOfAMedicineKeepsItsBatch();
    void manualSelectionSavedOnTheSettingsPageAsks();
    void refusalsKeepTheCart_data();
    void refusalsKeepTheCart();
    void typedCartValuesAreSold();
    void refusedTypedQuantityStopsTheSale_data();
    void refusedTypedQuantityStopsTheSale();
    void typedQuantityStaysWithItsLine();
    void onlyCardEnabledPicksCard();
    void unitLineRecords();
    void paidAmountAndDue_data();
    void paidAmountAndDue();
    void walkInSaleInBanglaStoresTheWalkIn();
    void refusedPostingLeavesNoSale();
    void shownNumberIsTheOneTheSaleGets();
    void cashDrawer_data();
    void cashDrawer();
    void pharmacyConfirmation_data();
    void pharmacyConfirmation();
    void pharmacySaleNamesTheCustomer();
    void hybridSaleBooksBaseUnits();
    void hybridShortBatchRefusesTheSale();
    void completionCostStaysWithTheSale();

private:
    std::unique_ptr<PosWidget> page();
    QLineEdit* cartEditor(PosWidget& w, int row, int column);
    void addLine(PosWidget& w, int itemId, double qty, double price, double rate = 1.0, bool medicine = false);
    void selectAccount(PosWidget& w, int accountId);

    SaleSession m_session;
    RawPrintLog m_printLog;
    int m_kettle = 0;
    int m_till = 0;
};

// Leaves the state the tests count on: no business mode, a Kettle with 50 in stock, one till that
// both Cash and Card lead to, an empty printer log and no pharmacy backend. The pharmacy tests set
// the mode themselves, which is why it is removed here for the next one.
void PosCheckoutTest::init()
{
    // Batches first: they refer to the items the session empties.
    for (const char* table : {"sale_line_batches", "medicine_batch_movements", "batch_warehouse_stock",
                              "medicine_batch_branch_prices", "medicine_batches"})
        exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table)));
    resetAsAdmin(m_session);
    exec(QStringLiteral("DELETE FROM settings WHERE key='business_mode'"));
    m_kettle = stockedItem(QStringLiteral("Kettle"), 50);
    exec(QStringLiteral("UPDATE items SET sku='KET-1', barcode='8900001' WHERE id=?"), {m_kettle});
    m_till = account(QStringLiteral("Till"), m_session.biz.mainBranch);
    dm().setMappedAccountForPayment(QStringLiteral("Cash"), m_till);
    dm().setMappedAccountForPayment(QStringLiteral("Card"), m_till);
    // Emptied before the recorder is installed, as the recorder is handed a pointer to this
    // object; failStep and shortWrite, set by cashDrawer, are cleared with it.
    m_printLog = RawPrintLog();
    RecordingRawPrinter::install(&m_printLog);
    PosPharmacy::setSaleBackend({});
}

// Runs after a failed test too. The backends some tests install hold references to that test's
// local lists, so they must not stay installed once the test has returned.
void PosCheckoutTest::cleanup()
{
    RecordingRawPrinter::uninstall();
    PosPharmacy::setSaleBackend({});
}

// The page is shown at a fixed size, which the card grid is laid out in, and then reads its lists.
// Tests that change settings meant for the opening page do so before calling this.
std::unique_ptr<PosWidget> PosCheckoutTest::page()
{
    auto w = std::make_unique<PosWidget>();
    w->resize(1200, 800);
    w->show();
    w->refreshData();
    return w;
}

// Puts a line straight into the cart, past the unit, size and batch dialogs, and then does the
// redraw and the sums the page needs. qty is in the unit sold and price is per base unit: with a
// rate of 0.5, 3 at 100 are 3 / 0.5 = 6 base units and 600 in money.
void PosCheckoutTest::addLine(PosWidget& w, int itemId, double qty, double price, double rate, bool medicine)
{
    PosWidget::CartLine line;
    line.itemId = itemId;
    line.name = scalar(QStringLiteral("SELECT name FROM items WHERE id=?"), {itemId}).toString();
    line.unitPrice = price;
    line.qty = qty;
    line.conversionRate = rate;
    line.isMedicine = medicine;
    w.m_cart.append(line);
    w.refreshCartTable();
    w.recalcTotals();
}

// The quantity is in column 1 and the price in column 2. Null when the cell has no widget or the
// widget holds no line edit.
QLineEdit* PosCheckoutTest::cartEditor(PosWidget& w, int row, int column)
{
    QWidget* cell = w.cartTable->cellWidget(row, column);
    return cell ? cell->findChild<QLineEdit*>() : nullptr;
}

// The page takes this for a choice by hand: an account set here stays through refreshData, while
// one the page chose goes with the payment method. An id missing from the box gives -1, which
// leaves nothing chosen.
void PosCheckoutTest::selectAccount(PosWidget& w, int accountId)
{
    w.comboAccount->setCurrentIndex(w.comboAccount->findData(accountId));
}

void PosCheckoutTest::chargedMoneyKeepsItsDecimals_data()
{
    QTest::addColumn<QString>("mode");
    QTest::newRow("general shop") << QStringLiteral("General");
    QTest::newRow("grocery") << QStringLiteral("Grocery");
    QTest::newRow("clothing") << QStringLiteral("Clothing");
}

void PosCheckoutTest::chargedMoneyKeepsItsDecimals()
{
    // 3 x 1.60 is charged 4.80: the card, the line, the totals and the saved message say so,
    // as the received box does, whatever the kind of shop.
    QFETCH(QString, mode);
    exec(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('business_mode',?)"), {mode});
    const int rice = stockedItem(QStringLiteral("Loose rice"), 20);
    // The price stands in the item and in its branch row; both are changed so that neither still
    // gives the old one.
    exec(QStringLiteral("UPDATE items SET sale_price=1.6 WHERE id=?"), {rice});
    exec(QStringLiteral("UPDATE item_branches SET sale_price=1.6 WHERE item_id=?"), {rice});
    auto w = page();
    Dialogs::ScriptedHandler dialogs;
    w->productSearch->setText(QStringLiteral("Loose rice"));
    w->onProductSearch();
    // Looks the card up afresh at each try, because the search puts cards in place while the test
    // is waiting.
    const auto riceCard = [&w]() -> PosProductCard* {
        for (PosProductCard* c : w->findChildren<PosProductCard*>()) {
            if (c->content().name == QLatin1String("Loose rice"))
                return c;
        }
        return nullptr;
    };
    PosProductCard* card = nullptr;
    QTRY_VERIFY((card = riceCard()) != nullptr);
    QVERIFY2(card->content().price.contains(QStringLiteral("1.60")), qPrintable(card->content().price));
    // The search that found this one product put it in the cart; two clicks make three.
    QCOMPARE(w->m_cart.size(), 1);
    // The clicks have to raise the quantity of the line that is there, not add lines: one line of
    // 3 is what gives 4.80 in the total column.
    for (int i = 0; i < 2; ++i)
        w->onProductCardClicked(rice);
    QCOMPARE(w->m_cart.size(), 1);
    QCOMPARE(w->cartTable->item(0, 3)->text(), QStringLiteral("4.80"));
    for (QLabel* label : {w->lblSubTotal, w->lblTotal})
        QVERIFY2(label->text().contains(QStringLiteral("4.80")), qPrintable(label->text()));
    // The received box is filled with the amount due as a plain number, so it has no closing zero,
    // unlike the labels.
    QCOMPARE(w->editReceived->text(), QStringLiteral("4.8"));
    selectAccount(*w, m_till);
    QVERIFY(w->completeSale(false));
    const Dialogs::Request saved = dialogs.requests(Dialogs::Kind::Information).last();
    QVERIFY2(saved.text.endsWith(QStringLiteral("4.80")), qPrintable(saved.text));
    QCOMPARE(FixtureBasics::num(QStringLiteral("SELECT total FROM sales WHERE sale_id=?"), {lastSale()}), 4.8);
}

// Goes through the checkout with the search box alone, one Enter for each stage, and checks on the
// way that the placeholder has moved on. The sale may appear in the database after the last Enter
// and not before.
void PosCheckoutTest::keyboardWalkFromScanToReceipt()
{
    QVERIFY(dm().setBranchSetting(QStringLiteral("cash_drawer_enabled"), QStringLiteral("true")));
    QVERIFY(dm().setBranchSetting(QStringLiteral("cash_drawer_printer"), QStringLiteral("Receipt_1")));
    auto w = page();
    Dialogs::ScriptedHandler dialogs;
    QLineEdit* search = w->productSearch;
    QCOMPARE(search->placeholderText(), kStage0);

    QTest::keyClicks(search, QStringLiteral("8900001"));
    QTest::keyClick(search, Qt::Key_Return);
    QCOMPARE(w->m_cart.size(), 1);
    QCoreApplication::processEvents();
    QTRY_COMPARE(search->placeholderText(), kStage1);
    QVERIFY(search->text().isEmpty());

    // The first Enter settles the walk-in customer, the second the payment: method 0, Cash, with
    // the account mapped to it. Neither saves anything.
    QTest::keyClick(search, Qt::Key_Return);
    QCOMPARE(search->placeholderText(), kStage2);
    QTest::keyClick(search, Qt::Key_Return);
    QCOMPARE(search->placeholderText(), kStage3);
    QCOMPARE(w->m_paymentIndex, 0);
    QCOMPARE(w->comboAccount->currentData().toInt(), m_till);
    QCOMPARE(sales(), 0);

    // The receipt is the sale's invoice preview, opened over the point of sale itself: no
    // sales page is built to print it.
    QString receiptFrom;
    QString receiptDialog;
    // Stays at -1 if the receipt never opens, so the check for 0 below cannot pass by accident.
    int salesPages = -1;
    // Looks at the dialog while it is open, since its parent and object name are to be read before
    // it is gone, and then hands back the handler's ordinary reply.
    dialogs.answer([&](const Dialogs::Request& r) {
        receiptFrom = r.parent ? QString::fromLatin1(r.parent->metaObject()->className()) : QString();
        receiptDialog = r.dialog ? r.dialog->objectName() : QString();
        salesPages = 0;
        for (QWidget* widget : QApplication::allWidgets())
            salesPages += qstrcmp(widget->metaObject()->className(), "SalesWidget") == 0 ? 1 : 0;
        return Dialogs::ScriptedHandler::fallbackReply(r);
    });
    QTest::keyClick(search, Qt::Key_Return);
    QCOMPARE(sales(), 1);
    const QString saleId = lastSale();
    QCOMPARE(scalar(QStringLiteral("SELECT payment_method || '/' || paid || '/' || total FROM sales")).toString(),
             QStringLiteral("Cash/100.0/100.0"));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM account_transactions WHERE type='Sell' AND reference=? "
                                  "AND account_id=? AND credit=100"),
                   {saleId, m_till}),
             1);
    // The account book tells the till's payments apart from the invoice form's.
    QCOMPARE(scalar(QStringLiteral("SELECT description FROM account_transactions WHERE reference=?"), {saleId}).toString(),
             QStringLiteral("POS payment — Walk-in Customer (%1)").arg(saleId));
    QCOMPARE(m_printLog.bytes, kPulse);
    QCOMPARE(m_printLog.steps.first(), QStringLiteral("open:Receipt_1"));
    QCOMPARE(dialogs.requests().size(), 1);
    QCOMPARE(receiptFrom, QStringLiteral("PosWidget"));
    QCOMPARE(receiptDialog, QStringLiteral("saleInvoicePreview"));
    QCOMPARE(salesPages, 0);
    QCOMPARE(dialogs.last().kind, Dialogs::Kind::Exec);
    QCOMPARE(dialogs.last().title, QStringLiteral("Invoice ") + saleId);
    QCOMPARE(dialogs.count(Dialogs::Kind::Information), 0); // no "Sale Complete" after a printed sale
    QVERIFY(w->m_cart.isEmpty());
    QTRY_COMPARE(search->placeholderText(), kStage0);
}

// Each row starts from a cart with one line and names the step checkoutStage() has to ask for.
// walkIn and payConfirmed stand for steps already settled; received is the text of the box, not a
// number.
void PosCheckoutTest::stages_data()
{
    QTest::addColumn<QString>("typed");      // customer box text
    QTest::addColumn<bool>("walkIn");        // customer step settled
    QTest::addColumn<QString>("received");
    QTest::addColumn<double>("price");
    QTest::addColumn<int>("manual");         // 1 method, 2 account, 3 both
    QTest::addColumn<bool>("payConfirmed");
    QTest::addColumn<int>("stage");
    QTest::newRow("walk-in entry, nothing typed") << "" << false << "" << 100.0 << 0 << false << 1;
    QTest::newRow("walk-in text") << "Walk-in Customer" << false << "" << 100.0 << 0 << false << 1;
    QTest::newRow("another name typed") << "Rahim" << false << "" << 100.0 << 0 << false << 2;
    // An empty box means the full total is paid, so there is a payment to settle. The rows after
    // it try where that stops: 0.01 still counts as money received, 0 and 0.009 do not, and the
    // checkout goes straight to stage 3.
    QTest::newRow("empty box is paid in full") << "" << true << "" << 100.0 << 0 << false << 2;
    QTest::newRow("grouped amount") << "" << true << "1,250" << 100.0 << 0 << false << 2;
    QTest::newRow("a cent") << "" << true << "0.01" << 100.0 << 0 << false << 2;
    QTest::newRow("nothing received") << "" << true << "0" << 100.0 << 0 << false << 3;
    QTest::newRow("below a cent") << "" << true << "0.009" << 100.0 << 0 << false << 3;
    QTest::newRow("not a number") << "" << true << "abc" << 100.0 << 0 << false << 3;
    QTest::newRow("free lines, empty box") << "" << true << "" << 0.0 << 0 << false << 3;
    // Choosing the method by hand is half the step: stage 2 stays until the account has been
    // chosen too.
    QTest::newRow("method by hand only") << "" << true << "" << 100.0 << 1 << false << 2;
    QTest::newRow("method and account by hand") << "" << true << "" << 100.0 << 3 << false << 3;
    QTest::newRow("payment settled") << "" << true << "" << 100.0 << 0 << true << 3;
}

void PosCheckoutTest::stages()
{
    QFETCH(QString, typed);
    QFETCH(bool, walkIn);
    QFETCH(QString, received);
    QFETCH(double, price);
    QFETCH(int, manual);
    QFETCH(bool, payConfirmed);
    QFETCH(int, stage);
    auto w = page();
    Dialogs::ScriptedHandler dialogs;
    addLine(*w, m_kettle, 1, price);
    // The line goes in before the steps are set, because an empty cart clears what was settled.
    // Index 0 of the customer box is the walk-in entry.
    w->comboCustomer->setCurrentIndex(0);
    if (!typed.isEmpty())
        w->comboCustomer->lineEdit()->setText(typed);
    w->m_walkInConfirmed = walkIn;
    w->editReceived->setText(received);
    w->m_methodManual = manual & 1;
    w->m_accountManual = manual & 2;
    w->m_payConfirmed = payConfirmed;
    QCOMPARE(w->checkoutStage(), stage);
    w->updateEnterHint();
    QCOMPARE(w->productSearch->placeholderText(), stage == 1 ? kStage1 : stage == 2 ? kStage2 : kStage3);
}

// With nothing in the cart Enter belongs to the search box: it settles no step, saves nothing and
// opens no dialog, even if an earlier step was marked as settled.
void PosCheckoutTest::emptyCartEnterSearches()
{
    auto w = page();
    Dialogs::ScriptedHandler dialogs;
    w->m_walkInConfirmed = true;
    w->updateEnterHint();
    QCOMPARE(w->productSearch->placeholderText(), kStage0);
    QVERIFY(!w->m_walkInConfirmed); // an empty cart settles nothing
    QTest::keyClick(w->productSearch, Qt::Key_Return);
    QVERIFY(w->m_cart.isEmpty());
    QVERIFY(!w->m_walkInConfirmed);
    QCOMPARE(sales(), 0);
    QCOMPARE(dialogs.requests().size(), 0);
}

// A cashier who opens the till finds the account of the method already chosen, on the
// first visit and after the lists are read again; an account picked by hand stays picked.
void PosCheckoutTest::theMethodsAccountIsChosenWhenThePageOpens()
{
    const int drawer = account(QStringLiteral("Drawer"), m_session.biz.mainBranch);
    auto w = page();
    QCOMPARE(w->m_paymentIndex, 0);
    QCOMPARE(w->comboAccount->currentData().toInt(), m_till);
    w->refreshData();
    QCOMPARE(w->comboAccount->currentData().toInt(), m_till);
    selectAccount(*w, drawer);
    w->refreshData();
    QCOMPARE(w->comboAccount->currentData().toInt(), drawer);
}

void PosCheckoutTest::handChosenMethodIsKept()
{
    const int wallet = account(QStringLiteral("Wallet"), m_session.biz.mainBranch);
    // Nagad gets an account other than the till, so that the account chosen later shows which
    // method it was taken from.
    dm().setMappedAccountForPayment(QStringLiteral("Nagad"), wallet);
    auto w = page();
    Dialogs::ScriptedHandler dialogs;
    addLine(*w, m_kettle, 1, 100);
    w->m_walkInConfirmed = true;
    w->paymentGroup->button(3)->click(); // Nagad, by hand
    QCOMPARE(w->m_paymentIndex, 3);
    QVERIFY(w->m_methodManual);
    // Choosing the method by hand does not settle the payment, so the next step is still open.
    // That step must leave the method alone, not set it back to Cash, and end with the method's
    // own account.
    QCOMPARE(w->checkoutStage(), 2);
    w->advanceCheckout();
    QCOMPARE(w->m_paymentIndex, 3);
    QCOMPARE(w->comboAccount->currentData().toInt(), wallet);
    QCOMPARE(w->checkoutStage(), 3);
}

void PosCheckoutTest::arrowKeysWalkTheCards()
{
    // Seven cups, which may fill more than one row of the grid; the Kettle from init does not
    // match the search.
    for (const char* name : {"Cup A", "Cup B", "Cup C", "Cup D", "Cup E", "Cup F", "Cup G"})
        stockedItem(QLatin1String(name), 5);
    auto w = page();
    Dialogs::ScriptedHandler dialogs;
    QTest::keyClicks(w->productSearch, QStringLiteral("Cup"));
    QTRY_VERIFY(w->m_shownItems.size() == 7);
    const int cols = qMax(1, w->m_gridCols);
    auto hovered = [&w] {
        for (const QVariantMap& it : w->m_shownItems)
            if (it.value("id").toInt() == w->m_hoveredSearchItemId)
                return it.value("name").toString();
        return QString();
    };
    // Reads the highlight from the cards themselves, so the checks cover what the cashier sees as
    // well as the id the page keeps. Frames without an itemId property read as 0 and are passed
    // over.
    auto selectedCards = [&w] {
        QStringList ids;
        for (QFrame* card : w->productGridHost->findChildren<QFrame*>()) {
            if (card->property("itemId").toInt() > 0 && card->property("searchSelected").toBool())
                ids << card->property("itemId").toString();
        }
        return ids;
    };
    QTest::keyClick(w->productSearch, Qt::Key_Up); // the first key takes the first card, whatever it is
    QCOMPARE(hovered(), QStringLiteral("Cup A"));
    QCOMPARE(selectedCards(), QStringList{QString::number(w->m_hoveredSearchItemId)});
    QTest::keyClick(w->productSearch, Qt::Key_Right);
    QCOMPARE(hovered(), QStringLiteral("Cup B"));
    // Two steps left from Cup B: the first reaches Cup A, the second has nowhere to go and stays
    // there.
    QTest::keyClick(w->productSearch, Qt::Key_Left);
    QTest::keyClick(w->productSearch, Qt::Key_Left);
    QCOMPARE(hovered(), QStringLiteral("Cup A"));
    QTest::keyClick(w->productSearch, Qt::Key_Down);
    // Down moves by one row, which is cols places on: with 4 columns from index 0 to index 4, Cup
    // E. Index 6 is the last card, so with more columns than that the move ends there.
    QCOMPARE(hovered(), w->m_shownItems.at(qMin(cols, 6)).value("name").toString());
    // Eight presses pass the end even if the grid has a single column.
    for (int i = 0; i < 8; ++i)
        QTest::keyClick(w->productSearch, Qt::Key_Down);
    QCOMPARE(hovered(), QStringLiteral("Cup G")); // no wrap-around
    QCOMPARE(selectedCards().size(), 1);

    // Enter adds the highlighted card's item.
    QTest::keyClick(w->productSearch, Qt::Key_Return);
    QCOMPARE(w->m_cart.size(), 1);
    QCOMPARE(w->m_cart.first().name, QStringLiteral("Cup G"));
}

void PosCheckoutTest::releasedCardGoesIntoTheCart()
{
    auto w = page();
    Dialogs::ScriptedHandler dialogs;
    // The cards are loaded after the page opens, so the first ones are waited for before the
    // Kettle's is looked up.
    QTRY_VERIFY(w->m_gridLoaded > 0);
    QFrame* card = nullptr;
    for (QFrame* f : w->productGridHost->findChildren<QFrame*>())
        if (f->property("itemId").toInt() == m_kettle)
            card = f;
    QVERIFY(card);
    QTest::mouseMove(card, QPoint(5, 5));
    // A release with no press before it, and of the right button, is enough to add the item: the
    // card acts on the release.
    QTest::mouseRelease(card, Qt::RightButton, {}, QPoint(5, 5));
    QCOMPARE(w->m_cart.size(), 1);
    QCOMPARE(w->m_cart.first().itemId, m_kettle);
    QTRY_COMPARE(w->productSearch->placeholderText(), kStage1);
}

void PosCheckoutTest::unitDialogLine()
{
    exec(QStringLiteral("INSERT INTO units (name, short_name) VALUES ('Piece','pc'), ('Box','box')"));
    const int pc = scalar(QStringLiteral("SELECT id FROM units WHERE short_name='pc'")).toInt();
    const int box = scalar(QStringLiteral("SELECT id FROM units WHERE short_name='box'")).toInt();
    // The rate is the share of the sold unit that one base unit makes: at 0.5 a Box holds 1 / 0.5
    // = 2 pieces.
    exec(QStringLiteral("UPDATE items SET unit_id=?, secondary_unit_id=?, conversion_rate=0.5 WHERE id=?"),
         {pc, box, m_kettle});
    auto w = page();
    Dialogs::ScriptedHandler dialogs;
    QString title;
    // Runs while the dialog is open. Index 1 of the unit box is the secondary unit, the Box; the
    // amount is meant in the unit chosen.
    dialogs.answerDialog([&title](QDialog* d) {
        title = d->windowTitle();
        auto* unit = d->findChild<QComboBox*>();
        auto* qty = d->findChild<QDoubleSpinBox*>();
        unit->setCurrentIndex(1);
        qty->setValue(3);
        return int(QDialog::Accepted);
    });
    w->onProductCardClicked(m_kettle);
    QCOMPARE(title, QStringLiteral("Select Unit and Quantity"));
    QCOMPARE(w->m_cart.size(), 1);
    const PosWidget::CartLine line = w->m_cart.first();
    // The line keeps 3 in boxes together with the rate; the 6 pieces are worked out when the sale
    // is booked.
    QCOMPARE(line.unitId, box);
    QCOMPARE(line.conversionRate, 0.5);
    QCOMPARE(line.qty, 3.0);

    // Cancelling adds nothing.
    dialogs.answerDialog(QDialog::Rejected);
    w->onProductCardClicked(m_kettle);
    QCOMPARE(w->m_cart.size(), 1);
    QCOMPARE(w->m_cart.first().qty, 3.0);
}

void PosCheckoutTest::sizesAndColoursBecomeLines()
{
    const int shirt = newItem(QStringLiteral("Shirt"));
    Variant::VariantService& variants = Variant::VariantService::instance();
    QCOMPARE(variants.createVariantMatrix(shirt, {QStringLiteral("M"), QStringLiteral("L")}, {QStringLiteral("Red")}), 2);
    QString err;
    for (const QVariantMap& v : variants.variantsForItem(shirt, false))
        QVERIFY2(variants.adjustVariantStock(v.value("id").toInt(), 5, 0, QStringLiteral("opening"), 40, &err),
                 qPrintable(err));
    QVERIFY(variants.itemHasVariants(shirt));
    auto w = page();
    Dialogs::ScriptedHandler dialogs;
    // Makes the answer for the picker: the two quantities are put into its boxes and the dialog is
    // accepted. Any other dialog, or a picker without two rows, is rejected, which leaves the cart
    // unchanged and lets the checks below fail.
    auto pick = [](double first, double second) {
        return [first, second](QDialog* d) {
            auto* picker = qobject_cast<VariantPickDialog*>(d);
            if (!picker || picker->rowCount() != 2)
                return int(QDialog::Rejected);
            picker->qtyBox(0)->setValue(first);
            picker->qtyBox(1)->setValue(second);
            picker->accept();
            return picker->result();
        };
    };
    dialogs.answerDialog(pick(2, 1));
    w->onProductCardClicked(shirt);
    QCOMPARE(w->m_cart.size(), 2);
    QStringList lines;
    // Written out as name, quantity and whether a variant is set, so that a line that carries the
    // shirt alone ends in 0 and does not match.
    for (const PosWidget::CartLine& l : std::as_const(w->m_cart))
        lines << QStringLiteral("%1 x%2 %3").arg(l.name).arg(l.qty).arg(l.variantId > 0);
    QCOMPARE(lines.size(), 2);
    // Which size comes first in the picker is not fixed here, so either may be the line with 2.
    QVERIFY2(lines.contains(QStringLiteral("Shirt (M / Red) x2 1")) || lines.contains(QStringLiteral("Shirt (L / Red) x2 1")),
             qPrintable(lines.join(QLatin1Char('|'))));

    // The same size again grows its line; more than the stock cannot be asked for.
    dialogs.answerDialog(pick(9, 0));
    w->onProductCardClicked(shirt);
    QCOMPARE(w->m_cart.size(), 2);
    QCOMPARE(w->m_cart.first().qty, 7.0);
}

void PosCheckoutTest::medicineTakesEarliestBatch()
{
    exec(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('business_mode','Pharmacy')"));
    const int napa = stockedItem(QStringLiteral("Napa"), 40);
    exec(QStringLiteral("INSERT INTO medicine_details(uuid,item_id) VALUES(?,?)"), {Pharmacy::newUuid(), napa});
    const int wh = dm().getMainWarehouseId();
    Pharmacy::StockEngine engine(dm().database());
    // The later batch is entered first, so a choice by order of entry would give LATE and be
    // noticed. Together they hold 40, the same as the item's stock.
    QVERIFY(engine.openingStock(napa, wh, 20, 1, 5, QStringLiteral("LATE"), inDays(400)));
    QVERIFY(engine.openingStock(napa, wh, 20, 1, 5, QStringLiteral("EARLY"), inDays(100)));
    auto w = page();
    Dialogs::ScriptedHandler dialogs;
    w->onProductCardClicked(napa);
    QCOMPARE(dialogs.requests().size(), 0);
    QCOMPARE(w->m_cart.size(), 1);
    QVERIFY(w->m_cart.first().isMedicine);
    // Automatic selection pins no batch: the sale takes it earliest expiry first, as the
    // line shows.
    QCOMPARE(w->m_cart.first().batchId, qint64(0));
    // The splits are kept under the line's key, not its row.
    QCOMPARE(w->m_batchSplits.value(w->m_cart.first().key), QStringLiteral("EARLY 1"));
    QVERIFY2(w->cartTable->item(0, 0)->text().endsWith(QStringLiteral("\nEARLY 1")),
             qPrintable(w->cartTable->item(0, 0)->text()));
    QVERIFY(w->cartTable->item(0, 0)->toolTip().endsWith(QStringLiteral("EARLY: 1 (exp %1)").arg(inDays(100))));

    // Chosen by hand: the automatic entry leaves the batch to the sale.
    exec(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('ph_batch_selection','Manual')"));
    // The page stays open while the setting changes, so the kind of selection has to be read at
    // the click. The cart is emptied to let the click start a new line.
    w->m_cart.clear();
    dialogs.answerDialog([](QDialog* d) {
        // Three entries: the automatic one, preselected, and the two batches. Anything else is
        // rejected and leaves the cart empty.
        auto* box = d->findChild<QComboBox*>();
        return box->count() == 3 && box->currentIndex() == 0 ? int(QDialog::Accepted) : int(QDialog::Rejected);
    });
    w->onProductCardClicked(napa);
    // Removed before the checks, because a failing QCOMPARE leaves the function at once and would
    // skip the removal.
    exec(QStringLiteral("DELETE FROM settings WHERE key='ph_batch_selection'"));
    QCOMPARE(w->m_cart.size(), 1);
    QVERIFY(w->m_cart.first().isMedicine);
    QCOMPARE(w->m_cart.first().batchId, qint64(0));
}

void PosCheckoutTest::oneMedicineSellsAcrossTwoBatches()
{
    // 120 tablets with FEFO on and two batches of 100: the cart shows the split, and the
    // sale takes 100 of the first to expire and 20 of the next.
    exec(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('business_mode','Pharmacy')"));
    Pharmacy::PharmacyService::instance().initialize();
    const int napa = stockedItem(QStringLiteral("Napa"), 200);
    exec(QStringLiteral("INSERT INTO medicine_details(uuid,item_id) VALUES(?,?)"), {Pharmacy::newUuid(), napa});
    const int wh = dm().getMainWarehouseId();
    Pharmacy::StockEngine engine(dm().database());
    // Entered in the reverse of their expiry order, so that taking NAP-A first can come from the
    // expiry date and not from the row order.
    QVERIFY(engine.openingStock(napa, wh, 100, 1, 5, QStringLiteral("NAP-B"), inDays(400)));
    QVERIFY(engine.openingStock(napa, wh, 100, 1, 5, QStringLiteral("NAP-A"), inDays(100)));
    auto w = page();
    Dialogs::ScriptedHandler dialogs;
    w->onProductCardClicked(napa);
    QCOMPARE(w->m_cart.size(), 1);
    // Sets the amount as an edit in the cart would, then has the row shown again. The split is
    // worked out from the new amount: 100 from NAP-A empty it, and 120 - 100 = 20 are left for
    // NAP-B.
    w->onQtyChanged(0, 120);
    w->showCartQuantity(0);
    QCOMPARE(w->m_batchSplits.value(w->m_cart.first().key), QStringLiteral("NAP-A 100 · NAP-B 20"));
    QVERIFY(w->cartTable->item(0, 0)->toolTip().contains(QStringLiteral("NAP-A: 100 (exp %1)\nNAP-B: 20").arg(inDays(100))));
    w->editReceived->setText(QStringLiteral("0"));
    QVERIFY2(w->completeSale(false), qPrintable(dialogs.requests().isEmpty() ? QString() : dialogs.last().text));
    const QString saleId = lastSale();
    // The rows are sorted in the inner query to give the joined text a fixed order, and %g writes
    // 100 without a decimal.
    QCOMPARE(scalar(QStringLiteral("SELECT group_concat(batch_no || ':' || printf('%g', qty), ',') FROM (SELECT batch_no, qty FROM "
                                   "sale_line_batches WHERE sale_id=? ORDER BY batch_no)"),
                    {saleId})
                 .toString(),
             QStringLiteral("NAP-A:100,NAP-B:20"));
    // 200 - 120 = 80 in the item's stock and 200 - 120 = 80 over the batches: the two records have
    // to stay equal.
    QCOMPARE(stockOf(napa), 80.0);
    QCOMPARE(scalar(QStringLiteral("SELECT SUM(qty_good) FROM batch_warehouse_stock")).toDouble(), 80.0);
}

void PosCheckoutTest::secondPickOfAMedicineKeepsItsBatch()
{
    exec(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('business_mode','Pharmacy')"));
    exec(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('ph_batch_selection','Manual')"));
    const auto restore = qScopeGuard([] { exec(QStringLiteral("DELETE FROM settings WHERE key='ph_batch_selection'")); });
    const int napa = stockedItem(QStringLiteral("Napa"), 200);
    exec(QStringLiteral("INSERT INTO medicine_details(uuid,item_id) VALUES(?,?)"), {Pharmacy::newUuid(), napa});
    const int wh = dm().getMainWarehouseId();
    Pharmacy::StockEngine engine(dm().database());
    QVERIFY(engine.openingStock(napa, wh, 100, 1, 5, QStringLiteral("NAP-A"), inDays(100)));
    QVERIFY(engine.openingStock(napa, wh, 100, 1, 5, QStringLiteral("NAP-B"), inDays(400)));
    auto w = page();
    Dialogs::ScriptedHandler dialogs;
    // Picks the entry that begins with the batch number, as an entry may carry more text behind
    // it. With no match the preselected entry stays and the dialog is accepted with that.
    const auto choose = [](const QString& batchNo) {
        return [batchNo](QDialog* d) {
            auto* box = d->findChild<QComboBox*>();
            for (int i = 0; i < box->count(); ++i) {
                if (box->itemText(i).startsWith(batchNo))
                    box->setCurrentIndex(i);
            }
            return int(QDialog::Accepted);
        };
    };
    // Picked in the order B, A, B, with the other batch in between, so the third pick has to find
    // its line by the batch and not by being the latest line.
    dialogs.answerDialog(choose(QStringLiteral("NAP-B")));
    w->onProductCardClicked(napa);
    dialogs.answerDialog(choose(QStringLiteral("NAP-A")));
    w->onProductCardClicked(napa);
    dialogs.answerDialog(choose(QStringLiteral("NAP-B")));
    w->onProductCardClicked(napa);
    // Each pick is kept: the same batch again joins its line, another one is a line of its own.
    QCOMPARE(w->m_cart.size(), 2);
    QCOMPARE(w->m_cart.at(0).batchNo, QStringLiteral("NAP-B"));
    QCOMPARE(w->m_cart.at(0).qty, 2.0);
    QCOMPARE(w->m_cart.at(1).batchNo, QStringLiteral("NAP-A"));
    QCOMPARE(w->m_cart.at(1).qty, 1.0);
    w->editReceived->setText(QStringLiteral("0"));
    QVERIFY(w->completeSale(false));
    // What the cashier picked is what is booked: earliest expiry first would have taken all 3 from
    // NAP-A.
    QCOMPARE(scalar(QStringLiteral("SELECT group_concat(batch_no || ':' || printf('%g', qty), ',') FROM (SELECT batch_no, qty FROM "
                                   "sale_line_batches WHERE sale_id=? ORDER BY batch_no)"),
                    {lastSale()})
                 .toString(),
             QStringLiteral("NAP-A:1,NAP-B:2"));
}

void PosCheckoutTest::manualSelectionSavedOnTheSettingsPageAsks()
{
    // The walk: "Manual selection" saved on the settings page, then a medicine's card.
    exec(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('business_mode','Pharmacy')"));
    // Saving the page writes the pharmacy's settings, so the guard removes the whole group by its
    // prefix, on an early return from a failed check as well.
    const auto restore = qScopeGuard([] { exec(QStringLiteral("DELETE FROM settings WHERE key LIKE 'ph_%'")); });
    const int napa = stockedItem(QStringLiteral("Napa"), 20);
    exec(QStringLiteral("INSERT INTO medicine_details(uuid,item_id) VALUES(?,?)"), {Pharmacy::newUuid(), napa});
    Pharmacy::StockEngine engine(dm().database());
    QVERIFY(engine.openingStock(napa, dm().getMainWarehouseId(), 20, 1, 5, QStringLiteral("NAP-A"), inDays(100)));
    Dialogs::ScriptedHandler dialogs;
    {
        // The settings page lives in a block of its own and is gone before the point of sale
        // opens, so the choice has to reach the sale through what was saved.
        SettingsWidget settings;
        settings.resize(1280, 720);
        settings.show();
        QVERIFY(settings.isBuilt());
        settings.m_pharmacyNavBtn->click();
        settings.editPhName->setText(QStringLiteral("Shifa Pharmacy"));
        settings.editPhLicenseNo->setText(QStringLiteral("DL-1"));
        settings.comboPhBatchSel->setCurrentIndex(settings.comboPhBatchSel->findText(QStringLiteral("Manual selection")));
        settings.onSave();
        // This shop has no cloud business to queue its settings for: the page says they were
        // saved on this device, and so they must be, the pharmacy's record with the rest.
        QCOMPARE(dialogs.last().title, QStringLiteral("Settings Saved Locally"));
    }
    // Checks the stored setting first, to tell a failed save from a page that does not ask.
    QVERIFY(Pharmacy::loadConfig(dm().database()).manualBatchSelection);
    auto w = page();
    bool asked = false;
    dialogs.answerDialog([&asked](QDialog* d) {
        asked = qobject_cast<PosBatchPickDialog*>(d) != nullptr;
        return int(QDialog::Accepted);
    });
    w->onProductCardClicked(napa);
    QVERIFY(asked);
    QCOMPARE(w->m_cart.size(), 1);
}

void PosCheckoutTest::medicineWithoutBatchIsRefused()
{
    exec(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('business_mode','Hybrid')"));
    // 40 in the item's stock but no batch: for a medicine the batches decide what can be sold, so
    // the click is refused and the cart stays empty.
    const int napa = stockedItem(QStringLiteral("Napa"), 40);
    exec(QStringLiteral("INSERT INTO medicine_details(uuid,item_id) VALUES(?,?)"), {Pharmacy::newUuid(), napa});
    auto w = page();
    Dialogs::ScriptedHandler dialogs;
    w->onProductCardClicked(napa);
    QVERIFY(w->m_cart.isEmpty());
    QCOMPARE(dialogs.count(Dialogs::Kind::Warning), 1);
    QCOMPARE(dialogs.last().title, QStringLiteral("No batch"));
    QCOMPARE(dialogs.last().text,
             QStringLiteral("No sellable batch found for \"Napa\".\nReceive stock with batch & expiry first."));
}

// The refusal column is a code the test takes apart: its start tells which rule is broken, and
// "-bn" at the end asks for the shop in Bangla.
void PosCheckoutTest::refusalsKeepTheCart_data()
{
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<QString>("title");
    QTest::newRow("empty cart") << "empty" << "Empty Cart";
    QTest::newRow("disabled method") << "method" << "Payment method disabled";
    QTest::newRow("no account") << "account" << "Account required";
    QTest::newRow("no account, in Bangla") << "account-bn" << "অ্যাকাউন্ট প্রয়োজন";
    QTest::newRow("no permission") << "permission" << "Permission denied";
}

// Breaks one rule at a time and expects a single message, no sale and the cart as it was. The page
// is built while all is in order, so the method, permission and language changes have to be
// noticed by the save itself.
void PosCheckoutTest::refusalsKeepTheCart()
{
    QFETCH(QString, refusal);
    QFETCH(QString, title);
    auto w = page();
    Dialogs::ScriptedHandler dialogs;
    if (refusal != QLatin1String("empty"))
        addLine(*w, m_kettle, 1, 100);
    const bool noAccount = refusal.startsWith(QLatin1String("account"));
    const bool bangla = refusal.endsWith(QLatin1String("-bn"));
    if (bangla)
        machineSettings().setValue(QStringLiteral("language"), QStringLiteral("bn"));
    // Set up whether or not the row changed the language; it also acts when a check fails, so
    // Bangla does not carry over to the next row.
    const auto backToEnglish = qScopeGuard([] { machineSettings().remove(QStringLiteral("language")); });
    if (noAccount)
        w->comboAccount->setCurrentIndex(0); // "— Select Account —", chosen by hand
    else
        selectAccount(*w, m_till);
    if (refusal == QLatin1String("method")) {
        w->m_paymentIndex = 2;
        QVERIFY(dm().setBranchSetting(QStringLiteral("pay_method_enabled_bKash"), QStringLiteral("0")));
    }
    if (refusal == QLatin1String("permission"))
        RoleManager::instance().setCurrentEmployee(QStringLiteral("user-2"), QStringLiteral("viewer"),
                                                   m_session.biz.mainBranch);
    w->onSaveSale();
    QCOMPARE(sales(), 0);
    QCOMPARE(dialogs.requests().size(), 1);
    QCOMPARE(dialogs.last().title, title);
    QCOMPARE(w->m_cart.size(), refusal == QLatin1String("empty") ? 0 : 1);
    if (noAccount) {
        // One language, the shop's, and it says where each method's account is set.
        const QString text = dialogs.last().text;
        // 0980 to 09FF is the Bengali block of Unicode, so one such character marks the text as
        // Bengali.
        const bool bengali = std::any_of(text.cbegin(), text.cend(),
                                         [](QChar c) { return c.unicode() >= 0x0980 && c.unicode() <= 0x09FF; });
        const bool latinWords = text.contains(QRegularExpression(QStringLiteral("[A-Za-z]{3,}")));
        // The conditional binds last: in Bangla there must be Bengali and no Latin words, in
        // English no Bengali at all.
        QVERIFY2(bangla ? bengali && !latinWords : !bengali, qPrintable(text));
        QVERIFY2(text.contains(bangla ? QStringLiteral("সেটিংস → পেমেন্ট") : QStringLiteral("Settings → Payment")),
                 qPrintable(text));
        // The focus may sit on the box itself or on a widget inside it; either way the cashier can
        // choose an account at once.
        QWidget* focus = w->focusWidget();
        QVERIFY(focus == w->comboAccount || w->comboAccount->isAncestorOf(focus));
    }
}

// Typed into the cart without Enter: F2, F5 or a click never take the focus from the row,
// and the sale still carries what the cashier sees.
void PosCheckoutTest::typedCartValuesAreSold()
{
    auto w = page();
    Dialogs::ScriptedHandler dialogs;
    addLine(*w, m_kettle, 1, 100);
    selectAccount(*w, m_till);
    // setText does not send editingFinished, so the values stand in the editors while the line was
    // added with 1 at 100; the save has to collect them first.
    cartEditor(*w, 0, 1)->setText(QStringLiteral("3"));
    cartEditor(*w, 0, 2)->setText(QStringLiteral("90"));
    w->onSaveSale();
    QCOMPARE(sales(), 1);
    // 3 x 90 = 270: both typed values have to arrive, the quantity and the price.
    QCOMPARE(scalar(QStringLiteral("SELECT qty || '@' || unit_price FROM sale_lines")).toString(),
             QStringLiteral("3.0@90.0"));
    QCOMPARE(scalar(QStringLiteral("SELECT total FROM sales")).toDouble(), 270.0);
    QCOMPARE(dialogs.count(Dialogs::Kind::Warning), 0);
    QCOMPARE(dialogs.last().title, QStringLiteral("Sale Complete"));
}

void PosCheckoutTest::refusedTypedQuantityStopsTheSale_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::newRow("above the stock") << "51" << "Stock"
                                     << "Not enough stock of Kettle in Main Branch: 50 available, 51 asked for.";
    QTest::newRow("emptied") << "" << "Quantity" << "Type a quantity above 0 for Kettle.";
    QTest::newRow("zero") << "0" << "Quantity" << "Type a quantity above 0 for Kettle.";
}

void PosCheckoutTest::refusedTypedQuantityStopsTheSale()
{
    QFETCH(QString, typed);
    QFETCH(QString, title);
    QFETCH(QString, text);
    auto w = page();
    Dialogs::ScriptedHandler dialogs;
    addLine(*w, m_kettle, 2, 100);
    selectAccount(*w, m_till);
    cartEditor(*w, 0, 1)->setText(typed);
    w->onPrintAndComplete();
    QCOMPARE(sales(), 0);
    QCOMPARE(dialogs.requests().size(), 1);
    QCOMPARE(dialogs.last().title, title);
    QCOMPARE(dialogs.last().text, text);
    QCOMPARE(w->m_cart.size(), 1);
    // The last good quantity stays in the line and goes back into the editor, so that both say the
    // same again.
    QCOMPARE(w->m_cart.first().qty, 2.0);
    QCOMPARE(cartEditor(*w, 0, 1)->text(), QStringLiteral("2"));
}

// A quantity typed into one line lands on that line, even when another line is removed
// before the typing is finished and the rows move up.
void PosCheckoutTest::typedQuantityStaysWithItsLine()
{
    const int kettleB = stockedItem(QStringLiteral("Toaster"), 20);
    const int kettleC = stockedItem(QStringLiteral("Blender"), 20);
    auto w = page();
    // Real focus is needed, because the test leaves the typing open in a focused editor; a window
    // that is not active gives none.
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    Dialogs::ScriptedHandler dialogs;
    addLine(*w, m_kettle, 1, 100);
    addLine(*w, kettleB, 1, 100);
    addLine(*w, kettleC, 1, 100);
    QLineEdit* toaster = cartEditor(*w, 1, 1);
    toaster->setFocus();
    QTRY_VERIFY(toaster->hasFocus());
    toaster->selectAll();
    QTest::keyClicks(toaster, QStringLiteral("4"));
    w->onRemoveCartLine(0); // the remove button takes no focus: the typing is still open
    // The commit may come after the removal. By then row 1 is the Blender, which would get the 4
    // if the editor remembered a row instead of a line; its quantity is checked below for that.
    QTRY_COMPARE(w->m_cart.at(0).qty, 4.0);
    QCOMPARE(w->m_cart.at(0).itemId, kettleB);
    QCOMPARE(w->m_cart.at(1).itemId, kettleC);
    QCOMPARE(w->m_cart.at(1).qty, 1.0);
    QCOMPARE(cartEditor(*w, 0, 1)->text(), QStringLiteral("4"));
    QCOMPARE(dialogs.requests().size(), 0);
}

void PosCheckoutTest::onlyCardEnabledPicksCard()
{
    QVERIFY(dm().setBranchSetting(QStringLiteral("pay_method_enabled_Cash"), QStringLiteral("0")));
    auto w = page();
    Dialogs::ScriptedHandler dialogs;
    addLine(*w, m_kettle, 1, 100);
    w->updateEnterHint();
    // The first Enter settles the customer. The second settles the payment and, with Cash switched
    // off before the page was made, lands on Card at index 1.
    QTest::keyClick(w->productSearch, Qt::Key_Return);
    QCOMPARE(w->checkoutStage(), 2);
    QTest::keyClick(w->productSearch, Qt::Key_Return);
    QCOMPARE(w->m_paymentIndex, 1);
    QVERIFY(w->paymentGroup->button(1)->isChecked());
    QCOMPARE(w->checkoutStage(), 3);
}

void PosCheckoutTest::unitLineRecords()
{
    auto w = page();
    Dialogs::ScriptedHandler dialogs;
    addLine(*w, m_kettle, 3, 100, 0.5);
    selectAccount(*w, m_till);
    QVERIFY(w->completeSale(false));
    const QString saleId = lastSale();
    // In base units the line is 3 / 0.5 = 6 at 100; in the unit sold it is 3 at 100 / 0.5 = 200.
    // Both give 600, and both are stored.
    QCOMPARE(scalar(QStringLiteral("SELECT qty || '/' || sale_qty || '/' || sale_unit_price || '/' || line_total || "
                                   "'/' || conversion_rate FROM sale_lines WHERE sale_id=?"),
                    {saleId})
                 .toString(),
             QStringLiteral("6.0/3.0/200.0/600.0/0.5"));
    QCOMPARE(scalar(QStringLiteral("SELECT total FROM sales WHERE sale_id=?"), {saleId}).toDouble(), 600.0);
    // Stock is counted in base units: 50 - 6 = 44.
    QCOMPARE(stockOf(m_kettle), 44.0);
    QCOMPARE(dialogs.count(Dialogs::Kind::Information), 1);
    QCOMPARE(dialogs.last().title, QStringLiteral("Sale Complete"));
    QVERIFY(dialogs.last().text.startsWith(QStringLiteral("Sale %1 saved successfully.\nTotal: ").arg(saleId)));
}

// received is the text of the box against a total of 100. More than the total is change, so
// "1,000" still books 100; a plain 0 is a due and posts nothing to an account.
void PosCheckoutTest::paidAmountAndDue_data()
{
    QTest::addColumn<QString>("received");
    QTest::addColumn<double>("paid");
    QTest::addColumn<QString>("method");
    QTest::addColumn<double>("posted");
    QTest::newRow("empty box pays in full") << "" << 100.0 << "Cash" << 100.0;
    QTest::newRow("part payment") << "50" << 50.0 << "Cash" << 50.0;
    QTest::newRow("change handed back") << "1,000" << 100.0 << "Cash" << 100.0;
    QTest::newRow("nothing received") << "0" << 0.0 << "Due" << 0.0;
    QTest::newRow("not a number pays in full") << "abc" << 100.0 << "Cash" << 100.0;
}

void PosCheckoutTest::paidAmountAndDue()
{
    QFETCH(QString, received);
    QFETCH(double, paid);
    QFETCH(QString, method);
    QFETCH(double, posted);
    auto w = page();
    Dialogs::ScriptedHandler dialogs;
    addLine(*w, m_kettle, 1, 100);
    if (method != QLatin1String("Due"))
        selectAccount(*w, m_till);
    w->editReceived->setText(received);
    QVERIFY(w->completeSale(false));
    QCOMPARE(scalar(QStringLiteral("SELECT paid FROM sales")).toDouble(), paid);
    QCOMPARE(scalar(QStringLiteral("SELECT payment_method FROM sales")).toString(), method);
    // SUM over no rows is NULL; COALESCE makes it the 0 the due row expects.
    QCOMPARE(scalar(QStringLiteral("SELECT COALESCE(SUM(credit),0) FROM account_transactions")).toDouble(), posted);
    QCOMPARE(dialogs.count(Dialogs::Kind::Warning), 0);
}

// In Bangla the customer box shows the walk-in entry in Bengali: a sale to it is stored
// under the walk-in's English name, as in English, so every reader counts one walk-in. A
// file holding the Bengali words from before reads them as the walk-in once opened, and a
// customer on file of that name keeps it.
void PosCheckoutTest::walkInSaleInBanglaStoresTheWalkIn()
{
    const QString shown = LanguageManager().translate(QStringLiteral("bn"), QStringLiteral("Walk-in Customer"));
    // Without a translation the shown name would equal the English one and the rest would prove
    // nothing.
    QVERIFY(shown != QLatin1String("Walk-in Customer"));
    for (int i = 0; i < 2; ++i) {
        auto w = page();
        Dialogs::ScriptedHandler dialogs;
        addLine(*w, m_kettle, 1, 150);
        selectAccount(*w, m_till);
        // Imitates the translated window: the entry's own text and the text in the edit field are
        // both put in Bengali, while the entry stays at index 0.
        w->comboCustomer->setCurrentIndex(0);
        w->comboCustomer->setItemText(0, shown);
        w->comboCustomer->lineEdit()->setText(shown);
        // Stage 1 means the text is still known as the walk-in's; another name typed there would
        // give stage 2.
        QCOMPARE(w->checkoutStage(), 1);
        w->editReceived->setText(QStringLiteral("150"));
        QVERIFY(w->completeSale(false));
    }
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sales WHERE customer_name='Walk-in Customer' "
                                  "AND COALESCE(customer_id,'')=''")),
             2);

    // Puts the Bengali words into both sales, as in the files described above, and adds a customer
    // whose real name is the same words.
    exec(QStringLiteral("UPDATE sales SET customer_name=?"), {shown});
    exec(QStringLiteral("INSERT INTO customers (customer_id, name) VALUES ('C-BN', ?)"), {shown});
    QString err;
    QVERIFY2(!dm().createSale(header(150, QStringLiteral("C-BN")), {line(m_kettle, 1, 150)}, &err).isEmpty(),
             qPrintable(err));
    exec(QStringLiteral("UPDATE sales SET customer_name=? WHERE customer_id='C-BN'"), {shown});
    // The mending has to go by the customer id: the two sales without one get the English name,
    // the one of C-BN keeps its own.
    QVERIFY(WalkInName::mendStoredNames(dm().database(), &err));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sales WHERE customer_name='Walk-in Customer'")), 2);
    QCOMPARE(scalar(QStringLiteral("SELECT customer_name FROM sales WHERE customer_id='C-BN'")).toString(), shown);
    // The same rule for a single name: with no id it is the walk-in, with an id it is left as it
    // is.
    QCOMPARE(WalkInName::normalized(shown, QString()), QStringLiteral("Walk-in Customer"));
    QCOMPARE(WalkInName::normalized(shown, QStringLiteral("C-BN")), shown);
}

// The number above the cart is the one the sale is saved under, also after an invoice
// made on the sales page and on a page built afresh, as after a restart.
void PosCheckoutTest::shownNumberIsTheOneTheSaleGets()
{
    auto w = page();
    Dialogs::ScriptedHandler dialogs;
    const QString first = w->saleNumberLabel->text();
    QCOMPARE(first, w->m_saleNumber);
    addLine(*w, m_kettle, 1, 100);
    selectAccount(*w, m_till);
    w->editReceived->setText(QStringLiteral("100"));
    QVERIFY(w->completeSale(false));
    // The label was read before the sale, so this shows that the number was promised, not filled
    // in afterwards.
    QCOMPARE(lastSale(), first);

    // The next number is shown at once; an invoice of the sales page takes it.
    const QString second = w->saleNumberLabel->text();
    QVERIFY(second != first);
    QString err;
    // createSale returns the number it gave. It has to be the one the page shows, though the page
    // has not saved anything under it.
    QCOMPARE(dm().createSale(header(100), {line(m_kettle, 1, 100)}, &err), second);
    QVERIFY2(err.isEmpty(), qPrintable(err));

    // Shown again, and on a fresh page, the page names the number after that one.
    w->refreshData();
    const QString third = w->saleNumberLabel->text();
    QVERIFY(third != second);
    // The old page is gone before the new one is made, so the new one has to find the number for
    // itself.
    w.reset();
    auto fresh = page();
    QCOMPARE(fresh->saleNumberLabel->text(), third);
    addLine(*fresh, m_kettle, 1, 100);
    selectAccount(*fresh, m_till);
    fresh->editReceived->setText(QStringLiteral("100"));
    QVERIFY(fresh->completeSale(false));
    QCOMPARE(lastSale(), third);
    QCOMPARE(dialogs.count(Dialogs::Kind::Warning), 0);
}

void PosCheckoutTest::refusedPostingLeavesNoSale()
{
    // An account of the other branch: the posting is refused and takes the invoice with it.
    const int other = account(QStringLiteral("Other"), m_session.biz.secondBranch);
    auto w = page();
    Dialogs::ScriptedHandler dialogs;
    addLine(*w, m_kettle, 2, 100);
    // The account is put into the box by hand so that the sale can be tried with it.
    w->comboAccount->addItem(QStringLiteral("Other"), other);
    selectAccount(*w, other);
    QVERIFY(!w->completeSale(false));
    QCOMPARE(sales(), 0);
    // Nothing of the attempt may remain: no invoice, no account entry, and the 50 in stock
    // untouched, since invoice, stock and posting stand or fall together.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM account_transactions")), 0);
    QCOMPARE(stockOf(m_kettle), 50.0);
    QCOMPARE(dialogs.count(Dialogs::Kind::Critical), 1);
    QCOMPARE(dialogs.last().title, QStringLiteral("Sale Failed"));
    // The cart stays, so the cashier can choose another account and try again.
    QCOMPARE(w->m_cart.size(), 1);
}

// failStep names the printing step the recorder lets fail, and shortWrite is the number of bytes
// it says were written, with -1 in the rows that do not cut the write short. opens is whether the
// full pulse arrived; message is empty where no warning is expected.
void PosCheckoutTest::cashDrawer_data()
{
    QTest::addColumn<QString>("enabled");
    QTest::addColumn<QString>("printer");
    QTest::addColumn<QString>("failStep");
    QTest::addColumn<qint64>("shortWrite");
    QTest::addColumn<int>("method");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<QString>("message");

    QTest::newRow("switch \"true\" in a branch") << "true" << "Receipt_1" << "" << qint64(-1) << 0 << true << "";
    QTest::newRow("switch \"1\"") << "1" << "Receipt_1" << "" << qint64(-1) << 0 << true << "";
    QTest::newRow("switched off") << "0" << "Receipt_1" << "" << qint64(-1) << 0 << false << "";
    QTest::newRow("card sale keeps it shut") << "true" << "Receipt_1" << "" << qint64(-1) << 1 << false << "";
    QTest::newRow("no printer chosen")
        << "true" << " " << "" << qint64(-1) << 0 << false << "Choose the receipt printer in Settings → POS Cash Drawer.";
    QTest::newRow("printer cannot be opened") << "true" << "Receipt_1" << "open" << qint64(-1) << 0 << false
                                              << "Could not open the selected receipt printer (Windows error 5).";
    QTest::newRow("job cannot be started")
        << "true" << "Receipt_1" << "startDoc" << qint64(-1) << 0 << false
        << "Could not start the drawer command (Windows error 5). Check that the receipt printer is online.";
    QTest::newRow("page cannot be started")
        << "true" << "Receipt_1" << "startPage" << qint64(-1) << 0 << false
        << "The receipt printer did not accept the drawer pulse (Windows error 5).";
    // Four of five bytes with no Windows error: the number written has to be checked as well as
    // the call's result, hence the error 0 in the text.
    QTest::newRow("four bytes written") << "true" << "Receipt_1" << "" << qint64(4) << 0 << false
                                        << "The receipt printer did not accept the drawer pulse (Windows error 0).";
}

// The sale is saved in every row; a drawer that stays shut leads at most to a warning that names
// the sale. That is why sales() is 1 and the cart is empty whatever the printer did.
void PosCheckoutTest::cashDrawer()
{
    QFETCH(QString, enabled);
    QFETCH(QString, printer);
    QFETCH(QString, failStep);
    QFETCH(qint64, shortWrite);
    QFETCH(int, method);
    QFETCH(bool, opens);
    QFETCH(QString, message);

    QVERIFY(dm().branchSettingsScoped());
    QVERIFY(dm().setBranchSetting(QStringLiteral("cash_drawer_enabled"), enabled));
    QVERIFY(dm().setBranchSetting(QStringLiteral("cash_drawer_printer"), printer));
    m_printLog.failStep = failStep;
    m_printLog.shortWrite = shortWrite;
    auto w = page();
    Dialogs::ScriptedHandler dialogs;
    addLine(*w, m_kettle, 1, 100);
    w->m_paymentIndex = method;
    selectAccount(*w, m_till);
    QVERIFY(w->completeSale(false));
    QCOMPARE(sales(), 1);
    QCOMPARE(m_printLog.bytes == kPulse, opens);
    const QList<Dialogs::Request> warnings = dialogs.requests(Dialogs::Kind::Warning);
    if (message.isEmpty()) {
        QCOMPARE(warnings.size(), 0);
    } else {
        QCOMPARE(warnings.size(), 1);
        QCOMPARE(warnings.first().title, QStringLiteral("Cash Drawer"));
        QCOMPARE(warnings.first().text,
                 QStringLiteral("Sale %1 was saved, but the cash drawer did not open.\n%2").arg(lastSale(), message));
    }
    QVERIFY(w->m_cart.isEmpty());
}

// No ends the sale with nothing saved. The two Yes rows differ in the money: an empty box is paid
// in full, 0 makes a due.
void PosCheckoutTest::pharmacyConfirmation_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("received");
    QTest::addColumn<bool>("saved");
    QTest::addColumn<QString>("method");
    QTest::newRow("Yes, paid") << int(QMessageBox::Yes) << "" << true << "Cash";
    QTest::newRow("Yes, nothing received is a due") << int(QMessageBox::Yes) << "0" << true << "Due";
    QTest::newRow("No") << int(QMessageBox::No) << "" << false << "";
}

void PosCheckoutTest::pharmacyConfirmation()
{
    QFETCH(int, answer);
    QFETCH(QString, received);
    QFETCH(bool, saved);
    QFETCH(QString, method);
    exec(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('business_mode','Pharmacy')"));
    QList<PosPharmacy::SaleRequest> requests;
    QList<QSet<QString>> granted;
    // Takes the place of the pharmacy's posting. It refuses with a CONFIRM code until RX is among
    // the granted confirmations, so the page has to ask the pharmacist and call a second time with
    // the answer.
    PosPharmacy::setSaleBackend([&](const PosPharmacy::SaleRequest& r, const QSet<QString>& g, QString* err) {
        requests.append(r);
        granted.append(g);
        if (!g.contains(QStringLiteral("RX"))) {
            *err = QStringLiteral("CONFIRM:RX");
            return QString();
        }
        return QStringLiteral("PH-1");
    });
    auto w = page();
    Dialogs::ScriptedHandler dialogs;
    dialogs.answerButton(QMessageBox::StandardButton(answer));
    // 2 at a rate of 0.1 are 2 / 0.1 = 20 base units, and 20 x 5 = 100 is the amount due.
    addLine(*w, m_kettle, 2, 5, 0.1);
    selectAccount(*w, m_till);
    w->editReceived->setText(received);
    // Read before the sale, as the page may show another number after it.
    const QString number = w->m_saleNumber;
    QCOMPARE(w->completeSale(false), saved);

    const QList<Dialogs::Request> questions = dialogs.requests(Dialogs::Kind::Question);
    QCOMPARE(questions.size(), 1);
    QCOMPARE(questions.first().title, QStringLiteral("Pharmacist confirmation"));
    QCOMPARE(questions.first().text, QStringLiteral("A prescription is required and has been checked?"));
    QCOMPARE(requests.size(), saved ? 2 : 1);
    QCOMPARE(requests.first().lines.size(), 1);
    QCOMPARE(requests.first().lines.first().qty, 20.0);
    QCOMPARE(requests.first().lines.first().unitPrice, 5.0);
    QCOMPARE(requests.first().customerName, QStringLiteral("Walk-in Customer"));
    QCOMPARE(requests.first().notes, QStringLiteral("POS %1").arg(number));
    QCOMPARE(dialogs.count(Dialogs::Kind::Warning), 0);
    if (saved) {
        QCOMPARE(requests.first().paymentMethod, method);
        QCOMPARE(requests.first().paid, method == QLatin1String("Due") ? 0.0 : 100.0);
        QVERIFY(granted.last().contains(QStringLiteral("RX")));
        QCOMPARE(dialogs.count(Dialogs::Kind::Information), 1);
        QVERIFY(dialogs.last().text.startsWith(QStringLiteral("Pharmacy sale PH-1 saved.\nTotal: ")));
        QVERIFY(w->m_cart.isEmpty());
    } else {
        QCOMPARE(dialogs.count(Dialogs::Kind::Information), 0);
        QCOMPARE(w->m_cart.size(), 1);
        // The Kettle was put in without the medicine mark; in Pharmacy mode the line carries it by
        // now, and it stays in the cart after the refusal.
        QVERIFY(w->m_cart.first().isMedicine);
    }
    QCOMPARE(sales(), 0); // the stand-in saves nothing itself
}

// A pharmacy sale names its customer as an ordinary sale does: the chosen customer's
// name without the phone shown beside it, or the name typed for a walk-in.
void PosCheckoutTest::pharmacySaleNamesTheCustomer()
{
    exec(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('business_mode','Pharmacy')"));
    exec(QStringLiteral("INSERT INTO customers (customer_id, name, phone) VALUES ('C-PH', 'Karim', '0171')"));
    QList<PosPharmacy::SaleRequest> requests;
    PosPharmacy::setSaleBackend([&](const PosPharmacy::SaleRequest& r, const QSet<QString>&, QString*) {
        requests.append(r);
        return QStringLiteral("PH-%1").arg(requests.size());
    });
    auto w = page();
    Dialogs::ScriptedHandler dialogs;
    w->reloadCustomers();
    const int karim = w->comboCustomer->findData(QStringLiteral("C-PH"));
    // Above 0 rules out both a missing entry, -1, and the walk-in entry at 0.
    QVERIFY(karim > 0);
    w->comboCustomer->setCurrentIndex(karim);
    addLine(*w, m_kettle, 1, 5);
    selectAccount(*w, m_till);
    QVERIFY(w->completeSale(false));
    w->comboCustomer->setCurrentIndex(0);
    // A name typed over the walk-in entry: it goes into the request with no customer id.
    w->comboCustomer->lineEdit()->setText(QStringLiteral("Rahim"));
    addLine(*w, m_kettle, 1, 5);
    selectAccount(*w, m_till);
    QVERIFY(w->completeSale(false));
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests.at(0).customerId, QStringLiteral("C-PH"));
    QCOMPARE(requests.at(0).customerName, QStringLiteral("Karim"));
    QCOMPARE(requests.at(1).customerId, QString());
    QCOMPARE(requests.at(1).customerName, QStringLiteral("Rahim"));
}

void PosCheckoutTest::hybridSaleBooksBaseUnits()
{
    exec(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('business_mode','Hybrid')"));
    const int napa = stockedItem(QStringLiteral("Napa"), 30);
    exec(QStringLiteral("INSERT INTO medicine_details(uuid,item_id) VALUES(?,?)"), {Pharmacy::newUuid(), napa});
    const int wh = dm().getMainWarehouseId();
    QVERIFY(wh > 0);
    Pharmacy::StockEngine engine(dm().database());
    QVERIFY2(engine.openingStock(napa, wh, 30, 1, 5, QStringLiteral("NB-1"), inDays(300)), qPrintable(engine.lastError()));

    auto w = page();
    Dialogs::ScriptedHandler dialogs;
    // This line is marked as a medicine and the Kettle's is not: 2 / 0.1 = 20 tablets come off the
    // batch, 30 - 20 = 10 remain, and the Kettle adds nothing to the batch sum.
    addLine(*w, napa, 2, 2, 0.1, true); // 2 strips of 10 tablets
    addLine(*w, m_kettle, 1, 100);
    selectAccount(*w, m_till);
    QVERIFY(w->completeSale(false));
    const QString saleId = lastSale();
    QCOMPARE(scalar(QStringLiteral("SELECT SUM(qty) FROM sale_line_batches WHERE sale_id=?"), {saleId}).toDouble(),
             20.0);
    QCOMPARE(scalar(QStringLiteral("SELECT SUM(qty_good) FROM batch_warehouse_stock")).toDouble(), 10.0);
    QCOMPARE(dialogs.count(Dialogs::Kind::Warning), 0);
}

void PosCheckoutTest::hybridShortBatchRefusesTheSale()
{
    // A medicine line its batches cannot cover refuses the whole sale: no invoice stands
    // with its item stock taken and its batches untouched.
    exec(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('business_mode','Hybrid')"));
    const int napa = stockedItem(QStringLiteral("Napa"), 30);
    const int seclo = stockedItem(QStringLiteral("Seclo"), 30);
    for (int id : {napa, seclo})
        exec(QStringLiteral("INSERT INTO medicine_details(uuid,item_id) VALUES(?,?)"), {Pharmacy::newUuid(), id});
    const int wh = dm().getMainWarehouseId();
    Pharmacy::StockEngine engine(dm().database());
    QVERIFY(engine.openingStock(napa, wh, 30, 1, 5, QStringLiteral("NB-1"), inDays(300)));
    // 30 in the item's stock but 3 in the batch: the 5 sold below pass the one and fail the other.
    QVERIFY(engine.openingStock(seclo, wh, 3, 1, 5, QStringLiteral("SB-1"), inDays(300)));
    const int sales = count(QStringLiteral("SELECT COUNT(*) FROM sales"));

    auto w = page();
    Dialogs::ScriptedHandler dialogs;
    // Napa's 10 are covered and its line comes first, so whatever was booked for it has to be
    // undone when Seclo is refused.
    addLine(*w, napa, 10, 2, 1, true);
    addLine(*w, seclo, 5, 2, 1, true);
    addLine(*w, m_kettle, 1, 100);
    selectAccount(*w, m_till);
    QVERIFY(!w->completeSale(false));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sales")), sales);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sale_line_batches")), 0);
    QCOMPARE(scalar(QStringLiteral("SELECT SUM(qty_good) FROM batch_warehouse_stock")).toDouble(), 33.0);
    QCOMPARE(stockOf(seclo), 30.0);
    QCOMPARE(w->m_cart.size(), 3);
    const QList<Dialogs::Request> refused = dialogs.requests(Dialogs::Kind::Critical);
    QCOMPARE(refused.size(), 1);
    QCOMPARE(refused.first().title, QStringLiteral("Sale Failed"));
    QVERIFY2(refused.first().text.startsWith(QStringLiteral("Seclo: Insufficient sellable stock")),
             qPrintable(refused.first().text));
}

void PosCheckoutTest::completionCostStaysWithTheSale()
{
    // The same sale in a small shop and in one with many more items and accounts runs the
    // same statements: only the sold items and the account the money went to are read again.
    auto statementsOfOneSale = [this] {
        auto w = page();
        Dialogs::ScriptedHandler dialogs;
        addLine(*w, m_kettle, 1, 100);
        selectAccount(*w, m_till);
        StatementCounter counter(dm().database());
        if (!w->completeSale(false))
            return QStringList();
        return counter.statements();
    };
    // A short-lived setting cache may lapse between two sales on a loaded machine and add a
    // read to one of them: each shop's figure is the fewer of two sales.
    auto fewerOfTwo = [&] {
        const QStringList first = statementsOfOneSale();
        const QStringList second = statementsOfOneSale();
        return second.size() < first.size() ? second : first;
    };
    QVERIFY(!statementsOfOneSale().isEmpty()); // first-sale set-up (number marks, account identity) out of the way
    const QStringList small = fewerOfTwo();
    QVERIFY(!small.isEmpty());
    // The new items are not sold and the new accounts get no money, so they must not add a
    // statement.
    for (int i = 0; i < 60; ++i) {
        newItem(QStringLiteral("Filler %1").arg(i));
        account(QStringLiteral("Account %1").arg(i), m_session.biz.mainBranch);
    }
    const QStringList large = fewerOfTwo();
    // removeOne takes out one match at a time, so a statement run three times against two leaves
    // one behind. The two lists serve the message; the check itself compares the counts.
    QStringList onlyLarge = large;
    for (const QString& sql : small)
        onlyLarge.removeOne(sql);
    QStringList onlySmall = small;
    for (const QString& sql : large)
        onlySmall.removeOne(sql);
    QVERIFY2(large.size() == small.size(),
             qPrintable(QStringLiteral("%1 statements against %2; only in the larger shop: %3; only in the smaller: %4")
                            .arg(large.size())
                            .arg(small.size())
                            .arg(onlyLarge.join(QStringLiteral(" | ")), onlySmall.join(QStringLiteral(" | ")))));
}

ORVANE_TEST_MAIN(PosCheckoutTest)
#include "tst_poscheckout.moc"
