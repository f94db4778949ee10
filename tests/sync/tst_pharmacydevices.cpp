// A pharmacy on two devices of one shop, the owner's and her cashier's, on the local stand-in:
// the owner buys Napa in two dated batches (5 at 10 in NA-1, first to expire, and 5 at 14 in
// NA-2) and the cashier signs in on a fresh device. Her batches, her sales and their returns
// are read the same on both devices: the medicine's stock as the product list shows it, each
// batch as the Batch & Expiry page lists it, the Pharmacy Dashboard's cards and the Expired
// Stock report; an oversold batch is listed in Settings > Sync on both.

#include "shoptill.h"
#include "support/cloudstandin.h"
#include "support/testmain.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

class TestPharmacyDevices : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void aPulledBatchMovementCountsOnce_data();
    void aPulledBatchMovementCountsOnce();
    void filesHoldingTheLastReleasesLogRowsAreMended();
    void theCashiersFirstSaleTakesItsBatches_data();
    void theCashiersFirstSaleTakesItsBatches();
    void aSaleBeforeItsBatchesArriveWaitsWithAClearWord();
    void recordsPulledBeforeTheirMedicineAreNeverDropped();
    void theRestorePauseStopsThePharmacySync();
    void anOversoldBatchIsListedOnBothDevices();
    void anOversoldBatchCheckedOnOneDeviceIsCheckedOnEvery();
    void aBatchOversoldApartAndTakenBackReadsAlikeOnBothDevices();
    void aReturnMadeJustAfterAStartReachesTheOtherDevice();
    void aReturnOfTheCashiersSaleIsBookedAlikeOnBothDevices_data();
    void aReturnOfTheCashiersSaleIsBookedAlikeOnBothDevices();
    void anExpiryExchangesPoolIsOnEveryDevicesReport();
    void anExchangeReadBackWhereItWasMadeCountsOnce();
    void aCashiersExpiryExchangeReachesEveryDevice();
    void twoReturnsOfOneSaleApartAreOneMeeting_data();
    void twoReturnsOfOneSaleApartAreOneMeeting();
    void anOversoldBatchLeavesTheStockItsSalesLeft_data();
    void anOversoldBatchLeavesTheStockItsSalesLeft();
    void anOversoldBatchHasOneValueInEveryReader();
    void twoReturnsOfOneSaleApartWithinItKeepEachBatchLineBound_data();
    void twoReturnsOfOneSaleApartWithinItKeepEachBatchLineBound();
    void aSaleTakenBackAtTheOwnersTwoCountersApartKeepsTheBooks();
    void warehousesSwitchedOffTakeTheBatchesToTheMainStore();

private:
    bool start(QString* error);
    // The owner's shop with Napa bought, and her cashier signed in on a fresh device after
    // the owner's sync (nothing pulled by the cashier's pharmacy yet when `pharmacyPull` is
    // false, else after one pharmacy Sync Now).
    bool openShop(bool pharmacyPull, QString* error);
    bool run(ShopTill& device, const QStringList& commands, QString* error);
    // The owner's second device, signed in, after a pharmacy Sync Now and a Sync Now.
    bool startSecondOwnerDevice(QString* error);
    // `sold` of Napa sold and taken back whole on two devices apart (the owner's and the
    // cashier's, or the owner's two), and what every device then reads.
    void takenBackApartWithinTheSale(bool ownersDevices, int sold, const QString& ownerReturn, const QString& otherReturn,
                                     bool ownerFirst, const QString& stock, const QString& profit);
    // Every device's Sync Now and pharmacy Sync Now, in turn, twice over.
    bool syncAll(QString* error);
    QString answer(ShopTill& device, const QString& command);

    std::unique_ptr<CloudStandin> m_standin;
    std::unique_ptr<QTemporaryDir> m_folders;
    std::unique_ptr<ShopTill> m_owner;
    std::unique_ptr<ShopTill> m_cashier;
    std::unique_ptr<ShopTill> m_second;
};

namespace {

bool isOk(const QString& answer)
{
    return answer.startsWith(QLatin1String("OK "));
}

// Commands and the answer each device must give to each.
using Reads = QList<QPair<QString, QString>>;

// The first answer of a device that is not the one it must give, empty when all are.
QString firstMisread(const QList<ShopTill*>& devices, const Reads& reads)
{
    for (ShopTill* device : devices) {
        for (const auto& [command, expected] : reads) {
            const QString said = device->ask(command);
            if (said != expected)
                return QStringLiteral("%1 %2: %3, not %4; ").arg(device->name, command, said, expected);
        }
    }
    return {};
}

// A whole Sync Now: it held, nothing waits and nothing was parked.
bool wholeSync(const QString& answer)
{
    return answer.section(QLatin1Char(' '), 2, 4) == QLatin1String("1 0 0");
}

} // namespace

void TestPharmacyDevices::init()
{
    m_standin = std::make_unique<CloudStandin>(cloudStandinProgram());
    QVERIFY2(m_standin->start(), qPrintable(m_standin->errorString()));
    m_folders = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folders->isValid());
}

void TestPharmacyDevices::cleanup()
{
    m_second.reset();
    m_cashier.reset();
    m_owner.reset();
    m_standin.reset();
    m_folders.reset();
}

bool TestPharmacyDevices::start(QString* error)
{
    m_owner = std::make_unique<ShopTill>(m_standin->baseUrl(), m_folders->filePath(QStringLiteral("owner")),
                                         QStringLiteral("owner"));
    m_cashier = std::make_unique<ShopTill>(m_standin->baseUrl(), m_folders->filePath(QStringLiteral("cashier")),
                                           QStringLiteral("cashier"));
    return m_owner->start(error) && m_cashier->start(error);
}

bool TestPharmacyDevices::run(ShopTill& device, const QStringList& commands, QString* error)
{
    for (const QString& command : commands) {
        const QString said = device.ask(command, error);
        const bool sync = command == QLatin1String("sync");
        if (sync ? !wholeSync(said) : !isOk(said)) {
            *error = QStringLiteral("%1 %2: %3 %4").arg(device.name, command, said, *error);
            return false;
        }
    }
    return true;
}

bool TestPharmacyDevices::startSecondOwnerDevice(QString* error)
{
    m_second = std::make_unique<ShopTill>(m_standin->baseUrl(), m_folders->filePath(QStringLiteral("second")),
                                          QStringLiteral("second"));
    return m_second->start(error)
        && run(*m_second, {QStringLiteral("signin owner@pharmacy.test password1"), QStringLiteral("phsync"), QStringLiteral("sync")},
               error);
}

QString TestPharmacyDevices::answer(ShopTill& device, const QString& command)
{
    return device.ask(command);
}

bool TestPharmacyDevices::openShop(bool pharmacyPull, QString* error)
{
    if (!start(error))
        return false;
    if (!run(*m_owner,
             {QStringLiteral("setup owner@pharmacy.test password1 Napa_Pharmacy 01711000000 Mirpur_Road en Pharmacy"),
              QStringLiteral("stock"), QStringLiteral("newmedicine NAPA 20"), QStringLiteral("phbuy NAPA NA-1 5 10 200"),
              QStringLiteral("phbuy NAPA NA-2 5 14 400"), QStringLiteral("hire cashier@pharmacy.test password1 cashier rina"),
              QStringLiteral("sync"), QStringLiteral("phsync")},
             error))
        return false;
    if (!run(*m_cashier, {QStringLiteral("signin cashier@pharmacy.test password1")}, error))
        return false;
    return !pharmacyPull || run(*m_cashier, {QStringLiteral("phsync"), QStringLiteral("sync")}, error);
}

bool TestPharmacyDevices::syncAll(QString* error)
{
    for (int round = 0; round < 2; ++round) {
        for (ShopTill* device : {m_cashier.get(), m_second.get(), m_owner.get()}) {
            if (device && !run(*device, {QStringLiteral("sync"), QStringLiteral("phsync")}, error))
                return false;
        }
    }
    return true;
}

