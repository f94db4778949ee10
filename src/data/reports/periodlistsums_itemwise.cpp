#include "data/reports/periodlistsums.h"

#include "data/reports/periodlistsums_parts.h"

#include "data/postingreads.h"
#include "data/reports/keptsumsql.h"
#include "data/reports/medicinestocklosses.h"
#include "data/reports/reportreads.h"

#include <QHash>
#include <QSqlQuery>
#include <QVariantList>
#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

// The item-wise sale of a period.
namespace PeriodListSums {

using namespace Parts;

namespace {

// A read run through SQLite itself, each column taken as the type it holds: a kept year
// is tens of thousands of rows, and a value object made per cell costs more than the read.
class ItemWiseStatement
{
public:
    ItemWiseStatement(sqlite3* connection, const QString& sql, const QVariantList& binds)
    {
        const QByteArray text = sql.toUtf8();
        if (sqlite3_prepare_v2(connection, text.constData(), int(text.size()), &m_st, nullptr) != SQLITE_OK) {
            sqlite3_finalize(m_st);
            m_st = nullptr;
            return;
        }
        for (int i = 0; i < binds.size(); ++i) {
            const QVariant& v = binds.at(i);
            int rc = SQLITE_OK;
            switch (v.typeId()) {
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::LongLong:
            case QMetaType::Bool:
                rc = sqlite3_bind_int64(m_st, i + 1, v.toLongLong());
                break;
            case QMetaType::Double:
                rc = sqlite3_bind_double(m_st, i + 1, v.toDouble());
                break;
            default: {
                const QString s = v.toString();
                if (!v.isValid() || s.isNull()) {
                    rc = sqlite3_bind_null(m_st, i + 1);
                } else {
                    const QByteArray utf8 = s.toUtf8();
                    rc = sqlite3_bind_text(m_st, i + 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
                }
            }
            }
            if (rc != SQLITE_OK) {
                sqlite3_finalize(m_st);
                m_st = nullptr;
                return;
            }
        }
    }
    ~ItemWiseStatement() { sqlite3_finalize(m_st); }
    ItemWiseStatement(const ItemWiseStatement&) = delete;
    ItemWiseStatement& operator=(const ItemWiseStatement&) = delete;

    bool prepared() const { return m_st != nullptr; }
    bool next()
    {
        m_rc = m_st ? sqlite3_step(m_st) : SQLITE_ERROR;
        return m_rc == SQLITE_ROW;
    }
    // True once every row was read.
    bool finished() const { return m_rc == SQLITE_DONE; }
    bool onRow() const { return m_rc == SQLITE_ROW; }
    // Runs again with its one value `id`, standing on its first row if it has one.
    bool lookUp(qint64 id)
    {
        sqlite3_reset(m_st);
        if (sqlite3_bind_int64(m_st, 1, id) != SQLITE_OK)
            return false;
        m_rc = sqlite3_step(m_st);
        return m_rc == SQLITE_ROW || m_rc == SQLITE_DONE;
    }
    qint64 integer(int c) const { return sqlite3_column_int64(m_st, c); }
    double real(int c) const { return sqlite3_column_double(m_st, c); }
    // The bytes of a text column as SQLite holds them (UTF-8), valid until the next call on
    // that column or row; `size` their count.
    const char* bytes(int c, int* size) const
    {
        const auto* b = reinterpret_cast<const char*>(sqlite3_column_text(m_st, c));
        *size = sqlite3_column_bytes(m_st, c);
        return b;
    }
    // A text column that is not plain ASCII, as Qt's driver reads it: through SQLite's UTF-16.
    QString wideText(int c) const
    {
        return QString(reinterpret_cast<const QChar*>(sqlite3_column_text16(m_st, c)),
                       sqlite3_column_bytes16(m_st, c) / int(sizeof(QChar)));
    }

private:
    sqlite3_stmt* m_st = nullptr;
    int m_rc = SQLITE_ERROR;
};

bool plainAscii(const char* bytes, int size)
{
    quint64 any = 0;
    int k = 0;
    for (; k + 8 <= size; k += 8) {
        quint64 w;
        std::memcpy(&w, bytes + k, 8);
        any |= w;
    }
    for (; k < size; ++k)
        any |= static_cast<unsigned char>(bytes[k]);
    return (any & 0x8080808080808080ULL) == 0;
}

} // namespace

// Texts of a read kept one after another as SQLite gave them (UTF-8), in blocks that never
// move: keys are printed and compared on their bytes, and a text is made a QString only
// when its row is written out.
class ItemWiseTexts
{
public:
    ItemWiseText keep(const char* b, int size)
    {
        ItemWiseText t;
        t.size = size;
        if (!b)
            return t;
        if (size == 0) {
            t.bytes = "";
            return t;
        }
        if (m_left < size) {
            const qsizetype block = std::max<qsizetype>(kBlock, size);
            m_blocks.push_back(std::make_unique_for_overwrite<char[]>(size_t(block)));
            m_at = m_blocks.back().get();
            m_left = block;
        }
        std::memcpy(m_at, b, size_t(size));
        t.bytes = m_at;
        m_at += size;
        m_left -= size;
        return t;
    }
    // A text that is not plain ASCII, as Qt's driver reads it.
    void widen(ItemWiseText& t, QString wide)
    {
        t.wide = int(m_wide.size());
        m_wide.push_back(std::move(wide));
    }
    static bool same(const ItemWiseText& t, const char* b, int size)
    {
        return t.size == size && (size == 0 || std::memcmp(t.bytes, b, size_t(size)) == 0);
    }
    static bool same(const ItemWiseText& a, const ItemWiseText& b) { return same(a, b.bytes, b.size); }
    QString string(const ItemWiseText& t) const
    {
        if (!t.bytes)
            return QString();
        return t.wide >= 0 ? m_wide[size_t(t.wide)] : QString::fromLatin1(t.bytes, t.size);
    }
    // How `a` and `b` compare as QStrings do (by UTF-16 code units): plain ASCII on its bytes.
    int compare(const ItemWiseText& a, const ItemWiseText& b) const
    {
        if (a.wide < 0 && b.wide < 0) {
            const int n = std::min(a.size, b.size);
            const int c = n > 0 ? std::memcmp(a.bytes, b.bytes, size_t(n)) : 0;
            return c != 0 ? c : (a.size < b.size ? -1 : a.size > b.size ? 1 : 0);
        }
        if (a.wide >= 0 && b.wide >= 0)
            return m_wide[size_t(a.wide)].compare(m_wide[size_t(b.wide)]);
        if (a.wide >= 0)
            return m_wide[size_t(a.wide)].compare(QLatin1String(b.bytes, b.size));
        return -m_wide[size_t(b.wide)].compare(QLatin1String(a.bytes, a.size));
    }

private:
    static constexpr qsizetype kBlock = 256 * 1024;
    std::vector<std::unique_ptr<char[]>> m_blocks;
    char* m_at = nullptr;
    qsizetype m_left = 0;
    std::vector<QString> m_wide;
};

namespace {

// Keeps the text column `c` of the statement's row, its bytes `b` (`size` of them) as read.
ItemWiseText keepText(ItemWiseTexts& texts, const ItemWiseStatement& q, int c, const char* b, int size)
{
    ItemWiseText t = texts.keep(b, size);
    // The bytes are copied first: reading the column as UTF-16 lets go of them.
    if (b && !plainAscii(b, size))
        texts.widen(t, q.wideText(c));
    return t;
}

// Keeps the text column `c` of the statement's row.
ItemWiseText keepText(ItemWiseTexts& texts, const ItemWiseStatement& q, int c)
{
    int size = 0;
    const char* b = q.bytes(c, &size);
    return keepText(texts, q, c, b, size);
}

// What the item-wise sale takes from a product as it is now.
struct ItemWiseProduct
{
    double price = 0;
    qint64 category = -1, brand = -1;
    ItemWiseText sku;
};

// A print of a key (flags, a product, texts' bytes) to find it by: equal keys print the same.
quint64 itemWisePrint(quint64 h, qint64 n)
{
    h = (h ^ quint64(n)) * 0x9e3779b97f4a7c15ULL;
    return h ^ (h >> 29);
}
quint64 itemWisePrint(quint64 h, const char* bytes, int size)
{
    int i = 0;
    for (; i + 8 <= size; i += 8) {
        quint64 w;
        std::memcpy(&w, bytes + i, 8);
        h = (h ^ w) * 0x9e3779b97f4a7c15ULL;
        h ^= h >> 29;
    }
    quint64 w = 0;
    if (i < size)
        std::memcpy(&w, bytes + i, size_t(size - i));
    return itemWisePrint(h ^ w, qint64(size));
}

// Entries found by their key's print, each match checked on the keys themselves: the rows of
// a period are merged with a probe or two each, without a node made per row. A slot holds 32
// bits of the print, which also place it: a month of a large shop lists tens of thousands
// of keys, and the index is made afresh for every read.
class ItemWiseIndex
{
public:
    // The entry `same` matches under `print`; else -1, `fresh` noted under it.
    template <typename Same>
    int findOrAdd(quint64 print, int fresh, const Same& same)
    {
        if ((m_used + 1) * 2 > m_slots.size())
            grow();
        const quint32 h = spread(print);
        const size_t mask = m_slots.size() - 1;
        for (size_t i = h & mask;; i = (i + 1) & mask) {
            Slot& s = m_slots[i];
            if (s.at < 0) {
                s = {h, fresh};
                ++m_used;
                return -1;
            }
            if (s.h == h && same(s.at))
                return s.at;
        }
    }

