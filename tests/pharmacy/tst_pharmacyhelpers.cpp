/*
 * Checks the pharmacy stock helpers one function at a time: rounding, quantity comparison, pack
 * conversion and text, expiry parsing and state, batch identity, bucket columns and landed cost.
 * Except for the pinned identity test, each check is a pair of slots. The slot ending in _data
 * fills a table of inputs and expected results, and Qt Test then runs its partner once per row,
 * which fetches the columns by name. A column name and type must therefore agree in both slots.
 * Nothing is kept between rows, so they can be added or reordered freely.
 */
#include "core/money.h"
#include "pharmacy/pharmacystockengine.h"
#include "support/testmain.h"

#include <QCryptographicHash>
#include <QtTest>

using namespace Pharmacy;

// QTest::addColumn and QFETCH carry values through the meta-type system, so the enum has to be
// declared to it before baseQuantity_data uses it as a column. The macro must stand at global
// scope, outside the namespaces.
Q_DECLARE_METATYPE(Pharmacy::PackLevel)

namespace {

// RFC 4122 name-based UUID (SHA-1), computed here without QUuid so that the test does not
// lean on the routine it checks.
QString uuidV5(const QString& ns, const QByteArray& name)
{
    // Without its dashes the namespace is 32 hex digits, which decode to 16 raw bytes. Version 5
    // hashes those bytes followed by the name; hashing the namespace as text would give a
    // different UUID.
    QByteArray data = QByteArray::fromHex(QString(ns).remove(QLatin1Char('-')).toLatin1());
    data += name;
    // SHA-1 yields 20 bytes and a UUID holds 16, so the last four are dropped.
    QByteArray h = QCryptographicHash::hash(data, QCryptographicHash::Sha1).left(16);
    // The high half of byte 6 becomes the version, 5, and the top two bits of byte 8 become 10. In
    // text the third group then starts with 5 and the fourth with 8, 9, a or b, as in the 5427 and
    // 969b of the value pinned below.
    h[6] = char((h[6] & 0x0F) | 0x50);
    h[8] = char((h[8] & 0x3F) | 0x80);
    const QString hex = QString::fromLatin1(h.toHex());
    // Cuts the 32 digits into groups of 8, 4, 4, 4 and 12, giving 36 characters with the dashes.
    return hex.left(8) + '-' + hex.mid(8, 4) + '-' + hex.mid(12, 4) + '-' + hex.mid(16, 4) + '-' + hex.mid(20);
}

// The batch namespace every device shares. If this test fails, batch identities have
// changed and every stored batch would split from its copies on other devices.
const char kBatchNamespace[] = "8d8bc97d-5143-4a50-ab94-da8f17e1e7ec";

} // namespace

