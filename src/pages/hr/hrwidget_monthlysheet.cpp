// The Attendance Report page: the month-style grid of the branch's employees (a page of
// them at a time) with one coded cell per day and five totals, and its A3 PDF of every
// employee.

#include "pages/hr/hrwidget.h"
#include "ui/languagemanager.h"

#include "data/hr/hrattendance.h"
#include "data/reports/backgroundread.h"
#include "pages/hr/hrkit.h"
#include "pages/shared/actionprogress.h"
#include "ui/dialogs.h"

#include <QDateEdit>
#include <QDebug>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QStackedWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Emp ID and Employee Name, ahead of the days. Together with the count of totals this turns a
// day's number into its column, so both must agree with the columns sheetHeaders builds.
constexpr int kSheetFixedCols = 2;
constexpr int kSheetSumCols = 5;
// The cells' text keeps this far from their left and right edges.
constexpr int kSheetCellPadding = 4;

// The chips repeat the colours sheetColoursOf gives the cells, so a colour changed in one place
// has to be changed in the other and in the Bangla legend as well.
const char kSheetLegendText[] =
    "<span style='background:#dcfce7;color:#166534;padding:2px 8px;'><b>P</b> Present</span>&nbsp; "
    "<span style='background:#fef3c7;color:#92400e;padding:2px 8px;'><b>LT</b> Late</span>&nbsp; "
    "<span style='background:#fee2e2;color:#991b1b;padding:2px 8px;'><b>A</b> Absent</span>&nbsp; "
    "<span style='background:#e0e7ff;color:#3730a3;padding:2px 8px;'><b>L</b> Leave</span>&nbsp; "
    "<span style='background:#ffe4c7;color:#9a3412;padding:2px 8px;'><b>HD</b> Half Day</span>&nbsp; "
    "<span style='background:#fde047;color:#713f12;padding:2px 8px;'><b>W</b> Weekly Off</span>&nbsp; "
    "<span style='background:#facc15;color:#713f12;padding:2px 8px;'><b>H</b> Holiday</span>";

// The same legend in Bangla, with the letters the sheet's cells show in Bangla.
const char kSheetLegendTextBn[] =
    "<span style='background:#dcfce7;color:#166534;padding:2px 8px;'><b>উ</b> উপস্থিত</span>&nbsp; "
    "<span style='background:#fef3c7;color:#92400e;padding:2px 8px;'><b>দে</b> দেরি</span>&nbsp; "
    "<span style='background:#fee2e2;color:#991b1b;padding:2px 8px;'><b>অ</b> অনুপস্থিত</span>&nbsp; "
    "<span style='background:#e0e7ff;color:#3730a3;padding:2px 8px;'><b>ছু</b> ছুটি</span>&nbsp; "
    "<span style='background:#ffe4c7;color:#9a3412;padding:2px 8px;'><b>অর্ধ</b> অর্ধদিবস</span>&nbsp; "
    "<span style='background:#fde047;color:#713f12;padding:2px 8px;'><b>সা</b> সাপ্তাহিক বন্ধ</span>&nbsp; "
    "<span style='background:#facc15;color:#713f12;padding:2px 8px;'><b>ব</b> ছুটির দিন</span>";

// A day's letter as the sheet shows it: the stored letter in English, its Bengali one in
// Bangla (as the legend explains it). The language is read once per sheet by the caller:
// asking the machine's settings at each of a month's cells took tens of milliseconds.
QString sheetShownCode(const QString& code, bool bengali)
{
    if (!bengali)
        return code;
    // Built at the first call in Bangla and kept, since the lookup runs once for each day cell of
    // the grid.
    static const QHash<QString, QString> bn{
        {QStringLiteral("P"), QStringLiteral("উ")},   {QStringLiteral("LT"), QStringLiteral("দে")},
        {QStringLiteral("A"), QStringLiteral("অ")},   {QStringLiteral("L"), QStringLiteral("ছু")},
        {QStringLiteral("HD"), QStringLiteral("অর্ধ")}, {QStringLiteral("W"), QStringLiteral("সা")},
        {QStringLiteral("H"), QStringLiteral("ব")},
    };
    // A code without an entry, an empty one included, is shown as it is stored.
    return bn.value(code, code);
}

