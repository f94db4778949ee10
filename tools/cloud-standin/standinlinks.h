#pragma once

// Links of a sale's (a purchase's) part paid into no account ("Link Account"), each a posting
// under the document's number naming its place among the document's links (`link_of`,
// core/linkplaces.h). The server takes a link only while it fits: a link at a place another
// live link holds, or one that with the links of the part another device made comes to more
// than the document took into no account, meets the links it holds of that part. The device of this release whose link met them is
// refused ("linked") and sets its links of the meeting aside itself; every link on each side
// is named on the meeting's entry.
//
// A device of the last release named no place and reads no such refusal: its link (a posting
// of Link Account's own description) is given the place it took there, and one that meets the
// links the server holds is taken and taken back by the server for it, as a device of this
// release takes its own back: the posting published deleted, its amount given back to no
// account by a record of its own, and the meeting listed by an entry the server writes.

#include "standinmeetings.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace Standin {

class Store;

namespace Links {

// What a page names of the records an earlier release's links wrote ("unp-…" of
// "<document>|linked|<count>"), document by document in the page's order: the place each of
// those links took on its device.
struct PageRefusal
{
    QString conflictId;
    QString device;
    QJsonObject written;
    QJsonArray held;
    bool same = false;
    bool serverTakesBack = false;
};
struct PageRecords
{
    QHash<QString, QList<int>> placesByDocument;
    QList<PageRefusal> refused; // the page's links refused, in order
};
void notePageRecord(PageRecords* page, const QString& recordType, const QJsonObject& payload);

// Whether a posting's compact JSON may be a link at all (names a place, or Link Account's own
// description): most postings are not read again for it.
bool mayLink(const QString& json);

struct Weighed
{
    bool link = false;        // a link of a part
    bool lastRelease = false; // sent by a device of the last release: the server named its place
    QString place;
    QString documentType;     // "sales" or "purchases"
    QString document;
    QJsonObject written;      // as it is stored (an earlier release's named with its place)
    QJsonArray held;          // the live links of the part it met (their payloads), oldest first
    QJsonObject met;          // the one it met at its place, else the newest (payload, version, ...)
    bool meets = false;
    bool same = false;        // at its place a link of the same amount into the same account stands
    bool takenBackBefore = false; // an earlier release's link the server took back already (`met`)
};

// A posting from `device` the server does not hold live yet, weighed against the links it holds
// of the part.
Weighed weigh(Store& store, qint64 businessId, const QString& device, const QString& postingId,
              const QJsonObject& written, PageRecords* page);

// An earlier release's link that met the links of its part, taken back for its device: the
// posting stored deleted, published as the server's, with the record that gives its amount
// back to no account, the refusal noted under `conflictId` for the entry the page ends with.
// `version` moves on by each record written; the posting's own version is returned in
// `postingVersion`.
bool takeBackForDevice(Store& store, qint64 businessId, const QString& postingId, const Weighed& weighed,
                       const QString& stamp, qint64* version, qint64* postingVersion);

// At the end of a page: each link meeting's entry names every link of the refused side (the
// refusing device's links of the part refused in the page, but one the same as the link at
// its place) and of the side in force; the refusals' answers carry them (`pieces`,
// `set_aside_pieces`), and an entry is written for an earlier release's device, which writes
// none. `version` moves on by each entry written.
bool finishPage(Store& store, qint64 businessId, PageRecords* page, QJsonArray* conflicts, const QString& stamp,
                qint64* version);

// The id of the meeting a refused link of `device` is listed under: one entry for the device's
// links of the part refused against the same links, unless that entry was written already.
QString meetingOf(Store& store, qint64 businessId, const QString& device, const QString& postingId,
                  const Weighed& weighed, qint64 userId, bool serverTakesBack, PageRecords* page);

} // namespace Links
} // namespace Standin
