// The rule every device and the server settle a transfer's receipts by: whatever the order the
// receipts arrive in, what each line keeps never exceeds what was sent, the earlier receipt
// stands, the owner's choice goes first, and two copies merged by receipt id say the same.

#include "core/transferreceipts.h"
#include "support/testmain.h"

#include <QJsonArray>
#include <QtTest>

namespace {

// A receipt of one line: "id at good damaged short".
QVariantMap receiptOf(const QString& id, const QString& at, double good, double damaged = 0, double shortage = 0,
                      int line = 1)
{
    // The receipt starts neither chosen nor closed, at stock revision 1, with its good units all
    // in stock. It names no device. Tests that need another state insert it over these values.
    return {{QStringLiteral("receipt_id"), id},
            {QStringLiteral("received_at"), at},
            {QStringLiteral("chosen"), 0},
            {QStringLiteral("closed"), 0},
            {QStringLiteral("stock_rev"), 1},
            {QStringLiteral("lines"),
             QVariantList{QVariantMap{{QStringLiteral("line_no"), line},
                                      {QStringLiteral("received_qty"), good},
                                      {QStringLiteral("damaged_qty"), damaged},
                                      {QStringLiteral("shortage_qty"), shortage},
                                      {QStringLiteral("stocked_qty"), good}}}}};
}

// What each receipt keeps of its one line, "id:good/damaged/short", by id.
QString keptText(const TransferReceipts::Settled& s)
{
    // Nothing is sorted here: the receipts are listed as settle() returns them, so the expected
    // texts also fix that order, which is by receipt id and not by who was served first.
    QStringList out;
    for (const QVariant& v : s.receipts) {
        const QVariantMap r = v.toMap();
        const QVariantMap l = r.value(QStringLiteral("lines")).toList().value(0).toMap();
        out << QStringLiteral("%1:%2/%3/%4")
                   .arg(r.value(QStringLiteral("receipt_id")).toString())
                   .arg(l.value(QStringLiteral("kept_received")).toDouble())
                   .arg(l.value(QStringLiteral("kept_damaged")).toDouble())
                   .arg(l.value(QStringLiteral("kept_shortage")).toDouble());
    }
    return out.join(QLatin1Char(' '));
}

} // namespace

// Checks TransferReceipts from the inside out: settle() shares a line's sent units among receipts,
// merge() joins two copies of a receipt list, and merged() does both on whole JSON transfers with
// the limits on who may write what. The settling table uses one line of two units throughout, so
// each expected text can be worked out by hand. The later slots build their copies from
// receiptOf() and change only the fields in question.
class TestReceiptRule : public QObject
{
    Q_OBJECT

private slots:
    void settling_data()
    {
        QTest::addColumn<QVariantList>("receipts");
        QTest::addColumn<QString>("kept");
        // Holds the ids of receipts that did not keep all they stated; a receipt for part of a
        // line that keeps its part is not among them.
        QTest::addColumn<QString>("met");
        QTest::addColumn<QString>("status");
        const QString early = QStringLiteral("2026-01-02 10:00:00");
        const QString late = QStringLiteral("2026-01-02 10:05:00");
        QTest::newRow("one receipt of all") << QVariantList{receiptOf("a", early, 2)} << "a:2/0/0" << "" << "Received";
        QTest::newRow("two halves made apart fit") << QVariantList{receiptOf("a", early, 1), receiptOf("b", late, 1)}
                                                   << "a:1/0/0 b:1/0/0" << "" << "Received";
        // The later receipt is listed first to show that received_at decides, not the place in the
        // list: a takes both units and b is left with none.
        QTest::newRow("the same two units twice: the later is set aside")
            << QVariantList{receiptOf("b", late, 2), receiptOf("a", early, 2)} << "a:2/0/0 b:0/0/0" << "b" << "Received";
        // Of two units a takes one, so b, which states two, keeps one and is reported for the
        // other.
        QTest::newRow("a part first, all later: the later keeps what is left")
            << QVariantList{receiptOf("a", early, 1), receiptOf("b", late, 2)} << "a:1/0/0 b:1/0/0" << "b" << "Received";
        QTest::newRow("all first, a part later: nothing left for it")
            << QVariantList{receiptOf("b", late, 1), receiptOf("a", early, 2)} << "a:2/0/0 b:0/0/0" << "b" << "Received";
        // One unit is left when b is reached. Its damaged unit takes it, and its short unit finds
        // nothing left.
        QTest::newRow("good units before damaged before short")
            << QVariantList{receiptOf("a", early, 1), receiptOf("b", late, 0, 1, 1)} << "a:1/0/0 b:0/1/0" << "b"
            << "Received";
        // With equal times the smaller id goes first, so m takes both units. Without such a
        // tie-break the result would depend on the order of arrival.
        QTest::newRow("the same time: by id") << QVariantList{receiptOf("z", early, 2), receiptOf("m", early, 2)}
                                              << "m:2/0/0 z:0/0/0" << "z" << "Received";
        QTest::newRow("a part of a line") << QVariantList{receiptOf("a", early, 1)} << "a:1/0/0" << ""
                                          << "PartiallyReceived";
        QTest::newRow("a line the transfer has not") << QVariantList{receiptOf("a", early, 1, 0, 0, 5)} << "a:0/0/0"
                                                     << "a" << "InTransit";
        // A negative quantity counts as zero and does not free units for other receipts.
        QTest::newRow("a negative quantity keeps nothing") << QVariantList{receiptOf("a", early, -1)} << "a:0/0/0"
                                                           << "a" << "InTransit";
        // The receipt earlier-T1 has the later time and still goes first, with only its id to set
        // it apart. It keeps its one unit, which leaves one of the two that a states.
        QTest::newRow("what was received before receipts were kept goes first")
            << QVariantList{receiptOf("a", early, 2), receiptOf("earlier-T1", late, 1)} << "a:1/0/0 earlier-T1:1/0/0"
            << "a" << "Received";
        // One good and one damaged unit use up the line, so the unchosen receipt keeps nothing
        // although it is five minutes earlier.
        QVariantMap chosen = receiptOf("b", late, 1, 1);
        chosen.insert(QStringLiteral("chosen"), 1);
        QTest::newRow("the owner's choice goes first") << QVariantList{receiptOf("a", early, 2), chosen}
                                                       << "a:0/0/0 b:1/1/0" << "a" << "Received";
    }

