// What a device holds of the shop's books, record by record, as one command of the shop
// device (shopdevice.cpp): the run of a hostile member (hostilerun.h) reads it before her
// push and after the devices pulled it, and every row that is not one of her own records
// must read the same.
//
//   books                       every document with its lines, movement, posting,
//                               settlement, serial unit, account, product, party and stock
//                               row, each "key|...", by list      -> "BOOKS <json>"

#include "shopdevice_recordbooks.h"

#include "data/databasemanager.h"
#include "devicekit.h"

#include <QJsonDocument>
#include <QJsonObject>

using DeviceKit::data;
using DeviceKit::out;
using DeviceKit::rowsOf;

namespace ShopBooks {

namespace {

// Older or smaller schemas may lack a table, and a query naming it would fail as a whole; books()
// asks here first for the one list it treats as optional. Only real tables count, not views.
bool hasTable(const QString& table)
{
    // The name is bound as a parameter, so it needs no quoting. COUNT(*) gives one row even when
    // nothing matches, holding "0" then.
    const QJsonArray found =
        rowsOf(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name=?"), {table});
    // The count is compared as text because rowsOf hands back each row as a string. An empty
    // answer is read as "no such table".
    return !found.isEmpty() && found.first().toString() == QLatin1String("1");
}

// The branch a row names, by its uuid: the same on every device.
const char* const kBranchOf = "COALESCE((SELECT b.branch_uuid FROM branches b WHERE b.id=%1),'main')";

// Gives an SQL expression, not a value: the caller pastes it into its SELECT, where it runs once
// per row. A null branch id, an id with no row in branches and a branch with no uuid all read
// 'main'.
QString branchOf(const char* column)
{
    // A column name can't be a bound parameter, so it is pasted in as text; pass only literals
    // written in the code. Inside the subquery a bare name such as branch_id would be taken from
    // branches first if that table had such a column, hence the alias prefix in the joined
    // queries.
    return QString::fromLatin1(kBranchOf).arg(QLatin1String(column));
}

// The size a row names, by its SKU (its id is this device's own): the same on every device.
QString sizeOf(const char* column)
{
    // Rows without a size, or whose size is unknown here, give '' rather than NULL, so the
    // expression can be glued to other text with ||.
    return QStringLiteral("COALESCE((SELECT v.sku FROM item_variants v WHERE v.id=%1),'')").arg(QLatin1String(column));
}

// Reads only, and prints one JSON object. To make two readings comparable as plain text, amounts
// have fixed decimals (10 and 9.9999 both print 10.00), nulls become fixed values, and each list
// is sorted. Nothing filters on deleted_at; where a list carries it, a deleted row stays listed
// and the deletion shows as a change.
void books()
{
    // QJsonObject keeps its keys sorted, so the order of the inserts below has no effect on the
    // printed text.
    QJsonObject b;
    // Lines are folded into one cell, sorted in the inner SELECT so that insertion order doesn't
    // matter. Two units of TEA at 15.5 with no serial or size read "TEA:2.000:15.50::". The
    // COALESCE calls matter: one NULL joined with || makes the whole line NULL, and group_concat
    // would skip it silently. Both markers are filled by one arg() call; the '%.2f' formats are
    // left alone because no digit follows their percent sign.
    b.insert(QStringLiteral("sales"),
             rowsOf(QStringLiteral("SELECT s.sale_id, %1, printf('%.2f', s.total), printf('%.2f', s.paid), "
                                   "printf('%.2f', COALESCE(s.due_discount,0)), printf('%.2f', COALESCE(s.advance_applied,0)), "
                                   "printf('%.2f', COALESCE(s.base_total,0)), COALESCE(s.customer_id,''), "
                                   "COALESCE(s.deleted_at,''), COALESCE((SELECT group_concat(x, ';') FROM (SELECT "
                                   "COALESCE(l.sku,'') || ':' || printf('%.3f', l.qty) || ':' || printf('%.2f', l.unit_price) "
                                   "|| ':' || COALESCE(l.serial_no,'') || ':' || %2 AS x FROM sale_lines l "
                                   "WHERE l.sale_id=s.sale_id ORDER BY l.sku, l.qty, l.serial_no)),'') FROM sales s "
                                   "ORDER BY s.sale_id")
                        .arg(branchOf("s.branch_id"), sizeOf("l.variant_id"))));
    // The two lowered amounts record how far the return brought down the sale's own total and paid
    // figures, so they are compared apart from the refund.
    b.insert(QStringLiteral("sale_returns"),
             rowsOf(QStringLiteral("SELECT r.return_invoice, r.sale_invoice, %1, printf('%.2f', r.total_amount), "
                                   "printf('%.2f', COALESCE(r.refund_amount,0)), printf('%.2f', COALESCE(r.sale_total_lowered,0)), "
                                   "printf('%.2f', COALESCE(r.sale_paid_lowered,0)), COALESCE(r.deleted_at,''), "
                                   "COALESCE((SELECT group_concat(x, ';') FROM (SELECT COALESCE(i.item_id,0) || ':' || "
                                   "printf('%.3f', i.qty) || ':' || COALESCE(i.serial_no,'') AS x FROM sale_return_items i "
                                   "WHERE i.return_invoice=r.return_invoice ORDER BY i.item_id, i.qty)),'') FROM sale_returns r "
                                   "ORDER BY r.return_invoice")
                        .arg(branchOf("r.branch_id"))));
    // Same folding as for sales, with cost in place of price: three pieces of 4 each read
    // "TEA:3.000:4.00". A purchase without lines gives '' in that cell.
    b.insert(QStringLiteral("purchases"),
             rowsOf(QStringLiteral("SELECT p.purchase_id, %1, printf('%.2f', p.total), printf('%.2f', p.paid), "
                                   "printf('%.2f', COALESCE(p.due_discount,0)), COALESCE(p.supplier_id,''), "
                                   "COALESCE(p.deleted_at,''), COALESCE((SELECT group_concat(x, ';') FROM (SELECT "
                                   "COALESCE(l.sku,'') || ':' || printf('%.3f', l.qty) || ':' || printf('%.2f', l.unit_cost) "
                                   "AS x FROM purchase_lines l WHERE l.purchase_id=p.purchase_id ORDER BY l.sku, l.qty)),'') "
                                   "FROM purchases p ORDER BY p.purchase_id")
                        .arg(branchOf("p.branch_id"))));
    b.insert(QStringLiteral("purchase_returns"),
             rowsOf(QStringLiteral("SELECT r.return_invoice, r.purchase_invoice, %1, printf('%.2f', r.total_amount), "
                                   "printf('%.2f', COALESCE(r.refund_amount,0)), printf('%.2f', COALESCE(r.purchase_paid_lowered,0)), "
                                   "COALESCE(r.deleted_at,'') FROM purchase_returns r ORDER BY r.return_invoice")
                        .arg(branchOf("r.branch_id"))));
    b.insert(QStringLiteral("sale_orders"),
             rowsOf(QStringLiteral("SELECT o.order_id, %1, COALESCE(o.status,''), printf('%.2f', o.total), "
                                   "printf('%.2f', COALESCE(o.advance_amount,0)), COALESCE(o.converted_sale,'') "
                                   "FROM sale_orders o ORDER BY o.order_id")
                        .arg(branchOf("o.branch_id"))));
    // The key is the shared firestore_id; NULLIF turns an empty one into NULL so that it falls
    // back too, and row 42 without one reads "local-42". The LEFT JOIN keeps a movement whose item
    // is not found, with an empty SKU, instead of hiding it.
    b.insert(QStringLiteral("movements"),
             rowsOf(QStringLiteral("SELECT COALESCE(NULLIF(m.firestore_id,''), 'local-' || m.id), COALESCE(i.sku,''), %1, "
                                   "COALESCE(m.movement,''), printf('%.3f', m.qty), COALESCE(m.note,''), "
                                   "COALESCE(m.serials_json,''), %2, COALESCE(m.deleted_at,'') "
                                   "FROM stock_movements m LEFT JOIN items i ON i.id=m.item_id ORDER BY 1")
                        .arg(branchOf("m.branch_id"), sizeOf("m.variant_id"))));
    // The account is named by its firestore_id, since account_id is only a local row number. Debit
    // and credit stay separate, so a posting moved from one side to the other shows.
    b.insert(QStringLiteral("postings"),
             rowsOf(QStringLiteral("SELECT COALESCE(NULLIF(t.firestore_id,''), 'local-' || t.id), COALESCE(a.firestore_id,''), "
                                   "printf('%.2f', COALESCE(t.debit,0)), printf('%.2f', COALESCE(t.credit,0)), "
                                   "COALESCE(t.reference,''), COALESCE(t.type,''), COALESCE(t.deleted_at,'') "
                                   "FROM account_transactions t LEFT JOIN accounts a ON a.id=t.account_id ORDER BY 1")));
    b.insert(QStringLiteral("settlements"),
             rowsOf(QStringLiteral("SELECT COALESCE(NULLIF(sync_uid,''), 'local-' || id), COALESCE(document_type,''), "
                                   "COALESCE(document_id,''), printf('%.2f', COALESCE(paid_part,0)), "
                                   "printf('%.2f', COALESCE(discount_part,0)), printf('%.2f', COALESCE(advance_part,0)), "
                                   "COALESCE(source,''), COALESCE(partner_due_uid,'') FROM due_settlements ORDER BY 1")));
    // Sorted by branch as well as by key, so the same item and serial listed in two branches still
    // comes out in a fixed order.
    b.insert(QStringLiteral("serials"),
             rowsOf(QStringLiteral("SELECT COALESCE(i.sku,'') || '/' || s.serial_no, %1, COALESCE(s.status,''), "
                                   "COALESCE(s.ref_note,''), COALESCE(s.deleted_at,'') FROM item_serials s "
                                   "LEFT JOIN items i ON i.id=s.item_id ORDER BY 1, 2")
                        .arg(branchOf("s.branch_id"))));
    // 0.0005 is half of the last printed digit: a quantity of 0.0004 would print as 0.000 and is
    // left out. A device holding a zero row thus reads the same as one holding no row. Negative
    // stock is kept, through ABS.
    b.insert(QStringLiteral("stock"),
             rowsOf(QStringLiteral("SELECT COALESCE(i.sku,'') || '@' || %1, printf('%.3f', s.qty) FROM item_branch_stock s "
                                   "LEFT JOIN items i ON i.id=s.item_id WHERE ABS(COALESCE(s.qty,0))>=0.0005 ORDER BY 1")
                        .arg(branchOf("s.branch_id"))));
    // Rows are summed per size and branch, so 2 and 3 read 5.000, while 2 and -2 drop out. The
    // threshold sits in HAVING because it must judge the sum, not single rows. Without the table
    // the key is missing from the object altogether.
    if (hasTable(QStringLiteral("item_variant_stock")))
        b.insert(QStringLiteral("variant_stock"),
                 rowsOf(QStringLiteral("SELECT COALESCE(v.sku,'') || '@' || %1, printf('%.3f', SUM(s.quantity)) "
                                       "FROM item_variant_stock s LEFT JOIN item_variants v ON v.id=s.variant_id "
                                       "GROUP BY 1 HAVING ABS(SUM(s.quantity))>=0.0005 ORDER BY 1")
                            .arg(branchOf("s.branch_id"))));
    // An account's balance as the accounts page shows it.
    QJsonArray accounts;
    // The local id is selected first only to ask for the balance; sorting goes by the second
    // column, the shared key, as local ids can differ between devices.
    for (const QJsonValue& row : rowsOf(QStringLiteral("SELECT id, COALESCE(NULLIF(firestore_id,''), 'local-' || id), name, %1, "
                                                       "COALESCE(deleted_at,'') FROM accounts ORDER BY 2")
                                            .arg(branchOf("branch_id")))) {
        // The id is a number, so cell 0 is whole even if a name contains '|'; the later cells are
        // joined again with the same sign, which restores such a name.
        const QStringList cells = row.toString().split(QLatin1Char('|'));
        // Drops the local id and puts the balance last: "7|acc1|Cash|main|" with a balance of 250
        // becomes "acc1|Cash|main||250.00". The empty cell is deleted_at.
        accounts.append(QStringList(cells.mid(1)).join(QLatin1Char('|')) + QLatin1Char('|')
                        + QString::number(data().getAccountBalance(cells.value(0).toInt()), 'f', 2));
    }
    b.insert(QStringLiteral("accounts"), accounts);
    b.insert(QStringLiteral("customers"),
             rowsOf(QStringLiteral("SELECT customer_id, name, COALESCE(phone,''), printf('%.2f', COALESCE(opening_balance,0)), "
                                   "printf('%.2f', COALESCE(opening_balance_paid,0)), COALESCE(deleted_at,'') FROM customers "
                                   "ORDER BY customer_id")));
    b.insert(QStringLiteral("suppliers"),
             rowsOf(QStringLiteral("SELECT supplier_id, name, COALESCE(phone,''), printf('%.2f', COALESCE(opening_balance,0)), "
                                   "COALESCE(deleted_at,'') FROM suppliers ORDER BY supplier_id")));
    // Keyed by SKU, with no local id in the row. A null is_active reads as 1 and a null
    // track_serial as 0, so an unset flag equals its default.
    b.insert(QStringLiteral("items"),
             rowsOf(QStringLiteral("SELECT sku, COALESCE(item_code,''), name, printf('%.2f', COALESCE(sale_price,0)), "
                                   "printf('%.2f', COALESCE(purchase_price,0)), COALESCE(track_serial,0), "
                                   "COALESCE(is_active,1), COALESCE(deleted_at,'') FROM items ORDER BY sku")));
    b.insert(QStringLiteral("branch_prices"),
             rowsOf(QStringLiteral("SELECT COALESCE(i.sku,'') || '@' || %1, printf('%.2f', COALESCE(p.sale_price,0)), "
                                   "printf('%.2f', COALESCE(p.purchase_price,0)), printf('%.2f', COALESCE(p.wholesale_price,0)) "
                                   "FROM item_branches p LEFT JOIN items i ON i.id=p.item_id ORDER BY 1")
                        .arg(branchOf("p.branch_id"))));
    // A user has one row for each branch, so the key needs both parts. Permissions are compared as
    // stored text, where even a different key order counts as a change.
    b.insert(QStringLiteral("branch_users"),
             rowsOf(QStringLiteral("SELECT u.user_id || '@' || %1, COALESCE(u.role,''), COALESCE(u.status,''), "
                                   "COALESCE(u.is_default,0), COALESCE(u.permissions_json,'') FROM branch_users u ORDER BY 1")
                        .arg(branchOf("u.branch_id"))));
    // Settings named pay_account_... hold a local account id, which is swapped for the account's
    // firestore_id: value 7 reads "acc1" if account 7 has that id. When no account or id is found,
    // the stored value is shown as it is.
    b.insert(QStringLiteral("branch_settings"),
             rowsOf(QStringLiteral("SELECT %1 || '/' || setting_key, CASE WHEN setting_key LIKE 'pay_account_%' THEN "
                                   "COALESCE((SELECT a.firestore_id FROM accounts a WHERE a.id=CAST(value AS INTEGER)), value) "
                                   "ELSE COALESCE(value,'') END FROM branch_settings ORDER BY 1")
                        .arg(branchOf("branch_id"))));
    // The business's own settings (this device's own marks of its schema and sync left out).
    b.insert(QStringLiteral("settings"),
             rowsOf(QStringLiteral("SELECT key, COALESCE(value,'') FROM settings WHERE key IN ('shop_name','shop_phone',"
                                   "'shop_address','shop_email','shop_tax','invoice_prefix','invoice_heading','footer_text',"
                                   "'currency','business_mode','language','warehouse_enabled','batch_expiry_enabled',"
                                   "'bonus_enabled') ORDER BY key")));
    // Compact JSON escapes line breaks inside values, so the answer stays on one line after its
    // "BOOKS " mark. Qt::endl also flushes, so a reader waiting on the other end gets it at once.
    out() << "BOOKS " << QString::fromUtf8(QJsonDocument(b).toJson(QJsonDocument::Compact)) << Qt::endl;
}

} // namespace

// True means the command was recognised and run, not that every query succeeded. Words after the
// first are ignored.
bool handle(const QStringList& w)
{
    // value(0) gives an empty string for an empty list, where at(0) would fail, so no words at all
    // is simply answered with false.
    if (w.value(0) != QLatin1String("books"))
        return false;
    books();
    return true;
}

} // namespace ShopBooks
