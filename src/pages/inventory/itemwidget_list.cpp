/*
 * Runs the product list page: a searchable list on the left, the chosen product's details and
 * trades on the right. Products are read in batches into m_rows, and list row i shows m_rows entry
 * i, which is how a row number leads back to its data. refreshList reads the first batch, settles
 * or starts the total, refills the list and sets the current row, which fills the detail panel;
 * scrolling then calls appendProductRows for more. m_refilling, m_countPending and
 * m_selectedProductId carry the state between these steps.
 */
#include "pages/inventory/itemwidget.h"

#include "auth/rolemanager.h"
#include "data/databasemanager.h"
#include "data/reports/backgroundread.h"
#include "pages/inventory/itembranchdialogs.h"
#include "pages/inventory/itemformkit.h"
#include "pages/inventory/productcsvactions.h"
#include "pages/inventory/tradehistorymodel.h"
#include "ui/languagemanager.h"
#include "ui/permissionguard.h"
#include "ui/uistyle.h"
#include "ui/columnfit.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

#include <functional>

using namespace ItemFormKit;

namespace {

// The object name goes into the selector, so the border applies to the pane itself and not to
// frames placed inside it.
const char kPaneStyle[] = "QFrame#%1 { background:white; border:1px solid #E5E7EB; border-radius:10px; }";

// The frame is made without a parent; the splitter it is added to takes ownership.
QFrame* pane(const QString& name)
{
    auto* frame = new QFrame;
    frame->setObjectName(name);
    frame->setStyleSheet(QString::fromLatin1(kPaneStyle).arg(name));
    return frame;
}

// Rows are painted, not built from widgets: a row of the list costs a few strings, so a
// batch of 120 rows is as cheap to show as the query that read it.
constexpr int kFirstLineRole = Qt::UserRole + 1;
// Qt::UserRole itself holds the product id, so the text roles start one above it.
constexpr int kSecondLineRole = Qt::UserRole + 2;
// Strip kept free of text at the right of a row; the 28-pixel square of the glyph sits inside it.
constexpr int kMenuWidth = 32;

// Draws a row's two lines and its actions glyph, and turns a click on the glyph into a call of the
// opener. The texts come ready-made from the item's roles and the fonts are built once, because
// paint runs for each visible row at each repaint.
class ProductRowDelegate : public QStyledItemDelegate
{
public:
    using MenuOpener = std::function<void(int row, const QPoint& globalPos)>;

    ProductRowDelegate(QObject* parent, MenuOpener opener)
        : QStyledItemDelegate(parent)
        , m_opener(std::move(opener))
    {
        m_nameFont = QApplication::font();
        m_nameFont.setPixelSize(13);
        m_nameFont.setBold(true);
        m_stockFont = QApplication::font();
        m_stockFont.setPixelSize(11);
        m_stockFont.setWeight(QFont::DemiBold);
        m_glyphFont = QApplication::font();
        m_glyphFont.setPixelSize(18);
        m_glyphFont.setBold(true);
    }

    // Painting, hit testing and the real button's placing all use this one rectangle, so they
    // cannot drift apart. For a row 230 wide and 56 high at the origin, right() is 229, so the
    // square starts at x 197 and y 14.
    static QRect menuRect(const QRect& row)
    {
        return QRect(row.right() - kMenuWidth, row.top() + (row.height() - 28) / 2, 28, 28);
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem opt(option);
        initStyleOption(&opt, index);
        // The style still draws the background, hover and selection from the list's sheet. The
        // text is emptied so that the two lines below are the only ones drawn.
        opt.text.clear();
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, p, widget);

