// The RMA page's entry form: building it, clearing it, the old serial look-up, and loading
// and saving a case.

#include "pages/repairs/rmawidget.h"

#include "auth/employeeutil.h"
#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "data/repairs/rmacredit.h"
#include "data/repairs/rmaentry.h"
#include "ui/combokeys.h"
#include "ui/dialogs.h"
#include "ui/languagemanager.h"
#include "ui/lazyhost.h"
#include "ui/permissionguard.h"

#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDebug>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// Builds the three-page RMA case form, fills it from a serial look-up or a stored case, and
// gathers it again into the input for RmaEntry::saveCase. The first page is made with the tab; the
// supplier and return pages sit in LazyHost holders, so code that touches their fields first calls
// ensureFormPages. m_editId decides whether a save creates or updates, while m_itemId, m_saleId,
// m_supplierId and m_purchaseId carry links beside the visible text. The form is cleared before a
// case is loaded into it. Clearing and first building must give the same defaults on the lazy
// pages, because clearing skips a page that does not exist yet.
const QString kInfoHint = QStringLiteral("Look up a sold serial to auto-fill sale & supplier info");
// One format serves for display, parsing and the text handed to the save. setDateIfValid cuts its
// input to ten characters to match it, so a change here has to be made there too.
const QString kDateFormat = QStringLiteral("yyyy-MM-dd");

QString rmaMoney(double value)
{
    return QString::number(value, 'f', 2);
}

void styleEntryButton(QPushButton* button, const QString& bg, const QString& fg, const QString& hover,
                      const QString& border = QString())
{
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumHeight(34);
    // With no border colour given, the background colour takes its place: Save gets a #16a34a
    // border on a #16a34a button, while Cancel passes its own #fca5a5. The single arg call with
    // four strings replaces all the markers in one pass.
    button->setStyleSheet(QStringLiteral("QPushButton { background:%1; color:%2; border:1px solid %4; border-radius:8px; "
                                         "padding:6px 18px; font-size:13px; font-weight:700; } "
                                         "QPushButton:hover, QPushButton:pressed { background:%3; }")
                              .arg(bg, fg, hover, border.isEmpty() ? bg : border));
}

// Colours the tabs by position instead of by name, since the style sheet can only address first,
// middle and last. That gives each of the form's three tabs its own colour; with a fourth, the two
// in the middle would share one.
QString entryTabBarStyle()
{
    // The two lists and positions below run in parallel: entry 0 of each belongs to the first tab.
    // An unselected tab has the light shade as background with strong text and border; hovering or
    // selecting turns the background strong and the text white.
    const QStringList strong{QStringLiteral("#0d9488"), QStringLiteral("#ea580c"), QStringLiteral("#db2777")};
    const QStringList light{QStringLiteral("#ccfbf1"), QStringLiteral("#ffedd5"), QStringLiteral("#fce7f3")};
    // The three-pixel top margin on unselected tabs makes the selected one stand slightly taller.
    QString css = QStringLiteral("QTabBar::tab { padding:8px 16px; font-size:12px; font-weight:700; margin-right:4px; "
                                 "border-top-left-radius:8px; border-top-right-radius:8px; "
                                 "border:1px solid transparent; } QTabBar::tab:!selected { margin-top:3px; } ");
    const char* const positions[] = {"first", "middle", "last"};
    for (int i = 0; i < 3; ++i)
        css += QStringLiteral("QTabBar::tab:%1:!selected { background:%2; color:%3; border-color:%3; } "
                              "QTabBar::tab:%1:!selected:hover, QTabBar::tab:%1:selected { background:%3; color:#ffffff; "
                              "border-color:%3; } ")
                   .arg(QLatin1String(positions[i]), light.at(i), strong.at(i));
    return css;
}

QFormLayout* makeForm(QWidget* column)
{
    // Maximum height keeps the column at the height its rows ask for, so a short column beside a
    // longer one does not spread its rows out.
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    // Constructing the layout on the column installs it there, so fields made without a parent
    // become children of the column as their rows are added.
    auto* form = new QFormLayout(column);
    form->setContentsMargins(16, 14, 16, 14);
    form->setHorizontalSpacing(14);
    form->setVerticalSpacing(12);
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    form->setFormAlignment(Qt::AlignTop);
    form->setRowWrapPolicy(QFormLayout::DontWrapRows);
    form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    return form;
}

// The scroll area of a page of the form, and the page in it: both are made in place, so
// the page's fields are styled once, where they stay, not again on each move into the form.
QScrollArea* formScroll(QWidget* parent)
{
    // The parent may be null, as for the first page; adding the scroll area to the tab widget then
    // gives it an owner.
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the page follow the width of the viewport; otherwise it would stay at its own size and
    // the columns would not stretch.
    scroll->setWidgetResizable(true);
    // The second rule finds the page by the object name that pageIn sets, so the two names must
    // stay the same. Both backgrounds are transparent to let the colour of the tab pane show
    // through.
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background:transparent; } "
                                         "QWidget#formPage { background:transparent; }"));
    return scroll;
}

// Gives the scroll area its page, which the scroll area then owns. The caller installs the layout
// and the fields afterwards, with the page already in its final place.
QWidget* pageIn(QScrollArea* scroll)
{
    auto* page = new QWidget(scroll->viewport());
    page->setObjectName(QStringLiteral("formPage"));
    scroll->setWidget(page);
    return page;
}

// The field is returned without a parent and gets one from the layout it is put in, so every field
// made here has to be added to a row.
QLineEdit* rmaLineEdit(const QString& objectName, bool readOnly, const QString& placeholder = QString())
{
    auto* edit = new QLineEdit;
    edit->setObjectName(objectName);
    edit->setReadOnly(readOnly);
    edit->setPlaceholderText(placeholder);
    return edit;
}

QDateEdit* dateEdit(const QString& objectName)
{
    auto* edit = new QDateEdit;
    edit->setObjectName(objectName);
    edit->setCalendarPopup(true);
    edit->setDisplayFormat(kDateFormat);
    edit->setMinimumWidth(140);
    return edit;
}

// The stored word of each entry is its data, whatever language the entry shows.
QComboBox* combo(const QString& objectName, const QStringList& items)
{
    auto* box = new QComboBox;
    box->setObjectName(objectName);
    ComboKeys::fill(box, items);
    return box;
}

