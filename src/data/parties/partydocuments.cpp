/*
 * Reads the documents of a customer or supplier: whole lists, dated pages, due payments and sums
 * of returns, limited to the branches that the database manager's filter lets through. The central
 * method is listingPage, which the page methods and duePaymentsIn feed with a Listing naming the
 * table, party condition, date column and order. It counts the rows, lets the caller's Window
 * choose an offset and limit from that count, and then reads just that page. Dates may be stored
 * in more than one text form, so it places the rows not dated year first separately and merges
 * them in. Failed reads give empty results; payPurchaseDue alone goes on to settle a due.
 */
#include "data/parties/partydocuments.h"

#include "data/databasemanager.h"
#include "data/parties/partyledger.h"
#include "data/parties/partymonthsums.h"
#include "data/purchases/purchasedues.h"
#include "data/stock/stocksql.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <limits>

namespace {

// `sql` must hold exactly one positional marker, since the party id is the one value bound. A
// failed statement gives the same empty list as a party without rows, and is not logged.
QList<QVariantMap> partyDocRows(const QString& sql, const QString& partyId)
{
    QList<QVariantMap> rows;
    if (partyId.isEmpty())
        return rows;
    QSqlQuery q(DatabaseManager::instance().database());
    if (!q.prepare(sql))
        return rows;
    q.addBindValue(partyId);
    if (!q.exec())
        return rows;
    while (q.next())
        rows.append(StockSql::rowMap(q));
    return rows;
}

// Runs `sql` with `binds`; false (logged) when it fails.
bool listingRun(QSqlQuery& q, const QString& sql, const QVariantList& binds)
{
    // Qt wants this set before the statement is prepared. The rows are then not cached, so callers
    // may walk the result with next() alone, never backwards.
    q.setForwardOnly(true);
    if (q.prepare(sql)) {
        for (const QVariant& v : binds)
            q.addBindValue(v);
        if (q.exec())
            return true;
    }
    qWarning().noquote() << "Could not read a party's list:" << q.lastError().text();
    return false;
}


// The quotes belong to the text, as it is pasted into the SQL as a literal. The trailing star lets
// a time follow: '2024-03-05 10:00' matches and '05/03/2024' does not. Digits are checked by
// place, not as a real date.
const QString kListingYearFirst = QStringLiteral("'[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]*'");

// The columns are tied to the alias `a`, so any query using them must name its table so. The
// COALESCE calls spare readers a NULL text or amount.
QString salesColumns()
{
    return QStringLiteral("a.id, a.sale_id, a.customer_id, COALESCE(a.customer_name,'') AS customer_name, "
                          "COALESCE(a.customer_phone,'') AS customer_phone, a.sale_date, COALESCE(a.total,0) AS total, "
                          "COALESCE(a.paid,0) AS paid, COALESCE(a.due_discount,0) AS due_discount, "
                          "COALESCE(a.advance_applied,0) AS advance_applied, "
                          "COALESCE(a.payment_method,'') AS payment_method, COALESCE(a.notes,'') AS notes");
}

QString purchaseColumns()
{
    return QStringLiteral("a.id, a.purchase_id, a.supplier_id, COALESCE(a.supplier_name,'') AS supplier_name, "
                          "COALESCE(a.supplier_phone,'') AS supplier_phone, a.purchase_date, "
                          "COALESCE(a.invoice_no,'') AS invoice_no, COALESCE(a.total,0) AS total, "
                          "COALESCE(a.paid,0) AS paid, COALESCE(a.due_discount,0) AS due_discount, "
                          "COALESCE(a.payment_method,'') AS payment_method, COALESCE(a.notes,'') AS notes");
}

bool partyDocFail(QString* err, const QString& text)
{
    if (err)
        *err = text;
    return false;
}

} // namespace

