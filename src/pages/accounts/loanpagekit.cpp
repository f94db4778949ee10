/*
 * Builds the pieces of the Loans page: formatted texts, table cells, cards, form inputs and the
 * CSV export. Amounts pass through money() on their way to cells, cards and the account picker,
 * while moneyCell also stores the raw number in the cell. Status colours come from one small table
 * that statusColor and statusBackground both look up. Factories hand back the widget and, through
 * pointer arguments, the layout or label inside it that the caller fills next. The one piece that
 * goes on working after its call is the column fitter started by stretchWithFloor, which lives as
 * long as its table.
 */
#include "pages/accounts/loanpagekit.h"

#include "core/csvwriter.h"
#include "data/databasemanager.h"
#include "pages/shared/listpagekit.h"
#include "ui/uistyle.h"
#include "ui/languagemanager.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QTableWidget>
#include <QTextDocument>
#include <QVBoxLayout>

namespace LoanPageKit {

QColor kMuted()
{
    return QColor(QStringLiteral("#94a3b8"));
}

QColor kRed()
{
    return QColor(QStringLiteral("#dc2626"));
}

// The gaps are HTML entities, so this belongs in a rich-text label such as the one from
// makeSummaryLabel; a plain-text label would show the entities as letters.
QString kStatSep()
{
    return QStringLiteral("&nbsp;&nbsp;&nbsp;\u2502&nbsp;&nbsp;&nbsp;");
}

// The locale is fixed to English, so 1234.5 reads "1,234.50" after the prefix whatever the
// system's own number format is.
QString money(double amount)
{
    // The loan figures always show cents, and a zero is a figure here, not a blank.
    return UiStyle::currencyPrefix() + QLocale(QLocale::English, QLocale::AnyTerritory).toString(amount, 'f', 2);
}

// Nothing is parsed: only an empty string turns into the dash, and any other text is shown
// unchanged.
QString dateText(const QString& isoDate)
{
    return isoDate.isEmpty() ? QStringLiteral("\u2014") : isoDate;
}

// The label is translated first and escaped afterwards. The three texts go into one arg() call, so
// a "%1" inside a label or value stays as typed instead of being replaced. The colour goes into
// the style attribute as given and has to be a CSS colour.
QString loanStat(const QString& label, const QString& value, const QString& colour)
{
    // Neither a label nor a figure breaks inside ("Interest/" over "Fee", a currency sign
    // over its digits); a long line breaks between a label and its figure.
    return QStringLiteral("<span style='color:#64748b; white-space:nowrap;'>%1:</span> "
                          "<b style='color:%2; white-space:nowrap;'>%3</b>")
        .arg(LanguageManager::currentText(label).toHtmlEscaped(), colour, value.toHtmlEscaped());
}

QString plainTip(const QString& text)
{
    // Text that Qt would show plainly anyway is returned untouched. Something like "<b>x</b>" is
    // escaped and wrapped in a paragraph, so the tooltip is rich text that spells out the tags;
    // white-space:pre keeps its spaces and line breaks.
    if (!Qt::mightBeRichText(text))
        return text;
    return QStringLiteral("<p style='white-space:pre'>%1</p>").arg(text.toHtmlEscaped());
}

QTableWidgetItem* textCell(const QString& text, Qt::Alignment align, bool bold)
{
    QTableWidgetItem* item = AccountTableKit::textItem(text, align, bold);
    // Lender names and notes are typed by users: a tooltip would read them as markup.
    if (!text.isEmpty())
        item->setToolTip(plainTip(text));
    return item;
}

// The tooltip comes from textCell and shows the formatted amount. The default colour is an invalid
// QColor, which leaves the item's foreground unset.
QTableWidgetItem* moneyCell(double amount, bool bold, const QColor& colour)
{
    QTableWidgetItem* item = textCell(money(amount), Qt::AlignRight | Qt::AlignVCenter, bold);
    item->setData(kAmountRole, amount);
    if (colour.isValid())
        item->setForeground(QBrush(colour));
    return item;
}

namespace {

struct LoanStatusTone
{
    const char* status;
    const char* colour;
    const char* background;
};

// Matching is exact and case-sensitive. A status needs a row here only when it should not be
// green, the colour both lookups fall back to.
const LoanStatusTone kLoanStatusTones[] = {
    {"Overdue", "#dc2626", "#fee2e2"},  {"Interest Due", "#d97706", "#fef3c7"}, {"Partial", "#d97706", "#fef3c7"},
    {"Closed", "#64748b", "#f1f5f9"},   {"Paid", "#64748b", "#f1f5f9"},         {"Upcoming", "#2563eb", "#dbeafe"},
};

// The pointer leads into the static table, so it stays valid; nullptr means the status has no row,
// and callers must test for it.
const LoanStatusTone* loanStatusTone(const QString& status)
{
    for (const LoanStatusTone& tone : kLoanStatusTones) {
        if (status == QLatin1String(tone.status))
            return &tone;
    }
    return nullptr;
}

} // namespace

// An empty or unlisted status comes out green, so a new status that should warn needs its own row
// in kLoanStatusTones.
QColor statusColor(const QString& status)
{
    const LoanStatusTone* tone = loanStatusTone(status);
    return QColor(QLatin1String(tone ? tone->colour : "#16a34a"));
}

// The pale partner of statusColor, taken from the same row so that text and background match. It
// is returned as a string, ready to be put into a style sheet.
QString statusBackground(const QString& status)
{
    const LoanStatusTone* tone = loanStatusTone(status);
    return QLatin1String(tone ? tone->background : "#dcfce7");
}

QTableWidgetItem* statusCell(const QString& status)
{
    QTableWidgetItem* item = textCell(status, Qt::AlignCenter, true);
    item->setForeground(QBrush(statusColor(status)));
    return item;
}

// The button has no parent; the layout or cell holder it is put into takes it over. The disabled
// colours are fixed, so buttons of different tones look alike when switched off.
QPushButton* outlineButton(const QString& text, const QString& textColour, const QString& border, const QString& hover)
{
    auto* b = new QPushButton(text);
    b->setCursor(Qt::PointingHandCursor);
    b->setFixedHeight(kBtnH);
    b->setMinimumWidth(110);
    b->setStyleSheet(QStringLiteral("QPushButton { background:#ffffff; color:%1; border:1px solid %2; border-radius:8px;"
                                    " font-size:12px; font-weight:600; padding:0 14px; }"
                                    "QPushButton:hover, QPushButton:pressed { background:%3; }"
                                    "QPushButton:disabled { background:#ffffff; color:#94a3b8; border-color:#e2e8f0; }")
                         .arg(textColour, border, hover));
    return b;
}

// Adding the widgets to the row's layout makes them children of the box, so they are deleted
// together with it.
QWidget* wrapRow(const QList<QWidget*>& widgets)
{
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(6, 0, 6, 0);
    row->setSpacing(6);
    row->setAlignment(Qt::AlignCenter);
    for (QWidget* w : widgets)
        row->addWidget(w, 0, Qt::AlignCenter);
    return box;
}

namespace {

// Keeps one column of a table as wide as the free space allows, but not below its floor, by hiding
// optional columns when needed. It refits when the viewport changes width and when another column
// is resized. The table is its parent and deletes it.
class LoanColumnFloor final : public QObject
{
public:
    LoanColumnFloor(QTableWidget* table, int column, int floor, const QList<int>& optional)
        : QObject(table)
        , m_table(table)
        , m_column(column)
        , m_floor(floor)
        , m_optional(optional)
    {
        // The widths are read before the first fit, because a hidden column reports a width of 0
        // and could not be restored from that.
        for (int c : optional)
            m_optionalWidths.append(table->columnWidth(c));
        table->viewport()->installEventFilter(this);
        QObject::connect(table->horizontalHeader(), &QHeaderView::sectionResized, this, [this](int section) {
            // Resizes made by fit() itself are ignored here. So is a drag of the fitted column: it
            // keeps the dragged width until the next fit.
            if (m_fitting || section == m_column)
                return;
            // A visible optional column that was resized gets its new width remembered, so it
            // comes back at that width after being hidden. For a column that is not optional,
            // indexOf gives -1 and there is nothing to store.
            const int k = int(m_optional.indexOf(section));
            if (k >= 0 && !m_table->horizontalHeader()->isSectionHidden(section))
                m_optionalWidths[k] = m_table->columnWidth(section);
            fit();
        });
        fit();
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Resize && watched == m_table->viewport())
            fit();
        // The event is only watched: returning false lets the viewport handle its resize as usual.
        return false;
    }

private:
    // With 900 pixels available, 500 fixed, a floor of 180 and optional widths of 100 and 90, the
    // sum is 870, so all columns show and the fitted one gets 210. At 800 the first optional
    // column goes, and 800 - 500 - 90 again leaves 210. At 650 both go, the 150 left is under the
    // floor, so the column takes 180 and the table scrolls sideways.
    void fit()
    {
        if (m_fitting)
            return;
        // Hiding and resizing sections below emits sectionResized, and may resize the viewport
        // too; without this flag each change would start another fit inside this one.
        m_fitting = true;
        QHeaderView* header = m_table->horizontalHeader();
        const int available = m_table->viewport()->width();
        int fixed = 0;
        for (int c = 0; c < m_table->columnCount(); ++c) {
            // Optional columns are left out of the fixed sum because they are counted below by
            // their remembered widths, whether they are showing or hidden at the moment.
            if (c != m_column && !m_optional.contains(c) && !header->isSectionHidden(c))
                fixed += header->sectionSize(c);
        }
        int optionalTotal = 0;
        for (int w : std::as_const(m_optionalWidths))
            optionalTotal += w;
        // Dropped first ones first until the rest fits beside the floor.
        int shownFrom = 0;
        while (shownFrom < m_optional.size() && fixed + optionalTotal + m_floor > available) {
            optionalTotal -= m_optionalWidths.at(shownFrom);
            ++shownFrom;
        }
        for (int k = 0; k < m_optional.size(); ++k) {
            const int c = m_optional.at(k);
            const bool show = k >= shownFrom;
            // Hidden equal to wanted means the column is in the wrong state; columns already right
            // are not touched.
            if (header->isSectionHidden(c) == show) {
                header->setSectionHidden(c, !show);
                // The column returns at the width the total above was reckoned with, so the row
                // still adds up to the available space.
                if (show)
                    header->resizeSection(c, m_optionalWidths.at(k));
            }
        }
        const int width = std::max(m_floor, available - fixed - optionalTotal);
        if (header->sectionSize(m_column) != width)
            header->resizeSection(m_column, width);
        m_fitting = false;
    }

