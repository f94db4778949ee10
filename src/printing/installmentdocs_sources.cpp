// Where the installment documents get what they print: the shop block, one contract with
// its lines, schedule and payments, and one collection with the balances as they stood
// right after it. Nothing here writes, and a failed query reads as nothing found.

#include "data/settings/quantitytext.h"
#include "printing/installmentdocs_p.h"
#include "data/settings/shopidentity.h"

#include "core/money.h"
#include "data/databasemanager.h"
#include "data/installment/installmentcart.h"
#include "printing/barcode39.h"
#include "printing/htmlescape.h"

#include <QImageReader>
#include <QLocale>
#include <QSet>
#include <QSqlQuery>

#include <algorithm>
#include <cmath>

namespace InstallmentDocs {

namespace {

// Decides which of the two routes in setting() a key takes: keys listed here are read through
// branchSetting, others straight from the settings table. A new shop field that may differ between
// branches has to be added here as well as in loadShop. The set is built once, on first use.
const QSet<QString>& installmentDocBranchKeys()
{
    static const QSet<QString> keys = {
        QStringLiteral("shop_name"),   QStringLiteral("shop_sub"),    QStringLiteral("shop_address"),
        QStringLiteral("shop_phone"),  QStringLiteral("shop_logo"),   QStringLiteral("currency"),
        QStringLiteral("footer_text"), QStringLiteral("website"),     QStringLiteral("shop_email"),
        QStringLiteral("shop_tax"),    QStringLiteral("invoice_type"),
    };
    return keys;
}

// The collections that count for a receipt: every one recorded up to it (the receipt's own
// whatever has become of it since), an earlier one only while it had not been reversed
// when this one was received. Binds: payment row id, its own row id again, its
// created_at twice.
QString receiptCountedPayments(const QString& alias)
{
    // The contract id is bound first, then the four values named above, five in all. Say the
    // receipt was received on 5 March: an earlier collection reversed on 10 March still counts,
    // one reversed on 4 March does not. The times are compared as text, so they must be stored in
    // a form that sorts by date. With an empty created_at, earlier reversed collections are left
    // out.
    return QStringLiteral("%1.contract_id=? AND %1.id<=? AND (%1.id=? OR %1.status='Posted' OR "
                          "(%1.status='Reversed' AND ?<>'' AND COALESCE(%1.reversed_at,'')>?))")
        .arg(alias);
}

} // namespace

// Reads today's value of a setting, from the branch settings or the settings table depending on
// the key.
QString setting(const QString& key, const QString& def)
{
    DatabaseManager& dm = DatabaseManager::instance();
    if (installmentDocBranchKeys().contains(key))
        return dm.branchSetting(key, def, 0);
    QSqlQuery q(dm.database());
    q.prepare(QStringLiteral("SELECT value FROM settings WHERE key=?"));
    q.addBindValue(key);
    if (!q.exec() || !q.next())
        return def;
    // A stored but empty value counts as not set, just like a missing row or a failed query, so
    // the caller gets its default in each of these cases.
    const QString value = q.value(0).toString();
    return value.isEmpty() ? def : value;
}

// Gathers the shop block from the current settings. logoSide is the largest width and height in
// pixels for the logo, used both for the embedded image and for the size worked out from it.
Shop loadShop(int logoSide)
{
    Shop s;
    s.name = ShopIdentity::printedName(setting(QStringLiteral("shop_name"), QString()));
    s.sub = setting(QStringLiteral("shop_sub"), QString());
    s.addr = setting(QStringLiteral("shop_address"), QString());
    s.phone = setting(QStringLiteral("shop_phone"), QString());
    s.email = setting(QStringLiteral("shop_email"), QString());
    s.tax = setting(QStringLiteral("shop_tax"), QString());
    s.currency = setting(QStringLiteral("currency"), QStringLiteral("\u09F3"));
    s.footer = setting(QStringLiteral("footer_text"), QStringLiteral("Goods once sold not returnable. E&OE."));
    s.website = setting(QStringLiteral("website"), QString());
    const QString logoPath = setting(QStringLiteral("shop_logo"), QString());
    s.logoUri = logoDataUri(logoPath, logoSide);
    if (!s.logoUri.isEmpty()) {
        // The embedded image's own size, so a page can fit it without distorting it.
        const QSize stored = QImageReader(logoPath).size();
        // An 800 x 400 logo with a limit of 200 gives 200 x 100, while one of 150 x 90 keeps its
        // size. When the reader cannot tell the size, logoSize keeps its initial value although
        // logoUri is filled.
        if (stored.isValid())
            s.logoSize = stored.width() > logoSide || stored.height() > logoSide
                ? stored.scaled(logoSide, logoSide, Qt::KeepAspectRatio)
                : stored;
    }
    return s;
}

QString logoDataUri(const QString& path, int maxSide)
{
    return Barcode39::loadLogoDataUri(path, maxSide);
}

QString imageToDataUri(const QImage& image)
{
    return Barcode39::imageToDataUri(image);
}

QString esc(const QString& s)
{
    return HtmlEscape::text(s);
}

// The locale is fixed so that amounts do not follow the language of the machine: 1234567.5 always
// prints as 1,234,567.50.
QString num(double v)
{
    static const QLocale english(QLocale::English, QLocale::UnitedStates);
    return english.toString(v, 'f', 2);
}

// Returns markup, not plain text: the currency is already escaped and joined to the number by an
// entity. Callers must insert the result without esc().
QString money(const Shop& shop, double v)
{
    // The sign stays with its number when a narrow column wraps.
    return esc(shop.currency) + QStringLiteral("&nbsp;") + num(v);
}

QString qtyText(double q)
{
    return QuantityText::qty(q);
}

// Cuts the text without parsing it, so 2025-03-08 14:20 becomes 2025-03-08 and anything shorter
// comes back whole.
QString dateOnly(const QString& s)
{
    return s.left(10);
}

// Custom, in any letter case, is spelled out with its interval, so 15 gives Every 15 days. A blank
// frequency reads as Monthly, and other values are returned as stored.
QString frequencyText(const QVariantMap& c)
{
    const QString f = field(c, "payment_frequency");
    if (f.compare(QLatin1String("Custom"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("Every %1 days").arg(c.value(QStringLiteral("custom_interval_days")).toInt());
    return f.isEmpty() ? QStringLiteral("Monthly") : f;
}

// A blank method, None, or a rate of practically zero each give the same words, so a method stored
// with no rate does not print as 0.00%. Otherwise a method Flat with rate 12 gives Flat @ 12.00%
// p.a.
QString methodText(const QVariantMap& c)
{
    const QString m = field(c, "interest_method");
    const double r = figure(c, "annual_rate");
    if (m.isEmpty() || m.compare(QLatin1String("None"), Qt::CaseInsensitive) == 0 || r <= 0.0001)
        return QStringLiteral("No interest");
    return QStringLiteral("%1 @ %2% p.a.").arg(m, QString::number(r, 'f', 2));
}

// Works out lateness at the time of reading instead of relying on the stored status. A row due on
// 1 March with 500 due and 200 paid reads Overdue from 2 March on; on the due day itself it keeps
// its stored status. Paid rows, rows without a readable date and rows open only within the
// tolerance are never turned into Overdue.
QString rowStatus(const QVariantMap& row, const QDate& today)
{
    const QString st = field(row, "status");
    if (st == QLatin1String("Paid"))
        return st;
    const QDate due = QDate::fromString(field(row, "due_date").left(10), Qt::ISODate);
    const double open = figure(row, "amount_due") - figure(row, "amount_paid");
    if (due.isValid() && due < today && open > Money::kTolerance)
        return QStringLiteral("Overdue");
    return st;
}

QString allocLabel(const QVariantMap& a)
{
    return QStringLiteral("Installment #%1 (due %2)")
        .arg(QString::number(a.value(QStringLiteral("sequence_no")).toInt()), dateOnly(field(a, "due_date")));
}

// Fills v in steps and returns false only when the contract itself is not found. It appends to
// v.lines and counts up v.paidRows, so it needs a freshly made view; loading into a used one would
// mix two contracts.
bool loadContract(const QString& contractId, ContractView& v)
{
    DatabaseManager& dm = DatabaseManager::instance();
    v.c = dm.getInstallmentContract(contractId);
    if (v.c.isEmpty())
        return false;
    v.schedule = dm.getInstallmentSchedule(contractId);
    v.payments = dm.getInstallmentPayments(contractId);

    // A contract tied to a sale prints the lines of that sale; the items kept in the contract's
    // own JSON are used further down, when this yields no lines.
    const QString saleId = field(v.c, "sale_id");
    if (!saleId.isEmpty()) {
        const QList<QVariantMap> saleLines = dm.getSaleLines(saleId);
        for (const QVariantMap& row : saleLines) {
            InvLine line;
            line.name = field(row, "item_name");
            line.sku = field(row, "sku");
            line.serial = field(row, "serial_no").trimmed();
            line.warranty = field(row, "warranty_label").trimmed();
            line.unit = field(row, "sale_unit_short");
            // Quantity and price each prefer the sale-unit field and fall back separately when it
            // is missing or zero.
            line.qty = figure(row, "sale_qty") > 0 ? figure(row, "sale_qty") : figure(row, "qty");
            line.price = figure(row, "sale_unit_price") > 0 ? figure(row, "sale_unit_price") : figure(row, "unit_price");
            line.total = figure(row, "line_total");
            // A line stored without a total gets price times quantity, so 3 at 150 prints 450.
            if (line.total < 0.0001)
                line.total = line.price * line.qty;
            v.lines.append(line);
        }
    }
    if (v.lines.isEmpty()) {
        for (const InstallmentCartLine& l : installmentCartLines(field(v.c, "items_json")))
            v.lines.append({l.name, l.sku, l.serial, l.warranty, l.unit, l.qty, l.price, l.total});
    }

    bool anyOverdue = false;
    for (const QVariantMap& row : std::as_const(v.schedule)) {
        if (field(row, "status") == QLatin1String("Paid"))
            ++v.paidRows;
        if (rowStatus(row) == QLatin1String("Overdue"))
            anyOverdue = true;
        // Takes the amount of the first row that has one; once it is set, this test keeps later
        // rows, whose amounts may differ, from replacing it.
        if (v.installmentAmount < 0.0001)
            v.installmentAmount = figure(row, "amount_due");
    }
    v.status = field(v.c, "status");
    // Only a running contract can be shown as Overdue because of its rows; Draft or any other
    // status stays as stored. The change is made in v.status alone, and v.c keeps the stored
    // value.
    if ((v.status == QLatin1String("Active") || v.status == QLatin1String("Overdue")) && anyOverdue)
        v.status = QStringLiteral("Overdue");
    return true;
}

// Rebuilds the position right after one collection from the payments that count for it, so the
// receipt does not move with later collections. It returns false when the payment or its contract
// is not found. paidRowsAfter is counted up from its present value, so r must be freshly made.
bool loadReceipt(const QString& paymentId, ReceiptView& r)
{
    DatabaseManager& dm = DatabaseManager::instance();
    r.pay = dm.getInstallmentPayment(paymentId);
    if (r.pay.isEmpty())
        return false;
    const QString contractId = field(r.pay, "contract_id");
    r.c = dm.getInstallmentContract(contractId);
    if (r.c.isEmpty())
        return false;
    r.allocs = dm.getInstallmentPaymentAllocations(paymentId);
    r.reversed = field(r.pay, "status") == QLatin1String("Reversed");

    const qint64 payRowId = r.pay.value(QStringLiteral("id")).toLongLong();
    const QString receivedAt = field(r.pay, "created_at");
    // The order matches the placeholders in receiptCountedPayments, and both queries bind this
    // same list; a change to the clause must be repeated here.
    const QVariantList binds = {contractId, payRowId, payRowId, receivedAt, receivedAt};

    // Holds what each schedule row had received by then, keyed by schedule_id. The row's own
    // amount_paid is not used, as it is not tied to this receipt's point in time.
    QHash<QString, double> allocated;
    QSqlQuery q(dm.database());
    q.prepare(QStringLiteral("SELECT a.schedule_id, SUM(a.amount) FROM installment_payment_allocations a "
                             "JOIN installment_payments p ON p.payment_id=a.payment_id WHERE ")
              + receiptCountedPayments(QStringLiteral("p")) + dm.branchReadClause(QStringLiteral("p"))
              + QStringLiteral(" GROUP BY a.schedule_id"));
    for (const QVariant& b : binds)
        q.addBindValue(b);
    if (q.exec()) {
        while (q.next())
            allocated.insert(q.value(0).toString(), q.value(1).toDouble());
    }

    // Summed from the payments themselves, not from the allocations, under the same condition, so
    // the balance and the row counts describe the same moment.
    double collected = 0;
    QSqlQuery sum(dm.database());
    sum.prepare(QStringLiteral("SELECT COALESCE(SUM(p.amount),0) FROM installment_payments p WHERE ")
                + receiptCountedPayments(QStringLiteral("p")) + dm.branchReadClause(QStringLiteral("p")));
    for (const QVariant& b : binds)
        sum.addBindValue(b);
    if (sum.exec() && sum.next())
        collected = sum.value(0).toDouble();

    // The down payment is counted as paid but is not part of total_obligation, so it must not be
    // taken off the balance too. With 1000 down, an obligation of 6000 and 1500 collected, this
    // gives 2500 paid and 4500 outstanding.
    r.collectedThrough = figure(r.c, "down_payment") + collected;
    // Floored at zero, so collecting more than the obligation does not print a negative balance.
    r.outstandingAfter = std::max(0.0, figure(r.c, "total_obligation") - collected);

    const QList<QVariantMap> schedule = dm.getInstallmentSchedule(contractId);
    r.totalRows = int(schedule.size());
    bool nextFound = false;
    for (const QVariantMap& row : schedule) {
        // With three rows of 500 and allocations of 500 and 200, the first counts as paid, the
        // second becomes next due with 300 open, and the third is only part of the total. The next
        // due row is the first open one in list order, so this depends on the schedule arriving in
        // due order.
        const double open = figure(row, "amount_due") - allocated.value(field(row, "schedule_id"), 0.0);
        if (open <= Money::kTolerance) {
            ++r.paidRowsAfter;
        } else if (!nextFound) {
            nextFound = true;
            r.nextDue = dateOnly(field(row, "due_date"));
            r.nextDueAmount = open;
        }
    }
    return true;
}

} // namespace InstallmentDocs
