#include "standincutpages.h"

#include "standindocumentwork.h"

#include "core/recordrights.h"

#include <QJsonObject>
#include <QString>

namespace Standin::CutPages {
namespace {

// The place of the document whose unit the record at `i` belongs to (its own place for a
// document); -1 for a record that stands alone.
int unitOf(const QJsonArray& records, const DocumentWork::Page& page, int i)
{
    const QJsonObject rec = records.at(i).toObject();
    const QString type = RecordRights::canonicalType(rec.value(QStringLiteral("record_type")).toString());
    if (const DocumentWork::Page::Document* own = page.find(type, rec.value(QStringLiteral("record_id")).toString()))
        return own->index;
    if (const int of = page.documentOf(i); of >= 0)
        return of;
    // A posting taken out with its document's deletion names the document it went with.
    const QJsonObject payload = rec.value(QStringLiteral("payload")).toObject();
    const QString with = payload.value(QStringLiteral("deleted_with_document")).toString().trimmed();
    if (type == QLatin1String("account_transactions") && !with.isEmpty()) {
        const bool purchase = payload.value(QStringLiteral("deleted_with_type")).toString() == QLatin1String("purchase");
        if (const DocumentWork::Page::Document* d =
                page.find(purchase ? QStringLiteral("purchases") : QStringLiteral("sales"), with))
            return d->index;
    }
    return -1;
}

} // namespace

int writtenBefore(const QJsonArray& records, const DocumentWork::Page& page, int after)
{
    QList<int> units;
    units.reserve(records.size());
    QHash<int, int> lastOf; // each unit's last place in the page
    for (int i = 0; i < records.size(); ++i) {
        const int unit = unitOf(records, page, i);
        units.append(unit);
        if (unit >= 0)
            lastOf[unit] = qMax(lastOf.value(unit, -1), i);
    }
    // The page is written in its order, each unit once its last record is weighed: what was
    // written is the longest start of the page, within the first `after`, that holds each of
    // its units whole (a record after an unfinished unit, an account's figure that holds its
    // postings, waits for it).
    const int weighed = qMin(after, int(records.size()));
    int written = 0;
    int reach = -1; // the last place the units begun so far end at
    for (int i = 0; i < weighed; ++i) {
        reach = qMax(reach, units.at(i) < 0 ? i : lastOf.value(units.at(i)));
        if (reach <= i)
            written = i + 1;
    }
    return written;
}

} // namespace Standin::CutPages
