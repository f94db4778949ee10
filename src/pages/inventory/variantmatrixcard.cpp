/*
 * Builds and runs the size and colour part of a product form: pickers for the choice, an editable
 * table with one row per combination, and the saving of those rows as variants. The pickers feed
 * rebuildMatrixRows, which crosses sizes with colours and carries over figures already typed;
 * updateVariantTotals then passes the sum to the form's opening stock field. Each row carries its
 * variant id on the size cell and the last known stock and price as baselines on their cells, and
 * commitRows saves only what differs from these. m_buildingMatrix is raised while code fills
 * widgets, so that their change signals do not start recalculation halfway. The product must have
 * an id before commitVariantMatrix can store anything.
 */
#include "pages/inventory/variantmatrixcard.h"

#include "data/settings/businessmode.h"
#include "data/databasemanager.h"
#include "data/sync/itemrecordbatch.h"
#include "data/transactionguard.h"
#include "pages/inventory/itemformkit.h"
#include "pages/inventory/variantchippicker.h"
#include "pages/inventory/variantpresets.h"
#include "ui/combokeys.h"
#include "ui/dialogs.h"
#include "ui/uistyle.h"
#include "variant/variantservice.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QHash>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cmath>
#include <tuple>

using namespace ItemFormKit;

namespace {

// Differences up to this size count as unchanged, for stock and price alike, so rounding in the
// double values does not cause a write.
constexpr double kMatrixQtyTolerance = 0.0001;
// Stored on the size cell; 0 marks a row that has no variant yet.
constexpr int kVariantIdRole = Qt::UserRole;
// Stored on the stock and price cells: the value the cell is compared with at the save. It must
// move along with a successful write, or the same difference would be applied again.
constexpr int kBaselineRole = Qt::UserRole + 1;
// The numbers are column positions and must agree with the table's header labels and its column
// count.
enum MatrixColumn { MatrixColSize = 0, MatrixColColor = 1, MatrixColStock = 2, MatrixColPrice = 3 };

// Identifies a combination without regard to case or outer spaces: " XL " with "Red" gives
// "xl|red", and a missing size with "Red" gives "|red".
QString rowKey(const QString& size, const QString& color)
{
    return size.trimmed().toLower() + QLatin1Char('|') + color.trimmed().toLower();
}

// Text that is not a number reads as 0, as does a missing cell, so sums and comparisons need no
// check of their own.
double cellNumber(const QTableWidgetItem* item)
{
    return item ? item->text().trimmed().toDouble() : 0.0;
}

QTableWidgetItem* centredCell(const QString& text)
{
    auto* item = new QTableWidgetItem(text);
    item->setTextAlignment(Qt::AlignCenter);
    return item;
}

} // namespace

// ---- Cell editor --------------------------------------------------------------------------

VariantCellDelegate::VariantCellDelegate(int decimals, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_dec(decimals)
{
}

VariantCellDelegate::~VariantCellDelegate() = default;

QWidget* VariantCellDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const
{
    auto* spin = new QDoubleSpinBox(parent);
    // The lower bound keeps negative stock and prices from being typed into the table.
    spin->setRange(0, 10000000);
    spin->setDecimals(m_dec);
    spin->setButtonSymbols(QAbstractSpinBox::NoButtons);
    spin->setAlignment(Qt::AlignCenter);
    spin->setStyleSheet(QStringLiteral("QDoubleSpinBox { border:1px solid #2563EB; border-radius:4px; "
                                       "background:white; padding:0 4px; font-size:13px; color:#111827; }"));
    return spin;
}

void VariantCellDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    if (auto* spin = qobject_cast<QDoubleSpinBox*>(editor)) {
        // The model holds the figure as text, so it is parsed here; text that does not parse opens
        // the editor at 0.
        spin->setValue(index.data(Qt::EditRole).toString().trimmed().toDouble());
        // With everything selected, the first key typed replaces the old figure.
        spin->selectAll();
    }
}

void VariantCellDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    if (auto* spin = qobject_cast<QDoubleSpinBox*>(editor)) {
        // Takes in text that is typed but not yet confirmed, so that value() returns what the user
        // sees.
        spin->interpretText();
        // Goes through the model so that the table emits itemChanged, which refreshes the totals.
        model->setData(index, QString::number(spin->value(), 'f', m_dec), Qt::EditRole);
    }
}

void VariantCellDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                               const QModelIndex&) const
{
    editor->setGeometry(option.rect.adjusted(2, 2, -2, -2));
}

// ---- The card -----------------------------------------------------------------------------

VariantMatrixCard::VariantMatrixCard(const FormFields& fields, QObject* parent)
    : QObject(parent)
    , m_form(fields)
{
    setObjectName(QStringLiteral("variantMatrixCardState"));
}

VariantMatrixCard::~VariantMatrixCard() = default;

// Asks the database at every call, so a changed setting takes effect without rebuilding the card.
// With the database closed the general mode applies.
int VariantMatrixCard::currentBusinessMode() const
{
    QSqlDatabase db = DatabaseManager::instance().database();
    return db.isOpen() ? int(Pharmacy::businessMode(db)) : int(Pharmacy::General);
}

bool VariantMatrixCard::isApparelMode() const
{
    return Pharmacy::isVariantMode(Pharmacy::BusinessMode(currentBusinessMode()));
}

// True just when the card is built, has at least one row and the business mode works with
// variants; rows left over from another mode do not count.
bool VariantMatrixCard::variantMatrixActive() const
{
    return variantMatrixTable && variantMatrixTable->rowCount() > 0 && isApparelMode();
}

// Gives 0 before the card is built, which lets totalStock loop without checking the table itself.
int VariantMatrixCard::rowCount() const
{
    return variantMatrixTable ? variantMatrixTable->rowCount() : 0;
}

// Adds up what the cells show, so edits that are not saved yet are included.
double VariantMatrixCard::totalStock() const
{
    double total = 0;
    for (int r = 0; r < rowCount(); ++r)
        total += cellNumber(variantMatrixTable->item(r, MatrixColStock));
    return total;
}

