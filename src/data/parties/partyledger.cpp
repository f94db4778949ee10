#include "data/parties/partyledger.h"

#include "data/databasemanager.h"
#include "data/parties/duehelpers.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

namespace {

DatabaseManager& ledgerDm()
{
    return DatabaseManager::instance();
}

QString ledgerBranch(const QString& alias)
{
    return ledgerDm().branchFilterSql(alias);
}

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
    for (int i = 0; i < keys.size(); ++i)
        row.insert(keys.at(i), q.value(i));
    return row;
}

// A row's debit and credit as numbers, its description, and the balance after it.
void finishLedgerRow(QVariantMap& row, double& balance, bool owedIsCredit)
{
    const double debit = row.value(QStringLiteral("debit")).toDouble();
    const double credit = row.value(QStringLiteral("credit")).toDouble();
    row.insert(QStringLiteral("debit"), debit);
    row.insert(QStringLiteral("credit"), credit);
    balance += owedIsCredit ? credit - debit : debit - credit;
    row.insert(QStringLiteral("balance"), balance);
}

// A purchase number repeats across branches: a payment is joined to its purchase by
// number within the payment's own branch, or by id in files of an older version whose
// payments name their purchase that way.
QString mfgPaymentJoin(const QSqlDatabase& db)
{
    QSqlQuery q(db);
    if (q.exec(QStringLiteral("SELECT 1 FROM pragma_table_info('mfg_purchase_payments') WHERE name='purchase_id'"))
        && q.next())
        return QStringLiteral("p.id = pp.purchase_id");
    return QStringLiteral("p.purchase_no = pp.purchase_no AND p.branch_id = pp.branch_id");
}

// The name a supplier's material purchases carry: the given name, else its stored one.
QString mfgKey(const QSqlDatabase& db, const QString& supplierId, const QString& supplierName)
{
    const QString name = supplierName.trimmed();
    return name.isEmpty() ? Dues::mfgSupplierNameById(db, supplierId) : name;
}

// A party's rows of one table in the visible branches, found through the index that leads
// with the party and then read by row id: beside a branch's own date-ordered index a
// planner without statistics would otherwise walk the whole branch to keep its order.
QString ownRowsOf(const QString& alias, const QString& table, const QString& column)
{
    return alias + QStringLiteral(".rowid IN (SELECT x.rowid FROM ") + table + QStringLiteral(" x WHERE x.") + column
         + QStringLiteral(" = ? ") + ledgerBranch(QStringLiteral("x")) + QLatin1Char(')');
}

const QStringList kCustomerLedgerColumns = {
    QStringLiteral("date"),           QStringLiteral("ref"),   QStringLiteral("type"),
    QStringLiteral("debit"),          QStringLiteral("credit"), QStringLiteral("applied_advance"),
    QStringLiteral("discount"),       QStringLiteral("payment_method"), QStringLiteral("notes"),
    QStringLiteral("related_ref"),
};

const QStringList kSupplierLedgerColumns = {
    QStringLiteral("date"),     QStringLiteral("ref"),            QStringLiteral("type"),
    QStringLiteral("debit"),    QStringLiteral("credit"),         QStringLiteral("discount"),
    QStringLiteral("payment_method"), QStringLiteral("invoice_no"), QStringLiteral("related_ref"),
    QStringLiteral("notes"),
};

// True when a row's date text names a day before `fromIso` (yyyy-MM-dd). Most rows are
// stored year first and compare as text; the rest are read as the ledger pages read them.
bool ledgerDatedBefore(const QString& text, const QDate& from, const QString& fromIso)
{
    if (text.size() >= 10 && text.at(4) == QLatin1Char('-') && text.at(7) == QLatin1Char('-')
        && text.at(0).isDigit() && text.at(9).isDigit())
        return QStringView(text).left(10) < QStringView(fromIso);
    const QString head = text.left(10);
    QDate d = QDate::fromString(head, QStringLiteral("yyyy-MM-dd"));
    if (!d.isValid())
        d = QDate::fromString(head, QStringLiteral("dd/MM/yyyy"));
    return d.isValid() && d < from;
}

