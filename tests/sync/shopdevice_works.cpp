// The rest of a role's everyday work, and what its pages let the signed-in user do, as
// commands of the shop device (shopdevice.cpp), each through the call its window makes:
//
//   may <key>[&<key>...][|...]  whether the pages let the user do work that asks for those
//                               rights (all of one way, any of the ways), as their entry
//                               check asks the role manager                   -> "OK may 1|0"
//   xcancel <exchange>          the expiry exchange list's Cancel of the exchange -> "OK xcancel"
//   adjust <sku> <qty>          the stock adjustment form's Stock Decrease of that much of the
//                               product in the branch in use, for damage    -> "OK adjust <number>"
//   cook <order>                every dish of the running order marked Accepted, Cooking and
//                               Ready on the kitchen display                  -> "OK cook <dishes>"
//   quote <sku> <qty> <customer>  the quotation form's save, no advance       -> "OK quote <number>"
//   jobpay <job> <amount>       the job sheet's Collect Due into the till      -> "OK jobpay"
//   advance <employee> <amount>  the salary setup's Add Salary Advance, paid from the till and
//                               recovered in one month                        -> "OK advance <reference>"
//   queued                      the outbox rows waiting to go out           -> "OK queued <count>"

#include "shopdevice_works.h"

#include "auth/rolemanager.h"
#include "data/databasemanager.h"
#include "data/hr/hrsalarysetup.h"
#include "data/repairs/repairjobs.h"
#include "expiry/expiryservice.h"
#include "restaurant/restaurantservice.h"
#include "devicekit.h"
#include "syncfixture.h"

#include <QDate>

using DeviceKit::data;
using DeviceKit::say;

