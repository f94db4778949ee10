#include "pages/restaurant/restaurantwidget.h"

#include "pages/inventory/productimages.h"
#include "pages/restaurant/restaurantkit.h"
#include "pages/shared/customerpicker.h"
#include "restaurant/restaurantservice.h"
#include "ui/languagemanager.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPixmapCache>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

// The header's lookups (waiters, tables, customers), the category column and the menu grid.
// The menu is read from the service, branch-scoped and at most 500 dishes a category; the
// cards are built a screenful at a time as the grid scrolls, and a card's picture is read
// from the picture folder once and kept scaled.

namespace RK = RestaurantKit;

namespace {

// Cards built at a time: a few screens of the widest grid.
constexpr int kMenuCardBatch = 48;
// About the height of a card with the grid's spacing: what the first cards are counted in.
constexpr int kMenuCardHeight = 200;

// A dish is cooked to order: the grid and the cart count stock for stocked products only.
bool isStockedProduct(const QVariantMap& item)
{
    return item.value(QStringLiteral("item_type")).toString() == QLatin1String("Product");
}

QString menuStockText(double stock)
{
    const bool whole = std::fabs(stock - std::round(stock)) < 1e-9;
    return QString::number(stock, 'f', whole ? 0 : 2);
}

// The card's picture, scaled to fit the card; null when the stored name names no picture
// of the picture folder.
QPixmap menuCardPicture(const QString& storedName)
{
    if (storedName.isEmpty())
        return {};
    const QString key = QStringLiteral("rstcard:") + storedName;
    QPixmap picture;
    if (QPixmapCache::find(key, &picture))
        return picture;
    const QImage full = ProductImages::load(storedName);
    if (full.isNull())
        return {};
    picture = QPixmap::fromImage(full.scaled(116, 116, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    QPixmapCache::insert(key, picture);
    return picture;
}

} // namespace

void RestaurantWidget::reloadLookups()
{
    if (!m_waiter || !m_table || !m_customer)
        return;
    Restaurant::RestaurantService& service = Restaurant::RestaurantService::instance();

    const QString waiterText = m_waiter->currentIndex() >= 0 ? m_waiter->currentText() : QString();
    m_waiter->clear();
    for (const QVariantMap& w : service.waiters())
        m_waiter->addItem(w.value(QStringLiteral("name")).toString(), w.value(QStringLiteral("id")).toInt());
    // The lookups are read by the show's refresh, after the window's language pass over the
    // page: their own words are written in the machine's language here.
    m_waiter->addItem(LanguageManager::currentText(QStringLiteral("+ Add waiter\u2026")), kAddWaiterEntry);
    m_waiter->setPlaceholderText(LanguageManager::currentText(QStringLiteral("Select option")));
    m_waiter->setCurrentIndex(waiterText.isEmpty() ? -1 : m_waiter->findText(waiterText, Qt::MatchExactly));
    m_waiter->setProperty("chosenWaiter", m_waiter->currentData());

    const int tableId = m_table->currentIndex() >= 0 ? m_table->currentData().toInt() : 0;
    m_table->clear();
    QHash<int, QString> floorNames;
    for (const QVariantMap& f : service.floors())
        floorNames.insert(f.value(QStringLiteral("id")).toInt(), f.value(QStringLiteral("name")).toString());
    for (const QVariantMap& t : service.tables(-1)) {
        const QString name = t.value(QStringLiteral("name")).toString();
        const int floorId = t.value(QStringLiteral("floor_id")).toInt();
        const QString text = floorNames.contains(floorId)
            ? QStringLiteral("%1  (%2)").arg(name, floorNames.value(floorId))
            : name;
        m_table->addItem(text, t.value(QStringLiteral("id")).toInt());
    }
    m_table->setPlaceholderText(LanguageManager::currentText(QStringLiteral("Select option")));
    m_table->setCurrentIndex(tableId >= 1 ? m_table->findData(tableId, Qt::UserRole, Qt::MatchExactly) : -1);

    // A page of the newest customers; the box searches the rest as the user types. A name
    // typed for a walk-in guest stays in the box.
    const QString typed = m_customer->currentText();
    m_customerPicker->reload();
    m_customer->setCurrentText(typed.isEmpty() && m_customer->count() > 0 ? m_customer->itemText(0) : typed);
}

QPushButton* RestaurantWidget::makeCategoryButton(const QString& text, int id, bool selected, bool parent, bool sub)
{
    // Made on the column's host, where it is placed: styled there once, not apart and again
    // as it joins the column.
    auto* b = new QPushButton(parent ? text + QStringLiteral("\n\u25BE") : text, m_catHost);
    b->setObjectName(QStringLiteral("rstCategory"));
    b->setProperty("categoryId", id);
    b->setCursor(Qt::PointingHandCursor);
    b->setMinimumHeight(parent ? 58 : 40);
    b->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:#1F2937;border:1px solid %2;border-radius:4px;"
                                    "font-weight:700;font-size:13px;padding:2px 4px;margin-left:%3px;}"
                                    "QPushButton:hover{border:1px solid %4;}")
                         .arg(selected ? QStringLiteral("#E8F8EF") : QStringLiteral("#FFFFFF"),
                              selected ? QLatin1String(RK::C_HOME) : QLatin1String("#C9CED8"))
                         .arg(sub ? 10 : 0)
                         .arg(QLatin1String(RK::C_HOME)));
    connect(b, &QPushButton::clicked, this, [this, id, parent] {
        m_selCategory = id;
        if (parent) {
            if (m_openParents.contains(id))
                m_openParents.remove(id);
            else
                m_openParents.insert(id);
        }
        rebuildCategories();
        rebuildMenuGrid();
    });
    return b;
}

