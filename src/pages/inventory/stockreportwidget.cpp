/*
 * Shows a searchable product list beside a detail panel with the chosen product's stock value,
 * quantities in and out, branch, model and variant tables, and movement history. A refresh clears
 * the list, reads it again in batches, finds the product shown before and fills the panel for it;
 * scrolling near the end of the list reads the next batch. Selecting a row stores its id in
 * m_selectedStockId, which the later panel fills read again. While m_filling is set, selection
 * changes are ignored, and while m_detailHeld is set, the panel is not filled at all. The branch,
 * model and variant cards are built the first time a product needs them, then kept and hidden or
 * shown.
 */
#include "pages/inventory/stockreportwidget.h"

#include "auth/rolemanager.h"
#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "data/stock/itemcostrebuild.h"
#include "data/stock/stockreportreads.h"
#include "data/stock/stockvalue.h"
#include "data/stock/transitstock.h"
#include "pages/shared/displaytexts.h"
#include "ui/languagemanager.h"
#include "ui/uistyle.h"
#include "variant/variantservice.h"
#include "ui/columnfit.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace {

using DisplayTexts::kDash;

// Products read into the list at a time: a few screens of it (the list lays out every
// row it holds, each of its own height), more as it is scrolled down.
constexpr int kStockBatch = 60;

// The product list's rows are the name alone or the name over its SKU, in the list's own
// font. The list measures every row it holds when it lays itself out (the first selection
// does), and laying each row's text out for that is slow: a row of plain Latin text is
// measured instead from the two row heights and the padding, found once for the font
// from a sample row, and the width of its longest line. Other rows are laid out as usual:
// a fallback font may make their lines taller.
class StockRowDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Answers from the cached sample when the row is plain and lays the row out in full otherwise.
    // Measuring one line or two only changes which cached height is returned; the width is worked
    // out afresh for each row.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QString text = index.data(Qt::DisplayRole).toString();
        if (!plainRow(text, index))
            return QStyledItemDelegate::sizeHint(option, index);
        const QWidget* widget = option.widget;
        const QStyle* style = widget ? widget->style() : QApplication::style();
        // The cached heights and padding hold for one font and one style only, so a change of
        // either has them measured again before they are used.
        if (!m_sample.valid || m_sample.font != option.font || m_sample.style != style)
            measureSample(option, index, style);
        const QFontMetricsF metrics(option.font);
        const qsizetype split = text.indexOf(QLatin1Char('\n'));
        // The name and the SKU are measured apart and the wider one counts: a 90 px name over a
        // 120 px SKU gives 120 px plus the padding.
        qreal width = metrics.horizontalAdvance(split < 0 ? text : text.left(split));
        if (split >= 0)
            width = std::max(width, metrics.horizontalAdvance(text.mid(split + 1)));
        // The text width is rounded up, so that a fraction of a pixel does not leave the text
        // short of room.
        return QSize(int(std::ceil(width)) + m_sample.padding, split < 0 ? m_sample.oneLine : m_sample.twoLines);
    }

private:
    // Text the sample's measure holds for: Latin letters on at most two lines, and no
    // look of the row's own that would change its size.
    static bool plainRow(const QString& text, const QModelIndex& index)
    {
        // "Shirt" has no break and "Shirt\nSH-1" has one, and both are plain. A second line break,
        // another control character or a character above U+024F, such as a Bengali letter, sends
        // the row to the full layout.
        int breaks = 0;
        for (const QChar c : text) {
            if (c == QLatin1Char('\n'))
                ++breaks;
            else if (c.unicode() > 0x024F || c.unicode() < 0x20)
                return false;
        }
        // A size hint, font, icon or check box given to the row itself would change its size in a
        // way the sample row does not show, so a row with one of these is not taken as plain.
        return breaks <= 1 && !index.data(Qt::SizeHintRole).isValid() && !index.data(Qt::FontRole).isValid()
               && !index.data(Qt::DecorationRole).isValid() && !index.data(Qt::CheckStateRole).isValid();
    }

    // Asks the style for the size of a short sample on one line and on two, with the list's own
    // item options, so padding and margins from the style sheet are in the result. It is const
    // because sizeHint is, and it writes only the mutable cache.
    void measureSample(const QStyleOptionViewItem& option, const QModelIndex& index, const QStyle* style) const
    {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const auto measure = [&](const QString& text) {
            opt.text = text;
            return style->sizeFromContents(QStyle::CT_ItemViewItem, &opt, QSize(), option.widget);
        };
        const QString line = QStringLiteral("Xg");
        const QSize one = measure(line);
        m_sample.oneLine = one.height();
        // The two lines are joined by a line separator because that is what the base delegate
        // turns a newline into before it draws the text.
        m_sample.twoLines = measure(line + QChar::LineSeparator + line).height();
        // What the style adds around the text: if the sample's text is 15 px wide and the style
        // answers 31 px, the padding is 16 px for every row measured from this sample.
        m_sample.padding = one.width() - int(std::ceil(QFontMetricsF(option.font).horizontalAdvance(line)));
        m_sample.font = option.font;
        m_sample.style = style;
        m_sample.valid = true;
    }

    struct Sample
    {
        bool valid = false;
        QFont font;
        // Kept only to be compared with the style in use; nothing is called through it, so it may
        // outlive the style it points to.
        const QStyle* style = nullptr;
        int oneLine = 0;
        int twoLines = 0;
        int padding = 0;
    };
    // Mutable because the view calls sizeHint as a const method, and the sample is first measured
    // there.
    mutable Sample m_sample;
};

QString cardStyle()
{
    return QStringLiteral("QFrame#stockCard{background:#FFFFFF;border:1px solid #E5E7EB;border-radius:10px;}");
}

// The style rule names the card by its object name. QLabel is itself a QFrame, so a rule for plain
// QFrame would also draw a border round the labels inside the card.
QFrame* stockCard(QWidget* parent)
{
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("stockCard"));
    card->setStyleSheet(cardStyle());
    return card;
}

QString stockTableStyle()
{
    return QStringLiteral(
        "QTableWidget{background:#FFFFFF;alternate-background-color:#F8FAFC;border:1px solid #E5E7EB;"
        "border-radius:8px;font-size:12px;color:#111827;}QTableWidget::item{padding:0 8px;}"
        "QHeaderView::section{background:#F1F5F9;color:#475569;font-weight:700;font-size:11px;border:none;"
        "border-bottom:1px solid #E2E8F0;padding:0 8px;}");
}

