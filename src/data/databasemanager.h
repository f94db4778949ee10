#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <optional>

// The process-wide data layer: it owns the SQLite connections and every domain
// operation on them. Declarations are grouped by domain; each group's bodies live in
// databasemanager_<domain>.cpp.
class DatabaseManager : public QObject
{
    Q_OBJECT

public:
    static DatabaseManager& instance();
    ~DatabaseManager() override;

    DatabaseManager(const DatabaseManager&) = delete;
    DatabaseManager& operator=(const DatabaseManager&) = delete;

    // ---- Connections (databasemanager.cpp) -------------------------------------------
    bool open();
    void close();
    // Closes a file that is about to be replaced (a restore's swap): as close(), without the
    // planner statistics kept for the next session of a file that will not have one.
    void closeToReplace();
    void closeSessionDatabase();
    bool isOpen() const;
    bool switchToBusinessDatabase(const QString& businessId);
    QSqlDatabase database() const;
    QSqlDatabase sessionDatabase();
    QString databasePath() const { return m_dbPath; }
    // The file of the session connection (the sign-in's own records): the base file.
    QString sessionDatabasePath() const { return m_baseDbPath; }
    // The file open() will use, its folder resolved (and made) on first use; empty, with
    // lastError(), when no folder is usable.
    QString plannedDatabasePath();
    QString lastError() const { return m_lastError; }
    void setLastError(const QString& message) { m_lastError = message; }

    bool isRemoteSyncInProgress() const { return m_remoteSyncInProgress; }
    void setRemoteSyncInProgress(bool enabled) { m_remoteSyncInProgress = enabled; }
    void beginRemoteApply() { ++m_remoteApplyDepth; }
    void endRemoteApply()
    {
        if (m_remoteApplyDepth > 0)
            --m_remoteApplyDepth;
    }
    bool remoteApplying() const { return m_remoteApplyDepth > 0; }

    class RemoteApplyGuard
    {
    public:
        RemoteApplyGuard() { DatabaseManager::instance().beginRemoteApply(); }
        ~RemoteApplyGuard() { DatabaseManager::instance().endRemoteApply(); }
        RemoteApplyGuard(const RemoteApplyGuard&) = delete;
        RemoteApplyGuard& operator=(const RemoteApplyGuard&) = delete;
    };

    // The safe file key of a business id ("Acme Co. 7" -> "AcmeCo7"); empty when nothing
    // usable is left. Every file name built from a business id goes through it.
    static QString safeBusinessKey(const QString& businessId);

    // Test fixture only: closes both connections and forgets paths and flags, as if the
    // program had just started.
    void resetForTesting();

    // ---- Query helpers and column migration (databasemanager.cpp) ----------------------
    bool execute(const QString& sql);
    QSqlQuery query(const QString& sql);
    bool hasColumn(const QString& tableName, const QString& columnName);
    bool addColumnIfMissing(const QString& tableName, const QString& columnName,
                            const QString& columnDefinition);
    bool tableExists(const QString& tableName);

    // ---- Core schema (databasemanager_schema*.cpp) ----------------------------------
    bool ensureSyncTables();
    bool ensureItemBatchSchema();
    bool ensureInstallmentTables();
    bool ensurePurchaseSchema();

    // ---- Stock valuation (databasemanager_stock.cpp) --------------------------------
    int backfillSaleLineCosts();
    // Folds one receipt into the current branch's cost; call before the stock is raised.
    // A negative oldStock reads the branch stock.
    bool applyWeightedAverageCost(int itemId, double incomingQty, double incomingUnitCost, double oldStock,
                                  QString* err = nullptr);
    bool recalculateItemWeightedAverageCost(int itemId, QString* err = nullptr);
    int recalculateAllItemWeightedAverageCosts();
    // Rebuilds only items with movements added or deleted since the last run.
    int recalculateChangedItemWeightedAverageCosts();
    // Installs the record of items whose movements were deleted (run at every open).
    void ensureStockCostTracking();

    // ---- Stock-in, stock history, serials (databasemanager_stockin/_stockhistory/_stockserials.cpp)
    bool stockIn(int itemId, double qty, double unitCost, const QString& note, const QStringList& serials,
                 QString* err, const QString& supplierId);
    QList<QVariantMap> getStockMovements(int itemId);
    // What came in and went out of the product in the branch view, by kind, from its
    // movements: opening, purchases, sales, returns, branch transfers, adjustments and the
    // rest, which add up to the movements' total; "total_unrecorded" is the stock no
    // movement accounts for (0 when they agree).
    QVariantMap getStockBreakdown(int itemId);
    // The same figures for each size and colour of a product kept by variant, by variant id;
    // a variant without movements is absent. "movements_total" is its stock by them.
    QHash<int, QVariantMap> getVariantStockBreakdowns(int itemId);
    // Newest first; a sale or purchase of several sizes and colours gives one row per
    // variant ("variant_id" names it, 0 for none).
    QList<QVariantMap> getStockHistoryDetailed(int itemId);
    // The product's trades in the current branch view, newest first; limit <= 0 gives
    // every row from offset.
    QList<QVariantMap> getItemTransactionHistory(int itemId, int limit = 0, int offset = 0);
    QList<QVariantMap> getItemSerials(int itemId);
    bool updateItemSerial(int itemId, const QString& oldSerialNo, const QString& newSerialNo,
                          QString* err = nullptr);

    // ---- Item batches and sale draws (databasemanager_stockbatches.cpp) ---------------
    // They run inside the caller's transaction and queue nothing.
    bool addItemBatch(int itemId, const QString& batchNoIn, const QString& expiryIn, double qty,
                      const QString& sourceType, const QString& sourceRef, int branchIdOverride = 0);
    void removeItemBatchesByRef(const QString& sourceType, const QString& sourceRef, int branchIdOverride = 0);
    // Lines carry item_id, qty, batch_no and expiry_date.
    void rebuildPurchaseBatches(const QString& purchaseId, const QList<QVariantMap>& lines);
    double expiredBatchQty(int itemId, int branchId = -1);
    QList<QVariantMap> expiryAlertBatches(int warnDays, int limit);
    bool applySaleBatches(const QString& saleId, int itemId, const QString& itemName, double qty,
                          double stockBeforeSale, bool enforce, QString* err = nullptr);
    void restoreSaleBatches(const QString& saleId);
    void restoreSaleReturnBatches(const QString& saleId, int itemId, double qty);

