#pragma once

// What the modules' randomized day (modulesrun.h) checks at the end of a day, once every device
// synced until quiet: nothing held aside or parked but for an open meeting, nothing of the
// modules waiting to go out; each module's figures, the documents, what their lines cost, the
// stock and the money per account the same on every device the role is served them; the undos'
// records alike; every meeting of two devices listed on every device served it as many times as
// it was met; and the server's copies of the loans, contracts, slips and orders stating the
// devices' figures. The devices and the server are kept here, the day's steps in Run.

#include "costreading.h"
#include "modulessteps.h"
#include "shoptill.h"
#include "support/cloudstandin.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cmath>
#include <vector>

namespace ModulesRun {

class DayChecks
{
public:
    explicit DayChecks(const QString& standinProgram)
        : m_standin(standinProgram)
    {
    }

    ShopTill& owner() { return *m_devices.at(0).till; }
    ShopTill& office() { return *m_devices.at(1).till; }
    ShopTill& cashier() { return *m_devices.at(2).till; }
    CloudStandin& standin() { return m_standin; }

protected:
    bool nothingHeld(QString* error)
    {
        QString why;
        for (Device& d : m_devices) {
            const QJsonObject held = d.till->json(QStringLiteral("held"), &why).toObject();
            if (!held.value(QStringLiteral("rows")).toArray().isEmpty()) {
                *error = d.name() + QStringLiteral(" holds pulled records aside: ") + compactJson(held.value(QStringLiteral("rows")));
                return false;
            }
            const QStringList open = openRecords(d);
            for (const QJsonValue& row : d.till->json(QStringLiteral("parked"), &why).toArray()) {
                const QJsonObject r = row.toObject();
                if (!open.contains(r.value(QStringLiteral("id")).toString())) {
                    *error = d.name() + QStringLiteral(" keeps an outbox row parked: ") + compactJson(r);
                    return false;
                }
            }
            const QString line = d.till->ask(QStringLiteral("modheld"), &why);
            const QJsonObject modules = QJsonDocument::fromJson(line.section(QLatin1Char(' '), 2).toUtf8()).object();
            for (auto it = modules.constBegin(); it != modules.constEnd(); ++it) {
                if (!it.value().toArray().isEmpty()) {
                    *error = d.name() + QStringLiteral(" keeps %1: %2").arg(it.key(), compactJson(it.value()));
                    return false;
                }
            }
        }
        return true;
    }

    QJsonObject modFigures(Device& d)
    {
        QString why;
        return d.till->json(QStringLiteral("modfigures"), &why).toObject();
    }

    // The module figures a role is served.
    static QStringList figuresRead(const Device& d)
    {
        QStringList keys{QStringLiteral("batches"), QStringLiteral("sold"), QStringLiteral("medicines"),
                         QStringLiteral("oversold"), QStringLiteral("loans"), QStringLiteral("contracts"),
                         QStringLiteral("collections"), QStringLiteral("expired"), QStringLiteral("orders")};
        if (d.readsPay())
            keys << QStringLiteral("slips") << QStringLiteral("advances");
        if (d.readsWorkshop())
            keys << QStringLiteral("productions");
        return keys;
    }

    // The meetings of what the role reads.
    static QJsonArray meetingsRead(const QJsonArray& rows, const Device& d)
    {
        QJsonArray kept;
        for (const QJsonValue& row : rows) {
            const QString type = row.toString().section(QLatin1Char('|'), 0, 0);
            if (d.readsPay() || type != QLatin1String("payroll"))
                kept.append(row);
        }
        return kept;
    }

    QStringList openRecords(Device& d)
    {
        QStringList ids;
        for (const QJsonValue& row : modFigures(d).value(QStringLiteral("meetings")).toArray())
            ids << row.toString().section(QLatin1Char('|'), 1, 1);
        return ids;
    }

