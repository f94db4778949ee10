#pragma once

// The devices of one shop's branch Station (STN), each its own device program on one loopback
// server: the owner's, and the cashier's and the branch manager's the owner hires into
// Station. A test builds its shop on top (its emails, its stock, its own start-up steps) and
// asks the devices through these members; a failed command leaves its reason in `error`.

#include "shoptill.h"
#include "support/cloudstandin.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <utility>

namespace {

struct StationCrew
{
    CloudStandin standin{cloudStandinProgram()};
    QTemporaryDir folders;
    std::unique_ptr<ShopTill> owner;
    std::unique_ptr<ShopTill> manager;
    std::unique_ptr<ShopTill> cashier;
    QString error;

    // The devices started, in the order they sync: the owner's first.
    QList<ShopTill*> all() const
    {
        QList<ShopTill*> devices;
        for (ShopTill* device : {owner.get(), manager.get(), cashier.get()})
            if (device)
                devices << device;
        return devices;
    }

    ShopTill* named(const QString& name) const
    {
        for (ShopTill* device : all())
            if (device->name == name)
                return device;
        return nullptr;
    }

    // The balance sheet against the openings ("<unnamed> <named>" days off), "notshown" where
    // the device is not served every posting.
    static QString sheet(ShopTill& device)
    {
        const QString line = device.ask(QStringLiteral("sheetcheck"));
        if (line == QLatin1String("OK sheetcheck notshown"))
            return QStringLiteral("notshown");
        return line.section(QLatin1Char(' '), 2, 3);
    }

    // The server and the devices up, each on a folder of its own, none signed in yet; without a
    // manager the shop has the owner's device and the cashier's alone. `prepare` sees each
    // device before its program starts (its options).
    bool startDevices(bool withManager = true, const std::function<void(ShopTill&)>& prepare = {})
    {
        if (!standin.start() || !folders.isValid()) {
            error = standin.errorString();
            return false;
        }
        const auto made = [this](const char* name) {
            return std::make_unique<ShopTill>(standin.baseUrl(), folders.filePath(QLatin1String(name)), QLatin1String(name));
        };
        owner = made("owner");
        if (withManager)
            manager = made("manager");
        cashier = made("cashier");
        for (ShopTill* device : all()) {
            if (prepare)
                prepare(*device);
            if (!device->start(&error))
                return false;
        }
        return true;
    }

    // The owner's steps hiring the cashier (rina) and the manager (mitu, when the shop has one)
    // as cashier@<domain> and manager@<domain>, both into Station.
    QStringList hiring(const QString& domain) const
    {
        QStringList steps{QStringLiteral("hire cashier@%1 password1 cashier rina").arg(domain),
                          QStringLiteral("assign cashier@%1 STN default").arg(domain)};
        if (manager)
            steps << QStringLiteral("hire manager@%1 password1 manager mitu").arg(domain)
                  << QStringLiteral("assign manager@%1 STN default").arg(domain);
        return steps;
    }

    // The owner's device sets the shop `shop` up (in `language` when given) with its branch
    // Station, works there, takes `stocked`, hires the crew under `domain`, takes `after` and
    // syncs; the hired devices sign in, and two rounds of every device syncing leave nothing
    // waiting or parked (else what the last round said is the error).
    bool setUpShop(const QString& domain, const QString& shop, const QStringList& stocked,
                   const QStringList& after = {}, const QString& language = {})
    {
        QString setup = QStringLiteral("setup owner@%1 password1 %2 01711000000 Dhaka").arg(domain, shop);
        if (!language.isEmpty())
            setup += QLatin1Char(' ') + language;
        QStringList steps{setup, QStringLiteral("stock"), QStringLiteral("branch Station STN"), QStringLiteral("use STN")};
        steps << stocked << hiring(domain) << after << QStringLiteral("sync");
        if (!doneAll(*owner, steps))
            return false;
        if (!done(*cashier, QStringLiteral("signin cashier@%1 password1").arg(domain))
            || (manager && !done(*manager, QStringLiteral("signin manager@%1 password1").arg(domain))))
            return false;
        error = syncAll(2);
        return error.isEmpty();
    }

