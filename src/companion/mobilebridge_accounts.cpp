/*
 * Carries out the account work a companion screen asks for: postings, transfers, opening balances,
 * account and type upkeep, and the lists behind them. The money and account writes pass
 * accountsGate first, which yields the branch, then check their arguments, and only then hand the
 * storing to AccountChart, AccountBook or FundTransfer. Type writes check the permission alone,
 * since they take no branch. A refusal is put into setError and the call returns false or 0. Edits
 * and deletes of postings share accountsChangeRefusal, so both follow the same rule about which
 * postings may be touched here.
 */
#include "companion/mobilebridge.h"

#include "auth/rolemanager.h"
#include "query/mobilequery.h"
#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "data/money/accountbook.h"
#include "data/money/accountchart.h"
#include "data/money/fundtransfer.h"

#include <QDate>
#include <QDateTime>

#include <cmath>

namespace {

// An amount counts when it is above this; the form shows two decimals.
constexpr double kAccountsMoneySlack = 0.009;
// An opening balance within this of the stored one is unchanged.
constexpr double kAccountsOpeningSlack = 0.004;

// One text stands for a missing account, a closed one and one of another branch, so the screen
// learns no more than that the account cannot be used.
const QString kAccountsUnavailable = QStringLiteral("Account is not available in the current branch.");
const QString kAccountsTypeGone = QStringLiteral("This type is in use or does not exist.");

// The action is the tail of the permission name: "edit" asks for "accounts.edit". The actions used
// here are create, edit and delete.
bool mayDoAccounts(const char* action)
{
    return RoleManager::instance().hasPermission(QStringLiteral("accounts.") + QLatin1String(action));
}

// The gate of every account write: the right first, then the branch money may move in (a
// real branch the user may reach, not the All Branches view). The branch, or 0 with the
// refusal in *refusal.
int accountsGate(const char* action, const QString& noRight, const QString& noBranch, QString* refusal)
{
    if (!mayDoAccounts(action)) {
        *refusal = noRight;
        return 0;
    }
    const int branchId = MobileQuery::financialWriteBranch(nullptr);
    // *refusal is written only when the result is below 1, so callers test the branch first and
    // read the text after. They compare with 1 rather than 0, which also covers a negative id.
    if (branchId < 1)
        *refusal = noBranch;
    return branchId;
}

// Binds are positional: their order in the list must follow the order of the ? marks in the SQL.
// Callers that pass no error pointer act on the rows alone.
QVariantList accountsRows(const QString& sql, const QVariantList& binds, QString* error = nullptr)
{
    return MobileQuery::queryRows(DatabaseManager::instance().database(), sql, binds, error);
}

// An open account of the branch.
bool accountsOpenIn(int accountId, int branchId)
{
    // An id of zero or less is refused without a query. COALESCE lets a NULL is_closed count as
    // open.
    return accountId > 0
        && !accountsRows(QStringLiteral("SELECT 1 FROM accounts WHERE id=? AND branch_id=? "
                                        "AND COALESCE(is_closed,0)=0"),
                         {accountId, branchId})
                .isEmpty();
}

// The types a screen may post by hand. The others belong to routines that keep more than
// the one posting right: an "Opening Balance" is rewritten (and its extra rows removed) by
// the next opening change, a "Fund Transfer" needs its other leg, and sales, purchases,
// expenses and assets keep their paid figures beside their postings.
QString accountsManualType(const QString& requested, bool isDebit)
{
    const QString type = requested.trimmed();
    // With no type given the side decides: a debit becomes a Withdrawal, a credit a Deposit.
    if (type.isEmpty())
        return isDebit ? QStringLiteral("Withdrawal") : QStringLiteral("Deposit");
    // The match ignores case but the fixed spelling is returned. accountsEditable compares types
    // exactly, so storing "deposit" as typed would leave a posting that these screens could no
    // longer edit or delete.
    if (type.compare(QLatin1String("Deposit"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("Deposit");
    if (type.compare(QLatin1String("Withdrawal"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("Withdrawal");
    // The empty result is the refusal; asking for "Fund Transfer", for example, ends here.
    return {};
}

// A screen's posting time as stored: blank is now (left to the database), a day alone
// takes the current time of day; anything else must be a full local time. Empty for an
// unreadable text, which would otherwise sort outside every day of the ledger.
QString accountsPostingTime(const QString& requested, bool* ok)
{
    *ok = true;
    const QString text = requested.trimmed();
    if (text.isEmpty())
        return {};
    const QString full = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    // Ten characters can only be a day, so the length picks the format. A day sent at 14:07:09
    // comes back as that day followed by " 14:07:09", while 30 February has the right length but
    // is not a valid date and falls through to the failure below.
    if (text.size() == 10) {
        const QDate day = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
        if (day.isValid())
            return QDateTime(day, QTime::currentTime()).toString(full);
    } else if (QDateTime::fromString(text, full).isValid()) {
        return text;
    }
    *ok = false;
    // Blank and unreadable texts both return an empty string, so callers must look at *ok and not
    // at the result to tell "now" from a mistake.
    return {};
}

// The defaults describe a posting that was not found. The debit is kept because a value above zero
// marks the posting as the debit side, and the account id so that later calls name the account
// stored with the posting rather than one sent by the screen.
struct AccountsPosting
{
    bool found = false;
    int accountId = 0;
    QString type;
    double debit = 0.0;
    bool linked = false;
};

// One posting of the branch, with whether a document's payment link names it.
AccountsPosting accountsPosting(int transactionId, int branchId)
{
    AccountsPosting p;
    // A posting counts as linked in two ways: a payment link names its id, or a link's pay_ref
    // equals its reference. The TRIM test keeps postings with a blank reference from matching
    // links whose pay_ref is blank too, which would lock ordinary deposits against editing.
    const QVariantList rows = accountsRows(
        QStringLiteral("SELECT t.account_id AS account_id, t.type AS type, COALESCE(t.debit,0) AS debit, "
                       "(EXISTS(SELECT 1 FROM payment_links l WHERE l.transaction_id=t.id) OR EXISTS(SELECT 1 FROM "
                       "payment_links l WHERE l.pay_ref=t.reference AND TRIM(t.reference)<>'')) "
                       "AS linked FROM account_transactions t WHERE t.id=? AND t.branch_id=?"),
        {transactionId, branchId});
    // An unknown id and a posting of another branch both end here with found still false.
    if (rows.isEmpty())
        return p;
    const QVariantMap row = rows.first().toMap();
    p.found = true;
    p.accountId = row.value(QStringLiteral("account_id")).toInt();
    p.type = row.value(QStringLiteral("type")).toString();
    p.debit = row.value(QStringLiteral("debit")).toDouble();
    p.linked = row.value(QStringLiteral("linked")).toBool();
    return p;
}

// The postings the account screens change themselves; everything else is changed through
// the sale, purchase, expense or asset it belongs to, so the document's paid figure and
// its money never part.
bool accountsEditable(const AccountsPosting& p)
{
    // The type alone is not enough: a "Deposit" whose reference matches a payment link is refused
    // as well. The comparison is case sensitive, and the list is built once, on the first call.
    static const QStringList own{QStringLiteral("Deposit"), QStringLiteral("Withdrawal"),
                                 QStringLiteral("Fund Transfer"), QStringLiteral("Opening Balance")};
    return !p.linked && own.contains(p.type);
}

const QString kAccountsDocumentPosting =
    QStringLiteral("This transaction belongs to a sale, purchase, expense or other document. Change it from that "
                   "document.");

// The posting an edit or a delete of the account screens may change, read into *posting;
// the refusal when the branch has no such posting or it belongs to a document.
QString accountsChangeRefusal(int transactionId, int branchId, AccountsPosting* posting)
{
    *posting = accountsPosting(transactionId, branchId);
    // This test must come before the next one. A posting that was not found has an empty type, so
    // accountsEditable would reject it and the user would be told that it belongs to a document.
    if (!posting->found)
        return QStringLiteral("Transaction not found in current branch.");
    if (!accountsEditable(*posting))
        return kAccountsDocumentPosting;
    return {};
}

// Joins account and branch for display, so "Cash" in "Main" reads "Cash – Main". With no branch
// name the account name is returned as it is.
QString accountsDisplayName(const QString& name, const QString& branch)
{
    return branch.isEmpty() ? name : name + QStringLiteral(" \u2013 ") + branch;
}

} // namespace

// Posts one deposit or withdrawal. The checks run from the cheapest to those that read the
// database, and nothing is stored until all of them have passed.
bool MobileBridge::addAccountTransaction(int accountId, double debit, double credit, const QString& type,
                                         const QString& description, const QString& paymentMethod,
                                         const QString& reference, const QString& note,
                                         const QString& transactionTime)
{
    QString refusal;
    const int branchId = accountsGate("create",
                                      QStringLiteral("You do not have permission to add account transactions."),
                                      QStringLiteral("Select an authorized branch before posting a transaction."),
                                      &refusal);
    if (branchId < 1) {
        setError(refusal);
        return false;
    }
    // Exactly one side must be above zero: 0 and 0 compare equal and are refused, so are 50 and
    // 20, while 50 and 0 pass. The isfinite tests are needed because NaN is neither below nor
    // above zero, so a NaN debit beside a credit of 50 would pass the other conditions.
    if (accountId <= 0 || !std::isfinite(debit) || !std::isfinite(credit) || debit < 0 || credit < 0
        || (debit > 0) == (credit > 0)) {
        setError(QStringLiteral("Choose an account and enter either a debit or a credit amount."));
        return false;
    }
    // This relies on the amount check above: with exactly one positive side, debit > 0 is enough
    // to choose the default type.
    const QString postedType = accountsManualType(type, debit > 0);
    if (postedType.isEmpty()) {
        setError(QStringLiteral("Only a Deposit or a Withdrawal can be posted here."));
        return false;
    }
    if (!accountsOpenIn(accountId, branchId)) {
        setError(kAccountsUnavailable);
        return false;
    }
    bool timeOk = false;
    // An empty time with timeOk set is valid and is passed on as it is.
    const QString when = accountsPostingTime(transactionTime, &timeOk);
    if (!timeOk) {
        setError(QStringLiteral("Enter the transaction time as yyyy-MM-dd HH:mm:ss."));
        return false;
    }
    QString error;
    DatabaseManager& dm = DatabaseManager::instance();
    // Only money leaving the account needs cover, so a deposit skips the balance query. The check
    // comes before the posting, so a refused withdrawal adds no row.
    if (debit > 0 && !dm.hasSufficientBalance(accountId, debit, &error, 0.0)) {
        setError(error);
        return false;
    }
    if (!AccountChart::addAccountTransaction(accountId, debit, credit, postedType, description, paymentMethod,
                                             reference, note, when, &error)) {
        setError(error);
        return false;
    }
    return true;
}

// Changes the amount, payment method and note of one posting. The debit flag does not set the
// side; it is only compared with the stored side, and a mismatch is refused.
bool MobileBridge::updateAccountTransaction(int transactionId, double amount, bool debit,
                                            const QString& paymentMethod, const QString& note)
{
    QString refusal;
    const int branchId = accountsGate("edit", QStringLiteral("You do not have permission to edit transactions."),
                                      MobileQuery::kSelectFinancialBranch, &refusal);
    if (branchId < 1) {
        setError(refusal);
        return false;
    }
    if (transactionId <= 0 || !std::isfinite(amount) || amount <= 0) {
        setError(QStringLiteral("Enter a valid amount."));
        return false;
    }
    AccountsPosting posting;
    // accountsChangeRefusal fills posting as well as judging it, so the side check and the edit
    // below work on the stored values.
    if (const QString refused = accountsChangeRefusal(transactionId, branchId, &posting); !refused.isEmpty()) {
        setError(refused);
        return false;
    }
    // A deposit turned into a withdrawal (or one leg of a transfer turned round) is a
    // different movement of money, not a correction of this one.
    if ((posting.debit > 0) != debit) {
        setError(QStringLiteral("A transaction keeps its side. Delete it and post the other side instead."));
        return false;
    }
    // The account comes from the row just read, since the caller sends only the transaction id.
    const AccountBook::Outcome done =
        AccountBook::editPosting(transactionId, posting.accountId, amount, paymentMethod, note);
    if (!done.ok) {
        setError(done.message);
        return false;
    }
    return true;
}

// Removes a posting under the same eligibility rule as an edit, but with the delete permission.
// Postings tied to a document are refused before AccountBook is called.
bool MobileBridge::deleteAccountTransaction(int transactionId)
{
    QString refusal;
    const int branchId = accountsGate("delete", QStringLiteral("You do not have permission to delete transactions."),
                                      MobileQuery::kSelectFinancialBranch, &refusal);
    if (branchId < 1) {
        setError(refusal);
        return false;
    }
    AccountsPosting posting;
    if (const QString refused = accountsChangeRefusal(transactionId, branchId, &posting); !refused.isEmpty()) {
        setError(refused);
        return false;
    }
    const AccountBook::Outcome done = AccountBook::deletePosting(transactionId, posting.accountId);
    if (!done.ok) {
        setError(done.message);
        return false;
    }
    return true;
}

// Zero is also the answer for an invalid id or an account with no opening value, so it does not
// prove that the account exists.
double MobileBridge::accountOpeningBalance(int accountId)
{
    if (accountId <= 0)
        return 0.0;
    return AccountChart::accountForEdit(accountId).value(QStringLiteral("opening"), 0.0).toDouble();
}

// Sets the opening balance of an open account in the gated branch. Zero is accepted; negative and
// non-finite amounts are not.
bool MobileBridge::setAccountOpeningBalance(int accountId, double amount)
{
    QString refusal;
    const int branchId = accountsGate("edit", QStringLiteral("You do not have permission to edit accounts."),
                                      QStringLiteral("Select an authorized branch before changing the opening balance."),
                                      &refusal);
    if (branchId < 1) {
        setError(refusal);
        return false;
    }
    if (accountId < 1 || !std::isfinite(amount) || amount < 0) {
        setError(QStringLiteral("Enter a valid opening balance."));
        return false;
    }
    // The map serves twice: when empty it shows that the account could not be read, and otherwise
    // it goes back to updateAccount unchanged, so that only the opening amount differs from what
    // is stored.
    const QVariantMap current = AccountChart::accountForEdit(accountId);
    if (current.isEmpty() || !accountsOpenIn(accountId, branchId)) {
        setError(kAccountsUnavailable);
        return false;
    }
    // Saving an unchanged figure succeeds without a write. With 100.00 stored, 100.003 differs by
    // 0.003 and stops here, while 100.01 differs by 0.01 and goes on to the update.
    if (std::fabs(amount - current.value(QStringLiteral("opening")).toDouble()) < kAccountsOpeningSlack)
        return true;
    // The chart keeps one opening posting (the oldest), removes the others with their sync
    // deletes and queues the kept one, all in one transaction.
    QString error;
    if (!AccountChart::updateAccount(accountId, current, amount, &error)) {
        setError(error);
        return false;
    }
    return true;
}

// Moves money between two accounts of the same branch. The arguments are checked here, then
// collected in a request that FundTransfer carries out as a whole.
bool MobileBridge::transferAccountFunds(int fromAccountId, int toAccountId, double amount, const QString& note,
                                        const QString& transactionTime)
{
    QString refusal;
    const int branchId = accountsGate("create", QStringLiteral("You do not have permission to transfer funds."),
                                      QStringLiteral("Select an authorized branch before transferring funds."),
                                      &refusal);
    if (branchId < 1) {
        setError(refusal);
        return false;
    }
    // The same account on both sides is refused here, because the branch check below would accept
    // it twice.
    if (fromAccountId < 1 || toAccountId < 1 || fromAccountId == toAccountId || !std::isfinite(amount)
        || amount <= 0) {
        setError(QStringLiteral("Choose two different accounts and enter an amount greater than zero."));
        return false;
    }
    // Both ends must be open as well as in the branch; a closed account gets the same message.
    if (!accountsOpenIn(fromAccountId, branchId) || !accountsOpenIn(toAccountId, branchId)) {
        setError(QStringLiteral("Both accounts must belong to the current branch."));
        return false;
    }
    FundTransfer::Request request;
    const QString when = transactionTime.trimmed();
    if (!when.isEmpty()) {
        // Only the first ten characters are read, so a full posting time is accepted but just its
        // day reaches the request. With a blank time this block is skipped and the request keeps
        // its default date.
        request.date = QDate::fromString(when.left(10), QStringLiteral("yyyy-MM-dd"));
        if (!request.date.isValid()) {
            setError(QStringLiteral("Enter the transfer date as yyyy-MM-dd."));
            return false;
        }
    }
    request.fromAccountId = fromAccountId;
    request.toAccountId = toAccountId;
    request.amount = amount;
    request.note = note;
    const FundTransfer::Result done = FundTransfer::transfer(request);
    if (!done.ok()) {
        setError(done.message);
        return false;
    }
    return true;
}

// Ties a payment on an invoice to the account the user chose. The work is done by AccountChart;
// this call settles the permission, the amount and the direction.
bool MobileBridge::linkPaymentAccount(int accountId, double amount, const QString& paymentType,
                                      const QString& invoiceRef, const QString& description)
{
    QString refusal;
    // The branch id is not kept; the gate is called only to confirm the right and that a writable
    // branch is selected.
    if (accountsGate("edit", QStringLiteral("You do not have permission to link payments."),
                     MobileQuery::kSelectFinancialBranch, &refusal)
        < 1) {
        setError(refusal);
        return false;
    }
    // The smallest amount the form can show, 0.01, passes, while 0.009 and below is treated as
    // nothing to link.
    if (!std::isfinite(amount) || amount <= kAccountsMoneySlack) {
        setError(QStringLiteral("Enter a valid amount."));
        return false;
    }
    // Only "Purchase", in any case and with spaces around it ignored, counts as outgoing. Every
    // other text, a blank one included, is linked as "Sell".
    const bool outgoing = paymentType.trimmed().compare(QLatin1String("Purchase"), Qt::CaseInsensitive) == 0;
    QString error;
    if (!AccountChart::linkPaymentToChosenAccount(invoiceRef, invoiceRef, amount,
                                                  outgoing ? QStringLiteral("Purchase") : QStringLiteral("Sell"),
                                                  description, accountId, &error)) {
        setError(error);
        return false;
    }
    return true;
}

QVariantList MobileBridge::accounts(const QString& search, int limit)
{
    const BranchContext& ctx = BranchContext::instance();
    // The view over all branches is open to admin-like roles only; others get the message and an
    // empty list until they pick a branch.
    if (ctx.isAllBranches() && !RoleManager::instance().isAdminLike()) {
        setError(MobileQuery::kSelectBranchFirst);
        return {};
    }
    // The limit is forced into 1 to 10000, so 0 or a negative value still returns one row if there
    // is one. It caps the rows handed out, not the chart search, which has finished by then.
    const int most = qBound(1, limit, 10000);
    QVariantList out;
    // Each row is taken by value because its name is replaced below.
    for (QVariantMap row : AccountChart::chartOfAccounts(search)) {
        if (out.size() >= most)
            break;
        // The returned name may carry the branch, so it is display text and not necessarily the
        // stored account name.
        row.insert(QStringLiteral("name"), accountsDisplayName(row.value(QStringLiteral("name")).toString(),
                                                               row.value(QStringLiteral("branch_name")).toString()));
        out.append(row);
    }
    return out;
}

QVariantList MobileBridge::openPaymentAccounts()
{
    return rowsToList(DatabaseManager::instance().getOpenPaymentAccounts());
}

QVariantList MobileBridge::accountTypes()
{
    QVariantList out;
    for (const auto& [id, name] : AccountChart::accountTypeRows())
        out.append(QVariantMap{{QStringLiteral("id"), id}, {QStringLiteral("name"), name}});
    return out;
}

// Builds the choices of a type filter. "All" comes first and is returned even when no branch is
// selected, so the list is never empty.
QStringList MobileBridge::accountTransactionTypes(int accountId)
{
    QStringList types{QStringLiteral("All")};
    if (DatabaseManager::instance().currentBranchId() < 1)
        return types;
    // A negative id is passed on as 0. Blank types are dropped, but the others keep their stored
    // spelling untrimmed, so a filter on them still matches the rows.
    for (const QString& type : AccountChart::storedAccountTransactionTypes(qMax(0, accountId))) {
        if (!type.trimmed().isEmpty())
            types.append(type);
    }
    return types;
}

// Lists one account's postings in the current branch, newest id first. This is the order of entry,
// which differs from the ledger's time order when a posting was given an earlier time.
QVariantList MobileBridge::accountTransactions(int accountId, int limit)
{
    QString error;
    const QVariantList rows = accountsRows(
        QStringLiteral("SELECT * FROM account_transactions WHERE account_id=? AND branch_id=? "
                       "ORDER BY id DESC LIMIT ?"),
        {accountId, DatabaseManager::instance().currentBranchId(), MobileQuery::listLimit(limit)}, &error);
    if (!error.isEmpty())
        setError(error);
    return rows;
}

// Lists the branch's postings with their account names. The account arrives as text: "7" narrows
// the list to account 7, while a blank, a word, or a number below 1 leaves the whole branch.
QVariantList MobileBridge::ledgerEntries(const QString& accountId, int limit)
{
    bool isNumber = false;
    const int account = accountId.trimmed().toInt(&isNumber);
    const int branchId = DatabaseManager::instance().currentBranchId();
    // The branch is tested on the posting and on its account, so a row appears only when both
    // belong to the current branch.
    QString sql = QStringLiteral(
        "SELECT t.id,t.account_id,a.name AS account_name,t.transaction_time,t.type,t.description,t.payment_method,"
        "t.reference,t.note,t.debit,t.credit FROM account_transactions t JOIN accounts a ON a.id=t.account_id "
        "WHERE t.branch_id=? AND a.branch_id=?");
    QVariantList binds{branchId, branchId};
    // Each optional piece of SQL must add its bind at the same moment. The final order is branch,
    // branch, account if given, then limit.
    if (isNumber && account > 0) {
        sql += QStringLiteral(" AND t.account_id=?");
        binds << account;
    }
    // The id settles the order of postings that share the same time, which keeps the list stable
    // from one call to the next.
    sql += QStringLiteral(" ORDER BY t.transaction_time DESC, t.id DESC LIMIT ?");
    // A request for 5000 rows gets at most 2000, and one for 0 gets 1.
    binds << qBound(1, limit, 2000);
    return accountsRows(sql, binds);
}

int MobileBridge::mappedPaymentAccount(const QString& method) const
{
    return DatabaseManager::instance().mappedAccountForPayment(method);
}

// Creates or edits an account from a map of screen values and returns its id; a result below 1
// means failure.
int MobileBridge::saveAccount(const QVariantMap& data)
{
    // A missing or non-numeric "id" converts to 0, which selects creation and the create
    // permission.
    const int id = data.value(QStringLiteral("id")).toInt();
    const bool editing = id > 0;
    QString refusal;
    const int branchId = accountsGate(editing ? "edit" : "create",
                                      QStringLiteral("You do not have permission to save accounts."),
                                      QStringLiteral("Select an authorized branch before saving an account."),
                                      &refusal);
    if (branchId < 1) {
        setError(refusal);
        return 0;
    }
    // This runs for edits too, so the name must be sent every time even though the other fields
    // may be left out.
    if (data.value(QStringLiteral("name")).toString().trimmed().isEmpty()) {
        setError(QStringLiteral("Account name is required."));
        return 0;
    }
    // Only the account's own fields are taken from the screen; its balance, state, branch
    // and sync identity stay the chart's, and the record queued is built from the stored row.
    static const QStringList fieldKeys{QStringLiteral("name"), QStringLiteral("account_type"),
                                       QStringLiteral("sub_type"), QStringLiteral("account_number"),
                                       QStringLiteral("note")};
    QString error;
    if (!editing) {
        QVariantMap fields;
        for (const QString& key : fieldKeys)
            fields.insert(key, data.value(key));
        // A new account starts with an opening balance of 0, whatever the screen sent; an opening
        // figure is set through setAccountOpeningBalance.
        const int newId = AccountChart::createAccount(fields, 0.0, &error);
        if (newId < 1)
            setError(error);
        return newId;
    }
    // An edit starts from the stored values and lays the sent ones over them. The stored map also
    // carries the opening amount needed for the update below.
    QVariantMap fields = AccountChart::accountForEdit(id);
    if (fields.isEmpty()) {
        setError(kAccountsUnavailable);
        return 0;
    }
    // A key the screen leaves out keeps its stored value.
    for (const QString& key : fieldKeys) {
        if (data.contains(key))
            fields.insert(key, data.value(key));
    }
    // updateAccount expects an opening amount, so the stored one is handed back. Passing 0 here
    // would ask for a different opening balance whenever the stored one is not 0.
    if (!AccountChart::updateAccount(id, fields, fields.value(QStringLiteral("opening")).toDouble(), &error)) {
        setError(error);
        return 0;
    }
    return id;
}

// Closes an account of the gated branch. It needs the edit permission, not the delete one.
bool MobileBridge::closeAccount(int accountId)
{
    QString refusal;
    const int branchId = accountsGate("edit", QStringLiteral("You do not have permission to close accounts."),
                                      QStringLiteral("Select an authorized branch before closing an account."),
                                      &refusal);
    if (branchId < 1) {
        setError(refusal);
        return false;
    }
    // accountsOpenIn would not do here: it treats a closed account like a missing one, and the two
    // must be told apart for the resend below.
    const QVariantList rows = accountsRows(
        QStringLiteral("SELECT COALESCE(is_closed,0) AS closed FROM accounts WHERE id=? AND branch_id=?"),
        {accountId, branchId});
    if (rows.isEmpty())
        return false;
    // Closing a closed account again sends its closed state once more.
    if (rows.first().toMap().value(QStringLiteral("closed")).toInt() != 0)
        return AccountChart::queueAccountRecord(accountId);
    QString error;
    if (!AccountChart::closeAccount(accountId, &error)) {
        setError(error);
        return false;
    }
    return true;
}

// Adds a type when the id is 0 or less and renames one otherwise. The permission is asked for
// directly, without accountsGate, so no branch has to be selected.
bool MobileBridge::saveAccountType(int typeId, const QString& name)
{
    const bool editing = typeId > 0;
    if (!mayDoAccounts(editing ? "edit" : "create")) {
        setError(QStringLiteral("You do not have permission to manage account types."));
        return false;
    }
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) {
        setError(QStringLiteral("Type name is required."));
        return false;
    }
    QString error;
    if (!editing) {
        bool existed = false;
        if (!AccountChart::addAccountType(trimmed, &existed, &error)) {
            setError(error);
            return false;
        }
        // addAccountType can succeed and still report that the name was already there. That case
        // is turned into a refusal so the user does not believe a second type was created.
        if (existed) {
            setError(QStringLiteral("An account type named \"%1\" already exists.").arg(trimmed));
            return false;
        }
        return true;
    }
    QString oldName;
    // The rename needs the old name as well as the id, and the caller sends only the id, so the
    // name is looked up in the stored list.
    for (const auto& [id, typeName] : AccountChart::accountTypeRows()) {
        if (id == typeId)
            oldName = typeName;
    }
    if (oldName.isEmpty())
        return true;
    // The current branch's accounts follow the new name, queued in the same transaction;
    // another branch's accounts are renamed by that branch.
    if (!AccountChart::renameAccountType(typeId, oldName, trimmed, &error)) {
        setError(error);
        return false;
    }
    return true;
}

// Deletes a type that no account uses. Like saveAccountType, it depends on the permission alone.
bool MobileBridge::deleteAccountType(int typeId)
{
    if (!mayDoAccounts("delete")) {
        setError(QStringLiteral("You do not have permission to delete account types."));
        return false;
    }
    QString typeName;
    // The name is looked up first because the in-use check goes by name, not by id.
    for (const auto& [id, name] : AccountChart::accountTypeRows()) {
        if (id == typeId)
            typeName = name;
    }
    // An unknown id leaves the name empty and is refused before the in-use check, which would
    // otherwise be asked about a blank name. Both cases share one message.
    if (typeName.isEmpty() || AccountChart::accountTypeInUse(typeName)) {
        setError(kAccountsTypeGone);
        return false;
    }
    QString error;
    if (!AccountChart::deleteAccountType(typeId, typeName, &error)) {
        setError(error);
        return false;
    }
    return true;
}
