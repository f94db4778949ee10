#pragma once

// Two shop devices of one owner (shopdevice processes on their own data folders) working the
// same customer's invoices against one stand-in, in a random order drawn from a seed: credit
// sales, returns against the due and with refunds, collections with and without a discount
// (as the Sales list takes them), the customer's payment spread over the invoices, a sale
// order's advance applied, edits and deletes, spells with the server down, restarts and syncs
// in random order, both devices editing one invoice while apart, a deletion against a
// collection made offline, and the owner's choice of an open conflict. After every sync on
// every device, every document's stored figures must be what its records there make; after
// every step the balance sheet of each device stands on the openings the shop recorded; at
// the end both devices and the server's copies agree (figures, lines, stock, accounts and the
// conflicts list), neither holds a pulled record aside, and every change made apart is in
// the conflicts list on both.
// Shared by the suite's short fixed set and the benchmark's long run.
//
// A plain edit or delete is made while both devices hold the same: the devices are synced
// first, and the device that made it syncs right after. The steps made apart start the same
// way and then change one invoice on both before either syncs. A new kind of step is a new
// entry in Step and a case in FiguresRun::step().

#include "shoptill.h"
#include "support/cloudstandin.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSet>
#include <QStringList>
#include <QTemporaryDir>

#include <cmath>
#include <functional>

namespace FiguresRun {

enum class Step {
    Sell,
    ReturnAgainstDue,
    ReturnWithRefund,
    Collect,
    CollectWithDiscount,
    CustomerPayment,
    Advance,
    Edit,
    Delete,
    EditApart,
    DeleteAgainstCollection,
    Choose,
    ServerDown,
    ServerUp,
    Restart,
    Sync,
    Count
};

class Run
{
public:
    explicit Run(const QString& standinProgram)
        : m_standin(standinProgram)
    {
    }

    // Starts the stand-in and both devices and sets the shop up; false with the reason.
    bool start(QString* error)
    {
        if (!m_standin.start()) {
            *error = m_standin.errorString();
            return false;
        }
        if (!m_folders.isValid()) {
            *error = QStringLiteral("no temporary folder");
            return false;
        }
        // The devices' files kept for a look after a failing run.
        if (qEnvironmentVariableIsSet("ORVANE_KEEP_DEVICES")) {
            m_folders.setAutoRemove(false);
            qInfo().noquote() << "devices' folders kept in" << m_folders.path();
        }
        for (const char* name : {"A", "B"})
            m_devices.push_back(std::make_unique<ShopTill>(m_standin.baseUrl(),
                                                           m_folders.filePath(QLatin1String(name)),
                                                           QLatin1String(name)));
        for (auto& d : m_devices) {
            if (!d->start(error))
                return false;
        }
        return need(a(), QStringLiteral("setup owner@figures.test password1 Figures_Shop 01711000000 Dhaka"), error)
            && need(a(), QStringLiteral("stock 400"), error) && need(a(), QStringLiteral("sync"), error)
            && need(b(), QStringLiteral("signin owner@figures.test password1"), error)
            && need(b(), QStringLiteral("sync"), error);
    }

    // One sequence of `steps` steps drawn from `seed`; false with what went wrong, the seed and
    // the steps so far in `error`.
    bool sequence(quint32 seed, int steps, QString* error)
    {
        QRandomGenerator rng(seed);
        m_log.clear();
        m_madeApart.clear();
        m_apartCount = 0;
        m_chosenCount = 0;
        for (int i = 0; i < steps; ++i) {
            const Step s = Step(rng.bounded(int(Step::Count)));
            QString why;
            if (!step(s, rng, &why) || !sheetsStand(&why)) {
                *error = QStringLiteral("seed %1, step %2: %3\n%4").arg(seed).arg(i + 1).arg(why, m_log.join(QLatin1Char('\n')));
                return false;
            }
        }
        QString why;
        if (!settle(&why) || !sheetsStand(&why)) {
            *error = QStringLiteral("seed %1, at the end: %2\n%3").arg(seed).arg(why, m_log.join(QLatin1Char('\n')));
            return false;
        }
        return true;
    }

    // Of the last sequence: how many invoices were changed on both devices apart, and how
    // many open conflicts the owner chose a side of.
    int changesMadeApart() const { return m_apartCount; }
    int conflictsChosen() const { return m_chosenCount; }
    // Over the run: the balance sheets read against the openings (one a device a step).
    int sheetsChecked() const { return m_sheets; }

