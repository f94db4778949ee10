#pragma once

// Three devices of one shop's second branch (shopdevice processes on their own data folders)
// against one stand-in: the owner's, a cashier's and a manager's of that branch, each doing
// only what its role may, through the calls the windows make, in a random order drawn from a
// seed. Credit sales, serial units and sizes and colours sold, returns against the due and
// with refunds (a serial unit's too), collections with and without a discount, a customer's
// payment spread over her invoices, sale orders with an advance, purchases (of sizes and
// colours and of serial units too), purchase returns, supplier dues paid with a discount,
// edits and deletes of sales and purchases, changes made on two devices apart (edit against
// edit, edit against a deletion, a collection against a deletion, one serial unit sold on the
// cashier's till and another device), the owner's choice of an open conflict, a branch added
// mid-day with the members working (and one of them given it too, or taken off the station's
// users for a while), the manager made a cashier and given her role back between two of her
// window's looks (where asked), spells with the server down, single faults (a page taken and
// its answer lost, a pull refused or cut off), restarts and syncs in random order; an
// exchange's new sale exchanged again while the sale it was made of is deleted apart, and a
// customer's payment spread over her invoices while one of them is deleted apart.
//
// After every sync on every device: every document's stored figures are what its records
// there make, every product's, size and colour's and bin's stock is the sum of its
// movements, and the sync ended within a bound of push and pull requests. At the end of each
// day, all three synced in turn until quiet: no pulled record held aside and no outbox row
// parked or failed on any device, the documents each role is served equal on every device
// and in the server's copies (figures, lines, stock), what each till holds the same on every
// device, and every meeting of two devices listed on every device served it, one entry each.
//
// Shared by the suite's short fixed set and the benchmark's long run. A new kind of step is a
// new entry in Step, the roles that may take it in mayTake(), and a case in Run::step().

#include "shoptill.h"
#include "support/cloudstandin.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSet>
#include <QStringList>
#include <QTemporaryDir>

#include <cmath>
#include <functional>
#include <vector>

namespace ThreeTills {

enum class Role { Owner, Cashier, Manager };

enum class Step {
    Sell,
    SellSerial,
    SellVariant,
    ReturnAgainstDue,
    ReturnWithRefund,
    ReturnSerial,
    Collect,
    CollectWithDiscount,
    CustomerPayment,
    Advance,
    Purchase,
    BuyVariant,
    BuySerials,
    PurchaseReturn,
    PaySupplier,
    EditSale,
    DeleteSale,
    EditPurchase,
    DeletePurchase,
    EditApart,
    EditAgainstDelete,
    DeleteAgainstCollection,
    SellNoAccount,
    Link,
    LinkApart,
    Exchange,
    ExchangeApart,
    DeleteAgainstReturn,
    DeleteAgainstExchange,
    DeleteAgainstLink,
    Transfer,
    ReceiveApart,
    Backup,
    Restore,
    AddBin,
    Choose,
    ServerDown,
    ServerUp,
    Fault,
    Restart,
    DeleteApart,
    DeleteAfterChoice,
    ChangeAfterChoice,
    CutPushes,
    Sync,
    SellSerialApart,
    AddBranch,
    PushOrPull,
    EditThenDelete,
    PurchaseReturnAgainstDelete,
    RestoreBeforeDeletionSent,
    DeleteBeforeChoiceArrives,
    ChangeBeforeChoiceArrives,
    ExchangeAgainDeleted,
    PaymentAgainstDelete,
    Count
};

inline const char* stepName(Step s)
{
    static const char* const names[] = {"sell", "sell serial", "sell variant", "return against due", "return with refund",
                                        "return serial", "collect", "collect with discount", "customer payment",
                                        "advance", "purchase", "buy variant", "buy serials", "purchase return",
                                        "pay supplier", "edit sale", "delete sale", "edit purchase", "delete purchase",
                                        "edit apart", "edit against delete", "delete against collection",
                                        "sell into no account", "link", "link apart", "exchange", "exchange apart",
                                        "delete against return", "delete against exchange", "delete against link",
                                        "transfer", "receive apart", "backup", "restore backup", "add bin", "choose",
                                        "server down", "server up", "fault", "restart", "delete apart",
                                        "delete after a choice", "change after a choice", "cut pushes", "sync",
                                        "sell serial apart", "add branch", "push or pull", "edit then delete",
                                        "purchase return against delete", "restore before a deletion was sent",
                                        "delete before a choice arrives", "change before a choice arrives",
                                        "exchange again deleted", "payment against delete"};
    static_assert(sizeof(names) / sizeof(names[0]) == int(Step::Count));
    return names[int(s)];
}

// The kind of step of that name; Step::Count for none.
inline Step stepNamed(const QString& name)
{
    return stepOfName<Step>(name, stepName);
}

// What each role's rights let it do here: a cashier sells, takes returns, exchanges,
// collections and links and edits her sales (no deletes, no purchases); the manager of the
// branch also buys, sends goods back and pays the supplier, deletes, receives transfers,
// adds bins and restores a backup of her device; the owner does everything, and alone sends
// goods from the main branch and chooses a side of a conflict.
inline bool mayTake(Role role, Step s)
{
    switch (s) {
    case Step::Backup:
    case Step::Restore:
    case Step::AddBin:
    case Step::Purchase:
    case Step::BuyVariant:
    case Step::BuySerials:
    case Step::PurchaseReturn:
    case Step::PaySupplier:
    case Step::EditPurchase:
    case Step::DeleteSale:
    case Step::DeletePurchase:
        return role != Role::Cashier;
    case Step::DeleteApart:
    case Step::PurchaseReturnAgainstDelete:
    case Step::RestoreBeforeDeletionSent:
        return role != Role::Cashier;
    case Step::Choose:
    case Step::DeleteAfterChoice:
    case Step::ChangeAfterChoice:
    case Step::DeleteBeforeChoiceArrives:
    case Step::ChangeBeforeChoiceArrives:
    case Step::Transfer:
    case Step::ReceiveApart:
    case Step::AddBranch:
        return role == Role::Owner;
    default:
        return true;
    }
}

// Push and pull requests one sync may make, whatever the server answers: the day's work
// fits one page each way, a page taken whose answer was lost is sent once more, a refused
// pull is not asked again in the same sync, and a refusal met twice is not sent again.
inline constexpr int kMostPushes = 8;
inline constexpr int kMostPulls = 8;

struct Device
{
    Role role;
    std::unique_ptr<ShopTill> till;
    QString name() const { return till->name; }
    bool readsPurchases() const { return role != Role::Cashier; }
};

class Run
{
public:
    // `devices`: the owner's alone (1), with the cashier's (2), and the manager's (3).
    explicit Run(const QString& standinProgram, int devices = 3)
        : m_standin(standinProgram)
        , m_deviceCount(std::clamp(devices, 1, 3))
    {
    }

