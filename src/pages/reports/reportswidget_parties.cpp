// The purchase reports and the customer and supplier reports. Lists of documents are paged
// in the database; reports of one row per item, supplier or customer are read whole on the
// reports job's thread. Every period compares the stored date text with the day bounds, so
// the branch's date index serves it. What a party still owes is what its documents left
// unpaid after the discounts granted when the due was taken (and, on the supplier side,
// after its returns), as the dues pages count it. The ledgers are the party's own statement
// for the period, with what stood before it brought forward.

#include "pages/reports/reportswidget.h"

#include "data/databasemanager.h"
#include "data/purchases/purchasefigures.h"
#include "data/parties/partyledger.h"
#include "data/reports/opendueranking.h"
#include "data/reports/openduesums.h"
#include "data/reports/partysummarysql.h"
#include "pages/shared/customerpicker.h"
#include "ui/languagemanager.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QSqlQuery>
#include <QStackedWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// The open remainder of a sale or a purchase after payments and due discounts.
// The open part of a sale as the open-due indexes hold it: a term the same as theirs lets
// a period's open sales be read off them.
const QString kOpenSaleTerm = QStringLiteral("(COALESCE(total,0)-COALESCE(paid,0)-COALESCE(due_discount,0))");

QString partyRemainder(const QString& alias)
{
    return QStringLiteral("(COALESCE(%1.total,0) - COALESCE(%1.paid,0) - COALESCE(%1.due_discount,0))").arg(alias);
}

// A return dated by its return day, or by the day it was recorded when it has none.
QString partyReturnInPeriod(const QString& alias)
{
    return QStringLiteral("((%1.return_date >= ? AND %1.return_date < ?) OR "
                          "(COALESCE(%1.return_date,'') = '' AND %1.created_at >= ? AND %1.created_at < ?))")
        .arg(alias);
}

// "Now" of the due-day counts: the clock, or the day a test has set.
QString partyNowText()
{
    const QDate day = ReportsWidget::today();
    if (day == QDate::currentDate())
        return QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return day.toString(Qt::ISODate) + QStringLiteral(" 00:00:00");
}

bool partyRowInPeriod(const QVariantMap& row, const QString& dayAfterTo)
{
    const QString day = row.value(QStringLiteral("date")).toString().left(10);
    // Rows without a readable date stay in the statement, as the ledger pages show them.
    return day.size() < 10 || day < dayAfterTo;
}

} // namespace

void ReportsWidget::buildLedgerChooser(const QString& key, QWidget* page)
{
    // Each ledger page gets its party box above the table; choosing a party reads its
    // statement for the period.
    const auto addBox = [page](const QString& key, const QString& caption) -> QComboBox* {
        auto* layout = page ? qobject_cast<QVBoxLayout*>(page->layout()) : nullptr;
        if (!layout)
            return nullptr;
        auto* row = new QHBoxLayout;
        row->setContentsMargins(0, 0, 0, 0);
        auto* label = new QLabel(caption, page);
        auto* combo = new QComboBox(page);
        combo->setObjectName(key + QStringLiteral("_party"));
        combo->setMinimumWidth(320);
        row->addWidget(label);
        row->addWidget(combo);
        row->addStretch(1);
        layout->insertLayout(1, row);
        return combo;
    };
    if (key == QLatin1String("customer_ledger")) {
        ledgerCustomerBox = addBox(key, QStringLiteral("Customer:"));
        if (!ledgerCustomerBox)
            return;
        ledgerCustomerBox->setEditable(true);
        ledgerCustomerPicker = new CustomerPicker(
            ledgerCustomerBox, QStringLiteral("— Select customer —"),
            [](const QVariantMap& c) {
                const QString phone = c.value(QStringLiteral("phone")).toString();
                const QString name = c.value(QStringLiteral("name")).toString();
                return phone.isEmpty() ? name : QStringLiteral("%1  (%2)").arg(name, phone);
            },
            CustomerPicker::UnknownText::WalkIn);
        ledgerCustomerPicker->setParent(this);
        connect(ledgerCustomerBox, &QComboBox::activated, this, [this] {
            if (currentReportKey == QLatin1String("customer_ledger"))
                refreshTableReport(currentReportKey);
        });
        return;
    }
    ledgerSupplierBox = addBox(key, QStringLiteral("Supplier:"));
    if (ledgerSupplierBox)
        connect(ledgerSupplierBox, &QComboBox::activated, this, [this] {
            if (currentReportKey == QLatin1String("supplier_ledger"))
                refreshTableReport(currentReportKey);
        });
}

