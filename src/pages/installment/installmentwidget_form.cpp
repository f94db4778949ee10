// The contract form's layout (stack page 5): header with its chips, the customer, product
// and plan cards, the summary and down-payment cards beside them and the footer; its
// fields, wiring and keyboard rules, clearing the form, and opening and leaving it.

#include "pages/installment/installmentwidget.h"

#include "data/databasemanager.h"
#include "pages/installment/installmentui.h"
#include "pages/installment/installmentwidget_p.h"
#include "pages/inventory/productdialog.h"
#include "pages/shared/customerpicker.h"
#include "pages/shared/listpagekit.h"
#include "ui/languagemanager.h"
#include "ui/uistyle.h"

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
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Shared by the date editors and the header's date chip, so the same day reads alike in both
// places.
const QString kInstDateFormat = QStringLiteral("yyyy-MM-dd");

// Asks the clock on each call, so a form cleared after midnight gets the new day in its header
// chip.
QString instTodayText()
{
    return QDate::currentDate().toString(kInstDateFormat);
}

// A card with its title row; the card's layout is handed back.
QVBoxLayout* instCardLayout(QFrame* card, const QString& title, const QString& titleColor, int bottomMargin)
{
    // Constructing the layout with the card installs it there, so callers just add their content
    // below the title. The bottom margin is a parameter because the product card uses 12 where the
    // others use 14.
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(14, 12, 14, bottomMargin);
    layout->setSpacing(8);
    layout->addWidget(InstUi::sectionTitle(title, titleColor));
    return layout;
}

// "Financed Principal" and the like: a caption and its value at the right.
QHBoxLayout* instSumRow(const QString& caption, QLabel** valueOut)
{
    // The row and its labels have no parent yet. They get one when the caller adds the row to a
    // card's layout, so a row that is not added would leak.
    auto* row = new QHBoxLayout;
    auto* label = new QLabel(caption);
    label->setStyleSheet(QStringLiteral("QLabel { color:#64748b; font-size:12px; background:transparent; border:none; }"));
    // Starts at zero and is handed out through valueOut, so the caller's member can be given the
    // calculated amount later.
    auto* value = new QLabel(UiStyle::moneyOrZero(0, -1));
    value->setTextFormat(Qt::PlainText);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    value->setStyleSheet(QStringLiteral(
        "QLabel { color:#334155; font-size:13px; font-weight:600; background:transparent; border:none; }"));
    row->addWidget(label);
    row->addWidget(value, 1);
    *valueOut = value;
    return row;
}

// A boxed total of the summary card ("Sale Total", "Per Installment").
QFrame* instTotalBox(const QString& objectName, const QString& caption, const QString& color, const QString& background,
                     const QString& border, QLabel** valueOut)
{
    // Created without a parent; adding it to the summary card's layout gives it one.
    auto* box = new QFrame;
    box->setObjectName(objectName);
    // The selector names this one frame. QLabel is itself a QFrame, so a plain "QFrame" rule would
    // draw the border and background around the caption and the value too.
    box->setStyleSheet(QStringLiteral("QFrame#%1 { background:%2; border:1px solid %3; border-radius:8px; }")
                           .arg(objectName, background, border));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(10, 8, 10, 8);
    auto* label = new QLabel(caption, box);
    label->setStyleSheet(
        QStringLiteral("QLabel { color:%1; font-size:13px; font-weight:700; background:transparent; border:none; }")
            .arg(color));
    auto* value = new QLabel(UiStyle::moneyOrZero(0, -1), box);
    value->setTextFormat(Qt::PlainText);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    value->setStyleSheet(
        QStringLiteral("QLabel { color:%1; font-size:18px; font-weight:800; background:transparent; border:none; }")
            .arg(color));
    row->addWidget(label);
    row->addWidget(value, 1);
    *valueOut = value;
    return box;
}

// One colour serves outline, text and filled state: a single arg() replaces each "%1" in the
// style. The button is checkable but belongs to no button group here, so the click handlers pass
// the choice on to setPaymentMethod.
QPushButton* instPayButton(const QString& text, const QString& color)
{
    auto* button = new QPushButton(text);
    button->setCheckable(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedHeight(34);
    button->setStyleSheet(QStringLiteral("QPushButton { background:#fff; color:%1; border:1px solid %1; "
                                         "border-radius:8px;  font-size:12px; font-weight:700; padding:0 6px; }"
                                         "QPushButton:checked { background:%1; color:white; }"
                                         "QPushButton:hover { background:%1; color:white; }")
                              .arg(color));
    return button;
}

// Date field shared by the contract date and the first due date. It comes back already styled, so
// callers leave it out of their own styling loops, and without a parent until a layout takes it.
QDateEdit* instDateEdit(const QDate& date)
{
    auto* edit = new QDateEdit;
    UiStyle::setupCalendar(edit);
    edit->setDisplayFormat(kInstDateFormat);
    edit->setDate(date);
    InstUi::styleField(edit);
    return edit;
}

// A value holder of the form: never shown, in no layout.
UiStyle::ZeroAwareDoubleSpinBox* instHiddenSpin(QWidget* parent, double minimum, double maximum, int decimals,
                                                double value)
{
    // Range and decimals are set before the value because setValue clamps and rounds to whatever
    // applies at that moment. The explicit hide() matters too: a child that was not hidden would
    // appear together with the form, at the top left corner as it has no layout.
    auto* spin = new UiStyle::ZeroAwareDoubleSpinBox(parent);
    spin->setRange(minimum, maximum);
    spin->setDecimals(decimals);
    spin->setValue(value);
    spin->hide();
    return spin;
}

} // namespace

