// A counter's day for each built-in role, against the server's rule: every record the program
// writes for a sale, a due collection, a return, a purchase or a supplier's payment that the
// role's page allows (the records it queues, and the settlements of dues and parties'
// payments it writes for the extras pass to send) is one the server takes from that role (a
// cashier's return once left the product refused for good), and one the role is served back.

#include "purchasefixture.h"
#include "salefixture.h"
#include "support/testmain.h"

#include "data/purchases/purchasedues.h"
#include "data/purchases/purchaseedits.h"

#include "core/recordrights.h"
#include "core/serialunits.h"
#include "core/rolecatalogue.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace SaleFixture;

namespace {

// One write as the server would meet it, whether read from the outbox or built from a money table.
// Having a single shape lets the two kinds be joined in one list, judged by the same loop and
// applied by the same take(). An operation of "delete" counts as a removal and any other value as
// a write of the whole payload.
struct CounterRow
{
    QString type;
    QString id;
    QString operation;
    QJsonObject payload;
};

// Reads back what was queued after a mark from counterMark. The id must be strictly greater, so
// the row at the mark itself stays out, and a mark of 0 gives the whole outbox.
QList<CounterRow> counterRowsAfter(qint64 mark)
{
    QList<CounterRow> out;
    QSqlQuery q(dm().database());
    // Id order is the order of writing. When one record was queued twice, take() then ends with
    // the later payload. The status column plays no part, so rows marked synced are still returned
    // if their id is above the mark.
    q.prepare(QStringLiteral("SELECT record_type, record_id, operation, payload FROM sync_outbox WHERE id>? ORDER BY id"));
    q.addBindValue(mark);
    q.exec();
    // The payload column holds JSON text; a row whose text is no JSON object, such as an empty one
    // for a deletion, comes out with an empty object.
    while (q.next())
        out.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                    QJsonDocument::fromJson(q.value(3).toString().toUtf8()).object()});
    return out;
}

qint64 counterMark()
{
    // COALESCE turns the NULL that MAX gives on an empty outbox into 0, which counterRowsAfter
    // reads as "from the beginning".
    return scalar(QStringLiteral("SELECT COALESCE(MAX(id),0) FROM sync_outbox")).toLongLong();
}

QString counterKey(const QString& type, const QString& id)
{
    // The type goes through canonicalType first, so two spellings of one record type meet under
    // the same key in the maps. A settlement with the uid u1 gets its canonical type, a bar and
    // then u1.
    return RecordRights::canonicalType(type) + QLatin1Char('|') + id;
}

// The settlements of dues and the parties' payments on file, by their identity, as the extras
// pass sends them (the fields the server's rule reads among them).
QHash<QString, CounterRow> counterMoneyRecords()
{
    // These rows are read from their own tables and not from the outbox, so they carry no
    // operation of their own. All are labelled "upsert" here, and counterMoneyChanges works out
    // the deletions by comparing two of these snapshots.
    QHash<QString, CounterRow> records;
    QSqlQuery q(dm().database());
    // The uid of the party's payment may be NULL for a settlement that belongs to none; COALESCE
    // makes it an empty string, so the payload has the field either way.
    q.exec(QStringLiteral("SELECT sync_uid, document_type, document_id, paid_part, discount_part, advance_part, source, "
                          "COALESCE(partner_due_uid,'') FROM due_settlements"));
    while (q.next())
        records.insert(counterKey(QStringLiteral("due_settlements"), q.value(0).toString()),
                       {QStringLiteral("due_settlements"), q.value(0).toString(), QStringLiteral("upsert"),
                        {{QStringLiteral("document_type"), q.value(1).toString()},
                         {QStringLiteral("document_id"), q.value(2).toString()},
                         {QStringLiteral("paid_part"), q.value(3).toDouble()},
                         {QStringLiteral("discount_part"), q.value(4).toDouble()},
                         {QStringLiteral("advance_part"), q.value(5).toDouble()},
                         {QStringLiteral("source"), q.value(6).toString()},
                         {QStringLiteral("partner_due_uid"), q.value(7).toString()}}});
    // The same query object is run again, which drops the finished first result. Both kinds share
    // one hash without clashing because the type is part of the key.
    q.exec(QStringLiteral("SELECT sync_uid, partner_type, partner_id, amount, discount FROM partner_due_payments"));
    while (q.next())
        records.insert(counterKey(QStringLiteral("partner_due_payments"), q.value(0).toString()),
                       {QStringLiteral("partner_due_payments"), q.value(0).toString(), QStringLiteral("upsert"),
                        {{QStringLiteral("partner_type"), q.value(1).toString()},
                         {QStringLiteral("partner_id"), q.value(2).toString()},
                         {QStringLiteral("amount"), q.value(3).toDouble()},
                         {QStringLiteral("discount"), q.value(4).toDouble()}}});
    return records;
}

