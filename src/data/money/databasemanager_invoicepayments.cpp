// Which document a payment belongs to, and which payments belong to a document.

#include "data/databasemanager.h"
#include "data/documents/invoicekind.h"
#include "data/money/postingowner.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>

namespace {

using InvoiceKinds::InvoiceKind;
using InvoiceKinds::invoiceKindInfo;
using InvoiceKinds::kKinds;
using InvoiceKinds::KindRow;

// Job sheets, material purchases and fixed assets are paid only under their own types.
bool typeOk(const QString& kind, const QString& type)
{
    if (kind == QLatin1String("job"))
        return type == QLatin1String("Job Advance") || type == QLatin1String("Job Collection");
    if (kind == QLatin1String("mfg"))
        return type == QLatin1String("MfgPurchase");
    if (kind == QLatin1String("asset"))
        return type == QLatin1String("Fixed Asset Payment");
    return true;
}

bool keyExists(const QSqlDatabase& db, const QString& table, const QString& column, const QString& key)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT 1 FROM %1 WHERE %2=? LIMIT 1").arg(table, column));
    q.addBindValue(key);
    return q.exec() && q.next();
}

// The key of `kind` that the reference is, or that begins the reference followed by a
// hyphen; the longest such key. Only the reference's own hyphen prefixes can match, so
// they are looked up by key instead of testing every document against the reference.
QString longestKeyPrefix(const QSqlDatabase& db, const InvoiceKind& kind, const QString& reference)
{
    QStringList prefixes{reference};
    for (int i = reference.indexOf(QLatin1Char('-')); i >= 0; i = reference.indexOf(QLatin1Char('-'), i + 1))
        prefixes.append(reference.left(i));
    QStringList marks;
    for (int i = 0; i < prefixes.size(); ++i)
        marks.append(QStringLiteral("?"));
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT %2 FROM %1 WHERE %2 IN (%3) ORDER BY LENGTH(%2) DESC LIMIT 1")
                  .arg(kind.table, kind.idCol, marks.join(QLatin1Char(','))));
    for (const QString& p : std::as_const(prefixes))
        q.addBindValue(p);
    if (q.exec() && q.next())
        return q.value(0).toString();
    return QString();
}

// The party a due payment's reference names: "<party id>-DUE", and the posting's own number
// after a hyphen when it was dated. Empty for any other reference.
QString partyOfDueReference(const QString& reference)
{
    static const QLatin1String mark("-DUE");
    const int at = reference.lastIndexOf(mark);
    if (at < 1)
        return QString();
    const QString rest = reference.mid(at + mark.size());
    if (!rest.isEmpty()) {
        bool number = false;
        if (!rest.startsWith(QLatin1Char('-')) || (rest.mid(1).toLongLong(&number), !number))
            return QString();
    }
    return reference.left(at);
}

QVariantMap owner(const QString& kind, const QString& id)
{
    return {{QStringLiteral("kind"), kind}, {QStringLiteral("invoice_id"), id}};
}

} // namespace

namespace PostingOwner {

QVariantMap of(const QSqlDatabase& db, const QString& postingReference, const QString& type)
{
    const QString reference = postingReference.trimmed();
    if (reference.isEmpty() || type.contains(QLatin1String("Return"), Qt::CaseInsensitive))
        return {};
    QSqlQuery q(db);
    QStringList candidates;
    q.prepare(QStringLiteral("SELECT invoice_ref FROM payment_links WHERE pay_ref=? ORDER BY id"));
    q.addBindValue(reference);
    if (!q.exec())
        return {};
    while (q.next()) {
        const QString c = q.value(0).toString().trimmed();
        if (!c.isEmpty() && !candidates.contains(c))
            candidates.append(c);
    }

    for (const QString& c : std::as_const(candidates)) {
        for (const KindRow& row : kKinds) {
            const QString kind = QLatin1String(row.name);
            if (!typeOk(kind, type))
                continue;
            if (keyExists(db, QLatin1String(row.table), QLatin1String(row.idCol), c))
                return owner(kind, c);
        }
    }
    for (const KindRow& row : kKinds) {
        const InvoiceKind kind = invoiceKindInfo(QLatin1String(row.name));
        if (!typeOk(kind.name, type))
            continue;
        const QString key = longestKeyPrefix(db, kind, reference);
        if (!key.isEmpty())
            return owner(kind.name, key);
    }
    for (const QString& c : std::as_const(candidates)) {
        if (keyExists(db, QStringLiteral("customers"), QStringLiteral("customer_id"), c))
            return owner(QStringLiteral("customer_due"), c);
        if (keyExists(db, QStringLiteral("suppliers"), QStringLiteral("supplier_id"), c))
            return owner(QStringLiteral("supplier_due"), c);
    }
    // A payment link is written only where the payment was taken: a party's payment over
    // her invoices pulled from another device is known by what every device holds of it,
    // its reference, which names her.
    const QString party = partyOfDueReference(reference);
    if (!party.isEmpty()) {
        if (type == QLatin1String("Sell") && keyExists(db, QStringLiteral("customers"), QStringLiteral("customer_id"), party))
            return owner(QStringLiteral("customer_due"), party);
        if (type == QLatin1String("Purchase") && keyExists(db, QStringLiteral("suppliers"), QStringLiteral("supplier_id"), party))
            return owner(QStringLiteral("supplier_due"), party);
    }
    return {};
}

} // namespace PostingOwner

