// Money accounts: the account lists, balances and the payment method mapping.
//
// A balance is read from `account_branch_sums`, one row per account and branch that the
// triggers below keep current inside the very statement that writes a posting, so a
// balance costs one row read however long the ledger grows, and a posting, edit or
// delete only moves the sums it touches. Sums are kept in whole millionths: integer
// sums do not depend on the order the postings were added or removed in, so the kept
// sums and a fresh pass over the ledger agree to the last bit.
//
// Beside each sum the triggers add up its postings' identity marks (`identity_sum`), so
// that the sums name which postings an account holds, not only what they come to: a
// posting taken away and another of the same amount put in its place (a payment taken
// back and posted again) leaves the net amount and the count as they were, not the marks.
//
// The same triggers keep the ledger's grand total in `account_sums_check`. Opening a file
// trusts the kept sums when the triggers that keep them were already in place, word for
// word, and the sums still add up to that total; otherwise (a file from before the sums,
// a sum edited by hand, a trigger missing or changed) the whole ledger is summed again.

#include "data/databasemanager.h"
#include "data/money/ledgerreach.h"
#include "data/schema/openschema.h"
#include "data/schema/triggermarks.h"
#include "data/dataerrors.h"

#include "data/branches/branchcontext.h"
#include "data/money/accountmarksfill.h"
#include "data/money/accountserverbalance.h"
#include "data/money/ledgermarks.h"
#include "data/parties/duehelpers.h"
#include "data/schema/keptafteropen.h"
#include "data/transactionguard.h"

#include <QDebug>
#include <QMultiHash>
#include <QSqlError>
#include <QSqlQuery>

#include <iterator>
#include <limits>