    // Starts the stand-in and the three devices and sets the shop up; false with the reason.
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
        const std::pair<Role, const char*> made[] = {
            {Role::Owner, "owner"}, {Role::Cashier, "cashier"}, {Role::Manager, "manager"}};
        // Without the manager, the owner's and the cashier's devices alone.
        if (!withManager)
            m_deviceCount = std::min(m_deviceCount, 2);
        for (int i = 0; i < m_deviceCount; ++i)
            m_devices.push_back({made[i].first, std::make_unique<ShopTill>(m_standin.baseUrl(),
                                                                         m_folders.filePath(QLatin1String(made[i].second)),
                                                                         QLatin1String(made[i].second))});
        for (Device& d : m_devices) {
            if (!d.till->start(error))
                return false;
        }
        QStringList units;
        for (int i = 0; i < 12; ++i)
            units << nextSerial();
        const QStringList ownerSetup{
            QStringLiteral("setup owner@three.test password1 Three_Tills 01711000000 Mirpur_Road"),
            QStringLiteral("stock 10"),
            QStringLiteral("branch Station STN"),
            QStringLiteral("use STN"),
            QStringLiteral("account Station_Bank 0"),
            QStringLiteral("customer CUS-2 Rahim"),
            QStringLiteral("purchase P1 300 0"),
            QStringLiteral("purchase P2 100 0"),
            QStringLiteral("serialitem HX 900"),
            QStringLiteral("buyserials HX ") + units.join(QLatin1Char(',')),
            QStringLiteral("variantitem SHIRT 80"),
            QStringLiteral("buyvariant SHIRT-M-BLUE 40 0"),
            QStringLiteral("buyvariant SHIRT-L-BLUE 40 0"),
            QStringLiteral("hire cashier@three.test password1 cashier rina"),
            QStringLiteral("assign cashier@three.test STN default"),
            QStringLiteral("hire manager@three.test password1 manager mitu"),
            QStringLiteral("assign manager@three.test STN default"),
            QStringLiteral("sync"),
        };
        // Bins: the branch keeps its stock in warehouses (its Main Store), when asked.
        QStringList commands = ownerSetup;
        for (const QString& command : std::as_const(extraSetup))
            commands.insert(commands.size() - 1, command);
        m_bins = !binsMidDay && qEnvironmentVariableIsSet("ORVANE_THREETILLS_BINS");
        if (m_bins)
            commands.insert(commands.indexOf(QStringLiteral("customer CUS-2 Rahim")), QStringLiteral("bins"));
        for (const QString& command : std::as_const(commands)) {
            if (!need(owner(), command, error))
                return false;
        }
        if (m_deviceCount > 1 && !need(cashier(), QStringLiteral("signin cashier@three.test password1"), error))
            return false;
        if (m_deviceCount > 2 && !need(manager(), QStringLiteral("signin manager@three.test password1"), error))
            return false;
        return settle(error);
    }

    // One day of `steps` steps drawn from `seed`; false with the seed, what went wrong and
    // the steps so far in `error`.
    bool sequence(quint32 seed, int steps, QString* error)
    {
        QRandomGenerator rng(seed);
        m_log.clear();
        m_madeApart.clear();
        m_deletions.clear();
        m_apartCount = 0;
        m_chosenCount = 0;
        m_sheetDifferedToday = false;
        m_rolesBack = 0;
        // The step before which the owner switches warehouse stock on, drawn apart from the
        // day's own draws, so the day's steps are the same with it or without.
        const int binsAt = binsMidDay && !m_bins && steps > 1
            ? 1 + int(QRandomGenerator(seed ^ 0x9e3779b9u).bounded(steps - 1))
            : -1;
        // The steps before which the owner makes the manager a cashier and gives her role
        // back, between two of her window's looks: drawn apart too.
        int demoteAt = -1;
        int backAt = -1;
        if (roleBackMidDay && m_deviceCount > 2 && steps > 2) {
            QRandomGenerator roles(seed ^ 0x85ebca6bu);
            demoteAt = 1 + int(roles.bounded(steps - 2));
            backAt = demoteAt + 1 + int(roles.bounded(std::min(3, steps - 1 - demoteAt)));
        }
        for (int i = 0; i < steps; ++i) {
            if (i == binsAt && !switchBinsOn(error)) {
                *error = QStringLiteral("seed %1, before step %2: %3\n%4").arg(seed).arg(i + 1).arg(*error, m_log.join(QLatin1Char('\n')));
                return false;
            }
            if ((i == demoteAt || (i >= backAt && m_demoted)) && !managerRole(i == demoteAt, error)) {
                *error = QStringLiteral("seed %1, before step %2: %3\n%4").arg(seed).arg(i + 1).arg(*error, m_log.join(QLatin1Char('\n')));
                return false;
            }
            const Step drawn = Step(rng.bounded(drawsLaterKinds ? int(Step::Count) : int(Step::ExchangeAgainDeleted)));
            // A kind of step left out is a sync in its place, so the rest of the day is drawn alike.
            const Step s = leftOut.contains(drawn) ? Step::Sync : drawn;
            m_log << QStringLiteral("-- step %1: %2").arg(i + 1).arg(QLatin1String(stepName(s)));
            m_seed = seed;
            m_lastStep = QStringLiteral("step %1 (%2)").arg(i + 1).arg(QLatin1String(stepName(s)));
            QString why;
            if (!step(s, rng, &why) || !sheetsStand(&why) || (between && !between(i, &why))) {
                *error = QStringLiteral("seed %1, step %2 (%3): %4\n%5")
                             .arg(seed)
                             .arg(i + 1)
                             .arg(QLatin1String(stepName(s)), why, m_log.join(QLatin1Char('\n')));
                return false;
            }
        }
        QString why;
        if (m_demoted) {
            m_standin.clearFaults();
            m_down = false;
        }
        if ((m_demoted && !managerRole(false, &why)) || !settle(&why) || !sheetsStand(&why)) {
            *error = QStringLiteral("seed %1, at the end: %2\n%3").arg(seed).arg(why, m_log.join(QLatin1Char('\n')));
            return false;
        }
        return true;
    }

    // Of the last day: changes made on two devices apart (each taken where it was made), and
    // open conflicts the owner chose a side of.
    int changesMadeApart() const { return m_apartCount; }
    // The last day's steps, as a failure prints them.
    QString steps() const { return m_log.join(QLatin1Char('\n')); }
    int conflictsChosen() const { return m_chosenCount; }
    // Over the run: the most push and pull requests one sync made.
    int mostPushes() const { return m_mostPushes; }
    int mostPulls() const { return m_mostPulls; }
    int syncs() const { return m_syncs; }
    // Over the run: the balance sheets read against the openings (one a device a step), those
    // the device does not show (its role is not served every posting), and the earlier days
    // whose sheet differed where it named the lines it reads as they stand today.
    int sheetsChecked() const { return m_sheets; }
    int sheetsNotShown() const { return m_sheetsNotShown; }
    int sheetsNamed() const { return m_sheetsNamed; }
    int deviceCount() const { return m_deviceCount; }
    // Over the run: the push and pull requests of all syncs checked.
    qint64 pushRequests() const { return m_pushRequests; }
    qint64 pullRequests() const { return m_pullRequests; }
    // A till's figure that differs between the owner's device and another's fails the day;
    // when not strict it is only counted (the first one kept), so the rest is exercised.
    bool strictTills = true;
    // A balance sheet that does not stand on the openings fails the day; when not strict, the
    // days it happens on are only counted (the first kept).
    bool strictSheets = true;
    int sheetsDiffer() const { return m_sheetsDiffer; }
    QString firstSheetDifference() const { return m_firstSheet; }
    // Each day a sheet did not stand on: its seed, the step after which, and how.
    QStringList sheetDays() const { return m_sheetDays; }
    // Whether a purchase's returns may meet another device's apart (see meetsApartUnlisted()).
    bool meetApart = false;
    // Kinds of step not taken (each drawn one is a sync instead), to look at the rest alone.
    QSet<Step> leftOut;
    // The kinds of step from Step::ExchangeAgainDeleted on are drawn too (the long run draws
    // them; the suite's fixed days were drawn before they were, and draw alike without them).
    bool drawsLaterKinds = false;
    // Set before start(): the first day the owner switches warehouse stock on through the
    // settings page at a step of the day, with stock and sizes held and the other devices
    // signed in (who take the mode with their next sync); the days after keep it on.
    bool binsMidDay = false;
    bool keepsBins() const { return m_bins; }
    // Each day the owner makes the manager a cashier at a step drawn from its seed and gives
    // her role back one to three steps later, her window looking at neither (her device is
    // not restarted meanwhile): what the server refused of hers goes again once her role is
    // back, and what it did not serve her meanwhile is read.
    bool roleBackMidDay = false;
    // Of the last day: whether the manager's role was given back so.
    int rolesChangedBack() const { return m_rolesBack; }
    // Set before start(): false runs the owner's and the cashier's devices alone, two tills
    // of the branch (the manager is hired, but signs in on no device); what the cashier may
    // not do falls to the owner alone.
    bool withManager = true;
    int tillsDiffer() const { return m_tillsDiffer; }
    QString firstTillsDifference() const { return m_firstTills; }

