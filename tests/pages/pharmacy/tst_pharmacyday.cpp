// A pharmacy's day of selling, through every screen that saves a sale: each takes its
// medicines out of their batches in the sale's own posting, so the item's stock, its
// batches' stock and each batch's movements agree after every sale, and the pharmacy's
// figures follow the shelf.

#include "support/pharmacyshopfixture.h"
#include "support/testmain.h"

#include "companion/mobilebridge.h"
#include "pages/installment/installmentwidget.h"
#include "pages/inventory/stockadjustmentdialog.h"
#include "pages/pos/posproductcard.h"
#include "pages/pos/poswidget.h"
#include "pages/sales/saleswidget.h"
#include "data/postingreads.h"
#include "pharmacy/pharmacydashboard.h"
#include "pharmacy/pharmacyreports.h"
#include "pharmacy/pharmacystockcheck.h"
#include "ui/scripteddialogs.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>

using namespace PharmacyShopFixture;

namespace {

// Header of an unpaid sale: paid is 0 and the method is Due, so the whole total stays owing. The
// total is not added up from lines; the caller passes it, as 20 for 10 tablets at 2.
QVariantMap dayHeader(double total, const QString& customerId = QStringLiteral("C-1"))
{
    return {{QStringLiteral("customer_id"), customerId},
            {QStringLiteral("customer_name"), QStringLiteral("Karim")},
            {QStringLiteral("customer_phone"), QStringLiteral("01711000000")},
            {QStringLiteral("sale_date"), QDate::currentDate().toString(Qt::ISODate)},
            {QStringLiteral("subtotal"), total},
            {QStringLiteral("discount"), 0},
            {QStringLiteral("total"), total},
            {QStringLiteral("paid"), 0},
            {QStringLiteral("payment_method"), QStringLiteral("Due")}};
}

// The name is read from the items table, so the item has to be saved before a line is built for
// it. The line total is qty times price, 10 at 2 giving 20, the figure the caller also hands to
// dayHeader.
QVariantMap dayLine(int itemId, double qty, double price)
{
    return {{QStringLiteral("item_id"), itemId},
            {QStringLiteral("item_name"), scalar(QStringLiteral("SELECT name FROM items WHERE id=?"), {itemId})},
            {QStringLiteral("qty"), qty},
            {QStringLiteral("unit_price"), price},
            {QStringLiteral("line_total"), qty * price}};
}

} // namespace

// All tests start from the shelf that init() lays out: 100 of NAP-A expiring in 25 days and 100 of
// NAP-B in 400, both of Napa at 2 each. A test changes that stock through sellThrough() or
// adjustNapa(), then compares the item's figure with the batches' through checkAgrees(). The
// expected numbers are hand sums from those 200 tablets, so changing a quantity, price or expiry
// in init() changes them throughout.
class TstPharmacyDay : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls this before each test function and again before each data row, so one row's
    // sale never lowers the stock the next one starts from.
    void init();
    // Runs after each test function or row even when a check in it failed, so a half-finished test
    // does not hand its environment on.
    void cleanup() { m_env.reset(); }

    // QtTest pairs this slot with the test of the same name by its _data ending and runs that test
    // once per row.
    void everySalePathTakesItsBatches_data();
    void everySalePathTakesItsBatches();
    void aSaleItsBatchesCannotCoverLeavesNothing();
    void pulledSaleLeavesBatchesToTheirMovements();
    void stockCheckSaysWhenTheTwoDisagree();
    void aPharmacyDay();
    void stockAdjustmentMovesTheBatches_data();
    void stockAdjustmentMovesTheBatches();
    void stockAdjustmentThatBatchesCannotTakeLeavesNothing();
    void stockAdjustmentBeyondTheBatchesTakesUnbatchedStock();
    void stockAdjustmentPageNamesTheBatch();
    void deletingASaleQueuesItsBatchesBack();
    void medicineCardShowsWhatCanBeSold();

private:
    // A stock adjustment of Napa as the Stock Adjustment page posts it; its number.
    QString adjustNapa(const QString& type, const QString& reason, double qty, qint64 batchId, QString* err,
                       int itemId = 0);
    // Looks up by batch number alone, which is enough while the two batches of init() have
    // different numbers. A null result turns into 0, which adjustNapa() takes as no batch picked.
    qint64 batchId(const QString& batchNo) const
    {
        return scalar(QStringLiteral("SELECT id FROM medicine_batches WHERE batch_no=?"), {batchNo}).toLongLong();
    }
    // Sums the damaged bucket over all batches and warehouses. Damaged tablets are left out of
    // batchGood(), so a test that moves stock between buckets has to check both.
    double damagedStock() const
    {
        return num(QStringLiteral("SELECT COALESCE(SUM(qty_damaged),0) FROM batch_warehouse_stock"));
    }
    // Sells `qty` of Napa through the screen `path` names; the sale's number.
    QString sellThrough(const QString& path, double qty);
    // Item stock, the batches' good stock and every batch's movements agree at `expected`.
    void checkAgrees(double expected);
    // Adds up the good bucket of one batch across warehouses. COALESCE turns the null sum of a
    // batch with no stock rows into 0.
    double batchGood(const QString& batchNo) const
    {
        return num(QStringLiteral("SELECT COALESCE(SUM(s.qty_good),0) FROM batch_warehouse_stock s JOIN medicine_batches b "
                                  "ON b.id=s.batch_id WHERE b.batch_no=?"),
                   {batchNo});
    }
    // The item's own figure for the branch, asked of the database layer and not summed from
    // batches. That makes it a second source to hold against batchGood().
    double itemStock(int item) const
    {
        return DatabaseManager::instance().branchStock(item, m_shop.branch);
    }

    // Held by pointer so that init() can build a new environment for each run and cleanup() can
    // drop it.
    std::unique_ptr<TestEnvironment> m_env;
    // Filled by openPharmacyShop(). Item stock is kept by its branch and batch stock by its store,
    // so the tests need both.
    PharmacyShop m_shop;
    // Item id of Napa, set by init(); 0 until the medicine has been added.
    int m_napa = 0;
    int m_till = 0;
};

