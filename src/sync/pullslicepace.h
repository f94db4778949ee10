#pragma once

#include <QHash>
#include <QString>

// How many records of a type a slice of a pulled page holds. The types differ some fifty
// times in cost (a category against a sale with its lines and stock), and a file's size and
// the machine's load change a type's cost as the pull goes on: each type keeps the time its
// records took so far in this run, and a slice takes as many as fit in the time it may take.
// A type not met yet starts at `first`, small, since nothing is known of its cost yet (on a
// large file whose pages are still on disk the first sales cost several milliseconds each);
// a type's slices at most double from one to the next. A size is one of the lengths the
// pulled rows' statements are kept for (PulledRows::keptLength: 4, 6, 8, 12, 16, 24 ...), so
// that a slice of new records goes in with one statement of each table, prepared once.
class PullSlicePace
{
public:
    // The time one slice may hold the window, and the fewest and most records a slice holds.
    static constexpr double kBudgetMs = 30;
    static constexpr qsizetype kLeast = 4;
    static constexpr qsizetype kMost = 384;

    explicit PullSlicePace(qsizetype first);

    // Records the next slice of `type` holds at most.
    qsizetype size(const QString& type) const;
    // A slice of `records` records of `type` was applied, in `nsecs`.
    void took(const QString& type, qsizetype records, qint64 nsecs);

private:
    struct Pace
    {
        double msPerRecord = 0;
        qsizetype last = 0;
    };
    qsizetype m_first;
    QHash<QString, Pace> m_types;
};
