// The workspace's "Pharmacy POS" tab: medicine search by barcode or name, the add dialog
// with the entry unit, price and batch, and the cart with its total and due. Posting the
// cart is in pharmacywidget_checkout.cpp.

#include "pages/pharmacy/pharmacywidget.h"

#include "data/databasemanager.h"
#include "pages/pharmacy/pharmacyentryunits.h"
#include "pages/pharmacy/pharmacytablekit.h"
#include "pages/shared/customerpicker.h"
#include "pharmacy/pharmacycatalog.h"
#include "pharmacy/pharmacysettings.h"
#include "ui/dialogs.h"
#include "ui/paymentaccountmapping.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHeaderView>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr int kPosSearchLimit = 60;
// Two prices per base unit closer than this count as equal in posMerge. Prices come from a
// division by the unit's rate, so the same price reached through two units can differ in its last
// binary digits.
constexpr double kPosSamePrice = 0.000001;

// Two fixed decimals for money in labels and questions. QString::number ignores the locale, so
// 1234.5 gives 1234.50 with no group separator.
QString posPrice(double v)
{
    return QString::number(v, 'f', 2);
}

// Keys of the result columns, in the order of posResultHeads. All but "pack" are expected in the
// rows of the catalogue search; posSearch adds "pack" itself. The figure columns below are
// positions in this list.
const QStringList& posResultKeys()
{
    static const QStringList keys{QStringLiteral("name"),         QStringLiteral("strength"),
                                  QStringLiteral("generic_name"), QStringLiteral("manufacturer_name"),
                                  QStringLiteral("mrp"),          QStringLiteral("sale_price"),
                                  QStringLiteral("sellable_qty"), QStringLiteral("pack")};
    return keys;
}

// MRP, price and sellable quantity read whole; the texts make room for them.
const QList<int>& posResultFigureColumns()
{
    // Positions counted from 0 in posResultKeys: 4 is mrp, 5 is sale_price and 6 is sellable_qty.
    // Inserting a column before them shifts these numbers.
    static const QList<int> columns{4, 5, 6};
    return columns;
}

// Keys of the cart columns, in the order of posCartHeads; posRecalc builds its row maps with
// exactly these names.
const QStringList& posCartKeys()
{
    static const QStringList keys{QStringLiteral("name"), QStringLiteral("qty"), QStringLiteral("price"),
                                  QStringLiteral("total")};
    return keys;
}

} // namespace