// Creates both frames once and returns the left one; later calls return the same frame. The right
// one is left in variantMatrixCard. Neither gets a parent here, so the caller has to place both in
// its form.
QFrame* VariantMatrixCard::buildVariantCard()
{
    if (variantSection)
        return variantSection;

    // Left card: the choice.
    variantSection = new QFrame;
    variantSection->setObjectName(QStringLiteral("variantCard"));
    variantSection->setStyleSheet(QStringLiteral("QFrame#variantCard { background:transparent; }"));
    auto* left = new QVBoxLayout(variantSection);
    left->setContentsMargins(0, 8, 0, 0);
    left->setSpacing(10);
    auto* title = new QLabel(tr("Size & Colour Variants"));
    title->setStyleSheet(QStringLiteral("font-size:13px; font-weight:600; color:#1E293B;"));
    left->addWidget(title);
    auto* hint = new QLabel(tr("Pick sizes & colours, click Create Matrix \u2014 the stock table appears on the "
                               "right side."));
    hint->setWordWrap(true);
    hint->setStyleSheet(QStringLiteral("font-size:11px; color:#64748B;"));
    left->addWidget(hint);

    comboGender = new QComboBox;
    comboGender->setObjectName(QStringLiteral("comboGender"));
    comboGender->addItems({tr("Unisex"), tr("Men"), tr("Women"), tr("Kids")});
    ItemFormKit::styleField(comboGender);
    comboSizeSystem = new QComboBox;
    comboSizeSystem->setObjectName(QStringLiteral("comboSizeSystem"));
    comboSizeSystem->addItems({QStringLiteral("EU"), QStringLiteral("UK"), QStringLiteral("US"),
                               QStringLiteral("Free Size")});
    ItemFormKit::styleField(comboSizeSystem);
    auto* pairHost = new QWidget;
    pairHost->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* pair = new QHBoxLayout(pairHost);
    pair->setContentsMargins(0, 0, 0, 0);
    pair->setSpacing(10);
    pair->addWidget(createFormGroup(tr("Gender"), comboGender, false), 1);
    pair->addWidget(createFormGroup(tr("Size System"), comboSizeSystem, false), 1);
    left->addWidget(pairHost);

    comboCollection = new QComboBox;
    comboCollection->setObjectName(QStringLiteral("comboCollection"));
    comboCollection->setEditable(true);
    // A collection typed by hand stays in the edit field and is not added to the list of presets.
    comboCollection->setInsertPolicy(QComboBox::NoInsert);
    comboCollection->lineEdit()->setPlaceholderText(tr("Select or type collection / design"));
    ItemFormKit::styleField(comboCollection);
    left->addWidget(createFormGroup(tr("Collection / Design"), comboCollection, false));

    pickSizes = new VariantChipPicker(tr("Select sizes"));
    pickSizes->setObjectName(QStringLiteral("pickSizes"));
    left->addWidget(createFormGroup(tr("Sizes"), pickSizes, false));
    pickColors = new VariantChipPicker(tr("Select colours"));
    pickColors->setObjectName(QStringLiteral("pickColors"));
    left->addWidget(createFormGroup(tr("Colours"), pickColors, false));

    btnBuildVariantMatrix = new QPushButton(tr("Create / Update Size \u00D7 Colour Matrix"));
    btnBuildVariantMatrix->setObjectName(QStringLiteral("btnBuildVariantMatrix"));
    btnBuildVariantMatrix->setCursor(Qt::PointingHandCursor);
    btnBuildVariantMatrix->setFixedHeight(38);
    btnBuildVariantMatrix->setStyleSheet(QStringLiteral(
        "QPushButton { background:#2563EB; color:white; font-size:13px; font-weight:600; border:none; "
        "border-radius:8px; } QPushButton:hover { background:#1D4ED8; }"));
    left->addWidget(btnBuildVariantMatrix);

    // Right card: the table.
    variantMatrixCard = new QFrame;
    variantMatrixCard->setObjectName(QStringLiteral("variantMatrixCard"));
    variantMatrixCard->setStyleSheet(QStringLiteral(
        "QFrame#variantMatrixCard { background:white; border:1px solid #E5E7EB; border-radius:12px; }"));
    auto* right = new QVBoxLayout(variantMatrixCard);
    right->setContentsMargins(14, 12, 14, 12);
    right->setSpacing(10);
    auto* head = new QHBoxLayout;
    auto* icon = new QLabel(QStringLiteral("\U0001F4E6"));
    icon->setFixedSize(32, 32);
    icon->setAlignment(Qt::AlignCenter);
    icon->setStyleSheet(QStringLiteral("background:#FCE7F3; border-radius:8px; font-size:16px;"));
    head->addWidget(icon);
    head->addSpacing(6);
    auto* cardTitle = new QLabel(tr("Size \u00D7 Colour Stock"));
    cardTitle->setStyleSheet(QStringLiteral("font-size:14px; font-weight:700; color:#1E293B;"));
    head->addWidget(cardTitle);
    head->addStretch();
    right->addLayout(head);

    lblMatrixEmpty = new QLabel(tr("No variants yet.\nSelect sizes & colours above, then click \u201CCreate / "
                                   "Update Size \u00D7 Colour Matrix\u201D."));
    lblMatrixEmpty->setObjectName(QStringLiteral("lblMatrixEmpty"));
    lblMatrixEmpty->setAlignment(Qt::AlignCenter);
    lblMatrixEmpty->setWordWrap(true);
    lblMatrixEmpty->setMinimumHeight(64);
    lblMatrixEmpty->setStyleSheet(QStringLiteral("background:#F8FAFC; border:1px dashed #CBD5E1; border-radius:8px; "
                                                 "color:#64748B; font-size:12px; padding:8px;"));
    right->addWidget(lblMatrixEmpty);

    bulkStockRow = new QWidget;
    bulkStockRow->setObjectName(QStringLiteral("bulkStockRow"));
    auto* bulk = new QHBoxLayout(bulkStockRow);
    bulk->setContentsMargins(0, 0, 0, 0);
    bulk->setSpacing(8);
    auto* bulkCaption = new QLabel(tr("Set stock for all:"));
    bulkCaption->setStyleSheet(QStringLiteral("font-size:12px; font-weight:600; color:#334155;"));
    bulk->addWidget(bulkCaption);
    spinBulkStock = new QDoubleSpinBox;
    spinBulkStock->setObjectName(QStringLiteral("spinBulkStock"));
    spinBulkStock->setRange(0, 1000000);
    spinBulkStock->setDecimals(0);
    ItemFormKit::styleField(spinBulkStock);
    spinBulkStock->setFixedWidth(90);
    bulk->addWidget(spinBulkStock);
    auto* applyAll = new QPushButton(tr("Apply to all"));
    applyAll->setObjectName(QStringLiteral("btnBulkStock"));
    applyAll->setCursor(Qt::PointingHandCursor);
    applyAll->setFixedHeight(36);
    applyAll->setStyleSheet(QStringLiteral(
        "QPushButton { background:white; border:1px solid #CBD5E1; border-radius:8px; color:#1E293B; "
        "font-size:12px; font-weight:600; padding:0 12px; } QPushButton:hover { background:#F1F5F9; }"));
    bulk->addWidget(applyAll);
    bulk->addStretch();
    right->addWidget(bulkStockRow);

    variantMatrixTable = new QTableWidget(0, 4);
    variantMatrixTable->setObjectName(QStringLiteral("variantMatrixTable"));
    variantMatrixTable->setHorizontalHeaderLabels({tr("Size"), tr("Colour"), tr("Stock"), tr("Sale Price")});
    variantMatrixTable->verticalHeader()->hide();
    variantMatrixTable->verticalHeader()->setDefaultSectionSize(36);
    variantMatrixTable->horizontalHeader()->setFixedHeight(32);
    variantMatrixTable->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    variantMatrixTable->horizontalHeader()->setStretchLastSection(false);
    variantMatrixTable->setSelectionBehavior(QAbstractItemView::SelectItems);
    variantMatrixTable->setSelectionMode(QAbstractItemView::SingleSelection);
    // Opens the cell editor on any trigger, including a plain selection. Size and colour are kept
    // out of this by the item flags that setMatrixRow clears.
    variantMatrixTable->setEditTriggers(QAbstractItemView::AllEditTriggers);
    variantMatrixTable->setAlternatingRowColors(true);
    variantMatrixTable->setShowGrid(false);
    // The table does not take ownership of a column delegate, so it is passed as parent to have
    // them deleted with it. Stock is edited in whole numbers, prices with the decimals of the
    // money format.
    variantMatrixTable->setItemDelegateForColumn(MatrixColStock, new VariantCellDelegate(0, variantMatrixTable));
    variantMatrixTable->setItemDelegateForColumn(MatrixColPrice,
                                                 new VariantCellDelegate(UiStyle::moneyDecimals(), variantMatrixTable));
    variantMatrixTable->setStyleSheet(QStringLiteral(
        "QTableWidget { background:white; alternate-background-color:#F8FAFC; border:1px solid #E5E7EB; "
        "border-radius:8px; font-size:13px; color:#111827; }"
        "QTableWidget::item { padding:0 6px; border-bottom:1px solid #F1F5F9; }"
        "QTableWidget::item:selected { background:#DBEAFE; color:#111827; }"
        "QHeaderView::section { background:#F1F5F9; color:#334155; font-size:12px; font-weight:bold; "
        "border:none; }"));
    right->addWidget(variantMatrixTable);

    lblVariantTotal = new QLabel;
    lblVariantTotal->setObjectName(QStringLiteral("lblVariantTotal"));
    lblVariantTotal->setTextFormat(Qt::RichText);
    lblVariantTotal->setStyleSheet(QStringLiteral("background:#F0F9FF; border:1px solid #BAE6FD; border-radius:8px; "
                                                  "color:#0C4A6E; font-size:12px; padding:6px 10px;"));
    right->addWidget(lblVariantTotal);

    // Both frames start hidden until refreshVariantSectionVisibility has looked at the business
    // mode.
    variantMatrixCard->hide();
    variantSection->hide();

    // Connected after the combos are filled, so that filling them does not run the handlers.
    connect(btnBuildVariantMatrix, &QPushButton::clicked, this, &VariantMatrixCard::onBuildVariantMatrix);
    connect(applyAll, &QPushButton::clicked, this, &VariantMatrixCard::applyBulkStock);
    connect(variantMatrixTable, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        // Size and colour cells do not affect the totals, and while rows are being built the
        // caller refreshes the totals once at the end.
        if (!m_buildingMatrix && item && (item->column() == MatrixColStock || item->column() == MatrixColPrice))
            updateVariantTotals();
    });
    // Runs for a change made by code as well, unless the building flag is up; loadProductFields
    // relies on this to get the sizes of the product's own system.
    connect(comboSizeSystem, &QComboBox::currentTextChanged, this, [this] {
        if (!m_buildingMatrix)
            applySizePresets(true);
    });
    // Brings the empty state into view: no table, no bulk row, just the hint label.
    updateVariantTotals();
    return variantSection;
}

