// The supplier ledger page's tabs (ledger with summary and aging, purchases, payments,
// activities) and its statement.

#include "pages/parties/supplierledgerwidget.h"

#include "data/databasemanager.h"
#include "data/parties/partydocuments.h"
#include "data/parties/partyledger.h"
#include "data/parties/partyledger_p.h"
#include "pages/parties/ledgerkit.h"
#include "pages/parties/ledgerrows.h"
#include "printing/ledgerstatementprint.h"
#include "core/documentdue.h"

#include <QDateEdit>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

namespace {

const QString kSupplierInvoiceTip = QStringLiteral("Open this purchase invoice (view / print)");

} // namespace

// The table and the summary are cleared before currentId is looked at, so with no supplier chosen
// the tab is blank instead of keeping the previous supplier's figures. The rows then come from one
// ledger page, while the labels combine the range's totals with the supplier's live due.
void SupplierLedgerWidget::loadLedgerTab()
{
    QTableWidget* table = ui.ledgerTable;
    table->setRowCount(0);
    clearSummary();
    if (currentId.isEmpty())
        return;
    DatabaseManager& db = DatabaseManager::instance();
    const QDate from = ui.dateFrom->date();
    const QDate to = ui.dateTo->date();
    // prepareLedgerTable is handed the query as a callback and supplies the page size and page
    // number itself. Its result carries the fetched page together with how to draw it: compact or
    // full, the action column and the first row to fill.
    const LedgerRange range = prepareLedgerTable([&](int pageSize, int page) {
        return PartyLedger::supplierLedgerPage(currentId, from, to, pageSize, page);
    });
    const bool compact = range.compact;
    const int actionCol = range.actionColumn;
    const QHash<QString, double>& returnsAgainstPo = range.page.returnsByDocument;
    int at = range.firstRow;

    // The summary and the aging are the whole range's; only the page's rows are drawn.
    const double totalPurchase = range.page.documents;
    const double totalPaid = range.page.settled;
    const double totalReturns = range.page.returns;
    double buckets[5];
    std::copy(std::begin(range.page.aging), std::end(range.page.aging), std::begin(buckets));
    for (const QVariantMap& row : range.page.rows) {
        const QString type = row.value(QStringLiteral("type")).toString();
        const QString ref = row.value(QStringLiteral("ref")).toString();
        const QString date = row.value(QStringLiteral("date")).toString();
        // A type such as "Purchase Return" holds both words, so the return test comes first and
        // rules the row out as a purchase. Without that order a return would be given a purchase's
        // status.
        const bool isReturn = type.contains(QStringLiteral("Return"), Qt::CaseInsensitive);
        const bool isPurchase = type.contains(QStringLiteral("Purchase"), Qt::CaseInsensitive) && !isReturn;
        const double debit = row.value(QStringLiteral("debit")).toDouble();
        const double credit = row.value(QStringLiteral("credit")).toDouble();
        const double discount = row.value(QStringLiteral("discount")).toDouble();
        const double balance = row.value(QStringLiteral("balance")).toDouble();
        const QString method = row.value(QStringLiteral("payment_method")).toString().trimmed();
        const QString related = row.value(QStringLiteral("related_ref")).toString().trimmed();
        const QString notes = row.value(QStringLiteral("notes")).toString().trimmed();
        const QString invoiceNo = row.value(QStringLiteral("invoice_no")).toString().trimmed();
        const double returned = isPurchase ? returnsAgainstPo.value(ref) : 0.0;
        // What is still owed on this one purchase: credit 1000, debit 600 and 150 returned leave
        // 250. An overpaid purchase is held at 0 instead of going negative, and rows that are not
        // purchases stay at 0.
        const double rowDue = isPurchase ? qMax(0.0, credit - debit - returned) : 0.0;

        QString status;
        // Returned goods count like money here. With a credit of 500, a debit of 200 gives
        // Partial, a return of 500 gives Paid although no money moved, and neither gives Due. The
        // small thresholds absorb the remainders that sums of doubles leave.
        if (isPurchase) {
            if (rowDue <= 0.01)
                status = QStringLiteral("Paid");
            else if (debit > 0.009 || returned > 0.009)
                status = QStringLiteral("Partial");
            else
                status = QStringLiteral("Due");
        } else if (isReturn) {
            status = QStringLiteral("Returned");
        }
        QString methodDisplay;
        if (isPurchase)
            methodDisplay = !method.isEmpty() ? method : (debit > 0.009 ? QStringLiteral("—") : QString());
        QString others;
        if (isReturn && !related.isEmpty())
            others = QStringLiteral("Against: ") + related;
        if (!notes.isEmpty())
            others += (others.isEmpty() ? QString() : QStringLiteral(" | ")) + notes;
        if (isPurchase && !invoiceNo.isEmpty() && invoiceNo != ref)
            others += (others.isEmpty() ? QString() : QStringLiteral(" | ")) + QStringLiteral("Inv: ") + invoiceNo;
        const QString color = isReturn ? QStringLiteral("#b45309") : QString();
        const QString debitText = debit > 0 ? money(debit) : QString();
        const QString creditText = credit > 0 ? money(credit) : QString();
        // The cell order has to match the table's columns in both layouts: five cells when
        // compact, where type and reference share one, and eleven otherwise. A new column needs
        // its place here and in the table's setup.
        const QStringList cells = compact
            ? QStringList{formatDate(date), type + QStringLiteral("  ") + ref, debitText, creditText,
                          LedgerRows::balanceText(balance, true)}
            : QStringList{formatDate(date), ref, type, QStringLiteral("ORVANE"), status, debitText, creditText,
                          discount > 0 ? money(discount) : QString(), LedgerRows::balanceText(balance, true),
                          methodDisplay, others};
        for (int c = 0; c < cells.size(); ++c)
            table->setItem(at, c, LedgerRows::cell(cells.at(c), color));

        // isPurchase accepts a type that merely contains the word, while this needs the exact one.
        // A purchase of another type can still be paid from its row, but an empty id is passed for
        // it in place of one to open.
        const bool ordinary = type == QStringLiteral("Purchase");
        auto open = [this](const QString& id) { emit openPurchaseRequested(id); };
        if (isPurchase && rowDue > 0.009) {
            QPushButton* pay = LedgerRows::rowButton(true);
            // The button keeps its own copies of the reference and the due, because the loop's
            // variables are gone by the time it is clicked. The amount is the one current when the
            // row was drawn.
            connect(pay, &QPushButton::clicked, this, [this, ref, rowDue] { payDocumentDue(ref, rowDue); });
            table->setCellWidget(at, actionCol,
                                 LedgerKit::makeActionCell(pay, ordinary ? ref : QString(), kSupplierInvoiceTip, this,
                                                           open));
        } else if (isPurchase && ordinary) {
            table->setCellWidget(at, actionCol,
                                 LedgerKit::makeActionCell(nullptr, ref, kSupplierInvoiceTip, this, open));
        } else {
            table->setItem(at, actionCol, LedgerRows::cell(QString()));
        }
        ++at;
    }

    // Asked by id alone, so the dates do not limit it: this is what is owed now, while the
    // purchase, paid and return totals belong to the range.
    const double liveDue = db.getSupplierDue(currentId);
    const QVariantMap info = db.getSupplier(currentId);
    const double opening = info.value(QStringLiteral("opening_balance")).toDouble();
    const double openingPaid = openingPaidIn(from, to);
    // Purchases of 1000 with 1100 paid and 50 returned give -150, shown as an advance of 150; a
    // positive net shows 0. Payments towards the opening balance are added to the paid label only,
    // so they do not raise the advance.
    const double periodNet = totalPurchase - totalPaid - totalReturns;
    ui.lblOpening->setText(money(opening));
    ui.lblTotalDocuments->setText(money(totalPurchase));
    ui.lblTotalPaid->setText(money(totalPaid + openingPaid));
    ui.lblAdvance->setText(money(periodNet < -0.009 ? -periodNet : 0.0));
    ui.lblBalanceDue->setText(money(liveDue));

    // The buckets follow the live due, which also holds what the range leaves out.
    buckets[4] += qMax(0.0, opening - info.value(QStringLiteral("opening_balance_paid")).toDouble());
    const double ageSum = buckets[0] + buckets[1] + buckets[2] + buckets[3] + buckets[4];
    // Makes the buckets add up to the live due. With 100, 0, 200, 0, 100 and a due of 300 the
    // factor is 300 / 400 = 0.75, giving 75, 0, 150, 0, 75. A difference of up to 0.05 is left
    // alone. When nothing has aged there is no sum to divide by, so the whole due goes into one
    // bucket.
    if (liveDue <= 0.009) {
        for (double& b : buckets)
            b = 0;
    } else if (ageSum > 0.009 && qAbs(ageSum - liveDue) > 0.05) {
        const double factor = liveDue / ageSum;
        for (double& b : buckets)
            b *= factor;
    } else if (ageSum <= 0.009) {
        buckets[1] = liveDue;
    }
    LedgerRows::showAging(ui, buckets, liveDue);
    LedgerPageLayout::showDue(ui.lblDueBadge, liveDue);
}

