#pragma once

#include <QDialog>
#include <QList>
#include <QMap>
#include <QVariantMap>

class QCheckBox;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QSpinBox;

namespace Restaurant {

// "Select Table & Person": the floors as tabs and, for the floor shown, one card per table
// with its seats, the persons already seated, its running orders and a persons box. The
// user ticks a table and sets the persons, or opens one of the table's running orders for
// editing instead. With seats enforced a full table cannot be chosen, and the free seats
// are asked again when the choice is confirmed. The dialog writes nothing.
class TablePickerDialog : public QDialog
{
    Q_OBJECT

public:
    TablePickerDialog(QWidget* parent, int currentTableId, int currentPersons);
    ~TablePickerDialog() override;

    int selectedTableId() const { return m_selTable; }
    int persons() const { return m_persons; }
    int editOrderId() const { return m_editOrder; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildFloorTabs();
    void showFloor(int floorId);
    // The floor's cards moved to the cells of `cols` columns.
    void placeCards(int cols);
    QWidget* buildTableCard(const QVariantMap& t, const QList<QVariantMap>& orders);
    void confirm(int tableId, int persons);
    void finishWithTicked();
    void updateSummary();
    int columnsForWidth() const;

    int m_floorId = -1;
    int m_selTable = 0;
    int m_persons = 0;
    int m_editOrder = 0;
    int m_initTable = 0;
    int m_initPersons = 0;
    bool m_initApplied = false;
    int m_checkedTable = 0;
    int m_cols = 0;
    QHBoxLayout* m_tabLayout = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_host = nullptr;
    QGridLayout* m_grid = nullptr;
    QLabel* m_summary = nullptr;
    QList<QPushButton*> m_tabBtns;
    QMap<int, QCheckBox*> m_checks;
    QMap<int, QSpinBox*> m_spins;
    QMap<int, int> m_spinVals;
    // Table names of the floor shown, for the summary.
    QMap<int, QString> m_tableNames;
};

} // namespace Restaurant