void VariantMatrixCard::refreshVariantSectionVisibility()
{
    const bool apparel = isApparelMode();
    if (variantSection)
        variantSection->setVisible(apparel);
    if (variantMatrixCard)
        variantMatrixCard->setVisible(apparel);
}

// Fills the combos and the colour picker for the current mode. It does nothing when that mode's
// presets are loaded already, so it can be called repeatedly without wiping the user's choice.
void VariantMatrixCard::reloadVariantPresets()
{
    const int mode = currentBusinessMode();
    if (!Pharmacy::isVariantMode(Pharmacy::BusinessMode(mode)))
        return;
    if (!comboSizeSystem || !pickSizes || !pickColors || !comboCollection || m_presetMode == mode)
        return;
    m_presetMode = mode;
    // clear() and addItems() change the combo's text, and each change would otherwise load size
    // presets for a half-filled list. The single call at the end does it once.
    m_buildingMatrix = true;
    comboSizeSystem->clear();
    comboSizeSystem->addItems(variantSizeSystems(mode));
    comboCollection->clear();
    comboCollection->addItems(variantCollectionPresets(mode));
    // Filling an editable combo selects its first entry; index -1 and an empty edit text leave the
    // collection unset.
    comboCollection->setCurrentIndex(-1);
    comboCollection->setEditText(QString());
    pickColors->setPresets(variantColorPresets(mode), false);
    m_buildingMatrix = false;
    applySizePresets(false);
}