        // Insets the text by 8 at the left, 40 at the right and 4 above and below. A row of 230 by
        // 56 leaves 182 by 48, so each half is 24 high: the name sits at the bottom of the upper
        // half, the stock at the top of the lower.
        const QRect r = option.rect.adjusted(8, 4, -(kMenuWidth + 8), -4);
        const int half = r.height() / 2;
        p->save();
        p->setFont(m_nameFont);
        p->setPen(QColor(0x11, 0x18, 0x27));
        // The name is cut at 220 pixels or at the room there is, whichever is less; with 182
        // pixels of room, 182 decides.
        const QString first = QFontMetrics(m_nameFont).elidedText(index.data(kFirstLineRole).toString(),
                                                                   Qt::ElideRight, qMin(220, r.width()));
        p->drawText(QRect(r.left(), r.top(), r.width(), half), Qt::AlignLeft | Qt::AlignBottom, first);
        p->setFont(m_stockFont);
        p->setPen(QColor(0x47, 0x55, 0x69));
        const QString second = QFontMetrics(m_stockFont).elidedText(index.data(kSecondLineRole).toString(),
                                                                     Qt::ElideRight, qMin(260, r.width()));
        p->drawText(QRect(r.left(), r.top() + half + 2, r.width(), half - 2), Qt::AlignLeft | Qt::AlignTop, second);
        const QRect glyph = menuRect(option.rect);
        // m_hover keeps its last value after the mouse leaves, so the row's own hover state is
        // checked too; without it a glyph could stay lit.
        if (option.state & QStyle::State_MouseOver && glyph.contains(m_hover)) {
            p->setPen(Qt::NoPen);
            p->setBrush(QColor(0xE5, 0xE7, 0xEB));
            p->drawRoundedRect(glyph, 6, 6);
        }
        p->setFont(m_glyphFont);
        p->setPen(QColor(0x6B, 0x72, 0x80));
        p->drawText(glyph, Qt::AlignCenter, QStringLiteral("\u22EE"));
        p->restore();
    }

    // The view passes mouse events for a row through here. Moves update the hover point used by
    // paint, and a left release on the glyph opens the menu; everything else goes on to the base
    // class.
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override
    {
        if (event->type() == QEvent::MouseMove)
            m_hover = static_cast<QMouseEvent*>(event)->position().toPoint();
        if (event->type() == QEvent::MouseButtonRelease) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            const QRect glyph = menuRect(option.rect);
            if (mouse->button() == Qt::LeftButton && glyph.contains(mouse->position().toPoint())) {
                const QWidget* view = option.widget;
                // The menu opens at the glyph's lower left corner, or at the cursor when the
                // option names no widget to map from.
                m_opener(index.row(), view ? view->mapToGlobal(glyph.bottomLeft()) : QCursor::pos());
                // True marks the release as used.
                return true;
            }
        }
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    }

private:
    MenuOpener m_opener;
    QFont m_nameFont;
    QFont m_stockFont;
    QFont m_glyphFont;
    QPoint m_hover;
};

// The first visible row's actions glyph carries a real button ("productRowMenuBtn"), so
// the keyboard, screen readers and the first-use tour have a widget to reach. It follows
// the rows as the view repaints (after every layout, scroll and resize) and opens the
// same menu as the painted glyph.
class RowMenuButtonPlacer : public QObject
{
public:
    // Becomes a child of the viewport, so it lives as long as the list does and its creator need
    // not keep a pointer. The button must be a child of the same viewport, because place gives it
    // viewport coordinates.
    RowMenuButtonPlacer(QListWidget* list, QPushButton* button)
        : QObject(list->viewport())
        , m_list(list)
        , m_button(button)
    {
        list->viewport()->installEventFilter(this);
    }

    // Returns false so the viewport still gets the event and paints; the filter only uses it as
    // the moment to move the button.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_list->viewport() && (event->type() == QEvent::Paint || event->type() == QEvent::Resize))
            place();
        return false;
    }

    void place()
    {
        // Looks just inside the top left corner for the first visible row. An empty list has none
        // there, and the button is hidden.
        const QModelIndex first = m_list->indexAt(QPoint(4, 4));
        if (!first.isValid()) {
            if (m_button->isVisible())
                m_button->hide();
            return;
        }
        const QRect glyph = ProductRowDelegate::menuRect(m_list->visualRect(first));
        // Geometry and visibility are touched only when they differ. This runs on paint events,
        // and moving or showing the button each time would ask for another paint without end.
        if (m_button->geometry() != glyph)
            m_button->setGeometry(glyph);
        if (!m_button->isVisible())
            m_button->show();
    }