// Makes a read-only table in one of two looks. The styled one has a 32 px header and 34 px rows,
// and the card fillers compute their fixed table heights from those figures, so the two must
// change together. The other look is for the history table, which has a minimum height and is left
// to grow.
QTableWidget* stockTable(const QStringList& headers, bool styled, QWidget* parent)
{
    auto* t = new QTableWidget(0, int(headers.size()), parent);
    t->setHorizontalHeaderLabels(headers);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->verticalHeader()->setVisible(false);
    t->setAlternatingRowColors(true);
    t->setShowGrid(false);
    t->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    if (styled) {
        t->setSelectionMode(QAbstractItemView::NoSelection);
        t->horizontalHeader()->setFixedHeight(32);
        t->verticalHeader()->setDefaultSectionSize(34);
        t->setStyleSheet(stockTableStyle());
    } else {
        t->horizontalHeader()->setFixedHeight(34);
        t->horizontalHeader()->setMinimumSectionSize(80);
        t->setMinimumHeight(260);
    }
    return t;
}

// A card with its title over a table made in it.
QFrame* titledTableCard(QWidget* parent, const QString& title, const QStringList& headers, bool styled,
                        QTableWidget** tableOut)
{
    QFrame* card = stockCard(parent);
    auto* l = new QVBoxLayout(card);
    l->setContentsMargins(14, 12, 14, 12);
    if (styled)
        l->setSpacing(8);
    auto* t = new QLabel(title, card);
    t->setStyleSheet(QStringLiteral("font-size:13px;font-weight:700;color:#111827;"));
    l->addWidget(t);
    QTableWidget* table = stockTable(headers, styled, card);
    l->addWidget(table);
    *tableOut = table;
    return card;
}

QTableWidgetItem* cellItem(const QString& text, bool right, bool bold)
{
    auto* item = new QTableWidgetItem(text);
    item->setTextAlignment((right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    if (bold) {
        QFont f = item->font();
        f.setBold(true);
        item->setFont(f);
    }
    return item;
}

// Whole numbers lose their decimals and others get two: 12 gives "12" and 2.5 gives "2.50". The
// small tolerance lets a sum such as 2.9999999999 read as "3".
QString plainNumber(double v)
{
    return std::fabs(v - std::round(v)) < 1e-9 ? QString::number(qint64(std::round(v)))
                                                : QString::number(v, 'f', 2);
}

// Equal ends give one price and different ones a span: 150 and 150 read as a single amount, 120
// and 150 as both with a dash between. One is added to each side because qFuzzyCompare is relative
// and does not work when one of the values is zero.
QString priceRange(double lo, double hi)
{
    if (qFuzzyCompare(lo + 1, hi + 1))
        return UiStyle::money(lo);
    return QStringLiteral("%1 \u2013 %2").arg(UiStyle::money(lo), UiStyle::money(hi));
}

// "L / Red", or the one of the two a variant has.
QString stockVariantLabel(const QVariantMap& variant)
{
    const QString size = variant.value(QStringLiteral("size")).toString();
    const QString color = variant.value(QStringLiteral("color")).toString();
    // With one of the two empty, joining them gives the other one alone without a stray slash;
    // with both empty the label is empty.
    if (size.isEmpty() || color.isEmpty())
        return size + color;
    return size + QStringLiteral(" / ") + color;
}

// The captions in the window's language: the cards may be filled after the window's
// language pass (the report's first show fills them after its first paint).
QString htmlTable(const QList<QPair<QString, QString>>& rows)
{
    QString html = QStringLiteral("<table width='100%' cellpadding='3'>");
    for (const auto& r : rows)
        html += QStringLiteral("<tr><td>%1</td><td align='right'><b>%2</b></td></tr>")
                    .arg(LanguageManager::currentText(r.first), r.second.toHtmlEscaped());
    return html + QStringLiteral("</table>");
}

} // namespace

// Builds the whole page except the model, variant and branch cards. No product is read here: the
// list stays empty until refreshStockReport is called.
StockReportWidget::StockReportWidget(QWidget* parent) : QWidget(parent)
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    auto* split = new QSplitter(Qt::Horizontal, this);
    split->setChildrenCollapsible(false);

    QFrame* left = stockCard(split);
    auto* ll = new QVBoxLayout(left);
    ll->setContentsMargins(10, 10, 10, 10);
    stockSearch = new QLineEdit(left);
    stockSearch->setObjectName(QStringLiteral("stockSearch"));
    stockSearch->setPlaceholderText(tr("Search products"));
    stockSearch->setClearButtonEnabled(true);
    ll->addWidget(stockSearch);
    stockList = new QListWidget(left);
    stockList->setObjectName(QStringLiteral("stockList"));
    stockList->setMinimumWidth(200);
    stockList->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The view does not take ownership of a delegate, so the list is made its parent and deletes
    // it.
    stockList->setItemDelegate(new StockRowDelegate(stockList));
    stockList->setStyleSheet(QStringLiteral(
        "QListWidget{border:none;outline:none;background:white;}"
        "QListWidget::item{padding:10px 8px;border-radius:8px;margin:2px 0;}"
        "QListWidget::item:selected{background:#FEF3C7;color:#111827;}"
        "QListWidget::item:hover:!selected{background:#F3F4F6;}"));
    ll->addWidget(stockList, 1);

    auto* scroll = new QScrollArea(split);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"));
    // The panel goes into the scroll area while still empty, and each table is made inside
    // its card: moving a filled widget to another parent styles all of it again.
    auto* content = new QWidget;
    scroll->setWidget(content);
    auto* cl = new QVBoxLayout(content);
    cl->setContentsMargins(4, 4, 4, 4);
    cl->setSpacing(12);

    costsNotice = new QLabel(content);
    costsNotice->setObjectName(QStringLiteral("stockCostsNotice"));
    costsNotice->setWordWrap(true);
    costsNotice->setTextFormat(Qt::PlainText);
    costsNotice->setStyleSheet(QStringLiteral(
        "QLabel{background:#FFFBEB;color:#92400E;border:1px solid #FDE68A;border-radius:8px;padding:8px 12px;}"));
    costsNotice->hide();
    cl->addWidget(costsNotice);

    // The card makers hand back the value label through their second argument. These labels are
    // filled later by fillStockDetailPanel, which takes a null stockValuePurchase to mean that the
    // panel is not built yet.
    auto* values = new QHBoxLayout;
    values->setSpacing(12);
    values->addWidget(makeStatCard(tr("Current Stock Value (Avg Cost)"), &stockValuePurchase), 1);
    values->addWidget(makeStatCard(tr("Current Stock Value (By Sale Price)"), &stockValueSale), 1);
    values->addWidget(makeStatCard(tr("Potential Profit"), &stockPotentialProfit), 1);
    cl->addLayout(values);
    auto* qtys = new QHBoxLayout;
    qtys->setSpacing(12);
    qtys->setAlignment(Qt::AlignTop);
    qtys->addWidget(makeQtyCard(tr("Quantities In"), &stockQtyIn), 1);
    qtys->addWidget(makeQtyCard(tr("Quantities Out"), &stockQtyOut), 1);
    qtys->addWidget(makeQtyCard(tr("Totals"), &stockTotals), 1);
    cl->addLayout(qtys);

    // The empty layout holds the place between the quantity cards and the history for the cards
    // that are made on demand, so they appear there and not below the history.
    m_panel = content;
    m_extraCards = new QVBoxLayout;
    m_extraCards->setContentsMargins(0, 0, 0, 0);
    m_extraCards->setSpacing(12);
    cl->addLayout(m_extraCards);
    cl->addWidget(titledTableCard(content, tr("Stock Movement History"),
                                  {tr("TYPE"), tr("QTY CHANGE"), tr("NEW QTY"), tr("DATE"), tr("REFERENCE NO"),
                                   tr("PRICE")},
                                  false, &stockHistoryTable),
                  1);
    stockHistoryTable->setObjectName(QStringLiteral("stockHistoryTable"));
    // The changes, quantities, dates and prices are read whole; the kind and reference give way.
    ColumnFit::fit(stockHistoryTable, {1, 2, 3, 5});
    const std::pair<QLabel*, const char*> named[] = {
        {stockValuePurchase, "stockValuePurchase"}, {stockValueSale, "stockValueSale"},
        {stockPotentialProfit, "stockPotentialProfit"}, {stockQtyIn, "stockQtyIn"},
        {stockQtyOut, "stockQtyOut"}, {stockTotals, "stockTotals"}};
    for (const auto& [label, name] : named)
        label->setObjectName(QLatin1String(name));

    // The children are added in this order so that index 0 is the list and index 1 the detail
    // panel, which the stretch factors and sizes below rely on.
    split->addWidget(left);
    split->addWidget(scroll);
    split->setStretchFactor(0, 2);
    split->setStretchFactor(1, 5);
    split->setSizes({280, 700});
    root->addWidget(split, 1);

    // The row number is not used: the slot reads the current item itself, and it does nothing
    // while the list is being filled.
    connect(stockList, &QListWidget::currentRowChanged, this, [this] { onStockListSelected(); });
    ItemCostRebuild& costs = ItemCostRebuild::instance();
    // isVisibleTo(this) tells whether the notice would show if the page did, so progress is also
    // followed while the page itself is hidden. When the notice is not up there is no text to
    // renew.
    connect(&costs, &ItemCostRebuild::progressChanged, this, [this] {
        if (costsNotice->isVisibleTo(this))
            showCostsNotice(true);
    });
    // The costs shown were the old ones: the product on screen is read again.
    connect(&costs, &ItemCostRebuild::finished, this, [this] {
        if (!costsNotice->isVisibleTo(this))
            return;
        // bringUpToDate is asked again and not taken for granted: if it still answers false, the
        // notice stays up with fresh counts, while the panel below is read again in either case.
        showCostsNotice(!ItemCostRebuild::instance().bringUpToDate());
        fillStockDetailPanel(m_selectedStockId);
    });
    connect(stockSearch, &QLineEdit::textChanged, this, [this] { refreshStockReport(); });
    // Two steps before the end of the scroll range already count as the bottom. Once the list is
    // known to be complete, loadMoreStock returns at once, so further scrolling costs no reads.
    connect(stockList->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (value >= stockList->verticalScrollBar()->maximum() - 2)
            loadMoreStock();
    });
    // Puts the panel in its empty state with zeros and dashes. It must come after the history
    // table and the value labels are made, since the empty state writes to them.
    fillStockDetailPanel(0);
}