// Builds the form from top to bottom, then the hidden value holders, and connects the signals
// last. That order matters: the starting values set along the way would otherwise run slots such
// as onEmiInputsChanged while labels and tables they may need do not exist yet. The starting
// values of the plan are repeated in clearForm, so a changed default has to be changed in both
// methods.
void InstallmentWidget::setupFormPage()
{
    formPage = new QWidget;
    formPage->setObjectName(QStringLiteral("instFormPage"));
    // Limited to this object name so that the grey background does not spread to the child
    // widgets.
    formPage->setStyleSheet(QStringLiteral("QWidget#instFormPage { background:#f0f4f8; }"));
    auto* root = new QVBoxLayout(formPage);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // ---- Header -------------------------------------------------------------------------
    auto* header = new QFrame(formPage);
    header->setObjectName(QStringLiteral("instHeader"));
    header->setStyleSheet(QStringLiteral("QFrame#instHeader { background:#FFFFFF; border-bottom:1px solid #DCE7F5; }"));
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(18, 10, 18, 10);
    headerRow->setSpacing(12);
    btnBack = new QPushButton(QStringLiteral("←  Back"), header);
    btnBack->setCursor(Qt::PointingHandCursor);
    btnBack->setFixedHeight(34);
    btnBack->setStyleSheet(QStringLiteral(
        "QPushButton { background:#FFFFFF; color:#1D4ED8; border:1px solid #BFDBFE; border-radius:8px; padding:0 14px; "
        "font-size:13px; font-weight:600; }QPushButton:hover { background:#EFF6FF; border-color:#93C5FD; }"));
    connect(btnBack, &QPushButton::clicked, this, &InstallmentWidget::onCancelForm);
    headerRow->addWidget(btnBack);
    auto* icon = new QLabel(QStringLiteral("💳"), header);
    icon->setFixedSize(40, 40);
    icon->setAlignment(Qt::AlignCenter);
    icon->setStyleSheet(
        QStringLiteral("QLabel { background:#DBEAFE; color:#2563EB; border-radius:10px; font-size:20px; }"));
    headerRow->addWidget(icon);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(1);
    formTitle = new QLabel(QStringLiteral("New Installment Sale"), header);
    formTitle->setObjectName(QStringLiteral("formTitle"));
    formTitle->setStyleSheet(
        QStringLiteral("QLabel { color:#173B78; font-size:17px; font-weight:700; background:transparent; }"));
    auto* subtitle =
        new QLabel(QStringLiteral("Sell products on EMI / installment and generate the payment schedule"), header);
    subtitle->setStyleSheet(QStringLiteral("QLabel { color:#64748B; font-size:12px; background:transparent; }"));
    titles->addWidget(formTitle);
    titles->addWidget(subtitle);
    headerRow->addLayout(titles, 1);
    // Each chip gets the address of a label member. The texts are set just below, reset by
    // clearForm, and the date chip also follows the contract date field.
    headerRow->addWidget(InstUi::headerChip(QStringLiteral("📄"), QStringLiteral("Contract No"), &lblContractNo));
    headerRow->addWidget(InstUi::headerChip(QStringLiteral("📅"), QStringLiteral("Date"), &lblContractDate));
    headerRow->addWidget(InstUi::headerChip(QStringLiteral("👤"), QStringLiteral("Customer Due"), &lblCustomerDue));
    // Stands in for a contract number on a form that has none; clearForm puts the same text back.
    lblContractNo->setText(LanguageManager::currentText(QStringLiteral("INST-NEW")));
    lblContractDate->setText(instTodayText());
    lblCustomerDue->setText(UiStyle::moneyOrZero(0, -1));
    root->addWidget(header);

    // ---- Scroll area with the two columns ---------------------------------------------
    formScroll = new QScrollArea(formPage);
    // The body takes the width of the viewport, and with the horizontal scroll bar off there is no
    // way to scroll sideways. Whatever is added to the columns must therefore fit the window's
    // width.
    formScroll->setWidgetResizable(true);
    formScroll->setFrameShape(QFrame::NoFrame);
    formScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    formScroll->setStyleSheet(QStringLiteral(
        "QScrollArea { background:#f0f4f8; border:none; }QScrollBar:vertical { background:#e8eef5; width:8px; "
        "margin:2px; border-radius:4px; }QScrollBar::handle:vertical { background:#94a3b8; border-radius:4px; "
        "min-height:30px; }QScrollBar::handle:vertical:hover { background:#64748b; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height:0; }"));
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("instBody"));
    body->setStyleSheet(QStringLiteral("QWidget#instBody { background:#f0f4f8; }"));
    auto* mainRow = new QHBoxLayout(body);
    mainRow->setContentsMargins(16, 14, 16, 14);
    mainRow->setSpacing(14);
    auto* leftCol = new QVBoxLayout;
    leftCol->setSpacing(12);
    auto* side = new QWidget(body);
    // The summary side keeps 290 pixels at any window size; the left column has the stretch and
    // takes the rest.
    side->setFixedWidth(290);
    auto* sideCol = new QVBoxLayout(side);
    sideCol->setContentsMargins(0, 0, 0, 0);
    sideCol->setSpacing(12);
    mainRow->addLayout(leftCol, 1);
    // Aligned to the top, so the side cards keep their natural height instead of being pulled to
    // the length of the left column.
    mainRow->addWidget(side, 0, Qt::AlignTop);

    // ---- Customer card --------------------------------------------------------------------
    QFrame* custCard = InstUi::makeCard(QStringLiteral("instCustCard"), QStringLiteral("#dbe5f3"));
    QVBoxLayout* custLayout =
        instCardLayout(custCard, QStringLiteral("👤  Customer & Contract Details"), QStringLiteral("#1e40af"), 14);
    auto* custGrid = new QGridLayout;
    custGrid->setHorizontalSpacing(10);
    custGrid->setVerticalSpacing(4);
    // The order of the captions must match the columns in which the fields are placed further
    // down: customer, name, phone, date.
    const QStringList custCaptions = {QStringLiteral("Customer"), QStringLiteral("Name"), QStringLiteral("Phone"),
                                      QStringLiteral("Contract Date")};
    // The customer box gets twice a field's share: its entries ("— Select Customer —", a
    // name and a phone) are the longest texts of the row and must read whole at 1280 x 720.
    for (int c = 0; c < custCaptions.size(); ++c) {
        custGrid->addWidget(InstUi::fieldLabel(custCaptions.at(c), true), 0, c);
        custGrid->setColumnStretch(c, c == 0 ? 2 : 1);
    }
    auto* custComboRow = new QWidget(custCard);
    auto* comboRow = new QHBoxLayout(custComboRow);
    comboRow->setContentsMargins(0, 0, 0, 0);
    comboRow->setSpacing(6);
    customerCombo = new QComboBox(custComboRow);
    customerCombo->setObjectName(QStringLiteral("instCustomerCombo"));
    // Attached before the lines below use lineEdit(): that is null for a combo box that is not
    // editable, and nothing in this method makes the box editable itself.
    m_customerPicker = new CustomerPicker(
        customerCombo, QStringLiteral("— Select Customer —"),
        [](const QVariantMap& c) {
            // Both values are filled in one pass, so a name containing "%2" is not mistaken for
            // the phone's place.
            return QStringLiteral("%1  (%2)").arg(c.value(QStringLiteral("name")).toString(),
                                                   c.value(QStringLiteral("phone")).toString());
        },
        CustomerPicker::UnknownText::WalkIn);
    // No clear button: without it the box's entries read whole in its share of the row.
    customerCombo->lineEdit()->setPlaceholderText(QStringLiteral("Search customer by name or phone..."));
    customerCombo->setMaxVisibleItems(12);
    // The entries the box holds must not widen it: its share of the row stays the same
    // with fifty long customer names as with none.
    customerCombo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    customerCombo->setMinimumContentsLength(18);
    InstUi::styleField(customerCombo);
    btnAddCustomer = InstUi::plusSquareButton(QStringLiteral("Add new customer"));
    comboRow->addWidget(customerCombo, 1);
    comboRow->addWidget(btnAddCustomer);
    customerNameEdit = new QLineEdit(custCard);
    customerNameEdit->setPlaceholderText(QStringLiteral("Customer name"));
    customerPhoneEdit = new QLineEdit(custCard);
    customerPhoneEdit->setPlaceholderText(QStringLiteral("Phone"));
    startDateEdit = instDateEdit(QDate::currentDate());
    notesEdit = new QLineEdit(custCard);
    notesEdit->setPlaceholderText(QStringLiteral("Enter notes here..."));
    // The contract date is missing from this list because instDateEdit has already styled it.
    for (QWidget* field : {static_cast<QWidget*>(customerNameEdit), static_cast<QWidget*>(customerPhoneEdit),
                           static_cast<QWidget*>(notesEdit)})
        InstUi::styleField(field);
    custGrid->addWidget(custComboRow, 1, 0);
    custGrid->addWidget(customerNameEdit, 1, 1);
    custGrid->addWidget(customerPhoneEdit, 1, 2);
    custGrid->addWidget(startDateEdit, 1, 3);
    // Caption and field of the notes span all four columns, so the row above alone decides the
    // column widths.
    custGrid->addWidget(InstUi::fieldLabel(QStringLiteral("Notes (optional)"), false), 2, 0, 1, 4);
    custGrid->addWidget(notesEdit, 3, 0, 1, 4);
    // The date reads whole ("19/12/2026" and its calendar button) before the fields share.
    custGrid->setColumnMinimumWidth(3, 132);
    custLayout->addLayout(custGrid);
    leftCol->addWidget(custCard);

    // ---- Product card -----------------------------------------------------------------------
    prodCard = InstUi::makeCard(QStringLiteral("instProdCard"), QStringLiteral("#dbe5f3"));
    QVBoxLayout* prodLayout = instCardLayout(prodCard, QStringLiteral("📦  Add Product"), QStringLiteral("#1e40af"), 12);
    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(0, 0, 0, 0);
    searchRow->setSpacing(6);
    productSearchEdit = new QLineEdit(prodCard);
    productSearchEdit->setObjectName(QStringLiteral("instProductSearch"));
    productSearchEdit->setClearButtonEnabled(true);
    productSearchEdit->setPlaceholderText(QStringLiteral("Search product name or barcode, then press Enter..."));
    InstUi::styleField(productSearchEdit);
    btnAddProduct = InstUi::plusSquareButton(QStringLiteral("Add new product"));
    searchRow->addWidget(productSearchEdit, 1);
    searchRow->addWidget(btnAddProduct);
    prodLayout->addLayout(searchRow);

    productCartTable = new QTableWidget(0, 6, prodCard);
    InstUi::styleDataTable(productCartTable, QStringLiteral("instLinesTable"));
    productCartTable->setHorizontalHeaderLabels({QStringLiteral("Product Name / Serial"),
                                                 QStringLiteral("Selling Price"), QStringLiteral("Discount %"),
                                                 QStringLiteral("Qty"), QStringLiteral("Total"),
                                                 QStringLiteral("Action")});
    productCartTable->verticalHeader()->setDefaultSectionSize(44);
    productCartTable->setMinimumHeight(170);
    QHeaderView* cartHeader = productCartTable->horizontalHeader();
    // The mode for all columns comes first and the exception for column 0 after it. The other way
    // round, the general call would overwrite the stretch.
    cartHeader->setSectionResizeMode(QHeaderView::Interactive);
    cartHeader->setStretchLastSection(false);
    cartHeader->setSectionResizeMode(0, QHeaderView::Stretch);
    // Just room for each cell's editor (price 104, discount 76, quantity with its steppers
    // and unit, the total, the delete button), so the product's name keeps what is left
    // when the page is 1000 pixels wide.
    const int cartWidths[] = {108, 80, 142, 92, 54};
    // Column 0 stretches and has no entry, hence the shift by one: column 1 takes cartWidths[0] =
    // 108 and column 5 takes cartWidths[4] = 54. A new column needs a new width and a higher
    // bound.
    for (int c = 1; c <= 5; ++c)
        productCartTable->setColumnWidth(c, cartWidths[c - 1]);
    prodLayout->addWidget(productCartTable, 1);

    auto* linesFoot = new QHBoxLayout;
    btnRemoveProduct = new QPushButton(QStringLiteral("🗑  Remove Selected"), prodCard);
    btnRemoveProduct->setCursor(Qt::PointingHandCursor);
    btnRemoveProduct->setFixedHeight(30);
    btnRemoveProduct->setStyleSheet(QStringLiteral(
        "QPushButton { background:#fff5f5; color:#dc2626; border:1px solid #fecaca; border-radius:6px;  "
        "padding:0 12px; font-size:12px; font-weight:600; }QPushButton:hover { background:#fee2e2; }"
        "QPushButton:disabled { background:#f1f5f9; color:#cbd5e1; border-color:#e2e8f0; }"));
    lblItemsCount = new QLabel(QStringLiteral("Total Items: 0"), prodCard);
    lblItemsCount->setStyleSheet(QStringLiteral(
        "QLabel { color:#1e40af; font-size:12px; font-weight:600; background:transparent; border:none; }"));
    cartSubtotalLabel = new QLabel(QStringLiteral("Total Amount:  %1").arg(UiStyle::moneyOrZero(0, 0)), prodCard);
    cartSubtotalLabel->setStyleSheet(QStringLiteral(
        "QLabel { color:#1e40af; font-size:13px; font-weight:700; background:transparent; border:none; }"));
    linesFoot->addWidget(btnRemoveProduct);
    linesFoot->addStretch(1);
    linesFoot->addWidget(lblItemsCount);
    linesFoot->addSpacing(16);
    linesFoot->addWidget(cartSubtotalLabel);
    prodLayout->addLayout(linesFoot);

    // The results float over the card under the search field, in no layout.
    productResultsTable = new QTableWidget(0, 5, prodCard);
    productResultsTable->setObjectName(QStringLiteral("instItemResults"));
    productResultsTable->setStyleSheet(QStringLiteral(
        "QTableWidget#instItemResults { background:#fff; border:1px solid #93c5fd; border-radius:8px; font-size:12px; }"
        "QTableWidget#instItemResults::item { padding:2px 4px; }"));
    productResultsTable->setHorizontalHeaderLabels({QStringLiteral("Product Name"), QStringLiteral("SKU"),
                                                    QStringLiteral("Stock"), QStringLiteral("Selling"),
                                                    QStringLiteral("Serial")});
    productResultsTable->horizontalHeader()->hide();
    productResultsTable->verticalHeader()->hide();
    productResultsTable->horizontalHeader()->setStretchLastSection(true);
    productResultsTable->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    productResultsTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    productResultsTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    productResultsTable->setShowGrid(false);
    productResultsTable->setAlternatingRowColors(true);
    productResultsTable->verticalHeader()->setDefaultSectionSize(44);
    productResultsTable->setMaximumHeight(180);
    // Starts hidden, and clearForm empties and hides it again.
    productResultsTable->hide();
    // Lets this widget see the card's events. The results list is in no layout, so nothing moves
    // or resizes it by itself when the card changes.
    prodCard->installEventFilter(this);
    leftCol->addWidget(prodCard, 1);

    // ---- Plan card ------------------------------------------------------------------------------
    QFrame* planCard = InstUi::makeCard(QStringLiteral("instPlanCard"), QStringLiteral("#c7d2fe"));
    QVBoxLayout* planLayout =
        instCardLayout(planCard, QStringLiteral("📅  Installment Plan"), QStringLiteral("#4338ca"), 14);
    interestMethodCombo = new QComboBox(planCard);
    // "No Interest" has to stay at index 0: onInterestMethodChanged treats every index above 0 as
    // bearing interest, and clearForm goes back to 0. The second argument is a code kept apart
    // from the visible text, so wording can change without changing the code.
    interestMethodCombo->addItem(QStringLiteral("No Interest"), QStringLiteral("None"));
    interestMethodCombo->addItem(QStringLiteral("Flat Interest"), QStringLiteral("Flat"));
    interestMethodCombo->addItem(QStringLiteral("Reducing Balance"), QStringLiteral("Reducing"));
    rateSpin = new QDoubleSpinBox(planCard);
    rateSpin->setRange(0, 100);
    rateSpin->setDecimals(2);
    rateSpin->setSuffix(QStringLiteral(" %"));
    // Matches the starting entry "No Interest". It must be set by hand, as the handler that
    // switches the field is not connected yet.
    rateSpin->setEnabled(false);
    countSpin = new QSpinBox(planCard);
    // At least one installment, so a count of zero cannot be entered. The starting value 6 is the
    // one clearForm restores.
    countSpin->setRange(1, 120);
    countSpin->setValue(6);
    freqCombo = new QComboBox(planCard);
    // Index 0 is the default that clearForm returns to. Text and code differ in places, such as
    // "Bi-Weekly" and "BiWeekly", so compare the item data and not what is shown.
    freqCombo->addItem(QStringLiteral("Monthly"), QStringLiteral("Monthly"));
    freqCombo->addItem(QStringLiteral("Bi-Weekly"), QStringLiteral("BiWeekly"));
    freqCombo->addItem(QStringLiteral("Weekly"), QStringLiteral("Weekly"));
    freqCombo->addItem(QStringLiteral("Quarterly"), QStringLiteral("Quarterly"));
    freqCombo->addItem(QStringLiteral("Custom Days"), QStringLiteral("CustomDays"));
    customDaysSpin = new QSpinBox(planCard);
    // The smallest interval is one day, which keeps two installments of a custom plan from being
    // zero days apart. The field starts disabled because the frequency starts at Monthly.
    customDaysSpin->setRange(1, 365);
    customDaysSpin->setValue(30);
    customDaysSpin->setSuffix(QStringLiteral(" days"));
    customDaysSpin->setEnabled(false);
    // addMonths stays within the target month: from 31 January it gives the last day of February,
    // not a date in March.
    firstDueEdit = instDateEdit(QDate::currentDate().addMonths(1));
    // The fields are of different classes, and a braced list in a range-for needs one element
    // type, hence the casts to QWidget*. firstDueEdit already got its style in instDateEdit.
    for (QWidget* field : {static_cast<QWidget*>(interestMethodCombo), static_cast<QWidget*>(rateSpin),
                           static_cast<QWidget*>(countSpin), static_cast<QWidget*>(freqCombo),
                           static_cast<QWidget*>(customDaysSpin)})
        InstUi::styleField(field);
    auto* termsGrid = new QGridLayout;
    termsGrid->setHorizontalSpacing(10);
    termsGrid->setVerticalSpacing(4);
    const QStringList termCaptions = {QStringLiteral("Interest Method"), QStringLiteral("Annual Rate"),
                                      QStringLiteral("No. of Installments"), QStringLiteral("Frequency")};
    for (int c = 0; c < termCaptions.size(); ++c) {
        termsGrid->addWidget(InstUi::fieldLabel(termCaptions.at(c), false), 0, c);
        termsGrid->setColumnStretch(c, 1);
    }
    termsGrid->addWidget(interestMethodCombo, 1, 0);
    termsGrid->addWidget(rateSpin, 1, 1);
    termsGrid->addWidget(countSpin, 1, 2);
    termsGrid->addWidget(freqCombo, 1, 3);
    termsGrid->addWidget(InstUi::fieldLabel(QStringLiteral("First Due Date"), false), 2, 0);
    termsGrid->addWidget(InstUi::fieldLabel(QStringLiteral("Custom Interval"), false), 2, 1);
    termsGrid->addWidget(firstDueEdit, 3, 0);
    termsGrid->addWidget(customDaysSpin, 3, 1);
    planLayout->addLayout(termsGrid);
    planLayout->addWidget(InstUi::sectionTitle(QStringLiteral("🗓  Installment Schedule"), QStringLiteral("#4338ca")));
    scheduleTable = new QTableWidget(0, 7, planCard);
    InstUi::styleDataTable(scheduleTable, QStringLiteral("instScheduleTable"));
    scheduleTable->setHorizontalHeaderLabels({QStringLiteral("#"), QStringLiteral("Due Date"), QStringLiteral("Opening"),
                                              QStringLiteral("Principal"), QStringLiteral("Interest"),
                                              QStringLiteral("Amount"), QStringLiteral("Closing")});
    scheduleTable->verticalHeader()->setDefaultSectionSize(34);
    scheduleTable->setMinimumHeight(200);
    // As with the product table, the mode for all columns goes first and the fixed number column
    // after it, so that the 44 pixels hold.
    scheduleTable->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    scheduleTable->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Fixed);
    scheduleTable->setColumnWidth(0, 44);
    planLayout->addWidget(scheduleTable);
    leftCol->addWidget(planCard);

    // ---- Summary card ---------------------------------------------------------------------------
    QFrame* sumCard = InstUi::makeCard(QStringLiteral("instSumCard"), QStringLiteral("#bbf7d0"));
    QVBoxLayout* sumLayout =
        instCardLayout(sumCard, QStringLiteral("🧮  Installment Summary"), QStringLiteral("#15803d"), 14);
    sumLayout->addWidget(instTotalBox(QStringLiteral("instTotalBox"), QStringLiteral("Sale Total"),
                                      QStringLiteral("#1e40af"), QStringLiteral("#eff6ff"), QStringLiteral("#bfdbfe"),
                                      &lblSaleTotal));
    auto* downRow = new QHBoxLayout;
    auto* downCaption = new QLabel(QStringLiteral("Down Payment"), sumCard);
    downCaption->setStyleSheet(
        QStringLiteral("QLabel { color:#64748b; font-size:12px; background:transparent; border:none; }"));
    auto* downSpin = new UiStyle::ZeroAwareDoubleSpinBox(sumCard);
    // The same fixed ceiling as the hidden price and sale total. It is not the limit set by the
    // sale at hand.
    downSpin->setRange(0, 1000000000);
    downSpin->setDecimals(2);
    UiStyle::applyMoneySpin(downSpin);
    InstUi::groupMoney(downSpin);
    downSpin->setFixedWidth(130);
    InstUi::styleField(downSpin);
    // The local pointer keeps the concrete type for the setup calls; the rest of the form works
    // through the member.
    downPaymentSpin = downSpin;
    downRow->addWidget(downCaption);
    downRow->addStretch(1);
    downRow->addWidget(downPaymentSpin);
    sumLayout->addLayout(downRow);
    sumLayout->addLayout(instSumRow(QStringLiteral("Financed Principal"), &lblPrincipal));
    sumLayout->addLayout(instSumRow(QStringLiteral("Total Interest"), &lblInterest));
    sumLayout->addLayout(instSumRow(QStringLiteral("Total Payable (EMI)"), &lblTotalPayable));
    sumLayout->addWidget(instTotalBox(QStringLiteral("instEmiBox"), QStringLiteral("Per Installment"),
                                      QStringLiteral("#15803d"), QStringLiteral("#f0fdf4"), QStringLiteral("#bbf7d0"),
                                      &lblInstallmentAmt));
    sideCol->addWidget(sumCard);

    // ---- Down payment method card ---------------------------------------------------------
    QFrame* payCard = InstUi::makeCard(QStringLiteral("instPayCard"), QStringLiteral("#dbe5f3"));
    QVBoxLayout* payLayout =
        instCardLayout(payCard, QStringLiteral("💳  Down Payment Method"), QStringLiteral("#1e40af"), 14);
    auto* payGrid = new QGridLayout;
    payGrid->setSpacing(8);
    btnPayCash = instPayButton(QStringLiteral("💵  Cash"), QStringLiteral("#2563eb"));
    btnPayCard = instPayButton(QStringLiteral("💳  Card"), QStringLiteral("#64748b"));
    btnPayBkash = instPayButton(QStringLiteral("📱  Bkash"), QStringLiteral("#e11d48"));
    btnPayNagad = instPayButton(QStringLiteral("📱  Nagad"), QStringLiteral("#ea580c"));
    payGrid->addWidget(btnPayCash, 0, 0);
    payGrid->addWidget(btnPayCard, 0, 1);
    payGrid->addWidget(btnPayBkash, 1, 0);
    payGrid->addWidget(btnPayNagad, 1, 1);
    payLayout->addLayout(payGrid);
    auto* accountCaption = new QLabel(QStringLiteral("🏦  Account"), payCard);
    accountCaption->setStyleSheet(
        QStringLiteral("QLabel { color:#334155; font-size:12px; font-weight:600; background:transparent; }"));
    payLayout->addWidget(accountCaption);
    comboAccount = new QComboBox(payCard);
    comboAccount->setObjectName(QStringLiteral("instAccountCombo"));
    comboAccount->setMinimumHeight(32);
    InstUi::styleField(comboAccount);
    payLayout->addWidget(comboAccount);
    // The method and account are read when the sale is confirmed: a saved Draft keeps none.
    auto* accountHint = new QLabel(QStringLiteral("Taken when the sale is confirmed; a Draft keeps no account."), payCard);
    accountHint->setObjectName(QStringLiteral("instAccountHint"));
    accountHint->setWordWrap(true);
    accountHint->setStyleSheet(QStringLiteral("QLabel { color:#64748b; font-size:11px; background:transparent; }"));
    payLayout->addWidget(accountHint);
    // setChecked does not emit clicked(), so this only marks the button. clearForm goes through
    // setPaymentMethod for the same starting choice.
    btnPayCash->setChecked(true);
    const DatabaseManager& dm = DatabaseManager::instance();
    // These are the method's stored names, not the captions: the button reads "Bkash" but the name
    // is "bKash". The click handlers below pass the same spelling to setPaymentMethod, so both
    // places must change together.
    const std::pair<QPushButton*, const char*> methods[] = {
        {btnPayCash, "Cash"}, {btnPayCard, "Card"}, {btnPayBkash, "bKash"}, {btnPayNagad, "Nagad"}};
    // Runs after the buttons were put into the card's layout and so have a parent:
    // setVisible(true) on a button without one would open it as a window of its own. The settings
    // are read once, while the page is built.
    for (const auto& [button, method] : methods)
        button->setVisible(dm.isPaymentMethodEnabled(QLatin1String(method)));
    sideCol->addWidget(payCard);
    sideCol->addStretch(1);

    // The scroll area takes over the body here. The body has its layout and cards by now, as a
    // layout added after setWidget would not be shown by itself.
    formScroll->setWidget(body);
    root->addWidget(formScroll, 1);

    // ---- Footer ---------------------------------------------------------------------------------
    auto* footer = new QFrame(formPage);
    footer->setObjectName(QStringLiteral("instFooter"));
    footer->setStyleSheet(QStringLiteral("QFrame#instFooter { background:#ffffff; border-top:1px solid #e2e8f0; }"));
    auto* footRow = new QHBoxLayout(footer);
    footRow->setContentsMargins(20, 10, 20, 10);
    footRow->setSpacing(10);
    btnClear = InstUi::footerButton(QStringLiteral("↻  Clear"), 90);
    btnCancel = InstUi::footerButton(QStringLiteral("✕  Cancel"), 100);
    btnPreviewSchedule = InstUi::footerButton(QStringLiteral("👁  Preview Schedule"), 150);
    btnDraft = InstUi::footerButton(QStringLiteral("📝  Save Draft"), 130);
    btnConfirm = new QPushButton(QStringLiteral("✔  Confirm Sale"), footer);
    btnConfirm->setCursor(Qt::PointingHandCursor);
    btnConfirm->setFixedHeight(34);
    btnConfirm->setMinimumWidth(160);
    btnConfirm->setStyleSheet(QStringLiteral(
        "QPushButton { background:#16a34a; color:white; border:none; border-radius:8px;  padding:0 20px; "
        "font-size:13px; font-weight:700; }QPushButton:hover { background:#15803d; }"));
    footRow->addWidget(btnClear);
    // The stretch sets Clear apart at the left, away from the buttons that leave, preview, save or
    // confirm.
    footRow->addStretch(1);
    footRow->addWidget(btnCancel);
    footRow->addWidget(btnPreviewSchedule);
    footRow->addWidget(btnDraft);
    footRow->addWidget(btnConfirm);
    root->addWidget(footer);

    // ---- Value holders ----------------------------------------------------------------------
    productQtySpin = instHiddenSpin(formPage, 0.01, 100000, 3, 1);
    // Money holders keep two decimals, the quantity above keeps three, so a quantity of 1.2346 is
    // held as 1.235 while a price of 1.2346 becomes 1.23.
    productPriceSpin = instHiddenSpin(formPage, 0, 1000000000, 2, 0);
    UiStyle::applyMoneySpin(productPriceSpin);
    saleTotalSpin = instHiddenSpin(formPage, 0, 1000000000, 2, 0);

    // Needs comboAccount, so it comes after the payment card. onNewContract loads the accounts
    // again for each new contract.
    reloadAccounts();

    // ---- Wiring ---------------------------------------------------------------------------
    connect(btnCancel, &QPushButton::clicked, this, &InstallmentWidget::onCancelForm);
    connect(btnClear, &QPushButton::clicked, this, &InstallmentWidget::clearForm);
    connect(btnPreviewSchedule, &QPushButton::clicked, this, &InstallmentWidget::onPreviewSchedule);
    connect(btnDraft, &QPushButton::clicked, this, &InstallmentWidget::onSaveDraft);
    connect(btnConfirm, &QPushButton::clicked, this, &InstallmentWidget::onConfirmContract);
    connect(btnRemoveProduct, &QPushButton::clicked, this, &InstallmentWidget::onRemoveCartLine);
    // Reacts to changes made by code as well as by the user, which is why clearForm blocks the
    // box's signals while it resets it.
    connect(customerCombo, &QComboBox::currentIndexChanged, this, &InstallmentWidget::onCustomerPicked);
    // The method is handled first so that the recalculation sees the final rate. The second call
    // is needed even though the rate field triggers one of its own: going from Flat to Reducing at
    // an unchanged 12 % changes no rate, yet it changes the plan.
    connect(interestMethodCombo, &QComboBox::currentIndexChanged, this, [this](int index) {
        onInterestMethodChanged(index);
        onEmiInputsChanged();
    });
    connect(productSearchEdit, &QLineEdit::returnPressed, this, &InstallmentWidget::onProductSearchEnter);
    // Typing starts this single pause timer over in onProductSearchTyped, and its timeout runs the
    // search. Enter stops it and searches directly.
    searchTimer = ListPageKit::searchPause(productSearchEdit);
    searchTimer->setObjectName(QStringLiteral("instProductSearchPause"));
    // textChanged also fires when code changes the text, so the clear() in clearForm goes through
    // the same path as deleting it by hand.
    connect(productSearchEdit, &QLineEdit::textChanged, this, &InstallmentWidget::onProductSearchTyped);
    // The text is read when the pause ends rather than when it began, so the search uses the
    // latest input.
    connect(searchTimer, &QTimer::timeout, this, [this] { onProductSearchChanged(productSearchEdit->text()); });
    // The column is ignored: a click in any cell chooses the whole row.
    connect(productResultsTable, &QTableWidget::cellClicked, this, [this](int row, int) { pickAndAdd(row); });
    connect(productResultsTable, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { pickAndAdd(row); });
    connect(btnAddCustomer, &QPushButton::clicked, this, &InstallmentWidget::addCustomerFromForm);
    connect(btnAddProduct, &QPushButton::clicked, this, &InstallmentWidget::addProductToCatalogue);
    connect(btnPayCash, &QPushButton::clicked, this, [this] { setPaymentMethod(QStringLiteral("Cash")); });
    connect(btnPayCard, &QPushButton::clicked, this, [this] { setPaymentMethod(QStringLiteral("Card")); });
    connect(btnPayBkash, &QPushButton::clicked, this, [this] { setPaymentMethod(QStringLiteral("bKash")); });
    connect(btnPayNagad, &QPushButton::clicked, this, [this] { setPaymentMethod(QStringLiteral("Nagad")); });
    // The header chip is updated together with the field, so the two show the same day, and the
    // plan is then worked out again.
    connect(startDateEdit, &QDateEdit::dateChanged, this, [this](const QDate& date) {
        if (lblContractDate)
            lblContractDate->setText(date.toString(kInstDateFormat));
        onEmiInputsChanged();
    });
    // These inputs all lead to the same recalculation, whether the user or code such as clearForm
    // changes them. Setting a value that is already there emits nothing and so triggers none.
    connect(rateSpin, &QDoubleSpinBox::valueChanged, this, &InstallmentWidget::onEmiInputsChanged);
    connect(downPaymentSpin, &QDoubleSpinBox::valueChanged, this, &InstallmentWidget::onEmiInputsChanged);
    connect(countSpin, &QSpinBox::valueChanged, this, &InstallmentWidget::onEmiInputsChanged);
    connect(customDaysSpin, &QSpinBox::valueChanged, this, &InstallmentWidget::onEmiInputsChanged);
    connect(freqCombo, &QComboBox::currentIndexChanged, this, &InstallmentWidget::onEmiInputsChanged);
    connect(firstDueEdit, &QDateEdit::dateChanged, this, &InstallmentWidget::onEmiInputsChanged);
}

