// The point-of-sale page's pharmacy side: the pharmacist's confirmation rounds of a
// pharmacy sale and the all-or-nothing batch booking of medicines sold on the general path.

#include "../data/salefixture.h"
#include "support/testmain.h"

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

    PosPharmacy::SaleCall call()
    {
        return [this](const QSet<QString>& granted, QString* err) -> QString {
            calls.append(granted);
            const QString a = answers.value(calls.size() - 1, QStringLiteral("S:late"));
            if (a.startsWith(QLatin1String("S:")))
                return a.mid(2);
            *err = a;
            return QString();
        };
    }
};

double batchQty(qint64 batchId)
{
    return scalar(QStringLiteral("SELECT SUM(qty_good) FROM batch_warehouse_stock WHERE batch_id=?"), {batchId})
        .toDouble();
}

} // namespace

class TstPosPharmacy : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_session.open()); }
    void init()
    {
        m_session.reset();
        for (const char* table : {"sale_line_batches", "medicine_batch_movements", "batch_warehouse_stock",
                                  "medicine_batch_branch_prices", "medicine_batches"})
            exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table)));
        QVERIFY(exec(QStringLiteral("INSERT INTO warehouses (code, name, branch_id, is_main) VALUES ('W-1','Main',?,1)"),
                     {m_session.biz.mainBranch}));
        m_wh = scalar(QStringLiteral("SELECT id FROM warehouses WHERE code='W-1'")).toInt();
    }
    void cleanupTestCase() { m_session.env.reset(); }

    void confirmationRounds_data();
    void confirmationRounds();
    void bookingTakesTwentyBaseUnits();
    void failedAllocationBooksNothing();
    void failedCommitBooksNothing();
    void linesWithoutQuantityBookNothing();

private:
    int medicine(const QString& name, const QList<QPair<QString, double>>& batches);
    qint64 batch(const QString& batchNo) const
    {
        return scalar(QStringLiteral("SELECT id FROM medicine_batches WHERE batch_no=?"), {batchNo}).toLongLong();
    }

    SaleSession m_session;
    int m_wh = 0;
};

int TstPosPharmacy::medicine(const QString& name, const QList<QPair<QString, double>>& batches)
{
    const int id = newItem(name);
    exec(QStringLiteral("INSERT INTO medicine_details(uuid,item_id) VALUES(?,?)"), {Pharmacy::newUuid(), id});
    Pharmacy::StockEngine engine(dm().database());
    int days = 200;
    for (const auto& b : batches) {
        if (!engine.openingStock(id, m_wh, b.second, 5, 20, b.first, inDays(days)))
            qWarning() << "opening stock:" << engine.lastError();
        days += 100;
    }
    return id;
}

void TstPosPharmacy::confirmationRounds_data()
{
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<QList<int>>("buttons"); // the pharmacist's answers, in order
    QTest::addColumn<QString>("saleId");
    QTest::addColumn<bool>("declined");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QStringList>("questions");
    QTest::addColumn<QStringList>("grantedPerCall");

    const int yes = QMessageBox::Yes;
    const int no = QMessageBox::No;
    QTest::newRow("saved at the first call") << QStringList{"S:P-1"} << QList<int>{} << "P-1" << false << ""
                                             << QStringList{} << QStringList{""};
    QTest::newRow("prescription confirmed with Yes")
        << QStringList{"CONFIRM:RX", "S:P-2"} << QList<int>{yes} << "P-2" << false << ""
        << QStringList{"A prescription is required and has been checked?"} << QStringList{"", "RX"};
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
        QStringList codes(g.begin(), g.end());
        codes.sort();
        granted << codes.join(QLatin1Char(','));
    }
    QCOMPARE(granted, grantedPerCall);
}