// The cashier's pharmacy pull applies the owner's two purchases; nothing of it comes back to
// the owner as stock of its own. Her sale of 7 leaves NA-1 empty and 3 in NA-2, on both
// devices (and on the owner's second device, in its own row).
void TestPharmacyDevices::aPulledBatchMovementCountsOnce_data()
{
    QTest::addColumn<bool>("secondOwnerDevice");
    QTest::newRow("the owner and her cashier") << false;
    QTest::newRow("with the owner's second device") << true;
}

void TestPharmacyDevices::aPulledBatchMovementCountsOnce()
{
    QFETCH(bool, secondOwnerDevice);
    QString error;
    QVERIFY2(openShop(true, &error), qPrintable(error));
    if (secondOwnerDevice) {
        QVERIFY2(startSecondOwnerDevice(&error), qPrintable(error));
    }
    QVERIFY2(syncAll(&error), qPrintable(error));
    const QString bought = QStringLiteral("OK medstock 10.00 NA-1=5.00/0.00,NA-2=5.00/0.00");
    QList<ShopTill*> devices{m_owner.get(), m_cashier.get()};
    if (m_second)
        devices << m_second.get();
    for (ShopTill* device : std::as_const(devices)) {
        QCOMPARE(answer(*device, QStringLiteral("medstock NAPA")), bought);
        QCOMPARE(answer(*device, QStringLiteral("stockcheck")), QStringLiteral("OK stockcheck 0 -"));
    }

    QVERIFY2(isOk(answer(*m_cashier, QStringLiteral("sellmedicine NAPA 7 CUS-1"))), "the cashier's sale");
    QVERIFY2(syncAll(&error), qPrintable(error));
    for (ShopTill* device : std::as_const(devices)) {
        QCOMPARE(answer(*device, QStringLiteral("medstock NAPA")), QStringLiteral("OK medstock 3.00 NA-2=3.00/0.00"));
        QCOMPARE(answer(*device, QStringLiteral("stockcheck")), QStringLiteral("OK stockcheck 0 -"));
    }
    // A later sale is a sale of the batch stock left, on any device.
    QVERIFY2(isOk(answer(*devices.last(), QStringLiteral("sellmedicine NAPA 3 CUS-1"))), "the last three");
    QVERIFY2(syncAll(&error), qPrintable(error));
    for (ShopTill* device : std::as_const(devices))
        QCOMPARE(answer(*device, QStringLiteral("medstock NAPA")), QStringLiteral("OK medstock 0.00"));
}

// A file the last release left holds a log row of the product for each batch movement its
// pharmacy pull applied (the owner's two purchases and her damage of 2 of NA-2), and the
// other devices pulled those rows as stock of their own. This release takes them out, on
// every device, and the stock is what the documents and the damage moved: 8, not 16.
void TestPharmacyDevices::filesHoldingTheLastReleasesLogRowsAreMended()
{
    QString error;
    QVERIFY2(openShop(true, &error), qPrintable(error));
    QVERIFY2(run(*m_owner, {QStringLiteral("phdamage NAPA NA-2 2"), QStringLiteral("sync")}, &error), qPrintable(error));
    QVERIFY2(run(*m_cashier, {QStringLiteral("sync")}, &error), qPrintable(error));
    QCOMPARE(answer(*m_cashier, QStringLiteral("lastreleasemirrors")), QStringLiteral("OK lastreleasemirrors 3"));
    QCOMPARE(answer(*m_owner, QStringLiteral("lastreleasemirrors")), QStringLiteral("OK lastreleasemirrors 0"));
    QVERIFY2(run(*m_cashier, {QStringLiteral("sync")}, &error), qPrintable(error));
    QVERIFY2(run(*m_owner, {QStringLiteral("sync")}, &error), qPrintable(error));
    const QString logRows = QStringLiteral("rows SELECT COUNT(*) FROM stock_movements WHERE note LIKE '% | Batch % | %'");
    QVERIFY2(answer(*m_owner, logRows) != QLatin1String("ROWS [\"1\"]"), "the cashier's copies reached the owner");

    // Both devices start this release.
    for (ShopTill* device : {m_owner.get(), m_cashier.get()}) {
        device->stop();
        QVERIFY2(device->start(&error), qPrintable(error));
        QVERIFY2(isOk(answer(*device, QStringLiteral("restore"))), qPrintable(device->name));
    }
    QVERIFY2(syncAll(&error), qPrintable(error));
    for (ShopTill* device : {m_owner.get(), m_cashier.get()}) {
        QCOMPARE(answer(*device, QStringLiteral("medstock NAPA")), QStringLiteral("OK medstock 8.00 NA-1=5.00/0.00,NA-2=3.00/2.00"));
        QCOMPARE(answer(*device, QStringLiteral("stockcheck")), QStringLiteral("OK stockcheck 0 -"));
        // The damage's own row, from the owner's device.
        QCOMPARE(answer(*device, logRows), QStringLiteral("ROWS [\"1\"]"));
    }
    // And a sale moves it by what it sold.
    QVERIFY2(isOk(answer(*m_cashier, QStringLiteral("sellmedicine NAPA 7 CUS-1"))), "the cashier's sale");
    QVERIFY2(syncAll(&error), qPrintable(error));
    for (ShopTill* device : {m_owner.get(), m_cashier.get()})
        QCOMPARE(answer(*device, QStringLiteral("medstock NAPA")), QStringLiteral("OK medstock 1.00 NA-2=1.00/2.00"));
}

// A sale made right after signing in (the session's first sync is all the device did), or
// right after the owner added a medicine, is a sale of the medicine's batches: first to
// expire first, costed by them (5 at 10 and 2 at 14 is 78), on both devices.
void TestPharmacyDevices::theCashiersFirstSaleTakesItsBatches_data()
{
    QTest::addColumn<bool>("medicineAddedLater");
    QTest::newRow("right after signing in") << false;
    QTest::newRow("right after the owner added it") << true;
}

void TestPharmacyDevices::theCashiersFirstSaleTakesItsBatches()
{
    QFETCH(bool, medicineAddedLater);
    QString error;
    QVERIFY2(openShop(false, &error), qPrintable(error));
    QString sku = QStringLiteral("NAPA");
    if (medicineAddedLater) {
        sku = QStringLiteral("ACE");
        QVERIFY2(run(*m_owner,
                     {QStringLiteral("newmedicine ACE 20"), QStringLiteral("phbuy ACE AC-1 5 10 200"),
                      QStringLiteral("phbuy ACE AC-2 5 14 400"), QStringLiteral("sync")},
                     &error),
                 qPrintable(error));
        QVERIFY2(run(*m_cashier, {QStringLiteral("sync")}, &error), qPrintable(error));
    }
    const QString sale = answer(*m_cashier, QStringLiteral("sellmedicine %1 7 CUS-1").arg(sku));
    QVERIFY2(isOk(sale), qPrintable(sale));
    const QString saleId = sale.section(QLatin1Char(' '), 2, 2);
    QCOMPARE(answer(*m_cashier, QStringLiteral("rows SELECT printf('%.2f',SUM(qty)),printf('%.2f',SUM(qty*unit_cost)) "
                                               "FROM sale_line_batches WHERE sale_id='%1'")
                                    .arg(saleId)),
             QStringLiteral("ROWS [\"7.00|78.00\"]"));
    QVERIFY2(syncAll(&error), qPrintable(error));
    const QString batch = sku.left(2);
    for (ShopTill* device : {m_owner.get(), m_cashier.get()}) {
        QCOMPARE(answer(*device, QStringLiteral("medstock ") + sku),
                 QStringLiteral("OK medstock 3.00 %1-2=3.00/0.00").arg(batch));
        QCOMPARE(answer(*device, QStringLiteral("rows SELECT printf('%.2f',unit_cost*qty) FROM sale_lines WHERE "
                                                "sale_id='%1'")
                                     .arg(saleId)),
                 QStringLiteral("ROWS [\"78.00\"]"));
    }
}

