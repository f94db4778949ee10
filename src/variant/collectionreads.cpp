#include "variant/collectionreads.h"

#include "data/catalogue/itemlistcounts.h"
#include "data/databasemanager.h"
#include "variant/variantservice.h"
#include "variant/variantservice_p.h"

#include <QDebug>
#include <QHash>
#include <QJsonArray>
#include <QMutex>
#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>

namespace Variant::Collections {

namespace {

// The products in the read scope with their stock and sale price, as SQL pieces over `i`.
struct CollectionScope
{
    QString from;  // " FROM items i ... WHERE <scope> AND i.item_type != 'Service'"
    QString stock; // the product's stock
    QString price; // its sale price
    QVariantList binds;
};

// What is kept per connection (the interface's and the first pass's own), behind one lock.
struct ConnectionNotes
{
    QMutex lock;
    QHash<QString, bool> variantTables;
    // 1 when the kept figures' tables and triggers were made without the variant triggers,
    // 2 with them.
    QHash<QString, int> keptFiguresMade;
};

ConnectionNotes& connectionNotes()
{
    static ConnectionNotes notes;
    return notes;
}

// Once found on a connection's file the variant tables stay: the answer is kept.
bool variantTablesPresent(const QSqlDatabase& db)
{
    ConnectionNotes& notes = connectionNotes();
    {
        const QMutexLocker locked(&notes.lock);
        if (notes.variantTables.value(db.connectionName()))
            return true;
    }
    QSqlQuery q(db);
    const bool found = q.exec(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type='table' "
                                             "AND name IN ('item_variants','item_variant_stock')"))
        && q.next() && q.value(0).toInt() == 2;
    if (found) {
        const QMutexLocker locked(&notes.lock);
        notes.variantTables.insert(db.connectionName(), true);
    }
    return found;
}

std::optional<CollectionScope> collectionScope(const QSqlDatabase& db, bool productsFirst,
                                               const Detail::ReadScope& scope = Detail::readScope())
{
    if (!scope.allowed)
        return std::nullopt;
    CollectionScope out;
    QString plain;
    // The cards' page is read in name order off the name index, so the products lead the
    // join there (CROSS JOIN keeps them first); the figures read every product anyway and
    // are led by the branch's rows.
    if (scope.all) {
        out.from = QStringLiteral(" FROM items i WHERE EXISTS (SELECT 1 FROM item_branches ibs WHERE ibs.item_id=i.id "
                                  "AND ibs.branch_id IN (SELECT id FROM branches))");
        plain = QStringLiteral("COALESCE((SELECT SUM(bs.qty) FROM item_branch_stock bs WHERE bs.item_id=i.id "
                               "AND bs.branch_id IN (SELECT id FROM branches)),0)");
        out.price = QStringLiteral("COALESCE(i.sale_price,0)");
    } else {
        out.from = QStringLiteral(" FROM items i %1 item_branches ibp ON ibp.item_id=i.id AND ibp.branch_id=? "
                                  "LEFT JOIN item_branch_stock bst ON bst.item_id=i.id AND bst.branch_id=? WHERE 1=1")
                       .arg(productsFirst ? QStringLiteral("CROSS JOIN") : QStringLiteral("JOIN"));
        out.binds << scope.branchId << scope.branchId;
        plain = QStringLiteral("COALESCE(bst.qty,0)");
        out.price = QStringLiteral("COALESCE(ibp.sale_price, i.sale_price, 0)");
    }
    out.from += QStringLiteral(" AND COALESCE(i.item_type,'') != 'Service'");
    out.stock = plain;
    if (variantTablesPresent(db)) {
        // The variants' stock, in the same scope, where the product is kept by variant: led by
        // the product's variants (CROSS JOIN keeps the order), each one's stock row found
        // by variant and branch; led by the branch, every variant stock row of the branch
        // would be read for each product.
        QVariantList variantBinds;
        const QString variantScope = Detail::scopeBranchClause(scope, QStringLiteral("s"), &variantBinds);
        QString scoped = variantScope;
        if (!variantBinds.isEmpty())
            scoped.replace(QLatin1Char('?'), QString::number(variantBinds.first().toInt()));
        out.stock = QStringLiteral("CASE WHEN i.has_variants=1 AND EXISTS (SELECT 1 FROM item_variants v "
                                   "WHERE v.item_id=i.id) THEN COALESCE((SELECT SUM(s.quantity) FROM item_variants v "
                                   "CROSS JOIN item_variant_stock s ON s.variant_id=v.id WHERE v.item_id=i.id%1),0) ELSE %2 END")
                        .arg(scoped, plain);
    }
    return out;
}

bool runCollectionRead(QSqlQuery& q, const QString& sql, const QVariantList& binds)
{
    q.setForwardOnly(true);
    if (!q.prepare(sql)) {
        qWarning().noquote() << "Collections could not be read:" << q.lastError().text();
        return false;
    }
    for (const QVariant& v : binds)
        q.addBindValue(v);
    if (!q.exec()) {
        qWarning().noquote() << "Collections could not be read:" << q.lastError().text();
        return false;
    }
    return true;
}

const QString kCollectionKey = QStringLiteral("lower(TRIM(COALESCE(i.collection,'')))");

// The overview as kept in the file: [products, without, variants, stock, value, [key, name, count]...].
QString keptText(const Overview& o)
{
    QJsonArray a{o.products, o.withoutCollection, o.variants, o.stock, o.value};
    for (const Tab& t : o.tabs)
        a.append(QJsonArray{t.key, t.name, t.count});
    return QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Compact));
}

