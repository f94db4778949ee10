#pragma once

// Shared pieces of the appliers of pulled documents, money, HR and repair records: the
// columns a table really has, a row written from a pulled record through those columns
// only, and the lookups that turn another device's references into local ones.

#include "sync/pullframe.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

namespace PullApply {

using PullFrame::RowContext;
using PullFrame::RowResult;

QSqlDatabase db();

// The table's columns in table order; empty when the table does not exist. Table names
// come from the appliers' own constants only.
QStringList tableColumns(const QString& table);

// Runs `sql` with the values bound in order; false with the database's text in `error`.
bool run(const QString& sql, const QVariantList& binds, QString* error = nullptr);
// The first column of the first row, or an invalid value when there is none or it failed.
QVariant scalar(const QString& sql, const QVariantList& binds);

// Inserts `values` (column -> value) into `table`, keeping only columns the table has;
// identifiers are quoted. False with the reason in `error`.
bool insertRow(const QString& table, const QVariantMap& values, QString* error);
// Updates the rows where `keyColumn` equals `keyValue` with the `values` the table has.
bool updateRow(const QString& table, const QVariantMap& values, const QString& keyColumn, const QVariant& keyValue,
               QString* error);

// The identity-keyed writer of the pull frame: writes only the columns registered for
// `table` by registerWritableColumns() (local ids, the business, kept sums and deletions
// never are).
bool upsert(const QString& table, const QString& identityColumn, const QString& identity, const QVariantMap& row,
            QString* error);

// True when the stored row of `table` whose `identityColumn` is `identity` already holds
// every value upsert() would write from `row`; false when it differs, is missing or could
// not be read.
bool storedRowMatches(const QString& table, const QString& identityColumn, const QString& identity,
                      const QVariantMap& row);

// Registers, once, the columns each table written through upsert() takes from a pulled row.
void registerWritableColumns();

// Text of a key, trimmed.
QString text(const QVariantMap& row, const char* key);

// The pulled list of records under `key`; `present` says whether the row carried a
// non-empty list whose every element is a record (only then do pulled lines replace the
// stored ones: a row that carries none says nothing about its lines).
QList<QVariantMap> lineRecords(const QVariantMap& row, const char* key, bool* complete);

// The local product of a SKU, in any letter case (through the SKU's case-blind index); 0
// when none.
int findItemBySku(const QString& sku);
// The local product a pulled line names: by SKU (any letter case), then by item code, the
// way products travel between devices. 0 when none. The sending device's own item id is
// never taken: it names another row here.
int findLocalItem(const QVariantMap& line);
// The local variant a SKU names (a size and colour line travels with its variant's SKU), in
// any letter case; 0 when none, else its id with its product in *itemId.
int findVariantBySku(const QString& sku, int* itemId = nullptr);
// Gives a pulled line of a size and colour the local variant its SKU names, or none: the
// sending device's own variant id names another row here.
void placeLineVariant(QVariantMap& line);

// The SKU of the placeholder product of a pulled line that names no SKU: fixed by the
// document (its kind, e.g. "SALE", and number) and the line's product name, so every later
// copy of the document finds the product the first one made. Empty without a name.
QString placeholderSku(const char* kind, const QString& documentId, const QVariantMap& line);
// As findLocalItem; a line without a SKU is looked up under its placeholder SKU.
int findLineItem(const QVariantMap& line, const QString& placeholder);
// As findLineItem then placeLineVariant, with the SKU's variant read once: puts the product
// found into the line's `item_id` (0 and the line left without one when none is here) and
// its variant, or none, as placeLineVariant does. The placeholder SKU (of `kind` and
// `documentId`, see placeholderSku) is made only for a line without a SKU of its own.
int placeLineItem(QVariantMap& line, const char* kind, const QString& documentId);
// As findLineItem; a line that names a product this device lacks gets a placeholder
// product when it carries a name (under its own SKU, else under `placeholder`). 0 when
// nothing could be found or made.
int resolveOrCreateLineItem(const QVariantMap& line, const QString& placeholder);
// Text of the lines that the unchanged test of a pulled sale compares; line order does not
// matter.
QString saleLinesSignature(const QList<QVariantMap>& lines);

// The local customer / supplier a pulled document names: its own id when that party
// exists here, else the party with the pulled non-empty phone. Empty when none: the
// pulled id is then kept as sent.
QString resolveCustomerId(const QString& customerId, const QString& phone);
QString resolveSupplierId(const QString& supplierId, const QString& phone);

// The look-ups of many pulled documents read together. While a LookupBatch lives, the SKU
// look-ups above (variant, product by SKU, product by item code) of the SKUs it was handed
// and resolveCustomerId's check of the customer ids it was handed are answered from one
// statement that read them all, each key exactly as its own look-up reads it; any other key
// is looked up on its own. Only while nothing is written: a batch lives around the reading
// of the documents, never around their writing. A batch inside a living one adds nothing.
class LookupBatch
{
public:
    LookupBatch(const QStringList& skus, const QStringList& customerIds);
    ~LookupBatch();
    LookupBatch(const LookupBatch&) = delete;
    LookupBatch& operator=(const LookupBatch&) = delete;

private:
    bool m_owner = false;
};

// Appliers of each group, one per file.
RowResult applyQuotation(RowContext& ctx);
RowResult applySaleOrder(RowContext& ctx);
RowResult applyPurchaseOrder(RowContext& ctx);
RowResult applyPurchase(RowContext& ctx);
RowResult applySale(RowContext& ctx);
QList<bool> applySalesTogether(QList<QVariantMap>& rows, const QString& businessId);
RowResult applySaleReturn(RowContext& ctx);
RowResult applyPurchaseReturn(RowContext& ctx);
RowResult applyStockAdjustment(RowContext& ctx);
RowResult applyAccount(RowContext& ctx);
RowResult applyAccountTransaction(RowContext& ctx);
RowResult applyHr(RowContext& ctx);
RowResult applyInstallment(RowContext& ctx);
RowResult applyExpense(RowContext& ctx);
RowResult applyAsset(RowContext& ctx);
RowResult applyRma(RowContext& ctx);
RowResult applyExpiryExchange(RowContext& ctx);
RowResult applyJob(RowContext& ctx);
RowResult applyDevice(RowContext& ctx);
RowResult applyTechnician(RowContext& ctx);

} // namespace PullApply
