// Pulled quotations, sale orders and purchase orders. They post neither stock nor money, so
// the header and its lines are written directly, in one transaction per document.

#include "data/transactionguard.h"
#include "sync/pullapply_support.h"

namespace PullApply {

namespace {

// Writes a pulled order document, a header row plus its lines, into the local tables. A constant
// descriptor for each kind of document names the tables, key column, copied columns and optional
// features, and one shared routine does the work for all of them. That routine first builds the
// header and matches the lines to local products, then opens a transaction, updates or inserts the
// header, replaces the lines when a complete list came, and commits. The public entry points only
// pair a row context with its descriptor. The outcome goes back as a RowResult, with the failure
// text in ctx.syncError.
struct OrderKind
{
    const char* table;
    const char* lineTable;
    // Serves three times: as the key read from the pulled row, as the header's key column, and as
    // the column that ties a line to its header.
    const char* idColumn;
    const char* label;          // "Quotation %1 could not be applied locally: %2"
    const char* beginFailure;   // empty: a failed begin fails only the row
    // branch_id and the advance keys are not listed here because applyOrder handles them by rules
    // of their own.
    QStringList columns;        // header columns taken from the pulled row
    bool advances;              // the four advance keys
    bool saleLines;             // sale unit columns on the lines
    // Names both the key read from a pulled line and the column written, so the two must stay the
    // same.
    const char* priceColumn;    // unit_price or unit_cost
};

const OrderKind& quotationKind()
{
    // The initializers are positional and must follow the field order of OrderKind. The two flags
    // sit side by side, so swapping them would still compile.
    static const OrderKind k{"quotations", "quotation_lines", "quotation_id", "Quotation",
                             "Could not start quotation sync transaction: %1",
                             {QStringLiteral("customer_id"), QStringLiteral("customer_name"),
                              QStringLiteral("customer_phone"), QStringLiteral("quotation_date"),
                              QStringLiteral("valid_until"), QStringLiteral("subtotal"), QStringLiteral("discount"),
                              QStringLiteral("total"), QStringLiteral("status"), QStringLiteral("converted_to"),
                              QStringLiteral("notes"), QStringLiteral("created_at"), QStringLiteral("updated_at")},
                             true, true, "unit_price"};
    return k;
}

const OrderKind& saleOrderKind()
{
    // The key column is order_id here, not a name derived from the table; purchase orders use the
    // same name in their own tables.
    static const OrderKind k{"sale_orders", "sale_order_lines", "order_id", "Sales Order",
                             "Could not start sale order sync transaction: %1",
                             {QStringLiteral("customer_id"), QStringLiteral("customer_name"),
                              QStringLiteral("customer_phone"), QStringLiteral("order_date"),
                              QStringLiteral("delivery_date"), QStringLiteral("subtotal"), QStringLiteral("discount"),
                              QStringLiteral("total"), QStringLiteral("status"), QStringLiteral("source_quotation"),
                              QStringLiteral("converted_sale"), QStringLiteral("notes"), QStringLiteral("created_at"),
                              QStringLiteral("updated_at")},
                             true, true, "unit_price"};
    return k;
}

const OrderKind& purchaseOrderKind()
{
    // The empty string is the beginFailure slot, so a transaction that cannot start fails this row
    // alone.
    static const OrderKind k{"purchase_orders", "purchase_order_lines", "order_id", "Purchase Order", "",
                             {QStringLiteral("supplier_id"), QStringLiteral("supplier_name"),
                              QStringLiteral("supplier_phone"), QStringLiteral("order_date"),
                              QStringLiteral("expected_date"), QStringLiteral("subtotal"), QStringLiteral("discount"),
                              QStringLiteral("total"), QStringLiteral("status"), QStringLiteral("converted_purchase"),
                              QStringLiteral("notes"), QStringLiteral("created_at"), QStringLiteral("updated_at")},
                             false, false, "unit_cost"};
    return k;
}

RowResult applyOrder(RowContext& ctx, const OrderKind& kind)
{
    const QVariantMap& row = ctx.row;
    const QString docId = text(row, kind.idColumn);
    // Without an id there is nothing to match or to name in a message, so the row is passed over
    // with no error set.
    if (docId.isEmpty())
        return RowResult::PassedOver;
    const auto failed = [&](const QString& reason) {
        // All three values go into one arg() call, so a percent sign followed by a digit inside
        // the id or the reason is not taken for a placeholder.
        ctx.syncError = QStringLiteral("%1 %2 could not be applied locally: %3")
                            .arg(QLatin1String(kind.label), docId, reason);
        return RowResult::NotApplied;
    };

    const QString table = QLatin1String(kind.table);
    const QString lineTable = QLatin1String(kind.lineTable);
    const QString idColumn = QLatin1String(kind.idColumn);
    QVariantMap header;
    header.insert(idColumn, docId);
    // Only what the pulled copy carries: a key it lacks keeps the stored value (or the
    // table's default for a new document) instead of being emptied.
    for (const QString& c : kind.columns) {
        // The test is for presence, not content: a key that came with a null or empty value is
        // still written over the stored one.
        if (row.contains(c))
            header.insert(c, row.value(c));
    }
    // A missing or non-numeric branch reads as 0 and is left out of the header, so an update keeps
    // the branch already stored.
    const int branch = row.value(QStringLiteral("branch_id")).toInt();
    if (branch > 0)
        header.insert(QStringLiteral("branch_id"), branch);
    // An advance the pulled copy does not carry keeps what is stored here.
    static const char* const advanceKeys[] = {"advance_amount", "advance_payment_method", "advance_account_id",
                                              "advance_reference"};
    if (kind.advances) {
        for (const char* key : advanceKeys) {
            if (row.contains(QLatin1String(key)))
                header.insert(QLatin1String(key), row.value(QLatin1String(key)));
        }
        // The sender's account number names another account here; the account travels by
        // its sync id when the copy carries it.
        header.remove(QStringLiteral("advance_account_id"));
        // If the sender's account 7 resolves by sync id to local account 3, the header gets 3. If
        // it resolves to nothing, the key stays absent: an update keeps the stored account and a
        // new document gets 0 from the defaults below.
        const QString accountSyncId = text(row, "advance_account_firestore_id");
        if (!accountSyncId.isEmpty()) {
            const QVariant account =
                scalar(QStringLiteral("SELECT id FROM accounts WHERE firestore_id=? LIMIT 1"), {accountSyncId});
            if (account.isValid())
                header.insert(QStringLiteral("advance_account_id"), account.toInt());
        }
    }

    // Lines are replaced only by a pulled list that is all there: a row that carries no
    // lines (or a broken list) says nothing about them. Each line must name a product
    // this device knows; the sender's own item id means another product here.
    bool replaceLines = false;
    // A complete but empty list also counts as a replacement: the stored lines are deleted and
    // none are inserted.
    QList<QVariantMap> lines = lineRecords(row, "lines", &replaceLines);
    if (replaceLines) {
        for (QVariantMap& line : lines) {
            // Matching runs before the transaction opens, so one unknown product turns the whole
            // document down before its header or lines are touched.
            const int item = findLocalItem(line);
            if (item < 1)
                return failed(QStringLiteral("line item '%1' (SKU '%2') is not known on this device yet")
                                  .arg(text(line, "item_name"), text(line, "sku")));
            line.insert(QStringLiteral("item_id"), item);
            placeLineVariant(line);
        }
    }

    TransactionGuard tx(db());
    if (!tx.isActive()) {
        // Tests the first character, so an empty message selects the row-only failure and any
        // other text abandons.
        if (*kind.beginFailure) {
            ctx.syncError = QString::fromLatin1(kind.beginFailure).arg(tx.error());
            return RowResult::Abandon;
        }
        return failed(tx.error());
    }
    QString error;
    // Table and column names cannot be bound as SQL parameters, so they are put in from the
    // descriptor's constants; the pulled id is bound.
    const bool exists =
        scalar(QStringLiteral("SELECT 1 FROM %1 WHERE %2=? LIMIT 1").arg(table, idColumn), {docId}).isValid();
    if (exists) {
        QVariantMap changes = header;
        // An update keeps the creation time stored here, while an insert takes the pulled one.
        changes.remove(QStringLiteral("created_at"));
        if (!updateRow(table, changes, idColumn, docId, &error))
            return failed(error);
    } else {
        // Only a new document is filled in, and only where the header has no value yet; doing this
        // on an update would wipe a stored advance.
        if (kind.advances) {
            const QVariantMap defaults{{QStringLiteral("advance_amount"), 0},
                                       {QStringLiteral("advance_payment_method"), QString()},
                                       {QStringLiteral("advance_account_id"), 0},
                                       {QStringLiteral("advance_reference"), QString()}};
            for (auto it = defaults.cbegin(); it != defaults.cend(); ++it) {
                if (!header.contains(it.key()))
                    header.insert(it.key(), it.value());
            }
        }
        if (!insertRow(table, header, &error))
            return failed(error);
    }

    if (replaceLines) {
        // Old lines go first, in the same transaction as the header, so the new set does not pile
        // up on the previous one.
        if (!run(QStringLiteral("DELETE FROM %1 WHERE %2=?").arg(lineTable, idColumn), {docId}, &error))
            return failed(error);
        const QString price = QLatin1String(kind.priceColumn);
        for (const QVariantMap& line : lines) {
            QVariantMap values{{idColumn, docId},
                               {QStringLiteral("item_id"), line.value(QStringLiteral("item_id"))},
                               {QStringLiteral("item_name"), line.value(QStringLiteral("item_name"))},
                               {QStringLiteral("sku"), line.value(QStringLiteral("sku"))},
                               {QStringLiteral("qty"), line.value(QStringLiteral("qty"))},
                               {price, line.value(price)},
                               {QStringLiteral("line_total"), line.value(QStringLiteral("line_total"))},
                               {QStringLiteral("serial_no"), line.value(QStringLiteral("serial_no"))}};
            if (kind.saleLines) {
                const double rate = line.value(QStringLiteral("conversion_rate")).toDouble();
                values.insert(QStringLiteral("sale_unit_id"), line.value(QStringLiteral("sale_unit_id")).toInt());
                // A missing, zero or negative rate becomes 1.0, while a rate of 12 is stored as
                // 12.
                values.insert(QStringLiteral("conversion_rate"), rate > 0 ? rate : 1.0);
                values.insert(QStringLiteral("sale_unit_short"), line.value(QStringLiteral("sale_unit_short")).toString());
            }
            if (branch > 0)
                values.insert(QStringLiteral("branch_id"), branch);
            if (!insertRow(lineTable, values, &error))
                return failed(error);
        }
    }
    // Applied is returned only once the commit has succeeded; a failed commit is reported like any
    // other failure of the row.
    if (!tx.commit())
        return failed(tx.error());
    return RowResult::Applied;
}

} // namespace

RowResult applyQuotation(RowContext& ctx)
{
    return applyOrder(ctx, quotationKind());
}

RowResult applySaleOrder(RowContext& ctx)
{
    return applyOrder(ctx, saleOrderKind());
}

// Advance keys in a pulled purchase order are ignored, since its descriptor turns them off and
// does not list them as columns.
RowResult applyPurchaseOrder(RowContext& ctx)
{
    return applyOrder(ctx, purchaseOrderKind());
}

} // namespace PullApply
