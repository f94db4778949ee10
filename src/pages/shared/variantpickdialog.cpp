#include "pages/shared/variantpickdialog.h"

#include "ui/dialogs.h"
#include "ui/uistyle.h"
#include "variant/variantservice.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr double kMaxBuyQty = 999999;

QLabel* pickPlainLabel(const QString& text, const QString& css)
{
    auto* l = new QLabel;
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    l->setStyleSheet(css);
    return l;
}

QString stockText(double stock)
{
    const bool whole = stock == double(qint64(stock));
    return QLocale().toString(stock, 'f', whole ? 0 : 2);
}

const char kStepperCss[] =
    "QPushButton { background:#EFF6FF; color:#2563EB; border:1px solid #BFDBFE; border-radius:8px; font-size:18px; "
    "font-weight:700; } QPushButton:hover { background:#DBEAFE; }"
    "QPushButton:disabled { background:#F1F5F9; color:#CBD5E1; border-color:#E2E8F0; }";

} // namespace

VariantPickDialog::VariantPickDialog(int itemId, const QString& itemName, double defaultQty, bool allowQtyEdit,
                                     QWidget* parent, bool allowOutOfStock)
    : QDialog(parent)
    , m_defaultQty(defaultQty > 0 ? defaultQty : 1.0)
    , m_allowQtyEdit(allowQtyEdit)
    , m_allowOutOfStock(allowOutOfStock)
{
    setWindowTitle(tr("Select Size & Colour"));
    setModal(true);
    resize(560, 640);
    setObjectName(QStringLiteral("variantPickDialog"));
    setStyleSheet(QStringLiteral("QDialog#variantPickDialog { background:#F8FAFC; }"));

    const QVariantMap matrix = Variant::VariantService::instance().variantMatrix(itemId, 0);
    const QStringList sizes = matrix.value(QStringLiteral("sizes")).toStringList();
    const QStringList colors = matrix.value(QStringLiteral("colors")).toStringList();
    const QVariantMap cells = matrix.value(QStringLiteral("cells")).toMap();

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto* header = new QFrame;
    header->setObjectName(QStringLiteral("vpHeader"));
    header->setStyleSheet(QStringLiteral("QFrame#vpHeader { background:#2563EB; border:none; }"));
    auto* headLay = new QVBoxLayout(header);
    headLay->setContentsMargins(20, 14, 20, 14);
    headLay->setSpacing(2);
    QLabel* title = pickPlainLabel(itemName, QStringLiteral("color:white; font-size:16px; font-weight:700;"));
    title->setObjectName(QStringLiteral("vpTitle"));
    title->setWordWrap(true);
    headLay->addWidget(title);
    headLay->addWidget(pickPlainLabel(tr("Choose one or more sizes & colours and set the quantity for each"),
                                  QStringLiteral("color:#DBEAFE; font-size:12px;")));
    root->addWidget(header);

    auto* body = new QWidget;
    auto* bodyLay = new QVBoxLayout(body);
    bodyLay->setContentsMargins(16, 14, 16, 12);
    bodyLay->setSpacing(10);
    root->addWidget(body, 1);

    if (cells.isEmpty()) {
        QLabel* warn = pickPlainLabel(tr("No size/colour variants found for this product.\nOpen the product and click "
                                     "Create / Update Size \u00D7 Colour Matrix first."),
                                  QStringLiteral("color:#b45309; background:#fffbeb; padding:12px; border-radius:8px;"));
        warn->setObjectName(QStringLiteral("vpNoVariants"));
        warn->setWordWrap(true);
        bodyLay->addWidget(warn);
        bodyLay->addStretch();
        auto* close = new QPushButton(tr("Close"));
        close->setObjectName(QStringLiteral("vpClose"));
        close->setFixedHeight(38);
        connect(close, &QPushButton::clicked, this, &QDialog::reject);
        bodyLay->addWidget(close);
        return;
    }

    buildFilters(sizes, colors);
    bodyLay->addWidget(m_sizeFilterWrap);
    bodyLay->addWidget(m_colorFilterWrap);

    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background:transparent; }"));
    auto* rowsHost = new QWidget;
    rowsHost->setObjectName(QStringLiteral("vpRows"));
    rowsHost->setStyleSheet(QStringLiteral("QWidget#vpRows { background:transparent; }"));
    auto* rowsLayout = new QVBoxLayout(rowsHost);
    rowsLayout->setContentsMargins(0, 0, 4, 0);
    rowsLayout->setSpacing(8);
    scroll->setWidget(rowsHost);
    bodyLay->addWidget(scroll, 1);

    for (const QString& size : sizes) {
        for (const QString& color : colors) {
            const QString key = size + QLatin1Char('|') + color;
            if (!cells.contains(key))
                continue;
            const QVariantMap cell = cells.value(key).toMap();
            Row row;
            row.size = size;
            row.color = color;
            row.variantId = cell.value(QStringLiteral("id")).toInt();
            row.stock = cell.value(QStringLiteral("stock")).toDouble();
            row.price = cell.value(QStringLiteral("sale_price")).toDouble();
            row.record = cell;
            row.enabled = row.stock > 0 || m_allowOutOfStock;
            m_rows.append(row);
            Row& stored = m_rows.last();
            rowsLayout->addWidget(buildRowCard(stored));
            styleRow(stored);
        }
    }
    rowsLayout->addStretch();

    m_empty = pickPlainLabel(tr("No variant matches this filter."),
                         QStringLiteral("color:#64748B; font-size:12px; padding:20px;"));
    m_empty->setObjectName(QStringLiteral("vpNoMatch"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->hide();
    bodyLay->addWidget(m_empty);

    auto* footer = new QFrame;
    footer->setObjectName(QStringLiteral("vpFooter"));
    footer->setStyleSheet(QStringLiteral("QFrame#vpFooter { background:white; border-top:1px solid #E5E7EB; }"));
    auto* footLay = new QHBoxLayout(footer);
    footLay->setContentsMargins(16, 10, 16, 10);
    footLay->setSpacing(10);
    m_summary = new QLabel;
    m_summary->setObjectName(QStringLiteral("vpSummary"));
    m_summary->setTextFormat(Qt::RichText);
    m_summary->setStyleSheet(QStringLiteral("color:#0F172A; font-size:13px;"));
    footLay->addWidget(m_summary, 1);
    auto* cancel = new QPushButton(tr("Cancel"));
    cancel->setObjectName(QStringLiteral("vpCancel"));
    cancel->setFixedHeight(38);
    cancel->setCursor(Qt::PointingHandCursor);
    cancel->setStyleSheet(QStringLiteral("QPushButton { background:white; border:1px solid #D1D5DB; "
                                         "border-radius:8px; padding:0 16px; color:#334155; }"));
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    footLay->addWidget(cancel);
    m_okBtn = new QPushButton(tr("Add to Cart"));
    m_okBtn->setObjectName(QStringLiteral("vpConfirm"));
    m_okBtn->setFixedHeight(38);
    m_okBtn->setCursor(Qt::PointingHandCursor);
    m_okBtn->setDefault(true);
    m_okBtn->setStyleSheet(QStringLiteral(
        "QPushButton { background:#2563EB; color:white; border:none; border-radius:8px; padding:0 18px; "
        "font-weight:700; } QPushButton:hover { background:#1D4ED8; }"
        "QPushButton:disabled { background:#CBD5E1; color:#F8FAFC; }"));
    connect(m_okBtn, &QPushButton::clicked, this, &VariantPickDialog::accept);
    footLay->addWidget(m_okBtn);
    root->addWidget(footer);

    if (m_rows.size() == 1 && m_rows.first().enabled)
        m_rows.first().spin->setValue(m_defaultQty);
    applyFilter();
    refreshSummary();
}

VariantPickDialog::~VariantPickDialog() = default;

QWidget* VariantPickDialog::buildFilterRow(const QString& caption, const QStringList& values, bool sizes)
{
    auto* wrap = new QWidget;
    auto* lay = new QHBoxLayout(wrap);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(6);
    auto* cap = new QLabel(caption);
    cap->setStyleSheet(QStringLiteral("color:#475569; font-size:12px; font-weight:700;"));
    cap->setMinimumWidth(48);
    lay->addWidget(cap);
    auto* area = new QScrollArea;
    area->setFrameShape(QFrame::NoFrame);
    area->setFixedHeight(46);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setWidgetResizable(true);
    area->setStyleSheet(QStringLiteral("QScrollArea { background:transparent; }"));
    auto* chipsHost = new QWidget;
    chipsHost->setObjectName(QStringLiteral("vpChips"));
    chipsHost->setStyleSheet(QStringLiteral("QWidget#vpChips { background:transparent; }"));
    auto* chips = new QHBoxLayout(chipsHost);
    chips->setContentsMargins(0, 4, 0, 4);
    chips->setSpacing(6);
    area->setWidget(chipsHost);
    lay->addWidget(area, 1);

    auto* group = new QButtonGroup(wrap);
    group->setExclusive(true);
    auto addChip = [&](const QString& text, const QString& value, bool checked) {
        auto* chip = new QPushButton(text);
        chip->setObjectName(sizes ? QStringLiteral("vpSizeChip") : QStringLiteral("vpColorChip"));
        chip->setCheckable(true);
        chip->setChecked(checked);
        chip->setFixedHeight(30);
        chip->setCursor(Qt::PointingHandCursor);
        chip->setProperty("filterValue", value);
        chip->setAutoDefault(false); // Enter confirms, whatever chip has the focus
        chip->setStyleSheet(QStringLiteral(
            "QPushButton { border-radius:15px; padding:0 14px; font-size:12px; font-weight:600; background:white; "
            "border:1px solid #D1D5DB; color:#334155; }"
            "QPushButton:hover { border-color:#93C5FD; background:#F8FAFC; }"
            "QPushButton:checked { background:#2563EB; border-color:#2563EB; color:white; }"));
        group->addButton(chip);
        chips->addWidget(chip);
        connect(chip, &QPushButton::clicked, this, [this, value, sizes] {
            (sizes ? m_filterSize : m_filterColor) = value;
            applyFilter();
        });
    };
    addChip(tr("All"), QString(), true);
    bool anyValue = false;
    for (const QString& v : values) {
        if (v.isEmpty())
            continue;
        anyValue = true;
        addChip(v, v, false);
    }
    chips->addStretch();
    wrap->setVisible(values.size() > 1 && anyValue);
    return wrap;
}

void VariantPickDialog::buildFilters(const QStringList& sizes, const QStringList& colors)
{
    m_sizeFilterWrap = buildFilterRow(tr("Size"), sizes, true);
    m_sizeFilterWrap->setObjectName(QStringLiteral("vpSizeFilter"));
    m_colorFilterWrap = buildFilterRow(tr("Colour"), colors, false);
    m_colorFilterWrap->setObjectName(QStringLiteral("vpColorFilter"));
}

QFrame* VariantPickDialog::buildRowCard(Row& row)
{
    const int index = int(m_rows.size()) - 1;
    auto* frame = new QFrame;
    frame->setObjectName(QStringLiteral("vRow"));
    frame->setMinimumHeight(60);
    auto* lay = new QHBoxLayout(frame);
    lay->setContentsMargins(12, 8, 12, 8);
    lay->setSpacing(10);

    QLabel* sizeBadge = pickPlainLabel(row.size.isEmpty() ? QStringLiteral("\u2014") : row.size,
                                   QStringLiteral("background:#EFF6FF; color:#1D4ED8; border:1px solid #BFDBFE; "
                                                  "border-radius:8px; font-size:14px; font-weight:700; "
                                                  "padding:0 6px;"));
    sizeBadge->setObjectName(QStringLiteral("vpSizeBadge"));
    sizeBadge->setAlignment(Qt::AlignCenter);
    sizeBadge->setMinimumSize(52, 36);
    lay->addWidget(sizeBadge);

    auto* info = new QVBoxLayout;
    info->setSpacing(1);
    QLabel* colour = pickPlainLabel(row.color.isEmpty() ? tr("No colour") : row.color,
                                QStringLiteral("color:#0F172A; font-size:14px; font-weight:600;"));
    colour->setObjectName(QStringLiteral("vpColour"));
    info->addWidget(colour);
    const bool inStock = row.stock > 0;
    QLabel* stock = pickPlainLabel(inStock ? tr("In stock: %1").arg(stockText(row.stock)) : tr("Out of stock"),
                               QStringLiteral("color:%1; font-size:11px; font-weight:600;")
                                   .arg(inStock ? QStringLiteral("#16A34A") : QStringLiteral("#DC2626")));
    stock->setObjectName(QStringLiteral("vpStock"));
    info->addWidget(stock);
    lay->addLayout(info, 1);

    QLabel* price = pickPlainLabel(UiStyle::moneyOrZero(row.price, UiStyle::moneyDecimals()),
                               QStringLiteral("color:#334155; font-size:13px; font-weight:700;"));
    price->setObjectName(QStringLiteral("vpPrice"));
    lay->addWidget(price);

    auto* minus = new QPushButton(QStringLiteral("\u2212"));
    minus->setObjectName(QStringLiteral("vpMinus"));
    auto* plus = new QPushButton(QStringLiteral("+"));
    plus->setObjectName(QStringLiteral("vpPlus"));
    for (QPushButton* b : {minus, plus}) {
        b->setFixedSize(34, 34);
        b->setCursor(Qt::PointingHandCursor);
        b->setStyleSheet(QLatin1String(kStepperCss));
        b->setEnabled(row.enabled);
        b->setAutoDefault(false);
    }
    auto* spin = new QDoubleSpinBox;
    spin->setObjectName(QStringLiteral("vpQty"));
    spin->setFixedSize(64, 34);
    spin->setButtonSymbols(QAbstractSpinBox::NoButtons);
    spin->setDecimals(0);
    spin->setAlignment(Qt::AlignCenter);
    spin->setStyleSheet(QStringLiteral("QDoubleSpinBox { font-size:14px; font-weight:700; border:1px solid #D1D5DB; "
                                       "border-radius:8px; background:white; }"
                                       "QDoubleSpinBox:focus { border-color:#2563EB; }"
                                       "QDoubleSpinBox:disabled { background:#F1F5F9; color:#94A3B8; }"));
    double maximum = 0;
    if (m_allowOutOfStock)
        maximum = kMaxBuyQty;
    else if (row.stock > 0)
        maximum = std::floor(row.stock); // whole pieces, never more than is in stock
    spin->setRange(0, maximum);
    spin->setValue(0);
    spin->setEnabled(row.enabled && m_allowQtyEdit);
    lay->addWidget(minus);
    lay->addWidget(spin);
    lay->addWidget(plus);

    row.frame = frame;
    row.spin = spin;
    connect(plus, &QPushButton::clicked, this, [this, index] { step(index, +1); });
    connect(minus, &QPushButton::clicked, this, [this, index] { step(index, -1); });
    connect(spin, &QDoubleSpinBox::valueChanged, this, [this, index] {
        styleRow(m_rows.at(index));
        refreshSummary();
    });
    return frame;
}

void VariantPickDialog::step(int index, int direction)
{
    if (index < 0 || index >= m_rows.size())
        return;
    QDoubleSpinBox* spin = m_rows.at(index).spin;
    const double value = spin->value();
    if (direction > 0)
        spin->setValue(m_allowQtyEdit ? value + 1 : (value > 0 ? 0.0 : m_defaultQty));
    else
        spin->setValue(m_allowQtyEdit ? qMax(0.0, value - 1) : 0.0);
}

void VariantPickDialog::applyFilter()
{
    int shown = 0;
    for (const Row& row : std::as_const(m_rows)) {
        const bool show = (m_filterSize.isEmpty() || m_filterSize == row.size)
                          && (m_filterColor.isEmpty() || m_filterColor == row.color);
        row.frame->setVisible(show);
        shown += show ? 1 : 0;
    }
    if (m_empty)
        m_empty->setVisible(shown == 0);
}

void VariantPickDialog::styleRow(const Row& row)
{
    QString bg = QStringLiteral("#FFFFFF");
    QString border = QStringLiteral("1px solid #E5E7EB");
    if (row.spin && row.spin->value() > 0) {
        bg = QStringLiteral("#EFF6FF");
        border = QStringLiteral("2px solid #2563EB");
    } else if (!row.enabled) {
        bg = QStringLiteral("#F1F5F9");
    }
    row.frame->setStyleSheet(QStringLiteral("QFrame#vRow { background:%1; border:%2; border-radius:10px; }")
                                 .arg(bg, border));
}

void VariantPickDialog::refreshSummary()
{
    if (!m_summary)
        return;
    int count = 0;
    double pieces = 0;
    double amount = 0;
    for (const Row& row : std::as_const(m_rows)) {
        const double qty = row.spin ? row.spin->value() : 0.0;
        if (qty <= 0)
            continue;
        ++count;
        pieces += qty;
        amount += row.price * qty;
    }
    if (count == 0) {
        m_summary->setText(QStringLiteral("<span style='color:#64748B;'>%1</span>").arg(tr("Nothing selected")));
    } else {
        m_summary->setText(QStringLiteral("<b>%1</b> %2 &nbsp;\u2022&nbsp; <b>%3</b> %4 &nbsp;\u2022&nbsp; %5")
                               .arg(count)
                               .arg(tr("variant(s)"), UiStyle::qty(pieces), tr("pcs"),
                                    UiStyle::moneyOrZero(amount, UiStyle::moneyDecimals()).toHtmlEscaped()));
    }
    if (m_okBtn)
        m_okBtn->setEnabled(count > 0);
}

void VariantPickDialog::setPricedAtCost(double fallbackCost)
{
    for (Row& row : m_rows) {
        const double cost = row.record.value(QStringLiteral("purchase_price")).toDouble();
        row.price = cost > 0 ? cost : fallbackCost;
        if (row.frame) {
            if (auto* price = row.frame->findChild<QLabel*>(QStringLiteral("vpPrice")))
                price->setText(UiStyle::moneyOrZero(row.price, UiStyle::moneyDecimals()));
        }
    }
    refreshSummary();
}

void VariantPickDialog::setConfirmText(const QString& text)
{
    if (m_okBtn)
        m_okBtn->setText(text);
}

QDoubleSpinBox* VariantPickDialog::qtyBox(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.at(row).spin : nullptr;
}

QFrame* VariantPickDialog::rowCard(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.at(row).frame : nullptr;
}

bool VariantPickDialog::rowEnabled(int row) const
{
    return row >= 0 && row < m_rows.size() && m_rows.at(row).enabled;
}

void VariantPickDialog::accept()
{
    QList<Pick> picks;
    for (const Row& row : std::as_const(m_rows)) {
        const double qty = row.spin ? row.spin->value() : 0.0;
        if (qty <= 0 || row.variantId <= 0)
            continue;
        Pick p;
        p.variantId = row.variantId;
        p.size = row.size;
        p.color = row.color;
        p.qty = qty;
        p.variant = row.record;
        picks.append(p);
    }
    m_picks = picks;
    if (picks.isEmpty()) {
        Dialogs::warning(this, tr("Variant"), tr("Please select at least one size / colour."));
        return;
    }
    QDialog::accept();
}
