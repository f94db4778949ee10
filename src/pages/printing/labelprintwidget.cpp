// The label page itself: its controls, the product search with its suggestion list, and
// the list of chosen products with their copies. The label formats, the layout and the
// printing are in labelprintwidget_render.cpp.
#include "pages/printing/labelprintwidget.h"

#include "data/databasemanager.h"
#include "ui/dialogs.h"
#include "ui/uistyle.h"
#include "variant/variantservice.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Values kept on the cells of the label list (column 0 unless named otherwise).
constexpr int kLabelRoleItemId = Qt::UserRole;
// The number behind the Available cell, whose text is formatted with units and is not meant to be
// read back as a count. onUseStockAsCopiesToggled takes the copies from here.
constexpr int kLabelRoleWholeStock = Qt::UserRole + 1; // on column 3
// Zero for a product listed without a variant. Together with the item id this is the key of a row:
// addProductRow and removeRowFor compare both.
constexpr int kLabelRoleVariantId = Qt::UserRole + 2;
constexpr int kLabelRoleSize = Qt::UserRole + 3;
constexpr int kLabelRoleColor = Qt::UserRole + 4;
constexpr int kLabelRoleBarcode = Qt::UserRole + 5;
// The name without size and colour, which addProductRow may append to the visible text of the same
// cell.
constexpr int kLabelRolePlainName = Qt::UserRole + 6;

// Values of a suggestion entry.
constexpr int kLabelSuggestItemId = Qt::UserRole;
// The numbers repeat those of the label list's roles, but they sit on entries of another widget,
// so the two sets do not meet. runSuggestions writes them and addProductFromSuggestionRow reads
// them back, so choosing an entry does not read the product record again.
constexpr int kLabelSuggestName = Qt::UserRole + 1;
constexpr int kLabelSuggestSku = Qt::UserRole + 2;
constexpr int kLabelSuggestPrice = Qt::UserRole + 3;
constexpr int kLabelSuggestStock = Qt::UserRole + 4;
constexpr int kLabelSuggestUnit = Qt::UserRole + 5;
constexpr int kLabelSuggestRate = Qt::UserRole + 6;
constexpr int kLabelSuggestSecondUnit = Qt::UserRole + 7;

constexpr int kLabelSuggestionLimit = 12;
// Upper end of the copies in a row, of the starting number of copies and of the labels to skip. A
// larger number set by code is cut to it by the spin box.
constexpr int kLabelMaxCopies = 500;
const QString kLabelCurrencyPrefix = QStringLiteral("\u09F3 ");

// Set on the whole page, so it also reaches the spin boxes inside the table. Those need their own
// style to become lower than the 36 px fixed here.
const char* const kLabelPageStyle =
    "QLineEdit, QComboBox, QSpinBox, QDoubleSpinBox { min-height: 36px; max-height: 36px; padding: 4px 10px;"
    " border: 1px solid #cbd5e1; border-radius: 6px; background: white; }"
    "QPushButton { min-height: 36px; }"
    "QGroupBox { font-weight: 700; color: #163a70; border: 1px solid #dbe5f3; border-radius: 10px;"
    " margin-top: 8px; padding-top: 10px; }"
    "QGroupBox::title { subcontrol-origin: margin; left: 10px; padding: 0 4px; }";

const char* const kLabelStepButtonStyle =
    "QPushButton { min-height: 28px; max-height: 28px; background: #EFF6FF; color: #2563EB;"
    " border: 1px solid #BFDBFE; border-radius: 6px; font-size: 16px; font-weight: 700; padding: 0; }"
    "QPushButton:hover { background: #DBEAFE; }";

QDoubleSpinBox* makeLabelMmSpin(QWidget* parent, double min, double max, double value)
{
    auto* spin = new UiStyle::ZeroAwareDoubleSpinBox(parent);
    // The range has to come before the value, because setValue clips to the range in force at that
    // moment. A negative start or a large one could otherwise be changed without notice.
    spin->setRange(min, max);
    spin->setValue(value);
    spin->setSuffix(QStringLiteral(" mm"));
    return spin;
}

QSpinBox* makeLabelCountSpin(QWidget* parent, int min, int max, int value)
{
    auto* spin = new UiStyle::ZeroAwareSpinBox(parent);
    // Range first here as well: a value of 300 would be cut if the spin box still had the usual
    // upper end of 99.
    spin->setRange(min, max);
    spin->setValue(value);
    return spin;
}

QGridLayout* labelGroupGrid(QGroupBox* box)
{
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(12, 10, 12, 10);
    return grid;
}

// Turns a stock figure into a whole number of labels. 12.7 gives 12, -0.5 gives 0 and 3000000000
// gives 2147483647. The limits are tested before the cast because converting a double outside the
// range of int is undefined in C++. The result may be zero or negative, so callers raise it to at
// least 1.
int labelWholeStock(double stock)
{
    // NaN is the one value that differs from itself. It has to be caught first, since it would
    // fail both comparisons below and reach the cast.
    if (!(stock == stock)) // NaN
        return 0;
    if (stock >= 2147483647.0)
        return 2147483647;
    if (stock <= -2147483647.0)
        return -2147483647;
    return int(stock); // truncates towards zero
}

// A key that is not in the record gives an empty string, so callers can test for empty instead of
// looking for the key first.
QString labelRecordText(const QVariantMap& record, const char* key)
{
    return record.value(QLatin1String(key)).toString();
}

} // namespace

LabelPrintWidget::LabelPrintWidget(QWidget* parent)
    : QWidget(parent)
{
    // The order matters: connectControls needs the widgets that buildPage creates, and the
    // handlers it connects are in place for the steps that follow.
    buildPage();
    connectControls();
    // The roll is the starting format; its handler is not run, so the controls keep their
    // defaults until the stored calibration is loaded.
    rollCalibBox->setVisible(true);
    // From now on a change in a calibration field reaches saveIfRoll in connectControls, which
    // writes nothing while rollSettingsLock is set.
    loadRollSettings();
    refreshItems();
}