private:
    QListWidget* m_list;
    QPushButton* m_button;
};

} // namespace

// Builds both panes and wires them up, but reads no products; that is refreshList's work. The
// signals are connected last, when the widgets they act on exist and are set up.
void ItemWidget::setupAllProductsSplit(QWidget* parent)
{
    auto* layout = qobject_cast<QVBoxLayout*>(parent->layout());
    if (!layout) {
        // A parent without a layout gets one with no margins; an existing vertical layout is
        // reused as it is.
        layout = new QVBoxLayout(parent);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }
    auto* split = new QSplitter(Qt::Horizontal, parent);
    split->setChildrenCollapsible(false);
    layout->addWidget(split, 1);

    QFrame* left = pane(QStringLiteral("productListPane"));
    split->addWidget(left);
    auto* ll = new QVBoxLayout(left);
    ll->setContentsMargins(10, 10, 10, 10);
    ll->setSpacing(8);
    auto* searchRow = new QHBoxLayout;
    productSearch = new QLineEdit;
    productSearch->setObjectName(QStringLiteral("productSearch"));
    productSearch->setPlaceholderText(tr("Search products"));
    productSearch->setClearButtonEnabled(true);
    ItemFormKit::styleField(productSearch);
    searchRow->addWidget(productSearch, 1);
    QPushButton* plus = StockFormKit::glyphButton(QStringLiteral("+"), 36, QStringLiteral("#2563EB"),
                                          QStringLiteral("#ffffff"), QStringLiteral("#1D4ED8"));
    plus->setToolTip(tr("Add Product"));
    searchRow->addWidget(plus);
    ll->addLayout(searchRow);
    productList = new QListWidget;
    productList->setObjectName(QStringLiteral("productList"));
    productList->setMinimumWidth(200);
    productList->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // One sheet for the list and its rows, so a row costs no style sheet of its own.
    productList->setStyleSheet(QStringLiteral(
        "QListWidget { border:none; background:white; outline:0; }"
        "QListWidget::item { padding:10px 8px; border-radius:8px; margin:2px 0; }"
        "QListWidget::item:selected { background:#FEF3C7; color:#111827; }"
        "QListWidget::item:hover:!selected { background:#F3F4F6; }"
        "QMenu { background:white; border:1px solid #E5E7EB; border-radius:8px; padding:4px; }"
        "QMenu::item { padding:8px 18px; border-radius:6px; font-size:13px; }"
        "QMenu::item:selected { background:#EFF6FF; color:#1D4ED8; }"));
    // Without tracking, moves are reported only while a button is held, and the delegate's hover
    // point would not follow the mouse.
    productList->setMouseTracking(true);
    // The menu stays owned by productRowMenu, which replaces it at the next call, so it is not
    // deleted after exec. A null menu means the row has no data behind it.
    productList->setItemDelegate(new ProductRowDelegate(productList, [this](int row, const QPoint& at) {
        if (QMenu* menu = productRowMenu(row))
            menu->exec(at);
    }));
    // A child of the viewport, so its geometry can be compared directly with the rows' rectangles.
    auto* rowMenuButton = new QPushButton(QStringLiteral("\u22EE"), productList->viewport());
    rowMenuButton->setObjectName(QStringLiteral("productRowMenuBtn"));
    rowMenuButton->setToolTip(tr("Actions"));
    rowMenuButton->setCursor(Qt::PointingHandCursor);
    rowMenuButton->setStyleSheet(QStringLiteral(
        // The row paints its own glyph; the button shows one only under the mouse.
        "QPushButton#productRowMenuBtn { background:transparent; border:none; border-radius:6px; color:transparent; "
        "font-size:18px; font-weight:bold; padding:0; }"
        "QPushButton#productRowMenuBtn:hover { background:#E5E7EB; color:#6B7280; }"));
    rowMenuButton->hide();
    new RowMenuButtonPlacer(productList, rowMenuButton);
    connect(rowMenuButton, &QPushButton::clicked, this, [this, rowMenuButton] {
        // The button moves from row to row, so its row is worked out at the click, from the centre
        // of where it stands.
        const int row = productList->indexAt(rowMenuButton->geometry().center()).row();
        if (QMenu* menu = row >= 0 ? productRowMenu(row) : nullptr)
            menu->exec(rowMenuButton->mapToGlobal(rowMenuButton->rect().bottomLeft()));
    });
    ll->addWidget(productList, 1);

    QFrame* right = pane(QStringLiteral("productDetailPane"));
    split->addWidget(right);
    auto* rl = new QVBoxLayout(right);
    rl->setContentsMargins(16, 14, 16, 14);
    rl->setSpacing(12);
    auto* head = new QHBoxLayout;
    detailTitle = new QLabel(tr("Product Detail"));
    detailTitle->setObjectName(QStringLiteral("productDetailTitle"));
    detailTitle->setStyleSheet(QStringLiteral("font-size:15px; font-weight:700; color:#111827;"));
    head->addWidget(detailTitle);
    head->addStretch();
    rl->addLayout(head);
    detailBody = new QLabel(tr("Select a product from the list"));
    detailBody->setObjectName(QStringLiteral("productDetailBody"));
    detailBody->setTextFormat(Qt::RichText);
    detailBody->setWordWrap(true);
    detailBody->setStyleSheet(QStringLiteral("color:#374151; font-size:13px;"));
    rl->addWidget(detailBody);
    auto* txnCaption = new QLabel(tr("Transactions"));
    txnCaption->setStyleSheet(QStringLiteral("font-size:13px; font-weight:700; color:#111827; margin-top:8px;"));
    rl->addWidget(txnCaption);
    // The trades are a model read a page at a time and painted rows; the action buttons
    // of a row are painted by its delegate, not made as widgets.
    m_trades = new TradeHistoryModel(this);
    txnTable = new QTableView;
    txnTable->setObjectName(QStringLiteral("txnTable"));
    txnTable->setModel(m_trades);
    // A click on a painted button comes back as the trade's type, its invoice and the action's
    // name, and is passed on as a signal for others to carry out.
    txnTable->setItemDelegate(new TradeActionDelegate(
        txnTable, [this](const QString& type, const QString& invoice, const QString& action) {
            emit transactionActionRequested(type, invoice, action);
        }));
    txnTable->setMouseTracking(true);
    // Set before the fit, which lists this column as fixed.
    txnTable->setColumnWidth(TradeHistoryModel::ColAction, 112);
    // The kind, number, date, quantity, price and state are read whole; the party's name
    // gives way, and the row's buttons stay in view without a sideways scroll.
    ColumnFit::Columns tradeColumns;
    tradeColumns.whole = {TradeHistoryModel::ColType,  TradeHistoryModel::ColInvoice, TradeHistoryModel::ColDate,
                          TradeHistoryModel::ColQty,   TradeHistoryModel::ColPrice,   TradeHistoryModel::ColStatus};
    tradeColumns.fixed = {TradeHistoryModel::ColAction};
    tradeColumns.action = TradeHistoryModel::ColAction;
    ColumnFit::fit(txnTable, tradeColumns);
    // With one fixed height the view need not measure rows by their contents.
    txnTable->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    txnTable->verticalHeader()->setDefaultSectionSize(36);
    txnTable->verticalHeader()->hide();
    txnTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    txnTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    txnTable->setAlternatingRowColors(true);
    txnTable->setShowGrid(false);
    txnTable->setStyleSheet(QStringLiteral(
        "QTableView { border:1px solid #E5E7EB; border-radius:8px; }"
        "QHeaderView::section { background:#F9FAFB; font-weight:bold; font-size:11px; border:none; padding:6px; }"));
    rl->addWidget(txnTable, 1);

    // The factors share out width when the window is resized later, with the trades' side
    // favoured; the opening widths come from setSizes.
    split->setStretchFactor(0, 2);
    split->setStretchFactor(1, 5);
    // The trades beside the product get the room their figures and dates need.
    split->setSizes({230, 750});

    // This fires for a click, a key and a setCurrentRow call alike, which is why refreshList
    // blocks the list's signals while it refills.
    connect(productList, &QListWidget::currentRowChanged, this, [this] { onProductListSelected(); });
    connect(productSearch, &QLineEdit::textChanged, this, [this] { refreshList(); });
    connect(plus, &QPushButton::clicked, this, [this] { onAddClicked(); });
    // More rows are read from the database as the list nears its end.
    connect(productList->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        // Asks for one batch more than is shown, before the bar reaches its end. Once the total is
        // known appendProductRows caps the request, so with everything loaded nothing is added.
        // m_refilling keeps out the bar movements that a refill causes.
        if (!m_refilling && value >= productList->verticalScrollBar()->maximum() - 300)
            appendProductRows(productList->count() + kBatch);
    });
}

