/*
 * Builds the statements of customers and suppliers by reading documents, opening balances,
 * payments and advances through SQL unions, then lists their payments and sums up material
 * purchases and stock. A statement takes one path: rows of a date slice are gathered, put in order
 * by sortRows and only then given a running balance by runBalances, since each balance rests on
 * the rows before it. Debit and credit change roles between the sides: what a customer owes is a
 * debit, what is owed to a supplier is a credit. The reads share the DatabaseManager's connection
 * and its branch filter. Placeholders are positional, so SQL text and its list of bound values
 * must grow in the same order.
 */
#include "data/parties/partyledger.h"
#include "data/manufacturing/mfgstock.h"

#include "core/documentdue.h"

#include "data/databasemanager.h"
#include "data/parties/duehelpers.h"
#include "data/parties/partyadvances.h"
#include "data/parties/partydocuments.h"
#include "data/parties/partyledger_p.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

namespace {

DatabaseManager& ledgerDm()
{
    return DatabaseManager::instance();
}

// The returned condition is spliced in behind an existing WHERE term and no value is bound for it,
// so callers leave it out when counting placeholders.
QString ledgerBranch(const QString& alias)
{
    return ledgerDm().branchFilterSql(alias);
}

// Values go to the placeholders by position, so `binds` must follow the order of the question
// marks in the finished text. On false the error stays in `q`, where the caller can still read it.
bool ledgerRun(QSqlQuery& q, const QString& sql, const QVariantList& binds)
{
    if (!q.prepare(sql))
        return false;
    for (const QVariant& v : binds)
        q.addBindValue(v);
    return q.exec();
}

// The statement's own columns, in the order every part of a ledger union selects them.
QVariantMap ledgerRowFromQuery(const QSqlQuery& q, const QStringList& keys)
{
    QVariantMap row;
    // Columns are taken by position, not by name. Whatever the statement selects after the last
    // key, such as the `src` and `rid` used for ordering, is left out of the row.
    for (int i = 0; i < keys.size(); ++i)
        row.insert(keys.at(i), q.value(i));
    return row;
}

// A row's debit and credit as numbers, its description, and the balance after it.
void finishLedgerRow(QVariantMap& row, double& balance, bool owedIsCredit)
{
    const double debit = row.value(QStringLiteral("debit")).toDouble();
    const double credit = row.value(QStringLiteral("credit")).toDouble();
    // Written back as doubles because the SQL may have given an integer literal 0 or a null, which
    // becomes 0.0.
    row.insert(QStringLiteral("debit"), debit);
    row.insert(QStringLiteral("credit"), credit);
    // From a supplier balance of 100, a purchase of 500 with 200 paid gives 100 + 500 - 200 = 400.
    // A customer reaches the same 400 from a sale with debit 500 and credit 200.
    balance += owedIsCredit ? credit - debit : debit - credit;
    row.insert(QStringLiteral("balance"), balance);
}

// A purchase number repeats across branches: a payment is joined to its purchase by
// number within the payment's own branch, or by id in files of an older version whose
// payments name their purchase that way.
QString mfgPaymentJoin(const QSqlDatabase& db)
{
    // Asks the table itself which columns it has. The returned condition works only in a statement
    // that names the purchases `p` and the payments `pp`.
    QSqlQuery q(db);
    if (q.exec(QStringLiteral("SELECT 1 FROM pragma_table_info('mfg_purchase_payments') WHERE name='purchase_id'"))
        && q.next())
        return QStringLiteral("p.id = pp.purchase_id");
    return QStringLiteral("p.purchase_no = pp.purchase_no AND p.branch_id = pp.branch_id");
}

// The name a supplier's material purchases carry: the given name, else its stored one.
QString mfgSupplierKey(const QSqlDatabase& db, const QString& supplierId, const QString& supplierName)
{
    // The result can still be empty when no name is given and none is stored, so callers test it
    // before they search by it.
    const QString name = supplierName.trimmed();
    return name.isEmpty() ? Dues::mfgSupplierNameById(db, supplierId) : name;
}

// The order must match the SELECT list of each part in customerRows. Moving a key here without
// moving the column there would put values under the wrong name without any error.
const QStringList kCustomerLedgerColumns = {
    QStringLiteral("date"),           QStringLiteral("ref"),   QStringLiteral("type"),
    QStringLiteral("debit"),          QStringLiteral("credit"), QStringLiteral("applied_advance"),
    QStringLiteral("discount"),       QStringLiteral("payment_method"), QStringLiteral("notes"),
    QStringLiteral("related_ref"),
};

// Not the customer's order: there is no `applied_advance`, `invoice_no` comes in, and
// `related_ref` stands before `notes`. The parts of getSupplierLedgerBase select in this order.
const QStringList kSupplierLedgerColumns = {
    QStringLiteral("date"),     QStringLiteral("ref"),            QStringLiteral("type"),
    QStringLiteral("debit"),    QStringLiteral("credit"),         QStringLiteral("discount"),
    QStringLiteral("payment_method"), QStringLiteral("invoice_no"), QStringLiteral("related_ref"),
    QStringLiteral("notes"),
};

// Holds its own SQL quotes because it is spliced into statements as a literal. The closing star
// lets a time follow the date; a day-first date such as 31/12/2024 does not match.
const QString kYearFirstGlob = QStringLiteral("'[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]*'");

// The slice's condition on a date `column`, its values added to `binds` in their order.
QString sliceOn(const QString& column, const PartyLedgerSql::Slice& slice, QVariantList& binds)
{
    using PartyLedgerSql::Slice;
    // The whole history needs neither a condition nor a bound value, so `binds` stays as it was.
    if (slice.mode == Slice::All)
        return QString();
    // Takes the rows a dated slice cannot hold. The COALESCE matters: a null date would make the
    // GLOB null and NOT null is not true, so the row would appear in no slice at all.
    if (slice.mode == Slice::Other)
        return QStringLiteral(" AND NOT (COALESCE(%1,'') GLOB %2)").arg(column, kYearFirstGlob);
    // The lower end is included and the upper end is not. With lo 2024-01-01 and hi 2024-02-01, a
    // row at 2024-01-31 18:00 is in and one dated 2024-02-01 is left to the next slice, so
    // adjoining slices share no row.
    QString sql = QStringLiteral(" AND %1 >= ?").arg(column);
    binds << slice.lo;
    // An empty upper end leaves the slice open, and then one value is bound instead of two.
    if (!slice.hi.isEmpty()) {
        sql += QStringLiteral(" AND %1 < ?").arg(column);
        binds << slice.hi;
    }
    // Dates are compared as text, where 31/12/2023 counts as later than 2024-01-01 because 3
    // follows 2. The pattern keeps such dates out of dated slices and leaves them to Slice::Other.
    return sql + QStringLiteral(" AND %1 GLOB %2").arg(column, kYearFirstGlob);
}

// Runs one statement union and appends its rows with their descriptions; a failure is
// logged with `failure`.
bool appendStatementRows(QList<QVariantMap>& out, const QString& sql, const QVariantList& binds,
                         const QStringList& columns, const char* failure)
{
    QSqlQuery q(ledgerDm().database());
    // The rows are walked once from first to last, so the driver need not keep those already read.
    q.setForwardOnly(true);
    if (!ledgerRun(q, sql, binds)) {
        qWarning().noquote() << failure << q.lastError().text();
        return false;
    }
    while (q.next()) {
        QVariantMap row = ledgerRowFromQuery(q, columns);
        // Type and reference joined by a blank: the opening row of branch 3 reads "Opening Balance
        // Opening-3".
        row.insert(QStringLiteral("description"),
                   row.value(QStringLiteral("type")).toString() + QLatin1Char(' ')
                       + row.value(QStringLiteral("ref")).toString());
        out.append(row);
    }
    return true;
}

// Gives a row read outside the union the same keys as the union's rows, description included, so
// that sortRows and runBalances can treat both alike. The balance is not set here, since it
// depends on where the row lands after sorting.
QVariantMap addedSupplierRow(const QString& date, const QVariant& ref, const QString& type, const QString& description,
                             double debit, double credit, const QVariant& discount, const QVariant& method,
                             const QVariant& related, const QVariant& notes)
{
    return {{QStringLiteral("date"), date},
            {QStringLiteral("ref"), ref},
            {QStringLiteral("type"), type},
            {QStringLiteral("description"), description},
            {QStringLiteral("debit"), debit},
            {QStringLiteral("credit"), credit},
            {QStringLiteral("discount"), discount},
            {QStringLiteral("payment_method"), method},
            {QStringLiteral("invoice_no"), QString()},
            {QStringLiteral("related_ref"), related},
            {QStringLiteral("notes"), notes},
            {QStringLiteral("applied_advance"), 0.0}};
}

void sortByPaymentDate(QList<QVariantMap>& rows)
{
    // The dates are compared as text, and a payment without a date comes first as an empty string.
    // The sort is stable, so payments of equal date keep the order in which their sources were
    // appended.
    std::stable_sort(rows.begin(), rows.end(), [](const QVariantMap& a, const QVariantMap& b) {
        return a.value(QStringLiteral("payment_date")).toString() < b.value(QStringLiteral("payment_date")).toString();
    });
}

// Invoice payments of one party. A link names its own posting since links carry it; older
// links without one are matched by their reference in the invoice's branch, so a payment
// is listed once however many postings share its reference.
bool invoicePayments(QList<QVariantMap>& out, const QString& payType, const QString& invoiceJoin,
                     const QString& partyColumn, const QString& alias, const QString& partyId)
{
    // The inner SELECT yields one posting id per link: the link's own when it is above 0, else the
    // lowest id with the same account, reference and branch. MIN is what keeps several matching
    // postings from multiplying the link. The LEFT JOIN keeps a link with no posting, which then
    // shows an empty method and date and its own `pay_ref` as reference.
    const QString sql =
        QStringLiteral("SELECT pl.amount, pl.invoice_ref, pl.pay_type, pl.description, "
                       "COALESCE(at.payment_method,''), COALESCE(at.reference, pl.pay_ref), "
                       "COALESCE(at.transaction_time,'') "
                       "FROM payment_links pl JOIN %1 "
                       "LEFT JOIN account_transactions at ON at.id = ("
                       " CASE WHEN COALESCE(pl.transaction_id,0) > 0 THEN pl.transaction_id ELSE ("
                       "  SELECT MIN(t.id) FROM account_transactions t WHERE t.account_id = pl.account_id "
                       "  AND t.reference = pl.pay_ref AND t.branch_id = %2.branch_id) END) "
                       "WHERE pl.pay_type = ? AND %2.%3 = ? %4 "
                       "ORDER BY COALESCE(at.transaction_time,''), pl.id")
            .arg(invoiceJoin, alias, partyColumn, ledgerBranch(alias));
    // Bound in the order of the question marks: pay type first, then the party. The join text,
    // alias and column name are spliced in, so they must be fixed text from the callers and not
    // user input.
    QSqlQuery q(ledgerDm().database());
    if (!ledgerRun(q, sql, {payType, partyId}))
        return false;
    while (q.next()) {
        out.append({{QStringLiteral("amount"), q.value(0)},
                    {QStringLiteral("invoice_ref"), q.value(1)},
                    {QStringLiteral("pay_type"), q.value(2)},
                    {QStringLiteral("description"), q.value(3)},
                    {QStringLiteral("payment_method"), q.value(4)},
                    {QStringLiteral("reference"), q.value(5)},
                    {QStringLiteral("payment_date"), q.value(6)}});
    }
    return true;
}

void duePayments(QList<QVariantMap>& out, const QString& partnerType, const QString& partyId, const QString& payType,
                 const QString& description)
{
    QSqlQuery q(ledgerDm().database());
    // A due payment has no single invoice, so its reference fills both `invoice_ref` and
    // `reference` in the rows below. They also carry `discount` and `opening_applied`, which the
    // rows of invoicePayments do not have.
    const QString sql = QStringLiteral("SELECT amount, reference, payment_method, payment_date, discount, "
                                       "opening_applied FROM partner_due_payments pdp "
                                       "WHERE partner_type = ? AND partner_id = ? %1 ORDER BY payment_date, id")
                            .arg(ledgerBranch(QStringLiteral("pdp")));
    if (!ledgerRun(q, sql, {partnerType, partyId}))
        return;
    while (q.next()) {
        out.append({{QStringLiteral("amount"), q.value(0)},
                    {QStringLiteral("invoice_ref"), q.value(1)},
                    {QStringLiteral("reference"), q.value(1)},
                    {QStringLiteral("pay_type"), payType},
                    {QStringLiteral("description"), description},
                    {QStringLiteral("payment_method"), q.value(2)},
                    {QStringLiteral("payment_date"), q.value(3)},
                    {QStringLiteral("discount"), q.value(4)},
                    {QStringLiteral("opening_applied"), q.value(5)}});
    }
}

} // namespace

