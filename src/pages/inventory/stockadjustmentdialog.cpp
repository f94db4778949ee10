/*
 * Builds one stock adjustment as a list of lines in memory and posts it in a single
 * createStockAdjustment call. Typed text passes a short delay, a product read and a popup whose
 * rows are painted here; a picked product becomes one line, or several when it has variants. The
 * table is redrawn from m_lines and row numbers tie the two together, so adding or removing lines
 * is followed by a full rebuild. Changes of quantity, type or warehouse end in updateTotals, which
 * decides whether Save is enabled. Saving checks the lines again, and a failed save leaves the
 * dialog open with them.
 */
#include "pages/inventory/stockadjustmentdialog.h"

#include "data/databasemanager.h"
#include "data/settings/quantitytext.h"
#include "data/stock/stockpagereads.h"
#include "pages/inventory/stockadjustmentkit.h"
#include "pages/shared/namecolumnroom.h"
#include "pages/shared/variantpickdialog.h"
#include "pharmacy/pharmacyservice.h"
#include "ui/combokeys.h"
#include "ui/dialogs.h"
#include "ui/languagemanager.h"
#include "ui/permissionguard.h"
#include "ui/uistyle.h"
#include "variant/variantservice.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QDate>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSet>
#include <QStandardItemModel>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace StockAdjustmentSuggest {

// The suggestion rows keep what their delegate draws in these roles.
constexpr int kRoleName = Qt::UserRole + 1;
constexpr int kRoleSub = Qt::UserRole + 2;
constexpr int kRoleStock = Qt::UserRole + 3;
constexpr int kRoleAdded = Qt::UserRole + 4;
constexpr int kRoleMessage = Qt::UserRole + 5;
// The whole product record travels with its row, so a pick needs no second read. The message row
// carries none, and onSuggestionActivated ignores a row without one.
constexpr int kRoleItem = Qt::UserRole + 6;

// A product as a two-line card with a stock chip; the "nothing found" row as grey text.
class SuggestDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Draws the highlight, then the chip at the right, then the two text lines in what is left.
    // The chip comes before the text because its width depends on its wording and decides where
    // the name and the line below it are cut off. save() and restore() must pair on both ways out,
    // since the view goes on painting other rows with the same painter.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, true);
        const QRect card = option.rect.adjusted(4, 2, -4, -2);
        // The message row and products already added are disabled, so they get no highlight under
        // the mouse.
        const bool enabled = index.flags().testFlag(Qt::ItemIsEnabled);
        const bool highlighted =
            enabled && (option.state.testFlag(QStyle::State_Selected) || option.state.testFlag(QStyle::State_MouseOver));
        if (highlighted) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(QColor(QStringLiteral("#EFF6FF")));
            painter->drawRoundedRect(card, 8, 8);
        }

        if (index.data(kRoleMessage).toBool()) {
            QFont f = option.font;
            f.setPixelSize(13);
            painter->setFont(f);
            painter->setPen(QColor(QStringLiteral("#94A3B8")));
            painter->drawText(card.adjusted(12, 0, -12, 0), Qt::AlignLeft | Qt::AlignVCenter,
                              index.data(Qt::DisplayRole).toString());
            painter->restore();
            return;
        }

        const QVariantMap item = index.data(kRoleItem).toMap();
        const double stock = index.data(kRoleStock).toDouble();
        QString chipText;
        QColor fg;
        QColor bg;
        // "Added" is tested first, so a listed product shows it whatever its stock is; zero and
        // negative stock both read as out of stock.
        if (index.data(kRoleAdded).toBool()) {
            chipText = QStringLiteral("Added");
            fg = QColor(QStringLiteral("#64748B"));
            bg = QColor(QStringLiteral("#F1F5F9"));
        } else if (stock <= 0) {
            chipText = QStringLiteral("Out of stock");
            fg = QColor(QStringLiteral("#B91C1C"));
            bg = QColor(QStringLiteral("#FEF2F2"));
        } else {
            chipText = QStringLiteral("Stock: %1")
                           .arg(UiStyle::stockQty(stock, item.value(QStringLiteral("unit_short")).toString(),
                                                  item.value(QStringLiteral("conversion_rate")).toDouble(),
                                                  item.value(QStringLiteral("secondary_unit_short")).toString()));
            fg = QColor(QStringLiteral("#15803D"));
            bg = QColor(QStringLiteral("#F0FDF4"));
        }
        QFont chipFont = option.font;
        chipFont.setPixelSize(11);
        chipFont.setBold(true);
        const int chipW = QFontMetrics(chipFont).horizontalAdvance(chipText) + 20;
        // QRect::right() is left + width - 1, hence the + 1. With card.right() at 295 and a chip
        // 80 wide, the chip runs from 208 to 287 and leaves 8 pixels to the card's edge.
        const QRect chipRect(card.right() - 8 - chipW + 1, card.center().y() - 11, chipW, 22);
        painter->setPen(Qt::NoPen);
        painter->setBrush(bg);
        painter->drawRoundedRect(chipRect, 11, 11);
        painter->setFont(chipFont);
        painter->setPen(fg);
        painter->drawText(chipRect, Qt::AlignCenter, chipText);

        // The right margin is the chip, its 8 pixels to the edge and 16 more as a gap. With the 80
        // wide chip above, the text ends at 191 and the chip starts at 208.
        const QRect text = card.adjusted(12, 7, -(chipW + 24), -7);
        QFont nameFont = option.font;
        nameFont.setPixelSize(13);
        nameFont.setBold(true);
        painter->setFont(nameFont);
        painter->setPen(QColor(enabled ? QStringLiteral("#0F172A") : QStringLiteral("#94A3B8")));
        const QRect nameBand(text.left(), text.top(), text.width(), 20);
        painter->drawText(nameBand, Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(nameFont).elidedText(index.data(kRoleName).toString(), Qt::ElideRight,
                                                            text.width()));
        QFont subFont = option.font;
        subFont.setPixelSize(11);
        subFont.setBold(false);
        painter->setFont(subFont);
        painter->setPen(QColor(QStringLiteral("#64748B")));
        const QRect subBand(text.left(), nameBand.bottom() + 1, text.width(), 18);
        painter->drawText(subBand, Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(subFont).elidedText(index.data(kRoleSub).toString(), Qt::ElideRight,
                                                           text.width()));
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        // Width 0 claims no room of its own, since paint() shortens long text to what the row
        // gets. A height of 54 leaves a card of 50, and the two text bands end 45 pixels down it
        // (7 + 20 + 18).
        return QSize(0, index.data(kRoleMessage).toBool() ? 44 : 54);
    }
};

} // namespace StockAdjustmentSuggest