QList<QVariantMap> PartyDocuments::customerSales(const QString& customerId)
{
    // The party first: the (customer_id, branch_id) index finds the customer's sales, so
    // the cost is the customer's, never the whole sales book.
    return partyDocRows(QStringLiteral("SELECT ") + salesColumns() + QStringLiteral(" FROM sales a WHERE a.customer_id=?")
                            + DatabaseManager::instance().branchFilterSql(QStringLiteral("a"))
                            + QStringLiteral(" ORDER BY a.sale_date DESC, a.id DESC"),
                        customerId);
}

// Ordered by id, not by purchase date, so the latest entered comes first; supplierPurchasesPage
// keeps the same order.
QList<QVariantMap> PartyDocuments::supplierPurchases(const QString& supplierId)
{
    return partyDocRows(QStringLiteral("SELECT ") + purchaseColumns()
                            + QStringLiteral(" FROM purchases a WHERE a.supplier_id=?")
                            + DatabaseManager::instance().branchFilterSql(QStringLiteral("a"))
                            + QStringLiteral(" ORDER BY a.id DESC"),
                        supplierId);
}

PartyDocuments::Page PartyDocuments::listingPage(const Listing& listing, const QVariantList& party, const QDate& from,
                                                 const QDate& to, int offset, int limit)
{
    // A fixed window ignores the count it is told. An offset past the end is clamped later and
    // gives an empty page with the true total.
    return listingPage(listing, party, from, to, [offset, limit](int) { return std::pair<int, int>(offset, limit); });
}

