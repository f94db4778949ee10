#include "sync/overpaidsales.h"

#include "core/testhooks.h"
#include "data/databasemanager.h"
#include "data/documents/documentfigures.h"
#include "data/postingreads.h"
#include "data/sync/ownrecords.h"
#include "data/transactionguard.h"
#include "sync/conflictentries.h"
#include "sync/syncsupport.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

#include <algorithm>
#include <atomic>
#include <utility>

namespace OverpaidSales {

namespace {

constexpr double kOverpaidTolerance = 0.005;

QSqlDatabase overpaidDb()
{
    return DatabaseManager::instance().database();
}

QString overpaidCompact(const QVariantMap& map)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Compact));
}

int overpaidSaleBranch(const QString& saleId)
{
    QSqlQuery q(overpaidDb());
    q.prepare(QStringLiteral("SELECT branch_id FROM sales WHERE sale_id=?"));
    q.addBindValue(saleId);
    return q.exec() && q.next() ? q.value(0).toInt() : 0;
}

// Sales whose money records were pulled in this run, or whose copy this device sent: their
// collections are weighed after the pull. The push notes its sales on the thread that writes
// its acknowledgements, while the interface thread may be taking them after a pull.
class SalesToWeigh
{
public:
    void insert(const QString& saleId)
    {
        const QMutexLocker lock(&m_mutex);
        m_ids.insert(saleId);
    }
    void insert(const QStringList& saleIds)
    {
        const QMutexLocker lock(&m_mutex);
        for (const QString& id : saleIds)
            m_ids.insert(id);
    }
    QSet<QString> take()
    {
        const QMutexLocker lock(&m_mutex);
        return std::exchange(m_ids, {});
    }
    void clear() { take(); }

private:
    QMutex m_mutex;
    QSet<QString> m_ids;
};

SalesToWeigh& salesToWeigh()
{
    static SalesToWeigh ids;
    return ids;
}

// Steps of the work after a pull in one slice; 0: as many as fit the slice's time.
std::atomic<int> g_weighSliceSteps{0};
// Sales whose figures are read in one statement; 0: the usual few hundred.
std::atomic<int> g_salesPerRead{0};

int weighSliceSteps()
{
    return g_weighSliceSteps.load();
}

const bool kReset = [] {
    TestHooks::addReset([] {
        salesToWeigh().clear();
        g_weighSliceSteps.store(0);
        g_salesPerRead.store(0);
    });
    return true;
}();

QString overpaidConflictId(const QString& saleId)
{
    static const QUuid space(QStringLiteral("{6f1c3a52-93d4-4c1e-9f5b-2a7d0e8c4b11}"));
    return QStringLiteral("conflict_sale_%1")
        .arg(QUuid::createUuidV5(space, QStringLiteral("overpaid:") + saleId).toString(QUuid::WithoutBraces));
}

// ---- Sales overpaid by collections made apart ------------------------------------------------

struct Overpayment
{
    double total = 0.0;
    double paid = 0.0;
    double owed = 0.0;
    double here = 0.0;      // collected through postings this device made
    double elsewhere = 0.0; // ... through postings of other devices
    int hereAccount = 0;
    int elsewhereAccount = 0;
    QString customer;
};

Overpayment overpaymentOf(const QString& saleId)
{
    Overpayment o;
    QSqlQuery q(overpaidDb());
    q.prepare(QStringLiteral("SELECT COALESCE(total,0), COALESCE(paid,0), COALESCE(customer_name,'') FROM sales "
                             "WHERE sale_id=?"));
    q.addBindValue(saleId);
    if (!q.exec() || !q.next())
        return o;
    o.total = q.value(0).toDouble();
    o.customer = q.value(2).toString();
    const DocumentFigures::SaleSums sums = DocumentFigures::saleSums(overpaidDb(), saleId);
    // What its records pay, whatever the stored figure says.
    o.paid = sums.posted + sums.settledPaid - sums.returnedPaid;
    // What is owed is what the records pay beyond the total that stands (a return against
    // the due is in that total already), less what a return left on the invoice as the
    // customer's credit (goods taken back from an invoice paid in full, nothing refunded):
    // that money is the customer's on purpose, no overpayment made apart.
    // (A return of an earlier release that said nothing of its due part is read as credit.)
    q.prepare(QStringLiteral("SELECT TOTAL(MAX(COALESCE(sale_total_lowered,0)-COALESCE(sale_paid_lowered,0)"
                             "-MAX(COALESCE(due_adjust,0),0),0)) FROM sale_returns WHERE sale_invoice=?"));
    q.addBindValue(saleId);
    const double leftAsCredit = q.exec() && q.next() ? q.value(0).toDouble() : 0.0;
    o.owed = o.paid - o.total - leftAsCredit;
    q.prepare(QStringLiteral(
        "SELECT t.account_id, COALESCE(t.credit,0)-COALESCE(t.debit,0), "
        "%1 FROM account_transactions t "
        "WHERE (t.reference=? OR (t.reference>=? AND t.reference<?)) AND COALESCE(t.credit,0)>0 ORDER BY t.id")
                  .arg(OwnRecords::madeHere(OwnRecords::Kind::Posting, QStringLiteral("t.firestore_id"))));
    q.addBindValue(saleId);
    q.addBindValue(saleId + QLatin1Char('-'));
    q.addBindValue(saleId + QLatin1Char('.'));
    if (q.exec()) {
        while (q.next()) {
            const double amount = q.value(1).toDouble();
            if (q.value(2).toBool()) {
                o.here += amount;
                o.hereAccount = q.value(0).toInt();
            } else {
                o.elsewhere += amount;
                o.elsewhereAccount = q.value(0).toInt();
            }
        }
    }
    return o;
}