// NAP-A expired yesterday and 10 of NAP-B were found damaged: of the 200 on the shelf 90
// can be sold, and the medicine's card on the point of sale says so.
void TstPharmacyDay::medicineCardShowsWhatCanBeSold()
{
    // Written straight to the batch row: the tablets stay on the shelf and in the item's stock of
    // 200, and just their fitness for sale changes.
    QVERIFY(exec(QStringLiteral("UPDATE medicine_batches SET expiry_date=? WHERE batch_no='NAP-A'"),
                 {QDate::currentDate().addDays(-1).toString(Qt::ISODate)}));
    // Moves 10 from one bucket to the other, so NAP-B still holds 100 in all. No movement is
    // written for it, so the movement comparison in checkAgrees() would not hold here and is not
    // made.
    QVERIFY(exec(QStringLiteral("UPDATE batch_warehouse_stock SET qty_good=qty_good-10, qty_damaged=qty_damaged+10 "
                                "WHERE batch_id=(SELECT id FROM medicine_batches WHERE batch_no='NAP-B')")));
    PosWidget w;
    w.resize(1280, 720);
    w.show();
    w.refreshData();
    // Keeps the event loop running until the product list is filled, as it may still be empty when
    // refreshData() returns.
    QTRY_VERIFY(!w.m_shownItems.isEmpty());
    // Starts at a value no stock figure here can equal, so a list without Napa fails the
    // comparison below.
    double shown = -1;
    for (const QVariantMap& item : std::as_const(w.m_shownItems))
        if (item.value(QStringLiteral("id")).toInt() == m_napa)
            shown = item.value(QStringLiteral("stock")).toDouble();
    // 200 on the shelf, less 100 expired in NAP-A, less 10 damaged in NAP-B.
    QCOMPARE(shown, 90.0);
    QStringList cards;
    for (const PosProductCard* card : w.findChildren<PosProductCard*>())
        cards << card->content().stock;
    // With no cards the loop below would check nothing and pass.
    QVERIFY(!cards.isEmpty());
    // Napa is the one product this shop has, so each card must show its 90. The space after the
    // number keeps a 900 from matching.
    for (const QString& card : std::as_const(cards))
        QVERIFY2(card.startsWith(QStringLiteral("In Stock (90 ")), qPrintable(card));
}

// The order matters: batches need the item id and the shop's store, so the shop is opened first,
// then the medicine is added, then its stock. A failed QVERIFY returns at once and leaves the
// later steps undone.
void TstPharmacyDay::init()
{
    m_env = std::make_unique<TestEnvironment>();
    QVERIFY(openPharmacyShop(&m_shop));
    MedicineFacts napa;
    napa.name = QStringLiteral("Napa");
    napa.unit = pharmacyUnit(QStringLiteral("Tablet"), QStringLiteral("Tab"));
    napa.salePrice = 2;
    napa.mrp = 2.5;
    m_napa = addPharmacyMedicine(napa);
    QVERIFY(m_napa > 0);
    // The sales invoice path finds the medicine by this SKU. The minimum of 100 is what makes 92
    // tablets count as low stock in aPharmacyDay().
    exec(QStringLiteral("UPDATE items SET sku='NAPA-500', item_type='Medicine', min_stock=100 WHERE id=?"), {m_napa});
    // The branch row carries a sale price of its own; it gets the same 2, the price all hand sums
    // use.
    exec(QStringLiteral("UPDATE item_branches SET sale_price=2 WHERE item_id=?"), {m_napa});
    // One batch expiring within the month, one next year.
    QVERIFY(stockPharmacyBatch(m_napa, m_shop.store, QStringLiteral("NAP-A"), 100, pharmacyExpiry(25)) > 0);
    // The later expiry puts NAP-B second in line: a sale of 120 empties NAP-A and takes 20 here.
    QVERIFY(stockPharmacyBatch(m_napa, m_shop.store, QStringLiteral("NAP-B"), 100, pharmacyExpiry(400)) > 0);
    // The customer whom the sale paths name by id; it has to exist before a form can select it.
    QVERIFY(addPharmacyCustomer(QStringLiteral("C-1"), QStringLiteral("Karim"), QStringLiteral("01711000000")));
    m_till = addPharmacyAccount(QStringLiteral("Till"));
    // Stocking a batch must raise the item's stock too. If it did not, all later sums would start
    // from a wrong figure.
    QCOMPARE(itemStock(m_napa), 200.0);
}

// Holds four figures to the same number: the item's stock, the good stock of the two batches, the
// movements behind each batch, and the program's own stock check. It suits a shelf where all stock
// is in batches; tests that keep tablets outside them compare the figures one by one.
void TstPharmacyDay::checkAgrees(double expected)
{
    QCOMPARE(itemStock(m_napa), expected);
    // Names the two batches of init(), so stock put into a third one would not be counted here.
    QCOMPARE(batchGood(QStringLiteral("NAP-A")) + batchGood(QStringLiteral("NAP-B")), expected);
    // Counts batch and warehouse rows whose good stock differs from the sum of their good
    // movements, as +100 and -20 must leave 80. COALESCE compares a batch without movements
    // against 0, where a null would drop it from the count unnoticed. The tolerance absorbs
    // rounding in sums of fractions.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM batch_warehouse_stock s WHERE ABS(s.qty_good - COALESCE((SELECT "
                                  "SUM(m.qty_delta) FROM medicine_batch_movements m WHERE m.batch_id=s.batch_id AND "
                                  "m.warehouse_id=s.warehouse_id AND m.bucket='good'),0)) > 0.0001")),
             0);
    QCOMPARE(Pharmacy::StockCheck::run(db()).total, 0);
}

