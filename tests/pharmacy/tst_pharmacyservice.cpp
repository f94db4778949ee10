// The pharmacy service: the pharmacy sale with its confirmation requests and its all or
// nothing batch side, the manual batch actions with their right and branch checks, the
// conversion of stock kept before batch tracking, and the replication calls.

#include "../branch/branchfixture.h"
#include "support/fixturebasics.h"
#include "support/eventwait.h"
#include "support/testmain.h"

#include "cloud/apiclient.h"
#include "pharmacy/pharmacyschema.h"
#include "pharmacy/pharmacyservice.h"
#include "pharmacy/pharmacysettings.h"

#include <QSignalSpy>
#include <QTimer>

using namespace BranchFixture;
using Pharmacy::PharmacyService;
using Pharmacy::SaleIn;
using Pharmacy::SaleLineIn;

namespace {

// Every batch in these tests carries this far-off expiry, so its stock counts as sellable. A past
// date would turn the sales into stock refusals and would open the write-off of good stock that
// batchActions expects to be refused.
const QString kExpiry = QStringLiteral("2031-12-31");

using FixtureBasics::db;
using FixtureBasics::count;
using FixtureBasics::num;

} // namespace

// Qt Test runs each private slot as a test, except init, cleanup and the _data slots that feed
// rows to the slot of the same name. The helpers further down sit in a plain private section so
// that they are not run as tests. The service, the branch context and the session are single
// instances that outlive a test, while the database and its ids are renewed for each one.
class TstPharmacyService : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test and also before each data row, so a row never sees the stock or sales
    // of the row before. The order matters: the branches must be stored before the context reads
    // them, and the warehouses need the branch ids. A check that fails here makes Qt Test skip the
    // test body.
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        QVERIFY(openDatabase());
        m_dhaka = addBranch(QStringLiteral("Dhaka"), QStringLiteral("DHK"), QStringLiteral("Active"), true,
                            QStringLiteral("B1"));
        m_ctg = addBranch(QStringLiteral("Chittagong"), QStringLiteral("CTG"), QStringLiteral("Active"), false,
                          QStringLiteral("B1"));
        signIn(QStringLiteral("u-1"), QStringLiteral("admin"));
        BranchContext::instance().refreshBranches();
        QVERIFY(BranchContext::instance().setCurrentBranch(m_dhaka));
        // Two stores in Dhaka and one in Chittagong: the second Dhaka store is the target of an
        // allowed transfer, the Chittagong one the target of a refused transfer.
        QVERIFY(exec(QStringLiteral("INSERT INTO warehouses (code, name, branch_id, is_main) VALUES "
                                    "('W-DHK','Dhaka store',?,1), ('W-DHK2','Dhaka shelf',?,0), "
                                    "('W-CTG','Port store',?,1)"),
                     {m_dhaka, m_dhaka, m_ctg}));
        // The ids are read back by code, so nothing depends on which row ids the inserts were
        // given.
        m_wh = scalar(QStringLiteral("SELECT id FROM warehouses WHERE code='W-DHK'")).toInt();
        m_wh2 = scalar(QStringLiteral("SELECT id FROM warehouses WHERE code='W-DHK2'")).toInt();
        m_whCtg = scalar(QStringLiteral("SELECT id FROM warehouses WHERE code='W-CTG'")).toInt();
        QString err;
        QVERIFY2(PharmacyService::instance().initialize(&err), qPrintable(err));
    }
    // Also runs after a failed test. The old environment has to go here: the assignment in init
    // would build the new one first and destroy the old one afterwards, so the two would overlap.
    void cleanup() { m_env.reset(); }

    // A prescription antibiotic asks for both confirmations, then one, then posts.
    void confirmationsThenSale()
    {
        QVERIFY(Pharmacy::setSettingValue(db(), QStringLiteral("ph_antibiotic_control"), QStringLiteral("1")));
        // The flags are prescription, antibiotic and controlled, then the MRP. The price of 8 used
        // below stays under the MRP of 10, so the confirmations are all that holds the sale back.
        const int amoxi = addMedicine(QStringLiteral("Amoxicillin 500"), true, true, false, 10);
        stock(amoxi, QStringLiteral("AX1"), 20);
        SaleIn in;
        // The fields are item, quantity, price, hand-picked batches and confirmations. With no
        // picks given, the service chooses the batches itself.
        in.lines << SaleLineIn{amoxi, 2, 8, {}, {}};
        PharmacyService& service = PharmacyService::instance();
        QString err;
        QVERIFY(service.sale(in, &err).isEmpty());
        QCOMPARE(err, QStringLiteral("CONFIRM:RX,ANTIBIOTIC"));
        // Only what is still missing is asked for: with RX given, the request shrinks from two
        // names to one. A refused sale returns an empty id and puts the reason in err, and a
        // confirmation request travels the same way.
        in.lines[0].confirmations = {QStringLiteral("RX")};
        QVERIFY(service.sale(in, &err).isEmpty());
        QCOMPARE(err, QStringLiteral("CONFIRM:ANTIBIOTIC"));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sales")), 0);

        // The spy is attached after the two refused attempts, so the single signal counted below
        // belongs to the posted sale.
        QSignalSpy changed(&service, &PharmacyService::stockChanged);
        in.lines[0].confirmations = {QStringLiteral("RX"), QStringLiteral("ANTIBIOTIC")};
        const QString saleId = service.sale(in, &err);
        QVERIFY2(!saleId.isEmpty(), qPrintable(err));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sales WHERE sale_id=?"), {saleId}), 1);
        // Two of the 20 are sold: the batch rows of the sale add up to 2 and the good stock left
        // is 18. The second sum can run over the whole table because this is the only medicine
        // stocked.
        QCOMPARE(num(QStringLiteral("SELECT SUM(qty) FROM sale_line_batches WHERE sale_id=?"), {saleId}), 2.0);
        QCOMPARE(num(QStringLiteral("SELECT SUM(qty_good) FROM batch_warehouse_stock")), 18.0);
        // The rules are sorted in the inner query, so the joined text does not depend on the order
        // in which the audit rows were written: RX was confirmed first, yet ANTIBIOTIC comes first
        // here.
        QCOMPARE(scalar(QStringLiteral("SELECT group_concat(rule, ',') FROM (SELECT rule FROM pharmacy_sale_audit "
                                       "WHERE sale_id=? AND item_id=? ORDER BY rule)"),
                        {saleId, amoxi})
                     .toString(),
                 QStringLiteral("ANTIBIOTIC,RX"));
        // The movement left for the pharmacy replication.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM pharmacy_outbox WHERE record_type='medicine_batch_movement' "
                                      "AND payload LIKE ?"),
                       {QStringLiteral("%\"ref_id\":\"%1\"%").arg(saleId)}),
                 1);
    }

    // The batch side of line 2 of 3 fails: nothing of the sale remains anywhere.
    void failedBatchLineLeavesNoSale()
    {
        const int a = addMedicine(QStringLiteral("Napa"));
        const int b = addMedicine(QStringLiteral("Seclo"));
        const int c = addMedicine(QStringLiteral("Fexo"));
        // All three medicines get a batch numbered L1. Batch numbers repeat across items, which is
        // why the stock helper looks a batch up by item and number together.
        for (int item : {a, b, c})
            stock(item, QStringLiteral("L1"), 10);
        // Stock, outbox and item log are compared with their state before the sale, not with zero,
        // because setting up the opening stock may have left rows of its own. The sales tables
        // start empty and are compared with 0.
        const QString before = stockSnapshot();
        const int outbox = count(QStringLiteral("SELECT COUNT(*) FROM pharmacy_outbox"));
        const int movements = count(QStringLiteral("SELECT COUNT(*) FROM stock_movements"));
        // The trigger makes the insert for the second medicine fail with a message the test can
        // recognise, at a point where the first line may already be written. A TEMP trigger exists
        // only on the connection that created it, so the service has to write through that same
        // connection. The item id is put into the text because SQLite allows no bound parameters
        // inside a trigger.
        QVERIFY(exec(QStringLiteral("CREATE TEMP TRIGGER refuse_second BEFORE INSERT ON sale_line_batches "
                                    "WHEN NEW.item_id=%1 BEGIN SELECT RAISE(ABORT,'disk full'); END")
                         .arg(b)));
        SaleIn in;
        in.lines << SaleLineIn{a, 1, 5, {}, {}} << SaleLineIn{b, 2, 5, {}, {}} << SaleLineIn{c, 3, 5, {}, {}};
        QString err;
        QVERIFY(PharmacyService::instance().sale(in, &err).isEmpty());
        // The start of the message and the trigger's own text are checked apart, so whatever the
        // database driver puts between or around them does not matter.
        QVERIFY2(err.startsWith(QStringLiteral("Batch stock update failed, the sale was cancelled: ")), qPrintable(err));
        QVERIFY(err.contains(QStringLiteral("disk full")));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sales")), 0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sale_lines")), 0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sale_line_batches")), 0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM medicine_batch_movements WHERE movement_type='SALE'")), 0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM stock_movements")), movements);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM pharmacy_outbox")), outbox);
        QCOMPARE(stockSnapshot(), before);

        // The same cart goes through once the fault is gone.
        QVERIFY(exec(QStringLiteral("DROP TRIGGER refuse_second")));
        // The same SaleIn is passed again unchanged, so a refused sale must not have used up or
        // altered the cart. Each of the three lines is covered by its single batch, which gives
        // three rows.
        QVERIFY2(!PharmacyService::instance().sale(in, &err).isEmpty(), qPrintable(err));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sale_line_batches")), 3);
    }

    // A cart is a list of words split at spaces. A word such as napa:1:5 adds a line of item,
    // quantity and price; the other words set a header value or change the surroundings of the
    // sale. They are applied from left to right, so confirm= reaches only the lines named before
    // it.
    void saleRefused_data()
    {
        QTest::addColumn<QString>("cart");
        QTest::addColumn<QString>("error");
        QTest::newRow("empty cart") << "" << "Cart is empty";
        QTest::newRow("negative discount") << "napa:1:5 discount=-1" << "Discount / payment cannot be negative";
        QTest::newRow("zero quantity") << "napa:0:5" << "Quantity must be greater than zero";
        QTest::newRow("not a medicine") << "soap:1:5" << "Item is not a medicine";
        QTest::newRow("above MRP") << "napa:1:12.5" << "Selling price 12.5 is above MRP 10";
        // The confirmation is already given here, so the refusal shows that it does not stand in
        // for a named customer. The next row is the reverse: with a customer but no confirmation,
        // the question is asked.
        QTest::newRow("controlled, no customer")
            << "valium:1:5 confirm=CONTROLLED" << "Controlled medicine requires a named customer";
        QTest::newRow("controlled, named customer") << "valium:1:5 customer=C-1" << "CONFIRM:CONTROLLED";
        // The first line needs no confirmation, so the request can only come from the second: the
        // check does not stop at the first line.
        QTest::newRow("second line asks next") << "napa:1:5 valium:1:5 customer=C-1" << "CONFIRM:CONTROLLED";
        // Together the lines ask for 3 of the 20 in stock, so the refusal is about the repeated
        // medicine and not about quantity.
        QTest::newRow("two automatic lines")
            << "napa:1:5 napa:2:5" << "The same medicine appears twice in the cart - merge the lines";
        QTest::newRow("more than stocked")
            << "napa:50:5" << "Napa: Insufficient sellable stock: need 50, available 20 (expired, quarantined and "
                              "damaged stock cannot be sold)";
        // The branch figure is raised to 20.0002 while the batches still hold 20. That gap of
        // 0.0002 is enough for the message to point to stock without a batch; in the row above the
        // two figures agree and the hint is absent.
        QTest::newRow("unbatched stock named")
            << "napa:50:5 unbatched=0.0002"
            << "Napa: Insufficient sellable stock: need 50, available 20 (expired, quarantined and damaged stock "
               "cannot be sold) - this medicine also has old stock without batch/expiry; convert it under Batches > "
               "Opening Stock";
        // Money is taken to the cent first: 5.0002 off 5 is 5.00, the whole subtotal, and is
        // accepted; a cent more is not.
        QTest::newRow("discount above subtotal") << "napa:1:5 discount=5.01" << "Discount cannot exceed the subtotal";
        QTest::newRow("paid above total") << "napa:1:5 paid=5.01 account" << "Paid amount cannot exceed the sale total.";
        // 9.009 is 9.01, a cent beyond the 9.00 to pay.
        QTest::newRow("paid a cent beyond the total") << "napa:2:5 discount=1 paid=9.009 account"
                                                      << "Paid amount cannot exceed the sale total.";
        QTest::newRow("paid without account") << "napa:1:5 paid=1" << "Select a payment account for the sale.";
        // 0.009 is a cent, which needs an account like any money taken.
        QTest::newRow("a cent paid without account") << "napa:1:5 paid=0.009" << "Select a payment account for the sale.";
        // Checked before the pharmacist is asked anything.
        QTest::newRow("no right to sell") << "valium:1:5 customer=C-1 viewer" << "You do not have permission to create sales.";
        // This cart also lacks its confirmation, yet the branch message is the one returned, so
        // the pharmacist is not questioned about a sale that cannot be made.
        QTest::newRow("All Branches")
            << "valium:1:5 customer=C-1 allbranches" << "Select an authorized branch. Sales are disabled in All Branches mode.";
    }
    void saleRefused()
    {
        QFETCH(QString, cart);
        QFETCH(QString, error);
        // The controlled medicine rows rely on this setting. It is stored before the cart is built
        // and goes with the database of the row.
        QVERIFY(Pharmacy::setSettingValue(db(), QStringLiteral("ph_controlled_rules"), QStringLiteral("1")));
        QHash<QString, int> items;
        items.insert(QStringLiteral("napa"), addMedicine(QStringLiteral("Napa"), false, false, false, 10));
        // The MRP of 0 sets no ceiling, so the price of 5 passes and the customer and confirmation
        // checks decide the row.
        items.insert(QStringLiteral("valium"), addMedicine(QStringLiteral("Valium"), false, false, true, 0));
        // Soap is assigned to the branch like the others but gets no medicine_details row, so the
        // missing medicine record is what refuses it.
        items.insert(QStringLiteral("soap"), addItem(QStringLiteral("Soap")));
        QVERIFY(assignItem(items.value(QStringLiteral("soap")), m_dhaka));
        stock(items.value(QStringLiteral("napa")), QStringLiteral("N1"), 20);
        stock(items.value(QStringLiteral("valium")), QStringLiteral("V1"), 20);

        SaleIn in;
        for (const QString& part : cart.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            // Takes everything after the first equals sign, so discount=-1 gives -1. A word
            // without an equals sign gives an empty string, which the branches for such words do
            // not use.
            const QString value = part.section(QLatin1Char('='), 1);
            if (part.startsWith(QStringLiteral("discount=")))
                in.discount = value.toDouble();
            else if (part.startsWith(QStringLiteral("paid=")))
                in.paid = value.toDouble();
            else if (part == QLatin1String("account"))
                in.accountId = 1;
            else if (part.startsWith(QStringLiteral("customer=")))
                in.customerId = value;
            else if (part.startsWith(QStringLiteral("confirm="))) {
                for (SaleLineIn& l : in.lines)
                    l.confirmations.insert(value);
            } else if (part == QLatin1String("viewer")) {
                // The user changes only after the medicines and their stock are in place, so the
                // viewer's rights bear on the sale alone.
                signIn(QStringLiteral("u-3"), QStringLiteral("viewer"));
            } else if (part == QLatin1String("allbranches")) {
                QVERIFY(BranchContext::instance().setAllBranchesMode(true));
            } else if (part.startsWith(QStringLiteral("unbatched="))) {
                const int napa = items.value(QStringLiteral("napa"));
                // Raises the branch's stock figure without touching a batch. The difference
                // between the two is what the service treats as stock without a batch.
                QVERIFY(setStock(napa, m_dhaka, 20 + value.toDouble()));
            } else {
                // Any word not matched above is read as a cart line. A new keyword therefore needs
                // its own branch before this one, because a word without colons has no second or
                // third part to read here.
                const QStringList f = part.split(QLatin1Char(':'));
                in.lines << SaleLineIn{items.value(f.at(0)), f.at(1).toDouble(), f.at(2).toDouble(), {}, {}};
            }
        }
        QString err;
        QVERIFY(PharmacyService::instance().sale(in, &err).isEmpty());
        // The mode is switched back before the message is compared, since a failing QCOMPARE
        // leaves the function at once and the branch context is shared with the tests that follow.
        if (BranchContext::instance().isAllBranches())
            QVERIFY(BranchContext::instance().setAllBranchesMode(false));
        QCOMPARE(err, error);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sales")), 0);
    }

    // Edges that still post: money at its limits, a hand-picked line beside an automatic
    // line of the same medicine, picks summing within the tolerance.
    void saleAccepted_data()
    {
        // Same word format as in saleRefused, plus pick:quantity:batch for a hand-picked line.
        // Such a line always has a quantity of 3 at a price of 5 and draws on batch N1; the batch
        // name in the word is there for the reader and is not parsed.
        QTest::addColumn<QString>("cart");
        QTest::addColumn<QString>("header"); // discount/paid/cash keys of the posted sale
        // Paid and discount are taken to the cent: 9.004 is the 9.00 to pay, 0.004 nothing (no
        // account asked, nothing posted or recorded), 10.0001 off 10 the whole subtotal.
        QTest::newRow("paid up to the total, to the cent") << "napa:2:5 discount=1 paid=9.004 account" << "1/9/cash";
        QTest::newRow("paid below a cent needs no account and pays nothing") << "napa:2:5 paid=0.004" << "0/0/-";
        QTest::newRow("discount up to the subtotal") << "napa:2:5 discount=10.0001" << "10/0/-";
        // The automatic line takes 2 and the picked one 3, so 5 leave the batch. Two automatic
        // lines of one medicine are refused, but a picked line says itself where its stock comes
        // from and may stand beside an automatic one.
        QTest::newRow("picked beside automatic") << "napa:2:5 pick:3:N1" << "0/0/-";
        // The picks exceed the line quantity of 3 by 0.00005, which the service accepts as equal.
        QTest::newRow("picks within tolerance") << "pick:3.00005:N1" << "0/0/-";
    }
    void saleAccepted()
    {
        QFETCH(QString, cart);
        QFETCH(QString, header);
        const int napa = addMedicine(QStringLiteral("Napa"), false, false, false, 10);
        const qint64 batch = stock(napa, QStringLiteral("N1"), 20);
        // These sales do post, so the payment needs a real account of the current branch. The
        // highest id is then the row just inserted, even if other accounts were there before.
        QVERIFY(exec(QStringLiteral("INSERT INTO accounts (name, account_type, branch_id) VALUES ('Cash drawer','Cash',?)"),
                     {m_dhaka}));
        const int account = scalar(QStringLiteral("SELECT MAX(id) FROM accounts")).toInt();
        SaleIn in;
        for (const QString& part : cart.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const QString value = part.section(QLatin1Char('='), 1);
            if (part.startsWith(QStringLiteral("discount=")))
                in.discount = value.toDouble();
            else if (part.startsWith(QStringLiteral("paid=")))
                in.paid = value.toDouble();
            else if (part == QLatin1String("account"))
                in.accountId = account;
            else if (part.startsWith(QStringLiteral("pick:"))) {
                const double qty = part.section(QLatin1Char(':'), 1, 1).toDouble();
                // The pick pairs the batch id with its own quantity, while the line quantity stays
                // 3. The two can therefore differ slightly, which the tolerance row makes use of.
                in.lines << SaleLineIn{napa, 3, 5, {{batch, qty}}, {}};
            } else {
                const QStringList f = part.split(QLatin1Char(':'));
                in.lines << SaleLineIn{napa, f.at(1).toDouble(), f.at(2).toDouble(), {}, {}};
            }
        }
        QString err;
        const QString saleId = PharmacyService::instance().sale(in, &err);
        QVERIFY2(!saleId.isEmpty(), qPrintable(err));
        const QStringList h = header.split(QLatin1Char('/'));
        // QCOMPARE allows doubles only a tiny relative difference, so a stored 9.004 would not
        // pass as 9, nor 0.004 as 0. The service has to store the amounts already taken to the
        // cent.
        QCOMPARE(num(QStringLiteral("SELECT discount FROM sales WHERE sale_id=?"), {saleId}), h.at(0).toDouble());
        QCOMPARE(num(QStringLiteral("SELECT paid FROM sales WHERE sale_id=?"), {saleId}), h.at(1).toDouble());
        // Both sides are yes or no: a row ending in cash must have left an account transaction for
        // the sale, and one ending in a dash must have left none.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM account_transactions WHERE reference=?"), {saleId}) > 0,
                 h.at(2) == QLatin1String("cash"));
        // What the batches gave: the picks as picked (at four decimals), else the line.
        double sold = 0;
        // For the picked beside automatic row this gives 2 + 3 = 5. The picks go through the same
        // r4 rounding that the service uses, so the expected sum does not depend on which way
        // 3.00005 falls.
        for (const SaleLineIn& l : std::as_const(in.lines))
            sold += l.manualPicks.isEmpty() ? l.qty : Pharmacy::r4(l.manualPicks.first().second);
        QCOMPARE(num(QStringLiteral("SELECT SUM(qty) FROM sale_line_batches WHERE sale_id=?"), {saleId}), sold);
    }

    // Each batch action on a batch holding good 10 and quarantine 5 in the main store.
    void batchActions_data()
    {
        // The first word chooses the call and the second is the quantity. With dispose the second
        // word is the bucket and the quantity comes third; with status it is the new status. Extra
        // words such as noreason, blocked, cashier or ctg change the circumstances.
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("after"); // good/quarantine/damaged in the main store, or the refusal
        QTest::addColumn<QString>("shelf"); // good stock of the shelf
        // An adjustment gives the quantity counted, not a change: the good bucket goes from 10 to
        // the new figure, and quarantine stays at 5.
        QTest::newRow("adjust up") << "adjust 12.34567" << "12.3457/5/0" << "0";
        QTest::newRow("adjust down") << "adjust 7" << "7/5/0" << "0";
        // At four decimals 10.00004 is the 10 already held. The call still succeeds and the stock
        // stays as it was.
        QTest::newRow("adjust, nothing to change") << "adjust 10.00004" << "10/5/0" << "0";
        // A negative quantity and a blank reason are given together, and the message about the
        // reason is the one that comes back.
        QTest::newRow("adjust without reason") << "adjust -1 noreason" << "Adjustment reason is required" << "0";
        QTest::newRow("transfer") << "transfer 4" << "6/5/0" << "4";
        // The batch holds 15 in all, but the 5 in quarantine do not count towards a transfer: 11
        // is measured against the good 10.
        QTest::newRow("transfer too much") << "transfer 11" << "Insufficient stock in batch Q1 (good)" << "0";
        QTest::newRow("transfer to another branch")
            << "transfer 4 ctg" << "Pharmacy stock write requires an assigned product and authorized branch" << "0";
        QTest::newRow("damaged") << "damaged 3" << "7/5/3" << "0";
        QTest::newRow("quarantine") << "quarantine 2" << "8/7/0" << "0";
        // A release moves stock from quarantine back to good, 10 + 5 = 15, whereas disposing of
        // the same 5 further down takes them out of stock and leaves good at 10.
        QTest::newRow("release") << "release 5" << "15/0/0" << "0";
        QTest::newRow("release of a blocked batch")
            << "release 5 blocked" << "Batch is Blocked. Set batch status to Active before releasing stock" << "0";
        QTest::newRow("dispose quarantine") << "dispose quarantine 5" << "10/0/0" << "0";
        QTest::newRow("dispose sellable, not expired")
            << "dispose good 1" << "Only expired stock can be written off from sellable stock. Mark it damaged first"
            << "0";
        QTest::newRow("dispose, bucket in capitals") << "dispose Good 1" << "Invalid stock bucket: Good" << "0";
        // Changing the status moves no quantity between buckets. The new status itself is checked
        // separately at the end of the test.
        QTest::newRow("status") << "status Blocked" << "10/5/0" << "0";
        QTest::newRow("status in lower case") << "status active" << "Invalid batch status" << "0";
        QTest::newRow("no right") << "damaged 3 cashier" << "You do not have permission to edit batch stock." << "0";
        QTest::newRow("All Branches")
            << "damaged 3 allbranches" << "Batch stock cannot be changed while All Branches mode is active." << "0";
    }
    void batchActions()
    {
        QFETCH(QString, action);
        QFETCH(QString, after);
        QFETCH(QString, shelf);
        const int item = addMedicine(QStringLiteral("Napa"));
        const qint64 batch = stock(item, QStringLiteral("Q1"), 15);
        PharmacyService& service = PharmacyService::instance();
        QString err;
        // Setting aside 5 of the 15 gives the starting point of 10/5/0. It is done as admin in
        // branch mode, before the row's circumstances apply, because a cashier or All Branches
        // mode would have this step refused as well.
        QVERIFY2(service.quarantineBatch(batch, m_wh, 5, QStringLiteral("Recall notice"), &err), qPrintable(err));
        QCOMPARE(buckets(batch, m_wh), QStringLiteral("10/5/0"));

        const QStringList a = action.split(QLatin1Char(' '));
        // A position past the end yields an empty string and so 0, and the text Blocked also
        // converts to 0. A status row thus gets a quantity it never uses.
        const double qty = a.value(a.first() == QLatin1String("dispose") ? 2 : 1).toDouble();
        // Two spaces instead of an empty string: a reason made of blanks alone has to be refused
        // as missing.
        const QString reason = action.contains(QStringLiteral("noreason")) ? QStringLiteral("  ") : QStringLiteral("Count");
        if (action.contains(QStringLiteral("cashier")))
            signIn(QStringLiteral("u-2"), QStringLiteral("cashier"));
        if (action.contains(QStringLiteral("allbranches")))
            QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        // The status is written straight to the table, so it leaves no movement and does not pass
        // through the service. The one batch of this test is the only row it touches.
        if (action.contains(QStringLiteral("blocked")))
            QVERIFY(exec(QStringLiteral("UPDATE medicine_batches SET status='Blocked'")));
        // Counted after the setup, so the movements of the opening stock and of the quarantine
        // step are already included.
        const int movementsBefore = count(QStringLiteral("SELECT COUNT(*) FROM medicine_batch_movements"));

        bool ok = false;
        const QString op = a.first();
        if (op == QLatin1String("adjust"))
            ok = service.adjustBatch(batch, m_wh, qty, reason, &err);
        else if (op == QLatin1String("transfer"))
            ok = service.transferBatch(batch, m_wh, action.endsWith(QStringLiteral("ctg")) ? m_whCtg : m_wh2, qty, &err);
        else if (op == QLatin1String("damaged"))
            ok = service.markBatchDamaged(batch, m_wh, qty, reason, &err);
        else if (op == QLatin1String("quarantine"))
            ok = service.quarantineBatch(batch, m_wh, qty, reason, &err);
        else if (op == QLatin1String("release"))
            ok = service.releaseBatch(batch, m_wh, qty, reason, &err);
        else if (op == QLatin1String("dispose"))
            ok = service.disposeBatch(batch, m_wh, a.at(1), qty, reason, &err);
        else if (op == QLatin1String("status"))
            ok = service.setBatchStatus(batch, a.at(1), reason, &err);

        if (BranchContext::instance().isAllBranches())
            QVERIFY(BranchContext::instance().setAllBranchesMode(false));
        // One column serves both outcomes: on success the buckets are compared, on refusal the
        // message. A row that expects a refusal therefore fails if the call succeeds, and the
        // reverse.
        QCOMPARE(ok ? buckets(batch, m_wh) : err, after);
        // The shelf may have no stock row for the batch at all. The helper then returns a plain 0,
        // whose first part is also 0, so an absent row and an empty one compare alike.
        QCOMPARE(buckets(batch, m_wh2).section(QLatin1Char('/'), 0, 0), shelf);
        // A refusal must leave the buckets untouched and write no movement, so no half of a
        // two-sided move can remain.
        if (!ok) {
            QCOMPARE(buckets(batch, m_wh), QStringLiteral("10/5/0"));
            QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM medicine_batch_movements")), movementsBefore);
        }
        if (ok && op == QLatin1String("status"))
            QCOMPARE(scalar(QStringLiteral("SELECT status FROM medicine_batches WHERE id=?"), {batch}).toString(), a.at(1));
        // The sellable cache of the branch follows the good bucket.
        QCOMPARE(num(QStringLiteral("SELECT COALESCE(SUM(qty),0) FROM item_warehouse_stock WHERE item_id=? AND "
                                    "branch_id=?"),
                     {item, m_dhaka}),
                 num(QStringLiteral("SELECT SUM(qty_good) FROM batch_warehouse_stock WHERE batch_id=?"), {batch}));
    }

    // A bucket move writes two legs with one reference; a transfer mirrors nothing.
    void movementLegs()
    {
        const int item = addMedicine(QStringLiteral("Napa"));
        const qint64 batch = stock(item, QStringLiteral("M1"), 10);
        PharmacyService& service = PharmacyService::instance();
        QString err;
        // Taken after the opening stock, so the later counts show only what the transfer and the
        // damage entry add. The transfer adds nothing, since the 3 stay within the branch and its
        // total of good stock is unchanged.
        const int mirrored = count(QStringLiteral("SELECT COUNT(*) FROM stock_movements"));
        QVERIFY2(service.transferBatch(batch, m_wh, m_wh2, 3, &err), qPrintable(err));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM stock_movements")), mirrored);
        // Ordered by id, so the outgoing leg has to be written before the incoming one. The
        // quantities read -3.0 and 3.0 because SQLite writes a real number with a decimal part
        // when it joins it into text.
        QCOMPARE(scalar(QStringLiteral("SELECT group_concat(movement_type || ' ' || qty_delta || ' ' || note, '; ') FROM "
                                       "(SELECT * FROM medicine_batch_movements WHERE ref_type='TRANSFER' ORDER BY id)"))
                     .toString(),
                 QStringLiteral("TRANSFER_OUT -3.0 To warehouse %1; TRANSFER_IN 3.0 From warehouse %2").arg(m_wh2).arg(m_wh));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(DISTINCT ref_id) FROM medicine_batch_movements WHERE "
                                      "ref_type='TRANSFER'")),
                 1);
        // The main store holds 7 after the transfer, enough for the 2 marked damaged here. The
        // sellable quantity falls this time, unlike in the transfer.
        QVERIFY2(service.markBatchDamaged(batch, m_wh, 2, QStringLiteral("Broken strip"), &err), qPrintable(err));
        QCOMPARE(scalar(QStringLiteral("SELECT group_concat(bucket || ' ' || qty_delta, '; ') FROM (SELECT * FROM "
                                       "medicine_batch_movements WHERE movement_type='DAMAGE' ORDER BY id)"))
                     .toString(),
                 QStringLiteral("good -2.0; damaged 2.0"));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(DISTINCT ref_id) FROM medicine_batch_movements WHERE "
                                      "movement_type='DAMAGE'")),
                 1);
        // The good leg of the move is mirrored into the item log; the damaged leg is not.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM stock_movements")), mirrored + 1);
    }

    // A batch priced by another branch keeps its status; an empty stock row elsewhere does not block.
    void sharedBatchStatus()
    {
        const int item = addMedicine(QStringLiteral("Napa"));
        const qint64 batch = stock(item, QStringLiteral("S1"), 10);
        // The status change below is made without a reason, and the existing notes must survive it
        // instead of being replaced by an empty text.
        QVERIFY(exec(QStringLiteral("UPDATE medicine_batches SET notes='kept'")));
        QVERIFY(exec(QStringLiteral("INSERT INTO batch_warehouse_stock(batch_id,warehouse_id,branch_id) VALUES(?,?,?)"),
                     {batch, m_whCtg, m_ctg}));
        QString err;
        PharmacyService& service = PharmacyService::instance();
        QVERIFY2(service.setBatchStatus(batch, QStringLiteral("Quarantine"), QString(), &err), qPrintable(err));
        QCOMPARE(scalar(QStringLiteral("SELECT notes FROM medicine_batches")).toString(), QStringLiteral("kept"));
        // A price row of the other branch is what makes the batch count as shared. The stock row
        // added earlier held nothing and did not prevent the first status change.
        QVERIFY(exec(QStringLiteral("INSERT INTO medicine_batch_branch_prices(batch_id,branch_id,purchase_price) "
                                    "VALUES(?,?,1)"),
                     {batch, m_ctg}));
        // A reason is given and the status is a valid one, so sharing is the only cause left for
        // the refusal.
        QVERIFY(!service.setBatchStatus(batch, QStringLiteral("Active"), QStringLiteral("x"), &err));
        QCOMPARE(err,
                 QStringLiteral("This batch is shared with another branch; its global status cannot be changed safely."));
        QCOMPARE(scalar(QStringLiteral("SELECT status FROM medicine_batches")).toString(), QStringLiteral("Quarantine"));
    }

    // Only this branch's stock without a batch, and only the quantity asked for.
    void convertUnbatchedStock()
    {
        const int item = addMedicine(QStringLiteral("Napa"), false, false, false, 9);
        // The item's total of 17 is the 10 of Dhaka and the 7 of Chittagong set just below. A
        // conversion that worked from the total would create batches for the other branch's stock
        // too.
        QVERIFY(exec(QStringLiteral("UPDATE items SET purchase_price=4, stock=17 WHERE id=?"), {item}));
        QVERIFY(assignItem(item, m_ctg));
        QVERIFY(setStock(item, m_dhaka, 10));
        QVERIFY(setStock(item, m_ctg, 7));
        PharmacyService& service = PharmacyService::instance();
        // The list shows one row with 10: the current branch's own stock, not the 17 of the item.
        QCOMPARE(service.unbatchedStock().size(), 1);
        QCOMPARE(service.unbatchedStock().first().value("qty").toDouble(), 10.0);

        QString err;
        // The last argument limits this conversion to 4 of the 10, which leaves 6 listed. The
        // later call leaves it out and converts all that remains.
        QVERIFY2(service.convertUnbatchedStock(item, QStringLiteral("OP1"), kExpiry, &err, QString(), 0, 4),
                 qPrintable(err));
        QCOMPARE(num(QStringLiteral("SELECT qty_good FROM batch_warehouse_stock s JOIN medicine_batches b ON "
                                    "b.id=s.batch_id WHERE b.batch_no='OP1' AND s.warehouse_id=?"),
                     {m_wh}),
                 4.0);
        // The batch takes its MRP of 9 from the medicine record and its purchase price of 4 from
        // the item. At this point it is the only batch, so the price table can be read without a
        // filter.
        QCOMPARE(num(QStringLiteral("SELECT mrp FROM medicine_batch_branch_prices")), 9.0);
        QCOMPARE(num(QStringLiteral("SELECT purchase_price FROM medicine_batch_branch_prices")), 4.0);
        QCOMPARE(service.unbatchedStock().first().value("qty").toDouble(), 6.0);
        // The rest of this branch's remainder; the other branch's 7 stay where they are.
        QVERIFY2(service.convertUnbatchedStock(item, QStringLiteral("OP2"), kExpiry, &err), qPrintable(err));
        // The batches now hold 4 + 6 = 10, as much as the branch had without one. A further
        // attempt finds no remainder and is refused, so repeating a conversion cannot create stock
        // twice.
        QCOMPARE(num(QStringLiteral("SELECT SUM(qty_good) FROM batch_warehouse_stock")), 10.0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM batch_warehouse_stock WHERE branch_id=?"), {m_ctg}), 0);
        QVERIFY(service.unbatchedStock().isEmpty());
        QVERIFY(!service.convertUnbatchedStock(item, QStringLiteral("OP3"), kExpiry, &err));
        QCOMPARE(err, QStringLiteral("Nothing to convert"));

        // Soap has stock without a batch but no medicine record, so it is refused for what it is
        // and not for lack of stock.
        const int soap = addItem(QStringLiteral("Soap"));
        QVERIFY(assignItem(soap, m_dhaka));
        QVERIFY(setStock(soap, m_dhaka, 3));
        QVERIFY(!service.convertUnbatchedStock(soap, QStringLiteral("S1"), kExpiry, &err));
        QCOMPARE(err, QStringLiteral("Item is not a medicine"));
        QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        // Opening stock is a stock write: refused in All Branches mode like every batch action.
        QVERIFY(!service.convertUnbatchedStock(item, QStringLiteral("OP3"), kExpiry, &err));
        QCOMPARE(err, QStringLiteral("Batch stock cannot be changed while All Branches mode is active."));
    }

    // A cycle without a cloud business fails plainly; the timers exist once and tick
    // without syncing outside the pharmacy modes.
    void syncWithoutCloudFailsPlainly()
    {
        PharmacyService& service = PharmacyService::instance();
        QSignalSpy finished(&service, &PharmacyService::syncFinished);
        QString err;
        // A failed cycle reports in three ways that must agree: the return value with its message,
        // lastSyncError, and one syncFinished signal whose first argument is false.
        QVERIFY(!service.syncNow(&err));
        QCOMPARE(err, QStringLiteral("The active cloud business ID is invalid"));
        QCOMPARE(service.lastSyncError(), err);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.first().at(0).toBool(), false);

        // The first figure is the delay of the push after a posting, the second the interval of
        // the pull, both in milliseconds. Starting twice must still leave one timer for each,
        // hence two children and not four.
        service.startAutoSync(3000, 20);
        service.startAutoSync(3000, 20);
        QCOMPARE(service.findChildren<QTimer*>().size(), 2);
        // General mode: the pull timer ticks, but no cycle runs.
        QVERIFY(EventWait::pastTimers(80));
        QCOMPARE(finished.count(), 1);
        service.stopAutoSync();
        // Timers released with deleteLater would stay children of the service until the event loop
        // handles them. Delivering the deferred deletions here lets the next line count what is
        // really left.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(service.findChildren<QTimer*>().size(), 0);
    }

    // Postings in quick succession restart the push timer: one cycle follows the last.
    void pushFollowsTheLastPosting()
    {
        // In the general mode no cycle runs, as the test above shows, so the pharmacy mode has to
        // be stored before anything is posted.
        QVERIFY(Pharmacy::setSettingValue(db(), QStringLiteral("business_mode"), QStringLiteral("Pharmacy")));
        ApiClient::instance().setToken(QStringLiteral("session-token"));
        const int napa = addMedicine(QStringLiteral("Napa"));
        stock(napa, QStringLiteral("D1"), 10);
        PharmacyService& service = PharmacyService::instance();
        // The push is due 250 ms after a posting, and the pull only after ten minutes, so every
        // cycle counted here comes from the push timer.
        service.startAutoSync(250, 600000);
        QSignalSpy finished(&service, &PharmacyService::syncFinished);
        SaleIn in;
        in.lines << SaleLineIn{napa, 1, 1, {}, {}};
        // The sales are at least 120 ms apart, so the three waits come to 360 ms. If a sale did
        // not restart the timer, the push of the first would fire after 250 ms, within the loop,
        // and the count of 0 below would fail.
        for (int i = 0; i < 3; ++i) {
            QString err;
            QVERIFY2(!service.sale(in, &err).isEmpty(), qPrintable(err));
            // Less than the push delay, by the timers' own order: the push timer started by
            // this posting is due after this wait, however busy the machine.
            QVERIFY(EventWait::pastTimers(120));
        }
        QCOMPARE(finished.count(), 0);
        // The check returns as soon as the cycle has finished; the long limit only gives a slow
        // machine time.
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 60000);
        // 400 ms is longer than the push delay of 250, so a second push still waiting would show
        // up in the next count.
        QVERIFY(EventWait::pastTimers(400));
        QCOMPARE(finished.count(), 1);
        // The service outlives the test, so a timer left running would go on ticking in the tests
        // that follow.
        service.stopAutoSync();
    }

    void catalogueCalls()
    {
        PharmacyService& service = PharmacyService::instance();
        QString err;
        QList<QVariantMap> rows;
        int total = 0;
        // The third value is the cloud business id. With abc the search stops at the id; with 12,
        // further down, it gets past that check and stops at the missing cloud sign-in, which
        // shows the order of the two checks.
        AuthManager::instance().setSession({{QStringLiteral("uid"), QStringLiteral("u-1")}}, QStringLiteral("u-1"),
                                           QStringLiteral("abc"), QStringLiteral("php_api"), false);
        QVERIFY(!service.catalogSearch(QString(), QString(), QString(), 0, 10, &rows, &total, &err));
        QCOMPARE(err, QStringLiteral("The active cloud business ID is invalid"));
        AuthManager::instance().setSession({{QStringLiteral("uid"), QStringLiteral("u-1")}}, QStringLiteral("u-1"),
                                           QStringLiteral("12"), QStringLiteral("php_api"), false);
        QVERIFY(!service.catalogSearch(QString(), QString(), QString(), 0, 10, &rows, &total, &err));
        QCOMPARE(err, QStringLiteral("Sign in to the cloud first"));
        Pharmacy::UnitDetectionSummary summary;
        QVERIFY(!service.detectCatalogUnits({}, &summary, &err));
        QCOMPARE(err, QStringLiteral("Sign in to the cloud first"));
        // The import is given no places for its results and must still return its refusal and
        // message.
        QVERIFY(!service.catalogImport({QStringLiteral("C1")}, nullptr, nullptr, nullptr, &err));
        QCOMPARE(err, QStringLiteral("Sign in to the cloud first"));
    }

