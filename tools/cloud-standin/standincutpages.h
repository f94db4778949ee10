#pragma once

// A push page the server writes document by document: a sale, a purchase or a return with the
// stock movements, postings and due settlements the same page sends of it (a deletion's
// give-back movements and the deletions of its postings too), and a customer's or supplier's
// payment with the settlements it puts on her invoices and the posting of its money, is one
// unit, written whole or not at all, and the page is written in its order. A link lost in the middle of a page keeps
// what was written before the first unit it cut: that unit and all after it leave nothing on
// the server, and go again with the page. So no device ever pulls a document without what it
// moved, a movement or a posting without its document, nor a record the page sends after
// them (an account's balance that holds their money) without them.

#include <QJsonArray>

namespace Standin {

class Store;

namespace DocumentWork {
class Page;
}

namespace CutPages {

// How many of the page's records were written when the link is lost after the first `after` of
// them were weighed: the longest start of the page among those that holds each of its units
// whole. `page` tells which document each record is the work of; the store, whose a deletion
// in the page is where its record names too little.
int writtenBefore(Store& store, qint64 businessId, const QJsonArray& records, const DocumentWork::Page& page, int after);

} // namespace CutPages
} // namespace Standin
