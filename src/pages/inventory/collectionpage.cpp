/*
 * Shows a shop's products as cards in a grid, split into tabs by collection, with total figures in
 * a banner above. Two reads feed it: reload() fetches the figures and tab names and hands them to
 * showFigures(), while rebuildCards() and placeMoreCards() fetch the products themselves in
 * batches as the grid scrolls. The tab bar and m_tabKeys run in parallel, and m_entries with
 * m_placed record how far the grid has been read and filled. Built cards are kept by product id in
 * m_cards and used again while their entry is unchanged. The constructor reads no figures, so
 * reload() has to be called to fill the banner.
 */
#include "pages/inventory/collectionpage.h"

#include "data/databasemanager.h"
#include "data/reports/backgroundread.h"
#include "pages/inventory/productimages.h"
#include "ui/languagemanager.h"
#include "ui/phrasebook.h"
#include "ui/uistyle.h"

#include <QColor>
#include <QCoreApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMouseEvent>
#include <QPixmap>
#include <QPixmapCache>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The tab key of "All", held in m_tabKeys and not shown to the user. rebuildCards() compares the
// current key with it to set the filter's everyCollection.
const QString kAllKey = QStringLiteral("*");

// About the height of a plain product card with the grid's spacing: what the first batch is
// counted in, to fill the grid's height.
constexpr int kCollectionCardHeight = 200;

// Every label of a card shows data: never markup, and presses go through to the card.
QLabel* plain(const QString& text, const QString& css, QWidget* parent = nullptr)
{
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    l->setStyleSheet(css);
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    return l;
}

QLabel* badge(const QString& text, const char* bg, const char* fg, const char* border)
{
    return plain(text, QStringLiteral("background:%1; color:%2; border:1px solid %3; border-radius:9px; "
                                      "padding:2px 9px; font-size:11px; font-weight:700;")
                           .arg(QLatin1String(bg), QLatin1String(fg), QLatin1String(border)));
}

// `css` is pasted in front of "border-radius", so it must be bare declarations ending in a
// semicolon, as kSlate and the results of stockCss() are. The object name in the selector keeps
// the frame's border off the two labels inside it.
QFrame* tile(const QString& value, const QString& caption, const QString& css)
{
    auto* f = new QFrame;
    f->setAttribute(Qt::WA_TransparentForMouseEvents);
    f->setObjectName(QStringLiteral("colTile"));
    f->setStyleSheet(QStringLiteral("QFrame#colTile { %1 border-radius:10px; } QLabel { background:transparent; "
                                    "border:none; }")
                         .arg(css));
    auto* lay = new QVBoxLayout(f);
    lay->setContentsMargins(8, 5, 8, 5);
    lay->setSpacing(0);
    QLabel* v = plain(value, QStringLiteral("font-size:15px; font-weight:800;"));
    v->setAlignment(Qt::AlignCenter);
    QLabel* c = plain(caption, QStringLiteral("font-size:10px; font-weight:600;"));
    c->setAlignment(Qt::AlignCenter);
    lay->addWidget(v);
    lay->addWidget(c);
    return f;
}

const char kSlate[] = "background:#F1F5F9; color:#0F172A; border:1px solid #E2E8F0;";

} // namespace

// ---- Card ---------------------------------------------------------------------------------

CollectionCard::CollectionCard(QWidget* parent)
    : QFrame(parent)
{
    setCursor(Qt::PointingHandCursor);
}

CollectionCard::~CollectionCard() = default;

// The card's labels and frames let presses through, so a press on the picture or a size pill
// arrives here as well. Other mouse buttons, and a card with no onClick set, do nothing beyond the
// frame's own handling.
void CollectionCard::mousePressEvent(QMouseEvent* e)
{
    QFrame::mousePressEvent(e);
    if (e->button() == Qt::LeftButton && onClick)
        onClick();
}

// ---- Page ---------------------------------------------------------------------------------

