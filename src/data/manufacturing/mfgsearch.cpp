#include "data/manufacturing/mfgsearch.h"

#include "data/schema/trigramindex.h"

#include <QHash>
#include <QMutex>
#include <QSqlQuery>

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

// Both virtual tables and their six triggers.
bool mfgSearchPresent(const QSqlDatabase& db)
{
    QSqlQuery q(db);
    return q.exec(QStringLiteral(
               "SELECT COUNT(*) FROM sqlite_master WHERE (type='table' AND name IN ('mfg_productions_search', "
               "'mfg_production_outputs_search')) OR (type='trigger' AND name IN ('mfg_productions_search_ai', "
               "'mfg_productions_search_ad', 'mfg_productions_search_au', 'mfg_production_outputs_search_ai', "
               "'mfg_production_outputs_search_ad', 'mfg_production_outputs_search_au'))"))
        && q.next() && q.value(0).toInt() == 8;
}

} // namespace

namespace MfgSearch {

void ensure(const QSqlDatabase& db)
{
    if (mfgSearchPresent(db)) {
        noteIndexed(db, true);
        return;
    }
    // A part missing (a table made again by an older step, its triggers gone with it) may
    // have let writes by: the indexes are made afresh and filled from the rows stored.
    QSqlQuery q(db);
    for (const char* sql :
         {"DROP TABLE IF EXISTS mfg_productions_search", "DROP TABLE IF EXISTS mfg_production_outputs_search",
          "DROP TRIGGER IF EXISTS mfg_productions_search_ai", "DROP TRIGGER IF EXISTS mfg_productions_search_ad",
          "DROP TRIGGER IF EXISTS mfg_productions_search_au", "DROP TRIGGER IF EXISTS mfg_production_outputs_search_ai",
          "DROP TRIGGER IF EXISTS mfg_production_outputs_search_ad",
          "DROP TRIGGER IF EXISTS mfg_production_outputs_search_au"}) {
        if (!q.exec(QLatin1String(sql))) {
            noteIndexed(db, false);
            return;
        }
    }
    QSqlDatabase handle = db;
    const bool runs = TrigramIndex::ensure(handle, "mfg_productions_search", "mfg_productions",
                                           {"production_no", "finished_product_name", "status", "production_date"});
    const bool outputs =
        runs && TrigramIndex::ensure(handle, "mfg_production_outputs_search", "mfg_production_outputs", {"product_name"});
    noteIndexed(db, runs && outputs);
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
