// The entry form of the quotation and sale order pages: its layout, the customer box, the
// advance section, and opening and leaving the form.

#include "pages/sales/salesdocumentwidget.h"
#include "ui/combokeys.h"
#include "ui/languagemanager.h"
#include "pages/sales/salesdocumentwidget_p.h"

#include "data/databasemanager.h"
#include "pages/inventory/productdialog.h"
#include "pages/shared/customerpicker.h"
#include "ui/dialogs.h"
#include "ui/paymentaccountmapping.h"
#include "ui/permissionguard.h"
#include "ui/uistyle.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace SalesDocForm {

using SalesDocKit::card;
using SalesDocKit::chip;
using SalesDocKit::fieldLabel;
using SalesDocKit::plusButton;

// Takes a plain QWidget pointer so that line edits, combos, date boxes and spin boxes can all go
// through the same loops in setupFormPage and end up with one look.
void field(QWidget* w)
{
    SalesDocKit::formField(w);
}

// The text shown for a customer in the combo. The header chip in setupFormPage cuts this text at
// the same " — " separator to get the name back, so the two have to change together. Without a
// phone the separator is still there, and the cut still gives the name.
QString customerLabel(const QVariantMap& c)
{
    return QStringLiteral("%1 — %2").arg(c.value(QStringLiteral("name")).toString(),
                                         c.value(QStringLiteral("phone")).toString());
}

} // namespace SalesDocForm