// Makes the card on first need and leaves it hidden; the caller shows it. Later calls return at
// once, so stockModelTable stays the same object for the life of the page.
void StockReportWidget::ensureModelCard()
{
    if (stockModelCard)
        return;
    stockModelCard = titledTableCard(m_panel, tr("Model-wise Stock"),
                                     {tr("MODEL"), tr("STOCK"), tr("PURCHASE"), tr("SALE"), tr("STOCK VALUE")}, true,
                                     &stockModelTable);
    stockModelCard->setObjectName(QStringLiteral("stockModelCard"));
    // The new object name no longer matches the rule set by stockCard, so the same look is given
    // again under this name. Without it the card would lose its border and background.
    stockModelCard->setStyleSheet(QStringLiteral(
        "QFrame#stockModelCard{background:#FFFFFF;border:1px solid #E5E7EB;border-radius:10px;}"));
    stockModelTable->setObjectName(QStringLiteral("stockModelTable"));
    stockModelCard->hide();
    m_extraCards->insertWidget(0, stockModelCard);
}

// The caller must use stockVariantTable only after this has run or after checking
// stockVariantCard, as both are null until then.
void StockReportWidget::ensureVariantCard()
{
    if (stockVariantCard)
        return;
    stockVariantCard = titledTableCard(m_panel, tr("Size \u00D7 Colour Stock"),
                                       {tr("SIZE / COLOUR"), tr("OPENING"), tr("BOUGHT"), tr("SOLD"), tr("RETURNED"),
                                        tr("OTHER"), tr("STOCK")},
                                       true, &stockVariantTable);
    stockVariantTable->setObjectName(QStringLiteral("stockVariantTable"));
    // The size and colour take the room; the figures their own width.
    stockVariantTable->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    stockVariantTable->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    stockVariantCard->setObjectName(QStringLiteral("stockVariantCard"));
    stockVariantCard->setStyleSheet(QStringLiteral(
        "QFrame#stockVariantCard{background:#FFFFFF;border:1px solid #E5E7EB;border-radius:10px;}"));
    stockVariantCard->hide();
    // Keeps the order model, variant, branch whichever is made first. Without a model card this
    // one goes to place 0, and a model card made later is inserted at 0 and pushes it down.
    m_extraCards->insertWidget(stockModelCard ? 1 : 0, stockVariantCard);
}