    ShopTill& a() { return *m_devices.at(0); }
    ShopTill& b() { return *m_devices.at(1); }
    CloudStandin& standin() { return m_standin; }

    // Both devices synced in turn until neither has anything to send; then the figures of
    // every document equal on both and in the server's copies.
    bool settle(QString* error)
    {
        m_standin.clearFaults();
        m_down = false;
        QStringList last;
        for (int round = 0; round < 3; ++round) {
            last.clear();
            for (auto& d : m_devices) {
                QString why;
                const QString line = d->ask(QStringLiteral("sync"), &why);
                if (line.isEmpty()) {
                    *error = d->name + QStringLiteral(" sync: ") + why;
                    return false;
                }
                if (!checked(*d, error))
                    return false;
                last << d->name + QStringLiteral(": ") + line;
            }
        }
        for (const QString& line : std::as_const(last)) {
            if (line.section(QLatin1Char(' '), 3, 3) != QLatin1String("1")
                || line.section(QLatin1Char(' '), 4, 4) != QLatin1String("0")) {
                *error = QStringLiteral("not settled: ") + last.join(QStringLiteral("; "));
                return false;
            }
        }
        QString why;
        // Every record either device pulled is applied: none waits aside.
        for (auto& d : m_devices) {
            const QJsonObject held = d->json(QStringLiteral("held"), &why).toObject();
            if (held.value(QStringLiteral("rows")).toArray().size() != 0) {
                *error = d->name + QStringLiteral(" holds pulled records aside: ")
                    + compactJson(held.value(QStringLiteral("rows")));
                return false;
            }
        }
        const QJsonObject onA = a().json(QStringLiteral("figures MAIN"), &why).toObject();
        const QJsonObject onB = b().json(QStringLiteral("figures MAIN"), &why).toObject();
        for (const QString& key : {QStringLiteral("sales"), QStringLiteral("due_discounts"), QStringLiteral("returns"),
                                   QStringLiteral("conflicts")}) {
            if (!sameFigureRows(onA.value(key).toArray(), onB.value(key).toArray())) {
                *error = key + QStringLiteral(": A ") + compactJson(onA.value(key)) + QStringLiteral(" B ")
                    + compactJson(onB.value(key));
                return false;
            }
        }
        const QJsonObject heldA = a().json(QStringLiteral("digest MAIN"), &why).toObject();
        const QJsonObject heldB = b().json(QStringLiteral("digest MAIN"), &why).toObject();
        for (const QString& key : {QStringLiteral("stock"), QStringLiteral("sale_lines"), QStringLiteral("accounts")}) {
            if (!sameFigureRows(heldA.value(key).toArray(), heldB.value(key).toArray())) {
                *error = key + QStringLiteral(": A ") + compactJson(heldA.value(key)) + QStringLiteral(" B ")
                    + compactJson(heldB.value(key));
                return false;
            }
        }
        // Every change made apart is listed, on both devices alike (checked above).
        const QStringList listed = recordsInConflict(onA);
        for (const QString& sale : std::as_const(m_madeApart)) {
            if (!listed.contains(sale)) {
                *error = QStringLiteral("%1 was changed on both devices apart and is not in the conflicts list (%2)")
                             .arg(sale, listed.join(QLatin1Char(',')));
                return false;
            }
        }
        return serverAgrees(onA.value(QStringLiteral("sales")).toArray(), error);
    }

private:
    // The balance sheet of today (and of yesterday) on each device stands on the openings
    // the shop recorded (tests/support/openingscheck.h); an earlier day's may differ only
    // where it names the lines it reads as they stand today.
    bool sheetsStand(QString* error)
    {
        for (auto& d : m_devices) {
            QString why;
            const QString line = d->ask(QStringLiteral("sheetcheck"), &why);
            ++m_sheets;
            if (line.isEmpty() || (line != QLatin1String("OK sheetcheck notshown") && line.section(QLatin1Char(' '), 2, 2) != QLatin1String("0"))) {
                *error = d->name + QStringLiteral(": the balance sheet does not stand on the openings: ")
                    + (line.isEmpty() ? why : line) + QStringLiteral("\n  ") + d->ask(QStringLiteral("sheetrows"), &why);
                return false;
            }
        }
        return true;
    }

    // The sales and purchases the conflicts list of a device's figures holds open.
    static QStringList recordsInConflict(const QJsonObject& figures)
    {
        QStringList ids;
        for (const QJsonValue& row : figures.value(QStringLiteral("conflicts")).toArray())
            ids << row.toString().section(QLatin1Char('|'), 1, 1);
        return ids;
    }