namespace {

// A party's rows of one table in the visible branches and the slice, found through the index
// that leads with the party and then read by row id: beside a branch's own date-ordered
// index a planner without statistics would otherwise walk the whole branch to keep its order.
QString ownSliceOf(const QString& alias, const QString& table, const QString& column, const QString& dateColumn,
                   const PartyLedgerSql::Slice& slice, const QVariant& party, QVariantList& binds)
{
    // The party is bound before sliceOn adds its dates, matching the order inside the subquery.
    // The caller must call this just when `binds` holds the values of all the text in front of it
    // and of nothing behind it.
    binds << party;
    return alias + QStringLiteral(".rowid IN (SELECT x.rowid FROM ") + table + QStringLiteral(" x WHERE x.") + column
         + QStringLiteral(" = ? ") + ledgerBranch(QStringLiteral("x"))
         + sliceOn(QStringLiteral("x.") + dateColumn, slice, binds) + QLatin1Char(')');
}

// One of the advance rows' expressions (data/parties/partyadvances.h) on the settlement alias `x`.
QString advanceTerm(const char* sql, const QString& x)
{
    // The shared expressions name their table `X.`. With `x` given as ds, a column written as
    // X.amount would become ds.amount.
    QString out = QLatin1String(sql);
    out.replace(QStringLiteral("X."), x + QLatin1Char('.'));
    return out;
}

// Used both as the shown date and as the date the slice tests, so an opening row falls into the
// slice its own date names. A missing opening date falls back to the time the row was updated. The
// alias `ob` is fixed in the text.
const QString kOpeningDateOf =
    QStringLiteral("CASE WHEN COALESCE(ob.opening_balance_date,'') = '' THEN ob.updated_at ELSE ob.opening_balance_date END");

// Material purchases of the supplier text `key` in the slice, with their adjusted returns
// added back to their total and paid.
// A material purchase's (alias `p`) own columns with its adjusted returns added back to
// its total and paid, as its ledger rows show them.
QString materialPurchaseColumns(const QString& p)
{
    // A sum over the adjusted returns of one purchase, used twice below with a different column.
    // The branch has to match as well as the number, since another branch may use the same
    // purchase number.
    const QString adjusted =
        QStringLiteral("(SELECT COALESCE(SUM(r.%1),0) FROM mfg_purchase_returns r WHERE r.purchase_no = %3.purchase_no "
                       "AND COALESCE(r.adjusted,0)=1 %2 AND EXISTS (SELECT 1 FROM mfg_purchases rp "
                       "WHERE rp.purchase_no = r.purchase_no AND rp.branch_id = %3.branch_id "
                       "AND rp.branch_id = r.branch_id))");
    const QString totalTerm = adjusted.arg(QStringLiteral("total_amount"), ledgerBranch(QStringLiteral("r")), p);
    const QString paidTerm = adjusted.arg(QStringLiteral("refund_amount"), ledgerBranch(QStringLiteral("r")), p);
    // The adding back keeps the statement even, because the return gets a row of its own. Take a
    // purchase now at net 800 and paid 300 after an adjusted return of 200 with 50 refunded: it is
    // shown as total 1000 and paid 350, adding 650. The return row then debits 200 and credits 50,
    // which leaves 500, the same as 800 - 300.
    return QStringLiteral("%3.purchase_date AS purchase_date, %3.purchase_no AS purchase_id, "
                          "COALESCE(%3.net_total,0) + %1 AS total, COALESCE(%3.paid_amount,0) + %2 AS paid, "
                          "COALESCE(%3.discount,0) AS discount, COALESCE(%3.payment_method,'') AS payment_method, "
                          "COALESCE(%3.notes,'') AS notes")
        .arg(totalTerm, paidTerm, p);
}

// A material purchase row as the supplier's lists take it.
void materialPurchaseRow(QVariantMap& row, const QString& key, const QString& supplierId)
{
    // Shared by the full list and the paged one, so both give rows of the same shape. The
    // supplier's id and name come from the request, not from the purchase, which is matched by its
    // supplier text alone.
    row.insert(QStringLiteral("total"), row.value(QStringLiteral("total")).toDouble());
    row.insert(QStringLiteral("paid"), row.value(QStringLiteral("paid")).toDouble());
    row.insert(QStringLiteral("supplier_id"), supplierId);
    row.insert(QStringLiteral("supplier_name"), key);
    row.insert(QStringLiteral("supplier_phone"), QString());
    row.insert(QStringLiteral("is_mfg"), true);
}

QList<QVariantMap> materialPurchases(const QString& key, const QString& supplierId, const PartyLedgerSql::Slice& slice)
{
    // An empty key would match the purchases that have a blank supplier, and they would be listed
    // as this supplier's.
    if (key.isEmpty())
        return {};
    // The key goes in first; sliceOn adds its dates while the statement text is being built. That
    // fits the text, where the supplier's placeholder stands before those of the slice.
    QVariantList binds{key};
    const QString sql =
        QStringLiteral("SELECT %1 FROM mfg_purchases p WHERE p.status = 'Posted' "
                       "AND LOWER(TRIM(p.supplier)) = LOWER(TRIM(?)) %2%3 ORDER BY p.purchase_date, p.id")
            .arg(materialPurchaseColumns(QStringLiteral("p")), ledgerBranch(QStringLiteral("p")),
                 sliceOn(QStringLiteral("p.purchase_date"), slice, binds));
    QSqlQuery q(ledgerDm().database());
    if (!ledgerRun(q, sql, binds))
        return {};
    QList<QVariantMap> rows;
    while (q.next()) {
        QVariantMap row{{QStringLiteral("purchase_date"), q.value(0)}, {QStringLiteral("purchase_id"), q.value(1)},
                        {QStringLiteral("total"), q.value(2)},         {QStringLiteral("paid"), q.value(3)},
                        {QStringLiteral("discount"), q.value(4)},      {QStringLiteral("payment_method"), q.value(5)},
                        {QStringLiteral("notes"), q.value(6)}};
        materialPurchaseRow(row, key, supplierId);
        rows.append(row);
    }
    return rows;
}

// The purchase book's rows: purchases, returns, branch openings and payments applied to them.
bool getSupplierLedgerBase(const QString& id, const QString& name, const PartyLedgerSql::Slice& slice,
                           QList<QVariantMap>& out)
{
    // The supplier's rows of the visible branches are picked through the supplier's own
    // indexes and then read by id, so that the planner never walks a whole branch to find
    // them (it would, on a file without statistics, with the branch's own index beside).
    QVariantList binds;
    const QString branchOfPick = ledgerBranch(QStringLiteral("x"));
    // Builds the subquery and binds its values in one go. It must therefore be called in the order
    // in which its results stand in the final statement: the purchases' pick first, then the
    // returns' pick, then whatever follows.
    const auto pickedBy = [&](const QString& alias, const QString& table, const QString& dateColumn) {
        QStringList picks;
        if (!id.isEmpty()) {
            binds << id;
            picks << QStringLiteral("SELECT x.id FROM ") + table + QStringLiteral(" x WHERE x.supplier_id = ? ")
                         + branchOfPick + sliceOn(QStringLiteral("x.") + dateColumn, slice, binds);
        }
        // With both an id and a name, rows stored under either are taken, and UNION drops an id
        // found by both, so a purchase is listed once.
        if (!name.isEmpty()) {
            binds << name;
            picks << QStringLiteral("SELECT x.id FROM ") + table + QStringLiteral(" x WHERE x.supplier_name = ? ")
                         + branchOfPick + sliceOn(QStringLiteral("x.") + dateColumn, slice, binds);
        }
        // At least one pick is needed for a usable list. The callers turn away a party whose id
        // and name are both blank before they come here.
        return alias + QStringLiteral(".id IN (") + picks.join(QStringLiteral(" UNION ")) + QLatin1Char(')');
    };
    const QString purchasePick = pickedBy(QStringLiteral("p"), QStringLiteral("purchases"), QStringLiteral("purchase_date"));
    // The debit is what was paid plus the discount given when a due was settled, since both lower
    // the debt. With total 1000, paid 600, a due discount of 50 and a purchase discount of 20, the
    // row debits 650, credits 1000 and shows a discount of 70. The purchase discount of 20 is
    // shown but does not enter the balance.
    QString sql =
        QStringLiteral(
            "SELECT p.purchase_date AS dt, p.purchase_id AS ref, 'Purchase', "
            " COALESCE(p.paid,0) + COALESCE(p.due_discount,0), p.total, "
            " COALESCE(p.discount,0) + COALESCE(p.due_discount,0), "
            // The account the purchase's money left from, by name: the stored method says
            // "Cash" for a payment made from the bank (and a later due payment rewrites it).
            // The method only where nothing was paid on the purchase itself.
            " COALESCE(pa.name, p.payment_method, ''), "
            " COALESCE(p.invoice_no,''), '', COALESCE(p.notes,''), 1 AS src, p.rowid AS rid "
            "FROM purchases p LEFT JOIN accounts pa ON pa.id = (SELECT t.account_id FROM account_transactions t "
            " WHERE t.reference = p.purchase_id AND t.branch_id = p.branch_id AND t.type = 'Purchase' "
            " ORDER BY t.id LIMIT 1) WHERE %1 ")
            .arg(purchasePick);
    const QString returnPick = pickedBy(QStringLiteral("r"), QStringLiteral("purchase_returns"), QStringLiteral("return_date"));
    // A return may name its purchase by purchase id or by the supplier's invoice number, so both
    // are tried, in the return's own branch. EXISTS is used instead of a join so that two matching
    // purchases cannot list the return twice.
    sql += QStringLiteral(
               "UNION ALL SELECT r.return_date, r.return_invoice, 'Purchase Return', r.total_amount, 0, 0, '', '', "
               " COALESCE(r.purchase_invoice,''), COALESCE(r.notes,''), 2, r.rowid "
               "FROM purchase_returns r WHERE "
               "(EXISTS (SELECT 1 FROM purchases px WHERE px.purchase_id = r.purchase_invoice "
               "              AND px.branch_id = r.branch_id) "
               "   OR EXISTS (SELECT 1 FROM purchases py WHERE py.invoice_no = r.purchase_invoice "
               "              AND py.branch_id = r.branch_id)) AND %1 ")
               .arg(returnPick);
    // The placeholder for this value stands in front of the slice's dates, so it is bound before
    // sliceOn runs. Without an id, the name is bound and a subquery turns it into the id that the
    // opening balances are stored under.
    binds << (id.isEmpty() ? name : id);
    // The opening is credited with its sign: a negative one, where the supplier owes us, lowers
    // the balance. ABS keeps both signs and drops only amounts of 0.009 or less.
    sql += QStringLiteral(
               "UNION ALL SELECT %1, 'Opening-' || ob.branch_id, 'Opening Balance', 0, "
               " COALESCE(ob.opening_balance,0), 0, '', '', '', 'Branch opening balance', 3, ob.rowid "
               // A branch where the supplier had no opening balance has no opening row.
               "FROM supplier_branch_balances ob WHERE ABS(COALESCE(ob.opening_balance,0)) > 0.009 %2 "
               " AND ob.supplier_id = %3 ")
               .arg(kOpeningDateOf, ledgerBranch(QStringLiteral("ob")),
                    id.isEmpty() ? QStringLiteral("(SELECT supplier_id FROM suppliers WHERE name = ? LIMIT 1)")
                                 : QStringLiteral("?"));
    sql += sliceOn(kOpeningDateOf, slice, binds);
    // The parts below find the supplier by id alone, so a statement asked for by name only has no
    // opening payments and no advances.
    if (!id.isEmpty()) {
        binds << id;
        // Only the share put on the opening balance is debited, not the payment's full amount. A
        // payment of 500 with 200 applied to the opening gives a row of 200, with the reference
        // OPEN- and the payment's id.
        sql += QStringLiteral("UNION ALL SELECT pdp.payment_date, 'OPEN-' || pdp.id, 'Opening Payment', "
                              " pdp.opening_applied, 0, pdp.discount, pdp.payment_method, '', '', "
                              " 'Payment applied to opening balance', 4, pdp.id FROM partner_due_payments pdp "
                              "WHERE pdp.partner_type = 'supplier' AND pdp.partner_id = ? "
                              " AND pdp.opening_applied > 0.009 %1 ")
                   .arg(ledgerBranch(QStringLiteral("pdp")));
        sql += sliceOn(QStringLiteral("pdp.payment_date"), slice, binds);
        // What his payments had put on purchases deleted since is his advance (paid to him),
        // and each share of it applied to a purchase since is taken from it again.
        const QString x = QStringLiteral("ds");
        // Each part binds the id first and its slice afterwards, as they stand in the text.
        // Shifting one of these lines past the next sliceOn would hand a date to the supplier's
        // placeholder.
        binds << id;
        sql += QStringLiteral(" UNION ALL SELECT ds.settled_on, ds.document_id, 'Supplier Advance', %1, %2, 0, "
                              " '', '', '', 'Payment on a deleted purchase', 5, ds.rowid "
                              "FROM partner_due_payments rp JOIN due_settlements ds ON ds.partner_due_uid = rp.sync_uid "
                              " AND ds.source = 'reversal' WHERE rp.partner_type = 'supplier' AND rp.partner_id = ? "
                              " AND (%3) %4 ")
                   .arg(advanceTerm(PartyAdvances::kSupplierAdvanceDebit, x),
                        advanceTerm(PartyAdvances::kSupplierAdvanceCredit, x),
                        advanceTerm(PartyAdvances::kSupplierAdvanceRows, x), ledgerBranch(x));
        sql += sliceOn(QStringLiteral("ds.settled_on"), slice, binds);
        binds << id;
        // Reads the settlements that name no payment, found through their purchase instead; the
        // COALESCE lets a null and an empty `partner_due_uid` count alike. The document id and the
        // branch must both match, so another branch's purchase with the same number is not taken.
        sql += QStringLiteral(" UNION ALL SELECT ds.settled_on, ds.document_id, 'Advance Applied', %1, %2, 0, "
                              " '', '', ds.document_id, 'Advance applied to the purchase', 6, ds.rowid "
                              "FROM purchases ap JOIN due_settlements ds ON ds.document_id = ap.purchase_id "
                              " AND ds.document_type = 'purchase' AND ds.branch_id = ap.branch_id "
                              "WHERE ap.supplier_id = ? AND COALESCE(ds.partner_due_uid,'') = '' AND (%3) %4 ")
                   .arg(advanceTerm(PartyAdvances::kSupplierAdvanceDebit, x),
                        advanceTerm(PartyAdvances::kSupplierAdvanceCredit, x),
                        advanceTerm(PartyAdvances::kSupplierAdvanceRows, x), ledgerBranch(x));
        sql += sliceOn(QStringLiteral("ds.settled_on"), slice, binds);
    }
    // The names come from the first SELECT and order the whole union. `src` and `rid` settle ties,
    // so rows with equal date and reference come out in the same order on each read; the later
    // sort is stable and keeps that order.
    sql += QStringLiteral(" ORDER BY dt, ref, src, rid");
    return appendStatementRows(out, sql, binds, kSupplierLedgerColumns, "Could not load branch-scoped supplier ledger:");
}

} // namespace

