#pragma once

#include <QList>
#include <QSet>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// The medicine side of the item catalogue: the five master lists a medicine points at,
// the medicine record kept beside its `items` row, and the checks a medicine sale line
// must pass before it is posted.
namespace Pharmacy {

// ---- Master lists ----------------------------------------------------------------------------
enum Master : int {
    Generic = 0,
    Manufacturer = 1,
    DosageForm = 2,
    Category = 3,
    DrugGroup = 4,
};

// Reads and writes the master lists on one connection. Table and column names come only
// from the fixed mapping of the enumeration; every value is bound.
class Masters
{
public:
    explicit Masters(QSqlDatabase db);

    // Empty for a value outside the enumeration.
    static QString table(Master m);

    // One page (from 1) of entries whose name contains `search`, active and inactive, by
    // name, each with `used_by` (medicines using it). `total` gets the matching count.
    QList<QVariantMap> list(Master m, const QString& search, int page, int pageSize, int* total = nullptr) const;
    // Adds (`id` 0 or absent) or changes one entry; its id, 0 on failure.
    int save(Master m, const QVariantMap& rec, QString* err = nullptr);
    // Deletes an entry no medicine uses.
    bool remove(Master m, int id, QString* err = nullptr);
    bool setActive(Master m, int id, bool active);
    // The entry of that name (any letter case, also an inactive one), added when missing; 0
    // for a blank name or when it could not be added.
    int ensure(Master m, const QString& name);

private:
    QSqlDatabase m_db;
};

// ---- Medicine records --------------------------------------------------------------------------
class MedicineCatalog
{
public:
    explicit MedicineCatalog(QSqlDatabase db);

    // Adds (`item_id` 0) or changes one medicine: its `items` row and its details row
    // together. The medicine's item id, 0 on failure.
    int save(const QVariantMap& rec, QString* err = nullptr);
    // The medicine with its master and unit names; empty when `itemId` is no medicine.
    QVariantMap load(int itemId) const;
    // Active medicines whose barcode is `text` or whose name, brand or generic contains it,
    // exact barcodes first, with the current branch's `sellable_qty` (`warehouseId` 0: every
    // warehouse of the branch).
    QList<QVariantMap> search(const QString& text, int warehouseId, int limit) const;
    bool setActive(int itemId, bool active);

private:
    QSqlDatabase m_db;
};

// ---- Sale-line rules ---------------------------------------------------------------------------
struct RuleResult
{
    bool ok = true;
    QStringList errors;
    QStringList needConfirmation; // "RX", "ANTIBIOTIC", "CONTROLLED", in that order
};

// Checks one sale line against the medicine's flags and the pharmacy settings. Reads only.
RuleResult validateSaleLine(QSqlDatabase db, int itemId, double price, const QString& customerId,
                            const QSet<QString>& confirmed);
// One audit row per confirmed code; false at the first row that could not be written.
bool logConfirmations(QSqlDatabase db, const QString& saleId, int itemId, const QString& customerId,
                      const QSet<QString>& confirmed, const QString& user);

} // namespace Pharmacy
