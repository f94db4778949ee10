/*
 * Builds and styles the widgets of the installment pages and works out the amounts of one product
 * line. The builders return new widgets that belong to the caller until a parent or layout takes
 * them, and cards hand out their value labels through optional pointers. The stylers change a
 * widget the caller already has and do nothing on null. Status colours come from one constant
 * table, searched by statusColors and drawn by statusPill. Nothing is remembered between calls, so
 * the functions can be used in any order.
 */
#include "pages/installment/installmentui.h"

#include "pages/shared/customerpricing.h"
#include "ui/languagemanager.h"
#include "ui/phrasebook.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QCompleter>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace InstUi {

namespace {

// The common start of the buttons below. The cursor is set in code because Qt style sheets have no
// cursor property. No parent is given, so the caller must place the button in a layout or delete
// it.
QPushButton* pointingButton(const QString& text)
{
    auto* button = new QPushButton(text);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// Holds plain pointers to string literals, which live as long as the program, so the table needs
// no construction at start-up.
struct InstStatusColor
{
    const char* status;
    const char* background;
    const char* foreground;
};

// Keyed by the stored English status, matched exactly and with letter case. The words must stay
// ASCII, since they are compared as Latin-1. A status without a row gets the neutral grey of
// statusColors.
const InstStatusColor kInstStatusColors[] = {
    {"Active", "#DBEAFE", "#1D4ED8"},    {"Overdue", "#FEE2E2", "#B91C1C"},   {"Completed", "#DCFCE7", "#15803D"},
    {"Paid", "#DCFCE7", "#15803D"},      {"Partial", "#FEF3C7", "#B45309"},   {"Due Today", "#FEF3C7", "#B45309"},
    {"Due Soon", "#E0F2FE", "#0369A1"},  {"Cancelled", "#F3F4F6", "#6B7280"},
};

} // namespace

// ---- Buttons ----------------------------------------------------------------------------

QPushButton* primaryButton(const QString& text, int minWidth)
{
    QPushButton* button = pointingButton(text);
    button->setFixedHeight(34);
    // Zero means no minimum: the button is then as wide as its text and padding ask for.
    if (minWidth != 0)
        button->setMinimumWidth(minWidth);
    button->setStyleSheet(QStringLiteral(
        "QPushButton { background:#2563EB; color:#FFFFFF; border:none; border-radius:8px; padding:0 18px; "
        "font-size:13px; font-weight:700; }QPushButton:hover { background:#1D4ED8; }"
        "QPushButton:pressed { background:#1E40AF; }QPushButton:disabled { background:#CBD5E1; color:#F8FAFC; }"));
    return button;
}

QPushButton* outlineButton(const QString& text, const QString& textColor, const QString& borderColor,
                           const QString& hoverColor)
{
    QPushButton* button = pointingButton(text);
    button->setFixedHeight(34);
    // The sheet comes from a function of its own, which can also recolour a button that already
    // exists.
    button->setStyleSheet(outlineButtonStyle(textColor, borderColor, hoverColor));
    return button;
}

QString outlineButtonStyle(const QString& textColor, const QString& borderColor, const QString& hoverColor)
{
    // The three values are filled in by a single arg call, in the order text, border, hover
    // background. The disabled colours are fixed, so a disabled button looks the same whatever
    // colours were passed.
    return QStringLiteral("QPushButton { background:#FFFFFF; color:%1; border:1px solid %2; border-radius:8px; "
                          "padding:0 14px; font-size:13px; font-weight:600; }QPushButton:hover { background:%3; }"
                          "QPushButton:disabled { color:#CBD5E1; border-color:#E2E8F0; }")
        .arg(textColor, borderColor, hoverColor);
}

QPushButton* footerButton(const QString& text, int minWidth)
{
    QPushButton* button = pointingButton(text);
    button->setFixedHeight(34);
    button->setMinimumWidth(minWidth);
    button->setStyleSheet(QStringLiteral(
        "QPushButton { background:#fff; color:#475569; border:1px solid #e2e8f0; border-radius:8px;  padding:0 16px; "
        "font-size:13px; font-weight:600; }QPushButton:hover { background:#f8fafc; border-color:#cbd5e1; }"
        "QPushButton:disabled { color:#cbd5e1; }"));
    return button;
}

QPushButton* chipButton(const QString& text)
{
    QPushButton* button = pointingButton(text);
    // Checkable gives the chip the state that the :checked rule paints blue. Chips are not grouped
    // here: where only one may be on, the caller has to uncheck the others or use a button group.
    button->setCheckable(true);
    button->setFixedHeight(30);
    button->setStyleSheet(QStringLiteral(
        "QPushButton { background:#FFFFFF; color:#475569; border:1px solid #E2E8F0; border-radius:15px; "
        "padding:0 14px; font-size:12px; font-weight:600; }QPushButton:hover { background:#F8FAFC; "
        "border-color:#CBD5E1; }QPushButton:checked { background:#2563EB; color:#FFFFFF; border-color:#2563EB; }"));
    return button;
}

QPushButton* stepButton(const QString& text)
{
    QPushButton* button = pointingButton(text);
    button->setFixedSize(26, 30);
    // A height in a Qt sheet counts the content without the border: 28 plus 1 above and 1 below
    // makes the fixed 30. Stating it here also overrides a taller minimum from a sheet on a parent
    // widget.
    button->setStyleSheet(QStringLiteral(
        "QPushButton { background:#EFF6FF; color:#2563EB; border:1px solid #BFDBFE; border-radius:6px; "
        "font-size:15px; font-weight:700; padding:0; min-height:28px; max-height:28px; }"
        "QPushButton:hover { background:#DBEAFE; }QPushButton:disabled { background:#F1F5F9; color:#CBD5E1; "
        "border-color:#E2E8F0; }"));
    return button;
}

QPushButton* deleteIconButton()
{
    QPushButton* button = pointingButton(QStringLiteral("\U0001F5D1"));
    // The button shows only a glyph, so the tooltip is its only wording.
    button->setToolTip(QStringLiteral("Delete this product"));
    button->setFixedSize(40, 30);
    button->setStyleSheet(QStringLiteral(
        "QPushButton { background:#FFF1F2; color:#dc2626; border:1px solid #FECACA; border-radius:6px; "
        "font-size:16px; padding:0; min-height:28px; max-height:28px; }"
        "QPushButton:hover { background:#FEE2E2; border-color:#FCA5A5; }"));
    return button;
}

QPushButton* plusSquareButton(const QString& toolTip)
{
    QPushButton* button = pointingButton(QStringLiteral("+"));
    button->setFixedSize(36, 36);
    button->setToolTip(toolTip);
    button->setStyleSheet(QStringLiteral("QPushButton { background:#2563eb; color:white; border:none; "
                                         "border-radius:10px;  font-size:20px; font-weight:700; }"
                                         "QPushButton:hover { background:#1d4ed8; }"));
    return button;
}

QString actionToggleStyle()
{
    // The open look hangs on a dynamic property named "open". Qt does not look at property
    // selectors again when the property changes, so whoever sets it must also repolish the button
    // or set the sheet again. The last rule hides the arrow Qt draws on a button that has a menu.
    return QStringLiteral(
        "QPushButton { background:#EFF6FF; color:#1D4ED8; border:1px solid #BFDBFE; border-radius:7px; "
        "font-size:12px; font-weight:700; padding:0 10px; }QPushButton:hover { background:#DBEAFE; "
        "border-color:#93C5FD; }QPushButton[open=\"true\"] { background:#2563EB; color:#FFFFFF; "
        "border-color:#2563EB; }QPushButton::menu-indicator { image:none; width:0px; }");
}

QString actionMenuStyle()
{
    // The disabled rule stands after the selected one. Both weigh the same and the later wins, so
    // an entry that is both keeps its grey text.
    return QStringLiteral(
        "QMenu { background:#FFFFFF; border:1px solid #E2E8F0; border-radius:8px; padding:6px; }"
        "QMenu::item { padding:8px 22px 8px 12px; border-radius:6px; font-size:13px; color:#1E293B; }"
        "QMenu::item:selected { background:#EFF6FF; color:#1D4ED8; }QMenu::item:disabled { color:#CBD5E1; }"
        "QMenu::separator { height:1px; background:#E2E8F0; margin:5px 8px; }");
}

// ---- Labels, pills and cards --------------------------------------------------------------

QLabel* fieldLabel(const QString& text, bool required)
{
    // Captions are the page's own words; only they are shown as rich text.
    auto* label = new QLabel(required ? text.toHtmlEscaped() + QStringLiteral(" <span style='color:#dc3545'>*</span>")
                                      : text.toHtmlEscaped());
    // Set for captions without a star too, because the text is escaped in both cases and plain
    // format would show the escapes themselves.
    label->setTextFormat(Qt::RichText);
    label->setStyleSheet(QStringLiteral(
        "QLabel { color:#374151; font-size:12px; font-weight:600; background:transparent; border:none; }"));
    return label;
}

QLabel* sectionTitle(const QString& text, const QString& color)
{
    auto* label = new QLabel(text);
    // Plain format keeps QLabel from guessing: text that looks like markup is shown as typed. The
    // value labels below do the same.
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(
        QStringLiteral("QLabel { color:%1; font-size:14px; font-weight:700; background:transparent; border:none; }")
            .arg(color));
    return label;
}

QLabel* pill(const QString& text, const QString& background, const QString& foreground, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setFixedHeight(22);
    // Maximum makes the text's own width the upper limit, so the pill does not stretch across a
    // wide cell. The radius of 11 is half the height of 22, which rounds the ends fully.
    label->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    label->setStyleSheet(QStringLiteral("QLabel { background:%1; color:%2; border-radius:11px; padding:0 11px; "
                                        "font-size:11px; font-weight:700; }")
                             .arg(background, foreground));
    return label;
}

void groupMoney(QDoubleSpinBox* spin)
{
    if (!spin)
        return;
    // The locale is fixed so that amounts look alike on every computer: with two decimals,
    // 1234567.5 shows as 1,234,567.50 whatever the system's region.
    QLocale english(QLocale::English, QLocale::UnitedStates);
    english.setNumberOptions(QLocale::DefaultNumberOptions);
    spin->setLocale(english);
    // Both settings are needed. The locale supplies the comma, but a spin box strips it unless
    // this flag, off by default, is on.
    spin->setGroupSeparatorShown(true);
}

QWidget* statusPill(const QString& status)
{
    QString background;
    QString foreground;
    // Must be given the stored status, before translation: a translated word matches no row of the
    // table and would come out grey.
    statusColors(status, &background, &foreground);
    // The colours follow the stored word; the pill shows it in the window's language. Its
    // colour already says the money is owed, so in Bangla an overdue pill is the one word
    // (the shared phrase adds "বকেয়া" and takes the room the amounts need).
    const QString shown = LanguageManager::bengaliInForce() && status == QLatin1String("Overdue")
                              ? QStringLiteral("মেয়াদোত্তীর্ণ")
                              : Phrasebook::shownOnlyText(status);
    // The pill is made without a parent; the layout inside centered() gives it one, so deleting
    // the returned host deletes the pill as well.
    return centered(pill(shown, background, foreground, nullptr), Qt::AlignCenter);
}

QWidget* centered(QWidget* widget, Qt::Alignment alignment)
{
    // A widget placed directly in a table cell is stretched to fill it. The host takes that
    // stretch instead and the widget inside keeps its own size.
    auto* host = new QWidget;
    // Lets the row's colour, striping and selection show through. A sheet without a selector
    // reaches the children too, so a child that needs a background must set it in its own sheet,
    // as pill() does.
    host->setStyleSheet(QStringLiteral("background:transparent;"));
    auto* row = new QHBoxLayout(host);
    row->setContentsMargins(6, 0, 6, 0);
    // Passing an alignment is what stops the layout from stretching the widget over the whole row.
    row->addWidget(widget, 0, alignment);
    return host;
}

QFrame* makeCard(const QString& objectName, const QString& borderColor)
{
    auto* card = new QFrame;
    card->setObjectName(objectName);
    // The selector names the object because QLabel is itself a QFrame: a bare QFrame rule would
    // draw the border round each label in the card as well. The name must therefore be a valid
    // selector word, and renaming the card later drops its look.
    card->setStyleSheet(QStringLiteral("QFrame#%1 { background:#FFFFFF; border:1px solid %2; border-radius:12px; }")
                            .arg(objectName, borderColor));
    return card;
}

QFrame* headerChip(const QString& icon, const QString& caption, QLabel** valueOut)
{
    auto* chip = new QFrame;
    chip->setObjectName(QStringLiteral("hdrChip"));
    chip->setStyleSheet(
        QStringLiteral("QFrame#hdrChip { background:#F8FBFF; border:1px solid #D7E6FB; border-radius:10px; }"));
    auto* row = new QHBoxLayout(chip);
    row->setContentsMargins(10, 5, 14, 5);
    row->setSpacing(8);
    auto* iconLabel = new QLabel(icon, chip);
    iconLabel->setStyleSheet(QStringLiteral("QLabel { color:#2563EB; font-size:16px; background:transparent; }"));
    row->addWidget(iconLabel);
    auto* column = new QVBoxLayout;
    column->setSpacing(0);
    column->setContentsMargins(0, 0, 0, 0);
    auto* captionLabel = new QLabel(caption, chip);
    captionLabel->setStyleSheet(
        QStringLiteral("QLabel { color:#64748B; font-size:10px; font-weight:600; background:transparent; }"));
    // The dash stands until the caller writes a value. The label is a child of the chip, so the
    // pointer handed out is good only while the chip lives.
    auto* value = new QLabel(QStringLiteral("—"), chip);
    value->setTextFormat(Qt::PlainText);
    value->setStyleSheet(
        QStringLiteral("QLabel { color:#1E3A8A; font-size:13px; font-weight:700; background:transparent; }"));
    column->addWidget(captionLabel);
    column->addWidget(value);
    row->addLayout(column);
    if (valueOut)
        *valueOut = value;
    return chip;
}

// Like headerChip, but larger, with a tinted icon and a second line under the value. That line
// starts empty, and both out pointers may be null when the caller has nothing to update.
QFrame* statCard(const QString& icon, const QString& title, const QString& accent, const QString& accentBackground,
                 QLabel** valueOut, QLabel** subOut, QWidget* parent)
{
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("instStatCard"));
    card->setStyleSheet(QStringLiteral(
        "QFrame#instStatCard { background:#FFFFFF; border:1px solid #E2E8F0; border-radius:14px; }"));
    card->setMinimumHeight(92);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(14);
    auto* iconLabel = new QLabel(icon, card);
    iconLabel->setFixedSize(46, 46);
    iconLabel->setAlignment(Qt::AlignCenter);
    // The background goes first here, although the function takes the accent first.
    iconLabel->setStyleSheet(QStringLiteral("QLabel { background:%1; color:%2; border-radius:12px; font-size:22px; }")
                                 .arg(accentBackground, accent));
    row->addWidget(iconLabel);
    auto* column = new QVBoxLayout;
    column->setSpacing(1);
    auto* titleLabel = new QLabel(title, card);
    titleLabel->setStyleSheet(
        QStringLiteral("QLabel { color:#64748B; font-size:12px; font-weight:600; background:transparent; }"));
    auto* value = new QLabel(QStringLiteral("—"), card);
    value->setTextFormat(Qt::PlainText);
    value->setStyleSheet(
        QStringLiteral("QLabel { color:#0F172A; font-size:22px; font-weight:800; background:transparent; }"));
    auto* sub = new QLabel(card);
    sub->setTextFormat(Qt::PlainText);
    sub->setStyleSheet(QStringLiteral("QLabel { color:#94A3B8; font-size:11px; background:transparent; }"));
    column->addWidget(titleLabel);
    column->addWidget(value);
    column->addWidget(sub);
    // The stretch gives the text column all the width left beside the fixed 46 px icon.
    row->addLayout(column, 1);
    if (valueOut)
        *valueOut = value;
    if (subOut)
        *subOut = sub;
    return card;
}

