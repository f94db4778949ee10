// Category bar, product search and the lazily filled product card grid.
#include "pages/pos/poswidget.h"

#include "data/databasemanager.h"
#include "pages/inventory/productimages.h"
#include "pages/pos/posproductcard.h"
#include "pages/pos/posstyles.h"
#include "pharmacy/pharmacystockreads.h"
#include "ui/languagemanager.h"
#include "ui/uistyle.h"
#include "variant/variantservice.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPainter>
#include <QPixmapCache>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace {

constexpr int kCardWidth = 156;
constexpr int kCardHeight = 190;
constexpr int kGridSpacing = 10;
// Rows of the first batch made per turn after the rows in sight.
constexpr int kFirstBatchStepRows = 3;

// One style sheet for every card, set on the grid's host and inherited by the cards, so
// that a card costs no style sheet parse of its own.
QString cardCss()
{
    const UiStyle::Colors c = UiStyle::colors();
    return QStringLiteral(
               "QFrame#productCard { background: %1; border: 1px solid %2; border-radius: 12px; }"
               "QFrame#productCard:hover { border-color: %3; }"
               "QFrame#productCard[searchSelected=\"true\"] { border: 2px solid %3; }"
               "QLabel#posCardImage { background: %4; border-radius: 8px; }"
               "QLabel#posCardLetter { background: %4; border-radius: 8px; color: %3; font-size: 28px; "
               "font-weight: 700; }"
               "QLabel#posCardName { font-size: 12px; font-weight: 600; color: %5; }"
               "QLabel#posCardCategory { font-size: 11px; color: %6; }"
               "QLabel#posCardPrice { font-size: 13px; font-weight: 700; color: %5; }"
               "QLabel#posCardStockIn { background: #d1fae5; color: #065f46; border-radius: 6px; padding: 2px 6px; "
               "font-size: 10px; font-weight: 600; }"
               "QLabel#posCardStockOut { background: #fee2e2; color: #991b1b; border-radius: 6px; padding: 2px 6px; "
               "font-size: 10px; font-weight: 600; }"
               "QPushButton#posCardAdd { background: %3; color: white; border: none; border-radius: 8px; "
               "font-size: 13px; }"
               "QPushButton#posCardAdd:hover { background: %7; }")
        .arg(c.surface, c.border, c.primary, c.surface2, c.text, c.textMuted, c.primaryHover);
}

// The cart sign of a card's add button, drawn once as a picture: a colour emoji laid out as
// the button's text is decoded from its font again on every paint, which with a screen
// of cards held the first show of the page by tens of milliseconds.
QPixmap cartPicture(const QFont& base)
{
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    const QString key = QStringLiteral("poscard:cart:%1:%2").arg(base.family()).arg(ratio);
    QPixmap pixmap;
    if (!QPixmapCache::find(key, &pixmap)) {
        QFont font = base;
        font.setPixelSize(13);
        const QString glyph = QString::fromUcs4(U"\U0001F6D2");
        const QFontMetrics fm(font);
        const QSize size(std::max(1, fm.horizontalAdvance(glyph)), std::max(1, fm.height()));
        pixmap = QPixmap(size * ratio);
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(QRect(QPoint(0, 0), size), Qt::AlignCenter, glyph);
        p.end();
        QPixmapCache::insert(key, pixmap);
    }
    return pixmap;
}

// Puts the search box's focus and Enter hint back once the event loop has run, on every
// way out of a search.
class FocusBack
{
public:
    explicit FocusBack(std::function<void()> action)
        : m_action(std::move(action))
    {
    }
    ~FocusBack() { m_action(); }

private:
    std::function<void()> m_action;
};

} // namespace

// ---- Customer of the cards

QString PosWidget::currentCustomerId() const
{
    if (!comboCustomer || comboCustomer->currentIndex() <= 0)
        return QString();
    return comboCustomer->currentData(Qt::UserRole).toString();
}

bool PosWidget::currentCustomerWholesale() const
{
    const QString cid = currentCustomerId();
    return !cid.isEmpty()
        && PosStyles::isWholesaleCustomerType(DatabaseManager::instance().posCustomerType(cid));
}

