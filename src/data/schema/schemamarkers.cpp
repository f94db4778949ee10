/*
 * Collects marker versions in one process-wide table, made on first use and guarded by its mutex.
 */
#include "data/schema/schemamarkers.h"

#include <QMutex>

namespace SchemaMarkers {

namespace {

struct DeclaredMarkers
{
    QMutex guard;
    QHash<QString, int> versions;
};

DeclaredMarkers& declaredMarkers()
{
    static DeclaredMarkers markers;
    return markers;
}

} // namespace

void declare(const QString& key, int version)
{
    if (key.isEmpty())
        return;
    DeclaredMarkers& markers = declaredMarkers();
    const QMutexLocker lock(&markers.guard);
    // A new key starts at 0; declaring 3 and then 2 leaves 3.
    int& known = markers.versions[key];
    known = std::max(known, version);
}

QHash<QString, int> declared()
{
    DeclaredMarkers& markers = declaredMarkers();
    const QMutexLocker lock(&markers.guard);
    // The copy is made before the lock is released.
    return markers.versions;
}

} // namespace SchemaMarkers