namespace {

using Dues::kBalanceSlack;
using Dues::kNoAmount;
using DataErrors::fail;

// SQL of a posting's net amount (credit - debit) in whole millionths. The triggers and the
// full pass use this one expression, so both round every posting the same way.
QString netMicro(const QString& row = QString())
{
    const QString p = row.isEmpty() ? QString() : row + QLatin1Char('.');
    return QStringLiteral("CAST(ROUND((COALESCE(%1credit,0) - COALESCE(%1debit,0)) * 1000000) AS INTEGER)").arg(p);
}

using LedgerMarks::identityMark;

// Whether an edited posting stayed in its account and branch.
QString stayed()
{
    return QStringLiteral("OLD.account_id IS NEW.account_id AND OLD.branch_id IS NEW.branch_id");
}

// The mark an edited posting brings where it now lies: the one it had when it stayed (a new
// sync id there is the identity trigger's), else its new one (the identity trigger leaves a
// posting that moved to the sums).
QString sameOrMovedMark()
{
    return QStringLiteral("(CASE WHEN %1 THEN %2 ELSE %3 END)")
        .arg(stayed(), identityMark(QStringLiteral("OLD")), identityMark(QStringLiteral("NEW")));
}

// Stores the kept sum of the account's own branch as its `balance` (of one account, or of
// every account without one); an account that never had a posting in its own branch keeps
// the balance it has. After a removal (`afterRemoval`) an account whose last posting there
// went is set from its sums too, to nothing: the balance left behind was that posting's.
QString refreshBalanceSql(const char* accountId = nullptr, bool afterRemoval = false)
{
    const QString only = accountId ? QStringLiteral("id = %1 AND ").arg(QLatin1String(accountId)) : QString();
    return QStringLiteral(
               "UPDATE accounts SET balance = (SELECT s.net_micro / 1000000.0 "
               "FROM account_branch_sums s WHERE s.account_id = accounts.id AND s.branch_id = accounts.branch_id) "
               "WHERE %1EXISTS (SELECT 1 FROM account_branch_sums s WHERE s.account_id = accounts.id "
               "AND s.branch_id = accounts.branch_id%2);")
        .arg(only, afterRemoval ? QString() : QStringLiteral(" AND s.posting_count > 0"));
}

// A posting's debit or credit alone in whole millionths, as the day sums keep them.
QString sideMicro(const char* column, const QString& row = QString())
{
    const QString p = row.isEmpty() ? QString() : row + QLatin1Char('.');
    return QStringLiteral("CAST(ROUND(COALESCE(%1%2,0) * 1000000) AS INTEGER)").arg(p, QLatin1String(column));
}

// How a trigger notes a row that may be there already. Versions before this one wrote
// "INSERT OR IGNORE", which fails under an upsert of the postings; the sums they kept are
// the same, so a file with that form is rewritten without being summed afresh.
enum class MarkForm { Current, OrIgnore };

QString markRow(MarkForm form, const QString& into, const QString& values)
{
    return form == MarkForm::Current ? TriggerMarks::insertOnce(into, values)
                                     : QStringLiteral("INSERT OR IGNORE INTO %1 %2;").arg(into, values);
}

// Whether the triggers add up the postings' identity marks: those of the versions before the
// marks kept the same sums without them.
enum class Marks { Kept, Before };

// `identity`: the SQL of the posting's identity mark (its row's own when not given).
QString addSumsSql(const char* row, int sign, MarkForm form = MarkForm::Current, const QString& identity = QString(),
                   Marks marks = Marks::Kept)
{
    const QString r = QLatin1String(row);
    const QString op = sign > 0 ? QStringLiteral("+") : QStringLiteral("-");
    // The day's sums of the account: an account book or ledger of a date range reads one
    // row a day, and what came before a day is the kept balance less the days since.
    const QString daySums =
        QStringLiteral("INSERT INTO account_day_sums (account_id, branch_id, day, net_micro, debit_micro, credit_micro, "
                       "posting_count) SELECT %1.account_id, %1.branch_id, COALESCE(substr(%1.transaction_time,1,10),''), "
                       "%2(%3), %2(%4), %2(%5), %2 1 WHERE %1.account_id IS NOT NULL AND %1.branch_id IS NOT NULL "
                       "ON CONFLICT(account_id, branch_id, day) DO UPDATE SET "
                       "net_micro = net_micro + excluded.net_micro, debit_micro = debit_micro + excluded.debit_micro, "
                       "credit_micro = credit_micro + excluded.credit_micro, "
                       "posting_count = posting_count + excluded.posting_count;")
            .arg(r, sign > 0 ? QString() : QStringLiteral("-"), netMicro(r), sideMicro("debit", r),
                 sideMicro("credit", r));
    // Transfers apart: the statements count a capital or loan account's transfers the other
    // way round (money moved out of it into the till adds to it).
    const QString transferSums =
        QStringLiteral("INSERT INTO account_day_transfer_sums (account_id, branch_id, day, debit_micro, credit_micro) "
                       "SELECT %1.account_id, %1.branch_id, COALESCE(substr(%1.transaction_time,1,10),''), %2(%3), "
                       "%2(%4) WHERE %1.account_id IS NOT NULL AND %1.branch_id IS NOT NULL "
                       "AND lower(COALESCE(%1.type,'')) LIKE '%transfer%' ON CONFLICT(account_id, branch_id, day) "
                       "DO UPDATE SET debit_micro = debit_micro + excluded.debit_micro, "
                       "credit_micro = credit_micro + excluded.credit_micro;")
            .arg(r, sign > 0 ? QString() : QStringLiteral("-"), sideMicro("debit", r), sideMicro("credit", r));
    return markRow(form, QStringLiteral("account_branch_sums (account_id, branch_id)"),
                   QStringLiteral("VALUES (%1.account_id, %1.branch_id)").arg(r))
        + QStringLiteral(" UPDATE account_branch_sums SET net_micro = net_micro %2 %3, posting_count = posting_count %2 1%4 "
                         "WHERE account_id = %1.account_id AND branch_id = %1.branch_id; "
                         "UPDATE account_sums_check SET net_micro = net_micro %2 %3, posting_count = posting_count %2 1 "
                         "WHERE id = 1; ")
              .arg(r, op, netMicro(r),
                   marks == Marks::Before ? QString()
                                          : QStringLiteral(", identity_sum = identity_sum %1 %2")
                                                .arg(op, identity.isEmpty() ? identityMark(r) : identity))
        + daySums + transferSums;
}

// One object of the kept sums' schema. `keepsSums` marks those whose absence (or an older
// definition) means the stored sums may have missed postings.
struct SumsObject
{
    const char* type;
    const char* name;
    QString create; // written with IF NOT EXISTS
    bool keepsSums;
};

QList<SumsObject> ledgerSumsSchema(MarkForm form = MarkForm::Current, Marks marks = Marks::Kept)
{
    const QString dupMark = markRow(form, QStringLiteral("account_transaction_dup_checks (tx_id)"),
                                    QStringLiteral("VALUES (NEW.id)"));
    return {
        {"table", "account_branch_sums",
         QStringLiteral("CREATE TABLE IF NOT EXISTS account_branch_sums ("
                        "account_id INTEGER NOT NULL, branch_id INTEGER NOT NULL, "
                        "net_micro INTEGER NOT NULL DEFAULT 0, "
                        "posting_count INTEGER NOT NULL DEFAULT 0, identity_sum INTEGER NOT NULL DEFAULT 0, "
                        "PRIMARY KEY (account_id, branch_id)) WITHOUT ROWID"),
         true},
        // The ledger's grand total, kept by the same statements as the sums: the sums must
        // add up to it.
        {"table", "account_sums_check",
         QStringLiteral("CREATE TABLE IF NOT EXISTS account_sums_check (id INTEGER PRIMARY KEY CHECK (id = 1), "
                        "net_micro INTEGER NOT NULL, posting_count INTEGER NOT NULL)"),
         true},
        // Per account, branch and day, kept by the same statements as the sums.
        {"table", "account_day_sums",
         QStringLiteral("CREATE TABLE IF NOT EXISTS account_day_sums ("
                        "account_id INTEGER NOT NULL, branch_id INTEGER NOT NULL, day TEXT NOT NULL, "
                        "net_micro INTEGER NOT NULL DEFAULT 0, debit_micro INTEGER NOT NULL DEFAULT 0, "
                        "credit_micro INTEGER NOT NULL DEFAULT 0, posting_count INTEGER NOT NULL DEFAULT 0, "
                        "PRIMARY KEY (account_id, branch_id, day)) WITHOUT ROWID"),
         true},
        // The transfers of each account, branch and day, kept by the same statements.
        {"table", "account_day_transfer_sums",
         QStringLiteral("CREATE TABLE IF NOT EXISTS account_day_transfer_sums ("
                        "account_id INTEGER NOT NULL, branch_id INTEGER NOT NULL, day TEXT NOT NULL, "
                        "debit_micro INTEGER NOT NULL DEFAULT 0, credit_micro INTEGER NOT NULL DEFAULT 0, "
                        "PRIMARY KEY (account_id, branch_id, day)) WITHOUT ROWID"),
         true},
        // Postings written or changed since the duplicate clean-up last looked.
        {"table", "account_transaction_dup_checks",
         QStringLiteral("CREATE TABLE IF NOT EXISTS account_transaction_dup_checks (tx_id INTEGER PRIMARY KEY)"),
         false},
        // The account and branch pairs whose identity marks are still to be summed from their
        // postings (a file of the version before the marks, on its first open): a pass after
        // the open takes them off as it writes their marks.
        {"table", "account_marks_due",
         QStringLiteral("CREATE TABLE IF NOT EXISTS account_marks_due (account_id INTEGER NOT NULL, "
                        "branch_id INTEGER NOT NULL, PRIMARY KEY (account_id, branch_id)) WITHOUT ROWID"),
         false},
        {"trigger", "trg_acctx_sums_insert",
         QStringLiteral("CREATE TRIGGER IF NOT EXISTS trg_acctx_sums_insert AFTER INSERT ON account_transactions "
                        "BEGIN %1 %2 %3 END")
             .arg(addSumsSql("NEW", 1, form, QString(), marks), refreshBalanceSql("NEW.account_id"), dupMark),
         true},
        {"trigger", "trg_acctx_sums_delete",
         QStringLiteral("CREATE TRIGGER IF NOT EXISTS trg_acctx_sums_delete AFTER DELETE ON account_transactions "
                        "BEGIN %1 %2 DELETE FROM account_transaction_dup_checks WHERE tx_id = OLD.id; END")
             .arg(addSumsSql("OLD", -1, form, QString(), marks), refreshBalanceSql("OLD.account_id", true)),
         true},
        {"trigger", "trg_acctx_sums_update",
         QStringLiteral("CREATE TRIGGER IF NOT EXISTS trg_acctx_sums_update AFTER UPDATE OF account_id, branch_id, "
                        "credit, debit, transaction_time, type ON account_transactions BEGIN %1 %2 %3 %4 END")
             .arg(addSumsSql("OLD", -1, form, QString(), marks),
                  addSumsSql("NEW", 1, form, marks == Marks::Kept ? sameOrMovedMark() : QString(), marks),
                  refreshBalanceSql("OLD.account_id", true), refreshBalanceSql("NEW.account_id")),
         true},
        // A posting given its sync id (or another) where it lies changes only its mark.
        {"trigger", "trg_acctx_identity_update",
         QStringLiteral("CREATE TRIGGER IF NOT EXISTS trg_acctx_identity_update AFTER UPDATE OF firestore_id ON "
                        "account_transactions WHEN OLD.firestore_id IS NOT NEW.firestore_id AND %1 BEGIN "
                        "UPDATE account_branch_sums SET identity_sum = identity_sum - %2 + %3 "
                        "WHERE account_id = NEW.account_id AND branch_id = NEW.branch_id; END")
             .arg(stayed(), identityMark(QStringLiteral("OLD")), identityMark(QStringLiteral("NEW"))),
         true},
        {"trigger", "trg_acctx_dup_update",
         QStringLiteral("CREATE TRIGGER IF NOT EXISTS trg_acctx_dup_update AFTER UPDATE OF account_id, "
                        "transaction_time, type, reference, description, debit, credit, firestore_id "
                        "ON account_transactions BEGIN %1 END")
             .arg(dupMark),
         false},
        // An account moved to another branch takes that branch's postings as its balance.
        {"trigger", "trg_accounts_branch_sums",
         QStringLiteral("CREATE TRIGGER IF NOT EXISTS trg_accounts_branch_sums AFTER UPDATE OF branch_id ON accounts "
                        "BEGIN %1 END")
             .arg(refreshBalanceSql("NEW.id")),
         false},
    };
}

// Sets the identity marks of every kept sum from the postings themselves, in one pass over the
// ledger in its stored order (the sync ids are in no index).
QString fillMarksSql()
{
    return QStringLiteral("UPDATE account_branch_sums SET identity_sum = m.marks FROM (SELECT account_id, "
                          "branch_id, SUM(%1) AS marks FROM account_transactions NOT INDEXED "
                          "GROUP BY account_id, branch_id) m WHERE m.account_id = account_branch_sums.account_id "
                          "AND m.branch_id = account_branch_sums.branch_id")
        .arg(identityMark());
}

// The text SQLite keeps of a CREATE statement written with IF NOT EXISTS.
QString storedForm(const QString& create)
{
    QString stored = create;
    stored.replace(QStringLiteral(" IF NOT EXISTS "), QStringLiteral(" "));
    return stored;
}

} // namespace

