#pragma once

#include <QString>

#include <functional>

class QDialog;
class QFrame;
class QTableWidget;
class QVBoxLayout;
class QWidget;

// The material lines of the manufacturing dialogs: a six-column table (Code, Material,
// Qty, Unit, the caller's price header, Line Total) that is itself the only store of the
// lines while a dialog is open, and the entry bar that picks a material, takes quantity
// and price and adds the line. The purchase dialog uses all of it; the recipe and
// production dialogs use the table, the name look-up and the stacked bar; the return
// dialogs the scrolling body.

// One raw material as the entry bar offers it.
struct MfgMat
{
    QString code;
    QString name;
    QString unit; // "KG" when the material has none
    double cost = 0.0;
};

enum MfgLineColumn { MfgLineCode = 0, MfgLineName, MfgLineQty, MfgLineUnit, MfgLinePrice, MfgLineTotal };

// Headers, sizes and behaviour of a lines table; quantity and price cells are the editable ones.
void mfgSetupLinesTable(QTableWidget* table, const QString& priceHeader);

// Appends a line, or with `merge` adds the quantity to the first line of the same code
// (compared exactly) and takes the newer price. No cell-change signal reaches the caller.
void mfgAddLine(QTableWidget* table, const QString& code, const QString& name, double qty, const QString& unit,
                double price, bool merge);

// Rewrites every line's quantity (3 decimals), price (4) and total (2) from its cells, a
// cell that is no number counting as 0, and returns the sum of the unrounded totals.
double mfgRecalcLines(QTableWidget* table);

// The number a cell holds ('.' as the point); 0 for anything else.
double mfgCellNumber(QTableWidget* table, int row, int column);

// A dialog body that scrolls: *outer receives the dialog's own layout (for the buttons,
// which stay in view); the result is the layout inside the scroll area.
QVBoxLayout* mfgScrollContent(QDialog* dialog, QVBoxLayout** outer);

// The material's name, or the code itself when no material has it.
QString mfgMatName(const QString& code);

// The entry bar, a child of `parent` for the caller to place: a searchable material
// picker over the active raw materials, quantity, price, the line's total, Add, and a line
// with the picked material's stock (`stockFn`) and last cost. `recalc` runs after every
// line it adds. `forPurchase` names it for a purchase and offers the purchase price first;
// `stacked` is the taller form of the recipe and production dialogs.
QFrame* mfgMakeEntryBar(QWidget* parent, QTableWidget* lines, bool forPurchase,
                        const std::function<double(const QString&)>& stockFn, const std::function<void()>& recalc,
                        bool stacked);