    bool sameEverywhere(QString* error)
    {
        QString why;
        const QJsonObject modsO = modFigures(m_devices.front());
        const QJsonObject figuresO = owner().json(QStringLiteral("figures MAIN"), &why).toObject();
        const QJsonObject digestO = owner().json(QStringLiteral("digest MAIN"), &why).toObject();
        const QJsonObject costsO = costsOn(owner(), &why);
        for (Device& d : m_devices) {
            if (d.role == Role::Owner)
                continue;
            const QJsonObject mods = modFigures(d);
            for (const QString& key : figuresRead(d)) {
                if (!sameFigureRows(modsO.value(key).toArray(), mods.value(key).toArray()))
                    return differ(error, key, d, modsO.value(key), mods.value(key));
            }
            const QJsonArray meetings = meetingsRead(modsO.value(QStringLiteral("meetings")).toArray(), d);
            if (!sameFigureRows(meetings, mods.value(QStringLiteral("meetings")).toArray()))
                return differ(error, QStringLiteral("meetings"), d, meetings, mods.value(QStringLiteral("meetings")));
            const QJsonObject figures = d.till->json(QStringLiteral("figures MAIN"), &why).toObject();
            const QJsonObject digest = d.till->json(QStringLiteral("digest MAIN"), &why).toObject();
            for (const QString& key : {QStringLiteral("sales"), QStringLiteral("returns")}) {
                if (!sameFigureRows(figuresO.value(key).toArray(), figures.value(key).toArray()))
                    return differ(error, key, d, figuresO.value(key), figures.value(key));
            }
            // What every line sold and taken back cost, as the device that made it read it.
            const QJsonObject costs = costsOn(*d.till, &why);
            for (const QString& key : {QStringLiteral("sale_lines"), QStringLiteral("return_items")}) {
                if (!sameFigureRows(costsO.value(key).toArray(), costs.value(key).toArray()))
                    return differ(error, QStringLiteral("costs ") + key, d, costsO.value(key), costs.value(key));
            }
            QStringList digestKeys{QStringLiteral("stock"), QStringLiteral("sale_lines"), QStringLiteral("known")};
            if (d.readsPay())
                digestKeys << QStringLiteral("accounts");
            for (const QString& key : std::as_const(digestKeys)) {
                if (!sameFigureRows(digestO.value(key).toArray(), digest.value(key).toArray()))
                    return differ(error, key, d, digestO.value(key), digest.value(key));
            }
        }
        return true;
    }

    // What the undos touch beside the module figures (leaves, attendance, stock adjustments,
    // expiry exchanges) is alike on every device served it.
    bool undoneAlike(QString* error)
    {
        QString why;
        const auto read = [&why](Device& d) {
            return QJsonDocument::fromJson(d.till->ask(QStringLiteral("undofigures"), &why).section(QLatin1Char(' '), 2).toUtf8())
                .object();
        };
        const QJsonObject onOwner = read(m_devices.front());
        for (Device& d : m_devices) {
            if (d.role == Role::Owner)
                continue;
            const QJsonObject here = read(d);
            for (auto it = onOwner.constBegin(); it != onOwner.constEnd(); ++it) {
                const bool hr = it.key() == QLatin1String("leaves") || it.key() == QLatin1String("attendance");
                if ((hr && !d.readsPay()) || sameFigureRows(it.value().toArray(), here.value(it.key()).toArray()))
                    continue;
                return differ(error, it.key(), d, it.value(), here.value(it.key()));
            }
        }
        return true;
    }

    bool differ(QString* error, const QString& what, Device& d, const QJsonValue& onOwner, const QJsonValue& onOther)
    {
        *error = what + QStringLiteral(": owner ") + compactJson(onOwner) + QLatin1Char(' ') + d.name() + QLatin1Char(' ')
            + compactJson(onOther);
        return false;
    }

    // A record that may meet more than once by steps taken apart at random: more of a sale
    // taken back on two or three devices, one order billed on three (each meeting an entry).
    static bool meetsAgain(const QString& key)
    {
        return key.endsWith(QLatin1String("|returned")) || key.endsWith(QLatin1String("|billed_twice"));
    }

    // Every meeting made apart is listed on every device served it as many times as it was
    // met (at least, for a record random steps may meet again); no other is listed more than
    // once. What each device lists is the same (sameEverywhere()).
    bool meetingsListedOnce(QString* error)
    {
        for (Device& d : m_devices) {
            QHash<QString, int> entries;
            const QJsonArray rows = modFigures(d).value(QStringLiteral("meetings")).toArray();
            for (const QJsonValue& row : rows)
                ++entries[row.toString()];
            for (auto it = m_meetings.cbegin(); it != m_meetings.cend(); ++it) {
                if (it.value() <= 0 || (!d.readsPay() && it.key().startsWith(QLatin1String("payroll|"))))
                    continue;
                const int listed = entries.value(it.key());
                if (meetsAgain(it.key()) ? listed < it.value() : listed != it.value()) {
                    *error = QStringLiteral("%1 lists %2 %3 time(s), met %4 time(s): %5")
                                 .arg(d.name(), it.key())
                                 .arg(entries.value(it.key()))
                                 .arg(it.value())
                                 .arg(compactJson(rows));
                    return false;
                }
            }
            for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
                if (!meetsAgain(it.key()) && it.value() > std::max(1, m_meetings.value(it.key()))) {
                    *error = QStringLiteral("%1 lists %2 %3 times, met %4 time(s): %5")
                                 .arg(d.name(), it.key())
                                 .arg(it.value())
                                 .arg(m_meetings.value(it.key()))
                                 .arg(compactJson(rows));
                    return false;
                }
            }
            m_listedSeen += int(rows.size());
        }
        return true;
    }

