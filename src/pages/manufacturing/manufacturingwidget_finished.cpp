// The finished-products view: one card per product the branch's completed runs made,
// with its stock, cost and expiry, under a strip of totals; a card's latest runs are read
// only when its details are first opened.

#include "pages/manufacturing/manufacturingwidget.h"

#include "data/databasemanager.h"

#include "data/manufacturing/mfgfinished.h"
#include "pages/manufacturing/mfgfinishedkit.h"
#include "pages/manufacturing/mfgkit.h"
#include "ui/uistyle.h"

#include <QColor>
#include <QDate>
#include <QDebug>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace {

using MfgFinishedKit::StockState;

// Rebuilds the whole finished-products page on each load: the products are read, totalled in one
// pass and laid out as a strip of figures followed by cards. Helpers with the fg prefix make the
// parts, and MfgFinishedKit supplies the stock state, expiry wording and number texts, so cards
// and totals share its rules. A card keeps its details in an FgPanel, which the click on its
// button fills at the first opening and afterwards only shows or hides. Nothing is updated in
// place: the finished content replaces the scroll area's previous widget, and open panels go with
// it.
constexpr int kFinishedMostShadowed = 60;

// Makes the labels for text that may come from records. Plain text format shows a product named
// "<b>Oil</b>" exactly as typed instead of reading it as markup. The style passed in must end with
// a semicolon, since more rules are appended to it directly.
QLabel* fgLabel(const QString& text, const QString& style, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setStyleSheet(style + QStringLiteral("background:transparent;border:none;"));
    // Five tiles in a row, and six on a card, must fit a 1280 px window: a label may be
    // narrower than its text rather than push the row past the page's edge.
    label->setMinimumWidth(1);
    return label;
}

// The leading space belongs to the suffix, so a quantity with no unit ends cleanly: "kg" gives "
// kg", an empty unit gives nothing.
QString fgUnitSuffix(const QString& unit)
{
    return unit.isEmpty() ? QString() : QLatin1Char(' ') + unit;
}

// Builds one figure of the strip: an icon square, then the caption over the value. The strip gives
// every tile the same stretch, so they share the width evenly.
QFrame* fgKpi(const QString& icon, const QString& caption, const QString& value, const QString& bg, const QString& fg,
              QWidget* parent)
{
    auto* tile = new QFrame(parent);
    tile->setObjectName(QStringLiteral("fgKpi"));
    // The rule names the object, so the white background and border apply to the tile alone and
    // are not inherited by the labels inside it. The other frames in this view are styled the same
    // way for the same reason.
    tile->setStyleSheet(QStringLiteral("QFrame#fgKpi{background:#FFFFFF;border:1px solid #E2E8F0;border-radius:14px;}"));
    tile->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* row = new QHBoxLayout(tile);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(8);
    auto* iconLabel = new QLabel(icon, tile);
    iconLabel->setAlignment(Qt::AlignCenter);
    iconLabel->setFixedSize(34, 34);
    iconLabel->setStyleSheet(QStringLiteral("background:%1;border-radius:12px;font-size:18px;border:none;").arg(bg));
    row->addWidget(iconLabel);
    auto* column = new QVBoxLayout;
    column->setSpacing(1);
    // Five tiles share the row at 1280 px: a long caption ("OUT OF STOCK") takes a second line.
    QLabel* captionLabel = fgLabel(caption, QStringLiteral("color:#64748B;font-size:10px;font-weight:800;"), tile);
    captionLabel->setWordWrap(true);
    column->addWidget(captionLabel);
    QLabel* valueLabel = fgLabel(value, QStringLiteral("color:%1;font-size:17px;font-weight:800;").arg(fg), tile);
    valueLabel->setObjectName(QStringLiteral("fgKpiValue"));
    column->addWidget(valueLabel);
    row->addLayout(column, 1);
    return tile;
}

