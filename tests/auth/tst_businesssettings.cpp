// Business settings between the devices of one business: which keys travel, only changed
// keys queued, pulled values applied unless a local change waits, the business mode never
// moved by the cloud, payment accounts mapped by their sync identity, and the shop logo.

#include "auth/rolemanager.h"
#include "auth/settingskeyclasses.h"
#include "auth/shoplogo.h"
#include "data/settings/businessmode.h"
#include "sessionfixture.h"
#include "support/testmain.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

using namespace SessionFixture;

namespace {

// The session opened by openApiSession carries this id, so it comes back as business_id in each
// queued record checked here and as the last part of the cached logo's file name.
const QString kBusiness = QStringLiteral("7");
// The factory currency is this single character and not a currency code: isFactoryDefault accepts
// it and refuses "BDT".
const QString kTaka = QString(QChar(0x09F3));

// Writes the row directly and queues nothing itself; a test calls queueCurrentBusinessSettings
// afterwards to have the change picked up. A failed QVERIFY in a helper returns from the helper
// only, so the calling test runs on with the failure recorded.
void setSetting(const QString& key, const QString& value)
{
    QVERIFY(Pharmacy::setSettingValue(mainDb(), key, value));
}

// The invalid QVariant given as default turns into an empty string, so an absent key and a key
// with an empty value read the same. Use hasSetting where that difference matters.
QString setting(const QString& key)
{
    return Pharmacy::settingValue(mainDb(), key, QVariant()).toString();
}

// A row with an empty value counts as present here, which setting() cannot show.
bool hasSetting(const QString& key)
{
    return scalar(mainDb(), QStringLiteral("SELECT COUNT(*) FROM settings WHERE key=?"), {key}).toInt() == 1;
}

// Waiting "settings" records: key -> payload.
QMap<QString, QVariantMap> waitingSettings()
{
    // A QMap keeps its keys sorted, so keys() can be compared with a fixed list. If a record id
    // occurred twice, the row read last would win.
    QMap<QString, QVariantMap> rows;
    QSqlQuery q(mainDb());
    // A failed record still has to go out, so it counts as waiting just like a pending one.
    // Records marked 'synced' drop out, and markAllSent relies on that.
    q.exec(QStringLiteral("SELECT record_id, payload FROM sync_outbox WHERE record_type='settings' "
                          "AND status IN ('pending','failed')"));
    while (q.next())
        rows.insert(q.value(0).toString(),
                    QJsonDocument::fromJson(q.value(1).toString().toUtf8()).object().toVariantMap());
    return rows;
}

// The push took everything that waited.
void markAllSent()
{
    // Stands in for a push without any network. It touches every outbox row whatever its type or
    // status, so waitingSettings() is empty right after it.
    QVERIFY(exec(mainDb(), QStringLiteral("UPDATE sync_outbox SET status='synced'")));
}

// Reads the other outgoing form: one 'business_settings' record whose payload maps setting keys
// straight to values, where a 'settings' record holds one key with its value, business and time.
// Only a pending record is read, not a failed one.
QVariantMap wholeMapPayload()
{
    return QJsonDocument::fromJson(scalar(mainDb(), QStringLiteral("SELECT payload FROM sync_outbox WHERE "
                                                                   "record_type='business_settings' AND "
                                                                   "status='pending'"))
                                       .toString()
                                       .toUtf8())
        .object()
        .toVariantMap();
}

// Returns the new account's local id, or 0 when the insert fails, so callers can test for a value
// above 0. An empty firestoreId makes an account without a sync identity.
int accountWith(const QString& name, const QString& firestoreId)
{
    if (!exec(mainDb(), QStringLiteral("INSERT INTO accounts (name, account_type, firestore_id) VALUES (?, 'Cash', ?)"),
              {name, firestoreId}))
        return 0;
    // The highest id is the row just added, because ids rise with each insert and nothing else
    // adds accounts between the two statements.
    return scalar(mainDb(), QStringLiteral("SELECT MAX(id) FROM accounts")).toInt();
}

// The plain picture is one flat colour and compresses to very little; the noisy one hardly
// compresses, which is what pushes the logo encoder past its size limit.
QByteArray pngOf(int width, int height, bool noisy = false)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::darkGreen);
    if (noisy) {
        // A fixed seed gives the same noise on every run, so the size the encoder settles on does
        // not vary between runs.
        quint32 seed = 12345;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // Unsigned 32-bit arithmetic wraps on overflow by definition, so the sequence is
                // the same on every platform.
                seed = seed * 1664525u + 1013904223u;
                // The top byte is alpha. Forcing it to 255 keeps each pixel opaque and leaves the
                // noise in the three colour channels.
                image.setPixel(x, y, seed | 0xff000000u);
            }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Returns the path, or an empty string when the file cannot be opened or not all bytes are taken.
// The QFile closes as the function returns, so the content is on disk before the caller hands the
// path on.
QString writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return QString();
    return path;
}

} // namespace

// Each private slot is a test, and a slot named with _data feeds the slot of the same name, one
// run per row. init and cleanup surround every row, so rows do not see each other's settings.
// Database tests open the database first and then set a session; the session's provider decides
// between one record per key and one record for the whole map.
class TestBusinessSettings : public QObject
{
    Q_OBJECT

private slots:
    // Each test opens the database it needs; the key tables need none.
    void init() { m_env = std::make_unique<Environment>(); }
    // Destroys the old Environment before the next init. Without it the assignment in init would
    // build the new one while the old one still exists.
    void cleanup() { m_env.reset(); }

