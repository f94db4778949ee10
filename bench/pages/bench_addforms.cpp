// What the forms that add a party or a product on the way pay before their dialog opens, on
// a shop of `suppliers` suppliers, as many customers and `items` products:
// - a new purchase opened (its supplier box);
// - the product form opened from another screen: the whole products page built hidden (as
//   the forms did), against the form-only page they build now (the form itself is built
//   on opening in both, and is not timed);
// - the customer and supplier forms: the hidden customer and supplier pages the forms built
//   (their dialogs now open without them).
// The supplier box's former fill (every supplier into the box) is timed beside the form.

#include "auth/rolemanager.h"
#include "benchsupport.h"
#include "data/databasemanager.h"
#include "pages/inventory/itemwidget.h"
#include "pages/parties/customerwidget.h"
#include "pages/parties/supplierwidget.h"
#include "pages/purchases/purchasewidget.h"
#include "support/testenvironment.h"

#include <QApplication>
#include <QComboBox>
#include <QSqlDatabase>

#include <cstdio>

using namespace Bench;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int parties = countArgument(argc, argv, 20000, 10);
    const int items = argc > 2 ? countArgument(argc - 1, argv + 1, 50000, 10) : 50000;
    quietLogging();

    TestEnvironment env;
    if (!openAsOwner())
        return 1;
    DatabaseManager& dm = DatabaseManager::instance();
    const int branch = dm.currentBranchId();
    QSqlDatabase db = dm.database();
    RoleManager::instance().setCurrentEmployee(QStringLiteral("owner"), QStringLiteral("admin"), branch);
    const QString b = QString::number(branch);
    db.transaction();
    const bool filled =
        exec(db, series(parties) + QStringLiteral("INSERT INTO suppliers (supplier_id, name, phone) SELECT "
                                                  "printf('SUP-%06d', i), 'Supplier ' || i, '018' || i FROM n"))
        && fillCustomers(db, parties)
        && exec(db, QStringLiteral("INSERT INTO units (name, short_name) VALUES ('Piece', 'pc')"))
        && exec(db, series(items) + QStringLiteral(
                        "INSERT INTO items (name, sku, item_code, item_type, unit_id, is_active, purchase_price, "
                        "sale_price) SELECT 'Product ' || printf('%06d', i), 'SKU-' || i, 'P-' || i, 'Product', 1, "
                        "1, 10, 15 FROM n"))
        && exec(db, QStringLiteral("INSERT OR IGNORE INTO item_branches (item_id, branch_id, purchase_price, "
                                   "sale_price) SELECT id, %1, 10, 15 FROM items").arg(b));
    db.commit();
    if (!filled || !exec(db, QStringLiteral("ANALYZE")))
        return 1;
    std::printf("%d suppliers, %d customers, %d products\n", parties, parties, items);

    {
        // Fonts and styles are paid once per process, by whichever page comes first.
        PurchaseWidget warm;
        warm.startNewPurchase();
    }
    PurchaseWidget purchase;
    const double purchaseMs = timeMedian(7, [&] { purchase.startNewPurchase(); });
    QComboBox every;
    const double everyMs = timeMedian(5, [&] {
        every.clear();
        every.addItem(QStringLiteral("— Select / walk-in —"), QString());
        for (const QVariantMap& s : dm.getAllSuppliers(QString(), -1, 0))
            every.addItem(s.value(QStringLiteral("name")).toString(), s.value(QStringLiteral("supplier_id")));
    });
    QWidget host;
    const double pageMs = timeMedian(5, [&] { ItemWidget products(&host); });
    const double formOnlyMs = timeMedian(5, [&] { ItemWidget products(&host, ItemWidget::Part::FormOnly); });
    const double customerPageMs = timeMedian(5, [&] { CustomerWidget customers(&host); });
    const double supplierPageMs = timeMedian(5, [&] { SupplierWidget suppliers(&host); });

    std::printf("new purchase form opened (supplier box: one page)   %10.3f ms\n", purchaseMs);
    std::printf("former supplier box fill (every supplier)           %10.3f ms\n", everyMs);
    std::printf("product form from another screen, page built        %10.3f ms\n", pageMs);
    std::printf("product form from another screen, form-only page    %10.3f ms\n", formOnlyMs);
    std::printf("hidden customer page the add-customer forms built   %10.3f ms\n", customerPageMs);
    std::printf("hidden supplier page the add-supplier forms built   %10.3f ms\n", supplierPageMs);
    return 0;
}
