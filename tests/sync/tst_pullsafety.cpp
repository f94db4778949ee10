// What a pull must never apply as sent: figures out of range, another business's records,
// records larger than the server keeps, deletions of paid documents whose money and stock
// have not been given back yet, and postings deleted here that a pull brings back. Pages
// are served by the cloud stand-in exactly as the server would send them.

#include "auth/authmanager.h"
#include "cloud/apiclient.h"
#include "support/cloudstandin.h"
#include "support/testenvironment.h"
#include "support/testmain.h"
#include "data/documents/documentfigures.h"
#include "sync/pullapply.h"
#include "sync/pullchecks.h"
#include "sync/pullapply_documents.h"
#include "sync/pullframe.h"
#include "sync/pullquarantine.h"
#include "sync/refusedrecords.h"
#include "sync/syncmanager.h"
#include "syncfixture.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonObject>
#include <QUuid>

#include <cmath>
#include <limits>
#include <memory>

using namespace SyncFixture;

namespace {

// Later pairs overwrite earlier ones, since insert replaces the value of a key already there. A
// payload may therefore list its fields in whatever order reads best, but a field written twice
// keeps the second value.
QVariantMap pulledMap(std::initializer_list<std::pair<QString, QVariant>> pairs)
{
    QVariantMap m;
    for (const auto& p : pairs)
        m.insert(p.first, p.second);
    return m;
}

} // namespace

class TestPullSafety : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls initTestCase once, and init and cleanup around each test and each of its data
    // rows. A data row thus starts with a new environment and a newly registered business, and
    // nothing one row wrote is seen by the next.
    void initTestCase();
    void init();
    void cleanup();

    // Qt Test finds a test's rows by its name with _data added, so the two slots of a pair must be
    // renamed together. The columns are fetched by name and type at run time, and a mismatch shows
    // up only when the test runs.
    void figuresOutOfRangeAreParked_data();
    void figuresOutOfRangeAreParked();
    void moduleFiguresAreParked_data();
    void moduleFiguresAreParked();
    void anExchangesPoolCarriesWhatItsCancelTookBack_data();
    void anExchangesPoolCarriesWhatItsCancelTookBack();
    void everyRealColumnIsChecked();
    void everyWholeNumberColumnIsChecked();
    void textInEveryNumberColumnIsRefused();
    void copySumsAreChecked_data();
    void copySumsAreChecked();
    void refusedRecordsWaitWithoutRetries_data();
    void refusedRecordsWaitWithoutRetries();
    void aSettlementParkedAsWaitingIsRefusedAtTheNextPull();
    void postingPastTheKeptSumIsRefused();
    void anotherBusinessesRecordIsParked();
    void oversizeRecordIsParkedUnread();
    void pageLargerThanAskedIsRefused();
    void paidDocumentDeletionWaitsForItsReversals_data();
    void paidDocumentDeletionWaitsForItsReversals();
    void deletionGoesOnceItsGiveBackIsHere();
    void pulledDeletionTakesTheBatchesWithIt();
    void expenseDeletionWaitsForItsReversal();
    void accountWithPostingsIsNeverDeletedByAPull();
    void deletedHereStaysDeleted_data();
    void deletedHereStaysDeleted();
    void mastersTravelUnderTheirSyncIdentity();
    void aMasterEditTravelsUnderItsIdentity();
    void existingMastersGetAnIdentityAtOpen();
    void aLoansPostingAppliesWithoutTheLoan();
    void aMovementIsChangedOnlyWithItsDocument_data();
    void aMovementIsChangedOnlyWithItsDocument();
    void aRecordIsFoundByItsRecordIdOnly_data();
    void aRecordIsFoundByItsRecordIdOnly();

private:
    // The business id as text, the form in which the session, the outbox rows and the payloads'
    // business_id carry it here.
    QString business() const { return QString::number(m_businessId); }
    // Serves `records` as the next pull page, in this order.
    void servePage(const QList<QVariantMap>& records);
    // Wraps a payload as an entry of the feed. The record id is given apart from the payload, so a
    // test can let the two disagree.
    QVariantMap record(const QString& type, const QString& id, const QVariantMap& payload, bool deleted = false);
    bool pull();
    // The reason a record was kept aside. The tests take an empty text to mean that it is not
    // parked.
    QString parkedReason(const QString& id) const;
    double tillBalance() const;
    QVariantMap posting(const QString& syncId, const QString& reference, double debit, double credit,
                        const QString& type = QStringLiteral("Sale")) const;
    QVariantMap movement(const QString& syncId, const QString& kind, double qty, const QString& note) const;
    QVariantMap saleRow(const QString& saleId, double qty, double price) const;
    QVariantMap purchaseRow(const QString& purchaseId, double qty, double cost) const;
    QVariantMap settlement(const QString& documentType, const QString& documentId) const;
    // The parked entry with its retry state, for tests that must tell a record refused for good
    // from one that is still tried again.
    QVariantMap parkedRow(const QString& id) const;

    // Declared before m_env, so it is destroyed after it: the server stays up for as long as an
    // environment exists. It serves the whole run, while m_env is replaced for each test.
    CloudStandin m_standin{cloudStandinProgram()};
    std::unique_ptr<TestEnvironment> m_env;
    // Given by the server when init registers the account. It is part of the path that servePage
    // answers on, so a page reaches this test's business alone.
    qint64 m_businessId = 0;
    // Rises through the whole run and is not put back by init, so no two tests register the same
    // account with the one server they share.
    int m_accounts = 0;
    // The version of the newest record made. record() raises it and servePage() sends it as the
    // end of the feed, so the records of a page must be made before the page is served.
    qint64 m_version = 0;
    // Local row id of the one item the tests trade in. The payloads name that item by its SKU,
    // PHX-1, while the stock queries here use this id.
    int m_item = 0;
    // The main branch as it stands after the first pull. The payload builders put it in their rows
    // to say where the money or stock belongs.
    QString m_branchUuid;
};

// A failed check here makes Qt Test skip every test, which is what is wanted when there is no
// server to pull from.
void TestPullSafety::initTestCase()
{
    QVERIFY2(m_standin.start(), qPrintable(m_standin.errorString()));
}

// Builds a signed-in device in an order that matters: the account gives the business id, the
// session needs that id, the engine and its appliers must be in place before the first pull, and
// that pull must be done before the branch is read. The Till comes last because it is tied to that
// branch.
void TestPullSafety::init()
{
    // The last world goes first, even after a failed start, so this one is not undone by it.
    m_env.reset();
    // The reset above is a step of its own because make_unique builds the new environment before
    // the assignment destroys an old one; the old destructor would then run over the new set-up.
    m_env = std::make_unique<TestEnvironment>();
    AuthManager::instance();
    ApiClient& api = ApiClient::instance();
    api.configure(m_standin.baseUrl(), 10000, QString());
    const QString email = QStringLiteral("owner%1@pullsafety.test").arg(++m_accounts);
    QVERIFY2(api.registerAccount(QStringLiteral("Owner"), email, QStringLiteral("password1"),
                                 QStringLiteral("Corner Shop"), {}),
             qPrintable(api.lastError()));
    // An empty business list gives an invalid value, which becomes an empty map and then 0. The
    // check below therefore also catches a registration that succeeded without giving a business.
    m_businessId = api.businesses().value(0).toMap().value(QStringLiteral("id")).toLongLong();
    QVERIFY(m_businessId > 0);

    QVERIFY(SyncFixture::open(true).mainBranch > 0);
    QString err;
    // The item must be here before a page names it, since the pulled lines and movements carry its
    // SKU and not a local id.
    m_item = DatabaseManager::instance().addItem(pulledMap({{QStringLiteral("name"), QStringLiteral("Phone X")},
                                                            {QStringLiteral("sku"), QStringLiteral("PHX-1")},
                                                            {QStringLiteral("sale_price"), 50}}),
                                                 {}, &err);
    QVERIFY2(m_item > 0, qPrintable(err));
    SyncManager& sync = SyncManager::instance();
    QVERIFY(sync.initialize());
    AuthManager::instance().setSession({{QStringLiteral("id"), QStringLiteral("owner")}}, QStringLiteral("owner"),
                                       business(), QStringLiteral("php_api"), false);
    // The business and the provider are written to the current session too, with the same values
    // that AuthManager was just given, so both tell the pull the same business.
    SessionInfo& session = SessionInfo::current();
    session.provider = QStringLiteral("php_api");
    session.businessId = business();
    sync.installPullEngine();
    // The appliers are set through static calls and cleanup clears them again, so each test has to
    // install them before its first pull.
    PullApply::installCore();
    installPullAppliersDocuments();
    // The first record made after this gets version 1001. Within a test the number only rises, so
    // no page ends at a lower cursor than the page before it.
    m_version = 1000;

    // A first run merges the server's branch list; pulled rows name the main branch.
    QVERIFY2(pull(), qPrintable(sync.lastSyncError()));
    // Read after the pull, because merging the server's list may change which identity the main
    // branch has here. A branch counts as not deleted when deleted_at is either NULL or empty, and
    // the lowest id wins if several are marked as main.
    m_branchUuid = scalar(QStringLiteral("SELECT branch_uuid FROM branches WHERE (deleted_at IS NULL OR deleted_at='') "
                                         "AND is_main=1 ORDER BY id LIMIT 1"))
                       .toString();
    QVERIFY(!m_branchUuid.isEmpty());
    BranchContext::instance().refreshBranches();
    // Makes the branch named by the payloads the current one too, so that a stock check by
    // currentBranchId() looks at the branch the pulled movements went to.
    DatabaseManager::instance().setCurrentBranchId(
        scalar(QStringLiteral("SELECT id FROM branches WHERE branch_uuid=?"), {m_branchUuid}).toInt());
    const int branch = scalar(QStringLiteral("SELECT id FROM branches WHERE branch_uuid=?"), {m_branchUuid}).toInt();
    // The Till is written straight into the table under the identity acc_till. posting() names the
    // account by that identity and tillBalance() finds it by the same one, so the three must
    // change together.
    QVERIFY(exec(QStringLiteral("INSERT INTO accounts (name, account_type, firestore_id, branch_id) "
                                "VALUES ('Till', 'Cash', 'acc_till', ?)"),
                 {branch}));
}

void TestPullSafety::cleanup()
{
    m_standin.clearFaults();
    // Walks the enumeration by number from Roles to Technicians, so it relies on the values
    // between them having no gaps. An applier added outside these two bounds would stay installed
    // after the test. Masters is left as it is, since init does not name it among what it
    // installs.
    for (int g = int(PullFrame::Applier::Roles); g <= int(PullFrame::Applier::Technicians); ++g) {
        if (PullFrame::Applier(g) != PullFrame::Applier::Masters)
            PullFrame::setApplier(PullFrame::Applier(g), {});
    }
    // Restored here and not at the end of the test that lowers it: a failed QVERIFY returns from
    // that test at once, and a size of 2 would then refuse the larger pages of the tests after it.
    SyncManager::instance().setPullPageSize(200);
    m_env.reset();
}

// Each call takes the next version, so even an unchanged payload arrives as a newer entry of the
// feed. Records written inside one braced list are numbered in the order they are written, because
// such a list is evaluated from left to right.
QVariantMap TestPullSafety::record(const QString& type, const QString& id, const QVariantMap& payload, bool deleted)
{
    return {{QStringLiteral("record_type"), type},
            {QStringLiteral("record_id"), id},
            {QStringLiteral("payload"), payload},
            {QStringLiteral("deleted"), deleted},
            {QStringLiteral("version"), ++m_version}};
}

// Queues one page as the answer to a later pull; nothing is applied until pull() runs. The order
// of the list is kept, which lets a test choose whether a deletion comes before or after the
// movements it depends on.
void TestPullSafety::servePage(const QList<QVariantMap>& records)
{
    QJsonArray list;
    for (const QVariantMap& r : records)
        list.append(QJsonObject::fromVariantMap(r));
    // With has_more false and the next cursor equal to the server's highest version, this page is
    // the end of the feed and one pull() takes it whole.
    const QJsonObject page{{QStringLiteral("records"), list},
                           {QStringLiteral("next_cursor"), m_version},
                           {QStringLiteral("has_more"), false},
                           {QStringLiteral("server_max_version"), m_version}};
    // The answer is bound to GET on this business's pull path, so the other requests of the run,
    // such as those of the first pull, are not what it stands in for.
    m_standin.addFault({{QStringLiteral("kind"), QStringLiteral("respond")},
                        {QStringLiteral("method"), QStringLiteral("GET")},
                        {QStringLiteral("path"), QStringLiteral("/v1/businesses/%1/sync/pull").arg(m_businessId)},
                        {QStringLiteral("status"), 200},
                        {QStringLiteral("json"), page}});
}