// Builds one of a card's figures: caption, value in the given colour, and a small line below.
QFrame* fgTile(const QString& caption, const QString& value, const QString& sub, const QString& colour, QWidget* parent)
{
    auto* tile = new QFrame(parent);
    tile->setObjectName(QStringLiteral("fgTile"));
    tile->setStyleSheet(QStringLiteral("QFrame#fgTile{background:#F8FAFC;border:1px solid #EEF2F7;border-radius:12px;}"));
    tile->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* column = new QVBoxLayout(tile);
    column->setContentsMargins(14, 10, 14, 10);
    column->setSpacing(3);
    column->addWidget(fgLabel(caption, QStringLiteral("color:#64748B;font-size:11px;font-weight:700;"), tile));
    column->addWidget(fgLabel(value, QStringLiteral("color:%1;font-size:16px;font-weight:800;").arg(colour), tile));
    // An empty line is replaced by a space so that the label keeps its height. The LAST PRODUCTION
    // tile has no such line and would otherwise not line up with its neighbours.
    column->addWidget(fgLabel(sub.isEmpty() ? QStringLiteral(" ") : sub, QStringLiteral("color:#94A3B8;font-size:11px;"), tile));
    return tile;
}

// The avatar colours of a name: the same pair on every load.
std::pair<QString, QString> fgAvatarColours(const QString& name)
{
    static const char* const pairs[6][2] = {{"#3B82F6", "#1D4ED8"}, {"#10B981", "#047857"}, {"#F59E0B", "#B45309"},
                                            {"#8B5CF6", "#6D28D9"}, {"#EC4899", "#BE185D"}, {"#06B6D4", "#0E7490"}};
    // Multiplies by 31 and adds each character's code; unsigned overflow simply wraps, so long
    // names are fine. "A" gives 65, and 65 % 6 is 5, the last pair; "AB" gives 65 * 31 + 66 =
    // 2081, which also lands on 5. An empty name stays at 0 and takes the first pair.
    uint hash = 0;
    for (const QChar c : name)
        hash = hash * 31u + c.unicode();
    const auto& pair = pairs[hash % 6u];
    return {QLatin1String(pair[0]), QLatin1String(pair[1])};
}

// What a card's Details button needs after fgCard has returned. The widgets are owned by the card,
// not by this struct; the ids and the unit are copies, because the product list is gone by the
// time the button is clicked.
struct FgPanel
{
    QFrame* frame = nullptr;
    QPushButton* button = nullptr;
    int productId = 0;
    int branchId = 0;
    QString unit;
    // Turns true at the first opening and is not set back, so the batches are read at most once
    // per card; a reload of the page makes new cards and starts over.
    bool loaded = false;
};

// Reads the product's recent batches for its branch and appends a heading and a table to the
// panel. It only adds, so calling it twice would show the table twice; the loaded flag in the
// click handler prevents that.
void fgFillPanel(FgPanel& panel)
{
    // The frame must already have a QVBoxLayout, which fgCard gives it. With another layout, or
    // none, the cast yields null and the next line would crash.
    auto* layout = qobject_cast<QVBoxLayout*>(panel.frame->layout());
    layout->addWidget(fgLabel(QStringLiteral("Recent production batches"),
                              QStringLiteral("color:#0F172A;font-size:13px;font-weight:800;"), panel.frame));
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(18);
    grid->setVerticalSpacing(6);
    const QStringList headers{QStringLiteral("Production No"), QStringLiteral("Date"), QStringLiteral("Quantity"),
                              QStringLiteral("Cost / Unit"), QStringLiteral("Total Cost")};
    for (int c = 0; c < headers.size(); ++c) {
        QLabel* h = fgLabel(headers.at(c), QStringLiteral("color:#64748B;font-size:11px;font-weight:700;"), panel.frame);
        // Quantity and the two costs are aligned right, as their cells are further down, so the
        // headings stand over their figures.
        if (c >= 2)
            h->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(h, 0, c);
    }
    QList<MfgFinished::Batch> batches;
    MfgFinished::recentBatches(panel.productId, panel.branchId, &batches);
    const QString cell = QStringLiteral("color:#1E293B;font-size:12px;");
    const QString bold = cell + QStringLiteral("font-weight:700;");
    // Row 0 of the grid holds the headings.
    int row = 1;
    for (const MfgFinished::Batch& b : std::as_const(batches)) {
        grid->addWidget(fgLabel(b.number, bold, panel.frame), row, 0);
        grid->addWidget(fgLabel(MfgFinishedKit::dateText(b.date), cell, panel.frame), row, 1);
        // The three right-aligned cells go to columns 2, 3 and 4, hence the 2 + c below.
        const QList<QLabel*> right{
            fgLabel(MfgFinishedKit::quantityText(b.quantity) + fgUnitSuffix(panel.unit), cell, panel.frame),
            fgLabel(UiStyle::money(b.unitCost), cell, panel.frame), fgLabel(UiStyle::money(b.lineCost), bold, panel.frame)};
        for (int c = 0; c < right.size(); ++c) {
            right.at(c)->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            grid->addWidget(right.at(c), row, 2 + c);
        }
        ++row;
    }
    // The notice takes the first row under the headings and spans all five columns.
    if (batches.isEmpty())
        grid->addWidget(fgLabel(QStringLiteral("No batches found."), QStringLiteral("color:#94A3B8;font-size:12px;"),
                                panel.frame),
                        1, 0, 1, 5);
    // Equal stretch makes the columns share the panel's full width, whatever the length of their
    // texts.
    for (int c = 0; c < 5; ++c)
        grid->setColumnStretch(c, 2);
    layout->addLayout(grid);
}

