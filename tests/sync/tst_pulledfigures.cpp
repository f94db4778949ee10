// Documents another device changed after a return, an RMA case or a payment of its own:
// the pulled copy is applied, never refused by the guards of a person's edit, unless its
// lines would sell less than has come back (then it waits with a plain reason and who can
// resolve it); and a sale's paid amount, total and due are the sum of its records on this
// device, in whatever order the records and the copies of its header arrive.

#include "data/databasemanager.h"
#include "core/recordrights.h"
#include "data/settings/sessioninfo.h"
#include "support/testenvironment.h"
#include "support/testmain.h"
#include "sync/extrassync.h"
#include "sync/pullapply_documents.h"
#include "sync/pulledfigures.h"
#include "sync/pullframe.h"
#include "sync/pullquarantine.h"
#include "sync/pullapply.h"
#include "sync/syncmanager.h"
#include "syncfixture.h"

#include <QJsonObject>

#include <memory>

using namespace SyncFixture;

namespace {

QVariantMap fields(std::initializer_list<std::pair<QString, QVariant>> pairs)
{
    QVariantMap m;
    for (const auto& p : pairs)
        m.insert(p.first, p.second);
    return m;
}

QVariantMap phoneLine(double qty, double price)
{
    return fields({{QStringLiteral("item_id"), 777},
                   {QStringLiteral("sku"), QStringLiteral("phx-1")},
                   {QStringLiteral("item_name"), QStringLiteral("Phone X")},
                   {QStringLiteral("qty"), qty},
                   {QStringLiteral("unit_price"), price},
                   {QStringLiteral("line_total"), qty * price}});
}

// A posting of the other device: money taken in (or paid out) under a reference.
QVariantMap posting(const QString& id, const QString& reference, double credit, double debit = 0.0)
{
    return fields({{QStringLiteral("firestore_id"), id},
                   {QStringLiteral("account_firestore_id"), QStringLiteral("acc_main")},
                   {QStringLiteral("account_name"), QStringLiteral("Cash")},
                   {QStringLiteral("branch_uuid"), QStringLiteral("uuid-main")},
                   {QStringLiteral("type"), QStringLiteral("Sell")},
                   {QStringLiteral("reference"), reference},
                   {QStringLiteral("debit"), debit},
                   {QStringLiteral("credit"), credit},
                   {QStringLiteral("transaction_time"), QStringLiteral("2026-12-01 11:00:00")}});
}

} // namespace

class TestPulledFigures : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void returnedSaleTakesAnotherDevicesCopy();
    void copySellingLessThanReturnedWaitsWithItsReason();
    void returnedSerialStaysInStock();
    void purchaseUnderAnRmaTakesAnotherDevicesCopy();
    void collectionsOnBothDevicesAddUp_data();
    void collectionsOnBothDevicesAddUp();
    void copyWithoutSumsIsTakenAsSent();
    void purchasePaidOnBothDevicesAddsUp();
    void discountsOnBothDevicesAddUp();
    void installmentPaidOnBothDevicesAddsUp_data();
    void installmentPaidOnBothDevicesAddsUp();
    void aCopyResentWithoutTheEditRightMovesNoFigure_data();
    void aCopyResentWithoutTheEditRightMovesNoFigure();
    void aNumberGivenAgainCountsNoRecordOfTheDeletedSale();
    void aPulledReturnKeepsTheVatItsLineCarried_data();
    void aPulledReturnKeepsTheVatItsLineCarried();

private:
    bool pull(const QString& type, const QList<QVariantMap>& rows);
    QVariantMap sale(const QString& id, double qty, double total, double paid) const;
    QVariantMap saleReturn(const QString& id, const QString& saleId, double qty, double totalOff, double paidOff) const;
    double figure(const QString& column, const QString& saleId) const;

    std::unique_ptr<TestEnvironment> m_env;
    Business m_biz;
    int m_phone = 0;
    int m_account = 0;
};

void TestPulledFigures::init()
{
    m_env = std::make_unique<TestEnvironment>();
    m_biz = SyncFixture::open();
    QVERIFY(m_biz.mainBranch > 0);
    SessionInfo::current().provider = QStringLiteral("php_api");
    QVERIFY(SyncManager::instance().initialize());
    PullApply::installCore();
    installPullAppliersDocuments();
    QString err;
    m_phone = DatabaseManager::instance().addItem(
        fields({{QStringLiteral("name"), QStringLiteral("Phone X")},
                {QStringLiteral("sku"), QStringLiteral("PHX-1")},
                {QStringLiteral("sale_price"), 600}}),
        {}, &err);
    QVERIFY2(m_phone > 0, qPrintable(err));
    QVERIFY(exec(QStringLiteral("INSERT INTO accounts (name, account_type, firestore_id, branch_id) "
                                "VALUES ('Cash', 'Cash', 'acc_main', ?)"),
                 {m_biz.mainBranch}));
    m_account = scalar(QStringLiteral("SELECT id FROM accounts WHERE firestore_id='acc_main'")).toInt();
    QVERIFY(m_account > 0);
    PulledFigures::queueMerged();
}

void TestPulledFigures::cleanup()
{
    for (int g = int(PullFrame::Applier::Roles); g <= int(PullFrame::Applier::Technicians); ++g) {
        if (PullFrame::Applier(g) != PullFrame::Applier::Masters)
            PullFrame::setApplier(PullFrame::Applier(g), {});
    }
    m_env.reset();
}