    void settling()
    {
        QFETCH(QVariantList, receipts);
        QFETCH(QString, kept);
        QFETCH(QString, met);
        QFETCH(QString, status);
        // The list holds the sent quantity of each line, here a single line of two units; line_no
        // 1 in a receipt is its first entry.
        const TransferReceipts::Settled s = TransferReceipts::settle({2.0}, receipts);
        QCOMPARE(keptText(s), kept);
        QCOMPARE(s.met.join(QLatin1Char(' ')), met);
        // statusOf takes the current status along with the settlement, and returns it unchanged
        // when nothing was kept.
        QCOMPARE(TransferReceipts::statusOf(QStringLiteral("InTransit"), s), status);
        // The limit is on the three kinds together: damaged and short units use up the sent
        // quantity just as good ones do.
        QVERIFY(s.lines.value(0).received + s.lines.value(0).damaged + s.lines.value(0).shortage <= 2.0);
        // The order they arrive in decides nothing.
        QVariantList reversed(receipts.crbegin(), receipts.crend());
        QCOMPARE(keptText(TransferReceipts::settle({2.0}, reversed)), kept);
    }

    // Merged by id, either way round: the owner's word from either copy, the stock of a
    // receipt from the copy that heard more of its device.
    void mergingByReceipt()
    {
        QVariantMap ours = receiptOf("a", QStringLiteral("2026-01-02 10:00:00"), 2);
        QVariantMap theirs = ours;
        theirs.insert(QStringLiteral("closed"), 1);
        theirs.insert(QStringLiteral("stock_rev"), 2);
        // toList() and toMap() return copies, so the changed line has to be put back into a list
        // and inserted again to reach the receipt.
        QVariantMap line = theirs.value(QStringLiteral("lines")).toList().value(0).toMap();
        line.insert(QStringLiteral("stocked_qty"), 0.0);
        theirs.insert(QStringLiteral("lines"), QVariantList{line});
        const QVariantMap other = receiptOf("b", QStringLiteral("2026-01-02 10:01:00"), 1);
        const QVariantList one = TransferReceipts::merge({ours}, {theirs, other});
        const QVariantList two = TransferReceipts::merge({theirs, other}, {ours});
        // Equality covers the order of the list too, so two devices that merge the same copies end
        // with identical lists.
        QCOMPARE(one, two);
        QCOMPARE(one.size(), 2);
        const QVariantMap a = one.value(0).toMap();
        QCOMPARE(a.value(QStringLiteral("closed")).toInt(), 1);
        QCOMPARE(a.value(QStringLiteral("stock_rev")).toInt(), 2);
        // Revision 2 brings its stocked quantity of 0 with it, over the 2 of revision 1: the
        // higher revision decides, not the larger figure.
        QCOMPARE(a.value(QStringLiteral("lines")).toList().value(0).toMap().value(QStringLiteral("stocked_qty")).toDouble(),
                 0.0);
    }