// Refills the three filter combos from their master tables and keeps each choice by id, not by
// position, as entries may have come or gone. It does nothing until all three combos exist.
void ItemWidget::reloadFilterCombos()
{
    if (!filterCategory || !filterBrand || !filterUnit)
        return;
    DatabaseManager& db = DatabaseManager::instance();
    const struct
    {
        QComboBox* combo;
        const char* table;
        QString all;
    } combos[] = {{filterCategory, "categories", tr("All Categories")},
                  {filterBrand, "brands", tr("All Brands")},
                  {filterUnit, "units", tr("All Units")}};
    for (const auto& c : combos) {
        // Must be read before the clear. An empty combo gives 0, which is the id of the entry for
        // all.
        const int kept = c.combo->currentData().toInt();
        // Keeps clear and the inserts from announcing changes while the combo is half filled. No
        // signal goes out either when a vanished choice falls back to the entry for all.
        const QSignalBlocker block(c.combo);
        c.combo->clear();
        c.combo->addItem(c.all, 0);
        const QList<QVariantMap> rows = db.getMasterList(QLatin1String(c.table));
        for (const QVariantMap& row : rows)
            c.combo->addItem(row.value(QStringLiteral("name")).toString(), row.value(QStringLiteral("id")).toInt());
        const int at = c.combo->findData(kept);
        if (at >= 0)
            c.combo->setCurrentIndex(at);
    }
}

