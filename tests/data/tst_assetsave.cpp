/*
 * Drives AssetSave::save() through new assets, refused input and edits, then checks the asset row,
 * account postings, supplier's payable and sync queue. What is not paid of the price becomes a due
 * owed to a supplier. An input with an assetId is an edit: it reverses the earlier purchase and
 * posts a new one, and deleteFixedAsset() must later net these postings against what the asset
 * holds paid. The tests share one database and the current branch, and init() resets the data and
 * adds supplier SUP-1 before each.
 */
#include "duesfixture.h"
#include "support/testmain.h"

#include "data/assets/assetsave.h"

using namespace DuesFixture;

namespace {

// A complete input for a new asset. The edit tests set assetId on it afterwards, which is what
// turns the save into an update. Account 0 means none, and the default empty supplier is accepted
// only when the paid part covers the price.
AssetSave::Input asset(double price, double paid, int account, const QString& supplier = QString())
{
    AssetSave::Input in;
    in.name = QStringLiteral("HP ProBook");
    in.category = QStringLiteral("Laptop");
    in.purchaseDate = QStringLiteral("2024-03-05");
    in.price = price;
    in.paid = paid;
    in.accountId = account;
    in.supplierId = supplier;
    in.location = QStringLiteral("Head Office");
    return in;
}

int assetId(const QString& code)
{
    return scalar(QStringLiteral("SELECT id FROM assets WHERE asset_code=?"), {code}).toInt();
}

// Reads the column as a number. The name is put into the SQL text because a bound value can stand
// for a value but not for a column.
double assetColumn(int id, const QString& column)
{
    // `column` is a fixed name of the test.
    return num(QStringLiteral("SELECT %1 FROM assets WHERE id=?").arg(column), {id});
}

// Counts by type across all assets and accounts, which is exact only because init() clears the
// earlier postings.
int postings(const QString& type)
{
    return scalar(QStringLiteral("SELECT COUNT(*) FROM account_transactions WHERE type=?"), {type}).toInt();
}

} // namespace

