/*
 * Makes and styles the small widgets of the return screens. The fix functions set a fixed height
 * on a widget and give it a style sheet, which fixField and fixCell assemble from fieldCss under
 * the widget's own class name. The sheets repeat the height as a minimum and maximum, less 2 px
 * for the border, so the two numbers have to change together. The functions that make widgets or
 * layouts hand them back without a parent, and nothing is remembered between calls apart from
 * constant text.
 */
#include "pages/shared/returnkit.h"

#include "pages/shared/listpagekit.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidgetItem>
#include <QVBoxLayout>

#include <algorithm>

namespace ReturnKit {

namespace {

// The selector names the holder, so the transparent background does not spread to the field inside
// it.
const QString kHolderCss = QStringLiteral("QWidget#cellWrap { background: transparent; }");

QString spinButtonRule(const QString& cls)
{
    return QStringLiteral("%1::up-button, %1::down-button { border:none; width:0; height:0; }").arg(cls);
}

QString classOf(const QWidget* w)
{
    // The zero-aware spin boxes have no meta-object of their own, so they style as their base.
    return QString::fromLatin1(w->metaObject()->className());
}

} // namespace

// Built on the first call and kept until the program ends, so callers may hold on to the
// reference.
const QStringList& reasons()
{
    static const QStringList list{QStringLiteral("Damaged Product"), QStringLiteral("Wrong Product"),
                                  QStringLiteral("Warranty Claim"),  QStringLiteral("Expired Product"),
                                  QStringLiteral("Extra Quantity"),  QStringLiteral("Other")};
    return list;
}

QString fieldCss(const QString& cls, int totalH, const QString& padding, bool lineEdit)
{
    // The height given is the outer one: 36 becomes a content height of 34, and the 1 px border
    // above and below brings it back to 36. This holds only while the padding has 0 at the top and
    // bottom.
    QString css = QStringLiteral("%1 { background:#FFFFFF; border:1px solid #D1D5DB; border-radius:8px;     "
                                 "padding:%2; font-size:13px; color:#111827;     min-height:%3px; max-height:%3px; }"
                                 "%1:focus { border:1px solid #2563EB; }"
                                 "%1:disabled { background:#F1F5F9; color:#94A3B8; }")
                      .arg(cls, padding)
                      .arg(totalH - 2);
    // In a Qt style sheet a drop-down that cannot be typed in also matches :read-only, so this
    // grey rule is limited to line edits; otherwise ordinary drop-downs would look switched off.
    if (lineEdit)
        css += QStringLiteral("%1:read-only { background:#F1F5F9; color:#64748B; }").arg(cls);
    return css;
}

void fixField(QWidget* w, bool hasDropDown)
{
    if (!w)
        return;
    w->setFixedHeight(36);
    auto* spin = qobject_cast<QAbstractSpinBox*>(w);
    // A date box is an abstract spin box as well, but it keeps its buttons here because they may
    // open its calendar.
    const bool plainSpin = spin && !qobject_cast<QDateTimeEdit*>(w);
    if (plainSpin)
        spin->setButtonSymbols(QAbstractSpinBox::NoButtons);
    const QString cls = classOf(w);
    // The 26 px at the right keep the text clear of the arrow.
    QString css = fieldCss(cls, 36, hasDropDown ? QStringLiteral("0px 26px 0px 10px") : QStringLiteral("0px 10px"),
                           qobject_cast<QLineEdit*>(w) != nullptr);
    if (plainSpin)
        css += spinButtonRule(cls);
    w->setStyleSheet(css);
}

void fixCell(QWidget* w, bool hasDropDown)
{
    if (!w)
        return;
    w->setFixedHeight(32);
    // Unlike fixField, this takes the buttons away from date boxes too.
    auto* spin = qobject_cast<QAbstractSpinBox*>(w);
    if (spin)
        spin->setButtonSymbols(QAbstractSpinBox::NoButtons);
    const QString cls = classOf(w);
    // The last argument is false even for a line edit, so a read-only one in a cell stays white.
    QString css = fieldCss(cls, 32, hasDropDown ? QStringLiteral("0px 4px 0px 8px") : QStringLiteral("0px 6px"), false);
    // Depends on the exact spelling in fieldCss: if the size there changes, nothing is replaced
    // and cells silently take the field size.
    css.replace(QStringLiteral("font-size:13px"), QStringLiteral("font-size:12px"));
    // The arrow's own box is the only room kept at the right: a padding there as well left a
    // line's choice ("Damaged Product") a third of its box.
    if (hasDropDown && qobject_cast<QComboBox*>(w))
        css += QStringLiteral("QComboBox::drop-down { width:20px; border:none; }");
    if (spin)
        css += spinButtonRule(cls);
    w->setStyleSheet(css);
}

void fixText(QPlainTextEdit* t, int height)
{
    if (!t)
        return;
    t->setFixedHeight(height);
    // The application's own text-box minimum would stretch the box past its height.
    t->setStyleSheet(QStringLiteral("QPlainTextEdit { background:#FFFFFF; border:1px solid #D1D5DB; border-radius:8px; "
                                    "padding:6px 10px; font-size:13px; color:#111827; min-height:%1px; "
                                    "max-height:%1px; }QPlainTextEdit:focus { border:1px solid #2563EB; }")
                         .arg(height - 2));
}

void fixButton(QPushButton* b, int minWidth)
{
    if (!b)
        return;
    b->setFixedHeight(34);
    if (minWidth > 0)
        b->setMinimumWidth(minWidth);
    b->setCursor(Qt::PointingHandCursor);
    QString bg = QStringLiteral("#ffffff"), fg = QStringLiteral("#475569"), border = QStringLiteral("#e2e8f0"),
            hover = QStringLiteral("#f8fafc");
    // The name is read once, during this call, so it has to be set on the button before fixButton
    // runs.
    if (b->objectName() == QLatin1String("btnPrimary")) {
        bg = border = QStringLiteral("#2563eb");
        fg = QStringLiteral("#ffffff");
        hover = QStringLiteral("#1d4ed8");
    } else if (b->objectName() == QLatin1String("btnSuccess")) {
        bg = border = QStringLiteral("#16a34a");
        fg = QStringLiteral("#ffffff");
        hover = QStringLiteral("#15803d");
    }
    // The four colours go in together as %1 to %4, leaving %5 for the height: 32 plus two 1 px
    // borders makes the fixed 34.
    b->setStyleSheet(QStringLiteral("QPushButton { background:%1; color:%2; border:1px solid %3; border-radius:8px; "
                                    "padding:0px 16px; font-size:13px; font-weight:600; min-height:%5px; "
                                    "max-height:%5px; }QPushButton:hover { background:%4; }"
                                    "QPushButton:disabled { background:#e2e8f0; color:#94a3b8; border-color:#e2e8f0; }")
                         .arg(bg, fg, border, hover)
                         .arg(32));
}

QPushButton* stepButton(const QString& text)
{
    auto* b = new QPushButton(text);
    b->setFixedSize(26, 32);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QPushButton { background:#EFF6FF; color:#2563EB; border:1px solid #BFDBFE; "
                                    "border-radius:6px; font-size:15px; font-weight:700; padding:0; min-height:30px; "
                                    "max-height:30px; }QPushButton:hover { background:#DBEAFE; }"
                                    "QPushButton:disabled { background:#F1F5F9; color:#CBD5E1; border-color:#E2E8F0; }"));
    return b;
}

