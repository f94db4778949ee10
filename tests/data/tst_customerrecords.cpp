// Customers: numbers that carry the device code and are never drawn twice, adds and edits
// with their branch opening balance, photo and outbox row in one transaction, partial
// records that keep what they lack, soft deletion, the list with the visible branches'
// opening sums, the count, the walk-in customer, and records applied from a pull.

#include "partiesfixture.h"
#include "support/testmain.h"

#include <QBuffer>
#include <QImage>

using namespace PartiesFixture;

namespace {

// Builds the smallest record that addCustomer() takes in these tests. The name key must be there
// even when its text is empty, because a record without the key is refused.
QVariantMap customer(const QString& name, const QString& phone = QStringLiteral("017"))
{
    return {{QStringLiteral("name"), name}, {QStringLiteral("phone"), phone}};
}

// Reads the stored value itself, without the conversions getCustomer() makes, such as the one on
// customer_type. A column name cannot be a bound value, so it is put into the SQL text and must
// come from a literal in the tests. The id is bound.
QVariant column(const QString& id, const char* name)
{
    return scalar(QStringLiteral("SELECT %1 FROM customers WHERE customer_id=?").arg(QLatin1String(name)), {id});
}

// Reads one branch's opening figures straight from the table, whichever branch is selected. A
// missing row or a failed query gives an empty map, whose entries then read as 0 or null.
QVariantMap branchRow(const QString& id, int branchId)
{
    QSqlQuery q(dm().database());
    q.prepare(QStringLiteral("SELECT opening_balance, opening_balance_paid, advance_applied, opening_balance_date "
                             "FROM customer_branch_balances WHERE customer_id=? AND branch_id=?"));
    q.addBindValue(id);
    q.addBindValue(branchId);
    if (!q.exec() || !q.next())
        return {};
    return {{QStringLiteral("opening"), q.value(0)},
            {QStringLiteral("paid"), q.value(1)},
            {QStringLiteral("advance"), q.value(2)},
            {QStringLiteral("date"), q.value(3)}};
}

// Gives photo text in the form the photo_b64 key expects. At 4000 x 3000 it is far above the 360
// pixel box, so tests can tell the shrunk photo from the one given.
QString jpegBase64(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return QString::fromLatin1(bytes.toBase64());
}

// Keeps the order of the rows, so a comparison with an expected list checks the sorting along with
// the matches.
QStringList customerNames(const QList<QVariantMap>& rows)
{
    QStringList out;
    for (const QVariantMap& r : rows)
        out << r.value(QStringLiteral("name")).toString();
    return out;
}

} // namespace

