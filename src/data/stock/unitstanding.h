#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

// What a serial-numbered unit's register row says of it (sold to which sale, or in stock) is
// made from the sales and returns this device holds, not moved by each record that arrives:
// a unit sold on two devices apart meets two sales of it, one put back, one deleted, a
// return of one pulled late, in whatever order the devices sync, and every device must end
// reading the sale that still holds it.
namespace UnitStanding {

// Settles each of the item's `serials` (as any document line spells them) from the records
// present, in the caller's transaction: the unit is sold to the sale that holds it (a sale
// on file naming it whose returns did not bring it back; the one the row names already when
// that sale still holds it, else the earliest), or, when no sale holds it, a unit the row
// has as sold comes back in stock, provided the sale it names is one of `touched` (the
// documents whose arrival, put-back or take-back touches the unit here) or is on file:
// a unit sold by a sale this device was never sent keeps its row. Statuses other documents
// give (reserved for an order, gone back to the supplier, with a repair) are left as they
// are when no sale holds the unit. Costs the lines and returns of the sale the row names and
// of the `touched` ones; only a unit that would come back in stock reads, besides, the item's
// lines whose text contains its number (a unit sold twice apart is still the other sale's).
//
// An RMA case speaks first (data/repairs/rmaunits.h, its record on file or, where this
// device is not sent cases, its movements): a unit it holds away (in the shop for repair, at
// the supplier, replaced by him, written off) reads so whatever sale names it; one it let go
// of reads as where it went: back to the supplier by a purchase return on file ("Supplier
// Return"), to a sale that holds it, else as the case left it ("In Stock", or sold where it
// handed the unit over). A unit the case took from its sale's customer into stock is no
// longer that sale's.
bool settle(const QSqlDatabase& db, int itemId, const QStringList& serials, const QStringList& touched, QString* err);

// The units a document line's text names (separated by a comma, a semicolon or a line break).
QStringList unitsNamed(const QString& text);

// Whether `sale` is on file and holds the unit: a line of the item names it and no return of
// that sale brought it back. Costs the sale's lines and returns. False with the reason when
// they could not be read.
bool holds(const QSqlDatabase& db, int itemId, const QString& serial, const QString& sale, bool* held, QString* err);

// The earliest sale on file, other than `besides`, that holds the unit, or none. Reads the
// item's lines whose text contains the number: for the rare unit sold twice apart.
bool otherHolder(const QSqlDatabase& db, int itemId, const QString& serial, const QStringList& besides, QString* sale,
                 QString* err);

} // namespace UnitStanding