bool DatabaseManager::ensureAccountBalanceSums(bool* keptThroughout)
{
    m_accountSumsReady = false;
    if (keptThroughout)
        *keptThroughout = false;
    if (!tableExists(QStringLiteral("accounts")) || !tableExists(QStringLiteral("account_transactions"))
        || !hasColumn(QStringLiteral("accounts"), QStringLiteral("branch_id"))
        || !hasColumn(QStringLiteral("account_transactions"), QStringLiteral("branch_id")))
        return false;
    const QList<SumsObject> schema = ledgerSumsSchema();
    // The forms earlier versions wrote the triggers in that kept the same sums: with marks of
    // rows written "INSERT OR IGNORE"; and, before the sums held the postings' identity
    // marks, both of those without them (their sums are sound, their marks are to be made).
    QHash<QString, QString> sameSums;
    QMultiHash<QString, QString> withoutMarks;
    for (const SumsObject& o : ledgerSumsSchema(MarkForm::OrIgnore))
        sameSums.insert(QLatin1String(o.name), storedForm(o.create));
    for (const MarkForm form : {MarkForm::Current, MarkForm::OrIgnore}) {
        for (const SumsObject& o : ledgerSumsSchema(form, Marks::Before))
            withoutMarks.insert(QLatin1String(o.name), storedForm(o.create));
    }
    QHash<QString, QString> present;
    {
        const std::optional<QList<OpenSchema::Object>> rows = OpenSchema::select(
            m_db,
            QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type IN ('table','trigger') AND "
                           "(name LIKE 'account\\_%' ESCAPE '\\' OR name LIKE 'trg\\_acc%' ESCAPE '\\')"),
            [](const OpenSchema::Object& o) {
                return (o.type == QLatin1String("table") || o.type == QLatin1String("trigger"))
                    && (OpenSchema::like(u"account\\_%", o.name, u'\\') || OpenSchema::like(u"trg\\_acc%", o.name, u'\\'));
            });
        if (!rows) {
            qWarning().noquote() << "Account balance sums could not be set up:" << m_db.lastError().text();
            return false;
        }
        for (const OpenSchema::Object& o : *rows)
            present.insert(o.name, o.sql);
    }
    const bool checksExisted = present.contains(QStringLiteral("account_transaction_dup_checks"));
    const bool hasMarks = !present.contains(QStringLiteral("account_branch_sums"))
        || hasColumn(QStringLiteral("account_branch_sums"), QStringLiteral("identity_sum"));
    // At every open after the first: everything as written today, nothing to change.
    bool current = checksExisted && hasMarks;
    for (const SumsObject& object : schema) {
        const auto stored = present.constFind(QLatin1String(object.name));
        current = current && stored != present.cend() && stored.value() == storedForm(object.create);
    }
    if (current) {
        m_accountSumsReady = true;
        if (keptThroughout)
            *keptThroughout = true;
        return true;
    }
    bool kept = true;
    bool marksDue = false;
    // The schema changes and what they leave to do are one transaction: a program stopped
    // half-way (a crash, a kill during the first open of an older file) leaves the file as
    // it was, or changed with its mark of what is still to be summed, never changed without.
    TransactionGuard tx(m_db, QStringLiteral("account_sums_schema"));
    QSqlQuery q(m_db);
    const auto failed = [&q]() {
        qWarning().noquote() << "Account balance sums could not be set up:" << q.lastError().text();
        return false;
    };
    if (!tx.isActive()) {
        qWarning().noquote() << "Account balance sums could not be set up:" << tx.error();
        return false;
    }
    // Sums kept before they held their postings' identity marks take the column; their
    // amounts and counts stand, their marks are to be summed.
    if (!hasMarks) {
        if (!q.exec(QStringLiteral("ALTER TABLE account_branch_sums ADD COLUMN identity_sum INTEGER NOT NULL DEFAULT 0")))
            return failed();
        marksDue = true;
    }
    for (const SumsObject& object : schema) {
        const QString name = QLatin1String(object.name);
        const auto stored = present.constFind(name);
        const bool trigger = qstrcmp(object.type, "trigger") == 0;
        // A trigger written by an older version keeps the sums another way: it is replaced.
        if (trigger && stored != present.cend() && stored.value() != storedForm(object.create)) {
            if (!q.exec(QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(name)))
                return failed();
            if (withoutMarks.values(name).contains(stored.value()))
                marksDue = true;
            else if (object.keepsSums && stored.value() != sameSums.value(name))
                kept = false;
        } else if (stored == present.cend() && object.keepsSums) {
            // The trigger of a posting's new sync id came with the marks: without it, only
            // the marks may have missed a change.
            if (name == QLatin1String("trg_acctx_identity_update"))
                marksDue = true;
            else
                kept = false;
        }
        if (!q.exec(object.create))
            return failed();
    }
    // Postings written before their changes were marked were never looked at by the
    // duplicate clean-up: the mark 0 sends its next run through the whole ledger once.
    if (!checksExisted
        && !q.exec(QStringLiteral("INSERT OR IGNORE INTO account_transaction_dup_checks (tx_id) "
                                  "SELECT 0 WHERE EXISTS (SELECT 1 FROM account_transactions)")))
        return failed();
    if (!kept) {
        // The sums are to be made afresh: without its check row, no open takes them as kept
        // until the whole pass has written them (with the row, in its own commit).
        if (!q.exec(QStringLiteral("DELETE FROM account_sums_check")))
            return failed();
    } else if (marksDue) {
        // The marks of a small ledger are summed here, with the change; those of a large one
        // after the window shows (AccountMarksFill), each pair marked due until then.
        if (KeptAfterOpen::smallEnough(m_db, "account_transactions")) {
            if (!q.exec(fillMarksSql()) || !q.exec(QStringLiteral("DELETE FROM account_marks_due")))
                return failed();
        } else if (!q.exec(QStringLiteral("INSERT INTO account_marks_due (account_id, branch_id) SELECT account_id, "
                                          "branch_id FROM account_branch_sums WHERE true "
                                          "ON CONFLICT(account_id, branch_id) DO NOTHING"))) {
            return failed();
        }
    }
    if (!tx.commit()) {
        qWarning().noquote() << "Account balance sums could not be set up:" << tx.error();
        return false;
    }
    m_accountSumsReady = true;
    if (keptThroughout)
        *keptThroughout = kept;
    return true;
}

