// Two copies of one restaurant order made apart meet by one rule, in whichever order they
// arrive: each case is weighed both ways round and must come to the same order.

#include "core/restaurantordercopy.h"
#include "support/testmain.h"

#include <QJsonArray>
#include <QtTest>

#include <algorithm>

namespace {

// Passing {} for the kitchen gives a null string, which falls back to "Not Accepted", so the rows
// below can skip the status and still give a stamp. The price is fixed at 250 with no VAT, so each
// expected total is a multiple of it: qty 3 gives a line_total of 750.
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
    // With no stamp the key is left out altogether instead of being stored empty. The rows about a
    // last release's copy depend on this to make a line that has no time of its own.
    if (!stamp.isEmpty())
        line.insert(QStringLiteral("updated_at"), stamp);
    return line;
}

// Each call uses the same uuid and order number, so two results stand for two copies of one order.
// Only the status, the change time and the lines differ, with the fields worked out from them.
QJsonObject orderCopy(const QString& status, const QString& at, const QJsonArray& lines)
{
    QJsonObject o{{QStringLiteral("uuid"), QStringLiteral("order-1")},
                  {QStringLiteral("order_no"), QStringLiteral("RST-D-270102-001")},
                  {QStringLiteral("status"), status},
                  {QStringLiteral("updated_at"), at},
                  {QStringLiteral("discount"), 0},
                  {QStringLiteral("service_charge_pct"), 0},
                  {QStringLiteral("items"), lines}};
    // A cancelled line stays in items but adds nothing to the total, as the merged orders are
    // expected to have it: one line of 250 and one cancelled line make 250.
    double total = 0;
    for (const QJsonValue& v : lines)
        if (v[QStringLiteral("kitchen_status")].toString() != QLatin1String("Cancelled"))
            total += v[QStringLiteral("line_total")].toDouble();
    // A cancelled order totals zero even when a line in it was not cancelled.
    o.insert(QStringLiteral("grand_total"), status == QLatin1String("Cancelled") ? 0.0 : total);
    // A completed copy has a sale id, always the same one here, so two completed copies would
    // count as one bill. The test of two bills overwrites it to tell them apart.
    if (status == QLatin1String("Completed"))
        o.insert(QStringLiteral("sale_id"), QStringLiteral("D-INV-00001"));
    return o;
}

// "<status>|<grand total>|<line:qty:kitchen status,...>" in line order of their ids, and the
// lines handed on to the order it went into.
QString mergedOutcome(const RestaurantOrderCopy::Merged& m)
{
    // The text for one line starts with its uuid, as in "a:2:Served", so sorting these texts puts
    // the lines in the order of their ids.
    QStringList lines;
    for (const QJsonValue& v : m.order.value(QStringLiteral("items")).toArray())
        lines << QStringLiteral("%1:%2:%3")
                     .arg(v[QStringLiteral("uuid")].toString())
                     .arg(v[QStringLiteral("qty")].toDouble())
                     .arg(v[QStringLiteral("kitchen_status")].toString());
    // Merging the other way round may list the same lines in another order. Sorting here and below
    // keeps that from counting as a difference.
    lines.sort();
    QStringList forwarded;
    for (const QJsonValue& v : m.forwarded)
        forwarded << v[QStringLiteral("uuid")].toString();
    forwarded.sort();
    // The total is written with two decimals so that it compares as text, 500 becoming "500.00".
    // The last part is added only when lines were handed on, so the other expected strings end
    // with the lines.
    return QStringLiteral("%1|%2|%3").arg(m.order.value(QStringLiteral("status")).toString(),
                                          QString::number(m.order.value(QStringLiteral("grand_total")).toDouble(), 'f', 2),
                                          lines.join(QLatin1Char(',')))
        + (forwarded.isEmpty() ? QString() : QStringLiteral("|to the order it went into: ") + forwarded.join(QLatin1Char(',')));
}

} // namespace

