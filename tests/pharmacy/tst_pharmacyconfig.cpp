/*
 * Checks how the pharmacy settings record is loaded from, validated against and saved to a
 * key/value table. The tests share one SQLite connection on a temporary file: it is opened once,
 * and the table is emptied before each test function and data row, so a test inserts the rows it
 * depends on. Loading is tested from raw stored text, validation on records built in memory, and
 * saving by reading the table back both through loadConfig and with direct SQL. The save tests
 * also store a business_mode row, because that row decides whether the record is validated before
 * it is written.
 */
#include "pharmacy/pharmacysettings.h"
#include "support/testmain.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

using namespace Pharmacy;

// Makes the enum a type QVariant can hold, which the "mode" data column and its QFETCH need. It
// stands at global scope with the full name because the macro specialises a Qt template.
Q_DECLARE_METATYPE(Pharmacy::BusinessMode)

namespace {

// A record every pharmacy mode accepts; each case changes what it is about.
Config acceptable()
{
    Config c;
    c.pharmacyName = QStringLiteral("Green Cross Pharmacy");
    c.drugLicenseNo = QStringLiteral("DL-2231");
    // Counted from today, so the licence in this record does not expire as the test ages.
    c.drugLicenseExpiry = QDate::currentDate().addYears(1).toString(Qt::ISODate);
    return c;
}

} // namespace

