// The merge of the business API's branch list into `branches`, and the signed-in user's
// own `branch_users` rows following the server.

#include "branch/branchfixture.h"
#include "support/testmain.h"

#include <memory>

using namespace BranchFixture;

namespace {

// Drives DatabaseManager's syncBranchesFromServer and storeOwnBranchUsers against a test database
// and compares the tables with what each case expects. Local rows go in as pipe-separated strings,
// server records are built as variant maps, and rows() and userRows() read the tables back as
// strings. Both calls report whether they changed anything, and that flag is checked along with
// the rows. The larger tests are table-driven, with a _data method giving the cases and its
// partner running one case at a time.
const QString kBiz = QStringLiteral("7");

// Short names for the uuids of a case; "*" in an expected row stands for a fresh uuid.
const QHash<QString, QString> kUuids{
    {QStringLiteral("U1"), QStringLiteral("11111111-1111-4111-8111-111111111111")},
    {QStringLiteral("U2"), QStringLiteral("22222222-2222-4222-8222-222222222222")},
    {QStringLiteral("U3"), QStringLiteral("33333333-3333-4333-8333-333333333333")},
};

// The lookup is an exact string compare, so a short name comes back only when the column holds the
// very spelling in kUuids. Another uuid that parsedUuid returns unchanged gives "*"; the rest come
// back with a leading "?", so a badly stored value shows up in the failed compare.
QString uuidName(const QString& uuid)
{
    for (auto it = kUuids.cbegin(); it != kUuids.cend(); ++it) {
        if (it.value() == uuid)
            return it.key();
    }
    return Ids::parsedUuid(uuid) == uuid ? QStringLiteral("*") : QStringLiteral("?") + uuid;
}

// "CODE|name|status|is_main|uuid name|deleted_at|prefix|type"
bool addLocal(const QString& row)
{
    // split keeps empty parts, so the indexes hold even when a field is blank:
    // "DHK|Dhaka|Active|0|U1||DHK|Regular" gives eight fields with f[5], deleted_at, empty.
    const QStringList f = row.split(QLatin1Char('|'));
    // The Dhaka rows carry the address and phone of the server's Dhaka record.
    const bool dhakaRow = f.at(0).toUpper() == QLatin1String("DHK");
    // An empty deleted_at is bound as NULL, which makes the row a live one. Address and phone are
    // NULL for other branches.
    return exec(QStringLiteral("INSERT INTO branches (business_id, code, name, status, is_main, branch_uuid, deleted_at, "
                               "invoice_prefix, branch_type, address, phone) VALUES (?,?,?,?,?,?,?,?,?,?,?)"),
                {kBiz, f.at(0), f.at(1), f.at(2), f.at(3).toInt(), kUuids.value(f.at(4)),
                 f.at(5).isEmpty() ? QVariant() : QVariant(f.at(5)), f.at(6), f.at(7),
                 dhakaRow ? QVariant(QStringLiteral("Road 1")) : QVariant(),
                 dhakaRow ? QVariant(QStringLiteral("0171")) : QVariant()});
}

// Every row as "CODE|name|status|type|prefix|uuid name|live or deleted", in id order.
QStringList rows()
{
    // Id order puts the local rows first, in the order addLocal wrote them, and rows inserted by
    // the merge after them; the expected lists rely on this. A failed query gives an empty list,
    // which no merge case expects. The query has no business filter, so every row in the table
    // counts.
    QStringList out;
    QSqlQuery q(DatabaseManager::instance().database());
    q.exec(QStringLiteral("SELECT code, name, status, branch_type, invoice_prefix, branch_uuid, deleted_at "
                          "FROM branches ORDER BY id"));
    while (q.next()) {
        out << QStringList{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                           q.value(3).toString(), q.value(4).toString(), uuidName(q.value(5).toString()),
                           q.value(6).toString().isEmpty() ? QStringLiteral("live") : QStringLiteral("deleted")}
                   .join(QLatin1Char('|'));
    }
    return out;
}

// A field that is not named is absent from the map rather than empty. The cases use both forms: no
// "branch_uuid" key at all, or "invoice_prefix" present but blank.
QVariantMap server(std::initializer_list<std::pair<const char*, QVariant>> fields)
{
    QVariantMap map;
    for (const auto& [key, value] : fields)
        map.insert(QLatin1String(key), value);
    return map;
}

// The extras go in last and replace a base value with the same key, so {"status", "INACTIVE"}
// overrides "Active". The base has no uuid, so a case that wants one has to add it.
QVariantMap dhaka(std::initializer_list<std::pair<const char*, QVariant>> extra = {})
{
    QVariantMap map = server({{"code", "DHK"}, {"name", "Dhaka"}, {"status", "Active"}, {"branch_type", "Regular"},
                              {"address", "Road 1"}, {"phone", "0171"}, {"invoice_prefix", "DHK"}});
    for (const auto& [key, value] : extra)
        map.insert(QLatin1String(key), value);
    return map;
}

// Local twin of dhaka(): with the address and phone that addLocal adds, the two agree on every
// field the record lists, so merging them must report no change.
const QString kDhakaLocal = QStringLiteral("DHK|Dhaka|Active|0|U1||DHK|Regular");

// "branch|user|role|is_default|status" for every branch_users row, sorted.
QStringList userRows()
{
    // Each row has a sixth field, permissions_json, with NULL read as an empty string; such a row
    // ends in a bare "|". Rows are sorted as text, so expected lists must be in that order too:
    // "1|42|..." before "1|99|..." before "2|42|...".
    QStringList out;
    QSqlQuery q(DatabaseManager::instance().database());
    q.exec(QStringLiteral("SELECT branch_id, user_id, role, is_default, status, COALESCE(permissions_json,'') "
                          "FROM branch_users WHERE business_id='7'"));
    while (q.next()) {
        QStringList f;
        for (int i = 0; i < 6; ++i)
            f << q.value(i).toString();
        out << f.join(QLatin1Char('|'));
    }
    out.sort();
    return out;
}

} // namespace

