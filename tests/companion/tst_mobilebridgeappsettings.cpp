// The companion's shop and invoice settings: read per branch, saved only from the allowed
// keys and all or nothing, and the shop logo kept small.

#include "auth/rolemanager.h"
#include "companion/mobilebridge.h"
#include "companionfixture.h"
#include "data/databasemanager.h"
#include "support/testenvironment.h"
#include "support/testmain.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

using namespace CompanionFixture;

namespace {

// Reads the stored value past the bridge, so a save is not checked only through the class that
// made it. The branch can be named, which lets a test look at branch 2 while branch 3 is the
// current one.
QString branchValue(const QString& key, int branchId = 3)
{
    return DatabaseManager::instance().branchSetting(key, QString(), branchId);
}

} // namespace

// The tests hand saveAppSettings() a map in the screen's own key names and check the outcome in
// several places: the bridge's reading, the branch's stored value, the settings table and the sync
// outbox. Refusals are checked twice, by the text in lastError() and by the old values still being
// there. The environment is new for every test, while the temporary folder for picture files lasts
// as long as the test object.
class TstMobileBridgeAppSettings : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestEnvironment> m_env;
    // Not reset in cleanup(): the folder stays for the whole run and is removed with the test
    // object.
    QTemporaryDir m_dir;

private slots:
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        QVERIFY(openThreeBranches());
    }
    void cleanup() { m_env.reset(); }

    // The shop's switches saved here reach the other devices as the desktop's do: queued
    // with the save, as the branch's own values already are.
    void savedSettingsAreQueuedForSync()
    {
        // Opening the branches may already have queued records, so the outbox is emptied first and
        // the counts below belong to this save alone.
        QVERIFY(exec(QStringLiteral("DELETE FROM sync_outbox")));
        MobileBridge bridge;
        // The screen's key differs from the stored one: "serial_tracking" goes in here and is
        // looked for as "serial_tracking_enabled" in the outbox.
        QVERIFY(bridge.saveAppSettings({{QStringLiteral("serial_tracking"), QStringLiteral("0")},
                                        {QStringLiteral("expiry_warning_days"), QStringLiteral("45")}}));
        QVERIFY2(bridge.lastError().isEmpty(), qPrintable(bridge.lastError()));
        // Pairs of stored key and value. Exactly one pending record is expected for each, so a
        // setting queued twice fails as surely as one not queued. The key is also the failure
        // message, so a failing run tells which setting it was.
        for (const auto& [key, value] : {std::pair{"serial_tracking_enabled", "0"}, std::pair{"expiry_warning_days", "45"}})
            QVERIFY2(count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE record_type='settings' AND "
                                          "record_id=? AND status='pending' AND json_extract(payload,'$.value')=?"),
                           {QLatin1String(key), QLatin1String(value)})
                         == 1,
                     key);
    }

    void savedValuesReadBackPerBranch()
    {
        MobileBridge bridge;
        // The spy has to exist before the save, because it counts only signals sent after it was
        // created.
        QSignalSpy currency(&bridge, &MobileBridge::currencyChanged);
        // The values come in the mixed forms a screen may send, and are brought to one form when
        // saved: "yes" reads back as "1", false as "0", and "soon", which is no number of days, as
        // "1" instead of being refused.
        QVERIFY(bridge.saveAppSettings({{QStringLiteral("shop_name"), QStringLiteral("Rahim Mobile")},
                                        {QStringLiteral("currency"), QStringLiteral("Tk")},
                                        {QStringLiteral("serial_tracking"), QStringLiteral("yes")},
                                        {QStringLiteral("batch_expiry_enabled"), false},
                                        {QStringLiteral("expiry_warning_days"), QStringLiteral("soon")}}));
        QVERIFY(bridge.lastError().isEmpty());
        QCOMPARE(currency.count(), 1);
        QCOMPARE(branchValue(QStringLiteral("shop_name")), QStringLiteral("Rahim Mobile"));
        const QVariantMap read = bridge.appSettings();
        QCOMPARE(read.value(QStringLiteral("shop_name")).toString(), QStringLiteral("Rahim Mobile"));
        QCOMPARE(read.value(QStringLiteral("serial_tracking")).toString(), QStringLiteral("1"));
        QCOMPARE(read.value(QStringLiteral("batch_expiry_enabled")).toString(), QStringLiteral("0"));
        QCOMPARE(read.value(QStringLiteral("expiry_warning_days")).toString(), QStringLiteral("1"));
        // Both a missing key and an empty text are accepted for a shop without a logo.
        QVERIFY(!read.contains(QStringLiteral("shop_logo_data")) || read.value(QStringLiteral("shop_logo_data")).toString().isEmpty());
        // The same currency, or only blanks, is no change.
        QVERIFY(bridge.saveAppSettings({{QStringLiteral("currency"), QStringLiteral("Tk")}}));
        // A blank currency is skipped and the save still succeeds; the signal count stays at 1, so
        // open screens are not told of a change that did not happen.
        QVERIFY(bridge.saveAppSettings({{QStringLiteral("currency"), QStringLiteral("  ")}}));
        QCOMPARE(currency.count(), 1);

        // Another branch keeps its own name; the All Branches view shows none and saves none.
        QVERIFY(branchValue(QStringLiteral("shop_name"), 2) != QStringLiteral("Rahim Mobile"));
        // Reading and saving part ways here: the read answers with an empty shop name, while the
        // save fails with a message asking for a branch.
        QVERIFY(bridge.setAllBranchesMode(true));
        QCOMPARE(bridge.appSettings().value(QStringLiteral("shop_name")).toString(), QString());
        QVERIFY(!bridge.saveAppSettings({{QStringLiteral("shop_name"), QStringLiteral("All")}}));
        QCOMPARE(bridge.lastError(), QStringLiteral("Select an authorized branch before making financial changes."));
        QVERIFY(bridge.shopLogoUrl().isEmpty());
    }

    // These keys are refused even though the settings table may hold them: among them are the
    // choice of branch and the logo's path and sync copy, which have their own calls in the
    // bridge.
    void onlyAllowedKeysAreSaved_data()
    {
        QTest::addColumn<QString>("key");
        QTest::newRow("business mode") << "business_mode";
        QTest::newRow("all branches") << "all_branches_mode";
        QTest::newRow("branch choice") << "current_branch_id";
        QTest::newRow("logo path") << "shop_logo";
        QTest::newRow("logo sync copy") << "shop_logo_data";
    }
    void onlyAllowedKeysAreSaved()
    {
        QFETCH(QString, key);
        // The key may have no row yet. In that case this is a null value, and the comparison after
        // the save also proves that no row was created.
        const QVariant before = scalar(QStringLiteral("SELECT value FROM settings WHERE key=?"), {key});
        MobileBridge bridge;
        // An allowed key travels along with the refused one. The save must not be cut down to its
        // allowed part, so the shop name may not change either.
        QVERIFY(!bridge.saveAppSettings({{QStringLiteral("shop_name"), QStringLiteral("Sneaky")}, {key, QStringLiteral("7")}}));
        QCOMPARE(bridge.lastError(), QStringLiteral("The setting \"%1\" cannot be changed here.").arg(key));
        QCOMPARE(scalar(QStringLiteral("SELECT value FROM settings WHERE key=?"), {key}), before);
        QVERIFY(branchValue(QStringLiteral("shop_name")) != QStringLiteral("Sneaky"));
    }

    void aFailingKeyRollsTheWholeSaveBack()
    {
        MobileBridge bridge;
        QVERIFY(bridge.saveAppSettings({{QStringLiteral("shop_name"), QStringLiteral("Before")}}));
        // The save below sends the opposite of this value, so a switch that was not rolled back
        // would show up whatever the starting state is.
        const bool serialBefore = DatabaseManager::instance().isSerialTrackingEnabled();
        // Makes the database itself refuse one key in the middle of a save. A temporary trigger
        // belongs to the connection that created it, so this works because the save runs on the
        // same one. It reacts to an INSERT of that key, and the other two keys are accepted, which
        // leaves something to roll back.
        QVERIFY(exec(QStringLiteral("CREATE TEMP TRIGGER refuse_serial BEFORE INSERT ON settings "
                                    "WHEN NEW.key='serial_tracking_enabled' BEGIN SELECT RAISE(ABORT, 'disk refused'); END")));
        QVERIFY(!bridge.saveAppSettings({{QStringLiteral("shop_name"), QStringLiteral("After")},
                                         {QStringLiteral("invoice_prefix"), QStringLiteral("NEW")},
                                         {QStringLiteral("serial_tracking"), !serialBefore}}));
        QVERIFY2(bridge.lastError().contains(QStringLiteral("disk refused")), qPrintable(bridge.lastError()));
        // Removed before the checks, so that they run against an ordinary settings table.
        QVERIFY(exec(QStringLiteral("DROP TRIGGER refuse_serial")));
        QCOMPARE(branchValue(QStringLiteral("shop_name")), QStringLiteral("Before"));
        QVERIFY(branchValue(QStringLiteral("invoice_prefix")) != QStringLiteral("NEW"));
        // Asked through the data layer's own method and not by SQL, so what the running program
        // would act on must be back as well, not just the stored row.
        QCOMPARE(DatabaseManager::instance().isSerialTrackingEnabled(), serialBefore);
    }

    // The payment methods in their standard order; a save stores every entry or none, so an
    // account refused for the second method leaves the first one as it was.
    void paymentMethodsSaveWholeOrNothing()
    {
        MobileBridge bridge;
        const QVariantList before = bridge.paymentMethodSettings();
        QCOMPARE(before.size(), DatabaseManager::standardPaymentMethods().size());
        QCOMPARE(before.first().toMap().value(QStringLiteral("method")).toString(),
                 DatabaseManager::standardPaymentMethods().first());
        const int cash = addAccount(QStringLiteral("Method Till"), 3);
        const int closed = addAccount(QStringLiteral("Method Closed"), 3, true);
        // A method name that is not known is passed over: the save succeeds and the entry for Cash
        // is stored.
        QVERIFY(bridge.savePaymentMethodSettings(
            {QVariantMap{{QStringLiteral("method"), QStringLiteral("Cash")}, {QStringLiteral("enabled"), true},
                         {QStringLiteral("accountId"), cash}},
             QVariantMap{{QStringLiteral("method"), QStringLiteral("not a method")}, {QStringLiteral("enabled"), true}}}));
        DatabaseManager& data = DatabaseManager::instance();
        QCOMPARE(data.mappedAccountForPayment(QStringLiteral("Cash")), cash);

        // The first entry is valid and would switch Cash off and clear its account. The second
        // names a closed account, so the checks below find Cash still enabled and still mapped to
        // the till.
        QVERIFY(!bridge.savePaymentMethodSettings(
            {QVariantMap{{QStringLiteral("method"), QStringLiteral("Cash")}, {QStringLiteral("enabled"), false},
                         {QStringLiteral("accountId"), 0}},
             QVariantMap{{QStringLiteral("method"), QStringLiteral("Card")}, {QStringLiteral("enabled"), true},
                         {QStringLiteral("accountId"), closed}}}));
        QCOMPARE(bridge.lastError(), QStringLiteral("Card: The account is not an open account of this branch."));
        QVERIFY(data.isPaymentMethodEnabled(QStringLiteral("Cash")));
        QCOMPARE(data.mappedAccountForPayment(QStringLiteral("Cash")), cash);
        // Relies on Cash being the first of the standard methods.
        QCOMPARE(bridge.paymentMethodSettings().first().toMap().value(QStringLiteral("accountId")).toInt(), cash);

        // The user changes while the bridge stays the same, so rights must be looked up at the
        // call and not kept from when the bridge was built.
        signIn(QStringLiteral("viewer-2"), QStringLiteral("viewer"), 3, kCompanionBusiness);
        // The empty list holds nothing that could be wrong, so the refusal can come from the
        // rights alone.
        QVERIFY(!bridge.savePaymentMethodSettings({}));
        QCOMPARE(bridge.lastError(), QStringLiteral("You do not have permission to change payment settings."));
    }

    void rightsComeFirst()
    {
        signIn(QStringLiteral("viewer-1"), QStringLiteral("viewer"), 3, kCompanionBusiness);
        MobileBridge bridge;
        QVERIFY(!bridge.saveAppSettings({{QStringLiteral("shop_name"), QStringLiteral("X")}}));
        QCOMPARE(bridge.lastError(), QStringLiteral("You do not have permission to change settings."));
        // An empty path is no picture either, yet the message is about rights: they are checked
        // before the file is.
        QVERIFY(!bridge.setShopLogo(QString()));
        QCOMPARE(bridge.lastError(), QStringLiteral("You do not have permission to change settings."));
    }

    void logoIsStoredSmall()
    {
        QVERIFY(m_dir.isValid());
        // A phone photo: large and hard to compress.
        QImage photo(2400, 1800, QImage::Format_RGB32);
        // A fixed seed gives the same pixels in every run, and noise hardly compresses, so the
        // file stays large as a real photo would.
        QRandomGenerator rng(160);
        // Whole lines are written through scanLine(). The cast to QRgb fits because Format_RGB32
        // keeps 4 bytes for each pixel; another image format would need another way of writing.
        for (int y = 0; y < photo.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(photo.scanLine(y));
            for (int x = 0; x < photo.width(); ++x)
                line[x] = rng.generate() | 0xFF000000u;
        }
        const QString path = m_dir.filePath(QStringLiteral("photo.png"));
        QVERIFY(photo.save(path));
        MobileBridge bridge;
        // The logo is given as a file URL here and as a plain path for the text file further down;
        // the bridge has to take both forms.
        QVERIFY2(bridge.setShopLogo(QUrl::fromLocalFile(path).toString()), qPrintable(bridge.lastError()));
        const QString stored = branchValue(QStringLiteral("shop_logo"));
        QVERIFY(stored.endsWith(QStringLiteral("/branch-settings/3/shop-logo.png")));
        // 153600 bytes are 150 * 1024, the upper limit for the stored picture.
        QVERIFY(QFileInfo(stored).size() <= 153600);
        QCOMPARE(bridge.shopLogoUrl(), QUrl::fromLocalFile(stored).toString());
        const QString dataUrl = bridge.shopLogoDataUrl();
        QVERIFY(dataUrl.startsWith(QStringLiteral("data:image/png;base64,")));
        // 22 is the length of the prefix "data:image/png;base64," checked above; what follows is
        // the base64 text. Decoding it proves that the copy is a real PNG and not merely labelled
        // as one.
        const QImage small = QImage::fromData(QByteArray::fromBase64(dataUrl.mid(22).toLatin1()), "PNG");
        QVERIFY(!small.isNull());
        QVERIFY(small.width() <= 160 && small.height() <= 160);

        const QString text = m_dir.filePath(QStringLiteral("notes.txt"));
        QFile f(text);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not a picture");
        f.close();
        // The file exists and opens, but holds no image. The earlier logo must survive the failed
        // attempt, so the new file has to be read before the setting is touched.
        QVERIFY(!bridge.setShopLogo(text));
        QCOMPARE(bridge.lastError(), QStringLiteral("The selected logo cannot be read as a local image file."));
        QCOMPARE(branchValue(QStringLiteral("shop_logo")), stored);

        // Clearing must empty the path and the small data copy together; otherwise one of the two
        // calls below would still show the old logo.
        QVERIFY(bridge.clearShopLogo());
        QCOMPARE(branchValue(QStringLiteral("shop_logo")), QString());
        QVERIFY(bridge.shopLogoUrl().isEmpty());
        QVERIFY(bridge.shopLogoDataUrl().isEmpty());
    }
};

ORVANE_TEST_MAIN(TstMobileBridgeAppSettings)
#include "tst_mobilebridgeappsettings.moc"