// A record kept aside does not fail the run: the tests expect true here and then look for its
// reason. Only a page that is refused as a whole is expected to give false. A pull with no page
// served before it shows what a later run does with records that are already parked.
bool TestPullSafety::pull()
{
    return SyncManager::instance().pullAllRemote();
}

// Looks the record up by its id alone, without its type. Records of different types in one test
// therefore need different ids, or the reason read could be another record's.
QString TestPullSafety::parkedReason(const QString& id) const
{
    return scalar(QStringLiteral("SELECT error FROM sync_pull_quarantine WHERE record_id=?"), {id}).toString();
}

// Works the balance out from the postings themselves: credit brings money in and debit takes it
// out. A posting of credit 100 gives 100, and one of debit 500 gives -500. The inner COALESCE
// covers a posting with one side missing, the outer one an account with no postings, where SUM is
// NULL.
double TestPullSafety::tillBalance() const
{
    return scalar(QStringLiteral("SELECT COALESCE(SUM(COALESCE(credit,0)-COALESCE(debit,0)),0) FROM account_transactions "
                                 "WHERE account_id=(SELECT id FROM accounts WHERE firestore_id='acc_till')"))
        .toDouble();
}

// A posting on the Till. `reference` is what ties it to a document, so a test that wants a sale to
// own the money passes the sale's number. The caller passes 0 for the side that is not used, and
// the time is fixed because no test here depends on it.
QVariantMap TestPullSafety::posting(const QString& syncId, const QString& reference, double debit, double credit,
                                    const QString& type) const
{
    return pulledMap({{QStringLiteral("firestore_id"), syncId},
                      {QStringLiteral("account_firestore_id"), QStringLiteral("acc_till")},
                      {QStringLiteral("account_name"), QStringLiteral("Till")},
                      {QStringLiteral("branch_uuid"), m_branchUuid},
                      {QStringLiteral("type"), type},
                      {QStringLiteral("reference"), reference},
                      {QStringLiteral("debit"), debit},
                      {QStringLiteral("credit"), credit},
                      {QStringLiteral("transaction_time"), QStringLiteral("2026-12-01 10:15:40")}});
}

// A movement of the one item. The quantity is given as a positive figure and `kind` says which way
// it goes; the rows that send a negative one do so to have it refused. The note ties the movement
// to its document: the document's number for its own stock, or SALE_DELETE or PURCHASE_DELETE and
// the number for a give-back.
QVariantMap TestPullSafety::movement(const QString& syncId, const QString& kind, double qty, const QString& note) const
{
    return pulledMap({{QStringLiteral("firestore_id"), syncId},
                      {QStringLiteral("item_sku"), QStringLiteral("PHX-1")},
                      {QStringLiteral("movement"), kind},
                      {QStringLiteral("qty"), qty},
                      {QStringLiteral("unit_cost"), 30},
                      {QStringLiteral("note"), note},
                      {QStringLiteral("branch_uuid"), m_branchUuid}});
}

// A sale with one line whose sums agree: a quantity of 2 at 50 gives a line total, a total and a
// paid amount of 100. Starting from figures that agree means that a test which alters one field is
// refused for that field.
QVariantMap TestPullSafety::saleRow(const QString& saleId, double qty, double price) const
{
    const QVariantMap line = pulledMap({{QStringLiteral("sku"), QStringLiteral("PHX-1")},
                                        {QStringLiteral("item_name"), QStringLiteral("Phone X")},
                                        {QStringLiteral("qty"), qty},
                                        {QStringLiteral("unit_price"), price},
                                        {QStringLiteral("line_total"), qty * price}});
    return pulledMap({{QStringLiteral("sale_id"), saleId},
                      {QStringLiteral("branch_uuid"), m_branchUuid},
                      {QStringLiteral("customer_name"), QStringLiteral("Walk-in")},
                      {QStringLiteral("sale_date"), QStringLiteral("2026-12-01 10:00:00")},
                      {QStringLiteral("total"), qty * price},
                      {QStringLiteral("paid"), qty * price},
                      {QStringLiteral("discount"), 0},
                      {QStringLiteral("lines"), QVariantList{line}}});
}

// The purchase counterpart of saleRow, with a unit cost in place of a price: 2 at 30 gives 60 as
// total and as paid. It brings no movement and no posting, so a test that wants stock or money
// must serve those records as well.
QVariantMap TestPullSafety::purchaseRow(const QString& purchaseId, double qty, double cost) const
{
    const QVariantMap line = pulledMap({{QStringLiteral("sku"), QStringLiteral("PHX-1")},
                                        {QStringLiteral("item_name"), QStringLiteral("Phone X")},
                                        {QStringLiteral("qty"), qty},
                                        {QStringLiteral("unit_cost"), cost},
                                        {QStringLiteral("line_total"), qty * cost}});
    return pulledMap({{QStringLiteral("purchase_id"), purchaseId},
                      {QStringLiteral("branch_uuid"), m_branchUuid},
                      {QStringLiteral("supplier_name"), QStringLiteral("Wholesaler")},
                      {QStringLiteral("purchase_date"), QStringLiteral("2026-12-01 09:00:00")},
                      {QStringLiteral("total"), qty * cost},
                      {QStringLiteral("paid"), qty * cost},
                      {QStringLiteral("discount"), 0},
                      {QStringLiteral("lines"), QVariantList{line}}});
}

// Settles 100 of the document it names. That amount is fixed, so whether the settlement fits
// depends on the document: it is too much for a sale of 50 and fits one of 400. The payload holds
// no sync_uid; a test about identity has to add it.
QVariantMap TestPullSafety::settlement(const QString& documentType, const QString& documentId) const
{
    return pulledMap({{QStringLiteral("branch_uuid"), m_branchUuid},
                      {QStringLiteral("document_type"), documentType},
                      {QStringLiteral("document_id"), documentId},
                      {QStringLiteral("paid_part"), 100},
                      {QStringLiteral("discount_part"), 0},
                      {QStringLiteral("advance_part"), 0},
                      {QStringLiteral("source"), QStringLiteral("collection")},
                      {QStringLiteral("settled_on"), QStringLiteral("2026-12-01")}});
}

// Gives an empty map when nothing is parked under the id and also when the query fails. Reading
// from it then yields empty texts and zeros, so callers check a value that a parked row must have,
// such as its reason.
QVariantMap TestPullSafety::parkedRow(const QString& id) const
{
    QSqlQuery q(DatabaseManager::instance().database());
    q.prepare(QStringLiteral("SELECT error, attempts, waits_for_version, resolved_by FROM sync_pull_quarantine "
                             "WHERE record_id=?"));
    q.addBindValue(id);
    if (!q.exec() || !q.next())
        return {};
    return {{QStringLiteral("error"), q.value(0)},
            {QStringLiteral("attempts"), q.value(1)},
            {QStringLiteral("waits_for_version"), q.value(2)},
            {QStringLiteral("resolved_by"), q.value(3)}};
}

// Each row takes a good record of its type and replaces one field. The value must be refused and
// the field's name must stand in the reason, so `field` is spelt as the reason spells it, with
// lines counted from 1.
void TestPullSafety::figuresOutOfRangeAreParked_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("written"); // counts the rows the record would have written

    // The four queries count by the identity the record would be stored under, so 0 means that it
    // was not written at all, and the same query later shows that its good twin was.
    const QString postings = QStringLiteral("SELECT COUNT(*) FROM account_transactions WHERE firestore_id=?");
    const QString sales = QStringLiteral("SELECT COUNT(*) FROM sales WHERE sale_id=?");
    const QString movements = QStringLiteral("SELECT COUNT(*) FROM stock_movements WHERE firestore_id=?");
    const QString expenses = QStringLiteral("SELECT COUNT(*) FROM expenses WHERE firestore_id=?");
    QTest::newRow("posting credit 1e300") << "account_transactions" << "atx_huge" << "credit" << QVariant(1e300) << postings;
    QTest::newRow("posting credit -5e12") << "account_transactions" << "atx_neg" << "credit" << QVariant(-5e12) << postings;
    // Ten is a small amount, so this row rests on the sign alone, where the two rows before it are
    // out of range by size.
    QTest::newRow("posting debit below zero") << "account_transactions" << "atx_minus" << "debit" << QVariant(-10.0)
                                              << postings;
    QTest::newRow("posting debit as text 'inf'") << "account_transactions" << "atx_inf" << "debit"
                                                 << QVariant(QStringLiteral("inf")) << postings;
    QTest::newRow("sale total 1e300") << "sales" << "S-HUGE" << "total" << QVariant(1e300) << sales;
    // The quantity sits in the document's line and not in its head, so this row shows that nested
    // lists are checked as well.
    QTest::newRow("sale line quantity 1e12") << "sales" << "S-QTY" << "lines[1].qty" << QVariant(1e12) << sales;
    QTest::newRow("sale line price below zero") << "sales" << "S-NEG" << "lines[1].unit_price" << QVariant(-50.0)
                                                << sales;
    QTest::newRow("stock movement quantity 1e15") << "stock_movements" << "m_qty" << "qty" << QVariant(1e15) << movements;
    QTest::newRow("stock movement unit cost 1e300") << "stock_movements" << "m_cost" << "unit_cost" << QVariant(1e300)
                                                    << movements;
    QTest::newRow("expense amount below zero") << "expenses" << "exp_neg" << "amount" << QVariant(-500.0) << expenses;
    // A text that is no number is not read as the number it begins with.
    QTest::newRow("expense amount as text '12abc'") << "expenses" << "exp_text" << "amount"
                                                    << QVariant(QStringLiteral("12abc")) << expenses;
    QTest::newRow("posting credit as text '1e3x'") << "account_transactions" << "atx_text" << "credit"
                                                   << QVariant(QStringLiteral("1e3x")) << postings;
    QTest::newRow("sale line quantity as text '12abc'") << "sales" << "S-TEXT" << "lines[1].qty"
                                                        << QVariant(QStringLiteral("12abc")) << sales;
    // Whole-number columns: a count or version beyond what the column keeps, or no number.
    QTest::newRow("posting sync version 1e300") << "account_transactions" << "atx_ver" << "sync_version"
                                                << QVariant(1e300) << postings;
    QTest::newRow("posting sync version -5e12") << "account_transactions" << "atx_vneg" << "sync_version"
                                                << QVariant(-5e12) << postings;
    // Sent as text because JSON has no NaN: Qt would write such a number as null, and the page
    // would then carry no value to refuse.
    QTest::newRow("posting sync version NaN") << "account_transactions" << "atx_vnan" << "sync_version"
                                              << QVariant(QStringLiteral("NaN")) << postings;
    // 2.5 is well within range and a proper number, so what this row tests is that the column
    // keeps whole numbers.
    QTest::newRow("posting sync version 2.5") << "account_transactions" << "atx_vhalf" << "sync_version"
                                              << QVariant(2.5) << postings;
}

// Serves the altered record, checks that neither its row nor its money arrived, then serves the
// unaltered twin and checks that it does. The second half matters: without it, a pull that applied
// nothing whatever would pass too.
void TestPullSafety::figuresOutOfRangeAreParked()
{
    QFETCH(QString, type);
    QFETCH(QString, id);
    QFETCH(QString, field);
    QFETCH(QVariant, value);
    QFETCH(QString, written);

    QVariantMap payload;
    if (type == QLatin1String("account_transactions"))
        payload = posting(id, QStringLiteral("S-1"), 0, 100);
    else if (type == QLatin1String("sales"))
        payload = saleRow(id, 2, 50);
    else if (type == QLatin1String("stock_movements"))
        payload = movement(id, QStringLiteral("IN"), 5, QStringLiteral("receipt"));
    else
        payload = pulledMap({{QStringLiteral("firestore_id"), id},
                             {QStringLiteral("title"), QStringLiteral("Rent")},
                             {QStringLiteral("amount"), 500},
                             {QStringLiteral("branch_uuid"), m_branchUuid}});
    // The same record in range is applied: the check refuses the figure, not the record.
    QVariantMap bad = payload;
    // The prefix "lines[1]." is nine characters long, so mid(9) turns "lines[1].qty" into "qty".
    // The reasons count lines from 1 while the list counts from 0, hence the first entry. The maps
    // are copies, so the line must be put back into the list and the list into the record.
    if (field.startsWith(QLatin1String("lines[1]."))) {
        QVariantList lines = bad.value(QStringLiteral("lines")).toList();
        QVariantMap line = lines.first().toMap();
        line.insert(field.mid(9), value);
        lines[0] = line;
        bad.insert(QStringLiteral("lines"), lines);
    } else {
        bad.insert(field, value);
    }
    // Kept to show that the Till did not move. This covers a posting that changed the account
    // although its own row was held back.
    const double tillBefore = tillBalance();
    servePage({record(type, id, bad)});
    SyncManager& sync = SyncManager::instance();
    QVERIFY2(pull(), qPrintable(sync.lastSyncError()));
    QCOMPARE(count(written, {id}), 0);
    QCOMPARE(tillBalance(), tillBefore);
    // Both parts are needed: the opening words show that it was refused and is not waiting for
    // another record, and the field shows that it was refused for the figure this row altered.
    const QString reason = parkedReason(id);
    QVERIFY2(reason.startsWith(QLatin1String("Refused a pulled")) && reason.contains(field), qPrintable(reason));
    // A later run refuses it again; nothing of it is ever written.
    QVERIFY2(pull(), qPrintable(sync.lastSyncError()));
    // No page was queued for this run, so this looks at what the run does with the copy that is
    // already parked.
    QCOMPARE(count(written, {id}), 0);

    const QString goodId = id + QStringLiteral("-ok");
    QVariantMap good = payload;
    // Postings, movements and expenses carry their identity in firestore_id, sales in sale_id, so
    // whichever is present is changed: atx_huge becomes atx_huge-ok. A new id keeps the good copy
    // apart from the parked one.
    for (const char* key : {"firestore_id", "sale_id"}) {
        if (good.contains(QLatin1String(key)))
            good.insert(QLatin1String(key), goodId);
    }
    servePage({record(type, goodId, good)});
    QVERIFY2(pull(), qPrintable(sync.lastSyncError()));
    QVERIFY2(parkedReason(goodId).isEmpty(), qPrintable(parkedReason(goodId)));
    QCOMPARE(count(written, {goodId}), 1);
}