    QTableWidget* m_table;
    int m_column;
    int m_floor;
    QList<int> m_optional;
    // Runs parallel to m_optional: entry k is the last visible width of column m_optional[k].
    QList<int> m_optionalWidths;
    bool m_fitting = false;
};

} // namespace

// Set the widths of the optional columns before calling, since they are read at once as the widths
// to restore. Call it once per table: each call adds another fitter.
void stretchWithFloor(QTableWidget* table, int column, int floor, const QList<int>& optional)
{
    // A section in Stretch mode cannot be resized from code, so the column has to be Interactive
    // before the fitter makes its first fit.
    table->horizontalHeader()->setSectionResizeMode(column, QHeaderView::Interactive);
    new LoanColumnFloor(table, column, floor, optional);
}

// The layout pointer is written without a check, so the caller must pass one.
QWidget* tabPage(QVBoxLayout** layout, QWidget* parent)
{
    auto* page = new QWidget(parent);
    auto* v = new QVBoxLayout(page);
    v->setContentsMargins(12, 12, 12, 12);
    v->setSpacing(10);
    *layout = v;
    return page;
}

QScrollArea* formScroll(QWidget* dialog, const QString& hostName, int rightMargin, QVBoxLayout** layout)
{
    auto* scroll = new QScrollArea(dialog);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background:transparent; }"));
    auto* host = new QWidget;
    host->setObjectName(hostName);
    // The rule names the host by its object name, so the cards and fields inside it do not inherit
    // the transparent background.
    host->setStyleSheet(QStringLiteral("QWidget#%1 { background:transparent; }").arg(hostName));
    auto* v = new QVBoxLayout(host);
    v->setContentsMargins(0, 0, rightMargin, 0);
    v->setSpacing(12);
    // The host gets its layout before it is handed over: QScrollArea does not show a widget whose
    // layout is added only afterwards. From here the scroll area owns the host.
    scroll->setWidget(host);
    *layout = v;
    return scroll;
}