    // The device's whole answer line ("OK <command> ..."), empty when the command failed.
    QString reply(ShopTill& device, const QString& command)
    {
        QString why;
        const QString line = device.ask(command, &why);
        if (line.isEmpty())
            error = device.name + QLatin1Char(' ') + command + QStringLiteral(": ") + why;
        return line;
    }
    bool done(ShopTill& device, const QString& command) { return !reply(device, command).isEmpty(); }
    bool doneAll(ShopTill& device, const QStringList& commands)
    {
        for (const QString& command : commands)
            if (!done(device, command))
                return false;
        return true;
    }
    // The word after "OK <command>".
    QString answer(ShopTill& device, const QString& command)
    {
        return reply(device, command).section(QLatin1Char(' '), 2, 2);
    }

    // Rounds of every device syncing; empty when every sync of the last round ended with
    // nothing waiting or parked, else what the last round said.
    QString syncAll(int rounds)
    {
        QStringList said;
        bool quiet = true;
        for (int r = 0; r < rounds; ++r) {
            said.clear();
            quiet = true;
            for (ShopTill* device : all()) {
                const QString line = device->ask(QStringLiteral("sync"));
                said << device->name + QStringLiteral(": ") + line;
                quiet = quiet && line.startsWith(QLatin1String("OK sync 1 0 0"));
            }
        }
        return quiet ? QString() : said.join(QStringLiteral(" / "));
    }

    QJsonObject digest(ShopTill& device) { return device.json(QStringLiteral("digest STN"), &error).toObject(); }
    QJsonObject figures(ShopTill& device) { return device.json(QStringLiteral("figures STN"), &error).toObject(); }
    QJsonArray conflicts(ShopTill& device) { return device.json(QStringLiteral("conflicts"), &error).toArray(); }
    // The digest's figure for the product ("<sku>|<qty>"), empty when it has none.
    QString stock(ShopTill& device, const QString& sku)
    {
        for (const QJsonValue& v : digest(device).value(QStringLiteral("stock")).toArray())
            if (v.toString().section(QLatin1Char('|'), 0, 0) == sku)
                return v.toString().section(QLatin1Char('|'), 1);
        return {};
    }
    // What Station Cash holds on the device.
    QString till(ShopTill& device)
    {
        for (const QJsonValue& v : digest(device).value(QStringLiteral("accounts")).toArray())
            if (v.toString().section(QLatin1Char('|'), 0, 0) == QLatin1String("Station Cash"))
                return v.toString().section(QLatin1Char('|'), 1);
        return {};
    }
    // The document's "<total>|<paid>" on the device, empty when it holds none.
    QString document(ShopTill& device, const QString& id, bool sale)
    {
        for (const QJsonValue& v : figures(device).value(sale ? QStringLiteral("sales") : QStringLiteral("purchases")).toArray())
            if (v.toString().section(QLatin1Char('|'), 0, 0) == id)
                return v.toString().section(QLatin1Char('|'), 1, 2);
        return {};
    }
    // Nothing parked and nothing pulled held aside, else what is.
    QString heldBack(ShopTill& device)
    {
        const QJsonArray parked = device.json(QStringLiteral("parked"), &error).toArray();
        const QJsonArray held =
            device.json(QStringLiteral("held"), &error).toObject().value(QStringLiteral("rows")).toArray();
        return parked.isEmpty() && held.isEmpty()
            ? QString()
            : device.name + QStringLiteral(" parked ") + compactJson(parked) + QStringLiteral(" held ") + compactJson(held);
    }