    // ---- Local sync queuing (databasemanager_syncqueue.cpp) --------------------------
    // Writers queue on the main connection inside their own transaction, so the outbox
    // row commits or rolls back with the change it describes. Nothing is queued while the
    // remote-sync flag is up (pulled data is being applied).
    static QString newAccountFirestoreId();        // "acc_" + UUID
    static QString newAccountTransactionSyncId();  // "atx_" + UUID
    static QString newStockMovementSyncId();       // "movement_" + UUID
    static QString normalizeCustomerType(const QString& raw);
    static QString masterSyncType(const QString& table);
    static QVariantList syncLinesVariant(const QList<QVariantMap>& rows);
    // Hands one record to the outbox and returns its outbox id; empty when nothing was
    // queued (no type or id, remote data being applied, refused or not stored).
    QString queueLocalSyncRecord(const QString& recordType, const QString& recordId,
                                 const QString& operation, const QVariantMap& payload,
                                 const QString& businessId);
    // Payload builders: each loads the whole record and queues it; true when its main
    // record was stored in the outbox.
    bool queueSaleDueSync(const QString& saleId);
    bool queuePurchaseDueSync(const QString& purchaseId);
    bool queueSaleReturnSync(const QString& returnInvoice, const QString& operation);
    bool queuePurchaseReturnSync(const QString& returnInvoice, const QString& operation);
    bool queueStockAdjustmentSync(const QString& adjustmentNo, const QString& operation);
    bool queueMasterSyncRecord(const QString& table, int id, const QString& operation);
    bool queueItemSyncRecord(int id, const QString& operation, const QString& businessId);
    // The item's masters, the movement (given a "movement_" sync id when it has none), then
    // its product.
    bool queueStockMovementSyncRecord(int movementId);
    // The movement of a sale, its edit or its deletion. The sale's own record carries what
    // it did to its serials, so the product (with its whole list of serials in stock) goes
    // along only while no record of it has gone out: a device that does not know the
    // product yet gets it whole, and one that does applies the sale's serials itself.
    bool queueSaleStockMovementSyncRecord(int movementId);
    bool queueSaleItemSyncRecord(int itemId);
    bool queueStockMovementRecordOnly(int movementId);
    bool queueStockMovementForSync(int movementId);
    bool queueItemForSync(int itemId, const QString& businessId = QString());
    // The same for a product record read on another connection (data/sync/itemsyncread.h):
    // the module's variants are added here, its masters queued ahead of it.
    bool queueItemRecordRead(QVariantMap payload, const QString& businessId);
    // The variant module, above this layer, hands over the variant list of a product that
    // is kept by variant; the product record carries it as "variants". Without one
    // installed (or with an empty list) the key is left out.
    using ItemVariantsPayload = std::function<QVariantList(int itemId)>;
    static void setItemVariantsPayload(ItemVariantsPayload provider);
    static bool hasItemVariantsPayload();
    // Work of the layers above that keeps a connection of its own to the file (the
    // outbox clean-up) is stopped here first whenever the database closes, so a file is
    // never replaced or left while such a connection still writes to it.
    // The listener is dropped with its owner.
    static void addCloseListener(QObject* owner, std::function<void()> listener);
    // The pharmacy module, above this layer, undoes the medicine batch side of a sale or
    // purchase the shop deletes. It runs on this connection inside the caller's open
    // transaction and returns false with the reason in `err`; the caller then rolls back.
    // Without the module installed they succeed only for a document that owns no batch rows.
    using PharmacyBatchReversal = std::function<bool(const QString& documentId, QString* err)>;
    static void setPharmacyBatchReversals(PharmacyBatchReversal sale, PharmacyBatchReversal purchase);
    static bool hasPharmacyBatchReversals();
    bool reversePharmacySaleBatches(const QString& saleId, QString* err);
    bool reversePharmacyPurchaseBatches(const QString& purchaseId, QString* err);

private:
    void closeConnection(bool keepStatistics);
    bool documentHasPharmacyBatches(const char* sql, const QString& documentId, QString* err);
    bool queueDocumentDueSync(const QString& recordType, const QString& table,
                              const QString& keyColumn, const QString& id,
                              const QVariantMap& header, const QList<QVariantMap>& lines);
    bool queueChildDocumentSync(const QString& recordType, const QString& keyName,
                                const QString& id, const QString& operation,
                                const QVariantMap& header, const QList<QVariantMap>& lines);
    QVariantMap itemSyncPayload(int id);
    void queueItemMasters(const QVariantMap& item);
    bool queueItemPayload(const QVariantMap& payload, const QString& operation,
                          const QString& businessId);

public:
    // ---- Document reads for sync payloads (databasemanager_documentreads.cpp) ---------
    // Plain reads of one record; each area builds its own lists and views on them.
    // Sales, purchases and returns keep to the invoice branch scope.
    QVariantMap getSale(const QString& saleId);
    QList<QVariantMap> getSaleLines(const QString& saleId);
    QVariantMap getPurchase(const QString& purchaseId);
    QList<QVariantMap> getPurchaseLines(const QString& purchaseId);
    QVariantMap getSaleReturn(const QString& returnInvoice);
    QList<QVariantMap> getSaleReturnItems(const QString& returnInvoice);
    QVariantMap getPurchaseReturn(const QString& returnInvoice);
    QList<QVariantMap> getPurchaseReturnItems(const QString& returnInvoice);
    QVariantMap getStockAdjustment(const QString& adjustmentNo);
    QList<QVariantMap> getStockAdjustmentLines(int adjustmentId);
    QList<QVariantMap> getAvailableSerials(int itemId);

private:
    QVariantMap scopedDocumentHeader(const QString& table, const QString& keyColumn,
                                     const QString& key);
    QList<QVariantMap> documentLines(const QString& table, const QString& keyColumn,
                                     const QVariant& key);

public:
    // ---- Quotation and order reads for printing (databasemanager_orderreads.cpp) ------
    // One header within the invoice branch scope (empty when absent or out of scope) and
    // its lines in stored order (empty with the header).
    QVariantMap getQuotation(const QString& quotationId);
    QList<QVariantMap> getQuotationLines(const QString& quotationId);
    QVariantMap getSaleOrder(const QString& orderId);
    QList<QVariantMap> getSaleOrderLines(const QString& orderId);
    QVariantMap getPurchaseOrder(const QString& orderId);
    QList<QVariantMap> getPurchaseOrderLines(const QString& orderId);

    // ---- Quotations and sale orders (databasemanager_quotations/_saleorders/_orderconversions.cpp)
    // Writes run in the current branch (never in All Branches mode) as one transaction with
    // their advance posting and outbox rows; on refusal the number is empty or the result
    // false, with the reason in *err, and nothing is written. An advance above the money
    // tolerance needs a customer, a payment method and an account; once recorded it only
    // grows (each rise is posted), it fixes the customer and it blocks deletion.
    QString createQuotation(const QVariantMap& header, const QList<QVariantMap>& lines, QString* err = nullptr);
    bool updateQuotation(const QString& quotationId, const QVariantMap& header, const QList<QVariantMap>& lines,
                         QString* err = nullptr);
    bool deleteQuotation(const QString& quotationId, QString* err = nullptr);
    // Newest first; a non-blank search matches number, customer name, phone or status;
    // limit <= 0 gives every row.
    QList<QVariantMap> getAllQuotations(const QString& search, int limit, int offset);
    int countQuotations(const QString& search);
    QList<QVariantMap> getAllSaleOrders(const QString& search, int limit, int offset);
    int countSaleOrders(const QString& search);
    // What the open sale orders of the branch (every live branch for an admin in All
    // Branches mode) hold of the item, bonus included, leaving out `excludeOrderId`.
    double getReservedStock(int itemId, const QString& excludeOrderId = QString());
    // An open order reserves its lines' quantities and names its serials 'Reserved' under
    // its number. With `source_quotation` the quotation is marked converted to the order in
    // the same transaction, its advance moving to the order (`_advance_transferred`: the
    // header already carries that advance).
    QString createSaleOrder(const QVariantMap& header, const QList<QVariantMap>& lines, QString* err = nullptr);
    bool updateSaleOrder(const QString& orderId, const QVariantMap& header, const QList<QVariantMap>& lines,
                         QString* err = nullptr);
    bool deleteSaleOrder(const QString& orderId, QString* err = nullptr);
    // Confirm that a source became the given target; a source that already names that
    // target succeeds unchanged. Only sources of the current branch.
    bool markQuotationConverted(const QString& quotationId, const QString& saleId, QString* err = nullptr);
    bool markQuotationConvertedToSaleOrder(const QString& quotationId, const QString& orderId,
                                           QString* err = nullptr);
    bool markSaleOrderConverted(const QString& orderId, const QString& saleId, QString* err = nullptr);
    // A sale or sale order built from the source's header and lines; the caller's header
    // gives the payment (`paid`, `_cash_account_id` or `account_id`, `payment_method`).
    QString convertQuotationToSale(const QString& quotationId, const QVariantMap& saleHeader, QString* err = nullptr);
    QString convertSaleOrderToSale(const QString& orderId, const QVariantMap& saleHeader, QString* err = nullptr);
    QString convertQuotationToSaleOrder(const QString& quotationId, QString* err = nullptr);

private:
    // The branch condition of a quotation or sale order read on `column` (binds appended).
    // A business of one branch sees every sale order, legacy ones without a branch too.
    QString orderDocumentScope(const QString& column, bool singleBranchSeesAll, QVariantList* binds) const;
    QList<QVariantMap> orderDocumentList(const QString& table, const QString& numberColumn, const QString& columns,
                                         bool singleBranchSeesAll, const QString& search, int limit, int offset);
    int orderDocumentCount(const QString& table, const QString& numberColumn, bool singleBranchSeesAll,
                           const QString& search);
    bool writeSaleOrderLine(const QString& orderId, int branchId, const QVariantMap& line, bool creating,
                            QString* err);
    // The quotation's handover to an order inside the caller's transaction: its advance
    // moves to the order unless `advanceTaken` (the order's header already carries it).
    bool handOverQuotation(const QString& quotationId, const QString& orderId, const QString& customerId,
                           double orderAdvance, bool advanceTaken, int branchId, QString* err);
    // The one guarded marking of a quotation or sale order: status 'Converted' and the
    // target, only while not converted and only in `branchId`. Fails with `noRowMessage`
    // when no row changed.
    bool markSourceRow(bool quotation, const QString& sourceId, const QString& targetId, int branchId,
                       const QString& noRowMessage, QString* err);
    // The stored record with its lines under "lines", as the outbox carries it.
    QVariantMap orderDocumentPayload(bool quotation, const QString& id);
    void queueOrderDocument(bool quotation, const QString& id);
    QString convertSourceToSale(bool quotation, const QString& sourceId, const QVariantMap& saleHeader, QString* err);

public:
    // ---- Item catalogue (databasemanager_masters/items/itemreads/itembranches/models.cpp)
    // Editing operations return false (or 0 for a new id) with one user-readable message
    // in *err; reads fall back to an empty result.

    // Master lists: "categories", "brands", "units", "warranties" (exact names). A unit
    // row carries its conversion options under "conversions".
    QList<QVariantMap> getMasterList(const QString& table);
    int addMaster(const QString& table, const QVariantMap& data, QString* err = nullptr);
    bool updateMaster(const QString& table, int id, const QVariantMap& data, QString* err = nullptr);
    // Refused while any item uses the row (a unit as its base or its second unit).
    bool deleteMaster(const QString& table, int id, QString* err = nullptr);
    static QString warrantyLabel(int duration, const QString& durationType);

    // Unit conversion options: one base unit = rate secondary units. Rates within 1e-7
    // are the same option.
    QList<QVariantMap> getUnitConversions(int baseUnitId);
    bool saveUnitConversion(int baseUnitId, int secondaryUnitId, double rate, QString* err = nullptr,
                            int* conversionId = nullptr);
    bool updateUnitConversion(int conversionId, double rate, QString* err = nullptr);
    bool deleteUnitConversionById(int conversionId, QString* err = nullptr);
    bool deleteUnitConversion(int baseUnitId, int secondaryUnitId, QString* err = nullptr);