// A weekday's short mark under the day's number: two letters in English, its Bengali
// name's first letters in Bangla.
QString sheetWeekdayMark(const QDate& day)
{
    if (LanguageManager::bengaliInForce()) {
        // In Qt's order, Monday first: dayOfWeek gives 1 for Monday to 7 for Sunday, so Friday is
        // 5 and takes index 4. The date must be valid, because an invalid one gives 0.
        static const char* const bn[] = {"সো", "ম", "বু", "বৃ", "শু", "শ", "র"};
        return QString::fromUtf8(bn[day.dayOfWeek() - 1]);
    }
    // The C locale keeps the English names whatever the machine is set to; "Mon" is cut to "Mo".
    return QLocale::c().dayName(day.dayOfWeek(), QLocale::ShortFormat).left(2);
}

// Both pointers refer to string literals, which last as long as the program, so the struct can be
// returned and copied freely.
struct SheetColours
{
    const char* bg;
    const char* fg;
};

// The colour follows the tone, not the letter, so a cell's code can be shown in Bangla without
// affecting it.
SheetColours sheetColoursOf(HrAttendance::Tone tone)
{
    using HrAttendance::Tone;
    switch (tone) {
    case Tone::Present:
        return {"#dcfce7", "#166534"};
    case Tone::Late:
        return {"#fef3c7", "#92400e"};
    case Tone::Absent:
        return {"#fee2e2", "#991b1b"};
    case Tone::Leave:
        return {"#e0e7ff", "#3730a3"};
    case Tone::HalfDay:
        return {"#ffe4c7", "#9a3412"};
    case Tone::Holiday:
        return {"#facc15", "#713f12"};
    case Tone::WeeklyOff:
        return {"#fde047", "#713f12"};
    case Tone::BeforeJoining:
        return {"#f1f5f9", "#0f172a"};
    // These two leave the switch for the white background below. With no default label, a compiler
    // that checks enum switches can point out a tone added later but not handled here.
    case Tone::Other:
    case Tone::Blank:
        break;
    }
    return {"#ffffff", "#0f172a"};
}

// Makes an item that belongs to nobody until the caller hands it to setItem, which takes
// ownership. What is set here is stored in the item's roles, and SheetCellDelegate paints from
// those.
QTableWidgetItem* sheetCell(const QString& text, const QString& bg, const QString& fg, bool bold, bool centred = true)
{
    auto* item = new QTableWidgetItem(text);
    // Left unset for the ID and name cells; the delegate then finds no alignment and draws them
    // from the left.
    if (centred)
        item->setTextAlignment(Qt::AlignCenter);
    item->setBackground(QColor(bg));
    item->setForeground(QColor(fg));
    if (bold) {
        // Only the weight is set on the item's font. Family and size are filled in from the
        // table's font when the cell is painted.
        QFont f = item->font();
        f.setBold(true);
        item->setFont(f);
    }
    return item;
}

