// Saving an edited sales invoice and re-heading one: stock moves by the difference of the
// lines, serials follow the lines, a changed paid amount is posted (or refused) with its
// tolerances, and the header edit posts a changed paid amount and queues the sale.

#include "salefixture.h"
#include "core/money.h"
#include "support/testmain.h"

#include "core/testhooks.h"
#include "data/documents/documentfigures.h"
#include "variant/variantservice.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace SaleFixture;

namespace {

// "A2@30+1,B1@40": item letter, quantity, price and an optional bonus.
QList<QVariantMap> linesOf(const QString& written, const QHash<QString, int>& items)
{
    // Each part is cut at fixed marks: the first character is the item letter, what follows up to
    // '@' is the quantity, and the rest is the price with a bonus after '+'. "A2@30+1" gives item
    // A, quantity 2, price 30, bonus 1. An empty string gives no lines, and a letter missing from
    // the hash gives item id 0.
    QList<QVariantMap> lines;
    for (const QString& part : written.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString letter = part.left(1);
        const QStringList qtyPrice = part.mid(1).split(QLatin1Char('@'));
        const QStringList priceBonus = qtyPrice.value(1).split(QLatin1Char('+'));
        QVariantMap ln = line(items.value(letter), qtyPrice.value(0).toDouble(), priceBonus.value(0).toDouble());
        // The key is set only when a bonus is written, so plain lines also cover the case of a
        // line without bonus_qty. It goes in after line() has built the map, so the bonus units do
        // not enter line_total.
        if (priceBonus.size() > 1)
            ln.insert(QStringLiteral("bonus_qty"), priceBonus.value(1).toDouble());
        lines << ln;
    }
    return lines;
}

// Sums the line_total of the lines so that a header can carry a total that agrees with them; no
// lines give 0.
double totalOf(const QList<QVariantMap>& lines)
{
    double total = 0;
    for (const QVariantMap& ln : lines)
        total += ln.value(QStringLiteral("line_total")).toDouble();
    return total;
}

// A header with the paid figure set to 0, for tests where money is not the subject: with nothing
// paid before and after, an edit needs no payment account and posts nothing.
QVariantMap unpaid(double total)
{
    QVariantMap h = header(total);
    h.insert(QStringLiteral("paid"), 0);
    return h;
}

// "A:-3@30 B:+1@50" for the movements a sale's edits wrote, by item letter.
QString updateMovements(const QString& saleId, const QHash<QString, int>& items)
{
    // The edit's movements are found by their note, "SALE_UPDATE " and the sale id, so those of
    // the opening stock and of the creation stay out. They come in item id order, which is the
    // order an expected string has to use. No movements give an empty string.
    QStringList parts;
    QSqlQuery q(DatabaseManager::instance().database());
    q.prepare(QStringLiteral("SELECT item_id, qty, unit_cost, movement FROM stock_movements WHERE note=? ORDER BY item_id"));
    q.addBindValue(QStringLiteral("SALE_UPDATE ") + saleId);
    q.exec();
    while (q.next()) {
        const double qty = q.value(1).toDouble();
        const bool out = q.value(3).toString() == QLatin1String("OUT");
        // A movement whose type and sign disagree is returned as a sentence that equals no
        // expected string, so the caller's comparison fails and prints the cause.
        if (out != (qty < 0))
            return QStringLiteral("movement type does not match its sign");
        // The plus sign is added by hand because a number prints only its minus. The first arg()
        // fills both texts at once, and the later ones take the next free places, quantity and
        // then price.
        parts << QStringLiteral("%1:%2%3@%4")
                     .arg(items.key(q.value(0).toInt()), qty > 0 ? QStringLiteral("+") : QString())
                     .arg(qty)
                     .arg(q.value(2).toDouble());
    }
    return parts.join(QLatin1Char(' '));
}

// Warehouses on, the item's stock held 5 in the branch's store and 5 in an "EAST" bin.
bool twoBins(int item, int branch, int* store, int* east)
{
    // The setting stays on when this returns, so the calling tests write it back to '0' at their
    // end.
    exec(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('warehouse_enabled','1')"));
    QString err;
    *store = dm().getMainWarehouseId();
    *east = dm().addWarehouse({{QStringLiteral("code"), QStringLiteral("EAST")}, {QStringLiteral("name"), QStringLiteral("East")}},
                              &err);
    if (*store <= 0 || *east <= 0) {
        // The caller sees only false, so the reason is printed here.
        qWarning() << "twoBins:" << err;
        return false;
    }
    // The stock the item was created with is cleared from both tables before the bins are filled,
    // so that the totals read later are those of the two bins: 5 in the store and 2 in the east
    // bin make the 7 that the first bin test expects.
    exec(QStringLiteral("DELETE FROM item_warehouse_stock WHERE item_id=?"), {item});
    exec(QStringLiteral("UPDATE item_branch_stock SET qty=0 WHERE item_id=?"), {item});
    return exec(QStringLiteral("INSERT INTO item_warehouse_stock (item_id, warehouse_id, branch_id, qty) VALUES (?,?,?,5), "
                               "(?,?,?,5)"),
                {item, *store, branch, item, *east, branch});
}

double binStock(int item, int warehouse)
{
    return scalar(QStringLiteral("SELECT qty FROM item_warehouse_stock WHERE item_id=? AND warehouse_id=?"), {item, warehouse})
        .toDouble();
}

} // namespace

// Qt Test runs the private slots as tests in the order they are declared, and a slot ending in
// _data fills the table for the test of the same name. init() runs before each row of such a table
// as well, so a row may change settings, stock or sales without the next one seeing it through the
// session.
class SaleEditsTest : public QObject
{
    Q_OBJECT

private slots:
    // A failure here makes Qt Test skip the tests, which could do nothing without an open session.
    void initTestCase() { QVERIFY(m_session.open()); }
    void init()
    {
        m_session.reset();
        // The "rma" refusal row writes into this table, and a sale whose id stands in it cannot be
        // edited, so it is emptied besides what the session resets.
        exec(QStringLiteral("DELETE FROM rma_records"));
    }
    void cleanupTestCase() { m_session.env.reset(); }

    void updateMovesStockByTheDifference_data();
    void updateMovesStockByTheDifference();
    void warehouseSwitchGivesBackWhereTaken();
    void editOfASaleMadeElsewhereGivesBackToItsBin();
    void paidChangeIsPosted_data();
    void paidChangeIsPosted();
    void anEditsCopyStatesEveryFigure();
    void refusalsLeaveTheSaleAsItWas_data();
    void refusalsLeaveTheSaleAsItWas();
    void serialsFollowTheLines();
    void editOfASaleMadeElsewhereMovesStockHere();
    void variantStockFollowsTheEdit();
    void modelsAdvanceCreatorAndSerialSwitch();
    void unchangedEditTakesBatchesAgain();
    void mirrorOfRemoteEditPostsAndQueuesNothing();
    void pulledEditDrawsTheBatchesAgain();
    void headerEditAdvanceRules_data();
    void headerEditAdvanceRules();
    void headerEditPostsPaidAndQueues();
    void lastAccountIsExactReference();

private:
    // One session serves the whole run: opened once, reset before each test. Its biz member
    // supplies the ids of the main and the second branch.
    SaleSession m_session;
};

// The movements column is what updateMovements() has to return. Goods going out carry the price of
// the line, goods coming back the purchase price of 50, and an item whose total quantity is
// unchanged has no entry.
void SaleEditsTest::updateMovesStockByTheDifference_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("movements");
    // Stock starts at 20 for A, B and C (cost 50); sold lines are taken out at creation.
    QTest::newRow("unchanged lines write nothing") << "A2@30,B1@40" << "A2@30,B1@40" << "";
    QTest::newRow("removed line comes back in at purchase price") << "A2@30,B1@40" << "A2@30" << "B:+1@50";
    QTest::newRow("added line goes out at line price") << "A2@30" << "A2@30,C3@45" << "C:-3@45";
    // The lines of one item are added up before they are compared: 2 stored against 2 + 3 = 5 new
    // leaves 3 to go out, at the 35 of the later line.
    QTest::newRow("raised quantity, price of the last line") << "A2@30" << "A2@30,A3@35" << "A:-3@35";
    // Bonus units count as goods: 2 + 1 = 3 were taken and 1 is kept, so 2 come back. Without the
    // bonus only 1 would.
    QTest::newRow("lowered quantity with bonus") << "A2@30+1" << "A1@30" << "A:+2@50";
    // 4 stored against 1 + 3 = 4 new is no difference, although the number of lines changes.
    QTest::newRow("same total split over two lines") << "A4@30" << "A1@30,A3@30" << "";
}