std::optional<Overview> fromKeptText(const QString& text)
{
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    const QJsonArray a = doc.array();
    if (!doc.isArray() || a.size() < 5)
        return std::nullopt;
    Overview o;
    o.products = a.at(0).toInt();
    o.withoutCollection = a.at(1).toInt();
    o.variants = a.at(2).toInt();
    o.stock = a.at(3).toDouble();
    o.value = a.at(4).toDouble();
    for (qsizetype i = 5; i < a.size(); ++i) {
        const QJsonArray t = a.at(i).toArray();
        if (t.size() != 3)
            return std::nullopt;
        o.tabs.append({t.at(0).toString(), t.at(1).toString(), t.at(2).toInt()});
    }
    return o;
}

// ---- The figures kept by product ----------------------------------------------------------
//
// The grouped pass reads every product of the scope. Its result is kept in the file by
// product (collection_item_figures) and summed by collection (collection_figures), and
// triggers note every product whose row, branch rows, stock or sizes and colours change
// (collection_changes, a product id with its latest change's number; id 0 where a branch
// comes or goes). The
// figures after a change are then the kept ones with the noted products read again: a sale
// or an edit costs the products it touched, not the catalogue. Too many noted products, a
// branch change or no kept figures yet: the grouped pass again.

// Products up to which the grouped pass is short enough for the interface thread.
constexpr int kWholePassHereUpTo = 2000;
// Noted changes a scope takes in one go; beyond them the grouped pass is cheaper.
constexpr int kMostNotedChanges = 5000;
// A scope that has not been read for this many noted changes gives its kept figures up, so
// the notes of the scopes still read do not grow without end.
constexpr qint64 kLaggingChanges = 200000;

bool execAll(QSqlDatabase& db, const QStringList& statements)
{
    QSqlQuery q(db);
    for (const QString& sql : statements) {
        if (!q.exec(sql)) {
            qWarning().noquote() << "Collections could not keep their figures:" << q.lastError().text();
            return false;
        }
    }
    return true;
}

// A product is noted once, under the number of its latest change: the notes never hold more
// rows than the catalogue, however many sales there were.
QString noteOn(const char* name, const char* event, const char* table, const QString& ids)
{
    // A delete and a plain insert: the statement that fires the trigger may bring a conflict
    // rule of its own, which would take the place of one written here.
    // The numbers come from a counter of their own, which never goes back as notes are
    // dropped.
    return QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1 %2 ON %3 BEGIN UPDATE collection_change_counter SET n=n+1; "
                          "DELETE FROM collection_changes WHERE item_id IN (SELECT x FROM (%4)); "
                          "INSERT INTO collection_changes (item_id, seq) SELECT x, (SELECT n FROM "
                          "collection_change_counter) FROM (%4) WHERE x IS NOT NULL; END")
        .arg(QLatin1String(name), QLatin1String(event), QLatin1String(table), ids);
}