namespace StockAdjustmentDialogParts {

namespace Kit = StockAdjustmentKit;

// The list is built on the first call and lives until the program ends, so the reference stays
// valid. rebuildReasonList selects the first entry, so the order here sets the default reason.
const QStringList& decreaseReasons()
{
    static const QStringList reasons{QStringLiteral("Damaged"),      QStringLiteral("Expired"),
                                     QStringLiteral("Lost"),         QStringLiteral("Theft"),
                                     QStringLiteral("Broken"),       QStringLiteral("Internal Use"),
                                     QStringLiteral("Sample"),       QStringLiteral("Physical Count Shortage"),
                                     QStringLiteral("Stock Correction"), QStringLiteral("Other")};
    return reasons;
}

const QStringList& increaseReasons()
{
    static const QStringList reasons{QStringLiteral("Stock Found"),      QStringLiteral("Physical Count Excess"),
                                     QStringLiteral("Opening Stock Correction"),
                                     QStringLiteral("Bonus / Free Stock"), QStringLiteral("Stock Correction"),
                                     QStringLiteral("Other")};
    return reasons;
}

// `align` gives the horizontal side only; vertical centring is added here. The caller owns the
// item until setItem hands it to the table.
QTableWidgetItem* cell(const QString& text, Qt::Alignment align)
{
    auto* item = new QTableWidgetItem(text);
    item->setTextAlignment(align | Qt::AlignVCenter);
    return item;
}

// Must stay the index of the "Batch" header in setupUI, the seventh label counted from 0.
constexpr int kBatchColumn = 6;

// The batches of a medicine in the warehouse the adjustment changes, earliest expiry first.
QList<QVariantMap> medicineBatches(int itemId, int warehouseId)
{
    // A shop that keeps no batches has no batch tables; the read then finds nothing.
    const int wh = warehouseId > 0 ? warehouseId : DatabaseManager::instance().getMainWarehouseId();
    // A warehouse id of 0, which the combo gives when warehouses are off, has become the main
    // warehouse's id by now, because batches are asked for by warehouse.
    return Pharmacy::PharmacyService::instance().makeEngine()->batchStock(itemId, wh, true);
}

// The cell holds a box with the spin box between two step buttons, so the spin box is looked up by
// type inside it. Null when the row has no quantity widget; updateTotals then keeps the line's own
// quantity.
QDoubleSpinBox* qtySpinOf(QTableWidget* table, int row)
{
    QWidget* box = table->cellWidget(row, 2);
    return box ? box->findChild<QDoubleSpinBox*>() : nullptr;
}

} // namespace StockAdjustmentDialogParts

StockAdjustmentDialog::StockAdjustmentDialog(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("New Stock Adjustment"));
    setMinimumSize(820, 600);
    resize(920, 660);
    setStyleSheet(UiStyle::all());
    // The number is drawn when the dialog opens, before setupUI puts it on the chip. Another save
    // can take it while the dialog is open, which onSave deals with.
    m_adjNo = DatabaseManager::instance().generateAdjustmentNo();
    setupUI();
}

StockAdjustmentDialog::~StockAdjustmentDialog() = default;

// Empty until a save has succeeded. The number can differ from the one first shown, since onSave
// may draw a new one after a clash.
QString StockAdjustmentDialog::savedAdjustmentNo() const
{
    return m_savedNo;
}

// Goes by the combo's key, not its index, so the entries may change order. A key without the word
// "Decrease" counts as an increase.
bool StockAdjustmentDialog::isDecrease() const
{
    return ComboKeys::key(typeCombo).contains(QStringLiteral("Decrease"), Qt::CaseInsensitive);
}

