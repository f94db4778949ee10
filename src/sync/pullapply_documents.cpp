/*
 * Holds the look-ups and row writers used when pulled documents are stored locally, and registers
 * the function that applies each document group. Product, variant and customer look-ups first ask
 * the one shared batch of answers that a LookupBatch fills on construction and clears on
 * destruction, and query the database when the batch cannot answer. A pulled line is resolved in a
 * fixed order: the product of a matching variant, then the product by SKU, then by item code, with
 * a placeholder product as the last resort. Column names come from the local table or from the
 * fixed lists below, while values are bound. installPullAppliersDocuments connects the appliers
 * and column lists to PullFrame, so it has to run before rows are applied.
 */
#include "sync/pullapply_documents.h"

#include "data/databasemanager.h"
#include "data/jsonlists.h"
#include "data/postingreads.h"
#include "sync/pullapply_support.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QHash>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <cmath>

namespace PullApply {

namespace {

// Makes a table or column name usable as an SQL identifier, since names cannot be bound as values.
// An embedded quote is doubled, so a"b becomes "a""b" and cannot end the identifier early.
QString quoted(const QString& name)
{
    QString escaped = name;
    escaped.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

// Only the table's own columns, in table order.
QStringList knownColumns(const QString& table, const QVariantMap& values)
{
    // Walking the table's columns rather than the map drops pulled keys the table lacks. The
    // result is empty when nothing fits, which insertRow and updateRow treat differently.
    QStringList out;
    for (const QString& c : tableColumns(table)) {
        if (values.contains(c))
            out << c;
    }
    return out;
}

// What a LookupBatch read for the keys it was handed (see pullapply_support.h).
struct SkuFound
{
    // An id of 0 means none was found. The two read flags separate "looked and found none" from
    // "never looked", because the batch skips the later look-ups once an earlier one has named a
    // product.
    int variant = 0;
    int variantItem = 0;
    bool skuRead = false; // the product by SKU was read (no variant named a product)
    int bySku = 0;
    bool codeRead = false; // the product by item code was read (neither of the above found one)
    int byCode = 0;
};

// The answers are those of the moment the batch was built; rows written while it is on do not
// change them. A key missing from a hash says nothing about the database: it was not handed over
// or its query failed, so the caller must look it up itself.
struct BatchReads
{
    bool on = false;
    bool variantsNone = false; // the file holds no variant at all
    QHash<QString, SkuFound> skus;
    QHash<QString, bool> customers; // customer id -> a customer of that id is here
};

BatchReads& batchReads()
{
    // One instance serves the whole process and nothing here locks it, so a batch and the look-ups
    // it answers belong on the same thread.
    static BatchReads reads;
    return reads;
}

} // namespace

// Reads in a few statements what the lines and customers of many records would ask for one by one.
// The answers hold for as long as this object lives, so keep it in scope around the work that
// needs them.
LookupBatch::LookupBatch(const QStringList& skus, const QStringList& customerIds)
{
    BatchReads& reads = batchReads();
    if (reads.on)
        return; // an outer batch answers already
    // Only the batch that filled the shared answers may clear them. An inner batch leaves before
    // this line, and its end must not take the answers from the outer one.
    m_owner = true;
    reads = BatchReads();
    reads.on = true;
    const QSqlDatabase connection = db();
    {
        PostingReads::KeptStatement& q =
            PostingReads::query(connection, QStringLiteral("SELECT EXISTS(SELECT 1 FROM item_variants)"));
        // Unreadable: each variant is looked up on its own, as without a batch.
        reads.variantsNone = q.exec() && q.next() && q.value(0).toInt() == 0;
        // The statement stays prepared for the next use, so its read is ended explicitly instead
        // of by a destructor.
        q.finish();
    }
    QStringList keys;
    {
        QSet<QString> seen;
        for (const QString& sku : skus) {
            // Keys with outer spaces are left out because the single look-ups treat them
            // differently: findVariantBySku trims its SKU while findItemBySku takes it as given.
            // One batch row could not answer both, so such a key is looked up on its own.
            if (!sku.isEmpty() && sku == sku.trimmed() && !seen.contains(sku)) {
                seen.insert(sku);
                keys << sku;
            }
        }
    }
    if (!keys.isEmpty()) {
        // Each key's look-ups exactly as findVariantBySku, findItemBySku and the item-code
        // look-up make them one at a time, each only where the one before found nothing
        // (each step's result kept apart, so that no look-up is made twice).
        const QString variants = reads.variantsNone
            ? QStringLiteral("SELECT j.value AS k, NULL AS vid, NULL AS vitem, 1 AS needSku FROM json_each(?1) j")
            : QStringLiteral("SELECT j.value AS k, v.id AS vid, v.item_id AS vitem, COALESCE(v.item_id,0)<1 AS needSku "
                             "FROM json_each(?1) j LEFT JOIN item_variants v ON v.id=(SELECT id FROM item_variants "
                             "WHERE sku=j.value COLLATE NOCASE ORDER BY is_active DESC, id LIMIT 1)");
        // Follow one key: if it names a variant of product 7, needSku is 0 and neither product
        // look-up runs. If it names no variant but is the SKU of product 12, needSku is 1, sid is
        // 12, and the item-code look-up is skipped. Only when sid is also missing does the last
        // CASE read by item code.
        PostingReads::KeptStatement& q = PostingReads::query(
            connection,
            QStringLiteral("WITH a AS MATERIALIZED (") + variants
                + QStringLiteral("), b AS MATERIALIZED (SELECT k, vid, vitem, needSku, CASE WHEN needSku THEN "
                                 "(SELECT id FROM items WHERE sku=k COLLATE NOCASE LIMIT 1) END AS sid FROM a) "
                                 "SELECT k, vid, vitem, needSku, sid, needSku AND COALESCE(sid,0)<1, "
                                 "CASE WHEN needSku AND COALESCE(sid,0)<1 THEN "
                                 "(SELECT id FROM items WHERE item_code=k COLLATE NOCASE LIMIT 1) END FROM b"));
        // All keys travel as one JSON array in one bound value, so the statement text is the same
        // for one key or a thousand and the prepared statement can be reused.
        q.addBindValue(JsonLists::ofTexts(keys));
        // A failed query leaves the hash empty, which sends each later look-up to the database
        // instead of reporting products as missing.
        if (q.exec()) {
            while (q.next()) {
                SkuFound found;
                // A NULL variant id means no variant has this SKU, so both variant fields keep
                // their 0.
                if (!q.isNull(1)) {
                    found.variant = q.value(1).toInt();
                    found.variantItem = q.value(2).toInt();
                }
                found.skuRead = q.value(3).toInt() != 0;
                // NULL reads as 0, and a negative id is raised to 0, just as findItemBySku does
                // for a single read.
                found.bySku = std::max(q.value(4).toInt(), 0);
                found.codeRead = q.value(5).toInt() != 0;
                found.byCode = std::max(q.value(6).toInt(), 0);
                // Stored under the key exactly as handed over. The SQL ignores letter case but
                // this hash does not, so the same SKU in other letters misses here and is read on
                // its own.
                reads.skus.insert(q.value(0).toString(), found);
            }
        }
        q.finish();
    }
    QStringList ids;
    {
        // Ids are taken as they come, while resolveCustomerId trims before asking. A padded id
        // therefore never matches its batch entry and falls back to a single look-up.
        QSet<QString> seen;
        for (const QString& id : customerIds) {
            if (!id.isEmpty() && !seen.contains(id)) {
                seen.insert(id);
                ids << id;
            }
        }
    }
    // Each id gets an entry, true or false, so a customer who is not here is a known answer and
    // costs no second query.
    if (!ids.isEmpty()) {
        PostingReads::KeptStatement& q = PostingReads::query(
            connection, QStringLiteral("SELECT j.value, EXISTS(SELECT 1 FROM customers WHERE customer_id=j.value) "
                                       "FROM json_each(?) j"));
        q.addBindValue(JsonLists::ofTexts(ids));
        if (q.exec()) {
            while (q.next())
                reads.customers.insert(q.value(0).toString(), q.value(1).toInt() != 0);
        }
        q.finish();
    }
}

// Clearing also turns the batch off, so later look-ups read the database again and see rows
// written in the meantime.
LookupBatch::~LookupBatch()
{
    if (m_owner)
        batchReads() = BatchReads();
}

QSqlDatabase db()
{
    return DatabaseManager::instance().database();
}

QStringList tableColumns(const QString& table)
{
    return PullFrame::tableColumns(table);
}

// Runs one statement with its values bound by position, so binds must follow the order of the
// question marks. True means the statement ran, not that a row was changed. The error pointer may
// be null.
bool run(const QString& sql, const QVariantList& binds, QString* error)
{
    QSqlQuery q(db());
    if (!q.prepare(sql)) {
        if (error)
            *error = q.lastError().text();
        return false;
    }
    for (const QVariant& v : binds)
        q.addBindValue(v);
    if (!q.exec()) {
        if (error)
            *error = q.lastError().text();
        return false;
    }
    return true;
}

// The look-ups of a pull run once or twice for every record, from a few fixed texts: they
// stay prepared.
QVariant scalar(const QString& sql, const QVariantList& binds)
{
    PostingReads::KeptStatement& q = PostingReads::query(db(), sql);
    for (const QVariant& v : binds)
        q.addBindValue(v);
    // The value is copied out before finish ends the read. No row and a failed query both give an
    // invalid QVariant, which resolveParty relies on through isValid.
    const QVariant value = q.exec() && q.next() ? q.value(0) : QVariant();
    q.finish();
    return value;
}

// Inserts what the table can hold of the pulled values. Columns the map does not name are left out
// of the statement, so the database applies their defaults or its NOT NULL checks.
bool insertRow(const QString& table, const QVariantMap& values, QString* error)
{
    const QStringList columns = knownColumns(table, values);
    if (columns.isEmpty()) {
        if (error)
            *error = QStringLiteral("nothing of the pulled row fits table %1").arg(table);
        return false;
    }
    // The three lists grow together in one loop, which keeps each bound value under its own
    // column.
    QStringList names;
    QStringList marks;
    QVariantList binds;
    for (const QString& c : columns) {
        names << quoted(c);
        marks << QStringLiteral("?");
        binds << values.value(c);
    }
    return run(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                   .arg(quoted(table), names.join(QLatin1Char(',')), marks.join(QLatin1Char(','))),
               binds, error);
}

// Changes only the columns the values name. The key column is never rewritten, and having nothing
// else to set counts as success, unlike in insertRow. A key that matches no row also returns true.
bool updateRow(const QString& table, const QVariantMap& values, const QString& keyColumn, const QVariant& keyValue,
               QString* error)
{
    QStringList sets;
    QVariantList binds;
    for (const QString& c : knownColumns(table, values)) {
        if (c == keyColumn)
            continue;
        sets << quoted(c) + QStringLiteral("=?");
        binds << values.value(c);
    }
    if (sets.isEmpty())
        return true;
    // The key's question mark stands in the WHERE clause after all the SET columns, so its value
    // must be bound last.
    binds << keyValue;
    return run(QStringLiteral("UPDATE %1 SET %2 WHERE %3=?").arg(quoted(table), sets.join(QLatin1Char(',')), quoted(keyColumn)),
               binds, error);
}

bool upsert(const QString& table, const QString& identityColumn, const QString& identity, const QVariantMap& row,
            QString* error)
{
    return PullFrame::upsertBranchScopedRow(table, identityColumn, identity, row, error);
}

namespace {

// What a pulled row may write into each table the identity-keyed writer serves. Another
// device's account, warehouse, variant, expense, component and extra branch numbers name
// other rows here, so they are only listed where the applier puts the local one in first
// (a transaction's, an expense's, an installment collection's and a salary advance's account,
// a payroll item's payroll and the advance it recovers).
struct WritableTable
{
    const char* table;
    std::initializer_list<const char*> columns;
};

// A column added to one of these tables has to be listed here before a pulled value can reach it.
// storedRowMatches compares by the registered lists too, so an unlisted column is also ignored
// when a stored row is compared with a pulled one.
const WritableTable kWritable[] = {
    {"account_transactions",
     {"account_id", "transaction_time", "type", "description", "payment_method", "reference", "note", "debit",
      "credit", "added_by", "firestore_id", "sync_version", "branch_id", "link_of"}},
    {"expenses",
     {"title", "category", "amount", "expense_date", "payment_method", "notes", "account_id", "firestore_id",
      "created_at", "branch_id"}},
    {"assets",
     {"asset_code", "asset_name", "category", "brand", "model", "serial_number", "purchase_date", "purchase_price",
      "supplier_id", "location", "status", "image", "note", "created_at", "created_by", "branch_id", "due_amount",
      "initial_due"}},
    {"expiry_exchanges",
     {"exchange_no", "exchange_date", "customer_id", "customer_name", "customer_phone", "reason", "notes",
      "total_qty", "total_cost", "status", "created_by", "created_at", "cancelled_at", "total_new_qty",
      "branch_id"}},
    {"stock_adjustments",
     {"adjustment_no", "adjustment_date", "adj_type", "reason", "reference_no", "note", "total_qty", "total_value",
      "status", "created_by", "created_at", "reversed_at", "reversed_by", "sync_version", "branch_id"}},
    {"installment_contracts",
     {"contract_id", "contract_no", "sale_id", "customer_id", "customer_name", "customer_phone", "sale_total",
      "down_payment", "financed_principal", "interest_method", "annual_rate", "installment_count",
      "payment_frequency", "custom_interval_days", "total_interest", "total_obligation", "amount_paid",
      "outstanding", "contract_start_date", "first_due_date", "status", "notes", "created_by", "created_at",
      "updated_at", "confirmed_at", "items_json", "down_payment_method", "down_payment_posted", "branch_id"}},
    {"installment_agreements",
     {"agreement_id", "contract_id", "agreement_no", "agreement_date", "delivery_date", "daily_no",
      "applicant_name", "father_spouse_name", "nid_number", "service_number", "rank", "unit", "occupation",
      "designation", "mobile", "permanent_village", "permanent_post_office", "permanent_upazila",
      "permanent_district", "present_village", "present_post_office", "present_upazila", "present_district",
      "workplace_address", "account_number", "ledger_number", "product_snapshot_json", "financial_snapshot_json",
      "agreement_terms", "template_version", "version", "status", "created_at", "updated_at", "sync_version",
      "branch_id"}},
    {"installment_agreement_guarantors",
     {"guarantor_id", "agreement_id", "guarantor_type", "name", "father_spouse_name", "nid_number",
      "service_number", "rank", "unit", "occupation", "address", "mobile", "created_at", "updated_at",
      "sync_version", "branch_id"}},
    {"installment_schedule",
     {"schedule_id", "contract_id", "sequence_no", "due_date", "opening_principal", "principal_due",
      "interest_due", "amount_due", "amount_paid", "closing_principal", "status", "paid_at", "created_at",
      "branch_id"}},
    {"installment_payments",
     {"payment_id", "contract_id", "receipt_no", "payment_date", "amount", "payment_method", "reference_no",
      "notes", "status", "created_by", "created_at", "reversed_at", "reverse_of", "branch_id", "idempotency_key",
      "reversal_reference", "account_id", "sale_paid_delta"}},
    {"installment_payment_allocations",
     {"allocation_id", "payment_id", "schedule_id", "amount", "created_at", "branch_id"}},
    {"hr_employees",
     {"employee_id", "name", "phone", "department", "designation", "joining_date", "salary", "status",
      "created_at", "firestore_id"}},
    {"hr_employee_branches",
     {"assignment_id", "employee_id", "branch_id", "department", "designation", "joining_date", "salary",
      "status", "created_at", "updated_at"}},
    {"hr_attendance",
     {"employee_id", "employee_name", "attendance_date", "check_in", "check_out", "status", "created_at",
      "firestore_id", "branch_id"}},
    {"hr_payroll",
     {"employee_id", "employee_name", "month", "basic_salary", "allowance", "deduction", "advance", "net_salary",
      "payment_status", "payment_account", "created_at", "payment_method", "paid_at", "payment_reference",
      "absent_days", "absent_deduction", "working_days", "firestore_id", "branch_id", "payment_reversed_at",
      "payment_reversal_reference", "advances_returned_at", "payment_uid", "made_uid"}},
    {"hr_salary_components",
     {"name", "component_type", "calculation_type", "value", "scope_type", "designation", "employee_id",
      "is_active", "created_at", "firestore_id", "branch_id"}},
    {"hr_salary_advances",
     {"employee_id", "amount", "apply_month", "status", "note", "remaining_amount", "installment_count",
      "installment_amount", "recovered_amount", "created_at", "payment_method", "payment_reference",
      "firestore_id", "branch_id", "disbursement_status", "paid_at", "reversed_at", "payment_account_id"}},
    {"hr_payroll_items",
     {"payroll_id", "component_id", "component_name", "component_type", "calculation_type", "value", "amount",
      "firestore_id", "branch_id", "made_uid", "advance_uid"}},
    {"hr_salary_history",
     {"employee_id", "payroll_id", "month", "basic_salary", "gross_salary", "allowance", "deduction", "advance",
      "net_salary", "payment_status", "payment_method", "payment_account", "payment_reference", "paid_at",
      "snapshot_json", "created_at", "firestore_id", "absent_days", "absent_deduction", "branch_id", "made_uid"}},
    {"hr_holidays", {"holiday_date", "name", "created_at", "firestore_id"}},
    {"hr_leaves",
     {"employee_id", "employee_name", "from_date", "to_date", "reason", "firestore_id", "created_at", "branch_id",
      "status", "approved_by", "approved_at", "made_uid"}},
};

} // namespace

// Hands the lists above to PullFrame, keyed by table name. storedRowMatches finds no columns for a
// table that has none registered and then answers false.
void registerWritableColumns()
{
    for (const WritableTable& entry : kWritable) {
        QStringList columns;
        columns.reserve(int(entry.columns.size()));
        for (const char* column : entry.columns)
            columns << QLatin1String(column);
        PullFrame::setWritableColumns(QLatin1String(entry.table), columns);
    }
}

// Tells whether the stored row already holds every writable value the pulled row carries. Columns
// the pulled row lacks are not compared. False also covers a missing row, a failed query and
// nothing to compare, so it means "not shown to be equal" rather than "different".
bool storedRowMatches(const QString& table, const QString& identityColumn, const QString& identity,
                      const QVariantMap& row)
{
    QStringList columns;
    for (const QString& c : PullFrame::writableColumns(table)) {
        if (row.contains(c) && c != identityColumn)
            columns << c;
    }
    if (identity.isEmpty() || columns.isEmpty())
        return false;
    QStringList names;
    for (const QString& c : columns)
        names << quoted(c);
    QSqlQuery q(db());
    if (!q.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE %3=? LIMIT 1")
                       .arg(names.join(QLatin1Char(',')), quoted(table), quoted(identityColumn))))
        return false;
    q.addBindValue(identity);
    if (!q.exec() || !q.next())
        return false;
    // The select list was built from the same columns in the same order, so index i names the same
    // column on both sides.
    for (int i = 0; i < columns.size(); ++i) {
        const QVariant stored = q.value(i);
        const QVariant pulled = row.value(columns.at(i));
        // NULL equals only NULL. A stored NULL against a pulled 0 is a difference, although both
        // would convert to the same number below.
        if (stored.isNull() || pulled.isNull()) {
            if (stored.isNull() != pulled.isNull())
                return false;
            continue;
        }
        // Numbers may arrive as text, so the stored type decides how to compare. A stored 12.5
        // equals a pulled "12.50" as a number, but a text column holding "12.5" differs from
        // "12.50".
        const bool storedNumber = stored.typeId() == QMetaType::Double || stored.typeId() == QMetaType::LongLong
            || stored.typeId() == QMetaType::Int;
        bool pulledNumber = false;
        const double pulledValue = pulled.toString().toDouble(&pulledNumber);
        if (storedNumber && pulledNumber) {
            // The small tolerance absorbs floating-point noise from conversion, so that it does
            // not count as a change.
            if (std::fabs(stored.toDouble() - pulledValue) > 1e-9)
                return false;
        } else if (stored.toString() != pulled.toString()) {
            return false;
        }
    }
    return true;
}

// A missing key and a value of spaces both come back as an empty string, so callers need only one
// isEmpty test.
QString text(const QVariantMap& row, const char* key)
{
    return row.value(QLatin1String(key)).toString().trimmed();
}

// Collects the elements that are records and skips the others. With three elements, one of them
// plain text, two lines are returned and complete is false. An absent, empty or non-list value
// also gives false, so a caller can tell a whole set of lines from a partial one.
QList<QVariantMap> lineRecords(const QVariantMap& row, const char* key, bool* complete)
{
    QList<QVariantMap> lines;
    bool all = true;
    const QVariant value = row.value(QLatin1String(key));
    const QVariantList list = value.toList();
    for (const QVariant& element : list) {
        if (element.typeId() != QMetaType::QVariantMap) {
            all = false;
            continue;
        }
        lines << element.toMap();
    }
    if (complete)
        *complete = all && !lines.isEmpty();
    return lines;
}

int findItemBySku(const QString& sku)
{
    if (sku.isEmpty())
        return 0;
    // The batch may know this key and still not have read the product by SKU, because a variant
    // had already named one. Then skuRead is false and the query below must answer, or an existing
    // product would be reported as missing.
    if (const BatchReads& reads = batchReads(); reads.on) {
        const auto found = reads.skus.constFind(sku);
        if (found != reads.skus.cend() && found->skuRead)
            return found->bySku;
    }
    return std::max(scalar(QStringLiteral("SELECT id FROM items WHERE sku=? COLLATE NOCASE LIMIT 1"), {sku}).toInt(), 0);
}

// Returns the variant's id, or 0. itemId is written only when a variant is found, so the caller
// must set it to 0 beforehand. It can also come back as 0 when the variant names no product.
int findVariantBySku(const QString& sku, int* itemId)
{
    if (sku.trimmed().isEmpty())
        return 0;
    if (const BatchReads& reads = batchReads(); reads.on) {
        if (reads.variantsNone)
            return 0;
        const auto found = reads.skus.constFind(sku.trimmed());
        if (found != reads.skus.cend()) {
            if (found->variant > 0 && itemId)
                *itemId = found->variantItem;
            return found->variant;
        }
    }
    // A file without variants answers at once: the look-up below sorts what it finds in a
    // table of its own, which costs a pulled line more than the rest of its look-ups.
    {
        PostingReads::KeptStatement& any =
            PostingReads::query(db(), QStringLiteral("SELECT EXISTS(SELECT 1 FROM item_variants)"));
        // A failed read leaves this false, so the real look-up is still tried.
        const bool none = any.exec() && any.next() && any.value(0).toInt() == 0;
        any.finish();
        if (none)
            return 0;
    }
    // Asked for twice a pulled line: kept prepared, as the other look-ups.
    PostingReads::KeptStatement& q = PostingReads::query(
        db(), QStringLiteral("SELECT id, item_id FROM item_variants WHERE sku=? COLLATE NOCASE ORDER BY is_active DESC, id "
                             "LIMIT 1"));
    q.addBindValue(sku.trimmed());
    int variant = 0;
    if (q.exec() && q.next()) {
        variant = q.value(0).toInt();
        if (itemId)
            *itemId = q.value(1).toInt();
    }
    q.finish();
    return variant;
}

namespace {

// The product whose item code is `code`, in any letter case; 0 when none.
int findItemByCode(const QString& code)
{
    // As with the SKU, a batch entry counts only if the item code was really read for it;
    // otherwise the database is asked.
    if (const BatchReads& reads = batchReads(); reads.on) {
        const auto found = reads.skus.constFind(code);
        if (found != reads.skus.cend() && found->codeRead)
            return found->byCode;
    }
    return scalar(QStringLiteral("SELECT id FROM items WHERE item_code=? COLLATE NOCASE LIMIT 1"), {code}).toInt();
}

} // namespace

// Sets the line's variant_id to this device's variant. The line's item_id must already be the
// local product, because a variant is accepted only when it belongs to that product.
void placeLineVariant(QVariantMap& line)
{
    int item = 0;
    const int variant = findVariantBySku(text(line, "sku"), &item);
    const int lineItem = line.value(QStringLiteral("item_id")).toInt();
    if (variant > 0 && item == lineItem) {
        line.insert(QStringLiteral("variant_id"), variant);
        return;
    }
    // The sales form names a size and colour's product by the product's own SKU and the
    // variant by its size and colour, which every device knows it by (never by its local id).
    const QString size = text(line, "variant_size");
    const QString color = text(line, "variant_color");
    if (lineItem > 0 && (!size.isEmpty() || !color.isEmpty())) {
        // Both size and colour must match, and a missing one counts as empty. A line with size M
        // and no colour matches a variant of size M whose colour is NULL or '', but not M in red.
        // Active variants win, then the lowest id.
        PostingReads::KeptStatement& q = PostingReads::query(
            db(), QStringLiteral("SELECT id FROM item_variants WHERE item_id=? AND COALESCE(size,'')=? COLLATE NOCASE "
                                 "AND COALESCE(color,'')=? COLLATE NOCASE ORDER BY is_active DESC, id LIMIT 1"));
        q.addBindValue(lineItem);
        q.addBindValue(size);
        q.addBindValue(color);
        const int found = q.exec() && q.next() ? q.value(0).toInt() : 0;
        q.finish();
        if (found > 0) {
            line.insert(QStringLiteral("variant_id"), found);
            return;
        }
    }
    // Any variant_id still on the line was not matched here and may name another row on this
    // device, so it is removed rather than kept.
    line.remove(QStringLiteral("variant_id"));
}

// Finds the local product for a line by its SKU text without changing the line or creating
// anything. Returns 0 when the SKU is empty or nothing matches.
int findLocalItem(const QVariantMap& line)
{
    const QString sku = text(line, "sku");
    if (sku.isEmpty())
        return 0;
    // A size and colour line names its variant; its product is the variant's, never a
    // product of the variant's own.
    int id = 0;
    findVariantBySku(sku, &id);
    if (id > 0)
        return id;
    // Both columns are indexed without regard to case.
    id = findItemBySku(sku);
    if (id < 1)
        id = findItemByCode(sku);
    return std::max(id, 0);
}

// Builds a repeatable SKU for a line that has none. For kind K and document D5 it is K-D5-
// followed by eight hex digits from the name. The same document pulled again gives the same SKU
// and so finds the product made the first time. Without a name or document id it is empty, which
// findItemBySku answers with 0.
QString placeholderSku(const char* kind, const QString& documentId, const QVariantMap& line)
{
    const QString name = text(line, "item_name");
    if (name.isEmpty() || documentId.trimmed().isEmpty())
        return QString();
    // The name is lowered before hashing, so a change of letter case alone does not lead to a
    // second placeholder. Lines of one document with the same name share one SKU.
    const QByteArray digest = QCryptographicHash::hash(name.toLower().toUtf8(), QCryptographicHash::Sha1).toHex();
    return QStringLiteral("%1-%2-%3")
        .arg(QLatin1String(kind), documentId.trimmed(), QString::fromLatin1(digest.left(8)).toUpper());
}

// The placeholder is tried only for a line without a SKU. A SKU that finds nothing gives 0, even
// if a placeholder product exists.
int findLineItem(const QVariantMap& line, const QString& placeholder)
{
    if (!text(line, "sku").isEmpty())
        return findLocalItem(line);
    return findItemBySku(placeholder);
}

// Writes the local product and variant into the line and returns the product id. On 0 the line
// keeps whatever item_id it came with, so the caller must go by the returned value. A SKU naming
// variant 31 of product 7 sets item_id 7 and variant_id 31; a SKU naming product 7 itself, with
// size M, goes on to placeLineVariant.
int placeLineItem(QVariantMap& line, const char* kind, const QString& documentId)
{
    const QString sku = text(line, "sku");
    int item = 0;
    int variant = 0;
    int variantItem = 0;
    if (sku.isEmpty()) {
        item = findItemBySku(placeholderSku(kind, documentId, line));
    } else {
        // The look-ups of findLocalItem, the variant's read kept for the line's variant.
        variant = findVariantBySku(sku, &variantItem);
        item = variantItem;
        if (item < 1)
            item = findItemBySku(sku);
        if (item < 1)
            item = findItemByCode(sku);
    }
    item = std::max(item, 0);
    // This has to come before the variant test, which compares the variant's product with the
    // line's item_id and would otherwise compare it with the id that arrived.
    if (item >= 1)
        line.insert(QStringLiteral("item_id"), item);
    // As placeLineVariant: the variant only when it is of the line's product.
    if (variant > 0 && variantItem == line.value(QStringLiteral("item_id")).toInt())
        line.insert(QStringLiteral("variant_id"), variant);
    else if (item >= 1 && (!text(line, "variant_size").isEmpty() || !text(line, "variant_color").isEmpty()))
        placeLineVariant(line);
    else
        line.remove(QStringLiteral("variant_id"));
    return item;
}

// Returns an existing product when there is one, so applying the same line again does not add
// another. Otherwise it creates one from the line's name and prices. Returns 0 if the name is
// missing, no SKU is available or the insert fails.
int resolveOrCreateLineItem(const QVariantMap& line, const QString& placeholder)
{
    int id = findLineItem(line, placeholder);
    if (id > 0)
        return id;
    QString sku = text(line, "sku");
    // The line's own SKU is preferred for the new product, because findLineItem searches by that
    // SKU the next time and uses the placeholder only when there is none.
    if (sku.isEmpty())
        sku = placeholder;
    const QString name = text(line, "item_name");
    if (name.isEmpty() || sku.isEmpty())
        return 0;
    // The product starts with no opening quantity and without serial tracking, so creating it adds
    // no stock by itself. A price absent from the line becomes 0.
    const QVariantMap product{{QStringLiteral("name"), name},
                              {QStringLiteral("sku"), sku},
                              {QStringLiteral("item_type"), QStringLiteral("Product")},
                              {QStringLiteral("track_serial"), 0},
                              {QStringLiteral("opening_qty"), 0},
                              {QStringLiteral("sale_price"), line.value(QStringLiteral("unit_price")).toDouble()},
                              {QStringLiteral("purchase_price"), line.value(QStringLiteral("unit_cost")).toDouble()}};
    QString err;
    id = DatabaseManager::instance().addItem(product, {}, &err);
    if (id >= 1)
        qWarning() << "[SYNC PULL] Created placeholder product for missing item" << sku << name;
    else
        qWarning() << "[SYNC PULL] Could not create placeholder product" << sku << err;
    return std::max(id, 0);
}

// Reduces a set of lines to one text, so two sets can be compared for equal content. Item 7,
// quantity 2, total 100, price 50 and serials A,B give 7|2.000|100.00|50.00|A,B. The fixed
// decimals make 2 and 2.0 equal. The item_id is part of it, so both sets must already carry local
// ids.
QString saleLinesSignature(const QList<QVariantMap>& lines)
{
    QStringList parts;
    parts.reserve(lines.size());
    for (const QVariantMap& line : lines) {
        // Empty parts are dropped, so "A,,B," and "A,B" give the same text. The order of the
        // serials still counts.
        const QStringList serials =
            line.value(QStringLiteral("serial_no")).toString().split(QLatin1Char(','), Qt::SkipEmptyParts);
        parts << QStringLiteral("%1|%2|%3|%4|%5")
                     .arg(line.value(QStringLiteral("item_id")).toInt())
                     .arg(line.value(QStringLiteral("qty")).toDouble(), 0, 'f', 3)
                     .arg(line.value(QStringLiteral("line_total")).toDouble(), 0, 'f', 2)
                     .arg(line.value(QStringLiteral("unit_price")).toDouble(), 0, 'f', 2)
                     .arg(serials.join(QLatin1Char(',')));
    }
    // Sorting makes the order of the lines irrelevant. Repeated lines stay in, so two equal lines
    // do not match a single one.
    std::sort(parts.begin(), parts.end());
    return parts.join(QLatin1Char(';'));
}

namespace {

// Finds the local party by id first and by phone second, and returns its local id or an empty
// string. The table and column names go straight into the SQL text, so they must be fixed names
// from the code, never pulled data.
QString resolveParty(const char* table, const char* idColumn, const QString& id, const QString& phone)
{
    // Two flags are needed for three cases: the batch did not read this id, read it and found it,
    // or read it and found nothing. Only the first case needs a query; the last goes straight on
    // to the phone.
    bool idKnown = false;
    bool idHere = false;
    if (const BatchReads& reads = batchReads(); reads.on && !id.isEmpty() && qstrcmp(table, "customers") == 0) {
        const auto found = reads.customers.constFind(id);
        idKnown = found != reads.customers.cend();
        idHere = idKnown && *found;
    }
    if (!id.isEmpty()
        && (idKnown ? idHere
                    : scalar(QStringLiteral("SELECT 1 FROM %1 WHERE %2=? LIMIT 1")
                                 .arg(QLatin1String(table), QLatin1String(idColumn)),
                             {id})
                          .isValid()))
        return id;
    // Without this test a record with no phone would still cost a query that cannot match, since
    // the SQL excludes empty phones.
    if (phone.trimmed().isEmpty())
        return QString();
    // Here %1 is the table and %2 the id column, although %2 comes first in the text. No match
    // gives an invalid value, which becomes an empty string.
    return scalar(QStringLiteral("SELECT %2 FROM %1 WHERE phone=? AND phone<>'' LIMIT 1")
                      .arg(QLatin1String(table), QLatin1String(idColumn)),
                  {phone.trimmed()})
        .toString();
}

} // namespace

// The id is trimmed here because resolveParty compares it as given and returns it unchanged on a
// match.
QString resolveCustomerId(const QString& customerId, const QString& phone)
{
    return resolveParty("customers", "customer_id", customerId.trimmed(), phone);
}

// Supplier ids are not part of a batch, so each one is queried.
QString resolveSupplierId(const QString& supplierId, const QString& phone)
{
    return resolveParty("suppliers", "supplier_id", supplierId.trimmed(), phone);
}

} // namespace PullApply

