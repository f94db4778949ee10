// A customer's profile figures over the branches the user sees (cancelled jobs counted but
// not charged), and the customer's special prices: one per product, replaced in place,
// 0 a real price and -1 none.

#include "data/parties/customerprices.h"
#include "partiesfixture.h"
#include "support/testmain.h"

using namespace PartiesFixture;

namespace {

// Every job, sale, balance and price in this file hangs on this one customer, whom init() adds
// afresh before each test.
const QString kFiguresCustomer = QStringLiteral("C-FIG-1");

// The customer is fixed to kFiguresCustomer, so callers vary only what the figures depend on:
// device, type, status, money and branch. The result is that of the insert, which each caller
// checks.
bool addFiguresJob(const QString& jobId, const QString& deviceId, const QString& repairType, const QString& status,
                   double cost, double paid, int branchId)
{
    return exec(QStringLiteral("INSERT INTO jobsheets (job_id, customer_id, device_id, repair_type, status, "
                               "estimated_cost, paid_amount, branch_id) VALUES (?,?,?,?,?,?,?,?)"),
                {jobId, kFiguresCustomer, deviceId, repairType, status, cost, paid, branchId});
}

// Code and SKU are built from the name, so "phone" becomes IC-phone and SKU-phone, and the sale
// price is 100 each time. A failed insert gives 0, which the tests rule out with an id check or by
// needing a price to be accepted.
int addPricedItem(const QString& name)
{
    if (!exec(QStringLiteral("INSERT INTO items (item_code, name, sku, sale_price) VALUES (?,?,?,100)"),
              {QStringLiteral("IC-") + name, name, QStringLiteral("SKU-") + name}))
        return 0;
    return scalar(QStringLiteral("SELECT id FROM items WHERE sku=?"), {QStringLiteral("SKU-") + name}).toInt();
}

} // namespace

