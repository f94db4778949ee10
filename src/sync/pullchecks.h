#pragma once

#include "core/figurelimits.h"

#include <QString>
#include <QVariantMap>

// What a pulled record must meet before any applier writes it: figures within the bounds a
// local write meets, the business it names being this one, a size within the server's own
// cap. Each check returns why the record is refused, or an empty text when it may be
// applied; a refused record is parked with that text, never applied.
namespace PullChecks {

// The server keeps at most this much of one record (its payload as compact JSON); anything
// larger did not come from a server that works as it should.
inline constexpr qsizetype kLargestRecordBytes = 1024 * 1024;

// The largest amount of money one pulled figure may carry: the largest any local form or
// plan takes. Account balances are kept as sums of whole millionths in 64-bit integers
// (about 9.2e12 at most), so a posting is also refused where it would carry its account's
// kept sum past kLargestKeptSum.
inline constexpr double kLargestAmount = FigureLimits::kLargestAmount;
// The largest sum a kept balance holds, in money.
inline constexpr double kLargestKeptSum = 9.2e12;

// Every amount, quantity, price and rate in the row and in its nested lines: a number (a
// text only where it reads whole as one; null and an empty text are no figure), finite,
// within the money range the kept sums hold (quantities within the quantity range), and not
// below zero where the record type never allows it; every field named as a whole-number
// column of the local tables (a count, a sequence, a version): a whole number within that
// column's range. The sums a copy of a sale or a purchase gives of its figures' records
// (`figures_*`) are money of either sign, `figures_records` a count. `typeKey` is the local
// record type.
QString figureRefusal(const QString& typeKey, const QVariantMap& row);

// The reason a pulled record is refused for what it is (`why`, in the words of the check:
// "it names no sale or purchase"), as the pull keeps it.
QString recordRefusal(const QString& typeKey, const QString& recordId, const QString& why);
// True for the reasons of a record refused for what it is: its figures, its business, its
// size, what recordRefusal names. Such a record is not tried again at every pull (the same
// program refuses it again); it is tried again by another program version, and a new copy
// of it from the cloud is applied as any record is.
bool isRefusal(const QString& reason);

// The row's own `business_id`, when it carries one, must be `businessId`.
QString businessRefusal(const QVariantMap& row, const QString& businessId);

// A record is found here by the id it travels under: a payload naming another under the
// field its type is found by (a movement's or a posting's `firestore_id`, a sale's
// `sale_id`, a settlement's `sync_uid`, ...) would rewrite that other record. `typeKey` is
// the record type as it travels.
QString identityRefusal(const QString& typeKey, const QString& recordId, const QVariantMap& payload);

// The refusal of a payload larger than the server keeps (measured as the server does);
// `*bytes`, when not null, is set to its size when refused (else to at most the limit).
QString sizeRefusal(const QVariantMap& payload, qsizetype* bytes = nullptr);
// The reason given for a record of `bytes` bytes over the cap.
QString sizeRefusalText(qint64 bytes);

// Keeps a pulled row of `recordType` that must not be applied with its reason, where the
// pull keeps records it cannot apply (the user sees them there; another program version
// tries again). Lives beside that store, in the pull run.
bool parkRefused(const QString& recordType, const QVariantMap& row, const QString& businessId,
                 const QString& reason);
// As parkRefused for a row over the size cap: only its identity and size are kept.
bool parkOversize(const QString& recordType, const QVariantMap& row, const QString& businessId, qint64 bytes);

} // namespace PullChecks
