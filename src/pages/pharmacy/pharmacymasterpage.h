#pragma once

#include "pharmacy/pharmacycatalog.h"

#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QTableWidget;
class QTimer;

namespace Pharmacy {

// One medicine master list (generic names, manufacturers, ...) on the left, with how many
// medicines use each entry, and the medicines of the selected entry with their stock on the
// right. Entries are added, renamed and deactivated here; the pharmacy workspace's flavour
// also switches an entry back on and deletes one no medicine uses.
class PharmacyMasterPage : public QWidget
{
    Q_OBJECT

public:
    enum Kind : unsigned { Generic = 0, Manufacturer = 1, DosageForm = 2, Category = 3, DrugGroup = 4 };
    enum Flavour { ProductsPage, Workspace };

    // `loadNow` false leaves the lists empty until the first reload() (a tab that is read
    // only when it is shown).
    explicit PharmacyMasterPage(Kind kind, QWidget* parent = nullptr, bool loadNow = true,
                                Flavour flavour = ProductsPage);

    static Master toMaster(Kind kind);
    static QString kindTitle(Kind kind);

    Kind kind() const { return m_kind; }
    int selectedId() const;

public slots:
    void reload();

signals:
    void dataChanged();

private slots:
    void onSearch();
    void onMasterSelected();
    void onMedicineSearch();
    void onAdd();
    void onEdit();
    void onDeactivate();
    void onToggle();
    void onDelete();

private:
    // Refills the medicine list from its first row.
    void loadMedicines();
    // Appends the next rows of the medicine list when the user scrolls to its end.
    void loadMoreMedicines();
    int appendMedicines(int offset);
    // Asks for the entry's name and stores it (`id` 0 adds a new entry).
    void saveEntry(int id, const QString& title, const QString& startText);
    // The right to change the master lists; shows the refusal when it is missing.
    bool mayEdit();
    // The pharmacy service set up; shows why not when it cannot be.
    bool serviceReady();

    Kind m_kind;
    Flavour m_flavour = ProductsPage;
    QLineEdit* m_search = nullptr;
    QTableWidget* m_table = nullptr;
    QLabel* m_count = nullptr;
    QLabel* m_medicineTitle = nullptr;
    QLabel* m_medicineCount = nullptr;
    QLineEdit* m_medicineSearch = nullptr;
    QComboBox* m_stockFilter = nullptr;
    QTableWidget* m_medicineTable = nullptr;
    QTimer* m_medicineSearchDelay = nullptr;
    int m_selectedMasterId = 0;
    bool m_medicinesComplete = true;
};

} // namespace Pharmacy