// ---- Category bar

void PosWidget::buildCategoryBar()
{
    UiStyle::clearLayout(categoryLayout, true);
    for (QAbstractButton* b : categoryGroup->buttons())
        categoryGroup->removeButton(b);

    auto addButton = [this](const QString& title, const QString& caption, int id, int row, bool checked) {
        const PosStyles::CategoryPalette pal = PosStyles::categoryPalette(row);
        auto* b = new QPushButton(caption, categoryBar);
        b->setCheckable(true);
        b->setCursor(Qt::PointingHandCursor);
        b->setFixedHeight(34);
        b->setToolTip(title);
        b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: 2px solid transparent; "
                                        "border-radius: 17px; font-size: 12px; font-weight: 600; padding: 0 14px; }"
                                        "QPushButton:checked { border-color: %2; }"
                                        "QPushButton:hover { border-color: %2; }")
                             .arg(QLatin1String(pal.background), QLatin1String(pal.text)));
        b->setChecked(checked);
        categoryGroup->addButton(b, id);
        categoryLayout->addWidget(b);
    };

    // The captions are written by updateCategoryCaptions, once here and again when the
    // counts arrive.
    addButton(QString(), QString(), 0, 0, true);
    int n = 0;
    for (const QVariantMap& cat : std::as_const(m_categories)) {
        ++n;
        const int id = cat.value(QStringLiteral("id")).toInt();
        const QString name = cat.value(QStringLiteral("name")).toString();
        addButton(name, QString(), id, PosStyles::categoryPaletteRow(n), false);
    }
    updateCategoryCaptions();
    categoryLayout->addStretch(0);
    for (QAbstractButton* b : categoryBar->findChildren<QAbstractButton*>())
        b->setFocusPolicy(Qt::NoFocus);
    m_currentCategoryId = 0;
}

void PosWidget::updateCategoryCaptions()
{
    // "All" with its count is built in the language (the word alone is a filter's key
    // elsewhere and has no phrase of its own); the categories are the shop's names. While
    // the counts are being counted a caption shows an ellipsis for its figure.
    const auto figure = [this](int id) {
        return m_countsKnown ? QString::number(m_categoryCounts.value(id)) : QStringLiteral("\u2026");
    };
    if (QAbstractButton* all = categoryGroup->button(0)) {
        const QString text =
            LanguageManager::currentText(QStringLiteral("%1  All (%2)")).arg(PosStyles::categoryPalette(0).icon, figure(0));
        all->setText(text);
        all->setToolTip(text.section(QStringLiteral("  "), 1));
    }
    int n = 0;
    for (const QVariantMap& cat : std::as_const(m_categories)) {
        ++n;
        const int id = cat.value(QStringLiteral("id")).toInt();
        if (QAbstractButton* b = categoryGroup->button(id))
            b->setText(PosStyles::categoryButtonText(PosStyles::categoryPaletteRow(n),
                                                     cat.value(QStringLiteral("name")).toString(), figure(id)));
    }
}

// ---- The current list

void PosWidget::loadShownItems(int categoryId, const QString& text)
{
    m_shownCategoryId = categoryId;
    m_shownText = text.trimmed();
    m_shownItems.clear();
    m_shownComplete = false;
}

void PosWidget::fetchShownItems(int upto)
{
    if (m_shownComplete || m_shownItems.size() >= upto)
        return;
    // One row beyond the request tells whether the list goes on.
    const int want = upto - int(m_shownItems.size()) + 1;
    QList<QVariantMap> page =
        DatabaseManager::instance().posItemsPage(m_shownCategoryId, m_shownText, want, int(m_shownItems.size()));
    // A medicine's card says what can be sold of it: expired and damaged units are not.
    if (pharmacyModeActive() && !page.isEmpty()) {
        QList<int> ids;
        for (const QVariantMap& item : std::as_const(page))
            ids << item.value(QStringLiteral("id")).toInt();
        const QHash<int, double> sellable =
            Pharmacy::StockReads::sellableByItem(DatabaseManager::instance().database(), ids);
        for (QVariantMap& item : page) {
            const auto found = sellable.constFind(item.value(QStringLiteral("id")).toInt());
            if (found != sellable.cend())
                item.insert(QStringLiteral("stock"), found.value());
        }
    }
    m_shownItems.append(page);
    if (page.size() < want)
        m_shownComplete = true;
}