// The counterpart in C++ of the GLOB pattern used by the slices, and the two must accept the same
// texts. Only the shape is tested: 2024-13-45 passes, 5/3/2024 does not.
bool PartyLedgerSql::isYearFirst(const QString& text)
{
    if (text.size() < 10)
        return false;
    for (int i = 0; i < 10; ++i) {
        const QChar c = text.at(i);
        // Positions 4 and 7 must be dashes and the other eight plain digits. Digits of other
        // scripts are refused, as the pattern in SQL refuses them.
        if ((i == 4 || i == 7) ? c != QLatin1Char('-') : !(c >= QLatin1Char('0') && c <= QLatin1Char('9')))
            return false;
    }
    return true;
}

// Gives a text whose plain comparison is the order in time. A year-first date stays as it is, with
// its time if it has one.
QString PartyLedgerSql::sortKey(const QString& text)
{
    if (isYearFirst(text))
        return text;
    // Only the first ten characters are parsed, so a time behind them does not spoil the date; it
    // is put back afterwards. "05/03/2024 10:15" becomes "2024-03-05 10:15".
    const QDate d = QDate::fromString(text.left(10), QStringLiteral("dd/MM/yyyy"));
    if (d.isValid())
        return d.toString(Qt::ISODate) + text.mid(10);
    // The tilde comes after the digits, so rows with an empty or unreadable date gather at the end
    // of the statement.
    return QStringLiteral("~");
}