// The grid's cells painted from their items alone: the background, then the text in the
// item's font (over the table's) and colour, in from the edges by the cells' padding. A
// month's page is some 900 cells, and through the table's style sheet each one was matched
// against its rules at every paint.
class SheetCellDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Draws no selection or focus mark, which suits this table because its selection is switched
    // off. A table with selectable rows would need more than this.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QVariant background = index.data(Qt::BackgroundRole);
        if (background.canConvert<QBrush>())
            painter->fillRect(option.rect, background.value<QBrush>());
        const QString text = index.data(Qt::DisplayRole).toString();
        // A blank day still has its background filled above, but skips the font and text work.
        if (text.isEmpty())
            return;
        const QVariant fontData = index.data(Qt::FontRole);
        // What the item's font sets itself, here the bold weight, wins; the rest comes from the
        // table's font. An item without a font takes the table's as it is.
        const QFont font = fontData.isValid() ? fontData.value<QFont>().resolve(option.font) : option.font;
        const QVariant foreground = index.data(Qt::ForegroundRole);
        const QVariant alignData = index.data(Qt::TextAlignmentRole);
        const Qt::Alignment align =
            alignData.isValid() ? Qt::Alignment(alignData.toInt()) : Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter);
        // In a 34 pixel day column the padding leaves 34 - 4 - 4 = 26 pixels for the code.
        const QRect box = option.rect.adjusted(kSheetCellPadding, 0, -kSheetCellPadding, 0);
        // The view paints its cells with one shared painter, so the font and pen set here must not
        // carry over to the next cell.
        painter->save();
        painter->setFont(font);
        painter->setPen(foreground.canConvert<QBrush>() ? foreground.value<QBrush>().color()
                                                       : option.palette.color(QPalette::Text));
        // Measured with the resolved font, since bold text is wider than the table's plain font
        // would suggest.
        painter->drawText(box, int(align), QFontMetrics(font).elidedText(text, Qt::ElideRight, box.width()));
        painter->restore();
    }
};

// Up to six significant digits with no trailing zeros: 21 gives "21" and 20.5 gives "20.5".
QString sheetTotal(double v)
{
    return QString::number(v, 'g', 6);
}

// Builds the column captions for both the grid and the PDF. The grid also derives its number of
// day columns from the length of this list, so a caption added here changes that sum.
QStringList sheetHeaders(const HrAttendance::MonthlySheet& sheet)
{
    QStringList headers{QStringLiteral("Emp ID"), QStringLiteral("Employee Name")};
    // Both ends are included. A sheet from the 1st to the 31st gets 31 day captions and 2 + 31 + 5
    // = 38 columns in all. The newline sets the weekday's mark under the number.
    for (QDate d = sheet.from; d <= sheet.to; d = d.addDays(1))
        headers << QStringLiteral("%1\n%2").arg(d.day()).arg(sheetWeekdayMark(d));
    headers << QStringLiteral("Present") << QStringLiteral("Late") << QStringLiteral("Absent") << QStringLiteral("Leave")
            << QStringLiteral("Off");
    return headers;
}

// One employee's line for the PDF. Its order must stay that of sheetHeaders, as texts and captions
// are matched by position alone.
QStringList sheetRowTexts(const HrAttendance::SheetRow& row)
{
    QStringList texts{row.employee.employeeId, row.employee.name};
    for (const HrAttendance::Cell& cell : row.days)
        texts << cell.code;
    texts << sheetTotal(row.present) << sheetTotal(row.late) << sheetTotal(row.absent) << sheetTotal(row.leave)
          << sheetTotal(row.off);
    return texts;
}

} // namespace