void ReportsWidget::fillLedgerSuppliers()
{
    if (!ledgerSupplierBox)
        return;
    const QString chosen = ledgerSupplierBox->currentData().toString();
    const QSignalBlocker block(ledgerSupplierBox);
    ledgerSupplierBox->clear();
    ledgerSupplierBox->addItem(QStringLiteral("— Select supplier —"), QString());
    QSqlQuery q(DatabaseManager::instance().database());
    q.setForwardOnly(true);
    if (q.exec(QStringLiteral("SELECT supplier_id, name FROM suppliers ORDER BY name COLLATE NOCASE")))
        while (q.next())
            ledgerSupplierBox->addItem(q.value(1).toString(), q.value(0).toString());
    const int at = ledgerSupplierBox->findData(chosen);
    ledgerSupplierBox->setCurrentIndex(at > 0 ? at : 0);
}

bool ReportsWidget::runPartyBlock(const QString& key)
{
    static const QStringList keys = {
        QStringLiteral("purchase_report"),  QStringLiteral("item_wise_purchase"), QStringLiteral("supplier_wise_purchase"),
        QStringLiteral("purchase_return"),  QStringLiteral("customer_summary"),   QStringLiteral("customer_ledger"),
        QStringLiteral("customer_due"),     QStringLiteral("supplier_summary"),   QStringLiteral("supplier_ledger"),
        QStringLiteral("supplier_due")};
    if (!keys.contains(key))
        return false;

    DatabaseManager& dm = DatabaseManager::instance();
    const QString from = dateFromStr();
    const QString end = ReportReads::dayAfter(dateToStr());
    const ReportCells::Formatter fmt = ReportCells::Formatter::current();
    const ReportCells::Column t = ReportCells::text();
    const ReportCells::Column m = ReportCells::money();
    const ReportCells::Column n = ReportCells::count();
    const ReportCells::Column qty = ReportCells::quantity(fmt.grocery ? 3 : 0);

    const auto grouped = [&](const QString& sql, const QVariantList& binds, const QList<ReportCells::Column>& columns) {
        const int width = int(columns.size());
        startGroupedReport(key, [sql, binds, width, columns, fmt](const QSqlDatabase& db) {
            QList<QStringList> rows;
            for (const QVariantList& v : ReportReads::allRows(db, sql, binds, width)) {
                QStringList cells;
                for (int c = 0; c < width; ++c)
                    cells.append(fmt.cell(v.at(c), columns.at(c)));
                rows.append(cells);
            }
            return rows;
        }, columns);
    };

    if (key == QLatin1String("purchase_report")) {
        ReportReads::PagedStatement s;
        s.cells = {QStringLiteral("date(purchases.purchase_date)"),
                   QStringLiteral("purchases.purchase_id"),
                   QStringLiteral("COALESCE(purchases.supplier_name,'')"),
                   QStringLiteral("purchases.subtotal"),
                   QStringLiteral("purchases.discount"),
                   QStringLiteral("purchases.total"),
                   QStringLiteral("purchases.paid"),
                   // Still owed after the discount the supplier allowed on the due and what
                   // was sent back.
                   QStringLiteral("MAX(0, %1)").arg(PurchaseFigures::openTerm(QStringLiteral("purchases"))),
                   QStringLiteral("COALESCE(purchases.payment_method,'Cash')"),
                   QStringLiteral("CASE WHEN %1 <= 0.009 THEN 'Paid' WHEN purchases.paid > 0.009 "
                                  "THEN 'Partial' ELSE 'Due' END")
                       .arg(PurchaseFigures::openTerm(QStringLiteral("purchases")))};
        s.summed = {3, 4, 5, 6, 7};
        s.fromWhere = QStringLiteral("FROM purchases WHERE purchases.purchase_date >= ? AND purchases.purchase_date < ?")
            + dm.branchFilterSql(QStringLiteral("purchases"));
        s.orderBy = QStringLiteral("ORDER BY purchases.purchase_date DESC, purchases.id DESC");
        s.binds = {from, end};
        setPagedReport(key, s, {t, t, t, m, m, m, m, m, t, t});
        return true;
    }

    if (key == QLatin1String("item_wise_purchase")) {
        // The average cost is over the bought units alone: bonus units came free.
        const QString sql =
            QStringLiteral("SELECT pl.item_name, COALESCE(pl.sku,''), COALESCE(c.name,''), COALESCE(b.name,''), "
                           "TOTAL(pl.qty), TOTAL(COALESCE(pl.bonus_qty,0)), TOTAL(pl.line_total), 0, "
                           "TOTAL(pl.line_total), CASE WHEN TOTAL(pl.qty) > 0 THEN TOTAL(pl.line_total)/TOTAL(pl.qty) "
                           "ELSE 0 END FROM purchase_lines pl JOIN purchases p ON p.purchase_id = pl.purchase_id "
                           "LEFT JOIN items i ON i.id = pl.item_id LEFT JOIN categories c ON c.id = i.category_id "
                           "LEFT JOIN brands b ON b.id = i.brand_id WHERE p.purchase_date >= ? AND p.purchase_date < ?")
            + dm.branchFilterSql(QStringLiteral("p"))
            + QStringLiteral(" GROUP BY pl.item_name, pl.sku ORDER BY SUM(pl.line_total) DESC");
        grouped(sql, {from, end}, {t, t, t, t, qty, qty, m, m, m, ReportCells::money(false)});
        return true;
    }

    const QVariantList supplierBinds{from, end, from, end, from, end};
    if (key == QLatin1String("supplier_wise_purchase")) {
        const QString sql = PartySummarySql::supplierWisePurchase(dm.branchFilterSql(QStringLiteral("p")),
                                                                  dm.branchFilterSql(QStringLiteral("r")));
        grouped(sql, supplierBinds, {t, n, m, m, m, m, m});
        return true;
    }

    if (key == QLatin1String("supplier_summary")) {
        const QString sql = PartySummarySql::supplierSummary(dm.branchFilterSql(QStringLiteral("p")),
                                                             dm.branchFilterSql(QStringLiteral("r")));
        grouped(sql, supplierBinds, {t, m, m, m, m, m, m});
        return true;
    }

    if (key == QLatin1String("purchase_return")) {
        // One row per returned line; the refund belongs to the return, so it stands on its
        // first line only and the column adds up to what was refunded.
        ReportReads::PagedStatement s;
        s.cells = {QStringLiteral("date(r.return_date)"),
                   QStringLiteral("r.return_invoice"),
                   QStringLiteral("r.purchase_invoice"),
                   QStringLiteral("COALESCE(r.supplier_name,'')"),
                   QStringLiteral("COALESCE(ri.item_name,'')"),
                   QStringLiteral("COALESCE(ri.qty,0)"),
                   QStringLiteral("COALESCE(ri.return_amount, r.total_amount)"),
                   QStringLiteral("CASE WHEN ri.id IS NULL OR ri.id = (SELECT MIN(x.id) FROM purchase_return_items x "
                                  "WHERE x.return_invoice = r.return_invoice) THEN COALESCE(r.refund_amount,0) "
                                  "ELSE 0 END"),
                   QStringLiteral("COALESCE(r.reason,'')")};
        s.summed = {5, 6, 7};
        s.fromWhere = QStringLiteral("FROM purchase_returns r LEFT JOIN purchase_return_items ri "
                                     "ON ri.return_invoice = r.return_invoice WHERE ")
            + partyReturnInPeriod(QStringLiteral("r")) + dm.branchFilterSql(QStringLiteral("r"));
        s.binds = {from, end, from, end};
        s.orderBy = QStringLiteral("ORDER BY r.return_date DESC, r.id DESC, ri.id");
        setPagedReport(key, s, {t, t, t, t, t, qty, m, m, t});
        return true;
    }

    if (key == QLatin1String("customer_summary")) {
        const QString sql = PartySummarySql::customerSummary(dm.branchFilterSql(QStringLiteral("s")),
                                                             dm.branchFilterSql(QStringLiteral("j")));
        grouped(sql, {from, end, from, end}, {t, m, m, m, m, m, m, m, m});
        return true;
    }

    // Customer due, largest first: each page is read off the open sales' index in that order
    // (a year of a large shop has tens of thousands open, and the period's range with a sort
    // of all of them would cost each page a pass over the year); the count and the totals
    // are the open sales' sums kept per branch and day (OpenDueSums), on the reports job's
    // thread, or the period's range read there while those are being filled.
    if (key == QLatin1String("customer_due")) {
        const QString open = partyRemainder(QStringLiteral("sales"));
        ReportReads::PagedStatement s;
        s.cells = {QStringLiteral("COALESCE(sales.customer_name,'(Walk-in)')"),
                   QStringLiteral("sales.sale_id"),
                   QStringLiteral("sales.total"),
                   QStringLiteral("sales.paid"),
                   open,
                   QStringLiteral("date(sales.sale_date)"),
                   QStringLiteral("CAST(julianday(due_as_of.now) - julianday(sales.sale_date) AS INT)"),
                   QStringLiteral("CASE WHEN sales.paid > 0 THEN 'Partial' ELSE 'Due' END")};
        s.summed = {2, 3, 4};
        // The day the ages count to is bound once, ahead of the period, in the FROM clause
        // that the page, the count and the export all read.
        const QString where =
            QStringLiteral(" CROSS JOIN (SELECT ? AS now) AS due_as_of WHERE sales.sale_date >= ? AND "
                           "sales.sale_date < ? AND %1 > 0.01 AND %2 > 0.009")
                .arg(open, kOpenSaleTerm)
            + dm.branchFilterSql(QStringLiteral("sales"));
        s.fromWhere = QStringLiteral("FROM sales") + where;
        // Until a large file's ranking is made (after the window shows) the pages sort.
        s.orderedFrom = (OpenDueRanking::present(dm.database())
                             ? QStringLiteral("FROM sales INDEXED BY %1").arg(QLatin1String(OpenDueRanking::kIndexName))
                             : QStringLiteral("FROM sales"))
            + where;
        s.orderBy = QStringLiteral("ORDER BY %1 DESC, sales.id").arg(open);
        s.binds = {partyNowText(), from, end};
        // The day the ages count to takes no part in which sales are open, nor in the totals.
        const QString keptFilter = dm.branchFilterSql(QStringLiteral("d"));
        s.keptSummary = [from, end, keptFilter,
                         width = int(s.cells.size())](const QSqlDatabase& db,
                                                      int decimals) -> std::optional<ReportReads::PagedSummary> {
            const std::optional<OpenDueSums::Totals> kept = OpenDueSums::read(db, from, end, keptFilter, decimals);
            if (!kept)
                return std::nullopt;
            ReportReads::PagedSummary summary;
            summary.ok = true;
            summary.rows = kept->count;
            summary.sums = QList<double>(width, 0.0);
            summary.sums[2] = kept->total;
            summary.sums[3] = kept->paid;
            summary.sums[4] = kept->open;
            return summary;
        };
        setPagedReport(key, s, {t, t, m, m, m, t, ReportCells::count(false), t});
        return true;
    }

    // The supplier due is ordered by what is owed after returns, which no index gives: it is
    // read whole on the reports job's thread.
    if (key == QLatin1String("supplier_due")) {
        // Returns of any date lower the invoice's due.
        const QString returned = PurchaseFigures::returnedTerm(QStringLiteral("p"));
        const QString open = QStringLiteral("(%1 - %2)").arg(partyRemainder(QStringLiteral("p")), returned);
        const QString sql =
            QStringLiteral("SELECT COALESCE(p.supplier_name,''), p.purchase_id, date(p.purchase_date), p.total, p.paid, "
                           "MAX(0, %1), CAST(julianday(?) - julianday(p.purchase_date) AS INT), "
                           "CASE WHEN COALESCE(p.paid,0) > 0.009 OR COALESCE(p.due_discount,0) > 0.009 OR %2 > 0.009 "
                           "THEN 'Partial' ELSE 'Due' END FROM purchases p "
                           "WHERE p.purchase_date >= ? AND p.purchase_date < ? AND %1 > 0.01")
                .arg(open, returned)
            + dm.branchFilterSql(QStringLiteral("p")) + QStringLiteral(" ORDER BY 6 DESC, p.id");
        grouped(sql, {partyNowText(), from, end}, {t, t, t, m, m, m, ReportCells::count(false), t});
        return true;
    }

    // The ledgers: the chosen party's statement of the period, opened by what stood before.
    const bool customer = key == QLatin1String("customer_ledger");
    if (!customer)
        fillLedgerSuppliers();
    else if (ledgerCustomerPicker)
        ledgerCustomerPicker->reload();
    QComboBox* box = customer ? ledgerCustomerBox : ledgerSupplierBox;
    const QString partyId = box ? box->currentData().toString() : QString();
    QList<ReportCells::Column> columns;
    if (customer)
        columns = {t, t, t, m, m, ReportCells::money(false)};
    else
        columns = {t, t, m, m, m, m, m, ReportCells::money(false)};
    if (partyId.isEmpty()) {
        setReportRows(key, {}, columns);
        if (QLabel* label = pageLabels.value(key))
            label->setText(LanguageManager::currentText(customer ? QStringLiteral("Choose a customer to see the ledger")
                                                                 : QStringLiteral("Choose a supplier to see the ledger")));
        return true;
    }
    const QDate fromDay = dateFrom->date();
    const PartyLedger::Window w =
        customer ? PartyLedger::customerLedgerFrom(partyId, fromDay) : PartyLedger::supplierLedgerFrom(partyId, fromDay);
    QList<QStringList> rows;
    const QString blank;
    if (customer)
        rows.append({from, blank, QStringLiteral("Opening Balance"), blank, blank, fmt.money(w.broughtForward)});
    else
        rows.append({from, QStringLiteral("Opening Balance"), blank, blank, blank, blank, blank, fmt.money(w.broughtForward)});
    for (const QVariantMap& r : w.rows) {
        if (!partyRowInPeriod(r, end))
            continue;
        const QString day = r.value(QStringLiteral("date")).toString().left(10);
        const QString ref = r.value(QStringLiteral("ref")).toString();
        const double debit = r.value(QStringLiteral("debit")).toDouble();
        const double credit = r.value(QStringLiteral("credit")).toDouble();
        const QString balance = fmt.money(r.value(QStringLiteral("balance")).toDouble());
        if (customer) {
            rows.append({day, ref, r.value(QStringLiteral("description")).toString(), fmt.money(debit), fmt.money(credit),
                         balance});
            continue;
        }
        // On the supplier's side a purchase is owed (credit) and paid in part at once
        // (debit); a return and an opening payment only lower what is owed.
        const QString type = r.value(QStringLiteral("type")).toString();
        const bool isReturn = type.contains(QLatin1String("Return"), Qt::CaseInsensitive);
        const bool isPurchase = !isReturn && type.contains(QLatin1String("Purchase"), Qt::CaseInsensitive);
        rows.append({day, ref, fmt.money(isPurchase ? credit : 0.0), fmt.money(isReturn ? 0.0 : debit),
                     fmt.money(isReturn ? debit : 0.0), fmt.money(debit), fmt.money(credit), balance});
    }
    setReportRows(key, rows, columns);
    return true;
}
