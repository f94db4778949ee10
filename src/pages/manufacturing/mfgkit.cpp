/*
 * Gives the manufacturing pages their shared look: style sheets, form cards, buttons, column
 * fitting, status badges and the table delegate. The card builders shape each form and name the
 * frame so that the card's style sheet applies to it. Column fitting measures a table, keeps the
 * result as dynamic properties on the table itself, and shares those widths out again when an
 * event filter sees the viewport resize. The delegate formats real numbers and paints badge cells
 * in the colours that badgeColors picks. Icons are named by resource path inside the styles, so
 * both must change together.
 */
#include "pages/manufacturing/mfgkit.h"

#include "data/databasemanager.h"
#include "data/manufacturing/mfgscope.h"
#include "pages/manufacturing/manufacturingwidget.h"
#include "ui/dialogs.h"
#include "ui/uistyle.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QDateTimeEdit>
#include <QEvent>
#include <QFontMetrics>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTableView>

#include <algorithm>

namespace {

// Style sheets name their images by path; these are compiled into the program, so no file
// is ever written for them.
QString mfgStyleUrl(const QString& path)
{
    // Works on a copy because replace() edits in place. A backslash would start an escape sequence
    // inside a style sheet.
    return QString(path).replace(QLatin1Char('\\'), QLatin1Char('/'));
}

// One colour pair and the words that earn it. The words must be in lower case, since badgeColors
// lowers the cell's text before comparing, and a row has room for five.
struct MfgBadge
{
    const char* texts[5]; // unused places are null
    const char* background;
    const char* foreground;
};

const MfgBadge kMfgBadges[] = {
    {{"posted", "completed", "active", "yes", "paid"}, "#DCFCE7", "#166534"},
    {{"draft", "pending"}, "#FEF3C7", "#92400E"},
    {{"no", "inactive", "cancelled", "canceled"}, "#FEE2E2", "#991B1B"},
};

constexpr int kMfgFitPadding = 28;
// The cap holds for both column fitters, so one long text can't take over a list.
constexpr int kMfgFitWidest = 380;
constexpr int kMfgFieldWidth = 170;
constexpr int kMfgRowHeight = 42;

// True for double and float only. Integers, and texts that merely look like numbers, keep Qt's own
// formatting and alignment in the delegate.
bool mfgIsReal(const QVariant& value)
{
    const int type = value.typeId();
    return type == QMetaType::Double || type == QMetaType::Float;
}

} // namespace