LabelPrintWidget::~LabelPrintWidget() = default;

// Creates the widgets and sets their starting values, and leaves the signal handlers to
// connectControls, so none of the page's slots run while it is half built. The page has three
// parts: a scroll area with the visible controls, a fixed bar of buttons below it, and a
// suggestion list that belongs to no layout. Qt's parent ownership deletes them with the page.
void LabelPrintWidget::buildPage()
{
    setStyleSheet(QLatin1String(kLabelPageStyle));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; border: none; }"));
    auto* content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("labelPageContent"));
    // The selector names this one object. A plain QWidget rule would pass the transparent
    // background on to the widgets inside it.
    content->setStyleSheet(QStringLiteral("QWidget#labelPageContent { background: transparent; }"));
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(24, 18, 24, 12);
    col->setSpacing(12);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);

    auto* title = new QLabel(QStringLiteral("Print Product Labels"), content);
    title->setStyleSheet(QStringLiteral("font-size: 24px; font-weight: 800; color: #0f172a;"));
    col->addWidget(title);
    auto* subtitle =
        new QLabel(QStringLiteral("Select products, choose a label format, and print labels in a few clicks."), content);
    subtitle->setStyleSheet(QStringLiteral("font-size: 13px; color: #64748b;"));
    col->addWidget(subtitle);

    // Search box.
    auto* searchFrame = new QFrame(content);
    searchFrame->setObjectName(QStringLiteral("labelSearchFrame"));
    searchFrame->setStyleSheet(QStringLiteral(
        "QFrame#labelSearchFrame { background: white; border: 1px solid #dbe5f3; border-radius: 14px; }"));
    auto* searchRow = new QHBoxLayout(searchFrame);
    searchRow->setContentsMargins(12, 10, 12, 10);
    auto* addCaption = new QLabel(QStringLiteral("+ Add Product"), searchFrame);
    addCaption->setMinimumWidth(110);
    addCaption->setStyleSheet(QStringLiteral("font-weight: 800; color: #1d4ed8; font-size: 14px;"));
    searchRow->addWidget(addCaption);
    searchEdit = new QLineEdit(searchFrame);
    searchEdit->setObjectName(QStringLiteral("labelSearch"));
    searchEdit->setPlaceholderText(QStringLiteral("Search by product name, SKU or barcode..."));
    searchEdit->setClearButtonEnabled(true);
    searchRow->addWidget(searchEdit, 1);
    clearListButton = new QPushButton(QStringLiteral("Clear List"), searchFrame);
    clearListButton->setStyleSheet(QStringLiteral(
        "QPushButton { background: #fef2f2; color: #b91c1c; border: 1px solid #fecaca; border-radius: 6px;"
        " padding: 6px 14px; font-weight: 700; }"));
    searchRow->addWidget(clearListButton);
    col->addWidget(searchFrame);

    // The chosen products.
    itemsTable = new QTableWidget(0, 6, content);
    itemsTable->setObjectName(QStringLiteral("labelItemsTable"));
    itemsTable->setHorizontalHeaderLabels({QStringLiteral("Product Name with Code"), QStringLiteral("SKU"),
                                           QStringLiteral("Price"), QStringLiteral("Available"),
                                           QStringLiteral("Quantity"), QStringLiteral("Delete")});
    itemsTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    itemsTable->setSelectionMode(QAbstractItemView::SingleSelection);
    itemsTable->setCursor(Qt::PointingHandCursor);
    // Cells are read-only; the copies are changed through the editor widget in column 4, which
    // this setting does not affect.
    itemsTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    itemsTable->setAlternatingRowColors(true);
    itemsTable->setShowGrid(false);
    itemsTable->verticalHeader()->setVisible(false);
    itemsTable->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    itemsTable->verticalHeader()->setDefaultSectionSize(42);
    itemsTable->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    // Widths of columns 1 to 5, hence the index c - 1 below: column 1 gets 110 and column 5 gets
    // 90. Column 0 stretches over what is left.
    const int widths[] = {110, 100, 100, 130, 90};
    for (int c = 1; c <= 5; ++c) {
        itemsTable->horizontalHeader()->setSectionResizeMode(c, QHeaderView::Fixed);
        itemsTable->setColumnWidth(c, widths[c - 1]);
    }
    itemsTable->setMinimumHeight(180);
    itemsTable->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::MinimumExpanding);
    col->addWidget(itemsTable, 1);

    // 1. Format.
    auto* formatBox = new QGroupBox(QStringLiteral("1. Choose Label Format"), content);
    auto* formatRow = new QHBoxLayout(formatBox);
    formatRow->setContentsMargins(12, 10, 12, 10);
    formatRow->addWidget(new QLabel(QStringLiteral("Page Layout"), formatBox));
    printModeCombo = new QComboBox(formatBox);
    // The position of an entry is the format's number. kRollFormat is compared with the current
    // index, so inserting or reordering entries would move the roll away from that number.
    printModeCombo->addItems({QStringLiteral("40 per sheet (A4)  \u2014  1.79\" \u00D7 1.00\""),
                              QStringLiteral("30 per sheet (A4)  \u2014  2.20\" \u00D7 1.10\""),
                              QStringLiteral("24 per sheet (A4)  \u2014  2.50\" \u00D7 1.25\""),
                              QStringLiteral("Thermal roll (continuous)  \u2014  38 \u00D7 25 mm  (gap 2 mm)")});
    printModeCombo->setCurrentIndex(kRollFormat);
    formatRow->addWidget(printModeCombo, 1);
    totalLabelsLabel = new QLabel(QStringLiteral("Total labels to print: 0"), formatBox);
    totalLabelsLabel->setStyleSheet(QStringLiteral("font-weight: 700; color: #163a70;"));
    formatRow->addWidget(totalLabelsLabel);
    col->addWidget(formatBox);

    // 2. Content.
    auto* contentBox = new QGroupBox(QStringLiteral("2. What should appear on the label?"), content);
    QGridLayout* contentGrid = labelGroupGrid(contentBox);
    contentGrid->setColumnStretch(1, 1);
    showCompanyCheck = new QCheckBox(QStringLiteral("Site name"), contentBox);
    companyNameEdit = new QLineEdit(contentBox);
    companyNameEdit->setMaximumWidth(180);
    showItemNameCheck = new QCheckBox(QStringLiteral("Product name"), contentBox);
    showSkuTextCheck = new QCheckBox(QStringLiteral("Product code"), contentBox);
    showPriceCheck = new QCheckBox(QStringLiteral("Price"), contentBox);
    currencySymbolEdit = new QLineEdit(kLabelCurrencyPrefix, contentBox);
    currencySymbolEdit->setMaximumWidth(55);
    showBarcodeCheck = new QCheckBox(QStringLiteral("Barcode"), contentBox);
    showBarcodeTextCheck = new QCheckBox(QStringLiteral("Code under barcode"), contentBox);
    for (QCheckBox* box : {showCompanyCheck, showItemNameCheck, showSkuTextCheck, showPriceCheck, showBarcodeCheck,
                           showBarcodeTextCheck})
        box->setChecked(true);
    contentGrid->addWidget(showCompanyCheck, 0, 0);
    contentGrid->addWidget(companyNameEdit, 0, 1);
    contentGrid->addWidget(showItemNameCheck, 0, 2);
    contentGrid->addWidget(showSkuTextCheck, 0, 3);
    contentGrid->addWidget(showPriceCheck, 1, 0);
    contentGrid->addWidget(currencySymbolEdit, 1, 1);
    contentGrid->addWidget(showBarcodeCheck, 1, 2);
    contentGrid->addWidget(showBarcodeTextCheck, 1, 3);
    col->addWidget(contentBox);

    // 3. Roll size and calibration.
    rollCalibBox = new QGroupBox(QStringLiteral("3. Roll Label Size && Calibration"), content);
    QGridLayout* rollGrid = labelGroupGrid(rollCalibBox);
    // The input fields stand in the odd columns and share the free width, while the captions in
    // the even columns keep their natural size.
    for (int c : {1, 3, 5})
        rollGrid->setColumnStretch(c, 1);
    labelWidthSpin = makeLabelMmSpin(rollCalibBox, 15, 200, 45);
    labelHeightSpin = makeLabelMmSpin(rollCalibBox, 10, 150, 25);
    verticalGapSpin = makeLabelMmSpin(rollCalibBox, 0, 20, 2);
    offsetXSpin = makeLabelMmSpin(rollCalibBox, -20, 20, 0);
    offsetYSpin = makeLabelMmSpin(rollCalibBox, -20, 20, 0);
    // The shifts are fine adjustments, so they move in half millimetres and hold one decimal: an
    // entry of 1.5 is kept as it is. Negative values are allowed by the range of -20 to 20.
    for (QDoubleSpinBox* shift : {offsetXSpin, offsetYSpin}) {
        shift->setDecimals(1);
        shift->setSingleStep(0.5);
    }
    pitchIncludesGapCheck = new QCheckBox(QStringLiteral("Feed = label + gap"), rollCalibBox);
    pitchIncludesGapCheck->setChecked(true);
    rollGrid->addWidget(new QLabel(QStringLiteral("Width"), rollCalibBox), 0, 0);
    rollGrid->addWidget(labelWidthSpin, 0, 1);
    rollGrid->addWidget(new QLabel(QStringLiteral("Height"), rollCalibBox), 0, 2);
    rollGrid->addWidget(labelHeightSpin, 0, 3);
    rollGrid->addWidget(new QLabel(QStringLiteral("Gap"), rollCalibBox), 0, 4);
    rollGrid->addWidget(verticalGapSpin, 0, 5);
    rollGrid->addWidget(new QLabel(QStringLiteral("Shift X"), rollCalibBox), 1, 0);
    rollGrid->addWidget(offsetXSpin, 1, 1);
    rollGrid->addWidget(new QLabel(QStringLiteral("Shift Y"), rollCalibBox), 1, 2);
    rollGrid->addWidget(offsetYSpin, 1, 3);
    rollGrid->addWidget(pitchIncludesGapCheck, 1, 4, 1, 2);
    col->addWidget(rollCalibBox);
    col->addStretch();

    offsetXSpin->setToolTip(
        QStringLiteral("Content too far RIGHT -> enter a negative value. Too far LEFT -> positive."));
    offsetYSpin->setToolTip(QStringLiteral("Content too LOW -> enter a negative value. Too HIGH -> positive."));
    pitchIncludesGapCheck->setToolTip(
        QStringLiteral("ON: each page is (height + gap) so the printer feeds exactly one label pitch.\n"
                       "OFF: page = label height only (use when the driver's gap sensor is enabled)."));

    // Values the layout reads that the page does not show: the A4 grid and margins follow
    // from the chosen format.
    drawBorderCheck = new QCheckBox(this);
    drawBorderCheck->hide();
    horizontalGapSpin = makeLabelMmSpin(this, 0, 20, 2);
    marginTopSpin = makeLabelMmSpin(this, 0, 40, 8);
    marginLeftSpin = makeLabelMmSpin(this, 0, 40, 8);
    autoGridCheck = new QCheckBox(this);
    autoGridCheck->setChecked(true);
    // Four columns by ten rows make 40 labels, which agrees with the first A4 format in the list.
    columnsSpin = makeLabelCountSpin(this, 1, 20, 4);
    rowsSpin = makeLabelCountSpin(this, 1, 30, 10);
    skipLabelsSpin = makeLabelCountSpin(this, 0, kLabelMaxCopies, 0);
    copiesSpin = makeLabelCountSpin(this, 1, kLabelMaxCopies, 1);
    useStockAsCopiesCheck = new QCheckBox(this);
    rollOptionsBox = new QWidget(this);
    a4OptionsBox = new QWidget(this);
    preview = new QLabel(this);
    // Being children of the page without a layout, these widgets would appear at its top left
    // corner if they were not hidden. The list type is spelled out because the pointers have
    // different classes and the compiler could not deduce a common one. drawBorderCheck is already
    // hidden above.
    for (QWidget* w : std::initializer_list<QWidget*>{horizontalGapSpin, marginTopSpin, marginLeftSpin, autoGridCheck,
                                                      columnsSpin, rowsSpin, skipLabelsSpin, copiesSpin,
                                                      useStockAsCopiesCheck, rollOptionsBox, a4OptionsBox, preview})
        w->hide();

    // Actions bar, outside the scroll area so it never scrolls away.
    auto* actions = new QWidget(this);
    actions->setObjectName(QStringLiteral("labelActionsBar"));
    // Makes the plain QWidget paint the background and the top border given in its style sheet.
    actions->setAttribute(Qt::WA_StyledBackground, true);
    actions->setStyleSheet(
        QStringLiteral("QWidget#labelActionsBar { background: #f8fafc; border-top: 1px solid #e2e8f0; }"));
    auto* actionRow = new QHBoxLayout(actions);
    actionRow->setContentsMargins(24, 12, 24, 16);
    actionRow->setSpacing(10);
    printButton = new QPushButton(QStringLiteral("\U0001F5A8  Print Labels"), actions);
    printButton->setStyleSheet(QStringLiteral(
        "QPushButton { background: #2563eb; color: white; border: none; border-radius: 9px; padding: 10px 30px;"
        " font-size: 14px; font-weight: 800; } QPushButton:hover { background: #1d4ed8; }"));
    printButton->setToolTip(
        QStringLiteral("Opens a full print preview (like the web version). From the preview you can print."));
    pdfButton = new QPushButton(QStringLiteral("Save PDF (Test)"), actions);
    pdfButton->setStyleSheet(QStringLiteral(
        "QPushButton { background: white; color: #2563eb; border: 1px solid #2563eb; border-radius: 9px;"
        " padding: 10px 24px; font-weight: 700; } QPushButton:hover { background: #eff6ff; }"));
    pdfButton->setToolTip(
        QStringLiteral("Render the labels with Qt's own PDF writer - no physical printer needed"));
    resetButton = new QPushButton(QStringLiteral("Reset"), actions);
    resetButton->setStyleSheet(QStringLiteral(
        "QPushButton { background: white; color: #475569; border: 1px solid #cbd5e1; border-radius: 9px;"
        " padding: 10px 24px; font-weight: 700; } QPushButton:hover { background: #f8fafc; }"));
    // Equal stretches before and after the buttons keep them in the middle of the bar.
    actionRow->addStretch();
    for (QPushButton* b : {printButton, pdfButton, resetButton}) {
        b->setMinimumHeight(44);
        actionRow->addWidget(b);
    }
    actionRow->addStretch();
    outer->addWidget(actions, 0);

    // The suggestion list floats over the page under the search field.
    suggestList = new QListWidget(this);
    suggestList->setObjectName(QStringLiteral("labelSuggestions"));
    // A click on an entry must not take the focus from the search field, because eventFilter hides
    // the list on FocusOut and the click would then find no list.
    suggestList->setFocusPolicy(Qt::NoFocus);
    // Without mouse tracking, itemEntered is sent only while a button is held, and the highlight
    // would not follow the pointer.
    suggestList->setMouseTracking(true);
    suggestList->setCursor(Qt::PointingHandCursor);
    suggestList->setSelectionMode(QAbstractItemView::SingleSelection);
    suggestList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // positionSuggestList reads this limit back when it works out the height; longer lists scroll.
    suggestList->setMaximumHeight(220);
    suggestList->setStyleSheet(QStringLiteral(
        "QListWidget { background: white; border: 1px solid #93c5fd; border-radius: 8px; font-size: 13px; }"
        "QListWidget::item { padding: 7px 10px; }"
        "QListWidget::item:selected { background: #dbeafe; color: #1e3a8a; }"));
    suggestList->hide();
    // Lets eventFilter see the arrow and Escape keys before the line edit does.
    searchEdit->installEventFilter(this);

    suggestTimer = new QTimer(this);
    // Fires once per pause. Every start of a running timer begins the wait again, so a quick
    // series of keys leads to one search after the last of them.
    suggestTimer->setSingleShot(true);
    suggestTimer->setInterval(kSuggestDelayMs);
}

