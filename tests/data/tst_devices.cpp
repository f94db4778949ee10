// Devices: numbers with the device code that are never drawn again after a delete, partial
// records that keep what they lack, the unlock code sealed at rest and kept out of lists and
// outbox rows, the list with its label and owner, and records applied from a pull.

#include "partiesfixture.h"
#include "support/testmain.h"

#include "core/secretprotector.h"
#include "data/repairs/deviceunlockcodes.h"

using namespace PartiesFixture;

namespace {

// Builds a record owned by C1, which init() puts in the table. A test that needs another owner
// overwrites customer_id, and one that needs more fields inserts them into the returned map.
QVariantMap device(const QString& brand, const QString& model = QStringLiteral("M"),
                   const QString& serial = QStringLiteral("S"))
{
    return {{QStringLiteral("customer_id"), QStringLiteral("C1")},
            {QStringLiteral("brand"), brand},
            {QStringLiteral("model"), model},
            {QStringLiteral("serial_number"), serial}};
}

// Keeps the order of the rows and turns the id form that ours() yields for this run back into the
// plain "-T1-" text. Expected lists can then be written as literals such as DEV-T1-00003, even in
// data rows.
QStringList deviceIds(const QList<QVariantMap>& rows)
{
    QStringList out;
    for (const QVariantMap& r : rows)
        out << r.value(QStringLiteral("device_id")).toString().replace(ours("-T1-"), QStringLiteral("-T1-"));
    return out;
}

} // namespace

