// The job entry form: its layout, the chips and the small handlers that follow the fields.

#include "pages/repairs/jobsheetwidget.h"
#include "pages/repairs/jobsheetwidget_form_p.h"

#include "data/databasemanager.h"
#include "pages/shared/customerpicker.h"
#include "pages/shared/listpagekit.h"
#include "ui/combokeys.h"
#include "ui/languagemanager.h"
#include "ui/dialogs.h"
#include "ui/paymentaccountmapping.h"
#include "ui/permissionguard.h"
#include "ui/uistyle.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QCompleter>
#include <QDate>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QTextEdit>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Builds the job entry page and keeps its dependent parts in step with what is typed or picked.
// Small helpers make the cards, labelled fields and chips; setupFormPage assembles them, stores
// the inputs in members and connects the signals only at the end, so filling in the starting
// values runs none of those handlers. The input widgets hold the values, while the chips and the
// summary are views redrawn from them. A change of repair type runs through onRepairTypeChanged
// and updateCostVisibility to updateFormSummary, which cost and advance edits reach directly. The
// handlers find some field boxes by walking up from the input, so the nesting made during setup is
// part of the contract.
const char* const kJobFormCss =
    "QWidget#formHost { background:transparent; }"
    "QFrame#card { background:#ffffff; border:1px solid #e2e8f0; border-radius:14px; }"
    "QFrame#sumPanel { background:#ffffff; border:1px solid #cbd5e1; border-radius:16px; }"
    "QLabel#cardTitle { font-size:14px; font-weight:700; color:#0f172a; background:transparent; border:none; }"
    "QFrame#cardLine { background:#f1f5f9; border:none; }"
    "QLabel#fieldLabel { font-size:12px; font-weight:600; color:#475569; background:transparent; border:none; }"
    "QLabel#infoStrip { background:#f8fafc; border:1px solid #e2e8f0; border-radius:10px; padding:8px 10px; "
    "font-size:12px; color:#334155; }"
    "QLabel#sumKey { font-size:13px; color:#475569; background:transparent; border:none; }"
    "QLabel#sumVal { font-size:15px; font-weight:700; color:#0f172a; background:transparent; border:none; }"
    "QLabel#dueBig { font-size:30px; font-weight:800; background:transparent; border:none; }"
    "QGroupBox#warrantyBox { background:#faf5ff; border:1px solid #ddd6fe; border-radius:12px; margin-top:12px; "
    "padding:14px 12px 10px 12px; font-size:13px; font-weight:700; color:#6d28d9; }"
    "QGroupBox#warrantyBox::title { subcontrol-origin:margin; left:14px; padding:0 6px; }"
    "QLineEdit, QTextEdit, QComboBox, QDoubleSpinBox, QDateEdit { background:#ffffff; color:#0f172a; "
    "border:1px solid #cbd5e1; border-radius:9px; padding:3px 8px; }"
    "QLineEdit:focus, QTextEdit:focus, QComboBox:focus, QDoubleSpinBox:focus, QDateEdit:focus { "
    "border:2px solid #2563eb; }"
    "QLineEdit[readOnly=\"true\"] { background:#f1f5f9; color:#64748b; }"
    "QDoubleSpinBox:disabled, QComboBox:disabled { background:#f1f5f9; color:#94a3b8; }"
    "QDoubleSpinBox QLineEdit { border:none; background:transparent; }"
    "QPushButton[look=\"chip\"], QPushButton[look=\"chipTag\"], QPushButton[look=\"chipUrgent\"], "
    "QPushButton[look=\"chipGreen\"] { background:#ffffff; color:#475569; border:1px solid #cbd5e1; "
    "border-radius:15px; padding:5px 13px; font-size:12px; font-weight:600; }"
    "QPushButton[look=\"chip\"]:hover, QPushButton[look=\"chipTag\"]:hover, QPushButton[look=\"chipUrgent\"]:hover, "
    "QPushButton[look=\"chipGreen\"]:hover { border-color:#2563eb; color:#1d4ed8; }"
    "QPushButton[look=\"chip\"]:checked { background:#2563eb; color:#ffffff; border-color:#2563eb; }"
    "QPushButton[look=\"chipTag\"]:checked { background:#6366f1; color:#ffffff; border-color:#6366f1; }"
    "QPushButton[look=\"chipUrgent\"]:checked { background:#dc2626; color:#ffffff; border-color:#dc2626; }"
    "QPushButton[look=\"chipGreen\"]:checked { background:#059669; color:#ffffff; border-color:#059669; }"
    "QPushButton#miniBtn { background:#eff6ff; color:#1d4ed8; border:1px solid #bfdbfe; border-radius:9px; "
    "padding:6px 12px; font-size:12px; font-weight:700; }"
    "QPushButton#miniBtn:hover { background:#dbeafe; }"
    "QPushButton#bigSave { background:#16a34a; color:#ffffff; font-size:15px; font-weight:800; border:none; "
    "border-radius:12px; padding:13px 18px; }"
    "QPushButton#bigSave:hover { background:#15803d; }";

// Returns a card whose layout already holds the caption and a one-pixel line, so whatever
// jobCardAdd appends lands below them in call order. The object names are what the style sheet
// selects on; a renamed card loses its look without any error.
QFrame* jobFormCard(QWidget* parent, const QString& title)
{
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("card"));
    auto* lay = new QVBoxLayout(card);
    lay->setContentsMargins(18, 14, 18, 16);
    lay->setSpacing(10);
    auto* caption = new QLabel(title, card);
    caption->setObjectName(QStringLiteral("cardTitle"));
    auto* line = new QFrame(card);
    line->setObjectName(QStringLiteral("cardLine"));
    line->setFixedHeight(1);
    lay->addWidget(caption);
    lay->addWidget(line);
    return card;
}

// Works only on a card from jobFormCard: the cast is unchecked and relies on the vertical layout
// installed there. Adding the widget to that layout also makes the card its parent, so the card
// deletes it.
void jobCardAdd(QFrame* card, QWidget* w)
{
    static_cast<QVBoxLayout*>(card->layout())->addWidget(w);
}