    QStringList openConflicts(ShopTill& d)
    {
        QString why;
        return recordsInConflict(d.json(QStringLiteral("figures MAIN"), &why).toObject());
    }

    // Both devices synced and holding the same, the way every step that changes a document
    // held on both starts; false on a check that fails.
    bool bothHoldTheSame(QString* error)
    {
        for (auto& each : m_devices) {
            if (!syncOn(*each, error))
                return false;
        }
        return syncOn(a(), error);
    }

    // Both devices changed the sale apart (`both`: each change was taken): it must be listed.
    // Either device reaches the server first; the first syncs again to read the other's.
    bool changedApart(bool both, const QString& sale, ShopTill& one, ShopTill& two, QRandomGenerator& rng,
                      QString* error)
    {
        if (both) {
            m_madeApart.insert(sale);
            ++m_apartCount;
        }
        ShopTill& first = rng.bounded(2) ? one : two;
        ShopTill& last = &first == &one ? two : one;
        return syncOn(first, error) && syncOn(last, error) && syncOn(first, error);
    }


    static bool need(ShopTill& d, const QString& command, QString* error)
    {
        QString why;
        if (!d.ask(command, &why).isEmpty())
            return true;
        *error = d.name + QLatin1Char(' ') + command + QStringLiteral(": ") + why;
        return false;
    }

    // The device's stored figures are what its records make.
    bool checked(ShopTill& d, QString* error)
    {
        QString why;
        const QString line = d.ask(QStringLiteral("check"), &why);
        if (line.isEmpty()) {
            *error = d.name + QStringLiteral(" check: ") + why;
            return false;
        }
        if (line.section(QLatin1Char(' '), 2, 2) != QLatin1String("0")) {
            *error = d.name + QStringLiteral(" after sync: ") + line;
            return false;
        }
        return true;
    }

    // A command whose refusal is part of the game (a sale the device does not hold yet, a due
    // already settled): logged, never a failure.
    QString tryOn(ShopTill& d, const QString& command)
    {
        QString why;
        const QString line = d.ask(command, &why);
        m_log << d.name + QStringLiteral(" ") + command + QStringLiteral(" -> ") + (line.isEmpty() ? why : line);
        return line;
    }

    ShopTill& pick(QRandomGenerator& rng) { return *m_devices.at(rng.bounded(int(m_devices.size()))); }

    // A sale the device holds, with what is left to pay on it; empty when none.
    QString openSale(ShopTill& d, QRandomGenerator& rng, double* due, bool withDue = true)
    {
        QString why;
        const QJsonArray rows = d.json(QStringLiteral("rows SELECT sale_id, printf('%.2f', "
                                                      "total-paid-COALESCE(due_discount,0)) FROM sales ")
                                           + (withDue ? QStringLiteral("WHERE total-paid-COALESCE(due_discount,0)>1 ")
                                                      : QString())
                                           + QStringLiteral("ORDER BY sale_id"),
                                       &why)
                                  .toArray();
        if (rows.isEmpty())
            return {};
        const QString row = rows.at(rng.bounded(int(rows.size()))).toString();
        *due = row.section(QLatin1Char('|'), 1, 1).toDouble();
        return row.section(QLatin1Char('|'), 0, 0);
    }

    double scalarOn(ShopTill& d, const QString& select)
    {
        QString why;
        const QJsonArray rows = d.json(QStringLiteral("rows ") + select, &why).toArray();
        return rows.isEmpty() ? 0.0 : rows.first().toString().toDouble();
    }

    bool syncOn(ShopTill& d, QString* error)
    {
        tryOn(d, QStringLiteral("sync"));
        return checked(d, error);
    }