    // What a run beside the three devices adds (tests/sync/hostilerun.h): the owner's
    // commands run at the set-up before its first sync; a turn of its own after each step
    // (false with the reason fails the day); what it checks after every sync on a device
    // besides the figures, stock and requests; and the pulled records a device may keep
    // aside at the end of a day (each with its reason).
    QStringList extraSetup;
    std::function<bool(int step, QString* error)> between;
    std::function<bool(ShopTill& device, QString* error)> afterSync;
    std::function<bool(const QJsonObject& held)> mayHold;
    // A line of the day's steps, as a failure prints them.
    void note(const QString& line) { m_log << line; }
    bool serverDown() const { return m_down; }
    // Every device synced, the first once more: all hold the same.
    bool syncAll(QString* error) { return allHoldTheSame(error); }
    bool syncDevice(ShopTill& device, QString* error) { return syncOn(device, error); }
    std::vector<ShopTill*> devices()
    {
        std::vector<ShopTill*> all;
        for (Device& d : m_devices)
            all.push_back(d.till.get());
        return all;
    }

    ShopTill& owner() { return *m_devices.at(0).till; }
    ShopTill& cashier() { return *m_devices.at(1).till; }
    ShopTill& manager() { return *m_devices.at(2).till; }
    Device* managerDevice() { return m_deviceCount > 2 ? &m_devices.at(2) : nullptr; }
    CloudStandin& standin() { return m_standin; }

    // All three synced in turn until none has anything to send, then every check of the end
    // of a day.
    bool settle(QString* error)
    {
        m_standin.clearFaults();
        m_down = false;
        QStringList last;
        for (int round = 0; round < 3; ++round) {
            last.clear();
            for (Device& d : m_devices) {
                QString why;
                const QString line = d.till->ask(QStringLiteral("sync"), &why);
                if (line.isEmpty()) {
                    *error = d.name() + QStringLiteral(" sync: ") + why;
                    return false;
                }
                if (!checked(d, error))
                    return false;
                last << d.name() + QStringLiteral(": ") + line;
            }
        }
        for (const QString& line : std::as_const(last)) {
            if (line.section(QLatin1Char(' '), 3, 3) != QLatin1String("1")
                || line.section(QLatin1Char(' '), 4, 4) != QLatin1String("0")) {
                *error = QStringLiteral("not settled: ") + last.join(QStringLiteral("; "));
                return false;
            }
        }
        return nothingHeld(error) && sameEverywhere(error) && meetingsListed(error) && serverAgrees(error);
    }

private:
    Device& deviceOf(ShopTill& t)
    {
        for (Device& d : m_devices) {
            if (d.till.get() == &t)
                return d;
        }
        return m_devices.front();
    }

    QString nextSerial() { return QStringLiteral("IMEI-%1").arg(++m_serials, 5, 10, QLatin1Char('0')); }

    // The settings page's warehouse stock switch on the owner's device, the other devices not
    // told but by their next sync.
    // The owner makes the manager a cashier (`demote`) or gives her role back; while the
    // server is down it waits for a later step.
    bool managerRole(bool demote, QString* error)
    {
        if (m_down)
            return true;
        // Given back as she held it (the branch's manager role her hiring gave her).
        if (demote)
            m_managerRole = manager().ask(QStringLiteral("access")).section(QLatin1Char(' '), 4, 4);
        const QString role = demote ? QStringLiteral("cashier") : m_managerRole;
        if (tryOn(owner(), QStringLiteral("promote manager@three.test ") + role).isEmpty()) {
            *error = QStringLiteral("the owner could not make the manager a ") + role + QStringLiteral(": ") + m_log.last();
            return false;
        }
        m_log << (demote ? QStringLiteral("-- the manager made a cashier, her window not looking")
                         : QStringLiteral("-- the manager's role given back, her window not looking"));
        m_demoted = demote;
        if (!demote)
            ++m_rolesBack;
        return true;
    }

    bool switchBinsOn(QString* error)
    {
        m_log << QStringLiteral("-- warehouse stock switched on");
        if (tryOn(owner(), QStringLiteral("bins")).isEmpty()) {
            *error = QStringLiteral("the owner could not switch warehouse stock on: ") + m_log.last();
            return false;
        }
        m_bins = true;
        return true;
    }

    // ---- checks --------------------------------------------------------------------------

    static bool need(ShopTill& d, const QString& command, QString* error)
    {
        QString why;
        if (!d.ask(command, &why).isEmpty())
            return true;
        *error = d.name + QLatin1Char(' ') + command + QStringLiteral(": ") + why;
        return false;
    }

    // After a sync: stored figures are their records', stock its movements', and the sync
    // kept within its bound of requests.
    bool checked(Device& d, QString* error)
    {
        ++m_syncs;
        QString why;
        const QString figures = d.till->ask(QStringLiteral("check"), &why);
        if (figures.isEmpty() || figures.section(QLatin1Char(' '), 2, 2) != QLatin1String("0")) {
            *error = d.name() + QStringLiteral(" after sync, figures not their records': ") + (figures.isEmpty() ? why : figures);
            return false;
        }
        const QString stock = d.till->ask(QStringLiteral("stockcheck"), &why);
        if (stock.isEmpty() || stock.section(QLatin1Char(' '), 2, 2) != QLatin1String("0")) {
            *error = d.name() + QStringLiteral(" after sync, stock not its movements': ") + (stock.isEmpty() ? why : stock);
            return false;
        }
        const QString requests = d.till->ask(QStringLiteral("requests"), &why);
        const int pushes = requests.section(QLatin1Char(' '), 2, 2).toInt();
        const int pulls = requests.section(QLatin1Char(' '), 3, 3).toInt();
        m_mostPushes = std::max(m_mostPushes, pushes);
        m_mostPulls = std::max(m_mostPulls, pulls);
        m_pushRequests += pushes;
        m_pullRequests += pulls;
        if (requests.isEmpty() || pushes > kMostPushes || pulls > kMostPulls) {
            *error = d.name() + QStringLiteral(" sync past its bound of requests: ") + (requests.isEmpty() ? why : requests);
            return false;
        }
        return !afterSync || afterSync(*d.till, error);
    }

    // The balance sheet of today (and of yesterday) on every device that shows it stands on
    // the openings the shop recorded: its Opening Balance Equity is what was brought in.
    // An earlier day's sheet may differ only where it names the lines it reads as they stand
    // today.
    bool sheetsStand(QString* error)
    {
        for (Device& d : m_devices) {
            QString why;
            const QString line = d.till->ask(QStringLiteral("sheetcheck"), &why);
            ++m_sheets;
            if (line == QLatin1String("OK sheetcheck notshown")) {
                ++m_sheetsNotShown;
                continue;
            }
            if (line.isEmpty() || line.section(QLatin1Char(' '), 2, 2) != QLatin1String("0")) {
                const QString what = d.name() + QStringLiteral(": the balance sheet does not stand on the openings: ")
                    + (line.isEmpty() ? why : line) + QStringLiteral("\n  ") + d.till->ask(QStringLiteral("sheetrows"), &why);
                if (strictSheets) {
                    *error = what;
                    return false;
                }
                // Counted once a day; the sheets stand again only where the books are mended.
                if (!m_sheetDifferedToday) {
                    m_sheetDifferedToday = true;
                    if (m_sheetsDiffer++ == 0)
                        m_firstSheet = what + QLatin1Char('\n') + m_log.join(QLatin1Char('\n'));
                    m_sheetDays << QStringLiteral("%1 %2: %3").arg(m_seed).arg(m_lastStep, line.section(QLatin1Char(' '), 4));
                    // The whole of it, with the day's steps, when asked.
                    if (qEnvironmentVariableIsSet("ORVANE_SHEETS_DETAIL"))
                        m_sheetDays.last() += QLatin1Char('\n') + what + QLatin1Char('\n') + m_log.join(QLatin1Char('\n'));
                }
                continue;
            }
            m_sheetsNamed += line.section(QLatin1Char(' '), 3, 3).toInt();
        }
        return true;
    }

