// Pulled sale returns, purchase returns and stock adjustments. A return is recorded once,
// against its local source invoice, and never replaced by a later copy; an adjustment's
// header and lines are rewritten in one transaction.

#include "data/databasemanager.h"
#include "data/returns/returnlowered.h"
#include "data/transactionguard.h"
#include "sync/pullapply_support.h"
#include "sync/heldwork.h"
#include "sync/pulledfigures.h"
#include "sync/pulledstockcover.h"

#include <QDebug>

namespace PullApply {

namespace {

struct ReturnKind
{
    const char* table;        // sale_returns / purchase_returns
    const char* sourceColumn; // sale_invoice / purchase_invoice
    const char* label;        // "sale" / "purchase"
    bool purchase;
};

// The local product of a returned line: by SKU when the line carries one, else the line of
// the local source invoice with the same serial, or with the same product name.
int returnLineItem(const QVariantMap& line, const QList<QVariantMap>& sourceLines)
{
    if (const int item = findLocalItem(line); item > 0)
        return item;
    const QString serial = text(line, "serial_no");
    const QString name = text(line, "item_name");
    if (!serial.isEmpty()) {
        for (const QVariantMap& s : sourceLines) {
            const QStringList serials = s.value(QStringLiteral("serial_no")).toString().split(QLatin1Char(','));
            for (const QString& one : serials) {
                if (one.trimmed() == serial)
                    return s.value(QStringLiteral("item_id")).toInt();
            }
        }
    }
    if (!name.isEmpty()) {
        for (const QVariantMap& s : sourceLines) {
            if (text(s, "item_name") == name)
                return s.value(QStringLiteral("item_id")).toInt();
        }
    }
    return 0;
}

RowResult applyReturn(RowContext& ctx, const ReturnKind& kind)
{
    DatabaseManager& dm = DatabaseManager::instance();
    const QVariantMap header = ctx.row;
    const QString returnNo = text(header, "return_invoice");
    if (returnNo.isEmpty())
        return RowResult::PassedOver;
    if (scalar(QStringLiteral("SELECT 1 FROM %1 WHERE return_invoice=? LIMIT 1").arg(QLatin1String(kind.table)), {returnNo})
            .isValid())
        return RowResult::Applied;

    // A return whose invoice has not arrived yet waits for it: it is parked and applied on
    // a later pull, never dropped.
    const QString source = text(header, kind.sourceColumn);
    const QVariantMap sourceDoc = source.isEmpty() ? QVariantMap() : (kind.purchase ? dm.getPurchase(source) : dm.getSale(source));
    if (sourceDoc.isEmpty()) {
        qWarning().noquote() << QStringLiteral("[SYNC PULL] Skipping orphan %1 return").arg(QLatin1String(kind.label))
                             << returnNo << "for business" << ctx.businessId << "because source" << kind.label << source
                             << "is not present in the pulled business data.";
        ctx.syncError = QStringLiteral("The %1 return %2 is waiting for its %1 %3 to arrive; will retry.")
                            .arg(QLatin1String(kind.label), returnNo, source);
        return RowResult::NotApplied;
    }

    const QList<QVariantMap> sourceLines = kind.purchase ? dm.getPurchaseLines(source) : dm.getSaleLines(source);
    QList<QVariantMap> lines = lineRecords(header, "lines", nullptr);
    for (QVariantMap& line : lines) {
        const int item = returnLineItem(line, sourceLines);
        if (item < 1) {
            ctx.syncError = QStringLiteral("The %1 return %2 names a product that is not on %3 here ('%4').")
                                .arg(QLatin1String(kind.label), returnNo, source, text(line, "item_name"));
            return RowResult::NotApplied;
        }
        line.insert(QStringLiteral("item_id"), item);
        placeLineVariant(line);
    }
    // Its movements held aside with it follow it.
    const bool movementsFollow = HeldWork::movementsWaitWith(db(), ctx.businessId, returnNo, source, kind.purchase);
    if (const QString waits =
            movementsFollow ? QString() : PulledStockCover::returnWait(kind.purchase, returnNo, source, header, lines);
        !waits.isEmpty()) {
        ctx.syncError = waits;
        return RowResult::NotApplied;
    }
    QString err;
    TransactionGuard tx(db());
    if (!tx.isActive()) {
        ctx.syncError = QStringLiteral("The %1 return %2 could not be applied: %3")
                            .arg(QLatin1String(kind.label), returnNo, tx.error());
        return RowResult::NotApplied;
    }
    const QString created =
        kind.purchase ? dm.createPurchaseReturn(header, lines, &err) : dm.createSaleReturn(header, lines, &err);
    // What it takes off its document is what its lines and the refunds under its number make
    // here (a refund that arrives later puts it right then), never the figures it states.
    if (!created.isEmpty()) {
        const bool lowered = kind.purchase ? ReturnLowered::putRightPurchaseReturn(db(), created, &err)
                                           : ReturnLowered::putRightSaleReturn(db(), created, &err);
        if (!lowered) {
            ctx.syncError = QStringLiteral("The %1 return %2 could not be applied: %3")
                                .arg(QLatin1String(kind.label), returnNo, err);
            return RowResult::NotApplied;
        }
        if (kind.purchase)
            PulledFigures::purchaseReturnWritten(source);
        else
            PulledFigures::returnWritten(source);
    }
    if (!created.isEmpty() && tx.commit())
        return RowResult::Applied;
    if (!created.isEmpty())
        err = tx.error();
    qWarning().noquote() << QStringLiteral("[SYNC PULL] Could not apply %1 return").arg(QLatin1String(kind.label))
                         << returnNo << "for business" << ctx.businessId << ":" << err;
    ctx.syncError = QStringLiteral("The %1 return %2 could not be applied: %3").arg(QLatin1String(kind.label), returnNo, err);
    return RowResult::NotApplied;
}

} // namespace

RowResult applySaleReturn(RowContext& ctx)
{
    static const ReturnKind kind{"sale_returns", "sale_invoice", "sale", false};
    return applyReturn(ctx, kind);
}

RowResult applyPurchaseReturn(RowContext& ctx)
{
    static const ReturnKind kind{"purchase_returns", "purchase_invoice", "purchase", true};
    return applyReturn(ctx, kind);
}

RowResult applyStockAdjustment(RowContext& ctx)
{
    QVariantMap row = ctx.row;
    const QString number = text(row, "adjustment_no");
    if (number.isEmpty())
        return RowResult::PassedOver;

    bool complete = false;
    QList<QVariantMap> lines = lineRecords(row, "lines", &complete);
    if (!complete)
        lines.clear();
    for (QVariantMap& line : lines) {
        const int item = resolveOrCreateLineItem(line, placeholderSku("ADJ", number, line));
        if (item < 1) {
            ctx.syncError = QStringLiteral("Stock adjustment %1 has an item line that could not be matched locally.")
                                .arg(number);
            return RowResult::NotApplied;
        }
        line.insert(QStringLiteral("item_id"), item);
        placeLineVariant(line);
    }
    row.remove(QStringLiteral("lines"));

    const auto failed = [&] {
        ctx.syncError = QStringLiteral("Stock adjustment %1 could not be applied locally.").arg(number);
        if (!ctx.rowError.isEmpty())
            ctx.syncError += QLatin1Char(' ') + ctx.rowError;
        return RowResult::NotApplied;
    };
    TransactionGuard tx(db());
    if (!tx.isActive()) {
        ctx.rowError = tx.error();
        return failed();
    }
    if (!upsert(QStringLiteral("stock_adjustments"), QStringLiteral("adjustment_no"), number, row, &ctx.rowError))
        return failed();
    const int localId =
        scalar(QStringLiteral("SELECT id FROM stock_adjustments WHERE adjustment_no=? LIMIT 1"), {number}).toInt();
    if (localId < 1)
        return failed();
    // A copy that carries no lines keeps the stored ones.
    if (!lines.isEmpty()) {
        if (!run(QStringLiteral("DELETE FROM stock_adjustment_lines WHERE adjustment_id=?"), {localId}, &ctx.rowError))
            return failed();
        for (const QVariantMap& line : lines) {
            const QVariantMap values{
                {QStringLiteral("adjustment_id"), localId},
                {QStringLiteral("item_id"), line.value(QStringLiteral("item_id")).toInt()},
                {QStringLiteral("item_name"), line.value(QStringLiteral("item_name")).toString()},
                {QStringLiteral("sku"), line.value(QStringLiteral("sku")).toString()},
                {QStringLiteral("qty_before"), line.value(QStringLiteral("qty_before")).toDouble()},
                {QStringLiteral("qty"), line.value(QStringLiteral("qty")).toDouble()},
                {QStringLiteral("unit_cost"), line.value(QStringLiteral("unit_cost")).toDouble()},
                {QStringLiteral("line_value"), line.value(QStringLiteral("line_value")).toDouble()},
                {QStringLiteral("qty_after"), line.value(QStringLiteral("qty_after")).toDouble()},
                // A size and colour's line stays its variant's (found here by its SKU or its
                // size and colour): its loss is valued at the size's cost, as on the device
                // that counted it.
                {QStringLiteral("variant_id"), qMax(0, line.value(QStringLiteral("variant_id")).toInt())},
                {QStringLiteral("variant_size"), line.value(QStringLiteral("variant_size")).toString()},
                {QStringLiteral("variant_color"), line.value(QStringLiteral("variant_color")).toString()}};
            if (!insertRow(QStringLiteral("stock_adjustment_lines"), values, &ctx.rowError))
                return failed();
        }
    }
    if (!tx.commit()) {
        ctx.rowError = tx.error();
        return failed();
    }
    return RowResult::Applied;
}

} // namespace PullApply
