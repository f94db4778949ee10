/*
 * Shows a product's stored data in a fixed set of cards and tables inside a scrolling dialog. The
 * constructor first builds every widget empty and then fills them in one pass from the database,
 * the variant service and the picture loader. The small helpers at the top set up labels and
 * tables alike and turn values into HTML. Card bodies are rich text, so data has to be escaped on
 * its way in, while table cells and the header take plain text. Sections that do not apply to the
 * product are hidden rather than left out, so the filling code can address each widget without
 * checking for null.
 */
#include "pages/shared/productdetaildialog.h"

#include "data/databasemanager.h"
#include "pages/inventory/productimages.h"
#include "ui/uistyle.h"
#include "variant/variantservice.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Makes a wrapping label that parses its text as HTML. Whatever sets its text must escape stored
// values first, or a name containing "<" would be read as markup.
QLabel* body(const QString& style, QWidget* parent)
{
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::RichText);
    l->setWordWrap(true);
    l->setStyleSheet(style);
    return l;
}

// Makes an empty read-only table with one column per header. The column numbers used when rows are
// filled follow the order of `headers`, so the two have to change together.
QTableWidget* table(const QStringList& headers, const char* name, QWidget* parent)
{
    auto* t = new QTableWidget(0, int(headers.size()), parent);
    t->setObjectName(QLatin1String(name));
    t->setHorizontalHeaderLabels(headers);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->verticalHeader()->setVisible(false);
    t->setAlternatingRowColors(true);
    t->horizontalHeader()->setStretchLastSection(true);
    return t;
}

// Returns text ready for a rich text label: "--" for an empty value, otherwise the value escaped.
// Escaping the result again would show entities such as "&amp;" on screen.
QString orHyphens(const QString& v)
{
    return v.isEmpty() ? QStringLiteral("--") : v.toHtmlEscaped();
}

// Lays out name and figure pairs as an HTML table, with figures bold and right-aligned. Both
// halves are escaped here, so callers pass plain text. Rows keep the order of the list.
QString figureTable(const QList<QPair<QString, QString>>& rows)
{
    QString html = QStringLiteral("<table cellspacing='0' cellpadding='2' width='100%'>");
    for (const auto& r : rows)
        html += QStringLiteral("<tr><td>%1</td><td align='right'><b>%2</b></td></tr>")
                    .arg(r.first.toHtmlEscaped(), r.second.toHtmlEscaped());
    return html + QStringLiteral("</table>");
}

// The item has no owner until setItem() hands it to a table.
QTableWidgetItem* item(const QString& text)
{
    return new QTableWidgetItem(text);
}

} // namespace

ProductDetailDialog::ProductDetailDialog(int itemId, QWidget* parent)
    : QDialog(parent)
    , m_itemId(itemId)
{
    setWindowTitle(QStringLiteral("Product Details"));
    setMinimumSize(960, 700);
    resize(1000, 760);
    // The widgets must exist before loadData() writes to them; the member pointers are null until
    // setupUI() has run.
    setupUI();
    loadData();
}

ProductDetailDialog::~ProductDetailDialog() = default;

// Makes a white framed card with its caption already in place. Content is appended through
// card->layout(), which is a QVBoxLayout here; setupUI() relies on that type in one cast.
QFrame* ProductDetailDialog::makeInfoCard(const QString& title)
{
    auto* card = new QFrame(this);
    // QLabel derives from QFrame, so this rule also reaches labels inside the card. That is why
    // the captions and bodies set "border:none" and a background of their own; without them each
    // label would get its own box.
    card->setStyleSheet(QStringLiteral("QFrame { background:#FFFFFF; border:1px solid #E5E7EB; border-radius:10px; }"));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(6);
    auto* caption = new QLabel(title, card);
    caption->setStyleSheet(QStringLiteral("QLabel { color:#6B7280; font-size:11px; font-weight:700; "
                                          "letter-spacing:0.5px; background:transparent; border:none; }"));
    layout->addWidget(caption);
    return card;
}