void PosWidget::onCategoryClicked(int categoryId)
{
    m_currentCategoryId = categoryId;
    loadShownItems(categoryId, productSearch ? productSearch->text() : QString());
    rebuildProductGrid();
}

// ---- Search

void PosWidget::onProductSearch()
{
    FocusBack back([this] {
        QTimer::singleShot(0, this, [this] {
            focusSearch();
            updateEnterHint();
        });
    });
    const QString q = productSearch ? productSearch->text().trimmed() : QString();
    if (q.isEmpty()) {
        onCategoryClicked(m_currentCategoryId);
        return;
    }
    DatabaseManager& db = DatabaseManager::instance();

    // A size and colour variant's own code goes straight into the cart.
    const QVariantMap variant = Variant::VariantService::instance().resolveBarcodeOrSku(q);
    if (!variant.isEmpty()) {
        const QVariantMap item = db.getItem(variant.value(QStringLiteral("item_id")).toInt(), false);
        if (!item.isEmpty()) {
            CartLine line;
            line.itemId = variant.value(QStringLiteral("item_id")).toInt();
            line.name = item.value(QStringLiteral("name")).toString();
            const QString size = variant.value(QStringLiteral("size")).toString();
            const QString color = variant.value(QStringLiteral("color")).toString();
            if (!size.isEmpty() || !color.isEmpty())
                line.name += QStringLiteral(" (%1 / %2)").arg(size, color);
            line.category = item.value(QStringLiteral("category_name")).toString();
            const double vp = variant.value(QStringLiteral("sale_price")).toDouble();
            line.unitPrice = vp > 0 ? vp : item.value(QStringLiteral("sale_price")).toDouble();
            line.unitId = item.value(QStringLiteral("unit_id")).toInt();
            line.unitShort = item.value(QStringLiteral("unit_short")).toString();
            line.variantId = variant.value(QStringLiteral("id")).toInt();
            line.variantSize = size;
            line.variantColor = color;
            bool merged = false;
            if (line.variantId > 0) {
                for (CartLine& existing : m_cart) {
                    if (existing.variantId == line.variantId) {
                        existing.qty += 1;
                        merged = true;
                        break;
                    }
                }
            }
            if (!merged)
                m_cart.append(line);
            refreshCartTable();
            recalcTotals();
            productSearch->clear();
            return;
        }
    }

    // An item's barcode, SKU or code, in any letter case.
    const QVariantMap byCode = db.posItemByCode(q);
    if (!byCode.isEmpty()) {
        onProductCardClicked(byCode.value(QStringLiteral("id")).toInt());
        productSearch->clear();
        return;
    }

    // A serial number in stock, when the shop tracks serials.
    if (db.isSerialTrackingEnabled()) {
        QString serialNo;
        const QVariantMap bySerial = db.posItemBySerial(q, &serialNo);
        if (!bySerial.isEmpty()) {
            addToCart(bySerial, {serialNo}, 0, 1.0, QString(), 1.0);
            productSearch->clear();
            return;
        }
    }

    // Otherwise a name: list the matches, and take the highlighted or the only one.
    onCategoryClicked(m_currentCategoryId);
    int chosen = 0;
    if (m_hoveredSearchItemId > 0) {
        for (const QVariantMap& it : std::as_const(m_shownItems)) {
            if (it.value(QStringLiteral("id")).toInt() == m_hoveredSearchItemId) {
                chosen = m_hoveredSearchItemId;
                break;
            }
        }
    }
    if (chosen == 0 && m_shownComplete && m_shownItems.size() == 1)
        chosen = m_shownItems.first().value(QStringLiteral("id")).toInt();
    if (chosen > 0) {
        onProductCardClicked(chosen);
        productSearch->clear();
    } else if (m_shownComplete && m_shownItems.isEmpty()) {
        QApplication::beep();
        productSearch->selectAll();
    }
}

// ---- Grid