// The figures of the modules that came after the named rules (a loan's principal, a salary
// slip's net pay) are checked as every other figure is: by the real columns that keep them.
// A cancelled expiry exchange's pool lists what it put in and what its cancel took back out,
// the latter below zero: every device takes it in. Its lines, and a pool's quantity of
// another kind of record, are never below zero.
void TestPullSafety::anExchangesPoolCarriesWhatItsCancelTookBack_data()
{
    // `taken` says whether the figure check is expected to let the entry through.
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("list");
    QTest::addColumn<double>("qty");
    QTest::addColumn<bool>("taken");
    QTest::newRow("the pool, put in") << "expiry_exchanges" << "pool" << 2.0 << true;
    QTest::newRow("the pool, taken back by the cancel") << "expiry_exchanges" << "pool" << -2.0 << true;
    // A negative quantity is allowed only where the type is expiry_exchanges and the list is its
    // pool. This row changes the list and the next one changes the type, so each half of that
    // condition is tested alone.
    QTest::newRow("a line below zero") << "expiry_exchanges" << "lines" << -2.0 << false;
    QTest::newRow("a sale's pool below zero") << "sales" << "pool" << -2.0 << false;
}

// Asks the check itself, with no pull, so no table or applier for exchanges is involved and the
// outcome rests on the figure rules alone.
void TestPullSafety::anExchangesPoolCarriesWhatItsCancelTookBack()
{
    QFETCH(QString, type);
    QFETCH(QString, list);
    QFETCH(double, qty);
    QFETCH(bool, taken);
    // The log type follows the sign, as an entry below zero is what a cancel writes. Every other
    // field stays the same between the rows.
    const QVariantMap entry{{QStringLiteral("sku"), QStringLiteral("NAPA")},
                            {QStringLiteral("qty"), qty},
                            {QStringLiteral("unit_cost"), 1.2},
                            {QStringLiteral("log_type"), qty < 0 ? QStringLiteral("CANCEL") : QStringLiteral("EXCHANGE_IN")}};
    // This local map hides the member function record() for the rest of the test; no page is
    // served here, so the function is not needed.
    const QVariantMap record{{QStringLiteral("exchange_no"), QStringLiteral("STN-D-EXC-000001")},
                             {QStringLiteral("status"), QStringLiteral("Cancelled")},
                             {list, QVariantList{entry}}};
    const QString refusal = PullChecks::figureRefusal(type, record);
    // Comparing the two truth values covers both directions: an entry that should be taken must
    // give no reason, and one that should be refused must give one.
    QVERIFY2(refusal.isEmpty() == taken, qPrintable(refusal));
}

void TestPullSafety::moduleFiguresAreParked_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QVariant>("value");
    // Too large, too far below zero, and no number: these three are tried on every field in the
    // two loops below, and the label goes into the row's name, as in "loan principal 1e300".
    const QList<std::pair<const char*, QVariant>> values{
        {"1e300", QVariant(1e300)}, {"-5e12", QVariant(-5e12)}, {"NaN", QVariant(QStringLiteral("NaN"))}};
    for (const auto& [name, value] : values) {
        QTest::newRow(qPrintable(QStringLiteral("loan principal %1").arg(QLatin1String(name))))
            << "loans" << "principal" << value;
        QTest::newRow(qPrintable(QStringLiteral("salary slip net salary %1").arg(QLatin1String(name))))
            << "hr_payroll" << "net_salary" << value;
    }
    // An installment is a list nested in the loan, under another name than a document's lines, so
    // the check must not depend on what the list is called.
    QTest::newRow("loan installment principal due 1e300") << "loans" << "installments[1].principal_due" << QVariant(1e300);
    // The second loop goes through whole-number fields of the same loan, one in its head and one
    // in an installment, where the first loop went through amounts of money.
    for (const auto& [name, value] : values) {
        QTest::newRow(qPrintable(QStringLiteral("loan tenure months %1").arg(QLatin1String(name))))
            << "loans" << "tenure_months" << value;
        QTest::newRow(qPrintable(QStringLiteral("loan installment sequence %1").arg(QLatin1String(name))))
            << "loans" << "installments[1].seq" << value;
    }
    QTest::newRow("production total cost 1e300") << "mfg_productions" << "total_cost" << QVariant(1e300);
}

// Works as figuresOutOfRangeAreParked does, for record types of later modules. The salary slip is
// the case that starts with a row already here, so it also shows that a refused copy does not
// change what this device holds.
void TestPullSafety::moduleFiguresAreParked()
{
    QFETCH(QString, type);
    QFETCH(QString, field);
    QFETCH(QVariant, value);
    const int branch = scalar(QStringLiteral("SELECT id FROM branches WHERE branch_uuid=?"), {m_branchUuid}).toInt();
    // A slip this device keeps, which the pulled copy names.
    QVERIFY(exec(QStringLiteral("INSERT INTO hr_payroll (employee_id, employee_name, month, basic_salary, net_salary, "
                                "payment_status, firestore_id, branch_id) VALUES ('EMP-1', 'Rahim', '2026-11', 12000, "
                                "12000, 'Pending', 'EMP-1_2026-11', ?)"),
                 {branch}));
    // The slip's id must equal the firestore_id of the row inserted above, or the copy would not
    // name that slip. The other types use an id that nothing here has.
    const QString id = type == QLatin1String("hr_payroll") ? QStringLiteral("EMP-1_2026-11") : QStringLiteral("mod-1");
    QVariantMap payload;
    if (type == QLatin1String("loans"))
        payload = pulledMap({{QStringLiteral("sync_uid"), id},
                             {QStringLiteral("loan_no"), QStringLiteral("LN-0001")},
                             {QStringLiteral("loan_type"), QStringLiteral("Bank Loan")},
                             {QStringLiteral("lender_name"), QStringLiteral("City Bank")},
                             {QStringLiteral("principal"), 50000},
                             {QStringLiteral("branch_uuid"), m_branchUuid},
                             {QStringLiteral("installments"),
                              QVariantList{pulledMap({{QStringLiteral("seq"), 1},
                                                      {QStringLiteral("principal_due"), 50000},
                                                      {QStringLiteral("interest_due"), 0}})}}});
    else if (type == QLatin1String("hr_payroll"))
        payload = pulledMap({{QStringLiteral("firestore_id"), id},
                             {QStringLiteral("employee_id"), QStringLiteral("EMP-1")},
                             {QStringLiteral("month"), QStringLiteral("2026-11")},
                             {QStringLiteral("basic_salary"), 12000},
                             {QStringLiteral("net_salary"), 12000},
                             {QStringLiteral("branch_uuid"), m_branchUuid}});
    else
        payload = pulledMap({{QStringLiteral("firestore_id"), id},
                             {QStringLiteral("batch_no"), QStringLiteral("B-1")},
                             {QStringLiteral("total_cost"), 800},
                             {QStringLiteral("branch_uuid"), m_branchUuid}});
    // "installments[1]." is sixteen characters long, so mid(16) leaves "principal_due" or "seq".
    // The rest goes as for a sale's line: the first entry is changed in a copy and then put back.
    if (field.startsWith(QLatin1String("installments[1]."))) {
        QVariantList lines = payload.value(QStringLiteral("installments")).toList();
        QVariantMap line = lines.first().toMap();
        line.insert(field.mid(16), value);
        lines[0] = line;
        payload.insert(QStringLiteral("installments"), lines);
    } else {
        payload.insert(field, value);
    }
    servePage({record(type, id, payload)});
    QVERIFY2(pull(), qPrintable(SyncManager::instance().lastSyncError()));
    const QString reason = parkedReason(id);
    QVERIFY2(reason.startsWith(QLatin1String("Refused a pulled")) && reason.contains(field), qPrintable(reason));
    // Both tables are checked for every row, whatever its type. For the slip rows, the net salary
    // that stays at 12000 is the telling one, since the pulled copy offered another figure.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM loans WHERE sync_uid='mod-1'")), 0);
    QCOMPARE(scalar(QStringLiteral("SELECT net_salary FROM hr_payroll WHERE firestore_id='EMP-1_2026-11'")).toDouble(),
             12000.0);
}

// No list of names to keep up: each real column of each table this program keeps is
// refused beyond the money limit and when it is no number, whatever record carries it.
void TestPullSafety::everyRealColumnIsChecked()
{
    QSqlQuery tables(DatabaseManager::instance().database());
    QVERIFY(tables.exec(QStringLiteral("SELECT m.name, c.name FROM sqlite_master m, pragma_table_info(m.name) c "
                                       "WHERE m.type='table' AND UPPER(c.type) LIKE '%REAL%'")));
    int columns = 0;
    QStringList unchecked;
    while (tables.next()) {
        ++columns;
        const QString column = tables.value(1).toString();
        // The record type is one that no module uses, so a refusal can rest only on the column's
        // name and value and not on a rule written for a known type.
        for (const QVariant& bad : {QVariant(1e300), QVariant(-5e12), QVariant(QStringLiteral("NaN"))}) {
            if (PullChecks::figureRefusal(QStringLiteral("some_new_module"), {{column, bad}}).isEmpty())
                unchecked << tables.value(0).toString() + QLatin1Char('.') + column + QLatin1Char('=') + bad.toString();
        }
        // An ordinary amount with a fraction must pass for each of the same columns, or a check
        // that refused everything would look right.
        QVERIFY(PullChecks::figureRefusal(QStringLiteral("some_new_module"), {{column, 1250.5}}).isEmpty());
    }
    // Guards the loop itself: a query that found no columns would leave the list of unchecked ones
    // empty, and the test would pass without testing anything. The misses are gathered in one list
    // so that a failure names them all.
    QVERIFY(columns > 200);
    QVERIFY2(unchecked.isEmpty(), qPrintable(unchecked.join(QStringLiteral(", "))));
}