// Runs one statement union and walks it with its running balance; a failure is logged
// with `failure` and gives no rows. With a valid `from`, rows dated before it only add to
// the balance brought forward.
PartyLedger::Window statementWindow(const QString& sql, const QVariantList& binds, const QStringList& columns,
                                    bool owedIsCredit, const char* failure, const QDate& from)
{
    QSqlQuery q(ledgerDm().database());
    q.setForwardOnly(true);
    if (!ledgerRun(q, sql, binds)) {
        qWarning().noquote() << failure << q.lastError().text();
        return {};
    }
    PartyLedger::Window window;
    const QString fromIso = from.isValid() ? from.toString(Qt::ISODate) : QString();
    double balance = 0.0;
    while (q.next()) {
        if (from.isValid() && ledgerDatedBefore(q.value(0).toString(), from, fromIso)) {
            const double debit = q.value(3).toDouble();
            const double credit = q.value(4).toDouble();
            balance += owedIsCredit ? credit - debit : debit - credit;
            // What stood after the last row dated before the day, as the running balance
            // of the whole statement shows it.
            window.broughtForward = balance;
            window.anythingBefore = true;
            continue;
        }
        QVariantMap row = ledgerRowFromQuery(q, columns);
        row.insert(QStringLiteral("description"),
                   row.value(QStringLiteral("type")).toString() + QLatin1Char(' ')
                       + row.value(QStringLiteral("ref")).toString());
        finishLedgerRow(row, balance, owedIsCredit);
        window.rows.append(row);
    }
    return window;
}

QList<QVariantMap> statementRows(const QString& sql, const QVariantList& binds, const QStringList& columns,
                                 bool owedIsCredit, const char* failure)
{
    return statementWindow(sql, binds, columns, owedIsCredit, failure, QDate()).rows;
}

// Added rows sorted in among the base rows by date, then reference, as text; ties keep
// their order. Balances are summed again from the top, starting at `balance`.
void resortSupplierRows(QList<QVariantMap>& rows, double balance)
{
    std::stable_sort(rows.begin(), rows.end(), [](const QVariantMap& a, const QVariantMap& b) {
        const QString da = a.value(QStringLiteral("date")).toString();
        const QString db = b.value(QStringLiteral("date")).toString();
        if (da != db)
            return da < db;
        return a.value(QStringLiteral("ref")).toString() < b.value(QStringLiteral("ref")).toString();
    });
    for (QVariantMap& row : rows)
        finishLedgerRow(row, balance, true);
}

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