int keptFiguresMade(const QSqlDatabase& db)
{
    ConnectionNotes& notes = connectionNotes();
    const QMutexLocker locked(&notes.lock);
    return notes.keptFiguresMade.value(db.connectionName());
}

void noteKeptFiguresMade(const QSqlDatabase& db, int made)
{
    ConnectionNotes& notes = connectionNotes();
    const QMutexLocker locked(&notes.lock);
    if (made > 0)
        notes.keptFiguresMade.insert(db.connectionName(), made);
    else
        notes.keptFiguresMade.remove(db.connectionName());
}

// The tables and the triggers that note changes, once per connection (and again once the
// variant tables are there).
bool ensureKeptFigures(QSqlDatabase& db, bool variants)
{
    const int wanted = variants ? 2 : 1;
    if (keptFiguresMade(db) >= wanted)
        return true;
    QStringList sql{
        QStringLiteral("CREATE TABLE IF NOT EXISTS collection_changes (item_id INTEGER PRIMARY KEY, seq INTEGER NOT NULL)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_collection_changes_seq ON collection_changes(seq)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS collection_change_counter (n INTEGER NOT NULL)"),
        QStringLiteral("INSERT INTO collection_change_counter (n) SELECT 0 WHERE NOT EXISTS "
                       "(SELECT 1 FROM collection_change_counter)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS collection_scope_figures (scope TEXT PRIMARY KEY, "
                       "seq INTEGER NOT NULL)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS collection_item_figures (scope TEXT NOT NULL, item_id INTEGER NOT NULL, "
                       "k TEXT NOT NULL, name TEXT, spelling TEXT, stock REAL, value REAL, variants INTEGER, "
                       "PRIMARY KEY (scope, item_id)) WITHOUT ROWID"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_collection_item_figures_key ON collection_item_figures "
                       "(scope, k, name COLLATE NOCASE, item_id)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS collection_figures (scope TEXT NOT NULL, k TEXT NOT NULL, "
                       "spelling TEXT, products INTEGER, stock REAL, value REAL, variants INTEGER, PRIMARY KEY (scope, k)) WITHOUT ROWID"),
        noteOn("trg_collection_notes_items_ins", "AFTER INSERT", "items", QStringLiteral("SELECT NEW.id AS x")),
        noteOn("trg_collection_notes_items_del", "AFTER DELETE", "items", QStringLiteral("SELECT OLD.id AS x")),
        noteOn("trg_collection_notes_items_upd", "AFTER UPDATE", "items",
               QStringLiteral("SELECT OLD.id AS x UNION SELECT NEW.id")),
        noteOn("trg_collection_notes_ib_ins", "AFTER INSERT", "item_branches", QStringLiteral("SELECT NEW.item_id AS x")),
        noteOn("trg_collection_notes_ib_del", "AFTER DELETE", "item_branches", QStringLiteral("SELECT OLD.item_id AS x")),
        noteOn("trg_collection_notes_ib_upd", "AFTER UPDATE OF item_id, branch_id, sale_price", "item_branches",
               QStringLiteral("SELECT OLD.item_id AS x UNION SELECT NEW.item_id")),
        noteOn("trg_collection_notes_ibs_ins", "AFTER INSERT", "item_branch_stock", QStringLiteral("SELECT NEW.item_id AS x")),
        noteOn("trg_collection_notes_ibs_del", "AFTER DELETE", "item_branch_stock", QStringLiteral("SELECT OLD.item_id AS x")),
        noteOn("trg_collection_notes_ibs_upd", "AFTER UPDATE OF item_id, branch_id, qty", "item_branch_stock",
               QStringLiteral("SELECT OLD.item_id AS x UNION SELECT NEW.item_id")),
        noteOn("trg_collection_notes_branches_ins", "AFTER INSERT", "branches", QStringLiteral("SELECT 0 AS x")),
        noteOn("trg_collection_notes_branches_del", "AFTER DELETE", "branches", QStringLiteral("SELECT 0 AS x")),
    };
    if (variants) {
        sql << noteOn("trg_collection_notes_iv_ins", "AFTER INSERT", "item_variants", QStringLiteral("SELECT NEW.item_id AS x"))
            << noteOn("trg_collection_notes_iv_del", "AFTER DELETE", "item_variants", QStringLiteral("SELECT OLD.item_id AS x"))
            << noteOn("trg_collection_notes_iv_upd", "AFTER UPDATE", "item_variants",
                      QStringLiteral("SELECT OLD.item_id AS x UNION SELECT NEW.item_id"))
            << noteOn("trg_collection_notes_ivs_ins", "AFTER INSERT", "item_variant_stock",
                      QStringLiteral("SELECT item_id AS x FROM item_variants WHERE id=NEW.variant_id"))
            << noteOn("trg_collection_notes_ivs_del", "AFTER DELETE", "item_variant_stock",
                      QStringLiteral("SELECT item_id AS x FROM item_variants WHERE id=OLD.variant_id"))
            << noteOn("trg_collection_notes_ivs_upd", "AFTER UPDATE", "item_variant_stock",
                      QStringLiteral("SELECT item_id AS x FROM item_variants WHERE id IN (OLD.variant_id, NEW.variant_id)"));
    }
    if (!execAll(db, sql))
        return false;
    noteKeptFiguresMade(db, wanted);
    return true;
}

