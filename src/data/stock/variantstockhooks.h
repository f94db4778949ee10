#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>

// The variant module sits above the data layer and owns the stock of a product kept by
// size and colour: every document that moves such stock (sale, purchase, return,
// adjustment, transfer and their edits) asks it through these hooks, inside the
// document's transaction, so the product's branch stock stays the sum of its variants.
// Without the module installed, variant lines are refused.
namespace VariantStockHooks {

struct Change
{
    int variantId = 0;
    double delta = 0;     // signed
    int warehouseId = 0;  // 0: no warehouse
    QString movement;     // the movement's type ("OUT", "SALE_RETURN", "ADJUST", ...); empty: IN/OUT by sign
    QString note;
    double unitCost = 0;
};

struct Hooks
{
    // The variant's stock in the current branch; a warehouse of 0 or less: all of them.
    std::function<double(int variantId, int warehouseId)> stock;
    std::function<bool(const Change& change, QString* err)> adjust;
    // The variant's purchase price in the current branch, as its prices resolve.
    std::function<double(int variantId)> cost;

    // What the layers beside the module ask of it: the sync applies pulled variants and
    // moves a transferred variant's row, the companion lists a product's variants.
    std::function<bool(int itemId)> itemHasVariants;
    std::function<QList<QVariantMap>(int itemId, bool activeOnly)> variantsForItem;
    std::function<QVariantMap(int variantId)> variant;
    std::function<bool(int variantId, int branchId, int warehouseId, double delta, QString* err)> adjustTransferredRow;
    std::function<bool(int itemId, const QVariantList& variants, QString* err)> applyRemoteVariants;
    std::function<bool(int itemId, int branchId, QString* err)> branchStockMatchesVariants;
};

void install(Hooks hooks);

double stock(int variantId, int warehouseId);
double cost(int variantId);
// False with the module's reason (or that it is missing) in *err.
bool adjust(const Change& change, QString* err);
bool adjust(int variantId, double delta, int warehouseId, const QString& note, double unitCost, QString* err,
            const QString& movement = QString());

// Without the module: no variants, and the writes fail with its reason in *err.
bool itemHasVariants(int itemId);
QList<QVariantMap> variantsForItem(int itemId, bool activeOnly);
QVariantMap variant(int variantId);
bool adjustTransferredRow(int variantId, int branchId, int warehouseId, double delta, QString* err);
bool applyRemoteVariants(int itemId, const QVariantList& variants, QString* err);
// True without the module: no variant row can have moved.
bool branchStockMatchesVariants(int itemId, int branchId, QString* err);

// Whether the product is kept by size and colour. A line of such a product that names no
// variant would move the product's stock away from its variants' sum: the posting paths
// refuse it with refusalFor's text.
bool keptByVariant(const QSqlDatabase& db, int itemId);
QString refusalFor(const QString& itemName);

} // namespace VariantStockHooks