// What the step changed of them: the new ones as writes, the ones gone as deletions.
QList<CounterRow> counterMoneyChanges(const QHash<QString, CounterRow>& before)
{
    // Takes the second snapshot itself, so it must be called after the step and be given the
    // snapshot from before it. Identity alone decides: a row that keeps its sync_uid while its
    // amounts change is in neither list.
    const QHash<QString, CounterRow> after = counterMoneyRecords();
    QList<CounterRow> changes;
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        if (!before.contains(it.key()))
            changes << it.value();
    }
    // A row that is gone has no payload left to send, so the change carries an empty one. The
    // loops below judge such a deletion by the copy in their server map.
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        if (!after.contains(it.key()))
            changes << CounterRow{it->type, it->id, QStringLiteral("delete"), {}};
    }
    return changes;
}

// The posting of a party's latest payment (the payments dialog changes and deletes by it).
int counterPartyPayment(const QString& partyId)
{
    // A posting matches on the exact reference or on the reference followed by a hyphen and more.
    // For CUS-1 that takes CUS-1-DUE and CUS-1-DUE-2 but not CUS-10-DUE. The highest id is the
    // latest posting, and 0 means there is none, which the steps read as nothing to do.
    return scalar(QStringLiteral("SELECT COALESCE(MAX(id),0) FROM account_transactions WHERE reference=? OR reference LIKE ?"),
                  {partyId + QStringLiteral("-DUE"), partyId + QStringLiteral("-DUE-%")})
        .toInt();
}

} // namespace