// Lays out search and results on the left, and cart, payment fields and totals on the right, then
// wires them. Enter leads to posSearch, a double click to posAdd, and a change to the cart or to
// the money boxes leads to posRecalc. Widgets that other methods read are kept as members; the
// rest are held by the page.
QWidget* PharmacyWidget::buildPos()
{
    auto* page = new QWidget;
    auto* row = new QHBoxLayout(page);

    // The two sides share the width by their stretch alone (5 to 4), whatever their
    // contents ask for: the results table would otherwise be squeezed by the form.
    auto* leftSide = new QWidget(page);
    // With an Ignored policy the layout disregards the side's size hint, so long medicine names in
    // the table cannot push the cart away.
    leftSide->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* left = new QVBoxLayout(leftSide);
    left->setContentsMargins(0, 0, 0, 0);
    m_posSearch = new QLineEdit(page);
    m_posSearch->setObjectName(QStringLiteral("posSearch"));
    m_posSearch->setPlaceholderText(tr("Scan barcode or type medicine / generic / brand name, then Enter"));
    m_posSearch->setMinimumHeight(34);
    m_posSearch->setClearButtonEnabled(true);
    left->addWidget(m_posSearch);
    m_posResults = PharmacyTableKit::makeTable();
    m_posResults->setParent(page);
    m_posResults->setObjectName(QStringLiteral("posResults"));
    left->addWidget(m_posResults, 1);
    row->addWidget(leftSide, 5);

    auto* rightSide = new QWidget(page);
    rightSide->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The share by stretch still has a floor here, so the payment fields stay usable in a narrow
    // window.
    rightSide->setMinimumWidth(450);
    auto* right = new QVBoxLayout(rightSide);
    right->setContentsMargins(0, 0, 0, 0);
    m_cart = PharmacyTableKit::makeTable();
    m_cart->setParent(page);
    m_cart->setObjectName(QStringLiteral("posCart"));
    right->addWidget(m_cart, 1);

    m_customer = new QComboBox(page);
    m_customer->setObjectName(QStringLiteral("posCustomer"));
    // A search of the customers as the user types: no list of every customer is read.
    m_customerPicker = new CustomerPicker(
        m_customer, tr("Walk-in customer"),
        [](const QVariantMap& c) {
            return c.value(QStringLiteral("name")).toString() + QLatin1Char(' ')
                + c.value(QStringLiteral("phone")).toString();
        },
        CustomerPicker::UnknownText::WalkIn);
    m_customer->addItem(tr("Walk-in customer"), QString());
    m_posDiscount = new QDoubleSpinBox(page);
    m_posDiscount->setObjectName(QStringLiteral("posDiscount"));
    // QDoubleSpinBox stops at 99.99 unless its range is raised, which would be too low for a sale.
    m_posDiscount->setRange(0, 1000000000);
    m_payMethod = new QComboBox(page);
    m_payMethod->setObjectName(QStringLiteral("posPayMethod"));
    // The method and the paper are posted from the items' data: in Bangla mode the window
    // rewrites the texts the user sees, never what the sale stores.
    for (const QString& method : {QStringLiteral("Cash"), QStringLiteral("Card"), QStringLiteral("Bkash"),
                                  QStringLiteral("Nagad"), QStringLiteral("Bank")})
        m_payMethod->addItem(method, method);
    m_posAccount = new QComboBox(page);
    m_posAccount->setObjectName(QStringLiteral("posAccount"));
    // Entry 0 with data 0 stands for no account chosen. posReloadAccounts relies on it being
    // first.
    m_posAccount->addItem(tr("Select payment account"), 0);
    // The method's own account (Settings > Payment, or the till a new branch opens) is
    // taken when the method is chosen; the cashier may still pick another.
    connect(m_payMethod, &QComboBox::currentIndexChanged, this,
            [this] { applyPaymentAccountMapping(m_posAccount, m_payMethod->currentData().toString()); });
    m_posPaid = new QDoubleSpinBox(page);
    m_posPaid->setObjectName(QStringLiteral("posPaid"));
    m_posPaid->setRange(0, 1000000000);
    m_paper = new QComboBox(page);
    m_paper->setObjectName(QStringLiteral("posPaper"));
    for (const QString& paper : {QStringLiteral("80mm"), QStringLiteral("58mm"), QStringLiteral("A4")})
        m_paper->addItem(paper, paper);
    // Two pairs a row: with the shop's tall fields a form of six rows would leave the cart
    // no room on a 720-pixel screen.
    auto* form = new QGridLayout;
    form->setHorizontalSpacing(8);
    form->setVerticalSpacing(6);
    // Places a caption and its field as one pair, two grid columns wide. Pair column 1 puts the
    // caption in grid column 2 and the field in column 3. A span of 3 starting at grid column 1
    // covers columns 1 to 3, which is how customer and payment account fill a whole row.
    const auto pair = [form, page](int row, int col, const QString& caption, QWidget* field, int span = 1) {
        auto* label = new QLabel(caption, page);
        label->setBuddy(field);
        form->addWidget(label, row, col * 2);
        form->addWidget(field, row, col * 2 + 1, 1, span);
    };
    // The boxes may shrink below their longest entry and the money boxes below their
    // billion, so the cart side keeps to its share of the width.
    for (QComboBox* box : {m_customer, m_payMethod, m_posAccount, m_paper}) {
        box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        box->setMinimumContentsLength(6);
    }
    for (QDoubleSpinBox* box : {m_posDiscount, m_posPaid})
        box->setMinimumWidth(90);
    pair(0, 0, tr("Customer"), m_customer, 3);
    pair(1, 0, tr("Discount"), m_posDiscount);
    pair(1, 1, tr("Paid"), m_posPaid);
    pair(2, 0, tr("Payment"), m_payMethod);
    pair(2, 1, tr("Invoice paper"), m_paper);
    pair(3, 0, tr("Payment account"), m_posAccount, 3);
    // Grid columns 1 and 3 hold the fields, so they take the spare width and the captions keep
    // their natural size.
    form->setColumnStretch(1, 1);
    form->setColumnStretch(3, 1);
    // "80mm" with the box's arrow and padding in the shop's style.
    m_paper->setMinimumWidth(112);
    right->addLayout(form);

    m_posTotal = new QLabel(page);
    m_posTotal->setObjectName(QStringLiteral("posTotal"));
    m_posTotal->setStyleSheet(QStringLiteral("font-size:20px;font-weight:bold"));
    m_posDue = new QLabel(page);
    m_posDue->setObjectName(QStringLiteral("posDue"));
    auto* totals = new QHBoxLayout;
    totals->addWidget(m_posTotal);
    totals->addStretch(1);
    totals->addWidget(m_posDue);
    right->addLayout(totals);
    auto* lineButtons = new QHBoxLayout;
    QPushButton* remove = PharmacyTableKit::btn(tr("Remove Line"), page);
    QPushButton* clear = PharmacyTableKit::btn(tr("Clear Cart"), page);
    lineButtons->addWidget(remove);
    lineButtons->addWidget(clear);
    right->addLayout(lineButtons);
    QPushButton* pay = PharmacyTableKit::btn(tr("Complete Sale  (F10)"), page);
    pay->setObjectName(QStringLiteral("posPay"));
    pay->setMinimumHeight(40);
    pay->setStyleSheet(QStringLiteral("font-weight:bold;background:#1f8f4a;color:white"));
    right->addWidget(pay);
    row->addWidget(rightSide, 4);

    // The heads show from the start (sized once the shop's style is on them, at the first
    // fill); the totals only once there is something to count.
    m_posResults->setColumnCount(int(posResultKeys().size()));
    m_posResults->setHorizontalHeaderLabels(posResultHeads());
    m_posResults->horizontalHeader()->setStretchLastSection(true);
    m_cart->setColumnCount(int(posCartKeys().size()));
    m_cart->setHorizontalHeaderLabels(posCartHeads());
    m_cart->horizontalHeader()->setStretchLastSection(true);

    connect(m_posSearch, &QLineEdit::returnPressed, this, [this] { posSearch(); });
    // The medicine's id is read from the first cell of the row, whichever column was
    // double-clicked.
    connect(m_posResults, &QTableWidget::cellDoubleClicked, this, [this](int r, int) {
        if (QTableWidgetItem* item = m_posResults->item(r, 0))
            posAdd(item->data(Qt::UserRole).toInt());
    });
    connect(clear, &QPushButton::clicked, this, [this] {
        m_cartLines.clear();
        m_confirmed.clear();
        posRecalc();
    });
    connect(remove, &QPushButton::clicked, this, [this] {
        // The table row is used directly as the index into m_cartLines. That holds as long as
        // posRecalc writes one row per line in the same order. The range check covers an empty
        // cart and a missing selection.
        const int r = m_cart->currentRow();
        if (r < 0 || r >= m_cartLines.size())
            return;
        m_cartLines.removeAt(r);
        posRecalc();
    });
    connect(pay, &QPushButton::clicked, this, [this] { posPay(); });
    auto* f10 = new QShortcut(QKeySequence(Qt::Key_F10), page);
    // Limits F10 to the time when the focus is on this page or a widget inside it, so pressing it
    // on another tab does not complete a sale.
    f10->setContext(Qt::WidgetWithChildrenShortcut);
    connect(f10, &QShortcut::activated, this, [this] { posPay(); });
    connect(m_posDiscount, &QDoubleSpinBox::valueChanged, this, [this] { posRecalc(); });
    connect(m_posPaid, &QDoubleSpinBox::valueChanged, this, [this] { posRecalc(); });

    // The customers and accounts come on the next pass of the event loop, once: building
    // the workspace reads nothing it does not show yet.
    QTimer::singleShot(0, this, [this] {
        m_customerPicker->reload();
        posReloadAccounts();
    });
    return page;
}

