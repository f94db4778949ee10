// Pulled documents, money, HR and repair records applied through the pull frame: another
// device's records are created here under their own identities, a re-pull writes nothing
// twice, local records are adopted rather than duplicated, un-pushed local edits survive,
// and what cannot be matched yet is parked instead of written with the sender's ids.

#include "support/statementcounter.h"
#include "support/testenvironment.h"
#include "support/testmain.h"
#include "sync/hrtombstones.h"
#include "sync/pullapply_documents.h"
#include "sync/pullapply_support.h"
#include "sync/pullframe.h"
#include "sync/syncmanager.h"
#include "syncfixture.h"

#include <memory>

using namespace SyncFixture;

namespace {

// Feeds hand-built rows of another device into SyncManager's pull and reads the resulting tables
// back with plain SQL. Before each test, init() builds a new environment with two branches, the
// document appliers and one product whose local id lands in m_phone; cleanup() takes the appliers
// out again and drops the environment. The rows name branches by uuid and products by SKU or name,
// and carry sender row numbers that must not be believed here. An unchanged re-pull is proved by
// comparing changes() before and after it, a refusal by a false result, the text of
// lastSyncError() and a row count.
QVariantMap map(std::initializer_list<std::pair<QString, QVariant>> pairs)
{
    // insert() replaces the value of a key that is already there, so a key listed twice keeps its
    // last value. The tests use the same replacement to turn a finished row into a changed copy of
    // itself.
    QVariantMap m;
    for (const auto& p : pairs)
        m.insert(p.first, p.second);
    return m;
}

} // namespace

// Qt Test runs the private slots as tests, with init() before and cleanup() after each one. A test
// with a _data() partner gets that pair around each of its data rows, so pendingLocalEditSurvives
// runs with six separate environments and no case sees the rows of another.
class TestPullApplyDocuments : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void saleArrivesUnderItsNumberAndRepullWritesNothing();
    // Qt Test finds the data function by its name, the test's name plus "_data". The two must be
    // renamed together, or the test runs without its rows and QFETCH has nothing to fetch.
    void pendingLocalEditSurvives_data();
    void pendingLocalEditSurvives();
    void purchaseTakesTheSupplierByIdOrPhoneNeverByName();
    void expenseKeepsItsBranchAndIsNotAdoptedByNumber();
    void assetBringsItsMaintenance();
    void expenseWaitsForItsAccountAndComesInWhole();
    void saleWithoutLinesOrUnknownProductIsParked();
    void lineWithoutSkuFindsItsPlaceholderAgain_data();
    void lineWithoutSkuFindsItsPlaceholderAgain();
    void quotationKeepsLinesItWasNotSent();
    void quotationLineFailureLeavesTheStoredCopy();
    void accountTransactionAdoption_data();
    void accountTransactionAdoption();
    void unchangedPostingIsNotWrittenAgain();
    void accountFallbackStaysInItsBranch();
    void untaggedAccountKeepsItsBranchAndBalance();
    void moneyRowsAddNoColumnsWhileApplied();
    void attendancePulledTwiceLeavesOneRow();
    void payrollItemWithoutItsPayrollIsParked();
    void advanceLineNamesTheAdvanceHere();
    void orphanReturnIsParkedUntilItsSaleArrives();
    void pulledReturnKeepsTheLineItNames();
    void pulledWalkInSaleInBanglaIsTheWalkIn();
    void installmentRowsStayWithTheirContractsBranch();
    void installmentRowsLeaveTheSendersAccountsBehind();
    void deletedEmployeesRowsStayDeleted();
    void stockAdjustmentLinesReplacedOnce();
    void expiryExchangeWritesOnlyKnownColumns();
    void jobIdClashIsParked();
    void devicesAndJobsTakeTheirFallbackIdentity();
    void twoDevicesConvergeWithoutDuplicates();

private:
    // False means that a row was refused or parked; the reason is then in SyncManager's
    // lastSyncError(). A row skipped on purpose, such as one older than an un-pushed edit, still
    // gives true.
    bool pull(const QString& type, const QList<QVariantMap>& rows);
    // The movement a return's device wrote for one unit coming back, here already.
    bool returnMovement(const QString& returnNo, const QString& saleNo);
    // Returns the local item id. A value of zero or less means that the product was not added, and
    // the caller has to check for it.
    int addProduct(const QString& name, const QString& sku);
    qint64 changes();
    // With the default quantity the invoice totals 2 x 50 = 100 and is fully paid.
    QVariantMap saleRow(const QString& saleId, int qty = 2) const;

    // Owns the environment of the running test. It must outlive every database call of that test,
    // which is why cleanup() resets it as its last step.
    std::unique_ptr<TestEnvironment> m_env;
    // The branch ids on this device. Rows reach them by uuid: "uuid-main" has to resolve to
    // mainBranch and "uuid-north" to secondBranch.
    Business m_biz;
    // Local item id of the product with SKU PHX-1. Document lines are compared with it to show
    // that the sender's item numbers (777, 888, 555) were translated and not stored.
    int m_phone = 0;
};

// A QVERIFY that fails here makes Qt Test skip the test function but still call cleanup(). The
// environment is built first because the calls after it work on its database, and the provider is
// set before SyncManager is initialized.
void TestPullApplyDocuments::init()
{
    m_env = std::make_unique<TestEnvironment>();
    m_biz = SyncFixture::open();
    QVERIFY(m_biz.mainBranch > 0 && m_biz.secondBranch > 0);
    // The default for the tests of this class. pendingLocalEditSurvives replaces it after init(),
    // to take its documents through the document store path as well.
    SessionInfo::current().provider = QStringLiteral("php_api");
    QVERIFY(SyncManager::instance().initialize());
    installPullAppliersDocuments();
    // The SKU is stored in upper case while saleRow() sends "phx-1", so each pulled sale also
    // depends on SKUs being matched without regard to case.
    m_phone = addProduct(QStringLiteral("Phone X"), QStringLiteral("PHX-1"));
    QVERIFY(m_phone > 0);
}

void TestPullApplyDocuments::cleanup()
{
    // Appliers are registered without an object to own them, so they would stay in place after
    // this environment is gone. The loop walks the enum by its integer values from Roles to
    // Technicians; an applier placed outside that range would not be cleared here.
    for (int g = int(PullFrame::Applier::Roles); g <= int(PullFrame::Applier::Technicians); ++g) {
        // The Masters applier is left as it is; the other slots in the range are set to an empty
        // applier.
        if (PullFrame::Applier(g) != PullFrame::Applier::Masters)
            PullFrame::setApplier(PullFrame::Applier(g), {});
    }
    // Released here rather than by the next init(): make_unique there builds the new environment
    // before the assignment destroys the old one, so without this reset two of them would exist
    // for a moment.
    m_env.reset();
}

// The pull gets a pointer to the caller's list, often a temporary built from a braced list that
// dies at the end of the calling statement. pullRemoteRecords() therefore has to be finished with
// the rows when it returns. Every pull in this class goes to the same business id.
bool TestPullApplyDocuments::pull(const QString& type, const QList<QVariantMap>& rows)
{
    return SyncManager::instance().pullRemoteRecords(type, QStringLiteral("biz1"), &rows);
}

// The note is the only column that says which return and which sale the movement belongs to, for
// example "Sale Return SR-A-1 / S-A-0010". Its wording and the order of the two numbers must stay
// as given. The branch is the second one, the same that the pulled returns name by uuid-north.
bool TestPullApplyDocuments::returnMovement(const QString& returnNo, const QString& saleNo)
{
    return exec(QStringLiteral("INSERT INTO stock_movements (item_id, branch_id, qty, unit_cost, movement, note) "
                               "VALUES (?, ?, 1, 0, 'SALE_RETURN', ?)"),
                {m_phone, m_biz.secondBranch, QStringLiteral("Sale Return %1 / %2").arg(returnNo, saleNo)});
}

// Goes through DatabaseManager::addItem() instead of a bare INSERT, so the product is made the way
// the application makes one. Its sale price of 50 equals the unit price used in the sale rows.
int TestPullApplyDocuments::addProduct(const QString& name, const QString& sku)
{
    QString err;
    const int id = DatabaseManager::instance().addItem(
        map({{QStringLiteral("name"), name}, {QStringLiteral("sku"), sku}, {QStringLiteral("sale_price"), 50}}), {}, &err);
    // Only a warning with the reason is printed here. The failing check is left to init(), which
    // tests m_phone.
    if (id <= 0)
        qWarning() << "product not added:" << err;
    return id;
}

// SQLite's total_changes() counts the rows inserted, updated or deleted on a connection since it
// was opened, in any table. An UPDATE that stores the same values still counts, so two equal
// readings mean that no row was rewritten at all, which a comparison of column values could not
// show. It covers only writes made through the connection that is asked.
qint64 TestPullApplyDocuments::changes()
{
    return scalar(QStringLiteral("SELECT total_changes()")).toLongLong();
}

// A sale of device A: its own item id (777) means nothing here; the SKU does.
QVariantMap TestPullApplyDocuments::saleRow(const QString& saleId, int qty) const
{
    // The line total follows the quantity: 2 gives 100 and 3 gives 150. The header below uses the
    // same product, so header and line agree for each quantity.
    const QVariantMap line = map({{QStringLiteral("item_id"), 777},
                                  {QStringLiteral("sku"), QStringLiteral("phx-1")},
                                  {QStringLiteral("item_name"), QStringLiteral("Phone X")},
                                  {QStringLiteral("qty"), qty},
                                  {QStringLiteral("unit_price"), 50},
                                  {QStringLiteral("line_total"), 50 * qty}});
    // Tests change this row by insert() or remove() on the copy they get; nothing is shared
    // between two calls. The branch is the second one, so a sale that landed in the main branch
    // would show up as an error.
    return map({{QStringLiteral("sale_id"), saleId},
                {QStringLiteral("branch_uuid"), QStringLiteral("uuid-north")},
                {QStringLiteral("customer_id"), QStringLiteral("CUS00001")},
                {QStringLiteral("customer_name"), QStringLiteral("Walk-in")},
                {QStringLiteral("sale_date"), QStringLiteral("2026-12-01 10:00:00")},
                {QStringLiteral("total"), 50 * qty},
                {QStringLiteral("paid"), 50 * qty},
                {QStringLiteral("discount"), 0},
                {QStringLiteral("lines"), QVariantList{line}}});
}

