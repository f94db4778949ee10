// What a device reads of what its goods cost, as one command of the shop device
// (shopdevice.cpp), for a device that joins late, restores or looks at another branch to be
// compared with the device that made the records:
//
//   costs                       every stored cost, record by record (sale lines, returned
//                               lines, lines sent back to suppliers, productions), each
//                               "key|...", and the profit and loss to date as the reports page
//                               reads it: of the whole shop for the owner (the branch in use for
//                               a user who sees one branch), and of each branch she may open,
//                               "<code>|<cogs>|<direct cost>|<gross>|<net>"    -> "OK costs <json>"

#include "shopdevice_costs.h"

#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "data/reports/statementreads.h"
#include "devicekit.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using DeviceKit::data;
using DeviceKit::rowsOf;
using DeviceKit::say;

namespace CostReaders {

namespace {

QString profitRow(const QString& name)
{
    data().recalculateChangedItemWeightedAverageCosts();
    const StatementReads::ProfitLoss p =
        StatementReads::profitLoss(data().database(), QString(), QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")),
                                   StatementReads::branchViewScope());
    return QStringLiteral("%1|%2|%3|%4|%5")
        .arg(name, QString::number(p.cogs(), 'f', 2), QString::number(p.totalDirectCost(), 'f', 2),
             QString::number(p.grossProfit(), 'f', 2), QString::number(p.netProfit(), 'f', 2));
}

// The profit of the whole shop (the branch in use for one who sees one branch), then of each
// branch in turn, the branch in use put back.
QJsonArray profits()
{
    BranchContext& ctx = BranchContext::instance();
    const int branch = ctx.branchId();
    const bool wasAll = ctx.isAllBranches();
    QJsonArray rows;
    const bool whole = ctx.isAdminLike() && !ctx.isSingleBranchMode();
    if (whole)
        ctx.setAllBranchesMode(true);
    rows.append(profitRow(QStringLiteral("shop")));
    if (whole)
        ctx.setAllBranchesMode(false);
    for (const QVariantMap& b : ctx.accessibleBranches()) {
        if (!ctx.setCurrentBranch(b.value(QStringLiteral("id")).toInt()))
            continue;
        rows.append(profitRow(b.value(QStringLiteral("code")).toString()));
    }
    ctx.setCurrentBranch(branch);
    if (wasAll)
        ctx.setAllBranchesMode(true);
    return rows;
}

void costs()
{
    QJsonObject c;
    c.insert(QStringLiteral("sale_lines"),
             rowsOf(QStringLiteral("SELECT l.sale_id, COALESCE(i.sku,''), COALESCE((SELECT v.sku FROM item_variants v "
                                   "WHERE v.id=l.variant_id),''), COALESCE(l.serial_no,''), printf('%.3f', l.qty), "
                                   "printf('%.2f', COALESCE(l.unit_cost,-1)) FROM sale_lines l LEFT JOIN items i "
                                   "ON i.id=l.item_id ORDER BY 1, 2, 3, 4, 5, 6")));
    c.insert(QStringLiteral("return_items"),
             rowsOf(QStringLiteral("SELECT r.return_invoice, COALESCE(i.sku,''), COALESCE(r.serial_no,''), "
                                   "printf('%.3f', r.qty), printf('%.2f', COALESCE(r.unit_cost,-1)) FROM sale_return_items r "
                                   "LEFT JOIN items i ON i.id=r.item_id ORDER BY 1, 2, 3, 4, 5")));
    c.insert(QStringLiteral("purchase_return_items"),
             rowsOf(QStringLiteral("SELECT r.return_invoice, COALESCE(i.sku,''), COALESCE(r.serial_no,''), "
                                   "printf('%.3f', r.qty), printf('%.2f', COALESCE(r.unit_cost,-1)) FROM "
                                   "purchase_return_items r LEFT JOIN items i ON i.id=r.item_id ORDER BY 1, 2, 3, 4, 5")));
    c.insert(QStringLiteral("productions"),
             rowsOf(QStringLiteral("SELECT production_no, COALESCE(status,''), printf('%.3f', COALESCE(accepted_qty,0)), "
                                   "printf('%.2f', COALESCE(material_cost,0)), printf('%.2f', COALESCE(total_cost,0)), "
                                   "printf('%.2f', COALESCE(unit_cost,0)) FROM mfg_productions ORDER BY 1")));
    c.insert(QStringLiteral("profit"), profits());
    say(QStringLiteral("OK costs ") + QString::fromUtf8(QJsonDocument(c).toJson(QJsonDocument::Compact)));
}

} // namespace

bool handle(const QStringList& w)
{
    if (w.value(0) != QLatin1String("costs"))
        return false;
    costs();
    return true;
}

} // namespace CostReaders
