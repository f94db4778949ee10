// Text messages against the cloud stand-in: the gates in their order (and the requests each
// costs), the Bengali texts filled in one pass, the manual send through the dialog seam,
// and the instalment reminders: bounded, once a day, one sending device, dues without a
// phone passed over.

#include "auth/authmanager.h"
#include "auth/rolemanager.h"
#include "cloud/apiclient.h"
#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "auth/smshelper.h"
#include "pages/installment/installmentreminders.h"
#include "pages/shared/smsprompt.h"
#include "support/cloudstandin.h"
#include "support/sqltestutil.h"
#include "support/testenvironment.h"
#include "support/testmain.h"
#include "ui/scripteddialogs.h"

#include <QDate>
#include <QJsonArray>
#include <QSettings>
#include <QSqlQuery>
#include <QtTest>

namespace {

// Registered as the business name and stored as the shop_name setting by signIn. The expected
// texts below spell the same words out in their endings, so a change here has to be made there
// too.
const QString kShop = QStringLiteral("Corner Shop");

// A day counted from today, so rows keep their distance from the present whenever the tests run:
// -3 is three days ago, 5 is five days ahead. Text in year-month-day form sorts in date order.
QString dayText(int offset)
{
    return QDate::currentDate().addDays(offset).toString(QStringLiteral("yyyy-MM-dd"));
}

// Stores a contract for Karim whose number differs from its id: CT-A gets NO-CT-A. No branch is
// written, so the row takes the column's default; tests that need another branch update the
// contract and its instalments afterwards.
bool addContract(const QString& contractId, const QString& phone, const QString& status = QStringLiteral("Active"))
{
    return SqlTest::exec(QStringLiteral("INSERT INTO installment_contracts (contract_id, contract_no, customer_name, "
                                        "customer_phone, status) VALUES (?,?,'Karim',?,?)"),
                         {contractId, QStringLiteral("NO-") + contractId, phone, status});
}

// Another connection of the file holding its write lock (a fill or a rebuild on its own
// thread, say) until let go.
class HeldWriteLock
{
public:
    // BEGIN IMMEDIATE takes SQLite's write lock at once, before anything is written, so other
    // connections can still read but cannot start a write. It needs a connection of its own,
    // because a writer on the connection that holds the lock would not be held up. If opening or
    // locking fails, held() stays false, which is why callers check it first.
    HeldWriteLock()
    {
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kName);
        other.setDatabaseName(DatabaseManager::instance().databasePath());
        m_held = other.open() && QSqlQuery(other).exec(QStringLiteral("BEGIN IMMEDIATE"));
    }
    // Ends the lock at the end of the scope. A test may already have called release() itself; the
    // second call finds m_held false, rolls nothing back and removes a name that is no longer
    // there.
    ~HeldWriteLock() { release(); }
    bool held() const { return m_held; }
    void release()
    {
        {
            // The handle lives in a block of its own because Qt wants no QSqlDatabase copy left
            // when removeDatabase runs, or it warns that the connection is still in use. The false
            // keeps this lookup from opening the connection.
            QSqlDatabase other = QSqlDatabase::database(kName, false);
            if (m_held)
                QSqlQuery(other).exec(QStringLiteral("ROLLBACK"));
            other.close();
        }
        m_held = false;
        QSqlDatabase::removeDatabase(kName);
    }

private:
    // One fixed name means one lock at a time: adding a second connection under it would replace
    // the first.
    static inline const QString kName = QStringLiteral("sms_test_lock_holder");
    bool m_held = false;
};

// What is still owed is due less paid, so 500 with 100 paid leaves 400. The status is Pending even
// for a row paid in full, which lets a test show that the amounts decide and not the word.
bool addInstalment(const QString& scheduleId, const QString& contractId, int sequence, const QString& dueDate,
                   double due, double paid = 0.0)
{
    return SqlTest::exec(QStringLiteral("INSERT INTO installment_schedule (schedule_id, contract_id, sequence_no, "
                                        "due_date, amount_due, amount_paid, status) VALUES (?,?,?,?,?,?,'Pending')"),
                         {scheduleId, contractId, sequence, dueDate, due, paid});
}

} // namespace

