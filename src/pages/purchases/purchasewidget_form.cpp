// The purchase form: its frame, the supplier and invoice fields, the product card, the
// summary and payment cards, and returning the form to an empty new purchase.

#include "pages/purchases/purchasewidget.h"

#include "pages/shared/namecolumnroom.h"
#include "pages/shared/partypicker.h"
#include "pages/parties/supplierdialog.h"
#include "ui/combokeys.h"
#include "ui/languagemanager.h"
#include "ui/phrasebook.h"

#include "data/databasemanager.h"
#include "pages/inventory/productdialog.h"
#include "pages/sales/salesstyle.h"
#include "pages/shared/purchasedocsdialog.h"
#include "ui/dialogs.h"
#include "ui/paymentaccountmapping.h"
#include "ui/uistyle.h"
#include "ui/showntext.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDate>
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

// Just under 0.01, the smallest step of a two-decimal amount box. A paid value of 0.01 therefore
// counts as a payment (0.01 > 0.009), while 0.00 or a rounding remainder from adding doubles does
// not. The same margin is the slack allowed when Paid is compared with the total.
constexpr double kPurchaseFormEps = 0.009;

// One row of the payment card. The three strings are decoded differently further down: key and
// accent as Latin-1, text as UTF-8, so a new row may use emoji in text but must keep the other two
// in plain ASCII.
struct PurchasePayMethod
{
    // Identifies the method in the database settings, in the items of comboPay and in
    // m_paymentButtons. Changing it here cuts the button off from all three, whereas text can be
    // changed freely.
    const char* key;
    const char* text;
    // Put into the button's style sheet as it stands, so it must be a colour that Qt style sheets
    // understand.
    const char* accent;
};

// The fixed order of the payment card; the key, not the button text, is the method.
constexpr PurchasePayMethod kPurchasePayMethods[] = {
    {"Cash", "💵  Cash", "#2563eb"},
    {"Card", "💳  Card", "#64748b"},
    {"bKash", "📱  Bkash", "#e11d48"},
    {"Nagad", "📱  Nagad", "#ea580c"},
    {"Bank", "🏦  Bank", "#0f766e"},
};

// Gives the database the full list of candidate methods in card order; buildPaymentCard then fills
// comboPay with what enabledPaymentMethods returns for it.
QStringList purchasePayMethodKeys()
{
    QStringList keys;
    for (const PurchasePayMethod& m : kPurchasePayMethods)
        keys << QString::fromLatin1(m.key);
    return keys;
}

// This and the small builders below return widgets without a parent. Each caller puts the result
// into a layout, and the widget gets its owner once that layout belongs to a card.
QLabel* purchaseCaption(const QString& text)
{
    auto* l = new QLabel(text);
    l->setStyleSheet(QStringLiteral("color:#374151; font-size:12px; font-weight:600; background:transparent; border:none;"));
    return l;
}

QLabel* purchaseGreyCaption(const QString& text)
{
    auto* l = new QLabel(text);
    l->setStyleSheet(QStringLiteral("color:#64748b; font-size:12px; background:transparent; border:none;"));
    return l;
}

QLabel* purchaseSectionTitle(const QString& text)
{
    auto* l = new QLabel(text);
    l->setStyleSheet(QStringLiteral("color:#1e3a8a; font-size:12px; font-weight:700; background:transparent; border:none;"));
    return l;
}

QFrame* purchaseDivider()
{
    auto* line = new QFrame;
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background:#e2e8f0; border:none;"));
    return line;
}

// The frame look shared by the supplier, product and summary cards. The payment card does not use
// it: it has an object name and border of its own, and updatePaymentCardVisibility finds it by
// that name.
QFrame* purchaseCard()
{
    auto* frame = new QFrame;
    frame->setObjectName(QStringLiteral("card"));
    frame->setStyleSheet(UiStyle::card());
    return frame;
}

// The label starts at a formatted zero, so an amount is readable before the first calculation has
// run. The text colour and size come from css, because subtotal, total and remaining due are
// weighted differently.
QLabel* purchaseAmountLabel(const QString& css)
{
    auto* l = new QLabel(UiStyle::moneyOrZero(0, -1));
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    l->setStyleSheet(css);
    return l;
}

// Used for both Discount and Paid. The lower bound of 0 means a negative amount cannot be entered,
// and Qt also pulls a value set from code into the range: setting -5 gives 0.
UiStyle::ZeroAwareDoubleSpinBox* purchaseMoneyBox()
{
    auto* spin = new UiStyle::ZeroAwareDoubleSpinBox;
    spin->setRange(0, 100000000);
    spin->setDecimals(2);
    UiStyle::applyMoneySpin(spin);
    SalesStyle::styleField(spin);
    spin->setMaximumWidth(150);
    return spin;
}

const QString kPurchasePlusCss = QStringLiteral("QPushButton { background:#2563eb; color:#fff; border:none; border-radius:8px; "
                                        "font-size:18px; font-weight:700; } QPushButton:hover { background:#1d4ed8; }");

} // namespace