void StockReportWidget::ensureBranchCard()
{
    if (stockBranchCard)
        return;
    stockBranchCard = titledTableCard(m_panel, tr("Branch-wise Stock"),
                                      {tr("BRANCH"), tr("STOCK"), tr("STOCK VALUE (AVG COST)")}, true,
                                      &stockBranchTable);
    stockBranchCard->setObjectName(QStringLiteral("stockBranchCard"));
    stockBranchCard->setStyleSheet(QStringLiteral(
        "QFrame#stockBranchCard{background:#FFFFFF;border:1px solid #E5E7EB;border-radius:10px;}"));
    stockBranchTable->setObjectName(QStringLiteral("stockBranchTable"));
    stockBranchCard->hide();
    // The branch card is appended, and the other two insert themselves before it, so it stays last
    // in the layout.
    m_extraCards->addWidget(stockBranchCard);
}

// Makes a card with a caption and one large figure and returns the figure's label through
// valueOut. The card starts as a child of the page and moves to the panel when its row is added to
// the panel's layout.
QFrame* StockReportWidget::makeStatCard(const QString& title, QLabel** valueOut)
{
    QFrame* card = stockCard(this);
    card->setMinimumHeight(78);
    card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* l = new QVBoxLayout(card);
    l->setContentsMargins(14, 12, 14, 12);
    l->setSpacing(4);
    l->setAlignment(Qt::AlignTop);
    auto* t = new QLabel(title, card);
    t->setWordWrap(true);
    t->setStyleSheet(QStringLiteral("color:#6B7280;font-size:11px;font-weight:600;"));
    auto* v = new QLabel(QStringLiteral("0.00"), card);
    v->setTextFormat(Qt::PlainText);
    v->setStyleSheet(QStringLiteral("color:#111827;font-size:20px;font-weight:700;"));
    l->addWidget(t);
    l->addWidget(v);
    l->addStretch();
    *valueOut = v;
    return card;
}

QFrame* StockReportWidget::makeQtyCard(const QString& title, QLabel** bodyOut)
{
    QFrame* card = stockCard(this);
    card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    auto* l = new QVBoxLayout(card);
    l->setContentsMargins(14, 12, 14, 12);
    l->setSpacing(6);
    l->setAlignment(Qt::AlignTop);
    auto* t = new QLabel(title, card);
    t->setStyleSheet(QStringLiteral("color:#6B7280;font-size:12px;font-weight:700;"));
    auto* body = new QLabel(card);
    // The body is given an HTML table by htmlTable, so the format is set outright and not left for
    // the label to detect from the text.
    body->setTextFormat(Qt::RichText);
    body->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    body->setStyleSheet(QStringLiteral("color:#1F2937;font-size:12px;"));
    l->addWidget(t);
    l->addWidget(body);
    l->addStretch();
    *bodyOut = body;
    return card;
}

// Only stores the filters. The list keeps its old rows until refreshStockReport runs, and a batch
// read by scrolling before then would already use the new filters.
void StockReportWidget::setFilters(const Filters& filters)
{
    m_filters = filters;
}

namespace {

// Text typed in the search box replaces the search of the page's filters; an empty box or one with
// only spaces leaves that search in force. The refresh and the batch reads both build their
// filters here, which keeps a product's position and the list's rows in the same terms.
StockReportReads::Filters readFilters(const StockReportWidget::Filters& f, const QString& typed)
{
    StockReportReads::Filters r = f;
    if (!typed.trimmed().isEmpty())
        r.search = typed;
    return r;
}

} // namespace

int StockReportWidget::loadedCount() const
{
    return stockList ? stockList->count() : 0;
}

// Appends the next batch, using the number of rows already held as the offset, so rows must be
// added to the list only here and in the order they were read. It does nothing once the list holds
// m_total rows.
void StockReportWidget::loadMoreStock()
{
    if (!stockList || stockList->count() >= m_total)
        return;
    const QList<StockReportReads::Entry> rows =
        StockReportReads::page(readFilters(m_filters, stockSearch->text()), kStockBatch, stockList->count());
    // The earlier value is put back at the end, not simply false: refreshStockReport calls this
    // while it is filling, and selection changes must stay ignored until it has finished.
    const bool wasFilling = m_filling;
    m_filling = true;
    for (const StockReportReads::Entry& row : rows) {
        // Giving the list as the parent appends the item to it. The name and SKU are split by one
        // newline, the form that StockRowDelegate measures quickly, and a product without a SKU
        // gets a single line.
        auto* entry = new QListWidgetItem(row.name + (row.sku.isEmpty() ? QString() : QStringLiteral("\n") + row.sku),
                                          stockList);
        entry->setData(Qt::UserRole, row.id);
    }
    m_filling = wasFilling;
    // A shorter page than asked for means the list changed underneath: it is complete.
    if (rows.size() < kStockBatch)
        m_total = stockList->count();
}

// Shows or hides the notice and, when it is shown, writes the current progress into it. The
// Bengali text names the total before the done count; the two-argument arg() fills by number, so
// both texts take the values in the same order.
void StockReportWidget::showCostsNotice(bool pending)
{
    costsNotice->setVisible(pending);
    if (!pending)
        return;
    const ItemCostRebuild& costs = ItemCostRebuild::instance();
    costsNotice->setText(
        (LanguageManager::bengaliInForce()
             ? QStringLiteral("পণ্যের গড় ক্রয়মূল্য পেছনে নতুন করে হিসাব হচ্ছে (%2টির মধ্যে %1টি)। ততক্ষণ গড় মূল্যের "
                              "হিসাব বদলাতে পারে।")
             : tr("The products' average costs are being recalculated in the background (%1 of %2 done). Values at "
                  "average cost may change until then."))
            .arg(QLocale().toString(costs.done()), QLocale().toString(costs.total())));
}

