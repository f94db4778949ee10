#pragma once

#include <QSqlDatabase>
#include <QString>

#include <functional>

// An open that finds no file builds the whole schema table by table, which costs many
// times what opening an up-to-date file does. A test harness that opens new files by the
// hundred may install a source here: it lays a ready file where the open would build one
// (a copy of one it saw built for the same business by the same program), and it is shown
// every file an open did build, so it can keep one. The program installs none: each of its
// opens builds its own file.
namespace ReadyFileSource {

struct Source
{
    // Puts a ready file at `path` for business `businessId`; false when it has none (the
    // open then builds the file).
    std::function<bool(const QString& path, const QString& businessId)> lay;
    // `db` is open on a file this open has just built for `businessId`.
    std::function<void(const QSqlDatabase& db, const QString& businessId)> built;
};

// An empty source uninstalls it.
void install(Source source);

bool lay(const QString& path, const QString& businessId);
void built(const QSqlDatabase& db, const QString& businessId);

} // namespace ReadyFileSource
