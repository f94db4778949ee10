/*
 * Adds, edits, deactivates and deletes variants, and holds the permission, branch scope and price
 * helpers these writes share. The public record writes check the connection and the right to
 * write, open a TransactionGuard, run the matching Row method, commit, and only then emit
 * variantChanged. The Row methods do the SQL and leave undoing to that guard, so they must not be
 * run for a record write without one. Changes being applied from another device pass the branch
 * checks that local edits must meet. Prices given by a local edit are kept per branch, apart from
 * the variant's own row.
 */
#include "variant/variantservice.h"

#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "data/transactionguard.h"
#include "variant/variantschema.h"
#include "variant/variantservice_p.h"

#include <QSqlError>
#include <QSqlQuery>

namespace Variant {

namespace Detail {

bool fail(QString* err, const QString& message)
{
    if (err)
        *err = message;
    return false;
}

// Qt binds a null string as SQL NULL, which the NOT NULL size and colour columns refuse. A missing
// key gives such a null string, so it is turned into an empty one that is not null.
QString trimmedText(const QString& text)
{
    const QString trimmed = text.trimmed();
    return trimmed.isNull() ? QStringLiteral("") : trimmed;
}

QString textOf(const QVariantMap& record, const QString& key)
{
    return trimmedText(record.value(key).toString());
}

// Keeps the earliest message: a later failure does not overwrite the one that came first.
void noteFirst(QString* err, const QString& message)
{
    if (err && err->isEmpty())
        *err = message;
}

bool remoteApplying()
{
    return DatabaseManager::instance().remoteApplying();
}

int currentBranchId()
{
    return BranchContext::instance().branchId();
}

bool itemAssignedToCurrentBranch(int itemId)
{
    return DatabaseManager::instance().isItemAssignedToBranch(itemId, currentBranchId());
}

// A remote change passes whatever branch is selected, even in All Branches mode. A local one needs
// a single selected branch that the user may access.
bool allowVariantWrite(QString* err)
{
    const BranchContext& ctx = BranchContext::instance();
    const bool remote = remoteApplying();
    if (ctx.isAllBranches() && !remote)
        return fail(err, QStringLiteral("All Branches mode is read-only."));
    if (remote)
        return true;
    const int branch = ctx.branchId();
    if (branch <= 0 || !ctx.canAccessBranch(branch))
        return fail(err, QStringLiteral("Select an authorized branch before editing variants."));
    return true;
}

// Prices the record does not name keep their stored value. With 30 / 45 / 40 stored, a record
// holding only sale_price 50 leaves 30 / 50 / 40. On a first insert the missing ones are stored as
// NULL.
bool saveBranchPrices(QSqlDatabase db, int variantId, int branchId, const QVariantMap& record, QString* err)
{
    if (variantId <= 0 || branchId <= 0)
        return fail(err, QStringLiteral("Variant prices require a valid branch."));
    QSqlQuery q(db);
    q.prepare(QStringLiteral(
        "INSERT INTO item_variant_branch_prices (variant_id, branch_id, purchase_price, sale_price, "
        "wholesale_price, updated_at) VALUES (?,?,?,?,?,datetime('now','localtime')) "
        "ON CONFLICT(variant_id, branch_id) DO UPDATE SET "
        "purchase_price=COALESCE(excluded.purchase_price, purchase_price), "
        "sale_price=COALESCE(excluded.sale_price, sale_price), "
        "wholesale_price=COALESCE(excluded.wholesale_price, wholesale_price), "
        "updated_at=excluded.updated_at"));
    q.addBindValue(variantId);
    q.addBindValue(branchId);
    for (const char* key : {"purchase_price", "sale_price", "wholesale_price"}) {
        const QString k = QLatin1String(key);
        // An absent key is bound as a null of type double, which COALESCE in the upsert reads as
        // leaving that price alone. A key present with a null value has the same effect.
        q.addBindValue(record.contains(k) ? record.value(k) : QVariant(QMetaType::fromType<double>()));
    }
    if (!q.exec())
        return fail(err, q.lastError().text());
    return true;
}

// Callers have to look at allowed before using the rest. In All Branches mode only admin-like
// users are allowed, and branchId keeps its default because no single branch applies.
ReadScope readScope()
{
    const BranchContext& ctx = BranchContext::instance();
    ReadScope scope;
    if (ctx.isAllBranches()) {
        scope.allowed = ctx.isAdminLike();
        scope.all = true;
        return scope;
    }
    scope.branchId = ctx.branchId();
    scope.allowed = scope.branchId >= 1 && ctx.canAccessBranch(scope.branchId);
    return scope;
}

// Returns the condition and appends its value in one go, so the clause must be placed in the SQL
// at the point where binds has got to. The all-branches form covers active, undeleted branches and
// appends nothing. The alias is inserted as plain text and must be a name fixed in code.
QString scopeBranchClause(const ReadScope& scope, const QString& alias, QVariantList* binds)
{
    if (scope.all)
        return QStringLiteral(" AND %1.branch_id IN (SELECT id FROM branches WHERE status='Active' "
                              "AND (deleted_at IS NULL OR deleted_at=''))")
            .arg(alias);
    binds->append(scope.branchId);
    return QStringLiteral(" AND %1.branch_id=?").arg(alias);
}

} // namespace Detail

using namespace Detail;

namespace {

const QString kConnection = QStringLiteral("KestrovaConnection");
// Each record write runs under this savepoint (a transaction of its own when the caller
// holds none), so a refusal half-way leaves nothing of it.
const QString kRecordSavepoint = QStringLiteral("variant_record_write");

const QStringList& priceKeys()
{
    static const QStringList keys{QStringLiteral("purchase_price"), QStringLiteral("sale_price"),
                                  QStringLiteral("wholesale_price")};
    return keys;
}

// Asks whether a key is present, not what it holds, so a price of 0 counts as a price edit.
bool hasPriceKey(const QVariantMap& data)
{
    for (const QString& key : priceKeys()) {
        if (data.contains(key))
            return true;
    }
    return false;
}

// A failed attribute does not fail the record write, since no error is collected. Without an
// attributes map the loop does nothing, and attributes the map leaves out are not removed here.
void storeAttributes(VariantService& service, int variantId, const QVariantMap& data)
{
    const QVariantMap attributes = data.value(QStringLiteral("attributes")).toMap();
    for (auto it = attributes.cbegin(); it != attributes.cend(); ++it)
        service.setVariantAttribute(variantId, it.key(), it.value().toString(), nullptr);
}

} // namespace

VariantService& VariantService::instance()
{
    static VariantService service;
    return service;
}

VariantService::VariantService(QObject* parent)
    : QObject(parent)
{
}

VariantService::~VariantService() = default;

// Prefers the application's named connection, which Qt opens on request if it is closed, and falls
// back to the default connection when that one is not open.
QSqlDatabase VariantService::db() const
{
    QSqlDatabase named = QSqlDatabase::database(kConnection, true);
    if (named.isOpen())
        return named;
    return QSqlDatabase::database();
}

bool VariantService::initialize(QString* err)
{
    QSqlDatabase conn = db();
    if (!conn.isOpen())
        return fail(err, QStringLiteral("Database is not open"));
    return ensureSchema(conn, err);
}

bool VariantService::ensureReady(QString* err) const
{
    if (!db().isOpen())
        return fail(err, QStringLiteral("Database is not open"));
    return true;
}

// A bad id, an unknown product and a failed query all read as having no variants.
bool VariantService::itemHasVariants(int itemId) const
{
    if (itemId <= 0)
        return false;
    QSqlQuery q(db());
    q.prepare(QStringLiteral("SELECT has_variants FROM items WHERE id=?"));
    q.addBindValue(itemId);
    return q.exec() && q.next() && q.value(0).toInt() != 0;
}

// Writes the flag without a signal or permission check, so that it can also run inside a larger
// record write; those parts belong to the caller.
bool VariantService::setItemHasVariantsRow(int itemId, bool enabled, QString* err)
{
    QSqlDatabase conn = db();
    if (enabled && !remoteApplying()) {
        // Switching on hands the product's stock over to its variants; a legacy quantity
        // the variants do not hold would otherwise vanish from every figure.
        QSqlQuery q(conn);
        // Compares the product's stock in the current branch with the sum over all its variants
        // there, active or not and across warehouses. Missing rows count as 0, so a new product
        // passes with 0 against 0, while 5 in the branch and nothing in variants is refused.
        q.prepare(QStringLiteral(
            "SELECT COALESCE((SELECT qty FROM item_branch_stock WHERE item_id=? AND branch_id=?),0), "
            "COALESCE((SELECT SUM(s.quantity) FROM item_variant_stock s JOIN item_variants v "
            "ON v.id=s.variant_id WHERE v.item_id=? AND s.branch_id=?),0)"));
        const int branch = currentBranchId();
        q.addBindValue(itemId);
        q.addBindValue(branch);
        q.addBindValue(itemId);
        q.addBindValue(branch);
        if (!q.exec() || !q.next())
            return fail(err, q.lastError().text());
        if (qAbs(q.value(0).toDouble() - q.value(1).toDouble()) > kQtyTolerance)
            return fail(err, QStringLiteral("Existing branch stock does not match variant stock. Review the "
                                            "legacy quantity before enabling variants."));
    }
    QSqlQuery u(conn);
    u.prepare(QStringLiteral("UPDATE items SET has_variants=?, updated_at=datetime('now','localtime') WHERE id=?"));
    // Switching off reaches this point without the stock comparison, which guards only the step
    // that makes the variants the holders of the stock.
    u.addBindValue(enabled ? 1 : 0);
    u.addBindValue(itemId);
    if (!u.exec())
        return fail(err, u.lastError().text());
    return true;
}

// A single UPDATE does the work, so no guard is opened here, unlike in the record writes below.
bool VariantService::setItemHasVariants(int itemId, bool enabled, QString* err)
{
    if (!ensureReady(err) || !allowVariantWrite(err))
        return false;
    if (!setItemHasVariantsRow(itemId, enabled, err))
        return false;
    emit variantChanged(itemId);
    return true;
}

// Returns the new id, or 0 on failure. Several failures come after the INSERT, so the caller must
// roll back on 0 or a half-made variant would remain. The item id is taken as already checked by
// addVariant.
int VariantService::addVariantRow(const QVariantMap& data, QString* err)
{
    const int itemId = data.value(QStringLiteral("item_id")).toInt();
    const bool remote = remoteApplying();
    const QString size = textOf(data, QStringLiteral("size"));
    const QString color = textOf(data, QStringLiteral("color"));
    QString sku = textOf(data, QStringLiteral("sku"));
    QString barcode = textOf(data, QStringLiteral("barcode"));
    // Blank input counts as missing because the text was trimmed first: a SKU of two spaces gets a
    // suggested one.
    if (sku.isEmpty())
        sku = suggestVariantSku(itemId, size, color);
    if (barcode.isEmpty())
        barcode = generateVariantBarcode(itemId, size, color);

    QSqlDatabase conn = db();
    // The variant's own row starts from the product's prices, or from zeros when the product
    // cannot be read. Prices in data are not used for this row; for a local edit they go to the
    // branch prices further down.
    QVariant basePrices[3] = {0.0, 0.0, 0.0};
    QSqlQuery p(conn);
    p.prepare(QStringLiteral("SELECT purchase_price,sale_price,wholesale_price FROM items WHERE id=?"));
    p.addBindValue(itemId);
    if (p.exec() && p.next()) {
        for (int i = 0; i < 3; ++i)
            basePrices[i] = p.value(i).toDouble();
    }

    QSqlQuery ins(conn);
    ins.prepare(QStringLiteral(
        "INSERT INTO item_variants (item_id, sku, barcode, size, color, purchase_price, sale_price, "
        "wholesale_price, min_stock, image_path, is_active, sort_order) VALUES (?,?,?,?,?,?,?,?,?,?,?,?)"));
    // The values are bound by position and must follow the column list above, with the three base
    // prices between colour and min_stock.
    ins.addBindValue(itemId);
    ins.addBindValue(sku);
    ins.addBindValue(barcode);
    ins.addBindValue(size);
    ins.addBindValue(color);
    for (const QVariant& price : basePrices)
        ins.addBindValue(price);
    ins.addBindValue(data.value(QStringLiteral("min_stock"), 0.0).toDouble());
    ins.addBindValue(data.value(QStringLiteral("image_path"), QString()).toString());
    ins.addBindValue(data.value(QStringLiteral("is_active"), 1).toInt());
    ins.addBindValue(data.value(QStringLiteral("sort_order"), 0).toInt());
    // A SKU that is already taken, or a size and colour the product already has, is refused by the
    // unique keys and ends here with the database's message.
    if (!ins.exec()) {
        fail(err, ins.lastError().text());
        return 0;
    }
    // SQLite keeps the last insert id per connection, so it has to be read before the attributes
    // and prices insert rows of their own.
    const int variantId = ins.lastInsertId().toInt();

    // The new variant has no stock yet, so it adds nothing to the comparison made here. A product
    // that still holds stock outside its variants is refused, and the variant just inserted goes
    // with the rollback.
    if (!setItemHasVariantsRow(itemId, true, err))
        return 0;
    storeAttributes(*this, variantId, data);

    if (!remote && itemAssignedToCurrentBranch(itemId)) {
        QVariantMap prices;
        // Only the prices actually given are passed on. If none are, no branch price row is
        // written.
        for (const QString& key : priceKeys()) {
            if (data.contains(key))
                prices.insert(key, data.value(key));
        }
        if (!prices.isEmpty() && !saveBranchPrices(conn, variantId, currentBranchId(), prices, err))
            return 0;
    }
    // The outbox row commits or rolls back with the variant.
    DatabaseManager::instance().queueItemForSync(itemId, QString());
    return variantId;
}

// Returns the new variant's id, or 0 with the reason in err.
int VariantService::addVariant(const QVariantMap& data, QString* err)
{
    if (!ensureReady(err) || !allowVariantWrite(err))
        return 0;
    const int itemId = data.value(QStringLiteral("item_id")).toInt();
    if (itemId <= 0) {
        fail(err, QStringLiteral("item_id is required"));
        return 0;
    }
    // Variants are added from a branch that carries the product. A remote change is exempt,
    // because it does not depend on the branch this device has selected.
    if (!remoteApplying() && !itemAssignedToCurrentBranch(itemId)) {
        fail(err, QStringLiteral("Assign the product to the current branch before adding variants."));
        return 0;
    }

    TransactionGuard guard(db(), kRecordSavepoint);
    if (!guard.isActive()) {
        fail(err, guard.error());
        return 0;
    }
    const int variantId = addVariantRow(data, err);
    if (variantId <= 0)
        return 0;
    if (!guard.commit()) {
        fail(err, guard.error());
        return 0;
    }
    // Emitted after the commit, so a listener that reads the database at once finds the new
    // variant.
    emit variantChanged(itemId);
    return variantId;
}

// Needs a non-null itemId, which it fills as soon as the variant is found so the caller can name
// the product in its signal.
bool VariantService::updateVariantRow(int variantId, const QVariantMap& data, int* itemId, QString* err)
{
    QSqlDatabase conn = db();
    const bool remote = remoteApplying();
    const bool priced = hasPriceKey(data);

    QSqlQuery find(conn);
    find.prepare(QStringLiteral("SELECT item_id FROM item_variants WHERE id=?"));
    find.addBindValue(variantId);
    if (!find.exec() || !find.next()) {
        // Tells the two failures apart: a query that ran but found no row has an empty error text,
        // and gets the plain message instead.
        const QString text = find.lastError().text();
        return fail(err, text.isEmpty() ? QStringLiteral("Variant not found") : text);
    }
    *itemId = find.value(0).toInt();
    if (!remote && !itemAssignedToCurrentBranch(*itemId))
        return fail(err, QStringLiteral("Assign the product to the current branch before editing its variants."));

    QStringList sets;
    QVariantList values;
    // Only these keys reach the UPDATE, and their names are joined into the SQL as constants while
    // the values are bound. Other keys are ignored, so item_id cannot be changed this way and
    // prices take the separate path below.
    for (const char* key : {"sku", "barcode", "size", "color", "min_stock", "image_path", "is_active", "sort_order"}) {
        const QString k = QLatin1String(key);
        if (data.contains(k)) {
            sets << k + QStringLiteral("=?");
            values << data.value(k);
        }
    }
    // An attributes key is enough to go on, even when its map is empty. Only a record with no
    // usable key at all is refused.
    if (sets.isEmpty() && !data.contains(QStringLiteral("attributes")) && !priced)
        return fail(err, QStringLiteral("Nothing to update"));

    // Prices belong to one branch, so a local price edit needs a definite one that the user may
    // access and that carries the product. While a remote change is applied, prices in data are
    // not written here.
    if (priced && !remote) {
        const BranchContext& ctx = BranchContext::instance();
        const int branch = ctx.branchId();
        if (ctx.isAllBranches() || branch < 1 || !ctx.canAccessBranch(branch) || !itemAssignedToCurrentBranch(*itemId))
            return fail(err,
                        QStringLiteral("Variant price edits require an assigned, authorized current branch."));
        if (!saveBranchPrices(conn, variantId, branch, data, err))
            return false;
    }

    if (!sets.isEmpty()) {
        // Added after the check for an empty list, so the timestamp alone never counts as an edit.
        // A record with size and is_active gives "size=?, is_active=?, updated_at=...", with the
        // two values bound in that order and the id last.
        sets << QStringLiteral("updated_at=datetime('now','localtime')");
        QSqlQuery u(conn);
        u.prepare(QStringLiteral("UPDATE item_variants SET %1 WHERE id=?").arg(sets.join(QStringLiteral(", "))));
        for (const QVariant& v : std::as_const(values))
            u.addBindValue(v);
        u.addBindValue(variantId);
        if (!u.exec())
            return fail(err, u.lastError().text());
    }
    storeAttributes(*this, variantId, data);
    // Queued before the caller commits, so the sync entry is kept or dropped together with the
    // edit.
    DatabaseManager::instance().queueItemForSync(*itemId, QString());
    return true;
}

// Runs updateVariantRow under the guard; leaving before commit() gives up the branch prices and
// fields written so far together.
bool VariantService::updateVariant(int variantId, const QVariantMap& data, QString* err)
{
    if (!ensureReady(err) || variantId < 1)
        return false;
    if (!allowVariantWrite(err))
        return false;
    TransactionGuard guard(db(), kRecordSavepoint);
    if (!guard.isActive())
        return fail(err, guard.error());
    int itemId = 0;
    if (!updateVariantRow(variantId, data, &itemId, err))
        return false;
    if (!guard.commit())
        return fail(err, guard.error());
    emit variantChanged(itemId);
    return true;
}

// Deactivates rather than deletes: the row, its stock and the lines that name it stay. Going
// through updateVariant applies the same permission and branch checks as any edit.
bool VariantService::deleteVariant(int variantId, QString* err)
{
    return updateVariant(variantId, {{QStringLiteral("is_active"), 0}}, err);
}

// Removes the variant for good, provided none of the listed tables mentions it. The product's id
// is read before the deletes because the variant's row is what links the two. *cleared becomes
// true only when the product's variant flag was switched off as well.
bool VariantService::hardDeleteVariantRows(int variantId, int* itemId, bool* cleared, QString* err)
{
    QSqlDatabase conn = db();
    QSqlQuery q(conn);
    for (const char* table : {"sale_lines", "purchase_lines", "sale_return_items", "purchase_return_items",
                              "stock_movements"}) {
        // One matching row is enough to refuse, so the search stops at the first.
        q.prepare(QStringLiteral("SELECT 1 FROM %1 WHERE variant_id=? LIMIT 1").arg(QLatin1String(table)));
        q.addBindValue(variantId);
        if (q.exec() && q.next())
            return fail(err, QStringLiteral("Variant has transaction history and cannot be permanently deleted. "
                                            "Deactivate it instead."));
    }
    *itemId = getVariant(variantId).value(QStringLiteral("item_id")).toInt();
    if (!remoteApplying() && !itemAssignedToCurrentBranch(*itemId))
        return fail(err, QStringLiteral("Product is not assigned to the current branch."));

    // The rows that refer to the variant go before the variant itself, which holds whether or not
    // the connection enforces foreign keys.
    for (const char* sql : {"DELETE FROM item_variant_attributes WHERE variant_id=?",
                            "DELETE FROM item_variant_stock WHERE variant_id=?",
                            "DELETE FROM item_variants WHERE id=?"}) {
        q.prepare(QLatin1String(sql));
        q.addBindValue(variantId);
        if (!q.exec())
            return fail(err, q.lastError().text());
    }
    if (*itemId > 0) {
        // Runs after the deletes, so the variant's stock is already gone when the product's is
        // brought into line.
        syncParentItemStock(*itemId, nullptr);
        q.prepare(QStringLiteral("SELECT COUNT(*) FROM item_variants WHERE item_id=? AND is_active=1"));
        q.addBindValue(*itemId);
        // Counts active variants only: a product left with two deactivated ones still loses its
        // flag. Switching off needs no stock comparison, and a failure here leaves *cleared false
        // without failing the delete.
        if (q.exec() && q.next() && q.value(0).toInt() == 0)
            *cleared = setItemHasVariantsRow(*itemId, false, nullptr);
    }
    return true;
}

// A refusal inside hardDeleteVariantRows, such as existing history, returns before commit(), so
// nothing of the delete is kept.
bool VariantService::hardDeleteVariant(int variantId, QString* err)
{
    if (!ensureReady(err) || variantId <= 0)
        return false;
    if (!allowVariantWrite(err))
        return false;
    TransactionGuard guard(db(), kRecordSavepoint);
    if (!guard.isActive())
        return fail(err, guard.error());
    int itemId = 0;
    bool cleared = false;
    if (!hardDeleteVariantRows(variantId, &itemId, &cleared, err))
        return false;
    if (!guard.commit())
        return fail(err, guard.error());
    // The id is 0 when the variant was not found, and then there is no product to announce.
    if (itemId > 0) {
        if (cleared)
            emit variantChanged(itemId);
        emit variantChanged(itemId);
    }
    return true;
}

} // namespace Variant