// Connects the controls to their handlers. It must run once and after buildPage; a second run
// would double the connections, and one click on an entry would then be handled twice.
void LabelPrintWidget::connectControls()
{
    connect(searchEdit, &QLineEdit::textChanged, this, &LabelPrintWidget::onSearchTextChanged);
    connect(searchEdit, &QLineEdit::returnPressed, this, &LabelPrintWidget::onSearchReturn);
    connect(suggestTimer, &QTimer::timeout, this, &LabelPrintWidget::runSuggestions);
    // Hovering moves the current row, so mouse and arrow keys share one highlight and Enter takes
    // the entry that is shown as chosen.
    connect(suggestList, &QListWidget::itemEntered, this,
            [this](QListWidgetItem* item) { suggestList->setCurrentItem(item); });
    connect(suggestList, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { addProductFromSuggestionRow(suggestList->row(item)); });
    connect(clearListButton, &QPushButton::clicked, this, [this] {
        clearRows();
        afterRowsChanged();
    });
    // Empties the list and the search and puts back format, content boxes and currency text. The
    // shop name and the calibration fields are not set here. Changing the format index runs
    // applyLabelFormat, but only if another format was chosen before.
    connect(resetButton, &QPushButton::clicked, this, [this] {
        clearRows();
        searchEdit->clear();
        afterRowsChanged();
        printModeCombo->setCurrentIndex(kRollFormat);
        for (QCheckBox* box : {showCompanyCheck, showItemNameCheck, showSkuTextCheck, showPriceCheck,
                               showBarcodeCheck, showBarcodeTextCheck})
            box->setChecked(true);
        currencySymbolEdit->setText(kLabelCurrencyPrefix);
    });
    connect(printButton, &QPushButton::clicked, this, &LabelPrintWidget::openPrintPreview);
    connect(pdfButton, &QPushButton::clicked, this, &LabelPrintWidget::savePdfTest);
    connect(printModeCombo, &QComboBox::currentIndexChanged, this, &LabelPrintWidget::applyLabelFormat);
    for (QCheckBox* box : {showCompanyCheck, showItemNameCheck, showSkuTextCheck, showPriceCheck, showBarcodeCheck})
        connect(box, &QCheckBox::toggled, this, &LabelPrintWidget::updatePreview);
    // Changing this number recalculates the totals but does not touch rows already listed.
    // addProductRow reads it when a new row is made.
    connect(copiesSpin, &QSpinBox::valueChanged, this, &LabelPrintWidget::recalcGridAndTotals);
    connect(useStockAsCopiesCheck, &QCheckBox::toggled, this, &LabelPrintWidget::onUseStockAsCopiesToggled);
    // Stores the calibration when one of its fields changes, but only while the roll is the chosen
    // format, so values set for an A4 sheet do not replace those of the roll. The lock lets code
    // fill the fields without writing them back.
    const auto saveIfRoll = [this] {
        if (!rollSettingsLock && printModeCombo->currentIndex() == kRollFormat)
            saveRollSettings();
    };
    for (QDoubleSpinBox* spin : {labelWidthSpin, labelHeightSpin, verticalGapSpin, offsetXSpin, offsetYSpin})
        connect(spin, &QDoubleSpinBox::valueChanged, this, saveIfRoll);
    connect(pitchIncludesGapCheck, &QCheckBox::toggled, this, saveIfRoll);
}

