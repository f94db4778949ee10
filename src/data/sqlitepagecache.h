#pragma once

// SQLite's page cache, with one cost taken off every commit.
//
// At the end of each write transaction SQLite drops cached pages beyond the end of the
// file. Its default cache decides whether any could be there from the largest page
// number it has ever held, and a b-tree split parks a page for a moment at the number
// just past the first gigabyte. Below a gigabyte that stale mark makes nearly every
// commit walk the whole cache (64 MiB, 16,384 pages) looking for pages that are not
// there: about half a millisecond per sale on a shop-sized file.
//
// The cache installed here hands every call to SQLite's own cache and keeps a mark of its
// own: the largest page number fetched, plus the numbers pages were moved to above it
// until they move away again. When nothing can lie at or beyond the cut, the drop is
// skipped; otherwise SQLite's cache does it exactly as before.
namespace SqlitePageCache {

// Installs the cache for every connection opened afterwards. It has to run before SQLite
// starts up, so the data layer calls it ahead of its first open; once SQLite is running it
// changes nothing and returns false.
bool install();

// Whether connections use it.
bool installed();

// What the caches of this process did since start-up: drops asked for, drops handed on to
// SQLite's cache, and pages parked above the highest page fetched.
struct Counts
{
    long long dropsAsked = 0;
    long long dropsDone = 0;
    long long parkedAbove = 0;
};
Counts counts();

} // namespace SqlitePageCache
