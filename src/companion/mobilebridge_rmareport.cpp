// The companion's RMA report: six counts and two grouped tables of the warranty returns of
// the branch view. It has a record of its own rather than the table runner's, and it never
// stops early: a count that cannot be read is 0 and a table without rows, with the reason
// left as the last error.

#include "companion/mobilebridge.h"

#include "companion/mobilereportsql.h"
#include "companion/mobiletablereport.h"

#include <QDate>

namespace {

// A record's day is its RMA date, else the day it was written: both are ISO text, so the
// text compare with the period's bounds holds for a date with or without a time, and the
// branch's index on that day (idx_rma_records_branch_day) narrows the read to the period.
const QString kRmaReportPeriod =
    QStringLiteral("COALESCE(r.rma_date,r.created_at) >= ? AND COALESCE(r.rma_date,r.created_at) < ?");
// What the customer was told, else the record's own status.
const QString kRmaReportStatus = QStringLiteral("COALESCE(r.customer_status,r.status)");

} // namespace

namespace MobileReportSql {

QString rmaPeriodCount(const QString& condition)
{
    return QStringLiteral("SELECT COUNT(*) FROM rma_records r WHERE ") + kRmaReportPeriod
           + (condition.isEmpty() ? QString() : QStringLiteral(" AND ") + condition);
}

} // namespace MobileReportSql

QVariantMap MobileBridge::reportRmaReport(const QString& fromText, const QString& toText)
{
    const QString dayAfter = QDate::fromString(toText, Qt::ISODate).addDays(1).toString(Qt::ISODate);
    const QVariantList period = {fromText, dayAfter};
    QString error;

    QVariantList metrics;
    const auto addMetric = [&](const QString& label, const QString& sql, const QVariantList& binds) {
        const QList<QVariantList> rows = MobileReportKit::scopedRows(sql, binds, &error);
        const qint64 value = rows.isEmpty() || rows.first().isEmpty() ? 0 : rows.first().first().toLongLong();
        metrics.append(QVariantMap{{QStringLiteral("label"), label}, {QStringLiteral("value"), value}});
    };
    const auto periodCount = MobileReportSql::rmaPeriodCount;
    addMetric(QStringLiteral("Total RMA"), periodCount(QString()), period);
    addMetric(QStringLiteral("Pending"),
              periodCount(QStringLiteral("COALESCE(r.customer_status,r.status,'Pending') "
                                         "IN ('Pending','Received','Under Inspection')")),
              period);
    addMetric(QStringLiteral("Approved / Replaced"),
              periodCount(QStringLiteral("COALESCE(r.customer_status,r.status,'') IN ('Approved','Replaced','Completed')")),
              period);
    addMetric(QStringLiteral("Rejected"), periodCount(kRmaReportStatus + QStringLiteral("='Rejected'")), period);
    addMetric(QStringLiteral("Replaced"),
              periodCount(kRmaReportStatus + QStringLiteral(" IN ('Replaced','Completed')")), period);
    // Of any date. The supplier returns are read inside their own sub-select, so the branch
    // view confines them there: a condition on the joined row in the outer WHERE would drop
    // every record that was never sent to a supplier.
    addMetric(QStringLiteral("Overdue"),
              QStringLiteral("SELECT COUNT(*) FROM rma_records r LEFT JOIN "
                             "(SELECT rma_id, expected_return_date, supplier_status FROM rma_supplier_returns) s "
                             "ON s.rma_id=r.id "
                             "WHERE date(COALESCE(s.expected_return_date,r.expected_return_date)) < date('now','localtime') "
                             "AND COALESCE(s.supplier_status,r.supplier_status,'Not Sent') "
                             "NOT IN ('Not Sent','Returned to Us','Completed','Rejected')"),
              {});

    const auto section = [&](const QString& title, const QStringList& headers, const QString& sql) {
        const QList<QVariantList> rows = MobileReportKit::scopedRows(sql, period, &error);
        return QVariantMap{{QStringLiteral("title"), title},
                           {QStringLiteral("headers"), headers},
                           {QStringLiteral("rows"), MobileTableReport::flatRows(rows)}};
    };
    const QString is = QStringLiteral("SUM(CASE WHEN ") + kRmaReportStatus;
    const QVariantList sections = {
        section(QStringLiteral("Supplier-wise RMA"),
                {QStringLiteral("Supplier"), QStringLiteral("Total"), QStringLiteral("Pending"), QStringLiteral("Approved"),
                 QStringLiteral("Rejected"), QStringLiteral("Replaced"), QStringLiteral("Overdue")},
                QStringLiteral("SELECT COALESCE(r.supplier_name,'(None)'), COUNT(*), ") + is
                    + QStringLiteral(" IN ('Pending','Received') THEN 1 ELSE 0 END), ") + is
                    + QStringLiteral(" IN ('Approved','Replaced','Completed') THEN 1 ELSE 0 END), ") + is
                    + QStringLiteral("='Rejected' THEN 1 ELSE 0 END), ") + is
                    + QStringLiteral(" IN ('Replaced','Completed') THEN 1 ELSE 0 END), 0 "
                                     "FROM rma_records r WHERE ")
                    + kRmaReportPeriod + QStringLiteral(" GROUP BY r.supplier_name ORDER BY r.supplier_name")),
        section(QStringLiteral("Product-wise RMA"),
                {QStringLiteral("Product"), QStringLiteral("Total"), QStringLiteral("Received"), QStringLiteral("Replaced"),
                 QStringLiteral("Rejected")},
                QStringLiteral("SELECT COALESCE(r.item_name,'(Unknown)'), COUNT(*), COUNT(*), ") + is
                    + QStringLiteral(" IN ('Replaced','Completed') THEN 1 ELSE 0 END), ") + is
                    + QStringLiteral("='Rejected' THEN 1 ELSE 0 END) FROM rma_records r WHERE ") + kRmaReportPeriod
                    + QStringLiteral(" GROUP BY r.item_name ORDER BY r.item_name")),
    };
    if (!error.isEmpty())
        setError(error);
    return {{QStringLiteral("metrics"), metrics}, {QStringLiteral("sections"), sections}};
}