CollectionPage::CollectionPage(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("collectionPage"));
    setStyleSheet(QStringLiteral("CollectionPage { background:#F8FAFC; }"));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(10, 10, 10, 10);
    root->setSpacing(10);

    auto* banner = new QFrame;
    banner->setObjectName(QStringLiteral("colBanner"));
    banner->setStyleSheet(QStringLiteral(
        "QFrame#colBanner { background:qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #4F46E5, stop:1 #2563EB); "
        "border-radius:14px; }"));
    auto* bannerLay = new QVBoxLayout(banner);
    bannerLay->setContentsMargins(18, 14, 18, 14);
    bannerLay->setSpacing(10);
    auto* title = new QLabel(tr("\U0001F9F5  Collections"));
    title->setStyleSheet(QStringLiteral("color:white; font-size:18px; font-weight:800; background:transparent;"));
    bannerLay->addWidget(title);
    auto* subtitle = new QLabel(tr("Browse products by collection \u2014 total stock and Size \u00D7 Colour stock at "
                                   "a glance"));
    subtitle->setStyleSheet(QStringLiteral("color:#DBEAFE; font-size:12px; background:transparent;"));
    bannerLay->addWidget(subtitle);
    auto* stats = new QHBoxLayout;
    stats->setSpacing(10);
    m_statCollections = makeStat(stats, tr("Collections"));
    m_statProducts = makeStat(stats, tr("Products"));
    m_statVariants = makeStat(stats, tr("Variants"));
    m_statStock = makeStat(stats, tr("Total Stock"));
    m_statValue = makeStat(stats, tr("Stock Value (Sale)"));
    bannerLay->addLayout(stats);
    root->addWidget(banner);

    const QString fieldCss = QStringLiteral(
        "background:white; border:1px solid #D1D5DB; border-radius:8px; padding:0 10px; font-size:13px; "
        "color:#111827; min-height:36px; max-height:36px;");
    auto* tools = new QHBoxLayout;
    tools->setSpacing(8);
    m_search = new QLineEdit;
    m_search->setObjectName(QStringLiteral("collectionSearch"));
    m_search->setPlaceholderText(tr("Search name / SKU in this collection\u2026"));
    m_search->setClearButtonEnabled(true);
    m_search->setStyleSheet(QStringLiteral("QLineEdit { %1 } QLineEdit:focus { border-color:#2563EB; }").arg(fieldCss));
    tools->addWidget(m_search, 1);
    m_sort = new QComboBox;
    m_sort->setObjectName(QStringLiteral("collectionSort"));
    m_sort->addItems({tr("Sort: Name A\u2013Z"), tr("Sort: Stock high \u2192 low"), tr("Sort: Stock low \u2192 high"),
                      tr("Sort: Price high \u2192 low")});
    m_sort->setMinimumWidth(190);
    m_sort->setStyleSheet(QStringLiteral("QComboBox { %1 } QComboBox:focus { border-color:#2563EB; }").arg(fieldCss));
    tools->addWidget(m_sort);
    auto* refresh = new QPushButton(tr("\u27F3  Refresh"));
    refresh->setObjectName(QStringLiteral("collectionRefresh"));
    refresh->setFixedHeight(36);
    refresh->setCursor(Qt::PointingHandCursor);
    refresh->setStyleSheet(QStringLiteral(
        "QPushButton { background:white; color:#1E293B; border:1px solid #CBD5E1; border-radius:8px; "
        "font-size:13px; font-weight:600; padding:0 12px; } QPushButton:hover { background:#F1F5F9; }"));
    tools->addWidget(refresh);
    root->addLayout(tools);

    m_tabs = new QTabBar;
    m_tabs->setObjectName(QStringLiteral("collectionTabs"));
    m_tabs->setExpanding(false);
    m_tabs->setUsesScrollButtons(true);
    m_tabs->setDrawBase(false);
    m_tabs->setCursor(Qt::PointingHandCursor);
    m_tabs->setStyleSheet(QStringLiteral(
        "QTabBar::tab { background:white; color:#475569; border:1px solid #D1D5DB; border-radius:16px; "
        "padding:7px 16px; margin:2px 6px 2px 0; font-size:12px; font-weight:700; }"
        "QTabBar::tab:hover:!selected { background:#EFF6FF; border-color:#93C5FD; }"
        "QTabBar::tab:selected { background:#4F46E5; color:white; }"));
    root->addWidget(m_tabs);

    m_scroll = new QScrollArea;
    // The host widget follows the viewport's width, which lets the stretched columns share the
    // full width and leaves just the height to scroll.
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea { background:transparent; }"));
    m_host = new QWidget;
    m_host->setStyleSheet(QStringLiteral("background:transparent;"));
    m_grid = new QGridLayout(m_host);
    m_grid->setContentsMargins(2, 2, 6, 2);
    m_grid->setSpacing(12);
    m_scroll->setWidget(m_host);
    // The column count is worked out from the viewport's width, and that can change while the
    // page's own size does not, for instance when the vertical scroll bar appears. eventFilter()
    // catches those cases.
    m_scroll->viewport()->installEventFilter(this);
    root->addWidget(m_scroll, 1);

    m_empty = new QLabel(tr("No products in this collection yet.\nSet a Collection on the product form to see it "
                            "here."));
    m_empty->setObjectName(QStringLiteral("collectionEmpty"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setStyleSheet(QStringLiteral("color:#64748B; font-size:13px; padding:40px;"));
    m_empty->hide();
    root->addWidget(m_empty);

    m_loading = new QLabel;
    m_loading->setObjectName(QStringLiteral("collectionLoading"));
    m_loading->setAlignment(Qt::AlignCenter);
    m_loading->setStyleSheet(QStringLiteral("color:#475569; font-size:12px; padding:4px;"));
    m_loading->hide();
    // Placed just above the tabs. indexOf() finds the position, so m_tabs must already be in the
    // layout at this point.
    root->insertWidget(root->indexOf(m_tabs), m_loading);

    // Connected last on purpose: filling the sort box above already changes its current index, and
    // rebuildCards() uses the grid, the search box, the sort box and the empty label, which all
    // have to exist before it first runs.
    connect(m_tabs, &QTabBar::currentChanged, this, [this] { rebuildCards(); });
    connect(m_search, &QLineEdit::textChanged, this, [this] { rebuildCards(); });
    connect(m_sort, &QComboBox::currentIndexChanged, this, [this] { rebuildCards(); });
    // Further cards as the grid nears its end.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        // Starts 400 pixels before the end, so with a maximum of 1000 the next batch comes from
        // 600 on. The argument is a new total, not an increment: with 3 columns and 24 cards
        // placed it asks for 36, which is four more rows.
        if (value >= m_scroll->verticalScrollBar()->maximum() - 400)
            placeMoreCards(m_placed + 4 * m_cols);
    });
    connect(refresh, &QPushButton::clicked, this, [this] { reload(); });
}

