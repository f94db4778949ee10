/*
 * Takes over sales and purchases whose stored figures are not fully explained by records. For one
 * document, adopt works out the unexplained part, writes it as settlement records by source and
 * fills the missing base figures. Two steps run once per file through onceAtOpen, which ties their
 * work and their marker into one transaction: settleStoredOnce goes through the documents without
 * a base, recountReturnsOnce puts the returns right and recomputes the documents they name.
 * Figures that move in the second step are kept in figure_corrections, to be listed and dismissed.
 * The file-wide flag g_atOpen changes how adopt treats a remainder while the first step runs.
 */
#include "data/documents/storedfigures.h"

#include "data/documents/duesettlements.h"
#include "data/returns/returnlowered.h"
#include "data/transactionguard.h"

#include <QDebug>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

#include <cmath>
#include <functional>

namespace StoredFigures {

namespace {

using DocumentFigures::Kind;

// Half a cent. Amounts are rounded to two decimals before they are compared, so a smaller
// difference is only the noise of doubles.
constexpr double kCent = 0.005;
// The settings key of settleStoredOnce. With another text here, files already taken over would go
// through the step again.
const char* const kMarker = "document_figures_from_records_v1";

// While the open takes the stored documents over, a paid amount beyond the records is taken
// as paid into no account only where no posting names the document at all (elsewhere it is
// what an earlier version counted twice, put right and named). A document taken over later
// (one written here without its base, by hand or by an older tool) is taken as stored.
bool g_atOpen = false;

// Rounds to two decimals, so that differences of doubles can be compared: 100 - 99.9 comes out
// slightly below 0.1 and is brought back to 0.1.
double cents(double v)
{
    return std::round(v * 100.0) / 100.0;
}

// Returns false in every case, so a caller can report and leave in one statement. The query passed
// must be the one that failed, as the text is read from its last error.
bool failWith(QString* error, const QSqlQuery& q)
{
    if (error)
        *error = q.lastError().text();
    return false;
}

// A document as stored, with what is needed to find its unrecorded parts.
struct Stored
{
    double total = 0.0;
    double paid = 0.0;
    double tax = 0.0;
    double dueDiscount = 0.0;
    double advance = 0.0;
    // The shares held in the older_copy_* columns. They count as explained already, so adopt takes
    // them off before it looks for unrecorded parts.
    double olderPaid = 0.0;
    double olderDiscount = 0.0;
    double olderAdvance = 0.0;
    QString notes;
    // The first ten characters of the document's date, used as the day of the records written for
    // it.
    QString day;
    int branch = 0;
};

// A missing document is no error: the result is true with *found false, and *out is left as it
// was. False means that the read itself failed.
bool readStored(const QSqlDatabase& db, Kind kind, const QString& id, Stored* out, bool* found, QString* error)
{
    QSqlQuery q(db);
    // Both statements must give the same eleven columns in the same order, because the values are
    // read by position below. Purchases put a literal 0 where sales have tax, applied advance and
    // the older copy's advance.
    q.prepare(kind == Kind::Sale
                  ? QStringLiteral("SELECT COALESCE(total,0), COALESCE(paid,0), COALESCE(tax,0), COALESCE(due_discount,0), "
                                   "COALESCE(advance_applied,0), COALESCE(older_copy_paid,0), "
                                   "COALESCE(older_copy_discount,0), COALESCE(older_copy_advance,0), COALESCE(notes,''), "
                                   "substr(COALESCE(sale_date,''),1,10), COALESCE(branch_id,0) FROM sales WHERE sale_id=?")
                  : QStringLiteral("SELECT COALESCE(total,0), COALESCE(paid,0), 0, COALESCE(due_discount,0), 0, "
                                   "COALESCE(older_copy_paid,0), COALESCE(older_copy_discount,0), 0, COALESCE(notes,''), "
                                   "substr(COALESCE(purchase_date,''),1,10), COALESCE(branch_id,0) FROM purchases "
                                   "WHERE purchase_id=?"));
    q.addBindValue(id);
    if (!q.exec())
        return failWith(error, q);
    *found = q.next();
    if (!*found)
        return true;
    out->total = q.value(0).toDouble();
    out->paid = q.value(1).toDouble();
    out->tax = q.value(2).toDouble();
    out->dueDiscount = q.value(3).toDouble();
    out->advance = q.value(4).toDouble();
    out->olderPaid = q.value(5).toDouble();
    out->olderDiscount = q.value(6).toDouble();
    out->olderAdvance = q.value(7).toDouble();
    out->notes = q.value(8).toString();
    out->day = q.value(9).toString();
    out->branch = q.value(10).toInt();
    return true;
}

// One record to write, under its source.
struct Part
{
    const char* source;
    DueSettlements::Share share;
};

// The order or quotation a sale was converted from, empty when none.
QString conversionSource(const QSqlDatabase& db, const QString& saleId)
{
    // A failed read also gives the empty string, so the caller then treats the sale as not
    // converted. The id is bound twice, once for each half of the UNION.
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT order_id FROM sale_orders WHERE converted_sale=? UNION ALL "
                             "SELECT quotation_id FROM quotations WHERE converted_to=? LIMIT 1"));
    q.addBindValue(saleId);
    q.addBindValue(saleId);
    return q.exec() && q.next() ? q.value(0).toString() : QString();
}

