#include "data/repairs/rmabooks.h"

namespace {

// What case `rc`'s movements took out of stock (positive), those before `%1` (a bind or a
// condition that is always true): its "RMA" movements are noted "<case number> | ...".
QString rmaTakenOutSql(const QString& before)
{
    return QStringLiteral("(SELECT -TOTAL(sm.qty * COALESCE(sm.unit_cost,0)) FROM stock_movements sm "
                          "WHERE sm.note >= rc.rma_no || ' | ' AND sm.note < rc.rma_no || ' |!' "
                          "AND sm.movement = 'RMA' AND sm.branch_id = rc.branch_id AND %1)")
        .arg(before);
}

// The case was written off by the end of its track's received day: the supplier turned the
// unit down and sent none in its place.
const QString kRmaWrittenOff =
    QStringLiteral("(COALESCE(st.received_date,'') <> '' AND (COALESCE(st.decision,'') = 'Rejected' OR "
                   "COALESCE(st.supplier_status,'') = 'Rejected') AND (COALESCE(st.replacement_serial,'') = '' OR "
                   "lower(TRIM(st.replacement_serial)) = lower(TRIM(COALESCE(rc.old_serial,'')))))");

} // namespace

namespace RmaBooks {

QString heldValueSql(const QString& caseFilter)
{
    return QStringLiteral("SELECT TOTAL(%1) FROM rma_records rc LEFT JOIN rma_supplier_returns st ON st.rma_id = rc.id "
                          "WHERE NOT (%2 AND st.received_date < ?)%3")
        .arg(rmaTakenOutSql(QStringLiteral("COALESCE(sm.movement_date, sm.created_at) < ?")), kRmaWrittenOff,
             caseFilter);
}

QString writtenOffRowsSql(const QString& caseFilter)
{
    return QStringLiteral("SELECT st.received_date AS day, %1 AS v FROM rma_records rc JOIN rma_supplier_returns st "
                          "ON st.rma_id = rc.id WHERE %2%3")
        .arg(rmaTakenOutSql(QStringLiteral("1=1")), kRmaWrittenOff, caseFilter);
}

} // namespace RmaBooks