// Creates the page and connects its controls without reading any attendance itself;
// renderMonthlySheet does that.
QWidget* HRWidget::buildMonthlySheetPage()
{
    QVBoxLayout* c = nullptr;
    QFrame* card = nullptr;
    QWidget* page = HrKit::sectionPage(takeSectionPage(), &c, QStringLiteral("🗓️"), QStringLiteral("Attendance Report"),
                                       QStringLiteral("From–To date filter — Leave / weekly off / holidays are never "
                                                       "counted as absent"),
                                       QStringLiteral("#0f766e"), &card);
    auto* tools = new QHBoxLayout;
    tools->setSpacing(10);
    const QDate today = QDate::currentDate();
    const QDate first(today.year(), today.month(), 1);
    sheetFromEdit = HrKit::dateField(first, QStringLiteral("sheetFromEdit"), card);
    // The last day of the month, found by stepping to the next month's first day and back by one:
    // from 1 February in a leap year to 1 March, then to 29 February.
    sheetToEdit = HrKit::dateField(first.addMonths(1).addDays(-1), QStringLiteral("sheetToEdit"), card);
    tools->addLayout(HrKit::fieldBlock(QStringLiteral("From"), sheetFromEdit));
    tools->addLayout(HrKit::fieldBlock(QStringLiteral("To"), sheetToEdit));
    QPushButton* showBtn = HrKit::makeBtn(QStringLiteral("Show"), QStringLiteral("#0f766e"), false, 90);
    tools->addWidget(showBtn, 0, Qt::AlignBottom);
    tools->addStretch(1);
    QPushButton* exportBtn = HrKit::makeBtn(QStringLiteral("Save PDF"), QStringLiteral("#64748b"), true, 115);
    exportBtn->setObjectName(QStringLiteral("hrSheetSavePdf"));
    // Kept in a member because reading and drawing the PDF both take this button over as their
    // Cancel button while they run.
    sheetPdfBtn = exportBtn;
    tools->addWidget(exportBtn, 0, Qt::AlignBottom);
    c->addLayout(tools);
    // How far the PDF is, on a line of its own under the tools while it is made.
    sheetPdfLine = new QLabel(card);
    sheetPdfLine->setObjectName(QStringLiteral("sheetPdfProgress"));
    sheetPdfLine->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    sheetPdfLine->setStyleSheet(QStringLiteral("QLabel { color:#475569; font-weight:600; }"));
    c->addWidget(sheetPdfLine);
    // Both stages of the PDF report in the same label, which works because drawing begins only
    // when reading has ended. saveMonthlySheetPdf uses the two objects without a null check, so
    // they have to exist before the button can be clicked.
    m_sheetRead = new SlicedAction(sheetPdfLine, this);
    m_sheetDrawProgress = std::make_unique<ActionProgress>(sheetPdfLine);

    sheetLegend = new QLabel(QString::fromUtf8(kSheetLegendText), card);
    sheetLegend->setObjectName(QStringLiteral("sheetLegend"));
    sheetLegend->setTextFormat(Qt::RichText);
    sheetLegend->setWordWrap(true);
    sheetLegend->setStyleSheet(QStringLiteral("font-size:12px; background:transparent;"));
    c->addWidget(sheetLegend);

    sheetTable = new QTableWidget(card);
    sheetTable->setObjectName(QStringLiteral("sheetTable"));
    HrKit::keepHeaderColours(sheetTable);
    // The day columns are narrow: their codes and headers need the room the padding takes.
    HrKit::styleTable(sheetTable, QStringLiteral("QTableView::item { padding:0px 4px; }"
                                                 "QHeaderView::section { padding:2px 2px; }"));
    // The view does not take ownership of a delegate, so the table is made its parent to have it
    // deleted along with the table.
    sheetTable->setItemDelegate(new SheetCellDelegate(sheetTable));
    sheetTable->setSelectionMode(QAbstractItemView::NoSelection);
    sheetTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sheetTable->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    sheetTable->horizontalHeader()->setStretchLastSection(false);
    c->addWidget(sheetTable, 1);

    c->addLayout(HrKit::pagerFoot(card, &m_sheetPager, QStringLiteral("hrSheetPager"), QStringLiteral("employees")));
    m_sheetPager.wire(this, [this] { renderMonthlySheet(); });

    connect(showBtn, &QPushButton::clicked, this, [this] { renderMonthlySheet(); });
    // Connected after the fields have their first dates, so building the page queues no drawing. A
    // date change waits for the queue, while the Show button draws at once.
    connect(sheetFromEdit, &QDateEdit::dateChanged, this, [this] { queueMonthlySheet(); });
    connect(sheetToEdit, &QDateEdit::dateChanged, this, [this] { queueMonthlySheet(); });
    connect(exportBtn, &QPushButton::clicked, this, [this] { saveMonthlySheetPdf(); });

    return page;
}

void HRWidget::loadAttendance()
{
    // The records are read where they are shown (the sheets, a page at a time); nothing of
    // the branch's whole history is held here.
    renderAttendanceTable();
    renderMonthlySheet();
}

// The daily table has no drawing of its own here; its rows come with loadDailySheet.
void HRWidget::renderAttendanceTable()
{
    loadDailySheet();
}

int HRWidget::countAbsentDays(const QString& employeeId, const QString& month) const
{
    return HrAttendance::countAbsentDays(employeeId, month);
}