int PosWidget::calcGridCols() const
{
    if (!productScroll)
        return 1;
    const int avail = productScroll->width() - productScroll->verticalScrollBar()->sizeHint().width() - 4;
    return std::max(1, (avail + kGridSpacing) / (kCardWidth + kGridSpacing));
}

void PosWidget::relayoutGrid()
{
    if (productScroll && calcGridCols() != m_gridCols)
        rebuildProductGrid();
}

void PosWidget::rebuildProductGrid()
{
    const int cols = calcGridCols();
    const int firstBatch = PosStyles::firstGridBatch(cols);
    fetchShownItems(firstBatch);
    if (m_hoveredSearchItemId != 0) {
        const bool listed = std::any_of(m_shownItems.cbegin(), m_shownItems.cend(), [this](const QVariantMap& it) {
            return it.value(QStringLiteral("id")).toInt() == m_hoveredSearchItemId;
        });
        if (!listed)
            m_hoveredSearchItemId = 0;
    }
    // The customer the cards are priced for, read once per build.
    m_cardCustomerId = currentCustomerId();
    m_cardWholesale = currentCustomerWholesale();
    m_cardPrices.clear();

    productGridHost->setUpdatesEnabled(false);
    if (m_cardCss.isEmpty()) {
        m_cardCss = cardCss();
        productGridHost->setStyleSheet(m_cardCss);
    }
    UiStyle::clearLayout(productGrid, true);
    for (int r = 0; r < productGrid->rowCount(); ++r)
        productGrid->setRowStretch(r, 0);
    for (int c = 0; c < productGrid->columnCount(); ++c)
        productGrid->setColumnStretch(c, 0);
    m_gridCols = cols;
    m_gridLoaded = 0;
    m_gridStretchRow = -1;
    productGrid->setColumnStretch(cols, 1);
    // The rows in sight are made in this turn; the rest of the first batch follows a few
    // rows a turn, so the page shows (and the window answers) after a screenful of cards.
    const int generation = ++m_gridGeneration;
    appendProductCards(std::min(firstBatch, cols * visibleGridRows()));
    productGridHost->setUpdatesEnabled(true);
    if (m_gridLoaded < firstBatch)
        QTimer::singleShot(1, Qt::PreciseTimer, this, [this, generation, firstBatch] {
            continueFirstBatch(generation, firstBatch);
        });
    else
        QTimer::singleShot(60, this, [this] { fillGridIfShort(); });
}

// The rows the product view shows at its present height, and one more row so a scroll
// starts on made cards.
int PosWidget::visibleGridRows() const
{
    // The view's own height, which its layout sets before the view shows; its viewport is
    // sized only once shown. It never scrolls sideways.
    const int height = productScroll ? productScroll->contentsRect().height() : 0;
    const int pitch = kCardHeight + kGridSpacing;
    return std::max(1, (height + pitch - 1) / pitch) + 1;
}

void PosWidget::continueFirstBatch(int generation, int firstBatch)
{
    // A newer build of the grid has its own batches.
    if (generation != m_gridGeneration)
        return;
    const int before = m_gridLoaded;
    appendProductCards(std::min(firstBatch, m_gridLoaded + kFirstBatchStepRows * std::max(1, m_gridCols)));
    if (m_gridLoaded < firstBatch && m_gridLoaded > before)
        QTimer::singleShot(1, Qt::PreciseTimer, this, [this, generation, firstBatch] {
            continueFirstBatch(generation, firstBatch);
        });
    else
        QTimer::singleShot(60, this, [this] { fillGridIfShort(); });
}

bool PosWidget::firstBatchPending() const
{
    return m_gridLoaded < std::min<qsizetype>(PosStyles::firstGridBatch(m_gridCols), m_shownItems.size());
}