class TstAssetSave : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(setUp()); }
    void cleanupTestCase() { tearDown(); }
    void init()
    {
        QVERIFY(resetDues());
        QVERIFY(addSupplier(QStringLiteral("SUP-1")));
    }

    void aPartPaymentPostsThePaidPartAndLeavesTheRestOwedToTheSupplier()
    {
        const int cash = fundedAccount(QStringLiteral("Cash"), 5000);
        // Taken before the save so that only the change is checked, whatever the supplier already
        // had due.
        const double dueBefore = dm().getSupplierDue(QStringLiteral("SUP-1"));
        const AssetSave::Outcome out = AssetSave::save(asset(1000, 400, cash, QStringLiteral("SUP-1")));
        QVERIFY2(out.ok, qPrintable(out.text));
        QCOMPARE(out.title, QStringLiteral("Saved"));
        QCOMPARE(out.text, QStringLiteral("Asset %1 saved successfully.\n৳ 400.00 has been deducted from the account."
                                          "\nDue ৳ 600.00 added to the supplier's payable.")
                               .arg(out.code));
        QVERIFY(out.code.contains(QStringLiteral("AST-")));
        const int id = assetId(out.code);
        QVERIFY(id > 0);
        // 1000 - 400 = 600. At purchase, initial_due and due_amount start out equal.
        QCOMPARE(assetColumn(id, QStringLiteral("due_amount")), 600.0);
        QCOMPARE(assetColumn(id, QStringLiteral("initial_due")), 600.0);
        QCOMPARE(dm().getAccountBalance(cash), 4600.0);
        // A new asset's purchase is posted under its asset code. After an edit the new purchase is
        // posted under AST- and the row id instead, as anEditOnTheSameAccountNetsToZero() shows.
        QCOMPARE(num(QStringLiteral("SELECT debit FROM account_transactions WHERE type='Fixed Asset Purchase' "
                                    "AND reference=?"),
                     {out.code}),
                 400.0);
        QCOMPARE(dm().getSupplierDue(QStringLiteral("SUP-1")), dueBefore + 600.0);
        QCOMPARE(outboxCount(QStringLiteral("assets"), QStringLiteral("upsert")), 1);
    }

    // The refused rows come first, each breaking one rule, and name the form field that should
    // receive the focus. The last two rows are saved and expect Field::None. The account holds
    // 5000 in every case.
    void theFormIsCheckedBeforeAnythingIsWritten_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<double>("price");
        QTest::addColumn<double>("paid");
        QTest::addColumn<bool>("withAccount");
        QTest::addColumn<QString>("supplier");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("focus");
        const QString sup = QStringLiteral("SUP-1");
        const QString name = QStringLiteral("Desk");
        const QString validation = QStringLiteral("Validation");
        QTest::newRow("no name") << QStringLiteral("  ") << 1000.0 << 1000.0 << true << sup << validation
                                 << QStringLiteral("Please enter Asset Name.") << int(AssetSave::Field::Name);
        QTest::newRow("no price") << name << 0.0 << 0.0 << true << sup << validation
                                  << QStringLiteral("Purchase Price must be greater than 0.")
                                  << int(AssetSave::Field::Price);
        // Half a unit above the price is refused; the last row shows an excess small enough to be
        // accepted.
        QTest::newRow("paid above the price") << name << 1000.0 << 1000.5 << true << sup << validation
                                              << QStringLiteral("Paid amount cannot be more than the purchase price.")
                                              << int(AssetSave::Field::Paid);
        QTest::newRow("due without a supplier")
            << name << 1000.0 << 400.0 << true << QString() << QStringLiteral("Supplier required")
            << QStringLiteral("Choose the supplier to leave part of the cost due.") << int(AssetSave::Field::Supplier);
        QTest::newRow("paid without an account") << name << 1000.0 << 1000.0 << false << QString() << validation
                                                 << QStringLiteral("Please select Paid From Account.")
                                                 << int(AssetSave::Field::Account);
        // Price and paid are equal, so no supplier is asked for and the balance check is reached:
        // 9000 against 5000.
        QTest::newRow("more than the account holds")
            << name << 9000.0 << 9000.0 << true << QString() << QStringLiteral("Insufficient Balance")
            << QStringLiteral("Insufficient account balance.") << int(AssetSave::Field::Account);
        // Paying nothing is allowed when a supplier takes the whole price as due. An account is
        // passed as well, to show that it is not kept on the asset.
        QTest::newRow("everything on credit") << name << 1000.0 << 0.0 << true << sup << QStringLiteral("Saved")
                                              << QStringLiteral("saved successfully.\nDue ৳ 1000.00 added")
                                              << int(AssetSave::Field::None);
        // 1000.005 is only 0.005 above the price, so it is taken as 1000.00. No due remains, which
        // is why the empty supplier passes.
        QTest::newRow("a paid part within a cent above the price is capped")
            << name << 1000.0 << 1000.005 << true << QString() << QStringLiteral("Saved")
            << QStringLiteral("৳ 1000.00 has been deducted") << int(AssetSave::Field::None);
    }

    void theFormIsCheckedBeforeAnythingIsWritten()
    {
        QFETCH(QString, name);
        QFETCH(double, price);
        QFETCH(double, paid);
        QFETCH(bool, withAccount);
        QFETCH(QString, supplier);
        QFETCH(QString, title);
        QFETCH(QString, text);
        QFETCH(int, focus);
        const int cash = fundedAccount(QStringLiteral("Cash"), 5000);
        AssetSave::Input in = asset(price, paid, withAccount ? cash : 0, supplier);
        // Replaces the helper's name so that the blank-name row can reach the check.
        in.name = name;
        const AssetSave::Outcome out = AssetSave::save(in);
        QCOMPARE(out.title, title);
        // The saved message contains the generated asset code, so only a part of the text can be
        // compared.
        QVERIFY2(out.text.contains(text), qPrintable(out.text));
        QCOMPARE(int(out.focus), focus);
        // A refused form leaves neither an asset nor a queued record; a saved one leaves exactly
        // one of each.
        QCOMPARE(assetCount(), out.ok ? 1 : 0);
        QCOMPARE(outboxCount(QStringLiteral("assets")), out.ok ? 1 : 0);
        // Only the row with everything on credit gets here.
        if (out.ok && paid <= 0.0) {
            // Nothing paid: no account is kept and nothing is posted.
            QCOMPARE(assetColumn(assetId(out.code), QStringLiteral("account_id")), 0.0);
            QCOMPARE(postings(QStringLiteral("Fixed Asset Purchase")), 0);
            QVERIFY(scalar(QStringLiteral("SELECT supplier_id FROM assets")).toString() == supplier);
        }
        // A refusal must not touch the account, including one that comes from the balance check.
        if (!out.ok)
            QCOMPARE(dm().getAccountBalance(cash), 5000.0);
    }

    void aFailedPostingLeavesNoAsset()
    {
        const int cash = fundedAccount(QStringLiteral("Cash"), 5000);
        // The account is funded and then closed, so the balance would suffice and the refusal
        // comes from the posting itself. Neither the asset nor a sync record may remain after it.
        QVERIFY(exec(QStringLiteral("UPDATE accounts SET is_closed=1 WHERE id=?"), {cash}));
        const AssetSave::Outcome out = AssetSave::save(asset(1000, 1000, cash));
        QVERIFY(!out.ok);
        QCOMPARE(out.title, QStringLiteral("Account"));
        QCOMPARE(out.text, QStringLiteral("Asset was not saved because account posting failed:\n"
                                          "The selected account is not available."));
        QCOMPARE(assetCount(), 0);
        QCOMPARE(outboxCount(), 0);
    }

    void anEditOnTheSameAccountNetsToZero()
    {
        // Funded with exactly the price, so the purchase empties the account and the edit below
        // has nothing else to draw on.
        const int cash = fundedAccount(QStringLiteral("Cash"), 1000);
        AssetSave::Outcome out = AssetSave::save(asset(1000, 1000, cash));
        QVERIFY2(out.ok, qPrintable(out.text));
        QCOMPARE(dm().getAccountBalance(cash), 0.0);
        const int id = assetId(out.code);

        // The account is empty: only the credit of what the asset already paid lets it pass.
        AssetSave::Input edit = asset(1000, 1000, cash);
        edit.assetId = id;
        edit.name = QStringLiteral("HP ProBook 450");
        out = AssetSave::save(edit);
        QVERIFY2(out.ok, qPrintable(out.text));
        QCOMPARE(out.title, QStringLiteral("Updated"));
        QCOMPARE(dm().getAccountBalance(cash), 0.0);
        // The edit leaves two postings of its own: a credit of 1000 under AST-ED-REV- and the row
        // id, and a debit of 1000 under AST- and the row id. The balance goes 0 + 1000 - 1000 = 0.
        // The first purchase stays under the asset code, so these queries do not pick it up.
        QCOMPARE(num(QStringLiteral("SELECT credit FROM account_transactions WHERE type='Fixed Asset Reversal' "
                                    "AND reference=?"),
                     {QStringLiteral("AST-ED-REV-%1").arg(id)}),
                 1000.0);
        QCOMPARE(num(QStringLiteral("SELECT debit FROM account_transactions WHERE type='Fixed Asset Purchase' "
                                    "AND reference=?"),
                     {QStringLiteral("AST-%1").arg(id)}),
                 1000.0);
        // The edit input carries no code, and the outcome must report the one stored on the asset.
        QCOMPARE(scalar(QStringLiteral("SELECT asset_code FROM assets WHERE id=?"), {id}).toString(), out.code);
        QCOMPARE(scalar(QStringLiteral("SELECT status FROM assets WHERE id=?"), {id}).toString(), QStringLiteral("In Use"));
    }

    void anEditAfterADuePaymentIsRefused()
    {
        const int cash = fundedAccount(QStringLiteral("Cash"), 5000);
        const AssetSave::Outcome out = AssetSave::save(asset(1000, 400, cash, QStringLiteral("SUP-1")));
        QVERIFY(out.ok);
        const int id = assetId(out.code);
        QString err;
        // The due goes from 600 to 500. Saving the form again with 400 paid of 1000 would work out
        // 600 and lose this payment, so the edit has to be refused.
        QVERIFY2(dm().payFixedAssetDue(id, 100, QStringLiteral("Cash"), cash, QString(), &err), qPrintable(err));
        AssetSave::Input edit = asset(1000, 400, cash, QStringLiteral("SUP-1"));
        edit.assetId = id;
        // Counted after the due payment, so an equal count later proves that the refused edit
        // posted neither a reversal nor a new purchase.
        const int before = postingCount();
        const AssetSave::Outcome refused = AssetSave::save(edit);
        QVERIFY(!refused.ok);
        QCOMPARE(refused.title, QStringLiteral("Edit not allowed"));
        QCOMPARE(postingCount(), before);
        QCOMPARE(assetColumn(id, QStringLiteral("due_amount")), 500.0);
    }

    // Each edit reverses the earlier purchase and posts the new one; the deletion nets them
    // and gives back exactly what the asset holds paid, on the account it is paid from.
    void anEditedAssetCanStillBeDeleted_data()
    {
        QTest::addColumn<bool>("switchAccount");
        QTest::addColumn<double>("newPaid");
        QTest::newRow("same account, same price") << false << 1000.0;
        QTest::newRow("same account, part now on credit") << false << 300.0;
        QTest::newRow("to another account and back") << true << 1000.0;
    }

    // Each case edits the asset twice. With the switch, cash and bank go from 1000 and 2000 after
    // the purchase to 2000 and 1000, then back to 1000 and 2000. Deletion therefore finds three
    // purchases and two reversals spread over two accounts, and must still give back 1000 to cash.
    void anEditedAssetCanStillBeDeleted()
    {
        QFETCH(bool, switchAccount);
        QFETCH(double, newPaid);
        const int cash = fundedAccount(QStringLiteral("Cash"), 2000);
        const int bank = fundedAccount(QStringLiteral("Bank"), 2000);
        AssetSave::Outcome out = AssetSave::save(asset(1000, 1000, cash));
        QVERIFY(out.ok);
        const int id = assetId(out.code);
        // The supplier is set from the first edit because the second may leave part of the price
        // due.
        AssetSave::Input edit = asset(1000, 1000, switchAccount ? bank : cash, QStringLiteral("SUP-1"));
        edit.assetId = id;
        QVERIFY(AssetSave::save(edit).ok);
        edit.accountId = cash;
        edit.paid = newPaid;
        out = AssetSave::save(edit);
        QVERIFY2(out.ok, qPrintable(out.text));
        // Only the latest purchase may weigh on the account: with 300 now paid, cash holds 1700.
        // The bank must be back at 2000 even when the first edit went through it.
        QCOMPARE(dm().getAccountBalance(cash), 2000.0 - newPaid);
        QCOMPARE(dm().getAccountBalance(bank), 2000.0);
        // The rest, 1000 - 300 = 700, is paid from the bank, so the asset has been paid from two
        // accounts. Deletion must return 300 to cash and 700 to the bank, not the whole price to
        // one of them.
        if (newPaid < 1000.0) {
            QString err;
            QVERIFY2(dm().payFixedAssetDue(id, 1000.0 - newPaid, QStringLiteral("Cash"), bank, QString(), &err),
                     qPrintable(err));
        }

        QString err;
        QVERIFY2(dm().deleteFixedAsset(id, nullptr, &err), qPrintable(err));
        QCOMPARE(assetCount(), 0);
        QCOMPARE(dm().getAccountBalance(cash), 2000.0);
        QCOMPARE(dm().getAccountBalance(bank), 2000.0);
    }

    void aDoubledPurchaseStillBlocksTheDeletion()
    {
        const int cash = fundedAccount(QStringLiteral("Cash"), 5000);
        const AssetSave::Outcome out = AssetSave::save(asset(1000, 1000, cash));
        QVERIFY(out.ok);
        const int id = assetId(out.code);
        // A second purchase under the asset's reference with no reversal beside it.
        Posting p;
        // Type, amount and reference are those a real edit would post, and only the matching
        // reversal is absent. The purchases net to 2000 while the asset holds 1000 paid, so
        // deletion refuses and keeps the asset.
        p.account = cash;
        p.debit = 1000;
        p.reference = QStringLiteral("AST-%1").arg(id);
        p.type = QStringLiteral("Fixed Asset Purchase");
        QVERIFY(addPosting(p) > 0);
        QString err;
        QVERIFY(!dm().deleteFixedAsset(id, nullptr, &err));
        QCOMPARE(err, QStringLiteral("Asset purchase has an ambiguous or mismatched account posting."));
        QCOMPARE(assetCount(), 1);
    }

    void anAssetOfAnotherBranchIsNotEdited()
    {
        const int cash = fundedAccount(QStringLiteral("Cash"), 5000);
        const AssetSave::Outcome out = AssetSave::save(asset(1000, 1000, cash));
        QVERIFY(out.ok);
        const int id = assetId(out.code);
        QVERIFY(BranchContext::instance().setCurrentBranch(world().otherBranch));
        // Nothing is paid and a supplier is given, which the form accepts for an asset on credit.
        // The branch is then the only reason left to refuse.
        AssetSave::Input edit = asset(1000, 0, 0, QStringLiteral("SUP-1"));
        edit.assetId = id;
        const AssetSave::Outcome refused = AssetSave::save(edit);
        QCOMPARE(refused.text, QStringLiteral("Asset not found in the current branch."));
        // Loading is limited to the current branch as well, so the form cannot be filled from
        // another branch's asset.
        QVERIFY(AssetSave::load(dm().database(), id).isEmpty());
    }

    void theSupplierChoiceIsOnePageOfMatches()
    {
        // The numbers are padded to two digits, giving SUP-X00 to SUP-X44, more matches than one
        // page of 40 holds.
        for (int i = 0; i < 45; ++i)
            QVERIFY(addSupplier(QStringLiteral("SUP-X%1").arg(i, 2, 10, QLatin1Char('0')),
                                QStringLiteral("Vendor %1").arg(i, 2, 10, QLatin1Char('0'))));
        QVERIFY(addSupplier(QStringLiteral("SUP-Z"), QStringLiteral("100%_Steel")));
        QCOMPARE(AssetSave::findSuppliers(dm().database(), QString(), 40).size(), 40);
        // The typed text must be matched literally. As LIKE wildcards, "%_" would match any name
        // of at least one character and fill the page; taken as plain text it finds only
        // "100%_Steel".
        const QList<AssetSave::SupplierChoice> steel = AssetSave::findSuppliers(dm().database(), QStringLiteral("%_"), 40);
        QCOMPARE(steel.size(), 1);
        QCOMPARE(steel.first().caption, QStringLiteral("100%_Steel (SUP-Z)"));
        // A single supplier is looked up by id, so its caption does not depend on its being on the
        // first page.
        QCOMPARE(AssetSave::supplierChoice(dm().database(), QStringLiteral("SUP-X44")).caption,
                 QStringLiteral("Vendor 44 (SUP-X44)"));
        // An unknown id gives a choice with an empty id, which is how a caller can tell that
        // nothing was found.
        QVERIFY(AssetSave::supplierChoice(dm().database(), QStringLiteral("nobody")).id.isEmpty());
    }
};

ORVANE_TEST_MAIN(TstAssetSave)
#include "tst_assetsave.moc"
