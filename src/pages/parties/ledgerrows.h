#pragma once

#include "pages/shared/duedialog.h"

#include <QDate>
#include <QString>

class QPushButton;
class QTableWidgetItem;
class QWidget;

namespace LedgerPageLayout {
struct Widgets;
}

// What the customer and supplier ledger pages' tabs and due actions share: reading a
// row's date, the range test, aging, the balance text, row cells and buttons.
namespace LedgerRows {

// The first ten characters as yyyy-MM-dd, else as dd/MM/yyyy; invalid when neither.
QDate rowDate(const QString& text);
// A row stays unless its date is valid and outside from..to (both included).
bool inRange(const QString& text, const QDate& from, const QDate& to);
// 0 current (today or later), 1: 1-30 days, 2: 31-60, 3: 61-90, 4: over 90. An
// unreadable date is current.
int ageBucket(const QDate& date, const QDate& today);
// "—" for an empty text; else the first 16 characters with T as a blank.
QString formatDate(const QString& dt);
// The balance's amount with its side: customer " DR" above zero, " CR" below; the supplier
// page the other way round. Nothing within 0.001 of zero.
QString balanceText(double balance, bool supplier);
// A read-only plain cell, in `color` when given.
QTableWidgetItem* cell(const QString& text, const QString& color = QString());
// The green "💰 Collect" or red "💸 Pay" button of a document row.
QPushButton* rowButton(bool supplier);
// Five bucket labels with their amounts and the amount-due label with `total`.
void showAging(const LedgerPageLayout::Widgets& w, const double buckets[5], double total);

// A collection or payment as the user entered it (see DueDialog).
using DueEntry = DueDialog::Entry;

} // namespace LedgerRows