QVariantMap overpaidSide(const QString& saleId, double collected, bool here)
{
    QVariantMap s = ConflictEntries::side({{QStringLiteral("sale_id"), saleId}}, false, here ? ConflictEntries::thisDevice() : QString(),
                         here ? ConflictEntries::thisDeviceName() : QString(), here ? ConflictEntries::thisPerson() : QString());
    s.insert(QStringLiteral("collected"), collected);
    return s;
}

void weighOverpayment(const QString& saleId, const QString& business)
{
    if (!ConflictEntries::prepare())
        return;
    const QString id = overpaidConflictId(saleId);
    const Overpayment o = overpaymentOf(saleId);
    QSqlQuery q(overpaidDb());
    if (o.owed > kOverpaidTolerance) {
        q.prepare(QStringLiteral(
            "INSERT INTO sync_conflicts (conflict_id, record_type, record_id, business_id, local_device_id, "
            "remote_device_id, local_payload, remote_payload, status, created_at, resolved_at, reason, in_force) "
            "VALUES (?, 'sale', ?, ?, ?, '', ?, ?, 'open', datetime('now','localtime'), NULL, 'overpaid', 'local') "
            "ON CONFLICT(conflict_id) DO UPDATE SET status='open', resolved_at=NULL, "
            "local_payload=excluded.local_payload, remote_payload=excluded.remote_payload"));
        q.addBindValue(id);
        q.addBindValue(saleId);
        q.addBindValue(business);
        q.addBindValue(ConflictEntries::thisDevice());
        QVariantMap local = overpaidSide(saleId, o.here, true);
        local.insert(QStringLiteral("owed"), o.owed);
        q.addBindValue(overpaidCompact(local));
        QVariantMap remote = overpaidSide(saleId, o.elsewhere, false);
        remote.insert(QStringLiteral("owed"), o.owed);
        q.addBindValue(overpaidCompact(remote));
        if (q.exec())
            qInfo() << "[SYNC] sale" << saleId << "is paid" << o.owed << "beyond its total by collections made apart";
        return;
    }
    q.prepare(QStringLiteral("UPDATE sync_conflicts SET status='resolved', resolved_at=datetime('now','localtime') "
                             "WHERE conflict_id=? AND status='open'"));
    q.addBindValue(id);
    q.exec();
}

bool resolveSale(const QString& saleId, bool keepLocal, QString* err)
{
    const Overpayment o = overpaymentOf(saleId);
    if (o.owed <= kOverpaidTolerance)
        return true;
    // The collection not kept gives the customer's money back, from the account it went into
    // (a collection spread over invoices names none of them: then the other side's account).
    const double notKept = keepLocal ? o.elsewhere : o.here;
    int account = notKept > kOverpaidTolerance ? (keepLocal ? o.elsewhereAccount : o.hereAccount)
                                             : (keepLocal ? o.hereAccount : o.elsewhereAccount);
    if (account <= 0) {
        // Neither side's collection names the invoice: the branch's cash gives it back.
        QSqlQuery q(overpaidDb());
        q.prepare(QStringLiteral("SELECT id FROM accounts WHERE branch_id=? ORDER BY (name LIKE '%Cash%') DESC, id LIMIT 1"));
        q.addBindValue(overpaidSaleBranch(saleId));
        if (q.exec() && q.next())
            account = q.value(0).toInt();
    }
    const double back = notKept > kOverpaidTolerance ? std::min(o.owed, notKept) : o.owed;
    if (account <= 0 || back <= kOverpaidTolerance) {
        if (err)
            *err = QStringLiteral("No collection of %1 was found to give the overpayment back from.").arg(saleId);
        return false;
    }
    DatabaseManager& dm = DatabaseManager::instance();
    const SyncSupport::InBranch branch(overpaidSaleBranch(saleId));
    QString postErr;
    if (!dm.linkPaymentToAccount(account, back, false, QStringLiteral("Sell Adjustment"),
                                 QStringLiteral("Overpayment given back — %1 (%2)").arg(o.customer, saleId),
                                 QStringLiteral("Cash"), saleId, saleId, &postErr)) {
        if (err)
            *err = postErr;
        return false;
    }
    return DocumentFigures::recompute(overpaidDb(), DocumentFigures::Kind::Sale, saleId, nullptr, nullptr, err)
        && dm.queueSaleDueSync(saleId);
}