// Builds the coloured header band, the scrolling middle and the footer. Only the middle scrolls,
// so the product name and the Close button stay in view. No product data is read here.
void ProductDetailDialog::setupUI()
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto* band = new QFrame(this);
    band->setStyleSheet(QStringLiteral("QFrame { background:#2563eb; }"));
    auto* bandLayout = new QVBoxLayout(band);
    bandLayout->setContentsMargins(20, 16, 20, 16);
    // Names and codes come from data: plain text, never markup.
    titleLabel = new QLabel(band);
    titleLabel->setObjectName(QStringLiteral("titleLabel"));
    titleLabel->setTextFormat(Qt::PlainText);
    titleLabel->setStyleSheet(QStringLiteral("color:white; font-size:20px; font-weight:700; background:transparent;"));
    subtitleLabel = new QLabel(band);
    subtitleLabel->setObjectName(QStringLiteral("subtitleLabel"));
    subtitleLabel->setTextFormat(Qt::PlainText);
    subtitleLabel->setStyleSheet(QStringLiteral("color:#dbeafe; font-size:12px; background:transparent;"));
    bandLayout->addWidget(titleLabel);
    bandLayout->addWidget(subtitleLabel);
    root->addWidget(band);

    auto* scroll = new QScrollArea(this);
    // Lets the content follow the dialog's width, so wrapped labels reflow instead of keeping
    // their first size.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background:#F4F6F9; }"));
    auto* content = new QWidget(scroll);
    auto* bodyLayout = new QVBoxLayout(content);
    bodyLayout->setContentsMargins(20, 16, 20, 16);
    bodyLayout->setSpacing(16);

    // Shared by the three upper cards; "border:none" cancels the frame rule inherited from the
    // card.
    const QString cardBody = QStringLiteral("color:#1F2937; font-size:13px; background:transparent; border:none;");
    auto* top = new QHBoxLayout;
    top->setSpacing(14);
    auto* cards = new QHBoxLayout;
    cards->setSpacing(12);
    QFrame* basic = makeInfoCard(QStringLiteral("Basic Info"));
    basicInfoBody = body(cardBody, basic);
    basicInfoBody->setObjectName(QStringLiteral("basicInfoBody"));
    basic->layout()->addWidget(basicInfoBody);
    QFrame* classification = makeInfoCard(QStringLiteral("Classification"));
    classificationBody = body(cardBody, classification);
    classificationBody->setObjectName(QStringLiteral("classificationBody"));
    classification->layout()->addWidget(classificationBody);
    QFrame* pricing = makeInfoCard(QStringLiteral("Stock & Pricing"));
    stockPricingBody = body(cardBody, pricing);
    stockPricingBody->setObjectName(QStringLiteral("stockPricingBody"));
    pricing->layout()->addWidget(stockPricingBody);
    // Equal stretch gives the three cards the same share of the width.
    cards->addWidget(basic, 1);
    cards->addWidget(classification, 1);
    cards->addWidget(pricing, 1);
    // The cards take three parts of the row and the picture one: of 800 free pixels, about 600 and
    // 200, as far as minimum sizes allow.
    top->addLayout(cards, 3);

    // Framed by hand instead of through makeInfoCard(), because the picture has no caption.
    auto* pictureCard = new QFrame(content);
    pictureCard->setStyleSheet(
        QStringLiteral("QFrame { background:#FFFFFF; border:1px solid #E5E7EB; border-radius:10px; }"));
    auto* pictureLayout = new QVBoxLayout(pictureCard);
    pictureLayout->setContentsMargins(10, 10, 10, 10);
    imagePreview = new QLabel(pictureCard);
    imagePreview->setObjectName(QStringLiteral("imagePreview"));
    imagePreview->setAlignment(Qt::AlignCenter);
    // Keeps the box from collapsing when it holds only the placeholder text.
    imagePreview->setMinimumSize(140, 140);
    imagePreview->setStyleSheet(
        QStringLiteral("background:#F8FAFC; border-radius:8px; color:#94A3B8; font-size:28px; border:none;"));
    pictureLayout->addWidget(imagePreview);
    top->addWidget(pictureCard, 1);
    bodyLayout->addLayout(top);

    descriptionCard = makeInfoCard(QStringLiteral("Description"));
    descriptionLabel = body(QStringLiteral("color:#374151; font-size:13px; background:transparent; border:none;"),
                            descriptionCard);
    descriptionLabel->setObjectName(QStringLiteral("descriptionLabel"));
    descriptionCard->layout()->addWidget(descriptionLabel);
    bodyLayout->addWidget(descriptionCard);

    // Holds a summary, a notice for the empty case and a table. loadData() shows either the notice
    // or the other two, and hides the whole section for products without serial tracking.
    serialSection = makeInfoCard(QStringLiteral("Serial Numbers"));
    serialSection->setObjectName(QStringLiteral("serialSection"));
    serialSummaryLabel = body(QStringLiteral("color:#374151; font-size:12px; background:transparent; border:none;"),
                              serialSection);
    serialSummaryLabel->setObjectName(QStringLiteral("serialSummaryLabel"));
    serialEmpty = new QLabel(QStringLiteral("No serial numbers recorded."), serialSection);
    serialEmpty->setObjectName(QStringLiteral("serialEmpty"));
    serialEmpty->setStyleSheet(QStringLiteral("color:#6B7280; font-size:12px; background:transparent; border:none;"));
    // Column order is fixed here and repeated as column numbers 0 to 4 in loadData().
    serialTable = table({QStringLiteral("Serial"), QStringLiteral("Status"), QStringLiteral("Purchase Date"),
                         QStringLiteral("Sold At"), QStringLiteral("Reference")},
                        "serialTable", serialSection);
    serialTable->setMinimumHeight(160);
    // A cap on the height makes a long serial list scroll inside its own table, rather than
    // pushing the stock section far down.
    serialTable->setMaximumHeight(220);
    serialSection->layout()->addWidget(serialSummaryLabel);
    serialSection->layout()->addWidget(serialEmpty);
    serialSection->layout()->addWidget(serialTable);
    bodyLayout->addWidget(serialSection);

    variantSection = makeInfoCard(QStringLiteral("Size / Colour Variants"));
    variantSection->setObjectName(QStringLiteral("variantSection"));
    // These seven columns are filled by number, 0 to 6, in loadData().
    variantTable = table({QStringLiteral("Size"), QStringLiteral("Colour"), QStringLiteral("SKU"),
                          QStringLiteral("Barcode"), QStringLiteral("Stock"), QStringLiteral("Sale"),
                          QStringLiteral("Purchase")},
                         "variantTable", variantSection);
    variantTable->setMinimumHeight(140);
    variantTable->setMaximumHeight(240);
    variantSection->layout()->addWidget(variantTable);
    // Hidden from the start, so it also stays hidden when loadData() returns early because there
    // is no product.
    variantSection->hide();
    bodyLayout->addWidget(variantSection);

    // An outer card that holds three smaller cards side by side, then a rule, then the movement
    // table.
    QFrame* stockCard = makeInfoCard(QStringLiteral("Product Stock Details"));
    auto* figures = new QHBoxLayout;
    figures->setSpacing(12);
    const QString figureStyle = QStringLiteral("color:#1F2937; font-size:12px; background:transparent; border:none;");
    QFrame* in = makeInfoCard(QStringLiteral("Quantities In"));
    qtyInBody = body(figureStyle, in);
    qtyInBody->setObjectName(QStringLiteral("qtyInBody"));
    in->layout()->addWidget(qtyInBody);
    QFrame* out = makeInfoCard(QStringLiteral("Quantities Out"));
    qtyOutBody = body(figureStyle, out);
    qtyOutBody->setObjectName(QStringLiteral("qtyOutBody"));
    out->layout()->addWidget(qtyOutBody);
    QFrame* totals = makeInfoCard(QStringLiteral("Totals"));
    totalsBody = body(figureStyle, totals);
    totalsBody->setObjectName(QStringLiteral("totalsBody"));
    totals->layout()->addWidget(totalsBody);
    figures->addWidget(in, 1);
    figures->addWidget(out, 1);
    figures->addWidget(totals, 1);
    // layout() returns a plain QLayout, which offers no public addLayout(). The cast holds because
    // makeInfoCard() installs a QVBoxLayout; giving cards another layout type would break it.
    auto* stockLayout = static_cast<QVBoxLayout*>(stockCard->layout());
    stockLayout->addLayout(figures);
    // A thin separating line; the style sheet limits it to one pixel and supplies its colour.
    auto* line = new QFrame(stockCard);
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QStringLiteral("color:#E5E7EB; background:#E5E7EB; border:none; max-height:1px;"));
    stockLayout->addWidget(line);
    stockHistoryEmpty = new QLabel(QStringLiteral("No stock movements recorded."), stockCard);
    stockHistoryEmpty->setObjectName(QStringLiteral("stockHistoryEmpty"));
    stockHistoryEmpty->setStyleSheet(QStringLiteral("color:#6B7280; background:transparent; border:none;"));
    stockLayout->addWidget(stockHistoryEmpty);
    // Columns 0 to 6 are filled in this order in loadData(); column 1 gets a coloured item.
    stockHistoryTable = table({QStringLiteral("Type"), QStringLiteral("Qty Change"), QStringLiteral("New Quantity"),
                               QStringLiteral("Date"), QStringLiteral("Ref No"), QStringLiteral("Price"),
                               QStringLiteral("Customer / Supplier Info")},
                              "stockHistoryTable", stockCard);
    stockHistoryTable->setMinimumHeight(220);
    stockLayout->addWidget(stockHistoryTable);
    bodyLayout->addWidget(stockCard);
    // Takes up spare height at the bottom, so the cards keep their natural height when the content
    // is short.
    bodyLayout->addStretch();

    // The scroll area takes ownership of the content, which already has its layout at this point.
    scroll->setWidget(content);
    root->addWidget(scroll, 1);

    auto* footer = new QFrame(this);
    footer->setStyleSheet(QStringLiteral("QFrame { background:#FFFFFF; border-top:1px solid #E5E7EB; }"));
    auto* footerLayout = new QHBoxLayout(footer);
    footerLayout->setContentsMargins(20, 10, 20, 10);
    footerLayout->addStretch();
    auto* close = new QPushButton(QStringLiteral("Close"), footer);
    close->setObjectName(QStringLiteral("btnSecondary"));
    close->setMinimumHeight(36);
    // There is nothing to save or cancel, so closing simply ends the dialog with Accepted.
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    footerLayout->addWidget(close);
    root->addWidget(footer);

    // Set on the dialog, so it reaches all child widgets; a style sheet set directly on a child
    // wins where the two conflict.
    setStyleSheet(UiStyle::buttons() + UiStyle::fields());
}

