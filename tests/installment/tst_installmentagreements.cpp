// Guarantor agreements on the data layer: the checks and their order, the frozen
// snapshots, and the writes: versions, audit rows and outbox rows in one transaction in
// the selected branch, undone whole when any part fails.

#include "installmentfixture.h"
#include "support/testmain.h"

#include "data/branches/branchcontext.h"
#include "data/installment/installmentagreements.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

namespace Fx = AccountsFixture;
namespace If = InstallmentFixture;
namespace Agr = InstallmentAgreementDb;

// Mobile and NID default to empty text, which the validation accepts as not given, so a test can
// pass a type and a name alone.
QVariantMap agreementGuarantor(int type, const QString& name, const QString& mobile = QString(),
                               const QString& nid = QString())
{
    return {{"guarantor_type", type}, {"name", name}, {"mobile", mobile}, {"nid_number", nid}};
}

// present_village differs from permanent_village here, yet saveCompleteAndEditAfterCompletion()
// expects the stored row to hold Rampur in both: without further input the save copies the
// permanent address over the present one. The hyphen in the mobile number is accepted as well.
QVariantMap agreementApplicant()
{
    return {{"applicant_name", "Karim Uddin"},
            {"agreement_date", "2026-01-10"},
            {"nid_number", "1234567890"},
            {"mobile", "01711-000000"},
            {"permanent_village", "Rampur"},
            {"permanent_district", "Dhaka"},
            {"present_village", "Somewhere else"}};
}

// Everything an agreement write leaves behind, in one line.
QString agreementFootprint()
{
    // Four parts separated by slashes: agreements, guarantors, audit rows and outbox rows. After
    // one save with one guarantor it reads "1:Draft1-/1:First G-/1/2". In SQL, joining text with
    // NULL gives NULL, so a missing deleted_at is turned into '-' and an empty table's list into
    // ''; otherwise one of them would blank the whole line. Field values such as the applicant's
    // name are not part of it, so tests that care check them separately.
    return Fx::scalar(QStringLiteral(
                          "SELECT (SELECT COUNT(*) || ':' || COALESCE(group_concat(status || version || COALESCE(deleted_at,'-')),'') "
                          "FROM installment_agreements) || '/' || (SELECT COUNT(*) || ':' || "
                          "COALESCE(group_concat(name || COALESCE(deleted_at,'-')),'') FROM installment_agreement_guarantors) "
                          "|| '/' || (SELECT COUNT(*) FROM installment_audit_log WHERE action LIKE 'AGREEMENT%') "
                          "|| '/' || (SELECT COUNT(*) FROM sync_outbox WHERE record_type LIKE 'installment_agreement%')"))
        .toString();
}

// Makes one kind of write to a table fail. The trigger is temporary, so it lives on this
// connection and is not stored in the main database. RAISE(ABORT) undoes just the statement that
// hit it and leaves the transaction open, so undoing the earlier statements is up to the code
// under test. The names are put into the text because SQLite cannot bind them; when must be empty
// or a complete WHEN clause.
void refuseAgreementWrites(const QString& name, const QString& event, const QString& table, const QString& when = QString())
{
    // Dropping first lets the same name be used again, since CREATE TRIGGER fails on one that
    // exists.
    Fx::exec(QStringLiteral("DROP TRIGGER IF EXISTS temp.%1").arg(name));
    Fx::exec(QStringLiteral("CREATE TEMP TRIGGER %1 BEFORE %2 ON main.%3 %4 BEGIN SELECT RAISE(ABORT, 'refused here'); END")
                 .arg(name, event, table, when));
}

// The outbox takes a record by inserting a row or by rewriting the one still waiting.
void refuseAgreementOutbox()
{
    refuseAgreementWrites(QStringLiteral("agr_refuse_outbox"), QStringLiteral("INSERT"), QStringLiteral("sync_outbox"));
    refuseAgreementWrites(QStringLiteral("agr_refuse_outbox_update"), QStringLiteral("UPDATE"), QStringLiteral("sync_outbox"));
}

void dropAgreementTriggers()
{
    // Every trigger name the tests create has to be listed here. One left out would outlive its
    // test and refuse writes in those that follow.
    for (const char* name : {"agr_refuse_audit", "agr_refuse_outbox", "agr_refuse_outbox_update", "agr_refuse_guarantor"})
        Fx::exec(QStringLiteral("DROP TRIGGER IF EXISTS temp.%1").arg(QLatin1String(name)));
}

} // namespace