std::optional<qint64> scalarOf(QSqlDatabase& db, const QString& sql, const QVariantList& binds = {})
{
    QSqlQuery q(db);
    if (!runCollectionRead(q, sql, binds) || !q.next())
        return std::nullopt;
    return q.value(0).isNull() ? std::optional<qint64>(0) : std::optional<qint64>(q.value(0).toLongLong());
}

// Each product's figures, as the grouped pass sums them, for the products `which` names
// (an SQL condition on i, "" for every one).
bool keepProductFigures(QSqlDatabase& db, const QString& scopeKey, const CollectionScope& scope, bool variants,
                        const QString& which)
{
    const QString sql =
        QStringLiteral("INSERT OR REPLACE INTO collection_item_figures (scope, item_id, k, name, spelling, stock, value, "
                       "variants) SELECT '%1', i.id, %2, i.name, TRIM(COALESCE(i.collection,'')), %3, %4 * (%3), %5")
            .arg(scopeKey, kCollectionKey, scope.stock, scope.price,
                 variants ? QStringLiteral("CASE WHEN i.has_variants=1 THEN (SELECT COUNT(*) FROM item_variants v "
                                           "WHERE v.item_id=i.id) ELSE 0 END")
                          : QStringLiteral("0"))
        + scope.from + which;
    QSqlQuery q(db);
    return runCollectionRead(q, sql, scope.binds);
}

// The grouped pass, kept by product and by collection.
bool keepEveryFigure(QSqlDatabase& db, const QString& scopeKey, const CollectionScope& scope, bool variants,
                     qint64 seq)
{
    QSqlQuery q(db);
    const QVariantList key{scopeKey};
    if (!runCollectionRead(q, QStringLiteral("DELETE FROM collection_item_figures WHERE scope=?"), key)
        || !runCollectionRead(q, QStringLiteral("DELETE FROM collection_figures WHERE scope=?"), key)
        || !keepProductFigures(db, scopeKey, scope, variants, QString()))
        return false;
    // The spelling of the product first in name order (SQLite takes the bare column from the
    // MIN row).
    return runCollectionRead(q, QStringLiteral("INSERT INTO collection_figures (scope, k, spelling, products, stock, value, "
                                               "variants) SELECT scope, k, spelling, products, stock, value, variants "
                                               "FROM (SELECT scope, k, spelling, MIN(name COLLATE NOCASE) AS first, "
                                               "COUNT(*) AS products, TOTAL(stock) AS stock, TOTAL(value) AS value, "
                                               "TOTAL(variants) AS variants FROM collection_item_figures WHERE scope=? "
                                               "GROUP BY k)"),
                             key)
        && runCollectionRead(q, QStringLiteral("INSERT OR REPLACE INTO collection_scope_figures (scope, seq) VALUES (?,?)"),
                             {scopeKey, seq});
}

