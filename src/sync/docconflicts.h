#pragma once

#include "data/sync/editbases.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <functional>

class QSqlDatabase;

// Sales and purchases changed on two devices while they were apart. A push names the
// server's version each change was made from; the server refuses one made from an older
// copy as a conflict (a deletion that meets a change, a change that meets a deletion, two
// edits of the content). The refused device keeps both versions in the conflict store and
// brings itself to the state every device holds until the owner chooses: the server's copy
// of an edited document, or the document with every payment made on it when a deletion met
// a change, the deleting device putting back the stock and money its deletion took out.
// A document made here that lands on another document's record under the same number (a
// number given again, after a restore) is refused the same way ("taken"): the server's
// document stays, and this device enters its own again under its next number, with its
// stock and money, both listed in the entry; either choice then closes it.
// The conflict itself travels as a record of its own ("sync_conflicts"), one entry per
// meeting (see conflictentries.h), so every device lists it once, and so does the owner's
// choice, which the choosing device applies with its stock and money as a person's change;
// the server takes an entry only as the refused device's record of its refusal, and then
// only the choice, from who may choose.
//
// A return or a sale that met another device's record over the same goods (the last unit
// taken back twice, one serial unit sold twice), and a link of a part paid into no account
// that met another device's link of it into another account, are listed the same way
// (recordmeetings.h), and so are a salary slip paid on two devices apart (paymeetings.h) and a
// restaurant order paid on one device and cancelled on another (restaurantmeetings.h).
//
// A sale whose collections, made on two devices apart, come to more than its total is
// listed the same way (the overpayment is what the customer is owed): every device holding
// the same records lists it alike, as no device's own writes take more than the due, and
// its entry closes by itself on every device once the records no longer overpay it.
namespace DocConflicts {

inline constexpr char kRecordType[] = "sync_conflicts";

// The fields a pushed record of a document adds after its payload (`,"base_version":N,
// "figures_only":true`), or nothing when the server's copy was never seen here.
QByteArray pushFields(QSqlDatabase db, const QString& businessId, const QString& recordType, const QString& recordId,
                      const QString& operation);
// The server took the pushed writes of a page's documents, each at its version (0: it merged
// the figures and named no version); the sales' collections are weighed after the next pull.
// Written on whichever connection (and thread) writes the page's acknowledgements.
void noteAcknowledged(QSqlDatabase db, const QString& businessId, const QList<EditBases::Taken>& taken);
// A conflict the server answered for a pushed document; false when it is not one of a
// document's (the caller then parks the row as before).
bool takeRefusal(const QVariantMap& conflict, const QString& businessId);
// Whether this device's copy of the document would only restate figures other devices'
// records made (no edit or choice of it waits, and nothing of its money was made here since
// the server's version this device holds): such a copy decides nothing against a deletion.
bool onlyRestates(const QString& businessId, const QString& type, const QString& id);

// The pull: a copy of a document applied from the feed (its version is this device's from
// now on), and whether this device had deleted it (it then puts back what it took out once
// the pull is done); a copy made at another time than the deleted one is a new document
// under the number given again, which puts nothing back.
void notePulled(QSqlDatabase db, const QString& businessId, const QString& apiType, const QString& recordId,
                qint64 version, bool deleted, bool existedBefore, const QVariantMap& copy = {});
// Whether this device deleted the document and the deletion still waits to be sent: a copy
// of it pulled meanwhile stays out (the deletion meets it on the server, whose answer brings
// the copy back here if the deletion is refused), and moves none of what is noted of it.
bool deletionWaits(QSqlDatabase db, const QString& apiType, const QString& recordId);
// A conflict record another device sent.
bool applyShared(const QString& recordId, const QVariantMap& payload, bool deleted, QString* error);
// A record that moves a sale's money arrived (a posting, a settlement of its due, a return,
// the sale's own copy): the sale's collections are weighed after the pull.
void notePulledMoney(const QString& wireType, const QString& recordId, const QVariantMap& payload);
// After a pull, outside its guards (what is written here travels): deletions put back,
// sales overpaid by collections made apart listed, and those no longer overpaid closed.
// The work is done in slices, each in a transaction of its own, and `giveWay` (when given)
// runs between them (the event loop); when it answers false the rest waits for the next
// pull, and false is returned. Whatever the slices, every device holding the same records
// lists the same.
bool afterPull(const QString& businessId, const std::function<bool()>& giveWay = {});
// How many documents a deletion met by a change put back since the last call, at the
// refusal or after the pull: their stock and money go out in the same Sync Now, so no device
// holds a document come back without them. The count starts again.
int takePutBacksWritten();
// For tests and benchmarks: a slice of that work ends after `steps` steps (a read of a few
// hundred sales' figures, or a sale weighed) rather than by its time; 0 goes back to time.
// `salesPerRead` (when above 0): the sales whose figures one read takes.
void setWeighSliceSteps(int steps, int salesPerRead = 0);

// Whether the conflict is one of a document's (its resolution is ours, not the cloud write
// of ConflictManager).
bool isDocumentConflict(const QString& conflictId);
// The owner's choice: keepLocal keeps the side this device made (or holds). Applied here
// with its stock and money and sent to every device.
bool resolve(const QString& conflictId, bool keepLocal, QString* error);
// A sale's or a purchase's returns taken back as a person deletes them, each with its refund
// and stock, an exchange whole (its new sale and what it carried off the invoice): a choice
// that takes the document back takes them first. Inside the caller's transaction.
bool takeBackReturns(const QString& type, const QString& id, QString* error);

// One side of an open conflict in the user's words, for the conflicts list.
struct Side
{
    QString device;      // "This device", or the other device's name
    QString who;         // the person who made it, when known
    bool deleted = false;
    QString number;      // the invoice, or the return, this side is
    QStringList lines;   // "3 × Phone 1"
    QStringList serials; // the serial units its lines name
    double qty = 0.0;
    double total = 0.0;
    double paid = 0.0;
    double collected = 0.0; // an overpayment's collections on this side
    QString account;        // the account a link went into
    bool inForce = false;   // the side every device holds until the owner chooses
    QString enteredAs;      // a document whose number another holds: the number it was entered again under
};

struct Entry
{
    QString conflictId;
    QString recordType; // "sale" / "purchase", "payroll" for a salary slip (its number is its month), or
                        // "restaurant_order" for an order (its number is the order's; a side's first line
                        // is the sale that billed it, or why the other side cancelled it)
    QString recordId;
    QString reason;     // "edited", "deleted", "changed", "taken", "overpaid", "returned", "serial", "linked",
                        // "paid_twice", "paid_cancelled"
    double owed = 0.0;  // an overpayment: what the customer is owed
    QString createdAt;
    Side local;
    Side remote;
};

// The conflict as the list shows it; `valid` false for a conflict of another kind.
Entry describe(const QVariantMap& conflictRow, bool* valid);

} // namespace DocConflicts
