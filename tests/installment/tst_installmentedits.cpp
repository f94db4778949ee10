// What changes on a contract after it was saved: phone, notes and due dates of any contract
// (audited with the dates moved), and the removal of a Draft that never moved money, each with its outbox records.

#include "installmentfixture.h"
#include "support/testmain.h"

#include "data/branches/branchcontext.h"
#include "support/openingswatch.h"

#include <QtTest>

namespace {

namespace Fx = AccountsFixture;
namespace If = InstallmentFixture;

// The inner query sorts by installment number before group_concat joins the dates, so the result
// can be compared as one string. It reads the table directly and therefore works in whatever
// branch or mode a test has switched to.
QString editsDueDates(const QString& contractId)
{
    return Fx::scalar(QStringLiteral("SELECT group_concat(due_date, ' ') FROM (SELECT due_date FROM installment_schedule "
                                     "WHERE contract_id=? ORDER BY sequence_no)"),
                      {contractId})
        .toString();
}

} // namespace

// Each test begins with an active contract of three installments of 500 and an empty outbox, so
// whatever is queued afterwards comes from the test itself. Results are read by SQL where the
// manager's own view might hide a row.
class TstInstallmentEdits : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(Fx::setUp()); }
    void cleanupTestCase() { Fx::tearDown(); }
    void init()
    {
        QVERIFY(If::reset());
        m_cash = Fx::addAccount(QStringLiteral("Cash"));
        // The due dates are fixed, because the tests compare them, and the audit text built from
        // them, literally.
        m_contract = If::activeContract(
            If::plainTerms({500, 500, 500}, {QDate(2027, 1, 31), QDate(2027, 2, 28), QDate(2027, 3, 31)}));
        QVERIFY(!m_contract.isEmpty());
        // Creating and confirming the contract queues records of its own. They are cleared so that
        // later counts see only the edit.
        QVERIFY(Fx::exec(QStringLiteral("DELETE FROM sync_outbox")));
    }

    // Phone and notes as given; the named installments re-dated, a paid one too; the
    // contract and every installment go out again.
    void infoEditWritesWhatItIsGiven()
    {
        OpeningsCheck::Watch openingsWatch(FixtureBasics::db());
        DatabaseManager& dm = Fx::dm();
        QString err;
        // Pays the first installment in full, so that the edit below moves the date of a paid one
        // as well.
        QVERIFY2(dm.collectInstallmentPayment(m_contract, 500, QString(), m_cash, QString(), QString(), &err, nullptr,
                                              QStringLiteral("k-1")),
                 qPrintable(err));
        QVERIFY(Fx::exec(QStringLiteral("DELETE FROM sync_outbox")));
        // The keys are installment numbers. The phone is stored with its spaces, while the dates
        // are trimmed. Installment 2 is not named and keeps its date, which gives 2027-02-01,
        // 2027-02-28 and 2027-04-15.
        QVERIFY2(dm.updateInstallmentContractInfo(m_contract, QStringLiteral(" 01811 "), QString(),
                                                  {{3, QStringLiteral(" 2027-04-15 ")}, {1, QStringLiteral("2027-02-01")}},
                                                  &err),
                 qPrintable(err));
        const QVariantMap c = dm.getInstallmentContract(m_contract);
        QCOMPARE(c.value("customer_phone").toString(), QStringLiteral(" 01811 "));
        QCOMPARE(c.value("notes").toString(), QString());
        QCOMPARE(editsDueDates(m_contract), QStringLiteral("2027-02-01 2027-02-28 2027-04-15"));
        // Moving the date of a paid installment must not touch the money booked on it.
        QCOMPARE(c.value("amount_paid").toDouble(), 500.0);
        QCOMPARE(If::lastPayload(QStringLiteral("installment_contracts"), m_contract).value("customer_phone").toString(),
                 QStringLiteral(" 01811 "));
        // Only two dates moved, yet three rows are queued: the schedule goes out as a whole and
        // not by what changed.
        QCOMPARE(If::count("SELECT COUNT(*) FROM sync_outbox WHERE record_type='installment_schedule' AND operation='upsert'"),
                 3);
        // The audit keeps what each moved date was.
        QCOMPARE(If::count("SELECT COUNT(*) FROM installment_audit_log WHERE action NOT IN ('Created','Confirmed','Payment')"),
                 1);
        const QString detail = Fx::scalar(QStringLiteral("SELECT detail FROM installment_audit_log WHERE contract_id=? "
                                                         "AND action='Info Edit'"),
                                          {m_contract})
                                   .toString();
        // The phone differs from the stored one. The notes were handed over empty and are recorded
        // as unchanged.
        QVERIFY2(detail.contains(QStringLiteral("Phone changed; notes unchanged")), qPrintable(detail));
        // Installment 3 was named first above, but the entry lists the dates by number, since a
        // map is ordered by its key. Each shows the old date before the new one, and installment
        // 2, which did not move, is not mentioned.
        QVERIFY2(detail.endsWith(QStringLiteral("due dates: #1 2027-01-31 → 2027-02-01, #3 2027-03-31 → 2027-04-15")),
                 qPrintable(detail));

        // No dates: phone and notes alone, and still every row queued.
        QVERIFY(Fx::exec(QStringLiteral("DELETE FROM sync_outbox")));
        QVERIFY(dm.updateInstallmentContractInfo(m_contract, QStringLiteral("01911"), QStringLiteral("moved"), {}, &err));
        QCOMPARE(dm.getInstallmentContract(m_contract).value("notes").toString(), QStringLiteral("moved"));
        // The first edit has left an entry with the same action, so the newest is picked by its
        // id.
        QCOMPARE(Fx::scalar(QStringLiteral("SELECT detail FROM installment_audit_log WHERE contract_id=? AND "
                                           "action='Info Edit' ORDER BY id DESC LIMIT 1"),
                            {m_contract})
                     .toString(),
                 QStringLiteral("Phone changed; notes changed; due dates: none moved"));
        QCOMPARE(If::count("SELECT COUNT(*) FROM sync_outbox WHERE record_type='installment_schedule'"), 3);
        ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
    }

    // The situation is a keyword that the test turns into a setup. Three different causes share
    // "Contract not found.", so a contract of another branch is reported just like one that does
    // not exist.
    void infoEditRefusals_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("message");
        QTest::newRow("not a date") << "bad date" << "Installment 2 has no valid due date.";
        QTest::newRow("no such installment") << "no row" << "A schedule row could not be updated.";
        QTest::newRow("unknown contract") << "unknown" << "Contract not found.";
        QTest::newRow("deleted contract") << "deleted" << "Contract not found.";
        QTest::newRow("contract of another branch") << "other branch" << "Contract not found.";
        QTest::newRow("All Branches") << "all branches" << "All Branches mode is read-only. Select one branch to save.";
    }

    // A refused edit changes nothing, not even the phone of an edit that failed on a date.
    void infoEditRefusals()
    {
        QFETCH(QString, situation);
        QFETCH(QString, message);
        DatabaseManager& dm = Fx::dm();
        QString contract = m_contract;
        // Installment 1 gets a valid new date in every situation. When the date of 2 is unreadable
        // or there is no installment 9, this good change must be dropped along with the bad one.
        QMap<int, QString> dates{{1, QStringLiteral("2027-02-02")}};
        if (situation == QLatin1String("bad date"))
            dates.insert(2, QStringLiteral("31/05/2027"));
        else if (situation == QLatin1String("no row"))
            dates.insert(9, QStringLiteral("2027-09-09"));
        else if (situation == QLatin1String("unknown"))
            contract = QStringLiteral("IC-unknown");
        else if (situation == QLatin1String("deleted"))
            QVERIFY(Fx::exec(QStringLiteral("UPDATE installment_contracts SET deleted_at='2026-12-01 09:00:00'")));
        else if (situation == QLatin1String("other branch"))
            QVERIFY(BranchContext::instance().setCurrentBranch(Fx::world().otherBranch));
        else if (situation == QLatin1String("all branches"))
            QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        // Puts a known text in place, to see whether the refusal replaces it. In All Branches mode
        // the message comes back only through err and the earlier text stays; the other refusals
        // set both.
        dm.setLastError(QStringLiteral("earlier"));
        // Phone, time of last change and due dates in one string. It is taken after the setup, so
        // a deletion made there is not mistaken for an effect of the edit. updated_at would reveal
        // a write that left the other values as they were.
        const QString before = Fx::scalar(QStringLiteral("SELECT customer_phone || updated_at FROM installment_contracts"))
                                   .toString()
            + editsDueDates(m_contract);
        QString err;
        QVERIFY(!dm.updateInstallmentContractInfo(contract, QStringLiteral("new phone"), QStringLiteral("n"), dates, &err));
        QCOMPARE(err, message);
        QCOMPARE(dm.lastError(), situation == QLatin1String("all branches") ? QStringLiteral("earlier") : message);
        // Both switches are undone in every situation, including those that did not use them.
        BranchContext::instance().setAllBranchesMode(false);
        QVERIFY(BranchContext::instance().setCurrentBranch(Fx::world().mainBranch));
        QCOMPARE(Fx::scalar(QStringLiteral("SELECT customer_phone || updated_at FROM installment_contracts")).toString()
                     + editsDueDates(m_contract),
                 before);
        // A refused edit must not be announced to other devices either.
        QCOMPARE(If::count("SELECT COUNT(*) FROM sync_outbox"), 0);
    }

    // The limit for a down payment lies at a cent: 0.009 counts as no money and 0.01 blocks the
    // deletion. A reversed collection and a deleted agreement still block it, because what matters
    // is that they once existed.
    void deletion_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("message"); // empty: deleted
        QTest::newRow("draft without money") << "" << "";
        QTest::newRow("down payment of 0.009") << "down 0.009" << "";
        QTest::newRow("draft without installments") << "no lines" << "";
        QTest::newRow("confirmed") << "confirmed" << "Only Draft contracts without financial history can be deleted.";
        QTest::newRow("down payment of 0.01") << "down 0.01" << "A contract with a posted down payment cannot be deleted.";
        QTest::newRow("a reversed collection") << "payment" << "A contract with collections cannot be deleted.";
        QTest::newRow("a deleted agreement") << "agreement" << "A contract with an agreement cannot be deleted.";
        QTest::newRow("unknown") << "unknown" << "Contract not found.";
        QTest::newRow("All Branches") << "all branches" << "All Branches mode is read-only. Select one branch to save.";
    }

    // Only a Draft that moved no money leaves, with its installments; other devices hear of
    // both. Its audit entries stay.
    void deletion()
    {
        QFETCH(QString, situation);
        QFETCH(QString, message);
        DatabaseManager& dm = Fx::dm();
        double down = 0;
        if (situation == QLatin1String("down 0.009"))
            down = 0.009;
        else if (situation == QLatin1String("down 0.01"))
            down = 0.01;
        If::DraftTerms t = If::plainTerms({400, 400}, {QDate(2027, 5, 1), QDate(2027, 6, 1)}, down);
        if (situation == QLatin1String("no lines")) {
            // Without installments there is nothing to spread, so the sale total is set to 0 as
            // well.
            t = If::plainTerms({}, {});
            t.header.insert("sale_total", 0);
        }
        QString err;
        // Created before the situation is set up, because All Branches mode refuses to save. The
        // id is not const, since the unknown case replaces it.
        QString id = dm.createInstallmentContract(t.header, t.lines, &err);
        QVERIFY2(!id.isEmpty(), qPrintable(err));
        OpeningsCheck::Watch openingsWatch(FixtureBasics::db());
        // The reversed payment and the deleted agreement are inserted directly, in their final
        // state. That leaves the contract a Draft, so the refusal comes from the row itself and
        // not from a changed status.
        if (situation == QLatin1String("confirmed"))
            QVERIFY(dm.confirmInstallmentContract(id, &err));
        else if (situation == QLatin1String("payment"))
            QVERIFY(Fx::exec(QStringLiteral("INSERT INTO installment_payments (payment_id, contract_id, payment_date, amount, "
                                            "status, branch_id) VALUES ('IP-old', ?, '2027-01-01', 5, 'Reversed', ?)"),
                             {id, Fx::world().mainBranch}));
        else if (situation == QLatin1String("agreement"))
            QVERIFY(Fx::exec(QStringLiteral("INSERT INTO installment_agreements (agreement_id, contract_id, applicant_name, "
                                            "branch_id, deleted_at) VALUES ('AGR-9', ?, 'Karim', ?, '2026-12-01')"),
                             {id, Fx::world().mainBranch}));
        else if (situation == QLatin1String("unknown"))
            id = QStringLiteral("IC-unknown");
        else if (situation == QLatin1String("all branches"))
            QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        // Cleared after the setup, because creating and confirming queue records too.
        QVERIFY(Fx::exec(QStringLiteral("DELETE FROM sync_outbox")));
        // The ids are read before the deletion, as the rows are gone afterwards. For an unknown
        // contract the list is empty.
        const QStringList scheduleIds = [&] {
            QStringList ids;
            for (const QVariantMap& row : dm.getInstallmentSchedule(id))
                ids << row.value("schedule_id").toString();
            return ids;
        }();
        const int contractsBefore = If::count("SELECT COUNT(*) FROM installment_contracts");
        const int rowsBefore = If::count("SELECT COUNT(*) FROM installment_schedule");

        const bool ok = dm.deleteInstallmentContract(id, &err);
        // The expected message decides the outcome: an empty one means the deletion must succeed.
        QCOMPARE(ok, message.isEmpty());
        if (!ok) {
            QCOMPARE(err, message);
            QCOMPARE(If::count("SELECT COUNT(*) FROM installment_contracts"), contractsBefore);
            QCOMPARE(If::count("SELECT COUNT(*) FROM installment_schedule"), rowsBefore);
            QCOMPARE(If::count("SELECT COUNT(*) FROM sync_outbox"), 0);
            return;
        }
        QCOMPARE(If::count("SELECT COUNT(*) FROM installment_contracts WHERE contract_id=?", {id}), 0);
        QCOMPARE(If::count("SELECT COUNT(*) FROM installment_schedule WHERE contract_id=?", {id}), 0);
        // The history outlives the contract, so it can still be seen that the contract once
        // existed.
        QCOMPARE(If::count("SELECT COUNT(*) FROM installment_audit_log WHERE contract_id=? AND action='Created'", {id}), 1);
        QCOMPARE(Fx::scalar(QStringLiteral("SELECT operation FROM sync_outbox WHERE record_type='installment_contracts' "
                                           "AND record_id=?"),
                            {id})
                     .toString(),
                 QStringLiteral("delete"));
        // The row no longer exists, so the queued record itself has to say which contract and
        // which branch it concerns.
        const QJsonObject payload = If::lastPayload(QStringLiteral("installment_contracts"), id);
        QCOMPARE(payload.value("contract_id").toString(), id);
        QCOMPARE(payload.value("branch_id").toInt(), Fx::world().mainBranch);
        QStringList deleted;
        QSqlQuery q(dm.database());
        QVERIFY(q.exec(QStringLiteral("SELECT record_id FROM sync_outbox WHERE record_type='installment_schedule' "
                                      "AND operation='delete' ORDER BY record_id")));
        while (q.next())
            deleted << q.value(0).toString();
        // Both lists are sorted by id, so the order in which the installments were queued does not
        // matter.
        QStringList expected = scheduleIds;
        expected.sort();
        QCOMPARE(deleted, expected);
        // One record for the contract and one for each installment: 3 for the usual two
        // installments, 1 for the draft without any. A further record, such as one for the audit
        // log, would break the count.
        QCOMPARE(If::count("SELECT COUNT(*) FROM sync_outbox"), 1 + int(scheduleIds.size()));
        ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
    }

private:
    // Both members are set again by init() before each test, so a test may change or delete the
    // contract without affecting the next.
    int m_cash = 0;
    QString m_contract;
};

ORVANE_TEST_MAIN(TstInstallmentEdits)
#include "tst_installmentedits.moc"