// Builds the page from top to bottom (header, customer card, product card, summary, footer) and
// connects the signals last, so that filling the widgets with their first values does not run
// slots that expect a finished form. It assigns the member pointers the other form methods rely
// on, and those are null until it has run. The page gets no parent here.
void SalesDocumentWidget::setupFormPage()
{
    using namespace SalesDocForm;
    // In this method the mode picks only wording. Both modes get the same widgets, so code that
    // works on the form can count on every field being there.
    const bool orders = m_mode == SaleOrder;
    auto& db = DatabaseManager::instance();

    formPage = new QWidget;
    formPage->setObjectName(QStringLiteral("salesDocumentFormPage"));
    // The selector names this one widget. A bare background rule would be inherited by the cards
    // and fields inside the page.
    formPage->setStyleSheet(QStringLiteral("QWidget#salesDocumentFormPage { background:#f0f4f8; }"));
    auto* page = new QVBoxLayout(formPage);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    // Header bar.
    auto* header = new QFrame;
    header->setObjectName(QStringLiteral("formHeader"));
    header->setStyleSheet(QStringLiteral("QFrame#formHeader { background:white; border-bottom:1px solid #dce7f5; }"));
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(18, 10, 18, 10);
    headerRow->setSpacing(12);
    auto* back = new QPushButton(QStringLiteral("←  Back"));
    back->setObjectName(QStringLiteral("formBack"));
    back->setFixedHeight(SalesDocKit::kBarBtnH);
    back->setCursor(Qt::PointingHandCursor);
    back->setStyleSheet(QStringLiteral("QPushButton { background:white; color:#1d4ed8; border:1px solid #bfdbfe; "
                                       "border-radius:8px; padding:0 12px; }"));
    headerRow->addWidget(back);
    auto* icon = new QLabel(QStringLiteral("🛒"));
    icon->setFixedSize(40, 40);
    icon->setAlignment(Qt::AlignCenter);
    icon->setStyleSheet(QStringLiteral("background:#dbeafe; border-radius:10px; font-size:20px;"));
    headerRow->addWidget(icon);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(1);
    formTitle = new QLabel(orders ? QStringLiteral("New Sale Order") : QStringLiteral("New Quotation"));
    formTitle->setObjectName(QStringLiteral("formTitle"));
    // QLabel otherwise guesses the format and would render text that looks like HTML as markup.
    formTitle->setTextFormat(Qt::PlainText);
    formTitle->setStyleSheet(QStringLiteral("font-size:17px; font-weight:700; color:#173b78;"));
    auto* subtitle = new QLabel(orders ? QStringLiteral("Prepare a customer order for later conversion to invoice")
                                       : QStringLiteral("Prepare a quotation for your customer"));
    subtitle->setStyleSheet(QStringLiteral("font-size:12px; color:#64748b;"));
    titles->addWidget(formTitle);
    titles->addWidget(subtitle);
    headerRow->addLayout(titles, 1);
    // chip() hands back its value label through the pointer passed as the last argument. These two
    // are needed only by the connections at the end of this method, so they stay local, while the
    // number label is kept in lblDocNo.
    QLabel* dateChip = nullptr;
    QLabel* customerChip = nullptr;
    const QString docDateText = orders ? QStringLiteral("Order Date") : QStringLiteral("Quotation Date");
    headerRow->addWidget(chip(QStringLiteral("📄"), orders ? QStringLiteral("Order No") : QStringLiteral("Quotation No"),
                              &lblDocNo));
    lblDocNo->setObjectName(QStringLiteral("lblDocNo"));
    headerRow->addWidget(chip(QStringLiteral("📅"), docDateText, &dateChip));
    headerRow->addWidget(chip(QStringLiteral("👤"), QStringLiteral("Customer"), &customerChip));
    customerChip->setObjectName(QStringLiteral("customerChip"));
    page->addWidget(header);

    // Body.
    const SalesDocKit::FormBody formBody = SalesDocKit::addFormBody(page);
    QVBoxLayout* left = formBody.left;

    QFrame* custCard = card(QStringLiteral("custCard"), QStringLiteral("#e2e8f0"));
    auto* custLayout = new QVBoxLayout(custCard);
    custLayout->setContentsMargins(14, 12, 14, 14);
    custLayout->setSpacing(8);
    custLayout->addWidget(SalesDocKit::sectionTitle(QStringLiteral("👤  Customer & Document Details")));
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(4);
    for (int c = 0; c < 4; ++c)
        grid->setColumnStretch(c, 1);

    comboCustomer = new QComboBox;
    comboCustomer->setObjectName(QStringLiteral("comboCustomer"));
    comboCustomer->setMaxVisibleItems(12);
    // Sized for a name, not for the longest of the shop's customers: with thousands of them
    // the box would otherwise squeeze the name, phone and date fields beside it.
    comboCustomer->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // With the size policy above, this is the width the box asks for: room for about 16 characters
    // plus an icon, whatever the entries contain.
    comboCustomer->setMinimumContentsLength(16);
    field(comboCustomer);
    // The picker fills and searches the combo, using customerLabel for the text of a customer. Its
    // walk-in text stands for no stored customer, and the header chip below counts on that entry
    // being at index 0.
    customerPicker = new CustomerPicker(comboCustomer, QStringLiteral("— Walk-in / New —"), customerLabel,
                                        CustomerPicker::UnknownText::WalkIn);
    // An editable combo by default adds typed text as a new entry when Enter is pressed. Here the
    // typed text is only a search, and an entry made that way would have no customer behind it.
    comboCustomer->setInsertPolicy(QComboBox::NoInsert);
    // lineEdit() is null unless the combo is editable, and nothing in this method sets that
    // directly. These calls therefore have to stay after the picker and the styling have been
    // applied.
    comboCustomer->lineEdit()->setPlaceholderText(QStringLiteral("Search customer by name or phone..."));
    comboCustomer->lineEdit()->setClearButtonEnabled(true);
    btnAddCustomer = plusButton(QStringLiteral("Add new customer"));
    btnAddCustomer->setObjectName(QStringLiteral("btnAddCustomer"));
    editCustName = new QLineEdit;
    editCustName->setObjectName(QStringLiteral("editCustName"));
    editCustName->setPlaceholderText(QStringLiteral("Customer name"));
    editCustPhone = new QLineEdit;
    editCustPhone->setObjectName(QStringLiteral("editCustPhone"));
    editCustPhone->setPlaceholderText(QStringLiteral("Phone"));
    dateDoc = new QDateEdit(QDate::currentDate());
    dateDoc->setObjectName(QStringLiteral("dateDoc"));
    // The delivery or validity date starts one week after the document date: a form built on the
    // 28th of a 31-day month proposes the 4th of the next. It is worked out once, and changing
    // dateDoc later does not move it.
    dateExtra = new QDateEdit(QDate::currentDate().addDays(7));
    dateExtra->setObjectName(QStringLiteral("dateExtra"));
    for (QDateEdit* d : {dateDoc, dateExtra}) {
        d->setCalendarPopup(true);
        // The same pattern is used for the date chip in the header, so the field and the chip read
        // alike.
        d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    }
    editNotes = new QLineEdit;
    editNotes->setPlaceholderText(QStringLiteral("Enter notes here..."));
    // The list type is spelled out because the pointers are of different classes, and a bare
    // braced list of them has no common type to deduce.
    for (QWidget* w : std::initializer_list<QWidget*>{editCustName, editCustPhone, dateDoc, dateExtra, editNotes})
        field(w);

    // Labels sit in the even grid rows and their fields in the odd row right below, in the same
    // column. The notes label and field both span columns 1 to 3 to stay aligned.
    grid->addWidget(fieldLabel(QStringLiteral("Customer"), true), 0, 0);
    grid->addWidget(fieldLabel(QStringLiteral("Name"), true), 0, 1);
    grid->addWidget(fieldLabel(QStringLiteral("Phone")), 0, 2);
    grid->addWidget(fieldLabel(docDateText, true), 0, 3);
    auto* customerRow = new QHBoxLayout;
    customerRow->setSpacing(6);
    customerRow->addWidget(comboCustomer, 1);
    customerRow->addWidget(btnAddCustomer);
    grid->addLayout(customerRow, 1, 0);
    grid->addWidget(editCustName, 1, 1);
    grid->addWidget(editCustPhone, 1, 2);
    grid->addWidget(dateDoc, 1, 3);
    grid->addWidget(fieldLabel(orders ? QStringLiteral("Delivery Date") : QStringLiteral("Valid Until"), true), 2, 0);
    grid->addWidget(fieldLabel(QStringLiteral("Notes (optional)")), 2, 1, 1, 3);
    grid->addWidget(dateExtra, 3, 0);
    grid->addWidget(editNotes, 3, 1, 1, 3);
    custLayout->addLayout(grid);
    left->addWidget(custCard);

    QFrame* prodCard = card(QStringLiteral("prodCard"), QStringLiteral("#e2e8f0"));
    auto* prodLayout = new QVBoxLayout(prodCard);
    prodLayout->setContentsMargins(14, 12, 14, 12);
    prodLayout->setSpacing(8);
    prodLayout->addWidget(SalesDocKit::sectionTitle(QStringLiteral("📦  Add Product")));
    auto* searchRow = new QHBoxLayout;
    itemSearch = new QLineEdit;
    itemSearch->setObjectName(QStringLiteral("itemSearch"));
    itemSearch->setPlaceholderText(QStringLiteral("Search product name or barcode, then press Enter..."));
    itemSearch->setClearButtonEnabled(true);
    field(itemSearch);
    spinBonus = new QDoubleSpinBox;
    spinBonus->setObjectName(QStringLiteral("spinBonus"));
    spinBonus->setRange(0, 999999);
    spinBonus->setDecimals(2);
    spinBonus->setPrefix(QStringLiteral("Bonus "));
    spinBonus->setToolTip(LanguageManager::currentText(
        QStringLiteral("Bonus Qty — not charged, taken from stock (General mode with Bonus on)")));
    field(spinBonus);
    // With bonus off the box is hidden, not left out, so spinBonus is a valid pointer either way
    // and the row gives it no space.
    spinBonus->setVisible(db.isBonusEnabled());
    btnAddProduct = plusButton(QStringLiteral("Add new product"));
    btnAddProduct->setObjectName(QStringLiteral("btnAddProduct"));
    searchRow->addWidget(itemSearch, 1);
    searchRow->addWidget(spinBonus);
    searchRow->addWidget(btnAddProduct);
    prodLayout->addLayout(searchRow);

    // A child of the product card that is not put in its layout, so it can lie over the lines
    // table without pushing it down. Its position and size must therefore be set by code. The
    // lines table joins the card later and is stacked above it, so the list has to be raised to
    // appear in front.
    itemResults = new QTableWidget(0, 5, prodCard);
    itemResults->setObjectName(QStringLiteral("itemResults"));
    itemResults->setHorizontalHeaderLabels({QStringLiteral("Product Name"), QStringLiteral("SKU"),
                                            QStringLiteral("Stock"), QStringLiteral("Selling"), QStringLiteral("Serial")});
    itemResults->horizontalHeader()->setVisible(false);
    itemResults->verticalHeader()->setVisible(false);
    itemResults->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    itemResults->horizontalHeader()->setStretchLastSection(true);
    itemResults->setSelectionBehavior(QAbstractItemView::SelectRows);
    itemResults->setSelectionMode(QAbstractItemView::SingleSelection);
    itemResults->setEditTriggers(QAbstractItemView::NoEditTriggers);
    itemResults->setShowGrid(false);
    itemResults->setAlternatingRowColors(true);
    itemResults->verticalHeader()->setDefaultSectionSize(44);
    // Four rows of 44 pixels take 176, so about four results show at once and the rest are reached
    // by scrolling.
    itemResults->setMaximumHeight(180);
    itemResults->setStyleSheet(QStringLiteral(
        "QTableWidget { background:white; border:1px solid #93c5fd; border-radius:8px; font-size:12px; }"
        // Room for the two lines of the name cell (name, purchase price).
        "QTableWidget::item { padding:2px 10px; }"));
    // A child hidden explicitly stays hidden when its parent is shown, so the empty list does not
    // appear with the form.
    itemResults->hide();

    // Owned by the search box, so it goes away with it. Starting a running single-shot timer
    // begins its wait again, which is what turns a burst of typing into one search.
    itemSearchTimer = new QTimer(itemSearch);
    itemSearchTimer->setObjectName(QStringLiteral("itemSearchDebounce"));
    itemSearchTimer->setSingleShot(true);
    itemSearchTimer->setInterval(SalesDocKit::kSearchPauseMs);

    linesTable = new QTableWidget(0, 5);
    linesTable->setObjectName(QStringLiteral("linesTable"));
    linesTable->setHorizontalHeaderLabels({QStringLiteral("Product Name / Serial"), QStringLiteral("Selling Price"),
                                           QStringLiteral("Qty"), QStringLiteral("Total"), QStringLiteral("Action")});
    linesTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    linesTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    linesTable->verticalHeader()->setVisible(false);
    linesTable->verticalHeader()->setDefaultSectionSize(SalesDocKit::kRowH);
    linesTable->setStyleSheet(QStringLiteral(
        "QHeaderView::section { background:#f0f7ff; color:#1e40af; font-size:11px; font-weight:700; }"
        "QTableWidget::item:selected { background:#dbeafe; color:#1e3a8a; }"));
    linesTable->setAlternatingRowColors(true);
    linesTable->setShowGrid(false);
    linesTable->setFocusPolicy(Qt::NoFocus);
    linesTable->setMinimumHeight(170);
    linesTable->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    linesTable->horizontalHeader()->setStretchLastSection(false);
    // The first entry is only a filler that keeps the array index equal to the column number.
    // Column 0 stretches over what the other four leave, 420 pixels in total, and the loop starts
    // at 1.
    const int lineWidths[] = {0, 118, 122, 100, 80};
    for (int c = 1; c < 5; ++c)
        linesTable->setColumnWidth(c, lineWidths[c]);
    prodLayout->addWidget(linesTable, 1);
    left->addWidget(prodCard, 1);

    // Summary.
    QVBoxLayout* side = formBody.side;
    QFrame* sumCard = card(QStringLiteral("sumCard"), QStringLiteral("#bbf7d0"));
    auto* sum = new QVBoxLayout(sumCard);
    sum->setContentsMargins(14, 12, 14, 14);
    sum->setSpacing(8);
    sum->addWidget(SalesDocKit::sectionTitle(orders ? QStringLiteral("🧮  Order Summary")
                                                    : QStringLiteral("🧮  Quotation Summary")));
    // The helper creates these three widgets and adds them to the summary layout. They are kept as
    // members because the discount is connected below and the labels are updated outside this
    // method.
    const SalesDocKit::SummaryTotals totals = SalesDocKit::addSummaryTotals(sum);
    lblSubtotal = totals.subtotal;
    spinDiscount = totals.discount;
    lblTotal = totals.total;

    spinAdvance = new QDoubleSpinBox;
    spinAdvance->setObjectName(QStringLiteral("spinAdvance"));
    // The default maximum of a QDoubleSpinBox is 99.99, and larger amounts would be cut to it. The
    // lower bound rules out a negative advance.
    spinAdvance->setRange(0, 1e9);
    spinAdvance->setDecimals(2);
    UiStyle::applyMoneySpin(spinAdvance);
    comboAdvanceMethod = new QComboBox;
    comboAdvanceMethod->setObjectName(QStringLiteral("comboAdvanceMethod"));
    ComboKeys::addAll(comboAdvanceMethod, db.enabledPaymentMethods({QStringLiteral("Cash"), QStringLiteral("Card"),
                                                           QStringLiteral("bKash"), QStringLiteral("Nagad"),
                                                           QStringLiteral("Bank")}));
    comboAdvanceAccount = new QComboBox;
    comboAdvanceAccount->setObjectName(QStringLiteral("comboAdvanceAccount"));
    // Has to come after both combos are created and the methods are filled: it writes to the
    // account combo without a null check and reads the key of the current method to preselect an
    // account.
    reloadAdvanceAccounts();
    editAdvanceReference = new QLineEdit;
    editAdvanceReference->setPlaceholderText(QStringLiteral("Transaction / receipt reference"));
    for (QWidget* w : std::initializer_list<QWidget*>{spinAdvance, comboAdvanceMethod, comboAdvanceAccount,
                                                      editAdvanceReference})
        field(w);
    lblAdvanceDue = new QLabel;
    lblAdvanceDue->setObjectName(QStringLiteral("lblAdvanceDue"));
    lblAdvanceDue->setTextFormat(Qt::PlainText);
    lblAdvanceDue->setWordWrap(true);
    lblAdvanceDue->setStyleSheet(QStringLiteral("font-size:11px; color:#475569;"));
    sum->addWidget(fieldLabel(QStringLiteral("Advance received")));
    sum->addWidget(spinAdvance);
    sum->addWidget(fieldLabel(QStringLiteral("Advance payment method"), true));
    sum->addWidget(comboAdvanceMethod);
    sum->addWidget(fieldLabel(QStringLiteral("Receiving account"), true));
    sum->addWidget(comboAdvanceAccount);
    sum->addWidget(fieldLabel(QStringLiteral("Advance reference")));
    sum->addWidget(editAdvanceReference);
    sum->addWidget(lblAdvanceDue);
    side->addWidget(sumCard);
    // Takes up the spare height so the summary card stays at the top of the side column.
    side->addStretch();

    const SalesDocKit::FormFooter footer = SalesDocKit::addFormFooter(
        page, orders ? QStringLiteral("💾  Save Sale Order") : QStringLiteral("💾  Save Quotation"), 160);
    btnCancel = footer.cancel;
    btnSave = footer.save;

    // The back button and the footer's cancel button share one slot, so leaving the form works the
    // same from either.
    connect(back, &QPushButton::clicked, this, &SalesDocumentWidget::onCancel);
    connect(btnAddCustomer, &QPushButton::clicked, this, &SalesDocumentWidget::addCustomer);
    connect(btnAddProduct, &QPushButton::clicked, this, &SalesDocumentWidget::addProduct);
    connect(itemSearch, &QLineEdit::textChanged, this, &SalesDocumentWidget::onItemSearchTyped);
    connect(itemSearchTimer, &QTimer::timeout, this, [this] {
        // The text is read when the pause ends, not when it began, since it may have been
        // shortened meanwhile. Outer spaces do not count: " a " is one character and starts no
        // search, "ab" does.
        if (itemSearch->text().trimmed().size() >= 2)
            onSearchItem();
    });
    connect(itemSearch, &QLineEdit::returnPressed, this, &SalesDocumentWidget::onItemSearchEnter);
    connect(itemResults, &QTableWidget::cellActivated, this, &SalesDocumentWidget::onItemActivated);
    connect(itemResults, &QTableWidget::cellClicked, this, [this](int row, int) { pickAndAdd(row); });
    connect(itemResults, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { pickAndAdd(row); });
    connect(comboCustomer, &QComboBox::currentIndexChanged, this, &SalesDocumentWidget::onCustomerPicked);
    connect(spinDiscount, &QDoubleSpinBox::valueChanged, this, &SalesDocumentWidget::onDiscountChanged);
    // The advance shares the discount's slot, which therefore cannot assume that the discount is
    // what changed.
    connect(spinAdvance, &QDoubleSpinBox::valueChanged, this, &SalesDocumentWidget::onDiscountChanged);
    // Uses the method's key instead of its displayed text. Changing the method can replace an
    // account picked by hand before.
    connect(comboAdvanceMethod, &QComboBox::currentIndexChanged, this,
            [this] { applyPaymentAccountMapping(comboAdvanceAccount, ComboKeys::key(comboAdvanceMethod)); });
    connect(btnSave, &QPushButton::clicked, this, &SalesDocumentWidget::onSave);
    connect(btnCancel, &QPushButton::clicked, this, &SalesDocumentWidget::onCancel);
    connect(dateDoc, &QDateEdit::dateChanged, dateChip,
            [dateChip](const QDate& d) { dateChip->setText(d.toString(QStringLiteral("yyyy-MM-dd"))); });
    // The date was set before the connection above existed, so the chip needs its first text set
    // directly.
    dateChip->setText(dateDoc->date().toString(QStringLiteral("yyyy-MM-dd")));
    // Connected after onCustomerPicked, so it runs second on the same change. Index 0 is the
    // walk-in entry and -1 means nothing is selected; both read as walk-in. For a customer shown
    // as "Anna — 555" the chip shows "Anna".
    connect(comboCustomer, &QComboBox::currentIndexChanged, customerChip, [this, customerChip](int index) {
        customerChip->setText(index <= 0 ? QStringLiteral("Walk-in")
                                         : comboCustomer->currentText().section(QStringLiteral(" — "), 0, 0));
    });
}

