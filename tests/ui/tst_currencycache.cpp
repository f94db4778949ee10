// The shop's currency is read once and kept: money is formatted by the thousand in lists.
// Every path that can change the setting goes through one reload, so the kept value and
// the formatted text follow each of them.

#include "../branch/branchfixture.h"
#include "support/testmain.h"

#include "support/statementcounter.h"
#include "sync/syncmanager.h"
#include "ui/uistyle.h"

#include <QFile>
#include <QSignalSpy>

#include <functional>

using namespace BranchFixture;

namespace {

// The sign currencySymbol() gives while the current branch has no currency stored. The writer
// cases start from it, so a text that still carries it afterwards means the kept value was not
// reloaded.
const QString kCachedTakaSign = QString(QChar(0x09F3));

// Writes straight to the table, around DatabaseManager's setters, so the caller has to bring about
// the reload. A second write for the same branch replaces the value instead of failing.
bool putBranchCurrency(int branchId, const QString& value)
{
    return exec(QStringLiteral("INSERT INTO branch_settings (branch_id, setting_key, value) VALUES (?, 'currency', ?) "
                               "ON CONFLICT(branch_id, setting_key) DO UPDATE SET value=excluded.value"),
                {branchId, value});
}

} // namespace

class TstCurrencyCache : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        QVERIFY(openDatabase());
    }
    void cleanup()
    {
        // The pull case leaves its callback in a singleton that outlives the test. It is dropped
        // here because a failed check returns early from the test body.
        SyncManager::instance().setPullPass({});
        m_env.reset();
    }

    // Formatting a screenful of figures asks the database nothing once the currency is known.
    void formattingRunsNoQuery()
    {
        DatabaseManager& db = DatabaseManager::instance();
        db.setCurrencySymbol(QStringLiteral("USD"));
        // Formatting once before the counter exists makes sure the currency has already been read,
        // so that first read is not counted.
        QCOMPARE(UiStyle::money(2.0), QStringLiteral("$2.00"));
        StatementCounter counter(db.database());
        // Without this check a counter that hooked nothing would report zero and the test would
        // pass having measured nothing.
        QVERIFY(counter.isAttached());
        for (int i = 1; i <= 1000; ++i) {
            UiStyle::money(i);
            UiStyle::moneyOrZero(i, -1);
            UiStyle::moneyNumber(i);
            UiStyle::currencyPrefix();
            UiStyle::moneyDecimals();
        }
        QCOMPARE(counter.count(), 0);
        // The counter does see the query when the kept value is dropped.
        db.reloadCurrency();
        QVERIFY(counter.count() >= 1);
    }

    // Each row names a key of the writers table below and the text 2.0 must have afterwards. The
    // two rows without branches run on the main branch alone.
    void everyWriterUpdatesTheText_data()
    {
        QTest::addColumn<bool>("branches"); // two branches with their own settings
        QTest::addColumn<QString>("writer");
        QTest::addColumn<QString>("expected");
        QTest::newRow("set by the settings page") << true << "set" << "$2.00";
        QTest::newRow("a branch setting written") << true << "branch setting" << QStringLiteral("\u20AC2.00");
        // Yen has no decimals, so this row also shows that the number of decimals follows the
        // switch, not just the sign.
        QTest::newRow("branch switch") << true << "switch" << QStringLiteral("\u00A52");
        QTest::newRow("branch switch, signals held") << true << "switch quietly" << QStringLiteral("\u00A52");
        QTest::newRow("pull") << true << "pull" << QStringLiteral("\u20B9 2.00");
        QTest::newRow("business setup") << false << "setup" << "$2.00";
        QTest::newRow("restore") << false << "restore" << QStringLiteral("\u00A32.00");
    }

    void everyWriterUpdatesTheText()
    {
        QFETCH(bool, branches);
        QFETCH(QString, writer);
        QFETCH(QString, expected);
        DatabaseManager& db = DatabaseManager::instance();
        BranchContext& context = BranchContext::instance();
        int main = addBranch(QStringLiteral("Main Branch"), QStringLiteral("MAIN"), QStringLiteral("Active"), true);
        QVERIFY(main > 0);
        int dhaka = 0;
        if (branches) {
            dhaka = addBranch(QStringLiteral("Dhaka"), QStringLiteral("DHK"));
            // Main gets yen while Dhaka, made current below, gets nothing. The test therefore
            // starts at "৳ 2.00", and switching to main must give "¥2".
            QVERIFY(putBranchCurrency(main, QStringLiteral("JPY")));
            signIn(QStringLiteral("u-1"), QStringLiteral("owner"));
        }
        context.refreshBranches();
        if (branches)
            QVERIFY(context.setCurrentBranch(dhaka));

        // A restored backup: the same file as it was when the shop used pounds.
        const QString saved = m_env->path(QStringLiteral("restored.db"));
        // The copy is taken with the database closed, since recent writes may still sit in the
        // write-ahead log beside the file. Clearing the currency afterwards leaves pounds in the
        // copy alone.
        if (writer == QLatin1String("restore")) {
            db.setCurrencySymbol(QStringLiteral("GBP"));
            const QString path = db.databasePath();
            db.close();
            QVERIFY(QFile::copy(path, saved));
            QVERIFY(db.open());
            db.setCurrencySymbol(QString());
        }

        QCOMPARE(db.currencySymbol(), kCachedTakaSign);
        QCOMPARE(UiStyle::money(2.0), kCachedTakaSign + QStringLiteral(" 2.00"));
        // Created after the setup, so the currency changes made while preparing the restore case
        // are not counted.
        QSignalSpy changed(&db, &DatabaseManager::currencyChanged);

        // Just the chosen entry is run. A QVERIFY inside a lambda leaves the lambda, not the test,
        // so the checks after the call still run.
        const QHash<QString, std::function<void()>> writers{
            {QStringLiteral("set"), [&] { db.setCurrencySymbol(QStringLiteral("USD")); }},
            {QStringLiteral("branch setting"),
             [&] { QVERIFY(db.setBranchSetting(QStringLiteral("currency"), QStringLiteral("EUR"))); }},
            {QStringLiteral("switch"), [&] { QVERIFY(context.setCurrentBranch(main)); }},
            {QStringLiteral("switch quietly"),
             [&] {
                 // The main window refreshes the branch list with the context's signals held.
                 const bool before = context.blockSignals(true);
                 // With the context silent, a reload that waited for its signals would never
                 // happen. The spy listens to the database manager, whose signals are not held.
                 QVERIFY(context.setCurrentBranch(main));
                 context.blockSignals(before);
             }},
            {QStringLiteral("pull"),
             [&] {
                 // As the pull engine stores a pulled branch setting: straight into the table.
                 SyncManager::instance().setPullPass([dhaka](QString*) {
                     // The id is captured by value because the callback stays stored in the
                     // manager after this function returns.
                     return putBranchCurrency(dhaka, QStringLiteral("INR"));
                 });
                 QVERIFY(SyncManager::instance().pullAllRemote());
             }},
            {QStringLiteral("setup"),
             [&] {
                 AuthManager& auth = AuthManager::instance();
                 auth.setSession({}, QStringLiteral("u-1"), QStringLiteral("77"), QStringLiteral("php_api"), false,
                                 {{QStringLiteral("settings"), QVariantMap{{QStringLiteral("currency"), QStringLiteral("USD")}}}});
                 QVERIFY2(auth.applyBusinessSettingsToLocal(), qPrintable(auth.lastError()));
             }},
            {QStringLiteral("restore"),
             [&] {
                 const QString path = db.databasePath();
                 db.close();
                 // QFile::copy does not overwrite, so the old file has to go first. A leftover
                 // write-ahead log would belong to the old database, not the restored one.
                 for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
                     QFile::remove(path + suffix);
                 QVERIFY(QFile::copy(saved, path));
                 QVERIFY(db.open());
             }},
        };
        // A misspelt row name would otherwise yield an empty std::function, and calling that
        // throws.
        QVERIFY(writers.contains(writer));
        writers.value(writer)();

        QCOMPARE(UiStyle::money(2.0), expected);
        // Exactly one signal: none would leave open pages with the old text, and two would mean
        // the change was announced twice.
        QCOMPARE(changed.count(), 1);
    }

private:
    std::unique_ptr<TestEnvironment> m_env;
};

ORVANE_TEST_MAIN(TstCurrencyCache)
#include "tst_currencycache.moc"
