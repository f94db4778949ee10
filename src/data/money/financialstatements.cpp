#include "data/money/financialstatements.h"

#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "data/documents/documentfigures.h"
#include "data/documents/duesettlements.h"
#include "data/parties/duehelpers.h"
#include "data/parties/partyadvances.h"
#include "data/parties/partyduesums.h"
#include "data/reports/businesssummaryreads.h"

#include <QDateTime>
#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <cmath>

namespace {

DatabaseManager& fsDm()
{
    return DatabaseManager::instance();
}

bool fsRun(QSqlQuery& q, const QString& sql, const QVariantList& binds)
{
    if (!q.prepare(sql))
        return false;
    for (const QVariant& v : binds)
        q.addBindValue(v);
    return q.exec();
}

double fsScalar(const QSqlDatabase& db, const QString& sql, const QVariantList& binds, const char* what)
{
    QSqlQuery q(db);
    if (!fsRun(q, sql, binds)) {
        qWarning().noquote() << "Could not read" << what << ':' << q.lastError().text();
        return 0.0;
    }
    return q.next() ? q.value(0).toDouble() : 0.0;
}

double fsScalar(const QString& sql, const QVariantList& binds, const char* what)
{
    return fsScalar(fsDm().database(), sql, binds, what);
}

double roundCents(double v)
{
    return std::round(v * 100.0) / 100.0;
}

// The branch whose party dues are seen (0: every branch, for an administrator in All
// Branches mode); nullopt when nothing may be seen.
std::optional<int> partyBranch()
{
    const BranchContext& ctx = BranchContext::instance();
    if (ctx.isAllBranches())
        return ctx.isAdminLike() ? std::optional<int>(0) : std::nullopt;
    const int branchId = fsDm().currentBranchId();
    if (branchId < 1 || !ctx.canAccessBranch(branchId))
        return std::nullopt;
    return branchId;
}

// The party dues' branch scope: every branch for an administrator in All Branches mode,
// else the current branch when the user may use it; empty when nothing may be seen.
QString partyScope(const QString& column)
{
    const BranchContext& ctx = BranchContext::instance();
    if (ctx.isAllBranches())
        return ctx.isAdminLike() ? column + QStringLiteral(" IN (SELECT id FROM branches)") : QString();
    const int branchId = fsDm().currentBranchId();
    if (branchId < 1 || !ctx.canAccessBranch(branchId))
        return QString();
    return QStringLiteral("%1=%2").arg(column).arg(branchId);
}

const QString kSaleOpen = QStringLiteral("(COALESCE(total,0)-COALESCE(paid,0)-COALESCE(due_discount,0))");

// ---- ledger ----------------------------------------------------------------------------

// The table alias a branch scope taken ahead (withBranchScope) is written for; each read
// puts its own alias in its place.
const QString kScopeAlias = QStringLiteral("ledger_scope_alias");

QString ledgerScope(const FinancialStatements::LedgerFilter& f, const QString& alias, QVariantList& binds)
{
    QString sql;
    if (f.everyBranch) {
        // All Branches lists every branch only for an administrator; anyone else keeps to
        // the branch they stand in.
        sql = f.everyBranchScope ? QString(*f.everyBranchScope).replace(kScopeAlias + QLatin1Char('.'), alias + QLatin1Char('.'))
                                 : fsDm().branchFilterSql(alias);
    } else {
        sql = QStringLiteral(" AND %1.branch_id = ? ").arg(alias);
        binds << f.branchId;
    }
    if (f.accountId > 0) {
        sql += QStringLiteral(" AND %1.account_id = ? ").arg(alias);
        binds << f.accountId;
    }
    return sql;
}

QString ledgerWhere(const FinancialStatements::LedgerFilter& f, QVariantList& binds)
{
    QString sql = QStringLiteral(" WHERE t.transaction_time >= ? AND t.transaction_time < ? ");
    binds << f.from.toString(QStringLiteral("yyyy-MM-dd")) << f.to.addDays(1).toString(QStringLiteral("yyyy-MM-dd"));
    sql += ledgerScope(f, QStringLiteral("t"), binds);
    if (!f.type.isEmpty() && f.type != QLatin1String("All")) {
        sql += QStringLiteral(" AND t.type = ? ");
        binds << f.type;
    }
    const QString search = f.search.trimmed();
    if (!search.isEmpty()) {
        sql += QStringLiteral(" AND (t.description LIKE ? OR t.reference LIKE ? OR a.name LIKE ? OR t.type LIKE ? "
                              "OR b.name LIKE ?) ");
        const QString like = QLatin1Char('%') + search + QLatin1Char('%');
        for (int i = 0; i < 5; ++i)
            binds << like;
    }
    return sql;
}

const QString kLedgerFrom = QStringLiteral(
    " FROM account_transactions t JOIN accounts a ON a.id = t.account_id AND a.branch_id = t.branch_id "
    "LEFT JOIN branches b ON b.id = t.branch_id ");

// The most matches of each kind one payments search lists: the search runs through the
// whole history, and a list longer than this is no longer read (narrow the search).
constexpr int kMostSearchedPayments = 1000;

QString paymentAccountText(const QString& name, const QString& number)
{
    if (name.isEmpty())
        return QStringLiteral("\u2014");
    return number.trimmed().isEmpty() ? name : name + QLatin1Char(' ') + number;
}

} // namespace