// The cashier's device holds the medicine and its stock, but the pharmacy's sync cannot reach
// the server: a sale of it is refused, saying its batches have not come yet (never taken
// as a plain product, nor from old stock); once they are here it sells from them.
void TestPharmacyDevices::aSaleBeforeItsBatchesArriveWaitsWithAClearWord()
{
    QString error;
    QVERIFY2(start(&error), qPrintable(error));
    QVERIFY2(run(*m_owner,
                 {QStringLiteral("setup owner@pharmacy.test password1 Napa_Pharmacy 01711000000 Mirpur_Road en Pharmacy"),
                  QStringLiteral("stock"), QStringLiteral("newmedicine NAPA 20"), QStringLiteral("phbuy NAPA NA-1 5 10 200"),
                  QStringLiteral("hire cashier@pharmacy.test password1 cashier rina"), QStringLiteral("sync")},
                 &error),
             qPrintable(error));
    const QString business = answer(*m_owner, QStringLiteral("business")).section(QLatin1Char(' '), 2, 2);
    m_standin->addFault({{QStringLiteral("kind"), QStringLiteral("respond")},
                         {QStringLiteral("status"), 503},
                         {QStringLiteral("path"), QStringLiteral("/v1/businesses/%1/pharmacy/pull").arg(business)},
                         {QStringLiteral("times"), -1}});
    QVERIFY2(run(*m_cashier, {QStringLiteral("signin cashier@pharmacy.test password1")}, &error), qPrintable(error));
    QCOMPARE(answer(*m_cashier, QStringLiteral("medstock NAPA")), QStringLiteral("OK medstock 5.00"));
    const QString waits = m_cashier->ask(QStringLiteral("sellmedicine NAPA 2 CUS-1"), &error);
    QVERIFY2(waits.isEmpty() && error.contains(QLatin1String("its batches have not reached this device yet")),
             qPrintable(waits + QLatin1Char(' ') + error));
    QCOMPARE(answer(*m_cashier, QStringLiteral("rows SELECT COUNT(*) FROM sales")), QStringLiteral("ROWS [\"0\"]"));

    m_standin->clearFaults();
    QVERIFY2(run(*m_cashier, {QStringLiteral("sync")}, &error), qPrintable(error));
    QVERIFY2(isOk(answer(*m_cashier, QStringLiteral("sellmedicine NAPA 2 CUS-1"))), "the sale once the batches came");
    QVERIFY2(syncAll(&error), qPrintable(error));
    for (ShopTill* device : {m_owner.get(), m_cashier.get()})
        QCOMPARE(answer(*device, QStringLiteral("medstock NAPA")), QStringLiteral("OK medstock 3.00 NA-1=3.00/0.00"));
}

// The cashier's pharmacy pull runs before her device holds the medicine (the owner's device
// pushed its pharmacy records, not yet its products): what waits for it is tried at every
// pull, however many, and applies once the medicine is there.
void TestPharmacyDevices::recordsPulledBeforeTheirMedicineAreNeverDropped()
{
    QString error;
    QVERIFY2(openShop(true, &error), qPrintable(error));
    QVERIFY2(run(*m_owner, {QStringLiteral("newmedicine ACE 20"), QStringLiteral("phbuy ACE AC-1 5 10 200"),
                            QStringLiteral("phsync")},
                 &error),
             qPrintable(error));
    for (int pull = 0; pull < 7; ++pull)
        QVERIFY2(isOk(answer(*m_cashier, QStringLiteral("phsync"))), "a pharmacy pull");
    const QString held = answer(*m_cashier, QStringLiteral("phheld"));
    QVERIFY2(held.contains(QLatin1String("item not synced yet")), qPrintable(held));
    QVERIFY2(!held.contains(QLatin1String("|conflict|")), qPrintable(held));

    QVERIFY2(run(*m_owner, {QStringLiteral("sync")}, &error), qPrintable(error));
    QVERIFY2(syncAll(&error), qPrintable(error));
    QCOMPARE(answer(*m_cashier, QStringLiteral("phheld")), QStringLiteral("OK phheld []"));
    QCOMPARE(answer(*m_cashier, QStringLiteral("medstock ACE")), QStringLiteral("OK medstock 5.00 AC-1=5.00/0.00"));
    const QString sale = answer(*m_cashier, QStringLiteral("sellmedicine ACE 2 CUS-1"));
    QVERIFY2(isOk(sale), qPrintable(sale));
    QVERIFY2(syncAll(&error), qPrintable(error));
    for (ShopTill* device : {m_owner.get(), m_cashier.get()})
        QCOMPARE(answer(*device, QStringLiteral("medstock ACE")), QStringLiteral("OK medstock 3.00 AC-1=3.00/0.00"));
}

// While a restored backup holds cloud sync paused, the pharmacy's own sync neither sends nor
// takes anything; resumed, it takes what waited.
void TestPharmacyDevices::theRestorePauseStopsThePharmacySync()
{
    QString error;
    QVERIFY2(openShop(true, &error), qPrintable(error));
    QVERIFY2(syncAll(&error), qPrintable(error));
    QVERIFY2(run(*m_owner, {QStringLiteral("phbuy NAPA NA-3 4 12 500"), QStringLiteral("sync"), QStringLiteral("phsync")},
                 &error),
             qPrintable(error));
    QCOMPARE(answer(*m_cashier, QStringLiteral("holdsync on")), QStringLiteral("OK holdsync"));
    QVERIFY2(isOk(answer(*m_cashier, QStringLiteral("sellmedicine NAPA 1 CUS-1"))), "a sale while paused");
    const QString paused = m_cashier->ask(QStringLiteral("phsync"), &error);
    QVERIFY2(paused.isEmpty() && error.contains(QLatin1String("paused because a backup was restored")),
             qPrintable(paused + QLatin1Char(' ') + error));
    QCOMPARE(answer(*m_cashier, QStringLiteral("medstock NAPA")).section(QLatin1Char(' '), 3),
             QStringLiteral("NA-1=4.00/0.00,NA-2=5.00/0.00"));
    QCOMPARE(answer(*m_cashier, QStringLiteral("rows SELECT COUNT(*) FROM pharmacy_outbox WHERE status='pending'")),
             QStringLiteral("ROWS [\"1\"]"));

    QCOMPARE(answer(*m_cashier, QStringLiteral("holdsync off")), QStringLiteral("OK holdsync"));
    QVERIFY2(syncAll(&error), qPrintable(error));
    for (ShopTill* device : {m_owner.get(), m_cashier.get()})
        QCOMPARE(answer(*device, QStringLiteral("medstock NAPA")),
                 QStringLiteral("OK medstock 13.00 NA-1=4.00/0.00,NA-2=5.00/0.00,NA-3=4.00/0.00"));
}

// The owner and the cashier each sell NA-1's five apart: the batch is sold twice over. Each
// device takes the other's sale as far as the batch holds and lists the batch, once, in
// Settings > Sync, with what it lacked.
void TestPharmacyDevices::anOversoldBatchIsListedOnBothDevices()
{
    QString error;
    QVERIFY2(openShop(true, &error), qPrintable(error));
    QVERIFY2(syncAll(&error), qPrintable(error));
    QVERIFY2(isOk(answer(*m_owner, QStringLiteral("sellmedicine NAPA 5 CUS-1"))), "the owner's sale");
    QVERIFY2(isOk(answer(*m_cashier, QStringLiteral("sellmedicine NAPA 5 CUS-1"))), "the cashier's sale");
    QVERIFY2(syncAll(&error), qPrintable(error));
    for (ShopTill* device : {m_owner.get(), m_cashier.get()}) {
        QCOMPARE(answer(*device, QStringLiteral("medstock NAPA")).section(QLatin1Char(' '), 3),
                 QStringLiteral("NA-2=5.00/0.00"));
        const QJsonArray listed = device->json(QStringLiteral("conflicts"), &error).toArray();
        QCOMPARE(listed.size(), 1);
        const QJsonObject entry = listed.first().toObject();
        QCOMPARE(entry.value(QStringLiteral("type")).toString(), QStringLiteral("medicine_batch"));
        QVERIFY2(entry.value(QStringLiteral("text")).toString().contains(QLatin1String("NA-1")),
                 qPrintable(compactJson(entry)));
        QVERIFY2(entry.value(QStringLiteral("text")).toString().contains(QLatin1String("5")),
                 qPrintable(compactJson(entry)));
    }
}

