// Raw materials are valued by one moving average, the one a production prices its
// materials at: every reader (the balance sheet, the raw materials list, the raw stock
// report, the stock value card) reads what the ledger's rows carry, and a purchase return
// takes its goods out at what they cost on the purchase, with what the supplier allows
// beyond or short of that on the profit and loss. The sheet stands on its openings after
// every step.

#include "mfgfixture.h"
#include "support/testmain.h"

#include "data/manufacturing/mfglists.h"
#include "data/manufacturing/mfgmaterials.h"
#include "data/manufacturing/mfgproductions.h"
#include "data/manufacturing/mfgpurchases.h"
#include "data/manufacturing/mfgreports.h"
#include "data/manufacturing/mfgreturns.h"
#include "data/manufacturing/mfgstock.h"
#include "data/parties/partyledger.h"
#include "data/reports/balancesheetreads.h"
#include "data/reports/statementreads.h"
#include "support/openingswatch.h"

#include <QDate>

namespace {

using MfgFixture::addMoneyAccount;
using MfgFixture::mainBranch;

const QString kFlour = QStringLiteral("RM-FLOUR");

QString rawToday()
{
    return QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
}

QString rawPurchase(double qty, double price, int account)
{
    return MfgFixture::postPurchase({{kFlour, qty, QStringLiteral("KG"), price}}, qty * price, account,
                                    QStringLiteral("Mill Co"), rawToday());
}

// A run of the cake recipe using `qty` of flour, priced as the production dialog prices it,
// at the moving average, or at `price` when one is given.
bool rawProduction(int cake, double qty, double cakes, QString* err, double price = -1)
{
    const double average = MfgStock::movingAverageCost(AccountsFixture::dm().database(), kFlour, mainBranch());
    MfgProductions::Save s;
    s.run.date = rawToday();
    s.run.recipeCode = QStringLiteral("RCP-CAKE");
    s.run.method = QStringLiteral("percentage");
    s.run.materials = {{kFlour, qty, price < 0 ? average : price}};
    s.run.outputs = {{cake, QStringLiteral("Cake"), cakes, QStringLiteral("pcs"), 100}};
    s.finalize = true;
    return MfgProductions::save(s, nullptr, nullptr, err);
}

// The raw materials' value as each reader gives it: the sheet, the card, the list's rows
// added up, the raw stock report's.
QList<double> rawReaders()
{
    QSqlDatabase db = AccountsFixture::dm().database();
    QList<double> out;
    out << BalanceSheetReads::read(db, BalanceSheetReads::branchViewScope(), rawToday()).rawMaterialInventory
        << PartyLedger::mfgRawStockValue();
    double listed = 0;
    QSqlQuery list(db);
    if (MfgLists::run(list, MfgLists::rawMaterials(mainBranch(), QString()).rows))
        while (list.next())
            listed += list.value(QStringLiteral("stock_value")).toDouble();
    out << listed;
    double reported = 0;
    const MfgReports::Report report = MfgReports::report(QStringLiteral("stock"), mainBranch());
    QSqlQuery rows(db);
    if (MfgLists::run(rows, report.statement))
        while (rows.next())
            reported += rows.value(QStringLiteral("value")).toDouble();
    out << reported;
    return out;
}

double rawWrittenOff()
{
    const QString today = rawToday();
    return StatementReads::figures(AccountsFixture::dm().database(), today, today, StatementReads::branchViewScope())
        .writtenOff;
}

} // namespace

