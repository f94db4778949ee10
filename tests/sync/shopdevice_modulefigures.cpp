// Each module's figures against its records, and the module work of the randomized run, as
// commands of the shop device (shopdevice.cpp), each through the call its page makes:
//
//   modcheck                    every module figure stored here that is not what its records here
//                               make, read apart from the program's own sums: a batch's stock in
//                               each store and bucket (its movements), a medicine's stock (its
//                               batches' sellable stock less what they were oversold by), what a
//                               sale took from batches (its lines) and got back (the returns'
//                               movements), a loan's installments (its repayments, oldest first),
//                               a contract's paid and outstanding and each installment's share
//                               (its posted collections, oldest first), a slip's payment (its
//                               postings), an employee's advances recovered (the slips'), a
//                               production's finished goods (its stock movements) and cost, the
//                               expired stock pool (its log), a restaurant order's total (its
//                               dishes)                            -> "OK modcheck <count> <first>"
//   modfigures                  what every device must hold alike of the modules, row lists by key
//                               (batches, sold, medicines, slips, advances, loans, contracts,
//                               collections, orders, productions, expired, meetings, oversold)
//                                                                              -> "MODFIGURES <json>"
//   modheld                     what the modules keep waiting here: the pharmacy's unsent and
//                               parked records and pulled records set aside, manufacturing's
//                               changes not sent                               -> "OK modheld <json>"
//   advancefor <employee> <amount> <months>  the Salary Advance dialog's save: paid from the till,
//                               recovered over that many months from this month on -> "OK advancefor"
//   mfgsetup                    the raw material (cotton, 100,000 kg in stock), a product made of it
//                               (a herbal soap, HERB) and its recipe           -> "OK mfgsetup"
//   produce <qty>               the production entry's Save & Finalize of a run of the recipe
//                                                                        -> "OK produce <number>"
//   unproduce <number>          the production list's Reverse of the run       -> "OK unproduce"
//   hrmonths                    the months whose slips this device holds, with what is unpaid
//                                                -> "OK hrmonths <month>:<unpaid employee,...>;..."

#include "shopdevice_modulefigures.h"

#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "data/hr/hrpayroll.h"
#include "data/hr/hrsalarysetup.h"
#include "data/manufacturing/mfgmaterials.h"
#include "data/manufacturing/mfgnumbers.h"
#include "data/manufacturing/mfgproductions.h"
#include "data/manufacturing/mfgrecipes.h"
#include "devicekit.h"
#include "syncfixture.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>

#include <cmath>

using DeviceKit::data;
using DeviceKit::out;
using DeviceKit::rowsOf;
using DeviceKit::say;