class TstCustomerRecords : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(setUp()); }
    void cleanupTestCase() { tearDown(); }
    // The tests share one manager and one branch context, and some of them end with All Branches
    // mode still on. Later tests save again, so this reset has to leave a single branch selected
    // as well as empty tables.
    void init() { QVERIFY(resetParties()); }

    void numbersCarryTheDeviceCodeAndSkipTakenOnes()
    {
        // Asking for a number does not use it up: the add that follows gets the same 00001.
        QCOMPARE(dm().generateCustomerId(), ours("CUS-T1-00001"));
        const QString first = dm().addCustomer(customer(QStringLiteral("Karim")));
        QCOMPARE(first, ours("CUS-T1-00001"));
        // A newer row of another series does not steer this one.
        QVERIFY(exec(QStringLiteral("INSERT INTO customers (customer_id, name, phone) VALUES ('CUS00041','Old','1')")));
        // The next number is 2 and not 42, because CUS00041 lacks this device's prefix.
        QCOMPARE(dm().generateCustomerId(), ours("CUS-T1-00002"));
        // Highest suffix, not the newest row: a pulled lower number changes nothing.
        QVERIFY(exec(QStringLiteral("INSERT INTO customers (customer_id, name, phone) VALUES (?,'Hi','1')"), {ours("CUS-T1-00009")}));
        QVERIFY(exec(QStringLiteral("INSERT INTO customers (customer_id, name, phone) VALUES (?,'Lo','1')"), {ours("CUS-T1-00003")}));
        // 00003 was inserted last, yet the next number is 9 + 1 = 10. Counting on from the newest
        // row would give 00004, and later run into the taken 00009.
        QCOMPARE(dm().generateCustomerId(), ours("CUS-T1-00010"));
        // A deleted customer keeps its number.
        QVERIFY(dm().deleteCustomer(ours("CUS-T1-00009")));
        // Were the deleted row left out, the highest number would be 3 and the answer 00004. Old
        // records could then come to share an id with a new customer.
        QCOMPARE(dm().generateCustomerId(), ours("CUS-T1-00010"));
    }

    // An add does not refuse odd opening figures but pulls them into range: the balance is at
    // least 0, and the paid part lies between 0 and the balance. With a balance of 50, a paid
    // amount of 80 becomes 50 and one of -5 becomes 0.
    void addStoresTrimmedTextsAndClampedOpening_data()
    {
        QTest::addColumn<QVariantMap>("extra");
        QTest::addColumn<double>("opening");
        QTest::addColumn<double>("paid");
        QTest::addColumn<double>("advance");
        QTest::newRow("negative balance stored as 0")
            << QVariantMap{{"opening_balance", -50}} << 0.0 << 0.0 << 0.0;
        QTest::newRow("paid above the balance capped")
            << QVariantMap{{"opening_balance", 50}, {"opening_balance_paid", 80}} << 50.0 << 50.0 << 0.0;
        QTest::newRow("negative paid and advance stored as 0")
            << QVariantMap{{"opening_balance", 50}, {"opening_balance_paid", -5}, {"opening_balance_advance_applied", -1}}
            << 50.0 << 0.0 << 0.0;
        QTest::newRow("no opening keys") << QVariantMap{} << 0.0 << 0.0 << 0.0;
    }

    void addStoresTrimmedTextsAndClampedOpening()
    {
        QFETCH(QVariantMap, extra);
        QFETCH(double, opening);
        QFETCH(double, paid);
        QFETCH(double, advance);
        QVariantMap data = customer(QStringLiteral("  Karim "), QStringLiteral(" 017 "));
        // An id given by the caller is trimmed and used in place of a generated number.
        data.insert(QStringLiteral("customer_id"), QStringLiteral("  C-7 "));
        // Merges the row's opening keys into the record. The last data row adds none, which covers
        // a record that says nothing about an opening balance.
        data.insert(extra);
        QCOMPARE(dm().addCustomer(data), QStringLiteral("C-7"));
        const QVariantMap c = dm().getCustomer(QStringLiteral("C-7"));
        QCOMPARE(c.value(QStringLiteral("name")).toString(), QStringLiteral("Karim"));
        QCOMPARE(c.value(QStringLiteral("phone")).toString(), QStringLiteral("017"));
        // No type was given, so this is the default.
        QCOMPARE(c.value(QStringLiteral("customer_type")).toString(), QStringLiteral("Retail Customer"));
        QCOMPARE(c.value(QStringLiteral("opening_balance")).toDouble(), opening);
        QCOMPARE(c.value(QStringLiteral("opening_balance_paid")).toDouble(), paid);
        QCOMPARE(c.value(QStringLiteral("opening_balance_advance_applied")).toDouble(), advance);
        // Today on the customer row, NULL on the branch row when no date was given.
        QCOMPARE(column(QStringLiteral("C-7"), "opening_balance_date").toString(),
                 QDate::currentDate().toString(Qt::ISODate));
        QVERIFY(branchRow(QStringLiteral("C-7"), branch()).value(QStringLiteral("date")).isNull());
        // getCustomer() reports the date of the branch row, so it is empty here although the
        // customer row holds today's date.
        QCOMPARE(c.value(QStringLiteral("opening_balance_date")).toString(), QString());
    }

    // What counts for the name is whether the key is present: a record without it is refused and
    // queues nothing, while an empty name is accepted.
    void addRefusesARecordWithoutNameAndKeepsTheTypeAsWritten()
    {
        QVERIFY(dm().addCustomer({{QStringLiteral("phone"), QStringLiteral("1")}}).isEmpty());
        QCOMPARE(outboxCount(QStringLiteral("customer")), 0);
        QVERIFY(!dm().addCustomer(customer(QString())).isEmpty());

        QVariantMap wholesale = customer(QStringLiteral("W"));
        wholesale.insert(QStringLiteral("customer_type"), QStringLiteral("wholesale"));
        const QString id = dm().addCustomer(wholesale);
        QCOMPARE(column(id, "customer_type").toString(), QStringLiteral("wholesale"));
        // The short form is widened on reading, both for a single customer and in the list, while
        // the table keeps the text that was written.
        QCOMPARE(dm().getCustomer(id).value(QStringLiteral("customer_type")).toString(), QStringLiteral("Wholesale Customer"));
        // value(0) on an empty list gives an empty map, so a search that finds nothing fails the
        // comparison instead of crashing.
        QCOMPARE(dm().getAllCustomers(QStringLiteral("W")).value(0).value(QStringLiteral("customer_type")).toString(),
                 QStringLiteral("Wholesale Customer"));
    }

    void allBranchesModeRefusesEveryWrite()
    {
        const QString id = dm().addCustomer(customer(QStringLiteral("Karim")));
        QVERIFY(!id.isEmpty());
        // Taken after the first add, which queues a row of its own. The refused writes must leave
        // the count at this value.
        const int queued = outboxCount();
        QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        const QString readOnly = QStringLiteral("All Branches mode is read-only. Select one branch to save.");
        QVERIFY(dm().addCustomer(customer(QStringLiteral("Rahim"))).isEmpty());
        QCOMPARE(dm().lastError(), readOnly);
        QVERIFY(!dm().updateCustomer(id, customer(QStringLiteral("Changed"))));
        QCOMPARE(dm().lastError(), readOnly);
        QVERIFY(!dm().deleteCustomer(id));
        QCOMPARE(dm().lastError(), readOnly);
        // The return values alone would not show a write that was refused too late, so the row
        // count, the name, the deletion mark and the queue are each checked.
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM customers")).toInt(), 1);
        QCOMPARE(column(id, "name").toString(), QStringLiteral("Karim"));
        QVERIFY(column(id, "deleted_at").isNull());
        QCOMPARE(outboxCount(), queued);
    }

    void outboxHoldsTheCreateWithThePhoto()
    {
        QVariantMap data = customer(QStringLiteral("Karim"));
        data.insert(QStringLiteral("photo_b64"), jpegBase64(4000, 3000));
        // An extra key given by the caller must reach the outbox payload unchanged.
        data.insert(QStringLiteral("loyalty_tier"), QStringLiteral("gold"));
        const QString id = dm().addCustomer(data);
        QVERIFY(!id.isEmpty());
        const QVariantMap payload = latestOutboxPayload(QStringLiteral("customer"), QStringLiteral("create"));
        QCOMPARE(payload.value(QStringLiteral("customer_id")).toString(), id);
        QCOMPARE(payload.value(QStringLiteral("loyalty_tier")).toString(), QStringLiteral("gold"));
        // The stored (shrunk) photo travels, not the one given.
        QCOMPARE(payload.value(QStringLiteral("photo_b64")).toString(), dm().customerPhotoBase64(id));
        // The comparison above would also hold if the photo had been stored at full size. The
        // shorter text shows that it was shrunk before it was queued.
        QVERIFY(payload.value(QStringLiteral("photo_b64")).toString().size() < data.value("photo_b64").toString().size());
    }

    // The text is valid Base64, so it is the decoded content that gets refused. The whole save
    // fails with it: no customer without a photo is left behind, and nothing is queued. A pulled
    // record is treated differently, as pulledRecordsKeepTheirIdsAndQueueNothing() shows.
    void aPhotoThatIsNoImageRefusesTheLocalSave()
    {
        QVariantMap data = customer(QStringLiteral("Karim"));
        data.insert(QStringLiteral("photo_b64"), QString::fromLatin1(QByteArray("not a picture").toBase64()));
        QVERIFY(dm().addCustomer(data).isEmpty());
        QCOMPARE(dm().lastError(), QStringLiteral("The customer photo is not a usable image."));
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM customers")).toInt(), 0);
        QCOMPARE(outboxCount(), 0);
    }

    // The paid amount is 30, and a new balance may fall short of it by a rounding difference:
    // 29.995 is 0.005 below and passes, 29.99 is 0.01 below and does not.
    void openingUpdateAgainstTheAmountAlreadyAdjusted_data()
    {
        QTest::addColumn<double>("newOpening");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("0.01 below the paid amount is refused") << 29.99 << false;
        QTest::newRow("0.005 below is accepted") << 29.995 << true;
        QTest::newRow("above is accepted") << 80.0 << true;
    }

    void openingUpdateAgainstTheAmountAlreadyAdjusted()
    {
        QFETCH(double, newOpening);
        QFETCH(bool, accepted);
        QVariantMap data = customer(QStringLiteral("Karim"));
        data.insert(QStringLiteral("opening_balance"), 100);
        data.insert(QStringLiteral("opening_balance_paid"), 30);
        const QString id = dm().addCustomer(data);
        QCOMPARE(dm().updateCustomer(id, {{QStringLiteral("opening_balance"), newOpening}}), accepted);
        if (!accepted) {
            QCOMPARE(dm().lastError(), QStringLiteral("Opening balance cannot be lower than the amount already adjusted."));
            // A refused update must leave the old balance of 100 in place.
            QCOMPARE(branchRow(id, branch()).value(QStringLiteral("opening")).toDouble(), 100.0);
        } else {
            QCOMPARE(branchRow(id, branch()).value(QStringLiteral("opening")).toDouble(), newOpening);
            // The paid amount stays at 30 even when the new balance is 29.995. An update does not
            // cap it to the balance as an add does.
            QCOMPARE(branchRow(id, branch()).value(QStringLiteral("paid")).toDouble(), 30.0);
        }
    }

    void openingDateFollowsARealChange()
    {
        QVariantMap data = customer(QStringLiteral("Karim"));
        data.insert(QStringLiteral("opening_balance"), 100);
        data.insert(QStringLiteral("opening_balance_date"), QStringLiteral("2024-01-01"));
        const QString id = dm().addCustomer(data);
        // A difference of 0.005 does not count as a change of the balance, so the date given at
        // the start stays.
        QVERIFY(dm().updateCustomer(id, {{QStringLiteral("opening_balance"), 100.005}}));
        QCOMPARE(branchRow(id, branch()).value(QStringLiteral("date")).toString(), QStringLiteral("2024-01-01"));
        // A real change that brings no date is dated today.
        QVERIFY(dm().updateCustomer(id, {{QStringLiteral("opening_balance"), 120}}));
        QCOMPARE(branchRow(id, branch()).value(QStringLiteral("date")).toString(),
                 QDate::currentDate().toString(Qt::ISODate));
        // A date sent along with the change wins over today's, even when it lies further back than
        // the one stored.
        QVERIFY(dm().updateCustomer(
            id, {{QStringLiteral("opening_balance"), 130}, {QStringLiteral("opening_balance_date"), QStringLiteral("2023-05-05")}}));
        QCOMPARE(branchRow(id, branch()).value(QStringLiteral("date")).toString(), QStringLiteral("2023-05-05"));
    }

    // An update treats a missing key as "leave it alone" and a present key as the new value. Here
    // only the phone is sent, so writing defaults for the other keys would wipe the address, turn
    // the wholesale customer into a retail one and reset the balance of 40.
    void aPartialRecordKeepsWhatItLacks()
    {
        QVariantMap data = customer(QStringLiteral("Karim"));
        data.insert(QStringLiteral("email"), QStringLiteral("k@example.com"));
        data.insert(QStringLiteral("address"), QStringLiteral("Mirpur"));
        data.insert(QStringLiteral("customer_type"), QStringLiteral("Wholesale Customer"));
        data.insert(QStringLiteral("opening_balance"), 40);
        data.insert(QStringLiteral("photo_b64"), jpegBase64(100, 80));
        const QString id = dm().addCustomer(data);
        QVERIFY(dm().updateCustomer(id, {{QStringLiteral("phone"), QStringLiteral(" 018 ")}}));
        const QVariantMap c = dm().getCustomer(id);
        QCOMPARE(c.value(QStringLiteral("phone")).toString(), QStringLiteral("018"));
        QCOMPARE(c.value(QStringLiteral("name")).toString(), QStringLiteral("Karim"));
        QCOMPARE(c.value(QStringLiteral("email")).toString(), QStringLiteral("k@example.com"));
        QCOMPARE(c.value(QStringLiteral("address")).toString(), QStringLiteral("Mirpur"));
        QCOMPARE(c.value(QStringLiteral("customer_type")).toString(), QStringLiteral("Wholesale Customer"));
        QCOMPARE(c.value(QStringLiteral("opening_balance")).toDouble(), 40.0);
        QVERIFY(c.value(QStringLiteral("has_photo")).toBool());
        // The update's outbox row still carries the stored photo.
        QCOMPARE(latestOutboxPayload(QStringLiteral("customer"), QStringLiteral("update")).value(QStringLiteral("photo_b64")).toString(),
                 dm().customerPhotoBase64(id));
    }

    // The photo key has three cases on an update: missing keeps the photo, empty text removes it,
    // and other text is taken as a new picture.
    void anEmptyPhotoTextRemovesThePhoto()
    {
        QVariantMap data = customer(QStringLiteral("Karim"));
        data.insert(QStringLiteral("photo_b64"), jpegBase64(50, 50));
        const QString id = dm().addCustomer(data);
        QVERIFY(dm().getCustomer(id).value(QStringLiteral("has_photo")).toBool());
        QVERIFY(dm().updateCustomer(id, {{QStringLiteral("photo_b64"), QString()}}));
        QVERIFY(!dm().getCustomer(id).value(QStringLiteral("has_photo")).toBool());
        QVERIFY(dm().customerPhoto(id).isEmpty());

        // On an add, empty photo text means "no photo". It must not be refused as an unusable
        // image.
        const QString plain = dm().addCustomer(
            {{QStringLiteral("name"), QStringLiteral("P")}, {QStringLiteral("phone"), QString()}, {QStringLiteral("photo_b64"), QString()}});
        QVERIFY(!dm().getCustomer(plain).value(QStringLiteral("has_photo")).toBool());
    }

    void updateOfAnUnknownOrDeletedCustomer()
    {
        QVERIFY(!dm().updateCustomer(QStringLiteral("NOPE"), customer(QStringLiteral("X"))));
        QCOMPARE(dm().lastError(), QStringLiteral("Customer not found."));
        const QString id = dm().addCustomer(customer(QStringLiteral("Karim")));
        QVERIFY(dm().deleteCustomer(id));
        // The update of a deleted customer succeeds but does not bring the customer back: the
        // deletion mark is still set afterwards.
        QVERIFY(dm().updateCustomer(id, customer(QStringLiteral("Karim R"))));
        QVERIFY(!dm().getCustomer(id).value(QStringLiteral("deleted_at")).toString().isEmpty());
    }

    void deleteTwiceAndWhatStillReadsIt()
    {
        const QString id = dm().addCustomer(customer(QStringLiteral("Karim")));
        QVERIFY(dm().deleteCustomer(id));
        // Counted after the first delete, which queues a row. The second delete must report
        // failure and queue no further row for other devices.
        const int queued = outboxCount();
        QVERIFY(!dm().deleteCustomer(id));
        QCOMPARE(outboxCount(), queued);
        const QVariantMap payload = latestOutboxPayload(QStringLiteral("customer"), QStringLiteral("delete"));
        QCOMPARE(payload.value(QStringLiteral("customer_id")).toString(), id);
        QVERIFY(QDateTime::fromString(payload.value(QStringLiteral("deleted_at")).toString(), Qt::ISODate).isValid());
        // The T is checked on its own because the payload needs the ISO form, unlike the stored
        // form with a blank between date and time.
        QVERIFY(payload.value(QStringLiteral("deleted_at")).toString().contains(QLatin1Char('T')));
        // The customer can still be read by id, so records that refer to it keep working, while
        // the list and the count leave it out.
        QVERIFY(!dm().getCustomer(id).value(QStringLiteral("deleted_at")).toString().isEmpty());
        QVERIFY(dm().getAllCustomers().isEmpty());
        QCOMPARE(dm().countCustomers(), 0);
    }

    // The expected names stand newest first, in the reverse of the order in which the test adds
    // them. For "ab", Zed matches through the address "Dhaka AB Road", abby through the start of
    // the name and Nabila through its middle, while Karim has it nowhere.
    void listAndCountSearchTheSameRows_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("blanks list everything") << QStringLiteral("   ") << QStringList{"Zed", "abby", "Nabila", "Karim"};
        QTest::newRow("name, address or phone in any case")
            << QStringLiteral(" ab ") << QStringList{"Zed", "abby", "Nabila"};
        // As an SQL wildcard, an unescaped percent sign would match all four customers.
        QTest::newRow("percent matches itself") << QStringLiteral("%") << QStringList{};
        QTest::newRow("by number, index-sized text") << QStringLiteral("-T1-00002") << QStringList{"Nabila"};
    }

    void listAndCountSearchTheSameRows()
    {
        QFETCH(QString, search);
        QFETCH(QStringList, expected);
        // The order of the adds matters: Nabila comes second and so gets the number ending in
        // 00002, which one of the rows searches for.
        QVERIFY(!dm().addCustomer(customer(QStringLiteral("Karim"))).isEmpty());
        QVERIFY(!dm().addCustomer(customer(QStringLiteral("Nabila"))).isEmpty());
        QVERIFY(!dm().addCustomer(customer(QStringLiteral("abby"))).isEmpty());
        QVariantMap zed = customer(QStringLiteral("Zed"));
        zed.insert(QStringLiteral("address"), QStringLiteral("Dhaka AB Road"));
        QVERIFY(!dm().addCustomer(zed).isEmpty());
        // The limit of -1 asks for all matches, so the list can be held against the count, which
        // knows no pages.
        QCOMPARE(customerNames(dm().getAllCustomers(ours(search), -1, 0)), expected);
        QCOMPARE(dm().countCustomers(ours(search)), expected.size());
    }

    void paging()
    {
        for (const char* name : {"A", "B", "C"})
            QVERIFY(!dm().addCustomer(customer(QLatin1String(name))).isEmpty());
        // A negative offset is treated as 0, so the first page holds the two newest.
        QCOMPARE(customerNames(dm().getAllCustomers(QString(), 2, -10)), (QStringList{"C", "B"}));
        QCOMPARE(customerNames(dm().getAllCustomers(QString(), 2, 2)), (QStringList{"A"}));
        // A limit of 0 means no limit, and the offset is then ignored: all three rows come back
        // even though 2 was asked to be skipped.
        QCOMPARE(dm().getAllCustomers(QString(), 0, 2).size(), 3);
    }

    void listSumsTheVisibleBranchesOfThePage()
    {
        QVariantMap data = customer(QStringLiteral("Karim"));
        data.insert(QStringLiteral("opening_balance"), 100);
        data.insert(QStringLiteral("opening_balance_paid"), 30);
        data.insert(QStringLiteral("opening_balance_date"), QStringLiteral("2024-02-01"));
        const QString id = dm().addCustomer(data);
        // An add stores the opening balance for the selected branch, so the second branch's row
        // has to be put in directly.
        QVERIFY(setCustomerOpeningOther(id));
        QVERIFY(!dm().addCustomer(customer(QStringLiteral("Nabila"))).isEmpty());
        QVariantMap karim = dm().getAllCustomers(QStringLiteral("Karim")).value(0);
        // With one branch selected, the other branch's 50 must not show up in the sum.
        QCOMPARE(karim.value(QStringLiteral("opening_balance")).toDouble(), 100.0);
        QCOMPARE(karim.value(QStringLiteral("opening_balance_paid")).toDouble(), 30.0);
        QCOMPARE(karim.value(QStringLiteral("opening_balance_date")).toString(), QStringLiteral("2024-02-01"));
        QCOMPARE(karim.value(QStringLiteral("has_photo")).toBool(), false);
        // The owner in All Branches mode sees both branches' rows.
        QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        // Nabila was added later and heads the list, so Karim is at index 1.
        karim = dm().getAllCustomers(QString(), 25, 0).value(1);
        // The two branches add up to 100 + 50 = 150, and the date shown is the later one,
        // 2024-03-01 instead of 2024-02-01.
        QCOMPARE(karim.value(QStringLiteral("opening_balance")).toDouble(), 150.0);
        QCOMPARE(karim.value(QStringLiteral("opening_balance_date")).toString(), QStringLiteral("2024-03-01"));
        // The single record must give the same sum as the list, or the two would disagree about
        // one customer.
        QCOMPARE(dm().getCustomer(id).value(QStringLiteral("opening_balance")).toDouble(), 150.0);
    }

    void walkInCustomerIsFoundBeforeItIsMade()
    {
        const QString made = dm().ensureWalkingCustomer();
        QVERIFY(!made.isEmpty());
        QCOMPARE(column(made, "phone").toString(), QString());
        QCOMPARE(column(made, "notes").toString(), QStringLiteral("System walk-in customer for repair jobs."));
        // The second call must find the customer made by the first, so repeated calls do not pile
        // up walk-in customers.
        QCOMPARE(dm().ensureWalkingCustomer(), made);
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM customers")).toInt(), 1);

        // Clears the customer made above, so that the next lookup can find nothing but the row
        // inserted by hand.
        QVERIFY(resetParties());
        QVERIFY(exec(QStringLiteral("INSERT INTO customers (customer_id, name, phone) VALUES ('OLD-1','  walking customer ','')")));
        // The name is compared without regard to case or surrounding blanks, so an older row
        // written a little differently is reused.
        QCOMPARE(dm().ensureWalkingCustomer(), QStringLiteral("OLD-1"));
    }

    // Other devices weigh an edit against their own copy by when it was made: a local edit's
    // record carries the stored time (UTC, with its zone), and a pulled edit keeps the time
    // it was made at rather than the time it arrived.
    void editsCarryTheTimeTheyWereMadeAt()
    {
        const QString id = dm().addCustomer(customer(QStringLiteral("Karim")));
        // Stored times are whole seconds, so an add and an edit in quick succession could carry
        // the same one. Moving the time back to 2020 makes the edit's new time plainly later.
        QVERIFY(exec(QStringLiteral("UPDATE customers SET updated_at='2020-01-01 00:00:00' WHERE customer_id=?"), {id}));
        QVERIFY(dm().updateCustomer(id, {{QStringLiteral("name"), QStringLiteral("Karim Uddin")}}));
        const QString stored = dm().getCustomer(id).value(QStringLiteral("updated_at")).toString();
        // Comparing as text works because the year comes first and each part has a fixed width.
        QVERIFY(stored > QStringLiteral("2020-01-01 00:00:00"));
        const QDateTime sent = QDateTime::fromString(
            latestOutboxPayload(QStringLiteral("customer"), QStringLiteral("update")).value(QStringLiteral("updated_at")).toString(),
            Qt::ISODateWithMs);
        QVERIFY(sent.isValid());
        QCOMPARE(sent.timeSpec(), Qt::UTC);
        // The table holds local time without a zone and the payload holds UTC. Turned back to
        // local time and cut to seconds, the two must name the same moment.
        QCOMPARE(sent.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), stored);

        // From here on saves count as pulled, which makes the given updated_at the one that is
        // stored.
        dm().setRemoteSyncInProgress(true);
        const QDateTime madeAt = QDateTime(QDate(2025, 6, 1), QTime(8, 30), Qt::UTC);
        QVERIFY(dm().updateCustomer(id, {{QStringLiteral("name"), QStringLiteral("Karim U.")},
                                         {QStringLiteral("updated_at"), madeAt.toString(Qt::ISODate)}}));
        QVariantMap pulled = customer(QStringLiteral("Pulled"));
        pulled.insert(QStringLiteral("customer_id"), QStringLiteral("CUS00070"));
        pulled.insert(QStringLiteral("updated_at"), madeAt.toString(Qt::ISODate));
        QCOMPARE(dm().addCustomer(pulled), QStringLiteral("CUS00070"));
        dm().setRemoteSyncInProgress(false);
        // The stored text depends on the device's zone: 08:30 UTC becomes 2025-06-01 14:30:00 on a
        // device at UTC+6. The expected value is therefore converted here and not written out.
        const QString local = madeAt.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        QCOMPARE(dm().getCustomer(id).value(QStringLiteral("updated_at")).toString(), local);
        QCOMPARE(dm().getCustomer(QStringLiteral("CUS00070")).value(QStringLiteral("updated_at")).toString(), local);
    }

    void pulledRecordsKeepTheirIdsAndQueueNothing()
    {
        // The mode that refuses local saves is switched on deliberately: pulled records must still
        // be applied while the user looks at all branches.
        QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        dm().setRemoteSyncInProgress(true);
        QVariantMap data = customer(QStringLiteral("Pulled"));
        data.insert(QStringLiteral("customer_id"), QStringLiteral("CUS00007"));
        data.insert(QStringLiteral("opening_balance"), 20);
        // A pulled photo that is no picture is dropped, the customer kept.
        data.insert(QStringLiteral("photo_b64"), QString::fromLatin1(QByteArray("garbage").toBase64()));
        QCOMPARE(dm().addCustomer(data), QStringLiteral("CUS00007"));
        QVERIFY(!dm().getCustomer(QStringLiteral("CUS00007")).value(QStringLiteral("has_photo")).toBool());
        // The opening balance lands in the row of branch() although no single branch is selected
        // at this point.
        QCOMPARE(branchRow(QStringLiteral("CUS00007"), branch()).value(QStringLiteral("opening")).toDouble(), 20.0);
        QVERIFY(dm().updateCustomer(QStringLiteral("CUS00007"), {{QStringLiteral("notes"), QStringLiteral("n")}}));
        QVERIFY(dm().deleteCustomer(QStringLiteral("CUS00007")));
        // The add, the update and the delete have all succeeded by now. Queueing them would send
        // changes that came from elsewhere back out again.
        QCOMPARE(outboxCount(), 0);
        // The flag sits on the manager that the tests share, and while it is on a save counts as
        // pulled and queues nothing.
        dm().setRemoteSyncInProgress(false);
    }

private:
    // Writes the row directly, without touching the outbox or the selected branch. Its date is
    // later than the one the test gives the first branch, so the list has two different dates to
    // choose from. It is not a private slot, so Qt Test does not run it as a test.
    static bool setCustomerOpeningOther(const QString& id)
    {
        return exec(QStringLiteral("INSERT INTO customer_branch_balances (customer_id, branch_id, opening_balance, "
                                   "opening_balance_paid, advance_applied, opening_balance_date) "
                                   "VALUES (?,?,50,0,0,'2024-03-01')"),
                    {id, world().otherBranch});
    }
};

ORVANE_TEST_GUILESS_MAIN(TstCustomerRecords)
#include "tst_customerrecords.moc"