void PosWidget::appendProductCards(int upto)
{
    fetchShownItems(upto);
    const int to = std::min(upto, int(m_shownItems.size()));
    const int cols = std::max(1, m_gridCols);
    if (m_gridLoaded >= to)
        return;
    if (!m_cardCustomerId.isEmpty()) {
        QList<int> ids;
        for (int i = m_gridLoaded; i < to; ++i)
            ids << m_shownItems.at(i).value(QStringLiteral("id")).toInt();
        const QHash<int, double> own = DatabaseManager::instance().getCustomerProductPrice(m_cardCustomerId, ids);
        for (auto it = own.cbegin(); it != own.cend(); ++it)
            m_cardPrices.insert(it.key(), it.value());
    }
    if (m_gridStretchRow >= 0)
        productGrid->setRowStretch(m_gridStretchRow, 0);
    for (int i = m_gridLoaded; i < to; ++i)
        productGrid->addWidget(makeProductCard(m_shownItems.at(i)), i / cols, i % cols);
    m_gridLoaded = to;
    m_gridStretchRow = (to - 1) / cols + 1;
    productGrid->setRowStretch(m_gridStretchRow, 1);
}

void PosWidget::fillGridIfShort()
{
    if (!productScroll)
        return;
    const bool more = m_gridLoaded < m_shownItems.size() || !m_shownComplete;
    if (!more || productScroll->verticalScrollBar()->maximum() > 0)
        return;
    const int before = m_gridLoaded;
    appendProductCards(m_gridLoaded + std::max(24, 4 * m_gridCols));
    if (m_gridLoaded > before)
        QTimer::singleShot(60, this, [this] { fillGridIfShort(); });
}

QFrame* PosWidget::makeProductCard(const QVariantMap& item)
{
    const int id = item.value(QStringLiteral("id")).toInt();
    PosProductCard::Content content;
    content.name = item.value(QStringLiteral("name")).toString();
    content.category = item.value(QStringLiteral("category_name")).toString();

    // The stored name is read through the picture folder's resolver only: a record from
    // sync or import must never make the till open a path of its choosing.
    const QString name = item.value(QStringLiteral("image_path")).toString();
    if (!name.isEmpty()) {
        const QString key = QStringLiteral("poscard:") + name;
        if (!QPixmapCache::find(key, &content.image)) {
            const QImage full = ProductImages::load(name);
            if (!full.isNull()) {
                content.image =
                    QPixmap::fromImage(full.scaled(140, 78, Qt::KeepAspectRatio, Qt::SmoothTransformation));
                QPixmapCache::insert(key, content.image);
            }
        }
        content.letter = content.image.isNull();
    }

    const std::optional<double> own = !m_cardCustomerId.isEmpty() && m_cardPrices.contains(id)
        ? std::optional<double>(m_cardPrices.value(id))
        : std::nullopt;
    content.price = formatMoney(CustomerPricing::unitPrice(item, m_cardWholesale, own));

    const double stock = item.value(QStringLiteral("stock")).toDouble();
    content.inStock = stock > 0;
    const QString held = UiStyle::stockQty(stock, item.value(QStringLiteral("unit_short")).toString(),
                                           item.value(QStringLiteral("conversion_rate")).toDouble(),
                                           item.value(QStringLiteral("secondary_unit_short")).toString());
    content.stock = stock <= 0 ? QStringLiteral("Out of Stock") : LanguageManager::currentText(QStringLiteral("In Stock (%1)")).arg(held);
    content.stockShort = stock <= 0 ? QString() : held;

    auto* card = new PosProductCard(content);
    card->setObjectName(QStringLiteral("productCard"));
    card->setCursor(Qt::PointingHandCursor);
    card->setFixedSize(kCardWidth, kCardHeight);
    card->setProperty("itemId", id);
    card->setProperty("searchSelected", id == m_hoveredSearchItemId);
    card->setMouseTracking(true);
    card->installEventFilter(this);

    auto* add = new QPushButton(card);
    add->setObjectName(QStringLiteral("posCardAdd"));
    const QPixmap cart = cartPicture(font());
    add->setIcon(QIcon(cart));
    add->setIconSize(cart.deviceIndependentSize().toSize());
    add->setGeometry(kCardWidth - 8 - 28, kCardHeight - 8 - 28, 28, 28);
    add->setCursor(Qt::PointingHandCursor);
    add->setMouseTracking(true);
    add->setFocusPolicy(Qt::NoFocus);
    add->installEventFilter(this);
    connect(add, &QPushButton::clicked, this, [this, id] { onProductCardClicked(id); });
    return card;
}