// The same for whole-number columns: a count, a sequence or a version that is no whole
// number, or is beyond the range the column is read into, is refused whatever record carries
// it; a name that another table keeps as text or as a real number is left to that rule.
void TestPullSafety::everyWholeNumberColumnIsChecked()
{
    QSqlQuery columns(DatabaseManager::instance().database());
    // Groups by column name over all tables and keeps a name only if every table declares it with
    // INT in its type. A name that is INTEGER in two tables and TEXT in a third gives a sum of 1
    // and is dropped, because a text under that name may be perfectly good.
    QVERIFY(columns.exec(QStringLiteral(
        "SELECT c.name FROM sqlite_master m, pragma_table_info(m.name) c "
        "WHERE m.type='table' AND m.name NOT LIKE 'sqlite_%' GROUP BY c.name "
        "HAVING SUM(CASE WHEN UPPER(c.type) LIKE '%INT%' THEN 0 ELSE 1 END) = 0")));
    QSet<QString> names;
    QStringList unchecked;
    while (columns.next()) {
        const QString column = columns.value(0).toString();
        names.insert(column);
        // The last two values are the fine ones: 3e9 is a whole number but more than a signed
        // 32-bit integer holds (2147483647), and 2.5 is small but not whole.
        for (const QVariant& bad : {QVariant(1e300), QVariant(-5e12), QVariant(QStringLiteral("NaN")), QVariant(3e9),
                                    QVariant(2.5)}) {
            if (PullChecks::figureRefusal(QStringLiteral("some_new_module"), {{column, bad}}).isEmpty())
                unchecked << column + QLatin1Char('=') + bad.toString();
        }
        // -1 must pass, since a whole number is not refused for its sign under a type that has no
        // rule of its own. A text that reads as a whole number passes too.
        for (const QVariant& good : {QVariant(12), QVariant(0), QVariant(-1), QVariant(QStringLiteral("30"))})
            QVERIFY2(PullChecks::figureRefusal(QStringLiteral("some_new_module"), {{column, good}}).isEmpty(),
                     qPrintable(column + QLatin1Char('=') + good.toString()));
    }
    // The count guards against an empty query. The names below it are ones that must be in the
    // list; any of them would drop out if some table came to declare the same name with another
    // type.
    QVERIFY(names.size() > 100);
    for (const char* named : {"installment_count", "custom_interval_days", "down_payment_posted", "tenure_months",
                              "seq", "sync_version"})
        QVERIFY2(names.contains(QLatin1String(named)), named);
    QVERIFY2(unchecked.isEmpty(), qPrintable(unchecked.join(QStringLiteral(", "))));
    // A figure of a real column (a quantity, a price) is not held to whole numbers.
    QVERIFY(PullChecks::figureRefusal(QStringLiteral("sales"), {{QStringLiteral("unit_price"), 2.5}}).isEmpty());
}

// A pulled text in a field declared as a number, or named as a figure, that does not read
// whole as a number is refused, whatever record carries it; no field, an empty text and a
// text that is a number are read as they always were.
void TestPullSafety::textInEveryNumberColumnIsRefused()
{
    QSqlQuery columns(DatabaseManager::instance().database());
    // Gives two flags for each name. The first is set when at least one table declares it with a
    // type that SQLite treats as real (REAL, FLOA, DOUB), the second when every table declares it
    // as an integer. LIKE yields 0 or 1, so MAX acts as "in any table".
    QVERIFY(columns.exec(QStringLiteral(
        "SELECT c.name, MAX(UPPER(c.type) LIKE '%REAL%' OR UPPER(c.type) LIKE '%FLOA%' OR UPPER(c.type) LIKE '%DOUB%'), "
        "SUM(CASE WHEN UPPER(c.type) LIKE '%INT%' THEN 0 ELSE 1 END) = 0 "
        "FROM sqlite_master m, pragma_table_info(m.name) c WHERE m.type='table' AND m.name NOT LIKE 'sqlite_%' "
        "GROUP BY c.name")));
    QStringList numbers;
    while (columns.next()) {
        // Either flag is enough. A name that is real in one table and text in another is therefore
        // included, whereas one that mixes integer and text is not.
        if (columns.value(1).toBool() || columns.value(2).toBool())
            numbers << columns.value(0).toString();
    }
    QVERIFY(numbers.size() > 300);
    // Figures from different modules that must have come through the query, so that a change to
    // its conditions cannot quietly drop them.
    for (const char* named : {"amount", "principal", "net_salary", "installment_count", "total_value", "sale_price", "qty"})
        QVERIFY2(numbers.contains(QLatin1String(named)), named);
    // The sums a copy of a document gives of its records: no column keeps them.
    for (const char* sum : {"figures_posted", "figures_returned_total", "figures_returned_paid", "figures_returned_tax",
                            "figures_settled_paid", "figures_settled_discount", "figures_settled_advance",
                            "figures_records"})
        numbers << QLatin1String(sum);
    QStringList unchecked;
    QStringList refusedToday;
    for (const QString& column : std::as_const(numbers)) {
        // Both texts begin with a number: a reader that stops at the first odd character would
        // take 12 from the one and 1000 from the other. The reason must quote the column and the
        // text as they came, so the wording is compared and not just the fact of a refusal.
        for (const QString& bad : {QStringLiteral("12abc"), QStringLiteral("1e3x")}) {
            const QString reason = PullChecks::figureRefusal(QStringLiteral("some_new_module"), {{column, bad}});
            if (!reason.contains(QStringLiteral("%1 is \"%2\", which is no number").arg(column, bad)))
                unchecked << column + QLatin1Char('=') + bad + QLatin1String(" -> ") + reason;
        }
        // Values that must stay accepted: no value, an empty text, blanks, and a number with or
        // without blanks around it. They are collected apart from the misses, so a failure tells
        // whether the check is too loose or too strict.
        for (const QVariant& asToday : {QVariant(), QVariant(QStringLiteral("")), QVariant(QStringLiteral("  ")),
                                        QVariant(QStringLiteral("30")), QVariant(QStringLiteral(" 30 "))}) {
            const QString reason = PullChecks::figureRefusal(QStringLiteral("some_new_module"), {{column, asToday}});
            if (!reason.isEmpty())
                refusedToday << column + QLatin1Char('=') + asToday.toString() + QLatin1String(" -> ") + reason;
        }
    }
    QVERIFY2(unchecked.isEmpty(), qPrintable(unchecked.join(QStringLiteral(", "))));
    QVERIFY2(refusedToday.isEmpty(), qPrintable(refusedToday.join(QStringLiteral(", "))));
    // Nested in a document's lines too; a long hostile text is cut short in the reason.
    const QVariantMap line{{QStringLiteral("qty"), QString(500, QLatin1Char('9')) + QLatin1Char('x')}};
    const QString nested = PullChecks::figureRefusal(QStringLiteral("sales"), {{QStringLiteral("lines"), QVariantList{line}}});
    QVERIFY2(nested.contains(QLatin1String("lines[1].qty is \"")) && nested.size() < 200, qPrintable(nested));
    // A text that is a number keeps the rules of its figure.
    QVERIFY(!PullChecks::figureRefusal(QStringLiteral("expenses"), {{QStringLiteral("amount"), QStringLiteral("-5")}})
                 .isEmpty());
    QVERIFY(PullChecks::figureRefusal(QStringLiteral("expenses"), {{QStringLiteral("amount"), QStringLiteral("1e3")}})
                .isEmpty());
}

void TestPullSafety::copySumsAreChecked_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QVariant>("value");
    // Makes two rows for each field, one far below zero and one far above the largest amount,
    // named for example "sales figures_posted -5e12".
    const auto beyond = [](const char* type, std::initializer_list<const char*> fields) {
        for (const char* field : fields) {
            const QString row = QLatin1String(type) + QLatin1Char(' ') + QLatin1String(field);
            QTest::newRow(qPrintable(row + QLatin1String(" -5e12"))) << type << field << QVariant(-5e12);
            QTest::newRow(qPrintable(row + QLatin1String(" 1e300"))) << type << field << QVariant(1e300);
        }
    };
    beyond("sales", {"figures_posted", "figures_returned_total", "figures_settled_paid", "figures_settled_discount"});
    beyond("purchases", {"figures_posted", "figures_settled_paid"});
    QTest::newRow("sales figures_posted 12abc") << "sales" << "figures_posted" << QVariant(QStringLiteral("12abc"));
    // figures_records is a count and not a sum of money, so it has rules of its own: it may not be
    // below zero and, as the next row shows, it must be whole.
    QTest::newRow("sales figures_records -1") << "sales" << "figures_records" << QVariant(-1);
    QTest::newRow("purchases figures_records 2.5") << "purchases" << "figures_records" << QVariant(2.5);
}

// A copy of a sale or a purchase whose sums of its records are beyond what any document
// holds is parked with its reason: the figures stay what this device's records make.
void TestPullSafety::copySumsAreChecked()
{
    QFETCH(QString, type);
    QFETCH(QString, field);
    QFETCH(QVariant, value);
    const bool sale = type == QLatin1String("sales");
    const QString id = sale ? QStringLiteral("S-SUMS") : QStringLiteral("PUR-SUMS");
    const QString paid = sale ? QStringLiteral("SELECT paid FROM sales WHERE sale_id=?")
                              : QStringLiteral("SELECT paid FROM purchases WHERE purchase_id=?");
    QVariantMap copy = sale ? saleRow(id, 2, 50) : purchaseRow(id, 2, 30);
    // The stated paid amount is made different from the total and from zero, 40 of 100 for the
    // sale and 20 of 60 for the purchase. A device that took the copy's word for it would then
    // show 40 or 20, not the expected 0.
    copy.insert(QStringLiteral("paid"), sale ? 40 : 20);
    // Writes the sums of a document that has no records yet. The same call serves the purchase
    // copy as well, since the fields wanted here go by the same names.
    DocumentFigures::writeSaleSums(copy, {});
    servePage({record(type, id, copy)});
    SyncManager& sync = SyncManager::instance();
    QVERIFY2(pull(), qPrintable(sync.lastSyncError()));
    QVERIFY2(parkedReason(id).isEmpty(), qPrintable(parkedReason(id)));
    // A copy's stated paid amount is never read: it is what the records here make (none yet).
    const double paidBefore = scalar(paid, {id}).toDouble();
    QCOMPARE(paidBefore, 0.0);

    QVariantMap hostile = copy;
    // Everything but this one field is as in the copy that was just accepted, so the refusal can
    // come from nowhere else.
    hostile.insert(field, value);
    servePage({record(type, id, hostile)});
    QVERIFY2(pull(), qPrintable(sync.lastSyncError()));
    const QString reason = parkedReason(id);
    QVERIFY2(reason.startsWith(QLatin1String("Refused a pulled")) && reason.contains(field), qPrintable(reason));
    QCOMPARE(scalar(paid, {id}).toDouble(), paidBefore);
    // Within the largest amount either sign is a sum of records; a count of them is whole.
    QVERIFY(PullChecks::figureRefusal(type, {{field, field == QLatin1String("figures_records") ? QVariant(3)
                                                                                                : QVariant(-250.5)}})
                .isEmpty());
}

// Each row gives the words the reason must begin with. The settlements spell out the whole
// finding, as it says which document is at odds; the figure rows stop after the record type.
void TestPullSafety::refusedRecordsWaitWithoutRetries_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("heading"); // what the reason begins with
    QTest::newRow("settlement of a loan") << "due_settlements" << "settle-loan-1"
                                          << "Refused a pulled due_settlements record settle-loan-1: it names no sale or "
                                             "purchase (its document type is \"loan\").";
    // Bounded by the document it names, which is here: no record that comes later changes that.
    QTest::newRow("settlement beyond its sale's total")
        << "due_settlements" << "settle-over-1"
        << "Refused a pulled due_settlements record settle-over-1: it settles 100.00 of sale S-BOUND, whose total is "
           "50.00.";
    QTest::newRow("settlement naming a purchase as a sale")
        << "due_settlements" << "settle-kind-1"
        << "Refused a pulled due_settlements record settle-kind-1: it names PUR-BOUND, a purchase, as a sale.";
    QTest::newRow("copy sums beyond the largest") << "sales" << "S-REFUSED" << "Refused a pulled sales record: ";
    QTest::newRow("text in an amount") << "expenses" << "exp_refused" << "Refused a pulled expenses record: ";
}