// QtTest runs a test function once for each row of the function with the same name plus _data. The
// test of lines handed on has no such function and runs once, building its orders itself.
class TstRestaurantOrderCopy : public QObject
{
    Q_OBJECT

private slots:
    void copiesMeetAlikeEitherWayRound_data()
    {
        // QFETCH looks a column up by name and type, so a change here needs the same change in the
        // test function that reads it.
        QTest::addColumn<QJsonObject>("one");
        QTest::addColumn<QJsonObject>("other");
        QTest::addColumn<QString>("expected");
        // True in the rows where a completed copy meets a cancelled one. It stays false when the
        // bill or the cancel meets a copy that is still pending.
        QTest::addColumn<bool>("paidOverCancel");
        const QString t1 = QStringLiteral("2027-01-02 20:00:00");
        const QString t2 = QStringLiteral("2027-01-02 20:05:00");
        // The cancel is five minutes newer for both the order and its line, yet the bill wins
        // both: the line stays Served and the total is 2 x 250 = 500.
        QTest::newRow("a bill stands over a cancel made later")
            << orderCopy(QStringLiteral("Completed"), t1, {copyDish(QStringLiteral("a"), 2, QStringLiteral("Served"), t1)})
            << orderCopy(QStringLiteral("Cancelled"), t2, {copyDish(QStringLiteral("a"), 2, QStringLiteral("Cancelled"), t2)})
            << "Completed|500.00|a:2:Served" << true;
        QTest::newRow("a bill stands over an order merged away")
            << orderCopy(QStringLiteral("Completed"), t1, {copyDish(QStringLiteral("a"), 1, QStringLiteral("Served"), t1)})
            << [&] {
                   // An order merged away is a cancelled one with merged_into set and, here, no
                   // lines left. The lambda is called on the spot because orderCopy() has no
                   // argument for that field.
                   QJsonObject o = orderCopy(QStringLiteral("Cancelled"), t2, {});
                   o.insert(QStringLiteral("merged_into"), QStringLiteral("RST-D-270102-002"));
                   return o;
               }()
            << "Completed|250.00|a:1:Served" << true;
        // Line b is in both copies with one stamp and must be counted once: a, b and c make 3 x
        // 250 = 750. A line that only one copy holds is kept, not taken as removed by the other.
        QTest::newRow("lines of both copies, each once")
            << orderCopy(QStringLiteral("Pending"), t1, {copyDish(QStringLiteral("a"), 1, {}, t1), copyDish(QStringLiteral("b"), 1, {}, t1)})
            << orderCopy(QStringLiteral("Pending"), t2, {copyDish(QStringLiteral("b"), 1, {}, t1), copyDish(QStringLiteral("c"), 1, {}, t2)})
            << "Pending|750.00|a:1:Not Accepted,b:1:Not Accepted,c:1:Not Accepted" << false;
        // The order's own time does not settle its lines. The first copy is newer as an order, but
        // its line a is older, so a comes whole from the second: quantity 3 and its status too,
        // even though that undoes Accepted. The total is 750 + 250 = 1000.
        QTest::newRow("each line as its newer copy has it")
            << orderCopy(QStringLiteral("Pending"), t2, {copyDish(QStringLiteral("a"), 1, QStringLiteral("Accepted"), t1),
                                                     copyDish(QStringLiteral("b"), 1, {}, t2)})
            << orderCopy(QStringLiteral("Pending"), t1, {copyDish(QStringLiteral("a"), 3, {}, t2)})
            << "Pending|1000.00|a:3:Not Accepted,b:1:Not Accepted" << false;
        // Here the newer stamp loses: a was cancelled at t1 and stays so against Cooking at t2.
        // The order is expected to be Pending although the newer copy says Cooking, since the one
        // line left, b, is not accepted yet.
        QTest::newRow("a cancelled line is not brought back")
            << orderCopy(QStringLiteral("Pending"), t1, {copyDish(QStringLiteral("a"), 1, QStringLiteral("Cancelled"), t1),
                                                     copyDish(QStringLiteral("b"), 1, {}, t1)})
            << orderCopy(QStringLiteral("Cooking"), t2, {copyDish(QStringLiteral("a"), 1, QStringLiteral("Cooking"), t2)})
            << "Pending|250.00|a:1:Cancelled,b:1:Not Accepted" << false;
        // Dish c is not dropped but kept as Cancelled, so it still shows on the order while the
        // billed total stays at 250.
        QTest::newRow("a dish added apart to a bill is not on it")
            << orderCopy(QStringLiteral("Completed"), t1, {copyDish(QStringLiteral("a"), 1, QStringLiteral("Served"), t1)})
            << orderCopy(QStringLiteral("Pending"), t2, {copyDish(QStringLiteral("a"), 1, {}, t1), copyDish(QStringLiteral("c"), 1, {}, t2)})
            << "Completed|250.00|a:1:Served,c:1:Cancelled" << false;
        // The cancel is older than the pending copy and still decides. Both lines end up
        // cancelled, including c, which the cancelled copy never had.
        QTest::newRow("a cancelled order cancels a dish added apart")
            << orderCopy(QStringLiteral("Cancelled"), t1, {copyDish(QStringLiteral("a"), 1, QStringLiteral("Cancelled"), t1)})
            << orderCopy(QStringLiteral("Pending"), t2, {copyDish(QStringLiteral("a"), 1, {}, t1), copyDish(QStringLiteral("c"), 1, {}, t2)})
            << "Cancelled|0.00|a:1:Cancelled,c:1:Cancelled" << false;
        // Unlike a plain cancel, the lines are not kept as cancelled here. They leave the order
        // and come back in forwarded, so the part for the lines is empty and two bars stand
        // together in the expected text.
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
        // The counterpart of the row above: the line without a stamp now counts as changed at t1,
        // its order's time, and loses to the line stamped t2. Quantity 4 is ignored and the total
        // stays at 250.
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
        // Both results are held against the same fixed text, so a rule that depends on which copy
        // is passed first fails in one of the two comparisons.
        const RestaurantOrderCopy::Merged held = RestaurantOrderCopy::merge(one, other);
        const RestaurantOrderCopy::Merged written = RestaurantOrderCopy::merge(other, one);
        QCOMPARE(mergedOutcome(held), expected);
        QCOMPARE(mergedOutcome(written), expected);
        QCOMPARE(held.paidOverCancel, paidOverCancel);
        QCOMPARE(written.paidOverCancel, paidOverCancel);
        // Meeting what they made changes nothing.
        QCOMPARE(mergedOutcome({RestaurantOrderCopy::merge(held.order, written.order).order}), mergedOutcome({held.order}));
    }