// The order of steps matters. The type combo is filled before rebuildReasonList reads it, and both
// combos are filled before their signals are connected, so filling them cannot start a rebuild
// while linesTable does not exist. updateTotals comes last because it writes to the table, the
// footer chips and the Save button.
void StockAdjustmentDialog::setupUI()
{
    using namespace StockAdjustmentDialogParts;
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(22, 18, 22, 18);
    root->setSpacing(12);

    // Header.
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(Kit::iconTile(QString::fromUtf8("\U0001F4E6"), 42, QStringLiteral("#EFF6FF"), 12, 20));
    auto* titles = new QVBoxLayout;
    titles->setSpacing(0);
    auto* title = new QLabel(QStringLiteral("New Stock Adjustment"));
    title->setStyleSheet(QStringLiteral(
        "color:#0F172A; font-size:17px; font-weight:800; background:transparent; border:none;"));
    auto* subtitle = new QLabel(QStringLiteral("Increase or decrease stock and keep a reason for every change."));
    subtitle->setStyleSheet(QString::fromLatin1(Kit::kMutedCss));
    titles->addWidget(title);
    titles->addWidget(subtitle);
    header->addLayout(titles, 1);
    lblAdjNo = Kit::chip(m_adjNo, QStringLiteral("#1D4ED8"), QStringLiteral("#EFF6FF"));
    lblAdjNo->setObjectName(QStringLiteral("adjNoChip"));
    header->addWidget(lblAdjNo, 0, Qt::AlignVCenter);
    root->addLayout(header);

    // Form card.
    QFrame* form = Kit::surface(QStringLiteral("formCard"), 14);
    auto* grid = new QGridLayout(form);
    grid->setContentsMargins(18, 14, 18, 16);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(5);
    for (int c = 0; c < 3; ++c)
        grid->setColumnStretch(c, 1);
    dateEdit = new QDateEdit(QDate::currentDate());
    dateEdit->setCalendarPopup(true);
    UiStyle::setupCalendar(dateEdit);
    dateEdit->setDisplayFormat(QStringLiteral("dd-MMM-yyyy"));
    typeCombo = new QComboBox;
    typeCombo->setObjectName(QStringLiteral("typeCombo"));
    typeCombo->addItems({QStringLiteral("Stock Decrease"), QStringLiteral("Stock Increase")});
    reasonCombo = new QComboBox;
    reasonCombo->setObjectName(QStringLiteral("reasonCombo"));
    rebuildReasonList();
    warehouseCombo = new QComboBox;
    warehouseCombo->setObjectName(QStringLiteral("warehouseCombo"));
    refEdit = new QLineEdit;
    refEdit->setPlaceholderText(QStringLiteral("Optional reference (invoice, count sheet, etc.)"));
    for (QWidget* w : {static_cast<QWidget*>(dateEdit), static_cast<QWidget*>(typeCombo),
                       static_cast<QWidget*>(reasonCombo), static_cast<QWidget*>(warehouseCombo),
                       static_cast<QWidget*>(refEdit)})
        Kit::polishField(w);
    grid->addWidget(Kit::caption(QStringLiteral("Date")), 0, 0);
    grid->addWidget(Kit::caption(QStringLiteral("Adjustment Type")), 0, 1);
    grid->addWidget(Kit::caption(QStringLiteral("Reason")), 0, 2);
    grid->addWidget(dateEdit, 1, 0);
    grid->addWidget(typeCombo, 1, 1);
    grid->addWidget(reasonCombo, 1, 2);
    QLabel* whCaption = Kit::caption(QStringLiteral("Warehouse"));
    grid->addWidget(whCaption, 2, 0);
    grid->addWidget(warehouseCombo, 3, 0);
    grid->addWidget(Kit::caption(QStringLiteral("Reference No")), 4, 0, 1, 3);
    grid->addWidget(refEdit, 5, 0, 1, 3);
    DatabaseManager& db = DatabaseManager::instance();
    const bool warehouses = db.isWarehouseEnabled();
    if (warehouses) {
        for (const QVariantMap& w : db.getAllWarehouses(true))
            warehouseCombo->addItem(w.value(QStringLiteral("name")).toString(), w.value(QStringLiteral("id")).toInt());
        if (warehouseCombo->count() > 0)
            warehouseCombo->setCurrentIndex(0);
    } else {
        // The hidden combo still holds one entry with id 0, so code that reads currentData() needs
        // no separate case for a shop without warehouses.
        warehouseCombo->addItem(QStringLiteral("Main / Default"), 0);
    }
    whCaption->setVisible(warehouses);
    warehouseCombo->setVisible(warehouses);
    // Another warehouse holds other stock: the lines show what it holds.
    connect(warehouseCombo, &QComboBox::currentIndexChanged, this, [this] {
        DatabaseManager& dm = DatabaseManager::instance();
        if (!dm.isWarehouseEnabled())
            return;
        const int warehouse = warehouseCombo->currentData().toInt();
        for (Line& line : m_lines) {
            // Variant stock is read by variant and plain stock by product. A line with a model
            // keeps the figure it was added with, because that came from the model's record and
            // not from a warehouse.
            if (line.variantId > 0)
                line.stock = Variant::VariantService::instance().availableVariantStock(line.variantId, warehouse);
            else if (line.modelId == 0)
                line.stock = dm.getWarehouseStock(line.itemId, warehouse);
        }
        // A full rebuild, not just new figures in the stock column, because a batch picker lists
        // the batches of the warehouse that was chosen when it was built.
        rebuildLinesTable();
    });
    root->addWidget(form);
    connect(typeCombo, &QComboBox::currentIndexChanged, this, &StockAdjustmentDialog::onTypeChanged);

    // Product row.
    auto* productRow = new QHBoxLayout;
    productRow->setSpacing(10);
    productSearch = new QLineEdit;
    productSearch->setObjectName(QStringLiteral("productSearch"));
    productSearch->setPlaceholderText(QStringLiteral("Type product name / SKU / barcode to search..."));
    productSearch->setClearButtonEnabled(true);
    Kit::polishField(productSearch);
    auto* btnAdd = new QPushButton(QStringLiteral("+ Add"));
    btnAdd->setObjectName(QStringLiteral("btnPrimary"));
    Kit::prepareButton(btnAdd, 90);
    auto* btnRemove = new QPushButton(QStringLiteral("Remove Selected"));
    Kit::prepareButton(btnRemove, 130);
    Kit::styleDangerButton(btnRemove);
    productRow->addWidget(productSearch, 1);
    productRow->addWidget(btnAdd);
    productRow->addWidget(btnRemove);
    root->addLayout(productRow);
    connect(btnAdd, &QPushButton::clicked, this, &StockAdjustmentDialog::onAddProduct);
    connect(productSearch, &QLineEdit::returnPressed, this, &StockAdjustmentDialog::onAddProduct);
    connect(btnRemove, &QPushButton::clicked, this, &StockAdjustmentDialog::onRemoveProduct);
    setupProductSuggestions();

    // Lines.
    QFrame* tableCard = Kit::surface(QStringLiteral("tableCard"), 14);
    auto* tableLayout = new QVBoxLayout(tableCard);
    tableLayout->setContentsMargins(1, 1, 1, 1);
    linesTable = new QTableWidget(0, 7);
    linesTable->setObjectName(QStringLiteral("linesTable"));
    linesTable->setHorizontalHeaderLabels({QStringLiteral("Product"), QStringLiteral("Current Stock"),
                                           QStringLiteral("Qty"), QStringLiteral("Unit Cost"),
                                           QStringLiteral("Value"), QStringLiteral("New Stock"),
                                           QStringLiteral("Batch")});
    Kit::styleTable(linesTable, 46);
    linesTable->setMinimumHeight(150);
    QHeaderView* h = linesTable->horizontalHeader();
    h->setSectionResizeMode(0, QHeaderView::Stretch);
    // The quantity column holds its steppers and a box wide enough for "99999.999".
    const int widths[] = {120, 196, 100, 110, 100};
    // Column 0 stretches and has no entry, so column c takes widths[c - 1]. The quantity column
    // gets 196: less 12 of margins, two buttons of 32 and two gaps of 4, that leaves 112 for the
    // spin box, above the 96 it needs when it shows three decimals.
    for (int c = 1; c <= 5; ++c) {
        h->setSectionResizeMode(c, QHeaderView::Fixed);
        linesTable->setColumnWidth(c, widths[c - 1]);
    }
    Kit::setHeaderAlign(linesTable, 1, Qt::AlignRight);
    Kit::setHeaderAlign(linesTable, 2, Qt::AlignHCenter);
    for (int c = 3; c <= 5; ++c)
        Kit::setHeaderAlign(linesTable, c, Qt::AlignRight);
    // Shown only while a line is a medicine kept in batches.
    h->setSectionResizeMode(kBatchColumn, QHeaderView::Fixed);
    linesTable->setColumnWidth(kBatchColumn, 270);
    // rebuildLinesTable compares with this hidden state to notice when the column opens and the
    // dialog should widen, so it has to start hidden.
    linesTable->setColumnHidden(kBatchColumn, true);
    // The product's name stays readable beside the batch column: a narrow window scrolls
    // the lines sideways instead.
    NameColumnRoom::keep(linesTable, {{0, 120}});
    Kit::addEmptyState(linesTable, QStringLiteral("No products added yet \u2014 search above and press Add."));
    tableLayout->addWidget(linesTable);
    root->addWidget(tableCard, 1);

    noteEdit = new QPlainTextEdit;
    noteEdit->setPlaceholderText(QStringLiteral("Note / Description (optional)"));
    noteEdit->setFixedHeight(64);
    noteEdit->setStyleSheet(QStringLiteral(
        "QPlainTextEdit { background:#FFFFFF; border:1px solid #D5DBE3; border-radius:9px; padding:6px 10px; "
        "font-size:13px; color:#0F172A; min-height:64px; max-height:64px; }"
        "QPlainTextEdit:focus { border:1px solid #2563EB; }"));
    root->addWidget(noteEdit);

    // Footer.
    auto* footer = new QHBoxLayout;
    footer->setSpacing(8);
    // The lookup gets the pattern with %1 still in it and the number goes in afterwards;
    // updateTotals builds the same texts the same way.
    lblTotalItems = Kit::chip(LanguageManager::currentText(QStringLiteral("Items: %1")).arg(0), QStringLiteral("#334155"), QStringLiteral("#F1F5F9"));
    lblTotalQty = Kit::chip(LanguageManager::currentText(QStringLiteral("Qty: %1")).arg(0), QStringLiteral("#334155"), QStringLiteral("#F1F5F9"));
    lblTotalValue = Kit::chip(LanguageManager::currentText(QStringLiteral("Value: %1")).arg(Kit::money(0)), QStringLiteral("#1D4ED8"),
                              QStringLiteral("#EFF6FF"));
    lblTotalItems->setObjectName(QStringLiteral("totalItems"));
    lblTotalQty->setObjectName(QStringLiteral("totalQty"));
    lblTotalValue->setObjectName(QStringLiteral("totalValue"));
    footer->addWidget(lblTotalItems);
    footer->addWidget(lblTotalQty);
    footer->addWidget(lblTotalValue);
    footer->addStretch();
    auto* btnCancel = new QPushButton(QStringLiteral("Cancel"));
    btnCancel->setObjectName(QStringLiteral("btnSecondary"));
    Kit::prepareButton(btnCancel, 100);
    btnSave = new QPushButton(QStringLiteral("Save Adjustment"));
    btnSave->setObjectName(QStringLiteral("btnPrimary"));
    Kit::prepareButton(btnSave, 150);
    footer->addWidget(btnCancel);
    footer->addWidget(btnSave);
    root->addLayout(footer);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnSave, &QPushButton::clicked, this, &StockAdjustmentDialog::onSave);

    // With no lines yet, this leaves Save disabled until a product is added.
    updateTotals();
}