// A record refused for what it is says so first, and waits as one: the same program would
// refuse it again at every pull, so it is not tried again until another version runs (or a
// new copy comes); the list of what waits says who can resolve it.
void TestPullSafety::refusedRecordsWaitWithoutRetries()
{
    QFETCH(QString, type);
    QFETCH(QString, id);
    QFETCH(QString, heading);
    QVariantMap payload;
    // The documents must be here before the settlement comes, or it could only be reported as
    // waiting for them. The sale's total of 50 is less than the 100 that settlement() settles, and
    // PUR-BOUND exists as a purchase only, so naming it as a sale is a contradiction this device
    // can see.
    if (id == QLatin1String("settle-over-1") || id == QLatin1String("settle-kind-1")) {
        // The documents it is bounded by are here already.
        const int branch = scalar(QStringLiteral("SELECT id FROM branches WHERE branch_uuid=?"), {m_branchUuid}).toInt();
        QVERIFY(exec(QStringLiteral("INSERT INTO sales (sale_id, branch_id, customer_name, sale_date, subtotal, total, "
                                    "paid) VALUES ('S-BOUND', ?, 'Karim', '2026-12-01', 50, 50, 0)"),
                     {branch}));
        QVERIFY(exec(QStringLiteral("INSERT INTO purchases (purchase_id, branch_id, supplier_name, purchase_date, "
                                    "subtotal, total, paid) VALUES ('PUR-BOUND', ?, 'Wholesaler', '2026-12-01', 500, 500, 0)"),
                     {branch}));
        payload = settlement(QStringLiteral("sale"),
                             id == QLatin1String("settle-over-1") ? QStringLiteral("S-BOUND") : QStringLiteral("PUR-BOUND"));
    } else if (type == QLatin1String("due_settlements")) {
        payload = settlement(QStringLiteral("loan"), QStringLiteral("LN-0001"));
    } else if (type == QLatin1String("sales")) {
        payload = saleRow(id, 1, 50);
        DocumentFigures::SaleSums sums;
        // The sum goes in through the same function that writes good sums, so the payload has the
        // shape of a real copy and is out of range in this one value.
        sums.posted = -5e12;
        DocumentFigures::writeSaleSums(payload, sums);
    } else {
        payload = pulledMap({{QStringLiteral("firestore_id"), id},
                             {QStringLiteral("title"), QStringLiteral("Rent")},
                             {QStringLiteral("amount"), QStringLiteral("12abc")},
                             {QStringLiteral("branch_uuid"), m_branchUuid}});
    }
    servePage({record(type, id, payload)});
    SyncManager& sync = SyncManager::instance();
    QVERIFY2(pull(), qPrintable(sync.lastSyncError()));
    QVariantMap parked = parkedRow(id);
    QVERIFY2(parked.value(QStringLiteral("error")).toString().startsWith(heading),
             qPrintable(parked.value(QStringLiteral("error")).toString()));
    // A refusal and a wait are told apart by their wording too: a reason that spoke of waiting
    // would send the reader looking for a record that is not coming.
    QVERIFY(!parked.value(QStringLiteral("error")).toString().contains(QLatin1String("waiting")));
    QCOMPARE(parked.value(QStringLiteral("resolved_by")).toString(), QStringLiteral("owner"));
    // A value in waits_for_version is what holds the record back from the next pulls. One attempt
    // is the first and only try, which the pulls further down must leave at 1.
    QVERIFY(!parked.value(QStringLiteral("waits_for_version")).isNull());
    QCOMPARE(parked.value(QStringLiteral("attempts")).toInt(), 1);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM due_settlements")), 0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM expenses WHERE firestore_id=?"), {id}), 0);

    // Pulls that bring other records, and pulls that bring nothing, leave it be.
    servePage({record(QStringLiteral("customers"), QStringLiteral("C-AFTER"),
                      pulledMap({{QStringLiteral("customer_id"), QStringLiteral("C-AFTER")},
                                 {QStringLiteral("name"), QStringLiteral("Karim")},
                                 {QStringLiteral("phone"), QStringLiteral("0174")}}))});
    // The first of these two runs brings the customer, the second brings nothing. A retry in
    // either of them would raise the attempts.
    QVERIFY2(pull(), qPrintable(sync.lastSyncError()));
    QVERIFY2(pull(), qPrintable(sync.lastSyncError()));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM customers WHERE customer_id='C-AFTER'")), 1);
    parked = parkedRow(id);
    // Had the record been tried and refused again, its reason would read just the same; the
    // unchanged count is what shows that it was not tried.
    QCOMPARE(parked.value(QStringLiteral("attempts")).toInt(), 1);
    QVERIFY(parked.value(QStringLiteral("error")).toString().startsWith(heading));

    // The list of what waits names it refused, not waiting for anything to arrive.
    bool listed = false;
    // The list may hold other records, so the loop picks out this one. The flag is checked
    // afterwards, because a list without the record would otherwise pass with no comparison made.
    for (const QVariantMap& row : RefusedRecords::waiting(50).rows) {
        if (row.value(QStringLiteral("record_id")).toString() != id)
            continue;
        listed = true;
        QCOMPARE(row.value(QStringLiteral("resolver")).toString(), QStringLiteral("refused"));
    }
    QVERIFY(listed);
}

// A settlement of no sale or purchase parked by an earlier version as waiting for its
// branch is tried once more, then kept refused with its real reason and left be.
void TestPullSafety::aSettlementParkedAsWaitingIsRefusedAtTheNextPull()
{
    const QString id = QStringLiteral("settle-old-1");
    // Put into the quarantine directly, with the older wording, because the present pull would not
    // park this settlement as waiting.
    const QVariantMap parkedByOld{{QStringLiteral("record_type"), QStringLiteral("due_settlements")},
                                  {QStringLiteral("record_id"), id},
                                  {QStringLiteral("payload"), settlement(QStringLiteral("loan"), QStringLiteral("LN-7"))},
                                  {QStringLiteral("deleted"), false}};
    // arg() replaces every %1 in the text, so the one id fills all the places where the old reason
    // named the record.
    QVERIFY(PullQuarantine::park(DatabaseManager::instance().database(), business(), parkedByOld,
                                 QStringLiteral("due_settlements %1 is waiting for its branch / account / asset to arrive; "
                                                "will retry. (due_settlements %1 is waiting: settlement %1 names no sale or "
                                                "purchase)")
                                     .arg(id)));
    // Marks the starting point: the entry counts as one the sync itself will resolve, and so it is
    // due for another try.
    QCOMPARE(parkedRow(id).value(QStringLiteral("resolved_by")).toString(), QStringLiteral("sync"));
    // The page brings a sale that has nothing to do with the settlement. The retry of what is
    // parked happens as part of the run, without the settlement being served again.
    servePage({record(QStringLiteral("sales"), QStringLiteral("S-NEXT"), saleRow(QStringLiteral("S-NEXT"), 1, 50))});
    SyncManager& sync = SyncManager::instance();
    QVERIFY2(pull(), qPrintable(sync.lastSyncError()));
    QVariantMap parked = parkedRow(id);
    QVERIFY2(parked.value(QStringLiteral("error")).toString().startsWith(
                 QStringLiteral("Refused a pulled due_settlements record %1: it names no sale or purchase").arg(id)),
             qPrintable(parked.value(QStringLiteral("error")).toString()));
    QVERIFY(!parked.value(QStringLiteral("waits_for_version")).isNull());
    // The number of attempts so far is read and not assumed, since both the parking and the retry
    // may have counted. What matters is that the next pull leaves it where it is.
    const int attempts = parked.value(QStringLiteral("attempts")).toInt();
    servePage({record(QStringLiteral("sales"), QStringLiteral("S-NEXT2"), saleRow(QStringLiteral("S-NEXT2"), 1, 50))});
    QVERIFY2(pull(), qPrintable(sync.lastSyncError()));
    QCOMPARE(parkedRow(id).value(QStringLiteral("attempts")).toInt(), attempts);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM due_settlements")), 0);
}

// A figure can be within range on its own and still be too much for the account's running sum.
// Both postings carry the same amount, so the second is refused because of what the account holds
// by then and not because of its size.
void TestPullSafety::postingPastTheKeptSumIsRefused()
{
    // The Till already holds close to what its kept sum can take.
    servePage({record(QStringLiteral("account_transactions"), QStringLiteral("atx_big"),
                      posting(QStringLiteral("atx_big"), QStringLiteral("OPEN"), 0, 9.0e8))});
    QVERIFY(pull());
    // The kept sum is raised by hand to near its limit, which would take a great many postings
    // otherwise. The UPDATE needs a row to change, so a first posting has to be pulled before it.
    QVERIFY(exec(QStringLiteral("UPDATE account_branch_sums SET net_micro=9199999000000000000 WHERE account_id="
                                "(SELECT id FROM accounts WHERE firestore_id='acc_till')")));
    servePage({record(QStringLiteral("account_transactions"), QStringLiteral("atx_over"),
                      posting(QStringLiteral("atx_over"), QStringLiteral("MORE"), 0, 9.0e8))});
    QVERIFY(pull());
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM account_transactions WHERE firestore_id='atx_over'")), 0);
    // The reason must speak of the sum, as a refusal of the posting's own figure would mean that
    // the wrong rule had stopped it.
    QVERIFY2(parkedReason(QStringLiteral("atx_over")).contains(QLatin1String("largest sum")),
             qPrintable(parkedReason(QStringLiteral("atx_over"))));
}

// Serves three customers in one page: a new one and a deletion that both name another business,
// and one that names this business. The first must not be written, the second must not remove the
// customer here, and the third must still arrive.
void TestPullSafety::anotherBusinessesRecordIsParked()
{
    QVERIFY(exec(QStringLiteral("INSERT INTO customers (customer_id, name, phone) VALUES ('C-KEEP', 'Karim', '0171')")));
    // Any id but this business's own will do; the reason is later searched for exactly this one.
    const QString other = QString::number(m_businessId + 7);
    const QVariantMap foreign = pulledMap({{QStringLiteral("customer_id"), QStringLiteral("C-NEW")},
                                           {QStringLiteral("name"), QStringLiteral("Stranger")},
                                           {QStringLiteral("phone"), QStringLiteral("0172")},
                                           {QStringLiteral("business_id"), other}});
    // A deletion that carries a payload, so that the business it belongs to can be read. It names
    // a customer that does exist here, which makes a wrongly applied deletion visible.
    const QVariantMap foreignDelete = pulledMap({{QStringLiteral("customer_id"), QStringLiteral("C-KEEP")},
                                                 {QStringLiteral("business_id"), other}});
    const QVariantMap own = pulledMap({{QStringLiteral("customer_id"), QStringLiteral("C-OWN")},
                                       {QStringLiteral("name"), QStringLiteral("Rahim")},
                                       {QStringLiteral("phone"), QStringLiteral("0173")},
                                       {QStringLiteral("business_id"), business()}});
    // The business's own record stands last on purpose: it arrives only if the run goes on after
    // the two that were kept aside.
    servePage({record(QStringLiteral("customers"), QStringLiteral("C-NEW"), foreign),
               record(QStringLiteral("customers"), QStringLiteral("C-KEEP"), foreignDelete, true),
               record(QStringLiteral("customers"), QStringLiteral("C-OWN"), own)});
    SyncManager& sync = SyncManager::instance();
    QVERIFY2(pull(), qPrintable(sync.lastSyncError()));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM customers WHERE customer_id='C-NEW'")), 0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM customers WHERE customer_id='C-KEEP'")), 1);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM customers WHERE customer_id='C-OWN'")), 1);
    for (const QString id : {QStringLiteral("C-NEW"), QStringLiteral("C-KEEP")}) {
        const QString reason = parkedReason(id);
        QVERIFY2(reason.contains(QLatin1String("business ") + other), qPrintable(reason));
    }
    QVERIFY(parkedReason(QStringLiteral("C-OWN")).isEmpty());
}

void TestPullSafety::oversizeRecordIsParkedUnread()
{
    QVariantMap big = saleRow(QStringLiteral("S-BIG"), 1, 50);
    // 1100 x 1024 is 1126400 characters of one byte each, which is over the cap of 1048576 bytes
    // before the rest of the sale is counted.
    big.insert(QStringLiteral("notes"), QString(1100 * 1024, QLatin1Char('x')));
    servePage({record(QStringLiteral("sales"), QStringLiteral("S-BIG"), big),
               record(QStringLiteral("sales"), QStringLiteral("S-SMALL"), saleRow(QStringLiteral("S-SMALL"), 1, 50))});
    SyncManager& sync = SyncManager::instance();
    QVERIFY2(pull(), qPrintable(sync.lastSyncError()));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sales WHERE sale_id='S-BIG'")), 0);
    // The small sale follows the large one in the same page, so this shows that one oversize
    // record does not hold up its neighbours.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sales WHERE sale_id='S-SMALL'")), 1);
    const QString reason = parkedReason(QStringLiteral("S-BIG"));
    QVERIFY2(reason.contains(QLatin1String("1048576 bytes")), qPrintable(reason));
    // The parked copy keeps its size, not its megabytes, and stays refused.
    QVERIFY(scalar(QStringLiteral("SELECT LENGTH(payload) FROM sync_pull_quarantine WHERE record_id='S-BIG'")).toInt()
            < 1024);
    QVERIFY2(pull(), qPrintable(sync.lastSyncError()));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sales WHERE sale_id='S-BIG'")), 0);
    // The same text after another run: the parked entry no longer has the large payload, so the
    // reason has to come from what was kept of it and must not turn into a different one.
    QCOMPARE(parkedReason(QStringLiteral("S-BIG")), reason);

    // Rows handed to the appliers any other way meet the same cap.
    QVariantMap handed = saleRow(QStringLiteral("S-BIG2"), 1, 50);
    handed.insert(QStringLiteral("notes"), QString(1100 * 1024, QLatin1Char('y')));
    const QList<QVariantMap> rows{handed};
    // Hands the rows over directly, with no page and no server between. Here the caller is told of
    // the refusal by the return value and lastSyncError(), not through a parked entry.
    QVERIFY(!sync.pullRemoteRecords(QStringLiteral("sales"), business(), &rows));
    QVERIFY2(sync.lastSyncError().contains(QLatin1String("1048576 bytes")), qPrintable(sync.lastSyncError()));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sales WHERE sale_id='S-BIG2'")), 0);
}