// Brings the page up to date without changing the chosen rows here. Open suggestions are dropped,
// since they may hold older prices or stock.
void LabelPrintWidget::refreshItems()
{
    suggestList->clear();
    suggestList->hide();
    loadBusinessName();
    recalcGridAndTotals();
    updatePreview();
}

// The name is read again at each showing, so a change made in the settings meanwhile appears here.
// A stored name replaces whatever was typed into the field.
void LabelPrintWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    loadBusinessName();
}

// Takes the first stored name that is not blank, with shop_name before business_name. With a
// closed database or no stored name the field keeps its present text.
void LabelPrintWidget::loadBusinessName()
{
    DatabaseManager& db = DatabaseManager::instance();
    if (!db.isOpen())
        return;
    for (const QString& key : {QStringLiteral("shop_name"), QStringLiteral("business_name")}) {
        const QString value = db.branchSetting(key);
        if (!value.trimmed().isEmpty()) {
            companyNameEdit->setText(value);
            return;
        }
    }
}

// ---- Search

void LabelPrintWidget::onSearchTextChanged(const QString& text)
{
    // Typing only looks for suggestions, after a pause: a code is taken whole when Enter
    // ends it, so a short code never wins over a longer one still being scanned.
    // Entries of an older text would be chosen by Enter as if they were this one's.
    suggestList->clear();
    suggestList->hide();
    // Blanks alone count as no text. The timer has to be stopped here, or a wait begun by an
    // earlier letter would still end in a search.
    if (text.trimmed().isEmpty()) {
        suggestTimer->stop();
        return;
    }
    // Starting a timer that is already running resets it, so the pause counts from the latest
    // change.
    suggestTimer->start();
}

