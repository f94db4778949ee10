#pragma once

// What the sale and purchase return postings share: how much of a returned line the
// invoice holds and how much earlier returns already took. Internal to src/data.

#include "core/documentdue.h"
#include "data/branches/branchcontext.h"
#include "data/returns/returnhelpers.h"

#include <QDate>
#include <QHash>
#include <QSet>

#include <cmath>

namespace ReturnRules {

// A return that takes nothing back must not lower its invoice or move money.
inline bool takesAnythingBack(const QList<QVariantMap>& lines)
{
    for (const QVariantMap& l : lines) {
        if (returnNumber(l, "qty") > 0)
            return true;
    }
    return false;
}

// The refusal of a return's amounts, empty when they pass. Money paid back beyond the
// goods' value would be a gift booked as a refund, and a refund without an account would
// lower the invoice's paid amount while no money moves; `noAccount` is the side's words
// for that.
inline QString returnAmountRefusal(double refund, double totalAmount, int accountId, const QString& noAccount)
{
    if (refund < 0 || totalAmount < 0)
        return QStringLiteral("Return amounts cannot be negative.");
    if (refund > totalAmount + kReturnTolerance)
        return QStringLiteral("The refund cannot exceed the value of the returned goods.");
    if (refund > kReturnTolerance && accountId <= 0)
        return noAccount;
    return {};
}

// The refusal of a refund beyond what the invoice `invoice` lets be paid back in money
// (DocumentDue::refundLimit of its `due` and `paid`), empty when it passes: the goods' value
// comes off what is owed first.
inline QString refundLimitRefusal(double refund, double totalAmount, double due, double paid, const QString& invoice)
{
    const double limit = DocumentDue::refundLimit(totalAmount, due, paid);
    if (refund <= kReturnTolerance || refund <= limit + kReturnTolerance)
        return {};
    return QStringLiteral("The refund cannot exceed %1, what was paid on invoice %2 beyond what is still owed on it.")
        .arg(QString::number(limit, 'f', 2), invoice);
}

// A return is posted or deleted only in its invoice's branch, as the current, accessible
// branch outside All Branches mode; a pulled return needs only a branch.
inline bool returnBranchAllowed(int branch, int currentBranch, bool remote)
{
    const BranchContext& ctx = BranchContext::instance();
    return branch > 0
        && (remote || (!ctx.isAllBranches() && branch == currentBranch && ctx.canAccessBranch(branch)));
}

inline QString returnDateOrToday(const QVariantMap& header)
{
    const QString date = returnText(header, "return_date");
    return date.isEmpty() ? QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) : date;
}

// The invoice's holding of one returned line. A quantity line (no serial) matches the
// invoice lines of the item without serials; with a variant named, only that variant's
// lines (two sizes on one invoice are two holdings, not one shared between them). A serial line counts one unit for each of its
// serials, wherever on the invoice's lines of the item that serial stands (a line selling
// three serials can come back one serial at a time); `missing` names a serial the invoice
// never sold, and then nothing is held.
struct InvoiceHolding
{
    double held = 0.0;
    QString missing;
};

inline bool isLineOfVariant(const QVariantMap& line, int variantId)
{
    return variantId < 1 || line.value(QStringLiteral("variant_id")).toInt() == variantId;
}

inline InvoiceHolding invoiceHolding(const QSqlDatabase& db, const QList<QVariantMap>& invoiceLines, int itemId,
                                     const QString& serialText, int variantId = 0)
{
    InvoiceHolding holding;
    const QString serial = serialText.trimmed();
    if (serial.isEmpty()) {
        for (const QVariantMap& l : invoiceLines) {
            if (l.value(QStringLiteral("item_id")).toInt() == itemId && isLineOfVariant(l, variantId)
                && l.value(QStringLiteral("serial_no")).toString().trimmed().isEmpty())
                holding.held += returnNumber(l, "qty");
        }
        return holding;
    }
    QSet<QString> sold;
    for (const QVariantMap& l : invoiceLines) {
        if (l.value(QStringLiteral("item_id")).toInt() == itemId) {
            for (const QString& s : lineSerialUnits(db, itemId, l.value(QStringLiteral("serial_no")).toString()))
                sold.insert(s.toCaseFolded());
        }
    }
    const QStringList wanted = lineSerialUnits(db, itemId, serial);
    for (const QString& s : wanted) {
        if (!sold.contains(s.toCaseFolded())) {
            holding.missing = s;
            return holding;
        }
    }
    holding.held = double(wanted.size());
    return holding;
}

