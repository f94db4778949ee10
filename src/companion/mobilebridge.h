#pragma once

#include <QObject>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <atomic>

class MobileLongWrite;
namespace HrPayroll {
struct Generated;
}
namespace ProductCsv {
struct ImportOptions;
}

// The session, sync, branch and business data as the phone-sized companion screens reach
// them (published to them as `bridge`). Every invokable runs synchronously on the GUI
// thread and answers with plain values: records as maps keyed by column name, lists of
// them, counts, bools. A failing call reports its message through lastError (and
// errorChanged) and returns false, an empty value or 0. The desktop window never builds it;
// a host creates one after the shared services are ready and destroys it before them.
class MobileBridge : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool loggedIn READ isLoggedIn NOTIFY stateChanged)
    Q_PROPERTY(bool offline READ isOffline NOTIFY stateChanged)
    Q_PROPERTY(QString displayName READ displayName NOTIFY stateChanged)
    Q_PROPERTY(QString email READ email NOTIFY stateChanged)
    Q_PROPERTY(QString businessId READ businessId NOTIFY stateChanged)
    Q_PROPERTY(QString roleName READ roleName NOTIFY stateChanged)
    Q_PROPERTY(QString lastError READ lastError NOTIFY errorChanged)
    Q_PROPERTY(QString syncStatus READ syncStatus NOTIFY syncStatusChanged)
    Q_PROPERTY(QString lastSyncAt READ lastSyncAt NOTIFY syncStatusChanged)
    Q_PROPERTY(int pendingSyncCount READ pendingSyncCount NOTIFY syncStatusChanged)
    Q_PROPERTY(bool needsBusinessSetup READ needsBusinessSetup NOTIFY stateChanged)
    Q_PROPERTY(QString currency READ currency NOTIFY currencyChanged)