void PartyLedgerSql::sortRows(QList<QVariantMap>& rows)
{
    // Works the date key out once per row, where a comparison on the rows themselves would parse
    // dates again and again. `at` remembers the position the row came from.
    struct Key
    {
        QString date;
        QString ref;
        qsizetype at;
    };
    std::vector<Key> keys;
    keys.reserve(size_t(rows.size()));
    // Each key is compared with the one before it while the list is built. Rows that are in order
    // already, the usual outcome of the SQL ordering with year-first dates, are then left in place
    // without sorting or moving.
    bool sorted = true;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        keys.push_back({sortKey(rows.at(i).value(QStringLiteral("date")).toString()),
                        rows.at(i).value(QStringLiteral("ref")).toString(), i});
        if (i > 0) {
            const Key& a = keys.at(size_t(i - 1));
            const Key& b = keys.back();
            if (b.date < a.date || (b.date == a.date && b.ref < a.ref))
                sorted = false;
        }
    }
    if (sorted)
        return;
    // Stable, so that rows with the same date and reference keep the order set by `src` and `rid`.
    std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
        if (a.date != b.date)
            return a.date < b.date;
        return a.ref < b.ref;
    });
    QList<QVariantMap> out;
    out.reserve(rows.size());
    // Each position occurs in exactly one key, so each row is moved out once and none is read
    // after its move.
    for (const Key& k : keys)
        out.append(std::move(rows[k.at]));
    rows = std::move(out);
}

