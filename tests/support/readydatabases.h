#pragma once

#include <QSqlDatabase>
#include <QString>

// Ready database files shared by the processes of one build of one test program: the
// device programs a multi-device test starts by the dozen, and the test programs each of
// which opens a new file first. Building a new file's schema costs many times what opening
// an up-to-date copy does, so the first process of a program that builds one for a
// business keeps a copy, and every later one starts from it.
//
// The folder comes from the environment variable ORVANE_READY_DATABASES (CTest sets it
// for every test to a folder of the build tree); without it nothing is shared. A copy is
// named by the program, by the size and time of the program and of every ORVANE library
// it has loaded (a rebuild makes new names, and the copies of an older build are removed),
// and by the business, so a copy only ever stands in for what the same code would build.
namespace ReadyDatabases {

// Copies the ready file of `businessId` to `path`; false when there is none (or no folder).
bool lay(const QString& path, const QString& businessId);
// Keeps a copy of the file `db` has open, just built for `businessId`, unless one is kept.
void keep(const QSqlDatabase& db, const QString& businessId);

// Every new file an open of this process would build comes from the shared copies (and the
// first one built for a business is kept): for device programs, whose opens and business
// switches run inside the program's own sign-in.
void installForEveryOpen();

} // namespace ReadyDatabases