    // The server's copy of a write over the one it holds: both copies' receipts, the lines'
    // figures and the status from them; a choice only from who may make it.
    void theServersCopy()
    {
        const QJsonObject line{{QStringLiteral("item_sku"), QStringLiteral("P1")}, {QStringLiteral("qty"), 2}};
        QJsonObject held{{QStringLiteral("status"), QStringLiteral("Received")},
                         {QStringLiteral("lines"), QJsonArray{line}},
                         {QStringLiteral("receipts"),
                          QJsonArray::fromVariantList({receiptOf("a", QStringLiteral("2026-01-02 10:00:00"), 2)})}};
        // This receipt also states both units, so the two together state four of two sent, and
        // only the choice can put the later one first.
        QVariantMap chosen = receiptOf("b", QStringLiteral("2026-01-02 10:05:00"), 2);
        chosen.insert(QStringLiteral("chosen"), 1);
        const QJsonObject written{{QStringLiteral("status"), QStringLiteral("Received")},
                                  {QStringLiteral("lines"), QJsonArray{line}},
                                  {QStringLiteral("receipts"), QJsonArray::fromVariantList({chosen})}};
        // The third argument says whether the writer may make a choice. With false, both receipts
        // are kept but b loses its mark, so a settles first, and the line shows 2 received, not 4.
        const QJsonObject byMember = TransferReceipts::merged(held, written, false);
        QCOMPARE(byMember.value(QStringLiteral("receipts")).toArray().size(), 2);
        QCOMPARE(byMember.value(QStringLiteral("lines")).toArray().at(0).toObject().value(QStringLiteral("received_qty")).toDouble(),
                 2.0);
        // The member's choice was not taken: the earlier receipt stands.
        QCOMPARE(byMember.value(QStringLiteral("receipts")).toArray().at(0).toObject().value(QStringLiteral("chosen")).toInt(), 0);
        QCOMPARE(byMember.value(QStringLiteral("receipts")).toArray().at(1).toObject().value(QStringLiteral("chosen")).toInt(), 0);
        QCOMPARE(byMember.value(QStringLiteral("received_at")).toString(), QStringLiteral("2026-01-02 10:00:00"));
        // With the choice allowed, b goes first and takes both units, and the transfer's
        // received_at moves to the time of b.
        const QJsonObject byOwner = TransferReceipts::merged(held, written, true);
        QCOMPARE(byOwner.value(QStringLiteral("received_at")).toString(), QStringLiteral("2026-01-02 10:05:00"));
        // Only a receipt's own device says what it holds in stock for it, and a receipt the
        // server does not hold yet is the writer's.
        QVariantMap heldReceipt = receiptOf("a", QStringLiteral("2026-01-02 10:00:00"), 2);
        heldReceipt.insert(QStringLiteral("device_id"), QStringLiteral("dev-a"));
        held.insert(QStringLiteral("receipts"), QJsonArray::fromVariantList({heldReceipt}));
        QVariantMap forged = heldReceipt;
        // Revision 9 would win a plain merge. This copy is written by dev-b, though, and the
        // receipt belongs to dev-a, so the held revision 1 and its stocked quantity of 2 must
        // stand.
        forged.insert(QStringLiteral("stock_rev"), 9);
        QVariantMap forgedLine = forged.value(QStringLiteral("lines")).toList().value(0).toMap();
        forgedLine.insert(QStringLiteral("stocked_qty"), 0.0);
        forged.insert(QStringLiteral("lines"), QVariantList{forgedLine});
        // A receipt new to the server that names dev-a but is written by dev-b; it is kept under
        // dev-b, whatever device it names.
        QVariantMap claimed = receiptOf("c", QStringLiteral("2026-01-02 10:09:00"), 1);
        claimed.insert(QStringLiteral("device_id"), QStringLiteral("dev-a"));
        QJsonObject fromB = written;
        fromB.insert(QStringLiteral("receipts"), QJsonArray::fromVariantList({forged, claimed}));
        const QJsonArray kept = TransferReceipts::merged(held, fromB, false, QStringLiteral("dev-b"))
                                    .value(QStringLiteral("receipts"))
                                    .toArray();
        QCOMPARE(kept.size(), 2);
        QCOMPARE(kept.at(0).toObject().value(QStringLiteral("stock_rev")).toInt(), 1);
        QCOMPARE(kept.at(0).toObject().value(QStringLiteral("lines")).toArray().at(0).toObject().value(QStringLiteral("stocked_qty")).toDouble(),
                 2.0);
        QCOMPARE(kept.at(1).toObject().value(QStringLiteral("device_id")).toString(), QStringLiteral("dev-b"));
        // A stale copy from before the receipt does not take the transfer back on its way.
        QJsonObject stale = written;
        stale.insert(QStringLiteral("status"), QStringLiteral("Approved"));
        stale.remove(QStringLiteral("receipts"));
        QCOMPARE(TransferReceipts::merged(held, stale, false).value(QStringLiteral("status")).toString(),
                 QStringLiteral("Received"));
    }
};

ORVANE_TEST_GUILESS_MAIN(TestReceiptRule)
#include "tst_receiptrule.moc"