QPlainTextEdit* textArea(const QString& objectName, const QString& placeholder)
{
    auto* edit = new QPlainTextEdit;
    edit->setObjectName(objectName);
    edit->setPlaceholderText(placeholder);
    edit->setMinimumHeight(80);
    edit->setMaximumHeight(120);
    return edit;
}

// Drops the result of ComboKeys::select. A caller that must know whether the word was found calls
// that function directly, as loadEntry does for the customer status.
void selectExact(QComboBox* box, const QString& value)
{
    ComboKeys::select(box, value);
}

// Takes the date part of a stored date or date-time: "2024-03-05 14:20:00" is cut to "2024-03-05".
// Empty or unreadable text leaves the editor on the date it already shows, which after clearing is
// today.
void setDateIfValid(QDateEdit* edit, const QString& text)
{
    const QDate d = QDate::fromString(text.left(10), kDateFormat);
    if (d.isValid())
        edit->setDate(d);
}

// Tells "no value" from empty text. A null QString, which checkedDate returns for an unticked box,
// becomes a null variant of string type; an empty but non-null string stays a string. Wrapping the
// null QString directly would give a variant whose own isNull() is false.
QVariant nullable(const QString& text)
{
    return text.isNull() ? QVariant(QMetaType::fromType<QString>()) : QVariant(text);
}

} // namespace

// Makes the title bar, the first page and empty holders for the other two pages. The fields of
// pages two and three may not be used until their hosts have built them. The RMA number stays
// blank here; openEntryForNew or loadEntry supplies it.
QWidget* RmaWidget::setupEntryTab(QWidget* parent)
{
    auto* tab = new QWidget(parent);
    auto* lay = new QVBoxLayout(tab);
    lay->setContentsMargins(12, 10, 12, 10);
    lay->setSpacing(8);

    auto* titleBar = new QHBoxLayout;
    entryTitleLabel = new QLabel(QStringLiteral("New RMA"), tab);
    entryTitleLabel->setObjectName(QStringLiteral("rmaEntryTitle"));
    // Plain text, because the title later includes the case's RMA number, which must not be read
    // as markup.
    entryTitleLabel->setTextFormat(Qt::PlainText);
    entryTitleLabel->setStyleSheet(QStringLiteral("font-size:16px; font-weight:700; color:#0f172a;"));
    auto* btnCancel = new QPushButton(QStringLiteral("Cancel"), tab);
    btnCancel->setObjectName(QStringLiteral("rmaCancel"));
    btnCancel->setMinimumWidth(90);
    styleEntryButton(btnCancel, QStringLiteral("#fef2f2"), QStringLiteral("#dc2626"), QStringLiteral("#fee2e2"),
                     QStringLiteral("#fca5a5"));
    auto* btnSave = new QPushButton(QStringLiteral("Save RMA"), tab);
    btnSave->setObjectName(QStringLiteral("rmaSave"));
    btnSave->setMinimumWidth(120);
    styleEntryButton(btnSave, QStringLiteral("#16a34a"), QStringLiteral("#ffffff"), QStringLiteral("#15803d"));
    titleBar->addWidget(entryTitleLabel);
    titleBar->addStretch();
    titleBar->addWidget(btnCancel);
    titleBar->addWidget(btnSave);
    lay->addLayout(titleBar);

    auto* formTabs = new QTabWidget(tab);
    formTabs->setObjectName(QStringLiteral("rmaFormTabs"));
    formTabs->setStyleSheet(
        QStringLiteral("QTabWidget::pane { border:1px solid #e2e8f0; border-radius:8px; background:#fafbfc; }"));
    formTabs->tabBar()->setStyleSheet(entryTabBarStyle());
    lay->addWidget(formTabs, 1);

    // 1. Serial / customer / product
    QScrollArea* scroll1 = formScroll(nullptr);
    formTabs->addTab(scroll1, QStringLiteral("1. Serial / Customer / Product"));
    QWidget* page1 = pageIn(scroll1);
    auto* p1 = new QVBoxLayout(page1);
    p1->setContentsMargins(8, 8, 8, 8);
    p1->setSpacing(10);
    auto* lookupRow = new QHBoxLayout;
    // The one field the form insists on: onSaveEntry refuses a case whose old serial is blank.
    editOldSerial = rmaLineEdit(QStringLiteral("editOldSerial"), false, QStringLiteral("Scan / type sold serial *"));
    btnLookup = new QPushButton(QStringLiteral("Lookup"));
    btnLookup->setObjectName(QStringLiteral("rmaLookup"));
    styleEntryButton(btnLookup, QStringLiteral("#2563eb"), QStringLiteral("#ffffff"), QStringLiteral("#1d4ed8"));
    lookupRow->addWidget(new QLabel(QStringLiteral("Old Serial *")));
    lookupRow->addWidget(editOldSerial, 1);
    lookupRow->addWidget(btnLookup);
    p1->addLayout(lookupRow);
    infoLabel = new QLabel(kInfoHint);
    infoLabel->setObjectName(QStringLiteral("rmaInfoLabel"));
    infoLabel->setTextFormat(Qt::PlainText);
    infoLabel->setWordWrap(true);
    infoLabel->setStyleSheet(QStringLiteral("color:#64748b; font-size:12px;"));
    p1->addWidget(infoLabel);
    auto* cols1 = new QHBoxLayout;
    cols1->setSpacing(24);
    cols1->setAlignment(Qt::AlignTop);
    auto* left1 = new QWidget(page1);
    QFormLayout* f = makeForm(left1);
    // Read-only because the number comes from nextRmaNo or from the stored case, not from typing.
    editRmaNo = rmaLineEdit(QStringLiteral("editRmaNo"), true);
    editRmaDate = dateEdit(QStringLiteral("editRmaDate"));
    editCustomer = rmaLineEdit(QStringLiteral("editCustomer"), false);
    editCustomerPhone = rmaLineEdit(QStringLiteral("editCustomerPhone"), false);
    // The sale fields here and the product and price fields in the right column are read-only: the
    // look-up or a loaded case fills them. Customer and phone stay editable for a unit that has no
    // sale on record.
    editSaleId = rmaLineEdit(QStringLiteral("editSaleId"), true);
    editSaleDate = rmaLineEdit(QStringLiteral("editSaleDate"), true);
    editWarrantyUntil = rmaLineEdit(QStringLiteral("editWarrantyUntil"), true);
    f->addRow(QStringLiteral("RMA No"), editRmaNo);
    f->addRow(QStringLiteral("RMA Date *"), editRmaDate);
    f->addRow(QStringLiteral("Customer"), editCustomer);
    f->addRow(QStringLiteral("Phone"), editCustomerPhone);
    f->addRow(QStringLiteral("Sales Invoice"), editSaleId);
    f->addRow(QStringLiteral("Sale Date"), editSaleDate);
    f->addRow(QStringLiteral("Warranty Until"), editWarrantyUntil);
    auto* right1 = new QWidget(page1);
    f = makeForm(right1);
    editItem = rmaLineEdit(QStringLiteral("editItem"), true);
    editBrand = rmaLineEdit(QStringLiteral("editBrand"), true);
    editModel = rmaLineEdit(QStringLiteral("editModel"), true);
    editSku = rmaLineEdit(QStringLiteral("editSku"), true);
    editPurchasePrice = rmaLineEdit(QStringLiteral("editPurchasePrice"), true);
    editSellingPrice = rmaLineEdit(QStringLiteral("editSellingPrice"), true);
    editNewSerial = rmaLineEdit(QStringLiteral("editNewSerial"), false, QStringLiteral("Customer replacement serial"));
    comboReasonCat = combo(QStringLiteral("comboReasonCat"), reasonCategoryList());
    editReason = textArea(QStringLiteral("editReason"), QStringLiteral("Detailed fault description"));
    comboCustomerStatus = combo(QStringLiteral("comboCustomerStatus"), customerStatusList());
    f->addRow(QStringLiteral("Product"), editItem);
    f->addRow(QStringLiteral("Brand"), editBrand);
    f->addRow(QStringLiteral("Model"), editModel);
    f->addRow(QStringLiteral("SKU"), editSku);
    f->addRow(QStringLiteral("Purchase Price"), editPurchasePrice);
    f->addRow(QStringLiteral("Selling Price"), editSellingPrice);
    f->addRow(QStringLiteral("New Serial"), editNewSerial);
    f->addRow(QStringLiteral("Reason Category"), comboReasonCat);
    f->addRow(QStringLiteral("Description"), editReason);
    f->addRow(QStringLiteral("Customer Status"), comboCustomerStatus);
    cols1->addWidget(left1, 1, Qt::AlignTop);
    cols1->addWidget(right1, 1, Qt::AlignTop);
    p1->addLayout(cols1);
    p1->addStretch();

    // The supplier and return pages are made when first shown (or when a case needs them).
    m_supplierHost = new LazyHost([this](QWidget* parent) { return setupSupplierPage(parent); });
    // The host goes in as the tab itself, so the tab and its title exist before any of the page's
    // fields do.
    formTabs->addTab(m_supplierHost, QStringLiteral("2. Supplier RMA"));
    m_returnHost = new LazyHost([this](QWidget* parent) { return setupReturnPage(parent); });
    formTabs->addTab(m_returnHost, QStringLiteral("3. Return / Customer Delivery"));
    // The indexes follow the order of the addTab calls above: 1 is the supplier page, 2 the return
    // page. Moving a tab means changing them here as well.
    connect(formTabs, &QTabWidget::currentChanged, this, [this](int index) {
        if (index == 1)
            m_supplierHost->content();
        else if (index == 2)
            m_returnHost->content();
    });

    // The state straight after building: today's date.
    editRmaDate->setDate(QDate::currentDate());

    connect(btnSave, &QPushButton::clicked, this, &RmaWidget::onSaveEntry);
    connect(btnCancel, &QPushButton::clicked, this, &RmaWidget::onCancelEntry);
    connect(btnLookup, &QPushButton::clicked, this, &RmaWidget::onLookupSerial);
    // Enter in the serial box does the same as the button, so a scanner that sends Enter after the
    // code needs no click.
    connect(editOldSerial, &QLineEdit::returnPressed, this, &RmaWidget::onLookupSerial);
    return tab;
}