// The owner takes 2 of the cashier's sale of 7 back on her device, marked Damaged (through
// the return form, or the pharmacy's Returns tab): they go into the damaged stock of the batch
// they were sold from (NA-1), not back on sale, on both devices; both dashboards read the
// sale, the return and the profit alike, and both know 2 of the sale's NA-1 are back.
// NA-1's last 5 sold on both devices apart; the owner checks the batch in Settings > Sync on
// her device. After the sync it is checked on the cashier's too: nothing listed, no stock
// conflict open. Another batch sold short apart is listed on both, alone.
void TestPharmacyDevices::anOversoldBatchCheckedOnOneDeviceIsCheckedOnEvery()
{
    QString error;
    QVERIFY2(openShop(true, &error), qPrintable(error));
    QVERIFY2(syncAll(&error), qPrintable(error));
    QVERIFY2(isOk(answer(*m_owner, QStringLiteral("sellmedicine NAPA 5 CUS-1"))), "the owner's sale");
    QVERIFY2(isOk(answer(*m_cashier, QStringLiteral("sellmedicine NAPA 5 CUS-1"))), "the cashier's sale");
    QVERIFY2(syncAll(&error), qPrintable(error));
    const QJsonArray listed = m_owner->json(QStringLiteral("conflicts"), &error).toArray();
    QCOMPARE(listed.size(), 1);
    QCOMPARE(answer(*m_owner, QStringLiteral("resolve %1 local").arg(listed.first()[QStringLiteral("record")].toString())),
             QStringLiteral("OK resolve"));
    QVERIFY2(syncAll(&error), qPrintable(error));
    for (ShopTill* device : {m_owner.get(), m_cashier.get()}) {
        QCOMPARE(device->json(QStringLiteral("conflicts"), &error).toArray(), QJsonArray());
        QCOMPARE(answer(*device, QStringLiteral("phconflicts")), QStringLiteral("OK phconflicts 0"));
    }
    // NA-3 bought (it expires before NA-2) and its 5 sold on both apart: only that is listed,
    // on both.
    QVERIFY2(isOk(answer(*m_owner, QStringLiteral("phbuy NAPA NA-3 5 12 300"))), "the owner's purchase");
    QVERIFY2(syncAll(&error), qPrintable(error));
    QVERIFY2(isOk(answer(*m_owner, QStringLiteral("sellmedicine NAPA 5 CUS-1"))), "the owner's second sale");
    QVERIFY2(isOk(answer(*m_cashier, QStringLiteral("sellmedicine NAPA 5 CUS-1"))), "the cashier's second sale");
    QVERIFY2(syncAll(&error), qPrintable(error));
    for (ShopTill* device : {m_owner.get(), m_cashier.get()}) {
        const QJsonArray again = device->json(QStringLiteral("conflicts"), &error).toArray();
        QCOMPARE(again.size(), 1);
        QVERIFY2(again.first()[QStringLiteral("text")].toString().contains(QLatin1String("NA-3")),
                 qPrintable(compactJson(again)));
        QCOMPARE(answer(*device, QStringLiteral("phconflicts")), QStringLiteral("OK phconflicts 1"));
    }
}

// The owner sells NA-1's five; the cashier, apart, sells three of it and takes them back.
// Each device met the other's movements in another order, yet both read the batch alike:
// its ledger in the order the movements were made (the owner's sale, then the cashier's,
// which lacked 3, then her return), so NA-1 holds the 3 taken back, the batch is listed
// short by 3 on both, and each device's stock is what its movements make.
void TestPharmacyDevices::aBatchOversoldApartAndTakenBackReadsAlikeOnBothDevices()
{
    QString error;
    QVERIFY2(openShop(true, &error), qPrintable(error));
    QVERIFY2(syncAll(&error), qPrintable(error));
    QVERIFY2(isOk(answer(*m_owner, QStringLiteral("sellmedicine NAPA 5 CUS-1"))), "the owner's sale");
    QVERIFY2(run(*m_owner, {QStringLiteral("sync")}, &error), qPrintable(error));
    const QString sale = answer(*m_cashier, QStringLiteral("sellmedicine NAPA 3 CUS-1"));
    QVERIFY2(isOk(sale), qPrintable(sale));
    const QString taken = answer(*m_cashier, QStringLiteral("phreturn %1 NAPA 3 Good").arg(sale.section(QLatin1Char(' '), 2, 2)));
    QVERIFY2(isOk(taken), qPrintable(taken));
    QVERIFY2(syncAll(&error), qPrintable(error));
    QVERIFY2(syncAll(&error), qPrintable(error));
    const QString stock = answer(*m_owner, QStringLiteral("medstock NAPA"));
    QVERIFY2(stock.contains(QLatin1String("NA-1=3.00/0.00")), qPrintable(stock));
    for (ShopTill* device : {m_owner.get(), m_cashier.get()}) {
        QCOMPARE(answer(*device, QStringLiteral("medstock NAPA")), stock);
        QCOMPARE(answer(*device, QStringLiteral("phbatches")), answer(*m_owner, QStringLiteral("phbatches")));
        QCOMPARE(answer(*device, QStringLiteral("rows SELECT printf('%.2f',TOTAL(shortfall_qty)) FROM pharmacy_stock_conflicts")),
                 QStringLiteral("ROWS [\"3.00\"]"));
        QCOMPARE(answer(*device, QStringLiteral("stockcheck medicines")), QStringLiteral("OK stockcheck 0 -"));
        QCOMPARE(answer(*device, QStringLiteral("modcheck")).section(QLatin1Char(' '), 0, 2), QStringLiteral("OK modcheck 0"));
        const QJsonArray listed = device->json(QStringLiteral("conflicts"), &error).toArray();
        QCOMPARE(listed.size(), 1);
        QVERIFY2(listed.first()[QStringLiteral("text")].toString().contains(QLatin1String("NA-1")), qPrintable(compactJson(listed)));
    }
    // The two files, for a look at their pharmacy pages (ORVANE_KEEP_PHARMACY_DEVICES names
    // the folder).
    const QString keep = qEnvironmentVariable("ORVANE_KEEP_PHARMACY_DEVICES");
    for (ShopTill* device : {m_owner.get(), m_cashier.get()}) {
        if (!keep.isEmpty())
            QVERIFY2(isOk(answer(*device, QStringLiteral("savefile %1/oversold-%2.db").arg(keep, device->name))), "the file kept");
    }
}

// The cashier's program starts again while the server cannot be reached, and the first
// thing she does is take 2 of the owner's sale back on the return form: once the server is
// back, the batch movement goes to the owner's device with the return, so NA-1 holds its
// five again on both.
void TestPharmacyDevices::aReturnMadeJustAfterAStartReachesTheOtherDevice()
{
    QString error;
    QVERIFY2(openShop(true, &error), qPrintable(error));
    const QString sale = answer(*m_owner, QStringLiteral("sellmedicine NAPA 2 CUS-1"));
    QVERIFY2(isOk(sale), qPrintable(sale));
    QVERIFY2(syncAll(&error), qPrintable(error));
    m_standin->addFault({{QStringLiteral("kind"), QStringLiteral("drop")}, {QStringLiteral("times"), -1}});
    m_cashier->stop();
    QVERIFY2(m_cashier->start(&error), qPrintable(error));
    QVERIFY2(isOk(answer(*m_cashier, QStringLiteral("restore"))), "the cashier signed in again");
    const QString taken = answer(*m_cashier, QStringLiteral("formreturn %1 NAPA 2 Good").arg(sale.section(QLatin1Char(' '), 2, 2)));
    QVERIFY2(isOk(taken), qPrintable(taken));
    m_standin->clearFaults();
    QVERIFY2(syncAll(&error), qPrintable(error));
    for (ShopTill* device : {m_owner.get(), m_cashier.get()}) {
        QCOMPARE(answer(*device, QStringLiteral("medstock NAPA")), QStringLiteral("OK medstock 10.00 NA-1=5.00/0.00,NA-2=5.00/0.00"));
        QCOMPARE(answer(*device, QStringLiteral("modcheck")).section(QLatin1Char(' '), 0, 2), QStringLiteral("OK modcheck 0"));
    }
}

