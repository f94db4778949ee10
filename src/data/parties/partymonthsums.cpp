/*
 * Running totals per kind of party, party, branch and month are kept in the SQLite table
 * party_month_sums, as whole millionths, so months() can read a statement's months without adding
 * up the source rows. Two lists, monthSources() and monthDependencies(), describe which rows count
 * and what moves them; the fill, the triggers and the checks are SQL text built from these lists.
 * rebuild() fills the table and makes the triggers, which then add each later change as a
 * difference. ensureSchema() compares what the file holds with that text, rebuilds on a mismatch
 * and notes the outcome by connection name. Call it before relying on ready(), which gives false
 * for a connection it has not seen.
 */
#include "data/parties/partymonthsums.h"
#include "data/schema/openschema.h"

#include "core/documentdue.h"

#include "data/parties/partyadvances.h"
#include "data/transactionguard.h"

#include <QDebug>
#include <QHash>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

#include <optional>

namespace PartyMonthSums {

namespace {

// One table's rows as one kind of statement reads them; SQL on the row `X.`.
struct MonthSource
{
    const char* table;
    const char* kind;
    // SQL giving the party's key. A row whose key is null or empty is left out by figuresSelect,
    // so it belongs to no one's sums.
    const char* party;
    // SQL giving the raw date; monthOf() cuts it to a month, and a row with an unusable date still
    // counts, under the month ''.
    const char* date;
    const char* when; // which rows the statement shows
    const char* debit;
    const char* credit;
    const char* rows; // how many statement rows the table row makes
    // The doc figures are summed beside debit and credit, not into them. A source with no such
    // share gives "0" here, as the quotations do.
    const char* docDebit;
    const char* docCredit;
    const char* docDue;
    const char* returns;
    // Goes into AFTER UPDATE OF, so a column the expressions read but this list lacks could change
    // without the sums following. The names must be parted by a comma and one space, since
    // dropWhenTablesChanged() splits on exactly that.
    const char* watched; // the columns whose change moves the row's figures
};

// A table whose rows decide whether, or how much, rows of a source show: a change of one of
// its rows `K.` takes off what the matched source rows added before it and adds them again
// after it.
struct MonthDependency
{
    const char* table;
    const char* source; // the source table
    const char* kind;   // the source's kind (null: the table's first source)
    // "K." is replaced as plain text by "NEW." or "OLD.", so the condition has to make sense for a
    // row on either side of the change.
    const char* match;  // SQL on the source row X. and the changed row K.
    const char* watched;
};

// A job's paid total holds its collections' discounts already (DocumentDue::jobPaid).
const QByteArray& jobCredit()
{
    // The bytes live in a static because MonthSource holds bare pointers; a temporary's
    // constData() would dangle once the list was built.
    static const QByteArray credit = DocumentDue::jobPaidSql(QStringLiteral("X")).toLatin1();
    return credit;
}
const char* const kJobWatched = "customer_id, branch_id, job_date, estimated_cost, paid_amount, advance, due_discount, status";

// The job sheets as a version before kept them: the collections' discounts credited a second
// time beside the paid total that already held them. A file whose sums were kept so is put
// right once, from its job sheets alone (see mendJobCredits).
const char* const kJobCreditBefore = "COALESCE(X.paid_amount,0) + COALESCE(X.due_discount,0)";
// Differs from kJobWatched by lacking advance, so the update trigger made from it has another
// text, which mendJobCredits() compares word for word.
const char* const kJobWatchedBefore = "customer_id, branch_id, job_date, estimated_cost, paid_amount, due_discount, status";

// The advance is taken out of the paid amount, but never below zero, and the discount is added.
// Paid 100 with 30 of advance applied and a discount of 5 gives 70 + 5 = 75; paid 20 with the same
// advance and discount gives 0 + 5 = 5.
const char* const kSaleCredit =
    "MAX(0, COALESCE(X.paid,0) - COALESCE(X.advance_applied,0)) + COALESCE(X.due_discount,0)";
// A null or empty opening date falls back to updated_at, which is why the balance sources watch
// updated_at as well: touching the row can move its opening balance to another month.
const char* const kOpeningDate =
    "CASE WHEN COALESCE(X.opening_balance_date,'') = '' THEN X.updated_at ELSE X.opening_balance_date END";
// %1 is the column to sum over the adjusted returns of the same purchase number and branch. The
// sum is 0, not null, when there are none, so it can be added without losing the purchase's own
// amount.
const char* const kMaterialAddBack =
    "(SELECT COALESCE(SUM(mr.%1),0) FROM mfg_purchase_returns mr WHERE mr.purchase_no = X.purchase_no "
    "AND COALESCE(mr.adjusted,0)=1 AND mr.branch_id = X.branch_id)";

QString materialAddBack(const char* column)
{
    return QString::fromLatin1(kMaterialAddBack).arg(QLatin1String(column));
}

// Shared by the customer and the supplier source of due_settlements, so it has to cover the
// columns of both.
const char* const kSettlementWatched =
    "document_type, document_id, paid_part, advance_part, source, partner_due_uid, settled_on, branch_id, sync_uid";

const QList<MonthSource>& monthSources()
{
    // These statics must be built before the list and outlive it, as the list keeps pointers into
    // them. Putting one of these expressions straight into the list would leave a dangling
    // pointer.
    static const QByteArray saleDocCredit = QByteArray(kSaleCredit) + " + COALESCE(X.advance_applied,0)";
    // The open part as the ledger ages it: what is left above a thousandth.
    static const QByteArray saleOpen = QByteArray("COALESCE(X.total,0) - (") + kSaleCredit
                                     + ") - COALESCE(X.advance_applied,0)";
    // With a total of 120, a sale credit of 75 and 30 of advance, 15 is open and counts as due.
    // With a total of 100 the same row comes to -5 and gives 0, so an overpaid sale does not lower
    // what other sales of the month leave open.
    static const QByteArray saleDue = "CASE WHEN " + saleOpen + " > 0.001 THEN " + saleOpen + " ELSE 0 END";
    // The adjusted returns are added back because mfg_purchase_returns enters them as rows of its
    // own. A net total of 900 with an adjusted return of 100 gives 900 + 100 = 1000 here, and the
    // return's debit of 100 brings the balance back to 900. Without the add-back the return would
    // count twice.
    static const QByteArray materialCredit = "COALESCE(X.net_total,0) + " + materialAddBack("total_amount").toLatin1();
    // The same for refunds: paid 60 with a refund of 40 gives a debit of 100, against which the
    // return's own row credits 40.
    static const QByteArray materialDebit = "COALESCE(X.paid_amount,0) + " + materialAddBack("refund_amount").toLatin1();
    // The strings are in the field order of MonthSource, and two swapped ones would still compile.
    // A table may stand here once per kind, as partner_due_payments does: each kind has its own
    // triggers, so a row whose partner_type changes is taken off by one kind and added by the
    // other. Changing an expression changes the trigger text, which makes monthSumsSound() fail
    // and the sums be rebuilt.
    static const QList<MonthSource> sources = {
        {"sales", "customer", "X.customer_id", "X.sale_date", "1", "COALESCE(X.total,0)", kSaleCredit, "1",
         "COALESCE(X.total,0)", saleDocCredit.constData(), saleDue.constData(), "0",
         "customer_id, branch_id, sale_date, total, paid, advance_applied, due_discount"},
        {"quotations", "customer", "X.customer_id", "X.quotation_date", "X.advance_amount > 0.009", "0",
         "X.advance_amount", "1", "0", "0", "0", "0", "customer_id, branch_id, quotation_date, advance_amount"},
        {"sale_orders", "customer", "X.customer_id", "X.order_date", "X.advance_amount > 0.009", "0",
         "X.advance_amount", "1", "0", "0", "0", "0", "customer_id, branch_id, order_date, advance_amount"},
        // A return shows once for each sale of its number in its branch (none: not at all).
        {"sale_returns", "customer", "X.customer_id", "X.return_date",
         "EXISTS (SELECT 1 FROM sales rs WHERE rs.sale_id = X.sale_invoice AND rs.branch_id = X.branch_id)", "0", "0",
         "(SELECT COUNT(*) FROM sales rs WHERE rs.sale_id = X.sale_invoice AND rs.branch_id = X.branch_id)", "0", "0",
         "0", "0", "customer_id, branch_id, return_date, sale_invoice"},
        {"jobsheets", "customer", "X.customer_id", "X.job_date", "COALESCE(X.status,'') <> 'Cancelled'",
         "COALESCE(X.estimated_cost,0)", jobCredit().constData(), "1", "0", "0", "0", "0", kJobWatched},
        {"customer_branch_balances", "customer", "X.customer_id", kOpeningDate,
         "ABS(COALESCE(X.opening_balance,0)) > 0.009", "COALESCE(X.opening_balance,0)", "0", "1", "0", "0", "0", "0",
         "customer_id, branch_id, opening_balance, opening_balance_date, updated_at"},
        {"partner_due_payments", "customer", "X.partner_id", "X.payment_date",
         "X.partner_type = 'customer' AND X.opening_applied > 0.009", "0", "X.opening_applied", "1", "0", "0", "0",
         "0", "partner_type, partner_id, branch_id, payment_date, opening_applied"},
        {"purchases", "supplier", "X.supplier_id", "X.purchase_date", "1",
         "COALESCE(X.paid,0) + COALESCE(X.due_discount,0)", "COALESCE(X.total,0)", "1",
         "COALESCE(X.paid,0) + COALESCE(X.due_discount,0)", "COALESCE(X.total,0)", "0", "0",
         "supplier_id, branch_id, purchase_date, total, paid, due_discount"},
        {"purchase_returns", "supplier", "X.supplier_id", "X.return_date",
         "(EXISTS (SELECT 1 FROM purchases px WHERE px.purchase_id = X.purchase_invoice AND px.branch_id = X.branch_id) "
         "OR EXISTS (SELECT 1 FROM purchases py WHERE py.invoice_no = X.purchase_invoice AND py.branch_id = X.branch_id))",
         "COALESCE(X.total_amount,0)", "0", "1", "0", "0", "0", "COALESCE(X.total_amount,0)",
         "supplier_id, branch_id, return_date, total_amount, purchase_invoice"},
        {"supplier_branch_balances", "supplier", "X.supplier_id", kOpeningDate,
         "ABS(COALESCE(X.opening_balance,0)) > 0.009", "0", "COALESCE(X.opening_balance,0)", "1", "0", "0", "0", "0",
         "supplier_id, branch_id, opening_balance, opening_balance_date, updated_at"},
        {"partner_due_payments", "supplier", "X.partner_id", "X.payment_date",
         "X.partner_type = 'supplier' AND X.opening_applied > 0.009", "X.opening_applied", "0", "1", "0", "0", "0",
         "0", "partner_type, partner_id, branch_id, payment_date, opening_applied"},
        {"assets", "supplier", "X.supplier_id", "X.purchase_date", "COALESCE(X.purchase_price,0) > 0.009",
         "MAX(0, COALESCE(X.purchase_price,0) - COALESCE(X.due_amount,0))", "COALESCE(X.purchase_price,0)", "1",
         "MAX(0, COALESCE(X.purchase_price,0) - COALESCE(X.due_amount,0))", "COALESCE(X.purchase_price,0)", "0", "0",
         "supplier_id, branch_id, purchase_date, purchase_price, due_amount"},
        {"asset_additional_costs", "supplier", "X.supplier_id", "X.expense_date", "COALESCE(X.amount,0) > 0.009",
         "MAX(0, COALESCE(X.amount,0) - COALESCE(X.due_amount,0))", "COALESCE(X.amount,0)", "1", "0", "0", "0", "0",
         "supplier_id, branch_id, expense_date, amount, due_amount"},
        {"mfg_purchases", "material", "LOWER(TRIM(X.supplier))", "X.purchase_date", "X.status = 'Posted'",
         materialDebit.constData(), materialCredit.constData(), "1", materialDebit.constData(),
         materialCredit.constData(), "0", "0",
         "supplier, branch_id, purchase_date, status, net_total, paid_amount, purchase_no"},
        {"mfg_purchase_returns", "material", "LOWER(TRIM(X.supplier))", "X.return_date",
         "EXISTS (SELECT 1 FROM mfg_purchases mq WHERE mq.purchase_no = X.purchase_no AND mq.branch_id = X.branch_id)",
         "COALESCE(X.total_amount,0)", "COALESCE(X.refund_amount,0)", "1", "0", "0", "0", "COALESCE(X.total_amount,0)",
         "supplier, branch_id, return_date, total_amount, refund_amount, purchase_no"},
        // The advances deletions gave back, and a supplier's applied to his purchases.
        {"due_settlements", "customer", PartyAdvances::kCustomerAdvanceParty, "X.settled_on",
         PartyAdvances::kCustomerAdvanceRows, PartyAdvances::kCustomerAdvanceDebit,
         PartyAdvances::kCustomerAdvanceCredit, "1", "0", "0", "0", "0", kSettlementWatched},
        {"due_settlements", "supplier", PartyAdvances::kSupplierAdvanceParty, "X.settled_on",
         PartyAdvances::kSupplierAdvanceRows, PartyAdvances::kSupplierAdvanceDebit,
         PartyAdvances::kSupplierAdvanceCredit, "1", "0", "0", "0", "0", kSettlementWatched},
    };
    return sources;
}

const QList<MonthDependency>& monthDependencies()
{
    // Needed where a source's condition or amounts look into another table, since the source row
    // itself is not written then and its own triggers stay silent. The two mfg tables depend on
    // each other: a return changes the purchase's add-back, and the purchase decides whether the
    // return shows. The kind is given where a table has more than one source.
    static const QList<MonthDependency> dependencies = {
        {"sales", "sale_returns", nullptr, "X.sale_invoice = K.sale_id AND X.branch_id = K.branch_id",
         "sale_id, branch_id"},
        {"purchases", "purchase_returns", nullptr,
         "(X.purchase_invoice = K.purchase_id OR X.purchase_invoice = K.invoice_no) AND X.branch_id = K.branch_id",
         "purchase_id, invoice_no, branch_id"},
        {"mfg_purchase_returns", "mfg_purchases", nullptr, "X.purchase_no = K.purchase_no AND X.branch_id = K.branch_id",
         "purchase_no, branch_id, adjusted, total_amount, refund_amount"},
        {"mfg_purchases", "mfg_purchase_returns", nullptr, "X.purchase_no = K.purchase_no AND X.branch_id = K.branch_id",
         "purchase_no, branch_id"},
        // A payment taken back takes what deletions had given back of it with it; an advance
        // applied to a purchase counts while the purchase stands.
        {"partner_due_payments", "due_settlements", "customer", "X.partner_due_uid = K.sync_uid AND X.source = 'reversal'",
         "sync_uid, partner_id, partner_type"},
        {"partner_due_payments", "due_settlements", "supplier", "X.partner_due_uid = K.sync_uid AND X.source = 'reversal'",
         "sync_uid, partner_id, partner_type"},
        {"purchases", "due_settlements", "supplier", "X.document_id = K.purchase_id AND X.branch_id = K.branch_id",
         "purchase_id, supplier_id, branch_id"},
    };
    return dependencies;
}

// Compared character for character with the text SQLite stores, so even a changed space leads to a
// rebuild. The primary key is what the upserts name as their conflict target; the two must agree.
const char* const kSumsTable =
    "CREATE TABLE party_month_sums (kind TEXT NOT NULL, party_id TEXT NOT NULL, branch_id INTEGER NOT NULL, "
    "month TEXT NOT NULL, debit_micro INTEGER NOT NULL DEFAULT 0, credit_micro INTEGER NOT NULL DEFAULT 0, "
    "row_count INTEGER NOT NULL DEFAULT 0, doc_debit_micro INTEGER NOT NULL DEFAULT 0, "
    "doc_credit_micro INTEGER NOT NULL DEFAULT 0, doc_due_micro INTEGER NOT NULL DEFAULT 0, "
    "return_micro INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (kind, party_id, branch_id, month)) WITHOUT ROWID";
// The order is a contract: figure number i here is column f(i) of figuresSelect(), and months()
// reads the sums in this order too. A new figure has to be added in each of these places and in
// kSumsTable.
const QStringList& figureColumns()
{
    static const QStringList columns = {QStringLiteral("debit_micro"),     QStringLiteral("credit_micro"),
                                        QStringLiteral("row_count"),       QStringLiteral("doc_debit_micro"),
                                        QStringLiteral("doc_credit_micro"), QStringLiteral("doc_due_micro"),
                                        QStringLiteral("return_micro")};
    return columns;
}

QString onRow(const char* sql, const QString& row)
{
    QString out = QLatin1String(sql);
    // A plain, case-sensitive text replacement. Lower-case aliases such as px. and rs. inside the
    // subqueries are left alone, but an alias ending in a capital X would be rewritten too.
    out.replace(QStringLiteral("X."), row + QLatin1Char('.'));
    return out;
}

// Whole millionths add and subtract exactly, so taking a row off cancels what adding it put in;
// sums of floating amounts could leave a remainder. An amount of 12.345 becomes 12345000.
QString micro(const char* amount, const QString& row)
{
    return QStringLiteral("CAST(ROUND((%1) * 1000000) AS INTEGER)").arg(onRow(amount, row));
}

// The source's figures of the row `row` (NEW, OLD, or X of a FROM), each times `sign`, as
// (k, p, b, m, and one column per figure).
QString figuresSelect(const MonthSource& s, const QString& row, int sign, const QString& from, const QString& extra)
{
    // The minus goes before each figure as a whole: the amounts are CAST(...) calls and the row
    // count is put in brackets, so the sign cannot bind to just the first term.
    const QString times = sign > 0 ? QString() : QStringLiteral("-");
    const QString party = QStringLiteral("COALESCE(%1,'')").arg(onRow(s.party, row));
    // Seven values in the order of figureColumns(). The row count is not scaled to millionths, as
    // it counts statement rows.
    QStringList values{micro(s.debit, row), micro(s.credit, row), QStringLiteral("(%1)").arg(onRow(s.rows, row)),
                       micro(s.docDebit, row), micro(s.docCredit, row), micro(s.docDue, row), micro(s.returns, row)};
    QStringList named;
    for (int i = 0; i < values.size(); ++i)
        named << times + values.at(i) + QStringLiteral(" AS f") + QString::number(i);
    // With an empty `from` this is a SELECT without a table, which gives one row from NEW or OLD,
    // or none when the condition fails. `extra` is joined on after the WHERE, so it must start
    // with AND. The texts are put in by one arg() call, so a percent sign within one of them is
    // not taken for a placeholder.
    return QStringLiteral("SELECT '%1' AS k, %2 AS p, COALESCE(%3.branch_id,0) AS b, %4 AS m, %5%6 WHERE (%7) AND %2 <> ''%8")
        .arg(QLatin1String(s.kind), party, row, monthOf(onRow(s.date, row)), named.join(QStringLiteral(", ")), from,
             onRow(s.when, row), extra);
}

// Adds what `select` gives to the kept rows.
QString addStep(const QString& select)
{
    QStringList excluded;
    QStringList figures;
    for (int i = 0; i < figureColumns().size(); ++i) {
        // The bare column is the kept value and excluded the incoming one: 5000000 kept and
        // -2000000 incoming gives 3000000. A row brought down to zero stays in the table, which is
        // why the readers pass over rows without figures.
        excluded << QStringLiteral("%1 = %1 + excluded.%1").arg(figureColumns().at(i));
        figures << QStringLiteral("f%1").arg(i);
    }
    // WHERE 1 is needed: after a SELECT straight from a table or subquery, SQLite would otherwise
    // read ON as the start of a join condition instead of the conflict clause. The closing
    // semicolon is there because the step goes inside a trigger body.
    return QStringLiteral("INSERT INTO party_month_sums (kind, party_id, branch_id, month, %1) SELECT k, p, b, m, %2 "
                          "FROM (%3) WHERE 1 ON CONFLICT(kind, party_id, branch_id, month) DO UPDATE SET %4;")
        .arg(figureColumns().join(QStringLiteral(", ")), figures.join(QStringLiteral(", ")), select,
             excluded.join(QStringLiteral(", ")));
}

struct MonthTrigger
{
    QString name;
    // Serves both to make the trigger and to recognise it later by comparing it with the stored
    // text, so it must come out the same on each run.
    QString create;
};

QList<MonthTrigger> sourceTriggers(const MonthSource& s)
{
    const QString table = QLatin1String(s.table);
    // The start trg_pms_ is how the stored triggers are found again, for checking and for
    // dropping. The kind is in the name because one table can have a source for each of two kinds.
    const QString prefix = QStringLiteral("trg_pms_%1_%2_").arg(table, QLatin1String(s.kind));
    const QString nw = QStringLiteral("NEW");
    const QString old = QStringLiteral("OLD");
    // An update takes off the OLD figures and then adds the NEW ones, which also covers a changed
    // key. A sale of 50 moved from March to April puts -50 into March and +50 into April, without
    // either month being summed again.
    return {
        {prefix + QStringLiteral("insert"),
         QStringLiteral("CREATE TRIGGER %1insert AFTER INSERT ON %2 BEGIN %3 END")
             .arg(prefix, table, addStep(figuresSelect(s, nw, 1, QString(), QString())))},
        {prefix + QStringLiteral("delete"),
         QStringLiteral("CREATE TRIGGER %1delete AFTER DELETE ON %2 BEGIN %3 END")
             .arg(prefix, table, addStep(figuresSelect(s, old, -1, QString(), QString())))},
        {prefix + QStringLiteral("update"),
         QStringLiteral("CREATE TRIGGER %1update AFTER UPDATE OF %2 ON %3 BEGIN %4 %5 END")
             .arg(prefix, QLatin1String(s.watched), table, addStep(figuresSelect(s, old, -1, QString(), QString())),
                  addStep(figuresSelect(s, nw, 1, QString(), QString())))},
    };
}

// Without a kind the first source of the table is taken, so it is to be left out only where the
// table has one. The pointer leads into the static list and stays valid.
const MonthSource* sourceOf(const char* table, const char* kind = nullptr)
{
    for (const MonthSource& s : monthSources()) {
        if (qstrcmp(s.table, table) == 0 && (!kind || qstrcmp(s.kind, kind) == 0))
            return &s;
    }
    return nullptr;
}

// The matched rows of the source are taken off before the change and added after it; on
// an update the rows matched by the old or the new row count once.
QList<MonthTrigger> dependencyTriggers(const MonthDependency& d)
{
    const MonthSource* s = sourceOf(d.source, d.kind);
    if (!s)
        return {};
    const QString table = QLatin1String(d.table);
    // The kind enters the name when given, as partner_due_payments moves due_settlements for
    // customers and for suppliers, and the two sets of triggers would otherwise share their names.
    const QString source = d.kind ? QStringLiteral("%1_%2").arg(QLatin1String(d.source), QLatin1String(d.kind))
                                  : QString::fromLatin1(d.source);
    const QString prefix = QStringLiteral("trg_pms_%1_moves_%2_").arg(table, source);
    const QString from = QStringLiteral(" FROM %1 X").arg(QLatin1String(d.source));
    // Gives, for a deleted sale, AND ((X.sale_invoice = OLD.sale_id AND X.branch_id =
    // OLD.branch_id)). The outer brackets keep the OR of an update from reaching past the source's
    // own conditions.
    const auto matched = [&](const QStringList& rows) {
        QStringList any;
        for (const QString& r : rows) {
            QString m = QLatin1String(d.match);
            m.replace(QStringLiteral("K."), r + QLatin1Char('.'));
            any << QLatin1Char('(') + m + QLatin1Char(')');
        }
        return QStringLiteral(" AND (") + any.join(QStringLiteral(" OR ")) + QLatin1Char(')');
    };
    const auto step = [&](int sign, const QStringList& rows) {
        return addStep(figuresSelect(*s, QStringLiteral("X"), sign, from, matched(rows)));
    };
    const QStringList nw{QStringLiteral("NEW")};
    const QStringList old{QStringLiteral("OLD")};
    const QStringList both{QStringLiteral("OLD"), QStringLiteral("NEW")};
    QList<MonthTrigger> out;
    const auto add = [&](const char* tag, const char* when, const QString& body) {
        const QString name = prefix + QLatin1String(tag);
        // %W stands for the watched columns and is filled in before the text goes into arg(); the
        // insert and delete timings have no %W and pass unchanged.
        out.append({name, QStringLiteral("CREATE TRIGGER %1 %2 ON %3 BEGIN %4 END")
                              .arg(name, QString::fromLatin1(when).replace(QStringLiteral("%W"), QLatin1String(d.watched)),
                                   table, body)});
    };
    // Each BEFORE and AFTER pair works by reading the source under the old and then the new state
    // of the table. For a return whose sale is just being entered, the first step finds no sale
    // and takes nothing off, and the second adds one row. If a second sale of that number came in,
    // -1 and then +2 would leave 2.
    add("before_insert", "BEFORE INSERT", step(-1, nw));
    add("after_insert", "AFTER INSERT", step(1, nw));
    add("before_delete", "BEFORE DELETE", step(-1, old));
    add("after_delete", "AFTER DELETE", step(1, old));
    // Both rows are matched because a changed number can affect two groups: the returns naming the
    // old number lose the sale, and those naming the new one gain it.
    add("before_update", "BEFORE UPDATE OF %W", step(-1, both));
    add("after_update", "AFTER UPDATE OF %W", step(1, both));
    return out;
}

// The full set by which a file is judged and rebuilt. The checks expect exactly this many
// triggers, plus the table.
QList<MonthTrigger> allTriggers()
{
    QList<MonthTrigger> out;
    for (const MonthSource& s : monthSources())
        out += sourceTriggers(s);
    for (const MonthDependency& d : monthDependencies())
        out += dependencyTriggers(d);
    return out;
}

// Adds (`sign` 1) or takes off (-1) what every row of the source's table makes, in one
// grouped pass over that table.
QString groupedStep(const MonthSource& s, int sign)
{
    QStringList summed;
    QStringList excluded;
    for (int i = 0; i < figureColumns().size(); ++i) {
        summed << QStringLiteral("SUM(f%1)").arg(i);
        excluded << QStringLiteral("%1 = %1 + excluded.%1").arg(figureColumns().at(i));
    }
    // The conflict clause is needed even when filling an empty table, since several sources share
    // a key: the sales may make a customer's March row and the job sheets then add to it. No
    // semicolon here, as the step runs as a statement of its own.
    return QStringLiteral("INSERT INTO party_month_sums (kind, party_id, branch_id, month, %1) "
                          "SELECT k, p, b, m, %2 FROM (%3) GROUP BY k, p, b, m "
                          "ON CONFLICT(kind, party_id, branch_id, month) DO UPDATE SET %4")
        .arg(figureColumns().join(QStringLiteral(", ")), summed.join(QStringLiteral(", ")),
             figuresSelect(s, QStringLiteral("X"), sign, QStringLiteral(" FROM %1 X").arg(QLatin1String(s.table)),
                           QString()),
             excluded.join(QStringLiteral(", ")));
}

// The sums' table and triggers as the file holds them, by name; empty when unreadable.
std::optional<QHash<QString, QString>> storedObjects(QSqlDatabase& db)
{
    // The SQL and the predicate describe the same selection and have to be changed together. The
    // underscores are escaped because LIKE would otherwise take each for any single character.
    const std::optional<QList<OpenSchema::Object>> rows = OpenSchema::select(
        db,
        QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type IN ('table','trigger') AND "
                       "(name = 'party_month_sums' OR name LIKE 'trg\\_pms\\_%' ESCAPE '\\')"),
        [](const OpenSchema::Object& o) {
            return (o.type == QLatin1String("table") || o.type == QLatin1String("trigger"))
                && (o.name == QLatin1String("party_month_sums") || OpenSchema::like(u"trg\\_pms\\_%", o.name, u'\\'));
        });
    if (!rows)
        return std::nullopt;
    QHash<QString, QString> stored;
    for (const OpenSchema::Object& o : *rows)
        stored.insert(o.name, o.sql);
    return stored;
}

// The job sheets' source as a version before kept it.
MonthSource jobSourceBefore()
{
    // Table and kind stay as they are, so the trigger names equal those of today and just the
    // texts differ. The jobsheets entry must remain in monthSources(), as the pointer is used
    // without a check.
    MonthSource s = *sourceOf("jobsheets");
    s.credit = kJobCreditBefore;
    s.watched = kJobWatchedBefore;
    return s;
}

// A file whose sums were kept by that version's job sheet triggers, every other trigger as
// this version writes it: the job sheets' share is taken off as it was counted and put back
// as it is counted now, in two passes over the job sheets alone, and their triggers are
// made anew, all in one transaction. False when the file is not such a one, or the mend
// failed (then the sums are looked at, and made afresh where needed, as ever).
bool mendJobCredits(QSqlDatabase& db)
{
    const std::optional<QHash<QString, QString>> stored = storedObjects(db);
    const QList<MonthTrigger> now = allTriggers();
    // One table plus the triggers makes size() + 1. A surplus or lacking trigger means the sums
    // may have been kept in some other way, so a correction limited to the job sheets would not be
    // enough.
    if (!stored || stored->value(QStringLiteral("party_month_sums")) != QLatin1String(kSumsTable)
        || stored->size() != now.size() + 1)
        return false;
    const MonthSource before = jobSourceBefore();
    const QList<MonthTrigger> old = sourceTriggers(before);
    QSet<QString> jobTriggers;
    for (const MonthTrigger& t : old) {
        // A name that is not stored gives a null string, which never equals the text. A file
        // already up to date also leaves here, since its job sheet triggers no longer have the
        // earlier text.
        if (stored->value(t.name) != t.create)
            return false;
        jobTriggers.insert(t.name);
    }
    for (const MonthTrigger& t : now) {
        if (!jobTriggers.contains(t.name) && stored->value(t.name) != t.create)
            return false;
    }
    TransactionGuard tx(db);
    if (!tx.isActive())
        return false;
    QStringList steps;
    // The triggers have to go before the new ones are made, because the names are the same. For a
    // paid amount of 80 and a discount of 10 the first pass takes off the 90 counted before, and
    // the second adds what jobCredit() gives now.
    for (const MonthTrigger& t : old)
        steps << QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(t.name);
    steps << groupedStep(before, -1) << groupedStep(*sourceOf("jobsheets"), 1);
    for (const MonthTrigger& t : sourceTriggers(*sourceOf("jobsheets")))
        steps << t.create;
    QSqlQuery q(db);
    for (const QString& sql : std::as_const(steps)) {
        if (!q.exec(sql)) {
            qWarning().noquote() << "Party month sums of the job sheets could not be put right:" << q.lastError().text();
            return false;
        }
    }
    return tx.commit();
}

// The party's kept rows that hold anything, and what one pass over the statement's tables
// makes of them, as text rows (branch, month, figures) in key order.
QStringList figureRows(QSqlQuery& q)
{
    QStringList out;
    while (q.next()) {
        QStringList cells;
        // Branch and month come first, then the seven figures, as in
        // 1|2024-03|5000000|0|1|0|0|0|0. Both queries compared by partyMatchesLedger() must select
        // in this order, or equal sums would look different.
        for (int c = 0; c < 2 + int(figureColumns().size()); ++c)
            cells << q.value(c).toString();
        out << cells.join(QLatin1Char('|'));
    }
    return out;
}

// Whether the party's kept months are what its statement's rows add up to.
bool partyMatchesLedger(QSqlDatabase& db, const QString& kind, const QString& party)
{
    QStringList summed;
    QStringList nonZero;
    for (int i = 0; i < figureColumns().size(); ++i) {
        summed << QStringLiteral("SUM(f%1)").arg(i);
        nonZero << QStringLiteral("SUM(f%1) <> 0").arg(i);
    }
    QStringList parts;
    QVariantList binds;
    for (const MonthSource& s : monthSources()) {
        if (QLatin1String(s.kind) != kind)
            continue;
        // The raw party expression is compared, without the COALESCE of figuresSelect(); a null
        // key matches nothing here and is left out there as well. Each part brings one
        // placeholder, hence one bind per part.
        parts << figuresSelect(s, QStringLiteral("X"), 1, QStringLiteral(" FROM %1 X").arg(QLatin1String(s.table)),
                               QStringLiteral(" AND %1 = ?").arg(onRow(s.party, QStringLiteral("X"))));
        binds << party;
    }
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // Months whose figures are all zero are left out here and in the second query alike. Otherwise
    // a kept row that deletions brought down to zero would count as a difference, although the
    // ledger has no row for it.
    if (!q.prepare(QStringLiteral("SELECT b, m, %1 FROM (%2) GROUP BY b, m HAVING %3 ORDER BY b, m")
                       .arg(summed.join(QStringLiteral(", ")), parts.join(QStringLiteral(" UNION ALL ")),
                            nonZero.join(QStringLiteral(" OR ")))))
        return false;
    for (const QVariant& v : std::as_const(binds))
        q.addBindValue(v);
    if (!q.exec())
        return false;
    // Has to be read out before q is prepared again below, as that discards the first result.
    const QStringList fresh = figureRows(q);
    QStringList anyFigure;
    for (const QString& column : figureColumns())
        anyFigure << column + QStringLiteral(" <> 0");
    if (!q.prepare(QStringLiteral("SELECT branch_id, month, %1 FROM party_month_sums WHERE kind = ? AND party_id = ? "
                                  "AND (%2) ORDER BY branch_id, month")
                       .arg(figureColumns().join(QStringLiteral(", ")), anyFigure.join(QStringLiteral(" OR ")))))
        return false;
    q.addBindValue(kind);
    q.addBindValue(party);
    if (!q.exec())
        return false;
    // A false can also mean that one of the queries failed; the caller treats both as a reason to
    // rebuild.
    return figureRows(q) == fresh;
}

// A few parties picked at random: each customer and supplier when there are only a few.
QList<QPair<QString, QString>> sampledParties(QSqlDatabase& db)
{
    constexpr int kSample = 8;
    QList<QPair<QString, QString>> out;
    QSqlQuery q(db);
    const auto pick = [&](const QString& kind, const QString& table, const QString& key) {
        QStringList ids;
        // Up to kSample rows the whole table is taken. A larger table, or one whose count could
        // not be read, goes through the random picks instead.
        if (q.exec(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)) && q.next() && q.value(0).toInt() <= kSample) {
            if (q.exec(QStringLiteral("SELECT %1 FROM %2").arg(key, table)))
                while (q.next())
                    ids << q.value(0).toString();
        } else {
            for (int i = 0; i < kSample; ++i) {
                // Draws a number from 0 to the highest rowid and takes the first row at or after
                // it, so gaps left by deletions do no harm: with rowids 1, 2 and 10 a draw of 5
                // gives row 10. The same party can be drawn twice, which just checks it again.
                if (q.exec(QStringLiteral("SELECT %1 FROM %2 WHERE rowid >= (SELECT ABS(RANDOM()) % (MAX(rowid) + 1) "
                                          "FROM %2) ORDER BY rowid LIMIT 1")
                               .arg(key, table))
                    && q.next())
                    ids << q.value(0).toString();
            }
        }
        for (const QString& id : std::as_const(ids)) {
            // An empty key has no kept months, as figuresSelect() leaves such rows out.
            if (!id.isEmpty())
                out.append({kind, id});
        }
    };
    pick(QStringLiteral("customer"), QStringLiteral("customers"), QStringLiteral("customer_id"));
    pick(QStringLiteral("supplier"), QStringLiteral("suppliers"), QStringLiteral("supplier_id"));
    // The material kind is keyed by the supplier's name and not by an id, so the key is formed as
    // in the sources: " NORTH " becomes "north". The expression must stay the same in both places.
    pick(QStringLiteral("material"), QStringLiteral("suppliers"), QStringLiteral("LOWER(TRIM(name))"));
    return out;
}