class TstCustomerFigures : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(setUp()); }
    void cleanupTestCase() { tearDown(); }
    void init()
    {
        QVERIFY(resetParties());
        // The SKU- prefix ties this cleanup to addPricedItem(): an item added under another prefix
        // would survive into the next test. Price rows are keyed to an item, so they go first.
        QVERIFY(SqlTest::execAll({QStringLiteral("DELETE FROM customer_product_prices"),
                                  QStringLiteral("DELETE FROM items WHERE sku LIKE 'SKU-%'")}));
        // The customer needs a real row, because a price for an unknown customer is refused, as
        // the last test shows.
        QVERIFY(exec(QStringLiteral("INSERT INTO customers (customer_id, name, phone) VALUES (?, 'Nusrat', '019')"),
                     {kFiguresCustomer}));
    }

    void aCustomerWithNothingHasZeroFigures()
    {
        const QVariantMap stats = dm().getCustomerStats(kFiguresCustomer);
        QCOMPARE(stats.value(QStringLiteral("total_jobs")).toInt(), 0);
        QCOMPARE(stats.value(QStringLiteral("warranty_jobs")).toInt(), 0);
        QCOMPARE(stats.value(QStringLiteral("total_devices")).toInt(), 0);
        QCOMPARE(stats.value(QStringLiteral("paid_amount")).toDouble(), 0.0);
        QCOMPARE(stats.value(QStringLiteral("repair_due")).toDouble(), 0.0);
        // due_amount is getCustomerDue() plus the repair due. With no repairs the two must be
        // equal.
        QCOMPARE(stats.value(QStringLiteral("due_amount")).toDouble(), dm().getCustomerDue(kFiguresCustomer));
    }

    void theFiguresCoverTheBranchesTheUserSees()
    {
        const int mainBranch = world().mainBranch;
        // Three devices belong to the customer, but only DV-1 has a job in the main branch. DV-2
        // has no job at all, which shows that owning a device is not enough to be counted.
        QVERIFY(exec(QStringLiteral("INSERT INTO devices (device_id, customer_id, brand) VALUES "
                                    "('DV-1', ?, 'Dell'), ('DV-2', ?, 'HP'), ('DV-3', ?, 'Apple')"),
                     {kFiguresCustomer, kFiguresCustomer, kFiguresCustomer}));
        // Paid 50 past its estimate of 100. That surplus is what later covers J2.
        QVERIFY(addFiguresJob(QStringLiteral("J1"), QStringLiteral("DV-1"), QStringLiteral("Warranty (Free)"),
                              QStringLiteral("Ready"), 100, 150, mainBranch));
        QVERIFY(addFiguresJob(QStringLiteral("J2"), QStringLiteral("DV-1"), QStringLiteral("Non-Warranty"),
                              QStringLiteral("Received"), 50, 0, mainBranch));
        // Cancelled, so it adds to total_jobs and warranty_jobs while its 500 stays out of
        // repair_due.
        QVERIFY(addFiguresJob(QStringLiteral("J3"), QStringLiteral("DV-1"), QStringLiteral("Paid Warranty"),
                              QStringLiteral("Cancelled"), 500, 0, mainBranch));
        // Only in the other branch: neither its job nor its device counts here.
        QVERIFY(addFiguresJob(QStringLiteral("J4"), QStringLiteral("DV-3"), QStringLiteral("Non-Warranty"),
                              QStringLiteral("Received"), 900, 0, world().otherBranch));
        // S-1 leaves 100 unpaid in the main branch. S-2 is fully paid in the other branch, so its
        // 70 would show up in paid_amount if branches were mixed.
        QVERIFY(exec(QStringLiteral("INSERT INTO sales (sale_id, customer_id, total, paid, branch_id) VALUES "
                                    "('S-1', ?, 300, 200, ?), ('S-2', ?, 70, 70, ?)"),
                     {kFiguresCustomer, mainBranch, kFiguresCustomer, world().otherBranch}));
        QVERIFY(exec(QStringLiteral("INSERT INTO customer_branch_balances (customer_id, branch_id, opening_balance, "
                                    "opening_balance_paid) VALUES (?, ?, 80, 30)"),
                     {kFiguresCustomer, mainBranch}));

        QVariantMap stats = dm().getCustomerStats(kFiguresCustomer);
        QCOMPARE(stats.value(QStringLiteral("total_jobs")).toInt(), 3);
        // J1 and J3 count, the free and the paid kind alike. J2 does not, although its type
        // "Non-Warranty" contains the same word.
        QCOMPARE(stats.value(QStringLiteral("warranty_jobs")).toInt(), 2);
        // DV-1 carries three jobs here and still counts once.
        QCOMPARE(stats.value(QStringLiteral("total_devices")).toInt(), 1);
        // The sale's 200, the opening balance's 30 and J1's 150 make 380. Money taken on a job
        // counts in full, even the part above its estimate.
        QCOMPARE(stats.value(QStringLiteral("paid_amount")).toDouble(), 200.0 + 30.0 + 150.0);
        // One job paid past its estimate covers the other's due.
        QCOMPARE(stats.value(QStringLiteral("repair_due")).toDouble(), 0.0);
        QCOMPARE(stats.value(QStringLiteral("due_amount")).toDouble(), dm().getCustomerDue(kFiguresCustomer));
        // Keeps the comparison above from passing as zero against zero: the sale and the opening
        // balance both have unpaid parts.
        QVERIFY(dm().getCustomerDue(kFiguresCustomer) > 0.0);

        QVERIFY(exec(QStringLiteral("UPDATE jobsheets SET estimated_cost=400 WHERE job_id='J2'")));
        stats = dm().getCustomerStats(kFiguresCustomer);
        // Estimates and payments are netted across the jobs that are not cancelled: 100 + 400 -
        // 150 = 350. Taking each job alone would give 400 for J2 and lose J1's surplus.
        QCOMPARE(stats.value(QStringLiteral("repair_due")).toDouble(), 350.0);
        // getCustomerDue() leaves repairs out, so adding the 350 does not count them twice.
        QCOMPARE(stats.value(QStringLiteral("due_amount")).toDouble(), dm().getCustomerDue(kFiguresCustomer) + 350.0);
    }

    void aSpecialPriceIsOnePerProductAndReplacedInPlace()
    {
        const int phone = addPricedItem(QStringLiteral("phone"));
        const int cable = addPricedItem(QStringLiteral("Cable"));
        QVERIFY(phone > 0 && cable > 0);
        QCOMPARE(dm().getCustomerProductPrice(kFiguresCustomer, phone), -1.0);
        QVERIFY(CustomerPrices::setCustomerProductPrice(kFiguresCustomer, phone, 90, QStringLiteral("first")));
        // Both stamps are pushed into the past so that the next write is visible even within the
        // same second. No WHERE is needed, as init() emptied the table and only the phone's price
        // has been set.
        QVERIFY(exec(QStringLiteral("UPDATE customer_product_prices SET created_at='2020-01-01 00:00:00', "
                                    "updated_at='2020-01-01 00:00:00'")));
        QVERIFY(CustomerPrices::setCustomerProductPrice(kFiguresCustomer, phone, 85, QStringLiteral("second")));
        QVERIFY(CustomerPrices::setCustomerProductPrice(kFiguresCustomer, cable, 0, QString()));

        const QList<QVariantMap> prices = CustomerPrices::getCustomerProductPrices(kFiguresCustomer);
        // Three successful writes leave two rows, since the second price for the phone took the
        // place of the first.
        QCOMPARE(prices.size(), 2);
        // The phone was added and priced first, yet Cable leads the list, so the order is not that
        // of entry.
        QCOMPARE(prices.at(0).value(QStringLiteral("item_name")).toString(), QStringLiteral("Cable"));
        const QVariantMap phonePrice = prices.at(1);
        QCOMPARE(phonePrice.value(QStringLiteral("price")).toDouble(), 85.0);
        QCOMPARE(phonePrice.value(QStringLiteral("notes")).toString(), QStringLiteral("second"));
        // The old creation time survives only if the row is updated. Deleting and inserting it
        // again would lose the date.
        QCOMPARE(phonePrice.value(QStringLiteral("created_at")).toString(), QStringLiteral("2020-01-01 00:00:00"));
        QVERIFY(phonePrice.value(QStringLiteral("updated_at")).toString() != QStringLiteral("2020-01-01 00:00:00"));
        // The item's ordinary price comes along with the special one and is not changed by it.
        QCOMPARE(phonePrice.value(QStringLiteral("sale_price")).toDouble(), 100.0);
        QCOMPARE(dm().getCustomerProductPrice(kFiguresCustomer, cable), 0.0);

        QVERIFY(CustomerPrices::removeCustomerProductPrice(kFiguresCustomer, phone));
        // Removing a price that is already gone still succeeds, so a caller need not check first.
        QVERIFY(CustomerPrices::removeCustomerProductPrice(kFiguresCustomer, phone));
        QCOMPARE(dm().getCustomerProductPrice(kFiguresCustomer, phone), -1.0);
        // Cable's price of 0 is still stored at this point, so the clearing has a row to remove.
        QVERIFY(CustomerPrices::clearCustomerProductPrices(kFiguresCustomer));
        QVERIFY(CustomerPrices::getCustomerProductPrices(kFiguresCustomer).isEmpty());
    }

    void aPriceForNoProductOrCustomerIsRefused()
    {
        const int phone = addPricedItem(QStringLiteral("phone"));
        QVERIFY(!CustomerPrices::setCustomerProductPrice(kFiguresCustomer, 0, 10, QString()));
        QCOMPARE(dm().lastError(), QStringLiteral("Invalid customer or product."));
        // A product id below 1 is refused here, unlike the repeated removal in the test above,
        // where the product is valid and only its price is missing.
        QVERIFY(!CustomerPrices::removeCustomerProductPrice(kFiguresCustomer, -1));
        QCOMPARE(dm().getCustomerProductPrice(kFiguresCustomer, 0), -1.0);
        // The refusals above have left a message behind. It is emptied so that the text checked
        // next can only come from the call for C-NOBODY.
        dm().setLastError(QString());
        QVERIFY(!CustomerPrices::setCustomerProductPrice(QStringLiteral("C-NOBODY"), phone, 10, QString()));
        QVERIFY(!dm().lastError().isEmpty());
        // A positive id gets past the check that turns 0 away, so this refusal rests on there
        // being no such item.
        QVERIFY(!CustomerPrices::setCustomerProductPrice(kFiguresCustomer, phone + 1000, 10, QString()));
        // A stored negative price reads as stored, which the pricing screens take as none.
        QVERIFY(CustomerPrices::setCustomerProductPrice(kFiguresCustomer, phone, -5, QString()));
        QCOMPARE(dm().getCustomerProductPrice(kFiguresCustomer, phone), -5.0);
    }
};

ORVANE_TEST_GUILESS_MAIN(TstCustomerFigures)
#include "tst_customerfigures.moc"