void TestPharmacyDevices::aReturnOfTheCashiersSaleIsBookedAlikeOnBothDevices_data()
{
    QTest::addColumn<QString>("returnCommand");
    QTest::addColumn<bool>("byTheCashier");
    QTest::newRow("the owner's return form") << QStringLiteral("formreturn") << false;
    QTest::newRow("the owner's pharmacy Returns tab") << QStringLiteral("phreturn") << false;
    QTest::newRow("the cashier's pharmacy Returns tab") << QStringLiteral("phreturn") << true;
}

void TestPharmacyDevices::aReturnOfTheCashiersSaleIsBookedAlikeOnBothDevices()
{
    QFETCH(QString, returnCommand);
    QFETCH(bool, byTheCashier);
    QString error;
    QVERIFY2(openShop(true, &error), qPrintable(error));
    const QString sale = answer(*m_cashier, QStringLiteral("sellmedicine NAPA 7 CUS-1"));
    QVERIFY2(isOk(sale), qPrintable(sale));
    const QString saleId = sale.section(QLatin1Char(' '), 2, 2);
    QVERIFY2(syncAll(&error), qPrintable(error));
    const QString sold = answer(*m_cashier, QStringLiteral("phdash"));
    QCOMPARE(sold, QStringLiteral("OK phdash 140.00 0.00 62.00 3.00 42.00"));
    QCOMPARE(answer(*m_owner, QStringLiteral("phdash")), sold);

    const QString taken =
        answer(byTheCashier ? *m_cashier : *m_owner, QStringLiteral("%1 %2 NAPA 2 Damaged").arg(returnCommand, saleId));
    QVERIFY2(isOk(taken), qPrintable(taken));
    QVERIFY2(syncAll(&error), qPrintable(error));
    const QString dashboard = answer(*m_owner, QStringLiteral("phdash"));
    QCOMPARE(dashboard.section(QLatin1Char(' '), 2, 3), QStringLiteral("140.00 40.00"));
    for (ShopTill* device : {m_owner.get(), m_cashier.get()}) {
        QCOMPARE(answer(*device, QStringLiteral("medstock NAPA")), QStringLiteral("OK medstock 3.00 NA-1=0.00/2.00,NA-2=3.00/0.00"));
        QCOMPARE(answer(*device, QStringLiteral("phdash")), dashboard);
        QCOMPARE(answer(*device, QStringLiteral("rows SELECT batch_no,printf('%.2f',qty),printf('%.2f',returned_qty) FROM "
                                                "sale_line_batches WHERE sale_id='%1' ORDER BY batch_no")
                                     .arg(saleId)),
                 QStringLiteral("ROWS [\"NA-1|5.00|2.00\",\"NA-2|2.00|0.00\"]"));
        QCOMPARE(answer(*device, QStringLiteral("stockcheck")), QStringLiteral("OK stockcheck 0 -"));
        QCOMPARE(answer(*device, QStringLiteral("phbatches")), answer(*m_owner, QStringLiteral("phbatches")));
    }
    // The two devices' files as they stand, for a look at their pharmacy pages (a picture of
    // the window opened on each, say): ORVANE_KEEP_PHARMACY_DEVICES names the folder.
    const QString keep = qEnvironmentVariable("ORVANE_KEEP_PHARMACY_DEVICES");
    if (!keep.isEmpty() && byTheCashier) {
        qInfo().noquote() << "owner" << answer(*m_owner, QStringLiteral("phdash")) << answer(*m_owner, QStringLiteral("phbatches"))
                          << answer(*m_owner, QStringLiteral("medstock NAPA"));
        qInfo().noquote() << "cashier" << answer(*m_cashier, QStringLiteral("phdash"))
                          << answer(*m_cashier, QStringLiteral("phbatches")) << answer(*m_cashier, QStringLiteral("medstock NAPA"));
        for (ShopTill* device : {m_owner.get(), m_cashier.get()})
            QVERIFY2(isOk(answer(*device, QStringLiteral("savefile %1/%2.db").arg(keep, device->name))), "the file kept");
    }
}

// The owner takes 1 of a sale back expired on the expiry exchange page: the expired-stock
// pool holds it on both devices' Expired Stock report.
void TestPharmacyDevices::anExpiryExchangesPoolIsOnEveryDevicesReport()
{
    QString error;
    QVERIFY2(openShop(true, &error), qPrintable(error));
    const QString sale = answer(*m_owner, QStringLiteral("sellmedicine NAPA 2 CUS-1"));
    QVERIFY2(isOk(sale), qPrintable(sale));
    const QString exchanged = answer(*m_owner, QStringLiteral("phexchange %1 NAPA 1").arg(sale.section(QLatin1Char(' '), 2, 2)));
    QVERIFY2(isOk(exchanged), qPrintable(exchanged));
    QVERIFY2(syncAll(&error), qPrintable(error));
    const QString pool = answer(*m_owner, QStringLiteral("expired"));
    QCOMPARE(pool, QStringLiteral("OK expired Seclo_NAPA=1.00/10.00"));
    QCOMPARE(answer(*m_cashier, QStringLiteral("expired")), pool);
}

// The owner's exchange reaches the server after the cashier's sale, so her device reads her
// own exchange back among the cashier's records: its expired stock is counted once.
void TestPharmacyDevices::anExchangeReadBackWhereItWasMadeCountsOnce()
{
    QString error;
    QVERIFY2(openShop(true, &error), qPrintable(error));
    const QString sale = answer(*m_owner, QStringLiteral("sellmedicine NAPA 2 CUS-1"));
    QVERIFY2(isOk(sale), qPrintable(sale));
    QVERIFY2(syncAll(&error), qPrintable(error));
    QVERIFY2(isOk(answer(*m_owner, QStringLiteral("phexchange %1 NAPA 1").arg(sale.section(QLatin1Char(' '), 2, 2)))),
             "the owner's exchange");
    QVERIFY2(isOk(answer(*m_cashier, QStringLiteral("sellmedicine NAPA 1 CUS-1"))), "the cashier's sale");
    QVERIFY2(run(*m_cashier, {QStringLiteral("sync")}, &error), qPrintable(error));
    QVERIFY2(syncAll(&error), qPrintable(error));
    for (ShopTill* device : {m_owner.get(), m_cashier.get()})
        QCOMPARE(answer(*device, QStringLiteral("expired")), QStringLiteral("OK expired Seclo_NAPA=1.00/10.00"));
}

// The cashier takes 1 of her sale back expired: the exchange, with the cost of the fresh
// strip it hands out, reaches the server and the owner's device, and nothing of it is left
// waiting on hers.
void TestPharmacyDevices::aCashiersExpiryExchangeReachesEveryDevice()
{
    QString error;
    QVERIFY2(openShop(true, &error), qPrintable(error));
    const QString sale = answer(*m_cashier, QStringLiteral("sellmedicine NAPA 2 CUS-1"));
    QVERIFY2(isOk(sale), qPrintable(sale));
    QVERIFY2(isOk(answer(*m_cashier, QStringLiteral("phexchange %1 NAPA 1").arg(sale.section(QLatin1Char(' '), 2, 2)))),
             "the cashier's exchange");
    QVERIFY2(syncAll(&error), qPrintable(error));
    QCOMPARE(answer(*m_cashier, QStringLiteral("parked")), QStringLiteral("PARKED []"));
    QCOMPARE(answer(*m_owner, QStringLiteral("rows SELECT category, amount FROM expenses")),
             QStringLiteral("ROWS [\"Expiry Replacement|10\"]"));
    for (ShopTill* device : {m_owner.get(), m_cashier.get()}) {
        QCOMPARE(answer(*device, QStringLiteral("expired")), QStringLiteral("OK expired Seclo_NAPA=1.00/10.00"));
        QCOMPARE(answer(*device, QStringLiteral("medstock NAPA")), QStringLiteral("OK medstock 7.00 NA-1=2.00/0.00,NA-2=5.00/0.00"));
    }
}