void TstPosPharmacy::bookingTakesTwentyBaseUnits()
{
    // 2 strips at a rate of 0.1 strips per tablet: 20 tablets, first from the earlier batch.
    const int napa = medicine(QStringLiteral("Napa"), {{QStringLiteral("EARLY"), 15}, {QStringLiteral("LATE"), 30}});
    Pharmacy::StockEngine engine(dm().database());
    const double baseQty = 2 / qMax(0.000001, 0.1);
    QString err;
    QVERIFY2(PosPharmacy::bookSaleBatches(engine, m_wh, QStringLiteral("INV-1"),
                                          {{napa, QStringLiteral("Napa"), baseQty, 0, 2.5}}, &err),
             qPrintable(err));
    QCOMPARE(batchQty(batch(QStringLiteral("EARLY"))), 0.0);
    QCOMPARE(batchQty(batch(QStringLiteral("LATE"))), 25.0);
    QCOMPARE(scalar(QStringLiteral("SELECT SUM(qty) FROM sale_line_batches WHERE sale_id='INV-1'")).toDouble(), 20.0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sale_line_batches WHERE sale_id='INV-1'")), 2);

    // A batch chosen by hand is taken as chosen.
    QVERIFY2(PosPharmacy::bookSaleBatches(engine, m_wh, QStringLiteral("INV-2"),
                                          {{napa, QStringLiteral("Napa"), 5, batch(QStringLiteral("LATE")), 2.5}},
                                          &err),
             qPrintable(err));
    QCOMPARE(batchQty(batch(QStringLiteral("LATE"))), 20.0);
}

void TstPosPharmacy::failedAllocationBooksNothing()
{
    const int napa = medicine(QStringLiteral("Napa"), {{QStringLiteral("N1"), 50}});
    const int seclo = medicine(QStringLiteral("Seclo"), {{QStringLiteral("S1"), 3}});
    Pharmacy::StockEngine engine(dm().database());
    QString err;
    QVERIFY(!PosPharmacy::bookSaleBatches(engine, m_wh, QStringLiteral("INV-9"),
                                          {{napa, QStringLiteral("Napa 500"), 10, 0, 2},
                                           {seclo, QStringLiteral("Seclo 20"), 4, 0, 7}},
                                          &err));
    QVERIFY2(err.startsWith(QStringLiteral("Seclo 20: Insufficient sellable stock")), qPrintable(err));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sale_line_batches")), 0);
    QCOMPARE(batchQty(batch(QStringLiteral("N1"))), 50.0);
    QCOMPARE(batchQty(batch(QStringLiteral("S1"))), 3.0);

    // A hand-picked batch with too little stock names its line.
    QVERIFY(!PosPharmacy::bookSaleBatches(engine, m_wh, QStringLiteral("INV-9"),
                                          {{seclo, QStringLiteral("Seclo 20"), 4, batch(QStringLiteral("S1")), 7}},
                                          &err));
    QVERIFY2(err.startsWith(QStringLiteral("Seclo 20: ")), qPrintable(err));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sale_line_batches")), 0);
}

void TstPosPharmacy::failedCommitBooksNothing()
{
    // Each line alone fits, both together do not: the second commit fails and the first
    // one's booking goes with it.
    const int napa = medicine(QStringLiteral("Napa"), {{QStringLiteral("N1"), 10}});
    Pharmacy::StockEngine engine(dm().database());
    QString err;
    QVERIFY(!PosPharmacy::bookSaleBatches(engine, m_wh, QStringLiteral("INV-7"),
                                          {{napa, QStringLiteral("Napa (strip)"), 8, 0, 2},
                                           {napa, QStringLiteral("Napa (box)"), 8, 0, 2}},
                                          &err));
    QVERIFY2(err.startsWith(QStringLiteral("Napa (box): ")), qPrintable(err));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sale_line_batches")), 0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM medicine_batch_movements WHERE ref_id='INV-7'")), 0);
    QCOMPARE(batchQty(batch(QStringLiteral("N1"))), 10.0);
}

void TstPosPharmacy::linesWithoutQuantityBookNothing()
{
    Pharmacy::StockEngine engine(dm().database());
    QString err = QStringLiteral("untouched");
    QVERIFY(PosPharmacy::bookSaleBatches(engine, m_wh, QStringLiteral("INV-5"), {}, &err));
    QVERIFY(PosPharmacy::bookSaleBatches(engine, m_wh, QStringLiteral("INV-5"),
                                         {{12345, QStringLiteral("Ghost"), 0, 0, 1}}, &err));
    QCOMPARE(err, QStringLiteral("untouched"));
}

ORVANE_TEST_MAIN(TstPosPharmacy)
#include "tst_pospharmacy.moc"
