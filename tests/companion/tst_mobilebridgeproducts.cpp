// Products, serials and stock-in, the product CSV and the label list through the companion
// facade: one page of the catalogue per keystroke, the inventory rights on every catalogue
// write, a template that never overwrites the user's file, labels with their variants.

#include "auth/rolemanager.h"
#include "companion/mobilebridge.h"
#include "companionfixture.h"
#include "data/branches/branchcontext.h"
#include "data/catalogue/productcsv.h"
#include "data/databasemanager.h"
#include "support/testmain.h"
#include "variant/variantservice.h"

#include <QtTest>

using namespace CompanionFixture;

namespace {

// Inserts a product straight through the data layer, so a test can stock the catalogue whoever is
// signed in to the facade. The purchase price is set to half the sale price, so a sale price of
// 300 gives 150. With the defaults the product has an empty barcode and counts as a plain
// "Product"; the label test passes "Service" to get the other kind.
int addProduct(const QString& name, const QString& sku, double sale, const QString& barcode = QString(),
               const QString& type = QStringLiteral("Product"))
{
    QString error;
    const int id = dm().addItem({{QStringLiteral("name"), name},
                                 {QStringLiteral("sku"), sku},
                                 {QStringLiteral("barcode"), barcode},
                                 {QStringLiteral("sale_price"), sale},
                                 {QStringLiteral("purchase_price"), sale / 2},
                                 {QStringLiteral("item_type"), type},
                                 {QStringLiteral("is_active"), 1}},
                                {}, &error);
    // A failed insert only warns here and the bad id is still returned, so a caller that depends
    // on the product has to check for an id above 0 itself.
    if (id <= 0)
        qWarning() << "addProduct:" << error;
    return id;
}

// Keeps the order of the rows, so comparing the result with a list checks the sorting as well as
// the content. A row without a name gives an empty string and is not dropped, which keeps the
// length right too.
QStringList names(const QVariantList& rows)
{
    QStringList out;
    for (const QVariant& row : rows)
        out << row.toMap().value(QStringLiteral("name")).toString();
    return out;
}

// Finds the first label of a variant; an empty `sku` accepts any code. When nothing matches, the
// empty map reads as 0 or an empty string for each key, so a test that expects 0 should also check
// a value that cannot be 0, as the blue label does with its price of 310 before its stock of 0.
QVariantMap labelOf(const QVariantList& rows, int variantId, const QString& sku = QString())
{
    for (const QVariant& row : rows) {
        const QVariantMap map = row.toMap();
        if (map.value(QStringLiteral("variant_id")).toInt() == variantId
            && (sku.isEmpty() || map.value(QStringLiteral("sku")).toString() == sku))
            return map;
    }
    return {};
}

} // namespace