// Keeps the rate field in step with the method. Without interest the field is locked and put to 0,
// so a rate typed for an earlier choice cannot remain behind in a field the user can no longer
// edit. An index of -1, no entry chosen, is treated the same way.
void InstallmentWidget::onInterestMethodChanged(int index)
{
    if (!rateSpin)
        return;
    rateSpin->setEnabled(index > 0);
    // Going from 12 to 0 emits valueChanged and so already recalculates once; a rate that was 0
    // before stays quiet.
    if (index <= 0)
        rateSpin->setValue(0);
}

// Runs on each change of the search text and decides between hiding the list now and searching
// later. Blanks at the ends do not count: " a " has one character and hides the list, "ab" starts
// the pause.
void InstallmentWidget::onProductSearchTyped(const QString& text)
{
    // A product chosen for the text that was there is not the one now being looked for: an
    // Enter before the pause searches again instead of adding the old choice.
    selectedProduct.clear();
    // Fewer than two characters hide the list at once; longer texts are searched after the
    // typing pause, on what the field holds then.
    if (text.trimmed().size() < 2) {
        // A pause left from a longer text must not end after the list was hidden, as it would
        // start a search that is no longer wanted.
        searchTimer->stop();
        onProductSearchChanged(text);
        return;
    }
    // start() on a running timer begins the interval again, so quick typing leads to one search
    // after the last key instead of one for each key.
    searchTimer->start();
}

