// Quotations: numbering, the advance posted with the quotation and only ever raised, the
// refusals that leave nothing behind, deletion, and the branch-scoped list.

#include "salefixture.h"
#include "support/testmain.h"

using namespace SaleFixture;

namespace {

// Subtotal and total both take the same amount and the discount is 0, so the three figures always
// agree. Without a customer id the header still carries a name and a phone but an empty
// customer_id. That is enough for a plain quotation and not enough for one with an advance.
QVariantMap quotationHeader(double total, const QString& customerId = QString())
{
    return {{QStringLiteral("customer_id"), customerId},
            {QStringLiteral("customer_name"), QStringLiteral("Karim")},
            {QStringLiteral("customer_phone"), QStringLiteral("01711000000")},
            {QStringLiteral("quotation_date"), QStringLiteral("2026-03-10")},
            {QStringLiteral("valid_until"), QStringLiteral("2026-03-20")},
            {QStringLiteral("subtotal"), total},
            {QStringLiteral("discount"), 0},
            {QStringLiteral("total"), total}};
}

// Takes the header by value, so the caller's map stays as it was and the copy with the four
// advance keys is returned. A header that has not been through here has no advance keys at all, a
// case that advanceOnlyGrows uses on purpose.
QVariantMap withAdvance(QVariantMap h, double amount, int accountId)
{
    h.insert(QStringLiteral("advance_amount"), amount);
    h.insert(QStringLiteral("advance_account_id"), accountId);
    h.insert(QStringLiteral("advance_payment_method"), QStringLiteral("Cash"));
    // The spaces around R-7 are deliberate: the stored reference is expected without them.
    h.insert(QStringLiteral("advance_reference"), QStringLiteral("  R-7 "));
    return h;
}

// Adds up the credit side only, so this is money received and not a balance. SUM over no rows
// gives NULL, which COALESCE turns into 0 for an account nothing was posted to.
double creditsOf(int accountId)
{
    return scalar(QStringLiteral("SELECT COALESCE(SUM(credit),0) FROM account_transactions WHERE account_id=?"),
                  {accountId})
        .toDouble();
}

} // namespace

// Each test drives the create, update, delete and list calls of dm() and then reads the result
// back, partly through the same interface and partly by SQL on the quotation, posting and outbox
// tables. The session is opened once and reset before every test and data row. The tests lean on
// that reset: they expect the first number to be D-QT-00001 and count whole tables from zero.
class QuotationsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_session.open()); }
    void init() { m_session.reset(); }
    void cleanupTestCase() { m_session.env.reset(); }

    void advanceIsPostedWithTheQuotation();
    void refusedBeforeWriting_data();
    void refusedBeforeWriting();
    void refusedPostingLeavesNothing();
    void advanceOnlyGrows();
    void editsAreGuarded();
    void deletion();
    void listsTheBranchOnly();

private:
    SaleSession m_session;
};

