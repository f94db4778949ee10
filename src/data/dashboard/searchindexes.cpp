#include "data/dashboard/searchindexes.h"

#include "data/catalogue/itemsearchindex.h"
#include "data/schema/keptafteropen.h"
#include "data/schema/trigramindex.h"

namespace DashboardSearch {

bool ensureIndexes(QSqlDatabase& db)
{
    bool ok = TrigramIndex::ensure(db, "items_search", "items", {"name", "sku", "item_code", "model"});
    ok = TrigramIndex::ensure(db, "item_serials_search", "item_serials", {"serial_no"}) && ok;
    ok = TrigramIndex::ensure(db, "jobsheets_search", "jobsheets", {"job_id", "problem", "status"}) && ok;
    ok = TrigramIndex::ensure(db, "devices_search", "devices", {"device_id", "brand", "model", "serial_number", "imei"})
        && ok;
    // The barcodes' and variants' indexes of a large catalogue are filled after the window
    // shows.
    if (!ItemSearchIndex::ensureAtOpen(db))
        KeptAfterOpen::instance().request(KeptAfterOpen::SearchIndexes);
    return ok;
}

} // namespace DashboardSearch
