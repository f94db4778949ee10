#include "sync/changesofdeleted.h"

#include "data/databasemanager.h"
#include "data/documents/duesettlements.h"
#include "data/transactionguard.h"
#include "sync/docconflicts.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlQuery>

namespace ChangesOfDeleted {

namespace {

// Whether the refused row is an advance applied to the document, which a device writes by rule
// of the customer's advance money left, not as work of its own.
bool appliedAdvance(QSqlDatabase db, const QString& outboxId)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT payload FROM sync_outbox WHERE outbox_id=? AND record_type='due_settlements'"));
    q.addBindValue(outboxId);
    if (!q.exec() || !q.next())
        return false;
    return QJsonDocument::fromJson(q.value(0).toString().toUtf8()).object().value(QStringLiteral("source")).toString()
        == QLatin1String(DueSettlements::kAdvance);
}

} // namespace

bool isChange(const QVariantMap& conflict)
{
    const QString documentType = conflict.value(QStringLiteral("document_type")).toString();
    return conflict.value(QStringLiteral("reason")).toString() == QLatin1String("deleted")
        && (documentType == QLatin1String("sales") || documentType == QLatin1String("purchases"))
        && !conflict.value(QStringLiteral("document_id")).toString().trimmed().isEmpty();
}

bool takeRefusal(const QVariantMap& conflict, const QString& businessId)
{
    const QString outboxId = conflict.value(QStringLiteral("outbox_id")).toString();
    const QString documentId = conflict.value(QStringLiteral("document_id")).toString().trimmed();
    const bool purchase = conflict.value(QStringLiteral("document_type")).toString() == QLatin1String("purchases");
    if (outboxId.isEmpty() || documentId.isEmpty())
        return false;
    DatabaseManager& dm = DatabaseManager::instance();
    QSqlDatabase db = dm.database();
    const QString type = purchase ? QStringLiteral("purchase") : QStringLiteral("sale");
    TransactionGuard tx(db, QStringLiteral("change_of_deleted"));
    if (!tx.isActive())
        return false;
    // A change this device wrote by rule of what other devices' records made (an advance
    // applied) is no work of its own: its copy would only restate figures, which decide nothing
    // against the deletion. Sent to meet it all the same, that copy would go again on the
    // version the server answered with, the deletion's, and bring the document back without
    // what the deletion gave back; the deletion stands, and reaches this device with the pull.
    const bool held = (purchase ? !dm.getPurchase(documentId).isEmpty() : !dm.getSale(documentId).isEmpty())
        && !(appliedAdvance(db, outboxId) && DocConflicts::onlyRestates(businessId, type, documentId));
    QString note;
    if (held) {
        // The copy that meets the deletion, unless one waits to go already (it goes with this
        // page, or the next).
        QSqlQuery waiting(db);
        waiting.prepare(QStringLiteral("SELECT 1 FROM sync_outbox WHERE record_type=? AND record_id=? AND business_id=? "
                                       "AND operation<>'delete' AND status IN ('pending','failed') LIMIT 1"));
        waiting.addBindValue(type);
        waiting.addBindValue(documentId);
        waiting.addBindValue(businessId);
        if (!waiting.exec())
            return false;
        const bool copyWaits = waiting.next();
        waiting.finish();
        if (!copyWaits && !(purchase ? dm.queuePurchaseDueSync(documentId) : dm.queueSaleDueSync(documentId))) {
            qWarning() << "[SYNC] the copy of" << type << documentId << "could not be queued to meet its deletion:"
                       << dm.lastError();
            return false;
        }
        note = QStringLiteral("The %1 %2 was deleted on another device meanwhile; this change goes again once its "
                              "copy has met the deletion.")
                   .arg(type, documentId);
    }
    // The document is gone here too: nothing is left that the change could be sent with.
    QSqlQuery row(db);
    row.prepare(held ? QStringLiteral("UPDATE sync_outbox SET status='pending', last_error=?, "
                                      "updated_at=datetime('now','localtime') WHERE outbox_id=? "
                                      "AND status IN ('pending','failed')")
                     : QStringLiteral("UPDATE sync_outbox SET status='synced', last_error=?, "
                                      "updated_at=datetime('now','localtime') WHERE outbox_id=? "
                                      "AND status IN ('pending','failed')"));
    row.addBindValue(held ? note
                          : QStringLiteral("The %1 %2 was deleted on another device; this change of it is not sent.")
                                .arg(type, documentId));
    row.addBindValue(outboxId);
    if (!row.exec() || !tx.commit()) {
        qWarning() << "[SYNC] a change of the deleted" << type << documentId << "could not be kept:" << row.lastError().text();
        return false;
    }
    qInfo() << "[SYNC]" << conflict.value(QStringLiteral("record_type")).toString()
            << conflict.value(QStringLiteral("record_id")).toString() << "met the deletion of" << type << documentId
            << (held ? "; its copy goes to meet it" : "; the deletion stands, and this change of it is not sent");
    return true;
}

} // namespace ChangesOfDeleted