    // No pulled record waits aside on any device, and no outbox row is parked but one whose
    // document has an open conflict there (it waits for the owner's choice).
    bool nothingHeld(QString* error)
    {
        QString why;
        m_heldAside.clear();
        for (Device& d : m_devices) {
            const QJsonObject held = d.till->json(QStringLiteral("held"), &why).toObject();
            for (const QJsonValue& row : held.value(QStringLiteral("rows")).toArray()) {
                m_heldAside.insert(row.toObject().value(QStringLiteral("id")).toString());
                if (!mayHold || !mayHold(row.toObject())) {
                    *error = d.name() + QStringLiteral(" holds pulled records aside: ")
                        + compactJson(held.value(QStringLiteral("rows")));
                    return false;
                }
            }
            // Nothing is parked for ever, not even for a choice to come: what met another
            // device's work is listed and its row settled.
            for (const QJsonValue& row : d.till->json(QStringLiteral("parked"), &why).toArray()) {
                *error = d.name() + QStringLiteral(" keeps an outbox row parked: ") + compactJson(row.toObject());
                return false;
            }
            const QJsonArray failed = rowsOn(*d.till, QStringLiteral("SELECT record_type, record_id, COALESCE(last_error,'') "
                                                                     "FROM sync_outbox WHERE status='failed' ORDER BY id"));
            if (!failed.isEmpty()) {
                *error = d.name() + QStringLiteral(" keeps outbox rows failed: ") + compactJson(failed);
                return false;
            }
        }
        return true;
    }

    // What every role is served of the branch is the same on every device: sales, their
    // lines, returns and collections' discounts on all three, purchases where the role reads
    // them; stock; what each till holds; the conflicts list, of the documents it reads.
    bool sameEverywhere(QString* error); // threetillschecks.h

    bool differ(QString* error, const QString& what, Device& d, const QJsonValue& onOwner, const QJsonValue& onOther)
    {
        *error = what + QStringLiteral(": owner ") + compactJson(onOwner) + QLatin1Char(' ') + d.name()
            + QLatin1Char(' ') + compactJson(onOther);
        return false;
    }

    // The owner's conflict entries of the documents the device's role reads.
    static QJsonArray conflictsRead(const QJsonArray& rows, const Device& d)
    {
        QJsonArray kept;
        for (const QJsonValue& row : rows) {
            const QString type = row.toString().section(QLatin1Char('|'), 0, 0);
            if (d.readsPurchases() || !type.startsWith(QLatin1String("purchase")))
                kept.append(row);
        }
        return kept;
    }

    // Every change made on two devices apart is listed, and no meeting more than once.
    bool meetingsListed(QString* error); // threetillsmeetings.h

    QStringList openConflicts(ShopTill& d)
    {
        QString why;
        QStringList ids;
        for (const QJsonValue& row :
             d.json(QStringLiteral("figures STN"), &why).toObject().value(QStringLiteral("conflicts")).toArray())
            ids << row.toString().section(QLatin1Char('|'), 1, 1);
        return ids;
    }

    // The server's copy of every sale, purchase and return each device holds of the branch
    // states the figures that device holds (each device's, not only the owner's: a device
    // that holds a version of its own after the last sync differs from the server), and the
    // server holds no live copy of a document of the branch that the devices do not hold.
    bool serverAgrees(QString* error); // threetillschecks.h


    // ---- steps ---------------------------------------------------------------------------

    // A command whose refusal is part of the game (a sale the device does not hold yet, a
    // till that holds too little): logged, never a failure.
    QString tryOn(ShopTill& d, const QString& command);

    // A change of a document meeting its deletion made apart is a meeting of its own.
    void noteDeletionMet(Device& dev, const QString& command, const QString& answer);

    bool syncOn(Device& d, QString* error)
    {
        tryOn(*d.till, QStringLiteral("sync"));
        return checked(d, error);
    }
    bool syncOn(ShopTill& t, QString* error) { return syncOn(deviceOf(t), error); }

    // Every device synced, the first once more, so all hold the same before a change that
    // must meet no other.
    bool allHoldTheSame(QString* error);

    // A device whose role may take the step; nullptr when none may.
    Device* pick(Step s, QRandomGenerator& rng, const Device* besides = nullptr);
    // One serial unit sold on the cashier's till and on another device before either syncs.
    bool sellSerialApart(QRandomGenerator& rng, QString* error);

    // The rows of a device's books a step picks from, and what it hands on (threetillspicks.h).
    QJsonArray rowsOn(ShopTill& d, const QString& select);
    double scalarOn(ShopTill& d, const QString& select);
    QStringList anyRow(ShopTill& d, const QString& select, QRandomGenerator& rng);
    QStringList plainSale(ShopTill& d, QRandomGenerator& rng, bool withDue);
    QStringList anySale(ShopTill& d, QRandomGenerator& rng, bool withDue);
    QStringList plainPurchase(ShopTill& d, QRandomGenerator& rng, bool withDue);
    QString customer(QRandomGenerator& rng);
    QString anyUnposted(ShopTill& d, QRandomGenerator& rng);
    static bool linkedSome(const QString& answer);
    QStringList variantLine(ShopTill& d, QRandomGenerator& rng);
    static QString otherSize(const QString& size);
    QString sendToStation(const QString& sku, int qty);
    static QString pendingTransfers();
    int receivePart(ShopTill& d, const QString& number, const QString& sku, int left, QRandomGenerator& rng);
    QString anyBin(QRandomGenerator& rng);

    // Two devices changed one document apart (`both`: each change was taken where it was
    // made): it must be listed. Either reaches the server first; the first syncs again to
    // read the other's, and the third device hears of it.
    bool changedApart(bool both, const QString& record, Device& one, Device& two, QRandomGenerator& rng,
                      QString* error);

    // The owner keeps one side of the record's open meeting (his own, or the other) as soon as
    // it is listed, and every device holds the same after.
    bool chooseAtOnce(const QString& record, bool keepLocal, QString* error)
    {
        if (!allHoldTheSame(error))
            return false;
        if (!openConflicts(owner()).contains(record))
            return true;
        if (!tryOn(owner(), QStringLiteral("resolve %1 %2").arg(record, keepLocal ? QStringLiteral("local") : QStringLiteral("remote")))
                 .isEmpty())
            ++m_chosenCount;
        if (!allHoldTheSame(error))
            return false;
        if (!openConflicts(owner()).contains(record))
            m_madeApart.remove(record);
        return true;
    }

    // Two devices whose roles may delete one document each delete it before either syncs:
    // its stock and money go back once, and the second deletion is merged away (nothing is
    // listed).
    bool deletedApart(Device& dev, QRandomGenerator& rng, QString* error)
    {
        if (m_down)
            return true;
        Device* second = pick(Step::DeleteSale, rng, &dev);
        if (!second)
            return true;
        if (!allHoldTheSame(error))
            return false;
        const bool purchase = rng.bounded(3) == 0;
        const QStringList doc = purchase ? plainPurchase(*dev.till, rng, false) : plainSale(*dev.till, rng, false);
        if (doc.isEmpty())
            return true;
        const QString command = (purchase ? QStringLiteral("deletepurchase ") : QStringLiteral("deletesale ")) + doc.value(0);
        tryOn(*dev.till, command);
        tryOn(*second->till, command);
        return changedApart(false, doc.value(0), dev, *second, rng, error);
    }