// Runs through m_supplierHost when the page is first needed. The defaults set at the end must
// match those in clearSupplierPage, since a new case may meet either a page built just now or one
// that was cleared.
QWidget* RmaWidget::setupSupplierPage(QWidget* parent)
{
    // 2. Supplier RMA
    QScrollArea* scroll = formScroll(parent);
    QWidget* page2 = pageIn(scroll);
    auto* p2 = new QHBoxLayout(page2);
    p2->setContentsMargins(8, 8, 8, 8);
    p2->setSpacing(16);
    auto* left2 = new QWidget(page2);
    QFormLayout* f = makeForm(left2);
    editSupplierName = rmaLineEdit(QStringLiteral("editSupplierName"), false);
    editSupplierPhone = rmaLineEdit(QStringLiteral("editSupplierPhone"), false);
    // Read-only, unlike the other purchase fields: the ID links the case to a purchase record and
    // comes from the look-up or the stored case.
    editPurchaseId = rmaLineEdit(QStringLiteral("editPurchaseId"), true);
    editPurchaseInvoice = rmaLineEdit(QStringLiteral("editPurchaseInvoice"), false);
    editPurchaseDate = rmaLineEdit(QStringLiteral("editPurchaseDate"), false);
    editSupWarrantyUntil = rmaLineEdit(QStringLiteral("editSupWarrantyUntil"), false);
    f->addRow(QStringLiteral("Supplier Name"), editSupplierName);
    f->addRow(QStringLiteral("Supplier Phone"), editSupplierPhone);
    f->addRow(QStringLiteral("Purchase ID"), editPurchaseId);
    f->addRow(QStringLiteral("Purchase Invoice"), editPurchaseInvoice);
    f->addRow(QStringLiteral("Purchase Date"), editPurchaseDate);
    f->addRow(QStringLiteral("Supplier Warranty Until"), editSupWarrantyUntil);
    auto* right2 = new QWidget(page2);
    f = makeForm(right2);
    editSupplierRmaNo = rmaLineEdit(QStringLiteral("editSupplierRmaNo"), false, QStringLiteral("SRMA-xxxxx"));
    editSentDate = dateEdit(QStringLiteral("editSentDate"));
    chkSent = new QCheckBox(QStringLiteral("Mark as sent to supplier"));
    chkSent->setObjectName(QStringLiteral("chkSent"));
    editSentBy = rmaLineEdit(QStringLiteral("editSentBy"), false);
    editCourier = rmaLineEdit(QStringLiteral("editCourier"), false, QStringLiteral("e.g. Steadfast"));
    editTracking = rmaLineEdit(QStringLiteral("editTracking"), false);
    editExpectedReturn = dateEdit(QStringLiteral("editExpectedReturn"));
    comboSupplierStatus = combo(QStringLiteral("comboSupplierStatus"), supplierStatusList());
    comboDecision = combo(QStringLiteral("comboDecision"), supplierDecisionList());
    editSupRemarks = textArea(QStringLiteral("editSupRemarks"), QStringLiteral("Supplier remarks"));
    f->addRow(QStringLiteral("Supplier RMA No"), editSupplierRmaNo);
    f->addRow(QStringLiteral("Sent Date"), editSentDate);
    f->addRow(QString(), chkSent);
    f->addRow(QStringLiteral("Sent By"), editSentBy);
    f->addRow(QStringLiteral("Courier"), editCourier);
    f->addRow(QStringLiteral("Tracking No"), editTracking);
    f->addRow(QStringLiteral("Expected Return"), editExpectedReturn);
    f->addRow(QStringLiteral("Supplier Status"), comboSupplierStatus);
    f->addRow(QStringLiteral("Decision"), comboDecision);
    f->addRow(QStringLiteral("Remarks"), editSupRemarks);
    p2->addWidget(left2, 1, Qt::AlignTop);
    p2->addWidget(right2, 1, Qt::AlignTop);

    // The state straight after building: today's date, the signed-in user sending, back
    // in a week.
    editSentDate->setDate(QDate::currentDate());
    // The same seven days as in clearSupplierPage: a form opened on 25 June proposes 2 July.
    editExpectedReturn->setDate(QDate::currentDate().addDays(7));
    editSentBy->setText(currentEmployeeName());

    // Marking the unit as sent moves the supplier status along when it still says
    // otherwise, so the list and the dashboard say where the unit is.
    connect(chkSent, &QCheckBox::toggled, this, [this](bool on) {
        // Only ticking moves the status; unticking leaves it as it stands. The return page may not
        // be built yet, so chkReceived is tested for null first and a missing page counts as not
        // received.
        if (on)
            selectExact(comboSupplierStatus, RmaEntry::supplierStatusFor(ComboKeys::key(comboSupplierStatus), true,
                                                                         chkReceived && chkReceived->isChecked()));
    });
    compactPart(page2);
    return scroll;
}