// Pulls one invoice three times: new, unchanged and changed. The sale number is the identity
// throughout, so there must be one sales row after each of them.
void TestPullApplyDocuments::saleArrivesUnderItsNumberAndRepullWritesNothing()
{
    QVERIFY2(pull(QStringLiteral("sales"), {saleRow(QStringLiteral("S-A-0001"))}),
             qPrintable(SyncManager::instance().lastSyncError()));
    // The count is restricted to the second branch, so it proves both that the sale arrived and
    // that uuid-north was resolved to the local branch id.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sales WHERE sale_id='S-A-0001' AND branch_id=?"),
                   {m_biz.secondBranch}),
             1);
    // The row said item 777. The stored line must hold the id that this device gave to the product
    // with the same SKU.
    QCOMPARE(scalar(QStringLiteral("SELECT item_id FROM sale_lines WHERE sale_id='S-A-0001'")).toInt(), m_phone);
    // A pulled record must not enter the outbox. If it did, this device would push the other
    // device's sale back as a change of its own.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE record_id='S-A-0001'")), 0);

    // Taken directly before the second pull, so that nothing but this pull can move the counter.
    // Equality also rules out deleting the lines and inserting the same ones again.
    const qint64 before = changes();
    QVERIFY(pull(QStringLiteral("sales"), {saleRow(QStringLiteral("S-A-0001"))}));
    QCOMPARE(changes(), before);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sales WHERE sale_id='S-A-0001'")), 1);

    // A changed copy is an edit of the same invoice.
    QVERIFY2(pull(QStringLiteral("sales"), {saleRow(QStringLiteral("S-A-0001"), 3)}),
             qPrintable(SyncManager::instance().lastSyncError()));
    // Quantity 3 at 50 gives 150. The single line checked next shows that the old line was
    // replaced; adding the new one beside it would leave two.
    QCOMPARE(scalar(QStringLiteral("SELECT total FROM sales WHERE sale_id='S-A-0001'")).toDouble(), 150.0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sale_lines WHERE sale_id='S-A-0001'")), 1);
}

// Crosses document types with the two delivery paths and with two outbox states. Both "pending"
// and "failed" must protect a local edit, because in neither state has the edit reached the other
// side.
void TestPullApplyDocuments::pendingLocalEditSurvives_data()
{
    QTest::addColumn<QString>("provider");
    // The pull type doubles as the table name, and idKey is both the key in the row and the column
    // in the table. The outbox uses its own singular name for the same record, hence the separate
    // outboxType column.
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("idKey");
    QTest::addColumn<QString>("outboxType");
    QTest::addColumn<QString>("outboxStatus");
    const QString api = QStringLiteral("php_api");
    const QString store = QStringLiteral("firebase");
    QTest::newRow("sale, business API") << api << "sales" << "sale_id" << "sale" << "failed";
    QTest::newRow("sale, document store") << store << "sales" << "sale_id" << "sale" << "pending";
    QTest::newRow("sale order, business API") << api << "sale_orders" << "order_id" << "sale_order" << "pending";
    QTest::newRow("sale order, document store") << store << "sale_orders" << "order_id" << "sale_order" << "pending";
    QTest::newRow("quotation, document store") << store << "quotations" << "quotation_id" << "quotation" << "failed";
    QTest::newRow("purchase order, document store")
        << store << "purchase_orders" << "order_id" << "purchase_order" << "pending";
}

// A document edited here (a sale order converted, say) and not pushed yet keeps the edit
// when an older copy arrives, whichever path brought it; once pushed, copies apply again.
void TestPullApplyDocuments::pendingLocalEditSurvives()
{
    // One case runs through four states: the copy is stored, the document is edited here to 77,
    // the same copy arrives and must not undo the edit, and after the push is marked as done the
    // copy applies once more.
    QFETCH(QString, provider);
    QFETCH(QString, type);
    QFETCH(QString, idKey);
    QFETCH(QString, outboxType);
    QFETCH(QString, outboxStatus);
    // Replaces the provider set by init(). It has to happen before the first pull, so that the
    // whole case runs on the path named by its data row.
    SessionInfo::current().provider = provider;
    const QString id = QStringLiteral("DOC-A-1");
    QVariantMap copy;
    // A sale takes its row from saleRow(), which carries customer, date and payment. The other
    // types share one plain row with a total, a status and one line. Both give a total of 100, so
    // the checks below need no cases.
    if (type == QLatin1String("sales")) {
        copy = saleRow(id, 2);
    } else {
        const QVariantMap line = map({{QStringLiteral("sku"), QStringLiteral("PHX-1")},
                                      {QStringLiteral("item_name"), QStringLiteral("Phone X")},
                                      {QStringLiteral("qty"), 2},
                                      {QStringLiteral("unit_price"), 50},
                                      {QStringLiteral("line_total"), 100}});
        copy = map({{idKey, id},
                    {QStringLiteral("branch_uuid"), QStringLiteral("uuid-north")},
                    {QStringLiteral("status"), QStringLiteral("Open")},
                    {QStringLiteral("total"), 100},
                    {QStringLiteral("lines"), QVariantList{line}}});
    }
    QVERIFY2(pull(type, {copy}), qPrintable(SyncManager::instance().lastSyncError()));
    // Table and column names cannot be bound as SQL parameters, so they are put into the text from
    // the data row. The document id itself is bound.
    const QString totalOf = QStringLiteral("SELECT total FROM %1 WHERE %2=?").arg(type, idKey);
    QCOMPARE(scalar(totalOf, {id}).toDouble(), 100.0);

    // The local edit and its outbox row, as a write here leaves them.
    QVERIFY(exec(QStringLiteral("UPDATE %1 SET total=77 WHERE %2=?").arg(type, idKey), {id}));
    // This row is what tells the pull that the document has an un-pushed edit; the UPDATE above
    // alone leaves no such mark. Type and id must be those of the document, or the edit would go
    // unprotected.
    QVERIFY(exec(QStringLiteral("INSERT INTO sync_outbox (outbox_id, record_type, record_id, operation, status) "
                                "VALUES ('ob-1', ?, ?, 'update', ?)"),
                 {outboxType, id, outboxStatus}));
    // The pull must report success although it leaves the document alone. Keeping a local edit is
    // a normal outcome, and the total stays at 77 instead of going back to 100.
    QVERIFY2(pull(type, {copy}), qPrintable(SyncManager::instance().lastSyncError()));
    QCOMPARE(scalar(totalOf, {id}).toDouble(), 77.0);

    // Only the outbox status changes here. The identical copy, already received twice, must now be
    // written and bring the total back to 100. A shortcut for unchanged copies must therefore
    // compare with the stored document, not with the copy last received.
    QVERIFY(exec(QStringLiteral("UPDATE sync_outbox SET status='synced' WHERE outbox_id='ob-1'")));
    QVERIFY2(pull(type, {copy}), qPrintable(SyncManager::instance().lastSyncError()));
    QCOMPARE(scalar(totalOf, {id}).toDouble(), 100.0);
}

// The three purchases separate the ways a supplier can be recognised. In each one the other clues
// point to a different supplier or to none, so the stored id shows which clue was used.
void TestPullApplyDocuments::purchaseTakesTheSupplierByIdOrPhoneNeverByName()
{
    QVERIFY(exec(QStringLiteral("INSERT INTO suppliers (supplier_id, name, phone) VALUES ('SUP-1', 'Acme', '01711'), "
                                "('SUP-2', 'Bolt', '01822')")));
    // Builds a purchase of three units at 40, so 120 in all and nothing paid. Its item number 888
    // belongs to the sender, and the product is to be found by the SKU.
    const auto purchase = [](const QString& id, const QString& supplier, const QString& phone, const QString& name) {
        const QVariantMap line = map({{QStringLiteral("item_id"), 888},
                                      {QStringLiteral("sku"), QStringLiteral("PHX-1")},
                                      {QStringLiteral("item_name"), QStringLiteral("Phone X")},
                                      {QStringLiteral("qty"), 3},
                                      {QStringLiteral("unit_cost"), 40},
                                      {QStringLiteral("line_total"), 120}});
        return map({{QStringLiteral("purchase_id"), id},
                    {QStringLiteral("branch_uuid"), QStringLiteral("uuid-main")},
                    {QStringLiteral("supplier_id"), supplier},
                    {QStringLiteral("supplier_phone"), phone},
                    {QStringLiteral("supplier_name"), name},
                    {QStringLiteral("purchase_date"), QStringLiteral("2026-12-01")},
                    {QStringLiteral("total"), 120},
                    {QStringLiteral("paid"), 0},
                    {QStringLiteral("lines"), QVariantList{line}}});
    };
    const auto supplierOf = [](const QString& id) {
        return scalar(QStringLiteral("SELECT supplier_id FROM purchases WHERE purchase_id=?"), {id}).toString();
    };
    // The sender's supplier id wins over a phone of another supplier; an unknown id is
    // matched by phone; a shared name alone matches nothing.
    QVERIFY2(pull(QStringLiteral("purchases"), {purchase(QStringLiteral("P-A-1"), QStringLiteral("SUP-2"),
                                                         QStringLiteral("01711"), QStringLiteral("Acme"))}),
             qPrintable(SyncManager::instance().lastSyncError()));
    // The phone and the name both belong to SUP-1, while the id is that of SUP-2. The id must win.
    QCOMPARE(supplierOf(QStringLiteral("P-A-1")), QStringLiteral("SUP-2"));
    QVERIFY(pull(QStringLiteral("purchases"), {purchase(QStringLiteral("P-A-2"), QStringLiteral("SUP-A-9"),
                                                        QStringLiteral("01711"), QString())}));
    // SUP-A-9 is not among the suppliers inserted above, and the phone 01711 is that of SUP-1, so
    // the purchase is booked to SUP-1.
    QCOMPARE(supplierOf(QStringLiteral("P-A-2")), QStringLiteral("SUP-1"));
    QVERIFY(pull(QStringLiteral("purchases"), {purchase(QStringLiteral("P-A-3"), QStringLiteral("SUP-A-9"), QString(),
                                                        QStringLiteral("acme"))}));
    // The name "acme" differs from the stored "Acme" only in case, which would be enough for a
    // match by name. The purchase keeps the sender's unknown id SUP-A-9 instead of being booked to
    // a supplier who merely has the same name.
    QCOMPARE(supplierOf(QStringLiteral("P-A-3")), QStringLiteral("SUP-A-9"));
    QCOMPARE(scalar(QStringLiteral("SELECT item_id FROM purchase_lines WHERE purchase_id='P-A-1'")).toInt(), m_phone);

    // Pulled again unchanged: nothing is reversed and posted again.
    const qint64 before = changes();
    // The same arguments as in the first call, including the phone of the other supplier, so the
    // resolved row has to compare equal to what is stored. Replacing an unchanged purchase would
    // show in the counter even if the final figures were the same.
    QVERIFY(pull(QStringLiteral("purchases"), {purchase(QStringLiteral("P-A-1"), QStringLiteral("SUP-2"),
                                                        QStringLiteral("01711"), QStringLiteral("Acme"))}));
    QCOMPARE(changes(), before);
}