double FinancialStatements::accountBalanceForReport(int accountId)
{
    if (accountId <= 0)
        return 0.0;
    QSqlDatabase db = fsDm().database();
    QSqlQuery q(db);
    const QString scope = fsDm().branchFilterSql(QStringLiteral("s"));
    if (fsRun(q, QStringLiteral("SELECT COALESCE(SUM(s.posting_count),0), COALESCE(SUM(s.net_micro),0) "
                                "FROM account_branch_sums s WHERE s.account_id = ?")
                     + scope,
              {accountId})
        && q.next()) {
        if (q.value(0).toLongLong() > 0)
            return double(q.value(1).toLongLong()) / 1000000.0;
    } else {
        // A file without the kept sums: add the visible postings themselves.
        if (fsRun(q, QStringLiteral("SELECT COUNT(*), COALESCE(SUM(credit-debit),0) FROM account_transactions "
                                    "WHERE account_id=?")
                         + fsDm().branchFilterSql(QStringLiteral("account_transactions")),
                  {accountId})
            && q.next() && q.value(0).toLongLong() > 0)
            return q.value(1).toDouble();
    }
    return fsScalar(QStringLiteral("SELECT balance FROM accounts WHERE id=?")
                        + fsDm().branchFilterSql(QStringLiteral("accounts")),
                    {accountId}, "stored account balance");
}

double FinancialStatements::inventoryValue()
{
    // As the balance sheet and the dashboard value it: each branch's stock at its cost there,
    // a medicine's good units at what their batches cost, each size at its own.
    DatabaseManager& dm = fsDm();
    bool read = false;
    const double value = BusinessSummaryReads::stockValue(dm.database(), dm.branchFilterSql(QStringLiteral("ib")), &read);
    if (!read)
        qWarning().noquote() << "[FinancialStatements] the inventory value could not be read";
    return value;
}