    // Empty, its slots kept.
    void clear()
    {
        if (m_used == 0)
            return;
        std::fill(m_slots.begin(), m_slots.end(), Slot{});
        m_used = 0;
    }

private:
    struct Slot
    {
        quint32 h = 0;
        int at = -1;
    };
    static quint32 spread(quint64 x)
    {
        x ^= x >> 33;
        x *= 0xff51afd7ed558ccdULL;
        x ^= x >> 33;
        return quint32(x);
    }
    void grow()
    {
        std::vector<Slot> old = std::move(m_slots);
        m_slots.assign(std::max<size_t>(1024, old.size() * 2), Slot{});
        const size_t mask = m_slots.size() - 1;
        for (const Slot& s : old) {
            if (s.at < 0)
                continue;
            size_t i = s.h & mask;
            while (m_slots[i].at >= 0)
                i = (i + 1) & mask;
            m_slots[i] = s;
        }
    }
    std::vector<Slot> m_slots;
    size_t m_used = 0;
};

// A name and SKU the item-wise sale lists rows by, and its first part.
struct ItemWiseListed
{
    bool unnamed = false;
    ItemWiseText name, sku;
    int firstPart = -1;
};

// What one product adds to a listed name and SKU.
struct ItemWisePart
{
    qint64 item = 0;
    // The listed key it adds to (of a part listed by its product's SKU: its own key until
    // the products are read).
    int listed = -1;
    int next = -1;
    // Where it was first read: the parts are added up in that order.
    int seq = 0;
    qint64 rows = 0, qty = 0, sale = 0, costed = 0, uncosted = 0, sold = 0;

