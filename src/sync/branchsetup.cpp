/*
 * Makes a new branch on the business's server, loads it into the local database and then sets it
 * up there with details, products and a cash account. The order matters: the local row exists only
 * after the branch pull, and the set-up steps need that row's id. A failure up to that point ends
 * with an error and ok left false, while a later one becomes a note and ok stays true. The set-up
 * runs with the new branch as the current one and the context's signals blocked, and the user's
 * earlier selection is put back on return.
 */
#include "sync/branchsetup.h"

#include "auth/authmanager.h"
#include "auth/settingskeyclasses.h"
#include "cloud/apiclient.h"
#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "data/money/accountchart.h"
#include "data/transactionguard.h"
#include "sync/branchpull.h"

#include <QDebug>
#include <QSqlQuery>

namespace BranchSetup {
namespace {

// The details a new branch starts with. The logo is the owner's to give each branch, and
// the invoice prefix stays the numbering's own.
const char* const kStartingDetails[] = {"shop_name",    "shop_sub",    "shop_phone",      "shop_email",
                                        "shop_address", "shop_tax",    "website",         "footer_text",
                                        "invoice_heading", "invoice_terms"};

// Makes the branch the one in use for as long as it lives, without telling the pages:
// the branch's own records (its settings, its account) are written as the branch writes
// them, and the pages never see the branch they did not choose.
class QuietBranchSwitch
{
public:
    // Members are initialised in the order they are declared, so the earlier selection is saved
    // and the signals are blocked before the body switches the branch.
    explicit QuietBranchSwitch(int branchId)
        : m_context(BranchContext::instance())
        , m_previousBranch(m_context.branchId())
        , m_previousAll(m_context.isAllBranches())
        , m_blocked(m_context.blockSignals(true))
    {
        // A refused switch is only recorded here; the caller has to ask ok() before writing
        // anything as the branch.
        m_ok = m_context.setCurrentBranch(branchId);
    }
    ~QuietBranchSwitch()
    {
        // All Branches mode is looked at first, so a user who was in it returns to it even if a
        // branch id was saved too.
        if (m_previousAll)
            m_context.setAllBranchesMode(true);
        else if (m_previousBranch > 0)
            m_context.setCurrentBranch(m_previousBranch);
        // Comes last so that switching back is silent as well. The saved state is restored rather
        // than false, so signals that were already blocked stay blocked.
        m_context.blockSignals(m_blocked);
    }
    QuietBranchSwitch(const QuietBranchSwitch&) = delete;
    QuietBranchSwitch& operator=(const QuietBranchSwitch&) = delete;