// Holds two tests, each run once for every built-in role over the same session. Both let the role
// do the steps its rights open, collect the records written, ask RecordRights about them, and then
// apply them to a map that plays the server.
class SaleRightsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_session.open()); }
    // Qt Test calls this before each data row too, so a role does not start from the sales and
    // purchases of the role before it.
    void init() { m_session.reset(); }
    void cleanupTestCase() { m_session.env.reset(); }

    // The role id is both the data and the row's name, so a failure names the role and a single
    // role can be run by itself. A role added to the catalogue joins both tests without a change
    // here.
    void whatTheCounterAllowsTheServerTakes_data()
    {
        QTest::addColumn<QString>("role");
        for (const QString& role : RoleCatalogue::builtInRoleIds())
            QTest::newRow(qPrintable(role)) << role;
    }

    void whatTheCounterAllowsTheServerTakes()
    {
        QFETCH(QString, role);
        const QVariantMap rights = RoleCatalogue::defaultPermissions(role);
        // The same keys open the steps below and are passed to the server's rule, so the test sets
        // what a page allows against what the server takes for one and the same set of rights.
        const RecordRights::Keys keys = RecordRights::Keys::ofRole(role, rights);
        // The owner's morning: the goods, the customer, the supplier and the till are on the
        // server, and the customer left the advance of an order she cancelled (her credit).
        for (const char* table : {"due_settlements", "partner_due_payments", "purchases", "purchase_lines", "suppliers"})
            exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table)));
        // Ten kettles are enough for the sale of three; one comes back with the return, and the
        // purchases bring eight at a time.
        const int item = stockedItem(QStringLiteral("Kettle"), 10);
        const int till = account(QStringLiteral("Till"), m_session.biz.mainBranch);
        QString err;
        // The till gets a deposit of 500 before the steps run, since several of them pay the
        // supplier out of this account.
        QVERIFY2(dm().linkPaymentToAccount(till, 500, true, QStringLiteral("Deposit"), QStringLiteral("float"),
                                           QStringLiteral("Cash"), QStringLiteral("FLOAT"), QString(), &err),
                 qPrintable(err));
        QVERIFY(!dm().addCustomer({{QStringLiteral("customer_id"), QStringLiteral("CUS-1")},
                                   {QStringLiteral("name"), QStringLiteral("Karim")},
                                   {QStringLiteral("phone"), QStringLiteral("01911000000")}})
                     .isEmpty());
        QVERIFY2(!dm().addSupplier({{QStringLiteral("supplier_id"), QStringLiteral("SUP-0001")},
                                    {QStringLiteral("name"), QStringLiteral("Rahim Traders")},
                                    {QStringLiteral("phone"), QStringLiteral("01811000000")}},
                                   &err)
                      .isEmpty(),
                 qPrintable(err));
        // The 40 left on this cancelled order is the credit behind the "sale advance" settlement
        // expected at the end. Without the row, the sell step would have no advance to take.
        QVERIFY(exec(QStringLiteral("INSERT INTO sale_orders (order_id, customer_id, customer_name, branch_id, "
                                    "advance_amount, status) VALUES ('SO-1', 'CUS-1', 'Karim', ?, 40, 'Cancelled')"),
                     {m_session.biz.mainBranch}));
        // Stands for the server's store: the last payload taken for each key. The loop reads from
        // it whether a record already exists and what it held.
        QHash<QString, QJsonObject> server;
        // Applies rows in the order given. A write replaces the whole stored payload and merges
        // nothing, and a deletion of an unknown key does nothing.
        const auto take = [&server](const QList<CounterRow>& rows) {
            for (const CounterRow& row : rows) {
                if (row.operation == QLatin1String("delete"))
                    server.remove(counterKey(row.type, row.id));
                else
                    server.insert(counterKey(row.type, row.id), row.payload);
            }
        };
        // A mark of 0 hands over all that the setup queued. This is the owner's work, so it goes
        // in without being judged by the rights of the role under test.
        take(counterRowsAfter(0));
        take(counterMoneyRecords().values());

        // The steps capture these by reference and fill them in as they run. An id stays empty
        // when its creating step was skipped; some later steps fail on that, while others take it
        // as nothing to do and return true.
        QString saleId;
        QString purchaseId;
        // Each step with the right its page asks for.
        const QString day = QStringLiteral("2026-03-11");
        // Each entry is a name for messages, the right that opens the step, and the action, which
        // returns true on success. The order matters: later steps use the sale, the purchase and
        // the payments left by earlier ones. The actions return bool and leave the check to the
        // loop, because QVERIFY2 does a bare return that a lambda returning bool cannot hold.
        const QList<std::tuple<QString, QString, std::function<bool()>>> steps{
            // Saved, the sale takes the customer's advance.
            {QStringLiteral("sell"), QStringLiteral("sales.create"), [&] {
                 // With 100 paid and the advance of 40 taken, 160 of the 300 stays due. The
                 // collections that follow ask for 50, 30 with 10 off, 20 with 5 off and 10 with 5
                 // off: at most 130 even with the discounts on top, so there is something left to
                 // collect at every step.
                 QVariantMap h = header(300, QStringLiteral("CUS-1"));
                 h.insert(QStringLiteral("paid"), 100);
                 h.insert(QStringLiteral("account_id"), till);
                 saleId = dm().createSale(h, {line(item, 3, 100)}, &err);
                 return !saleId.isEmpty();
             }},
            {QStringLiteral("collect"), QStringLiteral("sales.edit"), [&] {
                 return !saleId.isEmpty() && dm().collectSaleDue(saleId, 50, QStringLiteral("Cash"), &err, 0, till);
             }},
            // The sales page's Collect Due, with a discount.
            {QStringLiteral("collect with a discount"), QStringLiteral("sales.edit"), [&] {
                 return !saleId.isEmpty()
                        && dm().collectSaleDueWithPayment(saleId, 30, QStringLiteral("Cash"), 10, till, day, &err);
             }},
            // The customer's ledger, against the invoice.
            {QStringLiteral("collect at the ledger"), QStringLiteral("sales.create"), [&] {
                 return !saleId.isEmpty()
                        && dm().collectSaleDueWithPayment(saleId, 20, QStringLiteral("Cash"), 5, till, day, &err);
             }},
            // The customers page's Collect Due, spread over the invoices.
            {QStringLiteral("collect the customer's due"), QStringLiteral("sales.create"), [&] {
                 return saleId.isEmpty()
                        || dm().collectCustomerDue(QStringLiteral("CUS-1"), 10, QStringLiteral("Cash"), &err, 5, day, till);
             }},
            // The customer's payments, changed and deleted.
            {QStringLiteral("change the customer's payment"), QStringLiteral("sales.edit"), [&] {
                 // Looked up when the step runs, as the posting does not exist yet when the list
                 // is built.
                 const int payment = counterPartyPayment(QStringLiteral("CUS-1"));
                 return payment == 0
                        || dm().editPartnerDuePayment(payment, 8, 5, QStringLiteral("Cash"), till, day, &err);
             }},
            {QStringLiteral("delete the customer's payment"), QStringLiteral("sales.delete"), [&] {
                 // Looked up afresh and not carried over from the change before, so it finds
                 // whichever posting now bears the customer's reference.
                 const int payment = counterPartyPayment(QStringLiteral("CUS-1"));
                 return payment == 0 || dm().deletePartnerDuePayment(payment, &err);
             }},
            {QStringLiteral("return"), QStringLiteral("sales.create"), [&] {
                 // One kettle of the three comes back at 100 with no money refunded. The call
                 // takes a list of returns, each a header with its lines, so success is exactly
                 // one result for the one return given.
                 return !saleId.isEmpty()
                        && dm().createSaleReturns({{{{QStringLiteral("sale_invoice"), saleId},
                                                     {QStringLiteral("customer_name"), QStringLiteral("Karim")},
                                                     {QStringLiteral("total_amount"), 100},
                                                     {QStringLiteral("refund_amount"), 0},
                                                     {QStringLiteral("refund_method"), QStringLiteral("Cash")},
                                                     {QStringLiteral("account_id"), till}},
                                                    {returnLine(item, 1, 100)}}},
                                                  &err)
                                  .size()
                               == 1;
             }},
            {QStringLiteral("buy"), QStringLiteral("purchase.create"), [&] {
                 // Eight at 50 make the 400 of the header. The id is kept for the payment and the
                 // deletion further down.
                 purchaseId = dm().createPurchase(PurchaseFixture::purchaseHeader(400),
                                                  {PurchaseFixture::purchaseLine(item, 8, 50)}, &err);
                 return !purchaseId.isEmpty();
             }},
            // The purchases page's Pay Due, with a discount.
            {QStringLiteral("pay the purchase's due"), QStringLiteral("purchase.create"), [&] {
                 return !purchaseId.isEmpty()
                        && PurchaseDues::payPurchaseDue(purchaseId, 30, QStringLiteral("Cash"), 10, till, day, &err);
             }},
            // The suppliers page's Pay Due, spread over the purchases.
            {QStringLiteral("pay the supplier's due"), QStringLiteral("purchase.create"), [&] {
                 return dm().collectSupplierDue(QStringLiteral("SUP-0001"), 20, QStringLiteral("Cash"), &err, 5, day, till);
             }},
            {QStringLiteral("delete the supplier's payment"), QStringLiteral("purchase.delete"), [&] {
                 // A role that may delete but not buy has paid nothing here; the lookup then gives
                 // 0 and the step passes without writing.
                 const int payment = counterPartyPayment(QStringLiteral("SUP-0001"));
                 return payment == 0 || dm().deletePartnerDuePayment(payment, &err);
             }},
            // The supplier paid again, the purchase deleted: his payment's share is his advance,
            // which his next purchase takes.
            {QStringLiteral("pay the supplier again"), QStringLiteral("purchase.create"), [&] {
                 // The step before may have deleted the first payment, so a new one is needed for
                 // the deletion of the purchase to leave an advance behind.
                 return dm().collectSupplierDue(QStringLiteral("SUP-0001"), 20, QStringLiteral("Cash"), &err, 0, day, till);
             }},
            {QStringLiteral("delete the purchase"), QStringLiteral("purchase.delete"), [&] {
                 return purchaseId.isEmpty() || dm().deletePurchase(purchaseId, &err);
             }},
            {QStringLiteral("buy again"), QStringLiteral("purchase.create"), [&] {
                 // The new id is tested but not stored, as no later step needs it. This purchase
                 // is what brings out the "purchase advance" settlement.
                 return !dm().createPurchase(PurchaseFixture::purchaseHeader(400),
                                             {PurchaseFixture::purchaseLine(item, 8, 50)}, &err)
                             .isEmpty();
             }},
        };
        // Gathers "document type, space, source" for the settlements written, such as "sale
        // advance", to show at the end that the steps really produced them.
        QStringList moneyWritten;
        for (const auto& [name, gate, step] : steps) {
            // A closed page means no step: nothing is written, and the server map stays as it was.
            if (!keys.holds(gate))
                continue;
            // What went before reached the server.
            exec(QStringLiteral("UPDATE sync_outbox SET status='synced'"));
            // The mark and the money snapshot must both be taken before the step runs, since what
            // it wrote is found purely by comparison with them.
            const qint64 before = counterMark();
            const QHash<QString, CounterRow> moneyBefore = counterMoneyRecords();
            // A message left by an earlier step would otherwise be shown as this one's.
            err.clear();
            QVERIFY2(step(), qPrintable(name + QStringLiteral(": ") + err));
            // Queued records and money records are judged together, as the role needs the server
            // to take both for the step to arrive whole.
            const QList<CounterRow> written = counterRowsAfter(before) + counterMoneyChanges(moneyBefore);
            for (const CounterRow& row : written) {
                RecordRights::RecordWrite write;
                write.recordType = row.type;
                write.recordId = row.id;
                write.deleting = row.operation == QLatin1String("delete");
                const QString key = counterKey(row.type, row.id);
                // The map still shows the server as it was before the step, because take() runs
                // after this loop. A record created and then changed within one step is therefore
                // judged as new both times.
                write.exists = server.contains(key);
                write.stored = server.value(key);
                write.written = row.payload;
                // An empty answer means the write is taken; otherwise the text names the right
                // that is needed, which the message below repeats.
                const QString refusal = RecordRights::refusalFor(write, keys);
                QVERIFY2(refusal.isEmpty(), qPrintable(QStringLiteral("%1 may %2 at the counter, but the server refuses "
                                                                      "%3 %4: %5 is needed")
                                                           .arg(role, name, row.type, row.id, refusal)));
                // Taken from who may not edit the sale for its figures alone: the rest stays as stored.
                if (write.exists && RecordRights::canonicalType(row.type) == QLatin1String("sales")
                    && !keys.holds(QStringLiteral("sales.edit"))) {
                    // Swaps the customer in a write to a sale the server already holds, sent by a
                    // role without sales.edit. The record kept must still have the stored customer
                    // while its total follows the write, which shows that figures get through and
                    // other fields do not.
                    QJsonObject forged = write.written;
                    forged.insert(QStringLiteral("customer_id"), QStringLiteral("CUS-9"));
                    write.written = forged;
                    const QJsonObject kept = RecordRights::keptRecord(write, keys);
                    QCOMPARE(kept.value(QStringLiteral("customer_id")), write.stored.value(QStringLiteral("customer_id")));
                    QCOMPARE(kept.value(QStringLiteral("total")).toDouble(), row.payload.value(QStringLiteral("total")).toDouble());
                }
                // A deletion has no payload, so the right to read is judged on the copy the server
                // held.
                const QJsonObject served = write.deleting ? write.stored : write.written;
                QVERIFY2(RecordRights::mayReadRecord(row.type, served, keys),
                         qPrintable(QStringLiteral("%1 writes %2 but is not served it").arg(role, row.type)));
                // Only settlements are tallied; the parties' payments go through the checks above
                // but are not part of the expected list. Deletions are left out because the tally
                // is of what was written.
                if (row.type == QLatin1String("due_settlements") && !write.deleting)
                    moneyWritten << served.value(QStringLiteral("document_type")).toString() + QLatin1Char(' ')
                                        + served.value(QStringLiteral("source")).toString();
            }
            // Done once the whole step has been judged, so the next step meets a server that holds
            // all of this one.
            take(written);
        }
        // The work ran: every kind of settlement the role's pages write was written.
        moneyWritten.removeDuplicates();
        // With repeats removed and the order fixed, the comparison is about which kinds occur, not
        // how many or when.
        moneyWritten.sort();
        // Built from the rights alone. A role with just sales.create and purchase.create should
        // give: purchase collection, purchase partner, sale advance, sale collection, sale
        // partner, sale unposted.
        QStringList expected;
        // The sale saved with 100 paid and no posting of it carries that part as a record of
        // its own.
        if (keys.holds(QStringLiteral("sales.create")))
            expected << QStringLiteral("sale advance") << QStringLiteral("sale collection") << QStringLiteral("sale partner")
                     << QStringLiteral("sale unposted");
        else if (keys.holds(QStringLiteral("sales.edit")))
            expected << QStringLiteral("sale collection");
        // Changing the customer's payment is opened by sales.edit and deleting it by sales.delete;
        // either one undoes settlements, so one of the two rights is enough.
        if (keys.holds(QStringLiteral("sales.delete")) || keys.holds(QStringLiteral("sales.edit")))
            expected << QStringLiteral("sale reversal");
        // Paying the purchase itself gives the "collection", and paying the supplier, spread over
        // his purchases, gives the "partner" kind.
        if (keys.holds(QStringLiteral("purchase.create")))
            expected << QStringLiteral("purchase collection") << QStringLiteral("purchase partner");
        // Both rights are needed: there must be a payment and a purchase to undo, and the advance
        // appears after paying again, deleting the purchase and buying once more.
        if (keys.holds(QStringLiteral("purchase.create")) && keys.holds(QStringLiteral("purchase.delete")))
            expected << QStringLiteral("purchase reversal") << QStringLiteral("purchase advance");
        expected.removeDuplicates();
        expected.sort();
        // Joined into one string, a mismatch prints both full lists and not just the first entry
        // that differs.
        QCOMPARE(moneyWritten.join(QLatin1String(", ")), expected.join(QLatin1String(", ")));
    }

    // Qt Test finds a test's data by the _data suffix on its name, so this test needs its own
    // function, which fills in the same roles.
    void whatTheStockWorkAllowsTheServerTakes_data() { whatTheCounterAllowsTheServerTakes_data(); }

    // Every stock movement the work of a role's pages writes (a sale and its edit and
    // deletion, a return and its deletion, a purchase with its serial units, its edit,
    // return and deletion, a stock-in, an adjustment and its reversal) is one the server
    // takes from that role, as the work's own; none is taken from a role that may not do it.
    void whatTheStockWorkAllowsTheServerTakes()
    {
        QFETCH(QString, role);
        const RecordRights::Keys keys = RecordRights::Keys::ofRole(role, RoleCatalogue::defaultPermissions(role));
        exec(QStringLiteral("DELETE FROM purchases"));
        exec(QStringLiteral("DELETE FROM purchase_lines"));
        const int item = stockedItem(QStringLiteral("Kettle"), 10);
        exec(QStringLiteral("UPDATE settings SET value='1' WHERE key='serial_tracking_enabled'"));
        // The phone starts with no stock, so all its units come in through the purchase steps with
        // their serials named. That keeps the count of units at the end exact.
        const int phone = stockedItem(QStringLiteral("Phone"), 0);
        exec(QStringLiteral("UPDATE items SET track_serial=1 WHERE id=?"), {phone});
        QString err;
        QVERIFY2(!dm().addSupplier({{QStringLiteral("supplier_id"), QStringLiteral("SUP-0001")},
                                    {QStringLiteral("name"), QStringLiteral("Rahim Traders")},
                                    {QStringLiteral("phone"), QStringLiteral("01811000000")}},
                                   &err)
                      .isEmpty(),
                 qPrintable(err));
        QHash<QString, QJsonObject> server;
        const auto take = [&server](const QList<CounterRow>& rows) {
            for (const CounterRow& row : rows) {
                if (row.operation == QLatin1String("delete"))
                    server.remove(counterKey(row.type, row.id));
                else
                    server.insert(counterKey(row.type, row.id), row.payload);
            }
        };
        take(counterRowsAfter(0));
        QString saleId;
        QString returnId;
        QString purchaseId;
        QString adjustmentNo;
        // Nothing is paid, which keeps money and the till out of this test. The insert replaces
        // any paid amount the header came with.
        const auto unpaid = [](double total) {
            QVariantMap h = header(total);
            h.insert(QStringLiteral("paid"), 0);
            return h;
        };
        const QVariantMap adjustment{{QStringLiteral("adj_type"), QStringLiteral("Stock Decrease")},
                                     {QStringLiteral("adjustment_date"), QStringLiteral("2026-03-07")},
                                     {QStringLiteral("reason"), QStringLiteral("Damage")}};
        // For a role with every right the kettles go from 10 to 7 with the sale, 8 with its edit,
        // 9 with the return, 8 and 10 as return and sale are deleted, 14 with the purchase, 15
        // with its edit, 17 with the stock-in, 16 with the adjustment and 17 again with its
        // reversal. The return is deleted before the sale it belongs to.
        const QList<std::tuple<QString, QString, std::function<bool()>>> steps{
            {QStringLiteral("sell"), QStringLiteral("sales.create"), [&] {
                 saleId = dm().createSale(unpaid(300), {line(item, 3, 100)}, &err);
                 return !saleId.isEmpty();
             }},
            {QStringLiteral("edit the sale"), QStringLiteral("sales.edit"), [&] {
                 return saleId.isEmpty() || dm().updateSale(saleId, unpaid(200), {line(item, 2, 100)}, &err);
             }},
            {QStringLiteral("return"), QStringLiteral("sales.create"), [&] {
                 if (saleId.isEmpty())
                     return true;
                 returnId = dm().createSaleReturn({{QStringLiteral("sale_invoice"), saleId},
                                                   {QStringLiteral("total_amount"), 100},
                                                   {QStringLiteral("refund_amount"), 0}},
                                                  {returnLine(item, 1, 100)}, &err);
                 return !returnId.isEmpty();
             }},
            {QStringLiteral("delete the return"), QStringLiteral("sales.delete"), [&] {
                 return returnId.isEmpty() || dm().deleteSaleReturn(returnId, &err);
             }},
            {QStringLiteral("delete the sale"), QStringLiteral("sales.delete"), [&] {
                 return saleId.isEmpty() || dm().deleteSale(saleId, &err);
             }},
            {QStringLiteral("buy units"), QStringLiteral("purchase.create"), [&] {
                 purchaseId = dm().createPurchase(
                     PurchaseFixture::purchaseHeader(300),
                     {PurchaseFixture::purchaseLine(item, 4, 50),
                      PurchaseFixture::purchaseLine(phone, 2, 100, {QStringLiteral("IMEI-A"), QStringLiteral("IMEI-B")})},
                     &err);
                 return !purchaseId.isEmpty();
             }},
            {QStringLiteral("edit the purchase"), QStringLiteral("purchase.edit"), [&] {
                 // The edit gives the full new set of lines, 5 at 50 and 3 at 100, making 550. The
                 // two serials already bought are listed again beside IMEI-C, and the count at the
                 // end expects just the new one to travel.
                 return purchaseId.isEmpty()
                        || PurchaseEdits::updatePurchase(
                            purchaseId, PurchaseFixture::purchaseHeader(550),
                            {PurchaseFixture::purchaseLine(item, 5, 50),
                             PurchaseFixture::purchaseLine(phone, 3, 100,
                                                           {QStringLiteral("IMEI-A"), QStringLiteral("IMEI-B"),
                                                            QStringLiteral("IMEI-C")})},
                            &err);
             }},
            {QStringLiteral("return to the supplier"), QStringLiteral("purchase.create"), [&] {
                 if (purchaseId.isEmpty())
                     return true;
                 // Sends back IMEI-C, the unit that the edit step brought in, so the return names
                 // one serial for a quantity of one.
                 QVariantMap unit = returnLine(phone, 1, 100, QStringLiteral("IMEI-C"));
                 return !dm().createPurchaseReturn({{QStringLiteral("purchase_invoice"), purchaseId},
                                                    {QStringLiteral("total_amount"), 100},
                                                    {QStringLiteral("refund_amount"), 0}},
                                                   {unit}, &err)
                             .isEmpty();
             }},
            {QStringLiteral("stock in"), QStringLiteral("inventory.create"), [&] {
                 return dm().stockIn(item, 2, 40, QStringLiteral("Found on the shelf"), {}, &err, QString());
             }},
            {QStringLiteral("adjust"), QStringLiteral("inventory.create"), [&] {
                 // One kettle at a cost of 50 gives the line value of 50. The number returned is
                 // kept so that the next step can reverse this very adjustment.
                 adjustmentNo = dm().createStockAdjustment(adjustment,
                                                           {{{QStringLiteral("item_id"), item},
                                                             {QStringLiteral("qty"), 1},
                                                             {QStringLiteral("unit_cost"), 50},
                                                             {QStringLiteral("line_value"), 50}}},
                                                           &err);
                 return !adjustmentNo.isEmpty();
             }},
            {QStringLiteral("reverse the adjustment"), QStringLiteral("inventory.create"), [&] {
                 return adjustmentNo.isEmpty() || dm().reverseStockAdjustment(adjustmentNo, &err);
             }},
        };
        // Both counts run across all the role's steps and are checked after the loop, so a role
        // whose steps passed without moving stock does not slip through.
        int movements = 0;
        int unitsNamed = 0;
        for (const auto& [name, gate, step] : steps) {
            if (!keys.holds(gate))
                continue;
            exec(QStringLiteral("UPDATE sync_outbox SET status='synced'"));
            const qint64 before = counterMark();
            err.clear();
            QVERIFY2(step(), qPrintable(name + QStringLiteral(": ") + err));
            const QList<CounterRow> written = counterRowsAfter(before);
            for (const CounterRow& row : written) {
                // Sales, purchases and the rest are not judged in this test, but they still reach
                // the server map through take() below.
                if (RecordRights::canonicalType(row.type) != QLatin1String("stock_movements"))
                    continue;
                ++movements;
                RecordRights::RecordWrite write;
                write.recordType = row.type;
                write.recordId = row.id;
                write.deleting = row.operation == QLatin1String("delete");
                write.exists = server.contains(counterKey(row.type, row.id));
                write.stored = server.value(counterKey(row.type, row.id));
                write.written = row.payload;
                const QString refusal = RecordRights::refusalFor(write, keys);
                QVERIFY2(refusal.isEmpty(), qPrintable(QStringLiteral("%1 may %2, but the server refuses its movement %3 "
                                                                      "(%4): %5 is needed")
                                                           .arg(role, name, row.id,
                                                                row.payload.value(QStringLiteral("note")).toString(),
                                                                refusal)));
                // Its units are what the server takes of a movement: at most its quantity.
                QStringList units;
                // A movement without serials, as for the kettles, gives an empty array here and so
                // an empty list of units.
                for (const QJsonValue& unit : row.payload.value(QStringLiteral("serials")).toArray())
                    units << unit.toString();
                unitsNamed += int(units.size());
                const QString unitRefusal =
                    SerialUnits::movementUnitsRefusal(units, row.payload.value(QStringLiteral("qty")).toDouble());
                QVERIFY2(unitRefusal.isEmpty(), qPrintable(name + QStringLiteral(": ") + unitRefusal));
                // The work's movement is no other role's: one that holds none of its keys is refused it.
                const RecordRights::Keys none({}, false);
                // Tried for movements new to the server. The write is the same one just accepted,
                // so the keys alone can account for the refusal.
                if (!write.exists)
                    QVERIFY(!RecordRights::refusalFor(write, none).isEmpty());
            }
            take(written);
        }
        // A role that holds none of the work writes none; any other writes some.
        const bool works = keys.holdsAny({QStringLiteral("sales.create"), QStringLiteral("purchase.create"),
                                          QStringLiteral("inventory.create")});
        // Compared in both directions: none for a role without these rights, at least one for a
        // role with any. The three create rights settle it, since without a sale, a purchase or an
        // adjustment on hand the edit, delete and reverse steps have nothing to work on.
        QCOMPARE(movements > 0, works);
        // The purchase's units travel on its movements: two bought, one more with its edit,
        // one back to the supplier.
        if (keys.holds(QStringLiteral("purchase.create")) && keys.holds(QStringLiteral("purchase.edit")))
            QCOMPARE(unitsNamed, 4);
    }

private:
    // Shared by both tests: opened once, reset before each role, and its environment released
    // after the last.
    SaleSession m_session;
};

// The class with Q_OBJECT is declared in this source file, so the moc output has to be included
// after it; without that the private slots could not be found and run.
ORVANE_TEST_MAIN(SaleRightsTest)
#include "tst_salerights.moc"
