// Fixed assets and the generic module screen through the companion facade: an asset's
// purchase, due payment and maintenance are all answered when it is deleted, the register
// keeps assets paid from no account, and generic writes go through the modules' own
// operations with their rights.

#include "companion/mobilebridge.h"
#include "companionfixture.h"
#include "data/databasemanager.h"
#include "support/testmain.h"

#include <QtTest>

using namespace CompanionFixture;

namespace {

// A complete record for a new asset that saves as it stands. Without "paid_amount" the whole price
// counts as paid, and without "id" the save creates an asset. Tests add or overwrite single keys,
// so a refusal can be traced to the key they changed.
QVariantMap assetRecord(const QString& name, double price, int accountId)
{
    return {{QStringLiteral("asset_name"), name},
            {QStringLiteral("purchase_date"), QDate::currentDate().toString(Qt::ISODate)},
            {QStringLiteral("purchase_price"), price},
            {QStringLiteral("account_id"), accountId},
            {QStringLiteral("payment_method"), QStringLiteral("Cash")},
            {QStringLiteral("category"), QStringLiteral("Laptop")},
            {QStringLiteral("location"), QStringLiteral("Front desk")}};
}

// The highest id is the newest asset, so this is meant to be called right after a save or insert.
// With no assets MAX gives NULL, which reads as 0.
int lastAssetId()
{
    return scalar(QStringLiteral("SELECT MAX(id) FROM assets")).toInt();
}

// Money out minus money in on the account, the opening float left out.
double assetNet(int accountId)
{
    // COALESCE turns the NULL sum of an account without entries into 0. The float posted in init()
    // carries the reference FLOAT and is skipped, so an untouched account gives 0, a purchase of
    // 400 gives 400, and a fully reversed one gives 0 again.
    return scalar(QStringLiteral("SELECT COALESCE(SUM(debit),0)-COALESCE(SUM(credit),0) FROM account_transactions "
                                 "WHERE account_id=? AND reference<>'FLOAT'"),
                  {accountId})
        .toDouble();
}

} // namespace

