#pragma once

#include "pages/shared/salesdockit.h"

#include <QString>

class QComboBox;
class QDoubleSpinBox;
class QFrame;
class QLabel;
class QPushButton;
class QWidget;

// Small widget factories and stylers shared by the sales list, the invoice form, the lines
// table, the due-collection dialog and the serial picker, so they share one look. A factory
// returns a widget without a parent (the layout that receives it becomes its owner); a
// styler changes a widget the caller owns. No state, GUI thread only.
namespace SalesStyle {

void styleField(QWidget* w);
QFrame* makeCard(const QString& name, const QString& border);
QLabel* sectionTitle(const QString& text, const QString& color);
QLabel* fieldLabel(const QString& t, bool req);
QFrame* headerChip(const QString& icon, const QString& label, QLabel** valueOut);
// The cells of a lines table look as the document pages' do.
using SalesDocKit::deleteIconButton;
using SalesDocKit::stepButton;
using SalesDocKit::styleCellSpin;

} // namespace SalesStyle
