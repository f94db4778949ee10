// A shop's own size and colour documents coming back in a pull (the feed brings a
// device's own records once it was read to its end) land on the variants they were
// posted for: no product is made for a variant's SKU, the stored lines keep their product
// and variant, and the variant's stock is what the shop posted.

#include "data/transactionguard.h"
#include "support/testmain.h"
#include "sync/pullapply.h"
#include "sync/pullapply_documents.h"
#include "sync/pullframe.h"
#include "sync/syncmanager.h"
#include "syncfixture.h"
#include "variant/variantservice.h"

#include <memory>

using namespace SyncFixture;

// Sends a shop's own variant sale and its stock movements back through the pull, and separately
// reopens a database in which a product has taken over a variant's SKU. Both tests start from the
// same fixture: one parent item with a red and a blue variant, and their ids and stock are the
// figures the checks are worked out from. The first test captures outbox payloads and hands them
// to the sync manager as pulled records, while the second writes the damaged rows by SQL and
// relies on closing and opening the database to mend them. Qt Test runs init() before each test
// function and cleanup() after it, so neither test sees the other's data.
class TestPulledVariants : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void ownVariantSaleComesBackOnItsVariant();
    void productMadeOfVariantIsFoldedAtOpen();

private:
    // Owns the environment for one test function; init() replaces it and cleanup() releases it, so
    // ids must not be kept beyond that.
    std::unique_ptr<TestEnvironment> m_env;
    Business m_biz;
    // Row ids that init() fills in again for each test. Zero means not found or not created, which
    // is why init() checks that they are positive.
    int m_kurti = 0;
    int m_red = 0;
    int m_blue = 0;
};

void TestPulledVariants::init()
{
    // The environment has to exist before the business is opened, and the business before any item
    // or variant is added.
    m_env = std::make_unique<TestEnvironment>();
    m_biz = SyncFixture::open(true);
    QVERIFY(m_biz.mainBranch > 0);
    // Set before initialize(), so the sync manager starts with this provider already in the
    // session.
    SessionInfo::current().provider = QStringLiteral("php_api");
    QVERIFY(SyncManager::instance().initialize());
    // The appliers are registered in state shared by the whole process, not in the environment, so
    // cleanup() has to take them out again.
    PullApply::installCore();
    installPullAppliersDocuments();
    QString err;
    m_kurti = DatabaseManager::instance().addItem({{QStringLiteral("name"), QStringLiteral("Cotton Kurti")},
                                                   {QStringLiteral("sku"), QStringLiteral("KURTI")},
                                                   {QStringLiteral("sale_price"), 1000},
                                                   {QStringLiteral("purchase_price"), 600}},
                                                  {}, &err);
    QVERIFY2(m_kurti > 0, qPrintable(err));
    Variant::VariantService& vs = Variant::VariantService::instance();
    // One size times two colours gives two variants. Their SKUs are the parent's with size and
    // colour added in capitals, as in KURTI-L-RED, and the lookups below depend on that form.
    QCOMPARE(vs.createVariantMatrix(m_kurti, {QStringLiteral("L")}, {QStringLiteral("Red"), QStringLiteral("Blue")}, {},
                                    &err),
             2);
    // A SKU that is not found yields an empty value and so an id of 0, which the check after the
    // two lookups catches.
    m_red = vs.getVariantBySku(QStringLiteral("KURTI-L-RED")).value(QStringLiteral("id")).toInt();
    m_blue = vs.getVariantBySku(QStringLiteral("KURTI-L-BLUE")).value(QStringLiteral("id")).toInt();
    QVERIFY(m_red > 0 && m_blue > 0);
    // Red starts at 5 and blue at 3, so the parent holds 8. Every stock figure expected in the
    // tests is derived from these numbers.
    QVERIFY2(vs.setVariantStock(m_red, 5, 0, &err), qPrintable(err));
    QVERIFY2(vs.setVariantStock(m_blue, 3, 0, &err), qPrintable(err));
}

void TestPulledVariants::cleanup()
{
    // Walks the enum values from Roles to Technicians and sets an empty applier for each except
    // Masters, which is left as it is. An applier added outside that range would not be cleared
    // here.
    for (int g = int(PullFrame::Applier::Roles); g <= int(PullFrame::Applier::Technicians); ++g) {
        if (PullFrame::Applier(g) != PullFrame::Applier::Masters)
            PullFrame::setApplier(PullFrame::Applier(g), {});
    }
    m_env.reset();
}