void RestaurantWidget::rebuildCategories()
{
    if (!m_catLayout)
        return;
    const QList<QVariantMap> categories = Restaurant::RestaurantService::instance().menuCategories();
    // What the column shows: the categories, the chosen one and the opened parents. A
    // refresh that finds them as they are (a show's) keeps the buttons.
    QList<int> open(m_openParents.cbegin(), m_openParents.cend());
    std::sort(open.begin(), open.end());
    QStringList shownParts{QString::number(m_selCategory)};
    for (int id : std::as_const(open))
        shownParts << QString::number(id);
    const QString shown = shownParts.join(QLatin1Char(','));
    if (m_catLayout->count() > 0 && categories == m_categories && shown == m_catShown)
        return;
    m_categories = categories;
    m_catShown = shown;
    RK::clearLayout(m_catLayout);
    m_catLayout->addWidget(makeCategoryButton(QStringLiteral("All"), 0, m_selCategory < 1, false, false));
    QHash<int, QList<const QVariantMap*>> children;
    for (const QVariantMap& c : m_categories) {
        const int parentId = c.value(QStringLiteral("parent_id")).toInt();
        if (parentId > 0)
            children[parentId].append(&c);
    }
    for (const QVariantMap& c : m_categories) {
        if (c.value(QStringLiteral("parent_id")).toInt() != 0)
            continue;
        const int id = c.value(QStringLiteral("id")).toInt();
        const bool hasSubs = children.contains(id);
        m_catLayout->addWidget(
            makeCategoryButton(c.value(QStringLiteral("name")).toString(), id, m_selCategory == id, hasSubs, false));
        if (!hasSubs || !m_openParents.contains(id))
            continue;
        for (const QVariantMap* sub : children.value(id)) {
            const int subId = sub->value(QStringLiteral("id")).toInt();
            m_catLayout->addWidget(makeCategoryButton(sub->value(QStringLiteral("name")).toString(), subId,
                                                      m_selCategory == subId, false, true));
        }
    }
    m_catLayout->addStretch(1);
}