double FinancialStatements::customerReceivable()
{
    const BranchContext& ctx = BranchContext::instance();
    const QString scope = partyScope(QStringLiteral("branch_id"));
    if (scope.isEmpty())
        return 0.0;
    // The dues kept per customer and branch: one row a customer that owes.
    if (const auto kept = PartyDueSums::customerDueTotal(fsDm().database(), partyBranch().value_or(-1), true))
        return roundCents(*kept);
    // Without them: one statement over the live customers; each one's due is worked out as the customer
    // dues do it and floored at 0 before it is added. A customer's invoices are read off the
    // open-due index (named, and its condition written as the index's own: the planner
    // would otherwise walk the customer's whole sale history through the customer index),
    // and the advances they used off the advance index, so only the invoices still owing
    // or carrying an advance are visited.
    QString due;
    if (ctx.isAllBranches()) {
        due = QStringLiteral(
            "COALESCE((SELECT SUM(%2) FROM sales INDEXED BY idx_sales_open_due WHERE customer_id=c.customer_id AND %1 "
            "AND %2 > 0.009),0) "
            "+ COALESCE((SELECT SUM(MAX(0, opening_balance-opening_balance_paid)) "
            "FROM customer_branch_balances WHERE customer_id=c.customer_id AND %1),0) "
            "- MAX(0, "
            "COALESCE((SELECT SUM(MAX(0, advance_amount)) FROM quotations WHERE customer_id=c.customer_id AND %1),0) "
            "+ COALESCE((SELECT SUM(MAX(0, advance_amount)) FROM sale_orders WHERE customer_id=c.customer_id AND %1),0) "
            "- COALESCE((SELECT SUM(MAX(0, advance_applied)) FROM sales WHERE customer_id=c.customer_id AND %1 "
            "AND advance_applied <> 0),0) "
            "- COALESCE((SELECT SUM(MAX(0, advance_applied)) FROM customer_branch_balances "
            "WHERE customer_id=c.customer_id AND %1),0) + %3)");
    } else {
        due = QStringLiteral(
            "COALESCE((SELECT SUM(%2) FROM sales INDEXED BY idx_sales_open_due WHERE customer_id=c.customer_id AND %1 "
            "AND %2 > 0.009),0) "
            "+ COALESCE((SELECT MAX(0, opening_balance-opening_balance_paid) FROM customer_branch_balances "
            "WHERE customer_id=c.customer_id AND %1),0) "
            "- MAX(0, "
            "COALESCE((SELECT SUM(advance_amount) FROM quotations WHERE customer_id=c.customer_id AND %1),0) "
            "+ COALESCE((SELECT SUM(advance_amount) FROM sale_orders WHERE customer_id=c.customer_id AND %1),0) "
            "- COALESCE((SELECT SUM(advance_applied) FROM sales WHERE customer_id=c.customer_id AND %1 "
            "AND advance_applied <> 0),0) "
            "- COALESCE((SELECT advance_applied FROM customer_branch_balances "
            "WHERE customer_id=c.customer_id AND %1),0) + %3)");
    }
    // What her payments had put on invoices deleted since is her advance too.
    const int branch = partyBranch().value_or(0);
    const QString returned = DueSettlements::returnedAdvanceSql(
        DocumentFigures::Kind::Sale, QStringLiteral("c.customer_id"),
        branch > 0 ? QString::number(branch) : QStringLiteral("rp.branch_id"));
    return roundCents(fsScalar(QStringLiteral("SELECT COALESCE(SUM(MAX(0, ") + due.arg(scope, kSaleOpen, returned)
                                   + QStringLiteral(")),0) FROM customers c WHERE COALESCE(c.deleted_at,'')='' "
                                                    "AND TRIM(COALESCE(c.customer_id,'')) <> ''"),
                               {}, "customer receivables"));
}

double FinancialStatements::supplierPayable()
{
    const QString scope = partyScope(QStringLiteral("branch_id"));
    if (scope.isEmpty())
        return 0.0;
    const QString pscope = partyScope(QStringLiteral("p.branch_id"));
    const QString rscope = partyScope(QStringLiteral("r.branch_id"));
    const std::optional<double> keptPurchasePart = PartyDueSums::supplierPurchaseDueTotal(fsDm().database(), partyBranch().value_or(-1));
    const QString purchaseSql = QStringLiteral(
        "MAX(0, "
        "COALESCE((SELECT SUM(MAX(0, COALESCE(p.total,0)-COALESCE(p.paid,0)-COALESCE(p.due_discount,0))) "
        "FROM purchases p WHERE p.supplier_id=s.supplier_id AND %2),0) "
        "- COALESCE((SELECT SUM(COALESCE(r.total_amount,0)) FROM purchase_returns r WHERE r.supplier_id=s.supplier_id "
        "AND %3 AND EXISTS (SELECT 1 FROM purchases p WHERE (p.purchase_id=r.purchase_invoice "
        "OR p.invoice_no=r.purchase_invoice) AND p.supplier_id=r.supplier_id AND p.branch_id=r.branch_id)),0) "
        "+ COALESCE((SELECT SUM(MAX(0, opening_balance-opening_balance_paid)) FROM supplier_branch_balances "
        "WHERE supplier_id=s.supplier_id AND %1),0) "
        "+ COALESCE((SELECT SUM(due_amount) FROM assets WHERE supplier_id=s.supplier_id AND %1 AND due_amount>0),0) "
        "+ COALESCE((SELECT SUM(due_amount) FROM asset_additional_costs WHERE supplier_id=s.supplier_id AND %1 "
        "AND due_amount>0),0) - %4)")
                                     .arg(scope, pscope, rscope,
                                          PartyAdvances::supplierHeldSql(
                                              QStringLiteral("s.supplier_id"),
                                              partyBranch().value_or(0) > 0 ? QString::number(*partyBranch()) : QString()));
    const QString purchasePart = keptPurchasePart ? QStringLiteral("0") : purchaseSql;
    // A supplier's material purchases are found by its name, as the supplier dues do.
    const QString mfgPart = QStringLiteral("CASE WHEN TRIM(COALESCE(s.name,'')) = '' THEN 0 ELSE MAX(0, "
                                 "COALESCE((SELECT SUM(p.due_amount) FROM mfg_purchases p WHERE p.status='Posted' "
                                 "AND LOWER(TRIM(p.supplier))=LOWER(TRIM(s.name)) %1),0)) END")
                      .arg(fsDm().branchFilterSql(QStringLiteral("p")));
    if (keptPurchasePart && mfgPart == QLatin1String("0"))
        return roundCents(*keptPurchasePart);
    return roundCents(keptPurchasePart.value_or(0.0)
                      + fsScalar(QStringLiteral("SELECT COALESCE(SUM(") + purchasePart + QStringLiteral(" + ") + mfgPart
                                     + QStringLiteral("),0) FROM suppliers s WHERE TRIM(COALESCE(s.supplier_id,'')) <> ''"),
                                 {}, "supplier payables"));
}

