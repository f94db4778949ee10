// Stock at the edges, through the routines the pages call: a size and colour sent back to
// its supplier from its own stock, a sale line sold in pieces of a carton offered back in
// pieces, serials unique without regard to letter case and surrounding spaces on every way
// a unit comes in, and a unit that is already in stock refused by a sale return. After each
// case the stock identities hold.

#include "purchasefixture.h"
#include "support/stockidentities.h"
#include "support/testmain.h"

#include "data/returns/returnablelines.h"
#include "variant/variantservice.h"
#include "support/openingswatch.h"

using namespace PurchaseFixture;

namespace {

void verifyIdentities(const StockIdentities::Options& options = {})
{
    const QStringList faults = StockIdentities::faults(options);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
}

// A size of `itemId` in red, with no stock yet.
int sizeOf(int itemId, const QString& size, double cost)
{
    QString err;
    const int id = Variant::VariantService::instance().addVariant(
        {{QStringLiteral("item_id"), itemId}, {QStringLiteral("size"), size}, {QStringLiteral("color"), QStringLiteral("Red")},
         {QStringLiteral("purchase_price"), cost}, {QStringLiteral("sale_price"), 900}},
        &err);
    if (id < 1)
        qWarning() << "sizeOf:" << err;
    return id;
}

QVariantMap ofSize(QVariantMap line, int variantId, const QString& size)
{
    line.insert(QStringLiteral("variant_id"), variantId);
    line.insert(QStringLiteral("variant_size"), size);
    line.insert(QStringLiteral("variant_color"), QStringLiteral("Red"));
    return line;
}

double variantStock(int variantId)
{
    return Variant::VariantService::instance().variantStock(variantId, -1);
}

QVariantMap supplierReturnHeader(const QString& purchaseId, double value)
{
    return {{QStringLiteral("purchase_invoice"), purchaseId},
            {QStringLiteral("supplier_id"), QStringLiteral("SUP-0001")},
            {QStringLiteral("supplier_name"), QStringLiteral("Rahim Traders")},
            {QStringLiteral("total_amount"), value},
            {QStringLiteral("refund_amount"), 0}};
}

// An offer's line as the return page sends it.
QVariantMap sentBack(const QVariantMap& offer, double qty)
{
    QVariantMap line;
    for (const char* key : {"item_id", "item_name", "serial_no", "unit_cost", "variant_id", "variant_size",
                            "variant_color"})
        line.insert(QLatin1String(key), offer.value(QLatin1String(key)));
    line.insert(QStringLiteral("qty"), qty);
    line.insert(QStringLiteral("return_amount"), qty * offer.value(QStringLiteral("unit_cost")).toDouble());
    return line;
}

QVariantMap offerOf(const QList<QVariantMap>& offers, int variantId)
{
    for (const QVariantMap& o : offers) {
        if (o.value(QStringLiteral("variant_id")).toInt() == variantId)
            return o;
    }
    return {};
}

} // namespace

class StockEdgesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_session.open()); }
    void init()
    {
        m_session.reset();
        for (const char* table : {"purchase_returns", "purchase_return_items", "sale_returns", "sale_return_items"})
            exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table)));
        exec(QStringLiteral("INSERT INTO suppliers (supplier_id, name, phone) VALUES ('SUP-0001', 'Rahim Traders', '0181')"));
    }
    void cleanupTestCase() { m_session.env.reset(); }

    // Jeans bought as 4 M at 300 and 3 L at 400; 3 M sold. Each size is offered back from
    // its own stock at its own cost: the M one (what it still holds), the L three. Sending
    // back two M is refused on the M's stock, whatever the product holds; the M and L go
    // back out of their own sizes, each movement at its size's cost.
    void aSizeGoesBackToItsSupplier()
    {
        const int jeans = stockedItem(QStringLiteral("Denim Jeans"), 0);
        const int medium = sizeOf(jeans, QStringLiteral("M"), 300);
        const int large = sizeOf(jeans, QStringLiteral("L"), 400);
        const QString purchase = postPurchase(purchaseHeader(2400), {ofSize(purchaseLine(jeans, 4, 300), medium, QStringLiteral("M")),
                                                                    ofSize(purchaseLine(jeans, 3, 400), large, QStringLiteral("L"))});
        QVERIFY(!purchase.isEmpty());
        QString err;
        QVERIFY2(!dm().createSale(header(2700), {ofSize(line(jeans, 3, 900), medium, QStringLiteral("M"))}, &err).isEmpty(),
                 qPrintable(err));
        QCOMPARE(variantStock(medium), 1.0);
        QCOMPARE(stockOf(jeans), 4.0);
        verifyIdentities();

        const QList<QVariantMap> offers = dm().getReturnablePurchaseLines(QStringLiteral("SUP-0001"));
        QCOMPARE(offers.size(), 2);
        const QVariantMap m = offerOf(offers, medium);
        const QVariantMap l = offerOf(offers, large);
        QCOMPARE(m.value(QStringLiteral("in_stock")).toDouble(), 1.0);
        QCOMPARE(m.value(QStringLiteral("max_qty")).toDouble(), 1.0);
        QCOMPARE(m.value(QStringLiteral("unit_cost")).toDouble(), 300.0);
        QCOMPARE(l.value(QStringLiteral("in_stock")).toDouble(), 3.0);
        QCOMPARE(l.value(QStringLiteral("max_qty")).toDouble(), 3.0);
        QCOMPARE(l.value(QStringLiteral("variant_size")).toString(), QStringLiteral("L"));

        // Two M: the product holds four, the M one.
        OpeningsCheck::Watch openingsWatch(FixtureBasics::db());
        QVERIFY(dm().createPurchaseReturns({{supplierReturnHeader(purchase, 600), {sentBack(m, 2)}}}, &err).isEmpty());
        QCOMPARE(err, QStringLiteral("Not enough stock for Denim Jeans (M / Red) (in stock 1, returning 2)"));
        // Four L of the three bought, with stock on hand for them.
        exec(QStringLiteral("UPDATE item_variant_stock SET quantity=quantity+5 WHERE variant_id=?"), {large});
        exec(QStringLiteral("UPDATE item_branch_stock SET qty=qty+5 WHERE item_id=?"), {jeans});
        QVERIFY(dm().createPurchaseReturns({{supplierReturnHeader(purchase, 1600), {sentBack(l, 4)}}}, &err).isEmpty());
        QCOMPARE(err, QStringLiteral("Return qty exceeds purchased qty for Denim Jeans"));
        exec(QStringLiteral("UPDATE item_variant_stock SET quantity=quantity-5 WHERE variant_id=?"), {large});
        exec(QStringLiteral("UPDATE item_branch_stock SET qty=qty-5 WHERE item_id=?"), {jeans});
        QCOMPARE(rows(QStringLiteral("purchase_returns")), 0);

        const QStringList numbers =
            dm().createPurchaseReturns({{supplierReturnHeader(purchase, 1500), {sentBack(m, 1), sentBack(l, 3)}}}, &err);
        QVERIFY2(numbers.size() == 1, qPrintable(err));
        QCOMPARE(variantStock(medium), 0.0);
        QCOMPARE(variantStock(large), 0.0);
        QCOMPARE(stockOf(jeans), 0.0);
        QCOMPARE(scalar(QStringLiteral("SELECT GROUP_CONCAT(variant_id || ':' || qty || '@' || unit_cost, ' ') FROM "
                                       "(SELECT variant_id, qty, unit_cost FROM stock_movements "
                                       "WHERE movement='PURCHASE_RETURN' ORDER BY id)"))
                     .toString(),
                 QStringLiteral("%1:-1.0@300.0 %2:-3.0@400.0").arg(medium).arg(large));
        QVERIFY(dm().getReturnablePurchaseLines(QStringLiteral("SUP-0001")).isEmpty());
        verifyIdentities();
        ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
    }

    // A size priced at 300 bought twice, 2 at 300 and 2 at 320, beside another size at 500:
    // the M costs what it was bought at, 310, from then on. Three M sold cost 930, the one
    // left is worth 310, and counted down as damaged at no stated cost it is a loss of 310;
    // the other size is untouched at 500. The sheet stands on its openings after each step.
    void aSizeCostsWhatItWasBoughtAt()
    {
        const int shirt = stockedItem(QStringLiteral("Oxford Shirt"), 0);
        const int medium = sizeOf(shirt, QStringLiteral("M"), 300);
        const int large = sizeOf(shirt, QStringLiteral("L"), 500);
        OpeningsCheck::Watch openingsWatch(FixtureBasics::db());
        QVERIFY(!postPurchase(purchaseHeader(600), {ofSize(purchaseLine(shirt, 2, 300), medium, QStringLiteral("M"))})
                     .isEmpty());
        QVERIFY(!postPurchase(purchaseHeader(2640), {ofSize(purchaseLine(shirt, 2, 320), medium, QStringLiteral("M")),
                                                     ofSize(purchaseLine(shirt, 4, 500), large, QStringLiteral("L"))})
                     .isEmpty());
        ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
        // A device that pulled the purchases holds the sizes at the prices they were made
        // with: its costs brought up to date from the movements, the M costs 310 there too.
        QVERIFY(exec(QStringLiteral("UPDATE item_variant_branch_prices SET purchase_price=300 WHERE variant_id=?"),
                     {medium}));
        QVERIFY(dm().recalculateAllItemWeightedAverageCosts() > 0);
        QCOMPARE(Variant::VariantService::instance().getVariant(medium).value(QStringLiteral("purchase_price")).toDouble(),
                 310.0);
        ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
        QString err;
        const QString sale =
            dm().createSale(header(2700), {ofSize(line(shirt, 3, 900), medium, QStringLiteral("M"))}, &err);
        QVERIFY2(!sale.isEmpty(), qPrintable(err));
        QCOMPARE(scalar(QStringLiteral("SELECT unit_cost FROM sale_lines WHERE sale_id=?"), {sale}).toDouble(), 310.0);
        ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
        QVERIFY2(!dm().createStockAdjustment({{QStringLiteral("adj_type"), QStringLiteral("Stock Decrease")},
                                              {QStringLiteral("adjustment_date"), QDate::currentDate().toString(Qt::ISODate)},
                                              {QStringLiteral("reason"), QStringLiteral("Damaged")}},
                                             {{{QStringLiteral("item_id"), shirt}, {QStringLiteral("variant_id"), medium},
                                               {QStringLiteral("variant_size"), QStringLiteral("M")},
                                               {QStringLiteral("variant_color"), QStringLiteral("Red")},
                                               {QStringLiteral("qty"), 1}, {QStringLiteral("unit_cost"), 0}}},
                                             &err)
                      .isEmpty(),
                 qPrintable(err));
        QCOMPARE(variantStock(medium), 0.0);
        ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
        QCOMPARE(Variant::VariantService::instance().getVariant(large).value(QStringLiteral("purchase_price")).toDouble(),
                 500.0);
        verifyIdentities();
    }

    // Five pieces of a carton of twelve sold at 25 a piece (300 a carton): the line is
    // offered back as 5 pcs at 25; one piece puts a twelfth of a carton back, and the other
    // four exactly the rest of what was sold.
    void aLineSoldInPiecesComesBackInPieces()
    {
        const int biscuits = stockedItem(QStringLiteral("Biscuits"), 10, {}, 200);
        QVariantMap sold = line(biscuits, 5.0 / 12.0, 300);
        sold.insert(QStringLiteral("line_total"), 125);
        sold.insert(QStringLiteral("sale_qty"), 5);
        sold.insert(QStringLiteral("conversion_rate"), 12);
        sold.insert(QStringLiteral("sale_unit_price"), 25);
        sold.insert(QStringLiteral("sale_unit_short"), QStringLiteral("pcs"));
        QString err;
        const QString sale = dm().createSale(header(125), {sold}, &err);
        QVERIFY2(!sale.isEmpty(), qPrintable(err));
        const double afterSale = stockOf(biscuits);
        // A line that kept only its unit's id is offered in that unit's short name.
        exec(QStringLiteral("INSERT OR IGNORE INTO units (name, short_name) VALUES ('Dozen', 'dz')"));
        QVariantMap byId = sold;
        byId.remove(QStringLiteral("sale_unit_short"));
        byId.insert(QStringLiteral("sale_unit_id"), scalar(QStringLiteral("SELECT id FROM units WHERE name='Dozen'")));
        const QString other = dm().createSale(header(125), {byId}, &err);
        QVERIFY2(!other.isEmpty(), qPrintable(err));
        QCOMPARE(ReturnableLines::soldUnitOf(ReturnableLines::ofSale(other).value(0)).name, QStringLiteral("dz"));

        const QList<QVariantMap> offers = ReturnableLines::ofSale(sale);
        QCOMPARE(offers.size(), 1);
        const QVariantMap offer = offers.first();
        const ReturnableLines::SoldUnit unit = ReturnableLines::soldUnitOf(offer);
        QCOMPARE(unit.name, QStringLiteral("pcs"));
        QCOMPARE(unit.rate, 12.0);
        QCOMPARE(unit.price, 25.0);
        QCOMPARE(ReturnableLines::inSoldUnit(offer, offer.value(QStringLiteral("max_qty")).toDouble()), 5.0);

        const double onePiece = ReturnableLines::productQtyOf(offer, 1);
        QCOMPARE(onePiece, 1.0 / 12.0);
        QVariantMap back = returnLine(biscuits, onePiece, 300);
        back.insert(QStringLiteral("return_amount"), 1 * unit.price);
        const QVariantMap h{{QStringLiteral("sale_invoice"), sale}, {QStringLiteral("total_amount"), 25},
                            {QStringLiteral("refund_amount"), 0}, {QStringLiteral("store_credit"), 25}};
        OpeningsCheck::Watch openingsWatch(FixtureBasics::db());
        QVERIFY2(!dm().createSaleReturn(h, {back}, &err).isEmpty(), qPrintable(err));
        QCOMPARE(stockOf(biscuits), afterSale - 5.0 / 12.0 + 1.0 / 12.0);

        const QVariantMap rest = ReturnableLines::ofSale(sale).value(0);
        QCOMPARE(ReturnableLines::inSoldUnit(rest, rest.value(QStringLiteral("max_qty")).toDouble()), 4.0);
        QVariantMap others = returnLine(biscuits, ReturnableLines::productQtyOf(rest, 4), 300);
        others.insert(QStringLiteral("return_amount"), 100);
        QVariantMap h2 = h;
        h2.insert(QStringLiteral("total_amount"), 100);
        h2.insert(QStringLiteral("store_credit"), 100);
        QVERIFY2(!dm().createSaleReturn(h2, {others}, &err).isEmpty(), qPrintable(err));
        // Everything sold is back, not a hair more or less.
        QCOMPARE(stockOf(biscuits), 10.0 - 5.0 / 12.0);
        QVERIFY(ReturnableLines::ofSale(sale).isEmpty());
        verifyIdentities();
        ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
    }

    // One product on two lines of an invoice: a carton at 240 and a piece at 25 (265). Each
    // line is offered and returned up to what it sold, at its own price: the piece once at
    // 25, then ten pieces of the carton at 20 (the hand's 225); the piece line takes no
    // second piece, and the carton's pieces are never worth 25.
    void aProductOnTwoLinesComesBackLineByLine()
    {
        OpeningsCheck::Watch openingsWatch(FixtureBasics::db());
        const int biscuits = stockedItem(QStringLiteral("Biscuits"), 10, {}, 200);
        keptInCartonsOfTwelve(biscuits);
        const QVariantMap piece = pieceLine(biscuits, 1, 25);
        QString err;
        const QString sale = dm().createSale(header(265), {line(biscuits, 1, 240), piece}, &err);
        QVERIFY2(!sale.isEmpty(), qPrintable(err));
        const auto offerOfRate = [&sale](double rate) {
            for (const QVariantMap& o : ReturnableLines::ofSale(sale)) {
                if (ReturnableLines::soldUnitOf(o).rate == rate)
                    return o;
            }
            return QVariantMap();
        };
        QCOMPARE(ReturnableLines::ofSale(sale).size(), 2);
        const QVariantMap pieceOffer = offerOfRate(12);
        QCOMPARE(ReturnableLines::soldUnitOf(pieceOffer).price, 25.0);
        QCOMPARE(ReturnableLines::inSoldUnit(pieceOffer, pieceOffer.value(QStringLiteral("sold_qty")).toDouble()), 1.0);

        const auto back = [&](const QVariantMap& offer, double productQty, double amount) {
            QVariantMap l = returnLine(biscuits, productQty, offer.value(QStringLiteral("unit_price")).toDouble());
            l.insert(QStringLiteral("return_amount"), amount);
            l.insert(QStringLiteral("sale_line_key"), offer.value(QStringLiteral("sale_line_key")));
            const QVariantMap h{{QStringLiteral("sale_invoice"), sale}, {QStringLiteral("total_amount"), amount},
                                {QStringLiteral("refund_amount"), 0}, {QStringLiteral("store_credit"), amount}};
            QString why;
            const QString number = dm().createSaleReturn(h, {l}, &why);
            return number.isEmpty() ? why : QString();
        };
        QCOMPARE(back(pieceOffer, ReturnableLines::productQtyOf(pieceOffer, 1), 25), QString());
        // The piece line is back whole; the carton line gave nothing back yet.
        QVERIFY(offerOfRate(12).isEmpty());
        const QVariantMap carton = offerOfRate(1);
        QCOMPARE(carton.value(QStringLiteral("already_returned")).toDouble(), 0.0);
        QCOMPARE(carton.value(QStringLiteral("max_qty")).toDouble(), 1.0);
        QVERIFY(back(pieceOffer, 1.0 / 12.0, 25).contains(QStringLiteral("exceeds sold qty")));
        // Ten pieces of the carton come back at its price per piece, never at the piece line's.
        QVERIFY(back(carton, 10.0 / 12.0, 250).contains(QStringLiteral("worth more")));
        QCOMPARE(back(carton, 10.0 / 12.0, 200), QString());
        QCOMPARE(scalar(QStringLiteral("SELECT TOTAL(total_amount) FROM sale_returns WHERE sale_invoice=?"), {sale})
                     .toDouble(),
                 225.0);
        QVERIFY(std::abs(offerOfRate(1).value(QStringLiteral("max_qty")).toDouble() - 2.0 / 12.0) < 1e-9);
        QVERIFY(std::abs(stockOf(biscuits) - (10.0 - 1.0 / 12.0 + 10.0 / 12.0 - 1.0 + 1.0 / 12.0)) < 1e-9);
        verifyIdentities();
        ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
    }

    // A return stored or pulled without its line is shared out over the invoice's lines,
    // first line first, as it always was; one that names a line the invoice does not hold
    // in that unit and price is refused.
    void aReturnWithoutItsLineIsSharedOut()
    {
        const int pens = stockedItem(QStringLiteral("Pens"), 10, {}, 5);
        QString err;
        const QString sale = dm().createSale(header(30), {line(pens, 2, 10), line(pens, 1, 10)}, &err);
        QVERIFY2(!sale.isEmpty(), qPrintable(err));
        const QVariantMap h{{QStringLiteral("sale_invoice"), sale}, {QStringLiteral("total_amount"), 20},
                            {QStringLiteral("refund_amount"), 0}, {QStringLiteral("store_credit"), 20}};
        OpeningsCheck::Watch openingsWatch(FixtureBasics::db());
        QVERIFY2(!dm().createSaleReturn(h, {returnLine(pens, 2, 10)}, &err).isEmpty(), qPrintable(err));
        const QList<QVariantMap> offers = ReturnableLines::ofSale(sale);
        QCOMPARE(offers.size(), 1);
        QCOMPARE(offers.first().value(QStringLiteral("sold_qty")).toDouble(), 1.0);
        QVariantMap wrong = returnLine(pens, 1, 12);
        wrong.insert(QStringLiteral("sale_line_key"), QStringLiteral("1|12.0000||"));
        QVERIFY(dm().createSaleReturn(h, {wrong}, &err).isEmpty());
        QVERIFY2(err.contains(QStringLiteral("not sold on invoice")), qPrintable(err));
        ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
    }

    // A number on file in one letter case is the same number in any other, with spaces
    // around it or not: a purchase, stock found and a new product's opening units refuse it.
    void aSerialIsOneWhateverItsCase_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("typed");
        QTest::newRow("purchase, capitals") << "purchase" << "NXAB052";
        QTest::newRow("purchase, mixed") << "purchase" << "NxAb052";
        QTest::newRow("stock found, spaces") << "stock in" << "  NXAB052 ";
        QTest::newRow("exact spelling") << "purchase" << "nxab052";
    }
    void aSerialIsOneWhateverItsCase()
    {
        QFETCH(QString, path);
        QFETCH(QString, typed);
        const int laptop = stockedItem(QStringLiteral("Laptop"), 1, {QStringLiteral("nxab052")}, 50000);
        QString err;
        bool refused = false;
        if (path == QLatin1String("purchase")) {
            QVERIFY(dm().createPurchase(purchaseHeader(50000), {purchaseLine(laptop, 1, 50000, {typed})}, &err).isEmpty());
            refused = true;
        } else {
            refused = !dm().stockIn(laptop, 1, 50000, QStringLiteral("found"), {typed}, &err, QString());
        }
        QVERIFY(refused);
        QVERIFY2(err.contains(QStringLiteral("this serial number is already on file for Laptop")), qPrintable(err));
        QCOMPARE(stockOf(laptop), 1.0);
        QCOMPARE(rows(QStringLiteral("item_serials"), QStringLiteral("item_id=?"), {laptop}), 1);
        verifyIdentities();
    }

    // Two spellings in one list are one unit: the second is refused and nothing is kept.
    void twoSpellingsInOnePurchase()
    {
        const int phone = stockedItem(QStringLiteral("Phone"), 0, {QStringLiteral("ZZ-1")});
        QString err;
        QVERIFY(dm().createPurchase(purchaseHeader(200), {purchaseLine(phone, 2, 100, {QStringLiteral("QX-7"), QStringLiteral("qx-7")})}, &err)
                    .isEmpty());
        QCOMPARE(err, QStringLiteral("Serial 'qx-7': this serial number is already on file for Phone."));
        QCOMPARE(rows(QStringLiteral("purchases")), 0);
        QCOMPARE(rows(QStringLiteral("item_serials"), QStringLiteral("item_id=?"), {phone}), 0);
        verifyIdentities();
    }

    // A file written before keeps its two spellings of one number; a third is refused, and
    // each of the two still sells as itself.
    void anOldFileKeepsItsTwoSpellings()
    {
        const int phone = stockedItem(QStringLiteral("Phone"), 2, {QStringLiteral("AB-9"), QStringLiteral("ZZ-2")});
        exec(QStringLiteral("UPDATE item_serials SET serial_no='ab-9' WHERE serial_no='ZZ-2'"));
        StockIdentities::Options twins;
        twins.foldedSerialsUnique = false;
        verifyIdentities(twins);
        QString err;
        QVERIFY(dm().createPurchase(purchaseHeader(100), {purchaseLine(phone, 1, 100, {QStringLiteral("Ab-9")})}, &err).isEmpty());
        QVERIFY2(err.contains(QStringLiteral("already on file")), qPrintable(err));
        QCOMPARE(rows(QStringLiteral("item_serials"), QStringLiteral("item_id=?"), {phone}), 2);
        QVERIFY2(!dm().createSale(header(100), {line(phone, 1, 100, QStringLiteral("ab-9"))}, &err).isEmpty(),
                 qPrintable(err));
        QCOMPARE(scalar(QStringLiteral("SELECT status FROM item_serials WHERE serial_no='ab-9'")).toString(),
                 QStringLiteral("Sold"));
        QCOMPARE(scalar(QStringLiteral("SELECT status FROM item_serials WHERE serial_no='AB-9'")).toString(),
                 QStringLiteral("In Stock"));
        verifyIdentities();
    }

    // A sale pulled from another device names the unit in the case that device wrote: the
    // unit on file is marked sold, no second row is made beside it.
    void aPulledSaleSellsTheUnitOnFile()
    {
        const int phone = stockedItem(QStringLiteral("Phone"), 1, {QStringLiteral("NXAB052")});
        QVariantMap h = header(900);
        h.insert(QStringLiteral("_sync_remote_import"), true);
        h.insert(QStringLiteral("_sync_remote_id"), QStringLiteral("B-INV-00031"));
        h.insert(QStringLiteral("branch_id"), dm().currentBranchId());
        QString err;
        {
            DatabaseManager::RemoteApplyGuard applying;
            QCOMPARE(dm().createSale(h, {line(phone, 1, 900, QStringLiteral("nxab052"))}, &err),
                     QStringLiteral("B-INV-00031"));
        }
        QCOMPARE(rows(QStringLiteral("item_serials"), QStringLiteral("item_id=?"), {phone}), 1);
        QCOMPARE(scalar(QStringLiteral("SELECT serial_no || ':' || status || ':' || ref_note FROM item_serials "
                                       "WHERE item_id=?"),
                        {phone})
                     .toString(),
                 QStringLiteral("NXAB052:Sold:B-INV-00031"));
    }

    // A serial the sale sold that is back in stock by another way (a correction, an RMA)
    // cannot come back through the sale's return a second time; its stock stays one a unit.
    void aReturnRefusesAUnitAlreadyInStock()
    {
        const int phone = stockedItem(QStringLiteral("Phone"), 2, {QStringLiteral("SN-1"), QStringLiteral("SN-2")});
        QString err;
        const QString sale = dm().createSale(header(100), {line(phone, 1, 100, QStringLiteral("SN-1"))}, &err);
        QVERIFY2(!sale.isEmpty(), qPrintable(err));
        const QVariantMap h{{QStringLiteral("sale_invoice"), sale}, {QStringLiteral("total_amount"), 100},
                            {QStringLiteral("refund_amount"), 0}, {QStringLiteral("store_credit"), 100}};
        // Back on the shelf already: the return refuses it, in any spelling.
        exec(QStringLiteral("UPDATE item_serials SET status='In Stock' WHERE serial_no='SN-1'"));
        exec(QStringLiteral("UPDATE item_branch_stock SET qty=qty+1 WHERE item_id=?"), {phone});
        exec(QStringLiteral("INSERT INTO stock_movements (item_id, branch_id, qty, movement, note) VALUES (?,?,1,'ADJUST','found')"),
             {phone, dm().currentBranchId()});
        verifyIdentities();
        QVERIFY(dm().createSaleReturn(h, {returnLine(phone, 1, 100, QStringLiteral("SN-1"))}, &err).isEmpty());
        QCOMPARE(err, QStringLiteral("Serial 'SN-1': this unit is already in stock for Phone."));
        QCOMPARE(stockOf(phone), 2.0);
        QCOMPARE(rows(QStringLiteral("sale_returns")), 0);
        verifyIdentities();

        // Sold again, it comes back as the register spells it.
        exec(QStringLiteral("UPDATE item_serials SET status='Sold' WHERE serial_no='SN-1'"));
        exec(QStringLiteral("UPDATE item_branch_stock SET qty=qty-1 WHERE item_id=?"), {phone});
        exec(QStringLiteral("DELETE FROM stock_movements WHERE note='found'"));
        OpeningsCheck::Watch openingsWatch(FixtureBasics::db());
        QVERIFY2(!dm().createSaleReturn(h, {returnLine(phone, 1, 100, QStringLiteral("SN-1"))}, &err).isEmpty(),
                 qPrintable(err));
        QCOMPARE(stockOf(phone), 2.0);
        QCOMPARE(scalar(QStringLiteral("SELECT status FROM item_serials WHERE serial_no='SN-1'")).toString(),
                 QStringLiteral("In Stock"));
        verifyIdentities();
        ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
    }

private:
    PurchaseSession m_session;
};

ORVANE_TEST_GUILESS_MAIN(StockEdgesTest)
#include "tst_stockedges.moc"