void HRWidget::queueMonthlySheet()
{
    // From and To are often changed together (a month picked as its first and last day):
    // the grid is drawn once for both, as soon as the changes are in.
    if (m_sheetDrawQueued)
        return;
    m_sheetDrawQueued = true;
    // The queued call runs once control is back in the event loop. Because this object is its
    // context, Qt drops the call if the widget is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Checked again because the Show button, the pager or the PDF may have drawn the sheet
            // in the meantime. Each of them goes through renderMonthlySheet, which clears the
            // flag, and a second drawing would be wasted.
            if (m_sheetDrawQueued)
                renderMonthlySheet();
        },
        Qt::QueuedConnection);
}

// Reads one page of employees for the chosen dates and rebuilds the whole grid from it: legend,
// captions, column widths and cells. Nothing is carried over from the previous drawing except the
// pager's position.
void HRWidget::renderMonthlySheet()
{
    // Cleared before the early return below, so that a drawing that could not take place does not
    // block later requests.
    m_sheetDrawQueued = false;
    if (!sheetTable || !sheetFromEdit || !sheetToEdit)
        return;
    QDate from = sheetFromEdit->date();
    QDate to = sheetToEdit->date();
    // A range entered backwards is turned round and written back: From the 20th and To the 5th
    // become the 5th and the 20th. With signals blocked, setDate does not queue another drawing of
    // the same sheet.
    if (to < from) {
        std::swap(from, to);
        const QSignalBlocker blockFrom(sheetFromEdit);
        const QSignalBlocker blockTo(sheetToEdit);
        sheetFromEdit->setDate(from);
        sheetToEdit->setDate(to);
    }
    // The pager gets the current count before its offset and total are read for the query, so that
    // both belong to the staff as it is now. Passing the total on spares monthlySheet a count of
    // its own.
    m_sheetPager.show(HrAttendance::sheetEmployeeCount());
    const HrAttendance::MonthlySheet sheet =
        HrAttendance::monthlySheet(from, to, m_sheetPager.pageSize, m_sheetPager.offset(), m_sheetPager.total);
    // Keeps the month names of the English legend in English whatever the machine's locale.
    const QLocale english = QLocale::c();
    const bool bengali = LanguageManager::bengaliInForce();
    // Set as the sheet is read, after the window's language pass: in the window's language.
    if (bengali)
        sheetLegend->setText(QStringLiteral("<b style='color:#0f766e;'>%1 &nbsp;→&nbsp; %2</b>&nbsp;&nbsp; ")
                                 .arg(LanguageManager::dayText(sheet.from), LanguageManager::dayText(sheet.to))
                             + QString::fromUtf8(kSheetLegendTextBn));
    else
        sheetLegend->setText(QStringLiteral("<b style='color:#0f766e;'>From %1 &nbsp;→&nbsp; To %2</b>&nbsp;&nbsp; ")
                                 .arg(english.toString(sheet.from, QStringLiteral("dd MMM yyyy")),
                                      english.toString(sheet.to, QStringLiteral("dd MMM yyyy")))
                             + QString::fromUtf8(kSheetLegendText));

    const QStringList headers = sheetHeaders(sheet);
    // The captions decide the number of days: 38 columns less 2 fixed ones and 5 totals leave 31.
    const int dayCount = int(headers.size()) - kSheetFixedCols - kSheetSumCols;
    // Painting stays off until the last line of this method. A return added in between would leave
    // the table frozen.
    sheetTable->setUpdatesEnabled(false);
    sheetTable->setAlternatingRowColors(false);
    // clear() removes the items and captions but keeps the table's dimensions, so the rows are
    // dropped separately.
    sheetTable->clear();
    sheetTable->setRowCount(0);
    sheetTable->setColumnCount(int(headers.size()));
    // The caption items must be in place before the widths are measured, and before the day
    // captions are coloured further down: horizontalHeaderItem returns null for a column that has
    // none.
    for (int col = 0; col < headers.size(); ++col)
        sheetTable->setHorizontalHeaderItem(col, new QTableWidgetItem(headers.at(col)));
    QHeaderView* header = sheetTable->horizontalHeader();
    header->setDefaultSectionSize(34);
    // Columns cannot be dragged; their widths come from the setColumnWidth calls below.
    header->setSectionResizeMode(QHeaderView::Fixed);
    header->setFixedHeight(48);
    header->setMinimumSectionSize(30);
    sheetTable->verticalHeader()->setVisible(false);
    sheetTable->verticalHeader()->setDefaultSectionSize(28);
    sheetTable->setColumnWidth(0, 90);
    sheetTable->setColumnWidth(1, 160);
    // Each day's column as wide as its caption ("31" over its weekday's mark) needs.
    for (int col = 0; col < dayCount; ++col)
        sheetTable->setColumnWidth(kSheetFixedCols + col,
                                   std::max({34, header->sectionSizeHint(kSheetFixedCols + col),
                                             header->fontMetrics().horizontalAdvance(headers.at(kSheetFixedCols + col)) + 8}));
    // The totals follow the last day: with 31 days they are columns 33 to 37.
    for (int col = 0; col < kSheetSumCols; ++col)
        sheetTable->setColumnWidth(kSheetFixedCols + dayCount + col, 56);

    sheetTable->setRowCount(int(sheet.rows.size()));
    // Without employees the captions keep their plain look. Otherwise days off are marked yellow,
    // and a day missing from dayOff counts as a working day.
    if (!sheet.rows.isEmpty()) {
        for (int d = 0; d < dayCount; ++d)
            sheetTable->horizontalHeaderItem(kSheetFixedCols + d)
                ->setBackground(QColor(sheet.dayOff.value(d) ? QStringLiteral("#fde047") : QStringLiteral("#f8fafc")));
    }
    // In the order of the totals array in the loop below and of the last five captions: Present,
    // Late, Absent, Leave, Off. The three lists are matched by index, so they have to change
    // together.
    static const char* const kTotalBackgrounds[kSheetSumCols] = {"#dcfce7", "#fef3c7", "#fee2e2", "#e0e7ff", "#fde047"};
    for (int r = 0; r < sheet.rows.size(); ++r) {
        const HrAttendance::SheetRow& row = sheet.rows.at(r);
        sheetTable->setItem(r, 0, sheetCell(row.employee.employeeId, QStringLiteral("#f0f9ff"), QStringLiteral("#0f172a"),
                                            false, false));
        sheetTable->setItem(r, 1, sheetCell(row.employee.name, QStringLiteral("#f0f9ff"), QStringLiteral("#0f172a"),
                                            false, false));
        // Cell d goes under caption d, so a row's days must start at the sheet's first date and
        // leave no gaps.
        for (int d = 0; d < row.days.size(); ++d) {
            const SheetColours colours = sheetColoursOf(row.days.at(d).tone);
            sheetTable->setItem(r, kSheetFixedCols + d,
                                sheetCell(sheetShownCode(row.days.at(d).code, bengali), QLatin1String(colours.bg),
                                          QLatin1String(colours.fg), true));
        }
        const double totals[kSheetSumCols] = {row.present, row.late, row.absent, row.leave, row.off};
        for (int t = 0; t < kSheetSumCols; ++t)
            sheetTable->setItem(r, kSheetFixedCols + dayCount + t,
                                sheetCell(sheetTotal(totals[t]), QLatin1String(kTotalBackgrounds[t]),
                                          QStringLiteral("#0f172a"), true));
    }
    sheetTable->setUpdatesEnabled(true);
}