namespace MfgKit {

int manufacturingBranch(bool write, QString* error)
{
    return MfgScope::branch(write, error);
}

QString chevronIconPath()
{
    return QStringLiteral(":/manufacturing/chevron.png");
}

QString spinArrowPath(bool up)
{
    return up ? QStringLiteral(":/manufacturing/spin_up.png") : QStringLiteral(":/manufacturing/spin_down.png");
}

// The 30px of right padding keep the digits clear of the 24px buttons. The pressed rule follows
// the hover rule because a pressed button is normally hovered too, and of two equal rules the
// later one wins.
QString spinBtnQss()
{
    return QStringLiteral(
               "QAbstractSpinBox { padding-right: 30px; }"
               "QAbstractSpinBox::up-button { subcontrol-origin: border; subcontrol-position: top right; width: 24px; "
               "background: #F1F5F9; border-left: 1px solid #E2E8F0; border-bottom: 1px solid #E2E8F0; "
               "border-top-right-radius: 6px; }"
               "QAbstractSpinBox::down-button { subcontrol-origin: border; subcontrol-position: bottom right; "
               "width: 24px; background: #F1F5F9; border-left: 1px solid #E2E8F0; border-bottom-right-radius: 6px; }"
               "QAbstractSpinBox::up-button:hover, QAbstractSpinBox::down-button:hover { background: #DBEAFE; }"
               "QAbstractSpinBox::up-button:pressed, QAbstractSpinBox::down-button:pressed { background: #BFDBFE; }"
               "QAbstractSpinBox::up-arrow { image: url(%1); width: 10px; height: 10px; }"
               "QAbstractSpinBox::down-arrow { image: url(%2); width: 10px; height: 10px; }"
               "QAbstractSpinBox::up-arrow:disabled, QAbstractSpinBox::down-arrow:disabled { image: none; }")
        .arg(mfgStyleUrl(spinArrowPath(true)), mfgStyleUrl(spinArrowPath(false)));
}

void applySpinButtons(QAbstractSpinBox* box)
{
    if (!box)
        return;
    box->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    // Appended, not set, so rules the box already carries survive. A widget's own sheet beats
    // those of its ancestors, which is why the 30px padding holds against the 12px that the form
    // card asks for.
    box->setStyleSheet(box->styleSheet() + spinBtnQss());
}

QString dialogStyle()
{
    return QStringLiteral("QDialog { background: #F1F5F9; } QLabel { color: #334155; font-size: 13px; }");
}

// Each selector starts from the formCard name, so nothing here applies outside a frame of that
// name. The 36px field height is the figure fitFormCard uses for labels, and the two should change
// together. Focus comes after hover so that the blue border wins while both apply. The 34px right
// padding on combo boxes and date edits keeps their text off the 32px drop-down.
QString formCardStyle()
{
    return QStringLiteral(
               "QFrame#formCard { background: white; border: 1px solid #E2E8F0; border-radius: 12px; }"
               "QFrame#formCard QLabel { background: transparent; border: none; color: #334155; font-size: 13px; "
               "font-weight: 600; }"
               "QFrame#formCard QLineEdit, QFrame#formCard QAbstractSpinBox, QFrame#formCard QComboBox, "
               "QFrame#formCard QDateEdit { background: white; border: 1px solid #CBD5E1; border-radius: 8px; "
               "padding: 0 12px; min-height: 36px; max-height: 36px; font-size: 13px; color: #0F172A; "
               "selection-background-color: #BFDBFE; selection-color: #1E3A8A; }"
               "QFrame#formCard QLineEdit:hover, QFrame#formCard QAbstractSpinBox:hover, QFrame#formCard QComboBox:hover, "
               "QFrame#formCard QDateEdit:hover { border-color: #94A3B8; }"
               "QFrame#formCard QLineEdit:focus, QFrame#formCard QAbstractSpinBox:focus, QFrame#formCard QComboBox:focus, "
               "QFrame#formCard QDateEdit:focus { border: 1px solid #2563EB; background: white; }"
               "QFrame#formCard QLineEdit[readOnly=\"true\"] { background: #F1F5F9; color: #64748B; "
               "border-color: #E2E8F0; }"
               "QFrame#formCard QLineEdit:disabled, QFrame#formCard QAbstractSpinBox:disabled, "
               "QFrame#formCard QComboBox:disabled, QFrame#formCard QDateEdit:disabled { background: #F1F5F9; "
               "color: #94A3B8; }"
               "QFrame#formCard QComboBox, QFrame#formCard QDateEdit { padding-right: 34px; }"
               "QFrame#formCard QComboBox::drop-down, QFrame#formCard QDateEdit::drop-down { subcontrol-origin: padding; "
               "subcontrol-position: center right; width: 32px; border: none; background: transparent; }"
               "QFrame#formCard QComboBox::down-arrow, QFrame#formCard QDateEdit::down-arrow { image: url(%1); "
               "width: 14px; height: 14px; }"
               "QFrame#formCard QComboBox QAbstractItemView { background: white; border: 1px solid #CBD5E1; "
               "border-radius: 6px; padding: 4px; outline: none; selection-background-color: #DBEAFE; "
               "selection-color: #1E3A8A; font-size: 13px; }"
               "QFrame#formCard QComboBox QAbstractItemView::item { min-height: 30px; padding: 2px 8px; }")
        .arg(mfgStyleUrl(chevronIconPath()));
}

namespace {

// Names the frame and installs its layout. A widget takes only one layout, so call this once per
// card.
QHBoxLayout* cardRow(QFrame* card)
{
    card->setObjectName(QStringLiteral("formCard"));
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(22, 20, 22, 20);
    row->setSpacing(32);
    return row;
}

void shapeForm(QFormLayout* form)
{
    // No margins of its own: cardRow already pads the card.
    form->setContentsMargins(0, 0, 0, 0);
    form->setHorizontalSpacing(16);
    form->setVerticalSpacing(14);
    form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    form->setFormAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Fields take up the column's spare width unless their size policy is fixed.
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setRowWrapPolicy(QFormLayout::DontWrapRows);
}

} // namespace

// For a card whose parent is known at once. Unlike makeFormCard, it leaves labels and fields as
// they are and expects each entry to be a form, not null. A form must not yet belong to another
// layout or widget, because the row takes it over together with its widgets.
QFrame* placedFormCard(QWidget* parent, const QList<QFormLayout*>& columns)
{
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("formCard"));
    card->setStyleSheet(formCardStyle());
    QHBoxLayout* row = cardRow(card);
    for (QFormLayout* form : columns) {
        shapeForm(form);
        // Equal stretch factors: two forms are given room in equal proportion, three likewise.
        row->addLayout(form, 1);
    }
    return card;
}