// The pass under way is stopped and waited for before the page's members go.
CollectionPage::~CollectionPage() = default;

// The leading control character keeps this key apart from the plain text "none". It stands for
// products without a collection among the tab keys; rebuildCards() turns it into an empty
// collectionKey for the filter.
QString CollectionPage::noCollectionKey()
{
    return QString(QChar(0x0001)) + QStringLiteral("none");
}

// Adds one figure box to the banner and returns its value label, which the caller keeps to write
// the number later. Equal stretch lets the boxes share the row's width.
QLabel* CollectionPage::makeStat(QHBoxLayout* lay, const QString& caption)
{
    auto* f = new QFrame;
    f->setObjectName(QStringLiteral("colStat"));
    f->setStyleSheet(QStringLiteral("QFrame#colStat { background:rgba(255,255,255,0.16); border-radius:10px; }"));
    auto* v = new QVBoxLayout(f);
    v->setContentsMargins(12, 8, 12, 8);
    v->setSpacing(0);
    auto* value = new QLabel(QStringLiteral("0"));
    value->setTextFormat(Qt::PlainText);
    value->setStyleSheet(QStringLiteral("color:white; font-size:20px; font-weight:800; background:transparent;"));
    auto* cap = new QLabel(caption);
    cap->setStyleSheet(QStringLiteral("color:#DBEAFE; font-size:11px; font-weight:600; background:transparent;"));
    v->addWidget(value);
    v->addWidget(cap);
    lay->addWidget(f, 1);
    return value;
}

// Fetches the figures by the quick way if it can. quickOverview() reports through its flag that a
// whole pass is needed, and then nothing is shown from here: the pass calls showFigures() when it
// ends. If there are no figures and no pass is asked for, a default Overview is shown.
void CollectionPage::reload()
{
    // A pass under way shows its figures once it ends.
    if (m_passing)
        return;
    bool wholePass = false;
    const std::optional<Variant::Collections::Overview> figures = Variant::Collections::quickOverview(&wholePass);
    if (wholePass) {
        startWholePass();
        return;
    }
    showFigures(figures.value_or(Variant::Collections::Overview()));
}

bool CollectionPage::readingFigures() const
{
    return m_passing;
}

// Puts the page into its waiting state, then runs the pass and picks up again in the second
// lambda. m_passing is set before the run and cleared first thing in that lambda; in between,
// reload() returns at once, so two passes are not started side by side.
void CollectionPage::startWholePass()
{
    // The first read on a file (no kept figures yet) or after many changes reads the whole
    // catalogue: on a connection of its own, the page saying so meanwhile. The cards are
    // pages of their own and show at once.
    if (!m_firstPass)
        m_firstPass = std::make_unique<BackgroundRead>(this, true);
    m_passing = true;
    // Set long after the window's language pass: written in the window's language here.
    m_loading->setText(LanguageManager::currentText(QStringLiteral("Reading the collections' figures\u2026")));
    m_loading->show();
    for (QLabel* stat : {m_statCollections, m_statProducts, m_statVariants, m_statStock, m_statValue})
        stat->setText(QStringLiteral("\u2026"));
    // The figures have just been replaced by dots. If the mark of the last filling stayed,
    // showFigures() could take the page as unchanged, return early and leave the dots standing.
    m_shownAs.clear();
    // On a page with no tabs yet, a lone "All" tab lets products show before the figures are
    // known. It carries no count; showFigures() replaces it. Signals are blocked because the first
    // tab added becomes current and would start rebuildCards() before m_tabKeys is filled.
    if (m_tabs->count() == 0) {
        const bool blocked = m_tabs->blockSignals(true);
        m_tabs->addTab(tr("All"));
        m_tabKeys = {kAllKey};
        m_tabs->blockSignals(blocked);
        rebuildCards();
    }
    // Taken before the run and copied into both lambdas: the reading lambda uses it without
    // touching the page's members, and the finishing one compares it with the scope in force by
    // then.
    const Variant::Collections::PassScope scope = Variant::Collections::passScope();
    m_firstPass->run(
        [scope](const QSqlDatabase& db) -> QVariant {
            const std::optional<Variant::Collections::Overview> read = Variant::Collections::wholePass(db, scope);
            return read ? QVariant::fromValue(*read) : QVariant();
        },
        [this, scope](const QVariant& result) {
            m_passing = false;
            // The kept figures now, with any change made during the pass; where they could
            // not be kept, the pass's own, unless the user's scope changed meanwhile.
            bool again = false;
            std::optional<Variant::Collections::Overview> figures = Variant::Collections::quickOverview(&again);
            if (!figures && again) {
                const Variant::Collections::PassScope now = Variant::Collections::passScope();
                // The pass counted for the scope it was started with. If the user's permission or
                // branch differs now, its figures belong to another view, so a new pass starts;
                // that sets m_passing again and the loading label stays up.
                if (now.allowed != scope.allowed || now.all != scope.all || now.branchId != scope.branchId) {
                    startWholePass();
                    return;
                }
                // A failed pass hands back an empty QVariant, which does not convert. `figures`
                // then stays empty and the default Overview is shown below.
                if (result.canConvert<Variant::Collections::Overview>())
                    figures = result.value<Variant::Collections::Overview>();
            }
            m_loading->hide();
            showFigures(figures.value_or(Variant::Collections::Overview()));
        });
}