bool DatabaseManager::keptSumsPassCheck()
{
    QSqlQuery q(m_db);
    if (!q.exec(QStringLiteral("SELECT c.net_micro, c.posting_count, "
                               "(SELECT COALESCE(SUM(net_micro),0) FROM account_branch_sums), "
                               "(SELECT COALESCE(SUM(posting_count),0) FROM account_branch_sums), "
                               "(SELECT COUNT(*) FROM account_branch_sums WHERE posting_count < 0), "
                               "(SELECT COALESCE(SUM(net_micro),0) FROM account_day_sums), "
                               "(SELECT COALESCE(SUM(posting_count),0) FROM account_day_sums), "
                               "(SELECT COUNT(*) FROM account_day_sums WHERE posting_count < 0) "
                               "FROM account_sums_check c WHERE c.id = 1"))
        || !q.next())
        return false;
    // The day sums are kept by the same statements: they too must add up to the total.
    return q.value(0).toLongLong() == q.value(2).toLongLong() && q.value(1).toLongLong() == q.value(3).toLongLong()
        && q.value(4).toLongLong() == 0 && q.value(0).toLongLong() == q.value(5).toLongLong()
        && q.value(1).toLongLong() == q.value(6).toLongLong() && q.value(7).toLongLong() == 0;
}