// An expense is identified by its sync id, which is text. A sync id that looks like a local row
// number must not be read as one, or a pulled expense would overwrite an unrelated local one.
void TestPullApplyDocuments::expenseKeepsItsBranchAndIsNotAdoptedByNumber()
{
    // Local expense 17 of this device is another expense than the sender's number 17.
    QVERIFY(exec(QStringLiteral("INSERT INTO expenses (id, title, amount, branch_id) VALUES (17, 'Rent', 500, ?)"),
                 {m_biz.mainBranch}));
    // The row gives an account number but no sync id for the account. The number is the sender's
    // own, so the expense comes in with no account. Compare
    // expenseWaitsForItsAccountAndComesInWhole, where the account's sync id is present and the
    // expense has to wait.
    QVariantMap expense = map({{QStringLiteral("firestore_id"), QStringLiteral("17")},
                               {QStringLiteral("title"), QStringLiteral("Tea")},
                               {QStringLiteral("amount"), 30},
                               {QStringLiteral("account_id"), 3},
                               {QStringLiteral("branch_uuid"), QStringLiteral("uuid-main")}});
    QVERIFY2(pull(QStringLiteral("expenses"), {expense}), qPrintable(SyncManager::instance().lastSyncError()));
    QCOMPARE(scalar(QStringLiteral("SELECT title FROM expenses WHERE id=17")).toString(), QStringLiteral("Rent"));
    // One condition checks three things: the expense was stored under the text id "17", with its
    // own title, and without account 3. COALESCE accepts both NULL and 0 as "no account".
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM expenses WHERE firestore_id='17' AND title='Tea' "
                                  "AND COALESCE(account_id,0)=0")),
             1);
    // The same expense named by another branch is refused; the local one stays.
    expense.insert(QStringLiteral("branch_uuid"), QStringLiteral("uuid-north"));
    expense.insert(QStringLiteral("title"), QStringLiteral("Coffee"));
    // The changed title makes a partial write visible. If the row had been applied in spite of the
    // branch conflict, an expense called "Coffee" would exist.
    QVERIFY(!pull(QStringLiteral("expenses"), {expense}));
    QVERIFY(SyncManager::instance().lastSyncError().contains(QLatin1String("conflicting branch ownership")));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM expenses WHERE title='Coffee'")), 0);
}

// An asset's maintenance arrives inside the asset and replaces what was kept of it, its
// account found by sync identity; a re-pull leaves one row per entry.
void TestPullApplyDocuments::assetBringsItsMaintenance()
{
    // The local account carries the sync identity that the maintenance entry refers to. Its row
    // number is read back, since the entry itself does not know it.
    QVERIFY(exec(QStringLiteral("INSERT INTO accounts (name, account_type, firestore_id, branch_id) "
                                "VALUES ('Cash', 'Cash', 'acc_cash', ?)"),
                 {m_biz.mainBranch}));
    const int cash = scalar(QStringLiteral("SELECT id FROM accounts WHERE firestore_id='acc_cash'")).toInt();
    // The asset code is the identity by which the asset is found again on the second pass.
    QVariantMap asset = map({{QStringLiteral("asset_code"), QStringLiteral("B-AST-000001")},
                             {QStringLiteral("asset_name"), QStringLiteral("Generator")},
                             {QStringLiteral("purchase_price"), 1000},
                             {QStringLiteral("status"), QStringLiteral("Maintenance")},
                             {QStringLiteral("branch_uuid"), QStringLiteral("uuid-main")}});
    // The entry has no id of its own and names no branch. It can therefore not be matched one by
    // one on a re-pull, and its branch has to come from the asset around it.
    asset.insert(QStringLiteral("maintenance"),
                 QVariantList{QVariantMap{{QStringLiteral("date"), QStringLiteral("2024-03-05")},
                                          {QStringLiteral("cost"), 150.5},
                                          {QStringLiteral("description"), QStringLiteral("Service")},
                                          {QStringLiteral("account_firestore_id"), QStringLiteral("acc_cash")}}});
    // The second pass is the re-pull. If the entries were added to the stored ones instead of
    // replacing them, the count below would be 2.
    for (int pass = 0; pass < 2; ++pass)
        QVERIFY2(pull(QStringLiteral("assets"), {asset}), qPrintable(SyncManager::instance().lastSyncError()));
    const int id = scalar(QStringLiteral("SELECT id FROM assets WHERE asset_code='B-AST-000001'")).toInt();
    QVERIFY(id > 0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM asset_maintenance WHERE asset_id=%1").arg(id)), 1);
    QCOMPARE(scalar(QStringLiteral("SELECT cost FROM asset_maintenance WHERE asset_id=?"), {id}).toDouble(), 150.5);
    // The sync id acc_cash must have been turned into the local account number; the branch checked
    // next is the main one, taken over from the asset.
    QCOMPARE(scalar(QStringLiteral("SELECT account_id FROM asset_maintenance WHERE asset_id=?"), {id}).toInt(), cash);
    QCOMPARE(scalar(QStringLiteral("SELECT branch_id FROM asset_maintenance WHERE asset_id=?"), {id}).toInt(),
             m_biz.mainBranch);
    QCOMPARE(scalar(QStringLiteral("SELECT status FROM assets WHERE id=?"), {id}).toString(), QStringLiteral("Maintenance"));
}

// Pulls one unchanged expense row before and after its account arrives. Nothing of it may be
// stored the first time, and the second time it must be complete, with the local account number.
void TestPullApplyDocuments::expenseWaitsForItsAccountAndComesInWhole()
{
    // Two references to one account: 9 is the sender's row number and acc_drawer the shared
    // identity. Only the second may be used for the lookup.
    const QVariantMap expense = map({{QStringLiteral("firestore_id"), QStringLiteral("exp_tea")},
                                     {QStringLiteral("title"), QStringLiteral("Tea")},
                                     {QStringLiteral("amount"), 40},
                                     {QStringLiteral("account_id"), 9},
                                     {QStringLiteral("account_firestore_id"), QStringLiteral("acc_drawer")},
                                     {QStringLiteral("branch_uuid"), QStringLiteral("uuid-main")}});
    // Its account has not arrived: the expense waits rather than coming in without one.
    QVERIFY(!pull(QStringLiteral("expenses"), {expense}));
    QVERIFY2(SyncManager::instance().lastSyncError().contains(
                 QLatin1String("is paid from an account this device does not have yet")),
             qPrintable(SyncManager::instance().lastSyncError()));
    // A row without its account would already be a wrong booking, so the refusal must leave no
    // expense behind.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM expenses WHERE firestore_id='exp_tea'")), 0);

    QVERIFY2(pull(QStringLiteral("accounts"), {map({{QStringLiteral("name"), QStringLiteral("Drawer")},
                                                     {QStringLiteral("account_type"), QStringLiteral("Cash")},
                                                     {QStringLiteral("firestore_id"), QStringLiteral("acc_drawer")},
                                                     {QStringLiteral("branch_uuid"), QStringLiteral("uuid-main")}})}),
             qPrintable(SyncManager::instance().lastSyncError()));
    const int drawer = scalar(QStringLiteral("SELECT id FROM accounts WHERE firestore_id='acc_drawer'")).toInt();
    // Guards the last comparison. If the new account happened to get the local number 9, the test
    // could not tell a translated account from the sender's number copied as it is.
    QVERIFY(drawer > 0 && drawer != 9);
    QVERIFY2(pull(QStringLiteral("expenses"), {expense}), qPrintable(SyncManager::instance().lastSyncError()));
    QCOMPARE(scalar(QStringLiteral("SELECT account_id FROM expenses WHERE firestore_id='exp_tea'")).toInt(), drawer);
}

// Two sales that cannot be stored in full: one has no lines key, the other has a line that names
// its product by number alone. Both must be refused without leaving a header.
void TestPullApplyDocuments::saleWithoutLinesOrUnknownProductIsParked()
{
    QVariantMap bare = saleRow(QStringLiteral("S-A-0003"));
    bare.remove(QStringLiteral("lines"));
    QVERIFY(!pull(QStringLiteral("sales"), {bare}));
    QVERIFY(SyncManager::instance().lastSyncError().contains(QLatin1String("without its lines")));

    // Neither SKU nor name: the sender's item id is never taken.
    QVariantMap anonymous = saleRow(QStringLiteral("S-A-0004"));
    // The item number is deliberately a valid one on this device. An applier that accepted item
    // ids would find the product and store the sale, so the refusal proves that the number is not
    // looked at.
    anonymous.insert(QStringLiteral("lines"),
                     QVariantList{map({{QStringLiteral("item_id"), m_phone}, {QStringLiteral("qty"), 1}})});
    QVERIFY(!pull(QStringLiteral("sales"), {anonymous}));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sales WHERE sale_id IN ('S-A-0003','S-A-0004')")), 0);
}

// Both documents hold one line with a product name but neither SKU nor item number. The sale and
// the stock adjustment are tested alike because each stores its lines in tables of its own.
void TestPullApplyDocuments::lineWithoutSkuFindsItsPlaceholderAgain_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QVariantMap>("document");
    const QVariantMap loose = map({{QStringLiteral("item_name"), QStringLiteral("Loose cable")},
                                   {QStringLiteral("qty"), 2},
                                   {QStringLiteral("unit_price"), 50},
                                   {QStringLiteral("line_total"), 100}});
    // Only the lines are exchanged. The new line is again 2 x 50 = 100, so the header of the sale
    // row still fits.
    QVariantMap sale = saleRow(QStringLiteral("S-A-0030"));
    sale.insert(QStringLiteral("lines"), QVariantList{loose});
    QTest::newRow("sale") << QStringLiteral("sales") << sale;
    QTest::newRow("stock adjustment") << QStringLiteral("stock_adjustments")
                                      << map({{QStringLiteral("adjustment_no"), QStringLiteral("ADJ-A-9")},
                                              {QStringLiteral("adjustment_date"), QStringLiteral("2026-12-01")},
                                              {QStringLiteral("adj_type"), QStringLiteral("Add")},
                                              {QStringLiteral("lines"), QVariantList{loose}}});
}