// Fills the banner and tabs and then the grid. The order matters: the current key is read while
// the old tabs still exist, and keepPlacedCardsOnly() runs before rebuildCards(), which clears the
// m_entries and m_placed it depends on. Figures with an empty keptAs can't be compared, so they
// always refill the page.
void CollectionPage::showFigures(const Variant::Collections::Overview& o)
{
    const QString remembered = currentCollection();
    // Nothing the page shows has changed since it was filled: its tabs and cards stand.
    if (!o.keptAs.isEmpty() && o.keptAs == m_shownAs && m_tabs->count() > 0)
        return;
    m_shownAs = o.keptAs;
    // The cards in the grid stay for the next read, which gives each its entry again: a card
    // whose entry is as it was is shown as it is, only a changed one is built anew. The
    // others built before go.
    keepPlacedCardsOnly();

    m_statCollections->setText(QString::number(o.tabs.size()));
    m_statProducts->setText(QString::number(o.products));
    m_statVariants->setText(QString::number(o.variants));
    m_statStock->setText(UiStyle::qty(o.stock));
    m_statValue->setText(UiStyle::moneyOrZero(o.value, 0));

    // Removing and adding tabs changes the current index several times. With signals on, each
    // change would rebuild the cards against a half-filled m_tabKeys; blocked, there is a single
    // rebuildCards() at the end.
    const bool blocked = m_tabs->blockSignals(true);
    while (m_tabs->count() > 0)
        m_tabs->removeTab(0);
    m_tabKeys.clear();
    // Adds the tab and its key together, so that a tab's index is also the index of its key. With
    // two collections and three products outside any, the tabs are All, the two collections and No
    // Collection: four tabs, four keys.
    auto addTab = [this](const QString& name, int n, const QString& key) {
        m_tabs->addTab(QStringLiteral("%1  (%2)").arg(name).arg(n));
        m_tabKeys << key;
    };
    // The tabs are made again at each refresh, after the page's language pass: the
    // program's own two names are written in the machine's language here, a collection's
    // as the shop named it.
    addTab(Phrasebook::shownOnlyText(QStringLiteral("All")), o.products, kAllKey);
    for (const Variant::Collections::Tab& tab : o.tabs)
        addTab(tab.name, tab.count, tab.key);
    if (o.withoutCollection > 0)
        addTab(LanguageManager::currentText(QStringLiteral("No Collection")), o.withoutCollection, noCollectionKey());
    // The choice is carried over by key, since positions and counts may have moved. If the
    // collection is gone, or "No Collection" has emptied and lost its tab, the first tab, "All",
    // is chosen.
    const qsizetype keep = m_tabKeys.indexOf(remembered);
    m_tabs->setCurrentIndex(keep >= 0 ? int(keep) : 0);
    m_tabs->blockSignals(blocked);
    rebuildCards();
}

// Falls back to the key of "All" when there is no current tab or the index has no key, so callers
// always get a usable key.
QString CollectionPage::currentCollection() const
{
    const int index = m_tabs ? m_tabs->currentIndex() : -1;
    if (index < 0 || index >= m_tabKeys.size())
        return kAllKey;
    return m_tabKeys.at(index);
}

// Allows 330 pixels a card after taking off 8: a viewport 1000 wide gives 992 / 330 = 3 columns.
// The lower bound of 1 matters because placeMoreCards() divides by the column count.
int CollectionPage::columnsForWidth() const
{
    const int width = m_scroll ? m_scroll->viewport()->width() : this->width();
    return qMax(1, (width - 8) / 330);
}

// Lists the cards that are in the grid now, in the order they were placed. Cards kept in m_cards
// for another tab or search are not among them.
QList<CollectionCard*> CollectionPage::cards() const
{
    QList<CollectionCard*> out;
    for (int i = 0; i < m_grid->count(); ++i) {
        if (auto* card = qobject_cast<CollectionCard*>(m_grid->itemAt(i)->widget()))
            out << card;
    }
    return out;
}

// Frees the cards that m_cards holds beyond those in the grid, such as ones built for an earlier
// tab or search. The first m_placed entries are the ones in the grid, so this has to run while
// m_entries still matches it. A card and its entry in m_cardEntries go together, or cardFor()
// would compare against a card that no longer exists.
void CollectionPage::keepPlacedCardsOnly()
{
    QSet<int> placed;
    for (int i = 0; i < m_placed && i < m_entries.size(); ++i)
        placed.insert(m_entries.at(i).id);
    for (auto it = m_cards.begin(); it != m_cards.end();) {
        if (placed.contains(it.key())) {
            ++it;
            continue;
        }
        if (QWidget* card = it.value()) {
            m_grid->removeWidget(card);
            card->hide();
            card->deleteLater();
        }
        m_cardEntries.remove(it.key());
        it = m_cards.erase(it);
    }
}