// Connects each document group to its applier. A new group needs a line in this table before its
// rows can reach a function from here.
void installPullAppliersDocuments()
{
    using PullFrame::Applier;
    using namespace PullApply;
    const struct
    {
        Applier group;
        PullFrame::RowResult (*fn)(PullFrame::RowContext&);
    } table[] = {
        {Applier::Quotations, &applyQuotation},
        {Applier::SaleOrders, &applySaleOrder},
        {Applier::PurchaseOrders, &applyPurchaseOrder},
        {Applier::Purchases, &applyPurchase},
        {Applier::Sales, &applySale},
        {Applier::SaleReturns, &applySaleReturn},
        {Applier::PurchaseReturns, &applyPurchaseReturn},
        {Applier::StockAdjustments, &applyStockAdjustment},
        {Applier::Accounts, &applyAccount},
        {Applier::AccountTransactions, &applyAccountTransaction},
        {Applier::Hr, &applyHr},
        {Applier::Installments, &applyInstallment},
        {Applier::Expenses, &applyExpense},
        {Applier::Assets, &applyAsset},
        {Applier::Rma, &applyRma},
        {Applier::ExpiryExchanges, &applyExpiryExchange},
        {Applier::Jobs, &applyJob},
        {Applier::Devices, &applyDevice},
        {Applier::Technicians, &applyTechnician},
    };
    for (const auto& entry : table)
        PullFrame::setApplier(entry.group, entry.fn);
    // Sales are registered twice: applySale for a single row in the table above, and
    // applySalesTogether for many at once. A change to how a sale is stored has to consider both.
    PullFrame::setManyApplier(Applier::Sales, &applySalesTogether);
    registerWritableColumns();
}
