#pragma once

// How the three-till runs count the meetings of changes made apart, and read that each is
// listed once, as threetillsrun.h declares it.

#include "threetillsrun.h"

namespace ThreeTills {

// A document deleted on one device (every device holding the same before, as the delete
// steps take it) and changed on another that has not pulled the deletion since (a
// collection, a return, a link, ...): a meeting of a deletion and a change made apart,
// which the steps that draw such meetings do not count. Counted once for each device
// whose change meets the deletion; a second deletion meets none.
inline void Run::noteDeletionMet(Device& dev, const QString& command, const QString& answer)
{
    const QString word = command.section(QLatin1Char(' '), 0, 0);
    const QString doc = command.section(QLatin1Char(' '), 1, 1);
    if (word == QLatin1String("sync")) {
        if (!answer.startsWith(QLatin1String("OK sync 1")))
            return;
        for (auto it = m_deletions.begin(); it != m_deletions.end(); ++it) {
            if (it->by == &dev && it->sentAt == 0)
                it->sentAt = ++m_clock;
        }
        m_pulledAt[&dev] = ++m_clock;
        return;
    }
    if (word == QLatin1String("deletesale") || word == QLatin1String("deletepurchase")) {
        m_deletions.insert(doc, {&dev, 0, {}});
        return;
    }
    static const QStringList changes{QStringLiteral("collect"),     QStringLiteral("return"),
                                     QStringLiteral("returnserial"), QStringLiteral("editsale"),
                                     QStringLiteral("editpurchase"), QStringLiteral("link"),
                                     QStringLiteral("exchange"),     QStringLiteral("paysupplier"),
                                     QStringLiteral("purchasereturn")};
    const auto deletion = m_deletions.find(doc);
    if (!changes.contains(word) || deletion == m_deletions.end() || deletion->by == &dev
        || deletion->metBy.contains(&dev) || (deletion->sentAt > 0 && m_pulledAt.value(&dev) > deletion->sentAt))
        return;
    deletion->metBy.insert(&dev);
    ++m_meetings[doc];
}

// Every change made on two devices apart is listed, and no meeting more than once.
inline bool Run::meetingsListed(QString* error)
{
    const QJsonArray rows = rowsOn(owner(), QStringLiteral("SELECT record_type, record_id, status, COALESCE(reason,''), "
                                                           "COALESCE(json_extract(local_payload, '$.copy.return_invoice'),''), "
                                                           "COALESCE(json_extract(remote_payload, '$.copy.return_invoice'),'') "
                                                           "FROM sync_conflicts WHERE COALESCE(status,'open')='open' "
                                                           "ORDER BY record_type, record_id, reason"));
    // (A sale paid beyond its total by collections made apart has an entry of its own,
    // beside the meeting of the changes that took the money. Two returns of a sale's last
    // units made apart are a meeting of their own, named by the two returns: three devices
    // taking back one sale's last unit apart meet twice.)
    QHash<QString, int> entries;
    for (const QJsonValue& row : rows) {
        const QStringList cells = row.toString().split(QLatin1Char('|'));
        if (cells.value(3) == QLatin1String("overpaid"))
            continue;
        if (cells.value(3) == QLatin1String("returned")) {
            QStringList returns{cells.value(4), cells.value(5)};
            returns.sort();
            ++entries[cells.value(1) + QLatin1Char('#') + returns.join(QLatin1Char('/'))];
        }
        else
            ++entries[cells.value(1)];
    }
    QSet<QString> listed;
    for (const QJsonValue& row : rows)
        listed.insert(row.toString().section(QLatin1Char('|'), 1, 1));
    for (const QString& record : std::as_const(m_madeApart)) {
        if (!listed.contains(record)) {
            *error = QStringLiteral("%1 was changed on two devices apart and is not in the conflicts list (%2)")
                         .arg(record, compactJson(rows));
            return false;
        }
    }
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        if (it.value() > m_meetings.value(it.key()) && it.value() > 1) {
            *error = QStringLiteral("%1 is listed %2 times for %3 meeting(s): %4")
                         .arg(it.key())
                         .arg(it.value())
                         .arg(m_meetings.value(it.key()))
                         .arg(compactJson(rows));
            return false;
        }
    }
    return true;
}

} // namespace ThreeTills