void statusColors(const QString& status, QString* background, QString* foreground)
{
    // The neutral pair is set first and replaced only on a match, so both outputs always get a
    // colour. "Partial" gives #FEF3C7 and #B45309; "partial" or an empty status keeps the greys.
    QString bg = QStringLiteral("#F1F5F9");
    QString fg = QStringLiteral("#475569");
    for (const InstStatusColor& c : kInstStatusColors) {
        if (status == QLatin1String(c.status)) {
            bg = QLatin1String(c.background);
            fg = QLatin1String(c.foreground);
            break;
        }
    }
    // Each output is optional, so a caller may ask for one colour alone.
    if (background)
        *background = bg;
    if (foreground)
        *foreground = fg;
}

// ---- Fields and tables ----------------------------------------------------------------

void styleField(QWidget* widget)
{
    if (!widget)
        return;
    widget->setFixedHeight(36);
    // The widget's class name becomes the selector, so one template serves line edits, combo boxes
    // and spin boxes, and the rules do not spill onto child widgets of other classes.
    const QString cls = QString::fromLatin1(widget->metaObject()->className());
    auto* spin = qobject_cast<QAbstractSpinBox*>(widget);
    // QDateEdit also derives from QAbstractSpinBox. It is left out so that it keeps its buttons,
    // which include the calendar arrow when the popup is on.
    const bool plainSpin = spin && !qobject_cast<QDateEdit*>(widget);
    if (plainSpin)
        spin->setButtonSymbols(QAbstractSpinBox::NoButtons);
    // %1 is the class name and %2 the content height: 34 plus the 1 px border above and below
    // makes the fixed 36. Change the two heights together.
    QString sheet = QStringLiteral("%1 { background:#FFFFFF; border:1px solid #D1D5DB; border-radius:8px;     "
                                   "padding:0px 10px; font-size:13px; color:#111827;     min-height:%2px; "
                                   "max-height:%2px; }%1:focus { border:1px solid #2563EB; }"
                                   "%1:disabled { background:#F1F5F9; color:#94A3B8; }")
                        .arg(cls)
                        .arg(34);
    // Added only for line edits, so that a read-only field looks different from one that can be
    // typed in.
    if (qobject_cast<QLineEdit*>(widget))
        sheet += QStringLiteral("%1:read-only { background:#F1F5F9; color:#64748B; }").arg(cls);
    if (plainSpin)
        sheet += QStringLiteral("%1::up-button, %1::down-button { border:none; width:0; height:0; }").arg(cls);
    widget->setStyleSheet(sheet);
}