// Returns a card without a parent, which is the caller's to place or delete. Null entries are
// skipped, so an optional column can be passed as null.
QFrame* makeFormCard(const QList<QFormLayout*>& columns)
{
    auto* card = new QFrame;
    QHBoxLayout* row = cardRow(card);
    for (QFormLayout* form : columns) {
        if (!form)
            continue;
        shapeForm(form);
        fitFormCard(form);
        row->addLayout(form, 1);
    }
    card->setStyleSheet(formCardStyle());
    return card;
}

// Walks the rows present at the time of the call and adjusts each by its widget type, so fill the
// form first. An empty label place, or a field that is a nested layout, is passed over.
void fitFormCard(QFormLayout* form)
{
    for (int i = 0; i < form->rowCount(); ++i) {
        if (QLayoutItem* labelItem = form->itemAt(i, QFormLayout::LabelRole)) {
            if (auto* label = qobject_cast<QLabel*>(labelItem->widget())) {
                const QString text = label->text();
                if (text.endsWith(QLatin1Char('*'))) {
                    label->setTextFormat(Qt::RichText);
                    // "Name *" becomes "Name" and a red star. The text is escaped because the
                    // label now reads rich text, where "<" or "&" would count as markup.
                    // Afterwards it ends in a tag and not in a star, so a second pass leaves it
                    // alone.
                    label->setText(text.chopped(1).trimmed().toHtmlEscaped()
                                   + QStringLiteral(" <span style='color:#DC2626;'>*</span>"));
                }
                label->setMinimumHeight(36);
                label->setMinimumWidth(110);
            }
        }
        QLayoutItem* fieldItem = form->itemAt(i, QFormLayout::FieldRole);
        QWidget* field = fieldItem ? fieldItem->widget() : nullptr;
        if (auto* spin = qobject_cast<QAbstractSpinBox*>(field)) {
            // Date and time edits are spin boxes by class as well. They are kept out here because
            // the card's style gives date edits a chevron drop-down in place of the two arrows.
            if (!qobject_cast<QDateTimeEdit*>(spin))
                applySpinButtons(spin);
            spin->setMinimumWidth(kMfgFieldWidth);
        } else if (qobject_cast<QLineEdit*>(field) || qobject_cast<QComboBox*>(field)) {
            field->setMinimumWidth(kMfgFieldWidth);
        } else if (auto* value = qobject_cast<QLabel*>(field)) {
            // A value shown as plain text gets the same height as the row's label, so the two line
            // up.
            value->setMinimumHeight(36);
            value->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        }
    }
}

QPushButton* dialogButton(const QString& text, const QString& style, QWidget* parent, const char* objectName)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(objectName));
    button->setStyleSheet(style);
    button->setCursor(Qt::PointingHandCursor);
    // Push buttons inside a QDialog are auto-default unless told otherwise, and Enter pressed in a
    // field could then trigger one.
    button->setAutoDefault(false);
    return button;
}

