// The job entry form's quick dialogs: a new customer and a new device, each stored and
// then chosen in the form without leaving the job.

#include "pages/repairs/jobsheetwidget.h"
#include "pages/repairs/deviceaccessories.h"

#include "data/databasemanager.h"
#include "ui/combokeys.h"
#include "ui/dialogs.h"
#include "ui/permissionguard.h"
#include "ui/styleimages.h"
#include "ui/languagemanager.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

// One style sheet serves both dialogs. The #names in it are matched against the object names set
// further down, so renaming one side drops that style without an error. On focus the border grows
// from 1px to 2px while the padding shrinks from 8px 12px to 7px 11px: 1+8 equals 2+7 and 1+12
// equals 2+11, so a field keeps its size when it is entered. Each dialog appends a
// StyleImages::tickRule for its check boxes.
const char* const kJobDialogCss =
    "QDialog { background:#f8fafc; }"
    "QFrame#dlgCard { background:#ffffff; border:1px solid #e2e8f0; border-radius:14px; }"
    "QLabel#dlgTitle { font-size:18px; font-weight:800; color:#0f172a; background:transparent; }"
    "QLabel#dlgSub { font-size:12px; color:#64748b; background:transparent; }"
    "QLabel#secTitle { font-size:12px; font-weight:700; color:#475569; text-transform:uppercase; "
    "letter-spacing:0.4px; background:transparent; }"
    "QLabel#fieldLab { font-size:12px; font-weight:600; color:#475569; background:transparent; }"
    "QLineEdit, QTextEdit, QComboBox { border:1px solid #cbd5e1; border-radius:10px; padding:8px 12px; "
    "background:#ffffff; color:#0f172a; font-size:13px; min-height:18px; }"
    "QLineEdit:focus, QTextEdit:focus, QComboBox:focus { border:2px solid #2563eb; padding:7px 11px; }"
    "QLineEdit[readOnly=\"true\"] { background:#f1f5f9; color:#64748b; }"
    "QComboBox::drop-down { width:28px; border:none; }"
    "QComboBox QAbstractItemView { background:#ffffff; border:1px solid #e2e8f0; "
    "selection-background-color:#eff6ff; selection-color:#1e40af; outline:none; }"
    "QCheckBox { font-size:13px; color:#334155; spacing:8px; }"
    "QCheckBox::indicator { width:16px; height:16px; border-radius:4px; border:1px solid #cbd5e1; background:#ffffff; }"
    "QCheckBox::indicator:checked { background:#2563eb; border-color:#2563eb; }"
    "QPushButton#dlgCancel { background:#ffffff; color:#475569; border:1px solid #e2e8f0; border-radius:10px; "
    "font-size:13px; font-weight:600; padding:10px 20px; }"
    "QPushButton#dlgCancel:hover { background:#f8fafc; border-color:#cbd5e1; }"
    "QPushButton#dlgSave { background:#2563eb; color:#ffffff; font-size:13px; font-weight:700; border:none; "
    "border-radius:10px; padding:10px 24px; }"
    "QPushButton#dlgSave:hover { background:#1d4ed8; }"
    "QScrollArea { background:transparent; border:none; }";

// The label is made without a parent. The layout it is put into hands it to the widget that
// carries the layout, which then deletes it, so the result must go into a layout.
QLabel* jobFieldLabel(const QString& text)
{
    auto* label = new QLabel(text);
    label->setObjectName(QStringLiteral("fieldLab"));
    return label;
}

// Returns the pointer it was given, so a label can be created, named and added to a layout in one
// expression. The name has to be an id the style sheet knows, such as dlgTitle, dlgSub or
// secTitle.
QLabel* jobNamed(QLabel* label, const char* name)
{
    label->setObjectName(QLatin1String(name));
    return label;
}

// Cancel and the default Save at the right of a dialog's button row.
QPushButton* jobDialogButtons(QDialog* dialog, QVBoxLayout* lay, const QString& saveText)
{
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    row->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
    cancel->setObjectName(QStringLiteral("dlgCancel"));
    cancel->setCursor(Qt::PointingHandCursor);
    // Push buttons in a QDialog are auto-default unless told otherwise. With this off, Cancel does
    // not take over the default role when it gets the focus, so Enter still goes to Save.
    cancel->setAutoDefault(false);
    auto* save = new QPushButton(saveText, dialog);
    save->setObjectName(QStringLiteral("dlgSave"));
    save->setCursor(Qt::PointingHandCursor);
    save->setDefault(true);
    row->addWidget(cancel);
    row->addWidget(save);
    lay->addLayout(row);
    // Cancel is wired here because it needs nothing from the form. Save is returned unconnected:
    // each caller must check the input and store it before it may call accept().
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    return save;
}

