// Totals, the received amount, payment method and account, customers and the sale number.
#include "pages/pos/poswidget.h"

#include "pages/inventory/productdialog.h"

#include "data/databasemanager.h"
#include "pages/pos/posstyles.h"
#include "pages/shared/customerpicker.h"
#include "ui/dialogs.h"
#include "ui/paymentaccountmapping.h"
#include "ui/uistyle.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QDate>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QTimer>

#include <algorithm>

namespace {

struct Totals
{
    double sub = 0.0;
    double discount = 0.0;
    double total = 0.0;
};

Totals computeTotals(const QList<PosWidget::CartLine>& cart, const QDoubleSpinBox* spin)
{
    Totals t;
    for (const PosWidget::CartLine& line : cart)
        t.sub += line.lineTotal();
    t.discount = std::min(spin ? spin->value() : 0.0, t.sub);
    t.total = std::max(0.0, t.sub - t.discount);
    return t;
}

} // namespace

// Charged money shows as it is charged, with the currency's decimals: 3 x 1.60 is 4.80,
// never 5 beside a received 4.8.
QString PosWidget::formatMoney(double v) const
{
    return UiStyle::moneyOrZero(v, -1);
}

double PosWidget::currentTotal() const
{
    return computeTotals(m_cart, spinDiscount).total;
}

void PosWidget::recalcTotals()
{
    const Totals t = computeTotals(m_cart, spinDiscount);
    // A line's total changed with its quantity or price: its column follows.
    fitCartFigures();
    lblSubTotal->setText(formatMoney(t.sub));
    lblDiscountAmt->setText(formatMoney(t.discount));
    lblTotal->setText(formatMoney(t.total));
    if (editReceived->text().trimmed().isEmpty() || editReceived->property("autoFilled").toBool()) {
        editReceived->setProperty("autoFilled", true);
        editReceived->setText(PosStyles::trimmedNumber(t.total, UiStyle::moneyDecimals()));
    }
    onReceivedChanged();
}

void PosWidget::onDiscountChanged()
{
    recalcTotals();
}

void PosWidget::onReceivedChanged()
{
    const QString text = editReceived->text().trimmed();
    const double received = PosStyles::parseAmount(text);
    const double total = currentTotal();
    lblChange->setText(formatMoney(std::max(0.0, received - total)));
    updateEnterHint();

    const double effective = text.isEmpty() ? total : received;
    const bool needPayment = effective > 0.009 || m_cart.isEmpty();
    // Kept from the build: a search by name went through every product card of the grid on
    // each change of the cart.
    if (m_payCaption)
        m_payCaption->setVisible(needPayment);
    if (m_accountCaption)
        m_accountCaption->setVisible(needPayment);
    comboAccount->setVisible(needPayment);
    const QStringList& names = paymentNames();
    for (int i = 0; i < names.size(); ++i)
        if (QAbstractButton* b = paymentGroup->button(i))
            b->setVisible(needPayment && methodEnabled(i));
}

void PosWidget::onPaymentMethodClicked(int index)
{
    m_paymentIndex = index;
    applyPaymentAccountMapping(comboAccount, paymentNames().value(index, QStringLiteral("Cash")));
}

void PosWidget::reloadCustomers()
{
    // The newest customers and the chosen one, read as one page; the others come up as
    // the cashier types.
    m_customerPicker->reload();
}

void PosWidget::reloadAccounts()
{
    if (!comboAccount)
        return;
    // "— Select Account —" is no choice: only a real account is kept across the reload.
    const int selected = comboAccount->currentData().toInt();
    const QSignalBlocker block(comboAccount);
    comboAccount->clear();
    comboAccount->addItem(QStringLiteral("— Select Account —"), 0);
    for (const QVariantMap& a : DatabaseManager::instance().getOpenPaymentAccounts())
        UiStyle::addAccountChoice(comboAccount, a);
    const int index = selected > 0 ? comboAccount->findData(selected) : -1;
    if (index >= 0)
        comboAccount->setCurrentIndex(index);
    else
        applyPaymentAccountMapping(comboAccount, paymentNames().value(m_paymentIndex, QStringLiteral("Cash")));
}

void PosWidget::onCustomerPicked(int)
{
    // A quantity typed into the cart stays with its line when the prices change; a refused
    // one was already put back.
    commitCartEdits();
    const QString cid = currentCustomerId();
    // Picking the customer the sale is already priced for changes nothing: the lines keep
    // their model, variant and typed prices.
    if (cid == m_pricedCustomerId)
        return;
    m_pricedCustomerId = cid;
    if (!m_shownItems.isEmpty())
        rebuildProductGrid();
    if (m_cart.isEmpty())
        return;
    DatabaseManager& db = DatabaseManager::instance();
    const bool wholesale = !cid.isEmpty() && PosStyles::isWholesaleCustomerType(db.posCustomerType(cid));
    for (CartLine& line : m_cart) {
        const QVariantMap record = db.getItem(line.itemId);
        if (!record.isEmpty())
            line.unitPrice = PosStyles::effectiveUnitPrice(record, wholesale, cid);
    }
    refreshCartTable();
    recalcTotals();
}

void PosWidget::onWalkInCustomer()
{
    comboCustomer->setCurrentIndex(0);
    if (QLineEdit* e = comboCustomer->lineEdit())
        e->setText(QStringLiteral("Walk-in Customer"));
    onCustomerPicked(0);
}

void PosWidget::onAddProductClicked()
{
    // A saved product shows up in the grid.
    if (ProductDialog::add(this))
        refreshData();
}

void PosWidget::onAddCustomerClicked()
{
    // The customer saved in the form is the one the sale is for.
    m_customerPicker->addNew(this);
}

void PosWidget::resetSale()
{
    m_cart.clear();
    refreshCartTable();
    spinDiscount->setValue(0);
    editReceived->clear();
    editReceived->setProperty("autoFilled", false);
    comboCustomer->setCurrentIndex(0);

    const QStringList& names = paymentNames();
    m_paymentIndex = 0;
    for (int i = 0; i < names.size(); ++i) {
        if (methodEnabled(i)) {
            m_paymentIndex = i;
            break;
        }
    }
    for (int i = 0; i < names.size(); ++i)
        if (QAbstractButton* b = paymentGroup->button(i))
            if (i == m_paymentIndex && methodEnabled(i))
                b->setChecked(true);
    // The next sale starts on the account its method is mapped to, as the first one did:
    // a till that took cash keeps taking it into the same drawer.
    if (comboAccount && !applyPaymentAccountMapping(comboAccount, names.value(m_paymentIndex, QStringLiteral("Cash"))))
        comboAccount->setCurrentIndex(0);
    generateSaleNumber();
    recalcTotals();
    m_walkInConfirmed = false;
    m_payConfirmed = false;
    m_methodManual = false;
    m_accountManual = false;
    updateEnterHint();
    QTimer::singleShot(0, this, [this] { focusSearch(); });
}

void PosWidget::generateSaleNumber()
{
    // The number the sale will be given when it is saved, drawn from the numbers in the
    // file as the save draws it: invoices made on the sales page and restarts move it
    // exactly as they move the number the sale then gets.
    m_saleNumber = DatabaseManager::instance().generateSaleId();
    saleNumberLabel->setText(m_saleNumber);
}
