#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// The shop device as a device of the last release (`shopdevice <url> <folder> --last-release
// <name>`): it writes and sends what that release wrote of deletions, links and codes, read off
// the release's code in the history (the commits before the pass that named links' places and
// codes' marks and moved the put-back of a deletion):
//   - on the wire, through a filter of its own between the program and the server: no key of
//     its own at registration, no place (`link_of`) on a link's posting, no mark (`creates`) on
//     a customer, supplier, product, job sheet or device it makes, a posting's deletion
//     record naming no document, a sale's lines carrying no cost but those sold from
//     medicine batches, and a record of a shop of one branch naming its branch by its number
//     alone, not its code (each of those this release added); and a code met under
//     another record read as a conflict kept for review, as that release read it;
//   - a link ("link") made as that release's Link Account made it: the posting under the
//     document's number, and the record taking the part out of no account named by the links
//     made before it alone;
//   - a deletion met by a change made apart: the device whose change met it never puts back;
//     the deleting device puts back what its deletion took out once the document comes back
//     with its meeting listed, by movements of its own ("SALE_CONFLICT <id>") under new
//     identities, its postings posted again and its settlements counted again. This release's
//     own put-back is kept away from this device's meetings around each Sync Now.
//   - a deletion's give-back and a repayment's reversal under a random identity, as that release
//     named them (this one names them by what they undo): drawn again before each Sync Now for
//     those not sent yet.
//   - a document's paid never below nothing by its returns: their refunds counted only up to
//     what it was paid (`paid` = what it was paid − its returns' refunds, up to that), stored so
//     before each command and sent so; and a returned unit offered at its price on the sale,
//     before the discounts (the return command), its refund up to that.
//   - its file holds none of this release's once-only steps at open that put such figures right
//     (a restart without `--last-release` is the device upgraded).
namespace LastRelease {

// Whether the program runs as the last release; set from the command line.
bool active();
void setActive(bool on);

// The address the program talks to: the filter's, passing everything on to `standinUrl` as
// the last release would have sent it.
QString startWire(const QString& standinUrl);

// The commands that differ: "link" (into `till`, or the account it names), and a Sync Now
// around `sync`; after "deletesale" of `id`, what the release kept of it. `handle` answers the
// command and returns true when it is one.
bool handle(const QStringList& words, int till);
void syncAround(const std::function<void()>& sync);
// Every sale's and purchase's paid stored as that release made it, and the file as that
// release leaves it: none of this release's once-only steps marked.
void storeFigures();
// What that release's return page offered a unit of the sale's product at: its price on the
// sale, before the discounts.
double returnedUnitPrice(const QString& saleId, int item);
void afterDeletion(const QString& type, const QString& id);

} // namespace LastRelease