// Refills the reasons for the current type and selects the first: "Damaged" for a decrease, "Stock
// Found" for an increase. The earlier choice is dropped, even "Stock Correction" or "Other", which
// both lists have.
void StockAdjustmentDialog::rebuildReasonList()
{
    using namespace StockAdjustmentDialogParts;
    reasonCombo->clear();
    reasonCombo->addItems(isDecrease() ? decreaseReasons() : increaseReasons());
    reasonCombo->setCurrentIndex(0);
}

void StockAdjustmentDialog::onTypeChanged(int)
{
    rebuildReasonList();
    // A batch chosen to take stock from is not the one to put found stock into.
    bool batched = false;
    for (Line& line : m_lines) {
        // Cleared before the rebuild below, because batchPicker selects its entry from this id.
        line.batchId = 0;
        batched = batched || line.batched;
    }
    // Only the batch pickers are built differently for each type. Without a batched line the rows
    // can stay, and updateTotals refreshes the new stock and the marks.
    if (batched)
        rebuildLinesTable();
    updateTotals();
}

// Builds the batch cell of one line. The first entry carries id 0, meaning that no batch is named,
// and onSave then leaves batch_id out; the entries after it carry a batch's own id. The returned
// box has no owner until setCellWidget takes it.
QWidget* StockAdjustmentDialog::batchPicker(int row)
{
    const Line& line = m_lines.at(row);
    const bool decrease = isDecrease();
    auto* combo = new QComboBox;
    combo->setObjectName(QStringLiteral("lineBatch"));
    combo->addItem(decrease ? QStringLiteral("Earliest expiry first") : QStringLiteral("Latest expiry"), 0);
    for (const QVariantMap& batch : StockAdjustmentDialogParts::medicineBatches(line.itemId, warehouseCombo->currentData().toInt())) {
        // The 0.0001 is the tolerance updateTotals and validate use too, so a rounding remainder
        // such as 0.00004 counts as an empty batch.
        const double good = batch.value(QStringLiteral("qty_good")).toDouble();
        // Only a batch that holds stock can lose some; found stock goes to an active one.
        if (decrease ? good <= 0.0001 : batch.value(QStringLiteral("status")).toString() != QLatin1String("Active"))
            continue;
        combo->addItem(QStringLiteral("%1 \u00b7 %2 \u00b7 %3")
                           .arg(batch.value(QStringLiteral("batch_no")).toString(),
                                batch.value(QStringLiteral("expiry_date")).toString(),
                                UiStyle::stockQty(good, line.unit, line.conversionRate, line.secondaryUnit)),
                       batch.value(QStringLiteral("batch_id")).toLongLong());
    }
    const int chosen = combo->findData(line.batchId);
    combo->setCurrentIndex(chosen >= 0 ? chosen : 0);
    StockAdjustmentKit::polishField(combo);
    // The row is held by number, which stays right because removing a line rebuilds the table and
    // its pickers. The size check covers a signal from a row whose line is gone.
    connect(combo, &QComboBox::currentIndexChanged, this, [this, row, combo] {
        if (row < m_lines.size())
            m_lines[row].batchId = combo->currentData().toLongLong();
    });
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("cellBox"));
    box->setStyleSheet(QStringLiteral("QWidget#cellBox { background:transparent; }"));
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->addWidget(combo);
    return box;
}

// The database does the matching, so the completer shows its model unfiltered. It is tied to the
// field with setWidget and not with the line edit's setCompleter, so it neither opens by itself on
// typing nor writes into the field; refreshSuggestions opens it.
void StockAdjustmentDialog::setupProductSuggestions()
{
    m_suggestModel = new QStandardItemModel(this);
    m_completer = new QCompleter(m_suggestModel, this);
    m_completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    m_completer->setMaxVisibleItems(7);
    m_completer->setWidget(productSearch);
    QAbstractItemView* popup = m_completer->popup();
    // A view does not take ownership of its delegate, so the popup is made its parent.
    popup->setItemDelegate(new StockAdjustmentSuggest::SuggestDelegate(popup));
    popup->setMouseTracking(true);
    popup->setStyleSheet(QStringLiteral(
        "QListView { background:#FFFFFF; border:1px solid #D5DBE3; border-radius:10px; padding:4px; outline:0; }"));

    m_suggestTimer = new QTimer(this);
    m_suggestTimer->setSingleShot(true);
    // Starting a running timer restarts it, so the read waits for a pause in typing: three letters
    // 100 ms apart cause one read, 180 ms after the third.
    m_suggestTimer->setInterval(180);
    connect(m_suggestTimer, &QTimer::timeout, this, &StockAdjustmentDialog::refreshSuggestions);
    connect(productSearch, &QLineEdit::textChanged, m_suggestTimer, qOverload<>(&QTimer::start));
    connect(m_completer, qOverload<const QModelIndex&>(&QCompleter::activated), this,
            &StockAdjustmentDialog::onSuggestionActivated);
}

