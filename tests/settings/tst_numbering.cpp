/*
 * Checks how document numbers and record codes are drawn: which prefix and device code they carry,
 * how the next number follows from the stored ones, and which numbers stay given after a deletion
 * or a restored file. A draw only proposes a number; it counts as used once a row is stored, so
 * the tests alternate between draws and plain SQL. Several tests close and open the database again
 * to lose what was kept in memory, and some read SQLite's query plans to see that an index
 * answered. generate() maps the names in the data tables to the generators.
 */
#include "../branch/branchfixture.h"
#include "support/statementcounter.h"
#include "support/testmain.h"

#include "core/testhooks.h"
#include "data/manufacturing/mfgnumbers.h"
#include "data/repairs/rmacases.h"
#include "data/transactionguard.h"

#include <QDate>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>

using namespace BranchFixture;

namespace {

// Stores a sale with its number alone, past the generator, so a test can set up gaps, odd texts
// and other devices' numbers.
bool addSale(const QString& number)
{
    return exec(QStringLiteral("INSERT INTO sales (sale_id) VALUES (?)"), {number});
}

} // namespace

class TstNumbering : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        // The device code is a machine setting: its rules need no database.
        const QLatin1String function(QTest::currentTestFunction());
        // Matched by function name, so renaming either test has to be followed here.
        if (function == QLatin1String("assignedDeviceCode") || function == QLatin1String("deviceCode"))
            return;
        QVERIFY(openDatabase());
    }
    void cleanup() { m_env.reset(); }

    // Sales invoice numbers over the branch prefix, the device code and the rows already
    // in the table.
    void saleNumbers_data()
    {
        QTest::addColumn<QString>("branchCode");   // empty: no current branch
        QTest::addColumn<QString>("invoicePrefix"); // the branch row's column
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QString>("expected");

        // A number is the branch prefix, the device code, the tag and at least five digits. "D" is
        // the device code when none is set, and MAIN in either case gives no branch prefix.
        QTest::newRow("first on main") << "MAIN" << "MAIN" << QStringList() << "D-INV-00001";
        QTest::newRow("main in lower case") << "main" << "" << QStringList() << "D-INV-00001";
        QTest::newRow("no branch") << "" << "" << QStringList() << "D-INV-00001";
        QTest::newRow("first on Dhaka") << "DHK" << "" << QStringList() << "DHK-D-INV-00001";
        // Prefixes are put in capitals and stripped of blanks: "dhk 2" becomes DHK2.
        QTest::newRow("code cleaned") << "dhk 2" << "" << QStringList() << "DHK2-D-INV-00001";
        QTest::newRow("column prefix wins over code") << "DHK" << "ctg" << QStringList() << "CTG-D-INV-00001";
        // INV is the tag of sales numbers, so as a branch prefix it is dropped instead of being
        // written twice.
        QTest::newRow("new business's INV prefix") << "MAIN" << "INV" << QStringList() << "D-INV-00001";
        // The next number is the largest plus one: 7 gives 8, and the free numbers 1, 2, 4, 5 and
        // 6 are not filled in.
        QTest::newRow("gaps not reused") << "MAIN" << "MAIN" << QStringList{"D-INV-00007", "D-INV-00003"} << "D-INV-00008";
        QTest::newRow("width is a minimum") << "MAIN" << "MAIN" << QStringList{"D-INV-99999"} << "D-INV-100000";
        // The digits up to the first other character count, so 00012A stands for 12.
        QTest::newRow("leading digits count") << "MAIN" << "MAIN" << QStringList{"D-INV-00012A"} << "D-INV-00013";
        QTest::newRow("other prefix ignored") << "MAIN" << "MAIN" << QStringList{"DHK-D-INV-00050"} << "D-INV-00001";
        // The 50 belongs to the series without a branch prefix. For DHK the largest is 4, so 5
        // comes next.
        QTest::newRow("own prefix only") << "DHK" << "" << QStringList{"D-INV-00050", "DHK-D-INV-00004"} << "DHK-D-INV-00005";
    }

    void saleNumbers()
    {
        QFETCH(QString, branchCode);
        QFETCH(QString, invoicePrefix);
        QFETCH(QStringList, existing);
        QFETCH(QString, expected);
        // With no code, no branch is created or made current, and the number has to come out
        // without a branch prefix.
        if (!branchCode.isEmpty()) {
            const int id = addBranch(QStringLiteral("Branch"), branchCode, QStringLiteral("Active"), false,
                                     QStringLiteral("default"), Ids::newUuid(), invoicePrefix);
            DatabaseManager::instance().setCurrentBranchId(id);
        }
        for (const QString& number : existing)
            QVERIFY(addSale(number));
        QCOMPARE(DatabaseManager::instance().generateSaleId(), expected);
    }

    void branchSettingOverridesThePrefix_data()
    {
        QTest::addColumn<QString>("settingValue");
        QTest::addColumn<QString>("expected");
        // Three sources are tried in order: this setting, the branch row's invoice prefix and, as
        // the sale numbers show, the branch code. The setting is trimmed and put in capitals, and
        // the hyphen is part of the result, so callers can put it straight in front of a number.
        QTest::newRow("override") << "  Nth " << "NTH-";
        // A setting of MAIN, or of the sales tag, still overrides the column: the result is no
        // prefix at all, not CTG.
        QTest::newRow("main") << "main" << "";
        QTest::newRow("the sales tag itself") << " inv" << "";
        QTest::newRow("blank keeps the column") << "  " << "CTG-";
    }

    void branchSettingOverridesThePrefix()
    {
        QFETCH(QString, settingValue);
        QFETCH(QString, expected);
        const int id = addBranch(QStringLiteral("Port"), QStringLiteral("PRT"), QStringLiteral("Active"), true,
                                 QStringLiteral("default"), Ids::newUuid(), QStringLiteral("ctg"));
        DatabaseManager::instance().setCurrentBranchId(id);
        // The override is a row in settings, and the branch row still holds "ctg" beneath it.
        QVERIFY(exec(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('invoice_prefix', ?)"),
                     {settingValue}));
        QCOMPARE(DatabaseManager::instance().branchNumberingPrefix(), expected);
    }

    void deviceCode_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("expected");
        QTest::newRow("not set") << QVariant() << "D";
        // Letters and digits are kept and put in capitals, and the rest is dropped: "ab-7 x"
        // becomes AB7X. If nothing is left, as with "---", the code falls back to D. There is no
        // cut at 13 characters, as the last row shows.
        QTest::newRow("cleaned") << QVariant(QStringLiteral("ab-7 x")) << "AB7X";
        QTest::newRow("only hyphens") << QVariant(QStringLiteral("---")) << "D";
        QTest::newRow("long") << QVariant(QStringLiteral("counter12east")) << "COUNTER12EAST";
    }

    void deviceCode()
    {
        QFETCH(QVariant, stored);
        QFETCH(QString, expected);
        // An invalid QVariant leaves the key unwritten, which is not the same as storing an empty
        // code.
        if (stored.isValid())
            QSettings().setValue(QStringLiteral("numbering/device_code"), stored);
        QCOMPARE(DatabaseManager::numberingDeviceTag(), expected);
        // Read once per run: a change takes effect at the next start.
        QSettings().setValue(QStringLiteral("numbering/device_code"), QStringLiteral("ZZ"));
        QCOMPARE(DatabaseManager::numberingDeviceTag(), expected);
        // Drops the code that was kept, as a new start would, so the changed setting is read.
        TestHooks::resetAll();
        QCOMPARE(DatabaseManager::numberingDeviceTag(), QStringLiteral("ZZ"));
    }

    // The code the business's server gives this machine at registration: taken when the
    // machine has none or had one from a business, and from the next number on; a code set
    // on the machine by hand stays.
    void assignedDeviceCode_data()
    {
        QTest::addColumn<QString>("stored");
        // The business whose server gave the stored code. A stored code with this left empty
        // counts as set by hand.
        QTest::addColumn<QString>("storedFor");
        QTest::addColumn<QString>("business");
        QTest::addColumn<QString>("assigned");
        QTest::addColumn<QString>("expected");
        // What adoptAssignedDeviceCode() returns: true if the machine's code was replaced, false
        // if it stayed as it was.
        QTest::addColumn<bool>("changed");
        QTest::newRow("first registration") << "" << "" << "7" << "D2" << "D2" << true;
        QTest::newRow("same business again") << "D2" << "7" << "7" << "D2" << "D2" << false;
        QTest::newRow("another business") << "D2" << "7" << "9" << "D" << "D" << true;
        QTest::newRow("set by hand") << "till" << "" << "7" << "D3" << "TILL" << false;
        // "---" leaves no letter or digit once cleaned, so it counts as no code and does not block
        // the server's.
        QTest::newRow("hand value without a usable letter") << "---" << "" << "7" << "D2" << "D2" << true;
        QTest::newRow("server names none") << "" << "" << "7" << "" << "D" << false;
        QTest::newRow("server code cleaned") << "" << "" << "7" << "d-4" << "D4" << true;
        // A blank business id is treated as none, so the code offered with it is not taken.
        QTest::newRow("no business") << "" << "" << " " << "D2" << "D" << false;
    }

    void assignedDeviceCode()
    {
        QFETCH(QString, stored);
        QFETCH(QString, storedFor);
        QFETCH(QString, business);
        QFETCH(QString, assigned);
        QFETCH(QString, expected);
        QFETCH(bool, changed);
        QSettings settings;
        if (!stored.isEmpty())
            settings.setValue(QStringLiteral("numbering/device_code"), stored);
        if (!storedFor.isEmpty())
            settings.setValue(QStringLiteral("numbering/device_code_business"), storedFor);
        // Read before the registration answer, as a numbering call would have.
        DatabaseManager::numberingDeviceTag();
        // The code was already read and kept by the call above. Adopting a new one has to renew
        // the kept code too, since no reset comes before the next check.
        QCOMPARE(DatabaseManager::adoptAssignedDeviceCode(business, assigned), changed);
        QCOMPARE(DatabaseManager::numberingDeviceTag(), expected);
    }

    void deviceCodeInEveryNumber()
    {
        // Set before the first draw, because the code is read once and then kept.
        QSettings().setValue(QStringLiteral("numbering/device_code"), QStringLiteral("till2"));
        const int id = addBranch(QStringLiteral("Dhaka"), QStringLiteral("DHK"));
        DatabaseManager& db = DatabaseManager::instance();
        db.setCurrentBranchId(id);
        QCOMPARE(db.generateSaleId(), QStringLiteral("DHK-TILL2-INV-00001"));
        // Adjustments carry the device code but not the branch prefix, and are six digits wide.
        QCOMPARE(db.generateAdjustmentNo(), QStringLiteral("TILL2-SA-000001"));
    }

    // The largest number is kept between draws; inserts, deletes, renumbering and a
    // rolled-back draw on the same open file each give the number a full read would.
    void keptNumberFollowsEveryChange()
    {
        // The triggers on sales.sale_id are already there before the first draw. In LIKE an
        // underscore matches any one character, which does not matter for names as specific as
        // these.
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type='trigger' "
                                       "AND name LIKE 'seqmark_sales_sale_id_%'"))
                     .toInt(),
                 2);
        DatabaseManager& db = DatabaseManager::instance();
        for (const char* number : {"D-INV-00001", "D-INV-00002", "D-INV-00003"})
            QVERIFY(addSale(QLatin1String(number)));
        // The three rows above make 3 the largest, so 4 is offered. Drawing it reserves nothing;
        // the row stored next is what moves the series on.
        QCOMPARE(db.generateSaleId(), QStringLiteral("D-INV-00004"));
        QVERIFY(addSale(QStringLiteral("D-INV-00004")));
        QCOMPARE(db.generateSaleId(), QStringLiteral("D-INV-00005"));
        // A deleted invoice's number stays given.
        QVERIFY(exec(QStringLiteral("DELETE FROM sales WHERE sale_id='D-INV-00004'")));
        QCOMPARE(db.generateSaleId(), QStringLiteral("D-INV-00005"));
        // Renumbering 3 to 9 raises the largest just as an insert would, so 10 follows.
        QVERIFY(exec(QStringLiteral("UPDATE sales SET sale_id='D-INV-00009' WHERE sale_id='D-INV-00003'")));
        QCOMPARE(db.generateSaleId(), QStringLiteral("D-INV-00010"));
        {
            // The guard leaves its block without a commit, which rolls back the row stored in it.
            // The draw inside sees 10 as taken and gives 11; after the block 10 is free again, so
            // a largest number kept from inside the transaction must not survive.
            TransactionGuard tx(db.database());
            QVERIFY(tx.isActive());
            QCOMPARE(db.generateSaleId(), QStringLiteral("D-INV-00010"));
            QVERIFY(addSale(QStringLiteral("D-INV-00010")));
            QCOMPARE(db.generateSaleId(), QStringLiteral("D-INV-00011"));
        }
        QCOMPARE(db.generateSaleId(), QStringLiteral("D-INV-00010"));
    }

    // The numbers a form draws as it opens have their marks from the file's open: the draw
    // writes nothing (no schema change) and gives the next number.
    void formNumbersAreMarkedAtOpen_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("column");
        QTest::newRow("return case") << QStringLiteral("rma_records") << QStringLiteral("rma_no");
        QTest::newRow("return to supplier") << QStringLiteral("rma_supplier_returns")
                                            << QStringLiteral("supplier_rma_no");
    }
    void formNumbersAreMarkedAtOpen()
    {
        QFETCH(QString, table);
        QFETCH(QString, column);
        const auto marks = [&] {
            // Counts the triggers by name, built from the table and the column as in
            // seqmark_rma_records_rma_no_.
            return scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type='trigger' AND name LIKE ?"),
                          {QStringLiteral("seqmark_%1_%2_%").arg(table, column)})
                .toInt();
        };
        QCOMPARE(marks(), 2);
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type='index' AND name=?"),
                        {QStringLiteral("idx_%1_%2_number").arg(table, column)})
                     .toInt(),
                 1);
        // SQLite raises schema_version with each change of the schema. An equal value after the
        // draw shows that the draw created no trigger, index or table.
        const int schema = scalar(QStringLiteral("PRAGMA schema_version")).toInt();
        const QSqlDatabase db = DatabaseManager::instance().database();
        // No row uses this prefix, so the series starts at 1, padded to the six digits asked for.
        QCOMPARE(DatabaseManager::nextUniqueSeqId(db, table, column, QStringLiteral("RMA-T-"), 6),
                 QStringLiteral("RMA-T-000001"));
        QCOMPARE(scalar(QStringLiteral("PRAGMA schema_version")).toInt(), schema);
    }

    // A number that is already taken is stepped over, even one the maximum missed: with
    // case-sensitive LIKE a lower-case row does not raise the counter, but it does hold
    // the number in this NOCASE column.
    void takenNumberIsSteppedOver()
    {
        // A table made for this test alone. NOCASE together with UNIQUE makes "D-X-0001" clash
        // with the stored "d-x-0001".
        QVERIFY(exec(QStringLiteral("CREATE TABLE docs (id INTEGER PRIMARY KEY, doc_no TEXT COLLATE NOCASE UNIQUE)")));
        QVERIFY(exec(QStringLiteral("INSERT INTO docs (doc_no) VALUES ('d-x-0001'), ('d-x-0002')")));
        QVERIFY(exec(QStringLiteral("PRAGMA case_sensitive_like = ON")));
        const QSqlDatabase db = DatabaseManager::instance().database();
        // The search for the largest number matches neither lower-case row, so counting starts at
        // 1. D-X-0001 and D-X-0002 are found taken in the column, and 3 is the first one free.
        const QString next = DatabaseManager::nextUniqueSeqId(db, QStringLiteral("docs"), QStringLiteral("doc_no"),
                                                              QStringLiteral("D-X-"), 4);
        QVERIFY(exec(QStringLiteral("PRAGMA case_sensitive_like = OFF")));
        QCOMPARE(next, QStringLiteral("D-X-0003"));
    }

    void everyGenerator_data()
    {
        // Contracts and receipts carry the year and month, and jobs the year, so the expected
        // texts are built from today's date.
        const QString ym = QDate::currentDate().toString(QStringLiteral("yyyyMM"));
        const QString year = QString::number(QDate::currentDate().year());
        QTest::addColumn<QString>("generator");
        // The first number of the series while the main branch is current, and in the next column
        // the first while Dhaka is.
        QTest::addColumn<QString>("mainBranch");
        QTest::addColumn<QString>("dhakaBranch");
        QTest::newRow("sale") << "sale" << "D-INV-00001" << "DHK-D-INV-00001";
        QTest::newRow("purchase") << "purchase" << "D-PO-00001" << "DHK-D-PO-00001";
        QTest::newRow("quotation") << "quotation" << "D-QT-00001" << "DHK-D-QT-00001";
        QTest::newRow("sale order") << "saleOrder" << "D-SO-00001" << "DHK-D-SO-00001";
        QTest::newRow("purchase order") << "purchaseOrder" << "D-POR-00001" << "DHK-D-POR-00001";
        QTest::newRow("sale return") << "saleReturn" << "D-SR-000001" << "DHK-D-SR-000001";
        QTest::newRow("purchase return") << "purchaseReturn" << "D-PR-000001" << "DHK-D-PR-000001";
        // Adjustments, transfers, contracts and receipts are numbered alike in both branches: the
        // device code keeps machines apart, and no branch prefix is added.
        QTest::newRow("adjustment") << "adjustment" << "D-SA-000001" << "D-SA-000001";
        QTest::newRow("transfer") << "transfer" << "D-TRF-00001" << "D-TRF-00001";
        QTest::newRow("contract") << "contract" << "D-EMI-" + ym + "-0001" << "D-EMI-" + ym + "-0001";
        QTest::newRow("receipt") << "receipt" << "D-EMIR-" + ym + "-0001" << "D-EMIR-" + ym + "-0001";
        // Suppliers are the whole business's: the device code, no branch prefix.
        QTest::newRow("supplier") << "supplier" << "SUP-D-0001" << "SUP-D-0001";
        // Item codes and SKUs put the branch after the ITM tag, and jobs put it after the year,
        // unlike sales and purchases, which begin with it.
        QTest::newRow("item code") << "itemCode" << "ITM-D-00001" << "ITM-DHK-D-00001";
        QTest::newRow("sku, no category") << "sku" << "ITM-D-0001" << "ITM-DHK-D-0001";
        QTest::newRow("job") << "job" << "JS-" + year + "-D-00001" << "JS-" + year + "-DHK-D-00001";
    }

    void everyGenerator()
    {
        QFETCH(QString, generator);
        QFETCH(QString, mainBranch);
        QFETCH(QString, dhakaBranch);
        const int mainId = addBranch(QStringLiteral("Main Branch"), QStringLiteral("MAIN"), QStringLiteral("Active"), true,
                                     QStringLiteral("B1"), Ids::newUuid(), QStringLiteral("MAIN"));
        signIn(QStringLiteral("u-1"), QStringLiteral("owner"));
        BranchContext& ctx = BranchContext::instance();
        ctx.refreshBranches();
        // With one branch in the list, refreshing is enough to make it current.
        QCOMPARE(ctx.branchId(), mainId);
        QCOMPARE(generate(generator), mainBranch);

        const int dhaka = addBranch(QStringLiteral("Dhaka"), QStringLiteral("DHK"), QStringLiteral("Active"), false,
                                    QStringLiteral("B1"));
        // The list has to be read again first, so that the new branch can be chosen.
        ctx.refreshBranches();
        QVERIFY(ctx.setCurrentBranch(dhaka));
        // The first draw stored no row, so a series shared by both branches gives the same number
        // 1 here.
        QCOMPARE(generate(generator), dhakaBranch);
    }

    void skuFromCategory_data()
    {
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("expected");
        // The SKU begins with the first three letters of the trimmed category name in capitals: "
        // mobile phones" gives MOB. A shorter name is used whole, and one with no letter or digit
        // gives ITM.
        QTest::newRow("three letters") << "  mobile phones" << "MOB-D-0001";
        QTest::newRow("short") << "tv" << "TV-D-0001";
        QTest::newRow("cleaned") << "a-b" << "AB-D-0001";
        QTest::newRow("nothing left") << "***" << "ITM-D-0001";
    }

    void skuFromCategory()
    {
        QFETCH(QString, category);
        QFETCH(QString, expected);
        QVERIFY(exec(QStringLiteral("INSERT INTO categories (name) VALUES (?)"), {category}));
        // The new category has the highest id, whatever categories the database started with.
        const int id = scalar(QStringLiteral("SELECT MAX(id) FROM categories")).toInt();
        QCOMPARE(DatabaseManager::instance().generateSku(id), expected);
    }

    // One branch: a job number carries the device code too, and follows this device's largest;
    // numbers of the older form (no device code) and another device's stay outside the series.
    void singleBranchJobNumbersCarryTheDevice()
    {
        const QString year = QString::number(QDate::currentDate().year());
        QVERIFY(BranchContext::instance().isSingleBranchMode());
        // Only the numbers matter here, not the customers behind the jobs.
        QVERIFY(exec(QStringLiteral("PRAGMA foreign_keys = OFF")));
        // The three rows are an older number without a device code (41), one of device D2 (50) and
        // one of this device (7). Just the last belongs to the series, so the next number is 8 and
        // not 42 or 51.
        QVERIFY(exec(QStringLiteral("INSERT INTO jobsheets (job_id, customer_id) VALUES (?, 'C1'), (?, 'C1'), (?, 'C1')"),
                     {QStringLiteral("JS-%1-000041").arg(year), QStringLiteral("JS-%1-D2-00050").arg(year),
                      QStringLiteral("JS-%1-D-00007").arg(year)}));
        QCOMPARE(DatabaseManager::instance().generateJobId(), QStringLiteral("JS-%1-D-00008").arg(year));
        QVERIFY(exec(QStringLiteral("INSERT INTO jobsheets (job_id, customer_id) VALUES (?, 'C1')"),
                     {QStringLiteral("JS-%1-D-00003").arg(year)}));
        // A smaller number stored later does not lower the largest: 7 still stands, and 8 is
        // offered again.
        QCOMPARE(DatabaseManager::instance().generateJobId(), QStringLiteral("JS-%1-D-00008").arg(year));
    }

    // With nothing kept (after a start) or the kept number void (after a deletion), the
    // largest number comes from the index of numbers per prefix; it is the number a read
    // of every row gives, for the odd rows too, before and after the file is opened again.
    void largestAfterAStartOrADeletion_data()
    {
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QStringList>("deleted");
        QTest::addColumn<QString>("expected");
        // What a read of every row left gives; the sale number drawn is never below the
        // largest number deleted, which stays given.
        QTest::addColumn<QString>("stored");

        // Used both as the rows stored and, in one case, as the rows deleted.
        const QStringList five{"D-INV-00001", "D-INV-00002", "D-INV-00003", "D-INV-00004", "D-INV-00005"};
        QTest::newRow("none") << QStringList() << QStringList() << "D-INV-00001" << "D-INV-00001";
        QTest::newRow("newest deleted: its number stays given") << five << QStringList{"D-INV-00005"}
                                                                << "D-INV-00006" << "D-INV-00005";
        QTest::newRow("earlier deleted: numbers go on") << five << QStringList{"D-INV-00003"} << "D-INV-00006"
                                                        << "D-INV-00006";
        // With 7 deleted, the rows left end at 2. A read of the table gives 3, but the sales
        // series remembers the 7 and gives 8.
        QTest::newRow("newest deleted above a gap") << QStringList{"D-INV-00001", "D-INV-00002", "D-INV-00007"}
                                                    << QStringList{"D-INV-00007"} << "D-INV-00008" << "D-INV-00003";
        QTest::newRow("every one deleted") << five << five << "D-INV-00006" << "D-INV-00001";
        // Letter case is ignored when rows are matched, so d-inv-00040 counts and 41 follows.
        QTest::newRow("letters in any case") << QStringList{"D-INV-00003", "d-inv-00040", "D-Inv-00009"}
                                             << QStringList() << "D-INV-00041" << "D-INV-00041";
        // The numbers are compared as integers. As text, "99999" would sort above "100000", and
        // the wide "0000099" is merely 99.
        QTest::newRow("wider than the width") << QStringList{"D-INV-99999", "D-INV-100000", "D-INV-0000099"}
                                              << QStringList() << "D-INV-100001" << "D-INV-100001";
        QTest::newRow("text after the digits") << QStringList{"D-INV-00007", "D-INV-00012A"} << QStringList()
                                               << "D-INV-00013" << "D-INV-00013";
        // The text after the prefix is read as SQLite casts it to an integer: nothing gives 0, "
        // 77" gives 77, "-90" is negative and "X-95" gives 0. The largest is 77, so 78 comes next.
        QTest::newRow("blank, space and sign after the prefix")
            << QStringList{"D-INV-", "D-INV- 77", "D-INV--90", "D-INV-X-95", "D-INV-00002"} << QStringList()
            << "D-INV-00078" << "D-INV-00078";
        // A deleted number with text after its digits is not remembered as given, unlike a plain
        // one: the series falls back to 3 and goes on with 4.
        QTest::newRow("odd row deleted") << QStringList{"D-INV-00003", "D-INV-00012A"}
                                         << QStringList{"D-INV-00012A"} << "D-INV-00004" << "D-INV-00004";
        // The first and the last two rows: D-INV-2-00060 does begin with this prefix but reads as
        // 2, while DHK-D-INV-00050 and D-INVX-00070 do not begin with it. The largest stays 2.
        QTest::newRow("longer prefixes apart") << QStringList{"D-INV-00002", "DHK-D-INV-00050", "D-INV-2-00060",
                                                              "D-INVX-00070"}
                                               << QStringList() << "D-INV-00003" << "D-INV-00003";
    }
    void largestAfterAStartOrADeletion()
    {
        QFETCH(QStringList, existing);
        QFETCH(QStringList, deleted);
        QFETCH(QString, expected);
        QFETCH(QString, stored);
        DatabaseManager& db = DatabaseManager::instance();
        // The next number as a read of every row gives it.
        const auto nextByEveryRow = [] {
            // The reference to compare with, worked out without the index. "D-INV-" has six
            // characters, so the digits start at the seventh, and COALESCE turns an empty table
            // into 0, which makes the first number 1.
            const qlonglong largest = scalar(QStringLiteral("SELECT COALESCE(MAX(CAST(SUBSTR(sale_id, 7) AS INTEGER)), 0) "
                                                            "FROM sales WHERE sale_id LIKE 'D-INV-%'"))
                                          .toLongLong();
            return QStringLiteral("D-INV-%1").arg(largest + 1, 5, 10, QLatin1Char('0'));
        };
        for (const QString& number : existing)
            QVERIFY(addSale(number));
        QCOMPARE(db.generateSaleId(), nextByEveryRow()); // the kept number is made here
        for (const QString& number : deleted)
            QVERIFY(exec(QStringLiteral("DELETE FROM sales WHERE sale_id=?"), {number}));
        // Checks the data row itself against the reading of the whole table before the generators
        // are judged by it.
        QCOMPARE(nextByEveryRow(), stored);
        QCOMPARE(db.generateSaleId(), expected);
        // The same numbers in a series no deletion keeps (item codes): the largest stored.
        const QSqlDatabase file = db.database();
        for (const QString& number : existing)
            QVERIFY(exec(QStringLiteral("INSERT INTO items (name, item_code, sku) VALUES ('x', ?, ?)"), {number, number}));
        for (const QString& number : deleted)
            QVERIFY(exec(QStringLiteral("DELETE FROM items WHERE item_code=?"), {number}));
        // Item codes hold the same texts as the sales did, but a deleted code is free again, so
        // this matches the plain reading and not the sales number.
        QCOMPARE(DatabaseManager::nextUniqueSeqId(file, QStringLiteral("items"), QStringLiteral("item_code"),
                                                  QStringLiteral("D-INV-"), 5),
                 stored);
        // Closing drops what was kept in memory. The sales number must still come out above the
        // deleted one, so that fact has to survive a new start.
        db.close();
        QVERIFY(openDatabase());
        QCOMPARE(db.generateSaleId(), expected);
        QCOMPARE(DatabaseManager::nextUniqueSeqId(db.database(), QStringLiteral("items"), QStringLiteral("item_code"),
                                                  QStringLiteral("D-INV-"), 5),
                 stored);
    }

    // The draw after a deletion reads the number index, never every row: of the sales,
    // whose deleted number stays given, and of the item codes, whose does not.
    void drawAfterADeletionReadsTheIndex_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("column");
        // Number 3 is stored and then deleted. Sales go on with 4, while item codes give 3 again.
        QTest::addColumn<QString>("next");
        QTest::newRow("sales") << QStringLiteral("sales") << QStringLiteral("sale_id") << QStringLiteral("D-INV-00004");
        QTest::newRow("item codes") << QStringLiteral("items") << QStringLiteral("item_code")
                                    << QStringLiteral("D-INV-00003");
    }
    void drawAfterADeletionReadsTheIndex()
    {
        QFETCH(QString, table);
        QFETCH(QString, column);
        QFETCH(QString, next);
        DatabaseManager& db = DatabaseManager::instance();
        // The sale has one value to bind and the item has two. The item's number is bound a second
        // time for its SKU, with a suffix that keeps it different from the code.
        const QString insert = table == QLatin1String("sales")
            ? QStringLiteral("INSERT INTO sales (sale_id) VALUES (?)")
            : QStringLiteral("INSERT INTO items (name, item_code, sku) VALUES ('x', ?, ? || '-sku')");
        const auto draw = [&] {
            return DatabaseManager::nextUniqueSeqId(db.database(), table, column, QStringLiteral("D-INV-"), 5);
        };
        for (const char* number : {"D-INV-00001", "D-INV-00002", "D-INV-00003"})
            QVERIFY(exec(insert, table == QLatin1String("sales") ? QVariantList{QLatin1String(number)}
                                                                 : QVariantList{QLatin1String(number), QLatin1String(number)}));
        // This draw makes the kept number that the deletion below then has to void.
        QCOMPARE(draw(), QStringLiteral("D-INV-00004"));
        QVERIFY(exec(QStringLiteral("DELETE FROM %1 WHERE %2='D-INV-00003'").arg(table, column)));
        // Attached after the first draw and the deletion, so it records the statements of the
        // second draw alone.
        StatementCounter counter(db.database());
        QVERIFY(counter.isAttached());
        QCOMPARE(draw(), next);
        // Takes the plans of those recorded statements that look for a largest number.
        const QString plans = counter.plans(db.database(), QStringLiteral("MAX("));
        // The plans must name the number index twice, and a failure prints them in full.
        QVERIFY2(plans.count(QStringLiteral("USING INDEX idx_%1_%2_number").arg(table, column)) == 2, qPrintable(plans));
        // Each plan step is on its own line. The pattern needs the line to end after the table
        // name, so a scan that uses an index is let through and a bare one is caught.
        QVERIFY2(!plans.contains(QRegularExpression(QStringLiteral("^SCAN %1$").arg(table),
                                                    QRegularExpression::MultilineOption)),
                 qPrintable(plans));
    }

    // A document's number is given once: deleted, renumbered, or named by a record whose
    // document is not here (pulled after a restore), it is never given again.
    void documentNumberIsGivenOnce_data()
    {
        QTest::addColumn<QString>("generator");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("number"); // stored, then deleted
        QTest::addColumn<QString>("expected");
        // One document is stored, so its number plus one is expected, although the numbers before
        // it were not used: 4 gives 5.
        QTest::newRow("sale") << "sale" << "sales" << "sale_id" << "D-INV-00004" << "D-INV-00005";
        QTest::newRow("purchase") << "purchase" << "purchases" << "purchase_id" << "D-PO-00002" << "D-PO-00003";
        QTest::newRow("quotation") << "quotation" << "quotations" << "quotation_id" << "D-QT-00003" << "D-QT-00004";
        QTest::newRow("sale order") << "saleOrder" << "sale_orders" << "order_id" << "D-SO-00003" << "D-SO-00004";
        QTest::newRow("purchase order") << "purchaseOrder" << "purchase_orders" << "order_id" << "D-POR-00003"
                                        << "D-POR-00004";
        QTest::newRow("sale return") << "saleReturn" << "sale_returns" << "return_invoice" << "D-SR-000009"
                                     << "D-SR-000010";
        QTest::newRow("purchase return") << "purchaseReturn" << "purchase_returns" << "return_invoice"
                                         << "D-PR-000009" << "D-PR-000010";
    }
    void documentNumberIsGivenOnce()
    {
        QFETCH(QString, generator);
        QFETCH(QString, table);
        QFETCH(QString, column);
        QFETCH(QString, number);
        QFETCH(QString, expected);
        QVERIFY(exec(QStringLiteral("PRAGMA foreign_keys = OFF")));
        // A return names its document; which one does not matter here.
        const bool isReturn = table.endsWith(QLatin1String("_returns"));
        QVERIFY(exec(isReturn ? QStringLiteral("INSERT INTO %1 (%2, %3) VALUES (?, 'Z-1')")
                                    .arg(table, column, table == QLatin1String("sale_returns")
                                                            ? QStringLiteral("sale_invoice")
                                                            : QStringLiteral("purchase_invoice"))
                              : QStringLiteral("INSERT INTO %1 (%2) VALUES (?)").arg(table, column),
                     {number}));
        // The same number is expected three times: while the document is there, after it is
        // deleted, and after the file is opened again. Nothing is stored between the draws, so a
        // changed answer would mean the deletion or the new start was felt.
        QCOMPARE(generate(generator), expected);
        QVERIFY(exec(QStringLiteral("DELETE FROM %1 WHERE %2=?").arg(table, column), {number}));
        QCOMPARE(generate(generator), expected);
        DatabaseManager::instance().close();
        QVERIFY(openDatabase());
        QCOMPARE(generate(generator), expected);
    }

    void numberNamedByARecordIsGiven_data()
    {
        QTest::addColumn<QString>("record"); // the statement, the number bound
        QTest::addColumn<QString>("generator");
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("expected");
        // The sales table is empty here. The settlement names sale 7, so 8 is next even though no
        // such sale is stored.
        QTest::newRow("a sale's settlement")
            << "INSERT INTO due_settlements (document_type, document_id, paid_part) VALUES ('sale', ?, 300)"
            << "sale" << "D-INV-00007" << "D-INV-00008";
        QTest::newRow("a purchase's settlement")
            << "INSERT INTO due_settlements (document_type, document_id, paid_part) VALUES ('purchase', ?, 300)"
            << "purchase" << "D-PO-00007" << "D-PO-00008";
        QTest::newRow("a sale's return")
            << "INSERT INTO sale_returns (return_invoice, sale_invoice) VALUES ('X-SR-000001', ?)" << "sale"
            << "D-INV-00009" << "D-INV-00010";
        // The returned purchase counts for the series of purchases; the return's own number
        // X-PR-000001 has no part in it.
        QTest::newRow("a purchase's return")
            << "INSERT INTO purchase_returns (return_invoice, purchase_invoice) VALUES ('X-PR-000001', ?)"
            << "purchase" << "D-PO-00003" << "D-PO-00004";
        // The settlement names a number of device X, which leaves this device's series at its
        // start.
        QTest::newRow("another series is left alone")
            << "INSERT INTO due_settlements (document_type, document_id, paid_part) VALUES ('sale', ?, 300)"
            << "sale" << "X-INV-00007" << "D-INV-00001";
    }
    void numberNamedByARecordIsGiven()
    {
        QFETCH(QString, record);
        QFETCH(QString, generator);
        QFETCH(QString, number);
        QFETCH(QString, expected);
        // The documents named do not exist in this database, and the insert would otherwise be
        // held to its references.
        QVERIFY(exec(QStringLiteral("PRAGMA foreign_keys = OFF")));
        QVERIFY(exec(record, {number}));
        QCOMPARE(generate(generator), expected);
    }

    // A file replaced by an older copy of itself (a restore) gives none of the numbers this
    // machine gave from it before: they may be on the server, and on other devices. Another
    // device's series is that device's to number.
    void restoredOlderCopyGivesNoNumberAgain()
    {
        DatabaseManager& db = DatabaseManager::instance();
        const QString path = db.databasePath();
        // Both series have number 1 in the older copy. After the copy is made, this device gets to
        // 3 and device X to 2.
        QVERIFY(addSale(QStringLiteral("D-INV-00001")));
        QVERIFY(addSale(QStringLiteral("X-INV-00001")));
        // Closed before copying: when the last connection closes, SQLite moves what is in the -wal
        // file into the database, so the copied file is complete by itself.
        db.close();
        const QString older = path + QStringLiteral(".older");
        QVERIFY(QFile::copy(path, older));
        QVERIFY(openDatabase());
        for (const char* number : {"D-INV-00002", "D-INV-00003", "X-INV-00002"})
            QVERIFY(addSale(QLatin1String(number)));
        // With the 3 deleted as well, the highest number given shows neither in the table as it
        // was nor in the copy.
        QVERIFY(exec(QStringLiteral("DELETE FROM sales WHERE sale_id='D-INV-00003'")));
        // Called in place of close() because the file is about to be exchanged. What was given so
        // far has to outlast the file, as the older copy knows nothing of it.
        db.closeToReplace();
        // QFile::copy() does not overwrite, so the old file has to go first. Its -wal and -shm go
        // with it, since they belong to the file removed and not to the copy.
        for (const QString& side : {path, path + QStringLiteral("-wal"), path + QStringLiteral("-shm")})
            QFile::remove(side);
        QVERIFY(QFile::copy(older, path));
        QVERIFY(openDatabase());
        // Two rows show that the older copy is the one now open.
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM sales")).toInt(), 2);
        // The copy ends at 1, but 2 and 3 had been given on this machine, so 4 follows.
        QCOMPARE(db.generateSaleId(), QStringLiteral("D-INV-00004"));
        // For device X just the rows in the file count: the copy ends at 1, so 2 is offered
        // although it was stored before the exchange.
        QCOMPARE(DatabaseManager::nextUniqueSeqId(db.database(), QStringLiteral("sales"), QStringLiteral("sale_id"),
                                                  QStringLiteral("X-INV-"), 5),
                 QStringLiteral("X-INV-00002"));
    }

    // The same for the codes of records that travel: a customer, a supplier, a product's code
    // and SKU, a job sheet, a device, an RMA case and a production given a code before the
    // file was replaced by an older copy of itself keep it; the next one is drawn above.
    void restoredOlderCopyGivesNoRecordCodeAgain_data()
    {
        QTest::addColumn<QString>("generator");
        QTest::addColumn<QString>("insert"); // the record under the code drawn
        QTest::newRow("customer") << "customer" << "INSERT INTO customers (customer_id, name, phone) VALUES (?, 'Karim', '01911000000')";
        QTest::newRow("supplier") << "supplier" << "INSERT INTO suppliers (supplier_id, name) VALUES (?, 'Rahim Traders')";
        QTest::newRow("item code") << "itemCode"
                                   << "INSERT INTO items (item_code, name, sku) VALUES (?, 'Phone X', 'PX-1')";
        // The code drawn goes in as the SKU here, and the item code is filled with a fixed text.
        QTest::newRow("sku") << "sku" << "INSERT INTO items (item_code, name, sku) VALUES ('PX-CODE', 'Phone X', ?)";
        QTest::newRow("job sheet") << "job" << "INSERT INTO jobsheets (job_id, customer_id) VALUES (?, 'CUS-1')";
        QTest::newRow("device") << "device" << "INSERT INTO devices (device_id, customer_id) VALUES (?, 'CUS-1')";
        QTest::newRow("rma") << "rma" << "INSERT INTO rma_records (rma_no) VALUES (?)";
        QTest::newRow("production") << "production" << "INSERT INTO mfg_productions (production_no) VALUES (?)";
    }
    void restoredOlderCopyGivesNoRecordCodeAgain()
    {
        QFETCH(QString, generator);
        QFETCH(QString, insert);
        DatabaseManager& db = DatabaseManager::instance();
        const QString path = db.databasePath();
        db.close();
        // This copy is made before the code is drawn, so it holds no trace of the record.
        const QString older = path + QStringLiteral(".older");
        QVERIFY(QFile::copy(path, older));
        QVERIFY(openDatabase());
        QVERIFY(exec(QStringLiteral("PRAGMA foreign_keys = OFF")));
        const QString given = generate(generator);
        QVERIFY(!given.isEmpty());
        // Storing the record is what makes the code given; a mere draw would leave it free.
        QVERIFY(exec(insert, {given}));
        db.closeToReplace();
        for (const QString& side : {path, path + QStringLiteral("-wal"), path + QStringLiteral("-shm")})
            QFile::remove(side);
        QVERIFY(QFile::copy(older, path));
        QVERIFY(openDatabase());
        const QString next = generate(generator);
        QVERIFY2(next != given, qPrintable(next));
        // Splits a code into its head and the digits at its end. The head takes as little as it
        // can, so the whole run of final digits falls to the counter: SUP-D-0001 gives "SUP-D-"
        // and "0001".
        static const QRegularExpression counter(QStringLiteral("^(.*?)(\\d+)$"));
        const QRegularExpressionMatch was = counter.match(given);
        const QRegularExpressionMatch now = counter.match(next);
        QCOMPARE(now.captured(1), was.captured(1));
        // The counters are compared as numbers, and exactly one step is expected: the given code
        // is skipped and no gap is left after it.
        QCOMPARE(now.captured(2).toLongLong(), was.captured(2).toLongLong() + 1);
    }

    // Contract and receipt numbers carry the month, so every month starts a new prefix;
    // its first draw after a start reads the number index, never every row.
    void installmentNumbersReadTheIndex_data()
    {
        QTest::addColumn<QString>("generator");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("column");
        QTest::newRow("contract") << "contract" << "installment_contracts" << "contract_no";
        QTest::newRow("receipt") << "receipt" << "installment_payments" << "receipt_no";
    }
    void installmentNumbersReadTheIndex()
    {
        QFETCH(QString, generator);
        QFETCH(QString, table);
        QFETCH(QString, column);
        // Built as the generators do it, for instance D-EMI- or D-EMIR- followed by year, month
        // and a hyphen.
        const QString prefix = QStringLiteral("D-%1-%2-")
                                   .arg(generator == QLatin1String("contract") ? "EMI" : "EMIR",
                                        QDate::currentDate().toString(QStringLiteral("yyyyMM")));
        QVERIFY(exec(QStringLiteral("PRAGMA foreign_keys = OFF")));
        const QString insert = generator == QLatin1String("contract")
            ? QStringLiteral("INSERT INTO installment_contracts (contract_id, contract_no) VALUES (?, ?)")
            : QStringLiteral("INSERT INTO installment_payments (payment_id, contract_id, receipt_no, payment_date, "
                             "amount) VALUES (?, 'IC-1', ?, '2026-12-01', 1)");
        // Stored out of order, so the largest, 41, is not the last row, and 42 has to follow.
        for (const char* n : {"0003", "0041", "0007"})
            QVERIFY(exec(insert, {Ids::newUuid(), prefix + QLatin1String(n)}));
        // The same month's series of another device, whose 900 must not be picked up.
        QVERIFY(exec(insert, {Ids::newUuid(), QStringLiteral("X-") + prefix + QStringLiteral("0900")}));

        DatabaseManager& db = DatabaseManager::instance();
        // Opening the file again makes the next draw the first after a start. The counter is
        // attached after that, so the statements run while opening are not recorded.
        db.close();
        QVERIFY(openDatabase());
        StatementCounter counter(db.database());
        QVERIFY(counter.isAttached());
        QCOMPARE(generate(generator), prefix + QStringLiteral("0042"));
        const QString plans = counter.plans(db.database(), QStringLiteral("MAX("));
        const QString index = QStringLiteral("USING INDEX idx_%1_%2_number").arg(table, column);
        // The largest number has to be found through the number index, which the plans name twice.
        QVERIFY2(plans.count(index) == 2, qPrintable(plans));
        QVERIFY2(!plans.contains(QRegularExpression(QStringLiteral("^SCAN %1$").arg(table),
                                                    QRegularExpression::MultilineOption)),
                 qPrintable(plans));
        // The candidate's check is answered by the unique index too, the receipts' one
        // included, which holds non-empty numbers only.
        const QString taken = counter.plans(db.database(), QStringLiteral("SELECT 1 FROM ") + table);
        // Either kind of index use will do here, as long as the table is not read row by row.
        QVERIFY2(taken.contains(QLatin1String("USING ")), qPrintable(taken));
        QVERIFY2(!taken.contains(QRegularExpression(QStringLiteral("^SCAN %1$").arg(table),
                                                    QRegularExpression::MultilineOption)),
                 qPrintable(taken));
    }

    void installmentIdsAreUuids()
    {
        const QRegularExpression uuid(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
        QSet<QString> seen;
        for (int i = 0; i < 50; ++i) {
            const QString contract = DatabaseManager::generateContractId();
            const QString payment = DatabaseManager::generateInstallmentPaymentId();
            // The first three characters are the tag, and the rest has to be a UUID in lower case
            // without braces.
            QVERIFY2(contract.startsWith(QLatin1String("IC-")) && uuid.match(contract.mid(3)).hasMatch(),
                     qPrintable(contract));
            QVERIFY2(payment.startsWith(QLatin1String("IP-")) && uuid.match(payment.mid(3)).hasMatch(),
                     qPrintable(payment));
            seen << contract << payment;
        }
        // Fifty rounds with one id of each kind. The set drops duplicates, so 100 entries mean
        // that no two were equal.
        QCOMPARE(seen.size(), 100); // drawn in the same millisecond, still all different
    }

private:
    // Turns the name in a data row into the matching call. A name that is not listed gives an
    // empty string, which fails the comparison in the test, so a new series needs a line here as
    // well as its row.
    static QString generate(const QString& which)
    {
        DatabaseManager& db = DatabaseManager::instance();
        if (which == QLatin1String("sale")) return db.generateSaleId();
        if (which == QLatin1String("purchase")) return db.generatePurchaseId();
        if (which == QLatin1String("quotation")) return db.generateQuotationId();
        if (which == QLatin1String("saleOrder")) return db.generateSaleOrderId();
        if (which == QLatin1String("purchaseOrder")) return db.generatePurchaseOrderId();
        if (which == QLatin1String("saleReturn")) return db.generateSaleReturnId();
        if (which == QLatin1String("purchaseReturn")) return db.generatePurchaseReturnId();
        if (which == QLatin1String("adjustment")) return db.generateAdjustmentNo();
        if (which == QLatin1String("transfer")) return db.generateTransferNo();
        if (which == QLatin1String("contract")) return db.generateContractNo();
        if (which == QLatin1String("receipt")) return db.generateInstallmentReceiptNo();
        if (which == QLatin1String("supplier")) return db.generateSupplierId();
        if (which == QLatin1String("itemCode")) return db.generateItemCode();
        // Category 0 stands for no category, which gives the ITM codes.
        if (which == QLatin1String("sku")) return db.generateSku(0);
        if (which == QLatin1String("job")) return db.generateJobId();
        if (which == QLatin1String("customer")) return db.generateCustomerId();
        if (which == QLatin1String("device")) return db.generateDeviceId();
        // RMA cases and productions are numbered by their own modules, not by a method of
        // DatabaseManager.
        if (which == QLatin1String("rma")) return RmaCases::nextRmaNo();
        if (which == QLatin1String("production"))
            return MfgNumbers::next(db.database(), MfgNumbers::Series::Production);
        return QString();
    }

    // Holds the test's surroundings from init() to cleanup(), so each data row starts without the
    // numbers and settings of the one before.
    std::unique_ptr<TestEnvironment> m_env;
};

ORVANE_TEST_GUILESS_MAIN(TstNumbering)
#include "tst_numbering.moc"
