// The point-of-sale page's pharmacy side: the pharmacist's confirmation rounds of a
// pharmacy sale, and the all-or-nothing batch booking of medicines inside the sale posting
// the page's general path (and every other selling screen) saves through.

#include "../data/salefixture.h"
#include "support/testmain.h"

#include "data/stock/salebatchbooking.h"
#include "pages/pos/pospharmacy.h"
#include "pharmacy/pharmacyschema.h"
#include "pharmacy/pharmacystockengine.h"
#include "ui/scripteddialogs.h"

using namespace SaleFixture;

namespace {

// A pharmacy sale stand-in answering from a script; it records the codes of each call.
struct ScriptedSale
{
    QStringList answers; // "S:<id>" saves, anything else is the error text
    QList<QSet<QString>> calls;

    // The returned function keeps a pointer to this object, so the ScriptedSale must outlive each
    // use of it and must not be copied or moved in between. It follows the form the rounds expect:
    // a sale id on success, or an empty string with the reason in err.
    PosPharmacy::SaleCall call()
    {
        return [this](const QSet<QString>& granted, QString* err) -> QString {
            // The codes are recorded before the answer is looked up, so calls.size() - 1 is the
            // index of the present call: the first call reads answers[0].
            calls.append(granted);
            // A call past the end of the script saves as "late" instead of failing, so one round
            // too many shows up as a wrong sale id and an extra entry in calls.
            const QString a = answers.value(calls.size() - 1, QStringLiteral("S:late"));
            if (a.startsWith(QLatin1String("S:")))
                return a.mid(2);
            *err = a;
            return QString();
        };
    }
};

// Adds up the sellable quantity of a batch over all warehouses. A batch without stock rows gives a
// NULL sum, which reads as 0, so a result of 0 does not prove that the batch exists.
double batchQty(qint64 batchId)
{
    return scalar(QStringLiteral("SELECT SUM(qty_good) FROM batch_warehouse_stock WHERE batch_id=?"), {batchId})
        .toDouble();
}

} // namespace

// The booking tests go through the real sale posting on a test database and then read the tables
// back. The confirmation tests touch no sale at all and run against ScriptedSale. As the Q_OBJECT
// class is defined in a .cpp, the generated .moc has to be included at the end.
class TstPosPharmacy : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_session.open());
        // Done once for the whole run, after the session is open; init() resets the data between
        // tests but does not repeat this.
        Pharmacy::installDataLayerHooks();
    }
    void init()
    {
        m_session.reset();
        exec(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('business_mode','Hybrid')"));
        // Rows that refer to a batch are deleted before medicine_batches itself. The tests count
        // whole tables and look batches up by number, so rows left by an earlier test would spoil
        // both.
        for (const char* table : {"sale_line_batches", "medicine_batch_movements", "batch_warehouse_stock",
                                  "medicine_batch_branch_prices", "medicine_batches"})
            exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table)));
        QVERIFY(exec(QStringLiteral("INSERT INTO warehouses (code, name, branch_id, is_main) VALUES ('W-1','Main',?,1)"),
                     {m_session.biz.mainBranch}));
        // The database assigns the id, so it is read back by code. medicine() needs it to put
        // opening stock somewhere, which is why it is fetched anew for each test.
        m_wh = scalar(QStringLiteral("SELECT id FROM warehouses WHERE code='W-1'")).toInt();
    }
    void cleanupTestCase() { m_session.env.reset(); }

    void confirmationRounds_data();
    void confirmationRounds();
    void bookingTakesTwentyBaseUnits();
    void failedAllocationRefusesTheSale();
    void failedSecondLineRefusesTheSale();
    void salesWithoutMedicineBookNothing();

private:
    // A medicine with its batches, and item stock of their sum and `unbatched` more.
    int medicine(const QString& name, const QList<QPair<QString, double>>& batches, double unbatched = 0);
    // A sale of the lines through the shop's one sale posting; its number, or empty.
    QString sell(const QList<QVariantMap>& lines, QString* err);
    // Gives 0 when no batch has this number. The lookup ignores the item, so batch numbers must be
    // unique within a test.
    qint64 batch(const QString& batchNo) const
    {
        return scalar(QStringLiteral("SELECT id FROM medicine_batches WHERE batch_no=?"), {batchNo}).toLongLong();
    }

    SaleSession m_session;
    int m_wh = 0;
};