// Because the supplier page is built first, the handler at the end can use comboSupplierStatus and
// chkSent without null checks. The supplier page cannot rely on this page in the same way.
QWidget* RmaWidget::setupReturnPage(QWidget* parent)
{
    // Receiving moves the supplier status on, which is on the supplier page.
    m_supplierHost->content();
    // 3. Return / customer delivery
    QScrollArea* scroll = formScroll(parent);
    QWidget* page3 = pageIn(scroll);
    auto* p3 = new QHBoxLayout(page3);
    p3->setContentsMargins(8, 8, 8, 8);
    p3->setSpacing(16);
    auto* left3 = new QWidget(page3);
    QFormLayout* f = makeForm(left3);
    editReceivedDate = dateEdit(QStringLiteral("editReceivedDate"));
    chkReceived = new QCheckBox(QStringLiteral("Mark as received from supplier"));
    chkReceived->setObjectName(QStringLiteral("chkReceived"));
    editReceivedBy = rmaLineEdit(QStringLiteral("editReceivedBy"), false);
    editReceivedCond = rmaLineEdit(QStringLiteral("editReceivedCond"), false, QStringLiteral("Good / Damaged / ..."));
    editReplacementSerial =
        rmaLineEdit(QStringLiteral("editReplacementSerial"), false, QStringLiteral("Supplier replacement serial"));
    editSupInvoiceNo = rmaLineEdit(QStringLiteral("editSupInvoiceNo"), false);
    editCreditNote = rmaLineEdit(QStringLiteral("editCreditNote"), false);
    f->addRow(QStringLiteral("Received Date"), editReceivedDate);
    f->addRow(QString(), chkReceived);
    f->addRow(QStringLiteral("Received By"), editReceivedBy);
    f->addRow(QStringLiteral("Condition"), editReceivedCond);
    f->addRow(QStringLiteral("Replacement Serial"), editReplacementSerial);
    f->addRow(QStringLiteral("Supplier Invoice / Challan"), editSupInvoiceNo);
    f->addRow(QStringLiteral("Credit Note No"), editCreditNote);
    auto* right3 = new QWidget(page3);
    f = makeForm(right3);
    editCustRepDate = dateEdit(QStringLiteral("editCustRepDate"));
    chkCustRep = new QCheckBox(QStringLiteral("Delivered to customer"));
    chkCustRep->setObjectName(QStringLiteral("chkCustRep"));
    editDeliveredBy = rmaLineEdit(QStringLiteral("editDeliveredBy"), false);
    editCustReceivedBy = rmaLineEdit(QStringLiteral("editCustReceivedBy"), false);
    auto* hint = new QLabel(QStringLiteral("Tip: After supplier returns a replacement, fill Replacement Serial,\n"
                                           "then deliver to customer and set Customer Status → Replaced."));
    hint->setTextFormat(Qt::PlainText);
    hint->setWordWrap(true);
    hint->setStyleSheet(QStringLiteral("color:#64748b; font-size:12px;"));
    f->addRow(QStringLiteral("Customer Replacement Date"), editCustRepDate);
    f->addRow(QString(), chkCustRep);
    f->addRow(QStringLiteral("Delivered By"), editDeliveredBy);
    f->addRow(QStringLiteral("Customer Received By"), editCustReceivedBy);
    f->addRow(QString(), hint);
    p3->addWidget(left3, 1, Qt::AlignTop);
    p3->addWidget(right3, 1, Qt::AlignTop);

    // The state straight after building: today's dates.
    for (QDateEdit* d : {editReceivedDate, editCustRepDate})
        d->setDate(QDate::currentDate());

    // The counterpart of the chkSent handler: it passes received as true and reads the sent box as
    // it stands. Here too, unticking does not move the status back.
    connect(chkReceived, &QCheckBox::toggled, this, [this](bool on) {
        if (on)
            selectExact(comboSupplierStatus,
                        RmaEntry::supplierStatusFor(ComboKeys::key(comboSupplierStatus), chkSent->isChecked(), true));
    });
    compactPart(page3);
    return scroll;
}

// Only asks and builds nothing. The host pointers are tested before use, so the answer is false,
// not a crash, while the entry tab itself has not been made and the hosts are null.
bool RmaWidget::formPagesBuilt() const
{
    return m_supplierHost && m_supplierHost->isBuilt() && m_returnHost && m_returnHost->isBuilt();
}