    bool step(Step s, QRandomGenerator& rng, QString* error)
    {
        ShopTill& d = pick(rng);
        double due = 0.0;
        switch (s) {
        case Step::Sell: {
            // Ten to fifty units at 20 to 120, part paid.
            const int qty = 2 + int(rng.bounded(8));
            const int price = 20 * (1 + int(rng.bounded(6)));
            const int paid = int(rng.bounded(qty * price / 2 + 1));
            tryOn(d, QStringLiteral("sell P1 %1 CUS-1 %2 %3").arg(qty).arg(paid).arg(price));
            return true;
        }
        case Step::ReturnAgainstDue:
        case Step::ReturnWithRefund: {
            const QString sale = openSale(d, rng, &due, false);
            if (sale.isEmpty())
                return true;
            const double paid = scalarOn(d, QStringLiteral("SELECT paid FROM sales WHERE sale_id='%1'").arg(sale));
            const double price =
                scalarOn(d, QStringLiteral("SELECT unit_price FROM sale_lines WHERE sale_id='%1' LIMIT 1").arg(sale));
            // What a return may pay back: the goods' worth beyond what is owed, up to what was paid.
            const double refund =
                s == Step::ReturnWithRefund ? std::floor(std::max(0.0, std::min(paid, price - std::max(0.0, due)))) : 0.0;
            tryOn(d, QStringLiteral("return %1 P1 1 %2").arg(sale).arg(refund));
            return true;
        }
        case Step::Collect:
        case Step::CollectWithDiscount: {
            const QString sale = openSale(d, rng, &due);
            if (sale.isEmpty())
                return true;
            const double discount = s == Step::CollectWithDiscount ? std::min(5.0, std::floor(due / 4)) : 0.0;
            const double amount = std::floor((due - discount) * (1 + rng.bounded(4)) / 4);
            if (amount + discount < 1)
                return true;
            tryOn(d, QStringLiteral("collect %1 %2 %3").arg(sale).arg(amount).arg(discount));
            return true;
        }
        case Step::CustomerPayment: {
            const double owed = scalarOn(d, QStringLiteral("SELECT SUM(total-paid-COALESCE(due_discount,0)) FROM sales "
                                                           "WHERE customer_id='CUS-1' AND total-paid-COALESCE(due_discount,0)>0"));
            const double amount = std::floor(owed * 0.6);
            if (amount < 2)
                return true;
            tryOn(d, QStringLiteral("collectcustomer CUS-1 %1 %2").arg(amount).arg(rng.bounded(2) ? 1 : 0));
            return true;
        }
        case Step::Advance:
            tryOn(d, QStringLiteral("order P2 1 CUS-1 %1").arg(100 * (1 + int(rng.bounded(5)))));
            return true;
        case Step::Edit:
        case Step::Delete: {
            // Both devices hold the same before one of them changes a document.
            if (m_down)
                return true;
            if (!bothHoldTheSame(error))
                return false;
            const QString sale = openSale(d, rng, &due, false);
            if (sale.isEmpty())
                return true;
            if (s == Step::Delete) {
                tryOn(d, QStringLiteral("deletesale ") + sale);
            } else {
                const double paid = scalarOn(d, QStringLiteral("SELECT paid FROM sales WHERE sale_id='%1'").arg(sale));
                const double qty = scalarOn(d, QStringLiteral("SELECT qty FROM sale_lines WHERE sale_id='%1' LIMIT 1").arg(sale));
                tryOn(d, QStringLiteral("editsale %1 %2 %3").arg(sale).arg(qty + 1).arg(paid + double(rng.bounded(3)) * 10));
            }
            ShopTill& other = &d == &a() ? b() : a();
            return syncOn(d, error) && syncOn(other, error);
        }
        case Step::EditApart: {
            // The owner and the cashier edit one invoice before either syncs: the first to
            // sync wins the server, the other's edit is listed with both versions.
            if (m_down)
                return true;
            if (!bothHoldTheSame(error))
                return false;
            const QString sale = openSale(d, rng, &due, false);
            if (sale.isEmpty())
                return true;
            const double paid = scalarOn(d, QStringLiteral("SELECT paid FROM sales WHERE sale_id='%1'").arg(sale));
            const double qty = scalarOn(d, QStringLiteral("SELECT qty FROM sale_lines WHERE sale_id='%1' LIMIT 1").arg(sale));
            ShopTill& other = &d == &a() ? b() : a();
            const bool first = !tryOn(d, QStringLiteral("editsale %1 %2 %3").arg(sale).arg(qty + 1).arg(paid)).isEmpty();
            const bool second =
                !tryOn(other, QStringLiteral("editsale %1 %2 %3").arg(sale).arg(qty + 2).arg(paid + double(rng.bounded(3)) * 10))
                     .isEmpty();
            return changedApart(first && second, sale, d, other, rng, error);
        }
        case Step::DeleteAgainstCollection: {
            // One device collects on an invoice while the server is out of reach; the other
            // deletes the invoice. Either may reach the server first.
            if (m_down)
                return true;
            if (!bothHoldTheSame(error))
                return false;
            const QString sale = openSale(d, rng, &due);
            const double amount = std::floor(due / 2);
            if (sale.isEmpty() || amount < 1)
                return true;
            ShopTill& deleting = &d == &a() ? b() : a();
            m_standin.addFault({{QStringLiteral("kind"), QStringLiteral("drop")}, {QStringLiteral("times"), -1}});
            const bool collected = !tryOn(d, QStringLiteral("collect %1 %2").arg(sale).arg(amount)).isEmpty();
            tryOn(d, QStringLiteral("sync"));
            m_standin.clearFaults();
            const bool deleted = !tryOn(deleting, QStringLiteral("deletesale ") + sale).isEmpty();
            return changedApart(collected && deleted, sale, d, deleting, rng, error);
        }
        case Step::Choose: {
            // The owner keeps one side of an open conflict; the choice reaches the other device.
            if (m_down)
                return true;
            const QStringList open = openConflicts(d);
            if (open.isEmpty())
                return true;
            const QString record = open.at(rng.bounded(int(open.size())));
            if (!tryOn(d, QStringLiteral("resolve %1 %2").arg(record, rng.bounded(2) ? QStringLiteral("local")
                                                                                       : QStringLiteral("remote")))
                     .isEmpty())
                ++m_chosenCount;
            ShopTill& other = &d == &a() ? b() : a();
            if (!syncOn(d, error) || !syncOn(other, error) || !syncOn(d, error))
                return false;
            if (!openConflicts(d).contains(record))
                m_madeApart.remove(record);
            return true;
        }
        case Step::ServerDown:
            if (!m_down) {
                m_standin.addFault({{QStringLiteral("kind"), QStringLiteral("drop")}, {QStringLiteral("times"), -1}});
                m_down = true;
                m_log << QStringLiteral("server down");
            }
            return true;
        case Step::ServerUp:
            if (m_down) {
                m_standin.clearFaults();
                m_down = false;
                m_log << QStringLiteral("server up");
            }
            return true;
        case Step::Restart: {
            d.stop();
            QString why;
            if (!d.start(&why) || d.ask(QStringLiteral("restore"), &why).isEmpty()) {
                *error = d.name + QStringLiteral(" restart: ") + why;
                return false;
            }
            m_log << d.name + QStringLiteral(" restarted");
            return checked(d, error);
        }
        case Step::Sync:
        case Step::Count:
            return syncOn(d, error);
        }
        return true;
    }