void StockAdjustmentDialog::onSuggestionActivated(const QModelIndex& index)
{
    // The record is copied out of the row first, so refilling the list while a model or variant
    // dialog is open cannot pull it away.
    const QVariantMap item = index.data(StockAdjustmentSuggest::kRoleItem).toMap();
    if (!item.isEmpty())
        addItemToLines(item);
}

// Runs when the typing pause ends. The old rows go first, so an emptied field leaves nothing
// behind and a new search does not mix with the last one.
void StockAdjustmentDialog::refreshSuggestions()
{
    using namespace StockAdjustmentSuggest;
    const QString text = productSearch->text().trimmed();
    m_suggestModel->clear();
    if (text.isEmpty()) {
        m_completer->popup()->hide();
        return;
    }
    // Twenty rows are all the list shows, so twenty are all that is read.
    const QList<QVariantMap> items =
        DatabaseManager::instance().getAllItems(text, 0, 0, false, QString(), 0, -1, -1, 20, false);
    if (items.isEmpty()) {
        auto* row = new QStandardItem(QStringLiteral("No product found for \"%1\"").arg(text));
        // Without flags the row can be neither selected nor activated, and it stays up as a plain
        // message.
        row->setFlags(Qt::NoItemFlags);
        row->setData(true, kRoleMessage);
        m_suggestModel->appendRow(row);
    } else {
        QSet<int> added;
        // A product kept by size and colour may be picked again for its other sizes.
        for (const Line& line : std::as_const(m_lines)) {
            if (line.variantId == 0)
                added.insert(line.itemId);
        }
        // The cap is repeated here, so the popup holds at most twenty rows whatever the read
        // returns.
        for (const QVariantMap& item : items.mid(0, 20)) {
            const QString name = item.value(QStringLiteral("name")).toString();
            const QString sku = item.value(QStringLiteral("sku")).toString();
            auto* row = new QStandardItem(sku.isEmpty() ? name : QStringLiteral("%1  [%2]").arg(name, sku));
            row->setData(name, kRoleName);
            row->setData(QStringLiteral("%1   \u2022   Cost: %2")
                             .arg(sku.isEmpty() ? QStringLiteral("No SKU") : QStringLiteral("SKU: ") + sku,
                                  StockAdjustmentKit::money(item.value(QStringLiteral("purchase_price")).toDouble())),
                         kRoleSub);
            row->setData(item.value(QStringLiteral("stock")).toDouble(), kRoleStock);
            row->setData(item, kRoleItem);
            if (added.contains(item.value(QStringLiteral("id")).toInt())) {
                row->setData(true, kRoleAdded);
                // The product stays visible with its "Added" chip but cannot be picked a second
                // time from the popup.
                row->setFlags(Qt::NoItemFlags);
            }
            m_suggestModel->appendRow(row);
        }
    }
    m_completer->complete(productSearch->rect());
}

// Serves both the Add button and Enter in the search field. It takes the first match for the typed
// text without waiting for the popup; duplicates are left to addItemToLines.
void StockAdjustmentDialog::onAddProduct()
{
    const QString text = productSearch->text().trimmed();
    if (text.isEmpty())
        return;
    // A pending timer would otherwise fire while a message or picker dialog is open and put the
    // popup up over it.
    m_suggestTimer->stop();
    m_completer->popup()->hide();
    // Only the first product is added, so only the first is read.
    const QList<QVariantMap> items =
        DatabaseManager::instance().getAllItems(text, 0, 0, false, QString(), 0, -1, -1, 1, false);
    if (items.isEmpty()) {
        Dialogs::information(this, QStringLiteral("Search"), QStringLiteral("No product found."));
        return;
    }
    addItemToLines(items.first());
}

