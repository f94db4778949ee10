/*
 * Checks where a branch setting is stored, what a read returns and what is queued for sync. With
 * one active branch a value goes to the shop-wide settings table; with two, each branch has its
 * own rows in branch_settings. Every test starts with Main active and Dhaka inactive, and those
 * that need the second mode activate Dhaka by SQL before signing in and refreshing BranchContext.
 * Writes go through DatabaseManager, while helpers read the tables directly, so a wrong row can't
 * hide behind a fallback. The logo tests use generated images to reach the size limits.
 */
#include "../branch/branchfixture.h"
#include "support/testmain.h"

#include "data/settings/sessioninfo.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QRandomGenerator>

using namespace BranchFixture;

namespace {

const QString kUuidMain = QStringLiteral("6f1c2a9e-0000-4000-8000-000000000002");
// Fixed because the expected record id for a Dhaka setting is a hash that includes this uuid.
// Changing it changes that hash.
const QString kUuidDhaka = QStringLiteral("6f1c2a9e-0000-4000-8000-000000000001");
const QRegularExpression kUtcSeconds(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$"));
// Per-branch rows carry milliseconds, whereas the shop-wide payload stops at seconds, so the two
// patterns aren't interchangeable.
const QRegularExpression kUtcMillis(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z$"));

// One sync_outbox row, with its JSON payload already decoded into a map.
struct Queued
{
    QString recordId;
    QString operation;
    QString businessId;
    QVariantMap payload;
};

// Returns the queued rows of one record type, oldest first, so first() is the earliest write. The
// list is empty both when nothing is queued and when the query fails.
QList<Queued> outbox(const QString& recordType)
{
    QList<Queued> rows;
    QSqlQuery q(DatabaseManager::instance().database());
    q.prepare(QStringLiteral("SELECT record_id, operation, business_id, payload FROM sync_outbox WHERE record_type=? ORDER BY id"));
    q.addBindValue(recordType);
    if (!q.exec())
        return rows;
    while (q.next())
        rows.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                     QJsonDocument::fromJson(q.value(3).toString().toUtf8()).toVariant().toMap()});
    return rows;
}

// Reads the stored row itself, without the fallbacks of branchSetting(), so a test can tell a
// stored value from an answer found elsewhere.
QString branchRow(int branchId, const QString& key)
{
    return scalar(QStringLiteral("SELECT value FROM branch_settings WHERE branch_id=? AND setting_key=?"), {branchId, key})
        .toString();
}

// Random pixels hardly compress, so the PNG stays close to three bytes per pixel and runs into the
// byte limit. The fixed seed gives the same picture on each run.
QImage noiseImage(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator rng(7);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        // The upper byte is set to 0xff, as Format_RGB32 expects.
        for (int x = 0; x < width; ++x)
            line[x] = rng.generate() | 0xff000000u;
    }
    return image;
}

// A smooth pattern that repeats every 256 pixels and compresses well, so that the dimensions and
// not the bytes decide the outcome.
QImage gradientImage(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x % 256, y % 256, 80));
    return image;
}

// Gives the text form in which logo data is stored and sent. The format can be changed to produce
// a picture that is valid but not a PNG.
QString pngBase64(const QImage& image, const char* format = "PNG")
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return QString::fromLatin1(bytes.toBase64());
}

// Data that isn't a PNG gives a null image of size 0 x 0, so a size comparison fails on it.
QImage decoded(const QString& base64)
{
    return QImage::fromData(QByteArray::fromBase64(base64.toLatin1()), "PNG");
}

} // namespace

