/*
 * Checks that manufacturing records queued in sync_outbox can rebuild the same rows on another
 * device, with one database playing both devices in turn. The main path is makeModule for the
 * rows, MfgSync::queueLocalChanges to fill the outbox, queuedMfg to copy it into memory,
 * forgetModule to wipe the module, and applyAll to feed the copies back. The copy must be taken
 * before the wipe, because forgetModule empties the outbox too. mfg_sync_state is the memory
 * between passes: a pass queues what differs from it, so an unchanged module queues nothing and a
 * vanished record becomes a deletion.
 */
#include "mfgfixture.h"
#include "support/testmain.h"

#include "data/branches/branchcontext.h"
#include "data/settings/sessioninfo.h"
#include "sync/mfgsync.h"
#include "sync/pullquarantine.h"
#include "sync/syncmanager.h"

#include <QJsonDocument>

// Manufacturing records between two devices: what this device queues is applied on a
// device that never had it (the same file with the module emptied, branches and products
// kept), by portable keys, and then queues nothing back; deletions, waiting records and
// the guard against withdrawing a whole module.

namespace {

using namespace MfgFixture;

// One outbox row held in memory, detached from the database, so it outlives forgetModule and can
// be changed by a test before it is applied.
struct Queued
{
    // Names the kind of record, such as mfg_purchases; pulled deletions use the same names as
    // their collection.
    QString type;
    // Portable key, free of local row ids. A recipe uses its bare code, RCP-00001; a purchase or
    // run puts the branch uuid in front, as in uuid|MP-00001; a ledger group adds the movement
    // type, as in uuid|PRD-00001|Production Issue.
    QString id;
    // The value "delete" sends the record to applyRemoteDelete; applyAll treats every other value
    // as a record to be written.
    QString operation;
    // The record's JSON as a map, with child rows nested as lists under names such as payments and
    // outputs. Text that does not parse gives an empty map.
    QVariantMap payload;
};

// Returns the module's queued records in outbox id order, which is the order applyAll replays them
// in. A query that fails gives an empty list, just as an empty outbox does.
QList<Queued> queuedMfg()
{
    QList<Queued> out;
    QSqlQuery q(SqlTest::mainConnection());
    if (!q.exec(QStringLiteral("SELECT record_type, record_id, operation, payload FROM sync_outbox WHERE record_type "
                               "LIKE 'mfg_%' ORDER BY id")))
        return out;
    while (q.next())
        out.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                    QJsonDocument::fromJson(q.value(3).toString().toUtf8()).toVariant().toMap()});
    return out;
}

// Turns a local branch id into the uuid that starts the portable keys, so that a test can build
// the key it expects.
QString uuidOf(int branch)
{
    return SqlTest::scalar(QStringLiteral("SELECT branch_uuid FROM branches WHERE id=?"), {branch}).toString();
}

// Reads a single value as an integer. It mostly serves COUNT(*), but recordWaitsForItsParent also
// reads an account id through it.
int count(const QString& sql, const QVariantList& binds = {})
{
    return SqlTest::scalar(sql, binds).toInt();
}

// The other device: the module's rows and its sync memory are not there.
bool forgetModule()
{
    // The sync state has to go with the rows: if it stayed, the next pass would see remembered
    // records without rows and could queue them as deletions. Of item_batches only those made by
    // production are removed. Accounts, products and branches are not touched, so a test that
    // needs an account to be unknown must take away its firestore_id itself.
    return SqlTest::execAll({QStringLiteral("DELETE FROM mfg_raw_materials"), QStringLiteral("DELETE FROM mfg_recipes"),
                             QStringLiteral("DELETE FROM mfg_recipe_items"), QStringLiteral("DELETE FROM mfg_recipe_outputs"),
                             QStringLiteral("DELETE FROM mfg_purchases"), QStringLiteral("DELETE FROM mfg_purchase_items"),
                             QStringLiteral("DELETE FROM mfg_purchase_payments"), QStringLiteral("DELETE FROM mfg_productions"),
                             QStringLiteral("DELETE FROM mfg_production_materials"),
                             QStringLiteral("DELETE FROM mfg_production_outputs"), QStringLiteral("DELETE FROM mfg_stock_ledger"),
                             QStringLiteral("DELETE FROM item_batches WHERE source_type='production'"),
                             QStringLiteral("DELETE FROM mfg_sync_state"), QStringLiteral("DELETE FROM mfg_sync_pending"),
                             QStringLiteral("DELETE FROM sync_outbox")});
}

