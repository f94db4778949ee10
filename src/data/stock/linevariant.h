#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// Where a document's line took its stock from here, for what gives that stock back (a
// deletion, the owner's choice of a conflict): the size and colour, and the bin.
//
// A line carries its variant's id only as the device that made it numbers its variants: a
// pulled line names the size and colour (and the SKU it was sold under), and is stored here
// without an id of this device's. So the variant is found by what the line says, on this
// device's variants of the line's product.
namespace LineVariant {

// The variant of product `itemId` the line moved, 0 for plain stock:
//  - the line's own `variant_id`, when `idIsLocal` (a line stored here), it is of that
//    product, and of the size and colour the line names (when it names them);
//  - else the product's variant of the size and colour the line names, else of its SKU;
//  - else, for a product kept by size and colour and a line that names none of them, the one
//    variant of the product that the document's own movements here (`notes`) moved.
int of(const QSqlDatabase& db, int itemId, const QVariantMap& line, bool idIsLocal, const QStringList& notes = {});

// The product of the size and colour whose own SKU is `sku` (in any letter case), 0 when no
// variant has it.
int productOfSku(const QSqlDatabase& db, const QString& sku);

// The bin the document's stock of the product (the variant; 0: plain) lies in here: the
// warehouse of its first movement under one of `notes` in the branch, 0 when it has none.
int binOf(const QSqlDatabase& db, int itemId, int variantId, int branchId, const QStringList& notes);

} // namespace LineVariant
