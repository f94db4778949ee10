/*
 * Builds the small widgets that the product screens share and lays out wrapping rows. The
 * factories start from the stock kit's parts, adjust size and style, and hand back a parentless
 * widget that the caller must place or delete. The layout keeps its items in one list and runs a
 * single placement routine in two ways: a dry run that only measures the height for a width, and a
 * real run that moves the items.
 */
#include "pages/inventory/itemformkit.h"

#include "data/databasemanager.h"
#include "pages/shared/stockformkit.h"
#include "ui/uistyle.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace ItemFormKit {

namespace {

// Used both between neighbours in a row and between rows.
constexpr int kGap = 6;

} // namespace

QIcon dotIcon(const QColor& c)
{
    QPixmap pm(12, 12);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QRect(1, 1, 10, 10));
    // Painting ends before the pixmap is copied into the icon, so the copy is not taken from a
    // pixmap still being drawn on.
    p.end();
    return QIcon(pm);
}

QWidget* createFormGroup(const QString& label, QWidget* control, bool required)
{
    QWidget* group = StockFormKit::fieldGroup(label, control, required);
    // The label goes into the name unchanged, so a lookup must use exactly the text passed here.
    group->setObjectName(QStringLiteral("formGroup_") + label);
    if (auto* caption = group->findChild<QLabel*>()) {
        caption->setObjectName(QStringLiteral("formLabel"));
        caption->setProperty("required", required);
    }
    if (auto* text = qobject_cast<QPlainTextEdit*>(control)) {
        text->setFixedHeight(64);
        text->setStyleSheet(QStringLiteral(
            "QPlainTextEdit { background:#FFFFFF; border:1px solid #D1D5DB; border-radius:8px; "
            "padding:6px 10px; font-size:13px; color:#111827; }"
            "QPlainTextEdit:focus { border:1px solid #2563EB; }"));
    } else if (control && !qobject_cast<QLineEdit*>(control) && !qobject_cast<QComboBox*>(control)
               && !qobject_cast<QAbstractSpinBox*>(control)) {
        control->setFixedHeight(StockFormKit::kFieldH);
        control->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    return group;
}

QPushButton* createIconButton(const QString& icon)
{
    return StockFormKit::glyphButton(icon, 36, QStringLiteral("#EFF6FF"), QStringLiteral("#2563EB"),
                                     QStringLiteral("#DBEAFE"));
}

QDoubleSpinBox* createMoneySpinner()
{
    auto* spin = new UiStyle::ZeroAwareDoubleSpinBox;
    // The lower bound of 0 means a negative amount cannot be entered.
    spin->setRange(0, 999999999);
    spin->setDecimals(2);
    UiStyle::applyMoneySpin(spin);
    spin->setGroupSeparatorShown(true);
    styleField(spin);
    return spin;
}

// Either argument may be null and is then left out. Adding them to the layout makes both children
// of the wrapper, which deletes them with itself.
QWidget* createFieldWithButton(QWidget* control, QPushButton* btn)
{
    auto* wrap = new QWidget;
    wrap->setObjectName(QStringLiteral("fieldWrap"));
    wrap->setAttribute(Qt::WA_StyledBackground, true);
    wrap->setFixedHeight(36);
    wrap->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    wrap->setStyleSheet(QStringLiteral(
        "QWidget#fieldWrap { background:#FFFFFF; border:1px solid #D1D5DB; border-radius:8px; }"
        "QWidget#fieldWrap:focus-within { border:1px solid #2563EB; }"));

    if (auto* combo = qobject_cast<QComboBox*>(control)) {
        combo->setFixedHeight(30);
        // The kit's combo look, without its frame: the wrapper draws the one frame.
        StockFormKit::styleField(combo);
        // Set again because styleField runs in between and the field must end at 30, which leaves
        // 3 pixels above and below inside the 36-pixel wrapper.
        combo->setFixedHeight(30);
        // Appended after the kit's sheet so that these rules win over equally specific earlier
        // ones.
        combo->setStyleSheet(combo->styleSheet()
                             + QStringLiteral("QComboBox { background:transparent; border:none; padding-left:8px; "
                                              "padding-right:4px; min-height:30px; max-height:30px; }"));
    } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        edit->setFixedHeight(30);
        edit->setStyleSheet(QStringLiteral("QLineEdit { background:transparent; border:none; padding-left:8px; "
                                           "font-size:13px; color:#111827; min-height:30px; max-height:30px; }"));
    }

    if (btn) {
        btn->setText(QStringLiteral("+"));
        btn->setFixedSize(26, 26);
        btn->setCursor(Qt::PointingHandCursor);
        QFont f = btn->font();
        f.setPixelSize(18);
        f.setBold(true);
        btn->setFont(f);
        btn->setStyleSheet(QStringLiteral("QPushButton { background:#2563EB; border:none; border-radius:6px; "
                                          "color:white; padding:0; margin:0; }"
                                          "QPushButton:hover { background:#1D4ED8; }"));
    }

    auto* layout = new QHBoxLayout(wrap);
    layout->setContentsMargins(2, 0, 3, 0);
    layout->setSpacing(6);
    if (control)
        layout->addWidget(control, 1);
    if (btn)
        layout->addWidget(btn, 0, Qt::AlignVCenter);
    return wrap;
}