// The installment contract that carries the sale and its down payment.
std::pair<QString, double> downPaymentOf(const QSqlDatabase& db, const QString& saleId)
{
    // With several contracts on one sale the lowest id wins. Deleted contracts and those without a
    // down payment are passed over, and when none is left the result is an empty id and 0.
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT contract_id, COALESCE(down_payment,0) FROM installment_contracts WHERE sale_id=? "
                             "AND deleted_at IS NULL AND COALESCE(down_payment,0)>0 ORDER BY id LIMIT 1"));
    q.addBindValue(saleId);
    if (q.exec() && q.next())
        return {q.value(0).toString(), q.value(1).toDouble()};
    return {};
}

// The old invoice and the return a size exchange's new sale names in its notes, when the
// return is there and took back from that invoice.
std::pair<QString, QString> exchangeOf(const QSqlDatabase& db, const QString& notes)
{
    // The whole note must have this form: "Exchange from S-10 (return R-3)" gives S-10 and R-3,
    // while any text before or after it gives no match.
    static const QRegularExpression pattern(QStringLiteral("^Exchange from (\\S+) \\(return (\\S+)\\)$"));
    const QRegularExpressionMatch m = pattern.match(notes.trimmed());
    if (!m.hasMatch())
        return {};
    // The note is free text, so it counts only when a return with that number really names that
    // invoice. Without this check a typed note could move money between two sales.
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT 1 FROM sale_returns WHERE return_invoice=? AND sale_invoice=?"));
    q.addBindValue(m.captured(2));
    q.addBindValue(m.captured(1));
    if (q.exec() && q.next())
        return {m.captured(1), m.captured(2)};
    return {};
}

// Stops at the first record that fails; those written before it stay until the caller's
// transaction is rolled back. Every part takes the day and branch of the document being taken
// over, also the part written for the old invoice of an exchange.
bool writeParts(const QSqlDatabase& db, Kind kind, const QList<Part>& parts, const Stored& stored, QString* error)
{
    for (const Part& part : parts) {
        if (!DueSettlements::record(db, kind, {part.share}, part.source, QString(), stored.day, stored.branch, error))
            return false;
    }
    return true;
}

} // namespace

// Can be called at any time, as an existing table is left alone. onceAtOpen calls it before its
// work, because noteCorrections writes to this table.
bool ensureSchema(const QSqlDatabase& db)
{
    QSqlQuery q(db);
    return q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS figure_corrections (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                                 "document_type TEXT NOT NULL, document_id TEXT NOT NULL, figure TEXT NOT NULL, "
                                 "stored REAL NOT NULL DEFAULT 0, records REAL NOT NULL DEFAULT 0, "
                                 "corrected_at TEXT DEFAULT (datetime('now','localtime')), "
                                 "dismissed INTEGER NOT NULL DEFAULT 0)"));
}