PartyLedger::Window customerWindow(const QString& customerId, const QString& customerName, const QDate& from)
{
    const QString id = customerId.trimmed();
    const QString name = customerName.trimmed();
    if (id.isEmpty() && name.isEmpty())
        return {};
    const QString key = id.isEmpty() ? QStringLiteral("customer_name") : QStringLiteral("customer_id");
    const QString value = id.isEmpty() ? name : id;

    QString sql =
        QStringLiteral(
            "SELECT s.sale_date AS dt, s.sale_id AS ref, 'Sale', s.total, "
            " MAX(0, COALESCE(s.paid,0) - COALESCE(s.advance_applied,0)) + COALESCE(s.due_discount,0), "
            " COALESCE(s.advance_applied,0), COALESCE(s.discount,0) + COALESCE(s.due_discount,0), "
            " COALESCE(s.payment_method,''), COALESCE(s.notes,''), '' "
            "FROM sales s WHERE %2 "
            "UNION ALL SELECT q.quotation_date, q.quotation_id, 'Quotation Advance', 0, q.advance_amount, 0, 0, '', "
            " COALESCE(q.notes,''), '' FROM quotations q WHERE q.%1 = ? AND q.advance_amount > 0.009 %3 "
            "UNION ALL SELECT o.order_date, o.order_id, 'Sale Order Advance', 0, o.advance_amount, 0, 0, '', "
            " COALESCE(o.notes,''), '' FROM sale_orders o WHERE o.%1 = ? AND o.advance_amount > 0.009 %4 "
            "UNION ALL SELECT r.return_date, r.return_invoice, 'Sale Return', 0, 0, 0, 0, "
            " COALESCE(r.refund_method,''), 'Return amount ' || printf('%.2f', r.total_amount) || ' ' || "
            " COALESCE(r.notes,''), COALESCE(r.sale_invoice,'') "
            "FROM sale_returns r JOIN sales s ON s.sale_id = r.sale_invoice AND s.branch_id = r.branch_id "
            "WHERE %5 "
            "UNION ALL SELECT j.job_date, j.job_id, 'Repair', COALESCE(j.estimated_cost,0), "
            " COALESCE(j.paid_amount,0) + COALESCE(j.due_discount,0), 0, COALESCE(j.due_discount,0), '', "
            " COALESCE(j.notes,''), '' FROM jobsheets j WHERE %6 "
            " AND COALESCE(j.status,'') <> 'Cancelled' ")
            .arg(key, ownRowsOf(QStringLiteral("s"), QStringLiteral("sales"), key), ledgerBranch(QStringLiteral("q")),
                 ledgerBranch(QStringLiteral("o")), ownRowsOf(QStringLiteral("r"), QStringLiteral("sale_returns"), key),
                 ownRowsOf(QStringLiteral("j"), QStringLiteral("jobsheets"), QStringLiteral("customer_id")));
    QVariantList binds = {value, value, value, value, value};
    if (!id.isEmpty()) {
        sql += QStringLiteral(
                   "UNION ALL SELECT CASE WHEN COALESCE(ob.opening_balance_date,'') = '' THEN ob.updated_at "
                   " ELSE ob.opening_balance_date END, 'Opening-' || ob.branch_id, 'Opening Balance', "
                   " COALESCE(ob.opening_balance,0), 0, 0, 0, '', 'Branch opening balance', '' "
                   // A branch where the customer had no opening balance has no opening row.
                   "FROM customer_branch_balances ob WHERE ob.customer_id = ? "
                   " AND ABS(COALESCE(ob.opening_balance,0)) > 0.009 %1 "
                   "UNION ALL SELECT pdp.payment_date, 'OPEN-' || pdp.id, 'Opening Payment', 0, pdp.opening_applied, "
                   " 0, pdp.discount, pdp.payment_method, 'Payment applied to opening balance', '' "
                   "FROM partner_due_payments pdp WHERE pdp.partner_type = 'customer' AND pdp.partner_id = ? "
                   " AND pdp.opening_applied > 0.009 %2 ")
                   .arg(ledgerBranch(QStringLiteral("ob")), ledgerBranch(QStringLiteral("pdp")));
        binds << id << id;
    }
    sql += QStringLiteral("ORDER BY dt, ref");

    return statementWindow(sql, binds, kCustomerLedgerColumns, false, "Could not load branch-scoped customer ledger:",
                           from);
}