// Adds a product from the keyboard. A product already chosen is added as it is; otherwise the text
// is searched at once, without the minimum length that typing has, and a row is picked from the
// result. A barcode finished with Enter therefore does not wait for the pause.
void InstallmentWidget::onProductSearchEnter()
{
    // Enter searches now; the pause that typing started has nothing left to do.
    searchTimer->stop();
    if (selectedProduct.isEmpty()) {
        refreshProductResults(productSearchEdit->text().trimmed());
        // A single hit is taken even if it is not highlighted. With several hits the current row
        // decides, and with none current the method stops here and leaves the list for the user to
        // choose from.
        if (productResultsTable->rowCount() == 1)
            onProductActivated(0, 0);
        else if (productResultsTable->currentRow() >= 0)
            onProductActivated(productResultsTable->currentRow(), 0);
        else
            return;
    }
    onAddProduct();
}

// Chooses the clicked row through onProductActivated, the same step Enter uses, and puts off the
// adding until control is back in the event loop.
void InstallmentWidget::pickAndAdd(int row)
{
    onProductActivated(row, 0);
    // If choosing the row left no product selected, there is nothing to add and no timer is
    // started.
    if (selectedProduct.isEmpty())
        return;
    // After the table's own click handling has returned.
    QTimer::singleShot(0, this, [this] {
        // Checked a second time because the selection can be gone by now, for instance after a
        // change of the search text. Having this widget as its context, the call is dropped if the
        // widget is destroyed first.
        if (!selectedProduct.isEmpty())
            onAddProduct();
    });
}