// Every test runs on its own fresh database: init() builds the environment and cleanup() drops it,
// so ids, stock and counts start over and no test may rely on another's rows.
class TstMobileBridgeProducts : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // The environment is held by a member because it has to outlive init() and last for the
        // whole test function.
        m_env = std::make_unique<TestEnvironment>();
        QVERIFY(openThreeBranches());
        // Branch 3 is the branch the tests work in: the viewer signs in there, and the label
        // prices are written for branch_id 3. Changing it here means changing those too.
        dm().setCurrentBranchId(3);
    }
    // Runs after a failed test as well. The bridges are locals of the test functions, so they are
    // already gone when the environment is torn down.
    void cleanup() { m_env.reset(); }

    // The screen's limit is the query's: a page in name order, an exact code first.
    void theProductListReadsOnePage()
    {
        // Names run backwards while codes run forwards: i = 0 gives "Item J" with PL-0, i = 9
        // gives "Item A" with PL-9. Insertion order is therefore the reverse of name order, and a
        // list that came back unsorted would fail the next check.
        for (int i = 0; i < 10; ++i)
            QVERIFY(addProduct(QStringLiteral("Item %1").arg(QChar(u'J' - i)), QStringLiteral("PL-%1").arg(i), 10) > 0);
        MobileBridge bridge;
        QCOMPARE(names(bridge.products(QString(), 3)),
                 (QStringList{QStringLiteral("Item A"), QStringLiteral("Item B"), QStringLiteral("Item C")}));
        // Without arguments the limit must be at least ten, as all ten products come back.
        QCOMPARE(bridge.products().size(), 10);
        // PL-4 belongs to "Item F" (J less 4), so it would not lead a list that was merely sorted
        // by name from the start. The list is checked for being empty before first() is called,
        // which needs at least one element.
        const QVariantList scanned = bridge.products(QStringLiteral("PL-4"), 5);
        QVERIFY(!scanned.isEmpty());
        QCOMPARE(scanned.first().toMap().value(QStringLiteral("sku")).toString(), QStringLiteral("PL-4"));
        QCOMPARE(bridge.getAllItemsForTransfer().size(), 10);
        const int id = scanned.first().toMap().value(QStringLiteral("id")).toInt();
        // The quantity is offered under two keys, and readers of either one must see the same
        // figure.
        QCOMPARE(bridge.product(id).value(QStringLiteral("stock_qty")), bridge.product(id).value(QStringLiteral("stock")));
        // An id that does not exist gives an empty map, which callers can test for.
        QVERIFY(bridge.product(987654).isEmpty());
    }

    void stockReadsInPacksAndPieces()
    {
        MobileBridge bridge;
        // The whole part counts packs and the fraction is turned into pieces: 3.5 boxes of 12 are
        // 3 boxes and 0.5 x 12 = 6 pieces.
        QCOMPARE(bridge.formatStock(3.5, QStringLiteral("Box"), 12, QStringLiteral("Pcs")), QStringLiteral("3 Box 6 Pcs"));
        // A quantity below one pack leaves the pack part out instead of showing "0 Box": 0.25 x 12
        // = 3 pieces.
        QCOMPARE(bridge.formatStock(0.25, QStringLiteral("Box"), 12, QStringLiteral("Pcs")), QStringLiteral("3 Pcs"));
        // With 0 pieces to a pack and no second unit there is nothing to split, so the quantity
        // stays in its own unit.
        QCOMPARE(bridge.formatStock(7, QStringLiteral("Pcs"), 0, QString()), QStringLiteral("7 Pcs"));
    }

    void productDetailsCarryTheirVariants()
    {
        const int tee = addProduct(QStringLiteral("Tee"), QStringLiteral("TEE"), 300);
        const int mug = addProduct(QStringLiteral("Mug"), QStringLiteral("MUG"), 50);
        QString error;
        Variant::VariantService& variants = Variant::VariantService::instance();
        // The variant is added through the service, not the facade, so this test depends only on
        // how the facade reads it back.
        QVERIFY2(variants.addVariant({{"item_id", tee}, {"size", "M"}, {"color", "Red"}}, &error) > 0, qPrintable(error));
        MobileBridge bridge;
        const QVariantMap details = bridge.itemDetails(tee);
        QCOMPARE(details.value(QStringLiteral("has_variants")).toInt(), 1);
        QCOMPARE(details.value(QStringLiteral("variants")).toList().size(), 1);
        // Only the presence of the breakdown is checked here, not its figures.
        QVERIFY(details.contains(QStringLiteral("stock_breakdown")));
        // A product without variants still answers with the flag at 0 and an empty list, so a
        // screen can read the same keys for both kinds.
        const QVariantMap plain = bridge.itemDetails(mug);
        QCOMPARE(plain.value(QStringLiteral("has_variants")).toInt(), 0);
        QVERIFY(plain.value(QStringLiteral("variants")).toList().isEmpty());
        QVERIFY(bridge.itemDetails(987654).isEmpty());
    }

    // Products and the brand models they carry are changed only with the inventory rights.
    void catalogueWritesNeedInventoryRights()
    {
        // The brand is inserted by SQL, and RETURNING hands back the new id in the same statement.
        // Brand and product are both made before the viewer signs in, so the refusals below
        // concern rows that exist.
        const int brand = scalar(QStringLiteral("INSERT INTO brands (name) VALUES ('Acme') RETURNING id")).toInt();
        const int mug = addProduct(QStringLiteral("Mug"), QStringLiteral("MUG"), 50);
        signIn(QStringLiteral("viewer-1"), QStringLiteral("viewer"), 3, kCompanionBusiness);
        MobileBridge viewer;
        // A refused create returns 0 in place of an id, while the other writes return false; the
        // reason is in lastError() in both cases.
        QCOMPARE(viewer.addItem({{QStringLiteral("name"), QStringLiteral("Cup")}}), 0);
        QCOMPARE(viewer.lastError(), QStringLiteral("You do not have permission to create in the inventory module."));
        QVERIFY(!viewer.deleteItem(mug));
        QCOMPARE(viewer.lastError(), QStringLiteral("You do not have permission to delete in the inventory module."));
        // Product and serial "A" do not matter here: the product has no such serial, yet the
        // answer is about the right to edit, so the right is checked first.
        QVERIFY(!viewer.updateItemSerial(mug, QStringLiteral("A"), QStringLiteral("B")));
        QCOMPARE(viewer.lastError(), QStringLiteral("You do not have permission to edit in the inventory module."));
        QVERIFY(!viewer.stockIn(mug, 1, 10, QString()));
        QCOMPARE(viewer.addBrandModel(brand, QStringLiteral("X1")), 0);
        QCOMPARE(viewer.lastError(), QStringLiteral("You do not have permission to create in the inventory module."));
        // The messages alone would not show that nothing was written. The new product must be
        // absent, the one to be deleted still present, and the brand without a model.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM items WHERE name='Cup'")), 0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM items WHERE id=?"), {mug}), 1);
        QVERIFY(viewer.brandModels(brand).isEmpty());

        signIn(QStringLiteral("owner-1"), QStringLiteral("owner"), 0, kCompanionBusiness);
        // The owner signs in with branch 0, so the working branch is chosen explicitly, in the
        // branch context and in the data layer alike, before stock is received.
        QVERIFY(BranchContext::instance().setCurrentBranch(3));
        dm().setCurrentBranchId(3);
        MobileBridge owner;
        const int model = owner.addBrandModel(brand, QStringLiteral("X1"), QStringLiteral("X"));
        QVERIFY2(model > 0, qPrintable(owner.lastError()));
        QCOMPARE(owner.brandModels(brand).size(), 1);
        QVERIFY2(owner.stockIn(mug, 4, 20, QString()), qPrintable(owner.lastError()));
        // The product was created without opening stock, so 4 comes from the owner's stock-in
        // alone. Had the viewer's refused stock-in of 1 gone through, this would read 5.
        QCOMPARE(owner.product(mug).value(QStringLiteral("stock")).toDouble(), 4.0);
    }

    // The companion's ways a unit's number comes in refuse a list separator in it, with the
    // reason, as the desktop's do.
    void aSerialWithASeparatorIsRefused()
    {
        const int phone = addProduct(QStringLiteral("Phone"), QStringLiteral("PHN"), 5000);
        // Serial tracking is switched on directly in the table, as addProduct() does not set it.
        QVERIFY(exec(QStringLiteral("UPDATE items SET track_serial=1 WHERE id=?"), {phone}));
        MobileBridge bridge;
        // A clean number is accepted first. This shows that the product, quantity and price are
        // fine, so the refusals in the loop can only come from the typed text, and it leaves
        // "OK-1" as a serial to rename.
        QVERIFY2(bridge.stockIn(phone, 1, 5000, QString(), {QStringLiteral("OK-1")}), qPrintable(bridge.lastError()));
        // One text for each separator: a comma, a semicolon (among quotes, which the message does
        // not mention) and a line break. Each goes through three entries: stock-in, renaming an
        // existing serial, and the opening stock of a new product.
        for (const QString& typed : {QStringLiteral("C,D"), QStringLiteral("Q'1;\"x"), QStringLiteral("A-1\nA-2")}) {
            QVERIFY(!bridge.stockIn(phone, 1, 5000, QString(), {typed}));
            QVERIFY2(bridge.lastError().contains(QStringLiteral("cannot hold a comma, a semicolon or a line break")),
                     qPrintable(bridge.lastError()));
            QVERIFY(!bridge.updateItemSerial(phone, QStringLiteral("OK-1"), typed));
            QVERIFY2(bridge.lastError().contains(QStringLiteral("cannot hold a comma, a semicolon or a line break")),
                     qPrintable(bridge.lastError()));
            // Here the refusal has to stop the product as well as its serial, otherwise a "Tablet"
            // would be left behind without the unit it was opened with.
            QCOMPARE(bridge.addItem({{QStringLiteral("name"), QStringLiteral("Tablet")}, {QStringLiteral("track_serial"), 1},
                                     {QStringLiteral("opening_qty"), 1}},
                                    {typed}),
                     0);
        }
        // After nine refused attempts only "OK-1" is left.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM item_serials WHERE item_id=?"), {phone}), 1);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM items WHERE name='Tablet'")), 0);
    }

    void variantStockInChecksBeforeItWrites()
    {
        const int tee = addProduct(QStringLiteral("Tee"), QStringLiteral("TEE"), 300);
        const int mug = addProduct(QStringLiteral("Mug"), QStringLiteral("MUG"), 50);
        QString error;
        const int red =
            Variant::VariantService::instance().addVariant({{"item_id", tee}, {"size", "M"}, {"color", "Red"}}, &error);
        QVERIFY2(red > 0, qPrintable(error));
        MobileBridge bridge;
        // The checks run from the plainest on: a quantity of 0 is refused first, then a variant
        // that belongs to another product. The red Tee offered under the Mug's id is such a case.
        QVERIFY(!bridge.stockInVariant(tee, red, 0, 10, QString()));
        QCOMPARE(bridge.lastError(), QStringLiteral("Select a variant and quantity."));
        QVERIFY(!bridge.stockInVariant(mug, red, 2, 10, QString()));
        QCOMPARE(bridge.lastError(), QStringLiteral("The selected variant does not belong to this product."));
        // Product id 0 is accepted: the variant alone is enough to receive stock. The success also
        // clears the message left by the refusal before it.
        QVERIFY2(bridge.stockInVariant(0, red, 3, 10, QString()), qPrintable(bridge.lastError()));
        QCOMPARE(bridge.lastError(), QString());
        // 3 is the accepted quantity only; if the refused 2 had been written before its check, the
        // stock would be 5. The single movement below confirms it from the history side.
        QCOMPARE(Variant::VariantService::instance().variantStock(red), 3.0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM stock_movements WHERE variant_id=? AND note='Stock In'"), {red}),
                 1);
    }

    // Plain products first, then every active variant; a product with variants is never a
    // plain row, and each label price falls back variant branch price -> product branch
    // price -> the variant's own.
    void labelsListVariants()
    {
        // The barcode is two blanks, not empty, to show that a blank barcode counts as none: the
        // label then carries the SKU "MUG".
        const int mug = addProduct(QStringLiteral("Mug"), QStringLiteral("MUG"), 50, QStringLiteral("  "));
        // A service has nothing to stick a label on and must not turn up; the count of 3 labels
        // below is Mug, red and blue.
        addProduct(QStringLiteral("Repair"), QStringLiteral("SRV"), 10, QString(), QStringLiteral("Service"));
        const int tee = addProduct(QStringLiteral("Tee"), QStringLiteral("TEE"), 300, QStringLiteral("TEE-BAR"));
        QString error;
        Variant::VariantService& variants = Variant::VariantService::instance();
        // Red gets a price of its own, 320, which differs from the product's 300 and from both
        // branch prices set below, so each possible source of the label price can be told apart.
        const int red = variants.addVariant(
            {{"item_id", tee}, {"size", "M"}, {"color", "Red"}, {"sku", "TEE-M-RED"}, {"sale_price", 320}}, &error);
        QVERIFY2(red > 0, qPrintable(error));
        const int blue = variants.addVariant({{"item_id", tee}, {"size", "L"}, {"color", "Blue"}, {"sku", "TEE-L-BLUE"}},
                                             &error);
        QVERIFY2(blue > 0, qPrintable(error));
        QVERIFY(variants.setVariantStock(red, 4, 0, &error));
        // Red has a price of its own in the branch; blue falls back to the product's.
        QVERIFY(exec(QStringLiteral("INSERT OR REPLACE INTO item_variant_branch_prices (variant_id, branch_id, sale_price) "
                                    "VALUES (?, 3, 330)"),
                     {red}));
        // Blue must have no branch price row of its own, or that row would be used before the
        // product's branch price is reached.
        QVERIFY(exec(QStringLiteral("DELETE FROM item_variant_branch_prices WHERE variant_id=?"), {blue}));
        // 310 differs from the 300 the product was created with, so a blue label at 310 can only
        // have read the product's row for branch 3.
        QVERIFY(exec(QStringLiteral("UPDATE item_branches SET sale_price=310 WHERE item_id=? AND branch_id=3"), {tee}));

        MobileBridge bridge;
        const QVariantList labels = bridge.labelPrintItems();
        QCOMPARE(bridge.lastError(), QString());
        QCOMPARE(labels.size(), 3);
        const QVariantMap plain = labels.first().toMap();
        QCOMPARE(plain.value(QStringLiteral("id")).toInt(), mug);
        QCOMPARE(plain.value(QStringLiteral("barcode")).toString(), QStringLiteral("MUG"));
        QCOMPARE(plain.value(QStringLiteral("variant_id")).toInt(), 0);
        QCOMPARE(plain.value(QStringLiteral("has_variants")).toInt(), 0);
        QCOMPARE(plain.value(QStringLiteral("price")).toDouble(), 50.0);
        const QVariantMap redLabel = labelOf(labels, red);
        QCOMPARE(redLabel.value(QStringLiteral("id")).toInt(), tee);
        QCOMPARE(redLabel.value(QStringLiteral("sku")).toString(), QStringLiteral("TEE-M-RED"));
        QCOMPARE(redLabel.value(QStringLiteral("has_variants")).toInt(), 1);
        // Red could be 320, 310 or 330; the variant's branch price comes first, so it is 330.
        QCOMPARE(redLabel.value(QStringLiteral("price")).toDouble(), 330.0);
        QCOMPARE(redLabel.value(QStringLiteral("stock")).toDouble(), 4.0);
        QCOMPARE(redLabel.value(QStringLiteral("size")).toString(), QStringLiteral("M"));
        QCOMPARE(labelOf(labels, blue).value(QStringLiteral("price")).toDouble(), 310.0);
        QCOMPARE(labelOf(labels, blue).value(QStringLiteral("stock")).toDouble(), 0.0);

        QCOMPARE(bridge.labelPrintItems(QString(), 0).size(), 2);
        QCOMPARE(bridge.labelPrintItems(QStringLiteral("no such thing")).size(), 0);
        // The search reaches the variants' own codes: "TEE-L" is part of TEE-L-BLUE only, so red,
        // of the same product, stays out.
        QCOMPARE(bridge.labelPrintItems(QStringLiteral("TEE-L")).size(), 1);

        // Prices depend on one branch, so with all branches shown the list is empty and the
        // message tells this apart from a search without hits.
        BranchContext::instance().setAllBranchesMode(true);
        QVERIFY(bridge.labelPrintItems().isEmpty());
        QCOMPARE(bridge.lastError(), QStringLiteral("Select an authorized branch before searching products."));
    }

    // A template the user is filling in stays as it is: the next save is a new file.
    void theTemplateNeverOverwritesAFile()
    {
        MobileBridge bridge;
        const QString first = bridge.saveProductTemplateCsv();
        QVERIFY2(first.endsWith(QStringLiteral("/Sample_Product_Import_Template.csv")), qPrintable(bridge.lastError()));
        // Plays the user filling in the template: the first file is replaced with their own rows
        // and closed, so the content is on disk before the next save.
        QFile edited(first);
        QVERIFY(edited.open(QIODevice::WriteOnly | QIODevice::Truncate));
        edited.write("Name,SKU\nMine,MINE-1\n");
        edited.close();
        const QString second = bridge.saveProductTemplateCsv();
        // The second save takes the next free name, with "(2)" before the extension.
        QVERIFY(second.endsWith(QStringLiteral("/Sample_Product_Import_Template (2).csv")));
        QFile kept(first);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        // Compared byte for byte, so even an appended line would fail.
        QCOMPARE(kept.readAll(), QByteArray("Name,SKU\nMine,MINE-1\n"));
        QFile fresh(second);
        QVERIFY(fresh.open(QIODevice::ReadOnly));
        QCOMPARE(fresh.readAll(), ProductCsv::templateText().toUtf8());
    }

    void importNeedsAnInventoryRight()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString path = folder.filePath(QStringLiteral("companion-import.csv"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The second row has no name, which makes it the bad row. The first row is valid, so its
        // absence later shows that the file is taken whole or not at all.
        file.write("Name,SKU,Sale Price\nLamp,LAMP-1,120\n,DESK-1,80\n");
        file.close();

        signIn(QStringLiteral("viewer-1"), QStringLiteral("viewer"), 3, kCompanionBusiness);
        MobileBridge viewer;
        const QVariantMap refused = viewer.importProductsCsv(path);
        QCOMPARE(refused.value(QStringLiteral("imported")).toInt(), 0);
        QCOMPARE(viewer.lastError(), QStringLiteral("You do not have permission to import products."));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM items WHERE sku='LAMP-1'")), 0);

        signIn(QStringLiteral("owner-1"), QStringLiteral("owner"), 0, kCompanionBusiness);
        MobileBridge owner;
        // A file that cannot be opened is reported in the result's message only, and lastError()
        // stays empty. A file with bad rows, further down, fills both with the same text, so a
        // caller should read the result map.
        const QVariantMap missing = owner.importProductsCsv(path + QStringLiteral(".gone"));
        QVERIFY(missing.value(QStringLiteral("message")).toString().startsWith(QStringLiteral("Cannot open CSV file: ")));
        QCOMPARE(owner.lastError(), QString());
        // One bad row keeps the whole file out, and says so.
        const QVariantMap result = owner.importProductsCsv(QUrl::fromLocalFile(path).toString());
        QCOMPARE(result.value(QStringLiteral("imported")).toInt(), 0);
        QCOMPARE(result.value(QStringLiteral("failed")).toInt(), 1);
        QCOMPARE(owner.lastError(), result.value(QStringLiteral("message")).toString());
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM items WHERE sku='LAMP-1'")), 0);

        // The same file object is opened again with truncation, leaving only the valid row for the
        // import that must succeed.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("Name,SKU,Sale Price\nLamp,LAMP-1,120\n");
        file.close();
        const QVariantMap good = owner.importProductsCsv(path);
        QCOMPARE(good.value(QStringLiteral("imported")).toInt(), 1);
        QCOMPARE(good.value(QStringLiteral("failed")).toInt(), 0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM items WHERE sku='LAMP-1'")), 1);

        // The same import while the screens answer: the answer comes with the signal.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // LAMP-1 exists from the import before, so its row is an update with the new price 130,
        // while DESK-1 is new. That gives one added and one updated.
        file.write("Name,SKU,Sale Price\nLamp,LAMP-1,130\nDesk,DESK-1,80\n");
        file.close();
        // The spy has to be listening before the import starts, or the finishing signal could be
        // missed.
        QSignalSpy finished(&owner, &MobileBridge::longWriteFinished);
        QVERIFY(owner.startProductsCsvImport(path));
        // The start call only says that the import was accepted: when it returns, no row is
        // written yet.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM items WHERE sku='DESK-1'")), 0);
        // Keeps the event loop running while it waits for the signal; a plain compare here would
        // fail at once.
        QTRY_COMPARE(finished.count(), 1);
        // The signal carries the kind of job first and its result map second, with the same keys
        // as the direct import.
        QCOMPARE(finished.first().at(0).toString(), QStringLiteral("products_csv"));
        const QVariantMap later = finished.first().at(1).toMap();
        QCOMPARE(later.value(QStringLiteral("imported")).toInt(), 1);
        QCOMPARE(later.value(QStringLiteral("updated")).toInt(), 1);
        QCOMPARE(later.value(QStringLiteral("message")).toString(),
                 QStringLiteral("Import finished. Added: 1, Updated: 1, Failed: 0."));
    }

private:
    std::unique_ptr<TestEnvironment> m_env;
};

// Supplies the program's main function. The moc include after it is needed because the Q_OBJECT
// class is declared in a .cpp file.
ORVANE_TEST_MAIN(TstMobileBridgeProducts)
#include "tst_mobilebridgeproducts.moc"