namespace ModuleFigures {

namespace {

bool figuresTableThere(const QString& table)
{
    return SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name=?"), {table})
           > 0;
}

int figuresTill()
{
    const int mapped = data().mappedAccountForPayment(QStringLiteral("Cash"));
    if (mapped > 0)
        return mapped;
    return SyncFixture::scalar(QStringLiteral("SELECT id FROM accounts WHERE branch_id=? AND name LIKE '%Cash%' "
                                              "ORDER BY id LIMIT 1"),
                               {BranchContext::instance().branchId()})
        .toInt();
}

// What a slip's postings paid out, as the salary list's check reads them: its payments less
// what was given back, under its reference or a numbered one of it.
const char kSlipPaid[] =
    "(SELECT TOTAL(CASE WHEN t.type IN ('Salary Payment','Salary Payment Reversal') THEN t.debit-t.credit ELSE 0 END) "
    "FROM account_transactions t WHERE t.reference='SAL-'||p.month||'-'||p.employee_id OR "
    "(t.reference>='SAL-'||p.month||'-'||p.employee_id||'-' AND t.reference<'SAL-'||p.month||'-'||p.employee_id||'.'))";

// A medicine's sellable batch stock in a branch less what its batches were oversold by there.
const char kBatchesLessShort[] =
    "(COALESCE((SELECT SUM(w.qty_good) FROM batch_warehouse_stock w JOIN medicine_batches b ON b.id=w.batch_id "
    "WHERE b.item_id=s.item_id AND w.branch_id=s.branch_id),0) - COALESCE((SELECT SUM(c.shortfall_qty) FROM "
    "pharmacy_stock_conflicts c JOIN medicine_batches b ON b.uuid=c.batch_uuid JOIN warehouses h ON h.id=c.warehouse_id "
    "WHERE b.item_id=s.item_id AND h.branch_id=s.branch_id AND c.bucket='good'),0))";

void moduleCheck()
{
    QJsonArray wrong;
    const auto add = [&wrong](const QJsonArray& rows) {
        for (const QJsonValue& row : rows)
            wrong.append(row);
    };
    if (figuresTableThere(QStringLiteral("medicine_batch_movements"))) {
        // A batch's stock in a store and bucket is what its movements there add up to, and
        // what those that took more than it held at their turn lacked.
        const QString ledger = QStringLiteral(
            "(COALESCE((SELECT SUM(m.qty_delta) FROM medicine_batch_movements m WHERE m.batch_id=w.batch_id "
            "AND m.warehouse_id=w.warehouse_id AND m.bucket='%1'),0) + COALESCE((SELECT SUM(c.shortfall_qty) FROM "
            "pharmacy_stock_conflicts c JOIN medicine_batch_movements m ON m.movement_uuid=c.movement_uuid WHERE "
            "m.batch_id=w.batch_id AND m.warehouse_id=w.warehouse_id AND m.bucket='%1'),0))");
        add(rowsOf(QStringLiteral(
            "SELECT 'batch ' || b.batch_no || ' store ' || s.warehouse_id || ' holds ' || printf('%.3f/%.3f/%.3f', "
            "s.qty_good, s.qty_quarantine, s.qty_damaged) || ' moved ' || printf('%.3f/%.3f/%.3f', s.g, s.q, s.d) FROM "
            "(SELECT w.*, %1 AS g, %2 AS q, %3 AS d FROM batch_warehouse_stock w) s JOIN medicine_batches b ON "
            "b.id=s.batch_id WHERE ABS(s.qty_good-s.g)>=0.0005 OR ABS(s.qty_quarantine-s.q)>=0.0005 OR "
            "ABS(s.qty_damaged-s.d)>=0.0005")
                       .arg(ledger.arg(QLatin1String("good")), ledger.arg(QLatin1String("quarantine")),
                            ledger.arg(QLatin1String("damaged")))));
        add(rowsOf(QStringLiteral(
            "SELECT 'batch ' || b.batch_no || ' store ' || m.warehouse_id || ' no row, moved ' || printf('%.3f', "
            "SUM(m.qty_delta)) FROM medicine_batch_movements m JOIN medicine_batches b ON b.id=m.batch_id WHERE NOT EXISTS "
            "(SELECT 1 FROM batch_warehouse_stock w WHERE w.batch_id=m.batch_id AND w.warehouse_id=m.warehouse_id) "
            "GROUP BY m.batch_id, m.warehouse_id HAVING ABS(SUM(m.qty_delta))>=0.0005")));
        // A medicine's stock is what its batches hold to sell, less what they were oversold by.
        add(rowsOf(QStringLiteral("SELECT 'medicine ' || i.sku || ' branch ' || s.branch_id || ' stock ' || "
                                  "printf('%.3f', s.qty) || ' batches ' || printf('%.3f', %1) FROM item_branch_stock s "
                                  "JOIN items i ON i.id=s.item_id WHERE COALESCE(i.is_medicine,0)=1 AND "
                                  "ABS(COALESCE(s.qty,0) - %1)>=0.0005")
                       .arg(QLatin1String(kBatchesLessShort))));
        // What a sale of a medicine took from its batches is what its lines sold.
        add(rowsOf(QStringLiteral(
            "SELECT 'sale ' || l.sale_id || ' ' || i.sku || ' sold ' || printf('%.3f', SUM(l.qty)) || ' from batches ' || "
            "printf('%.3f', (SELECT COALESCE(SUM(b.qty),0) FROM sale_line_batches b WHERE b.sale_id=l.sale_id AND "
            "b.item_id=l.item_id)) FROM sale_lines l JOIN items i ON i.id=l.item_id WHERE COALESCE(i.is_medicine,0)=1 "
            "GROUP BY l.sale_id, l.item_id HAVING ABS(SUM(l.qty) - (SELECT COALESCE(SUM(b.qty),0) FROM sale_line_batches b "
            "WHERE b.sale_id=l.sale_id AND b.item_id=l.item_id))>=0.0005")));
        // A sold batch line got back what the returns' movements naming it brought back.
        add(rowsOf(QStringLiteral(
            "SELECT 'sold line ' || b.sale_id || ' ' || b.batch_no || ' returned ' || printf('%.3f of %.3f', "
            "b.returned_qty, b.qty) || ' movements ' || printf('%.3f', b.back) FROM (SELECT b.*, MAX(0, "
            "COALESCE(b.returned_unnamed,0) + COALESCE((SELECT SUM(m.qty_delta) FROM medicine_batch_movements m WHERE "
            "m.sale_line_uuid=b.uuid AND m.movement_type IN ('SALE_RETURN','SALE_RETURN_REVERSAL')),0)) AS back FROM "
            "sale_line_batches b) b WHERE ABS(b.returned_qty-b.back)>=0.0005 OR b.returned_qty>b.qty+0.0005")));
    }
    // A loan's installments hold its repayments' principal, oldest installment first.
    add(rowsOf(QStringLiteral(
        "WITH i AS (SELECT i.*, COALESCE(SUM(i.principal_due) OVER (PARTITION BY i.loan_id ORDER BY i.seq, i.id ROWS "
        "BETWEEN UNBOUNDED PRECEDING AND 1 PRECEDING),0) AS before FROM loan_installments i), p AS (SELECT loan_id, "
        "SUM(principal_amount) AS paid FROM loan_payments GROUP BY loan_id) SELECT 'loan ' || l.loan_no || ' installment ' "
        "|| i.seq || ' holds ' || printf('%.2f', i.principal_paid) || ' repayments make ' || printf('%.2f', MAX(0, "
        "MIN(i.principal_due, COALESCE(p.paid,0)-i.before))) FROM i JOIN loans l ON l.id=i.loan_id LEFT JOIN p ON "
        "p.loan_id=i.loan_id WHERE ABS(i.principal_paid - MAX(0, MIN(i.principal_due, COALESCE(p.paid,0)-i.before)))>=0.005")));
    // A contract in force holds its down payment and posted collections; each installment the
    // share the collections give it, oldest first.
    add(rowsOf(QStringLiteral(
        "SELECT 'contract ' || c.contract_no || ' ' || printf('%.2f/%.2f', c.amount_paid, c.outstanding) || ' records ' || "
        "printf('%.2f/%.2f', c.dp+c.posted, MAX(0, c.total_obligation-c.posted)) FROM (SELECT c.*, "
        "COALESCE(c.down_payment,0) AS dp, COALESCE((SELECT SUM(p.amount) FROM installment_payments p WHERE "
        "p.contract_id=c.contract_id AND p.status='Posted'),0) AS posted FROM installment_contracts c WHERE "
        "COALESCE(c.deleted_at,'')='' AND c.status IN ('Active','Overdue','Completed')) c WHERE "
        "ABS(c.amount_paid-(c.dp+c.posted))>=0.005 OR ABS(c.outstanding-MAX(0, c.total_obligation-c.posted))>=0.005")));
    add(rowsOf(QStringLiteral(
        "WITH s AS (SELECT s.*, COALESCE(SUM(s.amount_due) OVER (PARTITION BY s.contract_id ORDER BY s.sequence_no, "
        "s.schedule_id ROWS BETWEEN UNBOUNDED PRECEDING AND 1 PRECEDING),0) AS before FROM installment_schedule s WHERE "
        "s.status IN ('Pending','Partial','Paid','Overdue')), p AS (SELECT contract_id, SUM(amount) AS posted FROM "
        "installment_payments WHERE status='Posted' GROUP BY contract_id) SELECT 'installment ' || c.contract_no || ' #' || "
        "s.sequence_no || ' holds ' || printf('%.2f', s.amount_paid) || ' collections make ' || printf('%.2f', MAX(0, "
        "MIN(s.amount_due, COALESCE(p.posted,0)-s.before))) FROM s JOIN installment_contracts c ON "
        "c.contract_id=s.contract_id LEFT JOIN p ON p.contract_id=s.contract_id WHERE c.status IN "
        "('Active','Overdue','Completed') AND ABS(s.amount_paid - MAX(0, MIN(s.amount_due, COALESCE(p.posted,0)-s.before)))"
        ">=0.005")));
    // A slip paid holds its payment (the owner may have kept a second one met apart); one not
    // paid holds none.
    add(rowsOf(QStringLiteral("SELECT 'slip ' || p.employee_id || ' ' || p.month || ' ' || p.payment_status || ' net ' || "
                              "printf('%.2f', p.net_salary) || ' postings ' || printf('%.2f', %1) FROM hr_payroll p WHERE "
                              "CASE WHEN p.payment_status='Paid' THEN p.net_salary>0.005 AND (%1<p.net_salary-0.005 OR "
                              "ABS(%1/p.net_salary - ROUND(%1/p.net_salary))>0.0001) ELSE ABS(%1)>=0.005 END")
                   .arg(QLatin1String(kSlipPaid))));
    // An employee's advances have had recovered what the slips kept back, and owe the rest.
    add(rowsOf(QStringLiteral(
        "SELECT 'advances of ' || a.employee_id || ' recovered ' || printf('%.2f', SUM(COALESCE(a.recovered_amount,0))) || "
        "' slips ' || printf('%.2f', (SELECT TOTAL(p.advance) FROM hr_payroll p WHERE p.employee_id=a.employee_id AND "
        "COALESCE(p.advances_returned_at,'')='')) FROM hr_salary_advances a WHERE COALESCE(a.reversed_at,'')='' "
        "GROUP BY a.employee_id HAVING ABS(SUM(COALESCE(a.recovered_amount,0)) - (SELECT TOTAL(p.advance) FROM "
        "hr_payroll p WHERE p.employee_id=a.employee_id AND COALESCE(p.advances_returned_at,'')=''))>=0.005")));
    add(rowsOf(QStringLiteral("SELECT 'advance ' || COALESCE(firestore_id,id) || ' ' || printf('%.2f recovered %.2f owes %.2f', "
                              "amount, COALESCE(recovered_amount,0), COALESCE(remaining_amount,amount)) FROM hr_salary_advances "
                              "WHERE COALESCE(reversed_at,'')='' AND ABS(COALESCE(remaining_amount,amount) - "
                              "MAX(0, amount-COALESCE(recovered_amount,0)))>=0.005")));
    // A finished production put its outputs into stock under its number, and costs what its
    // outputs carry.
    add(rowsOf(QStringLiteral(
        "SELECT 'production ' || r.production_no || ' ' || r.status || ' made ' || printf('%.3f', r.made) || ' moved ' || "
        "printf('%.3f', r.moved) FROM (SELECT r.*, (SELECT TOTAL(o.output_qty) FROM mfg_production_outputs o WHERE "
        "o.production_id=r.id) AS made, (SELECT TOTAL(CASE WHEN UPPER(m.movement)='OUT' THEN -ABS(m.qty) ELSE ABS(m.qty) "
        "END) FROM stock_movements m WHERE m.note IN (r.production_no || ' Manufacturing', r.production_no || "
        "' Manufacturing (reversed)')) AS moved FROM mfg_productions r) r WHERE ABS((CASE WHEN r.status='Completed' "
        "THEN r.made ELSE 0 END) - r.moved)>=0.0005")));
    add(rowsOf(QStringLiteral("SELECT 'production ' || r.production_no || ' costs ' || printf('%.2f', r.total_cost) || "
                              "' outputs ' || printf('%.2f', (SELECT TOTAL(o.line_cost) FROM mfg_production_outputs o WHERE "
                              "o.production_id=r.id)) FROM mfg_productions r WHERE ABS(r.total_cost - (SELECT "
                              "TOTAL(o.line_cost) FROM mfg_production_outputs o WHERE o.production_id=r.id))>=0.005")));
    // The expired stock pool holds what its log took in and let go.
    if (figuresTableThere(QStringLiteral("expired_stock_log")))
        add(rowsOf(QStringLiteral(
            "SELECT 'expired ' || s.item_id || ' branch ' || s.branch_id || ' ' || printf('%.3f', s.qty) || ' logged ' || "
            "printf('%.3f', (SELECT TOTAL(g.qty) FROM expired_stock_log g WHERE g.item_id=s.item_id AND "
            "g.variant_id=s.variant_id AND g.branch_id=s.branch_id)) FROM expired_stock s WHERE ABS(s.qty - (SELECT "
            "TOTAL(g.qty) FROM expired_stock_log g WHERE g.item_id=s.item_id AND g.variant_id=s.variant_id AND "
            "g.branch_id=s.branch_id))>=0.0005")));
    // A restaurant order's total is its dishes', and a paid one's sale is of that total.
    // (A cancelled order, or one merged away, keeps what it was closed with.)
    if (figuresTableThere(QStringLiteral("rst_orders"))) {
        const QString dishes = QStringLiteral(
            "(SELECT TOTAL(i.line_total) FROM rst_order_items i WHERE i.order_id=o.id AND COALESCE(i.cancel_reason,'')='' "
            "AND COALESCE(i.kitchen_status,'')<>'Cancelled')");
        add(rowsOf(QStringLiteral("SELECT 'order ' || o.order_no || ' ' || o.status || ' ' || printf('%.2f', o.subtotal) || "
                                  "' dishes ' || printf('%.2f', %1) FROM rst_orders o WHERE o.status<>'Cancelled' AND "
                                  "ABS(o.subtotal - %1)>=0.005")
                       .arg(dishes)));
        add(rowsOf(QStringLiteral(
            "SELECT 'order ' || o.order_no || ' ' || o.status || ' ' || printf('%.2f', o.grand_total) || ' sale ' || "
            "COALESCE(o.sale_id,'-') || ' ' || printf('%.2f', COALESCE(s.base_total,s.total,0)) FROM rst_orders o LEFT JOIN "
            "sales s ON s.sale_id=o.sale_id WHERE o.status='Completed' AND (s.sale_id IS NULL OR "
            "ABS(COALESCE(s.base_total,s.total)-o.grand_total)>=0.005)")));
    }
    say(QStringLiteral("OK modcheck %1 %2")
            .arg(wrong.size())
            .arg(wrong.isEmpty() ? QStringLiteral("-") : wrong.first().toString().replace(QLatin1Char(' '), QLatin1Char('_'))));
}

void moduleFigures()
{
    QJsonObject d;
    if (figuresTableThere(QStringLiteral("medicine_batches"))) {
        d.insert(QStringLiteral("batches"),
                 rowsOf(QStringLiteral(
                     "SELECT i.sku, b.batch_no, b.expiry_date, printf('%.3f', TOTAL(w.qty_good)), printf('%.3f', "
                     "TOTAL(w.qty_damaged)), printf('%.3f', (SELECT TOTAL(c.shortfall_qty) FROM pharmacy_stock_conflicts c "
                     "WHERE c.batch_uuid=b.uuid)) FROM medicine_batches b JOIN items i ON i.id=b.item_id LEFT JOIN "
                     "batch_warehouse_stock w ON w.batch_id=b.id GROUP BY b.id ORDER BY i.sku, b.batch_no, b.expiry_date")));
        d.insert(QStringLiteral("sold"),
                 // (as the pharmacy's readers read them: the lines of sales; an expiry exchange's draw
                 // is kept where it was made, for its cancel there)
                 rowsOf(QStringLiteral("SELECT l.sale_id, i.sku, l.batch_no, printf('%.3f', l.qty), "
                                       "printf('%.3f', l.returned_qty), printf('%.2f', l.unit_cost) FROM sale_line_batches l "
                                       "JOIN sales s ON s.sale_id=l.sale_id JOIN items i ON i.id=l.item_id "
                                       "ORDER BY l.sale_id, i.sku, l.batch_no, l.uuid")));
        d.insert(QStringLiteral("medicines"),
                 rowsOf(QStringLiteral("SELECT i.sku, printf('%.3f', TOTAL(s.qty)) FROM items i LEFT JOIN item_branch_stock s "
                                       "ON s.item_id=i.id WHERE COALESCE(i.is_medicine,0)=1 GROUP BY i.id ORDER BY i.sku")));
        d.insert(QStringLiteral("oversold"),
                 rowsOf(QStringLiteral("SELECT b.batch_no, c.bucket, printf('%.3f', TOTAL(c.shortfall_qty)) FROM "
                                       "pharmacy_stock_conflicts c JOIN medicine_batches b ON b.uuid=c.batch_uuid "
                                       "GROUP BY b.uuid, c.bucket ORDER BY b.batch_no, c.bucket")));
    }
    d.insert(QStringLiteral("slips"),
             rowsOf(QStringLiteral("SELECT p.employee_id, p.month, p.payment_status, printf('%.2f', p.net_salary), "
                                   "printf('%.2f', p.advance), printf('%.2f', %1) FROM hr_payroll p "
                                   "ORDER BY p.employee_id, p.month")
                        .arg(QLatin1String(kSlipPaid))));
    d.insert(QStringLiteral("advances"),
             rowsOf(QStringLiteral("SELECT COALESCE(firestore_id,''), employee_id, apply_month, printf('%.2f', amount), "
                                   "printf('%.2f', COALESCE(recovered_amount,0)), printf('%.2f', COALESCE(remaining_amount,amount)), "
                                   "status FROM hr_salary_advances ORDER BY employee_id, firestore_id")));
    d.insert(QStringLiteral("loans"),
             rowsOf(QStringLiteral("SELECT COALESCE(l.sync_uid,''), l.loan_no, printf('%.2f', l.principal), printf('%.2f', (SELECT "
                                   "TOTAL(p.principal_amount) FROM loan_payments p WHERE p.loan_id=l.id)), (SELECT COUNT(*) FROM "
                                   "loan_payments p WHERE p.loan_id=l.id), (SELECT group_concat(x, ',') FROM (SELECT "
                                   "printf('%.2f', i.principal_paid) AS x FROM loan_installments i WHERE i.loan_id=l.id ORDER BY "
                                   "i.seq, i.id)) FROM loans l ORDER BY l.sync_uid, l.loan_no")));
    d.insert(QStringLiteral("contracts"),
             rowsOf(QStringLiteral("SELECT c.contract_id, printf('%.2f', c.amount_paid), printf('%.2f', c.outstanding), "
                                   "c.status, (SELECT group_concat(x, ',') FROM (SELECT printf('%.2f:', s.amount_paid) || "
                                   "s.status AS x FROM installment_schedule s WHERE s.contract_id=c.contract_id ORDER BY "
                                   "s.sequence_no)) FROM installment_contracts c WHERE COALESCE(c.deleted_at,'')='' "
                                   "ORDER BY c.contract_id")));
    d.insert(QStringLiteral("collections"),
             rowsOf(QStringLiteral("SELECT payment_id, contract_id, printf('%.2f', amount), status FROM installment_payments "
                                   "ORDER BY payment_id")));
    d.insert(QStringLiteral("productions"),
             rowsOf(QStringLiteral("SELECT production_no, status, printf('%.2f', total_cost), printf('%.3f', accepted_qty) "
                                   "FROM mfg_productions ORDER BY production_no")));
    if (figuresTableThere(QStringLiteral("expired_stock")))
        d.insert(QStringLiteral("expired"),
                 rowsOf(QStringLiteral("SELECT i.sku, printf('%.3f', TOTAL(e.qty)), printf('%.2f', TOTAL(e.cost_value)) FROM "
                                       "expired_stock e JOIN items i ON i.id=e.item_id GROUP BY e.item_id HAVING "
                                       "ABS(TOTAL(e.qty))>=0.0005 ORDER BY i.sku")));
    if (figuresTableThere(QStringLiteral("rst_orders")))
        d.insert(QStringLiteral("orders"),
                 rowsOf(QStringLiteral("SELECT o.order_no, o.status, printf('%.2f', o.grand_total), COALESCE(o.sale_id,''), "
                                       "COALESCE(o.merged_into,''), (SELECT group_concat(x, ',') FROM (SELECT printf('%g', "
                                       "i.qty) || 'x' || COALESCE(t.sku, i.item_id) AS x FROM rst_order_items i LEFT JOIN "
                                       "items t ON t.id=i.item_id WHERE i.order_id=o.id AND COALESCE(i.cancel_reason,'')='' AND "
                                       "COALESCE(i.kitchen_status,'')<>'Cancelled' "
                                       "ORDER BY t.sku, i.uuid)) FROM rst_orders o ORDER BY o.order_no")));
    // (The list gets its reasons with its first meeting; a device that never met one has none.)
    const bool reasons = SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM pragma_table_info('sync_conflicts') "
                                                           "WHERE name='reason'"))
                         > 0;
    d.insert(QStringLiteral("meetings"),
             rowsOf(QStringLiteral("SELECT record_type, record_id, %1 FROM sync_conflicts WHERE "
                                   "COALESCE(status,'open')='open' ORDER BY 1, 2, 3")
                        .arg(reasons ? QStringLiteral("COALESCE(reason,'')") : QStringLiteral("''"))));
    out() << "MODFIGURES " << QString::fromUtf8(QJsonDocument(d).toJson(QJsonDocument::Compact)) << Qt::endl;
}