// Hands over to the picker that setupFormPage attached to the customer box; before the form is
// built there may be none, hence the test.
void InstallmentWidget::addCustomerFromForm()
{
    // The customer saved in the form is the one the contract is for.
    if (m_customerPicker)
        m_customerPicker->addNew(this);
}

// Only opens the product dialog. Neither the cart nor the search field is touched here, so a
// product just created still has to be searched for and added.
void InstallmentWidget::addProductToCatalogue()
{
    // The next search finds the new product.
    ProductDialog::add(this);
}

// Puts the form back to the state setupFormPage leaves it in. It serves the Clear button and
// onNewContract, and the null tests let it run when parts of the form do not exist. The signals
// are connected by then, so most setters here also run their slots; only the customer box is kept
// quiet.
void InstallmentWidget::clearForm()
{
    // State goes before widgets: slots set off by the resets below run at once and then find an
    // empty cart and no contract, not the leftovers of the old one.
    editingContractId.clear();
    linkedSaleId.clear();
    cartLines.clear();
    selectedProduct.clear();
    if (formTitle)
        formTitle->setText(QStringLiteral("New Installment Sale"));
    if (lblContractNo)
        lblContractNo->setText(LanguageManager::currentText(QStringLiteral("INST-NEW")));
    if (lblContractDate)
        lblContractDate->setText(instTodayText());
    if (lblCustomerDue)
        lblCustomerDue->setText(UiStyle::moneyOrZero(0, -1));
    if (customerCombo) {
        // Keeps the reset from being taken for a customer picked by the user, which would call
        // onCustomerPicked. The block ends with this scope.
        const QSignalBlocker quiet(customerCombo);
        customerCombo->setCurrentIndex(0);
        // Needed besides setCurrentIndex(0): if the index was 0 already, that call changes nothing
        // and a name typed into the box would stay.
        if (customerCombo->count() > 0)
            customerCombo->setEditText(customerCombo->itemText(0));
        // Puts the cursor at the front so that a text longer than the box shows its beginning.
        customerCombo->lineEdit()->setCursorPosition(0);
    }
    // Clearing a search field that holds text also reaches onProductSearchTyped, which stops a
    // pause still running.
    for (QLineEdit* edit : {customerNameEdit, customerPhoneEdit, productSearchEdit}) {
        if (edit)
            edit->clear();
    }
    // Done explicitly because a search field that was empty before emits no change and would leave
    // the list as it was.
    if (productResultsTable) {
        productResultsTable->setRowCount(0);
        productResultsTable->hide();
    }
    if (productCartTable)
        productCartTable->setRowCount(0);
    if (productPriceSpin)
        productPriceSpin->setValue(0);
    if (productQtySpin) {
        // Enabled again as well as set to 1, so that a field switched off for an earlier product
        // does not stay off.
        productQtySpin->setEnabled(true);
        productQtySpin->setValue(1);
    }
    if (downPaymentSpin)
        downPaymentSpin->setValue(0);
    // A change to index 0 locks the rate and puts it to 0 through onInterestMethodChanged. If the
    // index was 0 before, no signal comes, and the line after this one settles the rate by itself.
    if (interestMethodCombo)
        interestMethodCombo->setCurrentIndex(0);
    if (rateSpin)
        rateSpin->setValue(0);
    if (countSpin)
        countSpin->setValue(6);
    if (freqCombo)
        freqCombo->setCurrentIndex(0);
    if (customDaysSpin)
        customDaysSpin->setValue(30);
    if (scheduleTable)
        scheduleTable->setRowCount(0);
    if (notesEdit)
        notesEdit->clear();
    // Worked out anew rather than kept from the time the form was built, since the window may have
    // been open for days. A changed date also updates the header chip through its handler.
    if (startDateEdit)
        startDateEdit->setDate(QDate::currentDate());
    if (firstDueEdit)
        firstDueEdit->setDate(QDate::currentDate().addMonths(1));
    setPaymentMethod(QStringLiteral("Cash"));
    // Comes last, when the inputs are back at their starting values, so the totals describe the
    // empty cart. It cannot be left to the signals, because fields that already held their default
    // sent none.
    recalculateCartTotal();
}

// An entry of its own for starting a sale that goes through the same steps as onNewContract, so
// the two cannot drift apart.
void InstallmentWidget::startNewInstallmentSale()
{
    onNewContract();
}

// The order matters. builtPage comes first because the calls after it work on the form's widgets.
// Customers are loaded before clearForm, which selects entry 0 and copies its text into the box.
// The page is brought to the front only once it is cleared, so the previous contract does not show
// for a moment.
void InstallmentWidget::onNewContract()
{
    builtPage(InstPage::kFormPage);
    loadCustomers();
    clearForm();
    // Fetched again because accounts may have been added or changed since the page was built.
    reloadAccounts();
    editingContractId.clear();
    linkedSaleId.clear();
    setPage(InstPage::kFormPage);
    // The cursor starts in the product search, so a name or barcode can be entered without a
    // click.
    if (productSearchEdit)
        productSearchEdit->setFocus();
}

// Back and Cancel both end here. It asks no question and saves nothing; it only changes the
// visible page.
void InstallmentWidget::onCancelForm()
{
    // The form keeps what it holds until the next new contract or Draft.
    setPage(InstPage::kListPage);
}
