#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

class QDialog;
class QFormLayout;
class QPushButton;
class QTableWidget;
class QVBoxLayout;
class QWidget;

// The table helpers every tab of the pharmacy workspace shares: how a value reads in a
// cell, loading a read-only list table from records, the workspace's buttons and its
// dialog forms.
namespace PharmacyTableKit {

// Empty for a null value; a text as it is (a batch number keeps its leading zeros); a
// number within 0.00005 of a whole one without decimals, any other with two.
QString fmt(const QVariant& v);
// Loads `t` with one row per record, the columns `keys` under the heads `heads`; column 0
// keeps the record's `idKey` value under Qt::UserRole when `idKey` is given. Numbers align
// right. Sorting stays off.
void fill(QTableWidget* t, const QStringList& heads, const QStringList& keys, const QList<QVariantMap>& rows,
          const QString& idKey);
// The columns of `t` share its width: each as wide as its head and cells ask while they all
// fit; else the widest columns give up width (their text cut with "…", the whole text on
// hover, a head cut likewise) until they do. Columns in `keepWhole` (figures) never shrink. The table keeps
// following its width; call again after every fill, which measures the columns anew.
void fitColumnsToWidth(QTableWidget* t, const QList<int>& keepWhole);
// A parentless list table: whole rows, one at a time, alternating colours, no row numbers.
QTableWidget* makeTable();
QPushButton* btn(const QString& text, QWidget* parent);
// The form of `dlg`, inside a frameless scroll area so a long form fits a small screen;
// *outer is the dialog's own layout, where the buttons go to stay in view below the form.
QFormLayout* scrollingForm(QDialog* dlg, QVBoxLayout** outer);

} // namespace PharmacyTableKit