    // Items. addItem assigns the new item to the current branch and books its opening
    // stock and serials; updateItem changes only the columns whose keys are given.
    int addItem(const QVariantMap& data, const QList<QString>& serials = {}, QString* err = nullptr);
    bool updateItem(int id, const QVariantMap& data, QString* err = nullptr);
    // globalView: the catalogue's own stock and prices; otherwise the current branch's.
    QVariantMap getItem(int id, bool globalView = false);
    QList<QVariantMap> getAllItems(const QString& search = QString(), int categoryId = 0, int brandId = 0,
                                   bool lowStockOnly = false, const QString& itemType = QString(),
                                   int unitId = 0, int activeState = -1, int trackSerial = -1, int limit = 0,
                                   bool allBranchProducts = false);
    // One page of the product list in name order, and its row count. stockedHereOnly keeps,
    // in a branch, the products with a stock row there and every service.
    struct ItemListFilter
    {
        QString search;
        int categoryId = 0;
        int brandId = 0;
        int unitId = 0;
        bool lowStockOnly = false;
        QString itemType;
        int activeState = -1;
        int trackSerial = -1;
        bool stockedHereOnly = false;
    };
    // `total`, when given, receives the count of the whole list from the same pass.
    QList<QVariantMap> getItemsPage(const ItemListFilter& filter, int offset, int limit, int* total = nullptr);
    int countItems(const ItemListFilter& filter);
    // A count of the list in steps, for a page that counts on a connection of its own:
    // itemCountRead (interface thread) gives the count when it is kept, else the statement;
    // runItemCount runs it on any connection; keepItemCount (interface thread) keeps its
    // answer for the list's version read with the statement.
    struct ItemCountRead
    {
        std::optional<int> kept;
        QString sql; // empty: nothing the user may list
        QVariantList binds;
        QString key;
        qint64 version = 0;
        bool keeps = false;
    };
    ItemCountRead itemCountRead(const ItemListFilter& filter);
    static int runItemCount(const QSqlDatabase& db, const ItemCountRead& read);
    void keepItemCount(const ItemCountRead& read, int count);
    // The item's row index in that list, or -1 when the filter does not list it. With
    // `within` > 0 an index at or past `within` is answered as `within`, and the rows
    // beyond are never read.
    int itemListPosition(const ItemListFilter& filter, int itemId, int within = 0);

private:
    bool resolveItemListScope(int* branch, bool* consolidated) const;

public:
    // Refused for an item with stock movements, sale or purchase lines.
    bool deleteItem(int id, QString* err = nullptr);
    bool isProductTombstoned(const QString& sku);
    void clearProductTombstone(const QString& sku);
    bool isWarehouseEnabled() const;
    // The current branch's main warehouse, made when missing; 0 without a usable branch.
    int getMainWarehouseId();

    // Item-to-branch assignment and branch prices.
    bool assignItemToBranch(int itemId, int branchId, const QVariantMap& prices = QVariantMap(),
                            int copyFromBranchId = 0, bool queueSync = true);
    bool unassignItemFromBranch(int itemId, int branchId, QString* err = nullptr);
    bool setItemBranchPrices(int itemId, int branchId, double purchase, double sale, double wholesale);
    bool setBranchPurchasePrice(int itemId, double price);
    void applyRemoteBranchAssignments(int itemId, const QVariantList& rows);

    // Brand models and per-model item stock (business-wide, local only).
    QList<QVariantMap> getBrandModels(int brandId);
    int addBrandModel(int brandId, const QString& name, const QString& shortCode, QString* err = nullptr);
    bool updateBrandModel(int id, const QString& name, const QString& shortCode, QString* err = nullptr);
    bool deleteBrandModel(int id, QString* err = nullptr);
    QList<QVariantMap> getItemModels(int itemId);
    bool itemHasModels(int itemId);
    bool setItemModels(int itemId, const QList<QVariantMap>& rows, bool withStock, QString* err = nullptr);
    bool applyModelStock(int itemId, int modelId, double delta, double unitCost, int movementId,
                         QString* err = nullptr);
    bool reverseModelMovements(const QString& notePattern, QString* err = nullptr);
    bool applyModelLines(const QList<QVariantMap>& lines, double sign, QString* err = nullptr);
    bool documentHasModels(const QString& table, const QString& idCol, const QString& id);
    int resolveSaleLineModel(const QString& saleId, int itemId);
    int resolvePurchaseLineModel(const QString& purchaseId, int itemId);

    // ---- Master entry usage (databasemanager_masterusage.cpp) -------------------------
    // Products using each entry of a master table (a unit as base or second unit, once),
    // over the same products as the unfiltered catalogue list; entries without products
    // are absent.
    QHash<int, int> masterProductCounts(const QString& table);

    // ---- Branch migration (databasemanager_branchmigration.cpp) -----------------------
    // Turns a single-shop file into the multi-branch schema once (after a verified
    // backup, in one transaction) and re-checks ownership and the stock triggers at every
    // later open. False with the reason in lastError(); the open then fails.
    bool ensureBranchSupport();
    // With exactly one live branch, rows without an owner are given to it. False only
    // when a warehouse, stock adjustment or warehouse stock row cannot be given.
    bool adoptLegacyOwnershipIfSingleBranch(int mainBranchId);
    // Assignment rows made for employees without any; -1 on failure (logged only).
    int adoptLegacyEmployees();
    void ensureBranchDefaultTriggers();
    void adoptOrphanRowsIfSingleBranch();

    // ---- Branch stock set-up and ownership audits (databasemanager_branchstocksetup.cpp)
    bool ensureBranchStockSupport();
    bool ensureItemBranchSupport();
    // Read-only: the reason of a false result goes to *error when given.
    bool auditWarehouseOwnership(QString* error);
    bool auditStockAdjustmentOwnership(QString* error);
    // Runs `write` with the stock triggers crediting `branchId` instead of the current
    // branch; the override row is set, used and removed inside one savepoint, so it can
    // never outlive the write. False (with *error) when the override cannot be set or
    // cleared or `write` returns false; everything is then undone.
    bool withStockBranchOverride(int branchId, const std::function<bool(QString*)>& write,
                                 QString* error = nullptr);
    // A left-over override would credit every later stock write to its branch.
    void clearStockBranchOverride();

    // ---- Schema phases (databasemanager_phase45/6/3/2*.cpp, versionedphase.h) --------
    // Each runs at every open; its marker in `settings` makes a finished phase one query.
    // A phase that still has work takes a verified backup first and then does all of it,
    // marker included, in one transaction. False with the reason in lastError() and the
    // file as it was; the open then fails. A Phase 4/5 repair (marker set, schema
    // missing) never fails the open: its failure is logged and it returns true.
    bool ensurePhase45BranchSchema();
    bool ensurePhase6BranchSchema();
    bool ensurePhase3FinancialSchema();
    bool ensurePhase2InventoryCompletion();

    // ---- Branches (databasemanager_branches.cpp) --------------------------------------
    // The business the branch rows belong to: the session's business, or "default" when
    // none is set.
    static QString currentBizId();
    bool createBranchTables();
    int ensureMainBranch(const QString& businessId);
    int mainBranchId();
    int activeBranchCount() const;
    int currentBranchId() const;
    void setCurrentBranchId(int branchId);
    QList<QVariantMap> getBranches(bool activeOnly);

    // ---- Branch list merge and own branch assignments (databasemanager_branchlist.cpp) --
    // Whole-code test of a branch code that was trimmed and upper-cased: 2 to 16 of A-Z,
    // 0-9, "_" and "-".
    static bool isValidBranchCode(const QString& code);
    // Merges the business API's branch list into `branches` of `businessId` (matched by
    // code; unlisted branches stay as they are). True only when a row really changed, so
    // a list that matches the table needs no reload of the branch context. Records whose
    // code is not valid are skipped and uuids that do not parse are not stored.
    bool syncBranchesFromServer(const QString& businessId, const QList<QVariantMap>& serverBranches);
    // Makes the `branch_users` rows of `userIds` (the signed-in user's identities) in each
    // branch of `rowsByBranch` (local branch id -> the server's user list of that branch)
    // match the server: rows of those users that the server no longer lists go, listed
    // ones are written. Other users' rows and other branches are left alone. One
    // transaction; *changed tells whether any row changed.
    bool storeOwnBranchUsers(const QString& businessId, const QStringList& userIds,
                             const QHash<int, QList<QVariantMap>>& rowsByBranch, bool* changed,
                             QString* error = nullptr);

    // ---- Branch filters and write guards (databasemanager_branchguards.cpp) -----------
    // Read fragments begin with " AND" and go after an existing condition.
    QString branchFilterSql(const QString& tableAlias = QString()) const;
    bool requireCurrentBranchWrite(QString* err = nullptr) const;
    int effectiveListBranchId() const;
    bool selectedBranchForWrite(int* branchId, QString* err = nullptr) const;
    QString branchReadClause(const QString& alias = QString()) const;
    QString invoiceBranchPredicate(const QString& alias, QVariantList* binds, bool remoteApplying) const;
    static QString stockMovementHeaderScope(const QString& alias);
    static QString transferNotePredicate(const QString& alias);

    // ---- Branch stock and item assignment (databasemanager_branchstock.cpp) -----------
    // A branch argument below 0 means the current branch.
    bool isItemAssignedToBranch(int itemId, int branchId) const;
    QVariantMap itemBranchPrices(int itemId, int branchId) const;
    int findItemIdByIdentity(const QString& sku, const QString& barcode, int excludeId) const;
    QList<QVariantMap> findItemsByName(const QString& name, int excludeId) const;
    QList<QVariantMap> getItemBranchAssignments(int itemId);
    QVariantList branchAssignmentsPayload(int itemId);
    bool branchStockActive() const;
    bool itemScopeActive() const;
    double branchStock(int itemId, int branchId) const;
    QHash<int, double> branchStockMap(int branchId) const;
    QString branchStockExpr(const QString& itemAlias) const;
    bool validateInventoryWrite(int itemId, int branchId, int warehouseId, bool requireAssignment,
                                QString* err) const;
    // `mayGoShort`: a figure below zero is written as it is (what a device that pulled the same
    // movements counts), not refused.
    bool setBranchStock(int itemId, int branchId, double qty, int warehouseId, QString* err, bool mayGoShort = false);
    bool adjustBranchStock(int itemId, int branchId, double delta, int warehouseId, QString* err);
    void reconcileWarehouseBins(int branchId);
    QList<QVariantMap> getBranchStockBreakdown(int itemId);

