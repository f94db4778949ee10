// Every undo a module's pages offer, of every record that moves money or stock, made on the
// device that made the record, on another device of the shop, and on two devices apart before
// either heard of the other. Two device programs of one owner on one loopback server, working
// through the calls the pages make; each row makes three records of its kind on the first
// device, lets both devices hold them, then undoes the first on the device that made it, the
// second on the other device and the third on both while the server is out of reach (and,
// where the page offers it, makes each again after its undo), and syncs until both are quiet.
// Then, on both devices and the server: the money per account is what it was before the
// records were made (or what the records made again moved), the stock the same, every module
// list and figure alike on both devices and as its records make it, nothing held aside or
// parked, and a second undo made apart merged into the first (or, where the undo is a record
// that meets another, listed once on both).
//
// The rows share their devices: one shop a shard, set up once.

#include "shoptill.h"
#include "support/cloudstandin.h"
#include "support/testmain.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <functional>
#include <memory>

class TestModuleUndos : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void money_data();
    void money();
    void payroll_data();
    void payroll();
    void leaves_data();
    void leaves();
    void stock_data();
    void stock();
    void restaurant_data();
    void restaurant();
    void loanDeletedWhileRepaid_data();
    void loanDeletedWhileRepaid();
    void slipPaidWhileCancelled_data();
    void slipPaidWhileCancelled();

private:
    void runRow(const QString& row);
};

namespace {

constexpr int kOwner = 0;
constexpr int kOther = 1;

// The first device (the shop set up on it) and the owner's second device, on one server.
struct UndoShop
{
    CloudStandin standin{cloudStandinProgram()};
    QTemporaryDir folders;
    std::unique_ptr<ShopTill> tills[2];
    QString employee;
    QString error;
    QStringList log;
    // What the server's postings of each account came to, and what each device showed, when
    // the shop was set up: the server holds the postings, the devices the balances too.
    QHash<QString, double> serverStart;
    QHash<QString, double> deviceStart;

    bool start()
    {
        if (!standin.start() || !folders.isValid()) {
            error = standin.errorString();
            return false;
        }
        if (qEnvironmentVariableIsSet("ORVANE_KEEP_DEVICES")) {
            folders.setAutoRemove(false);
            qInfo().noquote() << "devices' folders kept in" << folders.path();
        }
        for (int i = 0; i < 2; ++i) {
            const QString name = i == kOwner ? QStringLiteral("owner") : QStringLiteral("office");
            tills[i] = std::make_unique<ShopTill>(standin.baseUrl(), folders.filePath(name), name);
            if (!tills[i]->start(&error))
                return false;
        }
        for (const QString& command :
             {QStringLiteral("setup owner@undos.test password1 Corner_Pharmacy 01711000000 Mirpur_Road en Pharmacy"),
              QStringLiteral("stock 10"), QStringLiteral("fund 500000"), QStringLiteral("newmedicine NAPA 20"),
              QStringLiteral("phbuy NAPA NA-0 40 10 400"), QStringLiteral("dish DISH 250"), QStringLiteral("mfgsetup")}) {
            if (ask(kOwner, command).isEmpty())
                return false;
        }
        employee = word(ask(kOwner, QStringLiteral("staff Karim")));
        if (employee.isEmpty() || ask(kOwner, QStringLiteral("sync")).isEmpty()
            || ask(kOther, QStringLiteral("signin owner@undos.test password1")).isEmpty() || !settle())
            return false;
        serverStart = serverMoney();
        deviceStart = money(kOwner);
        return !serverStart.isEmpty();
    }

    ShopTill& till(int i) { return *tills[i]; }
    QString ask(int i, const QString& command)
    {
        QString why;
        const QString line = till(i).ask(command, &why);
        log << till(i).name + QLatin1Char(' ') + command + QStringLiteral(" -> ") + (line.isEmpty() ? why : line);
        if (line.isEmpty())
            error = till(i).name + QLatin1Char(' ') + command + QStringLiteral(": ") + why;
        return line;
    }
    // "OK icollect IP-1" -> "IP-1"
    static QString word(const QString& line) { return line.section(QLatin1Char(' '), 2, 2); }
    void offline() { standin.addFault({{QStringLiteral("kind"), QStringLiteral("drop")}, {QStringLiteral("times"), -1}}); }
    void online() { standin.clearFaults(); }

    // Both devices synced in turn until neither has anything to send or parked (a device
    // whose sync met the other's work syncs again to send what it made of it).
    bool settle()
    {
        online();
        QStringList last;
        for (int round = 0; round < 4; ++round) {
            last.clear();
            bool quiet = true;
            for (int i = 0; i < 2; ++i) {
                const QString line = ask(i, QStringLiteral("sync"));
                if (line.isEmpty())
                    return false;
                quiet = quiet && line.section(QLatin1Char(' '), 2, 4) == QLatin1String("1 0 0");
                last << till(i).name + QStringLiteral(": ") + line;
            }
            if (quiet && round > 0)
                return true;
        }
        error = QStringLiteral("not settled: ") + last.join(QStringLiteral("; "));
        return false;
    }

    QJsonArray rowsOn(int i, const QString& select)
    {
        QString why;
        return till(i).json(QStringLiteral("rows ") + select, &why).toArray();
    }

    // Every account of the shop's branch by its sync identity: its balance on the device.
    QHash<QString, double> money(int i)
    {
        QHash<QString, double> out;
        const QJsonArray named = rowsOn(i, QStringLiteral("SELECT COALESCE(firestore_id,''), name FROM accounts ORDER BY id"));
        QHash<QString, QString> idOf;
        for (const QJsonValue& v : named)
            idOf.insert(v.toString().section(QLatin1Char('|'), 1), v.toString().section(QLatin1Char('|'), 0, 0));
        QString why;
        for (const QJsonValue& v :
             till(i).json(QStringLiteral("digest MAIN"), &why).toObject().value(QStringLiteral("accounts")).toArray()) {
            const QString row = v.toString();
            out.insert(idOf.value(row.section(QLatin1Char('|'), 0, -2), row.section(QLatin1Char('|'), 0, -2)),
                       row.section(QLatin1Char('|'), -1).toDouble());
        }
        return out;
    }

    QJsonArray records()
    {
        const qint64 business = word(ask(kOwner, QStringLiteral("business"))).toLongLong();
        return standin.command(QStringLiteral("sync.records"), {{QStringLiteral("business_id"), business}})
            .value(QStringLiteral("records"))
            .toArray();
    }