void moduleHeld()
{
    QJsonObject held;
    if (figuresTableThere(QStringLiteral("pharmacy_outbox"))) {
        held.insert(QStringLiteral("pharmacy_unsent"),
                    rowsOf(QStringLiteral("SELECT record_type, record_key, status, COALESCE(last_error,'') FROM pharmacy_outbox "
                                          "WHERE status NOT IN ('sent','synced') ORDER BY id")));
        held.insert(QStringLiteral("pharmacy_waiting"),
                    rowsOf(QStringLiteral("SELECT record_type, record_key, COALESCE(status,''), tries, COALESCE(last_error,'') "
                                          "FROM pharmacy_inbox_deferred ORDER BY id")));
    }
    if (figuresTableThere(QStringLiteral("mfg_sync_pending")))
        held.insert(QStringLiteral("manufacturing_unsent"),
                    rowsOf(QStringLiteral("SELECT record_type, natural_key FROM mfg_sync_pending ORDER BY record_type, "
                                          "natural_key")));
    say(QStringLiteral("OK modheld ") + QString::fromUtf8(QJsonDocument(held).toJson(QJsonDocument::Compact)));
}

void advance(const QStringList& w)
{
    HrSalaryAdvances::Input in;
    in.employeeId = w.value(1);
    in.employeeName =
        SyncFixture::scalar(QStringLiteral("SELECT name FROM hr_employees WHERE employee_id=?"), {w.value(1)}).toString();
    in.amount = w.value(2).toDouble();
    in.startMonth = QDate::currentDate();
    in.installments = std::max(1, w.value(3).toInt());
    in.method = QStringLiteral("Cash");
    in.accountId = figuresTill();
    const HrSalaryAdvances::Paid paid = HrSalaryAdvances::add(in);
    say(paid.ok ? QStringLiteral("OK advancefor") : QStringLiteral("ERROR advancefor ") + paid.title + QLatin1Char(' ') + paid.text);
}

