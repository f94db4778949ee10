#pragma once

// The look and the number formats the Expiry Exchange page's history, form and report
// tabs share: money with two decimals and no sign, quantities without ".00", table cells,
// the tables' look, the summary cards and the page's buttons.

#include <QString>

class QFrame;
class QLabel;
class QPrintPreviewDialog;
class QPrinter;
class QPushButton;
class QTableWidget;
class QTableWidgetItem;
class QWidget;

namespace ExpiryPageKit {

// 1234.5 -> "1234.50".
QString moneyText(double v);
// 3 -> "3", 2.5 -> "2.50", -2 -> "-2".
QString qtyText(double v);
// A line the page writes when its figures arrive, after the page's own language pass: in
// the machine's language as it is made (any thread).
QString said(const char* english);
// A cell with the text as plain text, right-aligned or left, vertically centred.
QTableWidgetItem* textCell(const QString& text, bool right);
void styleExpiryTable(QTableWidget* table);
// The column takes the width the other columns leave, but never less than `minimum`: with
// many columns on a narrow window the table scrolls sideways instead of squeezing it away.
void keepColumnRoom(QTableWidget* table, int column, int minimum);
// Keeps the column as wide as its widest cell widget, also when a widget grows later (its
// text translated or restyled once shown). Call after the rows' widgets are set.
void fitColumnToWidgets(QTableWidget* table, int column);
// A summary card: the title over a value label that starts as "0", handed back in
// `valueOut`.
QFrame* summaryCard(const QString& title, QLabel** valueOut, const QString& color, const QString& tint,
                    const QString& edge);
QPushButton* pageButton(const QString& text, bool primary);
// The small secondary button of a history row.
QPushButton* rowButton(const QString& text);
// A filter field of the page at exactly `height` pixels (the application's fields are
// taller).
void fixFieldHeight(QWidget* field, int height);
// The first day of the current month, "yyyy-MM-dd".
QString monthStart();

// Prints a challan on the printer as an A5 sheet.
void printChallanOn(QPrinter& printer, const QString& html);
// The challan's preview opens at a size to read it by, its page fitted to the width, and
// keeps fitting the width as it is resized (never a page shrunk to a speck by a first
// layout at a tiny size).
void fitPreviewToWidth(QPrintPreviewDialog& preview);

} // namespace ExpiryPageKit
