// The finished-products view: the figures of its cards (stock state, quantities, dates,
// expiry and sale lines) and the cards the branch's completed runs make.

#include "mfgfixture.h"
#include "mfgwidgetparts.h"
#include "support/testmain.h"

#include "data/manufacturing/mfgproductions.h"
#include "data/reports/balancesheetreads.h"
#include "pages/manufacturing/manufacturingwidget.h"
#include "pages/manufacturing/mfgfinishedkit.h"
#include "ui/scripteddialogs.h"
#include "ui/uistyle.h"
#include "variant/variantservice.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>

namespace {

using MfgFinishedKit::StockState;
using MfgFixture::addMaterial;
using MfgFixture::addMovement;
using MfgFixture::mainBranch;

// A direct run of `qty` of the product from 2 KG of RM-1 at 5, finalized when asked.
bool fpRun(int product, const QString& name, double qty, bool finalize, const QString& expiry = QString())
{
    // The material costs 2 x 5 = 10 whatever `qty` is, so a run of 10 makes goods at 1 each. RM-1
    // has to exist beforehand; the tests that call this first add it with an opening of 100.
    MfgProductions::Save s;
    s.run.date = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    s.run.expiryDate = expiry;
    s.run.materials = {{QStringLiteral("RM-1"), 2.0, 5.0}};
    s.run.outputs = {{product, name, qty, QStringLiteral("PCS"), qty}};
    s.finalize = finalize;
    QString err;
    // The reason goes to the test log here, because the callers see just a bool in their QVERIFY.
    if (!MfgProductions::save(s, nullptr, nullptr, &err)) {
        qWarning().noquote() << "run:" << err;
        return false;
    }
    return true;
}

// The finished goods on today's balance sheet of the branch view.
double fpSheetGoods()
{
    // The averages are brought up to date before the sheet is read, so that the figure takes in
    // purchases and runs saved a moment ago.
    AccountsFixture::dm().recalculateChangedItemWeightedAverageCosts();
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    // This is the figure of the whole branch, not of one product. A test that wants its own goods
    // takes one reading before and one after, and subtracts.
    return BalanceSheetReads::read(AccountsFixture::dm().database(), BalanceSheetReads::branchViewScope(), today)
        .inventory;
}

// A purchase on credit of `qty` of size `size` (variant `variant`) of `item` at `cost`.
bool fpBuySize(int item, int variant, const QString& size, double qty, double cost)
{
    // The colour is fixed to White and has to agree with the variant that the caller created. The
    // line total, subtotal and total are all qty x cost, so 2 at 300 gives 600 in each.
    const QVariantMap line{{QStringLiteral("item_id"), item},
                           {QStringLiteral("item_name"), QStringLiteral("Shirt")},
                           {QStringLiteral("qty"), qty},
                           {QStringLiteral("unit_cost"), cost},
                           {QStringLiteral("line_total"), qty * cost},
                           {QStringLiteral("variant_id"), variant},
                           {QStringLiteral("variant_size"), size},
                           {QStringLiteral("variant_color"), QStringLiteral("White")}};
    // With `paid` at 0 the whole total stays owed, even though the payment method reads Cash.
    const QVariantMap header{{QStringLiteral("supplier_name"), QStringLiteral("Mill Co")},
                             {QStringLiteral("purchase_date"), QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"))},
                             {QStringLiteral("subtotal"), qty * cost},
                             {QStringLiteral("discount"), 0},
                             {QStringLiteral("total"), qty * cost},
                             {QStringLiteral("paid"), 0},
                             {QStringLiteral("payment_method"), QStringLiteral("Cash")}};
    QString err;
    // An empty return from createPurchase is the sign of failure; `err` then carries the reason.
    if (AccountsFixture::dm().createPurchase(header, {line}, &err).isEmpty()) {
        qWarning().noquote() << "purchase:" << err;
        return false;
    }
    return true;
}

// Finds cards at any depth below the page by their object name. The list is a snapshot, so it is
// fetched again after each loadSection; pointers from an earlier load should not be relied on.
QList<QFrame*> fpCards(ManufacturingWidget& page)
{
    return page.findChildren<QFrame*>(QStringLiteral("fgCard"));
}

} // namespace

// Two kinds of test live here. The table-driven ones and `texts` call the MfgFinishedKit functions
// directly with fixed input; the last two save real runs through the fixture's database and read
// the figures back from the labels of a ManufacturingWidget. Labels are found by object name or by
// their exact text, so a change of wording or name in the page breaks them.
class TstMfgFinished : public QObject
{
    Q_OBJECT

private slots:
    // When this fails, Qt Test runs none of the test functions, so they can take the database as
    // open.
    void initTestCase() { QVERIFY(AccountsFixture::setUp()); }
    void cleanupTestCase() { AccountsFixture::tearDown(); }
    // Runs before every test function and every data row, so runs saved by one test do not add
    // cards or quantities to the next.
    void init() { QVERIFY(MfgFixture::clearManufacturing()); }