// The order matters: ensureEntryTab makes sure the two hosts exist, and only then can they be
// asked for their content. Look-up, load and save call this first because each of them touches
// fields on all three pages.
void RmaWidget::ensureFormPages()
{
    ensureEntryTab();
    m_supplierHost->content();
    m_returnHost->content();
}

// Returns the form and its hidden links to the state of a new case. It does not build the lazy
// pages, so opening a new case stays cheap until one of them is needed.
void RmaWidget::clearEntryForm()
{
    // A form made now comes up cleared.
    if (ensureEntryTab())
        return;
    // Zero makes the next save create a case. Left at the old ID, the new entry would overwrite
    // the case edited before it.
    m_editId = 0;
    m_loadFailed = false;
    // The links are not visible on the form but are saved with it. onSaveEntry falls back on
    // m_saleId and m_purchaseId when their fields are blank, so an old value would tie the next
    // case to the wrong sale or purchase.
    m_itemId = 0;
    m_saleId.clear();
    m_supplierId.clear();
    m_purchaseId.clear();
    editOldSerial->clear();
    // A look-up leaves the label in rich text mode, so the mode is set back along with the hint.
    infoLabel->setTextFormat(Qt::PlainText);
    infoLabel->setText(LanguageManager::currentText(kInfoHint));
    editRmaNo->setText(nextRmaNo());
    editRmaDate->setDate(QDate::currentDate());
    for (QLineEdit* e : {editCustomer, editCustomerPhone, editSaleId, editSaleDate, editWarrantyUntil, editItem, editBrand,
                         editModel, editSku, editPurchasePrice, editSellingPrice, editNewSerial})
        e->clear();
    comboReasonCat->setCurrentIndex(0);
    editReason->clear();
    comboCustomerStatus->setCurrentIndex(0);
    // A page not made yet comes up cleared when it is.
    if (m_supplierHost->isBuilt())
        clearSupplierPage();
    if (m_returnHost->isBuilt())
        clearReturnPage();
}

// Call it only once the page is built, as the fields are used unchecked. It repeats the defaults
// of setupSupplierPage: today's date, the signed-in employee as sender and a return expected in
// seven days.
void RmaWidget::clearSupplierPage()
{
    for (QLineEdit* e : {editSupplierName, editSupplierPhone, editPurchaseId, editPurchaseInvoice, editPurchaseDate,
                         editSupWarrantyUntil, editSupplierRmaNo})
        e->clear();
    editSentDate->setDate(QDate::currentDate());
    // This fires the toggled handler with false, which does nothing, so the status reset below is
    // not disturbed.
    chkSent->setChecked(false);
    editSentBy->setText(currentEmployeeName());
    editCourier->clear();
    editTracking->clear();
    editExpectedReturn->setDate(QDate::currentDate().addDays(7));
    comboSupplierStatus->setCurrentIndex(0);
    comboDecision->setCurrentIndex(0);
    editSupRemarks->clear();
}

// Call it only once the page is built. Both date editors go back to today, but with their boxes
// unticked those dates are not saved.
void RmaWidget::clearReturnPage()
{
    editReceivedDate->setDate(QDate::currentDate());
    chkReceived->setChecked(false);
    for (QLineEdit* e : {editReceivedBy, editReceivedCond, editReplacementSerial, editSupInvoiceNo, editCreditNote})
        e->clear();
    editCustRepDate->setDate(QDate::currentDate());
    chkCustRep->setChecked(false);
    editDeliveredBy->clear();
    editCustReceivedBy->clear();
}

void RmaWidget::openEntryForNew()
{
    clearEntryForm();
    // Repeated here, with the number below, because clearEntryForm returns early when it has just
    // made the form, and setupEntryTab sets neither of them.
    m_editId = 0;
    editRmaNo->setText(nextRmaNo());
    entryTitleLabel->setText(LanguageManager::currentText(QStringLiteral("New RMA")));
    // Index 2 of the main tabs is the entry form; index 0 is where cancelling and saving return
    // to.
    mainTabs->setCurrentIndex(2);
    editOldSerial->setFocus();
}

// Clearing has to come first: loadEntry ticks the sent, received and delivered boxes but never
// unticks them, and it leaves a date alone when the case has none. Without it, the state of the
// previous case would show through.
void RmaWidget::openEntryForEdit(int id)
{
    clearEntryForm();
    loadEntry(id);
    // Set after loading, because the title takes its number from the field that loadEntry fills.
    // The pattern is translated before the number goes in, so the look-up sees the text with its
    // %1 still there.
    entryTitleLabel->setText(LanguageManager::currentText(QStringLiteral("Edit RMA — %1")).arg(editRmaNo->text()));
    mainTabs->setCurrentIndex(2);
}

// Drops what was typed and, through clearEntryForm, the link to the case being edited, so a later
// save cannot reach that case by mistake.
void RmaWidget::onCancelEntry()
{
    clearEntryForm();
    mainTabs->setCurrentIndex(0);
    refreshList();
}

