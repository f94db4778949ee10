#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

// The receipts of the transfers this device holds (core/transferreceipts.h has the rule), in
// `stock_transfer_receipts`: one row a line of each receipt. Whatever writes them (a receipt
// made here, a transfer pulled from another device, the owner's choice) stores the whole set
// through store(), which settles it and writes what the lines hold received, damaged and
// short, the transfer's status and the day of its latest receipt from it, and lists or closes
// the transfer's meetings. Every write runs in the caller's transaction.
//
// A meeting (two receipts made apart that together exceed what was sent) is an entry of the
// conflict store that is not sent: every device holding the transfer lists it alike from the
// receipts, and closes it when the owner's choice reaches it with the transfer.
namespace TransferReceiptBook {

inline constexpr char kMeetingReason[] = "received";
inline constexpr char kRecordType[] = "stock_transfers";

struct Line
{
    int id = 0;
    int itemId = 0;
    int variantId = 0;
    double qty = 0;
    double received = 0;
    double damaged = 0;
    double shortage = 0;
    QString name;
};

// The transfer's lines in line order.
QList<Line> linesOf(QSqlDatabase db, int transferId);

// The receipts held of the transfer as they travel (each line with its product's SKU); empty
// for a transfer received before receipts were kept.
QVariantList read(QSqlDatabase db, int transferId);

// What a transfer received before receipts were kept holds on its lines, as one receipt that
// every device makes alike and that stands first; `receipts` unchanged when it has its
// receipts already or nothing was received.
QVariantList withEarlierFigures(QSqlDatabase db, int transferId, const QVariantList& receipts);

// Settles `receipts` and stores them with what they keep, in the caller's transaction; false
// with the reason in `error`.
bool store(QSqlDatabase db, int transferId, const QVariantList& receipts, QString* error);

// A short sum of the transfer's receipts that changes whenever one is added, chosen, closed
// or has its stock moved: empty when it has none.
QString fingerprintSql(const QString& transferIdExpr);

// This device, as its receipts name it.
QString thisDevice();

// The meetings of receipts, as the conflicts list shows and resolves them.
bool isMeeting(const QString& conflictId);
// `keepSetAside`: the receipt set aside goes first from now on (what it displaces is set
// aside instead); otherwise what stands is kept. The meeting closes everywhere either way.
// The owner's choice (who may change the shop's settings); applied here and sent with the
// transfer.
bool resolve(const QString& conflictId, bool keepSetAside, QString* error);

struct MeetingLine
{
    QString name;
    double received = 0;
    double damaged = 0;
    double shortage = 0;
};

struct Meeting
{
    QString transferNo;
    QList<MeetingLine> setAside; // what was set aside of the receipt
    QString setAsideBy;          // who made that receipt
    bool setAsideHere = false;   // made on this device
    QList<MeetingLine> standing; // what the receipts it met keep
    QString standingBy;
    QString createdAt;
};
// The meeting as the list shows it; false for a conflict of another kind.
bool describe(const QVariantMap& conflictRow, Meeting* out);

} // namespace TransferReceiptBook