// Builds the whole page once, from top to bottom, and connects the signals last, so that the
// starting values set along the way do not run slots while other widgets are still missing. New
// widgets that a slot uses must be created before the connections block. The pharmacy, grocery,
// bonus and batch settings are read at the start and shape the wording, decimals and columns for
// the life of the page.
void PurchaseWidget::setupFormPage()
{
    DatabaseManager& db = DatabaseManager::instance();
    const bool pharmacy = purePharmacyMode();
    const bool grocery = UiStyle::groceryBusinessMode();
    const bool bonusOn = db.isBonusEnabled();
    const bool batchOn = db.isBatchExpiryEnabled();

    formPage = new QWidget(stack);
    formPage->setObjectName(QStringLiteral("purchaseFormPage"));
    // The selectors work by object name, so the grey background does not spill into the cards.
    // Both the scrolled body and the right column's inner widget are named purchaseBody for this
    // reason.
    formPage->setStyleSheet(QStringLiteral("QWidget#purchaseFormPage, QWidget#purchaseBody { background:#f0f4f8; }"));
    auto* pageLayout = new QVBoxLayout(formPage);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->setSpacing(0);

    // ---- Top bar ------------------------------------------------------------------------
    auto* topBar = new QFrame;
    topBar->setObjectName(QStringLiteral("purchaseTopBar"));
    topBar->setStyleSheet(QStringLiteral("QFrame#purchaseTopBar { background:#ffffff; border-radius:12px; }"));
    auto* topRow = new QHBoxLayout(topBar);
    topRow->setContentsMargins(16, 10, 16, 10);
    topRow->setSpacing(12);
    auto* icon = new QLabel(QStringLiteral("📦"));
    icon->setFixedSize(44, 44);
    icon->setAlignment(Qt::AlignCenter);
    icon->setStyleSheet(QStringLiteral("background:#dbeafe; border-radius:10px; font-size:20px;"));
    topRow->addWidget(icon);
    auto* titleCol = new QVBoxLayout;
    titleCol->setSpacing(1);
    auto* title = new QLabel(pharmacy ? QStringLiteral("New Medicine Purchase") : QStringLiteral("New Purchase / Stock In"));
    // clearForm looks the title up by this name, and the number and date chips by theirs; none of
    // the three is kept in a member. Renaming one here without changing the lookups would stop its
    // text from being updated.
    title->setObjectName(QStringLiteral("purchaseFormTitle"));
    title->setTextFormat(Qt::PlainText);
    title->setStyleSheet(QStringLiteral("color:#173b78; font-size:18px; font-weight:700; background:transparent;"));
    auto* subtitle = new QLabel(pharmacy ? QStringLiteral("Add medicines with batch and expiry details to pharmacy stock")
                                         : QStringLiteral("Add supplier stock and serial numbers to inventory"));
    subtitle->setStyleSheet(QStringLiteral("color:#64748b; font-size:12px; background:transparent;"));
    titleCol->addWidget(title);
    titleCol->addWidget(subtitle);
    topRow->addLayout(titleCol, 1);
    const QString chipCss = QStringLiteral("background:#eff6ff; color:#1e40af; border:1px solid #bfdbfe; border-radius:8px; "
                                           "padding:6px 10px; font-size:12px; font-weight:600;");
    auto* numberChip = new QLabel(QStringLiteral("PO-NEW"));
    numberChip->setObjectName(QStringLiteral("purchaseNumberInfo"));
    // Text set later is shown letter by letter. With Qt's automatic format, a string that looks
    // like markup would be rendered as rich text instead.
    numberChip->setTextFormat(Qt::PlainText);
    numberChip->setStyleSheet(chipCss);
    auto* dateChip = new QLabel(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
    dateChip->setObjectName(QStringLiteral("purchaseDateInfo"));
    dateChip->setStyleSheet(chipCss);
    topRow->addWidget(numberChip);
    topRow->addWidget(dateChip);
    auto* dueChip = new QFrame;
    dueChip->setObjectName(QStringLiteral("purchaseDueChip"));
    dueChip->setStyleSheet(QStringLiteral("QFrame#purchaseDueChip { background:#fef2f2; border:1px solid #fecaca; "
                                          "border-radius:8px; }"));
    auto* dueCol = new QVBoxLayout(dueChip);
    dueCol->setContentsMargins(10, 4, 10, 4);
    dueCol->setSpacing(0);
    auto* dueCaption = new QLabel(QStringLiteral("Supplier Due"));
    dueCaption->setStyleSheet(QStringLiteral("color:#7c3aed; font-size:10px; background:transparent; border:none;"));
    lblSupplierDue = new QLabel(UiStyle::moneyOrZero(0, -1));
    lblSupplierDue->setObjectName(QStringLiteral("lblSupplierDue"));
    lblSupplierDue->setStyleSheet(QStringLiteral("color:#dc2626; font-size:13px; font-weight:700; background:transparent; "
                                                 "border:none;"));
    dueCol->addWidget(dueCaption);
    dueCol->addWidget(lblSupplierDue);
    topRow->addWidget(dueChip);
    auto* topWrap = new QWidget;
    auto* topWrapLayout = new QVBoxLayout(topWrap);
    topWrapLayout->setContentsMargins(16, 12, 16, 0);
    topWrapLayout->addWidget(topBar);
    pageLayout->addWidget(topWrap, 0);

    // ---- Body ---------------------------------------------------------------------------
    auto* bodyScroll = new QScrollArea;
    bodyScroll->setObjectName(QStringLiteral("purchaseBodyScroll"));
    bodyScroll->setFrameShape(QFrame::NoFrame);
    // Lets the body grow with the window, so the stretch factors inside it have room to share out.
    // Without this the body would stay at its size hint inside a larger viewport.
    bodyScroll->setWidgetResizable(true);
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("purchaseBody"));
    auto* bodyRow = new QHBoxLayout(body);
    bodyRow->setContentsMargins(16, 12, 16, 12);
    bodyRow->setSpacing(14);
    auto* leftCol = new QVBoxLayout;
    leftCol->setSpacing(12);
    // Input and summary columns share the width 3 to 1, but the right scroll area has a minimum of
    // 300. In a narrow window the left column is therefore the one that gives way.
    bodyRow->addLayout(leftCol, 3);
    auto* rightScroll = new QScrollArea;
    rightScroll->setObjectName(QStringLiteral("purchaseRightScroll"));
    rightScroll->setFrameShape(QFrame::NoFrame);
    rightScroll->setWidgetResizable(true);
    rightScroll->setMinimumWidth(300);
    // The summary column scrolls vertically but not sideways, so its contents must fit the width
    // they get. This is why the account list further down is held to a minimum content length.
    rightScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* right = new QWidget;
    right->setObjectName(QStringLiteral("purchaseBody"));
    auto* rightCol = new QVBoxLayout(right);
    rightCol->setContentsMargins(0, 0, 4, 0);
    rightCol->setSpacing(12);
    // The inner widget already has its layout when it is handed over. The cards may still be added
    // to rightCol afterwards, but a layout installed after setWidget could leave the content
    // without a visible size.
    rightScroll->setWidget(right);
    bodyRow->addWidget(rightScroll, 1);

    // ---- Supplier card --------------------------------------------------------------------
    QFrame* supplierCard = purchaseCard();
    auto* grid = new QGridLayout(supplierCard);
    grid->setContentsMargins(14, 12, 14, 14);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(4);
    // Equal stretch keeps the three fields of the supplier row and of the invoice row in line with
    // each other, whatever the length of their contents.
    for (int c = 0; c < 3; ++c)
        grid->setColumnStretch(c, 1);
    grid->addWidget(purchaseSectionTitle(QStringLiteral("👤  Supplier Details")), 0, 0, 1, 3);
    grid->addWidget(purchaseDivider(), 1, 0, 1, 3);
    grid->addWidget(purchaseCaption(QStringLiteral("Supplier")), 2, 0);
    grid->addWidget(purchaseCaption(QStringLiteral("Name")), 2, 1);
    grid->addWidget(purchaseCaption(QStringLiteral("Phone")), 2, 2);

    comboSupplier = new QComboBox;
    comboSupplier->setObjectName(QStringLiteral("comboSupplier"));
    SalesStyle::styleField(comboSupplier);
    // A typed text that names no supplier falls back to the walk-in entry.
    m_supplierPicker = new PartyPicker(
        comboSupplier, {{QStringLiteral("— Select / walk-in —"), QString()}}, PartyPicker::suppliers(),
        [](const QVariantMap& s) {
            // The two-argument arg fills both places in a single pass, so a supplier name that
            // happens to contain "%2" stays as written. Two chained calls would put the phone
            // number into the name.
            return QStringLiteral("%1  (%2)").arg(s.value(QStringLiteral("name")).toString(),
                                                 s.value(QStringLiteral("phone")).toString());
        },
        PartyPicker::UnknownText::WalkIn);
    comboSupplier->setMaxVisibleItems(12);
    // A long supplier name widens the list it opens, never the form.
    comboSupplier->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    comboSupplier->setMinimumContentsLength(16);
    // lineEdit() is null on a combo box that is not editable, and nothing in this function makes
    // it editable itself. These two calls must therefore stay after the helpers above have
    // prepared the combo.
    comboSupplier->lineEdit()->setPlaceholderText(QStringLiteral("Search supplier by name or phone..."));
    comboSupplier->lineEdit()->setClearButtonEnabled(true);
    btnAddSupplier = new QPushButton(QStringLiteral("+"));
    btnAddSupplier->setObjectName(QStringLiteral("btnAddSupplier"));
    btnAddSupplier->setFixedSize(36, 36);
    btnAddSupplier->setCursor(Qt::PointingHandCursor);
    btnAddSupplier->setToolTip(QStringLiteral("Add new supplier"));
    btnAddSupplier->setStyleSheet(kPurchasePlusCss);
    auto* supplierRow = new QHBoxLayout;
    supplierRow->setSpacing(6);
    supplierRow->addWidget(comboSupplier, 1);
    supplierRow->addWidget(btnAddSupplier, 0);
    grid->addLayout(supplierRow, 3, 0);
    editSupName = new QLineEdit;
    editSupName->setObjectName(QStringLiteral("editSupName"));
    editSupName->setPlaceholderText(QStringLiteral("Auto-filled from supplier"));
    SalesStyle::styleField(editSupName);
    editSupPhone = new QLineEdit;
    editSupPhone->setObjectName(QStringLiteral("editSupPhone"));
    editSupPhone->setPlaceholderText(QStringLiteral("Auto-filled from supplier"));
    SalesStyle::styleField(editSupPhone);
    grid->addWidget(editSupName, 3, 1);
    grid->addWidget(editSupPhone, 3, 2);

    auto* invoiceTitle = purchaseSectionTitle(QStringLiteral("🧾  Invoice Details"));
    invoiceTitle->setContentsMargins(0, 8, 0, 0);
    grid->addWidget(invoiceTitle, 4, 0, 1, 3);
    grid->addWidget(purchaseDivider(), 5, 0, 1, 3);
    grid->addWidget(purchaseCaption(QStringLiteral("Invoice No")), 6, 0);
    grid->addWidget(purchaseCaption(QStringLiteral("Date")), 6, 1);
    grid->addWidget(purchaseCaption(QStringLiteral("Purchase Order")), 6, 2);
    editInvoiceNo = new QLineEdit;
    editInvoiceNo->setObjectName(QStringLiteral("editInvoiceNo"));
    editInvoiceNo->setPlaceholderText(QStringLiteral("Supplier's invoice number"));
    SalesStyle::styleField(editInvoiceNo);
    datePurchase = new QDateEdit(QDate::currentDate());
    datePurchase->setCalendarPopup(true);
    datePurchase->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    SalesStyle::styleField(datePurchase);
    comboPurchaseOrder = new QComboBox;
    comboPurchaseOrder->setObjectName(QStringLiteral("comboPurchaseOrder"));
    // Entry 0 stands for "no purchase order" and carries an empty key. clearForm returns to it by
    // index, so it has to remain the first entry.
    comboPurchaseOrder->addItem(QStringLiteral("— Select Purchase Order —"), QString());
    SalesStyle::styleField(comboPurchaseOrder);
    comboPurchaseOrder->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    comboPurchaseOrder->setMinimumContentsLength(12);
    grid->addWidget(editInvoiceNo, 7, 0);
    grid->addWidget(datePurchase, 7, 1);
    grid->addWidget(comboPurchaseOrder, 7, 2);

    lblWarehouse = purchaseCaption(QStringLiteral("Warehouse"));
    comboWarehouse = new QComboBox;
    comboWarehouse->setObjectName(QStringLiteral("comboWarehouse"));
    SalesStyle::styleField(comboWarehouse);
    editNotes = new QLineEdit;
    editNotes->setObjectName(QStringLiteral("editNotes"));
    editNotes->setPlaceholderText(QStringLiteral("Add a note for this purchase..."));
    SalesStyle::styleField(editNotes);
    // No purchase id and no pending list: the text for a purchase without documents. onDocuments
    // and clearForm ask for the text again when that changes.
    btnDocs = new QPushButton(PurchaseDocsDialog::buttonText(QString(), nullptr));
    btnDocs->setObjectName(QStringLiteral("btnPurchaseDocs"));
    btnDocs->setFixedHeight(36);
    btnDocs->setCursor(Qt::PointingHandCursor);
    btnDocs->setToolTip(QStringLiteral("Documents are kept on this device only and are not synced to the server."));
    btnDocs->setStyleSheet(QStringLiteral("QPushButton { background:#f8fafc; color:#1e40af; border:1px dashed #93c5fd; "
                                          "border-radius:8px; font-size:12px; font-weight:600; padding:0 10px; }"
                                          "QPushButton:hover { background:#eff6ff; }"));
    auto* extras = new QHBoxLayout;
    extras->setSpacing(10);
    // Stacks a caption over its field. The returned layout has no owner until addLayout takes it,
    // so each result must go straight into extras.
    auto group = [](QWidget* label, QWidget* field) {
        auto* box = new QVBoxLayout;
        box->setSpacing(4);
        box->addWidget(label);
        box->addWidget(field);
        return box;
    };
    extras->addLayout(group(lblWarehouse, comboWarehouse), 1);
    extras->addLayout(group(purchaseCaption(QStringLiteral("Notes (optional)")), editNotes), 1);
    extras->addLayout(group(purchaseCaption(QStringLiteral("Documents (local only)")), btnDocs), 1);
    grid->addLayout(extras, 8, 0, 1, 3);
    leftCol->addWidget(supplierCard, 0);

    // ---- Product card ---------------------------------------------------------------------
    productCard = purchaseCard();
    productCard->setObjectName(QStringLiteral("card"));
    auto* prodLayout = new QVBoxLayout(productCard);
    prodLayout->setContentsMargins(14, 12, 14, 12);
    prodLayout->setSpacing(8);
    auto* prodTitle = new QLabel(pharmacy ? QStringLiteral("Add Medicine") : QStringLiteral("Add Product"));
    prodTitle->setStyleSheet(QStringLiteral("font-size:14px; font-weight:700; color:#0f172a; background:transparent; "
                                            "border:none;"));
    prodLayout->addWidget(prodTitle);
    auto* searchRow = new QHBoxLayout;
    searchRow->setSpacing(6);
    itemSearch = new QLineEdit;
    itemSearch->setObjectName(QStringLiteral("purchaseItemSearch"));
    itemSearch->setPlaceholderText(pharmacy ? QStringLiteral("Search medicine name or barcode, then press Enter...")
                                            : QStringLiteral("Search product name or barcode, then press Enter..."));
    SalesStyle::styleField(itemSearch);
    btnAddProduct = new QPushButton(QStringLiteral("+"));
    btnAddProduct->setObjectName(QStringLiteral("btnAddProduct"));
    btnAddProduct->setFixedSize(36, 36);
    btnAddProduct->setCursor(Qt::PointingHandCursor);
    btnAddProduct->setToolTip(QStringLiteral("Add new product"));
    btnAddProduct->setStyleSheet(kPurchasePlusCss);
    searchRow->addWidget(itemSearch, 1);
    searchRow->addWidget(btnAddProduct, 0);
    prodLayout->addLayout(searchRow);

    // Stays hidden until an item has been chosen, and clearForm hides it again. The unit list and
    // the add button inside are hidden separately, so showing the box alone does not bring them
    // up.
    selectionBox = new QFrame;
    selectionBox->setObjectName(QStringLiteral("purchaseSelectionBox"));
    selectionBox->setStyleSheet(QStringLiteral("QFrame#purchaseSelectionBox { background:#f8fafc; border:1px solid #e2e8f0; "
                                               "border-radius:10px; }"));
    auto* selGrid = new QGridLayout(selectionBox);
    selGrid->setContentsMargins(10, 8, 10, 8);
    selGrid->setHorizontalSpacing(8);
    auto* selInfo = new QVBoxLayout;
    selInfo->setSpacing(2);
    selectedItemLabel = new QLabel(QStringLiteral("No item selected"));
    selectedItemLabel->setObjectName(QStringLiteral("selectedItemLabel"));
    // This label names a product, whose text comes from data. Plain text keeps a name with angle
    // brackets readable as it was typed.
    selectedItemLabel->setTextFormat(Qt::PlainText);
    selectedItemLabel->setStyleSheet(QStringLiteral("font-size:13px; font-weight:600; background:transparent; border:none;"));
    auto* hints = new QHBoxLayout;
    lblStock = new QLabel;
    lblStock->setObjectName(QStringLiteral("lblStock"));
    lblStock->setTextFormat(Qt::PlainText);
    lblStock->setStyleSheet(QStringLiteral("color:#28a745; font-size:12px; font-weight:600; background:transparent; "
                                           "border:none;"));
    lblSerialHint = new QLabel;
    lblSerialHint->setObjectName(QStringLiteral("lblSerialHint"));
    lblSerialHint->setStyleSheet(QStringLiteral("color:#0d6efd; font-size:12px; background:transparent; border:none;"));
    hints->addWidget(lblStock);
    hints->addWidget(lblSerialHint);
    hints->addStretch();
    selInfo->addWidget(selectedItemLabel);
    selInfo->addLayout(hints);
    selGrid->addLayout(selInfo, 0, 0, 1, 5);

    spinQty = new UiStyle::ZeroAwareDoubleSpinBox;
    spinQty->setObjectName(QStringLiteral("spinPurchaseQty"));
    // The smallest quantity is one step of the shown precision: 0.001 with three decimals for
    // grocery, otherwise 0.01 with two. The lower bound lies above zero, unlike the bonus below,
    // which may be 0. Qt keeps the exact bounds and applies them again in setDecimals, so 0.001 is
    // not lost to the default two decimals set before it.
    spinQty->setRange(grocery ? 0.001 : 0.01, 100000);
    spinQty->setDecimals(grocery ? 3 : 2);
    spinQty->setSingleStep(grocery ? 0.001 : 1);
    spinQty->setValue(1);
    spinQty->setPrefix(QStringLiteral("Qty "));
    spinQty->setMaximumWidth(100);
    spinQty->setToolTip(QStringLiteral("Purchase quantity in the selected unit."));
    spinQty->setFixedHeight(36);
    spinBonus = new UiStyle::ZeroAwareDoubleSpinBox;
    spinBonus->setObjectName(QStringLiteral("spinPurchaseBonus"));
    spinBonus->setRange(0, 100000);
    spinBonus->setDecimals(grocery ? 3 : 2);
    spinBonus->setSingleStep(grocery ? 0.001 : 1);
    spinBonus->setPrefix(QStringLiteral("Bonus "));
    spinBonus->setMaximumWidth(100);
    spinBonus->setFixedHeight(36);
    spinBonus->setToolTip(LanguageManager::currentText(
        QStringLiteral("Bonus Qty — not charged, but added to stock (General mode with Bonus on only)")));
    spinBonus->setVisible(bonusOn);
    comboPurchaseUnit = new QComboBox;
    comboPurchaseUnit->setObjectName(QStringLiteral("comboPurchaseUnit"));
    comboPurchaseUnit->setMinimumWidth(105);
    comboPurchaseUnit->setFixedHeight(36);
    comboPurchaseUnit->hide();
    spinCost = new UiStyle::ZeroAwareDoubleSpinBox;
    spinCost->setObjectName(QStringLiteral("spinPurchaseCost"));
    // Has the same ceiling as the Discount and Paid boxes. A cost of 0 is allowed, so goods
    // received free of charge can be entered.
    spinCost->setRange(0, 100000000);
    spinCost->setDecimals(2);
    UiStyle::applyMoneySpin(spinCost);
    spinCost->setMaximumWidth(140);
    spinCost->setFixedHeight(36);
    spinCost->setToolTip(
        QStringLiteral("Purchase price for one selected unit; initially loaded from the medicine's saved purchase price."));
    btnAddLine = new QPushButton(QStringLiteral("+ Add to Purchase"));
    btnAddLine->setObjectName(QStringLiteral("btnPrimary"));
    btnAddLine->setFixedHeight(34);
    btnAddLine->setMinimumWidth(150);
    btnAddLine->setEnabled(false);
    btnAddLine->hide();
    selGrid->addWidget(spinQty, 1, 0);
    selGrid->addWidget(spinBonus, 1, 1);
    selGrid->addWidget(comboPurchaseUnit, 1, 2);
    selGrid->addWidget(spinCost, 1, 3);
    selGrid->addWidget(btnAddLine, 1, 4);
    // The unit list takes the spare width of the row. The quantity, bonus and cost boxes have
    // maximum widths and would leave gaps if they were the ones stretched.
    selGrid->setColumnStretch(2, 1);
    selectionBox->hide();
    prodLayout->addWidget(selectionBox);

    // A child of the card that is put into no layout, so it lies over the lines table instead of
    // pushing it down. Its position and size therefore have to be set by code; adding it to
    // prodLayout would make the card jump with each search.
    itemResults = new QTableWidget(productCard);
    itemResults->setObjectName(QStringLiteral("purchaseItemResults"));
    itemResults->setColumnCount(5);
    itemResults->setHorizontalHeaderLabels({pharmacy ? QStringLiteral("Medicine") : QStringLiteral("Product Name"),
                                            QStringLiteral("SKU"), QStringLiteral("Stock"), QStringLiteral("Unit Cost"),
                                            QStringLiteral("Serial?")});
    itemResults->horizontalHeader()->hide();
    itemResults->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    itemResults->setSelectionBehavior(QAbstractItemView::SelectRows);
    itemResults->setSelectionMode(QAbstractItemView::SingleSelection);
    itemResults->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Qt reports cellEntered without a pressed mouse button only while tracking is on. The
    // connection that selects the row under the pointer depends on it.
    itemResults->setMouseTracking(true);
    itemResults->viewport()->setMouseTracking(true);
    itemResults->setAlternatingRowColors(true);
    itemResults->verticalHeader()->hide();
    itemResults->verticalHeader()->setDefaultSectionSize(38);
    itemResults->setShowGrid(false);
    itemResults->setMaximumHeight(180);
    itemResults->setStyleSheet(QStringLiteral("QTableWidget { background:#ffffff; border:1px solid #93c5fd; border-radius:8px; "
                                              "font-size:12px; }"));
    itemResults->hide();

    linesTable = new QTableWidget;
    linesTable->setObjectName(QStringLiteral("purchaseLinesTable"));
    linesTable->setColumnCount(9);
    linesTable->setHorizontalHeaderLabels({pharmacy ? QStringLiteral("Medicine") : QStringLiteral("Product Name"),
                                           QStringLiteral("Unit Cost"), QStringLiteral("Qty"), QStringLiteral("Total"),
                                           QStringLiteral("Batch No"), QStringLiteral("Expiry Date"),
                                           pharmacy ? QStringLiteral("Free Qty") : QStringLiteral("Bonus Qty"),
                                           QStringLiteral("MRP"), QString()});
    QHeaderView* hh = linesTable->horizontalHeader();
    // Indexed by logical column, so entry 0 is a filler: the name column is left to NameColumnRoom
    // below. With batch and bonus off, the visible fixed columns take 110 + 122 + 90 + 78 = 400
    // pixels; batch adds 227 and bonus 100.
    const int widths[] = {0, 110, 122, 90, 115, 112, 100, 140, 78};
    for (int c = 1; c < 9; ++c) {
        hh->setSectionResizeMode(c, QHeaderView::Fixed);
        linesTable->setColumnWidth(c, widths[c]);
    }
    hh->setStretchLastSection(false);
    NameColumnRoom::keep(linesTable, {{0, 200}});
    // Shows the bonus right after the quantity. The screen order becomes 0, 1, 2, 6, 3, 4, 5, 7,
    // 8, while the logical numbers stay the same. Code that reads or writes cells must go on using
    // 6 for bonus and 3 for total.
    hh->moveSection(hh->visualIndex(6), 3);
    // Columns are hidden rather than left out, so the column numbers are the same in every mode
    // and row-filling code needs no cases. The MRP column keeps its place at 7 although it is
    // hidden whatever the settings are.
    linesTable->setColumnHidden(4, !batchOn);
    linesTable->setColumnHidden(5, !batchOn);
    linesTable->setColumnHidden(6, !bonusOn);
    linesTable->setColumnHidden(7, true);
    linesTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    linesTable->setSelectionMode(QAbstractItemView::SingleSelection);
    linesTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    linesTable->setAlternatingRowColors(true);
    linesTable->verticalHeader()->hide();
    linesTable->verticalHeader()->setDefaultSectionSize(48);
    linesTable->setShowGrid(false);
    linesTable->setMinimumHeight(220);
    linesTable->setStyleSheet(QStringLiteral(
        "QTableWidget { background:#ffffff; border:1px solid #e8edf3; border-radius:10px; font-size:12px; }"
        "QHeaderView::section { background:#f0f7ff; color:#1e40af; padding:6px 4px; font-size:11px; font-weight:700; "
        "border:none; border-bottom:1px solid #cfe2ff; }"
        "QTableWidget::item:selected { background:#dbeafe; color:#1e3a8a; }"));
    linesTable->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The table takes all the spare height of its card, and the card takes that of the left
    // column. The supplier card above is added with stretch 0 and keeps its natural height.
    prodLayout->addWidget(linesTable, 1);
    auto* btnRemove = new QPushButton(QStringLiteral("Remove selected line"));
    btnRemove->setObjectName(QStringLiteral("btnDanger"));
    btnRemove->setMaximumWidth(180);
    btnRemove->setFixedHeight(32);
    prodLayout->addWidget(btnRemove, 0, Qt::AlignLeft);
    leftCol->addWidget(productCard, 1);

    // ---- Summary card ---------------------------------------------------------------------
    QFrame* summary = purchaseCard();
    auto* sumLayout = new QVBoxLayout(summary);
    sumLayout->setContentsMargins(14, 12, 14, 14);
    sumLayout->setSpacing(8);
    auto* sumTitle = new QLabel(QStringLiteral("🧮  Purchase Summary"));
    sumTitle->setStyleSheet(QStringLiteral("color:#15803d; font-size:14px; font-weight:700; background:transparent; "
                                           "border:none;"));
    sumLayout->addWidget(sumTitle);
    // Puts a caption at the left and an amount or box at the right edge. The right-hand widget
    // gets the stretch together with an alignment, so it keeps its own width instead of being
    // pulled across the row.
    auto row = [](QWidget* left, QWidget* rightWidget) {
        auto* h = new QHBoxLayout;
        h->addWidget(left, 0);
        h->addWidget(rightWidget, 1, Qt::AlignRight);
        return h;
    };
    lblSubtotal = purchaseAmountLabel(QStringLiteral("font-size:14px; font-weight:700; background:transparent; border:none;"));
    lblSubtotal->setObjectName(QStringLiteral("lblPurchaseSubtotal"));
    sumLayout->addLayout(row(purchaseGreyCaption(QStringLiteral("Subtotal")), lblSubtotal));
    spinDiscount = purchaseMoneyBox();
    spinDiscount->setObjectName(QStringLiteral("spinPurchaseDiscount"));
    sumLayout->addLayout(row(purchaseGreyCaption(QStringLiteral("Discount")), spinDiscount));
    auto* totalBox = new QFrame;
    totalBox->setObjectName(QStringLiteral("purchaseTotalBox"));
    totalBox->setStyleSheet(QStringLiteral("QFrame#purchaseTotalBox { background:#eff6ff; border:1px solid #bfdbfe; "
                                           "border-radius:8px; }"));
    auto* totalRow = new QHBoxLayout(totalBox);
    totalRow->setContentsMargins(10, 8, 10, 8);
    lblTotal = purchaseAmountLabel(QStringLiteral("color:#1e3a8a; font-size:18px; font-weight:800; background:transparent; "
                                          "border:none;"));
    lblTotal->setObjectName(QStringLiteral("lblPurchaseTotal"));
    totalRow->addWidget(purchaseGreyCaption(QStringLiteral("Total")));
    totalRow->addWidget(lblTotal, 1);
    sumLayout->addWidget(totalBox);
    spinPaid = purchaseMoneyBox();
    spinPaid->setObjectName(QStringLiteral("spinPurchasePaid"));
    // Tells a zero chosen with the Due button from a box that merely stands at zero, as the number
    // alone cannot. onDueClicked sets it; a payment above 0.009 and clearForm take it back.
    spinPaid->setProperty("forceDue", false);
    auto* btnDue = new QPushButton(QStringLiteral("Due"));
    btnDue->setObjectName(QStringLiteral("btnPurchaseDue"));
    btnDue->setFixedSize(56, 30);
    btnDue->setCursor(Qt::PointingHandCursor);
    btnDue->setToolTip(LanguageManager::currentText(QStringLiteral("Buy wholly on credit (Paid = 0)")));
    btnDue->setStyleSheet(QStringLiteral("QPushButton#btnPurchaseDue { background:#fff; color:#dc2626; border:1px solid "
                                         "#dc2626; border-radius:7px; font-size:12px; font-weight:700; }"
                                         "QPushButton#btnPurchaseDue:hover { background:#dc2626; color:#fff; }"));
    auto* paidRow = new QHBoxLayout;
    paidRow->addWidget(purchaseGreyCaption(QStringLiteral("Paid amount")));
    paidRow->addStretch();
    paidRow->addWidget(spinPaid);
    paidRow->addWidget(btnDue);
    sumLayout->addLayout(paidRow);
    auto* remainBox = new QFrame;
    remainBox->setObjectName(QStringLiteral("purchaseRemainBox"));
    remainBox->setStyleSheet(QStringLiteral("QFrame#purchaseRemainBox { background:#f8fafc; border:1px solid #e2e8f0; "
                                            "border-radius:8px; }"));
    auto* remainRow = new QHBoxLayout(remainBox);
    remainRow->setContentsMargins(10, 8, 10, 8);
    lblRemaining = purchaseAmountLabel(QStringLiteral("color:#16a34a; font-size:15px; font-weight:800; background:transparent;"));
    lblRemaining->setObjectName(QStringLiteral("lblPurchaseRemaining"));
    remainRow->addWidget(purchaseGreyCaption(QStringLiteral("Remaining Due")));
    remainRow->addWidget(lblRemaining, 1);
    sumLayout->addWidget(remainBox);
    rightCol->addWidget(summary);
    // Called this late because the card's hidden combo box takes formPage as its parent, so the
    // page must already exist.
    rightCol->addWidget(buildPaymentCard());
    rightCol->addStretch();

    bodyScroll->setWidget(body);
    // The body alone has a stretch factor, so the top bar and the footer with Save stay in view
    // while the content between them scrolls.
    pageLayout->addWidget(bodyScroll, 1);

    // ---- Footer ---------------------------------------------------------------------------
    auto* footer = new QFrame;
    footer->setObjectName(QStringLiteral("purchaseFooter"));
    footer->setStyleSheet(QStringLiteral("QFrame#purchaseFooter { background:#ffffff; border-top:1px solid #e2e8f0; }"));
    auto* footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(20, 10, 20, 10);
    footerRow->addStretch();
    btnCancel = new QPushButton(QStringLiteral("Cancel"));
    btnCancel->setObjectName(QStringLiteral("btnSecondary"));
    btnCancel->setFixedSize(110, 34);
    btnSave = new QPushButton(QStringLiteral("Save Purchase"));
    btnSave->setObjectName(QStringLiteral("btnSuccess"));
    btnSave->setFixedSize(160, 34);
    // The shared look has no disabled green; without lines the button must look unavailable.
    btnSave->setStyleSheet(QStringLiteral("QPushButton#btnSuccess:disabled { background:#bbf7d0; color:#f0fdf4; }"));
    btnSave->setEnabled(false);
    footerRow->addWidget(btnCancel);
    footerRow->addWidget(btnSave);
    pageLayout->addWidget(footer, 0);

    reloadWarehouses();
    // Routes the events of the card and the search field through this object's eventFilter before
    // they are handled. Both widgets must exist by now, and the filter has to allow for receiving
    // events from either.
    productCard->installEventFilter(this);
    itemSearch->installEventFilter(this);

    // ---- Connections ----------------------------------------------------------------------
    connect(btnCancel, &QPushButton::clicked, this, &PurchaseWidget::onCancel);
    connect(btnSave, &QPushButton::clicked, this, &PurchaseWidget::onSave);
    connect(btnAddLine, &QPushButton::clicked, this, &PurchaseWidget::onAddLine);
    connect(btnRemove, &QPushButton::clicked, this, &PurchaseWidget::onRemoveLine);
    connect(itemSearch, &QLineEdit::returnPressed, this, &PurchaseWidget::onSearchReturn);
    // Delays the search until typing pauses. Each start() on a running single-shot timer begins
    // the 250 ms again: with "p", "pa", "par" typed 100 ms apart, the first letter is too short,
    // the second starts the timer, the third restarts it, and one search runs 250 ms after the
    // last key.
    m_itemSearchTimer = new QTimer(itemSearch);
    m_itemSearchTimer->setObjectName(QStringLiteral("itemSearchDebounce"));
    m_itemSearchTimer->setSingleShot(true);
    m_itemSearchTimer->setInterval(250);
    connect(itemSearch, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (text.trimmed().size() < 2) {
            // A search may still be waiting from the longer text. Without the stop it would fire
            // after the field had been shortened, and the list just hidden could come up again.
            m_itemSearchTimer->stop();
            itemResults->hide();
            itemResults->setRowCount(0);
        } else {
            m_itemSearchTimer->start();
        }
    });
    connect(m_itemSearchTimer, &QTimer::timeout, this, [this] {
        // Repeats the two-character minimum at the moment of searching, on the text as it is now
        // and not as it was when the timer was started.
        if (itemSearch->text().trimmed().size() > 1)
            onSearchItem();
    });
    connect(itemResults, &QTableWidget::cellEntered, this, [this](int r, int) { itemResults->selectRow(r); });
    // One click both chooses the product and adds it. onItemActivated has to run first because it
    // is meant to fill m_currentItem; if that is still empty, there is nothing to add and the
    // click ends there.
    connect(itemResults, &QTableWidget::cellClicked, this, [this](int r, int c) {
        onItemActivated(r, c);
        if (!m_currentItem.isEmpty())
            onAddLine();
    });
    connect(itemResults, &QTableWidget::cellDoubleClicked, this, &PurchaseWidget::onItemActivated);
    connect(spinDiscount, &QDoubleSpinBox::valueChanged, this, &PurchaseWidget::onDiscountChanged);
    connect(spinPaid, &QDoubleSpinBox::valueChanged, this, &PurchaseWidget::onPaidChanged);
    // currentIndexChanged also fires when code changes the index, not just on a user's pick. Code
    // that refills or resets these two lists must block their signals if the pick handlers are not
    // to run.
    connect(comboSupplier, qOverload<int>(&QComboBox::currentIndexChanged), this, &PurchaseWidget::onSupplierPicked);
    connect(comboPurchaseOrder, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &PurchaseWidget::onPurchaseOrderPicked);
    // activated, unlike currentIndexChanged, is sent only for a choice made by the user. Refilling
    // the list from code therefore leaves m_warehouseId as it was.
    connect(comboWarehouse, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        m_warehouseId = comboWarehouse->itemData(index).toInt();
    });
    connect(btnAddSupplier, &QPushButton::clicked, this, &PurchaseWidget::onAddSupplier);
    connect(btnAddProduct, &QPushButton::clicked, this, &PurchaseWidget::onAddProduct);
    connect(btnDocs, &QPushButton::clicked, this, &PurchaseWidget::onDocuments);
    connect(btnDue, &QPushButton::clicked, this, &PurchaseWidget::onDueClicked);
    connect(datePurchase, &QDateEdit::dateChanged, this, [this](const QDate& d) {
        // The chip follows the date field only for a new purchase. While one is being edited,
        // m_editingPurchaseId is not empty and the chip keeps the text it was given.
        if (auto* chip = formPage->findChild<QLabel*>(QStringLiteral("purchaseDateInfo")); chip && m_editingPurchaseId.isEmpty())
            chip->setText(d.toString(QStringLiteral("yyyy-MM-dd")));
    });
}