// Reads the list again from the start with the filters and search now in force, and ends with the
// panel filled for the selected product. It also runs on each change of the search text.
void StockReportWidget::refreshStockReport()
{
    showCostsNotice(!ItemCostRebuild::instance().bringUpToDate());
    const StockReportReads::Filters filters = readFilters(m_filters, stockSearch->text());

    // Clearing the list and adding rows can change the current row; the flag keeps
    // onStockListSelected from overwriting m_selectedStockId, which is needed below to find the
    // product again.
    m_filling = true;
    stockList->clear();
    // The list's length is not counted (that reads every product it holds): it is known
    // once a batch comes back shorter than asked for.
    m_total = std::numeric_limits<int>::max();
    loadMoreStock();
    // The product shown before stays shown when the list still holds it, further down
    // than the first batch too.
    int keep = -1;
    if (m_selectedStockId > 0) {
        const int at = StockReportReads::position(filters, m_selectedStockId);
        // Reads on until the row at that position is loaded: for position 150 the list grows to
        // 60, 120 and then 180 rows. If the list turns out shorter than expected, the short batch
        // lowers m_total and so ends the loop.
        while (at >= 0 && stockList->count() <= at && stockList->count() < m_total)
            loadMoreStock();
        // The position and the batches are separate reads, so the row there may belong to another
        // product by now. The id is compared, and on a mismatch the first row is selected instead.
        if (at >= 0 && at < stockList->count()
            && stockList->item(at)->data(Qt::UserRole).toInt() == m_selectedStockId)
            keep = at;
    }
    m_filling = false;
    // Nothing matches: the remembered product is dropped too, so a later refresh starts at the
    // first row and does not look for it.
    if (stockList->count() == 0) {
        m_selectedStockId = 0;
        fillStockDetailPanel(0);
        return;
    }
    stockList->setCurrentRow(keep >= 0 ? keep : 0);
    m_selectedStockId = stockList->currentItem()->data(Qt::UserRole).toInt();
    fillStockDetailPanel(m_selectedStockId);
}

// With no current row the id becomes 0, which puts the panel in its empty state.
void StockReportWidget::onStockListSelected()
{
    if (m_filling || !stockList)
        return;
    QListWidgetItem* item = stockList->currentItem();
    m_selectedStockId = item ? item->data(Qt::UserRole).toInt() : 0;
    fillStockDetailPanel(m_selectedStockId);
}

// Puts off the panel's reads until the list has been painted once. Calls to fillStockDetailPanel
// in the meantime return without doing anything. The filter sits on the viewport because a scroll
// area's paint events go there and not to the list itself.
void StockReportWidget::holdDetailUntilPainted()
{
    if (m_detailHeld || !stockList)
        return;
    m_detailHeld = true;
    stockList->viewport()->installEventFilter(this);
}

bool StockReportWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Paint && stockList && watched == stockList->viewport()) {
        // The filter serves for one paint only. It is removed first, so that later paints do not
        // queue more fills.
        stockList->viewport()->removeEventFilter(this);
        // The filter sees the event before the list does, so filling here would still delay the
        // paint. The zero timer runs the fill once control is back in the event loop, and the
        // event is passed on as usual.
        QTimer::singleShot(0, this, [this] {
            if (!m_detailHeld)
                return;
            // Must be cleared before the call, which returns early while it is set. The id is read
            // at this moment, so a product selected during the wait is the one shown.
            m_detailHeld = false;
            fillStockDetailPanel(m_selectedStockId);
        });
    }
    return QWidget::eventFilter(watched, event);
}