QStringList paymentMethods()
{
    return DatabaseManager::instance().enabledPaymentMethods(
        {QStringLiteral("Cash"), QStringLiteral("Card"), QStringLiteral("bKash"), QStringLiteral("Nagad"),
         QStringLiteral("Bank")});
}

// Appends without clearing, so hand it an empty combo box; a null one is ignored.
void fillPaymentAccounts(QComboBox* combo)
{
    if (!combo)
        return;
    // The prompt is an ordinary entry with 0 as its data, so code reading the current data must
    // take 0 as no choice made.
    combo->addItem(QStringLiteral("— Select Account —"), 0);
    for (const QVariantMap& a : DatabaseManager::instance().getOpenPaymentAccounts())
        UiStyle::addAccountChoice(combo, a);
}

// Measures, then pads and caps: a column of 100 becomes 128, while one of 370 would reach 398 and
// stops at 380. This is a single fit that doesn't follow later resizes, unlike fitColumnsWithin.
void fitColumns(QTableView* table)
{
    if (!table)
        return;
    table->resizeColumnsToContents();
    const int columns = table->model() ? table->model()->columnCount() : 0;
    for (int c = 0; c < columns; ++c) {
        if (table->isColumnHidden(c))
            continue;
        table->setColumnWidth(c, std::min(table->columnWidth(c) + kMfgFitPadding, kMfgFitWidest));
    }
}