    // The server's copies of the loans' repayments, the contracts, the slips and the orders
    // state what the owner's device shows.
    bool serverAgrees(QString* error)
    {
        QString why;
        const qlonglong business = owner().ask(QStringLiteral("business"), &why).section(QLatin1Char(' '), 2, 2).toLongLong();
        const QJsonArray records = m_standin.command(QStringLiteral("sync.records"), {{QStringLiteral("business_id"), business}})
                                       .value(QStringLiteral("records"))
                                       .toArray();
        QHash<QString, QJsonObject> copies;
        QHash<QString, double> repaid;
        for (const QJsonValue& record : records) {
            const QJsonObject r = record.toObject();
            if (r.value(QStringLiteral("deleted")).toBool())
                continue;
            const QString type = r.value(QStringLiteral("record_type")).toString();
            const QJsonObject payload = r.value(QStringLiteral("payload")).toObject();
            copies.insert(type + QLatin1Char('|') + r.value(QStringLiteral("record_id")).toString(), payload);
        }
        const QJsonObject mods = modFigures(m_devices.front());
        for (const QJsonValue& row : mods.value(QStringLiteral("contracts")).toArray()) {
            const QStringList cells = row.toString().split(QLatin1Char('|'));
            const QJsonObject copy = copies.value(QStringLiteral("installment_contracts|") + cells.value(0));
            if (copy.isEmpty() || std::fabs(copy.value(QStringLiteral("amount_paid")).toDouble() - cells.value(1).toDouble()) > 0.005
                || std::fabs(copy.value(QStringLiteral("outstanding")).toDouble() - cells.value(2).toDouble()) > 0.005) {
                *error = QStringLiteral("the server's copy of contract %1 states %2, the devices %3")
                             .arg(cells.value(0), compactJson(copy), row.toString());
                return false;
            }
        }
        for (const QJsonValue& row : mods.value(QStringLiteral("collections")).toArray()) {
            const QStringList cells = row.toString().split(QLatin1Char('|'));
            const QJsonObject copy = copies.value(QStringLiteral("installment_payments|") + cells.value(0));
            if (copy.value(QStringLiteral("status")).toString() != cells.value(3)) {
                *error = QStringLiteral("the server's copy of collection %1 states %2, the devices %3")
                             .arg(cells.value(0), compactJson(copy), row.toString());
                return false;
            }
        }
        for (const QJsonValue& row : mods.value(QStringLiteral("slips")).toArray()) {
            const QStringList cells = row.toString().split(QLatin1Char('|'));
            const QJsonObject copy = copies.value(QStringLiteral("hr_payroll|") + cells.value(0) + QLatin1Char('_') + cells.value(1));
            if (copy.value(QStringLiteral("payment_status")).toString() != cells.value(2)) {
                *error = QStringLiteral("the server's copy of the slip of %1 %2 states %3, the devices %4")
                             .arg(cells.value(0), cells.value(1), compactJson(copy), row.toString());
                return false;
            }
        }
        // Each loan's repayments, records of their own on the server, add up to what the
        // devices hold.
        for (auto it = copies.cbegin(); it != copies.cend(); ++it) {
            if (it.key().startsWith(QLatin1String("loan_payments|")))
                repaid[it.value().value(QStringLiteral("loan_ref")).toString()] += it.value().value(QStringLiteral("principal_amount")).toDouble();
        }
        for (const QJsonValue& row : mods.value(QStringLiteral("loans")).toArray()) {
            const QStringList cells = row.toString().split(QLatin1Char('|'));
            if (std::fabs(repaid.value(cells.value(0)) - cells.value(3).toDouble()) > 0.005) {
                *error = QStringLiteral("the server's repayments of loan %1 (%2) come to %3, the devices' %4")
                             .arg(cells.value(1), cells.value(0))
                             .arg(repaid.value(cells.value(0)), 0, 'f', 2)
                             .arg(cells.value(3));
                return false;
            }
        }
        for (const QJsonValue& row : mods.value(QStringLiteral("orders")).toArray()) {
            const QStringList cells = row.toString().split(QLatin1Char('|'));
            QJsonObject copy;
            for (auto it = copies.cbegin(); it != copies.cend(); ++it) {
                if (it.key().startsWith(QLatin1String("rst_orders|"))
                    && it.value().value(QStringLiteral("order_no")).toString() == cells.value(0))
                    copy = it.value();
            }
            if (copy.isEmpty() || copy.value(QStringLiteral("status")).toString() != cells.value(1)
                || std::fabs(copy.value(QStringLiteral("grand_total")).toDouble() - cells.value(2).toDouble()) > 0.005) {
                *error = QStringLiteral("the server's copy of order %1 states %2, the devices %3")
                             .arg(cells.value(0), compactJson(copy), row.toString());
                return false;
            }
        }
        return true;
    }

    CloudStandin m_standin;
    QTemporaryDir m_folders;
    std::vector<Device> m_devices;
    QHash<QString, int> m_meetings; // "type|record|reason" -> times met apart and not yet settled
    int m_listedSeen = 0;
};

} // namespace ModulesRun
