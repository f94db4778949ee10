/*
 * Keeps running figures of what each party owes or has paid in advance, per branch, and answers
 * the totals from them instead of adding up every document. The list in dueSources drives both the
 * triggers that adjust the figures on each insert, delete or watched update and the rebuild that
 * fills them from scratch, so the two follow the same SQL. A one-row table, party_due_check, holds
 * the grand totals that the same triggers move, and the kept rows are compared with it.
 * ensureSchema has to succeed on a connection first: until then ready is false and both totals
 * return nullopt.
 */
#include "data/parties/partyduesums.h"
#include "data/schema/openschema.h"

#include "data/transactionguard.h"

#include <QDebug>
#include <QHash>
#include <QSqlError>
#include <QSqlQuery>

namespace PartyDueSums {

namespace {

// One kept figure: the documents' table and the column of the kept table it adds to.
struct DueFigure
{
    const char* column; // in the kept table and, prefixed, in party_due_check
    const char* amount; // SQL of the document's figure, `X.` standing for the row
};

// One document table that feeds a kept table. Several sources may share a kept table, as three do
// for customers, so one party's row can be made up of figures from different document tables.
struct DueSource
{
    // Names the table the triggers sit on; it is also part of their names.
    const char* documents;
    const char* kept;     // customer_due_sums or supplier_due_sums
    const char* party;    // the party column of the documents and of the kept table
    // Joined to a figure's column with an underscore: "customer" and "open_micro" give
    // customer_open_micro, which must exist in kCheckTable.
    const char* checkTag; // prefix of its figures' columns in party_due_check
    QList<DueFigure> figures;
    // Becomes the column list of AFTER UPDATE OF. It has to name the party, the branch and each
    // column the amounts read, because an update that sets only an unlisted column does not fire
    // the trigger and would leave the sums stale.
    const char* watched; // the columns whose change moves the figures
};

// An invoice's open part never below 0, as a customer's due counts it; a negative advance
// is no advance.
const QList<DueSource>& dueSources()
{
    // Each amount is clamped per document, so an overpaid invoice gives 0 and does not lower the
    // party's other invoices: total 100 with paid 120 counts as 0, not -20. A changed amount or
    // watched list changes the trigger text, which dueSumsSound then finds different from what is
    // stored.
    static const QList<DueSource> sources = {
        {"sales", "customer_due_sums", "customer_id", "customer",
         {{"open_micro", "MAX(0, COALESCE(X.total,0)-COALESCE(X.paid,0)-COALESCE(X.due_discount,0))"},
          {"applied_micro", "MAX(0, COALESCE(X.advance_applied,0))"}},
         "customer_id, branch_id, total, paid, due_discount, advance_applied"},
        {"quotations", "customer_due_sums", "customer_id", "customer",
         {{"advance_micro", "MAX(0, COALESCE(X.advance_amount,0))"}},
         "customer_id, branch_id, advance_amount"},
        {"sale_orders", "customer_due_sums", "customer_id", "customer",
         {{"advance_micro", "MAX(0, COALESCE(X.advance_amount,0))"}},
         "customer_id, branch_id, advance_amount"},
        {"purchases", "supplier_due_sums", "supplier_id", "supplier",
         {{"open_micro", "MAX(0, COALESCE(X.total,0)-COALESCE(X.paid,0)-COALESCE(X.due_discount,0))"}},
         "supplier_id, branch_id, total, paid, due_discount"},
    };
    return sources;
}

// The primary key is the conflict target of the upsert in dueStep, and the zero defaults fill the
// columns a source does not supply, such as open_micro when a quotation creates the row. The text
// is compared character for character with the stored schema, so even a spacing change makes the
// check fail.
const char* const kCustomerSumsTable =
    "CREATE TABLE customer_due_sums (branch_id INTEGER NOT NULL, customer_id TEXT NOT NULL, "
    "open_micro INTEGER NOT NULL DEFAULT 0, advance_micro INTEGER NOT NULL DEFAULT 0, "
    "applied_micro INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (branch_id, customer_id)) WITHOUT ROWID";
const char* const kSupplierSumsTable =
    "CREATE TABLE supplier_due_sums (branch_id INTEGER NOT NULL, supplier_id TEXT NOT NULL, "
    "open_micro INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (branch_id, supplier_id)) WITHOUT ROWID";
// The CHECK on id limits the table to a single row, the one the triggers update with WHERE id = 1.
const char* const kCheckTable =
    "CREATE TABLE party_due_check (id INTEGER PRIMARY KEY CHECK (id = 1), "
    "customer_open_micro INTEGER NOT NULL DEFAULT 0, customer_advance_micro INTEGER NOT NULL DEFAULT 0, "
    "customer_applied_micro INTEGER NOT NULL DEFAULT 0, supplier_open_micro INTEGER NOT NULL DEFAULT 0)";

// Turns an amount into whole millionths for the row named by `row` (NEW, OLD or d). Total 100,
// paid 40 and discount 0.5 give 59.5, kept as 59500000. Integers add and subtract exactly, so a
// figure taken off again returns to precisely 0; the deletion of empty rows and the equality test
// in dueSumsSound depend on that.
QString dueMicro(const char* amount, const QString& row)
{
    QString sql = QLatin1String(amount);
    sql.replace(QStringLiteral("X."), row + QLatin1Char('.'));
    return QStringLiteral("CAST(ROUND((%1) * 1000000) AS INTEGER)").arg(sql);
}

// Adds (sign 1) or takes off (sign -1) one document's figures from its party's row and
// from the check totals; a row whose figures all come back to 0 goes, so the table holds
// only the parties that owe or hold an advance.
QString dueStep(const DueSource& s, const QString& row, int sign)
{
    // The sign goes into the inserted value itself, so the conflict branch can add excluded in
    // both directions.
    const QString minus = sign > 0 ? QString() : QStringLiteral("-");
    // A missing branch becomes 0 and a missing party an empty string, since the key columns are
    // NOT NULL. The DELETE below and the grouping in rebuildDueSums use the same substitutes and
    // must stay in step with this.
    const QString key = QStringLiteral("COALESCE(%1.branch_id,0), COALESCE(%1.%2,'')").arg(row, QLatin1String(s.party));
    QStringList columns;
    QStringList values;
    QStringList updates;
    QStringList nonZero;
    QStringList checks;
    for (const DueFigure& f : s.figures) {
        const QString column = QLatin1String(f.column);
        const QString value = dueMicro(f.amount, row);
        columns << column;
        values << minus + value;
        updates << QStringLiteral("%1 = %1 + excluded.%1").arg(column);
        nonZero << value + QStringLiteral(" <> 0");
        checks << QStringLiteral("%1_%2 = %1_%2 %3 %4")
                      .arg(QLatin1String(s.checkTag), column, sign > 0 ? QStringLiteral("+") : QStringLiteral("-"),
                           value);
    }
    // The test covers all columns of the kept table, not just this source's: deleting a customer's
    // last open invoice must not remove the row while a quotation still holds an advance in it.
    QString allZero;
    if (qstrcmp(s.kept, "customer_due_sums") == 0)
        allZero = QStringLiteral("open_micro = 0 AND advance_micro = 0 AND applied_micro = 0");
    else
        allZero = QStringLiteral("open_micro = 0");
    const QString party = QLatin1String(s.party);
    // The WHERE skips documents whose figures are all 0, and SQLite also needs one here to tell ON
    // CONFLICT from a join's ON after a SELECT. The DELETE has to follow the upsert, as only then
    // is it known whether the row came back to zero.
    return QStringLiteral("INSERT INTO %1 (branch_id, %2, %3) SELECT %4, %5 WHERE %6 "
                          "ON CONFLICT(branch_id, %2) DO UPDATE SET %7; "
                          "DELETE FROM %1 WHERE branch_id = COALESCE(%8.branch_id,0) AND %2 = COALESCE(%8.%2,'') "
                          "AND %9; "
                          "UPDATE party_due_check SET %10 WHERE id = 1;")
        .arg(QLatin1String(s.kept), party, columns.join(QStringLiteral(", ")), key, values.join(QStringLiteral(", ")),
             nonZero.join(QStringLiteral(" OR ")), updates.join(QStringLiteral(", ")), row, allZero)
        .arg(checks.join(QStringLiteral(", ")));
}

// A trigger's name beside its full CREATE text. The name must be the one inside the text, since
// rebuildDueSums drops by it and dueSumsSound looks up the stored SQL by it.
struct DueTrigger
{
    QString name;
    QString create;
};

// An update takes the OLD figures off and then adds the NEW ones, which also covers a document
// moved to another party or branch. Paying 30 on an open 100 takes off 100000000, which may empty
// and delete the row, and then adds 70000000 back.
QList<DueTrigger> dueTriggers(const DueSource& s)
{
    const QString doc = QLatin1String(s.documents);
    const QString prefix = QStringLiteral("trg_%1_due_sums_").arg(doc);
    return {
        {prefix + QStringLiteral("insert"), QStringLiteral("CREATE TRIGGER %1insert AFTER INSERT ON %2 BEGIN %3 END")
                                                .arg(prefix, doc, dueStep(s, QStringLiteral("NEW"), 1))},
        {prefix + QStringLiteral("delete"), QStringLiteral("CREATE TRIGGER %1delete AFTER DELETE ON %2 BEGIN %3 END")
                                                .arg(prefix, doc, dueStep(s, QStringLiteral("OLD"), -1))},
        {prefix + QStringLiteral("update"),
         QStringLiteral("CREATE TRIGGER %1update AFTER UPDATE OF %2 ON %3 BEGIN %4 %5 END")
             .arg(prefix, QLatin1String(s.watched), doc, dueStep(s, QStringLiteral("OLD"), -1),
                  dueStep(s, QStringLiteral("NEW"), 1))},
    };
}

QString tableSql(const char* create)
{
    return QLatin1String(create);
}

// The four document tables carry the triggers; customer_branch_balances is required too because
// customerDueTotal reads it.
bool documentsPresent(QSqlDatabase& db)
{
    return OpenSchema::countOf(db, "table",
                               {QStringLiteral("sales"), QStringLiteral("quotations"), QStringLiteral("sale_orders"),
                                QStringLiteral("purchases"), QStringLiteral("customer_branch_balances")})
        == 5;
}

// Every trigger and table as this version writes them, and the sums adding up to the
// totals the same statements kept.
bool dueSumsSound(QSqlDatabase& db)
{
    // The SQL and the predicate describe the same selection in two forms, so a change to one has
    // to be made in the other. The backslash escapes keep each underscore literal, which LIKE
    // would otherwise take as any one character.
    const std::optional<QList<OpenSchema::Object>> rows = OpenSchema::select(
        db,
        QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type IN ('table','trigger') AND "
                       "(name IN ('customer_due_sums','supplier_due_sums','party_due_check') "
                       "OR name LIKE 'trg\\_%\\_due\\_sums\\_%' ESCAPE '\\')"),
        [](const OpenSchema::Object& o) {
            return (o.type == QLatin1String("table") || o.type == QLatin1String("trigger"))
                && (o.name == QLatin1String("customer_due_sums") || o.name == QLatin1String("supplier_due_sums")
                    || o.name == QLatin1String("party_due_check")
                    || OpenSchema::like(u"trg\\_%\\_due\\_sums\\_%", o.name, u'\\'));
        });
    if (!rows)
        return false;
    QSqlQuery q(db);
    QHash<QString, QString> stored;
    for (const OpenSchema::Object& o : *rows)
        stored.insert(o.name, o.sql);
    // An absent object yields an empty string here, which differs from its CREATE text and so
    // counts as unsound.
    if (stored.value(QStringLiteral("customer_due_sums")) != tableSql(kCustomerSumsTable)
        || stored.value(QStringLiteral("supplier_due_sums")) != tableSql(kSupplierSumsTable)
        || stored.value(QStringLiteral("party_due_check")) != tableSql(kCheckTable))
        return false;
    for (const DueSource& s : dueSources()) {
        for (const DueTrigger& t : dueTriggers(s)) {
            if (stored.value(t.name) != t.create)
                return false;
        }
    }
    // Compares the kept rows with the check totals without reading the documents again. Both sides
    // are integers, so plain equality is enough, and a missing check row fails at next().
    if (!q.exec(QStringLiteral(
            "SELECT c.customer_open_micro = (SELECT COALESCE(SUM(open_micro),0) FROM customer_due_sums) "
            "AND c.customer_advance_micro = (SELECT COALESCE(SUM(advance_micro),0) FROM customer_due_sums) "
            "AND c.customer_applied_micro = (SELECT COALESCE(SUM(applied_micro),0) FROM customer_due_sums) "
            "AND c.supplier_open_micro = (SELECT COALESCE(SUM(open_micro),0) FROM supplier_due_sums) "
            "FROM party_due_check c WHERE c.id = 1"))
        || !q.next())
        return false;
    return q.value(0).toInt() == 1;
}

bool rebuildDueSums(QSqlDatabase& db)
{
    // The tables, their figures and the triggers go in together, so no write can fall
    // between the fill and the first trigger.
    TransactionGuard tx(db);
    if (!tx.isActive())
        return false;
    // The order matters: tables are created, then filled, then the check row is read from the
    // filled tables, and the triggers come last. Each trigger is dropped by name just before it is
    // created, because dropping the kept tables does not remove triggers that sit on the document
    // tables.
    QStringList steps{
        QStringLiteral("DROP TABLE IF EXISTS customer_due_sums"),
        QStringLiteral("DROP TABLE IF EXISTS supplier_due_sums"),
        QStringLiteral("DROP TABLE IF EXISTS party_due_check"),
        tableSql(kCustomerSumsTable),
        tableSql(kSupplierSumsTable),
        tableSql(kCheckTable),
    };
    // Each document table's figures, grouped per party and branch, then added up per row.
    QStringList customerParts;
    for (const DueSource& s : dueSources()) {
        QStringList sums;
        // Each document is rounded before summing, as the triggers do it; rounding the sum instead
        // could differ from them by a millionth.
        for (const DueFigure& f : s.figures)
            sums << QStringLiteral("SUM(%1) AS %2").arg(dueMicro(f.amount, QStringLiteral("d")), QLatin1String(f.column));
        const QString grouped =
            QStringLiteral("SELECT COALESCE(d.branch_id,0) AS branch_id, COALESCE(d.%1,'') AS party, %2 FROM %3 d "
                           "GROUP BY 1, 2")
                .arg(QLatin1String(s.party), sums.join(QStringLiteral(", ")), QLatin1String(s.documents));
        // Purchases are the only source of the supplier table, so their groups can go in directly.
        // A second source here would hit the primary key for a supplier found in both.
        if (qstrcmp(s.kept, "supplier_due_sums") == 0) {
            steps << QStringLiteral("INSERT INTO supplier_due_sums (branch_id, supplier_id, open_micro) "
                                    "SELECT branch_id, party, open_micro FROM (%1) WHERE open_micro <> 0")
                         .arg(grouped);
            continue;
        }
        // Gives each part the same three columns in the order o, a, p, with 0 where the source has
        // no such figure. Sales give open_micro, 0, applied_micro; quotations give 0,
        // advance_micro, 0.
        QStringList picked;
        for (const char* column : {"open_micro", "advance_micro", "applied_micro"}) {
            bool has = false;
            for (const DueFigure& f : s.figures)
                has = has || qstrcmp(f.column, column) == 0;
            picked << (has ? QLatin1String(column) : QStringLiteral("0"));
        }
        customerParts << QStringLiteral("SELECT branch_id, party, %1 AS o, %2 AS a, %3 AS p FROM (%4)")
                             .arg(picked.at(0), picked.at(1), picked.at(2), grouped);
    }
    // The parts are grouped once more because a customer may appear in all three: an invoice open
    // for 50 and an order advance of 20 become one row holding both.
    steps << QStringLiteral("INSERT INTO customer_due_sums (branch_id, customer_id, open_micro, advance_micro, "
                            "applied_micro) SELECT branch_id, party, SUM(o), SUM(a), SUM(p) FROM (%1) GROUP BY 1, 2 "
                            "HAVING SUM(o) <> 0 OR SUM(a) <> 0 OR SUM(p) <> 0")
                 .arg(customerParts.join(QStringLiteral(" UNION ALL ")));
    steps << QStringLiteral("INSERT INTO party_due_check (id, customer_open_micro, customer_advance_micro, "
                            "customer_applied_micro, supplier_open_micro) SELECT 1, "
                            "(SELECT COALESCE(SUM(open_micro),0) FROM customer_due_sums), "
                            "(SELECT COALESCE(SUM(advance_micro),0) FROM customer_due_sums), "
                            "(SELECT COALESCE(SUM(applied_micro),0) FROM customer_due_sums), "
                            "(SELECT COALESCE(SUM(open_micro),0) FROM supplier_due_sums)");
    for (const DueSource& s : dueSources()) {
        for (const DueTrigger& t : dueTriggers(s)) {
            steps << QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(t.name);
            steps << t.create;
        }
    }
    QSqlQuery q(db);
    // The first failing statement ends the rebuild before commit is reached.
    for (const QString& sql : std::as_const(steps)) {
        if (!q.exec(sql)) {
            qWarning().noquote() << "Party dues could not be kept:" << q.lastError().text();
            return false;
        }
    }
    return tx.commit();
}

// Keyed by connection name and held in memory only, so each connection needs its own ensureSchema
// call in every run.
QHash<QString, bool>& dueSumsReady()
{
    static QHash<QString, bool> kept;
    return kept;
}

// Gives nullopt, with a logged warning, when the query fails or has no row, so a caller can tell a
// failed read from a total of 0.
std::optional<double> dueScalar(const QSqlDatabase& db, const QString& sql, const char* what)
{
    QSqlQuery q(db);
    if (!q.exec(sql) || !q.next()) {
        qWarning().noquote() << "Could not read" << what << ':' << q.lastError().text();
        return std::nullopt;
    }
    return q.value(0).toDouble();
}

// The text starts with the bare column name so that callers can put an alias before it: "b.%1"
// becomes b.branch_id=3. An id of 0 means every branch listed in branches; the callers turn
// negative ids away beforehand.
QString branchScope(int branchId)
{
    return branchId > 0 ? QStringLiteral("branch_id=%1").arg(branchId)
                        : QStringLiteral("branch_id IN (SELECT id FROM branches)");
}

} // namespace

