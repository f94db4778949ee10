/*
 * Tests a folder by writing two bytes to a temporary file that QTemporaryFile deletes on return.
 */
#include "core/writeprobe.h"

#include <QDir>
#include <QTemporaryFile>

namespace WriteProbe {

bool folderTakesWrites(const QString& folder)
{
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".write_test.XXXXXX")));
    if (!probe.open())
        return false;
    return probe.write("ok", 2) == 2 && probe.flush();
}

} // namespace WriteProbe