// Qt Test calls init and cleanup around every test function and, for the table-driven ones, around
// every data row, so no case sees the rows of another.
class TstBranchMerge : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        QVERIFY(openDatabase());
        // Rows that opening the database may leave in the table would otherwise turn up in rows()
        // and in the branch counts.
        QVERIFY(exec(QStringLiteral("DELETE FROM branches")));
    }
    // Without this reset, the next init would build its new environment while the old one was
    // still alive, since the assignment destroys the old object only afterwards.
    void cleanup() { m_env.reset(); }

    void merge_data();
    void merge();
    void adoptedUuidRenamesExtrasState();
    void otherBusinessIsNotMatched();
    void branchWithoutBusinessIsMatched();
    void ownBranchUsers_data();
    void ownBranchUsers();

private:
    std::unique_ptr<TestEnvironment> m_env;
};

void TstBranchMerge::merge_data()
{
    // Values are streamed into a row in the order of these columns, and QFETCH later finds them by
    // name and type. "changed" is the expected return value of the first merge.
    QTest::addColumn<QStringList>("local");
    QTest::addColumn<QList<QVariantMap>>("listed");
    QTest::addColumn<bool>("changed");
    QTest::addColumn<QStringList>("expected");

    // This is the form rows() returns, not the one addLocal takes: is_main is missing, the uuid
    // name comes after the prefix, and the last field says live or deleted.
    const QString dhakaRow = QStringLiteral("DHK|Dhaka|Active|Regular|DHK|U1|live");

    QTest::newRow("unchanged list reports no change")
        << QStringList{kDhakaLocal} << QList<QVariantMap>{dhaka()} << false << QStringList{dhakaRow};
    // The listed code is trimmed and upper-cased before the lookup, so "  dhk " finds "DHK". The
    // new name is what makes the result true.
    QTest::newRow("code in lower case with blanks matches the upper-case row")
        << QStringList{kDhakaLocal} << QList<QVariantMap>{dhaka({{"code", "  dhk "}, {"name", "Dhaka North"}})}
        << true << QStringList{QStringLiteral("DHK|Dhaka North|Active|Regular|DHK|U1|live")};
    // Only the server's code is normalised; the stored "dhk" is compared as it stands. The record
    // carries U2 because U1 already belongs to the local row.
    QTest::newRow("a lower-case local code is not matched; the upper-case one is inserted")
        << QStringList{QStringLiteral("dhk|Dhaka|Active|0|U1||DHK|Regular")}
        << QList<QVariantMap>{dhaka({{"branch_uuid", kUuids.value("U2")}})} << true
        << QStringList{QStringLiteral("dhk|Dhaka|Active|Regular|DHK|U1|live"),
                       QStringLiteral("DHK|Dhaka|Active|Regular|DHK|U2|live")};
    // Both differing fields, status and type, are ignored for a row with is_main set, so the
    // result is false. The record also lacks a prefix, and that must not count as a change.
    QTest::newRow("the main branch stays Active and keeps its type")
        << QStringList{QStringLiteral("MAIN|Main Branch|Active|1|U1||MAIN|HeadOffice")}
        << QList<QVariantMap>{server({{"code", "MAIN"}, {"name", "Main Branch"}, {"status", "inactive"},
                                      {"branch_type", "Warehouse"}})}
        << false << QStringList{QStringLiteral("MAIN|Main Branch|Active|HeadOffice|MAIN|U1|live")};
    QTest::newRow("inactive in any case deactivates a normal branch")
        << QStringList{kDhakaLocal} << QList<QVariantMap>{dhaka({{"status", "INACTIVE"}})} << true
        << QStringList{QStringLiteral("DHK|Dhaka|Inactive|Regular|DHK|U1|live")};
    // The local row starts Inactive, so reading "Suspended" as Active is a real change and the
    // result is true.
    QTest::newRow("an unknown status counts as Active")
        << QStringList{QStringLiteral("DHK|Dhaka|Inactive|0|U1||DHK|Regular")}
        << QList<QVariantMap>{dhaka({{"status", "Suspended"}})} << true << QStringList{dhakaRow};
    // The listed value has braces around it, and uuidName gives "U3" only for the bare form, so
    // this row fails if the text is stored as received.
    QTest::newRow("the server's uuid is adopted in its stored form")
        << QStringList{kDhakaLocal}
        << QList<QVariantMap>{dhaka({{"branch_uuid", QStringLiteral("{%1}").arg(kUuids.value("U3").toUpper())}})}
        << true << QStringList{QStringLiteral("DHK|Dhaka|Active|Regular|DHK|U3|live")};
    QTest::newRow("\"uuid\" stands in for a missing branch_uuid")
        << QStringList{kDhakaLocal} << QList<QVariantMap>{dhaka({{"uuid", kUuids.value("U3")}})} << true
        << QStringList{QStringLiteral("DHK|Dhaka|Active|Regular|DHK|U3|live")};
    QTest::newRow("the same uuid in another spelling is no change")
        << QStringList{kDhakaLocal} << QList<QVariantMap>{dhaka({{"branch_uuid", kUuids.value("U1").toUpper()}})}
        << false << QStringList{dhakaRow};
    // CTG holds U2, so DHK keeps U1, and as nothing else differs the result is false. CTG is not
    // in the list and still stays live: being left out of the list does not delete a branch.
    QTest::newRow("a uuid another branch holds is not taken over")
        << QStringList{kDhakaLocal, QStringLiteral("CTG|Chattogram|Active|0|U2||CTG|Regular")}
        << QList<QVariantMap>{dhaka({{"branch_uuid", kUuids.value("U2")}})} << false
        << QStringList{dhakaRow, QStringLiteral("CTG|Chattogram|Active|Regular|CTG|U2|live")};
    // DHK keeps its uuid, while the new SYL row gets a fresh one, shown as "*". The true result
    // comes from that insert alone. SYL also shows the defaults: status Active, type Regular and
    // the code as prefix.
    QTest::newRow("a uuid that does not parse is not stored")
        << QStringList{kDhakaLocal}
        << QList<QVariantMap>{dhaka({{"branch_uuid", "../../etc"}}),
                              server({{"code", "SYL"}, {"name", "Sylhet"}, {"branch_uuid", "x' OR 1=1"}})}
        << true << QStringList{dhakaRow, QStringLiteral("SYL|Sylhet|Active|Regular|SYL|*|live")};
    // Apart from deleted_at the row equals the record, so clearing that column must count as a
    // change by itself.
    QTest::newRow("a deleted branch the server lists again comes back")
        << QStringList{QStringLiteral("DHK|Dhaka|Active|0|U1|2025-01-01 10:00:00|DHK|Regular")}
        << QList<QVariantMap>{dhaka()} << true << QStringList{dhakaRow};
    // A name of blanks counts as no name, so "NN" is not inserted either.
    QTest::newRow("records without a code or a name are skipped")
        << QStringList{kDhakaLocal}
        << QList<QVariantMap>{server({{"code", ""}, {"name", "No Code"}}), server({{"code", "NN"}, {"name", "  "}})}
        << false << QStringList{dhakaRow};
    // One character is too short and 17 are too long. Blanks around a code are trimmed, but one
    // inside it, as in "A B", rules the code out. A hyphen is accepted, as "ctg-2" in the next
    // case shows.
    QTest::newRow("codes outside the code pattern are skipped")
        << QStringList{kDhakaLocal}
        << QList<QVariantMap>{server({{"code", "A"}, {"name", "Short"}}),
                              server({{"code", "A B"}, {"name", "Blank"}}),
                              server({{"code", "ABCDEFGHIJKLMNOPQ"}, {"name", "Long"}}),
                              server({{"code", "X';--"}, {"name", "Quote"}})}
        << false << QStringList{dhakaRow};
    // DHK keeps "DK-" although its record lists a blank prefix. The new branch takes its code as
    // prefix after upper-casing, so "ctg-2" gives "CTG-2" in both columns.
    QTest::newRow("an empty prefix keeps the stored one and inserts with the code")
        << QStringList{QStringLiteral("DHK|Dhaka|Active|0|U1||DK-|Regular")}
        << QList<QVariantMap>{dhaka({{"invoice_prefix", ""}}),
                              server({{"code", "ctg-2"}, {"name", "Chattogram"}, {"branch_uuid", kUuids.value("U2")}})}
        << true
        << QStringList{QStringLiteral("DHK|Dhaka|Active|Regular|DK-|U1|live"),
                       QStringLiteral("CTG-2|Chattogram|Active|Regular|CTG-2|U2|live")};
    // CTG asks for U1, which DHK holds, so it is not added, yet SYL after it still is. On the
    // second pass in merge() CTG fails again and the result must be false: a failed insert is not
    // a change.
    QTest::newRow("an insert whose uuid is taken fails alone")
        << QStringList{kDhakaLocal}
        << QList<QVariantMap>{server({{"code", "CTG"}, {"name", "Chattogram"}, {"branch_uuid", kUuids.value("U1")}}),
                              server({{"code", "SYL"}, {"name", "Sylhet"}, {"branch_uuid", kUuids.value("U3")}})}
        << true << QStringList{dhakaRow, QStringLiteral("SYL|Sylhet|Active|Regular|SYL|U3|live")};
}