// The list is built on the first call and then shared by reference. The words are more than
// captions: updateImei in the device dialog looks for "phone", "mobile", "tablet" and "watch"
// inside the chosen category, so rewording "Tablet" or "Smartwatch / Wearable" can switch the IMEI
// box off for it.
const QStringList& jobDeviceCategories()
{
    static const QStringList list{
        QStringLiteral("Phone"), QStringLiteral("Tablet"), QStringLiteral("Laptop"), QStringLiteral("Desktop / Computer"),
        QStringLiteral("All-in-One PC"), QStringLiteral("Printer"), QStringLiteral("Scanner"), QStringLiteral("Monitor"),
        QStringLiteral("Projector"), QStringLiteral("Camera"), QStringLiteral("CCTV / DVR / NVR"),
        QStringLiteral("Action Camera"), QStringLiteral("Router / Network"), QStringLiteral("Switch / Access Point"),
        QStringLiteral("UPS / Power"), QStringLiteral("Smartwatch / Wearable"), QStringLiteral("TV / Display"),
        QStringLiteral("Gaming Console"), QStringLiteral("Audio / Speaker / Headphone"),
        QStringLiteral("POS Terminal / Cash Register"), QStringLiteral("Hard Drive / SSD / Storage"),
        QStringLiteral("Graphics Card / Component"), QStringLiteral("Keyboard / Mouse / Peripheral"),
        QStringLiteral("Drone"), QStringLiteral("Other")};
    return list;
}

// The names are kept as one string and split at '|' once, on the first call. Every piece but the
// last has to end in '|', because adjacent literals are joined with nothing between them: without
// it "Alienware" and "Xiaomi" would become one brand.
const QStringList& jobDeviceBrands()
{
    static const QStringList list = QStringLiteral(
        "Apple|HP|Dell|Lenovo|Asus|Acer|MSI|Microsoft|Samsung|LG|Sony|Toshiba|Fujitsu|Gigabyte|Intel|Alienware|"
        "Xiaomi|Redmi|POCO|Oppo|Vivo|Realme|OnePlus|Huawei|Honor|Nokia|Motorola|Google|Nothing|Infinix|Tecno|iTel|"
        "Symphony|Walton|Canon|Epson|Brother|Xerox|Ricoh|Kyocera|Pantum|Nikon|Fujifilm|Panasonic|GoPro|DJI|Insta360|"
        "TP-Link|Cisco|D-Link|Netgear|Mikrotik|Ubiquiti|Hikvision|Dahua|CP Plus|Uniview|Logitech|JBL|Bose|Razer|"
        "Anker|Baseus|Ugreen|Nintendo|PlayStation|Xbox|Seagate|Western Digital|Kingston|SanDisk|Corsair|APC|Mercury|"
        "Maxgreen|Generic|OEM|Other").split(QLatin1Char('|'));
    return list;
}

} // namespace

