// A clothing or a grocery shop on disk, for pictures of the size and colour and of the unit
// pages at their real size, filled through the services the pages call:
// - clothing: products kept by size and colour (four sizes by three colours) with their
//   opening stock, a purchase of variants and point-of-sale sales of two sizes at a time;
// - grocery: biscuits in cartons of 12 pieces and rice and lentils by the kilogram, bought,
//   sold by the piece and to the gram, warehouses on, a godown and a move into it.
// Written with VACUUM INTO.
// Run by hand: ./bench_tradeshop <out.db> clothing|grocery [products]; then
// ORVANE_SCREENSHOT_DB=<out.db> ORVANE_SCREENSHOT_SIZE=1280x720 ORVANE_SCREENSHOT_PAGE=<n> bash scripts/screenshot

#include "benchsupport.h"
#include "data/databasemanager.h"
#include "data/schema/migrationbackup.h"
#include "data/settings/businessmode.h"
#include "support/testenvironment.h"
#include "variant/variantservice.h"

#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>

#include <cstdio>

using namespace Bench;

namespace {

QString tradeToday()
{
    return QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
}

// Returns false whatever it is given, so a fill function can report and leave in one statement;
// main then ends with 1.
bool tradeFail(const QString& what, const QString& err)
{
    std::fprintf(stderr, "%s: %s\n", qPrintable(what), qPrintable(err));
    return false;
}

// Builds a document line from the variant as stored, so price and cost come from the database and
// not from the caller. qty and sale_qty are equal because no second unit is involved, unlike the
// grocery's pieces of a carton. Two pieces at 900 give a line_total of 1800.
QVariantMap variantSaleLine(int variantId, double qty)
{
    const QVariantMap v = Variant::VariantService::instance().getVariant(variantId);
    const double price = v.value(QStringLiteral("sale_price")).toDouble();
    return {{QStringLiteral("item_id"), v.value(QStringLiteral("item_id"))},
            {QStringLiteral("item_name"), QStringLiteral("%1 (%2 / %3)")
                                              .arg(v.value(QStringLiteral("item_name")).toString(),
                                                   v.value(QStringLiteral("size")).toString(),
                                                   v.value(QStringLiteral("color")).toString())},
            {QStringLiteral("sku"), v.value(QStringLiteral("sku"))},
            {QStringLiteral("qty"), qty},
            {QStringLiteral("sale_qty"), qty},
            {QStringLiteral("unit_price"), price},
            {QStringLiteral("unit_cost"), v.value(QStringLiteral("purchase_price"))},
            {QStringLiteral("line_total"), qty * price},
            {QStringLiteral("variant_id"), variantId},
            {QStringLiteral("variant_size"), v.value(QStringLiteral("size"))},
            {QStringLiteral("variant_color"), v.value(QStringLiteral("color"))}};
}

// Works in two passes: products with their variants and opening stock first, then the documents
// that move that stock. The first failure ends it with false; rows written by then stay in the
// working database, but main does not copy it out.
bool fillClothing(int products)
{
    DatabaseManager& dm = DatabaseManager::instance();
    Variant::VariantService& vs = Variant::VariantService::instance();
    if (!Pharmacy::setBusinessMode(dm.database(), Pharmacy::Clothing, nullptr))
        return tradeFail(QStringLiteral("business mode"), dm.database().lastError().text());
    // The matrix check below multiplies the lengths of these two lists, so a size or colour added
    // here needs no change there.
    const QStringList sizes{QStringLiteral("S"), QStringLiteral("M"), QStringLiteral("L"), QStringLiteral("XL")};
    const QStringList colors{QStringLiteral("Red"), QStringLiteral("Navy Blue"), QStringLiteral("Olive Green")};
    const QStringList kinds{QStringLiteral("Cotton Kurti"), QStringLiteral("Slim Fit Jeans"), QStringLiteral("Polo Shirt"),
                            QStringLiteral("Georgette Saree"), QStringLiteral("Hooded Jacket")};
    // Lists of different length are walked by i % size, so their pairs vary: with five kinds and
    // four collections, product 21 is the first to repeat the pair of product 1.
    const QStringList collections{QStringLiteral("Summer 2025"), QStringLiteral("Denim"), QStringLiteral("Eid Special"),
                                  QStringLiteral("Winter")};
    QString err;
    for (int i = 0; i < products; ++i) {
        const QString name = QStringLiteral("%1 %2").arg(kinds.at(i % kinds.size())).arg(i + 1);
        // Seven prices from 900 to 1500, then from the start again: i = 8 gives 900 + 1 * 100 =
        // 1000.
        const double sale = 900 + (i % 7) * 100;
        // The product's own purchase_price is 0; the cost sits on the variants, at 60 % of the
        // sale price. The number in the SKU is padded to five digits, so i = 0 gives CL00001 and
        // the codes sort in the order they were made.
        const int id = dm.addItem({{QStringLiteral("name"), name},
                                   {QStringLiteral("sku"), QStringLiteral("CL%1").arg(i + 1, 5, 10, QLatin1Char('0'))},
                                   {QStringLiteral("item_type"), QStringLiteral("Product")},
                                   {QStringLiteral("is_active"), 1},
                                   {QStringLiteral("collection"), collections.at(i % collections.size())},
                                   {QStringLiteral("gender"), i % 2 ? QStringLiteral("Women") : QStringLiteral("Men")},
                                   {QStringLiteral("size_system"), QStringLiteral("Alpha (S-XXL)")},
                                   {QStringLiteral("sale_price"), sale},
                                   {QStringLiteral("purchase_price"), 0},
                                   {QStringLiteral("min_stock"), 6}},
                                  {}, &err);
        if (id <= 0)
            return tradeFail(name, err);
        // The count returned has to be the full 4 * 3 = 12; any other counts as a failure. A sale
        // price of 900 gives the variants a purchase price of 540.
        if (vs.createVariantMatrix(id, sizes, colors,
                                   {{QStringLiteral("purchase_price"), sale * 0.6}, {QStringLiteral("sale_price"), sale}},
                                   &err)
            != int(sizes.size() * colors.size()))
            return tradeFail(name, err);
        // n counts this product's variants and i shifts the start, so opening stock runs through 2
        // to 6 pieces: i = 0 gets 2, 3, 4, 5, 6, 2 and so on, i = 1 begins at 3. The lowest, 2,
        // still covers the single pieces taken out below.
        int n = 0;
        for (const QVariantMap& v : vs.variantsForItem(id, true)) {
            if (!vs.adjustVariantStock(v.value(QStringLiteral("id")).toInt(), 2 + (i + n++) % 5, 0, QStringLiteral("Opening Stock"),
                                       sale * 0.6, &err))
                return tradeFail(name, err);
        }
    }
    // A purchase of variants and a point-of-sale sale of two sizes, for the first products.
    for (int id = 1; id <= std::min(products, 40); ++id) {
        // The ids addItem returned were not kept, so id is a plain count and relies on the
        // products being numbered 1, 2, 3 and so on, as in a shop with no earlier products.
        const QList<QVariantMap> variants = vs.variantsForItem(id, true);
        if (variants.size() < 2)
            continue;
        QVariantMap bought = variantSaleLine(variants.at(1).value(QStringLiteral("id")).toInt(), 4);
        bought.insert(QStringLiteral("unit_cost"), variants.at(1).value(QStringLiteral("purchase_price")));
        // Has to replace the helper's figure, which is worked out at the sale price: four pieces
        // of a 900 variant arrive as 3600 and are bought for 4 * 540 = 2160.
        bought.insert(QStringLiteral("line_total"), 4 * variants.at(1).value(QStringLiteral("purchase_price")).toDouble());
        // The document calls here return something empty on failure, with the reason in err. The
        // purchase goes in before the sale, which sells a piece of the same variant.
        if (dm.createPurchase({{QStringLiteral("supplier_name"), QStringLiteral("Fabric House")},
                               {QStringLiteral("purchase_date"), tradeToday()},
                               {QStringLiteral("total"), bought.value(QStringLiteral("line_total"))}},
                              {bought}, &err)
                .isEmpty())
            return tradeFail(QStringLiteral("purchase"), err);
        const QList<QVariantMap> lines{variantSaleLine(variants.at(1).value(QStringLiteral("id")).toInt(), 1),
                                       variantSaleLine(variants.at(2).value(QStringLiteral("id")).toInt(), 1)};
        // Summed from the lines so that subtotal, total and paid agree and nothing stays due: two
        // lines of 900 make 1800.
        double total = 0;
        for (const QVariantMap& l : lines)
            total += l.value(QStringLiteral("line_total")).toDouble();
        if (dm.createSale({{QStringLiteral("customer_name"), QStringLiteral("Walk-in")},
                           {QStringLiteral("sale_date"), tradeToday() + QStringLiteral(" 12:00:00")},
                           {QStringLiteral("subtotal"), total},
                           {QStringLiteral("total"), total},
                           {QStringLiteral("paid"), total}},
                          lines, &err)
                .isEmpty())
            return tradeFail(QStringLiteral("sale"), err);
        // One piece of a size written off, one found.
        const QVariantMap v = variants.at(0);
        // The decrease runs first and the opening stock covers it; the increase then cancels it
        // out. Both use the first variant, which the purchase and sale above leave alone.
        for (const auto& [type, reason] : {std::pair{"Stock Decrease", "Damaged"}, std::pair{"Stock Increase", "Stock Found"}}) {
            if (dm.createStockAdjustment({{QStringLiteral("adj_type"), QLatin1String(type)},
                                          {QStringLiteral("adjustment_date"), tradeToday()},
                                          {QStringLiteral("reason"), QLatin1String(reason)}},
                                         {{{QStringLiteral("item_id"), id},
                                           {QStringLiteral("variant_id"), v.value(QStringLiteral("id"))},
                                           {QStringLiteral("variant_size"), v.value(QStringLiteral("size"))},
                                           {QStringLiteral("variant_color"), v.value(QStringLiteral("color"))},
                                           {QStringLiteral("sku"), v.value(QStringLiteral("sku"))},
                                           {QStringLiteral("qty"), 1},
                                           {QStringLiteral("unit_cost"), v.value(QStringLiteral("purchase_price"))},
                                           {QStringLiteral("line_value"), v.value(QStringLiteral("purchase_price"))}}},
                                         &err)
                    .isEmpty())
                return tradeFail(QStringLiteral("adjustment"), err);
        }
    }
    return true;
}

// Enters rows in the order they refer to each other: units and their conversion, products with a
// first purchase, then sales and write-offs. Warehouses are turned on last, so the documents
// before that name no warehouse and the move finds stock already bought.
bool fillGrocery(int products)
{
    DatabaseManager& dm = DatabaseManager::instance();
    if (!Pharmacy::setBusinessMode(dm.database(), Pharmacy::Grocery, nullptr))
        return tradeFail(QStringLiteral("business mode"), dm.database().lastError().text());
    QString err;
    const int carton = dm.addMaster(QStringLiteral("units"), {{"name", "Carton"}, {"short_name", "ctn"}}, &err);
    const int piece = dm.addMaster(QStringLiteral("units"), {{"name", "Piece"}, {"short_name", "pcs"}}, &err);
    const int kilo = dm.addMaster(QStringLiteral("units"), {{"name", "Kilogram"}, {"short_name", "kg"}}, &err);
    int conversion = 0;
    // The || chain stops at the first failure, so the conversion is saved only when all three
    // units have ids. 12 is the number of pieces in a carton, and the conversion's own id comes
    // back in the last argument for the items below.
    if (carton <= 0 || piece <= 0 || kilo <= 0 || !dm.saveUnitConversion(carton, piece, 12, &err, &conversion))
        return tradeFail(QStringLiteral("units"), err);
    QList<int> cartons;
    QList<int> kilos;
    for (int i = 0; i < products; ++i) {
        // Even i makes a biscuit kept by the carton, odd i a rice kept by the kilogram.
        const bool byWeight = i % 2 == 1;
        QVariantMap item{{QStringLiteral("name"),
                          (byWeight ? QStringLiteral("Miniket Rice %1") : QStringLiteral("Cream Biscuit %1")).arg(i + 1)},
                         {QStringLiteral("sku"), QStringLiteral("GR%1").arg(i + 1, 5, 10, QLatin1Char('0'))},
                         {QStringLiteral("item_type"), QStringLiteral("Product")},
                         {QStringLiteral("is_active"), 1},
                         {QStringLiteral("sale_price"), byWeight ? 75 : 300},
                         {QStringLiteral("purchase_price"), byWeight ? 60 : 240},
                         {QStringLiteral("min_stock"), byWeight ? 15 : 2},
                         {QStringLiteral("unit_id"), byWeight ? kilo : carton}};
        // A biscuit is stocked in cartons and can be sold in pieces; rice gets no second unit. The
        // rate has to match the 12 saved above and the 12 in the sale lines, or 7 pieces would no
        // longer be 7/12 of a carton.
        if (!byWeight) {
            item.insert(QStringLiteral("secondary_unit_id"), piece);
            item.insert(QStringLiteral("conversion_rate"), 12);
            item.insert(QStringLiteral("unit_conversion_id"), conversion);
        }
        const int id = dm.addItem(item, {}, &err);
        if (id <= 0)
            return tradeFail(item.value(QStringLiteral("name")).toString(), err);
        (byWeight ? kilos : cartons).append(id);
        // Biscuits come in 10 to 14 whole cartons, rice in 25.5 to 33.5 kg, so fractions are in
        // stock from the start. i = 0 buys 10 cartons at 240 for 2400, i = 1 buys 26.5 kg at 60
        // for 1590.
        const double qty = byWeight ? 25.5 + i % 9 : 10 + i % 5;
        // The same figures as purchase_price in the item above; a change to one has to be made in
        // both, or the purchase and the item disagree on cost.
        const double cost = byWeight ? 60 : 240;
        if (dm.createPurchase({{QStringLiteral("supplier_name"), QStringLiteral("Rahim Traders")},
                               {QStringLiteral("purchase_date"), tradeToday()},
                               {QStringLiteral("total"), qty * cost}},
                              {{{QStringLiteral("item_id"), id},
                                {QStringLiteral("item_name"), item.value(QStringLiteral("name"))},
                                {QStringLiteral("qty"), qty},
                                {QStringLiteral("unit_cost"), cost},
                                {QStringLiteral("line_total"), qty * cost}}},
                              &err)
                .isEmpty())
            return tradeFail(QStringLiteral("purchase"), err);
    }
    // Pieces and kilograms to the gram.
    for (int i = 0; i < std::min<int>(30, int(cartons.size())); ++i) {
        // qty is in the stock unit, sale_qty in the unit sold: 7 pieces are 7/12 of a carton. Both
        // prices lead to the same line, 7 * 25 = 175 and 7/12 * 300 = 175. The rice is 10.125 * 75
        // = 759.375, rounded to 759.38.
        const QList<QVariantMap> lines{{{QStringLiteral("item_id"), cartons.at(i)},
                                        {QStringLiteral("item_name"), QStringLiteral("Cream Biscuit")},
                                        {QStringLiteral("qty"), 7.0 / 12.0},
                                        {QStringLiteral("sale_qty"), 7},
                                        {QStringLiteral("conversion_rate"), 12},
                                        {QStringLiteral("sale_unit_id"), piece},
                                        {QStringLiteral("sale_unit_short"), QStringLiteral("pcs")},
                                        {QStringLiteral("sale_unit_price"), 25},
                                        {QStringLiteral("unit_price"), 300},
                                        {QStringLiteral("line_total"), 175}},
                                       {{QStringLiteral("item_id"), kilos.value(i, kilos.first())},
                                        {QStringLiteral("item_name"), QStringLiteral("Miniket Rice")},
                                        {QStringLiteral("qty"), 10.125},
                                        {QStringLiteral("unit_price"), 75},
                                        {QStringLiteral("line_total"), 759.38}}};
        // The total is written out, 175 + 759.38 = 934.38, and paid in full; a change to a
        // quantity or price in the lines has to be carried into both figures.
        if (dm.createSale({{QStringLiteral("customer_name"), QStringLiteral("Walk-in")},
                           {QStringLiteral("sale_date"), tradeToday() + QStringLiteral(" 12:00:00")},
                           {QStringLiteral("total"), 934.38},
                           {QStringLiteral("paid"), 934.38}},
                          lines, &err)
                .isEmpty())
            return tradeFail(QStringLiteral("sale"), err);
        // 275 grams written off at cost: 0.275 * 60 = 16.5.
        if (dm.createStockAdjustment({{QStringLiteral("adj_type"), QStringLiteral("Stock Decrease")},
                                      {QStringLiteral("adjustment_date"), tradeToday()},
                                      {QStringLiteral("reason"), QStringLiteral("Damaged")}},
                                     {{{QStringLiteral("item_id"), kilos.value(i, kilos.first())},
                                       {QStringLiteral("qty"), 0.275},
                                       {QStringLiteral("unit_cost"), 60},
                                       {QStringLiteral("line_value"), 16.5}}},
                                     &err)
                .isEmpty())
            return tradeFail(QStringLiteral("adjustment"), err);
    }
    // Warehouses on (the picture's shop needs no backup first), a godown and a move into it.
    MigrationBackup::setHistoryProvider([] {
        // Reports a verified backup without making one; the package name is just text in the
        // result. The provider is set before warehouses are turned on and stays set for the rest
        // of the run.
        MigrationBackup::Result r;
        r.ok = true;
        r.verified = true;
        r.packagePath = QStringLiteral("picture-shop.zip");
        return r;
    });
    if (!dm.setWarehouseEnabled(true, &err))
        return tradeFail(QStringLiteral("warehouses"), err);
    const int store = dm.getMainWarehouseId();
    const int godown = dm.addWarehouse({{"code", "GODOWN"}, {"name", "Back Godown"}}, &err);
    if (store <= 0 || godown <= 0)
        return tradeFail(QStringLiteral("godown"), err);
    // All lines go into one transfer. Three cartons fit within the ten or more bought, less the
    // 7/12 sold.
    QList<QVariantMap> moved;
    for (int i = 0; i < std::min<int>(20, int(cartons.size())); ++i) {
        moved << QVariantMap{{"item_id", cartons.at(i)}, {"item_name", "Cream Biscuit"}, {"qty", 3}};
        moved << QVariantMap{{"item_id", kilos.value(i, kilos.first())}, {"item_name", "Miniket Rice"}, {"qty", 5}};
    }
    // With no products there are no lines, so the move is left out and the shop still succeeds
    // with its units and godown.
    if (!moved.isEmpty()
        && dm.createStockTransfer({{"from_warehouse_id", store}, {"to_warehouse_id", godown}}, moved, &err).isEmpty())
        return tradeFail(QStringLiteral("move"), err);
    return true;
}

} // namespace