// With userChange the ticked sizes outside the new system are dropped, except those of saved
// variants; without it all ticks stay. The table's rows are not touched here, they follow at the
// next rebuild.
void VariantMatrixCard::applySizePresets(bool userChange)
{
    if (!pickSizes || !comboSizeSystem || !isApparelMode())
        return;
    QStringList protectedSizes;
    if (userChange && variantMatrixTable) {
        for (int r = 0; r < variantMatrixTable->rowCount(); ++r) {
            const QTableWidgetItem* sizeItem = variantMatrixTable->item(r, MatrixColSize);
            // Rows that vary by colour alone have an empty size and nothing to protect.
            if (sizeItem && sizeItem->data(kVariantIdRole).toInt() >= 1 && !sizeItem->text().isEmpty())
                protectedSizes << sizeItem->text();
        }
    }
    pickSizes->setPresets(variantSizePresets(currentBusinessMode(), ComboKeys::key(comboSizeSystem)), userChange);
    // Puts back the sizes that setPresets has just dropped. With a saved 42 and an unsaved 43
    // ticked, changing to a system that knows neither leaves 42 as an extra option and drops 43.
    // Sizes listed twice are merged by setChecked.
    if (!protectedSizes.isEmpty())
        pickSizes->setChecked(pickSizes->checked() + protectedSizes);
}

void VariantMatrixCard::onBuildVariantMatrix()
{
    if (!isApparelMode() || !pickSizes || !pickColors)
        return;
    const QStringList sizes = pickSizes->checked();
    const QStringList colors = pickColors->checked();
    // One of the two lists may be empty: sizes without colours, or colours without sizes, still
    // make a matrix.
    if (sizes.isEmpty() && colors.isEmpty()) {
        Dialogs::information(m_form.msgParent, tr("Variants"), tr("Select at least one Size or Colour first."));
        return;
    }
    rebuildMatrixRows(sizes, colors);
    // Called after the rows exist, since the table is hidden while it has none; 40 is the vertical
    // margin kept around it.
    if (variantMatrixTable && m_form.formScroll)
        m_form.formScroll->ensureWidgetVisible(variantMatrixTable, 0, 40);
}

// Makes the rows follow the chips without the button having been clicked. Unlike the button's
// handler it shows no message when nothing is picked, but takes out the rows that have no variant
// behind them.
void VariantMatrixCard::syncRowsWithPickers()
{
    if (!isApparelMode() || !pickSizes || !pickColors)
        return;
    const QStringList sizes = pickSizes->checked();
    const QStringList colors = pickColors->checked();
    if (!sizes.isEmpty() || !colors.isEmpty()) {
        rebuildMatrixRows(sizes, colors);
        return;
    }
    // Nothing picked: combinations built earlier and never saved go; the product's own
    // variants stay, as they do in every rebuild.
    if (!variantMatrixTable)
        return;
    m_buildingMatrix = true;
    // Walks upwards from the last row because removeRow shifts the rows below it.
    for (int r = variantMatrixTable->rowCount() - 1; r >= 0; --r) {
        const QTableWidgetItem* size = variantMatrixTable->item(r, MatrixColSize);
        if (!size || size->data(kVariantIdRole).toInt() < 1)
            variantMatrixTable->removeRow(r);
    }
    m_buildingMatrix = false;
    updateVariantTotals();
}

// Looks at the ids in the table and not at the database, so it answers for the product as it is
// loaded in the form.
bool VariantMatrixCard::holdsSavedVariants() const
{
    if (!variantMatrixTable)
        return false;
    for (int r = 0; r < variantMatrixTable->rowCount(); ++r) {
        const QTableWidgetItem* size = variantMatrixTable->item(r, MatrixColSize);
        if (size && size->data(kVariantIdRole).toInt() > 0)
            return true;
    }
    return false;
}