// The list is treated as two ordered runs: rows dated year first, which SQL can filter and page by
// text, and odd rows, whose day has to be read in code. Each odd row gets its final position by
// counting the year-first rows ahead of it. The page is then cut from the combined positions, so
// just the rows it needs are read in full.
PartyDocuments::Page PartyDocuments::listingPage(const Listing& listing, const QVariantList& party, const QDate& from,
                                                 const QDate& to, const Window& window)
{
    // A read that ends early (no party, a failed statement) still tells the caller a count,
    // so a pager shows an empty list rather than the last one's pages.
    struct Told
    {
        const Window& window;
        bool done = false;
        std::pair<int, int> operator()(int total)
        {
            // Marked before the call, so the destructor does not report a second count of 0 after
            // the real one.
            done = true;
            return window(total);
        }
        ~Told()
        {
            if (!done)
                window(0);
        }
    } told{window};
    Page out;
    // One blank value is enough to refuse, as it would match documents that have no party.
    if (party.isEmpty() || std::any_of(party.cbegin(), party.cend(), [](const QVariant& v) {
            return v.toString().trimmed().isEmpty();
        }))
        return out;
    QSqlDatabase db = DatabaseManager::instance().database();
    const QString& a = listing.alias;
    const QString& d = listing.dateColumn;
    // Shared by the counts, the search for odd rows and the page itself, so that all see the same
    // set. The party's markers are the first in it, which is why each bind list starts with the
    // party values; `extra` gets no binds and must hold no markers.
    const QString where = QStringLiteral(" FROM ") + listing.table + QStringLiteral(" WHERE ") + listing.party
                        + DatabaseManager::instance().branchFilterSql(a) + listing.extra;
    // The id breaks ties between equal dates. Without it the positions counted below and the order
    // of the page could disagree.
    const QString order = !listing.byDate ? QStringLiteral(" ORDER BY %1.id DESC").arg(a)
                        : listing.ascending ? QStringLiteral(" ORDER BY %1, %2.id").arg(d, a)
                                            : QStringLiteral(" ORDER BY %1 DESC, %2.id DESC").arg(d, a);
    // Both ends are needed: with one of them missing or invalid, no date filter applies and all
    // the party's rows form a single run.
    const bool ranged = from.isValid() && to.isValid();


    // The others (day first, or no readable date), each with its place among the year-first
    // rows: those that come before it in the list's order.
    struct Odd
    {
        qint64 id = 0;
        qint64 at = 0;
    };
    QList<Odd> odd;
    QSqlQuery q(db);
    bool othersKept = true;
    // The kept count replaces a scan of the party's rows for odd dates. It takes the first party
    // value as the party id, so a listing with a kept kind must put the id first. The count
    // ignores `extra`, which does no harm: if the party has no odd rows at all, a narrower list
    // has none either.
    if (ranged && !listing.keptKind.isEmpty() && PartyMonthSums::ready(db)) {
        // One kept row per branch: none under "" means every row of the party is dated year first.
        if (!listingRun(q,
                        QStringLiteral("SELECT COALESCE(SUM(m.row_count),0) FROM party_month_sums m WHERE m.kind = ? "
                                       "AND m.party_id = %1 AND m.month = ''")
                                .arg(listing.keptKey)
                            + DatabaseManager::instance().branchFilterSql(QStringLiteral("m")),
                        {listing.keptKind, party.constFirst()})
            || !q.next())
            return {};
        othersKept = q.value(0).toLongLong() != 0;
    }
    // The rows stored year first, taken by their date as text off the index (when the party
    // has no others, every row is).
    QString yearFirst;
    QVariantList yearBinds = party;
    // Year-first text sorts like the dates themselves, so plain comparison works. The end is the
    // day after `to`, exclusive: for 31 March the bound is '2024-04-01', which still takes in
    // '2024-03-31 18:00'.
    if (ranged) {
        yearFirst = QStringLiteral(" AND %1 >= ? AND %1 < ?").arg(d);
        if (othersKept)
            yearFirst += QStringLiteral(" AND %1 GLOB %2").arg(d, kListingYearFirst);
        yearBinds << from.toString(Qt::ISODate) << to.addDays(1).toString(Qt::ISODate);
    }
    if (ranged && othersKept) {
        // COALESCE matters here: NULL GLOB is NULL, and so is its negation, so rows without a date
        // would drop out of both runs. The rows come in list order, which the position count below
        // relies on.
        if (!listingRun(q, QStringLiteral("SELECT %1.id, %2").arg(a, d) + where
                               + QStringLiteral(" AND NOT (COALESCE(%1,'') GLOB %2)").arg(d, kListingYearFirst) + order,
                        party))
            return {};
        QList<std::pair<qint64, QVariant>> found;
        while (q.next()) {
            const QVariant date = q.value(1);
            const QDate day = PartyLedger::rowDay(date.toString());
            // A row whose day cannot be read is kept in any range, so that it stays visible
            // instead of vanishing from every dated list.
            if (!day.isValid() || (day >= from && day <= to))
                found.append({q.value(0).toLongLong(), date});
        }
        for (qsizetype i = 0; i < found.size(); ++i) {
            Odd o;
            o.id = found.at(i).first;
            const QVariant& date = found.at(i).second;
            QString before;
            QVariantList binds = yearBinds;
            if (!listing.byDate) {
                // The list runs from the highest id down, so the rows ahead are those with a
                // greater id.
                before = QStringLiteral(" AND %1.id > ?").arg(a);
                binds << o.id;
            } else if (date.isNull()) {
                // No date at all: after every dated row newest first, before them oldest first.
                before = listing.ascending ? QStringLiteral(" AND 0") : QString();
            } else {
                // Mirrors the ORDER BY as a pair comparison. The stored text is bound, not the
                // parsed day, because the SQL sorts by text: newest first, '05/03/2024' comes
                // after all the rows that begin with 2024.
                before = QStringLiteral(" AND (%1, %2.id) %3 (?, ?)").arg(d, a, listing.ascending ? QStringLiteral("<") : QStringLiteral(">"));
                binds << date << o.id;
            }
            QSqlQuery c(db);
            if (!listingRun(c, QStringLiteral("SELECT COUNT(*)") + where + yearFirst + before, binds) || !c.next())
                return {};
            // Year-first rows ahead plus odd rows ahead. If two odd rows both have 2 year-first
            // rows before them, they take places 2 and 3. Places therefore rise strictly along the
            // list.
            o.at = c.value(0).toLongLong() + i;
            odd.append(o);
        }
    }
    if (!listingRun(q, QStringLiteral("SELECT COUNT(*)") + where + yearFirst, yearBinds) || !q.next())
        return {};
    const qint64 yearCount = q.value(0).toLongLong();
    const qint64 total = yearCount + odd.size();
    out.total = int(std::min<qint64>(total, std::numeric_limits<int>::max()));
    // The count is known before the window is asked, so a caller can pick its page from it, such
    // as the last one. A limit of 0 or less asks for the count alone.
    const auto [offset, limit] = told(out.total);
    if (limit <= 0)
        return out;

    const qint64 first = std::clamp<qint64>(offset, 0, total);
    // Added in 64 bits, so the largest int as a limit, which duePaymentsIn passes, does not
    // overflow.
    const qint64 end = std::min<qint64>(total, first + limit);
    qint64 oddBefore = 0;
    QList<qint64> oddOnPage;
    for (const Odd& o : std::as_const(odd)) {
        if (o.at < first)
            ++oddBefore;
        else if (o.at < end)
            oddOnPage << o.id;
    }
    // Say 7 year-first rows and odd rows at 1, 4 and 8, with offset 3 and limit 4. The page covers
    // places 3 to 6, one odd row lies before it and one on it, so 3 year-first rows are read from
    // offset 3 - 1 = 2.
    const qint64 yearOnPage = (end - first) - oddOnPage.size();
    QList<QVariantMap> yearRows;
    if (yearOnPage > 0) {
        // The page's rows picked off the index first, then read: the rows skipped are never
        // read from the table.
        QVariantList binds = yearBinds;
        binds << yearOnPage << (first - oddBefore);
        // The order is given twice: inside, it decides which ids the limit takes; outside, it
        // sorts the rows, since IN promises no order. LIMIT and OFFSET are bound last, after the
        // markers of the shared condition.
        if (!listingRun(q,
                        QStringLiteral("SELECT ") + listing.columns + QStringLiteral(" FROM ") + listing.table
                            + QStringLiteral(" WHERE %1.id IN (SELECT %1.id").arg(a) + where + yearFirst + order
                            + QStringLiteral(" LIMIT ? OFFSET ?)") + order,
                        binds))
            return {};
        while (q.next())
            yearRows.append(StockSql::rowMap(q));
    }
    QHash<qint64, QVariantMap> oddRows;
    for (qint64 id : std::as_const(oddOnPage)) {
        if (!listingRun(q, QStringLiteral("SELECT ") + listing.columns + QStringLiteral(" FROM ") + listing.table
                               + QStringLiteral(" WHERE %1.id = ?").arg(a),
                        {id})
            || !q.next())
            return {};
        oddRows.insert(id, StockSql::rowMap(q));
    }
    qsizetype nextYear = 0;
    qsizetype nextOdd = 0;
    // Filtered by the same bounds and in the same order as oddOnPage, so one index serves both
    // lists.
    QList<qint64> oddAt;
    for (const Odd& o : std::as_const(odd)) {
        if (o.at >= first && o.at < end)
            oddAt << o.at;
    }
    // Walks the places of the page and takes the odd row where one belongs, otherwise the next
    // year-first row. In the example above the result is year, odd, year, year.
    for (qint64 at = first; at < end; ++at) {
        if (nextOdd < oddAt.size() && oddAt.at(nextOdd) == at)
            out.rows.append(oddRows.value(oddOnPage.at(nextOdd++)));
        else if (nextYear < yearRows.size())
            out.rows.append(yearRows.at(nextYear++));
    }
    return out;
}