// Adds an active product and returns its row id, the value the recipe, run and batch rows refer
// to. On failure the id is not positive, and the reason is printed because the id alone cannot
// tell it.
int addProduct(const QString& name, const QString& sku)
{
    QString err;
    const int id = AccountsFixture::dm().addItem({{QStringLiteral("name"), name},
                                                  {QStringLiteral("sku"), sku},
                                                  {QStringLiteral("sale_price"), 200.0},
                                                  {QStringLiteral("is_active"), 1},
                                                  {QStringLiteral("item_type"), QStringLiteral("Product")}},
                                                 {}, &err);
    if (id <= 0)
        qWarning().noquote() << "product:" << err;
    return id;
}

// A recipe, a purchase paid from a cloud-known account, a Completed run with its ledger
// groups, all in the main branch.
bool makeModule(int shirt, int account)
{
    // The rows are written for this branch by id, not for whichever branch is current. Passing 0
    // as the account makes a payment without a known account, and such a record is applied without
    // waiting for one.
    const int b = mainBranch();
    // The chain stops at the first step that fails. The run has to be inserted before its
    // materials and outputs, since those look up its id by production_no. The purchase has two
    // lines of the same material, 10 and 5, so a copy that merged lines by material would show up
    // as one row instead of two; together they are the 15 received in the ledger, of which the run
    // takes out 6.
    return addMaterial(QStringLiteral("RM-C"), QStringLiteral("Cotton"))
        && SqlTest::execAll(
            {QStringLiteral("INSERT INTO mfg_recipes (recipe_code, recipe_name, finished_product_id, "
                            "finished_product_name) VALUES ('RCP-00001','Shirt run',%1,'Shirt')")
                 .arg(shirt),
             QStringLiteral("INSERT INTO mfg_recipe_items (recipe_code, material_code, required_qty) VALUES "
                            "('RCP-00001','RM-C',2)"),
             QStringLiteral("INSERT INTO mfg_recipe_outputs (recipe_code, product_id, product_name, output_qty) VALUES "
                            "('RCP-00001',%1,'Shirt',1)")
                 .arg(shirt),
             QStringLiteral("INSERT INTO mfg_purchases (purchase_no, supplier, net_total, paid_amount, due_amount, "
                            "status, branch_id) VALUES ('MP-00001','Mill Co',100,40,60,'Posted',%1)")
                 .arg(b),
             QStringLiteral("INSERT INTO mfg_purchase_items (purchase_no, material_code, quantity, unit_price, branch_id) "
                            "VALUES ('MP-00001','RM-C',10,10,%1), ('MP-00001','RM-C',5,10,%1)")
                 .arg(b),
             QStringLiteral("INSERT INTO mfg_purchase_payments (purchase_no, amount, account_id, pay_ref, branch_id) "
                            "VALUES ('MP-00001',40,%1,'MP-00001-PAY1',%2)")
                 .arg(account)
                 .arg(b),
             QStringLiteral("INSERT INTO mfg_productions (production_no, recipe_code, finished_product_id, "
                            "finished_product_name, accepted_qty, status, expiry_date, branch_id) VALUES "
                            "('PRD-00001','RCP-00001',%1,'Shirt',3,'Completed','2030-05-01 10:00:00',%2)")
                 .arg(shirt)
                 .arg(b),
             QStringLiteral("INSERT INTO mfg_production_materials (production_id, material_code, consumed_qty) SELECT id, "
                            "'RM-C', 6 FROM mfg_productions WHERE production_no='PRD-00001'"),
             QStringLiteral("INSERT INTO mfg_production_outputs (production_id, product_id, product_name, output_qty) "
                            "SELECT id, %1, 'Shirt', 3 FROM mfg_productions WHERE production_no='PRD-00001'")
                 .arg(shirt)})
        && addMovement(QStringLiteral("RM-C"), QStringLiteral("Purchase"), 15, 0, 10)
        && SqlTest::exec(QStringLiteral("INSERT INTO mfg_stock_ledger (material_code, transaction_type, reference_no, "
                                        "qty_out, branch_id) VALUES ('RM-C','Production Issue','PRD-00001',6,?)"),
                         {b});
}