void styleCellSpin(QDoubleSpinBox* spin, int width)
{
    if (!spin)
        return;
    // Smaller than styleField so that it fits a table row: 28 px of content plus two borders gives
    // this 30.
    spin->setFixedSize(width, 30);
    spin->setButtonSymbols(QAbstractSpinBox::NoButtons);
    spin->setAlignment(Qt::AlignCenter);
    spin->setStyleSheet(QStringLiteral(
        "QDoubleSpinBox { background:#fff; border:1px solid #D1D5DB; border-radius:6px; padding:0px 6px; "
        "font-size:12px; color:#111827; min-height:28px; max-height:28px; }"
        "QDoubleSpinBox:focus { border:1px solid #2563EB; }"
        "QDoubleSpinBox:disabled { background:#F1F5F9; color:#94A3B8; }"));
}

void styleDataTable(QTableWidget* table, const QString& objectName)
{
    if (!table)
        return;
    // The sheet below finds the table by this name, so both must get the same value, and changing
    // the name afterwards loses the styling.
    table->setObjectName(objectName);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->setVisible(false);
    table->setAlternatingRowColors(true);
    table->setShowGrid(false);
    // Without focus no dotted frame is drawn round the clicked cell. Clicks still select rows, but
    // the arrow keys do not move the selection.
    table->setFocusPolicy(Qt::NoFocus);
    table->setStyleSheet(QStringLiteral(
        "QTableWidget#%1 { background:#ffffff; border:1px solid #e8edf3; border-radius:10px; font-size:12px; "
        "gridline-color:transparent; }QTableWidget#%1 QHeaderView::section { background:#f0f7ff; color:#1e40af; "
        "padding:6px 8px; font-size:11px; font-weight:700; border:none; border-bottom:1px solid #cfe2ff; }"
        "QTableWidget#%1::item:selected { background:#dbeafe; color:#1e3a8a; }")
                             .arg(objectName));
}