    void stockState_data()
    {
        QTest::addColumn<double>("available");
        QTest::addColumn<double>("produced");
        // The enum travels as an int, which QFETCH and QCOMPARE handle without a metatype being
        // registered for it.
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("percent");
        // The limit belongs to Low: 20 / 100 is exactly 0.2.
        QTest::newRow("exactly a fifth is low") << 20.0 << 100.0 << int(StockState::Low) << 20;
        // The state is judged on the unrounded share while the percent is a whole number, so 20%
        // can appear with either Low or In.
        QTest::newRow("above a fifth") << 20.001 << 100.0 << int(StockState::In) << 20;
        // A remainder this small counts as nothing left, which keeps rounding residue of
        // fractional quantities from showing as stock.
        QTest::newRow("a millionth is out") << 0.000001 << 100.0 << int(StockState::Out) << 0;
        QTest::newRow("negative stock") << -3.0 << 10.0 << int(StockState::Out) << 0;
        // With nothing produced there is no share to divide out: the percent is 0, yet the 5 in
        // hand still make it In.
        QTest::newRow("nothing made, some stock") << 5.0 << 0.0 << int(StockState::In) << 0;
        // 150 of 100 would be 150%; the percent is capped at 100.
        QTest::newRow("more than made") << 150.0 << 100.0 << int(StockState::In) << 100;
    }

    void stockState()
    {
        QFETCH(double, available);
        QFETCH(double, produced);
        QFETCH(int, state);
        QFETCH(int, percent);
        QCOMPARE(int(MfgFinishedKit::stockState(available, produced)), state);
        QCOMPARE(MfgFinishedKit::stockPercent(available, produced), percent);
    }

    void expiry_data()
    {
        QTest::addColumn<int>("days");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("colour");
        QTest::addColumn<bool>("near");
        // The thirtieth day still counts as near and the next one does not; the colour changes at
        // the same point.
        QTest::newRow("30 days") << 30 << "In 30 days" << "#B45309" << true;
        QTest::newRow("31 days") << 31 << "In 31 days" << "#047857" << false;
        QTest::newRow("tomorrow") << 1 << "In 1 day" << "#B45309" << true;
        // The day of expiry already has the red of expired goods, though its text is not yet
        // "Expired".
        QTest::newRow("today") << 0 << "Expires today" << "#B91C1C" << true;
        // Goods past their date stay in the near-expiry group, so a negative number of days must
        // not drop out of it.
        QTest::newRow("yesterday") << -1 << "Expired 1 day ago" << "#B91C1C" << true;
        QTest::newRow("three days ago") << -3 << "Expired 3 days ago" << "#B91C1C" << true;
    }

    void expiry()
    {
        QFETCH(int, days);
        QFETCH(QString, line);
        QFETCH(QString, colour);
        QFETCH(bool, near);
        // A fixed day keeps the rows independent of the clock. Adding 30 days gives 2025-04-04, so
        // the count also crosses a month end.
        const QDate today(2025, 3, 5);
        const QString date = today.addDays(days).toString(QStringLiteral("yyyy-MM-dd"));
        QString shownColour;
        // expiryLine fills `shownColour` as well as returning the text, so the colour can be
        // compared only after this call.
        QCOMPARE(MfgFinishedKit::expiryLine(date, today, &shownColour), line);
        QCOMPARE(shownColour, colour);
        QCOMPARE(MfgFinishedKit::nearExpiry(date, today), near);
    }

