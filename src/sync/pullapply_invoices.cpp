// Pulled purchase and sales invoices, posted through the invoice postings in their import
// mode (the postings decide stock, serials and costs). An invoice whose pulled copy equals
// the stored one is left alone, so a re-pull writes nothing (a local edit still waiting to
// be pushed never reaches this file: the pull keeps it before any applier runs).

#include "core/documentcontent.h"
#include "data/databasemanager.h"
#include "data/parties/walkinname.h"
#include "data/purchases/purchaseedits.h"
#include "data/stock/salebatchbooking.h"
#include "data/transactionguard.h"
#include "sync/pullapply_support.h"
#include "sync/pulledfigures.h"
#include "sync/pulledstockcover.h"

#include <QDebug>

#include <cmath>
#include <optional>

namespace PullApply {

namespace {

struct InvoiceKind
{
    const char* idColumn;     // sale_id / purchase_id
    const char* partyColumn;  // customer_id / supplier_id
    const char* phoneColumn;
    const char* dateColumn;
    const char* priceColumn;  // unit_price / unit_cost
    const char* label;        // "Sale" / "Purchase"
    bool purchase;
};

const InvoiceKind& saleKind()
{
    static const InvoiceKind k{"sale_id", "customer_id", "customer_phone", "sale_date", "unit_price", "Sale", false};
    return k;
}

const InvoiceKind& purchaseKind()
{
    static const InvoiceKind k{"purchase_id", "supplier_id", "supplier_phone", "purchase_date", "unit_cost", "Purchase", true};
    return k;
}

// The lines as the unchanged test compares them; purchases sign their cost where sales
// sign their price.
QString linesSignature(const QList<QVariantMap>& lines, const InvoiceKind& kind)
{
    if (!kind.purchase)
        return saleLinesSignature(lines);
    QList<QVariantMap> asSale;
    asSale.reserve(lines.size());
    for (QVariantMap line : lines) {
        line.insert(QStringLiteral("unit_price"), line.value(QStringLiteral("unit_cost")));
        asSale << line;
    }
    return saleLinesSignature(asSale);
}

bool near(const QVariantMap& a, const QVariantMap& b, const char* key)
{
    return std::fabs(a.value(QLatin1String(key)).toDouble() - b.value(QLatin1String(key)).toDouble()) < 0.009;
}

// What a copy of this release also names (core/documentcontent.h): each line's size, colour
// and unit, and a walk-in's name. A copy that names them changes the stored invoice when they
// differ; one that does not is read as before.
bool keyedUnchanged(const QVariantMap& stored, const QList<QVariantMap>& storedLines, const QVariantMap& pulled,
                    const QList<QVariantMap>& pulledLines, const InvoiceKind& kind)
{
    if (!kind.purchase && pulled.contains(QLatin1String(DocumentContent::kWalkInName))
        && text(pulled, kind.partyColumn).isEmpty()
        && WalkInName::normalized(text(stored, "customer_name"), text(stored, kind.partyColumn))
                   .compare(text(pulled, DocumentContent::kWalkInName), Qt::CaseInsensitive)
            != 0)
        return false;
    if (pulled.value(QLatin1String(DocumentContent::kContentKeys)).toInt() < 1)
        return true;
    const char* unit = kind.purchase ? "purchase_unit_short" : "sale_unit_short";
    const auto keysOf = [unit](const QList<QVariantMap>& lines) {
        QStringList keys;
        for (const QVariantMap& line : lines) {
            const double rate = line.value(QStringLiteral("conversion_rate")).toDouble();
            keys << QStringLiteral("%1|%2|%3|%4|%5")
                        .arg(line.value(QStringLiteral("item_id")).toInt())
                        .arg(text(line, "variant_size").toLower(), text(line, "variant_color").toLower(),
                             text(line, unit).toLower(), QString::number(rate > 0 ? rate : 1.0, 'f', 4));
        }
        keys.sort();
        return keys;
    };
    return keysOf(storedLines) == keysOf(pulledLines);
}

bool headerUnchanged(const QVariantMap& stored, const QVariantMap& pulled, const InvoiceKind& kind)
{
    const QString date = QLatin1String(kind.dateColumn);
    // A copy from a device that keeps no tax says nothing about it.
    const bool sameTax = !pulled.contains(QStringLiteral("tax")) || near(stored, pulled, "tax");
    return sameTax && near(stored, pulled, "total") && near(stored, pulled, "paid") && near(stored, pulled, "discount")
        && stored.value(date).toString().left(10) == pulled.value(date).toString().left(10)
        && stored.value(QLatin1String(kind.partyColumn)).toString()
               == pulled.value(QLatin1String(kind.partyColumn)).toString()
        && stored.value(QStringLiteral("notes")).toString() == pulled.value(QStringLiteral("notes")).toString();
}

// A pulled invoice as the postings take it: its number, its party as known here and its
// lines matched to the products already here (`unmatched`: the lines that name none yet).
struct PulledInvoice
{
    QVariantMap header;
    QString docId;
    QList<QVariantMap> lines; // empty when the copy carried no complete list
    QList<int> unmatched;
};

// False when the row names no invoice number.
bool readPulledInvoice(QVariantMap row, const InvoiceKind& kind, PulledInvoice* out)
{
    QVariantMap& header = out->header;
    header = std::move(row);
    QString& docId = out->docId;
    docId = text(header, kind.idColumn);
    if (docId.isEmpty())
        docId = text(header, "firestore_id");
    if (docId.isEmpty())
        return false;
    header.insert(QLatin1String(kind.idColumn), docId);
    header.insert(QStringLiteral("_sync_remote_id"), docId);
    header.insert(QStringLiteral("_sync_remote_import"), true);
    // A document's paid amount (a sale's total and tax too) is what its records here come
    // to, never what the sending device's header says.
    PulledFigures::readCopy(kind.purchase ? DocumentFigures::Kind::Purchase : DocumentFigures::Kind::Sale, header,
                            docId);

    // The party by its identity, else by its phone; never by a name, which two parties
    // may share.
    const QString party = kind.purchase
        ? resolveSupplierId(text(header, kind.partyColumn), text(header, kind.phoneColumn))
        : resolveCustomerId(text(header, kind.partyColumn), text(header, kind.phoneColumn));
    if (!party.isEmpty())
        header.insert(QLatin1String(kind.partyColumn), party);
    // A walk-in sale from a device that stored the name its Bangla screen showed is the
    // walk-in's here as well.
    if (!kind.purchase && header.contains(QStringLiteral("customer_name")))
        header.insert(QStringLiteral("customer_name"),
                      WalkInName::normalized(text(header, "customer_name"), text(header, kind.partyColumn)));

    bool complete = false;
    QList<QVariantMap>& lines = out->lines;
    lines = lineRecords(header, "lines", &complete);
    if (!complete)
        lines.clear();
    const char* placeholderKind = kind.purchase ? "PUR" : "SALE";
    // Lines are first matched to products already here; placeholders for the missing ones
    // are made only once the copy is known to change something.
    QList<int>& unmatched = out->unmatched;
    unmatched.clear();
    for (int i = 0; i < lines.size(); ++i) {
        QVariantMap& line = lines[i];
        if (placeLineItem(line, placeholderKind, docId) < 1)
            unmatched << i;
        if (kind.purchase) {
            const QString unit = text(line, "purchase_unit_short");
            if (!unit.isEmpty()) {
                const QVariant found = scalar(
                    QStringLiteral("SELECT id FROM units WHERE LOWER(short_name)=LOWER(?) OR LOWER(name)=LOWER(?) LIMIT 1"),
                    {unit, unit});
                if (found.isValid())
                    line.insert(QStringLiteral("purchase_unit_id"), found.toInt());
            }
        }
    }
    return true;
}

DocumentFigures::Kind figuresKind(const InvoiceKind& kind)
{
    return kind.purchase ? DocumentFigures::Kind::Purchase : DocumentFigures::Kind::Sale;
}

RowResult applyInvoice(RowContext& ctx, const InvoiceKind& kind)
{
    DatabaseManager& dm = DatabaseManager::instance();
    PulledInvoice pulled;
    if (!readPulledInvoice(ctx.row, kind, &pulled))
        return RowResult::PassedOver;
    QVariantMap& header = pulled.header;
    const QString& docId = pulled.docId;
    QList<QVariantMap>& lines = pulled.lines;
    const QList<int>& unmatched = pulled.unmatched;
    const QString label = QLatin1String(kind.label);
    const char* placeholderKind = kind.purchase ? "PUR" : "SALE";

    // What a sale took from which batch comes with it and is written with it (a copy that
    // changes nothing else still brings them).
    const auto withBatchLines = [&](RowResult result) {
        if (kind.purchase || result != RowResult::Applied)
            return result;
        QString batchError;
        if (SaleBatchBooking::takeCarried(dm.database(), docId, header, &batchError))
            return result;
        ctx.syncError = QStringLiteral("Sale %1: its medicine batches could not be written: %2").arg(docId, batchError);
        qWarning() << "[SYNC PULL]" << ctx.syncError;
        return RowResult::NotApplied;
    };
    const QVariantMap stored = kind.purchase ? dm.getPurchase(docId) : dm.getSale(docId);
    if (!stored.isEmpty() && headerUnchanged(stored, header, kind)) {
        // A copy without lines changes nothing when its header is the stored one.
        if (lines.isEmpty())
            return withBatchLines(RowResult::Applied);
        if (unmatched.isEmpty()) {
            const QList<QVariantMap> storedLines = kind.purchase ? dm.getPurchaseLines(docId) : dm.getSaleLines(docId);
            if (linesSignature(lines, kind) == linesSignature(storedLines, kind)
                && keyedUnchanged(stored, storedLines, header, lines, kind))
                return withBatchLines(RowResult::Applied);
        }
    }
    if (lines.isEmpty()) {
        if (stored.isEmpty())
            qWarning() << "[SYNC PULL]" << label << docId << "has no lines in payload; kept for a later pull.";
        ctx.syncError = QStringLiteral("%1 %2 arrived without its lines; it is applied when they arrive.")
                            .arg(label, docId);
        return RowResult::NotApplied;
    }
    for (const int i : std::as_const(unmatched)) {
        QVariantMap& line = lines[i];
        const int item = resolveOrCreateLineItem(line, placeholderSku(placeholderKind, docId, line));
        if (item < 1) {
            ctx.syncError = QStringLiteral("%1 %2 could not be applied: line item '%3' (SKU '%4') is not known on "
                                           "this device yet.")
                                .arg(label, docId, text(line, "item_name"), text(line, "sku"));
            return RowResult::NotApplied;
        }
        line.insert(QStringLiteral("item_id"), item);
        placeLineVariant(line);
    }
    if (const QString waits = PulledStockCover::documentUnitsWait(kind.purchase, docId, lines); !waits.isEmpty()) {
        ctx.syncError = waits;
        return RowResult::NotApplied;
    }
    QVariantList processed;
    for (const QVariantMap& line : lines)
        processed << line;
    header.insert(QStringLiteral("lines"), processed);

    // The invoice and its batch lines are written together, or neither.
    TransactionGuard tx(dm.database(), QStringLiteral("pulled_invoice"));
    if (!tx.isActive()) {
        ctx.syncError = QStringLiteral("%1 %2 could not be applied: %3").arg(label, docId, tx.error());
        return RowResult::NotApplied;
    }
    const auto committed = [&](RowResult result) {
        result = withBatchLines(result);
        if (result == RowResult::Applied && !tx.commit()) {
            ctx.syncError = QStringLiteral("%1 %2 could not be applied: %3").arg(label, docId, tx.error());
            return RowResult::NotApplied;
        }
        return result;
    };
    if (!stored.isEmpty()) {
        QString err;
        const bool ok = kind.purchase ? PurchaseEdits::updatePurchase(docId, header, lines, &err)
                                      : dm.updateSale(docId, header, lines, &err);
        if (ok) {
            PulledFigures::settle(figuresKind(kind), docId);
            return committed(RowResult::Applied);
        }
        // A refused update stays parked so it is seen and tried again, never dropped.
        ctx.syncError = QStringLiteral("%1 %2 could not be updated locally: %3").arg(label, docId, err);
        qWarning() << "[SYNC PULL]" << ctx.syncError;
        return RowResult::NotApplied;
    }

    const int branch = header.value(QStringLiteral("branch_id")).toInt();
    if (branch > 0) {
        for (const QVariantMap& line : lines) {
            const int item = line.value(QStringLiteral("item_id")).toInt();
            if (item >= 1 && !dm.isItemAssignedToBranch(item, branch))
                dm.assignItemToBranch(item, branch, QVariantMap(), 0, false);
        }
    }
    QString err;
    const QString created = kind.purchase ? dm.createPurchase(header, lines, &err) : dm.createSale(header, lines, &err);
    if (!created.isEmpty()) {
        PulledFigures::settle(figuresKind(kind), docId);
        return committed(RowResult::Applied);
    }
    ctx.syncError = QStringLiteral("%1 %2 could not be applied: %3").arg(label, docId, err);
    qWarning() << "[SYNC PULL]" << ctx.syncError;
    return RowResult::NotApplied;
}

} // namespace

RowResult applyPurchase(RowContext& ctx)
{
    return applyInvoice(ctx, purchaseKind());
}

RowResult applySale(RowContext& ctx)
{
    return applyInvoice(ctx, saleKind());
}

// New sales whose every line names a product here, assigned to the sale's branch, are
// written together; the rest, and all of them when that write fails, are left to applySale.
QList<bool> applySalesTogether(QList<QVariantMap>& rows, const QString&)
{
    DatabaseManager& dm = DatabaseManager::instance();
    QList<bool> applied(rows.size(), false);
    QList<QVariantMap> headers;
    QList<QList<QVariantMap>> lines;
    QList<qsizetype> at;
    // The lines' products and the sales' customers are looked up for all the rows at once;
    // nothing is written until every row was read.
    QStringList skus;
    QStringList customers;
    for (const QVariantMap& row : std::as_const(rows)) {
        customers << text(row, "customer_id");
        for (const QVariant& line : row.value(QStringLiteral("lines")).toList()) {
            if (line.typeId() == QMetaType::QVariantMap)
                skus << text(line.toMap(), "sku");
        }
    }
    std::optional<LookupBatch> batch(std::in_place, skus, customers);
    for (qsizetype i = 0; i < rows.size(); ++i) {
        PulledInvoice pulled;
        // The row is read into its header: what the rows held is not asked for again.
        if (!readPulledInvoice(std::move(rows[i]), saleKind(), &pulled) || pulled.lines.isEmpty()
            || !pulled.unmatched.isEmpty()
            || !PulledStockCover::documentUnitsWait(false, pulled.docId, pulled.lines).isEmpty())
            continue;
        // The import takes the lines apart from the header (which keeps them as sent).
        headers << std::move(pulled.header);
        lines << std::move(pulled.lines);
        at << i;
    }
    batch.reset();
    if (headers.isEmpty())
        return applied;
    QList<bool> taken;
    QString err;
    // The sales and their batch lines together, or none of them (each then one by one).
    TransactionGuard tx(dm.database(), QStringLiteral("pulled_sales"));
    bool written = tx.isActive() && dm.importPulledSales(headers, lines, &taken, &err);
    for (qsizetype k = 0; written && k < at.size(); ++k) {
        if (taken.value(k))
            written = SaleBatchBooking::takeCarried(dm.database(), headers.at(k).value(QStringLiteral("sale_id")).toString(),
                                                    headers.at(k), &err);
    }
    if (!written || !tx.commit()) {
        tx.rollback();
        qWarning() << "[SYNC PULL] pulled sales could not be written together; applying them one by one:"
                   << (err.isEmpty() ? tx.error() : err);
        return applied;
    }
    for (qsizetype k = 0; k < at.size(); ++k) {
        applied[at.at(k)] = taken.value(k);
        if (taken.value(k))
            PulledFigures::settle(DocumentFigures::Kind::Sale, headers.at(k).value(QStringLiteral("sale_id")).toString());
    }
    return applied;
}

} // namespace PullApply