// A field: its label above the widget; a label ending in " *" shows a red star.
QWidget* jobField(const QString& text, QWidget* w, QLabel* lblOverride = nullptr)
{
    // The box starts without a parent and belongs to nobody until the caller puts it in a layout.
    // Both the label and the widget become direct children of this box, which onRepairTypeChanged
    // depends on when it climbs from an input to its field.
    auto* box = new QWidget;
    auto* lay = new QVBoxLayout(box);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(4);
    // With an override label the text argument is ignored and the override's own text is shown.
    // The cost field uses this to keep a pointer to its label, so that the wording can change
    // later.
    QLabel* label = lblOverride ? lblOverride : new QLabel(text);
    label->setObjectName(QStringLiteral("fieldLabel"));
    // Example: "Customer *" loses its last two characters, "Customer" is HTML-escaped, and a red
    // star is appended as markup. Escaping is needed because the label switches to rich text here;
    // labels without the suffix keep their text as given.
    if (label->text().endsWith(QLatin1String(" *"))) {
        label->setTextFormat(Qt::RichText);
        label->setText(label->text().chopped(2).toHtmlEscaped()
                       + QStringLiteral(" <span style='color:#dc2626;'>*</span>"));
    }
    lay->addWidget(label);
    lay->addWidget(w);
    return box;
}

// Equal stretch factors share the width evenly between the two fields, within what their minimum
// and maximum sizes allow.
QWidget* jobRow2(QWidget* a, QWidget* b)
{
    auto* box = new QWidget;
    auto* lay = new QHBoxLayout(box);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(12);
    lay->addWidget(a, 1);
    lay->addWidget(b, 1);
    return box;
}

// The look value must be one of the names the style sheet selects on: chip, chipTag, chipUrgent or
// chipGreen. It picks the colour of the checked state; an unknown name falls back to an ordinary
// button.
QPushButton* jobChip(const QString& text, const char* look)
{
    auto* chip = new QPushButton(text);
    // Set before the chip is first shown, so the property selectors already match when the style
    // is applied. Changing the property later would need the style to be refreshed.
    chip->setProperty("look", QLatin1String(look));
    chip->setCheckable(true);
    chip->setCursor(Qt::PointingHandCursor);
    // A click on a chip leaves the keyboard focus where it was, for instance in the problem text,
    // and Tab passes the chips by.
    chip->setFocusPolicy(Qt::NoFocus);
    return chip;
}

QWidget* jobChipRow(const QList<QPushButton*>& chips)
{
    auto* box = new QWidget;
    auto* lay = new QHBoxLayout(box);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(7);
    for (QPushButton* chip : chips)
        lay->addWidget(chip);
    // The trailing stretch takes up the spare width, so the chips stay at the left at their
    // natural size.
    lay->addStretch();
    return box;
}

// The accent colours the border of the checked card and, in either state, the border under the
// mouse. The border is two pixels wide in all cases, so a card does not change size when it is
// picked or hovered.
QString jobTypeCardStyle(bool checked, const QString& accent)
{
    return QStringLiteral("QFrame#typeCard { background:%1; border:2px solid %2; border-radius:14px; }"
                          "QFrame#typeCard:hover { border:2px solid %3; }")
        .arg(checked ? QStringLiteral("#f8fafc") : QStringLiteral("#ffffff"),
             checked ? accent : QStringLiteral("#e2e8f0"), accent);
}

// Takes over the caller's radio button by making it a child of the card. Each radio then has a
// different parent, so Qt's automatic exclusivity among siblings no longer links them; the caller
// has to put them in one button group.
QFrame* jobTypeCard(QRadioButton* radio, const QString& icon, const QString& description, const QString& accent)
{
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("typeCard"));
    card->setCursor(Qt::PointingHandCursor);
    auto* lay = new QVBoxLayout(card);
    lay->setContentsMargins(16, 12, 16, 12);
    lay->setSpacing(4);
    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    auto* iconLabel = new QLabel(icon, card);
    iconLabel->setFixedSize(30, 30);
    iconLabel->setAlignment(Qt::AlignCenter);
    iconLabel->setStyleSheet(
        QStringLiteral("QLabel { background:%1; color:#ffffff; border-radius:15px; font-size:14px; }").arg(accent));
    radio->setParent(card);
    radio->setStyleSheet(
        QStringLiteral("QRadioButton { color:#0f172a; font-size:14px; font-weight:700; spacing:8px; }"
                       "QRadioButton::indicator { width:16px; height:16px; }"
                       "QRadioButton::indicator:checked { background:%1; border:2px solid %1; border-radius:8px; }"
                       "QRadioButton::indicator:unchecked { border:2px solid #cbd5e1; background:#ffffff; "
                       "border-radius:8px; }")
            .arg(accent));
    head->addWidget(iconLabel);
    head->addWidget(radio, 1);
    lay->addLayout(head);
    auto* desc = new QLabel(description, card);
    desc->setWordWrap(true);
    desc->setStyleSheet(QStringLiteral(
        "QLabel { color:#64748b; font-size:11px; font-weight:600; background:transparent; border:none; }"));
    lay->addWidget(desc);
    card->setStyleSheet(jobTypeCardStyle(false, accent));
    // The card is the context object of the connection, so the lambda, which holds a raw pointer
    // to it, is disconnected when the card is destroyed. The connection is live from here on, so
    // checking a radio later in the setup already repaints its card.
    QObject::connect(radio, &QRadioButton::toggled, card,
                     [card, accent](bool on) { card->setStyleSheet(jobTypeCardStyle(on, accent)); });
    return card;
}

// Toggles `tag` among the comma-separated parts of the problem text.
QString jobToggledProblemTag(const QString& problem, const QString& tag)
{
    // Example: "No Power, slow fan" with the tag "no power" gives "slow fan"; with "Battery" it
    // gives "No Power, slow fan, Battery". Parts are trimmed and empty ones dropped, so stray
    // commas vanish on the first toggle.
    QStringList kept;
    bool present = false;
    for (const QString& part : problem.split(QLatin1Char(','))) {
        const QString p = part.trimmed();
        if (p.isEmpty())
            continue;
        // Only a whole part counts as the tag, whatever its letter case. The loop carries on after
        // a match, so a tag that was typed twice is removed in both places.
        if (p.compare(tag, Qt::CaseInsensitive) == 0) {
            present = true;
            continue;
        }
        kept << p;
    }
    if (!present)
        kept << tag;
    return kept.join(QStringLiteral(", "));
}

} // namespace