void DatabaseManager::ensureAccountBalances()
{
    if (!tableExists(QStringLiteral("accounts")) || !tableExists(QStringLiteral("account_transactions")))
        return;
    bool kept = false;
    if (!ensureAccountBalanceSums(&kept) || !kept || !keptSumsPassCheck()) {
        recalculateAccountBalances();
        return;
    }
    // The sums are sound; the stored balances are set from them as the full pass would.
    // Only those that differ are written: at an open after which nothing changed, none, so
    // the open writes nothing here.
    QString refresh = refreshBalanceSql();
    refresh.chop(1);
    refresh += QStringLiteral(" AND accounts.balance IS NOT (SELECT s.net_micro / 1000000.0 FROM account_branch_sums s "
                              "WHERE s.account_id = accounts.id AND s.branch_id = accounts.branch_id)");
    QSqlQuery q(m_db);
    if (!q.exec(refresh))
        qWarning().noquote() << "Account balances could not be refreshed:" << q.lastError().text();
    // Marks still to be summed (this open's change, or a pass a quit or a crash stopped): a
    // pass after the window shows makes them.
    if (q.exec(QStringLiteral("SELECT 1 FROM account_marks_due LIMIT 1")) && q.next())
        AccountMarksFill::instance().request();
}

void DatabaseManager::recalculateAccountBalances()
{
    if (!tableExists(QStringLiteral("accounts")) || !tableExists(QStringLiteral("account_transactions")))
        return;
    QSqlQuery q(m_db);
    if (!ensureAccountBalanceSums()) {
        // A file without branches yet: the balance is every posting of the account.
        q.exec(QStringLiteral("UPDATE accounts SET balance = (SELECT COALESCE(SUM(t.credit),0) - "
                              "COALESCE(SUM(t.debit),0) FROM account_transactions t WHERE t.account_id = accounts.id) "
                              "WHERE EXISTS (SELECT 1 FROM account_transactions t WHERE t.account_id = accounts.id)"));
        return;
    }
    // The pass reads only this index: it holds each posting's net amount in millionths,
    // worked out once when the posting was written, side by side per account and branch,
    // so the sums need neither a table lookup nor a conversion per posting.
    q.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_acctx_net ON account_transactions"
                          "(account_id, branch_id, %1)")
               .arg(netMicro()));
    q.exec(QStringLiteral("DROP INDEX IF EXISTS idx_acctx_balance_branch"));
    q.exec(QStringLiteral("DROP INDEX IF EXISTS idx_acctx_balance"));
    // Those index pages are read once: filling the connection's large page cache with
    // them only costs fresh memory at every open.
    int cacheSize = 0;
    const bool resizeCache = q.exec(QStringLiteral("PRAGMA cache_size")) && q.next();
    if (resizeCache) {
        cacheSize = q.value(0).toInt();
        q.finish();
        q.exec(QStringLiteral("PRAGMA cache_size = -2048"));
    }
    // Each account and branch is summed over its own range of that index (a plain
    // aggregate over a range runs well ahead of one GROUP BY over the whole index); the
    // pairs are found by seeking from one to the next.
    struct Sum
    {
        qlonglong accountId;
        qlonglong branchId;
        qlonglong net;
        qlonglong count;
    };
    QList<Sum> sums;
    bool ok = true;
    {
        QSqlQuery sameAccount(m_db);
        QSqlQuery nextAccount(m_db);
        QSqlQuery total(m_db);
        ok = sameAccount.prepare(QStringLiteral("SELECT branch_id FROM account_transactions WHERE account_id=? "
                                                "AND branch_id>? ORDER BY branch_id LIMIT 1"))
            && nextAccount.prepare(QStringLiteral("SELECT account_id, branch_id FROM account_transactions "
                                                  "WHERE account_id>? ORDER BY account_id, branch_id LIMIT 1"))
            && total.prepare(QStringLiteral("SELECT COALESCE(SUM(%1),0), COUNT(*) FROM account_transactions "
                                            "WHERE account_id=? AND branch_id=?")
                                 .arg(netMicro()));
        qlonglong accountId = std::numeric_limits<qlonglong>::min();
        qlonglong branchId = 0;
        bool started = false;
        while (ok) {
            bool found = false;
            if (started) {
                sameAccount.bindValue(0, accountId);
                sameAccount.bindValue(1, branchId);
                ok = sameAccount.exec();
                if (ok && sameAccount.next()) {
                    branchId = sameAccount.value(0).toLongLong();
                    found = true;
                }
                sameAccount.finish();
            }
            if (ok && !found) {
                nextAccount.bindValue(0, accountId);
                ok = nextAccount.exec();
                if (!ok || !nextAccount.next())
                    break;
                accountId = nextAccount.value(0).toLongLong();
                branchId = nextAccount.value(1).toLongLong();
                nextAccount.finish();
            }
            started = true;
            total.bindValue(0, accountId);
            total.bindValue(1, branchId);
            ok = ok && total.exec() && total.next();
            if (ok)
                sums.append({accountId, branchId, total.value(0).toLongLong(), total.value(1).toLongLong()});
            total.finish();
        }
        if (!ok)
            qWarning().noquote() << "Account balances could not be recalculated:" << total.lastError().text()
                                 << sameAccount.lastError().text() << nextAccount.lastError().text();
    }
    if (ok) {
        TransactionGuard tx(m_db);
        QSqlQuery put(m_db);
        ok = tx.isActive() && q.exec(QStringLiteral("DELETE FROM account_branch_sums"))
            && put.prepare(QStringLiteral("INSERT INTO account_branch_sums (account_id, branch_id, net_micro, "
                                          "posting_count) VALUES (?,?,?,?)"));
        qlonglong totalNet = 0;
        qlonglong totalCount = 0;
        for (int i = 0; ok && i < sums.size(); ++i) {
            put.bindValue(0, sums.at(i).accountId);
            put.bindValue(1, sums.at(i).branchId);
            put.bindValue(2, sums.at(i).net);
            put.bindValue(3, sums.at(i).count);
            ok = put.exec();
            totalNet += sums.at(i).net;
            totalCount += sums.at(i).count;
        }
        QSqlQuery total(m_db);
        ok = ok
            && total.prepare(QStringLiteral("INSERT OR REPLACE INTO account_sums_check (id, net_micro, posting_count) "
                                            "VALUES (1, ?, ?)"));
        total.addBindValue(totalNet);
        total.addBindValue(totalCount);
        // The day sums in one grouped pass over the ledger.
        ok = ok && q.exec(QStringLiteral("DELETE FROM account_day_sums"))
            && q.exec(QStringLiteral("INSERT INTO account_day_sums (account_id, branch_id, day, net_micro, debit_micro, "
                                     "credit_micro, posting_count) SELECT account_id, branch_id, "
                                     "COALESCE(substr(transaction_time,1,10),''), SUM(%1), SUM(%2), SUM(%3), COUNT(*) "
                                     "FROM account_transactions WHERE account_id IS NOT NULL AND branch_id IS NOT NULL "
                                     "GROUP BY 1, 2, 3")
                          .arg(netMicro(), sideMicro("debit"), sideMicro("credit")));
        ok = ok && q.exec(QStringLiteral("DELETE FROM account_day_transfer_sums"))
            && q.exec(QStringLiteral("INSERT INTO account_day_transfer_sums (account_id, branch_id, day, debit_micro, "
                                     "credit_micro) SELECT account_id, branch_id, COALESCE(substr(transaction_time,1,10),''), "
                                     "SUM(%1), SUM(%2) FROM account_transactions WHERE account_id IS NOT NULL "
                                     "AND branch_id IS NOT NULL AND lower(COALESCE(type,'')) LIKE '%transfer%' "
                                     "GROUP BY 1, 2, 3")
                          .arg(sideMicro("debit"), sideMicro("credit")));
        // The identity marks of each account and branch; none is left due.
        ok = ok && q.exec(fillMarksSql()) && q.exec(QStringLiteral("DELETE FROM account_marks_due"));
        ok = ok && total.exec() && q.exec(refreshBalanceSql()) && tx.commit();
        if (!ok)
            qWarning().noquote() << "Account balances could not be recalculated:" << q.lastError().text()
                                 << put.lastError().text() << tx.error();
    }
    if (resizeCache)
        q.exec(QStringLiteral("PRAGMA cache_size = %1").arg(cacheSize));
}