namespace {

// Covers what buildCard() takes from an entry. A field newly shown on the card must be compared
// here too, or a kept card would go on showing the old value.
bool sameEntry(const CollectionPage::Entry& a, const CollectionPage::Entry& b)
{
    return a.id == b.id && a.stock == b.stock && a.price == b.price && a.collection == b.collection && a.row == b.row
        && a.variants == b.variants;
}

} // namespace

// Returns the product's kept card, or builds one. `card` is a reference to the slot in m_cards,
// created null for a product not seen before, so assigning to it also replaces an outdated card.
// The entry is stored next to it for the next comparison. The caller places and shows the card.
CollectionCard* CollectionPage::cardFor(const Entry& e)
{
    CollectionCard*& card = m_cards[e.id];
    if (card) {
        const auto shown = m_cardEntries.constFind(e.id);
        if (shown != m_cardEntries.constEnd() && sameEntry(shown.value(), e))
            return card;
        // The product changed since its card was built: the card shows it as it is now.
        m_grid->removeWidget(card);
        card->hide();
        card->deleteLater();
    }
    card = buildCard(e);
    m_cardEntries.insert(e.id, e);
    return card;
}

// Empties the grid and fills it afresh for the current tab, search text and sort order. It is the
// common answer to a changed tab, search, sort, column count or set of figures. Reading starts
// again from the first product, but cards whose entries are unchanged come back from m_cards
// without being built again.
void CollectionPage::rebuildCards()
{
    // The placed cards leave the grid but are kept for the next time they show.
    while (QLayoutItem* item = m_grid->takeAt(0)) {
        if (QWidget* w = item->widget())
            w->hide();
        // Deleting the layout item frees the grid's wrapper alone; the hidden card stays alive as
        // a child of the host widget.
        delete item;
    }
    if (m_stretchRow >= 0)
        m_grid->setRowStretch(m_stretchRow, 0);
    m_stretchRow = -1;
    m_placed = 0;
    m_entries.clear();
    m_readAll = false;
    const QString key = currentCollection();
    m_filter.everyCollection = key == kAllKey;
    m_filter.collectionKey = key == noCollectionKey() ? QString() : key;
    m_filter.text = m_search->text().trimmed();
    // Indexed by the position of the choice in the sort box, so both lists must keep the same
    // order and length. With no choice (index -1) the order is by name.
    static constexpr Variant::Collections::Order kCollectionOrders[] = {
        Variant::Collections::Order::Name, Variant::Collections::Order::StockHighFirst,
        Variant::Collections::Order::StockLowFirst, Variant::Collections::Order::PriceHighFirst};
    const int sort = m_sort->currentIndex();
    m_filter.order = sort >= 0 && sort < 4 ? kCollectionOrders[sort] : Variant::Collections::Order::Name;
    m_cols = columnsForWidth();
    for (int c = 0; c < m_cols; ++c)
        m_grid->setColumnStretch(c, 1);
    // QGridLayout keeps columns it once had. After going from 4 columns to 3, the empty fourth
    // would still claim a share of the width if its stretch were not set back to 0.
    for (int c = m_cols; c < m_grid->columnCount(); ++c)
        m_grid->setColumnStretch(c, 0);
    // A page about to be shown in a shown window (its tab being chosen) places its cards once
    // it is shown: a batch placed now would be built for a size it never has.
    m_placeOnShow = !isVisible() && window() != this && window()->isVisible();
    if (m_placeOnShow)
        return;
    // The rows the grid shows and one more, so that it scrolls; further rows come as it does.
    // A page not on screen yet has no height of its own: it starts with a fixed batch.
    const int rows = isVisible() ? qMax(2, m_scroll->viewport()->height() / kCollectionCardHeight + 2) : 8;
    placeMoreCards(qMax(m_cols * rows, isVisible() ? 0 : 24));
    m_empty->setVisible(m_placed == 0);
    m_scroll->setVisible(m_placed > 0);
    // The scroll bar's range is not up to date until the new cards have been laid out, so the
    // check whether the grid scrolls waits for the event loop.
    QTimer::singleShot(0, this, &CollectionPage::fillViewport);
}

void CollectionPage::fillViewport()
{
    // Cards shorter than expected may leave the grid without a scroll bar, and so without a
    // way to ask for more: more rows are placed until it scrolls or nothing is left.
    QScrollBar* bar = m_scroll->verticalScrollBar();
    // Each round adds two rows and stops once the bar has a range, the page is hidden or no
    // further card came. The cap of 20 rounds bounds the work done in one go.
    for (int round = 0; round < 20 && isVisible() && bar->maximum() == 0; ++round) {
        const int before = m_placed;
        placeMoreCards(m_placed + 2 * m_cols);
        if (m_placed == before)
            return;
        m_host->adjustSize();
        // The layout request is normally handled later by the event loop. Sending it now updates
        // the scroll bar's range, which the loop condition reads next; without it further rounds
        // would run on an old range.
        QCoreApplication::sendPostedEvents(m_host, QEvent::LayoutRequest);
    }
}

