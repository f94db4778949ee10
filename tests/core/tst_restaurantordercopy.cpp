// Two copies of one restaurant order made apart meet by one rule, in whichever order they
// arrive: each case is weighed both ways round and must come to the same order.

#include "core/restaurantordercopy.h"
#include "support/testmain.h"

#include <QJsonArray>
#include <QtTest>

#include <algorithm>

namespace {

QJsonObject copyDish(const QString& uuid, double qty, const QString& kitchen = QStringLiteral("Not Accepted"),
                 const QString& stamp = QString())
{
    QJsonObject line{{QStringLiteral("uuid"), uuid},
                     {QStringLiteral("name"), QStringLiteral("Kacchi")},
                     {QStringLiteral("qty"), qty},
                     {QStringLiteral("unit_price"), 250},
                     {QStringLiteral("vat"), 0},
                     {QStringLiteral("line_total"), qty * 250},
                     {QStringLiteral("kitchen_status"), kitchen.isEmpty() ? QStringLiteral("Not Accepted") : kitchen}};
    if (!stamp.isEmpty())
        line.insert(QStringLiteral("updated_at"), stamp);
    return line;
}

QJsonObject orderCopy(const QString& status, const QString& at, const QJsonArray& lines)
{
    QJsonObject o{{QStringLiteral("uuid"), QStringLiteral("order-1")},
                  {QStringLiteral("order_no"), QStringLiteral("RST-D-270102-001")},
                  {QStringLiteral("status"), status},
                  {QStringLiteral("updated_at"), at},
                  {QStringLiteral("discount"), 0},
                  {QStringLiteral("service_charge_pct"), 0},
                  {QStringLiteral("items"), lines}};
    double total = 0;
    for (const QJsonValue& v : lines)
        if (v[QStringLiteral("kitchen_status")].toString() != QLatin1String("Cancelled"))
            total += v[QStringLiteral("line_total")].toDouble();
    o.insert(QStringLiteral("grand_total"), status == QLatin1String("Cancelled") ? 0.0 : total);
    if (status == QLatin1String("Completed"))
        o.insert(QStringLiteral("sale_id"), QStringLiteral("D-INV-00001"));
    return o;
}

// "<status>|<grand total>|<line:qty:kitchen status,...>" in line order of their ids, and the
// lines handed on to the order it went into.
QString mergedOutcome(const RestaurantOrderCopy::Merged& m)
{
    QStringList lines;
    for (const QJsonValue& v : m.order.value(QStringLiteral("items")).toArray())
        lines << QStringLiteral("%1:%2:%3")
                     .arg(v[QStringLiteral("uuid")].toString())
                     .arg(v[QStringLiteral("qty")].toDouble())
                     .arg(v[QStringLiteral("kitchen_status")].toString());
    lines.sort();
    QStringList forwarded;
    for (const QJsonValue& v : m.forwarded)
        forwarded << v[QStringLiteral("uuid")].toString();
    forwarded.sort();
    return QStringLiteral("%1|%2|%3").arg(m.order.value(QStringLiteral("status")).toString(),
                                          QString::number(m.order.value(QStringLiteral("grand_total")).toDouble(), 'f', 2),
                                          lines.join(QLatin1Char(',')))
        + (forwarded.isEmpty() ? QString() : QStringLiteral("|to the order it went into: ") + forwarded.join(QLatin1Char(',')));
}

} // namespace

