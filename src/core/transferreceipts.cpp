/*
 * Works out what a branch transfer holds from the receipts made for it, as functions over variant
 * maps and JSON that keep no state between calls. merged() runs the whole path: it puts back the
 * flags and stock figures the writer may not set, joins both copies' receipts with merge(), runs
 * settle() over the sent quantities and writes lines, receipts and status into the result.
 * settle() recomputes the kept quantities from the made ones on each run, so old kept figures in
 * its input have no effect. isMet() reads those kept figures, so it needs receipts that settle()
 * has been through.
 */
#include "core/transferreceipts.h"

#include <QJsonArray>
#include <QJsonValue>

#include <algorithm>
#include <cmath>

namespace TransferReceipts {

namespace {

// The two tables are parallel: index k pairs a made quantity with its kept one. Their order is
// also the order in which settle() draws on a line, so moving an entry changes what is kept.
constexpr const char* kReceiptMadeKeys[3] = {"received_qty", "damaged_qty", "shortage_qty"};
constexpr const char* kReceiptKeptKeys[3] = {"kept_received", "kept_damaged", "kept_shortage"};

QString idOfReceipt(const QVariant& v)
{
    return v.toMap().value(QStringLiteral("receipt_id")).toString();
}

bool receiptFlag(const QVariantMap& m, const char* key)
{
    return m.value(QLatin1String(key)).toInt() != 0;
}

// Ids compare as plain text ("r10" before "r2"); receipts with equal ids stay in the order given.
QVariantList receiptsById(QVariantList receipts)
{
    std::stable_sort(receipts.begin(), receipts.end(),
                     [](const QVariant& a, const QVariant& b) { return idOfReceipt(a) < idOfReceipt(b); });
    return receipts;
}

// Refuses NaN and infinity as well as negatives; a NaN let through would spread into the line's
// pending quantity and every later receipt's share.
bool receiptQtyValid(double v)
{
    return std::isfinite(v) && v >= 0;
}

const QStringList& statusesOnTheWay()
{
    static const QStringList statuses = {QStringLiteral("InTransit"), QStringLiteral("PartiallyReceived"),
                                         QStringLiteral("Received")};
    return statuses;
}

} // namespace

Settled settle(const QList<double>& sent, const QVariantList& receipts)
{
    Settled out;
    out.lines.resize(sent.size());
    // What is still pending on each line, used up receipt by receipt. A sent quantity that is not
    // valid leaves nothing to receive.
    QList<double> left = sent;
    for (double& v : left)
        v = receiptQtyValid(v) ? v : 0.0;

    // The owner's choice first, then the order they were made in.
    QList<qsizetype> order;
    for (qsizetype i = 0; i < receipts.size(); ++i)
        order << i;
    std::stable_sort(order.begin(), order.end(), [&receipts](qsizetype a, qsizetype b) {
        const QVariantMap x = receipts.at(a).toMap();
        const QVariantMap y = receipts.at(b).toMap();
        const bool xFirst = receiptFlag(x, "chosen") || idOfReceipt(x).startsWith(QLatin1String(kEarlierPrefix));
        const bool yFirst = receiptFlag(y, "chosen") || idOfReceipt(y).startsWith(QLatin1String(kEarlierPrefix));
        if (xFirst != yFirst)
            return xFirst;
        // The timestamps are fixed-width with the year first, so comparing them as text orders
        // them by time.
        const QString tx = x.value(QStringLiteral("received_at")).toString();
        const QString ty = y.value(QStringLiteral("received_at")).toString();
        if (tx != ty)
            return tx < ty;
        return idOfReceipt(x) < idOfReceipt(y);
    });

    QVariantList settled;
    for (qsizetype index : std::as_const(order)) {
        QVariantMap receipt = receipts.at(index).toMap();
        bool met = false;
        bool keeps = false;
        QVariantList lines;
        for (const QVariant& v : receipt.value(QStringLiteral("lines")).toList()) {
            QVariantMap line = v.toMap();
            // line_no counts from 1. A missing one reads as 0 and gives place -1, which matches no
            // line, so nothing of it is kept.
            const int place = line.value(QStringLiteral("line_no")).toInt() - 1;
            const bool known = place >= 0 && place < left.size();
            for (int k = 0; k < 3; ++k) {
                const double made = line.value(QLatin1String(kReceiptMadeKeys[k])).toDouble();
                double kept = 0.0;
                if (known && receiptQtyValid(made)) {
                    // With 10 sent, a first receipt of 8 good units leaves 2. A second one of 5
                    // good and 1 damaged then keeps 2 good and 0 damaged, and is listed as met.
                    kept = std::min(made, left[place]);
                    // What the tolerance lets through is kept whole.
                    if (made - kept <= kTolerance)
                        kept = made;
                    // Rounding a kept quantity up to the made one can overshoot the pending amount
                    // by up to the tolerance, hence the floor at zero.
                    left[place] = std::max(0.0, left[place] - kept);
                }
                // The validity test is needed beside the difference: comparisons with NaN are
                // false, and a negative quantity never exceeds what was kept.
                if (made - kept > kTolerance || !receiptQtyValid(made))
                    met = true;
                // Only a known line can have kept something, so place is a valid index here.
                if (kept > 0) {
                    keeps = true;
                    LineTotals& t = out.lines[place];
                    (k == 0 ? t.received : k == 1 ? t.damaged : t.shortage) += kept;
                }
                line.insert(QLatin1String(kReceiptKeptKeys[k]), kept);
            }
            lines << line;
        }
        receipt.insert(QStringLiteral("lines"), lines);
        if (met)
            out.met << idOfReceipt(receipt);
        if (keeps) {
            out.anyKept = true;
            const QString at = receipt.value(QStringLiteral("received_at")).toString();
            if (at > out.lastReceivedAt)
                out.lastReceivedAt = at;
        }
        settled << receipt;
    }
    // A transfer with no lines is not complete; without this start value the loop below would have
    // nothing to disprove it. With 10 sent, 7 received, 2 damaged and 1 short make the line
    // complete.
    out.complete = !sent.isEmpty();
    for (qsizetype i = 0; i < sent.size(); ++i) {
        const LineTotals& t = out.lines.at(i);
        if (t.received + t.damaged + t.shortage < sent.at(i) - kTolerance)
            out.complete = false;
    }
    out.receipts = receiptsById(settled);
    return out;
}

QVariantList merge(const QVariantList& ours, const QVariantList& theirs)
{
    // Starting from our copy means that, for a receipt both hold, every field not handled below
    // stays as ours, the made quantities included.
    QVariantList out = ours;
    for (const QVariant& v : theirs) {
        const QVariantMap their = v.toMap();
        const QString id = their.value(QStringLiteral("receipt_id")).toString();
        // Without an id it cannot be matched, and appending it would add one more copy at each
        // merge.
        if (id.isEmpty())
            continue;
        qsizetype at = -1;
        for (qsizetype i = 0; i < out.size() && at < 0; ++i) {
            if (idOfReceipt(out.at(i)) == id)
                at = i;
        }
        if (at < 0) {
            out << their;
            continue;
        }
        QVariantMap our = out.at(at).toMap();
        // A flag set in either copy stays set, so merging an older copy cannot undo a choice or a
        // closing.
        for (const char* key : {"chosen", "closed"})
            our.insert(QLatin1String(key), (receiptFlag(our, key) || receiptFlag(their, key)) ? 1 : 0);
        // The stock of a receipt is its device's to move: the copy that heard more of it wins.
        if (their.value(QStringLiteral("stock_rev")).toInt() > our.value(QStringLiteral("stock_rev")).toInt()) {
            // Only the revision and stocked_qty are taken over, matched by line_no. At equal
            // revisions our figures stand.
            our.insert(QStringLiteral("stock_rev"), their.value(QStringLiteral("stock_rev")).toInt());
            const QVariantList theirLines = their.value(QStringLiteral("lines")).toList();
            QVariantList lines = our.value(QStringLiteral("lines")).toList();
            for (QVariant& l : lines) {
                QVariantMap line = l.toMap();
                for (const QVariant& t : theirLines) {
                    const QVariantMap theirLine = t.toMap();
                    if (theirLine.value(QStringLiteral("line_no")).toInt() == line.value(QStringLiteral("line_no")).toInt())
                        line.insert(QStringLiteral("stocked_qty"), theirLine.value(QStringLiteral("stocked_qty")).toDouble());
                }
                l = line;
            }
            our.insert(QStringLiteral("lines"), lines);
        }
        out[at] = our;
    }
    return receiptsById(out);
}

// Applies the same test as settle(). A line without kept figures reads them as 0, so any made
// quantity above the tolerance counts as set aside.
bool isMet(const QVariantMap& receipt)
{
    for (const QVariant& v : receipt.value(QStringLiteral("lines")).toList()) {
        const QVariantMap line = v.toMap();
        for (int k = 0; k < 3; ++k) {
            const double made = line.value(QLatin1String(kReceiptMadeKeys[k])).toDouble();
            if (!receiptQtyValid(made) || made - line.value(QLatin1String(kReceiptKeptKeys[k])).toDouble() > kTolerance)
                return true;
        }
    }
    return false;
}

QString statusOf(const QString& status, const Settled& settled)
{
    if (!statusesOnTheWay().contains(status))
        return status;
    // Completeness is asked first because a complete transfer normally keeps something too. The
    // status can also step back, from "Received" to "PartiallyReceived", when the receipts no
    // longer cover what was sent.
    if (settled.complete)
        return QStringLiteral("Received");
    return settled.anyKept ? QStringLiteral("PartiallyReceived") : QStringLiteral("InTransit");
}

QJsonObject merged(const QJsonObject& held, const QJsonObject& written, bool mayChoose, const QString& writerDevice)
{
    const QString key = QLatin1String(kReceiptsKey);
    const QVariantList heldReceipts = held.value(key).toArray().toVariantList();
    QVariantList writtenReceipts = written.value(key).toArray().toVariantList();
    // With no receipts on either side the write passes through untouched; settling it would
    // overwrite its received, damaged and short figures with zeros.
    if (heldReceipts.isEmpty() && writtenReceipts.isEmpty())
        return written;
    for (QVariant& v : writtenReceipts) {
        QVariantMap receipt = v.toMap();
        // Stays empty when the held copy lacks this receipt; its flags then read as 0.
        QVariantMap before;
        for (const QVariant& h : heldReceipts) {
            if (idOfReceipt(h) == receipt.value(QStringLiteral("receipt_id")).toString())
                before = h.toMap();
        }
        // A choice or a closing is the owner's: one the server does not hold stays unmade.
        if (!mayChoose) {
            // Copying the held flags stops such a writer from clearing them as well as from
            // setting them.
            for (const char* flagKey : {"chosen", "closed"})
                receipt.insert(QLatin1String(flagKey), receiptFlag(before, flagKey) ? 1 : 0);
        }
        if (!writerDevice.isEmpty()) {
            if (before.isEmpty()) {
                // What came before receipts were kept is no device's.
                const bool earlier =
                    receipt.value(QStringLiteral("receipt_id")).toString().startsWith(QLatin1String(kEarlierPrefix));
                // The device_id sent in the write is replaced, so a new receipt cannot be put down
                // to another device.
                receipt.insert(QStringLiteral("device_id"), earlier ? QString() : writerDevice);
            } else if (before.value(QStringLiteral("device_id")).toString() != writerDevice) {
                // Only a receipt's own device says what it holds in stock for it.
                receipt.insert(QStringLiteral("stock_rev"), before.value(QStringLiteral("stock_rev")).toInt());
                receipt.insert(QStringLiteral("lines"), before.value(QStringLiteral("lines")));
            }
        }
        v = receipt;
    }
    QJsonObject out = written;
    QJsonArray lines = written.value(QStringLiteral("lines")).toArray();
    // A write that carries no lines still needs the sent quantities to settle against, so the held
    // lines stand in.
    if (lines.isEmpty())
        lines = held.value(QStringLiteral("lines")).toArray();
    QList<double> sent;
    for (const QJsonValue& l : std::as_const(lines))
        sent << l.toObject().value(QStringLiteral("qty")).toDouble();
    // The held receipts go in as ours, so the made quantities of a receipt both copies have come
    // from the held one. The result has one total per sent line, which the loop below relies on.
    const Settled s = settle(sent, merge(heldReceipts, writtenReceipts));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QJsonObject line = lines.at(i).toObject();
        line.insert(QStringLiteral("received_qty"), s.lines.at(i).received);
        line.insert(QStringLiteral("damaged_qty"), s.lines.at(i).damaged);
        line.insert(QStringLiteral("shortage_qty"), s.lines.at(i).shortage);
        lines[i] = line;
    }
    out.insert(QStringLiteral("lines"), lines);
    out.insert(key, QJsonArray::fromVariantList(s.receipts));
    // A copy made before the goods were received (or before the receipts reached its
    // device) does not take the transfer back on its way.
    QString status = written.value(QStringLiteral("status")).toString();
    if (!statusesOnTheWay().contains(status) && statusesOnTheWay().contains(held.value(QStringLiteral("status")).toString()))
        status = held.value(QStringLiteral("status")).toString();
    // A held on-the-way status only lets statusOf() work; the value written comes from the settled
    // receipts.
    out.insert(QStringLiteral("status"), statusOf(status, s));
    // When no receipt that keeps something has a time, received_at stays as written.
    if (!s.lastReceivedAt.isEmpty())
        out.insert(QStringLiteral("received_at"), s.lastReceivedAt);
    return out;
}

} // namespace TransferReceipts