// Turns a product record into a line. A product with variants goes to addVariantLines, one with
// models asks which model first, and any other becomes a line directly. Cancelling a dialog or
// picking a duplicate returns before m_lines is touched; success ends in lineAdded.
void StockAdjustmentDialog::addItemToLines(const QVariantMap& item)
{
    DatabaseManager& db = DatabaseManager::instance();
    const int itemId = item.value(QStringLiteral("id")).toInt();
    // A product kept by size and colour is adjusted one variant at a time: its own stock is
    // its variants' sum.
    if (Variant::VariantService::instance().itemHasVariants(itemId)) {
        addVariantLines(item);
        return;
    }
    // Model id 0 stands for a line without a model, here, in the duplicate check and in the saved
    // record.
    int modelId = 0;
    QString modelName;
    double modelStock = 0;
    if (db.itemHasModels(itemId)) {
        // The dialog lives on the stack and owns its label, list and buttons through its layout,
        // so they go when this block ends. The chosen model is copied out before that.
        QDialog pick(this);
        pick.setWindowTitle(QStringLiteral("Select Model"));
        pick.resize(360, 380);
        auto* layout = new QVBoxLayout(&pick);
        auto* label = new QLabel(QStringLiteral("%1 \u2014 select model").arg(item.value(QStringLiteral("name")).toString()));
        // Keeps a product name that contains markup characters from being shown as rich text.
        label->setTextFormat(Qt::PlainText);
        auto* list = new QListWidget;
        list->setObjectName(QStringLiteral("modelList"));
        for (const QVariantMap& model : db.getItemModels(itemId)) {
            auto* row = new QListWidgetItem(QStringLiteral("%1  \u2013  Stock: %2")
                                                .arg(model.value(QStringLiteral("name")).toString())
                                                .arg(model.value(QStringLiteral("stock")).toDouble(), 0, 'f', 0));
            // The row keeps the model's whole record, so id, name and stock are read from it and
            // not out of the label.
            row->setData(Qt::UserRole, model);
            list->addItem(row);
        }
        if (list->count() > 0)
            list->setCurrentRow(0);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        layout->addWidget(label);
        layout->addWidget(list, 1);
        layout->addWidget(buttons);
        connect(buttons, &QDialogButtonBox::accepted, &pick, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, &pick, &QDialog::reject);
        connect(list, &QListWidget::itemDoubleClicked, &pick, &QDialog::accept);
        // OK with no row selected, as with an empty list, counts as a cancel.
        if (Dialogs::exec(&pick) != QDialog::Accepted || !list->currentItem())
            return;
        const QVariantMap model = list->currentItem()->data(Qt::UserRole).toMap();
        modelId = model.value(QStringLiteral("model_id")).toInt();
        modelName = model.value(QStringLiteral("name")).toString();
        modelStock = model.value(QStringLiteral("stock")).toDouble();
    }
    for (const Line& line : std::as_const(m_lines)) {
        // Product and model together make the key, so this check has to follow the model choice.
        // Product 5 with model 1 and product 5 with model 2 may both be listed; a second 5 with
        // model 1 is refused. Variant lines are checked in addVariantLines.
        if (line.itemId == itemId && line.modelId == modelId && line.variantId == 0) {
            Dialogs::information(this, QStringLiteral("Already Added"),
                                 QStringLiteral("This product is already in the list."));
            return;
        }
    }
    Line line;
    line.itemId = itemId;
    line.modelId = modelId;
    line.name = item.value(QStringLiteral("name")).toString();
    // The table has no model column, so the model shows as part of the name, as in "Phone
    // (Black)".
    if (modelId > 0)
        line.name += QStringLiteral(" (%1)").arg(modelName);
    line.sku = item.value(QStringLiteral("sku")).toString();
    line.unit = item.value(QStringLiteral("unit_short")).toString();
    line.secondaryUnit = item.value(QStringLiteral("secondary_unit_short")).toString();
    line.conversionRate = item.value(QStringLiteral("conversion_rate")).toDouble();
    // The product's own total stands only while no warehouses are kept; otherwise the next step
    // replaces it. A model's stock is kept either way.
    line.stock = modelId > 0 ? modelStock : item.value(QStringLiteral("stock")).toDouble();
    // With warehouses kept, a line takes from (or adds to) the chosen warehouse alone.
    if (modelId == 0 && db.isWarehouseEnabled())
        line.stock = db.getWarehouseStock(itemId, warehouseCombo->currentData().toInt());
    line.qty = 1;
    // The cost is fixed when the line is added; the line values, the total and the saved record
    // all multiply this figure.
    line.unitCost = item.value(QStringLiteral("purchase_price")).toDouble();
    // Finding a batch in the chosen warehouse is what gives the line a batch picker. Lines with a
    // model do not get one.
    line.batched = modelId == 0 && !StockAdjustmentDialogParts::medicineBatches(itemId, warehouseCombo->currentData().toInt()).isEmpty();
    m_lines.append(line);
    lineAdded();
}

// Adds one line for each picked variant that is not listed yet. Listed ones are passed over
// without a message, unlike in addItemToLines, so the rest of the pick still goes in. lineAdded
// runs once after the loop, so the table is rebuilt once however many lines were added.
void StockAdjustmentDialog::addVariantLines(const QVariantMap& item)
{
    const int itemId = item.value(QStringLiteral("id")).toInt();
    const QString name = item.value(QStringLiteral("name")).toString();
    // Stock found may go to a size that holds none; a decrease takes only what a size holds.
    VariantPickDialog picker(itemId, name, 1.0, true, this, !isDecrease());
    picker.setConfirmText(tr("Add to Adjustment"));
    // The line is valued at cost: the picker shows what the line will take.
    const double productCost = item.value(QStringLiteral("purchase_price")).toDouble();
    picker.setPricedAtCost(productCost);
    if (Dialogs::exec(&picker) != QDialog::Accepted)
        return;
    const int warehouse = warehouseCombo->currentData().toInt();
    bool added = false;
    for (const VariantPickDialog::Pick& pick : picker.selections()) {
        bool already = false;
        // m_lines is searched afresh for each pick, so a variant that came twice in one selection
        // is also added only once.
        for (const Line& line : std::as_const(m_lines))
            already = already || (line.itemId == itemId && line.variantId == pick.variantId);
        if (already)
            continue;
        Line line;
        line.itemId = itemId;
        line.variantId = pick.variantId;
        line.variantSize = pick.size;
        line.variantColor = pick.color;
        line.name = name;
        // Size M and colour Red give "Shirt (M / Red)"; the brackets are left out when the variant
        // has neither.
        if (!pick.size.isEmpty() || !pick.color.isEmpty())
            line.name += QStringLiteral(" (%1 / %2)").arg(pick.size, pick.color);
        line.sku = pick.variant.value(QStringLiteral("sku")).toString();
        line.unit = item.value(QStringLiteral("unit_short")).toString();
        // Read for the warehouse chosen in this dialog, the same way the line is refreshed when
        // the warehouse changes.
        line.stock = Variant::VariantService::instance().availableVariantStock(pick.variantId, warehouse);
        line.qty = pick.qty > 0 ? pick.qty : 1;
        const double cost = pick.variant.value(QStringLiteral("purchase_price")).toDouble();
        // A variant without a cost of its own takes the product's: with a product cost of 250, a
        // variant cost of 0 gives 250 and one of 260 stays 260.
        line.unitCost = cost > 0 ? cost : productCost;
        m_lines.append(line);
        added = true;
    }
    if (added)
        lineAdded();
}

// The common end of both ways of adding. It readies the search field for the next product and
// shows the newest line, which is the last row because lines are appended.
void StockAdjustmentDialog::lineAdded()
{
    m_suggestTimer->stop();
    productSearch->clear();
    // Clearing the field emits textChanged, which starts the timer again, so it has to be stopped
    // a second time.
    m_suggestTimer->stop();
    m_completer->popup()->hide();
    rebuildLinesTable();
    linesTable->selectRow(linesTable->rowCount() - 1);
    linesTable->scrollToBottom();
    productSearch->setFocus();
}

