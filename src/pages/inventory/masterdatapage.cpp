/*
 * Builds the page for one kind of master record, with a layout chosen by the type. Warranties get
 * a row of figures, an inline form and one flat table. Categories, brands and units get a
 * searchable list on the left and a detail column on the right, to which brands add a models card
 * and units a conversions card. The constructor builds the widgets first and then calls reload(),
 * and each build method fetches the root layout that setupUI() has put on the page. Signals are
 * connected at the end of each build method, when the widgets they concern exist.
 */
#include "pages/inventory/masterdatapage.h"

#include "data/databasemanager.h"
#include "data/reports/backgroundread.h"
#include "pages/inventory/masterdatakit.h"
#include "pages/inventory/masterdatarows.h"
#include "ui/permissionguard.h"
#include "ui/uistyle.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QScrollArea>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace MasterDataKit;

namespace {

// These are bare declarations without a selector; card() wraps them in one before use.
const QString kCardStyle = QStringLiteral("background:#ffffff; border:1px solid #E5E7EB; border-radius:12px;");

// Names and captions pass through here as plain text, so characters such as < or & are shown as
// they are and not taken for markup.
QLabel* styledLabel(const QString& text, const QString& style)
{
    auto* l = new QLabel(text);
    l->setTextFormat(Qt::PlainText);
    l->setStyleSheet(style);
    return l;
}

// Makes a white rounded frame with a vertical layout and hands that layout back through the
// pointer, which must not be null. The frame owns the layout, so the caller only adds to it.
QFrame* card(const QString& name, QVBoxLayout** layout, const QMargins& margins, int spacing)
{
    auto* f = new QFrame;
    f->setObjectName(name);
    // The rule names the frame by its object name because QLabel is also a QFrame: a bare
    // declaration would draw the border around each label inside the card. The name "sideCard"
    // gives "QFrame#sideCard { ... }". Renaming the frame later would lose the style.
    f->setStyleSheet(QStringLiteral("QFrame#%1 { %2 }").arg(name, kCardStyle));
    auto* lay = new QVBoxLayout(f);
    lay->setContentsMargins(margins);
    lay->setSpacing(spacing);
    *layout = lay;
    return f;
}

// A tile of the unit or model figures: a capitalised caption above its value.
QFrame* tile(const QString& objectName, const QString& caption, const QMargins& margins, int valuePx,
             QLabel** value)
{
    auto* f = new QFrame;
    // Several tiles may share one object name, since the name only ties the frame to its style
    // rule. The value label gets its own name from the caller.
    f->setObjectName(objectName);
    f->setStyleSheet(QStringLiteral("QFrame#%1 { background:#F8FAFC; border:1px solid #E2E8F0; border-radius:10px; }")
                         .arg(objectName));
    auto* lay = new QVBoxLayout(f);
    lay->setContentsMargins(margins);
    lay->setSpacing(2);
    lay->addWidget(captionLabel(caption.toUpper(), QStringLiteral("#64748B"), 10, true));
    *value = styledLabel(QStringLiteral("—"), QStringLiteral("font-size:%1px; font-weight:700; color:#0F172A; "
                                                             "background:transparent; border:none;")
                                                  .arg(valuePx));
    // The value starts as a dash, so a tile shows no figure until one is set through the pointer
    // handed back.
    lay->addWidget(*value);
    return f;
}

// Sets up a table that is only read, for conversions and brand models. Rows cannot be selected,
// focused or edited, so what a row offers has to come through its ACTIONS column. Column sizes are
// left to the caller.
void setupFlatTable(QTableWidget* t, const QStringList& headers)
{
    t->setColumnCount(int(headers.size()));
    t->setHorizontalHeaderLabels(headers);
    t->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    t->horizontalHeader()->setFixedHeight(36);
    t->horizontalHeader()->setHighlightSections(false);
    t->setSelectionMode(QAbstractItemView::NoSelection);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setFocusPolicy(Qt::NoFocus);
    t->verticalHeader()->setVisible(false);
    t->setAlternatingRowColors(true);
    t->setShowGrid(false);
    t->setStyleSheet(QStringLiteral(
        "QTableWidget { background:#ffffff; border:1px solid #E5E7EB; border-radius:8px; "
        "alternate-background-color:#FAFBFD; font-size:13px; color:#111827; }"
        "QTableWidget::item { padding-left:10px; }"
        "QHeaderView::section { background:#F9FAFB; font-weight:700; font-size:11px; color:#475569; "
        "border:none; border-bottom:1px solid #E5E7EB; padding:0 10px; }"));
}

// Sets up a table whose rows can be selected whole. Unlike setupFlatTable() it keeps selection and
// focus, which the warranty table needs for its itemSelectionChanged handler.
void setupListTable(QTableWidget* t, const QStringList& headers)
{
    t->setColumnCount(int(headers.size()));
    t->setHorizontalHeaderLabels(headers);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->verticalHeader()->setVisible(false);
    t->setAlternatingRowColors(true);
    t->setShowGrid(false);
    t->setStyleSheet(QStringLiteral(
        "QTableWidget { background:#ffffff; border:1px solid #E5E7EB; border-radius:8px; }"
        "QHeaderView::section { background:#F9FAFB; font-weight:700; font-size:11px; color:#374151; "
        "border:none; padding:8px; }"));
}

// The %1 is the padding in pixels and has to be filled with arg() before the text is used as a
// stylesheet.
const QString kEmptyCard = QStringLiteral("background:#F8FAFC; border:2px dashed #CBD5E1; border-radius:12px; "
                                          "color:#64748B; font-size:12px; padding:%1px;");

} // namespace