// Builds the card around one source of truth: comboPay holds the method, and the buttons only
// mirror it. The combo is filled before its signal is connected, the buttons are created next and
// marked once by hand, and the grid places them last because it needs to know which are hidden.
// The card is returned without a parent, for the caller to insert.
QFrame* PurchaseWidget::buildPaymentCard()
{
    DatabaseManager& db = DatabaseManager::instance();
    auto* payCard = new QFrame;
    payCard->setObjectName(QStringLiteral("purchasePaymentCard"));
    payCard->setStyleSheet(QStringLiteral("QFrame#purchasePaymentCard { background:#ffffff; border:1px solid #cfe2ff; "
                                          "border-radius:12px; }"));
    auto* layout = new QVBoxLayout(payCard);
    layout->setContentsMargins(14, 12, 14, 14);
    layout->setSpacing(8);
    auto* title = new QLabel(QStringLiteral("💳  Payment Method"));
    title->setStyleSheet(QStringLiteral("color:#1e3a8a; font-size:13px; font-weight:700; background:transparent; border:none;"));
    layout->addWidget(title);

    // The method of the purchase is held by a combo box that is never shown.
    comboPay = new QComboBox(formPage);
    comboPay->setObjectName(QStringLiteral("purchasePayMethod"));
    comboPay->hide();
    for (const QString& m : db.enabledPaymentMethods(purchasePayMethodKeys()))
        comboPay->addItem(m, m);
    // Added whatever the settings are, so the list is never empty and index 0 is valid even with
    // every method switched off. There is no button for it: a wholly unpaid purchase is made with
    // the Due button beside Paid.
    comboPay->addItem(QStringLiteral("Due"));
    comboPay->setCurrentIndex(0);
    connect(comboPay, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int) { markPaymentButtons(); });

    // Runs over all methods, not just the enabled ones in comboPay. A disabled method has a button
    // here but no entry there.
    for (const PurchasePayMethod& m : kPurchasePayMethods) {
        const QString key = QString::fromLatin1(m.key);
        // Owned by the card, so a method switched off stays at hand for when it comes back.
        auto* b = new QPushButton(QString::fromUtf8(m.text), payCard);
        b->setObjectName(QStringLiteral("payMethod_") + key);
        b->setCheckable(true);
        b->setFixedHeight(32);
        b->setCursor(Qt::PointingHandCursor);
        // arg replaces every %1 with the accent. For Cash this gives blue text and a blue border
        // on white, turning to white on blue when the button is checked or under the pointer.
        b->setStyleSheet(QStringLiteral("QPushButton { background:#fff; color:%1; border:1px solid %1; border-radius:8px; "
                                        "font-size:12px; font-weight:700; padding:0 6px; }"
                                        "QPushButton:checked, QPushButton:hover { background:%1; color:#fff; }")
                             .arg(QLatin1String(m.accent)));
        b->setVisible(db.isPaymentMethodEnabled(key));
        m_paymentButtons.insert(key, b);
        connect(b, &QPushButton::clicked, this, [this, key] { choosePaymentMethod(key); });
    }
    // comboPay was set to its first entry before the signal was connected, so nothing has marked a
    // button yet. This call lights the one for the starting method.
    markPaymentButtons();
    m_paymentGrid = new QGridLayout;
    m_paymentGrid->setHorizontalSpacing(8);
    m_paymentGrid->setVerticalSpacing(4);
    layout->addLayout(m_paymentGrid);
    updatePaymentMethodLayout();

    auto* accCaption = new QLabel(QStringLiteral("🏦  Account"));
    accCaption->setStyleSheet(QStringLiteral("color:#334155; font-size:12px; font-weight:600; background:transparent; "
                                             "border:none;"));
    layout->addWidget(accCaption);
    comboAccount = new QComboBox;
    comboAccount->setObjectName(QStringLiteral("purchaseAccount"));
    SalesStyle::styleField(comboAccount);
    // An account's name and balance widen its list, not the summary column.
    comboAccount->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    comboAccount->setMinimumContentsLength(12);
    layout->addWidget(comboAccount);

    reloadAccounts();
    return payCard;
}

