#include "data/sync/pulledrows.h"

#include "data/dataerrors.h"

#include <QHash>
#include <QSqlDatabase>
#include <QStringList>

#include <sqlite3.h>

#include <algorithm>

namespace PulledRows {

qsizetype keptLength(qsizetype rows)
{
    // 1, 2, 3, 4, 6, 8, 12, 16 ...: each a power of two or half as much again.
    qsizetype length = 1;
    for (;;) {
        qsizetype next = 2;
        if (length > 1)
            next = (length & (length - 1)) == 0 ? length + length / 2 : length / 3 * 4;
        if (next > rows)
            return length;
        length = next;
    }
}

namespace {

// The text of a statement of `count` rows, built once for each head, row, tail and length:
// a pull writes thousands of slices in a few lengths, and the text of the longest runs to
// tens of thousands of characters. The kept statement shares the text as its key.
QString statementText(const QString& head, const QString& rowMarks, qsizetype count, const QString& tail)
{
    thread_local QHash<QString, QString> texts;
    QString key;
    key.reserve(head.size() + rowMarks.size() + tail.size() + 24);
    key += head;
    key += QChar(0);
    key += rowMarks;
    key += QChar(0);
    key += tail;
    key += QChar(0);
    key += QString::number(count);
    const auto known = texts.constFind(key);
    if (known != texts.cend())
        return *known;
    QString text;
    text.reserve(head.size() + count * (rowMarks.size() + 1) + tail.size());
    text += head;
    for (qsizetype i = 0; i < count; ++i) {
        if (i > 0)
            text += QLatin1Char(',');
        text += rowMarks;
    }
    text += tail;
    return *texts.insert(key, text);
}

} // namespace

bool insert(const QSqlDatabase& db, const QString& head, int columns, const QString& tail, const QList<QVariantList>& rows,
            const std::function<void(PostingReads::KeptStatement&)>& each, QString* err, const QString& marks,
            int perStatement)
{
    QString rowMarks = marks;
    if (rowMarks.isEmpty()) {
        rowMarks = QStringLiteral("(?");
        for (int c = 1; c < columns; ++c)
            rowMarks += QStringLiteral(",?");
        rowMarks += QLatin1Char(')');
    }
    int most = std::max(1, perStatement);
    sqlite3* handle = PostingReads::sqliteHandle(db);
    if (handle)
        most = std::max(1, std::min(most, sqlite3_limit(handle, SQLITE_LIMIT_VARIABLE_NUMBER, -1) / std::max(1, columns)));
    most = int(keptLength(most));
    for (qsizetype at = 0; at < rows.size();) {
        const qsizetype count = keptLength(std::min<qsizetype>(most, rows.size() - at));
        PostingReads::KeptStatement& q = PostingReads::query(db, statementText(head, rowMarks, count, tail));
        for (qsizetype i = 0; i < count; ++i) {
            for (const QVariant& v : rows.at(at + i))
                q.addBindValue(v);
        }
        bool ok = q.exec();
        while (ok && each && q.next())
            each(q);
        QString error;
        if (!ok) {
            error = q.lastError().text().trimmed();
            if (error.isEmpty())
                error = QStringLiteral("Could not save the pulled records.");
        }
        q.finish();
        if (!ok)
            return DataErrors::fail(err, error);
        at += count;
    }
    return true;
}

} // namespace PulledRows