PartyLedger::Window supplierBaseWindow(const QString& supplierId, const QString& supplierName, const QDate& from)
{
    const QString id = supplierId.trimmed();
    const QString name = supplierName.trimmed();
    if (id.isEmpty() && name.isEmpty())
        return {};
    // The supplier's rows of the visible branches are picked through the supplier's own
    // indexes and then read by id, so that the planner never walks a whole branch to find
    // them (it would, on a file without statistics, with the branch's own index beside).
    QVariantList matchBinds;
    if (!id.isEmpty())
        matchBinds << id;
    if (!name.isEmpty())
        matchBinds << name;
    const QString branchOfPick = ledgerBranch(QStringLiteral("x"));
    const auto pickedBy = [&](const QString& alias, const QString& table) {
        QStringList picks;
        if (!id.isEmpty())
            picks << QStringLiteral("SELECT x.id FROM ") + table + QStringLiteral(" x WHERE x.supplier_id = ? ") + branchOfPick;
        if (!name.isEmpty())
            picks << QStringLiteral("SELECT x.id FROM ") + table + QStringLiteral(" x WHERE x.supplier_name = ? ")
                         + branchOfPick;
        return alias + QStringLiteral(".id IN (") + picks.join(QStringLiteral(" UNION ")) + QLatin1Char(')');
    };
    QString sql =
        QStringLiteral(
            "SELECT p.purchase_date AS dt, p.purchase_id AS ref, 'Purchase', "
            " COALESCE(p.paid,0) + COALESCE(p.due_discount,0), p.total, "
            " COALESCE(p.discount,0) + COALESCE(p.due_discount,0), "
            // The account the purchase's money left from, by name: the stored method says
            // "Cash" for a payment made from the bank (and a later due payment rewrites it).
            // The method only where nothing was paid on the purchase itself.
            " COALESCE(pa.name, p.payment_method, ''), "
            " COALESCE(p.invoice_no,''), '', COALESCE(p.notes,'') "
            "FROM purchases p LEFT JOIN accounts pa ON pa.id = (SELECT t.account_id FROM account_transactions t "
            " WHERE t.reference = p.purchase_id AND t.branch_id = p.branch_id AND t.type = 'Purchase' "
            " ORDER BY t.id LIMIT 1) WHERE %1 "
            "UNION ALL SELECT r.return_date, r.return_invoice, 'Purchase Return', r.total_amount, 0, 0, '', '', "
            " COALESCE(r.purchase_invoice,''), COALESCE(r.notes,'') "
            "FROM purchase_returns r WHERE "
            "(EXISTS (SELECT 1 FROM purchases px WHERE px.purchase_id = r.purchase_invoice "
            "              AND px.branch_id = r.branch_id) "
            "   OR EXISTS (SELECT 1 FROM purchases py WHERE py.invoice_no = r.purchase_invoice "
            "              AND py.branch_id = r.branch_id)) AND %2 "
            "UNION ALL SELECT CASE WHEN COALESCE(ob.opening_balance_date,'') = '' THEN ob.updated_at "
            " ELSE ob.opening_balance_date END, 'Opening-' || ob.branch_id, 'Opening Balance', 0, "
            " COALESCE(ob.opening_balance,0), 0, '', '', '', 'Branch opening balance' "
            // A branch where the supplier had no opening balance has no opening row.
            "FROM supplier_branch_balances ob WHERE ABS(COALESCE(ob.opening_balance,0)) > 0.009 %3 "
            " AND ob.supplier_id = %4 ")
            .arg(pickedBy(QStringLiteral("p"), QStringLiteral("purchases")),
                 pickedBy(QStringLiteral("r"), QStringLiteral("purchase_returns")), ledgerBranch(QStringLiteral("ob")),
                 id.isEmpty() ? QStringLiteral("(SELECT supplier_id FROM suppliers WHERE name = ? LIMIT 1)")
                              : QStringLiteral("?"));
    QVariantList binds = matchBinds + matchBinds;
    binds << (id.isEmpty() ? name : id);
    if (!id.isEmpty()) {
        sql += QStringLiteral("UNION ALL SELECT pdp.payment_date, 'OPEN-' || pdp.id, 'Opening Payment', "
                              " pdp.opening_applied, 0, pdp.discount, pdp.payment_method, '', '', "
                              " 'Payment applied to opening balance' FROM partner_due_payments pdp "
                              "WHERE pdp.partner_type = 'supplier' AND pdp.partner_id = ? "
                              " AND pdp.opening_applied > 0.009 %1 ")
                   .arg(ledgerBranch(QStringLiteral("pdp")));
        binds << id;
    }
    sql += QStringLiteral("ORDER BY dt, ref");

    return statementWindow(sql, binds, kSupplierLedgerColumns, true, "Could not load branch-scoped supplier ledger:",
                           from);
}

} // namespace

QList<QVariantMap> PartyLedger::customerLedger(const QString& customerId, const QString& customerName)
{
    return customerWindow(customerId, customerName, QDate()).rows;
}

PartyLedger::Window PartyLedger::customerLedgerFrom(const QString& customerId, const QDate& from)
{
    return customerWindow(customerId, QString(), from);
}