    // Every record the server holds of the owner's business.
    QJsonArray serverRecords()
    {
        const qint64 business = answer(*owner, QStringLiteral("business")).toLongLong();
        return standin.command(QStringLiteral("sync.records"), {{QStringLiteral("business_id"), business}})
            .value(QStringLiteral("records"))
            .toArray();
    }
    // What the server holds of the document: "<total>|<paid>", "deleted", or empty.
    QString serverCopy(const QString& id, bool sale)
    {
        for (const QJsonValue& v : serverRecords()) {
            if (v[QStringLiteral("record_id")].toString() != id
                || v[QStringLiteral("record_type")].toString() != (sale ? QLatin1String("sales") : QLatin1String("purchases")))
                continue;
            if (v[QStringLiteral("deleted")].toBool())
                return QStringLiteral("deleted");
            const QJsonObject p = v[QStringLiteral("payload")].toObject();
            return QStringLiteral("%1|%2").arg(p.value(QStringLiteral("total")).toDouble(), 0, 'f', 2)
                .arg(p.value(QStringLiteral("paid")).toDouble(), 0, 'f', 2);
        }
        return {};
    }

    // The sale returns the device holds.
    QString returns(ShopTill& device) { return compactJson(figures(device).value(QStringLiteral("returns")).toArray()); }
    // Nothing parked, failed or given up on in the outbox, and nothing pulled held aside.
    QString heldOrUnsent(ShopTill& device)
    {
        const QString back = heldBack(device);
        const QJsonArray unsent = device.json(QStringLiteral("rows SELECT record_type||'|'||record_id||'|'||status "
                                                             "FROM sync_outbox WHERE status NOT IN ('synced')"),
                                              &error)
                                      .toArray();
        if (unsent.isEmpty())
            return back;
        return (back.isEmpty() ? device.name : back) + QStringLiteral(" unsent ") + compactJson(unsent);
    }
    // Each device's reading of the document, the product's stock, the till and the balance
    // sheet, one line a device, with what it holds back.
    QString readings(const QString& id, bool sale, const QString& sku, const QList<ShopTill*>& devices)
    {
        QStringList lines;
        for (ShopTill* device : devices) {
            lines << QStringLiteral("%1 document %2 %3 %4 till %5 sheet %6 open %7%8")
                         .arg(device->name, document(*device, id, sale), sku, stock(*device, sku), till(*device),
                              sheet(*device), QString::number(conflicts(*device).size()), heldOrUnsent(*device));
        }
        return lines.join(QLatin1Char('\n'));
    }
    QString expected(const QString& doc, const QString& sku, const QString& qty, const QString& cash,
                     const QList<ShopTill*>& devices, int open = 0)
    {
        QStringList lines;
        for (ShopTill* device : devices) {
            const QString sheetRead = sheet(*device) == QLatin1String("notshown") ? QStringLiteral("notshown")
                                                                                  : QStringLiteral("0 0");
            lines << QStringLiteral("%1 document %2 %3 %4 till %5 sheet %6 open %7")
                         .arg(device->name, doc, sku, qty, cash, sheetRead, QString::number(open));
        }
        return lines.join(QLatin1Char('\n'));
    }

    // The owner's choice on his device: the meeting's deletion kept, or the document.
    bool choose(const QString& id, bool keepDeletion)
    {
        const QJsonArray list = conflicts(*owner);
        if (list.size() != 1) {
            error = QStringLiteral("owner lists ") + compactJson(list);
            return false;
        }
        const bool localIsDeletion =
            list.first().toObject().value(QStringLiteral("local")).toObject().value(QStringLiteral("deleted")).toBool();
        return done(*owner, QStringLiteral("resolve %1 %2").arg(id, localIsDeletion == keepDeletion ? QStringLiteral("local")
                                                                                                : QStringLiteral("remote")));
    }

    // The product's stock by size and place, as the stock window reads it.
    QJsonObject stockBy(ShopTill& device, const QString& sku)
    {
        return QJsonDocument::fromJson(device.ask(QStringLiteral("stockby ") + sku, &error).section(QLatin1Char(' '), 2).toUtf8())
            .object();
    }
};

} // namespace