// `balance` is both the starting value and the result: a caller can pass the closing balance of
// one slice in as the opening of the next. The rows must be sorted before this, and rows of one
// call follow on from those of the call before.
void PartyLedgerSql::runBalances(QList<QVariantMap>& rows, double& balance, bool supplier)
{
    for (QVariantMap& row : rows)
        finishLedgerRow(row, balance, supplier);
}

QString PartyLedgerSql::materialName(const QString& supplierId)
{
    return Dues::mfgSupplierNameById(ledgerDm().database(), supplierId.trimmed());
}

bool PartyLedgerSql::customerRows(const QString& customerId, const QString& customerName, const Slice& slice,
                                  QList<QVariantMap>& out)
{
    const QString id = customerId.trimmed();
    const QString name = customerName.trimmed();
    // No party is not a failure: the call succeeds and adds nothing.
    if (id.isEmpty() && name.isEmpty())
        return true;
    // The id wins when both are given, and documents stored under the name alone are then not
    // read. This differs from the purchase book, which takes rows by id and by name together.
    const QString key = id.isEmpty() ? QStringLiteral("customer_name") : QStringLiteral("customer_id");
    const QString value = id.isEmpty() ? name : id;

    QVariantList binds;
    // The advance used by an invoice is taken out of its payment, because the quotation or order
    // that received it has its own credit row. With total 1000, paid 700 of which 300 is advance,
    // and a due discount of 50, the sale credits 400 + 50 = 450. Together with the advance row of
    // 300 this leaves 250, the same as 1000 - 700 - 50.
    QString sql = QStringLiteral("SELECT s.sale_date AS dt, s.sale_id AS ref, 'Sale', s.total, "
                                 " MAX(0, COALESCE(s.paid,0) - COALESCE(s.advance_applied,0)) + COALESCE(s.due_discount,0), "
                                 " COALESCE(s.advance_applied,0), COALESCE(s.discount,0) + COALESCE(s.due_discount,0), "
                                 " COALESCE(s.payment_method,''), COALESCE(s.notes,''), '', 1 AS src, s.rowid AS rid "
                                 "FROM sales s WHERE %1 ")
                      .arg(ownSliceOf(QStringLiteral("s"), QStringLiteral("sales"), key, QStringLiteral("sale_date"),
                                      slice, value, binds));
    // Bound here because sliceOn, called as an argument below, adds the dates that follow this
    // value in the text. The sale orders repeat the same step.
    binds << value;
    sql += QStringLiteral("UNION ALL SELECT q.quotation_date, q.quotation_id, 'Quotation Advance', 0, q.advance_amount, "
                          " 0, 0, '', COALESCE(q.notes,''), '', 2, q.rowid FROM quotations q WHERE q.%1 = ? "
                          " AND q.advance_amount > 0.009 %2%3 ")
               .arg(key, ledgerBranch(QStringLiteral("q")), sliceOn(QStringLiteral("q.quotation_date"), slice, binds));
    binds << value;
    sql += QStringLiteral("UNION ALL SELECT o.order_date, o.order_id, 'Sale Order Advance', 0, o.advance_amount, 0, 0, "
                          " '', COALESCE(o.notes,''), '', 3, o.rowid FROM sale_orders o WHERE o.%1 = ? "
                          " AND o.advance_amount > 0.009 %2%3 ")
               .arg(key, ledgerBranch(QStringLiteral("o")), sliceOn(QStringLiteral("o.order_date"), slice, binds));
    // Debit and credit are both 0, so a return is listed without moving the balance. Its value
    // appears in the notes only: a return of 200 reads "Return amount 200.00" followed by its own
    // notes.
    sql += QStringLiteral("UNION ALL SELECT r.return_date, r.return_invoice, 'Sale Return', 0, 0, 0, 0, "
                          " COALESCE(r.refund_method,''), 'Return amount ' || printf('%.2f', r.total_amount) || ' ' || "
                          " COALESCE(r.notes,''), COALESCE(r.sale_invoice,''), 4, r.rowid "
                          "FROM sale_returns r JOIN sales s ON s.sale_id = r.sale_invoice AND s.branch_id = r.branch_id "
                          "WHERE ")
         + ownSliceOf(QStringLiteral("r"), QStringLiteral("sale_returns"), key, QStringLiteral("return_date"), slice,
                      value, binds);
    // A job's paid total holds its collections' discounts already: it is credited as the job
    // sheet reads it, the discount shown beside it.
    sql += QStringLiteral(" UNION ALL SELECT j.job_date, j.job_id, 'Repair', COALESCE(j.estimated_cost,0), %1, 0, "
                          " COALESCE(j.due_discount,0), '', COALESCE(j.notes,''), '', 5, j.rowid FROM jobsheets j WHERE ")
               .arg(DocumentDue::jobPaidSql(QStringLiteral("j")))
         + ownSliceOf(QStringLiteral("j"), QStringLiteral("jobsheets"), QStringLiteral("customer_id"),
                      QStringLiteral("job_date"), slice, value, binds)
         + QStringLiteral(" AND COALESCE(j.status,'') <> 'Cancelled' ");
    // Branch openings, payments on them and advances are stored by customer id, so a customer
    // known by name alone gets none of these rows.
    if (!id.isEmpty()) {
        binds << id;
        sql += QStringLiteral(
                   "UNION ALL SELECT %1, 'Opening-' || ob.branch_id, 'Opening Balance', "
                   " COALESCE(ob.opening_balance,0), 0, 0, 0, '', 'Branch opening balance', '', 6, ob.rowid "
                   // A branch where the customer had no opening balance has no opening row.
                   "FROM customer_branch_balances ob WHERE ob.customer_id = ? "
                   " AND ABS(COALESCE(ob.opening_balance,0)) > 0.009 %2")
                   .arg(kOpeningDateOf, ledgerBranch(QStringLiteral("ob")));
        sql += sliceOn(kOpeningDateOf, slice, binds);
        binds << id;
        // The mirror of the supplier's opening payment: the applied share is credited here because
        // it lowers what the customer owes.
        sql += QStringLiteral(" UNION ALL SELECT pdp.payment_date, 'OPEN-' || pdp.id, 'Opening Payment', 0, "
                              " pdp.opening_applied, 0, pdp.discount, pdp.payment_method, "
                              " 'Payment applied to opening balance', '', 7, pdp.id "
                              "FROM partner_due_payments pdp WHERE pdp.partner_type = 'customer' AND pdp.partner_id = ? "
                              " AND pdp.opening_applied > 0.009 %1")
                   .arg(ledgerBranch(QStringLiteral("pdp")));
        sql += sliceOn(QStringLiteral("pdp.payment_date"), slice, binds);
        // What her payments had put on invoices deleted since is her advance.
        const QString x = QStringLiteral("ds");
        binds << id;
        sql += QStringLiteral(" UNION ALL SELECT ds.settled_on, ds.document_id, 'Customer Advance', %1, %2, 0, 0, '', "
                              " 'Payment on a deleted invoice', '', 8, ds.rowid "
                              "FROM partner_due_payments rp JOIN due_settlements ds ON ds.partner_due_uid = rp.sync_uid "
                              " AND ds.source = 'reversal' WHERE rp.partner_type = 'customer' AND rp.partner_id = ? "
                              " AND (%3) %4 ")
                   .arg(advanceTerm(PartyAdvances::kCustomerAdvanceDebit, x),
                        advanceTerm(PartyAdvances::kCustomerAdvanceCredit, x),
                        advanceTerm(PartyAdvances::kCustomerAdvanceRows, x), ledgerBranch(x));
        sql += sliceOn(QStringLiteral("ds.settled_on"), slice, binds);
    }
    sql += QStringLiteral(" ORDER BY dt, ref, src, rid");
    // Gathered apart from `out`, so a failed read adds nothing to the caller's list and the sort
    // below touches only this slice's rows.
    QList<QVariantMap> rows;
    if (!appendStatementRows(rows, sql, binds, kCustomerLedgerColumns, "Could not load branch-scoped customer ledger:"))
        return false;
    // The SQL orders dates as plain text, which puts 05/03/2024 ahead of dates from 2023. sortRows
    // compares by sortKey and puts such rows in their place.
    sortRows(rows);
    out += rows;
    return true;
}