namespace JobForm {

// The list is built on the first call and then shared by reference. Each entry is both the caption
// of a chip and the text written into the problem field, so an entry must not contain a comma:
// jobToggledProblemTag would split it and never find it again.
const QStringList& problemTags()
{
    static const QStringList tags{
        QStringLiteral("No Power"),      QStringLiteral("No Display"), QStringLiteral("Overheating"),
        QStringLiteral("Virus / Slow"),  QStringLiteral("Charging Issue"), QStringLiteral("Battery"),
        QStringLiteral("Broken Screen"), QStringLiteral("Water Damage"), QStringLiteral("Keyboard"),
        QStringLiteral("No Internet")};
    return tags;
}

QString customerLabel(const QVariantMap& c)
{
    // Both values go in through a single arg() call, so a name that itself contains "%2" is not
    // substituted a second time. A missing phone still leaves its brackets: name "Ana" without a
    // phone gives "Ana  ()".
    return QStringLiteral("%1  (%2)").arg(c.value(QStringLiteral("name")).toString(),
                                          c.value(QStringLiteral("phone")).toString());
}

} // namespace JobForm

// Builds the page once, from top to bottom: top bar, scrolling form column, summary panel, then
// the connections and the first sync. The order matters, because the lambdas copy widget pointers
// and chip lists that must exist by then, and because values set before the connections trigger no
// handler of this class.
void JobSheetWidget::setupFormPage()
{
    formPage = new QWidget;
    formPage->setObjectName(QStringLiteral("jobFormPage"));
    auto* root = new QVBoxLayout(formPage);
    root->setContentsMargins(20, 14, 20, 14);
    root->setSpacing(12);

    // ---- Top bar
    auto* top = new QHBoxLayout;
    top->setSpacing(10);
    formTitle = new QLabel(QStringLiteral("New Job Sheet"), formPage);
    formTitle->setObjectName(QStringLiteral("jobFormTitle"));
    formTitle->setStyleSheet(UiStyle::pageTitle());
    // Read-only, so the number can be selected and copied but not typed. The text set here is a
    // placeholder in the current language.
    fIdEdit = new QLineEdit(LanguageManager::currentText(QStringLiteral("(Auto generated)")), formPage);
    fIdEdit->setReadOnly(true);
    fIdEdit->setObjectName(QStringLiteral("jobNo"));
    // 190 pixels where there is room; down to 140 so that the save button stays whole in a
    // 1280-pixel window.
    fIdEdit->setMinimumWidth(140);
    fIdEdit->setMaximumWidth(190);
    auto* lblDate = new QLabel(QStringLiteral("📅  ") + QDate::currentDate().toString(QStringLiteral("dd MMM yyyy")),
                               formPage);
    lblDate->setObjectName(QStringLiteral("jobDate"));
    fStatus = new QComboBox(formPage);
    fStatus->setObjectName(QStringLiteral("jobFormStatus"));
    ComboKeys::fill(fStatus, statusList());
    fStatus->setMinimumWidth(150);
    btnCancelForm = new QPushButton(QStringLiteral("← Cancel  (Esc)"), formPage);
    btnCancelForm->setObjectName(QStringLiteral("btnSecondary"));
    btnCancelForm->setCursor(Qt::PointingHandCursor);
    btnSaveForm = new QPushButton(QStringLiteral("💾  Save Job Sheet  (F2)"), formPage);
    btnSaveForm->setObjectName(QStringLiteral("btnPrimary"));
    btnSaveForm->setCursor(Qt::PointingHandCursor);
    top->addWidget(formTitle);
    top->addWidget(fIdEdit);
    top->addWidget(lblDate);
    top->addStretch();
    top->addWidget(new QLabel(QStringLiteral("Status:"), formPage));
    top->addWidget(fStatus);
    top->addSpacing(8);
    top->addWidget(btnCancelForm);
    top->addWidget(btnSaveForm);
    root->addLayout(top);

    // Holds the priority but is never put in a layout: the chips further down are its visible
    // face. As a child of the page it would appear over the top-left corner if it were not hidden.
    // Index 1 makes Medium the starting value.
    fPriority = new QComboBox(formPage);
    fPriority->setObjectName(QStringLiteral("jobFormPriority"));
    ComboKeys::fill(fPriority, {QStringLiteral("Low"), QStringLiteral("Medium"), QStringLiteral("High"), QStringLiteral("Urgent")});
    fPriority->setCurrentIndex(1);
    fPriority->hide();

    // ---- Body: the scrolling form column and the summary panel
    auto* body = new QHBoxLayout;
    body->setSpacing(16);
    auto* scroll = new QScrollArea(formPage);
    scroll->setObjectName(QStringLiteral("jobFormScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* host = new QWidget;
    host->setObjectName(QStringLiteral("formHost"));
    // The style sheet is set on this host and again on the summary panel, since neither contains
    // the other. The top bar lies outside both and is not affected by it.
    host->setStyleSheet(QLatin1String(kJobFormCss));
    auto* col = new QVBoxLayout(host);
    col->setContentsMargins(2, 2, 8, 8);
    col->setSpacing(14);
    scroll->setWidget(host);

    // Repair types
    repairTypeGroup = new QButtonGroup(this);
    rbNonWarranty = new QRadioButton(QStringLiteral("General Repair"));
    rbWarrantyFree = new QRadioButton(QStringLiteral("Warranty (Free)"));
    rbPaidWarranty = new QRadioButton(QStringLiteral("Paid Warranty"));
    rbNonWarranty->setObjectName(QStringLiteral("jobTypeGeneral"));
    rbWarrantyFree->setObjectName(QStringLiteral("jobTypeWarrantyFree"));
    rbPaidWarranty->setObjectName(QStringLiteral("jobTypePaidWarranty"));
    repairTypeGroup->addButton(rbNonWarranty, 0);
    repairTypeGroup->addButton(rbWarrantyFree, 1);
    repairTypeGroup->addButton(rbPaidWarranty, 2);
    auto* types = new QHBoxLayout;
    types->setSpacing(12);
    types->addWidget(jobTypeCard(rbNonWarranty, QStringLiteral("🔧"), QStringLiteral("General paid repair"),
                                 QStringLiteral("#22c55e")),
                     1);
    types->addWidget(jobTypeCard(rbWarrantyFree, QStringLiteral("🛡"), QStringLiteral("Under warranty — no charge"),
                                 QStringLiteral("#3b82f6")),
                     1);
    types->addWidget(jobTypeCard(rbPaidWarranty, QStringLiteral("💳"), QStringLiteral("Warranty active but chargeable"),
                                 QStringLiteral("#f59e0b")),
                     1);
    col->addLayout(types);
    // The toggled signal is not yet connected to onRepairTypeChanged, so only the card's border
    // reacts. That is why the warranty widgets are hidden by hand in this function to match the
    // general type.
    rbNonWarranty->setChecked(true);

    // Warranty verification
    warrantySearchBox = new QGroupBox(QStringLiteral("🔎  Warranty verification — Invoice No or Serial Number"), host);
    warrantySearchBox->setObjectName(QStringLiteral("warrantyBox"));
    auto* wlay = new QHBoxLayout(warrantySearchBox);
    wlay->setSpacing(10);
    fSearchInvoiceSerial = new QLineEdit(warrantySearchBox);
    fSearchInvoiceSerial->setObjectName(QStringLiteral("jobWarrantySearch"));
    fSearchInvoiceSerial->setPlaceholderText(QStringLiteral("Invoice No or Serial Number..."));
    btnCheckWarranty = new QPushButton(QStringLiteral("Check by Warranty"), warrantySearchBox);
    btnCheckWarranty->setCursor(Qt::PointingHandCursor);
    btnCheckWarranty->setStyleSheet(QStringLiteral(
        "QPushButton { background:#7c3aed; color:white; font-size:13px; font-weight:600; border:none; "
        "border-radius:9px; padding:9px 18px; } QPushButton:hover { background:#6d28d9; }"));
    wlay->addWidget(fSearchInvoiceSerial, 1);
    wlay->addWidget(btnCheckWarranty);
    col->addWidget(warrantySearchBox);
    // Starts hidden because General Repair is preselected; onRepairTypeChanged shows it for either
    // warranty type.
    warrantySearchBox->hide();
    fWarrantyResult = new QLabel(host);
    fWarrantyResult->setObjectName(QStringLiteral("jobWarrantyResult"));
    fWarrantyResult->setWordWrap(true);
    fWarrantyResult->setStyleSheet(QStringLiteral("QLabel { background:#f8fafc; border:1px solid #e2e8f0; "
                                                  "border-radius:10px; padding:10px 12px; font-size:13px; "
                                                  "color:#334155; }"));
    col->addWidget(fWarrantyResult);
    fWarrantyResult->hide();

    // Customer & Device
    QFrame* custCard = jobFormCard(host, QStringLiteral("👤  Customer & Device"));
    fCustomer = new QComboBox;
    fCustomer->setObjectName(QStringLiteral("jobCustomer"));
    // The picker works on this combo box and gets customerLabel as the function that words a
    // customer.
    customerPicker = new CustomerPicker(fCustomer, QStringLiteral("— Select customer —"), JobForm::customerLabel,
                                        CustomerPicker::UnknownText::WalkIn);
    // A combo box has a line edit only while it is editable, and this function never makes it so
    // itself. The line therefore has to stay after the picker has been attached.
    fCustomer->lineEdit()->setPlaceholderText(QStringLiteral("🔍  Type name or mobile to search customer..."));
    auto* btnWalkIn = new QPushButton(QStringLiteral("🚶 Walk-in"));
    auto* btnNewCustomer = new QPushButton(QStringLiteral("+ New Customer"));
    for (QPushButton* b : {btnWalkIn, btnNewCustomer}) {
        b->setObjectName(QStringLiteral("miniBtn"));
        b->setCursor(Qt::PointingHandCursor);
    }
    // Both buttons carry the object name that gives them their style, so the property is what
    // tells them apart.
    btnWalkIn->setProperty("jobFormAction", QStringLiteral("walkIn"));
    btnNewCustomer->setProperty("jobFormAction", QStringLiteral("newCustomer"));
    auto* custRow = new QWidget;
    auto* custLay = new QHBoxLayout(custRow);
    custLay->setContentsMargins(0, 0, 0, 0);
    custLay->setSpacing(8);
    custLay->addWidget(fCustomer, 1);
    custLay->addWidget(btnWalkIn);
    custLay->addWidget(btnNewCustomer);
    jobCardAdd(custCard, jobField(QStringLiteral("Customer *"), custRow));
    fCustInfo = new QLabel;
    fCustInfo->setObjectName(QStringLiteral("infoStrip"));
    fCustInfo->setWordWrap(true);
    // The strip is read as HTML, so plain data such as a customer's name must be escaped before it
    // is placed here. The same holds for the device strip.
    fCustInfo->setTextFormat(Qt::RichText);
    fCustInfo->hide();
    jobCardAdd(custCard, fCustInfo);

    fDevice = new QComboBox;
    fDevice->setObjectName(QStringLiteral("jobDevice"));
    auto* btnNewDevice = new QPushButton(QStringLiteral("+ Add Device"));
    btnNewDevice->setObjectName(QStringLiteral("miniBtn"));
    btnNewDevice->setCursor(Qt::PointingHandCursor);
    btnNewDevice->setProperty("jobFormAction", QStringLiteral("addDevice"));
    auto* devRow = new QWidget;
    auto* devLay = new QHBoxLayout(devRow);
    devLay->setContentsMargins(0, 0, 0, 0);
    devLay->setSpacing(8);
    devLay->addWidget(fDevice, 1);
    devLay->addWidget(btnNewDevice);
    // Keeps the device field and its info strip together as one entry of the card. The strip lies
    // beside the field box and not inside it, so hiding the field for a warranty job does not by
    // itself hide the strip.
    auto* devBlock = new QWidget;
    auto* devBlockLay = new QVBoxLayout(devBlock);
    devBlockLay->setContentsMargins(0, 0, 0, 0);
    devBlockLay->setSpacing(8);
    // This gives the nesting selector, row, field box. onRepairTypeChanged climbs exactly two
    // parents from fDevice to reach the box; one more wrapper here would make it hide the wrong
    // widget.
    devBlockLay->addWidget(jobField(QStringLiteral("Device *"), devRow));
    fDeviceInfo = new QLabel;
    fDeviceInfo->setObjectName(QStringLiteral("infoStrip"));
    fDeviceInfo->setWordWrap(true);
    fDeviceInfo->setTextFormat(Qt::RichText);
    fDeviceInfo->hide();
    devBlockLay->addWidget(fDeviceInfo);
    jobCardAdd(custCard, devBlock);

    fProductName = new QLineEdit;
    fProductName->setObjectName(QStringLiteral("jobProductName"));
    fProductName->setReadOnly(true);
    fProductName->setPlaceholderText(QStringLiteral("Filled from sale search for warranty repairs"));
    QWidget* productField = jobField(QStringLiteral("Product (from sale)"), fProductName);
    jobCardAdd(custCard, productField);
    // Hides the whole field, label included. The input sits directly in this box, so
    // onRepairTypeChanged can bring it back through a single parentWidget() step.
    productField->hide();
    col->addWidget(custCard);

    // Problem & Diagnosis
    QFrame* probCard = jobFormCard(host, QStringLiteral("🛠  Problem & Diagnosis"));
    auto* tagsBox = new QWidget;
    auto* tagGrid = new QGridLayout(tagsBox);
    tagGrid->setContentsMargins(0, 0, 0, 0);
    tagGrid->setHorizontalSpacing(7);
    tagGrid->setVerticalSpacing(7);
    QList<QPushButton*> tagChips;
    for (int i = 0; i < JobForm::problemTags().size(); ++i) {
        QPushButton* chip = jobChip(JobForm::problemTags().at(i), "chipTag");
        chip->setParent(tagsBox);
        // Five chips to a row: index 7 goes to row 1, column 2. The stretch on the unused sixth
        // column, set after the loop, absorbs the spare width so the chips stay together at the
        // left.
        tagGrid->addWidget(chip, i / 5, i % 5);
        tagChips << chip;
    }
    tagGrid->setColumnStretch(5, 1);
    jobCardAdd(probCard, tagsBox);
    fProblem = new QTextEdit;
    fProblem->setObjectName(QStringLiteral("jobProblem"));
    // Pasted text loses its formatting, which suits handlers that read and write this field as
    // plain text.
    fProblem->setAcceptRichText(false);
    fProblem->setPlaceholderText(QStringLiteral("Customer complaint — describe the problem..."));
    fProblem->setFixedHeight(80);
    fDiagnosis = new QTextEdit;
    fDiagnosis->setObjectName(QStringLiteral("jobDiagnosis"));
    fDiagnosis->setAcceptRichText(false);
    fDiagnosis->setPlaceholderText(QStringLiteral("Technician diagnosis (optional)"));
    fDiagnosis->setFixedHeight(70);
    jobCardAdd(probCard, jobRow2(jobField(QStringLiteral("Problem / Complaint *"), fProblem),
                         jobField(QStringLiteral("Technician Diagnosis"), fDiagnosis)));
    col->addWidget(probCard);

    // Assignment, Priority & Delivery
    QFrame* asgCard = jobFormCard(host, QStringLiteral("📋  Assignment, Priority & Delivery"));
    fTech = new QComboBox;
    fTech->setObjectName(QStringLiteral("jobTechnician"));
    jobCardAdd(asgCard, jobField(QStringLiteral("Technician"), fTech));
    auto* prioGroup = new QButtonGroup(formPage);
    // In an exclusive group Qt refuses to uncheck the checked button. Here syncPrio alone decides
    // which chip is lit and must be free to clear any of them.
    prioGroup->setExclusive(false);
    QList<QPushButton*> prioChips;
    for (const QString& p : {QStringLiteral("Low"), QStringLiteral("Medium"), QStringLiteral("High"),
                             QStringLiteral("Urgent")}) {
        QPushButton* chip = jobChip(p, p == QLatin1String("Urgent") ? "chipUrgent" : "chip");
        chip->setObjectName(QStringLiteral("jobPriority_%1").arg(p));
        // The key is stored apart from the caption, so matching a chip with the value of the combo
        // box does not depend on the words shown.
        chip->setProperty("priorityKey", p);
        prioGroup->addButton(chip, -1);
        prioChips << chip;
    }
    jobCardAdd(asgCard, jobField(QStringLiteral("Priority"), jobChipRow(prioChips)));
    // Days are counted from the current date, not from the job date. The count is stored on the
    // chip as a property, and both the click handler and syncDel read it.
    struct Preset
    {
        const char* text;
        int days;
    };
    static const Preset presets[] = {{"Today", 0}, {"Tomorrow", 1}, {"3 Days", 3}, {"1 Week", 7}};
    QList<QPushButton*> delChips;
    for (const Preset& p : presets) {
        QPushButton* chip = jobChip(QLatin1String(p.text), "chipGreen");
        chip->setObjectName(QStringLiteral("jobDelivery_%1").arg(QLatin1String(p.text)));
        chip->setProperty("days", p.days);
        delChips << chip;
    }
    jobCardAdd(asgCard, jobField(QStringLiteral("Delivery"), jobChipRow(delChips)));
    fJobDate = new QDateEdit(QDate::currentDate());
    fJobDate->setObjectName(QStringLiteral("jobFormDate"));
    fJobDate->setCalendarPopup(true);
    fJobDate->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    // Three days ahead, which matches the "3 Days" preset, so that chip is lit when the page first
    // syncs.
    fDelivery = new QDateEdit(QDate::currentDate().addDays(3));
    fDelivery->setObjectName(QStringLiteral("jobDeliveryDate"));
    fDelivery->setCalendarPopup(true);
    fDelivery->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    jobCardAdd(asgCard, jobRow2(jobField(QStringLiteral("Job Date"), fJobDate),
                        jobField(QStringLiteral("Delivery Date (custom)"), fDelivery)));
    col->addWidget(asgCard);

    // Internal notes
    QFrame* notesCard = jobFormCard(host, QStringLiteral("📝  Internal Notes"));
    fNotes = new QTextEdit;
    fNotes->setObjectName(QStringLiteral("jobNotes"));
    fNotes->setAcceptRichText(false);
    fNotes->setPlaceholderText(QStringLiteral("Internal / additional notes (optional)"));
    fNotes->setFixedHeight(70);
    jobCardAdd(notesCard, fNotes);
    col->addWidget(notesCard);
    col->addStretch();

    // ---- Summary panel
    auto* panel = new QFrame(formPage);
    panel->setObjectName(QStringLiteral("sumPanel"));
    // 380 pixels wide where there is room; in a 1280-pixel window it gives up to 80 of them
    // so that the form column keeps its chips and type cards whole.
    panel->setMinimumWidth(300);
    panel->setMaximumWidth(380);
    panel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    panel->setStyleSheet(QLatin1String(kJobFormCss));
    auto* panelLay = new QVBoxLayout(panel);
    panelLay->setContentsMargins(18, 16, 18, 18);
    panelLay->setSpacing(10);
    // The figures and boxes scroll inside the panel on a short window (the program opens at
    // 1240 x 640): squeezed into it, each box was cut to half its height. The save button
    // stays in view under them.
    auto* sumScroll = new QScrollArea(panel);
    sumScroll->setObjectName(QStringLiteral("sumScroll"));
    sumScroll->setFrameShape(QFrame::NoFrame);
    sumScroll->setWidgetResizable(true);
    sumScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sumScroll->setStyleSheet(QStringLiteral("QScrollArea { background:transparent; border:none; }"));
    auto* sumBody = new QWidget;
    sumBody->setObjectName(QStringLiteral("sumBody"));
    sumBody->setStyleSheet(QStringLiteral("QWidget#sumBody { background:transparent; }"));
    sumScroll->setWidget(sumBody);
    // Without its own fill the viewport lets the panel's white background through; the transparent
    // body widget needs the same to blend in.
    sumScroll->viewport()->setAutoFillBackground(false);
    panelLay->addWidget(sumScroll, 1);
    auto* pl = new QVBoxLayout(sumBody);
    pl->setContentsMargins(0, 0, 0, 0);
    pl->setSpacing(10);
    auto* sumTitle = new QLabel(QStringLiteral("💳  Payment & Cost Summary"), panel);
    sumTitle->setObjectName(QStringLiteral("cardTitle"));
    pl->addWidget(sumTitle);
    // Appends a separator at the current end of the summary, so its place depends on when it is
    // called between the other additions.
    const auto rule = [panel, pl] {
        auto* line = new QFrame(panel);
        line->setObjectName(QStringLiteral("cardLine"));
        line->setFixedHeight(1);
        pl->addWidget(line);
    };
    rule();
    // Both money boxes share this setup. The range rejects negative amounts and clamps anything
    // higher: setting 12000000 leaves 10000000.
    const auto moneyBox = [](const char* name) {
        auto* box = new UiStyle::ZeroAwareDoubleSpinBox;
        box->setObjectName(QLatin1String(name));
        box->setRange(0, 10000000);
        UiStyle::applyMoneySpin(box);
        box->setMinimumHeight(40);
        box->setValue(0);
        return box;
    };
    fCost = moneyBox("jobCost");
    fCostLabel = new QLabel(QStringLiteral("Estimated Cost"));
    // The label is passed in and kept as a member because updateCostVisibility rewords it with the
    // repair type.
    pl->addWidget(jobField(QString(), fCost, fCostLabel));
    fPaid = moneyBox("jobAdvance");
    pl->addWidget(jobField(QStringLiteral("Advance / Collect Now"), fPaid));
    auto* bNone = jobChip(QStringLiteral("No advance"), "chip");
    auto* bHalf = jobChip(QStringLiteral("50%"), "chip");
    auto* bFull = jobChip(QStringLiteral("Full"), "chipGreen");
    advanceChips = {bNone, bHalf, bFull};
    // These chips carry out an action and show no state, so the checkable flag set by jobChip is
    // taken off again; otherwise a click would leave them lit after the amount had been edited.
    for (QPushButton* b : advanceChips)
        b->setCheckable(false);
    pl->addWidget(jobChipRow(advanceChips));
    fPayMethod = new QComboBox;
    fPayMethod->setObjectName(QStringLiteral("jobPayMethod"));
    ComboKeys::fill(fPayMethod, DatabaseManager::instance().enabledPaymentMethods(
                                    {QStringLiteral("Cash"), QStringLiteral("bKash"), QStringLiteral("Nagad"),
                                     QStringLiteral("Card"), QStringLiteral("Bank Transfer"), QStringLiteral("Other")}));
    pl->addWidget(jobField(QStringLiteral("Payment Method"), fPayMethod));
    fAccount = new QComboBox;
    fAccount->setObjectName(QStringLiteral("jobAccount"));
    pl->addWidget(jobField(QStringLiteral("Deposit Account"), fAccount));
    rule();
    // Creates one line of the summary and hands the value label back through the member pointer.
    // updateFormSummary writes to these labels later, so each member must be set before the first
    // refresh at the end of the setup.
    const auto sumRow = [panel, pl](const QString& key, QLabel** member) {
        auto* row = new QHBoxLayout;
        row->setContentsMargins(0, 0, 0, 0);
        auto* k = new QLabel(key, panel);
        k->setObjectName(QStringLiteral("sumKey"));
        auto* v = new QLabel(UiStyle::moneyOrZero(0, -1), panel);
        v->setObjectName(QStringLiteral("sumVal"));
        v->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row->addWidget(k);
        row->addStretch();
        row->addWidget(v);
        pl->addLayout(row);
        *member = v;
    };
    sumRow(QStringLiteral("Total Amount"), &fSumTotal);
    sumRow(QStringLiteral("Advance Paid"), &fSumPaid);
    auto* dueKey = new QLabel(QStringLiteral("DUE"), panel);
    dueKey->setObjectName(QStringLiteral("sumKey"));
    pl->addWidget(dueKey);
    fSumDue = new QLabel(UiStyle::moneyOrZero(0, -1), panel);
    fSumDue->setObjectName(QStringLiteral("dueBig"));
    pl->addWidget(fSumDue);
    fSumWarn = new QLabel(panel);
    fSumWarn->setObjectName(QStringLiteral("jobSumWarn"));
    fSumWarn->setWordWrap(true);
    fSumWarn->setStyleSheet(QStringLiteral(
        "QLabel { color:#b91c1c; font-size:12px; font-weight:600; background:transparent; border:none; }"));
    fSumWarn->hide();
    pl->addWidget(fSumWarn);
    pl->addStretch();
    auto* btnCreate = new QPushButton(QStringLiteral("✔  Create / Save Jobsheet   (F2)"), panel);
    btnCreate->setObjectName(QStringLiteral("bigSave"));
    btnCreate->setCursor(Qt::PointingHandCursor);
    // Goes into the panel's own layout and not into the scrolling body, which has the stretch and
    // so takes the rest of the height.
    panelLay->addWidget(btnCreate);

    body->addWidget(scroll, 1);
    body->addWidget(panel, 0);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    root->addLayout(body, 1);

    // ---- Handlers
    connect(btnCancelForm, &QPushButton::clicked, this, &JobSheetWidget::onCancelForm);
    connect(btnSaveForm, &QPushButton::clicked, this, &JobSheetWidget::onSaveForm);
    connect(btnCreate, &QPushButton::clicked, this, &JobSheetWidget::onSaveForm);
    // Connected after the combo box was filled, so filling it does not run the mapping. The
    // method's key is passed on, not its displayed text.
    connect(fPayMethod, &QComboBox::currentIndexChanged, this,
            [this] { applyPaymentAccountMapping(fAccount, ComboKeys::key(fPayMethod)); });
    // Switching types makes two radios emit toggled, the one left and the one chosen, so the
    // handler runs twice. It reads the radios' current state instead of the signal's argument,
    // which makes the repeat harmless.
    for (QRadioButton* rb : {rbNonWarranty, rbWarrantyFree, rbPaidWarranty})
        connect(rb, &QRadioButton::toggled, this, &JobSheetWidget::onRepairTypeChanged);
    connect(btnCheckWarranty, &QPushButton::clicked, this, &JobSheetWidget::onCheckWarranty);
    connect(fSearchInvoiceSerial, &QLineEdit::returnPressed, this, &JobSheetWidget::onCheckWarranty);
    for (QPushButton* chip : tagChips) {
        connect(chip, &QPushButton::clicked, this, [this, chip] {
            // Only the text is changed here. Setting it emits textChanged, and that handler then
            // lights or clears the chips, overriding the check state the click itself had toggled.
            fProblem->setPlainText(jobToggledProblemTag(fProblem->toPlainText(), chip->text()));
        });
    }
    // Keeps the chips true to the text however it was changed, by typing, by a chip or by code.
    // setChecked emits toggled but not clicked, so this does not call the chip handlers and no
    // loop arises.
    connect(fProblem, &QTextEdit::textChanged, this, [this, tagChips] {
        const QString text = fProblem->toPlainText();
        for (QPushButton* chip : tagChips)
            chip->setChecked(text.contains(chip->text(), Qt::CaseInsensitive));
    });
    // The single place that lights a priority chip: the one whose key equals the combo box's key,
    // with the others cleared. It takes the list of chip pointers by value, so it stays usable
    // after this function returns.
    const auto syncPrio = [this, prioChips] {
        const QString value = ComboKeys::key(fPriority);
        for (QPushButton* chip : prioChips)
            chip->setChecked(chip->property("priorityKey").toString() == value);
    };
    for (QPushButton* chip : prioChips) {
        connect(chip, &QPushButton::clicked, this, [this, chip, syncPrio] {
            // Selecting the value already held emits no change signal, so the sync connected to
            // the combo box would not run; hence the direct call below.
            ComboKeys::select(fPriority, chip->property("priorityKey").toString());
            // A click on the chip of the current value unchecks it; the value stays.
            syncPrio();
        });
    }
    // Covers changes made by code, for example when the form is filled from a stored job, so the
    // chips follow without a click.
    connect(fPriority, &QComboBox::currentIndexChanged, this, syncPrio);
    // Lights the chip whose offset equals the distance from today. A date one day ahead lights
    // "Tomorrow"; one five days ahead, or in the past, lights none.
    const auto syncDel = [delChips](const QDate& date) {
        const qint64 d = QDate::currentDate().daysTo(date);
        for (QPushButton* chip : delChips)
            chip->setChecked(chip->property("days").toInt() == d);
    };
    for (QPushButton* chip : delChips) {
        connect(chip, &QPushButton::clicked, this, [this, chip, syncDel] {
            fDelivery->setDate(QDate::currentDate().addDays(chip->property("days").toInt()));
            // If the date was already the one chosen, setDate emits nothing and the click has just
            // unchecked the chip. This call lights it again.
            syncDel(fDelivery->date());
        });
    }
    connect(fDelivery, &QDateEdit::dateChanged, this, syncDel);
    connect(bNone, &QPushButton::clicked, this, [this] { fPaid->setValue(0); });
    // Rounds to a whole amount, with halves going up: a cost of 1255 gives 627.5 and so an advance
    // of 628.
    connect(bHalf, &QPushButton::clicked, this, [this] { fPaid->setValue(std::round(fCost->value() / 2.0)); });
    connect(bFull, &QPushButton::clicked, this, [this] { fPaid->setValue(fCost->value()); });
    connect(fCost, &QDoubleSpinBox::valueChanged, this, &JobSheetWidget::updateFormSummary);
    connect(fPaid, &QDoubleSpinBox::valueChanged, this, &JobSheetWidget::updateFormSummary);
    // The devices are loaded first because the device strip describes the selection in that new
    // list. The strip is then refreshed explicitly, since the device box emits no signal when its
    // index stays the same. With no customer selected the index is -1 and the id passed on is
    // empty.
    connect(fCustomer, &QComboBox::currentIndexChanged, this, [this](int index) {
        loadDevicesForCustomer(fCustomer->itemData(index, Qt::UserRole).toString(), QString());
        updateCustomerInfo();
        updateDeviceInfo();
    });
    connect(fDevice, &QComboBox::currentIndexChanged, this, &JobSheetWidget::updateDeviceInfo);
    connect(btnWalkIn, &QPushButton::clicked, this, [this] {
        const QString id = DatabaseManager::instance().ensureWalkingCustomer();
        // An empty id, or one that is not among the loaded customers, gives -1, and the current
        // selection is left alone.
        const int index = id.isEmpty() ? -1 : fCustomer->findData(id, Qt::UserRole, Qt::MatchExactly);
        if (index >= 0)
            fCustomer->setCurrentIndex(index);
    });
    connect(btnNewCustomer, &QPushButton::clicked, this, &JobSheetWidget::openNewCustomerDialog);
    connect(btnNewDevice, &QPushButton::clicked, this, &JobSheetWidget::openAddDeviceDialog);

    // The shortcuts belong to the form page and fire only while the focus is on it or on one of
    // its children, so the same keys remain free for other pages.
    const auto addShortcut = [this](const QKeySequence& keys, auto action) {
        auto* sc = new QShortcut(keys, formPage);
        sc->setContext(Qt::WidgetWithChildrenShortcut);
        connect(sc, &QShortcut::activated, this, action);
    };
    addShortcut(QKeySequence(Qt::Key_F2), [this] { onSaveForm(); });
    addShortcut(QKeySequence(Qt::Key_Escape), [this] { onCancelForm(); });
    addShortcut(QKeySequence(QStringLiteral("Ctrl+F")), [this] {
        // Selecting the whole text lets the next keystroke replace the current customer's name
        // with a search.
        fCustomer->setFocus();
        fCustomer->lineEdit()->selectAll();
    });
    addShortcut(QKeySequence(QStringLiteral("Ctrl+N")), [this] { showFormPage(QString()); });
    addShortcut(QKeySequence(QStringLiteral("Ctrl+P")), [this] {
        if (editingJobId.isEmpty()) {
            Dialogs::information(this, QStringLiteral("Print"), QStringLiteral("Save the Job Sheet first, then print it."));
            return;
        }
        // Prints the job as stored; the print checks the print right itself.
        printJobInvoiceHtml(editingJobId);
    });

    // The starting priority and date were set before their signals were connected, so the chips
    // and the summary have to be brought up to date once by hand.
    syncPrio();
    syncDel(fDelivery->date());
    updateFormSummary();
    // The column scrolls up and down only: it takes the width its widest row needs.
    scroll->setMinimumWidth(host->minimumSizeHint().width() + scroll->verticalScrollBar()->sizeHint().width());
}

// Recomputes the whole summary from the two money boxes and keeps no state of its own, so it may
// be called at any time and any number of times. It only displays: an advance that is too high is
// reported here, not corrected.
void JobSheetWidget::updateFormSummary()
{
    // Does nothing until the summary labels and both boxes have been created.
    if (!fSumTotal || !fCost || !fPaid)
        return;
    // A free warranty job counts as zero through the flag, whatever the cost box holds at that
    // moment.
    const double total = costForcedZero ? 0.0 : fCost->value();
    const double paid = fPaid->value();
    // Never negative: a total of 1000 with 300 paid leaves 700, shown in red; with 1200 paid it
    // leaves 0, shown in green.
    const double due = qMax(0.0, total - paid);
    fSumTotal->setText(UiStyle::moneyOrZero(total, 0));
    fSumPaid->setText(UiStyle::moneyOrZero(paid, 0));
    fSumDue->setText(UiStyle::moneyOrZero(due, 0));
    fSumDue->setStyleSheet(
        QStringLiteral("QLabel { font-size:30px; font-weight:800; background:transparent; border:none; color:%1; }")
            .arg(due > 0 ? QStringLiteral("#dc2626") : QStringLiteral("#16a34a")));
    // Paying exactly the total is accepted. With a total of 0 no warning appears, so an advance
    // entered before the cost does not raise one.
    const bool over = paid > total && total > 0;
    fSumWarn->setText(over ? QStringLiteral("⚠ Advance cannot exceed the total amount.") : QString());
    fSumWarn->setVisible(over);
}

// Shows either the warranty search and the product field or the device field, then passes on to
// the cost rules. Both warranty types are treated alike here; they differ only in
// updateCostVisibility.
void JobSheetWidget::onRepairTypeChanged()
{
    if (!rbNonWarranty)
        return;
    const bool warranty = rbWarrantyFree->isChecked() || rbPaidWarranty->isChecked();
    warrantySearchBox->setVisible(warranty);
    if (QWidget* productField = fProductName->parentWidget())
        productField->setVisible(warranty);
    // The device row's field: its label, the selector and the add button.
    if (QWidget* deviceField = fDevice->parentWidget() ? fDevice->parentWidget()->parentWidget() : nullptr)
        deviceField->setVisible(!warranty);
    fDevice->setEnabled(!warranty);
    updateCostVisibility();
}

// Applies the charging rule of the repair type: a free warranty locks the cost at zero, while the
// other two leave it editable and differ only in the label.
void JobSheetWidget::updateCostVisibility()
{
    if (rbWarrantyFree->isChecked()) {
        // Set before the cost is cleared, because setValue can emit valueChanged and run
        // updateFormSummary at once, which reads this flag.
        costForcedZero = true;
        fCost->setValue(0);
        fCost->setEnabled(false);
        // Relabelled as the repair type changes, after the window's pass over the form.
        fCostLabel->setText(LanguageManager::currentText(QStringLiteral("Estimated Cost (Free — N/A)")));
    } else {
        // Lifts the lock but does not bring back an earlier figure: a cost of 1500 that was
        // cleared for a free warranty remains 0 until it is entered again.
        costForcedZero = false;
        fCost->setEnabled(true);
        fCostLabel->setText(LanguageManager::currentText(rbPaidWarranty->isChecked()
                                                             ? QStringLiteral("Estimated Cost (Chargeable)")
                                                             : QStringLiteral("Estimated Cost")));
    }
    // Needed even though the cost box triggers the same refresh: if the cost was already 0, or
    // only the flag changed, the box emits no signal.
    updateFormSummary();
}

// Serves both the Cancel button and Esc. It asks nothing and saves nothing itself; it just goes
// back to the list.
void JobSheetWidget::onCancelForm()
{
    showListPage();
}