class TstSmsHelper : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_env = std::make_unique<TestEnvironment>();
        QVERIFY(TestEnvironment::openDatabase());
        QVERIFY2(m_standin.start(), qPrintable(m_standin.errorString()));
        ApiClient& api = ApiClient::instance();
        api.configure(m_standin.baseUrl(), 10000, QString());
        // The reminder tests depend on this name: a run claims sms_reminder_sender with it, and a
        // setting that already holds dev_one counts as this device's own claim.
        api.setDeviceUuid(QStringLiteral("dev_one"));
        QVERIFY2(api.registerAccount(QStringLiteral("Owner"), QStringLiteral("sms@example.com"),
                                     QStringLiteral("password1"), kShop, {}),
                 qPrintable(api.lastError()));
        // An empty list of businesses turns into 0 through the default values, and the check on
        // the next line catches that.
        m_businessId = api.businesses().value(0).toMap().value(QStringLiteral("id")).toLongLong();
        QVERIFY(m_businessId > 0);
        // Kept because theGatesRunInOrder empties the client's token for one row; init() puts this
        // one back.
        m_token = api.token();
    }

    void cleanupTestCase()
    {
        m_standin.stop();
        m_env.reset();
    }

    // Undoes whatever the test or data row before left behind. The journal is cleared last so that
    // none of the preparation can count as a request of the test itself.
    void init()
    {
        signIn(QString::number(m_businessId));
        // The shop's owner: the dues of the branch on show are his to remind.
        RoleManager::instance().setCurrentEmployee(QStringLiteral("owner"), QStringLiteral("admin"),
                                                   BranchContext::instance().branchId());
        ApiClient::instance().setToken(m_token);
        // The table of marks is dropped, not just emptied, so each test starts as if no reminder
        // had ever been sent. aHeldWriteLockPutsTheRunOff needs it missing to meet the lock where
        // the table is made.
        QVERIFY(SqlTest::execAll({QStringLiteral("DELETE FROM installment_schedule"),
                                  QStringLiteral("DELETE FROM installment_contracts"),
                                  QStringLiteral("DELETE FROM settings WHERE key='sms_reminder_sender'"),
                                  QStringLiteral("DROP TABLE IF EXISTS sms_reminders_sent")}));
        // The once-a-day memory under this group is kept outside the database, so deleting rows
        // does not reach it. Left in place, one test's run could keep the next test's from
        // sending.
        QSettings().remove(QStringLiteral("Sms"));
        // A balance of 100 covers the largest run here, the 50 reminders of
        // onlyTheShopsReminderDeviceSendsAndTheBoundHolds, so the bound and not the balance is
        // what stops it.
        setAccount(true, 100);
        m_standin.clearJournal();
    }

    // Each text is built while its row is made, so the templates run here and the test function
    // only compares strings.
    void theTextsAreFilledInOnePass_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // Total 500, paid 500, owed 0: the text gives the paid amount and has no part about a
        // remainder.
        QTest::newRow("sale paid in full") << SmsHelper::templateSale(kShop, QStringLiteral("Rahim"),
                                                                      QStringLiteral("INV-1"), 500, 500, 0)
                                           << "প্রিয় Rahim, আপনার ক্রয় সম্পন্ন হয়েছে। ইনভয়েস: INV-1, মোট: 500 টাকা, "
                                              "পরিশোধ: 500। - Corner Shop";
        // Nothing paid and 499.6 owed: the text gives the remainder in place of the payment, and
        // both amounts are rounded to whole taka, 499.6 to 500.
        QTest::newRow("sale on credit") << SmsHelper::templateSale(kShop, QStringLiteral("Rahim"), QStringLiteral("INV-2"),
                                                                   499.6, 0, 499.6)
                                        << "প্রিয় Rahim, আপনার ক্রয় সম্পন্ন হয়েছে। ইনভয়েস: INV-2, মোট: 500 টাকা, "
                                           "বাকি: 500। - Corner Shop";
        // Filling placeholders one after another would take the %2 that came in with the name for
        // the template's own and put a later value there. Filled in one pass, it stays as typed.
        QTest::newRow("a placeholder in the name stays") << SmsHelper::templateManualDue(kShop, QStringLiteral("A %2 B"),
                                                                                         1200)
                                                         << "প্রিয় A %2 B, আপনার বকেয়া 1200 টাকা পরিশোধের অনুরোধ করা "
                                                            "হচ্ছে। - Corner Shop";
        // An empty name is replaced by the Bengali word for customer, so the greeting is not left
        // bare. Rounding goes down here, 750.4 to 750, and the date is passed on as written.
        QTest::newRow("no name") << SmsHelper::templateDueReminder(kShop, QString(), QStringLiteral("CT-1"), 750.4,
                                                                   QStringLiteral("2026-01-05"))
                                 << "প্রিয় গ্রাহক, আপনার কিস্তি (CT-1) 750 টাকা 2026-01-05 তারিখে বাকি আছে। অনুগ্রহ করে "
                                    "পরিশোধ করুন। - Corner Shop";
        // The contract number carries a %1 of its own, which must stay too. The three numbers are
        // the total, the monthly amount and the count of instalments, in that order.
        QTest::newRow("installment") << SmsHelper::templateInstallment(kShop, QStringLiteral("Rahim"),
                                                                       QStringLiteral("CT-%1"), 12000, 1000, 12)
                                     << "প্রিয় Rahim, কিস্তি চুক্তি CT-%1 তৈরি হয়েছে। মোট দায়: 12000 টাকা, মাসিক কিস্তি: "
                                        "1000 টাকা (12 কিস্তি)। - Corner Shop";
    }

    void theTextsAreFilledInOnePass()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(text, expected);
    }

    // The requests column tells how far a message got: 0 was stopped on this device, 1 after the
    // account's status was read, 2 after the status and the send itself. The word ok stands for
    // the registered business, whose id is known only at run time.
    void theGatesRunInOrder_data()
    {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("business");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("balance");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<int>("requests");
        QTest::newRow("no phone") << "   " << "Hi" << "ok" << true << true << 5 << false << "No phone number" << 0;
        QTest::newRow("no text") << "01711000000" << "  " << "ok" << true << true << 5 << false << "Empty message" << 0;
        QTest::newRow("no business") << "01711000000" << "Hi" << "" << true << true << 5 << false << "Offline / no business" << 0;
        // Text that cannot be read as a number gets the same answer as no business at all, still
        // without a request.
        QTest::newRow("a business id that is no number")
            << "01711000000" << "Hi" << "B1" << true << true << 5 << false << "Offline / no business" << 0;
        QTest::newRow("not signed in") << "01711000000" << "Hi" << "ok" << false << true << 5 << false
                                       << "Not connected to cloud" << 0;
        // Two gates would refuse this one, switched off and a balance of 0. The reason expected is
        // the first, which pins their order.
        QTest::newRow("switched off before the balance") << "01711000000" << "Hi" << "ok" << true << false << 0 << false
                                                         << "SMS disabled in Settings" << 1;
        QTest::newRow("no balance") << "01711000000" << "Hi" << "ok" << true << true << 0 << false << "SMS balance is 0" << 1;
        QTest::newRow("sent") << "01711000000" << "Hi" << "ok" << true << true << 5 << true << "" << 2;
    }

    // Sets up the account and session a row describes, then makes one trySend and compares its
    // result, its reason, its skipped flag and the number of requests it cost.
    void theGatesRunInOrder()
    {
        QFETCH(QString, phone);
        QFETCH(QString, message);
        QFETCH(QString, business);
        QFETCH(bool, connected);
        QFETCH(bool, enabled);
        QFETCH(int, balance);
        QFETCH(bool, sent);
        QFETCH(QString, reason);
        QFETCH(int, requests);
        setAccount(enabled, balance);
        signIn(business == QLatin1String("ok") ? QString::number(m_businessId) : business);
        // The business stays set and only the token goes, so the row reaches the connection gate
        // and is not stopped at the business gate before it.
        if (!connected)
            ApiClient::instance().setToken(QString());
        m_standin.clearJournal();
        QString why;
        // Starts as true so that the row that sends has to see it set to false; a flag left
        // untouched would fail there.
        bool skipped = true;
        QCOMPARE(SmsHelper::trySend(phone, message, QStringLiteral("manual"), QStringLiteral("C1"), &why, &skipped),
                 sent);
        QCOMPARE(why, reason);
        // Every refusal in the table comes from a gate, so skipped must be the exact opposite of
        // sent.
        QCOMPARE(skipped, !sent);
        QCOMPARE(m_standin.journal().size(), requests);
    }

    void theManualSendAsksAndSaysHowItWent()
    {
        // Takes the place of the real dialogs while in scope: answers are lined up before the call
        // that asks, and last() holds the dialog shown most recently.
        Dialogs::ScriptedHandler dialogs;
        // A phone of blanks counts as none. The notice comes before any message is asked for, so
        // no answer is lined up for this call.
        QVERIFY(!SmsPrompt::sendManual(nullptr, QStringLiteral(" "), QStringLiteral("x"), QStringLiteral("manual"),
                                       QStringLiteral("C1")));
        QCOMPARE(dialogs.last().text, QStringLiteral("The customer has no phone number."));

        const int before = int(sentMessages().size());
        // The false declines the input dialog. The send then returns false, and the input dialog
        // is still the last one shown, so its default text and its prompt with the number can be
        // read from it.
        dialogs.answerText(QString(), false);
        QVERIFY(!SmsPrompt::sendManual(nullptr, QStringLiteral("01711000000"), QStringLiteral("Default"),
                                       QStringLiteral("manual"), QStringLiteral("C1")));
        QCOMPARE(dialogs.last().value, QStringLiteral("Default"));
        QCOMPARE(dialogs.last().text, QStringLiteral("Type the message (01711000000):"));
        QCOMPARE(sentMessages().size(), before);

        // The blanks around the typed text are there to show that it is trimmed before it goes
        // out.
        dialogs.answerText(QStringLiteral("  Your due is 500  "));
        QVERIFY(SmsPrompt::sendManual(nullptr, QStringLiteral("01711000000"), QStringLiteral("Default"),
                                      QStringLiteral("manual"), QStringLiteral("C1")));
        QCOMPARE(dialogs.last().text, QStringLiteral("SMS sent."));
        QCOMPARE(sentMessages().last()[QStringLiteral("message")].toString(), QStringLiteral("Your due is 500"));

        // Switching the account off on the server makes the next send fail at a gate, and the
        // gate's own reason has to reach the user as a warning.
        setAccount(false, 5);
        dialogs.answerText(QStringLiteral("Again"));
        QVERIFY(!SmsPrompt::sendManual(nullptr, QStringLiteral("01711000000"), QString(), QStringLiteral("manual"),
                                       QStringLiteral("C1")));
        QCOMPARE(dialogs.last().kind, Dialogs::Kind::Warning);
        QCOMPARE(dialogs.last().text, QStringLiteral("SMS disabled in Settings"));
    }

    // With room for two, the run goes from the oldest due on: S-A0 is paid, S-B1 has no phone,
    // S-A1 is already marked today, so S-A2 and S-C1 are sent. S-D1 belongs to a closed contract
    // and S-C2 is not due yet.
    void remindersGoOutOnceADayAndPassOverMissingPhones()
    {
        QVERIFY(addContract(QStringLiteral("CT-A"), QStringLiteral("01711000001")));
        QVERIFY(addContract(QStringLiteral("CT-B"), QStringLiteral("  ")));
        QVERIFY(addContract(QStringLiteral("CT-C"), QStringLiteral("01711000003")));
        QVERIFY(addContract(QStringLiteral("CT-D"), QStringLiteral("01711000004"), QStringLiteral("Closed")));
        // The oldest due has no phone: it must not end the run.
        QVERIFY(addInstalment(QStringLiteral("S-B1"), QStringLiteral("CT-B"), 1, dayText(-30), 500));
        QVERIFY(addInstalment(QStringLiteral("S-A1"), QStringLiteral("CT-A"), 1, dayText(-20), 500, 100));
        QVERIFY(addInstalment(QStringLiteral("S-A2"), QStringLiteral("CT-A"), 2, dayText(-10), 500));
        QVERIFY(addInstalment(QStringLiteral("S-C1"), QStringLiteral("CT-C"), 1, dayText(-5), 300));
        QVERIFY(addInstalment(QStringLiteral("S-C2"), QStringLiteral("CT-C"), 2, dayText(5), 300));
        QVERIFY(addInstalment(QStringLiteral("S-D1"), QStringLiteral("CT-D"), 1, dayText(-5), 300));
        // The oldest row of all, still worded Pending but with 500 of 500 paid. If the status
        // alone decided, it would be picked first.
        QVERIFY(addInstalment(QStringLiteral("S-A0"), QStringLiteral("CT-A"), 0, dayText(-40), 500, 500));
        // Reminded earlier today by hand: not sent again, and it takes no place in the run.
        SmsHelper::markDueSent(QStringLiteral("S-A1"));

        const int before = int(sentMessages().size());
        QCOMPARE(SmsHelper::sendPendingDueReminders(2), 2);
        const QJsonArray sent = sentMessages();
        QCOMPARE(sent.size(), before + 2);
        QCOMPARE(sent.at(before)[QStringLiteral("ref_id")].toString(), QStringLiteral("S-A2"));
        QCOMPARE(sent.at(before + 1)[QStringLiteral("ref_id")].toString(), QStringLiteral("S-C1"));
        // The text names the contract by its id, CT-A, although the number stored for it is
        // NO-CT-A, and asks for the full 500 of S-A2.
        QCOMPARE(sent.at(before)[QStringLiteral("message")].toString(),
                 SmsHelper::templateDueReminder(SmsHelper::shopName(), QStringLiteral("Karim"), QStringLiteral("CT-A"),
                                                500, dayText(-10)));
        // One status read and one request per reminder.
        QCOMPARE(m_standin.journal().size(), 3);

        // Shown again the same day: nothing more goes out, and nothing is asked of the server.
        m_standin.clearJournal();
        QCOMPARE(SmsHelper::sendPendingDueReminders(15), 0);
        QCOMPARE(m_standin.journal().size(), 0);
        // The marks belong in sms_reminders_sent; the settings table must not gather a key for
        // each instalment.
        QCOMPARE(SqlTest::scalar(QStringLiteral("SELECT COUNT(*) FROM settings WHERE key LIKE 'sms_due_sent_%'")).toInt(),
                 0);
    }

    // A reminder is marked before it goes out: one whose mark cannot be kept is not sent,
    // so no later run that day sends it a second time; it goes out once marks are kept again.
    void aReminderWhoseMarkCannotBeKeptIsNotSent()
    {
        QVERIFY(addContract(QStringLiteral("CT-A"), QStringLiteral("01711000001")));
        QVERIFY(addInstalment(QStringLiteral("S-A1"), QStringLiteral("CT-A"), 1, dayText(-3), 500));
        // The table is made first because the trigger needs something to attach to. A TEMP trigger
        // belongs to the connection that made it, and its ABORT fails every insert of a mark there
        // while reads and deletes still work.
        QVERIFY(SqlTest::execAll({QStringLiteral("CREATE TABLE IF NOT EXISTS sms_reminders_sent (schedule_id TEXT PRIMARY "
                                                 "KEY, sent_on TEXT NOT NULL)"),
                                  QStringLiteral("CREATE TEMP TRIGGER sms_mark_refused BEFORE INSERT ON sms_reminders_sent "
                                                 "BEGIN SELECT RAISE(ABORT, 'disk full'); END")}));
        const int before = int(sentMessages().size());
        QCOMPARE(SmsHelper::sendPendingDueReminders(5), 0);
        QCOMPARE(int(sentMessages().size()), before);
        QVERIFY(!SmsHelper::markDueSent(QStringLiteral("S-A1")));

        QVERIFY(SqlTest::exec(QStringLiteral("DROP TRIGGER sms_mark_refused")));
        // Cleared so that nothing the first run kept for the day can hold this one back.
        QSettings().remove(QStringLiteral("Sms"));
        QCOMPARE(SmsHelper::sendPendingDueReminders(5), 1);
        QCOMPARE(int(sentMessages().size()), before + 1);
        // Cleared once more, so the 0 that follows comes from the mark in the table and not from
        // the memory of the day's run.
        QSettings().remove(QStringLiteral("Sms"));
        QCOMPARE(SmsHelper::sendPendingDueReminders(5), 0);
        QCOMPARE(int(sentMessages().size()), before + 1);
    }

    // A reminder the server refuses keeps no mark, and goes out with a later run.
    void aRefusedReminderIsNotMarked()
    {
        QVERIFY(addContract(QStringLiteral("CT-A"), QStringLiteral("01711000001")));
        QVERIFY(addInstalment(QStringLiteral("S-A1"), QStringLiteral("CT-A"), 1, dayText(-3), 500));
        // The fault matches the send request alone, so the status is still read and the reminder
        // is refused at its very last step. It needs no lifting: the second run below gets through
        // without it.
        m_standin.addFault({{QStringLiteral("kind"), QStringLiteral("respond")},
                            {QStringLiteral("method"), QStringLiteral("POST")},
                            {QStringLiteral("path"), QStringLiteral("/v1/businesses/%1/sms/send").arg(m_businessId)},
                            {QStringLiteral("status"), 503}});
        QCOMPARE(SmsHelper::sendPendingDueReminders(5), 0);
        // The mark is written before the send, so finding none here means the refusal took it
        // back. Left behind, it would keep the reminder from going out later that day.
        QCOMPARE(SqlTest::scalar(QStringLiteral("SELECT COUNT(*) FROM sms_reminders_sent")).toInt(), 0);
        QSettings().remove(QStringLiteral("Sms"));
        QCOMPARE(SmsHelper::sendPendingDueReminders(5), 1);
    }

    // The run's writes never wait for a write lock another connection holds (on the
    // interface thread that wait was the window's): the run meeting it at its first write
    // stops at once, sends and marks nothing and says it was put off; a run after the lock
    // is let go sends the reminder the same day.
    void aHeldWriteLockPutsTheRunOff_data()
    {
        QTest::addColumn<bool>("senderClaimed");
        QTest::addColumn<bool>("tableMade");
        QTest::addColumn<int>("requestsWhileHeld");
        // The rows follow the run's writes in order: claim the sender, make the table, mark the
        // reminder. Each row has the writes before its own already done, so the run meets the lock
        // exactly there.
        QTest::newRow("the sender's claim") << false << false << 0;
        QTest::newRow("the reminders' table") << true << false << 0;
        // The status is read before the first reminder is marked.
        QTest::newRow("the reminder's mark") << true << true << 1;
    }

    void aHeldWriteLockPutsTheRunOff()
    {
        QFETCH(bool, senderClaimed);
        QFETCH(bool, tableMade);
        QFETCH(int, requestsWhileHeld);
        QVERIFY(addContract(QStringLiteral("CT-A"), QStringLiteral("01711000001")));
        QVERIFY(addInstalment(QStringLiteral("S-A1"), QStringLiteral("CT-A"), 1, dayText(-3), 500));
        if (senderClaimed)
            QVERIFY(SqlTest::exec(QStringLiteral("INSERT INTO settings (key, value) VALUES ('sms_reminder_sender', "
                                                 "'dev_one')")));
        if (tableMade)
            QVERIFY(SqlTest::exec(QStringLiteral("CREATE TABLE sms_reminders_sent (schedule_id TEXT PRIMARY KEY, "
                                                 "sent_on TEXT NOT NULL)")));
        const int before = int(sentMessages().size());
        m_standin.clearJournal();
        {
            // The block sets how long the lock lasts: its closing brace rolls back and frees the
            // file before the second run.
            HeldWriteLock lock;
            QVERIFY(lock.held());
            // Starts as false here and as true before the second run, so both times the call has
            // to set it itself.
            bool deferred = false;
            QCOMPARE(SmsHelper::sendPendingDueReminders(5, &deferred), 0);
            QVERIFY(deferred);
            QCOMPARE(int(m_standin.journal().size()), requestsWhileHeld);
        }
        QCOMPARE(int(sentMessages().size()), before);
        // In the first two rows the table does not exist yet, and counting its rows would be a
        // failed query.
        if (tableMade)
            QCOMPARE(SqlTest::scalar(QStringLiteral("SELECT COUNT(*) FROM sms_reminders_sent")).toInt(), 0);

        bool deferred = true;
        QCOMPARE(SmsHelper::sendPendingDueReminders(5, &deferred), 1);
        QVERIFY(!deferred);
        QCOMPARE(sentMessages().last()[QStringLiteral("ref_id")].toString(), QStringLiteral("S-A1"));
        // Then the day's run is made.
        QCOMPARE(SmsHelper::sendPendingDueReminders(5), 0);
        QCOMPARE(int(sentMessages().size()), before + 1);
    }

    // On the window's timer: a pass put off by a held write lock is made again at the
    // timer's short retry, not a quarter of an hour later, and the reminder goes out then.
    void aPassPutOffIsMadeAgainAtTheNextTick()
    {
        QVERIFY(addContract(QStringLiteral("CT-A"), QStringLiteral("01711000001")));
        QVERIFY(addInstalment(QStringLiteral("S-A1"), QStringLiteral("CT-A"), 1, dayText(-3), 500));
        // With the sender claimed and the table in place, each pass gets as far as the mark and so
        // reads the status first. That request is the one sign the test has that a pass was made.
        QVERIFY(SqlTest::exec(QStringLiteral("INSERT INTO settings (key, value) VALUES ('sms_reminder_sender', 'dev_one')")));
        QVERIFY(SqlTest::exec(QStringLiteral("CREATE TABLE sms_reminders_sent (schedule_id TEXT PRIMARY KEY, "
                                             "sent_on TEXT NOT NULL)")));
        const int before = int(sentMessages().size());
        HeldWriteLock lock;
        QVERIFY(lock.held());
        InstallmentReminderRun run;
        // The first pass is due at once, the regular one an hour apart and the retry after 20
        // milliseconds. With the hour so far beyond what QTRY_COMPARE waits for, the reminder can
        // only have come from the retry.
        run.start(0, 60 * 60 * 1000, 20);
        // Passes have been made (each reads the status) and none has sent.
        QTRY_VERIFY(m_standin.journal().size() >= 2);
        QCOMPARE(int(sentMessages().size()), before);
        // Let go by hand, while the run is still alive to make its next try; the destructor finds
        // nothing more to do.
        lock.release();
        QTRY_COMPARE(int(sentMessages().size()), before + 1);
        QCOMPARE(sentMessages().last()[QStringLiteral("ref_id")].toString(), QStringLiteral("S-A1"));
    }

    // Sixty dues on one contract, more than a run may send. The calls that send nothing, for a
    // bound of 0, a negative one or another device's claim, must not use up the day: the last run
    // still sends.
    void onlyTheShopsReminderDeviceSendsAndTheBoundHolds()
    {
        QVERIFY(addContract(QStringLiteral("CT-A"), QStringLiteral("01711000001")));
        for (int i = 1; i <= 60; ++i)
            QVERIFY(addInstalment(QStringLiteral("S-%1").arg(i), QStringLiteral("CT-A"), i, dayText(-i), 100));
        QCOMPARE(SmsHelper::sendPendingDueReminders(0), 0);
        QCOMPARE(SmsHelper::sendPendingDueReminders(-5), 0);
        QVERIFY(SqlTest::exec(QStringLiteral("INSERT INTO settings (key, value) VALUES ('sms_reminder_sender', 'dev_two')")));
        QCOMPARE(SmsHelper::sendPendingDueReminders(15), 0);
        QVERIFY(SqlTest::exec(QStringLiteral("DELETE FROM settings WHERE key='sms_reminder_sender'")));
        // A bound of 1000 is cut to 50, so ten of the sixty dues stay behind.
        QCOMPARE(SmsHelper::sendPendingDueReminders(1000), 50);
        // The claim was deleted just before, so the run that sent has entered this device as the
        // sender itself.
        QCOMPARE(SqlTest::scalar(QStringLiteral("SELECT value FROM settings WHERE key='sms_reminder_sender'")).toString(),
                 QStringLiteral("dev_one"));
    }

    // remindersDue is asked directly, so the selection and its order show without a message being
    // sent. CT-R and CT-D have the oldest dues, 30 days back, and would head the list if their
    // statuses counted.
    void remindersCoverReopenedContractsInEveryBranch()
    {
        QVERIFY(SqlTest::exec(QStringLiteral("INSERT INTO branches (business_id, branch_uuid, name, code, status, is_main) "
                                             "VALUES ('default', 'br-sms-2', 'Second', 'SMS2', 'Active', 0)")));
        const int second = SqlTest::scalar(QStringLiteral("SELECT id FROM branches WHERE code='SMS2'")).toInt();
        QVERIFY(addContract(QStringLiteral("CT-A"), QStringLiteral("01711000001")));
        // Stored "Overdue" after a reversal reopened it: still running.
        QVERIFY(addContract(QStringLiteral("CT-O"), QStringLiteral("01711000002"), QStringLiteral("Overdue")));
        // Words no contract is stored with: nothing to remind.
        QVERIFY(addContract(QStringLiteral("CT-R"), QStringLiteral("01711000003"), QStringLiteral("Running")));
        QVERIFY(addContract(QStringLiteral("CT-D"), QStringLiteral("01711000004"), QStringLiteral("Draft")));
        QVERIFY(addInstalment(QStringLiteral("S-A1"), QStringLiteral("CT-A"), 1, dayText(-3), 500));
        QVERIFY(addInstalment(QStringLiteral("S-O1"), QStringLiteral("CT-O"), 1, dayText(-9), 500));
        QVERIFY(addInstalment(QStringLiteral("S-R1"), QStringLiteral("CT-R"), 1, dayText(-30), 500));
        QVERIFY(addInstalment(QStringLiteral("S-D1"), QStringLiteral("CT-D"), 1, dayText(-30), 500));
        QVERIFY(addInstalment(QStringLiteral("S-A2"), QStringLiteral("CT-A"), 2, dayText(3), 500));
        // Another branch's contract, reminded from the shop's one reminder device too.
        QVERIFY(addContract(QStringLiteral("CT-B"), QStringLiteral("01711000005")));
        QVERIFY(addInstalment(QStringLiteral("S-B1"), QStringLiteral("CT-B"), 1, dayText(-5), 300));
        // Both tables carry a branch, so the instalment and its contract are moved together.
        QVERIFY(SqlTest::exec(QStringLiteral("UPDATE installment_schedule SET branch_id=? WHERE contract_id='CT-B'"),
                              {second}));
        QVERIFY(SqlTest::exec(QStringLiteral("UPDATE installment_contracts SET branch_id=? WHERE contract_id='CT-B'"),
                              {second}));

        QStringList due;
        for (const SmsHelper::DueInfo& d : SmsHelper::remindersDue(10))
            due << d.scheduleId;
        // Oldest first across both branches: 9, 5 and 3 days late. S-A2 is due in three days and
        // stays out.
        QCOMPARE(due, QStringList({QStringLiteral("S-O1"), QStringLiteral("S-B1"), QStringLiteral("S-A1")}));
        QCOMPARE(SmsHelper::remindersDue(2).size(), 2);
        // A bound of two drops the newest due, S-A1, and keeps the oldest ones.
        QCOMPARE(SmsHelper::remindersDue(2).last().scheduleId, QStringLiteral("S-B1"));
        QVERIFY(SmsHelper::remindersDue(0).isEmpty());
        // init() does not clear the branches table, so the added row is removed here.
        QVERIFY(SqlTest::exec(QStringLiteral("DELETE FROM branches WHERE id=?"), {second}));
    }

    // By hand more can be reminded than in the daily run: the contract is a draft and both dues
    // lie ahead. The row also has an empty number, which falls back to the id, and a phone with
    // blanks around it, which are trimmed.
    void aDueIsFoundForTheManualReminder()
    {
        QVERIFY(SqlTest::exec(QStringLiteral("INSERT INTO installment_contracts (contract_id, contract_no, customer_name, "
                                             "customer_phone, status) VALUES ('CT-X', '', 'Nusrat', ' 019 ', 'Draft')")));
        QVERIFY(addInstalment(QStringLiteral("S-X2"), QStringLiteral("CT-X"), 2, dayText(40), 800, 200));
        QVERIFY(addInstalment(QStringLiteral("S-X1"), QStringLiteral("CT-X"), 1, dayText(10), 800));
        const SmsHelper::DueInfo due = SmsHelper::findDue(QStringLiteral("CT-X"), QString());
        QVERIFY(due.ok);
        // Without an instalment id the earlier due is taken, although it was inserted second.
        QCOMPARE(due.scheduleId, QStringLiteral("S-X1"));
        QCOMPARE(due.phone, QStringLiteral("019"));
        QCOMPARE(due.contractNo, QStringLiteral("CT-X"));
        QVERIFY(SmsHelper::manualDueText(due).contains(QStringLiteral("(CT-X) 800 টাকা")));
        // An instalment named by its id is used even when an earlier one is open, and the amount
        // is what remains: 800 less 200 is 600.
        QCOMPARE(SmsHelper::findDue(QStringLiteral("CT-X"), QStringLiteral("S-X2")).amountDue, 600.0);
        // An unknown instalment is not replaced by another due of the same contract.
        QVERIFY(!SmsHelper::findDue(QStringLiteral("CT-X"), QStringLiteral("S-NONE")).ok);
        QVERIFY(!SmsHelper::findDue(QStringLiteral("  "), QString()).ok);
    }

    // A reminder sent by hand finds only a due of the branch on show: another branch's
    // contract is not found by its id, nor by its instalment's, until that branch is chosen.
    void aDueOfAnotherBranchIsNotFound()
    {
        QVERIFY(SqlTest::exec(QStringLiteral("INSERT INTO branches (business_id, branch_uuid, name, code, status, is_main) "
                                             "VALUES ('default', 'br-sms-3', 'Third', 'SMS3', 'Active', 0)")));
        const int other = SqlTest::scalar(QStringLiteral("SELECT id FROM branches WHERE code='SMS3'")).toInt();
        BranchContext& ctx = BranchContext::instance();
        // The branch was inserted by plain SQL, so the context has to read its list again before
        // it is asked to switch there.
        ctx.refreshBranches();
        const int home = ctx.branchId();
        QVERIFY(home > 0 && home != other);
        QVERIFY(addContract(QStringLiteral("CT-H"), QStringLiteral("01711000010")));
        QVERIFY(addInstalment(QStringLiteral("S-H1"), QStringLiteral("CT-H"), 1, dayText(5), 700));
        QVERIFY(addContract(QStringLiteral("CT-T"), QStringLiteral("01711000011")));
        QVERIFY(addInstalment(QStringLiteral("S-T1"), QStringLiteral("CT-T"), 1, dayText(5), 900));
        QVERIFY(SqlTest::exec(QStringLiteral("UPDATE installment_schedule SET branch_id=? WHERE contract_id='CT-T'"),
                              {other}));
        QVERIFY(SqlTest::exec(QStringLiteral("UPDATE installment_contracts SET branch_id=? WHERE contract_id='CT-T'"),
                              {other}));

        QCOMPARE(SmsHelper::findDue(QStringLiteral("CT-H"), QString()).scheduleId, QStringLiteral("S-H1"));
        QVERIFY(!SmsHelper::findDue(QStringLiteral("CT-T"), QString()).ok);
        QVERIFY(!SmsHelper::findDue(QStringLiteral("CT-T"), QStringLiteral("S-T1")).ok);

        QVERIFY(ctx.setCurrentBranch(other));
        // The answers are kept and checked after the branch is restored. A failing QVERIFY returns
        // from the function at once, and would otherwise leave the later tests in the other branch
        // with its row still stored.
        const SmsHelper::DueInfo there = SmsHelper::findDue(QStringLiteral("CT-T"), QString());
        const bool homeSeenThere = SmsHelper::findDue(QStringLiteral("CT-H"), QString()).ok;
        QVERIFY(ctx.setCurrentBranch(home));
        QVERIFY(SqlTest::exec(QStringLiteral("DELETE FROM branches WHERE id=?"), {other}));
        ctx.refreshBranches();
        QVERIFY(there.ok);
        QCOMPARE(there.amountDue, 900.0);
        QVERIFY(!homeSeenThere);
    }