bool tablesPresent(QSqlDatabase& db)
{
    // Starts from the tables the sources need and strikes off those found, so surplus tables do
    // not matter. The dependencies' tables are sources as well and need no list of their own.
    QSet<QString> tables;
    for (const MonthSource& s : monthSources())
        tables.insert(QLatin1String(s.table));
    const std::optional<QList<OpenSchema::Object>> rows =
        OpenSchema::select(db, QStringLiteral("SELECT name FROM sqlite_master WHERE type='table'"),
                           [](const OpenSchema::Object& o) { return o.type == QLatin1String("table"); });
    if (!rows)
        return false;
    for (const OpenSchema::Object& o : *rows)
        tables.remove(o.name);
    return tables.isEmpty();
}

// Every trigger and table as this version writes them, and the kept months of a few parties
// picked at random what their statements' rows add up to: a file opened now and then has
// had its parties looked at over time without a pass over every kept row at each open.
bool monthSumsSound(QSqlDatabase& db, bool sampleParties = true)
{
    const std::optional<QHash<QString, QString>> read = storedObjects(db);
    if (!read)
        return false;
    const QHash<QString, QString>& stored = *read;
    // A file without the table gives a null string here and fails too, so a first opening leads to
    // the rebuild by the same path.
    if (stored.value(QStringLiteral("party_month_sums")) != QLatin1String(kSumsTable))
        return false;
    const QList<MonthTrigger> triggers = allTriggers();
    // A trigger of an older version left behind would keep the sums twice.
    if (stored.size() != triggers.size() + 1)
        return false;
    for (const MonthTrigger& t : triggers) {
        if (stored.value(t.name) != t.create)
            return false;
    }
    // Without the sample just the definitions are compared; sums that were changed past the
    // triggers would not be noticed then.
    if (!sampleParties)
        return true;
    for (const auto& party : sampledParties(db)) {
        if (!partyMatchesLedger(db, party.first, party.second)) {
            qWarning().noquote() << "Party month sums differ from the statement of" << party.first << party.second
                                 << "- made afresh";
            return false;
        }
    }
    return true;
}