// Presents two separate lists as one paged list, ordinary purchases first and material purchases
// after them. The pager is sized by both counts together, so a page can lie in the first list, in
// the second or across the border. Both the documents and the activities tab use it, each with its
// own pager.
QList<QVariantMap> SupplierLedgerWidget::supplierDocumentsPage(ListPageKit::Pager& pager, const QDate& from,
                                                              const QDate& to) const
{
    // Material purchases are few (a manufacturing shop's): counted first, the purchases once.
    const int materials = PartyLedger::mfgSupplierPurchasesPage(currentId, from, to, 0, 0).total;
    int purchases = 0;
    PageRows page;
    // The callback receives the number of purchases before any rows are chosen. Only then can the
    // page be worked out and turned into an offset and a count within the purchases; the count is
    // 0 when the page starts beyond them.
    QList<QVariantMap> rows = PartyDocuments::supplierPurchasesPage(currentId, from, to, [&](int total) {
                                  purchases = total;
                                  page = pageOf(pager, total + materials);
                                  return std::pair<int, int>(page.first, qMax(0, qMin(page.end, total) - page.first));
                              }).rows;
    if (page.end > purchases) {
        // Shifts the page into the second list's own numbering. With 23 purchases and a page
        // covering 20 to 27, three purchases are read and then four materials from 0. For a page
        // covering 40 to 45, no purchase is read and five materials from 17 on.
        const int first = qMax(0, page.first - purchases);
        rows += PartyLedger::mfgSupplierPurchasesPage(currentId, from, to, first, page.end - purchases - first).rows;
    }
    return rows;
}