private:
    // An empty id gives a session without a business, which the gate rows use. The shop name is
    // written with OR REPLACE because init() calls this before every test.
    void signIn(const QString& businessId)
    {
        AuthManager::instance().setSession({{QStringLiteral("uid"), QStringLiteral("u1")}}, QStringLiteral("u1"),
                                           businessId, QStringLiteral("php_api"), false);
        SqlTest::exec(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('shop_name', ?)"), {kShop});
    }

    // Changes the account on the server's side only; the client learns of it when it next reads
    // the status.
    void setAccount(bool enabled, int balance)
    {
        m_standin.command(QStringLiteral("sms.set"), {{QStringLiteral("business_id"), m_businessId},
                                                      {QStringLiteral("enabled"), enabled},
                                                      {QStringLiteral("balance"), balance}});
    }

    // The whole list so far, newest at the end, including what earlier tests sent. Asking for it
    // adds nothing to the journal, so it can be called between a run and a count of its requests.
    QJsonArray sentMessages()
    {
        return m_standin.command(QStringLiteral("sms.messages"), {{QStringLiteral("business_id"), m_businessId}})
            .value(QStringLiteral("messages"))
            .toArray();
    }

    CloudStandin m_standin{cloudStandinProgram()};
    std::unique_ptr<TestEnvironment> m_env;
    qint64 m_businessId = 0;
    QString m_token;
};

ORVANE_TEST_MAIN(TstSmsHelper)
#include "tst_smshelper.moc"