// Packs the enabled buttons into two columns without gaps. It first takes every button out of the
// grid, then adds back those not hidden, so it can be run again after a method is switched on or
// off. It does not change which buttons are hidden; that has to be settled before the call.
void PurchaseWidget::updatePaymentMethodLayout()
{
    if (!m_paymentGrid)
        return;
    for (QPushButton* b : std::as_const(m_paymentButtons)) {
        // removeWidget only drops the grid's entry: the button stays a child of the card. A button
        // that was not in the grid is ignored.
        if (b)
            m_paymentGrid->removeWidget(b);
    }
    int i = 0;
    // Walks the table rather than m_paymentButtons, whose own order need not be that of the card.
    for (const PurchasePayMethod& m : kPurchasePayMethods) {
        QPushButton* b = m_paymentButtons.value(QString::fromLatin1(m.key));
        // isHidden, not isVisible: while the form is being built, or another page is in front, no
        // button is visible on screen, and isVisible would leave the grid empty.
        if (!b || b->isHidden())
            continue;
        // The counter runs over placed buttons, so a missing one leaves no hole. With Card off,
        // Cash goes to (0,0), bKash to (0,1), Nagad to (1,0) and Bank to (1,1); with all five on,
        // Bank has i = 4 and stands alone at (2,0).
        m_paymentGrid->addWidget(b, i / 2, i % 2);
        ++i;
    }
}