// Drives one way of saving a sale and gives back its number, or an empty string if nothing was
// saved. Paths whose call returns a number hand it straight back; the form paths run on to the
// end, where the new sale is found in the table. All of them sell at 2 each, so totals can be
// added across paths.
QString TstPharmacyDay::sellThrough(const QString& path, double qty)
{
    DatabaseManager& dm = DatabaseManager::instance();
    // Made before any screen and so destroyed after it: message boxes raised while a form saves or
    // closes are still caught, and their texts can be printed below.
    Dialogs::ScriptedHandler dialogs;
    // Highest row id before selling; 0 for an empty table, so the first sale ever also counts as
    // new at the end.
    const QString before = scalar(QStringLiteral("SELECT COALESCE(MAX(id),0) FROM sales")).toString();
    QString err;
    if (path == QLatin1String("sales invoice")) {
        SalesWidget w;
        w.refreshData();
        w.startNewSale();
        // Selects by the customer id stored with the entry, so the wording shown in the box does
        // not matter.
        w.comboCustomer->setCurrentIndex(w.comboCustomer->findData(QStringLiteral("C-1"), Qt::UserRole));
        // The search text is the SKU set in init() and has to match one item, since the next check
        // wants exactly one line.
        w.itemSearch->setText(QStringLiteral("NAPA-500"));
        w.onSearchItem();
        if (w.m_lines.size() != 1)
            return {};
        // The quantity goes in through the line's spin box, as a cashier would enter it, so the
        // form hears of the change by the box's own signal.
        w.linesTable->cellWidget(0, 3)->findChild<QDoubleSpinBox*>(QStringLiteral("lineQty"))->setValue(qty);
        w.m_paidAmountEdited = true;
        // Nothing paid: the whole sale stays on the customer's account.
        w.spinPaid->setValue(0);
        w.onSaveSale();
    } else if (path == QLatin1String("sales invoice edit")) {
        // Saves a sale of 10 first, so that there is one to edit. Raised to 120, the sale must
        // have taken 120 in all: the first 10 may not be counted again, which would leave 70 on
        // the shelf where 80 is right.
        const QString saleId = dm.createSale(dayHeader(20), {dayLine(m_napa, 10, 2)}, &err);
        if (saleId.isEmpty())
            return {};
        SalesWidget w;
        w.refreshData();
        w.performDashboardSaleAction(saleId, QStringLiteral("edit"));
        w.linesTable->cellWidget(0, 3)->findChild<QDoubleSpinBox*>(QStringLiteral("lineQty"))->setValue(qty);
        w.onSaveSale();
        return saleId;
    } else if (path == QLatin1String("quotation turned into an invoice")
               || path == QLatin1String("sale order turned into an invoice")) {
        // The two documents take the same steps and differ in tables, key column and first status,
        // so one branch serves both and picks the SQL by the path's first word.
        const bool quotation = path.startsWith(QLatin1String("quotation"));
        const QString docId = quotation ? QStringLiteral("Q-1") : QStringLiteral("SO-1");
        // The document is written straight to its table; the test is about turning it into a sale,
        // not about the screen that makes it. For 120 tablets its total is 240.
        exec(quotation ? QStringLiteral("INSERT INTO quotations (quotation_id, customer_id, customer_name, total, status, "
                                        "branch_id) VALUES (?, 'C-1', 'Karim', ?, 'Draft', ?)")
                       : QStringLiteral("INSERT INTO sale_orders (order_id, customer_id, customer_name, total, status, "
                                        "branch_id) VALUES (?, 'C-1', 'Karim', ?, 'Pending', ?)"),
             {docId, qty * 2, m_shop.branch});
        exec(quotation ? QStringLiteral("INSERT INTO quotation_lines (quotation_id, item_id, item_name, qty, unit_price, "
                                        "line_total) VALUES (?, ?, 'Napa', ?, 2, ?)")
                       : QStringLiteral("INSERT INTO sale_order_lines (order_id, item_id, item_name, qty, unit_price, "
                                        "line_total) VALUES (?, ?, 'Napa', ?, 2, ?)"),
             {docId, m_napa, qty, qty * 2});
        // Carries a payment method and nothing else, so customer, lines and total have to come
        // from the stored document.
        const QVariantMap header{{QStringLiteral("payment_method"), QStringLiteral("Due")}};
        return quotation ? dm.convertQuotationToSale(docId, header, &err) : dm.convertSaleOrderToSale(docId, header, &err);
    } else if (path == QLatin1String("quotation opened in the invoice form")) {
        // Numbered apart from the Q-1 of the direct conversion, so one test can use both paths.
        exec(QStringLiteral("INSERT INTO quotations (quotation_id, customer_id, customer_name, total, status, branch_id) "
                            "VALUES ('Q-2', 'C-1', 'Karim', ?, 'Draft', ?)"),
             {qty * 2, m_shop.branch});
        exec(QStringLiteral("INSERT INTO quotation_lines (quotation_id, item_id, item_name, qty, unit_price, line_total) "
                            "VALUES ('Q-2', ?, 'Napa', ?, 2, ?)"),
             {m_napa, qty, qty * 2});
        SalesWidget w;
        w.refreshData();
        // Loads the quotation into the form and leaves it unsaved; the sale comes from the form's
        // own save below, not from the conversion call.
        w.startSaleFromDocument(QStringLiteral("Quotation"), QStringLiteral("Q-2"));
        w.m_paidAmountEdited = true;
        w.spinPaid->setValue(0);
        w.onSaveSale();
    } else if (path == QLatin1String("installment sale")) {
        InstallmentWidget page;
        page.startNewInstallmentSale();
        if (!page.selectCustomer(QStringLiteral("C-1")))
            return {};
        page.productPriceSpin->setValue(2);
        page.addCartLine(dm.getItem(m_napa, false), {}, 0, 1, qty);
        // Without interest the sale stays at quantity times 2, which the sales total in
        // aPharmacyDay() counts on.
        page.interestMethodCombo->setCurrentIndex(page.interestMethodCombo->findData(QStringLiteral("None")));
        page.countSpin->setValue(3);
        // The answer is queued before the click, because the dialog opens while the click is still
        // being handled.
        dialogs.answerDialog(QDialog::Rejected); // the invoice preview
        page.btnConfirm->click();
    } else if (path == QLatin1String("companion sale")) {
        MobileBridge bridge;
        QVariantMap header = dayHeader(qty * 2);
        header.insert(QStringLiteral("account_id"), 0);
        // The lines are plain maps, and the bridge answers with the sale's number or an empty
        // string. The reason for a refusal is not in err but in lastError(), so it is printed
        // here.
        const QString id =
            bridge.createSale(header, {QVariantMap{{QStringLiteral("item_id"), m_napa},
                                                   {QStringLiteral("item_name"), QStringLiteral("Napa")},
                                                   {QStringLiteral("qty"), qty},
                                                   {QStringLiteral("unit_price"), 2},
                                                   {QStringLiteral("line_total"), qty * 2}}});
        if (id.isEmpty())
            qWarning().noquote() << "companion:" << bridge.lastError();
        return id;
    } else if (path == QLatin1String("point of sale") || path == QLatin1String("point of sale, mixed cart")) {
        // Stays 0 for the plain cart and serves below as the sign that there is soap to add.
        int soap = 0;
        if (path.endsWith(QLatin1String("mixed cart"))) {
            // The mode is changed before the widget is built, so the screen starts out in it. Soap
            // has no batches, so the cart mixes a line that takes from batches with one that does
            // not.
            exec(QStringLiteral("UPDATE settings SET value='Hybrid' WHERE key='business_mode'"));
            soap = BranchFixture::addItem(QStringLiteral("Soap"));
            assignItem(soap, m_shop.branch);
            setStock(soap, m_shop.branch, 10);
        }
        PosWidget w;
        w.resize(1280, 720);
        w.show();
        w.refreshData();
        w.onProductCardClicked(m_napa);
        // A click that added nothing would leave no row 0 to set the quantity on.
        if (w.m_cart.size() != 1)
            return {};
        // Row 0 is Napa because soap joins the cart after this; added earlier, soap could take the
        // quantity meant for the medicine.
        w.onQtyChanged(0, qty);
        w.showCartQuantity(0);
        if (soap > 0)
            w.onProductCardClicked(soap);
        w.editReceived->setText(QStringLiteral("0"));
        // The last dialog's text tells why the sale was refused. The list is checked first, since
        // last() may not be called on an empty one.
        if (!w.completeSale(false))
            qWarning().noquote() << "point of sale:"
                                 << (dialogs.requests().isEmpty() ? QString() : dialogs.requests().last().text);
    } else if (path == QLatin1String("pharmacy counter")) {
        // No screen here: the sale goes directly to the pharmacy service, which returns the number
        // itself.
        Pharmacy::SaleIn in;
        in.customerId = QStringLiteral("C-1");
        in.customerName = QStringLiteral("Karim");
        in.lines << Pharmacy::SaleLineIn{m_napa, qty, 2, {}, {}};
        return Pharmacy::PharmacyService::instance().sale(in, &err);
    }
    if (!err.isEmpty())
        qWarning().noquote() << path << err;
    // Prints what the form warned about, so a failed row shows the reason and not just an empty
    // sale number.
    for (const Dialogs::Request& r : dialogs.requests(Dialogs::Kind::Warning))
        qWarning().noquote() << path << r.title << r.text;
    // Takes the newest sale whose id lies above the mark set at the start. If the form saved
    // nothing the result is empty, and an older sale is never mistaken for this one.
    return scalar(QStringLiteral("SELECT sale_id FROM sales WHERE id>? ORDER BY id DESC LIMIT 1"), {before}).toString();
}