double DatabaseManager::getAccountBalance(int accountId) const
{
    if (accountId <= 0)
        return 0.0;
    QSqlQuery q(m_db);
    if (m_accountSumsReady) {
        q.prepare(QStringLiteral("SELECT a.branch_id, a.balance, s.posting_count, s.net_micro "
                                 "FROM accounts a LEFT JOIN account_branch_sums s ON s.account_id = a.id "
                                 "AND s.branch_id = a.branch_id WHERE a.id = ?"));
        q.addBindValue(accountId);
        if (!q.exec() || !q.next())
            return 0.0;
        const int branchId = q.value(0).toInt();
        if (branchId <= 0 || !BranchContext::instance().canAccessBranch(branchId))
            return 0.0;
        if (q.value(2).toLongLong() > 0)
            return double(q.value(3).toLongLong()) / 1000000.0;
        return q.value(1).toDouble();
    }

    // Without the kept sums (a file whose schema could not take them) the ledger is summed.
    q.prepare(QStringLiteral("SELECT branch_id, balance FROM accounts WHERE id = ?"));
    q.addBindValue(accountId);
    if (!q.exec() || !q.next())
        return 0.0;
    const int branchId = q.value(0).toInt();
    const double stored = q.value(1).toDouble();
    if (branchId <= 0 || !BranchContext::instance().canAccessBranch(branchId))
        return 0.0;
    q.prepare(QStringLiteral("SELECT COUNT(*), COALESCE(SUM(credit),0) - COALESCE(SUM(debit),0) "
                             "FROM account_transactions WHERE account_id = ? AND branch_id = ?"));
    q.addBindValue(accountId);
    q.addBindValue(branchId);
    if (!q.exec() || !q.next())
        return 0.0;
    return q.value(0).toLongLong() > 0 ? q.value(1).toDouble() : stored;
}