// Fills a working database and copies it to the output path at the end, so a failed fill writes no
// output. Ends with 2 for missing arguments, 1 when opening, filling or writing fails, and 0 when
// done.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_tradeshop <out.db> clothing|grocery [products]\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    // Only the exact word clothing picks the clothing shop; any other word gives the grocery.
    const bool clothing = QByteArray(argv[2]) == "clothing";
    // Text that is not a number reads as 0 and a negative count is raised to 0, so the fill loops
    // then add no products.
    const int products = argc > 3 ? std::max(0, QByteArray(argv[3]).toInt()) : 400;
    quietLogging();
    TestEnvironment env;
    DatabaseManager& dm = DatabaseManager::instance();
    if (!openAsOwner())
        return 1;
    // Started after the database is open, so the time printed covers the filling and the copy.
    QElapsedTimer t;
    t.start();
    if (!(clothing ? fillClothing(products) : fillGrocery(products)))
        return 1;
    QSqlQuery copy(dm.database());
    // Writes a compact copy of the whole database while the source stays open. SQLite refuses a
    // target that already has content, so the path has to be new or an empty file. Bound as a
    // value, the path needs no quoting.
    copy.prepare(QStringLiteral("VACUUM INTO ?"));
    copy.addBindValue(out);
    if (!copy.exec()) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(out));
        return 1;
    }
    std::printf("%s shop of %d products written to %s in %.1f s\n", clothing ? "clothing" : "grocery", products,
                qPrintable(out), t.elapsed() / 1000.0);
    return 0;
}