namespace {

// The party's documents of `table` ("sales" / "purchases") as its ledger tabs list them.
PartyDocuments::Listing documentListing(const char* table, const QString& columns, const char* party, const char* date,
                                        const char* kind, bool paidOnly)
{
    PartyDocuments::Listing listing;
    listing.table = QLatin1String(table) + QStringLiteral(" a");
    listing.alias = QStringLiteral("a");
    listing.columns = columns;
    listing.party = QStringLiteral("a.%1 = ?").arg(QLatin1String(party));
    listing.dateColumn = QStringLiteral("a.") + QLatin1String(date);
    listing.keptKind = QLatin1String(kind);
    // Starts with its own AND because it is appended straight to the condition. With it, documents
    // paid less than a cent are left out of the rows and the total alike.
    if (paidOnly)
        listing.extra = QStringLiteral(" AND COALESCE(a.paid,0) >= 0.01");
    return listing;
}

} // namespace

// The two forms must build the same listing, or the total and the rows would depend on which one a
// caller used.
PartyDocuments::Page PartyDocuments::customerSalesPage(const QString& customerId, const QDate& from, const QDate& to,
                                                       int offset, int limit, bool paidOnly)
{
    return listingPage(documentListing("sales", salesColumns(), "customer_id", "sale_date", "customer", paidOnly),
                       {customerId}, from, to, offset, limit);
}

