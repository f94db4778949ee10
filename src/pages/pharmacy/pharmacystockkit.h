#pragma once

#include "pages/pharmacy/pharmacybackgroundread.h"
#include "pages/shared/actionprogress.h"
#include "pages/shared/listpagekit.h"
#include "pharmacy/pharmacystockreads.h"
#include "pharmacy/pharmacystocktable.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <functional>

class QComboBox;
class QFrame;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;
class QPushButton;
class QTableWidget;
class QTableWidgetItem;
class QWidget;

// The look the two pharmacy stock pages (batch & expiry, medicine alerts) share: status
// pills, read-only cells, clickable summary cards, the table's set-up, toolbar buttons and
// the CSV export of what the table shows.
namespace PharmacyStockKit {

struct Pill
{
    QString bg;
    QString fg;
};

// The data role under which a pill cell keeps its bare status word.
constexpr int kPillRole = Qt::UserRole + 5;

// Exact, case-sensitive status words; any other gets the neutral slate pair.
Pill pillFor(const QString& kind);
QTableWidgetItem* textItem(const QString& t, Qt::Alignment a = Qt::AlignLeft | Qt::AlignVCenter);
// The number itself under the display role, so the column sorts numerically; rounded half
// away from zero to `decimals` places when `decimals` is 0 or more.
QTableWidgetItem* numItem(double v, int decimals);
QTableWidgetItem* pillItem(const QString& text);
// The table cell of a formatted row's cell, in its look.
QTableWidgetItem* cellItem(const Pharmacy::StockTable::Cell& cell);
// Fills the table with the formatted rows under the columns' heads, then sorts it as the
// columns say; `keep` may put what the page needs of a row on its cells before the sort.
void fillRows(QTableWidget* t, const Pharmacy::StockTable::Columns& columns, const QList<QVariantMap>& rows,
              const Pharmacy::StockTable::RowFormat& format,
              const std::function<void(QTableWidget* t, int r, const QVariantMap& row)>& keep = {});
QPushButton* statCard(const QString& title, const QString& value, const QString& sub, const QString& accent,
                      bool active);
// One summary card; `filter` is the filter value it selects, empty for one that selects nothing.
struct CardSpec
{
    QString title;
    QString value;
    QString sub;
    QString accent;
    QString filter;
};
// Redraws the cards in grid row 0, the one whose value `filter` holds drawn active; a click
// selects its value in `filter`, or the first entry when it is selected already. Cards
// placed before under the same names and accents keep their widgets and take the new texts.
void placeCards(QGridLayout* g, const QList<CardSpec>& cards, QComboBox* filter, const QString& namePrefix);
// Empties the card grid; the cards are deleted by the event loop, since the click of one of
// them is what leads here.
void clearLayout(QGridLayout* g);
void styleTable(QTableWidget* t);
QPushButton* toolButton(const QString& text, bool primary);
// Writes the table as the user sees it to a file the user picks; true when the file was
// written whole.
bool exportTableCsv(QWidget* parent, QTableWidget* t, const QString& defName);
// The CSV text the export writes: a byte-order mark, every field quoted, LF line ends.
QByteArray tableCsv(QTableWidget* t);
// Cell and row colours (the background role) drawn under the shop's table style, which
// otherwise paints every cell alike.
void keepCellBackgrounds(QTableWidget* t);
// The frame both pages share, top to bottom: the caption with the tool buttons, the card
// grid, the filter bar (the page adds its fields, then finishFilterBar), the table and
// the footer with the count line and the paging bar.
struct StockPageFrame
{
    QVBoxLayout* root = nullptr;
    QLabel* summary = nullptr;
    QGridLayout* cards = nullptr;
    QFrame* bar = nullptr;
    QHBoxLayout* filters = nullptr;
};
StockPageFrame buildPageTop(QWidget* page, const QList<QPushButton*>& tools);
// The "Clear" button level with the fields, the compact field look, and the bar placed.
QPushButton* finishFilterBar(const StockPageFrame& frame);
// The count line (named `countName`) beside a paging bar of `pageSize` rows, in a row
// named `countName` + "Row".
QLabel* addPagedFooter(QWidget* page, QVBoxLayout* root, ListPageKit::Pager& pager, const QString& barName,
                       const QString& countName, int pageSize);
// The paging bar while the rows are still being counted: the pages up to this one, and
// one more while this one is full ("Page n").
void showCountingPager(ListPageKit::Pager& pager, int rowsOnPage);
// The rows `filter` keeps in the user's branch as it is now, counted on `read`'s thread;
// `apply` gets the count (0 when the read failed), then `ended` runs.
void countBatchesInBackground(PharmacyBackgroundRead& read, const Pharmacy::StockReads::BatchFilter& filter,
                              std::function<void(int count)> apply, std::function<void()> ended = {});
// The date part of a date or date-time text.
QString isoOr(const QVariant& v);

// What an export is to write, taken on the interface thread when the user starts it.
struct StockExportRequest
{
    QString baseName;                       // the file proposed is this, dated today
    Pharmacy::StockTable::ExportPlan plan; // its read runs on the export's own connection
    int expected = -1;                      // the rows the filters keep; below 0 while counting
};

// "Export CSV" of a paged stock page: every row the filters keep, read on a connection of
// its own and written off the interface thread a chunk at a time. While it runs, a line
// beside the page's count line tells how far it is and the button (then "Cancel Export") stops it; a
// stopped or failed export leaves no file, and the window answers throughout.
class StockExport
{
public:
    StockExport(QWidget* page, QLabel* countLine, QPushButton* button, const QString& lineName,
                std::function<StockExportRequest()> request);
    ~StockExport();
    StockExport(const StockExport&) = delete;
    StockExport& operator=(const StockExport&) = delete;

    bool isRunning() const { return m_progress.isRunning(); }

private:
    void start();
    void finish(const QVariant& result);
    void ended();
    void showProgress(qint64 done);

    QWidget* m_page;
    QPushButton* m_button;
    QLabel* m_line;
    ActionProgress m_progress;
    std::function<StockExportRequest()> m_request;
    PharmacyBackgroundRead m_read;
    bool m_cancelled = false;
    int m_expected = -1;
};

} // namespace PharmacyStockKit