class TstBranchSettings : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        QVERIFY(openDatabase());
        // Main is the one active branch and Dhaka starts inactive, which puts a test in
        // single-branch mode unless it changes the status.
        m_main = addBranch(QStringLiteral("Main Branch"), QStringLiteral("MAIN"), QStringLiteral("Active"), true,
                           QStringLiteral("B1"), kUuidMain);
        m_dhaka = addBranch(QStringLiteral("Dhaka"), QStringLiteral("DHK"), QStringLiteral("Inactive"), false,
                            QStringLiteral("B1"), kUuidDhaka);
    }
    void cleanup() { m_env.reset(); }

    void singleBranchStoresShopWide()
    {
        signIn(QStringLiteral("u-1"), QStringLiteral("owner"));
        BranchContext::instance().refreshBranches();
        DatabaseManager& db = DatabaseManager::instance();
        QVERIFY(!db.branchSettingsScoped());
        QVERIFY(db.canWriteBranchSettings(0));

        QString err;
        // The key is trimmed but the value is not: " shop_name " is stored as shop_name, while the
        // blanks around the value survive in the table, the read and the queued payload.
        QVERIFY2(db.setBranchSetting(QStringLiteral(" shop_name "), QStringLiteral("  Rahim Mobile  "), &err), qPrintable(err));
        QCOMPARE(setting(QStringLiteral("shop_name")), QStringLiteral("  Rahim Mobile  "));
        QCOMPARE(db.branchSetting(QStringLiteral("shop_name"), QStringLiteral("x"), 0), QStringLiteral("  Rahim Mobile  "));
        const QList<Queued> queued = outbox(QStringLiteral("settings"));
        QCOMPARE(queued.size(), 1);
        QCOMPARE(queued.first().recordId, QStringLiteral("shop_name"));
        QCOMPARE(queued.first().operation, QStringLiteral("upsert"));
        QCOMPARE(queued.first().businessId, QStringLiteral("B1"));
        QCOMPARE(queued.first().payload.value(QStringLiteral("key")).toString(), QStringLiteral("shop_name"));
        QCOMPARE(queued.first().payload.value(QStringLiteral("value")).toString(), QStringLiteral("  Rahim Mobile  "));
        QVERIFY(kUtcSeconds.match(queued.first().payload.value(QStringLiteral("updated_at")).toString()).hasMatch());
        // In this mode nothing is written to the per-branch table.
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM branch_settings")).toInt(), 0);

        QVERIFY(db.setBranchSetting(QStringLiteral("cash_drawer_printer"), QStringLiteral("EPSON TM-T20"), &err));
        // A null QString must be stored as an empty text and not as SQL NULL. The next two checks
        // separate "row exists" from "value is NULL".
        QVERIFY(db.setBranchSetting(QStringLiteral("footer_text"), QString(), &err));
        QVERIFY(hasSetting(QStringLiteral("footer_text")));
        QCOMPARE(scalar(QStringLiteral("SELECT value IS NULL FROM settings WHERE key='footer_text'")).toInt(), 0);
        QCOMPARE(outbox(QStringLiteral("settings")).size(), 2); // footer_text, not the drawer printer

        // A key of blanks is empty once trimmed, so the write is refused with a message.
        QVERIFY(!db.setBranchSetting(QStringLiteral("   "), QStringLiteral("v"), &err));
        QCOMPARE(err, QStringLiteral("Setting key cannot be empty."));
    }

    void singleBranchFallsBackToBranchRows()
    {
        signIn(QStringLiteral("u-1"), QStringLiteral("owner"));
        BranchContext::instance().refreshBranches();
        // In single-branch mode an empty shop-wide value counts as a miss and lets the read go on
        // to the branch rows.
        QVERIFY(exec(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('currency', '')")));
        QVERIFY(exec(QStringLiteral("INSERT INTO branch_settings (branch_id, setting_key, value, updated_at) VALUES "
                                    "(?, 'currency', 'MAIN-TK', '2024-01-01T00:00:00.000Z'), "
                                    "(?, 'currency', 'DHK-TK', '2025-01-01T00:00:00.000Z'), "
                                    "(99, 'currency', 'OLD-TK', '2023-01-01T00:00:00.000Z')"),
                     {m_main, m_dhaka}));
        DatabaseManager& db = DatabaseManager::instance();
        // Main's row wins although Dhaka's is a year newer, so the active branch comes before the
        // latest date. Once Main's row is deleted, Dhaka's 2025 value is preferred to the 2023 one
        // under id 99.
        QCOMPARE(db.branchSetting(QStringLiteral("currency"), QStringLiteral("fb"), 0), QStringLiteral("MAIN-TK"));
        QVERIFY(exec(QStringLiteral("DELETE FROM branch_settings WHERE branch_id=?"), {m_main}));
        QCOMPARE(db.branchSetting(QStringLiteral("currency"), QStringLiteral("fb"), 0), QStringLiteral("DHK-TK"));
        QCOMPARE(db.branchSetting(QStringLiteral("no_such_key"), QStringLiteral("fb"), 0), QStringLiteral("fb"));
    }

    void multiBranchKeepsOneValuePerBranch()
    {
        // Has to come before refreshBranches(), so that the refreshed context finds two active
        // branches.
        QVERIFY(exec(QStringLiteral("UPDATE branches SET status='Active' WHERE id=?"), {m_dhaka}));
        signIn(QStringLiteral("u-1"), QStringLiteral("owner"));
        BranchContext& ctx = BranchContext::instance();
        ctx.refreshBranches();
        // From here on, branch id 0 in the calls below stands for Dhaka.
        QVERIFY(ctx.setCurrentBranch(m_dhaka));
        DatabaseManager& db = DatabaseManager::instance();
        QVERIFY(db.branchSettingsScoped());
        // Noted before the write, so the test can show that the shop-wide value is unchanged
        // without assuming what it is.
        const QString shopWideCurrency = setting(QStringLiteral("currency"));

        QString err;
        QVERIFY2(db.setBranchSetting(QStringLiteral("currency"), QStringLiteral("$"), &err, 0), qPrintable(err));
        QCOMPARE(branchRow(m_dhaka, QStringLiteral("currency")), QStringLiteral("$"));
        QCOMPARE(setting(QStringLiteral("currency")), shopWideCurrency);
        QCOMPARE(db.branchSetting(QStringLiteral("currency"), QStringLiteral("fb"), 0), QStringLiteral("$"));

        const QList<Queued> queued = outbox(QStringLiteral("branch_settings"));
        QCOMPARE(queued.size(), 1);
        // SHA-1 of "<branch uuid>|currency": the same on every machine of the business.
        QCOMPARE(queued.first().recordId, QStringLiteral("2763142343ef418e6422eccced60d744c651f5a5"));
        QCOMPARE(queued.first().operation, QStringLiteral("upsert"));
        const QVariantMap payload = queued.first().payload;
        QCOMPARE(payload.value(QStringLiteral("branch_id")).toInt(), m_dhaka);
        QCOMPARE(payload.value(QStringLiteral("setting_key")).toString(), QStringLiteral("currency"));
        QCOMPARE(payload.value(QStringLiteral("value")).toString(), QStringLiteral("$"));
        // The uuid travels beside branch_id because the number is only a row id in this database.
        QCOMPARE(payload.value(QStringLiteral("branch_uuid")).toString(), kUuidDhaka);
        // The payload is compared with the stored stamp itself: a second reading of the clock
        // could differ by a millisecond.
        const QString storedAt = scalar(QStringLiteral("SELECT updated_at FROM branch_settings WHERE branch_id=? "
                                                       "AND setting_key='currency'"),
                                        {m_dhaka})
                                     .toString();
        QVERIFY(kUtcMillis.match(storedAt).hasMatch());
        QCOMPARE(payload.value(QStringLiteral("updated_at")).toString(), storedAt);

        // An empty stored value is an answer, not a miss.
        QVERIFY(db.setBranchSetting(QStringLiteral("footer_text"), QString(), &err));
        // The opposite of single-branch mode, where an empty shop-wide value falls through to
        // other rows.
        QCOMPARE(db.branchSetting(QStringLiteral("footer_text"), QStringLiteral("fb"), 0), QString());

        // Another branch's value: not outside All Branches mode, readable inside it, never
        // writable.
        QVERIFY(exec(QStringLiteral("INSERT INTO branch_settings (branch_id, setting_key, value, updated_at) "
                                    "VALUES (?, 'currency', 'TK', '2025-01-01T00:00:00.000Z')"),
                     {m_main}));
        // The row exists, yet the read gives the caller's fallback because Main is not the current
        // branch.
        QCOMPARE(db.branchSetting(QStringLiteral("currency"), QStringLiteral("fb"), m_main), QStringLiteral("fb"));
        QVERIFY(!db.setBranchSetting(QStringLiteral("currency"), QStringLiteral("Rs"), &err, m_main));
        QCOMPARE(err, QStringLiteral("Select an authorized current branch; All Branches settings are read-only."));
        QVERIFY(ctx.setAllBranchesMode(true));
        QCOMPARE(db.branchSetting(QStringLiteral("currency"), QStringLiteral("fb"), m_main), QStringLiteral("TK"));
        // With all branches selected, id 0 has no single branch to stand for, so writing is
        // refused even for the owner.
        QVERIFY(!db.canWriteBranchSettings(0));
        QVERIFY(!db.setBranchSetting(QStringLiteral("currency"), QStringLiteral("Rs"), &err));
        // Dhaka still holds its first value after both refused writes.
        QCOMPARE(branchRow(m_dhaka, QStringLiteral("currency")), QStringLiteral("$"));
    }

    void deviceLocalKeysNeverQueued_data()
    {
        QTest::addColumn<bool>("multiBranch");
        QTest::newRow("single") << false;
        QTest::newRow("multi") << true;
    }

    // Printer, drawer and logo path settings belong to one machine. They are saved and can be read
    // back, but must not reach the queue in either mode.
    void deviceLocalKeysNeverQueued()
    {
        QFETCH(bool, multiBranch);
        if (multiBranch)
            QVERIFY(exec(QStringLiteral("UPDATE branches SET status='Active' WHERE id=?"), {m_dhaka}));
        signIn(QStringLiteral("u-1"), QStringLiteral("owner"));
        BranchContext::instance().refreshBranches();
        DatabaseManager& db = DatabaseManager::instance();
        QString err;
        QVERIFY(db.setBranchSetting(QStringLiteral("cash_drawer_printer"), QStringLiteral("EPSON"), &err));
        QVERIFY(db.setBranchSetting(QStringLiteral("cash_drawer_enabled"), QStringLiteral("1"), &err));
        // Clearing the logo path also clears the shared picture, which is why the multi-branch run
        // finds one queued row.
        QVERIFY(db.setBranchSetting(QStringLiteral("shop_logo"), QString(), &err));
        QCOMPARE(db.branchSetting(QStringLiteral("cash_drawer_printer")), QStringLiteral("EPSON"));
        QVERIFY(outbox(QStringLiteral("settings")).isEmpty());
        // In multi-branch mode the cleared logo is shared as empty logo data, and only that.
        const QList<Queued> queued = outbox(QStringLiteral("branch_settings"));
        QCOMPARE(queued.size(), multiBranch ? 1 : 0);
        if (multiBranch)
            QCOMPARE(queued.first().payload.value(QStringLiteral("setting_key")).toString(), QStringLiteral("shop_logo_data"));
    }

    void withoutBusinessNothingIsQueued()
    {
        signIn(QStringLiteral("u-1"), QStringLiteral("owner"));
        BranchContext::instance().refreshBranches();
        // Done after signing in, so that it overwrites the session's business id. Blanks count as
        // no business; the save still succeeds and only the queueing is skipped.
        SessionInfo::current().businessId = QStringLiteral("  ");
        QString err;
        QVERIFY(DatabaseManager::instance().setBranchSetting(QStringLiteral("shop_phone"), QStringLiteral("017"), &err));
        QCOMPARE(setting(QStringLiteral("shop_phone")), QStringLiteral("017"));
        QVERIFY(outbox(QStringLiteral("settings")).isEmpty());
    }

    void queueFailureKeepsTheValue_data()
    {
        QTest::addColumn<bool>("multiBranch");
        QTest::addColumn<QString>("error");
        // Each mode has its own wording, so the text also shows which path handled the write.
        QTest::newRow("single") << false << "Saved locally, but the setting could not be added to the sync queue.";
        QTest::newRow("multi") << true << "Saved locally, but branch setting could not be added to the sync queue.";
    }

    void queueFailureKeepsTheValue()
    {
        QFETCH(bool, multiBranch);
        QFETCH(QString, error);
        if (multiBranch)
            QVERIFY(exec(QStringLiteral("UPDATE branches SET status='Active' WHERE id=?"), {m_dhaka}));
        signIn(QStringLiteral("u-1"), QStringLiteral("owner"));
        BranchContext::instance().refreshBranches();
        // Dropped last, so sign-in and refresh run with the table in place and only the queue
        // insert of the write below fails.
        QVERIFY(exec(QStringLiteral("DROP TABLE sync_outbox")));
        DatabaseManager& db = DatabaseManager::instance();
        QString err;
        // False here doesn't mean that the value was lost: it is already stored, is not rolled
        // back, and the read below returns it.
        QVERIFY(!db.setBranchSetting(QStringLiteral("shop_email"), QStringLiteral("a@b.c"), &err));
        QCOMPARE(err, error);
        QCOMPARE(db.branchSetting(QStringLiteral("shop_email")), QStringLiteral("a@b.c"));
    }

    void logoFileBecomesSharedLogoData_data()
    {
        QTest::addColumn<QImage>("image");
        QTest::addColumn<QSize>("expectedSize");
        // The longer side is held to 512, so 2000 x 1000 becomes 512 x 256. Noise at that size has
        // 393216 raw colour bytes, over the 153600 limit, so it shrinks further to 256 x 128,
        // which has 98304. An image that already fits, such as 100 x 80, is not enlarged.
        QTest::newRow("large, simple") << gradientImage(2000, 1000) << QSize(512, 256);
        QTest::newRow("large, detailed") << noiseImage(2000, 1000) << QSize(256, 128);
        QTest::newRow("small") << gradientImage(100, 80) << QSize(100, 80);
        QTest::newRow("small, detailed") << noiseImage(300, 250) << QSize(160, 133);
    }

    // Setting a logo path stores two rows for the branch: the path as given, and a reduced PNG as
    // base64 text under shop_logo_data.
    void logoFileBecomesSharedLogoData()
    {
        QFETCH(QImage, image);
        QFETCH(QSize, expectedSize);
        QVERIFY(exec(QStringLiteral("UPDATE branches SET status='Active' WHERE id=?"), {m_dhaka}));
        signIn(QStringLiteral("u-1"), QStringLiteral("owner"));
        BranchContext::instance().refreshBranches();
        QVERIFY(BranchContext::instance().setCurrentBranch(m_dhaka));
        const QString path = m_env->path(QStringLiteral("logo.png"));
        QVERIFY(image.save(path, "PNG"));

        QString err;
        QVERIFY2(DatabaseManager::instance().setBranchSetting(QStringLiteral("shop_logo"), path, &err), qPrintable(err));
        QCOMPARE(branchRow(m_dhaka, QStringLiteral("shop_logo")), path);
        const QString data = branchRow(m_dhaka, QStringLiteral("shop_logo_data"));
        // The limit applies to the decoded PNG. Base64 is a third longer, so the stored text may
        // reach 204800 characters.
        QVERIFY(QByteArray::fromBase64(data.toLatin1()).size() <= 153600);
        QCOMPARE(decoded(data).size(), expectedSize);

        const QList<Queued> queued = outbox(QStringLiteral("branch_settings"));
        // The path row is not queued, since a path means nothing on another machine; the single
        // queued row carries the same text as the stored picture.
        QCOMPARE(queued.size(), 1);
        QCOMPARE(queued.first().recordId, QStringLiteral("9d6a9c3e6262a0a781584d89876dd8cbe2318abe"));
        QCOMPARE(queued.first().payload.value(QStringLiteral("value")).toString(), data);
    }

    // Covers the receiving side, where logo data becomes a file next to the database. It needs no
    // sign-in, because the branch id is passed in.
    void pulledLogoData()
    {
        QVERIFY(exec(QStringLiteral("UPDATE branches SET status='Active' WHERE id=?"), {m_dhaka}));
        DatabaseManager& db = DatabaseManager::instance();
        const QString file = db.branchSettingsLogoFile(m_dhaka);
        QCOMPARE(QFileInfo(file).fileName(), QStringLiteral("branch_logo_%1.png").arg(kUuidDhaka));
        QCOMPARE(QFileInfo(file).absolutePath(), QFileInfo(db.databasePath()).absolutePath());

        QVERIFY(db.applyBranchLogoData(m_dhaka, pngBase64(gradientImage(64, 32))));
        QCOMPARE(QImage(file, "PNG").size(), QSize(64, 32));
        // The setting is pointed at the new file, so a later read of shop_logo finds the received
        // picture.
        QCOMPARE(branchRow(m_dhaka, QStringLiteral("shop_logo")), file);

        // Refused: not an image, not a PNG, more bytes than shared logo data can hold, or
        // more pixels than any shared logo has. The old file and value stay.
        const QStringList refused{
            QStringLiteral("bm90IGFuIGltYWdl"),
            pngBase64(gradientImage(64, 32), "JPG"),
            pngBase64(noiseImage(300, 300)),
            pngBase64(gradientImage(4000, 8)),
        };
        // The last two entries fail on different limits. Noise of 300 x 300 has 270000 raw colour
        // bytes against 153600. The 4000 x 8 gradient has just 32000 pixels, fewer than a 512 x
        // 512 square, so it is its width that counts.
        for (const QString& data : refused) {
            QVERIFY(!db.applyBranchLogoData(m_dhaka, data));
            // Checked after each entry, so data that is refused but still damages the old file is
            // caught at once.
            QCOMPARE(QImage(file, "PNG").size(), QSize(64, 32));
            QCOMPARE(branchRow(m_dhaka, QStringLiteral("shop_logo")), file);
        }

        // Blank data is a valid message that the logo was removed: the file is deleted and the
        // path emptied.
        QVERIFY(db.applyBranchLogoData(m_dhaka, QStringLiteral("  ")));
        QVERIFY(!QFile::exists(file));
        QCOMPARE(branchRow(m_dhaka, QStringLiteral("shop_logo")), QString());
        QVERIFY(db.applyBranchLogoData(m_dhaka, QString())); // nothing left to remove
    }

    // A branch uuid from the server is only used in a file name when it is a uuid.
    void logoFileNameStaysInTheDatabaseFolder_data()
    {
        QTest::addColumn<QString>("uuid");
        // An empty namePart means that the text is not a uuid and the local branch id is used
        // instead: branch 3 would get branch_logo_3.png.
        QTest::addColumn<QString>("namePart");
        QTest::newRow("path") << "../../../home/u/.bashrc" << QString();
        QTest::newRow("absolute") << "/etc/passwd" << QString();
        QTest::newRow("empty") << "" << QString();
        // A uuid in another spelling is accepted and normalised, with the braces removed and the
        // letters in lower case, so one branch keeps one file name.
        QTest::newRow("braced upper case") << "{6F1C2A9E-0000-4000-8000-0000000000AB}"
                                           << "6f1c2a9e-0000-4000-8000-0000000000ab";
    }

    void logoFileNameStaysInTheDatabaseFolder()
    {
        QFETCH(QString, uuid);
        QFETCH(QString, namePart);
        const int branch = addBranch(QStringLiteral("Odd"), QStringLiteral("ODD"), QStringLiteral("Active"), false,
                                     QStringLiteral("B1"), uuid);
        // The id may become part of the expected file name, so the branch must really have been
        // added.
        QVERIFY(branch > 0);
        DatabaseManager& db = DatabaseManager::instance();
        const QString file = db.branchSettingsLogoFile(branch);
        QCOMPARE(QFileInfo(file).fileName(),
                 QStringLiteral("branch_logo_%1.png").arg(namePart.isEmpty() ? QString::number(branch) : namePart));
        QCOMPARE(QFileInfo(file).absolutePath(), QFileInfo(db.databasePath()).absolutePath());
        // Applying a small picture shows that the chosen name can be written, not just computed.
        QVERIFY(db.applyBranchLogoData(branch, pngBase64(gradientImage(8, 8))));
        QVERIFY(QFile::exists(file));
    }

private:
    std::unique_ptr<TestEnvironment> m_env;
    // Row ids given by addBranch() in init(), valid for the current test's database only.
    int m_main = 0;
    int m_dhaka = 0;
};

// No GUI application is needed, since QImage, unlike QPixmap, works without one.
ORVANE_TEST_GUILESS_MAIN(TstBranchSettings)
#include "tst_branchsettings.moc"