// Enter tries three things in turn: a product or variant with exactly this code, then a search
// that is still waiting for the pause, then the highlighted suggestion. If the list was closed
// with Escape and no code matches, nothing is added.
void LabelPrintWidget::onSearchReturn()
{
    const QString term = searchEdit->text().trimmed();
    if (term.isEmpty())
        return;
    if (addExactCode(term))
        return;
    if (suggestTimer->isActive()) {
        // Enter came before the pause: show what the whole text finds, and let the user
        // choose, rather than adding a product chosen from an older part of the text.
        suggestTimer->stop();
        runSuggestions();
        return;
    }
    if (suggestList->isVisible() && suggestList->count() > 0) {
        // runSuggestions selects row 0, so a current row normally exists; without one the first
        // entry is taken.
        const int row = suggestList->currentRow();
        addProductFromSuggestionRow(row >= 0 ? row : 0);
    }
}

// Adds the product or variant whose code is the given term and returns true, or returns false and
// leaves the search text alone. Variants are asked first, so a variant's code adds that one
// variant, while a product's code goes through addProduct and may bring in its whole set of
// variants.
bool LabelPrintWidget::addExactCode(const QString& term)
{
    DatabaseManager& db = DatabaseManager::instance();
    const QVariantMap variant = Variant::VariantService::instance().resolveBarcodeOrSku(term);
    // An empty record gives 0 here, so the test also covers the case of no match.
    if (variant.value(QStringLiteral("id")).toInt() > 0) {
        const int itemId = variant.value(QStringLiteral("item_id")).toInt();
        const QVariantMap item = db.getItem(itemId);
        QString name = labelRecordText(variant, "item_name");
        if (name.isEmpty())
            name = labelRecordText(item, "name");
        // A variant without a barcode uses its SKU as the code to print; addProduct applies the
        // same rule.
        QString barcode = labelRecordText(variant, "barcode").trimmed();
        if (barcode.isEmpty())
            barcode = labelRecordText(variant, "sku");
        addProductRow(itemId, variant.value(QStringLiteral("id")).toInt(), name, labelRecordText(variant, "sku"), barcode,
                      labelRecordText(variant, "size"), labelRecordText(variant, "color"),
                      variant.value(QStringLiteral("sale_price")).toDouble(),
                      variant.value(QStringLiteral("stock")).toDouble(), labelRecordText(item, "unit_short"),
                      item.value(QStringLiteral("conversion_rate")).toDouble(), labelRecordText(item, "secondary_unit_short"));
        // Clearing the field runs onSearchTextChanged with an empty text, which empties the
        // suggestion list and stops the timer. Nothing more has to be tidied up here.
        searchEdit->clear();
        return true;
    }
    // The sale screen's code look-up (the current branch's products); a service has no
    // label, and the code must match as typed.
    const QVariantMap item = db.posItemByCode(term);
    if (item.isEmpty() || labelRecordText(item, "item_type") == QLatin1String("Service"))
        return false;
    // The comparison respects upper and lower case: the term ab1 does not take a product coded
    // AB1. Enter then goes on to the suggestions, where the user can choose it.
    if (labelRecordText(item, "sku") != term && labelRecordText(item, "barcode") != term && labelRecordText(item, "item_code") != term)
        return false;
    addProduct(item.value(QStringLiteral("id")).toInt(), labelRecordText(item, "name"), labelRecordText(item, "sku"),
               item.value(QStringLiteral("sale_price")).toDouble(), item.value(QStringLiteral("stock")).toDouble(),
               labelRecordText(item, "unit_short"), item.value(QStringLiteral("conversion_rate")).toDouble(),
               labelRecordText(item, "secondary_unit_short"));
    searchEdit->clear();
    return true;
}