QFrame* makeCard(const QString& name, const QString& border)
{
    auto* f = new QFrame;
    f->setObjectName(name);
    // A label is a QFrame too, so a rule without the name would draw the card's border around each
    // label inside it.
    f->setStyleSheet(
        QStringLiteral("QFrame#%1 { background:#FFFFFF; border:1px solid %2; border-radius:12px; }").arg(name, border));
    return f;
}

QLabel* sectionTitle(const QString& text, const QString& color)
{
    auto* l = new QLabel(text);
    // Plain text shows characters such as < as they are, where the default setting might read them
    // as markup.
    l->setTextFormat(Qt::PlainText);
    l->setStyleSheet(
        QStringLiteral("QLabel { color:%1; font-size:14px; font-weight:700; background:transparent; border:none; }")
            .arg(color));
    return l;
}

QVBoxLayout* labeled(const QString& text, QWidget* field)
{
    // The layout has no owner yet; caption and field get their parent widget once the caller adds
    // it to a layout that sits on one.
    auto* lay = new QVBoxLayout;
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(4);
    auto* caption = new QLabel(text);
    caption->setTextFormat(Qt::PlainText);
    caption->setStyleSheet(QStringLiteral("QLabel { color:#374151; font-size:12px; font-weight:600; "
                                          "background:transparent; border:none; }"));
    lay->addWidget(caption);
    lay->addWidget(field);
    return lay;
}

QWidget* cellWrap(QWidget* w)
{
    auto* holder = new QWidget;
    holder->setObjectName(QStringLiteral("cellWrap"));
    holder->setStyleSheet(kHolderCss);
    auto* lay = new QHBoxLayout(holder);
    lay->setContentsMargins(4, 4, 4, 4);
    // The layout is already installed on the holder, so adding the field makes the holder its
    // parent. The field then goes away with the cell, and cellChild can find it by searching the
    // holder's children.
    lay->addWidget(w);
    return holder;
}

void keepChoicesWhole(QComboBox* box)
{
    ListPageKit::keepChoicesWhole(box);
}

QWidget* qtyCell(QDoubleSpinBox* spin)
{
    auto* holder = new QWidget;
    holder->setObjectName(QStringLiteral("cellWrap"));
    holder->setStyleSheet(kHolderCss);
    auto* lay = new QHBoxLayout(holder);
    lay->setContentsMargins(4, 4, 4, 4);
    lay->setSpacing(3);
    QPushButton* minus = stepButton(QStringLiteral("\u2212"));
    QPushButton* plus = stepButton(QStringLiteral("+"));
    spin->setFixedWidth(58);
    // A stretch at each end keeps the three controls together in the middle of a wide cell.
    lay->addStretch();
    lay->addWidget(minus);
    lay->addWidget(spin);
    lay->addWidget(plus);
    lay->addStretch();
    // A whole unit per click, whatever the box's own step; its range clamps the result.
    QObject::connect(minus, &QPushButton::clicked, spin, [spin] { spin->setValue(spin->value() - 1.0); });
    // With a range of 0 to 3, a value of 2.5 goes to 3, not 3.5. The spin box is the context
    // object, so the connection ends with it.
    QObject::connect(plus, &QPushButton::clicked, spin, [spin] { spin->setValue(spin->value() + 1.0); });
    return holder;
}

QTableWidgetItem* makeItem(const QString& text, Qt::Alignment a)
{
    // The item belongs to the caller until a table takes it through setItem.
    auto* it = new QTableWidgetItem(text);
    it->setTextAlignment(a);
    return it;
}

} // namespace ReturnKit