// The cashier's sale of 7 (NA-1's 5 and 2 of NA-2); before either device syncs, the owner
// takes 5 of it back and the cashier 5 too, each marked Good or Damaged: 10 of a sale of 7.
// The return that reaches the server first stands, the other is taken back on its device
// (its goods, its batches and its refund) and listed once on both devices as a meeting of
// the sale, as any sale's returns met apart: both devices then hold the same batches, the
// same sale's batches taken back, stock that is its movements, and the same dashboard.
void TestPharmacyDevices::twoReturnsOfOneSaleApartAreOneMeeting_data()
{
    QTest::addColumn<QString>("ownerReturn");
    QTest::addColumn<QString>("cashierReturn");
    QTest::addColumn<bool>("ownerFirst"); // the owner's device syncs first
    const QString goodOnTab = QStringLiteral("phreturn %1 NAPA 5 Good");
    const QString damagedOnTab = QStringLiteral("phreturn %1 NAPA 5 Damaged");
    const QString damagedOnForm = QStringLiteral("formreturn %1 NAPA 5 Damaged");
    QTest::newRow("both good") << goodOnTab << goodOnTab << false;
    QTest::newRow("the owner's damaged") << damagedOnForm << goodOnTab << false;
    QTest::newRow("the cashier's damaged") << goodOnTab << damagedOnTab << false;
    QTest::newRow("the cashier's damaged, the owner's first") << goodOnTab << damagedOnTab << true;
    QTest::newRow("the owner's damaged and first") << damagedOnTab << goodOnTab << true;
    QTest::newRow("both damaged") << damagedOnTab << damagedOnForm << false;
}

void TestPharmacyDevices::twoReturnsOfOneSaleApartAreOneMeeting()
{
    QFETCH(QString, ownerReturn);
    QFETCH(QString, cashierReturn);
    QFETCH(bool, ownerFirst);
    QString error;
    QVERIFY2(openShop(true, &error), qPrintable(error));
    const QString sale = answer(*m_cashier, QStringLiteral("sellmedicine NAPA 7 CUS-1"));
    QVERIFY2(isOk(sale), qPrintable(sale));
    const QString saleId = sale.section(QLatin1Char(' '), 2, 2);
    QVERIFY2(syncAll(&error), qPrintable(error));

    const QString owners = answer(*m_owner, ownerReturn.arg(saleId));
    QVERIFY2(isOk(owners), qPrintable(owners));
    const QString cashiers = answer(*m_cashier, cashierReturn.arg(saleId));
    QVERIFY2(isOk(cashiers), qPrintable(cashiers));
    // Each device syncs, then both again until nothing is left to send.
    for (int round = 0; round < 3; ++round)
        for (ShopTill* device : {ownerFirst ? m_owner.get() : m_cashier.get(), ownerFirst ? m_cashier.get() : m_owner.get()}) {
            answer(*device, QStringLiteral("sync"));
            answer(*device, QStringLiteral("phsync"));
        }
    QVERIFY2(syncAll(&error), qPrintable(error));

    const QString returned = QStringLiteral("rows SELECT printf('%.2f',TOTAL(returned_qty)) FROM sale_line_batches WHERE "
                                            "sale_id='%1'")
                                 .arg(saleId);
    QString meeting;
    QString setAside; // how the owner's device names the side set aside
    for (ShopTill* device : {m_owner.get(), m_cashier.get()}) {
        QCOMPARE(answer(*device, returned), QStringLiteral("ROWS [\"5.00\"]"));
        QCOMPARE(answer(*device, QStringLiteral("stockcheck")), QStringLiteral("OK stockcheck 0 -"));
        QCOMPARE(answer(*device, QStringLiteral("medstock NAPA")), answer(*m_owner, QStringLiteral("medstock NAPA")));
        QCOMPARE(answer(*device, QStringLiteral("phbatches")), answer(*m_owner, QStringLiteral("phbatches")));
        QCOMPARE(answer(*device, QStringLiteral("phdash")), answer(*m_owner, QStringLiteral("phdash")));
        QCOMPARE(answer(*device, QStringLiteral("rows SELECT COUNT(*) FROM sale_returns WHERE sale_invoice='%1'").arg(saleId)),
                 QStringLiteral("ROWS [\"1\"]"));
        const QJsonArray listed = device->json(QStringLiteral("conflicts"), &error).toArray();
        QVERIFY2(listed.size() == 1, qPrintable(device->name + QLatin1Char(' ') + compactJson(listed)));
        QCOMPARE(listed.first()[QStringLiteral("reason")].toString(), QStringLiteral("returned"));
        QCOMPARE(listed.first()[QStringLiteral("record")].toString(), saleId);
        meeting = listed.first()[QStringLiteral("record")].toString();
        if (device == m_owner.get())
            setAside = listed.first()[QStringLiteral("local")][QStringLiteral("in_force")].toBool() ? QStringLiteral("remote")
                                                                                                  : QStringLiteral("local");
    }
    // The owner keeps the return set aside, on her device: it is made again in the other's
    // place, on both, with its batches, its goods and its refund.
    QCOMPARE(answer(*m_owner, QStringLiteral("resolve %1 %2").arg(meeting, setAside)), QStringLiteral("OK resolve"));
    QVERIFY2(syncAll(&error), qPrintable(error));
    for (ShopTill* device : {m_owner.get(), m_cashier.get()}) {
        QCOMPARE(device->json(QStringLiteral("conflicts"), &error).toArray(), QJsonArray());
        QCOMPARE(answer(*device, returned), QStringLiteral("ROWS [\"5.00\"]"));
        QCOMPARE(answer(*device, QStringLiteral("stockcheck")), QStringLiteral("OK stockcheck 0 -"));
        QCOMPARE(answer(*device, QStringLiteral("medstock NAPA")), answer(*m_owner, QStringLiteral("medstock NAPA")));
        QCOMPARE(answer(*device, QStringLiteral("phbatches")), answer(*m_owner, QStringLiteral("phbatches")));
        QCOMPARE(answer(*device, QStringLiteral("rows SELECT COUNT(*) FROM sale_returns WHERE sale_invoice='%1'").arg(saleId)),
                 QStringLiteral("ROWS [\"1\"]"));
    }
}

// The owner sells NA-1's five while the cashier, apart, sells three of it: the three were sold
// beyond NA-1 and came off the shelf of what is left, so two tablets are left, with
// warehouse stock kept or not. Both devices read 2 and refuse a sale of 4; the cashier's
// return of 1 makes it 3; the owner then counts the shelf under Batch & Expiry, as the
// program advises (NA-2 holds 2 of its 5): the batches come to the stock, which stays 3, and
// the books stand on their openings.
void TestPharmacyDevices::anOversoldBatchLeavesTheStockItsSalesLeft_data()
{
    QTest::addColumn<bool>("warehouseStock");
    QTest::newRow("warehouse stock on") << true;
    QTest::newRow("no warehouse stock") << false;
}