void manufacturingSetup()
{
    QString err;
    if (SyncFixture::scalar(QStringLiteral("SELECT id FROM items WHERE sku='HERB'")).toInt() <= 0
        && data().addItem({{QStringLiteral("name"), QStringLiteral("Herbal Soap")},
                           {QStringLiteral("sku"), QStringLiteral("HERB")},
                           {QStringLiteral("sale_price"), 120},
                           {QStringLiteral("purchase_price"), 40},
                           {QStringLiteral("is_active"), 1},
                           {QStringLiteral("item_type"), QStringLiteral("Product")}},
                          {}, &err)
               <= 0) {
        say(QStringLiteral("ERROR mfgsetup ") + err);
        return;
    }
    const int soap = SyncFixture::scalar(QStringLiteral("SELECT id FROM items WHERE sku='HERB'")).toInt();
    MfgMaterials::Material oil;
    oil.code = QStringLiteral("RM-OIL");
    oil.name = QStringLiteral("Coconut Oil");
    oil.unit = QStringLiteral("Liter");
    oil.purchasePrice = 20;
    oil.openingQty = 100000;
    MfgRecipes::Recipe recipe;
    recipe.code = QStringLiteral("RCP-SOAP");
    recipe.description = QStringLiteral("Herbal soap");
    recipe.ingredients = {{QStringLiteral("RM-OIL"), 1, QStringLiteral("Liter"), 20}};
    recipe.outputs = {{soap, QStringLiteral("Herbal Soap"), 1, QStringLiteral("pcs"), 100}};
    if (!MfgMaterials::save(0, oil, nullptr, &err) || !MfgRecipes::save(recipe, true, nullptr, &err)) {
        say(QStringLiteral("ERROR mfgsetup ") + err);
        return;
    }
    say(QStringLiteral("OK mfgsetup"));
}

