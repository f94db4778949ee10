#include "core/ids.h"

#include <QDateTime>
#include <QRandomGenerator>

namespace Ids {

QUuid newTimeOrderedUuid()
{
    // These ids need to differ, not to be unguessable: the securely seeded generator
    // serves them without a trip to the system's source for each one, which a posting
    // that draws a dozen of them would feel.
    quint32 random[3];
    QRandomGenerator::global()->fillRange(random);
    const quint64 ms = quint64(QDateTime::currentMSecsSinceEpoch()) & Q_UINT64_C(0xFFFFFFFFFFFF);
    QUuid u;
    u.data1 = quint32(ms >> 16);
    u.data2 = quint16(ms & 0xFFFF);
    u.data3 = quint16(0x7000 | (random[0] & 0x0FFF)); // version 7
    const quint32 low = random[1];
    const quint32 high = random[2];
    u.data4[0] = uchar(0x80 | ((random[0] >> 12) & 0x3F)); // the RFC 4122 variant
    u.data4[1] = uchar(random[0] >> 18);
    u.data4[2] = uchar(low);
    u.data4[3] = uchar(low >> 8);
    u.data4[4] = uchar(low >> 16);
    u.data4[5] = uchar(low >> 24);
    u.data4[6] = uchar(high);
    u.data4[7] = uchar(high >> 8);
    return u;
}

} // namespace Ids