    // ---- Settings store, invoice snapshot, feature switches (databasemanager_settings.cpp)
    bool branchSettingsScoped() const;
    bool canWriteBranchSettings(int branchId) const;
    QString branchSetting(const QString& key, const QString& fallback = QString(), int branchId = 0) const;
    bool setBranchSetting(const QString& key, const QString& value, QString* err = nullptr,
                          int branchId = 0);
    QString branchSettingsLogoFile(int branchId) const;
    bool applyBranchLogoData(int branchId, const QString& base64);
    QString invoiceSettingsSnapshotJson(int branchId = 0) const;

    bool isPaymentMethodEnabled(const QString& method) const;
    QStringList enabledPaymentMethods(const QStringList& methods = QStringList()) const;
    // False, with the reason in `err`, when the method is unknown or the setting is not stored.
    bool setPaymentMethodEnabled(const QString& method, bool enabled, QString* err = nullptr);
    bool isSerialTrackingEnabled() const;
    void setSerialTrackingEnabled(bool enabled);
    bool isBatchExpiryEnabled() const;
    void setBatchExpiryEnabled(bool enabled);
    int expiryWarningDays() const;
    void setExpiryWarningDays(int days);
    bool isBonusEnabled() const;
    void setBonusEnabled(bool enabled);
    // Read from the database once and kept: money is formatted by the thousand.
    QString currencySymbol() const;
    void setCurrencySymbol(const QString& symbol);
    // The one path of every change of the currency setting (written here, a branch switch,
    // pulled, restored or set-up settings, another database opened): the kept value is
    // read again and currencyChanged fires when it differs.
    void reloadCurrency();

    // ---- Document numbering (databasemanager_numbering.cpp) ----------------------------
    // The per-machine code every document number carries ("D" unless set).
    static QString numberingDeviceTag();
    // Takes the code the business's server gave this machine when it registered, so two
    // machines of one business never draw the same numbers. A code set on this machine by
    // hand (no business recorded with it) stays. True when the machine's code changed.
    static bool adoptAssignedDeviceCode(const QString& businessId, const QString& code);
    QString branchNumberingPrefix() const;
    // prefix + the next free counter (at least `width` digits) in table.column; table and
    // column are fixed identifiers of the caller, never outside input. Empty when the series
    // has no number left (a number typed by hand reached the largest one there is); the
    // callers then refuse with numberSeriesFullMessage().
    static QString nextUniqueSeqId(const QSqlDatabase& db, const QString& table, const QString& column,
                                   const QString& prefix, int width);
    static QString numberSeriesFullMessage();
    QString generateSaleId();
    QString generatePurchaseId();
    QString generateQuotationId();
    QString generateSaleOrderId();
    QString generatePurchaseOrderId();
    QString generateSaleReturnId();
    QString generatePurchaseReturnId();
    QString generateAdjustmentNo();
    QString generateTransferNo();
    QString generateContractNo();
    QString generateInstallmentReceiptNo();
    // "IC-" / "IP-" and a UUID without braces: unique across devices and draws.
    static QString generateContractId();
    static QString generateInstallmentPaymentId();
    QString generateItemCode();
    QString generateSku(int categoryId);
    QString generateSupplierId();
    QString generateJobId();

    // ---- Installment contracts (installment/databasemanager_installments.cpp) -----------
    // The live contract, or its schedule in installment order, in the branches the user
    // may read.
    QVariantMap getInstallmentContract(const QString& contractId);
    QList<QVariantMap> getInstallmentSchedule(const QString& contractId);
    // A new Draft with its schedule; the terms and lines are checked against each other
    // before anything is written. The contract id, or empty with the reason in `err`.
    QString createInstallmentContract(const QVariantMap& header, const QList<QVariantMap>& scheduleLines,
                                      QString* err = nullptr);
    // Replaces the terms and the whole schedule of a Draft without payments; a key the
    // header lacks keeps its stored value.
    bool updateInstallmentDraft(const QString& contractId, const QVariantMap& header,
                                const QList<QVariantMap>& scheduleLines, QString* err = nullptr);
    // Links (or, with an empty id, unlinks) the sale that carries a Draft's goods.
    bool linkInstallmentSale(const QString& contractId, const QString& saleId, QString* err = nullptr);
    // Draft to Active, posting the down payment once. Each of these writers joins a caller's
    // transaction, so the installment page can run sale, link and confirmation as one.
    bool confirmInstallmentContract(const QString& contractId, QString* err = nullptr);

    // Collection and reversal (installment/databasemanager_installmentpayments.cpp). A
    // collection is safe to repeat: the same request key with the same payload answers with
    // the earlier payment and collects nothing. Both run in one transaction with their
    // money posting and their outbox rows; a reversal posts the opposite money movement and
    // undoes exactly what its collection changed.
    bool collectInstallmentPayment(const QString& contractId, double amount, const QString& paymentMethod,
                                   int accountId, const QString& referenceNo, const QString& notes,
                                   QString* err = nullptr, QString* paymentIdOut = nullptr,
                                   const QString& idempotencyKey = QString());
    bool reverseInstallmentPayment(const QString& paymentId, QString* err = nullptr);

    // Phone, notes and due dates (yyyy-MM-dd) of any contract; deletion of a Draft that never
    // had a financial effect (installment/databasemanager_installmentedits.cpp).
    bool updateInstallmentContractInfo(const QString& contractId, const QString& customerPhone,
                                       const QString& notes, const QMap<int, QString>& dueDates,
                                       QString* err = nullptr);
    bool deleteInstallmentContract(const QString& contractId, QString* err = nullptr);

    // Reads (installment/databasemanager_installmentreads.cpp): all of them in the branches
    // the user may read; a failed query gives an empty result, never an error. Searches
    // match their text anywhere in the named columns, the user's own % and _ included.
    QList<QVariantMap> getInstallmentPayments(const QString& contractId);
    QVariantMap getInstallmentPayment(const QString& paymentId);
    QList<QVariantMap> getInstallmentPaymentAllocations(const QString& paymentId);
    QList<QVariantMap> getInstallmentContracts(const QString& search, const QString& status, int limit);
    // A page of live contracts, newest first, with `eff_status` (shown "Overdue" as soon as
    // an unpaid installment is past due), `paid_count` and `next_due_date`; `status`
    // filters on `eff_status`.
    QList<QVariantMap> getInstallmentContractList(const QString& search, const QString& status, int limit,
                                                  int offset);
    int countInstallmentContractList(const QString& search, const QString& status);
    QList<QVariantMap> getInstallmentPaymentHistory(const QString& search, int limit, int offset);
    int countInstallmentPaymentHistory(const QString& search);
    // One row per Active or Overdue contract with an unpaid installment due on or before
    // today + `days`: the unpaid amounts overdue, due today and due soon, its `level`
    // ("Overdue", "Due Today", "Due Soon"), `installment_count`, `outstanding`, and the
    // earliest such installment's `first_seq`, `due_date` and `days_diff` (its due date
    // less today).
    QList<QVariantMap> getInstallmentWarnings(const QString& search, const QString& level, int days, int limit,
                                              int offset = 0);
    // The number of warning rows of each level ("Overdue", "Due Today", "Due Soon") and in
    // all ("All"), for badges, cards and the pager; never capped. Beside them what each
    // level's contracts owe: "overdue_amount" of the Overdue ones, "today_amount" of those
    // Due Today and "soon_amount" of those Due Soon.
    QVariantMap countInstallmentWarnings(const QString& search, int days);
    // The contracts that can take a collection (stored "Active" or "Overdue" with more than
    // a cent outstanding) whose number, customer or phone holds the search, newest first,
    // at most `limit`.
    QList<QVariantMap> getCollectableInstallmentContracts(const QString& search, int limit);
    QList<QVariantMap> getDueInstallments(const QString& asOfDate, bool overdueOnly, int limit);
    QVariantMap getInstallmentDashboardStats();

    // ---- Money accounts, postings and payment look-up -----------------------------------
    // Lists, balances and payment method mapping (databasemanager_accounts.cpp). Balances
    // come from per-account, per-branch sums that triggers keep current with every write
    // to `account_transactions`. ensureAccountBalances (run at open) takes them as they
    // are when they pass their check and rebuilds them only when they are missing or fail
    // it; recalculateAccountBalances always rebuilds them from the whole ledger.
    // Each row's "balance_known" says whether its "balance" is there: where the signed-in
    // user is not served every posting (data/money/ledgerreach.h) the sum this device could
    // make is part of the balance, and the row has none.
    QList<QVariantMap> getOpenAccounts();
    QList<QVariantMap> getOpenPaymentAccounts();
    void putListedBalance(QVariantMap& row, int accountId, bool whole) const;
    // The sum of the postings this device holds (the stored balance where it holds none),
    // whoever reads it: a figure for the device's own records, shown as the account's balance
    // only where LedgerReach::readsEveryPosting().
    double getAccountBalance(int accountId) const;
    // What the account holds as far as this device can know after its last sync: every
    // posting where the user is served them all; otherwise the balance the server keeps on
    // the account and what this device's sums moved since (data/money/accountserverbalance.h),
    // or the postings here where no copy of the account ever came. Payments out are held to
    // it; it is shown only where LedgerReach::readsEveryPosting().
    double knownAccountBalance(int accountId) const;
    // A refusal names the figure only where the user may see the account's balance.
    bool hasSufficientBalance(int accountId, double amount, QString* err = nullptr,
                              double alreadyCredited = 0.0) const;
    bool canChangeTransaction(int transactionId, double newDebit, double newCredit,
                              QString* err = nullptr) const;
    void ensureAccountBalances();
    void recalculateAccountBalances();
    static QStringList standardPaymentMethods();
    static QString normalizePaymentMethod(const QString& method);
    int mappedAccountForPayment(const QString& method) const;
    // False, with the reason in `err`, for an account that is not an open one of this branch
    // or a setting that is not stored; 0 clears the mapping.
    bool setMappedAccountForPayment(const QString& method, int accountId, QString* err = nullptr);

