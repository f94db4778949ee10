/*
 * Holds the order being built as a list of property maps, m_cartLines, and treats the widgets as a
 * throwaway picture of it. A change edits the list first and then calls rebuildCart, which makes
 * the rows afresh and ends in updateTotals, so rows and totals follow the same data. The row
 * buttons refer to their line by its index, which is why an edit has to be followed by a rebuild.
 * Lines marked "locked" are drawn and counted in the totals but get no working controls.
 */
#include "pages/restaurant/restaurantwidget.h"

#include "pages/restaurant/restaurantkit.h"
#include "ui/languagemanager.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

// The cart of the order being built: one line per dish in the order first added, − and +
// and remove on each row, and the VAT and grand total below. Each dish carries its own VAT
// rate on its line amount; the service charge is a percent of the subtotal, with no VAT on
// it. The service works the stored figures out again when the order is saved.

namespace RK = RestaurantKit;

namespace {

// A cooked dish has no portion ceiling; a stocked product stops at the branch's stock.
constexpr double kNoCeiling = 1000000000.0;
// Slack for quantities and stock held as doubles, so a tiny rounding error does not refuse the
// last unit in stock.
constexpr double kCartQtyTolerance = 0.0001;

QString cartText(const QVariantMap& line, const char* key)
{
    return line.value(QLatin1String(key)).toString();
}

// Goes by whether the "stock" key is present, not by its value: a stored stock of 0 is a ceiling
// of 0, while a line without the key has no ceiling.
double lineCeiling(const QVariantMap& line)
{
    return line.contains(QStringLiteral("stock")) ? line.value(QStringLiteral("stock")).toDouble() : kNoCeiling;
}

QString ceilingText(double stock)
{
    return QString::number(stock, 'f', 0);
}

// Returns markup for the row's rich text label, or nothing when the line has no kitchen status, as
// is the case for a line addToCart has just made. A status not named here keeps its own wording in
// grey.
QString kitchenBadge(const QString& status)
{
    if (status.isEmpty())
        return QString();
    QString text = status;
    QString colour = QStringLiteral("#6B7280");
    if (status == QLatin1String("Not Accepted")) {
        text = QStringLiteral("New");
        colour = QStringLiteral("#E5484D");
    } else if (status == QLatin1String("Accepted") || status == QLatin1String("Cooking")) {
        colour = QStringLiteral("#F59E0B");
    } else if (status == QLatin1String("Ready")) {
        colour = QStringLiteral("#16A34A");
    } else if (status == QLatin1String("Served")) {
        colour = QStringLiteral("#2B6CF6");
    }
    // Both values are put in by one arg call, so a percent sign inside the status text is not
    // taken for a placeholder.
    return QStringLiteral(" <span style='color:%1;font-size:11px;font-weight:700'>\u25CF %2</span>")
        .arg(colour, text.toHtmlEscaped());
}

// Made without a parent: the row's layout takes the button over when it is added there.
QPushButton* cartStepButton(const QString& glyph, const char* name)
{
    auto* b = new QPushButton(glyph);
    b->setObjectName(QLatin1String(name));
    b->setFixedSize(32, 32);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QPushButton{background:#EEF1F7;border:none;border-radius:4px;font-weight:700;"
                                    "font-size:16px;color:#2B3674;}"));
    return b;
}

} // namespace

