#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QVariantMap>

#include <optional>

// What the server leaves out of the user's pulls from the business API: every record type
// and part of the books the role may not read (core/recordrights.h), and the branches not
// given to the user. Its feed moves on over what it leaves out, so a device whose user comes
// to read more (a kitchen user made a manager, a cashier given another branch) reads the feed
// again from its start once.
//
// What the feed was read under is kept with the cursor: a scope that reads less is kept at
// once (the feed moves on over the rest from there), one that reads more only once the feed
// was read again to its end (a page that fails, or a program closed meanwhile, leaves the
// re-read to do). The server says with each page what it served it under; the user's rights
// as this device last heard of them count only where it never said so: the owner may change
// her role, and change it back, between two of her window's looks.
//
// Records the device already holds of what the user may no longer read (a cashier's copy of
// the purchases pulled while she was a manager) are kept: nothing is deleted, since her own
// documents may name them (a sale's account, its customer's payments), the pages she may no
// longer open do not show them, and the server no longer sends their changes. They are not
// sent back either: a pulled copy is never queued, and she may not change them.
namespace PullReadScope {

// What a user's pulls leave out, as kept: the types and parts of the books ("part:<name>")
// not read, and the branches given ("*": every one, "-": none).
struct Scope
{
    QString unreadable;
    QString branches;

    bool operator==(const Scope&) const = default;
};

// As this device counts the signed-in user's rights; none while no role is loaded.
std::optional<Scope> ofThisDevice();
// As the server said it served a page (its "served_as"); none when it said nothing of it.
std::optional<Scope> ofServer(const QVariantMap& servedAs);

// One pull run's reading of the feed of `business`. The scope the user's rights give as this
// device last heard of them, and the one the server last said it served, are each kept apart:
// either reading more than before reads the feed again from its start, once.
class Reading
{
public:
    Reading(QSqlDatabase db, const QString& business);

    // Before the first page: whether the user reads more now, as this device counts it, than
    // when the feed was last read to its end.
    bool widenedHere();
    // A page asked for after `askedFrom`, served under `servedAs`: whether that reads more
    // than the server served the feed under before; the run then reads the feed again from its
    // start, and the page is not applied.
    bool servedMore(const QVariantMap& servedAs, qint64 askedFrom);
    // The feed was read to its end: what it was read under is kept.
    void completed();

private:
    struct Track
    {
        const char* scopeKey;
        const char* branchesKey;
        std::optional<Scope> kept; // none before anything was kept
        std::optional<Scope> now;  // what this run reads under, kept once it is done
    };
    // Whether `now` reads more than what the track's feed was read under; what reads less is
    // kept at once (the feed moves on over the rest from here).
    bool weigh(Track& track, const Scope& now);
    void keep(Track& track, const Scope& now);

    QSqlDatabase m_db;
    QString m_business;
    Track m_here;
    Track m_served;
};

} // namespace PullReadScope