// Built on each call rather than kept in a static list, so the headings follow the translation
// installed at that moment.
QStringList PharmacyWidget::posResultHeads() const
{
    return {tr("Medicine"), tr("Strength"), tr("Generic"), tr("Manufacturer"), tr("MRP"), tr("Price"), tr("Sellable"),
            tr("Verified package units")};
}

void PharmacyWidget::posFitResults()
{
    PharmacyTableKit::fitColumnsToWidth(m_posResults, posResultFigureColumns());
}

QStringList PharmacyWidget::posCartHeads() const
{
    return {tr("Medicine"), tr("Quantity"), tr("Price/unit"), tr("Total")};
}

// Reads the open accounts again without losing the cashier's choice. When that choice is no longer
// open, or none was made, the account mapped to the current payment method is applied instead.
void PharmacyWidget::posReloadAccounts()
{
    // Has to be read before clear(), which drops the current entry with its data.
    const int kept = m_posAccount->currentData().toInt();
    // Clearing and refilling would otherwise emit a change of index for states that exist only
    // during the refill.
    const QSignalBlocker block(m_posAccount);
    m_posAccount->clear();
    m_posAccount->addItem(tr("Select payment account"), 0);
    for (const QVariantMap& a : DatabaseManager::instance().getOpenPaymentAccounts())
        m_posAccount->addItem(a.value(QStringLiteral("name")).toString(), a.value(QStringLiteral("id")).toInt());
    // Position 0 is the placeholder, so a real account is found at 1 or later. An id that has
    // disappeared gives -1, and both cases end on the placeholder before the mapping is tried.
    const int at = kept > 0 ? m_posAccount->findData(kept) : -1;
    m_posAccount->setCurrentIndex(at > 0 ? at : 0);
    if (at <= 0)
        applyPaymentAccountMapping(m_posAccount, m_payMethod->currentData().toString());
}

