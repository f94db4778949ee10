#pragma once

#include <QImage>
#include <QString>

// Product pictures live in the program's own picture folder and the product record holds
// only the file's plain name there. A name that arrives by sync can therefore never point
// the program at another place: absolute, relative-with-folders and network (UNC) paths
// are refused and never opened.
namespace ProductImages {

// Largest picture accepted, in bytes.
inline constexpr qint64 kMaxBytes = 2097152;

QString folder();
// Copies the chosen file into the picture folder under a fresh name; returns that name, or
// an empty text with `err` set.
QString importFile(const QString& sourcePath, QString* err);
// The full path of a stored picture name inside the folder; empty for anything that is not
// a plain file name.
QString resolve(const QString& storedName);
// The picture of a stored name: read only when the name resolves inside the folder and
// names a regular file (never a link, a pipe or a device, so a read can neither leave the
// folder nor block) of at most kMaxBytes. A null image otherwise. Every picture a product
// record names is read through here.
QImage load(const QString& storedName);

} // namespace ProductImages