// Brings the number of placed cards up to `upto`, reading more entries first if those in m_entries
// do not reach. Asking for a number already placed changes nothing. m_cols must be set beforehand,
// as rebuildCards() does.
void CollectionPage::placeMoreCards(int upto)
{
    const int before = m_placed;
    if (upto > int(m_entries.size()) && !m_readAll) {
        // The next batch in the filter's order, read from where the last one ended.
        const int wanted = upto - int(m_entries.size());
        const auto more = Variant::Collections::page(m_filter, int(m_entries.size()), wanted);
        if (more)
            m_entries += *more;
        // Fewer rows than wanted means the end: with 24 entries and `upto` 36, 12 are asked for,
        // and if 7 come nothing more is read. A failed read ends it as well, until rebuildCards()
        // clears the flag.
        m_readAll = !more || more->size() < wanted;
    }
    while (m_placed < upto && m_placed < m_entries.size()) {
        const Entry& e = m_entries.at(m_placed);
        CollectionCard* card = cardFor(e);
        // Fills row by row: with 3 columns, the card at index 7 goes to row 2, column 1. Aligned
        // to the top, a short card keeps its height beside a taller one.
        m_grid->addWidget(card, m_placed / m_cols, m_placed % m_cols, Qt::AlignTop);
        card->show();
        ++m_placed;
    }
    if (m_placed == before)
        return;
    if (m_stretchRow >= 0)
        m_grid->setRowStretch(m_stretchRow, 0);
    // An empty row below the cards takes the spare height, so that a few cards stay at the top and
    // are not spread out. With 7 cards in 3 columns, rows 0 to 2 are used and row 3 stretches. The
    // previous stretch row is reset first because cards may now stand in it.
    m_stretchRow = m_placed / m_cols + 1;
    m_grid->setRowStretch(m_stretchRow, 1);
}