QString warrantyDisplay(const QVariantMap& w)
{
    const QString label = DatabaseManager::warrantyLabel(w.value(QStringLiteral("duration")).toInt(),
                                                                    w.value(QStringLiteral("duration_type")).toString());
    const QString name = w.value(QStringLiteral("name")).toString();
    if (name == label)
        return name;
    // Both values are filled in one pass, so a name containing "%2" is not expanded again.
    return QStringLiteral("%1 (%2)").arg(name, label);
}

FlowLayout::FlowLayout(QWidget* parent)
    : QLayout(parent)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    // Stops when takeAt returns null on the emptied list. Only the layout items are deleted; their
    // widgets belong to the parent widget.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem* item)
{
    m_items.append(item);
}

int FlowLayout::count() const
{
    return int(m_items.size());
}

QLayoutItem* FlowLayout::itemAt(int index) const
{
    // Null past the end is how Qt's layout code knows to stop iterating.
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

Qt::Orientations FlowLayout::expandingDirections() const
{
    return {};
}

bool FlowLayout::hasHeightForWidth() const
{
    return true;
}

int FlowLayout::heightForWidth(int width) const
{
    return doLayout(QRect(0, 0, width, 0), true);
}

void FlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    doLayout(rect, false);
}

QSize FlowLayout::sizeHint() const
{
    return minimumSize();
}

QSize FlowLayout::minimumSize() const
{
    // The result is the widest and tallest minimum among the items, so the layout can shrink to
    // one item per row. Without items it stays an invalid size.
    QSize size(-1, -1);
    for (const QLayoutItem* item : m_items)
        size = size.expandedTo(item->minimumSize());
    return size;
}

// For widths 40, 50, 30 and heights 20, 30, 20 in a width of 100, the second item starts at 46 and
// ends at 96, the third would end at 132 and moves to y 36, and the height returned is 56.
int FlowLayout::doLayout(const QRect& rect, bool test) const
{
    int x = rect.x();
    int y = rect.y();
    int rowHeight = 0;
    for (QLayoutItem* item : m_items) {
        const QSize hint = item->sizeHint();
        // QRect::right() is one less than the true edge, hence the + 1: an item that fits exactly
        // stays. The rowHeight test keeps an item wider than the whole row from leaving an empty
        // row above it.
        if (x + hint.width() > rect.right() + 1 && rowHeight > 0) {
            x = rect.x();
            y += rowHeight + kGap;
            rowHeight = 0;
        }
        if (!test)
            item->setGeometry(QRect(QPoint(x, y), hint));
        x += hint.width() + kGap;
        rowHeight = std::max(rowHeight, hint.height());
    }
    // Taking off rect.y() makes this a height, not a position; an empty layout gives 0.
    return y + rowHeight - rect.y();
}

} // namespace ItemFormKit
