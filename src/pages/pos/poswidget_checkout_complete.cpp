// Completing a point-of-sale sale: checks, the invoice with its money and medicine batches
// in one posting, the cash drawer, the receipt and the reset for the next sale.
#include "pages/pos/poswidget.h"

#include "pages/pos/posstyles.h"

#include "data/databasemanager.h"
#include "data/money/ledgerreach.h"
#include "data/stock/salebatchbooking.h"
#include "pages/sales/saleinvoicepreview.h"
#include "printing/rawprinter.h"
#include "ui/dialogs.h"
#include "ui/paymentaccountmapping.h"
#include "ui/permissionguard.h"
#include "ui/uistyle.h"
#include "variant/variantservice.h"

#include <QComboBox>
#include <QDate>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHash>
#include <QLineEdit>
#include <QSqlQuery>

namespace {

using PosStyles::kWalkIn;

// The value is read per branch at each print, so a changed setting applies to the next receipt.
QString posPrintType()
{
    return DatabaseManager::instance().branchSetting(QStringLiteral("pos_print_type"), QString()).trimmed();
}

bool sendCashDrawerPulse(const QString& printerName, QString* error)
{
    // The printer object lives for this one call and is released on return, whether or not the
    // pulse went out.
    const std::unique_ptr<RawPrint::RawPrinter> printer = RawPrint::createPrinter();
    return RawPrint::sendDrawerPulse(*printer, printerName, error);
}

// The settings page stores the switch as "true"; older data as "1".
bool drawerSwitchOn(const QString& value)
{
    const QString v = value.trimmed();
    return v == QLatin1String("1") || v.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

} // namespace

// Single source of the sale's amounts, computed from the cart and the input boxes. The cart edits
// have to be committed first, as completeSale does, or the sums miss what was just typed.
PosWidget::SaleMoney PosWidget::saleMoney() const
{
    SaleMoney m;
    for (const CartLine& line : m_cart)
        m.sub += line.lineTotal();
    // The discount cannot exceed the subtotal: 600 off a cart of 500 becomes 500, which leaves a
    // total of 0.
    m.discount = qMin(spinDiscount ? spinDiscount->value() : 0.0, m.sub);
    m.total = qMax(0.0, m.sub - m.discount);
    bool ok = false;
    const double typed = editReceived ? PosStyles::parseAmount(editReceived->text(), &ok) : 0.0;
    m.received = ok ? typed : m.total; // not a number, an empty box included: paid in full
    // Change is never booked as payment: 1000 received on a total of 450 gives paid 450. With 200
    // received, paid is 200 and 250 stays open.
    m.paid = qMin(m.received, m.total);
    m.method = paymentNames().value(m_paymentIndex, paymentNames().value(0));
    m.accountId = comboAccount ? comboAccount->currentData().toInt() : 0;
    return m;
}

// Turns a cart line into the record createSale takes, with quantity and price in two units. For 24
// pieces at a rate of 12 and a unit price of 120, qty is 2 and sale_unit_price is 10, so 2 × 120
// and 24 × 10 both give 240.
QVariantMap PosWidget::saleLineRecord(const CartLine& line)
{
    // The floor keeps a rate of 0 from causing a division by zero below; the record still stores
    // the line's own rate.
    const double rate = qMax(0.000001, line.conversionRate);
    DatabaseManager& db = DatabaseManager::instance();
    QString sku = db.getItem(line.itemId).value(QStringLiteral("sku")).toString();
    if (line.variantId > 0) {
        const QString variantSku = Variant::VariantService::instance()
                                       .getVariant(line.variantId)
                                       .value(QStringLiteral("sku"))
                                       .toString();
        // A variant without its own SKU keeps the item's.
        if (!variantSku.isEmpty())
            sku = variantSku;
    }
    // The line discount is 0 because the cart's discount is stored once, in the sale header;
    // putting it here too would count it twice.
    return {{QStringLiteral("item_id"), line.itemId},
            {QStringLiteral("item_name"), line.name},
            {QStringLiteral("sku"), sku},
            {QStringLiteral("qty"), line.qty / rate},
            {QStringLiteral("unit_price"), line.unitPrice},
            {QStringLiteral("sale_qty"), line.qty},
            {QStringLiteral("sale_unit_id"), line.unitId},
            {QStringLiteral("conversion_rate"), line.conversionRate},
            {QStringLiteral("sale_unit_price"), line.unitPrice / rate},
            {QStringLiteral("sale_unit_short"), line.unitShort},
            {QStringLiteral("discount"), 0},
            {QStringLiteral("line_total"), line.lineTotal()},
            {QStringLiteral("serial_no"), line.serialNo},
            {QStringLiteral("variant_id"), line.variantId},
            {QStringLiteral("variant_size"), line.variantSize},
            {QStringLiteral("variant_color"), line.variantColor},
            {QStringLiteral("model_id"), line.modelId}};
}

// Fills all three outputs, which must not be null. A customer picked from the list brings an id, a
// name and perhaps a phone; a typed name is stored with an empty id and phone.
void PosWidget::customerFields(QString* customerId, QString* name, QString* phone) const
{
    *customerId = comboCustomer ? comboCustomer->currentData().toString() : QString();
    *name = kWalkIn;
    phone->clear();
    // Index 0 is the walk-in entry and -1 means no entry is selected; neither may pass on a
    // customer id.
    if (!comboCustomer || comboCustomer->currentIndex() < 1) {
        customerId->clear();
        const QString typed = comboCustomer && comboCustomer->lineEdit()
            ? comboCustomer->lineEdit()->text().trimmed()
            : QString();
        // The walk-in entry as shown in Bangla is still the walk-in: its English name is stored.
        if (!typed.isEmpty() && !PosStyles::showsWalkIn(typed))
            *name = typed;
        return;
    }
    const QString text = comboCustomer->currentText();
    *name = text;
    // List entries read "name — phone" and the separator is three characters long, hence dash + 3.
    // "Shop — 555" gives the name "Shop" and the phone "555"; an entry without the separator is
    // all name.
    const int dash = text.indexOf(QStringLiteral(" — "));
    if (dash > 0) {
        *phone = text.mid(dash + 3).trimmed();
        *name = text.left(dash).trimmed();
    }
}

// Runs the checks, saves the sale, then opens the drawer and resets the page. Returning false
// before the save leaves the cart in place, so the cashier can correct the input and try again.
// Once createSale has returned an id the sale stands, and later trouble is only reported.
bool PosWidget::completeSale(bool printAfter)
{
    // What the cashier typed into the cart is what is sold, Enter pressed or not.
    if (!commitCartEdits())
        return false;
    if (m_cart.isEmpty()) {
        Dialogs::warning(this, tr("Empty Cart"), tr("Add at least one product."));
        return false;
    }

    // A single line that is not medicine is enough to clear this, so a mixed cart goes through the
    // general sale below unless the pure pharmacy mode is on.
    bool allMedicine = true;
    for (const CartLine& line : std::as_const(m_cart)) {
        if (!line.isMedicine && !itemIsMedicine(line.itemId)) {
            allMedicine = false;
            break;
        }
    }
    if (pharmacyModeActive() && (purePharmacyMode() || allMedicine)) {
        // The pharmacy sale takes the whole cart, so each line is flagged first, including lines
        // known as medicine only through itemIsMedicine.
        for (CartLine& line : m_cart)
            line.isMedicine = true;
        return completePharmacySale(printAfter);
    }

    const SaleMoney money = saleMoney();
    DatabaseManager& db = DatabaseManager::instance();
    const bool receiving = money.received > 0.009;
    // Checked only when money comes in: a sale with nothing received is stored as "Due" and needs
    // neither an enabled method nor an account.
    if (receiving && !db.isPaymentMethodEnabled(money.method)) {
        Dialogs::warning(this, tr("Payment method disabled"),
                         tr("Select an enabled payment method before completing this sale."));
        return false;
    }
    const QString payMethod = receiving ? money.method : QStringLiteral("Due");
    if (receiving && money.accountId <= 0) {
        warnMissingPaymentAccount(this);
        if (comboAccount)
            comboAccount->setFocus(Qt::OtherFocusReason);
        return false;
    }

    QString customerId;
    QString customerName;
    QString customerPhone;
    customerFields(&customerId, &customerName, &customerPhone);

    QVariantMap header{{QStringLiteral("customer_id"), customerId},
                       {QStringLiteral("customer_name"), customerName},
                       {QStringLiteral("customer_phone"), customerPhone},
                       {QStringLiteral("sale_date"), QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"))},
                       {QStringLiteral("subtotal"), money.sub},
                       {QStringLiteral("discount"), money.discount},
                       {QStringLiteral("total"), money.total},
                       {QStringLiteral("paid"), money.paid},
                       {QStringLiteral("payment_method"), payMethod},
                       {QStringLiteral("notes"), QStringLiteral("POS %1").arg(m_saleNumber)}};
    if (db.isWarehouseEnabled())
        header.insert(QStringLiteral("warehouse_id"), db.getMainWarehouseId());
    // The money goes in with the invoice: the sale and its posting commit together or not at all.
    const bool posting = money.paid > 0.009 && money.accountId > 0;
    if (posting) {
        header.insert(QStringLiteral("_cash_to_post"), money.paid);
        header.insert(QStringLiteral("_cash_account_id"), money.accountId);
        header.insert(QStringLiteral("_cash_label"), QStringLiteral("POS payment"));
    }

    // The medicines of a mixed cart leave their batches inside the sale's own posting: the
    // batch the cashier chose, else earliest expiry first. A short batch refuses the sale.
    QList<QVariantMap> lines;
    lines.reserve(m_cart.size());
    for (const CartLine& line : std::as_const(m_cart)) {
        QVariantMap record = saleLineRecord(line);
        // The pick uses the record's qty, already divided by the conversion rate, not the cart
        // quantity: 24 at a rate of 12 takes 2 from the batch. Without a chosen batch no pick is
        // sent.
        if (line.batchId > 0)
            record.insert(QLatin1String(SaleBatchBooking::kPicksKey),
                          QVariantList{QVariantMap{{QStringLiteral("batch_id"), line.batchId},
                                                   {QStringLiteral("qty"), record.value(QStringLiteral("qty"))}}});
        lines.append(record);
    }

    QString err;
    const QString saleId = db.createSale(header, lines, &err);
    // An empty id is the failure signal. The cart has not been reset at this point, so nothing the
    // cashier entered is lost.
    if (saleId.isEmpty()) {
        Dialogs::critical(this, tr("Sale Failed"), err.isEmpty() ? tr("Could not save sale.") : err);
        return false;
    }

    // The drawer comes after the save on purpose of order: a missing printer or failed pulse then
    // ends in a warning beside a saved sale and cannot undo it. Other methods than cash leave the
    // drawer shut.
    if (receiving && payMethod.compare(QLatin1String("Cash"), Qt::CaseInsensitive) == 0) {
        // Both keys are the branch's own on this machine (the settings page writes them per branch).
        const QString enabled = db.branchSetting(QStringLiteral("cash_drawer_enabled"), QString());
        const QString printerName = db.branchSetting(QStringLiteral("cash_drawer_printer"), QString());
        QString drawerError;
        if (drawerSwitchOn(enabled)) {
            if (printerName.trimmed().isEmpty())
                drawerError = tr("Choose the receipt printer in Settings → POS Cash Drawer.");
            else
                sendCashDrawerPulse(printerName, &drawerError);
        }
        if (!drawerError.isEmpty())
            Dialogs::warning(this, tr("Cash Drawer"),
                             tr("Sale %1 was saved, but the cash drawer did not open.\n%2").arg(saleId, drawerError));
    }

    // Account 0 tells refreshAfterSale that no balance changed.
    finishSavedSale(saleId, money.total, printAfter, posting ? money.accountId : 0,
                    tr("Sale %1 saved successfully.\nTotal: %2"));
    return true;
}

void PosWidget::printSaleInvoice(const QString& saleId)
{
    // The receipt goes straight to the invoice preview: no sales page (with its list and
    // count of every sale) is built to print one sale.
    if (requireModuleAction(this, QStringLiteral("sales"), QStringLiteral("print")))
        SaleInvoicePreview::open(this, saleId, posPrintType(), true);
}

// Closing steps after a saved sale. In savedText, %1 takes the sale id and %2 the formatted total;
// with printAfter the text is not shown, as the receipt takes its place.
void PosWidget::finishSavedSale(const QString& saleId, double total, bool printAfter, int touchedAccountId,
                                const QString& savedText)
{
    // Collected before resetSale, while the cart still holds the sold lines. An item sold on two
    // lines, say in two variants, is listed once, so its stock is read once.
    QList<int> soldItems;
    for (const CartLine& line : std::as_const(m_cart)) {
        if (!soldItems.contains(line.itemId))
            soldItems.append(line.itemId);
    }
    if (printAfter)
        printSaleInvoice(saleId);
    else
        Dialogs::information(this, tr("Sale Complete"), savedText.arg(saleId, formatMoney(total)));
    resetSale();
    refreshAfterSale(soldItems, touchedAccountId);
}

void PosWidget::onSaveSale()
{
    if (requireModuleAction(this, QStringLiteral("sales"), QStringLiteral("create")))
        completeSale(false);
}

// The last Enter step of advanceCheckout also lands here, so the keyboard needs the same create
// permission as the button.
void PosWidget::onPrintAndComplete()
{
    if (requireModuleAction(this, QStringLiteral("sales"), QStringLiteral("create")))
        completeSale(true);
}

void PosWidget::refreshAfterSale(const QList<int>& soldItemIds, int touchedAccountId)
{
    DatabaseManager& db = DatabaseManager::instance();
    // Only the sold items' stock is read again; their cards are rebuilt in place.
    if (!soldItemIds.isEmpty() && productGrid) {
        const int branch = db.currentBranchId();
        QHash<int, double> stock;
        for (int id : soldItemIds)
            stock.insert(id, db.branchStock(id, branch));
        const int cols = qMax(1, m_gridCols);
        for (int i = 0; i < m_shownItems.size(); ++i) {
            QVariantMap& record = m_shownItems[i];
            const int id = record.value(QStringLiteral("id")).toInt();
            if (!stock.contains(id))
                continue;
            // The record is updated even when its card is not built yet, so a card made later from
            // it shows the new stock.
            record.insert(QStringLiteral("stock"), stock.value(id));
            if (i >= m_gridLoaded)
                continue;
            // Cards lie row by row, so index 9 with 4 columns sits at row 2, column 1. The new
            // card must go back to the same cell, or later lookups by index would find the wrong
            // one.
            QLayoutItem* slot = productGrid->itemAtPosition(i / cols, i % cols);
            QWidget* old = slot ? slot->widget() : nullptr;
            if (!old)
                continue;
            productGrid->removeWidget(old);
            // deleteLater waits for the event loop, so the old card is hidden at once to keep it
            // from showing through beside its replacement.
            old->hide();
            old->deleteLater();
            productGrid->addWidget(makeProductCard(record), i / cols, i % cols);
        }
        // A replaced card takes its searchSelected property with it, so the mark is set again,
        // without scrolling the view.
        if (m_hoveredSearchItemId > 0)
            highlightCard(m_hoveredSearchItemId, false);
    }
    // Only the account the money went to shows a new balance; one this user's device cannot
    // add up whole keeps its dash.
    if (touchedAccountId > 0 && comboAccount && LedgerReach::readsEveryPosting()) {
        const int index = comboAccount->findData(touchedAccountId);
        // findData gives -1 for an account not in the list, and entry 0 is left untouched as well.
        if (index > 0) {
            QSqlQuery q(db.database());
            q.prepare(QStringLiteral("SELECT name FROM accounts WHERE id=?"));
            q.addBindValue(touchedAccountId);
            // The name is read from the table because the entry's present text may already carry
            // the old balance.
            if (q.exec() && q.next())
                comboAccount->setItemText(index, UiStyle::accountWithBalance(q.value(0).toString(),
                                                                             db.getAccountBalance(touchedAccountId)));
        }
    }
}