bool TestPulledFigures::pull(const QString& type, const QList<QVariantMap>& rows)
{
    // A return comes with the movements its device wrote for it (the goods back), a sale of
    // serial units with the ones that took them out: the pull brings them first.
    QList<QVariantMap> movements;
    const bool returns = type == QLatin1String("sale_returns");
    if (returns || type == QLatin1String("sales")) {
        for (const QVariantMap& row : rows) {
            const QString id = row.value(returns ? QStringLiteral("return_invoice") : QStringLiteral("sale_id")).toString();
            const QVariantList lines = row.value(QStringLiteral("lines")).toList();
            for (qsizetype i = 0; i < lines.size(); ++i) {
                const QVariantMap line = lines.at(i).toMap();
                if (!returns && line.value(QStringLiteral("serial_no")).toString().isEmpty())
                    continue;
                const double qty = line.value(QStringLiteral("qty")).toDouble();
                movements << fields({{QStringLiteral("firestore_id"), QStringLiteral("mv-%1-%2").arg(id).arg(i)},
                                     {QStringLiteral("item_sku"), line.value(QStringLiteral("sku"))},
                                     {QStringLiteral("movement"), returns ? QStringLiteral("SALE_RETURN") : QStringLiteral("OUT")},
                                     {QStringLiteral("qty"), returns ? qty : -qty},
                                     {QStringLiteral("unit_cost"), 0},
                                     {QStringLiteral("note"), returns ? QStringLiteral("Sale Return %1 / %2")
                                                                            .arg(id, row.value(QStringLiteral("sale_invoice"))
                                                                                         .toString())
                                                                      : id},
                                     {QStringLiteral("branch_uuid"), QStringLiteral("uuid-main")}});
            }
        }
    }
    if (!movements.isEmpty() && !SyncManager::instance().pullRemoteRecords(QStringLiteral("stock_movements"),
                                                                            QStringLiteral("biz1"), &movements))
        return false;
    return SyncManager::instance().pullRemoteRecords(type, QStringLiteral("biz1"), &rows);
}

// A sale of the other device in the main branch, as that device sends it: the figures of
// its header and what of them its own records make.
QVariantMap TestPulledFigures::sale(const QString& id, double qty, double total, double paid) const
{
    return fields({{QStringLiteral("sale_id"), id},
                   {QStringLiteral("branch_uuid"), QStringLiteral("uuid-main")},
                   {QStringLiteral("customer_id"), QStringLiteral("CUS00001")},
                   {QStringLiteral("customer_name"), QStringLiteral("Karim")},
                   {QStringLiteral("sale_date"), QStringLiteral("2026-12-01 10:00:00")},
                   {QStringLiteral("subtotal"), qty * 600},
                   {QStringLiteral("total"), total},
                   {QStringLiteral("paid"), paid},
                   {QStringLiteral("discount"), 0},
                   {QStringLiteral("lines"), QVariantList{phoneLine(qty, 600)}}});
}

QVariantMap TestPulledFigures::saleReturn(const QString& id, const QString& saleId, double qty, double totalOff,
                                          double paidOff) const
{
    QVariantMap line = phoneLine(qty, 600);
    line.insert(QStringLiteral("return_amount"), totalOff);
    return fields({{QStringLiteral("return_invoice"), id},
                   {QStringLiteral("sale_invoice"), saleId},
                   {QStringLiteral("branch_uuid"), QStringLiteral("uuid-main")},
                   {QStringLiteral("total_amount"), totalOff},
                   {QStringLiteral("refund_amount"), paidOff},
                   {QStringLiteral("sale_total_lowered"), totalOff},
                   {QStringLiteral("sale_paid_lowered"), paidOff},
                   {QStringLiteral("sale_tax_lowered"), 0},
                   {QStringLiteral("lines"), QVariantList{line}}});
}

double TestPulledFigures::figure(const QString& column, const QString& saleId) const
{
    return scalar(QStringLiteral("SELECT %1 FROM sales WHERE sale_id=?").arg(column), {saleId}).toDouble();
}