double DatabaseManager::knownAccountBalance(int accountId) const
{
    const double held = getAccountBalance(accountId);
    if (accountId <= 0 || LedgerReach::readsEveryPosting())
        return held;
    // An account this user may not reach reads as nothing, as getAccountBalance says.
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("SELECT branch_id FROM accounts WHERE id = ?"));
    q.addBindValue(accountId);
    if (!q.exec() || !q.next())
        return 0.0;
    const int branchId = q.value(0).toInt();
    q.finish();
    if (branchId <= 0 || !BranchContext::instance().canAccessBranch(branchId))
        return 0.0;
    return AccountServerBalance::known(m_db, accountId).value_or(held);
}

bool DatabaseManager::hasSufficientBalance(int accountId, double amount, QString* err, double alreadyCredited) const
{
    if (accountId <= 0 || amount <= kNoAmount)
        return true;
    // Where this user is not served every posting, the postings here are part of the
    // account's: the payment is held to the balance the server keeps and what this device
    // moved since, and the refusal names no figure the user may not see.
    const bool shown = LedgerReach::readsEveryPosting();
    const double available = knownAccountBalance(accountId) + qMax(0.0, alreadyCredited);
    if (amount <= available + kBalanceSlack)
        return true;
    if (err) {
        QString name;
        QSqlQuery q(m_db);
        q.prepare(QStringLiteral("SELECT name FROM accounts WHERE id = ?"));
        q.addBindValue(accountId);
        if (q.exec() && q.next())
            name = q.value(0).toString();
        const QString symbol = currencySymbol();
        *err = shown ? QStringLiteral("Insufficient account balance.\n\nAccount: %1\nAvailable: %2 %3\nRequired: %2 %4")
                           .arg(name, symbol, QString::number(available, 'f', 2), QString::number(amount, 'f', 2))
                     : QStringLiteral("Insufficient account balance.\n\nAccount: %1\nRequired: %2 %3")
                           .arg(name, symbol, QString::number(amount, 'f', 2));
    }
    return false;
}

bool DatabaseManager::canChangeTransaction(int transactionId, double newDebit, double newCredit, QString* err) const
{
    const int branchId = currentBranchId();
    const BranchContext& ctx = BranchContext::instance();
    if (transactionId <= 0 || branchId <= 0 || ctx.isAllBranches() || !ctx.canAccessBranch(branchId)) {
        if (err)
            *err = QStringLiteral("Transaction changes require an authorized current branch.");
        return false;
    }
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("SELECT account_id, COALESCE(debit,0), COALESCE(credit,0) FROM account_transactions "
                             "WHERE id = ? AND branch_id = ?"));
    q.addBindValue(transactionId);
    q.addBindValue(branchId);
    if (!q.exec() || !q.next()) {
        if (err)
            *err = QStringLiteral("Transaction is not available in the current branch.");
        return false;
    }
    const int accountId = q.value(0).toInt();
    const double delta = (newCredit - newDebit) - (q.value(2).toDouble() - q.value(1).toDouble());
    q.finish();
    if (delta >= -kNoAmount)
        return true;
    // As hasSufficientBalance: held to what the account holds as far as this device knows.
    const double after = knownAccountBalance(accountId) + delta;
    if (after >= -kBalanceSlack)
        return true;
    if (err)
        *err = LedgerReach::readsEveryPosting()
                   ? QStringLiteral("This change would make the account balance negative (%1 %2).")
                         .arg(currencySymbol(), QString::number(after, 'f', 2))
                   : QStringLiteral("This change would make the account balance negative.");
    return false;
}

