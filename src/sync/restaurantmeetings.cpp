/*
 * Turns a clash over one order, a bill against this device's cancel or two bills, into an entry of
 * the conflicts list. It works in two stages: the pull's apply writes a note with both copies into
 * rst_order_meetings, and after the pull the notes are read back, listed through ConflictEntries
 * and deleted. A note's id is derived from the order, the reason and a mark of the copy set aside,
 * so the same meeting noted twice is one row. The rest reads a side of an entry for display and
 * answers the owner's choice, where only keeping the paid order is accepted.
 */
#include "sync/restaurantmeetings.h"

#include "core/documentcontent.h"
#include "core/restaurantordercopy.h"
#include "data/databasemanager.h"
#include "data/transactionguard.h"
#include "sync/conflictentries.h"
#include "sync/conflictmanager.h"
#include "sync/syncmanager.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>

namespace RestaurantMeetings {

namespace {

QSqlDatabase meetingsDb()
{
    return DatabaseManager::instance().database();
}

QString compactCopy(const QJsonObject& copy)
{
    return QString::fromUtf8(QJsonDocument(copy).toJson(QJsonDocument::Compact));
}

// The meetings noted by the pull's apply, waiting to be listed.
bool prepareNotes(QString* error)
{
    QSqlQuery q(meetingsDb());
    // Run before each note is written, so the table appears with the first meeting. The primary
    // key on conflict_id is what lets noteMet's INSERT OR IGNORE pass over a repeat.
    if (q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS rst_order_meetings (conflict_id TEXT PRIMARY KEY, "
                              "order_uuid TEXT NOT NULL, cancelled TEXT NOT NULL, paid TEXT NOT NULL, "
                              "noted_at TEXT DEFAULT (datetime('now','localtime')))")))
        return true;
    if (error)
        *error = q.lastError().text();
    return false;
}

// Tells whether the table exists, not whether it has rows: where no meeting was noted there is no
// table, and afterPull stops here before it would read one.
bool notesWait()
{
    QSqlQuery q(meetingsDb());
    return q.exec(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type='table' AND name='rst_order_meetings'")) && q.next();
}

// This device's side of a meeting is its cancel, or its own bill when the order carries
// another device's.
QString reasonOf(const QJsonObject& setAside)
{
    return QLatin1String(RestaurantOrderCopy::isPaid(setAside) ? RestaurantOrderCopy::kBilledTwice
                                                               : RestaurantOrderCopy::kPaidCancelled);
}

// The id depends on what the two sides did and on no clock or counter passed here, so the same
// copy set aside gives the same id on a repeated pull. The -1 and 0 are alike for every meeting;
// the order, the reason and the mark of the bill or cancel tell meetings apart.
QString meetingOf(const QString& orderUuid, const QJsonObject& setAside)
{
    const bool billed = RestaurantOrderCopy::isPaid(setAside);
    return DocumentContent::meetingId(QLatin1String(RestaurantOrderCopy::kMeetingKind), orderUuid, reasonOf(setAside),
                                      -1, 0,
                                      billed ? RestaurantOrderCopy::billMark(setAside)
                                             : RestaurantOrderCopy::cancelMark(setAside));
}

// One row of rst_order_meetings read back, its copies parsed from the compact JSON noteMet stored.
// `cancelled` is a paid copy when the order was billed twice, so ask isPaid or reasonOf before
// treating it as a cancel.
struct Noted
{
    QString conflictId, orderUuid;
    QJsonObject cancelled, paid; // this device's side (its cancel, or its bill set aside) and the bill
};

// Lists one meeting and removes its note in the same transaction. A false return comes before a
// successful commit, so the note is still there for the next pull.
bool listMeeting(const Noted& n, const QString& businessId)
{
    QSqlDatabase d = meetingsDb();
    TransactionGuard tx(d, QStringLiteral("restaurant_meeting"));
    if (!tx.isActive())
        return false;
    // An entry with this id may be here already. Then only the leftover note is deleted, with no
    // second entry, signal or log line.
    const bool listed = ConflictEntries::exists(n.conflictId);
    if (!listed) {
        const QVariantMap cancelSide =
            ConflictEntries::side(n.cancelled.toVariantMap(), false, ConflictEntries::thisDevice(),
                                  ConflictEntries::thisDeviceName(), ConflictEntries::thisPerson());
        // The bill's side is the device's that billed it, as the server names it.
        const QVariantMap paidSide =
            ConflictEntries::side(n.paid.toVariantMap(), false, n.paid.value(QStringLiteral("paid_device")).toString(),
                                  QString(), QString());
        // The bill the order carries goes in first and this device's side second, also for two
        // bills, where `cancelSide` holds the bill set aside.
        const QVariantMap shared =
            ConflictEntries::newEntry(n.conflictId, businessId, QLatin1String(RestaurantOrderCopy::kMeetingKind),
                                      n.orderUuid, reasonOf(n.cancelled), paidSide, cancelSide);
        if (!ConflictEntries::listOwn(shared, businessId))
            return false;
    }
    QSqlQuery done(d);
    done.prepare(QStringLiteral("DELETE FROM rst_order_meetings WHERE conflict_id=?"));
    done.addBindValue(n.conflictId);
    if (!done.exec() || !tx.commit())
        return false;
    // The signal and the log come after the commit, so no listener hears of an entry that a failed
    // commit would take back.
    if (!listed) {
        emit ConflictManager::instance().conflictRecorded(n.conflictId, QLatin1String(RestaurantOrderCopy::kMeetingKind),
                                                          n.orderUuid);
        if (RestaurantOrderCopy::isPaid(n.cancelled))
            qInfo() << "[SYNC] order" << n.paid.value(QStringLiteral("order_no")).toString()
                    << "was billed on another device too; both sales stand, the order carries sale"
                    << n.paid.value(QStringLiteral("sale_id")).toString() << "and the meeting is listed in Sync Conflicts";
        else
            qInfo() << "[SYNC] order" << n.paid.value(QStringLiteral("order_no")).toString()
                    << "was paid on another device while this device cancelled it; the bill stands and the meeting is "
                       "listed in Sync Conflicts";
    }
    return true;
}

} // namespace

// These are the two reasons reasonOf can give; a further kind of meeting has to be added in both
// places.
bool isMeetingReason(const QString& reason)
{
    return reason == QLatin1String(RestaurantOrderCopy::kPaidCancelled)
        || reason == QLatin1String(RestaurantOrderCopy::kBilledTwice);
}

// Stores both copies whole, because the apply that calls this goes on to overwrite the order's
// row. A meeting noted before counts as success and keeps the copies of its first note. False
// means nothing was noted, with the database's text in `error` when one was given.
bool noteMet(const QString& orderUuid, const QJsonObject& cancelled, const QJsonObject& paid, QString* error)
{
    if (!prepareNotes(error))
        return false;
    QSqlQuery q(meetingsDb());
    q.prepare(QStringLiteral("INSERT OR IGNORE INTO rst_order_meetings (conflict_id, order_uuid, cancelled, paid) "
                             "VALUES (?,?,?,?)"));
    q.addBindValue(meetingOf(orderUuid, cancelled));
    q.addBindValue(orderUuid);
    q.addBindValue(compactCopy(cancelled));
    q.addBindValue(compactCopy(paid));
    if (q.exec())
        return true;
    if (error)
        *error = q.lastError().text();
    return false;
}

// Reads all the notes first, then lists them one by one in their own transactions, so one that
// fails does not hold up those after it.
void afterPull(const QString& businessId)
{
    if (!notesWait() || !ConflictEntries::prepare())
        return;
    QList<Noted> noted;
    {
        // The inner block ends this query before listMeeting opens a transaction and deletes from
        // the same table.
        QSqlQuery q(meetingsDb());
        if (!q.exec(QStringLiteral("SELECT conflict_id, order_uuid, cancelled, paid FROM rst_order_meetings "
                                   "ORDER BY rowid")))
            return;
        while (q.next())
            noted.append({q.value(0).toString(), q.value(1).toString(),
                          QJsonDocument::fromJson(q.value(2).toString().toUtf8()).object(),
                          QJsonDocument::fromJson(q.value(3).toString().toUtf8()).object()});
    }
    for (const Noted& n : std::as_const(noted)) {
        // Not listed now, it waits for the next pull.
        if (!listMeeting(n, businessId))
            qWarning() << "[SYNC] the meeting of order" << n.orderUuid << "could not be listed yet:"
                       << DatabaseManager::instance().lastError();
    }
}

// Reads the figures from the `copy` map within the side; a missing key gives an empty text or 0.
// Only the status Completed counts as billed, so any other copy shows a paid amount of 0 whatever
// it carries.
SideFigures sideFigures(const QVariantMap& side)
{
    SideFigures f;
    const QVariantMap copy = side.value(QStringLiteral("copy")).toMap();
    f.order = copy.value(QStringLiteral("order_no")).toString();
    f.paid = copy.value(QStringLiteral("status")).toString() == QLatin1String("Completed");
    f.total = copy.value(QStringLiteral("grand_total")).toDouble();
    f.paidAmount = f.paid ? copy.value(QStringLiteral("paid_amount")).toDouble() : 0.0;
    f.sale = copy.value(QStringLiteral("sale_id")).toString();
    f.reason = copy.value(QStringLiteral("cancel_reason")).toString().trimmed();
    for (const QVariant& v : copy.value(QStringLiteral("items")).toList()) {
        const QVariantMap line = v.toMap();
        // The bill's dishes; a cancel's side names what it cancelled.
        if (f.paid && line.value(QStringLiteral("kitchen_status")).toString() == QLatin1String("Cancelled"))
            continue;
        // Six significant digits without trailing zeros: 2.0 reads "2" and 0.5 reads "0.5", while
        // 1234567 would read "1.23457e+06".
        f.dishes << QStringLiteral("%1 × %2")
                        .arg(QString::number(line.value(QStringLiteral("qty")).toDouble(), 'g', 6),
                             line.value(QStringLiteral("name")).toString());
    }
    return f;
}

// Writes nothing: true means the choice may stand, false comes with the steps the owner can take
// instead. `reason` only picks the wording, and a reason other than kBilledTwice gets the text for
// a cancelled order.
bool choose(const QString& reason, bool keepsPaid, const QVariantMap& paidSide, const QVariantMap& otherSide,
            QString* error)
{
    if (keepsPaid)
        return true;
    const SideFigures f = sideFigures(paidSide);
    if (reason == QLatin1String(RestaurantOrderCopy::kBilledTwice)) {
        if (error)
            *error = QStringLiteral("Order %1 was billed twice (sales %2 and %3): both sales stand and the order keeps "
                                    "sale %2. To give the money of one back, take that sale back on the Sale Return "
                                    "page, then keep the order's bill here.")
                         .arg(f.order, f.sale, sideFigures(otherSide).sale);
        return false;
    }
    if (error)
        *error = QStringLiteral("Order %1 was paid (sale %2): a paid order is not cancelled by a choice here. To give "
                                "the money back, take the sale back on the Sale Return page, then keep the paid order "
                                "here.")
                     .arg(f.order, f.sale);
    return false;
}

} // namespace RestaurantMeetings
