/*
 * Checks the JSON text that an invoice keeps of its branch's settings: the branch's identity, the
 * values set for it, a small logo and the time taken. Each test stores rows in branch_settings,
 * asks DatabaseManager for the snapshot and compares the parsed object. The branch id passed in
 * and the branch currently chosen together decide which values appear. The last test follows a
 * series of changes through one open database, so its steps depend on their order.
 */
#include "../branch/branchfixture.h"
#include "support/testmain.h"

#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>

using namespace BranchFixture;

namespace {

// Parses the text into an object. Text that is not a JSON object gives an empty one, in which
// every lookup finds nothing.
QJsonObject snapshotOf(int branchId)
{
    const QString text = DatabaseManager::instance().invoiceSettingsSnapshotJson(branchId);
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// Sorted, so the lists compared with it have to be in alphabetical order.
QStringList keysOf(const QJsonObject& o)
{
    QStringList keys = o.keys();
    keys.sort();
    return keys;
}

// Writes the row directly, past setBranchSetting(), and replaces a row the branch already has for
// the key. The time is fixed because no test here looks at it.
bool putBranchValue(int branchId, const QString& key, const QString& value)
{
    return exec(QStringLiteral("INSERT OR REPLACE INTO branch_settings (branch_id, setting_key, value, updated_at) "
                               "VALUES (?,?,?,'2025-01-01T00:00:00.000Z')"),
                {branchId, key, value});
}

} // namespace

class TstInvoiceSnapshot : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        QVERIFY(openDatabase());
        // The uuids are fixed so that the snapshot's branch_uuid can be compared with a literal.
        m_main = addBranch(QStringLiteral("Main Branch"), QStringLiteral("MAIN"), QStringLiteral("Active"), true,
                           QStringLiteral("B1"), QStringLiteral("6f1c2a9e-0000-4000-8000-000000000002"));
        m_dhaka = addBranch(QStringLiteral("Dhaka"), QStringLiteral("DHK"), QStringLiteral("Active"), false,
                            QStringLiteral("B1"), QStringLiteral("6f1c2a9e-0000-4000-8000-000000000001"));
        signIn(QStringLiteral("u-1"), QStringLiteral("owner"));
        BranchContext::instance().refreshBranches();
        QVERIFY(BranchContext::instance().setCurrentBranch(m_dhaka));
    }
    void cleanup() { m_env.reset(); }

    void holdsOnlyTheBranchValuesSet()
    {
        QVERIFY(putBranchValue(m_dhaka, QStringLiteral("shop_name"), QStringLiteral("Rahim Mobile")));
        QVERIFY(putBranchValue(m_dhaka, QStringLiteral("currency"), QStringLiteral("$")));
        // This row and the three after it must be missing from the snapshot: an empty value, a
        // printer that belongs to the device, a label size, and the full logo data.
        QVERIFY(putBranchValue(m_dhaka, QStringLiteral("footer_text"), QString()));
        QVERIFY(putBranchValue(m_dhaka, QStringLiteral("cash_drawer_printer"), QStringLiteral("EPSON")));
        QVERIFY(putBranchValue(m_dhaka, QStringLiteral("job_label_size"), QStringLiteral("40x30")));
        QVERIFY(putBranchValue(m_dhaka, QStringLiteral("shop_logo_data"), QStringLiteral("AAAA")));

        // Id 0 asks for the current branch, which is Dhaka here.
        const QString text = DatabaseManager::instance().invoiceSettingsSnapshotJson(0);
        const QJsonObject o = QJsonDocument::fromJson(text.toUtf8()).object();
        // Writing the parsed object again in compact form has to give the same text, so the
        // snapshot holds no extra white space.
        QCOMPARE(text, QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)));
        // Two of the six stored values are left. The other five entries come from the branch row
        // and the clock.
        QCOMPARE(keysOf(o), (QStringList{QStringLiteral("branch_code"), QStringLiteral("branch_id"),
                                         QStringLiteral("branch_name"), QStringLiteral("branch_uuid"),
                                         QStringLiteral("currency"), QStringLiteral("shop_name"),
                                         QStringLiteral("snapshot_at")}));
        QCOMPARE(o.value(QStringLiteral("shop_name")).toString(), QStringLiteral("Rahim Mobile"));
        QCOMPARE(o.value(QStringLiteral("branch_id")).toInt(), m_dhaka);
        // The id is a JSON number, not a text of digits.
        QVERIFY(o.value(QStringLiteral("branch_id")).isDouble());
        QCOMPARE(o.value(QStringLiteral("branch_code")).toString(), QStringLiteral("DHK"));
        QCOMPARE(o.value(QStringLiteral("branch_uuid")).toString(), QStringLiteral("6f1c2a9e-0000-4000-8000-000000000001"));
        // UTC to the second, with no fraction.
        QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$"))
                    .match(o.value(QStringLiteral("snapshot_at")).toString())
                    .hasMatch());
    }

    void anotherBranchGivesItsIdentityButNoValues()
    {
        QVERIFY(putBranchValue(m_main, QStringLiteral("shop_name"), QStringLiteral("Head office")));
        // Dhaka is current, so asking for the main branch gives its name but holds back its stored
        // values.
        QJsonObject o = snapshotOf(m_main);
        QCOMPARE(o.value(QStringLiteral("branch_name")).toString(), QStringLiteral("Main Branch"));
        QVERIFY(!o.contains(QStringLiteral("shop_name")));
        // With all branches in view the same call gives the values too.
        QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        o = snapshotOf(m_main);
        QCOMPARE(o.value(QStringLiteral("shop_name")).toString(), QStringLiteral("Head office"));
    }

    void noBranchGivesOnlyTheTime()
    {
        signIn(QStringLiteral("u-9"), QStringLiteral("cashier"), 99);
        BranchContext::instance().refreshBranches();
        // After this sign-in no branch is current, so id 0 has nothing to fall back on and the
        // identity entries are missing as well.
        QCOMPARE(BranchContext::instance().branchId(), 0);
        QCOMPARE(keysOf(snapshotOf(0)), QStringList{QStringLiteral("snapshot_at")});
    }

    void logoThumbnail_data()
    {
        QTest::addColumn<bool>("detailed");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("plain logo") << false << QSize(160, 80);
        // Noise hardly compresses. At 160 x 80 its raw colours take 38400 bytes, above the 24576
        // allowed below, while 96 x 48 takes 13824, so the smaller size is used. Both sizes keep
        // the 2:1 shape of the 1000 x 500 source.
        QTest::newRow("busy logo") << true << QSize(96, 48);
    }

    void logoThumbnail()
    {
        QFETCH(bool, detailed);
        QFETCH(QSize, expected);
        QImage image(1000, 500, QImage::Format_RGB32);
        if (detailed) {
            // A fixed seed gives the same noise, and so the same file size, on each run.
            QRandomGenerator rng(3);
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    image.setPixel(x, y, rng.generate() | 0xff000000u);
        } else {
            image.fill(Qt::darkGreen);
        }
        const QString path = m_env->path(QStringLiteral("logo.png"));
        QVERIFY(image.save(path, "PNG"));
        QVERIFY(putBranchValue(m_dhaka, QStringLiteral("shop_logo"), path));
        const QString thumb = snapshotOf(0).value(QStringLiteral("shop_logo_thumb")).toString();
        const QByteArray png = QByteArray::fromBase64(thumb.toLatin1());
        // The limit is on the PNG bytes, not on the longer base64 text. A missing thumbnail would
        // pass here but fail the size check that follows.
        QVERIFY(png.size() <= 24576);
        QCOMPARE(QImage::fromData(png, "PNG").size(), expected);
    }

    void tooDetailedLogoIsLeftOut()
    {
        // Here the alpha channel is random too, so a pixel has four noisy bytes. At 96 x 96 that
        // is 36864 bytes, still above the limit at the smaller size, and the logo is dropped
        // instead of being stored too large.
        QImage image(400, 400, QImage::Format_ARGB32);
        QRandomGenerator rng(5);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y, rng.generate());
        const QString path = m_env->path(QStringLiteral("noise.png"));
        QVERIFY(image.save(path, "PNG"));
        QVERIFY(putBranchValue(m_dhaka, QStringLiteral("shop_logo"), path));
        QVERIFY(!snapshotOf(0).contains(QStringLiteral("shop_logo_thumb")));
    }

    // Every invoice takes a snapshot and the settings behind it are kept between invoices: a
    // change made through the settings page, by another connection to the file (a pull, a
    // worker) or to the branch row reaches the very next snapshot; one rolled back does not.
    void aChangeReachesTheNextSnapshot()
    {
        DatabaseManager& dm = DatabaseManager::instance();
        QString err;
        QVERIFY2(dm.setBranchSetting(QStringLiteral("shop_name"), QStringLiteral("Rahim Mobile"), &err, m_dhaka),
                 qPrintable(err));
        QCOMPARE(snapshotOf(0).value(QStringLiteral("shop_name")).toString(), QStringLiteral("Rahim Mobile"));
        // Nothing changed since the read before, so this one covers the settings that were kept.
        QCOMPARE(snapshotOf(0).value(QStringLiteral("shop_name")).toString(), QStringLiteral("Rahim Mobile"));

        QVERIFY2(dm.setBranchSetting(QStringLiteral("shop_name"), QStringLiteral("Rahim Telecom"), &err, m_dhaka),
                 qPrintable(err));
        QCOMPARE(snapshotOf(0).value(QStringLiteral("shop_name")).toString(), QStringLiteral("Rahim Telecom"));

        {
            // The block ends the lives of the connection object and its query before
            // removeDatabase() is called, since Qt requires that nothing still uses a connection
            // being removed.
            QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("snapshot-other"));
            other.setDatabaseName(dm.database().databaseName());
            QVERIFY(other.open());
            QSqlQuery q(other);
            QVERIFY(q.exec(QStringLiteral("UPDATE branch_settings SET value='Rahim & Sons' WHERE setting_key='shop_name' "
                                          "AND branch_id=%1").arg(m_dhaka)));
            // The name and code come from the branch row, not from branch_settings, so a change in
            // that table has to be noticed as well.
            QVERIFY(q.exec(QStringLiteral("UPDATE branches SET name='Dhaka North', code='DHN' WHERE id=%1").arg(m_dhaka)));
            q.finish();
            other.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("snapshot-other"));
        QJsonObject o = snapshotOf(0);
        QCOMPARE(o.value(QStringLiteral("shop_name")).toString(), QStringLiteral("Rahim & Sons"));
        QCOMPARE(o.value(QStringLiteral("branch_name")).toString(), QStringLiteral("Dhaka North"));
        QCOMPARE(o.value(QStringLiteral("branch_code")).toString(), QStringLiteral("DHN"));

        QVERIFY(dm.database().transaction());
        QVERIFY(putBranchValue(m_dhaka, QStringLiteral("shop_name"), QStringLiteral("Not kept")));
        // Inside the transaction the connection sees its own uncommitted value. The snapshot must
        // not hold on to it, or the read after the rollback would still give "Not kept".
        QCOMPARE(snapshotOf(0).value(QStringLiteral("shop_name")).toString(), QStringLiteral("Not kept"));
        QVERIFY(dm.database().rollback());
        QCOMPARE(snapshotOf(0).value(QStringLiteral("shop_name")).toString(), QStringLiteral("Rahim & Sons"));

        // The branch asked for, and the time, are each snapshot's own.
        QVERIFY(putBranchValue(m_main, QStringLiteral("shop_name"), QStringLiteral("Head office")));
        // Needed for both reads below, since values of a branch other than the current one are
        // otherwise held back. Asking for two branches in turn shows that the kept settings of one
        // are not handed out for the other.
        QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        QCOMPARE(snapshotOf(m_main).value(QStringLiteral("shop_name")).toString(), QStringLiteral("Head office"));
        QCOMPARE(snapshotOf(m_dhaka).value(QStringLiteral("shop_name")).toString(), QStringLiteral("Rahim & Sons"));
    }

private:
    std::unique_ptr<TestEnvironment> m_env;
    int m_main = 0;
    int m_dhaka = 0;
};

ORVANE_TEST_GUILESS_MAIN(TstInvoiceSnapshot)
#include "tst_invoicesnapshot.moc"
