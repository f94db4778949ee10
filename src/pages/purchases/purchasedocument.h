#pragma once

#include <QImage>
#include <QList>
#include <QString>
#include <QVariantMap>

// The printable document of a saved purchase and the pictures on it.
namespace PurchaseDocument {

// A 21 x 21 module square drawn from the MD5 of `text`, `size` px wide: the same text
// always gives the same picture. A visual check mark, not a code a reader can decode.
QImage makeSimpleQrImage(const QString& text, int size);

// The stored lines merged per item, in order of first appearance: quantities, totals and
// bonuses summed, serials joined with ", ".
QList<QVariantMap> groupLines(const QList<QVariantMap>& lines);

// The purchase's page for the paper its saved settings choose (80 or 58 mm roll, the
// classic or the modern A4 page); empty when the purchase cannot be read. `thermalWidth`
// is set to the roll width, or 0 for A4.
QString documentHtml(const QString& pid, int* thermalWidth = nullptr);

} // namespace PurchaseDocument