bool applyAll(const QList<Queued>& records, QString* err)
{
    // Stops at the first record that is refused and leaves its reason in err; records applied
    // before it stay in place.
    for (const Queued& r : records) {
        // A deletion needs only the type and the key, so its payload is not passed on.
        const bool ok = r.operation == QLatin1String("delete") ? MfgSync::applyRemoteDelete(r.type, r.id, err)
                                                               : MfgSync::applyRemote(r.type, r.id, r.payload, err);
        if (!ok)
            return false;
    }
    return true;
}

} // namespace

// Qt Test runs each private slot as a test, except the three set-up and clean-up slots. The
// accounts fixture is set up once for the whole class, so whatever a test changes outside the
// manufacturing tables, such as the current branch or the session's business, it puts back itself.
class TstMfgSync : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(AccountsFixture::setUp()); }
    void cleanupTestCase() { AccountsFixture::tearDown(); }
    void init()
    {
        // Runs before every test; if a check here fails, Qt Test skips the test itself.
        QVERIFY(clearManufacturing());
        // Also empties the outbox, the sync state and the waiting list, so the first pass of a
        // test is compared with nothing and queues each of its records as new.
        QVERIFY(forgetModule());
    }

    // Everything the module holds reaches the other device and lands the same, by its
    // numbers, products and accounts; once applied, nothing is sent back.
    void moduleReplicates()
    {
        const int shirt = addProduct(QStringLiteral("Shirt"), QStringLiteral("SKU-SHIRT"));
        const int account = addMoneyAccount(QStringLiteral("Bank"));
        // Both ids are written into SQL as references, so a failed insert must stop the test here.
        QVERIFY(shirt > 0 && account > 0);
        // The firestore_id is what makes the account known beyond this device; the payment below
        // must travel under it.
        QVERIFY(SqlTest::exec(QStringLiteral("UPDATE accounts SET firestore_id='acc-cloud-1' WHERE id=?"), {account}));
        QVERIFY(makeModule(shirt, account));
        QVERIFY(SqlTest::exec(QStringLiteral("DELETE FROM sync_outbox")));

        // Six records from many more rows: one material, one recipe, one purchase, one run and two
        // ledger groups, Purchase and Production Issue. Lines, outputs and payments travel inside
        // their header's record and are not counted.
        QCOMPARE(MfgSync::queueLocalChanges(QString()), 6);
        const QList<Queued> sent = queuedMfg();
        QStringList ids;
        for (const Queued& r : sent)
            ids << r.type + QLatin1Char(' ') + r.id;
        const QString u = uuidOf(mainBranch());
        QVERIFY(ids.contains(QStringLiteral("mfg_purchases %1|MP-00001").arg(u)));
        // Ledger rows travel as a group, keyed by branch, reference and movement type, not row by
        // row.
        QVERIFY(ids.contains(QStringLiteral("mfg_ledger %1|PRD-00001|Production Issue").arg(u)));
        QVERIFY(ids.contains(QStringLiteral("mfg_recipes RCP-00001")));
        for (const Queued& r : sent) {
            if (r.type == QLatin1String("mfg_purchases")) {
                // Taking value(0) of a missing or empty list gives an empty map, so the comparison
                // below fails cleanly instead of reading past the end.
                const QVariantMap pay = r.payload.value(QStringLiteral("payments")).toList().value(0).toMap();
                QCOMPARE(pay.value(QStringLiteral("account_ref")).toString(), QStringLiteral("acc-cloud-1"));
                // A local row id must not travel, because the same number can belong to a
                // different account on the other device.
                QVERIFY(!pay.contains(QStringLiteral("account_id")));
            }
        }
        // Nothing changed: the next pass sends nothing.
        QCOMPARE(MfgSync::queueLocalChanges(QString()), 0);

        // The other device: the same branch and product, the account under another row id.
        QVERIFY(forgetModule());
        // The cloud id moves from the first account to a second one. The first account still
        // exists, so a payment linked by its old row id would land there and be caught by the
        // account check below.
        QVERIFY(SqlTest::exec(QStringLiteral("UPDATE accounts SET firestore_id=NULL WHERE id=?"), {account}));
        const int there = addMoneyAccount(QStringLiteral("Bank B"));
        QVERIFY(SqlTest::exec(QStringLiteral("UPDATE accounts SET firestore_id='acc-cloud-1' WHERE id=?"), {there}));
        QString err;
        QVERIFY2(applyAll(sent, &err), qPrintable(err));

        QCOMPARE(rowsOf(QStringLiteral("SELECT code, name FROM mfg_raw_materials")), QStringLiteral("RM-C|Cotton"));
        // Both product columns, in the recipe and in its output, must point at the shirt; the
        // single argument fills both places of the expected text.
        QCOMPARE(rowsOf(QStringLiteral("SELECT o.product_id, r.finished_product_id FROM mfg_recipe_outputs o JOIN "
                                       "mfg_recipes r ON r.recipe_code=o.recipe_code")),
                 QStringLiteral("%1|%1").arg(shirt));
        QCOMPARE(rowsOf(QStringLiteral("SELECT purchase_no, due_amount, branch_id FROM mfg_purchases")),
                 QStringLiteral("MP-00001|60|%1").arg(mainBranch()));
        // Two lines of one material stay two lines.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM mfg_purchase_items WHERE branch_id=?"), {mainBranch()}), 2);
        QCOMPARE(rowsOf(QStringLiteral("SELECT account_id, branch_id FROM mfg_purchase_payments")),
                 QStringLiteral("%1|%2").arg(there).arg(mainBranch()));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM mfg_stock_ledger WHERE branch_id=?"), {mainBranch()}), 2);
        // No batch was sent or written by makeModule: applying the Completed run makes it from the
        // output. Quantity 3 comes from the output row, and the run's expiry 2030-05-01 10:00:00
        // is kept as the date alone.
        QCOMPARE(rowsOf(QStringLiteral("SELECT item_id, qty_in, expiry_date, branch_id FROM item_batches WHERE "
                                       "source_type='production' AND source_ref='PRD-00001'")),
                 QStringLiteral("%1|3|2030-05-01|%2").arg(shirt).arg(mainBranch()));
        // The run may get a new row id here, so the join proves that its material row was tied to
        // the run as it now exists; an orphan would not be counted.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM mfg_production_materials m JOIN mfg_productions p ON "
                                      "p.id=m.production_id")),
                 1);
        // What was applied is what this device holds: nothing goes back.
        QCOMPARE(MfgSync::queueLocalChanges(QString()), 0);
        // forgetModule emptied the outbox before the records were applied, so this also shows that
        // applying them queued nothing.
        QCOMPARE(queuedMfg().size(), 0);
    }

    // Sending the module again queues every record, whatever was sent before.
    void moduleIsSentAgain()
    {
        const int shirt = addProduct(QStringLiteral("Shirt"), QStringLiteral("SKU-SHIRT"));
        QVERIFY(makeModule(shirt, 0));
        QCOMPARE(MfgSync::queueLocalChanges(QString()), 6);
        QVERIFY(SqlTest::exec(QStringLiteral("DELETE FROM sync_outbox")));
        // The outbox is empty but the sync state still remembers all six, so an ordinary pass has
        // nothing to send.
        QCOMPARE(MfgSync::queueLocalChanges(QString()), 0);
        QCOMPARE(MfgSync::requeueAll(QString()), 6);
        // One state row per record: sending again renews the memory instead of adding to it.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM mfg_sync_state")), 6);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM mfg_sync_pending")), 0);
    }

    // The same record twice: one header and exactly its children; a run whose outputs
    // changed elsewhere gets its batches made again.
    void applyingTwiceKeepsOneCopy()
    {
        const int shirt = addProduct(QStringLiteral("Shirt"), QStringLiteral("SKU-SHIRT"));
        QVERIFY(makeModule(shirt, 0));
        QVERIFY(MfgSync::queueLocalChanges(QString()) > 0);
        const QList<Queued> sent = queuedMfg();
        QVERIFY(forgetModule());
        QString err;
        QVERIFY2(applyAll(sent, &err), qPrintable(err));
        // The second round meets rows that already exist. Children must be replaced, not appended:
        // two purchase lines stay 2, where appending would give 4.
        QVERIFY2(applyAll(sent, &err), qPrintable(err));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM mfg_purchases")), 1);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM mfg_purchase_items")), 2);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM mfg_purchase_payments")), 1);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM mfg_productions")), 1);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM mfg_production_outputs")), 1);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM mfg_stock_ledger")), 2);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM item_batches WHERE source_ref='PRD-00001'")), 1);

        // Taken by value, because the payload is edited below while the sent list stays as it was
        // queued.
        for (Queued r : sent) {
            if (r.type != QLatin1String("mfg_productions"))
                continue;
            QVariantList outs = r.payload.value(QStringLiteral("outputs")).toList();
            QVariantMap o = outs.first().toMap();
            // Raises the output from 3 to 5, as if the run had been changed on another device. The
            // batch must then read 5 in a single row, neither the old 3 nor a second batch beside
            // it.
            o.insert(QStringLiteral("output_qty"), 5);
            r.payload.insert(QStringLiteral("outputs"), QVariantList{o});
            QVERIFY2(MfgSync::applyRemote(r.type, r.id, r.payload, &err), qPrintable(err));
            QCOMPARE(rowsOf(QStringLiteral("SELECT qty_in FROM item_batches WHERE source_ref='PRD-00001'")),
                     QStringLiteral("5"));
            // Only the status changes now. A run that is no longer Completed holds no finished
            // stock, so its batch must go.
            r.payload.insert(QStringLiteral("status"), QStringLiteral("Draft"));
            QVERIFY2(MfgSync::applyRemote(r.type, r.id, r.payload, &err), qPrintable(err));
            QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM item_batches WHERE source_ref='PRD-00001'")), 0);
        }
    }

    // A local deletion goes out as a delete; a pulled one removes the record of its own
    // branch only.
    void deletionsPropagate()
    {
        const int shirt = addProduct(QStringLiteral("Shirt"), QStringLiteral("SKU-SHIRT"));
        QVERIFY(makeModule(shirt, 0));
        // This pass fills the sync state, which is what a later pass compares with to notice that
        // a record is gone.
        QVERIFY(MfgSync::queueLocalChanges(QString()) > 0);
        QVERIFY(SqlTest::execAll({QStringLiteral("DELETE FROM sync_outbox"),
                                  QStringLiteral("DELETE FROM mfg_recipe_items WHERE recipe_code='RCP-00001'"),
                                  QStringLiteral("DELETE FROM mfg_recipe_outputs WHERE recipe_code='RCP-00001'"),
                                  QStringLiteral("DELETE FROM mfg_recipes WHERE recipe_code='RCP-00001'")}));
        // Rows vanish from three tables, yet they make up one recipe record, so a single deletion
        // is queued.
        QCOMPARE(MfgSync::queueLocalChanges(QString()), 1);
        const QList<Queued> sent = queuedMfg();
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().operation, QStringLiteral("delete"));
        QCOMPARE(sent.first().id, QStringLiteral("RCP-00001"));
        // The state forgets the recipe once its deletion is queued, so later passes have nothing
        // left to withdraw.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM mfg_sync_state WHERE record_key='RCP-00001'")), 0);

        // The same number in the other branch stays when the main branch's purchase goes.
        QVERIFY(addPurchase(QStringLiteral("MP-00001"), QStringLiteral("2025-01-01"), QStringLiteral("Other"),
                            QStringLiteral("Posted"), otherBranch()));
        QVERIFY(SqlTest::exec(QStringLiteral("INSERT INTO mfg_purchase_payments (purchase_no, amount, branch_id) VALUES "
                                             "('MP-00001',5,?)"),
                              {otherBranch()}));
        QString err;
        // The branch uuid in the key is the only thing that tells the two MP-00001 purchases
        // apart.
        const QString id = uuidOf(mainBranch()) + QStringLiteral("|MP-00001");
        QVERIFY2(MfgSync::applyRemoteDelete(QStringLiteral("mfg_purchases"), id, &err), qPrintable(err));
        QCOMPARE(rowsOf(QStringLiteral("SELECT branch_id FROM mfg_purchases")), QString::number(otherBranch()));
        QCOMPARE(rowsOf(QStringLiteral("SELECT branch_id FROM mfg_purchase_payments")), QString::number(otherBranch()));
        // Counted over both branches: the main branch's two lines are gone, and the other branch's
        // purchase was given none.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM mfg_purchase_items")), 0);
        // A deletion that names no branch, or one not known here, waits.
        QVERIFY(!MfgSync::applyRemoteDelete(QStringLiteral("mfg_purchases"), QStringLiteral("MP-00001"), &err));
        QVERIFY(!MfgSync::applyRemoteDelete(QStringLiteral("mfg_productions"), QStringLiteral("nowhere|PRD-00001"), &err));
        QVERIFY(err.contains(QStringLiteral("waiting for its branch")));
        // A refused deletion must leave the run untouched.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM mfg_productions")), 1);
    }

    // The engine hands pulled deletions to this module; one whose branch is not here yet is
    // kept for a later pull, and the record stays.
    void engineDeletionsReachTheModule()
    {
        QVERIFY(makeModule(0, 0));
        const QString biz = QStringLiteral("biz-mfg");
        SyncManager& sync = SyncManager::instance();
        // The recipe's key has no branch part, so its deletion can be carried out at once, with
        // its lines.
        QVERIFY(sync.applyDeletionTombstone({{QStringLiteral("collection"), QStringLiteral("mfg_recipes")},
                                             {QStringLiteral("record_id"), QStringLiteral("RCP-00001")}},
                                            biz));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM mfg_recipes")), 0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM mfg_recipe_items")), 0);
        // The engine reports success although the run stays: the deletion counts as handled once
        // it is parked for later.
        QVERIFY(sync.applyDeletionTombstone({{QStringLiteral("collection"), QStringLiteral("mfg_productions")},
                                             {QStringLiteral("record_id"), QStringLiteral("late-branch|PRD-00001")}},
                                            biz));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM mfg_productions")), 1);
        const QList<QVariantMap> parked =
            PullQuarantine::parkedDeletions(SqlTest::mainConnection(), biz, QStringLiteral("mfg_productions"));
        QCOMPARE(parked.size(), 1);
        QVERIFY(parked.first().value(QStringLiteral("reason")).toString().contains(QStringLiteral("waiting for its branch")));
        // Takes the parked deletion out again, since forgetModule does not clear the quarantine.
        QVERIFY(PullQuarantine::unpark(SqlTest::mainConnection(), biz, QStringLiteral("mfg_productions"),
                                       QStringLiteral("late-branch|PRD-00001")));
    }

    // A record whose account or branch has not arrived waits, and lands once it has.
    void recordWaitsForItsParent()
    {
        const int account = addMoneyAccount(QStringLiteral("Bank"));
        QVERIFY(SqlTest::exec(QStringLiteral("UPDATE accounts SET firestore_id='acc-cloud-7' WHERE id=?"), {account}));
        QVERIFY(makeModule(0, account));
        QVERIFY(MfgSync::queueLocalChanges(QString()) > 0);
        Queued purchase;
        for (const Queued& r : queuedMfg()) {
            if (r.type == QLatin1String("mfg_purchases"))
                purchase = r;
        }
        // Makes sure the purchase was found in the outbox; otherwise the refusals below would be
        // tested with an empty record.
        QVERIFY(!purchase.id.isEmpty());
        QVERIFY(forgetModule());
        // The account row stays, but nothing answers to acc-cloud-7 any more, which is how an
        // account that has not arrived looks to the module.
        QVERIFY(SqlTest::exec(QStringLiteral("UPDATE accounts SET firestore_id=NULL WHERE id=?"), {account}));
        QString err;
        QVERIFY(!MfgSync::applyRemote(purchase.type, purchase.id, purchase.payload, &err));
        QVERIFY2(err.contains(QStringLiteral("waiting for its money account")), qPrintable(err));
        // The refusal is for the whole record: no purchase header is left behind without its
        // payment.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM mfg_purchases")), 0);

        QVERIFY(SqlTest::exec(QStringLiteral("UPDATE accounts SET firestore_id='acc-cloud-7' WHERE id=?"), {account}));
        QVERIFY2(MfgSync::applyRemote(purchase.type, purchase.id, purchase.payload, &err), qPrintable(err));
        // Once the cloud id is back, the very same payload lands and its payment points at the
        // local account.
        QCOMPARE(count(QStringLiteral("SELECT account_id FROM mfg_purchase_payments")), account);

        // The branch is named both in the key and in the payload, so both are changed to keep the
        // record consistent with itself.
        QString other = purchase.id;
        other.replace(uuidOf(mainBranch()), QStringLiteral("branch-not-here"));
        QVariantMap payload = purchase.payload;
        payload.insert(QStringLiteral("branch_uuid"), QStringLiteral("branch-not-here"));
        QVERIFY(!MfgSync::applyRemote(purchase.type, other, payload, &err));
        QVERIFY(err.contains(QStringLiteral("waiting for its branch")));
        // Another business's record is refused.
        SessionInfo::current().businessId = QStringLiteral("biz-here");
        // Starts again from the queued payload, so the business is the only thing that differs
        // from the record accepted above.
        payload = purchase.payload;
        payload.insert(QStringLiteral("business_id"), QStringLiteral("biz-else"));
        QVERIFY(!MfgSync::applyRemote(purchase.type, purchase.id, payload, &err));
        // The session is shared by the whole process, and a business left set would affect the
        // tests that follow.
        SessionInfo::current().businessId.clear();
    }

    // Records of another branch go out as made, in their branch, from a pass made while the
    // window shows any branch; once.
    void otherBranchGoesAsMade()
    {
        QVERIFY(addPurchase(QStringLiteral("MP-00009"), QStringLiteral("2025-01-01"), QStringLiteral("Other"),
                            QStringLiteral("Posted"), otherBranch()));
        // The current branch is not the purchase's branch, yet the pass finds it.
        QCOMPARE(MfgSync::queueLocalChanges(QString()), 1);
        QCOMPARE(queuedMfg().value(0).id, uuidOf(otherBranch()) + QStringLiteral("|MP-00009"));
        QCOMPARE(queuedMfg().value(0).payload.value(QStringLiteral("branch_id")).toInt(), otherBranch());
        QVERIFY(BranchContext::instance().setCurrentBranch(otherBranch()));
        // Switching the window's branch is not a change to the record, so it is not sent a second
        // time.
        QCOMPARE(MfgSync::queueLocalChanges(QString()), 0);
        QVERIFY(BranchContext::instance().setCurrentBranch(mainBranch()));
    }

    // Every record of a type vanishing at once is not sent as deletions; a few are.
    void wholeTypeIsNotWithdrawn()
    {
        // Goes five above the threshold, so that losing all of them counts as a mass deletion.
        for (int i = 0; i < MfgSync::kMassDeletionThreshold + 5; ++i)
            QVERIFY(addMaterial(QStringLiteral("RM-%1").arg(i), QStringLiteral("M")));
        QCOMPARE(MfgSync::queueLocalChanges(QString()), MfgSync::kMassDeletionThreshold + 5);
        // Empties only the outbox. The sync state still knows every material, and that is what
        // makes the next pass notice their absence.
        QVERIFY(SqlTest::exec(QStringLiteral("DELETE FROM sync_outbox")));
        QVERIFY(SqlTest::exec(QStringLiteral("DELETE FROM mfg_raw_materials")));
        // A module emptied in one go looks like a lost or replaced file, so the pass holds back
        // the deletions instead of wiping the other devices.
        QCOMPARE(MfgSync::queueLocalChanges(QString()), 0);
        QCOMPARE(queuedMfg().size(), 0);

        // All but one come back: that one is a user's deletion and goes out.
        for (int i = 1; i < MfgSync::kMassDeletionThreshold + 5; ++i)
            QVERIFY(addMaterial(QStringLiteral("RM-%1").arg(i), QStringLiteral("M")));
        // The materials return with the same codes and names and match the remembered state, so
        // they are not sent again. Only RM-0, skipped by the loop starting at 1, is still missing.
        // This works only because the held-back pass did not forget the records.
        QCOMPARE(MfgSync::queueLocalChanges(QString()), 1);
        QCOMPARE(queuedMfg().value(0).id, QStringLiteral("RM-0"));
        QCOMPARE(queuedMfg().value(0).operation, QStringLiteral("delete"));
    }
};

// The include of the .moc file below is needed because a class with Q_OBJECT is defined in this
// .cpp; without it the class's meta-object code would be missing at link time.
ORVANE_TEST_MAIN(TstMfgSync)
#include "tst_mfgsync.moc"