// Builds the whole card from the entry: picture and name, badges, figures, stock per colour and
// size, and the click. Nothing in it is updated later; when the product changes, cardFor() has a
// new card built. The child widgets let mouse presses through to the card.
CollectionCard* CollectionPage::buildCard(const Entry& e)
{
    auto* card = new CollectionCard;
    card->setObjectName(QStringLiteral("colCard"));
    card->setStyleSheet(QStringLiteral("QFrame#colCard { background:white; border:1px solid #E5E7EB; "
                                       "border-radius:14px; } QFrame#colCard:hover { border-color:#6366F1; }"));
    card->setToolTip(tr("Click to sell this product"));
    auto* lay = new QVBoxLayout(card);
    lay->setContentsMargins(14, 12, 14, 12);
    lay->setSpacing(8);

    // Head: picture and name.
    auto* head = new QHBoxLayout;
    head->setSpacing(10);
    auto* thumb = new QLabel;
    thumb->setObjectName(QStringLiteral("colThumb"));
    thumb->setFixedSize(64, 64);
    thumb->setAlignment(Qt::AlignCenter);
    thumb->setAttribute(Qt::WA_TransparentForMouseEvents);
    const QString pictureName = e.row.value(QStringLiteral("image_path")).toString();
    // Cards are rebuilt as the search changes: a picture is loaded and shrunk once, then kept.
    QPixmap picture;
    // The prefix keeps these thumbnails apart from other pixmaps cached under the same picture
    // name. A picture that fails to load is not cached, so it is tried again with the next card
    // built for it.
    const QString key = QStringLiteral("colcard:") + pictureName;
    if (!pictureName.isEmpty() && !QPixmapCache::find(key, &picture)) {
        const QImage full = ProductImages::load(pictureName);
        if (!full.isNull()) {
            // Keeps the proportions inside the 64 by 64 box: an 800 by 400 picture becomes 64 by
            // 32.
            picture = QPixmap::fromImage(full.scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation));
            QPixmapCache::insert(key, picture);
        }
    }
    if (!picture.isNull()) {
        thumb->setPixmap(picture);
        thumb->setStyleSheet(QStringLiteral("background:#F8FAFC; border:1px solid #E5E7EB; border-radius:10px;"));
    } else {
        thumb->setText(QStringLiteral("\U0001F455"));
        thumb->setStyleSheet(QStringLiteral("background:#EEF2FF; border-radius:10px; font-size:28px;"));
    }
    head->addWidget(thumb);
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    QLabel* name = plain(e.row.value(QStringLiteral("name")).toString(),
                         QStringLiteral("color:#0F172A; font-size:14px; font-weight:700;"));
    name->setObjectName(QStringLiteral("colName"));
    name->setWordWrap(true);
    names->addWidget(name);
    QLabel* sku = plain(e.row.value(QStringLiteral("sku")).toString(), QStringLiteral("color:#64748B; font-size:11px;"));
    sku->setObjectName(QStringLiteral("colSku"));
    names->addWidget(sku);
    names->addStretch();
    head->addLayout(names, 1);
    lay->addLayout(head);

    // Badges.
    auto* badges = new QHBoxLayout;
    badges->setSpacing(6);
    const QString collection = e.collection.isEmpty() ? tr("No collection") : e.collection;
    QLabel* colBadge = badge(collection, "#EEF2FF", "#4338CA", "#C7D2FE");
    colBadge->setObjectName(QStringLiteral("colBadge"));
    badges->addWidget(colBadge);
    const QString gender = e.row.value(QStringLiteral("gender")).toString().trimmed();
    if (!gender.isEmpty())
        badges->addWidget(badge(gender, "#FDF2F8", "#BE185D", "#FBCFE8"));
    const QString system = e.row.value(QStringLiteral("size_system")).toString().trimmed();
    if (!system.isEmpty())
        badges->addWidget(badge(system, "#F0FDFA", "#0F766E", "#99F6E4"));
    badges->addStretch();
    lay->addLayout(badges);

    // Figures.
    auto* figures = new QHBoxLayout;
    figures->setSpacing(8);
    figures->addWidget(tile(num(e.stock), tr("Total Stock"),
                            stockCss(e.stock, e.row.value(QStringLiteral("min_stock")).toDouble())),
                       1);
    figures->addWidget(tile(UiStyle::currencyPrefix() + num(e.price), tr("Sale Price"), QLatin1String(kSlate)), 1);
    figures->addWidget(tile(QString::number(e.variants.size()), tr("Variants"), QLatin1String(kSlate)), 1);
    lay->addLayout(figures);

    if (!e.variants.isEmpty()) {
        auto* line = new QFrame;
        line->setFixedHeight(1);
        line->setStyleSheet(QStringLiteral("background:#EEF2F7;"));
        line->setAttribute(Qt::WA_TransparentForMouseEvents);
        lay->addWidget(line);
        lay->addWidget(plain(tr("Stock by Colour \u00D7 Size"),
                             QStringLiteral("color:#475569; font-size:11px; font-weight:700;")));
        // A QHash has no order of its own, so `colours` records each colour where it first turns
        // up. Variants Red S, Blue M, Red L give the rows Red, with two sizes, and Blue. Names are
        // compared as written, so "Red" and "red" make two rows.
        QStringList colours;
        QHash<QString, QList<QVariantMap>> byColour;
        for (const QVariantMap& v : e.variants) {
            const QString c = v.value(QStringLiteral("color")).toString();
            if (!byColour.contains(c))
                colours << c;
            byColour[c].append(v);
        }
        for (int i = 0; i < colours.size() && i < 4; ++i) {
            const QString colour = colours.at(i);
            const QList<QVariantMap>& list = byColour[colour];
            auto* rowWidget = new QWidget;
            rowWidget->setObjectName(QStringLiteral("colColourRow"));
            rowWidget->setAttribute(Qt::WA_TransparentForMouseEvents);
            auto* row = new QHBoxLayout(rowWidget);
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(5);
            auto* dot = new QLabel;
            dot->setObjectName(QStringLiteral("colDot"));
            dot->setFixedSize(12, 12);
            dot->setStyleSheet(QStringLiteral("background:%1; border-radius:6px; border:1px solid #CBD5E1;")
                                   .arg(swatch(colour).name()));
            dot->setAttribute(Qt::WA_TransparentForMouseEvents);
            row->addWidget(dot);
            QLabel* colourName = plain(colour.isEmpty() ? QStringLiteral("\u2014") : colour,
                                       QStringLiteral("color:#334155; font-size:11px; font-weight:600;"));
            colourName->setObjectName(QStringLiteral("colColourName"));
            colourName->setFixedWidth(70);
            row->addWidget(colourName);
            double colourTotal = 0;
            for (int k = 0; k < list.size(); ++k) {
                const QVariantMap& v = list.at(k);
                const double stock = v.value(QStringLiteral("stock")).toDouble();
                // Added before the limit on pills is checked, so the total covers sizes that get
                // no pill. Eight sizes with 2 each show six pills, "+2" and "= 16".
                colourTotal += stock;
                if (k >= 6)
                    continue;
                const QString size = v.value(QStringLiteral("size")).toString();
                QLabel* pill = plain(QStringLiteral("%1: %2").arg(size.isEmpty() ? QStringLiteral("\u2013") : size,
                                                                  num(stock)),
                                     stockCss(stock, v.value(QStringLiteral("min_stock")).toDouble())
                                         + QStringLiteral(" border-radius:8px; padding:1px 7px; font-size:11px; "
                                                          "font-weight:700;"));
                pill->setObjectName(QStringLiteral("colPill"));
                row->addWidget(pill);
            }
            if (list.size() > 6) {
                QLabel* more = plain(QStringLiteral("+%1").arg(list.size() - 6),
                                     QStringLiteral("color:#64748B; font-size:11px;"));
                more->setObjectName(QStringLiteral("colMoreSizes"));
                row->addWidget(more);
            }
            row->addStretch();
            QLabel* total = plain(QStringLiteral("= %1").arg(num(colourTotal)),
                                  QStringLiteral("color:#0F172A; font-size:11px; font-weight:800;"));
            total->setObjectName(QStringLiteral("colColourTotal"));
            row->addWidget(total);
            lay->addWidget(rowWidget);
        }
        // Four colour rows are shown at most, and the rest are just counted: six colours give "+ 2
        // more".
        if (colours.size() > 4) {
            QLabel* more = plain(tr("+ %1 more colour(s) \u2014 click to sell").arg(colours.size() - 4),
                                 QStringLiteral("color:#6366F1; font-size:11px; font-weight:600;"));
            more->setObjectName(QStringLiteral("colMoreColours"));
            lay->addWidget(more);
        }
    } else {
        QLabel* none = plain(tr("No size / colour variants \u2014 plain stock item"),
                             QStringLiteral("color:#94A3B8; font-size:11px;"));
        none->setObjectName(QStringLiteral("colPlain"));
        lay->addWidget(none);
    }
    lay->addStretch();

    const int id = e.row.value(QStringLiteral("id")).toInt();
    card->onClick = [this, id] {
        // Opening the product waits for the event loop, so the card's mouse handler has returned
        // before onOpenItem runs, whatever that then does to the page. With the page as the
        // timer's context, nothing is called once the page is gone. onOpenItem is looked up at
        // that moment, so it may be set after the cards are built.
        QTimer::singleShot(0, this, [this, id] {
            if (onOpenItem)
                onOpenItem(id);
        });
    };
    return card;
}