// Follows one quotation from saving to the posting, the stored header and lines, and the outbox
// entry. The lines come to 2 x 100 + 8 x 100 = 1000, the header's total, and 300 of it is paid in
// advance.
void QuotationsTest::advanceIsPostedWithTheQuotation()
{
    const int till = account(QStringLiteral("Till"), m_session.biz.mainBranch);
    const int cable = stockedItem(QStringLiteral("Cable"), 0);
    // A conversion rate of 0 is given on the first line only, as that is the line read back
    // further down.
    QVariantMap rateless = line(cable, 2, 100);
    rateless.insert(QStringLiteral("conversion_rate"), 0);
    QString err;
    const QString id = dm().createQuotation(withAdvance(quotationHeader(1000, QStringLiteral("C-1")), 300, till),
                                            {rateless, line(cable, 8, 100)}, &err);
    QVERIFY2(!id.isEmpty(), qPrintable(err));
    QCOMPARE(id, QStringLiteral("D-QT-00001"));
    QCOMPARE(creditsOf(till), 300.0);
    // The query has no WHERE, so it relies on the advance being the only posting in the table. In
    // SQL a NULL in any of the joined parts makes the whole text NULL, so a missing type or
    // reference fails here too.
    QCOMPARE(scalar(QStringLiteral("SELECT description || '|' || type || '|' || reference FROM account_transactions"))
                 .toString(),
             QStringLiteral("Advance received for quotation D-QT-00001|Quotation Advance|D-QT-00001"));

    const QVariantMap stored = dm().getQuotation(id);
    QCOMPARE(stored.value(QStringLiteral("status")).toString(), QStringLiteral("Draft"));
    QCOMPARE(stored.value(QStringLiteral("advance_reference")).toString(), QStringLiteral("R-7"));
    QCOMPARE(stored.value(QStringLiteral("branch_id")).toInt(), m_session.biz.mainBranch);
    // The header sends no invoice settings, so a value found here was filled in while saving.
    QVERIFY(!stored.value(QStringLiteral("invoice_settings_json")).toString().isEmpty());
    const QList<QVariantMap> lines = dm().getQuotationLines(id);
    QCOMPARE(lines.size(), 2);
    // The rate sent as 0 is stored as 1.
    QCOMPARE(lines.first().value(QStringLiteral("conversion_rate")).toDouble(), 1.0);

    // The operation is looked up by type and number, because other records can have outbox entries
    // of their own.
    QCOMPARE(scalar(QStringLiteral("SELECT operation FROM sync_outbox WHERE record_type='quotation' AND record_id=?"),
                    {id})
                 .toString(),
             QStringLiteral("create"));
    // The queued payload holds the lines along with the header, so this one entry describes the
    // whole quotation.
    const QVariantMap payload = outboxPayload(QStringLiteral("quotation"), id);
    QCOMPARE(payload.value(QStringLiteral("quotation_id")).toString(), id);
    QCOMPARE(payload.value(QStringLiteral("lines")).toList().size(), 2);

    // The next number follows the largest one in use, not the first gap.
    exec(QStringLiteral("INSERT INTO quotations (quotation_id, branch_id) VALUES ('D-QT-00041', ?)"),
         {m_session.biz.mainBranch});
    // Numbers 2 to 40 are free, yet 41 + 1 = 42 is given. The header has no customer id, which is
    // accepted as long as no advance comes with it.
    QCOMPARE(dm().createQuotation(quotationHeader(10), {line(cable, 1, 10)}, &err), QStringLiteral("D-QT-00042"));
}

// Every row breaks one rule and is otherwise valid, so the message tells which check refused it.
// The account id 1 is just a non-zero value; the test makes no account for it. A new row should
// keep to a single fault, or its message would depend on the order of the checks.
void QuotationsTest::refusedBeforeWriting_data()
{
    QTest::addColumn<QVariantMap>("header");
    QTest::addColumn<bool>("noLines");
    QTest::addColumn<bool>("allBranches");
    QTest::addColumn<QString>("message");
    const QString needsPayer = QStringLiteral("Select a registered customer, payment method, and account for the advance.");
    // One cent already counts as an advance and so needs a registered customer.
    QVariantMap noCustomer = withAdvance(quotationHeader(100), 0.01, 1);
    QVariantMap noMethod = withAdvance(quotationHeader(100, QStringLiteral("C-1")), 50, 1);
    // A method of spaces only is treated like a missing one.
    noMethod.insert(QStringLiteral("advance_payment_method"), QStringLiteral("  "));
    QTest::newRow("no lines") << quotationHeader(100) << true << false << QStringLiteral("Add at least one line.");
    QTest::newRow("negative advance") << withAdvance(quotationHeader(100, QStringLiteral("C-1")), -1, 1) << false
                                      << false << QStringLiteral("Advance amount is invalid.");
    // One cent past 1,000,000,000, the smallest step in money above that amount.
    QTest::newRow("advance above the largest")
        << withAdvance(quotationHeader(100, QStringLiteral("C-1")), 1e9 + 0.01, 1) << false << false
        << QStringLiteral("Advance amount is invalid.");
    QTest::newRow("advance of 0.01 without a customer") << noCustomer << false << false << needsPayer;
    QTest::newRow("advance without a method") << noMethod << false << false << needsPayer;
    // Account id 0 means that no account was chosen.
    QTest::newRow("advance without an account")
        << withAdvance(quotationHeader(100, QStringLiteral("C-1")), 50, 0) << false << false << needsPayer;
    // The quotation itself is valid here; only the branch mode stands in its way.
    QTest::newRow("All Branches mode") << quotationHeader(100) << false << true
                                       << QStringLiteral("All Branches mode is read-only. Select one branch to save.");
}