void SupplierLedgerWidget::loadDocumentsTab()
{
    QTableWidget* table = ui.documentsTable;
    table->setRowCount(0);
    if (currentId.isEmpty())
        return;
    const QDate from = ui.dateFrom->date();
    const QDate to = ui.dateTo->date();

    // The purchases in the range, then the material purchases: only the page is read, and
    // what was returned against the documents on it.
    const QList<QVariantMap> rows = supplierDocumentsPage(documentsPager, from, to);
    QStringList onPage;
    for (const QVariantMap& p : rows)
        onPage << p.value(QStringLiteral("purchase_id")).toString();
    // Returns are looked up in one call for the ids on this page; a purchase with none is missing
    // from the hash and reads as 0.
    const QHash<QString, double> returnsAgainstPo =
        PartyDocuments::supplierReturnsAgainst(currentId, PartyLedgerSql::materialName(currentId), onPage);

    table->setRowCount(int(rows.size()));
    for (int r = 0; r < int(rows.size()); ++r) {
        const QVariantMap& p = rows.at(r);
        const QString purchaseId = p.value(QStringLiteral("purchase_id")).toString();
        const bool ordinary = !p.value(QStringLiteral("is_mfg")).toBool();
        const double total = p.value(QStringLiteral("total")).toDouble();
        const double paid = p.value(QStringLiteral("paid")).toDouble();
        // A discount given at payment settles the purchase as money does.
        const double waived = p.value(QStringLiteral("due_discount")).toDouble();
        const double returned = returnsAgainstPo.value(purchaseId);
        const double due = DocumentDue::ofPurchase(total, paid, waived, returned);
        QString status;
        QString color;
        if (due <= 0.01) {
            status = QStringLiteral("Paid");
            color = QStringLiteral("#16a34a");
        } else if (paid > 0.009 || waived > 0.009 || returned > 0.009) {
            status = QStringLiteral("Partial");
            color = QStringLiteral("#d97706");
        } else {
            status = QStringLiteral("Due");
            color = QStringLiteral("#dc2626");
        }
        const QStringList cells{formatDate(p.value(QStringLiteral("purchase_date")).toString()), purchaseId,
                                p.value(QStringLiteral("supplier_name")).toString(),
                                p.value(QStringLiteral("supplier_phone")).toString(), QStringLiteral("ORVANE"), status,
                                p.value(QStringLiteral("payment_method")).toString(), money(total),
                                money(paid) + QStringLiteral(" / ") + money(due)};
        // The nine cells fill columns 0 to 8 and leave column 9 to the action. Index 5 is the
        // status, the only coloured cell, so moving a column means changing these numbers too.
        for (int c = 0; c < cells.size(); ++c)
            table->setItem(r, c, LedgerRows::cell(cells.at(c), c == 5 ? color : QString()));
        auto open = [this](const QString& id) { emit openPurchaseRequested(id); };
        if (due > 0.009) {
            QPushButton* pay = LedgerRows::rowButton(true);
            connect(pay, &QPushButton::clicked, this, [this, purchaseId, due] { payDocumentDue(purchaseId, due); });
            table->setCellWidget(
                r, 9, LedgerKit::makeActionCell(pay, ordinary ? purchaseId : QString(), kSupplierInvoiceTip, this, open));
        } else if (ordinary) {
            table->setCellWidget(r, 9, LedgerKit::makeActionCell(nullptr, purchaseId, kSupplierInvoiceTip, this, open));
        } else {
            table->setItem(r, 9, LedgerRows::cell(QStringLiteral("—")));
        }
    }
}