// Fills and opens the list for the current search text, or hides it when the text is blank or
// nothing is found. It runs when the timer ends and directly from onSearchReturn.
void LabelPrintWidget::runSuggestions()
{
    suggestList->clear();
    const QString term = searchEdit->text().trimmed();
    if (term.isEmpty()) {
        suggestList->hide();
        return;
    }
    // The sale screen's product search: the current branch's active products in name
    // order, read through its list index. Services are passed over, reading on until the
    // list is full or the matches end.
    DatabaseManager& db = DatabaseManager::instance();
    // Pages are twice as long as the list, so some services can be skipped without another query.
    // If 20 of the first 24 matches are services, 4 entries are added and the next page is read
    // from offset 24.
    constexpr int kPage = 2 * kLabelSuggestionLimit;
    int offset = 0;
    while (suggestList->count() < kLabelSuggestionLimit) {
        const QList<QVariantMap> page = db.posItemsPage(0, term, kPage, offset);
        for (const QVariantMap& row : page) {
            if (labelRecordText(row, "item_type") == QLatin1String("Service"))
                continue;
            const QString name = labelRecordText(row, "name");
            const QString sku = labelRecordText(row, "sku");
            auto* entry = new QListWidgetItem(QStringLiteral("%1 - %2").arg(name, sku));
            entry->setData(kLabelSuggestItemId, row.value(QStringLiteral("id")).toInt());
            entry->setData(kLabelSuggestName, name);
            entry->setData(kLabelSuggestSku, sku);
            entry->setData(kLabelSuggestPrice, row.value(QStringLiteral("sale_price")).toDouble());
            entry->setData(kLabelSuggestStock, row.value(QStringLiteral("stock")).toDouble());
            entry->setData(kLabelSuggestUnit, labelRecordText(row, "unit_short"));
            entry->setData(kLabelSuggestRate, row.value(QStringLiteral("conversion_rate")).toDouble());
            entry->setData(kLabelSuggestSecondUnit, labelRecordText(row, "secondary_unit_short"));
            // The list takes ownership of the entry, and a later clear deletes it.
            suggestList->addItem(entry);
            if (suggestList->count() == kLabelSuggestionLimit)
                break;
        }
        // A page that is not full is the last one. If the matches end exactly at a page boundary,
        // the next page comes back empty and ends the loop here.
        if (page.size() < kPage)
            break;
        offset += kPage;
    }
    if (suggestList->count() == 0) {
        suggestList->hide();
        return;
    }
    // Preselects the first entry so that Enter or an arrow key has a row to start from.
    suggestList->setCurrentRow(0);
    positionSuggestList();
    suggestList->show();
    // The list overlaps the scroll area, which is its sibling, and has to be in front of it.
    suggestList->raise();
}

// Places the list 2 px under the search field, at least 320 px wide. The height allows 34 px per
// entry plus 8: three entries need 110 px, while twelve would need 416 and are held to the maximum
// of 220. It must be called after the list is filled, as the height depends on the count.
void LabelPrintWidget::positionSuggestList()
{
    if (!suggestList || !searchEdit)
        return;
    const QPoint topLeft = searchEdit->mapTo(this, QPoint(0, searchEdit->height() + 2));
    const int width = std::max(searchEdit->width(), 320);
    const int height = std::min(suggestList->maximumHeight(), 34 * suggestList->count() + 8);
    suggestList->setGeometry(topLeft.x(), topLeft.y(), width, height);
}

// Steers the open suggestion list from the search field, which keeps the focus throughout.
// Returning true consumes the key, so the line edit does not act on it as well. Enter is not
// handled here; it reaches onSearchReturn through returnPressed.
bool LabelPrintWidget::eventFilter(QObject* obj, QEvent* event)
{
    if (obj != searchEdit || !suggestList)
        return QWidget::eventFilter(obj, event);
    if (event->type() == QEvent::KeyPress && suggestList->isVisible() && suggestList->count() > 0) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        const int current = suggestList->currentRow();
        const int last = suggestList->count() - 1;
        if (key == Qt::Key_Down) {
            // The selection stops at the last entry and does not wrap; from no selection it goes
            // to the first. The Up key stops at row 0 in the same way.
            suggestList->setCurrentRow(current < 0 ? 0 : std::min(current + 1, last));
            return true;
        }
        if (key == Qt::Key_Up) {
            suggestList->setCurrentRow(current < 0 ? 0 : std::max(current - 1, 0));
            return true;
        }
        if (key == Qt::Key_Escape) {
            suggestList->hide();
            return true;
        }
    }
    // The list is only hidden, not emptied. The event is still passed on, since the line edit
    // needs it for its own focus handling.
    if (event->type() == QEvent::FocusOut)
        suggestList->hide();
    return QWidget::eventFilter(obj, event);
}