void produce(const QStringList& w)
{
    const int soap = SyncFixture::scalar(QStringLiteral("SELECT id FROM items WHERE sku='HERB'")).toInt();
    const QString recipe =
        SyncFixture::scalar(QStringLiteral("SELECT recipe_code FROM mfg_recipes ORDER BY id LIMIT 1")).toString();
    if (soap <= 0 || recipe.isEmpty()) {
        say(QStringLiteral("ERROR produce no recipe here yet"));
        return;
    }
    const double made = std::max(1.0, w.value(1).toDouble());
    MfgProductions::Save run;
    run.run.number = MfgNumbers::next(data().database(), MfgNumbers::Series::Production);
    run.run.date = QDate::currentDate().toString(Qt::ISODate);
    run.run.recipeCode = recipe;
    run.run.labourCost = 10;
    run.run.otherCost = 5;
    run.run.otherCostMethod = QStringLiteral("Cash");
    run.run.otherCostAccountId = figuresTill();
    run.run.materials = {{QStringLiteral("RM-OIL"), made, 20}};
    run.run.outputs = {{soap, QStringLiteral("Herbal Soap"), made, QStringLiteral("pcs"), 100}};
    run.finalize = true;
    QString number;
    QString err;
    if (!MfgProductions::save(run, nullptr, &number, &err)) {
        say(QStringLiteral("ERROR produce ") + err);
        return;
    }
    say(QStringLiteral("OK produce ") + number);
}