// Checks the button whose key matches the combo box and unchecks the others. setChecked does not
// send clicked, so this cannot loop back into choosePaymentMethod. Without a combo box the key is
// empty and matches no button.
void PurchaseWidget::markPaymentButtons()
{
    const QString current = comboPay ? ComboKeys::key(comboPay) : QString();
    for (auto it = m_paymentButtons.cbegin(); it != m_paymentButtons.cend(); ++it) {
        if (it.value())
            it.value()->setChecked(it.key() == current);
    }
}

// Handles a click on a method button: the combo box takes the method, the account list is adjusted
// to it, and the buttons are marked again from the combo box.
void PurchaseWidget::choosePaymentMethod(const QString& key)
{
    if (comboPay) {
        const int index = ComboKeys::indexOf(comboPay, key);
        // A key that is not in the list gives a negative index. The combo box then keeps its
        // method instead of being set to no selection.
        if (index >= 0)
            comboPay->setCurrentIndex(index);
    }
    applyPaymentAccountMapping(comboAccount, key);
    // Needed even though a change of index marks the buttons too. A checkable button toggles
    // itself when clicked, so clicking the current method would uncheck it, while the index stays
    // the same and sends no signal. This call checks it again.
    markPaymentButtons();
}

// Shows the payment card when something is paid or while the purchase is still empty. Once there
// are lines and Paid is 0, the method and account have no meaning and the card goes away; entering
// 500 brings it back, and so does removing the last line.
void PurchaseWidget::updatePaymentCardVisibility()
{
    if (auto* payCard = findChild<QFrame*>(QStringLiteral("purchasePaymentCard")))
        payCard->setVisible((spinPaid && spinPaid->value() > kPurchaseFormEps) || m_lines.isEmpty());
}