// Reads everything about one product and rewrites each part of the panel; an id of 0 or less
// empties it. A service skips the value, model, variant, transit and branch reads, but its
// breakdown and history are still read.
void StockReportWidget::fillStockDetailPanel(int itemId)
{
    if (!stockValuePurchase || m_detailHeld)
        return;
    if (itemId <= 0) {
        for (QLabel* l : {stockValuePurchase, stockValueSale, stockPotentialProfit})
            l->setText(QStringLiteral("0.00"));
        for (QLabel* l : {stockQtyIn, stockQtyOut, stockTotals})
            l->setText(kDash);
        // Each of these cards stays null until a product has needed it.
        for (QFrame* card : {stockModelCard, stockBranchCard, stockVariantCard}) {
            if (card)
                card->hide();
        }
        stockHistoryTable->setRowCount(0);
        return;
    }
    DatabaseManager& db = DatabaseManager::instance();
    const QVariantMap item = db.getItem(itemId, false);
    const bool service = item.value(QStringLiteral("item_type")).toString() == QLatin1String("Service");
    const double stock = item.value(QStringLiteral("stock")).toDouble();
    const double purchase = item.value(QStringLiteral("purchase_price")).toDouble();
    const double sale = item.value(QStringLiteral("sale_price")).toDouble();
    const QString unit = item.value(QStringLiteral("unit_short")).toString();
    const double rate = item.value(QStringLiteral("conversion_rate")).toDouble();
    const QString second = item.value(QStringLiteral("secondary_unit_short")).toString();
    // Writes a quantity in this product's units. It holds references to locals of this call, so
    // fillVariantCard may use it while it runs but must not store it.
    auto qty = [&](double q) { return UiStyle::stockQty(q, unit, rate, second); };

    const QList<QVariantMap> models = service ? QList<QVariantMap>() : db.getItemModels(itemId);
    // What the stock in view is worth, as the sheet values it: each branch's stock at its
    // cost there, a medicine's good units at what their batches cost, each size at its own.
    const QHash<int, StockValue::Held> held =
        service ? QHash<int, StockValue::Held>() : StockValue::byBranch(db.database(), {itemId}).value(itemId);
    const StockValue::Held heldInView = service ? StockValue::Held() : StockValue::inView(held);
    double purchaseValue = heldInView.value;
    // The starting figure for a product without variants or models, for instance 10 units at 150
    // give 1500. Variants and then models replace it with their own sums below.
    double saleValue = service ? 0 : stock * sale;
    double loPp = 0, hiPp = 0, loSp = 0, hiSp = 0;
    // A model without a price of its own, meaning zero or less, takes the product's price. The
    // same rule serves both the price range here and the model table further down, so they agree.
    auto modelPrices = [&](const QVariantMap& m, double* pp, double* sp) {
        const double mp = m.value(QStringLiteral("purchase_price")).toDouble();
        const double ms = m.value(QStringLiteral("sale_price")).toDouble();
        *pp = mp > 0 ? mp : purchase;
        *sp = ms > 0 ? ms : sale;
    };
    // A product kept by size and colour sells for what each of its variants does, at that
    // variant's own prices.
    const QList<QVariantMap> variants = service || !Variant::VariantService::instance().itemHasVariants(itemId)
        ? QList<QVariantMap>()
        : Variant::VariantService::instance().variantsForItem(itemId, false);
    // The first price sets both ends of the range. Starting from the zeros above would leave the
    // lower end at 0 whatever the prices are.
    bool firstPrice = true;
    const auto widen = [&](double pp, double sp) {
        if (firstPrice) {
            loPp = hiPp = pp;
            loSp = hiSp = sp;
            firstPrice = false;
            return;
        }
        loPp = qMin(loPp, pp);
        hiPp = qMax(hiPp, pp);
        loSp = qMin(loSp, sp);
        hiSp = qMax(hiSp, sp);
    };
    if (!variants.isEmpty()) {
        saleValue = 0;
        for (const QVariantMap& v : variants) {
            const double st = v.value(QStringLiteral("stock")).toDouble();
            const double vp = v.value(QStringLiteral("purchase_price")).toDouble();
            const double vs = v.value(QStringLiteral("sale_price")).toDouble();
            const double pp = vp > 0 ? vp : purchase;
            const double sp = vs > 0 ? vs : sale;
            // With 4 units at their own 150 and 6 without a price, under a product price of 140,
            // the sale value is 600 + 840 = 1440.
            saleValue += sp * st;
            widen(pp, sp);
        }
    }
    if (!models.isEmpty()) {
        // When a product has both, models take over from variants: the sum starts again from zero
        // here, and the first model resets both ends of the price ranges.
        saleValue = 0;
        for (int i = 0; i < models.size(); ++i) {
            double pp = 0, sp = 0;
            modelPrices(models.at(i), &pp, &sp);
            const double st = models.at(i).value(QStringLiteral("stock")).toDouble();
            saleValue += sp * st;
            if (i == 0) {
                loPp = hiPp = pp;
                loSp = hiSp = sp;
            } else {
                loPp = qMin(loPp, pp);
                hiPp = qMax(hiPp, pp);
                loSp = qMin(loSp, sp);
                hiSp = qMax(hiSp, sp);
            }
        }
    }
    // Its goods on their way between two places of the view are still the shop's stock: at
    // what they cost, as every stock value counts them (and at the product's sale price).
    const TransitStock::Value transit =
        service ? TransitStock::Value() : TransitStock::ofItem(db.database(), TransitStock::branchView(), itemId);
    // This has to follow the variant and model sums, since each of them starts the sale value
    // again from zero and would drop the goods in transit.
    purchaseValue += transit.value;
    saleValue += transit.qty * sale;
    stockValuePurchase->setText(UiStyle::money(purchaseValue));
    stockValueSale->setText(UiStyle::money(saleValue));
    const double profit = saleValue - purchaseValue;
    stockPotentialProfit->setText(UiStyle::money(profit));
    // The whole style is set again to change the colour, so size and weight are repeated. A profit
    // of exactly zero is shown green, a loss red.
    stockPotentialProfit->setStyleSheet(
        QStringLiteral("color:%1; font-size:20px; font-weight:700; background:transparent; border:none;")
            .arg(profit >= 0 ? QStringLiteral("#059669") : QStringLiteral("#DC2626")));

    // The values per branch already read are handed on, so the branch card and the value cards
    // above rest on the same reading.
    fillBranchCard(itemId, service, item, held);

    const QVariantMap bd = db.getStockBreakdown(itemId);
    // A key that the breakdown does not hold reads as 0.
    auto v = [&](const char* key) { return bd.value(QLatin1String(key)).toDouble(); };
    // Every quantity the product took in or gave out, by kind; together they make the
    // current stock.
    QList<QPair<QString, QString>> in{{tr("Total Purchase"), qty(v("total_purchase"))},
                                      {tr("Opening Stock"), qty(v("total_opening_stock"))},
                                      {tr("Total Sell Return"), qty(v("total_sell_return"))},
                                      {tr("Branch Transfer In"), qty(v("total_transfer_in"))},
                                      {tr("Stock Adjustment In"), qty(v("total_adjust_in"))}};
    QList<QPair<QString, QString>> out{{tr("Total Sold"), qty(v("total_sold"))},
                                       {tr("Total Purchase Return"), qty(v("total_purchase_return"))},
                                       {tr("Branch Transfer Out"), qty(v("total_transfer_out"))},
                                       {tr("Stock Adjustment Out"), qty(v("total_adjust_out"))}};
    // The two figures are netted first: 2 and -5 make -3, which adds a line of 3 to the quantities
    // out. A net of practically zero adds no line to either list.
    const double other = v("total_other") + v("total_unrecorded");
    if (std::fabs(other) > 1e-6)
        (other > 0 ? in : out).append({tr("Other Changes"), qty(std::fabs(other))});
    stockQtyIn->setText(htmlTable(in));
    stockQtyOut->setText(htmlTable(out));
    // Models or variants may differ in price, so the totals then show the lowest to the highest
    // price found above in place of the product's single entry prices.
    const bool ranged = !models.isEmpty() || !variants.isEmpty();
    QList<QPair<QString, QString>> totals{{tr("Current Stock"), qty(v("current_stock"))}};
    // Listed on its own line, apart from the current stock, although the value cards above already
    // include it. The tolerance hides remainders of floating-point sums.
    if (transit.qty > 1e-6)
        totals.append({tr("In Transit"), qty(transit.qty)});
    totals.append(
        {tr("Purchase Price (Entry)"), !ranged ? UiStyle::money(v("entry_purchase_price")) : priceRange(loPp, hiPp)});
    totals.append({tr("Sale Price (Entry)"), !ranged ? UiStyle::money(v("entry_sale_price")) : priceRange(loSp, hiSp)});
    stockTotals->setText(htmlTable(totals));
    fillVariantCard(itemId, variants, qty);

    if (!models.isEmpty())
        ensureModelCard();
    // The card may still be there from an earlier product, so it is hidden and emptied here even
    // when this product has no models.
    if (stockModelCard) {
        stockModelCard->setVisible(!models.isEmpty());
        stockModelTable->setRowCount(0);
    }
    if (!models.isEmpty()) {
        stockModelTable->setRowCount(int(models.size()) + 1);
        // A model's stock is part of the product's: worth what the sheet holds the product's
        // stock at, one unit at the stock's value over its quantity, whatever a model cost.
        const double heldCost = StockValue::unitCost(heldInView, purchase);
        double sumSt = 0, sumValue = 0;
        for (int r = 0; r < models.size(); ++r) {
            double pp = 0, sp = 0;
            modelPrices(models.at(r), &pp, &sp);
            const double st = models.at(r).value(QStringLiteral("stock")).toDouble();
            sumSt += st;
            // Each model uses the same unit cost, so its stock value can differ from its stock
            // times the purchase price in the same row. At a unit cost of 100, models with 4 and 6
            // units show 400 and 600, and the total is 1000.
            sumValue += st * heldCost;
            stockModelTable->setItem(r, 0, cellItem(models.at(r).value(QStringLiteral("name")).toString(), false, false));
            stockModelTable->setItem(r, 1, cellItem(plainNumber(st), true, true));
            stockModelTable->setItem(r, 2, cellItem(UiStyle::money(pp), true, false));
            stockModelTable->setItem(r, 3, cellItem(UiStyle::money(sp), true, false));
            stockModelTable->setItem(r, 4, cellItem(UiStyle::money(st * heldCost), true, false));
        }
        const int t = int(models.size());
        stockModelTable->setItem(t, 0, cellItem(tr("Total"), false, true));
        stockModelTable->setItem(t, 1, cellItem(plainNumber(sumSt), true, true));
        stockModelTable->setItem(t, 2, cellItem(QString(), true, false));
        stockModelTable->setItem(t, 3, cellItem(QString(), true, false));
        stockModelTable->setItem(t, 4, cellItem(UiStyle::money(sumValue), true, true));
        // Each row takes 34 px, with 36 px for the header and frame. Two models and the total make
        // 3 * 34 + 36 = 138 px; from eight rows on the height stays at 308 px and the table
        // scrolls.
        stockModelTable->setFixedHeight(qMin(t + 1, 8) * 34 + 36);
    }

    // History rows carry only a variant's id, so the labels are gathered once here to be added to
    // the movement's type, as in "L / Red" after a dash.
    QHash<int, QString> variantNames;
    for (const QVariantMap& variant : variants)
        variantNames.insert(variant.value(QStringLiteral("id")).toInt(), stockVariantLabel(variant));
    const QList<QVariantMap> history = db.getStockHistoryDetailed(itemId);
    stockHistoryTable->setRowCount(0);
    stockHistoryTable->setRowCount(int(history.size()));
    for (int r = 0; r < history.size(); ++r) {
        const QVariantMap& h = history.at(r);
        const double change = h.value(QStringLiteral("quantity_change")).toDouble();
        const double price = h.value(QStringLiteral("price")).toDouble();
        QString type = h.value(QStringLiteral("type_label")).toString();
        if (const int variant = h.value(QStringLiteral("variant_id")).toInt(); variant > 0)
            type += QStringLiteral(" \u2014 ") + variantNames.value(variant);
        stockHistoryTable->setItem(r, 0, new QTableWidgetItem(type));
        // A sale made in another unit (pieces of a carton product) reads as it was sold.
        const QString soldUnit = h.value(QStringLiteral("sold_unit")).toString();
        const double shownChange = soldUnit.isEmpty() ? change : h.value(QStringLiteral("sold_qty")).toDouble();
        const double shownPrice = soldUnit.isEmpty() ? price : h.value(QStringLiteral("sold_price")).toDouble();
        auto* ch = new QTableWidgetItem((shownChange < 0 ? QStringLiteral("-") : QStringLiteral("+"))
                                        + (soldUnit.isEmpty() ? qty(std::fabs(shownChange))
                                                              : UiStyle::qty(std::fabs(shownChange)) + QLatin1Char(' ')
                                                                    + soldUnit));
        // The sign and figure in the cell follow the quantity as sold, but the colour follows the
        // change in stock. The new quantity beside it stays in the product's own units.
        ch->setForeground(QColor(change < 0 ? QStringLiteral("#B91C1C") : QStringLiteral("#047857")));
        stockHistoryTable->setItem(r, 1, ch);
        stockHistoryTable->setItem(r, 2, new QTableWidgetItem(qty(h.value(QStringLiteral("new_quantity")).toDouble())));
        stockHistoryTable->setItem(r, 3, new QTableWidgetItem(h.value(QStringLiteral("date")).toString()));
        stockHistoryTable->setItem(r, 4, new QTableWidgetItem(h.value(QStringLiteral("ref_no")).toString()));
        // A movement without a price shows a dash, so that it does not read as a price of zero.
        stockHistoryTable->setItem(r, 5, new QTableWidgetItem(shownPrice > 0 ? UiStyle::money(shownPrice) : kDash));
    }
}