    // Two bills of one order made apart: the order carries the one taken first, either way
    // round and whatever either copy changed since; the other is the second bill. A copy of
    // the same bill is no second bill.
    void twoBillsCarryTheFirstTaken_data()
    {
        // First and second mean the copies a and b built in the test, not the order in time: the
        // first row gives a the later bill time. The column carried holds the sale id that must
        // win.
        QTest::addColumn<QString>("firstCompleted");
        QTest::addColumn<QString>("secondCompleted");
        QTest::addColumn<QString>("carried");
        const QString t1 = QStringLiteral("2027-01-02 20:00:00");
        const QString t2 = QStringLiteral("2027-01-02 20:05:00");
        // Copy a was billed at 20:05 and b at 20:00, so b's sale is carried, although b is also
        // the copy changed last.
        QTest::newRow("the earlier bill") << t2 << t1 << "B-INV-00001";
        // With equal bill times the sale ids decide, and "A-INV-00001" sorts before "B-INV-00001".
        QTest::newRow("billed in one second: the sale numbered first") << t1 << t1 << "A-INV-00001";
        // Empty strings make the test leave completed_at out, so the change times decide: 20:00
        // for a against 20:10 for b.
        QTest::newRow("copies that carry no bill time: the older change") << QString() << QString() << "A-INV-00001";
    }