struct KeyDelta
{
    qint64 products = 0;
    double stock = 0.0;
    double value = 0.0;
    qint64 variants = 0;
};

bool addFigures(QSqlDatabase& db, const QString& scopeKey, const QString& changed, int sign,
                QHash<QString, KeyDelta>* deltas)
{
    QSqlQuery q(db);
    if (!runCollectionRead(q, QStringLiteral("SELECT k, stock, value, variants FROM collection_item_figures "
                                             "WHERE scope=? AND item_id IN ") + changed,
                           {scopeKey}))
        return false;
    while (q.next()) {
        KeyDelta& d = (*deltas)[q.value(0).toString()];
        d.products += sign;
        d.stock += sign * q.value(1).toDouble();
        d.value += sign * q.value(2).toDouble();
        d.variants += sign * q.value(3).toLongLong();
    }
    return true;
}

// The noted products since the scope's figures were kept, read again; false when the
// figures must be read whole.
bool applyNotes(QSqlDatabase& db, const QString& scopeKey, const CollectionScope& scope, bool variants, qint64 from,
                qint64 upto)
{
    const QString range = QStringLiteral("seq > %1 AND seq <= %2").arg(from).arg(upto);
    const std::optional<qint64> noted =
        scalarOf(db, QStringLiteral("SELECT COUNT(*) FROM (SELECT 1 FROM collection_changes WHERE %1 LIMIT %2)")
                         .arg(range)
                         .arg(kMostNotedChanges + 1));
    if (!noted || *noted > kMostNotedChanges)
        return false;
    const std::optional<qint64> branchChange =
        scalarOf(db, QStringLiteral("SELECT COUNT(*) FROM collection_changes WHERE %1 AND item_id=0").arg(range));
    if (!branchChange || *branchChange > 0)
        return false;
    const QString changed = QStringLiteral("(SELECT item_id FROM collection_changes WHERE %1)").arg(range);
    QHash<QString, KeyDelta> deltas;
    QSqlQuery q(db);
    if (!addFigures(db, scopeKey, changed, -1, &deltas)
        || !runCollectionRead(q, QStringLiteral("DELETE FROM collection_item_figures WHERE scope=? AND item_id IN ")
                                     + changed,
                              {scopeKey})
        || !keepProductFigures(db, scopeKey, scope, variants, QStringLiteral(" AND i.id IN ") + changed)
        || !addFigures(db, scopeKey, changed, 1, &deltas))
        return false;
    QSqlQuery add(db);
    add.prepare(QStringLiteral("INSERT INTO collection_figures (scope, k, spelling, products, stock, value, variants) "
                               "VALUES (?,?,'',?,?,?,?) ON CONFLICT (scope, k) DO UPDATE SET "
                               "products=products+excluded.products, stock=stock+excluded.stock, "
                               "value=value+excluded.value, variants=variants+excluded.variants"));
    QSqlQuery spell(db);
    spell.prepare(QStringLiteral("UPDATE collection_figures SET spelling=COALESCE((SELECT f.spelling FROM "
                                 "collection_item_figures f WHERE f.scope=collection_figures.scope AND "
                                 "f.k=collection_figures.k ORDER BY f.name COLLATE NOCASE, f.item_id LIMIT 1),'') "
                                 "WHERE scope=? AND k=?"));
    QSqlQuery gone(db);
    gone.prepare(QStringLiteral("DELETE FROM collection_figures WHERE scope=? AND k=? AND products<=0"));
    for (auto it = deltas.cbegin(); it != deltas.cend(); ++it) {
        for (const QVariant& v : QVariantList{scopeKey, it.key(), it->products, it->stock, it->value, it->variants})
            add.addBindValue(v);
        spell.addBindValue(scopeKey);
        spell.addBindValue(it.key());
        gone.addBindValue(scopeKey);
        gone.addBindValue(it.key());
        if (!add.exec() || !spell.exec() || !gone.exec())
            return false;
    }
    return runCollectionRead(q, QStringLiteral("UPDATE collection_scope_figures SET seq=? WHERE scope=?"),
                             {upto, scopeKey});
}