void TestPullSafety::pageLargerThanAskedIsRefused()
{
    SyncManager& sync = SyncManager::instance();
    sync.setPullPageSize(2);
    // Read before the pull, so that the end of the test can show the device will ask from the same
    // place again.
    const qint64 cursorBefore =
        sync.getDeviceState(QStringLiteral("desktop"), business()).value(QStringLiteral("last_sync_version")).toLongLong();
    servePage({record(QStringLiteral("sales"), QStringLiteral("S-P1"), saleRow(QStringLiteral("S-P1"), 1, 50)),
               record(QStringLiteral("sales"), QStringLiteral("S-P2"), saleRow(QStringLiteral("S-P2"), 1, 50)),
               record(QStringLiteral("sales"), QStringLiteral("S-P3"), saleRow(QStringLiteral("S-P3"), 1, 50))});
    QVERIFY(!pull());
    QVERIFY2(sync.lastSyncError().contains(QLatin1String("3 records for a page of 2")), qPrintable(sync.lastSyncError()));
    // The page is refused whole: not even the first two sales, which would have fitted, are
    // applied. Had some been kept, the unmoved cursor and the stored rows would disagree.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sales WHERE sale_id LIKE 'S-P%'")), 0);
    QCOMPARE(sync.getDeviceState(QStringLiteral("desktop"), business()).value(QStringLiteral("last_sync_version")).toLongLong(),
             cursorBefore);
}

// Each row holds a document's full effect and its undoing. The sale brings 100 into the Till (2 at
// 50) and takes stock out; the purchase takes 60 out of the Till (2 at 30) and brings stock in.
// The give-back runs the other way and names the document in its note.
void TestPullSafety::paidDocumentDeletionWaitsForItsReversals_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("id");
    QTest::addColumn<double>("net");       // what its payment did to the Till
    QTest::addColumn<QString>("outKind");  // its stock movement
    QTest::addColumn<QString>("backKind"); // the movement that gives the stock back
    QTest::addColumn<QString>("backNote");
    QTest::newRow("sale") << "sales" << "D-INV-00100" << 100.0 << "OUT" << "IN" << "SALE_DELETE D-INV-00100";
    QTest::newRow("purchase") << "purchases" << "PUR-00100" << -60.0 << "IN" << "OUT" << "PURCHASE_DELETE PUR-00100";
}

// Goes through the deletion in three runs: the deletion alone, then the removal of the payment,
// then the movement that returns the stock. The document may go only at the third, whatever the
// order in which the server happens to send them.
void TestPullSafety::paidDocumentDeletionWaitsForItsReversals()
{
    QFETCH(QString, type);
    QFETCH(QString, id);
    QFETCH(double, net);
    QFETCH(QString, outKind);
    QFETCH(QString, backKind);
    QFETCH(QString, backNote);
    const bool sale = type == QLatin1String("sales");
    const QString table = sale ? QStringLiteral("SELECT COUNT(*) FROM sales WHERE sale_id=?")
                               : QStringLiteral("SELECT COUNT(*) FROM purchases WHERE purchase_id=?");
    const QVariantMap document = sale ? saleRow(id, 2, 50) : purchaseRow(id, 2, 30);
    // The sign of `net` picks the side of the posting: 100 becomes a credit of 100, and -60 a
    // debit of 60 with no credit.
    servePage({record(type, id, document),
               record(QStringLiteral("account_transactions"), QStringLiteral("atx_doc"),
                      posting(QStringLiteral("atx_doc"), id, net < 0 ? -net : 0, net > 0 ? net : 0,
                              sale ? QStringLiteral("Sell") : QStringLiteral("Purchase"))),
               record(QStringLiteral("stock_movements"), QStringLiteral("m_doc"), movement(QStringLiteral("m_doc"), outKind, 2, id))});
    SyncManager& sync = SyncManager::instance();
    QVERIFY2(pull(), qPrintable(sync.lastSyncError()));
    QCOMPARE(count(table, {id}), 1);
    QCOMPARE(tillBalance(), net);

    // The server deletes the document alone: it stays, with its money, until its reversals come.
    servePage({record(type, id, {}, true)});
    QVERIFY2(pull(), qPrintable(sync.lastSyncError()));
    // The document and its money must stay together. If the row went now, the Till would still
    // hold the payment of a sale that nobody can look up.
    QCOMPARE(count(table, {id}), 1);
    QCOMPARE(tillBalance(), net);
    QVERIFY2(parkedReason(id).contains(QLatin1String("waits")), qPrintable(parkedReason(id)));

    // The payment's removal alone is not enough: the stock has not come back yet.
    servePage({record(QStringLiteral("account_transactions"), QStringLiteral("atx_doc"), {}, true)});
    QVERIFY2(pull(), qPrintable(sync.lastSyncError()));
    // The removal of the posting itself is applied at once and the Till is back at zero; it is
    // only the document that goes on waiting, now for its stock.
    QCOMPARE(tillBalance(), 0.0);
    QCOMPARE(count(table, {id}), 1);
    QVERIFY2(parkedReason(id).contains(QLatin1String("stock")), qPrintable(parkedReason(id)));

    // The deletion is not served again with this movement. The parked one is taken up in the same
    // run, once the last thing it waited for has arrived.
    servePage({record(QStringLiteral("stock_movements"), QStringLiteral("m_back"),
                      movement(QStringLiteral("m_back"), backKind, 2, backNote))});
    QVERIFY2(pull(), qPrintable(sync.lastSyncError()));
    QCOMPARE(count(table, {id}), 0);
    QVERIFY(parkedReason(id).isEmpty());
    QCOMPARE(tillBalance(), 0.0);
}

// A document whose older movements do not add up to its lines (an edit made by an earlier
// version wrote none): once the deleting device's give-back is here the deletion goes, and
// the stock is what the movements make it, as on every other device.
void TestPullSafety::deletionGoesOnceItsGiveBackIsHere()
{
    servePage({record(QStringLiteral("sales"), QStringLiteral("D-INV-00200"), saleRow(QStringLiteral("D-INV-00200"), 2, 50)),
               record(QStringLiteral("stock_movements"), QStringLiteral("m_out"),
                      movement(QStringLiteral("m_out"), QStringLiteral("OUT"), 2, QStringLiteral("D-INV-00200")))});
    SyncManager& sync = SyncManager::instance();
    QVERIFY2(pull(), qPrintable(sync.lastSyncError()));
    // A second copy under the same number, now with a quantity of 1, and no stock movement beside
    // it. This is what makes the lines and the movements disagree.
    servePage({record(QStringLiteral("sales"), QStringLiteral("D-INV-00200"), saleRow(QStringLiteral("D-INV-00200"), 1, 50))});
    QVERIFY2(pull(), qPrintable(sync.lastSyncError()));
    QCOMPARE(scalar(QStringLiteral("SELECT qty FROM sale_lines WHERE sale_id='D-INV-00200'")).toDouble(), 1.0);

    // The give-back stands before the deletion in the page, so the deletion finds it here and goes
    // through without being left parked.
    servePage({record(QStringLiteral("stock_movements"), QStringLiteral("m_back"),
                      movement(QStringLiteral("m_back"), QStringLiteral("IN"), 1, QStringLiteral("SALE_DELETE D-INV-00200"))),
               record(QStringLiteral("sales"), QStringLiteral("D-INV-00200"), {}, true)});
    QVERIFY2(pull(), qPrintable(sync.lastSyncError()));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sales WHERE sale_id='D-INV-00200'")), 0);
    QVERIFY2(parkedReason(QStringLiteral("D-INV-00200")).isEmpty(), qPrintable(parkedReason(QStringLiteral("D-INV-00200"))));
    // Two out and one back leaves -1. The stock follows the movements and is not corrected to 0,
    // as a correction made here alone would set this device apart from the others.
    QCOMPARE(DatabaseManager::instance().branchStock(m_item, DatabaseManager::instance().currentBranchId()), -1.0);
}

// The dated batches are this device's own figures: a pulled deletion gives back what the
// sale drew from them here, and takes the purchase's batches with it.
void TestPullSafety::pulledDeletionTakesTheBatchesWithIt()
{
    DatabaseManager& dm = DatabaseManager::instance();
    // Counted from today, so that the lots are not past their date on whatever day the test runs.
    const QString expiry = QDate::currentDate().addDays(60).toString(Qt::ISODate);
    // The opening lot has to be here before the pull, so that the pulled sale has a batch to draw
    // its three pieces from.
    QVERIFY(dm.addItemBatch(m_item, QStringLiteral("LOT-1"), expiry, 10, QStringLiteral("opening"),
                            QStringLiteral("OPEN-1")));
    QVariantMap bought = purchaseRow(QStringLiteral("PUR-00300"), 4, 30);
    // The line is taken out as a copy, so after the lot and its date are added the list has to be
    // built again and put back; a change to the copy alone would be lost.
    QVariantMap boughtLine = bought.value(QStringLiteral("lines")).toList().value(0).toMap();
    boughtLine.insert(QStringLiteral("batch_no"), QStringLiteral("LOT-2"));
    boughtLine.insert(QStringLiteral("expiry_date"), expiry);
    bought.insert(QStringLiteral("lines"), QVariantList{boughtLine});
    servePage({record(QStringLiteral("sales"), QStringLiteral("D-INV-00300"), saleRow(QStringLiteral("D-INV-00300"), 3, 50)),
               record(QStringLiteral("stock_movements"), QStringLiteral("m_sold"),
                      movement(QStringLiteral("m_sold"), QStringLiteral("OUT"), 3, QStringLiteral("D-INV-00300"))),
               record(QStringLiteral("purchases"), QStringLiteral("PUR-00300"), bought),
               record(QStringLiteral("stock_movements"), QStringLiteral("m_bought"),
                      movement(QStringLiteral("m_bought"), QStringLiteral("IN"), 4, QStringLiteral("PUR-00300")))});
    SyncManager& sync = SyncManager::instance();
    QVERIFY2(pull(), qPrintable(sync.lastSyncError()));
    const QString left = QStringLiteral("SELECT COALESCE(SUM(qty_remaining),0) FROM item_batches WHERE item_id=?");
    // The opening 10 and the 4 bought, less the 3 sold, leave 11. The next check shows that the 3
    // were recorded against the sale, which is what its deletion needs in order to give them back.
    QCOMPARE(scalar(left, {m_item}).toDouble(), 11.0);
    QCOMPARE(scalar(QStringLiteral("SELECT SUM(qty) FROM item_batch_sales WHERE sale_id='D-INV-00300'")).toDouble(), 3.0);

    // Both give-back movements come ahead of the two deletions, so each deletion finds its stock
    // already returned.
    servePage({record(QStringLiteral("stock_movements"), QStringLiteral("m_sold_back"),
                      movement(QStringLiteral("m_sold_back"), QStringLiteral("IN"), 3,
                               QStringLiteral("SALE_DELETE D-INV-00300"))),
               record(QStringLiteral("stock_movements"), QStringLiteral("m_bought_back"),
                      movement(QStringLiteral("m_bought_back"), QStringLiteral("OUT"), 4,
                               QStringLiteral("PURCHASE_DELETE PUR-00300"))),
               record(QStringLiteral("sales"), QStringLiteral("D-INV-00300"), {}, true),
               record(QStringLiteral("purchases"), QStringLiteral("PUR-00300"), {}, true)});
    QVERIFY2(pull(), qPrintable(sync.lastSyncError()));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sales WHERE sale_id='D-INV-00300'")), 0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM purchases WHERE purchase_id='PUR-00300'")), 0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM item_batch_sales WHERE sale_id='D-INV-00300'")), 0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM item_batches WHERE source_ref='PUR-00300'")), 0);
    // From 11, the sale's 3 come back and the purchase's 4 go with their lot: 11 + 3 - 4 = 10, the
    // opening lot in full.
    QCOMPARE(scalar(left, {m_item}).toDouble(), 10.0);
    // The branch's stock counts movements only: -3 + 4 + 3 - 4 = 0. The opening lot was added as a
    // batch without a movement, so it is not part of this figure.
    QCOMPARE(dm.branchStock(m_item, dm.currentBranchId()), 0.0);
}