// The longest a slice of the work after a pull holds the interface thread, as the pull's own
// slices do (a sale's weighing takes a few tenths of a millisecond, the figures of a few
// hundred sales are read in one statement).
constexpr qint64 kAfterPullSliceNs = 20'000'000;
constexpr qsizetype kSalesPerRead = 400;

// Of `sales`, those worth weighing: those whose records pay more than their total, and those
// whose overpayment is listed open (it may close now). A sale's stored figures are what its
// records make, put right with every record written or applied here, so a sale they leave
// at or under its total owes nothing and its entry, never opened, has nothing to close. Its
// paid is read without what a copy of an older device stated beyond its records (which the
// weighing does not count either), and a part of a cent rounded off its figure could only
// leave it short of the tolerance an overpayment is listed beyond.
QStringList worthWeighing(const QStringList& sales)
{
    QJsonArray ids;
    QJsonArray entries;
    for (const QString& sale : sales) {
        ids.append(sale);
        entries.append(overpaidConflictId(sale));
    }
    PostingReads::KeptStatement& q = PostingReads::query(
        overpaidDb(), QStringLiteral("SELECT sale_id FROM sales WHERE sale_id IN (SELECT value FROM json_each(?)) "
                             "AND COALESCE(paid,0)-COALESCE(older_copy_paid,0)-COALESCE(total,0) > 0.000001 "
                             "UNION SELECT record_id FROM sync_conflicts WHERE conflict_id IN "
                             "(SELECT value FROM json_each(?)) AND status='open'"));
    q.addBindText(QJsonDocument(ids).toJson(QJsonDocument::Compact));
    q.addBindText(QJsonDocument(entries).toJson(QJsonDocument::Compact));
    QStringList worth;
    if (q.exec()) {
        while (q.next())
            worth << q.value(0).toString();
    } else {
        // Unread, every one of them is weighed.
        qWarning() << "[SYNC] the sales' figures could not be read before weighing:" << q.lastError().text();
        worth = sales;
    }
    q.finish();
    return worth;
}

// The sales' collections weighed a slice at a time, each slice in one transaction, giving way
// between slices. False when `giveWay` stopped it: what is left is weighed after the next pull.
bool weighInSlices(const QStringList& sales, const QString& businessId, const std::function<bool()>& giveWay)
{
    if (sales.isEmpty() || !ConflictEntries::prepare())
        return true;
    // A slice ends by its time, or (when set) after so many steps: a read of sales' figures
    // or a sale weighed.
    const int stepsPerSlice = weighSliceSteps();
    int steps = 0;
    QElapsedTimer slice;
    slice.start();
    const auto sliceOver = [&] {
        return stepsPerSlice > 0 ? steps >= stepsPerSlice : slice.nsecsElapsed() >= kAfterPullSliceNs;
    };
    const auto giveWayNow = [&] {
        const bool goOn = !giveWay || giveWay();
        steps = 0;
        slice.restart();
        return goOn;
    };
    const qsizetype perRead = g_salesPerRead.load() > 0 ? g_salesPerRead.load() : kSalesPerRead;
    QStringList worth;
    for (qsizetype from = 0; from < sales.size(); from += perRead) {
        if (from > 0 && sliceOver() && !giveWayNow()) {
            salesToWeigh().insert(sales.mid(from));
            salesToWeigh().insert(worth);
            return false;
        }
        worth += worthWeighing(sales.mid(from, perRead));
        ++steps;
    }
    QSqlDatabase d = overpaidDb();
    qsizetype at = 0;
    while (at < worth.size()) {
        if (sliceOver() && !giveWayNow()) {
            salesToWeigh().insert(worth.mid(at));
            return false;
        }
        const qsizetype first = at;
        TransactionGuard tx(d, QStringLiteral("overpayments_weighed"));
        do {
            weighOverpayment(worth.at(at++), businessId);
            ++steps;
        } while (at < worth.size() && !sliceOver());
        if (tx.isActive() && !tx.commit()) {
            qWarning() << "[SYNC] the weighing of collections made apart was not saved:" << tx.error();
            salesToWeigh().insert(worth.mid(first, at - first));
        }
    }
    return true;
}

} // namespace

void note(const QString& saleId)
{
    salesToWeigh().insert(saleId);
}

void note(const QStringList& saleIds)
{
    salesToWeigh().insert(saleIds);
}

bool weighNoted(const QString& businessId, const std::function<bool()>& giveWay)
{
    const QSet<QString> sales = salesToWeigh().take();
    return weighInSlices(QStringList(sales.cbegin(), sales.cend()), businessId, giveWay);
}

bool resolve(const QString& saleId, bool keepLocal, QString* error)
{
    return resolveSale(saleId, keepLocal, error);
}

void setSliceSteps(int steps, int salesPerRead)
{
    g_weighSliceSteps.store(std::max(0, steps));
    g_salesPerRead.store(std::max(0, salesPerRead));
}

} // namespace OverpaidSales