    // The one routine every money posting goes through (databasemanager_payments.cpp).
    // Inside a caller's transaction it joins it through a savepoint: a refusal or failure
    // leaves nothing of the posting and the caller's transaction open.
    bool linkPaymentToAccount(int accountId, double amount, bool isIncoming, const QString& payType,
                              const QString& description, const QString& paymentMethod,
                              const QString& payRef, const QString& invoiceRef, QString* err = nullptr,
                              const QString& transactionDate = QString());

    // Sync identities, deletion and clean-up of postings (databasemanager_accountsync.cpp).
    QString accountTransactionSyncId(int transactionId);
    bool queueAccountTransactionUpsert(int transactionId);
    bool queueAccountTransactionDelete(const QString& syncId, QString* err = nullptr);
    void deleteAccountTransactionsByReference(const QString& reference,
                                              QList<int>* affectedAccounts = nullptr);
    bool deleteAccountSynced(int accountId, QString* err = nullptr);
    // Looks only at postings written or changed since its last run.
    int removeDuplicateAccountTransactions();

    // Which document a payment belongs to, and a document's payments
    // (databasemanager_invoicepayments.cpp).
    QVariantMap invoiceForTransaction(int transactionId);
    QList<QVariantMap> getInvoicePayments(const QString& kind, const QString& invoiceId);

    // ---- Warehouse mode, warehouses and bins (databasemanager_warehouses.cpp) ----------
    // Switching the mode on takes a verified backup first and seeds the current branch's
    // Main Store in one transaction that proves the bins add up to branch stock. Mode
    // changes and consolidation are for the owner or an admin.
    bool setWarehouseEnabled(bool enabled, QString* err = nullptr);
    int ensureMainWarehouse(QString* err = nullptr);
    bool consolidateAllStockToMain(QString* err = nullptr);
    // Reads: the current branch's warehouses, or every active branch's for the owner or an
    // admin in All Branches mode. Writes: only the current branch's, never in All Branches.
    bool canAccessWarehouse(int warehouseId, bool write, QString* err = nullptr) const;
    int addWarehouse(const QVariantMap& data, QString* err = nullptr);
    bool updateWarehouse(int id, const QVariantMap& data, QString* err = nullptr);
    bool deleteWarehouse(int id, QString* err = nullptr);
    QVariantMap getWarehouse(int id);
    QList<QVariantMap> getAllWarehouses(bool activeOnly);
    double getWarehouseStock(int itemId, int warehouseId);
    QList<QVariantMap> getItemWarehouseStocks(int itemId);
    bool setWarehouseStock(int itemId, int warehouseId, double qty, QString* err = nullptr);
    bool adjustWarehouseStock(int itemId, int warehouseId, double delta, QString* err = nullptr);
    bool syncItemTotalStock(int itemId);

    // ---- Warehouse stock reports (databasemanager_warehousereports.cpp) ----------------
    QList<QVariantMap> getWarehouseStockList(int warehouseId, const QString& search, bool lowStockOnly);
    QList<QVariantMap> getWarehouseLowStock(int warehouseId);
    QList<QVariantMap> getWarehouseOutOfStock(int warehouseId);
    QVariantMap getWarehouseDetails(int warehouseId);
    // One row per item with its quantity in every active warehouse in scope; a limit of 0
    // or less returns every row.
    QList<QVariantMap> getProductStockByWarehouse(const QString& search, int categoryId, bool lowStockOnly,
                                                  int limit = 0, int offset = 0);

    // ---- Stock adjustments (databasemanager_adjustments.cpp) ---------------------------
    // Posted in one transaction with their movements and outbox rows; reversed once.
    QString createStockAdjustment(const QVariantMap& header, const QList<QVariantMap>& lines,
                                  QString* err = nullptr);
    bool reverseStockAdjustment(const QString& adjustmentNo, QString* err = nullptr);
    QList<QVariantMap> getStockAdjustments(const QString& search, const QString& adjType,
                                           const QString& reason, const QString& dateFrom,
                                           const QString& dateTo, int limit, int offset);
    int countStockAdjustments(const QString& search, const QString& adjType, const QString& reason,
                              const QString& dateFrom, const QString& dateTo);
    QVariantMap getStockAdjustmentSummary(const QString& dateFrom, const QString& dateTo);

    // ---- Warehouse stock transfers (databasemanager_transfers.cpp) ---------------------
    // Reads see the transfers that touch a warehouse or branch the user may read.
    QString createStockTransfer(const QVariantMap& header, const QList<QVariantMap>& lines,
                                QString* err = nullptr);
    QList<QVariantMap> getStockTransfers(const QString& search, const QString& dateFrom,
                                         const QString& dateTo, int limit, int offset);
    QVariantMap getStockTransfer(const QString& transferNo);
    QList<QVariantMap> getStockTransferLines(int transferId);

private:
    bool canReadStockAdjustmentBranch(bool* allBranches, int* branchId) const;
    bool canAccessStockAdjustment(const QString& adjustmentNo, bool write, int* branchId,
                                  QString* err) const;
    bool postAdjustmentLine(const QVariantMap& line, int adjustmentId, const QString& adjustmentNo,
                            const QVariantMap& header, bool decrease, int branchId,
                            QList<int>* movementIds, QString* err);
    QString transferScopeSql(QVariantList* binds) const;
    QHash<int, QVariantMap> stockBreakdownSums(int itemId);
    // Transfers once recorded only the leg into their destination: each such movement gets
    // its leg out of the source (once per file, at open), so a stock rebuilt from the
    // movements no longer counts the moved stock twice.
    void addMissingTransferLegs();

public:
    // ---- Customer and supplier reads (databasemanager_partyreads.cpp) -------------------
    // Opening balance figures are summed over the branch rows the branch filter shows.
    QVariantMap getCustomer(const QString& customerId);
    QVariantMap getSupplier(const QString& supplierId);
    // What the shop owes the supplier in the current branch (every branch for an admin in
    // All Branches mode): purchases less linked returns, opening due, asset dues and the
    // posted material purchases under the supplier's name. Never below 0.
    double getSupplierDue(const QString& supplierId);
    // The same for a page of suppliers, by id, in one pass of prepared statements.
    QHash<QString, double> getSupplierDues(const QStringList& supplierIds);

    // ---- Customer records, devices and technicians (parties/, repairs/) ------------------
    // Writes refuse All Branches mode and unauthorised branches (lastError says why), except
    // while pulled records are applied; each runs in one transaction with its outbox row.
    // A record key that is absent keeps what is stored. Ids carry the device code and a
    // number is never drawn twice, also after its record is deleted.
    QString generateCustomerId();
    QString addCustomer(const QVariantMap& data);
    QString ensureWalkingCustomer();
    bool updateCustomer(const QString& customerId, const QVariantMap& data);
    // Pulled customers new to this file, written as addCustomer writes each of them while a
    // pull applies it (its branch row, its record's time, nothing queued), many rows a
    // statement in one transaction. A customer already here (also a deleted one), a second
    // copy in the rows, one with a photo or without a name or phone is left for
    // addCustomer; (*taken)[i] tells whether row i was written. False with nothing written
    // when a write failed.
    bool importPulledCustomers(const QList<QVariantMap>& rows, QList<bool>* taken, QString* err = nullptr);
    bool deleteCustomer(const QString& customerId);
    int countCustomers(const QString& search = QString());
    // Customer photos: stored as a small JPEG (longest side 360, quality 55).
    static QByteArray compressPhotoBytes(const QByteArray& raw, int maxSide, int quality);
    static QString customerPhotoBase64FromFile(const QString& pathOrUrl, QString* err = nullptr);
    // Photo text from a record or another device: size and type checked before decoding,
    // then shrunk; empty when refused.
    static QByteArray checkedCustomerPhoto(const QString& base64);
    QByteArray customerPhoto(const QString& customerId);
    QString customerPhotoBase64(const QString& customerId);
    QString customerPhotoDataUrl(const QString& customerId);
    bool storeCustomerPhoto(const QString& customerId, const QByteArray& image);

    // Devices (repairs/databasemanager_devices.cpp). The unlock code is stored sealed by the
    // secret protector; lists and sync payloads never carry it, readers say only
    // has_password_pattern, and deviceUnlockCode gives it to a user with the repair edit right.
    QString generateDeviceId();
    QString addDevice(const QVariantMap& data);
    bool updateDevice(const QString& deviceId, const QVariantMap& data);
    bool deleteDevice(const QString& deviceId);
    QVariantMap getDevice(const QString& deviceId);
    QList<QVariantMap> getAllDevices(const QString& search, int limit, int offset);
    int countDevices(const QString& search);
    QList<QVariantMap> getDevicesByCustomer(const QString& customerId);
    QString deviceUnlockCode(const QString& deviceId, QString* err = nullptr);