// Handles Enter in the search box. A scanned barcode goes straight to the add dialog, while other
// text fills the result table for a double click.
void PharmacyWidget::posSearch()
{
    const QString text = m_posSearch->text().trimmed();
    if (text.isEmpty())
        return;
    Pharmacy::PharmacyService& service = Pharmacy::PharmacyService::instance();
    // Uses the same warehouse as the batch list in posAdd, so the quantities in both places
    // describe one stock.
    QList<QVariantMap> rows =
        Pharmacy::MedicineCatalog(service.db()).search(text, service.mainWarehouse(), kPosSearchLimit);
    // The shortcut needs exactly one hit whose barcode equals the text. A single hit by name is
    // listed instead, and so are two medicines sharing one barcode, because the cashier has to
    // choose.
    if (rows.size() == 1 && rows.first().value(QStringLiteral("barcode")).toString() == text) {
        posAdd(rows.first().value(QStringLiteral("item_id")).toInt());
        // The box is emptied even if the add dialog was cancelled, so the next scan does not get
        // appended to the old code.
        m_posSearch->clear();
        return;
    }
    // Package texts are looked up per medicine, so this is left until after the barcode shortcut,
    // which has no use for them.
    for (QVariantMap& r : rows)
        r.insert(QStringLiteral("pack"),
                 PharmacyEntryUnits::packageOptionsText(r.value(QStringLiteral("item_id")).toInt()));
    PharmacyTableKit::fill(m_posResults, posResultHeads(), posResultKeys(), rows, QStringLiteral("item_id"));
    // Follows fill because the widths depend on the texts now in the table.
    posFitResults();
    if (rows.isEmpty())
        error(tr("No medicine found"));
}