void SaleEditsTest::updateMovesStockByTheDifference()
{
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(QString, movements);
    // The ids are made in the order A, B, C, since a braced list is evaluated from left to right.
    const QHash<QString, int> items{{QStringLiteral("A"), stockedItem(QStringLiteral("Alpha"), 20)},
                                    {QStringLiteral("B"), stockedItem(QStringLiteral("Beta"), 20)},
                                    {QStringLiteral("C"), stockedItem(QStringLiteral("Gamma"), 20)}};
    const QList<QVariantMap> oldLines = linesOf(before, items);
    QString err;
    const QString saleId = dm().createSale(unpaid(totalOf(oldLines)), oldLines, &err);
    QVERIFY2(!saleId.isEmpty(), qPrintable(err));
    // The creation queued entries of its own. With the outbox emptied here, what is counted
    // further down comes from the edit.
    exec(QStringLiteral("DELETE FROM sync_outbox"));

    const QList<QVariantMap> newLines = linesOf(after, items);
    QVERIFY2(dm().updateSale(saleId, unpaid(totalOf(newLines)), newLines, &err), qPrintable(err));

    QCOMPARE(updateMovements(saleId, items), movements);
    for (auto it = items.cbegin(); it != items.cend(); ++it) {
        // What the new lines take of this item, bonus included, added over all its lines:
        // "A1@30,A3@30" gives 4, so 16 of the 20 must be left. An item that is on no line must be
        // back at 20.
        double sold = 0;
        for (const QVariantMap& ln : newLines) {
            if (ln.value(QStringLiteral("item_id")).toInt() == it.value())
                sold += ln.value(QStringLiteral("qty")).toDouble() + ln.value(QStringLiteral("bonus_qty")).toDouble();
        }
        QCOMPARE(stockOf(it.value()), 20 - sold);
        // The stock figure and the movements are two separate records of the same goods. The sum
        // takes in the opening stock, the creation and the edit, so a missing or doubled movement
        // shows here even when the stock figure is right.
        const double movementSum =
            scalar(QStringLiteral("SELECT SUM(qty) FROM stock_movements WHERE item_id=?"), {it.value()}).toDouble();
        QCOMPARE(movementSum, 20 - sold);
    }
    // Lines are stored as they were entered: two lines of one item stay two rows and are not
    // merged, though their stock is moved as one.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sale_lines WHERE sale_id=?"), {saleId}), newLines.size());
    // A kept item keeps its first stored cost; a new one takes its purchase price.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sale_lines WHERE sale_id=? AND unit_cost<>50"), {saleId}), 0);
    QCOMPARE(scalar(QStringLiteral("SELECT operation FROM sync_outbox WHERE record_type='sale' AND record_id=?"),
                    {saleId})
                 .toString(),
             QStringLiteral("update"));
    // The expected text separates movements by one space, so the spaces plus one give their
    // number. The empty text needs its own case, as it would count as one.
    QCOMPARE(outboxCount(QStringLiteral("stock_movement")), movements.isEmpty() ? 0 : movements.count(QLatin1Char(' ')) + 1);
    const QVariantMap payload = outboxPayload(QStringLiteral("sale"), saleId);
    QCOMPARE(payload.value(QStringLiteral("lines")).toList().size(), newLines.size());
    // The import mark tells a save that it mirrors another device. It must not travel in the copy
    // of a local edit.
    QVERIFY(!payload.contains(QStringLiteral("_sync_remote_import")));
}

