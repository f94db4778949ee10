/*
 * Serves the phone's product CSV template and import, and the product search behind printed
 * labels. An import turns the user's rights into options, runs the importer under them and
 * reshapes its summary into the reply. The template goes to the first free file name in Downloads.
 * The label search needs one usable branch, then runs a query for plain products and a query for
 * variants and appends the second list to the first, which works because both select the same
 * column names.
 */
#include "companion/mobilebridge.h"

#include "auth/rolemanager.h"
#include "companion/mobilequery.h"
#include "data/branches/branchcontext.h"
#include "data/catalogue/productcsv.h"
#include "data/databasemanager.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

constexpr int kMostLabelRows = 500;
// Enough numbered copies for any real Downloads folder; past it the save is refused
// rather than overwriting one.
constexpr int kMostTemplateCopies = 999;

const QString kTemplateBaseName = QStringLiteral("Sample_Product_Import_Template");

// The template's name, or "… (2).csv", "… (3).csv" when the user already has one there,
// perhaps half filled in.
QString freeTemplatePath(const QDir& folder)
{
    // Numbering starts at 2 and the first free number wins, so with the plain file and copy 3
    // present the result is copy 2. The caller must test for an empty path, which means no name
    // was free.
    const QString first = folder.filePath(kTemplateBaseName + QStringLiteral(".csv"));
    if (!QFileInfo::exists(first))
        return first;
    for (int copy = 2; copy <= kMostTemplateCopies; ++copy) {
        const QString candidate = folder.filePath(QStringLiteral("%1 (%2).csv").arg(kTemplateBaseName).arg(copy));
        if (!QFileInfo::exists(candidate))
            return candidate;
    }
    return {};
}

// Unit names as a label prints them: the short name, else the name.
const QString kLabelUnits = QStringLiteral(
    " LEFT JOIN units u ON u.id=i.unit_id LEFT JOIN units u2 ON u2.id=i.secondary_unit_id");
// Both queries paste this into the middle of their column list, so it starts and ends without a
// comma and relies on the aliases i, u and u2. A short name of spaces becomes NULL and falls
// through to the full name.
const QString kLabelUnitColumns = QStringLiteral(
    "i.item_code AS item_code, i.item_type AS item_type, "
    "COALESCE(NULLIF(TRIM(u.short_name),''), u.name, '') AS unit_short, i.conversion_rate AS conversion_rate, "
    "COALESCE(NULLIF(TRIM(u2.short_name),''), u2.name, '') AS secondary_unit_short");

} // namespace

QString MobileBridge::saveProductTemplateCsv()
{
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (downloads.isEmpty() || !QDir().mkpath(downloads)) {
        setError(QStringLiteral("Downloads folder is unavailable."));
        return {};
    }
    const QString path = freeTemplatePath(QDir(downloads));
    if (path.isEmpty()) {
        setError(QStringLiteral("Too many product templates in Downloads: remove some and try again."));
        return {};
    }
    const QString error = ProductCsv::writeTemplate(path);
    if (!error.isEmpty()) {
        setError(error);
        return {};
    }
    return path;
}

// Either right is enough to return true, and the options carry which one is held: a user with edit
// alone goes on with mayAdd false. The refusal map is written only when the result is false.
bool MobileBridge::productImportOptions(ProductCsv::ImportOptions* options, QVariantMap* refusal)
{
    RoleManager& roles = RoleManager::instance();
    options->mayAdd = roles.hasPermission(QStringLiteral("inventory.create"));
    options->mayUpdate = roles.hasPermission(QStringLiteral("inventory.edit"));
    if (options->mayAdd || options->mayUpdate)
        return true;
    const QString why = QStringLiteral("You do not have permission to import products.");
    setError(why);
    *refusal = {{QStringLiteral("message"), why},
                {QStringLiteral("imported"), 0},
                {QStringLiteral("updated"), 0},
                {QStringLiteral("failed"), 0}};
    return false;
}

QVariantMap MobileBridge::importProductsCsv(const QString& path)
{
    ProductCsv::ImportOptions options;
    QVariantMap refusal;
    if (!productImportOptions(&options, &refusal))
        return refusal;
    // A file with a bad row leaves the catalogue as it was: the phone has no second
    // question to ask, and the message names the rows to mend before importing again.
    return productImportAnswer(ProductCsv::importFile(path, options));
}

QVariantMap MobileBridge::productImportAnswer(const QVariantMap& summary)
{
    // A missing key reads as 0 or empty text. A summary of success 12, updated 3, failed 0 returns
    // imported 12 and updated 3, and leaves the last error untouched.
    const int failed = summary.value(QStringLiteral("failed")).toInt();
    const QString message = summary.value(QStringLiteral("message")).toString();
    if (failed > 0)
        setError(message);
    return {{QStringLiteral("message"), message},
            {QStringLiteral("imported"), summary.value(QStringLiteral("success")).toInt()},
            {QStringLiteral("updated"), summary.value(QStringLiteral("updated")).toInt()},
            {QStringLiteral("failed"), failed}};
}

