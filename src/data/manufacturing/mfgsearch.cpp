#include "data/manufacturing/mfgsearch.h"
#include "data/schema/openschema.h"

#include "data/schema/trigramindex.h"

#include <QHash>
#include <QMutex>
#include <QSqlQuery>

#include <utility>

namespace {

struct MfgSearchState
{
    QMutex lock;
    QHash<QString, bool> indexed;
};

MfgSearchState& mfgSearchState()
{
    static MfgSearchState state;
    return state;
}

void noteIndexed(const QSqlDatabase& db, bool indexed)
{
    MfgSearchState& state = mfgSearchState();
    const QMutexLocker locked(&state.lock);
    state.indexed.insert(db.connectionName(), indexed);
}

const char* const kMfgSearchIndexes[] = {"mfg_productions_search", "mfg_production_outputs_search"};

QStringList mfgSearchTriggers()
{
    QStringList out;
    for (const char* index : kMfgSearchIndexes)
        out << TrigramIndex::triggerNames(QLatin1String(index));
    return out;
}

// Which of the virtual tables and their triggers the file holds: all of them, those an older
// version made (every trigger but the one that leaves a new row to the backlog, which
// ensure() words afresh without filling anything again), or a part missing.
enum class MfgSearchParts { All, Older, Missing };

MfgSearchParts mfgSearchParts(const QSqlDatabase& db)
{
    QStringList names;
    for (const char* index : kMfgSearchIndexes)
        names << QLatin1String(index);
    const QStringList triggers = mfgSearchTriggers();
    // Answered from the open's one read of the schema where it has one, else asked of SQLite.
    QStringList found;
    for (const auto& [type, wanted] : {std::pair{"table", names}, std::pair{"trigger", triggers}}) {
        const std::optional<QList<OpenSchema::Object>> rows = OpenSchema::named(db, type, wanted);
        if (!rows)
            return MfgSearchParts::Missing;
        for (const OpenSchema::Object& row : *rows)
            found << row.name;
    }
    if (found.size() == names.size() + triggers.size())
        return MfgSearchParts::All;
    for (const QString& name : names + triggers) {
        if (!found.contains(name) && !name.endsWith(QLatin1String("_ai_later")))
            return MfgSearchParts::Missing;
    }
    return MfgSearchParts::Older;
}

bool ensureMfgSearchIndexes(QSqlDatabase& handle)
{
    return TrigramIndex::ensure(handle, "mfg_productions_search", "mfg_productions",
                                {"production_no", "finished_product_name", "status", "production_date"})
        && TrigramIndex::ensure(handle, "mfg_production_outputs_search", "mfg_production_outputs", {"product_name"});
}

} // namespace

namespace MfgSearch {

void ensure(const QSqlDatabase& db)
{
    const MfgSearchParts parts = mfgSearchParts(db);
    if (parts == MfgSearchParts::All) {
        noteIndexed(db, true);
        return;
    }
    QSqlDatabase handle = db;
    if (parts == MfgSearchParts::Older) {
        noteIndexed(db, ensureMfgSearchIndexes(handle));
        return;
    }
    // A part missing (a table made again by an older step, its triggers gone with it) may
    // have let writes by: the indexes are made afresh and filled from the rows stored.
    QSqlQuery q(db);
    QStringList drops;
    for (const char* index : kMfgSearchIndexes)
        drops << QStringLiteral("DROP TABLE IF EXISTS %1").arg(QLatin1String(index));
    for (const QString& trigger : mfgSearchTriggers())
        drops << QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(trigger);
    for (const QString& sql : std::as_const(drops)) {
        if (!q.exec(sql)) {
            noteIndexed(db, false);
            return;
        }
    }
    noteIndexed(db, ensureMfgSearchIndexes(handle));
}

bool indexed(const QSqlDatabase& db)
{
    MfgSearchState& state = mfgSearchState();
    const QMutexLocker locked(&state.lock);
    return state.indexed.value(db.connectionName());
}

QString runCondition(const QSqlDatabase& db, const QString& text, const QString& dateText, QVariantList* binds)
{
    if (!TrigramIndex::answers(text) || !indexed(db))
        return QString();
    // The date as stored is looked for beside the text as typed; a day-first date of
    // fewer than three characters cannot be, so it is never shorter than the text.
    QString match = TrigramIndex::phrase(text);
    QStringList texts{text};
    if (dateText != text && TrigramIndex::answers(dateText)) {
        match += QStringLiteral(" OR ") + TrigramIndex::phrase(dateText);
        texts << dateText;
    }
    const QString runs = TrigramIndex::matchingIds(db, QStringLiteral("mfg_productions_search"), match, texts, binds);
    const QString outputs = TrigramIndex::matchingIds(db, QStringLiteral("mfg_production_outputs_search"),
                                                      TrigramIndex::phrase(text), {text}, binds);
    return QStringLiteral(" AND p.id IN (%1 UNION SELECT o.production_id FROM mfg_production_outputs o WHERE o.id IN "
                          "(%2))")
        .arg(runs, outputs);
}

} // namespace MfgSearch