class TstRestaurantOrderCopy : public QObject
{
    Q_OBJECT

private slots:
    void copiesMeetAlikeEitherWayRound_data()
    {
        QTest::addColumn<QJsonObject>("one");
        QTest::addColumn<QJsonObject>("other");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("paidOverCancel");
        const QString t1 = QStringLiteral("2027-01-02 20:00:00");
        const QString t2 = QStringLiteral("2027-01-02 20:05:00");
        QTest::newRow("a bill stands over a cancel made later")
            << orderCopy(QStringLiteral("Completed"), t1, {copyDish(QStringLiteral("a"), 2, QStringLiteral("Served"), t1)})
            << orderCopy(QStringLiteral("Cancelled"), t2, {copyDish(QStringLiteral("a"), 2, QStringLiteral("Cancelled"), t2)})
            << "Completed|500.00|a:2:Served" << true;
        QTest::newRow("a bill stands over an order merged away")
            << orderCopy(QStringLiteral("Completed"), t1, {copyDish(QStringLiteral("a"), 1, QStringLiteral("Served"), t1)})
            << [&] {
                   QJsonObject o = orderCopy(QStringLiteral("Cancelled"), t2, {});
                   o.insert(QStringLiteral("merged_into"), QStringLiteral("RST-D-270102-002"));
                   return o;
               }()
            << "Completed|250.00|a:1:Served" << true;
        QTest::newRow("lines of both copies, each once")
            << orderCopy(QStringLiteral("Pending"), t1, {copyDish(QStringLiteral("a"), 1, {}, t1), copyDish(QStringLiteral("b"), 1, {}, t1)})
            << orderCopy(QStringLiteral("Pending"), t2, {copyDish(QStringLiteral("b"), 1, {}, t1), copyDish(QStringLiteral("c"), 1, {}, t2)})
            << "Pending|750.00|a:1:Not Accepted,b:1:Not Accepted,c:1:Not Accepted" << false;
        QTest::newRow("each line as its newer copy has it")
            << orderCopy(QStringLiteral("Pending"), t2, {copyDish(QStringLiteral("a"), 1, QStringLiteral("Accepted"), t1),
                                                     copyDish(QStringLiteral("b"), 1, {}, t2)})
            << orderCopy(QStringLiteral("Pending"), t1, {copyDish(QStringLiteral("a"), 3, {}, t2)})
            << "Pending|1000.00|a:3:Not Accepted,b:1:Not Accepted" << false;
        QTest::newRow("a cancelled line is not brought back")
            << orderCopy(QStringLiteral("Pending"), t1, {copyDish(QStringLiteral("a"), 1, QStringLiteral("Cancelled"), t1),
                                                     copyDish(QStringLiteral("b"), 1, {}, t1)})
            << orderCopy(QStringLiteral("Cooking"), t2, {copyDish(QStringLiteral("a"), 1, QStringLiteral("Cooking"), t2)})
            << "Pending|250.00|a:1:Cancelled,b:1:Not Accepted" << false;
        QTest::newRow("a dish added apart to a bill is not on it")
            << orderCopy(QStringLiteral("Completed"), t1, {copyDish(QStringLiteral("a"), 1, QStringLiteral("Served"), t1)})
            << orderCopy(QStringLiteral("Pending"), t2, {copyDish(QStringLiteral("a"), 1, {}, t1), copyDish(QStringLiteral("c"), 1, {}, t2)})
            << "Completed|250.00|a:1:Served,c:1:Cancelled" << false;
        QTest::newRow("a cancelled order cancels a dish added apart")
            << orderCopy(QStringLiteral("Cancelled"), t1, {copyDish(QStringLiteral("a"), 1, QStringLiteral("Cancelled"), t1)})
            << orderCopy(QStringLiteral("Pending"), t2, {copyDish(QStringLiteral("a"), 1, {}, t1), copyDish(QStringLiteral("c"), 1, {}, t2)})
            << "Cancelled|0.00|a:1:Cancelled,c:1:Cancelled" << false;
        QTest::newRow("an order merged away hands every line on")
            << [&] {
                   QJsonObject o = orderCopy(QStringLiteral("Cancelled"), t1, {});
                   o.insert(QStringLiteral("merged_into"), QStringLiteral("RST-D-270102-002"));
                   return o;
               }()
            << orderCopy(QStringLiteral("Pending"), t2, {copyDish(QStringLiteral("a"), 1, {}, t1), copyDish(QStringLiteral("c"), 1, {}, t2)})
            << "Cancelled|0.00||to the order it went into: a,c" << false;
        // A copy of the last release: its lines carry no time of their own.
        QTest::newRow("a last release's copy weighs its lines by its order's time")
            << orderCopy(QStringLiteral("Pending"), t1, {copyDish(QStringLiteral("a"), 1, {}, t1), copyDish(QStringLiteral("b"), 1, {}, t1)})
            << orderCopy(QStringLiteral("Pending"), t2, {copyDish(QStringLiteral("a"), 2)})
            << "Pending|750.00|a:2:Not Accepted,b:1:Not Accepted" << false;
        QTest::newRow("a last release's older copy changes no line")
            << orderCopy(QStringLiteral("Pending"), t2, {copyDish(QStringLiteral("a"), 1, {}, t2)})
            << orderCopy(QStringLiteral("Pending"), t1, {copyDish(QStringLiteral("a"), 4)})
            << "Pending|250.00|a:1:Not Accepted" << false;
    }

    void copiesMeetAlikeEitherWayRound()
    {
        QFETCH(QJsonObject, one);
        QFETCH(QJsonObject, other);
        QFETCH(QString, expected);
        QFETCH(bool, paidOverCancel);
        const RestaurantOrderCopy::Merged held = RestaurantOrderCopy::merge(one, other);
        const RestaurantOrderCopy::Merged written = RestaurantOrderCopy::merge(other, one);
        QCOMPARE(mergedOutcome(held), expected);
        QCOMPARE(mergedOutcome(written), expected);
        QCOMPARE(held.paidOverCancel, paidOverCancel);
        QCOMPARE(written.paidOverCancel, paidOverCancel);
        // Meeting what they made changes nothing.
        QCOMPARE(mergedOutcome({RestaurantOrderCopy::merge(held.order, written.order).order}), mergedOutcome({held.order}));
    }

    // The lines an order merged away hands on join the order it went into by the same rule:
    // on a bill they are not on it.
    void linesHandedOnJoinTheOrderTheyWentInto()
    {
        const QString t1 = QStringLiteral("2027-01-02 20:00:00");
        const QJsonArray handed{copyDish(QStringLiteral("a"), 1, {}, t1), copyDish(QStringLiteral("c"), 1, {}, t1)};
        const QJsonObject running = RestaurantOrderCopy::takeLines(
            orderCopy(QStringLiteral("Pending"), t1, {copyDish(QStringLiteral("a"), 1, QStringLiteral("Accepted"), t1),
                                                  copyDish(QStringLiteral("b"), 1, {}, t1)}),
            handed);
        QCOMPARE(mergedOutcome({running}), QStringLiteral("Cooking|750.00|a:1:Accepted,b:1:Not Accepted,c:1:Not Accepted"));
        const QJsonObject billed = RestaurantOrderCopy::takeLines(
            orderCopy(QStringLiteral("Completed"), t1, {copyDish(QStringLiteral("b"), 1, QStringLiteral("Served"), t1)}), handed);
        QCOMPARE(mergedOutcome({billed}), QStringLiteral("Completed|250.00|a:1:Cancelled,b:1:Served,c:1:Cancelled"));
    }
};

ORVANE_TEST_GUILESS_MAIN(TstRestaurantOrderCopy)
#include "tst_restaurantordercopy.moc"