// Fills the form from up to four sources in a fixed order: the sale, the item record, the purchase
// and the serial register. Later steps either fill gaps or replace earlier values, so the order
// decides which figure stays. Nothing is written to the database here.
void RmaWidget::onLookupSerial()
{
    ensureFormPages();
    const QString sn = editOldSerial->text().trimmed();
    if (sn.isEmpty())
        return;
    DatabaseManager& dm = DatabaseManager::instance();
    const RmaEntry::SerialHistory h = RmaEntry::lookupSerial(sn);
    // This test comes before any field is cleared, so a mistyped serial leaves the form as it was.
    if (h.sale.isEmpty() && h.purchase.isEmpty() && h.serial.isEmpty()) {
        Dialogs::warning(this, QStringLiteral("Not found"), QStringLiteral("Serial not found in sales or purchase history."));
        return;
    }
    // A second serial must not inherit what the first one filled in.
    const QString keepRmaNo = editSupplierRmaNo->text();
    // The product from the sale line, else the purchase line, else the register: a unit of
    // the shop's own stock is found by its purchase.
    m_itemId = h.itemId;
    m_saleId.clear();
    m_supplierId.clear();
    m_purchaseId.clear();
    for (QLineEdit* e : {editCustomer, editCustomerPhone, editSaleId, editSaleDate, editWarrantyUntil, editItem, editBrand,
                         editModel, editSku, editPurchasePrice, editSellingPrice, editSupplierName, editSupplierPhone,
                         editPurchaseId, editPurchaseInvoice, editPurchaseDate})
        e->clear();
    infoLabel->setTextFormat(Qt::PlainText);
    infoLabel->setText(LanguageManager::currentText(kInfoHint));
    editSupplierRmaNo->setText(keepRmaNo);

    // A missing key gives an empty string, so a field without data ends up blank.
    auto text = [](const QVariantMap& m, const char* key) { return m.value(QLatin1String(key)).toString(); };
    if (!h.sale.isEmpty()) {
        m_saleId = text(h.sale, "sale_id");
        editCustomer->setText(text(h.sale, "customer_name"));
        editCustomerPhone->setText(text(h.sale, "customer_phone"));
        editSaleId->setText(m_saleId);
        editSaleDate->setText(text(h.sale, "sale_date").left(10));
        editWarrantyUntil->setText(text(h.sale, "warranty_end"));
        editItem->setText(text(h.sale, "item_name"));
        editSku->setText(text(h.sale, "sku"));
        editSellingPrice->setText(rmaMoney(h.sale.value(QStringLiteral("unit_price")).toDouble()));
        // Rich text is needed for the bold parts, so the stored values are escaped before they go
        // in; a "<" in the data then shows as a character.
        infoLabel->setTextFormat(Qt::RichText);
        infoLabel->setText(QStringLiteral("Invoice <b>%1</b> · Warranty until <b>%2</b>")
                               .arg(m_saleId.toHtmlEscaped(), text(h.sale, "warranty_end").toHtmlEscaped()));
    }
    // An ID of zero means no product is known. Name, SKU and selling price from the item record
    // only fill gaps, so the price actually charged on the sale stays; model and purchase price
    // come from the item in any case.
    if (m_itemId > 0) {
        const QVariantMap item = dm.getItem(m_itemId, false);
        if (!item.isEmpty()) {
            if (editItem->text().isEmpty())
                editItem->setText(text(item, "name"));
            if (editSku->text().isEmpty())
                editSku->setText(text(item, "sku"));
            editModel->setText(text(item, "model"));
            editPurchasePrice->setText(rmaMoney(item.value(QStringLiteral("purchase_price")).toDouble()));
            if (editSellingPrice->text().isEmpty())
                editSellingPrice->setText(rmaMoney(item.value(QStringLiteral("sale_price")).toDouble()));
            const QString brand = RmaEntry::brandName(item.value(QStringLiteral("brand_id")).toInt());
            if (!brand.isEmpty())
                editBrand->setText(brand);
        }
    }
    if (!h.purchase.isEmpty()) {
        m_purchaseId = text(h.purchase, "purchase_id");
        m_supplierId = text(h.purchase, "supplier_id");
        editPurchaseId->setText(m_purchaseId);
        editPurchaseInvoice->setText(text(h.purchase, "invoice_no"));
        editPurchaseDate->setText(text(h.purchase, "purchase_date").left(10));
        editSupplierName->setText(text(h.purchase, "supplier_name"));
        editSupplierPhone->setText(text(h.purchase, "supplier_phone"));
        // The item's purchase price stays unless it is missing or zero. Comparing with "0.00"
        // works because rmaMoney always writes two decimals. With an item price of 0 and a unit
        // cost of 850, the field becomes "850.00".
        if (editPurchasePrice->text().isEmpty() || editPurchasePrice->text() == QLatin1String("0.00"))
            editPurchasePrice->setText(rmaMoney(h.purchase.value(QStringLiteral("unit_cost")).toDouble()));
        // Only a unit without a sale takes its name and SKU from the purchase line; otherwise the
        // wording of the sale would be lost.
        if (h.sale.isEmpty()) {
            editItem->setText(text(h.purchase, "item_name"));
            editSku->setText(text(h.purchase, "sku"));
        }
    }
    if (!h.serial.isEmpty()) {
        // The register comes last and its cost replaces the earlier ones. With an item price of
        // 900, a purchase cost of 880 and a register cost of 870, the field goes from "900.00"
        // past the purchase step unchanged and ends as "870.00".
        editPurchasePrice->setText(rmaMoney(h.serial.value(QStringLiteral("purchase_cost")).toDouble()));
        editPurchaseDate->setText(text(h.serial, "purchase_date"));
        infoLabel->setTextFormat(Qt::RichText);
        // Replaces the invoice line that the sale step may have put there, so the label shows the
        // register's status when both exist.
        infoLabel->setText(QStringLiteral("Found serial status: <b>%1</b>").arg(text(h.serial, "status").toHtmlEscaped()));
        if (m_itemId > 0) {
            const QVariantMap item = dm.getItem(m_itemId, false);
            if (!item.isEmpty()) {
                editItem->setText(text(item, "name"));
                editSku->setText(text(item, "sku"));
                editModel->setText(text(item, "model"));
            }
        }
    }
    // A number is proposed only when there is none, so a second look-up on the same case keeps the
    // first number.
    if (editSupplierRmaNo->text().trimmed().isEmpty())
        editSupplierRmaNo->setText(nextSupplierRmaNo());
}