// Asks for unit, quantity, price and batch, then turns the answer into a cart line counted in the
// medicine's base unit. The stored sale price is per base unit too, so the unit's rate is the one
// factor used in both directions: multiplied for the dialog, divided out for the line.
void PharmacyWidget::posAdd(int itemId)
{
    Pharmacy::PharmacyService& service = Pharmacy::PharmacyService::instance();
    const QVariantMap med = Pharmacy::MedicineCatalog(service.db()).load(itemId);
    if (med.isEmpty())
        return;
    // Without a unit there is no rate to convert with, so the dialog is not opened at all.
    if (PharmacyEntryUnits::entryUnitOptions(itemId).isEmpty()) {
        error(tr("This medicine has no primary unit. Set its unit mapping before adding it to a sale."));
        return;
    }
    const QList<QVariantMap> batches = service.makeEngine(false)->batchStock(itemId, service.mainWarehouse(), false);
    const Pharmacy::Config cfg = Pharmacy::loadConfig(service.db());
    const double salePrice = med.value(QStringLiteral("sale_price")).toDouble();

    QDialog dlg(this);
    dlg.setObjectName(QStringLiteral("posAddDialog"));
    dlg.setWindowTitle(med.value(QStringLiteral("name")).toString() + QLatin1Char(' ')
                       + med.value(QStringLiteral("strength")).toString());
    auto* form = new QFormLayout(&dlg);

    QStringList batchLines;
    for (const QVariantMap& b : batches) {
        // This form of arg() replaces all four markers in one pass, so a batch number that
        // contains text like %2 is shown as it is and does not swallow the next value.
        batchLines << QStringLiteral("%1  exp %2  %3  qty %4")
                          .arg(b.value(QStringLiteral("batch_no")).toString(),
                               b.value(QStringLiteral("expiry_date")).toString(),
                               b.value(QStringLiteral("expiry_state")).toString(),
                               PharmacyTableKit::fmt(b.value(QStringLiteral("qty_good"))));
    }
    // Batch numbers come from suppliers and other devices: shown as text, never as markup.
    auto* batchInfo = new QLabel(batches.isEmpty() ? tr("No stock") : batchLines.join(QLatin1Char('\n')), &dlg);
    batchInfo->setObjectName(QStringLiteral("posAddBatches"));
    batchInfo->setTextFormat(Qt::PlainText);
    form->addRow(tr("Batches"), batchInfo);

    auto* unit = new QComboBox(&dlg);
    unit->setObjectName(QStringLiteral("posAddUnit"));
    PharmacyEntryUnits::populateEntryUnits(unit, itemId);
    form->addRow(tr("Unit"), unit);
    auto* qty = new QDoubleSpinBox(&dlg);
    qty->setObjectName(QStringLiteral("posAddQty"));
    qty->setRange(0.01, 1000000);
    qty->setDecimals(3);
    qty->setValue(1);
    form->addRow(tr("Quantity"), qty);
    auto* price = new QDoubleSpinBox(&dlg);
    price->setObjectName(QStringLiteral("posAddPrice"));
    price->setRange(0, 10000000);
    price->setDecimals(2);
    // Fills in the price for the chosen unit. At a sale price of 1.50 and a unit of 10 the box
    // shows 15.00. Choosing another unit runs this again and replaces a price typed by hand.
    const auto unitPrice = [unit, price, salePrice] {
        price->setValue(PharmacyEntryUnits::selectedUnitRate(unit) * salePrice);
    };
    // The units were filled in before the signal is connected below, so the first price has to be
    // set by a direct call.
    unitPrice();
    connect(unit, &QComboBox::currentIndexChanged, &dlg, unitPrice);
    form->addRow(tr("Price per selected unit (MRP %1)").arg(PharmacyTableKit::fmt(med.value(QStringLiteral("mrp")))), price);

    auto* batch = new QComboBox(&dlg);
    batch->setObjectName(QStringLiteral("posAddBatch"));
    // Data 0 means no batch was picked; the check after the dialog treats any id above 0 as a
    // manual choice.
    batch->addItem(tr("Automatic (FEFO)"), 0);
    if (cfg.manualBatchSelection) {
        for (const QVariantMap& b : batches) {
            // The label above lists all batches returned, but a batch can be picked here only if
            // it is unexpired, active and has a quantity above zero.
            if (b.value(QStringLiteral("expiry_state")).toString() == QLatin1String("Expired")
                || b.value(QStringLiteral("status")).toString() != QLatin1String("Active")
                || !(b.value(QStringLiteral("qty_good")).toDouble() > 0))
                continue;
            batch->addItem(tr("%1 (exp %2, qty %3)")
                               .arg(b.value(QStringLiteral("batch_no")).toString(),
                                    b.value(QStringLiteral("expiry_date")).toString(),
                                    PharmacyTableKit::fmt(b.value(QStringLiteral("qty_good")))),
                           b.value(QStringLiteral("batch_id")).toLongLong());
        }
    }
    form->addRow(tr("Batch"), batch);
    // With just the automatic entry there is nothing to choose, so the row is hidden. That happens
    // when manual selection is switched off and also when no batch passes the filter.
    form->setRowVisible(batch, batch->count() > 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
    connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    form->addRow(buttons);

    if (Dialogs::exec(&dlg) != QDialog::Accepted)
        return;
    const double rate = PharmacyEntryUnits::selectedUnitRate(unit);
    // Guards the division below: a rate of 0 would give an infinite or undefined unit price.
    if (rate <= 0) {
        error(tr("The selected unit has no verified conversion rate."));
        return;
    }
    Pharmacy::SaleLineIn line;
    line.itemId = itemId;
    // From here on the line knows base units only. Two packs of 10 at 15.00 each become quantity
    // 20 at 1.50, and the product stays 30.00.
    line.qty = qty->value() * rate;
    line.unitPrice = price->value() / rate;
    const qint64 picked = batch->currentData().toLongLong();
    // The pick carries the full line quantity, in base units like the line itself.
    if (picked > 0)
        line.manualPicks.append({picked, line.qty});
    posMerge(line);
    posRecalc();
}

// Adds a line to the cart or folds it into an existing one. Because an automatic line is appended
// only when no other automatic line of that medicine is found, lines added here leave at most one
// such line per medicine, next to any number of lines with a chosen batch.
void PharmacyWidget::posMerge(const Pharmacy::SaleLineIn& line)
{
    // A line with a chosen batch stays a line of its own. Automatic lines of one medicine
    // become one line, since the sale takes each medicine once for its earliest batches.
    if (line.manualPicks.isEmpty()) {
        for (Pharmacy::SaleLineIn& existing : m_cartLines) {
            if (existing.itemId != line.itemId || !existing.manualPicks.isEmpty())
                continue;
            // One line has one price, so a real difference needs a decision. Ten tablets at 1.50
            // followed by a pack of 10 at 15.00 give 1.50 twice and merge silently; a pack at
            // 14.00 gives 1.40 and asks.
            if (std::fabs(existing.unitPrice - line.unitPrice) >= kPosSamePrice) {
                const QString unitName = PharmacyEntryUnits::primaryUnitName(line.itemId);
                const auto answer = Dialogs::question(
                    this, tr("Pharmacy"),
                    tr("This medicine is already in the cart at %1 per %2.\nSell the whole line at the new price %3?")
                        .arg(posPrice(existing.unitPrice), unitName.isEmpty() ? tr("unit") : unitName,
                             posPrice(line.unitPrice)),
                    QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
                // Yes moves the quantity already in the cart to the new price as well. No keeps
                // the old price, and the added quantity is then sold at that price too.
                if (answer == QMessageBox::Yes)
                    existing.unitPrice = line.unitPrice;
            }
            // Reached after either answer: the question settles the price, not whether the
            // quantity is added.
            existing.qty += line.qty;
            return;
        }
    }
    m_cartLines.append(line);
}

// Redraws the cart and both totals from m_cartLines. Code that changes the lines has to call this
// afterwards, or the table rows and the list no longer correspond.
void PharmacyWidget::posRecalc()
{
    const Pharmacy::MedicineCatalog catalog(Pharmacy::PharmacyService::instance().db());
    QList<QVariantMap> rows;
    double gross = 0;
    for (const Pharmacy::SaleLineIn& l : std::as_const(m_cartLines)) {
        const QVariantMap med = catalog.load(l.itemId);
        // One row per cart line, in list order, since Remove Line uses the row number as the list
        // index. The quantity is shown in the primary unit whatever unit was entered: 2 packs of
        // 10 appear as 20.
        rows << QVariantMap{
            {QStringLiteral("name"),
             med.value(QStringLiteral("name")).toString() + QLatin1Char(' ')
                 + med.value(QStringLiteral("strength")).toString()},
            {QStringLiteral("qty"),
             QStringLiteral("%1 %2").arg(PharmacyTableKit::fmt(l.qty), PharmacyEntryUnits::primaryUnitName(l.itemId))},
            {QStringLiteral("price"), l.unitPrice},
            {QStringLiteral("total"), l.unitPrice * l.qty}};
        gross += l.unitPrice * l.qty;
    }
    PharmacyTableKit::fill(m_cart, posCartHeads(), posCartKeys(), rows, QString());
    const double net = gross - m_posDiscount->value();
    m_posTotal->setText(tr("Total: %1").arg(posPrice(net)));
    // The due amount never goes below zero. With goods worth 30.00 and a discount of 2.00 the
    // total is 28.00; paying 20.00 leaves 8.00 due, and paying 50.00 shows 0.00.
    m_posDue->setText(tr("Due: %1").arg(posPrice(std::max(0.0, net - m_posPaid->value()))));
}
