#pragma once

#include <QString>

// The names of the links of a document's part paid into no account ("Link Account"), the same
// from the same facts on every device and on the server. Each link takes a place among the
// document's links, named by how many were made before it; its posting names the place
// (`link_of`) and the record that takes its amount back from no account is named by the place
// and the amount, so two devices that link the same amount at the same place write one record.
// A device of the last release named neither: its posting names no place, and its record is
// named by the count alone ("unp-" and the hexadecimal of "<document>|linked|<count>").
namespace LinkPlaces {

// The field (and column) of a posting that names the link's place.
inline constexpr char kLinkOf[] = "link_of";
// What the server names of the record an earlier release's link wrote, on the posting it gave
// a place to (a link of this release's writes the record its place and amount name).
inline constexpr char kLinkRecord[] = "link_record";

// `documentType` "sale" or "purchase"; `before` the links of the document made before it.
QString place(const QString& documentType, const QString& documentId, int before);
// The record taking `amount` back from no account at the place.
QString takeBackRecord(const QString& place, double amount);
// The record giving `amount` back to no account after the server refused the link at the
// place (the link met another of the same part).
QString refusedRecord(const QString& place, double amount);
// The record an earlier release's link wrote: named by the links made before it alone.
QString lastReleaseRecord(const QString& documentId, int before);
// The record giving an earlier release's link back to no account, the server having taken
// the link back (it met another of the same part): named by that link's own record.
QString lastReleaseGiveBack(const QString& linkRecord);
// An amount to the cent, as the names above write it.
QString cents(double amount);

} // namespace LinkPlaces
