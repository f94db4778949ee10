#include "data/sync/pulledrows.h"

#include "data/dataerrors.h"

#include <QSqlDatabase>
#include <QStringList>

#include <sqlite3.h>

#include <algorithm>
#include <memory>

namespace PulledRows {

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
    for (qsizetype at = 0; at < rows.size(); at += most) {
        const qsizetype count = std::min<qsizetype>(most, rows.size() - at);
        QStringList values;
        values.reserve(count);
        for (qsizetype i = 0; i < count; ++i)
            values << rowMarks;
        const QString sql = head + values.join(QLatin1Char(',')) + tail;
        // A statement of every shorter length would be kept for the connection's life.
        std::unique_ptr<PostingReads::KeptStatement> once;
        if (count < most)
            once = handle ? std::make_unique<PostingReads::KeptStatement>(handle, sql)
                          : std::make_unique<PostingReads::KeptStatement>(db, sql);
        PostingReads::KeptStatement& q = once ? *once : PostingReads::query(db, sql);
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
    }
    return true;
}

} // namespace PulledRows