// Explains the paid amount source by source: advance, down payment, exchange, and last paid into
// no account. Each step takes its part off `unrecorded`, so the order decides which source gets
// the money, and no amount is recorded under two of them. A document that does not exist is a
// success with nothing written. The records, the bases and the old invoice belong together, so a
// caller should have a transaction open.
bool adopt(const QSqlDatabase& db, Kind kind, const QString& documentId, QString* error)
{
    const bool sale = kind == Kind::Sale;
    Stored stored;
    bool found = false;
    if (!readStored(db, kind, documentId, &stored, &found, error))
        return false;
    if (!found)
        return true;
    const DocumentFigures::SaleSums sums = DocumentFigures::documentSums(db, kind, documentId);
    // What the records do not explain. With 500 paid, 300 posted, 100 settled, 50 taken back by
    // returns and nothing from an older copy, the records give 350 and 150 is left. The result is
    // negative when the records hold more than the document; outside the open that is recorded
    // too, so the stored figure stands, while during the open it is left out.
    double unrecorded = cents(stored.paid - (sums.posted + sums.settledPaid - sums.returnedPaid + stored.olderPaid));
    QList<Part> parts;
    const auto add = [&parts](const char* source, const QString& id, double paid, double discount, double advance,
                              const QString& uid) { parts.append({source, {id, paid, discount, advance, uid}}); };
    // A discount or an advance written onto the document by an earlier version, as records.
    const double discount = cents(stored.dueDiscount - sums.settledDiscount - stored.olderDiscount);
    // Only a discount beyond the records is written; when the records hold more, nothing is added.
    // The part carries no paid amount, so `unrecorded` stays as it is.
    if (discount > kCent)
        add(DueSettlements::kCollection, documentId, 0.0, discount, 0.0,
            DueSettlements::fixedUid(DueSettlements::kCollection, documentId, QStringLiteral("stored")));
    if (sale) {
        // An advance is part of what was paid, so it is capped at the paid amount: 200 applied
        // with 50 settled leaves 150, but with only 120 paid the record gets 120.
        const double advance = cents(qMin(stored.advance - sums.settledAdvance - stored.olderAdvance, stored.paid));
        if (advance > kCent) {
            // The source decides the kind of record: an advance that came with an order or
            // quotation is kept apart from one given on the sale itself.
            const QString source = conversionSource(db, documentId);
            const char* of = source.isEmpty() ? DueSettlements::kAdvance : DueSettlements::kOrderAdvance;
            add(of, documentId, advance, 0.0, advance,
                source.isEmpty() ? DueSettlements::fixedUid(DueSettlements::kAdvance, documentId, QStringLiteral("stored"))
                                 : DueSettlements::fixedUid(DueSettlements::kOrderAdvance, documentId, source));
            // The record carries the advance as paid money too, so it must leave the remainder
            // here or the steps below would record it again.
            unrecorded = cents(unrecorded - advance);
        }
        if (unrecorded > kCent) {
            const auto [contract, down] = downPaymentOf(db, documentId);
            // Never more than is still unexplained: with a down payment of 100 and 60 left, 60 is
            // recorded. The rest of the down payment is already covered by other records.
            const double part = cents(qMin(down, unrecorded));
            if (!contract.isEmpty() && part > kCent) {
                add(DueSettlements::kDownPayment, documentId, part, 0.0, 0.0,
                    DueSettlements::fixedUid(DueSettlements::kDownPayment, documentId, contract));
                unrecorded = cents(unrecorded - part);
            }
        }
        if (unrecorded > kCent) {
            // What the exchange carried left the old invoice as it came onto this sale.
            const auto [oldSale, returnNo] = exchangeOf(db, stored.notes);
            // The new sale cannot take over more than its own total: with 100 unexplained on a
            // total of 80, 80 is carried and 20 goes on to the last step.
            const double carried = cents(qMin(unrecorded, stored.total));
            if (!oldSale.isEmpty() && carried > kCent) {
                add(DueSettlements::kExchange, documentId, carried, 0.0, 0.0,
                    DueSettlements::fixedUid(DueSettlements::kExchange, documentId, returnNo));
                // The same amount with the opposite sign on the old invoice, so that the two
                // records add up to zero and the exchange moves money without creating any.
                add(DueSettlements::kExchange, oldSale, -carried, 0.0, 0.0,
                    DueSettlements::fixedUid(DueSettlements::kExchange, oldSale, returnNo));
                unrecorded = cents(unrecorded - carried);
            }
        }
    }
    // Paid at the sale (the purchase) into no account: no posting names it at all.
    if (std::fabs(unrecorded) >= kCent && (!g_atOpen || (unrecorded > 0.0 && std::fabs(sums.posted) < kCent)))
        add(DueSettlements::kUnposted, documentId, unrecorded, 0.0, 0.0,
            DueSettlements::fixedUid(DueSettlements::kUnposted, documentId));
    // The records go in before the old invoice is recomputed below, since that count has to find
    // the negative part.
    if (!writeParts(db, kind, parts, stored, error))
        return false;
    QSqlQuery q(db);
    // The condition on NULL keeps a base that was set before, so a second run cannot move it.
    q.prepare(sale ? QStringLiteral("UPDATE sales SET base_total=?, base_tax=? WHERE sale_id=? AND base_total IS NULL")
                   : QStringLiteral("UPDATE purchases SET base_total=? WHERE purchase_id=? AND base_total IS NULL"));
    // A sale's base is its total before returns lowered it: 900 stored and 100 returned give 1000.
    // A purchase keeps its stored total. The marks are bound in order, and a sale has one more of
    // them for the tax.
    q.addBindValue(cents(stored.total + (sale ? sums.returnedTotal : 0.0)));
    if (sale)
        q.addBindValue(cents(stored.tax + sums.returnedTax));
    q.addBindValue(documentId);
    if (!q.exec())
        return failWith(error, q);
    // The old invoice of an exchange moves by the record written for it.
    for (const Part& part : std::as_const(parts)) {
        // Only parts of another document need this, which here means the old sale of an exchange.
        // That sale may be absent, so "Invoice not found." does not fail the document being taken
        // over.
        if (part.share.documentId != documentId
            && !DocumentFigures::recompute(db, kind, part.share.documentId, nullptr, nullptr, error)
            && error && *error != QLatin1String("Invoice not found."))
            return false;
    }
    return true;
}