    void twoBillsCarryTheFirstTaken()
    {
        QFETCH(QString, firstCompleted);
        QFETCH(QString, secondCompleted);
        QFETCH(QString, carried);
        const QString t1 = QStringLiteral("2027-01-02 20:00:00");
        const QString later = QStringLiteral("2027-01-02 21:00:00");
        QJsonObject a = orderCopy(QStringLiteral("Completed"), t1, {copyDish(QStringLiteral("a"), 2, QStringLiteral("Served"), t1)});
        a.insert(QStringLiteral("sale_id"), QStringLiteral("A-INV-00001"));
        // QJsonObject is a value type, so changes to b leave a as it is. The two differ only in
        // sale id and times, which is why one expected outcome fits whichever bill is carried.
        QJsonObject b = a;
        b.insert(QStringLiteral("sale_id"), QStringLiteral("B-INV-00001"));
        // Looking at one of the two is enough, as the rows give both bill times or neither.
        if (!firstCompleted.isEmpty()) {
            a.insert(QStringLiteral("completed_at"), firstCompleted);
            b.insert(QStringLiteral("completed_at"), secondCompleted);
        }
        // This makes b the newer change, which the row without bill times needs for a to win.
        b.insert(QStringLiteral("updated_at"), QStringLiteral("2027-01-02 20:10:00"));
        // The first pass merges the copies as built, and the second after the losing copy was
        // changed again at 21:00. A merge that picked the bill by the latest change would go wrong
        // there.
        for (int changed = 0; changed < 2; ++changed) {
            // The copy not carried changed since (the kitchen served it again): the bill stays.
            if (changed)
                (carried == QLatin1String("A-INV-00001") ? b : a).insert(QStringLiteral("updated_at"), later);
            const RestaurantOrderCopy::Merged held = RestaurantOrderCopy::merge(a, b);
            const RestaurantOrderCopy::Merged written = RestaurantOrderCopy::merge(b, a);
            for (const RestaurantOrderCopy::Merged& m : {held, written}) {
                QCOMPARE(m.order.value(QStringLiteral("sale_id")).toString(), carried);
                QCOMPARE(mergedOutcome(m), QStringLiteral("Completed|500.00|a:2:Served"));
                QVERIFY(m.billedTwice);
                QVERIFY(!m.paidOverCancel);
                QCOMPARE(m.secondBill.value(QStringLiteral("sale_id")).toString(),
                         carried == QLatin1String("A-INV-00001") ? QStringLiteral("B-INV-00001") : QStringLiteral("A-INV-00001"));
            }
            // Both results now carry the same sale, so merging them again must not report a second
            // bill.
            QVERIFY(!RestaurantOrderCopy::merge(held.order, written.order).billedTwice);
        }
        // A dish the second bill has and the first does not is not on the order's bill; one
        // the second billed served is on it as the first billed it.
        QJsonObject second = carried == QLatin1String("A-INV-00001") ? b : a;
        // Both lines are stamped later than the first bill's line, yet a must stay Served as first
        // billed, and c is cancelled although the second bill served it. Only a counts: 2 x 250 =
        // 500.
        second.insert(QStringLiteral("items"), QJsonArray{copyDish(QStringLiteral("a"), 2, QStringLiteral("Ready"), later),
                                                          copyDish(QStringLiteral("c"), 2, QStringLiteral("Served"), later)});
        const QJsonObject& first = carried == QLatin1String("A-INV-00001") ? a : b;
        for (const RestaurantOrderCopy::Merged& m : {RestaurantOrderCopy::merge(first, second), RestaurantOrderCopy::merge(second, first)}) {
            QCOMPARE(m.order.value(QStringLiteral("sale_id")).toString(), carried);
            QCOMPARE(mergedOutcome(m), QStringLiteral("Completed|500.00|a:2:Served,c:2:Cancelled"));
        }
    }

    // One line held in two orders' copies (moved from one to the other while it was changed
    // apart): it is in the order whose move came last (a bill keeps its lines), as the copy
    // that changed it last has it; the other order no longer holds it. Either way round.
    void aLineInTwoOrdersIsWhereItsLastMovePutIt_data()
    {
        QTest::addColumn<QJsonObject>("from"); // the order it was moved from, as the other copy has it
        QTest::addColumn<QJsonObject>("to");   // the order it was moved to
        QTest::addColumn<QString>("expected"); // "<from's outcome> / <to's outcome>"
        const QString t0 = QStringLiteral("2027-01-02 20:00:00");
        const QString t2 = QStringLiteral("2027-01-02 20:02:00");
        const QString t3 = QStringLiteral("2027-01-02 20:03:00");
        const QString t4 = QStringLiteral("2027-01-02 20:04:00");
        // The line comes in by value, so the caller's line is untouched. A move has its own stamp
        // beside updated_at: one decides which order holds the line, the other which copy's
        // content is used.
        const auto moved = [](QJsonObject line, const QString& at) {
            line.insert(QStringLiteral("moved_at"), at);
            return line;
        };
        // Line b is only in the first order and never moves. It shows that taking a away leaves
        // the rest of that order and its total of 250 alone.
        const QJsonObject b = moved(copyDish(QStringLiteral("b"), 1, {}, t0), t0);
        // The two stamps point different ways. The move at t3 beats t0, so a belongs to the second
        // order, but its content was changed last in the first copy, t2 against t0. So it arrives
        // there with quantity 1 and a total of 250, not 500.
        QTest::newRow("changed before the move reached it")
            << orderCopy(QStringLiteral("Pending"), t2, {moved(copyDish(QStringLiteral("a"), 1, {}, t2), t0), b})
            << orderCopy(QStringLiteral("Pending"), t3, {moved(copyDish(QStringLiteral("a"), 2, {}, t0), t3)})
            << "Pending|250.00|b:1:Not Accepted / Pending|250.00|a:1:Not Accepted";
        // A change made after the move, t4 against t3, does not pull the line back. It only brings
        // its quantity along, so the second order totals 4 x 250 = 1000.
        QTest::newRow("changed after the move")
            << orderCopy(QStringLiteral("Pending"), t4, {moved(copyDish(QStringLiteral("a"), 4, {}, t4), t0), b})
            << orderCopy(QStringLiteral("Pending"), t3, {moved(copyDish(QStringLiteral("a"), 2, {}, t0), t3)})
            << "Pending|250.00|b:1:Not Accepted / Pending|1000.00|a:4:Not Accepted";
        // The last release stamped a move as a change of the line.
        QTest::newRow("moved by a last release's device")
            << orderCopy(QStringLiteral("Pending"), t2, {moved(copyDish(QStringLiteral("a"), 1, {}, t2), t0), b})
            << orderCopy(QStringLiteral("Pending"), t3, {copyDish(QStringLiteral("a"), 2, {}, t3)})
            << "Pending|250.00|b:1:Not Accepted / Pending|500.00|a:2:Not Accepted";
        // Both stamps favour the pending order here, but the other is billed, so it keeps the line
        // with the billed quantity and status.
        QTest::newRow("a bill keeps its line")
            << orderCopy(QStringLiteral("Pending"), t4, {moved(copyDish(QStringLiteral("a"), 1, {}, t4), t4), b})
            << orderCopy(QStringLiteral("Completed"), t3, {moved(copyDish(QStringLiteral("a"), 2, QStringLiteral("Served"), t0), t3)})
            << "Pending|250.00|b:1:Not Accepted / Completed|500.00|a:2:Served";
    }