namespace {

// Builds the database filter from the controls that exist; a null one contributes 0, an empty
// string or -1. The first page, the later pages and the export all use it, so they select products
// by the same rules.
DatabaseManager::ItemListFilter filterOf(QLineEdit* searchEdit, QLineEdit* productSearch, QComboBox* type,
                                         QComboBox* category, QComboBox* brand, QComboBox* unit, QComboBox* active,
                                         QComboBox* serial, QCheckBox* lowStock)
{
    DatabaseManager::ItemListFilter f;
    // The list's own search box wins over the filter card's while it holds more than blanks.
    f.search = searchEdit ? searchEdit->text() : QString();
    // Blanks decide only whether this box counts: with two spaces in it the filter card's text
    // stays, while its own text is passed on untrimmed.
    if (productSearch && !productSearch->text().trimmed().isEmpty())
        f.search = productSearch->text();
    f.categoryId = category ? category->currentData().toInt() : 0;
    f.brandId = brand ? brand->currentData().toInt() : 0;
    f.lowStockOnly = lowStock && lowStock->isChecked();
    f.itemType = type ? type->currentData().toString() : QString();
    f.unitId = unit ? unit->currentData().toInt() : 0;
    f.activeState = active ? active->currentData().toInt() : -1;
    f.trackSerial = serial ? serial->currentData().toInt() : -1;
    // No control sets this; it holds for the list and the export alike.
    f.stockedHereOnly = true;
    return f;
}

} // namespace

