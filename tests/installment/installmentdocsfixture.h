#pragma once

// A contract to print: three installments of 500 (one ten days past due, two to come), a
// down payment of 200, a cart of one television with two serials, a customer whose name
// needs escaping, and the shop's own settings. The collections are the test's own.

#include "installmentfixture.h"

#include <QRegularExpression>
#include <QUuid>

namespace InstallmentDocsFixture {

namespace Fx = AccountsFixture;
namespace If = InstallmentFixture;

inline const QString& docCustomer()
{
    static const QString name = QStringLiteral("Karim O'Neil & <Sons>");
    return name;
}

inline QString docCartJson()
{
    return QStringLiteral("[{\"item_name\":\"Walton TV 32\\\" <LED>\",\"sku\":\"TV-32\",\"serials\":[\"SN-A1\",\"SN-B2\"],"
                          "\"warranty_label\":\"1 Year\",\"sale_unit_short\":\"pcs\",\"qty\":2,\"unit_price\":850,"
                          "\"line_total\":1700}]");
}

// The shop block every document prints; the tagline carries markup that must stay text.
inline bool setDocShop()
{
    DatabaseManager& dm = Fx::dm();
    QString err;
    const QList<QPair<const char*, QString>> values = {
        {"shop_name", QStringLiteral("Rahman Electronics")},
        {"shop_sub", QStringLiteral("<i>TV & Fridge</i>")},
        {"shop_address", QStringLiteral("12 Station Road, Dhaka")},
        {"shop_phone", QStringLiteral("01711-223344")},
        {"shop_email", QString()},
        {"shop_tax", QString()},
        {"currency", QStringLiteral("\u09F3")},
        {"footer_text", QStringLiteral("Goods once sold not returnable.")},
        {"website", QString()},
        {"shop_logo", QString()},
        {"invoice_type", QStringLiteral("a4")},
    };
    for (const auto& v : values) {
        if (!dm.setBranchSetting(QLatin1String(v.first), v.second, &err)) {
            qWarning().noquote() << "setDocShop:" << err;
            return false;
        }
    }
    return true;
}

struct DocContract
{
    QString contractId;
    QString contractNo;
    int cash = 0;
};

// Active, with the down payment posted; no collections yet.
inline DocContract makeDocContract()
{
    DocContract d;
    d.cash = Fx::addAccount(QStringLiteral("Cash"));
    If::DraftTerms t = If::plainTerms({500, 500, 500}, {If::daysFromToday(-10), If::daysFromToday(20), If::daysFromToday(50)},
                                      200, d.cash);
    t.header.insert(QStringLiteral("items_json"), docCartJson());
    t.header.insert(QStringLiteral("customer_name"), docCustomer());
    t.header.insert(QStringLiteral("contract_start_date"), If::daysFromToday(-40).toString(Qt::ISODate));
    t.header.insert(QStringLiteral("notes"), QStringLiteral("Deliver after 5 pm"));
    d.contractId = If::activeContract(t);
    d.contractNo = Fx::dm().getInstallmentContract(d.contractId).value(QStringLiteral("contract_no")).toString();
    return d;
}

// One collection; its payment id, or empty with the reason in the log.
inline QString collectDoc(const DocContract& d, double amount, const QString& reference = QString())
{
    QString err, paymentId;
    const QString key = QStringLiteral("desktop-inst-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (!Fx::dm().collectInstallmentPayment(d.contractId, amount, QStringLiteral("Cash"), d.cash, reference, QString(), &err,
                                            &paymentId, key)) {
        qWarning().noquote() << "collectDoc:" << err;
        return QString();
    }
    return paymentId;
}

// The time of printing is the only part of a document that differs between two prints.
inline QString withoutPrintTime(QString html)
{
    static const QRegularExpression kStamp(QStringLiteral("\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d"));
    return html.replace(kStamp, QStringLiteral("<time>"));
}

} // namespace InstallmentDocsFixture