void TestPharmacyDevices::anOversoldBatchLeavesTheStockItsSalesLeft()
{
    QFETCH(bool, warehouseStock);
    QString error;
    QVERIFY2(openShop(true, &error), qPrintable(error));
    if (warehouseStock)
        QVERIFY2(run(*m_owner, {QStringLiteral("bins"), QStringLiteral("sync")}, &error), qPrintable(error));
    QVERIFY2(syncAll(&error), qPrintable(error));
    QVERIFY2(isOk(answer(*m_owner, QStringLiteral("sellmedicine NAPA 5 CUS-1"))), "the owner's sale");
    const QString sale = answer(*m_cashier, QStringLiteral("sellmedicine NAPA 3 CUS-1"));
    QVERIFY2(isOk(sale), qPrintable(sale));
    QVERIFY2(syncAll(&error), qPrintable(error));
    const QList<ShopTill*> both{m_owner.get(), m_cashier.get()};
    const auto stockReads = [](const QString& stock) {
        return Reads{{QStringLiteral("medstock NAPA"), stock}, {QStringLiteral("stockcheck"), QStringLiteral("OK stockcheck 0 -")}};
    };
    // The owner's balance sheet of today and of yesterday (the cashier is not shown it).
    const Reads books{{QStringLiteral("sheetcheck"), QStringLiteral("OK sheetcheck 0 0 -")}};
    QString wrong = firstMisread(both, stockReads(QStringLiteral("OK medstock 2.00 NA-2=5.00/0.00")))
                    + firstMisread({m_owner.get()}, books);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    for (ShopTill* device : both) {
        QString refusal;
        const QString said = device->ask(QStringLiteral("sellmedicine NAPA 4 CUS-1"), &refusal);
        QVERIFY2(said.isEmpty() && refusal.contains(QLatin1String("have 2, need 4")),
                 qPrintable(device->name + QLatin1Char(' ') + said + QLatin1Char(' ') + refusal));
    }
    QVERIFY2(isOk(answer(*m_cashier, QStringLiteral("phreturn %1 NAPA 1 Good").arg(sale.section(QLatin1Char(' '), 2, 2)))),
             "the cashier's return");
    QVERIFY2(syncAll(&error), qPrintable(error));
    wrong = firstMisread(both, stockReads(QStringLiteral("OK medstock 3.00 NA-1=1.00/0.00,NA-2=5.00/0.00")))
            + firstMisread({m_owner.get()}, books);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    QCOMPARE(answer(*m_owner, QStringLiteral("phcheck")), QStringLiteral("OK phcheck 1"));
    QCOMPARE(answer(*m_owner, QStringLiteral("phadjust NAPA NA-2 2")), QStringLiteral("OK phadjust"));
    QVERIFY2(syncAll(&error), qPrintable(error));
    wrong = firstMisread(both, stockReads(QStringLiteral("OK medstock 3.00 NA-1=1.00/0.00,NA-2=2.00/0.00"))
                                   + Reads{{QStringLiteral("phcheck"), QStringLiteral("OK phcheck 0")},
                                           {QStringLiteral("medvalue"), QStringLiteral("OK medvalue 38.00 38.00 38.00 38.00 38.00")}})
            + firstMisread({m_owner.get()}, books);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
}

// The cashier sells 7 (NA-1's 5 and 2 of NA-2) while the owner, apart, sells 1 of NA-1: NA-1
// was sold beyond by one, which came off what is left (NA-2, at 14). Every reader values the
// two tablets left at 28, on both devices, the books on their openings; one tablet left, 14;
// the owner's count of the shelf (NA-2 holds 1) leaves it 14, the stock 1. Every reader of
// the sales' profit reads the books': 8 sold for 160 cost 92 (the unit sold beyond NA-1 at
// 14, though its line says 10), the 9th 14 more, before the shelf count and after it,
// whether it reads the medicines, the items, the customers, the employees, the invoices or
// the days, on the desktop or the companion.
void TestPharmacyDevices::anOversoldBatchHasOneValueInEveryReader()
{
    QString error;
    QVERIFY2(openShop(true, &error), qPrintable(error));
    QVERIFY2(syncAll(&error), qPrintable(error));
    QVERIFY2(isOk(answer(*m_cashier, QStringLiteral("sellmedicine NAPA 7 CUS-1"))), "the cashier's sale");
    QVERIFY2(isOk(answer(*m_owner, QStringLiteral("sellmedicine NAPA 1 CUS-1"))), "the owner's sale");
    QVERIFY2(syncAll(&error), qPrintable(error));
    const QList<ShopTill*> both{m_owner.get(), m_cashier.get()};
    const auto valueReads = [](const QString& stock, const QString& value) {
        return Reads{{QStringLiteral("medstock NAPA"), stock},
                     {QStringLiteral("medvalue"), QStringLiteral("OK medvalue %1 %1 %1 %1 %1").arg(value)}};
    };
    // The owner's balance sheet of today and of yesterday (the cashier is not shown it).
    const Reads books{{QStringLiteral("sheetcheck"), QStringLiteral("OK sheetcheck 0 0 -")}};
    QString wrong = firstMisread(both, valueReads(QStringLiteral("OK medstock 2.00 NA-2=3.00/0.00"), QStringLiteral("28.00")))
                    + firstMisread({m_owner.get()}, books);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    // The dashboard's medicine stock and its value.
    QCOMPARE(answer(*m_owner, QStringLiteral("phdash")).section(QLatin1Char(' '), 5, 6), QStringLiteral("2.00 28.00"));
    // Every other reader of the sales' profit, by item, customer, employee, invoice or day.
    const auto everyReader = [](const QString& profit) {
        return QStringLiteral("OK saleprofits") + QStringLiteral(" %1").arg(profit).repeated(11);
    };
    QCOMPARE(answer(*m_owner, QStringLiteral("medprofit")), QStringLiteral("OK medprofit 68.00 92.00 92.00 68.00 68.00 68.00"));
    QCOMPARE(answer(*m_owner, QStringLiteral("saleprofits")), everyReader(QStringLiteral("68.00")));
    QVERIFY2(isOk(answer(*m_cashier, QStringLiteral("sellmedicine NAPA 1 CUS-1"))), "the cashier's last but one");
    QVERIFY2(syncAll(&error), qPrintable(error));
    const Reads profit{{QStringLiteral("medprofit"), QStringLiteral("OK medprofit 74.00 106.00 106.00 74.00 74.00 74.00")},
                       {QStringLiteral("saleprofits"), everyReader(QStringLiteral("74.00"))}};
    wrong = firstMisread(both, valueReads(QStringLiteral("OK medstock 1.00 NA-2=2.00/0.00"), QStringLiteral("14.00")))
            + firstMisread({m_owner.get()}, books + profit);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    QCOMPARE(answer(*m_owner, QStringLiteral("phadjust NAPA NA-2 1")), QStringLiteral("OK phadjust"));
    QVERIFY2(syncAll(&error), qPrintable(error));
    wrong = firstMisread(both, valueReads(QStringLiteral("OK medstock 1.00 NA-2=1.00/0.00"), QStringLiteral("14.00"))
                                   + Reads{{QStringLiteral("phcheck"), QStringLiteral("OK phcheck 0")}})
            + firstMisread({m_owner.get()}, books + profit);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
}

// A sale taken back whole on two counters apart, on the Returns tab and the return form: the
// cashier's 7 (5 from NA-1, 2 from NA-2) as 4 and 3 (and below, the owner's 6 as 3 and 3 on
// her two devices). Both returns stand (all of it came back), and
// each device, not knowing the other's, took its return from NA-1 first. No sold batch line
// is taken back beyond what it sold on either device: what came back beyond NA-1's five is
// NA-2's, alike on both, with the batches' stock and what the returns' movements say; and
// the books take back what the stock got back (NA-2's unit at 14, not NA-1's 10): the sale
// and its returns make no profit, and the sheet stands on its openings, on every device
// shown it.
void TestPharmacyDevices::twoReturnsOfOneSaleApartWithinItKeepEachBatchLineBound_data()
{
    QTest::addColumn<QString>("ownerReturn");
    QTest::addColumn<QString>("otherReturn");
    QTest::addColumn<bool>("ownerFirst");
    // The medicine's stock and each batch's, good/damaged: the units moved to NA-2 are the
    // latest return's, in the bucket they came back into.
    QTest::addColumn<QString>("stock");
    QTest::addColumn<QString>("profit"); // medprofit: the books' net profit and product cost, each reader's
    const QString none = QStringLiteral("OK medprofit 0.00 0.00 0.00 0.00 0.00 0.00");
    QTest::newRow("tab then form, the cashier's first") << "phreturn %1 NAPA 4 Good" << "formreturn %1 NAPA 3 Good"
                                                        << false << "OK medstock 10.00 NA-1=5.00/0.00,NA-2=5.00/0.00" << none;
    QTest::newRow("form then tab, the owner's first") << "formreturn %1 NAPA 4 Good" << "phreturn %1 NAPA 3 Good"
                                                      << true << "OK medstock 10.00 NA-1=5.00/0.00,NA-2=5.00/0.00" << none;
    QTest::newRow("one damaged") << "phreturn %1 NAPA 4 Damaged" << "formreturn %1 NAPA 3 Good" << false
                                 << "OK medstock 6.00 NA-1=1.00/4.00,NA-2=5.00/0.00"
                                 << "OK medprofit -40.00 40.00 0.00 0.00 0.00 0.00";
}