    // What the server's live postings of each account add up to.
    QHash<QString, double> serverMoney()
    {
        QHash<QString, double> out;
        for (const QJsonValue& v : records()) {
            const QJsonObject r = v.toObject();
            if (r.value(QStringLiteral("record_type")).toString() != QLatin1String("account_transactions")
                || r.value(QStringLiteral("deleted")).toBool())
                continue;
            const QJsonObject p = r.value(QStringLiteral("payload")).toObject();
            out[p.value(QStringLiteral("account_firestore_id")).toString()] +=
                p.value(QStringLiteral("credit")).toVariant().toDouble() - p.value(QStringLiteral("debit")).toVariant().toDouble();
        }
        return out;
    }

    // The live records of a type the server holds, by id.
    QHash<QString, QJsonObject> onServer(const QString& type)
    {
        QHash<QString, QJsonObject> out;
        for (const QJsonValue& v : records()) {
            const QJsonObject r = v.toObject();
            if (r.value(QStringLiteral("record_type")).toString() == type && !r.value(QStringLiteral("deleted")).toBool())
                out.insert(r.value(QStringLiteral("record_id")).toString(), r.value(QStringLiteral("payload")).toObject());
        }
        return out;
    }

    QHash<QString, double> stock(int i)
    {
        QHash<QString, double> out;
        QString why;
        for (const QJsonValue& v :
             till(i).json(QStringLiteral("digest MAIN"), &why).toObject().value(QStringLiteral("stock")).toArray())
            out.insert(v.toString().section(QLatin1Char('|'), 0, 0), v.toString().section(QLatin1Char('|'), 1).toDouble());
        return out;
    }

