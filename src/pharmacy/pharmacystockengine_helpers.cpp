// Quantities, pack levels, expiry dates and batch identity: pure helpers every pharmacy
// stock operation shares. No database, no state.

#include "pharmacy/pharmacystockengine.h"

#include <QRegularExpression>
#include <QStringList>
#include <QUuid>

#include <cmath>

namespace Pharmacy {

namespace {

// Batch identities travel between devices and are stored as `medicine_batches.uuid`:
// changing this value would give every existing batch a second identity. Never change it.
const QUuid& batchNamespace()
{
    static const QUuid ns(QStringLiteral("8d8bc97d-5143-4a50-ab94-da8f17e1e7ec"));
    return ns;
}

// Adds half a unit on the value's own side of zero and lets the cast truncate, so 2.5 gives 3 and
// -2.5 gives -3. The result must fit in a qint64.
qint64 roundHalfAway(double v)
{
    return static_cast<qint64>(v + (v < 0 ? -0.5 : 0.5));
}

// Zero, a negative or NaN counts as 1, so a missing pack size leaves a quantity unscaled.
double packFactor(double f)
{
    return f > 0 ? f : 1.0;
}

// Steps to the first of the next month and back a day, which takes care of leap years: 2024 and 2
// give 2024-02-29. Month 13 gives an empty string.
QString lastDayOfMonth(int year, int month)
{
    const QDate first(year, month, 1);
    if (!first.isValid())
        return QString();
    return first.addMonths(1).addDays(-1).toString(Qt::ISODate);
}

} // namespace

// Keeps four decimals: 1.23456 becomes 12345.6, rounds to 12346 and returns as 1.2346.
double r4(double v)
{
    return static_cast<double>(roundHalfAway(v * 10000.0)) / 10000.0;
}

bool isZero(double v)
{
    return std::fabs(v) < kBatchQtyZero;
}

bool batchQtyEqual(double a, double b)
{
    return std::fabs(a - b) <= kBatchQtyTolerance;
}

// Multiplies down to base units and rounds once at the end. With 10 strips per box and 15 units
// per strip, 2 boxes are 300 and 2 strips are 30.
double toBaseQty(double qty, PackLevel level, double stripsPerBox, double unitsPerStrip)
{
    const double spb = packFactor(stripsPerBox);
    const double ups = packFactor(unitsPerStrip);
    switch (level) {
    case PackLevel::Box:
        return r4(qty * spb * ups);
    case PackLevel::Strip:
        return r4(qty * ups);
    default:
        return r4(qty);
    }
}

QString formatPackQty(double baseQty, double stripsPerBox, double unitsPerStrip, const QString& unitName)
{
    const double spb = packFactor(stripsPerBox);
    const double ups = packFactor(unitsPerStrip);
    // The cast drops fractions, so a factor of 0.5 would give 0 here; the floor of 1 keeps the
    // divisions below from dividing by zero.
    const qint64 perBox = std::max<qint64>(1, static_cast<qint64>(spb * ups));
    const qint64 perStrip = std::max<qint64>(1, static_cast<qint64>(ups));
    const qint64 total = roundHalfAway(baseQty);

    // Integer division truncates toward zero, so a negative total keeps its sign in every part.
    const qint64 boxes = total / perBox;
    // With 10 strips of 10, a total of 237 splits into 2 boxes, 3 strips and 7 units; -237 gives
    // -2, -3 and -7.
    const qint64 rest = total % perBox;
    const qint64 strips = rest / perStrip;
    const qint64 units = rest % perStrip;

    QStringList parts;
    if (boxes != 0)
        parts << QStringLiteral("%1 Box").arg(boxes);
    if (strips != 0)
        parts << QStringLiteral("%1 Strip").arg(strips);
    // A total of zero still prints its units, so the text is never empty.
    if (units != 0 || parts.isEmpty())
        parts << QStringLiteral("%1 %2").arg(QString::number(units), unitName);
    return parts.join(QLatin1Char(' '));
}

// Turns a full date, month/year or year/month into yyyy-MM-dd; an empty result means the text was
// refused. "3/2026" and "2026-3" both become 2026-03-31.
QString normalizeExpiry(const QString& text)
{
    static const QRegularExpression fullDate(QStringLiteral("^([0-9]{4})-([0-9]{2})-([0-9]{2})$"));
    static const QRegularExpression monthYear(QStringLiteral("^([0-9]{1,2})\\s*[/\\-]\\s*([0-9]{4})$"));
    static const QRegularExpression yearMonth(QStringLiteral("^([0-9]{4})\\s*[/\\-]\\s*([0-9]{1,2})$"));

    const QString t = text.trimmed();
    // Text shaped like a full date is decided here: 2026-02-30 is refused, not tried as another
    // form.
    if (fullDate.match(t).hasMatch())
        return QDate::fromString(t, Qt::ISODate).isValid() ? t : QString();
    QRegularExpressionMatch m = monthYear.match(t);
    if (m.hasMatch())
        return lastDayOfMonth(m.captured(2).toInt(), m.captured(1).toInt());
    m = yearMonth.match(t);
    if (m.hasMatch())
        return lastDayOfMonth(m.captured(1).toInt(), m.captured(2).toInt());
    return QString();
}

// The expiry day itself is not yet expired, and an unreadable date counts as expired. With today
// 2026-01-10 and 30 warning days, 2026-02-09 is near expiry and 2026-02-10 is valid.
ExpiryState expiryState(const QString& expiryIso, const QDate& today, int warningDays)
{
    const QDate expiry = QDate::fromString(expiryIso.left(10), Qt::ISODate);
    if (!expiry.isValid() || expiry < today)
        return ExpiryState::Expired;
    if (expiry <= today.addDays(warningDays))
        return ExpiryState::NearExpiry;
    return ExpiryState::Valid;
}

QString expiryStateText(ExpiryState s)
{
    switch (s) {
    case ExpiryState::NearExpiry:
        return QStringLiteral("Near Expiry");
    case ExpiryState::Expired:
        return QStringLiteral("Expired");
    default:
        return QStringLiteral("Valid");
    }
}

// The name-based UUID gives equal keys the same identity on every device. Case and outer spaces of
// item and batch number don't matter, but the expiry goes in as given, so it must already be in
// its normalized form.
QString batchUuidFromKey(const QString& itemKey, const QString& batchNo, const QString& expiryIso)
{
    // One multi-argument arg(): a "%" inside a value is never substituted again.
    const QString key = QStringLiteral("%1|%2|%3")
                            .arg(itemKey.trimmed().toUpper(), batchNo.trimmed().toUpper(), expiryIso);
    return QUuid::createUuidV5(batchNamespace(), key.toUtf8()).toString(QUuid::WithoutBraces);
}

// The result is spliced into SQL as a column name, so it comes from these literals alone. Callers
// must treat an empty result as an unknown bucket.
QString bucketCol(const QString& b)
{
    if (b == QLatin1String("good"))
        return QStringLiteral("qty_good");
    if (b == QLatin1String("quarantine"))
        return QStringLiteral("qty_quarantine");
    if (b == QLatin1String("damaged"))
        return QStringLiteral("qty_damaged");
    return QString();
}

} // namespace Pharmacy