// Works in three steps: remember the present rows by key, make the new list from the chips, then
// add saved variants the chips no longer cover. With S/Red saved and M/Red unsaved, picking L and
// Red gives L/Red followed by S/Red, while M/Red goes.
void VariantMatrixCard::rebuildMatrixRows(const QStringList& sizes, const QStringList& colors)
{
    if (!variantMatrixTable)
        return;
    // A table row lifted out of its cells, with typed figures next to their baselines, because
    // emptying the table deletes the items. The defaults describe a new row: id 0 and no stock.
    struct Row
    {
        QString size;
        QString color;
        int vid = 0;
        double stock = 0;
        double price = 0;
        double oStock = 0;
        double oPrice = 0;
    };
    QHash<QString, Row> known;
    QStringList oldKeys;
    for (int r = 0; r < variantMatrixTable->rowCount(); ++r) {
        QTableWidgetItem* s = variantMatrixTable->item(r, MatrixColSize);
        QTableWidgetItem* c = variantMatrixTable->item(r, MatrixColColor);
        QTableWidgetItem* st = variantMatrixTable->item(r, MatrixColStock);
        QTableWidgetItem* p = variantMatrixTable->item(r, MatrixColPrice);
        // A row with a cell missing cannot be carried over whole and is left out.
        if (!s || !c || !st || !p)
            continue;
        Row row;
        row.size = s->text();
        row.color = c->text();
        row.vid = s->data(kVariantIdRole).toInt();
        row.stock = cellNumber(st);
        row.price = cellNumber(p);
        row.oStock = st->data(kBaselineRole).toDouble();
        row.oPrice = p->data(kBaselineRole).toDouble();
        const QString key = rowKey(row.size, row.color);
        known.insert(key, row);
        // The hash has no order of its own; this list keeps the order of the old rows for the last
        // step.
        oldKeys << key;
    }
    // An empty list is replaced by one blank entry, as crossing with an empty list would give no
    // rows. Sizes S and M without colours become S/blank and M/blank.
    const QStringList sizeList = sizes.isEmpty() ? QStringList{QString()} : sizes;
    const QStringList colorList = colors.isEmpty() ? QStringList{QString()} : colors;
    // New rows start with the sale price now in the form; rows that existed keep the price in
    // their cell.
    const double defaultPrice = m_form.spinSale ? m_form.spinSale->value() : 0.0;

    QList<Row> rows;
    QSet<QString> seen;
    for (const QString& size : sizeList) {
        for (const QString& color : colorList) {
            const QString key = rowKey(size, color);
            // Names that differ only in case or outer spaces share one key, and the first one
            // makes the row.
            if (seen.contains(key))
                continue;
            seen.insert(key);
            if (known.contains(key)) {
                // The old row is reused with its id, typed figures and baselines, so building the
                // matrix again does not lose unsaved input.
                rows << known.value(key);
                continue;
            }
            Row row;
            row.size = size.trimmed();
            row.color = color.trimmed();
            row.price = defaultPrice;
            row.oPrice = defaultPrice;
            rows << row;
        }
    }
    for (const QString& key : std::as_const(oldKeys)) {
        if (seen.contains(key))
            continue;
        const Row row = known.value(key);
        // Unticking a chip does not remove a variant that is already stored; it is listed after
        // the picked combinations. Rows without an id are dropped here.
        if (row.vid > 0) {
            rows << row;
            seen.insert(key);
        }
    }

    m_buildingMatrix = true;
    // Going through zero rows deletes the old items, so nothing from the former rows can show
    // through in the new ones.
    variantMatrixTable->setRowCount(0);
    variantMatrixTable->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        const Row& row = rows.at(r);
        setMatrixRow(r, row.size, row.color, row.vid, row.stock, row.price, row.oStock, row.oPrice);
    }
    // Lowered before the totals are refreshed, so that edits made from now on are noticed again.
    m_buildingMatrix = false;
    updateVariantTotals();
}

// Writes one row with its hidden data. The row must exist already: setItem does not add rows. The
// table takes ownership of the four items.
void VariantMatrixCard::setMatrixRow(int row, const QString& size, const QString& color, int vid, double stock,
                                     double price, double origStock, double origPrice)
{
    // Callers such as rebuildMatrixRows have the flag raised already, so the former value is
    // restored at the end. Setting it to false here would let signals through after the first row
    // of their loop.
    const bool wasBuilding = m_buildingMatrix;
    m_buildingMatrix = true;
    QTableWidgetItem* sizeItem = centredCell(size);
    sizeItem->setData(kVariantIdRole, vid);
    // Size and colour identify the variant, so they are changed by the pickers and not by typing
    // in the cell.
    sizeItem->setFlags(sizeItem->flags() & ~Qt::ItemIsEditable);
    QTableWidgetItem* colorItem = centredCell(color);
    colorItem->setFlags(colorItem->flags() & ~Qt::ItemIsEditable);
    QTableWidgetItem* stockItem = centredCell(UiStyle::qty(stock));
    // Kept apart from the visible text: a rebuilt row may show an edited 12 while the baseline
    // still says 10, and the save then moves 2.
    stockItem->setData(kBaselineRole, origStock);
    QTableWidgetItem* priceItem = centredCell(QString::number(price, 'f', 2));
    priceItem->setData(kBaselineRole, origPrice);
    variantMatrixTable->setItem(row, MatrixColSize, sizeItem);
    variantMatrixTable->setItem(row, MatrixColColor, colorItem);
    variantMatrixTable->setItem(row, MatrixColStock, stockItem);
    variantMatrixTable->setItem(row, MatrixColPrice, priceItem);
    m_buildingMatrix = wasBuilding;
}

// Writes one figure to the stock cell of every row, saved variants included. The baselines stay as
// they were, so a row with baseline 5 that is set to 20 is saved as a change of 15.
void VariantMatrixCard::applyBulkStock()
{
    if (!variantMatrixTable)
        return;
    // Without the flag each cell would trigger a full refresh of the totals; this way it happens
    // once.
    m_buildingMatrix = true;
    const QString figure = QString::number(spinBulkStock->value(), 'f', 0);
    for (int r = 0; r < variantMatrixTable->rowCount(); ++r) {
        if (QTableWidgetItem* item = variantMatrixTable->item(r, MatrixColStock))
            item->setText(figure);
    }
    m_buildingMatrix = false;
    updateVariantTotals();
}