    QJsonObject figures(int i)
    {
        QString why;
        QJsonObject all = till(i).json(QStringLiteral("modfigures"), &why).toObject();
        const QString line = ask(i, QStringLiteral("undofigures"));
        const QJsonObject more = QJsonDocument::fromJson(line.section(QLatin1Char(' '), 2).toUtf8()).object();
        for (auto it = more.constBegin(); it != more.constEnd(); ++it)
            all.insert(it.key(), it.value());
        return all;
    }
};

UndoShop* shop = nullptr;

// The figures of the money per account, the stock, and where the row says what its records
// moved, what they moved.
struct Holding
{
    QHash<QString, double> money;
    QHash<QString, double> stock;
};

bool near(double a, double b)
{
    return std::fabs(a - b) < 0.005;
}

QString holdingDiff(const QHash<QString, double>& want, const QHash<QString, double>& got, const QString& what)
{
    QStringList keys = want.keys();
    for (const QString& k : got.keys())
        if (!keys.contains(k))
            keys << k;
    keys.sort();
    QStringList off;
    for (const QString& k : std::as_const(keys))
        if (!near(want.value(k), got.value(k)))
            off << QStringLiteral("%1 %2 (want %3)").arg(k).arg(got.value(k), 0, 'f', 2).arg(want.value(k), 0, 'f', 2);
    return off.isEmpty() ? QString() : what + QStringLiteral(": ") + off.join(QStringLiteral(", "));
}

// One kind of record and the undo its page offers.
struct UndoCase
{
    // Makes one record of the kind on the device (the n-th of the row): its key, empty on failure.
    std::function<QString(int device, int n)> make;
    // Undoes it on the device: false when the page refused.
    std::function<bool(int device, const QString& key)> undo;
    // Makes it again after its undo, where the page offers that (null otherwise).
    std::function<bool(int device, const QString& key)> redo;
    // What the record moved, per account (by sync identity) and per product, to check it was made.
    std::function<Holding()> made;
    // What a record made again moves, beyond what it did before its undo.
    std::function<Holding(const QString& key)> remade;
    // The record's state on a device and on the server after the row, checked against what the
    // row did; empty when it holds.
    std::function<QString(int device, const QString& key, bool again)> state;
    std::function<QString(const QString& key, bool again)> serverState;
    // Open meetings the apart undo makes (a second return of one dish, say): "type|reason".
    QString meetsApart;
    // The page offers the undo only on the device that made the record: elsewhere it is
    // refused and changes nothing.
    bool makerOnly = false;
};

QString tillId()
{
    return shop->rowsOn(kOwner, QStringLiteral("SELECT firestore_id FROM accounts WHERE name='Cash' LIMIT 1"))
        .first()
        .toString();
}

Holding moneyOnly(double cash)
{
    return {{{tillId(), cash}}, {}};
}

QString month(int back)
{
    return QDate::currentDate().addMonths(-back).toString(QStringLiteral("yyyy-MM"));
}

QString day(int back)
{
    return QDate::currentDate().addDays(-back).toString(Qt::ISODate);
}

QString stateFails(const QString& what, const QString& got, const QString& want)
{
    return got == want ? QString() : QStringLiteral("%1 reads %2, want %3").arg(what, got, want);
}

// The undos of money: an installment collection reversed, a loan and a repayment deleted, a
// salary advance deleted.
UndoCase moneyCase(const QString& row)
{
    UndoCase c;
    if (row == QLatin1String("collection reversed")) {
        const QString contract = UndoShop::word(shop->ask(kOwner, QStringLiteral("contract 12 500")));
        if (!shop->settle())
            return c;
        c.make = [contract](int d, int) { return UndoShop::word(shop->ask(d, QStringLiteral("icollect %1 500").arg(contract))); };
        c.undo = [](int d, const QString& key) { return !shop->ask(d, QStringLiteral("ireverse ") + key).isEmpty(); };
        c.made = [] { return moneyOnly(3 * 500); };
        c.state = [contract](int d, const QString& key, bool) {
            const QString status = shop->ask(d, QStringLiteral("ipayment ") + key).section(QLatin1Char(' '), 2).section(QLatin1Char('|'), 0, 0);
            const QString installments = shop->ask(d, QStringLiteral("installments ") + contract).section(QLatin1Char('|'), 0, 0);
            return stateFails(QStringLiteral("collection ") + key, status, QStringLiteral("Reversed"))
                + stateFails(QStringLiteral("contract paid"), installments, QStringLiteral("OK installments 0.00"));
        };
        c.serverState = [](const QString& key, bool) {
            return stateFails(QStringLiteral("server's collection ") + key,
                              shop->onServer(QStringLiteral("installment_payments")).value(key).value(QStringLiteral("status")).toString(),
                              QStringLiteral("Reversed"));
        };
    } else if (row == QLatin1String("loan deleted")) {
        c.make = [](int d, int) {
            const QString number = UndoShop::word(shop->ask(d, QStringLiteral("loan 10000 6")));
            return number.isEmpty() ? number
                                    : shop->rowsOn(d, QStringLiteral("SELECT sync_uid FROM loans WHERE loan_no='%1'").arg(number))
                                          .first()
                                          .toString();
        };
        c.undo = [](int d, const QString& key) { return !shop->ask(d, QStringLiteral("unloan ") + key).isEmpty(); };
        c.made = [] { return moneyOnly(3 * 10000); };
        c.state = [](int d, const QString& key, bool) {
            return stateFails(QStringLiteral("loan ") + key, shop->ask(d, QStringLiteral("loanfig ") + key), QStringLiteral("OK loanfig none"));
        };
        c.serverState = [](const QString& key, bool) {
            return shop->onServer(QStringLiteral("loans")).contains(key) ? QStringLiteral("the server holds loan %1").arg(key)
                                                                         : QString();
        };
    } else if (row == QLatin1String("repayment deleted")) {
        const QString number = UndoShop::word(shop->ask(kOwner, QStringLiteral("loan 12000 12")));
        const QString loan =
            shop->rowsOn(kOwner, QStringLiteral("SELECT sync_uid FROM loans WHERE loan_no='%1'").arg(number)).first().toString();
        if (!shop->settle())
            return c;
        // Each of its own principal: the Delete of the repayment history names it by that.
        c.make = [loan](int d, int n) {
            const QString principal = QString::number(1000 + 100 * n);
            return shop->ask(d, QStringLiteral("repay %1 %2").arg(loan, principal)).isEmpty() ? QString() : principal;
        };
        c.undo = [loan](int d, const QString& key) {
            return !shop->ask(d, QStringLiteral("unrepay %1 %2").arg(loan, key)).isEmpty();
        };
        c.made = [] { return moneyOnly(-1000 - 1100 - 1200); };
        c.state = [loan](int d, const QString& key, bool) {
            return key != QLatin1String("1000") ? QString()
                                                : stateFails(QStringLiteral("loan"), shop->ask(d, QStringLiteral("loanfig ") + loan).section(QLatin1Char('|'), 0, 2),
                                                             QStringLiteral("OK loanfig 0.00|12000.00|0"));
        };
        c.serverState = [loan](const QString&, bool) {
            for (const QJsonObject& p : shop->onServer(QStringLiteral("loan_payments")))
                if (p.value(QStringLiteral("loan_ref")).toString() == loan)
                    return QStringLiteral("the server holds a repayment of %1: %2").arg(loan, compactJson(p));
            return QString();
        };
    } else if (row == QLatin1String("advance deleted")) {
        c.make = [](int d, int n) {
            const QString amount = QString::number(2000 + 100 * n);
            return shop->ask(d, QStringLiteral("advancefor %1 %2 1").arg(shop->employee, amount)).isEmpty() ? QString() : amount;
        };
        c.undo = [](int d, const QString& key) {
            return !shop->ask(d, QStringLiteral("unadvance %1 %2").arg(shop->employee, key)).isEmpty();
        };
        c.made = [] { return moneyOnly(-2000 - 2100 - 2200); };
        c.state = [](int d, const QString& key, bool) {
            const QJsonArray left = shop->rowsOn(
                d, QStringLiteral("SELECT id FROM hr_salary_advances WHERE ABS(amount-%1)<0.005").arg(key.toDouble()));
            return left.isEmpty() ? QString() : QStringLiteral("the advance of %1 is still there").arg(key);
        };
        c.serverState = [](const QString& key, bool) {
            for (const QJsonObject& a : shop->onServer(QStringLiteral("hr_salary_advances")))
                if (near(a.value(QStringLiteral("amount")).toVariant().toDouble(), key.toDouble()))
                    return QStringLiteral("the server holds the advance of %1").arg(key);
            return QString();
        };
    }
    return c;
}

// A month's salary slip cancelled, and cancelled and generated again (then paid).
UndoCase payrollCase(const QString& row)
{
    UndoCase c;
    const bool again = row == QLatin1String("slip generated again");
    const int first = again ? 4 : 1;
    c.make = [first](int d, int n) {
        const QString m = month(first + n);
        return shop->ask(d, QStringLiteral("payroll ") + m).isEmpty() ? QString() : m;
    };
    c.undo = [](int d, const QString& key) {
        return !shop->ask(d, QStringLiteral("cancelslip %1 %2").arg(shop->employee, key)).isEmpty();
    };
    c.made = [] { return Holding{}; };
    if (again) {
        c.redo = [](int d, const QString& key) {
            return !shop->ask(d, QStringLiteral("payroll ") + key).isEmpty()
                && !shop->ask(d, QStringLiteral("paysalary %1 %2").arg(shop->employee, key)).isEmpty();
        };
        c.remade = [](const QString&) { return moneyOnly(-12000); };
    }
    c.state = [](int d, const QString& key, bool remade) {
        const QString slip = shop->ask(d, QStringLiteral("slip %1 %2").arg(shop->employee, key));
        return remade ? stateFails(QStringLiteral("slip ") + key, slip.section(QLatin1Char('|'), 0, 0) + QLatin1Char('|')
                                                                + slip.section(QLatin1Char('|'), 3, 3),
                                   QStringLiteral("OK slip Paid|12000.00"))
                      : stateFails(QStringLiteral("slip ") + key, slip, QStringLiteral("OK slip none"));
    };
    c.serverState = [](const QString& key, bool remade) {
        const QJsonObject slip = shop->onServer(QStringLiteral("hr_payroll")).value(shop->employee + QLatin1Char('_') + key);
        return remade ? stateFails(QStringLiteral("the server's slip ") + key, slip.value(QStringLiteral("payment_status")).toString(),
                                   QStringLiteral("Paid"))
                      : (slip.isEmpty() ? QString() : QStringLiteral("the server holds the slip of %1").arg(key));
    };
    return c;
}

// A leave removed, and removed and recorded again for the same days; a day's attendance marked
// again.
UndoCase leaveCase(const QString& row)
{
    UndoCase c;
    c.made = [] { return Holding{}; };
    if (row == QLatin1String("attendance marked again")) {
        c.make = [](int d, int n) {
            const QString when = day(20 + n);
            return shop->ask(d, QStringLiteral("attend %1 %2 Present").arg(shop->employee, when)).isEmpty() ? QString() : when;
        };
        c.undo = [](int d, const QString& key) {
            return !shop->ask(d, QStringLiteral("attend %1 %2 Absent").arg(shop->employee, key)).isEmpty();
        };
        c.state = [](int d, const QString& key, bool) {
            const QJsonArray rows = shop->rowsOn(
                d, QStringLiteral("SELECT status FROM hr_attendance WHERE employee_id='%1' AND substr(attendance_date,1,10)='%2'")
                       .arg(shop->employee, key));
            return stateFails(QStringLiteral("attendance of ") + key, compactJson(rows), QStringLiteral("[\"Absent\"]"));
        };
        c.serverState = [](const QString& key, bool) {
            return stateFails(QStringLiteral("the server's attendance of ") + key,
                              shop->onServer(QStringLiteral("hr_attendance"))
                                  .value(shop->employee + QLatin1Char('_') + key)
                                  .value(QStringLiteral("status"))
                                  .toString(),
                              QStringLiteral("Absent"));
        };
        return c;
    }
    const bool again = row == QLatin1String("leave recorded again");
    const int first = again ? 10 : 5;
    c.make = [first](int d, int n) {
        const QString from = day(first + n);
        return shop->ask(d, QStringLiteral("leave %1 %2 %2").arg(shop->employee, from)).isEmpty() ? QString() : from;
    };
    c.undo = [](int d, const QString& key) {
        return !shop->ask(d, QStringLiteral("unleave %1 %2").arg(shop->employee, key)).isEmpty();
    };
    if (again) {
        c.redo = [](int d, const QString& key) {
            return !shop->ask(d, QStringLiteral("leave %1 %2 %2").arg(shop->employee, key)).isEmpty();
        };
        c.remade = [](const QString&) { return Holding{}; };
    }
    c.state = [](int d, const QString& key, bool remade) {
        const bool listed = shop->ask(d, QStringLiteral("leaves"))
                                .contains(QStringLiteral("%1:%2:%2:Sick").arg(shop->employee, key));
        return listed == remade ? QString()
                                : QStringLiteral("the leave list %1 the leave of %2").arg(listed ? "holds" : "lacks", key);
    };
    c.serverState = [](const QString& key, bool remade) {
        const bool held = shop->onServer(QStringLiteral("hr_leaves")).contains(QStringLiteral("%1_%2_%2").arg(shop->employee, key));
        return held == remade ? QString() : QStringLiteral("the server %1 the leave of %2").arg(held ? "holds" : "lacks", key);
    };
    return c;
}

// Stock undone: a production reversed, an expiry exchange cancelled, a stock adjustment of a
// medicine reversed.
UndoCase stockCase(const QString& row)
{
    UndoCase c;
    if (row == QLatin1String("production reversed")) {
        c.make = [](int d, int) { return UndoShop::word(shop->ask(d, QStringLiteral("produce 2"))); };
        c.undo = [](int d, const QString& key) { return !shop->ask(d, QStringLiteral("unproduce ") + key).isEmpty(); };
        c.made = [] { return Holding{{{tillId(), -15}}, {{QStringLiteral("HERB"), 6}}}; };
        c.state = [](int d, const QString& key, bool) {
            const QJsonArray rows =
                shop->rowsOn(d, QStringLiteral("SELECT status FROM mfg_productions WHERE production_no='%1'").arg(key));
            return rows.size() == 1 && rows.first().toString() != QLatin1String("Completed")
                       ? QString()
                       : QStringLiteral("production %1 reads %2").arg(key, compactJson(rows));
        };
    } else if (row == QLatin1String("exchange cancelled")) {
        const QString sale = UndoShop::word(shop->ask(kOwner, QStringLiteral("sellmedicine NAPA 6 CUS-1")));
        if (!shop->settle())
            return c;
        c.make = [sale](int d, int) { return UndoShop::word(shop->ask(d, QStringLiteral("phexchange %1 NAPA 1").arg(sale))); };
        c.undo = [](int d, const QString& key) { return !shop->ask(d, QStringLiteral("xcancel ") + key).isEmpty(); };
        c.made = [] { return Holding{{}, {{QStringLiteral("NAPA"), -3}}}; };
        c.makerOnly = true;
        c.state = [](int d, const QString& key, bool) {
            const QJsonArray rows =
                shop->rowsOn(d, QStringLiteral("SELECT status FROM expiry_exchanges WHERE exchange_no='%1'").arg(key));
            return stateFails(QStringLiteral("exchange ") + key, compactJson(rows), QStringLiteral("[\"Cancelled\"]"));
        };
    } else if (row == QLatin1String("adjustment reversed")) {
        c.make = [](int d, int) { return UndoShop::word(shop->ask(d, QStringLiteral("adjust NAPA 1"))); };
        c.undo = [](int d, const QString& key) { return !shop->ask(d, QStringLiteral("unadjust ") + key).isEmpty(); };
        c.made = [] { return Holding{{}, {{QStringLiteral("NAPA"), -3}}}; };
        c.state = [](int d, const QString& key, bool) {
            const QJsonArray rows =
                shop->rowsOn(d, QStringLiteral("SELECT status FROM stock_adjustments WHERE adjustment_no='%1'").arg(key));
            return stateFails(QStringLiteral("adjustment ") + key, compactJson(rows), QStringLiteral("[\"Reversed\"]"));
        };
    }
    return c;
}

// A restaurant order cancelled, and a billed order's dish taken back on the return form (two
// returns of the one dish made apart meet: the second is listed and taken back).
UndoCase restaurantCase(const QString& row)
{
    UndoCase c;
    if (row == QLatin1String("order cancelled")) {
        c.make = [](int d, int) { return UndoShop::word(shop->ask(d, QStringLiteral("rstplace DISH 1"))); };
        c.undo = [](int d, const QString& key) { return !shop->ask(d, QStringLiteral("rstcancel ") + key).isEmpty(); };
        c.made = [] { return Holding{}; };
        c.state = [](int d, const QString& key, bool) {
            const QJsonArray rows = shop->rowsOn(d, QStringLiteral("SELECT status FROM rst_orders WHERE order_no='%1'").arg(key));
            return stateFails(QStringLiteral("order ") + key, compactJson(rows), QStringLiteral("[\"Cancelled\"]"));
        };
    } else if (row == QLatin1String("bill taken back")) {
        c.make = [](int d, int) {
            const QString order = UndoShop::word(shop->ask(d, QStringLiteral("rstorder DISH")));
            const QJsonArray sale =
                shop->rowsOn(d, QStringLiteral("SELECT sale_id FROM rst_orders WHERE order_no='%1'").arg(order));
            return order.isEmpty() || sale.isEmpty() ? QString() : sale.first().toString();
        };
        c.undo = [](int d, const QString& key) { return !shop->ask(d, QStringLiteral("return %1 DISH 1 250").arg(key)).isEmpty(); };
        c.made = [] { return moneyOnly(750); };
        c.state = [](int d, const QString& key, bool) {
            const QJsonArray rows = shop->rowsOn(
                d, QStringLiteral("SELECT printf('%.0f', TOTAL(ri.qty)) FROM sale_return_items ri JOIN sale_returns r ON "
                                  "r.return_invoice=ri.return_invoice WHERE r.sale_invoice='%1'")
                       .arg(key));
            return stateFails(QStringLiteral("the returns of ") + key, compactJson(rows), QStringLiteral("[\"1\"]"));
        };
        c.meetsApart = QStringLiteral("sale|returned");
    }
    return c;
}

UndoCase caseOf(const QString& row)
{
    static const QStringList money{QStringLiteral("collection reversed"), QStringLiteral("loan deleted"),
                                   QStringLiteral("repayment deleted"), QStringLiteral("advance deleted")};
    static const QStringList payroll{QStringLiteral("slip cancelled"), QStringLiteral("slip generated again")};
    static const QStringList leaves{QStringLiteral("leave removed"), QStringLiteral("leave recorded again"),
                                    QStringLiteral("attendance marked again")};
    static const QStringList stock{QStringLiteral("production reversed"), QStringLiteral("exchange cancelled"),
                                   QStringLiteral("adjustment reversed")};
    if (money.contains(row))
        return moneyCase(row);
    if (payroll.contains(row))
        return payrollCase(row);
    if (leaves.contains(row))
        return leaveCase(row);
    if (stock.contains(row))
        return stockCase(row);
    return restaurantCase(row);
}

Holding plus(Holding a, const Holding& b)
{
    for (auto it = b.money.cbegin(); it != b.money.cend(); ++it)
        a.money[it.key()] += it.value();
    for (auto it = b.stock.cbegin(); it != b.stock.cend(); ++it)
        a.stock[it.key()] += it.value();
    return a;
}

// What both devices must hold alike, everything the module lists and figures hold.
QString sameOnBoth()
{
    const QJsonObject a = shop->figures(kOwner);
    const QJsonObject b = shop->figures(kOther);
    for (auto it = a.constBegin(); it != a.constEnd(); ++it) {
        if (!sameFigureRows(it.value().toArray(), b.value(it.key()).toArray()))
            return QStringLiteral("%1: owner %2, office %3").arg(it.key(), compactJson(it.value()), compactJson(b.value(it.key())));
    }
    return {};
}

// Every figure stored on the device is what its records make, nothing is held aside or parked
// but for an open meeting.
QString soundOn(int d)
{
    for (const QString& command : {QStringLiteral("check"), QStringLiteral("stockcheck medicines"), QStringLiteral("modcheck")}) {
        const QString answer = shop->ask(d, command);
        if (answer.section(QLatin1Char(' '), 2, 2) != QLatin1String("0"))
            return command + QStringLiteral(": ") + answer;
    }
    QString why;
    const QJsonObject held = shop->till(d).json(QStringLiteral("held"), &why).toObject();
    if (!held.value(QStringLiteral("rows")).toArray().isEmpty())
        return QStringLiteral("pulled records held aside: ") + compactJson(held.value(QStringLiteral("rows")));
    const QJsonArray parked = shop->till(d).json(QStringLiteral("parked"), &why).toArray();
    if (!parked.isEmpty())
        return QStringLiteral("outbox rows parked: ") + compactJson(parked);
    return {};
}

int openMeetings(int d, const QString& kind)
{
    int n = 0;
    for (const QJsonValue& row : shop->figures(d).value(QStringLiteral("meetings")).toArray()) {
        const QStringList cells = row.toString().split(QLatin1Char('|'));
        if (kind.isEmpty() || cells.value(0) + QLatin1Char('|') + cells.value(2) == kind)
            ++n;
    }
    return n;
}

} // namespace

