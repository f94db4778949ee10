// The outbox's JSON writer against Qt's own: the same text for every kind of value a
// payload holds, and Qt's text for what the writer leaves to it.

#include "data/sync/compactjson.h"
#include "support/testmain.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QtTest>

#include <limits>

namespace {

// The expected text comes from Qt at run time, so the tests hold no JSON of their own and follow
// the Qt they are built with.
QString qtText(const QVariantMap& map)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Compact));
}

// Runs the direct writer alone. When handled comes back false the text is no answer, and the tests
// don't compare it.
QString direct(const QVariantMap& map, bool* handled)
{
    QByteArray out;
    *handled = CompactJson::writeMap(map, out);
    return QString::fromUtf8(out);
}

} // namespace

class TestCompactJson : public QObject
{
    Q_OBJECT

private slots:
    void writesWhatQtWrites_data();
    void writesWhatQtWrites();
    void leavesUnknownValuesToQt_data();
    void leavesUnknownValuesToQt();
    void randomPayloadsMatch();
};

void TestCompactJson::writesWhatQtWrites_data()
{
    QTest::addColumn<QVariant>("value");
    const double inf = std::numeric_limits<double>::infinity();
    QTest::newRow("invalid") << QVariant();
    QTest::newRow("null string (SQL NULL)") << QVariant(QMetaType::fromType<QString>());
    QTest::newRow("null int") << QVariant(QMetaType::fromType<int>());
    QTest::newRow("null double") << QVariant(QMetaType::fromType<double>());
    QTest::newRow("null long long") << QVariant(QMetaType::fromType<qlonglong>());
    QTest::newRow("nullptr") << QVariant::fromValue(nullptr);
    QTest::newRow("true") << QVariant(true);
    QTest::newRow("false") << QVariant(false);
    QTest::newRow("int") << QVariant(-42);
    QTest::newRow("uint") << QVariant(4000000000u);
    QTest::newRow("short") << QVariant::fromValue<short>(-7);
    // This is 2^53 + 1, the first whole number a double can't hold; a writer that went through
    // double would print 9007199254740992.
    QTest::newRow("long long") << QVariant(Q_INT64_C(9007199254740993));
    QTest::newRow("long long min") << QVariant(std::numeric_limits<qint64>::min());
    QTest::newRow("ulonglong small") << QVariant(Q_UINT64_C(12));
    // Above the largest qint64, so a cast to the signed type would turn it into -1.
    QTest::newRow("ulonglong huge") << QVariant(std::numeric_limits<quint64>::max());
    QTest::newRow("double whole") << QVariant(400.0);
    QTest::newRow("double fraction") << QVariant(0.1);
    QTest::newRow("double money") << QVariant(1234.57);
    QTest::newRow("double negative zero") << QVariant(-0.0);
    QTest::newRow("double large whole") << QVariant(1e16);
    QTest::newRow("double huge") << QVariant(1.5e300);
    QTest::newRow("double tiny") << QVariant(5e-324);
    QTest::newRow("double nan") << QVariant(std::nan(""));
    QTest::newRow("double inf") << QVariant(inf);
    QTest::newRow("float") << QVariant(1.1f);
    QTest::newRow("empty string") << QVariant(QStringLiteral(""));
    QTest::newRow("plain string") << QVariant(QStringLiteral("D-INV-00001"));
    // Holds the quote, the backslash, the slash, the short escapes and bare control characters.
    // The character after each \x escape must not be a hex digit, or the compiler would read it as
    // part of the number; j, k and l are not.
    QTest::newRow("escapes") << QVariant(QStringLiteral("a\"b\\c/d\be\ff\ng\rh\ti\x01j\x1fk\x7fl"));
    QTest::newRow("unicode") << QVariant(QStringLiteral("৳ টাকা — ü € 😀"));
    // Half of a surrogate pair has no valid UTF-8 form. These three rows put a half before a
    // letter and at the very end, where the writer has no next character to look at.
    QTest::newRow("lone high surrogate") << QVariant(QString(QChar(0xd83d)) + QStringLiteral("x"));
    QTest::newRow("lone high surrogate at end") << QVariant(QStringLiteral("x") + QChar(0xd83d));
    QTest::newRow("lone low surrogate") << QVariant(QString(QChar(0xde00)) + QStringLiteral("x"));
    QTest::newRow("string list") << QVariant(QStringList{QStringLiteral("SN-1"), QStringLiteral("q\"")});
    QTest::newRow("empty list") << QVariant(QVariantList());
    QTest::newRow("nested list")
        << QVariant(QVariantList{1, QStringLiteral("a"), QVariant(), QVariantList{2.5, true}, QVariantMap()});
    QTest::newRow("nested map")
        << QVariant(QVariantMap{{QStringLiteral("b"), 1}, {QStringLiteral("a"), QVariantMap{{QStringLiteral("z"), 0}}}});
}