QVariantList MobileBridge::labelPrintItems(const QString& search, int limit)
{
    DatabaseManager& dm = DatabaseManager::instance();
    QSqlDatabase db = dm.database();
    if (!db.isOpen()) {
        setError(QStringLiteral("Database is not open."));
        return {};
    }
    const QString text = search.trimmed();
    const QString pattern = QLatin1Char('%') + text + QLatin1Char('%');
    // A limit of 0 becomes 1 and 900 becomes 500. Each query takes it separately, so 50 can give
    // 50 plain rows followed by 50 variant rows.
    const int rows = qBound(1, limit, kMostLabelRows);
    const int branch = dm.currentBranchId();
    BranchContext& ctx = BranchContext::instance();
    // Price and stock are read for one branch, so the all-branches view has no single id to bind
    // below.
    if (branch <= 0 || ctx.isAllBranches() || !ctx.canAccessBranch(branch)) {
        setError(QStringLiteral("Select an authorized branch before searching products."));
        return {};
    }

    // The inner join on item_branches leaves out products with no row for this branch, while the
    // left join keeps those without a stock row, at stock 0. An empty search text switches the
    // whole filter off through ?=''.
    const QString plainSql =
        QStringLiteral("SELECT i.id AS id, i.name AS name, i.sku AS sku, "
                       "COALESCE(ib.sale_price, i.sale_price, 0) AS price, COALESCE(bs.qty, 0) AS stock, "
                       "CASE WHEN TRIM(COALESCE(i.barcode,''))='' THEN i.sku ELSE TRIM(i.barcode) END AS barcode, ")
        + kLabelUnitColumns
        + QStringLiteral(", 0 AS variant_id, '' AS size, '' AS color, COALESCE(i.has_variants, 0) AS has_variants "
                         "FROM items i JOIN item_branches ib ON ib.item_id=i.id AND ib.branch_id=? "
                         "LEFT JOIN item_branch_stock bs ON bs.item_id=i.id AND bs.branch_id=?")
        + kLabelUnits
        + QStringLiteral(" WHERE i.is_active=1 AND COALESCE(i.item_type,'')<>'Service' "
                         "AND COALESCE(i.has_variants, 0)=0 "
                         "AND (?='' OR i.name LIKE ? OR i.sku LIKE ? OR i.barcode LIKE ? OR i.item_code LIKE ?) "
                         "ORDER BY i.name COLLATE NOCASE LIMIT ?");
    // The price is the first that is not NULL among the variant's branch price, the product's
    // branch price and the variant's own: NULL, 120 and 100 give 120. Stock is a summed subquery,
    // so several stock rows for one variant do not multiply the label rows.
    const QString variantSql =
        QStringLiteral("SELECT i.id AS id, i.name AS name, v.sku AS sku, "
                       "COALESCE(vp.sale_price, ib.sale_price, v.sale_price, 0) AS price, "
                       "COALESCE((SELECT SUM(vs.quantity) FROM item_variant_stock vs "
                       "WHERE vs.variant_id=v.id AND vs.branch_id=?), 0) AS stock, "
                       "CASE WHEN TRIM(COALESCE(v.barcode,''))='' THEN v.sku ELSE TRIM(v.barcode) END AS barcode, ")
        + kLabelUnitColumns
        + QStringLiteral(", v.id AS variant_id, v.size AS size, v.color AS color, 1 AS has_variants "
                         "FROM item_variants v JOIN items i ON i.id=v.item_id "
                         "JOIN item_branches ib ON ib.item_id=i.id AND ib.branch_id=? "
                         "LEFT JOIN item_variant_branch_prices vp ON vp.variant_id=v.id AND vp.branch_id=?")
        + kLabelUnits
        + QStringLiteral(" WHERE v.is_active=1 AND i.is_active=1 AND COALESCE(i.item_type,'')<>'Service' "
                         "AND (?='' OR i.name LIKE ? OR v.sku LIKE ? OR v.barcode LIKE ? OR i.sku LIKE ?) "
                         "ORDER BY i.name COLLATE NOCASE, v.size, v.color LIMIT ?");

    QString ignored;
    // Values bind by position, in the order the question marks stand in the SQL: two branch ids
    // for the joins, the text, four patterns, the limit. Both sides must change together.
    QVariantList items = MobileQuery::queryRows(db, plainSql,
                                                {branch, branch, text, pattern, pattern, pattern, pattern, rows},
                                                &ignored);
    // Three branch ids here, because the stock subquery in the column list comes before the two
    // joins.
    items += MobileQuery::queryRows(db, variantSql,
                                    {branch, branch, branch, text, pattern, pattern, pattern, pattern, rows},
                                    &ignored);
    setError(QString());
    return items;
}