void RestaurantWidget::rebuildMenuGrid()
{
    if (!m_menuGrid || !m_menuScroll)
        return;
    if (m_searchPause)
        m_searchPause->stop();
    // Cards made before the page is on screen would be counted for a size it does not have
    // and made again when it shows; its show reads the menu (with the search typed).
    if (waitsForShow())
        return;
    Restaurant::RestaurantService& service = Restaurant::RestaurantService::instance();
    const QString search = m_search ? m_search->text() : QString();
    QList<QVariantMap> items;
    if (m_selCategory < 1) {
        items = service.menuItems(-1, search);
    } else {
        items = service.menuItems(m_selCategory, search);
        for (const QVariantMap& c : m_categories) {
            if (c.value(QStringLiteral("parent_id")).toInt() == m_selCategory)
                items += service.menuItems(c.value(QStringLiteral("id")).toInt(), search);
        }
    }
    const int cols = RK::columnsFor(m_menuScroll->viewport()->width(), 150);
    // The same dishes (a show's refresh after the page was built, a tab pressed again, a
    // resize): the cards on show are the cards it would build, in their columns.
    if (m_menuBuilt > 0 && items == m_menuItems) {
        if (cols != m_menuCols)
            placeMenuCards(cols);
        if (m_menuScroll->isVisible())
            QTimer::singleShot(0, this, &RestaurantWidget::fillMenuViewport);
        return;
    }
    RK::clearLayout(m_menuGrid);
    for (int r = 0; r <= m_menuStretchRow; ++r)
        m_menuGrid->setRowStretch(r, 0);
    m_menuBuilt = 0;
    m_menuStretchRow = 0;
    m_menuScroll->verticalScrollBar()->setValue(0);
    m_menuItems = items;
    m_menuCols = cols;
    for (int c = 0; c < 12; ++c)
        m_menuGrid->setColumnStretch(c, c < m_menuCols ? 1 : 0);
    // The first cards fill what the grid shows and a row more; more come as it scrolls. A
    // grid not on screen yet has no height of its own: it starts with a batch.
    const int rows = m_menuScroll->isVisible() ? m_menuScroll->viewport()->height() / kMenuCardHeight + 2 : 0;
    buildMoreMenuCards(rows > 0 ? m_menuCols * rows : kMenuCardBatch);
    if (rows > 0)
        QTimer::singleShot(0, this, &RestaurantWidget::fillMenuViewport);
}

void RestaurantWidget::placeMenuCards(int cols)
{
    cols = std::max(1, cols);
    const int oldCols = std::max(1, m_menuCols);
    // The cards in the grid's order, taken out of their cells and put in the new ones: a
    // card does not depend on its column, and making it again costs far more than moving it.
    QList<QWidget*> cards;
    cards.reserve(m_menuBuilt);
    for (int i = 0; i < m_menuBuilt; ++i) {
        QLayoutItem* cell = m_menuGrid->itemAtPosition(i / oldCols, i % oldCols);
        if (cell && cell->widget())
            cards << cell->widget();
    }
    for (QWidget* card : std::as_const(cards))
        m_menuGrid->removeWidget(card);
    for (int r = 0; r <= m_menuStretchRow; ++r)
        m_menuGrid->setRowStretch(r, 0);
    m_menuCols = cols;
    for (int c = 0; c < 12; ++c)
        m_menuGrid->setColumnStretch(c, c < m_menuCols ? 1 : 0);
    for (int i = 0; i < cards.size(); ++i)
        m_menuGrid->addWidget(cards.at(i), i / cols, i % cols);
    m_menuBuilt = int(cards.size());
    m_menuStretchRow = m_menuBuilt / cols + 1;
    m_menuGrid->setRowStretch(m_menuStretchRow, 1);
}

