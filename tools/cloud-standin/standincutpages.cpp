#include "standincutpages.h"

#include "core/recordrights.h"

#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace Standin::CutPages {
namespace {

bool isUnitDocument(const QString& canonical)
{
    static const QStringList documents = {QStringLiteral("sales"),          QStringLiteral("purchases"),
                                          QStringLiteral("sale_returns"),   QStringLiteral("purchase_returns"),
                                          QStringLiteral("sale_orders"),    QStringLiteral("purchase_orders")};
    return documents.contains(canonical);
}

QString textField(const QJsonObject& payload, const char* key)
{
    return payload.value(QLatin1String(key)).toVariant().toString().trimmed();
}

// The page's document a posting's reference names: the document itself, or one of its numbers
// followed by a hyphen or a dot (a collection's "<sale>-DUE-<n>"), the longest that fits.
QString documentOfReference(const QString& reference, const QStringList& documents)
{
    QString best;
    for (const QString& id : documents) {
        if (id.size() <= best.size())
            continue;
        if (reference == id
            || (reference.startsWith(id)
                && (reference.at(id.size()) == QLatin1Char('-') || reference.at(id.size()) == QLatin1Char('.'))))
            best = id;
    }
    return best.isEmpty() ? reference : best;
}

// The document whose unit the record belongs to; empty for a record that stands alone.
QString unitOf(const QString& canonical, const QString& id, const QJsonObject& payload, const QStringList& documents)
{
    if (isUnitDocument(canonical))
        return id;
    if (canonical == QLatin1String("stock_movements"))
        return RecordRights::movementDocument(payload).id;
    if (canonical == QLatin1String("account_transactions")) {
        const QString with = textField(payload, "deleted_with_document");
        if (!with.isEmpty())
            return with;
        const QString reference = textField(payload, "reference");
        return reference.isEmpty() ? QString() : documentOfReference(reference, documents);
    }
    if (canonical == QLatin1String("due_settlements"))
        return textField(payload, "document_id");
    return {};
}

} // namespace

int writtenBefore(const QJsonArray& records, int after)
{
    QStringList documents;
    QList<QString> types;
    types.reserve(records.size());
    for (const QJsonValue& v : records) {
        const QJsonObject rec = v.toObject();
        const QString canonical = RecordRights::canonicalType(rec.value(QStringLiteral("record_type")).toString());
        types.append(canonical);
        if (isUnitDocument(canonical))
            documents << rec.value(QStringLiteral("record_id")).toString();
    }
    QList<QString> units;
    units.reserve(records.size());
    QHash<QString, int> lastOf; // each unit's last place in the page
    for (int i = 0; i < records.size(); ++i) {
        const QJsonObject rec = records.at(i).toObject();
        const QString unit = unitOf(types.at(i), rec.value(QStringLiteral("record_id")).toString(),
                                    rec.value(QStringLiteral("payload")).toObject(), documents);
        units.append(unit);
        if (!unit.isEmpty())
            lastOf.insert(unit, i);
    }
    // The page is written in its order, each unit once its last record is weighed: what was
    // written is the longest start of the page, within the first `after`, that holds each of
    // its units whole (a record after an unfinished unit, an account's figure that holds its
    // postings, waits for it).
    const int weighed = qMin(after, int(records.size()));
    int written = 0;
    int reach = -1; // the last place the units begun so far end at
    for (int i = 0; i < weighed; ++i) {
        reach = qMax(reach, units.at(i).isEmpty() ? i : lastOf.value(units.at(i)));
        if (reach <= i)
            written = i + 1;
    }
    return written;
}

} // namespace Standin::CutPages