// Brings all that depends on the rows in line with them: what is visible, the total, the table's
// height, and the opening stock and serial fields of the form. Call it after any change to the
// rows, as the building flag holds back the automatic refresh.
void VariantMatrixCard::updateVariantTotals()
{
    if (!variantMatrixTable)
        return;
    const int n = variantMatrixTable->rowCount();
    const double total = totalStock();
    variantMatrixTable->setVisible(n > 0);
    if (lblMatrixEmpty)
        lblMatrixEmpty->setVisible(n == 0);
    if (bulkStockRow)
        bulkStockRow->setVisible(n > 0);
    if (lblVariantTotal) {
        lblVariantTotal->setVisible(n > 0);
        lblVariantTotal->setText(tr("Total stock: <b>%1</b> pcs &nbsp;\u2022&nbsp; %2 variant(s)")
                                     .arg(QString::number(total, 'f', 0))
                                     .arg(n));
    }
    // One 36 px line per row plus one for the header, kept between 110 and 460: one row gives 72
    // and is raised to 110, five give 216, twelve give 468 and are cut to 460, where the table
    // scrolls.
    variantMatrixTable->setFixedHeight(qBound(110, 36 * (n + 1), 460));
    if (QDoubleSpinBox* opening = m_form.spinOpening) {
        // Keeps setValue from reaching handlers of the form. blockSignals returns the former
        // state, which is put back so that a block set by a caller survives.
        const bool blocked = opening->blockSignals(true);
        if (n > 0) {
            // With rows present the field only mirrors their sum and is locked against typing.
            opening->setValue(total);
            opening->setEnabled(false);
        } else if (!opening->isEnabled()) {
            opening->setValue(0);
            opening->setEnabled(true);
        }
        opening->blockSignals(blocked);
    }
    if (m_form.lblApparelStockHint)
        m_form.lblApparelStockHint->setVisible(n > 0);
    if (QCheckBox* serial = m_form.chkSerial) {
        // Variant rows switch serial tracking off. The flag records that the box was locked here,
        // so only that lock is undone when the rows go; the tick itself is not restored.
        if (n > 0 && !m_serialLocked) {
            serial->setChecked(false);
            serial->setEnabled(false);
            m_serialLocked = true;
        } else if (n == 0 && m_serialLocked) {
            serial->setEnabled(true);
            m_serialLocked = false;
        }
    }
}

// Returns the card to a blank product: no loaded fields, no ticks and no rows. The presets of the
// current mode stay loaded.
void VariantMatrixCard::resetVariantUi()
{
    // Changing the size system below would otherwise load presets through its handler in the
    // middle of the reset.
    m_buildingMatrix = true;
    m_loadedFields.clear();
    if (comboGender && comboGender->count() > 0)
        comboGender->setCurrentIndex(0);
    if (comboSizeSystem && comboSizeSystem->count() > 0)
        comboSizeSystem->setCurrentIndex(0);
    if (comboCollection) {
        comboCollection->setCurrentIndex(-1);
        comboCollection->setEditText(QString());
    }
    if (pickSizes)
        pickSizes->setChecked({});
    if (pickColors)
        pickColors->setChecked({});
    if (variantMatrixTable)
        variantMatrixTable->setRowCount(0);
    if (spinBulkStock)
        spinBulkStock->setValue(0);
    m_buildingMatrix = false;
    // Runs after the ticks are cleared, so the size options become just the presets of the
    // selected system, without extra sizes from the product shown before.
    applySizePresets(false);
    updateVariantTotals();
}

// Fills the card from a product record. The order matters: the size system comes before the
// matrix, because changing it drops sizes outside the new system, and the matrix then ticks those
// the product really has.
void VariantMatrixCard::loadProductFields(const QVariantMap& item)
{
    // The stored words are kept as they came, so that addProductFields can write them back when
    // the card is not in use.
    m_loadedFields = {{QStringLiteral("gender"), item.value(QStringLiteral("gender")).toString()},
                      {QStringLiteral("size_system"), item.value(QStringLiteral("size_system")).toString()},
                      {QStringLiteral("collection"), item.value(QStringLiteral("collection")).toString()}};
    auto selectNoCase = [](QComboBox* combo, const QString& text) {
        // A blank value leaves the combo at its present entry, as does a word that is not in the
        // list.
        if (!combo || text.trimmed().isEmpty())
            return;
        for (int i = 0; i < combo->count(); ++i) {
            // An entry shown in Bengali is found by its English word, as it is stored.
            if (combo->itemText(i).compare(text.trimmed(), Qt::CaseInsensitive) == 0
                || ComboKeys::english(combo->itemText(i)).compare(text.trimmed(), Qt::CaseInsensitive) == 0) {
                combo->setCurrentIndex(i);
                return;
            }
        }
    };
    selectNoCase(comboGender, m_loadedFields.value(QStringLiteral("gender")).toString());
    // A new size system loads its sizes through the combo's handler, before the matrix
    // checks the product's own sizes.
    selectNoCase(comboSizeSystem, m_loadedFields.value(QStringLiteral("size_system")).toString());
    if (comboCollection)
        ComboKeys::show(comboCollection, m_loadedFields.value(QStringLiteral("collection")).toString());
    // A record without an id gives 0, which empties the table and the ticks.
    loadVariantMatrixForItem(item.value(QStringLiteral("id")).toInt());
    refreshVariantSectionVisibility();
}

// Adds the card's share to the record to be saved. editingId is 0 or less for a new product, and
// the variant service is then not asked about it.
void VariantMatrixCard::addProductFields(QVariantMap& data, int editingId) const
{
    Variant::VariantService& variants = Variant::VariantService::instance();
    // Outside the variant modes, or before the card is built, the combos say nothing about the
    // product, so the values taken at loading are used.
    if (!isApparelMode() || !comboGender || !comboSizeSystem || !comboCollection) {
        // The save record writes every catalogue column: carry what the product held.
        for (auto it = m_loadedFields.cbegin(); it != m_loadedFields.cend(); ++it)
            data.insert(it.key(), it.value());
        // Keeps the product's present state, so that saving it in another business mode does not
        // turn its variants off.
        data.insert(QStringLiteral("has_variants"), editingId > 0 && variants.itemHasVariants(editingId) ? 1 : 0);
        return;
    }
    // The key is written and not the caption, so the stored value does not depend on the window's
    // language.
    data.insert(QStringLiteral("gender"), ComboKeys::key(comboGender));
    data.insert(QStringLiteral("size_system"), ComboKeys::key(comboSizeSystem));
    // A preset chosen in Bangla is stored as its English word, as every device stores it.
    data.insert(QStringLiteral("collection"), ComboKeys::english(comboCollection->currentText()).trimmed());
    // Kept by variant while a size or colour is picked or the product has variants of its
    // own; unpicking every chip of a product without variants makes it plain again (the
    // combinations built from the chips go at the save). Switching a product that holds
    // plain stock on is the variant service's to refuse, and the save says why.
    const bool hasVariants = !pickSizes->checked().isEmpty() || !pickColors->checked().isEmpty()
                             || holdsSavedVariants()
                             || (editingId >= 1 && !variants.variantsForItem(editingId, false).isEmpty());
    // Each source of the decision is enough alone. For example, a product with no chips ticked but
    // one saved variant still gets 1.
    data.insert(QStringLiteral("has_variants"), hasVariants ? 1 : 0);
    // Stock of a product kept by variant is the variants' stock, written after the save.
    if (hasVariants && data.contains(QStringLiteral("opening_qty")))
        data.insert(QStringLiteral("opening_qty"), 0.0);
    data.insert(QStringLiteral("stock"), 0.0);
}