void TstBranchMerge::merge()
{
    QFETCH(QStringList, local);
    QFETCH(QList<QVariantMap>, listed);
    QFETCH(bool, changed);
    QFETCH(QStringList, expected);

    for (const QString& row : local)
        QVERIFY(addLocal(row));
    DatabaseManager& db = DatabaseManager::instance();
    QCOMPARE(db.syncBranchesFromServer(kBiz, listed), changed);
    QCOMPARE(rows(), expected);
    // Whatever the first merge did, the same list a second time changes nothing.
    QCOMPARE(db.syncBranchesFromServer(kBiz, listed), false);
    // Comparing the rows again catches a second merge that alters data but returns false.
    QCOMPARE(rows(), expected);
}

// When a branch takes over the server's uuid, sync state stored under its old uuid has to move
// along. Records a and b are under U1 and must end up under U3, giving the count of 2; c is under
// U2 and must stay there.
void TstBranchMerge::adoptedUuidRenamesExtrasState()
{
    QVERIFY(addLocal(kDhakaLocal));
    // The file's open makes the table; an older file may not have it yet.
    QVERIFY(exec(QStringLiteral("CREATE TABLE IF NOT EXISTS extras_sync_state (record_type TEXT NOT NULL, "
                                "record_key TEXT NOT NULL, hash TEXT, branch_uuid TEXT, "
                                "PRIMARY KEY (record_type, record_key))")));
    QVERIFY(exec(QStringLiteral("INSERT INTO extras_sync_state VALUES ('t','a','h',?),('t','b','h',?),('t','c','h',?)"),
                 {kUuids.value("U1"), kUuids.value("U1"), kUuids.value("U2")}));
    QVERIFY(DatabaseManager::instance().syncBranchesFromServer(kBiz, {dhaka({{"branch_uuid", kUuids.value("U3")}})}));
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM extras_sync_state WHERE branch_uuid=?"), {kUuids.value("U3")})
                 .toInt(),
             2);
    QCOMPARE(scalar(QStringLiteral("SELECT branch_uuid FROM extras_sync_state WHERE record_key='c'")).toString(),
             kUuids.value("U2"));
}