// Called when something the report shows has changed elsewhere, such as leave added or deleted.
// The sheet is read again at once only if it is the page in view.
void HRWidget::monthlySheetChanged()
{
    // The page's index in pageStack, and the same number isHrPageBuilt and m_staleSections go by.
    // It must follow if the pages are reordered.
    constexpr int kSheetSection = 5;
    // A page that has not been built yet has no old figures to replace.
    if (!isHrPageBuilt(kSheetSection))
        return;
    if (pageStack && pageStack->currentIndex() == kSheetSection)
        renderMonthlySheet();
    else
        m_staleSections.insert(kSheetSection);
}

// Serves both purposes of the one button: it starts a PDF, or cancels the one being made. Reading
// is tested first and drawing second, the order in which the stages run.
void HRWidget::saveMonthlySheetPdf()
{
    if (m_sheetRead->isRunning()) {
        m_sheetRead->cancel();
        return;
    }
    if (m_sheetDrawProgress->isRunning()) {
        // m_sheetDraw is created on first use, but always before its progress begins, so it cannot
        // be null when that progress is running.
        m_sheetDraw->cancel();
        return;
    }
    if (!sheetTable || !sheetFromEdit || !sheetToEdit)
        return;
    // Dates just changed: the grid shows them before the sheet is read, and not in the same
    // wait as the read's first part.
    if (m_sheetDrawQueued)
        renderMonthlySheet();
    // Counts the rows on screen, which stand for the whole staff here: no employees on the page
    // means nothing to put on paper.
    if (sheetTable->rowCount() == 0) {
        Dialogs::information(this, QStringLiteral("Save PDF"), QStringLiteral("There are no rows to save."));
        return;
    }
    // Taken only after the possible redraw above, which may have swapped the two dates. The file
    // name then reads attendance_2024-02-01_2024-02-29.pdf for a leap year's February.
    const QString fromStr = sheetFromEdit->date().toString(QStringLiteral("yyyy-MM-dd"));
    const QString toStr = sheetToEdit->date().toString(QStringLiteral("yyyy-MM-dd"));
    const QString path = HrKit::askPdfPath(this, QStringLiteral("Save Attendance Report as PDF"),
                                           QStringLiteral("attendance_%1_%2.pdf").arg(fromStr, toStr));
    // No path means the user closed the file dialog without choosing one.
    if (path.isEmpty())
        return;
    drawMonthlySheetPdf(path, fromStr, toStr);
}