void RestaurantWidget::fillMenuViewport()
{
    // Cards shorter than counted may leave the grid without a scroll bar, and so without a
    // way to ask for more: rows are added until it scrolls or the menu is all shown.
    if (!m_menuScroll || !m_menuHost)
        return;
    QScrollBar* bar = m_menuScroll->verticalScrollBar();
    for (int round = 0; round < 20 && m_menuScroll->isVisible() && bar->maximum() == 0; ++round) {
        const int before = m_menuBuilt;
        buildMoreMenuCards(2 * std::max(1, m_menuCols));
        if (m_menuBuilt == before)
            return;
        m_menuHost->adjustSize();
        QCoreApplication::sendPostedEvents(m_menuHost, QEvent::LayoutRequest);
    }
}

void RestaurantWidget::buildMoreMenuCards(int count)
{
    if (!m_menuGrid || m_menuBuilt >= m_menuItems.size())
        return;
    const int cols = std::max(1, m_menuCols);
    const int to = std::min<int>(int(m_menuItems.size()), m_menuBuilt + (count > 0 ? count : kMenuCardBatch));
    for (int i = m_menuBuilt; i < to; ++i)
        m_menuGrid->addWidget(makeMenuCard(m_menuItems.at(i)), i / cols, i % cols);
    m_menuBuilt = to;
    m_menuGrid->setRowStretch(m_menuStretchRow, 0);
    m_menuStretchRow = to / cols + 1;
    m_menuGrid->setRowStretch(m_menuStretchRow, 1);
}

QPushButton* RestaurantWidget::makeMenuCard(const QVariantMap& item)
{
    const bool available = item.value(QStringLiteral("is_available")).toInt() != 0;
    const QString name = item.value(QStringLiteral("name")).toString();
    auto* card = new QPushButton;
    card->setObjectName(QStringLiteral("rstMenuCard"));
    card->setProperty("itemId", item.value(QStringLiteral("id")).toInt());
    card->setCursor(Qt::PointingHandCursor);
    card->setMinimumHeight(190);
    // A button sizes itself by its caption alone: the card takes its row's height, which
    // the wrapped name decides.
    card->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    // A card that cannot be ordered still answers a tap, with the reason: a card that
    // ignores it leaves the waiter guessing.
    card->setProperty("soldOut", !available);
    auto* lay = new QVBoxLayout(card);
    lay->setContentsMargins(10, 10, 10, 8);
    lay->setSpacing(8);

    auto* picture = new QLabel(card);
    picture->setObjectName(QStringLiteral("rstMenuPicture"));
    picture->setAlignment(Qt::AlignCenter);
    picture->setFixedHeight(120);
    picture->setAttribute(Qt::WA_TransparentForMouseEvents);
    const QPixmap pixmap = menuCardPicture(item.value(QStringLiteral("image_path")).toString());
    if (!pixmap.isNull()) {
        picture->setPixmap(pixmap);
    } else {
        picture->setProperty("letter", true);
        picture->setTextFormat(Qt::PlainText);
        picture->setText(name.left(1).toUpper());
    }

    QString caption = name;
    if (!available)
        caption += isStockedProduct(item) ? QStringLiteral("\n(Out of stock)") : QStringLiteral("\n(Sold out)");
    else if (isStockedProduct(item))
        caption += QStringLiteral("\nStock: %1").arg(menuStockText(item.value(QStringLiteral("stock")).toDouble()));
    QLabel* label = RK::wrapLabel(caption, card);
    label->setObjectName(QStringLiteral("rstMenuName"));
    label->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    lay->addWidget(picture, 0);
    lay->addWidget(label, 1);
    connect(card, &QPushButton::clicked, this, [this, item, available, name] {
        if (available) {
            addToCart(item);
            return;
        }
        RK::toast(this,
                  isStockedProduct(item)
                      ? LanguageManager::currentText(QStringLiteral("%1 is out of stock. It is kept in stock as a product: add stock to it, or make "
                                       "a dish cooked to order a Menu item."))
                            .arg(name)
                      : LanguageManager::currentText(QStringLiteral("%1 is marked sold out. Tick \u201CAvailable (not sold-out)\u201D on the menu "
                                       "item to take orders for it again."))
                            .arg(name),
                  true);
    });
    return card;
}