QFrame* makeFilterCard(QGridLayout** grid, QWidget* parent)
{
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("filterCard"));
    // The label rule lives on the card, so labels added to the grid later are styled without a
    // sheet of their own.
    card->setStyleSheet(QStringLiteral("QFrame#filterCard { background:#f8fafc; border:1px solid #e2e8f0; border-radius:10px; }"
                                       "QFrame#filterCard QLabel { color:#475569; font-weight:600; background:transparent;"
                                       " border:none; }"));
    auto* g = new QGridLayout(card);
    g->setContentsMargins(14, 10, 14, 10);
    g->setHorizontalSpacing(14);
    g->setVerticalSpacing(8);
    if (grid)
        *grid = g;
    return card;
}

QLabel* makeSummaryLabel()
{
    auto* label = new QLabel;
    label->setTextFormat(Qt::RichText);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("QLabel { background:#f8fafc; border:1px solid #e2e8f0; border-radius:10px;"
                                        " padding:10px 14px; color:#0f172a; font-size:12px; }"));
    return label;
}

QFrame* makeCard(const QString& title, const QString& colour, QLabel** value, QWidget* parent)
{
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("loanCard"));
    card->setMinimumHeight(66);
    card->setStyleSheet(QStringLiteral("QFrame#loanCard { background:#ffffff; border:1px solid #e2e8f0;"
                                       " border-left:4px solid %1; border-radius:10px; }")
                            .arg(colour));
    // LoanWidget::setupUi casts this card's layout to QVBoxLayout and adds lines under the figure,
    // so the layout type must stay as it is.
    auto* box = new QVBoxLayout(card);
    box->setContentsMargins(14, 10, 14, 10);
    box->setSpacing(2);
    auto* caption = new QLabel(title, card);
    caption->setStyleSheet(QStringLiteral("color:#64748b; font-size:12px; font-weight:600; background:transparent;"
                                          " border:none;"));
    auto* figure = new QLabel(money(0.0), card);
    figure->setStyleSheet(QStringLiteral("color:%1; font-size:19px; font-weight:700; background:transparent; border:none;")
                              .arg(colour));
    box->addWidget(caption);
    box->addWidget(figure);
    if (value)
        *value = figure;
    return card;
}