bool ensureSchema(QSqlDatabase& db, bool agreementKnown)
{
    // Stops at the first answer that settles it: without the document tables nothing is tried,
    // agreementKnown accepts the sums unchecked, and a rebuild runs only after the check fails.
    bool kept = documentsPresent(db) && (agreementKnown || dueSumsSound(db) || rebuildDueSums(db));
    // A failure is recorded as well, so a connection that was ready before stops answering from
    // the sums.
    dueSumsReady().insert(db.connectionName(), kept);
    return kept;
}

// Only checks: unlike ensureSchema it neither rebuilds nor changes what ready returns.
bool sound(QSqlDatabase& db)
{
    return documentsPresent(db) && dueSumsSound(db);
}

bool ready(const QSqlDatabase& db)
{
    return dueSumsReady().value(db.connectionName(), false);
}

// The result is in currency units, nullopt if the sums are not ready, the branch is negative or
// the read fails. Advances are netted per customer after adding up the scope's branches, so the
// total over all branches can be below the sum of the single ones: 100 due in one branch and 40
// unused advance in another give 60 together, but 100 and 0 apart.
std::optional<double> customerDueTotal(const QSqlDatabase& db, int branchId, bool liveOnly)
{
    if (!ready(db) || branchId < 0)
        return std::nullopt;
    const QString scope = branchScope(branchId);
    // Per customer over the scope's branches: open invoices, plus opening dues, less the
    // advances not yet used, never below 0 (as DatabaseManager::getCustomerDue).
    // With liveOnly, the condition on the rows of `alias` that keeps live customers only.
    const auto live = [liveOnly](const char* alias) {
        if (!liveOnly)
            return QString();
        return QStringLiteral(" AND TRIM(%1.customer_id) <> '' AND EXISTS (SELECT 1 FROM customers c "
                              "WHERE c.customer_id = %1.customer_id AND COALESCE(c.deleted_at,'') = '')")
            .arg(QLatin1String(alias));
    };
    // Leaves out balance rows that would add nothing: no opening due remaining and no advance
    // applied to it.
    const QString owing = QStringLiteral("(COALESCE(b.opening_balance,0) > COALESCE(b.opening_balance_paid,0) "
                                         "OR COALESCE(b.advance_applied,0) <> 0)");
    // A customer's advances count against her dues of every branch in the scope; what her
    // payments had put on invoices deleted since is among them (read off the few records
    // deletions wrote, each with its payment).
    const QString sql =
        QStringLiteral(
            "SELECT COALESCE(SUM(MAX(0, g.o + g.ob - MAX(0, g.a - g.p - g.ca))),0) FROM ("
            "SELECT customer_id, SUM(o) AS o, SUM(ob) AS ob, SUM(a) AS a, SUM(p) AS p, SUM(ca) AS ca FROM ("
            "SELECT d.customer_id AS customer_id, d.open_micro AS o, 0 AS ob, d.advance_micro AS a, "
            "d.applied_micro AS p, 0 AS ca FROM customer_due_sums d WHERE d.%1 "
            "UNION ALL SELECT COALESCE(customer_id,''), 0, "
            "CAST(ROUND(MAX(0, COALESCE(opening_balance,0) - COALESCE(opening_balance_paid,0)) * 1000000) AS INTEGER), "
            "0, 0, CAST(ROUND(MAX(0, COALESCE(advance_applied,0)) * 1000000) AS INTEGER) "
            "FROM customer_branch_balances b WHERE b.%1 AND %2 "
            "UNION ALL SELECT rp.partner_id, 0, 0, CAST(ROUND(-rs.paid_part * 1000000) AS INTEGER), 0, 0 "
            "FROM due_settlements rs JOIN partner_due_payments rp ON rp.sync_uid = rs.partner_due_uid "
            "WHERE rs.source = 'reversal' AND rs.partner_due_uid > '' AND rs.document_type = 'sale' "
            "AND substr(rs.sync_uid,1,4) IN ('rev-','reb-') AND rp.partner_type = 'customer' AND rp.%1) "
            "GROUP BY customer_id) g WHERE 1=1")
            .arg(scope, owing)
        + live("g");
    const std::optional<double> micro = dueScalar(db, sql, "the customers' dues");
    if (!micro)
        return std::nullopt;
    return *micro / 1000000.0;
}

