/*
 * Gives the warehouse page and its dialogs their appearance, partly through widget settings made
 * here and partly through one style sheet. The two halves meet in names: the code sets object
 * names and the "variant" property, and the sheet's selectors match them, so a name changed on one
 * side stops matching on the other. The functions keep no state. Widgets are made under the parent
 * passed in, which owns them, while a table item has no owner until it is put in a table.
 */
#include "pages/inventory/warehouselook.h"

#include "ui/styleimages.h"

#include <QAbstractItemView>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>

namespace WarehouseLook {

QString fmt(double v, int decimals)
{
    // The locale is fixed, so the separators do not follow the computer's regional settings. The
    // 'f' format keeps large values out of exponent form, and zero with two decimals reads 0.00.
    return QLocale(QLocale::English).toString(v, 'f', decimals);
}

void setVariant(QPushButton* b, const char* variant)
{
    // The sheet's QPushButton[variant="..."] rules match this text. A variant without a rule there
    // leaves the button with the plain QPushButton look.
    b->setProperty("variant", QString::fromLatin1(variant));
    b->setCursor(Qt::PointingHandCursor);
    // A button not yet polished takes its look from the property when it is; only one
    // already on screen is polished again.
    if (b->testAttribute(Qt::WA_WState_Polished)) {
        // Qt does not match property selectors again when a property changes, so without this pair
        // a visible button would keep its former colours.
        b->style()->unpolish(b);
        b->style()->polish(b);
    }
}

void addShadow(QWidget* w)
{
    // setGraphicsEffect takes ownership of the effect and deletes one set earlier, so a second
    // call replaces the shadow and does not stack another on it.
    auto* shadow = new QGraphicsDropShadowEffect(w);
    shadow->setBlurRadius(24);
    shadow->setOffset(0, 4);
    // The alpha of 28 out of 255 makes the shadow about 11 percent opaque.
    shadow->setColor(QColor(15, 23, 42, 28));
    w->setGraphicsEffect(shadow);
}

QFrame* makeCard(const QString& objName, QWidget* parent)
{
    auto* f = new QFrame(parent);
    // The name selects the rule in the page's sheet: "card" gets the white background, border and
    // rounded corners of QFrame#card. With another name the frame has a shadow but not that look.
    f->setObjectName(objName);
    addShadow(f);
    return f;
}

void styleTable(QTableWidget* t, bool selectable)
{
    t->setShowGrid(false);
    t->setAlternatingRowColors(true);
    t->setFrameShape(QFrame::NoFrame);
    // The table takes no keyboard focus, so rows are chosen with the mouse and no focus frame is
    // drawn on a cell.
    t->setFocusPolicy(Qt::NoFocus);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    // With whole-row selection, a selectable table has at most one row chosen.
    // WarehouseWidget::currentWarehouseId depends on that when it takes the row of the first
    // selected item.
    t->setSelectionMode(selectable ? QAbstractItemView::SingleSelection : QAbstractItemView::NoSelection);
    t->verticalHeader()->setVisible(false);
    // The vertical header still sets the row height while hidden, so rows are 42 pixels high.
    t->verticalHeader()->setDefaultSectionSize(42);
    t->horizontalHeader()->setFixedHeight(40);
    t->horizontalHeader()->setHighlightSections(false);
    t->horizontalHeader()->setMinimumSectionSize(60);
    t->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    t->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    t->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
}

QTableWidgetItem* numItem(const QString& text, const QColor& color, bool bold)
{
    // The caller must put the item in a table, which then owns it; until that happens nothing
    // deletes it.
    auto* item = new QTableWidgetItem(text);
    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // An invalid colour, such as a default QColor(), means "no colour of its own": the item keeps
    // the text colour the table gives it.
    if (color.isValid())
        item->setForeground(color);
    if (bold) {
        QFont f = item->font();
        f.setBold(true);
        item->setFont(f);
    }
    return item;
}

Stat makeStat(const QString& title, const QString& accent, QWidget* parent)
{
    Stat s;
    s.frame = new QFrame(parent);
    s.frame->setObjectName(QStringLiteral("statCard"));
    // The selector names the card because QLabel is itself a QFrame: a bare QFrame rule would draw
    // the border and the accent stripe around the title and the figure as well.
    s.frame->setStyleSheet(QStringLiteral("QFrame#statCard{background:#ffffff;border:1px solid #e2e8f0;"
                                          "border-left:4px solid %1;border-radius:10px;}")
                               .arg(accent));
    auto* layout = new QVBoxLayout(s.frame);
    layout->setContentsMargins(14, 10, 14, 10);
    layout->setSpacing(2);
    auto* titleLabel = new QLabel(title.toUpper(), s.frame);
    titleLabel->setObjectName(QStringLiteral("statTitle"));
    // The card shows 0 until the caller writes to this label. The returned struct holds plain
    // pointers, so copying or dropping it does not affect the widgets, which live as long as the
    // parent.
    s.value = new QLabel(QStringLiteral("0"), s.frame);
    s.value->setObjectName(QStringLiteral("statValue"));
    // This inline rule sets the colour alone. The font size stays with the page's sheet, where the
    // "several" property can reduce it from 24 to 15 pixels.
    s.value->setStyleSheet(QStringLiteral("color:%1;").arg(accent));
    layout->addWidget(titleLabel);
    layout->addWidget(s.value);
    return s;
}

QString pageStyleSheet()
{
    // The adjacent literals form one string whose single placeholder, %1, receives the chevron's
    // path at the end; a further percent sign followed by a digit would be taken for a placeholder
    // as well. Order matters among rules of equal weight: the 30-pixel right padding of combo
    // boxes and date fields has to follow the general field padding to override it.
    return QStringLiteral(
        "WarehouseWidget, QStackedWidget > QWidget { background:#f1f5f9; }"
        "QLabel { background:transparent; color:#334155; }"
        "QLabel#pageTitle { font-size:26px; font-weight:800; color:#0f172a; }"
        "QLabel#pageSubtitle { font-size:13px; color:#64748b; }"
        "QLabel#sectionTitle { font-size:15px; font-weight:700; color:#0f172a; }"
        "QLabel#whName { font-size:20px; font-weight:800; color:#0f172a; }"
        "QLabel#whAddress { font-size:13px; color:#64748b; }"
        "QLabel#badge { background:#dbeafe; color:#1d4ed8; border-radius:9px; padding:1px 9px; font-size:12px; "
        "font-weight:700; }"
        "QLabel#statTitle { font-size:11px; font-weight:700; color:#94a3b8; letter-spacing:1px; }"
        "QLabel#statValue { font-size:24px; font-weight:800; }"
        "QLabel#statValue[several=\"true\"] { font-size:15px; }"
        "QFrame#card { background:#ffffff; border:1px solid #e2e8f0; border-radius:14px; }"
        "QFrame#separator { background:#e2e8f0; border:none; }"
        "QLineEdit, QComboBox, QDateEdit, QDoubleSpinBox, QSpinBox, QTextEdit { background:#ffffff; "
        "border:1px solid #cbd5e1; border-radius:8px; padding:8px 10px; color:#0f172a; "
        "selection-background-color:#bfdbfe; }"
        "QLineEdit:hover, QComboBox:hover, QDateEdit:hover, QDoubleSpinBox:hover, QSpinBox:hover, "
        "QTextEdit:hover { border:1px solid #94a3b8; }"
        "QLineEdit:focus, QComboBox:focus, QDateEdit:focus, QDoubleSpinBox:focus, QSpinBox:focus, "
        "QTextEdit:focus { border:1px solid #2563eb; }"
        "QLineEdit:disabled, QComboBox:disabled { background:#f1f5f9; color:#94a3b8; }"
        "QComboBox QAbstractItemView { background:#ffffff; selection-background-color:#dbeafe; "
        "selection-color:#0f172a; }"
        // The arrow of combo boxes and date fields: the program's drawn chevron in a
        // borderless drop-down area, clear of the field's padding.
        "QComboBox, QDateEdit { padding-right:30px; }"
        "QComboBox::drop-down, QDateEdit::drop-down { subcontrol-origin:padding; subcontrol-position:center right; "
        "width:28px; border:none; background:transparent; }"
        "QComboBox::down-arrow, QDateEdit::down-arrow { image:url(%1); width:14px; height:14px; border:none; "
        "margin:0; }"
        "QPushButton { background:#ffffff; color:#334155; border:1px solid #cbd5e1; border-radius:8px; "
        "padding:8px 14px; font-weight:600; }"
        "QPushButton:hover { background:#f1f5f9; }QPushButton:pressed { background:#e2e8f0; }"
        "QPushButton:disabled { background:#f8fafc; color:#cbd5e1; }"
        "QPushButton[variant=\"primary\"] { background:#2563eb; color:#ffffff; border:1px solid #2563eb; }"
        "QPushButton[variant=\"primary\"]:hover { background:#1d4ed8; }"
        "QPushButton[variant=\"primary\"]:pressed { background:#1e40af; }"
        "QPushButton[variant=\"success\"] { background:#16a34a; color:#ffffff; border:1px solid #16a34a; }"
        "QPushButton[variant=\"success\"]:hover { background:#15803d; }"
        "QPushButton[variant=\"success\"]:pressed { background:#166534; }"
        "QPushButton[variant=\"warning\"] { background:#fffbeb; color:#b45309; border:1px solid #fde68a; }"
        "QPushButton[variant=\"warning\"]:hover { background:#fef3c7; }"
        "QPushButton[variant=\"danger\"] { background:#fef2f2; color:#b91c1c; border:1px solid #fecaca; }"
        "QPushButton[variant=\"danger\"]:hover { background:#fee2e2; }"
        "QPushButton[variant=\"ghost\"] { background:#ffffff; color:#334155; border:1px solid #cbd5e1; }"
        "QPushButton[variant=\"ghost\"]:hover { background:#f1f5f9; }"
        "QPushButton[variant=\"danger\"]:disabled, QPushButton[variant=\"ghost\"]:disabled { background:#f8fafc; "
        "color:#cbd5e1; border:1px solid #e2e8f0; }"
        "QPushButton#rowRemove { min-width:30px; max-width:30px; min-height:30px; max-height:30px; padding:0; "
        "border-radius:15px; background:#fef2f2; color:#dc2626; border:none; font-size:12px; font-weight:700; }"
        "QPushButton#rowRemove:hover { background:#fecaca; }"
        "QTableWidget { background:#ffffff; alternate-background-color:#f8fafc; border:1px solid #e2e8f0; "
        "border-radius:10px; gridline-color:transparent; selection-background-color:#dbeafe; "
        "selection-color:#0f172a; }"
        "QTableWidget::item { padding:4px 10px; }"
        "QHeaderView::section { background:#f1f5f9; color:#475569; font-size:12px; font-weight:700; border:none; "
        "border-bottom:1px solid #e2e8f0; padding:0 10px; }"
        "QScrollBar:vertical { width:10px; background:transparent; }"
        "QScrollBar:horizontal { height:10px; background:transparent; }"
        "QScrollBar::handle { background:#cbd5e1; border-radius:4px; min-height:30px; min-width:30px; }"
        "QScrollBar::handle:hover { background:#94a3b8; }"
        "QScrollBar::add-line, QScrollBar::sub-line { width:0; height:0; }"
        "QDialog, QMessageBox { background:#ffffff; }"
        "QCheckBox { color:#334155; spacing:8px; }")
        .arg(StyleImages::chevronDownPath());
}

QString statusColour(const QString& status)
{
    // Lower-casing makes the tests ignore case, and searching inside the text accepts longer
    // forms: "Completed" becomes "completed", contains "complete" and gets the success colour.
    const QString s = status.toLower();
    if (s.contains(QLatin1String("complete")) || s.contains(QLatin1String("done")) || s.contains(QLatin1String("received")))
        return QString::fromLatin1(kSuccess);
    if (s.contains(QLatin1String("cancel")) || s.contains(QLatin1String("reject")) || s.contains(QLatin1String("fail")))
        return QString::fromLatin1(kDanger);
    // Whatever matched neither group, an empty status included, gets the warning colour.
    return QString::fromLatin1(kWarning);
}

} // namespace WarehouseLook
