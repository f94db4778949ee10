#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QDateEdit;
class QPushButton;
class QTableWidget;
class QWidget;

// The small kit the customer and supplier ledger pages share: their format and date preset
// buttons, date fields, tables, row action cells, and a filter that keeps the mouse wheel
// off their tab bar. Widgets are made without a parent; whoever places them owns them.
namespace LedgerKit {

// One checkable button of the ledger format switch.
QPushButton* makeFmtBtn(const QString& text);
// One checkable pill of the date presets.
QPushButton* makePresetBtn(const QString& text);
// A date field with its calendar: "dd MMM yyyy", weeks from Saturday, no week numbers.
void styleDateEdit(QDateEdit* de);
// Read-only whole-row table with a coloured header; its last column, when it has one,
// keeps `actionColWidth` for the row's buttons.
void styleTable(QTableWidget* table, const QString& headerColor, int actionColWidth);
// The row's action cell: an invoice button when `documentId` is given (its click calls
// `open` with that id while `context` lives), then `primary` when given, at the left.
QWidget* makeActionCell(QPushButton* primary, const QString& documentId, const QString& invoiceTip,
                        QObject* context, const std::function<void(const QString&)>& open);

// Swallows mouse-wheel events of the object it is installed on.
class WheelBlocker : public QObject
{
    Q_OBJECT

public:
    explicit WheelBlocker(QObject* parent);

protected:
    bool eventFilter(QObject* obj, QEvent* event) override;
};

} // namespace LedgerKit