// Reads the list again from its first row under the current filter, then restores the selection by
// product id. The total may arrive later than the rows, through the callback below.
void ItemWidget::refreshList()
{
    if (!listPage)
        return; // a form-only page has no list to refresh
    DatabaseManager& db = DatabaseManager::instance();
    const DatabaseManager::ItemListFilter filter = filterOf(searchEdit, productSearch, filterType, filterCategory,
                                                            filterBrand, filterUnit, filterActive, filterSerial,
                                                            chkLowStock);
    // The first batch is read for itself (a search's off the name index, so a keystroke
    // reads about as many products as it shows); the count of the list is kept between
    // reads where it can be, and when it is not it is read apart, as it reads every product
    // the list holds.
    if (m_countRead)
        m_countRead->cancel();
    // A count still running belongs to the filter before this one, so it is cancelled and its
    // pending mark dropped before new rows are read.
    m_countPending = false;
    {
        m_rows = db.getItemsPage(filter, 0, kBatch);
        const DatabaseManager::ItemCountRead read = db.itemCountRead(filter);
        if (read.kept) {
            // A total kept from an earlier read spares the count altogether.
            m_totalRows = *read.kept;
        } else if (m_rows.size() < kBatch) {
            // A first batch that is not full is the whole list.
            m_totalRows = int(m_rows.size());
            db.keepItemCount(read, m_totalRows);
        } else {
            // For now the total is just the rows in hand, a lower bound. With a batch of 120 the
            // label reads "120+ items" until the count arrives.
            m_totalRows = int(m_rows.size());
            m_countPending = true;
            if (!m_countRead)
                m_countRead = std::make_unique<BackgroundRead>(this);
            // The count works on the connection handed to it and on its own copy of read, so it
            // needs nothing from this call once refreshList has returned.
            m_countRead->run([read](const QSqlDatabase& on) -> QVariant { return DatabaseManager::runItemCount(on, read); },
                             [this, read](const QVariant& result) {
                                 m_countPending = false;
                                 // The shown total never falls below the rows already loaded: a
                                 // count of 118 against 120 rows shows 120. The plain result is
                                 // what is kept for later reads.
                                 m_totalRows = qMax(result.toInt(), int(m_rows.size()));
                                 DatabaseManager::instance().keepItemCount(read, result.toInt());
                                 showProductCount();
                                 emit productCounted();
                             });
        }
    }
    showProductCount();

    // The list's own changes move its scroll bar; only the user's scrolling reads more rows.
    const QScopedValueRollback<bool> refilling(m_refilling, true);
    int select = -1;
    if (productList) {
        // The product to return to is the remembered one, else the list's current one. Zero means
        // there is none, and the searches below are skipped.
        const int keep = m_selectedProductId > 0 ? m_selectedProductId
                         : productList->currentItem() ? productList->currentItem()->data(Qt::UserRole).toInt()
                                                      : 0;
        // Clearing the list would otherwise report a lost current row, and the slot would reset
        // m_selectedProductId and the detail panel in the middle of the refill.
        const QSignalBlocker block(productList);
        productList->clear();
        // Enough rows to select the kept product again, when it is within reach; otherwise
        // one batch and the first row.
        int at = -1;
        // The first batch is already in memory, so it is searched before the database is asked.
        for (int i = 0; keep > 0 && i < m_rows.size() && at < 0; ++i) {
            if (m_rows.at(i).value(QStringLiteral("id")).toInt() == keep)
                at = i;
        }
        // Asking for the position makes sense only when the list goes on beyond the first batch.
        if (at < 0 && keep > 0 && (m_countPending || m_totalRows > m_rows.size()))
            at = db.itemListPosition(filter, keep, kSelectionReach);
        // A product found at position 200, if that is within reach, makes the next call load 201
        // rows, so that its row exists to be selected. One too far down is given up and the first
        // row is taken.
        select = at >= 0 && at < kSelectionReach ? at : -1;
        appendProductRows(qMax(kBatch, select + 1));
    }
    // The current row is set with the list's signals on, which fills the detail panel.
    if (productList && productList->count() > 0)
        productList->setCurrentRow(select >= 0 ? select : 0);

    // An empty list has no current row to set, and its clearing was silent, so the detail panel
    // and the trades are emptied by hand.
    if (m_rows.isEmpty()) {
        m_selectedProductId = 0;
        if (detailBody)
            detailBody->setText(LanguageManager::currentText(QStringLiteral("No products found.")));
        if (m_trades)
            m_trades->clear();
        return;
    }
    if (productList && productList->currentItem())
        m_selectedProductId = productList->currentItem()->data(Qt::UserRole).toInt();
}

