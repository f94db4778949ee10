#pragma once

// A document's money put to the cent where the document is made (Money::cents): each line's
// amount first, then the document's figures, each moved by what rounding its lines moved
// them, so that they add up as they did (the lines to the subtotal, the subtotal less the
// discount with the tax to the total), and each to the cent; a figure that stood at another
// (paid in full, the money posted with it) stands at it after. A unit's price keeps its
// places. Only a document made on this device is put to the cent: a pulled one keeps what
// it carries.

#include <QList>
#include <QVariantMap>

namespace DocumentCents {

// A sale or a purchase: the lines' "line_total"; the figures "subtotal", "discount", "tax",
// "total", "paid", "advance_applied" and "_cash_to_post" (the money posted with it).
void ofInvoice(QVariantMap& header, QList<QVariantMap>& lines);

// A sale or purchase return: the lines' "return_amount" and "tax_amount"; the figures
// "total_amount", "refund_amount", "due_adjust" and "store_credit".
void ofReturn(QVariantMap& header, QList<QVariantMap>& lines);

} // namespace DocumentCents
