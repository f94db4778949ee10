#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>
#include <Qt>

#include <initializer_list>

class QDateEdit;
class QDialog;
class QDoubleSpinBox;
class QMenu;
class QPushButton;
class QTableWidget;
class QTableWidgetItem;
class QVBoxLayout;
class QWidget;

// The tables, cells, buttons, menus, compact fields, dates and exports that every tab and
// dialog of the Accounts page shares, so they all look and export alike.
namespace AccountTableKit {

inline constexpr int kRowH = 46;
inline constexpr int kBtnH = 32;
inline constexpr int kFieldMinH = 22;
// A money cell keeps its amount here, so exports write the number and not the shown text.
inline constexpr int kAmountRole = Qt::UserRole + 1;
inline constexpr char kEmptyProp[] = "emptyPlaceholder";
// The look of the page's tab bar and pane (the Accounts and the Loans pages share it).
QString tabLook();
QColor green();
QColor red();
QColor muted();

QTableWidgetItem* textItem(const QString& text, Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter,
                           bool bold = false);
QTableWidgetItem* moneyItem(double v, bool blankIfZero = false, const QColor& color = QColor(), bool bold = false);
// The cell of a balance this user's device cannot add up whole: a dash that says why.
QTableWidgetItem* balanceNotShownItem(bool bold = false);
QTableWidget* makeTable(const QStringList& headers, QWidget* parent = nullptr);
void layoutColumns(QTableWidget* t, const QList<int>& widths);
void alignHeader(QTableWidget* t, std::initializer_list<int> cols, Qt::Alignment a);
void beginFill(QTableWidget* t);
void showEmpty(QTableWidget* t, const QString& msg);
bool showsEmpty(const QTableWidget* t);

// `styled` false leaves the button without a sheet of its own: a table of many rows carries
// the look once, for the buttons' object name (pillStyle, actionsButtonStyle), which builds
// a row in half the time.
QPushButton* pillButton(const QString& text, const QString& bg, const QString& fg, int height, int minWidth,
                        bool styled = true);
QString pillStyle(const QString& selector, const QString& bg, const QString& fg);
QPushButton* actionsButton(QWidget* parent, bool styled = true);
QString actionsButtonStyle(const QString& selector);
QPushButton* viewButton(const QString& text);
QPushButton* exportButton(const QString& text);
void styleMenu(QMenu* menu);
QWidget* wrapCentered(QWidget* w);
QString getTextCompact(QWidget* parent, const QString& title, const QString& label, const QString& initial,
                       bool* ok);
QString fmtDate(const QString& raw);

QList<int> exportableColumns(const QTableWidget* t);
QString headerText(const QTableWidget* t, int c);
QString cellExportText(const QTableWidgetItem* it);
QString defaultSaveDir();
QString safeFileName(const QString& name);
// The table's exportable columns as the CSV file's bytes (byte-order mark, every field
// quoted, CR LF line ends, money as plain numbers with two decimals).
QByteArray tableCsv(const QTableWidget* t);
void exportTableToCsv(QWidget* parent, QTableWidget* table, const QString& name);
// Asks where to save an export of `name` (proposed in the downloads folder, dated today) and
// gives the chosen path with its suffix; empty when the user cancelled.
QString askExportPath(QWidget* parent, const QString& name, const QString& suffix, const QString& filter);
// After a finished export: says how many rows went where and offers the folder.
void reportExport(QWidget* parent, int rows, const QString& path);
// The HTML the PDF of a table is laid out from.
QString tableHtml(const QTableWidget* t, const QString& title, const QString& subtitle);
void printTableAsPdf(QWidget* parent, QTableWidget* table, const QString& title, const QString& subtitle,
                     const QString& fileBase);

// The money-posting dialogs' fields and buttons: an amount from 0.01 with two decimals, a
// date picker on today, and the row "Close" (rejects) and "Submit" (returned, not connected).
QDoubleSpinBox* amountField(QDialog* dlg, const QString& objectName);
QDateEdit* todayField(QDialog* dlg, const QString& objectName);
QPushButton* addCloseSubmitRow(QDialog* dlg, QVBoxLayout* outer);

} // namespace AccountTableKit