QList<QVariantMap> PartyLedger::supplierLedgerBase(const QString& supplierId, const QString& supplierName)
{
    return supplierBaseWindow(supplierId, supplierName, QDate()).rows;
}

QList<QVariantMap> PartyLedger::mfgSupplierPurchases(const QString& supplierId, const QString& supplierName)
{
    const QSqlDatabase db = ledgerDm().database();
    const QString key = mfgKey(db, supplierId.trimmed(), supplierName);
    if (key.isEmpty())
        return {};
    const QString adjusted =
        QStringLiteral("(SELECT COALESCE(SUM(r.%1),0) FROM mfg_purchase_returns r WHERE r.purchase_no = p.purchase_no "
                       "AND COALESCE(r.adjusted,0)=1 %2 AND EXISTS (SELECT 1 FROM mfg_purchases rp "
                       "WHERE rp.purchase_no = r.purchase_no AND rp.branch_id = p.branch_id "
                       "AND rp.branch_id = r.branch_id))");
    const QString totalTerm = adjusted.arg(QStringLiteral("total_amount"), ledgerBranch(QStringLiteral("r")));
    const QString paidTerm = adjusted.arg(QStringLiteral("refund_amount"), ledgerBranch(QStringLiteral("r")));
    const QString sql =
        QStringLiteral("SELECT p.purchase_date, p.purchase_no, COALESCE(p.net_total,0) + %1, "
                       "COALESCE(p.paid_amount,0) + %2, COALESCE(p.discount,0), COALESCE(p.payment_method,''), "
                       "COALESCE(p.notes,'') "
                       "FROM mfg_purchases p WHERE p.status = 'Posted' AND LOWER(TRIM(p.supplier)) = LOWER(TRIM(?)) %3 "
                       "ORDER BY p.purchase_date, p.id")
            .arg(totalTerm, paidTerm, ledgerBranch(QStringLiteral("p")));
    QSqlQuery q(db);
    if (!ledgerRun(q, sql, {key}))
        return {};
    QList<QVariantMap> rows;
    while (q.next()) {
        rows.append({{QStringLiteral("purchase_date"), q.value(0)},
                     {QStringLiteral("purchase_id"), q.value(1)},
                     {QStringLiteral("total"), q.value(2).toDouble()},
                     {QStringLiteral("paid"), q.value(3).toDouble()},
                     {QStringLiteral("discount"), q.value(4)},
                     {QStringLiteral("payment_method"), q.value(5)},
                     {QStringLiteral("notes"), q.value(6)},
                     {QStringLiteral("supplier_id"), supplierId},
                     {QStringLiteral("supplier_name"), key},
                     {QStringLiteral("supplier_phone"), QString()},
                     {QStringLiteral("is_mfg"), true}});
    }
    return rows;
}