QHash<QString, bool>& monthSumsReady()
{
    // Keyed by connection name, written by ensureSchema() and read by ready(). It lives as long as
    // the program and does not follow later changes to the file by itself.
    static QHash<QString, bool> kept;
    return kept;
}

} // namespace

QString monthOf(const QString& dateSql)
{
    // Checks the shape, not the calendar: '2024-03-05 10:22' gives '2024-03', while '05/03/2024',
    // null and '' give ''. The result is never null, as the month column requires, and '' sorts
    // before the dated months.
    return QStringLiteral("CASE WHEN COALESCE(%1,'') GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]*' "
                          "THEN substr(%1,1,7) ELSE '' END")
        .arg(dateSql);
}

bool rebuild(QSqlDatabase& db)
{
    // The tables, their figures and the triggers go in together, so no write can fall
    // between the fill and the first trigger.
    TransactionGuard tx(db);
    if (!tx.isActive())
        return false;
    QStringList steps;
    {
        // The names are collected first and dropped later, once this query is gone, because SQLite
        // refuses to drop a table while a read is still open on the same connection. Going by the
        // name pattern also catches triggers that allTriggers() no longer makes.
        QSqlQuery old(db);
        if (old.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type='trigger' AND "
                                    "name LIKE 'trg\\_pms\\_%' ESCAPE '\\'"))) {
            while (old.next())
                steps << QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(old.value(0).toString());
        }
    }
    // The drops come before the CREATE, which has no IF NOT EXISTS and would fail on a table still
    // there.
    steps << QStringLiteral("DROP TABLE IF EXISTS party_month_sums") << QStringLiteral("DROP TABLE IF EXISTS party_month_check")
          << QLatin1String(kSumsTable);
    // Each table in one grouped pass.
    for (const MonthSource& s : monthSources())
        steps << groupedStep(s, 1);
    for (const MonthTrigger& t : allTriggers())
        steps << t.create;
    QSqlQuery q(db);
    for (const QString& sql : std::as_const(steps)) {
        // The first failed step ends the work before the commit, so a half-filled table is not
        // committed as finished.
        if (!q.exec(sql)) {
            qWarning().noquote() << "Party month sums could not be kept:" << q.lastError().text();
            return false;
        }
    }
    return tx.commit();
}