    bool ok() const { return m_ok; }

private:
    BranchContext& m_context;
    int m_previousBranch;
    bool m_previousAll;
    bool m_blocked;
    bool m_ok = false;
};

// Gives the first column of the first row, trimmed. A failed query, no row, NULL and blanks alike
// come back as an empty string, so callers treat them all as no value. Binds fill the placeholders
// in list order.
QString storedValue(const QString& sql, const QVariantList& binds)
{
    QSqlQuery q(DatabaseManager::instance().database());
    q.prepare(sql);
    for (const QVariant& b : binds)
        q.addBindValue(b);
    return q.exec() && q.next() ? q.value(0).toString().trimmed() : QString();
}

// Ignores case and skips deleted rows; if several rows share a code, the lowest id wins. 0 means
// not found or a failed query.
int localBranchByCode(const QString& code)
{
    QSqlQuery q(DatabaseManager::instance().database());
    q.prepare(QStringLiteral("SELECT id FROM branches WHERE UPPER(code)=UPPER(?) AND COALESCE(deleted_at,'')='' "
                             "ORDER BY id LIMIT 1"));
    q.addBindValue(code);
    return q.exec() && q.next() ? q.value(0).toInt() : 0;
}

QList<int> activeProducts()
{
    QList<int> ids;
    QSqlQuery q(DatabaseManager::instance().database());
    if (q.exec(QStringLiteral("SELECT id FROM items WHERE COALESCE(is_active,1)=1 AND COALESCE(deleted_at,'')='' "
                              "ORDER BY id"))) {
        while (q.next())
            ids << q.value(0).toInt();
    } else if (q.exec(QStringLiteral("SELECT id FROM items WHERE COALESCE(is_active,1)=1 ORDER BY id"))) {
        while (q.next())
            ids << q.value(0).toInt();
    }
    return ids;
}

} // namespace

// The main branch's own setting comes first, then the shared settings table. A factory default
// counts as no value, so a shop_name still at its default ends up as the signed-in business's
// name, while other keys come back empty.
QString businessDetail(const QString& key)
{
    DatabaseManager& dm = DatabaseManager::instance();
    const int main = dm.mainBranchId();
    QString value;
    if (main > 0)
        value = storedValue(QStringLiteral("SELECT value FROM branch_settings WHERE branch_id=? AND setting_key=?"),
                            {main, key});
    if (value.isEmpty())
        value = storedValue(QStringLiteral("SELECT value FROM settings WHERE key=?"), {key});
    if (SettingsKeyClasses::isFactoryDefault(key, value))
        value.clear();
    if (value.isEmpty() && key == QLatin1String("shop_name"))
        value = AuthManager::instance().currentBusiness().value(QStringLiteral("name")).toString().trimmed();
    return value;
}

Result create(qint64 businessId, const Request& request)
{
    Result result;
    const QString name = request.name.trimmed();
    // Upper-cased before the check, and the same form goes to the server and the local lookup: "
    // br-1 " becomes "BR-1" throughout.
    const QString code = request.code.trimmed().toUpper();
    if (businessId <= 0) {
        result.error = QStringLiteral("No business selected.");
        return result;
    }
    if (name.isEmpty() || code.isEmpty()) {
        result.error = QStringLiteral("Branch name and code are required.");
        return result;
    }
    if (!DatabaseManager::isValidBranchCode(code)) {
        result.error = QStringLiteral("Code must be 2-16 characters: letters A-Z, digits 0-9, underscore or hyphen.");
        return result;
    }
    const QString address = request.address.trimmed().isEmpty() ? businessDetail(QStringLiteral("shop_address"))
                                                                 : request.address.trimmed();
    const QString phone =
        request.phone.trimmed().isEmpty() ? businessDetail(QStringLiteral("shop_phone")) : request.phone.trimmed();
    const QVariantMap body{{QStringLiteral("name"), name},
                           {QStringLiteral("code"), code},
                           {QStringLiteral("address"), address},
                           {QStringLiteral("phone"), phone},
                           {QStringLiteral("branch_type"), QStringLiteral("Regular")}};
    ApiClient& api = ApiClient::instance();
    if (!api.createBranch(businessId, body)) {
        result.error = api.lastError();
        return result;
    }
    // Set before the pull, so a caller can tell a branch that exists on the server but failed to
    // load from one that was never made.
    result.madeOnServer = true;
    const BranchPull::Result pulled = BranchPull::pull();
    result.localBranchId = localBranchByCode(code);
    // The pull can succeed without bringing this code, in which case its error is empty and the
    // message gives its own reason.
    if (!pulled.ok || result.localBranchId <= 0) {
        result.error = QStringLiteral("The branch was made on the server, but this device could not load it yet: %1")
                           .arg(pulled.error.isEmpty() ? QStringLiteral("not in the branch list") : pulled.error);
        return result;
    }
    result.ok = true;

    // The business's details, read before the switch: the main branch's are what it shows.
    QList<std::pair<QString, QString>> details;
    for (const char* key : kStartingDetails) {
        const QString k = QLatin1String(key);
        QString value = businessDetail(k);
        // The values sent to the server are used, so an address or phone typed for this branch
        // wins over the business's.
        if (k == QLatin1String("shop_address"))
            value = address;
        else if (k == QLatin1String("shop_phone"))
            value = phone;
        if (!value.isEmpty())
            details.append({k, value});
    }

    DatabaseManager& dm = DatabaseManager::instance();
    const int mainBranch = dm.mainBranchId();
    // Lives until the function returns, so the account steps below, which are given no branch id,
    // also run with the new branch current.
    QuietBranchSwitch inBranch(result.localBranchId);
    if (!inBranch.ok()) {
        result.notes << QStringLiteral("The new branch could not be opened on this device to finish its set-up.");
        return result;
    }
    for (const auto& [key, value] : std::as_const(details)) {
        // A branch the server already knew (made again after a failed set-up) keeps its own.
        if (!storedValue(QStringLiteral("SELECT value FROM branch_settings WHERE branch_id=? AND setting_key=?"),
                         {result.localBranchId, key})
                 .isEmpty())
            continue;
        QString err;
        if (!dm.setBranchSetting(key, value, &err, result.localBranchId))
            result.notes << QStringLiteral("The branch's %1 was not stored: %2").arg(key, err);
    }

    if (request.assignAllProducts) {
        const QList<int> products = activeProducts();
        // One transaction covers the whole list. An item that cannot be assigned is left out of
        // the count without stopping the rest.
        TransactionGuard tx(dm.database(), QStringLiteral("branch_products"));
        for (int itemId : products) {
            if (dm.assignItemToBranch(itemId, result.localBranchId, {}, mainBranch, true))
                ++result.productsAssigned;
        }
        if (!tx.commit()) {
            // The count grew before the commit: with 40 items assigned and a failed commit, the
            // result reports 0, not 40.
            result.productsAssigned = 0;
            result.notes << QStringLiteral("The products were not given to the branch: %1").arg(tx.error());
        }
    }

    const QString accountName = request.cashAccountName.trimmed();
    if (!accountName.isEmpty()) {
        QString err;
        result.cashAccountId = AccountChart::createAccount({{QStringLiteral("name"), accountName},
                                                            {QStringLiteral("account_type"), QStringLiteral("Asset")},
                                                            {QStringLiteral("sub_type"), QStringLiteral("Cash")}},
                                                           0.0, &err);
        // The mapping is tried only once the account exists, and a cash method that already has an
        // account keeps it.
        if (result.cashAccountId <= 0)
            result.notes << QStringLiteral("The cash account was not opened: %1").arg(err);
        // The branch's till, as the accounts page makes a branch's first cash account: the
        // cash method's account, so the point of sale finds it without a visit to Settings.
        else if (dm.mappedAccountForPayment(QStringLiteral("Cash")) <= 0
                 && !dm.setMappedAccountForPayment(QStringLiteral("Cash"), result.cashAccountId, &err))
            result.notes << QStringLiteral("The cash account was not made the till's account: %1").arg(err);
    }
    return result;
}

} // namespace BranchSetup