void TestModuleUndos::initTestCase()
{
    static UndoShop theShop;
    shop = &theShop;
    QVERIFY2(shop->start(), qPrintable(shop->error + QLatin1Char('\n') + shop->log.join(QLatin1Char('\n'))));
}

// The three records of the row: made on the first device, undone there, on the other device
// and on both apart (each made again, where the page offers it, on the device that undid it
// and, after the undo made apart, on the first); then every check on both devices and the server.
void TestModuleUndos::runRow(const QString& row)
{
    shop->log.clear();
    // The row's story with what went wrong, for a failing row.
    const auto story = [](const QString& what) {
        return (what + QStringLiteral("\n") + shop->error + QStringLiteral("\n") + shop->log.join(QLatin1Char('\n'))).toUtf8();
    };
    const int meetingsBefore = openMeetings(kOwner, QString());
    UndoCase c = caseOf(row);
    QVERIFY2(c.make && c.undo, story(QStringLiteral("the row could not be set up")).constData());
    const Holding start{shop->money(kOwner), shop->stock(kOwner)};

    QStringList keys;
    for (int n = 0; n < 3; ++n) {
        keys << c.make(kOwner, n);
        QVERIFY2(!keys.last().isEmpty(), story(QStringLiteral("record %1 was not made").arg(n + 1)).constData());
    }
    QVERIFY2(shop->settle(), story(QStringLiteral("not settled after the records were made")).constData());
    const Holding made = plus(start, c.made());
    for (int d : {kOwner, kOther}) {
        const QString name = shop->till(d).name;
        const QString money = holdingDiff(made.money, shop->money(d), name + QStringLiteral(" money once made"));
        QVERIFY2(money.isEmpty(), story(money).constData());
        const QString stock = holdingDiff(made.stock, shop->stock(d), name + QStringLiteral(" stock once made"));
        QVERIFY2(stock.isEmpty(), story(stock).constData());
    }

    // The undos, each apart from the other device's sync; the third on both devices.
    shop->offline();
    const bool first = c.undo(kOwner, keys.at(0));
    const bool second = c.makerOnly ? !c.undo(kOther, keys.at(1)) && c.undo(kOwner, keys.at(1)) : c.undo(kOther, keys.at(1));
    const bool third = c.undo(kOwner, keys.at(2));
    const bool thirdApart = c.undo(kOther, keys.at(2)) != c.makerOnly;
    shop->online();
    QVERIFY2(first && second && third && thirdApart, story(QStringLiteral("an undo was refused")).constData());
    QVERIFY2(shop->settle(), story(QStringLiteral("not settled after the undos")).constData());

    Holding want = start;
    if (c.redo) {
        QVERIFY2(c.redo(kOwner, keys.at(0)) && c.redo(kOther, keys.at(1)) && c.redo(kOwner, keys.at(2)),
                 story(QStringLiteral("a record was not made again")).constData());
        QVERIFY2(shop->settle(), story(QStringLiteral("not settled after the records were made again")).constData());
        for (const QString& key : std::as_const(keys))
            want = plus(want, c.remade(key));
    }

    for (int d : {kOwner, kOther}) {
        const QString name = shop->till(d).name;
        QString problem = holdingDiff(want.money, shop->money(d), name + QStringLiteral(" money"));
        if (problem.isEmpty())
            problem = holdingDiff(want.stock, shop->stock(d), name + QStringLiteral(" stock"));
        if (problem.isEmpty()) {
            const QString sound = soundOn(d);
            if (!sound.isEmpty())
                problem = name + QStringLiteral(": ") + sound;
        }
        for (const QString& key : std::as_const(keys)) {
            if (!problem.isEmpty())
                break;
            const QString state = c.state(d, key, bool(c.redo));
            if (!state.isEmpty())
                problem = name + QStringLiteral(": ") + state;
        }
        if (problem.isEmpty()) {
            const int meetings = openMeetings(d, QString()) - meetingsBefore;
            if (meetings != (c.meetsApart.isEmpty() ? 0 : 1) || (!c.meetsApart.isEmpty() && openMeetings(d, c.meetsApart) < 1))
                problem = QStringLiteral("%1 lists %2 new meeting(s), want %3: %4")
                              .arg(name)
                              .arg(meetings)
                              .arg(c.meetsApart.isEmpty() ? QStringLiteral("none") : c.meetsApart)
                              .arg(compactJson(shop->figures(d).value(QStringLiteral("meetings"))));
        }
        QVERIFY2(problem.isEmpty(), story(problem).constData());
    }
    const QString both = sameOnBoth();
    QVERIFY2(both.isEmpty(), story(both).constData());

    // The server's postings moved as the devices' money did, and its records say what the
    // devices' do.
    const QHash<QString, double> server = shop->serverMoney();
    QHash<QString, double> serverWant;
    QHash<QString, double> serverGot;
    for (auto it = want.money.cbegin(); it != want.money.cend(); ++it) {
        serverWant.insert(it.key(), shop->serverStart.value(it.key()) + it.value() - shop->deviceStart.value(it.key()));
        serverGot.insert(it.key(), server.value(it.key()));
    }
    const QString postings = holdingDiff(serverWant, serverGot, QStringLiteral("the server's postings"));
    QVERIFY2(postings.isEmpty(), story(postings).constData());
    if (c.serverState) {
        for (const QString& key : std::as_const(keys)) {
            const QString state = c.serverState(key, bool(c.redo));
            QVERIFY2(state.isEmpty(), story(state).constData());
        }
    }
}