// Expects a form that has just been cleared, as openEntryForEdit provides. A failed load stops
// before any field is filled but leaves m_editId set.
void RmaWidget::loadEntry(int editId)
{
    ensureFormPages();
    m_editId = editId;
    m_loadFailed = false;
    const QVariantMap d = RmaEntry::loadCase(editId);
    if (d.isEmpty()) {
        // With m_editId still set, this flag is what keeps onSaveEntry from writing a nearly empty
        // form over the case.
        m_loadFailed = true;
        Dialogs::warning(this, QStringLiteral("Error"), QStringLiteral("RMA not found."));
        return;
    }
    auto text = [&d](const char* key) { return d.value(QLatin1String(key)).toString(); };
    editRmaNo->setText(text("rma_no"));
    setDateIfValid(editRmaDate, text("rma_date"));
    editOldSerial->setText(text("old_serial"));
    editNewSerial->setText(text("new_serial"));
    editCustomer->setText(text("customer"));
    editCustomerPhone->setText(text("customer_phone"));
    m_saleId = text("sale_id");
    editSaleId->setText(m_saleId);
    editSaleDate->setText(text("sale_date"));
    editWarrantyUntil->setText(text("warranty_until"));
    editItem->setText(text("item_name"));
    editBrand->setText(text("brand"));
    editModel->setText(text("model"));
    editSku->setText(text("sku"));
    editPurchasePrice->setText(rmaMoney(d.value(QStringLiteral("purchase_price")).toDouble()));
    editSellingPrice->setText(rmaMoney(d.value(QStringLiteral("selling_price")).toDouble()));
    selectExact(comboReasonCat, text("reason_category"));
    // When the customer status matches no entry of the list, the general status is tried in its
    // place. Saving writes the same word to both.
    if (!ComboKeys::select(comboCustomerStatus, text("customer_status")))
        selectExact(comboCustomerStatus, text("status"));
    editReason->setPlainText(text("reason"));
    editSupplierName->setText(text("supplier_name"));
    editSupplierPhone->setText(text("supplier_phone"));
    m_purchaseId = text("purchase_id");
    editPurchaseId->setText(m_purchaseId);
    editPurchaseInvoice->setText(text("purchase_invoice"));
    editPurchaseDate->setText(text("purchase_date"));
    editSupWarrantyUntil->setText(text("supplier_warranty_until"));
    editSupplierRmaNo->setText(text("supplier_rma_no"));
    // The stored date doubles as the tick: no date means not sent. Ticking runs the toggled
    // handler, which may move the supplier status, so the stored status is selected afterwards.
    if (!text("sent_date").isEmpty()) {
        setDateIfValid(editSentDate, text("sent_date"));
        chkSent->setChecked(true);
    }
    // Replaces the signed-in employee that clearing put there, even with blank text, so the case
    // shows the sender it was saved with.
    editSentBy->setText(text("sent_by"));
    editCourier->setText(text("courier"));
    editTracking->setText(text("tracking_no"));
    if (!text("expected_return_date").isEmpty())
        setDateIfValid(editExpectedReturn, text("expected_return_date"));
    // A null status means none was recorded and shows as "Not Sent". An empty string that was
    // really stored is passed on as it is.
    selectExact(comboSupplierStatus, text("supplier_status").isEmpty() && d.value(QStringLiteral("supplier_status")).isNull()
                                         ? QStringLiteral("Not Sent")
                                         : text("supplier_status"));
    selectExact(comboDecision, d.value(QStringLiteral("supplier_decision")).isNull() ? QStringLiteral("Pending")
                                                                                      : text("supplier_decision"));
    editSupRemarks->setPlainText(text("supplier_remarks"));
    if (!text("received_date").isEmpty()) {
        setDateIfValid(editReceivedDate, text("received_date"));
        // The supplier status is already selected here, so the toggled handler passes the stored
        // status through supplierStatusFor with received as true.
        chkReceived->setChecked(true);
    }
    editReceivedBy->setText(text("received_by"));
    editReceivedCond->setText(text("received_condition"));
    // Older saves copied the customer's new serial into the supplier's replacement when the
    // supplier had sent none; before the unit is back from the supplier that is no
    // replacement of theirs.
    const QString replacement = text("replacement_serial");
    // With "N1" as both new and replacement serial and no received date, the replacement field
    // stays blank; once a received date is stored, "N1" is shown. Two empty serials also match,
    // which gives the same blank field.
    const bool copiedNew = replacement == text("new_serial") && text("received_date").isEmpty();
    editReplacementSerial->setText(copiedNew ? QString() : replacement);
    editSupInvoiceNo->setText(text("supplier_invoice_no"));
    editCreditNote->setText(text("credit_note_no"));
    if (!text("customer_replacement_date").isEmpty()) {
        setDateIfValid(editCustRepDate, text("customer_replacement_date"));
        chkCustRep->setChecked(true);
    }
    editDeliveredBy->setText(text("delivered_by"));
    editCustReceivedBy->setText(text("customer_received_by"));
    m_itemId = d.value(QStringLiteral("item_id")).toInt();
    m_supplierId = text("supplier_id");
}