class TstPharmacyHelpers : public QObject
{
    Q_OBJECT

private slots:
    void rounding_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("rounded");
        // The fifth decimal decides: 2.00005 is 20000.5 steps of 0.0001 and goes up to 20001
        // steps. The next row shows that a negative half moves down to -2.0001, not towards zero.
        QTest::newRow("half up") << 2.00005 << 2.0001;
        QTest::newRow("half away from zero below zero") << -2.00005 << -2.0001;
        QTest::newRow("below half") << 1.23444 << 1.2344;
        QTest::newRow("five decimals") << 1.23456 << 1.2346;
        QTest::newRow("smallest half") << 0.00005 << 0.0001;
        QTest::newRow("noise") << 0.1 + 0.2 << 0.3;
        QTest::newRow("large") << 123456789.12345 << 123456789.1235;
    }
    void rounding()
    {
        QFETCH(double, value);
        QFETCH(double, rounded);
        // QCOMPARE on doubles accepts a relative difference of about one part in 10^12, so the
        // expected decimals need not match bit for bit.
        QCOMPARE(r4(value), rounded);
    }

    // The batch rule (zero below 0.00005, equal within 0.0001) is not the system's 1e-7
    // rule: the same figures answer differently under each.
    void batchQuantityRuleIsItsOwn_data()
    {
        QTest::addColumn<double>("a");
        QTest::addColumn<double>("b");
        QTest::addColumn<bool>("batchEqual");
        QTest::addColumn<bool>("systemEqual");
        // The two values differ by 0.00009, which is inside the batch step of 0.0001 but 900 times
        // the system's 1e-7. Swapping one rule for the other would change the answer in this row
        // and the next.
        QTest::newRow("within a batch step") << 1.0 << 1.00009 << true << false;
        QTest::newRow("one batch step") << 1.0 << 1.0001 << true << false;
        QTest::newRow("two batch steps") << 1.0 << 1.0002 << false << false;
        // A difference of 1e-8 is below both limits, so here the two rules agree.
        QTest::newRow("system noise") << 1.0 << 1.00000001 << true << true;
    }
    void batchQuantityRuleIsItsOwn()
    {
        QFETCH(double, a);
        QFETCH(double, b);
        QFETCH(bool, batchEqual);
        QFETCH(bool, systemEqual);
        QCOMPARE(batchQtyEqual(a, b), batchEqual);
        QCOMPARE(Money::qtyEqual(a, b), systemEqual);
    }

    void zero_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<bool>("zero");
        // The limit is strict: 0.00005 itself already counts as a quantity, as r4 would round it
        // up to 0.0001. The next row shows that the size counts and not the sign.
        QTest::newRow("threshold itself") << 0.00005 << false;
        QTest::newRow("just below, negative") << -0.0000499 << true;
        QTest::newRow("zero") << 0.0 << true;
        QTest::newRow("one step") << 0.0001 << false;
    }
    void zero()
    {
        QFETCH(double, value);
        QFETCH(bool, zero);
        QCOMPARE(isZero(value), zero);
    }

    void baseQuantity_data()
    {
        QTest::addColumn<double>("qty");
        QTest::addColumn<PackLevel>("level");
        QTest::addColumn<double>("stripsPerBox");
        QTest::addColumn<double>("unitsPerStrip");
        QTest::addColumn<double>("base");
        // A box is strips per box times units per strip: 2 x 2 x 10 = 40 units. A strip uses only
        // the second factor, and units use neither.
        QTest::newRow("boxes") << 2.0 << PackLevel::Box << 2.0 << 10.0 << 40.0;
        // With the missing strip factor taken as 1, the result is 2 x 1 x 10 = 20. Multiplying by
        // the raw zero would make the stock vanish.
        QTest::newRow("zero factor counts as one") << 2.0 << PackLevel::Box << 0.0 << 10.0 << 20.0;
        QTest::newRow("strips, no units per strip") << 3.0 << PackLevel::Strip << 5.0 << 0.0 << 3.0;
        QTest::newRow("negative factor counts as one") << 3.0 << PackLevel::Strip << 5.0 << -4.0 << 3.0;
        QTest::newRow("fractional factors") << 1.0 << PackLevel::Box << 3.0 << 2.5 << 7.5;
        QTest::newRow("half strip") << 0.5 << PackLevel::Strip << 2.0 << 10.0 << 5.0;
        // The result is rounded to four decimals like other quantities, even when no factor
        // applies.
        QTest::newRow("units rounded") << 1.23456 << PackLevel::Unit << 2.0 << 10.0 << 1.2346;
        // A level outside the three named ones leaves the quantity as it is, so 4 stays 4 instead
        // of being multiplied by the pack factors.
        QTest::newRow("unknown level is units") << 4.0 << PackLevel(7) << 2.0 << 10.0 << 4.0;
    }
    void baseQuantity()
    {
        QFETCH(double, qty);
        QFETCH(PackLevel, level);
        QFETCH(double, stripsPerBox);
        QFETCH(double, unitsPerStrip);
        QFETCH(double, base);
        QCOMPARE(toBaseQty(qty, level, stripsPerBox, unitsPerStrip), base);
    }

    void packText_data()
    {
        QTest::addColumn<double>("base");
        QTest::addColumn<double>("stripsPerBox");
        QTest::addColumn<double>("unitsPerStrip");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("text");
        // The largest pack is taken first. A box holds 2 x 10 = 20, so 25 leaves 5, which does not
        // fill a strip of 10. Parts with a count of zero are left out of the text.
        QTest::newRow("box and units") << 25.0 << 2.0 << 10.0 << "Tablet" << "1 Box 5 Tablet";
        QTest::newRow("box and strip") << 30.0 << 2.0 << 10.0 << "Tablet" << "1 Box 1 Strip";
        QTest::newRow("boxes only, no plural") << 40.0 << 2.0 << 10.0 << "Tablet" << "2 Box";
        QTest::newRow("rounded to whole units") << 7.6 << 2.0 << 10.0 << "Tablet" << "8 Tablet";
        // When every part is zero the unit part is still written, so the text is never blank.
        QTest::newRow("nothing") << 0.0 << 2.0 << 10.0 << "Tablet" << "0 Tablet";
        QTest::newRow("fractional factors") << 10.0 << 3.0 << 2.5 << "Tablet" << "1 Box 1 Strip 1 Tablet";
        // The division goes towards zero and each part carries the sign: -25 is -20 and -5.
        // Rounding down instead would give two negative boxes and a positive rest.
        QTest::newRow("negative keeps signs") << -25.0 << 2.0 << 10.0 << "Tablet" << "-1 Box -5 Tablet";
        QTest::newRow("no unit name") << 3.0 << 1.0 << 10.0 << "" << "3 ";
        // With both factors 1 a box equals one unit, so the whole quantity is counted as boxes and
        // nothing is left for "ml".
        QTest::newRow("large, no grouping") << 12345.0 << 1.0 << 1.0 << "ml" << "12345 Box";
    }
    void packText()
    {
        QFETCH(double, base);
        QFETCH(double, stripsPerBox);
        QFETCH(double, unitsPerStrip);
        QFETCH(QString, unit);
        QFETCH(QString, text);
        QCOMPARE(formatPackQty(base, stripsPerBox, unitsPerStrip, unit), text);
    }

    void expiryTexts_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("iso");
        QTest::newRow("empty") << "" << "";
        // A month without a day stands for its last day, so a batch marked 12/2026 lasts through
        // 31 December.
        QTest::newRow("month/year with blanks") << " 12/2026 " << "2026-12-31";
        QTest::newRow("month-year") << "12-2026" << "2026-12-31";
        QTest::newRow("year/month") << "2026/12" << "2026-12-31";
        // The last day comes from the calendar: 28 for February 2026, and 29 in the next row
        // because 2028 is a leap year.
        QTest::newRow("short February") << "2026-2" << "2026-02-28";
        QTest::newRow("leap February") << "2/2028" << "2028-02-29";
        QTest::newRow("blanks around the slash") << "3 / 2027" << "2027-03-31";
        QTest::newRow("thirteenth month") << "13/2026" << "";
        QTest::newRow("month zero") << "00/2026" << "";
        QTest::newRow("year zero") << "01/0000" << "";
        QTest::newRow("no 30 February") << "2026-02-30" << "";
        QTest::newRow("one-digit month in a full date") << "2026-2-15" << "";
        QTest::newRow("day first") << "31/12/2026" << "";
        QTest::newRow("slashes in a full date") << "2026/12/31" << "";
        QTest::newRow("full date") << "2026-12-05" << "2026-12-05";
        QTest::newRow("full date trimmed") << " 2026-12-05\t" << "2026-12-05";
        QTest::newRow("words") << "Dec 2026" << "";
    }
    void expiryTexts()
    {
        QFETCH(QString, typed);
        QFETCH(QString, iso);
        QCOMPARE(normalizeExpiry(typed), iso);
    }

    void expiryStates_data()
    {
        // A fixed day keeps the rows true whenever the test runs. It must stay the same as the
        // date handed to expiryState in the test slot below.
        const QDate today(2026, 6, 1);
        QTest::addColumn<QString>("expiry");
        // The state travels as an int, so ExpiryState needs no meta-type declaration of its own.
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("text");
        QTest::newRow("today") << today.toString(Qt::ISODate) << int(ExpiryState::NearExpiry) << "Near Expiry";
        // Both ends of the window belong to it: 90 days after 1 June 2026 is 30 August, still near
        // expiry, while 31 August is valid. A batch expiring today is not expired yet.
        QTest::newRow("end of the window") << today.addDays(90).toString(Qt::ISODate) << int(ExpiryState::NearExpiry)
                                           << "Near Expiry";
        QTest::newRow("past the window") << today.addDays(91).toString(Qt::ISODate) << int(ExpiryState::Valid) << "Valid";
        QTest::newRow("yesterday") << today.addDays(-1).toString(Qt::ISODate) << int(ExpiryState::Expired) << "Expired";
        QTest::newRow("missing") << "" << int(ExpiryState::Expired) << "Expired";
        // expiryState does not normalise what was typed. December 2026 lies after the test's day,
        // yet the text counts as expired because it is no full date, so it has to go through
        // normalizeExpiry first.
        QTest::newRow("month and year") << "12/2026" << int(ExpiryState::Expired) << "Expired";
        // A time after the date does not spoil it; the date part alone decides.
        QTest::newRow("with a time") << "2030-01-01 10:00:00" << int(ExpiryState::Valid) << "Valid";
    }
    void expiryStates()
    {
        QFETCH(QString, expiry);
        QFETCH(int, state);
        QFETCH(QString, text);
        const ExpiryState s = expiryState(expiry, QDate(2026, 6, 1), 90);
        QCOMPARE(int(s), state);
        QCOMPARE(expiryStateText(s), text);
    }

    void batchIdentity_data()
    {
        // Each row holds two keys of item, batch number and expiry, and tells whether both must
        // lead to the same identity.
        QTest::addColumn<QString>("itemKey");
        QTest::addColumn<QString>("batchNo");
        QTest::addColumn<QString>("expiry");
        QTest::addColumn<QString>("sameAsItemKey");
        QTest::addColumn<QString>("sameAsBatchNo");
        QTest::addColumn<QString>("sameAsExpiry");
        QTest::addColumn<bool>("same");
        QTest::newRow("batch number case and blanks") << "SKU-1" << " b1 " << "2027-01-31" << "SKU-1" << "B1"
                                                      << "2027-01-31" << true;
        QTest::newRow("item key case and blanks") << " sku-1" << "B1" << "2027-01-31" << "SKU-1 " << "B1"
                                                  << "2027-01-31" << true;
        QTest::newRow("expiry one day apart") << "SKU-1" << "B1" << "2027-01-31" << "SKU-1" << "B1" << "2027-02-01"
                                              << false;
        QTest::newRow("other item") << "SKU-1" << "B1" << "2027-01-31" << "SKU-2" << "B1" << "2027-01-31" << false;
        // Blanks are trimmed at the ends only, so "B 1" and "B1" remain two batches.
        QTest::newRow("blanks inside count") << "SKU-1" << "B 1" << "2027-01-31" << "SKU-1" << "B1" << "2027-01-31"
                                             << false;
    }
    void batchIdentity()
    {
        QFETCH(QString, itemKey);
        QFETCH(QString, batchNo);
        QFETCH(QString, expiry);
        QFETCH(QString, sameAsItemKey);
        QFETCH(QString, sameAsBatchNo);
        QFETCH(QString, sameAsExpiry);
        QFETCH(bool, same);
        QCOMPARE(batchUuidFromKey(itemKey, batchNo, expiry) == batchUuidFromKey(sameAsItemKey, sameAsBatchNo, sameAsExpiry),
                 same);
    }

    // The identity is a true version 5 UUID of the documented key in the fixed namespace,
    // and its value for a known batch never changes between releases.
    void batchIdentityIsPinned()
    {
        const QString id = batchUuidFromKey(QStringLiteral(" sku-1 "), QStringLiteral(" b1 "), QStringLiteral("2027-01-31"));
        QCOMPARE(id, batchUuidFromKey(QStringLiteral("SKU-1"), QStringLiteral("B1"), QStringLiteral("2027-01-31")));
        // This checks the recipe: trimmed and upper-cased item and batch number, then the expiry,
        // joined by "|". The literal on the next line pins the outcome too, so a change made to
        // the recipe and to this expectation together still fails.
        QCOMPARE(id, uuidV5(QLatin1String(kBatchNamespace), "SKU-1|B1|2027-01-31"));
        QCOMPARE(id, QStringLiteral("af06d23e-cbec-5427-969b-3a2d33141bb4"));
        QCOMPARE(id.size(), 36);
        // Identities are compared as text, so the letter case of the hex digits is part of the
        // value.
        QCOMPARE(id, id.toLower());

        // Values are put in at once: a "%" in one is never filled again. The expiry is taken
        // as given, and upper-casing follows the full Unicode mapping.
        QCOMPARE(batchUuidFromKey(QStringLiteral("%2"), QStringLiteral("%3"), QStringLiteral("x")),
                 uuidV5(QLatin1String(kBatchNamespace), "%2|%3|x"));
        // "ß" becomes "SS", which makes the text longer, and the name is hashed as UTF-8.
        // Upper-casing only ASCII letters, or hashing Latin-1 bytes, would give another identity.
        QCOMPARE(batchUuidFromKey(QStringLiteral("straße"), QStringLiteral("é1"), QStringLiteral("2027-01-31")),
                 uuidV5(QLatin1String(kBatchNamespace), QStringLiteral("STRASSE|É1|2027-01-31").toUtf8()));
    }

    void buckets_data()
    {
        QTest::addColumn<QString>("bucket");
        QTest::addColumn<QString>("column");
        // A bucket name leads to its stock column only when it matches exactly; neither letter
        // case nor blanks are evened out first.
        QTest::newRow("good") << "good" << "qty_good";
        QTest::newRow("quarantine") << "quarantine" << "qty_quarantine";
        QTest::newRow("damaged") << "damaged" << "qty_damaged";
        QTest::newRow("capital G") << "Good" << "";
        QTest::newRow("blank around") << " good" << "";
        QTest::newRow("injection") << "qty_good=0;--" << "";
    }
    void buckets()
    {
        QFETCH(QString, bucket);
        QFETCH(QString, column);
        QCOMPARE(bucketCol(bucket), column);
    }

    void landedCost_data()
    {
        QTest::addColumn<double>("qty");
        QTest::addColumn<double>("freeQty");
        QTest::addColumn<double>("rate");
        QTest::addColumn<double>("discount");
        QTest::addColumn<double>("cost");
        // The cost is spread over all units received: (10 x 12 - 6) / (10 + 2) = 114 / 12 = 9.5.
        QTest::newRow("free units share the cost") << 10.0 << 2.0 << 12.0 << 6.0 << 9.5;
        // No units at all would mean dividing by zero, so the cost is defined as 0. QCOMPARE
        // accepts no tolerance against zero, so the result must be exactly 0.
        QTest::newRow("nothing bought") << 0.0 << 0.0 << 5.0 << 0.0 << 0.0;
        QTest::newRow("all free") << 0.0 << 4.0 << 5.0 << 0.0 << 0.0;
        // (3 x 1 - 2) / 3 is kept at full precision. A cost cut to 0.3333 would fail the
        // comparison.
        QTest::newRow("a third") << 3.0 << 0.0 << 1.0 << 2.0 << 1.0 / 3.0;
    }
    void landedCost()
    {
        QFETCH(double, qty);
        QFETCH(double, freeQty);
        QFETCH(double, rate);
        QFETCH(double, discount);
        QFETCH(double, cost);
        QCOMPARE(StockEngine::effectiveUnitCost(qty, freeQty, rate, discount), cost);
    }
};

// The Q_OBJECT class is defined in this source file, so its moc output has to be included after
// it, or the meta-object would be missing at link time.
ORVANE_TEST_GUILESS_MAIN(TstPharmacyHelpers)
#include "tst_pharmacyhelpers.moc"