// The notes no kept scope needs any more go; a scope left far behind gives up its figures.
void trimNotes(QSqlDatabase& db, qint64 upto)
{
    QSqlQuery q(db);
    const QVariantList lagging{upto - kLaggingChanges};
    runCollectionRead(q, QStringLiteral("DELETE FROM collection_item_figures WHERE scope IN (SELECT scope FROM "
                                        "collection_scope_figures WHERE seq < ?)"),
                      lagging);
    runCollectionRead(q, QStringLiteral("DELETE FROM collection_figures WHERE scope IN (SELECT scope FROM "
                                        "collection_scope_figures WHERE seq < ?)"),
                      lagging);
    runCollectionRead(q, QStringLiteral("DELETE FROM collection_scope_figures WHERE seq < ?"), lagging);
    runCollectionRead(q, QStringLiteral("DELETE FROM collection_changes WHERE seq <= (SELECT COALESCE(MIN(seq),0) "
                                        "FROM collection_scope_figures)"),
                      {});
}

// The grouped pass alone, kept nowhere: where the figures cannot be kept (a file opened
// read-only, say).
std::optional<Overview> readGrouped(QSqlDatabase db, const CollectionScope& scope)
{
    const bool variants = variantTablesPresent(db);
    // One grouped pass: per collection its count, stock, value and variants; the spelling of
    // the product first in name order (SQLite takes the bare column from the MIN row).
    const QString sql =
        QStringLiteral("SELECT %1 AS k, MIN(i.name COLLATE NOCASE), TRIM(COALESCE(i.collection,'')), COUNT(*), "
                       "SUM(%2), SUM(%3 * (%2)), SUM(%4)")
            .arg(kCollectionKey, scope.stock, scope.price,
                 variants ? QStringLiteral("CASE WHEN i.has_variants=1 THEN (SELECT COUNT(*) FROM item_variants v "
                                           "WHERE v.item_id=i.id) ELSE 0 END")
                          : QStringLiteral("0"))
        + scope.from + QStringLiteral(" GROUP BY k ORDER BY k");
    QSqlQuery q(db);
    if (!runCollectionRead(q, sql, scope.binds))
        return std::nullopt;
    Overview out;
    while (q.next()) {
        const int count = q.value(3).toInt();
        out.products += count;
        out.stock += q.value(4).toDouble();
        out.value += q.value(5).toDouble();
        out.variants += q.value(6).toInt();
        const QString key = q.value(0).toString();
        if (key.isEmpty())
            out.withoutCollection += count;
        else
            out.tabs.append({key, q.value(2).toString(), count});
    }
    return out;
}

// The kept figures brought up to date. Where only the grouped pass can give them (no kept
// figures for the scope yet, too many changes, a branch change, or none can be kept), that
// pass runs here with `wholePassHere`; without, nothing is kept and *wholePassWanted says so.
std::optional<Overview> readKept(QSqlDatabase db, const QString& scopeKey, const CollectionScope& scope,
                                 bool wholePassHere, bool* wholePassWanted)
{
    const auto wanted = [wholePassHere, wholePassWanted] {
        if (!wholePassHere && wholePassWanted)
            *wholePassWanted = true;
        return std::optional<Overview>();
    };
    const bool variants = variantTablesPresent(db);
    if (!ensureKeptFigures(db, variants))
        return wanted();
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SAVEPOINT collection_figures")))
        return wanted();
    bool ok = false;
    const std::optional<qint64> upto = scalarOf(db, QStringLiteral("SELECT COALESCE(MAX(n),0) FROM collection_change_counter"));
    if (upto) {
        const std::optional<qint64> kept = scalarOf(
            db, QStringLiteral("SELECT COALESCE((SELECT seq FROM collection_scope_figures WHERE scope=?),-1)"), {scopeKey});
        ok = kept && *kept >= 0 && applyNotes(db, scopeKey, scope, variants, *kept, *upto);
        if (!ok && !wholePassHere) {
            q.exec(QStringLiteral("ROLLBACK TO collection_figures"));
            q.exec(QStringLiteral("RELEASE collection_figures"));
            return wanted();
        }
        if (!ok)
            ok = keepEveryFigure(db, scopeKey, scope, variants, *upto);
        if (ok)
            trimNotes(db, *upto);
    }
    if (!ok) {
        q.exec(QStringLiteral("ROLLBACK TO collection_figures"));
        q.exec(QStringLiteral("RELEASE collection_figures"));
        return std::nullopt;
    }
    q.exec(QStringLiteral("RELEASE collection_figures"));
    if (!runCollectionRead(q, QStringLiteral("SELECT k, spelling, products, stock, value, variants FROM "
                                             "collection_figures WHERE scope=? ORDER BY k"),
                           {scopeKey}))
        return std::nullopt;
    Overview out;
    while (q.next()) {
        const int count = q.value(2).toInt();
        out.products += count;
        out.stock += q.value(3).toDouble();
        out.value += q.value(4).toDouble();
        out.variants += q.value(5).toInt();
        const QString key = q.value(0).toString();
        if (key.isEmpty())
            out.withoutCollection += count;
        else
            out.tabs.append({key, q.value(1).toString(), count});
    }
    return out;
}

} // namespace