// Writes one row for each figure that differs by half a cent or more: 150 stored as paid against
// 100 in the records gives a row "paid", 150, 100. A failure is only logged and never reaches the
// caller, so a missing note cannot undo the correction itself.
void noteCorrections(const QSqlDatabase& db, Kind kind, const QString& documentId,
                     const DocumentFigures::Figures& stored, const DocumentFigures::Figures& records)
{
    const bool sale = kind == Kind::Sale;
    // Purchases have no tax or advance to compare here, so both sides are set to 0 and never give
    // a row.
    const std::pair<const char*, std::pair<double, double>> figures[] = {
        {"total", {stored.total, records.total}},
        {"paid", {stored.paid, records.paid}},
        {"due_discount", {stored.dueDiscount, records.dueDiscount}},
        {"tax", {sale ? stored.tax : 0.0, sale ? records.tax : 0.0}},
        {"advance_applied", {sale ? stored.advanceApplied : 0.0, sale ? records.advanceApplied : 0.0}},
    };
    QSqlQuery q(db);
    for (const auto& [figure, values] : figures) {
        if (std::fabs(values.first - values.second) < kCent)
            continue;
        // The statement is the same for all figures, so when it cannot be prepared the rest are
        // given up too. A row that fails to insert only loses its own figure.
        if (!q.prepare(QStringLiteral("INSERT INTO figure_corrections (document_type, document_id, figure, stored, records) "
                                      "VALUES (?,?,?,?,?)"))) {
            qWarning() << "Could not name a corrected figure:" << q.lastError().text();
            return;
        }
        q.addBindValue(DueSettlements::typeOf(kind));
        q.addBindValue(documentId);
        q.addBindValue(QLatin1String(figure));
        q.addBindValue(cents(values.first));
        q.addBindValue(cents(values.second));
        if (!q.exec())
            qWarning() << "Could not name a corrected figure:" << q.lastError().text();
        else
            qInfo().noquote() << QStringLiteral("%1 %2: %3 %4 put right to %5 by its records")
                                     .arg(DueSettlements::typeOf(kind), documentId, QLatin1String(figure))
                                     .arg(values.first, 0, 'f', 2)
                                     .arg(values.second, 0, 'f', 2);
    }
}