// Codes are matched within one business: '8' already has a DHK, yet the list for '7' adds its own
// row. The differing name "Dhaka of 8" would reveal an overwrite. An empty business id or an empty
// list changes nothing and returns false.
void TstBranchMerge::otherBusinessIsNotMatched()
{
    QVERIFY(exec(QStringLiteral("INSERT INTO branches (business_id, code, name, status, is_main, branch_uuid) "
                                "VALUES ('8','DHK','Dhaka of 8','Active',0,?)"),
                 {kUuids.value("U1")}));
    DatabaseManager& db = DatabaseManager::instance();
    QVERIFY(db.syncBranchesFromServer(kBiz, {dhaka({{"branch_uuid", kUuids.value("U2")}})}));
    QCOMPARE(scalar(QStringLiteral("SELECT name FROM branches WHERE business_id='8'")).toString(),
             QStringLiteral("Dhaka of 8"));
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM branches WHERE business_id='7' AND code='DHK'")).toInt(), 1);
    QVERIFY(!db.syncBranchesFromServer(QString(), {dhaka()}));
    QVERIFY(!db.syncBranchesFromServer(kBiz, {}));
}

// The main branch of a new business file is written before the business id is known; the
// server's record of that branch merges into it rather than adding a second main branch.
void TstBranchMerge::branchWithoutBusinessIsMatched()
{
    QVERIFY(exec(QStringLiteral("INSERT INTO branches (business_id, code, name, status, is_main, branch_uuid) "
                                "VALUES ('default','MAIN','Main Branch','Active',1,?)"),
                 {kUuids.value("U1")}));
    DatabaseManager& db = DatabaseManager::instance();
    QVERIFY(db.syncBranchesFromServer(
        kBiz, {server({{"code", "MAIN"}, {"name", "Main Branch"}, {"branch_uuid", kUuids.value("U2")}})}));
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM branches WHERE code='MAIN'")).toInt(), 1);
    QCOMPARE(scalar(QStringLiteral("SELECT is_main FROM branches WHERE code='MAIN'")).toInt(), 1);
    // The repeated call must find the merged row again; a row it could no longer match would be
    // inserted anew and raise the final count to 2.
    QCOMPARE(db.syncBranchesFromServer(
                 kBiz, {server({{"code", "MAIN"}, {"name", "Main Branch"}, {"branch_uuid", kUuids.value("U2")}})}),
             false);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM branches")).toInt(), 1);
}

