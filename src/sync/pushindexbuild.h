#pragma once

#include "data/backgroundfilerun.h"

#include <QStringList>

// Makes the push's indexes (SyncManager::ensurePushIndexes) on a file that lacks them and
// holds too many outbox rows or stock movements to make them at once: an upgraded file of
// a large shop. It runs on a thread of its own, on its own connection, one index to a
// statement (each its own transaction: a program stopped half-way leaves the indexes made
// so far, and the next start makes the rest). A statement that finds a write of the
// interface waiting for the file gives way to it and is begun again a moment later. The
// push waits until the run is done.
//
// Start-up holds the run until the main window is on screen.
class PushIndexBuild : public BackgroundFileRun
{
    Q_OBJECT

public:
    static PushIndexBuild& instance();

    // The files with fewer outbox rows and fewer stock movements than this have their
    // indexes made at once, on the caller's connection.
    static constexpr int kMadeAtOnceBelow = 20000;
    static int madeAtOnceBelow();

    // Starts a run that makes these indexes (each "CREATE INDEX IF NOT EXISTS ..."), after
    // the hold and after the opening under way.
    void request(const QStringList& statements);

    // Tests: the row count below which the indexes are made at once (kMadeAtOnceBelow
    // when negative), and a look after every index a run has made (the indexes so far),
    // where false ends the run there, as a program killed at that point would.
    static void setMadeAtOnceBelow(int rows);
    static void setIndexWatch(std::function<bool(qint64 indexes)> watch);

private:
    PushIndexBuild();
    Work work() override;
    void resetTests() override;

    QStringList m_statements;
};