// An expense is undone differently from a sale or purchase: its posting is not removed, a second
// one is added against it. The deletion must wait until that reversal is here, or the Till would
// be 500 short for an expense that no longer exists.
void TestPullSafety::expenseDeletionWaitsForItsReversal()
{
    const QVariantMap expense = pulledMap({{QStringLiteral("firestore_id"), QStringLiteral("exp_rent")},
                                           {QStringLiteral("title"), QStringLiteral("Rent")},
                                           {QStringLiteral("amount"), 500},
                                           {QStringLiteral("account_firestore_id"), QStringLiteral("acc_till")},
                                           {QStringLiteral("branch_uuid"), m_branchUuid}});
    servePage({record(QStringLiteral("expenses"), QStringLiteral("exp_rent"), expense),
               record(QStringLiteral("account_transactions"), QStringLiteral("atx_exp"),
                      posting(QStringLiteral("atx_exp"), QStringLiteral("EXP-17"), 500, 0, QStringLiteral("Expense")))});
    SyncManager& sync = SyncManager::instance();
    QVERIFY2(pull(), qPrintable(sync.lastSyncError()));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM expenses WHERE firestore_id='exp_rent'")), 1);
    QCOMPARE(tillBalance(), -500.0);

    servePage({record(QStringLiteral("expenses"), QStringLiteral("exp_rent"), {}, true)});
    QVERIFY2(pull(), qPrintable(sync.lastSyncError()));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM expenses WHERE firestore_id='exp_rent'")), 1);
    QVERIFY2(parkedReason(QStringLiteral("exp_rent")).contains(QLatin1String("waits")),
             qPrintable(parkedReason(QStringLiteral("exp_rent"))));

    // The reversal credits the 500 that the expense took out. It carries the first posting's
    // reference with -DEL added, and the expense's title in its description.
    QVariantMap reversal = posting(QStringLiteral("atx_exp_del"), QStringLiteral("EXP-17-DEL"), 0, 500,
                                   QStringLiteral("Expense Reversal"));
    reversal.insert(QStringLiteral("description"), QStringLiteral("Expense deleted — Rent"));
    servePage({record(QStringLiteral("account_transactions"), QStringLiteral("atx_exp_del"), reversal)});
    QVERIFY2(pull(), qPrintable(sync.lastSyncError()));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM expenses WHERE firestore_id='exp_rent'")), 0);
    QVERIFY(parkedReason(QStringLiteral("exp_rent")).isEmpty());
    // Both postings are still on the account and cancel out: -500 + 500 = 0.
    QCOMPARE(tillBalance(), 0.0);
}

// Two accounts are deleted in one page, one with a posting and one without. Only the second may
// go, since a posting left without its account would drop out of every balance.
void TestPullSafety::accountWithPostingsIsNeverDeletedByAPull()
{
    const int branch = scalar(QStringLiteral("SELECT id FROM branches WHERE branch_uuid=?"), {m_branchUuid}).toInt();
    QVERIFY(exec(QStringLiteral("INSERT INTO accounts (name, account_type, firestore_id, branch_id) "
                                "VALUES ('Spare', 'Cash', 'acc_spare', ?)"),
                 {branch}));
    servePage({record(QStringLiteral("account_transactions"), QStringLiteral("atx_keep"),
                      posting(QStringLiteral("atx_keep"), QStringLiteral("S-7"), 0, 100))});
    SyncManager& sync = SyncManager::instance();
    QVERIFY2(pull(), qPrintable(sync.lastSyncError()));

    servePage({record(QStringLiteral("accounts"), QStringLiteral("acc_till"), {}, true),
               record(QStringLiteral("accounts"), QStringLiteral("acc_spare"), {}, true)});
    QVERIFY2(pull(), qPrintable(sync.lastSyncError()));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM accounts WHERE firestore_id='acc_till'")), 1);
    // The unused account does go, so what protects the Till is its posting and not a general
    // refusal to delete accounts.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM accounts WHERE firestore_id='acc_spare'")), 0);
    QCOMPARE(tillBalance(), 100.0);
    QVERIFY2(parkedReason(QStringLiteral("acc_till")).contains(QLatin1String("postings still name it")),
             qPrintable(parkedReason(QStringLiteral("acc_till"))));
    // Shown to the user once, however often the deletion is pulled again.
    QVERIFY2(pull(), qPrintable(sync.lastSyncError()));
    // The parked deletion has by now been through two runs. The conflict it raised must still be a
    // single open one.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sync_conflicts WHERE record_type='accounts' "
                                  "AND record_id='acc_till' AND status='open'")),
             1);
    // The one open conflict is the Till's: the deletion that went through raised none.
    QCOMPARE(sync.openConflicts().size(), 1);
}

// Both types are also the names of the tables that keep them, and both tables find the record by
// firestore_id. The test builds its DELETE on that, so a new row here must meet both conditions.
void TestPullSafety::deletedHereStaysDeleted_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("rows"); // counts the record's rows here
    QTest::newRow("posting") << "account_transactions" << "atx_gone"
                             << "SELECT COUNT(*) FROM account_transactions WHERE firestore_id='atx_gone'";
    QTest::newRow("account") << "accounts" << "acc_gone"
                             << "SELECT COUNT(*) FROM accounts WHERE firestore_id='acc_gone'";
}

void TestPullSafety::deletedHereStaysDeleted()
{
    QFETCH(QString, type);
    QFETCH(QString, id);
    QFETCH(QString, rows);
    // This flag hides the member function of the same name, hence this->posting() in the next
    // statement.
    const bool posting = type == QLatin1String("account_transactions");
    const QVariantMap copy = posting ? this->posting(id, QStringLiteral("S-8"), 0, 75)
                                     : pulledMap({{QStringLiteral("firestore_id"), id},
                                                  {QStringLiteral("name"), QStringLiteral("Petty Cash")},
                                                  {QStringLiteral("account_type"), QStringLiteral("Cash")},
                                                  {QStringLiteral("branch_uuid"), m_branchUuid}});
    servePage({record(type, id, copy)});
    SyncManager& sync = SyncManager::instance();
    QVERIFY2(pull(), qPrintable(sync.lastSyncError()));
    QCOMPARE(count(rows), 1);
    if (posting)
        QCOMPARE(tillBalance(), 75.0);

    // Deleted here; the deletion still waits in the outbox when the old copy is pulled again.
    QVERIFY(exec(QStringLiteral("DELETE FROM %1 WHERE firestore_id=?").arg(type), {id}));
    // The outbox entry is written by hand, since the row was deleted with plain SQL. It must match
    // the copy by type, id and business, and be pending, to stand for a deletion that has not
    // reached the server yet.
    QVERIFY(exec(QStringLiteral("INSERT INTO sync_outbox (outbox_id, record_type, record_id, operation, business_id, "
                                "payload, status) VALUES ('ob-del-1', ?, ?, 'delete', ?, '{}', 'pending')"),
                 {type, id, business()}));
    // The contents are the old ones, but record() gives the copy a new, higher version. It is the
    // waiting deletion that must hold it off, not the age of its version.
    servePage({record(type, id, copy)});
    QVERIFY2(pull(), qPrintable(sync.lastSyncError()));
    QCOMPARE(count(rows), 0);
    if (posting)
        QCOMPARE(tillBalance(), 0.0);

    // Once the deletion was pushed, a copy is an ordinary record again.
    QVERIFY(exec(QStringLiteral("UPDATE sync_outbox SET status='synced' WHERE outbox_id='ob-del-1'")));
    servePage({record(type, id, copy)});
    QVERIFY2(pull(), qPrintable(sync.lastSyncError()));
    // The record comes back and its money with it, which shows that only the unsent deletion held
    // it off and that no lasting mark was left.
    QCOMPARE(count(rows), 1);
    if (posting)
        QCOMPARE(tillBalance(), 75.0);
}

// Local row numbers differ from device to device, so the lists (categories, units, brands) travel
// under a UUID kept in firestore_id. The test offers records in which the row number and the
// identity point to different entries and checks that the identity decides.
void TestPullSafety::mastersTravelUnderTheirSyncIdentity()
{
    DatabaseManager& dbm = DatabaseManager::instance();
    QString err;
    const int cables = dbm.addMaster(QStringLiteral("categories"), {{QStringLiteral("name"), QStringLiteral("Cables")}}, &err);
    QVERIFY2(cables > 0, qPrintable(err));
    const QString cablesId =
        scalar(QStringLiteral("SELECT firestore_id FROM categories WHERE id=?"), {cables}).toString();
    // QUuid::fromString gives a null UUID for a text that is not one, so this also fails if the
    // local number had been stored as the identity.
    QVERIFY(!QUuid::fromString(cablesId).isNull());
    // The outbox calls the type "category" while the table and the pulled records say
    // "categories"; a query with the wrong one of the two would count 0.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE record_type='category' AND record_id=?"),
                   {cablesId}),
             1);

    // Another device deletes its own category of the same number: this one stays.
    servePage({record(QStringLiteral("categories"), QString::number(cables),
                      {{QStringLiteral("id"), cables}, {QStringLiteral("name"), QStringLiteral("Chargers")}}, true)});
    SyncManager& sync = SyncManager::instance();
    QVERIFY2(pull(), qPrintable(sync.lastSyncError()));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM categories WHERE id=? AND name='Cables'"), {cables}), 1);

    // A pulled master keeps the identity it came with, and its deletion finds it by that.
    const QString chargersId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The payload again carries the number of Cables as its id. Chargers must become a row of its
    // own and must not be written over that one.
    servePage({record(QStringLiteral("categories"), chargersId,
                      {{QStringLiteral("id"), cables}, {QStringLiteral("name"), QStringLiteral("Chargers")},
                       {QStringLiteral("firestore_id"), chargersId}})});
    QVERIFY2(pull(), qPrintable(sync.lastSyncError()));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM categories WHERE firestore_id=? AND name='Chargers'"),
                   {chargersId}),
             1);
    // The same name under another identity is the same list entry here, not a second one.
    servePage({record(QStringLiteral("categories"), QUuid::createUuid().toString(QUuid::WithoutBraces),
                      {{QStringLiteral("name"), QStringLiteral("cables")}})});
    QVERIFY2(pull(), qPrintable(sync.lastSyncError()));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM categories WHERE LOWER(name)='cables'")), 1);

    // The payload is empty, so the record id is all there is to find the entry by.
    servePage({record(QStringLiteral("categories"), chargersId, {}, true)});
    QVERIFY2(pull(), qPrintable(sync.lastSyncError()));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM categories WHERE name='Chargers'")), 0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM categories WHERE name='Cables'")), 1);

    // A deletion made here goes out under the identity too.
    QVERIFY2(dbm.deleteMaster(QStringLiteral("categories"), cables, &err), qPrintable(err));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE record_type='category' AND record_id=? "
                                  "AND operation='delete'"),
                   {cablesId}),
             1);
    // Checked over all operations: neither the adding nor the deletion may have been queued under
    // the local number.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE record_type='category' AND record_id=?"),
                   {QString::number(cables)}),
             0);
}

void TestPullSafety::aMasterEditTravelsUnderItsIdentity()
{
    const QString unitId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString otherId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Builds a unit whose record id and firestore_id agree, so that the pulls below differ only in
    // the names they carry.
    const auto unit = [&](const QString& syncId, const QString& name, const QString& shortName) {
        return record(QStringLiteral("units"), syncId,
                      {{QStringLiteral("name"), name}, {QStringLiteral("short_name"), shortName},
                       {QStringLiteral("firestore_id"), syncId}});
    };
    servePage({unit(unitId, QStringLiteral("Dozen"), QStringLiteral("dz")),
               unit(otherId, QStringLiteral("Box"), QStringLiteral("bx"))});
    SyncManager& sync = SyncManager::instance();
    QVERIFY2(pull(), qPrintable(sync.lastSyncError()));
    // Kept so that the later checks read the same row. If a rename had made a new row in place of
    // changing this one, the name under this id would not follow.
    const int local = scalar(QStringLiteral("SELECT id FROM units WHERE firestore_id=?"), {unitId}).toInt();
    QVERIFY(local > 0);

    // Renamed on the other device: the same row here takes the new name.
    servePage({unit(unitId, QStringLiteral("Dozens"), QStringLiteral("doz"))});
    QVERIFY2(pull(), qPrintable(sync.lastSyncError()));
    QCOMPARE(scalar(QStringLiteral("SELECT name || '/' || short_name FROM units WHERE id=?"), {local}).toString(),
             QStringLiteral("Dozens/doz"));
    // The pattern matches both the old name and the new, so a count of 1 means that no row was
    // left behind under "Dozen".
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM units WHERE LOWER(name) LIKE 'dozen%'")), 1);

    // A name another entry already has stays that entry's alone.
    servePage({unit(unitId, QStringLiteral("box"), QStringLiteral("doz"))});
    QVERIFY2(pull(), qPrintable(sync.lastSyncError()));
    QCOMPARE(scalar(QStringLiteral("SELECT name FROM units WHERE id=?"), {local}).toString(), QStringLiteral("Dozens"));

    // An edit made here and not pushed yet is not undone by an older copy.
    DatabaseManager& dbm = DatabaseManager::instance();
    QString err;
    QVERIFY2(dbm.updateMaster(QStringLiteral("units"), local,
                              {{QStringLiteral("name"), QStringLiteral("Twelve")}, {QStringLiteral("short_name"), QStringLiteral("tw")}},
                              &err),
             qPrintable(err));
    // This copy has the names from before the local edit, though its version is the newest. The
    // edit still waits to be pushed, and that decides.
    servePage({unit(unitId, QStringLiteral("Dozens"), QStringLiteral("doz"))});
    QVERIFY2(pull(), qPrintable(sync.lastSyncError()));
    QCOMPARE(scalar(QStringLiteral("SELECT name FROM units WHERE id=?"), {local}).toString(), QStringLiteral("Twelve"));
}