// The item's stock is set once, to the batches' sum plus `unbatched`: batches of 3 with 5
// unbatched give 8. The batches are filled afterwards, and the tests' totals rely on that step
// leaving the item's own stock as it is.
int TstPosPharmacy::medicine(const QString& name, const QList<QPair<QString, double>>& batches, double unbatched)
{
    double total = unbatched;
    for (const auto& b : batches)
        total += b.second;
    const int id = stockedItem(name, total, {}, 5);
    // This row is what sets a medicine apart from a plain stocked item such as the kettle below,
    // which gets none.
    exec(QStringLiteral("INSERT INTO medicine_details(uuid,item_id) VALUES(?,?)"), {Pharmacy::newUuid(), id});
    Pharmacy::StockEngine engine(dm().database());
    // Each further batch expires 100 days after the one before (200, 300, ...), so the order of
    // the list is also the order of expiry.
    int days = 200;
    for (const auto& b : batches) {
        // QVERIFY returns without a value and so cannot be used in a function that returns an int.
        // A failure is only logged here and then surfaces in the quantities a test compares.
        if (!engine.openingStock(id, m_wh, b.second, 5, 20, b.first, inDays(days)))
            qWarning() << "opening stock:" << engine.lastError();
        days += 100;
    }
    return id;
}

// The header total is summed from the lines' line_total, so header and lines agree whatever a test
// passes in. Nothing is paid and the whole amount stays due, which keeps payments out of these
// tests.
QString TstPosPharmacy::sell(const QList<QVariantMap>& lines, QString* err)
{
    double total = 0;
    for (const QVariantMap& l : lines)
        total += l.value(QStringLiteral("line_total")).toDouble();
    QVariantMap h = header(total);
    h.insert(QStringLiteral("paid"), 0);
    h.insert(QStringLiteral("payment_method"), QStringLiteral("Due"));
    return dm().createSale(h, lines, err);
}

void TstPosPharmacy::bookingTakesTwentyBaseUnits()
{
    // 2 strips at a rate of 0.1 strips per tablet: 20 tablets, first from the earlier batch.
    const int napa = medicine(QStringLiteral("Napa"), {{QStringLiteral("EARLY"), 15}, {QStringLiteral("LATE"), 30}});
    QVariantMap strips = line(napa, 2 / qMax(0.000001, 0.1), 0.25);
    // The quantity given to line() is already in base units, 2 / 0.1 = 20 tablets. These two
    // fields only add how it was sold, 2 strips at 0.1; booking must not convert the 20 a second
    // time.
    strips.insert(QStringLiteral("sale_qty"), 2);
    strips.insert(QStringLiteral("conversion_rate"), 0.1);
    QString err;
    const QString first = sell({strips}, &err);
    QVERIFY2(!first.isEmpty(), qPrintable(err));
    // The 20 tablets empty EARLY (15) and take the other 5 from LATE, leaving 30 - 5 = 25.
    QCOMPARE(batchQty(batch(QStringLiteral("EARLY"))), 0.0);
    QCOMPARE(batchQty(batch(QStringLiteral("LATE"))), 25.0);
    QCOMPARE(scalar(QStringLiteral("SELECT SUM(qty) FROM sale_line_batches WHERE sale_id=?"), {first}).toDouble(), 20.0);
    // One sale line that spans two batches gives two rows, one for each batch drawn from.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sale_line_batches WHERE sale_id=?"), {first}), 2);
    // The batch rows name the sale line they belong to.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sale_line_batches b JOIN sale_lines l ON l.id=b.sale_line_id "
                                  "WHERE b.sale_id=?"),
                   {first}),
             2);
    // Item stock falls by the same 20, from 45 to 25, and so still equals the sum of the batches.
    QCOMPARE(stockOf(napa), 25.0);

    // A batch chosen by hand is taken as chosen.
    QVariantMap chosen = line(napa, 5, 2.5);
    // Picks travel inside the line as a list of batch and quantity; here the single pick covers
    // the full 5 of the line.
    chosen.insert(QLatin1String(SaleBatchBooking::kPicksKey),
                  QVariantList{QVariantMap{{QStringLiteral("batch_id"), batch(QStringLiteral("LATE"))},
                                           {QStringLiteral("qty"), 5}}});
    QVERIFY2(!sell({chosen}, &err).isEmpty(), qPrintable(err));
    QCOMPARE(batchQty(batch(QStringLiteral("LATE"))), 20.0);
    QCOMPARE(stockOf(napa), 20.0);
    // The choice stays on this device: the sale's record for the others does not carry it.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE record_type='sale'")), 2);
    // In LIKE an underscore stands for any one character, so the pattern is slightly wider than
    // the key's text, and a count of 0 rules out the key too. The count of 2 before it shows that
    // there are payloads to search.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE payload LIKE '%_batch_picks%'")), 0);
}

