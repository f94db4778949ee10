#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

namespace Variant {

// The one way to size and colour variants: their records, branch prices, lookups, stock
// and the merge of variants pulled from other devices. It keeps no state; every call reads
// the current branch, All Branches mode and the remote-apply mark afresh. Writes return
// false (or 0 for a new id) and put one user-readable message into `err` when given.
// All statements run on the data layer's main connection, so they join any transaction a
// caller holds there.
class VariantService : public QObject
{
    Q_OBJECT

public:
    static VariantService& instance();
    ~VariantService() override;

    VariantService(const VariantService&) = delete;
    VariantService& operator=(const VariantService&) = delete;

    // Runs the schema hook on the service's connection; the database open already does.
    bool initialize(QString* err = nullptr);
    QSqlDatabase db() const;

    // ---- Records (variantservice.cpp) -------------------------------------------------
    bool itemHasVariants(int itemId) const;
    bool setItemHasVariants(int itemId, bool enabled, QString* err = nullptr);
    // Keys: item_id, sku, barcode, size, color, purchase_price, sale_price,
    // wholesale_price, min_stock, image_path, is_active, sort_order, attributes. Prices
    // given here become the current branch's prices of the variant; its base prices are
    // the product's own. Each of these writes is all or nothing.
    int addVariant(const QVariantMap& data, QString* err = nullptr);
    bool updateVariant(int variantId, const QVariantMap& data, QString* err = nullptr);
    // Deactivates; the row, its stock and the product's variant flag stay.
    bool deleteVariant(int variantId, QString* err = nullptr);
    // Only for a variant no document line or stock movement refers to.
    bool hardDeleteVariant(int variantId, QString* err = nullptr);

    // ---- Lookups, stock figures, codes, attributes (variantservice_reads.cpp) ---------
    // Reads give empty results outside the read scope: in All Branches mode only
    // administrator-like users read (stock over all active branches), otherwise the
    // current branch when the user may use it.
    QVariantMap getVariant(int variantId) const;
    QVariantMap getVariantBySku(const QString& sku) const;
    QVariantMap getVariantByBarcode(const QString& barcode) const;
    QVariantMap resolveBarcodeOrSku(const QString& code) const;
    QList<QVariantMap> variantsForItem(int itemId, bool activeOnly = true) const;
    // Every variant of the product as its sync record carries it, whatever branch this device
    // looks at: each with its own fields (no stock), its prices in every branch the product
    // is assigned to ("branch_prices": "branch_uuid", "branch_code" and the prices its row
    // holds), and, for a device of an earlier release, the prices of the first of those
    // branches under "price_branch_uuid".
    QList<QVariantMap> variantsAsRecorded(int itemId) const;
    // "sizes", "colors", "cells" (size + "|" + colour -> variant record), "item_id".
    QVariantMap variantMatrix(int itemId, int warehouseId = 0) const;
    // A warehouse of 0 or less means all warehouses of the scope.
    double variantStock(int variantId, int warehouseId = 0) const;
    // What a document of the current branch may take from one warehouse (0 or less: all of
    // them): with warehouses kept, stock booked to no warehouse counts as the main store's,
    // where the next change files it.
    double availableVariantStock(int variantId, int warehouseId) const;
    // The variant's purchase price in the current branch (its own branch price, the
    // product's, its base price), what a sale of it costs.
    double variantCost(int variantId) const;
    double itemTotalVariantStock(int itemId, int warehouseId = 0) const;
    // True when the product's branch stock equals its variants' total in the current
    // branch; writes nothing.
    bool syncParentItemStock(int itemId, QString* err = nullptr) const;
    QString suggestVariantSku(int itemId, const QString& size, const QString& color) const;
    QString generateVariantBarcode(int itemId, const QString& size, const QString& color) const;
    bool setVariantAttribute(int variantId, const QString& name, const QString& value, QString* err = nullptr);
    QVariantMap variantAttributes(int variantId) const;

    // ---- Stock changes (variantservice_stock.cpp) --------------------------------------
    // Moves the variant's stock and its product's branch stock together and writes one
    // stock movement, all under one savepoint: a refusal leaves nothing behind and a
    // caller's transaction usable.
    // `movement` names the movement as the document that moves the stock does ("SALE_RETURN",
    // "ADJUST", "TRANSFER", ...), so the stock report and the cost replay read a variant's
    // movements as they read a plain product's; empty, it is "IN" or "OUT" by the sign.
    bool adjustVariantStock(int variantId, double delta, int warehouseId, const QString& note, double unitCost,
                            QString* err = nullptr, const QString& movement = QString());
    bool setVariantStock(int variantId, double quantity, int warehouseId, QString* err = nullptr);
    // A transfer between branches moves the product's stock of either branch (and its
    // movement) itself, in its own transaction, for whichever branch is selected: this
    // moves the variant's row of that branch and warehouse alone, refusing to go below
    // none. The transfer then checks branchStockMatchesVariants.
    bool adjustTransferredVariantRow(int variantId, int branchId, int warehouseId, double delta,
                                     QString* err = nullptr);
    bool branchStockMatchesVariants(int itemId, int branchId, QString* err = nullptr) const;

    // ---- Matrix creation and pulled variants (variantservice_matrix.cpp) ---------------
    // Creates every missing size x colour combination; returns how many were created.
    int createVariantMatrix(int itemId, const QStringList& sizes, const QStringList& colors,
                            const QVariantMap& priceOverrides = QVariantMap(), QString* err = nullptr);
    // Merges a product's pulled variant list into its local variants. A pulled variant
    // only ever matches a variant of the same product.
    bool applyRemoteVariants(int itemId, const QVariantList& variants, QString* err = nullptr);

    // ---- Catalogue-wide read (variantservice_catalogue.cpp) ------------------------------
    // The variants of every product marked as kept by variant, active or not, grouped by
    // product id in variantsForItem's order, each with "id", "item_id", "sku", "size",
    // "color", "min_stock", "is_active", "sort_order" and "stock" in the read scope. One
    // statement for the whole catalogue instead of one per product.
    QHash<int, QList<QVariantMap>> variantsByItem() const;
    // The same for the given products only (a page of them).
    QHash<int, QList<QVariantMap>> variantsByItem(const QList<int>& itemIds) const;

signals:
    void variantChanged(int itemId);
    void stockChanged(int variantId, int itemId);

private:
    explicit VariantService(QObject* parent = nullptr);
    bool ensureReady(QString* err) const;
    // variantsByItem's read, of every product or of the given ones.
    QHash<int, QList<QVariantMap>> variantsOfItems(const QList<int>* itemIds) const;

    int addVariantRow(const QVariantMap& data, QString* err);
    bool updateVariantRow(int variantId, const QVariantMap& data, int* itemId, QString* err);
    bool hardDeleteVariantRows(int variantId, int* itemId, bool* cleared, QString* err);
    bool setItemHasVariantsRow(int itemId, bool enabled, QString* err);
    bool adjustVariantStockRows(int variantId, int itemId, int branchId, double delta, int warehouseId,
                                const QString& note, double unitCost, const QString& movement, int* movementId,
                                QString* err);
    bool applyRemoteVariant(int itemId, const QVariantMap& remote, QString* err);
};

} // namespace Variant