class TstMfgRawValue : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(AccountsFixture::setUp()); }
    void cleanupTestCase() { AccountsFixture::tearDown(); }
    void init()
    {
        QVERIFY(MfgFixture::clearManufacturing());
        MfgMaterials::Material flour;
        flour.code = kFlour;
        flour.name = QStringLiteral("Flour");
        QString err;
        QVERIFY2(MfgMaterials::save(-1, flour, nullptr, &err), qPrintable(err));
        QVERIFY(SqlTest::exec(QStringLiteral("INSERT INTO mfg_recipes (recipe_code, recipe_name, status) "
                                             "VALUES ('RCP-CAKE','Cake','Active')")));
        m_cake = AccountsFixture::dm().addItem({{QStringLiteral("name"), QStringLiteral("Cake")},
                                                {QStringLiteral("sale_price"), 50.0},
                                                {QStringLiteral("is_active"), 1}},
                                               {}, &err);
        QVERIFY2(m_cake > 0, qPrintable(err));
        m_cash = addMoneyAccount(QStringLiteral("Till"), 10000);
        QVERIFY(m_cash > 0);
    }

    // Flour 10 at 40 and 10 at 60; 2 kg of the second lot back at 60 leave at 60 (880 left,
    // not 900); one more kilogram back at 50 leaves at 60 too, the 10 it is short a loss of
    // the day; the rest used up carries what is left, and nothing more, into the cakes.
    void aReturnLeavesAtItsPurchasesCost()
    {
        OpeningsCheck::Watch openingsWatch(AccountsFixture::dm().database());
        rawPurchase(10, 40, m_cash);
        ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
        const QString second = rawPurchase(10, 60, m_cash);
        QVERIFY(!second.isEmpty());
        ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
        QString err;
        QVERIFY2(MfgReturns::save(QString(), second, QDate::currentDate(), QString(), QString(),
                                  {{kFlour, 2.0, QStringLiteral("KG"), 60.0}}, 120, QStringLiteral("Cash"), m_cash,
                                  nullptr, &err),
                 qPrintable(err));
        ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
        QCOMPARE(rawReaders(), (QList<double>{880, 880, 880, 880}));
        QCOMPARE(rawWrittenOff(), 0.0);

        QVERIFY2(MfgReturns::save(QString(), second, QDate::currentDate(), QString(), QString(),
                                  {{kFlour, 1.0, QStringLiteral("KG"), 50.0}}, 50, QStringLiteral("Cash"), m_cash,
                                  nullptr, &err),
                 qPrintable(err));
        ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
        QCOMPARE(rawReaders(), (QList<double>{820, 820, 820, 820}));
        QCOMPARE(rawWrittenOff(), 10.0);

        QVERIFY2(rawProduction(m_cake, 17, 10, &err), qPrintable(err));
        ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
        QCOMPARE(rawReaders(), (QList<double>{0, 0, 0, 0}));
        QCOMPARE(SqlTest::scalar(QStringLiteral("SELECT material_cost FROM mfg_productions")).toDouble(), 820.0);
    }

    // Flour 10 at 40; a run uses 8 (320 at 40); flour 10 at 60: the 12 kg are worth 80 +
    // 600 = 680 to every reader, and the next run is priced at 680 / 12 a kilogram.
    void everyReaderValuesByTheMovingAverage()
    {
        OpeningsCheck::Watch openingsWatch(AccountsFixture::dm().database());
        rawPurchase(10, 40, m_cash);
        ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
        QString err;
        QVERIFY2(rawProduction(m_cake, 8, 4, &err), qPrintable(err));
        ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
        QCOMPARE(SqlTest::scalar(QStringLiteral("SELECT material_cost FROM mfg_productions")).toDouble(), 320.0);
        rawPurchase(10, 60, m_cash);
        ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
        QCOMPARE(rawReaders(), (QList<double>{680, 680, 680, 680}));
        QCOMPARE(MfgStock::movingAverageCost(AccountsFixture::dm().database(), kFlour, mainBranch()), 680.0 / 12);
        QVERIFY2(rawProduction(m_cake, 12, 6, &err), qPrintable(err));
        ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
        QCOMPARE(rawReaders(), (QList<double>{0, 0, 0, 0}));
    }

    // Flour 10 at 40 and 10 at 60 (average 50); a run finalized with its 4 kg typed at 40
    // stores and issues them at 50: charged 200, 800 left on every reader.
    void aFinalizedRunIssuesAtTheAverage()
    {
        OpeningsCheck::Watch openingsWatch(AccountsFixture::dm().database());
        rawPurchase(10, 40, m_cash);
        rawPurchase(10, 60, m_cash);
        ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
        QString err;
        QVERIFY2(rawProduction(m_cake, 4, 4, &err, 40), qPrintable(err));
        ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
        QCOMPARE(SqlTest::scalar(QStringLiteral("SELECT material_cost FROM mfg_productions")).toDouble(), 200.0);
        QCOMPARE(SqlTest::scalar(QStringLiteral("SELECT unit_cost FROM mfg_production_materials")).toDouble(), 50.0);
        QCOMPARE(rawReaders(), (QList<double>{800, 800, 800, 800}));
        QCOMPARE(MfgStock::movingAverageCost(AccountsFixture::dm().database(), kFlour, mainBranch()), 50.0);
    }

private:
    int m_cake = 0;
    int m_cash = 0;
};

ORVANE_TEST_MAIN(TstMfgRawValue)
#include "tst_mfgrawvalue.moc"