    void texts()
    {
        QCOMPARE(MfgFinishedKit::quantityText(1234.5), QStringLiteral("1,234.5"));
        QCOMPARE(MfgFinishedKit::quantityText(12), QStringLiteral("12"));
        QCOMPARE(MfgFinishedKit::quantityText(0.125), QStringLiteral("0.125"));
        // A time after the date is ignored; text that is no date gives a dash instead.
        QCOMPARE(MfgFinishedKit::dateText(QStringLiteral("2025-03-05 10:00")), QStringLiteral("05 Mar 2025"));
        QCOMPARE(MfgFinishedKit::dateText(QStringLiteral("soon")), QStringLiteral("—"));
        QString colour;
        QCOMPARE(MfgFinishedKit::expiryLine(QString(), QDate(2025, 1, 1), &colour), QStringLiteral("No expiry set"));
        // The percent is the margin on the sale price, not the markup on cost: (50 - 40) / 50 =
        // 20%, where the markup would be 25%. Likewise (40 - 50) / 40 = -25% below.
        QCOMPARE(MfgFinishedKit::saleLine(50, 40, QStringLiteral("S50")), QStringLiteral("Sale S50 • +20.0%"));
        QCOMPARE(MfgFinishedKit::saleLine(40, 50, QStringLiteral("S40")), QStringLiteral("Sale S40 • -25.0%"));
        // Without a cost the margin is left out instead of showing 100%; without a sale price the
        // whole line is empty.
        QCOMPARE(MfgFinishedKit::saleLine(40, 0, QStringLiteral("S40")), QStringLiteral("Sale S40"));
        QCOMPARE(MfgFinishedKit::saleLine(0, 10, QStringLiteral("S0")), QString());
    }

    // A finalized run makes a card with its figures and its history; a Draft counts
    // nowhere; the product recorded under a second name is still one card; a search that
    // matches nothing says so.
    void cardShowsTheRun()
    {
        QVERIFY(addMaterial(QStringLiteral("RM-1"), QStringLiteral("Cotton")));
        QVERIFY(addMovement(QStringLiteral("RM-1"), QStringLiteral("Opening"), 100, 0, 5));
        const int shirt = MfgFixture::addProduct(QStringLiteral("Shirt"));
        // Counted from the real date, since the page is given no day of its own to work from.
        // Thirty days is the last value that is still near, so the card also counts in the
        // near-expiry figure below.
        const QString expiry = QDate::currentDate().addDays(30).toString(QStringLiteral("yyyy-MM-dd"));
        QVERIFY(fpRun(shirt, QStringLiteral("Shirt"), 10, true, expiry));
        // Were this draft counted, the card would show 109 PCS and 2 batches.
        QVERIFY(fpRun(shirt, QStringLiteral("Shirt"), 99, false));

        ManufacturingWidget page;
        page.loadSection(QStringLiteral("finished"));
        QList<QFrame*> cards = fpCards(page);
        QCOMPARE(cards.size(), 1);
        QFrame* card = cards.first();
        QCOMPARE(card->findChild<QLabel*>(QStringLiteral("fgName"))->text(), QStringLiteral("Shirt"));
        QCOMPARE(card->findChild<QLabel*>(QStringLiteral("fgBadge"))->text(), QStringLiteral("● In Stock"));
        QStringList texts;
        for (const QLabel* l : card->findChildren<QLabel*>())
            texts << l->text();
        // These figures are looked for among all the card's label texts; on failure the joined
        // list shows what the card really said.
        QVERIFY2(texts.contains(QStringLiteral("10 PCS")), qPrintable(texts.join(QLatin1Char('|'))));
        QVERIFY(texts.contains(QStringLiteral("10 of 10 left  (100%)")));
        QVERIFY(texts.contains(QStringLiteral("In 30 days")));
        QVERIFY(texts.contains(QStringLiteral("1 batch")));
        QCOMPARE(page.findChild<QLabel*>(QStringLiteral("mfgCount"))->text(), QStringLiteral("1"));
        // The five strip figures share one object name and are told apart by position, so
        // reordering the strip changes what index 3 and index 4 mean.
        const QList<QLabel*> kpis = page.findChildren<QLabel*>(QStringLiteral("fgKpiValue"));
        QCOMPARE(kpis.size(), 5);
        QCOMPARE(kpis.at(3)->text(), QStringLiteral("1")); // near expiry

        auto* details = card->findChild<QPushButton*>(QStringLiteral("fgDetails"));
        details->click();
        QCOMPARE(details->text(), QStringLiteral("Hide  ▴"));
        QStringList panel;
        for (const QLabel* l : card->findChild<QFrame*>(QStringLiteral("fgDetail"))->findChildren<QLabel*>())
            panel << l->text();
        // The query yields a single production number because the other run is still a draft; a
        // second completed run at this point would change the text compared.
        QVERIFY2(panel.contains(MfgFixture::rowsOf(QStringLiteral("SELECT production_no FROM mfg_productions WHERE "
                                                                 "status='Completed'"))),
                 qPrintable(panel.join(QLatin1Char('|'))));
        details->click();
        QCOMPARE(details->text(), QStringLiteral("Details  ▾"));

        // The same product made under another name: one card, its stock counted once.
        QVERIFY(fpRun(shirt, QStringLiteral("Shirt (blue)"), 5, true));
        page.loadSection(QStringLiteral("finished"));
        cards = fpCards(page);
        QCOMPARE(cards.size(), 1);
        QCOMPARE(cards.first()->findChild<QLabel*>(QStringLiteral("fgName"))->text(), QStringLiteral("Shirt (blue)"));

        // The search matches the name in any case, the id as text and the unit.
        for (const QString& text : {QStringLiteral("BLUE"), QString::number(shirt), QStringLiteral("pcs")}) {
            // The section is loaded again after the text is set, so that the cards counted are
            // those of the new search.
            page.findChild<QLineEdit*>(QStringLiteral("mfgSearch"))->setText(text);
            page.loadSection(QStringLiteral("finished"));
            QVERIFY2(fpCards(page).size() == 1, qPrintable(text));
        }
        page.findChild<QLineEdit*>(QStringLiteral("mfgSearch"))->setText(QStringLiteral("zzz"));
        page.loadSection(QStringLiteral("finished"));
        QCOMPARE(fpCards(page).size(), 0);
        QCOMPARE(page.findChild<QLabel*>(QStringLiteral("fgEmptyTitle"))->text(), QStringLiteral("No matching product"));
    }