// Newest first and without the dismissed ones. A failed read gives an empty list, which the caller
// cannot tell from having no corrections.
QList<Correction> corrections(const QSqlDatabase& db, int limit)
{
    QList<Correction> out;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT document_type, document_id, figure, stored, records, COALESCE(corrected_at,'') "
                             "FROM figure_corrections WHERE dismissed=0 ORDER BY id DESC LIMIT ?"));
    q.addBindValue(limit);
    if (!q.exec())
        return out;
    while (q.next())
        out.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toDouble(),
                    q.value(4).toDouble(), q.value(5).toString()});
    return out;
}

// The rows stay in the table and are only marked, so the history of corrections is kept. True also
// when there was nothing to dismiss.
bool dismissCorrections(const QSqlDatabase& db)
{
    QSqlQuery q(db);
    return q.exec(QStringLiteral("UPDATE figure_corrections SET dismissed=1 WHERE dismissed=0"));
}

namespace {

// A step the open takes once per file: nothing when its marker is in the settings; else its
// work and its marker in one transaction, rolled back whole when the work fails (it says why
// in `error`), and tried again at the next open.
bool onceAtOpen(const QSqlDatabase& db, const char* marker, const std::function<bool(QSqlQuery& q)>& work,
                QString* error)
{
    // A marker that cannot be read counts as absent, so the step is tried. The work must therefore
    // bear being run on a file where it was already done.
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT 1 FROM settings WHERE key=?"));
    q.addBindValue(QLatin1String(marker));
    if (q.exec() && q.next())
        return true;
    if (!ensureSchema(db))
        return failWith(error, q);
    // Taken before the work, so that a return before the commit leaves neither half of the records
    // nor a marker behind.
    TransactionGuard tx(db);
    if (!tx.isActive()) {
        if (error)
            *error = tx.error();
        return false;
    }
    // The work gets this same query object and may leave it in any state, as it is prepared anew
    // for the marker.
    if (!work(q))
        return false;
    // Written last and in the same transaction, so a marker in the file proves that the whole step
    // went through.
    q.prepare(QStringLiteral("INSERT OR REPLACE INTO settings(key, value) VALUES(?, '1')"));
    q.addBindValue(QLatin1String(marker));
    if (!q.exec())
        return failWith(error, q);
    if (!tx.commit()) {
        if (error)
            *error = tx.error();
        return false;
    }
    return true;
}

} // namespace

