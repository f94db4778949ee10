#pragma once

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

class QLabel;
class QLineEdit;
class QVBoxLayout;

// Asks for the serial (or IMEI) numbers of one product line, one row per unit; the number
// of serials entered is the line's quantity. Reads and writes no data: the caller takes
// the accepted list from serials(). Used by the purchase form and the purchase order page.
class SerialEntryDialog : public QDialog
{
    Q_OBJECT

public:
    // Starts with max(1, startRows, existing.size(), requiredCount) rows, the first ones
    // showing `existing`. requiredCount >= 1 makes OK accept exactly that many serials.
    SerialEntryDialog(const QString& itemName, int startRows, QWidget* parent = nullptr,
                      const QStringList& existing = QStringList(), int requiredCount = 0);
    ~SerialEntryDialog() override;

    // Meaningful once the dialog was accepted: trimmed, in row order, blanks skipped.
    QStringList serials() const { return m_serials; }
    int quantity() const { return int(m_serials.size()); }

    // The row editors and the count line, for the screens' tests.
    QList<QLineEdit*> rowEdits() const { return edits; }
    QLabel* countText() const { return countLabel; }

public slots:
    void onAddRow();
    void onOk();

protected:
    bool eventFilter(QObject* obj, QEvent* event) override;

private:
    void addRow(const QString& text);
    void updateFilledCount();

    QStringList m_serials;
    int m_requiredCount = 0;
    QVBoxLayout* rowsLayout = nullptr;
    QList<QLineEdit*> edits;
    QLabel* countLabel = nullptr;
};