// Adds one unit of a dish, either to the line that already holds it or as a new line at the end.
// The match is by item id alone, so portion, modifiers and notes play no part in it.
void RestaurantWidget::addToCart(const QVariantMap& item)
{
    // Only a stocked product has a ceiling: a dish is cooked from its ingredients, which
    // the service checks when the order is placed.
    const bool stocked = item.value(QStringLiteral("item_type")).toString() == QLatin1String("Product");
    const double stock = item.value(QStringLiteral("stock")).toDouble();
    const int itemId = item.value(QStringLiteral("id")).toInt();
    for (QVariantMap& line : m_cartLines) {
        // A locked line is passed over even when it is the same dish, so a further helping goes on
        // an editable line and the locked quantity stays as it was.
        if (line.value(QStringLiteral("locked")).toBool() || line.value(QStringLiteral("item_id")).toInt() != itemId)
            continue;
        const double qty = line.value(QStringLiteral("qty")).toDouble();
        // With a stock of 3, going from 2 to 3 passes, as 3 is not above 3.0001; going from 3 to 4
        // is refused and the cart is left unchanged.
        if (stocked && qty + 1 > stock + kCartQtyTolerance) {
            RK::toast(this, LanguageManager::currentText(QStringLiteral("Only %1 in stock.")).arg(ceilingText(stock)), true);
            return;
        }
        line.insert(QStringLiteral("qty"), qty + 1);
        rebuildCart();
        return;
    }
    // Price, VAT rate and stock are copied into the line, and the totals and the plus button work
    // from these copies. The stock key is written for dishes too, with the no-ceiling value, so
    // lineCeiling gives an answer for either kind.
    m_cartLines.append({{QStringLiteral("item_id"), itemId},
                        {QStringLiteral("stock"), stocked ? stock : kNoCeiling},
                        {QStringLiteral("name"), item.value(QStringLiteral("name")).toString()},
                        {QStringLiteral("qty"), 1.0},
                        {QStringLiteral("unit_price"), item.value(QStringLiteral("sale_price")).toDouble()},
                        {QStringLiteral("vat_percent"), item.value(QStringLiteral("vat_percent")).toDouble()},
                        {QStringLiteral("kitchen_station"), item.value(QStringLiteral("kitchen_station")).toString()},
                        {QStringLiteral("portion"), QString()},
                        {QStringLiteral("modifiers"), QString()},
                        {QStringLiteral("notes"), QString()}});
    rebuildCart();
}

void RestaurantWidget::rebuildCart()
{
    // Without the layout there is nothing to draw into; the lines stay in the list and the totals
    // are not touched either.
    if (!m_cartLayout)
        return;
    RK::clearLayout(m_cartLayout);
    const QString textCss = QStringLiteral("color:%1;border:none;background:transparent;").arg(QLatin1String(RK::C_TEXT));
    for (int i = 0; i < m_cartLines.size(); ++i) {
        const QVariantMap& line = m_cartLines.at(i);
        const bool locked = line.value(QStringLiteral("locked")).toBool();
        const double qty = line.value(QStringLiteral("qty")).toDouble();
        const double price = line.value(QStringLiteral("unit_price")).toDouble();

        auto* row = new QFrame;
        row->setObjectName(QStringLiteral("rstCartRow"));
        row->setStyleSheet(QStringLiteral("QFrame#rstCartRow{border:none;border-bottom:1px solid #EEF0F4;"
                                          "background:transparent;}"));
        auto* lay = new QHBoxLayout(row);
        lay->setContentsMargins(0, 8, 0, 8);
        lay->setSpacing(8);

        // The name and price are escaped because the label is rich text, while the badge goes in
        // as the markup it is. The single three-argument call also keeps a "%2" within a dish name
        // literal.
        auto* desc = new QLabel(QStringLiteral("<b>%1</b>%3<br><span style='color:#6B7280'>%2</span>")
                                    .arg(cartText(line, "name").toHtmlEscaped(), RK::money(price).toHtmlEscaped(),
                                         kitchenBadge(line.value(QStringLiteral("kstatus")).toString())),
                                row);
        desc->setObjectName(QStringLiteral("rstCartName"));
        desc->setTextFormat(Qt::RichText);
        desc->setWordWrap(true);
        desc->setStyleSheet(QStringLiteral("font-size:14px;") + textCss);
        lay->addWidget(desc, 1);

        // Up to six significant digits without trailing zeros: 2.0 shows as 2 and 1.5 as 1.5.
        auto* qtyLbl = new QLabel(QString::number(qty, 'g', 6), row);
        qtyLbl->setObjectName(QStringLiteral("rstCartQty"));
        qtyLbl->setAlignment(Qt::AlignCenter);
        qtyLbl->setMinimumWidth(30);
        qtyLbl->setStyleSheet(QStringLiteral("font-weight:700;font-size:14px;") + textCss);
        if (!locked) {
            QPushButton* minus = cartStepButton(QStringLiteral("\u2212"), "rstCartMinus");
            QPushButton* plus = cartStepButton(QStringLiteral("+"), "rstCartPlus");
            // The handler captures the index and not the line, since references into the list do
            // not outlive its changes. The range check covers a click that arrives when the list
            // has become shorter.
            connect(minus, &QPushButton::clicked, this, [this, i] {
                if (i < 0 || i >= m_cartLines.size())
                    return;
                const double next = m_cartLines[i].value(QStringLiteral("qty")).toDouble() - 1;
                // A line never stays at zero or below: 1 becomes 0 and is removed, 1.5 becomes 0.5
                // and stays, and the next click removes that too.
                if (next <= 0)
                    m_cartLines.removeAt(i);
                else
                    m_cartLines[i].insert(QStringLiteral("qty"), next);
                rebuildCart();
            });
            connect(plus, &QPushButton::clicked, this, [this, i] {
                if (i < 0 || i >= m_cartLines.size())
                    return;
                const double now = m_cartLines[i].value(QStringLiteral("qty")).toDouble();
                // The ceiling comes from the stock stored in the line, whereas addToCart compares
                // with the stock of the item it is handed.
                const double ceiling = lineCeiling(m_cartLines[i]);
                if (now + 1 > ceiling + kCartQtyTolerance) {
                    RK::toast(this, LanguageManager::currentText(QStringLiteral("Only %1 in stock.")).arg(ceilingText(ceiling)), true);
                    return;
                }
                m_cartLines[i].insert(QStringLiteral("qty"), now + 1);
                rebuildCart();
            });
            lay->addWidget(minus);
            lay->addWidget(qtyLbl);
            lay->addWidget(plus);
        } else {
            lay->addWidget(qtyLbl);
        }

        // The line amount before VAT, which appears only in the totals below.
        auto* total = new QLabel(RK::money(qty * price), row);
        total->setObjectName(QStringLiteral("rstCartLineTotal"));
        total->setMinimumWidth(70);
        total->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        total->setStyleSheet(QStringLiteral("font-weight:700;font-size:14px;") + textCss);
        lay->addWidget(total);

        // A locked row keeps a button of the same size here, disabled and showing a padlock, so
        // its amounts line up with those of the other rows.
        auto* remove = new QPushButton(locked ? QStringLiteral("\U0001F512") : QStringLiteral("\u2715"), row);
        remove->setObjectName(QStringLiteral("rstCartRemove"));
        remove->setFixedSize(26, 26);
        remove->setCursor(Qt::PointingHandCursor);
        remove->setStyleSheet(QStringLiteral("QPushButton{background:transparent;border:none;font-weight:700;"
                                             "font-size:14px;color:#DC2626;}"));
        if (locked) {
            remove->setEnabled(false);
            remove->setToolTip(QStringLiteral("Already served - cannot be changed"));
        } else {
            connect(remove, &QPushButton::clicked, this, [this, i] {
                if (i < 0 || i >= m_cartLines.size())
                    return;
                m_cartLines.removeAt(i);
                rebuildCart();
            });
        }
        lay->addWidget(remove);
        m_cartLayout->addWidget(row);
    }
    // Takes up the spare height, so a short cart keeps its rows at the top.
    m_cartLayout->addStretch(1);
    updateTotals();
}