    static ItemWisePart first(qint64 item, int listed, int seq)
    {
        ItemWisePart part;
        part.item = item;
        part.listed = listed;
        part.seq = seq;
        return part;
    }
};

// A product and name whose returns are listed by the product's SKU as it is now.
struct ItemWiseBySku
{
    qint64 item = 0;
    bool unnamed = false;
    ItemWiseText name;
};

// The lists a read works in, apart from the rows it gives. A month of a large shop fills
// tens of megabytes of them, and memory taken afresh costs a fault per page: they are kept
// for the next read, emptied but not given back.
struct ItemWiseWork
{
    std::vector<ItemWiseListed> listed;
    std::vector<ItemWisePart> parts, skuParts;
    std::vector<ItemWiseBySku> skuKeys;
    ItemWiseIndex listedIndex, skuIndex;
    std::vector<qint64> ids;
    std::vector<int> placeInRun, asked, rowOf;
    std::vector<ItemWiseProduct> products;
    std::vector<char> wanted;

    void clear()
    {
        listed.clear();
        parts.clear();
        skuParts.clear();
        skuKeys.clear();
        listedIndex.clear();
        skuIndex.clear();
        ids.clear();
        placeInRun.clear();
        asked.clear();
        rowOf.clear();
        products.clear();
        wanted.clear();
    }
};

// One set of lists, for the read that finds it free (another read at the same time works
// in lists of its own). Never destroyed: a report job may still be reading as the program
// ends.
struct SharedItemWiseWork
{
    std::mutex lock;
    ItemWiseWork work;
};
SharedItemWiseWork& sharedItemWiseWork()
{
    static auto* shared = new SharedItemWiseWork;
    return *shared;
}

} // namespace

bool itemWiseBefore(const ItemWiseRow& a, const ItemWiseRow& b)
{
    if (a.sale != b.sale)
        return a.sale > b.sale;
    if (a.unnamed != b.unnamed)
        return a.unnamed;
    if (a.name != b.name)
        return a.name < b.name;
    return a.sku < b.sku;
}

QString ItemWiseRead::text(const ItemWiseText& t) const
{
    return texts ? texts->string(t) : QString();
}

ItemWiseRow ItemWiseRead::row(size_t at) const
{
    const Row& r = rows[at];
    return {r.unnamed, text(r.name), text(r.sku), r.category, r.brand, r.sale, r.sold, r.bonus, r.cost};
}

bool ItemWiseRead::before(const Row& a, const Row& b) const
{
    if (a.sale != b.sale)
        return a.sale > b.sale;
    if (a.unnamed != b.unnamed)
        return a.unnamed;
    if (const int c = texts->compare(a.name, b.name); c != 0)
        return c < 0;
    return texts->compare(a.sku, b.sku) < 0;
}

void ItemWiseRead::orderRest()
{
    std::sort(order.begin() + ordered, order.end(),
              [this](int x, int y) { return before(rows[size_t(x)], rows[size_t(y)]); });
    ordered = int(order.size());
}

std::optional<ItemWiseRead> itemWiseRead(const QSqlDatabase& db, const QString& from, const QString& to,
                                         const QString& saleFilter, LineSale lineSale, int first)
{
    const QDate a = QDate::fromString(from, QStringLiteral("yyyy-MM-dd"));
    const QDate b = QDate::fromString(to, QStringLiteral("yyyy-MM-dd"));
    if (!a.isValid() || !b.isValid() || !kept(db))
        return std::nullopt;
    ItemWiseRead out;
    if (a > b)
        return out;
    sqlite3* handle = PostingReads::sqliteHandle(db);
    if (!handle)
        return std::nullopt;
    const auto plan = planOf(db, QStringLiteral("item_period_sums"), a, b, saleFilter);
    if (!plan)
        return std::nullopt;
    QVariantList binds;
    const QString rows = periodRows(*plan, QStringLiteral("item_period_sums"), names(kItemKeys), names(kItemFigures),
                                    saleFilter,
                                    [](const QString& where, int sign) {
                                        return itemRowsSql(where, sign, QStringLiteral("''"), QString());
                                    },
                                    &binds);
    // Each row with its product as it is now, read as one run in the kept rows' order and
    // added up here: a grouping and a sort in the statement cost several times the read.
    // The categories' and brands' names are read once, not per row.
    QHash<qint64, QByteArray> categories, brands;
    {
        QSqlQuery names(db);
        names.setForwardOnly(true);
        for (auto [table, into] : {std::pair{"categories", &categories}, std::pair{"brands", &brands}}) {
            if (!names.exec(QStringLiteral("SELECT id, name FROM %1").arg(QLatin1String(table))))
                return std::nullopt;
            while (names.next())
                into->insert(names.value(0).toLongLong(), names.value(1).toString().toUtf8());
        }
    }
    const QString sale = itemFigure(lineSale == LineSale::Priced ? "priced_sale_micro" : "sale_micro");
    QString sql = QStringLiteral("SELECT r.c4, r.c5, r.c6, r.c7, r.c8, r.%2, r.%3, r.%4, r.%5, r.%6, r.%7 FROM (%1) r")
                      .arg(rows, itemFigure("row_count"), itemFigure("qty_micro"), sale, itemFigure("cost_micro"),
                           itemFigure("uncosted_micro"), itemFigure("sold_micro"));
    // The kept rows hold what the lines cost; a medicine's units sold beyond a batch cost more,
    // as the books count it, each sale's listed by its line as the read of the documents
    // lists it (BusinessSummaryReads::soldBeyondLinesSql): rows of their own, of cost alone,
    // read only where a batch was ever sold beyond.
    if (MedicineStockLosses::anySoldBeyond(db)) {
        sql += QStringLiteral(" UNION ALL SELECT x.item_id, x.name IS NULL, COALESCE(x.name,''), 0, x.sku, 1, 0, 0, "
                              "CAST(ROUND(x.v * 1000000) AS INTEGER), 0, 0 FROM (%1) x")
                   .arg(BusinessSummaryReads::soldBeyondLinesSql(saleFilter));
        binds << from << ReportReads::dayAfter(to);
    }
    ItemWiseStatement q(handle, sql, binds);
    if (!q.prepared())
        return std::nullopt;
    // Each kept row goes straight to the name and SKU it is listed by, apart for each product
    // under it: a product's uncosted lines are priced at its own price, and only a product
    // the period holds rows of gives its category and brand. A returned line whose sale's
    // line kept no SKU is listed by its product's SKU as it is now: those are added up by
    // product and name until the products are read. The texts stay bytes until a row is made.
    auto store = std::make_shared<ItemWiseTexts>();
    ItemWiseTexts& texts = *store;
    // The working lists, kept from the last read where no other read holds them.
    SharedItemWiseWork& shared = sharedItemWiseWork();
    std::unique_lock<std::mutex> held(shared.lock, std::try_to_lock);
    ItemWiseWork own;
    ItemWiseWork& work = held.owns_lock() ? shared.work : own;
    work.clear();
    std::vector<ItemWiseListed>& listed = work.listed;
    std::vector<ItemWisePart>& parts = work.parts;
    std::vector<ItemWisePart>& skuParts = work.skuParts;
    std::vector<ItemWiseBySku>& skuKeys = work.skuKeys;
    ItemWiseIndex& listedIndex = work.listedIndex;
    ItemWiseIndex& skuIndex = work.skuIndex;
    const auto listedPrint = [](bool unnamed, const char* name, int nameSize, const char* sku, int skuSize) {
        return itemWisePrint(itemWisePrint(itemWisePrint(1, qint64(unnamed)), name, nameSize), sku, skuSize);
    };
    int seq = 0;
    while (q.next()) {
        const qint64 item = q.integer(0);
        const bool unnamed = q.integer(1) != 0;
        const bool skuOfItem = q.integer(3) != 0;
        int nameSize = 0;
        const char* name = q.bytes(2, &nameSize);
        ItemWisePart* part = nullptr;
        if (skuOfItem) {
            const quint64 print = itemWisePrint(itemWisePrint(itemWisePrint(2, item), qint64(unnamed)), name, nameSize);
            int at = skuIndex.findOrAdd(print, int(skuKeys.size()), [&](int k) {
                const ItemWiseBySku& key = skuKeys[size_t(k)];
                return key.item == item && key.unnamed == unnamed && ItemWiseTexts::same(key.name, name, nameSize);
            });
            if (at < 0) {
                at = int(skuKeys.size());
                skuKeys.push_back({item, unnamed, keepText(texts, q, 2, name, nameSize)});
                skuParts.push_back(ItemWisePart::first(item, at, seq));
            }
            part = &skuParts[size_t(at)];
        } else {
            int skuSize = 0;
            const char* sku = q.bytes(4, &skuSize);
            int at = listedIndex.findOrAdd(listedPrint(unnamed, name, nameSize, sku, skuSize), int(listed.size()),
                                           [&](int k) {
                                               const ItemWiseListed& l = listed[size_t(k)];
                                               return l.unnamed == unnamed
                                                   && ItemWiseTexts::same(l.name, name, nameSize)
                                                   && ItemWiseTexts::same(l.sku, sku, skuSize);
                                           });
            if (at < 0) {
                at = int(listed.size());
                ItemWiseListed fresh;
                fresh.unnamed = unnamed;
                fresh.name = keepText(texts, q, 2, name, nameSize);
                fresh.sku = keepText(texts, q, 4, sku, skuSize);
                listed.push_back(fresh);
            }
            int p = listed[size_t(at)].firstPart;
            int last = -1;
            while (p >= 0 && parts[size_t(p)].item != item) {
                last = p;
                p = parts[size_t(p)].next;
            }
            if (p < 0) {
                p = int(parts.size());
                (last < 0 ? listed[size_t(at)].firstPart : parts[size_t(last)].next) = p;
                parts.push_back(ItemWisePart::first(item, at, seq));
            }
            part = &parts[size_t(p)];
        }
        ++seq;
        part->rows += q.integer(5);
        part->qty += q.integer(6);
        part->sale += q.integer(7);
        part->costed += q.integer(8);
        part->uncosted += q.integer(9);
        part->sold += q.integer(10);
    }
    if (!q.finished())
        return std::nullopt;
    // The products read once each, as they are now (one that is gone has no SKU, price,
    // category nor brand), and only what is asked of them: their category and brand when the
    // shop names any, off the products' index by id alone (see kProductIndex); their price
    // when they sold lines that kept no cost and their SKU for the returns listed by it, off
    // their rows. Each along the run of ids when the products asked fill most of it, else
    // looked up one by one.
    const bool wantCategory = !categories.isEmpty();
    const bool wantBrand = !brands.isEmpty();
    std::vector<qint64>& ids = work.ids;
    for (const ItemWisePart& p : parts)
        if (p.rows > 0 && (wantCategory || wantBrand || p.uncosted != 0))
            ids.push_back(p.item);
    for (const ItemWisePart& p : skuParts)
        if (p.rows > 0)
            ids.push_back(p.item);
    // Where each product is in `ids` once they are in order and each there once: by its
    // place in the run of ids when they fill most of it, else by a search.
    std::vector<int>& placeInRun = work.placeInRun;
    qint64 low = 0;
    if (!ids.empty()) {
        const auto [lo, hi] = std::minmax_element(ids.begin(), ids.end());
        low = *lo;
        const quint64 span = quint64(*hi - *lo);
        if (span < quint64(ids.size()) * 4) {
            placeInRun.assign(size_t(span) + 1, -1);
            for (const qint64 id : ids)
                placeInRun[size_t(id - low)] = 0;
            ids.clear();
            for (size_t k = 0; k < placeInRun.size(); ++k) {
                if (placeInRun[k] < 0)
                    continue;
                placeInRun[k] = int(ids.size());
                ids.push_back(low + qint64(k));
            }
        } else {
            std::sort(ids.begin(), ids.end());
            ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        }
    }
    const auto productAt = [&](qint64 id) -> int {
        if (!placeInRun.empty()) {
            const quint64 k = quint64(id - low);
            return k < placeInRun.size() ? placeInRun[size_t(k)] : -1;
        }
        const auto it = std::lower_bound(ids.begin(), ids.end(), id);
        return it != ids.end() && *it == id ? int(it - ids.begin()) : -1;
    };
    std::vector<ItemWiseProduct>& products = work.products;
    products.assign(ids.size(), ItemWiseProduct());
    // What each product is asked for besides its category and brand; a column no product
    // is asked for is not read at all.
    enum : char { kSku = 1, kPrice = 2 };
    std::vector<char>& wanted = work.wanted;
    wanted.assign(ids.size(), 0);
    char anyWanted = 0;
    for (const std::vector<ItemWisePart>* list : {&parts, &skuParts}) {
        for (const ItemWisePart& p : *list) {
            if (p.rows <= 0)
                continue;
            const char what = char((list == &skuParts ? kSku : 0) | (p.uncosted != 0 ? kPrice : 0));
            if (what) {
                wanted[size_t(productAt(p.item))] |= what;
                anyWanted |= what;
            }
        }
    }
    // Reads the `columns` (after the id) of the products at the places `asked` of `ids`
    // (ascending; all when none), each row given to `take` with its place.
    const auto readProducts = [&](const QString& columns, const std::vector<int>* asked, const auto& take) {
        const size_t n = asked ? asked->size() : ids.size();
        const auto placeOf = [&](size_t k) { return asked ? size_t((*asked)[k]) : k; };
        if (n == 0)
            return true;
        const qint64 lo = ids[placeOf(0)], hi = ids[placeOf(n - 1)];
        if (quint64(hi - lo) < quint64(n) * 4) {
            ItemWiseStatement p(handle,
                                QStringLiteral("SELECT id, %1 FROM items WHERE id >= ? AND id <= ? ORDER BY id").arg(columns),
                                {lo, hi});
            size_t k = 0;
            while (p.next()) {
                const qint64 id = p.integer(0);
                while (k < n && ids[placeOf(k)] < id)
                    ++k;
                if (k == n)
                    break;
                if (ids[placeOf(k)] == id)
                    take(p, placeOf(k));
            }
            return p.prepared() && (k == n || p.finished());
        }
        ItemWiseStatement p(handle, QStringLiteral("SELECT id, %1 FROM items WHERE id = ?").arg(columns), {qint64(0)});
        if (!p.prepared())
            return false;
        for (size_t k = 0; k < n; ++k) {
            if (!p.lookUp(ids[placeOf(k)]))
                return false;
            if (p.onRow())
                take(p, placeOf(k));
        }
        return true;
    };
    std::vector<int>& asked = work.asked;
    for (size_t k = 0; k < wanted.size(); ++k)
        if (wanted[k])
            asked.push_back(int(k));
    const bool wantNames = wantCategory || wantBrand;
    // When most of the products are read for their SKU or price, their categories and
    // brands come along in the same read: the index would only be read besides.
    const bool together = wantNames && asked.size() * 2 >= ids.size();
    const QString nameColumns =
        QStringLiteral("%1, %2").arg(QLatin1String(wantCategory ? "COALESCE(category_id,-1)" : "-1"),
                                     QLatin1String(wantBrand ? "COALESCE(brand_id,-1)" : "-1"));
    const QString rowColumns =
        QStringLiteral("%1, %2").arg(QLatin1String((anyWanted & kSku) ? "COALESCE(sku,'')" : "''"),
                                     QLatin1String((anyWanted & kPrice) ? "COALESCE(purchase_price,0)" : "0"));
    const auto takeNames = [&](const ItemWiseStatement& p, size_t at, int c) {
        products[at].category = p.integer(c);
        products[at].brand = p.integer(c + 1);
    };
    const auto takeRow = [&](const ItemWiseStatement& p, size_t at, int c) {
        if (wanted[at] & kSku)
            products[at].sku = keepText(texts, p, c);
        if (wanted[at] & kPrice)
            products[at].price = p.real(c + 1);
    };
    if (together) {
        if (!readProducts(nameColumns + QStringLiteral(", ") + rowColumns, nullptr,
                          [&](const ItemWiseStatement& p, size_t at) {
                              takeNames(p, at, 1);
                              takeRow(p, at, 3);
                          }))
            return std::nullopt;
    } else {
        if (wantNames
            && !readProducts(nameColumns, nullptr,
                             [&](const ItemWiseStatement& p, size_t at) { takeNames(p, at, 1); }))
            return std::nullopt;
        if (anyWanted
            && !readProducts(rowColumns, &asked, [&](const ItemWiseStatement& p, size_t at) { takeRow(p, at, 1); }))
            return std::nullopt;
    }
    // The returns listed by their product's SKU, to the key they list under now.
    for (ItemWisePart& p : skuParts) {
        if (p.rows <= 0)
            continue;
        const ItemWiseBySku& key = skuKeys[size_t(p.listed)];
        const ItemWiseProduct& product = products[size_t(productAt(p.item))];
        const ItemWiseText sku = product.sku;
        const int at = listedIndex.findOrAdd(
            listedPrint(key.unnamed, key.name.bytes, key.name.size, sku.bytes, sku.size), int(listed.size()),
            [&](int k) {
                const ItemWiseListed& l = listed[size_t(k)];
                return l.unnamed == key.unnamed && ItemWiseTexts::same(l.name, key.name)
                    && ItemWiseTexts::same(l.sku, sku);
            });
        if (at < 0) {
            ItemWiseListed fresh;
            fresh.unnamed = key.unnamed;
            fresh.name = key.name;
            fresh.sku = sku;
            listed.push_back(fresh);
        }
        p.listed = at < 0 ? int(listed.size()) - 1 : at;
    }
    // Then each listed key's row, its parts added in the order they were read (a row's
    // place is where its first part was); the largest of the categories and brands as
    // SQLite compares text.
    std::vector<ItemWiseRead::Row> made;
    made.reserve(listed.size());
    std::vector<int>& rowOf = work.rowOf;
    rowOf.assign(listed.size(), -1);
    const ItemWiseProduct none;
    for (size_t i = 0, j = 0; i < parts.size() || j < skuParts.size();) {
        const bool bySku = j < skuParts.size() && (i == parts.size() || skuParts[j].seq < parts[i].seq);
        const ItemWisePart& p = bySku ? skuParts[j++] : parts[i++];
        if (p.rows <= 0)
            continue;
        const int at = productAt(p.item);
        const ItemWiseProduct& product = at >= 0 ? products[size_t(at)] : none;
        const QByteArray category = wantCategory ? categories.value(product.category) : QByteArray();
        const QByteArray brand = wantBrand ? brands.value(product.brand) : QByteArray();
        int& r = rowOf[size_t(p.listed)];
        if (r < 0) {
            const ItemWiseListed& l = listed[size_t(p.listed)];
            r = int(made.size());
            made.push_back({l.unnamed, l.name, l.sku, category, brand});
        } else {
            ItemWiseRead::Row& row = made[size_t(r)];
            row.category = std::max(row.category, category);
            row.brand = std::max(row.brand, brand);
        }
        ItemWiseRead::Row& row = made[size_t(r)];
        row.sale += p.sale;
        row.sold += p.sold;
        row.bonus += p.qty - p.sold;
        row.cost += double(p.costed) / 1000000.0 + double(p.uncosted) / 1000000.0 * product.price;
    }
    // Largest sale first, equal sales by name and SKU: the rows stay where they are and
    // their places are sorted, as far as asked (the rest after them in no order).
    std::vector<int>& order = out.order;
    order.resize(made.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = int(i);
    out.texts = store;
    const auto before = [&out, &made](int x, int y) { return out.before(made[size_t(x)], made[size_t(y)]); };
    if (first >= 0 && size_t(first) < order.size()) {
        std::partial_sort(order.begin(), order.begin() + first, order.end(), before);
        out.ordered = first;
    } else {
        std::sort(order.begin(), order.end(), before);
        out.ordered = int(order.size());
    }
    out.rows = std::move(made);
    return out;
}

std::optional<std::vector<ItemWiseRow>> itemWiseRows(const QSqlDatabase& db, const QString& from, const QString& to,
                                                     const QString& saleFilter, LineSale lineSale)
{
    auto read = itemWiseRead(db, from, to, saleFilter, lineSale, -1);
    if (!read)
        return std::nullopt;
    std::vector<ItemWiseRow> out;
    out.reserve(read->rows.size());
    for (const int i : read->order)
        out.push_back(read->row(size_t(i)));
    return out;
}

QVariantList itemWiseValues(const ItemWiseRow& l)
{
    const double saleValue = double(l.sale) / 1000000.0;
    return QVariantList{l.unnamed ? QVariant() : QVariant(l.name), l.sku, QString::fromUtf8(l.category),
                        QString::fromUtf8(l.brand), double(l.sold) / 1000000.0, double(l.bonus) / 1000000.0,
                        saleValue, 0, saleValue, l.cost, saleValue - l.cost};
}

std::optional<QList<QVariantList>> itemWiseSale(const QSqlDatabase& db, const QString& from, const QString& to,
                                                const QString& saleFilter, LineSale lineSale)
{
    const auto rows = itemWiseRows(db, from, to, saleFilter, lineSale);
    if (!rows)
        return std::nullopt;
    QList<QVariantList> out;
    out.reserve(qsizetype(rows->size()));
    for (const ItemWiseRow& r : *rows)
        out.append(itemWiseValues(r));
    return out;
}

} // namespace PeriodListSums
