/*
 * Builds the purchase order form and connects its fields to the page's slots. Text typed in the
 * product search passes through a 250 ms debounce to onSearchItem(); a hit chosen by click or
 * Enter goes through onItemActivated(), which selects it, and then onAddLine(). The supplier box
 * is run by a PartyPicker, and its index drives both onSupplierPicked() and the chip in the
 * header. The widgets made here are stored in members that are null until setupFormPage() has run,
 * so code that can run earlier, such as reloadSuppliers(), tests for that first.
 */
#include "pages/purchases/purchaseorderwidget.h"
#include "pages/shared/partypicker.h"
#include "pages/parties/supplierdialog.h"

#include "pages/shared/salesdockit.h"
#include "ui/languagemanager.h"

#include "data/databasemanager.h"
#include "pages/inventory/productdialog.h"
#include "ui/uistyle.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

using SalesDocKit::card;
using SalesDocKit::chip;
using SalesDocKit::fieldLabel;
using SalesDocKit::formField;
using SalesDocKit::kFieldH;
using SalesDocKit::plusButton;

QLabel* cardTitle(const QString& text)
{
    return SalesDocKit::sectionTitle(text);
}

} // namespace

// Meant to run once, from the LazyHost callback in setupUI(): a second run would make a second
// form and point the members at it.
void PurchaseOrderWidget::setupFormPage()
{
    // Has no parent yet; the callback in setupUI() returns it to the host that shows it.
    formPage = new QWidget;
    formPage->setObjectName(QStringLiteral("purchaseOrderFormPage"));
    formPage->setStyleSheet(QStringLiteral("QWidget#purchaseOrderFormPage { background:#f0f4f8; }"));
    auto* page = new QVBoxLayout(formPage);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    // Header bar.
    auto* header = new QFrame(formPage);
    header->setObjectName(QStringLiteral("formHeader"));
    header->setStyleSheet(QStringLiteral("QFrame#formHeader { background:white; border-bottom:1px solid #dce7f5; }"));
    auto* hl = new QHBoxLayout(header);
    hl->setContentsMargins(18, 10, 18, 10);
    hl->setSpacing(12);
    auto* back = new QPushButton(QStringLiteral("←  Back"), header);
    back->setObjectName(QStringLiteral("btnBack"));
    back->setFixedHeight(SalesDocKit::kBarBtnH);
    back->setCursor(Qt::PointingHandCursor);
    back->setStyleSheet(QStringLiteral("QPushButton { background:white; color:#1d4ed8; border:1px solid #bfdbfe; "
                                       "border-radius:8px; padding:0 12px; }"));
    hl->addWidget(back);
    auto* icon = new QLabel(QStringLiteral("📦"), header);
    icon->setFixedSize(40, 40);
    icon->setAlignment(Qt::AlignCenter);
    icon->setStyleSheet(QStringLiteral("background:#dbeafe; border-radius:10px; font-size:20px;"));
    hl->addWidget(icon);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(1);
    auto* title = new QLabel(QStringLiteral("New Purchase Order"), header);
    title->setObjectName(QStringLiteral("formTitle"));
    title->setStyleSheet(QStringLiteral("font-size:17px; font-weight:bold; color:#173b78;"));
    auto* subtitle = new QLabel(QStringLiteral("Prepare a supplier order for later conversion to Purchase Entry"), header);
    subtitle->setStyleSheet(QStringLiteral("font-size:12px; color:#64748b;"));
    titles->addWidget(title);
    titles->addWidget(subtitle);
    hl->addLayout(titles, 1);
    // chip() fills these two through its last argument. They stay local because just the
    // connections at the end of this method use them, and those capture the pointers by value, so
    // the chips must exist before the connections are made.
    QLabel* dateChip = nullptr;
    QLabel* supplierChip = nullptr;
    hl->addWidget(chip(QStringLiteral("📄"), QStringLiteral("Purchase Order No"), &lblDocNo));
    hl->addWidget(chip(QStringLiteral("📅"), QStringLiteral("Order Date"), &dateChip));
    hl->addWidget(chip(QStringLiteral("🏭"), QStringLiteral("Supplier"), &supplierChip));
    lblDocNo->setObjectName(QStringLiteral("lblDocNo"));
    page->addWidget(header);

    // Body.
    const SalesDocKit::FormBody formBody = SalesDocKit::addFormBody(page);
    // The supplier and product cards go into this column; the summary goes into the side column of
    // the same body further down.
    QVBoxLayout* left = formBody.left;

    QFrame* supplierCard = card(QStringLiteral("supplierCard"));
    auto* sl = new QVBoxLayout(supplierCard);
    sl->setContentsMargins(14, 12, 14, 14);
    sl->setSpacing(8);
    sl->addWidget(cardTitle(QStringLiteral("🏭  Supplier & Order Details")));
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(4);
    // Equal stretch gives the four columns the same share of the width, whatever their fields
    // would ask for.
    for (int c = 0; c < 4; ++c)
        grid->setColumnStretch(c, 1);
    comboSupplier = new QComboBox(supplierCard);
    comboSupplier->setObjectName(QStringLiteral("comboSupplier"));
    // Sized for a name, not for the longest supplier of the shop.
    comboSupplier->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // Together with the size policy above, this bases the box's width on 16 characters instead of
    // on its entries.
    comboSupplier->setMinimumContentsLength(16);
    // The fixed entry with an empty id comes first, which is why the supplier chip treats index 0
    // as no choice. The label joins name and phone with a spaced dash, and the chip cuts the text
    // at that same separator, so the two have to change together.
    m_supplierPicker = new PartyPicker(
        comboSupplier, {{QStringLiteral("— Select Supplier —"), QString()}}, PartyPicker::suppliers(),
        [](const QVariantMap& s) {
            return QStringLiteral("%1 — %2").arg(s.value(QStringLiteral("name")).toString(),
                                                s.value(QStringLiteral("phone")).toString());
        },
        PartyPicker::UnknownText::Restore);
    comboSupplier->setMaxVisibleItems(12);
    // A combo box has a line edit only while it is editable, and nothing in this method makes it
    // so directly. The picker therefore has to be created before this line, or the pointer would
    // be null.
    comboSupplier->lineEdit()->setPlaceholderText(QStringLiteral("Search supplier by name or phone..."));
    comboSupplier->lineEdit()->setClearButtonEnabled(true);
    formField(comboSupplier);
    btnAddSupplier = plusButton(QStringLiteral("Add new supplier"));
    editSupName = new QLineEdit(supplierCard);
    editSupName->setObjectName(QStringLiteral("editSupName"));
    editSupName->setPlaceholderText(QStringLiteral("Supplier name"));
    formField(editSupName);
    editSupPhone = new QLineEdit(supplierCard);
    editSupPhone->setObjectName(QStringLiteral("editSupPhone"));
    editSupPhone->setPlaceholderText(QStringLiteral("Phone"));
    formField(editSupPhone);
    dateOrder = new QDateEdit(QDate::currentDate(), supplierCard);
    dateOrder->setObjectName(QStringLiteral("dateOrder"));
    dateOrder->setCalendarPopup(true);
    dateOrder->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    formField(dateOrder);
    // A week from today, not from the date in dateOrder: on the 28th of a 30-day month it starts
    // on the 5th of the next.
    dateExpected = new QDateEdit(QDate::currentDate().addDays(7), supplierCard);
    dateExpected->setObjectName(QStringLiteral("dateExpected"));
    dateExpected->setCalendarPopup(true);
    dateExpected->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    formField(dateExpected);
    editNotes = new QLineEdit(supplierCard);
    editNotes->setObjectName(QStringLiteral("editNotes"));
    editNotes->setPlaceholderText(QStringLiteral("Enter notes here..."));
    formField(editNotes);
    grid->addWidget(fieldLabel(QStringLiteral("Supplier *")), 0, 0);
    grid->addWidget(fieldLabel(QStringLiteral("Name *")), 0, 1);
    grid->addWidget(fieldLabel(QStringLiteral("Phone")), 0, 2);
    grid->addWidget(fieldLabel(QStringLiteral("Order Date *")), 0, 3);
    auto* supRow = new QHBoxLayout;
    supRow->setSpacing(6);
    supRow->addWidget(comboSupplier, 1);
    supRow->addWidget(btnAddSupplier);
    grid->addLayout(supRow, 1, 0);
    grid->addWidget(editSupName, 1, 1);
    grid->addWidget(editSupPhone, 1, 2);
    grid->addWidget(dateOrder, 1, 3);
    grid->addWidget(fieldLabel(QStringLiteral("Expected Date *")), 2, 0);
    // The label and the notes field below it span columns 1 to 3, leaving column 0 to the expected
    // date.
    grid->addWidget(fieldLabel(QStringLiteral("Notes (optional)")), 2, 1, 1, 3);
    grid->addWidget(dateExpected, 3, 0);
    grid->addWidget(editNotes, 3, 1, 1, 3);
    sl->addLayout(grid);
    left->addWidget(supplierCard);

    QFrame* productCard = card(QStringLiteral("productCard"));
    auto* pl = new QVBoxLayout(productCard);
    pl->setContentsMargins(14, 12, 14, 12);
    pl->setSpacing(8);
    pl->addWidget(cardTitle(QStringLiteral("📦  Add Product")));
    auto* searchRow = new QHBoxLayout;
    itemSearch = new QLineEdit(productCard);
    itemSearch->setObjectName(QStringLiteral("itemSearch"));
    itemSearch->setPlaceholderText(QStringLiteral("Search product name or barcode, then press Enter..."));
    itemSearch->setClearButtonEnabled(true);
    formField(itemSearch);
    spinBonus = new QDoubleSpinBox(productCard);
    spinBonus->setObjectName(QStringLiteral("spinBonus"));
    spinBonus->setRange(0, 100000);
    spinBonus->setDecimals(2);
    spinBonus->setPrefix(QStringLiteral("Bonus "));
    spinBonus->setToolTip(LanguageManager::currentText(
        QStringLiteral("Bonus Qty — not charged, but added to stock (General mode with Bonus on)")));
    formField(spinBonus);
    // Bonus quantities are offered only when the shop's setting is on. showEvent() repeats this at
    // later visits, since the form is built just once.
    spinBonus->setVisible(DatabaseManager::instance().isBonusEnabled());
    btnAddProduct = plusButton(QStringLiteral("Add new product"));
    searchRow->addWidget(itemSearch, 1);
    searchRow->addWidget(spinBonus);
    searchRow->addWidget(btnAddProduct);
    pl->addLayout(searchRow);
    linesTable = new QTableWidget(0, 5, productCard);
    linesTable->setObjectName(QStringLiteral("linesTable"));
    linesTable->setHorizontalHeaderLabels({QStringLiteral("Product Name / Serial"), QStringLiteral("Unit Cost"),
                                           QStringLiteral("Qty"), QStringLiteral("Total"), QStringLiteral("Action")});
    linesTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    linesTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    linesTable->verticalHeader()->setVisible(false);
    linesTable->verticalHeader()->setDefaultSectionSize(44);
    linesTable->setAlternatingRowColors(true);
    linesTable->setShowGrid(false);
    // Without focus the table takes no keyboard input, so clicking a line doesn't pull the cursor
    // out of the search field.
    linesTable->setFocusPolicy(Qt::NoFocus);
    linesTable->setMinimumHeight(170);
    // This call sets the mode of all columns, so it must come before the one that makes the
    // product column stretch; the other way round it would undo it.
    linesTable->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    linesTable->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    // Keeps the action column at its own width, so that the spare room goes to the product name.
    linesTable->horizontalHeader()->setStretchLastSection(false);
    linesTable->setColumnWidth(1, 118);
    linesTable->setColumnWidth(2, 145);
    linesTable->setColumnWidth(3, 110);
    linesTable->setColumnWidth(4, 80);
    linesTable->setStyleSheet(QStringLiteral(
        "QHeaderView::section { background:#f0f7ff; color:#1e40af; font-size:11px; font-weight:bold; } "
        "QTableWidget::item:selected { background:#dbeafe; color:#1e3a8a; }"));
    pl->addWidget(linesTable, 1);
    left->addWidget(productCard, 1);

    // The results list is a child of the card but is put in no layout, so it floats over the card
    // and has to be placed by code. Being created after linesTable, it lies above that table where
    // the two overlap.
    itemResults = new QTableWidget(0, 5, productCard);
    itemResults->setObjectName(QStringLiteral("itemResults"));
    itemResults->setHorizontalHeaderLabels({QStringLiteral("Product Name"), QStringLiteral("SKU"),
                                            QStringLiteral("Stock"), QStringLiteral("Unit Cost"),
                                            QStringLiteral("Serial")});
    itemResults->horizontalHeader()->setVisible(false);
    itemResults->verticalHeader()->setVisible(false);
    itemResults->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    // Two stretching columns share the spare width, so long serials get as much room as the
    // product name.
    itemResults->horizontalHeader()->setSectionResizeMode(4, QHeaderView::Stretch);
    itemResults->setSelectionBehavior(QAbstractItemView::SelectRows);
    itemResults->setEditTriggers(QAbstractItemView::NoEditTriggers);
    itemResults->setShowGrid(false);
    itemResults->setAlternatingRowColors(true);
    itemResults->verticalHeader()->setDefaultSectionSize(44);
    // Four rows of 44 px take 176 px, which just fits into 180 px less the border of 1 px at the
    // top and bottom. Further hits are reached by scrolling.
    itemResults->setMaximumHeight(180);
    itemResults->setStyleSheet(QStringLiteral(
        "QTableWidget { background:white; border:1px solid #93c5fd; border-radius:8px; font-size:12px; }"));
    itemResults->hide();

    // Carriers of the next line's values; never shown.
    spinQty = new QDoubleSpinBox(formPage);
    // The minimum equals the smallest step of two decimals, so the quantity can't be zero: setting
    // 0 gives 0.01.
    spinQty->setRange(0.01, 100000);
    spinQty->setDecimals(2);
    spinQty->setValue(1);
    spinQty->hide();
    spinCost = new QDoubleSpinBox(formPage);
    // A double spin box ends at 99.99 by default. Without this range a cost of 1500 would be cut
    // to 99.99 without notice.
    spinCost->setRange(0, 1e8);
    spinCost->setDecimals(2);
    UiStyle::applyMoneySpin(spinCost);
    spinCost->hide();
    selectedItemLabel = new QLabel(QStringLiteral("No item selected"), formPage);
    selectedItemLabel->setTextFormat(Qt::PlainText);
    selectedItemLabel->hide();
    btnAddLine = new QPushButton(QStringLiteral("+  Add Product"), formPage);
    btnAddLine->setObjectName(QStringLiteral("btnPrimary"));
    btnAddLine->setFixedHeight(SalesDocKit::kBarBtnH);
    btnAddLine->setEnabled(false);
    btnAddLine->hide();

    // Side column: the summary.
    QVBoxLayout* side = formBody.side;
    QFrame* summary = card(QStringLiteral("purchaseOrderSummary"));
    auto* sum = new QVBoxLayout(summary);
    sum->setContentsMargins(14, 12, 14, 14);
    sum->setSpacing(8);
    sum->addWidget(cardTitle(QStringLiteral("🧮  Purchase Order Summary")));
    // The helper creates the three summary widgets in the card's layout and returns pointers to
    // them, which the members keep for later updates.
    const SalesDocKit::SummaryTotals totals = SalesDocKit::addSummaryTotals(sum);
    lblSubtotal = totals.subtotal;
    spinDiscount = totals.discount;
    lblTotal = totals.total;
    side->addWidget(summary);
    side->addStretch();

    const SalesDocKit::FormFooter footer = SalesDocKit::addFormFooter(page, QStringLiteral("💾  Save Purchase Order"), 170);
    btnCancel = footer.cancel;
    btnSave = footer.save;

    // The search field owns the timer, so both go away together. With keys 100 ms apart, "cab"
    // starts the wait at "ca", restarts it at "cab" and searches once, 250 ms after the last key.
    auto* debounce = new QTimer(itemSearch);
    debounce->setObjectName(QStringLiteral("itemSearchDebounce"));
    debounce->setSingleShot(true);
    debounce->setInterval(250);

    connect(back, &QPushButton::clicked, this, &PurchaseOrderWidget::onCancel);
    connect(comboSupplier, &QComboBox::currentIndexChanged, this, &PurchaseOrderWidget::onSupplierPicked);
    // An empty result means no supplier came back from the dialog, and the list is then left as it
    // is.
    connect(btnAddSupplier, &QPushButton::clicked, this, [this] {
        if (!SupplierDialog::run(this, QString()).isEmpty())
            reloadSuppliers();
    });
    connect(btnAddProduct, &QPushButton::clicked, this, [this] {
        ProductDialog::add(this);
    });
    connect(debounce, &QTimer::timeout, this, [this] {
        // Spaces at the ends don't count, so a single letter followed by a blank starts no search.
        if (itemSearch->text().trimmed().size() >= 2)
            onSearchItem();
    });
    connect(itemSearch, &QLineEdit::textChanged, this, [this, debounce](const QString& text) {
        // Text this short also cancels a search still waiting, which would otherwise bring the
        // list back. The rows are removed as well as hidden, because the Enter handler goes by the
        // row count and the current row.
        if (text.trimmed().size() < 2) {
            debounce->stop();
            itemResults->hide();
            itemResults->setRowCount(0);
            return;
        }
        debounce->start();
    });
    // Activating a row selects the item without adding a line; the click handlers below do both.
    connect(itemResults, &QTableWidget::cellActivated, this, &PurchaseOrderWidget::onItemActivated);
    // Selects the item at once but adds the line from a zero timer, so onAddLine() runs after the
    // table has finished handling the mouse event and may change or hide the results freely. With
    // the page as the timer's context, the call is dropped if the page is destroyed first.
    auto pickAndAdd = [this](int row, int) {
        onItemActivated(row, 0);
        if (!m_currentItem.isEmpty())
            QTimer::singleShot(0, this, [this] {
                // Tested again because the selection may have been emptied between the click and
                // this later call.
                if (!m_currentItem.isEmpty())
                    onAddLine();
            });
    };
    connect(itemResults, &QTableWidget::cellClicked, this, pickAndAdd);
    connect(itemResults, &QTableWidget::cellDoubleClicked, this, pickAndAdd);
    // Enter searches immediately. Stopping the debounce first keeps a late timeout from repeating
    // the search and opening the results again after the line was added.
    connect(itemSearch, &QLineEdit::returnPressed, this, [this, debounce] {
        debounce->stop();
        onSearchItem();
        // A single hit, as a scanned barcode usually gives, is added without a further choice.
        // With several hits the current row is taken; if there is none, nothing is added and the
        // user picks from the list.
        if (itemResults->rowCount() == 1) {
            onItemActivated(0, 0);
            onAddLine();
        } else if (itemResults->currentRow() >= 0) {
            onItemActivated(itemResults->currentRow(), 0);
            onAddLine();
        }
    });
    connect(btnAddLine, &QPushButton::clicked, this, &PurchaseOrderWidget::onAddLine);
    // The signal also comes when code sets the value, so a discount changed by the program reaches
    // onDiscountChanged() like a typed one. Setting an equal value sends nothing.
    connect(spinDiscount, &QDoubleSpinBox::valueChanged, this, &PurchaseOrderWidget::onDiscountChanged);
    connect(btnSave, &QPushButton::clicked, this, &PurchaseOrderWidget::onSave);
    connect(btnCancel, &QPushButton::clicked, this, &PurchaseOrderWidget::onCancel);
    connect(dateOrder, &QDateEdit::dateChanged, dateChip,
            [dateChip](const QDate& d) { dateChip->setText(d.toString(QStringLiteral("yyyy-MM-dd"))); });
    // The date edit starts on a date already, which no change announces.
    dateChip->setText(dateOrder->date().toString(QStringLiteral("yyyy-MM-dd")));
    dateChip->setObjectName(QStringLiteral("orderDateChip"));
    // Index 0 is the select entry and -1 means no entry, so both show "Select". Otherwise the part
    // before the first separator is shown: "Name — Phone" becomes "Name".
    connect(comboSupplier, &QComboBox::currentIndexChanged, supplierChip, [this, supplierChip](int index) {
        supplierChip->setText(index <= 0 ? QStringLiteral("Select")
                                         : comboSupplier->currentText().section(QStringLiteral(" — "), 0, 0));
    });
}

// refreshData() calls this even while the form hasn't been built, and then there is nothing to
// fill. setupFormPage() creates the box and its picker together, so testing the box covers the
// picker too; setupUI() calls this again once the form exists.
void PurchaseOrderWidget::reloadSuppliers()
{
    if (!comboSupplier)
        return;
    // One page of suppliers and the chosen one, never the whole book.
    m_supplierPicker->reload();
}