// A line that names a product by name only gets one placeholder product, which every later
// copy of its document finds again; an unchanged sale is then left as it is.
void TestPullApplyDocuments::lineWithoutSkuFindsItsPlaceholderAgain()
{
    // After the first pull the placeholder is an ordinary item row. A lookup by SKU alone would
    // miss it on the next pull and create another product with the same name, one more for each
    // copy received.
    QFETCH(QString, type);
    QFETCH(QVariantMap, document);
    const QString placeholders = QStringLiteral("SELECT COUNT(*) FROM items WHERE name='Loose cable'");
    QVERIFY2(pull(type, {document}), qPrintable(SyncManager::instance().lastSyncError()));
    QCOMPARE(count(placeholders), 1);
    const qint64 before = changes();
    QVERIFY2(pull(type, {document}), qPrintable(SyncManager::instance().lastSyncError()));
    QCOMPARE(count(placeholders), 1);
    // Only the sale is held to writing nothing on a re-pull. For the adjustment the test asks no
    // more than that no second placeholder appears.
    if (type == QLatin1String("sales"))
        QCOMPARE(changes(), before);
}

// Separates "not sent" from "sent as empty or zero". A key absent from a copy leaves the stored
// value as it is, and a copy without lines does not remove the stored lines.
void TestPullApplyDocuments::quotationKeepsLinesItWasNotSent()
{
    const QVariantMap line = map({{QStringLiteral("item_id"), 555},
                                  {QStringLiteral("sku"), QStringLiteral("PHX-1")},
                                  {QStringLiteral("item_name"), QStringLiteral("Phone X")},
                                  {QStringLiteral("qty"), 1},
                                  {QStringLiteral("unit_price"), 50},
                                  {QStringLiteral("line_total"), 50}});
    // The same line is listed twice on purpose. Two equal lines are two lines of the document, and
    // a match by product must not fold them into one, so the count further down is 2.
    QVariantMap q = map({{QStringLiteral("quotation_id"), QStringLiteral("Q-A-1")},
                         {QStringLiteral("branch_uuid"), QStringLiteral("uuid-north")},
                         {QStringLiteral("total"), 50},
                         {QStringLiteral("advance_amount"), 500},
                         {QStringLiteral("advance_account_id"), 9},
                         {QStringLiteral("notes"), QStringLiteral("Call first")},
                         {QStringLiteral("lines"), QVariantList{line, line}}});
    QVERIFY2(pull(QStringLiteral("quotations"), {q}), qPrintable(SyncManager::instance().lastSyncError()));
    QCOMPARE(scalar(QStringLiteral("SELECT branch_id FROM quotations WHERE quotation_id='Q-A-1'")).toInt(),
             m_biz.secondBranch);
    // Counts only lines with the local item id; a line stored with the sender's 555 would be
    // missed and make the count too small.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM quotation_lines WHERE quotation_id='Q-A-1' AND item_id=?"),
                   {m_phone}),
             2);

    // The sender's account number is not taken for an account here.
    QCOMPARE(scalar(QStringLiteral("SELECT advance_account_id FROM quotations WHERE quotation_id='Q-A-1'")).toInt(), 0);

    // No advance or notes key, an empty line list: the total changes, the rest stays.
    q.remove(QStringLiteral("advance_amount"));
    q.remove(QStringLiteral("notes"));
    // The one value that differs from the stored copy. It proves that the second copy was applied,
    // so the unchanged advance, notes and lines are not simply the result of a skipped row.
    q.insert(QStringLiteral("total"), 80);
    // Here the key is present with an empty list; the purchase order below leaves the key out
    // altogether. Both forms have to keep the stored lines.
    q.insert(QStringLiteral("lines"), QVariantList());
    QVERIFY(pull(QStringLiteral("quotations"), {q}));
    QCOMPARE(scalar(QStringLiteral("SELECT total FROM quotations WHERE quotation_id='Q-A-1'")).toDouble(), 80.0);
    QCOMPARE(scalar(QStringLiteral("SELECT advance_amount FROM quotations WHERE quotation_id='Q-A-1'")).toDouble(), 500.0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM quotation_lines WHERE quotation_id='Q-A-1'")), 2);
    QCOMPARE(scalar(QStringLiteral("SELECT notes FROM quotations WHERE quotation_id='Q-A-1'")).toString(),
             QStringLiteral("Call first"));

    // The same for a purchase order, whose copy without lines used to empty it.
    QVariantMap po = map({{QStringLiteral("order_id"), QStringLiteral("PO-A-1")},
                          {QStringLiteral("branch_uuid"), QStringLiteral("uuid-main")},
                          {QStringLiteral("lines"), QVariantList{line}}});
    QVERIFY(pull(QStringLiteral("purchase_orders"), {po}));
    // The order now has only its id and its branch. Pulling it must succeed and leave the one
    // stored line.
    po.remove(QStringLiteral("lines"));
    QVERIFY(pull(QStringLiteral("purchase_orders"), {po}));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM purchase_order_lines WHERE order_id='PO-A-1'")), 1);
}