    // Technicians and employee numbers (repairs/databasemanager_technicians.cpp). Employee
    // numbers are drawn across technicians, HR employees and hr_used_employee_ids, where every
    // number given to a technician stays.
    QString generateEmployeeId();
    QString addTechnician(const QVariantMap& data);
    bool updateTechnician(const QString& employeeId, const QVariantMap& data);
    bool deleteTechnician(const QString& employeeId);
    QVariantMap getTechnician(const QString& employeeId);
    QList<QVariantMap> getAllTechnicians(const QString& search, int limit, int offset);
    int countTechnicians(const QString& search);
    // assigned, completed, pending, income over the jobs the branch filter shows.
    QVariantMap getTechnicianStats(const QString& employeeId);

    // ---- Customer dues and advances (databasemanager_customerdues.cpp) -----------------
    // A due is always total - paid - due_discount. The collections post the money
    // themselves when given an account (accountId > 0): the posting joins the collection's
    // transaction, so a refused posting leaves the due as it was.
    double getCustomerDue(const QString& customerId);
    // getCustomerDue of many customers at once (a page of a list, an export): a few grouped
    // reads per 400 customers instead of one read each. Every id given is in the result.
    QHash<QString, double> getCustomerDues(const QStringList& customerIds);
    double getCustomerUnappliedAdvance(const QString& customerId);
    // Applies unapplied advances of the current branch to opening dues and open invoices,
    // oldest first. Only customers with an advance left are visited; with a customer id,
    // only that customer.
    bool reconcileCustomerAdvances(QString* err = nullptr, const QString& customerId = QString());
    bool collectSaleDue(const QString& saleId, double amount, const QString& paymentMethod,
                        QString* err = nullptr, double discount = 0.0, int accountId = 0);
    bool collectCustomerDue(const QString& customerId, double amount, const QString& paymentMethod,
                            QString* err = nullptr, double discount = 0.0,
                            const QString& paymentDate = QString(), int accountId = 0);

private:
    // collectSaleDue whose posting (into accountId, when money came in) carries this
    // description and date; the sale is queued after every record the collection writes.
    bool collectSaleDueInto(const QString& saleId, double amount, const QString& paymentMethod, QString* err,
                            double discount, int accountId, const QString& description, const QString& paymentDate);

public:

    // ---- Supplier dues (databasemanager_supplierdues.cpp) --------------------------------
    bool collectPurchaseDue(const QString& purchaseId, double amount, const QString& paymentMethod,
                            QString* err = nullptr, double discount = 0.0, int accountId = 0);
    bool collectSupplierDue(const QString& supplierId, double amount, const QString& paymentMethod,
                            QString* err = nullptr, double discount = 0.0,
                            const QString& paymentDate = QString(), int accountId = 0);

    // ---- Partner due payment records (databasemanager_partnerdues.cpp) -------------------
    QVariantMap partnerDuePaymentInfo(int transactionId);
    bool deletePartnerDuePayment(int transactionId, QString* err = nullptr);
    bool editPartnerDuePayment(int transactionId, double newAmount, double newDiscount, const QString& method,
                               int accountId, const QString& date, QString* err = nullptr);
    QList<QVariantMap> getPartnerDuePaymentHistory(const QString& partnerType, const QString& partnerId);

    // ---- Party statements (databasemanager_ledgers.cpp; the reads live in PartyLedger) ----
    QList<QVariantMap> getCustomerLedger(const QString& customerId, const QString& customerName);
    QList<QVariantMap> getSupplierLedger(const QString& supplierId, const QString& supplierName);
    QList<QVariantMap> getCustomerPaymentHistory(const QString& customerId);
    QList<QVariantMap> getSupplierPaymentHistory(const QString& supplierId);
    QList<QVariantMap> getMfgSupplierPurchases(const QString& supplierId, const QString& supplierName);

    // ---- Invoice payment edits (databasemanager_invoicepaymentedits.cpp) -----------------
    bool updateInvoicePayment(int transactionId, double newAmount, const QString& method, const QString& note,
                              int newAccountId, const QString& date, QString* err = nullptr);
    bool deleteInvoicePayment(int transactionId, QString* err = nullptr);

    // ---- Supplier list (databasemanager_supplierlist.cpp) -------------------------------
    // Every supplier in name order (case ignored), with the opening figures of the visible
    // branches; `search` matches name, phone, id or contact person. limit <= 0: every row.
    QList<QVariantMap> getAllSuppliers(const QString& search = QString(), int limit = -1, int offset = 0);
    // The number of suppliers the same search lists; 0 when it cannot be read.
    int countSuppliers(const QString& search = QString());

    // ---- Suppliers and purchase invoices (src/data/purchases) ---------------------------
    // Supplier writes need a writable current branch; the supplier row is business-wide and
    // its opening due is kept per branch. updateSupplier changes only the keys it is given.
    // deleteSupplier refuses while anything still names the supplier.
    QString addSupplier(const QVariantMap& data, QString* err = nullptr);
    bool updateSupplier(const QString& supplierId, const QVariantMap& data, QString* err = nullptr);
    bool deleteSupplier(const QString& supplierId, QString* err = nullptr);
    // Pulled suppliers new to this file, written as addSupplier writes each of them while a
    // pull applies it (its branch row, nothing queued), many rows a statement in one
    // transaction. A supplier already here, a second copy in the rows or one without a name
    // is left for addSupplier; (*taken)[i] tells whether row i was written. False with
    // nothing written when a write failed.
    bool importPulledSuppliers(const QList<QVariantMap>& rows, QList<bool>* taken, QString* err = nullptr);
    // One purchase invoice with its lines, stock, serials, batches, models, variants, cost,
    // its payment and its outbox rows in one transaction. `_cash_to_post` into
    // `_cash_account_id` is posted inside it as an outgoing "Purchase" payment. The new
    // purchase number, or empty with the reason in *err and nothing written.
    QString createPurchase(const QVariantMap& header, const QList<QVariantMap>& lines, QString* err = nullptr);
    // Removes the purchase of the current branch and undoes its payments, stock, serials,
    // batches, models and medicine batches; refused while returns, RMA cases, sold serials
    // or a too-small stock or account balance stand in the way.
    bool deletePurchase(const QString& purchaseId, QString* err = nullptr);
    // Unpaid purchase invoices of the visible branches, each less its own returns, plus the
    // posted material purchases still owed. Never below 0.
    double getPurchaseInvoiceDueTotal();
    double mfgPurchaseDueTotal();

private:
    struct PurchasePosting;
    bool postPurchaseLine(PurchasePosting& posting, const QVariantMap& line, QString* err);

public:

    // ---- Fixed asset deletion and due payment (databasemanager_fixedassets.cpp) ----------
    bool deleteFixedAsset(int assetId, QString* assetCode = nullptr, QString* err = nullptr);
    bool payFixedAssetDue(int assetId, double amount, const QString& paymentMethod, int accountId,
                          const QString& paymentDate, QString* err = nullptr);

    // ---- Expenses (databasemanager_expenses.cpp) -----------------------------------------
    // One page of the expenses in branch scope, newest first, with the count and the sum of
    // every match. `search` matches title, category, notes and payment method; `dateSearch`
    // (the search read as a date where it is one) matches the date. Rows carry the
    // expense's columns and `account_name` (empty when the account is gone).
    struct ExpenseListPage
    {
        bool ok = false;
        int total = 0;
        double sum = 0.0;
        QList<QVariantMap> rows;
    };
    ExpenseListPage expenseListPage(const QString& search, const QString& dateSearch, int offset, int limit);
    // Distinct values in use, as (kind, value) pairs: titles and categories most used first,
    // then payment methods, then dates newest first.
    QList<QPair<QString, QString>> expenseSuggestions();
    // Every expense in branch scope, newest first (the export).
    QList<QVariantMap> expensesForExport(bool* ok = nullptr);
    // One expense of the branch; empty when there is none.
    QVariantMap getExpense(int expenseId, int branchId);
    // The user's own catalogue entries (categories, and titles under a category).
    QStringList customExpenseCategories();
    QStringList customExpenseTitles(const QString& category);
    void addExpenseCatalogEntry(const QString& category, const QString& title);
    // Notes of an expense a loan repayment wrote; such rows are changed from the loan only.
    static bool isLoanRepaymentExpense(const QString& notes);
    static QString newExpenseFirestoreId(); // "exp_" + UUID

