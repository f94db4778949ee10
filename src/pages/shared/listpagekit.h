#pragma once

#include "core/csvwriter.h"

#include <QString>
#include <QStringList>

#include <functional>

class QComboBox;
class QFrame;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QMenu;
class QObject;
class QPushButton;
class QTableWidget;
class QTableWidgetItem;
class QTimer;
class QVBoxLayout;
class QWidget;

// The pieces the paged register pages (suppliers, devices, technicians) share: the paging
// bar under the table, its page arithmetic, the table's look, the empty-result row, the
// row's "Actions  ▾" button, the pill badges and the search pause. Each page keeps its own
// members and texts; only the building and the counting live here once.
namespace ListPageKit {

struct PageBar
{
    QFrame* frame = nullptr;
    QComboBox* pageSize = nullptr; // "10", "25", "50", "100", item data the number; "25" chosen
    QPushButton* prev = nullptr;   // "‹ Prev"
    QLabel* info = nullptr;        // "Page %1 of %2"
    QPushButton* next = nullptr;   // "Next ›"
};

// The bar in a frame of the given object name, children of `parent`. The page-size box is
// set before the page connects it, so building a page loads its list once.
PageBar buildPageBar(QWidget* parent, const QString& objectName);

// What the bar shows for a result of `total` rows at `pageSize` rows a page. `page` is
// clamped into the pages that exist (the last one when it lies beyond).
struct Window
{
    int page = 0;
    int pages = 1;
    int first = 0; // row number of the page's first row, 1-based; 0 when there are no rows
    int last = 0;
};
Window window(int total, int pageSize, int page);

// The paging state of one list and the bar that shows it. The page is zero-based; a new
// total pulls it back into the pages that exist, so a reload after a deletion of the last
// page's only row shows the new last page.
struct Pager
{
    PageBar bar;
    QLabel* countLabel = nullptr; // "0 <noun>" or "%1–%2 of %3 <noun>"
    QString noun;
    int page = 0;
    int pageSize = 25;
    int total = 0;
    // The first page of a search is shown and its count is still being read.
    bool countPending = false;

