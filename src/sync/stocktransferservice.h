#pragma once

#include <functional>

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

// Stock moving from one branch to another (or between two warehouses of one branch) in
// steps: a transfer is made as a "Draft", may be submitted and approved, is dispatched
// ("InTransit": the stock has left the source) and is received in one or more receipts
// ("PartiallyReceived", "Received"), or is cancelled or rejected before it leaves.
//
// Every write runs in one transaction on the data layer's connection and is refused for a
// branch the user may not work in (except while pulled records are applied). A failed
// operation returns false (createTransfer: an empty number) and leaves its reason in
// lastError(); a successful one emits transferUpdated after its commit, which asks the
// sync engine for a push. The module sync of branch transfers calls ensureSchema() before
// it reads or writes these tables.
class StockTransferService : public QObject
{
    Q_OBJECT

public:
    static StockTransferService& instance();

    StockTransferService(const StockTransferService&) = delete;
    StockTransferService& operator=(const StockTransferService&) = delete;

    // Adds the transfer columns the tables lack; true when both tables exist and every
    // missing column was added. Runs no transaction of its own and leaves lastError() alone.
    bool ensureSchema();

    // Lines: `item_id`, `qty` (above 0), `unit_cost`, `note`; lines of one item are kept
    // as one line (quantities added, the first line's cost and note). Warehouse ids below 1
    // take the main warehouse of that end's branch. Source and destination branch must both
    // be given; equal branches make a transfer between two warehouses.
    QString createTransfer(int fromBranchId, int toBranchId, int fromWarehouseId, int toWarehouseId,
                           const QList<QVariantMap>& lines, const QString& notes, QString* err = nullptr);
    // Only a "Draft" goes up for approval.
    bool submitForApproval(const QString& transferNo);
    // "Draft" or "PendingApproval" -> "Approved". Like reject(), it reports a transfer that
    // is unknown or in another status only through its result.
    bool approve(const QString& transferNo, const QString& by);
    // Takes every line's quantity out of the source branch, checked against its stock.
    bool dispatch(const QString& transferNo, const QString& by);
    // Receipt records: `item_id`, `received_qty` (enters the destination's stock),
    // `damaged_qty` and `shortage_qty` (only counted against the line); a missing key is 0.
    // An item on several lines fills them in line order. The receipt is kept as a record of
    // its own beside the transfer (sync/transferreceiptbook.h), so one made on another device
    // apart is merged with it, never counted twice.
    // Only users of the destination branch receive.
    bool receive(const QString& transferNo, const QList<QVariantMap>& receivedLines, const QString& by);
    // The sender's immediate receipt: dispatch and the receipt of every line in full, as
    // one transaction, by a user of the source branch. Nothing changes when any part fails.
    bool dispatchAndReceive(const QString& transferNo, const QString& by);
    // Before dispatch only ("Draft", "PendingApproval", "Approved"); moves no stock.
    bool cancel(const QString& transferNo, const QString& reason);
    // "PendingApproval" only; reports a refusal only through its result, as approve().
    bool reject(const QString& transferNo, const QString& reason);

    // This device's receipts that met a receipt of another device (see
    // core/transferreceipts.h): the good units of a part set aside are taken back out of
    // stock, those of a part that stands again put back, as movements that travel; one
    // transaction a transfer. The sync calls the second after every pull.
    bool settleOwnReceipts(const QString& transferNo);
    // How many transfers it put right.
    int settleAllOwnReceipts();
    // How many transfers' receipts had their stock put right since the last call (a sync
    // sends them in the same Sync Now).
    static int takeReceiptsSettled();

    QString lastError() const { return m_lastError; }

    // The main warehouse of a branch; one is made, as the warehouse page would make it, when
    // the branch has none. Runs inside the caller's transaction; 0 with the reason in `error`.
    static int mainWarehouseOf(int branchId, QString* error);

    // The whole row of a transfer the user may see (one of its branches is theirs), or an
    // empty map.
    QVariantMap getTransfer(const QString& transferNo) const;
    // Every column of the transfer's lines in line order, under the same rule.
    QList<QVariantMap> getTransferLines(const QString& transferNo) const;
    // Up to 200 transfers the user may see, newest first, with `transfer_no`, `status`,
    // `from_branch_id`, `to_branch_id`, `transfer_date` and `transfer_type`; `branchId` 0
    // for every branch, `status` empty for every status.
    QList<QVariantMap> listTransfers(int branchId, const QString& status) const;
    // " AND (...)" keeping the transfers (table alias `alias`) whose source or destination
    // branch the user may work in; its values are appended to `binds`.
    QString visibleScopeSql(const QString& alias, QVariantList* binds) const;

signals:
    void transferUpdated(const QString& transferNo);

private:
    StockTransferService();

    bool setStatus(const QString& transferNo, const QString& status, const QString& admittedFrom);
    bool adjustStock(int branchId, int warehouseId, int itemId, double qty, const QString& note,
                     const QString& movement, int variantId = 0);
    // Runs `steps` in one stock transaction and tells the pages the transfer changed once it
    // committed; false with m_lastError when anything failed (nothing is kept then).
    bool inStockTransaction(const QString& transferNo, const std::function<bool()>& steps);
    bool dispatchSteps(const QString& transferNo);
    bool receiveSteps(const QString& transferNo, const QList<QVariantMap>& receivedLines, bool bySender);
    bool settleOwnSteps(const QString& transferNo, const QString& device);
    bool mayWriteBranch(int branchId) const;
    bool refuseUnlessSourceWritable(const QString& transferNo);
    bool canSee(int fromBranchId, int toBranchId) const;

    QString m_lastError;
};