    struct ExpenseInput
    {
        QString title;
        QString category;
        double amount = 0.0;
        QString date; // yyyy-MM-dd
        QString paymentMethod;
        QString notes;
        int accountId = 0;
    };
    // Writes a new expense (expenseId 0) or changes one of the branch, posting the amount
    // out of its account (and, on a change, first giving the old posting back), with its
    // sync record, in one transaction. The new or changed id; 0 with a message title and
    // text when refused or failed, nothing written.
    int saveExpense(int expenseId, int branchId, const ExpenseInput& input, QString* errTitle, QString* err);
    // Deletes an expense of the branch, giving its amount back to its account, with its sync
    // record, in one transaction. False with a message title and text; nothing changed.
    bool deleteExpense(int expenseId, int branchId, const QString& title, QString* errTitle, QString* err);

private:
    void queueAccountUpsertForPayment(int accountId);
    void queueTransactionUpsertForPayment(int transactionId);
    // The payment links of one posting: those written with its id, else (links of older
    // files) the ones its reference alone identifies.
    bool paymentLinkIdsForTransaction(int transactionId, const QString& reference, int accountId, double amount,
                                      QList<int>* ids, QString* err);

private:
    // `keptThroughout`: the sums' table, check row and triggers were all in place, as
    // written today, before this call.
    bool ensureAccountBalanceSums(bool* keptThroughout = nullptr);
    bool keptSumsPassCheck();
    bool isOpenAccountOfCurrentBranch(int accountId) const;
    QVariantMap accountTransactionSyncPayload(int transactionId, QString* error);
    bool m_accountSumsReady = false;

public:
    // ---- Sale posting (databasemanager_sales.cpp) ---------------------------------------
    // One sales invoice with its lines, stock, serials, batches, models, variants, the
    // conversion of its quotation or sale order, its cash and its outbox rows, in one
    // transaction. The new sale id, or empty with the reason in *err and nothing written.
    // `_cash_to_post` into `_cash_account_id` is posted inside it, described as
    // "<_cash_label> — customer (sale id)", "Sale payment" when no label is given.
    QString createSale(const QVariantMap& header, const QList<QVariantMap>& lines, QString* err = nullptr);
    // Pulled sales new to this file (headers and lines as createSale takes them in its
    // import mode, while a pull applies them), written as createSale writes them there:
    // header, lines and import mark, no stock and no outbox rows, many rows a statement, all
    // in one transaction. A sale that needs more than plain rows (serials, batches, a variant,
    // model or warranty, cash, a copy already here, a missing item or branch) is left for
    // createSale; (*taken)[i] tells whether sale i was written. False with nothing written
    // when a write failed.
    bool importPulledSales(const QList<QVariantMap>& headers, const QList<QList<QVariantMap>>& lines,
                           QList<bool>* taken, QString* err = nullptr);
    // A variant line's stock, cost and stock change are the variant module's, asked through
    // VariantStockHooks (data/stock/variantstockhooks.h); without it variant lines are refused.
    // The variant module also owns the rule for moving a product between plain and variant
    // stock: every write of `has_variants` by addItem and updateItem goes through it, inside
    // their transaction. Without the module a product can only be switched off, or by a
    // pulled record.
    using VariantFlagSwitch = std::function<bool(int itemId, bool enabled, QString* err)>;
    static void setVariantFlagSwitch(VariantFlagSwitch rule);
    // One page of sale headers (limit 0: every row) and the count for the same search
    // (databasemanager_salereads.cpp). Orders: id, sale_id, sale_date, customer_name,
    // customer_phone, total, paid, payment_method, due (total - paid); anything else: id.
    // A search of three characters or more finds the sales whose number, customer name or
    // phone contain it; a shorter one those where one of them begins with it. The count is
    // kept until a sale or a branch changes.
    QList<QVariantMap> getAllSales(const QString& search, int limit, int offset, const QString& orderBy,
                                   bool ascending);
    int countSales(const QString& search);
    // That search as a condition on `sales` (under `alias`, "" for none) that reads it
    // through its indexes; its values are appended to *binds. Empty for a blank search.
    // A statement with the condition names the table as salesSearchSource(search) says.
    QString salesSearchPredicate(const QString& alias, const QString& search, QVariantList* binds) const;
    static QString salesSearchSource(const QString& search, const QString& alias = QString());
    // The first two characters of a searched text, in capitals, as its index holds them.
    static QString salesSearchStart(const QString& column);
    // A search of one or two characters counted through the start indexes (nullopt when
    // they cannot be read); whether at least `atLeast` sales' texts begin with it.
    std::optional<int> countShortSalesSearch(const QString& text, const QString& scope);
    bool shortSalesSearchIsDense(const QString& text, const QString& scope, int atLeast);
    static constexpr int kDenseShortSearch = 2000;
    // Brings the warehouse bins of one item up to its branch stock (0: every item).
    void reconcileItemWarehouseBins(int branchId, int itemId);

private:
    struct SalePosting;
    bool postSaleLine(SalePosting& posting, const QVariantMap& line, QString* err);
    // The part of a new sale's paid amount that no posting carries, written as its records.
    bool recordUnpostedPaid(SalePosting& posting, double posted, QString* err);
    // The installment page's figures as read from the file; the public reads keep them
    // for the day while the installments stand.
    QList<QVariantMap> readInstallmentWarnings(const QString& search, const QString& level, int days, int limit,
                                               int offset);
    QVariantMap readInstallmentWarningCounts(const QString& search, int days);
    QVariantMap readInstallmentDashboardStats();
    bool convertSaleSource(SalePosting& posting, QString* err);
    QVariantMap saleSyncPayload(const SalePosting& posting, const QList<QVariantMap>& lines);
    QVariantMap sourceSyncPayload(const SalePosting& posting);

public:
    // ---- Sale edit, re-head and deletion (databasemanager_saleedits.cpp, _saledelete.cpp)
    // Each runs in one transaction with its outbox rows; a refusal leaves the sale as it was.
    // updateSale replaces header and lines and moves stock, serials, batches, models and
    // variants by the difference; a changed paid amount is posted into `_cash_account_id`
    // (a lowered one, without it, back out of the account it was last paid into).
    bool updateSale(const QString& saleId, const QVariantMap& header, const QList<QVariantMap>& lines,
                    QString* err = nullptr);
    // Header fields only; a changed paid amount is posted exactly as updateSale posts it.
    bool updateSaleHeader(const QString& saleId, const QVariantMap& header, QString* err = nullptr);
    // Removes the sale and undoes its postings, stock, serials, batches, models and variants.
    // `*unreconciled` is set when it was refused only because the found postings do not add
    // up to the sale's cash payment; `allowUnreconciled` then deletes with those found.
    bool deleteSale(const QString& saleId, QString* err = nullptr, bool allowUnreconciled = false,
                    bool* unreconciled = nullptr);
    // What that refusal says: the invoice (%1), its cash payment (%2) and what the postings
    // found for it add up to (%3).
    static QString saleMoneyMismatchText();
    // The account of the newest posting whose reference is exactly `reference`; 0 if none.
    int lastAccountForReference(const QString& reference) const;
    // The postings that belong to a sale (ids ascending): its exact reference and that
    // reference followed by "-" (collections, dated postings), and the postings its payment
    // links name; only those of the current branch. "D-INV-00012" also owns the bare
    // "INV-00012" of older files while no sale holds that number.
    QList<QVariantMap> salePostings(const QString& saleId, QString* err = nullptr);

private:
    bool postSalePaidChange(const QString& saleId, const QVariantMap& header, double cashDelta, QString* err);
    // `movement` empty: "IN" or "OUT" by the sign.
    bool adjustSaleVariantStock(int variantId, double delta, int warehouseId, const QString& note, double unitCost,
                                QString* err, const QString& movement = QString());
    QVariantMap storedSaleSyncPayload(const QString& saleId);

public:
    // ---- Print center lists (databasemanager_printcenterreads.cpp) ----------------------
    // One page each (limit 0 or less: every row), newest first, in the invoice branch
    // scope; the counts take the same search. A blank status or "All" keeps every job.
    QList<QVariantMap> getAllPurchases(const QString& search, int limit, int offset);
    int countPurchases(const QString& search);
    QList<QVariantMap> getAllJobs(const QString& search, const QString& status, int limit, int offset);
    int countJobs(const QString& search, const QString& status);
    // The same count as a statement with its values, the branch scope and search taken
    // here (interface thread), and run on any connection: a search's count read off the
    // interface thread while its first page is already shown.
    struct ListCountRead
    {
        QString sql;
        QVariantList binds;
    };
    ListCountRead jobCountRead(const QString& search, const QString& status);
    // The customer list's count for a search, as countCustomers reads it.
    ListCountRead customerCountRead(const QString& search);
    static int runListCount(const QSqlDatabase& db, const ListCountRead& read);
    // The job sheet with its customer, device and technician names; empty outside the scope.
    QVariantMap getJob(const QString& jobId);
    // ---- Customer list and prices (databasemanager_customerlist.cpp) --------------------
    // Customers not deleted, newest first; a non-blank search matches name, phone, id or
    // address (any letter case); limit <= 0 gives every row. A page (limit > 0) costs the
    // page, not the number of customers: this is the search-as-you-type list of the
    // point of sale and the sales form.
    QList<QVariantMap> getAllCustomers(const QString& search = QString(), int limit = -1, int offset = 0);
    // The customer's own prices of these products (0 included); products without one are
    // absent. One read for a screenful of cards.
    QHash<int, double> getCustomerProductPrice(const QString& customerId, const QList<int>& itemIds);
    // The customer's own price of the product; -1 when none is stored.
    double getCustomerProductPrice(const QString& customerId, int itemId);
    // ---- Sales form picker reads (databasemanager_salesformreads.cpp) -------------------
    // "due_amount": the customer's invoice due now (getCustomerDue).
    QVariantMap getCustomerStats(const QString& customerId);
    // Sale orders of the customer in the invoice branch scope that are neither converted nor
    // cancelled, newest first.
    QList<QVariantMap> getOpenSaleOrdersForCustomer(const QString& customerId);
    // A sale's due collection with its cash posted into the account (payment type "Sell",
    // reference saleId-DUE, dated paymentDate) in one transaction; a discount alone posts
    // nothing.
    bool collectSaleDueWithPayment(const QString& saleId, double amount, const QString& paymentMethod,
                                   double discount, int accountId, const QString& paymentDate,
                                   QString* err = nullptr);