// The type and loadWhenShown are stored before the body runs, so both are in place for setupUI()
// and reload(). The type chooses the widgets, and the widgets have to exist before reload().
MasterDataPage::MasterDataPage(MasterDataDialog::Type type, QWidget* parent, bool loadWhenShown)
    : QWidget(parent)
    , m_type(type)
    , m_loadWhenShown(loadWhenShown)
{
    setupUI();
    reload();
}

MasterDataPage::~MasterDataPage() = default;

// The same four tables as MasterDataDialog uses, keyed by that class's enum. A new type needs a
// case here, in titleText() and in fkColumn(); without one these return an empty string.
QString MasterDataPage::tableName() const
{
    switch (m_type) {
    case MasterDataDialog::Category: return QStringLiteral("categories");
    case MasterDataDialog::Brand: return QStringLiteral("brands");
    case MasterDataDialog::Unit: return QStringLiteral("units");
    case MasterDataDialog::Warranty: return QStringLiteral("warranties");
    }
    return {};
}

QString MasterDataPage::titleText() const
{
    switch (m_type) {
    case MasterDataDialog::Category: return QStringLiteral("Categories");
    case MasterDataDialog::Brand: return QStringLiteral("Brands");
    case MasterDataDialog::Unit: return QStringLiteral("Units");
    case MasterDataDialog::Warranty: return QStringLiteral("Warranty");
    }
    return {};
}

// Names the id column that goes with each table: the brands page, for example, gives "brand_id"
// where tableName() gives "brands".
QString MasterDataPage::fkColumn() const
{
    switch (m_type) {
    case MasterDataDialog::Category: return QStringLiteral("category_id");
    case MasterDataDialog::Brand: return QStringLiteral("brand_id");
    case MasterDataDialog::Unit: return QStringLiteral("unit_id");
    case MasterDataDialog::Warranty: return QStringLiteral("warranty_id");
    }
    return {};
}

void MasterDataPage::setupUI()
{
    setObjectName(QStringLiteral("masterDataPage"));
    // The rule is tied to the page's object name so that the grey background does not spread to
    // the widgets inside it.
    setStyleSheet(QStringLiteral("QWidget#masterDataPage { background:#f4f6f9; }"));
    // The layout is installed on the page here, before either build method runs, because both
    // fetch it again through layout().
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(12, 10, 12, 10);
    root->setSpacing(10);
    if (m_type == MasterDataDialog::Warranty)
        setupUnitWarrantyTable();
    else
        setupCategoryBrandSplit();
}