namespace {

PartyLedger::Window supplierWindow(const QString& supplierId, const QString& supplierName, const QDate& from)
{
    PartyLedger::Window window = supplierBaseWindow(supplierId, supplierName, from);
    const QSqlDatabase db = ledgerDm().database();
    const QString id = supplierId.trimmed();
    const QString key = mfgKey(db, id, supplierName);
    if (key.isEmpty() && id.isEmpty())
        return window;

    QList<QVariantMap> added;
    if (!key.isEmpty()) {
        for (const QVariantMap& p : PartyLedger::mfgSupplierPurchases(supplierId, supplierName)) {
            const QString ref = p.value(QStringLiteral("purchase_id")).toString();
            added.append(addedSupplierRow(p.value(QStringLiteral("purchase_date")).toString(), ref,
                                          QStringLiteral("Raw Manufacture Purchase"),
                                          QStringLiteral("Raw Manufacture Purchase ") + ref,
                                          p.value(QStringLiteral("paid")).toDouble(),
                                          p.value(QStringLiteral("total")).toDouble(), p.value(QStringLiteral("discount")),
                                          p.value(QStringLiteral("payment_method")), QString(),
                                          p.value(QStringLiteral("notes"))));
        }
        {
            QSqlQuery q(db);
            const QString sql =
                QStringLiteral("SELECT r.return_date, r.return_no, r.total_amount, COALESCE(r.refund_amount,0), "
                               "r.purchase_no, COALESCE(r.notes,'') FROM mfg_purchase_returns r "
                               "WHERE LOWER(TRIM(r.supplier)) = LOWER(TRIM(?)) AND EXISTS (SELECT 1 FROM mfg_purchases mp "
                               "WHERE mp.purchase_no = r.purchase_no AND mp.branch_id = r.branch_id) %1 "
                               "ORDER BY r.return_date, r.id")
                    .arg(ledgerBranch(QStringLiteral("r")));
            if (ledgerRun(q, sql, {key})) {
                while (q.next()) {
                    const QString ref = q.value(1).toString();
                    added.append(addedSupplierRow(q.value(0).toString(), q.value(1),
                                                  QStringLiteral("Raw Manufacture Return"),
                                                  QStringLiteral("Raw Manufacture Return ") + ref, q.value(2).toDouble(),
                                                  q.value(3).toDouble(), 0, QString(), q.value(4), q.value(5)));
                }
            }
        }
    }
    if (!id.isEmpty()) {
        QSqlQuery q(db);
        const QString assetSql =
            QStringLiteral("SELECT a.purchase_date, a.asset_code, a.asset_name, COALESCE(a.purchase_price,0), "
                           "COALESCE(a.due_amount,0), COALESCE((SELECT t.payment_method FROM account_transactions t "
                           " WHERE t.reference = a.asset_code AND t.type = 'Fixed Asset Purchase' "
                           " AND t.branch_id = a.branch_id ORDER BY t.id DESC LIMIT 1),''), TRIM(COALESCE(a.note,'')) "
                           "FROM assets a WHERE a.supplier_id = ? AND COALESCE(a.purchase_price,0) > 0.009 %1 "
                           "ORDER BY a.purchase_date, a.id")
                .arg(ledgerBranch(QStringLiteral("a")));
        if (ledgerRun(q, assetSql, {id})) {
            while (q.next()) {
                const double price = q.value(3).toDouble();
                const QString assetName = q.value(2).toString();
                const QString note = q.value(6).toString();
                added.append(addedSupplierRow(q.value(0).toString(), q.value(1),
                                              QStringLiteral("Fixed Asset Purchase"),
                                              QStringLiteral("Fixed Asset Purchase ") + assetName,
                                              std::max(0.0, price - q.value(4).toDouble()), price, 0, q.value(5),
                                              QString(), note.isEmpty() ? assetName : assetName + QStringLiteral(" | ") + note));
            }
        }
        const QString costSql =
            QStringLiteral("SELECT c.expense_date, c.id, COALESCE(c.amount,0), COALESCE(c.due_amount,0), "
                           "COALESCE(c.payment_method,''), COALESCE(c.note,'') FROM asset_additional_costs c "
                           "WHERE c.supplier_id = ? AND COALESCE(c.amount,0) > 0.009 %1 ORDER BY c.expense_date, c.id")
                .arg(ledgerBranch(QStringLiteral("c")));
        if (ledgerRun(q, costSql, {id})) {
            while (q.next()) {
                const double amount = q.value(2).toDouble();
                added.append(addedSupplierRow(q.value(0).toString(), QStringLiteral("ASSET-COST-") + q.value(1).toString(),
                                              QStringLiteral("Fixed Asset Additional Cost"),
                                              QStringLiteral("Fixed Asset Additional Cost"),
                                              std::max(0.0, amount - q.value(3).toDouble()), amount, 0, q.value(4),
                                              QString(), q.value(5)));
            }
        }
    }
    if (added.isEmpty())
        return window;
    const QString fromIso = from.isValid() ? from.toString(Qt::ISODate) : QString();
    for (const QVariantMap& row : std::as_const(added)) {
        if (from.isValid() && ledgerDatedBefore(row.value(QStringLiteral("date")).toString(), from, fromIso)) {
            window.broughtForward += row.value(QStringLiteral("credit")).toDouble()
                                   - row.value(QStringLiteral("debit")).toDouble();
            window.anythingBefore = true;
        } else {
            window.rows.append(row);
        }
    }
    resortSupplierRows(window.rows, window.broughtForward);
    return window;
}

} // namespace