void HRWidget::drawMonthlySheetPdf(const QString& path, const QString& fromStr, const QString& toStr)
{
    // Every employee of the sheet goes on paper, not only the page on screen: read a few of
    // them at a time while the window answers, then drawn on a thread of its own. A slice
    // reads parts until its budget is spent, so a part is kept small (a few milliseconds):
    // the last one read is what a slice runs over its budget by.
    constexpr int kReadPage = 25;
    // What the read has gathered so far. offset is both the place where the next part starts and
    // the number of employees already read.
    struct Read
    {
        HrKit::PdfTable table;
        int offset = 0;
        int total = 0;
    };
    // Shared because this method returns long before the read is over; the callbacks below keep it
    // alive between them.
    const auto read = std::make_shared<Read>();
    read->table.title = QStringLiteral("Attendance Report");
    read->table.subtitle = QStringLiteral("From: %1 | To: %2").arg(fromStr, toStr);
    // Copied now, so that dates changed in the window during the read cannot mix two ranges in one
    // PDF.
    const QDate from = sheetFromEdit->date();
    const QDate to = sheetToEdit->date();
    // One turn of the read. It returns true while there is more to fetch and false when the last
    // part is in.
    const auto slice = [read, from, to](int budgetMs) {
        QElapsedTimer clock;
        clock.start();
        // The budget is tested after a part, so each slice reads at least one and the read moves
        // forward even on a tiny budget.
        do {
            // The staff is counted with the first part; the later ones take that count.
            const HrAttendance::MonthlySheet part =
                HrAttendance::monthlySheet(from, to, kReadPage, read->offset, read->offset == 0 ? -1 : read->total);
            // The captions depend on the dates alone, so the first part's serve for the whole
            // table.
            if (read->offset == 0)
                read->table.headers = sheetHeaders(part);
            read->total = part.total;
            for (const HrAttendance::SheetRow& row : part.rows)
                read->table.rows << sheetRowTexts(row);
            read->offset += int(part.rows.size());
            // With 60 employees the parts bring 25, 25 and 10 rows, and the short one ends the
            // read. With 50 the second part is full, but the offset has reached the total, which
            // saves an empty third query. With none the first part is already short.
            if (part.rows.size() < kReadPage || read->offset >= part.total)
                return false;
        } while (clock.elapsed() < budgetMs);
        return true;
    };
    const auto told = [this, read] {
        const QLocale locale;
        return LanguageManager::currentText(QStringLiteral("Reading the sheet: %1 of %2 employee(s)…"))
            .arg(locale.toString(read->offset), locale.toString(read->total));
    };
    m_sheetRead->start(sheetPdfBtn, tr("Cancel"), slice, told, [this, read, path](SlicedJob::End end) {
        // A read that was cancelled or failed ends here, before the file has been written to.
        if (end != SlicedJob::End::Done)
            return;
        if (!m_sheetDraw)
            m_sheetDraw = std::make_unique<BackgroundRead>(this);
        // Moves the rows instead of copying them and makes them const, since the drawing thread
        // reads them from here on. The shared pointer keeps the table alive for as long as the
        // drawing needs it.
        const auto table = std::make_shared<const HrKit::PdfTable>(std::move(read->table));
        const int rows = int(table->rows.size());
        // Begun before the work is started, so that a click from now on is taken by
        // saveMonthlySheetPdf as a cancel and not as a second PDF.
        m_sheetDrawProgress->begin(sheetPdfBtn, tr("Cancel"));
        const QLocale locale;
        m_sheetDrawProgress->tell(LanguageManager::currentText(QStringLiteral("Drawing the PDF: 0 of %1 row(s)…")).arg(locale.toString(rows)));
        m_sheetDraw->runInSteps(
            [table, path](const QSqlDatabase&, const BackgroundRead::Steps& steps) {
                // This part runs away from the window's thread. It must therefore touch no widget,
                // and it works only with the table, the path and the steps it is given.
                QString error;
                HrKit::PdfSteps drawing;
                drawing.stopped = steps.stopped;
                // Passes the number of rows drawn on to the progress callback further down.
                // Holding steps by reference is enough, as drawing does not outlive this call.
                drawing.rowsDrawn = [&steps](int drawn) {
                    if (steps.progress)
                        steps.progress(drawn);
                };
                const bool saved = HrKit::saveTablePdf(*table, path, QPageSize::A3, QPageLayout::Landscape, &error,
                                                       drawing);
                // A stop counts only if nothing was saved: when Cancel comes just after the file
                // is finished, the result is still reported as saved.
                return QVariant(QVariantMap{{QStringLiteral("saved"), saved},
                                            {QStringLiteral("stopped"), !saved && steps.stopped && steps.stopped()},
                                            {QStringLiteral("error"), error}});
            },
            [this, path](const QVariant& result) {
                const QVariantMap r = result.toMap();
                // The progress line and the button are restored before any message opens,
                // whichever way the drawing ended.
                m_sheetDrawProgress->end();
                if (r.value(QStringLiteral("saved")).toBool()) {
                    Dialogs::information(this, QStringLiteral("Save PDF"), QStringLiteral("PDF saved:\n") + path);
                    return;
                }
                if (r.value(QStringLiteral("stopped")).toBool())
                    return;
                // The path and the exact error go to the log, while the user gets a general
                // message. A stopped drawing has returned above without either, since the user
                // asked for it.
                qWarning().noquote() << "Attendance report PDF not saved:" << path
                                     << r.value(QStringLiteral("error")).toString();
                Dialogs::warning(this, QStringLiteral("Save PDF"),
                                 QStringLiteral("Unable to save the attendance report PDF."));
            },
            [this, rows](qint64 drawn) {
                // rows was copied as a plain number, so the message needs no access to the table
                // the drawing is using.
                const QLocale locale;
                m_sheetDrawProgress->tell(
                    LanguageManager::currentText(QStringLiteral("Drawing the PDF: %1 of %2 row(s)…")).arg(locale.toString(drawn), locale.toString(rows)));
            },
            [this] { m_sheetDrawProgress->end(); }, true);
    });
}