    // The owner keeps a side of an open conflict; another device, not yet pulled since,
    // deletes the document again, or collects on it or takes goods of it back. A change that
    // meets the deletion the choice kept, or a deletion that meets the choice's change of the
    // document, is a meeting of its own, listed, whether the choice reaches the server first or
    // (`late`) after the other device's work.
    bool undoneAfterChoice(bool deleting, bool late, Device& dev, QRandomGenerator& rng, QString* error)
    {
        if (m_down)
            return true;
        const QStringList open = openConflicts(*dev.till);
        if (open.isEmpty())
            return true;
        const QString record = open.at(rng.bounded(int(open.size())));
        Device* other = pick(deleting ? Step::DeleteSale : Step::Collect, rng, &dev);
        if (!other)
            return true;
        ShopTill& t = *other->till;
        const auto count = [this](ShopTill& on, const QString& sql) { return scalarOn(on, sql) > 0; };
        const bool sale = count(t, QStringLiteral("SELECT COUNT(*) FROM sales WHERE sale_id='%1'").arg(record));
        const bool purchase = count(t, QStringLiteral("SELECT COUNT(*) FROM purchases WHERE purchase_id='%1'").arg(record));
        const QString written = QStringLiteral("SELECT id, updated_at, payload FROM sync_outbox WHERE record_id='%1' "
                                               "AND record_type IN ('sale','purchase') ORDER BY id").arg(record);
        const QString writtenBefore = compactJson(rowsOn(*dev.till, written));
        if (!tryOn(*dev.till, QStringLiteral("resolve %1 %2").arg(record, rng.bounded(2) ? QStringLiteral("local")
                                                                                           : QStringLiteral("remote")))
                 .isEmpty())
            ++m_chosenCount;
        // The choice may change the document that stands (a side set aside made again, an
        // overpayment given back): a deletion made apart from it meets that change.
        const bool choiceChanged = compactJson(rowsOn(*dev.till, written)) != writtenBefore;
        if (!late && !syncOn(dev, error))
            return false;
        if (!late && !openConflicts(*dev.till).contains(record))
            m_madeApart.remove(record);
        QString command;
        if (deleting && (sale || (purchase && other->readsPurchases()))) {
            command = (sale ? QStringLiteral("deletesale ") : QStringLiteral("deletepurchase ")) + record;
        } else if (!deleting && sale) {
            const QStringList line = anyRow(t,
                                            QStringLiteral("SELECT printf('%.2f', s.total-s.paid-COALESCE(s.due_discount,0)), "
                                                           "i.sku, l.qty FROM sales s JOIN sale_lines l ON l.sale_id=s.sale_id "
                                                           "JOIN items i ON i.id=l.item_id WHERE s.sale_id='%1' "
                                                           "AND i.sku IN ('P1','P2') ORDER BY l.id LIMIT 1")
                                                .arg(record),
                                            rng);
            const double due = line.value(0).toDouble();
            if (due >= 2 && rng.bounded(2))
                command = QStringLiteral("collect %1 %2").arg(record).arg(std::floor(due / 2));
            else if (!line.isEmpty())
                command = QStringLiteral("return %1 %2 1 0").arg(record, line.value(1));
        }
        bool met = false;
        if (!command.isEmpty() && !tryOn(t, command).isEmpty()) {
            const bool gone = !count(*dev.till, QStringLiteral("SELECT COUNT(*) FROM sales WHERE sale_id='%1'").arg(record))
                && !count(*dev.till, QStringLiteral("SELECT COUNT(*) FROM purchases WHERE purchase_id='%1'").arg(record));
            // A change of a document the choice took away meets its deletion; a deletion, the
            // choice's change of the document it left standing.
            met = deleting ? choiceChanged && !gone : gone;
            if (met) {
                m_madeApart.insert(record);
                ++m_meetings[record];
                ++m_apartCount;
            }
        }
        // The other device's work reaches the server before the choice.
        if (late) {
            if (!syncOn(*other, error) || !syncOn(dev, error))
                return false;
            if (!met && !openConflicts(*dev.till).contains(record))
                m_madeApart.remove(record);
        }
        for (Device& d : m_devices) {
            if (&d != &dev && !syncOn(d, error))
                return false;
        }
        return syncOn(dev, error);
    }

    // Steps that meet another device's work in ways not yet listed as conflicts (two returns
    // of one purchase's last units, made apart): taken only while every device holds the
    // same, and synced at once, while `meetApart` is false. (Two returns of one sale's line
    // and one serial unit sold twice, made apart, are listed, and drawn freely.)
    static bool meetsApartUnlisted(Step s) { return s == Step::PurchaseReturn; }

    bool step(Step s, QRandomGenerator& rng, QString* error)
    {
        Device* picked = pick(s, rng);
        if (!picked)
            return true;
        // Her window looks at her role as her device starts: while she is a cashier for a
        // few steps, hers is not restarted.
        if (m_demoted && s == Step::Restart && picked == managerDevice())
            return syncOn(*picked, error);
        if (!meetApart && meetsApartUnlisted(s)) {
            if (m_down)
                return true;
            if (!allHoldTheSame(error) || !act(s, *picked, rng, error))
                return false;
            for (Device& other : m_devices) {
                if (!syncOn(other, error))
                    return false;
            }
            return true;
        }
        return act(s, *picked, rng, error);
    }

