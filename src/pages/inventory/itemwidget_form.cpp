/*
 * Builds the dialog for adding and editing a product in one long pass and keeps the text of its
 * unit button in step with the chosen units. The dialog has a header, a scrolling body of two
 * columns and a footer, and nearly all signals are connected at the end. The unit combos stay
 * hidden and hold the chosen ids, while a button shows their text. The flags loadingForm,
 * isEditMode and skuManual, shared with the rest of the page, decide whether some change signals
 * act. Category, brand, unit and warranty get no entries here, so they have to be filled before
 * the form is used.
 */
#include "pages/inventory/itemwidget.h"
#include "pages/inventory/itemwidget_p.h"

#include "pages/inventory/itemformkit.h"
#include "pages/shared/serialinputwidget.h"
#include "ui/dialogs.h"
#include "ui/uistyle.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSpinBox>
#include <QVBoxLayout>

using namespace ItemFormKit;

namespace {

// The fixed part is appended to the given style, so that style must end with a semicolon or its
// last rule would run into the next one. Coming last, the transparent background and missing
// border win over any set in the given style. The label has no parent until a layout takes it.
QLabel* bareLabel(const QString& text, const QString& style)
{
    auto* l = new QLabel(text);
    l->setStyleSheet(style + QStringLiteral(" background:transparent; border:none;"));
    return l;
}

// Puts two fields side by side with equal stretch, so they share the width evenly. The row takes
// ownership of both through its layout, and its fixed height policy keeps it from growing when the
// column has room to spare.
QWidget* pairRow(QWidget* a, QWidget* b)
{
    auto* row = new QWidget;
    row->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(10);
    h->addWidget(a, 1);
    h->addWidget(b, 1);
    return row;
}

// The button comes without a parent or a connection. Its caller places it beside a field and
// connects it at the end of the setup.
QPushButton* plusButton()
{
    return new QPushButton(QStringLiteral("+"));
}

} // namespace

