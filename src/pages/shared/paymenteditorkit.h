#pragma once

#include <QString>

class QComboBox;
class QDialog;
class QFormLayout;
class QPushButton;
class QTableWidgetItem;
class QWidget;

// Pieces shared by the payment edit dialogs of documents and of party dues.
namespace PaymentEditorKit {

// Enabled payment methods; the current text is `method`, kept as typed when not listed.
QComboBox* methodCombo(const QString& method, QWidget* parent);
// Open payment accounts with their balances; `accountId` selected. An account that is
// no longer offered (closed, or income/expense) is appended so the payment can stay on it.
QComboBox* accountCombo(int accountId, QWidget* parent);
// Small coloured table button, 28 pixels high.
QPushButton* smallButton(const QString& text, const QString& background, const QString& color,
                         const QString& border);

// The grey hint under the fields and the Save / Cancel buttons that close `dlg`.
void addFooter(QFormLayout* form, QDialog* dlg, const QString& hint);

// A table cell showing `text`, centred vertically.
QTableWidgetItem* cell(const QString& text, Qt::Alignment align = Qt::AlignLeft);

} // namespace PaymentEditorKit