// Each test gets a new contract from init() and works on it through the Agr functions, then checks
// the tables, the audit log and the outbox directly. A slot ending in _data supplies the rows for
// the slot of the same name, and init() runs again before each row.
class TstInstallmentAgreements : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(Fx::setUp()); }
    void cleanupTestCase() { Fx::tearDown(); }
    void init()
    {
        // Triggers go first, so that a refusal still standing cannot stop the statements below
        // that prepare the tables and the contract.
        dropAgreementTriggers();
        QVERIFY(If::reset());
        If::DraftTerms t = If::plainTerms({15000, 15000}, {If::daysFromToday(30), If::daysFromToday(60)}, 8000);
        // Two lines of 30,000 and 10,000 cash: 8,000 down, 30,000 owed.
        t.header.insert(QStringLiteral("sale_total"), 38000);
        t.header.insert(QStringLiteral("financed_principal"), 30000);
        t.header.insert(QStringLiteral("down_payment"), 8000);
        t.header.insert(QStringLiteral("down_payment_account_id"), 0);
        // The serials come once as a list and once as plain text. The fan's line total is 0, so
        // its cash price has to come from the quantity and unit price: 2 × 5,000 = 10,000.
        t.header.insert(QStringLiteral("items_json"),
                        QStringLiteral("[{\"item_name\":\"TV\",\"serials\":[\"A1\",\"B2\"],\"qty\":1,\"line_total\":30000},"
                                       "{\"item_name\":\"Fan\",\"serials\":\"F9\",\"qty\":2,\"unit_price\":5000,\"line_total\":0}]"));
        QString err;
        m_contract = Fx::dm().createInstallmentContract(t.header, t.lines, &err);
        QVERIFY2(!m_contract.isEmpty(), qPrintable(err));
        // Creating a contract returns its id, so the number people see is read back separately;
        // the office defaults and the financial snapshot are compared with it.
        m_contractNo = Fx::dm().getInstallmentContract(m_contract).value("contract_no").toString();
    }
    // Qt Test calls cleanup() even after a failed test, so triggers set before a failing check are
    // removed too.
    void cleanup() { dropAgreementTriggers(); }

    void mobileNumbers_data()
    {
        QTest::addColumn<QString>("mobile");
        QTest::addColumn<bool>("valid");
        QTest::newRow("017 eleven digits") << "01712345678" << true;
        QTest::newRow("with 88") << "8801712345678" << true;
        QTest::newRow("with +88") << "+8801712345678" << true;
        // Spaces and hyphens are ignored: "017-1234 5678" is judged as 01712345678.
        QTest::newRow("spaces and hyphens") << "017-1234 5678" << true;
        QTest::newRow("third digit 2") << "01212345678" << false;
        QTest::newRow("ten digits") << "0171234567" << false;
        // The country code is accepted as 88 or +88, but not with the international 00 in front.
        QTest::newRow("0088 in front") << "008801712345678" << false;
        // Eleven digits in the right pattern, but Bengali ones; a check that took any Unicode
        // digit would let them pass.
        QTest::newRow("Bengali digits") << "\u09E6\u09E7\u09ED\u09E7\u09E8\u09E9\u09EA\u09EB\u09EC\u09ED\u09EE" << false;
    }

    void mobileNumbers()
    {
        QFETCH(QString, mobile);
        QFETCH(bool, valid);
        QCOMPARE(Agr::validMobile(mobile), valid);
        // The date "x" is enough here because the validation asks for some text and not for a real
        // date, leaving the mobile number as the one thing that can fail.
        const QString applicant = Agr::validate({{"applicant_name", "A"}, {"agreement_date", "x"}, {"mobile", mobile}}, {});
        QCOMPARE(applicant, valid ? QString() : QStringLiteral("Applicant mobile number is invalid."));
        // The same number goes through the guarantor check, where the second argument selects the
        // "2nd guarantor" wording of the message.
        QCOMPARE(Agr::validateGuarantor(agreementGuarantor(2, "G", mobile), 2),
                 valid ? QString() : QStringLiteral("2nd guarantor: invalid mobile number."));
    }

    void nidNumbers_data()
    {
        QTest::addColumn<QString>("nid");
        QTest::addColumn<bool>("valid");
        // The length must be exactly 10, 13 or 17 digits; 12 falls between two valid lengths and
        // is refused.
        QTest::newRow("10") << "1234567890" << true;
        QTest::newRow("13") << "1234567890123" << true;
        QTest::newRow("17") << "12345678901234567" << true;
        QTest::newRow("12") << "123456789012" << false;
        // Unlike a mobile number, an NID is not stripped first, so ten digits with a space or
        // hyphen between them are refused.
        QTest::newRow("space inside") << "12345 67890" << false;
        QTest::newRow("hyphen inside") << "12345-67890" << false;
        QTest::newRow("Bengali digits") << "\u09E7\u09E8\u09E9\u09EA\u09EB\u09EC\u09ED\u09EE\u09EF\u09E6" << false;
    }

    void nidNumbers()
    {
        QFETCH(QString, nid);
        QFETCH(bool, valid);
        QCOMPARE(Agr::validNid(nid), valid);
        // Name and date are filled in, so the NID decides the result, first for the applicant and
        // then for the first guarantor.
        QCOMPARE(Agr::validate({{"applicant_name", "A"}, {"agreement_date", "x"}, {"nid_number", nid}}, {}),
                 valid ? QString() : QStringLiteral("Applicant NID must be 10, 13 or 17 digits."));
        QCOMPARE(Agr::validateGuarantor(agreementGuarantor(1, "G", QString(), nid), 1),
                 valid ? QString() : QStringLiteral("1st guarantor: NID must be 10, 13 or 17 digits."));
    }

    // The first failure in the order of the checks is the one reported.
    void validationOrder_data()
    {
        QTest::addColumn<QVariantMap>("a");
        QTest::addColumn<QVariantList>("guarantors");
        QTest::addColumn<QString>("message");
        const QVariantMap ok{{"applicant_name", "A"}, {"agreement_date", "any text"}};
        // All four fields start out wrong and the rows below repair them one at a time, so each
        // row shows the next check in the order. A row keeps its own copy of the map, so later
        // inserts do not change the rows already added.
        QVariantMap allWrong{{"applicant_name", "  "}, {"agreement_date", ""}, {"nid_number", "1"}, {"mobile", "1"}};
        const QVariantList none;
        // A name of two spaces counts as missing. The guarantor's type 9 is wrong too but goes
        // unreported, as the applicant is checked first.
        QTest::newRow("name first") << allWrong << QVariantList{QVariantMap{{"guarantor_type", 9}}}
                                    << "Applicant name is required.";
        allWrong.insert("applicant_name", "A");
        QTest::newRow("then the date") << allWrong << none << "Agreement date is required.";
        allWrong.insert("agreement_date", "x");
        QTest::newRow("then the NID") << allWrong << none << "Applicant NID must be 10, 13 or 17 digits.";
        // The NID is emptied instead of corrected: an empty one is allowed, so the check moves on
        // to the mobile number.
        allWrong.insert("nid_number", "");
        QTest::newRow("then the mobile") << allWrong << none << "Applicant mobile number is invalid.";
        // Blank guarantors count towards the limit, and the limit is checked before the types;
        // otherwise the third, which has no type, would give the message about types.
        QTest::newRow("three blank guarantors")
            << ok << QVariantList{QVariantMap{{"guarantor_type", 1}}, QVariantMap{{"guarantor_type", 2}}, QVariantMap{}}
            << "At most two guarantors are allowed.";
        // A guarantor with nothing but a valid type passes without a name, since that is how a
        // form with an unused box arrives. A wrong type is refused even when the rest is blank, as
        // the next row shows.
        QTest::newRow("blank of type 1 passes") << ok << QVariantList{QVariantMap{{"guarantor_type", 1}}} << "";
        QTest::newRow("blank of type 0") << ok << QVariantList{QVariantMap{{"guarantor_type", 0}}}
                                         << "Guarantor type must be 1 or 2, once each.";
        // The type is converted to a number before it is compared, so "2" is as good as 2.
        QTest::newRow("type as text") << ok << QVariantList{QVariantMap{{"guarantor_type", "2"}, {"name", "G"}}} << "";
        // The second entry is blank, but its type still counts as used twice.
        QTest::newRow("type 2 twice")
            << ok << QVariantList{QVariantMap{{"guarantor_type", 2}, {"name", "G"}}, QVariantMap{{"guarantor_type", 2}}}
            << "Guarantor type must be 1 or 2, once each.";
        // Each guarantor is checked completely before the next one is looked at. The address alone
        // makes the first one not blank, so its missing name is reported ahead of the second one's
        // type 7.
        QTest::newRow("first guarantor checked before second's type")
            << ok << QVariantList{QVariantMap{{"guarantor_type", 1}, {"address", "x"}}, QVariantMap{{"guarantor_type", 7}}}
            << "1st guarantor: name is required.";
        QTest::newRow("mobile only") << ok << QVariantList{QVariantMap{{"guarantor_type", 2}, {"mobile", "01711000000"}}}
                                     << "2nd guarantor: name is required.";
    }

    void validationOrder()
    {
        QFETCH(QVariantMap, a);
        QFETCH(QVariantList, guarantors);
        QFETCH(QString, message);
        // The test table carries a plain list of variants, which is turned here into the list of
        // maps that validate() takes.
        QList<QVariantMap> gl;
        for (const QVariant& g : guarantors)
            gl.append(g.toMap());
        QCOMPARE(Agr::validate(a, gl), message);
    }

    // The worked example: shares of the installment price and the down payment follow the
    // cash prices, the last line taking the remainder.
    void snapshotsFromTheCart()
    {
        QString products, financial, err;
        // The TV is 30,000 of the 40,000 cash total, three quarters: 0.75 × 38,000 = 28,500 of the
        // instalment price and 0.75 × 8,000 = 6,000 of the down payment. The fan takes what is
        // left, 9,500 and 2,000.
        QVERIFY2(Agr::buildSnapshots(m_contract, &products, &financial, &err), qPrintable(err));
        // The JSON is compact, without line breaks or a space after the colons.
        QVERIFY(!products.contains(QLatin1Char('\n')) && !products.contains(QStringLiteral("\": ")));
        const QJsonArray lines = QJsonDocument::fromJson(products.toUtf8()).array();
        QCOMPARE(lines.size(), 2);
        // A list of serials is joined with a comma and a space, while a serial given as plain text
        // is taken as it stands.
        QCOMPARE(lines[0].toObject().value("serial_no").toString(), QStringLiteral("A1, B2"));
        QCOMPARE(lines[0].toObject().value("cash_price").toDouble(), 30000.0);
        QCOMPARE(lines[0].toObject().value("installment_price").toDouble(), 28500.0);
        QCOMPARE(lines[0].toObject().value("cash_paid").toDouble(), 6000.0);
        QCOMPARE(lines[1].toObject().value("serial_no").toString(), QStringLiteral("F9"));
        QCOMPARE(lines[1].toObject().value("cash_price").toDouble(), 10000.0);
        QCOMPARE(lines[1].toObject().value("installment_price").toDouble(), 9500.0);
        QCOMPARE(lines[1].toObject().value("cash_paid").toDouble(), 2000.0);
        const QJsonObject fin = QJsonDocument::fromJson(financial.toUtf8()).object();
        QCOMPARE(fin.value("total_installment_price").toDouble(), 38000.0);
        QCOMPARE(fin.value("monthly_installment").toDouble(), 15000.0);
        // The count has to be stored as a JSON number and not as text.
        QVERIFY(fin.value("installment_count").isDouble());
        QCOMPARE(fin.value("installment_count").toInt(), 2);
        QCOMPARE(fin.value("contract_no").toString(), m_contractNo);
        // Each output pointer may be null when the caller does not want that part.
        QVERIFY(Agr::buildSnapshots(m_contract, nullptr, nullptr, nullptr));
        QVERIFY(!Agr::buildSnapshots(QStringLiteral("IC-none"), &products, nullptr, &err));
        QCOMPARE(err, QStringLiteral("Invalid contract."));
    }

    // Three lines of 100 with 100 down: 33.33, 33.33 and 33.34.
    void snapshotSharesAddUp()
    {
        // The contract is changed directly in the table. The instalment price becomes 200 owed +
        // 100 down = 300, or 100 a line. Each line's share of the down payment is 100 / 3, rounded
        // to 33.33, and the last one gets 100 - 66.66 = 33.34, so that the shares add up to
        // exactly 100.
        QVERIFY(Fx::exec(QStringLiteral("UPDATE installment_contracts SET items_json=?, down_payment=100, total_obligation=200 "
                                        "WHERE contract_id=?"),
                         {QStringLiteral("[{\"item_name\":\"a\",\"qty\":1,\"line_total\":100},{\"item_name\":\"b\",\"qty\":1,"
                                         "\"line_total\":100},{\"item_name\":\"c\",\"qty\":1,\"line_total\":100}]"),
                          m_contract}));
        QString products;
        QVERIFY(Agr::buildSnapshots(m_contract, &products, nullptr, nullptr));
        const QJsonArray lines = QJsonDocument::fromJson(products.toUtf8()).array();
        QCOMPARE(lines[0].toObject().value("cash_paid").toDouble(), 33.33);
        QCOMPARE(lines[1].toObject().value("cash_paid").toDouble(), 33.33);
        QCOMPARE(lines[2].toObject().value("cash_paid").toDouble(), 33.34);
        QCOMPARE(lines[2].toObject().value("installment_price").toDouble(), 100.0);

        // Items that cannot be parsed are treated like a contract without products, and the
        // snapshot is refused.
        QVERIFY(Fx::exec(QStringLiteral("UPDATE installment_contracts SET items_json='not json' WHERE contract_id=?"), {m_contract}));
        QString err;
        QVERIFY(!Agr::buildSnapshots(m_contract, &products, nullptr, &err));
        QCOMPARE(err, QStringLiteral("This contract has no products."));
    }

    void officeDefaultsFromTheContract()
    {
        // The account number holds nothing but spaces, so it counts as missing and becomes the
        // contract number, as does the agreement number that was not given. The ledger number was
        // given and is just trimmed.
        const QVariantMap d = Agr::officeDefaults(m_contract, {{"account_number", "  "}, {"ledger_number", " L-7 "}});
        QCOMPARE(d.size(), 4);
        QCOMPARE(d.value("agreement_no").toString(), m_contractNo);
        QCOMPARE(d.value("account_number").toString(), m_contractNo);
        QCOMPARE(d.value("ledger_number").toString(), QStringLiteral("L-7"));
        QCOMPARE(d.value("delivery_date").toString(), QStringLiteral("2026-12-31"));
        // With an unknown contract there is no date to take, so the delivery date falls back to
        // today.
        QCOMPARE(Agr::officeDefaults(QStringLiteral("IC-none"), {}).value("delivery_date").toString(),
                 QDate::currentDate().toString(Qt::ISODate));
    }

    // Saved with two guarantors, then completed; edited after completion: version 2 and the
    // signed version kept in the audit log.
    void saveCompleteAndEditAfterCompletion()
    {
        QString err;
        // The guarantors are passed as 2, 1 and come back as 1, 2 below: they are read in the
        // order of their type, whatever order they were saved in.
        const QString id = Agr::save(m_contract, agreementApplicant(),
                                     {agreementGuarantor(2, "Second G", "01811000000"), agreementGuarantor(1, "First G")}, &err);
        QVERIFY2(id.startsWith(QStringLiteral("AGR-")), qPrintable(err));
        // The prefix AGR- takes four characters and the unique part thirty-six.
        QCOMPARE(id.size(), 40);
        QVariantMap row = Agr::agreementForContract(m_contract);
        QCOMPARE(row.value("status").toString(), QStringLiteral("Draft"));
        QCOMPARE(row.value("version").toInt(), 1);
        QCOMPARE(row.value("branch_id").toInt(), Fx::world().mainBranch);
        QCOMPARE(row.value("business_id").toString(), QStringLiteral("B1"));
        QCOMPARE(row.value("present_village").toString(), QStringLiteral("Rampur"));
        QCOMPARE(row.value("account_number").toString(), m_contractNo);
        QCOMPARE(row.value("ledger_number").toString(), m_contractNo);
        QVERIFY(row.value("product_snapshot_json").toString().contains(QStringLiteral("\"TV\"")));
        const QList<QVariantMap> gs = Agr::guarantors(id);
        QCOMPARE(gs.size(), 2);
        QCOMPARE(gs[0].value("name").toString(), QStringLiteral("First G"));
        QVERIFY(gs[0].value("guarantor_id").toString().startsWith(QStringLiteral("AGG-")));
        QCOMPARE(gs[1].value("branch_id").toInt(), Fx::world().mainBranch);
        QCOMPARE(Agr::statusForContract(m_contract), Agr::Status::Draft);
        // The audit entry carries the agreement's id as its detail. The agreement and each
        // guarantor are queued as records of their own, hence one outbox row and two more below.
        QCOMPARE(If::count("SELECT COUNT(*) FROM installment_audit_log WHERE action='AGREEMENT_CREATED' AND detail=?", {id}), 1);
        QCOMPARE(If::count("SELECT COUNT(*) FROM sync_outbox WHERE record_type='installment_agreements' AND record_id=?", {id}), 1);
        QCOMPARE(If::count("SELECT COUNT(*) FROM sync_outbox WHERE record_type='installment_agreement_guarantors'"), 2);
        QCOMPARE(If::lastPayload(QStringLiteral("installment_agreements"), id).value("applicant_name").toString(),
                 QStringLiteral("Karim Uddin"));

        // A second draft save edits the same row and keeps version 1.
        QVariantMap edit = agreementApplicant();
        edit.insert("occupation", "Farmer");
        QCOMPARE(Agr::save(m_contract, edit, {agreementGuarantor(1, "First G"), agreementGuarantor(2, "Second G")}, &err), id);
        QCOMPARE(Agr::agreementForContract(m_contract).value("version").toInt(), 1);
        QCOMPARE(If::count("SELECT COUNT(*) FROM installment_audit_log WHERE action='AGREEMENT_EDITED'"), 1);

        // Completing writes its own audit row and queues the agreement again with the new status,
        // but leaves the version at 1, as the stored copy checked further down confirms.
        QVERIFY2(Agr::setCompleted(id, true, &err), qPrintable(err));
        QCOMPARE(Agr::statusForContract(m_contract), Agr::Status::Completed);
        QCOMPARE(If::count("SELECT COUNT(*) FROM installment_audit_log WHERE action='AGREEMENT_COMPLETED'"), 1);
        QCOMPARE(If::lastPayload(QStringLiteral("installment_agreements"), id).value("status").toString(),
                 QStringLiteral("Completed"));

        edit.insert("applicant_name", "Karim Uddin Ahmed");
        // An edit after completion keeps the status Completed and raises the version from 1 to 2,
        // unlike the draft edit above, which stayed at 1.
        QCOMPARE(Agr::save(m_contract, edit, {agreementGuarantor(1, "First G"), agreementGuarantor(2, "Second G")}, &err), id);
        row = Agr::agreementForContract(m_contract);
        QCOMPARE(row.value("version").toInt(), 2);
        QCOMPARE(row.value("status").toString(), QStringLiteral("Completed"));
        // The audit detail holds the agreement as it was signed, as JSON with its guarantors
        // inside: the old name, version 1 and status Completed. Without this copy the earlier text
        // would be lost, as the save rewrites the same row.
        const QString previous = Fx::scalar(QStringLiteral("SELECT detail FROM installment_audit_log WHERE "
                                                           "action='AGREEMENT_EDITED_AFTER_COMPLETION'"))
                                     .toString();
        const QJsonObject doc = QJsonDocument::fromJson(previous.toUtf8()).object();
        QCOMPARE(doc.value("applicant_name").toString(), QStringLiteral("Karim Uddin"));
        QCOMPARE(doc.value("version").toInt(), 1);
        QCOMPARE(doc.value("status").toString(), QStringLiteral("Completed"));
        QCOMPARE(doc.value("guarantors").toArray().size(), 2);
        QCOMPARE(doc.value("guarantors").toArray()[0].toObject().value("name").toString(), QStringLiteral("First G"));

        // Reopening changes the status back to Draft and is logged, but does not turn the version
        // back.
        QVERIFY(Agr::setCompleted(id, false, &err));
        QCOMPARE(Agr::statusForContract(m_contract), Agr::Status::Draft);
        QCOMPARE(If::count("SELECT COUNT(*) FROM installment_audit_log WHERE action='AGREEMENT_REOPENED'"), 1);
        QCOMPARE(Agr::agreementForContract(m_contract).value("version").toInt(), 2);
    }

    // A blank guarantor removes the stored one and tells the other devices; a name brings
    // the same row back.
    void blankGuarantorIsRemovedAndRevived()
    {
        QString err;
        const QString id = Agr::save(m_contract, agreementApplicant(),
                                     {agreementGuarantor(1, "First G"), agreementGuarantor(2, "Second G")}, &err);
        QVERIFY2(!id.isEmpty(), qPrintable(err));
        // The id is noted while the guarantor still exists, to find its delete record in the
        // outbox and to recognise the row when it returns.
        const QString secondId = Agr::guarantors(id).value(1).value("guarantor_id").toString();
        // Name and unit hold just spaces, so the entry counts as blank; its type tells which
        // stored guarantor to remove.
        QVERIFY(!Agr::save(m_contract, agreementApplicant(),
                           {agreementGuarantor(1, "First G"), QVariantMap{{"guarantor_type", 2}, {"name", "  "}, {"unit", " "}}},
                           &err)
                     .isEmpty());
        QCOMPARE(Agr::guarantors(id).size(), 1);
        QCOMPARE(If::count("SELECT COUNT(*) FROM sync_outbox WHERE record_type='installment_agreement_guarantors' AND "
                           "record_id=? AND operation='delete'",
                           {secondId}),
                 1);
        // Saving again with no second guarantor changes nothing about the removed one.
        QVERIFY(!Agr::save(m_contract, agreementApplicant(), {agreementGuarantor(1, "First G")}, &err).isEmpty());
        // This count includes removed rows: the second guarantor is still in the table, although
        // guarantors() no longer returns it.
        QCOMPARE(If::count("SELECT COUNT(*) FROM installment_agreement_guarantors"), 2);
        QVERIFY(!Agr::save(m_contract, agreementApplicant(), {agreementGuarantor(1, "First G"), agreementGuarantor(2, "Back")},
                           &err)
                     .isEmpty());
        // The stored row is used again under its old id, so no second row of type 2 appears for
        // the same agreement.
        QCOMPARE(Agr::guarantors(id).value(1).value("guarantor_id").toString(), secondId);
        QCOMPARE(Agr::guarantors(id).value(1).value("name").toString(), QStringLiteral("Back"));
    }

    // Removal soft-deletes; the next save revives the same identity as a Draft, version 2.
    void removeAndRevive()
    {
        QString err;
        const QString id = Agr::save(m_contract, agreementApplicant(), {agreementGuarantor(1, "First G")}, &err);
        QVERIFY(!id.isEmpty());
        // The guarantor's timestamp is noted to show that removing the agreement leaves it as it
        // was.
        const QString gUpdated = Fx::scalar(QStringLiteral("SELECT updated_at FROM installment_agreement_guarantors")).toString();
        // The outbox is emptied so that the rows counted afterwards come from the removal alone.
        Fx::exec(QStringLiteral("DELETE FROM sync_outbox"));
        QVERIFY2(Agr::remove(id, &err), qPrintable(err));
        QCOMPARE(Agr::statusForContract(m_contract), Agr::Status::NotCreated);
        QCOMPARE(Agr::statusText(Agr::statusForContract(m_contract)), QStringLiteral("Not Created"));
        QVERIFY(Agr::guarantors(id).isEmpty());
        QCOMPARE(Fx::scalar(QStringLiteral("SELECT updated_at FROM installment_agreement_guarantors")).toString(), gUpdated);
        // One row is queued, a delete for the agreement that still carries its record. The
        // guarantor gets no delete of its own.
        QCOMPARE(If::count("SELECT COUNT(*) FROM sync_outbox"), 1);
        QCOMPARE(If::lastPayload(QStringLiteral("installment_agreements"), id).value("agreement_id").toString(), id);
        QCOMPARE(If::count("SELECT COUNT(*) FROM sync_outbox WHERE operation='delete'"), 1);
        // A removed agreement is treated as missing, so it can be neither completed nor removed a
        // second time.
        QVERIFY(!Agr::setCompleted(id, true, &err));
        QCOMPARE(err, QStringLiteral("Agreement not found."));
        QVERIFY(!Agr::remove(id, &err));
        QCOMPARE(err, QStringLiteral("Agreement not found."));

        // The revived agreement keeps its id but starts again as a Draft with version 2. The audit
        // log records it as created once more, which makes two such entries beside the one
        // deletion.
        QCOMPARE(Agr::save(m_contract, agreementApplicant(), {}, &err), id);
        const QVariantMap row = Agr::agreementForContract(m_contract);
        QCOMPARE(row.value("version").toInt(), 2);
        QCOMPARE(row.value("status").toString(), QStringLiteral("Draft"));
        QCOMPARE(If::count("SELECT COUNT(*) FROM installment_audit_log WHERE action='AGREEMENT_CREATED'"), 2);
        QCOMPARE(If::count("SELECT COUNT(*) FROM installment_audit_log WHERE action='AGREEMENT_DELETED'"), 1);
    }

    // Writes only in the contract's own, selected branch; nothing is written when refused.
    void writesNeedTheContractsBranch()
    {
        QString err;
        const QString id = Agr::save(m_contract, agreementApplicant(), {}, &err);
        QVERIFY(!id.isEmpty());
        const QString before = agreementFootprint();
        // The branch context is shared by the whole process, so the mode and the selected branch
        // are put back before the test ends.
        BranchContext& ctx = BranchContext::instance();
        ctx.setAllBranchesMode(true);
        QVERIFY(Agr::save(m_contract, agreementApplicant(), {}, &err).isEmpty());
        QCOMPARE(err, QStringLiteral("All Branches mode is read-only. Select one branch to save."));
        QVERIFY(!Agr::setCompleted(id, true, &err));
        QVERIFY(!Agr::remove(id, &err));
        ctx.setAllBranchesMode(false);
        QVERIFY(ctx.setCurrentBranch(Fx::world().otherBranch));
        // Seen from the other branch, the contract gives the same message as an id that does not
        // exist.
        QVERIFY(Agr::save(m_contract, agreementApplicant(), {}, &err).isEmpty());
        QCOMPARE(err, QStringLiteral("Invalid contract ID."));
        QVERIFY(ctx.setCurrentBranch(Fx::world().mainBranch));
        QCOMPARE(agreementFootprint(), before);
        QVERIFY(Agr::save(QStringLiteral("IC-none"), agreementApplicant(), {}, &err).isEmpty());
        QCOMPARE(err, QStringLiteral("Invalid contract ID."));
        QVERIFY(Agr::save(m_contract, {{"applicant_name", ""}}, {}, &err).isEmpty());
        QCOMPARE(err, QStringLiteral("Applicant name is required."));
        // Compared again at the end, because the unknown contract and the missing name must leave
        // the tables untouched as well.
        QCOMPARE(agreementFootprint(), before);
    }

    // A lost audit row, outbox row or guarantor row undoes the whole save.
    void aFailedPartUndoesTheSave_data()
    {
        // Each row names the table whose write will fail and the message the save must give. The
        // trigger names have to be among those dropAgreementTriggers() knows. In the guarantor
        // message, "refused here" is the trigger's own text, passed on from the database.
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<QString>("message");
        QTest::newRow("audit") << "installment_audit_log" << "INSERT" << "agr_refuse_audit"
                               << "Could not write the agreement's audit entry; nothing was saved.";
        QTest::newRow("outbox") << "sync_outbox" << "INSERT" << "agr_refuse_outbox"
                                << "The agreement's sync record could not be queued; nothing was saved.";
        QTest::newRow("guarantor") << "installment_agreement_guarantors" << "INSERT" << "agr_refuse_guarantor"
                                   << "Cannot save guarantor: refused here";
    }

    void aFailedPartUndoesTheSave()
    {
        QFETCH(QString, table);
        QFETCH(QString, event);
        QFETCH(QString, trigger);
        QFETCH(QString, message);
        QString err;
        // The agreement is saved and completed first, so the save under test is an edit after
        // completion: it has to raise the version, keep the signed copy in the audit log and queue
        // its records, which gives a failure the most to undo.
        const QString id = Agr::save(m_contract, agreementApplicant(), {agreementGuarantor(1, "First G")}, &err);
        QVERIFY(!id.isEmpty());
        QVERIFY(Agr::setCompleted(id, true, &err));
        const QString before = agreementFootprint();
        // The first save's records still wait in the outbox, so the edit may rewrite them instead
        // of inserting. Refusing inserts alone could then miss the write.
        if (table == QLatin1String("sync_outbox"))
            refuseAgreementOutbox();
        else
            refuseAgreementWrites(trigger, event, table);
        QVariantMap edit = agreementApplicant();
        edit.insert("applicant_name", "Changed");
        // "New G" has no stored row yet, so this save must insert one, which is where the
        // guarantor trigger strikes.
        QVERIFY(Agr::save(m_contract, edit, {agreementGuarantor(1, "First G"), agreementGuarantor(2, "New G")}, &err).isEmpty());
        QVERIFY2(err.startsWith(message), qPrintable(err));
        dropAgreementTriggers();
        QCOMPARE(agreementFootprint(), before);
        // The footprint does not hold the applicant's name, so the return of the old name is
        // checked here.
        QCOMPARE(Agr::agreementForContract(m_contract).value("applicant_name").toString(), QStringLiteral("Karim Uddin"));
        QCOMPARE(Agr::agreementForContract(m_contract).value("version").toInt(), 1);
    }

    void completionAndRemovalAreUndoneWhole()
    {
        QString err;
        const QString id = Agr::save(m_contract, agreementApplicant(), {agreementGuarantor(1, "First G")}, &err);
        QVERIFY(!id.isEmpty());
        // One footprint covers four refused attempts: completing and removing, first without the
        // audit row and then without the outbox row. A status change or deletion that survived any
        // of them would show in the comparison at the end.
        const QString before = agreementFootprint();
        refuseAgreementWrites(QStringLiteral("agr_refuse_audit"), QStringLiteral("INSERT"),
                              QStringLiteral("installment_audit_log"));
        QVERIFY(!Agr::setCompleted(id, true, &err));
        QVERIFY(!Agr::remove(id, &err));
        dropAgreementTriggers();
        refuseAgreementOutbox();
        QVERIFY(!Agr::setCompleted(id, true, &err));
        QVERIFY(!Agr::remove(id, &err));
        dropAgreementTriggers();
        QCOMPARE(agreementFootprint(), before);
        QCOMPARE(Agr::statusForContract(m_contract), Agr::Status::Draft);
    }

    // Pulled records being applied: the write happens, nothing is queued.
    void nothingQueuedWhilePulledRecordsApply()
    {
        // The flag stands for records arriving from another device. Queuing them again would send
        // them back to where they came from.
        Fx::dm().setRemoteSyncInProgress(true);
        QString err;
        const QString id = Agr::save(m_contract, agreementApplicant(), {agreementGuarantor(1, "G")}, &err);
        // The flag is cleared before the first check: a failing QVERIFY leaves the test at once
        // and would otherwise keep the outbox switched off for the tests after it.
        Fx::dm().setRemoteSyncInProgress(false);
        QVERIFY2(!id.isEmpty(), qPrintable(err));
        QCOMPARE(If::count("SELECT COUNT(*) FROM sync_outbox WHERE record_type LIKE 'installment_agreement%'"), 0);
    }

private:
    // Both values are set anew by init(), so an id from an earlier test is never used again.
    QString m_contract;
    QString m_contractNo;
};

ORVANE_TEST_MAIN(TstInstallmentAgreements)
#include "tst_installmentagreements.moc"