// Builds the card of one product from top to bottom: coloured edge, heading with badge and Details
// button, six figures, stock bar and the hidden batch panel. The stock state is worked out once
// and picks every colour and wording that depends on it, so badge, edge, bar and the
// available-stock tile cannot disagree. The caller decides on the shadow and passes the date,
// which keeps all cards of a load alike.
QFrame* fgCard(const MfgFinished::Product& p, int branchId, bool shadow, const QDate& today, QWidget* parent)
{
    const StockState state = MfgFinishedKit::stockState(p.available, p.produced);
    struct Look
    {
        const char* badge;
        const char* bg;
        const char* fg;
        const char* border;
        const char* accent;
        const char* sub;
        const char* value;
    };
    // The order is fixed by the index chosen below: out, low, in stock. A new state needs a row
    // here and a case there.
    static const Look looks[3] = {
        {"● Out of Stock", "#FEE2E2", "#991B1B", "#FECACA", "#EF4444", "Needs production", "#B91C1C"},
        {"● Low Stock", "#FEF3C7", "#92400E", "#FDE68A", "#F59E0B", "Running low", "#B45309"},
        {"● In Stock", "#DCFCE7", "#166534", "#BBF7D0", "#10B981", "Ready to sell", "#047857"}};
    // Any state other than Out or Low falls to the last row, In Stock.
    const Look& look = looks[state == StockState::Out ? 0 : state == StockState::Low ? 1 : 2];

    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("fgCard"));
    // Lets code that finds the card as a widget tell which product it stands for.
    card->setProperty("productId", p.id);
    card->setStyleSheet(QStringLiteral("QFrame#fgCard{background:#FFFFFF;border:1px solid #E2E8F0;border-radius:16px;}"));
    if (shadow) {
        auto* effect = new QGraphicsDropShadowEffect(card);
        effect->setBlurRadius(18);
        effect->setOffset(0, 3);
        effect->setColor(QColor(15, 23, 42, 28));
        card->setGraphicsEffect(effect);
    }
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* accent = new QFrame(card);
    accent->setFixedWidth(6);
    // Only the left corners are rounded, with the card's own radius of 16, so the strip follows
    // the card's edge and meets the body in a straight line.
    accent->setStyleSheet(QStringLiteral("background:%1;border-top-left-radius:16px;border-bottom-left-radius:16px;"
                                         "border:none;")
                              .arg(QLatin1String(look.accent)));
    row->addWidget(accent);
    auto* body = new QVBoxLayout;
    body->setContentsMargins(20, 16, 20, 16);
    body->setSpacing(14);
    row->addLayout(body, 1);

    auto* head = new QHBoxLayout;
    head->setSpacing(14);
    const QString trimmed = p.name.trimmed();
    const auto colours = fgAvatarColours(p.name);
    // The letter comes from the trimmed name, so a leading space does not leave the circle blank;
    // a name of spaces alone does. The colours are taken from the name as stored.
    auto* avatar = new QLabel(trimmed.isEmpty() ? QString() : trimmed.left(1).toUpper(), card);
    avatar->setTextFormat(Qt::PlainText);
    avatar->setAlignment(Qt::AlignCenter);
    // A radius of 24 on a 48 px square makes the circle.
    avatar->setFixedSize(48, 48);
    avatar->setStyleSheet(QStringLiteral("background:qlineargradient(x1:0,y1:0,x2:1,y2:1,stop:0 %1,stop:1 %2);"
                                         "color:#FFFFFF;border-radius:24px;font-size:20px;font-weight:800;border:none;")
                              .arg(colours.first, colours.second));
    head->addWidget(avatar);
    auto* names = new QVBoxLayout;
    names->setSpacing(3);
    QLabel* nameLabel = fgLabel(p.name, QStringLiteral("color:#0F172A;font-size:17px;font-weight:800;"), card);
    nameLabel->setObjectName(QStringLiteral("fgName"));
    names->addWidget(nameLabel);
    // A missing unit shows as a dash, and the ending makes "1 production batch" but "3 production
    // batches".
    names->addWidget(fgLabel(QStringLiteral("ID #%1   •   Unit: %2   •   %3 production batch%4")
                                 .arg(p.id)
                                 .arg(p.unit.isEmpty() ? QStringLiteral("—") : p.unit)
                                 .arg(p.batches)
                                 .arg(p.batches == 1 ? QString() : QStringLiteral("es")),
                             QStringLiteral("color:#64748B;font-size:12px;"), card));
    head->addLayout(names, 1);
    auto* badge = new QLabel(QString::fromUtf8(look.badge), card);
    badge->setObjectName(QStringLiteral("fgBadge"));
    badge->setAlignment(Qt::AlignCenter);
    badge->setStyleSheet(QStringLiteral("background:%1;color:%2;border:1px solid %3;border-radius:11px;padding:3px 12px;"
                                        "font-size:11px;font-weight:800;")
                             .arg(QLatin1String(look.bg), QLatin1String(look.fg), QLatin1String(look.border)));
    head->addWidget(badge, 0, Qt::AlignVCenter);
    auto* details = new QPushButton(QStringLiteral("Details  ▾"), card);
    details->setObjectName(QStringLiteral("fgDetails"));
    details->setCursor(Qt::PointingHandCursor);
    details->setFixedHeight(32);
    details->setStyleSheet(ManufacturingWidget::ghostBtnStyle());
    head->addWidget(details, 0, Qt::AlignVCenter);
    body->addLayout(head);

    QString expiryColour;
    // This call also sets expiryColour, so it has to come before the expiry tile is made.
    const QString expiryLine = MfgFinishedKit::expiryLine(p.expiry, today, &expiryColour);
    // Two rows of three: six tiles side by side leave each too narrow for its figures at 1280 px.
    auto* tiles = new QGridLayout;
    tiles->setSpacing(12);
    int tileCount = 0;
    // Fills the grid from left to right, three to a row. The fifth tile has tileCount 4, which
    // gives row 1 and column 1, so the order of the calls below is the order on the card.
    const auto addTile = [&](QFrame* tile) {
        tiles->addWidget(tile, tileCount / 3, tileCount % 3);
        ++tileCount;
    };
    const QString suffix = fgUnitSuffix(p.unit);
    addTile(fgTile(QStringLiteral("TOTAL PRODUCED"), MfgFinishedKit::quantityText(p.produced) + suffix,
                            QStringLiteral("%1 batch%2").arg(p.batches).arg(p.batches == 1 ? QString() : QStringLiteral("es")),
                            QStringLiteral("#0F172A"), card));
    addTile(fgTile(QStringLiteral("AVAILABLE STOCK"), MfgFinishedKit::quantityText(p.available) + suffix,
                            QString::fromUtf8(look.sub), QLatin1String(look.value), card));
    addTile(fgTile(QStringLiteral("AVG COST / UNIT"), UiStyle::money(p.averageCost),
                            MfgFinishedKit::saleLine(p.salePrice, p.averageCost, UiStyle::money(p.salePrice)),
                            QStringLiteral("#0F172A"), card));
    addTile(fgTile(QStringLiteral("STOCK VALUE"), UiStyle::money(p.stockValue),
                            QStringLiteral("at average cost"), QStringLiteral("#6D28D9"), card));
    addTile(fgTile(QStringLiteral("LAST PRODUCTION"), MfgFinishedKit::dateText(p.lastDate), QString(),
                            QStringLiteral("#0F172A"), card));
    QFrame* expiryTile = fgTile(QStringLiteral("NEAREST EXPIRY"), MfgFinishedKit::dateText(p.expiry), expiryLine,
                                expiryColour, card);
    // The same wording is kept as a property, so it can be read from the tile without searching
    // its labels.
    expiryTile->setProperty("expiryLine", expiryLine);
    addTile(expiryTile);
    body->addLayout(tiles);

    const int percent = MfgFinishedKit::stockPercent(p.available, p.produced);
    auto* level = new QHBoxLayout;
    level->setSpacing(12);
    level->addWidget(fgLabel(QStringLiteral("Stock level"), QStringLiteral("color:#64748B;font-size:11px;font-weight:700;"), card));
    auto* bar = new QProgressBar(card);
    bar->setObjectName(QStringLiteral("fgLevel"));
    // The range matches the percentage from stockPercent. The bar's own text is off because the
    // label beside it gives the quantities and the percentage.
    bar->setRange(0, 100);
    bar->setValue(percent);
    bar->setTextVisible(false);
    bar->setFixedHeight(8);
    bar->setStyleSheet(QStringLiteral("QProgressBar{background:#E2E8F0;border:none;border-radius:4px;}"
                                      "QProgressBar::chunk{background:%1;border-radius:4px;}")
                           .arg(QLatin1String(look.accent)));
    level->addWidget(bar, 1);
    // The two quantities are filled in together and the percentage afterwards; the sign after %3
    // is printed as it stands, so 40 reads "(40%)".
    level->addWidget(fgLabel(QStringLiteral("%1 of %2 left  (%3%)")
                                 .arg(MfgFinishedKit::quantityText(MfgFinishedKit::producedLeft(p.available, p.produced)),
                                      MfgFinishedKit::quantityText(p.produced))
                                 .arg(percent),
                             QStringLiteral("color:#334155;font-size:11px;font-weight:700;"), card));
    body->addLayout(level);

    // Shared because the click handler outlives this function: its copy keeps the panel data alive
    // and lets it go when the connection ends with the card.
    auto panel = std::make_shared<FgPanel>();
    panel->frame = new QFrame(card);
    panel->frame->setObjectName(QStringLiteral("fgDetail"));
    panel->frame->setStyleSheet(QStringLiteral("QFrame#fgDetail{background:#F8FAFC;border:1px solid #E2E8F0;border-radius:12px;}"));
    auto* panelLayout = new QVBoxLayout(panel->frame);
    panelLayout->setContentsMargins(16, 12, 16, 12);
    panelLayout->setSpacing(8);
    // Hidden explicitly, so the first click finds it hidden and opens it. The batches are not read
    // until then, which saves a query per card when the page loads.
    panel->frame->setVisible(false);
    panel->button = details;
    panel->productId = p.id;
    panel->branchId = branchId;
    panel->unit = p.unit;
    body->addWidget(panel->frame);
    QObject::connect(details, &QPushButton::clicked, card, [panel] {
        // isHidden tells whether the panel itself was hidden. isVisible would also be false while
        // some parent is not shown, and the toggle would then go the wrong way.
        const bool show = panel->frame->isHidden();
        if (show && !panel->loaded) {
            panel->loaded = true;
            fgFillPanel(*panel);
        }
        panel->frame->setVisible(show);
        panel->button->setText(show ? QStringLiteral("Hide  ▴") : QStringLiteral("Details  ▾"));
    });
    return card;
}

} // namespace

