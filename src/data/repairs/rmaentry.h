#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

// Reading and writing whole RMA cases for the RMA page: the history of a returned serial,
// a case with its supplier track loaded for editing, the one save that writes both tracks,
// the serial states, the timeline and the sync record together, and the list, dashboard
// and export reads.
namespace RmaEntry {

// Where a serial was sold and bought: the newest sale line and purchase line holding exactly
// that serial (any branch), and the serial register's row when neither exists. Each map is
// empty when nothing was found; the product is read from whichever knows it.
struct SerialHistory
{
    QVariantMap sale;     // sale_id, customer_name, customer_phone, sale_date, warranty_end, unit_price, item_id, item_name, sku
    QVariantMap purchase; // purchase_id, unit_cost, item_name, sku, supplier_id, supplier_name, supplier_phone, purchase_date, invoice_no
    QVariantMap serial;   // item_id, status, purchase_cost, purchase_date
    // The product the serial is a unit of: the sale line's, else the purchase line's, else
    // the register's; 0 when none of them knows it.
    int itemId = 0;
};
SerialHistory lookupSerial(const QString& serial);

// The name of a brand; empty when there is none of that id.
QString brandName(int brandId);

// A case the current branch view may read, under the case row's column names, the supplier
// fields taken from the supplier track where it holds a value (not NULL) and from the case
// row's older copy otherwise ("decision" read as supplier_decision, "remarks" as
// supplier_remarks). Empty when the case is not found.
QVariantMap loadCase(int rmaId);

// What one save of the entry form writes.
struct CaseInput
{
    int editId = 0;          // 0 for a new case
    QVariantMap caseRow;     // case columns by name (rma_no, rma_date, old_serial, ...), without branch_id
    QVariantMap track;       // supplier-track columns by name, without rma_id and branch_id
    int itemId = 0;
    QString saleId;          // the sale the returned serial came from
    QString oldSerial;
    QString effectiveNew;    // the serial the customer receives in its place
    QString supplierSerial;  // the serial the supplier sent back in its place ("Replacement Serial")
    bool sent = false;
    bool received = false;
    bool delivered = false;
};

struct SaveResult
{
    int rmaId = 0;
    QString rmaNo;
    QString notice; // a remark for the user about a successful save (e.g. replacement not in stock)
};

// Writes the case, its supplier track, what it does in stock (RmaStock), the timeline and
// its sync record in one transaction. False (DatabaseManager::lastError() says why) when
// anything failed: nothing is then stored. Refused in All Branches mode, for a case that
// is not in the selected branch, and for a case whose product is not known (given, or found
// from its serial): a case without one could move no unit. A unit marked as sent or received moves the supplier
// status along with it when the status still says it is in the shop.
bool saveCase(const CaseInput& input, SaveResult* result);

// The supplier status a save stores: the chosen one, moved to "Sent to Supplier" when the
// unit is marked as sent while the status says it never left, and to "Returned to Us" when
// it is marked as received while the status says it is still away.
QString supplierStatusFor(const QString& chosen, bool sent, bool received);

// Whether the supplier kept the unit and credited it (a credit note): his decision or the
// supplier status (as a save stores it) says so, and no unit came back from him. Such a save
// books a purchase return, and a save of a case that booked one that no longer says so takes
// it back (RmaCredit).
bool creditsTheUnit(const QString& decision, const QString& supplierStatus, bool received);

// The list of cases in the current branch view, newest first.
struct ListFilter
{
    QString search;
    QString customerStatus; // empty or "All" = any
    QString supplierStatus;
};
int countCases(const ListFilter& filter);
QList<QVariantMap> casesPage(const ListFilter& filter, int offset, int limit);

// The dashboard's figures over the current branch view: total, pending, sent, inspect,
// overdue, completed; "suppliers" (list of {name, count}, at most 8) and "recent" (the ten
// newest cases).
QVariantMap dashboard();

// Every case of the current branch view for the export, newest first.
QList<QVariantMap> exportRows();

} // namespace RmaEntry