// The plus sign marks a total that is still being counted. The text is translated with its
// placeholder in it and the number put in afterwards, so a single translation serves all totals.
void ItemWidget::showProductCount()
{
    if (!countLabel)
        return;
    countLabel->setText(LanguageManager::currentText(m_countPending ? QStringLiteral("%1+ items") : QStringLiteral("%1 items"))
                             .arg(m_totalRows));
}

// Grows the list to the given number of rows in two steps: it reads the rows m_rows lacks, then
// makes items for those not yet shown. After a refresh the first batch is already read, so the
// second step may be all there is. Appending in order to both keeps their indexes equal.
void ItemWidget::appendProductRows(int upto)
{
    if (!productList)
        return;
    // While the count is being read, a batch shorter than asked for tells the list's end.
    const int target = m_countPending ? upto : qMin(upto, m_totalRows);
    // With 120 rows read, a total of 150 and 240 asked for, the target is 150, so 30 rows are read
    // from offset 120.
    if (m_rows.size() < target) {
        DatabaseManager& db = DatabaseManager::instance();
        const DatabaseManager::ItemListFilter filter = filterOf(searchEdit, productSearch, filterType,
                                                                filterCategory, filterBrand, filterUnit,
                                                                filterActive, filterSerial, chkLowStock);
        const QList<QVariantMap> more = db.getItemsPage(filter, int(m_rows.size()), target - int(m_rows.size()));
        m_rows.append(more);
        // Until the count arrives, the provisional total rises with the rows read, so the label
        // does not lag behind the list.
        if (m_countPending && m_rows.size() > m_totalRows) {
            m_totalRows = int(m_rows.size());
            showProductCount();
        }
    }
    // Items start where the list ends, not where the last read began, so rows read by refreshList
    // itself are picked up too.
    const int from = productList->count();
    const int to = int(m_rows.size());
    if (from >= to)
        return;
    // Holds back repainting until the whole batch is in, not once for each item.
    productList->setUpdatesEnabled(false);
    for (int i = from; i < to; ++i) {
        const QVariantMap& row = m_rows.at(i);
        auto* item = new QListWidgetItem;
        item->setData(Qt::UserRole, row.value(QStringLiteral("id")).toInt());
        const auto lines = rowLines(row);
        item->setData(kFirstLineRole, lines.first);
        item->setData(kSecondLineRole, lines.second);
        // The given height spares measuring the row; it is the 56 that the delegate's two text
        // lines are laid out in.
        item->setSizeHint(QSize(0, 56));
        productList->addItem(item);
    }
    productList->setUpdatesEnabled(true);
}

// Makes the two texts of a row: the name, or the SKU when the name is empty, and the stock. With a
// minimum of 5, a stock of 0 or less adds the Out mark, 5 adds Low and 6 adds nothing; with a
// minimum of 0 there is no Low mark.
QPair<QString, QString> ItemWidget::rowLines(const QVariantMap& r) const
{
    const bool service = r.value(QStringLiteral("item_type")).toString() == QLatin1String("Service");
    const double stock = r.value(QStringLiteral("stock")).toDouble();
    QString first = r.value(QStringLiteral("name")).toString();
    if (first.isEmpty())
        first = r.value(QStringLiteral("sku")).toString();
    // A service is not stocked, so it leaves before the quantity and its marks are worked out.
    if (service)
        return {first, tr("Service")};
    QString second = UiStyle::stockQty(stock, r.value(QStringLiteral("unit_short")).toString(),
                                       r.value(QStringLiteral("conversion_rate")).toDouble(),
                                       r.value(QStringLiteral("secondary_unit_short")).toString());
    const double minStock = r.value(QStringLiteral("min_stock")).toDouble();
    if (stock <= 0)
        second += LanguageManager::currentText(tr(" (Out)"));
    else if (minStock > 0 && stock <= minStock)
        second += LanguageManager::currentText(tr(" (Low)"));
    return {first, second};
}

