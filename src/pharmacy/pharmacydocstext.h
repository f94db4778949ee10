#pragma once

#include <QImage>
#include <QSqlDatabase>
#include <QString>

// The small text and picture helpers the pharmacy document builders and renderers share.
// None of them reports an error: a failure gives a defined text (empty, the default, or the
// stored value back).
namespace Pharmacy::Docs::Text {

// HTML text with & < > " and ' escaped, so it is safe in text and can never end an
// attribute.
QString esc(const QString& s);
// The shop setting for the current branch, `def` when it is missing or blank; a set value
// comes back as stored (not trimmed).
QString setting(QSqlDatabase db, const QString& key, const QString& def);
// Fixed notation with exactly `dec` decimals, no grouping.
QString num(double v, int dec);
// A quantity as stored: up to three decimals, trailing zeros dropped (2, 0.5, 0.335).
QString qtyText(double v);
// The currency text, a blank and the amount with two decimals.
QString money(const QString& currency, double v);
// The picture as a PNG data URI; empty for a null image.
QString dataUri(const QImage& img);
// The image file shrunk to fit maxSide x maxSide as a data URI; empty without a readable image.
QString logoUri(const QString& path, int maxSide);
// A Code 39 picture of `text` (upper-cased) with the text under the bars; empty when the
// text is blank or holds a character Code 39 cannot draw.
QString barcodeUri(const QString& text, int width, int height);

// English words: 0 to 999 ("" for 0), then any whole number with crore / lakh / thousand.
QString below1000(int n);
QString wholeWords(qint64 n);
// The amount with its currency's units, upper case ("ONE HUNDRED ONE TAKA ONLY"); the
// sign is dropped.
QString amountWords(double v, const QString& currency);

// The date ("dd/MM/yyyy", `date` true) or the time ("hh:mm:ss AP", empty for a date alone)
// of a stored date and time; the stored text unchanged when it cannot be read.
QString partsOf(const QString& iso, bool date);
// An expiry as "MMM yyyy"; the first ten characters unchanged when not a date.
QString shortExpiry(const QString& iso);

} // namespace Pharmacy::Docs::Text