void CollectionPage::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // Makes up for the batch rebuildCards() put off while the page was hidden. The page counts as
    // visible by now, so this call clears m_placeOnShow and places the cards.
    if (m_placeOnShow)
        rebuildCards();
}

void CollectionPage::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    // The cards are laid out again only when the new width changes the number of columns.
    // rebuildCards() stores the new count in m_cols, which keeps further small resizes from
    // repeating the work.
    if (columnsForWidth() != m_cols)
        rebuildCards();
}

// Only watches: the event goes on to the base class and reaches the viewport as usual.
bool CollectionPage::eventFilter(QObject* watched, QEvent* event)
{
    if (m_scroll && watched == m_scroll->viewport() && event->type() == QEvent::Resize
        && columnsForWidth() != m_cols)
        rebuildCards();
    return QWidget::eventFilter(watched, event);
}

// Picks the dot's colour from the colour's name, ignoring case and outer spaces: " Navy Blue "
// finds "navy blue". Apart from names containing "multi", only whole names match, so "dark green"
// gets the neutral grey, as does an empty name. New table keys must be lower case, or they are
// never found.
QColor CollectionPage::swatch(const QString& name)
{
    static const QHash<QString, QString> table{
        {QStringLiteral("black"), QStringLiteral("#111827")},   {QStringLiteral("white"), QStringLiteral("#F8FAFC")},
        {QStringLiteral("grey"), QStringLiteral("#9CA3AF")},    {QStringLiteral("gray"), QStringLiteral("#9CA3AF")},
        {QStringLiteral("navy blue"), QStringLiteral("#1E3A8A")}, {QStringLiteral("navy"), QStringLiteral("#1E3A8A")},
        {QStringLiteral("blue"), QStringLiteral("#2563EB")},    {QStringLiteral("sky blue"), QStringLiteral("#38BDF8")},
        {QStringLiteral("red"), QStringLiteral("#EF4444")},     {QStringLiteral("maroon"), QStringLiteral("#7F1D1D")},
        {QStringLiteral("green"), QStringLiteral("#16A34A")},   {QStringLiteral("olive"), QStringLiteral("#65752B")},
        {QStringLiteral("yellow"), QStringLiteral("#FACC15")},  {QStringLiteral("orange"), QStringLiteral("#F97316")},
        {QStringLiteral("pink"), QStringLiteral("#EC4899")},    {QStringLiteral("purple"), QStringLiteral("#9333EA")},
        {QStringLiteral("brown"), QStringLiteral("#78350F")},   {QStringLiteral("beige"), QStringLiteral("#E7D5B3")},
        {QStringLiteral("cream"), QStringLiteral("#FEF3C7")},   {QStringLiteral("golden"), QStringLiteral("#D4A017")},
        {QStringLiteral("silver"), QStringLiteral("#CBD5E1")},  {QStringLiteral("tan"), QStringLiteral("#C08B5C")},
        {QStringLiteral("camel"), QStringLiteral("#C19A6B")},
    };
    const QString key = name.trimmed().toLower();
    const auto it = table.constFind(key);
    if (it != table.cend())
        return QColor(it.value());
    if (key.contains(QLatin1String("multi")))
        return QColor(QStringLiteral("#A855F7"));
    return QColor(QStringLiteral("#94A3B8"));
}

// Red for no stock or less, amber up to and including the minimum, green above it. With a minimum
// of 5, 0 is red, 5 amber and 6 green. A negative minimum counts as 0, and then nothing is amber
// because the first test has already taken 0.
QString CollectionPage::stockCss(double qty, double minStock)
{
    if (qty <= 0)
        return QStringLiteral("background:#FEE2E2; color:#B91C1C; border:1px solid #FECACA;");
    if (qty <= qMax(minStock, 0.0))
        return QStringLiteral("background:#FEF3C7; color:#B45309; border:1px solid #FDE68A;");
    return QStringLiteral("background:#DCFCE7; color:#15803D; border:1px solid #BBF7D0;");
}

// Whole numbers are written without decimals and others with two: 12 gives "12", 12.5 gives
// "12.50". The test looks at the value before rounding, so 2.999 is written "3.00".
QString CollectionPage::num(double v)
{
    return QString::number(v, 'f', v == double(qint64(v)) ? 0 : 2);
}