void TestModuleUndos::money_data()
{
    QTest::addColumn<QString>("row");
    for (const char* row : {"collection reversed", "loan deleted", "repayment deleted", "advance deleted"})
        QTest::newRow(row) << QString::fromLatin1(row);
}

void TestModuleUndos::money()
{
    QFETCH(QString, row);
    runRow(row);
}

void TestModuleUndos::payroll_data()
{
    QTest::addColumn<QString>("row");
    for (const char* row : {"slip cancelled", "slip generated again"})
        QTest::newRow(row) << QString::fromLatin1(row);
}

void TestModuleUndos::payroll()
{
    QFETCH(QString, row);
    runRow(row);
}

void TestModuleUndos::leaves_data()
{
    QTest::addColumn<QString>("row");
    for (const char* row : {"leave removed", "leave recorded again", "attendance marked again"})
        QTest::newRow(row) << QString::fromLatin1(row);
}

void TestModuleUndos::leaves()
{
    QFETCH(QString, row);
    runRow(row);
}

void TestModuleUndos::stock_data()
{
    QTest::addColumn<QString>("row");
    for (const char* row : {"production reversed", "exchange cancelled", "adjustment reversed"})
        QTest::newRow(row) << QString::fromLatin1(row);
}

void TestModuleUndos::stock()
{
    QFETCH(QString, row);
    runRow(row);
}