// Builds the list and detail page for units as well as for categories and brands. The three share
// the header, the side list, the detail card and the hidden form; the flags below choose what
// differs. Pointers to parts a type does not have, such as btnAddModel outside the brand page, are
// not assigned here.
void MasterDataPage::setupCategoryBrandSplit()
{
    auto* root = qobject_cast<QVBoxLayout*>(layout());
    // Exactly one of these three is true, because setupUI() sends warranties elsewhere. That is
    // why the last branch of each choice below can stand for units without a test.
    const bool unit = m_type == MasterDataDialog::Unit;
    const bool brand = m_type == MasterDataDialog::Brand;
    const bool category = m_type == MasterDataDialog::Category;

    const QString subtitle = category ? QStringLiteral("Group your products into categories")
        : brand                       ? QStringLiteral("Organize products by brand")
                                      : QStringLiteral("Manage units and their default conversions");
    const QString placeholder = category ? QStringLiteral("Search categories")
        : brand                          ? QStringLiteral("Search brands")
                                         : QStringLiteral("Search units");
    const QString tip = category ? QStringLiteral("Add Category")
        : brand                  ? QStringLiteral("Add Brand")
                                 : QStringLiteral("Add Unit");

    // Header
    auto* header = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(styledLabel(titleText(), QStringLiteral("font-size:18px; font-weight:700; color:#111827;")));
    titles->addWidget(styledLabel(subtitle, QStringLiteral("font-size:12px; color:#6b7280;")));
    header->addLayout(titles);
    header->addStretch();
    countLabel = styledLabel(QString(), QStringLiteral("font-size:13px; font-weight:600; color:#6b7280;"));
    countLabel->setObjectName(QStringLiteral("countLabel"));
    header->addWidget(countLabel);
    root->addLayout(header);

    auto* splitter = new QSplitter(Qt::Horizontal);
    // Neither side can be dragged down to nothing, so the list and the details both stay
    // reachable.
    splitter->setChildrenCollapsible(false);
    root->addWidget(splitter, 1);

    // Left: search, add and the side list
    QVBoxLayout* sideLay = nullptr;
    // card() fills sideLay, so it can be used only after this call.
    QFrame* side = card(QStringLiteral("sideCard"), &sideLay, QMargins(10, 10, 10, 10), 8);
    splitter->addWidget(side);
    auto* searchRow = new QHBoxLayout;
    searchRow->setSpacing(8);
    sideSearch = new QLineEdit;
    sideSearch->setObjectName(QStringLiteral("sideSearch"));
    sideSearch->setPlaceholderText(placeholder);
    sideSearch->setClearButtonEnabled(true);
    MasterDataKit::styleField(sideSearch);
    searchRow->addWidget(sideSearch, 1);
    // Units get a button with text, the others a 36-pixel plus sign, which works out as an
    // 18-pixel glyph with a corner radius of 12. The tooltip set below names what the sign adds.
    btnAdd = unit ? primaryButton(QStringLiteral("+ Add Unit"))
                  : glyphButton(QStringLiteral("+"), 36, QStringLiteral("#2563EB"), QStringLiteral("#ffffff"),
                                QStringLiteral("#1D4ED8"));
    btnAdd->setObjectName(QStringLiteral("btnAdd"));
    btnAdd->setToolTip(tip);
    searchRow->addWidget(btnAdd);
    sideLay->addLayout(searchRow);

    sideList = new QListWidget;
    sideList->setObjectName(QStringLiteral("sideList"));
    sideList->setFrameShape(QFrame::NoFrame);
    // Unit rows mark the selection with a blue bar on the left. The unselected rule already
    // reserves those 3 pixels as a transparent border, so the text does not shift when a row is
    // chosen. The other lists mark the selection with a background colour alone.
    sideList->setStyleSheet(
        unit ? QStringLiteral("QListWidget { background:#ffffff; border:none; outline:none; }"
                              "QListWidget::item { padding:6px; border-radius:10px; margin:3px 0; "
                              "border-left:3px solid transparent; }"
                              "QListWidget::item:selected { background:#EFF6FF; border-left:3px solid #2563EB; "
                              "color:#111827; }"
                              "QListWidget::item:hover { background:#F8FAFC; }")
             : QStringLiteral("QListWidget { background:#ffffff; border:none; outline:none; }"
                              "QListWidget::item { padding:10px 8px; border-radius:8px; margin:2px 0; }"
                              "QListWidget::item:selected { background:#FEF3C7; color:#111827; }"
                              "QListWidget::item:hover { background:#F3F4F6; }"));
    // The rows are painted, their menus made when opened: no widgets a row.
    MasterDataRows::installOnList(sideList, [this](QMenu* menu, int row) { fillSideRowMenu(menu, row); }, 28);
    sideLay->addWidget(sideList, 1);

    // Right: the detail column in a scroll area
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("masterDataDetailScroll"));
    // The detail column follows the width of the scroll area. Since the horizontal scroll bar is
    // switched off, anything wider than the area could not be reached, so contents added here have
    // to shrink or wrap.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background:transparent; }"));
    splitter->addWidget(scroll);
    auto* right = new QWidget;
    right->setStyleSheet(QStringLiteral("background:transparent;"));
    auto* rightLay = new QVBoxLayout(right);
    // From here on the scroll area owns the column and everything placed in it.
    scroll->setWidget(right);
    // The unit column needs only a gap to the splitter; the others get margins on all sides.
    rightLay->setContentsMargins(unit ? QMargins(8, 0, 0, 0) : QMargins(16, 14, 16, 14));
    rightLay->setSpacing(12);

    QVBoxLayout* detailLay = nullptr;
    QFrame* detail = card(QStringLiteral("detailCard"), &detailLay, QMargins(18, 16, 18, 16), 12);
    rightLay->addWidget(detail);
    if (unit) {
        auto* top = new QHBoxLayout;
        top->setSpacing(12);
        auto* icon = new QLabel(QStringLiteral("📏"));
        icon->setFixedSize(46, 46);
        icon->setAlignment(Qt::AlignCenter);
        icon->setStyleSheet(QStringLiteral("background:#DBEAFE; border-radius:12px; font-size:22px; border:none;"));
        top->addWidget(icon);
        auto* col = new QVBoxLayout;
        col->setSpacing(2);
        detailTitle = styledLabel(QStringLiteral("Select a unit"),
                                  QStringLiteral("font-size:19px; font-weight:700; color:#0F172A; border:none;"));
        detailTitle->setObjectName(QStringLiteral("detailTitle"));
        col->addWidget(detailTitle);
        col->addWidget(styledLabel(QStringLiteral("Define how this unit converts into other units"),
                                   QStringLiteral("font-size:12px; color:#64748B; border:none;")));
        top->addLayout(col, 1);
        auto* badge = styledLabel(QStringLiteral("Base Unit"),
                                  QStringLiteral("background:#EFF6FF; color:#1D4ED8; border:1px solid #BFDBFE; "
                                                 "border-radius:10px; padding:3px 12px; font-size:11px; "
                                                 "font-weight:700;"));
        top->addWidget(badge, 0, Qt::AlignTop);
        detailLay->addLayout(top);
        auto* tiles = new QHBoxLayout;
        tiles->setSpacing(10);
        const QMargins m(14, 10, 14, 10);
        tiles->addWidget(tile(QStringLiteral("unitTile"), QStringLiteral("Short Name"), m, 18, &unitStatShort), 1);
        tiles->addWidget(tile(QStringLiteral("unitTile"), QStringLiteral("Conversions"), m, 18, &unitStatConversions),
                         1);
        tiles->addWidget(tile(QStringLiteral("unitTile"), QStringLiteral("Products Using"), m, 18, &unitStatProducts),
                         1);
        // The pointers are filled by the tile() calls above, so the labels can be named only now.
        // The tiles themselves all share the name "unitTile", and these names are what tells the
        // three values apart.
        unitStatShort->setObjectName(QStringLiteral("unitStatShort"));
        unitStatConversions->setObjectName(QStringLiteral("unitStatConversions"));
        unitStatProducts->setObjectName(QStringLiteral("unitStatProducts"));
        detailLay->addLayout(tiles);
        // Units show their figures in tiles and need no body text. The label is still made, and
        // kept hidden, so that detailBody points to a widget on each of these three pages.
        detailBody = new QLabel;
        detailBody->setVisible(false);
        detailLay->addWidget(detailBody);
    } else {
        auto* row = new QHBoxLayout;
        detailTitle = styledLabel(category ? QStringLiteral("Category Detail") : QStringLiteral("Brand Detail"),
                                  QStringLiteral("font-size:15px; font-weight:700; color:#111827; border:none;"));
        detailTitle->setObjectName(QStringLiteral("detailTitle"));
        row->addWidget(detailTitle);
        row->addStretch();
        detailLay->addLayout(row);
        detailBody = new QLabel(QStringLiteral("Select an item from the list"));
        detailBody->setObjectName(QStringLiteral("detailBody"));
        // This label reads its text as HTML, so a record's name has to be escaped before it is
        // placed in it. The title above is plain text and needs no such step.
        detailBody->setTextFormat(Qt::RichText);
        detailBody->setWordWrap(true);
        detailBody->setStyleSheet(QStringLiteral("font-size:13px; color:#374151; border:none;"));
        detailLay->addWidget(detailBody);
    }

    if (brand) {
        QVBoxLayout* modelsLay = nullptr;
        QFrame* models = card(QStringLiteral("modelsCard"), &modelsLay, QMargins(18, 16, 18, 16), 12);
        // The models card has a stretch of 2 against 1 for the product table below it, so it takes
        // about two thirds of the spare height.
        rightLay->addWidget(models, 2);
        auto* head = new QHBoxLayout;
        auto* col = new QVBoxLayout;
        col->setSpacing(2);
        col->addWidget(styledLabel(QStringLiteral("Brand Models"),
                                   QStringLiteral("font-size:15px; font-weight:700; color:#0F172A; border:none;")));
        col->addWidget(styledLabel(QStringLiteral("Model numbers of this brand with model-wise stock"),
                                   QStringLiteral("font-size:12px; color:#64748B; border:none;")));
        head->addLayout(col, 1);
        btnAddModel = primaryButton(QStringLiteral("+ Add Model"));
        btnAddModel->setObjectName(QStringLiteral("btnAddModel"));
        // A model belongs to a brand, so the button stays off while none is chosen.
        btnAddModel->setEnabled(false);
        head->addWidget(btnAddModel, 0, Qt::AlignTop);
        modelsLay->addLayout(head);
        auto* tiles = new QHBoxLayout;
        tiles->setSpacing(10);
        const QMargins m(14, 8, 14, 8);
        tiles->addWidget(tile(QStringLiteral("modelTile"), QStringLiteral("Total Models"), m, 17, &modelStatCount), 1);
        tiles->addWidget(tile(QStringLiteral("modelTile"), QStringLiteral("Total Stock"), m, 17, &modelStatStock), 1);
        tiles->addWidget(tile(QStringLiteral("modelTile"), QStringLiteral("Total Stock Value"), m, 17, &modelStatValue),
                         1);
        modelStatCount->setObjectName(QStringLiteral("modelStatCount"));
        modelStatStock->setObjectName(QStringLiteral("modelStatStock"));
        modelStatValue->setObjectName(QStringLiteral("modelStatValue"));
        modelsLay->addLayout(tiles);
        modelsTable = new QTableWidget;
        modelsTable->setObjectName(QStringLiteral("modelsTable"));
        // The column numbers used for sizing below follow this header order, with ACTIONS as
        // column 4.
        setupFlatTable(modelsTable, {QStringLiteral("MODEL NUMBER"), QStringLiteral("SHORT CODE"),
                                     QStringLiteral("STOCK"), QStringLiteral("STOCK VALUE"), QStringLiteral("ACTIONS")});
        QHeaderView* h = modelsTable->horizontalHeader();
        // The model number takes the width left over, the short code and the two stock columns fit
        // their contents, and the actions column keeps 110 pixels.
        h->setSectionResizeMode(0, QHeaderView::Stretch);
        for (int c = 1; c <= 3; ++c)
            h->setSectionResizeMode(c, QHeaderView::ResizeToContents);
        h->setSectionResizeMode(4, QHeaderView::Fixed);
        modelsTable->setColumnWidth(4, 110);
        modelsTable->verticalHeader()->setDefaultSectionSize(42);
        modelsTable->setMinimumHeight(170);
        modelsLay->addWidget(modelsTable, 1);
        // The notice shares the card with the table and has the same stretch, so whichever of the
        // two is visible fills the space. It starts hidden.
        modelsEmpty = new QLabel(QStringLiteral("No models yet\nSelect a brand and click “+ Add Model”."));
        modelsEmpty->setObjectName(QStringLiteral("modelsEmpty"));
        modelsEmpty->setTextFormat(Qt::PlainText);
        modelsEmpty->setAlignment(Qt::AlignCenter);
        modelsEmpty->setMinimumHeight(110);
        modelsEmpty->setStyleSheet(kEmptyCard.arg(10));
        modelsEmpty->setVisible(false);
        modelsLay->addWidget(modelsEmpty, 1);
    }

    // The inline form stays hidden: adding and editing run through the popup form.
    formBox = new QWidget;
    auto* formLay = new QHBoxLayout(formBox);
    formLay->setContentsMargins(0, 0, 0, 0);
    formLay->setSpacing(8);
    editName = new QLineEdit;
    editName->setPlaceholderText(QStringLiteral("Name *"));
    MasterDataKit::styleField(editName);
    formLay->addWidget(editName, 1);
    btnSave = primaryButton(QStringLiteral("Save"));
    btnCancel = secondaryButton(QStringLiteral("Cancel"));
    formLay->addWidget(btnSave);
    formLay->addWidget(btnCancel);
    formBox->setVisible(false);
    // On the unit page the form has no place in a layout, so the page is made its parent directly.
    // That way it is still deleted with the page, and it stays hidden instead of appearing as a
    // window of its own.
    if (!unit)
        rightLay->addWidget(formBox);
    else
        formBox->setParent(this);

    if (unit) {
        QVBoxLayout* convLay = nullptr;
        QFrame* conv = card(QStringLiteral("conversionCard"), &convLay, QMargins(18, 16, 18, 16), 12);
        rightLay->addWidget(conv, 1);
        auto* head = new QHBoxLayout;
        head->setSpacing(10);
        auto* col = new QVBoxLayout;
        col->setSpacing(2);
        auto* titleRow = new QHBoxLayout;
        titleRow->setSpacing(8);
        titleRow->addWidget(styledLabel(QStringLiteral("Conversions"),
                                        QStringLiteral("font-size:15px; font-weight:700; color:#0F172A; border:none;")));
        conversionCountPill = styledLabel(QStringLiteral("0"),
                                          QStringLiteral("background:#EEF2FF; color:#4338CA; border-radius:9px; "
                                                         "padding:1px 8px; font-size:11px; font-weight:700; "
                                                         "border:none;"));
        conversionCountPill->setObjectName(QStringLiteral("conversionCountPill"));
        conversionCountPill->setAlignment(Qt::AlignCenter);
        // The minimum width keeps the pill's shape around a single digit; longer counts widen it.
        conversionCountPill->setMinimumWidth(24);
        titleRow->addWidget(conversionCountPill);
        titleRow->addStretch();
        col->addLayout(titleRow);
        col->addWidget(styledLabel(QStringLiteral("Rates between this unit and other units"),
                                   QStringLiteral("font-size:12px; color:#64748B; border:none;")));
        head->addLayout(col, 1);
        btnAddConversion = primaryButton(QStringLiteral("+ Add Conversion"));
        btnAddConversion->setObjectName(QStringLiteral("btnAddConversion"));
        // A conversion starts from the chosen unit, so the button is off until there is one.
        btnAddConversion->setEnabled(false);
        head->addWidget(btnAddConversion, 0, Qt::AlignTop);
        convLay->addLayout(head);
        conversionTable = new QTableWidget;
        conversionTable->setObjectName(QStringLiteral("conversionTable"));
        setupFlatTable(conversionTable, {QStringLiteral("CONVERSION"), QStringLiteral("RATE"),
                                         QStringLiteral("SECONDARY UNIT"), QStringLiteral("ACTIONS")});
        QHeaderView* h = conversionTable->horizontalHeader();
        // The two text columns share what the fixed ones leave. In a table 650 pixels wide, the
        // rate takes 100 and the actions 150, so the conversion and secondary unit columns get 200
        // each.
        h->setSectionResizeMode(0, QHeaderView::Stretch);
        h->setSectionResizeMode(2, QHeaderView::Stretch);
        h->setSectionResizeMode(1, QHeaderView::Fixed);
        h->setSectionResizeMode(3, QHeaderView::Fixed);
        conversionTable->setColumnWidth(1, 100);
        conversionTable->setColumnWidth(3, 150);
        conversionTable->verticalHeader()->setDefaultSectionSize(48);
        convLay->addWidget(conversionTable, 1);
        // As with the models, this notice stands in the same layout as its table and starts
        // hidden; the two are meant to be shown in turn.
        conversionEmpty = new QLabel(QStringLiteral(
            "🔁\n\nNo conversions yet\nClick “+ Add Conversion” to define how this unit converts to another."));
        conversionEmpty->setObjectName(QStringLiteral("conversionEmpty"));
        conversionEmpty->setTextFormat(Qt::PlainText);
        conversionEmpty->setAlignment(Qt::AlignCenter);
        conversionEmpty->setWordWrap(true);
        conversionEmpty->setMinimumHeight(140);
        conversionEmpty->setStyleSheet(kEmptyCard.arg(12));
        conversionEmpty->setVisible(false);
        convLay->addWidget(conversionEmpty, 1);
    } else {
        auto* caption = captionLabel(category ? QStringLiteral("Category Products") : QStringLiteral("Brand Products"),
                                     QStringLiteral("#111827"), 13, true);
        caption->setStyleSheet(caption->styleSheet() + QStringLiteral(" margin-top:8px;"));
        rightLay->addWidget(caption);
        relatedProductsTable = new QTableWidget;
        relatedProductsTable->setObjectName(QStringLiteral("relatedProductsTable"));
        // The third column shows the other grouping: a category's products are listed with their
        // brand, and a brand's products with their category. Code that fills the rows has to make
        // the same choice.
        setupListTable(relatedProductsTable,
                       {QStringLiteral("PRODUCT"), QStringLiteral("SKU"),
                        category ? QStringLiteral("BRAND") : QStringLiteral("CATEGORY"), QStringLiteral("UNIT"),
                        QStringLiteral("STOCK")});
        relatedProductsTable->horizontalHeader()->setStretchLastSection(true);
        // More rows when the table is scrolled to its end.
        connect(relatedProductsTable->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
            // Reaching the maximum means the last row is in view. Appended rows raise the maximum,
            // so the user has to scroll to the new end before the next batch is asked for.
            if (value >= relatedProductsTable->verticalScrollBar()->maximum())
                appendRelatedProducts();
        });
        rightLay->addWidget(relatedProductsTable, 1);
    }

    // Extra width goes mostly to the detail side when the window grows.
    splitter->setStretchFactor(0, 2);
    splitter->setStretchFactor(1, 5);
    // These are starting proportions more than fixed widths, because the splitter scales them to
    // the space it has. Units get a wider list.
    splitter->setSizes({unit ? 300 : 260, 640});

    // The connections come last, so no handler runs while the page is half built.
    connect(sideList, &QListWidget::currentRowChanged, this, &MasterDataPage::onSideListSelected);
    // Each change of the search text, clearing it included, runs reload() again.
    connect(sideSearch, &QLineEdit::textChanged, this, &MasterDataPage::reload);
    connect(btnAdd, &QPushButton::clicked, this, &MasterDataPage::onAdd);
    // The button exists only on the brand page, and the one below only on the unit page;
    // connecting a null sender would only log a warning.
    if (btnAddModel)
        connect(btnAddModel, &QPushButton::clicked, this, &MasterDataPage::addBrandModelDialog);
    // The lambda is there to pass 0, since a direct connection would offer the button's checked
    // state as the argument.
    if (btnAddConversion)
        connect(btnAddConversion, &QPushButton::clicked, this, [this] { manageUnitConversions(0); });
}

