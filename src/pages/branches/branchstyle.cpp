/*
 * Builds the shared look of the branch pages: one style sheet, small factories for the widgets it
 * styles, and the role check that guards changes. The sheet finds its targets by object name and
 * by the "kind" property, so the names the factories set and the selectors in branchDialogStyle
 * have to change together. A factory's result shows its full look once it sits under a window that
 * carries the sheet; the stat colour and the status pill bring their own styles. Widgets go to the
 * parent passed in, which then owns them.
 */
#include "pages/branches/branchstyle.h"

#include "auth/rolemanager.h"
#include "ui/dialogs.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QFrame>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace BranchStyle {

namespace {
// Free functions have no class to take a translation context from, so the texts here are looked up
// under "BranchManager". A text without a translation comes back as it was passed.
QString tr(const char* text)
{
    return QCoreApplication::translate("BranchManager", text);
}
} // namespace

// Rules with a # match an object name, those with [kind="..."] match a button's property, and the
// plain type rules reach every widget of that type below the window that carries the sheet. The 24
// px radius of heroIcon is half of the 48 px square makeHero gives it, which makes it a circle.
QString branchDialogStyle()
{
    return QStringLiteral(
        "QDialog { background:#f1f5f9; }"
        "QLabel { color:#334155; font-size:13px; background:transparent; }"
        "QFrame#hero { border:none; border-radius:14px; background:qlineargradient(x1:0, y1:0, x2:1, y2:1, "
        "stop:0 #0f766e, stop:0.55 #0d9488, stop:1 #14b8a6); }"
        "QLabel#heroIcon { background:rgba(255,255,255,0.20); border-radius:24px; font-size:24px; color:white; }"
        "QLabel#heroTitle { color:white; font-size:20px; font-weight:700; }"
        "QLabel#heroSub { color:#ccfbf1; font-size:12px; }"
        "QFrame#stat, QFrame#card { background:white; border:1px solid #e2e8f0; border-radius:12px; }"
        "QLabel#statValue { font-size:24px; font-weight:800; }"
        "QLabel#statCap { color:#64748b; font-size:11px; font-weight:600; }"
        "QLabel#cardTitle { color:#0f172a; font-size:15px; font-weight:700; }"
        "QLabel#cardHint, QLabel#statusLine { color:#64748b; font-size:12px; }"
        "QLabel#fieldLabel { color:#475569; font-size:12px; font-weight:600; }"
        "QLabel#empty { color:#94a3b8; font-size:14px; }"
        "QLineEdit, QComboBox { background:#f8fafc; border:1px solid #cbd5e1; border-radius:8px; "
        "padding:8px 10px; font-size:13px; color:#0f172a; min-height:20px; }"
        "QLineEdit:focus, QComboBox:focus { border:1.5px solid #0d9488; background:white; }"
        "QComboBox::drop-down { width:22px; border:none; }"
        "QCheckBox { color:#334155; font-size:13px; spacing:8px; }"
        "QTableWidget { background:white; border:1px solid #e2e8f0; border-radius:10px; "
        "gridline-color:transparent; font-size:13px; color:#0f172a; outline:none; "
        "selection-background-color:#ccfbf1; selection-color:#134e4a; }"
        "QTableWidget::item { padding:6px 10px; border-bottom:1px solid #f1f5f9; }"
        "QTableWidget::item:hover { background:#f0fdfa; }"
        "QHeaderView::section { background:#f8fafc; color:#475569; font-size:12px; font-weight:700; "
        "border:none; border-bottom:2px solid #e2e8f0; padding:10px 12px; text-align:left; }"
        "QTableCornerButton::section { background:#f8fafc; border:none; }"
        "QPushButton { border-radius:8px; padding:9px 18px; font-size:13px; font-weight:600; min-height:20px; }"
        "QPushButton:disabled { background:#f1f5f9; color:#94a3b8; border:1px solid #e2e8f0; }"
        "QPushButton[kind=\"primary\"] { background:#0d9488; color:white; border:1px solid #0d9488; }"
        "QPushButton[kind=\"primary\"]:hover { background:#0f766e; border:1px solid #0f766e; }"
        "QPushButton[kind=\"secondary\"] { background:white; color:#0f766e; border:1px solid #99f6e4; }"
        "QPushButton[kind=\"secondary\"]:hover { background:#f0fdfa; border:1px solid #0d9488; }"
        "QPushButton[kind=\"danger\"] { background:white; color:#dc2626; border:1px solid #fecaca; }"
        "QPushButton[kind=\"danger\"]:hover { background:#fef2f2; border:1px solid #ef4444; }"
        "QPushButton[kind=\"ghost\"] { background:white; color:#475569; border:1px solid #cbd5e1; }"
        "QPushButton[kind=\"ghost\"]:hover { background:#f1f5f9; }"
        "QScrollBar:vertical { background:transparent; width:10px; margin:2px; }"
        "QScrollBar::handle:vertical { background:#cbd5e1; border-radius:4px; min-height:30px; }"
        "QScrollBar::handle:vertical:hover { background:#94a3b8; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height:0px; }");
}

// A kind the sheet doesn't know matches none of the [kind] rules, and the button keeps just the
// general QPushButton shape.
QPushButton* styledButton(const QString& text, const char* kind, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    // Set before the button is first shown: Qt evaluates property selectors when it polishes a
    // widget, so changing "kind" later has no visible effect until the style is polished again.
    button->setProperty("kind", QString::fromLatin1(kind));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QFrame* makeCard(QWidget* parent)
{
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("card"));
    return card;
}

QLabel* fieldLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("fieldLabel"));
    return label;
}