// A document is replaced as a whole or not at all. The test first stores a correct order and then
// sends two copies whose lines cannot be stored, each with a new total that would show in the
// header.
void TestPullApplyDocuments::quotationLineFailureLeavesTheStoredCopy()
{
    // SKU and quantity are enough for a line to be stored; the order pulled first shows it, with
    // neither item name nor price.
    const QVariantMap good = map({{QStringLiteral("sku"), QStringLiteral("PHX-1")}, {QStringLiteral("qty"), 1}});
    QVariantMap so = map({{QStringLiteral("order_id"), QStringLiteral("SO-A-1")},
                          {QStringLiteral("total"), 10},
                          {QStringLiteral("lines"), QVariantList{good}}});
    QVERIFY(pull(QStringLiteral("sale_orders"), {so}));
    // A line without a quantity fails its insert: header and lines stay as they were.
    so.insert(QStringLiteral("total"), 99);
    // The correct line comes first, so the failure happens after the replacement may already have
    // begun. What was done until then, including the removal of old lines, must be undone.
    so.insert(QStringLiteral("lines"), QVariantList{good, map({{QStringLiteral("sku"), QStringLiteral("PHX-1")}})});
    QVERIFY(!pull(QStringLiteral("sale_orders"), {so}));
    QVERIFY(SyncManager::instance().lastSyncError().startsWith(QLatin1String("Sales Order SO-A-1 could not be applied")));
    // The header still has 10 and not the 99 of the refused copy, and the one line of the first
    // copy is still there.
    QCOMPARE(scalar(QStringLiteral("SELECT total FROM sale_orders WHERE order_id='SO-A-1'")).toDouble(), 10.0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sale_order_lines WHERE order_id='SO-A-1'")), 1);
    // A product this device does not know parks the order.
    so.insert(QStringLiteral("lines"), QVariantList{map({{QStringLiteral("sku"), QStringLiteral("NOPE")},
                                                         {QStringLiteral("qty"), 1}})});
    // Quantity and structure are in order this time; the SKU is the only obstacle. Unlike a line
    // with a name, it gives nothing to make a placeholder from.
    QVERIFY(!pull(QStringLiteral("sale_orders"), {so}));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sale_order_lines WHERE order_id='SO-A-1'")), 1);
}

// The local posting has a debit of 100.0. The copies differ from it by 0.004 and 0.006, one on
// each side of the limit of 0.005, which is half of the smallest coin.
void TestPullApplyDocuments::accountTransactionAdoption_data()
{
    QTest::addColumn<double>("debit");
    QTest::addColumn<int>("rows");
    QTest::newRow("within half a paisa: adopted") << 100.004 << 1;
    QTest::newRow("beyond: a second posting") << 100.006 << 2;
}

// A local posting without a sync id meets a pulled one that describes the same event. If type,
// reference, time and amounts fit, the local row takes over the identity; otherwise the copy
// becomes a row of its own.
void TestPullApplyDocuments::accountTransactionAdoption()
{
    QFETCH(double, debit);
    QFETCH(int, rows);
    QVERIFY(exec(QStringLiteral("INSERT INTO accounts (name, account_type, firestore_id, branch_id) "
                                "VALUES ('Cash', 'Cash', 'acc_main', ?)"),
                 {m_biz.mainBranch}));
    const int account = scalar(QStringLiteral("SELECT id FROM accounts WHERE firestore_id='acc_main'")).toInt();
    // Recorded at 10:15:05, while the copy says 10:15:40. The two are 35 seconds apart within the
    // same minute, and that distance must not prevent the adoption.
    QVERIFY(exec(QStringLiteral("INSERT INTO account_transactions (account_id, transaction_time, type, reference, "
                                "debit, credit, branch_id) VALUES (?, '2026-12-01 10:15:05', 'Sale', 'S-9', 100.0, 0, ?)"),
                 {account, m_biz.mainBranch}));
    const QVariantMap tx = map({{QStringLiteral("firestore_id"), QStringLiteral("atx_1")},
                                {QStringLiteral("account_firestore_id"), QStringLiteral("acc_main")},
                                {QStringLiteral("account_name"), QStringLiteral("Cash")},
                                {QStringLiteral("branch_uuid"), QStringLiteral("uuid-main")},
                                {QStringLiteral("type"), QStringLiteral("Sale")},
                                {QStringLiteral("reference"), QStringLiteral("S-9")},
                                {QStringLiteral("debit"), debit},
                                {QStringLiteral("credit"), 0},
                                {QStringLiteral("transaction_time"), QStringLiteral("2026-12-01 10:15:40")}});
    QVERIFY2(pull(QStringLiteral("account_transactions"), {tx}), qPrintable(SyncManager::instance().lastSyncError()));
    // From here on the posting is known by its sync id. The second pull must find it by that,
    // whether it was adopted or inserted.
    QVERIFY(pull(QStringLiteral("account_transactions"), {tx}));
    // One row for 100.004, since the local posting was adopted; two for 100.006, the local one and
    // the pulled one.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM account_transactions WHERE account_id=?"), {account}), rows);
    // In both cases one row carries the identity. Zero would mean an adoption that forgot to store
    // the id, and the next pull would have to guess again.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM account_transactions WHERE firestore_id='atx_1'")), 1);
}

// Postings are compared before they are written. The row mixes integers and text as they come in,
// and the comparison has to find them equal to the typed values in the table.
void TestPullApplyDocuments::unchangedPostingIsNotWrittenAgain()
{
    QVERIFY(exec(QStringLiteral("INSERT INTO accounts (name, account_type, firestore_id, branch_id) "
                                "VALUES ('Cash', 'Cash', 'acc_main', ?)"),
                 {m_biz.mainBranch}));
    QVariantMap tx = map({{QStringLiteral("firestore_id"), QStringLiteral("atx_9")},
                          {QStringLiteral("account_firestore_id"), QStringLiteral("acc_main")},
                          {QStringLiteral("account_name"), QStringLiteral("Cash")},
                          {QStringLiteral("branch_uuid"), QStringLiteral("uuid-main")},
                          {QStringLiteral("type"), QStringLiteral("Sale")},
                          {QStringLiteral("reference"), QStringLiteral("S-10")},
                          {QStringLiteral("debit"), 100},
                          {QStringLiteral("credit"), 0},
                          {QStringLiteral("transaction_time"), QStringLiteral("2026-12-01 10:15:40")}});
    QVERIFY2(pull(QStringLiteral("account_transactions"), {tx}), qPrintable(SyncManager::instance().lastSyncError()));
    // Read after the first pull, so the insert is not part of the difference.
    const qint64 before = changes();
    QVERIFY2(pull(QStringLiteral("account_transactions"), {tx}), qPrintable(SyncManager::instance().lastSyncError()));
    QCOMPARE(changes(), before);

    // A changed copy is still written.
    tx.insert(QStringLiteral("debit"), 120.5);
    // 100 becomes 120.5 under the same sync id. The skip of unchanged rows must not swallow this,
    // and the posting is updated in place, so there is still one row.
    QVERIFY2(pull(QStringLiteral("account_transactions"), {tx}), qPrintable(SyncManager::instance().lastSyncError()));
    QCOMPARE(scalar(QStringLiteral("SELECT debit FROM account_transactions WHERE firestore_id='atx_9'")).toDouble(), 120.5);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM account_transactions WHERE firestore_id='atx_9'")), 1);
}

void TestPullApplyDocuments::accountFallbackStaysInItsBranch()
{
    // Only the main branch has a "Cash" account: a pulled posting of the second branch's
    // "Cash" must not land on it.
    QVERIFY(exec(QStringLiteral("INSERT INTO accounts (name, account_type, branch_id) VALUES ('Cash', 'Cash', ?)"),
                 {m_biz.mainBranch}));
    // The posting has no sync id for its account, only a name with other case and surrounding
    // spaces. The fallback must trim it and ignore case, but look only in the branch that the
    // posting names.
    const QVariantMap tx = map({{QStringLiteral("firestore_id"), QStringLiteral("atx_2")},
                                {QStringLiteral("account_name"), QStringLiteral(" cash ")},
                                {QStringLiteral("branch_uuid"), QStringLiteral("uuid-north")},
                                {QStringLiteral("debit"), 5}});
    // The main branch's "Cash" fits by name, so a search over all branches would have found it and
    // booked the money in the wrong branch.
    QVERIFY(!pull(QStringLiteral("account_transactions"), {tx}));
    QVERIFY(SyncManager::instance().lastSyncError().contains(QLatin1String("was not pulled")));
    QVERIFY(exec(QStringLiteral("INSERT INTO accounts (name, account_type, branch_id) VALUES ('Cash', 'Cash', ?)"),
                 {m_biz.secondBranch}));
    // The unchanged row applies once the second branch has an account of that name. The parked
    // posting needs nothing but its account.
    QVERIFY(pull(QStringLiteral("account_transactions"), {tx}));
    QCOMPARE(scalar(QStringLiteral("SELECT a.branch_id FROM account_transactions t JOIN accounts a ON a.id=t.account_id "
                                   "WHERE t.firestore_id='atx_2'"))
                 .toInt(),
             m_biz.secondBranch);
}

// An account copy that names no branch, in a shop of several: the account keeps the branch
// it has here (not the one selected on screen) and its balance, which only its postings
// make; an account this device does not know yet waits for its branch, unless the shop
// has only one.
void TestPullApplyDocuments::untaggedAccountKeepsItsBranchAndBalance()
{
    // The account is known by sync id and belongs to the main branch, with no balance set and no
    // postings.
    QVERIFY(exec(QStringLiteral("INSERT INTO accounts (name, account_type, firestore_id, branch_id) "
                                "VALUES ('Bank', 'Bank', 'acc_bank', ?)"),
                 {m_biz.mainBranch}));
    // The branch selected on screen is made to differ from the account's own. Without this, an
    // applier that used the current branch would give the right result by chance.
    DatabaseManager::instance().setCurrentBranchId(m_biz.secondBranch);
    // The name differs from the stored one, so the update can be seen. The balance of 999 is a
    // figure of the sender and must not be stored.
    const QVariantMap known = map({{QStringLiteral("name"), QStringLiteral("Bank Asia")},
                                   {QStringLiteral("account_type"), QStringLiteral("Bank")},
                                   {QStringLiteral("firestore_id"), QStringLiteral("acc_bank")},
                                   {QStringLiteral("balance"), 999}});
    QVERIFY2(pull(QStringLiteral("accounts"), {known}), qPrintable(SyncManager::instance().lastSyncError()));
    // One query checks the whole outcome: the new name came in, the branch is still the main one,
    // and the balance is still zero.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM accounts WHERE firestore_id='acc_bank' AND name='Bank Asia' "
                                  "AND branch_id=? AND COALESCE(balance,0)=0"),
                   {m_biz.mainBranch}),
             1);

    // Same content under a sync id not stored here. With two branches there is no way to tell
    // where it belongs, so it is refused and not put into the selected branch.
    QVariantMap unknown = known;
    unknown.insert(QStringLiteral("firestore_id"), QStringLiteral("acc_new"));
    QVERIFY(!pull(QStringLiteral("accounts"), {unknown}));
    QVERIFY(SyncManager::instance().lastSyncError().contains(QLatin1String("names no branch")));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM accounts WHERE firestore_id='acc_new'")), 0);

    // With one branch left, the untagged account can only be that branch's.
    QVERIFY(exec(QStringLiteral("UPDATE branches SET deleted_at=datetime('now') WHERE id=?"), {m_biz.secondBranch}));
    // The second branch was only marked with deleted_at; its row still exists and it is still the
    // selected one. The count of possible branches must ignore deleted ones, and the account then
    // goes to the main branch.
    QVERIFY2(pull(QStringLiteral("accounts"), {unknown}), qPrintable(SyncManager::instance().lastSyncError()));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM accounts WHERE firestore_id='acc_new' AND branch_id=?"),
                   {m_biz.mainBranch}),
             1);
}

// The sync-id columns of money rows come with the schema: applying a row does not look
// for them again.
void TestPullApplyDocuments::moneyRowsAddNoColumnsWhileApplied()
{
    // Inserted before the counter is attached, so that the preparation is not counted.
    QVERIFY(exec(QStringLiteral("INSERT INTO accounts (name, account_type, firestore_id, branch_id) "
                                "VALUES ('Cash', 'Cash', 'acc_cash', ?)"),
                 {m_biz.mainBranch}));
    StatementCounter statements(DatabaseManager::instance().database());
    // A counter that sees no statements would report the same zeros as a correct run. This check
    // keeps the last two comparisons from passing without having observed anything.
    QVERIFY(statements.isAttached());
    // An account, a posting and an expense are pulled in turn, because each kind of money row has
    // its own table with a sync id column.
    QVERIFY2(pull(QStringLiteral("accounts"), {map({{QStringLiteral("name"), QStringLiteral("Cash")},
                                                     {QStringLiteral("account_type"), QStringLiteral("Cash")},
                                                     {QStringLiteral("firestore_id"), QStringLiteral("acc_cash")},
                                                     {QStringLiteral("branch_uuid"), QStringLiteral("uuid-main")}})}),
             qPrintable(SyncManager::instance().lastSyncError()));
    QVERIFY2(pull(QStringLiteral("account_transactions"),
                  {map({{QStringLiteral("firestore_id"), QStringLiteral("atx_c1")},
                        {QStringLiteral("account_firestore_id"), QStringLiteral("acc_cash")},
                        {QStringLiteral("branch_uuid"), QStringLiteral("uuid-main")},
                        {QStringLiteral("debit"), 5}})}),
             qPrintable(SyncManager::instance().lastSyncError()));
    QVERIFY2(pull(QStringLiteral("expenses"), {map({{QStringLiteral("firestore_id"), QStringLiteral("exp_1")},
                                                     {QStringLiteral("title"), QStringLiteral("Tea")},
                                                     {QStringLiteral("amount"), 5},
                                                     {QStringLiteral("branch_uuid"), QStringLiteral("uuid-main")}})}),
             qPrintable(SyncManager::instance().lastSyncError()));
    QCOMPARE(statements.count(QStringLiteral("table_info('")), 0);
    QCOMPARE(statements.count(QStringLiteral("ALTER TABLE")), 0);
}

// An attendance row is identified by employee and day. The sync id may differ between devices and
// cannot decide whether a row is new.
void TestPullApplyDocuments::attendancePulledTwiceLeavesOneRow()
{
    QVERIFY(exec(QStringLiteral("INSERT INTO hr_employees (employee_id, name) VALUES ('EMP1', 'Karim')")));
    // This device recorded the day before it had the shared identity.
    QVERIFY(exec(QStringLiteral("INSERT INTO hr_attendance (employee_id, attendance_date, status, branch_id) "
                                "VALUES ('EMP1', '2026-12-01', 'Absent', ?)"),
                 {m_biz.mainBranch}));
    // Agrees with the local row in employee and day but says "Present" where the local one says
    // "Absent". The local row has no sync id yet, so it has to be adopted and updated.
    QVariantMap row = map({{QStringLiteral("employee_id"), QStringLiteral("EMP1")},
                           {QStringLiteral("attendance_date"), QStringLiteral("2026-12-01")},
                           {QStringLiteral("status"), QStringLiteral("Present")},
                           {QStringLiteral("branch_uuid"), QStringLiteral("uuid-main")},
                           {QStringLiteral("firestore_id"), QStringLiteral("17")}});
    QVERIFY2(pull(QStringLiteral("hr_attendance"), {row}), qPrintable(SyncManager::instance().lastSyncError()));
    // The same day again under another identity. Treating the sync id as the key would add a
    // second attendance row here.
    row.insert(QStringLiteral("firestore_id"), QStringLiteral("other-device-row-4"));
    QVERIFY(pull(QStringLiteral("hr_attendance"), {row}));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM hr_attendance WHERE employee_id='EMP1'")), 1);
    // The pulled status replaced the local one; had the copy only been ignored as a duplicate,
    // "Absent" would remain.
    QCOMPARE(scalar(QStringLiteral("SELECT status FROM hr_attendance WHERE employee_id='EMP1'")).toString(),
             QStringLiteral("Present"));
}