namespace {

// A give-way column isn't narrowed below this; one that is already narrower is left as it is.
constexpr int kMfgGiveWayFloor = 90;
constexpr int kMfgWithinPadding = 14;
// What a column keeps of that margin when the list is short of room.
constexpr int kMfgWithinKept = 0;
constexpr int kMfgWithinSlack = 4;
// Names of the dynamic properties that hold a table's fit. fitColumnsWithin writes them and
// mfgKeepWithin reads them back, so the fit lives and dies with the table.
constexpr char kMfgFixedColumn[] = "mfgFixedColumn";
constexpr char kMfgWithinWatched[] = "mfgWithinWatched";
constexpr char kMfgNaturalWidths[] = "mfgNaturalWidths";
constexpr char kMfgGiveWay[] = "mfgGiveWay";

// The widths a list's columns were fitted to, shared out again within the table's viewport.
void mfgKeepWithin(QTableView* table)
{
    // Starts from the stored widths and not the current ones. Repeated narrowing therefore doesn't
    // add up, and widening the window brings the columns back.
    const QVariantList naturals = table->property(kMfgNaturalWidths).toList();
    const QVariantList giveWayList = table->property(kMfgGiveWay).toList();
    const int columns = table->model() ? table->model()->columnCount() : 0;
    // A few pixels short of the viewport: a list filled to the pixel still showed a
    // sideways scroll bar of a pixel or two.
    const int available = table->viewport()->width() - kMfgWithinSlack;
    // Widths stored for another number of columns can't be matched to this model, and a viewport
    // without room has nothing to share. In both cases the columns stay as they are.
    if (naturals.size() != columns || columns == 0 || available <= 0)
        return;
    QList<int> widths;
    int total = 0;
    for (int c = 0; c < columns; ++c) {
        // Hidden columns keep their place in the list so that indexes still match, but don't count
        // towards the total.
        widths << naturals.at(c).toInt();
        if (!table->isColumnHidden(c))
            total += widths.last();
    }
    // The caller's order matters: the first visible column here receives spare room, and the last
    // one absorbs the rounding. Hidden and out-of-range entries drop out.
    QList<int> giveWay;
    for (const QVariant& v : giveWayList) {
        const int c = v.toInt();
        if (c >= 0 && c < columns && !table->isColumnHidden(c))
            giveWay << c;
    }
    if (giveWay.isEmpty())
        return;
    if (total > available) {
        // Each column gives in proportion to its room above the floor. With 600 available, a total
        // of 700 and give-way columns of 250 and 170, the room is 160 and 80. The excess of 100 is
        // split into 66 and 34, leaving 184 and 136.
        int spare = 0;
        for (int c : std::as_const(giveWay))
            spare += std::max(0, widths.at(c) - kMfgGiveWayFloor);
        const int excess = std::min(total - available, spare);
        int taken = 0;
        for (int i = 0; i < giveWay.size() && spare > 0; ++i) {
            const int c = giveWay.at(i);
            const int own = std::max(0, widths.at(c) - kMfgGiveWayFloor);
            // The last one takes what rounding left, so the sum is exact.
            const int share = i == giveWay.size() - 1 ? excess - taken : int(qint64(excess) * own / spare);
            const int cut = std::min(own, std::max(0, share));
            widths[c] -= cut;
            taken += cut;
        }
        // Rounding left a few pixels: take them from whoever still has room.
        for (int c : std::as_const(giveWay)) {
            // Needed when the last column has no room for the remainder. Widths of 200, 150 and 90
            // with 100 to take give up 64, 35 and 0, so the missing pixel comes from the first.
            const int more = std::min(excess - taken, std::max(0, widths.at(c) - kMfgGiveWayFloor));
            widths[c] -= more;
            taken += more;
        }
        // Still too wide: the other columns give up part of their margin, keeping enough
        // around their texts that none is cut.
        const int fixed = table->property(kMfgFixedColumn).toInt();
        // What the give-way columns couldn't cover. If the margins below don't suffice either, the
        // list stays wider than its viewport.
        int still = total - available - taken;
        for (int c = 0; c < columns && still > 0; ++c) {
            // The fixed column keeps the width the caller asked for. A stored value of -1 matches
            // no column, so then none is exempt.
            if (table->isColumnHidden(c) || c == fixed || giveWay.contains(c))
                continue;
            const int more = std::min(still, kMfgWithinPadding - kMfgWithinKept);
            widths[c] -= more;
            still -= more;
        }
    } else {
        // With 600 available and 520 used, the first give-way column grows by 80 and the list
        // fills its width.
        widths[giveWay.first()] += available - total;
    }
    for (int c = 0; c < columns; ++c) {
        // Widths that already match are not set again, which spares the table needless layout work
        // while a window is being dragged.
        if (!table->isColumnHidden(c) && table->columnWidth(c) != widths.at(c))
            table->setColumnWidth(c, widths.at(c));
    }
}

// Refits a list when its viewport changes width (the window resized, the vertical scroll
// bar shown or hidden).
class MfgWithinFilter : public QObject
{
public:
    // The table is the parent, so the filter is destroyed with it and m_table stays valid for the
    // filter's whole life.
    MfgWithinFilter(QTableView* table)
        : QObject(table)
        , m_table(table)
    {
        table->viewport()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Resize && watched == m_table->viewport())
            mfgKeepWithin(m_table);
        // The base class returns false, so the viewport still handles the resize itself.
        return QObject::eventFilter(watched, event);
    }

private:
    QTableView* m_table;
};

} // namespace

// Call this again when the model or its texts change: only viewport resizes are followed
// automatically, and those reuse the widths stored here. A negative fixedColumn means that no
// column is fixed.
void fitColumnsWithin(QTableView* table, const QList<int>& giveWay, int fixedColumn, int fixedWidth)
{
    if (!table)
        return;
    // Each column as wide as its widest text and a margin: the room a list has to spare goes
    // to its names, not to padding around every figure.
    table->resizeColumnsToContents();
    const int count = table->model() ? table->model()->columnCount() : 0;
    for (int c = 0; c < count; ++c) {
        if (!table->isColumnHidden(c))
            table->setColumnWidth(c, std::min(table->columnWidth(c) + kMfgWithinPadding, kMfgFitWidest));
    }
    // Done before the widths are read back, so that the fixed width becomes part of the stored
    // ones.
    if (fixedColumn >= 0 && table->model() && fixedColumn < table->model()->columnCount())
        table->setColumnWidth(fixedColumn, fixedWidth);
    QVariantList naturals;
    const int columns = table->model() ? table->model()->columnCount() : 0;
    // Read back from the table because the header may have bounded the width that was asked for.
    for (int c = 0; c < columns; ++c)
        naturals << table->columnWidth(c);
    QVariantList columnsGiving;
    for (int c : giveWay)
        columnsGiving << c;
    table->setProperty(kMfgNaturalWidths, naturals);
    table->setProperty(kMfgGiveWay, columnsGiving);
    table->setProperty(kMfgFixedColumn, fixedColumn);
    // A list can be refitted many times. The flag keeps it to one filter, where a second would
    // repeat the work on each resize.
    if (!table->property(kMfgWithinWatched).toBool()) {
        table->setProperty(kMfgWithinWatched, true);
        new MfgWithinFilter(table);
    }
    // Comes last because it reads the properties set above.
    mfgKeepWithin(table);
}

