#pragma once

#include "pages/shared/listpagekit.h"

#include <QList>
#include <QMargins>
#include <QPageLayout>
#include <QPageSize>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

class QDate;
class QDateEdit;
class QFrame;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QAbstractItemView;
class QTableWidget;
class QVBoxLayout;
class QWidget;

// The HR screens' own small widget kit, so every HR page and dialog shares one look: white
// cards with a coloured header, 32-pixel controls, 42-pixel table rows. Factories make
// widgets without a parent; the layout they are added to owns them. Colours are "#rrggbb"
// texts, made lighter or darker by a percentage of their brightness.
namespace HrKit {

// Every HR page's root layout: left 2, top 2, right 14, bottom 14 (room for the scroll bar).
inline QMargins pageMargins()
{
    return QMargins(2, 2, 14, 14);
}

// A page of the standard frame, laid out in `page`: the root layout with pageMargins() and
// `spacing`, and one section card that takes the page's height; *contentOut receives the
// card's layout.
QWidget* sectionPage(QWidget* page, QVBoxLayout** contentOut, const QString& icon, const QString& title,
                     const QString& subtitle, const QString& color, QFrame** cardOut = nullptr);

// The line under a paged list: its count at the left, the paging bar (object name
// `barName`) at the right. The pager gets both; the caller wires it.
QHBoxLayout* pagerFoot(QWidget* parent, ListPageKit::Pager* pager, const QString& barName, const QString& noun);

// Empties the table, counts `total` into the pager and reads the page it shows through
// `read(limit, offset)`. An empty page puts `emptyText` into the table; otherwise the table
// is sized to the rows, which are returned for the caller to fill.
QList<QVariantMap> loadPage(QTableWidget* table, ListPageKit::Pager* pager, int total,
                            const std::function<QList<QVariantMap>(int, int)>& read, const QString& emptyText);

// A date field of the HR pages: calendar pop-up, "dd-MM-yyyy", wide enough for its date.
QDateEdit* dateField(const QDate& date, const QString& objectName, QWidget* parent);

// The column takes whatever width the table's other columns leave, and at least `readable`
// pixels: it follows the table's width and the other columns' sizes, and a window too
// narrow for all of them scrolls the table sideways instead of squeezing the column away.
void fitColumnToRest(QTableWidget* table, int column, int readable);

// Cells keep the colours their items carry (background and text), also under the HR table
// style sheet, which on its own paints every cell alike, and under the mouse; `indent` moves
// the text in from the left edge.
void keepItemColours(QTableWidget* table, int indent = 0);
// The horizontal header paints a section's background from its item (the off days of the
// attendance sheet), over the style sheet's.
void keepHeaderColours(QTableWidget* table);

// The pale red "Delete" of a list row (darker text with `deep`), styled by styleTable's
// sheet, and the cell that holds a row's button.
QPushButton* rowDeleteButton(bool deep = false);
QWidget* rowButtonCell(QPushButton* button, const QMargins& margins);

// A rounded pill with `text` at the left of a table cell.
QWidget* statusBadge(const QString& text, const QString& bg, const QString& fg);

// Two decimals, no grouping, no currency sign.
QString safeMoney(double value);

// Rich text of a tile: a small grey caption over a large bold figure; both escaped.
QString kvBig(const QString& key, const QString& value, const QString& color);

// A caption above the field.
QVBoxLayout* fieldBlock(const QString& label, QWidget* w);

// A white card (object name "settingsCard"), at most 1400 pixels wide.
QFrame* makeCard();

// The icon square, the title and, only when given, the subtitle of a section.
QWidget* sectionHeader(const QString& icon, const QString& text, const QString& color, const QString& subtitle);

// A card with its header and a rule in `color`; *contentOut receives the layout that the
// section's content goes into, below the rule.
QFrame* makeSection(QVBoxLayout** contentOut, const QString& icon, const QString& title, const QString& subtitle,
                    const QString& color);

// A pale tile around `l`, which is switched to rich text with word wrap.
QFrame* infoTile(QLabel* l);

// A 32-pixel button of `color`: filled, or outlined on a very light shade of it.
QPushButton* makeBtn(const QString& text, const QString& color, bool outline, int minWidth);

// Whole-row selection, no editing, alternating rows, no grid, 42-pixel rows, a 36-pixel
// header, the last column stretched, at least 300 pixels high. `moreRules` go into the same
// style sheet (the table is styled once, not once for the look and again for the rules).
void styleTable(QAbstractItemView* t, const QString& moreRules = QString());

// The compact field look on every line edit, combo box, date, time and decimal field under
// `root`; the editor inside a combo or spin box keeps its owner's look. With `sheetOnRoot`,
// `root`'s style sheet holds compactFieldsSheet() from before its fields were made: the
// combo, date, time and decimal fields without a sheet of their own take the look from it,
// the others get it as their own.
void compactFields(QWidget* root, bool sheetOnRoot = false);
QString compactFieldsSheet();

// A whole HTML page that prints the table: every column and row (hidden ones too), item
// texts only, escaped, line breaks as blanks.
QString reportTableHtml(const QTableWidget* table, const QString& title, const QString& subtitle);

// A table for a PDF: texts only, as the printable page of reportTableHtml holds them.
struct PdfTable
{
    QString title;
    QString subtitle;
    QStringList headers;
    QList<QStringList> rows;
};
// The item texts of every column and row of the table (hidden ones too); line breaks in
// body cells become blanks, a header's may break its line.
PdfTable pdfTableOf(const QTableWidget* table, const QString& title, const QString& subtitle);

// The save dialog of an HR PDF: `caption`, `proposedName` in the documents folder, PDF files.
// The chosen path with ".pdf" appended when it lacks it (any letter case); empty when the
// user cancelled.
QString askPdfPath(QWidget* parent, const QString& caption, const QString& proposedName);

// Draws the table into a PDF at `path` on the page size and orientation given, at high
// resolution, in the look of reportTableHtml's page: the title and subtitle on the first
// page, the header row again on every page, columns as wide as their texts (headers broken
// between words, then texts shortened, when the page is too narrow). Painted directly, so a table of
// a thousand rows takes a fraction of a second where a laid-out text document takes many.
// The file is written whole or not at all; false with the reason when it could not be
// written or came out empty.
// It needs no widget and may run on a thread of its own: `stopped`, asked before each row,
// ends it with no file (false, and the reason "Stopped."), and `rowsDrawn` hears how far it
// is after each page.
struct PdfSteps
{
    std::function<bool()> stopped;
    std::function<void(int rows)> rowsDrawn;
};
bool saveTablePdf(const PdfTable& table, const QString& path, QPageSize::PageSizeId size,
                  QPageLayout::Orientation orientation, QString* error = nullptr, const PdfSteps& steps = {});

// A colour made lighter or darker by `percent` of its brightness (185: 1.85 times).
QString lighter(const QString& color, int percent);
QString darker(const QString& color, int percent);

} // namespace HrKit