void TestCompactJson::writesWhatQtWrites()
{
    QFETCH(QVariant, value);
    // The other keys test the order: capitals sort before the underscore, the underscore before
    // small letters, and "item" before "item_id", its longer form. The text matches only if the
    // writer puts the keys where Qt does, with the tested value last.
    const QVariantMap map{{QStringLiteral("value"), value},
                          {QStringLiteral("Upper"), 1},
                          {QStringLiteral("_under"), 2},
                          {QStringLiteral("a b"), 3},
                          {QStringLiteral("item_id"), 4},
                          {QStringLiteral("item"), 5}};
    bool handled = false;
    const QString text = direct(map, &handled);
    QVERIFY(handled);
    QCOMPARE(text, qtText(map));
    QCOMPARE(CompactJson::fromMap(map), qtText(map));
}

void TestCompactJson::leavesUnknownValuesToQt_data()
{
    QTest::addColumn<QVariantMap>("map");
    QTest::newRow("date") << QVariantMap{{QStringLiteral("d"), QDate(2026, 3, 10)}};
    QTest::newRow("byte array") << QVariantMap{{QStringLiteral("b"), QByteArray("x")}};
    QTest::newRow("json array") << QVariantMap{{QStringLiteral("j"), QJsonArray{1, 2}}};
    QTest::newRow("hash") << QVariantMap{{QStringLiteral("h"), QVariantHash{{QStringLiteral("a"), 1}}}};
    // The refusal has to come up from inside the list, past the 1 that the writer can handle.
    QTest::newRow("date inside a list") << QVariantMap{{QStringLiteral("l"), QVariantList{1, QDate(2026, 1, 1)}}};
    QTest::newRow("non-ASCII key") << QVariantMap{{QStringLiteral("ü"), 1}, {QStringLiteral("z"), 2}};
    QTest::newRow("key with quote") << QVariantMap{{QStringLiteral("a\"b"), 1}};
}

void TestCompactJson::leavesUnknownValuesToQt()
{
    QFETCH(QVariantMap, map);
    bool handled = true;
    direct(map, &handled);
    QVERIFY(!handled);
    // fromMap hides the refusal from its caller and gives Qt's text for the whole map.
    QCOMPARE(CompactJson::fromMap(map), qtText(map));
}