// Runs on each change of Paid, whether typed or set by code. A real payment cancels the Due
// choice, an excess is cut back, and then the payment card and the remaining due are brought into
// line.
void PurchaseWidget::onPaidChanged(double value)
{
    if (value > kPurchaseFormEps)
        spinPaid->setProperty("forceDue", false);
    // A new purchase cannot be paid beyond its total: the excess would leave the account
    // with nothing bought for it.
    if (m_editingPurchaseId.isEmpty()) {
        // With a total of 1000, typing 1200 sets the box to 1000. That sends valueChanged again,
        // and the nested call finds 1000 within 1000.009 and refreshes the form. With no lines the
        // total is 0, so any payment goes back to 0. An existing purchase is exempt from the
        // limit.
        const double total = formTotal();
        if (value > total + kPurchaseFormEps) {
            spinPaid->setValue(total);
            // The nested call has already refreshed the card and the remaining due for the
            // corrected value. Going on would do it a second time.
            return;
        }
    }
    updatePaymentCardVisibility();
    updateRemainingDue();
}

void PurchaseWidget::onDueClicked()
{
    // Set before the value, so that handlers triggered by setValue already see the choice. The 0
    // that follows does not clear it, because onPaidChanged does that only above 0.009.
    spinPaid->setProperty("forceDue", true);
    spinPaid->setValue(0);
    // If Paid was already 0, setValue sends no signal and onPaidChanged does not run. These two
    // calls refresh the form in that case too.
    updatePaymentCardVisibility();
    updateRemainingDue();
}