namespace {

QString scopeKeyOf(const QSqlDatabase& db, const Detail::ReadScope& readScope)
{
    return QStringLiteral("%1|%2")
        .arg(readScope.all ? QStringLiteral("all") : QString::number(readScope.branchId))
        .arg(variantTablesPresent(db) ? 1 : 0);
}

// The figures on the interface's connection; with `wholePassHere` false, nullopt with
// *wholePassWanted set where only the grouped pass can give them.
std::optional<Overview> readOverview(bool wholePassHere, bool* wholePassWanted)
{
    QSqlDatabase db = DatabaseManager::instance().database();
    const Detail::ReadScope readScope = Detail::readScope();
    const std::optional<CollectionScope> scope = collectionScope(db, false, readScope);
    if (!scope)
        return std::nullopt;
    // The figures are kept under the catalogue's version (in the file too, so a later
    // session's first show reads them) until a product, its stock, prices or sizes and
    // colours change; then the kept figures by product are brought up to date with the
    // products that changed. The cards' pages are short reads and are not kept.
    const QString scopeKey = scopeKeyOf(db, readScope);
    const QString key = QStringLiteral("collections|overview|") + scopeKey;
    const std::optional<qint64> version = ItemListCounts::version(db, ItemListCounts::List::Collections);
    if (version) {
        if (const std::optional<QString> text = ItemListCounts::lookupKeptText(db, key, *version)) {
            if (std::optional<Overview> kept = fromKeptText(*text)) {
                kept->keptAs = key + QLatin1Char('|') + QString::number(*version);
                return kept;
            }
        }
    }
    bool wanted = false;
    std::optional<Overview> read = readKept(db, scopeKey, *scope, wholePassHere, &wanted);
    if (!read && wanted) {
        // A small catalogue's pass costs a few milliseconds: it runs here all the same.
        const std::optional<qint64> some = scalarOf(
            db, QStringLiteral("SELECT COUNT(*) FROM (SELECT 1 FROM items LIMIT %1)").arg(kWholePassHereUpTo + 1));
        if (!some || *some > kWholePassHereUpTo) {
            if (wholePassWanted)
                *wholePassWanted = true;
            return std::nullopt;
        }
        read = readKept(db, scopeKey, *scope, true, nullptr);
    }
    if (!read) {
        // Made again at the next read (another file may have come in under this connection).
        noteKeptFiguresMade(db, 0);
        read = readGrouped(db, *scope);
    }
    if (read && version) {
        ItemListCounts::storeKeptText(db, key, *version, keptText(*read));
        read->keptAs = key + QLatin1Char('|') + QString::number(*version);
    }
    return read;
}

} // namespace

std::optional<Overview> overview()
{
    return readOverview(true, nullptr);
}

std::optional<Overview> quickOverview(bool* wholePassWanted)
{
    bool wanted = false;
    std::optional<Overview> read = readOverview(false, &wanted);
    if (wholePassWanted)
        *wholePassWanted = !read && wanted;
    return read;
}

PassScope passScope()
{
    const Detail::ReadScope scope = Detail::readScope();
    return {scope.allowed, scope.all, scope.branchId};
}

