// The books of a production run: its goods come into stock at what the run cost (materials,
// labour and others), the materials leave the raw stock and the others cost its account on
// the run's day, and the labour, the work of the shop's own people, is taken off the day's
// costs while the goods carry it. The sheet stands on its openings on every day of the
// watch after every step, a run entered for yesterday included, and the profit and loss,
// the Business Summary and its days read the labour alike.

#include "mfgfixture.h"
#include "support/testmain.h"

#include "data/manufacturing/mfgmaterials.h"
#include "data/manufacturing/mfgproductions.h"
#include "data/reports/businesssummaryreads.h"
#include "data/reports/statementreads.h"
#include "support/openingswatch.h"

#include <QDate>

namespace {

using MfgFixture::addMoneyAccount;

QString booksDay(int ago)
{
    return QDate::currentDate().addDays(-ago).toString(QStringLiteral("yyyy-MM-dd"));
}

StatementReads::Figures booksFigures(int ago)
{
    return StatementReads::figures(AccountsFixture::dm().database(), booksDay(ago), booksDay(ago),
                                   StatementReads::branchViewScope());
}

// The Business Summary's profit of the day `ago` days back, as its days list it.
double booksSummaryDay(int ago)
{
    const BusinessSummaryReads::Summary s = BusinessSummaryReads::readFigures(
        AccountsFixture::dm().database(), booksDay(ago), booksDay(ago), BusinessSummaryReads::branchViewScope());
    double profit = 0;
    for (const BusinessSummaryReads::TrendDay& t : s.trend)
        profit += t.profit;
    return profit;
}

} // namespace

class TstMfgRunBooks : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(AccountsFixture::setUp()); }
    void cleanupTestCase() { AccountsFixture::tearDown(); }
    void init()
    {
        QVERIFY(MfgFixture::clearManufacturing());
        m_till = addMoneyAccount(QStringLiteral("Till"), 10000);
        QVERIFY(m_till > 0);
        MfgMaterials::Material flour;
        flour.code = QStringLiteral("RM-F");
        flour.name = QStringLiteral("Flour");
        QString err;
        QVERIFY2(MfgMaterials::save(-1, flour, nullptr, &err), qPrintable(err));
        QVERIFY(SqlTest::exec(QStringLiteral("INSERT INTO mfg_recipes (recipe_code, recipe_name, status) "
                                             "VALUES ('RCP-CAKE','Cake','Active')")));
        m_cake = MfgFixture::addProduct(QStringLiteral("Cake"));
        QVERIFY(m_cake > 0);
    }

    // Flour 10 kg at 40 bought two days ago; yesterday a run of 4 cakes from 2 kg (80) with
    // 10 of labour and 6 of others paid from the till: 96, 24 a cake. Yesterday the cakes
    // are worth 96 against 80 of flour and 6 of money: the 10 of labour is off yesterday's
    // costs (net profit 10), on every reader. Reversed, the run leaves nothing.
    void theLabourIsCarriedByTheGoods()
    {
        QSqlDatabase db = AccountsFixture::dm().database();
        OpeningsCheck::Watch watch(db, QDate::currentDate().addDays(-2), QDate::currentDate());
        QVERIFY(!MfgFixture::postPurchase({{QStringLiteral("RM-F"), 10, QStringLiteral("KG"), 40}}, 400, m_till,
                                          QStringLiteral("Mill Co"), booksDay(2))
                     .isEmpty());
        ORVANE_VERIFY_SHEET_STANDS(watch);

        MfgProductions::Save s;
        s.run.date = booksDay(1);
        s.run.recipeCode = QStringLiteral("RCP-CAKE");
        s.run.labourCost = 10;
        s.run.otherCost = 6;
        s.run.otherCostMethod = QStringLiteral("Cash");
        s.run.otherCostAccountId = m_till;
        s.run.materials = {{QStringLiteral("RM-F"), 2, 40}};
        s.run.outputs = {{m_cake, QStringLiteral("Cake"), 4, QStringLiteral("pcs"), 100}};
        s.finalize = true;
        int run = 0;
        QString err;
        QVERIFY2(MfgProductions::save(s, &run, nullptr, &err), qPrintable(err));
        ORVANE_VERIFY_SHEET_STANDS(watch);

        const StatementReads::Figures yesterday = booksFigures(1);
        QCOMPARE(yesterday.operatingExpense(), -10.0);
        QCOMPARE(yesterday.netProfit(), 10.0);
        QCOMPARE(booksSummaryDay(1), 10.0);
        QCOMPARE(booksFigures(0).netProfit(), 0.0);

        QVERIFY2(MfgProductions::reverse(run, &err), qPrintable(err));
        ORVANE_VERIFY_SHEET_STANDS(watch);
        QCOMPARE(booksFigures(1).netProfit(), 0.0);
        QCOMPARE(booksSummaryDay(1), 0.0);
    }

    // Yesterday a run of 4 good cakes and 1 burnt from 2 kg of flour (80): the 4 carry the
    // whole 80, 20 a cake, the burnt one's share with them, so it is no loss of the day as
    // well: it is a cost when the cakes are sold.
    void aRejectIsCarriedByTheGoodOnes()
    {
        QSqlDatabase db = AccountsFixture::dm().database();
        QVERIFY(!MfgFixture::postPurchase({{QStringLiteral("RM-F"), 10, QStringLiteral("KG"), 40}}, 400, m_till,
                                          QStringLiteral("Mill Co"), booksDay(2))
                     .isEmpty());
        OpeningsCheck::Watch watch(db, QDate::currentDate().addDays(-2), QDate::currentDate());
        MfgProductions::Save s;
        s.run.date = booksDay(1);
        s.run.recipeCode = QStringLiteral("RCP-CAKE");
        s.run.rejectedQty = 1;
        s.run.materials = {{QStringLiteral("RM-F"), 2, 40}};
        s.run.outputs = {{m_cake, QStringLiteral("Cake"), 4, QStringLiteral("pcs"), 100}};
        s.finalize = true;
        QString err;
        QVERIFY2(MfgProductions::save(s, nullptr, nullptr, &err), qPrintable(err));
        ORVANE_VERIFY_SHEET_STANDS(watch);
        QCOMPARE(SqlTest::scalar(QStringLiteral("SELECT unit_cost FROM mfg_productions")).toDouble(), 20.0);
        QCOMPARE(booksFigures(1).productCost(), 0.0);
        QCOMPARE(booksFigures(1).netProfit(), 0.0);
        QCOMPARE(booksSummaryDay(1), 0.0);
    }

private:
    int m_till = 0;
    int m_cake = 0;
};

ORVANE_TEST_MAIN(TstMfgRunBooks)
#include "tst_mfgrunbooks.moc"