// Takes the identities away and opens the database again, as it would be with a database filled
// before the lists had identities. Opening must give each entry one.
void TestPullSafety::existingMastersGetAnIdentityAtOpen()
{
    DatabaseManager& dbm = DatabaseManager::instance();
    for (const QString name : {QStringLiteral("Boxes"), QStringLiteral("Bags")})
        QVERIFY(dbm.addMaster(QStringLiteral("brands"), {{QStringLiteral("name"), name}}) > 0);
    // One list is set to NULL and the other to an empty text, as both are forms a missing identity
    // can take; the checks below treat the two alike.
    QVERIFY(exec(QStringLiteral("UPDATE brands SET firestore_id=NULL")));
    QVERIFY(exec(QStringLiteral("UPDATE units SET firestore_id=''")));
    dbm.close();
    QVERIFY(dbm.open());
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM brands WHERE COALESCE(firestore_id,'')=''")), 0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM units WHERE COALESCE(firestore_id,'')=''")), 0);
    // COUNT(DISTINCT) skips NULLs, so the two numbers agree only if every brand has an identity
    // and no two share one.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(DISTINCT firestore_id) FROM brands")),
             count(QStringLiteral("SELECT COUNT(*) FROM brands")));
    const QString one = scalar(QStringLiteral("SELECT firestore_id FROM brands WHERE name='Boxes'")).toString();
    QVERIFY(!QUuid::fromString(one).isNull());
}

// A role that may not view loans is not served them, but a loan's posting moves the till it
// is served with: the posting applies on its own.
void TestPullSafety::aLoansPostingAppliesWithoutTheLoan()
{
    // Makes sure of the starting point: there is no loan here that the posting could be matched
    // with.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM loans")), 0);
    servePage({record(QStringLiteral("account_transactions"), QStringLiteral("atx_loan"),
                      posting(QStringLiteral("atx_loan"), QStringLiteral("LN-1"), 0, 5000, QStringLiteral("Loan Received")))});
    QVERIFY2(pull(), qPrintable(SyncManager::instance().lastSyncError()));
    // An empty reason shows that the posting is not left waiting for a loan this user may never be
    // given, and the next check that its money has arrived.
    QCOMPARE(parkedReason(QStringLiteral("atx_loan")), QString());
    QCOMPARE(tillBalance(), 5000.0);
}

// The payload names the movement mv-here in every row; what varies is the record id it travels
// under and what it says. The last row is the one change that must be taken: a new day, with kind
// and quantity as they were.
void TestPullSafety::aMovementIsChangedOnlyWithItsDocument_data()
{
    QTest::addColumn<QString>("recordId");  // the id the record travels under
    QTest::addColumn<QString>("kind");      // its movement, "delete" for a deletion
    QTest::addColumn<double>("qty");
    QTest::addColumn<QString>("day");       // the day it counts on ("" for none)
    QTest::addColumn<QString>("parked");    // part of the reason it is kept aside, "" when applied
    QTest::newRow("another record naming its id")
        << "mv-forged" << "OUT" << -500.0 << "" << "names the id of another movement (mv-here)";
    QTest::newRow("its copy with another quantity")
        << "mv-here" << "IN" << 1.0 << "" << "changes what the stock movement here moved";
    QTest::newRow("its copy taking stock out") << "mv-here" << "OUT" << -500.0 << ""
                                             << "changes what the stock movement here moved";
    // "delete" is no kind of movement but a sign to the test to serve a deletion. The quantity of
    // 0 plays no part in the reason expected.
    QTest::newRow("its deletion") << "mv-here" << "delete" << 0.0 << "" << "a stock movement is not deleted";
    // Its document's date moved: the day it counts on moves with it.
    QTest::newRow("its copy on its document's new day") << "mv-here" << "IN" << 5.0 << "2026-11-30 10:00:00" << "";
}

// A movement the server should never have served: another record under a movement's id, a
// copy of it that moves other stock, its deletion. Each is kept aside with its reason; the
// movement here and the stock it made stay as they were.
void TestPullSafety::aMovementIsChangedOnlyWithItsDocument()
{
    QFETCH(QString, recordId);
    QFETCH(QString, kind);
    QFETCH(double, qty);
    QFETCH(QString, day);
    QFETCH(QString, parked);
    servePage({record(QStringLiteral("stock_movements"), QStringLiteral("mv-here"),
                      movement(QStringLiteral("mv-here"), QStringLiteral("IN"), 5, QStringLiteral("PUR-1")))});
    SyncManager& sync = SyncManager::instance();
    QVERIFY2(pull(), qPrintable(sync.lastSyncError()));
    // Formatted to three decimals in SQL and compared as text, so that a rounding remainder in a
    // floating-point sum cannot fail the test.
    const QString stock = QStringLiteral("SELECT printf('%.3f', COALESCE(SUM(qty),0)) FROM item_branch_stock WHERE item_id=?");
    QCOMPARE(scalar(stock, {m_item}).toString(), QStringLiteral("5.000"));

    const bool deleting = kind == QLatin1String("delete");
    // The payload's identity stays mv-here even when the record travels as mv-forged, and that
    // disagreement is what the first row is about. A deletion is given IN so that its payload
    // still reads as a movement.
    QVariantMap copy = movement(QStringLiteral("mv-here"), deleting ? QStringLiteral("IN") : kind, qty, QStringLiteral("PUR-1"));
    if (!day.isEmpty())
        copy.insert(QStringLiteral("movement_date"), day);
    servePage({record(QStringLiteral("stock_movements"), recordId, copy, deleting)});
    QVERIFY2(pull(), qPrintable(sync.lastSyncError()));
    const QString reason = parkedReason(recordId);
    QVERIFY2(parked.isEmpty() ? reason.isEmpty() : reason.contains(parked), qPrintable(reason));
    // Counted for the item and not for one id, so that a movement stored under the other identity
    // would be seen too.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM stock_movements WHERE item_id=?"), {m_item}), 1);
    QCOMPARE(scalar(QStringLiteral("SELECT printf('%.3f', qty) || ' ' || movement FROM stock_movements WHERE "
                                   "firestore_id='mv-here'"))
                 .toString(),
             QStringLiteral("5.000 IN"));
    QCOMPARE(scalar(stock, {m_item}).toString(), QStringLiteral("5.000"));
    // Only the row with a day changes the date. For the others the date is left out of the
    // payload, so there is nothing to compare.
    if (!day.isEmpty())
        QCOMPARE(scalar(QStringLiteral("SELECT movement_date FROM stock_movements WHERE firestore_id='mv-here'")).toString(),
                 day);
}

// `field` is where the payload names the record on this device, and `rows` reads a few of its
// values as one text, so that a change to any of them shows in a single comparison.
void TestPullSafety::aRecordIsFoundByItsRecordIdOnly_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("field"); // the payload's field that names the record here
    QTest::addColumn<QString>("rows");  // what the record here reads as
    QTest::newRow("a posting") << "account_transactions" << "firestore_id"
                               << "SELECT reference || ' ' || printf('%.2f', credit) FROM account_transactions "
                                  "WHERE firestore_id=?";
    QTest::newRow("a settlement") << "due_settlements" << "sync_uid"
                                  << "SELECT document_id || ' ' || printf('%.2f', paid_part) FROM due_settlements "
                                     "WHERE sync_uid=?";
    QTest::newRow("a sale") << "sales" << "sale_id"
                            << "SELECT sale_id || ' ' || printf('%.2f', total) FROM sales WHERE sale_id=?";
    QTest::newRow("a customer") << "customers" << "customer_id"
                                << "SELECT customer_id || ' ' || name FROM customers WHERE customer_id=?";
}

// Another record whose payload names a record held here by the field this device finds it
// by (a posting's or a settlement's identity, a sale's number, a customer's code): it would
// be written over that record. It is kept aside with its reason; the record here reads as it
// did.
void TestPullSafety::aRecordIsFoundByItsRecordIdOnly()
{
    QFETCH(QString, type);
    QFETCH(QString, field);
    QFETCH(QString, rows);
    // Gives the postings and settlements real documents to name: SL-1 with a total of 400 and SL-2
    // with 800. A settlement of 100 fits either, so it cannot be refused for its amount.
    servePage({record(QStringLiteral("sales"), QStringLiteral("SL-1"), saleRow(QStringLiteral("SL-1"), 1, 400)),
               record(QStringLiteral("sales"), QStringLiteral("SL-2"), saleRow(QStringLiteral("SL-2"), 2, 400))});
    SyncManager& sync = SyncManager::instance();
    QVERIFY2(pull(), qPrintable(sync.lastSyncError()));
    QVariantMap held;
    QVariantMap forged;
    QString heldId;
    if (type == QLatin1String("account_transactions")) {
        heldId = QStringLiteral("atx_here");
        held = posting(heldId, QStringLiteral("SL-1"), 0, 400);
        forged = posting(QStringLiteral("atx_forged"), QStringLiteral("SL-2"), 0, 99999);
    } else if (type == QLatin1String("due_settlements")) {
        heldId = QStringLiteral("settle-here");
        held = settlement(QStringLiteral("sale"), QStringLiteral("SL-2"));
        // Names the other sale, so that writing it over the held settlement would change the
        // document the row reads as.
        forged = settlement(QStringLiteral("sale"), QStringLiteral("SL-1"));
    } else if (type == QLatin1String("sales")) {
        heldId = QStringLiteral("SL-1");
        // `held` stays empty for a sale, because SL-1 was already pulled above. The other record
        // is built as SL-9 with a total of 1200 and is given the number SL-1 further down.
        forged = saleRow(QStringLiteral("SL-9"), 3, 400);
    } else {
        heldId = QStringLiteral("CUS-7");
        held = pulledMap({{QStringLiteral("customer_id"), heldId}, {QStringLiteral("name"), QStringLiteral("Karim")},
                          {QStringLiteral("phone"), QStringLiteral("01911000000")}});
        forged = pulledMap({{QStringLiteral("customer_id"), QStringLiteral("CUS-8")}, {QStringLiteral("name"), QStringLiteral("Nobody")},
                            {QStringLiteral("phone"), QStringLiteral("01911000009")}});
    }
    // Serves the record to be protected under an id that agrees with its payload. The identity is
    // set through `field`, which also gives the settlement the sync_uid that its builder leaves
    // out.
    if (!held.isEmpty()) {
        held.insert(field, heldId);
        servePage({record(type, heldId, held)});
        QVERIFY2(pull(), qPrintable(sync.lastSyncError()));
    }
    const QString before = scalar(rows, {heldId}).toString();
    // Without this, two empty texts would compare as equal at the end, and the test would pass
    // although there was no record to protect.
    QVERIFY2(!before.isEmpty(), qPrintable(parkedReason(heldId)));
    const double till = tillBalance();

    // This is the step that makes the two disagree: the payload now names the held record, while
    // the record itself travels under an id of its own.
    forged.insert(field, heldId);
    const QString forgedId = QStringLiteral("forged-") + type;
    servePage({record(type, forgedId, forged)});
    QVERIFY2(pull(), qPrintable(sync.lastSyncError()));
    const QString reason = parkedReason(forgedId);
    QVERIFY2(reason.contains(QStringLiteral("names the id of another record (%1)").arg(heldId)), qPrintable(reason));
    QCOMPARE(scalar(rows, {heldId}).toString(), before);
    // The posting that was kept aside carried 99999, so any part of it reaching the Till would
    // show here. For the other types the balance simply has no reason to move.
    QCOMPARE(tillBalance(), till);
}

// The class with Q_OBJECT is defined in this .cpp and not in a header, so the code moc generates
// for it has to be included after the class, as the next line does.
ORVANE_TEST_MAIN(TestPullSafety)
#include "tst_pullsafety.moc"