public:
    explicit MobileBridge(QObject* parent = nullptr);
    ~MobileBridge() override;

    // ---- Properties (mobilebridge.cpp) ----
    bool isLoggedIn() const;
    bool isOffline() const;
    QString displayName() const;
    QString email() const;
    QString businessId() const;
    QString roleName() const;
    QString lastError() const { return m_lastError; }
    QString syncStatus() const { return m_syncStatus; }
    QString lastSyncAt() const { return m_lastSyncAt; }
    int pendingSyncCount() const;
    bool needsBusinessSetup() const;
    QString currency() const;
    Q_INVOKABLE QString modulePermission(const QString& module) const;

    // ---- Session and sign-in (mobilebridge_session.cpp) ----
    Q_INVOKABLE bool login(const QString& usernameOrEmail, const QString& password, bool remember = true);
    Q_INVOKABLE bool loginWithGoogle();
    Q_INVOKABLE bool completeGoogleBusinessSetup(const QString& businessName, const QString& businessMode,
                                                 const QString& ownerName, const QString& phone,
                                                 const QString& address, const QString& shopSub,
                                                 const QString& businessEmail, const QString& tax,
                                                 const QString& currency, const QString& language,
                                                 const QString& invoicePrefix, const QString& invoiceHeading,
                                                 const QString& invoiceType, const QString& footerText,
                                                 const QString& website, const QString& username,
                                                 const QString& password);
    Q_INVOKABLE bool loginOffline(const QString& usernameOrEmail, const QString& password);
    Q_INVOKABLE bool needsOfflineLoginSetup() const;
    Q_INVOKABLE bool setOfflineLogin(const QString& username, const QString& password);
    // False, with the session service's reason and nothing changed, when the session
    // could not be ended.
    Q_INVOKABLE bool logout();

    // ---- Sync status and branch selection (mobilebridge_sync.cpp) ----
    Q_INVOKABLE bool syncNow();
    Q_INVOKABLE QVariantList branchesList(bool activeOnly = true);
    Q_INVOKABLE int currentBranchId() const;
    Q_INVOKABLE bool setCurrentBranchId(int branchId);
    Q_INVOKABLE bool isMultiBranchEnabled() const;
    Q_INVOKABLE bool canSelectAllBranches() const;
    Q_INVOKABLE bool setAllBranchesMode(bool enabled);
    Q_INVOKABLE bool isAllBranchesMode() const;

    // ---- Customers (mobilebridge_customers.cpp) ----
    // Rows carry customer_name and due; a limit of 0 or less lists every customer.
    Q_INVOKABLE QVariantList customers(const QString& search = QString(), int limit = 100, int offset = 0);
    Q_INVOKABLE int customerCount(const QString& search = QString());
    Q_INVOKABLE QVariantMap customerProfile(const QString& customerId);
    Q_INVOKABLE QString exportCustomersCsv(const QString& search = QString());
    Q_INVOKABLE QString addCustomer(const QVariantMap& data);
    Q_INVOKABLE bool updateCustomer(const QString& id, const QVariantMap& data);
    Q_INVOKABLE bool deleteCustomer(const QString& id);
    Q_INVOKABLE QString customerPhotoFromFile(const QString& pathOrUrl);
    Q_INVOKABLE QString customerPhotoDataUrl(const QString& customerId);
    Q_INVOKABLE QString ensureWalkingCustomer();
    // Empty without a customer id.
    Q_INVOKABLE QVariantList customerLedger(const QString& customerId, const QString& customerName = QString());

    // ---- Suppliers, master lists and unit conversions (mobilebridge_suppliers.cpp) ----
    Q_INVOKABLE QVariantList suppliers(const QString& search = QString(), int limit = 100);
    Q_INVOKABLE QString addSupplier(const QVariantMap& data);
    Q_INVOKABLE bool updateSupplier(const QString& id, const QVariantMap& data);
    Q_INVOKABLE bool deleteSupplier(const QString& id);
    // Empty without a supplier id.
    Q_INVOKABLE QVariantList supplierLedger(const QString& supplierId, const QString& supplierName = QString());
    // "categories", "brands", "units" or "warranties"; any other name gives nothing.
    Q_INVOKABLE QVariantList masterList(const QString& table);
    Q_INVOKABLE int addMaster(const QString& table, const QVariantMap& data);
    Q_INVOKABLE bool updateMaster(const QString& table, int id, const QVariantMap& data);
    Q_INVOKABLE bool deleteMaster(const QString& table, int id);
    Q_INVOKABLE QVariantList unitConversions(int baseUnitId);
    Q_INVOKABLE bool saveUnitConversion(int baseUnitId, int secondaryUnitId, double rate);
    Q_INVOKABLE bool updateUnitConversion(int conversionId, double rate);
    Q_INVOKABLE bool deleteUnitConversion(int conversionId);

    // ---- Purchase documents (mobilebridge_documents.cpp) ----
    Q_INVOKABLE QVariantList purchaseDocuments(const QString& purchaseId);
    Q_INVOKABLE bool addPurchaseDocument(const QString& purchaseId, const QString& pathOrUrl);
    Q_INVOKABLE bool removePurchaseDocument(int documentId);
    // Opens a stored document of a purchase of the current branch in the platform's viewer.
    Q_INVOKABLE bool openPurchaseDocument(int documentId);

    // ---- Sales (mobilebridge_sales.cpp) ----
    // A limit of 0 or less lists every visible invoice; newest first.
    Q_INVOKABLE QVariantList sales(const QString& search = QString(), int limit = 100);
    Q_INVOKABLE QVariantList customerSales(const QString& customerId);
    Q_INVOKABLE QVariantMap saleDetails(const QString& saleId);
    Q_INVOKABLE QVariantList saleReturnableLines(const QString& saleId);
    // The new sale id; the money received is posted inside the sale's own transaction.
    Q_INVOKABLE QString createSale(const QVariantMap& header, const QVariantList& lines);
    Q_INVOKABLE bool updateSaleHeader(const QString& saleId, const QVariantMap& header);
    Q_INVOKABLE bool updateSale(const QString& saleId, const QVariantMap& header, const QVariantList& lines);
    // Takes the invoice number, or the row id of an invoice of the current branch.
    Q_INVOKABLE bool deleteSale(const QString& saleId);

    // ---- Due collection (mobilebridge_dues.cpp) ----
    // Each answers {error} with nothing written, or its success keys; the due and its
    // account entry are written in one transaction, so accountLinked is true on success.
    Q_INVOKABLE QStringList customerPaymentMethods() const;
    Q_INVOKABLE QVariantMap collectCustomerDue(const QString& customerId, double amount, const QString& paymentMethod,
                                               int accountId, const QString& paymentDate = QString());
    Q_INVOKABLE QVariantMap collectSupplierDue(const QString& supplierId, double amount, const QString& paymentMethod,
                                               int accountId, const QString& paymentDate = QString());
    Q_INVOKABLE QVariantMap collectSaleDue(const QString& saleId, double amount, const QString& paymentMethod,
                                           int accountId, const QString& paymentDate = QString());
    Q_INVOKABLE QVariantMap collectPurchaseDue(const QString& purchaseId, double amount, const QString& paymentMethod,
                                               int accountId, const QString& paymentDate = QString());
    Q_INVOKABLE QVariantMap collectJobDue(const QString& jobId, double amount, const QString& paymentMethod,
                                          int accountId, const QString& paymentDate = QString());

    // ---- Purchases (mobilebridge_purchases.cpp) ----
    // A limit of 0 or less lists every visible purchase; newest first.
    Q_INVOKABLE QVariantList purchases(const QString& search = QString(), int limit = 100);
    Q_INVOKABLE QVariantMap purchaseDetails(const QString& purchaseId);
    Q_INVOKABLE QVariantList purchaseReturnableLines(const QString& purchaseId);
    // The new purchase id; the payment to the supplier goes out inside the purchase's own
    // transaction, and an account short of it is refused before anything is written.
    Q_INVOKABLE QString createPurchase(const QVariantMap& header, const QVariantList& lines);
    Q_INVOKABLE bool updatePurchase(const QString& purchaseId, const QVariantMap& header, const QVariantList& lines);
    Q_INVOKABLE bool deletePurchase(const QString& purchaseId);

    // ---- Quotations, sale orders and purchase orders (mobilebridge_orders.cpp) ----
    Q_INVOKABLE QVariantList quotations(const QString& search = QString(), int limit = 100);
    Q_INVOKABLE QVariantList saleOrders(const QString& search = QString(), int limit = 100);
    Q_INVOKABLE QVariantList purchaseOrders(const QString& search = QString(), int limit = 100);
    Q_INVOKABLE QVariantMap quotationDetails(const QString& quotationId);
    Q_INVOKABLE QVariantMap saleOrderDetails(const QString& orderId);
    Q_INVOKABLE QVariantMap purchaseOrderDetails(const QString& orderId);
    Q_INVOKABLE QString createQuotation(const QVariantMap& header, const QVariantList& lines);
    Q_INVOKABLE QString createSaleOrder(const QVariantMap& header, const QVariantList& lines);
    // A blank id creates; the author is the signed-in user unless the header names one.
    Q_INVOKABLE QString saveQuotation(const QString& quotationId, const QVariantMap& header, const QVariantList& lines);
    Q_INVOKABLE QString saveSaleOrder(const QString& orderId, const QVariantMap& header, const QVariantList& lines);
    Q_INVOKABLE bool deleteQuotation(const QString& quotationId);
    Q_INVOKABLE bool deleteSaleOrder(const QString& orderId);
    Q_INVOKABLE bool markQuotationConvertedToSaleOrder(const QString& quotationId, const QString& orderId);
    Q_INVOKABLE QString convertQuotationToSaleOrder(const QString& quotationId);
    Q_INVOKABLE QString convertQuotationToSale(const QString& quotationId, const QVariantMap& saleHeader);
    Q_INVOKABLE QString convertSaleOrderToSale(const QString& orderId, const QVariantMap& saleHeader);
    Q_INVOKABLE QString createPurchaseOrder(const QVariantMap& header, const QVariantList& lines);
    Q_INVOKABLE bool updatePurchaseOrder(const QString& orderId, const QVariantMap& header, const QVariantList& lines);
    Q_INVOKABLE bool deletePurchaseOrder(const QString& orderId);
    Q_INVOKABLE bool markPurchaseOrderConverted(const QString& orderId, const QString& purchaseId);

    // ---- Sale and purchase returns (mobilebridge_returns.cpp) ----
    Q_INVOKABLE QVariantList saleReturns(const QString& search = QString(), int limit = 100);
    Q_INVOKABLE QVariantList purchaseReturns(const QString& search = QString(), int limit = 100);
    Q_INVOKABLE QVariantMap saleReturnDetails(const QString& returnInvoice);
    Q_INVOKABLE QVariantMap purchaseReturnDetails(const QString& returnInvoice);
    // The refund moves inside the return's own transaction.
    Q_INVOKABLE QString createSaleReturn(const QVariantMap& header, const QVariantList& lines);
    Q_INVOKABLE QString createPurchaseReturn(const QVariantMap& header, const QVariantList& lines);

    // ---- Repair jobs and warranty (mobilebridge_jobs.cpp) ----
    Q_INVOKABLE QVariantList jobs(const QString& search = QString(), const QString& status = QString(),
                                  int limit = 100, int offset = 0);
    Q_INVOKABLE int jobCount(const QString& search = QString(), const QString& status = QString());
    Q_INVOKABLE QVariantMap jobDetails(const QString& jobId);
    Q_INVOKABLE QVariantList warrantyLookup(const QString& invoiceOrSerial);
    // "Active" (the expiring ones too), "Expiring soon", "Expired", "Unknown", or every row
    // for a blank status or "All"; filtered before the page is cut.
    Q_INVOKABLE QVariantList warrantyTracking(const QString& search = QString(), const QString& status = QString(),
                                              int limit = 500, int offset = 0);
    Q_INVOKABLE bool updateJobStage(const QString& jobId, const QString& status);
    // The advance taken (paid_amount) is posted inside the job's own transaction.
    Q_INVOKABLE QString addJob(const QVariantMap& data);
    // Changes the keys given; the money on a job moves only through collectJobDue.
    Q_INVOKABLE bool updateJob(const QString& id, const QVariantMap& data);
    Q_INVOKABLE bool deleteJob(const QString& id);
    Q_INVOKABLE bool saveJobAdvanced(const QString& jobId, const QString& qcStatus, const QString& qcNotes,
                                     const QString& partsJson, const QString& photoPath);

    // ---- Technicians and devices (mobilebridge_technicians.cpp) ----
    Q_INVOKABLE QVariantList technicians(const QString& search = QString(), int limit = 100);
    // Technician-role employees, else the technician register, else the owner.
    Q_INVOKABLE QVariantList jobTechnicians();
    Q_INVOKABLE QString addTechnician(const QVariantMap& data);
    Q_INVOKABLE bool updateTechnician(const QString& id, const QVariantMap& data);
    Q_INVOKABLE bool deleteTechnician(const QString& id);
    // Device records say has_password_pattern, never the code itself.
    Q_INVOKABLE QVariantList devices(const QString& search = QString(), int limit = 100, int offset = 0);
    Q_INVOKABLE int deviceCount(const QString& search = QString());
    Q_INVOKABLE QVariantMap deviceDetails(const QString& deviceId);
    Q_INVOKABLE QVariantList devicesForCustomer(const QString& customerId);
    Q_INVOKABLE QString addDevice(const QVariantMap& data);
    Q_INVOKABLE bool updateDevice(const QString& id, const QVariantMap& data);
    Q_INVOKABLE bool deleteDevice(const QString& id);
    // The device's unlock code, for a user with the repair edit right.
    Q_INVOKABLE QString deviceUnlockCode(const QString& deviceId);

    // ---- Products, serials and stock-in (mobilebridge_products.cpp) ----
    // Name order, an exact code first; at most `limit` rows (0 or less: the list cap).
    Q_INVOKABLE QVariantList products(const QString& search = QString(), int limit = 100);
    Q_INVOKABLE QVariantMap product(int id);
    // The product with its first page of trades, serials, stock history and variants.
    Q_INVOKABLE QVariantMap itemDetails(int id);
    // As the desktop shows it: whole packs, then the pieces left ("3 Box 4 Pcs").
    Q_INVOKABLE QString formatStock(double quantity, const QString& primaryUnit, double conversionRate,
                                    const QString& secondaryUnit) const;
    Q_INVOKABLE int addItem(const QVariantMap& data, const QVariantList& serials = QVariantList());
    Q_INVOKABLE bool updateItem(int id, const QVariantMap& data);
    Q_INVOKABLE bool deleteItem(int id);
    Q_INVOKABLE QString generateSku(int categoryId = 0);
    Q_INVOKABLE QVariantList itemModels(int itemId);
    Q_INVOKABLE QVariantList brandModels(int brandId);
    Q_INVOKABLE int addBrandModel(int brandId, const QString& name, const QString& shortCode = QString());
    Q_INVOKABLE bool updateBrandModel(int id, const QString& name, const QString& shortCode = QString());
    Q_INVOKABLE bool deleteBrandModel(int id);
    Q_INVOKABLE QVariantList itemSerials(int itemId);
    Q_INVOKABLE QVariantList availableSerials(int itemId);
    Q_INVOKABLE bool updateItemSerial(int itemId, const QString& oldSerialNo, const QString& newSerialNo);
    Q_INVOKABLE bool serialTrackingEnabled() const;
    Q_INVOKABLE bool stockIn(int id, double qty, double unitCost, const QString& note,
                             const QVariantList& serials = QVariantList());
    Q_INVOKABLE bool stockInVariant(int itemId, int variantId, double qty, double unitCost, const QString& note);

    // ---- Stock adjustments (mobilebridge_adjustments.cpp) ----
    Q_INVOKABLE QVariantList stockAdjustments(const QString& search = QString(), const QString& type = QString(),
                                              const QString& reason = QString(), const QString& fromDate = QString(),
                                              const QString& toDate = QString(), int limit = 25, int offset = 0);
    Q_INVOKABLE int stockAdjustmentCount(const QString& search = QString(), const QString& type = QString(),
                                         const QString& reason = QString(), const QString& fromDate = QString(),
                                         const QString& toDate = QString());
    Q_INVOKABLE QVariantMap stockAdjustmentSummary(const QString& fromDate = QString(),
                                                   const QString& toDate = QString());
    Q_INVOKABLE QVariantMap stockAdjustmentDetails(const QString& adjustmentNo);
    // Every line is costed at the catalogue's purchase price; a cost from the screen is
    // never used.
    Q_INVOKABLE QString createStockAdjustment(const QVariantMap& header, const QVariantList& lines);
    Q_INVOKABLE bool reverseStockAdjustment(const QString& adjustmentNo);

    // ---- Warehouses, transfers and inventory switches (mobilebridge_warehouses.cpp) ----
    Q_INVOKABLE bool isWarehouseEnabled() const;
    Q_INVOKABLE bool isBonusEnabled() const;
    Q_INVOKABLE bool isBatchExpiryEnabled() const;
    Q_INVOKABLE int expiryWarningDays() const;
    Q_INVOKABLE bool setWarehouseEnabled(bool enabled);
    Q_INVOKABLE bool setBonusEnabled(bool enabled);
    Q_INVOKABLE bool setBatchExpiryEnabled(bool enabled);
    Q_INVOKABLE bool setExpiryWarningDays(int days);
    Q_INVOKABLE QVariantList expiryAlertBatches(int limit = 100);
    Q_INVOKABLE QVariantList getWarehouses(bool activeOnly = true);
    Q_INVOKABLE QVariantMap getWarehouse(int id);
    Q_INVOKABLE QVariantMap getWarehouseDetails(int warehouseId);
    Q_INVOKABLE int addWarehouse(const QVariantMap& data);
    Q_INVOKABLE bool updateWarehouse(int id, const QVariantMap& data);
    Q_INVOKABLE bool deleteWarehouse(int id);
    Q_INVOKABLE QVariantList getWarehouseStockList(int warehouseId = 0, const QString& search = QString(),
                                                   bool lowStockOnly = false);
    Q_INVOKABLE QVariantList getWarehouseLowStock(int warehouseId = 0);
    Q_INVOKABLE QVariantList getWarehouseOutOfStock(int warehouseId = 0);
    // Lines carry item_id, qty and, for a serial-tracked product, one serial per unit in
    // `serials`; those serials move to the destination with the stock.
    Q_INVOKABLE QString createStockTransfer(const QVariantMap& header, const QVariantList& lines);
    Q_INVOKABLE QVariantList getStockTransfers(const QString& search = QString(), int limit = 100);
    Q_INVOKABLE QVariantMap getStockTransfer(const QString& transferNo);
    Q_INVOKABLE QVariantList getStockTransferLines(int transferId);
    Q_INVOKABLE QVariantList getAllItemsForTransfer(const QString& search = QString(), int limit = 300);
    // Branch-to-branch transfers that wait for approval (made on another device or page):
    // up to 200, newest first; branchId 0 and an empty status list every one the user sees.
    Q_INVOKABLE QVariantList branchStockTransfers(int branchId = 0, const QString& status = QString());
    Q_INVOKABLE bool submitStockTransfer(const QString& transferNo);
    Q_INVOKABLE bool approveStockTransfer(const QString& transferNo);
    Q_INVOKABLE bool rejectStockTransfer(const QString& transferNo, const QString& reason = QString());

    // ---- Product CSV and label items (mobilebridge_productcsv.cpp) ----
    // A new file in Downloads each time: a template being filled in is never overwritten.
    Q_INVOKABLE QString saveProductTemplateCsv();
    // {message, imported, updated, failed}; adds need inventory.create, updates inventory.edit.
    Q_INVOKABLE QVariantMap importProductsCsv(const QString& path);
    // The branch's plain products, then its size/colour variants, with their label fields.
    Q_INVOKABLE QVariantList labelPrintItems(const QString& search = QString(), int limit = 100);
    // ---- Money accounts, their postings and types (mobilebridge_accounts.cpp) ----
    // Deposits and withdrawals only; openings, transfers and document postings come from
    // their own routines.
    Q_INVOKABLE bool addAccountTransaction(int accountId, double debit, double credit, const QString& type,
                                           const QString& description, const QString& paymentMethod,
                                           const QString& reference, const QString& note,
                                           const QString& transactionTime = QString());
    // Both legs of a fund transfer change together; a document's postings change only
    // through the document.
    Q_INVOKABLE bool updateAccountTransaction(int transactionId, double amount, bool debit,
                                              const QString& paymentMethod, const QString& note);
    Q_INVOKABLE bool deleteAccountTransaction(int transactionId);
    Q_INVOKABLE double accountOpeningBalance(int accountId);
    Q_INVOKABLE bool setAccountOpeningBalance(int accountId, double amount);
    Q_INVOKABLE bool transferAccountFunds(int fromAccountId, int toAccountId, double amount, const QString& note,
                                          const QString& transactionTime = QString());
    Q_INVOKABLE bool linkPaymentAccount(int accountId, double amount, const QString& paymentType,
                                        const QString& invoiceRef, const QString& description);
    Q_INVOKABLE QVariantList accounts(const QString& search = QString(), int limit = 1000);
    Q_INVOKABLE QVariantList openPaymentAccounts();
    Q_INVOKABLE QVariantList accountTypes();
    Q_INVOKABLE QStringList accountTransactionTypes(int accountId = 0);
    Q_INVOKABLE QVariantList accountTransactions(int accountId, int limit = 100);
    Q_INVOKABLE QVariantList ledgerEntries(const QString& accountId = QString(), int limit = 300);
    Q_INVOKABLE int mappedPaymentAccount(const QString& method) const;
    // The account id, 0 on failure; an opening balance is set afterwards on its own.
    Q_INVOKABLE int saveAccount(const QVariantMap& data);
    Q_INVOKABLE bool closeAccount(int accountId);
    Q_INVOKABLE bool saveAccountType(int typeId, const QString& name);
    Q_INVOKABLE bool deleteAccountType(int typeId);

    // ---- Account views (mobilebridge_accountviews.cpp) ----
    // "types", "accounts", "balance", "trial", "ledger" or "payments"; summaries travel as a
    // first row with is_summary.
    Q_INVOKABLE QVariantList accountModuleRows(const QString& section, const QString& search = QString(),
                                               const QString& fromDate = QString(),
                                               const QString& toDate = QString(), int accountId = 0,
                                               const QString& transactionType = QString(), int limit = 300);
    // The statement category of an account type: "Liability", "Equity", "Revenue",
    // "Expense" or "Asset".
    static QString accountCategory(const QString& accountType);
    // ---- Expenses (mobilebridge_expenses.cpp) ----
    // Lists, counts and totals of the current branch only, never All Branches. Each write
    // posts through the one posting routine with the expense's sync record, in one
    // transaction; expenses of loan repayments are changed from the loan alone.
    Q_INVOKABLE QStringList expensePaymentMethods() const;
    Q_INVOKABLE QVariantList expenseRows(const QString& search = QString(), int limit = 25, int offset = 0);
    Q_INVOKABLE int expenseCount(const QString& search = QString());
    Q_INVOKABLE double expenseTotal(const QString& search = QString());
    Q_INVOKABLE bool saveExpense(const QVariantMap& data);
    Q_INVOKABLE bool deleteExpense(int expenseId);

    // ---- Fixed assets (mobilebridge_assets.cpp) ----
    // The part paid at purchase leaves its account; the rest stays owed to the supplier
    // until payFixedAssetDue. A delete answers every posting of the asset with a reversal.
    Q_INVOKABLE QStringList fixedAssetPaymentMethods() const;
    Q_INVOKABLE QVariantList fixedAssetRows(const QString& search = QString(), const QString& category = QString(),
                                            const QString& location = QString(), const QString& status = QString(),
                                            int limit = 300);
    // The asset with `maintenance` (date, cost, description); empty when not in the branch.
    Q_INVOKABLE QVariantMap fixedAssetDetails(int assetId);
    // rows, count, value, under_maintenance, month_value of the assets bought in the period.
    Q_INVOKABLE QVariantMap fixedAssetReport(const QString& fromDate, const QString& toDate,
                                             const QString& category = QString(), const QString& location = QString());
    Q_INVOKABLE QVariantList fixedAssetMaintenance(const QString& search = QString(), int limit = 200);
    Q_INVOKABLE bool deleteFixedAsset(int assetId);
    Q_INVOKABLE bool saveFixedAsset(const QVariantMap& data);
    Q_INVOKABLE bool payFixedAssetDue(int assetId, double amount, const QString& paymentMethod, int accountId,
                                      const QString& paymentDate = QString());
    Q_INVOKABLE bool addFixedAssetMaintenance(const QVariantMap& data);

    // ---- Generic module rows (mobilebridge_modules.cpp) ----
    // The screen names a module, never a table: a fixed list per module (at most 500 rows of
    // the module's own), and writes of expenses, fixed assets and RMA cases through their own
    // operations, rights and sync records. An update changes only the keys it gives.
    Q_INVOKABLE QVariantList moduleRows(const QString& module, const QString& search = QString(), int limit = 100);
    Q_INVOKABLE bool saveModuleRecord(const QString& module, const QVariantMap& data);
    Q_INVOKABLE bool deleteModuleRecord(const QString& module, const QString& id);
    // ---- HR: employee register, attendance, leave, raw lists (mobilebridge_hr.cpp) ----
    // Reads need "hr.view"; salaries (and the payroll list) need "salary.view".
    Q_INVOKABLE QVariantList hrEmployees(const QString& search = QString(), int limit = 100);
    // A new employee always takes the next employee number; an edit names the row by "id".
    Q_INVOKABLE bool saveEmployee(const QVariantMap& d);
    // Deactivates the employee's assignment in the current branch; nothing is removed.
    Q_INVOKABLE bool deleteEmployee(const QString& employeeId);
    Q_INVOKABLE QVariantList hrAttendance(const QString& month = QString(), int limit = 500);
    Q_INVOKABLE QVariantList hrLeaves(const QString& month = QString(), int limit = 500);
    Q_INVOKABLE QVariantList hrPayroll(const QString& month = QString(), int limit = 500);
    Q_INVOKABLE QVariantList hrSalaryComponents();
    // A second mark for the same employee and day corrects the first.
    Q_INVOKABLE bool saveAttendance(const QVariantMap& d);
    Q_INVOKABLE bool deleteAttendance(int attendanceId);
    Q_INVOKABLE bool saveHrLeave(const QVariantMap& data);
    // Reviews a pending application once: true approves, false rejects.
    Q_INVOKABLE bool approveHrLeave(int leaveId, bool approved);
    Q_INVOKABLE bool deleteHrLeave(int leaveId);
    // ---- Monthly salary (mobilebridge_payroll.cpp) ----
    // Slips of the month for the branch's active staff without one: {"created","skipped"},
    // or {"error"} (also the last error).
    Q_INVOKABLE QVariantMap generateMonthlyPayroll(const QString& month);
    // ---- The same import and salary run while the screens answer (mobilebridge_longwrites.cpp) ----
    // Each is done a slice at a time: false (with the reason as the last error) when it cannot
    // start or another runs; then longWriteProgress tells how far it is, and
    // longWriteFinished brings what importProductsCsv or generateMonthlyPayroll returns. Kinds:
    // "products_csv", "payroll". cancelLongWrite() stops a run between two slices; what those
    // before wrote stays, whole, and the answer says how far it came.
    Q_INVOKABLE bool startProductsCsvImport(const QString& path);
    Q_INVOKABLE bool startMonthlyPayroll(const QString& month);
    Q_INVOKABLE void cancelLongWrite();
    Q_INVOKABLE bool longWriteRunning() const;
    // One payroll record entered by hand ("id" below 1) or an unpaid one edited; it is always
    // "Pending" until paid.
    Q_INVOKABLE bool savePayroll(const QVariantMap& d);
    // Pays a slip's net salary out of an open account of the branch ("Salary Payment").
    Q_INVOKABLE bool payPayroll(int payrollId, int accountId, const QString& paymentMethod,
                                const QString& reference = QString());
    // Gives a paid slip's salary back to its account ("PAYROLL-REV-<id>"), once.
    Q_INVOKABLE bool reversePayrollPayment(int payrollId);
    // Removes an unpaid (or reversed) record with its lines and history; the advances it
    // recovered are owed again.
    Q_INVOKABLE bool deletePayroll(int payrollId);
    // ---- Salary components and advances (mobilebridge_salarysetup.cpp) ----
    Q_INVOKABLE bool saveHrSalaryComponent(const QVariantMap& data);
    Q_INVOKABLE bool deleteHrSalaryComponent(int componentId);
    // Recovered whole by the payroll of its "apply_month".
    Q_INVOKABLE bool addHrSalaryAdvance(const QVariantMap& data);
    // ---- Installment contracts (mobilebridge_installments.cpp) ----
    // The calculator's schedule for the contract form's terms (camelCase keys, every line);
    // reads and writes nothing, and a refusal is reported inside the result.
    Q_INVOKABLE QVariantMap calculateEmiSchedule(const QVariantMap& input);
    Q_INVOKABLE QVariantMap installmentDashboardStats();
    Q_INVOKABLE QVariantList installmentContracts(const QString& search = QString(), const QString& status = QString(),
                                                  int limit = 200, int offset = 0);
    Q_INVOKABLE int installmentContractCount(const QString& search = QString(), const QString& status = QString());
    Q_INVOKABLE QVariantMap installmentContract(const QString& contractId);
    Q_INVOKABLE QVariantList installmentSchedule(const QString& contractId);
    Q_INVOKABLE QVariantList installmentPayments(const QString& contractId);
    Q_INVOKABLE QVariantList installmentPaymentHistory(const QString& search = QString(), int limit = 200,
                                                       int offset = 0);
    Q_INVOKABLE int installmentPaymentHistoryCount(const QString& search = QString());
    Q_INVOKABLE QVariantList installmentWarnings(const QString& search = QString(), const QString& level = QString(),
                                                 int days = 7, int limit = 500);
    Q_INVOKABLE QVariantList dueInstallments(const QString& asOfDate = QString(), bool overdueOnly = false,
                                             int limit = 500);
    // A Draft; its schedule must be the one its terms give, as the preview showed it.
    Q_INVOKABLE QString createInstallmentContract(const QVariantMap& header, const QVariantList& scheduleLines);
    Q_INVOKABLE bool updateInstallmentDraft(const QString& contractId, const QVariantMap& header,
                                            const QVariantList& scheduleLines);
    // Draft to Active with the down payment posted once, then the customer's SMS.
    Q_INVOKABLE bool confirmInstallmentContract(const QString& contractId);
    // {ok, paymentId, error}; the same request key with the same payload collects once.
    Q_INVOKABLE QVariantMap collectInstallmentPayment(const QString& contractId, double amount,
                                                      const QString& paymentMethod, int accountId,
                                                      const QString& referenceNo = QString(),
                                                      const QString& notes = QString(),
                                                      const QString& idempotencyKey = QString());
    Q_INVOKABLE bool reverseInstallmentPayment(const QString& paymentId);
    // Reverses: a payment is never removed.
    Q_INVOKABLE bool deleteInstallmentPayment(const QString& paymentId);
    Q_INVOKABLE bool deleteInstallmentContract(const QString& contractId);
    // dueDates: installment number (as text) to yyyy-MM-dd.
    Q_INVOKABLE bool updateInstallmentContractInfo(const QString& contractId, const QString& customerPhone,
                                                   const QString& notes, const QVariantMap& dueDates);

    // ---- Installment documents, agreements and due reminders (mobilebridge_installmentdocs.cpp) ----
    Q_INVOKABLE QString installmentContractInvoiceHtml(const QString& contractId);
    Q_INVOKABLE QString installmentCollectionReceiptHtml(const QString& paymentId);
    Q_INVOKABLE QVariantMap installmentAgreement(const QString& contractId);
    // The agreement id; the first map is saved as guarantor 1, the second as guarantor 2.
    Q_INVOKABLE QString saveInstallmentAgreement(const QString& contractId, const QVariantMap& agreement,
                                                 const QVariantMap& guarantor1, const QVariantMap& guarantor2,
                                                 bool markCompleted);
    Q_INVOKABLE QString installmentAgreementHtml(const QString& contractId);
    // The prepared reminder of the earliest (or the named) unpaid installment; the user may
    // edit the text before sendInstallmentDueSms sends it.
    Q_INVOKABLE QVariantMap installmentDueSms(const QString& contractId, const QString& scheduleId = QString());
    Q_INVOKABLE bool sendInstallmentDueSms(const QString& contractId, const QString& scheduleId,
                                           const QString& message);

    // ---- Backups and SMS (mobilebridge_backups.cpp) ----
    // The new package's local path, or empty.
    Q_INVOKABLE QString createBackup(bool includeDrive = false);
    Q_INVOKABLE QVariantList backups();
    // A plain path or a file URL. Starts the restore and returns at once: its long steps run
    // on a worker, longWriteProgress("restore", step, total) tells how far it is, and
    // longWriteFinished("restore", {ok, message}) its end. False, with the reason, when it
    // could not start (no right, no path, a restore under way).
    Q_INVOKABLE bool restoreBackup(const QString& path);
    Q_INVOKABLE bool deleteBackup(const QString& id);
    Q_INVOKABLE QVariantMap backupSettings() const;
    // False, with the reason, for a frequency other than Daily/Weekly, a time not HH:mm, or
    // a settings file that could not be written.
    Q_INVOKABLE bool saveBackupSettings(const QVariantMap& settings);
    Q_INVOKABLE QVariantMap smsStatus();
    Q_INVOKABLE bool setSmsEnabled(bool enabled);
    Q_INVOKABLE bool sendSms(const QString& number, const QString& message,
                             const QString& refType = QStringLiteral("manual"), const QString& refId = QString());
    Q_INVOKABLE int sendDueReminderSms(int maxSend = 15);

    // ---- Printer settings and network printing (mobilebridge_printing.cpp) ----
    // The seven per-device printer keys; absent ones take their defaults.
    Q_INVOKABLE QVariantMap printerSettings() const;
    // False, storing nothing, when printer_ip is not a host name or address or
    // printer_port is not a number from 1 to 65535.
    Q_INVOKABLE bool savePrinterSettings(const QVariantMap& values);
    Q_INVOKABLE QVariantList bluetoothPrinters();
    // True when a job was started; its outcome arrives as printFinished.
    Q_INVOKABLE bool testPrint();
    Q_INVOKABLE bool printHtml(const QString& title, const QString& html);
    Q_INVOKABLE bool copyToClipboard(const QString& text);

    // ---- Barcode decoding and camera scanning (mobilebridge_scanning.cpp) ----
    // Decodes a saved photo (a path or a file URL) in the background; barcodeScanFinished
    // follows. A photo made at a cameraCapturePath() is removed once decoded.
    Q_INVOKABLE bool scanSerialFromImageAsync(const QString& path);
    Q_INVOKABLE QString cameraCapturePath() const;
    Q_INVOKABLE bool requestCameraPermission();
    // `videoSink` is the preview's QVideoSink; at most one frame every 200 ms is decoded.
    Q_INVOKABLE void startLiveScan(QObject* videoSink);
    Q_INVOKABLE void stopLiveScan();
    Q_INVOKABLE void setScanRegion(double x, double y, double w, double h, double viewW, double viewH);
    Q_INVOKABLE void clearScanRegion();
    Q_INVOKABLE void scanFeedback(bool ok);

    // ---- Application settings and shop logo (mobilebridge_appsettings.cpp) ----
    Q_INVOKABLE QVariantMap appSettings() const;
    // Only the shop, invoice and regional keys and the feature switches may be saved; any
    // other key refuses the whole call. All of it is stored, or nothing.
    Q_INVOKABLE bool saveAppSettings(const QVariantMap& settings);
    Q_INVOKABLE QString shopLogoUrl() const;
    Q_INVOKABLE QString shopLogoDataUrl() const;
    // A path or a file URL; stored as a PNG of at most 153,600 bytes. Empty clears it.
    Q_INVOKABLE bool setShopLogo(const QString& pathOrUrl);
    Q_INVOKABLE bool clearShopLogo();
    // Every standard method in order: {method, enabled, accountId}.
    Q_INVOKABLE QVariantList paymentMethodSettings() const;
    // Entries {method, enabled, accountId} of the standard methods (others are skipped), all
    // stored or none: a refused account or a failed write leaves the old settings.
    Q_INVOKABLE bool savePaymentMethodSettings(const QVariantList& settings);
    // ---- Reports (mobilebridge_reports.cpp) ----
    // One report of a closed period ("yyyy-MM-dd", both days included) as one record; the
    // empty map, with the reason as the last error, for a bad period, an unknown key, a
    // user without the reports right or a branch view that may not be read.
    Q_INVOKABLE QVariantMap reportData(const QString& reportKey, const QString& fromDate, const QString& toDate);
    // ---- Dashboard (mobilebridge_dashboard.cpp) ----
    // The dashboard record of from..to (blank: the first of the month, today): figures,
    // chart, due lists, alerts, accounts and today's cash flow. Empty, with the reason as
    // the last error, for a bad date or a branch view that may not be read; a figure whose
    // read failed is left out rather than shown as 0.
    Q_INVOKABLE QVariantMap dashboardSummary(const QString& from = QString(), const QString& to = QString());

    // ---- Period summary and row reports (mobilebridge_reportrows.cpp) ----
    // Nine figures of from..to (both days; a text that is not a date matches no day): the
    // period's sales, collected, purchases, expenses and jobs; the standing customer and
    // supplier dues; the customer and item counts.
    Q_INVOKABLE QVariantMap reportSummary(const QString& from, const QString& to);
    // The rows of a named report (case-insensitive; an unknown name lists the latest sales),
    // at most `limit` of them (a negative limit is the list ceiling).
    Q_INVOKABLE QVariantList reportRows(const QString& report, const QString& from, const QString& to, int limit);

    // ---- Stock report (mobilebridge_stockreport.cpp) ----
    // The branch view's items matching the search (at most the list ceiling), each with
    // "stock_display" in its units, its stock values and its models.
    Q_INVOKABLE QVariantList stockReport(const QString& search = QString());

    // ---- HR summary (mobilebridge_hrsummary.cpp) ----
    // Employees, attendance, payroll and salary components of the branch view for a month
    // ("yyyy-MM"; blank is all time). Sets the last error: empty on success, else the
    // last failure, which the record also carries under "error".
    Q_INVOKABLE QVariantMap hrSummary(const QString& month = QString());

    // A screen's line list as document lines: each element as a map, in order, none
    // dropped or changed.
    static QList<QVariantMap> mobileLines(const QVariantList& lines);
    // A collection's date as yyyy-MM-dd: blank is today; anything else must be exactly
    // that form and not after today, or the result is empty.
    static QString normalizedPaymentDate(const QString& value);