// Adds the product behind one suggestion. A row outside the list or an entry without a valid id is
// ignored, and the list then stays as it is.
void LabelPrintWidget::addProductFromSuggestionRow(int row)
{
    if (!suggestList || row < 0 || row >= suggestList->count())
        return;
    const QListWidgetItem* entry = suggestList->item(row);
    const int itemId = entry->data(kLabelSuggestItemId).toInt();
    if (itemId <= 0)
        return;
    // The values are copied out before the list is cleared, because clear deletes the entry they
    // are read from.
    const QString name = entry->data(kLabelSuggestName).toString();
    const QString sku = entry->data(kLabelSuggestSku).toString();
    const double price = entry->data(kLabelSuggestPrice).toDouble();
    const double stock = entry->data(kLabelSuggestStock).toDouble();
    const QString unit = entry->data(kLabelSuggestUnit).toString();
    const double rate = entry->data(kLabelSuggestRate).toDouble();
    const QString secondUnit = entry->data(kLabelSuggestSecondUnit).toString();
    suggestList->hide();
    suggestList->clear();
    {
        // With the signals blocked onSearchTextChanged does not run, which is why this method
        // hides and clears the list and stops the timer itself. The block ends with the braces,
        // before the product is added.
        const QSignalBlocker block(searchEdit);
        searchEdit->clear();
    }
    suggestTimer->stop();
    addProduct(itemId, name, sku, price, stock, unit, rate, secondUnit);
    // Puts the cursor back into the field so the next product can be typed or scanned straight
    // away.
    searchEdit->setFocus();
}

// ---- Rows

void LabelPrintWidget::addProduct(int itemId, const QString& name, const QString& sku, double price, double stock,
                                  const QString& unit, double conversionRate, const QString& secondaryUnit)
{
    // A product with variants gets one row per variant, and the others get a single row. If
    // variants are reported but the list comes back empty, the product still gets its single row,
    // so choosing it has an effect.
    const Variant::VariantService& variants = Variant::VariantService::instance();
    if (variants.itemHasVariants(itemId)) {
        const QList<QVariantMap> list = variants.variantsForItem(itemId, true);
        if (!list.isEmpty()) {
            for (const QVariantMap& v : list) {
                QString barcode = labelRecordText(v, "barcode").trimmed();
                if (barcode.isEmpty())
                    barcode = labelRecordText(v, "sku");
                // A variant without a price of its own takes the product's: with a product price
                // of 250, a variant at 0 is listed at 250 and one at 300 keeps 300.
                const double own = v.value(QStringLiteral("sale_price")).toDouble();
                addProductRow(itemId, v.value(QStringLiteral("id")).toInt(), name, labelRecordText(v, "sku"), barcode,
                              labelRecordText(v, "size"), labelRecordText(v, "color"), own > 0 ? own : price,
                              v.value(QStringLiteral("stock")).toDouble(), unit, conversionRate, secondaryUnit);
            }
            afterRowsChanged();
            return;
        }
    }
    // Variant id 0 marks the plain product, and its SKU serves as the barcode text too.
    addProductRow(itemId, 0, name, sku, sku, QString(), QString(), price, stock, unit, conversionRate, secondaryUnit);
}

// Adds a row, or raises the copies of the row that already has this item and variant. That keeps
// the pair unique in the table, which removeRowFor relies on when it stops at the first match.
void LabelPrintWidget::addProductRow(int itemId, int variantId, const QString& name, const QString& sku,
                                     const QString& barcode, const QString& size, const QString& color, double price,
                                     double stock, const QString& unit, double conversionRate,
                                     const QString& secondaryUnit)
{
    for (int r = 0; r < itemsTable->rowCount(); ++r) {
        const QTableWidgetItem* key = itemsTable->item(r, 0);
        if (!key || key->data(kLabelRoleItemId).toInt() != itemId || key->data(kLabelRoleVariantId).toInt() != variantId)
            continue;
        itemsTable->selectRow(r);
        QSpinBox* copies = copiesSpinAt(r);
        // Adding a listed product again means one more label, so 3 copies become 4, up to the
        // maximum of 500. When the copies follow the stock, the number is left alone.
        if (!useStockAsCopiesCheck->isChecked() && copies && copies->value() < copies->maximum())
            copies->setValue(copies->value() + 1);
        afterRowsChanged();
        return;
    }

    const int r = itemsTable->rowCount();
    itemsTable->insertRow(r);
    // Size M and colour Red turn Shirt into "Shirt (M / Red)". The three texts go into one arg
    // call, so a percent sign with a digit in a product name is not taken for a place to fill.
    const QString shown = (size.isEmpty() && color.isEmpty()) ? name
                                                               : QStringLiteral("%1 (%2 / %3)").arg(name, size, color);
    auto* nameCell = new QTableWidgetItem(shown);
    nameCell->setData(kLabelRoleItemId, itemId);
    nameCell->setData(kLabelRoleVariantId, variantId);
    nameCell->setData(kLabelRoleSize, size);
    nameCell->setData(kLabelRoleColor, color);
    nameCell->setData(kLabelRoleBarcode, barcode);
    nameCell->setData(kLabelRolePlainName, name);
    itemsTable->setItem(r, 0, nameCell);
    itemsTable->setItem(r, 1, new QTableWidgetItem(sku));
    // QString::number writes a dot and no grouping whatever the system's language, so 1250.5 is
    // stored as 1250.50.
    itemsTable->setItem(r, 2, new QTableWidgetItem(QString::number(price, 'f', 2)));
    auto* stockCell = new QTableWidgetItem(UiStyle::stockQty(stock, unit, conversionRate, secondaryUnit));
    stockCell->setData(kLabelRoleWholeStock, labelWholeStock(stock));
    itemsTable->setItem(r, 3, stockCell);

    auto* editor = new QWidget(itemsTable);
    auto* editorRow = new QHBoxLayout(editor);
    editorRow->setContentsMargins(2, 0, 2, 0);
    editorRow->setSpacing(3);
    auto* minus = new QPushButton(QStringLiteral("\u2212"), editor);
    auto* copies = new UiStyle::ZeroAwareSpinBox(editor);
    auto* plus = new QPushButton(QStringLiteral("+"), editor);
    // Set before the value, so that a stock above 500 is cut to 500 on the next line.
    copies->setRange(1, kLabelMaxCopies);
    // With copies following the stock, 12.7 in stock gives 12 labels, and zero or negative stock
    // still gives 1. Otherwise the row starts with the number in copiesSpin.
    copies->setValue(useStockAsCopiesCheck->isChecked() ? std::max(1, labelWholeStock(stock)) : copiesSpin->value());
    copies->setButtonSymbols(QAbstractSpinBox::NoButtons);
    copies->setAlignment(Qt::AlignCenter);
    copies->setFixedWidth(56);
    // Overrides the page style's 36 px, so the field is as high as the 28 px buttons beside it and
    // fits the 42 px row.
    copies->setStyleSheet(QStringLiteral("QSpinBox { padding: 0px 2px; min-height: 28px; max-height: 28px; }"));
    for (QPushButton* step : {minus, plus}) {
        step->setFixedSize(28, 28);
        step->setCursor(Qt::PointingHandCursor);
        step->setStyleSheet(QLatin1String(kLabelStepButtonStyle));
    }
    editorRow->addWidget(minus);
    editorRow->addWidget(copies);
    editorRow->addWidget(plus);
    // Connected after the starting value is set, so the totals are not recalculated while the row
    // is incomplete. afterRowsChanged at the end does it once the editor is in the table.
    connect(copies, &QSpinBox::valueChanged, this, [this] {
        recalcGridAndTotals();
        updatePreview();
    });
    // The steps stay within the range of the spin box: minus stops at 1 and does not remove the
    // row, plus stops at 500.
    connect(minus, &QPushButton::clicked, copies, &QSpinBox::stepDown);
    connect(plus, &QPushButton::clicked, copies, &QSpinBox::stepUp);
    // The table owns the editor from here and deletes it with the row. copiesSpinAt looks for the
    // spin box inside this cell.
    itemsTable->setCellWidget(r, 4, editor);

    auto* remove = new QPushButton(QStringLiteral("Remove"), itemsTable);
    remove->setMinimumHeight(28);
    // The button remembers the key and not the row number, because removing a row above it would
    // shift the numbers.
    connect(remove, &QPushButton::clicked, this, [this, itemId, variantId] { removeRowFor(itemId, variantId); });
    itemsTable->setCellWidget(r, 5, remove);

    itemsTable->selectRow(r);
    afterRowsChanged();
}

