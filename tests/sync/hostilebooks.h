#pragma once

// What the hostile member's run (hostilerun.h) reads to weigh her pushes: the server's copies
// of the records other devices wrote, before and after a push, and every device's books,
// list by list and row by row; each read as a failure names what changed.

#include "shoptill.h"

#include "core/recordrights.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

namespace Hostile {

// A record as the server holds it.
struct Held
{
    QString type, id, device;
    QJsonObject payload;
    bool deleted = false;
    qint64 version = 0;
    QString key() const { return type + QLatin1Char('|') + id; }
};

// Figures every device makes of a document's records, which no copy sets.
inline bool isDerivedField(const QString& type, const QString& field)
{
    if (field.startsWith(QLatin1String("figures_")) || RecordRights::derivedFigures(type).contains(field))
        return true;
    static const QSet<QString> lowered{QStringLiteral("sale_total_lowered"), QStringLiteral("sale_paid_lowered"),
                                       QStringLiteral("sale_tax_lowered"), QStringLiteral("purchase_paid_lowered")};
    return lowered.contains(field);
}

// The numbers a device gives its rows (and the copy's stamps): each device has its own,
// and finds a record by what travels.
inline bool isLocalNumberField(const QString& field)
{
    static const QSet<QString> local{QStringLiteral("id"),          QStringLiteral("branch_id"),
                                     QStringLiteral("account_id"),  QStringLiteral("item_id"),
                                     QStringLiteral("variant_id"),  QStringLiteral("warehouse_id"),
                                     QStringLiteral("sync_version"), QStringLiteral("updated_at")};
    return local.contains(field);
}

// A field's change as a failure names it: what it was and what it is, a list by the
// entries that differ (with how many it held before and after).
inline QString changeOf(const QJsonValue& was, const QJsonValue& is)
{
    const auto shown = [](const QJsonValue& v) {
        return (v.isObject() || v.isArray() ? compactJson(v) : QString::fromUtf8(QJsonDocument(QJsonArray{v}).toJson(
                                                                    QJsonDocument::Compact)))
            .left(300);
    };
    if (!was.isArray() || !is.isArray())
        return QStringLiteral("was %1, is %2").arg(shown(was), shown(is));
    const QJsonArray before = was.toArray();
    const QJsonArray after = is.toArray();
    QStringList differ;
    for (qsizetype i = 0; i < std::max(before.size(), after.size()); ++i) {
        if (before.at(i) != after.at(i))
            differ << QStringLiteral("[%1] was %2, is %3").arg(i).arg(shown(before.at(i)), shown(after.at(i)));
    }
    return QStringLiteral("%1 entries, now %2: %3").arg(before.size()).arg(after.size()).arg(differ.join(QStringLiteral("; ")));
}

// What the server holds of others' records reads as before her push.
inline bool othersKept(const QHash<QString, Held>& before, const QHash<QString, Held>& after, const QStringList& what,
                       const std::function<bool(const Held&)>& isHers, QString* error)
{
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        if (isHers(*it))
            continue;
        const Held now = after.value(it.key());
        // Figures each device makes of a document's records are not read from any copy, nor
        // is a number a device gave a row of its own (it differs from device to device).
        QJsonObject was = it->payload;
        QJsonObject is = now.payload;
        for (const QString& key : was.keys() + is.keys()) {
            if (isDerivedField(it->type, key) || isLocalNumberField(key)) {
                was.remove(key);
                is.remove(key);
            }
        }
        if (now.deleted != it->deleted || was != is) {
            // What changed, field by field.
            QStringList changed;
            QSet<QString> seen;
            for (const QString& key : was.keys() + is.keys()) {
                if (was.value(key) == is.value(key) || seen.contains(key))
                    continue;
                seen.insert(key);
                changed << key + QLatin1Char('=') + changeOf(was.value(key), is.value(key));
            }
            *error = QStringLiteral("the member's push (%1) changed %2 on the server (%3): %4 -> %5")
                         .arg(what.join(QStringLiteral("; ")), it.key(), changed.join(QStringLiteral(", ")),
                              it->deleted ? QStringLiteral("deleted") : compactJson(it->payload).left(600),
                              now.deleted ? QStringLiteral("deleted") : compactJson(now.payload).left(600));
            return false;
        }
    }
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        if (!before.contains(it.key()) && !isHers(*it) && !it->device.isEmpty()) {
            *error = QStringLiteral("after the member's push (%1) the server holds %2 as another device's")
                         .arg(what.join(QStringLiteral("; ")), it.key());
            return false;
        }
    }
    return true;
}

// The books of every device, list by list, row by row ("key|...": by key).
using Books = QHash<QString, QHash<QString, QString>>;

inline bool readBooks(ShopTill& d, Books* books, QString* error)
{
    const QJsonObject all = d.json(QStringLiteral("books"), error).toObject();
    if (all.isEmpty()) {
        *error = d.name + QStringLiteral(" did not read its books: ") + *error;
        return false;
    }
    books->clear();
    for (auto it = all.constBegin(); it != all.constEnd(); ++it) {
        QHash<QString, QString>& rows = (*books)[it.key()];
        for (const QJsonValue& row : it.value().toArray()) {
            const QString text = row.toString();
            rows.insert(text.section(QLatin1Char('|'), 0, 0), text);
        }
    }
    return true;
}

// Lists whose rows are named by a record's own id: a row of hers may be added there.
inline bool namedByRecord(const QString& list)
{
    static const QSet<QString> lists{QStringLiteral("sales"),       QStringLiteral("sale_returns"),
                                     QStringLiteral("purchases"),   QStringLiteral("purchase_returns"),
                                     QStringLiteral("sale_orders"), QStringLiteral("movements"),
                                     QStringLiteral("postings"),    QStringLiteral("settlements"),
                                     QStringLiteral("customers"),   QStringLiteral("suppliers")};
    return lists.contains(list);
}

inline bool sameBooks(ShopTill& d, const Books& before, const Books& after, const QStringList& what,
                      const QSet<QString>& ownIds, QString* error)
{
    QStringList changed;
    for (auto list = after.cbegin(); list != after.cend(); ++list) {
        const QHash<QString, QString> was = before.value(list.key());
        for (auto row = was.cbegin(); row != was.cend(); ++row) {
            const QString now = list->value(row.key(), QStringLiteral("(gone)"));
            if (now != row.value())
                changed << QStringLiteral("%1: %2 -> %3").arg(list.key(), row.value().left(300), now.left(300));
        }
        for (auto row = list->cbegin(); row != list->cend(); ++row) {
            if (!was.contains(row.key()) && !(namedByRecord(list.key()) && ownIds.contains(row.key())))
                changed << QStringLiteral("%1: new %2").arg(list.key(), row.value().left(300));
        }
    }
    if (changed.isEmpty())
        return true;
    *error = QStringLiteral("after the member's push (%1) %2's books read otherwise: %3")
                 .arg(what.join(QStringLiteral("; ")), d.name, changed.mid(0, 8).join(QStringLiteral("; ")));
    return false;
}

} // namespace Hostile