// Case and outer spaces don't matter: " Posted " is looked up as "posted". A text found in no row,
// an empty one included, gets the grey pair, so both colours are set on each path.
void badgeColors(const QString& text, QColor& bg, QColor& fg)
{
    const QString key = text.trimmed().toLower();
    for (const MfgBadge& badge : kMfgBadges) {
        for (const char* t : badge.texts) {
            // Rows with fewer than five words end in null pointers, which are skipped before the
            // comparison.
            if (t && key == QLatin1String(t)) {
                bg = QColor(QLatin1String(badge.background));
                fg = QColor(QLatin1String(badge.foreground));
                return;
            }
        }
    }
    bg = QColor(QStringLiteral("#E2E8F0"));
    fg = QColor(QStringLiteral("#334155"));
}

MfgDelegate::MfgDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
{
}

MfgDelegate::~MfgDelegate() = default;

// Shows two decimals, and a third only when it isn't zero: 7 becomes "7.00", 12.5 becomes "12.50"
// and 0.125 stays "0.125". QString::number ignores the locale, so real numbers are not grouped.
QString MfgDelegate::displayText(const QVariant& value, const QLocale& locale) const
{
    if (!mfgIsReal(value))
        return QStyledItemDelegate::displayText(value, locale);
    QString text = QString::number(value.toDouble(), 'f', 3);
    if (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    return text;
}

void MfgDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    // Set after the base call, which fills in the alignment from the model and would otherwise
    // overwrite this one.
    if (mfgIsReal(index.data(Qt::DisplayRole)))
        option->displayAlignment = Qt::AlignRight | Qt::AlignVCenter;
}

QSize MfgDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // A minimum, not a fixed height: a cell that needs more than 42 pixels keeps its own height.
    size.setHeight(std::max(size.height(), kMfgRowHeight));
    return size;
}

void MfgDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QString header =
        index.model() ? index.model()->headerData(index.column(), Qt::Horizontal, Qt::DisplayRole).toString() : QString();
    // The badge depends on the header's exact text, so renaming or translating either header
    // returns its column to plain painting.
    if (header != QLatin1String("Status") && header != QLatin1String("Active")) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    const QString text = opt.text;
    // With the text removed, the style draws just the cell's background and its hover or selection
    // state. Otherwise the plain text would show around and beneath the badge.
    opt.text.clear();
    QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
    // Passing the widget along lets the item rules of the table's style sheet apply here too.
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
    if (text.isEmpty())
        return;
    QColor bg;
    QColor fg;
    badgeColors(text, bg, fg);
    QFont font = opt.font;
    font.setBold(true);
    font.setPixelSize(11);
    const QFontMetrics metrics(font);
    // A text 40 pixels wide gets a badge of 62, which is 11 on either side. The height of 22 with
    // a corner radius of 11 makes the ends fully round.
    const QRect badge(opt.rect.left() + 10, opt.rect.center().y() - 11, metrics.boundingRect(text).width() + 22, 22);
    // The view uses the same painter for other cells, so pen, brush, font and antialiasing must be
    // put back afterwards.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(bg);
    painter->drawRoundedRect(badge, 11, 11);
    painter->setPen(fg);
    painter->setFont(font);
    painter->drawText(badge, Qt::AlignCenter, text);
    painter->restore();
}

} // namespace MfgKit