class TstDevices : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(setUp()); }
    void cleanupTestCase() { tearDown(); }
    // Both owners are inserted by plain SQL, past the manager's writers, so the outbox is still
    // empty when a test starts. addNeedsAnExistingOwner relies on that when it expects a count of
    // 0.
    void init()
    {
        QVERIFY(resetParties());
        QVERIFY(exec(QStringLiteral("INSERT INTO customers (customer_id, name, phone) VALUES ('C1','Karim','017'),"
                                    "('C2','Nabila','018')")));
    }

    void aDeletedNumberIsNeverDrawnAgain()
    {
        // Asking for the next number does not use it up: the first device added below still gets
        // 00001.
        QCOMPARE(dm().generateDeviceId(), ours("DEV-T1-00001"));
        for (int i = 1; i <= 5; ++i)
            QCOMPARE(dm().addDevice(device(QStringLiteral("B"))), ours(QStringLiteral("DEV-T1-0000%1").arg(i)));
        // Removing the highest number is the telling case. Taking the highest remaining row plus
        // one would give 00005 again, but the series goes on to 00006. The gap left by 00003 below
        // is not filled either.
        QVERIFY(dm().deleteDevice(ours("DEV-T1-00005")));
        QCOMPARE(dm().generateDeviceId(), ours("DEV-T1-00006"));
        QVERIFY(dm().deleteDevice(ours("DEV-T1-00003")));
        QCOMPARE(dm().addDevice(device(QStringLiteral("B"))), ours("DEV-T1-00006"));
        // A number typed by hand above the series is skipped, not reused.
        QVERIFY(!dm().addDevice({{QStringLiteral("device_id"), QStringLiteral("  ") + ours("DEV-T1-00007") + QStringLiteral(" ")},
                                 {QStringLiteral("customer_id"), QStringLiteral("C1")}})
                     .isEmpty());
        // The id was given with blanks around it and is found without them, so ids are trimmed on
        // the way in. Brand text is not, as textsAreStoredAsGivenAndAPartialRecordKeepsTheRest
        // shows.
        QVERIFY(!dm().getDevice(ours("DEV-T1-00007")).isEmpty());
        QCOMPARE(dm().generateDeviceId(), ours("DEV-T1-00008"));
    }

    // An invalid QVariant marks the case where the customer_id key is left out of the record
    // altogether, which differs from a key that names an unknown customer.
    void addNeedsAnExistingOwner_data()
    {
        QTest::addColumn<QVariant>("owner");
        QTest::newRow("no owner") << QVariant();
        QTest::newRow("unknown owner") << QVariant(QStringLiteral("NOBODY"));
    }

    void addNeedsAnExistingOwner()
    {
        QFETCH(QVariant, owner);
        QVariantMap data{{QStringLiteral("brand"), QStringLiteral("B")}};
        if (owner.isValid())
            data.insert(QStringLiteral("customer_id"), owner);
        // The spy is set up before the call so that it catches the signal raised inside it. Each
        // refusal must raise exactly one error and queue nothing for sync.
        QSignalSpy errors(&dm(), &DatabaseManager::databaseError);
        QVERIFY(dm().addDevice(data).isEmpty());
        QCOMPARE(errors.size(), 1);
        QCOMPARE(outboxCount(), 0);
    }

    void textsAreStoredAsGivenAndAPartialRecordKeepsTheRest()
    {
        QVariantMap data = device(QStringLiteral(" Sam "));
        data.insert(QStringLiteral("imei"), QStringLiteral("3569"));
        data.insert(QStringLiteral("notes"), QStringLiteral("cracked"));
        const QString id = dm().addDevice(data);
        QCOMPARE(dm().getDevice(id).value(QStringLiteral("brand")).toString(), QStringLiteral(" Sam "));
        // Only the keys present in the map are written. The model changes while imei and notes,
        // absent here, keep their values.
        QVERIFY(dm().updateDevice(id, {{QStringLiteral("model"), QStringLiteral("A52")}}));
        const QVariantMap d = dm().getDevice(id);
        QCOMPARE(d.value(QStringLiteral("model")).toString(), QStringLiteral("A52"));
        QCOMPARE(d.value(QStringLiteral("imei")).toString(), QStringLiteral("3569"));
        QCOMPARE(d.value(QStringLiteral("notes")).toString(), QStringLiteral("cracked"));
        QCOMPARE(d.value(QStringLiteral("customer_name")).toString(), QStringLiteral("Karim"));
        // A key that is present with an empty text clears the field, unlike a missing key, which
        // leaves it alone.
        QVERIFY(dm().updateDevice(id, {{QStringLiteral("imei"), QString()}}));
        QCOMPARE(dm().getDevice(id).value(QStringLiteral("imei")).toString(), QString());

        // The add and the updates above have already queued rows, so the refused updates are
        // measured against this baseline and not against zero.
        const int queued = outboxCount();
        QVERIFY(!dm().updateDevice(QStringLiteral("NOPE"), data));
        QVERIFY(!dm().updateDevice(id, {{QStringLiteral("customer_id"), QStringLiteral("NOBODY")}}));
        QCOMPARE(outboxCount(), queued);
    }

    void theUnlockCodeIsSealedAndStaysHere()
    {
        QVariantMap data = device(QStringLiteral("B"));
        data.insert(QStringLiteral("password_pattern"), QStringLiteral("L-shape 2580"));
        const QString id = dm().addDevice(data);
        QVERIFY(!id.isEmpty());
        // The column is read by SQL because the manager's records leave it out and offer only the
        // has_password_pattern flag.
        const QString stored = scalar(QStringLiteral("SELECT password_pattern FROM devices WHERE device_id=?"), {id}).toString();
        QVERIFY(SecretProtector::isProtectedForm(stored));
        QVERIFY(!stored.contains(QStringLiteral("2580")));
        QVERIFY(!dm().getDevice(id).contains(QStringLiteral("password_pattern")));
        QVERIFY(dm().getDevice(id).value(QStringLiteral("has_password_pattern")).toBool());
        QVERIFY(!dm().getAllDevices(QString(), -1, 0).first().contains(QStringLiteral("password_pattern")));
        // Notes go along with the new code so that the update has something to queue. The payload
        // must then carry the notes but neither the code nor even the name of its field.
        QVERIFY(dm().updateDevice(id, {{QStringLiteral("password_pattern"), QStringLiteral("1357")},
                                       {QStringLiteral("notes"), QStringLiteral("n")}}));
        QVERIFY(!outboxText().contains(QStringLiteral("2580")));
        QVERIFY(!outboxText().contains(QStringLiteral("1357")));
        QVERIFY(!outboxText().contains(QStringLiteral("password_pattern")));
        QVERIFY(latestOutboxPayload(QStringLiteral("device"), QStringLiteral("update")).contains(QStringLiteral("notes")));

        QString err;
        QCOMPARE(dm().deviceUnlockCode(id, &err), QStringLiteral("1357"));
        // The role alone decides here: the branch stays the same and the same device is asked for.
        // A viewer gets an empty text plus a message, while a technician reads the code.
        RoleManager::instance().setCurrentEmployee(QStringLiteral("u2"), QStringLiteral("viewer"), world().mainBranch);
        QVERIFY(dm().deviceUnlockCode(id, &err).isEmpty());
        QCOMPARE(err, QStringLiteral("You do not have permission to see device unlock codes."));
        RoleManager::instance().setCurrentEmployee(QStringLiteral("u3"), QStringLiteral("technician"), world().mainBranch);
        QCOMPARE(dm().deviceUnlockCode(id, &err), QStringLiteral("1357"));
        // RoleManager is one shared instance, so the technician role would otherwise stay in force
        // for the updates below.
        signInOwner();

        // Cleared with empty text; a code stored before sealing still reads.
        QVERIFY(dm().updateDevice(id, {{QStringLiteral("password_pattern"), QString()}}));
        QVERIFY(!dm().getDevice(id).value(QStringLiteral("has_password_pattern")).toBool());
        QVERIFY(exec(QStringLiteral("UPDATE devices SET password_pattern='0000' WHERE device_id=?"), {id}));
        QCOMPARE(dm().deviceUnlockCode(id, &err), QStringLiteral("0000"));
    }

    void codesStoredBeforeSealingAreSealedAtOpen()
    {
        QVERIFY(exec(QStringLiteral("INSERT INTO devices (device_id, customer_id, password_pattern) VALUES "
                                    "('D1','C1','4321'),('D2','C1','')")));
        // The return value counts the rows that were sealed. D1 holds a code and counts, while D2
        // holds an empty text and is passed over, which gives 1.
        QCOMPARE(DeviceUnlockCodes::sealStored(dm().database()), 1);
        const QString stored = scalar(QStringLiteral("SELECT password_pattern FROM devices WHERE device_id='D1'")).toString();
        QVERIFY(SecretProtector::isProtectedForm(stored));
        QCOMPARE(dm().deviceUnlockCode(QStringLiteral("D1")), QStringLiteral("4321"));
        // Values already in protected form are left as they are, so a second run seals nothing and
        // a code is not wrapped twice.
        QCOMPARE(DeviceUnlockCodes::sealStored(dm().database()), 0);
    }

    void listSearchCountAndLabels_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("expected");
        // Three devices are added in the test, and the list comes newest first. Blanks around the
        // search text are trimmed, so a search of blanks alone filters nothing.
        QTest::newRow("blanks list everything")
            << QStringLiteral("  ") << QStringList{"DEV-T1-00003", "DEV-T1-00002", "DEV-T1-00001"};
        // "ab" finds 00001 through its brand Abacus, and 00003 through its model TAB and its owner
        // Nabila. The Nokia 3310 owned by Karim has no such text.
        QTest::newRow("brand, model or owner in any case")
            << QStringLiteral(" ab ") << QStringList{"DEV-T1-00003", "DEV-T1-00001"};
        QTest::newRow("by owner phone") << QStringLiteral("018") << QStringList{"DEV-T1-00003"};
        // In SQL LIKE a bare underscore matches any single character and would list every device.
        // An empty result shows that it is escaped.
        QTest::newRow("underscore matches itself") << QStringLiteral("_") << QStringList{};
    }

    void listSearchCountAndLabels()
    {
        QFETCH(QString, search);
        QFETCH(QStringList, expected);
        QVERIFY(!dm().addDevice(device(QStringLiteral("Abacus"))).isEmpty());
        QVERIFY(!dm().addDevice(device(QStringLiteral("Nokia"), QStringLiteral("3310"), QString())).isEmpty());
        QVariantMap other = device(QStringLiteral("Sony"), QStringLiteral("TAB"));
        other.insert(QStringLiteral("customer_id"), QStringLiteral("C2"));
        QVERIFY(!dm().addDevice(other).isEmpty());
        // The list without a limit and the count must apply the same filter, or paging built on
        // the count would not fit the rows.
        QCOMPARE(deviceIds(dm().getAllDevices(search, -1, 0)), expected);
        QCOMPARE(dm().countDevices(search), expected.size());
    }

    void labelsAndTheDevicesOfOneCustomer()
    {
        QVERIFY(!dm().addDevice(device(QStringLiteral("B"), QStringLiteral("M"), QStringLiteral("S"))).isEmpty());
        // A brand of "%1" shows that text typed by a user is not taken for a placeholder. With
        // chained QString::arg calls, a later value could be put in its place.
        QVERIFY(!dm().addDevice(device(QStringLiteral("%1"), QStringLiteral("M"), QString())).isEmpty());
        QVERIFY(!dm().addDevice({{QStringLiteral("customer_id"), QStringLiteral("C1")}}).isEmpty());
        const QList<QVariantMap> rows = dm().getDevicesByCustomer(QStringLiteral("C1"));
        QCOMPARE(rows.size(), 3);
        // Rows come newest first, so row 0 is the device added last, with no brand, model or
        // serial. The separators remain: one blank between brand and model, then two blanks, the
        // dot and two blanks, which puts three blanks before the dot.
        QCOMPARE(rows.at(0).value(QStringLiteral("device_label")).toString(), QStringLiteral("   \u00B7  "));
        QCOMPARE(rows.at(1).value(QStringLiteral("device_label")).toString(), QStringLiteral("%1 M  \u00B7  "));
        QCOMPARE(rows.at(2).value(QStringLiteral("device_label")).toString(), QStringLiteral("B M  \u00B7  S"));
        QVERIFY(!rows.at(0).contains(QStringLiteral("customer_id")));
        // A negative offset counts as zero, so a limit of 2 returns the two newest devices.
        QCOMPARE(deviceIds(dm().getAllDevices(QString(), 2, -10)), (QStringList{"DEV-T1-00003", "DEV-T1-00002"}));
        QVERIFY(dm().getDevicesByCustomer(QStringLiteral("C2")).isEmpty());
    }

    void deleteTwiceAndAnOwnerSoftDeleted()
    {
        const QString id = dm().addDevice(device(QStringLiteral("B")));
        // Deleting a customer is a soft delete: the row stays. A device can still be added for
        // that owner afterwards, and the list still shows the name.
        QVERIFY(dm().deleteCustomer(QStringLiteral("C1")));
        const QString kept = dm().addDevice(device(QStringLiteral("C")));
        QCOMPARE(dm().getAllDevices(QString(), -1, 0).first().value(QStringLiteral("customer_name")).toString(),
                 QStringLiteral("Karim"));
        QVERIFY(dm().deleteDevice(id));
        const QVariantMap payload = latestOutboxPayload(QStringLiteral("device"), QStringLiteral("delete"));
        QCOMPARE(payload.value(QStringLiteral("device_id")).toString(), id);
        // The letter T separates date and time in ISO 8601, so the queued deletion carries a full
        // timestamp and not just a day.
        QVERIFY(payload.value(QStringLiteral("deleted_at")).toString().contains(QLatin1Char('T')));
        const int queued = outboxCount();
        // Deleting the same device again reports failure and queues no second deletion. The other
        // device of that owner is untouched.
        QVERIFY(!dm().deleteDevice(id));
        QCOMPARE(outboxCount(), queued);
        QVERIFY(!dm().getDevice(kept).isEmpty());
    }

    void writesAreRefusedInAllBranchesModeButNotWhilePulling()
    {
        const QString id = dm().addDevice(device(QStringLiteral("B")));
        // The device is added before the mode is switched on, so the update and delete below are
        // refused because of the mode and not for want of a row.
        QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        QVERIFY(dm().addDevice(device(QStringLiteral("C"))).isEmpty());
        QCOMPARE(dm().lastError(), QStringLiteral("All Branches mode is read-only. Select one branch to save."));
        QVERIFY(!dm().updateDevice(id, {{QStringLiteral("notes"), QStringLiteral("x")}}));
        QVERIFY(!dm().deleteDevice(id));

        const int queued = outboxCount();
        // The All Branches mode stays on, yet add, update and delete now go through, because
        // records from a pull must be applied whatever branch is selected. They queue nothing, so
        // a pulled change is not sent out again.
        dm().setRemoteSyncInProgress(true);
        QVariantMap pulled = device(QStringLiteral("P"));
        pulled.insert(QStringLiteral("device_id"), QStringLiteral("DEV00007"));
        // A pulled record keeps the id it came with, even one without a device code in it, so that
        // later updates and deletions from the pull find the same row.
        QCOMPARE(dm().addDevice(pulled), QStringLiteral("DEV00007"));
        QVERIFY(dm().updateDevice(QStringLiteral("DEV00007"), {{QStringLiteral("notes"), QStringLiteral("n")}}));
        QVERIFY(dm().deleteDevice(QStringLiteral("DEV00007")));
        // The flag lives on the shared manager. Left on, it would keep later local writes out of
        // the outbox and let them past the read-only mode.
        dm().setRemoteSyncInProgress(false);
        QCOMPARE(outboxCount(), queued);
    }
};

ORVANE_TEST_GUILESS_MAIN(TstDevices)
#include "tst_devices.moc"
