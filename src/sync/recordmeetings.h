#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

// Two devices that, while apart, each wrote a record over the same goods: both took back the
// last unit of a sale ("returned"), or both sold one serial unit on an invoice of their own
// ("serial"); or over the same money: both linked the part of a sale or a purchase paid into
// no account ("linked", data/money/linkedparts.h: two links of one account and amount are
// one, and the refused one is only taken out). The server takes the first and refuses the
// other as a conflict of the document;
// the refused device takes its record back here with its stock and money (by records that
// travel, so every device holds what the record taken first makes), keeps it whole in the
// meeting's entry with the money it held, and sends the entry (conflictentries.h). The
// owner's choice of the record set aside takes the one in force back, with its refund or
// payment and its stock, and makes the other again as it was, on whichever device it is made.
namespace RecordMeetings {

bool isMeetingReason(const QString& reason);

// A conflict the server answered for a pushed return or sale of one of these reasons; false
// when it could not be taken (the caller then parks the row as before).
bool takeRefusal(const QVariantMap& conflict, const QString& businessId);

// The owner keeps the side set aside: the record in force is taken back on this device and
// the one set aside is made again, both as a person's changes that travel. `inForce` and
// `setAside` are the entry's sides ({"copy", "postings", ...}).
bool keepSetAside(const QString& reason, const QString& saleId, const QVariantMap& inForce, const QVariantMap& setAside,
                  QString* error);

// A side's copy made again on this device: its lines naming this device's products (by SKU,
// else by the name the lines of `saleId` here give it), local numbers of the other device
// dropped; empty with the reason when a product is not here. Its header without what only
// its stored record held (its figures, its branch, its mark).
QList<QVariantMap> linesHere(const QVariantMap& copy, const QString& saleId, QString* err);
QVariantMap headerOf(QVariantMap copy);

} // namespace RecordMeetings