bool PartyLedgerSql::supplierRows(const QString& supplierId, const QString& supplierName, const Slice& slice,
                                  QList<QVariantMap>& out)
{
    const QString id = supplierId.trimmed();
    const QString name = supplierName.trimmed();
    if (id.isEmpty() && name.isEmpty())
        return true;
    // Rows already in `out` are neither sorted nor mixed with these; they are taken over at the
    // end, once all sources are in.
    QList<QVariantMap> rows;
    if (!getSupplierLedgerBase(id, name, slice, rows))
        return false;
    const QSqlDatabase db = ledgerDm().database();
    // Material purchases carry the supplier as text, not as an id, so they are searched by name
    // with case and outer blanks ignored.
    const QString key = mfgSupplierKey(db, id, supplierName);
    if (!key.isEmpty()) {
        for (const QVariantMap& p : materialPurchases(key, supplierId, slice)) {
            const QString ref = p.value(QStringLiteral("purchase_id")).toString();
            // Paid goes to the debit and total to the credit, with the adjusted returns added back
            // by materialPurchaseColumns. The return rows read below are the other half of that
            // sum.
            rows.append(addedSupplierRow(p.value(QStringLiteral("purchase_date")).toString(), ref,
                                         QStringLiteral("Raw Manufacture Purchase"),
                                         QStringLiteral("Raw Manufacture Purchase ") + ref,
                                         p.value(QStringLiteral("paid")).toDouble(),
                                         p.value(QStringLiteral("total")).toDouble(), p.value(QStringLiteral("discount")),
                                         p.value(QStringLiteral("payment_method")), QString(),
                                         p.value(QStringLiteral("notes"))));
        }
        QSqlQuery q(db);
        QVariantList binds{key};
        // A return is listed only when its purchase number exists in the same branch. The return's
        // value is debited, and money already refunded is credited again because it no longer
        // lowers the debt.
        const QString sql =
            QStringLiteral("SELECT r.return_date, r.return_no, r.total_amount, COALESCE(r.refund_amount,0), "
                           "r.purchase_no, COALESCE(r.notes,'') FROM mfg_purchase_returns r "
                           "WHERE LOWER(TRIM(r.supplier)) = LOWER(TRIM(?)) AND EXISTS (SELECT 1 FROM mfg_purchases mp "
                           "WHERE mp.purchase_no = r.purchase_no AND mp.branch_id = r.branch_id) %1%2 "
                           "ORDER BY r.return_date, r.id")
                .arg(ledgerBranch(QStringLiteral("r")), sliceOn(QStringLiteral("r.return_date"), slice, binds));
        if (ledgerRun(q, sql, binds)) {
            while (q.next()) {
                const QString ref = q.value(1).toString();
                rows.append(addedSupplierRow(q.value(0).toString(), q.value(1), QStringLiteral("Raw Manufacture Return"),
                                             QStringLiteral("Raw Manufacture Return ") + ref, q.value(2).toDouble(),
                                             q.value(3).toDouble(), 0, QString(), q.value(4), q.value(5)));
            }
        }
    }
    if (!id.isEmpty()) {
        QSqlQuery q(db);
        QVariantList binds{id};
        // The asset does not supply the payment method here, so it is read from the posting with
        // the highest id that has the asset's code, type and branch. An asset without such a
        // posting shows an empty method.
        const QString assetSql =
            QStringLiteral("SELECT a.purchase_date, a.asset_code, a.asset_name, COALESCE(a.purchase_price,0), "
                           "COALESCE(a.due_amount,0), COALESCE((SELECT t.payment_method FROM account_transactions t "
                           " WHERE t.reference = a.asset_code AND t.type = 'Fixed Asset Purchase' "
                           " AND t.branch_id = a.branch_id ORDER BY t.id DESC LIMIT 1),''), TRIM(COALESCE(a.note,'')) "
                           "FROM assets a WHERE a.supplier_id = ? AND COALESCE(a.purchase_price,0) > 0.009 %1%2 "
                           "ORDER BY a.purchase_date, a.id")
                .arg(ledgerBranch(QStringLiteral("a")), sliceOn(QStringLiteral("a.purchase_date"), slice, binds));
        if (ledgerRun(q, assetSql, binds)) {
            while (q.next()) {
                const double price = q.value(3).toDouble();
                const QString assetName = q.value(2).toString();
                const QString note = q.value(6).toString();
                // The paid part is worked out from what is still due: a price of 5000 with 2000
                // due gives a debit of 3000 and a credit of 5000. The floor at 0 keeps a due above
                // the price from turning into a negative debit.
                rows.append(addedSupplierRow(q.value(0).toString(), q.value(1), QStringLiteral("Fixed Asset Purchase"),
                                             QStringLiteral("Fixed Asset Purchase ") + assetName,
                                             std::max(0.0, price - q.value(4).toDouble()), price, 0, q.value(5),
                                             QString(), note.isEmpty() ? assetName : assetName + QStringLiteral(" | ") + note));
            }
        }
        // Set afresh, because the list still holds the id and dates of the asset statement, and
        // sliceOn will add the dates again.
        binds = {id};
        const QString costSql =
            QStringLiteral("SELECT c.expense_date, c.id, COALESCE(c.amount,0), COALESCE(c.due_amount,0), "
                           "COALESCE(c.payment_method,''), COALESCE(c.note,'') FROM asset_additional_costs c "
                           "WHERE c.supplier_id = ? AND COALESCE(c.amount,0) > 0.009 %1%2 ORDER BY c.expense_date, c.id")
                .arg(ledgerBranch(QStringLiteral("c")), sliceOn(QStringLiteral("c.expense_date"), slice, binds));
        if (ledgerRun(q, costSql, binds)) {
            while (q.next()) {
                const double amount = q.value(2).toDouble();
                // The cost's reference is built from its row id, for example ASSET-COST-7. Paid
                // and due are split as for the asset itself.
                rows.append(addedSupplierRow(q.value(0).toString(), QStringLiteral("ASSET-COST-") + q.value(1).toString(),
                                             QStringLiteral("Fixed Asset Additional Cost"),
                                             QStringLiteral("Fixed Asset Additional Cost"),
                                             std::max(0.0, amount - q.value(3).toDouble()), amount, 0, q.value(4),
                                             QString(), q.value(5)));
            }
        }
    }
    // The added rows sorted in among the purchase book's by date, then reference.
    sortRows(rows);
    out += rows;
    return true;
}

