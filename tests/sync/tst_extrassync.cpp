#include "data/accountsfixture.h"
#include "support/testmain.h"

#include "data/settings/sessioninfo.h"
#include "data/databasemanager.h"
#include "data/sync/extrassyncschema.h"
#include "sync/extrassync.h"

#include <QJsonDocument>

// Loans, asset costs, warranty registrations, RMA extras and due payments between two
// devices: what this device queues is applied on a device that never had it (the same
// file with those rows emptied, branches, accounts, assets, items and RMA cases kept), by
// portable identities and references, and then queues nothing back.

namespace {

struct XQueued
{
    QString type;
    QString id;
    QString operation;
    QVariantMap payload;
};

const QStringList kXTypes{QStringLiteral("loans"), QStringLiteral("asset_additional_costs"),
                          QStringLiteral("warranty_registrations"), QStringLiteral("rma_extras"),
                          QStringLiteral("partner_due_payments")};

QList<XQueued> queuedExtras()
{
    QList<XQueued> out;
    QSqlQuery q(SqlTest::mainConnection());
    if (!q.exec(QStringLiteral("SELECT record_type, record_id, operation, payload FROM sync_outbox ORDER BY id")))
        return out;
    while (q.next()) {
        if (kXTypes.contains(q.value(0).toString()))
            out.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                        QJsonDocument::fromJson(q.value(3).toString().toUtf8()).toVariant().toMap()});
    }
    return out;
}

int xCount(const QString& sql, const QVariantList& binds = {})
{
    return SqlTest::scalar(sql, binds).toInt();
}

int mainB()
{
    return AccountsFixture::world().mainBranch;
}

QString uuidOfB(int branch)
{
    return SqlTest::scalar(QStringLiteral("SELECT branch_uuid FROM branches WHERE id=?"), {branch}).toString();
}

// The other device: the extras rows and the sync memory are not there.
bool forgetExtras()
{
    return SqlTest::execAll({QStringLiteral("DELETE FROM loans"), QStringLiteral("DELETE FROM loan_installments"),
                             QStringLiteral("DELETE FROM loan_payments"), QStringLiteral("DELETE FROM asset_additional_costs"),
                             QStringLiteral("DELETE FROM asset_additional_cost_payments"),
                             QStringLiteral("DELETE FROM warranty_registrations"), QStringLiteral("DELETE FROM rma_histories"),
                             QStringLiteral("DELETE FROM rma_supplier_returns"),
                             QStringLiteral("DELETE FROM partner_due_payments"), QStringLiteral("DELETE FROM extras_sync_state"),
                             QStringLiteral("DELETE FROM extras_sync_pending"), QStringLiteral("DELETE FROM sync_outbox"),
                             QStringLiteral("DELETE FROM loan_payment_deletions")});
}

bool applyAllExtras(const QList<XQueued>& records, QString* err)
{
    for (const XQueued& r : records) {
        const bool ok = r.operation == QLatin1String("delete") ? ExtrasSync::applyRemoteDelete(r.type, r.id, err)
                                                               : ExtrasSync::applyRemote(r.type, r.id, r.payload, err);
        if (!ok)
            return false;
    }
    return true;
}

bool addLoan(const QString& number, int account)
{
    return SqlTest::execAll(
        {QStringLiteral("INSERT INTO loans (loan_no, loan_type, lender_name, principal, loan_date, deposit_account_id, "
                        "branch_id) VALUES ('%1','Bank Loan','City Bank',50000,'2026-01-05',%2,%3)")
             .arg(number)
             .arg(account)
             .arg(mainB()),
         QStringLiteral("INSERT INTO loan_installments (loan_id, seq, due_date, principal_due, branch_id) SELECT id, 1, "
                        "'2026-02-05', 5000, branch_id FROM loans WHERE loan_no='%1'")
             .arg(number),
         QStringLiteral("INSERT INTO loan_installments (loan_id, seq, due_date, principal_due, branch_id) SELECT id, 2, "
                        "'2026-03-05', 5000, branch_id FROM loans WHERE loan_no='%1'")
             .arg(number),
         QStringLiteral("INSERT INTO loan_payments (loan_id, pay_date, account_id, total_amount, branch_id) SELECT id, "
                        "'2026-02-05', %2, 5000, branch_id FROM loans WHERE loan_no='%1'")
             .arg(number)
             .arg(account)});
}

} // namespace