void styleListTable(QTableWidget* table, const QString& objectName, int rowHeight)
{
    if (!table)
        return;
    table->setObjectName(objectName);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    // One row at a time, unlike styleDataTable, which leaves the selection mode as it is.
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setAlternatingRowColors(true);
    table->setShowGrid(false);
    // Rows have a set height, so long text is cut with an ellipsis on one line instead of wrapping
    // out of sight.
    table->setWordWrap(false);
    table->setFocusPolicy(Qt::NoFocus);
    // By default a table scrolls sideways a whole column per step, which jumps when columns are
    // wide.
    table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    table->verticalHeader()->setVisible(false);
    table->verticalHeader()->setDefaultSectionSize(rowHeight);
    // Kept 6 px under the default height, so a rowHeight of 46 allows rows down to 40.
    table->verticalHeader()->setMinimumSectionSize(rowHeight - 6);
    QHeaderView* header = table->horizontalHeader();
    header->setHighlightSections(false);
    // The last column is not widened to fill the table; spare width goes where the caller's own
    // column settings send it.
    header->setStretchLastSection(false);
    header->setMinimumSectionSize(48);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setFixedHeight(40);
    table->setStyleSheet(QStringLiteral(
        "QTableWidget#%1 { background:#FFFFFF; alternate-background-color:#FAFBFD; border:1px solid #E2E8F0; "
        "border-radius:12px; font-size:13px; color:#0F172A; gridline-color:transparent; outline:0; }"
        "QTableWidget#%1::item { padding:0 0px; border-bottom:1px solid #EEF2F7; }"
        "QTableWidget#%1::item:hover { background:#F1F5FF; }"
        "QTableWidget#%1::item:selected { background:#E8F0FE; color:#0F172A; }"
        "QTableWidget#%1 QHeaderView::section { background:#F1F5F9; color:#475569; padding:0 4px; font-size:11px; "
        "font-weight:700; border:none; border-bottom:1px solid #E2E8F0; }"
        "QTableWidget#%1 QTableCornerButton::section { background:#F1F5F9; border:none; }"
        "QTableWidget#%1 QScrollBar:vertical { background:#F1F5F9; width:9px; margin:2px; border-radius:4px; }"
        "QTableWidget#%1 QScrollBar:horizontal { background:#F1F5F9; height:9px; margin:2px; border-radius:4px; }"
        "QTableWidget#%1 QScrollBar::handle:vertical { background:#CBD5E1; border-radius:4px; min-height:30px; }"
        "QTableWidget#%1 QScrollBar::handle:horizontal { background:#CBD5E1; border-radius:4px; min-width:30px; }"
        "QTableWidget#%1 QScrollBar::add-line, QTableWidget#%1 QScrollBar::sub-line { width:0; height:0; }")
                             .arg(objectName));
}