// The settings live in the shop-wide key/value table alone, so a bare table on a private
// file is all these tests need.
class TstPharmacyConfig : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the other slots. The connection has its own name, "config", so it is not
    // Qt's default connection, and each query in this class must be given m_db explicitly.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("config"));
        m_db.setDatabaseName(m_dir.filePath(QStringLiteral("settings.db")));
        QVERIFY(m_db.open());
        QVERIFY(exec("CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT)"));
    }
    // QtTest calls this before each test function and again before each data row. The trigger is
    // dropped here too because a failed check in failedWriteKeepsTheStoredSettings returns before
    // that test's own DROP, and the leftover trigger would refuse ph_phone in later saves.
    void init() { QVERIFY(exec("DELETE FROM settings")); QVERIFY(exec("DROP TRIGGER IF EXISTS refuse_phone")); }

    void emptyTableLoadsDefaults()
    {
        const Config c = loadConfig(m_db);
        QVERIFY(c.pharmacyEnabled && c.batchTracking && c.expiryTracking && c.fefoSelling && c.blockExpired);
        QVERIFY(c.controlledRules && c.prescriptionConfirm && c.mrpEnforcement);
        QVERIFY(c.showGenericOnInvoice && c.showBatchOnInvoice);
        // These two start switched off, unlike the flags above, so an absent key cannot be treated
        // as one common default for all flags.
        QVERIFY(!c.antibioticControl);
        QVERIFY(!c.manualBatchSelection);
        QCOMPARE(c.expiryWarningDays, 90);
        QCOMPARE(c.defaultUnit, QStringLiteral("Tablet"));
        for (const QString& text : {c.pharmacyName, c.address, c.phone, c.drugLicenseNo, c.drugLicenseHolder,
                                    c.drugLicenseExpiry, c.invoiceFooter})
            QVERIFY(text.isEmpty());
    }

    // Each row stores one raw text under one key. "field" names the entry that
    // storedTextsAreReadStrictly looks up in its hash, and "loaded" is the value expected there.
    void storedTextsAreReadStrictly_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QVariant>("loaded");
        // The default of this flag is on, so a false result shows that the stored text was read
        // and rejected, not skipped.
        QTest::newRow("only 1 is true") << "ph_fefo" << QVariant("true") << "fefo" << QVariant(false);
        QTest::newRow("yes is false") << "ph_enabled" << QVariant("yes") << "enabled" << QVariant(false);
        QTest::newRow("1 turns a default-off flag on") << "ph_antibiotic_control" << QVariant("1") << "antibiotic"
                                                       << QVariant(true);
        // A QVariant built from a type alone is null and is bound as SQL NULL. The row therefore
        // exists but holds no value, and the flag stays at its default of true, where the text
        // "true" would have turned it off.
        QTest::newRow("NULL keeps the default") << "ph_fefo" << QVariant(QMetaType::fromType<QString>()) << "fefo"
                                                << QVariant(true);
        QTest::newRow("manual in lower case is automatic")
            << "ph_batch_selection" << QVariant("manual") << "manual" << QVariant(false);
        QTest::newRow("Manual selects by hand") << "ph_batch_selection" << QVariant("Manual") << "manual"
                                                << QVariant(true);
        // Text that is no number loads as 0 and does not fall back to the default of 90.
        // refusedSaveWritesNothing builds on this 0.
        QTest::newRow("days not a number") << "ph_expiry_warning_days" << QVariant("soon") << "days" << QVariant(0);
        QTest::newRow("days") << "ph_expiry_warning_days" << QVariant("30") << "days" << QVariant(30);
        QTest::newRow("unit kept as stored") << "ph_default_unit" << QVariant("Capsule") << "unit"
                                             << QVariant("Capsule");
    }
    void storedTextsAreReadStrictly()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        QFETCH(QString, field);
        QFETCH(QVariant, loaded);
        QVERIFY(exec("INSERT INTO settings(key, value) VALUES (?, ?)", {key, value}));
        const Config c = loadConfig(m_db);
        // A misspelt field name in the data gives an invalid QVariant from value(), which equals
        // none of the expected values, so the row fails instead of passing unnoticed.
        const QHash<QString, QVariant> fields = {
            {"fefo", c.fefoSelling},          {"enabled", c.pharmacyEnabled},
            {"antibiotic", c.antibioticControl}, {"manual", c.manualBatchSelection},
            {"days", c.expiryWarningDays},    {"unit", c.defaultUnit},
        };
        QCOMPARE(fields.value(field), loaded);
    }

    // Each business mode against each rule, with the exact message the user sees.
    void validation_data()
    {
        const QDate today = QDate::currentDate();
        QTest::addColumn<BusinessMode>("mode");
        QTest::addColumn<int>("days");
        QTest::addColumn<bool>("batchTracking");
        QTest::addColumn<bool>("expiryTracking");
        QTest::addColumn<bool>("fefo");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("licenceNo");
        QTest::addColumn<QString>("licenceExpiry");
        QTest::addColumn<QString>("message"); // empty: accepted

        const QString far = today.addYears(1).toString(Qt::ISODate);
        const char* daysMsg = "Expiry warning days must be 30, 60 or 90";
        // The record breaks several rules at once: 45 days, expiry tracking without batches, blank
        // name and licence, and a day-first date. It is still accepted, since these modes skip
        // validation altogether.
        for (BusinessMode m : {General, Footwear, Clothing, Restaurant, Grocery}) {
            QTest::addRow("mode %d: nothing checked", int(m))
                << m << 45 << false << true << true << "" << "" << "31-12-2027" << "";
        }
        // The enumerator needs its qualifier here: with the using directive, plain Pharmacy could
        // mean the namespace or the enumerator.
        for (BusinessMode m : {BusinessMode::Pharmacy, Hybrid}) {
            const int n = int(m);
            QTest::addRow("mode %d: acceptable", n) << m << 90 << true << true << true << "Rx" << "DL" << far << "";
            for (int days : {30, 60, 180})
                QTest::addRow("mode %d: %d days", n, days) << m << days << true << true << true << "Rx" << "DL" << far << "";
            // 0 belongs among the refused values because it is what unreadable stored text loads
            // as.
            for (int days : {0, 45, 120, 365})
                QTest::addRow("mode %d: %d days", n, days) << m << days << true << true << true << "Rx" << "DL" << far
                                                           << daysMsg;
            // This row and the next fix the order of the checks. Here nearly everything is wrong
            // and the days message wins; with 90 days the tracking message comes before the one
            // about the blank name.
            QTest::addRow("mode %d: days checked before the rest", n)
                << m << 45 << false << true << true << "" << "" << "" << daysMsg;
            QTest::addRow("mode %d: expiry tracking needs batches, before the name", n)
                << m << 90 << false << true << true << "" << "" << "" << "Expiry tracking requires batch tracking";
            // Expiry tracking is off as well, so the batch rule has nothing to object to and the
            // FEFO rule is the one reached. The chain runs FEFO, then expiry tracking, then batch
            // tracking, each needing the next.
            QTest::addRow("mode %d: FEFO needs expiry tracking", n)
                << m << 90 << false << false << true << "Rx" << "DL" << far << "FEFO selling requires expiry tracking";
            QTest::addRow("mode %d: nothing tracked", n) << m << 90 << false << false << false << "Rx" << "DL" << far << "";
            // Spaces alone count as no name, and the licence row below does the same with a space
            // and a tab.
            QTest::addRow("mode %d: blank name", n)
                << m << 90 << true << true << true << "  " << "DL" << far << "Pharmacy name is required";
            QTest::addRow("mode %d: blank licence", n) << m << 90 << true << true << true << "Rx" << " \t" << far
                                                       << "Drug licence number is required for pharmacy invoices";
            QTest::addRow("mode %d: no licence expiry", n) << m << 90 << true << true << true << "Rx" << "DL" << "" << "";
            // The expiry date itself is still a valid day; the licence counts as expired from the
            // day after.
            QTest::addRow("mode %d: licence expires today", n)
                << m << 90 << true << true << true << "Rx" << "DL" << today.toString(Qt::ISODate) << "";
            QTest::addRow("mode %d: licence expired yesterday", n)
                << m << 90 << true << true << true << "Rx" << "DL" << today.addDays(-1).toString(Qt::ISODate)
                << "Drug licence has expired";
            QTest::addRow("mode %d: day-first expiry", n) << m << 90 << true << true << true << "Rx" << "DL"
                                                          << "31-12-2027"
                                                          << "Drug licence expiry must be a valid date (YYYY-MM-DD)";
            // An empty expiry is accepted as not given, but a single space is not trimmed down to
            // empty. It goes on to the date check and fails there.
            QTest::addRow("mode %d: blank expiry is not empty", n)
                << m << 90 << true << true << true << "Rx" << "DL" << " "
                << "Drug licence expiry must be a valid date (YYYY-MM-DD)";
        }
    }
    void validation()
    {
        QFETCH(BusinessMode, mode);
        QFETCH(int, days);
        QFETCH(bool, batchTracking);
        QFETCH(bool, expiryTracking);
        QFETCH(bool, fefo);
        QFETCH(QString, name);
        QFETCH(QString, licenceNo);
        QFETCH(QString, licenceExpiry);
        QFETCH(QString, message);
        Config c;
        c.expiryWarningDays = days;
        c.batchTracking = batchTracking;
        c.expiryTracking = expiryTracking;
        c.fefoSelling = fefo;
        c.pharmacyName = name;
        c.drugLicenseNo = licenceNo;
        c.drugLicenseExpiry = licenceExpiry;
        // A marker text, so that the comparison below can tell an accepted record that leaves the
        // message alone from one that clears it.
        QString err = QStringLiteral("untouched");
        QCOMPARE(validateConfig(c, mode, &err), message.isEmpty());
        QCOMPARE(err, message.isEmpty() ? QStringLiteral("untouched") : message);
        // The message pointer is optional: passing null must give the same verdict.
        QCOMPARE(validateConfig(c, mode, nullptr), message.isEmpty());
    }

    void saveRoundTripsEveryField()
    {
        // Puts the save under the pharmacy rules, so the record below has to be valid as well as
        // complete.
        QVERIFY(exec("INSERT INTO settings(key, value) VALUES ('business_mode', 'Pharmacy')"));
        Config c = acceptable();
        // Most fields get a value unlike their default. A key lost on the way would load as the
        // default and fail the comparison, for example 90 days instead of 180.
        c.pharmacyEnabled = false;
        c.batchTracking = true;
        c.expiryTracking = true;
        c.fefoSelling = false;
        c.expiryWarningDays = 180;
        c.blockExpired = false;
        c.antibioticControl = true;
        c.controlledRules = false;
        c.prescriptionConfirm = false;
        c.defaultUnit = QString(); // empty stays empty, not "Tablet"
        c.manualBatchSelection = true;
        c.mrpEnforcement = false;
        c.address = QStringLiteral("12 Lake Road");
        c.phone = QStringLiteral("+880 1700");
        c.drugLicenseHolder = QStringLiteral("R. Das");
        c.invoiceFooter = QStringLiteral("Get well soon");
        c.showGenericOnInvoice = false;
        c.showBatchOnInvoice = false;
        QString err;
        QVERIFY2(saveConfig(m_db, c, &err), qPrintable(err));
        // One row for each of the 21 fields. The underscore is a wildcard in LIKE, so it is
        // escaped to match only keys that really begin with "ph_".
        QCOMPARE(count("SELECT COUNT(*) FROM settings WHERE key LIKE 'ph\\_%' ESCAPE '\\'"), 21);
        // Batch selection is stored as a word, Manual or Auto, while the plain flags are stored as
        // 1 or 0.
        QCOMPARE(value("ph_batch_selection"), QStringLiteral("Manual"));
        QCOMPARE(value("ph_enabled"), QStringLiteral("0"));
        QCOMPARE(value("ph_antibiotic_control"), QStringLiteral("1"));

        const Config back = loadConfig(m_db);
        QCOMPARE(back.pharmacyEnabled, c.pharmacyEnabled);
        QCOMPARE(back.batchTracking, c.batchTracking);
        QCOMPARE(back.expiryTracking, c.expiryTracking);
        QCOMPARE(back.fefoSelling, c.fefoSelling);
        QCOMPARE(back.expiryWarningDays, c.expiryWarningDays);
        QCOMPARE(back.blockExpired, c.blockExpired);
        QCOMPARE(back.antibioticControl, c.antibioticControl);
        QCOMPARE(back.controlledRules, c.controlledRules);
        QCOMPARE(back.prescriptionConfirm, c.prescriptionConfirm);
        // QString equality treats null and empty alike, so either form passes; "Tablet" would not.
        QCOMPARE(back.defaultUnit, QString());
        QCOMPARE(back.manualBatchSelection, c.manualBatchSelection);
        QCOMPARE(back.mrpEnforcement, c.mrpEnforcement);
        QCOMPARE(back.pharmacyName, c.pharmacyName);
        QCOMPARE(back.address, c.address);
        QCOMPARE(back.phone, c.phone);
        QCOMPARE(back.drugLicenseNo, c.drugLicenseNo);
        QCOMPARE(back.drugLicenseHolder, c.drugLicenseHolder);
        QCOMPARE(back.drugLicenseExpiry, c.drugLicenseExpiry);
        QCOMPARE(back.invoiceFooter, c.invoiceFooter);
        QCOMPARE(back.showGenericOnInvoice, c.showGenericOnInvoice);
        QCOMPARE(back.showBatchOnInvoice, c.showBatchOnInvoice);

        c.manualBatchSelection = false;
        // Saves over the 21 existing rows, so the save must replace values as well as insert them.
        QVERIFY(saveConfig(m_db, c, &err));
        QCOMPARE(value("ph_batch_selection"), QStringLiteral("Auto"));
        QVERIFY(!loadConfig(m_db).manualBatchSelection);
    }

    // An unreadable stored value that loads as 0 days cannot be saved back in a pharmacy
    // mode, and a refusal writes nothing; outside the pharmacy modes the same record saves.
    void refusedSaveWritesNothing_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("saved");
        // The two refused modes are spelled in different letter case, so matching the stored mode
        // must not depend on it.
        QTest::newRow("pharmacy") << "pharmacy" << false;
        QTest::newRow("hybrid") << "Hybrid" << false;
        QTest::newRow("grocery") << "grocery" << true;
        // An empty stored mode is not a pharmacy mode, so the record is saved without the checks.
        QTest::newRow("no mode yet") << "" << true;
    }
    void refusedSaveWritesNothing()
    {
        QFETCH(QString, mode);
        QFETCH(bool, saved);
        QVERIFY(exec("INSERT INTO settings(key, value) VALUES ('business_mode', ?), ('ph_expiry_warning_days', 'soon')",
                     {mode}));
        Config c = loadConfig(m_db);
        QCOMPARE(c.expiryWarningDays, 0);
        // With the name and licence filled in, and the other fields at their defaults, the 0 days
        // is the only thing left to refuse.
        c.pharmacyName = QStringLiteral("Rx");
        c.drugLicenseNo = QStringLiteral("DL");
        QString err;
        QCOMPARE(saveConfig(m_db, c, &err), saved);
        QCOMPARE(err, saved ? QString() : QStringLiteral("Expiry warning days must be 30, 60 or 90"));
        // A refusal leaves only the 'soon' row inserted above. A successful save replaces that row
        // and adds the other 20.
        QCOMPARE(count("SELECT COUNT(*) FROM settings WHERE key LIKE 'ph\\_%' ESCAPE '\\'"), saved ? 21 : 1);
        QCOMPARE(value("ph_name"), saved ? QStringLiteral("Rx") : QString());
    }

    // The keys are written together: one refused write fails the save and leaves the
    // stored settings as they were, the keys written before it included.
    void failedWriteKeepsTheStoredSettings()
    {
        QVERIFY(exec("INSERT INTO settings(key, value) VALUES ('business_mode', 'pharmacy'), ('ph_name', 'Old Name')"));
        // The trigger aborts the insert of ph_phone alone, so the save passes validation and then
        // fails partway through its writes.
        QVERIFY(exec("CREATE TRIGGER refuse_phone BEFORE INSERT ON settings WHEN NEW.key='ph_phone' "
                     "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
        QString err;
        QVERIFY(!saveConfig(m_db, acceptable(), &err));
        QCOMPARE(err, QStringLiteral("Failed to save pharmacy settings"));
        // Only the ph_name row from the setup may remain; any other key would be left over from
        // the failed save.
        QCOMPARE(count("SELECT COUNT(*) FROM settings WHERE key LIKE 'ph\\_%' ESCAPE '\\'"), 1);
        QCOMPARE(value("ph_name"), QStringLiteral("Old Name"));
        QVERIFY(!saveConfig(m_db, acceptable(), nullptr));
        QVERIFY(exec("DROP TRIGGER refuse_phone"));
        // The same connection must accept a full save once the trigger is gone, so a failed save
        // may not leave it in a state that blocks the next one.
        QVERIFY(saveConfig(m_db, acceptable(), &err));
        QCOMPARE(count("SELECT COUNT(*) FROM settings WHERE key LIKE 'ph\\_%' ESCAPE '\\'"), 21);
        QCOMPARE(value("ph_name"), QStringLiteral("Green Cross Pharmacy"));
    }

private:
    // Binds by position, so the values must follow the order of the question marks. The SQL and
    // the driver's error are printed because a failing QVERIFY shows only the call.
    bool exec(const QString& sql, const QVariantList& binds = {})
    {
        QSqlQuery q(m_db);
        q.prepare(sql);
        for (const QVariant& v : binds)
            q.addBindValue(v);
        if (!q.exec()) {
            qWarning().noquote() << sql << q.lastError().text();
            return false;
        }
        return true;
    }
    // -1 marks a failed query, which no expected count can equal, so an SQL error is not mistaken
    // for an empty table.
    int count(const QString& sql)
    {
        QSqlQuery q(m_db);
        return q.exec(sql) && q.next() ? q.value(0).toInt() : -1;
    }
    // A missing row and a failed query both give a null string, which compares equal to the
    // QString() expected for ph_name after a refused save.
    QString value(const QString& key)
    {
        QSqlQuery q(m_db);
        q.prepare(QStringLiteral("SELECT value FROM settings WHERE key=?"));
        q.addBindValue(key);
        return q.exec() && q.next() ? q.value(0).toString() : QString();
    }

    // Removes the directory and the database file in it when the test object is destroyed.
    QTemporaryDir m_dir;
    QSqlDatabase m_db;
};

ORVANE_TEST_GUILESS_MAIN(TstPharmacyConfig)
#include "tst_pharmacyconfig.moc"