// Runs once for each row. The item is made before the mode is switched, so in the All Branches row
// the quotation is the only save tried under that mode.
void QuotationsTest::refusedBeforeWriting()
{
    QFETCH(QVariantMap, header);
    QFETCH(bool, noLines);
    QFETCH(bool, allBranches);
    QFETCH(QString, message);
    const int cable = stockedItem(QStringLiteral("Cable"), 0);
    if (allBranches)
        QVERIFY(BranchContext::instance().setAllBranchesMode(true));
    QString err;
    // createQuotation reports a refusal by returning an empty id and putting the reason in err.
    QVERIFY(dm().createQuotation(header, noLines ? QList<QVariantMap>() : QList<QVariantMap>{line(cable, 1, 100)}, &err)
                .isEmpty());
    QCOMPARE(err, message);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM quotations")), 0);
    // Only quotation entries are counted, so anything queued while the item was made does not
    // disturb the result.
    QCOMPARE(outboxCount(QStringLiteral("quotation")), 0);
}

// The header, line and advance would pass the checks of refusedBeforeWriting; what fails is the
// posting of the 300. The quotation, its lines, the payment link and the outbox entry must
// therefore stand or fall with that posting.
void QuotationsTest::refusedPostingLeavesNothing()
{
    // An account of another branch cannot take this branch's money.
    const int elsewhere = account(QStringLiteral("Elsewhere"), m_session.biz.secondBranch);
    const int cable = stockedItem(QStringLiteral("Cable"), 0);
    // Empties the outbox after the setup, so the count of the whole table below speaks only of the
    // refused quotation.
    exec(QStringLiteral("DELETE FROM sync_outbox"));
    QString err;
    QVERIFY(dm().createQuotation(withAdvance(quotationHeader(500, QStringLiteral("C-1")), 300, elsewhere),
                                 {line(cable, 5, 100)}, &err)
                .isEmpty());
    QCOMPARE(err, QStringLiteral("The selected account is not available."));
    // A table name cannot be bound as a parameter, so it is put into the text; the names are the
    // literals of this list. The name also serves as the failure message and shows which table
    // kept a row.
    for (const char* table : {"quotations", "quotation_lines", "account_transactions", "payment_links", "sync_outbox"})
        QVERIFY2(count(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table))) == 0, table);
    // The number was not used up either.
    QCOMPARE(dm().createQuotation(quotationHeader(500), {line(cable, 5, 100)}, &err), QStringLiteral("D-QT-00001"));
}

