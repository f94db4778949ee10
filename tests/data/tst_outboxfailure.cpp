// A change travels to the other devices through its outbox row, written in the same
// transaction. When that row cannot be written, the change must not stand alone and report
// success: every writer undoes its whole document and says why. The outbox is made to
// refuse through a trigger of the test's own connection; the same call without it succeeds.

#include "salefixture.h"
#include "support/testmain.h"

#include "variant/variantservice.h"

using namespace SaleFixture;

namespace {

// Everything a refused writer could have left behind, in one line.
QString footprint()
{
    // Joins counts, sums and names with slashes so that a single comparison covers every table the
    // writers touch. In SQL one NULL makes the whole text NULL, and `group_concat` gives NULL for
    // an empty table, so at least one item and one serial must exist; `init()` provides both.
    // Names and serial numbers are listed because a rename or a corrected serial changes no count.
    return scalar(QStringLiteral(
                      "SELECT (SELECT COUNT(*) FROM sales) || '/' || (SELECT COUNT(*) FROM sale_lines) || '/' || "
                      "(SELECT COUNT(*) FROM stock_movements) || '/' || (SELECT COUNT(*) FROM account_transactions) "
                      "|| '/' || (SELECT COALESCE(SUM(balance),0) FROM accounts) || '/' || (SELECT COUNT(*) FROM items) "
                      "|| '/' || (SELECT group_concat(name) FROM items) || '/' || (SELECT group_concat(serial_no) FROM "
                      "item_serials) || '/' || (SELECT COUNT(*) FROM stock_adjustments) || '/' || (SELECT "
                      "COALESCE(SUM(paid),0) FROM sales) || '/' || (SELECT COALESCE(SUM(paid),0) FROM purchases) || "
                      "'/' || (SELECT COALESCE(SUM(qty),0) FROM item_branch_stock) || '/' || (SELECT COUNT(*) FROM "
                      "item_variants) || '/' || (SELECT COUNT(*) FROM sync_outbox)"))
        .toString();
}

// Both INSERT and UPDATE are blocked, since a writer may add an outbox row or change one already
// queued. RAISE(ABORT) undoes only the failing statement and leaves the transaction open, so
// undoing the earlier statements is left to the writer, which is what the test checks.
void refuseOutbox(bool on)
{
    for (const char* when : {"INSERT", "UPDATE"}) {
        const QString name = QStringLiteral("refuse_outbox_%1").arg(QString::fromLatin1(when).toLower());
        // Dropping first makes the call repeatable in either direction: switching on twice does
        // not collide with an existing trigger, and switching off without one is no error.
        exec(QStringLiteral("DROP TRIGGER IF EXISTS temp.%1").arg(name));
        if (on)
            exec(QStringLiteral("CREATE TEMP TRIGGER %1 BEFORE %2 ON main.sync_outbox "
                                "BEGIN SELECT RAISE(ABORT, 'the outbox is full'); END")
                     .arg(name, QLatin1String(when)));
    }
}

} // namespace

class OutboxFailureTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_session.open());
    }
    // Runs before every data row. The documents that the due cases need are made here, while the
    // outbox still takes rows.
    void init()
    {
        m_session.reset();
        exec(QStringLiteral("DELETE FROM stock_adjustments"));
        exec(QStringLiteral("DELETE FROM stock_adjustment_lines"));
        m_item = stockedItem(QStringLiteral("Cable"), 50, {}, 40);
        m_phone = stockedItem(QStringLiteral("Phone"), 1, {QStringLiteral("SN-1")}, 300);
        m_shirt = newItem(QStringLiteral("Shirt"), 200);
        m_till = account(QStringLiteral("Till"), m_session.biz.mainBranch);
        QVERIFY(m_item > 0 && m_phone > 0 && m_shirt > 0 && m_till > 0);
        // Gives the till funds for the purchase case, which pays 30 out of it.
        exec(QStringLiteral("UPDATE accounts SET balance=500 WHERE id=?"), {m_till});
        QString err;
        QVariantMap unpaid = header(100);
        // Nothing is paid, which leaves a due for the "sale due" case to collect 40 from.
        unpaid.insert(QStringLiteral("paid"), 0);
        m_dueSale = dm().createSale(unpaid, {line(m_item, 1, 100)}, &err);
        QVERIFY2(!m_dueSale.isEmpty(), qPrintable(err));
        QVERIFY(exec(QStringLiteral("INSERT INTO purchases (purchase_id, supplier_name, purchase_date, total, paid, "
                                    "branch_id) VALUES ('P-1', 'Acme', '2026-01-02 09:00:00', 100, 0, ?)"),
                     {m_session.biz.mainBranch}));
        // Must stay the last step: it removes the rows queued by the setup, so any row found after
        // the write comes from the writer under test.
        exec(QStringLiteral("DELETE FROM sync_outbox"));
    }
    // Qt Test calls this even when a check has failed midway. Without it the triggers would
    // outlive that row and block the sale that the next `init()` creates.
    void cleanup()
    {
        refuseOutbox(false);
    }
    void cleanupTestCase() { m_session.env.reset(); }

    // Each text must match a branch of `write` exactly. "variant" has no comparison of its own and
    // is the fall-through, so a misspelt text would end up testing the variant.
    void writerFailsWithItsOutboxRow_data()
    {
        QTest::addColumn<QString>("writer");
        QTest::newRow("sale paid in cash") << "sale";
        QTest::newRow("sale due collected into an account") << "sale due";
        QTest::newRow("purchase due paid from an account") << "purchase due";
        QTest::newRow("stock adjustment") << "adjustment";
        QTest::newRow("product added") << "add product";
        QTest::newRow("product changed") << "update product";
        QTest::newRow("serial number corrected") << "serial";
        QTest::newRow("variant added") << "variant";
    }
    void writerFailsWithItsOutboxRow()
    {
        QFETCH(QString, writer);
        // Reduces the writers' different results to one bool: a document number that is not empty,
        // an id above 0, or the bool itself. It is called twice with the same values, so the
        // refused first call must leave nothing that gets in the way of the second.
        const auto write = [&](QString* err) -> bool {
            if (writer == QLatin1String("sale")) {
                // Two pieces at 30 make 60, all of it posted to the till, so a refusal has to undo
                // the sale, its line, the stock and the money together.
                QVariantMap h = header(60);
                h.insert(QStringLiteral("_cash_to_post"), 60);
                h.insert(QStringLiteral("_cash_account_id"), m_till);
                return !dm().createSale(h, {line(m_item, 2, 30)}, err).isEmpty();
            }
            if (writer == QLatin1String("sale due"))
                return dm().collectSaleDue(m_dueSale, 40, QStringLiteral("Cash"), err, 0, m_till);
            if (writer == QLatin1String("purchase due"))
                return dm().collectPurchaseDue(QStringLiteral("P-1"), 30, QStringLiteral("Cash"), err, 0, m_till);
            if (writer == QLatin1String("adjustment"))
                return !dm().createStockAdjustment({{"adj_type", "Stock Decrease"}, {"reason", "Damage"},
                                                    {"adjustment_date", "2026-03-10"}},
                                                   {{{"item_id", m_item}, {"qty", 1}, {"unit_cost", 40},
                                                     {"line_value", 40}}},
                                                   err)
                            .isEmpty();
            if (writer == QLatin1String("add product"))
                return dm().addItem(product(QStringLiteral("Adapter"), QStringLiteral("AD-1")), {}, err) > 0;
            if (writer == QLatin1String("update product"))
                return dm().updateItem(m_item, {{"name", "Cable 2m"}, {"sale_price", 120}}, err);
            if (writer == QLatin1String("serial"))
                return dm().updateItemSerial(m_phone, QStringLiteral("SN-1"), QStringLiteral("SN-9"), err);
            // This writer is reached through its own service and not through `dm()`, yet it has to
            // keep the same rule.
            return Variant::VariantService::instance().addVariant(
                       {{"item_id", m_shirt}, {"size", "XL"}, {"color", "Red"}, {"sku", "SHIRT-XL"}}, err)
                   > 0;
        };

        // Taken before the triggers are set and compared while they are still active, so the
        // refused call is the only thing between the two readings.
        const QString before = footprint();
        refuseOutbox(true);
        QString err;
        QVERIFY2(!write(&err), qPrintable(QStringLiteral("%1 reported success without its outbox row").arg(writer)));
        // The message proves that the outbox caused the failure. A writer that turned its input
        // down for some other reason would also return false and leave the footprint unchanged.
        QVERIFY2(err.contains(QStringLiteral("could not be queued for sync")), qPrintable(err));
        QCOMPARE(footprint(), before);

        // The very same change goes through once the outbox takes rows again.
        refuseOutbox(false);
        err.clear();
        QVERIFY2(write(&err), qPrintable(err));
        // Shows that the footprint does react to this writer, without which the equality above
        // would prove nothing.
        QVERIFY(footprint() != before);
        QVERIFY(count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox")) > 0);
    }

private:
    SaleSession m_session;
    // The ids and the due sale's number are filled in again by `init()` for every row, because the
    // reset makes the earlier ones stale.
    int m_item = 0;
    int m_phone = 0;
    int m_shirt = 0;
    int m_till = 0;
    QString m_dueSale;
};

ORVANE_TEST_GUILESS_MAIN(OutboxFailureTest)
#include "tst_outboxfailure.moc"
