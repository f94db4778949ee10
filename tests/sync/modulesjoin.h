#pragma once

// What the benchmark's modules days add to the suite's (modulesrun.h): the shop has a second
// branch, Station, which no step works in; a till of the owner's joins mid-day (a new till, or
// the same one installed again from nothing) and then works as the owner's third device; and a
// device of the owner's looks at Station through a push now and then, its records made in the
// main branch. What they add is drawn apart from the day's steps, so the suite's fixed days
// draw the same steps without them.

#include "modulessteps.h"

#include <QDir>
#include <QRandomGenerator>

#include <vector>

namespace ModulesRun {

class MidDay
{
public:
    bool on = false;

    void startDay(quint32 seed) { m_rng.seed(seed ^ 0x5bd1e995u); }
    // A till joins (again) before the next step, while the server can be reached: about one
    // step in twenty.
    bool joinsNow() { return on && m_rng.bounded(20) == 0; }
    // The owner's device looks at Station through its next push: about one sync in six.
    bool switchesBeforePush(const Device& d) { return on && d.role != Role::Cashier && m_rng.bounded(6) == 0; }

    // The till that joins now, signed in and not synced yet: a new one (the day's devices' last),
    // or the one that joined before installed again from nothing; null with the reason.
    Device* join(std::vector<Device>& devices, const QString& url, const QString& folder, QString* error)
    {
        if (devices.size() < 4) {
            devices.push_back({Role::Owner, std::make_unique<ShopTill>(url, folder, QStringLiteral("joiner"))});
        } else {
            devices.back().till->stop();
            QDir(folder).removeRecursively();
        }
        ++joins;
        ShopTill& till = *devices.back().till;
        QString why;
        if (!till.start(&why) || till.ask(QStringLiteral("signin owner@modules.test password1"), &why).isEmpty()) {
            *error = QStringLiteral("the joining till: ") + why;
            return nullptr;
        }
        return &devices.back();
    }

    int joins = 0;
    int switches = 0;

private:
    QRandomGenerator m_rng;
};

} // namespace ModulesRun