    // ---- Point-of-sale reads (databasemanager_posreads.cpp) -----------------------------
    // The sale screen's product list: active items of the current branch's assortment (every
    // branch's for an admin in All Branches mode) in name order, one page at a time.
    // categoryId 0: every category; a non-blank text keeps the items whose name, SKU,
    // barcode or item code holds it, in any letter case. Records as getAllItems gives them.
    QList<QVariantMap> posItemsPage(int categoryId, const QString& text, int limit, int offset);
    // The number of those items per category id; key 0 holds them all.
    QHash<int, int> posCategoryCounts();
    // The same counts in two halves, for a screen that must not wait on a count of the whole
    // catalogue: posCategoryCountRead gives them when they are kept for the catalogue as it
    // stands (`counts`), and otherwise the read that counts them, which runPosCategoryCount
    // runs on a connection of its own; keepPosCategoryCounts then keeps its answer for the
    // session under the version read before the count.
    struct PosCategoryCountRead
    {
        bool valid = false;
        std::optional<QHash<int, int>> counts;
        QString sql;
        QVariantList binds;
        QString key;
        qint64 version = 0;
        bool keeps = false;
    };
    PosCategoryCountRead posCategoryCountRead();
    static QHash<int, int> runPosCategoryCount(const QSqlDatabase& db, const PosCategoryCountRead& read);
    void keepPosCategoryCounts(const PosCategoryCountRead& read, const QHash<int, int>& counts);
    // The first of those items (name order) whose barcode, SKU or item code equals code in
    // any letter case; empty when none.
    QVariantMap posItemByCode(const QString& code);
    // The first serial-tracked item of that list (name order) with a serial "In Stock" in
    // the current branch equal to serial in any letter case; the stored serial goes to
    // *serialNo. Empty when none, and in All Branches mode.
    QVariantMap posItemBySerial(const QString& serial, QString* serialNo);
    // customer_type of one customer (normalised); empty when unknown.
    QString posCustomerType(const QString& customerId);
    // The number of sales invoices in the current branch view, kept by triggers in a small
    // counter table instead of counting the invoices.
    int posSaleCount();
    // Changes when the point of sale's category bar or its counts may read differently: a
    // product, a branch assignment, a branch stock row or a category added, removed or
    // changed where the list looks, or another file opened. Empty when it cannot be read.
    QString posCatalogueStamp();

    // ---- Returns (databasemanager_return*.cpp) -------------------------------------------
    // What each invoice line of one party can still take back: sales of the current branch
    // view (walk-in sales for a blank customer; the newest 5000 lines), purchases of the
    // current branch (a blank supplier gives none; the newest 5000 lines), one row per
    // returnable serial or quantity line.
    double getReturnedQtyForSaleLine(const QString& saleInvoice, int itemId, const QString& serialNo);
    double getReturnedQtyForPurchaseLine(const QString& purchaseInvoice, int itemId, const QString& serialNo);
    QList<QVariantMap> getReturnableSaleLines(const QString& customerId);
    QList<QVariantMap> getReturnablePurchaseLines(const QString& supplierId);

    // One return document of a batch: its header and its lines.
    struct ReturnDoc
    {
        QVariantMap header;
        QList<QVariantMap> lines;
    };
    // A return puts goods, serials, variants, models and batches back (or out), lowers the
    // invoice and moves the refund through its account, all in one transaction with its
    // outbox rows. The return number, or empty with the reason in *err and nothing written.
    QString createSaleReturn(const QVariantMap& header, const QList<QVariantMap>& lines, QString* err = nullptr);
    QString createPurchaseReturn(const QVariantMap& header, const QList<QVariantMap>& lines,
                                 QString* err = nullptr);
    // Several documents, all or none; the numbers in the order of `docs`.
    QStringList createSaleReturns(const QList<ReturnDoc>& docs, QString* err = nullptr);
    QStringList createPurchaseReturns(const QList<ReturnDoc>& docs, QString* err = nullptr);
    // Every effect of the posting is undone in one transaction; false with the reason when
    // any of it cannot be (the goods were sold again, a serial moved on).
    bool deleteSaleReturn(const QString& returnInvoice, QString* err = nullptr);
    bool deletePurchaseReturn(const QString& returnInvoice, QString* err = nullptr);
    // Return headers of the invoice branch scope, newest first (limit <= 0: every row), and
    // the count for the same search.
    QList<QVariantMap> getAllSaleReturns(const QString& search, int limit, int offset);
    int countSaleReturns(const QString& search);
    QList<QVariantMap> getAllPurchaseReturns(const QString& search, int limit, int offset);
    int countPurchaseReturns(const QString& search);
    // The pharmacy module, above this layer, books a returned quantity against one sold
    // batch line (sale) or one batch (purchase) on this connection, inside the return's
    // transaction. Without it a return that touches medicine batches is refused.
    using PharmacySaleReturnBooking =
        std::function<bool(const QString& returnInvoice, qint64 saleLineBatchId, double qty, const QString& condition,
                           const QString& reason, int warehouseId, QString* err)>;
    using PharmacyPurchaseReturnBooking =
        std::function<bool(const QString& returnInvoice, const QString& purchaseId, qint64 batchId, int warehouseId,
                           double qty, const QString& reason, QString* err)>;
    static void setPharmacyReturnBookings(PharmacySaleReturnBooking sale, PharmacyPurchaseReturnBooking purchase);
    // And takes a return's batch bookings back when the return is deleted, on this
    // connection inside the deletion's transaction (`documentId`: the sale or purchase the
    // return was against). Without it a return that booked medicine batches is not deleted.
    using PharmacyReturnUndo =
        std::function<bool(const QString& returnInvoice, const QString& documentId, QString* err)>;
    static void setPharmacyReturnUndo(PharmacyReturnUndo sale, PharmacyReturnUndo purchase);
    QString createSaleReturnImpl(const QVariantMap& header, const QList<QVariantMap>& lines, QString* err,
                                 bool ownTx, QList<int>* outMovementIds);
    QString createPurchaseReturnImpl(const QVariantMap& header, const QList<QVariantMap>& lines, QString* err,
                                     bool ownTx, QList<int>* outMovementIds);

private:
    // What sets a sale return batch apart from a purchase return batch; both are written by
    // writeReturnDocs.
    struct ReturnBatchKind
    {
        QString (DatabaseManager::*number)();
        QString (DatabaseManager::*write)(const QVariantMap&, const QList<QVariantMap>&, QString*, bool, QList<int>*);
        bool (DatabaseManager::*queueReturn)(const QString&, const QString&);
        bool (DatabaseManager::*queueDue)(const QString&);
        const char* invoiceKey; // the header's invoice the return lowers
        const char* dueKey;     // the amount that, when above 0, changes that invoice's due
        const char* what;       // "sale returns" or "purchase returns", for the commit's error
    };
    // Writes every document in one transaction with the outbox rows of all of them; the
    // numbers in the order of `docs`, or empty with the reason and nothing written.
    QStringList writeReturnDocs(const QList<ReturnDoc>& docs, const ReturnBatchKind& kind, QString* err);
    bool bookPharmacyPurchaseReturn(const QString& returnInvoice, const QString& purchaseId,
                                    const QVariantMap& header, const QList<QVariantMap>& lines, QString* err);
    // The installed undo of a sale (or purchase) return's batch bookings; null when none.
    static const PharmacyReturnUndo& pharmacyReturnUndo(bool sale);
    QList<QVariantMap> returnHeaders(const QString& table, const QString& searchSql, const QString& search,
                                     int limit, int offset, int* count);

public:

signals:
    void databaseError(const QString& message);
    void currencyChanged(const QString& symbol);

private:
    explicit DatabaseManager(QObject* parent = nullptr);

    bool resolveDatabasePath();
    bool createTables();

    // Core schema steps (databasemanager_schema*.cpp).
    bool insertSettingIfAbsent(const QString& key, const QString& value);
    void backfillUnitConversions();
    void backfillCreatedBy();
    void indexBlankCreators();
    void backfillSaleLineCostsOnce();
    void backfillSaleReturnCostsOnce();
    void archiveLegacyOffsetAccounts();
    bool passLegacyDataReset();

    // Branch migration steps (databasemanager_branchmigration.cpp).
    bool addBranchIdColumns();
    bool backfillBranchIds(int mainBranchId);
    bool addMigrationColumn(const QString& table, const QString& column, const QString& definition,
                            QString* error);
    // The current business's main branch; 0 with lastError() set when there is none.
    int requireMainBranch(const QString& fallbackMessage);

    QSqlDatabase m_db;
    int m_remoteApplyDepth = 0;
    QSqlDatabase m_sessionDb;
    QString m_baseDbPath;
    QString m_dbPath;
    QString m_lastError;
    bool m_remoteSyncInProgress = false;
    mutable QString m_currency;
    mutable bool m_currencyKnown = false;

    // Text index of the sales list search (databasemanager_salesearch.cpp): built once,
    // kept by triggers; without it the search scans.
    bool ensureSalesSearchIndex();
    bool m_salesSearchIndexed = false;
    bool ensureCustomerSearchIndex();
    bool m_customerSearchIndexed = false;

    // The point of sale's indexes and sale counter (databasemanager_schema_pos.cpp), made
    // by the open; without them its reads take their slower forms.
    void ensurePointOfSaleSchema();
    bool m_posIndexed = false;
    bool m_posSaleCounterReady = false;
};