// What earlier returns of the invoice took of one returned line: quantity lines by their
// quantities (of the one variant when `variantId` names one), serial lines one unit for
// each serial of `serialText` that an earlier return named (alone or within a list).
inline double earlierReturned(const QSqlDatabase& db, const QString& headerTable, const QString& itemTable,
                              const QString& invoiceColumn, const QString& invoice, int itemId,
                              const QString& serialText, int variantId = 0)
{
    const QString serial = serialText.trimmed();
    QSqlQuery q(db);
    const QString from = QStringLiteral(" FROM %1 i JOIN %2 r ON r.return_invoice=i.return_invoice WHERE r.%3=? "
                                        "AND i.item_id=? AND ")
                             .arg(itemTable, headerTable, invoiceColumn);
    if (serial.isEmpty()) {
        q.prepare(QStringLiteral("SELECT COALESCE(SUM(i.qty),0)") + from + QStringLiteral("COALESCE(i.serial_no,'')=''")
                  + (variantId >= 1 ? QStringLiteral(" AND COALESCE(i.variant_id,0)=?") : QString()));
        q.addBindValue(invoice);
        q.addBindValue(itemId);
        if (variantId >= 1)
            q.addBindValue(variantId);
        return q.exec() && q.next() ? q.value(0).toDouble() : 0.0;
    }
    q.prepare(QStringLiteral("SELECT i.serial_no") + from + QStringLiteral("COALESCE(i.serial_no,'')<>''"));
    q.addBindValue(invoice);
    q.addBindValue(itemId);
    if (!q.exec())
        return 0.0;
    QSet<QString> taken;
    while (q.next()) {
        for (const QString& s : lineSerialUnits(db, itemId, q.value(0).toString()))
            taken.insert(s.toCaseFolded());
    }
    double already = 0.0;
    for (const QString& s : lineSerialUnits(db, itemId, serial))
        already += taken.contains(s.toCaseFolded()) ? 1.0 : 0.0;
    return already;
}

// A serial-less sale line's identity within its invoice, the same on every device: the unit
// it was sold in (its rate to the product's own), its price per the product's unit and its
// size and colour, all of which the sale's copy carries, unlike its local id, which a pulled
// edit rewrites. Two lines of one key are the same goods at the same price: they share what
// can come back.
inline QString saleLineKey(double rate, double unitPrice, const QString& size, const QString& colour)
{
    const double r = std::isfinite(rate) && rate > 0 ? rate : 1.0;
    const double price = std::isfinite(unitPrice) ? std::round(unitPrice * 10000.0) / 10000.0 : 0.0;
    return QStringLiteral("%1|%2|%3|%4")
        .arg(QString::number(r, 'g', 12), QString::number(price, 'f', 4), size.trimmed(), colour.trimmed());
}

inline QString saleLineKey(const QVariantMap& line)
{
    return saleLineKey(returnNumber(line, "conversion_rate"), returnNumber(line, "unit_price"),
                       returnText(line, "variant_size"), returnText(line, "variant_color"));
}

// One serial-less sale line of an item as earlier returns are shared out over it.
struct SaleLineShare
{
    QString key;
    double qty = 0.0;
    double already = 0.0; // what earlier returns took of it
};

// Shares out an invoice's earlier returns of one item (and variant) over its serial-less
// lines, in the lines' order: a return that names its line's key goes to the lines of that
// key, first line first; one that names none (written before returns named their line, or
// on a device that did not), and what a key's lines could not hold, goes first line first
// over what is left, as such returns always were.
inline void shareReturned(QList<SaleLineShare>& lines, QHash<QString, double> keyed, double unkeyed)
{
    for (SaleLineShare& l : lines) {
        double& left = keyed[l.key];
        const double taken = qBound(0.0, left, l.qty);
        left -= taken;
        l.already = taken;
    }
    for (auto it = keyed.cbegin(); it != keyed.cend(); ++it)
        unkeyed += qMax(0.0, it.value());
    for (SaleLineShare& l : lines) {
        const double taken = qBound(0.0, unkeyed, l.qty - l.already);
        unkeyed -= taken;
        l.already += taken;
    }
}

} // namespace ReturnRules