void TstBranchMerge::ownBranchUsers_data()
{
    QTest::addColumn<QStringList>("before");     // "branch|user|role|is_default|status|permissions"
    QTest::addColumn<int>("branch");             // the branch whose list the server gave
    QTest::addColumn<QList<QVariantMap>>("listed");
    QTest::addColumn<bool>("changed");
    QTest::addColumn<QStringList>("after");

    const QString mine = QStringLiteral("1|42|Staff|0|active|{}");
    const QString otherUser = QStringLiteral("1|99|Staff|0|active|{}");
    const QString otherBranch = QStringLiteral("2|42|Manager|1|active|{}");
    const QVariantMap me{{QStringLiteral("user_id"), 42}, {QStringLiteral("role"), QStringLiteral("Staff")},
                         {QStringLiteral("is_default"), false}, {QStringLiteral("status"), QStringLiteral("active")},
                         {QStringLiteral("permissions_json"), QStringLiteral("{}")}};
    // User 77 is listed but is not the signed-in user, so no expected result contains a row for
    // 77.
    const QVariantMap someoneElse{{QStringLiteral("user_id"), 77}, {QStringLiteral("role"), QStringLiteral("Staff")}};

    // The list covers branch 1 only and does not name user 42, so "1|42" is deleted. User 99 is
    // missing from the list too but is not the signed-in user, and "2|42" belongs to a branch
    // whose list was not given, so both stay.
    QTest::newRow("taken off the branch: the own row goes, others stay")
        << QStringList{mine, otherUser, otherBranch} << 1 << QList<QVariantMap>{someoneElse} << true
        << QStringList{otherUser, otherBranch};
    QTest::newRow("assigned on the server: the own row is written")
        << QStringList{otherUser} << 1 << QList<QVariantMap>{me, someoneElse} << true << QStringList{mine, otherUser};
    QTest::newRow("nothing new: no change")
        << QStringList{mine, otherBranch} << 1 << QList<QVariantMap>{me} << false << QStringList{mine, otherBranch};
    // A copy of me with two fields replaced. The single row expected afterwards shows that the
    // existing one is updated, not joined by a second.
    QVariantMap manager = me;
    manager.insert(QStringLiteral("role"), QStringLiteral("Manager"));
    manager.insert(QStringLiteral("is_default"), true);
    QTest::newRow("a changed role is written")
        << QStringList{mine} << 1 << QList<QVariantMap>{manager} << true
        << QStringList{QStringLiteral("1|42|Manager|1|active|{}")};
    const QVariantMap byUid{{QStringLiteral("uid"), QStringLiteral("42")}};
    // The record holds nothing but the id, so the rest is filled in: role Staff, is_default 0,
    // status "Active" with a capital, and permissions that read back as empty.
    QTest::newRow("identity under uid, defaults for role and status")
        << QStringList{} << 3 << QList<QVariantMap>{byUid} << true << QStringList{QStringLiteral("3|42|Staff|0|Active|")};
}

