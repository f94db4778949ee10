#pragma once

// A push page the server writes document by document: a sale, a purchase or a return with the
// stock movements, postings and due settlements the same page sends of it (a deletion's
// give-back movements and the deletions of its postings too) is one unit, written whole or
// not at all. A link lost in the middle of a page keeps the units written before it, whole;
// a unit it cut leaves nothing on the server, and goes again with the page. So no device ever
// pulls a document without what it moved, nor a movement or a posting without its document.

#include <QJsonArray>
#include <QSet>

namespace Standin::CutPages {

// The places of the page's records kept when the link is lost after the first `after` of them
// were weighed: each of those whose unit has no record beyond them.
QSet<int> keptBefore(const QJsonArray& records, int after);

} // namespace Standin::CutPages