void TstPharmacyDay::everySalePathTakesItsBatches_data()
{
    QTest::addColumn<QString>("path");
    // These words must match the comparisons in sellThrough() letter for letter. A name it does
    // not know sells nothing and fails the row on its empty number.
    for (const char* path :
         {"sales invoice", "sales invoice edit", "quotation turned into an invoice", "sale order turned into an invoice",
          "quotation opened in the invoice form", "installment sale", "companion sale", "point of sale",
          "point of sale, mixed cart", "pharmacy counter"})
        QTest::newRow(path) << QString::fromLatin1(path);
}

void TstPharmacyDay::everySalePathTakesItsBatches()
{
    // 120 tablets from two batches of 100: the one expiring first goes whole, then 20 of the next.
    QFETCH(QString, path);
    const QString saleId = sellThrough(path, 120);
    QVERIFY2(!saleId.isEmpty(), qPrintable(path));
    // The batch lines of the sale must add up to its quantity. For the edited invoice this also
    // shows that its first 10 were replaced and not added to, which would give 130.
    QCOMPARE(num(QStringLiteral("SELECT SUM(qty) FROM sale_line_batches WHERE sale_id=?"), {saleId}), 120.0);
    QCOMPARE(batchGood(QStringLiteral("NAP-A")), 0.0);
    QCOMPARE(batchGood(QStringLiteral("NAP-B")), 80.0);
    checkAgrees(80);
}