void TestModuleUndos::restaurant_data()
{
    QTest::addColumn<QString>("row");
    for (const char* row : {"order cancelled", "bill taken back"})
        QTest::newRow(row) << QString::fromLatin1(row);
}

void TestModuleUndos::restaurant()
{
    QFETCH(QString, row);
    runRow(row);
}

// A loan deleted on one device while the other repays it, before either syncs: whichever
// reaches the server first stands, whole on both devices and the server (the loan with its
// repayment and no reversal, or gone with the repayment's money taken back), and the meeting
// is listed once on each.
void TestModuleUndos::loanDeletedWhileRepaid_data()
{
    QTest::addColumn<bool>("deletingFirst");
    QTest::newRow("the deleting device syncs first") << true;
    QTest::newRow("the repaying device syncs first") << false;
}

void TestModuleUndos::loanDeletedWhileRepaid()
{
    QFETCH(bool, deletingFirst);
    shop->log.clear();
    const auto story = [](const QString& what) {
        return (what + QStringLiteral("\n") + shop->error + QStringLiteral("\n") + shop->log.join(QLatin1Char('\n'))).toUtf8();
    };
    const Holding start{shop->money(kOwner), shop->stock(kOwner)};
    const int meetingsBefore = openMeetings(kOwner, QStringLiteral("loan|loan_deleted"));
    const QString number = UndoShop::word(shop->ask(kOwner, QStringLiteral("loan 10000 6")));
    QVERIFY2(!number.isEmpty() && shop->settle(), story(QStringLiteral("the loan was not taken")).constData());
    const QString loan =
        shop->rowsOn(kOwner, QStringLiteral("SELECT sync_uid FROM loans WHERE loan_no='%1'").arg(number)).first().toString();

    shop->offline();
    QVERIFY2(!shop->ask(kOwner, QStringLiteral("unloan ") + loan).isEmpty(), story(QStringLiteral("not deleted")).constData());
    QVERIFY2(!shop->ask(kOther, QStringLiteral("repay %1 1000").arg(loan)).isEmpty(), story(QStringLiteral("not repaid")).constData());
    shop->online();
    QVERIFY2(!shop->ask(deletingFirst ? kOwner : kOther, QStringLiteral("sync")).isEmpty(), story(QString()).constData());
    QVERIFY2(shop->settle(), story(QStringLiteral("not settled")).constData());

    const Holding want = plus(start, moneyOnly(deletingFirst ? 0.0 : 9000.0));
    const QString figures = deletingFirst ? QStringLiteral("OK loanfig none") : QStringLiteral("OK loanfig 1000.00|9000.00|1");
    for (int d : {kOwner, kOther}) {
        const QString name = shop->till(d).name;
        QString problem = holdingDiff(want.money, shop->money(d), name + QStringLiteral(" money"));
        if (problem.isEmpty()) {
            const QString sound = soundOn(d);
            if (!sound.isEmpty())
                problem = name + QStringLiteral(": ") + sound;
        }
        if (problem.isEmpty())
            problem = stateFails(name + QStringLiteral(" loan"),
                                 shop->ask(d, QStringLiteral("loanfig ") + loan).section(QLatin1Char('|'), 0, 2), figures);
        if (problem.isEmpty() && openMeetings(d, QStringLiteral("loan|loan_deleted")) != meetingsBefore + 1)
            problem = name + QStringLiteral(" does not list the meeting once: ")
                + compactJson(shop->figures(d).value(QStringLiteral("meetings")));
        QVERIFY2(problem.isEmpty(), story(problem).constData());
    }
    const QString both = sameOnBoth();
    QVERIFY2(both.isEmpty(), story(both).constData());
    const QHash<QString, double> server = shop->serverMoney();
    QHash<QString, double> serverWant;
    QHash<QString, double> serverGot;
    for (auto it = want.money.cbegin(); it != want.money.cend(); ++it) {
        serverWant.insert(it.key(), shop->serverStart.value(it.key()) + it.value() - shop->deviceStart.value(it.key()));
        serverGot.insert(it.key(), server.value(it.key()));
    }
    const QString postings = holdingDiff(serverWant, serverGot, QStringLiteral("the server's postings"));
    QVERIFY2(postings.isEmpty(), story(postings).constData());
    QCOMPARE(shop->onServer(QStringLiteral("loans")).contains(loan), !deletingFirst);
    double repaid = 0.0;
    for (const QJsonObject& p : shop->onServer(QStringLiteral("loan_payments")))
        if (p.value(QStringLiteral("loan_ref")).toString() == loan)
            repaid += p.value(QStringLiteral("principal_amount")).toVariant().toDouble();
    QCOMPARE(repaid, deletingFirst ? 0.0 : 1000.0);
}