    bool act(Step s, Device& dev, QRandomGenerator& rng, QString* error)
    {
        ShopTill& d = *dev.till;
        switch (s) {
        case Step::Sell: {
            const int qty = 1 + int(rng.bounded(6));
            const int price = 20 * (1 + int(rng.bounded(6)));
            const int paid = int(rng.bounded(qty * price / 2 + 1));
            // Where the branch keeps bins, now and then from a bin added by hand.
            if (!m_binCodes.isEmpty() && rng.bounded(3) == 0) {
                tryOn(d, QStringLiteral("sellform %1 %2 %3 %4 %5")
                             .arg(rng.bounded(3) ? QStringLiteral("P1") : QStringLiteral("P2"))
                             .arg(qty)
                             .arg(customer(rng))
                             .arg(paid)
                             .arg(anyBin(rng)));
                return true;
            }
            tryOn(d, QStringLiteral("sell %1 %2 %3 %4 %5")
                         .arg(rng.bounded(3) ? QStringLiteral("P1") : QStringLiteral("P2"))
                         .arg(qty)
                         .arg(customer(rng))
                         .arg(paid)
                         .arg(price));
            return true;
        }
        case Step::SellSerial: {
            const QString listed = tryOn(d, QStringLiteral("serials HX"));
            const QStringList units = listed.section(QLatin1Char(' '), 3).split(QLatin1Char(','), Qt::SkipEmptyParts);
            if (units.isEmpty())
                return true;
            tryOn(d, QStringLiteral("sellserial HX %1 %2").arg(customer(rng), units.at(rng.bounded(int(units.size())))));
            return true;
        }
        case Step::SellVariant:
            tryOn(d, QStringLiteral("sellvariant SHIRT-%1-BLUE %2 %3")
                         .arg(rng.bounded(2) ? QStringLiteral("M") : QStringLiteral("L"))
                         .arg(1 + int(rng.bounded(3)))
                         .arg(customer(rng)));
            return true;
        case Step::ReturnAgainstDue:
        case Step::ReturnWithRefund: {
            const QStringList sale = plainSale(d, rng, false);
            if (sale.isEmpty())
                return true;
            const double paid = sale.value(3).toDouble();
            const double price = sale.value(4).toDouble();
            // What a return may pay back: the goods' worth beyond what is owed, up to what was paid.
            const double refund = s == Step::ReturnWithRefund
                ? std::floor(std::max(0.0, std::min(price - std::max(0.0, sale.value(1).toDouble()), paid)))
                : 0.0;
            tryOn(d, QStringLiteral("return %1 %2 1 %3").arg(sale.value(0), sale.value(2)).arg(refund));
            return true;
        }
        case Step::ReturnSerial: {
            const QStringList sale =
                anyRow(d,
                       QStringLiteral("SELECT DISTINCT l.sale_id FROM sale_lines l WHERE COALESCE(l.serial_no,'')<>'' "
                                      "AND NOT EXISTS (SELECT 1 FROM sale_returns r WHERE r.sale_invoice=l.sale_id) "
                                      "ORDER BY l.sale_id"),
                       rng);
            if (!sale.isEmpty())
                tryOn(d, QStringLiteral("returnserial ") + sale.value(0));
            return true;
        }
        case Step::Collect:
        case Step::CollectWithDiscount: {
            const QStringList sale = anySale(d, rng, true);
            if (sale.isEmpty())
                return true;
            const double due = sale.value(1).toDouble();
            const double discount = s == Step::CollectWithDiscount ? std::min(5.0, std::floor(due / 4)) : 0.0;
            const double amount = std::floor((due - discount) * (1 + rng.bounded(4)) / 4);
            if (amount + discount >= 1)
                tryOn(d, QStringLiteral("collect %1 %2 %3").arg(sale.value(0)).arg(amount).arg(discount));
            return true;
        }
        case Step::CustomerPayment: {
            const QString who = customer(rng);
            const double owed =
                scalarOn(d, QStringLiteral("SELECT SUM(total-paid-COALESCE(due_discount,0)) FROM sales WHERE "
                                           "customer_id='%1' AND total-paid-COALESCE(due_discount,0)>0")
                                .arg(who));
            const double amount = std::floor(owed * 0.6);
            if (amount >= 2)
                tryOn(d, QStringLiteral("collectcustomer %1 %2 %3").arg(who).arg(amount).arg(rng.bounded(2) ? 1 : 0));
            return true;
        }
        case Step::Advance:
            tryOn(d, QStringLiteral("order P2 1 %1 %2").arg(customer(rng)).arg(100 * (1 + int(rng.bounded(5)))));
            return true;
        case Step::Purchase:
            if (!m_binCodes.isEmpty() && rng.bounded(3) == 0) {
                tryOn(d, QStringLiteral("buy %1 %2 %3")
                             .arg(rng.bounded(2) ? QStringLiteral("P1") : QStringLiteral("P2"))
                             .arg(1 + int(rng.bounded(5)))
                             .arg(anyBin(rng)));
                return true;
            }
            tryOn(d, QStringLiteral("purchase %1 %2 %3")
                         .arg(rng.bounded(2) ? QStringLiteral("P1") : QStringLiteral("P2"))
                         .arg(1 + int(rng.bounded(5)))
                         .arg(100 * int(rng.bounded(4))));
            return true;
        case Step::BuyVariant:
            tryOn(d, QStringLiteral("buyvariant SHIRT-%1-BLUE %2 %3")
                         .arg(rng.bounded(2) ? QStringLiteral("M") : QStringLiteral("L"))
                         .arg(2 + int(rng.bounded(4)))
                         .arg(rng.bounded(2) ? 48 : 0));
            return true;
        case Step::BuySerials: {
            QStringList units;
            for (int i = 0; i < 2; ++i)
                units << nextSerial();
            tryOn(d, QStringLiteral("buyserials HX ") + units.join(QLatin1Char(',')));
            return true;
        }
        case Step::PurchaseReturn: {
            const QStringList purchase = plainPurchase(d, rng, false);
            if (purchase.isEmpty())
                return true;
            const double paid = purchase.value(3).toDouble();
            const double refund = rng.bounded(2)
                ? std::floor(std::max(0.0, std::min({paid, 300.0, purchase.value(5).toDouble()
                                                                   - std::max(0.0, purchase.value(1).toDouble())})))
                : 0.0;
            tryOn(d, QStringLiteral("purchasereturn %1 %2 1 %3").arg(purchase.value(0), purchase.value(2)).arg(refund));
            return true;
        }
        case Step::PaySupplier: {
            const QStringList purchase = plainPurchase(d, rng, true);
            if (purchase.isEmpty())
                return true;
            const double due = purchase.value(1).toDouble();
            const double discount = rng.bounded(2) ? std::min(20.0, std::floor(due / 5)) : 0.0;
            const double amount = std::floor((due - discount) * (1 + rng.bounded(3)) / 3);
            if (amount + discount >= 1)
                tryOn(d, QStringLiteral("paysupplier %1 %2 %3").arg(purchase.value(0)).arg(amount).arg(discount));
            return true;
        }
        case Step::EditSale:
        case Step::DeleteSale:
        case Step::EditPurchase:
        case Step::DeletePurchase: {
            // Every device holds the same before one of them changes a document.
            if (m_down)
                return true;
            if (!allHoldTheSame(error))
                return false;
            const bool sale = s == Step::EditSale || s == Step::DeleteSale;
            const QStringList doc = sale ? plainSale(d, rng, false) : plainPurchase(d, rng, false);
            if (doc.isEmpty())
                return true;
            if (s == Step::DeleteSale)
                tryOn(d, QStringLiteral("deletesale ") + doc.value(0));
            else if (s == Step::DeletePurchase)
                tryOn(d, QStringLiteral("deletepurchase ") + doc.value(0));
            else if (sale)
                tryOn(d, QStringLiteral("editsale %1 %2 %3")
                             .arg(doc.value(0))
                             .arg(doc.value(5).toDouble() + 1)
                             .arg(doc.value(3).toDouble() + double(rng.bounded(3)) * 10));
            else
                tryOn(d, QStringLiteral("editpurchase %1 %2").arg(doc.value(0)).arg(doc.value(4).toDouble() + 1));
            for (Device& other : m_devices) {
                if (!syncOn(other, error))
                    return false;
            }
            return true;
        }
        case Step::EditApart: {
            // Two devices edit one document before either syncs: the first to sync wins the
            // server, the other's edit is listed with both versions. A purchase between the
            // two roles that may edit one.
            if (m_down)
                return true;
            Device* second = pick(s, rng, &dev);
            if (!second)
                return true;
            if (!allHoldTheSame(error))
                return false;
            const bool purchase = dev.readsPurchases() && second->readsPurchases() && rng.bounded(3) == 0;
            ShopTill& other = *second->till;
            bool first = false;
            bool next = false;
            QString record;
            if (purchase) {
                const QStringList doc = plainPurchase(d, rng, false);
                if (doc.isEmpty())
                    return true;
                record = doc.value(0);
                const double qty = doc.value(4).toDouble();
                first = !tryOn(d, QStringLiteral("editpurchase %1 %2").arg(record).arg(qty + 1)).isEmpty();
                next = !tryOn(other, QStringLiteral("editpurchase %1 %2").arg(record).arg(qty + 2)).isEmpty();
            } else {
                const QStringList doc = plainSale(d, rng, false);
                if (doc.isEmpty())
                    return true;
                record = doc.value(0);
                const double qty = doc.value(5).toDouble();
                const double paid = doc.value(3).toDouble();
                first = !tryOn(d, QStringLiteral("editsale %1 %2 %3").arg(record).arg(qty + 1).arg(paid)).isEmpty();
                next = !tryOn(other, QStringLiteral("editsale %1 %2 %3")
                                         .arg(record)
                                         .arg(qty + 2)
                                         .arg(paid + double(rng.bounded(3)) * 10))
                            .isEmpty();
            }
            return changedApart(first && next, record, dev, *second, rng, error);
        }
        case Step::EditAgainstDelete:
        case Step::DeleteAgainstCollection:
        case Step::DeleteAgainstReturn:
        case Step::DeleteAgainstExchange:
        case Step::DeleteAgainstLink: {
            // One device edits a document (collects on it, takes goods of it back, exchanges
            // a size of it, links its part paid into no account) while the server is out of
            // its reach; another, whose role may, deletes it. Either reaches the server first.
            if (m_down)
                return true;
            Device* deleting = pick(Step::DeleteSale, rng, &dev);
            if (!deleting)
                return true;
            if (!allHoldTheSame(error))
                return false;
            bool purchase = s == Step::EditAgainstDelete && dev.readsPurchases() && rng.bounded(3) == 0;
            QString record;
            QString change;
            if (s == Step::DeleteAgainstLink) {
                record = anyUnposted(d, rng);
                purchase = !record.isEmpty()
                    && scalarOn(d, QStringLiteral("SELECT COUNT(*) FROM purchases WHERE purchase_id='%1'").arg(record)) > 0;
                if (record.isEmpty() || (purchase && !deleting->readsPurchases()))
                    return true;
                change = QStringLiteral("link ") + record;
            } else if (s == Step::DeleteAgainstExchange) {
                const QStringList line = variantLine(d, rng);
                if (line.isEmpty())
                    return true;
                record = line.value(0);
                change = QStringLiteral("exchange %1 %2").arg(record, otherSize(line.value(1)));
            } else {
                const QStringList doc = purchase ? plainPurchase(d, rng, false)
                                                 : (s == Step::DeleteAgainstCollection ? anySale(d, rng, true)
                                                                                       : plainSale(d, rng, false));
                if (doc.isEmpty())
                    return true;
                record = doc.value(0);
                if (s == Step::DeleteAgainstCollection) {
                    const double amount = std::floor(doc.value(1).toDouble() / 2);
                    if (amount < 1)
                        return true;
                    change = QStringLiteral("collect %1 %2").arg(record).arg(amount);
                } else if (s == Step::DeleteAgainstReturn) {
                    const double price = doc.value(4).toDouble();
                    const double refund = rng.bounded(2)
                        ? std::floor(std::max(0.0, std::min(doc.value(3).toDouble(),
                                                            price - std::max(0.0, doc.value(1).toDouble()))))
                        : 0.0;
                    change = QStringLiteral("return %1 %2 1 %3").arg(record, doc.value(2)).arg(refund);
                } else if (purchase) {
                    change = QStringLiteral("editpurchase %1 %2").arg(record).arg(doc.value(4).toDouble() + 1);
                } else {
                    change = QStringLiteral("editsale %1 %2 %3").arg(record).arg(doc.value(5).toDouble() + 1).arg(doc.value(3));
                }
            }
            m_standin.addFault({{QStringLiteral("kind"), QStringLiteral("drop")}, {QStringLiteral("times"), -1}});
            const QString answer = tryOn(d, change);
            const bool changed = s == Step::DeleteAgainstLink ? linkedSome(answer) : !answer.isEmpty();
            tryOn(d, QStringLiteral("sync"));
            m_standin.clearFaults();
            const bool deleted = !tryOn(*deleting->till, (purchase ? QStringLiteral("deletepurchase ")
                                                                   : QStringLiteral("deletesale ")) + record)
                                      .isEmpty();
            return changedApart(changed && deleted, record, dev, *deleting, rng, error);
        }
        case Step::SellNoAccount: {
            // The invoice form's payment with no account chosen: paid, in no account yet.
            const int qty = 1 + int(rng.bounded(4));
            const int price = 20 * (1 + int(rng.bounded(6)));
            const int paid = 1 + int(rng.bounded(qty * price / 2));
            tryOn(d, QStringLiteral("sellnoaccount %1 %2 %3 %4 %5")
                         .arg(rng.bounded(3) ? QStringLiteral("P1") : QStringLiteral("P2"))
                         .arg(qty)
                         .arg(customer(rng))
                         .arg(paid)
                         .arg(price));
            return true;
        }
        case Step::Link: {
            // The payment account report's Link Account, into the till or the branch's bank.
            const QString record = anyUnposted(d, rng);
            if (!record.isEmpty())
                tryOn(d, QStringLiteral("link ") + record + (rng.bounded(3) ? QString() : QStringLiteral(" Station_Bank")));
            return true;
        }
        case Step::LinkApart: {
            // One part paid into no account linked on two devices before either syncs: into
            // one account the second link is merged away; into two, the link the server took
            // first stands and the other is listed.
            if (m_down)
                return true;
            Device* second = pick(s, rng, &dev);
            if (!second)
                return true;
            if (!allHoldTheSame(error))
                return false;
            const QString record = anyUnposted(d, rng);
            if (record.isEmpty())
                return true;
            const bool twoAccounts = rng.bounded(2);
            const bool first = linkedSome(tryOn(d, QStringLiteral("link ") + record));
            const bool next = linkedSome(
                tryOn(*second->till, QStringLiteral("link ") + record + (twoAccounts ? QStringLiteral(" Station_Bank") : QString())));
            return changedApart(twoAccounts && first && next, record, dev, *second, rng, error);
        }
        case Step::SellSerialApart:
            return sellSerialApart(rng, error);
        case Step::Exchange: {
            // The size exchange dialog: one unit of a size and colour sold taken back for the other size.
            const QStringList line = variantLine(d, rng);
            if (!line.isEmpty())
                tryOn(d, QStringLiteral("exchange %1 %2").arg(line.value(0), otherSize(line.value(1))));
            return true;
        }
        case Step::ExchangeApart: {
            // The same line exchanged on two devices before either syncs: its last unit
            // exchanged twice is a meeting (the exchange refused is taken back whole); with
            // more left, both stand.
            if (m_down)
                return true;
            Device* second = pick(s, rng, &dev);
            if (!second)
                return true;
            if (!allHoldTheSame(error))
                return false;
            const QStringList line = variantLine(d, rng);
            if (line.isEmpty())
                return true;
            const QString change = QStringLiteral("exchange %1 %2").arg(line.value(0), otherSize(line.value(1)));
            const bool first = !tryOn(d, change).isEmpty();
            const bool next = !tryOn(*second->till, change).isEmpty();
            const bool met = first && next && line.value(2).toDouble() < 1.5;
            if (!changedApart(met, line.value(0), dev, *second, rng, error))
                return false;
            // Half the exchanges met have a side kept at once by the owner, either side: every
            // device then holds one whole exchange, its return, its new sale and what it
            // carried. The coin is the exchange's own, so the rest of the day is drawn alike.
            quint32 named = 2166136261u;
            for (const QChar c : line.value(0))
                named = (named ^ c.unicode()) * 16777619u;
            QRandomGenerator coin(m_seed ^ named);
            if (!met || coin.bounded(2) == 0)
                return true;
            return chooseAtOnce(line.value(0), coin.bounded(2) == 1, error);
        }
        case Step::Transfer: {
            // The owner sends goods from the main branch to the station; a device of the
            // station receives what is left of a transfer on its way: all of it, a part, some
            // damaged or short.
            const QString sku = rng.bounded(2) ? QStringLiteral("P1") : QStringLiteral("P2");
            sendToStation(sku, 1 + int(rng.bounded(3)));
            Device* receiver = managerDevice() && rng.bounded(2) ? managerDevice() : &m_devices.front();
            if (receiver != &m_devices.front() && (!syncOn(owner(), error) || !syncOn(*receiver, error)))
                return false;
            const QStringList pending = anyRow(*receiver->till, pendingTransfers(), rng);
            if (!pending.isEmpty())
                receivePart(*receiver->till, pending.value(0), pending.value(1), pending.value(2).toInt(), rng);
            return true;
        }
        case Step::ReceiveApart: {
            // A transfer on its way received on the owner's device, in the station's view,
            // and on the station manager's before either syncs: where the two receipts
            // together count more than was sent, one meeting, listed on every device of the
            // branch; two that fit both stand (the goods came in two parts).
            if (m_down)
                return true;
            Device* other = managerDevice();
            if (!other)
                return true;
            const QString sku = rng.bounded(2) ? QStringLiteral("P1") : QStringLiteral("P2");
            const int qty = 1 + int(rng.bounded(3));
            const QString number = sendToStation(sku, qty);
            if (number.isEmpty())
                return true;
            if (!allHoldTheSame(error))
                return false;
            const int first = receivePart(owner(), number, sku, qty, rng);
            const int next = receivePart(*other->till, number, sku, qty, rng);
            return changedApart(first > 0 && next > 0 && first + next > qty, number, dev, *other, rng, error);
        }
        case Step::Backup: {
            // Backup Now, kept for a restore later in the run: taken while the device lists
            // no meeting (a meeting listed, or closed, after the backup is not in it).
            if (!openConflicts(d).isEmpty())
                return true;
            const QString path = tryOn(d, QStringLiteral("backup")).section(QLatin1Char(' '), 2);
            if (!path.isEmpty())
                m_backups.insert(&d, path);
            return true;
        }
        case Step::Restore: {
            // The device's data put back to its older backup while no meeting is open on any
            // device; before cloud sync is resumed a new customer, a new product and
            // documents of them are made there. What it did since the backup it sent first.
            if (m_down || !m_backups.contains(&d))
                return true;
            for (Device& other : m_devices) {
                if (!openConflicts(*other.till).isEmpty())
                    return true;
            }
            if (!syncOn(dev, error))
                return false;
            if (tryOn(d, QStringLiteral("restorebackup ") + m_backups.value(&d)).isEmpty())
                return true;
            m_log << d.name + QStringLiteral(" restored its backup");
            const int n = ++m_newRecords;
            const QString buyer = tryOn(d, QStringLiteral("newcustomer Buyer_%1").arg(n)).section(QLatin1Char(' '), 2, 2);
            const QString product = tryOn(d, QStringLiteral("newproduct Item_%1 5 100").arg(n)).section(QLatin1Char(' '), 2, 2);
            if (!buyer.isEmpty() && !product.isEmpty())
                tryOn(d, QStringLiteral("sell %1 %2 %3 %4").arg(product).arg(1 + int(rng.bounded(3))).arg(buyer).arg(rng.bounded(2) ? 100 : 0));
            if (!buyer.isEmpty())
                tryOn(d, QStringLiteral("sell P1 1 %1 0").arg(buyer));
            if (!product.isEmpty() && dev.readsPurchases())
                tryOn(d, QStringLiteral("purchase %1 2 0").arg(product));
            tryOn(d, QStringLiteral("resume"));
            return syncOn(dev, error);
        }
        case Step::AddBin: {
            // A bin added by hand, and goods bought into it, where the branch keeps bins.
            if (!m_bins)
                return syncOn(dev, error);
            const QString code = QStringLiteral("STN-B%1").arg(1 + int(rng.bounded(4)));
            if (!tryOn(d, QStringLiteral("bin ") + code).isEmpty()) {
                if (!m_binCodes.contains(code))
                    m_binCodes << code;
                if (dev.readsPurchases())
                    tryOn(d, QStringLiteral("buy %1 %2 %3").arg(rng.bounded(2) ? QStringLiteral("P1") : QStringLiteral("P2")).arg(2 + int(rng.bounded(3))).arg(code));
            }
            return true;
        }
        case Step::Choose: {
            // The owner keeps one side of an open conflict; the choice reaches every device.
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
            if (!allHoldTheSame(error))
                return false;
            if (!openConflicts(d).contains(record))
                m_madeApart.remove(record);
            return true;
        }
        case Step::DeleteApart:
            return deletedApart(dev, rng, error);
        case Step::DeleteAfterChoice:
        case Step::ChangeAfterChoice:
            return undoneAfterChoice(s == Step::DeleteAfterChoice, false, dev, rng, error);
        case Step::DeleteBeforeChoiceArrives:
        case Step::ChangeBeforeChoiceArrives:
            return undoneAfterChoice(s == Step::DeleteBeforeChoiceArrives, true, dev, rng, error);
        case Step::PushOrPull:
            return pushOrPull(dev, rng, error);
        case Step::EditThenDelete:
            return editThenDelete(dev, rng, error);
        case Step::PurchaseReturnAgainstDelete:
            return purchaseReturnAgainstDelete(dev, rng, error);
        case Step::RestoreBeforeDeletionSent:
            return restoreBeforeDeletionSent(dev, rng, error);
        case Step::CutPushes: {
            // Every push page of the next syncs kept by the server after its first records,
            // its answer lost: each page is sent again, and ends as it would have uncut.
            if (m_down)
                return true;
            const QString business = owner().ask(QStringLiteral("business")).section(QLatin1Char(' '), 2, 2);
            const int pages = 1 + int(rng.bounded(3));
            const int after = 1 + int(rng.bounded(2));
            m_standin.addFault({{QStringLiteral("kind"), QStringLiteral("drop_after")},
                                {QStringLiteral("after"), after},
                                {QStringLiteral("times"), pages},
                                {QStringLiteral("method"), QStringLiteral("POST")},
                                {QStringLiteral("path"), QStringLiteral("/v1/businesses/%1/sync/push").arg(business)}});
            m_log << QStringLiteral("fault: the next %1 push pages kept after %2 records, their answers lost")
                         .arg(pages)
                         .arg(after);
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
        case Step::Fault: {
            // One fault, met by the next request it fits: a page of the push kept by the
            // server whose answer is lost, a pull answered with an error or cut off.
            if (m_down)
                return true;
            const QString business = owner().ask(QStringLiteral("business")).section(QLatin1Char(' '), 2, 2);
            const QString push = QStringLiteral("/v1/businesses/%1/sync/push").arg(business);
            const QString pull = QStringLiteral("/v1/businesses/%1/sync/pull*").arg(business);
            switch (rng.bounded(4)) {
            case 0:
                m_standin.addFault({{QStringLiteral("kind"), QStringLiteral("drop_after")}, {QStringLiteral("after"), 1},
                                    {QStringLiteral("method"), QStringLiteral("POST")}, {QStringLiteral("path"), push}});
                m_log << QStringLiteral("fault: the next push page kept after its first record, its answer lost");
                break;
            case 1:
                m_standin.addFault({{QStringLiteral("kind"), QStringLiteral("drop")},
                                    {QStringLiteral("method"), QStringLiteral("POST")}, {QStringLiteral("path"), push}});
                m_log << QStringLiteral("fault: the next push page cut off");
                break;
            case 2:
                m_standin.addFault({{QStringLiteral("kind"), QStringLiteral("respond")}, {QStringLiteral("status"), 503},
                                    {QStringLiteral("method"), QStringLiteral("GET")}, {QStringLiteral("path"), pull}});
                m_log << QStringLiteral("fault: the next pull answered 503");
                break;
            default:
                m_standin.addFault({{QStringLiteral("kind"), QStringLiteral("drop")},
                                    {QStringLiteral("method"), QStringLiteral("GET")}, {QStringLiteral("path"), pull}});
                m_log << QStringLiteral("fault: the next pull cut off");
                break;
            }
            return syncOn(dev, error);
        }
        case Step::AddBranch:
            return addBranchMidDay(rng, error);
        case Step::Restart: {
            d.stop();
            QString why;
            if (!d.start(&why) || d.ask(QStringLiteral("restore"), &why).isEmpty()) {
                *error = d.name + QStringLiteral(" restart: ") + why;
                return false;
            }
            m_log << d.name + QStringLiteral(" restarted");
            return checked(dev, error);
        }
        case Step::ExchangeAgainDeleted:
            return exchangeAgainDeleted(dev, rng, error);
        case Step::PaymentAgainstDelete:
            return paymentAgainstDelete(dev, rng, error);
        case Step::Sync:
        case Step::Count:
            return syncOn(dev, error);
        }
        return true;
    }

    CloudStandin m_standin;
    QTemporaryDir m_folders;
    std::vector<Device> m_devices;
    QStringList m_log;
    QSet<QString> m_madeApart;     // documents changed on two devices apart, whose conflict is open
    QSet<QString> m_heldAside;     // records a device holds aside with its reason, at the last check
    QHash<QString, int> m_meetings; // meetings of two devices per document, since the devices were set up
    struct Deletion
    {
        const Device* by = nullptr;
        quint64 sentAt = 0;            // when its device's sync sent it (0: not yet)
        QSet<const Device*> metBy;     // devices whose change met it
    };
    QHash<QString, Deletion> m_deletions;   // the last deletion of each document by a delete step
    QHash<const Device*, quint64> m_pulledAt; // when each device last synced whole
    quint64 m_clock = 0;
    int m_apartCount = 0;
    int m_chosenCount = 0;
    int m_serials = 0;
    int m_mostPushes = 0;
    int m_mostPulls = 0;
    int m_syncs = 0;
    qint64 m_pushRequests = 0;
    qint64 m_pullRequests = 0;
    int m_tillsDiffer = 0;
    QString m_firstTills;
    bool m_down = false;
    int m_deviceCount = 3;
    int m_sheets = 0;
    int m_sheetsNotShown = 0;
    int m_sheetsNamed = 0;
    int m_newRecords = 0;
    int m_sheetsDiffer = 0;
    bool m_sheetDifferedToday = false;
    QString m_firstSheet;
    QStringList m_sheetDays;
    quint32 m_seed = 0;
    QString m_lastStep;
    QHash<const ShopTill*, QString> m_backups; // each device's backup taken earlier
    bool m_bins = false;   // the branch keeps its stock in bins
    bool m_demoted = false; // the manager is a cashier on the server, her device not knowing
    QString m_managerRole;  // her role before
    int m_rolesBack = 0;
    QStringList m_binCodes; // the bins added by hand
    int m_branchesAdded = 0;

    bool addBranchMidDay(QRandomGenerator& rng, QString* error); // threetillsbranch.h
    // Work made on an older copy of a document (threetillsversions.h).
    bool pushOrPull(Device& dev, QRandomGenerator& rng, QString* error);
    bool editThenDelete(Device& dev, QRandomGenerator& rng, QString* error);
    bool purchaseReturnAgainstDelete(Device& dev, QRandomGenerator& rng, QString* error);
    bool restoreBeforeDeletionSent(Device& dev, QRandomGenerator& rng, QString* error);
    Device* deletingApart(Device& dev, QRandomGenerator& rng, QString* error); // threetillsdeletions.h
    bool exchangeAgainDeleted(Device& dev, QRandomGenerator& rng, QString* error);
    bool paymentAgainstDelete(Device& dev, QRandomGenerator& rng, QString* error);
};

} // namespace ThreeTills
#include "threetillsbranch.h"
#include "threetillschecks.h"
#include "threetillspicks.h"
#include "threetillsmeetings.h"
#include "threetillsdeletions.h"
#include "threetillsversions.h"