// The icon keeps a fixed square on the left and the text column takes the remaining width through
// its stretch of 1, so a long subtitle wraps instead of widening the banner.
QFrame* makeHero(QWidget* parent, const QString& icon, const QString& title, const QString& subtitle)
{
    auto* hero = new QFrame(parent);
    hero->setObjectName(QStringLiteral("hero"));
    auto* row = new QHBoxLayout(hero);
    row->setContentsMargins(20, 16, 20, 16);
    row->setSpacing(14);

    auto* iconLabel = new QLabel(icon, hero);
    iconLabel->setObjectName(QStringLiteral("heroIcon"));
    iconLabel->setFixedSize(48, 48);
    iconLabel->setAlignment(Qt::AlignCenter);
    row->addWidget(iconLabel);

    // Created without a parent on purpose: addLayout below hands it to the row, which then owns
    // it.
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    auto* titleLabel = new QLabel(title, hero);
    titleLabel->setObjectName(QStringLiteral("heroTitle"));
    // Branch names from the server appear in titles; they stay text.
    titleLabel->setTextFormat(Qt::PlainText);
    auto* subLabel = new QLabel(subtitle, hero);
    subLabel->setObjectName(QStringLiteral("heroSub"));
    subLabel->setTextFormat(Qt::PlainText);
    subLabel->setWordWrap(true);
    column->addWidget(titleLabel);
    column->addWidget(subLabel);
    row->addLayout(column, 1);
    return hero;
}

// The figure starts at "0" and is changed later through the label handed back in valueOut. That
// label belongs to the returned frame, so the pointer is good for as long as the frame lives; pass
// null when the figure won't be updated.
QFrame* makeStat(QWidget* parent, const QString& caption, const QString& color, QLabel** valueOut)
{
    auto* stat = new QFrame(parent);
    stat->setObjectName(QStringLiteral("stat"));
    auto* column = new QVBoxLayout(stat);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(0);
    auto* value = new QLabel(QStringLiteral("0"), stat);
    value->setObjectName(QStringLiteral("statValue"));
    // The colour differs from stat to stat, so it is set on the label itself; a widget's own sheet
    // wins over the one inherited from the window.
    value->setStyleSheet(QStringLiteral("QLabel#statValue { color:%1; }").arg(color));
    auto* cap = new QLabel(caption.toUpper(), stat);
    cap->setObjectName(QStringLiteral("statCap"));
    column->addWidget(value);
    column->addWidget(cap);
    if (valueOut)
        *valueOut = value;
    return stat;
}

// Letter case is ignored but nothing else is: "ACTIVE" counts as active, while an empty status or
// one with spaces around it does not.
bool isActiveStatus(const QString& status)
{
    return status.compare(QLatin1String("Active"), Qt::CaseInsensitive) == 0;
}

// Shows the status text as it was given and picks green or red by isActiveStatus, so every status
// other than "Active" gets the red pill.
QWidget* statusBadge(const QString& status, QWidget* parent)
{
    auto* holder = new QWidget(parent);
    // Without this the badge would take the click and the table row under it would not be
    // selected.
    holder->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(10, 0, 0, 0);
    auto* pill = new QLabel(QStringLiteral("●  ") + status, holder);
    pill->setTextFormat(Qt::PlainText);
    pill->setStyleSheet(isActiveStatus(status)
                            ? QStringLiteral("QLabel { background:#dcfce7; color:#15803d; border-radius:10px; "
                                             "padding:3px 12px; font-size:12px; font-weight:700; }")
                            : QStringLiteral("QLabel { background:#fee2e2; color:#b91c1c; border-radius:10px; "
                                             "padding:3px 12px; font-size:12px; font-weight:700; }"));
    // The pill's width from its own font and padding (bold 12 px, 12 a side): laid out
    // before the window's style reaches it, its size hint alone leaves the text cut
    // ("● Acti").
    QFont pillFont = pill->font();
    pillFont.setPixelSize(12);
    pillFont.setBold(true);
    // The 24 is the 12 px padding on both sides and the 6 is slack. A text 60 px wide gives a pill
    // of 60 + 24 + 6 = 90 px, and a holder of 10 + 90 + 12 = 112 px.
    pill->setMinimumWidth(QFontMetrics(pillFont).horizontalAdvance(pill->text()) + 24 + 6);
    // The cell is as wide as the badge: its margin, the pill and room on the right.
    holder->setMinimumWidth(10 + pill->minimumWidth() + 12);
    row->addWidget(pill);
    row->addStretch();
    return holder;
}

// Makes the table a read-only list in which a click picks one whole row. Columns and their widths
// are left to the caller.
void setupTable(QTableWidget* table)
{
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setShowGrid(false);
    table->setAlternatingRowColors(false);
    table->setFocusPolicy(Qt::NoFocus);
    table->verticalHeader()->setVisible(false);
    // Rows are 46 px high, which leaves room for cell widgets such as the status badge.
    table->verticalHeader()->setDefaultSectionSize(46);
    table->horizontalHeader()->setHighlightSections(false);
    table->setCursor(Qt::PointingHandCursor);
}

// Asks the role manager on each call and keeps no copy of the answer, so a role changed in the
// meantime counts at once.
bool canManageBranches()
{
    return RoleManager::instance().isAdminLike();
}

// Silent when the user may go on; otherwise it shows the warning and returns false, and the caller
// has to stop there.
bool requireBranchManager(QWidget* parent)
{
    if (canManageBranches())
        return true;
    Dialogs::warning(parent, tr("Permission denied"), tr("Only the owner or an administrator can manage branches."));
    return false;
}

} // namespace BranchStyle