class TstExtrasSync : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(AccountsFixture::setUp()); }
    void cleanupTestCase() { AccountsFixture::tearDown(); }
    void init()
    {
        // The first call adds the identities and marks; then each test starts empty.
        QCOMPARE(ExtrasSync::queueLocalChanges(QString()) >= 0, true);
        QVERIFY(forgetExtras());
    }

    // Every kind reaches the other device and lands with its references matched there;
    // once applied nothing is sent back, and applying twice keeps one copy.
    void extrasReplicate()
    {
        const int bank = AccountsFixture::addAccount(QStringLiteral("Loan Bank"), 0, 0.0);
        QVERIFY(bank > 0);
        QVERIFY(SqlTest::exec(QStringLiteral("UPDATE accounts SET firestore_id='acc-x-1' WHERE id=?"), {bank}));
        QString err;
        const int item = AccountsFixture::dm().addItem({{QStringLiteral("name"), QStringLiteral("Phone X")},
                                                        {QStringLiteral("sku"), QStringLiteral("SKU-PX")},
                                                        {QStringLiteral("sale_price"), 100.0},
                                                        {QStringLiteral("is_active"), 1}},
                                                       {}, &err);
        QVERIFY2(item > 0, qPrintable(err));
        QVERIFY(addLoan(QStringLiteral("LN-1"), bank));
        QVERIFY(SqlTest::execAll(
            {QStringLiteral("INSERT OR IGNORE INTO assets (asset_code, asset_name, branch_id) VALUES ('AST-X1','Van',%1)")
                 .arg(mainB()),
             QStringLiteral("INSERT INTO asset_additional_costs (asset_id, expense_date, amount, paid, account_id, "
                            "branch_id) SELECT id, '2026-01-10', 800, 300, %1, %2 FROM assets WHERE asset_code='AST-X1'")
                 .arg(bank)
                 .arg(mainB()),
             QStringLiteral("INSERT INTO asset_additional_cost_payments (cost_id, pay_date, amount, account_id, "
                            "branch_id) SELECT id, '2026-01-10', 300, %1, %2 FROM asset_additional_costs")
                 .arg(bank)
                 .arg(mainB()),
             QStringLiteral("INSERT INTO warranty_registrations (warranty_registration_id, sale_id, branch_id, serial_no, "
                            "item_id) VALUES ('WR-X1','S-1',%1,'SN-1',%2)")
                 .arg(mainB())
                 .arg(item),
             QStringLiteral("INSERT INTO rma_records (rma_no, branch_id) VALUES ('RMA-X1',%1)").arg(mainB()),
             QStringLiteral("INSERT INTO rma_histories (rma_id, status, description, branch_id) SELECT id, 'Received', "
                            "'In', branch_id FROM rma_records WHERE rma_no='RMA-X1'"),
             QStringLiteral("INSERT INTO partner_due_payments (partner_type, partner_id, amount, payment_date, "
                            "branch_id) VALUES ('customer','C-1',250,'2026-01-11',%1)")
                 .arg(mainB())}));

        QCOMPARE(ExtrasSync::queueLocalChanges(QString()), 5);
        const QList<XQueued> sent = queuedExtras();
        QCOMPARE(sent.size(), 5);
        const QString uid = SqlTest::scalar(QStringLiteral("SELECT sync_uid FROM loans")).toString();
        QCOMPARE(uid.size(), 32);
        for (const XQueued& r : sent) {
            QVERIFY(!r.payload.contains(QStringLiteral("id")));
            if (r.type == QLatin1String("loans")) {
                QCOMPARE(r.id, uid);
                QCOMPARE(r.payload.value(QStringLiteral("deposit_account_ref")).toString(), QStringLiteral("acc-x-1"));
                QCOMPARE(r.payload.value(QStringLiteral("installments")).toList().size(), 2);
                QVERIFY(!r.payload.contains(QStringLiteral("deposit_account_id")));
            }
            if (r.type == QLatin1String("rma_extras"))
                QCOMPARE(r.id, uuidOfB(mainB()) + QStringLiteral("|RMA-X1"));
        }
        QCOMPARE(ExtrasSync::queueLocalChanges(QString()), 0);

        // The other device: the account under another row id.
        QVERIFY(forgetExtras());
        QVERIFY(SqlTest::exec(QStringLiteral("UPDATE accounts SET firestore_id=NULL WHERE id=?"), {bank}));
        const int there = AccountsFixture::addAccount(QStringLiteral("Loan Bank B"), 0, 0.0);
        QVERIFY(SqlTest::exec(QStringLiteral("UPDATE accounts SET firestore_id='acc-x-1' WHERE id=?"), {there}));
        QVERIFY2(applyAllExtras(sent, &err), qPrintable(err));
        QVERIFY2(applyAllExtras(sent, &err), qPrintable(err));

        QCOMPARE(xCount(QStringLiteral("SELECT COUNT(*) FROM loans WHERE sync_uid=? AND deposit_account_id=? AND "
                                       "branch_id=?"),
                        {uid, there, mainB()}),
                 1);
        QCOMPARE(xCount(QStringLiteral("SELECT COUNT(*) FROM loans")), 1);
        QCOMPARE(xCount(QStringLiteral("SELECT COUNT(*) FROM loan_installments i JOIN loans l ON l.id=i.loan_id")), 2);
        QCOMPARE(xCount(QStringLiteral("SELECT COUNT(*) FROM loan_payments WHERE account_id=?"), {there}), 1);
        QCOMPARE(xCount(QStringLiteral("SELECT COUNT(*) FROM loan_payments")), 1);
        QCOMPARE(xCount(QStringLiteral("SELECT COUNT(*) FROM asset_additional_costs c JOIN assets a ON a.id=c.asset_id "
                                       "WHERE a.asset_code='AST-X1' AND c.account_id=?"),
                        {there}),
                 1);
        QCOMPARE(xCount(QStringLiteral("SELECT COUNT(*) FROM asset_additional_cost_payments")), 1);
        QCOMPARE(xCount(QStringLiteral("SELECT item_id FROM warranty_registrations WHERE warranty_registration_id='WR-X1'")),
                 item);
        QCOMPARE(xCount(QStringLiteral("SELECT COUNT(*) FROM rma_histories h JOIN rma_records r ON r.id=h.rma_id WHERE "
                                       "r.rma_no='RMA-X1'")),
                 1);
        QCOMPARE(xCount(QStringLiteral("SELECT COUNT(*) FROM partner_due_payments WHERE amount=250")), 1);
        // What was applied is what this device holds: nothing goes back.
        QCOMPARE(ExtrasSync::queueLocalChanges(QString()), 0);
        QCOMPARE(queuedExtras().size(), 0);
    }

    // A local deletion goes out with its branch only; applied elsewhere it removes the loan
    // and its children.
    void deletionsPropagate()
    {
        QVERIFY(addLoan(QStringLiteral("LN-2"), 0));
        QCOMPARE(ExtrasSync::queueLocalChanges(QString()), 1);
        const QList<XQueued> sent = queuedExtras();
        const QString uid = sent.value(0).id;
        QVERIFY(SqlTest::execAll({QStringLiteral("DELETE FROM loan_installments"), QStringLiteral("DELETE FROM loan_payments"),
                                  QStringLiteral("DELETE FROM loans"), QStringLiteral("DELETE FROM sync_outbox")}));
        QCOMPARE(ExtrasSync::queueLocalChanges(QString()), 1);
        const QList<XQueued> del = queuedExtras();
        QCOMPARE(del.value(0).operation, QStringLiteral("delete"));
        QCOMPARE(del.value(0).id, uid);
        QCOMPARE(del.value(0).payload.value(QStringLiteral("branch_uuid")).toString(), uuidOfB(mainB()));
        QCOMPARE(xCount(QStringLiteral("SELECT COUNT(*) FROM extras_sync_state")), 0);

        // The other device holds the loan, then gets the deletion.
        QVERIFY(forgetExtras());
        QString err;
        QVERIFY2(applyAllExtras(sent, &err), qPrintable(err));
        QCOMPARE(xCount(QStringLiteral("SELECT COUNT(*) FROM loan_installments")), 2);
        QVERIFY2(applyAllExtras(del, &err), qPrintable(err));
        QCOMPARE(xCount(QStringLiteral("SELECT COUNT(*) FROM loans")), 0);
        QCOMPARE(xCount(QStringLiteral("SELECT COUNT(*) FROM loan_installments")), 0);
        QCOMPARE(xCount(QStringLiteral("SELECT COUNT(*) FROM loan_payments")), 0);
        QCOMPARE(ExtrasSync::queueLocalChanges(QString()), 0);
    }

    // A record waits for its account or branch; another business's record is refused.
    void recordsWait()
    {
        const int bank = AccountsFixture::addAccount(QStringLiteral("Wait Bank"), 0, 0.0);
        QVERIFY(SqlTest::exec(QStringLiteral("UPDATE accounts SET firestore_id='acc-w-1' WHERE id=?"), {bank}));
        QVERIFY(addLoan(QStringLiteral("LN-3"), bank));
        QCOMPARE(ExtrasSync::queueLocalChanges(QString()), 1);
        XQueued r = queuedExtras().value(0);
        QVERIFY(forgetExtras());
        QVERIFY(SqlTest::exec(QStringLiteral("UPDATE accounts SET firestore_id='acc-other' WHERE id=?"), {bank}));
        QString err;
        QVERIFY(!ExtrasSync::applyRemote(r.type, r.id, r.payload, &err));
        QVERIFY(err.contains(QStringLiteral("acc-w-1")));
        QCOMPARE(xCount(QStringLiteral("SELECT COUNT(*) FROM loans")), 0);
        QVERIFY(SqlTest::exec(QStringLiteral("UPDATE accounts SET firestore_id='acc-w-1' WHERE id=?"), {bank}));
        QVERIFY2(ExtrasSync::applyRemote(r.type, r.id, r.payload, &err), qPrintable(err));
        QCOMPARE(xCount(QStringLiteral("SELECT COUNT(*) FROM loan_payments WHERE account_id=?"), {bank}), 1);

        // A branch this device does not know: waits, no fallback to another branch.
        QVariantMap elsewhere = r.payload;
        elsewhere.insert(QStringLiteral("branch_uuid"), QStringLiteral("no-such-branch"));
        QVERIFY(!ExtrasSync::applyRemote(r.type, QStringLiteral("other-uid"), elsewhere, &err));
        QCOMPARE(xCount(QStringLiteral("SELECT COUNT(*) FROM loans")), 1);

        QVariantMap foreign = r.payload;
        foreign.insert(QStringLiteral("business_id"), SessionInfo::current().businessId + QStringLiteral("-other"));
        if (!SessionInfo::current().businessId.isEmpty())
            QVERIFY(!ExtrasSync::applyRemote(r.type, r.id, foreign, &err));

        // An RMA record before its case waits.
        const QString rmaId = uuidOfB(mainB()) + QStringLiteral("|RMA-NOT-HERE");
        QVERIFY(!ExtrasSync::applyRemote(QStringLiteral("rma_extras"), rmaId,
                                         {{QStringLiteral("branch_uuid"), uuidOfB(mainB())},
                                          {QStringLiteral("histories"), QVariantList{}}},
                                         &err));
    }

    // A second copy of a loan this device holds under its own identity writes nothing and
    // never makes this device withdraw the other's original.
    void duplicateLoanKeepsBoth()
    {
        QVERIFY(addLoan(QStringLiteral("LN-4"), 0));
        QCOMPARE(ExtrasSync::queueLocalChanges(QString()), 1);
        XQueued copy = queuedExtras().value(0);
        const QString mine = copy.id;
        copy.id = QStringLiteral("0123456789abcdef0123456789abcdef");
        copy.payload.insert(QStringLiteral("sync_uid"), copy.id);
        QString err;
        QVERIFY2(ExtrasSync::applyRemote(copy.type, copy.id, copy.payload, &err), qPrintable(err));
        QCOMPARE(xCount(QStringLiteral("SELECT COUNT(*) FROM loans")), 1);
        QCOMPARE(SqlTest::scalar(QStringLiteral("SELECT sync_uid FROM loans")).toString(), mine);
        QCOMPARE(xCount(QStringLiteral("SELECT COUNT(*) FROM extras_sync_state WHERE record_key=?"), {copy.id}), 0);
        QVERIFY(SqlTest::exec(QStringLiteral("DELETE FROM sync_outbox")));
        // An edit of the loan goes out under this device's own identity; nothing is deleted.
        QVERIFY(SqlTest::exec(QStringLiteral("UPDATE loans SET notes='edited'")));
        QCOMPARE(ExtrasSync::queueLocalChanges(QString()), 1);
        const QList<XQueued> after = queuedExtras();
        QCOMPARE(after.value(0).operation, QStringLiteral("upsert"));
        QCOMPARE(after.value(0).id, mine);
    }

    // More than 20 deletions that empty a kind are refused; the same with one record left
    // goes out.
    void massDeletionGuard()
    {
        QStringList rows;
        for (int i = 0; i < 22; ++i)
            rows << QStringLiteral("INSERT INTO partner_due_payments (partner_type, partner_id, amount, payment_date, "
                                   "branch_id) VALUES ('customer','C-%1',10,'2026-01-12',%2)")
                        .arg(i)
                        .arg(mainB());
        QVERIFY(SqlTest::execAll(rows));
        QCOMPARE(ExtrasSync::queueLocalChanges(QString()), 22);
        QVERIFY(SqlTest::execAll({QStringLiteral("DELETE FROM partner_due_payments WHERE partner_id<>'C-0'"),
                                  QStringLiteral("DELETE FROM sync_outbox")}));
        QCOMPARE(ExtrasSync::queueLocalChanges(QString()), 21);
        QVERIFY(SqlTest::exec(QStringLiteral("DELETE FROM sync_outbox")));

        QVERIFY(forgetExtras());
        QVERIFY(SqlTest::execAll(rows));
        QCOMPARE(ExtrasSync::queueLocalChanges(QString()), 22);
        QVERIFY(SqlTest::execAll({QStringLiteral("DELETE FROM partner_due_payments"), QStringLiteral("DELETE FROM sync_outbox")}));
        QCOMPARE(ExtrasSync::queueLocalChanges(QString()), 0);
        QCOMPARE(xCount(QStringLiteral("SELECT COUNT(*) FROM extras_sync_state")), 22);
        // Sending the module again forgets what the cloud had.
        QCOMPARE(ExtrasSync::requeueAll(QString(), {QStringLiteral("partner_due_payments")}), 0);
        QCOMPARE(xCount(QStringLiteral("SELECT COUNT(*) FROM extras_sync_state")), 0);
    }

    // A file from before the extras travelled gets their identities and marks, and the
    // transfer documents their later columns, when it is opened, not at its first push
    // (whose first step then held the window); the open queues nothing itself.
    void anOlderFileGetsTheSyncSchemaAtItsOpen()
    {
        QVERIFY(SqlTest::exec(QStringLiteral("INSERT INTO partner_due_payments (partner_type, partner_id, amount, "
                                             "payment_date, branch_id) VALUES ('customer','C-OLD',10,'2026-01-12',%1)")
                                  .arg(mainB())));
        QStringList older;
        QSqlQuery q(SqlTest::mainConnection());
        QVERIFY(q.exec(QStringLiteral("SELECT type, name FROM sqlite_master WHERE (type='trigger' AND (name LIKE "
                                      "'trg_%_xsync_%' OR name LIKE 'trg_%_sync_uid')) OR (type='index' AND name LIKE "
                                      "'idx_%_sync_uid')")));
        while (q.next())
            older << QStringLiteral("DROP %1 %2").arg(q.value(0).toString().toUpper(), q.value(1).toString());
        q.finish();
        QVERIFY(older.size() > 10);
        older << QStringLiteral("DROP TABLE extras_sync_marks_v1") << QStringLiteral("DROP TABLE extras_sync_marks_v2")
              << QStringLiteral("DROP TABLE extras_sync_pending")
              << QStringLiteral("DROP TABLE extras_sync_state")
              << QStringLiteral("UPDATE partner_due_payments SET sync_uid=NULL")
              << QStringLiteral("ALTER TABLE stock_transfer_lines DROP COLUMN variant_color")
              // An older file has no index on the column either.
              << QStringLiteral("DROP INDEX IF EXISTS idx_st_received_at")
              << QStringLiteral("ALTER TABLE stock_transfers DROP COLUMN received_at")
              << QStringLiteral("DELETE FROM sync_outbox");
        QVERIFY(SqlTest::execAll(older));
        QVERIFY(!ExtrasSyncSchema::isInstalled(SqlTest::mainConnection()));

        DatabaseManager& dbm = DatabaseManager::instance();
        dbm.close();
        QVERIFY(dbm.open());
        QVERIFY(ExtrasSyncSchema::isInstalled(SqlTest::mainConnection()));
        QCOMPARE(xCount(QStringLiteral("SELECT COUNT(*) FROM partner_due_payments WHERE COALESCE(sync_uid,'')=''")), 0);
        QCOMPARE(xCount(QStringLiteral("SELECT COUNT(*) FROM extras_sync_pending WHERE record_type='partner_due_payments'")),
                 1);
        QCOMPARE(xCount(QStringLiteral("SELECT COUNT(*) FROM pragma_table_info('stock_transfer_lines') "
                                       "WHERE name='variant_color'")),
                 1);
        QCOMPARE(xCount(QStringLiteral("SELECT COUNT(*) FROM pragma_table_info('stock_transfers') WHERE name='received_at'")),
                 1);
        QCOMPARE(xCount(QStringLiteral("SELECT COUNT(*) FROM sync_outbox")), 0);
        // The push's pass sends what the open marked, and a later change is marked by the
        // triggers the open made.
        QCOMPARE(ExtrasSync::queueLocalChanges(QString()), 1);
        QVERIFY(SqlTest::exec(QStringLiteral("UPDATE partner_due_payments SET amount=12 WHERE partner_id='C-OLD'")));
        QCOMPARE(ExtrasSync::queueLocalChanges(QString()), 1);
    }

    // A loan's payments are merged by what each is. A file of the last release, whose payments
    // carry their device's row number, gives them at its open the identity every device derives
    // alike; a copy of the loan from a device of the last release (its payments under those row
    // numbers, every payment it holds listed) adds what it lists to what is held here, keeps a
    // payment made here it does not list (this device's own copy then goes out with every
    // payment), and never brings back a payment deleted here.
    void loanCopiesOfTheLastReleaseMerge()
    {
        QVERIFY(addLoan(QStringLiteral("LN-5"), 0));
        QVERIFY(SqlTest::exec(QStringLiteral("UPDATE loan_payments SET firestore_id='7', principal_amount=5000")));
        const QString uid = SqlTest::scalar(QStringLiteral("SELECT sync_uid FROM loans WHERE loan_no='LN-5'")).toString();
        QVERIFY(!uid.isEmpty());
        QVERIFY(SqlTest::execAll({QStringLiteral("DROP TABLE extras_sync_marks_v4"),
                                  QStringLiteral("DROP TRIGGER trg_loan_payments_gone"),
                                  QStringLiteral("DROP TABLE loan_payment_deletions"),
                                  QStringLiteral("DROP TRIGGER trg_loan_payments_xsyncpay_ins"),
                                  QStringLiteral("DROP TRIGGER trg_loan_payments_xsyncpay_upd"),
                                  QStringLiteral("DROP TRIGGER trg_loan_payments_xsyncpay_del"),
                                  QStringLiteral("DELETE FROM extras_sync_pending")}));
        DatabaseManager& dbm = DatabaseManager::instance();
        dbm.close();
        QVERIFY(dbm.open());
        const QString seven = ExtrasSyncSchema::loanPaymentIdentity(uid, QStringLiteral("7"), QStringLiteral("2026-02-05"),
                                                                    5000, 5000, 0, false);
        QVERIFY(seven.startsWith(QLatin1String("lnpay_")));
        QCOMPARE(SqlTest::scalar(QStringLiteral("SELECT firestore_id FROM loan_payments")).toString(), seven);
        // The open marked the payment: it goes out as a record of its own, beside its loan.
        QCOMPARE(ExtrasSync::queueLocalChanges(QString()), 2);
        XQueued copy = queuedExtras().value(0);
        QCOMPARE(copy.type, QStringLiteral("loans"));
        QVERIFY(SqlTest::scalar(QStringLiteral("SELECT 1 FROM sync_outbox WHERE record_type='loan_payments' AND record_id=?"),
                                {seven})
                    .isValid());

        // The last release's copy: the same payment under its row number, and one more.
        QVariantList listed = copy.payload.value(QStringLiteral("payments")).toList();
        QCOMPARE(listed.size(), 1);
        QVariantMap same = listed.first().toMap();
        same.insert(QStringLiteral("firestore_id"), QStringLiteral("7"));
        QVariantMap more = same;
        more.insert(QStringLiteral("firestore_id"), QStringLiteral("9"));
        more.insert(QStringLiteral("pay_date"), QStringLiteral("2026-03-05"));
        more.insert(QStringLiteral("total_amount"), 1000);
        more.insert(QStringLiteral("principal_amount"), 1000);
        copy.payload.insert(QStringLiteral("payments"), QVariantList{same, more});
        QString err;
        QVERIFY2(ExtrasSync::applyRemote(copy.type, copy.id, copy.payload, &err), qPrintable(err));
        QCOMPARE(xCount(QStringLiteral("SELECT COUNT(*) FROM loan_payments")), 2);
        QCOMPARE(xCount(QStringLiteral("SELECT COUNT(*) FROM loan_payments WHERE firestore_id=?"), {seven}), 1);
        QCOMPARE(xCount(QStringLiteral("SELECT TOTAL(principal_amount) FROM loan_payments")), 6000);
        // The first installment holds what the payments now here make.
        QCOMPARE(xCount(QStringLiteral("SELECT principal_paid FROM loan_installments WHERE seq=1")), 5000);
        QCOMPARE(xCount(QStringLiteral("SELECT principal_paid FROM loan_installments WHERE seq=2")), 1000);
        QCOMPARE(ExtrasSync::queueLocalChanges(QString()), 0);

        // A payment made here that the next copy does not list stays, and this device's copy
        // with all three goes out.
        QVERIFY(SqlTest::exec(QStringLiteral("INSERT INTO loan_payments (loan_id, pay_date, total_amount, principal_amount, "
                                             "branch_id, firestore_id) SELECT id, '2026-03-06', 500, 500, branch_id, "
                                             "'lnpay_here' FROM loans WHERE loan_no='LN-5'")));
        QVERIFY(SqlTest::exec(QStringLiteral("DELETE FROM sync_outbox")));
        QVERIFY2(ExtrasSync::applyRemote(copy.type, copy.id, copy.payload, &err), qPrintable(err));
        QCOMPARE(xCount(QStringLiteral("SELECT COUNT(*) FROM loan_payments")), 3);
        QCOMPARE(ExtrasSync::queueLocalChanges(QString()), 2);
        for (const XQueued& r : queuedExtras())
            if (r.type == QLatin1String("loans"))
                QCOMPARE(r.payload.value(QStringLiteral("payments")).toList().size(), 3);

        // Deleted here, a payment the copy still lists is not brought back.
        QVERIFY(SqlTest::exec(QStringLiteral("DELETE FROM loan_payments WHERE pay_date='2026-03-05'")));
        QVERIFY2(ExtrasSync::applyRemote(copy.type, copy.id, copy.payload, &err), qPrintable(err));
        QCOMPARE(xCount(QStringLiteral("SELECT COUNT(*) FROM loan_payments")), 2);
        QCOMPARE(xCount(QStringLiteral("SELECT principal_paid FROM loan_installments WHERE seq=2")), 500);
    }

    // A file whose marks were made with INSERT OR IGNORE gets them anew at its open: inside a
    // trigger an upsert's own conflict rule overrode OR IGNORE, so an upsert into a marked
    // table failed on its record's second mark.
    void olderMarksAreMadeAnewAtOpen()
    {
        const QString old = QStringLiteral("CREATE TRIGGER trg_rma_records_xsync_upd AFTER UPDATE ON rma_records BEGIN "
                                           "INSERT OR IGNORE INTO extras_sync_pending(record_type,natural_key,branch_id) "
                                           "SELECT 'rma_extras', NEW.rma_no, NEW.branch_id WHERE COALESCE(NEW.rma_no,'')<>''; END");
        QVERIFY(SqlTest::execAll({QStringLiteral("DROP TRIGGER trg_rma_records_xsync_upd"), old,
                                  QStringLiteral("DROP TABLE extras_sync_marks_v2")}));
        const QString triggerText = QStringLiteral("SELECT sql FROM sqlite_master WHERE name='trg_rma_records_xsync_upd'");
        QVERIFY(!SqlTest::scalar(triggerText).toString().contains(QLatin1String("ON CONFLICT DO NOTHING")));
        DatabaseManager& dbm = DatabaseManager::instance();
        dbm.close();
        QVERIFY(dbm.open());
        QVERIFY(SqlTest::scalar(triggerText).toString().contains(QLatin1String("ON CONFLICT DO NOTHING")));
        QCOMPARE(xCount(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name='extras_sync_marks_v2'")), 1);
    }
};

ORVANE_TEST_MAIN(TstExtrasSync)
#include "tst_extrassync.moc"
