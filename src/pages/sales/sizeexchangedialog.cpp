/*
 * Swaps a quantity of one variant line of a stored sale for another size or colour, by posting a
 * return and a new sale in one call. The steps build on each other: loadSale fills m_lines,
 * onLineSelected sets the index into it, pickNewVariant sets the new variant and its price, and
 * completeExchange turns these into two documents. Going back a step by loading a sale or
 * selecting a line clears the variant chosen later, so a choice made for one line is not posted
 * against another. The difference shown on the way is a preview; the closing message uses the
 * figures the posting returns.
 */
#include "pages/sales/sizeexchangedialog.h"
#include "core/paidlinevalue.h"

#include "data/databasemanager.h"
#include "data/returns/sizeexchange.h"
#include "pages/shared/variantpickdialog.h"
#include "ui/dialogs.h"
#include "ui/uistyle.h"
#include "variant/variantservice.h"

#include <QAbstractItemView>
#include <QDate>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Fixed notation with two digits, a dot and no thousands separator: 12.5 becomes "12.50".
QString twoDecimals(double v)
{
    return QString::number(v, 'f', 2);
}

// For labels that show customer or variant text: Qt would otherwise guess the format and could
// render a name containing tags as rich text.
QLabel* plain(const QString& text)
{
    auto* l = new QLabel(text);
    l->setTextFormat(Qt::PlainText);
    return l;
}

} // namespace