void TestPharmacyDevices::twoReturnsOfOneSaleApartWithinItKeepEachBatchLineBound()
{
    QFETCH(QString, ownerReturn);
    QFETCH(QString, otherReturn);
    QFETCH(bool, ownerFirst);
    QFETCH(QString, stock);
    QFETCH(QString, profit);
    takenBackApartWithinTheSale(false, 7, ownerReturn, otherReturn, ownerFirst, stock, profit);
}

// The owner's 6 (NA-1's 5 and 1 of NA-2, cost 64) taken back as 3 and 3 on the Returns tab of
// her two counters apart, refunded in cash: the stock, its value and the till as before the
// sale, and the profit and the sheet's opening equity too, on both counters.
void TestPharmacyDevices::aSaleTakenBackAtTheOwnersTwoCountersApartKeepsTheBooks()
{
    takenBackApartWithinTheSale(true, 6, QStringLiteral("phreturn %1 NAPA 3 Good"), QStringLiteral("phreturn %1 NAPA 3 Good"),
                                false, QStringLiteral("OK medstock 10.00 NA-1=5.00/0.00,NA-2=5.00/0.00"),
                                QStringLiteral("OK medprofit 0.00 0.00 0.00 0.00 0.00 0.00"));
}

void TestPharmacyDevices::takenBackApartWithinTheSale(bool ownersDevices, int sold, const QString& ownerReturn,
                                                      const QString& otherReturn, bool ownerFirst, const QString& stock,
                                                      const QString& profit)
{
    QString error;
    QVERIFY2(openShop(!ownersDevices, &error), qPrintable(error));
    ShopTill* other = m_cashier.get();
    if (ownersDevices) {
        QVERIFY2(startSecondOwnerDevice(&error), qPrintable(error));
        other = m_second.get();
    }
    const QString sale = answer(ownersDevices ? *m_owner : *m_cashier, QStringLiteral("sellmedicine NAPA %1 CUS-1").arg(sold));
    QVERIFY2(isOk(sale), qPrintable(sale));
    const QString saleId = sale.section(QLatin1Char(' '), 2, 2);
    QVERIFY2(syncAll(&error), qPrintable(error));

    const QString owners = answer(*m_owner, ownerReturn.arg(saleId));
    QVERIFY2(isOk(owners), qPrintable(owners));
    const QString others = answer(*other, otherReturn.arg(saleId));
    QVERIFY2(isOk(others), qPrintable(others));
    for (int round = 0; round < 3; ++round)
        for (ShopTill* device : {ownerFirst ? m_owner.get() : other, ownerFirst ? other : m_owner.get()}) {
            answer(*device, QStringLiteral("sync"));
            answer(*device, QStringLiteral("phsync"));
        }
    QVERIFY2(syncAll(&error), qPrintable(error));

    const QString lines = QStringLiteral("rows SELECT b.batch_no, printf('%.2f of %.2f', l.returned_qty, l.qty) FROM "
                                         "sale_line_batches l JOIN medicine_batches b ON b.id=l.batch_id WHERE l.sale_id='%1' "
                                         "ORDER BY b.batch_no")
                              .arg(saleId);
    const QString soldLines = QStringLiteral("ROWS [\"NA-1|5.00 of 5.00\",\"NA-2|%1 of %1\"]").arg(QString::number(sold - 5, 'f', 2));
    for (ShopTill* device : {m_owner.get(), other}) {
        QCOMPARE(answer(*device, lines), soldLines);
        QCOMPARE(answer(*device, QStringLiteral("modcheck")), QStringLiteral("OK modcheck 0 -"));
        QCOMPARE(answer(*device, QStringLiteral("stockcheck")), QStringLiteral("OK stockcheck 0 -"));
        QCOMPARE(answer(*device, QStringLiteral("medstock NAPA")), stock);
        QCOMPARE(answer(*device, QStringLiteral("phbatches")), answer(*m_owner, QStringLiteral("phbatches")));
        QCOMPARE(device->json(QStringLiteral("conflicts"), &error).toArray(), QJsonArray());
        // The books on their openings where the device is shown them (the cashier is not).
        if (device == m_owner.get() || ownersDevices) {
            QCOMPARE(answer(*device, QStringLiteral("sheetcheck")), QStringLiteral("OK sheetcheck 0 0 -"));
            // Nothing sold is left: every reader's profit of it is nothing, what came back
            // damaged the books' loss.
            QCOMPARE(answer(*device, QStringLiteral("medprofit")), profit);
        }
    }
}

// Warehouse stock on with a second warehouse, BACK; NA-3, 3 at 12, bought into BACK and NA-2,
// 3 at 14, into the Main Store. Switched off with the other warehouses' stock moved to the
// Main Store: on both devices NA-3 lies there by movements that travel, nothing of it is left
// in BACK, and the cashier's sale of 4 takes NA-2's 3 and one of NA-3.
void TestPharmacyDevices::warehousesSwitchedOffTakeTheBatchesToTheMainStore()
{
    QString error;
    QVERIFY2(start(&error), qPrintable(error));
    QVERIFY2(run(*m_owner,
                 {QStringLiteral("setup owner@pharmacy.test password1 Napa_Pharmacy 01711000000 Mirpur_Road en Pharmacy"),
                  QStringLiteral("stock"), QStringLiteral("newmedicine NAPA 20"), QStringLiteral("bin BACK"),
                  QStringLiteral("phbuy NAPA NA-3 3 12 200 BACK"), QStringLiteral("phbuy NAPA NA-2 3 14 100"),
                  QStringLiteral("hire cashier@pharmacy.test password1 cashier rina"), QStringLiteral("sync"),
                  QStringLiteral("phsync")},
                 &error),
             qPrintable(error));
    QVERIFY2(run(*m_cashier, {QStringLiteral("signin cashier@pharmacy.test password1")}, &error), qPrintable(error));
    QVERIFY2(syncAll(&error), qPrintable(error));
    const QString whereNa3 = QStringLiteral(
        "rows SELECT group_concat(w.code || '=' || printf('%.2f', s.qty_good), ',') FROM batch_warehouse_stock s "
        "JOIN warehouses w ON w.id=s.warehouse_id JOIN medicine_batches b ON b.id=s.batch_id "
        "WHERE b.batch_no='NA-3' AND s.qty_good > 0");
    const auto read = [this](ShopTill* device, const QString& command) {
        return device->name + QLatin1Char(' ') + answer(*device, command);
    };
    for (ShopTill* device : {m_owner.get(), m_cashier.get()})
        QCOMPARE(read(device, whereNa3), device->name + QStringLiteral(" ROWS [\"BACK=3.00\"]"));

    QVERIFY2(run(*m_owner, {QStringLiteral("binsoff move")}, &error), qPrintable(error));
    QVERIFY2(syncAll(&error), qPrintable(error));
    for (ShopTill* device : {m_owner.get(), m_cashier.get()}) {
        QCOMPARE(read(device, whereNa3), device->name + QStringLiteral(" ROWS [\"MAIN=3.00\"]"));
        QCOMPARE(read(device, QStringLiteral("medstock NAPA")),
                 device->name + QStringLiteral(" OK medstock 6.00 NA-2=3.00/0.00,NA-3=3.00/0.00"));
    }
    QVERIFY2(isOk(answer(*m_cashier, QStringLiteral("sellmedicine NAPA 4 CUS-1"))), "the cashier's sale of 4");
    QVERIFY2(syncAll(&error), qPrintable(error));
    for (ShopTill* device : {m_owner.get(), m_cashier.get()}) {
        QCOMPARE(read(device, QStringLiteral("medstock NAPA")),
                 device->name + QStringLiteral(" OK medstock 2.00 NA-3=2.00/0.00"));
        QCOMPARE(read(device, QStringLiteral("stockcheck")), device->name + QStringLiteral(" OK stockcheck 0 -"));
    }
}

ORVANE_TEST_GUILESS_MAIN(TestPharmacyDevices)
#include "tst_pharmacydevices.moc"