// A month's slip paid on one device while the other cancels it (and generates the month again,
// and pays that too), before either syncs: whichever reaches the server first stands, whole on
// both devices and the server (the slip paid once from the till, its advance recovered once;
// or the cancel with the payment's money back in the till and the advance owed again, or the
// month's other making), and the meeting is listed once on each. Then the owner's choice of
// the side set aside: a paid salary is not cancelled by it; a payment kept over a cancel pays
// the month again.
void TestModuleUndos::slipPaidWhileCancelled_data()
{
    QTest::addColumn<bool>("cancellingFirst");
    QTest::addColumn<int>("again"); // after the cancel: 1 the month generated again, 2 and paid
    QTest::addColumn<bool>("chooseSetAside");
    QTest::addColumn<bool>("thenPaidOnBoth"); // the month generated and paid on both apart after the cancel
    QTest::newRow("the cancelling device syncs first, the payment kept") << true << 0 << true << false;
    QTest::newRow("the paying device syncs first, the cancel not kept") << false << 0 << true << false;
    QTest::newRow("the cancelling device generates again and syncs first") << true << 1 << false << false;
    QTest::newRow("the paying device syncs first, the month generated again") << false << 1 << false << false;
    QTest::newRow("the cancelling device pays again and syncs first") << true << 2 << false << false;
    QTest::newRow("the paying device syncs first, the month paid again") << false << 2 << false << false;
    QTest::newRow("the cancel stands, then the month paid on both apart") << true << 0 << false << true;
}