    // A product kept by size: 2 M bought at 300 and 2 L at 500, then 10 made at 1 each. Its
    // stock is worth what the balance sheet says, each size at its own cost, on the card's
    // tile and the strip alike, and one unit that over the 14.
    void theStockIsValuedAsTheSheetDoes()
    {
        QVERIFY(addMaterial(QStringLiteral("RM-1"), QStringLiteral("Cotton")));
        QVERIFY(addMovement(QStringLiteral("RM-1"), QStringLiteral("Opening"), 100, 0, 5));
        // Read before the shirt exists, so goods already on the branch's sheet drop out of
        // `worth`.
        const double before = fpSheetGoods();
        const int shirt = MfgFixture::addProduct(QStringLiteral("Shirt"));
        QVERIFY(shirt > 0);
        Variant::VariantService& sizes = Variant::VariantService::instance();
        QString err;
        for (const auto& [name, cost] : {std::pair{"M", 300.0}, std::pair{"L", 500.0}}) {
            // The variant's own purchase price is 0, so 300 and 500 enter through the purchases
            // alone.
            const int id = sizes.addVariant({{QStringLiteral("item_id"), shirt},
                                             {QStringLiteral("size"), QString::fromLatin1(name)},
                                             {QStringLiteral("color"), QStringLiteral("White")},
                                             {QStringLiteral("purchase_price"), 0},
                                             {QStringLiteral("sale_price"), 700}},
                                            &err);
            QVERIFY2(id > 0, qPrintable(err));
            QVERIFY(fpBuySize(shirt, id, QString::fromLatin1(name), 2, cost));
        }
        QVERIFY(fpRun(shirt, QStringLiteral("Shirt"), 10, true));
        const double worth = fpSheetGoods() - before;
        // The purchases come to 2 x 300 + 2 x 500 = 1,600 and the run adds 10 x 1, about 1,610 in
        // all. Anything not above 1,600 would mean that the made goods are missing from the sheet,
        // and the comparisons below would prove little.
        QVERIFY2(worth > 1600, qPrintable(QString::number(worth)));

        ManufacturingWidget page;
        page.loadSection(QStringLiteral("finished"));
        const QList<QFrame*> cards = fpCards(page);
        QCOMPARE(cards.size(), 1);
        QStringList texts;
        for (const QLabel* l : cards.first()->findChildren<QLabel*>())
            texts << l->text();
        // Compared as formatted money, so the two agree to the precision the user sees.
        QVERIFY2(texts.contains(UiStyle::money(worth)), qPrintable(UiStyle::money(worth) + QLatin1Char('|') + texts.join(QLatin1Char('|'))));
        // 14 is 2 M + 2 L + 10 made; with about 1,610 in all, one unit comes to about 115.
        QVERIFY2(texts.contains(UiStyle::money(worth / 14)), qPrintable(texts.join(QLatin1Char('|'))));
        const QList<QLabel*> kpis = page.findChildren<QLabel*>(QStringLiteral("fgKpiValue"));
        QCOMPARE(kpis.size(), 5);
        QCOMPARE(kpis.at(4)->text(), UiStyle::money(worth));
    }
};

// The class is declared in a .cpp, so its moc output has to be included here, after the class;
// without it the Q_OBJECT members would have no definitions.
ORVANE_TEST_MAIN(TstMfgFinished)
#include "tst_mfgfinished.moc"