// Rebuilds the list of receiving accounts from the database. The earlier choice is not kept: the
// result depends only on the open accounts and the current method.
void SalesDocumentWidget::reloadAdvanceAccounts()
{
    // Lasts until the method returns, so it covers the mapping at the end too. Listeners of the
    // combo hear nothing of the clearing, refilling or preselection.
    const QSignalBlocker block(comboAdvanceAccount);
    comboAdvanceAccount->clear();
    // The id 0 marks that no account is chosen, and the entry keeps the list from being empty when
    // there are no open accounts.
    comboAdvanceAccount->addItem(QStringLiteral("— Select Account —"), 0);
    const QList<QVariantMap> accounts = DatabaseManager::instance().getOpenPaymentAccounts();
    for (const QVariantMap& a : accounts)
        UiStyle::addAccountChoice(comboAdvanceAccount, a);
    comboAdvanceAccount->setCurrentIndex(0);
    // The account the chosen method is mapped to, as the method's change would pick it: an
    // advance taken in cash goes to the cash account without a search for it.
    if (comboAdvanceMethod)
        applyPaymentAccountMapping(comboAdvanceAccount, ComboKeys::key(comboAdvanceMethod));
}

// One page of the newest customers plus the chosen one; typing searches the rest.
void SalesDocumentWidget::reloadCustomers()
{
    // The picker exists only once the form has been built, so an earlier call has nothing to
    // refresh.
    if (customerPicker)
        customerPicker->reload();
}

void SalesDocumentWidget::addCustomer()
{
    // The customer saved in the form is the one the document is for.
    if (customerPicker)
        customerPicker->addNew(this);
}

// Only opens the dialog. Nothing is added to the document's lines here, so a new product still has
// to be picked through the search.
void SalesDocumentWidget::addProduct()
{
    ProductDialog::add(this);
}