// All checks run before anything is written, and each one that fails returns with the form
// untouched, so the user can correct it and save again. A successful save clears the form and goes
// back to the list.
void RmaWidget::onSaveEntry()
{
    ensureFormPages();
    const bool editing = m_editId > 0;
    // Creating and editing are separate rights, so the mode has to be settled before asking.
    if (!requireModuleAction(this, QStringLiteral("repair"), editing ? QStringLiteral("edit") : QStringLiteral("create")))
        return;
    if (BranchContext::instance().isAllBranches() || DatabaseManager::instance().currentBranchId() < 1) {
        Dialogs::warning(this, QStringLiteral("Branch required"),
                         QStringLiteral("Select a current branch. All Branches mode is read-only."));
        return;
    }
    if (editing && m_loadFailed) {
        Dialogs::warning(this, QStringLiteral("Save failed"),
                         QStringLiteral("This RMA case could not be loaded, so it cannot be updated. Open it again from "
                                        "the list."));
        return;
    }
    const QString oldSn = editOldSerial->text().trimmed();
    if (oldSn.isEmpty()) {
        Dialogs::warning(this, QStringLiteral("Validation"), QStringLiteral("Old serial is required."));
        editOldSerial->setFocus();
        return;
    }
    const QString newSn = editNewSerial->text().trimmed();
    const QString replSn = editReplacementSerial->text().trimmed();
    // The serial typed for the customer wins; the supplier's replacement stands in when it is
    // blank. "" and "R7" give "R7", while "C3" and "R7" give "C3". The supplier's own serial is
    // still saved separately in the track row.
    const QString effectiveNew = newSn.isEmpty() ? replSn : newSn;
    const QString custStatus = ComboKeys::key(comboCustomerStatus);
    // The status passes through the two ticks once more, because the user can pick another one
    // after ticking and the handlers only run at the moment of a tick.
    const QString supStatus =
        RmaEntry::supplierStatusFor(ComboKeys::key(comboSupplierStatus), chkSent->isChecked(), chkReceived->isChecked());
    // A date editor always holds some date, so the box decides whether it counts. Unticked gives a
    // null string, which nullable turns into a null value, and loadEntry then leaves the box
    // unticked.
    auto checkedDate = [](QCheckBox* box, QDateEdit* edit) {
        return box->isChecked() ? edit->date().toString(kDateFormat) : QString();
    };
    // The supplier's credit note is booked as a purchase return and taken back by deleting
    // it: the purchase rights the return page asks for.
    const bool credits = RmaEntry::creditsTheUnit(ComboKeys::key(comboDecision), supStatus, chkReceived->isChecked());
    // A case not yet saved cannot hold a credit, so the credit is only looked up when editing.
    const bool heldCredit = editing && !RmaCredit::returnOf(m_editId).isEmpty();
    // Purchase rights are asked for only when the credit changes: none held and now due needs
    // "create", held and no longer due needs "delete". If both are true or both false, the repair
    // right checked above is enough.
    if (credits != heldCredit
        && !requireModuleAction(this, QStringLiteral("purchase"), credits ? QStringLiteral("create") : QStringLiteral("delete")))
        return;
    const QString sentDateStr = checkedDate(chkSent, editSentDate);
    const QString recvDateStr = checkedDate(chkReceived, editReceivedDate);
    const QString custRepDateStr = checkedDate(chkCustRep, editCustRepDate);
    // The visible ID is used when there is one, otherwise the link remembered from the look-up or
    // the loaded case.
    const QString saleId = editSaleId->text().trimmed().isEmpty() ? m_saleId : editSaleId->text().trimmed();
    const QString purchaseId =
        editPurchaseId->text().trimmed().isEmpty() ? m_purchaseId : editPurchaseId->text().trimmed();
    auto t = [](QLineEdit* e) { return e->text().trimmed(); };

    RmaEntry::CaseInput in;
    in.editId = m_editId;
    in.itemId = m_itemId;
    in.saleId = m_saleId;
    in.oldSerial = oldSn;
    in.effectiveNew = effectiveNew;
    // Only the supplier's own replacement goes here, never the customer's serial that effectiveNew
    // may hold.
    in.supplierSerial = replSn;
    in.sent = chkSent->isChecked();
    in.received = chkReceived->isChecked();
    in.delivered = chkCustRep->isChecked();
    // loadEntry reads most of these keys back by the same names, so renaming one here means
    // following it there. The customer status goes in twice, as "customer_status" and as "status",
    // which keeps the two equal after every save.
    in.caseRow = {
        {QStringLiteral("rma_no"), t(editRmaNo)},
        {QStringLiteral("rma_date"), editRmaDate->date().toString(kDateFormat)},
        {QStringLiteral("old_serial"), oldSn},
        {QStringLiteral("new_serial"), effectiveNew},
        {QStringLiteral("item_id"), m_itemId},
        {QStringLiteral("item_name"), t(editItem)},
        {QStringLiteral("brand"), t(editBrand)},
        {QStringLiteral("model"), t(editModel)},
        {QStringLiteral("sku"), t(editSku)},
        {QStringLiteral("customer"), t(editCustomer)},
        {QStringLiteral("customer_phone"), t(editCustomerPhone)},
        {QStringLiteral("sale_id"), saleId},
        {QStringLiteral("sale_date"), t(editSaleDate)},
        {QStringLiteral("warranty_until"), t(editWarrantyUntil)},
        {QStringLiteral("purchase_price"), editPurchasePrice->text().trimmed().toDouble()},
        {QStringLiteral("selling_price"), editSellingPrice->text().trimmed().toDouble()},
        {QStringLiteral("reason_category"), ComboKeys::key(comboReasonCat)},
        {QStringLiteral("reason"), editReason->toPlainText().trimmed()},
        {QStringLiteral("customer_status"), custStatus},
        {QStringLiteral("status"), custStatus},
        {QStringLiteral("supplier_name"), t(editSupplierName)},
        {QStringLiteral("supplier_phone"), t(editSupplierPhone)},
        {QStringLiteral("purchase_id"), purchaseId},
        {QStringLiteral("purchase_invoice"), t(editPurchaseInvoice)},
        {QStringLiteral("purchase_date"), t(editPurchaseDate)},
        {QStringLiteral("supplier_status"), supStatus},
        {QStringLiteral("customer_replacement_date"), nullable(custRepDateStr)},
        {QStringLiteral("delivered_by"), t(editDeliveredBy)},
        {QStringLiteral("customer_received_by"), t(editCustReceivedBy)},
    };
    // The supplier's side of the case. Supplier and purchase details are repeated from the case
    // row using the same values, so the two agree. The one received date fills both
    // "actual_return_date" and "received_date", and is null in both when the box is unticked.
    in.track = {
        {QStringLiteral("supplier_id"), m_supplierId},
        {QStringLiteral("supplier_name"), t(editSupplierName)},
        {QStringLiteral("supplier_phone"), t(editSupplierPhone)},
        {QStringLiteral("purchase_id"), purchaseId},
        {QStringLiteral("purchase_invoice"), t(editPurchaseInvoice)},
        {QStringLiteral("purchase_date"), t(editPurchaseDate)},
        {QStringLiteral("purchase_price"), editPurchasePrice->text().trimmed().toDouble()},
        {QStringLiteral("supplier_warranty_until"), t(editSupWarrantyUntil)},
        {QStringLiteral("supplier_rma_no"), t(editSupplierRmaNo)},
        {QStringLiteral("sent_date"), nullable(sentDateStr)},
        {QStringLiteral("sent_by"), t(editSentBy)},
        {QStringLiteral("courier"), t(editCourier)},
        {QStringLiteral("tracking_no"), t(editTracking)},
        {QStringLiteral("expected_return_date"), editExpectedReturn->date().toString(kDateFormat)},
        {QStringLiteral("actual_return_date"), nullable(recvDateStr)},
        {QStringLiteral("supplier_status"), supStatus},
        {QStringLiteral("decision"), ComboKeys::key(comboDecision)},
        {QStringLiteral("remarks"), editSupRemarks->toPlainText().trimmed()},
        {QStringLiteral("received_date"), nullable(recvDateStr)},
        {QStringLiteral("received_by"), t(editReceivedBy)},
        {QStringLiteral("received_condition"), t(editReceivedCond)},
        {QStringLiteral("replacement_serial"), replSn},
        {QStringLiteral("supplier_invoice_no"), t(editSupInvoiceNo)},
        {QStringLiteral("credit_note_no"), t(editCreditNote)},
    };

    RmaEntry::SaveResult result;
    // On failure the form keeps everything that was typed, and m_editId is unchanged, so saving
    // again repeats the same create or update.
    if (!RmaEntry::saveCase(in, &result)) {
        Dialogs::warning(this, QStringLiteral("Save failed"), DatabaseManager::instance().lastError());
        return;
    }
    QString message = editing ? QStringLiteral("RMA updated.") : QStringLiteral("RMA saved.");
    // A save can succeed and still have something to tell the user; the notice goes on its own
    // line below the success message.
    if (!result.notice.isEmpty())
        message += QStringLiteral("\n") + result.notice;
    Dialogs::information(this, QStringLiteral("Success"), message);
    // Comes only after success. It also sets m_editId back to zero, so the next entry starts as a
    // new case.
    clearEntryForm();
    mainTabs->setCurrentIndex(0);
    refreshList();
}