void TestModuleUndos::slipPaidWhileCancelled()
{
    QFETCH(bool, cancellingFirst);
    QFETCH(int, again);
    QFETCH(bool, chooseSetAside);
    QFETCH(bool, thenPaidOnBoth);
    shop->log.clear();
    const auto story = [](const QString& what) {
        return (what + QStringLiteral("\n") + shop->error + QStringLiteral("\n") + shop->log.join(QLatin1Char('\n'))).toUtf8();
    };
    // Months ahead, one a row, each recovering part of an advance given for it.
    static int rowsRun = 0;
    const QString when = month(-1 - rowsRun++);
    const QString slipId = shop->employee + QLatin1Char('_') + when;
    QVERIFY2(!shop->ask(kOwner, QStringLiteral("advancefor %1 1200 1").arg(shop->employee)).isEmpty()
                 && !shop->ask(kOwner, QStringLiteral("payroll ") + when).isEmpty() && shop->settle(),
             story(QStringLiteral("the month was not generated")).constData());
    const Holding start{shop->money(kOwner), shop->stock(kOwner)};
    const int meetingsBefore = openMeetings(kOwner, QStringLiteral("payroll|slip_cancelled"));
    const QString advances = compactJson(shop->figures(kOwner).value(QStringLiteral("advances")));

    shop->offline();
    const QString paid = UndoShop::word(shop->ask(kOwner, QStringLiteral("paysalary %1 %2").arg(shop->employee, when)));
    QVERIFY2(!paid.isEmpty(), story(QStringLiteral("not paid")).constData());
    QVERIFY2(!shop->ask(kOther, QStringLiteral("cancelslip %1 %2").arg(shop->employee, when)).isEmpty(),
             story(QStringLiteral("not cancelled")).constData());
    QString paidAgain;
    if (again >= 1)
        QVERIFY2(!shop->ask(kOther, QStringLiteral("payroll ") + when).isEmpty(), story(QStringLiteral("not generated again")).constData());
    if (again == 2) {
        paidAgain = UndoShop::word(shop->ask(kOther, QStringLiteral("paysalary %1 %2").arg(shop->employee, when)));
        QVERIFY2(!paidAgain.isEmpty(), story(QStringLiteral("not paid again")).constData());
    }
    shop->online();
    QVERIFY2(!shop->ask(cancellingFirst ? kOther : kOwner, QStringLiteral("sync")).isEmpty(), story(QString()).constData());
    QVERIFY2(shop->settle(), story(QStringLiteral("not settled")).constData());

    // What stands: the payment that reached the server first, or the cancel with what the
    // cancelling device made of the month since.
    const double out = !cancellingFirst ? paid.toDouble() : again == 2 ? paidAgain.toDouble() : 0.0;
    const Holding want = plus(start, moneyOnly(-out));
    const QString slipWant = !cancellingFirst ? QStringLiteral("OK slip Paid|") + paid
        : again == 0                          ? QStringLiteral("OK slip none")
        : again == 1                          ? QStringLiteral("OK slip Pending|")
                                              : QStringLiteral("OK slip Paid|") + paidAgain;
    for (int d : {kOwner, kOther}) {
        const QString name = shop->till(d).name;
        QString problem = holdingDiff(want.money, shop->money(d), name + QStringLiteral(" money"));
        if (problem.isEmpty()) {
            const QString sound = soundOn(d);
            if (!sound.isEmpty())
                problem = name + QStringLiteral(": ") + sound;
        }
        if (problem.isEmpty()) {
            const QString slip = shop->ask(d, QStringLiteral("slip %1 %2").arg(shop->employee, when));
            const QString got = slip.section(QLatin1Char('|'), 0, 0) + QLatin1Char('|')
                + (slipWant.endsWith(QLatin1Char('|')) ? QString() : slip.section(QLatin1Char('|'), 2, 2));
            problem = stateFails(name + QStringLiteral(" slip"), slipWant == QLatin1String("OK slip none") ? slip : got, slipWant);
        }
        if (problem.isEmpty() && openMeetings(d, QStringLiteral("payroll|slip_cancelled")) != meetingsBefore + 1)
            problem = name + QStringLiteral(" does not list the meeting once: ")
                + compactJson(shop->figures(d).value(QStringLiteral("meetings")));
        QVERIFY2(problem.isEmpty(), story(problem).constData());
    }
    // The advance was recovered as the slip that stands recovered it, once.
    if (!cancellingFirst)
        QCOMPARE(compactJson(shop->figures(kOther).value(QStringLiteral("advances"))), advances);
    const QString both = sameOnBoth();
    QVERIFY2(both.isEmpty(), story(both).constData());
    const QHash<QString, double> server = shop->serverMoney();
    QHash<QString, double> serverWant;
    QHash<QString, double> serverGot;
    for (auto it = want.money.cbegin(); it != want.money.cend(); ++it) {
        serverWant.insert(it.key(), shop->serverStart.value(it.key()) + it.value() - shop->deviceStart.value(it.key()));
        serverGot.insert(it.key(), server.value(it.key()));
    }
    const QString postings = holdingDiff(serverWant, serverGot, QStringLiteral("the server's postings"));
    QVERIFY2(postings.isEmpty(), story(postings).constData());
    const QJsonObject onServer = shop->onServer(QStringLiteral("hr_payroll")).value(slipId);
    QCOMPARE(onServer.value(QStringLiteral("payment_status")).toString(),
             slipWant.startsWith(QLatin1String("OK slip Paid")) ? QStringLiteral("Paid")
             : again == 1 && cancellingFirst                  ? QStringLiteral("Pending")
                                                              : QString());
    if (thenPaidOnBoth) {
        // The payment given back at the meeting is not given back again when the month, made
        // again, is paid on both devices apart: the second payment of it is.
        const int twiceBefore = openMeetings(kOwner, QStringLiteral("payroll|paid_twice"));
        shop->offline();
        QString net;
        for (int d : {kOwner, kOther}) {
            QVERIFY2(!shop->ask(d, QStringLiteral("payroll ") + when).isEmpty(), story(QStringLiteral("not made again")).constData());
            net = UndoShop::word(shop->ask(d, QStringLiteral("paysalary %1 %2").arg(shop->employee, when)));
            QVERIFY2(!net.isEmpty(), story(QStringLiteral("not paid again")).constData());
        }
        shop->online();
        // The device whose payment was given back at the meeting is the one refused now.
        QVERIFY2(!shop->ask(kOther, QStringLiteral("sync")).isEmpty() && shop->settle(),
                 story(QStringLiteral("not settled after the month was paid on both")).constData());
        const Holding once = plus(start, moneyOnly(-net.toDouble()));
        for (int d : {kOwner, kOther}) {
            const QString name = shop->till(d).name;
            QString problem = holdingDiff(once.money, shop->money(d), name + QStringLiteral(" money once paid again"));
            if (problem.isEmpty())
                problem = soundOn(d);
            if (problem.isEmpty() && openMeetings(d, QStringLiteral("payroll|paid_twice")) != twiceBefore + 1)
                problem = name + QStringLiteral(" does not list the second payment once: ")
                    + compactJson(shop->figures(d).value(QStringLiteral("meetings")));
            QVERIFY2(problem.isEmpty(), story(problem).constData());
        }
    }
    if (!chooseSetAside)
        return;

    // The refused device's own side is the one set aside.
    const int refused = cancellingFirst ? kOwner : kOther;
    const QString chosen = shop->ask(refused, QStringLiteral("resolve %1 local").arg(slipId));
    if (!cancellingFirst) {
        QVERIFY2(chosen.isEmpty() && shop->error.contains(QLatin1String("Paid salary cannot be cancelled")),
                 story(QStringLiteral("a paid salary was cancelled by a choice")).constData());
        QVERIFY2(!shop->ask(refused, QStringLiteral("resolve %1 remote").arg(slipId)).isEmpty(),
                 story(QStringLiteral("the payment was not kept")).constData());
    } else {
        QVERIFY2(!chosen.isEmpty(), story(QStringLiteral("the payment was not kept")).constData());
    }
    QVERIFY2(shop->settle(), story(QStringLiteral("not settled after the choice")).constData());
    const Holding chose = plus(start, moneyOnly(-paid.toDouble()));
    for (int d : {kOwner, kOther}) {
        const QString name = shop->till(d).name;
        QString problem = holdingDiff(chose.money, shop->money(d), name + QStringLiteral(" money after the choice"));
        if (problem.isEmpty())
            problem = soundOn(d);
        if (problem.isEmpty())
            problem = stateFails(name + QStringLiteral(" slip after the choice"),
                                 shop->ask(d, QStringLiteral("slip %1 %2").arg(shop->employee, when)).section(QLatin1Char('|'), 0, 0),
                                 QStringLiteral("OK slip Paid"));
        if (problem.isEmpty() && openMeetings(d, QStringLiteral("payroll|slip_cancelled")) != meetingsBefore)
            problem = name + QStringLiteral(" still lists the meeting: ")
                + compactJson(shop->figures(d).value(QStringLiteral("meetings")));
        QVERIFY2(problem.isEmpty(), story(problem).constData());
    }
    const QString chosenBoth = sameOnBoth();
    QVERIFY2(chosenBoth.isEmpty(), story(chosenBoth).constData());
}

ORVANE_TEST_GUILESS_MAIN(TestModuleUndos)
#include "tst_moduleundos.moc"