    void aLineInTwoOrdersIsWhereItsLastMovePutIt()
    {
        QFETCH(QJsonObject, from);
        QFETCH(QJsonObject, to);
        QFETCH(QString, expected);
        const RestaurantOrderCopy::Placed placed = RestaurantOrderCopy::placeShared(from, to);
        QCOMPARE(mergedOutcome({placed.one}) + QStringLiteral(" / ") + mergedOutcome({placed.other}), expected);
        const RestaurantOrderCopy::Placed back = RestaurantOrderCopy::placeShared(to, from);
        // With the arguments swapped the results swap too, so other is read first to get the same
        // text.
        QCOMPARE(mergedOutcome({back.other}) + QStringLiteral(" / ") + mergedOutcome({back.one}), expected);
        // Placed, they share nothing more.
        const RestaurantOrderCopy::Placed again = RestaurantOrderCopy::placeShared(placed.one, placed.other);
        // This compares the whole objects, every field included, which is stricter than the
        // outcome text used above.
        QCOMPARE(again.one, placed.one);
        QCOMPARE(again.other, placed.other);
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
        // Line a is in both with the same stamp and keeps the Accepted that the order already had.
        // With c added the total is 3 x 250 = 750, and the order goes from Pending to Cooking now
        // that a line is accepted.
        QCOMPARE(mergedOutcome({running}), QStringLiteral("Cooking|750.00|a:1:Accepted,b:1:Not Accepted,c:1:Not Accepted"));
        const QJsonObject billed = RestaurantOrderCopy::takeLines(
            orderCopy(QStringLiteral("Completed"), t1, {copyDish(QStringLiteral("b"), 1, QStringLiteral("Served"), t1)}), handed);
        // The handed lines are kept on the billed order as cancelled, so the total stays at b's
        // 250.
        QCOMPARE(mergedOutcome({billed}), QStringLiteral("Completed|250.00|a:1:Cancelled,b:1:Served,c:1:Cancelled"));
        // A dish taken down apart in the order merged away (after it was placed, before the
        // merge reached it) is taken down in the order it went into, which keeps it.
        const QString t2 = QStringLiteral("2027-01-02 20:02:00");
        const QString t3 = QStringLiteral("2027-01-02 20:03:00");
        // The order's line was moved in at t3 but last changed at t1, while the handed one was
        // changed at t2. The change times are what count, so the quantity drops from 2 to 1.
        QJsonObject mergedIn = copyDish(QStringLiteral("a"), 2, {}, t1);
        mergedIn.insert(QStringLiteral("moved_at"), t3);
        const QJsonObject taken = RestaurantOrderCopy::takeLines(orderCopy(QStringLiteral("Pending"), t3, {mergedIn}),
                                                                 {copyDish(QStringLiteral("a"), 1, {}, t2)});
        QCOMPARE(mergedOutcome({taken}), QStringLiteral("Pending|250.00|a:1:Not Accepted"));
        // The handed line has no moved_at, so taking its quantity must not lose the time of the
        // move, which later decides where the line belongs.
        QCOMPARE(taken.value(QStringLiteral("items")).toArray().first()[QStringLiteral("moved_at")].toString(), t3);
    }
};

ORVANE_TEST_GUILESS_MAIN(TstRestaurantOrderCopy)
#include "tst_restaurantordercopy.moc"
