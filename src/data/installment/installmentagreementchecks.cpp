// What an agreement is checked against before it is written, and what it freezes of its
// contract: the product lines with their shares of the installment price and the down
// payment, and the contract's figures. Nothing here writes.

#include "data/installment/installmentagreements.h"

#include "core/money.h"
#include "data/databasemanager.h"
#include "data/installment/installmentcart.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSqlQuery>

namespace InstallmentAgreementDb {

namespace {

// A missing key and a value of only spaces both come back as an empty string, so the checks below
// need one isEmpty() test to mean "not filled in".
QString agreementField(const QVariantMap& record, const QString& key)
{
    return record.value(key).toString().trimmed();
}

// A line of the product snapshot as read from the sale or the cart.
struct AgreementSnapshotLine
{
    QString name;
    QString serial;
    double qty = 0;
    // Price of the whole line, not of one unit; buildSnapshots() weighs the lines against each
    // other by this figure.
    double total = 0;
};

// Reads the lines of the contract's sale first and turns to the cart JSON kept on the contract
// only when that yields nothing. The two sources are never mixed, so a product cannot be counted
// twice. An empty list means that neither source had a line, which buildSnapshots() refuses.
QList<AgreementSnapshotLine> snapshotLinesOf(DatabaseManager& dm, const QVariantMap& contract)
{
    QList<AgreementSnapshotLine> lines;
    const QString saleId = contract.value(QStringLiteral("sale_id")).toString();
    if (!saleId.isEmpty()) {
        for (const QVariantMap& row : dm.getSaleLines(saleId)) {
            AgreementSnapshotLine line;
            line.name = row.value(QStringLiteral("item_name")).toString();
            line.serial = row.value(QStringLiteral("serial_no")).toString();
            line.qty = row.value(QStringLiteral("qty")).toDouble();
            line.total = row.value(QStringLiteral("line_total")).toDouble();
            // A line stored without a total is priced from its unit: with line_total 0, unit_price
            // 250 and qty 2 the total becomes 500. Without this the line would get a zero share of
            // the installment price.
            if (line.total < 0.0001)
                line.total = row.value(QStringLiteral("unit_price")).toDouble() * line.qty;
            lines.append(line);
        }
    }
    // Reached with an empty list both when the contract has no sale_id and when its sale has no
    // lines; either way the cart is used.
    if (!lines.isEmpty())
        return lines;
    for (const InstallmentCartLine& cart : installmentCartLines(contract.value(QStringLiteral("items_json")).toString()))
        lines.append({cart.name, cart.serial, cart.qty, cart.total});
    return lines;
}

} // namespace

// Spaces and hyphens are removed from a copy before matching, so "+88 01700-000000" is tested as
// "+8801700000000" and passes. The caller's text is not changed, and what is stored later still
// has its separators.
bool validMobile(const QString& raw)
{
    static const QRegularExpression kSeparators(QStringLiteral("[\\s\\-]"));
    // Eleven digits starting 01 and then 3 to 9, with an optional 88 or +88 in front.
    // "01200000000" fails on its third digit. The anchors make the whole text count, not just a
    // part of it.
    static const QRegularExpression kMobile(QStringLiteral("^(\\+?88)?01[3-9]\\d{8}$"));
    QString digits = raw;
    digits.remove(kSeparators);
    return kMobile.match(digits).hasMatch();
}

bool validNid(const QString& raw)
{
    // Unlike the mobile check, no separators are removed: ten digits written with spaces between
    // them are refused. Callers pass text that is already trimmed.
    static const QRegularExpression kNid(QStringLiteral("^(\\d{10}|\\d{13}|\\d{17})$"));
    return kNid.match(raw).hasMatch();
}

// A record with every text field blank is accepted, because save() takes it as a request to remove
// that guarantor. As soon as one field is filled the name becomes mandatory, which lets save()
// judge blankness by the name alone. NID and mobile are optional and tested only when given.
QString validateGuarantor(const QVariantMap& g, int index)
{
    const QString label = index == 1 ? QStringLiteral("1st guarantor") : QStringLiteral("2nd guarantor");
    bool blank = true;
    for (const QString& key : guarantorTextFields()) {
        if (!agreementField(g, key).isEmpty()) {
            blank = false;
            break;
        }
    }
    if (blank)
        return QString();
    if (agreementField(g, QStringLiteral("name")).isEmpty())
        return label + QStringLiteral(": name is required.");
    const QString nid = agreementField(g, QStringLiteral("nid_number"));
    if (!nid.isEmpty() && !validNid(nid))
        return label + QStringLiteral(": NID must be 10, 13 or 17 digits.");
    const QString mobile = agreementField(g, QStringLiteral("mobile"));
    if (!mobile.isEmpty() && !validMobile(mobile))
        return label + QStringLiteral(": invalid mobile number.");
    return QString();
}

// Stops at the first problem, so the order of the tests decides which message the user sees: the
// applicant's fields first, then the guarantors in list order. save() calls this after it has
// merged stored values and defaults, so the complete record is judged and not only the fields that
// were sent.
QString validate(const QVariantMap& a, const QList<QVariantMap>& gl)
{
    if (agreementField(a, QStringLiteral("applicant_name")).isEmpty())
        return QStringLiteral("Applicant name is required.");
    if (agreementField(a, QStringLiteral("agreement_date")).isEmpty())
        return QStringLiteral("Agreement date is required.");
    const QString nid = agreementField(a, QStringLiteral("nid_number"));
    if (!nid.isEmpty() && !validNid(nid))
        return QStringLiteral("Applicant NID must be 10, 13 or 17 digits.");
    const QString mobile = agreementField(a, QStringLiteral("mobile"));
    if (!mobile.isEmpty() && !validMobile(mobile))
        return QStringLiteral("Applicant mobile number is invalid.");
    if (gl.size() > 2)
        return QStringLiteral("At most two guarantors are allowed.");
    // Types already met in the list. save() takes the first record of each type, so a second
    // record with the same type would be dropped silently if it were let through here.
    QList<int> seen;
    for (const QVariantMap& g : gl) {
        bool numeric = false;
        // The type is read as text, so both the number 2 and the string "2" are accepted. A
        // missing or non-numeric type ends up as 0 and is refused by the range test below.
        int type = agreementField(g, QStringLiteral("guarantor_type")).toInt(&numeric);
        if (!numeric)
            type = 0;
        if ((type != 1 && type != 2) || seen.contains(type))
            return QStringLiteral("Guarantor type must be 1 or 2, once each.");
        seen.append(type);
        const QString problem = validateGuarantor(g, type);
        if (!problem.isEmpty())
            return problem;
    }
    return QString();
}

// Works in two steps: it splits the totals over the product lines, then copies the contract's
// figures. The output strings are assigned only at the very end, so a refusal leaves them as the
// caller had them.
bool buildSnapshots(const QString& contractId, QString* productJson, QString* financialJson, QString* err)
{
    DatabaseManager& dm = DatabaseManager::instance();
    const QVariantMap contract = dm.getInstallmentContract(contractId);
    // Returns false so that a refusal can be written as a single return statement; the message is
    // dropped when the caller passed no err.
    const auto refuseSnapshot = [err](const QString& message) {
        if (err)
            *err = message;
        return false;
    };
    if (contract.isEmpty())
        return refuseSnapshot(QStringLiteral("Invalid contract."));
    const QList<AgreementSnapshotLine> lines = snapshotLinesOf(dm, contract);
    if (lines.isEmpty())
        return refuseSnapshot(QStringLiteral("This contract has no products."));

    const double down = contract.value(QStringLiteral("down_payment")).toDouble();
    const double obligation = contract.value(QStringLiteral("total_obligation")).toDouble();
    // What the customer pays in all: a down payment of 500 and an obligation of 4300 give 4800.
    // Both this total and the down payment are split over the lines below.
    const double totalInstallmentPrice = Money::round2(down + obligation);
    double cashSum = 0;
    for (const AgreementSnapshotLine& line : lines)
        cashSum += line.total;

    // The shares follow each line's cash price; the last line takes what rounding left, so
    // the shares add up to the totals to the cent.
    QJsonArray products;
    // Sums of the shares already handed out, kept in rounded form because the last line is
    // computed as the total minus these.
    double usedInst = 0;
    double usedDown = 0;
    for (int i = 0; i < lines.size(); ++i) {
        const AgreementSnapshotLine& line = lines.at(i);
        // With cash prices 3000 and 1000 the ratios are 0.75 and 0.25, so 4800 splits into 3600
        // and 1200. When the prices add up to practically nothing the division is avoided and the
        // lines share equally, for example 0.25 each for four lines.
        const double ratio = cashSum > 0.0001 ? line.total / cashSum : 1.0 / double(lines.size());
        double instShare = Money::round2(totalInstallmentPrice * ratio);
        double downShare = Money::round2(down * ratio);
        // A down payment of 100 over three equal lines gives 33.33 and 33.33, and the last line
        // gets 100 - 66.66 = 33.34 instead of a third 33.33. A single line is also the last one
        // and takes both totals whole.
        if (i == lines.size() - 1) {
            instShare = Money::round2(totalInstallmentPrice - usedInst);
            downShare = Money::round2(down - usedDown);
        }
        usedInst += instShare;
        usedDown += downShare;
        QJsonObject o;
        o.insert(QStringLiteral("name"), line.name);
        o.insert(QStringLiteral("qty"), line.qty);
        o.insert(QStringLiteral("serial_no"), line.serial);
        o.insert(QStringLiteral("cash_price"), Money::round2(line.total));
        o.insert(QStringLiteral("installment_price"), instShare);
        o.insert(QStringLiteral("cash_paid"), downShare);
        products.append(o);
    }

    // Stays 0 when the contract has no schedule row or the query fails; the snapshot is still
    // built.
    double firstInstallment = 0;
    QSqlQuery q(dm.database());
    q.prepare(QStringLiteral("SELECT amount_due FROM installment_schedule WHERE contract_id=? ORDER BY sequence_no LIMIT 1"));
    q.addBindValue(contractId);
    if (q.exec() && q.next())
        firstInstallment = q.value(0).toDouble();

    QJsonObject fin;
    fin.insert(QStringLiteral("contract_no"), contract.value(QStringLiteral("contract_no")).toString());
    fin.insert(QStringLiteral("sale_total"), contract.value(QStringLiteral("sale_total")).toDouble());
    fin.insert(QStringLiteral("down_payment"), down);
    fin.insert(QStringLiteral("financed_principal"), contract.value(QStringLiteral("financed_principal")).toDouble());
    fin.insert(QStringLiteral("total_interest"), contract.value(QStringLiteral("total_interest")).toDouble());
    fin.insert(QStringLiteral("total_obligation"), obligation);
    fin.insert(QStringLiteral("total_installment_price"), totalInstallmentPrice);
    fin.insert(QStringLiteral("installment_count"), contract.value(QStringLiteral("installment_count")).toInt());
    fin.insert(QStringLiteral("payment_frequency"), contract.value(QStringLiteral("payment_frequency")).toString());
    // This is the amount due on the first schedule row, whatever the payment frequency is.
    fin.insert(QStringLiteral("monthly_installment"), firstInstallment);
    fin.insert(QStringLiteral("contract_start_date"), contract.value(QStringLiteral("contract_start_date")).toString());
    fin.insert(QStringLiteral("first_due_date"), contract.value(QStringLiteral("first_due_date")).toString());

    if (productJson)
        *productJson = QString::fromUtf8(QJsonDocument(products).toJson(QJsonDocument::Compact));
    if (financialJson)
        *financialJson = QString::fromUtf8(QJsonDocument(fin).toJson(QJsonDocument::Compact));
    return true;
}

// For a contract that cannot be read the number falls back to empty and the delivery date to
// today, so the four keys are present in every result.
QVariantMap officeDefaults(const QString& contractId, const QVariantMap& existing)
{
    const QVariantMap contract = DatabaseManager::instance().getInstallmentContract(contractId);
    const QString no = contract.value(QStringLiteral("contract_no")).toString();
    // The first ten characters keep the date and drop a time that may follow it.
    QString start = contract.value(QStringLiteral("contract_start_date")).toString().left(10);
    if (start.isEmpty())
        start = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    // Blank text counts as not given, so clearing one of these fields on the form brings its
    // default back.
    const auto pick = [&existing](const char* key, const QString& fallback) {
        const QString given = agreementField(existing, QLatin1String(key));
        return given.isEmpty() ? fallback : given;
    };
    return {{QStringLiteral("agreement_no"), pick("agreement_no", no)},
            {QStringLiteral("delivery_date"), pick("delivery_date", start)},
            {QStringLiteral("account_number"), pick("account_number", no)},
            {QStringLiteral("ledger_number"), pick("ledger_number", no)}};
}

} // namespace InstallmentAgreementDb