// Looks up the row by its key at the moment of the click. An unknown key removes nothing, and the
// totals are refreshed in either case.
void LabelPrintWidget::removeRowFor(int itemId, int variantId)
{
    for (int r = 0; r < itemsTable->rowCount(); ++r) {
        const QTableWidgetItem* key = itemsTable->item(r, 0);
        if (key && key->data(kLabelRoleItemId).toInt() == itemId && key->data(kLabelRoleVariantId).toInt() == variantId) {
            itemsTable->removeRow(r);
            break;
        }
    }
    afterRowsChanged();
}

// Drops the rows with their cell widgets and keeps the headers. It does not refresh the totals, so
// callers follow it with afterRowsChanged, either at once or after adding new rows.
void LabelPrintWidget::clearRows()
{
    itemsTable->setRowCount(0);
}

// The common last step after a change to the list: the totals are worked out first and the preview
// is updated after them.
void LabelPrintWidget::afterRowsChanged()
{
    recalcGridAndTotals();
    updatePreview();
}

// Returns the copies field of a row, or null if the cell has no widget. It accepts a spin box
// placed directly in the cell as well as one inside the editor with the step buttons. Callers must
// check the result.
QSpinBox* LabelPrintWidget::copiesSpinAt(int row) const
{
    QWidget* cell = itemsTable->cellWidget(row, 4);
    if (!cell)
        return nullptr;
    if (auto* spin = qobject_cast<QSpinBox*>(cell))
        return spin;
    return cell->findChild<QSpinBox*>();
}

// Switching on sets the rows to their whole stock and locks the general number of copies.
// Switching off unlocks that number and leaves the rows as they are, so the earlier copies do not
// come back.
void LabelPrintWidget::onUseStockAsCopiesToggled(bool checked)
{
    copiesSpin->setEnabled(!checked);
    if (checked) {
        for (int r = 0; r < itemsTable->rowCount(); ++r) {
            QSpinBox* copies = copiesSpinAt(r);
            const QTableWidgetItem* stock = itemsTable->item(r, 3);
            // A stored stock of -3 or 0 gives 1 copy, 40 gives 40, and 900 is cut to 500 by the
            // range of the field.
            if (copies && stock)
                copies->setValue(std::max(1, stock->data(kLabelRoleWholeStock).toInt()));
        }
    }
    recalcGridAndTotals();
}

// Replaces the list with one product, with one copy per row. This method does not open the print
// preview itself; it leaves the page filled and ready for it.
void LabelPrintWidget::printProductLabel(int itemId)
{
    if (itemId <= 0)
        return;
    // A service is accepted here: its label was asked for from its own product row.
    const QVariantMap item = DatabaseManager::instance().getItem(itemId);
    // The check stands before clearRows, so a missing or inactive product brings a warning and the
    // present list is kept.
    if (item.isEmpty() || item.value(QStringLiteral("is_active")).toInt() != 1) {
        Dialogs::warning(this, QStringLiteral("Label"), QStringLiteral("Product could not be found."));
        return;
    }
    clearRows();
    addProduct(itemId, labelRecordText(item, "name"), labelRecordText(item, "sku"), item.value(QStringLiteral("sale_price")).toDouble(),
               item.value(QStringLiteral("stock")).toDouble(), labelRecordText(item, "unit_short"),
               item.value(QStringLiteral("conversion_rate")).toDouble(), labelRecordText(item, "secondary_unit_short"));
    // New rows start with the general number of copies or with the stock, so they are set back to
    // 1 here. A product with three variants therefore ends up with three labels, one of each.
    for (int r = 0; r < itemsTable->rowCount(); ++r) {
        if (QSpinBox* copies = copiesSpinAt(r))
            copies->setValue(1);
    }
    afterRowsChanged();
}