QList<QVariantMap> DatabaseManager::getOpenAccounts()
{
    QList<QVariantMap> result;
    const BranchContext& ctx = BranchContext::instance();
    const bool everyBranch = ctx.isAllBranches() && ctx.isAdminLike();
    const int branchId = currentBranchId();
    if (!everyBranch && (branchId < 1 || !ctx.canAccessBranch(branchId)))
        return result;
    QSqlQuery q(m_db);
    if (everyBranch) {
        q.prepare(QStringLiteral("SELECT a.id, a.name, a.account_number, a.branch_id, COALESCE(b.name,'') "
                                 "FROM accounts a LEFT JOIN branches b ON b.id = a.branch_id "
                                 "WHERE a.is_closed=0 ORDER BY a.name, b.name"));
    } else {
        q.prepare(QStringLiteral("SELECT id, name, account_number, branch_id, '' FROM accounts "
                                 "WHERE is_closed=0 AND branch_id=? ORDER BY name"));
        q.addBindValue(branchId);
    }
    if (!q.exec())
        return result;
    const bool whole = LedgerReach::readsEveryPosting();
    while (q.next()) {
        const int rowBranch = q.value(3).toInt();
        if (!ctx.canAccessBranch(rowBranch))
            continue;
        const int id = q.value(0).toInt();
        QVariantMap row{{QStringLiteral("id"), id},
                        {QStringLiteral("name"), q.value(1).toString()},
                        {QStringLiteral("account_number"), q.value(2).toString()},
                        {QStringLiteral("branch_id"), rowBranch},
                        {QStringLiteral("branch_name"), everyBranch ? q.value(4).toString() : QString()}};
        putListedBalance(row, id, whole);
        result.append(row);
    }
    return result;
}

void DatabaseManager::putListedBalance(QVariantMap& row, int accountId, bool whole) const
{
    row.insert(QStringLiteral("balance_known"), whole);
    if (whole)
        row.insert(QStringLiteral("balance"), getAccountBalance(accountId));
}

QList<QVariantMap> DatabaseManager::getOpenPaymentAccounts()
{
    QList<QVariantMap> result;
    const BranchContext& ctx = BranchContext::instance();
    const int branchId = currentBranchId();
    if (branchId < 1 || ctx.isAllBranches() || !ctx.canAccessBranch(branchId))
        return result;
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("SELECT id, name, account_number FROM accounts WHERE is_closed=0 AND branch_id=? "
                             "AND LOWER(TRIM(COALESCE(account_type,''))) NOT IN ('income','expense') ORDER BY name"));
    q.addBindValue(branchId);
    if (!q.exec())
        return result;
    const bool whole = LedgerReach::readsEveryPosting();
    while (q.next()) {
        const int id = q.value(0).toInt();
        QVariantMap row{{QStringLiteral("id"), id},
                        {QStringLiteral("name"), q.value(1).toString()},
                        {QStringLiteral("account_number"), q.value(2).toString()}};
        putListedBalance(row, id, whole);
        result.append(row);
    }
    return result;
}

// ---- Payment methods -------------------------------------------------------------------

QStringList DatabaseManager::standardPaymentMethods()
{
    return {QStringLiteral("Cash"), QStringLiteral("Card"), QStringLiteral("bKash"),
            QStringLiteral("Nagad"), QStringLiteral("Bank"), QStringLiteral("Cheque"),
            QStringLiteral("Bank Transfer")};
}

QString DatabaseManager::normalizePaymentMethod(const QString& method)
{
    const QString m = method.trimmed();
    if (m.isEmpty())
        return m;
    static const QStringList plain = {QStringLiteral("Cash"), QStringLiteral("Card"),
                                      QStringLiteral("bKash"), QStringLiteral("Nagad"),
                                      QStringLiteral("Bank"), QStringLiteral("Cheque")};
    for (const QString& p : plain) {
        if (m.compare(p, Qt::CaseInsensitive) == 0)
            return p;
    }
    if (m.compare(QLatin1String("Check"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("Cheque");
    if (m.contains(QLatin1String("Transfer"), Qt::CaseInsensitive))
        return QStringLiteral("Bank Transfer");
    return m;
}

namespace {

QString paymentAccountKey(const QString& method)
{
    return QStringLiteral("pay_account_") + DatabaseManager::normalizePaymentMethod(method);
}

} // namespace

bool DatabaseManager::isOpenAccountOfCurrentBranch(int accountId) const
{
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("SELECT 1 FROM accounts WHERE id=? AND branch_id=? AND is_closed=0"));
    q.addBindValue(accountId);
    q.addBindValue(BranchContext::instance().branchId());
    return q.exec() && q.next();
}

int DatabaseManager::mappedAccountForPayment(const QString& method) const
{
    if (BranchContext::instance().isAllBranches())
        return 0;
    const int id = branchSetting(paymentAccountKey(method), QString()).trimmed().toInt();
    if (id <= 0)
        return 0;
    return isOpenAccountOfCurrentBranch(id) ? id : 0;
}

bool DatabaseManager::setMappedAccountForPayment(const QString& method, int accountId, QString* err)
{
    if (accountId > 0 && !isOpenAccountOfCurrentBranch(accountId))
        return fail(err, QStringLiteral("The account is not an open account of this branch."));
    return setBranchSetting(paymentAccountKey(method), accountId > 0 ? QString::number(accountId) : QString(), err);
}