// Loads the products of the current branch that match the search box and rebuilds the page from
// them. The order matters: average costs are refreshed before the products are read, and the
// totals are counted before the strip that shows them is built.
void ManufacturingWidget::loadFinishedProducts()
{
    setHint(QStringLiteral("Finished Products — product-wise produced quantity, available stock, cost, expiry & "
                                   "production history. Synced with main inventory."));
    const int branch = MfgKit::manufacturingBranch(false);
    const QString search = m_search->text().trimmed();
    QList<MfgFinished::Product> products;
    // The average costs brought up to date first (only items moved since the last time).
    DatabaseManager::instance().recalculateChangedItemWeightedAverageCosts();
    // Without a branch nothing is queried; the list stays empty, the figures are zero and the
    // empty notice explains why.
    if (branch > 0) {
        QString err;
        if (!MfgFinished::products(branch, search, &products, &err))
            qWarning().noquote() << "Finished products:" << err;
    }
    m_count->setText(QString::number(products.size()));
    // Read once, so the near-expiry count and every card compare against the same day even if
    // midnight passes during the load.
    const QDate today = QDate::currentDate();
    int inStock = 0;
    int nearExpiry = 0;
    double stockValue = 0.0;
    for (const MfgFinished::Product& p : std::as_const(products)) {
        // Quantities are doubles, so a trace left by arithmetic, such as 0.0000001, does not count
        // as stock. A negative quantity does not count either.
        if (p.available > 0.000001)
            ++inStock;
        stockValue += p.stockValue;
        if (MfgFinishedKit::nearExpiry(p.expiry, today))
            ++nearExpiry;
    }

    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("fgContent"));
    content->setStyleSheet(QStringLiteral("QWidget#fgContent{background:transparent;}"));
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 10, 16);
    layout->setSpacing(18);
    auto* strip = new QHBoxLayout;
    strip->setSpacing(14);
    const int count = int(products.size());
    strip->addWidget(fgKpi(QStringLiteral("📦"), QStringLiteral("PRODUCTS"), QString::number(count), QStringLiteral("#EFF6FF"),
                           QStringLiteral("#1D4ED8"), content),
                     1);
    strip->addWidget(fgKpi(QStringLiteral("✅"), QStringLiteral("IN STOCK"), QString::number(inStock),
                           QStringLiteral("#ECFDF5"), QStringLiteral("#047857"), content),
                     1);
    // Taken as the remainder, so IN STOCK and OUT OF STOCK together always make PRODUCTS. With 12
    // products and 9 in stock it shows 3.
    strip->addWidget(fgKpi(QStringLiteral("⛔"), QStringLiteral("OUT OF STOCK"), QString::number(count - inStock),
                           QStringLiteral("#FEF2F2"), QStringLiteral("#B91C1C"), content),
                     1);
    strip->addWidget(fgKpi(QStringLiteral("⏳"), QStringLiteral("NEAR EXPIRY"), QString::number(nearExpiry),
                           QStringLiteral("#FFFBEB"), QStringLiteral("#B45309"), content),
                     1);
    strip->addWidget(fgKpi(QStringLiteral("💰"), QStringLiteral("STOCK VALUE"), UiStyle::money(stockValue),
                           QStringLiteral("#F5F3FF"), QStringLiteral("#6D28D9"), content),
                     1);
    layout->addLayout(strip);
    // The notice goes below the strip, which stays in place with its zeros.
    if (products.isEmpty()) {
        auto* empty = new QFrame(content);
        empty->setObjectName(QStringLiteral("fgEmpty"));
        empty->setStyleSheet(QStringLiteral("QFrame#fgEmpty{background:#FFFFFF;border:2px dashed #CBD5E1;border-radius:18px;}"));
        auto* column = new QVBoxLayout(empty);
        column->setContentsMargins(30, 50, 30, 50);
        column->setSpacing(8);
        QString title;
        QString message;
        // The missing branch is tested before the search text, because without a branch the search
        // was not run and "no matching product" would mislead.
        if (branch <= 0) {
            title = QStringLiteral("No branch selected");
            message = QStringLiteral("Select an active branch to see its finished products.");
        } else if (!search.isEmpty()) {
            title = QStringLiteral("No matching product");
            message = QStringLiteral("Nothing found for \"%1\". Try a different name, ID or unit.").arg(search);
        } else {
            title = QStringLiteral("No finished products yet");
            message = QStringLiteral("Finished goods appear here after a Production is marked Completed.");
        }
        QLabel* icon = fgLabel(QStringLiteral("📦"), QStringLiteral("font-size:44px;"), empty);
        QLabel* titleLabel = fgLabel(title, QStringLiteral("color:#0F172A;font-size:17px;font-weight:800;"), empty);
        titleLabel->setObjectName(QStringLiteral("fgEmptyTitle"));
        QLabel* messageLabel = fgLabel(message, QStringLiteral("color:#64748B;font-size:13px;"), empty);
        messageLabel->setObjectName(QStringLiteral("fgEmptyMessage"));
        messageLabel->setWordWrap(true);
        // All three are centred and added in this order: icon, title, message.
        for (QLabel* l : {icon, titleLabel, messageLabel}) {
            l->setAlignment(Qt::AlignCenter);
            column->addWidget(l);
        }
        layout->addWidget(empty);
    }
    // Shadows are given to all cards or to none, so the page looks even. Each one is a graphics
    // effect that costs drawing time, so a long list goes without: 60 products still have them, 61
    // do not.
    const bool shadows = products.size() <= kFinishedMostShadowed;
    for (const MfgFinished::Product& p : std::as_const(products))
        layout->addWidget(fgCard(p, branch, shadows, today, content));
    // Takes up the spare height, so a few cards stay at the top with their natural size instead of
    // being stretched down the page.
    layout->addStretch(1);
    // Done last, when the content has its layout and all its children, because the scroll area
    // sizes the widget from them. The scroll area takes ownership and deletes the previous
    // content, so pointers to old cards must not be kept across a load.
    m_finishedScroll->setWidget(content);
}
