#pragma once

// What every randomized multi-device run (threetillsrun.h, modulesrun.h and hostilerun.h, which
// runs the three tills') reads on a device after each of its syncs and at the end of a day, as
// commands of the shop device: one set of checks, so a figure one run reads is read by all.
//
// After a sync: the documents' paid, dues, discounts and advances are what their postings and
// settlements make ("check"), every product's, size's and bin's stock the sum of its movements
// ("stockcheck"), every module's figures what its records make ("modcheck"), and the balance
// sheet of today and yesterday stands on the openings the shop recorded ("sheetcheck"). At the
// end of a day, after the final syncs: nothing held aside, parked, dead or failed on a device,
// nothing of the modules kept back, and no outbox row left unsent.
// Each difference fails with the device and the figure named.

#include "shoptill.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <functional>

namespace SyncChecks {

// The figures a device's own records make, each read by a command that answers
// "OK <command> <wrong> <first wrong>".
struct OwnFigure
{
    const char* command;
    const char* what;
};

inline constexpr OwnFigure kOwnFigures[] = {
    {"check", "documents' paid and dues are not what their postings and settlements make"},
    {"stockcheck", "stock is not the sum of its movements"},
    {"modcheck", "module figures are not what their records make"},
};

// Every figure of kOwnFigures on the device stands; false with the device, the figure and the
// first that is wrong.
inline bool ownFiguresStand(ShopTill& d, QString* error)
{
    for (const OwnFigure& figure : kOwnFigures) {
        QString why;
        const QString command = QLatin1String(figure.command);
        const QString answer = d.ask(command, &why);
        if (answer.isEmpty() || answer.section(QLatin1Char(' '), 2, 2) != QLatin1String("0")) {
            *error = QStringLiteral("%1 after sync: %2 (%3: %4)")
                         .arg(d.name, QLatin1String(figure.what), command, answer.isEmpty() ? why : answer);
            return false;
        }
    }
    return true;
}

// The balance sheet of today and of yesterday read against the openings.
struct Sheet
{
    bool shown = true;  // false: the device does not show it (its role is not served every posting)
    bool stands = true; // its balancing equity is the openings recorded
    int named = 0;      // earlier days differing only where the sheet names lines read as today
    QString problem;    // where it does not stand: the device, the figures and the sheet's rows
};

inline Sheet readSheet(ShopTill& d)
{
    Sheet sheet;
    QString why;
    const QString line = d.ask(QStringLiteral("sheetcheck"), &why);
    if (line == QLatin1String("OK sheetcheck notshown")) {
        sheet.shown = false;
        return sheet;
    }
    if (line.isEmpty() || line.section(QLatin1Char(' '), 2, 2) != QLatin1String("0")) {
        sheet.stands = false;
        sheet.problem = d.name + QStringLiteral(": the balance sheet's balancing equity is not the openings recorded: ")
            + (line.isEmpty() ? why : line) + QStringLiteral("\n  ") + d.ask(QStringLiteral("sheetrows"), &why);
        return sheet;
    }
    sheet.named = line.section(QLatin1Char(' '), 3, 3).toInt();
    return sheet;
}

// The days a run's balance sheets did not stand on, where it only counts them (a long run that
// is to exercise the rest): once a day, the first kept with the day's steps so far.
struct SheetDays
{
    bool strict = true;
    int days = 0;
    QString first;
    bool today = false; // today's is counted

    // True where the run goes on: the sheet stands, or it does not and is counted (`counted`
    // set on the first of the day). False with the problem, after `prefix`, where strict.
    bool take(const Sheet& sheet, const QString& prefix, const QStringList& steps, QString* error, bool* counted = nullptr)
    {
        if (sheet.stands)
            return true;
        if (strict) {
            *error = prefix + sheet.problem;
            return false;
        }
        if (!today) {
            today = true;
            if (days++ == 0)
                first = sheet.problem + QLatin1Char('\n') + steps.join(QLatin1Char('\n'));
            if (counted)
                *counted = true;
        }
        return true;
    }
};

// Both, after a sync on the device: a sheet that does not stand fails as `sheets` is strict.
inline bool afterSync(ShopTill& d, SheetDays& sheets, const QStringList& steps, QString* error)
{
    return ownFiguresStand(d, error) && sheets.take(readSheet(d), QStringLiteral("after sync, "), steps, error);
}

// At the end of a day, after the final syncs: nothing of the device waits. No pulled record is
// held aside (but one `mayHold` lets it keep, a record it was right to refuse, with its reason),
// no outbox row is parked, dead, failed or left unsent, and nothing of the modules is kept back
// unsent or waiting.
inline bool nothingLeft(ShopTill& d, const std::function<bool(const QJsonObject&)>& mayHold, QString* error)
{
    QString why;
    const QJsonObject held = d.json(QStringLiteral("held"), &why).toObject();
    for (const QJsonValue& row : held.value(QStringLiteral("rows")).toArray()) {
        if (!mayHold || !mayHold(row.toObject())) {
            *error = d.name + QStringLiteral(" holds pulled records aside: ") + compactJson(held.value(QStringLiteral("rows")));
            return false;
        }
    }
    const QJsonArray unsent =
        d.json(QStringLiteral("rows SELECT record_type, record_id, status, COALESCE(last_error,'') FROM sync_outbox "
                              "WHERE status<>'synced' ORDER BY id"),
               &why)
            .toArray();
    if (!unsent.isEmpty()) {
        *error = d.name + QStringLiteral(" keeps outbox rows parked, dead, failed or unsent: ") + compactJson(unsent);
        return false;
    }
    const QString line = d.ask(QStringLiteral("modheld"), &why);
    if (line.isEmpty()) {
        *error = d.name + QStringLiteral(" modheld: ") + why;
        return false;
    }
    const QJsonObject modules = QJsonDocument::fromJson(line.section(QLatin1Char(' '), 2).toUtf8()).object();
    for (auto it = modules.constBegin(); it != modules.constEnd(); ++it) {
        if (!it.value().toArray().isEmpty()) {
            *error = d.name + QStringLiteral(" keeps %1: %2").arg(it.key(), compactJson(it.value()));
            return false;
        }
    }
    return true;
}

} // namespace SyncChecks