void makeSearchableCombo(QComboBox* combo, const QString& placeholder)
{
    if (!combo)
        return;
    // Must come first: lineEdit() is null until the combo is editable.
    combo->setEditable(true);
    // Enter on unknown text would otherwise add that text to the list as a new item.
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->setMaxVisibleItems(12);
    QLineEdit* edit = combo->lineEdit();
    edit->setPlaceholderText(placeholder);
    edit->setClearButtonEnabled(true);
    // Works on the combo's own model, so items added later are found without further setup. A
    // model set on the combo afterwards would not be. The combo is the parent and deletes the
    // completer.
    auto* completer = new QCompleter(combo->model(), combo);
    completer->setCompletionColumn(combo->modelColumn());
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    // Matches anywhere in the text, so typing "ice" offers "Rice".
    completer->setFilterMode(Qt::MatchContains);
    completer->setCompletionMode(QCompleter::PopupCompletion);
    completer->setMaxVisibleItems(10);
    combo->setCompleter(completer);
    // Runs on Enter and when the field loses focus, and makes sure the text left behind is that of
    // a real item.
    QObject::connect(edit, &QLineEdit::editingFinished, combo, [combo] {
        const QString typed = combo->lineEdit()->text().trimmed();
        // MatchFixedString compares the whole text, ignoring letter case.
        const int found = typed.isEmpty() ? -1 : combo->findText(typed, Qt::MatchFixedString);
        // Text that matches no item falls back to the first one, so the order of the items
        // matters. With "All", "Rice" and "Oil", " rice " is trimmed and picks index 1, while
        // "ric" or an empty field picks "All". An empty list gives -1 and the typed text stays.
        const int index = found >= 0 ? found : (combo->count() > 0 ? 0 : -1);
        if (index < 0)
            return;
        combo->setCurrentIndex(index);
        // Needed even when the index did not change, because setting the same index again leaves
        // the typed text in the field.
        combo->setEditText(combo->itemText(index));
    });
}