// A payroll item belongs to a payroll that is found by employee and month. Until that payroll
// exists here, the item has nowhere to go and is refused.
void TestPullApplyDocuments::payrollItemWithoutItsPayrollIsParked()
{
    // The payroll_id of 3 is the sender's row number. The pair EMP1 and 2026-11 is what both
    // devices agree on.
    QVariantMap item = map({{QStringLiteral("payroll_employee_id"), QStringLiteral("EMP1")},
                            {QStringLiteral("payroll_month"), QStringLiteral("2026-11")},
                            {QStringLiteral("payroll_id"), 3},
                            {QStringLiteral("component_name"), QStringLiteral("House Rent")},
                            {QStringLiteral("component_type"), QStringLiteral("Allowance")},
                            {QStringLiteral("amount"), 1000},
                            {QStringLiteral("branch_uuid"), QStringLiteral("uuid-main")}});
    QVERIFY(!pull(QStringLiteral("hr_payroll_items"), {item}));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM hr_payroll_items")), 0);

    QVERIFY(exec(QStringLiteral("INSERT INTO hr_payroll (employee_id, month, branch_id) VALUES ('EMP1', '2026-11', ?)"),
                 {m_biz.mainBranch}));
    // The local number of the payroll, by which the item is counted below. It shows that the item
    // was attached to this payroll and not stored with a parent taken from the row.
    const int payroll = scalar(QStringLiteral("SELECT id FROM hr_payroll WHERE employee_id='EMP1'")).toInt();
    QVERIFY2(pull(QStringLiteral("hr_payroll_items"), {item}), qPrintable(SyncManager::instance().lastSyncError()));
    // A changed amount is the same line of the payroll, not a second one.
    item.insert(QStringLiteral("amount"), 1200);
    QVERIFY(pull(QStringLiteral("hr_payroll_items"), {item}));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM hr_payroll_items WHERE payroll_id=?"), {payroll}), 1);
    // No WHERE is needed, as the count before has shown one item for this payroll and the refused
    // pull left none. 1200 instead of 1000 proves that the second copy was applied to the same
    // line.
    QCOMPARE(scalar(QStringLiteral("SELECT amount FROM hr_payroll_items")).toDouble(), 1200.0);
}

// A slip's line recovering an advance names, here, the advance it recovers by the advance's
// sync id, never the sender's row number: pulled after its advance, or before it (the
// advance names it when it arrives).
void TestPullApplyDocuments::advanceLineNamesTheAdvanceHere()
{
    // The first advance stored here, for another employee. The lines below send component_id 1, so
    // an applier that kept the sender's number would make them name this advance and the query
    // would answer ADV-HERE.
    QVERIFY(exec(QStringLiteral("INSERT INTO hr_salary_advances (employee_id, amount, apply_month, firestore_id) "
                                "VALUES ('EMP9', 50, '2026-11', 'ADV-HERE')")));
    // Both months need their payroll first; otherwise the items would be refused for the reason
    // tested above, before any advance is looked at.
    for (const char* month : {"2026-11", "2026-12"})
        QVERIFY(exec(QStringLiteral("INSERT INTO hr_payroll (employee_id, month, branch_id) VALUES ('EMP1', ?, ?)"),
                     {QLatin1String(month), m_biz.mainBranch}));
    const auto advance = [this](const char* uid) {
        return map({{QStringLiteral("employee_id"), QStringLiteral("EMP1")},
                    {QStringLiteral("amount"), 600},
                    {QStringLiteral("remaining_amount"), 300},
                    {QStringLiteral("apply_month"), QStringLiteral("2026-11")},
                    {QStringLiteral("firestore_id"), QLatin1String(uid)},
                    {QStringLiteral("branch_uuid"), QStringLiteral("uuid-main")}});
    };
    // Two references again: component_id is the sender's row number of the advance, and
    // advance_uid is its sync id, which is the one to be trusted. The component name is the same
    // for each line and cannot tell two advances apart.
    const auto line = [](const char* month, const char* uid, int component = 1) {
        return map({{QStringLiteral("payroll_employee_id"), QStringLiteral("EMP1")},
                    {QStringLiteral("payroll_month"), QLatin1String(month)},
                    {QStringLiteral("component_id"), component},
                    {QStringLiteral("component_name"), QStringLiteral("Salary Advance")},
                    {QStringLiteral("component_type"), QStringLiteral("Advance")},
                    {QStringLiteral("value"), 1},
                    {QStringLiteral("amount"), 300},
                    {QStringLiteral("advance_uid"), QLatin1String(uid)},
                    {QStringLiteral("branch_uuid"), QStringLiteral("uuid-main")}});
    };
    // Answers with the sync id of the advance that a month's line points to. The LEFT JOIN keeps a
    // line whose advance is not here, and COALESCE then gives "-", so "names none" can be told
    // from "there is no line".
    const QString named = QStringLiteral("SELECT COALESCE(a.firestore_id,'-') FROM hr_payroll_items pi JOIN hr_payroll hp "
                                         "ON hp.id = pi.payroll_id LEFT JOIN hr_salary_advances a ON a.id = pi.component_id "
                                         "WHERE hp.month = ?");
    QVERIFY2(pull(QStringLiteral("hr_salary_advances"), {advance("ADV-A")}), qPrintable(SyncManager::instance().lastSyncError()));
    QVERIFY2(pull(QStringLiteral("hr_payroll_items"), {line("2026-11", "ADV-A")}),
             qPrintable(SyncManager::instance().lastSyncError()));
    QCOMPARE(scalar(named, {QStringLiteral("2026-11")}).toString(), QStringLiteral("ADV-A"));

    // The advance has not arrived, and still the line is accepted: it is stored without pointing
    // to any advance. This differs from an item without its payroll, which is refused.
    QVERIFY(pull(QStringLiteral("hr_payroll_items"), {line("2026-12", "ADV-B")}));
    QCOMPARE(scalar(named, {QStringLiteral("2026-12")}).toString(), QStringLiteral("-"));
    // Applying the advance must also look for lines that were waiting for it. The payroll line is
    // not pulled again, so the link can only come from this pull.
    QVERIFY(pull(QStringLiteral("hr_salary_advances"), {advance("ADV-B")}));
    QCOMPARE(scalar(named, {QStringLiteral("2026-12")}).toString(), QStringLiteral("ADV-B"));
    // The arrival of ADV-B must fill in its own line only and leave November's link to ADV-A
    // alone.
    QCOMPARE(scalar(named, {QStringLiteral("2026-11")}).toString(), QStringLiteral("ADV-A"));

    // One slip recovering two advances has two lines of one name: the second is a line of
    // its own, not the first one renamed, and each names its own advance.
    QVERIFY(pull(QStringLiteral("hr_payroll_items"), {line("2026-11", "ADV-B", 2)}));
    // The inner query makes one text per line, the advance's sync id and the amount, and sorts
    // them; the outer one joins them with a space. Two entries of 300.0 with different ids prove
    // that the second line was added and the first one kept its advance. A line renamed in place
    // would leave a single entry.
    QCOMPARE(scalar(QStringLiteral("SELECT group_concat(n, ' ') FROM (SELECT COALESCE(a.firestore_id,'-') || ':' || "
                                   "pi.amount AS n FROM hr_payroll_items pi JOIN hr_payroll hp ON hp.id = pi.payroll_id "
                                   "LEFT JOIN hr_salary_advances a ON a.id = pi.component_id WHERE hp.month = "
                                   "'2026-11' ORDER BY 1)"))
                 .toString(),
             QStringLiteral("ADV-A:300.0 ADV-B:300.0"));
}

// A return refers to its sale by invoice number and cannot be stored before it. The same row is
// pulled three times: without its sale, with it, and once more unchanged.
void TestPullApplyDocuments::orphanReturnIsParkedUntilItsSaleArrives()
{
    // The line carries the sender's item number 777 and a name but no SKU. It still has to end up
    // on the local product.
    const QVariantMap ret = map({{QStringLiteral("return_invoice"), QStringLiteral("SR-A-1")},
                                 {QStringLiteral("sale_invoice"), QStringLiteral("S-A-0010")},
                                 {QStringLiteral("branch_uuid"), QStringLiteral("uuid-north")},
                                 {QStringLiteral("total_amount"), 50},
                                 {QStringLiteral("lines"), QVariantList{map({{QStringLiteral("item_id"), 777},
                                                                             {QStringLiteral("item_name"), QStringLiteral("Phone X")},
                                                                             {QStringLiteral("qty"), 1},
                                                                             {QStringLiteral("unit_price"), 50}})}}});
    QVERIFY(!pull(QStringLiteral("sale_returns"), {ret}));
    QVERIFY(SyncManager::instance().lastSyncError().contains(QLatin1String("waiting for its sale")));
    QVERIFY(pull(QStringLiteral("sales"), {saleRow(QStringLiteral("S-A-0010"))}));
    // Its goods came back with its movement, pulled beside it.
    QVERIFY(returnMovement(QStringLiteral("SR-A-1"), QStringLiteral("S-A-0010")));
    QVERIFY2(pull(QStringLiteral("sale_returns"), {ret}), qPrintable(SyncManager::instance().lastSyncError()));
    QCOMPARE(scalar(QStringLiteral("SELECT item_id FROM sale_return_items WHERE return_invoice='SR-A-1'")).toInt(), m_phone);
    // Recorded once; a later copy changes nothing.
    QVERIFY(pull(QStringLiteral("sale_returns"), {ret}));
    // One unit came back, so there is one returned line. A second one from the repeated copy would
    // count the same goods as returned twice.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sale_return_items WHERE return_invoice='SR-A-1'")), 1);
}