namespace {

// The frame, title and rule that section and information cards share.
QFrame* titledLoanCard(const QString& objectName, const QString& title, QVBoxLayout** box)
{
    auto* card = new QFrame;
    card->setObjectName(objectName);
    // QLabel derives from QFrame, so a bare QFrame rule would draw a border round the caption too;
    // the object name limits it to the card.
    card->setStyleSheet(QStringLiteral("QFrame#%1 { background:#ffffff; border:1px solid #e2e8f0; border-radius:10px; }")
                            .arg(objectName));
    auto* v = new QVBoxLayout(card);
    v->setContentsMargins(16, 12, 16, 14);
    v->setSpacing(8);
    auto* caption = new QLabel(title, card);
    caption->setObjectName(QStringLiteral("cardTitle"));
    caption->setStyleSheet(QStringLiteral("color:#1d4ed8; font-size:13px; font-weight:700; background:transparent;"
                                          " border:none;"));
    auto* rule = new QFrame(card);
    rule->setFixedHeight(1);
    rule->setStyleSheet(QStringLiteral("background:#e2e8f0; border:none;"));
    v->addWidget(caption);
    v->addWidget(rule);
    *box = v;
    return card;
}

} // namespace

// The form, when asked for, sits directly under the title rule, and whatever the caller adds to
// the box comes below it. With neither pointer given, the card has only its title.
QFrame* sectionCard(const QString& title, QFormLayout** form, QVBoxLayout** box)
{
    QVBoxLayout* v = nullptr;
    QFrame* card = titledLoanCard(QStringLiteral("sectionCard"), title, &v);
    if (form) {
        auto* f = new QFormLayout;
        f->setVerticalSpacing(10);
        f->setHorizontalSpacing(14);
        f->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        f->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
        v->addLayout(f);
        *form = f;
    }
    if (box)
        *box = v;
    return card;
}

// The shared minimum width lines up the fields of separate cards, as long as no label text is
// wider than kLabelW.
QLabel* formLabel(const QString& text)
{
    auto* label = new QLabel(text);
    label->setMinimumWidth(kLabelW);
    label->setStyleSheet(QStringLiteral("color:#475569; font-weight:600; background:transparent; border:none;"));
    return label;
}

// The label is returned so that the caller can reword, hide or show it along with its field.
QLabel* addFormRow(QFormLayout* form, const QString& label, QWidget* field)
{
    QLabel* l = formLabel(label);
    form->addRow(l, field);
    return l;
}

QLabel* makeHint(bool amber)
{
    auto* hint = new QLabel;
    hint->setWordWrap(true);
    hint->setTextFormat(Qt::PlainText);
    setHintTone(hint, amber);
    return hint;
}

// Can be called again at any time to switch a hint's tone, as the whole sheet is replaced. The
// amberHint property records the current tone on the label.
void setHintTone(QLabel* hint, bool amber)
{
    if (!hint)
        return;
    hint->setProperty("amberHint", amber);
    hint->setStyleSheet(amber ? QStringLiteral("background:#fffbeb; border:1px solid #fde68a; color:#92400e;"
                                               " border-radius:8px; padding:8px 12px; font-size:12px;")
                              : QStringLiteral("background:#eff6ff; border:1px solid #bfdbfe; color:#1e40af;"
                                               " border-radius:8px; padding:8px 12px; font-size:12px;"));
}