void TstBranchMerge::ownBranchUsers()
{
    QFETCH(QStringList, before);
    QFETCH(int, branch);
    QFETCH(QList<QVariantMap>, listed);
    QFETCH(bool, changed);
    QFETCH(QStringList, after);

    for (const QString& row : before) {
        const QStringList f = row.split(QLatin1Char('|'));
        QVERIFY(exec(QStringLiteral("INSERT INTO branch_users (business_id, branch_id, user_id, role, is_default, "
                                    "status, permissions_json) VALUES ('7',?,?,?,?,?,?)"),
                     {f.at(0).toInt(), f.at(1), f.at(2), f.at(3).toInt(), f.at(4), f.at(5)}));
    }
    // Starting from the opposite of the expected value makes the compare fail if the call never
    // sets the flag.
    bool didChange = !changed;
    QString error;
    // The id list is untidy on purpose: " 42 " has to be trimmed, the empty id must match nothing,
    // and the repeated 42 must not produce a second row. The third argument pairs the branch with
    // the list the server gave for it.
    QVERIFY2(DatabaseManager::instance().storeOwnBranchUsers(kBiz, {QStringLiteral(" 42 "), QString(), QStringLiteral("42")},
                                                             {{branch, listed}}, &didChange, &error),
             qPrintable(error));
    QCOMPARE(didChange, changed);
    QCOMPARE(userRows(), after);
}

ORVANE_TEST_GUILESS_MAIN(TstBranchMerge)
#include "tst_branchmerge.moc"