// A returned quantity names the sale line it came off by its key: the copy keeps it, and a
// copy from a device that names none is stored without one (shared out as before).
void TestPullApplyDocuments::pulledReturnKeepsTheLineItNames()
{
    // The sale has two units, so the two returns of one unit each, SR-A-2 and SR-A-3, fit into it.
    QVERIFY(pull(QStringLiteral("sales"), {saleRow(QStringLiteral("S-A-0011"))}));
    const auto returned = [](const QString& number, const QVariant& key) {
        QVariantMap line = map({{QStringLiteral("item_id"), 777},
                                {QStringLiteral("item_name"), QStringLiteral("Phone X")},
                                {QStringLiteral("qty"), 1},
                                {QStringLiteral("unit_price"), 50}});
        // With an invalid QVariant the key is left out of the line completely, as a device that
        // does not know it would send it.
        if (key.isValid())
            line.insert(QStringLiteral("sale_line_key"), key);
        return map({{QStringLiteral("return_invoice"), number},
                    {QStringLiteral("sale_invoice"), QStringLiteral("S-A-0011")},
                    {QStringLiteral("branch_uuid"), QStringLiteral("uuid-north")},
                    {QStringLiteral("total_amount"), 50},
                    {QStringLiteral("lines"), QVariantList{line}}});
    };
    QVERIFY(returnMovement(QStringLiteral("SR-A-2"), QStringLiteral("S-A-0011")));
    QVERIFY(returnMovement(QStringLiteral("SR-A-3"), QStringLiteral("S-A-0011")));
    // Both returns travel in one pull, one with a key and one without. This also shows that the
    // key of the first row is not carried over to the next.
    QVERIFY2(pull(QStringLiteral("sale_returns"), {returned(QStringLiteral("SR-A-2"), QStringLiteral("1|50.0000||")),
                                                   returned(QStringLiteral("SR-A-3"), QVariant())}),
             qPrintable(SyncManager::instance().lastSyncError()));
    // The key is stored exactly as received, separators included, because it is compared as a
    // whole with the key of a sale line.
    QCOMPARE(scalar(QStringLiteral("SELECT sale_line_key FROM sale_return_items WHERE return_invoice='SR-A-2'")).toString(),
             QStringLiteral("1|50.0000||"));
    // NULL marks "no line was named". Any value made up here would claim a line that the sender
    // never gave.
    QVERIFY(scalar(QStringLiteral("SELECT sale_line_key FROM sale_return_items WHERE return_invoice='SR-A-3'")).isNull());
}

// A walk-in sale from a device that stored the name its Bangla screen showed is the
// walk-in's here.
void TestPullApplyDocuments::pulledWalkInSaleInBanglaIsTheWalkIn()
{
    // The customer id is emptied so that only the name is left to recognise the walk-in customer.
    // With CUS00001 still in the row the result would not depend on the name.
    QVariantMap row = saleRow(QStringLiteral("S-A-0012"));
    row.insert(QStringLiteral("customer_id"), QString());
    // Written as code point escapes, so the text does not depend on the encoding in which the
    // source is read. The two literals are joined by the preprocessor's arg-free concatenation
    // into one name.
    row.insert(QStringLiteral("customer_name"), QStringLiteral("\u0993\u09AF\u09BC\u09BE\u0995-\u0987\u09A8 "
                                                               "\u0995\u09BE\u09B8\u09CD\u099F\u09AE\u09BE\u09B0"));
    QVERIFY2(pull(QStringLiteral("sales"), {row}), qPrintable(SyncManager::instance().lastSyncError()));
    // The stored name is the one fixed form "Walk-in Customer", not the text received. Sales
    // stored under a translated name would not be counted together with the other walk-in sales.
    QCOMPARE(scalar(QStringLiteral("SELECT customer_name FROM sales WHERE sale_id='S-A-0012'")).toString(),
             QStringLiteral("Walk-in Customer"));
}

// A schedule row names its contract and also a branch. The two must agree: a row that claims
// another branch than the contract's is refused, not moved silently.
void TestPullApplyDocuments::installmentRowsStayWithTheirContractsBranch()
{
    const QVariantMap contract = map({{QStringLiteral("contract_id"), QStringLiteral("IC-A-1")},
                                      {QStringLiteral("contract_no"), QStringLiteral("IC-A-1")},
                                      {QStringLiteral("branch_uuid"), QStringLiteral("uuid-north")}});
    QVERIFY2(pull(QStringLiteral("installment_contracts"), {contract}), qPrintable(SyncManager::instance().lastSyncError()));
    // The contract is in uuid-north, the schedule says uuid-main. Everything else is in order, so
    // the branch is the only possible reason for the refusal.
    QVariantMap schedule = map({{QStringLiteral("schedule_id"), QStringLiteral("IS-A-1")},
                                {QStringLiteral("contract_id"), QStringLiteral("IC-A-1")},
                                {QStringLiteral("sequence_no"), 1},
                                {QStringLiteral("due_date"), QStringLiteral("2027-01-01")},
                                {QStringLiteral("branch_uuid"), QStringLiteral("uuid-main")}});
    QVERIFY(!pull(QStringLiteral("installment_schedule"), {schedule}));
    QVERIFY(SyncManager::instance().lastSyncError().startsWith(QLatin1String("Installment schedule could not be synchronized")));
    // With nothing but the branch changed, the same row is accepted and stored in the second
    // branch.
    schedule.insert(QStringLiteral("branch_uuid"), QStringLiteral("uuid-north"));
    QVERIFY2(pull(QStringLiteral("installment_schedule"), {schedule}), qPrintable(SyncManager::instance().lastSyncError()));
    QCOMPARE(scalar(QStringLiteral("SELECT branch_id FROM installment_schedule WHERE schedule_id='IS-A-1'")).toInt(),
             m_biz.secondBranch);
}

// The sender's own account numbers name other accounts here (maybe of another branch).
void TestPullApplyDocuments::installmentRowsLeaveTheSendersAccountsBehind()
{
    // Neither the contract nor the payment below gives a sync id for its account, only the bare
    // numbers 3 and 2. There is nothing to translate them by, so they must be dropped.
    const QVariantMap contract = map({{QStringLiteral("contract_id"), QStringLiteral("IC-A-2")},
                                      {QStringLiteral("contract_no"), QStringLiteral("IC-A-2")},
                                      {QStringLiteral("down_payment_account_id"), 3},
                                      {QStringLiteral("branch_uuid"), QStringLiteral("uuid-north")}});
    QVERIFY2(pull(QStringLiteral("installment_contracts"), {contract}), qPrintable(SyncManager::instance().lastSyncError()));
    const QVariantMap payment = map({{QStringLiteral("payment_id"), QStringLiteral("IP-A-1")},
                                     {QStringLiteral("contract_id"), QStringLiteral("IC-A-2")},
                                     {QStringLiteral("receipt_no"), QStringLiteral("R-1")},
                                     {QStringLiteral("payment_date"), QStringLiteral("2026-12-01")},
                                     {QStringLiteral("amount"), 120},
                                     {QStringLiteral("account_id"), 2},
                                     {QStringLiteral("branch_uuid"), QStringLiteral("uuid-north")}});
    QVERIFY2(pull(QStringLiteral("installment_payments"), {payment}), qPrintable(SyncManager::instance().lastSyncError()));
    // The payment itself is kept with its full amount. Losing the account reference is no reason
    // to refuse money that was received.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM installment_payments WHERE payment_id='IP-A-1' AND amount=120")), 1);
    // Counts rows that still have an account number; both NULL and 0 pass as empty. The same is
    // asked of the contract's down payment account next.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM installment_payments WHERE payment_id='IP-A-1' "
                                  "AND COALESCE(account_id,0)<>0")),
             0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM installment_contracts WHERE contract_id='IC-A-2' "
                                  "AND COALESCE(down_payment_account_id,0)<>0")),
             0);
}

// A deleted employee leaves a mark in a process-wide set. A late attendance row of that employee
// must be dropped, or the deletion would be partly undone.
void TestPullApplyDocuments::deletedEmployeesRowsStayDeleted()
{
    // The mark is made from the table name and the employee id. It is for hr_employees, although
    // the row pulled is an attendance row: the applier has to check the owner, not just the row
    // itself.
    HrTombstones::set().insert(HrTombstones::key(QStringLiteral("hr_employees"), QStringLiteral("EMP9")));
    const QVariantMap row = map({{QStringLiteral("employee_id"), QStringLiteral("EMP9")},
                                 {QStringLiteral("attendance_date"), QStringLiteral("2026-12-01")},
                                 {QStringLiteral("branch_uuid"), QStringLiteral("uuid-main")}});
    // The result is kept and checked only after the set has been cleared. A failing QVERIFY
    // returns from the function at once, and the mark for EMP9 would then stay in the set for
    // later tests.
    const bool ok = pull(QStringLiteral("hr_attendance"), {row});
    HrTombstones::set().clear();
    // Dropping the row counts as success. Reported as a failure, it would look like a row still
    // waiting for something, which can never arrive.
    QVERIFY(ok);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM hr_attendance WHERE employee_id='EMP9'")), 0);
}

// The lines of an adjustment have no identity of their own, so a copy replaces all of them. Two
// equal lines make sure that the replacement neither merges nor doubles them.
void TestPullApplyDocuments::stockAdjustmentLinesReplacedOnce()
{
    const QVariantMap line = map({{QStringLiteral("sku"), QStringLiteral("PHX-1")},
                                  {QStringLiteral("item_name"), QStringLiteral("Phone X")},
                                  {QStringLiteral("qty"), 2}});
    const QVariantMap adj = map({{QStringLiteral("adjustment_no"), QStringLiteral("ADJ-A-1")},
                                 {QStringLiteral("adjustment_date"), QStringLiteral("2026-12-01")},
                                 {QStringLiteral("adj_type"), QStringLiteral("Add")},
                                 {QStringLiteral("lines"), QVariantList{line, line}}});
    QVERIFY2(pull(QStringLiteral("stock_adjustments"), {adj}), qPrintable(SyncManager::instance().lastSyncError()));
    QVERIFY(pull(QStringLiteral("stock_adjustments"), {adj}));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM stock_adjustments WHERE adjustment_no='ADJ-A-1'")), 1);
    // Two lines in, two lines stored, even after two pulls. Four would mean that lines were added
    // again, one that equal lines were folded together.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM stock_adjustment_lines l JOIN stock_adjustments a "
                                  "ON a.id=l.adjustment_id WHERE a.adjustment_no='ADJ-A-1' AND l.item_id=?"),
                   {m_phone}),
             2);
}