    // Rows pair a key with two answers: may it travel at all, and does its value name an account.
    // A key added to the application should get a row here, since a wrong class either leaks a
    // device's own state or keeps a shop setting from reaching the other devices.
    void keyClasses_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("syncable");
        QTest::addColumn<bool>("accountRef");
        QTest::newRow("shop name") << "shop_name" << true << false;
        QTest::newRow("invoice terms") << "invoice_terms" << true << false;
        QTest::newRow("role definition") << "role_def_cashier" << true << false;
        QTest::newRow("payment account") << "pay_account_bkash" << true << true;
        // The account prefix is matched with case. This spelling still travels, but as a plain
        // value without an account reference.
        QTest::newRow("payment account, other case") << "Pay_account_bkash" << true << false;
        QTest::newRow("empty") << "" << false << false;
        // The leading underscore marks the key as bookkeeping. This one holds the signature of the
        // logo last agreed on, which concerns the cached file on this device.
        QTest::newRow("bookkeeping") << "_shop_logo_sig" << false << false;
        QTest::newRow("theme") << "dark_mode" << false << false;
        // The value is a path on this machine's disk and would point nowhere on another device.
        // The picture itself travels as shop_logo_data.
        QTest::newRow("logo path") << "shop_logo" << false << false;
        // Not syncable as an ordinary setting, although a record with this key does go out: the
        // logo code queues and applies it by its own route, as the logo tests below show.
        QTest::newRow("logo data") << "shop_logo_data" << false << false;
        QTest::newRow("cash drawer") << "cash_drawer_enabled" << false << false;
        QTest::newRow("cash drawer printer") << "cash_drawer_printer" << false << false;
        QTest::newRow("selected branch") << "current_branch_id" << false << false;
        QTest::newRow("all branches mode") << "all_branches_mode" << false << false;
        QTest::newRow("stock override") << "stock_branch_override" << false << false;
        QTest::newRow("sync state") << "sync_last_cursor" << false << false;
        // The "sync" prefix counts even without an underscore after it.
        QTest::newRow("sync, no underscore") << "syncEnabled" << false << false;
        QTest::newRow("backup") << "backup_folder" << false << false;
        QTest::newRow("legacy") << "legacy_business_data_reset_v1" << false << false;
        QTest::newRow("last") << "last_opened" << false << false;
        QTest::newRow("device") << "device_code" << false << false;
        QTest::newRow("one-time back-fill") << "sale_line_cost_backfill_v1" << false << false;
        QTest::newRow("schema version") << "phase45_branch_schema_version" << false << false;
        QTest::newRow("seeded marker") << "item_branches_seeded" << false << false;
        // Version markers are recognised by their ending, as in sale_line_cost_backfill_v1. With
        // "v1" at the front the key is an ordinary setting.
        QTest::newRow("a key that only contains v1") << "v1_note" << true << false;
        // The marks of this file's own background work.
        for (const char* key : {"branch_stock_backfill_mark", "orphan_items_checked_id", "outbox_long_ids_shortened",
                                "product_sync_key_v2_at", "ph_sync_cursor", "ph_sync_master_push", "wac_last_mov_id",
                                "wac_last_mov_count", "wac_rebuild_total"})
            QTest::newRow(key) << key << false << false;
    }

    // Both checks work on the key text alone, so no database is opened.
    void keyClasses()
    {
        QFETCH(QString, key);
        QFETCH(bool, syncable);
        QFETCH(bool, accountRef);
        QCOMPARE(SettingsKeyClasses::isSyncable(key), syncable);
        QCOMPARE(SettingsKeyClasses::isAccountRef(key), accountRef);
    }

    // The comparison is exact: another letter case or a trailing blank makes the value a chosen
    // one, which must then be sent. A default also belongs to its key, so "bn" is a default for
    // language but not for shop_phone.
    void factoryDefaults_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("expected");
        QTest::newRow("shop name") << "shop_name" << "Kestrova Service Center" << true;
        QTest::newRow("shop name, other case") << "shop_name" << "kestrova service center" << false;
        QTest::newRow("currency") << "currency" << kTaka << true;
        QTest::newRow("currency, other") << "currency" << "BDT" << false;
        QTest::newRow("language") << "language" << "bn" << true;
        QTest::newRow("language, blank") << "language" << "bn " << false;
        QTest::newRow("other key") << "shop_phone" << "bn" << false;
    }

    void factoryDefaults()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(bool, expected);
        QCOMPARE(SettingsKeyClasses::isFactoryDefault(key, value), expected);
    }

    // Runs one session through four queue calls: first changes, no change, one change, full
    // upload. Each step builds on what the one before left as sent, so their order matters.
    void onlyChangedKeysQueued()
    {
        openApiSession();
        setSetting(QStringLiteral("shop_name"), QStringLiteral("Corner Shop"));
        setSetting(QStringLiteral("shop_phone"), QStringLiteral("01700"));
        setSetting(QStringLiteral("dark_mode"), QStringLiteral("1"));
        setSetting(QStringLiteral("cash_drawer_printer"), QStringLiteral("EPSON"));
        setSetting(QStringLiteral("sale_line_cost_backfill_v1"), QStringLiteral("1"));
        setSetting(QStringLiteral("business_mode"), QStringLiteral("Pharmacy"));
        setSetting(QStringLiteral("branch_stock_backfill_mark"), QStringLiteral("3:1200"));
        setSetting(QStringLiteral("orphan_items_checked_id"), QStringLiteral("4711"));
        setSetting(QStringLiteral("ph_sync_cursor"), QStringLiteral("88"));

        // False asks for factory defaults not to be skipped, yet currency still stays out in this
        // default scope. The flag shows its effect in the AllKeys scope, see
        // factoryDefaultsSkipped.
        QVERIFY2(auth().queueCurrentBusinessSettings(false), qPrintable(auth().lastError()));
        QMap<QString, QVariantMap> waiting = waitingSettings();
        QVERIFY(waiting.contains(QStringLiteral("shop_name")));
        QVERIFY(waiting.contains(QStringLiteral("shop_phone")));
        // Never sent: this machine's keys, markers, the mode, and values still at their
        // factory default (language, currency) that would overwrite another device's.
        for (const char* key : {"dark_mode", "cash_drawer_printer", "sale_line_cost_backfill_v1", "business_mode",
                                "language", "currency", "current_branch_id", "shop_logo_data",
                                "branch_stock_backfill_mark", "orphan_items_checked_id", "ph_sync_cursor"})
            QVERIFY2(!waiting.contains(QLatin1String(key)), key);
        const QVariantMap payload = waiting.value(QStringLiteral("shop_phone"));
        QCOMPARE(payload.value(QStringLiteral("key")).toString(), QStringLiteral("shop_phone"));
        QCOMPARE(payload.value(QStringLiteral("value")).toString(), QStringLiteral("01700"));
        QCOMPARE(payload.value(QStringLiteral("business_id")).toString(), kBusiness);
        // One queue call stamps all its records with the same time, so keys saved together carry
        // equal updated_at values.
        QCOMPARE(payload.value(QStringLiteral("updated_at")).toString(),
                 waiting.value(QStringLiteral("shop_name")).value(QStringLiteral("updated_at")).toString());
        QVERIFY(QDateTime::fromString(payload.value(QStringLiteral("updated_at")).toString(), Qt::ISODate).isValid());

        // Nothing changed: nothing to send.
        markAllSent();
        // Having nothing to send is a success, not an error.
        QVERIFY(auth().queueCurrentBusinessSettings(false));
        QVERIFY(waitingSettings().isEmpty());

        // One key changed: only that key.
        setSetting(QStringLiteral("shop_phone"), QStringLiteral("01800"));
        // A device-only key changes along with the phone number, to show that such a change does
        // not slip into the next batch.
        setSetting(QStringLiteral("dark_mode"), QStringLiteral("0"));
        QVERIFY(auth().queueCurrentBusinessSettings(false));
        waiting = waitingSettings();
        // Comparing the whole key list proves that the unchanged shop_name was not queued again,
        // which a contains() check on the phone would miss.
        QCOMPARE(waiting.keys(), QStringList{QStringLiteral("shop_phone")});
        QCOMPARE(waiting.value(QStringLiteral("shop_phone")).value(QStringLiteral("value")).toString(),
                 QStringLiteral("01800"));

        // The full upload sends every key that travels, changed or not (a new file holds no
        // language until one is chosen).
        setSetting(QStringLiteral("language"), QStringLiteral("en"));
        // Empties the queue before the full upload, so whatever waits afterwards was put there by
        // the AllKeys call, including shop_name, which has not changed since it was sent.
        markAllSent();
        QVERIFY(auth().queueCurrentBusinessSettings(false, AuthManager::SettingsScope::AllKeys));
        waiting = waitingSettings();
        QVERIFY(waiting.contains(QStringLiteral("shop_name")));
        QVERIFY(waiting.contains(QStringLiteral("language")));
        QVERIFY(!waiting.contains(QStringLiteral("dark_mode")));
    }

    // With skip set, a full upload leaves out values still at their factory default, so a fresh
    // device does not overwrite names and currencies chosen elsewhere. Without it they are sent
    // too.
    void factoryDefaultsSkipped_data()
    {
        QTest::addColumn<bool>("skip");
        QTest::addColumn<bool>("queued");
        QTest::newRow("skipped") << true << false;
        QTest::newRow("sent") << false << true;
    }

    void factoryDefaultsSkipped()
    {
        QFETCH(bool, skip);
        QFETCH(bool, queued);
        openApiSession();
        // Precondition: a new database already holds the factory shop name. If that changed, the
        // test would no longer exercise a default.
        QCOMPARE(setting(QStringLiteral("shop_name")), QStringLiteral("Kestrova Service Center"));
        setSetting(QStringLiteral("language"), QStringLiteral("en"));
        QVERIFY(auth().queueCurrentBusinessSettings(skip, AuthManager::SettingsScope::AllKeys));
        const QMap<QString, QVariantMap> waiting = waitingSettings();
        QCOMPARE(waiting.contains(QStringLiteral("shop_name")), queued);
        QCOMPARE(waiting.contains(QStringLiteral("currency")), queued);
        QVERIFY(waiting.contains(QStringLiteral("language"))); // not at its default
    }

    // A role that may not edit settings sends none, neither a value it set nor the switches
    // every new file holds (a sync pass queues what was never agreed on with the cloud): the
    // cloud refuses each for good, and it would wait, refused, where only the owner could clear
    // it. The values stay on this device.
    void onlyARoleThatMayEditSettingsSendsThem_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("sends");
        QTest::newRow("owner") << "owner" << true;
        QTest::newRow("viewer") << "viewer" << false;
        QTest::newRow("cashier") << "cashier" << false;
        QTest::newRow("waiter") << "waiter" << false;
    }

    // Makes the same two edits under each role, then looks at the outbox and at the local values
    // separately: the role decides what is sent, not what is kept.
    void onlyARoleThatMayEditSettingsSendsThem()
    {
        QFETCH(QString, role);
        QFETCH(bool, sends);
        openApiSession();
        // The role has to be set after the session is open and before the first edit, because both
        // the queue call and setBranchSetting depend on it.
        RoleManager::instance().setCurrentEmployee(QStringLiteral("u1"), role, 0);
        setSetting(QStringLiteral("shop_phone"), QStringLiteral("01700"));
        // The call succeeds for a viewer as well. Having no right to send is not reported as an
        // error.
        QVERIFY2(auth().queueCurrentBusinessSettings(true), qPrintable(auth().lastError()));
        // A branch setting is queued by the setter itself, without a later queue call, so the role
        // has to be respected there as well.
        QVERIFY(DatabaseManager::instance().setBranchSetting(QStringLiteral("shop_address"), QStringLiteral("Road 5")));
        const QMap<QString, QVariantMap> waiting = waitingSettings();
        if (sends) {
            // The last two keys were not set by the test; a new database holds them. They go out
            // although factory defaults are skipped, as isFactoryDefault values are not the same
            // as values merely present in a new file.
            for (const char* key : {"shop_phone", "warehouse_enabled", "expiry_warning_days"})
                QVERIFY2(waiting.contains(QLatin1String(key)), key);
        }
        // The address text occurs in one payload for the owner and in none for the other roles,
        // whichever record type carries it.
        QCOMPARE(scalar(mainDb(), QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE payload LIKE '%Road 5%'")).toInt(),
                 sends ? 1 : 0);
        // Counts rows of any status, so a record that was queued and then refused would also show
        // up. The count is turned into a bool before it is compared.
        QCOMPARE(scalar(mainDb(), QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE record_type IN "
                                                 "('settings','branch_settings','business_settings')"))
                         .toInt()
                     > 0,
                 sends);
        QCOMPARE(DatabaseManager::instance().branchSetting(QStringLiteral("shop_address")), QStringLiteral("Road 5"));
        QCOMPARE(setting(QStringLiteral("shop_phone")), QStringLiteral("01700"));
    }

    // The database is open but no session names a business. The call must return false with this
    // exact text in lastError.
    void queueNeedsBusiness()
    {
        QVERIFY(TestEnvironment::openDatabase());
        QVERIFY(!auth().queueCurrentBusinessSettings(false));
        QCOMPARE(auth().lastError(), QStringLiteral("Business settings cannot be queued before business setup."));
    }

    // Account ids are known only at run time, so "first", "second" and "id" are words the test
    // replaces with real numbers. An empty reference means that no account_ref may be sent.
    void accountReferences_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("reference");
        QTest::newRow("account with sync identity") << "first" << "acc_one";
        QTest::newRow("account without sync identity") << "second" << "id";
        QTest::newRow("zero") << "0" << "";
        QTest::newRow("negative") << "-3" << "";
        QTest::newRow("not a number") << "cash" << "";
        QTest::newRow("no such account") << "999" << "";
    }

    void accountReferences()
    {
        QFETCH(QString, value);
        QFETCH(QString, reference);
        openApiSession();
        const int first = accountWith(QStringLiteral("Till"), QStringLiteral("acc_one"));
        const int second = accountWith(QStringLiteral("Bank"), QString());
        QVERIFY(first > 0 && second > 0);
        QString stored = value;
        if (value == QLatin1String("first"))
            stored = QString::number(first);
        else if (value == QLatin1String("second"))
            stored = QString::number(second);
        // An account without a sync identity is referred to by its local number: if Bank got id 5,
        // both value and account_ref are "5". Till, in contrast, is sent as "acc_one".
        if (reference == QLatin1String("id"))
            reference = QString::number(second);
        setSetting(QStringLiteral("pay_account_cash"), stored);
        QVERIFY(auth().queueCurrentBusinessSettings(false));
        const QVariantMap payload = waitingSettings().value(QStringLiteral("pay_account_cash"));
        // The stored text goes out unchanged even when it names no account, such as "cash" or
        // "-3"; only the reference is left out.
        QCOMPARE(payload.value(QStringLiteral("value")).toString(), stored);
        // The field has to be absent, not empty, when nothing can be referred to. A receiver
        // treats a record without a reference differently from one it cannot resolve.
        QCOMPARE(payload.contains(QStringLiteral("account_ref")), !reference.isEmpty());
        QCOMPARE(payload.value(QStringLiteral("account_ref")).toString(), reference);
    }

    // The four pulls run on one setting, and the later checks depend on the value the earlier ones
    // left behind.
    void pulledAccountReferences()
    {
        openApiSession();
        const int byIdentity = accountWith(QStringLiteral("Till"), QStringLiteral("acc_x"));
        const int numeric = accountWith(QStringLiteral("Bank"), QString());
        // A reference equal to one account's sync identity and another's number picks the
        // sync identity.
        const int clash = accountWith(QStringLiteral("Mobile"), QString::number(numeric));
        setSetting(QStringLiteral("pay_account_bkash"), QStringLiteral("1"));
        // The value 77 is the sender's own account number and means nothing on this device. None
        // of the pulls may store it; the result comes from the reference alone.
        const auto pull = [](const QString& ref, bool withRef = true) {
            QVariantMap payload{{QStringLiteral("key"), QStringLiteral("pay_account_bkash")},
                                {QStringLiteral("value"), QStringLiteral("77")}};
            if (withRef)
                payload.insert(QStringLiteral("account_ref"), ref);
            return auth().applyRemoteSetting(payload);
        };
        QVERIFY(pull(QStringLiteral("acc_x")));
        QCOMPARE(setting(QStringLiteral("pay_account_bkash")), QString::number(byIdentity));
        QVERIFY(pull(QString::number(numeric)));
        QCOMPARE(setting(QStringLiteral("pay_account_bkash")), QString::number(clash));
        // Must be registered before the call that logs. QTest also fails the test if the expected
        // message does not come, so this checks the warning as well as silencing it.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("refers to an account not present locally")));
        // An unknown account is not a failure of the pull: the call returns true and the account
        // chosen before stays in place.
        QVERIFY(pull(QStringLiteral("acc_unknown")));
        QCOMPARE(setting(QStringLiteral("pay_account_bkash")), QString::number(clash));
        // Without a reference the setting is emptied, in contrast to an unknown reference, which
        // leaves it alone.
        QVERIFY(pull(QString(), false));
        QCOMPARE(setting(QStringLiteral("pay_account_bkash")), QString());
    }

    // Device keys and markers must keep "local" even when the cloud holds a record for them, for
    // instance from another device. The ph_ rows show that this prefix is not blocked as a whole:
    // ph_name is applied, while the ph_sync_ keys are not.
    void pulledValues_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("localChangeWaiting");
        QTest::addColumn<QString>("expected");
        QTest::newRow("applied") << "shop_phone" << false << "pulled";
        QTest::newRow("local change waiting") << "shop_phone" << true << "local";
        QTest::newRow("business mode") << "business_mode" << false << "Pharmacy";
        QTest::newRow("device-local key") << "cash_drawer_printer" << false << "local";
        QTest::newRow("marker") << "sale_line_cost_backfill_v1" << false << "local";
        QTest::newRow("due reminder marker") << "sms_due_sent_CUS00001" << false << "local";
        QTest::newRow("selected branch") << "current_branch_id" << false << "local";
        QTest::newRow("feature switch") << "warehouse_enabled" << false << "pulled";
        QTest::newRow("pharmacy setting") << "ph_name" << false << "pulled";
        QTest::newRow("the pharmacy sync's cursor") << "ph_sync_cursor" << false << "local";
        QTest::newRow("the pharmacy sync's push mark") << "ph_sync_master_push" << false << "local";
        // An empty key can be neither set nor read back, so the expected value is not compared for
        // this row; what counts is that the pull returns true and the mode stays put.
        QTest::newRow("empty key") << "" << false << "";
    }

    void pulledValues()
    {
        QFETCH(QString, key);
        QFETCH(bool, localChangeWaiting);
        QFETCH(QString, expected);
        openApiSession();
        setSetting(QStringLiteral("business_mode"), QStringLiteral("Pharmacy"));
        if (!key.isEmpty() && key != QLatin1String("business_mode"))
            setSetting(key, QStringLiteral("local"));
        // Queueing turns the local value into a waiting record, and that is what protects it. In
        // the first row the same local value is not queued and gives way to the pulled one.
        if (localChangeWaiting)
            QVERIFY(auth().queueCurrentBusinessSettings(false));
        // The key arrives wrapped in blanks and must be trimmed before it is classified or stored.
        // The call returns true for refused keys too, so one such record does not stop a pull.
        QVERIFY(auth().applyRemoteSetting({{QStringLiteral("key"), QStringLiteral(" %1 ").arg(key)},
                                           {QStringLiteral("value"), key == QLatin1String("business_mode")
                                                                         ? QStringLiteral("Restaurant")
                                                                         : QStringLiteral("pulled")}}));
        if (!key.isEmpty())
            QCOMPARE(setting(key), expected);
        // Checked for every row: the business mode survives whichever key was pulled, including
        // the row that asks for Restaurant.
        QCOMPARE(Pharmacy::businessMode(mainDb()), Pharmacy::Pharmacy);

        // A pulled value is what this device agrees with now: it is not sent back.
        if (expected == QLatin1String("pulled")) {
            // Clears what waits first, so that the key could only reappear if the queue call took
            // the pulled value for a local change.
            markAllSent();
            QVERIFY(auth().queueCurrentBusinessSettings(false));
            QVERIFY(!waitingSettings().contains(key));
        }
    }

    // Role definitions travel as branch roles; a pulled shop setting never redefines one.
    void pulledRoleDefinitionIsNotApplied()
    {
        openApiSession();
        RoleManager& roles = RoleManager::instance();
        roles.setCurrentEmployee(QStringLiteral("u1"), QStringLiteral("cashier"), 0);
        // The pulled definition asks for the opposite of the current permission, so applying it
        // would show whether the cashier has the right now or not.
        const bool before = roles.hasPermission(QStringLiteral("reports.view"));
        const QJsonObject definition{{QStringLiteral("name"), QStringLiteral("Till")},
                                     {QStringLiteral("permissions"),
                                      QJsonObject{{QStringLiteral("reports.view"), !before}}}};
        QVERIFY(auth().applyRemoteSetting(
            {{QStringLiteral("key"), QStringLiteral("role_def_cashier")},
             {QStringLiteral("value"), QString::fromUtf8(QJsonDocument(definition).toJson(QJsonDocument::Compact))}}));
        // isSyncable answers true for this key, so that check alone does not decide what a pull
        // may store; role definitions are turned away separately.
        QVERIFY(!hasSetting(QStringLiteral("role_def_cashier")));
        QCOMPARE(roles.hasPermission(QStringLiteral("reports.view")), before);
    }

    // Applies one record that mixes the cases: a key at its default, a key changed here, absent
    // keys, device-only keys and a mode written loosely. A second record then tries to move the
    // mode.
    void businessRecordAppliedToLocal()
    {
        openApiSession();
        setSetting(QStringLiteral("shop_phone"), QStringLiteral("local phone"));
        setBusinessSettings({{QStringLiteral("shop_name"), QStringLiteral("Cloud Shop")},
                             {QStringLiteral("shop_phone"), QStringLiteral("cloud phone")},
                             {QStringLiteral("footer_text"), QStringLiteral("Thanks")},
                             {QStringLiteral("vat_percent"), 7.5},
                             {QStringLiteral("dark_mode"), QStringLiteral("1")},
                             {QStringLiteral("orphan_items_checked_id"), QStringLiteral("99999")},
                             {QStringLiteral("branch_stock_backfill_mark"), QStringLiteral("9:99999")},
                             {QStringLiteral("shop_logo"), QStringLiteral("C:/elsewhere/logo.png")},
                             {QStringLiteral("business_mode"), QStringLiteral(" food ")}});
        QVERIFY2(auth().applyBusinessSettingsToLocal(), qPrintable(auth().lastError()));
        // On the business API the record fills what is missing or still at its default.
        QCOMPARE(setting(QStringLiteral("shop_name")), QStringLiteral("Cloud Shop"));
        // Kept because "local phone" is not a default, while the shop name above was still the
        // factory one and gave way.
        QCOMPARE(setting(QStringLiteral("shop_phone")), QStringLiteral("local phone"));
        QCOMPARE(setting(QStringLiteral("footer_text")), QStringLiteral("Thanks"));
        // The record holds the number 7.5; settings are stored as text.
        QCOMPARE(setting(QStringLiteral("vat_percent")), QStringLiteral("7.5"));
        // The mode arrives as " food " and is stored under its standard name. This is possible
        // only because no mode was set yet.
        QCOMPARE(setting(QStringLiteral("business_mode")), QStringLiteral("Restaurant"));
        // Another device's machine-only values never land here.
        QVERIFY(!hasSetting(QStringLiteral("dark_mode")));
        QVERIFY(!hasSetting(QStringLiteral("shop_logo")));
        // Compares values and does not demand an absent row, since this device may hold a mark of
        // its own under the same key. Only the foreign value is ruled out.
        QVERIFY(setting(QStringLiteral("orphan_items_checked_id")) != QLatin1String("99999"));
        QVERIFY(setting(QStringLiteral("branch_stock_backfill_mark")) != QLatin1String("9:99999"));

        // Once set, the mode stays whatever a record says.
        setBusinessSettings({{QStringLiteral("business_mode"), QStringLiteral("Pharmacy")}});
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Business mode Restaurant is locked")));
        // A refused mode is logged as a warning and the call still succeeds, so the rest of a
        // record is not lost over it.
        QVERIFY(auth().applyBusinessSettingsToLocal());
        QCOMPARE(setting(QStringLiteral("business_mode")), QStringLiteral("Restaurant"));

        // Values received are agreed values: nothing of them goes back.
        QVERIFY(auth().queueCurrentBusinessSettings(false));
        QVERIFY(!waitingSettings().contains(QStringLiteral("shop_name")));
        QVERIFY(!waitingSettings().contains(QStringLiteral("footer_text")));
    }

    // An empty settings map writes no mode, which leaves it open for a later record to set. A mode
    // that is not recognised becomes General instead of being stored as it came.
    void unknownModeBecomesGeneralAndEmptyRecordIsNoOp()
    {
        openApiSession();
        setBusinessSettings({});
        QVERIFY(auth().applyBusinessSettingsToLocal());
        QVERIFY(!hasSetting(QStringLiteral("business_mode")));
        setBusinessSettings({{QStringLiteral("business_mode"), QStringLiteral("Spaceship")}});
        QVERIFY(auth().applyBusinessSettingsToLocal());
        QCOMPARE(setting(QStringLiteral("business_mode")), QStringLiteral("General"));
    }

    void saveSettingsKeepsTheMode_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("same mode, other case and blanks") << "  pharmacy " << true;
        QTest::newRow("another mode") << "Restaurant" << false;
        QTest::newRow("empty mode") << "" << false;
    }

    // The mode check covers the whole save: when the mode is refused, shop_email in the same map
    // is not stored either.
    void saveSettingsKeepsTheMode()
    {
        QFETCH(QString, mode);
        QFETCH(bool, accepted);
        openApiSession();
        setSetting(QStringLiteral("business_mode"), QStringLiteral("Pharmacy"));
        const bool ok = auth().saveBusinessSettings({{QStringLiteral("business_mode"), mode},
                                                     {QStringLiteral("shop_email"), QStringLiteral("a@b.c")}});
        QCOMPARE(ok, accepted);
        // lastError is filled after a successful save too, with a note for the user. Callers have
        // to go by the returned bool, not by whether the text is empty.
        QCOMPARE(auth().lastError(),
                 accepted ? QStringLiteral("Settings saved locally. The PHP API has no business-settings update endpoint yet.")
                          : QStringLiteral("Business mode is locked after setup and cannot be changed."));
        QCOMPARE(hasSetting(QStringLiteral("shop_email")), accepted);
        // The accepted spelling "  pharmacy " only has to match; it does not replace the stored
        // form.
        QCOMPARE(setting(QStringLiteral("business_mode")), QStringLiteral("Pharmacy"));
    }

    // Follows the single whole-map record through its life: created, extended by a second save,
    // shielding its keys from a pull, and retired when the session changes to the business API.
    void documentStoreRecordCarriesChangedKeysOnly()
    {
        QVERIFY(TestEnvironment::openDatabase());
        // The "password" provider selects the whole-map form. With "php_api" the same queue call
        // writes one record per key.
        auth().setSession({}, QStringLiteral("fb-1"), QStringLiteral("biz_1"), QStringLiteral("password"), false);
        setSetting(QStringLiteral("shop_name"), QStringLiteral("Corner"));
        setSetting(QStringLiteral("dark_mode"), QStringLiteral("1"));
        setSetting(QStringLiteral("business_mode"), QStringLiteral("Grocery"));
        QVERIFY(auth().queueCurrentBusinessSettings(false));
        QVariantMap payload = wholeMapPayload();
        QCOMPARE(payload.value(QStringLiteral("shop_name")).toString(), QStringLiteral("Corner"));
        QVERIFY(!payload.contains(QStringLiteral("dark_mode")));
        QVERIFY(!payload.contains(QStringLiteral("business_mode")));
        QVERIFY(!payload.contains(QStringLiteral("currency"))); // still the factory value

        // A second save before the push keeps the first one's keys in the one record.
        setSetting(QStringLiteral("shop_phone"), QStringLiteral("017"));
        QVERIFY(auth().queueCurrentBusinessSettings(false));
        // Counts rows of any status, so the second save must have extended the existing record; a
        // retired copy beside a new one would also fail.
        QCOMPARE(scalar(mainDb(), QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE "
                                                 "record_type='business_settings'")).toInt(), 1);
        payload = wholeMapPayload();
        QCOMPARE(payload.value(QStringLiteral("shop_name")).toString(), QStringLiteral("Corner"));
        QCOMPARE(payload.value(QStringLiteral("shop_phone")).toString(), QStringLiteral("017"));

        // A pulled business record does not overwrite what waits to be sent.
        setBusinessSettings({{QStringLiteral("shop_phone"), QStringLiteral("cloud")},
                             {QStringLiteral("footer_text"), QStringLiteral("cloud footer")}});
        QVERIFY(auth().applyBusinessSettingsToLocal());
        // The phone waits in the pending record and stays; footer_text does not wait and is taken
        // from the cloud.
        QCOMPARE(setting(QStringLiteral("shop_phone")), QStringLiteral("017"));
        QCOMPARE(setting(QStringLiteral("footer_text")), QStringLiteral("cloud footer"));

        // The business API form retires the whole-map record.
        auth().setSession({}, QStringLiteral("u1"), QStringLiteral("biz_1"), QStringLiteral("php_api"), false);
        // Marking the old record as synced takes it out of the queue without sending it, so the
        // map is not pushed through an API that expects single keys.
        QVERIFY(auth().queueCurrentBusinessSettings(false));
        QCOMPARE(scalar(mainDb(), QStringLiteral("SELECT status FROM sync_outbox WHERE "
                                                 "record_type='business_settings'")).toString(),
                 QStringLiteral("synced"));
    }

    // The longer side is brought to at most 512 and the other follows, rounded down: 300 x 900
    // gives 300 * 512 / 900 = 170.67, so 170 x 512. A small picture is not enlarged.
    void logoLadder_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("noisy");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("small stays") << 100 << 100 << false << QSize(100, 100);
        QTest::newRow("wide, fits at 512") << 1000 << 500 << false << QSize(512, 256);
        QTest::newRow("tall, fits at 512") << 300 << 900 << false << QSize(170, 512);
        // Noise does not compress: 512 and 384 pixels square are beyond 150 KiB as PNG.
        QTest::newRow("noisy, steps down") << 1000 << 1000 << true << QSize(160, 160);
    }

    void logoLadder()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(bool, noisy);
        QFETCH(QSize, expected);
        const QByteArray png = ShopLogo::encodeLogoPng(pngOf(width, height, noisy));
        QVERIFY(!png.isEmpty());
        // 150 KiB, that is 150 * 1024 bytes; a PNG of exactly this size is still accepted.
        QVERIFY(png.size() <= 153600);
        QCOMPARE(QImage::fromData(png, "PNG").size(), expected);
        // Input that cannot be decoded gives an empty array, which is the only sign of failure a
        // caller gets.
        QVERIFY(ShopLogo::encodeLogoPng("not an image").isEmpty());
    }

    // The cached logo lies next to the database file. Dots and slashes are dropped from the
    // business key, so "../../etc/x" becomes "etcx" and the path cannot leave that folder; the
    // underscore in biz_1 is kept. An empty key is valid and gives shop_logo_.png.
    void logoFileIsNamedFromSafeBusinessKey()
    {
        QVERIFY(TestEnvironment::openDatabase());
        const QString folder = QFileInfo(data().databasePath()).absolutePath();
        QCOMPARE(ShopLogo::cachedLogoPath(QStringLiteral("../../etc/x")), QDir(folder).filePath(QStringLiteral("shop_logo_etcx.png")));
        QCOMPARE(ShopLogo::cachedLogoPath(QStringLiteral("biz_1")), QDir(folder).filePath(QStringLiteral("shop_logo_biz_1.png")));
        QCOMPARE(ShopLogo::cachedLogoPath(QString()), QDir(folder).filePath(QStringLiteral("shop_logo_.png")));
    }

    void logoTravelsOnceAndComesBackNever()
    {
        openApiSession();
        const QString source = writeFile(m_env->env().path(QStringLiteral("logo.png")), pngOf(1000, 500));
        QVERIFY(!source.isEmpty());
        // Accepts a file URL, as a file dialog hands it over, and further down the same file as a
        // plain path.
        QVERIFY2(auth().setShopLogoFromFile(QUrl::fromLocalFile(source).toString()), qPrintable(auth().lastError()));
        const QString cached = ShopLogo::cachedLogoPath(kBusiness);
        QCOMPARE(auth().shopLogoPath(), cached);
        QCOMPARE(QImage(cached).size(), QSize(512, 256));
        // Setting the logo queues its record at once, without a separate queue call. The value is
        // the scaled PNG as Base64 text, not the file the user picked.
        const QVariantMap record = waitingSettings().value(QStringLiteral("shop_logo_data"));
        QCOMPARE(QImage::fromData(QByteArray::fromBase64(record.value(QStringLiteral("value")).toString().toLatin1()), "PNG").size(),
                 QSize(512, 256));
        // The signature of the cached file is stored as soon as the record is queued. Later queue
        // calls use it to tell an unchanged logo from a new one.
        QCOMPARE(setting(QStringLiteral("_shop_logo_sig")), ShopLogo::fileSignature(cached));

        // Unchanged: not sent again. Set again: sent again.
        markAllSent();
        QVERIFY(auth().queueCurrentBusinessSettings(false));
        QVERIFY(!waitingSettings().contains(QStringLiteral("shop_logo_data")));
        // Choosing a logo is taken as a wish to send it, so the same picture goes out again
        // although its content has not changed.
        QVERIFY(auth().setShopLogoFromFile(source));
        QVERIFY(waitingSettings().contains(QStringLiteral("shop_logo_data")));

        // Removed: an empty logo goes out and the signature is cleared.
        markAllSent();
        // A path of blanks only means removal. The other devices learn of it through a record with
        // an empty value.
        QVERIFY(auth().setShopLogoFromFile(QStringLiteral("  ")));
        QCOMPARE(waitingSettings().value(QStringLiteral("shop_logo_data")).value(QStringLiteral("value")).toString(), QString());
        QVERIFY(setting(QStringLiteral("_shop_logo_sig")).isEmpty());
        QVERIFY(auth().shopLogoPath().isEmpty());
    }

    void logoErrors()
    {
        openApiSession();
        QVERIFY(!auth().setShopLogoFromFile(m_env->env().path(QStringLiteral("missing.png"))));
        QCOMPARE(auth().lastError(), QStringLiteral("Could not open the selected logo image."));
        const QString junk = writeFile(m_env->env().path(QStringLiteral("junk.png")), "this is no image");
        // The file opens but does not decode, which must give a different message from a file that
        // cannot be opened.
        QVERIFY(!auth().setShopLogoFromFile(junk));
        QCOMPARE(auth().lastError(), QStringLiteral("The selected file is not a usable image."));

        // A vanished logo file is reported and retried, without failing the queue call.
        setSetting(QStringLiteral("shop_logo"), m_env->env().path(QStringLiteral("gone.png")));
        // A stored signature together with a path to a file that is gone makes the queue call try
        // to read the logo, so the warning below can occur.
        setSetting(QStringLiteral("_shop_logo_sig"), QStringLiteral("old"));
        // A path whose file does not exist is reported as no logo, so the interface does not try
        // to show it.
        QVERIFY(auth().shopLogoPath().isEmpty());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Business logo could not be read for sync:")));
        QVERIFY(auth().queueCurrentBusinessSettings(false));
        QVERIFY(!waitingSettings().contains(QStringLiteral("shop_logo_data")));
    }

    // The picture is cached before the record is queued. Without a business the queueing fails and
    // the call returns false, but the file stays, named with the empty business key.
    void logoBeforeSetup()
    {
        QVERIFY(TestEnvironment::openDatabase());
        const QString source = writeFile(m_env->env().path(QStringLiteral("logo.png")), pngOf(50, 50));
        QVERIFY(!auth().setShopLogoFromFile(source));
        QCOMPARE(auth().lastError(), QStringLiteral("Business settings cannot be queued before business setup."));
        QVERIFY(QFile::exists(ShopLogo::cachedLogoPath(QString())));
    }

    void pulledLogo()
    {
        openApiSession();
        const QByteArray png = pngOf(64, 32);
        QVERIFY(auth().applyRemoteSetting({{QStringLiteral("key"), QStringLiteral("shop_logo_data")},
                                           {QStringLiteral("value"), QString::fromLatin1(png.toBase64())}}));
        const QString cached = ShopLogo::cachedLogoPath(kBusiness);
        QCOMPARE(auth().shopLogoPath(), cached);
        QFile file(cached);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // A pulled PNG is written byte for byte and not encoded again, so the signature belongs to
        // exactly what the cloud holds.
        QCOMPARE(file.readAll(), png); // stored as it came
        // Closed before the removal below, because Windows does not delete a file that is still
        // open.
        file.close();
        QCOMPARE(setting(QStringLiteral("_shop_logo_sig")), ShopLogo::fileSignature(cached));
        QVERIFY(auth().queueCurrentBusinessSettings(false));
        QVERIFY(!waitingSettings().contains(QStringLiteral("shop_logo_data"))); // not sent back

        // Data that is no PNG changes nothing; the pull goes on.
        for (const QByteArray& bad : {QByteArray("no image at all"), QByteArray("GIF89a....")}) {
            // Given as plain text, the message must match exactly, and each registration covers
            // one occurrence, so it is repeated for every bad input.
            QTest::ignoreMessage(QtWarningMsg, "[SYNC PULL] Ignoring invalid logo data.");
            QVERIFY(auth().applyRemoteSetting({{QStringLiteral("key"), QStringLiteral("shop_logo_data")},
                                               {QStringLiteral("value"), QString::fromLatin1(bad.toBase64())}}));
            // The earlier logo stays in use after bad data; only a valid PNG or an empty value may
            // replace it.
            QCOMPARE(auth().shopLogoPath(), cached);
        }

        // An empty logo removes it.
        QVERIFY(auth().applyRemoteSetting({{QStringLiteral("key"), QStringLiteral("shop_logo_data")},
                                           {QStringLiteral("value"), QString()}}));
        // Removal deletes the cached file and empties both the path and the signature, so no later
        // queue call looks for a file that is gone.
        QVERIFY(!QFile::exists(cached));
        QVERIFY(setting(QStringLiteral("shop_logo")).isEmpty());
        QVERIFY(setting(QStringLiteral("_shop_logo_sig")).isEmpty());
    }

private:
    // A business API session on the open database (which business file it is does not
    // matter here).
    void openApiSession()
    {
        // The database has to be open before the session is set, and before any setSetting call,
        // as both work on it.
        QVERIFY(TestEnvironment::openDatabase());
        auth().setSession({}, QStringLiteral("u1"), kBusiness, QStringLiteral("php_api"), false);
    }

    // The business record's settings, as sign-in or setup leaves them in the session.
    void setBusinessSettings(const QVariantMap& settings)
    {
        // Passes the current user, business and provider back in and replaces only the business
        // record, so it has to follow an earlier setSession. The settings are merely held in the
        // session; applyBusinessSettingsToLocal writes them to the database.
        auth().setSession({}, auth().firebaseUid(), auth().businessId(), auth().authProvider(), false,
                          {{QStringLiteral("id"), auth().businessId()}, {QStringLiteral("settings"), settings}});
    }

    // Lives from init to cleanup of one test row and also provides the folder for the test
    // pictures.
    std::unique_ptr<Environment> m_env;
};

ORVANE_TEST_GUILESS_MAIN(TestBusinessSettings)
#include "tst_businesssettings.moc"