// Makes new widgets and overwrites the members on every call, so it must run once per page; a
// second run would leave the first dialog behind with nothing pointing to it. It sets up the empty
// form only and loads no product.
void ItemWidget::setupFormDialog()
{
    formDialog = new QDialog(this);
    formDialog->setModal(true);
    formDialog->setWindowTitle(tr("Product"));
    // Without a screen 1280 x 720 is assumed, which gives a dialog of 1000 x 640: 1280 - 60 is
    // above the limit of 1000, while 720 - 80 is below the limit of 680. On a small screen the
    // minimum size wins: 800 pixels of width give 740, which is raised to 760.
    const QRect avail = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry()
                                                         : QRect(0, 0, 1280, 720);
    formDialog->setMinimumSize(760, 440);
    formDialog->resize(qMin(1000, avail.width() - 60), qMin(680, avail.height() - 80));
    auto* modalLayout = new QVBoxLayout(formDialog);
    modalLayout->setContentsMargins(0, 0, 0, 0);
    modalLayout->setSpacing(0);

    // Header.
    auto* header = new QFrame;
    // The style names this one object because a QLabel is a QFrame too. A plain QFrame rule would
    // paint the gradient behind the labels in the header as well.
    header->setObjectName(QStringLiteral("dlgHeader"));
    header->setStyleSheet(QStringLiteral("QFrame#dlgHeader { background:qlineargradient(x1:0,y1:0,x2:1,y2:0,"
                                         "stop:0 #2563eb, stop:1 #3b82f6); }"));
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(18, 12, 18, 12);
    headerLayout->setSpacing(12);
    auto* headerIcon = new QLabel(QStringLiteral("\U0001F4E6"));
    headerIcon->setFixedSize(36, 36);
    headerIcon->setAlignment(Qt::AlignCenter);
    headerIcon->setStyleSheet(QStringLiteral("color:white; font-weight:bold; font-size:18px; "
                                             "background:rgba(255,255,255,0.2); border-radius:10px; border:none;"));
    headerLayout->addWidget(headerIcon);
    auto* titleCol = new QVBoxLayout;
    titleCol->setSpacing(1);
    formTitle = bareLabel(tr("Add New Product"), QStringLiteral("color:#ffffff; font-size:16px; font-weight:700;"));
    formTitle->setObjectName(QStringLiteral("formTitle"));
    // Whatever is set as the title later is shown as typed, even when it looks like markup.
    formTitle->setTextFormat(Qt::PlainText);
    titleCol->addWidget(formTitle);
    titleCol->addWidget(bareLabel(tr("Enter product details to add to your inventory"),
                                   QStringLiteral("color:rgba(255,255,255,0.85); font-size:12px;")));
    headerLayout->addLayout(titleCol, 1);
    modalLayout->addWidget(header, 0);

    // Scrolling body with two columns.
    formScroll = new QScrollArea;
    // The body follows the width of the view. With the horizontal bar switched off, a form that is
    // too long scrolls downwards only.
    formScroll->setWidgetResizable(true);
    formScroll->setFrameShape(QFrame::NoFrame);
    formScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    formScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    formScroll->setStyleSheet(QStringLiteral(
        "QScrollArea { background:white; border:none; }"
        "QScrollBar:vertical { width:8px; background:#f1f5f9; margin:2px; border-radius:4px; }"
        "QScrollBar::handle:vertical { background:#94a3b8; border-radius:4px; min-height:30px; }"
        "QScrollBar::handle:vertical:hover { background:#64748b; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height:0px; }"));
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("formBody"));
    body->setStyleSheet(QStringLiteral("QWidget#formBody { background:white; }"));
    auto* bodyLayout = new QHBoxLayout(body);
    bodyLayout->setContentsMargins(16, 14, 16, 12);
    bodyLayout->setSpacing(16);
    bodyLayout->setAlignment(Qt::AlignTop);
    auto* leftCard = new QFrame;
    leftCard->setObjectName(QStringLiteral("leftCard"));
    leftCard->setStyleSheet(
        QStringLiteral("QFrame#leftCard { background:white; border:1px solid #e8edf3; border-radius:12px; }"));
    leftCard->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    leftFormLayout = new QVBoxLayout(leftCard);
    leftFormLayout->setContentsMargins(14, 10, 14, 12);
    leftFormLayout->setSpacing(10);
    leftFormLayout->setAlignment(Qt::AlignTop);
    auto* rightWrap = new QWidget;
    rightFormLayout = new QVBoxLayout(rightWrap);
    rightFormLayout->setContentsMargins(0, 0, 0, 0);
    rightFormLayout->setSpacing(14);
    rightFormLayout->setAlignment(Qt::AlignTop);
    // The columns share the width 3 to 2 as long as their minimum sizes allow it: 950 free pixels
    // give 570 to the left card and 380 to the right side.
    bodyLayout->addWidget(leftCard, 3);
    bodyLayout->addWidget(rightWrap, 2);
    // The body must have its layout before it is handed over, or the scroll area would not show it
    // properly. The scroll area owns the body from here on.
    formScroll->setWidget(body);
    // The body takes all spare height, as header and footer are added with no stretch. Both
    // therefore stay in view while the fields scroll between them.
    modalLayout->addWidget(formScroll, 1);

    // Left column.
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    titleRow->addWidget(bareLabel(QStringLiteral("\U0001F4E6"), QStringLiteral("font-size:15px;")));
    productInfoTitle = bareLabel(tr("Product Information"),
                                  QStringLiteral("font-size:14px; font-weight:700; color:#1e40af;"));
    productInfoTitle->setObjectName(QStringLiteral("productInfoTitle"));
    titleRow->addWidget(productInfoTitle);
    titleRow->addStretch();
    leftFormLayout->addLayout(titleRow);

    editName = new QLineEdit;
    // Object names are what findChild and the "#name" style rules go by. Renaming one needs the
    // same change wherever that name is looked up.
    editName->setObjectName(QStringLiteral("editName"));
    editName->setPlaceholderText(tr("Enter product name..."));
    // The last argument marks the field as required on the form. The check itself is made when the
    // product is saved.
    leftFormLayout->addWidget(createFormGroup(tr("Product Name"), editName, true));

    auto* skuRow = new QWidget;
    skuRow->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    skuRow->setFixedHeight(36);
    auto* skuLay = new QHBoxLayout(skuRow);
    skuLay->setContentsMargins(0, 0, 0, 0);
    skuLay->setSpacing(8);
    editSku = new QLineEdit;
    editSku->setObjectName(QStringLiteral("editSku"));
    editSku->setPlaceholderText(tr("Enter SKU or scan barcode..."));
    // The group below is given the whole row and not the field, so the field gets its style here.
    ItemFormKit::styleField(editSku);
    skuLay->addWidget(editSku, 1);
    btnAutoSku = createIconButton(QStringLiteral("\u21BB"));
    btnAutoSku->setObjectName(QStringLiteral("btnAutoSku"));
    btnAutoSku->setToolTip(tr("Generate SKU"));
    skuLay->addWidget(btnAutoSku, 0, Qt::AlignVCenter);
    auto* btnScan = new QPushButton(tr("Scan"));
    btnScan->setObjectName(QStringLiteral("btnScan"));
    btnScan->setCursor(Qt::PointingHandCursor);
    btnScan->setFixedHeight(36);
    btnScan->setStyleSheet(QStringLiteral("QPushButton { background:#2563EB; color:white; border:none; "
                                          "border-radius:8px; padding:0 16px; font-size:13px; font-weight:600; }"
                                          "QPushButton:hover { background:#1D4ED8; }"));
    skuLay->addWidget(btnScan, 0, Qt::AlignVCenter);
    leftFormLayout->addWidget(createFormGroup(tr("SKU / Barcode"), skuRow, true));

    comboCategory = new QComboBox;
    comboCategory->setObjectName(QStringLiteral("comboCategory"));
    // The plus buttons of category, brand, unit and warranty are kept in local variables. They are
    // connected near the end of this method, each with the combo its master dialog serves.
    QPushButton* bCat = plusButton();
    leftFormLayout->addWidget(createFormGroup(tr("Category"), createFieldWithButton(comboCategory, bCat), false));

    // Model picker; the models themselves are chosen through the model dialogs.
    auto* modelPicker = new QWidget;
    auto* mpLay = new QVBoxLayout(modelPicker);
    mpLay->setContentsMargins(0, 0, 0, 0);
    mpLay->setSpacing(6);
    auto* mpRow = new QHBoxLayout;
    mpRow->setSpacing(6);
    btnPickModels = new QPushButton(tr("Select Models  \u25BE"));
    btnPickModels->setObjectName(QStringLiteral("btnPickModels"));
    btnPickModels->setCursor(Qt::PointingHandCursor);
    btnPickModels->setFixedHeight(36);
    btnPickModels->setStyleSheet(QStringLiteral(
        "QPushButton { text-align:left; padding:0 10px; background:white; border:1px solid #D1D5DB; "
        "border-radius:8px; font-size:13px; color:#6B7280; } QPushButton:hover { border-color:#2563EB; }"));
    // The button serves new and existing products alike; its handler passes on which of the two
    // the form holds at that moment.
    btnModelPrices = new QPushButton(tr("Stock"));
    btnModelPrices->setObjectName(QStringLiteral("btnModelPrices"));
    btnModelPrices->setCursor(Qt::PointingHandCursor);
    btnModelPrices->setFixedHeight(36);
    btnModelPrices->setToolTip(tr("Model-wise stock and prices"));
    btnModelPrices->setStyleSheet(QStringLiteral(
        "QPushButton { background:#2563EB; color:white; border:none; border-radius:8px; padding:0 12px; "
        "font-size:12px; font-weight:600; } QPushButton:hover { background:#1D4ED8; }"));
    mpRow->addWidget(btnPickModels, 1);
    mpRow->addWidget(btnModelPrices, 0);
    mpLay->addLayout(mpRow);
    auto* chipScroll = new QScrollArea;
    chipScroll->setObjectName(QStringLiteral("modelChipScroll"));
    chipScroll->setWidgetResizable(true);
    chipScroll->setFrameShape(QFrame::NoFrame);
    chipScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The chip area has a fixed height, so a long choice of models scrolls inside it and does not
    // push the fields below further down.
    chipScroll->setFixedHeight(40);
    chipScroll->setStyleSheet(QStringLiteral("QScrollArea#modelChipScroll { background:#F8FAFC; border:1px solid "
                                             "#E2E8F0; border-radius:8px; }"));
    modelChipHost = new QWidget;
    modelChipHost->setStyleSheet(QStringLiteral("background:transparent;"));
    // The layout attaches itself to the host it is given, and the host owns it. That is why no
    // variable keeps it.
    new FlowLayout(modelChipHost);
    chipScroll->setWidget(modelChipHost);
    // An empty chip area would show as a blank box, so it starts hidden.
    chipScroll->hide();
    mpLay->addWidget(chipScroll);
    // Made here under the dialog and hidden. Further down it is placed in the restaurant section,
    // the one place where a user can choose the type.
    comboType = new QComboBox(formDialog);
    comboType->setObjectName(QStringLiteral("comboType"));
    // Text and data are the same untranslated word. The data is the type itself, such as
    // "Service", which the detail panel compares with, so translating it here would break such
    // comparisons.
    for (const char* t : {"Product", "Service", "Menu"})
        comboType->addItem(QLatin1String(t), QLatin1String(t));
    comboType->hide();
    QWidget* modelGroup = createFormGroup(tr("Model"), modelPicker, false);
    // These limits are set after the group is made so that they are the ones that hold. The picker
    // has to grow when the chip area below its buttons is shown, which a fixed field height would
    // prevent.
    modelPicker->setMinimumHeight(0);
    modelPicker->setMaximumHeight(QWIDGETSIZE_MAX);
    modelPicker->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    modelGroup->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    modelTypeRowWidget = new QWidget;
    modelTypeRowWidget->setObjectName(QStringLiteral("modelTypeRow"));
    modelTypeRowWidget->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    auto* mtLay = new QHBoxLayout(modelTypeRowWidget);
    mtLay->setContentsMargins(0, 0, 0, 0);
    mtLay->setSpacing(10);
    mtLay->addWidget(modelGroup, 1);
    leftFormLayout->addWidget(modelTypeRowWidget);

    spinPurchase = createMoneySpinner();
    spinPurchase->setObjectName(QStringLiteral("spinPurchase"));
    spinSale = createMoneySpinner();
    spinSale->setObjectName(QStringLiteral("spinSale"));
    spinWholesale = createMoneySpinner();
    spinWholesale->setObjectName(QStringLiteral("spinWholesale"));
    leftFormLayout->addWidget(pairRow(createFormGroup(tr("Purchase Price"), spinPurchase, true),
                                      createFormGroup(tr("Sale Price"), spinSale, true)));
    editLocation = new QLineEdit;
    editLocation->setObjectName(QStringLiteral("editLocation"));
    editLocation->setPlaceholderText(tr("e.g. Rack A1 (optional)"));
    // Wholesale price and location share one row kept in a member, so hiding that row takes both
    // fields away together.
    whLocRowWidget = pairRow(createFormGroup(tr("Wholesale Price"), spinWholesale, false),
                             createFormGroup(tr("Location"), editLocation, false));
    leftFormLayout->addWidget(whLocRowWidget);

    // Opening stock and the low-stock level.
    const bool grocery = UiStyle::groceryBusinessMode();
    openingCard = new QFrame;
    openingCard->setObjectName(QStringLiteral("openingCard"));
    openingCard->setFrameShape(QFrame::NoFrame);
    // This rule has no object name, so it also reaches the frames and labels inside the card and
    // clears their background and border.
    openingCard->setStyleSheet(QStringLiteral("QFrame { background:transparent; border:none; }"));
    openingCard->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* openLay = new QVBoxLayout(openingCard);
    openLay->setContentsMargins(0, 0, 0, 0);
    openLay->setSpacing(0);
    spinOpening = new UiStyle::ZeroAwareDoubleSpinBox;
    spinOpening->setObjectName(QStringLiteral("spinOpening"));
    spinOpening->setRange(0, 1000000);
    // In grocery mode 1.255 can be entered as it is. In other modes the field holds whole numbers,
    // and a value of 2.6 set by code is rounded to 3.
    spinOpening->setDecimals(grocery ? 3 : 0);
    // Not required: a product may well start with none, and with sizes and colours the
    // matrix sets it.
    openLay->addWidget(createFormGroup(tr("Stock Quantity (Base Unit)"), spinOpening, false));
    lblApparelStockHint = bareLabel(tr("Auto total of Size \u00D7 Colour stock"),
                                     QStringLiteral("color:#64748B; font-size:11px;"));
    lblApparelStockHint->hide();
    openLay->addWidget(lblApparelStockHint);
    // No member points to this row, so code that shows or hides it has to find it by its object
    // name or through the label and button inside it.
    auto* batchRow = new QWidget;
    batchRow->setObjectName(QStringLiteral("openingBatchRow"));
    auto* br = new QHBoxLayout(batchRow);
    br->setContentsMargins(0, 6, 0, 0);
    br->setSpacing(8);
    lblOpeningBatch = new QLabel;
    lblOpeningBatch->setObjectName(QStringLiteral("lblOpeningBatch"));
    // Text set on this label is read as markup, so names or batch numbers put into it have to be
    // escaped first.
    lblOpeningBatch->setTextFormat(Qt::RichText);
    lblOpeningBatch->setWordWrap(true);
    btnOpeningBatch = new QPushButton(tr("Batch Details"));
    btnOpeningBatch->setObjectName(QStringLiteral("btnOpeningBatch"));
    btnOpeningBatch->setCursor(Qt::PointingHandCursor);
    btnOpeningBatch->setStyleSheet(QStringLiteral("QPushButton { background:white; color:#334155; border:1px solid "
                                                  "#CBD5E1; border-radius:8px; padding:0 12px; font-size:12px; "
                                                  "font-weight:600; } QPushButton:hover { background:#F8FAFC; }"));
    btnOpeningBatch->setFixedHeight(32);
    br->addWidget(lblOpeningBatch, 1);
    br->addWidget(btnOpeningBatch, 0);
    batchRow->hide();
    openLay->addWidget(batchRow);
    connect(btnOpeningBatch, &QPushButton::clicked, this, [this] {
        // A batch describes a quantity of stock, so with 0 in the field the user is asked for the
        // quantity and the batch dialog does not open.
        if (spinOpening->value() <= 0) {
            Dialogs::information(msgParent(), tr("Opening Stock"), tr("Enter the Opening Stock quantity first."));
            return;
        }
        promptOpeningBatch();
    });
    spinMinStock = new UiStyle::ZeroAwareDoubleSpinBox;
    spinMinStock->setObjectName(QStringLiteral("spinMinStock"));
    spinMinStock->setRange(0, 1000000);
    // The alert level takes fractions in every mode: 2.5 is possible even where the opening stock
    // is a whole number.
    spinMinStock->setDecimals(grocery ? 3 : 2);
    spinMinStock->setToolTip(
        tr("Low stock warning threshold. The product is flagged when its stock reaches this quantity."));
    // The opening card is one half of this row and the alert level the other. The card can be
    // hidden by itself and the level stays.
    leftFormLayout->addWidget(pairRow(openingCard, createFormGroup(tr("Low Stock Alert Level"), spinMinStock, false)));

    stockInfoCard = new QFrame;
    stockInfoCard->setObjectName(QStringLiteral("stockInfoCard"));
    stockInfoCard->setStyleSheet(QStringLiteral(
        "QFrame#stockInfoCard { background:#f0f9ff; border:1px solid #bae6fd; border-radius:8px; }"));
    auto* siLay = new QVBoxLayout(stockInfoCard);
    siLay->setContentsMargins(10, 8, 10, 8);
    stockInfoLabel = bareLabel(QString(), QStringLiteral("font-size:12px; color:#0c4a6e;"));
    stockInfoLabel->setObjectName(QStringLiteral("stockInfoLabel"));
    stockInfoLabel->setWordWrap(true);
    // Rich text again: the text set here may carry markup, and plain values in it need escaping.
    stockInfoLabel->setTextFormat(Qt::RichText);
    siLay->addWidget(stockInfoLabel);
    stockInfoCard->hide();
    leftFormLayout->addWidget(stockInfoCard);

    chkSerial = new QCheckBox(tr("Track Serial Numbers (unique serial / IMEI per unit)"));
    chkSerial->setObjectName(QStringLiteral("chkSerial"));
    chkSerial->setStyleSheet(
        QStringLiteral("QCheckBox { background:transparent; border:none; color:#334155; font-size:12px; }"));
    leftFormLayout->addWidget(chkSerial);
    serialLabel = bareLabel(tr("Serial Numbers"), QStringLiteral("color:#334155; font-size:12px; font-weight:600;"));
    // The label and the input below are two widgets of the column, not one group, so they have to
    // be shown and hidden together.
    serialLabel->hide();
    leftFormLayout->addWidget(serialLabel);
    serialInput = new SerialInputWidget;
    serialInput->hide();
    leftFormLayout->addWidget(serialInput);

    editDescription = new QPlainTextEdit;
    editDescription->setObjectName(QStringLiteral("editDescription"));
    editDescription->setPlaceholderText(tr("Enter product description (optional)..."));
    // The group holds both caption and field, so hiding it leaves no lone caption behind.
    descGroupWidget = createFormGroup(tr("Description"), editDescription, false);
    leftFormLayout->addWidget(descGroupWidget);

    // Right column: the picture.
    imageCard = new QFrame;
    imageCard->setObjectName(QStringLiteral("imageCard"));
    imageCard->setStyleSheet(
        QStringLiteral("QFrame#imageCard { background:#FFFFFF; border:1px solid #E5E7EB; border-radius:12px; }"));
    auto* imgLayout = new QVBoxLayout(imageCard);
    imgLayout->setContentsMargins(14, 12, 14, 12);
    imgLayout->setSpacing(10);
    auto* imgTitleRow = new QHBoxLayout;
    auto* imgIcon = new QLabel(QStringLiteral("\U0001F5BC\uFE0F"));
    imgIcon->setFixedSize(32, 32);
    imgIcon->setAlignment(Qt::AlignCenter);
    imgIcon->setStyleSheet(QStringLiteral("background:#DBEAFE; border:none; border-radius:8px; font-size:16px;"));
    imgTitleRow->addWidget(imgIcon);
    imgTitleRow->addSpacing(6);
    imgTitleRow->addWidget(bareLabel(tr("Product Image"), QStringLiteral("color:#1E293B; font-size:14px; "
                                                                          "font-weight:700;")));
    imgTitleRow->addStretch();
    imgLayout->addLayout(imgTitleRow);
    imagePreview = new QLabel;
    imagePreview->setObjectName(QStringLiteral("imagePreview"));
    imagePreview->setFixedHeight(150);
    imagePreview->setAlignment(Qt::AlignCenter);
    imagePreview->setWordWrap(true);
    imgLayout->addWidget(imagePreview);
    btnChooseImage = new QPushButton(tr("\U0001F4E4  Choose Image"));
    btnChooseImage->setObjectName(QStringLiteral("btnChooseImage"));
    btnChooseImage->setCursor(Qt::PointingHandCursor);
    btnChooseImage->setFixedHeight(38);
    btnChooseImage->setStyleSheet(QStringLiteral("QPushButton { background:#2563EB; color:white; border:none; "
                                                 "border-radius:8px; font-size:13px; font-weight:600; }"
                                                 "QPushButton:hover { background:#1D4ED8; }"));
    imgLayout->addWidget(btnChooseImage);
    btnClearImage = new QPushButton(tr("\U0001F5D1 Remove Image"));
    btnClearImage->setObjectName(QStringLiteral("btnClearImage"));
    btnClearImage->setCursor(Qt::PointingHandCursor);
    btnClearImage->setFixedHeight(36);
    btnClearImage->setStyleSheet(QStringLiteral("QPushButton { background:white; color:#DC2626; border:1px solid "
                                                "#FECACA; border-radius:8px; font-size:12px; font-weight:600; }"
                                                "QPushButton:hover { background:#FEF2F2; }"));
    btnClearImage->hide();
    imgLayout->addWidget(btnClearImage);
    rightFormLayout->addWidget(imageCard);
    // Starts the card off without a picture, through the same slot the remove button uses. It
    // stands here because the preview and both buttons have to exist by then.
    onClearImage();

    // Additional information.
    auto* addCard = new QFrame;
    addCard->setObjectName(QStringLiteral("additionalCard"));
    addCard->setStyleSheet(QStringLiteral(
        "QFrame#additionalCard { background:#FFFFFF; border:1px solid #E5E7EB; border-radius:12px; }"));
    auto* addLayout = new QVBoxLayout(addCard);
    addLayout->setContentsMargins(14, 12, 14, 12);
    addLayout->setSpacing(10);
    auto* addTitleRow = new QHBoxLayout;
    auto* addIcon = new QLabel(QStringLiteral("\u2699\uFE0F"));
    addIcon->setFixedSize(32, 32);
    addIcon->setAlignment(Qt::AlignCenter);
    addIcon->setStyleSheet(QStringLiteral("background:#E0F2FE; border:none; border-radius:8px; font-size:16px;"));
    addTitleRow->addWidget(addIcon);
    addTitleRow->addSpacing(6);
    addTitleRow->addWidget(bareLabel(tr("Additional Information"),
                                      QStringLiteral("color:#1E293B; font-size:14px; font-weight:700;")));
    addTitleRow->addStretch();
    addLayout->addLayout(addTitleRow);

    comboBrand = new QComboBox;
    comboBrand->setObjectName(QStringLiteral("comboBrand"));
    QPushButton* bBrand = plusButton();
    // Brand is made late but belongs higher up. The left column holds the title at 0, name at 1,
    // SKU at 2, category at 3 and the model row at 4, so inserting at 4 puts brand between
    // category and models. Adding or removing a row above means changing this number.
    leftFormLayout->insertWidget(4, createFormGroup(tr("Brand"), createFieldWithButton(comboBrand, bBrand), false));

    // The hidden combos are in no layout, so they get the dialog as parent; without one they would
    // be separate windows that nothing deletes. This one holds the base unit, and its current data
    // is the unit's id.
    comboUnit = new QComboBox(formDialog);
    comboUnit->setObjectName(QStringLiteral("comboUnit"));
    comboUnit->hide();
    comboSecondaryUnit = new QComboBox(formDialog);
    comboSecondaryUnit->setObjectName(QStringLiteral("comboSecondaryUnit"));
    // The entry carries 0 as its id. The code below takes a secondary unit as chosen only when the
    // id is above 0.
    comboSecondaryUnit->addItem(tr("No secondary unit"), 0);
    comboSecondaryUnit->hide();
    comboOpeningUnit = new QComboBox(formDialog);
    comboOpeningUnit->setObjectName(QStringLiteral("comboOpeningUnit"));
    comboOpeningUnit->hide();
    comboActive = new QComboBox(formDialog);
    // The order matters: the status switch at the end of this method picks index 0 for active and
    // index 1 for inactive.
    comboActive->addItems({QStringLiteral("Active"), QStringLiteral("Inactive")});
    comboActive->hide();
    btnSelectUnit = new QPushButton(tr("Select Unit"));
    btnSelectUnit->setObjectName(QStringLiteral("btnSelectUnit"));
    btnSelectUnit->setCursor(Qt::PointingHandCursor);
    btnSelectUnit->setMinimumHeight(36);
    QPushButton* bUnit = plusButton();
    addLayout->addWidget(createFormGroup(tr("Unit"), createFieldWithButton(btnSelectUnit, bUnit), true));

    // Caption, combo and plus button sit in one frame, so the whole warranty part can be shown or
    // hidden in one step.
    warrantySection = new QFrame;
    warrantySection->setObjectName(QStringLiteral("warrantySection"));
    warrantySection->setFrameShape(QFrame::NoFrame);
    warrantySection->setStyleSheet(QStringLiteral("QFrame { background:transparent; border:none; }"));
    auto* warLay = new QVBoxLayout(warrantySection);
    warLay->setContentsMargins(0, 0, 0, 0);
    warLay->setSpacing(0);
    comboWarranty = new QComboBox;
    comboWarranty->setObjectName(QStringLiteral("comboWarranty"));
    QPushButton* bWar = plusButton();
    warLay->addWidget(createFormGroup(tr("Warranty"), createFieldWithButton(comboWarranty, bWar), false));
    addLayout->addWidget(warrantySection);

    // Medicine details, shown by the business-mode tailoring.
    medicineSection = new QFrame;
    medicineSection->setObjectName(QStringLiteral("medicineSection"));
    medicineSection->setStyleSheet(QStringLiteral(
        "QFrame#medicineSection { background:#F0FDF4; border:1px solid #BBF7D0; border-radius:10px; }"));
    auto* medLay = new QVBoxLayout(medicineSection);
    medLay->setContentsMargins(12, 10, 12, 10);
    medLay->setSpacing(8);
    medicineSectionTitle = bareLabel(tr("Medicine Details"), QStringLiteral("color:#166534; font-size:13px; "
                                                                             "font-weight:700;"));
    medLay->addWidget(medicineSectionTitle);
    comboGeneric = new QComboBox;
    comboGeneric->setObjectName(QStringLiteral("comboGeneric"));
    comboManufacturer = new QComboBox;
    comboManufacturer->setObjectName(QStringLiteral("comboManufacturer"));
    comboDosageForm = new QComboBox;
    comboDosageForm->setObjectName(QStringLiteral("comboDosageForm"));
    medLay->addWidget(createFormGroup(tr("Generic Name"), comboGeneric, false));
    medLay->addWidget(createFormGroup(tr("Manufacturer"), comboManufacturer, false));
    medLay->addWidget(createFormGroup(tr("Dosage Form"), comboDosageForm, false));
    editStrength = new QLineEdit;
    editStrength->setObjectName(QStringLiteral("editStrength"));
    editStrength->setPlaceholderText(tr("e.g. 500 mg"));
    auto* mrp = new UiStyle::ZeroAwareDoubleSpinBox;
    mrp->setRange(0, 10000000);
    mrp->setDecimals(2);
    spinMrp = mrp;
    spinMrp->setObjectName(QStringLiteral("spinMrp"));
    medLay->addWidget(pairRow(createFormGroup(tr("Strength"), editStrength, false),
                              createFormGroup(tr("MRP"), spinMrp, false)));
    editMedBrandName = new QLineEdit;
    editMedBrandName->setPlaceholderText(tr("Brand name (optional)"));
    medBrandNameGroup = createFormGroup(tr("Brand Name"), editMedBrandName, false);
    // Field and group are both hidden. A child hidden by its own call stays hidden when its parent
    // is shown, so bringing the brand name back takes a show on each of them.
    editMedBrandName->hide();
    medBrandNameGroup->hide();
    medLay->addWidget(medBrandNameGroup);
    auto* medFlags = new QHBoxLayout;
    chkPrescription = new QCheckBox(tr("Prescription required"));
    chkAntibiotic = new QCheckBox(tr("Antibiotic"));
    chkControlled = new QCheckBox(tr("Controlled medicine"));
    chkPrescription->setObjectName(QStringLiteral("chkPrescription"));
    chkAntibiotic->setObjectName(QStringLiteral("chkAntibiotic"));
    chkControlled->setObjectName(QStringLiteral("chkControlled"));
    medFlags->addWidget(chkPrescription);
    medFlags->addWidget(chkAntibiotic);
    medFlags->addWidget(chkControlled);
    medFlags->addStretch();
    medLay->addLayout(medFlags);
    // Hidden as a whole until the business mode asks for it. The fields inside still exist and can
    // be read and set in any mode.
    medicineSection->hide();
    addLayout->addWidget(medicineSection);

    // Menu and kitchen details.
    restaurantSection = new QFrame;
    restaurantSection->setObjectName(QStringLiteral("restaurantSection"));
    restaurantSection->setStyleSheet(QStringLiteral(
        "QFrame#restaurantSection { background:#FFF7ED; border:1px solid #FED7AA; border-radius:10px; }"));
    auto* rstLay = new QVBoxLayout(restaurantSection);
    rstLay->setContentsMargins(12, 12, 12, 12);
    rstLay->setSpacing(10);
    rstLay->addWidget(bareLabel(tr("Menu / Kitchen Details"),
                                 QStringLiteral("color:#9A3412; font-size:13px; font-weight:700;")));
    spinCookingTime = new QSpinBox;
    spinCookingTime->setObjectName(QStringLiteral("spinCookingTime"));
    // The suffix is display only: the field shows "15 min" and value() gives 15.
    spinCookingTime->setRange(0, 999);
    spinCookingTime->setSuffix(QStringLiteral(" min"));
    comboKitchenStation = new QComboBox;
    comboKitchenStation->setObjectName(QStringLiteral("comboKitchenStation"));
    comboRecipe = new QComboBox;
    comboRecipe->setObjectName(QStringLiteral("comboRecipe"));
    spinVatPercent = new QDoubleSpinBox;
    spinVatPercent->setObjectName(QStringLiteral("spinVatPercent"));
    spinVatPercent->setRange(0, 100);
    spinVatPercent->setDecimals(2);
    spinVatPercent->setSuffix(QStringLiteral(" %"));
    // Adds one row of two captioned fields to the restaurant section. The style has no selector,
    // so it reaches the widgets inside the row that have no style of their own and lets the
    // section's tint show through.
    auto makeRstRow = [rstLay](const QString& l1, QWidget* c1, const QString& l2, QWidget* c2) {
        QWidget* row = pairRow(createFormGroup(l1, c1, false), createFormGroup(l2, c2, false));
        row->setStyleSheet(QStringLiteral("background:transparent; border:none;"));
        rstLay->addWidget(row);
    };
    // A dish is cooked to order and holds no stock ("Menu"); a bottled drink is a stocked
    // product. Only a restaurant chooses: elsewhere the type stays the form's own.
    QWidget* typeGroup = createFormGroup(tr("Item Type"), comboType, false);
    typeGroup->setStyleSheet(QStringLiteral("background:transparent; border:none;"));
    rstLay->addWidget(typeGroup);
    makeRstRow(tr("Cooking Time"), spinCookingTime, tr("Kitchen Station"), comboKitchenStation);
    makeRstRow(tr("Recipe (Ingredients)"), comboRecipe, tr("VAT %"), spinVatPercent);
    auto* rstFlags = new QHBoxLayout;
    rstFlags->setSpacing(20);
    chkVeg = new QCheckBox(tr("Vegetarian"));
    chkVeg->setObjectName(QStringLiteral("chkVeg"));
    chkAvailable = new QCheckBox(tr("Available (not sold-out)"));
    chkAvailable->setObjectName(QStringLiteral("chkAvailable"));
    // A new dish starts as available, so it takes a deliberate click to mark it as sold out.
    chkAvailable->setChecked(true);
    lblFoodCost = bareLabel(tr("Recipe cost: \u2014"), QStringLiteral("color:#9A3412; font-size:12px; "
                                                                       "font-weight:600;"));
    lblFoodCost->setObjectName(QStringLiteral("lblFoodCost"));
    rstFlags->addWidget(chkVeg);
    rstFlags->addWidget(chkAvailable);
    rstFlags->addStretch();
    rstFlags->addWidget(lblFoodCost);
    rstLay->addLayout(rstFlags);
    restaurantSection->hide();
    leftFormLayout->addWidget(restaurantSection);

    // Status.
    auto* statusCard = new QFrame;
    statusCard->setObjectName(QStringLiteral("statusCard"));
    statusCard->setStyleSheet(
        QStringLiteral("QFrame#statusCard { background:#F8FAFC; border:1px solid #E2E8F0; border-radius:10px; }"));
    auto* statusLay = new QHBoxLayout(statusCard);
    statusLay->setContentsMargins(12, 10, 12, 10);
    auto* statusText = new QVBoxLayout;
    statusText->setSpacing(2);
    statusText->addWidget(bareLabel(tr("Product Status"), QStringLiteral("color:#0F172A; font-size:13px; "
                                                                          "font-weight:700;")));
    QLabel* statusSubtitle = bareLabel(tr("Active products can be sold and appear in inventory."),
                                        QStringLiteral("color:#64748B; font-size:11px;"));
    statusSubtitle->setWordWrap(true);
    statusText->addWidget(statusSubtitle);
    statusLay->addLayout(statusText);
    statusLay->addStretch();
    statusToggle = new QCheckBox;
    statusToggle->setObjectName(QStringLiteral("statusToggle"));
    // Set before the switch is connected, so no handler runs. It agrees with the status combo,
    // which stands at its first entry, active.
    statusToggle->setChecked(true);
    statusToggle->setCursor(Qt::PointingHandCursor);
    statusToggle->setStyleSheet(QStringLiteral(
        "QCheckBox { background:transparent; spacing:0px; }"
        "QCheckBox::indicator { width:46px; height:24px; border-radius:12px; background:#CBD5E1; }"
        "QCheckBox::indicator:checked { background:#22C55E; }"));
    statusLay->addWidget(statusToggle);
    addLayout->addWidget(statusCard);
    rightFormLayout->addWidget(addCard);
    // Called after the image and additional cards are in place and before the stretch, so a card
    // it appends to the right column follows them directly. Behind the stretch it would be pushed
    // to the bottom.
    buildVariantCard();
    rightFormLayout->addStretch();

    // Footer.
    auto* footer = new QFrame;
    footer->setObjectName(QStringLiteral("footerBar"));
    footer->setStyleSheet(QStringLiteral("QFrame#footerBar { background:white; border-top:1px solid #e8edf3; }"));
    auto* footerLayout = new QHBoxLayout(footer);
    footerLayout->setContentsMargins(20, 10, 20, 10);
    footerLayout->setSpacing(10);
    // The stretch comes before the buttons and takes the free width, which keeps them at the right
    // edge.
    footerLayout->addStretch();
    btnCancel = new QPushButton(tr("\u2715  Cancel"));
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setCursor(Qt::PointingHandCursor);
    btnCancel->setFixedHeight(38);
    btnCancel->setMinimumWidth(100);
    btnCancel->setStyleSheet(QStringLiteral(
        "QPushButton { background:white; color:#475569; border:1px solid #e2e8f0; border-radius:8px; "
        "padding:0 18px; font-size:13px; font-weight:600; } "
        "QPushButton:hover { background:#f8fafc; border-color:#cbd5e1; }"));
    btnSave = new QPushButton(tr("\U0001F4BE  Save Product"));
    btnSave->setObjectName(QStringLiteral("btnSave"));
    btnSave->setCursor(Qt::PointingHandCursor);
    btnSave->setFixedHeight(38);
    btnSave->setMinimumWidth(150);
    btnSave->setStyleSheet(QStringLiteral("QPushButton { background:#2563eb; color:white; border:none; "
                                          "border-radius:8px; padding:0 20px; font-size:13px; font-weight:600; } "
                                          "QPushButton:hover { background:#1d4ed8; }"));
    footerLayout->addWidget(btnCancel);
    footerLayout->addWidget(btnSave);
    modalLayout->addWidget(footer, 0);

    // Connections, once every widget exists.
    connect(btnPickModels, &QPushButton::clicked, this, [this] { openModelPicker(); });
    // The mode is read at the click, not while the form is built, because the same dialog serves
    // adding and editing in turn.
    connect(btnModelPrices, &QPushButton::clicked, this, [this] { editModelStockPrices(!isEditMode); });
    // This signal comes on Enter or when the field loses focus, not with each key. Typing 12 is
    // therefore handled once as 12, and not first as 1.
    connect(spinOpening, &QAbstractSpinBox::editingFinished, this, [this] { onOpeningQtyEditingFinished(); });
    // The link in the other direction: adding or removing serial rows reports the new number of
    // rows, so quantity and serials can be kept in step.
    connect(serialInput, &SerialInputWidget::rowCountChanged, this, [this](int n) { onSerialRowsChanged(n); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { onCancelClicked(); });
    connect(btnSave, &QPushButton::clicked, this, [this] { onSaveClicked(); });
    // The flag is cleared first, which gives the SKU back to the program: a later change of
    // category on a new product makes a new one again. A click here works while editing too, as
    // the mode is not checked.
    connect(btnAutoSku, &QPushButton::clicked, this, [this] {
        skuManual = false;
        regenerateSku();
    });
    // textEdited comes from typing and not from setText, so a SKU filled in by the program does
    // not count as the user's own. A scanner that works as a keyboard does count.
    connect(editSku, &QLineEdit::textEdited, this, [this] { skuManual = true; });
    connect(comboCategory, &QComboBox::currentIndexChanged, this, [this] {
        // The SKU follows the category only on a new product whose SKU nobody typed. An edited
        // product keeps the SKU it has, and filling the combo while the form loads changes
        // nothing.
        if (!isEditMode && !skuManual && !loadingForm)
            regenerateSku();
    });
    connect(comboType, &QComboBox::currentIndexChanged, this, [this] { onTypeChanged(); });
    // The recipe's cost follows the choice at once, before the link is saved.
    const auto showRecipeCost = [this] {
        // Uses the sale price in the field, not the stored one, so price and recipe both update
        // the text as they change. While a product is loading, the label keeps what it has.
        if (!loadingForm)
            lblFoodCost->setText(ItemFormDetail::recipeCostText(comboRecipe->currentData().toString(), spinSale->value()));
    };
    connect(comboRecipe, &QComboBox::currentIndexChanged, this, showRecipeCost);
    connect(spinSale, &QDoubleSpinBox::valueChanged, this, showRecipeCost);
    connect(comboUnit, &QComboBox::currentIndexChanged, this, [this] {
        // Conversions depend on the base unit, so a new base unit starts again with no secondary
        // unit and no conversion chosen. This also runs while a product is loading: the base unit
        // has to be set before the secondary one, or the secondary choice is lost. The button text
        // comes last because it reads the combos just refilled.
        reloadConversionCombos(0, 0);
        updateUnitButton();
    });
    connect(btnSelectUnit, &QPushButton::clicked, this, [this] { openUnitSelectionDialog(); });
    connect(comboSecondaryUnit, &QComboBox::currentIndexChanged, this, [this] {
        // The opening unit follows the secondary unit if there is one, else the base unit. With
        // base id 3 and secondary id 7 it looks for 7; with no secondary unit it looks for 3. When
        // the combo has no such entry, its choice stays as it was.
        const int secondary = comboSecondaryUnit->currentData().toInt();
        const int wanted = secondary > 0 ? secondary : comboUnit->currentData().toInt();
        const int at = comboOpeningUnit->findData(wanted);
        if (at >= 0)
            comboOpeningUnit->setCurrentIndex(at);
        updateUnitButton();
    });
    connect(chkSerial, &QCheckBox::toggled, this, [this] { onTrackSerialToggled(); });
    connect(bCat, &QPushButton::clicked, this, [this] { openMaster(MasterDataDialog::Category, comboCategory); });
    connect(bBrand, &QPushButton::clicked, this, [this] { openMaster(MasterDataDialog::Brand, comboBrand); });
    // Models were picked under the brand chosen before, so a new brand drops them. Loading a
    // product sets the brand as well, and without the check its own models would be cleared.
    connect(comboBrand, &QComboBox::currentIndexChanged, this, [this] {
        if (!loadingForm)
            clearModelSelection();
    });
    // The target is the hidden unit combo and not the button. When its choice changes, the handler
    // above refreshes the conversions and the button text.
    connect(bUnit, &QPushButton::clicked, this, [this] { openMaster(MasterDataDialog::Unit, comboUnit); });
    connect(bWar, &QPushButton::clicked, this, [this] { openMaster(MasterDataDialog::Warranty, comboWarranty); });
    connect(btnChooseImage, &QPushButton::clicked, this, [this] { onChooseImage(); });
    connect(btnClearImage, &QPushButton::clicked, this, [this] { onClearImage(); });
    // Opens no camera or dialog. It puts the cursor in the SKU field with the old text selected,
    // so the next input, typed or sent by a scanner that acts as a keyboard, replaces that text.
    connect(btnScan, &QPushButton::clicked, this, [this] {
        editSku->setFocus();
        editSku->selectAll();
    });
    // The switch drives the hidden combo and nothing here works the other way round, so code that
    // loads a status has to set the switch for the user to see it.
    connect(statusToggle, &QCheckBox::toggled, this, [this](bool checked) {
        if (comboActive)
            comboActive->setCurrentIndex(checked ? 0 : 1);
    });
}