// Works in three passes whose order matters. Documents paid into no account get their record in
// bulk, those that still differ from their records are recomputed one by one, and the rest only
// get their base. The last pass touches only rows whose base is still NULL, so bases set by the
// second one stay.
bool settleStoredOnce(const QSqlDatabase& db, QString* error)
{
    return onceAtOpen(db, kMarker, [&db, error](QSqlQuery& q) {
        // The documents whose stored figures may differ from their records: one pass over each
        // table, every sum read through the index of what names the document. The exchanges'
        // new sales come first, so their old invoices move by the records written for them before
        // those are taken over themselves.
        const QString postedTerm = QStringLiteral(
            "COALESCE((SELECT SUM(COALESCE(t.credit,0)-COALESCE(t.debit,0)) FROM account_transactions t "
            "WHERE t.reference=d.%1 AND COALESCE(t.type,'') NOT LIKE '%Return%'),0) "
            "+ COALESCE((SELECT SUM(COALESCE(t.credit,0)-COALESCE(t.debit,0)) FROM account_transactions t "
            "WHERE t.reference>=d.%1||'-' AND t.reference<d.%1||'.' AND COALESCE(t.type,'') NOT LIKE '%Return%'),0)");
        // Gives one row for each document, with zeros when it has no settlement, so each of the
        // three sums can be picked from it by name.
        const QString settledTerm = QStringLiteral(
            "(SELECT COALESCE(SUM(paid_part),0) AS paid, COALESCE(SUM(discount_part),0) AS discount, "
            "COALESCE(SUM(advance_part),0) AS advance FROM due_settlements s WHERE s.document_id=d.%1 "
            "AND s.document_type='%2')");
        // The same sum as the remainder in adopt: 80 paid, 100 posted and 20 lowered by a return
        // give 0, and the sale is not picked. References that extend the number are found by a
        // range: '.' follows '-' in byte order, so from "S-10-" up to "S-10." takes in "S-10-2"
        // but not "S-100". A range can use the index on the reference. The descending sort on the
        // note test puts the exchanges first.
        const QString saleCandidates =
            QStringLiteral("SELECT d.sale_id FROM sales d WHERE d.base_total IS NULL AND ("
                           "ABS(COALESCE(d.paid,0) - COALESCE(d.older_copy_paid,0) - (%1) - (SELECT paid FROM %2) "
                           "+ COALESCE((SELECT SUM(sale_paid_lowered) FROM sale_returns r WHERE r.sale_invoice=d.sale_id),0)) "
                           ">= 0.005 "
                           "OR ABS(COALESCE(d.due_discount,0) - COALESCE(d.older_copy_discount,0) - (SELECT discount FROM %2)) "
                           ">= 0.005 "
                           "OR ABS(COALESCE(d.advance_applied,0) - COALESCE(d.older_copy_advance,0) - (SELECT advance FROM %2)) "
                           ">= 0.005) ORDER BY (COALESCE(d.notes,'') LIKE 'Exchange from %') DESC, d.id")
                .arg(postedTerm.arg(QStringLiteral("sale_id")), settledTerm.arg(QStringLiteral("sale_id"), QStringLiteral("sale")));
        // The posted sum is added here, not taken off: it is credit less debit, and paying a
        // supplier is a debit. 100 paid with a debit of 100 gives 100 + (-100) = 0. Purchases have
        // no advance to test.
        const QString purchaseCandidates =
            QStringLiteral("SELECT d.purchase_id FROM purchases d WHERE d.base_total IS NULL AND ("
                           "ABS(COALESCE(d.paid,0) - COALESCE(d.older_copy_paid,0) + (%1) - (SELECT paid FROM %2) "
                           "+ COALESCE((SELECT SUM(purchase_paid_lowered) FROM purchase_returns r "
                           "WHERE r.purchase_invoice=d.purchase_id),0)) >= 0.005 "
                           "OR ABS(COALESCE(d.due_discount,0) - COALESCE(d.older_copy_discount,0) - (SELECT discount FROM %2)) "
                           ">= 0.005) ORDER BY d.id")
                .arg(postedTerm.arg(QStringLiteral("purchase_id")),
                     settledTerm.arg(QStringLiteral("purchase_id"), QStringLiteral("purchase")));
        // The documents paid into no account, which no record names at all (no posting, return,
        // settlement, contract, conversion or exchange), take their record in one statement each
        // kind; they are most of what a file of an earlier version holds.
        const QString unpostedSales = QStringLiteral(
            "INSERT INTO due_settlements (sync_uid, document_type, document_id, paid_part, source, settled_on, branch_id) "
            "SELECT 'unp-' || lower(hex(d.sale_id || '|')), 'sale', d.sale_id, ROUND(COALESCE(d.paid,0)-COALESCE(d.older_copy_paid,0),2), "
            "'unposted', substr(COALESCE(d.sale_date,''),1,10), COALESCE(d.branch_id,0) FROM sales d "
            "WHERE d.base_total IS NULL AND COALESCE(d.paid,0)-COALESCE(d.older_copy_paid,0) >= 0.005 "
            "AND COALESCE(d.advance_applied,0)=0 AND COALESCE(d.due_discount,0)=0 "
            "AND COALESCE(d.notes,'') NOT LIKE 'Exchange from %' "
            "AND NOT EXISTS (SELECT 1 FROM account_transactions t WHERE t.reference=d.sale_id) "
            "AND NOT EXISTS (SELECT 1 FROM account_transactions t WHERE t.reference>=d.sale_id||'-' AND t.reference<d.sale_id||'.') "
            "AND NOT EXISTS (SELECT 1 FROM due_settlements s WHERE s.document_id=d.sale_id AND s.document_type='sale') "
            "AND NOT EXISTS (SELECT 1 FROM sale_returns r WHERE r.sale_invoice=d.sale_id) "
            "AND NOT EXISTS (SELECT 1 FROM installment_contracts c WHERE c.sale_id=d.sale_id) "
            "AND NOT EXISTS (SELECT 1 FROM sale_orders o WHERE o.converted_sale=d.sale_id) "
            "AND NOT EXISTS (SELECT 1 FROM quotations o WHERE o.converted_to=d.sale_id)");
        // One NOT EXISTS for each kind of record that could name the purchase; any hit leaves it
        // to the pass that goes document by document. The uid depends on the number alone: P1
        // gives 'unp-50317c', the hex of "P1|" in lower case.
        const QString unpostedPurchases = QStringLiteral(
            "INSERT INTO due_settlements (sync_uid, document_type, document_id, paid_part, source, settled_on, branch_id) "
            "SELECT 'unp-' || lower(hex(d.purchase_id || '|')), 'purchase', d.purchase_id, "
            "ROUND(COALESCE(d.paid,0)-COALESCE(d.older_copy_paid,0),2), 'unposted', substr(COALESCE(d.purchase_date,''),1,10), "
            "COALESCE(d.branch_id,0) FROM purchases d "
            "WHERE d.base_total IS NULL AND COALESCE(d.paid,0)-COALESCE(d.older_copy_paid,0) >= 0.005 "
            "AND COALESCE(d.due_discount,0)=0 "
            "AND NOT EXISTS (SELECT 1 FROM account_transactions t WHERE t.reference=d.purchase_id) "
            "AND NOT EXISTS (SELECT 1 FROM account_transactions t WHERE t.reference>=d.purchase_id||'-' "
            "AND t.reference<d.purchase_id||'.') "
            "AND NOT EXISTS (SELECT 1 FROM due_settlements s WHERE s.document_id=d.purchase_id AND s.document_type='purchase') "
            "AND NOT EXISTS (SELECT 1 FROM purchase_returns r WHERE r.purchase_invoice=d.purchase_id)");
        // The statement for sales names installment_contracts and would fail in a file without
        // that table. Both bulk inserts are then skipped, and the same documents come up as
        // candidates below, which is slower.
        const bool hasContracts = q.exec(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type='table' AND "
                                                        "name='installment_contracts'"))
            && q.next();
        if (hasContracts && (!q.exec(unpostedSales) || !q.exec(unpostedPurchases))) {
            return failWith(error, q);
        }
        g_atOpen = true;
        // Clears the flag on every way out, errors included. Left set, it would make adopt drop
        // remainders of documents taken over later, which should be kept as stored.
        const auto notAtOpen = qScopeGuard([] { g_atOpen = false; });
        // The candidate queries run only now, after the bulk inserts: a document that just got its
        // record is explained by it and no longer comes up.
        for (const auto& [kind, sql] : {std::pair<Kind, QString>{Kind::Sale, saleCandidates},
                                        std::pair<Kind, QString>{Kind::Purchase, purchaseCandidates}}) {
            // The ids are collected first, so the read is over before recompute starts to write to
            // the tables it reads from.
            QStringList ids;
            if (!q.exec(sql)) {
                return failWith(error, q);
            }
            while (q.next())
                ids.append(q.value(0).toString());
            for (const QString& id : std::as_const(ids)) {
                QString why;
                // A document that is not found is passed over. Any other error ends the step, and
                // everything done so far is rolled back with it.
                if (!DocumentFigures::recompute(db, kind, id, nullptr, nullptr, &why) && why != QLatin1String("Invoice not found.")) {
                    if (error)
                        *error = why;
                    return false;
                }
            }
        }
        // Every other document's figures are its records' already: it only gets its base.
        const bool ok =
            q.exec(QStringLiteral("UPDATE sales SET base_total=ROUND(COALESCE(total,0)+COALESCE((SELECT SUM(sale_total_lowered) "
                                  "FROM sale_returns r WHERE r.sale_invoice=sales.sale_id),0),2), "
                                  "base_tax=ROUND(COALESCE(tax,0)+COALESCE((SELECT SUM(sale_tax_lowered) FROM sale_returns r "
                                  "WHERE r.sale_invoice=sales.sale_id),0),2) WHERE base_total IS NULL"))
            && q.exec(QStringLiteral("UPDATE purchases SET base_total=COALESCE(total,0) WHERE base_total IS NULL"));
        if (!ok) {
            return failWith(error, q);
        }
        return true;
    }, error);
}