// Works everything out from the lines and the service charge field, keeping no running sums. For 2
// at 100 with 5% VAT and 1 at 50 with none, and a 10% service charge: subtotal 250, VAT 10,
// service 25, grand total 285. Labels that do not exist are skipped.
void RestaurantWidget::updateTotals()
{
    double subtotal = 0.0;
    double vat = 0.0;
    for (const QVariantMap& line : m_cartLines) {
        const double amount = line.value(QStringLiteral("qty")).toDouble() * line.value(QStringLiteral("unit_price")).toDouble();
        subtotal += amount;
        vat += line.value(QStringLiteral("vat_percent")).toDouble() * amount / 100.0;
    }
    double scPercent = 0.0;
    if (m_scEdit) {
        bool ok = false;
        // Read in the C locale, so the decimal sign is a point whatever the machine's regional
        // settings.
        scPercent = QLocale::c().toDouble(m_scEdit->text().trimmed(), &ok);
        // An empty or unreadable field counts as no service charge. The finite check is separate
        // because "inf" and "nan" can parse as numbers and would spread into the grand total.
        if (!ok || !std::isfinite(scPercent))
            scPercent = 0.0;
    }
    const double serviceCharge = subtotal * scPercent / 100.0;
    if (m_vatLbl)
        m_vatLbl->setText(RK::money(vat));
    if (m_scAmountLbl)
        m_scAmountLbl->setText(RK::money(serviceCharge));
    // Summed from the unrounded figures, not from the texts shown in the other labels.
    if (m_grandLbl)
        m_grandLbl->setText(RK::money(subtotal + vat + serviceCharge));
}

// Drops locked lines along with the rest. The service charge percent stays in its field and
// applies to the next lines added.
void RestaurantWidget::clearCart()
{
    m_cartLines.clear();
    rebuildCart();
}