    // The server's copy of every sale states the figures the devices show.
    bool serverAgrees(const QJsonArray& sales, QString* error)
    {
        QString why;
        const qlonglong business = a().ask(QStringLiteral("business"), &why).section(QLatin1Char(' '), 2, 2).toLongLong();
        const QJsonArray records =
            m_standin.command(QStringLiteral("sync.records"), {{QStringLiteral("business_id"), business}})
                .value(QStringLiteral("records"))
                .toArray();
        QHash<QString, QJsonObject> copies;
        for (const QJsonValue& record : records) {
            const QJsonObject r = record.toObject();
            if (r.value(QStringLiteral("record_type")).toString() == QLatin1String("sales"))
                copies.insert(r.value(QStringLiteral("record_id")).toString(), r.value(QStringLiteral("payload")).toObject());
        }
        for (const QJsonValue& row : sales) {
            const QStringList cells = row.toString().split(QLatin1Char('|'));
            const QJsonObject copy = copies.value(cells.value(0));
            if (copy.isEmpty()) {
                *error = QStringLiteral("the server holds no copy of ") + cells.value(0);
                return false;
            }
            if (std::fabs(copy.value(QStringLiteral("total")).toDouble() - cells.value(1).toDouble()) > 0.005
                || std::fabs(copy.value(QStringLiteral("paid")).toDouble() - cells.value(2).toDouble()) > 0.005) {
                *error = QStringLiteral("the server's copy of %1 states %2/%3, the devices %4/%5")
                             .arg(cells.value(0))
                             .arg(copy.value(QStringLiteral("total")).toDouble(), 0, 'f', 2)
                             .arg(copy.value(QStringLiteral("paid")).toDouble(), 0, 'f', 2)
                             .arg(cells.value(1), cells.value(2));
                return false;
            }
        }
        return true;
    }

    CloudStandin m_standin;
    QTemporaryDir m_folders;
    std::vector<std::unique_ptr<ShopTill>> m_devices;
    QStringList m_log;
    QSet<QString> m_madeApart; // invoices changed on both devices apart, whose conflict is open
    int m_apartCount = 0;
    int m_chosenCount = 0;
    int m_sheets = 0;
    bool m_down = false;
};

} // namespace FiguresRun