// Builds the form, then runs it modally; the storing happens in the handler of Save while
// Dialogs::exec is still running. The dialog lives on the stack, so it and its child widgets are
// gone when the method returns, and cancelling leaves the job form as it was.
void JobSheetWidget::openNewCustomerDialog()
{
    // The right asked for is the one to create customers, not the repair right that the device
    // dialog asks for, so a user who may add devices can still be stopped here.
    if (!requireModuleAction(this, QStringLiteral("customers"), QStringLiteral("create")))
        return;
    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("Add Customer"));
    dialog.setModal(true);
    dialog.setMinimumWidth(600);
    dialog.setStyleSheet(QLatin1String(kJobDialogCss)
                         + StyleImages::tickRule(QStringLiteral("QCheckBox")));
    auto* lay = new QVBoxLayout(&dialog);
    lay->setContentsMargins(20, 14, 20, 14);
    lay->setSpacing(8);
    lay->addWidget(jobNamed(new QLabel(QStringLiteral("+  New Customer"), &dialog), "dlgTitle"));
    lay->addWidget(
        jobNamed(new QLabel(QStringLiteral("Fill in the details to register a customer for this job."), &dialog), "dlgSub"));
    auto* card = new QFrame(&dialog);
    card->setObjectName(QStringLiteral("dlgCard"));
    auto* grid = new QGridLayout(card);
    grid->setContentsMargins(16, 12, 16, 12);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(4);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    // Each logical row takes two grid rows, captions above and inputs below. Row 1 gives captions
    // in grid row 2 and inputs in grid row 3. A null b leaves the right column of that row empty.
    const auto addPair = [grid](int row, const QString& aLab, QWidget* a, const QString& bLab, QWidget* b) {
        grid->addWidget(jobFieldLabel(aLab), 2 * row, 0);
        grid->addWidget(a, 2 * row + 1, 0);
        if (b) {
            grid->addWidget(jobFieldLabel(bLab), 2 * row, 1);
            grid->addWidget(b, 2 * row + 1, 1);
        }
    };
    // The real ID comes back from addCustomer, so this box has nothing but a notice to show. It is
    // read-only, and the save handler does not read it.
    auto* idEdit = new QLineEdit(LanguageManager::currentText(QStringLiteral("(Auto generated)")));
    idEdit->setReadOnly(true);
    auto* type = new QComboBox;
    type->setObjectName(QStringLiteral("newCustomerType"));
    type->addItems({QStringLiteral("Retail Customer"), QStringLiteral("Wholesale Customer"), QStringLiteral("Corporate"),
                    QStringLiteral("Walk-in")});
    auto* name = new QLineEdit;
    name->setObjectName(QStringLiteral("newCustomerName"));
    name->setPlaceholderText(QStringLiteral("Full name of the customer"));
    auto* phone = new QLineEdit;
    phone->setObjectName(QStringLiteral("newCustomerPhone"));
    phone->setPlaceholderText(QStringLiteral("01XXXXXXXXX"));
    auto* email = new QLineEdit;
    email->setObjectName(QStringLiteral("newCustomerEmail"));
    email->setPlaceholderText(QStringLiteral("name@example.com (optional)"));
    auto* address = new QLineEdit;
    address->setObjectName(QStringLiteral("newCustomerAddress"));
    address->setPlaceholderText(QStringLiteral("Street, area, city"));
    auto* notes = new QTextEdit;
    notes->setObjectName(QStringLiteral("newCustomerNotes"));
    // Text pasted from elsewhere loses its formatting on entry, so what the user sees agrees with
    // the plain text that is stored.
    notes->setAcceptRichText(false);
    notes->setPlaceholderText(QStringLiteral("Additional notes (optional)"));
    notes->setFixedHeight(54);
    addPair(0, QStringLiteral("Customer ID"), idEdit, QStringLiteral("Customer Type"), type);
    addPair(1, QStringLiteral("Name *"), name, QStringLiteral("Phone *"), phone);
    addPair(2, QStringLiteral("Email"), email, QStringLiteral("Address"), address);
    // Pairs 0 to 2 fill grid rows 0 to 5, so the notes start at row 6 and span both columns.
    // Adding another pair means moving these two rows down by two.
    grid->addWidget(jobFieldLabel(QStringLiteral("Notes")), 6, 0, 1, 2);
    grid->addWidget(notes, 7, 0, 1, 2);
    lay->addWidget(card);
    QPushButton* save = jobDialogButtons(&dialog, lay, QStringLiteral("Save Customer"));

    // The handler captures the local variables by reference. That holds because Dialogs::exec
    // below does not return until the dialog is closed, so the locals outlive every click. Each
    // failed check returns without closing, which keeps what was typed.
    connect(save, &QPushButton::clicked, &dialog, [&] {
        // Trimming comes before the checks, so a name made of spaces counts as empty, and the
        // trimmed text is also what gets stored.
        const QString n = name->text().trimmed();
        const QString p = phone->text().trimmed();
        if (n.isEmpty()) {
            Dialogs::warning(&dialog, QStringLiteral("Validation"), QStringLiteral("Name is required."));
            name->setFocus();
            return;
        }
        if (p.isEmpty()) {
            Dialogs::warning(&dialog, QStringLiteral("Validation"), QStringLiteral("Phone number is required."));
            phone->setFocus();
            return;
        }
        if (p.size() < 10) {
            Dialogs::warning(&dialog, QStringLiteral("Validation"),
                             QStringLiteral("Enter a valid phone number (at least 10 digits)."));
            phone->setFocus();
            return;
        }
        DatabaseManager& db = DatabaseManager::instance();
        // The customer type goes through ComboKeys::key instead of the shown text, because the
        // list may be displayed in another language while the record needs the fixed word. The
        // optional fields are passed even when they are empty.
        const QString id = db.addCustomer({{QStringLiteral("name"), n},
                                           {QStringLiteral("phone"), p},
                                           {QStringLiteral("email"), email->text().trimmed()},
                                           {QStringLiteral("address"), address->text().trimmed()},
                                           {QStringLiteral("customer_type"), ComboKeys::key(type)},
                                           {QStringLiteral("notes"), notes->toPlainText().trimmed()}});
        // An empty ID is how a failed insert shows itself. The dialog stays open with its entries,
        // so the user can correct them and press Save again.
        if (id.isEmpty()) {
            Dialogs::warning(&dialog, QStringLiteral("Error"), QStringLiteral("Could not add customer: ") + db.lastError());
            return;
        }
        // The order matters: the customer list is reloaded first, because customerEntry looks the
        // new ID up in the form's list and would not find a customer added after the last load.
        loadCombos();
        // A negative index means the reloaded list has no entry for the ID. The selection is then
        // left as loadCombos set it, and the dialog still closes because the customer is already
        // stored.
        const int index = customerEntry(id);
        if (index >= 0)
            fCustomer->setCurrentIndex(index);
        dialog.accept();
    });
    // The first box of the form is the read-only ID, so the focus is moved to the first field that
    // can be typed in.
    name->setFocus();
    Dialogs::exec(&dialog);
}