void TstPharmacyDay::aSaleItsBatchesCannotCoverLeavesNothing()
{
    // 20 tablets on the shelf outside any batch: the item holds 220, the batches 200. A sale
    // of 210 through the invoice form is refused whole.
    setStock(m_napa, m_shop.branch, 220);
    const int sales = count(QStringLiteral("SELECT COUNT(*) FROM sales"));
    // 210 is within the item's 220, so it is the batches' 200 that must refuse it. The companion
    // path hands back the bridge's own answer, which is empty on refusal.
    QVERIFY(sellThrough(QStringLiteral("companion sale"), 210).isEmpty());
    // The count is unchanged, so no sale was left behind without its stock.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sales")), sales);
    QCOMPARE(itemStock(m_napa), 220.0);
    QCOMPARE(batchGood(QStringLiteral("NAP-A")) + batchGood(QStringLiteral("NAP-B")), 200.0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sale_line_batches")), 0);
}

void TstPharmacyDay::pulledSaleLeavesBatchesToTheirMovements()
{
    // A sale from another device: its item stock comes with it, its batch movements arrive
    // as their own records; the posting books nothing of its own.
    DatabaseManager& dm = DatabaseManager::instance();
    QVariantMap header = dayHeader(20);
    // These keys mark the sale as one made elsewhere. The same header without them would be posted
    // as a sale of this shop and take 10 from NAP-A.
    header.insert(QStringLiteral("_sync_remote_import"), true);
    header.insert(QStringLiteral("_sync_remote_id"), QStringLiteral("REMOTE-1"));
    header.insert(QStringLiteral("branch_id"), m_shop.branch);
    QString err;
    QString saleId;
    {
        // The block limits the guard to this one call; the checks after it run outside the guard.
        const DatabaseManager::RemoteApplyGuard applying;
        saleId = dm.createSale(header, {dayLine(m_napa, 10, 2)}, &err);
    }
    QVERIFY2(!saleId.isEmpty(), qPrintable(err));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sale_line_batches")), 0);
    // 10 were sold, yet the batches keep their 200 until the movements for that sale arrive.
    QCOMPARE(batchGood(QStringLiteral("NAP-A")) + batchGood(QStringLiteral("NAP-B")), 200.0);
}

void TstPharmacyDay::stockCheckSaysWhenTheTwoDisagree()
{
    // A file from before: 120 sold off the item, none off its batches.
    setStock(m_napa, m_shop.branch, 80);
    const Pharmacy::StockCheck::Result found = Pharmacy::StockCheck::run(db());
    QVERIFY(found.ran);
    // The two batches belong to one item, so their shortfall is reported once, with the batch
    // stock summed to 200.
    QCOMPARE(found.total, 1);
    QCOMPARE(found.first.first().itemName, QStringLiteral("Napa"));
    QCOMPARE(found.first.first().itemStock, 80.0);
    QCOMPARE(found.first.first().batchStock, 200.0);
    const QString text = Pharmacy::StockCheck::message(found);
    // The message names the item, its branch and both figures, enough to find the shelf to count.
    QVERIFY2(text.contains(QStringLiteral("Napa (Dhanmondi): item stock 80, batches 200")), qPrintable(text));
    // Stock kept outside any batch is no disagreement.
    setStock(m_napa, m_shop.branch, 230);
    // The check works in one direction: item stock below the batches is reported, as 80 against
    // 200, while 230 against 200 is taken as 30 tablets in no batch.
    QCOMPARE(Pharmacy::StockCheck::run(db()).total, 0);
    QVERIFY(Pharmacy::StockCheck::message(Pharmacy::StockCheck::run(db())).isEmpty());
}

void TstPharmacyDay::aPharmacyDay()
{
    // The counter 30, an invoice 50 and a quotation 10 take 90 of NAP-A, the batch near
    // expiry; an installment 15 takes its last 10 and 5 of NAP-B; the companion 5 more of
    // NAP-B: 110 sold, 90 left.
    QVERIFY(!sellThrough(QStringLiteral("point of sale"), 30).isEmpty());
    // Checked after the first sale as well as after the last, so a fault at the counter is not put
    // down to a later screen.
    checkAgrees(170);
    QVERIFY(!sellThrough(QStringLiteral("sales invoice"), 50).isEmpty());
    QVERIFY(!sellThrough(QStringLiteral("quotation turned into an invoice"), 10).isEmpty());
    QVERIFY(!sellThrough(QStringLiteral("installment sale"), 15).isEmpty());
    QVERIFY(!sellThrough(QStringLiteral("companion sale"), 5).isEmpty());
    checkAgrees(90);
    QCOMPARE(batchGood(QStringLiteral("NAP-A")), 0.0);
    QCOMPARE(batchGood(QStringLiteral("NAP-B")), 90.0);

    // A return of 4 from the invoice of 50, good stock: back into NAP-A, where it was sold from.
    const QString invoice =
        scalar(QStringLiteral("SELECT sale_id FROM sale_line_batches GROUP BY sale_id HAVING SUM(qty)=50")).toString();
    // A return is made against a batch line of the sale, not against the item, which is how the
    // tablets find their way back to their batch. The invoice was found by its quantity of 50,
    // which no other sale of the day has. With 70 left in NAP-A when it was sold, it has one such
    // line.
    const qint64 soldRow =
        scalar(QStringLiteral("SELECT id FROM sale_line_batches WHERE sale_id=? ORDER BY id DESC LIMIT 1"), {invoice})
            .toLongLong();
    Pharmacy::SaleReturnIn ret;
    ret.saleInvoice = invoice;
    ret.refundMethod = QStringLiteral("Due");
    ret.lines << Pharmacy::SaleReturnLineIn{soldRow, 4, QStringLiteral("Good"), QStringLiteral("wrong strength")};
    QString err;
    QVERIFY2(!Pharmacy::PharmacyService::instance().saleReturn(ret, &err).isEmpty(), qPrintable(err));
    // 90 left after the sales, plus the 4 returned as good.
    checkAgrees(94);

    // The count finds 2 missing from NAP-B: the adjustment moves item and batch together.
    const qint64 napB = scalar(QStringLiteral("SELECT id FROM medicine_batches WHERE batch_no='NAP-B'")).toLongLong();
    const double napBGood = batchGood(QStringLiteral("NAP-B"));
    // Takes the counted quantity, not the difference: NAP-B holds 90, so 88 is passed. With the 4
    // in NAP-A that makes 92.
    QVERIFY2(Pharmacy::PharmacyService::instance().adjustBatch(napB, m_shop.store, napBGood - 2,
                                                                QStringLiteral("count"), &err),
             qPrintable(err));
    checkAgrees(92);

    // The figures agree with the hand sums: 92 on the shelf at a cost of 2 each, below the
    // minimum of 100; the batch near expiry holds the 4 that came back.
    const QDate today = QDate::currentDate();
    const QMap<QString, double> cards =
        Pharmacy::pharmacyDashboard(db(), today, today, today, Pharmacy::MoverLists::Skip).byKey();
    QCOMPARE(cards.value(QStringLiteral("stock_qty")), 92.0);
    QCOMPARE(cards.value(QStringLiteral("stock_value")), 184.0);
    // One medicine is at or under its minimum: Napa, with 92 against 100.
    QCOMPARE(cards.value(QStringLiteral("low_stock")), 1.0);
    QCOMPARE(batchGood(QStringLiteral("NAP-A")), 4.0);
    // NAP-A, 25 days from expiry, holds stock again through the return; NAP-B has more than a year
    // and does not count.
    QCOMPARE(cards.value(QStringLiteral("near_expiry")), 1.0);
    Pharmacy::ReportFilter all;
    all.pageSize = 0;
    const Pharmacy::ReportResult batches = Pharmacy::runReport(db(), Pharmacy::ReportId::BatchStock, all);
    QVERIFY2(batches.ok(), qPrintable(batches.error));
    QCOMPARE(batches.totals.value(QStringLiteral("good")).toDouble(), 92.0);
    const Pharmacy::ReportResult reorder = Pharmacy::runReport(db(), Pharmacy::ReportId::Reorder, all);
    // The same shortage seen from the reorder report: Napa is its one row.
    QCOMPARE(reorder.totalRows, 1);
    const Pharmacy::ReportResult sales = Pharmacy::runReport(db(), Pharmacy::ReportId::MedicineSales, all);
    QVERIFY2(sales.ok(), qPrintable(sales.error));
    // The sold quantity stays at the full 110 and the 4 returned stand in a column of their own;
    // the money total is what has them taken off, 106 at 2 giving 212.
    QCOMPARE(sales.totals.value(QStringLiteral("qty")).toDouble(), 110.0);
    QCOMPARE(sales.totals.value(QStringLiteral("returned")).toDouble(), 4.0);
    QCOMPARE(sales.totals.value(QStringLiteral("total")).toDouble(), (110.0 - 4.0) * 2);
}

// The quantity is passed as a positive number, and the type says whether stock goes up or down. An
// itemId above 0 adjusts that item in place of Napa. The result is empty when the posting refuses,
// with the reason in err.
QString TstPharmacyDay::adjustNapa(const QString& type, const QString& reason, double qty, qint64 batch,
                                   QString* err, int itemId)
{
    const QVariantMap header{{QStringLiteral("adj_type"), type},
                             {QStringLiteral("reason"), reason},
                             {QStringLiteral("adjustment_date"), QDate::currentDate().toString(Qt::ISODate)}};
    QVariantMap line{{QStringLiteral("item_id"), itemId > 0 ? itemId : m_napa},
                     {QStringLiteral("qty"), qty},
                     {QStringLiteral("unit_cost"), 2},
                     {QStringLiteral("line_value"), qty * 2}};
    // With no batch given the key is left out altogether, and the posting chooses the batches
    // itself.
    if (batch > 0)
        line.insert(QStringLiteral("batch_id"), batch);
    return DatabaseManager::instance().createStockAdjustment(header, {line}, err);
}

// An empty batch leaves the choice to the posting. The last three columns are the stock expected
// afterwards, from a start of 100, 100 and no damaged.
void TstPharmacyDay::stockAdjustmentMovesTheBatches_data()
{
    QTest::addColumn<bool>("warehouses");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<double>("qty");
    QTest::addColumn<QString>("batch");
    QTest::addColumn<double>("napA");
    QTest::addColumn<double>("napB");
    QTest::addColumn<double>("damaged");

    const QString down = QStringLiteral("Stock Decrease");
    const QString up = QStringLiteral("Stock Increase");
    // Hides the fixture's count() inside this function, which runs no queries.
    const QString count = QStringLiteral("Physical Count Shortage");
    QTest::newRow("a count short takes the earliest expiry first, across batches")
        << false << down << count << 120.0 << QString() << 0.0 << 80.0 << 0.0;
    QTest::newRow("the same with warehouses kept") << true << down << count << 120.0 << QString() << 0.0 << 80.0 << 0.0;
    // The 30 leave good stock and stay in the store as damaged, so NAP-A drops to 70 and the
    // item's stock to 170.
    QTest::newRow("damaged stock goes to the damaged bucket")
        << false << down << QStringLiteral("Damaged") << 30.0 << QString() << 70.0 << 100.0 << 30.0;
    // A picked batch goes before the expiry order: NAP-A expires first and still keeps its 100.
    QTest::newRow("a decrease from the batch picked")
        << false << down << count << 10.0 << QStringLiteral("NAP-B") << 100.0 << 90.0 << 0.0;
    // Increases run the other way round: with no pick the stock goes to NAP-B, which expires last.
    QTest::newRow("stock found goes to the latest expiry")
        << false << up << QStringLiteral("Stock Found") << 15.0 << QString() << 100.0 << 115.0 << 0.0;
    QTest::newRow("stock found goes to the batch picked")
        << true << up << QStringLiteral("Stock Found") << 15.0 << QStringLiteral("NAP-A") << 115.0 << 100.0 << 0.0;
}

void TstPharmacyDay::stockAdjustmentMovesTheBatches()
{
    QFETCH(bool, warehouses);
    QFETCH(QString, type);
    QFETCH(QString, reason);
    QFETCH(double, qty);
    QFETCH(QString, batch);
    QFETCH(double, napA);
    QFETCH(double, napB);
    QFETCH(double, damaged);
    if (warehouses) {
        // The setting is saved first and remembered reads are dropped after it, so the posting
        // sees warehouses as kept. The rebuild then gives the warehouse its starting stock from
        // what was booked before.
        QVERIFY(Pharmacy::setSettingValue(db(), QStringLiteral("warehouse_enabled"), QStringLiteral("1")));
        PostingReads::forget();
        QVERIFY(Pharmacy::PharmacyService::instance().makeEngine()->rebuildAllCaches());
        // The store must start at the batches' 200, or the comparison after the adjustment would
        // say nothing.
        QCOMPARE(DatabaseManager::instance().getWarehouseStock(m_napa, m_shop.store), 200.0);
    }
    QString err;
    const QString number = adjustNapa(type, reason, qty, batch.isEmpty() ? 0 : batchId(batch), &err);
    QVERIFY2(!number.isEmpty(), qPrintable(err));
    QCOMPARE(batchGood(QStringLiteral("NAP-A")), napA);
    QCOMPARE(batchGood(QStringLiteral("NAP-B")), napB);
    QCOMPARE(damagedStock(), damaged);
    checkAgrees(napA + napB);
    if (warehouses)
        QCOMPARE(DatabaseManager::instance().getWarehouseStock(m_napa, m_shop.store), napA + napB);
    // Every batch movement is queued with the adjustment, in its transaction.
    QVERIFY(count(QStringLiteral("SELECT COUNT(*) FROM medicine_batch_movements WHERE ref_id=?"), {number}) > 0);
    // The adjustment number is looked for inside the queued payload, so the record found belongs
    // to this adjustment and not to the stocking in init().
    QVERIFY(count(QStringLiteral("SELECT COUNT(*) FROM pharmacy_outbox WHERE payload LIKE ?"),
                  {QStringLiteral("%") + number + QStringLiteral("%")})
            > 0);

    // The reversal puts the batches back as they were.
    QVERIFY2(DatabaseManager::instance().reverseStockAdjustment(number, &err), qPrintable(err));
    // The reversal has to undo the same batches that were used. For the count shortage that is 100
    // back into NAP-A and 20 into NAP-B, not 120 into one.
    QCOMPARE(batchGood(QStringLiteral("NAP-A")), 100.0);
    QCOMPARE(batchGood(QStringLiteral("NAP-B")), 100.0);
    // Damaged stock returns to the good bucket too, so nothing is left in the damaged one.
    QCOMPARE(damagedStock(), 0.0);
    checkAgrees(200);
}

void TstPharmacyDay::stockAdjustmentThatBatchesCannotTakeLeavesNothing()
{
    QString err;
    // More than the batch picked holds.
    QVERIFY(adjustNapa(QStringLiteral("Stock Decrease"), QStringLiteral("Lost"), 150, batchId(QStringLiteral("NAP-A")),
                       &err)
                .isEmpty());
    // The two batches together could cover 150, but a picked batch is not topped up from the other
    // one.
    QVERIFY2(err.contains(QStringLiteral("Batch NAP-A has only 100 available")), qPrintable(err));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM stock_adjustments")), 0);
    checkAgrees(200);

    // Found stock of a medicine that has no batch to take it.
    MedicineFacts ace;
    // Added with a name and no batch, so its stock of 10 lies outside any batch.
    ace.name = QStringLiteral("Ace");
    const int aceId = addPharmacyMedicine(ace);
    setStock(aceId, m_shop.branch, 10);
    // Emptied so that the text checked next comes from this call and not from the refusal before
    // it.
    err.clear();
    QVERIFY(adjustNapa(QStringLiteral("Stock Increase"), QStringLiteral("Stock Found"), 5, 0, &err, aceId).isEmpty());
    QVERIFY2(err.startsWith(QStringLiteral("Pharmacy batch adjustment failed: Ace has no batch to take this stock.")),
             qPrintable(err));
    QCOMPARE(itemStock(aceId), 10.0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM stock_adjustments")), 0);

    // Found stock put into NAP-A and sold since cannot be taken back out of it.
    const QString number =
        adjustNapa(QStringLiteral("Stock Increase"), QStringLiteral("Stock Found"), 15, batchId(QStringLiteral("NAP-A")),
                   &err);
    QVERIFY2(!number.isEmpty(), qPrintable(err));
    // The shelf holds 215 by now. The sale takes all 115 of NAP-A and 85 of NAP-B, leaving 15, all
    // in NAP-B. The item could spare the 15 found, but NAP-A, where they were put, has none left.
    QVERIFY(!sellThrough(QStringLiteral("pharmacy counter"), 200).isEmpty());
    checkAgrees(15);
    QVERIFY(!DatabaseManager::instance().reverseStockAdjustment(number, &err));
    QVERIFY2(err.contains(QStringLiteral("NAP-A")), qPrintable(err));
    // A refused reversal leaves the adjustment in force, so it must still read Posted along with
    // the unchanged stock.
    QCOMPARE(scalar(QStringLiteral("SELECT status FROM stock_adjustments WHERE adjustment_no=?"), {number}).toString(),
             QStringLiteral("Posted"));
    checkAgrees(15);
}

void TstPharmacyDay::stockAdjustmentBeyondTheBatchesTakesUnbatchedStock()
{
    // 30 kept outside any batch (from before batches were kept).
    setStock(m_napa, m_shop.branch, 230);
    QString err;
    // The batches give their 200 and the other 20 come from the 30 outside them, leaving 10. A
    // sale in the same position is refused, as aSaleItsBatchesCannotCoverLeavesNothing() shows.
    QVERIFY2(!adjustNapa(QStringLiteral("Stock Decrease"), QStringLiteral("Stock Correction"), 220, 0, &err).isEmpty(),
             qPrintable(err));
    QCOMPARE(itemStock(m_napa), 10.0);
    QCOMPARE(batchGood(QStringLiteral("NAP-A")) + batchGood(QStringLiteral("NAP-B")), 0.0);
    // checkAgrees() does not fit here: the item keeps 10 while the batches are empty, which the
    // stock check accepts.
    QCOMPARE(Pharmacy::StockCheck::run(db()).total, 0);
}

void TstPharmacyDay::stockAdjustmentPageNamesTheBatch()
{
    const int soap = BranchFixture::addItem(QStringLiteral("Soap"));
    assignItem(soap, m_shop.branch);
    setStock(soap, m_shop.branch, 10);
    StockAdjustmentDialog dialog;
    auto* search = dialog.findChild<QLineEdit*>(QStringLiteral("productSearch"));
    auto* lines = dialog.findChild<QTableWidget*>(QStringLiteral("linesTable"));
    // The batch picker sits in the last column. The index is used for the second dialog as well,
    // which has the same table.
    const int batchColumn = lines->columnCount() - 1;
    // A product without batches has nothing to pick.
    search->setText(QStringLiteral("Soap"));
    // Sends the signal that pressing Enter in the box would send, without needing keyboard focus.
    QMetaObject::invokeMethod(search, "returnPressed");
    QCOMPARE(lines->rowCount(), 1);
    // With no medicine among the lines the column stays hidden; adding Napa below brings it into
    // view.
    QVERIFY(lines->isColumnHidden(batchColumn));

    search->setText(QStringLiteral("Napa"));
    QMetaObject::invokeMethod(search, "returnPressed");
    QCOMPARE(lines->rowCount(), 2);
    QVERIFY(!lines->isColumnHidden(batchColumn));
    // The column is visible now, but the soap row still has nothing to pick from.
    QVERIFY(!lines->cellWidget(0, batchColumn));
    auto* picker = lines->cellWidget(1, batchColumn)->findChild<QComboBox*>(QStringLiteral("lineBatch"));
    QVERIFY(picker);
    // The automatic choice and the two batches, listed by expiry, so index 2 is NAP-B.
    QCOMPARE(picker->count(), 3);
    QCOMPARE(picker->itemText(0), QStringLiteral("Earliest expiry first"));
    QVERIFY(picker->itemText(1).startsWith(QStringLiteral("NAP-A")));
    picker->setCurrentIndex(2);
    // Napa is row 1 and soap row 0, in the order they were searched for; column 2 holds the
    // quantity.
    lines->cellWidget(1, 2)->findChild<QDoubleSpinBox*>()->setValue(10);
    lines->cellWidget(0, 2)->findChild<QDoubleSpinBox*>()->setValue(1);

    Dialogs::ScriptedHandler dialogs;
    // Finds the button by its caption, and gives null if no button carries it.
    const auto saveButton = [&dialog] {
        for (QPushButton* b : dialog.findChildren<QPushButton*>())
            if (b->text() == QLatin1String("Save Adjustment"))
                return b;
        return static_cast<QPushButton*>(nullptr);
    };
    saveButton()->click();
    QVERIFY2(!dialog.savedAdjustmentNo().isEmpty(),
             qPrintable(dialogs.requests().isEmpty() ? QString() : dialogs.requests().last().text));
    QCOMPARE(batchGood(QStringLiteral("NAP-A")), 100.0);
    QCOMPARE(batchGood(QStringLiteral("NAP-B")), 90.0);
    // Soap goes down in the same adjustment although it has no batch to take from.
    QCOMPARE(itemStock(soap), 9.0);
    checkAgrees(190);

    // Found stock is put into a batch of its own choosing: the pick starts again.
    StockAdjustmentDialog found;
    auto* foundSearch = found.findChild<QLineEdit*>(QStringLiteral("productSearch"));
    foundSearch->setText(QStringLiteral("Napa"));
    QMetaObject::invokeMethod(foundSearch, "returnPressed");
    auto* foundLines = found.findChild<QTableWidget*>(QStringLiteral("linesTable"));
    found.findChild<QComboBox*>(QStringLiteral("typeCombo"))->setCurrentText(QStringLiteral("Stock Increase"));
    // Fetched after the type was changed, because the change refills the choices: the first entry
    // now reads for stock coming in.
    auto* into = foundLines->cellWidget(0, batchColumn)->findChild<QComboBox*>(QStringLiteral("lineBatch"));
    QCOMPARE(into->itemText(0), QStringLiteral("Latest expiry"));
    // Matched by its beginning, since an entry may show more than the batch number.
    into->setCurrentIndex(into->findText(QStringLiteral("NAP-A"), Qt::MatchStartsWith));
    foundLines->cellWidget(0, 2)->findChild<QDoubleSpinBox*>()->setValue(5);
    for (QPushButton* b : found.findChildren<QPushButton*>())
        if (b->text() == QLatin1String("Save Adjustment"))
            b->click();
    QVERIFY(!found.savedAdjustmentNo().isEmpty());
    QCOMPARE(batchGood(QStringLiteral("NAP-A")), 105.0);
    // 105 in NAP-A and the 90 left in NAP-B by the first dialog.
    checkAgrees(195);
}

void TstPharmacyDay::deletingASaleQueuesItsBatchesBack()
{
    // 120 is more than one batch holds, so the sale draws on both and its deletion has two batches
    // to put right.
    const QString sale = sellThrough(QStringLiteral("sales invoice"), 120);
    QVERIFY(!sale.isEmpty());
    checkAgrees(80);
    QString err;
    QVERIFY2(DatabaseManager::instance().deleteSale(sale, &err), qPrintable(err));
    checkAgrees(200);
    // The other devices hold no batch lines of this sale: the movements that put its
    // batches back travel to them, one per batch it took from.
    const QString reversals = QStringLiteral("SELECT COUNT(*) FROM pharmacy_outbox WHERE record_type='medicine_batch_movement' "
                                             "AND payload LIKE '%SALE_REVERSAL%' AND payload LIKE ?");
    // One reversal for the 100 of NAP-A and one for the 20 of NAP-B. The filter on SALE_REVERSAL
    // leaves out the movements queued when the sale was made, which may carry the same sale
    // number.
    QCOMPARE(count(reversals, {QStringLiteral("%") + sale + QStringLiteral("%")}), 2);
}

// The moc file has to be included below the class, because a Q_OBJECT class declared in a source
// file gets its generated code from there.
ORVANE_TEST_MAIN(TstPharmacyDay)
#include "tst_pharmacyday.moc"