PartyDocuments::Page PartyDocuments::customerSalesPage(const QString& customerId, const QDate& from, const QDate& to,
                                                       const Window& window, bool paidOnly)
{
    return listingPage(documentListing("sales", salesColumns(), "customer_id", "sale_date", "customer", paidOnly),
                       {customerId}, from, to, window);
}

PartyDocuments::Page PartyDocuments::supplierPurchasesPage(const QString& supplierId, const QDate& from,
                                                           const QDate& to, int offset, int limit, bool paidOnly)
{
    // Forwards to the other form, so the switch to id order is made in one place.
    return supplierPurchasesPage(
        supplierId, from, to, [offset, limit](int) { return std::pair<int, int>(offset, limit); }, paidOnly);
}

PartyDocuments::Page PartyDocuments::supplierPurchasesPage(const QString& supplierId, const QDate& from,
                                                           const QDate& to, const Window& window, bool paidOnly)
{
    Listing listing =
        documentListing("purchases", purchaseColumns(), "supplier_id", "purchase_date", "supplier", paidOnly);
    listing.byDate = false;
    return listingPage(listing, {supplierId}, from, to, window);
}

// Any kind other than customer or supplier, after trimming and lowering, gives an empty list. The
// condition has two markers, so the type is bound before the id. The limit is the largest int,
// which asks for the whole range as one page.
QList<QVariantMap> PartyDocuments::duePaymentsIn(const QString& kind, const QString& partyId, const QDate& from,
                                                 const QDate& to)
{
    const QString type = kind.trimmed().toLower();
    if (type != QLatin1String("customer") && type != QLatin1String("supplier"))
        return {};
    Listing listing;
    listing.table = QStringLiteral("partner_due_payments a");
    listing.alias = QStringLiteral("a");
    listing.columns = QStringLiteral("a.id, a.amount, a.discount, a.opening_applied, a.payment_date, "
                                     "a.payment_method, a.reference");
    listing.party = QStringLiteral("a.partner_type = ? AND a.partner_id = ?");
    listing.dateColumn = QStringLiteral("a.payment_date");
    listing.ascending = true;
    return listingPage(listing, {type, partyId}, from, to, 0, std::numeric_limits<int>::max()).rows;
}