// Most tests follow one pattern: a write through the bridge, then a look at lastError(), the
// tables and assetNet(), which tells how much money has left the cash account. That account starts
// every test with a float of 5000 in branch 3, the current branch. Fixed assets have calls of
// their own, while saveModuleRecord(), moduleRows() and deleteModuleRecord() take a module name,
// and both ways must lead to the same postings and refusals.
class TstMobileBridgeAssets : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        QVERIFY(openThreeBranches());
        // The supplier is needed by assets that are not fully paid, and is also the one row the
        // supplier list is expected to show later.
        QVERIFY(exec(QStringLiteral("INSERT INTO suppliers (supplier_id, name) VALUES ('SUP1','Rahim Traders')")));
        m_cash = addAccount(QStringLiteral("Cash"), 3);
        QString error;
        // The float goes through the data layer and not by SQL, so the balance and the entry
        // agree. Its 5000 is also the limit that the maintenance test exceeds by one cent.
        QVERIFY2(dm().linkPaymentToAccount(m_cash, 5000, true, QStringLiteral("Sell"), QStringLiteral("float"),
                                           QStringLiteral("Cash"), QStringLiteral("FLOAT"), QStringLiteral("FLOAT"),
                                           &error),
                 qPrintable(error));
    }
    void cleanup() { m_env.reset(); }

    void purchaseDueMaintenanceAndDeleteNetToZero()
    {
        MobileBridge bridge;
        QVariantMap record = assetRecord(QStringLiteral("Laptop"), 1000, m_cash);
        // 400 of 1000 leaves 600 owed. A due needs somebody it is owed to, so the save is refused
        // until the supplier is added, and the same record then goes through.
        record.insert(QStringLiteral("paid_amount"), 400);
        QVERIFY(!bridge.saveFixedAsset(record));
        QCOMPARE(bridge.lastError(), QStringLiteral("Select a supplier to keep a due balance for this asset."));
        record.insert(QStringLiteral("supplier_id"), QStringLiteral("SUP1"));
        QVERIFY2(bridge.saveFixedAsset(record), qPrintable(bridge.lastError()));
        const int id = lastAssetId();
        // Only the paid part leaves the account; the due of 600 is kept on the asset.
        QCOMPARE(assetNet(m_cash), 400.0);
        QVariantMap details = bridge.fixedAssetDetails(id);
        QCOMPARE(details.value(QStringLiteral("due_amount")).toDouble(), 600.0);
        QCOMPARE(details.value(QStringLiteral("initial_due")).toDouble(), 600.0);
        QCOMPARE(details.value(QStringLiteral("supplier_name")).toString(), QStringLiteral("Rahim Traders"));
        QCOMPARE(details.value(QStringLiteral("account_name")).toString(), QStringLiteral("Cash"));

        // Deleting now would drop the debt to the supplier, so it is refused until the due is
        // paid.
        QVERIFY(!bridge.deleteFixedAsset(id));
        QCOMPARE(bridge.lastError(), QStringLiteral("Settle the asset's outstanding supplier due before deleting it."));
        // The due payment brings the money out to 400 + 600 = 1000, the full price.
        QVERIFY2(bridge.payFixedAssetDue(id, 600, QStringLiteral("Cash"), m_cash), qPrintable(bridge.lastError()));
        QCOMPARE(assetNet(m_cash), 1000.0);
        // With a due paid the purchase can no longer be rewritten.
        record.insert(QStringLiteral("id"), id);
        // The id turns the save into an edit of the existing asset. An edit posts the purchase
        // anew, and this one is refused because a later due payment builds on the first posting.
        QVERIFY(!bridge.saveFixedAsset(record));
        QVERIFY(bridge.lastError().startsWith(QStringLiteral("Payments were already made against this asset's due.")));

        const QVariantMap maintenance{{QStringLiteral("asset_id"), id},
                                      {QStringLiteral("account_id"), m_cash},
                                      {QStringLiteral("cost"), 150},
                                      {QStringLiteral("date"), QDate::currentDate().toString(Qt::ISODate)},
                                      {QStringLiteral("description"), QStringLiteral("New battery")},
                                      {QStringLiteral("payment_method"), QStringLiteral("Cash")}};
        // Maintenance is a cost on top of the price, 1000 + 150 = 1150, and it also moves the
        // asset's status to Maintenance.
        QVERIFY2(bridge.addFixedAssetMaintenance(maintenance), qPrintable(bridge.lastError()));
        QCOMPARE(assetNet(m_cash), 1150.0);
        details = bridge.fixedAssetDetails(id);
        QCOMPARE(details.value(QStringLiteral("status")).toString(), QStringLiteral("Maintenance"));
        QCOMPARE(details.value(QStringLiteral("maintenance")).toList().size(), 1);
        // The search text reaches the description of the maintenance and not just the asset's
        // name: "battery" occurs only in "New battery".
        const QVariantList history = bridge.fixedAssetMaintenance(QStringLiteral("battery"));
        QCOMPARE(history.size(), 1);
        QCOMPARE(history.first().toMap().value(QStringLiteral("account_name")).toString(), QStringLiteral("Cash"));

        // The delete has three postings to answer: 400 at purchase, 600 for the due and 150 for
        // maintenance. Leaving one out would show here as a remainder of exactly that amount.
        QVERIFY2(bridge.deleteFixedAsset(id), qPrintable(bridge.lastError()));
        QCOMPARE(assetNet(m_cash), 0.0);
        // The balance kept by the data layer is checked besides the sum of the entries, since both
        // must return to the float.
        QCOMPARE(dm().getAccountBalance(m_cash), 5000.0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM assets")), 0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM asset_maintenance")), 0);
        // Reading a deleted asset gives an empty map, and lastError() tells why.
        QVERIFY(bridge.fixedAssetDetails(id).isEmpty());
        QCOMPARE(bridge.lastError(), QStringLiteral("Asset not found."));
    }

    // The edit answers the earlier purchase with a reversal and posts the same amount anew;
    // the delete still finds one net purchase to reverse.
    void anEditKeepingThePaidAmountStaysDeletable()
    {
        MobileBridge bridge;
        QVERIFY2(bridge.saveFixedAsset(assetRecord(QStringLiteral("Printer"), 800, m_cash)),
                 qPrintable(bridge.lastError()));
        const int id = lastAssetId();
        // The code is made during the save and must be kept by an edit; it is read here to be
        // compared afterwards.
        const QString code = scalar(QStringLiteral("SELECT asset_code FROM assets WHERE id=?"), {id}).toString();
        QVERIFY2(code.contains(QStringLiteral("-AST-")), qPrintable(code));
        QVariantMap edit = assetRecord(QStringLiteral("Colour printer"), 800, m_cash);
        edit.insert(QStringLiteral("id"), id);
        QVERIFY2(bridge.saveFixedAsset(edit), qPrintable(bridge.lastError()));
        QCOMPARE(scalar(QStringLiteral("SELECT asset_code FROM assets WHERE id=?"), {id}).toString(), code);
        // The entries are 800 out, 800 back and 800 out again, so the net is 800. A missing
        // reversal would give 1600, and a missing new posting 0.
        QCOMPARE(assetNet(m_cash), 800.0);
        QVERIFY2(bridge.deleteFixedAsset(id), qPrintable(bridge.lastError()));
        QCOMPARE(assetNet(m_cash), 0.0);
    }

    // Nothing paid: account 0, and the asset is still listed and readable.
    void anUnpaidAssetStaysInTheRegister()
    {
        MobileBridge bridge;
        QVariantMap record = assetRecord(QStringLiteral("Desk"), 300, m_cash);
        // An explicit 0 is not the same as leaving the key out, which would mean that the full
        // price was paid. The whole 300 is now due, hence the supplier.
        record.insert(QStringLiteral("paid_amount"), 0);
        record.insert(QStringLiteral("supplier_id"), QStringLiteral("SUP1"));
        record.insert(QStringLiteral("category"), QStringLiteral("Furniture"));
        QVERIFY2(bridge.saveFixedAsset(record), qPrintable(bridge.lastError()));
        const int id = lastAssetId();
        // The record names the cash account, but nothing was paid from it, so 0 is stored in its
        // place.
        QCOMPARE(scalar(QStringLiteral("SELECT account_id FROM assets WHERE id=?"), {id}).toInt(), 0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM account_transactions WHERE account_id=? AND debit>0"),
                       {m_cash}),
                 0);
        // No account has the id 0, so a register that insisted on a matching account would lose
        // this asset. It must be listed, with a blank account name.
        QCOMPARE(bridge.fixedAssetRows().size(), 1);
        // The category filter wants the exact spelling, capital letter included, whereas the
        // search text "des" finds "Desk" by a part of its name in either case.
        QCOMPARE(bridge.fixedAssetRows(QString(), QStringLiteral("furniture")).size(), 0);
        QCOMPARE(bridge.fixedAssetRows(QStringLiteral("des"), QStringLiteral("Furniture")).size(), 1);
        QCOMPARE(bridge.fixedAssetDetails(id).value(QStringLiteral("account_name")).toString(), QString());
        QCOMPARE(bridge.fixedAssetDetails(id).value(QStringLiteral("maintenance")).toList().size(), 0);

        const QString today = QDate::currentDate().toString(Qt::ISODate);
        // The asset was bought today, so a range of a single day has to include it, and the
        // month's value is the same 300.
        const QVariantMap report = bridge.fixedAssetReport(today, today);
        QCOMPARE(report.value(QStringLiteral("count")).toInt(), 1);
        QCOMPARE(report.value(QStringLiteral("value")).toDouble(), 300.0);
        QCOMPARE(report.value(QStringLiteral("month_value")).toDouble(), 300.0);
        // The end lies before the start, which is answered with an empty map and a message, not
        // with a report full of zeros.
        QVERIFY(bridge.fixedAssetReport(today, QStringLiteral("2000-01-01")).isEmpty());
        QCOMPARE(bridge.lastError(), QStringLiteral("Enter a valid report date range."));
    }

    // Every row replaces one key of a valid record priced 1000. An empty message stands for a save
    // that must succeed.
    void saveRefusals_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("message");
        const QString invalid = QStringLiteral("Enter an asset name, positive purchase price, valid date and a paid "
                                               "amount not above the price.");
        QTest::newRow("no name") << "asset_name" << QVariant(QString()) << invalid;
        QTest::newRow("zero price") << "purchase_price" << QVariant(0) << invalid;
        QTest::newRow("not a date") << "purchase_date" << QVariant(QStringLiteral("yesterday")) << invalid;
        QTest::newRow("paid above the price") << "paid_amount" << QVariant(1000.02) << invalid;
        // A hair above the price is taken as rounding and accepted, while 1000.02 is refused. The
        // posting is still expected to be 1000, not 1000.005.
        QTest::newRow("paid within a cent of the price") << "paid_amount" << QVariant(1000.005) << QString();
        QTest::newRow("a method assets do not take")
            << "payment_method" << QVariant(QStringLiteral("Credit"))
            << QStringLiteral("Select an enabled payment method and paid-from account for the paid amount.");
    }
    void saveRefusals()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        QFETCH(QString, message);
        QVariantMap record = assetRecord(QStringLiteral("Scanner"), 1000, m_cash);
        // insert() overwrites the key when the record already has it, and adds "paid_amount",
        // which the base record does not have.
        record.insert(key, value);
        MobileBridge bridge;
        QCOMPARE(bridge.saveFixedAsset(record), message.isEmpty());
        QCOMPARE(bridge.lastError(), message);
        // A refused save must leave the account untouched; an accepted one takes out the full
        // price.
        QCOMPARE(assetNet(m_cash), message.isEmpty() ? 1000.0 : 0.0);
    }

    // The asset column is used both as the asset's code and to choose its branch. An empty message
    // has a different meaning here than for the saves: the call is still refused, but the text
    // only has to speak of insufficient money.
    void maintenanceRefusals_data()
    {
        QTest::addColumn<QString>("asset");
        QTest::addColumn<double>("cost");
        QTest::addColumn<QString>("message");
        QTest::newRow("another branch's asset") << "north" << 50.0 << QStringLiteral("Asset not found.");
        // One cent more than the float of 5000, the smallest amount that has to fail.
        QTest::newRow("more than the account holds") << "own" << 5000.01 << QString();
        QTest::newRow("no cost")
            << "own" << 0.0 << QStringLiteral("Select an asset and active account, then enter a positive cost and valid date.");
    }
    void maintenanceRefusals()
    {
        QFETCH(QString, asset);
        QFETCH(double, cost);
        QFETCH(QString, message);
        // Inserted by SQL because the bridge writes to the current branch, while "north" needs an
        // asset in branch 2. Account 0 means that nothing was paid, so the account has no other
        // entries to disturb the net.
        QVERIFY(exec(QStringLiteral("INSERT INTO assets (asset_code, asset_name, purchase_price, account_id, status, "
                                    "branch_id) VALUES (?, 'Fan', 100, 0, 'In Use', ?)"),
                     {asset, asset == QLatin1String("north") ? 2 : 3}));
        MobileBridge bridge;
        QVERIFY(!bridge.addFixedAssetMaintenance({{QStringLiteral("asset_id"), lastAssetId()},
                                                  {QStringLiteral("account_id"), m_cash},
                                                  {QStringLiteral("cost"), cost},
                                                  {QStringLiteral("date"), QStringLiteral("2026-03-04")},
                                                  {QStringLiteral("payment_method"), QStringLiteral("Cash")}}));
        // The first letter is left out and case is ignored, so the check holds whatever the rest
        // of the sentence says.
        if (message.isEmpty())
            QVERIFY2(bridge.lastError().contains(QStringLiteral("nsufficient"), Qt::CaseInsensitive),
                     qPrintable(bridge.lastError()));
        else
            QCOMPARE(bridge.lastError(), message);
        // The steps of a maintenance are one unit: with the payment refused there may be no
        // maintenance row, no changed status and no entry.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM asset_maintenance")), 0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM assets WHERE status='Maintenance'")), 0);
        QCOMPARE(assetNet(m_cash), 0.0);
    }

    void writesNeedRightsAndABranch()
    {
        MobileBridge bridge;
        // The user still has full rights at this point, so these refusals are due to the missing
        // branch alone. Asset calls and module calls word it differently.
        QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        QVERIFY(!bridge.saveFixedAsset(assetRecord(QStringLiteral("UPS"), 100, m_cash)));
        QCOMPARE(bridge.lastError(), QStringLiteral("Select an authorized branch before making financial changes."));
        QVERIFY(!bridge.deleteFixedAsset(1));
        QVERIFY(!bridge.saveModuleRecord(QStringLiteral("rma"), {{QStringLiteral("old_serial"), QStringLiteral("S1")}}));
        QCOMPARE(bridge.lastError(), QStringLiteral("Select a current branch. All Branches mode is read-only."));
        // Switched off again before the viewer signs in, so that the refusals that follow are
        // about rights and not about the branch.
        QVERIFY(BranchContext::instance().setAllBranchesMode(false));

        signIn(QStringLiteral("viewer-1"), QStringLiteral("viewer"), 3, kCompanionBusiness);
        QVERIFY(!bridge.saveFixedAsset(assetRecord(QStringLiteral("UPS"), 100, m_cash)));
        QCOMPARE(bridge.lastError(), QStringLiteral("You do not have permission to create fixed assets."));
        // There is no asset 1 in this test. The message is about rights all the same, so the
        // rights are checked before the asset is looked up, and a viewer learns nothing about
        // which ids exist.
        QVERIFY(!bridge.payFixedAssetDue(1, 10, QStringLiteral("Cash"), m_cash));
        QCOMPARE(bridge.lastError(), QStringLiteral("You do not have permission to pay fixed asset dues."));
        // Most of the record is missing, yet rights are again named first.
        QVERIFY(!bridge.addFixedAssetMaintenance({{QStringLiteral("asset_id"), 1}}));
        QCOMPARE(bridge.lastError(), QStringLiteral("You do not have permission to add asset maintenance."));
        QVERIFY(!bridge.deleteFixedAsset(1));
        QCOMPARE(bridge.lastError(), QStringLiteral("You do not have permission to delete fixed assets."));
        QVERIFY(!bridge.saveModuleRecord(QStringLiteral("rma"), {{QStringLiteral("old_serial"), QStringLiteral("S1")}}));
        QCOMPARE(bridge.lastError(), QStringLiteral("You do not have permission to create RMA records."));
        QVERIFY(!bridge.deleteModuleRecord(QStringLiteral("RMA"), QStringLiteral("1")));
        QCOMPARE(bridge.lastError(), QStringLiteral("You do not have permission to delete RMA records."));
        // An id in the record makes this an edit, so the right to edit is asked for and not the
        // right to create.
        QVERIFY(!bridge.saveModuleRecord(QStringLiteral("expenses"), {{QStringLiteral("id"), QStringLiteral("3")},
                                                                      {QStringLiteral("title"), QStringLiteral("x")}}));
        QCOMPARE(bridge.lastError(), QStringLiteral("You do not have permission to edit expenses."));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM assets")), 0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM rma_records")), 0);
    }

    // Generic writes are the modules' own: an expense posts, an asset keeps its code, an RMA
    // case takes the current branch and a case number of the data layer.
    void genericWritesGoThroughTheModules()
    {
        MobileBridge bridge;
        // The module name is taken without regard to case and outer blanks. The record asks for
        // branch 2, but the expense must land in the current branch 3, as the next check shows.
        QVERIFY2(bridge.saveModuleRecord(QStringLiteral(" Expenses "),
                                         {{QStringLiteral("title"), QStringLiteral("Tea")},
                                          {QStringLiteral("amount"), 40},
                                          {QStringLiteral("expense_date"), QStringLiteral("2026-03-04")},
                                          {QStringLiteral("payment_method"), QStringLiteral("Cash")},
                                          {QStringLiteral("account_id"), m_cash},
                                          {QStringLiteral("branch_id"), 2}}),
                 qPrintable(bridge.lastError()));
        const int expenseId = scalar(QStringLiteral("SELECT MAX(id) FROM expenses")).toInt();
        QCOMPARE(scalar(QStringLiteral("SELECT branch_id FROM expenses WHERE id=?"), {expenseId}).toInt(), 3);
        // A generic save of an expense has to post it like the expense screen does; a bare row in
        // the table would leave this at 0.
        QCOMPARE(assetNet(m_cash), 40.0);
        // Only the title changes; the amount and its posting stay.
        QVERIFY2(bridge.saveModuleRecord(QStringLiteral("expenses"), {{QStringLiteral("id"), QString::number(expenseId)},
                                                                     {QStringLiteral("title"), QStringLiteral("Tea")
                                                                                                   + QStringLiteral("s")}}),
                 qPrintable(bridge.lastError()));
        // A record with an id may hold just the changed fields. The others keep their values, so
        // the 40 is neither posted twice nor taken back.
        QCOMPARE(scalar(QStringLiteral("SELECT title FROM expenses WHERE id=?"), {expenseId}).toString(),
                 QStringLiteral("Teas"));
        QCOMPARE(assetNet(m_cash), 40.0);
        QCOMPARE(bridge.moduleRows(QStringLiteral("expenses"), QStringLiteral("%")).size(), 1);
        // A field the module does not know is dropped, and with nothing left the save is refused
        // instead of creating an empty expense.
        QVERIFY(!bridge.saveModuleRecord(QStringLiteral("expenses"), {{QStringLiteral("colour"), QStringLiteral("red")}}));
        QCOMPARE(bridge.lastError(), QStringLiteral("No fields to save."));
        // The delete must also answer the posting, which brings the net from 40 back to 0.
        QVERIFY2(bridge.deleteModuleRecord(QStringLiteral("expenses"), QString::number(expenseId)),
                 qPrintable(bridge.lastError()));
        QCOMPARE(assetNet(m_cash), 0.0);

        QVariantMap asset = assetRecord(QStringLiteral("Router"), 200, m_cash);
        // A code handed in by the caller is ignored; the asset gets a generated one, and the edit
        // below must not change it.
        asset.insert(QStringLiteral("asset_code"), QStringLiteral("MINE-1"));
        // "Fixed Assets" and "assets" are two names for the same module.
        QVERIFY2(bridge.saveModuleRecord(QStringLiteral("Fixed Assets"), asset), qPrintable(bridge.lastError()));
        const int assetId = lastAssetId();
        const QString code = scalar(QStringLiteral("SELECT asset_code FROM assets WHERE id=?"), {assetId}).toString();
        QVERIFY(code != QLatin1String("MINE-1"));
        QVERIFY2(bridge.saveModuleRecord(QStringLiteral("assets"), {{QStringLiteral("id"), QString::number(assetId)},
                                                                   {QStringLiteral("note"), QStringLiteral("rack 2")}}),
                 qPrintable(bridge.lastError()));
        QCOMPARE(scalar(QStringLiteral("SELECT asset_code FROM assets WHERE id=?"), {assetId}).toString(), code);
        QCOMPARE(scalar(QStringLiteral("SELECT note FROM assets WHERE id=?"), {assetId}).toString(),
                 QStringLiteral("rack 2"));
        // An edit of the note leaves the money as it was, 200 out.
        QCOMPARE(assetNet(m_cash), 200.0);
        const QVariantList assets = bridge.moduleRows(QStringLiteral("assets"), QStringLiteral("rout"));
        QCOMPARE(assets.size(), 1);
        // The list is meant for display and leaves out the account behind the purchase.
        QVERIFY(!assets.first().toMap().contains(QStringLiteral("account_id")));

        // The case's serial is a unit of a product here: a case naming none is refused.
        QVERIFY(exec(QStringLiteral("INSERT INTO items (item_code, name, sku) VALUES ('IT-RMA','Phone','SKU-RMA')")));
        // The SELECT supplies the item's id, so the unit belongs to the product inserted above. It
        // is marked as sold in the current branch, as a unit brought back by a customer would be.
        QVERIFY(exec(QStringLiteral("INSERT INTO item_serials (item_id, serial_no, status, branch_id) SELECT id, 'SN-1', "
                                    "'Sold', ? FROM items WHERE item_code='IT-RMA'"),
                     {dm().currentBranchId()}));
        // An id of "0" asks for a new case, like no id at all. The "rma_no" sent along is ignored
        // in favour of a generated number beginning with RMA-.
        QVERIFY2(bridge.saveModuleRecord(QStringLiteral("RMA Replace"), {{QStringLiteral("id"), QStringLiteral("0")},
                                                                        {QStringLiteral("old_serial"), QStringLiteral("SN-1")},
                                                                        {QStringLiteral("item_name"), QStringLiteral("Phone")},
                                                                        {QStringLiteral("customer_status"), QStringLiteral("Pending")},
                                                                        {QStringLiteral("rma_no"), QStringLiteral("MINE")}}),
                 qPrintable(bridge.lastError()));
        // A limit of 0 must not empty the list: the case is still expected.
        const QVariantList cases = bridge.moduleRows(QStringLiteral("rma"), QStringLiteral("SN-"), 0);
        QCOMPARE(cases.size(), 1);
        const QVariantMap rma = cases.first().toMap();
        QCOMPARE(rma.value(QStringLiteral("branch_id")).toInt(), 3);
        QVERIFY(rma.value(QStringLiteral("rma_no")).toString().startsWith(QStringLiteral("RMA-")));
        const QString rmaId = rma.value(QStringLiteral("id")).toString();
        // Only the courier is sent, so the old serial must survive. The courier itself is kept in
        // the table of supplier returns, not with the case, so one save has to reach both tables.
        QVERIFY2(bridge.saveModuleRecord(QStringLiteral("rma"), {{QStringLiteral("id"), rmaId},
                                                                {QStringLiteral("courier"), QStringLiteral("Sundarban")}}),
                 qPrintable(bridge.lastError()));
        QCOMPARE(scalar(QStringLiteral("SELECT old_serial FROM rma_records WHERE id=?"), {rmaId}).toString(),
                 QStringLiteral("SN-1"));
        QCOMPARE(scalar(QStringLiteral("SELECT courier FROM rma_supplier_returns WHERE rma_id=?"), {rmaId}).toString(),
                 QStringLiteral("Sundarban"));
        // At least one, because the create and the edit may each have queued a record.
        QVERIFY(count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE record_type='rma_records'")) >= 1);
        QVERIFY2(bridge.deleteModuleRecord(QStringLiteral("rma"), rmaId), qPrintable(bridge.lastError()));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM rma_records")), 0);
    }

    // The companion's RMA save refuses a unit's number holding a list separator, in the
    // serial handed over and in the one the supplier sends back, as the desk does.
    void rmaSerialWithASeparatorIsRefused_data()
    {
        // A comma is tried in one field and a semicolon in the other, so both fields and both
        // separators are covered with two rows.
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("serial");
        QTest::newRow("new serial") << QStringLiteral("new_serial") << QStringLiteral("R-1,R-2");
        QTest::newRow("replacement serial") << QStringLiteral("replacement_serial") << QStringLiteral("R-200;R-201");
    }

    void rmaSerialWithASeparatorIsRefused()
    {
        QFETCH(QString, key);
        QFETCH(QString, serial);
        // The product and its unit SN-1 must exist, since a case with an unknown old serial is
        // refused for that reason already.
        QVERIFY(exec(QStringLiteral("INSERT INTO items (item_code, name, sku) VALUES ('IT-RMA','Phone','SKU-RMA')")));
        QVERIFY(exec(QStringLiteral("INSERT INTO item_serials (item_id, serial_no, status, branch_id) SELECT id, 'SN-1', "
                                    "'Sold', ? FROM items WHERE item_code='IT-RMA'"),
                     {dm().currentBranchId()}));
        MobileBridge bridge;
        // The key under test is added to an otherwise complete case marked as replaced.
        QVERIFY(!bridge.saveModuleRecord(QStringLiteral("rma"), {{QStringLiteral("id"), QStringLiteral("0")},
                                                                 {QStringLiteral("old_serial"), QStringLiteral("SN-1")},
                                                                 {QStringLiteral("customer_status"), QStringLiteral("Replaced")},
                                                                 {QStringLiteral("received_date"), QStringLiteral("2026-03-02")},
                                                                 {key, serial}}));
        // The message quotes the whole text as typed, separator included; it is not split into
        // "R-1" and "R-2".
        QCOMPARE(bridge.lastError(), QStringLiteral("Serial '%1': a serial number cannot hold a comma, a semicolon or a "
                                                    "line break; enter each unit's number on its own.")
                                         .arg(serial));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM rma_records")), 0);
        // The replacement may not have been added to stock as a unit either.
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM item_serials WHERE serial_no=?"), {serial}).toInt(), 0);
    }

    // The screen names a module; a table or a statement in its place names none.
    void unknownModulesReadAndWriteNothing()
    {
        // An expense of branch 2, put in by SQL. It gives the refused calls something to damage
        // and serves below as a record the current branch must not see.
        QVERIFY(exec(QStringLiteral("INSERT INTO expenses (title, amount, expense_date, branch_id) "
                                    "VALUES ('North', 5, '2026-03-01', 2)")));
        MobileBridge bridge;
        // The names include real tables and a statement with a valid module name in front. A
        // module is looked up by its name as a whole, so neither kind may reach the database.
        for (const QString& name : {QStringLiteral("sqlite_master"), QStringLiteral("expenses; DROP TABLE expenses"),
                                    QStringLiteral("accounts_x"), QStringLiteral("users")}) {
            QVERIFY(bridge.moduleRows(name).isEmpty());
            QVERIFY(!bridge.saveModuleRecord(name, {{QStringLiteral("title"), QStringLiteral("x")}}));
            QCOMPARE(bridge.lastError(), QStringLiteral("This module does not support generic editing."));
            QVERIFY(!bridge.deleteModuleRecord(name, QStringLiteral("1")));
            QCOMPARE(bridge.lastError(), QStringLiteral("Delete is not supported for this module."));
        }
        // Another branch's expense is not listed, and its id deletes nothing here.
        QVERIFY(bridge.moduleRows(QStringLiteral("expenses")).isEmpty());
        // The id is real but belongs to branch 2. The message is the same as for an id that does
        // not exist, and the count below shows that the row is still there.
        QVERIFY(!bridge.deleteModuleRecord(QStringLiteral("expenses"),
                                           scalar(QStringLiteral("SELECT MAX(id) FROM expenses")).toString()));
        QCOMPARE(bridge.lastError(), QStringLiteral("Expense not found."));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM expenses")), 1);
        // Named lists are the screens' own lists.
        QCOMPARE(bridge.moduleRows(QStringLiteral(" Suppliers")).size(), 1);
        QCOMPARE(bridge.moduleRows(QStringLiteral("Jobsheets")).size(), 0);
        // "inventory" lists products; the chart of accounts comes whole whatever was typed.
        addStockedItem(QStringLiteral("Module Probe Cable"), 4);
        const QVariantList products = bridge.moduleRows(QStringLiteral("Inventory"), QStringLiteral("Module Probe"));
        QCOMPARE(products.size(), 1);
        // Comparing the whole lists proves that both names lead to the same list with the same
        // columns, not merely to the same number of rows.
        QCOMPARE(products, bridge.moduleRows(QStringLiteral(" products "), QStringLiteral("Module Probe")));
        // Neither the search text, which matches nothing, nor the limit of 1 may have an effect,
        // so the result must equal the full list of accounts.
        const QVariantList accounts = bridge.moduleRows(QStringLiteral("accounts"), QStringLiteral("no such account"), 1);
        QVERIFY(!accounts.isEmpty());
        QCOMPARE(accounts, bridge.accounts(QString(), 1000));
    }

private:
    std::unique_ptr<TestEnvironment> m_env;
    // Set anew by init(), because each test's database has its own accounts and ids.
    int m_cash = 0;
};

ORVANE_TEST_MAIN(TstMobileBridgeAssets)
#include "tst_mobilebridgeassets.moc"