void unproduce(const QStringList& w)
{
    const int id =
        SyncFixture::scalar(QStringLiteral("SELECT id FROM mfg_productions WHERE production_no=?"), {w.value(1)}).toInt();
    QString err;
    if (id <= 0 || !MfgProductions::reverse(id, &err)) {
        say(QStringLiteral("ERROR unproduce ") + (id <= 0 ? QStringLiteral("no such production") : err));
        return;
    }
    say(QStringLiteral("OK unproduce"));
}

void hrMonths()
{
    QStringList months;
    QSqlQuery q(data().database());
    q.exec(QStringLiteral("SELECT month, group_concat(CASE WHEN payment_status<>'Paid' THEN employee_id END) FROM "
                          "hr_payroll GROUP BY month ORDER BY month"));
    while (q.next())
        months << q.value(0).toString() + QLatin1Char(':') + q.value(1).toString();
    say(QStringLiteral("OK hrmonths ") + months.join(QLatin1Char(';')));
}

} // namespace

bool handle(const QStringList& w)
{
    const QString command = w.value(0);
    if (command == QLatin1String("modcheck"))
        moduleCheck();
    else if (command == QLatin1String("modfigures"))
        moduleFigures();
    else if (command == QLatin1String("modheld"))
        moduleHeld();
    else if (command == QLatin1String("advancefor"))
        advance(w);
    else if (command == QLatin1String("mfgsetup"))
        manufacturingSetup();
    else if (command == QLatin1String("produce"))
        produce(w);
    else if (command == QLatin1String("unproduce"))
        unproduce(w);
    else if (command == QLatin1String("hrmonths"))
        hrMonths();
    else
        return false;
    return true;
}

} // namespace ModuleFigures