void TestPulledFigures::returnedSaleTakesAnotherDevicesCopy()
{
    QVERIFY2(pull(QStringLiteral("sales"), {sale(QStringLiteral("S-B-1"), 3, 1800, 1800)}),
             qPrintable(SyncManager::instance().lastSyncError()));
    QVERIFY2(pull(QStringLiteral("sale_returns"), {saleReturn(QStringLiteral("SR-B-1"), QStringLiteral("S-B-1"), 1, 600, 0)}),
             qPrintable(SyncManager::instance().lastSyncError()));
    QCOMPARE(figure(QStringLiteral("total"), QStringLiteral("S-B-1")), 1200.0);

    // The other device then changed the invoice's note and customer name: its copy is its
    // accepted change, applied whole here.
    QVariantMap changed = sale(QStringLiteral("S-B-1"), 3, 1200, 1800);
    changed.insert(QStringLiteral("notes"), QStringLiteral("delivered"));
    QVERIFY2(pull(QStringLiteral("sales"), {changed}), qPrintable(SyncManager::instance().lastSyncError()));
    QCOMPARE(scalar(QStringLiteral("SELECT notes FROM sales WHERE sale_id='S-B-1'")).toString(),
             QStringLiteral("delivered"));
    QCOMPARE(figure(QStringLiteral("total"), QStringLiteral("S-B-1")), 1200.0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sale_return_items WHERE return_invoice='SR-B-1'")), 1);
}

void TestPulledFigures::copySellingLessThanReturnedWaitsWithItsReason()
{
    QVERIFY(pull(QStringLiteral("sales"), {sale(QStringLiteral("S-B-2"), 3, 1800, 0)}));
    QVERIFY(pull(QStringLiteral("sale_returns"), {saleReturn(QStringLiteral("SR-B-2"), QStringLiteral("S-B-2"), 2, 1200, 0)}));
    // A copy that sells one where two came back cannot be applied as it stands.
    QVERIFY(!pull(QStringLiteral("sales"), {sale(QStringLiteral("S-B-2"), 1, 600, 0)}));
    const QString reason = SyncManager::instance().lastSyncError();
    QVERIFY2(reason.contains(QLatin1String("sells less of Phone X than has been returned"))
                 && reason.contains(QLatin1String("Delete that return")),
             qPrintable(reason));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sale_lines WHERE sale_id='S-B-2' AND qty=3")), 1);
    // Parked, it is kept with its reason and who can resolve it, where the list of waiting
    // records reads them; a record that only waits for another resolves itself.
    QVERIFY(PullQuarantine::park(DatabaseManager::instance().database(), QStringLiteral("biz1"),
                                 {{QStringLiteral("record_type"), QStringLiteral("sales")},
                                  {QStringLiteral("record_id"), QStringLiteral("S-B-2")},
                                  {QStringLiteral("payload"), sale(QStringLiteral("S-B-2"), 1, 600, 0)}},
                                 reason));
    QVERIFY(PullQuarantine::park(DatabaseManager::instance().database(), QStringLiteral("biz1"),
                                 {{QStringLiteral("record_type"), QStringLiteral("sale_returns")},
                                  {QStringLiteral("record_id"), QStringLiteral("SR-B-9")}},
                                 QStringLiteral("The sale return SR-B-9 is waiting for its sale S-B-9 to arrive; will retry.")));
    QCOMPARE(scalar(QStringLiteral("SELECT resolved_by FROM sync_pull_quarantine WHERE record_id='SR-B-9'")).toString(),
             QStringLiteral("sync"));
    QCOMPARE(scalar(QStringLiteral("SELECT resolved_by FROM sync_pull_quarantine WHERE record_id='S-B-2'")).toString(),
             QStringLiteral("owner"));
    QVERIFY(scalar(QStringLiteral("SELECT error FROM sync_pull_quarantine WHERE record_id='S-B-2'"))
                .toString()
                .contains(QLatin1String("Delete that return")));
}

// The other device's copy still names a serial that came back: the unit stays in stock.
void TestPulledFigures::returnedSerialStaysInStock()
{
    QString err;
    const int tracked = DatabaseManager::instance().addItem(fields({{QStringLiteral("name"), QStringLiteral("Phone S")},
                                                                    {QStringLiteral("sku"), QStringLiteral("PHS-1")},
                                                                    {QStringLiteral("sale_price"), 600},
                                                                    {QStringLiteral("track_serial"), 1}}),
                                                            {}, &err);
    QVERIFY2(tracked > 0, qPrintable(err));
    QVariantMap line = phoneLine(2, 600);
    line.insert(QStringLiteral("sku"), QStringLiteral("PHS-1"));
    line.insert(QStringLiteral("item_name"), QStringLiteral("Phone S"));
    line.insert(QStringLiteral("serial_no"), QStringLiteral("IMEI-1,IMEI-2"));
    QVariantMap copy = sale(QStringLiteral("S-B-4"), 2, 1200, 0);
    copy.insert(QStringLiteral("lines"), QVariantList{line});
    QVERIFY2(pull(QStringLiteral("sales"), {copy}), qPrintable(SyncManager::instance().lastSyncError()));
    QVariantMap back = saleReturn(QStringLiteral("SR-B-4"), QStringLiteral("S-B-4"), 1, 600, 0);
    QVariantMap backLine = line;
    backLine.insert(QStringLiteral("qty"), 1);
    backLine.insert(QStringLiteral("serial_no"), QStringLiteral("IMEI-1"));
    back.insert(QStringLiteral("lines"), QVariantList{backLine});
    QVERIFY2(pull(QStringLiteral("sale_returns"), {back}), qPrintable(SyncManager::instance().lastSyncError()));
    // The unit is back in stock (its serial's state travels with the product).
    QVERIFY(exec(QStringLiteral("UPDATE item_serials SET status='In Stock', ref_note=NULL WHERE serial_no='IMEI-1'")));

    copy.insert(QStringLiteral("notes"), QStringLiteral("one came back"));
    copy.insert(QStringLiteral("total"), 600);
    QVERIFY2(pull(QStringLiteral("sales"), {copy}), qPrintable(SyncManager::instance().lastSyncError()));
    QCOMPARE(scalar(QStringLiteral("SELECT status FROM item_serials WHERE serial_no='IMEI-1'")).toString(),
             QStringLiteral("In Stock"));
    QCOMPARE(scalar(QStringLiteral("SELECT status FROM item_serials WHERE serial_no='IMEI-2'")).toString(),
             QStringLiteral("Sold"));
}

void TestPulledFigures::purchaseUnderAnRmaTakesAnotherDevicesCopy()
{
    const auto purchase = [](const QString& notes) {
        return fields({{QStringLiteral("purchase_id"), QStringLiteral("P-B-1")},
                       {QStringLiteral("branch_uuid"), QStringLiteral("uuid-main")},
                       {QStringLiteral("supplier_id"), QStringLiteral("SUP-1")},
                       {QStringLiteral("supplier_name"), QStringLiteral("Acme")},
                       {QStringLiteral("purchase_date"), QStringLiteral("2026-12-01")},
                       {QStringLiteral("total"), 1200},
                       {QStringLiteral("paid"), 0},
                       {QStringLiteral("notes"), notes},
                       {QStringLiteral("lines"),
                        QVariantList{fields({{QStringLiteral("item_id"), 888},
                                             {QStringLiteral("sku"), QStringLiteral("PHX-1")},
                                             {QStringLiteral("item_name"), QStringLiteral("Phone X")},
                                             {QStringLiteral("qty"), 3},
                                             {QStringLiteral("unit_cost"), 400},
                                             {QStringLiteral("line_total"), 1200}})}}});
    };
    QVERIFY2(pull(QStringLiteral("purchases"), {purchase(QString())}), qPrintable(SyncManager::instance().lastSyncError()));
    QVERIFY(exec(QStringLiteral("INSERT INTO rma_records (purchase_id) VALUES ('P-B-1')")));
    QVERIFY2(pull(QStringLiteral("purchases"), {purchase(QStringLiteral("invoice checked"))}),
             qPrintable(SyncManager::instance().lastSyncError()));
    QCOMPARE(scalar(QStringLiteral("SELECT notes FROM purchases WHERE purchase_id='P-B-1'")).toString(),
             QStringLiteral("invoice checked"));
}

void TestPulledFigures::collectionsOnBothDevicesAddUp_data()
{
    QTest::addColumn<bool>("headerFirst");
    QTest::addColumn<bool>("lookingElsewhere");
    QTest::newRow("the other device's header before its records") << true << false;
    QTest::newRow("its records before its header") << false << false;
    // The sale goes again as made, in its branch, whatever branch the window shows.
    QTest::newRow("sent again while the window shows another branch") << true << true;
}

// The day of the issue: a credit sale of 1,800 made on B with 1,000 paid; A collects 200;
// B, offline, takes 480 back and collects 100. Both hold every record: paid 1,300,
// total 1,320, due 20, whichever header the server kept.
void TestPulledFigures::collectionsOnBothDevicesAddUp()
{
    QFETCH(bool, headerFirst);
    QFETCH(bool, lookingElsewhere);
    DatabaseManager& dm = DatabaseManager::instance();
    QVariantMap made = sale(QStringLiteral("S-B-7"), 3, 1800, 1000);
    made.insert(QStringLiteral("figures_posted"), 1000);
    made.insert(QStringLiteral("figures_records"), 1);
    made.insert(QStringLiteral("figures_returned_total"), 0);
    made.insert(QStringLiteral("figures_returned_paid"), 0);
    QVERIFY2(pull(QStringLiteral("account_transactions"), {posting(QStringLiteral("atx_b0"), QStringLiteral("S-B-7"), 1000)}),
             qPrintable(SyncManager::instance().lastSyncError()));
    QVERIFY2(pull(QStringLiteral("sales"), {made}), qPrintable(SyncManager::instance().lastSyncError()));
    QCOMPARE(figure(QStringLiteral("paid"), QStringLiteral("S-B-7")), 1000.0);

    // A collects 200 here.
    QString err;
    QVERIFY2(dm.collectSaleDue(QStringLiteral("S-B-7"), 200, QStringLiteral("Cash"), &err, 0, m_account), qPrintable(err));
    QCOMPARE(figure(QStringLiteral("paid"), QStringLiteral("S-B-7")), 1200.0);
    // ... and has sent it, so B's copies are applied here.
    QVERIFY(exec(QStringLiteral("DELETE FROM sync_outbox WHERE record_id='S-B-7'")));

    // B's copy after its return and its own collection: 1,320 / 1,100 by B's records.
    QVariantMap onB = sale(QStringLiteral("S-B-7"), 3, 1320, 1100);
    onB.insert(QStringLiteral("figures_posted"), 1100);
    onB.insert(QStringLiteral("figures_records"), 3);
    onB.insert(QStringLiteral("figures_returned_total"), 480);
    onB.insert(QStringLiteral("figures_returned_paid"), 0);
    const QVariantMap ret = saleReturn(QStringLiteral("SR-B-7"), QStringLiteral("S-B-7"), 1, 480, 0);
    const QVariantMap collected = posting(QStringLiteral("atx_b1"), QStringLiteral("S-B-7-DUE"), 100);
    if (headerFirst) {
        QVERIFY2(pull(QStringLiteral("sales"), {onB}), qPrintable(SyncManager::instance().lastSyncError()));
        // Short of B's return and collection, the sale shows what the records here make: the
        // copy's 1,100 is not added to, nor taken for, its paid amount.
        QCOMPARE(figure(QStringLiteral("paid"), QStringLiteral("S-B-7")), 1200.0);
        QCOMPARE(figure(QStringLiteral("total"), QStringLiteral("S-B-7")), 1800.0);
    }
    QVERIFY2(pull(QStringLiteral("sale_returns"), {ret}), qPrintable(SyncManager::instance().lastSyncError()));
    if (headerFirst)
        QCOMPARE(figure(QStringLiteral("total - paid"), QStringLiteral("S-B-7")), 120.0);
    QVERIFY2(pull(QStringLiteral("account_transactions"), {collected}), qPrintable(SyncManager::instance().lastSyncError()));
    if (!headerFirst)
        QVERIFY2(pull(QStringLiteral("sales"), {onB}), qPrintable(SyncManager::instance().lastSyncError()));

    QCOMPARE(figure(QStringLiteral("total"), QStringLiteral("S-B-7")), 1320.0);
    QCOMPARE(figure(QStringLiteral("paid"), QStringLiteral("S-B-7")), 1300.0);
    QCOMPARE(figure(QStringLiteral("total - paid - COALESCE(due_discount,0)"), QStringLiteral("S-B-7")), 20.0);
    // Pulled again, nothing moves.
    QVERIFY(pull(QStringLiteral("account_transactions"), {collected}));
    QVERIFY(pull(QStringLiteral("sales"), {onB}));
    QCOMPARE(figure(QStringLiteral("paid"), QStringLiteral("S-B-7")), 1300.0);

    // The server's copy says 1,100: this device sends the sale again, with the sums of
    // its records, so the copy B reads next comes to the same figures there.
    if (lookingElsewhere)
        QVERIFY(BranchContext::instance().setCurrentBranch(m_biz.secondBranch));
    const int resent = PulledFigures::queueMerged();
    QVERIFY(BranchContext::instance().setCurrentBranch(m_biz.mainBranch));
    QVERIFY(resent >= 1);
    const QString payload = scalar(QStringLiteral("SELECT payload FROM sync_outbox WHERE record_type='sale' AND "
                                                  "record_id='S-B-7' AND status IN ('pending','failed') "
                                                  "ORDER BY id DESC LIMIT 1"))
                                .toString();
    QVERIFY2(payload.contains(QLatin1String("\"figures_posted\":1300")), qPrintable(payload));
    QVERIFY2(payload.contains(QLatin1String("\"paid\":1300")), qPrintable(payload));

    // A copy from a device that counted more records than this one is applied by the same
    // rule and never answered with this device's figures: no two devices send one sale
    // back and forth.
    QVERIFY(exec(QStringLiteral("DELETE FROM sync_outbox WHERE record_id='S-B-7'")));
    QVariantMap ahead = onB;
    ahead.insert(QStringLiteral("paid"), 1250);
    ahead.insert(QStringLiteral("figures_posted"), 1250);
    ahead.insert(QStringLiteral("figures_records"), 9);
    QVERIFY2(pull(QStringLiteral("sales"), {ahead}), qPrintable(SyncManager::instance().lastSyncError()));
    QCOMPARE(figure(QStringLiteral("paid"), QStringLiteral("S-B-7")), 1300.0);
    QCOMPARE(PulledFigures::queueMerged(), 0);
}

void TestPulledFigures::copyWithoutSumsIsTakenAsSent()
{
    QVERIFY(pull(QStringLiteral("sales"), {sale(QStringLiteral("S-B-9"), 1, 600, 100)}));
    QVERIFY(pull(QStringLiteral("sales"), {sale(QStringLiteral("S-B-9"), 1, 600, 250)}));
    QCOMPARE(figure(QStringLiteral("paid"), QStringLiteral("S-B-9")), 250.0);
}

// A purchase of 1,200 made on B with 400 paid; A pays the supplier 300 of the due; B,
// offline, pays 200: both hold 900 paid, 300 owed.
void TestPulledFigures::purchasePaidOnBothDevicesAddsUp()
{
    const auto purchase = [](double paid, double posted) {
        return fields({{QStringLiteral("purchase_id"), QStringLiteral("P-B-5")},
                       {QStringLiteral("branch_uuid"), QStringLiteral("uuid-main")},
                       {QStringLiteral("supplier_id"), QStringLiteral("SUP-1")},
                       {QStringLiteral("supplier_name"), QStringLiteral("Acme")},
                       {QStringLiteral("purchase_date"), QStringLiteral("2026-12-01")},
                       {QStringLiteral("total"), 1200},
                       {QStringLiteral("paid"), paid},
                       {QStringLiteral("figures_posted"), posted},
                       {QStringLiteral("figures_records"), 1},
                       {QStringLiteral("figures_returned_total"), 0},
                       {QStringLiteral("figures_returned_paid"), 0},
                       {QStringLiteral("lines"),
                        QVariantList{fields({{QStringLiteral("item_id"), 888},
                                             {QStringLiteral("sku"), QStringLiteral("PHX-1")},
                                             {QStringLiteral("item_name"), QStringLiteral("Phone X")},
                                             {QStringLiteral("qty"), 3},
                                             {QStringLiteral("unit_cost"), 400},
                                             {QStringLiteral("line_total"), 1200}})}}});
    };
    const auto paidOut = [](const QString& id, const QString& reference, double amount) {
        QVariantMap p = posting(id, reference, 0, amount);
        p.insert(QStringLiteral("type"), QStringLiteral("Purchase"));
        return p;
    };
    QVERIFY(pull(QStringLiteral("account_transactions"), {paidOut(QStringLiteral("atx_p0"), QStringLiteral("P-B-5"), 400)}));
    QVERIFY2(pull(QStringLiteral("purchases"), {purchase(400, 400)}), qPrintable(SyncManager::instance().lastSyncError()));
    QCOMPARE(scalar(QStringLiteral("SELECT paid FROM purchases WHERE purchase_id='P-B-5'")).toDouble(), 400.0);
    // A's payment of 300 reaches the file, then B's copy stating 600 of its own records and
    // B's payment of 200.
    QVERIFY(pull(QStringLiteral("account_transactions"), {paidOut(QStringLiteral("atx_a1"), QStringLiteral("P-B-5-DUE"), 300)}));
    QCOMPARE(scalar(QStringLiteral("SELECT paid FROM purchases WHERE purchase_id='P-B-5'")).toDouble(), 700.0);
    QVERIFY2(pull(QStringLiteral("purchases"), {purchase(600, 600)}), qPrintable(SyncManager::instance().lastSyncError()));
    QVERIFY(pull(QStringLiteral("account_transactions"), {paidOut(QStringLiteral("atx_b2"), QStringLiteral("P-B-5-DUE"), 200)}));
    QCOMPARE(scalar(QStringLiteral("SELECT paid FROM purchases WHERE purchase_id='P-B-5'")).toDouble(), 900.0);
}

// A sale of 600 made on B; A collects 300 and lets 100 go, B (offline) collects 100 and
// lets 50 go. The discounts travel as records of their own: both hold 400 paid, 150 let
// go, 50 owed, whichever header came last.
void TestPulledFigures::discountsOnBothDevicesAddUp()
{
    DatabaseManager& dm = DatabaseManager::instance();
    QVariantMap made = sale(QStringLiteral("S-B-8"), 1, 600, 0);
    made.insert(QStringLiteral("due_discount"), 0);
    DocumentFigures::writeSaleSums(made, {});
    QVERIFY2(pull(QStringLiteral("sales"), {made}), qPrintable(SyncManager::instance().lastSyncError()));
    QString err;
    QVERIFY2(dm.collectSaleDue(QStringLiteral("S-B-8"), 300, QStringLiteral("Cash"), &err, 100, m_account), qPrintable(err));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM due_settlements WHERE document_id='S-B-8' AND discount_part=100")), 1);
    QVERIFY(exec(QStringLiteral("DELETE FROM sync_outbox WHERE record_id='S-B-8'")));

    // B's copy after its own collection, its posting and its discount's record.
    QVariantMap onB = made;
    onB.insert(QStringLiteral("paid"), 100);
    onB.insert(QStringLiteral("due_discount"), 50);
    DocumentFigures::SaleSums sums;
    sums.posted = 100;
    sums.settledDiscount = 50;
    sums.records = 2;
    DocumentFigures::writeSaleSums(onB, sums);
    QVERIFY2(pull(QStringLiteral("sales"), {onB}), qPrintable(SyncManager::instance().lastSyncError()));
    QVERIFY2(pull(QStringLiteral("account_transactions"), {posting(QStringLiteral("atx_b8"), QStringLiteral("S-B-8-DUE"), 100)}),
             qPrintable(SyncManager::instance().lastSyncError()));
    QString why;
    QVERIFY2(ExtrasSync::applyRemote(QStringLiteral("due_settlements"), QStringLiteral("settle-b-8"),
                                     fields({{QStringLiteral("branch_uuid"), QStringLiteral("uuid-main")},
                                             {QStringLiteral("document_type"), QStringLiteral("sale")},
                                             {QStringLiteral("document_id"), QStringLiteral("S-B-8")},
                                             {QStringLiteral("paid_part"), 0},
                                             {QStringLiteral("discount_part"), 50},
                                             {QStringLiteral("advance_part"), 0},
                                             {QStringLiteral("source"), QStringLiteral("collection")}}),
                                     &why),
             qPrintable(why));
    QCOMPARE(figure(QStringLiteral("paid"), QStringLiteral("S-B-8")), 400.0);
    QCOMPARE(figure(QStringLiteral("due_discount"), QStringLiteral("S-B-8")), 150.0);
    QCOMPARE(figure(QStringLiteral("total - paid - due_discount"), QStringLiteral("S-B-8")), 50.0);
    // The same record again moves nothing; B's header again moves nothing.
    QVERIFY(ExtrasSync::applyRemote(QStringLiteral("due_settlements"), QStringLiteral("settle-b-8"),
                                    fields({{QStringLiteral("branch_uuid"), QStringLiteral("uuid-main")},
                                            {QStringLiteral("document_type"), QStringLiteral("sale")},
                                            {QStringLiteral("document_id"), QStringLiteral("S-B-8")},
                                            {QStringLiteral("discount_part"), 50}}),
                                    &why));
    QVERIFY(pull(QStringLiteral("sales"), {onB}));
    QCOMPARE(figure(QStringLiteral("due_discount"), QStringLiteral("S-B-8")), 150.0);
    QCOMPARE(figure(QStringLiteral("paid"), QStringLiteral("S-B-8")), 400.0);
    // Withdrawn on B, it comes off here too.
    QVERIFY2(ExtrasSync::applyRemoteDelete(QStringLiteral("due_settlements"), QStringLiteral("settle-b-8"), &why),
             qPrintable(why));
    QCOMPARE(figure(QStringLiteral("due_discount"), QStringLiteral("S-B-8")), 100.0);
}

void TestPulledFigures::installmentPaidOnBothDevicesAddsUp_data()
{
    QTest::addColumn<bool>("copiesLast");
    QTest::newRow("the other device's copies after its payment") << true;
    QTest::newRow("its copies before its payment") << false;
}

// A contract of B's; A collects 200 here and B, offline, 250: both end with 450 paid,
// whatever copy of the contract and of its first installment came last, and B's reversal
// of its payment takes exactly its 250 off again.
void TestPulledFigures::installmentPaidOnBothDevicesAddsUp()
{
    QFETCH(bool, copiesLast);
    DatabaseManager& dm = DatabaseManager::instance();
    const auto contract = [](double paid) {
        return fields({{QStringLiteral("contract_id"), QStringLiteral("IC-B-1")},
                       {QStringLiteral("contract_no"), QStringLiteral("IC-B-1")},
                       {QStringLiteral("customer_id"), QStringLiteral("CUS00001")},
                       {QStringLiteral("customer_name"), QStringLiteral("Karim")},
                       {QStringLiteral("financed_principal"), 1500},
                       {QStringLiteral("total_obligation"), 1500},
                       {QStringLiteral("installment_count"), 3},
                       {QStringLiteral("amount_paid"), paid},
                       {QStringLiteral("outstanding"), 1500 - paid},
                       {QStringLiteral("status"), QStringLiteral("Active")},
                       {QStringLiteral("branch_uuid"), QStringLiteral("uuid-main")}});
    };
    const auto installment = [](int n, double paid) {
        return fields({{QStringLiteral("schedule_id"), QStringLiteral("IS-B-%1").arg(n)},
                       {QStringLiteral("contract_id"), QStringLiteral("IC-B-1")},
                       {QStringLiteral("sequence_no"), n},
                       {QStringLiteral("due_date"), QDate::currentDate().addMonths(n).toString(Qt::ISODate)},
                       {QStringLiteral("amount_due"), 500},
                       {QStringLiteral("principal_due"), 500},
                       {QStringLiteral("amount_paid"), paid},
                       {QStringLiteral("status"), paid > 0 ? QStringLiteral("Partial") : QStringLiteral("Pending")},
                       {QStringLiteral("branch_uuid"), QStringLiteral("uuid-main")}});
    };
    QVERIFY2(pull(QStringLiteral("installment_contracts"), {contract(0)}), qPrintable(SyncManager::instance().lastSyncError()));
    QVERIFY2(pull(QStringLiteral("installment_schedule"), {installment(1, 0), installment(2, 0), installment(3, 0)}),
             qPrintable(SyncManager::instance().lastSyncError()));
    QString err;
    QVERIFY2(dm.collectInstallmentPayment(QStringLiteral("IC-B-1"), 200, QStringLiteral("Cash"), m_account, QString(),
                                          QString(), &err, nullptr, QStringLiteral("collect-a-1")),
             qPrintable(err));
    QCOMPARE(scalar(QStringLiteral("SELECT amount_paid FROM installment_contracts WHERE contract_id='IC-B-1'")).toDouble(),
             200.0);
    QVERIFY(exec(QStringLiteral("DELETE FROM sync_outbox")));

    QVariantMap payment = fields({{QStringLiteral("payment_id"), QStringLiteral("IP-B-1")},
                                  {QStringLiteral("contract_id"), QStringLiteral("IC-B-1")},
                                  {QStringLiteral("receipt_no"), QStringLiteral("RCPT-B-1")},
                                  {QStringLiteral("payment_date"), QStringLiteral("2026-12-01 11:00:00")},
                                  {QStringLiteral("amount"), 250},
                                  {QStringLiteral("status"), QStringLiteral("Posted")},
                                  {QStringLiteral("branch_uuid"), QStringLiteral("uuid-main")}});
    const QVariantMap allocation = fields({{QStringLiteral("allocation_id"), QStringLiteral("IPA-IP-B-1-IS-B-1")},
                                           {QStringLiteral("payment_id"), QStringLiteral("IP-B-1")},
                                           {QStringLiteral("schedule_id"), QStringLiteral("IS-B-1")},
                                           {QStringLiteral("amount"), 250},
                                           {QStringLiteral("branch_uuid"), QStringLiteral("uuid-main")}});
    const auto copies = [&] {
        QVERIFY2(pull(QStringLiteral("installment_schedule"), {installment(1, 250)}),
                 qPrintable(SyncManager::instance().lastSyncError()));
        QVERIFY2(pull(QStringLiteral("installment_contracts"), {contract(250)}),
                 qPrintable(SyncManager::instance().lastSyncError()));
    };
    if (!copiesLast)
        copies();
    QVERIFY2(pull(QStringLiteral("installment_payments"), {payment}), qPrintable(SyncManager::instance().lastSyncError()));
    QVERIFY2(pull(QStringLiteral("installment_payment_allocations"), {allocation}),
             qPrintable(SyncManager::instance().lastSyncError()));
    if (copiesLast)
        copies();
    QCOMPARE(scalar(QStringLiteral("SELECT amount_paid FROM installment_contracts WHERE contract_id='IC-B-1'")).toDouble(),
             450.0);
    QCOMPARE(scalar(QStringLiteral("SELECT outstanding FROM installment_contracts WHERE contract_id='IC-B-1'")).toDouble(),
             1050.0);
    QCOMPARE(scalar(QStringLiteral("SELECT amount_paid || ' ' || status FROM installment_schedule WHERE schedule_id='IS-B-1'"))
                 .toString(),
             QStringLiteral("450.0 Partial"));

    // B reverses its payment: its record says so, and only its share comes off.
    payment.insert(QStringLiteral("status"), QStringLiteral("Reversed"));
    QVERIFY2(pull(QStringLiteral("installment_payments"), {payment}), qPrintable(SyncManager::instance().lastSyncError()));
    QVERIFY(pull(QStringLiteral("installment_contracts"), {contract(0)}));
    QCOMPARE(scalar(QStringLiteral("SELECT amount_paid FROM installment_contracts WHERE contract_id='IC-B-1'")).toDouble(),
             200.0);
    QCOMPARE(scalar(QStringLiteral("SELECT amount_paid FROM installment_schedule WHERE schedule_id='IS-B-1'")).toDouble(),
             200.0);
}

void TestPulledFigures::aCopyResentWithoutTheEditRightMovesNoFigure_data()
{
    QTest::addColumn<QString>("figure");
    QTest::addColumn<double>("value");
    QTest::newRow("paid 1,000") << QStringLiteral("paid") << 1000.0;
    QTest::newRow("total 1") << QStringLiteral("total") << 1.0;
}

// A waiter (who may make sales, not edit them) sends the owner's sale of 1,200 paid 200 back
// stating another figure: the server keeps the copy for its derived figures only, and what it
// then serves moves nothing here: the base stays the owner's, the paid amount its postings'.
void TestPulledFigures::aCopyResentWithoutTheEditRightMovesNoFigure()
{
    QFETCH(QString, figure);
    QFETCH(double, value);
    QVariantMap made = sale(QStringLiteral("S-W-1"), 2, 1200, 200);
    made.insert(QStringLiteral("base_total"), 1200);
    made.insert(QStringLiteral("base_tax"), 0);
    made.insert(QStringLiteral("figures_posted"), 200);
    made.insert(QStringLiteral("figures_records"), 1);
    QVERIFY2(pull(QStringLiteral("account_transactions"), {posting(QStringLiteral("atx_w0"), QStringLiteral("S-W-1"), 200)}),
             qPrintable(SyncManager::instance().lastSyncError()));
    QVERIFY2(pull(QStringLiteral("sales"), {made}), qPrintable(SyncManager::instance().lastSyncError()));
    QCOMPARE(this->figure(QStringLiteral("total"), QStringLiteral("S-W-1")), 1200.0);
    QCOMPARE(this->figure(QStringLiteral("paid"), QStringLiteral("S-W-1")), 200.0);

    RecordRights::RecordWrite write;
    write.recordType = QStringLiteral("sale");
    write.recordId = QStringLiteral("S-W-1");
    write.exists = true;
    write.stored = QJsonObject::fromVariantMap(made);
    QVariantMap resent = made;
    resent.insert(figure, value);
    write.written = QJsonObject::fromVariantMap(resent);
    const RecordRights::Keys waiter({QStringLiteral("sales.view"), QStringLiteral("sales.create")}, false);
    QVERIFY(RecordRights::refusalFor(write, waiter).isEmpty());
    const QVariantMap served = RecordRights::keptRecord(write, waiter).toVariantMap();
    QCOMPARE(served.value(QStringLiteral("base_total")).toDouble(), 1200.0);

    QVERIFY(exec(QStringLiteral("DELETE FROM sync_outbox")));
    QVERIFY2(pull(QStringLiteral("sales"), {served}), qPrintable(SyncManager::instance().lastSyncError()));
    QCOMPARE(this->figure(QStringLiteral("total"), QStringLiteral("S-W-1")), 1200.0);
    QCOMPARE(this->figure(QStringLiteral("paid"), QStringLiteral("S-W-1")), 200.0);
}

// A device of the last release deleted its sale S-B-9 (the settlement of its order's advance
// left in place, as that version left it) and gave the number again to a new sale of another
// customer. Here the deleted sale's settlement and the return made here before the deletion
// arrived stay the deleted sale's: the new sale owes its own total, and only the records made
// for it count on it, also those that arrive after it.
void TestPulledFigures::aNumberGivenAgainCountsNoRecordOfTheDeletedSale()
{
    const auto settlement = [](double paid, double discount, double advance, const QString& madeAt) {
        return fields({{QStringLiteral("branch_uuid"), QStringLiteral("uuid-main")},
                       {QStringLiteral("document_type"), QStringLiteral("sale")},
                       {QStringLiteral("document_id"), QStringLiteral("S-B-9")},
                       {QStringLiteral("paid_part"), paid},
                       {QStringLiteral("discount_part"), discount},
                       {QStringLiteral("advance_part"), advance},
                       {QStringLiteral("source"), QStringLiteral("order_advance")},
                       {QStringLiteral("created_at"), madeAt}});
    };
    QVariantMap first = sale(QStringLiteral("S-B-9"), 3, 1800, 0);
    first.insert(QStringLiteral("created_at"), QStringLiteral("2026-12-01 10:00:00"));
    QVERIFY2(pull(QStringLiteral("sales"), {first}), qPrintable(SyncManager::instance().lastSyncError()));
    QString why;
    QVERIFY2(ExtrasSync::applyRemote(QStringLiteral("due_settlements"), QStringLiteral("adv-old"),
                                     settlement(300, 0, 300, QStringLiteral("2026-12-01 10:00:00")), &why),
             qPrintable(why));
    QVERIFY2(pull(QStringLiteral("sale_returns"), {saleReturn(QStringLiteral("SR-A-9"), QStringLiteral("S-B-9"), 1, 600, 0)}),
             qPrintable(SyncManager::instance().lastSyncError()));
    QCOMPARE(figure(QStringLiteral("total"), QStringLiteral("S-B-9")), 1200.0);
    QCOMPARE(figure(QStringLiteral("paid"), QStringLiteral("S-B-9")), 300.0);

    // The deletion arrives and is applied as the pull applies one: the rows go.
    QVERIFY(exec(QStringLiteral("DELETE FROM sale_lines WHERE sale_id='S-B-9'")));
    QVERIFY(exec(QStringLiteral("DELETE FROM sales WHERE sale_id='S-B-9'")));

    // The number again: Rahim's sale of two on credit, made the next day.
    QVariantMap again = sale(QStringLiteral("S-B-9"), 2, 1200, 0);
    again.insert(QStringLiteral("customer_id"), QStringLiteral("CUS00002"));
    again.insert(QStringLiteral("customer_name"), QStringLiteral("Rahim"));
    again.insert(QStringLiteral("created_at"), QStringLiteral("2026-12-02 09:00:00"));
    QVERIFY2(pull(QStringLiteral("sales"), {again}), qPrintable(SyncManager::instance().lastSyncError()));
    QCOMPARE(figure(QStringLiteral("total"), QStringLiteral("S-B-9")), 1200.0);
    QCOMPARE(figure(QStringLiteral("paid"), QStringLiteral("S-B-9")), 0.0);
    QCOMPARE(figure(QStringLiteral("advance_applied"), QStringLiteral("S-B-9")), 0.0);

    // Late records: one more of the deleted sale (made before the new one was), then the new
    // sale's own collection with a discount and its posting.
    QVERIFY2(ExtrasSync::applyRemote(QStringLiteral("due_settlements"), QStringLiteral("adv-old-2"),
                                     settlement(100, 0, 100, QStringLiteral("2026-12-01 18:00:00")), &why),
             qPrintable(why));
    QVariantMap own = settlement(0, 100, 0, QStringLiteral("2026-12-02 11:00:00"));
    own.insert(QStringLiteral("source"), QStringLiteral("collection"));
    QVERIFY2(ExtrasSync::applyRemote(QStringLiteral("due_settlements"), QStringLiteral("disc-new"), own, &why),
             qPrintable(why));
    QVERIFY2(pull(QStringLiteral("account_transactions"),
                  {posting(QStringLiteral("atx_b9"), QStringLiteral("S-B-9-DUE"), 200)}),
             qPrintable(SyncManager::instance().lastSyncError()));
    QCOMPARE(figure(QStringLiteral("total"), QStringLiteral("S-B-9")), 1200.0);
    QCOMPARE(figure(QStringLiteral("paid"), QStringLiteral("S-B-9")), 200.0);
    QCOMPARE(figure(QStringLiteral("due_discount"), QStringLiteral("S-B-9")), 100.0);
    QCOMPARE(figure(QStringLiteral("advance_applied"), QStringLiteral("S-B-9")), 0.0);
}

void TestPulledFigures::aPulledReturnKeepsTheVatItsLineCarried_data()
{
    QTest::addColumn<bool>("keepsLineVat");
    QTest::addColumn<double>("totalOff");
    QTest::addColumn<double>("taxOff");
    QTest::newRow("a device that keeps a returned line's VAT") << true << 630.0 << 30.0;
    QTest::newRow("a device of an older version") << false << 600.0 << 28.57;
}

// Two phones at 600 with 60 of VAT on another device; one came back there. The return is
// read here as its device made it: what it took off the sale, and on its line the goods'
// value and the VAT apart (none kept by an older version, whose line is its value alone).
void TestPulledFigures::aPulledReturnKeepsTheVatItsLineCarried()
{
    QFETCH(bool, keepsLineVat);
    QFETCH(double, totalOff);
    QFETCH(double, taxOff);
    QVariantMap taxed = sale(QStringLiteral("S-B-12"), 2, 1260, 0);
    taxed.insert(QStringLiteral("tax"), 60);
    QVERIFY2(pull(QStringLiteral("sales"), {taxed}), qPrintable(SyncManager::instance().lastSyncError()));
    QVariantMap back = saleReturn(QStringLiteral("SR-B-12"), QStringLiteral("S-B-12"), 1, totalOff, 0);
    back.insert(QStringLiteral("sale_tax_lowered"), taxOff);
    QVariantMap line = phoneLine(1, 600);
    line.insert(QStringLiteral("return_amount"), 600);
    if (keepsLineVat)
        line.insert(QStringLiteral("tax_amount"), 30);
    back.insert(QStringLiteral("lines"), QVariantList{line});
    QVERIFY2(pull(QStringLiteral("sale_returns"), {back}), qPrintable(SyncManager::instance().lastSyncError()));

    QCOMPARE(figure(QStringLiteral("total"), QStringLiteral("S-B-12")), 1260 - totalOff);
    QCOMPARE(figure(QStringLiteral("tax"), QStringLiteral("S-B-12")), 60 - taxOff);
    QCOMPARE(scalar(QStringLiteral("SELECT return_amount FROM sale_return_items WHERE return_invoice='SR-B-12'")).toDouble(),
             600.0);
    const QVariant kept = scalar(QStringLiteral("SELECT tax_amount FROM sale_return_items WHERE return_invoice='SR-B-12'"));
    QVERIFY(kept.isValid());
    QCOMPARE(kept.isNull(), !keepsLineVat);
    if (keepsLineVat)
        QCOMPARE(kept.toDouble(), 30.0);
}

ORVANE_TEST_GUILESS_MAIN(TestPulledFigures)
#include "tst_pulledfigures.moc"