// Exchange lines are written from the keys of the incoming map. Only keys that are real columns
// may become part of the statement; the others are left out.
void TestPullApplyDocuments::expiryExchangeWritesOnlyKnownColumns()
{
    // The last key is no column name but a piece of SQL, and id is the sender's row number. A
    // statement that pasted the keys into its column list would fail or run that text. The line
    // must be stored from its known keys alone.
    const QVariantMap line = map({{QStringLiteral("id"), 9},
                                  {QStringLiteral("sku"), QStringLiteral("PHX-1")},
                                  {QStringLiteral("qty"), 1},
                                  {QStringLiteral("qty) VALUES (1); DROP TABLE items; --"), 1}});
    const QVariantMap ex = map({{QStringLiteral("exchange_no"), QStringLiteral("EX-A-1")},
                                {QStringLiteral("exchange_date"), QStringLiteral("2026-12-01")},
                                {QStringLiteral("lines"), QVariantList{line}}});
    QVERIFY2(pull(QStringLiteral("expiry_exchanges"), {ex}), qPrintable(SyncManager::instance().lastSyncError()));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM expiry_exchange_items WHERE exchange_no='EX-A-1' AND item_id=?"),
                   {m_phone}),
             1);
    // The items table still exists and still holds the product, so the text inside the key was not
    // executed.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM items WHERE id=?"), {m_phone}), 1);
    // An item that fails (no quantity) undoes the whole exchange and parks it.
    QVariantMap broken = ex;
    broken.insert(QStringLiteral("exchange_no"), QStringLiteral("EX-A-2"));
    // The header of EX-A-2 is complete and could be stored alone. Since its only line fails, the
    // header must go too, which the count of zero checks.
    broken.insert(QStringLiteral("lines"), QVariantList{map({{QStringLiteral("sku"), QStringLiteral("PHX-1")}})});
    QVERIFY(!pull(QStringLiteral("expiry_exchanges"), {broken}));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM expiry_exchanges WHERE exchange_no='EX-A-2'")), 0);
}

// The same job number on two devices can mean two different repairs. Here branch, customer and
// problem all differ, so the copy must not overwrite the local job.
void TestPullApplyDocuments::jobIdClashIsParked()
{
    QVERIFY(exec(QStringLiteral("INSERT INTO customers (customer_id, name, phone) VALUES ('CUS00001', 'Rahim', '017'), "
                                "('CUS00002', 'Karim', '018')")));
    QVERIFY(exec(QStringLiteral("INSERT INTO jobsheets (job_id, customer_id, problem, branch_id) "
                                "VALUES ('JOB-1', 'CUS00001', 'No power', ?)"),
                 {m_biz.secondBranch}));
    // Customer CUS00002 exists on this device, so the row is not refused for an unknown customer;
    // the text "clashes" in the error confirms the reason.
    const QVariantMap job = map({{QStringLiteral("job_id"), QStringLiteral("JOB-1")},
                                 {QStringLiteral("customer_id"), QStringLiteral("CUS00002")},
                                 {QStringLiteral("problem"), QStringLiteral("Cracked screen")},
                                 {QStringLiteral("branch_uuid"), QStringLiteral("uuid-main")}});
    QVERIFY(!pull(QStringLiteral("jobsheets"), {job}));
    QVERIFY(SyncManager::instance().lastSyncError().contains(QLatin1String("clashes")));
    // The description entered here is untouched. Compare devicesAndJobsTakeTheirFallbackIdentity,
    // where a copy from the job's own branch does change it.
    QCOMPARE(scalar(QStringLiteral("SELECT problem FROM jobsheets WHERE job_id='JOB-1'")).toString(),
             QStringLiteral("No power"));
}

// A device or a job without a usable number of its own takes its sync id instead, and must be
// found again by that on the next pull.
void TestPullApplyDocuments::devicesAndJobsTakeTheirFallbackIdentity()
{
    QVERIFY(exec(QStringLiteral("INSERT INTO customers (customer_id, name, phone) VALUES ('CUS00003', 'Mina', '019')")));
    // The device_id is present but holds only blanks. It has to count as missing; stored as it is,
    // it would be a key that any other blank device would share.
    const QVariantMap device = map({{QStringLiteral("device_id"), QStringLiteral("  ")},
                                    {QStringLiteral("firestore_id"), QStringLiteral("DEV-A-1")},
                                    {QStringLiteral("customer_id"), QStringLiteral("CUS00003")},
                                    {QStringLiteral("model"), QStringLiteral("Note 9")}});
    QVERIFY2(pull(QStringLiteral("devices"), {device}), qPrintable(SyncManager::instance().lastSyncError()));
    QVERIFY(pull(QStringLiteral("devices"), {device}));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM devices WHERE device_id='DEV-A-1'")), 1);

    // Here the job_id key is missing altogether, the other form of "no number". The job refers to
    // the device by the id that the device received through its fallback.
    QVariantMap job = map({{QStringLiteral("firestore_id"), QStringLiteral("JOB-A-7")},
                           {QStringLiteral("customer_id"), QStringLiteral("CUS00003")},
                           {QStringLiteral("device_id"), QStringLiteral("DEV-A-1")},
                           {QStringLiteral("problem"), QStringLiteral("No power")},
                           {QStringLiteral("branch_uuid"), QStringLiteral("uuid-north")}});
    QVERIFY2(pull(QStringLiteral("jobsheets"), {job}), qPrintable(SyncManager::instance().lastSyncError()));
    QCOMPARE(scalar(QStringLiteral("SELECT branch_id FROM jobsheets WHERE job_id='JOB-A-7'")).toInt(), m_biz.secondBranch);
    // A later copy of the same branch updates the job in place.
    job.insert(QStringLiteral("problem"), QStringLiteral("Screen"));
    // The number JOB-A-7 is now taken, but by the same job of the same branch, so this is an
    // update and not a clash.
    QVERIFY2(pull(QStringLiteral("jobsheets"), {job}), qPrintable(SyncManager::instance().lastSyncError()));
    QCOMPARE(scalar(QStringLiteral("SELECT problem FROM jobsheets WHERE job_id='JOB-A-7'")).toString(),
             QStringLiteral("Screen"));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM jobsheets WHERE job_id='JOB-A-7'")), 1);
}

// Device B's own unsynced postings and attendance meet device A's copies of the same
// things; whatever order and however often they arrive, each exists once.
void TestPullApplyDocuments::twoDevicesConvergeWithoutDuplicates()
{
    // The local state of this device: an employee, an account without a sync id and a posting on
    // it. None of them has been pushed.
    QVERIFY(exec(QStringLiteral("INSERT INTO hr_employees (employee_id, name) VALUES ('EMP2', 'Sima')")));
    QVERIFY(exec(QStringLiteral("INSERT INTO accounts (name, account_type, account_number, branch_id) "
                                "VALUES ('Bank', 'Bank', '1234', ?)"),
                 {m_biz.mainBranch}));
    // Selects the account by name to get its number without a separate query. The time is
    // 09:00:00; the pulled copy says 09:00:30, within the same minute.
    QVERIFY(exec(QStringLiteral("INSERT INTO account_transactions (account_id, transaction_time, type, reference, debit, "
                                "branch_id) SELECT id, '2026-12-02 09:00:00', 'Deposit', '', 20, ? FROM accounts "
                                "WHERE name='Bank'"),
                 {m_biz.mainBranch}));
    // The account agrees with the local one in name, number, type and branch. It is to be adopted
    // and given the sync id acc_bank.
    const QList<QVariantMap> accounts{map({{QStringLiteral("name"), QStringLiteral("Bank")},
                                           {QStringLiteral("account_number"), QStringLiteral("1234")},
                                           {QStringLiteral("account_type"), QStringLiteral("Bank")},
                                           {QStringLiteral("firestore_id"), QStringLiteral("acc_bank")},
                                           {QStringLiteral("branch_uuid"), QStringLiteral("uuid-main")}})};
    const QList<QVariantMap> postings{map({{QStringLiteral("firestore_id"), QStringLiteral("atx_dep")},
                                           {QStringLiteral("account_firestore_id"), QStringLiteral("acc_bank")},
                                           {QStringLiteral("account_number"), QStringLiteral("1234")},
                                           {QStringLiteral("branch_uuid"), QStringLiteral("uuid-main")},
                                           {QStringLiteral("type"), QStringLiteral("Deposit")},
                                           {QStringLiteral("debit"), 20},
                                           {QStringLiteral("transaction_time"), QStringLiteral("2026-12-02 09:00:30")}})};
    // The leave has no sync id at all. Employee and dates are all that a second copy can be
    // recognised by.
    const QList<QVariantMap> leaves{map({{QStringLiteral("employee_id"), QStringLiteral("EMP2")},
                                         {QStringLiteral("from_date"), QStringLiteral("2026-12-03")},
                                         {QStringLiteral("to_date"), QStringLiteral("2026-12-04")},
                                         {QStringLiteral("branch_uuid"), QStringLiteral("uuid-main")}})};
    // The accounts go first in each round, so the posting can find acc_bank. The first round has
    // to adopt or create, and the second one must recognise everything it did.
    for (int round = 0; round < 2; ++round) {
        QVERIFY2(pull(QStringLiteral("accounts"), accounts), qPrintable(SyncManager::instance().lastSyncError()));
        QVERIFY2(pull(QStringLiteral("account_transactions"), postings),
                 qPrintable(SyncManager::instance().lastSyncError()));
        QVERIFY2(pull(QStringLiteral("hr_leaves"), leaves), qPrintable(SyncManager::instance().lastSyncError()));
        QVERIFY(pull(QStringLiteral("sales"), {saleRow(QStringLiteral("S-A-0020"))}));
    }
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM accounts WHERE name='Bank'")), 1);
    // The join through the account also shows that the posting was attached to the adopted
    // account, not to a second "Bank".
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM account_transactions t JOIN accounts a ON a.id=t.account_id "
                                  "WHERE a.name='Bank'")),
             1);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM hr_leaves WHERE employee_id='EMP2'")), 1);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sales WHERE sale_id='S-A-0020'")), 1);
    // Adopting a local row changes it, but the change came from the other side. It must not be
    // queued, or the two devices would keep sending each other the same records.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE record_id IN ('acc_bank','atx_dep','S-A-0020')")),
             0);
}

// Supplies a main() for this test class. The moc file is included after it because the Q_OBJECT
// class is defined in this source file and not in a header; without the include its meta-object
// code would be missing when linking.
ORVANE_TEST_GUILESS_MAIN(TestPullApplyDocuments)
#include "tst_pullapply_documents.moc"