// Drops the rows and makes them again from m_lines. The quantity and batch handlers hold plain row
// numbers, which stay right only because this runs after lines are added or removed. It ends in
// updateTotals, which fills the value and new stock columns.
void StockAdjustmentDialog::rebuildLinesTable()
{
    using namespace StockAdjustmentDialogParts;
    const bool grocery = UiStyle::groceryBusinessMode();
    bool batched = false;
    // The cell widgets go with their rows. Typed quantities survive, because the handlers have
    // already written them to m_lines.
    linesTable->setRowCount(0);
    for (int row = 0; row < m_lines.size(); ++row) {
        const Line& line = m_lines.at(row);
        linesTable->insertRow(row);
        auto* product = cell(line.sku.isEmpty() ? line.name : QStringLiteral("%1  [%2]").arg(line.name, line.sku),
                             Qt::AlignLeft);
        linesTable->setItem(row, 0, product);
        linesTable->setItem(row, 1, cell(UiStyle::stockQty(line.stock, line.unit, line.conversionRate,
                                                           line.secondaryUnit),
                                         Qt::AlignRight));

        auto* box = new QWidget;
        box->setObjectName(QStringLiteral("cellBox"));
        box->setStyleSheet(QStringLiteral("QWidget#cellBox { background:transparent; }"));
        auto* boxLayout = new QHBoxLayout(box);
        boxLayout->setContentsMargins(6, 4, 6, 4);
        boxLayout->setSpacing(4);
        auto* spin = new QDoubleSpinBox;
        if (grocery) {
            spin->setRange(0.001, 999999);
            spin->setDecimals(3);
            spin->setSingleStep(0.001);
        } else {
            spin->setRange(1, 999999);
            spin->setDecimals(0);
            spin->setSingleStep(1);
        }
        // setValue rounds to the decimals in force, so it follows setDecimals: with Qt's default
        // of two, 1.238 would become 1.24. It also comes before the connection below, so filling
        // the box does not count as an edit.
        spin->setValue(line.qty);
        spin->setAlignment(Qt::AlignCenter);
        StockAdjustmentKit::polishField(spin);
        spin->setMinimumWidth(grocery ? 96 : 64);
        const double step = grocery ? 0.001 : 1.0;
        const QString stepCss = QStringLiteral(
            "QPushButton { background:#F1F5F9; color:#334155; border:1px solid #D5DBE3; border-radius:8px; "
            "font-size:17px; font-weight:700; padding:0px; }QPushButton:hover { background:#E2E8F0; }"
            "QPushButton:pressed { background:#CBD5E1; }");
        auto makeStep = [&](const QString& label, double delta) {
            auto* b = new QPushButton(label);
            b->setFixedSize(32, 36);
            // Clicking a step button leaves the keyboard focus where it was.
            b->setFocusPolicy(Qt::NoFocus);
            b->setCursor(Qt::PointingHandCursor);
            // A button held down repeats its click after 350 ms and then every 70 ms, so larger
            // changes need no row of clicks.
            b->setAutoRepeat(true);
            b->setAutoRepeatDelay(350);
            b->setAutoRepeatInterval(70);
            // Push buttons in a dialog are auto-default unless told otherwise, and Enter could
            // then change a quantity.
            b->setAutoDefault(false);
            b->setStyleSheet(stepCss);
            // The spin box keeps the sum within its range: at 1 in whole units, minus asks for 0,
            // the value stays 1 and no change is signalled.
            connect(b, &QPushButton::clicked, spin, [spin, delta] { spin->setValue(spin->value() + delta); });
            return b;
        };
        boxLayout->addWidget(makeStep(QString(QChar(0x2212)), -step));
        boxLayout->addWidget(spin, 1);
        boxLayout->addWidget(makeStep(QStringLiteral("+"), step));
        linesTable->setCellWidget(row, 2, box);
        // The line is updated before the totals are worked out. The size check covers a signal
        // from a row whose line is gone.
        connect(spin, &QDoubleSpinBox::valueChanged, this, [this, row](double value) {
            if (row < m_lines.size())
                m_lines[row].qty = value;
            onQtyChanged();
        });

        linesTable->setItem(row, 3, cell(StockAdjustmentKit::money(line.unitCost), Qt::AlignRight));
        // Columns 4 and 5 get placeholder items here because updateTotals only writes to items
        // that exist.
        linesTable->setItem(row, 4, cell(QString(), Qt::AlignRight));
        linesTable->setItem(row, 5, cell(QString(QChar(0x2014)), Qt::AlignRight));
        if (line.batched)
            linesTable->setCellWidget(row, kBatchColumn, batchPicker(row));
        batched = batched || line.batched;
    }
    // The batch column takes room the product's name needs: the dialog grows by it, as far
    // as the screen allows, the first time it shows.
    const bool opening = batched && linesTable->isColumnHidden(kBatchColumn);
    linesTable->setColumnHidden(kBatchColumn, !batched);
    if (opening) {
        // The width is measured after the column is shown, as a hidden one measures 0. A dialog
        // 920 wide asks for 1190; a screen 1920 wide allows that, while one 1024 wide holds it at
        // 984. The outer max keeps a dialog that is already wider than this from shrinking.
        const int room = screen() ? screen()->availableGeometry().width() - 40 : width();
        resize(std::max(width(), std::min(width() + linesTable->columnWidth(kBatchColumn), room)), height());
    }
    // Comes after the column and the dialog have their new sizes, since the room left for the name
    // depends on both.
    NameColumnRoom::refit(linesTable);
    StockAdjustmentKit::setEmptyVisible(linesTable, m_lines.isEmpty());
    updateTotals();
}

void StockAdjustmentDialog::onQtyChanged()
{
    updateTotals();
}

// Goes through the lines once: takes each quantity from its spin box into the line, refreshes the
// value and new stock cells, marks boxes that ask for too much and sums up the footer. It changes
// no rows, so it can run on each step of a quantity without disturbing the box being edited.
void StockAdjustmentDialog::updateTotals()
{
    using namespace StockAdjustmentDialogParts;
    const bool decrease = isDecrease();
    QList<QuantityText::UnitQuantity> totalQty;
    double totalValue = 0;
    bool allFit = true;
    // Stops at the shorter of the two lists, so it does not reach for a row the table has not
    // built.
    for (int row = 0; row < m_lines.size() && row < linesTable->rowCount(); ++row) {
        Line& line = m_lines[row];
        QDoubleSpinBox* spin = qtySpinOf(linesTable, row);
        const double qty = spin ? spin->value() : line.qty;
        line.qty = qty;
        // Quantities are handed over with their units and not as one sum, since 2 kg and 3 pieces
        // do not make 5 of anything.
        totalQty.append({qty, line.unit, line.conversionRate, line.secondaryUnit});
        totalValue += qty * line.unitCost;
        const double after = decrease ? line.stock - qty : line.stock + qty;
        // Only a decrease can ask for too much: a stock of 5 and a quantity of 7 is over. The
        // tolerance lets a stock held as 0.29999999 still give out 0.3.
        const bool over = decrease && qty - line.stock > 0.0001;
        if (QTableWidgetItem* value = linesTable->item(row, 4))
            value->setText(StockAdjustmentKit::money(line.unitCost * qty));
        if (QTableWidgetItem* next = linesTable->item(row, 5)) {
            next->setText(UiStyle::stockQty(after, line.unit, line.conversionRate, line.secondaryUnit));
            // The colour follows the sign of the result, not `over`: an increase of 2 on a stock
            // of -5 shows -3 in red and can still be saved.
            next->setForeground(QColor(after < 0 ? QStringLiteral("#DC2626") : QStringLiteral("#0F172A")));
        }
        // Style rules that depend on a property are applied when a widget is polished, so a new
        // value needs unpolish and polish to show. This is done only on a change, because the
        // method runs at each step of a quantity.
        if (spin && spin->property("over").toBool() != over) {
            spin->setProperty("over", over);
            spin->style()->unpolish(spin);
            spin->style()->polish(spin);
        }
        if (over)
            allFit = false;
    }
    lblTotalItems->setText(LanguageManager::currentText(QStringLiteral("Items: %1")).arg(m_lines.size()));
    lblTotalQty->setText(LanguageManager::currentText(QStringLiteral("Qty: %1")).arg(QuantityText::unitTotals(totalQty)));
    lblTotalValue->setText(LanguageManager::currentText(QStringLiteral("Value: %1")).arg(StockAdjustmentKit::money(totalValue)));
    // One line that asks for too much blocks the whole adjustment, and so does an empty list.
    btnSave->setEnabled(allFit && !m_lines.isEmpty());
}

