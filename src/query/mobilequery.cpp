/*
 * Runs the companion screens' SQL and limits their reads to the branch in use. queryRows() passes
 * a statement through mobileBranchScope(), which works out its insertions on a masked copy of the
 * text, then applies them to the real text and its binds before the query is prepared. Writes take
 * another path: execSql() runs them as given, financialWriteBranch() names the branch they may
 * touch, and queueMobileMutation() hands the change to sync. The remaining helpers shape document
 * headers going to or coming from a screen.
 */
#include "query/mobilequery.h"

#include "auth/authmanager.h"
#include "auth/rolemanager.h"
#include "cloud/firebaseclient.h"
#include "data/branches/branchcontext.h"
#include "sync/syncmanager.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>
#include <map>

namespace MobileQuery {

namespace {

// Words that can stand right after a table name, where the FROM pattern would otherwise take them
// for an alias. Compared in lower case.
const QSet<QString>& scopeSqlKeywords()
{
    static const QSet<QString> words{
        QStringLiteral("where"), QStringLiteral("left"),   QStringLiteral("right"),  QStringLiteral("inner"),
        QStringLiteral("outer"), QStringLiteral("cross"),  QStringLiteral("natural"), QStringLiteral("join"),
        QStringLiteral("group"), QStringLiteral("order"),  QStringLiteral("limit"),  QStringLiteral("union"),
        QStringLiteral("on"),    QStringLiteral("using"),  QStringLiteral("having"), QStringLiteral("except"),
        QStringLiteral("intersect")};
    return words;
}

// Group 1 is the table and group 2 the word after it, if any: "FROM sales AS s" gives sales and s.
// A subquery in parentheses does not match here, but the FROM inside it does.
const QRegularExpression& scopeFromRe()
{
    static const QRegularExpression re(QStringLiteral("\\b(?:FROM|JOIN)\\s+(\\w+)(?:\\s+(?:AS\\s+)?(\\w+))?"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

// The keywords that end a FROM list or a WHERE condition at their own level. EXCEPT and
// INTERSECT end a compound member as UNION does: without them a table of the first member
// would take the WHERE of the next one.
const QRegularExpression& scopeClauseRe()
{
    static const QRegularExpression re(
        QStringLiteral("\\b(WHERE|GROUP\\s+BY|ORDER\\s+BY|LIMIT|UNION|EXCEPT|INTERSECT|HAVING|WINDOW)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QRegularExpression& scopeFromKeywordRe()
{
    static const QRegularExpression re(QStringLiteral("\\bFROM\\b"), QRegularExpression::CaseInsensitiveOption);
    return re;
}

// Names the plain-word pattern cannot read: quoted, bracketed or schema-qualified.
const QRegularExpression& scopeOddTableRe()
{
    static const QRegularExpression re(QStringLiteral("\\b(?:FROM|JOIN)\\s+(?:[\"`\\[']|\\w+\\s*\\.)"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

// Parameters other than plain "?" would not line up with the positional branch binds.
const QRegularExpression& scopeOddParamRe()
{
    static const QRegularExpression re(QStringLiteral("\\?\\d|[:@$][A-Za-z_]"));
    return re;
}

// The statement with the inside of every quoted literal or identifier blanked out, same
// length, so that keywords, parentheses and "?" inside quotes are not taken for SQL.
QString maskedStatement(const QString& sql, bool* unterminated)
{
    QString out = sql;
    // A null quote means that the scan is outside any quoted part. The quote marks themselves stay
    // in the text, and a doubled quote such as 'it''s' closes and reopens at once, so its content
    // is still blanked.
    QChar quote;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const QChar c = out.at(i);
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            else
                out[i] = QLatin1Char(' ');
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('`')) {
            quote = c;
        }
    }
    *unterminated = !quote.isNull();
    return out;
}

// Parenthesis depth before each position (index i: depth of the character at i).
QList<int> depthsOf(const QString& text)
{
    // For "a(b)c" the depths are 0, 0, 1, 1, 0 and a final 0. A closing parenthesis carries the
    // depth of what it closes, which levelTail() relies on. The extra last entry lets the position
    // at the end of the text be looked up too.
    QList<int> depths(text.size() + 1, 0);
    int d = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        depths[i] = d;
        if (text.at(i) == QLatin1Char('('))
            ++d;
        else if (text.at(i) == QLatin1Char(')'))
            --d;
    }
    depths[text.size()] = d;
    return depths;
}

// The first ")" at or after `from` that closes the level (the subquery's end), else the
// statement's end (before a trailing semicolon).
qsizetype levelTail(const QString& text, const QList<int>& depths, qsizetype from, int level, qsizetype end)
{
    for (qsizetype i = from; i < end; ++i) {
        if (text.at(i) == QLatin1Char(')') && depths.at(i) == level)
            return i;
    }
    return end;
}

// Offsets into the masked text, with end just past the keyword; start stays -1 when nothing was
// found.
struct ClauseHit
{
    qsizetype start = -1;
    qsizetype end = -1;
    bool isWhere = false;
};

// The first clause keyword in [from, tail) at the level.
ClauseHit firstClauseAtLevel(const QString& text, const QList<int>& depths, qsizetype from, qsizetype tail, int level)
{
    auto it = scopeClauseRe().globalMatch(text, from);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        if (m.capturedStart() >= tail)
            break;
        // A keyword at another depth belongs to a subquery or to an enclosing statement, so it
        // must not end this level's list or condition.
        if (depths.at(m.capturedStart()) != level)
            continue;
        return {m.capturedStart(), m.capturedEnd(), m.captured(1).compare(QLatin1String("where"), Qt::CaseInsensitive) == 0};
    }
    return {};
}

// A FROM list joined by commas at its own level that names a branch-owned table: the
// pattern would confine only its first table and let the others' branches through.
bool hasScopedCommaJoin(const QString& text, const QList<int>& depths, qsizetype end)
{
    auto it = scopeFromKeywordRe().globalMatch(text);
    static const QRegularExpression word(QStringLiteral("\\w+"));
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const int level = depths.at(m.capturedStart());
        qsizetype listEnd = levelTail(text, depths, m.capturedEnd(), level, end);
        const ClauseHit clause = firstClauseAtLevel(text, depths, m.capturedEnd(), listEnd, level);
        if (clause.start >= 0)
            listEnd = clause.start;
        bool comma = false;
        // Only commas at the list's own depth count, so those between function arguments or inside
        // a subquery do not.
        for (qsizetype i = m.capturedEnd(); i < listEnd && !comma; ++i)
            comma = text.at(i) == QLatin1Char(',') && depths.at(i) == level;
        if (!comma)
            continue;
        // Looks at each word of the list, including aliases and words in nested subqueries, so a
        // doubtful statement is refused rather than let through. A comma list without a
        // branch-owned name, such as "customers c, suppliers s", passes.
        auto words = word.globalMatch(text.mid(m.capturedEnd(), listEnd - m.capturedEnd()));
        while (words.hasNext()) {
            if (scopedTables().contains(words.next().captured(0).toLower()))
                return true;
        }
    }
    return false;
}

// One piece of text to add at an offset of the unchanged statement, with the number of branch ids
// its placeholders need.
struct ScopeInsertion
{
    qsizetype position = 0;
    QString text;
    int bindCount = 0;
};

} // namespace

// Names are matched in lower case. The rewrite adds a condition on branch_id to a table listed
// here, so a table without that column would make the rewritten statement fail.
const QSet<QString>& scopedTables()
{
    static const QSet<QString> tables{
        QStringLiteral("sales"), QStringLiteral("purchases"), QStringLiteral("expenses"),
        QStringLiteral("customer_branch_balances"), QStringLiteral("supplier_branch_balances"),
        QStringLiteral("jobsheets"), QStringLiteral("sale_returns"), QStringLiteral("rma_records"),
        QStringLiteral("rma_histories"), QStringLiteral("rma_supplier_returns"),
        QStringLiteral("warranty_registrations"), QStringLiteral("purchase_returns"),
        QStringLiteral("stock_movements"), QStringLiteral("stock_adjustments"), QStringLiteral("quotations"),
        QStringLiteral("sale_orders"), QStringLiteral("purchase_orders"), QStringLiteral("accounts"),
        QStringLiteral("account_transactions"), QStringLiteral("assets"), QStringLiteral("asset_maintenance"),
        QStringLiteral("asset_additional_costs"), QStringLiteral("asset_additional_cost_payments"),
        QStringLiteral("loans"), QStringLiteral("loan_installments"), QStringLiteral("loan_payments"),
        QStringLiteral("hr_attendance"), QStringLiteral("hr_payroll"), QStringLiteral("hr_salary_components"),
        QStringLiteral("hr_salary_advances"), QStringLiteral("hr_payroll_items"), QStringLiteral("hr_salary_history"),
        QStringLiteral("hr_leaves"), QStringLiteral("hr_employee_branches"), QStringLiteral("installment_contracts"),
        QStringLiteral("installment_schedule"), QStringLiteral("installment_payments"),
        QStringLiteral("installment_payment_allocations"), QStringLiteral("installment_audit_log"),
        QStringLiteral("installment_agreements"), QStringLiteral("installment_agreement_guarantors")};
    return tables;
}

bool mobileBranchScope(QString* sql, QVariantList* binds, QString* error)
{
    BranchContext& branches = BranchContext::instance();
    // Returns before the checks below, so in this mode even a statement of a shape that would be
    // refused runs as it is.
    if (branches.isSingleBranchMode())
        return true;

    auto refuse = [error](const QString& message) {
        if (error)
            *error = message;
        return false;
    };
    // The branch is chosen at sign-in; a read never switches it (that would reload every
    // screen in the middle of another call), it refuses.
    const bool allBranches = branches.isAllBranches();
    const int branchId = branches.branchId();
    // All Branches needs an admin-like role; otherwise the current branch must be a real one,
    // numbered from 1, that the user can reach.
    if (allBranches ? !RoleManager::instance().isAdminLike()
                    : (branchId < 1 || !branches.canAccessBranch(branchId)))
        return refuse(kSelectBranchFirst);

    bool unterminated = false;
    const QString text = maskedStatement(*sql, &unterminated);
    // Tested on the masked text, so "--" or "[" inside a quoted value does no harm. Comments are
    // refused because the mask does not blank them, and a keyword or "?" inside one would be taken
    // for SQL.
    if (unterminated || text.contains(QLatin1String("--")) || text.contains(QLatin1String("/*"))
        || text.contains(QLatin1Char('[')) || scopeOddTableRe().match(text).hasMatch()
        || scopeOddParamRe().match(text).hasMatch())
        return refuse(kUnscopableQuery);

    // Leaves out trailing blanks and semicolons, so that a WHERE added at the end lands before the
    // semicolon.
    qsizetype end = text.size();
    while (end > 0 && (text.at(end - 1).isSpace() || text.at(end - 1) == QLatin1Char(';')))
        --end;
    const QList<int> depths = depthsOf(text);
    if (hasScopedCommaJoin(text, depths, end))
        return refuse(kUnscopableQuery);

    // Predicates grouped by where they go: after a WHERE keyword (the existing condition
    // is then closed in parentheses at its end), or as a new WHERE at a level's tail.
    struct Group
    {
        QStringList predicates;
        bool afterWhere = false;
        qsizetype conditionEnd = 0;
    };
    // Keyed by insertion offset, so joined tables of one level share a group and get a single
    // clause. For sales s and jobsheets j the group reads "s.branch_id = ? AND j.branch_id = ?".
    std::map<qsizetype, Group> groups;
    auto it = scopeFromRe().globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        if (m.capturedStart() >= end)
            break;
        const QString table = m.captured(1).toLower();
        if (!scopedTables().contains(table))
            continue;
        QString alias = m.captured(2);
        qsizetype tableEnd = m.capturedEnd();
        // With no alias the table's own name qualifies the column. The search for a clause must
        // then restart right after that name: in "FROM sales ORDER BY id" the pattern has taken
        // ORDER as the alias, and searching from behind it would miss ORDER BY and put the WHERE
        // after it.
        if (alias.isEmpty() || scopeSqlKeywords().contains(alias.toLower())) {
            alias = table;
            tableEnd = m.capturedEnd(1);
        }
        const int level = depths.at(m.capturedStart());
        qsizetype tail = levelTail(text, depths, tableEnd, level, end);
        const ClauseHit clause = firstClauseAtLevel(text, depths, tableEnd, tail, level);
        // The All Branches form needs no bind and leaves out rows whose branch_id is null or names
        // no existing branch.
        const QString predicate = allBranches ? QStringLiteral("%1.branch_id IN (SELECT id FROM branches)").arg(alias)
                                              : QStringLiteral("%1.branch_id = ?").arg(alias);
        if (clause.isWhere) {
            const ClauseHit next = firstClauseAtLevel(text, depths, clause.end, tail, level);
            // The condition runs up to the next clause of its level, or to the level's end, less
            // trailing blanks.
            qsizetype conditionEnd = next.start >= 0 ? next.start : tail;
            while (conditionEnd > clause.end && text.at(conditionEnd - 1).isSpace())
                --conditionEnd;
            // The existing condition opens in parentheses at its first word.
            qsizetype conditionStart = clause.end;
            while (conditionStart < conditionEnd && text.at(conditionStart).isSpace())
                ++conditionStart;
            Group& g = groups[conditionStart];
            g.afterWhere = true;
            g.conditionEnd = conditionEnd;
            g.predicates << predicate;
        } else {
            // A new WHERE has to come before GROUP BY, ORDER BY, LIMIT and the like, so it goes
            // where the first of these starts.
            if (clause.start >= 0)
                tail = clause.start;
            groups[tail].predicates << predicate;
        }
    }
    if (groups.empty())
        return true;

    std::vector<ScopeInsertion> insertions;
    for (const auto& [position, group] : groups) {
        const QString joined = group.predicates.join(QStringLiteral(" AND "));
        const int count = allBranches ? 0 : int(group.predicates.size());
        if (group.afterWhere) {
            // The parentheses keep an OR in the old condition from escaping the branch limit:
            // "WHERE a = 1 OR b = 2" becomes "WHERE (sales.branch_id = ?) AND (a = 1 OR b = 2)".
            insertions.push_back({position, QStringLiteral("(%1) AND (").arg(joined), count});
            insertions.push_back({group.conditionEnd, QStringLiteral(")"), 0});
        } else {
            insertions.push_back({position, QStringLiteral(" WHERE %1 ").arg(joined), count});
        }
    }
    // From the end, so every planned position still points into unchanged text and the
    // binds of later positions are in place before earlier ones are counted.
    std::stable_sort(insertions.begin(), insertions.end(),
                     [](const ScopeInsertion& a, const ScopeInsertion& b) { return a.position > b.position; });
    // Work goes on in copies, and the caller's statement and binds are replaced together at the
    // end.
    QString out = *sql;
    QVariantList outBinds = *binds;
    for (const ScopeInsertion& ins : insertions) {
        // The placeholders before the offset give the place of the new bind. Take "SELECT (SELECT
        // COUNT(*) FROM sales WHERE customer_id = ?) FROM jobsheets WHERE status = ?" with binds
        // 7, open and branch 3. The later insertion has one "?" before it and gives 7, 3, open;
        // the earlier one has none and gives 3, 7, 3, open. The clamp keeps the index valid when
        // fewer binds than placeholders were passed.
        const int bindIndex = std::clamp(int(text.left(ins.position).count(QLatin1Char('?'))), 0, int(outBinds.size()));
        out.insert(ins.position, ins.text);
        for (int i = 0; i < ins.bindCount; ++i)
            outBinds.insert(bindIndex, branchId);
    }
    *sql = out;
    *binds = outBinds;
    return true;
}

// An empty list can mean no rows or a failure. Only the error text tells them apart, so a caller
// needs to pass it in empty.
QVariantList queryRows(QSqlDatabase db, const QString& sql, const QVariantList& binds, QString* error)
{
    QString scoped = sql;
    QVariantList scopedBinds = binds;
    if (!mobileBranchScope(&scoped, &scopedBinds, error))
        return {};
    QSqlQuery q(db);
    if (!q.prepare(scoped)) {
        if (error)
            *error = q.lastError().text();
        return {};
    }
    // Binding goes by position, so the order that mobileBranchScope() built, with the branch ids
    // in between, must be kept.
    for (const QVariant& v : scopedBinds)
        q.addBindValue(v);
    if (!q.exec()) {
        if (error)
            *error = q.lastError().text();
        return {};
    }
    QVariantList list;
    while (q.next()) {
        const QSqlRecord rec = q.record();
        QVariantMap row;
        for (int i = 0; i < rec.count(); ++i)
            row.insert(rec.fieldName(i), rec.value(i));
        list.append(row);
    }
    return list;
}

// No branch check runs here; the statement's own conditions decide which rows change. True means
// that the statement ran, even if it matched no row.
bool execSql(QSqlDatabase db, const QString& sql, const QVariantList& binds, QString* err)
{
    QSqlQuery q(db);
    if (!q.prepare(sql)) {
        if (err)
            *err = q.lastError().text();
        return false;
    }
    for (const QVariant& v : binds)
        q.addBindValue(v);
    if (!q.exec()) {
        if (err)
            *err = q.lastError().text();
        return false;
    }
    return true;
}

bool queueMobileMutation(const QString& type, const QString& id, const QString& operation, QVariantMap payload)
{
    if (type.isEmpty() || id.isEmpty())
        return false;
    const AuthManager& auth = AuthManager::instance();
    // The session's business id is held in a different place for each sign-in provider.
    const QString businessId = auth.authProvider() == QLatin1String("php_api")
                                   ? auth.businessId()
                                   : FirebaseClient::instance().currentBusinessId();
    // Replaces a business_id already in the payload. The payload is a copy, so the caller's map
    // stays as it was; without a known business the key is left alone.
    if (!businessId.isEmpty())
        payload.insert(QStringLiteral("business_id"), businessId);
    // An empty result from queueRecord() means that the change was not queued.
    return !SyncManager::instance().queueRecord(type, id, operation, businessId, payload, QString()).isEmpty();
}

// Builds a new map from the keys that may pass: {"_x": 1, "total": 5} comes back as {"total": 5}.
QVariantMap withoutControlKeys(const QVariantMap& screenHeader)
{
    QVariantMap header;
    for (auto it = screenHeader.cbegin(); it != screenHeader.cend(); ++it) {
        if (!it.key().startsWith(QLatin1Char('_')))
            header.insert(it.key(), it.value());
    }
    return header;
}

// An empty header stands for a document that was not found. A document without lines still gets
// the "lines" key, holding an empty list.
QVariantMap withLines(QVariantMap header, const std::function<QList<QVariantMap>()>& readLines)
{
    if (header.isEmpty())
        return {};
    const QList<QVariantMap> rows = readLines();
    QVariantList lines;
    lines.reserve(rows.size());
    for (const QVariantMap& row : rows)
        lines.append(row);
    header.insert(QStringLiteral("lines"), lines);
    return header;
}

// Zero is the refusal value, so a caller must test for it before using the result as a branch id
// in a write.
int financialWriteBranch(QString* error)
{
    const BranchContext& branches = BranchContext::instance();
    const int id = branches.branchId();
    if (branches.mayWriteIn(id))
        return id;
    if (error)
        *error = kSelectFinancialBranch;
    return 0;
}

} // namespace MobileQuery
