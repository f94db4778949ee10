#pragma once

#include <QString>
#include <QVariant>

class QGridLayout;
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
QPushButton* statCard(const QString& title, const QString& value, const QString& sub, const QString& accent,
                      bool active);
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
// The date part of a date or date-time text.
QString isoOr(const QVariant& v);

} // namespace PharmacyStockKit
