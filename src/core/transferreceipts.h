#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

// The receipts of a branch transfer. Each receipt is a record of its own inside the transfer,
// named by an id given where it was made, so two devices that received the same goods before
// they synced each keep theirs: the transfer's copies are merged by receipt, never one copy
// over the other. What a transfer holds as received, damaged and short is then worked out
// from the receipts present, by one rule on every device and on the server, in whatever order
// the copies arrive:
//
// - receipts are taken in order: the owner's choice first, then by the time they were made,
//   then by their ids;
// - each takes of every line what is still pending on it (good units first, then damaged,
//   then short); what no longer fits is set aside, so what a line keeps never exceeds what
//   was sent;
// - a receipt with a part set aside met another made apart: the meeting is listed on every
//   device that holds the transfer until the owner closes it (keeping what stands) or
//   chooses the receipt set aside (which then goes first).
//
// The device a receipt was made on brings the stock in line with what its receipt keeps:
// it took the good units into stock when it received them, takes back a part set aside and
// puts back a part that stands again, and says so on the receipt (stocked_qty, stock_rev),
// so no other device moves that stock and the later word of that device wins.
//
// Wire form of a receipt: receipt_id, received_at ("yyyy-MM-dd HH:mm:ss"), device_id,
// received_by, chosen and closed (0 or 1), stock_rev (how often its device moved its stock)
// and lines: line_no (the line's place on the transfer, from 1), received_qty, damaged_qty,
// shortage_qty (as received), stocked_qty (good units its device holds in stock for it) and
// kept_received, kept_damaged, kept_shortage (what the rule keeps of it).
namespace TransferReceipts {

inline constexpr double kTolerance = 1e-9;
inline constexpr char kReceiptsKey[] = "receipts";
// What a transfer received before its receipts were kept travels as one receipt of this id
// prefix (and its number): every device makes it alike, and it goes first, as the owner's
// choice does.
inline constexpr char kEarlierPrefix[] = "earlier-";

struct LineTotals
{
    double received = 0;
    double damaged = 0;
    double shortage = 0;
};

struct Settled
{
    QVariantList receipts;   // every receipt, its lines' kept quantities filled in, by id
    QList<LineTotals> lines; // what each line keeps, in line order
    bool anyKept = false;    // some quantity of some line stands
    bool complete = false;   // every line is received, damaged or short in full
    QString lastReceivedAt;  // the latest receipt that keeps something
    QStringList met;         // the receipts a part of which was set aside
};

// `sent`: the quantity sent on each line, in line order.
Settled settle(const QList<double>& sent, const QVariantList& receipts);

// The receipts of both copies by their ids: one both hold keeps what it was received with,
// the owner's choice and closing as either copy has them, and the stock its device moved as
// the copy with the later word of that device says.
QVariantList merge(const QVariantList& ours, const QVariantList& theirs);

// Whether any part of the receipt was set aside (it met another receipt).
bool isMet(const QVariantMap& receipt);

// The status the receipts give a transfer on its way ("InTransit", "PartiallyReceived",
// "Received"); any other status stays as it is.
QString statusOf(const QString& status, const Settled& settled);

// The copy the server keeps of a transfer written over the one it holds (`held` empty when
// it holds none): the write with both copies' receipts, its lines' figures and its status
// from what they keep. `mayChoose`: the writer may make the owner's choice; otherwise a
// choice or a closing the held copy does not have is not taken from the write.
// `writerDevice` (when given): the device that wrote it. A receipt the server does not hold
// yet is that device's; the stock of another device's receipt stays as the server holds it.
QJsonObject merged(const QJsonObject& held, const QJsonObject& written, bool mayChoose,
                   const QString& writerDevice = QString());

} // namespace TransferReceipts