namespace {

// Reads with a default slice and starts the balance at 0, since no earlier rows precede it. With
// `base` a supplier's statement holds the purchase book alone, without material purchases, assets
// and their costs.
QList<QVariantMap> wholeStatement(bool supplier, const QString& id, const QString& name, bool base = false)
{
    QList<QVariantMap> rows;
    bool ok = false;
    if (!supplier)
        ok = PartyLedgerSql::customerRows(id, name, {}, rows);
    else if (base) {
        ok = getSupplierLedgerBase(id.trimmed(), name.trimmed(), {}, rows);
        // getSupplierLedgerBase hands its rows over in the SQL's text order, so they are sorted
        // here; customerRows and supplierRows have sorted theirs already.
        PartyLedgerSql::sortRows(rows);
    } else {
        ok = PartyLedgerSql::supplierRows(id, name, {}, rows);
    }
    // A failed read gives the caller an empty list, which looks the same as a party without
    // documents; the log holds the cause.
    if (!ok)
        return {};
    double balance = 0.0;
    PartyLedgerSql::runBalances(rows, balance, supplier);
    return rows;
}

} // namespace

QList<QVariantMap> PartyLedger::customerLedger(const QString& customerId, const QString& customerName)
{
    return wholeStatement(false, customerId, customerName);
}

QList<QVariantMap> PartyLedger::supplierLedgerBase(const QString& supplierId, const QString& supplierName)
{
    // This way does not pass through supplierRows and its test for a missing party, so the test is
    // made here.
    if (supplierId.trimmed().isEmpty() && supplierName.trimmed().isEmpty())
        return {};
    return wholeStatement(true, supplierId, supplierName, true);
}

QList<QVariantMap> PartyLedger::supplierLedger(const QString& supplierId, const QString& supplierName)
{
    return wholeStatement(true, supplierId, supplierName);
}

QList<QVariantMap> PartyLedger::mfgSupplierPurchases(const QString& supplierId, const QString& supplierName)
{
    const QSqlDatabase db = ledgerDm().database();
    // The id is trimmed for the name lookup only; the rows carry it as it was given.
    return materialPurchases(mfgSupplierKey(db, supplierId.trimmed(), supplierName), supplierId, {});
}

PartyDocuments::Page PartyLedger::mfgSupplierPurchasesPage(const QString& supplierId, const QDate& from,
                                                           const QDate& to, int offset, int limit)
{
    // Searches by the supplier's stored name, as no other name is passed in. Without one there is
    // nothing to match, and an empty page is returned.
    const QString key = mfgSupplierKey(ledgerDm().database(), supplierId.trimmed(), QString());
    if (key.isEmpty())
        return {};
    PartyDocuments::Listing listing;
    // The alias `a` appears in the table, the columns, the condition and the date column, and has
    // to be the same in all of them.
    listing.table = QStringLiteral("mfg_purchases a");
    listing.alias = QStringLiteral("a");
    listing.columns = materialPurchaseColumns(QStringLiteral("a"));
    listing.party = QStringLiteral("a.status = 'Posted' AND LOWER(TRIM(a.supplier)) = LOWER(TRIM(?))");
    listing.dateColumn = QStringLiteral("a.purchase_date");
    listing.ascending = true;
    listing.keptKind = QStringLiteral("material");
    listing.keptKey = QStringLiteral("LOWER(TRIM(?))");
    PartyDocuments::Page page = PartyDocuments::listingPage(listing, {key}, from, to, offset, limit);
    // Only the rows of this page are completed, with the same extra fields as in the full list.
    for (QVariantMap& row : page.rows)
        materialPurchaseRow(row, key, supplierId);
    return page;
}

QList<QVariantMap> PartyLedger::customerPaymentHistory(const QString& customerId)
{
    if (customerId.trimmed().isEmpty())
        return {};
    QList<QVariantMap> rows;
    if (!invoicePayments(rows, QStringLiteral("Sell"), QStringLiteral("sales s ON s.sale_id = pl.invoice_ref"),
                         QStringLiteral("customer_id"), QStringLiteral("s"), customerId))
        return {};
    duePayments(rows, QStringLiteral("customer"), customerId, QStringLiteral("Customer Due"),
                QStringLiteral("Customer due collection"));
    // The two sources are each in date order, but the due collections were appended behind the
    // invoice payments, so the joined list has to be sorted again.
    sortByPaymentDate(rows);
    return rows;
}

QList<QVariantMap> PartyLedger::supplierPaymentHistory(const QString& supplierId)
{
    if (supplierId.trimmed().isEmpty())
        return {};
    QList<QVariantMap> rows;
    invoicePayments(rows, QStringLiteral("Purchase"), QStringLiteral("purchases p ON p.purchase_id = pl.invoice_ref"),
                    QStringLiteral("supplier_id"), QStringLiteral("p"), supplierId);
    duePayments(rows, QStringLiteral("supplier"), supplierId, QStringLiteral("Supplier Due"),
                QStringLiteral("Supplier due payment"));

    // Payments on material purchases are in a table of their own and are found through the
    // purchase's supplier text, so they need the stored name. A supplier without one gets only the
    // payments read above.
    const QSqlDatabase db = ledgerDm().database();
    const QString name = Dues::mfgSupplierNameById(db, supplierId);
    if (!name.isEmpty()) {
        QSqlQuery q(db);
        // Takes only payments with an amount above 0 that name an account. The join condition
        // depends on the columns this file's table has, and the branch filter is on the purchase,
        // not on the payment.
        const QString sql =
            QStringLiteral("SELECT pp.amount, p.purchase_no, COALESCE(pp.method,''), COALESCE(pp.pay_ref,''), "
                           "pp.payment_date FROM mfg_purchase_payments pp JOIN mfg_purchases p ON %2 "
                           "WHERE LOWER(TRIM(p.supplier)) = LOWER(TRIM(?)) AND pp.amount > 0 "
                           "AND COALESCE(pp.account_id,0) > 0 %1 ORDER BY pp.payment_date, pp.id")
                .arg(ledgerBranch(QStringLiteral("p")), mfgPaymentJoin(db));
        if (ledgerRun(q, sql, {name})) {
            while (q.next()) {
                rows.append({{QStringLiteral("amount"), q.value(0)},
                             {QStringLiteral("invoice_ref"), q.value(1)},
                             {QStringLiteral("pay_type"), QStringLiteral("MfgPurchase")},
                             {QStringLiteral("description"), QStringLiteral("Raw Manufacture purchase")},
                             {QStringLiteral("payment_method"), q.value(2)},
                             {QStringLiteral("reference"), q.value(3)},
                             {QStringLiteral("payment_date"), q.value(4)}});
            }
        }
    }
    sortByPaymentDate(rows);
    return rows;
}