// ---- Line pricing -----------------------------------------------------------------------

void recomputeLine(QVariantMap& line)
{
    // Derives the sale quantity, sale price and total from the entered values, and must be called
    // again after one of those changes. With qty 2, unit_price 120, discount_pct 10 and a rate of
    // 12, sale_qty is 24, sale_unit_price 10 and line_total 0.9 * 240 = 216.
    double rate = line.contains(QStringLiteral("conversion_rate"))
                      ? line.value(QStringLiteral("conversion_rate")).toDouble()
                      : 1.0;
    // Written as a negation so that NaN is caught along with zero and negative rates, since the
    // price is divided by the rate below.
    if (!(rate > 0.0))
        rate = 1.0;
    // A key that is absent or not a number reads as 0, so a line without a quantity totals 0.
    const double qty = line.value(QStringLiteral("qty")).toDouble();
    const double unitPrice = line.value(QStringLiteral("unit_price")).toDouble();
    const double discountPct = line.value(QStringLiteral("discount_pct")).toDouble();
    // The corrected rate is written back, so later readers of the line see the one the amounts
    // were worked out with.
    line.insert(QStringLiteral("conversion_rate"), rate);
    line.insert(QStringLiteral("sale_qty"), qty * rate);
    // The price per sale unit is before the discount; only line_total takes it off. In the example
    // 24 * 10 gives 240, not 216. Nothing is rounded here.
    line.insert(QStringLiteral("sale_unit_price"), unitPrice / rate);
    line.insert(QStringLiteral("line_total"), (1.0 - discountPct / 100.0) * (qty * unitPrice));
}

double effectiveUnitPrice(const QVariantMap& item, bool wholesale, const QString& customerId)
{
    // Passed straight on to the shared pricing code, so a change to the price rule belongs there
    // and not here.
    return CustomerPricing::effectiveUnitPrice(item, wholesale, customerId);
}

bool isWholesaleCustomerType(const QString& customerType)
{
    // Also only forwarded; its answer can serve as the `wholesale` flag of effectiveUnitPrice.
    return CustomerPricing::isWholesaleCustomerType(customerType);
}

} // namespace InstUi
