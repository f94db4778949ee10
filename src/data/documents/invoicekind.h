#pragma once

#include <QString>

// What the payment operations need to know of one kind of document: where it lives, what
// it is worth, what was paid against it and which way its money flows. Table, key column
// and expressions come only from the fixed table below; they are the only names of these
// documents that ever reach SQL text. Internal to the data layer.
namespace InvoiceKinds {

struct InvoiceKind
{
    bool valid = false;
    bool isSale = true; // money comes in: a payment's amount is credit - debit
    QString table;
    QString idCol;
    QString name;
    QString totalExpr;
    QString paidExpr;
};

struct KindRow
{
    const char* name;
    const char* table;
    const char* idCol;
    const char* totalExpr;
    const char* paidExpr;
    bool isSale;
};

// In the order a payment is traced to them.
inline constexpr KindRow kKinds[] = {
    {"sale", "sales", "sale_id", "total", "paid", true},
    {"purchase", "purchases", "purchase_id", "total", "paid", false},
    {"job", "jobsheets", "job_id", "COALESCE(estimated_cost,0)", "COALESCE(paid_amount,0)", true},
    {"mfg", "mfg_purchases", "purchase_no", "COALESCE(net_total,0)", "COALESCE(paid_amount,0)", false},
    {"asset", "assets", "asset_code", "COALESCE(initial_due,0)", "(COALESCE(initial_due,0)-COALESCE(due_amount,0))",
     false},
};

// Exact, case-sensitive; any other name gives an invalid kind that keeps the name.
inline InvoiceKind invoiceKindInfo(const QString& kind)
{
    InvoiceKind info;
    info.name = kind;
    for (const KindRow& row : kKinds) {
        if (kind == QLatin1String(row.name)) {
            info.valid = true;
            info.isSale = row.isSale;
            info.table = QLatin1String(row.table);
            info.idCol = QLatin1String(row.idCol);
            info.totalExpr = QLatin1String(row.totalExpr);
            info.paidExpr = QLatin1String(row.paidExpr);
            break;
        }
    }
    return info;
}

} // namespace InvoiceKinds