void StockAdjustmentDialog::onRemoveProduct()
{
    const int row = linesTable->currentRow();
    // currentRow() is -1 when no row is current. Otherwise the row is also the line's index, as
    // the table is built in the order of m_lines.
    if (row < 0 || row >= m_lines.size())
        return;
    m_lines.removeAt(row);
    rebuildLinesTable();
}

// Repeats at save time what updateTotals shows by disabling the button, this time with a message,
// and stops at the first line that fails. The method is const while a dialog needs a parent it may
// change, hence the casts.
bool StockAdjustmentDialog::validate() const
{
    if (m_lines.isEmpty()) {
        Dialogs::warning(const_cast<StockAdjustmentDialog*>(this), QStringLiteral("Validation"),
                         QStringLiteral("Add at least one product."));
        return false;
    }
    const bool decrease = isDecrease();
    for (const Line& line : m_lines) {
        // The spin boxes start above 0, so this guards quantities that reached the line another
        // way.
        if (line.qty <= 0) {
            Dialogs::warning(const_cast<StockAdjustmentDialog*>(this), QStringLiteral("Validation"),
                             QStringLiteral("Quantity must be > 0."));
            return false;
        }
        // The same tolerance as in updateTotals, so an enabled Save button and this check agree:
        // with a stock of 5, 5.00005 passes and 5.001 is refused.
        if (decrease && line.qty - line.stock > 0.0001) {
            Dialogs::warning(
                const_cast<StockAdjustmentDialog*>(this), QStringLiteral("Insufficient Stock"),
                QStringLiteral("Available Stock: %1\nAdjustment Quantity: %2\n\nYou cannot decrease stock by more "
                               "than available.")
                    .arg(UiStyle::stockQty(line.stock, line.unit, line.conversionRate, line.secondaryUnit),
                         UiStyle::stockQty(line.qty, line.unit, line.conversionRate, line.secondaryUnit)));
            return false;
        }
    }
    return true;
}

// Checks the right to create, brings the lines up to date, validates them, and only then builds
// the records and posts them. Each early return leaves the dialog and its lines as they were.
void StockAdjustmentDialog::onSave()
{
    if (!requireModuleAction(this, QStringLiteral("inventory"), QStringLiteral("create")))
        return;
    // Takes the spin box values into m_lines once more, so what is checked and saved is what the
    // table shows.
    updateTotals();
    if (!validate())
        return;

    // The date is stored as yyyy-MM-dd, unlike the dd-MMM-yyyy shown in the field. Type and reason
    // go in by combo key, the same key isDecrease goes by.
    QVariantMap header{
        {QStringLiteral("adjustment_no"), m_adjNo},
        {QStringLiteral("adjustment_date"), dateEdit->date().toString(QStringLiteral("yyyy-MM-dd"))},
        {QStringLiteral("adj_type"), ComboKeys::key(typeCombo)},
        {QStringLiteral("reason"), ComboKeys::key(reasonCombo)},
        {QStringLiteral("reference_no"), refEdit->text().trimmed()},
        {QStringLiteral("note"), noteEdit->toPlainText().trimmed()},
        {QStringLiteral("created_by"), QStringLiteral("Admin")},
        {QStringLiteral("warehouse_id"), warehouseCombo->currentData().toInt()},
    };
    QList<QVariantMap> lines;
    for (const Line& line : std::as_const(m_lines)) {
        // The line value is worked out from the same cost and quantity as the table's: 3 at 250
        // gives 750.
        QVariantMap record{{QStringLiteral("item_id"), line.itemId},
                           {QStringLiteral("model_id"), line.modelId},
                           {QStringLiteral("qty"), line.qty},
                           {QStringLiteral("unit_cost"), line.unitCost},
                           {QStringLiteral("line_value"), line.unitCost * line.qty}};
        // Id 0 means that no batch was named, so the key is left out of the record altogether.
        if (line.batched && line.batchId > 0)
            record.insert(QStringLiteral("batch_id"), line.batchId);
        if (line.variantId > 0) {
            record.insert(QStringLiteral("variant_id"), line.variantId);
            record.insert(QStringLiteral("variant_size"), line.variantSize);
            record.insert(QStringLiteral("variant_color"), line.variantColor);
            record.insert(QStringLiteral("sku"), line.sku);
        }
        lines.append(record);
    }
    QString err;
    // An empty return means nothing was posted; `err` may then hold the reason.
    const QString saved = DatabaseManager::instance().createStockAdjustment(header, lines, &err);
    if (saved.isEmpty()) {
        // A number another save took meanwhile would refuse every later try: draw a new
        // one and keep the lines, so saving again can succeed.
        if (StockPageReads::adjustmentNumberInUse(m_adjNo)) {
            const QString fresh = DatabaseManager::instance().generateAdjustmentNo();
            // When no number comes back, or the same one again, the first error stands and the
            // dialog keeps its number. Otherwise the new number replaces both the error text and
            // the one on the chip.
            if (!fresh.isEmpty() && fresh != m_adjNo) {
                err = QStringLiteral("Adjustment No %1 is already in use. This adjustment now takes No %2; "
                                     "save again to post it.")
                          .arg(m_adjNo, fresh);
                m_adjNo = fresh;
                lblAdjNo->setText(fresh);
            }
        }
        // The dialog stays open after the message, with its lines and fields ready for another
        // try.
        Dialogs::warning(this, QStringLiteral("Error"), err.isEmpty() ? QStringLiteral("Failed to save.") : err);
        return;
    }
    // Set before accept(), which ends the dialog, so the caller can read savedAdjustmentNo() as
    // soon as it returns.
    m_savedNo = saved;
    accept();
}
