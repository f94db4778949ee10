#include "pages/inventory/productcsvactions.h"

#include "data/databasemanager.h"
#include "data/catalogue/productcsv.h"
#include "ui/dialogs.h"
#include "ui/permissionguard.h"

#include <QDate>
#include <QSqlQuery>

namespace ProductCsvActions {

namespace {

QString today()
{
    return QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
}

// The products of the current branch, when the page had none listed.
QList<QVariantMap> branchProducts()
{
    DatabaseManager& db = DatabaseManager::instance();
    QList<QVariantMap> rows = db.getAllItems();
    const int branch = db.currentBranchId();
    if (branch <= 0)
        return rows;
    QList<QVariantMap> kept;
    for (const QVariantMap& row : std::as_const(rows)) {
        if (db.isItemAssignedToBranch(row.value(QStringLiteral("id")).toInt(), branch))
            kept << row;
    }
    return kept;
}

} // namespace

bool exportProducts(QWidget* parent, const QList<QVariantMap>& listed)
{
    if (!requireModuleAction(parent, QStringLiteral("inventory"), QStringLiteral("export")))
        return false;
    const QList<QVariantMap> rows = listed.isEmpty() ? branchProducts() : listed;
    if (rows.isEmpty()) {
        Dialogs::information(parent, QStringLiteral("Export"), QStringLiteral("No products to export."));
        return false;
    }
    const QString path = Dialogs::getSaveFileName(parent, QStringLiteral("Export Products"),
                                                  QStringLiteral("products_%1.csv").arg(today()),
                                                  QStringLiteral("CSV Files (*.csv)"));
    if (path.isEmpty())
        return false;
    const QString err = ProductCsv::writeExport(path, rows);
    if (!err.isEmpty()) {
        Dialogs::warning(parent, QStringLiteral("Export"), err);
        return false;
    }
    Dialogs::information(parent, QStringLiteral("Export"),
                         QStringLiteral("Exported %1 product(s) to:\n%2").arg(rows.size()).arg(path));
    return true;
}

void downloadProductTemplate(QWidget* parent)
{
    const QString path = Dialogs::getSaveFileName(parent, QStringLiteral("Download Sample Product CSV"),
                                                  QStringLiteral("sample_products_%1.csv").arg(today()),
                                                  QStringLiteral("CSV Files (*.csv)"));
    if (path.isEmpty())
        return;
    const QString err = ProductCsv::writeTemplate(path);
    if (!err.isEmpty()) {
        Dialogs::warning(parent, QStringLiteral("Sample Product CSV"), err);
        return;
    }
    Dialogs::information(parent, QStringLiteral("Sample Product CSV"),
                         QStringLiteral("Sample template saved. Fill in the rows and use Import CSV to import or "
                                        "update products.\n\nKeep the column headers unchanged. Existing products "
                                        "are matched by SKU."));
}

bool importProducts(QWidget* parent)
{
    ProductCsv::ImportOptions options;
    options.mayAdd = canDo(QStringLiteral("inventory"), QStringLiteral("create"));
    options.mayUpdate = canDo(QStringLiteral("inventory"), QStringLiteral("edit"));
    if (!options.mayAdd && !options.mayUpdate) {
        requireModuleAction(parent, QStringLiteral("inventory"), QStringLiteral("create"));
        return false;
    }
    const QString path = Dialogs::getOpenFileName(parent, QStringLiteral("Import Products"), QString(),
                                                  QStringLiteral("CSV Files (*.csv);;All Files (*)"));
    if (path.isEmpty())
        return false;
    if (Dialogs::question(parent, QStringLiteral("Import Products"),
                          QStringLiteral("Import products from this CSV? Existing products with the same SKU will be "
                                         "updated. Their stock quantity will not be overwritten.\n\nContinue?"),
                          QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        != QMessageBox::Yes)
        return false;

    QVariantMap result = ProductCsv::importFile(path, options);
    if (result.value(QStringLiteral("failed")).toInt() > 0) {
        // Nothing of the file was kept; the user may take the good rows and leave the rest.
        const QString ask = result.value(QStringLiteral("message")).toString()
            + QStringLiteral("\n\nImport the other rows and skip the rows with errors?");
        if (Dialogs::question(parent, QStringLiteral("Product Import"), ask, QMessageBox::Yes | QMessageBox::No,
                              QMessageBox::No)
            != QMessageBox::Yes)
            return false;
        options.skipBadRows = true;
        result = ProductCsv::importFile(path, options);
    }
    Dialogs::information(parent, QStringLiteral("Product Import"), result.value(QStringLiteral("message")).toString());
    return result.value(QStringLiteral("success")).toInt() + result.value(QStringLiteral("updated")).toInt() > 0;
}

} // namespace ProductCsvActions