private:
    // Adds an item, assigns it to the Dhaka branch and writes its medicine record. A failure
    // returns 0 instead of stopping the test, because QVERIFY can only be used in functions that
    // return nothing.
    int addMedicine(const QString& name, bool rx = false, bool antibiotic = false, bool controlled = false,
                    double mrp = 0)
    {
        const int item = addItem(name);
        if (!assignItem(item, m_dhaka))
            return 0;
        if (!exec(QStringLiteral("INSERT INTO medicine_details(uuid,item_id,prescription_required,is_antibiotic,"
                                 "is_controlled,mrp) VALUES(?,?,?,?,?,?)"),
                  {Pharmacy::newUuid(), item, rx ? 1 : 0, antibiotic ? 1 : 0, controlled ? 1 : 0, mrp}))
            return 0;
        return item;
    }
    // Opening stock in the main store, with the branch's stock figure to match.
    qint64 stock(int item, const QString& batchNo, double qty)
    {
        // The stock is booked through the engine directly and not through the service, so the
        // setup does not depend on the service calls under test.
        Pharmacy::StockEngine e(db());
        if (!e.openingStock(item, m_wh, qty, 2, 0, batchNo, kExpiry)) {
            qWarning() << e.lastError();
            return 0;
        }
        // Sums all good stock of the item in the branch, over every batch and warehouse, so a
        // second batch adds to the figure: 20 and then 5 give 25. If the branch figure and the
        // batches differed, the difference would count as stock without a batch.
        const double held = num(QStringLiteral("SELECT COALESCE(SUM(s.qty_good),0) FROM batch_warehouse_stock s JOIN "
                                               "medicine_batches b ON b.id=s.batch_id WHERE b.item_id=? AND "
                                               "s.branch_id=?"),
                                {item, m_dhaka});
        setStock(item, m_dhaka, held);
        return scalar(QStringLiteral("SELECT id FROM medicine_batches WHERE item_id=? AND batch_no=?"), {item, batchNo})
            .toLongLong();
    }
    // Gives good/quarantine/damaged of one batch in one warehouse as text, for example 10/5/0;
    // whole quantities print without decimals. A missing stock row or a failed query gives a plain
    // 0.
    static QString buckets(qint64 batch, int wh)
    {
        QSqlQuery q(db());
        q.prepare(QStringLiteral("SELECT qty_good,qty_quarantine,qty_damaged FROM batch_warehouse_stock WHERE "
                                 "batch_id=? AND warehouse_id=?"));
        q.addBindValue(batch);
        q.addBindValue(wh);
        if (!q.exec() || !q.next())
            return QStringLiteral("0");
        return QStringLiteral("%1/%2/%3").arg(q.value(0).toDouble()).arg(q.value(1).toDouble()).arg(q.value(2).toDouble());
    }
    static QString stockSnapshot()
    {
        // Joins the good stock of the batches, the branch figures and the warehouse figures into
        // one text, so a single comparison covers all three tables. The letters i and w keep the
        // two item tables apart, and the sorting makes equal contents give equal text whatever the
        // row order.
        return scalar(QStringLiteral("SELECT group_concat(x, ';') FROM (SELECT batch_id || ':' || warehouse_id || ':' || "
                                     "qty_good AS x FROM batch_warehouse_stock UNION ALL SELECT 'i' || item_id || ':' || "
                                     "qty FROM item_branch_stock UNION ALL SELECT 'w' || item_id || ':' || qty FROM "
                                     "item_warehouse_stock ORDER BY 1)"))
            .toString();
    }

    // Owns the surroundings of the running test, from init until cleanup. The ids below belong to
    // its database and are set again by each init.
    std::unique_ptr<TestEnvironment> m_env;
    int m_dhaka = 0;
    int m_ctg = 0;
    int m_wh = 0;
    int m_wh2 = 0;
    int m_whCtg = 0;
};

// The class is declared in a .cpp file, so the output of moc has to be included at the end, under
// this file's own name. After a rename the include must follow, or the test's meta-object code is
// missing when linking.
ORVANE_TEST_GUILESS_MAIN(TstPharmacyService)
#include "tst_pharmacyservice.moc"
