/*
 * Answers one request, named by its section text, with a list of maps: account types, accounts, a
 * balance sheet, a trial balance, a ledger or payments. The first two are delegated at once; the
 * others first pass a check of the branch view, and the two balance statements also need a role
 * that reads all postings. The statements and the ledger put one map marked is_summary ahead of
 * their detail rows. Small helpers decide who sees all branches, which side a category sits on and
 * how an account is labelled. A refusal returns an empty list and leaves its reason through
 * setError.
 */
#include "companion/mobilebridge.h"

#include "auth/rolemanager.h"
#include "query/mobilequery.h"
#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "data/money/accountchart.h"
#include "data/money/financialstatements.h"
#include "data/money/ledgerreach.h"
#include "data/reports/trialbalancereads.h"

#include <QDate>

#include <algorithm>
#include <cmath>

namespace {

// Both halves are needed: the all-branches view must be selected and the role must be admin-like.
// A non-admin on that view gets false, and accountModuleRows relies on this to turn the request
// away.
bool viewsEveryBranch()
{
    return BranchContext::instance().isAllBranches() && RoleManager::instance().isAdminLike();
}

bool viewsDebitNature(const QString& category)
{
    return category == QLatin1String("Asset") || category == QLatin1String("Expense");
}

// Reads the keys name and branch_name; a missing key counts as empty text. "Cash" with branch
// "North" becomes "Cash – North", and without a branch stays "Cash", so accounts of the same name
// can be told apart when several branches are listed together.
QString viewsName(const QVariantMap& account)
{
    const QString name = account.value(QStringLiteral("name")).toString();
    const QString branch = account.value(QStringLiteral("branch_name")).toString();
    return branch.isEmpty() ? name : name + QStringLiteral(" \u2013 ") + branch;
}

} // namespace

// Sorts a free-text account type into one of five categories by searching it for words, regardless
// of case. The balance sheet adds up by this result, so a changed word or row order moves accounts
// between totals or off the sheet. A type without a listed word, such as "Cash" or an empty one,
// counts as an asset.
QString MobileBridge::accountCategory(const QString& accountType)
{
    const QString t = accountType.toLower();
    struct ViewsCategory
    {
        const char* category;
        std::initializer_list<const char*> words;
    };
    // The first row whose word the type holds decides: "Credit Sales" is a liability and
    // "Capital Expense" equity.
    static const ViewsCategory table[] = {
        {"Liability", {"liability", "payable", "loan", "credit"}},
        {"Equity", {"equity", "capital", "owner"}},
        {"Revenue", {"income", "revenue", "sales", "earning"}},
        {"Expense", {"expense", "cost", "purchase", "operating"}},
    };
    // A word may sit anywhere in the text. "Operating Income" holds words of both the Revenue and
    // the Expense row and comes out as Revenue, because that row stands first.
    for (const ViewsCategory& row : table) {
        for (const char* word : row.words) {
            if (t.contains(QLatin1String(word)))
                return QLatin1String(row.category);
        }
    }
    return QStringLiteral("Asset");
}