// Replaces the rows with what is stored for the product and ticks the matching chips, discarding
// unsaved edits. Also used to go back to the stored state after a failed commit.
void VariantMatrixCard::loadVariantMatrixForItem(int itemId)
{
    if (!variantMatrixTable)
        return;
    m_buildingMatrix = true;
    variantMatrixTable->setRowCount(0);
    QStringList sizes;
    QStringList colors;
    if (itemId > 0) {
        const QList<QVariantMap> rows = Variant::VariantService::instance().variantsForItem(itemId, false);
        variantMatrixTable->setRowCount(int(rows.size()));
        for (int r = 0; r < rows.size(); ++r) {
            const QVariantMap& v = rows.at(r);
            const QString size = v.value(QStringLiteral("size")).toString();
            const QString color = v.value(QStringLiteral("color")).toString();
            const double stock = v.value(QStringLiteral("stock")).toDouble();
            const double price = v.value(QStringLiteral("sale_price")).toDouble();
            // The stored figures serve both as cell values and as baselines, so a row nobody edits
            // has no difference to save.
            setMatrixRow(r, size, color, v.value(QStringLiteral("id")).toInt(), stock, price, stock, price);
            // The same size occurs once per colour: S/Red, S/Blue and M/Red tick just S and M.
            if (!size.isEmpty() && !sizes.contains(size, Qt::CaseInsensitive))
                sizes << size;
            if (!color.isEmpty() && !colors.contains(color, Qt::CaseInsensitive))
                colors << color;
        }
    }
    // setChecked turns values outside the presets into options, so custom sizes of the product
    // appear as chips as well.
    if (pickSizes)
        pickSizes->setChecked(sizes);
    if (pickColors)
        pickColors->setChecked(colors);
    m_buildingMatrix = false;
    updateVariantTotals();
}

namespace {

// A product's variants as the matrix save needs them, read once and kept up to date as
// rows are added (instead of reading every variant back after each new row): whether an
// exact size and colour exists, and the first variant in the service's list order (sort
// order, size, colour) whose size and colour match a row in any letter case.
class KnownVariants
{
public:
    // Records one variant in both indexes. "M"/"Red" and "m"/"red" are two exact entries but share
    // one loose key, where the one that sorts first is kept, whatever order they are added in.
    void add(int sortOrder, const QString& size, const QString& color, int id)
    {
        m_exact.insert(exactKey(size, color));
        const Entry entry{sortOrder, size, color, id};
        auto it = m_first.find(looseKey(size, color));
        if (it == m_first.end())
            m_first.insert(looseKey(size, color), entry);
        else if (std::tie(sortOrder, size, color) < std::tie(it->sortOrder, it->size, it->color))
            *it = entry;
    }
    bool hasExact(const QString& size, const QString& color) const
    {
        return m_exact.contains(exactKey(size, color));
    }
    int firstMatch(const QString& size, const QString& color) const
    {
        // For an unknown key the hash returns a default Entry, whose id 0 means that nothing
        // matched.
        return m_first.value(looseKey(size, color)).id;
    }

private:
    struct Entry
    {
        int sortOrder = 0;
        QString size;
        QString color;
        int id = 0;
    };
    // Case and spaces count here, unlike in looseKey: this key answers whether the very same text
    // is stored.
    static QString exactKey(const QString& size, const QString& color)
    {
        return size + QLatin1Char('|') + color;
    }
    static QString looseKey(const QString& size, const QString& color)
    {
        return size.trimmed().toCaseFolded() + QLatin1Char('|') + color.trimmed().toCaseFolded();
    }

    QSet<QString> m_exact;
    QHash<QString, Entry> m_first;
};

} // namespace

// Stores the matrix of a product that already has an id. Returns true when there is nothing to
// store or all rows went through. False means at least one message, one per line in errOut, yet
// rows that were not refused may still be saved.
bool VariantMatrixCard::commitVariantMatrix(int itemId, QString* errOut)
{
    if (!isApparelMode() || itemId <= 0 || !variantMatrixTable || variantMatrixTable->rowCount() == 0)
        return true;
    Variant::VariantService& service = Variant::VariantService::instance();
    // One transaction for the whole matrix, each variant in its own savepoint so that a
    // refused row leaves the others saved.
    TransactionGuard tx(service.db(), QStringLiteral("variant_matrix_save"));
    QStringList errors;
    {
        // The product's record (with its whole variant list) goes to the outbox once, when
        // this ends, inside the transaction: not once per new variant and stock change.
        const ItemRecordBatch productOnce;
        // Marks the product as kept by variant before the rows are written.
        service.setItemHasVariants(itemId, true, nullptr);
        commitRows(itemId, &errors);
        // Comes after the rows, so that the parent's stock is worked out from the variants' final
        // figures.
        service.syncParentItemStock(itemId, nullptr);
    }
    // commitRows has already moved ids and baselines in the cells by now. If the commit fails they
    // describe data that was not stored, so the table has to be loaded again.
    if (tx.isActive() && !tx.commit()) {
        errors << tr("The variants could not be saved: %1").arg(tx.error());
        // Nothing was stored: the rows show what the product holds.
        loadVariantMatrixForItem(itemId);
    }
    if (errors.isEmpty())
        return true;
    if (errOut)
        *errOut = errors.join(QLatin1Char('\n'));
    return false;
}