void dropWhenTablesChanged(QSqlDatabase& db)
{
    // The columns each table's triggers read, by table.
    QHash<QString, QStringList> needed;
    // A table that stands in several entries gets its lists joined; a column named twice is just
    // looked up twice.
    for (const MonthSource& s : monthSources())
        needed[QLatin1String(s.table)] += QString::fromLatin1(s.watched).split(QStringLiteral(", "));
    for (const MonthDependency& d : monthDependencies())
        needed[QLatin1String(d.table)] += QString::fromLatin1(d.watched).split(QStringLiteral(", "));
    QSqlQuery q(db);
    QStringList triggers;
    const std::optional<QList<OpenSchema::Object>> rows = OpenSchema::select(
        db,
        QStringLiteral("SELECT name FROM sqlite_master WHERE type='trigger' AND "
                       "name LIKE 'trg\\_pms\\_%' ESCAPE '\\'"),
        [](const OpenSchema::Object& o) {
            return o.type == QLatin1String("trigger") && OpenSchema::like(u"trg\\_pms\\_%", o.name, u'\\');
        });
    // When the triggers cannot be listed nothing is dropped, and the file stays as it was.
    if (!rows)
        return;
    for (const OpenSchema::Object& o : *rows)
        triggers << o.name;
    if (triggers.isEmpty())
        return;
    bool changed = false;
    for (auto it = needed.cbegin(); it != needed.cend() && !changed; ++it) {
        QSet<QString> columns;
        // A table that is gone gives no columns at all, so it counts as changed in the same way as
        // one that lost a column.
        if (q.exec(QStringLiteral("SELECT name FROM pragma_table_info('%1')").arg(it.key()))) {
            while (q.next())
                columns.insert(q.value(0).toString());
        }
        for (const QString& column : it.value())
            changed = changed || !columns.contains(column);
    }
    if (!changed)
        return;
    // A trigger naming a lost column would make writes to its table fail. The whole set goes, not
    // just that table's, since a remaining part would keep incomplete sums. The kept table is left
    // behind without upkeep, so ensureSchema() has to run afterwards; it finds the triggers absent
    // and rebuilds.
    for (const QString& name : std::as_const(triggers))
        q.exec(QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(name));
}