QList<QVariantMap> PartyLedger::supplierLedger(const QString& supplierId, const QString& supplierName)
{
    return supplierWindow(supplierId, supplierName, QDate()).rows;
}

PartyLedger::Window PartyLedger::supplierLedgerFrom(const QString& supplierId, const QDate& from)
{
    return supplierWindow(supplierId, QString(), from);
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

    const QSqlDatabase db = ledgerDm().database();
    const QString name = Dues::mfgSupplierNameById(db, supplierId);
    if (!name.isEmpty()) {
        QSqlQuery q(db);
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
    const QString addBack =
        QStringLiteral("(SELECT COALESCE(SUM(COALESCE(r.total_amount,0)),0) FROM mfg_purchase_returns r "
                       "WHERE r.purchase_no = p.purchase_no AND r.branch_id = p.branch_id "
                       "AND COALESCE(r.adjusted,0)=1)");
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
    while (q.next())
        days[q.value(0).toString()] += q.value(1).toDouble();
    return days;
}

double PartyLedger::mfgUnlinkedSupplierDue()
{
    return qMax(0.0, mfgFigure(QStringLiteral("SELECT COALESCE(SUM(MAX(0,p.due_amount)),0) FROM mfg_purchases p "
                                              "WHERE p.status = 'Posted' AND LOWER(TRIM(COALESCE(p.supplier,''))) NOT IN "
                                              "(SELECT LOWER(TRIM(s.name)) FROM suppliers s "
                                              "WHERE TRIM(COALESCE(s.name,'')) <> '') %1")
                                   .arg(ledgerBranch(QStringLiteral("p"))),
                               {}, "unlinked material supplier dues"));
}

double PartyLedger::mfgPurchaseDueTotal()
{
    return qMax(0.0, mfgFigure(QStringLiteral("SELECT COALESCE(SUM(MAX(0,p.due_amount)),0) FROM mfg_purchases p "
                                              "WHERE p.status = 'Posted' %1")
                                   .arg(ledgerBranch(QStringLiteral("p"))),
                               {}, "material purchase dues"));
}

double PartyLedger::mfgPurchaseReturnTotal()
{
    return mfgFigure(QStringLiteral("SELECT COALESCE(SUM(COALESCE(r.total_amount,0)),0) FROM mfg_purchase_returns r "
                                    "WHERE 1=1 %1")
                         .arg(ledgerBranch(QStringLiteral("r"))),
                     {}, "material return total");
}

double PartyLedger::mfgPurchaseReturnTotal(const QString& fromIso, const QString& toIso)
{
    return mfgFigure(QStringLiteral("SELECT COALESCE(SUM(COALESCE(r.total_amount,0)),0) FROM mfg_purchase_returns r "
                                    "WHERE date(r.return_date) BETWEEN date(?) AND date(?) %1")
                         .arg(ledgerBranch(QStringLiteral("r"))),
                     {fromIso, toIso}, "material return total of the period");
}

double PartyLedger::mfgRawStockValue()
{
    // Each material's balance in the visible branches comes from the ledger's kept sums,
    // one row per material and branch, not from its history.
    return mfgFigure(QStringLiteral("SELECT COALESCE(SUM(MAX(0, COALESCE(s.bal,0)) * COALESCE(m.average_cost,0)),0) "
                                    "FROM mfg_raw_materials m LEFT JOIN (SELECT k.material_code, "
                                    "SUM(k.net_micro)/1000000.0 AS bal FROM mfg_stock_sums k "
                                    "WHERE 1=1 %1 GROUP BY k.material_code) s ON s.material_code = m.code")
                         .arg(ledgerBranch(QStringLiteral("k"))),
                     {}, "raw material stock value");
}

QList<QVariantMap> PartyLedger::mfgDuePurchases(int limit)
{
    QList<QVariantMap> rows;
    QSqlQuery q(ledgerDm().database());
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