// Maps shaped like outbox payloads (records with lines and serial lists) built from
// random values of every handled kind.
void TestCompactJson::randomPayloadsMatch()
{
    QRandomGenerator random(27);
    // The emoji takes two UTF-16 units and randomString picks single units, so lone halves turn up
    // in these strings too.
    const QString alphabet = QStringLiteral("abcXYZ_09 -\"\\/\n\t\x02৳éß😀");
    auto randomString = [&] {
        QString s;
        const int n = int(random.bounded(12));
        for (int i = 0; i < n; ++i)
            s += alphabet.at(int(random.bounded(alphabet.size())));
        return s;
    };
    // A std::function because the lambda calls itself; one held in a plain auto variable can't be
    // named in its own body.
    std::function<QVariant(int)> randomValue = [&](int depth) -> QVariant {
        // Past depth 2 only cases 0 to 6 can come up, which leaves out lists and maps and so ends
        // the recursion. Containers can appear at depths 0, 1 and 2.
        switch (random.bounded(depth > 2 ? 7 : 9)) {
        case 0: return QVariant();
        case 1: return QVariant(random.bounded(2) == 1);
        case 2: return QVariant(int(random.bounded(2000000)) - 1000000);
        case 3: return QVariant(qint64(random.generate64()));
        case 4: return QVariant((random.generateDouble() - 0.5) * std::pow(10.0, int(random.bounded(30)) - 10));
        case 5: return QVariant(randomString());
        case 6: return QVariant(QMetaType::fromType<QString>());
        case 7: {
            QVariantList list;
            for (int i = 0, n = int(random.bounded(5)); i < n; ++i)
                list.append(randomValue(depth + 1));
            return list;
        }
        default: {
            QVariantMap map;
            // The key ends in A for odd i and in a bare underscore for even i. A repeated key
            // overwrites, so the map can hold fewer than n entries.
            for (int i = 0, n = int(random.bounded(6)); i < n; ++i)
                map.insert(QStringLiteral("k%1_%2").arg(random.bounded(50)).arg(i % 2 ? QStringLiteral("A") : QString()),
                           randomValue(depth + 1));
            return map;
        }
        }
    };
    for (int round = 0; round < 2000; ++round) {
        QVariantMap map;
        for (int i = 0, n = int(random.bounded(40)); i < n; ++i)
            map.insert(QStringLiteral("key_%1").arg(random.bounded(100)), randomValue(0));
        bool handled = false;
        const QString text = direct(map, &handled);
        QVERIFY(handled);
        QCOMPARE(text, qtText(map));

        // A few keys laid over the map, some of them its own: the same text as the merged map.
        QVariantMap overlay;
        for (int i = 0, n = int(random.bounded(4)); i < n; ++i)
            overlay.insert(QStringLiteral("key_%1").arg(random.bounded(100)), randomValue(1));
        // insert replaces a value already there, so the overlay wins, and a key that both maps
        // have must appear once in the text.
        QVariantMap merged = map;
        for (auto it = overlay.cbegin(); it != overlay.cend(); ++it)
            merged.insert(it.key(), it.value());
        QCOMPARE(QString::fromUtf8(CompactJson::utf8FromMap(map, overlay)), qtText(merged));
    }
    // Every whole number the writer spells itself, and its edges, as Qt spells it.
    for (int i = -100001; i <= 100001; ++i) {
        // The cast comes before the multiplication because 100001 x 1000003 = 100001300003 does
        // not fit an int.
        const QVariantMap whole{{QStringLiteral("d"), double(i)}, {QStringLiteral("i"), i},
                                {QStringLiteral("l"), qint64(i) * 1000003}};
        bool handled = false;
        const QString text = direct(whole, &handled);
        // A plain comparison carries the 200,003 rounds, and QCOMPARE runs only on a mismatch, to
        // print both texts.
        if (text != qtText(whole))
            QCOMPARE(text, qtText(whole));
    }
    for (double d : {-0.0, 0.0, 99999.5, -99999.0, 1e5, -1e5, 150000.0, 1e6, 1e15, -1e15, 9007199254740992.0,
                     -9007199254740992.0, 9007199254740994.0, 1e17, 1e21, 4.35, -0.001, 123456.75}) {
        const QVariantMap one{{QStringLiteral("d"), d}};
        bool handled = false;
        QCOMPARE(direct(one, &handled), qtText(one));
    }
    // An overlay key the direct writer cannot write goes through Qt with the rest.
    const QVariantMap map{{QStringLiteral("a"), 1}};
    // Here "a" must come out as 3, so the way through Qt has to lay the overlay over the map as
    // well.
    const QVariantMap overlay{{QStringLiteral("ü"), 2}, {QStringLiteral("a"), 3}};
    QCOMPARE(QString::fromUtf8(CompactJson::utf8FromMap(map, overlay)),
             qtText(QVariantMap{{QStringLiteral("a"), 3}, {QStringLiteral("ü"), 2}}));
}

// The Q_OBJECT class is declared in a .cpp file, so its generated moc code is included after it;
// without that include the class's meta-object would be missing at link time.
ORVANE_TEST_GUILESS_MAIN(TestCompactJson)
#include "tst_compactjson.moc"