void SaleEditsTest::warehouseSwitchGivesBackWhereTaken()
{
    // The branch that owns both bins; the name is an ordinary local variable here.
    const int main = m_session.biz.mainBranch;
    const int item = stockedItem(QStringLiteral("Drill"), 10);
    int store = 0;
    int east = 0;
    QVERIFY(twoBins(item, main, &store, &east));
    const auto bin = [item](int warehouse) { return binStock(item, warehouse); };
    QString err;

    QVariantMap h = unpaid(60);
    h.insert(QStringLiteral("warehouse_id"), store);
    const QString saleId = dm().createSale(h, {line(item, 2, 30)}, &err);
    QVERIFY2(!saleId.isEmpty(), qPrintable(err));
    // The store held 5 and gave 2.
    QCOMPARE(bin(store), 3.0);

    h = unpaid(90);
    h.insert(QStringLiteral("warehouse_id"), east);
    // The edit names another warehouse than the sale did and raises the quantity from 2 to 3, so a
    // wrong bin and a wrong amount would both show in the figures below.
    QVERIFY2(dm().updateSale(saleId, h, {line(item, 3, 30)}, &err), qPrintable(err));
    // The stored 2 go back to the store they left, the new 3 leave the east warehouse,
    // and one movement of the difference is written against the east warehouse.
    QCOMPARE(bin(store), 5.0);
    // 5 less the whole new quantity of 3, not less the difference of 1: the 2 sold earlier never
    // came from here.
    QCOMPARE(bin(east), 2.0);
    QCOMPARE(stockOf(item), 7.0);
    // The bins changed by +2 and -3, while the one movement states the net -1. SQLite writes a
    // REAL joined to text with its decimal, hence "-1.0".
    QCOMPARE(scalar(QStringLiteral("SELECT warehouse_id || ':' || qty FROM stock_movements WHERE note=?"),
                    {QStringLiteral("SALE_UPDATE ") + saleId})
                 .toString(),
             QStringLiteral("%1:-1.0").arg(east));
    // Warehouses are switched off again for the tests that follow.
    exec(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('warehouse_enabled','0')"));
}

// A sale made on another device takes its stock from a bin there, as its movement says:
// edited here, the stored quantity goes back to that bin and the new one leaves the bin
// the edit names, as a local edit's does.
void SaleEditsTest::editOfASaleMadeElsewhereGivesBackToItsBin()
{
    const int main = m_session.biz.mainBranch;
    const int item = stockedItem(QStringLiteral("Drill"), 10);
    int store = 0;
    int east = 0;
    QVERIFY(twoBins(item, main, &store, &east));
    const auto bin = [item](int warehouse) { return binStock(item, warehouse); };
    QString err;
    // The two _sync keys make the save a mirror of a sale that already has an id elsewhere, and
    // the branch is stated because it comes with the record.
    QVariantMap h = unpaid(60);
    h.insert(QStringLiteral("_sync_remote_import"), true);
    h.insert(QStringLiteral("_sync_remote_id"), QStringLiteral("B-INV-00009"));
    h.insert(QStringLiteral("branch_id"), main);
    {
        // The guard marks work as coming from another device for as long as it lives. The block
        // ends it before the edit, which has to run as a local one.
        DatabaseManager::RemoteApplyGuard applying;
        // The sale keeps the id it was given by the other device instead of getting a new one from
        // here.
        QCOMPARE(dm().createSale(h, {line(item, 2, 30)}, &err), QStringLiteral("B-INV-00009"));
    }
    // The stock of the mirrored sale moves with this movement, which names the bin: 5 - 2 = 3 in
    // the east bin. If the creation had taken the units too, the bin would show 1.
    pulledMovement(item, -2, QStringLiteral("B-INV-00009"), QStringLiteral("mv-b9"), east);
    QCOMPARE(bin(east), 3.0);

    // A fresh header without the _sync keys, so that this save counts as an edit made here.
    h = unpaid(30);
    h.insert(QStringLiteral("warehouse_id"), store);
    QVERIFY2(dm().updateSale(QStringLiteral("B-INV-00009"), h, {line(item, 1, 30)}, &err), qPrintable(err));
    // The stored 2 return to the east bin, 3 + 2 = 5, though the edit itself names the store. The
    // store gives the new 1, 5 - 1 = 4, and together that makes the 9 below.
    QCOMPARE(bin(east), 5.0);
    QCOMPARE(bin(store), 4.0);
    QCOMPARE(stockOf(item), 9.0);
    // The difference from 2 to 1 is +1, written against the warehouse the edit names, not against
    // the bin that got its units back.
    QCOMPARE(scalar(QStringLiteral("SELECT warehouse_id || ':' || qty FROM stock_movements WHERE note=?"),
                    {QStringLiteral("SALE_UPDATE B-INV-00009")})
                 .toString(),
             QStringLiteral("%1:1.0").arg(store));
    exec(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('warehouse_enabled','0')"));
}

// A row with an error expects a refusal, and its posting is not looked at. A row with neither
// expects the edit to be saved without a posting. The posting reads type, net amount and
// description, and withAccount tells whether the edit's header names the bank.
void SaleEditsTest::paidChangeIsPosted_data()
{
    QTest::addColumn<double>("newPaid");
    QTest::addColumn<bool>("withAccount");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("posting");
    // Sale of 150, 100 paid at saving into the till.
    QTest::newRow("raised, into the chosen account") << 130.0 << true << "" << "Sell +30 Sale payment (edit) — Karim";
    // A refund needs no account in the header: it goes out of the one the sale was last paid into.
    QTest::newRow("lowered, refunded from the last account")
        << 70.0 << false << "" << "Sell Adjustment -30 Sale edit refund — Karim";
    // The paid amount is taken to the cent: less than half a cent moves nothing, 0.009 is a
    // cent and moves money like any other.
    QTest::newRow("raised by 0.004 posts nothing") << 100.004 << false << "" << "";
    QTest::newRow("lowered by 0.004 posts nothing") << 99.996 << false << "" << "";
    // 100.009 becomes 100.01, which is above the stored 100, so money comes in and an account is
    // needed.
    QTest::newRow("raised by 0.009 is a cent") << 100.009 << false
                                               << "Select a payment account for the changed paid amount." << "";
    // 99.991 becomes 99.99, so one cent is refunded.
    QTest::newRow("lowered by 0.009 is a cent") << 99.991 << false << ""
                                                << "Sell Adjustment -0.01 Sale edit refund — Karim";
    QTest::newRow("total + 0.004 is the total") << 150.004 << true << "" << "Sell +50 Sale payment (edit) — Karim";
    // 150.009 becomes 150.01, a cent over the total, and the named account does not help.
    QTest::newRow("total + 0.009 refused") << 150.009 << true << "Paid amount cannot exceed the invoice total." << "";
    QTest::newRow("total + 0.0091 refused") << 150.0091 << true << "Paid amount cannot exceed the invoice total." << "";
    // The account of the earlier payment is not taken over for money coming in, only for a refund.
    QTest::newRow("raised without an account")
        << 120.0 << false << "Select a payment account for the changed paid amount." << "";
}

void SaleEditsTest::paidChangeIsPosted()
{
    QFETCH(double, newPaid);
    QFETCH(bool, withAccount);
    QFETCH(QString, error);
    QFETCH(QString, posting);
    const int item = stockedItem(QStringLiteral("Lamp"), 10);
    const int till = account(QStringLiteral("Till"), m_session.biz.mainBranch);
    const int bank = account(QStringLiteral("Bank"), m_session.biz.mainBranch);
    QVariantMap h = header(150);
    // paid is the figure on the invoice, while the two _cash keys tell the save what to post and
    // where. This first posting is what makes the till the sale's last account.
    h.insert(QStringLiteral("paid"), 100);
    h.insert(QStringLiteral("_cash_to_post"), 100);
    h.insert(QStringLiteral("_cash_account_id"), till);
    QString err;
    const QString saleId = dm().createSale(h, {line(item, 3, 50)}, &err);
    QVERIFY2(!saleId.isEmpty(), qPrintable(err));
    // Counted after the creation, so the comparisons below speak of the edit alone.
    const int postingsBefore = count(QStringLiteral("SELECT COUNT(*) FROM account_transactions"));

    h = header(150);
    h.insert(QStringLiteral("paid"), newPaid);
    // Without the key the edit has to find an account itself or refuse.
    if (withAccount)
        h.insert(QStringLiteral("_cash_account_id"), bank);
    const bool ok = dm().updateSale(saleId, h, {line(item, 3, 50)}, &err);
    // The message alone would not show that nothing was written, so the stored paid amount and the
    // number of postings are compared as well.
    if (!error.isEmpty()) {
        QVERIFY(!ok);
        QCOMPARE(err, error);
        QCOMPARE(scalar(QStringLiteral("SELECT paid FROM sales WHERE sale_id=?"), {saleId}).toDouble(), 100.0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM account_transactions")), postingsBefore);
        return;
    }
    QVERIFY2(ok, qPrintable(err));
    // The paid amount is what the postings make: a change too small to post moves nothing.
    QCOMPARE(scalar(QStringLiteral("SELECT paid FROM sales WHERE sale_id=?"), {saleId}).toDouble(),
             posting.isEmpty() ? 100.0 : Money::cents(newPaid));
    if (posting.isEmpty()) {
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM account_transactions")), postingsBefore);
        return;
    }
    QSqlQuery q(dm().database());
    // The highest id is the posting of the edit, the newest in the table. Credit less debit is
    // positive when money comes into the account.
    q.exec(QStringLiteral("SELECT type, credit - debit, description, account_id, reference FROM account_transactions "
                          "ORDER BY id DESC LIMIT 1"));
    QVERIFY(q.next());
    const double net = q.value(1).toDouble();
    // The description ends in a bracketed part, which is cut off at the last " (". Counting from
    // the end keeps an earlier bracket: "Sale payment (edit) — Karim (...)" still gives "Sale
    // payment (edit) — Karim".
    QCOMPARE(QStringLiteral("%1 %2%3 %4")
                 .arg(q.value(0).toString(), net > 0 ? QStringLiteral("+") : QString())
                 .arg(net)
                 .arg(q.value(2).toString().section(QStringLiteral(" ("), 0, -2)),
             posting);
    QCOMPARE(q.value(3).toInt(), withAccount ? bank : till);
    QCOMPARE(q.value(4).toString(), saleId);
    // The balance the application reports has to equal the sum of the account's postings.
    QCOMPARE(dm().getAccountBalance(withAccount ? bank : till),
             scalar(QStringLiteral("SELECT SUM(credit-debit) FROM account_transactions WHERE account_id=?"),
                    {withAccount ? bank : till})
                 .toDouble());
}

// The cause is a key word that the test turns into a changed sale, an extra record or other lines;
// the message is compared word for word.
void SaleEditsTest::refusalsLeaveTheSaleAsItWas_data()
{
    QTest::addColumn<QString>("cause");
    QTest::addColumn<QString>("message");
    QTest::newRow("no lines") << "nolines" << "Add at least one line.";
    QTest::newRow("other branch") << "branch" << "Sale is not owned by the current branch.";
    // An id that does not exist gets the same answer as a sale of another branch.
    QTest::newRow("unknown sale") << "unknown" << "Sale is not owned by the current branch.";
    QTest::newRow("sale return") << "return" << "This invoice has sale returns and cannot be edited. Delete the return first.";
    QTest::newRow("rma") << "rma" << "This invoice is linked to an RMA record and cannot be edited.";
    QTest::newRow("missing product") << "product" << "Product not found (item ID 999999).";
    QTest::newRow("zero quantity") << "zero" << "Quantity must be greater than 0 for Fan.";
    // One of the 5 is already on the sale, so a line of 7 asks for 7 - 1 = 6 more than is stored,
    // which the stock cannot cover.
    QTest::newRow("short stock") << "short" << "Insufficient stock for Fan (have 5, need 6 more)";
}

void SaleEditsTest::refusalsLeaveTheSaleAsItWas()
{
    QFETCH(QString, cause);
    QFETCH(QString, message);
    const int item = stockedItem(QStringLiteral("Fan"), 5);
    QString err;
    QString saleId = dm().createSale(unpaid(40), {line(item, 1, 40)}, &err);
    QVERIFY2(!saleId.isEmpty(), qPrintable(err));
    // Emptied so that the count of 0 at the end speaks of the refused edit.
    exec(QStringLiteral("DELETE FROM sync_outbox"));
    // These lines would be accepted, 2 at 40 for the total of 80 given below, so a row that leaves
    // them alone is refused for its cause only.
    QList<QVariantMap> lines{line(item, 2, 40)};
    if (cause == QLatin1String("nolines"))
        lines.clear();
    else if (cause == QLatin1String("branch"))
        exec(QStringLiteral("UPDATE sales SET branch_id=? WHERE sale_id=?"), {m_session.biz.secondBranch, saleId});
    else if (cause == QLatin1String("unknown"))
        saleId = QStringLiteral("D-INV-09999");
    else if (cause == QLatin1String("return"))
        exec(QStringLiteral("INSERT INTO sale_returns (return_invoice, sale_invoice, branch_id) VALUES ('SR-1', ?, ?)"),
             {saleId, m_session.biz.mainBranch});
    else if (cause == QLatin1String("rma"))
        exec(QStringLiteral("INSERT INTO rma_records (sale_id, branch_id) VALUES (?, ?)"), {saleId, m_session.biz.mainBranch});
    else if (cause == QLatin1String("product"))
        lines = {line(item, 1, 40), line(999999, 1, 10)};
    else if (cause == QLatin1String("zero"))
        lines = {line(item, 0, 40)};
    else if (cause == QLatin1String("short"))
        lines = {line(item, 7, 40)};

    QVERIFY(!dm().updateSale(saleId, unpaid(80), lines, &err));
    QCOMPARE(err, message);
    // Takes back what the "branch" row did; in the other rows the sale is in this branch already.
    exec(QStringLiteral("UPDATE sales SET branch_id=?"), {m_session.biz.mainBranch});
    // 5 less the 1 sold at creation: the refused edit has neither given that unit back nor taken
    // others.
    QCOMPARE(stockOf(item), 4.0);
    // The line is looked up by item and not by sale id, because the "unknown" row has replaced
    // saleId by then.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sale_lines WHERE qty=1 AND item_id=?"), {item}), 1);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM stock_movements WHERE note LIKE 'SALE_UPDATE%'")), 0);
    // Without a type all entries are counted, so a refused edit may queue nothing of any kind.
    QCOMPARE(outboxCount(), 0);
}

void SaleEditsTest::serialsFollowTheLines()
{
    // The phone has more serials than the sale takes, so an edit can swap them. The cable shares
    // the number P1 with it on purpose, to show that serials are unique per item only.
    const int phone = stockedItem(QStringLiteral("Phone"), 4, {QStringLiteral("P1"), QStringLiteral("P2"),
                                                               QStringLiteral("P3"), QStringLiteral("P4")});
    const int cable = stockedItem(QStringLiteral("Cable"), 2, {QStringLiteral("P1"), QStringLiteral("K2")});
    QString err;
    const QString saleId = dm().createSale(unpaid(600), {line(phone, 2, 300, QStringLiteral("P1,P2"))}, &err);
    QVERIFY2(!saleId.isEmpty(), qPrintable(err));
    // Status and owning sale in one text: "Sold/" with the sale id, or "In Stock/" with nothing
    // after it once the serial is free again. COALESCE keeps a NULL note from turning the whole
    // text into NULL.
    auto state = [](int item, const QString& serial) {
        return scalar(QStringLiteral("SELECT status || '/' || COALESCE(ref_note,'') FROM item_serials WHERE item_id=? "
                                     "AND serial_no=?"),
                      {item, serial})
            .toString();
    };

    // Case folding finds the same serial twice on one item.
    QVERIFY(!dm().updateSale(saleId, unpaid(600), {line(phone, 1, 300, QStringLiteral("P3")), line(phone, 1, 300, QStringLiteral("p3"))}, &err));
    QCOMPARE(err, QStringLiteral("Duplicate serial selected: p3"));
    // Three serials are given, yet 2.5 is refused: a serial item needs a whole quantity, and the
    // message names the rounded number. The 2.00005 further down is near enough to 2 to pass.
    QVERIFY(!dm().updateSale(saleId, unpaid(600), {line(phone, 2.5, 300, QStringLiteral("P1,P2,P3"))}, &err));
    QCOMPARE(err, QStringLiteral("Select 3 serial(s) for Phone."));
    QVERIFY(!dm().updateSale(saleId, unpaid(600), {line(phone, 1, 300)}, &err));
    QCOMPARE(err, QStringLiteral("Serial required for Phone."));
    // After three refusals the first serial still belongs to the sale, so none of them released
    // the stored serials before checking the new ones.
    QCOMPARE(state(phone, QStringLiteral("P1")), QStringLiteral("Sold/") + saleId);

    // The same serial on two items is accepted; 2.00005 counts as two.
    QVERIFY2(dm().updateSale(saleId, unpaid(900),
                             {line(phone, 2.00005, 300, QStringLiteral("P2, P3")), line(cable, 1, 300, QStringLiteral("P1"))},
                             &err),
             qPrintable(err));
    // P1 is on no line any more, so it is free and its reference to the sale is cleared.
    QCOMPARE(state(phone, QStringLiteral("P1")), QStringLiteral("In Stock/"));
    QCOMPARE(state(phone, QStringLiteral("P2")), QStringLiteral("Sold/") + saleId);
    QCOMPARE(state(phone, QStringLiteral("P3")), QStringLiteral("Sold/") + saleId);
    QCOMPARE(state(cable, QStringLiteral("P1")), QStringLiteral("Sold/") + saleId);
    // The line keeps the list as it was typed, with the space, while the serials themselves were
    // matched without it.
    QCOMPARE(scalar(QStringLiteral("SELECT serial_no FROM sale_lines WHERE sale_id=? AND item_id=?"), {saleId, phone})
                 .toString(),
             QStringLiteral("P2, P3"));

    // A serial sold elsewhere meanwhile blocks the edit.
    exec(QStringLiteral("UPDATE item_serials SET ref_note='OTHER' WHERE item_id=? AND serial_no='P2'"), {phone});
    QVERIFY(!dm().updateSale(saleId, unpaid(300), {line(cable, 1, 300, QStringLiteral("P1"))}, &err));
    QCOMPARE(err, QStringLiteral("Serial P2 is no longer assigned to this invoice, so it cannot be edited."));
    // P3 still belongs to this sale, but it is not released either: the edit is refused as a
    // whole.
    QCOMPARE(state(phone, QStringLiteral("P3")), QStringLiteral("Sold/") + saleId);
}

// A sale made on another device, edited here: the stock, the dated batches and the serials
// follow the new lines on this device as a local edit's do, with a movement of this
// device's own, queued to travel; the sale's first movement is the other device's.
void SaleEditsTest::editOfASaleMadeElsewhereMovesStockHere()
{
    const int phone = stockedItem(QStringLiteral("Phone"), 3, {QStringLiteral("Q1"), QStringLiteral("Q2"),
                                                               QStringLiteral("Q3")});
    const int syrup = batchItem(QStringLiteral("Syrup"), 5, 30);
    const int till = account(QStringLiteral("Till"), m_session.biz.mainBranch);
    QVariantMap h = unpaid(550);
    h.insert(QStringLiteral("_sync_remote_import"), true);
    h.insert(QStringLiteral("_sync_remote_id"), QStringLiteral("B-INV-00003"));
    h.insert(QStringLiteral("branch_id"), m_session.biz.mainBranch);
    QString err;
    {
        // The sale is stored as a mirror while the guard lives; the edit further down runs after
        // it has gone.
        DatabaseManager::RemoteApplyGuard applying;
        QCOMPARE(dm().createSale(h, {line(phone, 1, 500, QStringLiteral("Q1")), line(syrup, 2, 25)}, &err),
                 QStringLiteral("B-INV-00003"));
    }
    // The stock effect of the sale comes with the other device's movements: 3 - 1 = 2 phones and 5
    // - 2 = 3 syrups are left.
    pulledMovement(phone, -1, QStringLiteral("B-INV-00003"), QStringLiteral("mv-b3-phone"));
    pulledMovement(syrup, -2, QStringLiteral("B-INV-00003"), QStringLiteral("mv-b3-syrup"));
    QCOMPARE(stockOf(phone), 2.0);
    const QString batchLeft = QStringLiteral("SELECT SUM(qty_remaining) FROM item_batches WHERE item_id=?");
    QCOMPARE(scalar(batchLeft, {syrup}).toDouble(), 3.0);
    // The edit has to queue its own two movements, so the outbox starts empty.
    exec(QStringLiteral("DELETE FROM sync_outbox"));

    // 2 x 500 + 1 x 25 = 1025. The mirrored sale had nothing paid, so the whole amount is new
    // money and needs the till.
    h = header(1025);
    h.insert(QStringLiteral("_cash_account_id"), till);
    QVERIFY2(dm().updateSale(QStringLiteral("B-INV-00003"), h,
                             {line(phone, 2, 500, QStringLiteral("Q2,Q3")), line(syrup, 1, 25)}, &err),
             qPrintable(err));
    QCOMPARE(stockOf(phone), 1.0);
    QCOMPARE(stockOf(syrup), 4.0);
    // Opening 3, pulled -1 and the edit's own -1 make 1. If the edit wrote the full new quantity
    // instead of the difference, this sum and the stock would part.
    QCOMPARE(movementSum(phone), stockOf(phone));
    QCOMPARE(movementSum(syrup), stockOf(syrup));
    // One phone more goes out at its line price of 500, one syrup comes back at its purchase price
    // of 50. The phone was created first, so it is listed first.
    QCOMPARE(updateMovements(QStringLiteral("B-INV-00003"), {{QStringLiteral("P"), phone}, {QStringLiteral("S"), syrup}}),
             QStringLiteral("P:-1@500 S:+1@50"));
    // The batches held 3, got the stored 2 back and gave 1.
    QCOMPARE(scalar(batchLeft, {syrup}).toDouble(), 4.0);
    QCOMPARE(outboxCount(QStringLiteral("stock_movement")), 2);
    // Q2 and Q3 are sold to the invoice under the id it got elsewhere, and Q1 is free again.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM item_serials WHERE status='Sold' AND ref_note='B-INV-00003'")), 2);
    QCOMPARE(scalar(QStringLiteral("SELECT status FROM item_serials WHERE serial_no='Q1'")).toString(),
             QStringLiteral("In Stock"));
    QCOMPARE(scalar(QStringLiteral("SELECT credit FROM account_transactions WHERE reference='B-INV-00003'")).toDouble(),
             1025.0);
    QCOMPARE(scalar(QStringLiteral("SELECT operation FROM sync_outbox WHERE record_type='sale'")).toString(),
             QStringLiteral("update"));
}

void SaleEditsTest::variantStockFollowsTheEdit()
{
    // The item starts without stock of its own; the opening adjustments of the two variants below
    // bring it to 10.
    const int shirt = stockedItem(QStringLiteral("Shirt"), 0);
    Variant::VariantService& variants = Variant::VariantService::instance();
    // Two sizes in one colour make two variants.
    QVERIFY(variants.createVariantMatrix(shirt, {QStringLiteral("M"), QStringLiteral("L")}, {QStringLiteral("Blue")}) == 2);
    const QList<QVariantMap> rows = variants.variantsForItem(shirt, false);
    // Relies on the variants being listed in the order their sizes were given, M before L.
    const int medium = rows.at(0).value(QStringLiteral("id")).toInt();
    const int large = rows.at(1).value(QStringLiteral("id")).toInt();
    QString err;
    QVERIFY2(variants.adjustVariantStock(medium, 5, 0, QStringLiteral("opening"), 40, &err), qPrintable(err));
    QVERIFY2(variants.adjustVariantStock(large, 5, 0, QStringLiteral("opening"), 40, &err), qPrintable(err));
    auto variantLine = [shirt](int variant, double qty) {
        QVariantMap ln = line(shirt, qty, 90);
        ln.insert(QStringLiteral("variant_id"), variant);
        return ln;
    };
    const QString saleId = dm().createSale(unpaid(270), {variantLine(medium, 3)}, &err);
    QVERIFY2(!saleId.isEmpty(), qPrintable(err));
    QCOMPARE(variants.variantStock(medium, -1), 2.0);

    QVERIFY2(dm().updateSale(saleId, unpaid(270), {variantLine(medium, 1), variantLine(large, 2)}, &err), qPrintable(err));
    // M had 2 left, gets its 3 back and gives 1, which makes 4. L gives 2 of its 5.
    QCOMPARE(variants.variantStock(medium, -1), 4.0);
    QCOMPARE(variants.variantStock(large, -1), 3.0);
    // The item total is 3 before and after, so its stock stays at 10 - 3 = 7 and only the split
    // between the variants changes: 4 + 3 = 7.
    QCOMPARE(stockOf(shirt), 7.0);
    QCOMPARE(scalar(QStringLiteral("SELECT SUM(qty) FROM stock_movements WHERE item_id=?"), {shirt}).toDouble(), 7.0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sale_lines WHERE sale_id=? AND variant_id=?"), {saleId, large}), 1);

    // Too much of one variant: refused, nothing moves.
    QVERIFY(!dm().updateSale(saleId, unpaid(270), {variantLine(large, 9)}, &err));
    QCOMPARE(variants.variantStock(medium, -1), 4.0);
    QCOMPARE(variants.variantStock(large, -1), 3.0);
}

void SaleEditsTest::modelsAdvanceCreatorAndSerialSwitch()
{
    const int tablet = stockedItem(QStringLiteral("Tablet"), 6, {QStringLiteral("T1"), QStringLiteral("T2"),
                                                                 QStringLiteral("T3"), QStringLiteral("T4"),
                                                                 QStringLiteral("T5"), QStringLiteral("T6")});
    exec(QStringLiteral("INSERT INTO brands (name) VALUES ('Acme')"));
    exec(QStringLiteral("INSERT INTO brand_models (brand_id, name) VALUES ((SELECT id FROM brands LIMIT 1), 'X1'), "
                        "((SELECT id FROM brands LIMIT 1), 'X2')"));
    const int x1 = scalar(QStringLiteral("SELECT id FROM brand_models WHERE name='X1'")).toInt();
    const int x2 = scalar(QStringLiteral("SELECT id FROM brand_models WHERE name='X2'")).toInt();
    // Each model gets 3 units, which together are the 6 tablets in stock.
    exec(QStringLiteral("INSERT INTO item_models (item_id, model_id, stock) VALUES (?, ?, 3), (?, ?, 3)"),
         {tablet, x1, tablet, x2});
    auto modelStock = [tablet](int model) {
        return scalar(QStringLiteral("SELECT stock FROM item_models WHERE item_id=? AND model_id=?"), {tablet, model})
            .toDouble();
    };
    auto modelLine = [tablet](int model, double qty, const QString& serials) {
        QVariantMap ln = line(tablet, qty, 100, serials);
        ln.insert(QStringLiteral("model_id"), model);
        return ln;
    };
    QVariantMap h = unpaid(200);
    h.insert(QStringLiteral("created_by"), QStringLiteral("Rina"));
    QString err;
    const QString saleId = dm().createSale(h, {modelLine(x1, 2, QStringLiteral("T1,T2"))}, &err);
    QVERIFY2(!saleId.isEmpty(), qPrintable(err));
    // The stored advance is set to a plain 0, so that the copy queued later has a definite figure
    // to state.
    exec(QStringLiteral("UPDATE sales SET advance_applied=0 WHERE sale_id=?"), {saleId});
    // 3 less the 2 sold.
    QCOMPARE(modelStock(x1), 1.0);

    // No model on a line of an item with models: refused.
    QVERIFY(!dm().updateSale(saleId, unpaid(100), {line(tablet, 1, 100, QStringLiteral("T1"))}, &err));
    QCOMPARE(err, QStringLiteral("Select a Model for 'Tablet'."));
    QCOMPARE(modelStock(x1), 1.0);

    // The stored model gets its units back, the new one gives; a blank seller and a header
    // without an advance keep what was stored.
    h = unpaid(300);
    h.insert(QStringLiteral("created_by"), QStringLiteral("  "));
    QVERIFY2(dm().updateSale(saleId, h, {modelLine(x2, 3, QStringLiteral("T3,T4,T5"))}, &err), qPrintable(err));
    // X1 has 1 left and gets 2 back, while X2 gives all of its 3.
    QCOMPARE(modelStock(x1), 3.0);
    QCOMPARE(modelStock(x2), 0.0);
    QCOMPARE(scalar(QStringLiteral("SELECT model_name FROM sale_lines WHERE sale_id=?"), {saleId}).toString(),
             QStringLiteral("X2"));
    QCOMPARE(scalar(QStringLiteral("SELECT created_by FROM sales WHERE sale_id=?"), {saleId}).toString(),
             QStringLiteral("Rina"));
    QCOMPARE(outboxPayload(QStringLiteral("sale"), saleId).value(QStringLiteral("advance_applied")).toDouble(), 0.0);
    // A missing key also reads as 0, so the comparison above needs this check that the figure is
    // really in the copy.
    QVERIFY(outboxPayload(QStringLiteral("sale"), saleId).contains(QStringLiteral("advance_applied")));

    // With serial tracking off the stored serials go back and the new lines keep none.
    dm().setSerialTrackingEnabled(false);
    // The setting is read through a cache, which has to be dropped for the change to take effect
    // at once.
    TestHooks::reset(TestHooks::kSerialTrackingCache);
    const bool saved = dm().updateSale(saleId, unpaid(100), {modelLine(x2, 1, QStringLiteral("T6"))}, &err);
    // Tracking goes back on before the result is checked. A failed check leaves the function at
    // once, and the switch would stay off.
    dm().setSerialTrackingEnabled(true);
    TestHooks::reset(TestHooks::kSerialTrackingCache);
    QVERIFY2(saved, qPrintable(err));
    // T3, T4 and T5 are released, and T6 is not marked although the line names it.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM item_serials WHERE item_id=? AND status='Sold'"), {tablet}), 0);
    QCOMPARE(scalar(QStringLiteral("SELECT serial_no FROM sale_lines WHERE sale_id=?"), {saleId}).toString(), QString());
    // X2 had 0, gets 3 back and gives 1, so the model's stock follows the edit with serial
    // tracking off as well.
    QCOMPARE(modelStock(x2), 2.0);

    // Deleting gives the model its units back too.
    QVERIFY2(dm().deleteSale(saleId, &err), qPrintable(err));
    // The last unit comes back, 2 + 1 = 3, and with X1's 3 that makes the 6 tablets below.
    QCOMPARE(modelStock(x2), 3.0);
    QCOMPARE(stockOf(tablet), 6.0);
}

void SaleEditsTest::unchangedEditTakesBatchesAgain()
{
    const int syrup = batchItem(QStringLiteral("Syrup"), 10, 30);
    QString err;
    const QString saleId = dm().createSale(unpaid(75), {line(syrup, 3, 25)}, &err);
    QVERIFY2(!saleId.isEmpty(), qPrintable(err));
    // A batch expiring sooner arrives after the sale (with its stock).
    QVERIFY(dm().addItemBatch(syrup, QStringLiteral("SOON"), inDays(5), 5, QStringLiteral("opening"),
                              QStringLiteral("OPEN-SOON")));
    // The five units of the new batch are added to the branch stock by hand, so that stock and
    // batches agree before the edit.
    exec(QStringLiteral("UPDATE item_branch_stock SET qty=qty+5 WHERE item_id=?"), {syrup});
    exec(QStringLiteral("DELETE FROM sync_outbox"));

    // The same item, quantity and price as stored, so any change that follows comes from the
    // batches being drawn anew.
    QVERIFY2(dm().updateSale(saleId, unpaid(75), {line(syrup, 3, 25)}, &err), qPrintable(err));
    // The 3 units go back to the batch they came from and are drawn again from the one that
    // expires first, which is now SOON. Exactly one draw may be left; an old one kept beside it
    // would show in the joined text.
    QCOMPARE(scalar(QStringLiteral("SELECT group_concat(b.batch_no || ':' || d.qty) FROM item_batch_sales d "
                                   "JOIN item_batches b ON b.id=d.batch_id WHERE d.sale_id=?"),
                    {saleId})
                 .toString(),
             QStringLiteral("SOON:3.0"));
    // 10 + 5 - 3 = 12, so giving back and drawing again neither lost nor doubled a unit.
    QCOMPARE(scalar(QStringLiteral("SELECT SUM(qty_remaining) FROM item_batches WHERE item_id=?"), {syrup}).toDouble(),
             12.0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM stock_movements WHERE note LIKE 'SALE_UPDATE%'")), 0);
    // The quantity is unchanged and no movement is written, yet one product entry is queued.
    QCOMPARE(outboxCount(QStringLiteral("product")), 1);
}

void SaleEditsTest::mirrorOfRemoteEditPostsAndQueuesNothing()
{
    const int phone = stockedItem(QStringLiteral("Phone"), 2, {QStringLiteral("M1"), QStringLiteral("M2")});
    const int till = account(QStringLiteral("Till"), m_session.biz.mainBranch);
    QString err;
    const QString saleId = dm().createSale(unpaid(300), {line(phone, 1, 300, QStringLiteral("M1"))}, &err);
    QVERIFY2(!saleId.isEmpty(), qPrintable(err));
    exec(QStringLiteral("DELETE FROM sync_outbox"));
    // The stock after the local creation, which the mirrored edit must leave alone although it
    // raises the quantity from 1 to 2.
    const double stock = stockOf(phone);

    // The header claims 600 paid and even names an account. In a local edit that would post money;
    // with the import mark it must not.
    QVariantMap h = header(600);
    h.insert(QStringLiteral("_sync_remote_import"), true);
    h.insert(QStringLiteral("_cash_account_id"), till);
    // The guard lives to the end of the function, so the refused edit, the accepted one and the
    // checks all run under it.
    DatabaseManager::RemoteApplyGuard applying;
    // Duplicates are refused even then; a serial unknown here is written as sold.
    QVERIFY(!dm().updateSale(saleId, h, {line(phone, 2, 300, QStringLiteral("M2,m2"))}, &err));
    QCOMPARE(err, QStringLiteral("Duplicate serial selected: m2"));
    QVERIFY2(dm().updateSale(saleId, h, {line(phone, 2, 300, QStringLiteral("M2,NEW-1"))}, &err), qPrintable(err));
    // M2 and NEW-1. M1 is not among them, so the serial of the old line was released even in a
    // mirrored edit.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM item_serials WHERE status='Sold' AND ref_note=?"), {saleId}), 2);
    // The paid amount is taken over as the other device states it, though no posting stands behind
    // it here.
    QCOMPARE(scalar(QStringLiteral("SELECT paid FROM sales WHERE sale_id=?"), {saleId}).toDouble(), 600.0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM account_transactions")), 0);
    QCOMPARE(stockOf(phone), stock);
    // Queuing the mirrored edit would send it back to where it came from.
    QCOMPARE(outboxCount(), 0);
}

// The copy an edit sends states every figure the sale's records make, the discount allowed at
// a collection among them (a copy without it read 0 on the server), and its base.
void SaleEditsTest::anEditsCopyStatesEveryFigure()
{
    const int item = stockedItem(QStringLiteral("Lamp"), 10);
    const int till = account(QStringLiteral("Till"), m_session.biz.mainBranch);
    QVariantMap h = header(150);
    h.insert(QStringLiteral("paid"), 100);
    h.insert(QStringLiteral("_cash_to_post"), 100);
    h.insert(QStringLiteral("_cash_account_id"), till);
    QString err;
    const QString saleId = dm().createSale(h, {line(item, 3, 50)}, &err);
    QVERIFY2(!saleId.isEmpty(), qPrintable(err));
    // Nothing is collected and 10 are allowed as a discount, so the sale has a figure that the
    // edit's header below does not mention.
    QVERIFY2(dm().collectSaleDue(saleId, 0, QStringLiteral("Cash"), &err, 10), qPrintable(err));
    // The total rises to 4 x 50 = 200 while paid stays at 100, so no money moves and no account is
    // needed.
    h = header(200);
    h.insert(QStringLiteral("paid"), 100);
    QVERIFY2(dm().updateSale(saleId, h, {line(item, 4, 50)}, &err), qPrintable(err));
    // The outbox is not emptied in this test, so the newest entry of the sale is read, which is
    // the one the edit queued.
    const QVariantMap copy =
        QJsonDocument::fromJson(scalar(QStringLiteral("SELECT payload FROM sync_outbox WHERE record_type='sale' AND "
                                                      "record_id=? ORDER BY id DESC LIMIT 1"),
                                       {saleId})
                                    .toString()
                                    .toUtf8())
            .object()
            .toVariantMap();
    QCOMPARE(copy.value(QStringLiteral("total")).toDouble(), 200.0);
    QCOMPARE(copy.value(QStringLiteral("paid")).toDouble(), 100.0);
    QCOMPARE(copy.value(QStringLiteral("due_discount")).toDouble(), 10.0);
    QCOMPARE(copy.value(QStringLiteral("advance_applied")).toDouble(), 0.0);
    QCOMPARE(copy.value(QLatin1String(DocumentFigures::kBaseTotal)).toDouble(), 200.0);
    // The discount stays on the stored sale too, not only in the copy that is sent.
    QCOMPARE(scalar(QStringLiteral("SELECT due_discount FROM sales WHERE sale_id=?"), {saleId}).toDouble(), 10.0);
}

// A pulled edit moves no stock (the other device's movement comes on its own), but the
// dated batches, which each device draws for the sales it holds, follow the new lines.
void SaleEditsTest::pulledEditDrawsTheBatchesAgain()
{
    const int syrup = batchItem(QStringLiteral("Syrup"), 10, 30);
    QString err;
    const QString saleId = dm().createSale(unpaid(75), {line(syrup, 3, 25)}, &err);
    QVERIFY2(!saleId.isEmpty(), qPrintable(err));
    const QString batchLeft = QStringLiteral("SELECT SUM(qty_remaining) FROM item_batches WHERE item_id=?");
    // 10 less the 3 of the local sale.
    QCOMPARE(scalar(batchLeft, {syrup}).toDouble(), 7.0);
    exec(QStringLiteral("DELETE FROM sync_outbox"));

    QVariantMap h = unpaid(25);
    h.insert(QStringLiteral("_sync_remote_import"), true);
    {
        // Guard and import mark are both set, as for an edit that arrives from another device.
        DatabaseManager::RemoteApplyGuard applying;
        QVERIFY2(dm().updateSale(saleId, h, {line(syrup, 1, 25)}, &err), qPrintable(err));
    }
    // 7 + 3 given back - 1 drawn again = 9.
    QCOMPARE(scalar(batchLeft, {syrup}).toDouble(), 9.0);
    QCOMPARE(scalar(QStringLiteral("SELECT SUM(qty) FROM item_batch_sales WHERE sale_id=?"), {saleId}).toDouble(), 1.0);
    // Still 10 - 3: stock and batches differ by 2 here, since the 2 units come back to the stock
    // only with the other device's movement.
    QCOMPARE(stockOf(syrup), 7.0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM stock_movements WHERE note LIKE 'SALE_UPDATE%'")), 0);
    QCOMPARE(outboxCount(), 0);
}

void SaleEditsTest::headerEditAdvanceRules_data()
{
    // A QVariant, so that an invalid one can stand for a header without the key, which is not the
    // same as an advance of 0.
    QTest::addColumn<QVariant>("advance");
    QTest::addColumn<double>("paid");
    QTest::addColumn<bool>("accepted");
    // Stored: paid 100 of which 50 from an advance.
    QTest::newRow("advance 49.995 accepted") << QVariant(49.995) << 100.0 << true;
    // A cent below the stored 50 counts as taking advance away; the 49.995 above is still within
    // the tolerance.
    QTest::newRow("advance 49.99 refused") << QVariant(49.99) << 100.0 << false;
    // Taken to the cent: 100.004 is the 100 paid, 100.009 a cent above it.
    QTest::newRow("advance raised to paid + 0.004") << QVariant(100.004) << 100.0 << true;
    QTest::newRow("advance a cent above paid") << QVariant(100.009) << 100.0 << false;
    QTest::newRow("advance above paid + 0.009") << QVariant(100.0091) << 100.0 << false;
    // Without the key the stored 50 stays applied, and it cannot be more than the 49 then paid.
    QTest::newRow("no advance key, paid below stored advance") << QVariant() << 49.0 << false;
    QTest::newRow("no advance key keeps it") << QVariant() << 100.0 << true;
}

void SaleEditsTest::headerEditAdvanceRules()
{
    QFETCH(QVariant, advance);
    QFETCH(double, paid);
    QFETCH(bool, accepted);
    const int item = stockedItem(QStringLiteral("Mug"), 5);
    QString err;
    const QString saleId = dm().createSale(unpaid(100), {line(item, 1, 100)}, &err);
    QVERIFY2(!saleId.isEmpty(), qPrintable(err));
    // As a file of an earlier version stored it, its figures written on it.
    exec(QStringLiteral("UPDATE sales SET paid=100, advance_applied=50, base_total=NULL WHERE sale_id=?"), {saleId});
    // The settlement records from the creation go too, so that the figures written on the sale are
    // all there is to go by.
    exec(QStringLiteral("DELETE FROM due_settlements WHERE document_id=?"), {saleId});
    QVariantMap h = header(100);
    h.insert(QStringLiteral("paid"), paid);
    if (advance.isValid())
        h.insert(QStringLiteral("advance_applied"), advance);
    // The note is a harmless change that shows whether the header was written at all.
    h.insert(QStringLiteral("notes"), QStringLiteral("edited"));
    const bool ok = dm().updateSaleHeader(saleId, h, &err);
    QCOMPARE(ok, accepted);
    if (!accepted) {
        QCOMPARE(err, QStringLiteral("Applied advance cannot be removed or exceed the invoice paid amount."));
        QCOMPARE(scalar(QStringLiteral("SELECT notes FROM sales WHERE sale_id=?"), {saleId}).toString(), QString());
        return;
    }
    QCOMPARE(scalar(QStringLiteral("SELECT notes FROM sales WHERE sale_id=?"), {saleId}).toString(),
             QStringLiteral("edited"));
    // The applied advance is what its records make (the 50 the stored invoice was taken over
    // with): an edit that states another within the tolerance moves no money.
    QCOMPARE(scalar(QStringLiteral("SELECT advance_applied FROM sales WHERE sale_id=?"), {saleId}).toDouble(), 50.0);
}

void SaleEditsTest::headerEditPostsPaidAndQueues()
{
    const int item = stockedItem(QStringLiteral("Kettle"), 5);
    const int till = account(QStringLiteral("Till"), m_session.biz.mainBranch);
    QString err;
    QVariantMap h = header(300);
    h.insert(QStringLiteral("paid"), 100);
    h.insert(QStringLiteral("_cash_to_post"), 100);
    h.insert(QStringLiteral("_cash_account_id"), till);
    h.insert(QStringLiteral("created_by"), QStringLiteral("Rina"));
    const QString saleId = dm().createSale(h, {line(item, 3, 100)}, &err);
    QVERIFY2(!saleId.isEmpty(), qPrintable(err));
    // From here on the outbox shows what the header edits queue.
    exec(QStringLiteral("DELETE FROM sync_outbox"));

    // Raising paid without an account is refused and writes nothing.
    h = header(300);
    // The header names no account and a blank seller; both stay in h for the second try, which
    // adds only the account.
    h.insert(QStringLiteral("paid"), 250);
    h.insert(QStringLiteral("created_by"), QStringLiteral("   "));
    QVERIFY(!dm().updateSaleHeader(saleId, h, &err));
    QCOMPARE(err, QStringLiteral("Select a payment account for the changed paid amount."));
    QCOMPARE(scalar(QStringLiteral("SELECT paid FROM sales WHERE sale_id=?"), {saleId}).toDouble(), 100.0);
    QCOMPARE(outboxCount(), 0);

    h.insert(QStringLiteral("_cash_account_id"), till);
    QVERIFY2(dm().updateSaleHeader(saleId, h, &err), qPrintable(err));
    // The 150 more are accepted now, and the blank seller did not overwrite the stored name. The
    // decimal comes from SQLite joining a REAL to text.
    QCOMPARE(scalar(QStringLiteral("SELECT paid || ' ' || created_by FROM sales WHERE sale_id=?"), {saleId}).toString(),
             QStringLiteral("250.0 Rina"));
    // 100 at creation and 150 from the edit.
    QCOMPARE(dm().getAccountBalance(till), 250.0);
    QCOMPARE(outboxCount(QStringLiteral("account_transactions")), 1);
    const QVariantMap payload = outboxPayload(QStringLiteral("sale"), saleId);
    QCOMPARE(payload.value(QStringLiteral("paid")).toDouble(), 250.0);
    // Only the header was edited, but the queued copy still carries the line of the sale.
    QCOMPARE(payload.value(QStringLiteral("lines")).toList().size(), 1);
    QCOMPARE(scalar(QStringLiteral("SELECT operation FROM sync_outbox WHERE record_type='sale'")).toString(),
             QStringLiteral("update"));

    // Lowering it refunds from the account it was paid into; the books still add up, so
    // the sale can be deleted afterwards without "Delete anyway".
    h.insert(QStringLiteral("paid"), 40);
    // With the account removed the refund has to find the till through the sale's earlier
    // postings.
    h.remove(QStringLiteral("_cash_account_id"));
    QVERIFY2(dm().updateSaleHeader(saleId, h, &err), qPrintable(err));
    // 250 less the refund of 210.
    QCOMPARE(dm().getAccountBalance(till), 40.0);
    // Starts as true, so the check below passes only if deleteSale() itself clears it.
    bool unreconciled = true;
    QVERIFY2(dm().deleteSale(saleId, &err, false, &unreconciled), qPrintable(err));
    QVERIFY(!unreconciled);
    // The deletion takes the remaining 40 out of the till.
    QCOMPARE(dm().getAccountBalance(till), 0.0);

    // An invoice of another branch is not found.
    const QString other = dm().createSale(unpaid(100), {line(item, 1, 100)}, &err);
    exec(QStringLiteral("UPDATE sales SET branch_id=? WHERE sale_id=?"), {m_session.biz.secondBranch, other});
    // The header edit answers a sale of another branch with its own message, not with the one
    // updateSale() gives.
    QVERIFY(!dm().updateSaleHeader(other, unpaid(100), &err));
    QCOMPARE(err, QStringLiteral("Invoice not found."));
}

void SaleEditsTest::lastAccountIsExactReference()
{
    const int till = account(QStringLiteral("Till"), m_session.biz.mainBranch);
    const int bank = account(QStringLiteral("Bank"), m_session.biz.mainBranch);
    QString err;
    // Three payments: till and then bank under the same reference, and last the till under a
    // longer reference that ends in the first one.
    QVERIFY(dm().linkPaymentToAccount(till, 10, true, QStringLiteral("Sell"), QStringLiteral("x"), QStringLiteral("Cash"),
                                      QStringLiteral("D-INV-00001"), QStringLiteral("D-INV-00001"), &err));
    QVERIFY(dm().linkPaymentToAccount(bank, 10, true, QStringLiteral("Sell"), QStringLiteral("x"), QStringLiteral("Cash"),
                                      QStringLiteral("D-INV-00001"), QStringLiteral("D-INV-00001"), &err));
    QVERIFY(dm().linkPaymentToAccount(till, 10, true, QStringLiteral("Sell"), QStringLiteral("x"), QStringLiteral("Cash"),
                                      QStringLiteral("A-D-INV-00001"), QStringLiteral("A-D-INV-00001"), &err));
    // The bank has the latest payment with exactly this reference. A search by ending would find
    // the third payment and return the till.
    QCOMPARE(dm().lastAccountForReference(QStringLiteral("D-INV-00001")), bank);
    QCOMPARE(dm().lastAccountForReference(QStringLiteral("   ")), 0);
    // The reference is not trimmed: with a leading space it matches nothing and gives 0, the
    // answer for no account.
    QCOMPARE(dm().lastAccountForReference(QStringLiteral(" D-INV-00001")), 0);
    // A percent sign is an ordinary character here; as a pattern it would match the first two
    // payments.
    QCOMPARE(dm().lastAccountForReference(QStringLiteral("D-INV-0000%")), 0);
}

ORVANE_TEST_GUILESS_MAIN(SaleEditsTest)
#include "tst_saleedits.moc"