// A device belongs to a customer, so one must be chosen in the job form before the dialog opens.
// On Save the device is stored under that customer, the form's device list is reloaded with the
// new ID, and the dialog closes.
void JobSheetWidget::openAddDeviceDialog()
{
    if (!requireModuleAction(this, QStringLiteral("repair"), QStringLiteral("create")))
        return;
    // The ID is copied before the dialog is built, and this copy is used both for storing and for
    // reloading the list. With no current entry the combo returns an invalid value, which becomes
    // an empty string and ends in the warning.
    const QString customerId = fCustomer->currentData(Qt::UserRole).toString();
    if (customerId.isEmpty()) {
        Dialogs::warning(this, QStringLiteral("Select Customer"), QStringLiteral("Select a customer before adding a device."));
        return;
    }
    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("Add Device"));
    dialog.setModal(true);
    dialog.setMinimumSize(600, 620);
    dialog.resize(640, 680);
    dialog.setStyleSheet(QLatin1String(kJobDialogCss)
                         + StyleImages::tickRule(QStringLiteral("QCheckBox")));
    auto* lay = new QVBoxLayout(&dialog);
    lay->setContentsMargins(22, 18, 22, 16);
    lay->setSpacing(12);
    lay->addWidget(jobNamed(new QLabel(QStringLiteral("+  Add Device"), &dialog), "dlgTitle"));
    lay->addWidget(jobNamed(new QLabel(QStringLiteral("Choose category & brand, or type a custom value if not listed."),
                                    &dialog),
                         "dlgSub"));
    // The sections scroll, while the title above and the buttons below stay outside the scroll
    // area. Save therefore remains in view when the dialog is at its minimum height of 620.
    auto* scroll = new QScrollArea(&dialog);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget;
    auto* contentLay = new QVBoxLayout(content);
    contentLay->setContentsMargins(0, 0, 4, 0);
    contentLay->setSpacing(12);
    scroll->setWidget(content);
    lay->addWidget(scroll, 1);

    // Adds a titled card to the scrolled content and returns the card's inner layout for the
    // caller to fill. Cards appear in the order of the calls, and the title is already the first
    // item in the returned layout.
    const auto makeSection = [content, contentLay](const QString& title) {
        auto* card = new QFrame(content);
        card->setObjectName(QStringLiteral("dlgCard"));
        auto* cl = new QVBoxLayout(card);
        cl->setContentsMargins(18, 14, 18, 14);
        cl->setSpacing(10);
        cl->addWidget(jobNamed(new QLabel(title, card), "secTitle"));
        contentLay->addWidget(card);
        return cl;
    };
    // Puts two captioned fields side by side. Both columns have stretch 1, so they share the width
    // equally whatever they contain. Unlike addPair in the customer dialog, it has no case for a
    // missing second widget.
    const auto gridRow = [](QVBoxLayout* parent, const QString& aLab, QWidget* a, const QString& bLab, QWidget* b) {
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        for (const auto& [lab, w] : {std::pair{aLab, a}, std::pair{bLab, b}}) {
            auto* c = new QVBoxLayout;
            c->setSpacing(4);
            c->addWidget(jobFieldLabel(lab));
            c->addWidget(w);
            row->addLayout(c, 1);
        }
        parent->addLayout(row);
    };

    QVBoxLayout* identity = makeSection(QStringLiteral("Device Identity"));
    auto* idEdit = new QLineEdit(LanguageManager::currentText(QStringLiteral("(Auto generated)")));
    idEdit->setReadOnly(true);
    // Shown for orientation only: the stored link to the customer is the customerId taken above,
    // not this text.
    auto* custEdit = new QLineEdit(fCustomer->currentText());
    custEdit->setObjectName(QStringLiteral("newDeviceCustomer"));
    custEdit->setReadOnly(true);
    auto* category = new QComboBox;
    category->setObjectName(QStringLiteral("newDeviceCategory"));
    category->setEditable(true);
    // Typed text stays in the edit line but is not added to the list when Enter is pressed. A
    // custom category is therefore read from the text on Save and leaves no extra entry behind.
    category->setInsertPolicy(QComboBox::NoInsert);
    category->addItems(jobDeviceCategories());
    category->lineEdit()->setPlaceholderText(QStringLiteral("Select or type custom category..."));
    ComboKeys::show(category, QStringLiteral("Phone"));
    auto* brand = new QComboBox;
    brand->setObjectName(QStringLiteral("newDeviceBrand"));
    brand->setEditable(true);
    brand->setInsertPolicy(QComboBox::NoInsert);
    brand->addItems(jobDeviceBrands());
    brand->lineEdit()->setPlaceholderText(QStringLiteral("Select or type custom brand..."));
    auto* model = new QLineEdit;
    model->setObjectName(QStringLiteral("newDeviceModel"));
    model->setPlaceholderText(QStringLiteral("e.g. Latitude 7490, Galaxy A54, LaserJet Pro..."));
    auto* serial = new QLineEdit;
    serial->setObjectName(QStringLiteral("newDeviceSerial"));
    serial->setPlaceholderText(QStringLiteral("Serial / Service Tag (optional)"));
    auto* imei = new QLineEdit;
    imei->setObjectName(QStringLiteral("newDeviceImei"));
    imei->setPlaceholderText(QStringLiteral("IMEI (phones / tablets)"));
    auto* unlock = new QLineEdit;
    unlock->setObjectName(QStringLiteral("newDeviceUnlock"));
    unlock->setPlaceholderText(QStringLiteral("Password / unlock pattern (optional)"));
    // The characters are masked on screen, but text() still returns what was typed, and that is
    // what the save handler passes on.
    unlock->setEchoMode(QLineEdit::Password);
    gridRow(identity, QStringLiteral("Device ID"), idEdit, QStringLiteral("Customer"), custEdit);
    gridRow(identity, QStringLiteral("Category *"), category, QStringLiteral("Brand *"), brand);
    gridRow(identity, QStringLiteral("Model *"), model, QStringLiteral("Serial"), serial);
    gridRow(identity, QStringLiteral("IMEI"), imei, QStringLiteral("Password / Pattern"), unlock);

    QVBoxLayout* accessories = makeSection(QStringLiteral("Accessories Received"));
    auto* accGrid = new QGridLayout;
    accGrid->setContentsMargins(0, 0, 0, 0);
    accGrid->setHorizontalSpacing(16);
    accGrid->setVerticalSpacing(8);
    QList<QCheckBox*> accBoxes;
    // Boxes are laid out five to a row: index 7 goes to row 1, column 2. They are also collected
    // in accBoxes in the same order, which the save handler relies on.
    for (int i = 0; i < DeviceAccessories::names().size(); ++i) {
        auto* box = new QCheckBox(DeviceAccessories::names().at(i));
        // What is stored is this word, whatever language the box is shown in.
        box->setProperty("accessoryKey", DeviceAccessories::names().at(i));
        accGrid->addWidget(box, i / 5, i % 5);
        accBoxes << box;
    }
    accessories->addLayout(accGrid);

    QVBoxLayout* condition = makeSection(QStringLiteral("Condition & Notes"));
    auto* physical = new QTextEdit;
    physical->setObjectName(QStringLiteral("newDeviceCondition"));
    physical->setAcceptRichText(false);
    physical->setPlaceholderText(QStringLiteral("Physical condition — scratches, cracks, missing parts, liquid damage..."));
    physical->setFixedHeight(70);
    auto* notes = new QTextEdit;
    notes->setObjectName(QStringLiteral("newDeviceNotes"));
    notes->setAcceptRichText(false);
    notes->setPlaceholderText(QStringLiteral("Additional notes (optional)"));
    notes->setFixedHeight(58);
    condition->addWidget(jobFieldLabel(QStringLiteral("Physical Condition")));
    condition->addWidget(physical);
    condition->addWidget(jobFieldLabel(QStringLiteral("Notes")));
    condition->addWidget(notes);
    // This takes up the spare height so the cards stay together at the top. It must follow the
    // last makeSection call, since a card added later would land below the gap.
    contentLay->addStretch();
    QPushButton* save = jobDialogButtons(&dialog, lay, QStringLiteral("Save Device"));

    // Decides from the category whether an IMEI applies. The test is a lower-case substring match,
    // so a typed "Mobile handset" enables the box just as the listed "Tablet" does, while
    // "Printer" disables it. The lambda copies the two pointers, so it does not depend on local
    // references.
    const auto updateImei = [category, imei] {
        const QString c = ComboKeys::key(category).toLower();
        const bool needed = c.contains(QLatin1String("phone")) || c.contains(QLatin1String("mobile"))
                            || c.contains(QLatin1String("tablet")) || c.contains(QLatin1String("watch"));
        imei->setEnabled(needed);
        // Clearing goes with disabling: otherwise an IMEI typed for a phone would still be saved
        // after the category was changed to a printer.
        if (!needed)
            imei->clear();
    };
    // The starting category was set before the connection below exists, so no signal reports it.
    // This direct call gives the IMEI box its first state.
    updateImei();
    // The text signal is used, not an index signal, because the category is editable: a custom
    // word changes the text without choosing an entry.
    connect(category, &QComboBox::currentTextChanged, &dialog, updateImei);

    // Checks run from category to brand to model, and the first failure puts the focus on its
    // field and leaves the dialog open. Serial, IMEI, unlock code, accessories, condition and
    // notes may all be empty.
    connect(save, &QPushButton::clicked, &dialog, [&] {
        const QString cat = ComboKeys::key(category).trimmed();
        // A brand chosen from the list as Bangla shows it ("Other") is stored as its word.
        const QString br = ComboKeys::english(brand->currentText().trimmed());
        if (cat.isEmpty()) {
            Dialogs::warning(&dialog, QStringLiteral("Validation"),
                             QStringLiteral("Category is required. Select one or type a custom category."));
            category->setFocus();
            return;
        }
        if (br.isEmpty()) {
            Dialogs::warning(&dialog, QStringLiteral("Validation"),
                             QStringLiteral("Brand is required. Select one or type a custom brand."));
            brand->setFocus();
            return;
        }
        if (model->text().trimmed().isEmpty()) {
            Dialogs::warning(&dialog, QStringLiteral("Validation"), QStringLiteral("Model is required."));
            model->setFocus();
            return;
        }
        QStringList taken;
        // The boxes are walked in their display order, so the stored text follows the list and not
        // the order of clicking. With nothing ticked the joined text is empty.
        for (QCheckBox* box : accBoxes) {
            if (box->isChecked())
                taken << box->property("accessoryKey").toString();
        }
        DatabaseManager& db = DatabaseManager::instance();
        // The unlock code is sealed by the data layer before it is stored.
        const QString id = db.addDevice({{QStringLiteral("customer_id"), customerId},
                                         {QStringLiteral("category"), cat},
                                         {QStringLiteral("brand"), br},
                                         {QStringLiteral("model"), model->text().trimmed()},
                                         {QStringLiteral("serial_number"), serial->text().trimmed()},
                                         {QStringLiteral("imei"), imei->text().trimmed()},
                                         {QStringLiteral("password_pattern"), unlock->text().trimmed()},
                                         {QStringLiteral("accessories"), taken.join(QStringLiteral(", "))},
                                         {QStringLiteral("physical_condition"), physical->toPlainText().trimmed()},
                                         {QStringLiteral("notes"), notes->toPlainText().trimmed()}});
        // An empty ID means the device was not stored. The warning carries the database's own
        // error text, and the form stays filled for another try.
        if (id.isEmpty()) {
            Dialogs::warning(&dialog, QStringLiteral("Error"), QStringLiteral("Could not add device: ") + db.lastError());
            return;
        }
        // The new ID is passed along with the reload so that the list can settle on the device
        // just added. The device details are refreshed afterwards, because they depend on which
        // device is chosen.
        loadDevicesForCustomer(customerId, id);
        updateDeviceInfo();
        dialog.accept();
    });
    // The category already has a starting value, so typing begins at the brand.
    brand->setFocus();
    Dialogs::exec(&dialog);
}