QVariantMap DatabaseManager::invoiceForTransaction(int transactionId)
{
    if (transactionId < 1 || effectiveListBranchId() < 0)
        return {};
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("SELECT reference, COALESCE(type,''), branch_id FROM account_transactions WHERE id=?")
              + branchFilterSql(QStringLiteral("account_transactions")));
    q.addBindValue(transactionId);
    if (!q.exec() || !q.next() || q.value(2).toInt() <= 0)
        return {};
    return PostingOwner::of(m_db, q.value(0).toString(), q.value(1).toString());
}

QList<QVariantMap> DatabaseManager::getInvoicePayments(const QString& kindName, const QString& invoiceId)
{
    QList<QVariantMap> result;
    const InvoiceKind kind = invoiceKindInfo(kindName);
    if (!kind.valid || invoiceId.trimmed().isEmpty())
        return result;

    // Each way a posting can name the document is its own indexed look-up: through its
    // payment link, by its reference, or by a reference that is the key, a hyphen and more.
    const QString prefix = invoiceId + QLatin1Char('-');
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral(
                  "SELECT t.id, t.account_id, COALESCE(a.name,''), t.transaction_time, COALESCE(t.type,''), "
                  "COALESCE(t.description,''), COALESCE(t.payment_method,''), COALESCE(t.reference,''), "
                  "COALESCE(t.note,''), COALESCE(t.debit,0), COALESCE(t.credit,0) "
                  "FROM account_transactions t "
                  "LEFT JOIN accounts a ON a.id = t.account_id AND a.branch_id = t.branch_id "
                  "WHERE t.id IN (SELECT t2.id FROM payment_links p JOIN account_transactions t2 "
                  "ON t2.reference = p.pay_ref WHERE p.invoice_ref = ? "
                  "UNION SELECT id FROM account_transactions WHERE reference = ? "
                  "UNION SELECT id FROM account_transactions WHERE reference >= ? AND reference < ?) "
                  "AND COALESCE(t.type,'') NOT LIKE '%Return%'")
              + branchFilterSql(QStringLiteral("t"))
              + QStringLiteral(" ORDER BY t.transaction_time ASC, t.id ASC"));
    q.addBindValue(invoiceId);
    q.addBindValue(invoiceId);
    q.addBindValue(prefix);
    q.addBindValue(invoiceId + QChar(QLatin1Char('-').unicode() + 1));
    if (!q.exec()) {
        qWarning().noquote() << "getInvoicePayments failed:" << q.lastError().text();
        return result;
    }
    struct Found
    {
        QVariantMap row;
        int id;
    };
    QList<Found> found;
    while (q.next()) {
        const double debit = q.value(9).toDouble();
        const double credit = q.value(10).toDouble();
        found.append({{{QStringLiteral("id"), q.value(0).toInt()},
                       {QStringLiteral("account_id"), q.value(1)},
                       {QStringLiteral("account_name"), q.value(2).toString()},
                       {QStringLiteral("date"), q.value(3)},
                       {QStringLiteral("type"), q.value(4).toString()},
                       {QStringLiteral("description"), q.value(5).toString()},
                       {QStringLiteral("method"), q.value(6).toString()},
                       {QStringLiteral("reference"), q.value(7).toString()},
                       {QStringLiteral("note"), q.value(8).toString()},
                       {QStringLiteral("amount"), kind.isSale ? credit - debit : debit - credit}},
                      q.value(0).toInt()});
    }
    for (const Found& f : std::as_const(found)) {
        const QVariantMap traced = invoiceForTransaction(f.id);
        if (traced.value(QStringLiteral("kind")).toString() == kindName
            && traced.value(QStringLiteral("invoice_id")).toString() == invoiceId)
            result.append(f.row);
    }
    return result;
}