// Only warranties come here; units use the split page. The figures stand on top, then the card
// with the inline form above the table. The form shares the card, so the table gives up height
// while the form is open.
void MasterDataPage::setupUnitWarrantyTable()
{
    auto* root = qobject_cast<QVBoxLayout*>(layout());

    auto* header = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(styledLabel(titleText(), QStringLiteral("font-size:18px; font-weight:700; color:#111827;")));
    titles->addWidget(styledLabel(QStringLiteral("Manage product warranty coverage"),
                                  QStringLiteral("font-size:12px; color:#6b7280;")));
    header->addLayout(titles);
    header->addStretch();
    btnAdd = primaryButton(QStringLiteral("+  Add Warranty"));
    btnAdd->setObjectName(QStringLiteral("btnAdd"));
    header->addWidget(btnAdd);
    root->addLayout(header);

    auto* stats = new QHBoxLayout;
    stats->setSpacing(12);
    // Makes one figure card, adds it to the row and sets the member passed by address. The cards
    // share the name "statCard" for their style, while each value label gets a name of its own.
    // The lambda captures by reference, which holds because it is called only inside this method.
    auto statCard = [&](const QString& caption, QLabel** value, const QString& name) {
        auto* f = new QFrame;
        f->setObjectName(QStringLiteral("statCard"));
        f->setStyleSheet(QStringLiteral("QFrame#statCard { background:#ffffff; border:1px solid #E5E7EB; "
                                        "border-radius:10px; }"));
        auto* lay = new QVBoxLayout(f);
        lay->setContentsMargins(14, 12, 14, 12);
        lay->addWidget(styledLabel(caption, QStringLiteral("font-size:11px; font-weight:600; color:#6B7280; "
                                                           "border:none;")));
        *value = styledLabel(QStringLiteral("0"),
                             QStringLiteral("font-size:22px; font-weight:700; color:#111827; border:none;"));
        (*value)->setObjectName(name);
        lay->addWidget(*value);
        stats->addWidget(f, 1);
    };
    statCard(QStringLiteral("Total Warranties"), &statTotal, QStringLiteral("statTotal"));
    statCard(QStringLiteral("Active"), &statActive, QStringLiteral("statActive"));
    statCard(QStringLiteral("Long-Term (1Y+)"), &statExtra, QStringLiteral("statExtra"));
    statCard(QStringLiteral("Products Covered"), &statProducts, QStringLiteral("statProducts"));
    root->addLayout(stats);

    QVBoxLayout* cardLay = nullptr;
    QFrame* body = card(QStringLiteral("warrantyCard"), &cardLay, QMargins(14, 12, 14, 12), 10);
    root->addWidget(body, 1);

    auto* wrap = new QFrame;
    wrap->setObjectName(QStringLiteral("warrantyFormWrap"));
    wrap->setStyleSheet(QStringLiteral("QFrame#warrantyFormWrap { background:#F8FAFC; border:1px solid #E2E8F0; "
                                       "border-radius:10px; }"));
    auto* wrapLay = new QVBoxLayout(wrap);
    wrapLay->setContentsMargins(12, 10, 12, 10);
    // The frame around the form is hidden as a whole, so its border and padding do not show as an
    // empty strip when the form is closed.
    wrap->setVisible(false);
    cardLay->addWidget(wrap);
    formBox = new QWidget;
    wrapLay->addWidget(formBox);
    formBox->setStyleSheet(QStringLiteral("QWidget { background:#F8FAFC; }"));
    // A child cannot appear while its parent is hidden, so opening the form means showing this
    // frame too. The property lets code that has only formBox find the frame. It is stored as a
    // QObject pointer, so the reader has to cast it back to a widget.
    formBox->setProperty("wrapFrame", QVariant::fromValue<QObject*>(wrap));
    auto* formLay = new QHBoxLayout(formBox);
    formLay->setContentsMargins(0, 0, 0, 0);
    formLay->setSpacing(10);
    editName = new QLineEdit;
    editName->setPlaceholderText(QStringLiteral("Warranty name *"));
    // fieldGroup() also styles the control and adds the red mark for required fields, so the
    // inputs here need no styleField() call.
    formLay->addWidget(fieldGroup(QStringLiteral("Name"), editName, true), 2);
    auto* spin = new UiStyle::ZeroAwareSpinBox;
    // The same limits and defaults as in MasterDataDialog: 1 to 120, starting at 12 months.
    spin->setRange(1, 120);
    spin->setValue(12);
    spinDuration = spin;
    formLay->addWidget(fieldGroup(QStringLiteral("Duration"), spinDuration, true), 1);
    comboDurationType = new QComboBox;
    for (const QString& t : {QStringLiteral("Day"), QStringLiteral("Month"), QStringLiteral("Year")})
        comboDurationType->addItem(t, t);
    // Position 1 is Month, which holds only while the list above keeps the order Day, Month, Year.
    comboDurationType->setCurrentIndex(1);
    formLay->addWidget(fieldGroup(QStringLiteral("Type"), comboDurationType, true), 1);
    auto* btnCol = new QVBoxLayout;
    btnCol->setContentsMargins(0, 0, 0, 0);
    btnCol->setSpacing(4);
    // This blank label takes the place of a caption above the buttons. With its 16 pixels and the
    // 4 of spacing, Save and Cancel line up with the inputs beside them and not with the captions.
    auto* spacer = new QLabel(QStringLiteral(" "));
    spacer->setFixedHeight(16);
    spacer->setStyleSheet(QStringLiteral("background:transparent;"));
    btnCol->addWidget(spacer);
    auto* btnRow = new QHBoxLayout;
    btnRow->setSpacing(8);
    btnSave = primaryButton(QStringLiteral("Save"));
    btnCancel = secondaryButton(QStringLiteral("Cancel"));
    btnRow->addWidget(btnSave);
    btnRow->addWidget(btnCancel);
    btnCol->addLayout(btnRow);
    formLay->addLayout(btnCol);

    table = new QTableWidget;
    table->setObjectName(QStringLiteral("table"));
    // The column numbers below depend on this order: 3 is the count of products covered and 4 the
    // actions.
    setupListTable(table, {QStringLiteral("WARRANTY NAME"), QStringLiteral("DURATION"), QStringLiteral("TYPE"),
                           QStringLiteral("PRODUCTS COVERED"), QStringLiteral("ACTIONS")});
    // The last column must not stretch, as the name column is the one that takes the spare width.
    table->horizontalHeader()->setStretchLastSection(false);
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    // Its caption whole in either language.
    table->setColumnWidth(3, 140);
    // Column 4 holds the actions, and the callback fills the menu for the row it is given. If a
    // column is added before it, this number has to move as well.
    MasterDataRows::installOnColumn(table, 4, [this](QMenu* menu, int row) { fillWarrantyRowMenu(menu, row); }, 32);
    cardLay->addWidget(table, 1);

    connect(btnAdd, &QPushButton::clicked, this, &MasterDataPage::onAdd);
    // On this page the inline form is in use, so Save and Cancel are connected, which the split
    // page does not do for its hidden form.
    connect(btnSave, &QPushButton::clicked, this, &MasterDataPage::onSave);
    connect(btnCancel, &QPushButton::clicked, this, &MasterDataPage::onCancelEdit);
    connect(table, &QTableWidget::itemSelectionChanged, this, &MasterDataPage::onSelectionChanged);
}