signals:
    void stateChanged();
    void dataSynced();
    void errorChanged();
    void syncStatusChanged();
    void loginFinished(bool success, const QString& message);
    void cameraPermissionResult(bool granted, const QString& message);
    void printFinished(bool ok, const QString& message);
    void barcodeScanFinished(const QString& code, const QString& error);
    void liveBarcodeDetected(const QString& code);
    void liveScanStatusChanged(const QString& message, bool captureFallbackAvailable);
    void currencyChanged();
    void branchSettingsChanged();
    // `done` of `total`: employees of a salary run; rows read of an import, whose total is
    // not known before its end (0).
    void longWriteProgress(const QString& kind, int done, int total);
    void longWriteFinished(const QString& kind, const QVariantMap& result);

private slots:
    void onSyncFinished(bool success, const QString& message);
    QVariantList rowsToList(const QList<QVariantMap>& rows) const;
    void setError(const QString& error);
    bool finishLogin(bool remember, const QString& offlinePassword = QString());

private:
    // The report keys of reportData (mobilebridge_reports.cpp).
    QVariantMap reportBusinessSummary(const QString& fromText, const QString& toText);
    QVariantMap reportSalesSummary(const QString& fromText, const QString& toText);
    QVariantMap reportPurchaseSummary(const QString& fromText, const QString& toText);
    QVariantMap reportBalanceSheet(const QString& asOfText);
    // The money reports (mobilebridge_moneyreports.cpp).
    QVariantMap reportProfitLoss(const QString& fromText, const QString& toText);
    QVariantMap reportExpenseSummary(const QString& fromText, const QString& toText);
    QVariantMap reportPaymentSummary(const QString& fromText, const QString& toText);
    QVariantMap reportCashReport(const QString& fromText, const QString& toText);
    // The RMA counts and tables (mobilebridge_rmareport.cpp).
    QVariantMap reportRmaReport(const QString& fromText, const QString& toText);
    // The table keys through their common runner (mobilebridge_tablereports.cpp).
    QVariantMap reportTable(const QString& key, const QString& fromText, const QString& toText);

    void setSyncStatus(const QString& status);
    // The branch guard of a write that moves money: false, with the guard's message as the
    // error, in All Branches mode or outside a branch the user may write in.
    bool inFinancialBranch();
    // An open money account of the current branch (mobilebridge_expenses.cpp).
    bool isOpenPaymentAccount(int accountId) const;
    // The session's branch once signed in: the current one when it may be used, else the
    // main branch, else the first the user may reach. Reads never pick one themselves.
    void settleSessionBranch();
    // Starts one network print job from a map of printer keys (mobilebridge_printing.cpp).
    bool printRaw(const QVariantMap& printer, const QString& html);
    // What an import or a salary run answers, also when it ran a slice at a time
    // (mobilebridge_productcsv.cpp, mobilebridge_payroll.cpp); the refusal of a start.
    bool productImportOptions(ProductCsv::ImportOptions* options, QVariantMap* refusal);
    QVariantMap productImportAnswer(const QVariantMap& summary);
    QString payrollRunRefusal(const QString& month);
    QVariantMap payrollRunAnswer(const HrPayroll::Generated& run);
    // The run of startProductsCsvImport or startMonthlyPayroll, made ready for `kind`.
    MobileLongWrite* freshLongWrite(const QString& kind);
    // The last run of startProductsCsvImport or startMonthlyPayroll; null before the first.
    MobileLongWrite* m_longWrite = nullptr;

    QString m_lastError;
    QString m_syncStatus;
    QString m_lastSyncAt;

    // Live camera scanning (mobilebridge_scanning.cpp); touched on the GUI thread only, but
    // for m_liveBusy, which a frame's decode clears.
    QMetaObject::Connection m_liveConn;
    std::atomic<bool> m_liveBusy{false};
    bool m_liveActive = false;
    bool m_liveFrameErrorReported = false;
    bool m_liveFrameReceived = false;
    qint64 m_liveLastMs = 0;
    QRectF m_scanBox;
    QSizeF m_scanView;
};