void TstPosPharmacy::failedAllocationRefusesTheSale()
{
    const int napa = medicine(QStringLiteral("Napa 500"), {{QStringLiteral("N1"), 50}});
    // 3 in a batch and 5 outside give an item stock of 8. A line of 4 therefore fits the item but
    // not its batches, so it is the batch allocation that refuses it.
    const int seclo = medicine(QStringLiteral("Seclo 20"), {{QStringLiteral("S1"), 3}}, 5);
    const int sales = count(QStringLiteral("SELECT COUNT(*) FROM sales"));
    QString err;
    // Napa comes first and could be booked in full on its own. The checks below show that nothing
    // of it remains once the second line fails: no sale, no batch rows, and 50 still in N1.
    QVERIFY(sell({line(napa, 10, 2), line(seclo, 4, 7)}, &err).isEmpty());
    QVERIFY2(err.startsWith(QStringLiteral("Seclo 20: Insufficient sellable stock")), qPrintable(err));
    QVERIFY2(err.contains(QStringLiteral("old stock without batch/expiry")), qPrintable(err));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sales")), sales);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sale_line_batches")), 0);
    QCOMPARE(batchQty(batch(QStringLiteral("N1"))), 50.0);
    QCOMPARE(batchQty(batch(QStringLiteral("S1"))), 3.0);
    QCOMPARE(stockOf(napa), 50.0);
    QCOMPARE(stockOf(seclo), 8.0);

    // A hand-picked batch with too little stock names its line.
    QVariantMap picked = line(seclo, 4, 7);
    picked.insert(QLatin1String(SaleBatchBooking::kPicksKey),
                  QVariantList{QVariantMap{{QStringLiteral("batch_id"), batch(QStringLiteral("S1"))},
                                           {QStringLiteral("qty"), 4}}});
    // The refused sale left S1 at 3, so this attempt starts from the same figures and fails on the
    // pick of 4.
    QVERIFY(sell({picked}, &err).isEmpty());
    QVERIFY2(err.startsWith(QStringLiteral("Seclo 20: Batch S1 has only 3 available")), qPrintable(err));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sale_line_batches")), 0);
    QCOMPARE(stockOf(seclo), 8.0);
}

void TstPosPharmacy::failedSecondLineRefusesTheSale()
{
    // Each line alone fits the batch, both together do not (the item holds more, outside
    // any batch): the second line is refused and the first one's booking goes with it.
    const int napa = medicine(QStringLiteral("Napa"), {{QStringLiteral("N1"), 10}}, 6);
    QString err;
    // Both lines ask for 8: together 16, exactly the item's stock of 10 + 6. The batch holds 10,
    // so after the first line only 2 are left for the second.
    QVariantMap strip = line(napa, 8, 2);
    QVariantMap box = line(napa, 8, 2);
    box.insert(QStringLiteral("item_name"), QStringLiteral("Napa (box)"));
    QVERIFY(sell({strip, box}, &err).isEmpty());
    // The renamed second line would give "Napa (box):", which this prefix does not match, so the
    // refusal is expected to show the name without the line's own label.
    QVERIFY2(err.startsWith(QStringLiteral("Napa: Insufficient sellable stock")), qPrintable(err));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sale_line_batches")), 0);
    // Limited to sale movements, so that any movement of another type, such as one from filling
    // the batch, does not count.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM medicine_batch_movements WHERE movement_type='SALE'")), 0);
    QCOMPARE(batchQty(batch(QStringLiteral("N1"))), 10.0);
    QCOMPARE(stockOf(napa), 16.0);
}

void TstPosPharmacy::salesWithoutMedicineBookNothing()
{
    // No medicine_details row is added, so the sale lowers the item stock from 4 to 3 and must
    // leave both batch tables empty.
    const int kettle = stockedItem(QStringLiteral("Kettle"), 4);
    QString err;
    const QString saleId = sell({line(kettle, 1, 100)}, &err);
    QVERIFY2(!saleId.isEmpty(), qPrintable(err));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sale_line_batches")), 0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM medicine_batch_movements")), 0);
    QCOMPARE(stockOf(kettle), 3.0);
}