// Fills one row per branch, then one for goods in transit if there are some, then the total. The
// values come from the caller's held figures, while the quantities and the goods in transit are
// read here.
void StockReportWidget::fillBranchCard(int itemId, bool service, const QVariantMap& item,
                                       const QHash<int, StockValue::Held>& held)
{
    DatabaseManager& db = DatabaseManager::instance();
    const QList<QVariantMap> rows = service ? QList<QVariantMap>() : db.getBranchStockBreakdown(itemId);
    const bool admin = RoleManager::instance().isAdminLike();
    // An admin-like user with a single branch would only see the product's totals repeated, so the
    // card is hidden. For other users one row is enough to show it.
    if (rows.isEmpty() || (admin && rows.size() == 1)) {
        if (stockBranchCard)
            stockBranchCard->hide();
        return;
    }
    ensureBranchCard();
    // The goods on their way between two of the branches listed, in none of them yet: a row
    // of their own, in the total.
    QList<int> listed;
    for (const QVariantMap& b : rows)
        listed.append(b.value(QStringLiteral("branch_id")).toInt());
    const TransitStock::Value transit =
        TransitStock::ofItem(db.database(), TransitStock::amongBranches(listed), itemId);
    const bool inTransit = transit.qty > 1e-6;
    // When stock is not kept per branch, -1 stands for no branch, so that no row is marked as
    // selected.
    const int current = db.branchStockActive() ? BranchContext::instance().branchId() : -1;
    const QString unit = item.value(QStringLiteral("unit_short")).toString();
    const double rate = item.value(QStringLiteral("conversion_rate")).toDouble();
    const QString second = item.value(QStringLiteral("secondary_unit_short")).toString();
    // One more row for the total and one for goods in transit: three branches with goods on the
    // way make five rows, transit in row 3 and the total in row 4.
    stockBranchTable->setRowCount(int(rows.size()) + (inTransit ? 2 : 1));
    double total = 0;
    double totalValue = 0;
    for (int r = 0; r < rows.size(); ++r) {
        const QVariantMap& b = rows.at(r);
        const double q = b.value(QStringLiteral("qty")).toDouble();
        total += q;
        // Each branch's stock as the sheet values it there.
        const double value = held.value(b.value(QStringLiteral("branch_id")).toInt()).value;
        totalValue += value;
        const bool isCurrent = b.value(QStringLiteral("branch_id")).toInt() == current;
        QString name = b.value(QStringLiteral("name")).toString();
        if (b.value(QStringLiteral("is_main")).toInt() == 1)
            name += QStringLiteral("  (Main)");
        if (isCurrent)
            name += QStringLiteral("  \u25C0 selected");
        auto* n = cellItem(name, false, isCurrent);
        n->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        auto* s = cellItem(UiStyle::stockQty(q, unit, rate, second), true, isCurrent);
        // Red marks a branch that has run out as well as one below zero.
        if (q <= 0)
            s->setForeground(QColor(QStringLiteral("#DC2626")));
        stockBranchTable->setItem(r, 0, n);
        stockBranchTable->setItem(r, 1, s);
        stockBranchTable->setItem(r, 2, cellItem(UiStyle::money(value), true, isCurrent));
    }
    int t = int(rows.size());
    if (inTransit) {
        total += transit.qty;
        totalValue += transit.value;
        auto* n = cellItem(LanguageManager::currentText(QStringLiteral("In Transit")), false, false);
        n->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        stockBranchTable->setItem(t, 0, n);
        stockBranchTable->setItem(t, 1, cellItem(UiStyle::stockQty(transit.qty, unit, rate, second), true, false));
        stockBranchTable->setItem(t, 2, cellItem(UiStyle::money(transit.value), true, false));
        // Moves the total down one row, and the height below is computed from the moved index.
        ++t;
    }
    const QBrush totalBg(QColor(QStringLiteral("#F1F5F9")));
    QTableWidgetItem* cells[] = {cellItem(tr("Total"), false, true),
                                 cellItem(UiStyle::stockQty(total, unit, rate, second), true, true),
                                 cellItem(UiStyle::money(totalValue), true, true)};
    for (int c = 0; c < 3; ++c) {
        cells[c]->setBackground(totalBg);
        stockBranchTable->setItem(t, c, cells[c]);
    }
    // Room for every row, without the cap that the model and variant tables have: a total in row 4
    // gives 5 * 34 + 36 = 206 px.
    stockBranchTable->setFixedHeight((t + 1) * 34 + 36);
    stockBranchCard->show();
}

