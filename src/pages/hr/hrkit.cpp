/*
 * Builds the widgets the HR screens share and turns filled tables into printable output. Cards,
 * headers, tiles and buttons come from SettingsKit and are adjusted here, while paging goes
 * through ListPageKit. Table looks rest on the one sheet styleTable sets, with a delegate and a
 * header class that paint item colours in spite of it. Printing starts from a QTableWidget and
 * takes two paths: reportTableHtml gives a page of HTML, while pdfTableOf copies the texts into a
 * PdfTable that saveTablePdf then draws without touching a widget.
 */
#include "pages/hr/hrkit.h"

#include "pages/settings/settingslayoutkit.h"
#include "pages/shared/listpagekit.h"
#include "ui/dialogs.h"
#include "ui/languagemanager.h"

#include <QAbstractSpinBox>
#include <QColor>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPdfWriter>
#include <QPushButton>
#include <QSaveFile>
#include <QStyledItemDelegate>
#include <QStandardPaths>
#include <QTableWidget>
#include <QPainter>
#include <QRegularExpression>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <type_traits>

namespace {

QString hrPrintText(const QString& raw)
{
    QString text = raw.toHtmlEscaped();
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

QString hrCellText(const QTableWidgetItem* item)
{
    // A cell without an item prints blank, and so does one that holds only a widget such as
    // statusBadge's.
    return item ? hrPrintText(item->text()) : QString();
}

// Ends inside an open table head row: reportTableHtml adds the header cells and closes what is
// opened here.
QString hrReportHead(const QString& title, const QString& subtitle)
{
    // Both texts go in with one arg call, so a title that itself contains "%2" stays as it is.
    return QStringLiteral(
               "<!DOCTYPE html><html><head><meta charset='UTF-8'><style>"
               "body{font-family:Arial,sans-serif;color:#1f2937;font-size:9pt;}h1{font-size:16pt;margin:0 0 6px;}"
               "p{color:#64748b;margin:0 0 14px;}table{width:100%;border-collapse:collapse;table-layout:auto;}"
               "th,td{border:1px solid #cbd5e1;padding:5px;text-align:left;}"
               "th{background:#e2e8f0;font-weight:bold;}tr:nth-child(even){background:#f8fafc;}"
               "</style></head><body><h1>%1</h1><p>%2</p><table><thead><tr>")
        .arg(title.toHtmlEscaped(), subtitle.toHtmlEscaped());
}

// Both %1 marks take the class name. As a type selector it covers subclasses of that class too.
QString hrFieldSheet(const char* className)
{
    return QStringLiteral("%1 { min-height: 30px; padding: 3px 10px; border: 1px solid #d5dbe3; "
                          "border-radius: 6px; font-size: 12.5px; background: #f9fafb; color: #111827; }"
                          "%1:focus { border: 1.5px solid #4f46e5; background: #ffffff; }")
        .arg(QLatin1String(className));
}

// The field classes whose look an ancestor's sheet can carry: none of them holds another
// of them, so a rule of the ancestor's reaches the fields alone (a line edit's would reach
// the editors inside combo and spin boxes too).
constexpr const char* kInheritedFieldClasses[] = {"QComboBox", "QDateEdit", "QTimeEdit", "QDoubleSpinBox"};

// The field takes root's rule for its class: it has no sheet of its own, and no widget
// between it and root has one that could reach it (a nearer sheet's rules win over root's):
// one without a selector (it reaches every widget under its own), or with a rule naming
// the field's class or a class every field is of.
bool hrFieldInherits(const QWidget* field, const QWidget* root, const char* className)
{
    if (!field->styleSheet().isEmpty())
        return false;
    // Hits "QWidget {" and "*:disabled", but not "QWidget#card {", where a "#" follows the name.
    static const QRegularExpression anyField(
        QStringLiteral("(^|[\\s,}])(\\*|QWidget|QAbstractSpinBox|QDateTimeEdit)\\s*[{:,]"));
    for (const QWidget* w = field->parentWidget(); w && w != root; w = w->parentWidget()) {
        const QString sheet = w->styleSheet();
        if (sheet.isEmpty())
            continue;
        // The class name counts anywhere in the sheet, so a rule for "QComboBox#year" is taken as
        // reaching every combo box below it. The field then gets a sheet of its own, with the same
        // look.
        if (!sheet.contains(QLatin1Char('{')) || sheet.contains(QLatin1String(className)) || sheet.contains(anyField))
            return false;
    }
    return true;
}

template <typename Field>
void hrStyleFields(QWidget* root, const char* className, bool inherited)
{
    const QString css = hrFieldSheet(className);
    for (Field* field : root->findChildren<Field*>()) {
        // The editor inside a spin box or an editable combo box is a QLineEdit child of it; styled
        // here, it would draw a second border within its owner's.
        if constexpr (std::is_same_v<Field, QLineEdit>) {
            QWidget* owner = field->parentWidget();
            if (qobject_cast<QAbstractSpinBox*>(owner) || qobject_cast<QComboBox*>(owner))
                continue;
        }
        // A sheet of a field's own makes it styled again; a combo box styled again makes its
        // pop-up list there and then (about a millisecond each).
        if (!inherited || !hrFieldInherits(field, root, className)) {
            field->setMinimumHeight(32);
            field->setStyleSheet(css);
            continue;
        }
        // The sheet's min-height is the field's least height once it is polished; a lower
        // one set after would win over it.
        field->ensurePolished();
        // Only raises the minimum: 20 becomes 32, while 40 stays.
        if (field->minimumHeight() < 32)
            field->setMinimumHeight(32);
    }
}

// See HrKit::keepItemColours.
class HrItemColourDelegate : public QStyledItemDelegate
{
public:
    HrItemColourDelegate(QObject* parent, int indent)
        : QStyledItemDelegate(parent)
        , m_indent(indent)
    {
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QVariant background = index.data(Qt::BackgroundRole);
        QStyleOptionViewItem shifted(option);
        if (background.canConvert<QBrush>()) {
            painter->fillRect(option.rect, background.value<QBrush>());
            // The window's sheet gives the cell under the mouse a pale face of its own, which
            // would cover the item's colour and leave its (light) text on pale: a cell with a
            // colour of its own keeps it under the mouse too.
            shifted.state &= ~QStyle::State_MouseOver;
        }
        // Moved only after the fill, so the colour still reaches the cell's left edge: with an
        // indent of 20 just the content starts 20 pixels further in.
        shifted.rect.adjust(m_indent, 0, 0, 0);
        QStyledItemDelegate::paint(painter, shifted, index);
    }

private:
    int m_indent;
};

// See HrKit::keepHeaderColours.
class HrColouredHeader : public QHeaderView
{
public:
    explicit HrColouredHeader(QWidget* parent)
        : QHeaderView(Qt::Horizontal, parent)
    {
    }

protected:
    // The base class draws every section first. One whose item has a brush is then painted over,
    // and its label drawn again because the fill covers it.
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override
    {
        QHeaderView::paintSection(painter, rect, logicalIndex);
        const QVariant background = model() ? model()->headerData(logicalIndex, orientation(), Qt::BackgroundRole)
                                            : QVariant();
        if (!background.canConvert<QBrush>() || background.value<QBrush>().style() == Qt::NoBrush)
            return;
        painter->save();
        painter->setClipRect(rect);
        // Leaves the last pixel at the right and bottom, so the bottom border from styleTable's
        // sheet stays visible.
        painter->fillRect(rect.adjusted(0, 0, -1, -1), background.value<QBrush>());
        QFont bold = font();
        bold.setBold(true);
        painter->setFont(bold);
        painter->setPen(QColor(QStringLiteral("#334155")));
        painter->drawText(rect, Qt::AlignCenter, model()->headerData(logicalIndex, orientation()).toString());
        painter->restore();
    }
};

} // namespace

namespace HrKit {

void keepItemColours(QTableWidget* table, int indent)
{
    // The table does not take ownership of a delegate set on it; as the parent it deletes the
    // delegate with itself.
    table->setItemDelegate(new HrItemColourDelegate(table, indent));
}

// The table deletes the header it had, and with it the resize modes, fixed height and stretch
// setting. Call this before styleTable and fitColumnToRest, which set those on the header in place
// at the time.
void keepHeaderColours(QTableWidget* table)
{
    auto* header = new HrColouredHeader(table);
    header->setSectionsClickable(false);
    table->setHorizontalHeader(header);
}

QDateEdit* dateField(const QDate& date, const QString& objectName, QWidget* parent)
{
    auto* edit = new QDateEdit(date, parent);
    edit->setObjectName(objectName);
    edit->setCalendarPopup(true);
    edit->setDisplayFormat(QStringLiteral("dd-MM-yyyy"));
    edit->setMinimumWidth(132);
    return edit;
}

void fitColumnToRest(QTableWidget* table, int column, int readable)
{
    // A Stretch or ResizeToContents section is sized by the header and ignores widths set from
    // code; an Interactive one accepts them.
    table->horizontalHeader()->setSectionResizeMode(column, QHeaderView::Interactive);
    table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    ListPageKit::keepColumnRoom(table, column, readable);
}

// Multiplies the HSV brightness: "#808080" at 150 goes from 128 to 192, "#c0c0c0". What exceeds
// full brightness is taken off the saturation, which moves the colour towards white. Below 100 it
// darkens.
QString lighter(const QString& color, int percent)
{
    return QColor(color).lighter(percent).name();
}

// Divides the brightness: "#808080" at 200 gives "#404040". Below 100 it lightens.
QString darker(const QString& color, int percent)
{
    return QColor(color).darker(percent).name();
}

// The page must not have a layout yet, since a widget takes only one. Adding the card to the root
// layout makes the page its owner.
QWidget* sectionPage(QWidget* page, QVBoxLayout** contentOut, const QString& icon, const QString& title,
                     const QString& subtitle, const QString& color, QFrame** cardOut)
{
    auto* root = new QVBoxLayout(page);
    root->setContentsMargins(pageMargins());
    root->setSpacing(14);
    QFrame* card = makeSection(contentOut, icon, title, subtitle, color);
    root->addWidget(card, 1);
    if (cardOut)
        *cardOut = card;
    return page;
}

// The label belongs to `parent` at once, but the returned layout has no owner until the caller
// adds it to another.
QHBoxLayout* pagerFoot(QWidget* parent, ListPageKit::Pager* pager, const QString& barName, const QString& noun)
{
    pager->bar = ListPageKit::buildPageBar(parent, barName);
    auto* count = new QLabel(parent);
    count->setObjectName(barName + QStringLiteral("Count"));
    count->setStyleSheet(QStringLiteral("color:#64748b; font-size:12.5px; background:transparent;"));
    pager->countLabel = count;
    pager->noun = noun;
    auto* foot = new QHBoxLayout;
    foot->addWidget(count);
    foot->addStretch(1);
    foot->addWidget(pager->bar.frame);
    return foot;
}

QList<QVariantMap> loadPage(QTableWidget* table, ListPageKit::Pager* pager, int total,
                            const std::function<QList<QVariantMap>(int, int)>& read, const QString& emptyText)
{
    table->clearSpans();
    // Going down to no rows deletes the old items and cell widgets, so nothing of the last page is
    // left in the rows made below.
    table->setRowCount(0);
    // Comes before the read, because total, page size and offset are taken from the pager
    // afterwards: a page size of 50 at offset 100 calls read(50, 100).
    pager->show(total);
    // A total of 0 skips the read. A read that brings no rows in spite of a positive total also
    // ends in the empty text.
    const QList<QVariantMap> rows = pager->total > 0 ? read(pager->pageSize, pager->offset()) : QList<QVariantMap>();
    if (rows.isEmpty())
        ListPageKit::showEmptyRow(table, emptyText);
    else
        table->setRowCount(int(rows.size()));
    return rows;
}

QPushButton* rowDeleteButton(bool deep)
{
    auto* btn = new QPushButton(QStringLiteral("Delete"));
    btn->setCursor(Qt::PointingHandCursor);
    btn->setFixedHeight(26);
    // Either value matches styleTable's [hrRowDelete] rule, and "deep" its darker text rule as
    // well. It is set before the button is first shown, since a style sheet does not notice a
    // later change of a property by itself.
    btn->setProperty("hrRowDelete", deep ? QStringLiteral("deep") : QStringLiteral("red"));
    return btn;
}

QWidget* rowButtonCell(QPushButton* button, const QMargins& margins)
{
    auto* host = new QWidget;
    auto* lay = new QHBoxLayout(host);
    lay->setContentsMargins(margins);
    lay->addWidget(button);
    lay->addStretch(1);
    return host;
}

QWidget* statusBadge(const QString& text, const QString& bg, const QString& fg)
{
    auto* host = new QWidget;
    host->setAttribute(Qt::WA_TranslucentBackground);
    auto* lay = new QHBoxLayout(host);
    lay->setContentsMargins(6, 2, 6, 2);
    auto* pill = new QLabel(text, host);
    pill->setObjectName(QStringLiteral("hrStatusBadge"));
    // Otherwise a text with tags in it could be taken for rich text.
    pill->setTextFormat(Qt::PlainText);
    pill->setAlignment(Qt::AlignCenter);
    pill->setStyleSheet(QStringLiteral("background:%1; color:%2; border-radius:9px; padding:3px 10px; "
                                       "font-size:11px; font-weight:bold;")
                            .arg(bg, fg));
    lay->addWidget(pill);
    lay->addStretch(1);
    return host;
}

QString safeMoney(double value)
{
    // Uses a point whatever the system's locale: 1234.5 gives "1234.50", and -2 gives "-2.00".
    return QString::number(value, 'f', 2);
}

QString kvBig(const QString& key, const QString& value, const QString& color)
{
    // The caption goes through the language manager before it is escaped; the value is shown as
    // given. `color` goes into the markup as it is, so it has to be a plain colour text.
    return QStringLiteral("<span style='color:#64748b; font-size:11px;'>%1</span><br>"
                          "<span style='color:%3; font-size:20px; font-weight:700;'>%2</span>")
        .arg(LanguageManager::currentText(key).toHtmlEscaped(), value.toHtmlEscaped(), color);
}

QVBoxLayout* fieldBlock(const QString& label, QWidget* w)
{
    return SettingsKit::fieldBlock(label, w);
}

// The settings page's cards, headers, tiles and buttons, so both pages keep one look; HR
// cards may grow wider, for the wide HR tables.
QFrame* makeCard()
{
    QFrame* card = SettingsKit::makeCard();
    card->setMaximumWidth(1400);
    return card;
}

QWidget* sectionHeader(const QString& icon, const QString& text, const QString& color, const QString& subtitle)
{
    return SettingsKit::sectionHeader(icon, text, color, subtitle);
}

// This card is built by SettingsKit and does not pass through makeCard above, so the width limit
// has to be set here again.
QFrame* makeSection(QVBoxLayout** contentOut, const QString& icon, const QString& title, const QString& subtitle,
                    const QString& color)
{
    QFrame* card = SettingsKit::makeSection(contentOut, icon, title, subtitle, color);
    card->setMaximumWidth(1400);
    return card;
}

QFrame* infoTile(QLabel* l)
{
    QFrame* tile = SettingsKit::infoTile(l);
    // Relies on the tile already having a layout.
    tile->layout()->setContentsMargins(14, 10, 14, 10);
    return tile;
}

QPushButton* makeBtn(const QString& text, const QString& color, bool outline, int minWidth)
{
    return SettingsKit::makeBtn(text, color, outline, minWidth, 14);
}

void styleTable(QAbstractItemView* view, const QString& moreRules)
{
    auto* t = qobject_cast<QTableView*>(view);
    // A null pointer or a view that is not a table is left as it was.
    if (!t)
        return;
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setAlternatingRowColors(true);
    t->setShowGrid(false);
    t->verticalHeader()->setVisible(false);
    // The default height also holds for rows added later, so an empty table can be styled before
    // it is filled.
    t->verticalHeader()->setDefaultSectionSize(42);
    t->horizontalHeader()->setFixedHeight(36);
    t->horizontalHeader()->setStretchLastSection(true);
    t->setMinimumHeight(300);
    // Replaces any sheet the table had. `moreRules` come last, so they win over rules of equal
    // weight here.
    t->setStyleSheet(QStringLiteral(
        "QTableView { background:#ffffff; alternate-background-color:#f8fafc; font-size:12.5px; "
        "border:1px solid #e2e8f0; border-radius:8px; }"
        "QHeaderView::section { background:#f1f5f9; color:#334155; font-size:12px; font-weight:bold; border:none; "
        "border-bottom:1px solid #e2e8f0; padding:4px 10px; }"
        "QTableView::item { padding:4px 10px; }"
        "QTableView::item:selected { background:#dbeafe; color:#1e3a8a; }"
        // Row buttons take their look from here: one sheet for the table, not one a button.
        "QPushButton[hrRowDelete] { background:#fee2e2; color:#b91c1c; border:none; border-radius:5px; "
        "font-weight:700; padding:0 8px; }"
        "QPushButton[hrRowDelete=\"deep\"] { color:#991b1b; }"
        "QPushButton[hrRowDelete]:hover { background:#fecaca; }")
                     + moreRules);
}

// Holds no rule for QLineEdit, which is why compactFields gives each line edit its own sheet even
// with `sheetOnRoot`.
QString compactFieldsSheet()
{
    QString sheet;
    for (const char* className : kInheritedFieldClasses)
        sheet += hrFieldSheet(className);
    return sheet;
}

// Reaches the fields that exist under `root` now, at any depth, but not `root` itself.
void compactFields(QWidget* root, bool sheetOnRoot)
{
    if (!root)
        return;
    hrStyleFields<QLineEdit>(root, "QLineEdit", false);
    // The index must name the class of the template argument, because that name goes into the
    // field's own sheet and into the search for nearer rules.
    hrStyleFields<QComboBox>(root, kInheritedFieldClasses[0], sheetOnRoot);
    hrStyleFields<QDateEdit>(root, kInheritedFieldClasses[1], sheetOnRoot);
    hrStyleFields<QTimeEdit>(root, kInheritedFieldClasses[2], sheetOnRoot);
    hrStyleFields<QDoubleSpinBox>(root, kInheritedFieldClasses[3], sheetOnRoot);
}

// A null table still gives a complete page, with the title, the subtitle and an empty table.
QString reportTableHtml(const QTableWidget* table, const QString& title, const QString& subtitle)
{
    QString html = hrReportHead(title, subtitle);
    if (table) {
        // Columns go by their logical index, so one the user dragged elsewhere still prints in its
        // first position.
        for (int c = 0; c < table->columnCount(); ++c)
            html += QStringLiteral("<th>") + hrCellText(table->horizontalHeaderItem(c)) + QStringLiteral("</th>");
    }
    html += QStringLiteral("</tr></thead><tbody>");
    if (table) {
        for (int r = 0; r < table->rowCount(); ++r) {
            html += QStringLiteral("<tr>");
            for (int c = 0; c < table->columnCount(); ++c)
                html += QStringLiteral("<td>") + hrCellText(table->item(r, c)) + QStringLiteral("</td>");
            html += QStringLiteral("</tr>");
        }
    }
    html += QStringLiteral("</tbody></table></body></html>");
    return html;
}

// The result has no link to the table. Make it on the GUI thread, as it reads a widget;
// saveTablePdf can then work from it on another thread.
PdfTable pdfTableOf(const QTableWidget* table, const QString& title, const QString& subtitle)
{
    PdfTable out{title, subtitle, {}, {}};
    if (!table)
        return out;
    const auto text = [](const QTableWidgetItem* item) {
        return item ? QString(item->text()).replace(QLatin1Char('\n'), QLatin1Char(' ')) : QString();
    };
    for (int c = 0; c < table->columnCount(); ++c) {
        const QTableWidgetItem* header = table->horizontalHeaderItem(c);
        // Line breaks stay in, because saveTablePdf measures each line of a header by itself.
        out.headers << (header ? header->text() : QString());
    }
    for (int r = 0; r < table->rowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < table->columnCount(); ++c)
            row << text(table->item(r, c));
        out.rows << row;
    }
    return out;
}

QString askPdfPath(QWidget* parent, const QString& caption, const QString& proposedName)
{
    // A bare name: the dialog starts in the shop's save folder.
    QString path = Dialogs::getSaveFileName(parent, caption, proposedName,
                                            QStringLiteral("PDF Files (*.pdf)"));
    if (path.isEmpty())
        return QString();
    // "dues" becomes "dues.pdf", while "dues.PDF" stays.
    if (!path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
        path += QStringLiteral(".pdf");
    return path;
}

// Measures everything before it draws: column widths first, then the header's height, which
// depends on them. Drawing then runs down the page with y as the top of the next line or row.
bool saveTablePdf(const PdfTable& table, const QString& path, QPageSize::PageSizeId size,
                  QPageLayout::Orientation orientation, QString* error, const PdfSteps& steps)
{
    const auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    // Output goes to a temporary file that takes the name `path` only at commit(), so every early
    // return leaves a file already there unchanged.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return fail(file.errorString());
    {
        // Writer and painter live in this block, so both are gone before the file is checked and
        // committed.
        QPdfWriter writer(&file);
        writer.setResolution(1200);
        writer.setTitle(table.title);
        writer.setPageLayout(QPageLayout(QPageSize(size), orientation, QMarginsF(8, 8, 8, 8), QPageLayout::Millimeter));
        QPainter p;
        if (!p.begin(&writer)) {
            file.cancelWriting();
            return fail(QStringLiteral("The PDF could not be started."));
        }
        // Device pixels; the lengths are those of the printable page at 96 dots an inch, and
        // the fonts' sizes in points come out right on the device by themselves.
        const double px = writer.resolution() / 96.0;
        // Painting starts at the corner of the printable area, so the rectangle begins at 0, 0 and
        // kMargin comes on top of the 8 millimetres.
        const QRectF page(QPointF(0, 0), writer.pageLayout().paintRectPixels(writer.resolution()).size());
        // With px at 1200 / 96 = 12.5, the margin is 200 device pixels and the padding 62.5.
        const double kMargin = 16 * px;
        const double kPad = 5 * px;
        const double usable = page.width() - 2 * kMargin;

        QFont body(QStringLiteral("Arial"));
        body.setStyleHint(QFont::SansSerif);
        body.setPointSizeF(9);
        QFont bold = body;
        bold.setBold(true);
        QFont heading = body;
        heading.setPointSizeF(16);
        heading.setBold(true);
        // Measured for the writer's resolution; metrics without it would be the screen's, and the
        // widths below far too small.
        const QFontMetricsF bodyMetrics(body, &writer);
        const QFontMetricsF boldMetrics(bold, &writer);

        // Each column is as wide as its texts, its header on one line where the page has the
        // room; where it has not, a header breaks between its words (or where it holds a line
        // break) before any text is shortened.
        const int columns = int(table.headers.size());
        QList<double> least(columns, 0.0);
        QList<double> wanted(columns, 0.0);
        for (int c = 0; c < columns; ++c) {
            const QString header = table.headers.at(c);
            double cells = 0;
            // Body texts do not wrap, so the longest one counts towards both widths. value(c)
            // reads a missing cell as blank.
            for (const QStringList& row : table.rows)
                cells = std::max(cells, bodyMetrics.horizontalAdvance(row.value(c)));
            double word = 0;
            for (const QString& part : header.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
                word = std::max(word, boldMetrics.horizontalAdvance(part));
            // A header with the lines "Paid" and "leave days" wants the width of "leave days", but
            // can do with that of "leave", its longest word.
            double line = 0;
            for (const QString& part : header.split(QLatin1Char('\n')))
                line = std::max(line, boldMetrics.horizontalAdvance(part));
            least[c] = std::max(cells, word) + 2 * kPad + px;
            wanted[c] = std::max(cells, line) + 2 * kPad + px;
        }
        double leastTotal = 0;
        double wantedTotal = 0;
        for (int c = 0; c < columns; ++c) {
            leastTotal += least.at(c);
            wantedTotal += wanted.at(c);
        }
        QList<double> widths = wanted;
        if (wantedTotal > usable && leastTotal < usable && wantedTotal > leastTotal) {
            // Shares out the room beyond the least widths. With 1000 usable, 600 least and 1400
            // wanted, share is 400 / 800 = 0.5, so a column between 100 and 300 gets 200, and all
            // together fill the 1000.
            const double share = (usable - leastTotal) / (wantedTotal - leastTotal);
            for (int c = 0; c < columns; ++c)
                widths[c] = least.at(c) + (wanted.at(c) - least.at(c)) * share;
        } else if (wantedTotal > usable) {
            // Not even the least widths leave room to share, so they are scaled to the page below
            // and drawRow shortens the body texts that no longer fit.
            widths = least;
        }
        double total = 0;
        for (double w : std::as_const(widths))
            total += w;
        // The table takes the page's width, as the printable page's table does.
        if (total > 0) {
            // Works both ways: columns of 500 in all on a page of 1000 are doubled, those of 2000
            // halved. Without columns the total is 0, which must not be divided by.
            for (double& w : widths)
                w *= usable / total;
        }
        const double rowHeight = std::ceil(bodyMetrics.height() + 2 * kPad);
        double headerHeight = rowHeight;
        for (int c = 0; c < columns; ++c) {
            // Wraps at the width drawRow leaves inside the padding, with ample height. The tallest
            // header sets the whole row's height, and the floor of 1 keeps a very narrow column's
            // width positive.
            const QRectF room(0, 0, std::max(1.0, widths.at(c) - 2 * kPad), 1e6);
            headerHeight = std::max(headerHeight, std::ceil(boldMetrics.boundingRect(room, Qt::TextWordWrap,
                                                                                      table.headers.at(c))
                                                                .height()
                                                            + 2 * kPad));
        }
        const QColor border(QStringLiteral("#cbd5e1"));
        const QColor headerFill(QStringLiteral("#e2e8f0"));
        const QColor evenFill(QStringLiteral("#f8fafc"));
        const QColor ink(QStringLiteral("#1f2937"));

        // Sets its own font and pens, so a row looks the same whatever was drawn before it.
        const auto drawRow = [&](double y, const QStringList& texts, bool header, bool even) {
            double x = kMargin;
            p.setFont(header ? bold : body);
            const double height = header ? headerHeight : rowHeight;
            for (int c = 0; c < columns; ++c) {
                const QRectF cell(x, y, widths.at(c), height);
                // The fill goes first; later it would cover part of the border and the text.
                if (header || even)
                    p.fillRect(cell, header ? headerFill : evenFill);
                p.setPen(QPen(border, px));
                p.drawRect(cell);
                p.setPen(ink);
                const QRectF inner = cell.adjusted(kPad, kPad, -kPad, -kPad);
                if (header)
                    p.drawText(inner, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, texts.value(c));
                else
                    p.drawText(inner, Qt::AlignLeft | Qt::AlignVCenter,
                               bodyMetrics.elidedText(texts.value(c), Qt::ElideRight, inner.width()));
                x += widths.at(c);
            }
        };

        double y = kMargin;
        p.setFont(heading);
        p.setPen(ink);
        const QFontMetricsF headingMetrics(heading, &writer);
        p.drawText(QRectF(kMargin, y, usable, headingMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   headingMetrics.elidedText(table.title, Qt::ElideRight, usable));
        y += headingMetrics.height() + 6 * px;
        p.setFont(body);
        p.setPen(QColor(QStringLiteral("#64748b")));
        p.drawText(QRectF(kMargin, y, usable, bodyMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   bodyMetrics.elidedText(table.subtitle, Qt::ElideRight, usable));
        y += bodyMetrics.height() + 14 * px;
        drawRow(y, table.headers, true, false);
        y += headerHeight;
        const double bottom = page.height() - kMargin;
        for (int r = 0; r < table.rows.size(); ++r) {
            if (steps.stopped && steps.stopped()) {
                // The painter has to end while the writer and the file still exist; after that the
                // partial output is dropped.
                p.end();
                file.cancelWriting();
                return fail(QStringLiteral("Stopped."));
            }
            // A row is not split: with the bottom at 13000 and rows of 300, one starting at 12700
            // still fits and one at 12701 opens a new page.
            if (y + rowHeight > bottom) {
                // r is the number of rows finished since the start of the table: 40 when rows 0 to
                // 39 are drawn.
                if (steps.rowsDrawn)
                    steps.rowsDrawn(r);
                writer.newPage();
                y = kMargin;
                drawRow(y, table.headers, true, false);
                y += headerHeight;
            }
            // r counts from 0 and runs on across pages, so the second, fourth and later even rows
            // are shaded, as nth-child(even) does in the HTML page.
            drawRow(y, table.rows.at(r), false, r % 2 == 1);
            y += rowHeight;
        }
        // Ending the painter writes the rest of the PDF, so the size is checked only after it.
        p.end();
    }
    if (file.size() <= 0) {
        file.cancelWriting();
        return fail(QStringLiteral("The PDF came out empty."));
    }
    // Only here does the PDF appear at `path`; a write error from earlier makes this fail too.
    if (!file.commit())
        return fail(file.errorString());
    return true;
}

} // namespace HrKit
