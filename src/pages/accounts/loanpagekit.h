#pragma once

#include "pages/accounts/accounttablekit.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

class QComboBox;
class QDateEdit;
class QDate;
class QDoubleSpinBox;
class QFormLayout;
class QFrame;
class QGridLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QTableWidget;
class QTableWidgetItem;
class QVBoxLayout;
class QWidget;

// The cells, tables, buttons, cards, form rows, hints and inputs the Loans page and all its
// tabs and dialogs are drawn with, so the page has one look: the same money and date
// texts, status colours, table style, empty-table message and button shapes. The tables,
// buttons and menus are the Accounts page's own (the two pages look alike); what is
// here is what only the loans need. Nothing keeps state; each call builds new objects.
namespace LoanPageKit {

using AccountTableKit::kBtnH;
using AccountTableKit::kFieldMinH;
using AccountTableKit::kRowH;
inline constexpr int kLabelW = 150;
// The money tolerance of the page: an amount at or below it counts as none.
inline constexpr double kLoanEps = 0.005;
// Money cells keep their amount under this role: exports write the number, not the text.
using AccountTableKit::kAmountRole;
using AccountTableKit::kEmptyProp;
// Rows of one page of a long list.
inline constexpr int kLoanPageRows = 25;

QColor kMuted();
QColor kRed();
// Between the items of a rich-text totals line.
QString kStatSep();

// The currency prefix and the amount with two decimals and grouped digits; zero is written
// out ("৳ 0.00"), a negative amount keeps the prefix before its minus sign.
QString money(double amount);
// A stored date as it is; "—" when there is none.
QString dateText(const QString& isoDate);
// "Label: value" for a totals line; both texts are escaped, the colour is the value's.
QString loanStat(const QString& label, const QString& value, const QString& colour);
// A tooltip that shows `text` literally, even when it looks like markup.
QString plainTip(const QString& text);

QTableWidgetItem* textCell(const QString& text, Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter,
                           bool bold = false);
QTableWidgetItem* moneyCell(double amount, bool bold = false, const QColor& colour = QColor());
QColor statusColor(const QString& status);
QString statusBackground(const QString& status);
QTableWidgetItem* statusCell(const QString& status);

using AccountTableKit::alignHeader;
using AccountTableKit::beginFill;
using AccountTableKit::layoutColumns;
using AccountTableKit::makeTable;
using AccountTableKit::showEmpty;
using AccountTableKit::showsEmpty;

using AccountTableKit::actionsButton;
using AccountTableKit::actionsButtonStyle;
using AccountTableKit::pillStyle;
using AccountTableKit::exportButton;
using AccountTableKit::pillButton;
using AccountTableKit::styleMenu;
using AccountTableKit::wrapCentered;
// White, outlined in `border`, 32 pixels high, at least 110 wide.
QPushButton* outlineButton(const QString& text, const QString& textColour, const QString& border,
                           const QString& hover);
// A cell holder: the widgets side by side, centred, 6 pixels apart.
QWidget* wrapRow(const QList<QWidget*>& widgets);

// The column takes the width the others leave, as a stretching column does, but never less
// than `floor`: the names are never squeezed to nothing. On a window too narrow for every
// column, the `optional` ones (figures the cards, details and report also show) are left
// out, first ones first, before the table has to scroll sideways and hide the row's
// actions; they come back when there is room. Exports write every column all the same.
void stretchWithFloor(QTableWidget* table, int column, int floor, const QList<int>& optional = {});

// A tab's page: a vertical layout with 12-pixel margins and rows 10 apart, handed out. The
// factories below make their widget in `parent` when given one: a part made in its place is
// styled once, a part made apart is styled again, widget by widget, as it moves in.
QWidget* tabPage(QVBoxLayout** layout, QWidget* parent = nullptr);
// A dialog's scrolling form: a frameless, transparent scroll area without a sideways bar
// whose content widget (named `hostName`) has the vertical layout handed out, its right
// margin `rightMargin` clear of the scroll bar and its cards 12 apart.
QScrollArea* formScroll(QWidget* dialog, const QString& hostName, int rightMargin, QVBoxLayout** layout);
// The grey filter card and its grid.
QFrame* makeFilterCard(QGridLayout** grid, QWidget* parent = nullptr);
// A word-wrapping rich-text label for totals lines made of loanStat items.
QLabel* makeSummaryLabel();
// A summary card with its title and a value label (starting at money(0)) handed out.
QFrame* makeCard(const QString& title, const QString& colour, QLabel** value, QWidget* parent = nullptr);
// A white titled card; asks for a form layout, a vertical layout, or both.
QFrame* sectionCard(const QString& title, QFormLayout** form = nullptr, QVBoxLayout** box = nullptr);
QLabel* formLabel(const QString& text);
QLabel* addFormRow(QFormLayout* form, const QString& label, QWidget* field);
QLabel* makeHint(bool amber);
void setHintTone(QLabel* hint, bool amber);
// A titled card of label and value pairs on a grid of two pair columns.
QFrame* infoCard(const QString& title, QGridLayout** grid);
// One pair at (row, pair column); a value of "" shows "—"; `span` runs it across both pair
// columns and lets it wrap. The value is plain text, selectable with the mouse.
QLabel* addInfo(QGridLayout* grid, int row, int column, const QString& label, const QString& value,
                const QString& colour = QString(), bool span = false);

QDateEdit* makeDateEdit(const QDate& date, int minimumWidth);
QDoubleSpinBox* makeMoneySpin();
// "— Select Account —" (0), then the open payment accounts of the branch with balances.
void fillAccountCombo(QComboBox* combo);

// One CSV file of a tab, written with the program's CSV writer: the headers, then a row of
// cells per record; a double is a money cell (a number with two decimals), anything else
// a text cell. False with a message when the file could not be written.
bool writeLoanCsv(const QString& path, const QStringList& headers, const QList<QVariantList>& rows,
                  QString* err = nullptr);

} // namespace LoanPageKit