// Reads the item first, derives the unit, service and serial settings from it, and then fills the
// sections from top to bottom. Each table is emptied before its rows are added, so no old rows
// could be mixed with new ones.
void ProductDetailDialog::loadData()
{
    DatabaseManager& dm = DatabaseManager::instance();
    m_item = dm.getItem(m_itemId, false);
    // An empty map is taken to mean that there is no such product. The header and the first card
    // say so, and the return leaves the other widgets as setupUI() built them.
    if (m_item.isEmpty()) {
        titleLabel->setText(QStringLiteral("Product not found"));
        subtitleLabel->setText(QStringLiteral("The selected product could not be loaded."));
        basicInfoBody->setText(QStringLiteral("No data available."));
        return;
    }
    // A missing key gives an empty string, which the code below turns into "--", "None" or a
    // default sentence where it matters.
    auto value = [this](const char* key) { return m_item.value(QLatin1String(key)).toString(); };
    const QString unit = value("unit_short");
    const QString secondary = value("secondary_unit_short");
    const double rate = m_item.value(QStringLiteral("conversion_rate")).toDouble();
    // Formats a quantity with this product's units and conversion rate. It captures local
    // variables by reference, so it must not outlive this call.
    const auto qty = [&](double q) { return UiStyle::stockQty(q, unit, rate, secondary); };
    // Services have no stock to manage, so this flag drops the alert line and replaces the stock
    // figure with "--".
    const bool service = value("item_type") == QLatin1String("Service");
    // Both the global setting and the product's own flag must be on. With tracking switched off
    // globally, a product flagged for it still shows "No" and no serial section.
    const bool tracked = dm.isSerialTrackingEnabled() && m_item.value(QStringLiteral("track_serial")).toInt() != 0;

    titleLabel->setText(value("name"));
    // Both values are passed to one arg() call, which replaces them in a single pass, so a SKU
    // that contains "%2" stays as it is. No escaping is needed, because this label is plain text.
    subtitleLabel->setText(QStringLiteral("SKU: %1  |  Item Code: %2").arg(value("sku"), value("item_code")));

    // Stored values are escaped one by one before they enter the HTML; the tags in the template
    // are the only markup.
    basicInfoBody->setText(
        QStringLiteral("<b>SKU:</b> %1<br><b>Brand:</b> %2<br><b>Unit:</b> %3<br><b>Model:</b> %4<br><b>Supplier:</b> %5")
            .arg(value("sku").toHtmlEscaped(), orHyphens(value("brand_name")), orHyphens(unit),
                 orHyphens(value("model")), orHyphens(value("supplier_name"))));
    const QString warranty = value("warranty_name");
    // "Manage Stock" is not a stored setting here; it follows from the item type, so anything but
    // a service shows "Yes".
    classificationBody->setText(QStringLiteral("<b>Category:</b> %1<br><b>Manage Stock:</b> %2<br><b>Track Serial:</b> "
                                               "%3<br><b>Warranty:</b> %4")
                                    .arg(orHyphens(value("category_name")),
                                         service ? QStringLiteral("No") : QStringLiteral("Yes"),
                                         tracked ? QStringLiteral("Yes") : QStringLiteral("No"),
                                         warranty.isEmpty() ? QStringLiteral("None") : warranty.toHtmlEscaped()));
    // Carries its own line break, so for a service the empty string removes the whole line and
    // leaves no gap between product type and purchase price.
    const QString alert = service ? QString()
                                  : QStringLiteral("<b>Alert Quantity:</b> %1<br>")
                                        .arg(qty(m_item.value(QStringLiteral("min_stock")).toDouble()).toHtmlEscaped());
    // The second placeholder takes ready-made HTML and must not be escaped; the other values are
    // escaped as they go in.
    stockPricingBody->setText(
        QStringLiteral("<b>Product Type:</b> %1<br>%2<b>Purchase Price:</b> %3<br><b>Sale Price:</b> %4<br><b>Current "
                       "Stock:</b> %5")
            .arg(value("item_type").toHtmlEscaped(), alert,
                 UiStyle::money(m_item.value(QStringLiteral("purchase_price")).toDouble()).toHtmlEscaped(),
                 UiStyle::money(m_item.value(QStringLiteral("sale_price")).toDouble()).toHtmlEscaped(),
                 service ? QStringLiteral("--")
                         : qty(m_item.value(QStringLiteral("stock")).toDouble()).toHtmlEscaped()));

    const QString description = value("description");
    descriptionLabel->setText(description.isEmpty() ? QStringLiteral("No description provided.")
                                                    : description.toHtmlEscaped());

    // The stored name is read through the picture folder's resolver; anything it refuses,
    // or that does not load, shows the placeholder.
    const QImage picture = ProductImages::load(value("image_path"));
    // A null image covers an empty name as well as a file that could not be loaded.
    if (!picture.isNull()) {
        imagePreview->setText(QString());
        // The picture is fitted into 160 by 160 with its proportions kept: 800 by 400 becomes 160
        // by 80. Small pictures are enlarged the same way.
        imagePreview->setPixmap(
            QPixmap::fromImage(picture.scaled(160, 160, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    } else {
        imagePreview->setPixmap(QPixmap());
        imagePreview->setText(QStringLiteral("📦"));
    }

    // Read whether or not tracking is on; the section's visibility is decided separately below.
    const QList<QVariantMap> serials = dm.getItemSerials(m_itemId);

    Variant::VariantService& variants = Variant::VariantService::instance();
    // Either sign is enough: variants found by the service, or the flag on the item. A flagged
    // product without variants therefore shows the section with an empty table.
    const bool showVariants =
        variants.itemHasVariants(m_itemId) || m_item.value(QStringLiteral("has_variants")).toInt() != 0;
    variantSection->setVisible(showVariants);
    variantTable->setRowCount(0);
    if (showVariants) {
        const QList<QVariantMap> list = variants.variantsForItem(m_itemId, false);
        for (const QVariantMap& v : list) {
            // The count before the insert is the index of the new last row, so rows keep the order
            // of the list.
            const int row = variantTable->rowCount();
            variantTable->insertRow(row);
            variantTable->setItem(row, 0, item(v.value(QStringLiteral("size")).toString()));
            variantTable->setItem(row, 1, item(v.value(QStringLiteral("color")).toString()));
            variantTable->setItem(row, 2, item(v.value(QStringLiteral("sku")).toString()));
            variantTable->setItem(row, 3, item(v.value(QStringLiteral("barcode")).toString()));
            // Format 'g' drops trailing zeros: 12.0 shows as "12" and 2.50 as "2.5". Unlike the
            // other stock figures, this one has no unit.
            variantTable->setItem(row, 4, item(QString::number(v.value(QStringLiteral("stock")).toDouble(), 'g', 6)));
            variantTable->setItem(row, 5, item(UiStyle::money(v.value(QStringLiteral("sale_price")).toDouble())));
            variantTable->setItem(row, 6, item(UiStyle::money(v.value(QStringLiteral("purchase_price")).toDouble())));
        }
    }

    // Hiding the section hides everything in it, whatever the three calls below set for its parts.
    serialSection->setVisible(tracked);
    // The table and the summary appear together, and the notice appears only when both are hidden.
    serialTable->setVisible(!serials.isEmpty());
    serialEmpty->setVisible(serials.isEmpty());
    serialSummaryLabel->setVisible(!serials.isEmpty());
    serialTable->setRowCount(0);
    // Counted while the rows are filled and used for the summary afterwards.
    int sold = 0;
    for (const QVariantMap& s : serials) {
        const int row = serialTable->rowCount();
        serialTable->insertRow(row);
        const QString status = s.value(QStringLiteral("status")).toString();
        // Compared in lower case and as a part of the text, so "Sold" and "SOLD" both count.
        if (status.toLower().contains(QLatin1String("sold")))
            ++sold;
        serialTable->setItem(row, 0, item(s.value(QStringLiteral("serial_no")).toString()));
        serialTable->setItem(row, 1, item(status));
        serialTable->setItem(row, 2, item(s.value(QStringLiteral("purchase_date")).toString()));
        serialTable->setItem(row, 3, item(s.value(QStringLiteral("sold_at")).toString()));
        serialTable->setItem(row, 4, item(s.value(QStringLiteral("ref_note")).toString()));
    }
    // Skipped for an empty list, where the summary label is hidden anyway.
    if (!serials.isEmpty()) {
        const int total = int(serials.size());
        // Available is not counted but derived as total minus sold, so the first two badges always
        // add up to the third: 10 serials with 3 sold give 7, 3 and 10.
        serialSummaryLabel->setText(
            QStringLiteral("<span style='background:#D1FAE5;color:#065F46;padding:3px 8px;border-radius:4px;"
                           "margin-right:6px;'>Available: %1</span><span style='background:#FEE2E2;color:#991B1B;"
                           "padding:3px 8px;border-radius:4px;margin-right:6px;'>Sold: %2</span><span "
                           "style='background:#E5E7EB;color:#374151;padding:3px 8px;border-radius:4px;'>Total: "
                           "%3</span>")
                .arg(total - sold)
                .arg(sold)
                .arg(total));
    }

    // The totals arrive ready from the database layer and are only formatted here. The two lambdas
    // look a key up and show it as a quantity or as money; a missing key counts as 0.
    const QVariantMap b = dm.getStockBreakdown(m_itemId);
    const auto q = [&](const char* key) { return qty(b.value(QLatin1String(key)).toDouble()); };
    const auto m = [&](const char* key) { return UiStyle::money(b.value(QLatin1String(key)).toDouble()); };
    // The formatted values are passed unescaped, since figureTable() escapes them.
    qtyInBody->setText(figureTable({{QStringLiteral("Total Purchase"), q("total_purchase")},
                                    {QStringLiteral("Opening Stock"), q("total_opening_stock")},
                                    {QStringLiteral("Total Sell Return"), q("total_sell_return")},
                                    {QStringLiteral("Branch Transfer In"), q("total_transfer_in")}}));
    qtyOutBody->setText(figureTable({{QStringLiteral("Total Sold"), q("total_sold")},
                                     {QStringLiteral("Total Purchase Return"), q("total_purchase_return")},
                                     {QStringLiteral("Branch Transfer Out"), q("total_transfer_out")}}));
    // Mixes one quantity with two prices, hence the two different lambdas.
    totalsBody->setText(figureTable({{QStringLiteral("Current Stock"), q("current_stock")},
                                     {QStringLiteral("Purchase Price (Entry)"), m("entry_purchase_price")},
                                     {QStringLiteral("Sale Price (Entry)"), m("entry_sale_price")}}));

    // Rows are shown in the order in which they are returned; nothing is sorted here.
    const QList<QVariantMap> history = dm.getStockHistoryDetailed(m_itemId);
    stockHistoryTable->setRowCount(0);
    // Exactly one of table and notice is visible.
    stockHistoryTable->setVisible(!history.isEmpty());
    stockHistoryEmpty->setVisible(history.isEmpty());
    for (const QVariantMap& h : history) {
        const int row = stockHistoryTable->rowCount();
        stockHistoryTable->insertRow(row);
        const double change = h.value(QStringLiteral("quantity_change")).toDouble();
        const double price = h.value(QStringLiteral("price")).toDouble();
        stockHistoryTable->setItem(row, 0, item(h.value(QStringLiteral("type_label")).toString()));
        // The sign is written separately and the formatter gets the absolute value, so a minus
        // cannot appear twice. A change of -3 becomes "-" followed by the text for 3, and a change
        // of 0 gets "+".
        auto* changeItem = item((change < 0 ? QStringLiteral("-") : QStringLiteral("+")) + qty(std::abs(change)));
        // Red marks a decrease; green marks an increase or no change, matching the sign.
        changeItem->setForeground(QColor(change < 0 ? QStringLiteral("#B91C1C") : QStringLiteral("#047857")));
        stockHistoryTable->setItem(row, 1, changeItem);
        stockHistoryTable->setItem(row, 2, item(qty(h.value(QStringLiteral("new_quantity")).toDouble())));
        stockHistoryTable->setItem(row, 3, item(h.value(QStringLiteral("date")).toString()));
        stockHistoryTable->setItem(row, 4, item(h.value(QStringLiteral("ref_no")).toString()));
        // A price that is missing, zero or negative shows as "--" rather than as an amount.
        stockHistoryTable->setItem(row, 5, item(price > 0 ? UiStyle::money(price) : QStringLiteral("--")));
        stockHistoryTable->setItem(row, 6, item(h.value(QStringLiteral("party_info")).toString()));
    }
}