// Lists each variant's movements by kind with its stock, and a total row below. The passed
// function writes the quantities in the product's units, as on the rest of the panel.
void StockReportWidget::fillVariantCard(int itemId, const QList<QVariantMap>& variants,
                                        const std::function<QString(double)>& qty)
{
    if (variants.isEmpty()) {
        // Without variants the card is not created just to be hidden; one left from an earlier
        // product is emptied and put away.
        if (stockVariantCard) {
            stockVariantTable->setRowCount(0);
            stockVariantCard->hide();
        }
        return;
    }
    ensureVariantCard();
    stockVariantTable->setRowCount(0);
    const QHash<int, QVariantMap> sums = DatabaseManager::instance().getVariantStockBreakdowns(itemId);
    stockVariantTable->setRowCount(int(variants.size()) + 1);
    double totals[6] = {0, 0, 0, 0, 0, 0};
    for (int r = 0; r < variants.size(); ++r) {
        const QVariantMap& variant = variants.at(r);
        // A variant with no entry in the breakdown gets an empty map, so its movement figures read
        // as 0 and its whole stock falls under the other changes.
        const QVariantMap f = sums.value(variant.value(QStringLiteral("id")).toInt());
        auto v = [&f](const char* key) { return f.value(QLatin1String(key)).toDouble(); };
        const double stock = variant.value(QStringLiteral("stock")).toDouble();
        const double opening = v("total_opening_stock");
        const double purchased = v("total_purchase");
        const double sold = v("total_sold");
        const double returned = v("total_sell_return");
        // What else moved it (adjustments, returns to the supplier, branch and warehouse
        // moves, stock no movement records), so the row adds up to its stock.
        const double moved = stock - opening - purchased + sold - returned;
        // With opening 5, bought 10, sold 8, returned 1 and a stock of 6, the other changes are 6
        // - 5 - 10 + 8 - 1 = -2. The order must match the headers made in ensureVariantCard, since
        // the index gives the column.
        const double figures[6] = {opening, purchased, sold, returned, moved, stock};
        stockVariantTable->setItem(r, 0, cellItem(stockVariantLabel(variant), false, false));
        for (int c = 0; c < 6; ++c) {
            // The signed figures are added, so other changes of -2 and +2 in two variants cancel
            // out in the total row.
            totals[c] += figures[c];
            QString text = qty(std::fabs(figures[c]));
            // The other changes can go either way, so a minus is put back before the absolute
            // figure. The tolerance keeps a remainder such as -0.00000000000000003 from showing as
            // a negative zero.
            if (c == 4 && figures[c] < -1e-9)
                text = QStringLiteral("-") + text;
            stockVariantTable->setItem(r, c + 1, cellItem(text, true, c == 5));
        }
    }
    const int t = int(variants.size());
    stockVariantTable->setItem(t, 0, cellItem(tr("Total"), false, true));
    for (int c = 0; c < 6; ++c) {
        QString text = qty(std::fabs(totals[c]));
        if (c == 4 && totals[c] < -1e-9)
            text = QStringLiteral("-") + text;
        stockVariantTable->setItem(t, c + 1, cellItem(text, true, true));
    }
    // Shows up to ten rows in full: 12 variants and the total are 13 rows, but the height stays at
    // 10 * 34 + 36 = 376 px and the rest is scrolled.
    stockVariantTable->setFixedHeight(qMin(t + 1, 10) * 34 + 36);
    stockVariantCard->show();
}