// Handles each row in turn: create or find its variant, move the stock by the difference, then
// update the price. A refusal adds a message and the loop goes on. Ids and baselines in the cells
// follow each success, so a second save repeats only what failed.
void VariantMatrixCard::commitRows(int itemId, QStringList* errors)
{
    Variant::VariantService& service = Variant::VariantService::instance();
    // New variants take purchase and wholesale price from the form, as the table has no columns
    // for them; without the field the price is 0.
    const double purchase = m_form.spinPurchase ? m_form.spinPurchase->value() : 0.0;
    const double wholesale = m_form.spinWholesale ? m_form.spinWholesale->value() : 0.0;
    KnownVariants known;
    bool knownRead = false;
    for (int r = 0; r < variantMatrixTable->rowCount(); ++r) {
        QTableWidgetItem* sizeItem = variantMatrixTable->item(r, MatrixColSize);
        QTableWidgetItem* colorItem = variantMatrixTable->item(r, MatrixColColor);
        QTableWidgetItem* stockItem = variantMatrixTable->item(r, MatrixColStock);
        QTableWidgetItem* priceItem = variantMatrixTable->item(r, MatrixColPrice);
        if (!sizeItem || !colorItem || !stockItem || !priceItem)
            continue;
        const QString size = sizeItem->text().trimmed();
        const QString color = colorItem->text().trimmed();
        int vid = sizeItem->data(kVariantIdRole).toInt();
        // Noted before vid gets its new value, because the stock step below still has to know
        // whether the row was new.
        const bool createdNow = vid < 1;
        const double stock = cellNumber(stockItem);
        const double price = cellNumber(priceItem);
        double baseStock = stockItem->data(kBaselineRole).toDouble();
        double basePrice = priceItem->data(kBaselineRole).toDouble();

        if (vid < 1) {
            // The stored variants are read when the first new row turns up and not again; a save
            // that only changes figures does without this read.
            if (!knownRead) {
                for (const QVariantMap& v : service.variantsForItem(itemId, false))
                    known.add(v.value(QStringLiteral("sort_order")).toInt(), v.value(QStringLiteral("size")).toString(),
                              v.value(QStringLiteral("color")).toString(), v.value(QStringLiteral("id")).toInt());
                knownRead = true;
            }
            QString err;
            // A text that is stored exactly is not added again. One that differs in case is
            // offered to the service, and whatever comes of it, firstMatch looks for a variant to
            // use.
            if (!known.hasExact(size, color)) {
                const QVariantMap record{{QStringLiteral("item_id"), itemId},
                                         {QStringLiteral("size"), size},
                                         {QStringLiteral("color"), color},
                                         {QStringLiteral("purchase_price"), purchase},
                                         {QStringLiteral("sale_price"), price},
                                         {QStringLiteral("wholesale_price"), wholesale}};
                const int created = service.addVariant(record, &err);
                if (created > 0)
                    known.add(0, size, color, created);
            }
            vid = known.firstMatch(size, color);
            // No variant means nothing to attach stock or price to, so the rest of the row is
            // skipped. The service's own message is used if it gave one.
            if (vid < 1) {
                *errors << tr("%1 / %2: %3").arg(size, color, err.isEmpty() ? tr("could not create variant") : err);
                continue;
            }
            // setData makes the table emit itemChanged, which would refresh the totals in the
            // middle of the save.
            m_buildingMatrix = true;
            sizeItem->setData(kVariantIdRole, vid);
            // Stock is counted from zero for a new row, so a cell showing 12 gives a difference of
            // 12.
            baseStock = 0;
            stockItem->setData(kBaselineRole, baseStock);
            // The sale price went in with the record of a variant created above, so equal values
            // here spare it a second write.
            basePrice = price;
            priceItem->setData(kBaselineRole, basePrice);
            m_buildingMatrix = false;
        }

        // The cell shows the variant's stock over every warehouse of the branch; moving it by
        // the difference keeps stock held in bins where it is.
        const double delta = stock - baseStock;
        if (std::fabs(delta) > kMatrixQtyTolerance) {
            // A variant's first stock is its opening stock; a later change of the cell is an
            // adjustment, as the stock report and the cost replay read them. With warehouses
            // kept the stock is the main store's.
            DatabaseManager& dm = DatabaseManager::instance();
            // 0 stands for no particular warehouse and is passed when warehouses are not kept.
            const int warehouse = dm.isWarehouseEnabled() ? dm.getMainWarehouseId() : 0;
            QString err;
            if (createdNow ? service.adjustVariantStock(vid, delta, warehouse, QStringLiteral("Opening Stock"),
                                                        purchase, &err)
                           : service.adjustVariantStock(vid, delta, warehouse, QStringLiteral("Size \u00D7 Colour stock"),
                                                        purchase, &err, QStringLiteral("ADJUST"))) {
                m_buildingMatrix = true;
                // Moved only on success. After a refusal the old baseline stays, so the difference
                // is still there for the next save.
                stockItem->setData(kBaselineRole, stock);
                m_buildingMatrix = false;
            } else {
                *errors << tr("%1 / %2 stock: %3").arg(size, color, err);
            }
        }
        // Separate from the stock step: a refused stock change does not hold back the new price,
        // and the price is written even if the stock is unchanged.
        if (std::fabs(price - basePrice) > kMatrixQtyTolerance) {
            QString err;
            if (service.updateVariant(vid, {{QStringLiteral("sale_price"), price}}, &err)) {
                m_buildingMatrix = true;
                priceItem->setData(kBaselineRole, price);
                m_buildingMatrix = false;
            } else {
                *errors << tr("%1 / %2 price: %3").arg(size, color, err);
            }
        }
    }
}