// Takes one quotation through a series of edits, each starting from the state the one before left:
// 500 posted, 499.995 accepted, 499.99 refused, no advance sent, then 800. Changing the order of
// the steps changes the expected sums.
void QuotationsTest::advanceOnlyGrows()
{
    const int till = account(QStringLiteral("Till"), m_session.biz.mainBranch);
    const int cable = stockedItem(QStringLiteral("Cable"), 0);
    const QList<QVariantMap> lines{line(cable, 10, 100)};
    QString err;
    const QString id =
        dm().createQuotation(withAdvance(quotationHeader(1000, QStringLiteral("C-1")), 500, till), lines, &err);
    QVERIFY2(!id.isEmpty(), qPrintable(err));

    // A fall within the tolerance is accepted but not stored: the posted 500 stays the advance.
    QVERIFY2(dm().updateQuotation(id, withAdvance(quotationHeader(1000, QStringLiteral("C-1")), 499.995, till), lines,
                                  &err),
             qPrintable(err));
    // The fall of 0.005 is let through, but 500 stays stored. The next edit is again measured
    // against 500, so several small falls cannot add up to a larger one.
    QCOMPARE(dm().getQuotation(id).value(QStringLiteral("advance_amount")).toDouble(), 500.0);
    QCOMPARE(creditsOf(till), 500.0);
    // 500 - 499.99 is a full cent, which is past the tolerance.
    QVERIFY(!dm().updateQuotation(id, withAdvance(quotationHeader(1000, QStringLiteral("C-1")), 499.99, till), lines,
                                  &err));
    QCOMPARE(err, QStringLiteral("A recorded advance cannot be reduced or removed while editing."));

    // Without the advance keys the stored advance stays; a rise posts only the rise.
    QVERIFY2(dm().updateQuotation(id, quotationHeader(900, QStringLiteral("C-1")), lines, &err), qPrintable(err));
    // The total went down to 900 in this edit while the advance kept its 500, so leaving the keys
    // out does not mean an advance of 0.
    QCOMPARE(dm().getQuotation(id).value(QStringLiteral("advance_amount")).toDouble(), 500.0);
    QVERIFY2(dm().updateQuotation(id, withAdvance(quotationHeader(1000, QStringLiteral("C-1")), 800, till), lines, &err),
             qPrintable(err));
    // 500 + 300 = 800. Posting the whole new advance again would make 1300.
    QCOMPARE(creditsOf(till), 800.0);
    // The rise is a posting of its own; the first one of 500 is not rewritten.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM account_transactions WHERE credit=300")), 1);
    QCOMPARE(dm().getQuotation(id).value(QStringLiteral("advance_amount")).toDouble(), 800.0);

    // The customer is fixed once money was received, also when the key is left out.
    QVERIFY(!dm().updateQuotation(id, withAdvance(quotationHeader(1000, QStringLiteral("C-2")), 800, till), lines, &err));
    QCOMPARE(err, QStringLiteral("The customer cannot be changed after an advance is received."));
    QVariantMap noCustomer = quotationHeader(1000);
    // quotationHeader would send an empty customer_id, so the key is removed to test the case
    // where it is absent altogether.
    noCustomer.remove(QStringLiteral("customer_id"));
    QVERIFY(!dm().updateQuotation(id, noCustomer, lines, &err));
    QCOMPARE(err, QStringLiteral("The customer cannot be changed after an advance is received."));
    // One creation and three accepted updates leave a single outbox entry, and the three refused
    // updates add none.
    QCOMPARE(outboxCount(QStringLiteral("quotation")), 1);
}

// Covers what an edit may not do and how it treats the lines. This quotation has no advance, so
// none of the refusals here comes from the advance rules.
void QuotationsTest::editsAreGuarded()
{
    const int cable = stockedItem(QStringLiteral("Cable"), 0);
    QString err;
    const QString id = dm().createQuotation(quotationHeader(100), {line(cable, 1, 100)}, &err);
    QVERIFY2(!id.isEmpty(), qPrintable(err));

    // As an edit replaces all lines, an empty list would leave a quotation without lines; it is
    // refused instead.
    QVERIFY(!dm().updateQuotation(id, quotationHeader(100), {}, &err));
    QCOMPARE(err, QStringLiteral("Invalid data."));
    // The lines are replaced whole.
    QVERIFY2(dm().updateQuotation(id, quotationHeader(300), {line(cable, 1, 100), line(cable, 2, 100)}, &err),
             qPrintable(err));
    // The first line is gone: adding the new ones to it would give 3 lines.
    QCOMPARE(dm().getQuotationLines(id).size(), 2);
    QCOMPARE(dm().getQuotation(id).value(QStringLiteral("total")).toDouble(), 300.0);

    // The status is written by SQL in lower case. The edit check still takes it as converted,
    // while the delete further down goes through, because it looks for the spelling Converted.
    exec(QStringLiteral("UPDATE quotations SET status='converted' WHERE quotation_id=?"), {id});
    QVERIFY(!dm().updateQuotation(id, quotationHeader(100), {line(cable, 1, 100)}, &err));
    QCOMPARE(err, QStringLiteral("Already converted — cannot edit."));
    // A delete compares the word exactly.
    QVERIFY2(dm().deleteQuotation(id, &err), qPrintable(err));
}