// Returns the amounts by document number, adding up several returns against one: 40 and 25 give
// 65. Documents without a return have no entry. A query that fails adds nothing, so the sums can
// then be partial.
QHash<QString, double> PartyDocuments::supplierReturnsAgainst(const QString& supplierId, const QString& materialName,
                                                              const QStringList& documents)
{
    QHash<QString, double> sums;
    if (supplierId.trimmed().isEmpty() || documents.isEmpty())
        return sums;
    DatabaseManager& dm = DatabaseManager::instance();
    QStringList marks;
    for (qsizetype i = 0; i < documents.size(); ++i)
        marks << QStringLiteral("?");
    const QString in = marks.join(QLatin1Char(','));
    // Binds the party first and then the documents, so both statements must place the party's
    // marker ahead of the IN list.
    const auto add = [&](const QString& sql, const QVariant& party) {
        QVariantList binds{party};
        for (const QString& doc : documents)
            binds << doc;
        QSqlQuery q(dm.database());
        if (!listingRun(q, sql, binds))
            return;
        while (q.next())
            sums[q.value(0).toString().trimmed()] += q.value(1).toDouble();
    };
    // As the statement shows them: a purchase return whose purchase (by id or invoice
    // number) is in the return's branch, a material return whose purchase is.
    add(QStringLiteral("SELECT r.purchase_invoice, COALESCE(r.total_amount,0) FROM purchase_returns r "
                       "WHERE r.supplier_id = ? AND r.purchase_invoice IN (%1) %2 "
                       "AND (EXISTS (SELECT 1 FROM purchases px WHERE px.purchase_id = r.purchase_invoice "
                       "AND px.branch_id = r.branch_id) OR EXISTS (SELECT 1 FROM purchases py "
                       "WHERE py.invoice_no = r.purchase_invoice AND py.branch_id = r.branch_id))")
            .arg(in, dm.branchFilterSql(QStringLiteral("r"))),
        supplierId);
    // Material returns are matched by supplier name, ignoring case and outer spaces, so a blank
    // name skips them. They count net of money already refunded: 100 returned with 30 refunded
    // adds 70.
    if (!materialName.trimmed().isEmpty())
        add(QStringLiteral("SELECT r.purchase_no, COALESCE(r.total_amount,0) - COALESCE(r.refund_amount,0) "
                           "FROM mfg_purchase_returns r WHERE LOWER(TRIM(r.supplier)) = LOWER(TRIM(?)) "
                           "AND r.purchase_no IN (%1) %2 AND EXISTS (SELECT 1 FROM mfg_purchases mp "
                           "WHERE mp.purchase_no = r.purchase_no AND mp.branch_id = r.branch_id)")
                .arg(in, dm.branchFilterSql(QStringLiteral("r"))),
            materialName);
    return sums;
}

// Unlike supplierReturnsAgainst, this does not ask whether the purchase exists, and leaves
// material returns out.
QHash<QString, double> PartyDocuments::supplierReturnsByDocument(const QString& supplierId)
{
    QHash<QString, double> sums;
    const QList<QVariantMap> rows = partyDocRows(
        QStringLiteral("SELECT TRIM(purchase_invoice) AS doc, COALESCE(SUM(total_amount),0) AS amount "
                       "FROM purchase_returns WHERE supplier_id=?")
            + DatabaseManager::instance().branchFilterSql() + QStringLiteral(" GROUP BY TRIM(purchase_invoice)"),
        supplierId);
    for (const QVariantMap& row : rows) {
        const QString doc = row.value(QStringLiteral("doc")).toString().trimmed();
        // Returns that name no document are left out. Adding rather than assigning matters because
        // SQL TRIM strips spaces only, while trimmed() strips other whitespace too, so two groups
        // can end up under one key.
        if (!doc.isEmpty())
            sums[doc] += row.value(QStringLiteral("amount")).toDouble();
    }
    return sums;
}

QList<QVariantMap> PartyDocuments::customerSaleReturns(const QString& customerId)
{
    return partyDocRows(
        QStringLiteral("SELECT id, return_invoice, sale_invoice, customer_id, customer_name, customer_phone, "
                       "return_date, reason, refund_method, COALESCE(refund_amount,0) AS refund_amount, "
                       "COALESCE(total_amount,0) AS total_amount, COALESCE(store_credit,0) AS store_credit, "
                       "COALESCE(due_adjust,0) AS due_adjust, notes, created_at, branch_id FROM sale_returns "
                       "WHERE customer_id=?")
            + DatabaseManager::instance().branchFilterSql() + QStringLiteral(" ORDER BY id DESC"),
        customerId);
}

// An account is demanded only when money moves: an amount of 0 with a discount of 50 goes through
// with account 0. The settlement itself and its other checks are left to PurchaseDues, whose
// result is passed back unchanged.
bool PartyDocuments::payPurchaseDue(const QString& purchaseId, double amount, const QString& method, double discount,
                                    int accountId, const QString& paymentDate, const QString& description,
                                    QString* err)
{
    if (amount > 0.009 && accountId < 1)
        return partyDocFail(err, QStringLiteral("Select a valid account and amount."));
    return PurchaseDues::settlePurchaseDue(purchaseId, amount, method, discount, accountId, paymentDate, description,
                                           err);
}