// Passes null dates, so the date fields that limit the other tabs are not applied here. Each
// activity is a purchase retold as a line of text, with no record of its own behind it.
void SupplierLedgerWidget::loadActivitiesTab()
{
    QTableWidget* table = ui.activitiesTable;
    table->setRowCount(0);
    if (currentId.isEmpty())
        return;
    const QList<QVariantMap> rows = supplierDocumentsPage(activitiesPager, {}, {});
    table->setRowCount(int(rows.size()));
    for (int r = 0; r < int(rows.size()); ++r) {
        const QVariantMap& p = rows.at(r);
        const QStringList cells{formatDate(p.value(QStringLiteral("purchase_date")).toString()),
                                QStringLiteral("Purchase ") + p.value(QStringLiteral("purchase_id")).toString(),
                                QStringLiteral("System"), p.value(QStringLiteral("notes")).toString()};
        for (int c = 0; c < cells.size(); ++c)
            table->setItem(r, c, LedgerRows::cell(cells.at(c)));
    }
}

// The three histories are fetched without the page's dates. The range is given only to buildHtml,
// along with lines that may lie outside it, so narrowing the reads here would change what the
// statement has to work from.
QString SupplierLedgerWidget::statementHtml(const QString& name) const
{
    DatabaseManager& db = DatabaseManager::instance();
    const QList<QVariantMap> ledger = PartyLedger::supplierLedger(currentId, QString());
    const QList<QVariantMap> payments = PartyLedger::supplierPaymentHistory(currentId);
    const QList<QVariantMap> duePayments = db.getPartnerDuePaymentHistory(QStringLiteral("supplier"), currentId);
    const QList<LedgerPrint::Line> lines = LedgerPrint::buildSupplierLines(ledger, payments, duePayments);
    return LedgerPrint::buildHtml(LedgerPrint::Supplier, name, ui.dateFrom->date(), ui.dateTo->date(), lines);
}