namespace {

// One number from a statement with bound values; 0 when it fails (logged) or gives no row.
double mfgFigure(const QString& sql, const QVariantList& binds, const char* what)
{
    // A null result also reads as 0, as QVariant turns it into 0.0.
    QSqlQuery q(ledgerDm().database());
    if (!ledgerRun(q, sql, binds)) {
        qWarning().noquote() << "Could not read" << what << ':' << q.lastError().text();
        return 0.0;
    }
    return q.next() ? q.value(0).toDouble() : 0.0;
}

} // namespace

namespace {

// The value of each posted material purchase dated from..to in the visible branches,
// with its adjusted returns added back. `select` names what is read of them (the value
// is %1).
QString mfgPurchaseValueSql(const char* select, const char* tail = "")
{
    // Tied to the purchase by number and branch, so returns of a like-numbered purchase elsewhere
    // are not added.
    const QString addBack =
        QStringLiteral("(SELECT COALESCE(SUM(COALESCE(r.total_amount,0)),0) FROM mfg_purchase_returns r "
                       "WHERE r.purchase_no = p.purchase_no AND r.branch_id = p.branch_id "
                       "AND COALESCE(r.adjusted,0)=1)");
    // The inner arg puts the value expression into `select`, and the outer one places the finished
    // text in the statement. Two values must be bound, first and last day. Both count in full,
    // since date() cuts the time off: a purchase at 18:00 on the last day is included. A net total
    // of 800 with an adjusted return of 200 counts as 1000.
    return QStringLiteral("SELECT %1 FROM mfg_purchases p WHERE p.status = 'Posted' "
                          "AND date(p.purchase_date) BETWEEN date(?) AND date(?) %2%3")
        .arg(QString::fromLatin1(select).arg(QStringLiteral("COALESCE(p.net_total,0) + ") + addBack),
             ledgerBranch(QStringLiteral("p")), QLatin1String(tail));
}

} // namespace

double PartyLedger::mfgPurchaseTotal(const QString& fromIso, const QString& toIso)
{
    return mfgFigure(mfgPurchaseValueSql("COALESCE(SUM(%1),0)"), {fromIso, toIso}, "material purchase total");
}

QMap<QString, double> PartyLedger::mfgPurchaseDays(const QString& fromIso, const QString& toIso, bool* ok)
{
    QMap<QString, double> days;
    // Set to true at the start, so the caller's flag is defined on both ways out; an empty map
    // with true means that no purchase fell in the period.
    if (ok)
        *ok = true;
    const QString sql = mfgPurchaseValueSql("date(p.purchase_date), SUM(%1)", " GROUP BY 1");
    QSqlQuery q(ledgerDm().database());
    if (!ledgerRun(q, sql, {fromIso, toIso})) {
        qWarning().noquote() << "Could not read material purchases by day:" << q.lastError().text();
        if (ok)
            *ok = false;
        return days;
    }
    // The statement groups by day, so a day comes once; days without a purchase have no entry in
    // the map.
    while (q.next())
        days[q.value(0).toString()] += q.value(1).toDouble();
    return days;
}

double PartyLedger::mfgUnlinkedSupplierDue()
{
    // Each purchase's due is floored before summing, so one overpaid purchase does not hide
    // another's debt: 300 and -50 give 300, not 250. Suppliers with a blank or null name are kept
    // out of the inner list. A single null in it would stop NOT IN from being true for any
    // purchase, and a blank one would make purchases without a supplier count as linked.
    return qMax(0.0, mfgFigure(QStringLiteral("SELECT COALESCE(SUM(MAX(0,p.due_amount)),0) FROM mfg_purchases p "
                                              "WHERE p.status = 'Posted' AND LOWER(TRIM(COALESCE(p.supplier,''))) NOT IN "
                                              "(SELECT LOWER(TRIM(s.name)) FROM suppliers s "
                                              "WHERE TRIM(COALESCE(s.name,'')) <> '') %1")
                                   .arg(ledgerBranch(QStringLiteral("p"))),
                               {}, "unlinked material supplier dues"));
}

double PartyLedger::mfgPurchaseDueTotal()
{
    // Takes posted purchases whether or not their supplier has a record, so the figure of
    // mfgUnlinkedSupplierDue is part of this one and the two must not be added together.
    return qMax(0.0, mfgFigure(QStringLiteral("SELECT COALESCE(SUM(MAX(0,p.due_amount)),0) FROM mfg_purchases p "
                                              "WHERE p.status = 'Posted' %1")
                                   .arg(ledgerBranch(QStringLiteral("p"))),
                               {}, "material purchase dues"));
}

double PartyLedger::mfgPurchaseReturnTotal()
{
    // Counts returns of any date, adjusted or not. The condition 1=1 is there so that the branch
    // filter has a WHERE to follow.
    return mfgFigure(QStringLiteral("SELECT COALESCE(SUM(COALESCE(r.total_amount,0)),0) FROM mfg_purchase_returns r "
                                    "WHERE 1=1 %1")
                         .arg(ledgerBranch(QStringLiteral("r"))),
                     {}, "material return total");
}

double PartyLedger::mfgPurchaseReturnTotal(const QString& fromIso, const QString& toIso)
{
    // First and last day both count in full, as in the purchase total, so the two figures cover
    // the same period.
    return mfgFigure(QStringLiteral("SELECT COALESCE(SUM(COALESCE(r.total_amount,0)),0) FROM mfg_purchase_returns r "
                                    "WHERE date(r.return_date) BETWEEN date(?) AND date(?) %1")
                         .arg(ledgerBranch(QStringLiteral("r"))),
                     {fromIso, toIso}, "material return total of the period");
}

double PartyLedger::mfgRawStockValue()
{
    // What each material holds in each visible branch at the costs its rows carry, as the
    // balance sheet and the productions value it (MfgStock), from the ledger's kept sums:
    // one row per material and branch, not its history.
    return mfgFigure(QStringLiteral("SELECT TOTAL(%1) FROM mfg_stock_sums k WHERE 1=1 %2")
                         .arg(MfgStock::keptValueSql(QStringLiteral("k")), ledgerBranch(QStringLiteral("k"))),
                     {}, "raw material stock value");
}

QList<QVariantMap> PartyLedger::mfgDuePurchases(int limit)
{
    QList<QVariantMap> rows;
    QSqlQuery q(ledgerDm().database());
    // The largest dues come first, so the limit cuts off the smallest. Its placeholder is the only
    // one in the statement; a negative limit means no limit in SQLite.
    if (!ledgerRun(q,
                   QStringLiteral("SELECT COALESCE(p.supplier,''), p.purchase_no, p.due_amount FROM mfg_purchases p "
                                  "WHERE p.status = 'Posted' AND p.due_amount > 0.009 %1 "
                                  "ORDER BY p.due_amount DESC LIMIT ?")
                       .arg(ledgerBranch(QStringLiteral("p"))),
                   {limit})) {
        qWarning().noquote() << "Could not read material purchases with a due:" << q.lastError().text();
        return rows;
    }
    while (q.next())
        rows.append({{QStringLiteral("supplier"), q.value(0).toString()},
                     {QStringLiteral("purchase_no"), q.value(1)},
                     {QStringLiteral("due"), q.value(2).toDouble()}});
    return rows;
}