bool ensureSchema(QSqlDatabase& db, bool agreementKnown)
{
    const bool present = tablesPresent(db);
    // The result is not needed: a file that was not mended is judged by the check below like any
    // other.
    if (present)
        mendJobCredits(db);
    // rebuild() runs just when the check fails. With agreementKnown the parties' sample is skipped
    // and the definitions alone decide.
    bool kept = present && (monthSumsSound(db, !agreementKnown) || rebuild(db));
    if (kept) {
        // A supplier's purchases of one month are found by supplier, branch and date.
        QSqlQuery q(db);
        // An aid to lookups and no part of the sums, so its failure leaves the outcome as it is.
        q.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_purchases_supplier_branch_date "
                              "ON purchases(supplier_id, branch_id, purchase_date)"));
    }
    // A failure is stored too, so a connection that was ready before stops being so.
    monthSumsReady().insert(db.connectionName(), kept);
    return kept;
}

// Looks without repairing: it neither mends nor rebuilds, and what ready() answers stays the same.
bool sound(QSqlDatabase& db)
{
    return tablesPresent(db) && monthSumsSound(db);
}

bool ready(const QSqlDatabase& db)
{
    return monthSumsReady().value(db.connectionName(), false);
}

// Each pair is a kind and a party key, and the months of the pairs are added together; a pair
// given twice counts once. branchFilter goes into the SQL as it stands, so it must be empty or
// start with AND, name the table as m, and hold no placeholders, as values are bound for the
// parties alone.
QList<Month> months(const QSqlDatabase& db, const QList<QPair<QString, QString>>& parties, const QString& branchFilter,
                    bool* ok)
{
    QList<Month> out;
    // Set to false at the start and to true only after the rows are read, so an empty list from a
    // failed query can be told from a party without months.
    if (ok)
        *ok = false;
    // Without parties the WHERE brackets would be empty and the SQL invalid; nothing asked for is
    // a success with no months.
    if (parties.isEmpty()) {
        if (ok)
            *ok = true;
        return out;
    }
    QStringList which;
    QVariantList binds;
    for (const auto& party : parties) {
        which << QStringLiteral("(m.kind = ? AND m.party_id = ?)");
        binds << party.first << party.second;
    }
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(QStringLiteral("SELECT m.month, SUM(m.debit_micro), SUM(m.credit_micro), SUM(m.row_count), "
                                  "SUM(m.doc_debit_micro), SUM(m.doc_credit_micro), SUM(m.doc_due_micro), "
                                  "SUM(m.return_micro) FROM party_month_sums m WHERE (%1)%2 GROUP BY m.month "
                                  "ORDER BY m.month")
                       .arg(which.join(QStringLiteral(" OR ")), branchFilter))) {
        qWarning().noquote() << "Could not read the party's months:" << q.lastError().text();
        return out;
    }
    for (const QVariant& v : std::as_const(binds))
        q.addBindValue(v);
    if (!q.exec()) {
        qWarning().noquote() << "Could not read the party's months:" << q.lastError().text();
        return out;
    }
    while (q.next()) {
        Month m;
        m.month = q.value(0).toString();
        // The amounts stay in millionths, so 12500000 stands for 12.5; the row count is a plain
        // number.
        m.debit = q.value(1).toLongLong();
        m.credit = q.value(2).toLongLong();
        m.rows = q.value(3).toLongLong();
        m.docDebit = q.value(4).toLongLong();
        m.docCredit = q.value(5).toLongLong();
        m.docDue = q.value(6).toLongLong();
        m.returns = q.value(7).toLongLong();
        // Leaves out months that deletions brought down to zero. The row count is asked as well
        // because a sale return carries neither debit nor credit and yet makes a statement row,
        // and because a month's debits and credits may come to nothing while its rows remain.
        if (m.rows != 0 || m.debit != 0 || m.credit != 0)
            out.append(m);
    }
    if (ok)
        *ok = true;
    return out;
}

} // namespace PartyMonthSums
