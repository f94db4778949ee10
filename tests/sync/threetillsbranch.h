#pragma once

// The three-device run's step of a branch added mid-day (threetillsrun.h, which includes this
// after its Run).

namespace ThreeTills {

// The owner adds a branch in Settings → Multi-Branch while the members work in the station.
// Now and then he also gives one of them the new branch in Assign Users, or gives it to her and
// takes her off the station's users for a while, giving the station back as her default before
// her device has heard of either: what her device's automatic push sent meanwhile is refused
// for its branch, and a later Sync Now of hers sends it again. Nothing of it waits at the end of
// the day.
inline bool Run::addBranchMidDay(QRandomGenerator& rng, QString* error)
{
    // The branch manager works on the server.
    if (m_down)
        return true;
    ShopTill& o = owner();
    const int n = ++m_branchesAdded;
    const QString code = QStringLiteral("OUT%1").arg(n);
    const bool added = !tryOn(o, QStringLiteral("branch Outlet_%1 %2").arg(n).arg(code)).isEmpty();
    tryOn(o, QStringLiteral("use STN"));
    std::vector<Device*> members;
    for (Device& d : m_devices) {
        if (d.role != Role::Owner)
            members.push_back(&d);
    }
    if (!added || members.empty())
        return syncOn(o, error);
    Device& member = *members.at(rng.bounded(int(members.size())));
    const QString email = member.role == Role::Cashier ? QStringLiteral("cashier@three.test")
                                                       : QStringLiteral("manager@three.test");
    switch (rng.bounded(3)) {
    case 0:
        break;
    case 1:
        tryOn(o, QStringLiteral("assign %1 %2").arg(email, code));
        break;
    default:
        tryOn(o, QStringLiteral("assign %1 %2").arg(email, code));
        tryOn(o, QStringLiteral("unassign %1 STN").arg(email));
        tryOn(*member.till, QStringLiteral("sell P1 1 %1 0 20").arg(customer(rng)));
        tryOn(*member.till, QStringLiteral("push"));
        tryOn(o, QStringLiteral("assign %1 STN default").arg(email));
        break;
    }
    return syncOn(o, error);
}

} // namespace ThreeTills
