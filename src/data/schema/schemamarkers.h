#pragma once

#include <QHash>
#include <QString>

// The rows of `settings` that say how far a schema step brought this file, each with the
// version this program's step writes. Every step declares its marker where it is built (a
// numbered phase when it is made, a module's step when it is registered), so a check that
// must know them all, such as the refusal of a backup made by a later program, reads this
// list and never one of its own.
namespace SchemaMarkers {

// `key` is written by a schema step of this program, which brings it to `version`.
// Declaring a key again keeps the higher version.
void declare(const QString& key, int version);

// Every marker declared so far, with this program's version. Safe from any thread.
QHash<QString, int> declared();

} // namespace SchemaMarkers