// "Box (bx) (Base Unit)", or "Box (bx) → Piece (pc) — 1 Box (bx) = 12 Piece (pc)".
namespace {

// A new business has no units: the button says how to get one before a save is refused.
bool hasAnyUnit(const QComboBox* units)
{
    // An entry counts as a unit when its id is above 0. A placeholder with 0 or no data is passed
    // over, so a list holding nothing else still counts as having no units.
    for (int i = 0; i < units->count(); ++i) {
        if (units->itemData(i).toInt() > 0)
            return true;
    }
    return false;
}

} // namespace

// Works out the text from the two combos each time and keeps no state, so it can be called after
// any change to them. The cases are tried in order: a secondary unit first, then no base unit,
// then the base unit alone.
void ItemWidget::updateUnitButton()
{
    // Returns quietly while the form has not been built yet, when these members are still null.
    if (!btnSelectUnit || !comboUnit)
        return;
    // The part after the arrow is the secondary combo's own entry text, so the conversion shows
    // only if that entry contains it. An empty base combo has no current data, which reads as 0
    // and leads to the second case, where the hint depends on whether any unit exists.
    if (comboSecondaryUnit && comboSecondaryUnit->currentData().toInt() > 0)
        btnSelectUnit->setText(
            QStringLiteral("%1 \u2192 %2").arg(comboUnit->currentText(), comboSecondaryUnit->currentText()));
    else if (comboUnit->currentData().toInt() < 1)
        btnSelectUnit->setText(hasAnyUnit(comboUnit) ? tr("Select Unit") : tr("No units yet: add one with +"));
    else
        btnSelectUnit->setText(tr("%1 (Base Unit)").arg(comboUnit->currentText()));
}
