#include "data/databasemanager.h"
#include "data/catalogue/itemlistcounts.h"

#include "data/parties/duehelpers.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>

// What the shop still owes on its purchase invoices, for the dashboard and the summaries.

double DatabaseManager::mfgPurchaseDueTotal()
{
    if (!isOpen())
        return 0.0;
    QSqlQuery q(m_db);
    if (!q.exec(QStringLiteral("SELECT COALESCE(SUM(MAX(0, COALESCE(p.due_amount,0))),0) FROM mfg_purchases p "
                               "WHERE p.status='Posted'")
                + branchFilterSql(QStringLiteral("p")))
        || !q.next())
        return 0.0;
    return qMax(0.0, q.value(0).toDouble());
}

double DatabaseManager::getPurchaseInvoiceDueTotal()
{
    if (!isOpen())
        return 0.0;
    // Only invoices still open before their returns can add anything (one paid in full adds
    // MAX(0, ...) = 0), and the partial index holds exactly those: the dashboard reads the
    // open invoices, never every purchase of the shop. The condition is written as the
    // index's own.
    //
    // The sum is kept while no purchase, return, opening balance or supplier changes: the
    // opening page asks for it at every show.
    const QString scope = branchFilterSql(QStringLiteral("p"));
    const QString key = QStringLiteral("purchase_invoice_due|") + scope;
    const std::optional<qint64> version = ItemListCounts::version(m_db, ItemListCounts::List::PurchaseDues);
    if (version) {
        if (const std::optional<QVariant> kept = ItemListCounts::lookupValue(key, *version))
            return kept->toDouble() + mfgPurchaseDueTotal();
    }
    QSqlQuery q(m_db);
    if (!q.exec(QStringLiteral(
                    "SELECT COALESCE(SUM(MAX(0, p.total - p.paid - COALESCE(p.due_discount,0) "
                    "- COALESCE((SELECT SUM(r.total_amount) FROM purchase_returns r WHERE r.branch_id=p.branch_id "
                    "AND (r.purchase_invoice=p.purchase_id "
                    "OR (COALESCE(p.invoice_no,'')<>'' AND r.purchase_invoice=p.invoice_no))),0))),0) "
                    "FROM purchases p WHERE p.total-p.paid-COALESCE(p.due_discount,0) > 0")
                + scope)
        || !q.next()) {
        qWarning().noquote() << "Could not calculate branch purchase invoice due:" << q.lastError().text();
        return 0.0;
    }
    const double due = qMax(0.0, q.value(0).toDouble());
    if (version)
        ItemListCounts::storeValue(key, *version, due);
    return due + mfgPurchaseDueTotal();
}