// Puts the returns right first, then recomputes each document they name and notes what moved.
// `moved` may be null. It is filled while the work goes on, before the commit, so its content
// counts only when the result is true.
bool recountReturnsOnce(const QSqlDatabase& db, QList<std::pair<Kind, QString>>* moved, QString* error)
{
    return onceAtOpen(db, kRefundsWholeMarker, [&db, moved, error](QSqlQuery& q) {
        // What it reads is the returns, a small part of a shop's documents, each through its own
        // number's index.
        for (const auto& [kind, sql] :
             {std::pair{Kind::Sale, QStringLiteral("SELECT return_invoice, sale_invoice FROM sale_returns ORDER BY id")},
              std::pair{Kind::Purchase,
                        QStringLiteral("SELECT return_invoice, purchase_invoice FROM purchase_returns ORDER BY id")}}) {
            if (!q.exec(sql))
                return failWith(error, q);
            QStringList returns;
            QStringList documents;
            // Several returns can name one document, which is recomputed once: returns R1 and R2
            // of S1 and R3 of S2 give three returns but only S1 and S2.
            QSet<QString> seen;
            while (q.next()) {
                returns.append(q.value(0).toString());
                const QString document = q.value(1).toString();
                if (!seen.contains(document)) {
                    seen.insert(document);
                    documents.append(document);
                }
            }
            // Closes the read before the returns it went over are written to.
            q.finish();
            // All returns of a kind come before its documents, or a document with two returns
            // could be counted with one of them still holding its old amounts.
            for (const QString& returnNo : std::as_const(returns)) {
                QString why;
                const bool counted = kind == Kind::Sale ? ReturnLowered::putRightSaleReturn(db, returnNo, &why)
                                                        : ReturnLowered::putRightPurchaseReturn(db, returnNo, &why);
                // A return whose document is gone lowers nothing here.
                if (!counted && !why.isEmpty()) {
                    if (error)
                        *error = why;
                    return false;
                }
            }
            for (const QString& id : std::as_const(documents)) {
                // The figures are read before recompute replaces them, as the note needs both the
                // old and the new ones.
                Stored held;
                bool found = false;
                if (!readStored(db, kind, id, &held, &found, error))
                    return false;
                if (!found)
                    continue;
                DocumentFigures::Figures before;
                before.total = held.total;
                before.paid = held.paid;
                before.tax = held.tax;
                before.dueDiscount = held.dueDiscount;
                before.advanceApplied = held.advance;
                DocumentFigures::Figures after;
                bool changed = false;
                QString why;
                // The row was found just above, so here even "Invoice not found." counts as a
                // failure and ends the step.
                if (!DocumentFigures::recompute(db, kind, id, &after, &changed, &why)) {
                    if (error)
                        *error = why;
                    return false;
                }
                // An unchanged document gets no note and is not reported to the caller.
                if (!changed)
                    continue;
                noteCorrections(db, kind, id, before, after);
                if (moved)
                    moved->append({kind, id});
            }
        }
        return true;
    }, error);
}

} // namespace StoredFigures