void TstPosPharmacy::confirmationRounds_data()
{
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<QList<int>>("buttons"); // the pharmacist's answers, in order
    QTest::addColumn<QString>("saleId");
    QTest::addColumn<bool>("declined");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QStringList>("questions");
    // One entry for each call to the sale: the codes granted so far, sorted and joined by commas,
    // with "" for none. Its length therefore also fixes the number of calls.
    QTest::addColumn<QStringList>("grantedPerCall");

    const int yes = QMessageBox::Yes;
    const int no = QMessageBox::No;
    QTest::newRow("saved at the first call") << QStringList{"S:P-1"} << QList<int>{} << "P-1" << false << ""
                                             << QStringList{} << QStringList{""};
    QTest::newRow("prescription confirmed with Yes")
        << QStringList{"CONFIRM:RX", "S:P-2"} << QList<int>{yes} << "P-2" << false << ""
        << QStringList{"A prescription is required and has been checked?"} << QStringList{"", "RX"};
    // Both codes of one answer are asked about before the sale is called again. The No discards
    // the Yes given just before it, so there is no second call and the result is declined without
    // an error text.
    QTest::newRow("No to the second of two codes ends it")
        << QStringList{"CONFIRM:RX,ANTIBIOTIC"} << QList<int>{yes, no} << "" << true << ""
        << QStringList{"A prescription is required and has been checked?", "Antibiotic sold with pharmacist approval?"}
        << QStringList{""};
    QTest::newRow("codes granted earlier travel with later calls")
        << QStringList{"CONFIRM:RX", "CONFIRM:CONTROLLED", "S:P-3"} << QList<int>{yes, yes} << "P-3" << false << ""
        << QStringList{"A prescription is required and has been checked?",
                       "Controlled medicine requirements verified?"}
        << QStringList{"", "RX", "CONTROLLED,RX"};
    QTest::newRow("an unknown code is asked as itself")
        << QStringList{"CONFIRM:COLD", "S:P-4"} << QList<int>{yes} << "P-4" << false << "" << QStringList{"COLD?"}
        << QStringList{"", "COLD"};
    QTest::newRow("a refusal is passed on")
        << QStringList{"Controlled medicine requires a named customer"} << QList<int>{} << "" << false
        << "Controlled medicine requires a named customer" << QStringList{} << QStringList{""};
    // The limit counts calls, not questions. The fourth answer, X3, is no longer put to the
    // pharmacist but named in the error, so three questions go with four calls.
    QTest::newRow("four calls asking for confirmation stop with a reason")
        << QStringList{"CONFIRM:RX", "CONFIRM:X1", "CONFIRM:X2", "CONFIRM:X3"} << QList<int>{yes, yes, yes} << ""
        << false
        << "The sale still asks for the pharmacist's confirmation (X3) after 4 attempts. Nothing was saved."
        << QStringList{"A prescription is required and has been checked?", "X1?", "X2?"}
        << QStringList{"", "RX", "RX,X1", "RX,X1,X2"};
}

void TstPosPharmacy::confirmationRounds()
{
    QFETCH(QStringList, answers);
    QFETCH(QList<int>, buttons);
    QFETCH(QString, saleId);
    QFETCH(bool, declined);
    QFETCH(QString, error);
    QFETCH(QStringList, questions);
    QFETCH(QStringList, grantedPerCall);

    // The handler has to exist before the rounds start, with its answers queued in the order the
    // questions will come, since each question takes its answer from the script.
    Dialogs::ScriptedHandler dialogs;
    for (int b : buttons)
        dialogs.answerButton(QMessageBox::StandardButton(b));
    ScriptedSale sale;
    sale.answers = answers;
    QWidget parent;
    const PosPharmacy::RoundsResult r = PosPharmacy::runConfirmationRounds(&parent, sale.call());
    QCOMPARE(r.saleId, saleId);
    QCOMPARE(r.declined, declined);
    QCOMPARE(r.error, error);

    QStringList asked;
    for (const Dialogs::Request& q : dialogs.requests(Dialogs::Kind::Question)) {
        QCOMPARE(q.title, QStringLiteral("Pharmacist confirmation"));
        QCOMPARE(q.parent.data(), &parent);
        asked << q.text;
    }
    QCOMPARE(asked, questions);
    QCOMPARE(dialogs.unanswered(), 0);
    QStringList granted;
    for (const QSet<QString>& g : sale.calls) {
        // A QSet has no fixed order, so the codes are sorted before they are joined; otherwise
        // "CONTROLLED,RX" could come out either way round.
        QStringList codes(g.begin(), g.end());
        codes.sort();
        granted << codes.join(QLatin1Char(','));
    }
    QCOMPARE(granted, grantedPerCall);
}

ORVANE_TEST_MAIN(TstPosPharmacy)
#include "tst_pospharmacy.moc"
