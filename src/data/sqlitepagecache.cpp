#include "data/sqlitepagecache.h"

#include <sqlite3.h>

#include <atomic>
#include <map>
#include <mutex>

namespace SqlitePageCache {

namespace {

sqlite3_pcache_methods2 g_inner{};
std::atomic<bool> g_installed{false};
std::atomic<long long> g_dropsAsked{0};
std::atomic<long long> g_dropsDone{0};
std::atomic<long long> g_parkedAbove{0};

// One cache of one connection. SQLite calls a cache's methods under that connection's
// mutex, so its fields need no lock of their own.
struct Cache
{
    sqlite3_pcache* inner = nullptr;
    // No page lies above this number except those listed in `movedAbove`.
    unsigned maxFetched = 0;
    // Pages moved to a number above `maxFetched`, by that number.
    std::map<unsigned, int> movedAbove;

    bool mayHoldFrom(unsigned limit) const
    {
        return limit <= maxFetched || (!movedAbove.empty() && limit <= movedAbove.rbegin()->first);
    }
};

Cache* self(sqlite3_pcache* p)
{
    return reinterpret_cast<Cache*>(p);
}

int xInit(void* arg)
{
    return g_inner.xInit ? g_inner.xInit(arg) : SQLITE_OK;
}

void xShutdown(void* arg)
{
    if (g_inner.xShutdown)
        g_inner.xShutdown(arg);
}

sqlite3_pcache* xCreate(int pageSize, int extra, int purgeable)
{
    auto* cache = new (std::nothrow) Cache;
    if (!cache)
        return nullptr;
    cache->inner = g_inner.xCreate(pageSize, extra, purgeable);
    if (!cache->inner) {
        delete cache;
        return nullptr;
    }
    return reinterpret_cast<sqlite3_pcache*>(cache);
}

void xCachesize(sqlite3_pcache* p, int pages)
{
    g_inner.xCachesize(self(p)->inner, pages);
}

int xPagecount(sqlite3_pcache* p)
{
    return g_inner.xPagecount(self(p)->inner);
}

sqlite3_pcache_page* xFetch(sqlite3_pcache* p, unsigned key, int create)
{
    Cache* cache = self(p);
    sqlite3_pcache_page* page = g_inner.xFetch(cache->inner, key, create);
    if (page && key > cache->maxFetched)
        cache->maxFetched = key;
    return page;
}

void xUnpin(sqlite3_pcache* p, sqlite3_pcache_page* page, int discard)
{
    g_inner.xUnpin(self(p)->inner, page, discard);
}

void xRekey(sqlite3_pcache* p, sqlite3_pcache_page* page, unsigned oldKey, unsigned newKey)
{
    Cache* cache = self(p);
    g_inner.xRekey(cache->inner, page, oldKey, newKey);
    const auto old = cache->movedAbove.find(oldKey);
    if (old != cache->movedAbove.end() && --old->second <= 0)
        cache->movedAbove.erase(old);
    if (newKey > cache->maxFetched) {
        ++cache->movedAbove[newKey];
        g_parkedAbove.fetch_add(1, std::memory_order_relaxed);
    }
}

void xTruncate(sqlite3_pcache* p, unsigned limit)
{
    Cache* cache = self(p);
    g_dropsAsked.fetch_add(1, std::memory_order_relaxed);
    if (!cache->mayHoldFrom(limit))
        return;
    g_dropsDone.fetch_add(1, std::memory_order_relaxed);
    g_inner.xTruncate(cache->inner, limit);
    if (limit == 0) {
        cache->maxFetched = 0;
        cache->movedAbove.clear();
        return;
    }
    if (cache->maxFetched >= limit)
        cache->maxFetched = limit - 1;
    cache->movedAbove.erase(cache->movedAbove.lower_bound(limit), cache->movedAbove.end());
}

void xDestroy(sqlite3_pcache* p)
{
    Cache* cache = self(p);
    g_inner.xDestroy(cache->inner);
    delete cache;
}

void xShrink(sqlite3_pcache* p)
{
    if (g_inner.xShrink)
        g_inner.xShrink(self(p)->inner);
}

} // namespace

bool install()
{
    static std::mutex lock;
    const std::lock_guard<std::mutex> guard(lock);
    if (g_installed.load())
        return true;
    // Without its memory statistics (which nothing here reads) SQLite takes no lock of the
    // whole process for each allocation: while the background connections (the search
    // backlog, the rebuilds, the upload's reader and its acknowledgements) worked, the
    // interface thread's statements queued for that one lock. Refused, as the calls below
    // are, once SQLite has started.
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    sqlite3_pcache_methods2 inner{};
    // Both calls are refused once SQLite has started; then its own cache stays.
    if (sqlite3_config(SQLITE_CONFIG_GETPCACHE2, &inner) != SQLITE_OK || inner.iVersion < 1 || !inner.xCreate)
        return false;
    g_inner = inner;
    sqlite3_pcache_methods2 outer{};
    outer.iVersion = 1;
    outer.pArg = inner.pArg;
    outer.xInit = xInit;
    outer.xShutdown = xShutdown;
    outer.xCreate = xCreate;
    outer.xCachesize = xCachesize;
    outer.xPagecount = xPagecount;
    outer.xFetch = xFetch;
    outer.xUnpin = xUnpin;
    outer.xRekey = xRekey;
    outer.xTruncate = xTruncate;
    outer.xDestroy = xDestroy;
    outer.xShrink = xShrink;
    if (sqlite3_config(SQLITE_CONFIG_PCACHE2, &outer) != SQLITE_OK)
        return false;
    g_installed.store(true);
    return true;
}

bool installed()
{
    return g_installed.load();
}

Counts counts()
{
    return {g_dropsAsked.load(), g_dropsDone.load(), g_parkedAbove.load()};
}

} // namespace SqlitePageCache