// The period serves the trial balance and the ledger, accountId and transactionType the ledger
// alone, and limit the accounts, ledger and payments. The balance sheet takes none of them.
QVariantList MobileBridge::accountModuleRows(const QString& section, const QString& search, const QString& fromDate,
                                             const QString& toDate, int accountId, const QString& transactionType,
                                             int limit)
{
    const QString which = section.trimmed().toLower();
    if (which == QLatin1String("types"))
        return accountTypes();
    if (which == QLatin1String("accounts"))
        return accounts(search, limit);

    const BranchContext& ctx = BranchContext::instance();
    const bool everyBranch = viewsEveryBranch();
    // The last block of the function has no test of its own: a section that passes here and is not
    // trial, balance or ledger is answered as payments. A new section therefore needs its name
    // here and its own block ahead of that one.
    const bool known = which == QLatin1String("balance") || which == QLatin1String("trial")
        || which == QLatin1String("ledger") || which == QLatin1String("payments");
    if (!known)
        return {};
    if (ctx.isAllBranches() && !everyBranch) {
        setError(MobileQuery::kSelectBranchFirst);
        return {};
    }
    if (!everyBranch && DatabaseManager::instance().currentBranchId() < 1) {
        setError(MobileQuery::kSelectBranchFirst);
        return {};
    }
    // The statements stand on the accounts' balances, which this device cannot add up whole
    // for a user not served every posting; the ledger lists the postings without them.
    const bool balancesWhole = LedgerReach::readsEveryPosting();
    if (!balancesWhole && (which == QLatin1String("balance") || which == QLatin1String("trial"))) {
        setError(QStringLiteral("Balances are not available to your role."));
        return {};
    }

    if (which == QLatin1String("trial")) {
        // The desktop's trial balance: each open account on its natural side at the
        // opening, over the period and at the close (from the first posting to today when
        // no period is given), and the calculated line for the books' other side.
        const QDate from = QDate::fromString(fromDate.trimmed(), QStringLiteral("yyyy-MM-dd"));
        const QDate to = QDate::fromString(toDate.trimmed(), QStringLiteral("yyyy-MM-dd"));
        const QString fromText = from.isValid() ? from.toString(QStringLiteral("yyyy-MM-dd")) : QString();
        const QString toText = (to.isValid() ? to : QDate::currentDate()).toString(QStringLiteral("yyyy-MM-dd"));
        bool read = false;
        const QList<TrialBalanceReads::Row> accounts = TrialBalanceReads::read(
            DatabaseManager::instance().database(), fromText, toText, TrialBalanceReads::branchViewScope(), &read);
        // The flag tells failure, not the size of the list: an empty list with the flag set goes
        // on as a trial balance without accounts.
        if (!read) {
            setError(QStringLiteral("The trial balance could not be read; try again."));
            return {};
        }
        QList<TrialBalanceReads::Row> rows = accounts;
        // The balancing line is worked out from the totals of the accounts alone. The totals are
        // then taken again over the extended list, since the first ones lack the line that evens
        // the two sides.
        const QList<TrialBalanceReads::Row> balancing = TrialBalanceReads::balancingRow(TrialBalanceReads::totals(accounts));
        rows.append(balancing);
        // The totals agree, the calculated line taking up the difference (below half a cent
        // it is float noise and no line of its own).
        const TrialBalanceReads::Totals t = TrialBalanceReads::totals(rows);
        // One figure serves both sides, so leftover noise does not show as an imbalance: closing
        // debits of 1000.000 and credits of 999.997 are both reported as 1000.000.
        const double closing = std::max(t.closingDebit, t.closingCredit);
        const double opening = std::max(t.openingDebit, t.openingCredit);
        const double period = std::max(t.periodDebit, t.periodCredit);
        QVariantList out;
        out.append(QVariantMap{{QStringLiteral("is_summary"), true},
                               {QStringLiteral("name"), QStringLiteral("Trial Balance Totals")},
                               {QStringLiteral("debit"), closing},
                               {QStringLiteral("credit"), closing},
                               {QStringLiteral("opening_debit"), opening},
                               {QStringLiteral("opening_credit"), opening},
                               {QStringLiteral("period_debit"), period},
                               {QStringLiteral("period_credit"), period}});
        for (const TrialBalanceReads::Row& r : rows) {
            // Id 0 marks the calculated line. Its category is set to Equity directly, so that its
            // type text does not go through the word search of accountCategory.
            const bool calculated = r.id == 0;
            out.append(QVariantMap{{QStringLiteral("id"), int(r.id)},
                                   {QStringLiteral("name"), viewsName({{QStringLiteral("name"), r.name},
                                                                       {QStringLiteral("branch_name"), r.branchName}})},
                                   {QStringLiteral("account_type"), r.type},
                                   {QStringLiteral("branch_name"), r.branchName},
                                   {QStringLiteral("category"), calculated ? QStringLiteral("Equity") : accountCategory(r.type)},
                                   {QStringLiteral("balance"), r.closing()},
                                   {QStringLiteral("debit"), r.closingDebit},
                                   {QStringLiteral("credit"), r.closingCredit},
                                   {QStringLiteral("opening_debit"), r.openingDebit},
                                   {QStringLiteral("opening_credit"), r.openingCredit},
                                   {QStringLiteral("period_debit"), r.periodDebit},
                                   {QStringLiteral("period_credit"), r.periodCredit}});
        }
        return out;
    }

    if (which == QLatin1String("balance")) {
        double assets = 0.0;
        double liabilities = 0.0;
        double equity = 0.0;
        int sheetAccounts = 0;
        QVariantList accountRows;
        // The open accounts of the view with their balances from the kept branch sums.
        for (const QVariantMap& account : AccountChart::chartOfAccounts(QString())) {
            const double bal = account.value(QStringLiteral("balance")).toDouble();
            const QString type = account.value(QStringLiteral("account_type")).toString();
            const QString category = accountCategory(type);
            const bool debitSide = viewsDebitNature(category);
            // A positive balance sits on the category's natural side and a negative one moves to
            // the opposite column. An asset at -50 gives debit 0 and credit 50; a liability at 200
            // gives debit 0 and credit 200.
            const double debit = debitSide ? qMax(0.0, bal) : qMax(0.0, -bal);
            const double credit = debitSide ? qMax(0.0, -bal) : qMax(0.0, bal);
            const bool onSheet = category == QLatin1String("Asset") || category == QLatin1String("Liability")
                || category == QLatin1String("Equity");
            // Revenue and expense accounts stay out of the rows and the totals. They are not
            // counted in sheetAccounts either, so a chart holding just such accounts still takes
            // the customer receivable path below.
            if (!onSheet)
                continue;
            accountRows.append(QVariantMap{{QStringLiteral("id"), account.value(QStringLiteral("id")).toInt()},
                                           {QStringLiteral("name"), viewsName(account)},
                                           {QStringLiteral("account_type"), type},
                                           {QStringLiteral("account_number"), account.value(QStringLiteral("account_number"))},
                                           {QStringLiteral("branch_name"),
                                            account.value(QStringLiteral("branch_name")).toString()},
                                           {QStringLiteral("category"), category},
                                           {QStringLiteral("balance"), bal},
                                           {QStringLiteral("debit"), debit},
                                           {QStringLiteral("credit"), credit}});
            ++sheetAccounts;
            if (category == QLatin1String("Asset"))
                assets += bal;
            else if (category == QLatin1String("Liability"))
                liabilities += bal;
            else
                equity += bal;
        }
        QVariantList out;
        // A shop that keeps no balance-sheet accounts still owns what its customers owe.
        QVariantMap receivable;
        if (sheetAccounts == 0) {
            const double owed = FinancialStatements::customerReceivable();
            assets += owed;
            receivable = {{QStringLiteral("id"), -1},
                          {QStringLiteral("name"), QStringLiteral("Customer Receivable")},
                          {QStringLiteral("category"), QStringLiteral("Asset")},
                          {QStringLiteral("balance"), owed}};
        }
        // Built after the receivable has been added to assets, so the totals include it. Assets of
        // 1000, liabilities of 300 and equity of 500 give a net_worth of 200.
        out.append(QVariantMap{{QStringLiteral("is_summary"), true},
                               {QStringLiteral("name"), QStringLiteral("Balance Sheet Totals")},
                               {QStringLiteral("assets"), assets},
                               {QStringLiteral("liabilities"), liabilities},
                               {QStringLiteral("equity"), equity},
                               {QStringLiteral("net_worth"), assets - liabilities - equity}});
        out.append(accountRows);
        if (!receivable.isEmpty())
            out.append(receivable);
        return out;
    }

    if (which == QLatin1String("ledger")) {
        FinancialStatements::LedgerFilter filter;
        filter.accountId = qMax(0, accountId);
        filter.branchId = everyBranch ? 0 : DatabaseManager::instance().currentBranchId();
        filter.everyBranch = everyBranch;
        filter.from = QDate::fromString(fromDate.trimmed(), QStringLiteral("yyyy-MM-dd"));
        filter.to = QDate::fromString(toDate.trimmed(), QStringLiteral("yyyy-MM-dd"));
        filter.type = transactionType;
        filter.search = search.trimmed();
        double opening = 0.0;
        QList<QVariantMap> entries;
        // The period must be complete and in order before anything is read. Otherwise the opening
        // stays 0 and the entries empty, and the caller gets a summary alone, without an error. A
        // limit of 0 or less still asks for one entry, and one above 10000 is cut to that.
        if (filter.from.isValid() && filter.to.isValid() && filter.from <= filter.to) {
            opening = FinancialStatements::ledgerOpening(filter);
            entries = FinancialStatements::ledgerPage(filter, 0, qBound(1, limit, 10000));
        }
        double running = opening;
        double totalDebit = 0.0;
        double totalCredit = 0.0;
        // classifyFlow's result is used as an index, so both arrays need a slot for each flow
        // kind; a fourth kind would write past their end.
        double in[3] = {0.0, 0.0, 0.0};
        double out3[3] = {0.0, 0.0, 0.0};
        for (QVariantMap& entry : entries) {
            const double debit = entry.value(QStringLiteral("debit")).toDouble();
            const double credit = entry.value(QStringLiteral("credit")).toDouble();
            // Credits raise the balance and debits lower it, whatever the account's category. From
            // an opening of 100, a credit of 50 and then a debit of 30 give 150 and 120, and 120
            // is the closing balance. This needs the entries oldest first.
            running += credit - debit;
            totalDebit += debit;
            totalCredit += credit;
            const int kind = FinancialStatements::classifyFlow(entry.value(QStringLiteral("type")).toString());
            in[kind] += credit;
            out3[kind] += debit;
            entry.insert(QStringLiteral("running_balance"), running);
            if (everyBranch)
                entry.insert(QStringLiteral("account_name"),
                             viewsName({{QStringLiteral("name"), entry.value(QStringLiteral("account_name"))},
                                        {QStringLiteral("branch_name"), entry.value(QStringLiteral("branch_name"))}}));
            else
                entry.insert(QStringLiteral("branch_name"), QString());
        }
        using FS = FinancialStatements::FlowKind;
        QVariantList out;
        out.append(QVariantMap{
            {QStringLiteral("is_summary"), true},
            {QStringLiteral("name"), QStringLiteral("Ledger Summary")},
            {QStringLiteral("opening_balance"), opening},
            {QStringLiteral("total_debit"), totalDebit},
            {QStringLiteral("total_credit"), totalCredit},
            {QStringLiteral("closing_balance"), running},
            {QStringLiteral("operating_in"), in[FS::FlowOperating]},
            {QStringLiteral("operating_out"), out3[FS::FlowOperating]},
            {QStringLiteral("investing_in"), in[FS::FlowInvesting]},
            {QStringLiteral("investing_out"), out3[FS::FlowInvesting]},
            {QStringLiteral("financing_in"), in[FS::FlowFinancing]},
            {QStringLiteral("financing_out"), out3[FS::FlowFinancing]},
            {QStringLiteral("operating_net"), in[FS::FlowOperating] - out3[FS::FlowOperating]},
            {QStringLiteral("investing_net"), in[FS::FlowInvesting] - out3[FS::FlowInvesting]},
            {QStringLiteral("financing_net"), in[FS::FlowFinancing] - out3[FS::FlowFinancing]},
            {QStringLiteral("net_cash_flow"), totalCredit - totalDebit}});
        if (!balancesWhole) {
            // Sums of part of the postings: none of them is said.
            QVariantMap summary{{QStringLiteral("is_summary"), true},
                                {QStringLiteral("name"), QStringLiteral("Ledger Summary")},
                                {QStringLiteral("balance_known"), false}};
            // Replacing the list drops the full summary built above. The entries keep their own
            // debit and credit and lose just the running balance, which would rest on an
            // incomplete sum.
            out = {summary};
            for (QVariantMap& entry : entries)
                entry.remove(QStringLiteral("running_balance"));
        }
        // The balances were accumulated forward, so the order is turned round only now: the latest
        // entry follows the summary, already carrying its balance.
        for (auto it = entries.crbegin(); it != entries.crend(); ++it)
            out.append(*it);
        return out;
    }

    // Payments: the newest paid sales and purchases with the account each went to.
    QVariantList out;
    const int most = qBound(1, limit, 10000);
    for (const FinancialStatements::PaymentRow& row : FinancialStatements::paymentReport(search)) {
        if (out.size() >= most)
            break;
        // A type other than "Purchase" is labelled a sale. Account name and id are filled for a
        // linked row only; an unlinked one gets empty text and 0, whatever the report row holds.
        const bool purchase = row.payType == QLatin1String("Purchase");
        out.append(QVariantMap{{QStringLiteral("payment_type"), purchase ? QStringLiteral("Purchase")
                                                                         : QStringLiteral("Sale")},
                               {QStringLiteral("date"), row.date},
                               {QStringLiteral("invoice_ref"), row.invRef},
                               {QStringLiteral("description"), row.description},
                               {QStringLiteral("amount"), row.amount},
                               // What linking may post: the part taken into no account.
                               {QStringLiteral("unlinked_amount"), row.unposted},
                               {QStringLiteral("account_name"), row.linked ? row.account : QString()},
                               {QStringLiteral("account_id"), row.linked ? row.accountId : 0}});
    }
    return out;
}