FinancialStatements::FlowKind FinancialStatements::classifyFlow(const QString& type)
{
    const QString t = type.toLower();
    if (t.contains(QLatin1String("fixed asset")) || t.startsWith(QLatin1String("asset"))
        || t.contains(QLatin1String("invest")) || t.contains(QLatin1String("equipment")))
        return FlowInvesting;
    for (const char* word : {"transfer", "deposit", "opening", "capital", "loan", "withdraw", "drawing"}) {
        if (t.contains(QLatin1String(word)))
            return FlowFinancing;
    }
    return FlowOperating;
}

FinancialStatements::LedgerFilter FinancialStatements::withBranchScope(LedgerFilter f)
{
    if (f.everyBranch && !f.everyBranchScope)
        f.everyBranchScope = fsDm().branchFilterSql(kScopeAlias);
    return f;
}

double FinancialStatements::ledgerOpening(const LedgerFilter& f)
{
    return ledgerOpening(fsDm().database(), f);
}

double FinancialStatements::ledgerOpening(const QSqlDatabase& db, const LedgerFilter& f)
{
    const QString fromText = f.from.toString(QStringLiteral("yyyy-MM-dd"));
    // The kept branch sums (each account's whole balance) less the kept day sums since
    // From: one row an account and one a day, however long the ledger is.
    {
        QVariantList binds;
        const QString keptScope = ledgerScope(f, QStringLiteral("s"), binds);
        binds << fromText;
        const QString dayScope = ledgerScope(f, QStringLiteral("d"), binds);
        QSqlQuery kept(db);
        if (fsRun(kept,
                  QStringLiteral("SELECT (SELECT COALESCE(SUM(s.net_micro),0) FROM account_branch_sums s WHERE 1=1")
                      + keptScope
                      + QStringLiteral("), (SELECT COALESCE(SUM(d.net_micro),0) FROM account_day_sums d "
                                       "WHERE d.day >= ?")
                      + dayScope + QLatin1Char(')'),
                  binds)
            && kept.next())
            return roundCents(double(kept.value(0).toLongLong() - kept.value(1).toLongLong()) / 1000000.0);
    }
    // Without day sums on this file, whichever side of From holds fewer postings is read: the earlier postings themselves,
    // or the kept branch sums (each account's whole balance) less the postings since From.
    // The first and last posting times, read from the index ends, tell which side that is.
    const auto edge = [&](const char* order) {
        QVariantList binds;
        const QString scope = ledgerScope(f, QStringLiteral("t"), binds);
        QSqlQuery q(db);
        if (!fsRun(q, QStringLiteral("SELECT t.transaction_time FROM account_transactions t WHERE 1=1") + scope
                          + QStringLiteral(" ORDER BY t.transaction_time %1 LIMIT 1").arg(QLatin1String(order)),
                   binds)
            || !q.next())
            return QDateTime();
        return QDateTime::fromString(q.value(0).toString().left(19), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    };
    const QDateTime first = edge("ASC");
    const QDateTime last = edge("DESC");
    const QDateTime start(f.from, QTime(0, 0));
    const bool recent = first.isValid() && last.isValid() && start > first.addSecs(first.secsTo(last) / 2);
    if (recent) {
        QVariantList keptBinds;
        const QString keptScope = ledgerScope(f, QStringLiteral("s"), keptBinds);
        QSqlQuery kept(db);
        if (fsRun(kept, QStringLiteral("SELECT COALESCE(SUM(s.net_micro),0) FROM account_branch_sums s WHERE 1=1") + keptScope,
                  keptBinds)
            && kept.next()) {
            const qlonglong whole = kept.value(0).toLongLong();
            QVariantList binds{fromText};
            const QString scope = ledgerScope(f, QStringLiteral("t"), binds);
            QSqlQuery since(db);
            if (fsRun(since, QStringLiteral("SELECT COALESCE(SUM(t.credit-t.debit),0) FROM account_transactions t "
                                            "WHERE t.transaction_time >= ?")
                                 + scope,
                      binds)
                && since.next())
                return roundCents(whole / 1000000.0 - since.value(0).toDouble());
        }
    }
    QVariantList binds{fromText};
    const QString scope = ledgerScope(f, QStringLiteral("t"), binds);
    return roundCents(fsScalar(db, QStringLiteral("SELECT COALESCE(SUM(t.credit) - SUM(t.debit), 0) FROM account_transactions t "
                                              "WHERE t.transaction_time < ?")
                                   + scope,
                               binds, "ledger opening balance"));
}

QList<QVariantMap> FinancialStatements::ledgerPage(const LedgerFilter& f, int offset, int limit)
{
    return ledgerPage(fsDm().database(), f, offset, limit);
}

QList<QVariantMap> FinancialStatements::ledgerPage(const QSqlDatabase& db, const LedgerFilter& f, int offset, int limit)
{
    QList<QVariantMap> rows;
    QVariantList binds;
    const QString where = ledgerWhere(f, binds);
    binds << limit << offset;
    QSqlQuery q(db);
    if (!fsRun(q,
               QStringLiteral("SELECT t.id, t.transaction_time, a.name, t.type, t.description, t.reference, "
                              "COALESCE(t.debit,0), COALESCE(t.credit,0), t.account_id, COALESCE(b.name,''), "
                              "t.payment_method, t.note")
                   + kLedgerFrom + where + QStringLiteral(" ORDER BY t.transaction_time ASC, t.id ASC LIMIT ? OFFSET ?"),
               binds)) {
        qWarning().noquote() << "Could not read the account ledger:" << q.lastError().text();
        return rows;
    }
    static const char* const keys[] = {"id",        "transaction_time", "account_name", "type",       "description",
                                       "reference", "debit",            "credit",       "account_id", "branch_name",
                                       "payment_method", "note"};
    while (q.next()) {
        QVariantMap row;
        for (int i = 0; i < 12; ++i)
            row.insert(QLatin1String(keys[i]), q.value(i));
        rows.append(row);
    }
    return rows;
}

double FinancialStatements::ledgerNetBefore(const LedgerFilter& f, int offset)
{
    return ledgerNetBefore(fsDm().database(), f, offset);
}

double FinancialStatements::ledgerNetBefore(const QSqlDatabase& db, const LedgerFilter& f, int offset)
{
    if (offset <= 0)
        return 0.0;
    QVariantList binds;
    const QString where = ledgerWhere(f, binds);
    binds << offset;
    return fsScalar(db, QStringLiteral("SELECT COALESCE(SUM(n),0) FROM (SELECT COALESCE(t.credit,0)-COALESCE(t.debit,0) AS n")
                        + kLedgerFrom + where + QStringLiteral(" ORDER BY t.transaction_time ASC, t.id ASC LIMIT ?)"),
                    binds, "ledger page start");
}

FinancialStatements::LedgerFlows FinancialStatements::ledgerFlows(const LedgerFilter& f)
{
    return runLedgerFlows(fsDm().database(), ledgerFlowsRead(f));
}

FinancialStatements::LedgerFlowsRead FinancialStatements::ledgerFlowsRead(const LedgerFilter& f)
{
    LedgerFlowsRead read;
    const QString where = ledgerWhere(f, read.binds);
    // Summed per type in SQL; only the few types are classified after.
    read.sql = QStringLiteral("SELECT t.type, COUNT(*), COALESCE(SUM(t.credit),0), COALESCE(SUM(t.debit),0)")
        + kLedgerFrom + where + QStringLiteral(" GROUP BY t.type");
    return read;
}

FinancialStatements::LedgerFlows FinancialStatements::runLedgerFlows(const QSqlDatabase& db, const LedgerFlowsRead& read)
{
    LedgerFlows flows;
    QSqlQuery q(db);
    if (!fsRun(q, read.sql, read.binds)) {
        qWarning().noquote() << "Could not sum the account ledger:" << q.lastError().text();
        return flows;
    }
    while (q.next()) {
        const int kind = classifyFlow(q.value(0).toString());
        flows.count += q.value(1).toInt();
        flows.in[kind] += q.value(2).toDouble();
        flows.out[kind] += q.value(3).toDouble();
    }
    return flows;
}

std::optional<FinancialStatements::LedgerFlows> FinancialStatements::ledgerKeptTotals(const LedgerFilter& f)
{
    return ledgerKeptTotals(fsDm().database(), f);
}

std::optional<FinancialStatements::LedgerFlows> FinancialStatements::ledgerKeptTotals(const QSqlDatabase& db,
                                                                                      const LedgerFilter& f)
{
    if (!f.search.trimmed().isEmpty() || (!f.type.isEmpty() && f.type != QLatin1String("All")))
        return std::nullopt;
    // The postings the ledger lists are those whose account stands in the posting's branch
    // (its join on accounts); the day sums are joined the same way.
    QVariantList binds{f.from.toString(QStringLiteral("yyyy-MM-dd")), f.to.toString(QStringLiteral("yyyy-MM-dd"))};
    const QString scope = ledgerScope(f, QStringLiteral("d"), binds);
    QSqlQuery q(db);
    if (!fsRun(q,
               QStringLiteral("SELECT COALESCE(SUM(d.posting_count),0), COALESCE(SUM(d.credit_micro),0), "
                              "COALESCE(SUM(d.debit_micro),0) FROM account_day_sums d JOIN accounts a "
                              "ON a.id = d.account_id AND a.branch_id = d.branch_id WHERE d.day >= ? AND d.day <= ?")
                   + scope,
               binds)
        || !q.next())
        return std::nullopt;
    LedgerFlows totals;
    totals.count = q.value(0).toInt();
    totals.in[FlowOperating] = double(q.value(1).toLongLong()) / 1000000.0;
    totals.out[FlowOperating] = double(q.value(2).toLongLong()) / 1000000.0;
    return totals;
}

FinancialStatements::LedgerPage FinancialStatements::readLedgerPage(const QSqlDatabase& db, const LedgerFilter& f,
                                                                    int offset, int limit)
{
    LedgerPage page;
    page.kept = ledgerKeptTotals(db, f);
    page.offset = std::max(0, offset);
    if (page.kept && page.offset >= page.kept->count)
        page.offset = std::max(0, (page.kept->count - 1) / std::max(1, limit) * std::max(1, limit));
    page.opening = ledgerOpening(db, f);
    page.netBefore = ledgerNetBefore(db, f, page.offset);
    page.rows = ledgerPage(db, f, page.offset, limit);
    return page;
}

QStringList FinancialStatements::ledgerTypes(const QSqlDatabase& db, int accountId, int branchId)
{
    // The types are walked one at a time off the (account,) branch, type index: each step
    // seeks the next type after the last, so the list costs one seek per type posted, not a
    // read of every posting (a DISTINCT would read them all).
    const QString scope = accountId > 0 ? QStringLiteral("account_id=? AND branch_id=?") : QStringLiteral("branch_id=?");
    QVariantList scopeBinds;
    if (accountId > 0)
        scopeBinds << accountId;
    scopeBinds << branchId;
    QVariantList binds = scopeBinds + scopeBinds;
    QStringList types;
    QSqlQuery q(db);
    if (!fsRun(q,
               QStringLiteral("WITH RECURSIVE kinds(type) AS ("
                              "SELECT (SELECT MIN(type) FROM account_transactions WHERE %1 AND type>'') "
                              "UNION ALL SELECT (SELECT MIN(type) FROM account_transactions WHERE %1 AND type>kinds.type) "
                              "FROM kinds WHERE kinds.type IS NOT NULL) "
                              "SELECT type FROM kinds WHERE type IS NOT NULL")
                   .arg(scope),
               binds)) {
        qWarning().noquote() << "Could not read the ledger's posting types:" << q.lastError().text();
        return types;
    }
    while (q.next())
        types << q.value(0).toString();
    return types;
}

QList<FinancialStatements::PaymentRow> FinancialStatements::paymentReport(const QString& search)
{
    QList<PaymentRow> out;
    QSqlDatabase db = fsDm().database();
    DatabaseManager& dm = fsDm();
    const QString needle = search.trimmed().toLower();
    const auto keep = [&needle](const PaymentRow& r) {
        return needle.isEmpty()
            || (r.payRef + r.invRef + r.description + r.account).toLower().contains(needle);
    };
    // Unsearched, the list shows the newest payments; a search looks through the whole
    // history (the newest matches first, as many as a list can show).
    const bool searching = !needle.isEmpty();
    const auto matchedAccount = [&dm](const QString& document) {
        return QStringLiteral(" OR EXISTS (SELECT 1 FROM payment_links pl JOIN accounts a ON a.id=pl.account_id "
                              "WHERE (pl.pay_ref=%1 OR pl.invoice_ref=%1)%2 AND (instr(lower(a.name), :n) > 0 "
                              "OR instr(lower(COALESCE(a.account_number,'')), :n) > 0))")
            .arg(document, dm.branchFilterSql(QStringLiteral("a")));
    };
    // Every ":n" of a statement is the search text, bound in its place.
    const auto prepareSearch = [&needle](QSqlQuery& q, QString sql) {
        const int uses = int(sql.count(QStringLiteral(":n")));
        sql.replace(QStringLiteral(":n"), QStringLiteral("?"));
        q.prepare(sql);
        for (int i = 0; i < uses; ++i)
            q.addBindValue(needle);
    };

    // A document's payment is named by the document's own number, as the sale and purchase
    // postings name theirs, so a payment posted with the document is found as linked and a
    // link made here stays with its document. The link is looked up by one statement,
    // prepared once for all the rows.
    QSqlQuery link(db);
    const bool linkReady =
        link.prepare(QStringLiteral("SELECT pl.account_id, a.name, a.account_number FROM payment_links pl JOIN accounts a "
                                    "ON a.id=pl.account_id WHERE (pl.pay_ref=? OR pl.invoice_ref=?) ")
                     + dm.branchFilterSql(QStringLiteral("a")) + QStringLiteral(" LIMIT 1"));
    // A posting under the document's own number that left no link (a pulled one) names its
    // account too.
    QSqlQuery posting(db);
    const bool postingReady =
        posting.prepare(QStringLiteral("SELECT t.account_id, a.name, a.account_number FROM account_transactions t JOIN "
                                       "accounts a ON a.id=t.account_id WHERE t.reference=? ")
                        + dm.branchFilterSql(QStringLiteral("a")) + QStringLiteral(" ORDER BY t.id DESC LIMIT 1"));
    // What is left to link is what the records say was taken into no account. A document
    // stored before its figures were made from records holds no such record yet: there,
    // what its paid amount holds beyond its postings and settlements, unless a link says
    // where it went.
    const auto findLink = [&](PaymentRow& r, DocumentFigures::Kind kind, const QString& documentId, bool recordsKept) {
        bool found = false;
        if (linkReady) {
            link.bindValue(0, r.payRef);
            link.bindValue(1, r.invRef);
            if (link.exec() && link.next() && link.value(0).toInt() > 0) {
                r.accountId = link.value(0).toInt();
                r.account = paymentAccountText(link.value(1).toString(), link.value(2).toString());
                found = true;
            }
            link.finish();
        }
        r.unposted = qMax(0.0, DueSettlements::unpostedPart(db, kind, documentId));
        if (!recordsKept && !found) {
            const DocumentFigures::SaleSums sums = DocumentFigures::documentSums(db, kind, documentId);
            r.unposted += qMax(0.0, r.amount - sums.posted - sums.settledPaid + sums.returnedPaid);
        }
        r.unposted = qMin(r.amount, std::round(r.unposted * 100.0) / 100.0);
        r.linked = r.unposted < 0.005;
        if (!r.linked) {
            r.accountId = 0;
            r.account.clear();
            return;
        }
        if (!found && postingReady) {
            posting.bindValue(0, documentId);
            if (posting.exec() && posting.next() && posting.value(0).toInt() > 0) {
                r.accountId = posting.value(0).toInt();
                r.account = paymentAccountText(posting.value(1).toString(), posting.value(2).toString());
                found = true;
            }
            posting.finish();
        }
        if (!found)
            r.account = paymentAccountText(QString(), QString());
    };
    QSqlQuery sales(db);
    QString salesSql = QStringLiteral("SELECT sale_date, sale_id, paid, customer_name, base_total IS NOT NULL FROM sales "
                                      "WHERE paid > 0 ")
                       + dm.branchFilterSql(QStringLiteral("sales"));
    if (searching)
        salesSql += QStringLiteral(" AND (instr(lower(sale_id), :n) > 0 OR instr(lower('Customer: ' || "
                                   "COALESCE(NULLIF(customer_name,''),'Walk-In Customer')), :n) > 0")
                    + matchedAccount(QStringLiteral("sales.sale_id")) + QStringLiteral(")");
    salesSql += searching ? QStringLiteral(" ORDER BY id DESC LIMIT %1").arg(kMostSearchedPayments)
                          : QStringLiteral(" ORDER BY id DESC LIMIT 150");
    prepareSearch(sales, salesSql);
    if (sales.exec()) {
        while (sales.next()) {
            PaymentRow r;
            const QString saleId = sales.value(1).toString();
            r.date = sales.value(0).toString();
            r.payRef = saleId;
            r.invRef = saleId;
            r.payType = QStringLiteral("Sell");
            r.amount = sales.value(2).toDouble();
            const QString party = sales.value(3).toString().isEmpty() ? QStringLiteral("Walk-In Customer")
                                                                      : sales.value(3).toString();
            r.description = QStringLiteral("Customer: ") + party;
            findLink(r, DocumentFigures::Kind::Sale, saleId, sales.value(4).toBool());
            if (keep(r))
                out.append(r);
        }
    } else {
        qWarning().noquote() << "Could not read the paid sales:" << sales.lastError().text();
    }
    QSqlQuery purchases(db);
    QString purchasesSql =
        QStringLiteral("SELECT purchase_date, purchase_id, paid, supplier_name, invoice_no, base_total IS NOT NULL "
                       "FROM purchases WHERE paid > 0 ")
        + dm.branchFilterSql(QStringLiteral("purchases"));
    if (searching)
        purchasesSql += QStringLiteral(" AND (instr(lower(purchase_id), :n) > 0 OR instr(lower(COALESCE(invoice_no,'')), :n) "
                                       "> 0 OR instr(lower('Supplier: ' || COALESCE(NULLIF(supplier_name,''),'Supplier')), "
                                       ":n) > 0")
                        + matchedAccount(QStringLiteral("purchases.purchase_id"))
                        + matchedAccount(QStringLiteral("purchases.invoice_no")) + QStringLiteral(")");
    purchasesSql += searching ? QStringLiteral(" ORDER BY id DESC LIMIT %1").arg(kMostSearchedPayments)
                              : QStringLiteral(" ORDER BY id DESC LIMIT 80");
    prepareSearch(purchases, purchasesSql);
    if (purchases.exec()) {
        while (purchases.next()) {
            PaymentRow r;
            const QString purchaseId = purchases.value(1).toString();
            const QString invoiceNo = purchases.value(4).toString();
            r.date = purchases.value(0).toString();
            r.payRef = purchaseId;
            r.invRef = invoiceNo.isEmpty() ? purchaseId : invoiceNo;
            r.payType = QStringLiteral("Purchase");
            r.amount = purchases.value(2).toDouble();
            const QString party = purchases.value(3).toString().isEmpty() ? QStringLiteral("Supplier")
                                                                          : purchases.value(3).toString();
            r.description = QStringLiteral("Supplier: ") + party;
            findLink(r, DocumentFigures::Kind::Purchase, purchaseId, purchases.value(5).toBool());
            if (keep(r))
                out.append(r);
        }
    } else {
        qWarning().noquote() << "Could not read the paid purchases:" << purchases.lastError().text();
    }
    return out;
}