// Uses two quotations, one without an advance that may be deleted and one with an advance of 50
// that may not. The second is used again at the end for the status check.
void QuotationsTest::deletion()
{
    const int till = account(QStringLiteral("Till"), m_session.biz.mainBranch);
    const int cable = stockedItem(QStringLiteral("Cable"), 0);
    QString err;
    const QString plain = dm().createQuotation(quotationHeader(100), {line(cable, 1, 100)}, &err);
    const QString paid =
        dm().createQuotation(withAdvance(quotationHeader(100, QStringLiteral("C-1")), 50, till), {line(cable, 1, 100)},
                             &err);
    QVERIFY2(!paid.isEmpty(), qPrintable(err));

    QVERIFY(!dm().deleteQuotation(paid, &err));
    QCOMPARE(err, QStringLiteral("This quotation has a recorded advance. Convert it or arrange a refund before "
                                 "deleting it."));
    QVERIFY2(dm().deleteQuotation(plain, &err), qPrintable(err));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM quotation_lines WHERE quotation_id=?"), {plain}), 0);
    // The newest entry is asked for, since an entry from the creation may also be in the outbox.
    QCOMPARE(scalar(QStringLiteral("SELECT operation FROM sync_outbox WHERE record_type='quotation' AND record_id=? "
                                   "ORDER BY rowid DESC LIMIT 1"),
                    {plain})
                 .toString(),
             QStringLiteral("delete"));
    // Deleting the same quotation twice is an error and not a silent success.
    QVERIFY(!dm().deleteQuotation(plain, &err));
    QCOMPARE(err, QStringLiteral("Not found."));
    // The advance is set to 0 so that its own refusal is out of the way and the one for the status
    // can show.
    exec(QStringLiteral("UPDATE quotations SET status='Converted', advance_amount=0 WHERE quotation_id=?"), {paid});
    QVERIFY(!dm().deleteQuotation(paid, &err));
    QCOMPARE(err, QStringLiteral("Converted quotation cannot be deleted."));
}

// Three quotations are saved in the main branch and one is put into the second branch. List,
// count, read and update are first tried from the main branch and then the counts are repeated for
// all branches.
void QuotationsTest::listsTheBranchOnly()
{
    const int cable = stockedItem(QStringLiteral("Cable"), 0);
    QString err;
    for (int i = 0; i < 3; ++i)
        QVERIFY2(!dm().createQuotation(quotationHeader(100 + i), {line(cable, 1, 100)}, &err).isEmpty(), qPrintable(err));
    // Inserted by SQL, so the row lands in the second branch without switching to it. Its name
    // holds a '%' for the search checks at the end.
    exec(QStringLiteral("INSERT INTO quotations (quotation_id, customer_name, branch_id) VALUES ('B2-D-QT-00009', "
                        "'Other 50%', ?)"),
         {m_session.biz.secondBranch});

    QCOMPARE(dm().countQuotations(QString()), 3);
    // A search of spaces filters nothing, and the offset of -5 is taken as the start of the list.
    const QList<QVariantMap> page = dm().getAllQuotations(QStringLiteral("  "), 2, -5);
    QCOMPARE(page.size(), 2);
    // The list begins with the newest quotation, here the third one.
    QCOMPARE(page.first().value(QStringLiteral("quotation_id")).toString(), QStringLiteral("D-QT-00003"));
    // The number of columns in a list row is fixed here, so adding or dropping one in the list
    // query has to be matched in this line.
    QCOMPARE(page.first().size(), 19);
    // A limit of 0 means no limit: all three rows come back.
    QCOMPARE(dm().getAllQuotations(QString(), 0, 0).size(), 3);
    // The search matches part of a number and ignores letter case.
    QCOMPARE(dm().countQuotations(QStringLiteral("qt-00002")), 1);
    // Knowing the number is not enough: a quotation of another branch reads as empty, and an
    // update reports it as not found.
    QVERIFY(dm().getQuotation(QStringLiteral("B2-D-QT-00009")).isEmpty());
    QVERIFY(!dm().updateQuotation(QStringLiteral("B2-D-QT-00009"), quotationHeader(1), {line(cable, 1, 1)}, &err));
    QCOMPARE(err, QStringLiteral("Quotation not found."));

    // An administrator in All Branches mode sees every branch; a typed '%' is only a '%'.
    QVERIFY(BranchContext::instance().setAllBranchesMode(true));
    QCOMPARE(dm().countQuotations(QString()), 4);
    QCOMPARE(dm().countQuotations(QStringLiteral("50%")), 1);
    // The telling case: as a wildcard '%' would let this match every number with a 0 in it, so all
    // four quotations. Taken literally, it fits only the name Other 50%.
    QCOMPARE(dm().countQuotations(QStringLiteral("0%")), 1);
}

// The class with Q_OBJECT is declared in this .cpp, so the moc output has to be included after it.
ORVANE_TEST_GUILESS_MAIN(QuotationsTest)
#include "tst_quotations.moc"