SizeExchangeDialog::SizeExchangeDialog(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Size / Colour Exchange"));
    setModal(true);
    resize(560, 520);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(16, 16, 16, 16);
    root->setSpacing(10);

    auto* top = new QHBoxLayout;
    m_invoiceEdit = new QLineEdit;
    m_invoiceEdit->setObjectName(QStringLiteral("exchangeInvoice"));
    m_invoiceEdit->setPlaceholderText(QStringLiteral("Sale invoice number\u2026"));
    auto* load = new QPushButton(QStringLiteral("Load"));
    load->setObjectName(QStringLiteral("exchangeLoad"));
    load->setAutoDefault(false);
    top->addWidget(m_invoiceEdit, 1);
    top->addWidget(load);
    root->addLayout(top);

    m_customerLabel = plain(QString());
    m_customerLabel->setObjectName(QStringLiteral("exchangeCustomer"));
    m_customerLabel->setStyleSheet(QStringLiteral("color:#64748b;"));
    root->addWidget(m_customerLabel);

    m_linesTable = new QTableWidget(0, 5);
    m_linesTable->setObjectName(QStringLiteral("exchangeLines"));
    m_linesTable->setHorizontalHeaderLabels({QStringLiteral("Product"), QStringLiteral("Size"), QStringLiteral("Colour"),
                                             QStringLiteral("Qty"), QStringLiteral("Price")});
    m_linesTable->horizontalHeader()->setStretchLastSection(true);
    m_linesTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_linesTable->setSelectionMode(QAbstractItemView::SingleSelection);
    m_linesTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    root->addWidget(m_linesTable, 1);

    auto* qtyRow = new QHBoxLayout;
    qtyRow->addWidget(new QLabel(QStringLiteral("Exchange qty")));
    m_qtySpin = new QDoubleSpinBox;
    m_qtySpin->setObjectName(QStringLiteral("exchangeQty"));
    // Set before the range, because a double spin box rounds its limits to its decimals; at the
    // default of two, the minimum 0.001 would become 0.
    m_qtySpin->setDecimals(3);
    m_qtySpin->setRange(0.001, 99999);
    m_qtySpin->setValue(1);
    qtyRow->addWidget(m_qtySpin);
    m_pickBtn = new QPushButton(QStringLiteral("Choose new Size / Colour\u2026"));
    m_pickBtn->setObjectName(QStringLiteral("exchangePick"));
    m_pickBtn->setAutoDefault(false);
    // Enabled by onLineSelected once a line is selected, since the picker needs that line's item.
    m_pickBtn->setEnabled(false);
    qtyRow->addWidget(m_pickBtn, 1);
    root->addLayout(qtyRow);

    m_newVariantLabel = plain(QStringLiteral("New variant: \u2014"));
    m_newVariantLabel->setObjectName(QStringLiteral("exchangeNewVariant"));
    root->addWidget(m_newVariantLabel);
    m_diffLabel = plain(QString());
    m_diffLabel->setObjectName(QStringLiteral("exchangeDifference"));
    m_diffLabel->setStyleSheet(QStringLiteral("font-weight:600;"));
    root->addWidget(m_diffLabel);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    cancel->setAutoDefault(false);
    m_okBtn = new QPushButton(QStringLiteral("Complete Exchange"));
    m_okBtn->setObjectName(QStringLiteral("exchangeComplete"));
    m_okBtn->setEnabled(false);
    // Enter presses the default button, but a disabled one ignores it, so nothing can be completed
    // from the keyboard before a variant is chosen.
    m_okBtn->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(m_okBtn);
    root->addLayout(buttons);

    connect(load, &QPushButton::clicked, this, &SizeExchangeDialog::loadSale);
    connect(m_invoiceEdit, &QLineEdit::returnPressed, this, &SizeExchangeDialog::loadSale);
    connect(m_linesTable, &QTableWidget::itemSelectionChanged, this, &SizeExchangeDialog::onLineSelected);
    connect(m_pickBtn, &QPushButton::clicked, this, &SizeExchangeDialog::pickNewVariant);
    // The difference follows the quantity: what is collected or given back is what is posted.
    connect(m_qtySpin, &QDoubleSpinBox::valueChanged, this, &SizeExchangeDialog::updateDifference);
    connect(m_okBtn, &QPushButton::clicked, this, &SizeExchangeDialog::completeExchange);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

SizeExchangeDialog::~SizeExchangeDialog() = default;

// Lets a caller open the dialog on a known sale. A blank number only fills the field, which avoids
// loadSale's warning about a missing number.
void SizeExchangeDialog::setSaleInvoice(const QString& invoice)
{
    m_invoiceEdit->setText(invoice);
    if (!invoice.trimmed().isEmpty())
        loadSale();
}

// Returns to the state with no variant chosen, where id 0 means none. The id, price, labels and
// button are reset together, because updateDifference and completeExchange test only the id before
// using the rest.
void SizeExchangeDialog::resetNewVariant()
{
    m_newVariantId = 0;
    m_newSize.clear();
    m_newColor.clear();
    m_newSku.clear();
    m_newPrice = 0;
    m_okBtn->setEnabled(false);
    m_newVariantLabel->setText(QStringLiteral("New variant: \u2014"));
    m_diffLabel->clear();
}

// Clears everything from the previous sale before looking up the new one, so an empty number or an
// unknown sale leaves an empty dialog, not old lines under a new number.
void SizeExchangeDialog::loadSale()
{
    m_saleId = m_invoiceEdit->text().trimmed();
    m_sale.clear();
    m_lines.clear();
    m_selectedLineIndex = -1;
    {
        // Keeps the removal of rows from calling onLineSelected in the middle of the reset; the
        // index and the button are reset by hand around it.
        const QSignalBlocker block(m_linesTable);
        m_linesTable->setRowCount(0);
    }
    m_pickBtn->setEnabled(false);
    m_customerLabel->clear();
    resetNewVariant();
    if (m_saleId.isEmpty()) {
        Dialogs::warning(this, QStringLiteral("Exchange"), QStringLiteral("Enter a sale invoice number."));
        return;
    }
    DatabaseManager& dm = DatabaseManager::instance();
    m_sale = dm.getSale(m_saleId);
    if (m_sale.isEmpty()) {
        Dialogs::warning(this, QStringLiteral("Exchange"), QStringLiteral("Sale not found."));
        return;
    }
    m_customerLabel->setText(QStringLiteral("Customer: %1 \u00B7 Date: %2")
                                 .arg(m_sale.value(QStringLiteral("customer_name")).toString(),
                                      m_sale.value(QStringLiteral("sale_date")).toString()));
    // Only lines with a variant can be exchanged. Since others are dropped, a position in m_lines
    // is not the position in the sale: variant ids 0, 7 and 9 leave two entries, at 0 and 1.
    for (const QVariantMap& line : dm.getSaleLines(m_saleId)) {
        if (line.value(QStringLiteral("variant_id")).toInt() > 0)
            m_lines.append(line);
    }
    const QSignalBlocker block(m_linesTable);
    m_linesTable->setRowCount(int(m_lines.size()));
    for (int r = 0; r < m_lines.size(); ++r) {
        const QVariantMap& l = m_lines.at(r);
        auto* product = new QTableWidgetItem(l.value(QStringLiteral("item_name")).toString());
        // Ties the row to its entry in m_lines; onLineSelected reads the index from here rather
        // than relying on the row number.
        product->setData(Qt::UserRole, r);
        m_linesTable->setItem(r, 0, product);
        m_linesTable->setItem(r, 1, new QTableWidgetItem(l.value(QStringLiteral("variant_size")).toString()));
        m_linesTable->setItem(r, 2, new QTableWidgetItem(l.value(QStringLiteral("variant_color")).toString()));
        m_linesTable->setItem(r, 3, new QTableWidgetItem(QString::number(l.value(QStringLiteral("qty")).toDouble(), 'g', 6)));
        m_linesTable->setItem(r, 4, new QTableWidgetItem(twoDecimals(l.value(QStringLiteral("unit_price")).toDouble())));
    }
    if (m_lines.isEmpty())
        Dialogs::information(this, QStringLiteral("Exchange"),
                             QStringLiteral("This sale has no size/colour variant lines to exchange."));
}

void SizeExchangeDialog::onLineSelected()
{
    const QList<QTableWidgetItem*> selected = m_linesTable->selectedItems();
    // With nothing selected the index becomes -1, which the other methods treat as no line and
    // return early.
    if (selected.isEmpty()) {
        m_selectedLineIndex = -1;
        m_pickBtn->setEnabled(false);
        return;
    }
    // Single row selection means all selected cells share one row, so the first is enough.
    const int row = selected.first()->row();
    QTableWidgetItem* first = m_linesTable->item(row, 0);
    const int index = first ? first->data(Qt::UserRole).toInt() : -1;
    m_selectedLineIndex = index;
    const bool valid = index >= 0 && index < m_lines.size();
    m_pickBtn->setEnabled(valid);
    if (valid) {
        const double sold = m_lines.at(index).value(QStringLiteral("qty")).toDouble();
        // Without the blocker, changing the limit or value would run updateDifference with the new
        // line and the variant still chosen for the old one.
        const QSignalBlocker block(m_qtySpin);
        // The line's quantity is the most that can be entered, and the start value is 1 or less.
        // For 3 sold the maximum is 3 and the value 1; for 0.5 sold both are 0.5. The floor of
        // 0.001 stops a zero quantity from dragging the minimum down with it.
        m_qtySpin->setMaximum(qMax(0.001, sold));
        m_qtySpin->setValue(qMin(1.0, sold));
    }
    resetNewVariant();
}

// Worked out anew on each call from the stored line and sale header, and 0 when no valid line is
// selected. The preview, the posted return and the fallback for the new price all use it, so they
// share one figure.
double SizeExchangeDialog::oldPrice() const
{
    if (m_selectedLineIndex < 0 || m_selectedLineIndex >= m_lines.size())
        return 0;
    // The size comes back at what the customer paid for it, after its line's discount and its
    // share of the invoice's, as a return does.
    const QVariantMap& l = m_lines.at(m_selectedLineIndex);
    // A key that is absent from the line reads as 0.
    const auto number = [&l](const char* key) { return l.value(QLatin1String(key)).toDouble(); };
    return PaidLineValue::perUnit(PaidLineValue::lineTotal(number("line_total"), number("sale_qty"), number("sale_unit_price"),
                                                           number("qty"), number("unit_price")),
                                  number("qty"), m_sale.value(QStringLiteral("subtotal")).toDouble(),
                                  m_sale.value(QStringLiteral("discount")).toDouble());
}

void SizeExchangeDialog::pickNewVariant()
{
    if (m_selectedLineIndex < 0 || m_selectedLineIndex >= m_lines.size())
        return;
    const QVariantMap& line = m_lines.at(m_selectedLineIndex);
    VariantPickDialog pick(line.value(QStringLiteral("item_id")).toInt(), line.value(QStringLiteral("item_name")).toString(),
                           m_qtySpin->value(), false, this, false);
    // Cancelling returns before any field is touched, so a variant chosen earlier stays in force.
    // The same holds when the check below refuses the line's own variant.
    if (Dialogs::exec(&pick) != QDialog::Accepted || pick.selectedVariantId() <= 0)
        return;
    const int picked = pick.selectedVariantId();
    if (picked == line.value(QStringLiteral("variant_id")).toInt()) {
        Dialogs::warning(this, QStringLiteral("Exchange"), QStringLiteral("Choose a different size or colour."));
        return;
    }
    // SKU and price come from the stored variant, or from the picker's own copy when the lookup
    // returns nothing.
    QVariantMap variant = Variant::VariantService::instance().getVariant(picked);
    if (variant.isEmpty())
        variant = pick.selectedVariant();
    m_newVariantId = picked;
    m_newSize = pick.selectedSize();
    m_newColor = pick.selectedColor();
    m_newSku = variant.value(QStringLiteral("sku")).toString();
    m_newPrice = variant.value(QStringLiteral("sale_price")).toDouble();
    // A variant without a price of its own is exchanged at the old line's unit value. With an old
    // price of 450 and a sale_price of 0, both sides of the difference are 450 times the quantity.
    if (m_newPrice <= 0)
        m_newPrice = oldPrice();
    // The three values go in through one arg call, so a percent sign followed by a digit in a size
    // or colour is not taken for a placeholder.
    m_newVariantLabel->setText(QStringLiteral("New variant: %1 / %2 (SKU %3)").arg(m_newSize, m_newColor, m_newSku));
    // Must follow the assignments above: it returns without showing anything while the id is 0,
    // and it uses m_newPrice.
    updateDifference();
    m_okBtn->setEnabled(m_newVariantId > 0);
}

// Also runs on every quantity change, so it does nothing until both a line and a variant are set.
void SizeExchangeDialog::updateDifference()
{
    if (m_newVariantId <= 0 || m_selectedLineIndex < 0 || m_selectedLineIndex >= m_lines.size())
        return;
    // With the VAT the sale charges on its lines, as the exchange posts them.
    const int item = m_lines.at(m_selectedLineIndex).value(QStringLiteral("item_id")).toInt();
    const double q = m_qtySpin->value();
    // Both sides use the same sale, item and quantity, so only the unit prices differ. At 500 new,
    // 450 old and quantity 2, the amounts passed in are 1000 and 900; if charged added nothing,
    // the label would read "Customer pays extra: 100.00".
    const double diff =
        SizeExchange::charged(m_saleId, item, m_newPrice * q) - SizeExchange::charged(m_saleId, item, oldPrice() * q);
    // The amounts are floating point, so a minute remainder counts as even. A negative difference
    // is shown as a refund with its sign removed.
    if (std::fabs(diff) <= 1e-12)
        m_diffLabel->setText(QStringLiteral("Price difference: none (even exchange)"));
    else if (diff > 0)
        m_diffLabel->setText(QStringLiteral("Customer pays extra: %1").arg(twoDecimals(diff)));
    else
        m_diffLabel->setText(QStringLiteral("Refund to customer: %1").arg(twoDecimals(-diff)));
}

// Prepares a header and a line for each document and hands all four over together. Only success
// closes the dialog; after a failure the line, quantity and variant remain selected.
void SizeExchangeDialog::completeExchange()
{
    if (m_selectedLineIndex < 0 || m_selectedLineIndex >= m_lines.size() || m_newVariantId <= 0)
        return;
    const QVariantMap& line = m_lines.at(m_selectedLineIndex);
    const double q = m_qtySpin->value();
    // Read once, so the return's header total and its line amount come from the same price: 450
    // times 2 gives 900 in both.
    const double price = oldPrice();
    // One date string serves both documents, so they cannot fall on different days around
    // midnight.
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    const QString reason = QStringLiteral("Size/Colour Exchange");
    const auto fromSale = [this](const char* key) { return m_sale.value(QLatin1String(key)); };

    const QVariantMap returnHeader{{QStringLiteral("sale_invoice"), m_saleId},
                                   {QStringLiteral("customer_id"), fromSale("customer_id")},
                                   {QStringLiteral("customer_name"), fromSale("customer_name")},
                                   {QStringLiteral("customer_phone"), fromSale("customer_phone")},
                                   {QStringLiteral("return_date"), today},
                                   {QStringLiteral("reason"), reason},
                                   {QStringLiteral("refund_method"), QStringLiteral("Exchange")},
                                   // No money leaves the till: the returned value pays for the new sale.
                                   {QStringLiteral("refund_amount"), 0.0},
                                   {QStringLiteral("total_amount"), price * q},
                                   {QStringLiteral("store_credit"), 0.0},
                                   {QStringLiteral("due_adjust"), 0.0},
                                   {QStringLiteral("notes"), QStringLiteral("Exchange to %1 / %2").arg(m_newSize, m_newColor)},
                                   {QStringLiteral("account_id"), 0}};
    // Carries the old variant's id, size and colour; the new ones appear only in the sale line and
    // in the note of the return.
    const QVariantMap returnLine{{QStringLiteral("item_id"), line.value(QStringLiteral("item_id"))},
                                 {QStringLiteral("item_name"), line.value(QStringLiteral("item_name"))},
                                 {QStringLiteral("qty"), q},
                                 {QStringLiteral("unit_price"), price},
                                 {QStringLiteral("return_amount"), price * q},
                                 {QStringLiteral("variant_id"), line.value(QStringLiteral("variant_id"))},
                                 {QStringLiteral("variant_size"), line.value(QStringLiteral("variant_size"))},
                                 {QStringLiteral("variant_color"), line.value(QStringLiteral("variant_color"))},
                                 {QStringLiteral("reason"), reason}};
    // Serves as subtotal, total and line total alike, so they agree: 500 times 2 gives 1000 in
    // each. The old invoice's discount is not repeated here, as it is already reflected in the old
    // price.
    const double value = m_newPrice * q;
    const QVariantMap saleHeader{{QStringLiteral("customer_id"), fromSale("customer_id")},
                                 {QStringLiteral("customer_name"), fromSale("customer_name")},
                                 {QStringLiteral("customer_phone"), fromSale("customer_phone")},
                                 {QStringLiteral("sale_date"), today},
                                 {QStringLiteral("subtotal"), value},
                                 {QStringLiteral("discount"), 0.0},
                                 {QStringLiteral("total"), value},
                                 {QStringLiteral("payment_method"), QStringLiteral("Exchange")}};
    // The name gets the new size and colour, as in "Shirt (L / Red)". The quantity is counted in
    // the unit of the old line's qty, so sale_qty is the same number and the conversion rate is 1.
    const QVariantMap saleLine{
        {QStringLiteral("item_id"), line.value(QStringLiteral("item_id"))},
        {QStringLiteral("item_name"),
         QStringLiteral("%1 (%2 / %3)").arg(line.value(QStringLiteral("item_name")).toString(), m_newSize, m_newColor)},
        {QStringLiteral("sku"), m_newSku},
        {QStringLiteral("qty"), q},
        {QStringLiteral("unit_price"), m_newPrice},
        {QStringLiteral("line_total"), value},
        {QStringLiteral("sale_qty"), q},
        {QStringLiteral("conversion_rate"), 1},
        {QStringLiteral("variant_id"), m_newVariantId},
        {QStringLiteral("variant_size"), m_newSize},
        {QStringLiteral("variant_color"), m_newColor}};

    SizeExchange::Outcome outcome;
    QString err;
    if (!SizeExchange::complete(returnHeader, returnLine, saleHeader, saleLine, &outcome, &err)) {
        // Both documents or neither: pressing again starts over, nothing is doubled.
        Dialogs::critical(this, QStringLiteral("Exchange"),
                          QStringLiteral("The exchange was not saved: %1")
                              .arg(err.isEmpty() ? QStringLiteral("Could not create return.") : err));
        // Returning without accept keeps the dialog open, so the user can change something or try
        // again.
        return;
    }
    // Taken from the posted documents, not from the label. The sign is kept here: a new sale of
    // 900 against a return of 1000 reads "-100.00", where the label says refund.
    QString message = QStringLiteral("Returned on %1.\nNew sale %2.\nPrice difference was %3.")
                          .arg(outcome.returnNo, outcome.saleNo, twoDecimals(outcome.charged - outcome.returned));
    // What the customer still owed on the old invoice is not new money: the return settled
    // it there and it now stands on the new sale. Only the rest is to collect now.
    const double moved = outcome.dueMoved;
    // With 300 due on the new sale, of which 200 moved over from the old invoice, only 100 is to
    // be collected now.
    const double toCollect = outcome.due - moved;
    const auto money = [](double v) { return UiStyle::money(v); };
    // Each of the three extra sentences appears only above 0.009, so a zero or a tiny rounding
    // remainder adds nothing to the message.
    if (moved > 0.009)
        message += QStringLiteral("\nThe %1 still owed on %2 now stands on the new sale.").arg(money(moved), m_saleId);
    if (toCollect > 0.009)
        message += QStringLiteral("\nTo collect for the new sale: %1.").arg(money(toCollect));
    if (outcome.credit > 0.009)
        message += QStringLiteral("\nKept as customer credit: %1.").arg(money(outcome.credit));
    Dialogs::information(this, QStringLiteral("Exchange complete"), message);
    // Reached only after a successful posting, so an accepted result tells the caller that the
    // exchange was saved.
    accept();
}