// The order of the rules counts: pressed follows hover since both usually apply at once. The
// disabled rule is needed because the base rule's blue would otherwise cover that state as well.
QString ManufacturingWidget::primaryBtnStyle()
{
    return QStringLiteral("QPushButton { background: #2563EB; color: white; border: none; border-radius: 8px; "
                          "padding: 8px 18px; font-weight: 700; font-size: 13px; }"
                          "QPushButton:hover { background: #1D4ED8; }"
                          "QPushButton:pressed { background: #1E40AF; }"
                          "QPushButton:disabled { background: #94A3B8; }");
}

QString ManufacturingWidget::ghostBtnStyle()
{
    return QStringLiteral("QPushButton { background: white; color: #334155; border: 1px solid #E2E8F0; "
                          "border-radius: 8px; padding: 8px 16px; font-weight: 600; font-size: 13px; }"
                          "QPushButton:hover { background: #F8FAFC; border-color: #CBD5E1; }"
                          "QPushButton:pressed { background: #F1F5F9; }");
}

QString ManufacturingWidget::dangerBtnStyle()
{
    return QStringLiteral("QPushButton { background: #FEE2E2; color: #B91C1C; border: 1px solid #FECACA; "
                          "border-radius: 8px; padding: 8px 16px; font-weight: 600; font-size: 13px; }"
                          "QPushButton:hover { background: #FECACA; }");
}

// Its fill and text colours are the same pair as the green row in kMfgBadges.
QString ManufacturingWidget::successBtnStyle()
{
    return QStringLiteral("QPushButton { background: #DCFCE7; color: #166534; border: 1px solid #BBF7D0; "
                          "border-radius: 8px; padding: 8px 16px; font-weight: 600; font-size: 13px; }"
                          "QPushButton:hover { background: #BBF7D0; }");
}

// Grid lines are transparent, so the lines between rows come from each item's bottom border. Cells
// and header sections share a side padding of 5px, which keeps titles over their texts. The
// selected rule follows the hover rule so that a selected row keeps its blue under the mouse.
QString ManufacturingWidget::tableStyle()
{
    return QStringLiteral(
        "QTableView { background: white; alternate-background-color: #F8FAFC; border: 1px solid #E2E8F0; "
        "border-radius: 12px; gridline-color: transparent; selection-background-color: #DBEAFE; "
        "selection-color: #1E3A8A; outline: none; font-size: 13px; color: #1E293B; }"
        "QTableView::item { padding: 6px 5px; border-bottom: 1px solid #F1F5F9; }"
        "QTableView::item:hover { background: #F1F5F9; }"
        "QTableView::item:selected { background: #DBEAFE; color: #1E3A8A; }"
        "QHeaderView::section { background: #F1F5F9; color: #475569; font-weight: 700; font-size: 12px; "
        "padding: 10px 5px; border: none; border-bottom: 2px solid #E2E8F0; }"
        "QTableCornerButton::section { background: #F1F5F9; border: none; }"
        "QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }"
        "QScrollBar:horizontal { background: transparent; height: 10px; margin: 2px; }"
        "QScrollBar::handle:vertical { background: #CBD5E1; border-radius: 4px; min-height: 30px; }"
        "QScrollBar::handle:horizontal { background: #CBD5E1; border-radius: 4px; min-width: 30px; }"
        "QScrollBar::handle:hover { background: #94A3B8; }"
        "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }"
        "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }");
}

// The flag chooses both the kind of dialog and its title, so a message that is not an error
// appears under "Success".
void ManufacturingWidget::showToast(const QString& msg, bool error)
{
    if (error)
        Dialogs::warning(this, QStringLiteral("Error"), msg, QMessageBox::Ok);
    else
        Dialogs::information(this, QStringLiteral("Success"), msg, QMessageBox::Ok);
}