void TestPulledVariants::ownVariantSaleComesBackOnItsVariant()
{
    DatabaseManager& dm = DatabaseManager::instance();
    const QVariantMap header{{QStringLiteral("customer_name"), QStringLiteral("Walk-in")},
                             {QStringLiteral("sale_date"), QStringLiteral("2026-03-01")},
                             {QStringLiteral("subtotal"), 3000},
                             {QStringLiteral("total"), 3000},
                             {QStringLiteral("paid"), 3000}};
    // Both lines carry the parent's item id but the variant's own SKU, which no row in items has.
    // A pull that looked up products by SKU alone would find none and could make one. The amounts
    // agree with the header: 2 x 1000 + 1 x 1000 = 3000.
    const QList<QVariantMap> lines{
        {{QStringLiteral("item_id"), m_kurti}, {QStringLiteral("item_name"), QStringLiteral("Cotton Kurti (L / Red)")},
         {QStringLiteral("sku"), QStringLiteral("KURTI-L-RED")}, {QStringLiteral("qty"), 2},
         {QStringLiteral("unit_price"), 1000}, {QStringLiteral("line_total"), 2000},
         {QStringLiteral("variant_id"), m_red}, {QStringLiteral("variant_size"), QStringLiteral("L")},
         {QStringLiteral("variant_color"), QStringLiteral("Red")}},
        {{QStringLiteral("item_id"), m_kurti}, {QStringLiteral("item_name"), QStringLiteral("Cotton Kurti (L / Blue)")},
         {QStringLiteral("sku"), QStringLiteral("KURTI-L-BLUE")}, {QStringLiteral("qty"), 1},
         {QStringLiteral("unit_price"), 1000}, {QStringLiteral("line_total"), 1000},
         {QStringLiteral("variant_id"), m_blue}, {QStringLiteral("variant_size"), QStringLiteral("L")},
         {QStringLiteral("variant_color"), QStringLiteral("Blue")}}};
    QString err;
    const QString saleId = dm.createSale(header, lines, &err);
    QVERIFY2(!saleId.isEmpty(), qPrintable(err));
    // Counted after the sale and before the pull, so any product the pull creates shows up as a
    // difference.
    const int products = count(QStringLiteral("SELECT COUNT(*) FROM items"));

    const QList<QVariantMap> sales = outboxPayloads(QStringLiteral("sale"));
    // Marks every outbox row as sent, so the sale returns as a record the device has already
    // posted and not as one still waiting.
    exec(QStringLiteral("UPDATE sync_outbox SET status='synced'"));
    QCOMPARE(sales.size(), 1);
    // The captured payloads are passed in as the records to apply, so what comes back is exactly
    // what the sale wrote to the outbox.
    QVERIFY2(SyncManager::instance().pullRemoteRecords(QStringLiteral("sales"), QStringLiteral("biz1"), &sales),
             qPrintable(SyncManager::instance().lastSyncError()));

    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM items")), products);
    // Both lines must still be on the parent item; the next check makes sure each also kept a
    // variant id.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sale_lines WHERE sale_id=? AND item_id=?"), {saleId, m_kurti}), 2);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sale_lines WHERE sale_id=? AND variant_id IN (?,?)"),
                   {saleId, m_red, m_blue}),
             2);
    Variant::VariantService& vs = Variant::VariantService::instance();
    // Red is 5 - 2 = 3, blue is 3 - 1 = 2 and the parent 8 - 3 = 5. If the pull took the sale off
    // stock a second time, they would be 1, 1 and 2.
    QCOMPARE(vs.variantStock(m_red, 0), 3.0);
    QCOMPARE(vs.variantStock(m_blue, 0), 2.0);
    QCOMPARE(dm.branchStock(m_kurti, m_biz.mainBranch), 5.0);

    // Its movements come back too and change nothing.
    const QList<QVariantMap> movements = outboxPayloads(QStringLiteral("stock_movement"));
    exec(QStringLiteral("UPDATE sync_outbox SET status='synced'"));
    // The sale has two variant lines, so at least two movements are expected; without this check
    // an empty list would let the rest pass while testing nothing.
    QVERIFY(movements.size() >= 2);
    QVERIFY2(SyncManager::instance().pullRemoteRecords(QStringLiteral("stock_movements"), QStringLiteral("biz1"),
                                                       &movements),
             qPrintable(SyncManager::instance().lastSyncError()));
    // Run before the figures are read again, so anything the finishing hooks do to products or
    // stock is covered by the checks below.
    PullFrame::runFinishedHooks(false);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM items")), products);
    QCOMPARE(vs.variantStock(m_red, 0), 3.0);
    QCOMPARE(vs.variantStock(m_blue, 0), 2.0);
    QCOMPARE(dm.branchStock(m_kurti, m_biz.mainBranch), 5.0);
}