// Sums each supplier's signed parts first and clamps at 0 afterwards, so credit with one supplier
// never reduces what is owed to another: 200 open, a return of 50 and an opening due of 30 give
// 180. Suppliers with no row in suppliers are left out.
std::optional<double> supplierPurchaseDueTotal(const QSqlDatabase& db, int branchId)
{
    if (!ready(db) || branchId < 0)
        return std::nullopt;
    const QString scope = branchScope(branchId);
    // Returns count against the supplier only where they name one of its purchases of their
    // branch, as the supplier dues do.
    const QString sql =
        QStringLiteral(
            "SELECT COALESCE(SUM(MAX(0, g.v)),0) FROM (SELECT supplier_id, SUM(v) AS v FROM ("
            "SELECT supplier_id, open_micro / 1000000.0 AS v FROM supplier_due_sums WHERE %1 "
            "UNION ALL SELECT r.supplier_id, -COALESCE(r.total_amount,0) FROM purchase_returns r WHERE %2 "
            "AND EXISTS (SELECT 1 FROM purchases p WHERE (p.purchase_id = r.purchase_invoice "
            "OR p.invoice_no = r.purchase_invoice) AND p.supplier_id = r.supplier_id AND p.branch_id = r.branch_id) "
            "UNION ALL SELECT supplier_id, MAX(0, COALESCE(opening_balance,0) - COALESCE(opening_balance_paid,0)) "
            "FROM supplier_branch_balances WHERE %1 "
            "UNION ALL SELECT supplier_id, due_amount FROM assets WHERE %1 AND due_amount > 0 "
            "UNION ALL SELECT supplier_id, due_amount FROM asset_additional_costs WHERE %1 AND due_amount > 0 "
            // What he holds of ours: his payments' shares of purchases deleted since, less
            // what of it went onto his purchases standing.
            "UNION ALL SELECT rp.partner_id, rs.paid_part FROM due_settlements rs JOIN partner_due_payments rp "
            "ON rp.sync_uid = rs.partner_due_uid WHERE rs.source = 'reversal' AND rs.partner_due_uid > '' "
            "AND rs.document_type = 'purchase' AND substr(rs.sync_uid,1,4) IN ('rev-','reb-') "
            "AND rp.partner_type = 'supplier' AND rp.%1 "
            "UNION ALL SELECT ap.supplier_id, ads.advance_part FROM due_settlements ads JOIN purchases ap "
            "ON ap.purchase_id = ads.document_id AND ap.branch_id = ads.branch_id "
            "WHERE ads.advance_part <> 0 AND ads.document_type = 'purchase' AND ads.%1"
            ") GROUP BY supplier_id) g WHERE TRIM(COALESCE(g.supplier_id,'')) <> '' "
            "AND EXISTS (SELECT 1 FROM suppliers s WHERE s.supplier_id = g.supplier_id)")
            .arg(scope, QString(scope).replace(QStringLiteral("branch_id"), QStringLiteral("r.branch_id")));
    // No division here, unlike the customers' total: the kept millionths were already turned into
    // currency units inside the query, to be added to the other tables' plain amounts.
    return dueScalar(db, sql, "the suppliers' dues");
}

} // namespace PartyDueSums