// Builds the actions menu for one row, for the painted glyph and the real button alike. The caller
// may run it but must not keep or delete it, as the next call replaces it. The actions capture the
// product's id and not its row number, which a refill can give to another product.
QMenu* ItemWidget::productRowMenu(int row)
{
    // The number comes from the list but the data from m_rows, so it is checked against both.
    if (!productList || row < 0 || row >= m_rows.size() || row >= productList->count())
        return nullptr;
    const QVariantMap& r = m_rows.at(row);
    const int id = r.value(QStringLiteral("id")).toInt();
    const bool service = r.value(QStringLiteral("item_type")).toString() == QLatin1String("Service");
    // Serials are offered only when the shop tracks them and this product does too.
    const bool tracks = DatabaseManager::instance().isSerialTrackingEnabled()
                        && r.value(QStringLiteral("track_serial")).toInt() != 0;
    // One menu at a time, made for the row it opens on; the next one replaces it.
    delete m_rowMenu;
    auto* menu = new QMenu(productList);
    m_rowMenu = menu;
    const QString inv = QStringLiteral("inventory");
    // The row is looked for again by id. The details are shown even if the product is no longer in
    // the list.
    connect(menu->addAction(tr("View details")), &QAction::triggered, this, [this, id] {
        m_selectedProductId = id;
        for (int i = 0; productList && i < productList->count(); ++i) {
            if (productList->item(i)->data(Qt::UserRole).toInt() == id) {
                productList->setCurrentRow(i);
                break;
            }
        }
        showDetails(id);
    });
    QAction* edit = menu->addAction(tr("Edit"));
    gateAction(edit, inv, QStringLiteral("edit"));
    connect(edit, &QAction::triggered, this, [this, id] { editItem(id); });
    QAction* stockIn = menu->addAction(tr("Stock+"));
    // A service holds no stock that could be added to.
    stockIn->setEnabled(!service);
    gateAction(stockIn, inv, QStringLiteral("create"));
    connect(stockIn, &QAction::triggered, this, [this, id] { stockInItem(id); });
    QAction* serials = menu->addAction(tr("Serials"));
    serials->setEnabled(tracks);
    connect(serials, &QAction::triggered, this, [this, id] { showSerials(id); });
    QAction* label = menu->addAction(tr("Print Label"));
    gateAction(label, inv, QStringLiteral("print"));
    connect(label, &QAction::triggered, this, [this, id] { emit requestLabelPrint(id); });
    // Shown to admin-like roles, and only from two active branches up. The page is reloaded only
    // when the dialog reports true.
    if (RoleManager::instance().isAdminLike() && DatabaseManager::instance().activeBranchCount() >= 2) {
        connect(menu->addAction(tr("Branches...")), &QAction::triggered, this, [this, id] {
            if (showItemBranchDialog(this, id))
                refreshData();
        });
    }
    menu->addSeparator();
    QAction* del = menu->addAction(tr("Delete"));
    gateAction(del, inv, QStringLiteral("delete"));
    connect(del, &QAction::triggered, this, [this, id] { deleteItem(id); });
    return menu;
}

// Follows the list's current row, whether the user or refreshList moved it. With no current row
// the id is 0, and the detail panel is filled for that.
void ItemWidget::onProductListSelected()
{
    QListWidgetItem* current = productList ? productList->currentItem() : nullptr;
    m_selectedProductId = current ? current->data(Qt::UserRole).toInt() : 0;
    fillProductDetailPanel(m_selectedProductId);
}

void ItemWidget::exportProducts()
{
    // The export holds every product the filters select, not only the rows read so far.
    const DatabaseManager::ItemListFilter filter = filterOf(searchEdit, productSearch, filterType, filterCategory,
                                                            filterBrand, filterUnit, filterActive, filterSerial,
                                                            chkLowStock);
    DatabaseManager& db = DatabaseManager::instance();
    // Counted afresh, because m_totalRows may still be a lower bound. The total is then the size
    // of one page read from offset 0; when it is 0 the read is skipped and an empty list goes to
    // the export.
    const int total = db.countItems(filter);
    ProductCsvActions::exportProducts(msgParent(), total > 0 ? db.getItemsPage(filter, 0, total) : QList<QVariantMap>{});
}