// The dialog receives the address of m_pendingDocs and works on the form's own list. The result of
// exec is not looked at: the button text is made anew however the dialog was closed.
void PurchaseWidget::onDocuments()
{
    PurchaseDocsDialog dialog(m_editingPurchaseId, &m_pendingDocs, this);
    Dialogs::exec(&dialog);
    btnDocs->setText(PurchaseDocsDialog::buttonText(m_editingPurchaseId, &m_pendingDocs));
}

void PurchaseWidget::onAddSupplier()
{
    // The supplier just added is the one the purchase is for: chosen, as a pick would.
    const QString added = SupplierDialog::run(this, QString());
    // An empty id means that no supplier was added; the current choice and the list are left
    // alone.
    if (added.isEmpty())
        return;
    // The reload has to come before the pick, so that the new supplier is in the list when its id
    // is looked for.
    reloadSuppliers();
    m_supplierPicker->pickParty(added);
}

void PurchaseWidget::onAddProduct()
{
    ProductDialog::add(this);
}

// Brings the fields, flags and locks back to an empty purchase. m_editingPurchaseId is read but
// not reset here, both directly and in the date and paid handlers that these calls trigger, so a
// caller wanting a new purchase must empty it beforehand. The lines are cleared first and the
// totals computed last.
void PurchaseWidget::clearForm()
{
    m_editOriginalPaid = 0.0;
    // Emptied before the boxes below are reset, because their signals run handlers that work with
    // the lines. In the other order those handlers would calculate with the old purchase.
    m_lines.clear();
    m_currentItem.clear();
    linesTable->setRowCount(0);

    editSupName->clear();
    editSupPhone->clear();
    // Without a chosen supplier the name and phone are typed by hand, so any lock left on them has
    // to be lifted.
    editSupName->setReadOnly(false);
    editSupPhone->setReadOnly(false);
    editInvoiceNo->clear();
    editNotes->clear();

    m_pendingDocs.clear();
    btnDocs->setText(PurchaseDocsDialog::buttonText(m_editingPurchaseId, nullptr));

    {
        // Going back to entry 0 would otherwise count as a pick and run onPurchaseOrderPicked in
        // the middle of the reset. The braces end the block right after this one change.
        const QSignalBlocker block(comboPurchaseOrder);
        comboPurchaseOrder->setCurrentIndex(0);
    }
    datePurchase->setDate(QDate::currentDate());

    // Entry 0 is the first enabled method, or Due if none is enabled.
    comboPay->setCurrentIndex(0);
    comboPay->setEnabled(true);
    // Called directly because the index may have been 0 already, in which case no signal marks the
    // buttons.
    markPaymentButtons();
    spinPaid->setEnabled(true);
    comboAccount->setCurrentIndex(0);
    comboAccount->setEnabled(true);
    for (QPushButton* b : std::as_const(m_paymentButtons))
        b->setEnabled(true);

    // The discount goes first because its handler runs at once. The notes kept on the Paid box are
    // cleared after that, and its value last, so nothing from the old purchase is left when
    // onPaidChanged runs.
    spinDiscount->setValue(0);
    spinPaid->setProperty("forceDue", false);
    // An invalid QVariant removes a dynamic property instead of storing an empty value, so the box
    // is again as if this one had never been set.
    spinPaid->setProperty(kPaidFollowedTotal, QVariant());
    spinPaid->setValue(0);

    // Clearing a filled field runs the textChanged handler, which stops a waiting search and
    // empties the results. If the field was already empty no signal comes, hence the separate hide
    // below.
    itemSearch->clear();
    itemResults->hide();
    selectionBox->hide();
    selectedItemLabel->setText(QStringLiteral("No item selected"));
    lblStock->clear();
    lblSerialHint->clear();
    // Together with the hidden box this restores the state setupFormPage starts from: nothing
    // chosen, so nothing can be added.
    btnAddLine->setEnabled(false);
    btnAddLine->hide();
    spinBonus->setValue(0);
    // The setting is read afresh, so a change made since the page was built takes effect on this
    // box with the next reset.
    spinBonus->setVisible(DatabaseManager::instance().isBonusEnabled());
    m_batchInput = Pharmacy::BatchInput();
    ShownText::set(btnSave, QStringLiteral("Save Purchase"));

    // The title is found by its name: in Bangla it shows no English to be recognised by.
    ShownText::set(formPage->findChild<QLabel*>(QStringLiteral("purchaseFormTitle")),
                 purePharmacyMode() ? QStringLiteral("New Medicine Purchase") : QStringLiteral("New Purchase / Stock In"));
    if (auto* number = formPage->findChild<QLabel*>(QStringLiteral("purchaseNumberInfo")))
        number->setText(QStringLiteral("PO-NEW"));
    // Written directly although the date field has a handler for it: setDate sends no signal when
    // the field already shows today, and the chip could then keep the date of a purchase edited
    // before.
    if (auto* date = formPage->findChild<QLabel*>(QStringLiteral("purchaseDateInfo")))
        date->setText(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));

    // Comes last, when the lines, the discount and Paid all have their final values, so the
    // amounts shown are those of the empty form.
    recalculateTotals();
}