    int offset() const { return page * pageSize; }
    // Stores the total, clamps the page and updates the bar and the count line.
    void show(int totalRows);
    // The first page, full, shown before its count: "1–25 of 25+ <noun>", "Page 1", Next
    // open. show() with the count ends it.
    void showAtLeast(int shownRows);
    // One page back or forward; false when there is none (nothing to reload).
    bool back();
    bool forward();
    // The size chosen in the bar's box (25 when its data is not positive), from page 1.
    void resize();
    // "‹ Prev", "Next ›" and the page-size box move the page and call `reload`, which
    // lives as long as `owner`.
    void wire(QObject* owner, const std::function<void()>& reload);
};

// The head of a register page, added to `lay`: the title at the left, the count line
// (`countText`, object name `countName`) at the right. Returns the count line.
QLabel* addTitleRow(QVBoxLayout* lay, QWidget* parent, const QString& title, const QString& countName,
                    const QString& countText);

// The white bar under a register's head, added to `lay`: the search box (object name
// `searchName`, a clear button) takes the room the page's filters and buttons leave;
// those go into `tools` after it.
struct Toolbar
{
    QFrame* frame = nullptr;
    QHBoxLayout* tools = nullptr;
    QLineEdit* search = nullptr;
};
Toolbar addToolbar(QVBoxLayout* lay, QWidget* parent, const QString& searchName, const QString& placeholder);
// "⬇ Export" (the module's export right) and the primary "+ New …" button (its create
// right), 38 pixels high as on every register, appended to the bar.
QPushButton* addExportButton(const Toolbar& bar, const QString& module);
QPushButton* addNewButton(const Toolbar& bar, const QString& text, const QString& module);

// The paging bar of `pager` (object name `barName`) added to `lay` under the table, its
// count line and noun set, its buttons wired to `reload`.
void addPager(Pager& pager, QVBoxLayout* lay, QWidget* parent, const QString& barName, QLabel* countLabel,
              const QString& noun, QObject* owner, const std::function<void()>& reload);

// A double click on a record's row opens it: `open` gets the id kept in column 1 (never
// for the "nothing found" row).
void openRowsOnDoubleClick(QTableWidget* table, QObject* owner, const std::function<void(const QString& id)>& open);

// The start of a register's reload: a pending search pause is dropped (this is the load
// it was waiting for) and the table is emptied.
void clearForReload(QTableWidget* table, QTimer* searchPause);

// Row selection, no editing, no grid, 46-pixel rows, hidden row header, every column
// resizable from its starting width (0 = none) except the stretching and the fixed one.
void setUpTable(QTableWidget* table, const QStringList& headers, const QList<int>& widths, int stretchColumn,
                int fixedColumn);

// One disabled, centred row spanning the table, for a search that found nothing.
void showEmptyRow(QTableWidget* table, const QString& text);

// Columns 0 and 1 of a register row: the running number (bold, centred) and the record's
// id (bold, also kept as the cell's user data, which double clicks and actions read).
void putNumberAndId(QTableWidget* table, int row, int number, const QString& id);
// The id kept in column 1 of `row`; empty for the "nothing found" row.
QString idAt(const QTableWidget* table, int row);

// A text cell with the same text as its tooltip.
QTableWidgetItem* cell(const QString& text, bool bold = false);

// The light-blue "Actions  ▾" button; the menu is the button's child and the caller fills it.
QPushButton* actionsButton(QMenu** menu);
// The look of a row's action menu: an entry the user may not use is drawn greyed (a page's
// own colours would otherwise draw it like the others) and says why on hover.
void styleMenu(QMenu* menu);

// A rounded pill at the left of its cell (in its middle when `centred`).
QWidget* pill(const QString& text, const QString& background, const QString& foreground, bool centred = false);

// The "⬇ Export" button's look.
QString exportButtonStyle();

// The compact field look over every descendant of `root`: line edits (not those inside a
// combo or spin box), combo boxes and spin boxes 22 pixels high with 13-pixel text, and
// plain or rich text areas with 13-pixel text. Each widget's own style sheet is replaced.
void compactFields(QWidget* root);
// The same walk with another look: `sheetFor` gives the style sheet of a line edit, combo or
// spin box by its class name; text areas are left alone.
void styleFields(QWidget* root, const std::function<QString(const QString& className)>& sheetFor);

// How the register exports write their files: a byte-order mark, and the line end a file
// written in text mode gets on this system.
CsvWriter::Options csvOptions();

// The save dialog of a register export: `title`, the file `fileName` proposed in the
// user's download folder, CSV files. Empty when the user cancelled.
QString askExportPath(QWidget* parent, const QString& title, const QString& fileName);
// `pattern`'s %1 filled with the local date and time as yyyyMMdd_HHmmss.
QString stampedFileName(const QString& pattern);

// The column takes whatever width the table's other columns leave, and at least `minimum`
// pixels; it follows the table's width and the other columns' sizes. The caller picks the
// column's resize mode (and the table's scroll mode) around it.
void keepColumnRoom(QTableWidget* table, int column, int minimum);

// A drop-down as wide as its longest entry needs, in English and in the window's Bangla
// alike, under the sheets it is drawn with (a page's padding and arrow take their share of
// the width): measured again each time it is shown or restyled, never narrower than `least`.
// `fixed` pins the width there (a paging bar's size choice); otherwise it is the least
// width, and a table the box sits in shares its columns out again.
void keepChoicesWhole(QComboBox* box, int least = 0, bool fixed = false);

// A single-shot timer of the search pause: a keystroke restarts it, its timeout reloads.
QTimer* searchPause(QWidget* owner);
constexpr int kSearchPauseMs = 250;

} // namespace ListPageKit