// A file in which an earlier pull made a product of a variant's SKU, pointed a sale's line
// at it and had stock found on it: at the next open the line, the movements and the stock
// are the variant's and the product is gone.
void TestPulledVariants::productMadeOfVariantIsFoldedAtOpen()
{
    DatabaseManager& dm = DatabaseManager::instance();
    QString err;
    const QString saleId = dm.createSale({{QStringLiteral("customer_name"), QStringLiteral("Walk-in")},
                                          {QStringLiteral("sale_date"), QStringLiteral("2026-03-01")},
                                          {QStringLiteral("total"), 1000},
                                          {QStringLiteral("paid"), 1000}},
                                         {{{QStringLiteral("item_id"), m_kurti},
                                           {QStringLiteral("item_name"), QStringLiteral("Cotton Kurti (L / Red)")},
                                           {QStringLiteral("sku"), QStringLiteral("KURTI-L-RED")},
                                           {QStringLiteral("qty"), 1},
                                           {QStringLiteral("unit_price"), 1000},
                                           {QStringLiteral("line_total"), 1000},
                                           {QStringLiteral("variant_id"), m_red}}},
                                         &err);
    QVERIFY2(!saleId.isEmpty(), qPrintable(err));
    // What the earlier pull left: a product under the variant's SKU, the line on it, and a
    // unit found on it by a stock adjustment.
    QVERIFY(exec(QStringLiteral("INSERT INTO items (item_code, name, sku, item_type, stock) VALUES "
                                "('ITM-SHADOW', 'Cotton Kurti (L / Red)', 'KURTI-L-RED', 'Product', 0)")));
    // Kept in a variable because the row is expected to be gone after the reopen, when its code
    // could no longer be used to find the id.
    const int shadow = scalar(QStringLiteral("SELECT id FROM items WHERE item_code='ITM-SHADOW'")).toInt();
    QVERIFY(shadow > 0);
    QVERIFY(exec(QStringLiteral("INSERT INTO item_branches (item_id, branch_id) VALUES (?,?)"), {shadow, m_biz.mainBranch}));
    QVERIFY(exec(QStringLiteral("INSERT INTO item_branch_stock (item_id, branch_id, qty) VALUES (?,?,1)"),
                 {shadow, m_biz.mainBranch}));
    QVERIFY(exec(QStringLiteral("INSERT INTO stock_movements (item_id, branch_id, qty, movement, note) VALUES "
                                "(?,?,1,'ADJUST','D-SA-000001 | Stock Increase | Stock Found')"),
                 {shadow, m_biz.mainBranch}));
    // Only item_id changes. The line keeps the red variant's id, so it now names a product and a
    // variant that do not belong together.
    QVERIFY(exec(QStringLiteral("UPDATE sale_lines SET item_id=? WHERE sale_id=?"), {shadow, saleId}));
    // Taken after the adjustment was inserted, so it includes the movement that has to change
    // owner.
    const int movementsBefore = count(QStringLiteral("SELECT COUNT(*) FROM stock_movements"));
    // A file of an earlier version: not mended yet.
    QVERIFY(exec(QStringLiteral("DELETE FROM settings WHERE key='variant_shadow_products_mended_v1'")));

    // The mending is expected to happen inside open(), so the database must really be closed
    // first; nothing else in the test asks for it.
    dm.close();
    QVERIFY(dm.open());
    BranchContext::instance().refreshBranches();

    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM items WHERE id=?"), {shadow}), 0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sale_lines WHERE sale_id=? AND item_id=? AND variant_id=?"),
                   {saleId, m_kurti, m_red}),
             1);
    // An unchanged total together with none left on the removed product shows that movements were
    // moved across, neither deleted nor written twice.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM stock_movements")), movementsBefore);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM stock_movements WHERE item_id=?"), {shadow}), 0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM stock_movements WHERE item_id=? AND variant_id=? "
                                  "AND movement='ADJUST'"),
                   {m_kurti, m_red}),
             1);
    Variant::VariantService& vs = Variant::VariantService::instance();
    // 5 set, 1 sold, 1 found.
    QCOMPARE(vs.variantStock(m_red, 0), 5.0);
    // Red's 5 and blue's untouched 3 make 8, so the unit found on the removed product is now
    // counted under the parent.
    QCOMPARE(dm.branchStock(m_kurti, m_biz.mainBranch), 8.0);
    // Only the success of the call is checked. The stock figures were read before it, so they show
    // what the reopen left and not what this call works out.
    QVERIFY2(vs.syncParentItemStock(m_kurti, &err), qPrintable(err));
}

ORVANE_TEST_MAIN(TestPulledVariants)
#include "tst_pulledvariants.moc"