std::optional<Overview> wholePass(QSqlDatabase db, const PassScope& passScope)
{
    Detail::ReadScope readScope;
    readScope.allowed = passScope.allowed;
    readScope.all = passScope.all;
    readScope.branchId = passScope.branchId;
    const std::optional<CollectionScope> scope = collectionScope(db, false, readScope);
    if (!scope)
        return std::nullopt;
    // The write lock first: the pass reads and then writes, and another connection's write
    // in between would leave it nothing to commit.
    QSqlQuery q(db);
    std::optional<Overview> read;
    if (q.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
        read = readKept(db, scopeKeyOf(db, readScope), *scope, true, nullptr);
        if (!read || !q.exec(QStringLiteral("COMMIT"))) {
            q.exec(QStringLiteral("ROLLBACK"));
            read.reset();
        }
    }
    if (!read) {
        noteKeptFiguresMade(db, 0);
        read = readGrouped(db, *scope);
    }
    return read;
}

std::optional<QList<Entry>> page(const Filter& filter, int offset, int limit)
{
    QSqlDatabase db = DatabaseManager::instance().database();
    const std::optional<CollectionScope> scope = collectionScope(db, filter.order == Order::Name);
    if (!scope)
        return std::nullopt;
    QList<Entry> entries;
    if (limit <= 0)
        return entries;
    QString where;
    QVariantList binds = scope->binds;
    if (!filter.everyCollection) {
        where += QStringLiteral(" AND %1 = ?").arg(kCollectionKey);
        // An empty key is bound as empty text, never as NULL.
        const QString key = filter.collectionKey.trimmed().toLower();
        binds << (key.isEmpty() ? QStringLiteral("") : key);
    }
    const QString text = filter.text.trimmed();
    if (!text.isEmpty()) {
        QString escaped = text;
        escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
            .replace(QLatin1Char('%'), QStringLiteral("\\%"))
            .replace(QLatin1Char('_'), QStringLiteral("\\_"));
        where += QStringLiteral(" AND (i.name LIKE ? ESCAPE '\\' OR i.sku LIKE ? ESCAPE '\\')");
        const QString pattern = QLatin1Char('%') + escaped + QLatin1Char('%');
        binds << pattern << pattern;
    }
    QString order;
    switch (filter.order) {
    case Order::StockHighFirst: order = QStringLiteral("stock DESC, "); break;
    case Order::StockLowFirst: order = QStringLiteral("stock ASC, "); break;
    case Order::PriceHighFirst: order = QStringLiteral("price DESC, "); break;
    case Order::Name: break;
    }
    const QString sql =
        QStringLiteral("SELECT i.id, i.name, i.sku, i.image_path, i.gender, i.size_system, i.min_stock, "
                       "TRIM(COALESCE(i.collection,'')), %1 AS stock, %2 AS price, i.has_variants")
            .arg(scope->stock, scope->price)
        + scope->from + where + QStringLiteral(" ORDER BY ") + order
        + QStringLiteral("i.name COLLATE NOCASE, i.id LIMIT ? OFFSET ?");
    binds << limit << qMax(0, offset);
    QSqlQuery q(db);
    if (!runCollectionRead(q, sql, binds))
        return std::nullopt;
    QList<int> withVariants;
    while (q.next()) {
        Entry e;
        e.id = q.value(0).toInt();
        e.row = {{QStringLiteral("id"), e.id},
                 {QStringLiteral("name"), q.value(1)},
                 {QStringLiteral("sku"), q.value(2)},
                 {QStringLiteral("image_path"), q.value(3)},
                 {QStringLiteral("gender"), q.value(4)},
                 {QStringLiteral("size_system"), q.value(5)},
                 {QStringLiteral("min_stock"), q.value(6)}};
        e.collection = q.value(7).toString();
        e.stock = q.value(8).toDouble();
        e.price = q.value(9).toDouble();
        if (q.value(10).toInt() == 1)
            withVariants << e.id;
        entries.append(e);
    }
    if (!withVariants.isEmpty()) {
        const QHash<int, QList<QVariantMap>> variants = VariantService::instance().variantsByItem(withVariants);
        for (Entry& e : entries)
            e.variants = variants.value(e.id);
    }
    return entries;
}

} // namespace Variant::Collections