namespace RoleWorks {

namespace {

void mayDo(const QStringList& w)
{
    const RoleManager& roles = RoleManager::instance();
    bool allowed = false;
    for (const QString& way : w.value(1).split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
        bool all = true;
        for (const QString& key : way.split(QLatin1Char('&'), Qt::SkipEmptyParts))
            all = all && roles.hasPermission(key);
        allowed = allowed || all;
    }
    say(QStringLiteral("OK may %1").arg(allowed ? 1 : 0));
}

void cancelExpiryExchange(const QStringList& w)
{
    QString err;
    say(Expiry::cancelExchange(w.value(1), &err) ? QStringLiteral("OK xcancel") : QStringLiteral("ERROR xcancel ") + err);
}

void adjustStock(const QStringList& w)
{
    const int item = SyncFixture::scalar(QStringLiteral("SELECT id FROM items WHERE sku=?"), {w.value(1)}).toInt();
    const double qty = w.value(2).toDouble();
    const double cost = data().getItem(item).value(QStringLiteral("purchase_price")).toDouble();
    const QVariantMap header{{QStringLiteral("adj_type"), QStringLiteral("Stock Decrease")},
                             {QStringLiteral("adjustment_date"), QDate::currentDate().toString(Qt::ISODate)},
                             {QStringLiteral("reason"), QStringLiteral("Damage")}};
    QString err;
    const QString number = data().createStockAdjustment(header,
                                                        {{{QStringLiteral("item_id"), item},
                                                          {QStringLiteral("qty"), qty},
                                                          {QStringLiteral("unit_cost"), cost},
                                                          {QStringLiteral("line_value"), qty * cost}}},
                                                        &err);
    say(number.isEmpty() ? QStringLiteral("ERROR adjust ") + err : QStringLiteral("OK adjust ") + number);
}

void cookOrder(const QStringList& w)
{
    Restaurant::RestaurantService& rst = Restaurant::RestaurantService::instance();
    rst.ensureSchema();
    for (const QVariantMap& order : rst.ongoingOrders()) {
        if (order.value(QStringLiteral("order_no")).toString() != w.value(1))
            continue;
        int dishes = 0;
        for (const QVariantMap& item : rst.orderItems(order.value(QStringLiteral("id")).toInt())) {
            QString err;
            for (const char* status : {"Accepted", "Cooking", "Ready"}) {
                if (!rst.updateItemKitchenStatus(item.value(QStringLiteral("id")).toInt(), QLatin1String(status),
                                                 QString(), &err)) {
                    say(QStringLiteral("ERROR cook ") + err);
                    return;
                }
            }
            ++dishes;
        }
        say(QStringLiteral("OK cook %1").arg(dishes));
        return;
    }
    say(QStringLiteral("ERROR cook the kitchen display lists no order ") + w.value(1));
}

int worksTill()
{
    return data().mappedAccountForPayment(QStringLiteral("Cash"));
}

void quotation(const QStringList& w)
{
    const int item = SyncFixture::scalar(QStringLiteral("SELECT id FROM items WHERE sku=?"), {w.value(1)}).toInt();
    const double qty = w.value(2).toDouble();
    const QVariantMap product = data().getItem(item);
    const double price = product.value(QStringLiteral("sale_price")).toDouble();
    const QVariantMap who = data().getCustomer(w.value(3));
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    const QVariantMap header{{QStringLiteral("customer_id"), w.value(3)},
                             {QStringLiteral("customer_name"), who.value(QStringLiteral("name"))},
                             {QStringLiteral("customer_phone"), who.value(QStringLiteral("phone"))},
                             {QStringLiteral("subtotal"), qty * price},
                             {QStringLiteral("discount"), 0},
                             {QStringLiteral("total"), qty * price},
                             {QStringLiteral("status"), QStringLiteral("Confirmed")},
                             {QStringLiteral("advance_amount"), 0},
                             {QStringLiteral("quotation_date"), today},
                             {QStringLiteral("valid_until"), QDate::currentDate().addDays(7).toString(Qt::ISODate)}};
    const QVariantMap line{{QStringLiteral("item_id"), item},
                           {QStringLiteral("item_name"), product.value(QStringLiteral("name"))},
                           {QStringLiteral("sku"), w.value(1)},
                           {QStringLiteral("qty"), qty},
                           {QStringLiteral("unit_price"), price},
                           {QStringLiteral("line_total"), qty * price}};
    QString err;
    const QString number = data().createQuotation(header, {line}, &err);
    say(number.isEmpty() ? QStringLiteral("ERROR quote ") + err : QStringLiteral("OK quote ") + number);
}

void jobPayment(const QStringList& w)
{
    QString err;
    say(RepairJobs::collectJobPayment(w.value(1), w.value(2).toDouble(), QStringLiteral("Cash"), worksTill(), &err)
            ? QStringLiteral("OK jobpay")
            : QStringLiteral("ERROR jobpay ") + err);
}

void salaryAdvance(const QStringList& w)
{
    HrSalaryAdvances::Input in;
    in.employeeId = w.value(1);
    in.employeeName = SyncFixture::scalar(QStringLiteral("SELECT name FROM hr_employees WHERE employee_id=?"), {w.value(1)})
                          .toString();
    in.amount = w.value(2).toDouble();
    in.startMonth = QDate::currentDate().addMonths(1);
    in.installments = 1;
    in.method = QStringLiteral("Cash");
    in.accountId = worksTill();
    const HrSalaryAdvances::Paid paid = HrSalaryAdvances::add(in);
    say(paid.ok ? QStringLiteral("OK advance ") + paid.reference
                : QStringLiteral("ERROR advance ") + paid.title + QLatin1Char(' ') + paid.text);
}

void queuedRows()
{
    say(QStringLiteral("OK queued %1")
            .arg(SyncFixture::scalar(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE status IN ('pending','failed')"))
                     .toInt()));
}

} // namespace

bool handle(const QStringList& w)
{
    const QString command = w.value(0);
    if (command == QLatin1String("may"))
        mayDo(w);
    else if (command == QLatin1String("xcancel"))
        cancelExpiryExchange(w);
    else if (command == QLatin1String("adjust"))
        adjustStock(w);
    else if (command == QLatin1String("cook"))
        cookOrder(w);
    else if (command == QLatin1String("quote"))
        quotation(w);
    else if (command == QLatin1String("jobpay"))
        jobPayment(w);
    else if (command == QLatin1String("advance"))
        salaryAdvance(w);
    else if (command == QLatin1String("queued"))
        queuedRows();
    else
        return false;
    return true;
}

} // namespace RoleWorks
