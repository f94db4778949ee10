#pragma once

#include <QList>
#include <QVariantMap>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QTableWidget;

namespace Restaurant {

// The restaurant section of the settings page: the floors and the tables with their seats
// and who sits there now, and how the kitchen token and the invoice print (mode and
// printer), whether the token lists the items and whether seats are enforced. Building it
// reads nothing; `reload` fills it from the database and `save` stores the printing and
// seat options. Floors and tables are added, edited and deleted (deactivated) at once.
class RestaurantSettingsPanel : public QWidget
{
    Q_OBJECT

public:
    explicit RestaurantSettingsPanel(QWidget* parent = nullptr);
    ~RestaurantSettingsPanel() override;

    // Ensures the restaurant tables and re-reads floors, tables and the printing options;
    // unsaved printing choices are dropped.
    void reload();
    // Writes the six printing and seat options; shows nothing and validates nothing.
    // False with the reason in `err` at the first option that could not be stored.
    bool save(QString* err = nullptr);

private:
    void reloadLayout();
    void showFloors(const QList<QVariantMap>& floors, const QList<QVariantMap>& tables);
    void showFloorFilter(const QList<QVariantMap>& floors);
    void showTables(const QList<QVariantMap>& floors, const QList<QVariantMap>& tables);
    void reloadTables();
    void reloadPrinting();
    // The floor and table editor: each asks through the dialog seam, stores through the
    // restaurant service (which checks the right and the names) and shows its refusal.
    // The two record dialogs edit `data` and say whether the user saved.
    bool floorDialog(const QString& title, QVariantMap& data);
    bool tableDialog(const QString& title, QVariantMap& data);
    void addFloor();
    void editFloor();
    void deleteFloor();
    void addTable();
    void addManyTables();
    void editTable();
    void deleteTable();
    int selectedId(QTableWidget* table) const;
    // The floor or table of the list's current row; 0 when no row is current.
    int currentFloorId() const;
    int currentTableId() const;
    // A refusal in a warning titled "Floor" or "Table"; else the panel reloads.
    bool stored(bool ok, const QString& err, const QString& title);

    QTableWidget* m_floors = nullptr;
    QTableWidget* m_tables = nullptr;
    QComboBox* m_floorFilter = nullptr;
    QComboBox* m_tokenMode = nullptr;
    QComboBox* m_tokenPrinter = nullptr;
    QCheckBox* m_tokenItems = nullptr;
    QComboBox* m_invoiceMode = nullptr;
    QComboBox* m_invoicePrinter = nullptr;
    QCheckBox* m_enforceSeats = nullptr;
};

} // namespace Restaurant