QFrame* infoCard(const QString& title, QGridLayout** grid)
{
    QVBoxLayout* v = nullptr;
    QFrame* card = titledLoanCard(QStringLiteral("infoCard"), title, &v);
    auto* g = new QGridLayout;
    g->setHorizontalSpacing(18);
    g->setVerticalSpacing(8);
    // Columns 1 and 3 hold the values and share the spare width; columns 0 and 2 hold the labels
    // and stay as narrow as their text.
    g->setColumnStretch(1, 1);
    g->setColumnStretch(3, 1);
    v->addLayout(g);
    if (grid)
        *grid = g;
    return card;
}

// Pair column 0 uses grid columns 0 and 1, pair column 1 uses 2 and 3. A spanning value covers
// three grid columns, so it belongs in pair column 0, where it fills 1 to 3.
QLabel* addInfo(QGridLayout* grid, int row, int column, const QString& label, const QString& value,
                const QString& colour, bool span)
{
    auto* key = new QLabel(label);
    key->setTextFormat(Qt::PlainText);
    key->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    key->setStyleSheet(QStringLiteral("color:#64748b; font-size:12px; background:transparent; border:none;"));
    grid->addWidget(key, row, 2 * column, Qt::AlignTop);
    // Lender names, contacts and notes are typed by users (and, once loans sync, by other
    // devices): never read as markup.
    auto* shown = new QLabel(value.isEmpty() ? QStringLiteral("\u2014") : value);
    shown->setTextFormat(Qt::PlainText);
    // Only a spanning value wraps; a long value in a single pair stays on one line and widens its
    // column.
    shown->setWordWrap(span);
    shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QString style = QStringLiteral("font-weight:600; font-size:13px; background:transparent; border:none;");
    if (!colour.isEmpty())
        style += QStringLiteral(" color:%1;").arg(colour);
    shown->setStyleSheet(style);
    if (span)
        grid->addWidget(shown, row, 2 * column + 1, 1, 3);
    else
        grid->addWidget(shown, row, 2 * column + 1);
    return shown;
}

QDateEdit* makeDateEdit(const QDate& date, int minimumWidth)
{
    auto* edit = new QDateEdit(date);
    edit->setCalendarPopup(true);
    edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    edit->setMinimumWidth(minimumWidth);
    return edit;
}

QDoubleSpinBox* makeMoneySpin()
{
    auto* spin = new UiStyle::ZeroAwareDoubleSpinBox;
    // Negative amounts cannot be entered, and a value set from code outside the range is clamped
    // to its nearest end.
    spin->setRange(0.0, 10000000000.0);
    spin->setDecimals(2);
    UiStyle::applyMoneySpin(spin);
    return spin;
}

// Refilling drops the selection and leaves the placeholder with id 0 current, so a caller that
// wants to keep the chosen account must remember its id and select it again.
void fillAccountCombo(QComboBox* combo)
{
    if (!combo)
        return;
    combo->clear();
    combo->addItem(QStringLiteral("\u2014 Select Account \u2014"), 0);
    const QList<QVariantMap> accounts = DatabaseManager::instance().getOpenPaymentAccounts();
    for (const QVariantMap& a : accounts) {
        // An account whose balance is not known, or whose record lacks the flag, is added by the
        // shared helper, so no figure is made up for it here.
        if (!a.value(QStringLiteral("balance_known")).toBool()) {
            UiStyle::addAccountChoice(combo, a);
            continue;
        }
        combo->addItem(QStringLiteral("%1  (%2)").arg(a.value(QStringLiteral("name")).toString(),
                                                       money(a.value(QStringLiteral("balance")).toDouble())),
                       a.value(QStringLiteral("id")).toInt());
    }
}

// With no rows the file still gets its header line. Nothing is given the path until save() at the
// end, whose result is returned.
bool writeLoanCsv(const QString& path, const QStringList& headers, const QList<QVariantList>& rows, QString* err)
{
    CsvWriter::Options options = ListPageKit::csvOptions();
    options.quoting = CsvWriter::Quoting::Always;
    CsvWriter csv(options);
    csv.row(headers);
    for (const QVariantList& cells : rows) {
        for (const QVariant& cell : cells) {
            // The stored type decides, not the value: 5.0 is written with two decimals, while an
            // int 5 becomes the text "5". Pass counts and ids as integers. An invalid QVariant
            // gives an empty text cell, which keeps the later cells in their columns.
            if (cell.typeId() == QMetaType::Double)
                csv.number(cell.toDouble(), 2);
            else
                csv.text(cell.toString());
        }
        csv.endRow();
    }
    return csv.save(path, err);
}

} // namespace LoanPageKit
