#include "data/databasemanager.h"
#include "data/settings/permissioncheck.h"

#include "core/branchsettingskeys.h"
#include "core/ids.h"
#include "core/testhooks.h"
#include "data/branches/branchcontext.h"
#include "data/catalogue/itemlistcounts.h"
#include "data/dataerrors.h"
#include "data/settings/businessmode.h"
#include "data/settings/logoimage.h"
#include "data/sync/compactjson.h"
#include "data/postingreads.h"
#include "data/settings/sessioninfo.h"
#include "data/sync/syncoutbox.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

#include <atomic>

namespace {

// The sync identity of the money account a "pay_account_" value names (its cloud id, else
// its local id); empty when the value names no account.
QString settingAccountReference(const QSqlDatabase& db, const QString& value)
{
    bool ok = false;
    const qint64 id = value.trimmed().toLongLong(&ok);
    if (!ok || id <= 0)
        return QString();
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT COALESCE(NULLIF(firestore_id,''), CAST(id AS TEXT)) FROM accounts WHERE id=?"));
    q.addBindValue(id);
    return q.exec() && q.next() ? q.value(0).toString() : QString();
}

const QString kShopLogo = QStringLiteral("shop_logo");
const QString kShopLogoData = QStringLiteral("shop_logo_data");
const QString kTaka = QString(QChar(0x09F3));
const QString kCurrency = QStringLiteral("currency");

// Shared logo data: the largest side and PNG size one settings row and one sync record
// carry. Pulled data above these is refused before it is decoded.
constexpr int kLogoMaxSide = LogoImage::kMaxSide;
constexpr int kLogoMaxBytes = LogoImage::kMaxPngBytes;
// A pulled PNG may not claim more pixels than this per side: a small file can declare a
// huge image.
constexpr int kPulledLogoMaxSide = 2 * kLogoMaxSide;

constexpr int kThumbMaxSide = 160;
constexpr int kThumbMaxBytes = 24576;

QString utcNowMs() { return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs); }
QString utcNowSeconds() { return QDateTime::currentDateTimeUtc().toString(Qt::ISODate); }

// Value of a `settings` row; `found` tells a missing row (or failed query) from an empty value.
QString shopSetting(const QSqlDatabase& db, const QString& key, bool* found = nullptr)
{
    PostingReads::KeptStatement& q = PostingReads::query(db, QStringLiteral("SELECT value FROM settings WHERE key=?"));
    q.addBindValue(key);
    const bool ok = q.exec() && q.next();
    if (found)
        *found = ok;
    const QString value = ok ? q.value(0).toString() : QString();
    q.finish();
    return value;
}

bool writeShopSetting(const QSqlDatabase& db, const QString& key, const QString& value, QString* error = nullptr)
{
    PostingReads::forget();
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES (?, ?)"));
    q.addBindValue(key);
    q.addBindValue(value);
    if (q.exec())
        return true;
    if (error)
        *error = q.lastError().text();
    return false;
}

// *updatedAt receives the time stored with the row.
bool upsertBranchRow(const QSqlDatabase& db, int branchId, const QString& key, const QString& value,
                     QString* error = nullptr, QString* updatedAt = nullptr)
{
    const QString now = utcNowMs();
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT INTO branch_settings (branch_id, setting_key, value, updated_at) "
                             "VALUES (?, ?, ?, ?) ON CONFLICT(branch_id, setting_key) DO UPDATE SET "
                             "value=excluded.value, updated_at=excluded.updated_at"));
    q.addBindValue(branchId);
    q.addBindValue(key);
    q.addBindValue(value);
    q.addBindValue(now);
    if (q.exec()) {
        if (updatedAt)
            *updatedAt = now;
        return true;
    }
    if (error)
        *error = q.lastError().text();
    return false;
}

QString storedBranchUuid(const QSqlDatabase& db, int branchId)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT branch_uuid FROM branches WHERE id=?"));
    q.addBindValue(branchId);
    return q.exec() && q.next() ? q.value(0).toString().trimmed() : QString();
}

using DataErrors::fail;

// The logo at `path` as base64 PNG, scaled down step by step until it fits `maxBytes`;
// empty when the file is not an image or nothing fits.
QString branchLogoBase64(const QString& path, int maxSide, int maxBytes)
{
    if (path.isEmpty())
        return QString();
    QList<int> sides;
    for (const int side : {maxSide, 384, 256, 160, 96}) {
        if (side <= maxSide)
            sides << side;
    }
    return QString::fromLatin1(LogoImage::fitPng(QImage(path), sides, maxBytes).toBase64());
}

// Logo data pulled from another machine: PNG only, bounded in bytes and pixels before
// anything is decoded.
QImage decodePulledLogo(const QString& base64)
{
    QImage image;
    LogoImage::checkedPng(base64, kLogoMaxBytes, kPulledLogoMaxSide, &image);
    return image;
}

} // namespace

// ---- Branch settings -------------------------------------------------------------------

bool DatabaseManager::branchSettingsScoped() const
{
    return !BranchContext::instance().isSingleBranchMode();
}

bool DatabaseManager::canWriteBranchSettings(int branchId) const
{
    if (!branchSettingsScoped())
        return true;
    const BranchContext& ctx = BranchContext::instance();
    if (branchId <= 0)
        branchId = ctx.branchId();
    return branchId > 0 && !ctx.isAllBranches() && branchId == ctx.branchId() && ctx.canAccessBranch(branchId);
}

QString DatabaseManager::branchSetting(const QString& key, const QString& fallback, int branchId) const
{
    const BranchContext& ctx = BranchContext::instance();
    if (!branchSettingsScoped()) {
        const QString shopValue = shopSetting(m_db, key);
        if (!shopValue.isEmpty())
            return shopValue;
        // A business that went back to one branch still has its branch rows.
        PostingReads::KeptStatement& q = PostingReads::query(
            m_db, QStringLiteral("SELECT value FROM branch_settings WHERE setting_key=? AND value<>'' "
                                 "ORDER BY (branch_id=?) DESC, updated_at DESC LIMIT 1"));
        q.addBindValue(key);
        q.addBindValue(ctx.branchId());
        const bool found = q.exec() && q.next();
        const QString value = found ? q.value(0).toString() : fallback;
        q.finish();
        return value;
    }

    if (branchId <= 0)
        branchId = ctx.branchId();
    if (branchId <= 0 || !ctx.canAccessBranch(branchId) || (!ctx.isAllBranches() && branchId != ctx.branchId()))
        return fallback;
    PostingReads::KeptStatement& q =
        PostingReads::query(m_db, QStringLiteral("SELECT value FROM branch_settings WHERE branch_id=? AND setting_key=?"));
    q.addBindValue(branchId);
    q.addBindValue(key);
    const bool found = q.exec() && q.next();
    const QString value = found ? q.value(0).toString() : fallback;
    q.finish();
    if (!found && BranchSettingsKeys::inheritsBusinessValue(key)) {
        // A branch that never set the key reads the business's own value.
        const QString business = shopSetting(m_db, key);
        if (!business.isEmpty() && !BranchSettingsKeys::isNewFilePlaceholder(key, business))
            return business;
    }
    return value;
}

bool DatabaseManager::setBranchSetting(const QString& rawKey, const QString& rawValue, QString* err, int branchId)
{
    const QString key = rawKey.trimmed();
    if (key.isEmpty())
        return fail(err, QStringLiteral("Setting key cannot be empty."));
    const QString value = rawValue.isNull() ? QStringLiteral("") : rawValue;
    const bool deviceLocal = BranchSettingsKeys::isDeviceLocalOnly(key);

    if (!branchSettingsScoped()) {
        QString dbError;
        if (!writeShopSetting(m_db, key, value, &dbError))
            return fail(err, dbError);
        if (key == kCurrency)
            reloadCurrency();
        const QString businessId = SessionInfo::current().businessId.trimmed();
        // A shop setting the user's role may not change reaches no other device (the cloud
        // refuses it for good): it stays on this one, as this machine's own choice.
        if (businessId.isEmpty() || deviceLocal || !PermissionCheck::maySend(QStringLiteral("settings"), key))
            return true;
        QVariantMap payload{{QStringLiteral("key"), key},
                            {QStringLiteral("value"), value},
                            {QStringLiteral("updated_at"), utcNowSeconds()}};
        // A method's account travels as the account's sync identity: the pull that brings
        // the record back (to this device after a restart, or to another) finds the account
        // by it, and without it reads the mapping as cleared.
        if (key.startsWith(QLatin1String("pay_account_"))) {
            const QString reference = settingAccountReference(m_db, value);
            if (!reference.isEmpty())
                payload.insert(QStringLiteral("account_ref"), reference);
        }
        if (SyncOutbox::queueRecord(QStringLiteral("settings"), key, QStringLiteral("upsert"), businessId, payload,
                                    QString())
                .isEmpty())
            return fail(err, QStringLiteral("Saved locally, but the setting could not be added to the sync queue."));
        return true;
    }

    if (branchId <= 0)
        branchId = BranchContext::instance().branchId();
    if (!canWriteBranchSettings(branchId))
        return fail(err, QStringLiteral("Select an authorized current branch; All Branches settings are read-only."));
    QString dbError;
    QString storedAt;
    if (!upsertBranchRow(m_db, branchId, key, value, &dbError, &storedAt))
        return fail(err, dbError);
    if (key == kCurrency)
        reloadCurrency();

    if (deviceLocal) {
        // The logo file stays on this machine; other machines get its pixels instead.
        if (key == kShopLogo)
            return setBranchSetting(kShopLogoData, branchLogoBase64(value, kLogoMaxSide, kLogoMaxBytes), err,
                                    branchId);
        return true;
    }

    const QString businessId = SessionInfo::current().businessId.trimmed();
    if (businessId.isEmpty())
        return true;

    const QString uuid = storedBranchUuid(m_db, branchId);
    // The same branch and key give the same record id on every machine.
    const QString identity = (uuid.isEmpty() ? QString::number(branchId) : uuid) + QLatin1Char('|') + key;
    const QString recordId =
        QString::fromLatin1(QCryptographicHash::hash(identity.toUtf8(), QCryptographicHash::Sha1).toHex());
    if (!PermissionCheck::maySend(QStringLiteral("branch_settings"), recordId))
        return true;
    QVariantMap payload{{QStringLiteral("branch_id"), branchId},
                        {QStringLiteral("setting_key"), key},
                        {QStringLiteral("value"), value},
                        {QStringLiteral("updated_at"), storedAt}};
    if (!uuid.isEmpty())
        payload.insert(QStringLiteral("branch_uuid"), uuid);
    // A till's account is a local id: the record names it by the account's sync identity
    // too, so the other devices map it to their own copy of the account.
    if (key.startsWith(QLatin1String("pay_account_")) && value.trimmed().toLongLong() > 0) {
        QSqlQuery ref(m_db);
        ref.prepare(QStringLiteral("SELECT COALESCE(NULLIF(firestore_id,''), CAST(id AS TEXT)) FROM accounts WHERE id=?"));
        ref.addBindValue(value.trimmed().toLongLong());
        if (ref.exec() && ref.next())
            payload.insert(QStringLiteral("account_ref"), ref.value(0).toString());
    }
    if (SyncOutbox::queueRecord(QStringLiteral("branch_settings"), recordId, QStringLiteral("upsert"), businessId,
                                payload, QString())
            .isEmpty())
        return fail(err, QStringLiteral("Saved locally, but branch setting could not be added to the sync queue."));
    return true;
}

QString DatabaseManager::branchSettingsLogoFile(int branchId) const
{
    // The uuid comes from the server and becomes part of a file name: only a well-formed
    // uuid is used, so the name can never leave the database folder.
    QString name = Ids::parsedUuid(storedBranchUuid(m_db, branchId));
    if (name.isEmpty())
        name = QString::number(branchId);
    const QDir folder = QFileInfo(m_dbPath).absoluteDir();
    return folder.filePath(QStringLiteral("branch_logo_%1.png").arg(name));
}

bool DatabaseManager::applyBranchLogoData(int branchId, const QString& base64)
{
    const QString path = branchSettingsLogoFile(branchId);
    if (base64.trimmed().isEmpty()) {
        QFile::remove(path);
        return upsertBranchRow(m_db, branchId, kShopLogo, QStringLiteral(""));
    }
    const QImage image = decodePulledLogo(base64);
    if (image.isNull())
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "PNG") || !file.commit())
        return false;
    return upsertBranchRow(m_db, branchId, kShopLogo, path);
}

// ---- Invoice settings snapshot ---------------------------------------------------------

namespace {

// What branchSetting(key, QString(), branchId) gives for each of `keys`, read with two
// statements instead of one or two per key. A key without a value is absent.
QHash<QString, QString> branchSettingValues(const QSqlDatabase& db, const QStringList& keys, int branchId,
                                            bool scoped)
{
    QHash<QString, QString> values;
    const BranchContext& ctx = BranchContext::instance();
    QStringList marks;
    for (int i = 0; i < keys.size(); ++i)
        marks << QStringLiteral("?");
    const QString in = marks.join(QLatin1Char(','));
    // The same few key lists are read at every invoice: their statements are kept.
    if (!scoped) {
        PostingReads::KeptStatement& q = PostingReads::query(db, QStringLiteral("SELECT key, value FROM settings WHERE key IN (%1)").arg(in));
        for (const QString& key : keys)
            q.addBindValue(key);
        if (q.exec()) {
            while (q.next()) {
                const QString value = q.value(1).toString();
                if (!value.isEmpty())
                    values.insert(q.value(0).toString(), value);
            }
        }
        q.finish();
        // Keys the shop row leaves empty: a business that went back to one branch still
        // has its branch rows; the current branch's row first, then the newest.
        PostingReads::KeptStatement& rows = PostingReads::query(
            db, QStringLiteral("SELECT setting_key, value FROM branch_settings WHERE setting_key IN (%1) "
                               "AND value<>'' ORDER BY setting_key, (branch_id=?) DESC, updated_at DESC")
                    .arg(in));
        for (const QString& key : keys)
            rows.addBindValue(key);
        rows.addBindValue(ctx.branchId());
        if (rows.exec()) {
            QSet<QString> seen;
            while (rows.next()) {
                const QString key = rows.value(0).toString();
                if (seen.contains(key))
                    continue;
                seen.insert(key);
                if (!values.contains(key))
                    values.insert(key, rows.value(1).toString());
            }
        }
        rows.finish();
        return values;
    }
    if (branchId <= 0)
        branchId = ctx.branchId();
    if (branchId <= 0 || !ctx.canAccessBranch(branchId) || (!ctx.isAllBranches() && branchId != ctx.branchId()))
        return values;
    PostingReads::KeptStatement& q = PostingReads::query(
        db, QStringLiteral("SELECT setting_key, value FROM branch_settings WHERE branch_id=? AND setting_key IN (%1)")
                .arg(in));
    q.addBindValue(branchId);
    for (const QString& key : keys)
        q.addBindValue(key);
    QSet<QString> set;
    if (q.exec()) {
        while (q.next()) {
            const QString value = q.value(1).toString();
            set.insert(q.value(0).toString());
            if (!value.isEmpty())
                values.insert(q.value(0).toString(), value);
        }
    }
    q.finish();
    // As branchSetting reads them: a key the branch never set reads the business's own value
    // (the main branch of a shop that has just added its second keeps its name and phone).
    bool inherits = false;
    for (const QString& key : keys)
        inherits = inherits || (!set.contains(key) && BranchSettingsKeys::inheritsBusinessValue(key));
    if (!inherits)
        return values;
    PostingReads::KeptStatement& shop =
        PostingReads::query(db, QStringLiteral("SELECT key, value FROM settings WHERE key IN (%1)").arg(in));
    for (const QString& key : keys)
        shop.addBindValue(key);
    if (shop.exec()) {
        while (shop.next()) {
            const QString key = shop.value(0).toString();
            const QString value = shop.value(1).toString();
            if (!set.contains(key) && !value.isEmpty() && BranchSettingsKeys::inheritsBusinessValue(key)
                && !BranchSettingsKeys::isNewFilePlaceholder(key, value))
                values.insert(key, value);
        }
    }
    shop.finish();
    return values;
}

// The snapshot's logo thumbnail, made again only when the file changes: every invoice
// takes a snapshot, and decoding and shrinking the logo each time costs milliseconds.
QString logoThumb(const QString& path)
{
    struct Thumb
    {
        QString path;
        QDateTime modified;
        qint64 size = -1;
        QString base64;
    };
    static Thumb kept;
    if (path.isEmpty())
        return QString();
    const QFileInfo info(path);
    const QDateTime modified = info.exists() ? info.lastModified() : QDateTime();
    const qint64 size = info.exists() ? info.size() : -1;
    if (kept.path == path && kept.modified == modified && kept.size == size)
        return kept.base64;
    kept = {path, modified, size, branchLogoBase64(path, kThumbMaxSide, kThumbMaxBytes)};
    return kept.base64;
}

} // namespace

QString DatabaseManager::invoiceSettingsSnapshotJson(int branchId) const
{
    if (branchId <= 0)
        branchId = BranchContext::instance().branchId();
    static const QStringList keys = [] {
        QStringList all = BranchSettingsKeys::snapshotKeys();
        all << kShopLogo;
        return all;
    }();
    // Every invoice takes the snapshot, and settings seldom change: what the settings and
    // branch rows give is kept while their version stands (triggers give it a new value at
    // any change of them, from any connection); the logo's file and the time are read each
    // time.
    const BranchContext& ctx = BranchContext::instance();
    const bool scoped = branchSettingsScoped();
    const QString keptKey = QStringLiteral("invoice_settings|%1|%2|%3|%4|%5|%6")
                                .arg(m_db.connectionName())
                                .arg(branchId)
                                .arg(int(scoped))
                                .arg(ctx.branchId())
                                .arg(int(ctx.isAllBranches()))
                                .arg(int(branchId > 0 && ctx.canAccessBranch(branchId)));
    std::optional<qint64> version;
    if (ItemListCounts::watched(ItemListCounts::List::InvoiceSettings)) {
        PostingReads::KeptStatement& v =
            PostingReads::query(m_db, QStringLiteral("SELECT version FROM list_versions WHERE name='invoice_settings'"));
        if (v.exec() && v.next())
            version = v.value(0).toLongLong();
        v.finish();
    }
    QVariantMap snapshot;
    QString logoPath;
    const std::optional<QVariant> kept = version ? ItemListCounts::lookupValue(keptKey, *version) : std::nullopt;
    if (kept) {
        const QVariantList parts = kept->toList();
        snapshot = parts.value(0).toMap();
        logoPath = parts.value(1).toString();
    } else {
        const QHash<QString, QString> values = branchSettingValues(m_db, keys, branchId, scoped);
        for (const QString& key : BranchSettingsKeys::snapshotKeys()) {
            const QString value = values.value(key);
            if (!value.isEmpty())
                snapshot.insert(key, value);
        }
        logoPath = values.value(kShopLogo);
        if (branchId > 0) {
            PostingReads::KeptStatement& q =
                PostingReads::query(m_db, QStringLiteral("SELECT name, code, branch_uuid FROM branches WHERE id=?"));
            q.addBindValue(branchId);
            if (q.exec() && q.next()) {
                snapshot.insert(QStringLiteral("branch_id"), branchId);
                snapshot.insert(QStringLiteral("branch_name"), q.value(0).toString());
                snapshot.insert(QStringLiteral("branch_code"), q.value(1).toString());
                snapshot.insert(QStringLiteral("branch_uuid"), q.value(2).toString());
            }
            q.finish();
        }
        if (version)
            ItemListCounts::storeValue(keptKey, *version, QVariantList{snapshot, logoPath});
    }
    const QString thumb = logoThumb(logoPath);
    if (!thumb.isEmpty())
        snapshot.insert(QStringLiteral("shop_logo_thumb"), thumb);
    snapshot.insert(QStringLiteral("snapshot_at"), utcNowSeconds());
    // The same text QJsonDocument gives for these strings and the branch number.
    return CompactJson::fromMap(snapshot);
}

// ---- Feature switches ------------------------------------------------------------------

namespace {

QString paymentMethodKey(const QString& normalized)
{
    return QStringLiteral("pay_method_enabled_") + normalized;
}

// Sale posting asks once per line; a short-lived cache spares the query.
constexpr qint64 kSerialCacheMs = 1999;
std::atomic<int> g_serialCached{-1};
std::atomic<qint64> g_serialCachedAt{0};

void registerSerialCacheReset()
{
    static const bool registered = [] {
        TestHooks::addReset(TestHooks::kSerialTrackingCache, [] {
            g_serialCached.store(-1);
            g_serialCachedAt.store(0);
        });
        return true;
    }();
    Q_UNUSED(registered)
}

bool shopFlagIsOne(const QSqlDatabase& db, const QString& key)
{
    return shopSetting(db, key) == QLatin1String("1");
}

} // namespace

bool DatabaseManager::isPaymentMethodEnabled(const QString& method) const
{
    const QString normalized = normalizePaymentMethod(method);
    if (normalized.isEmpty() || BranchContext::instance().isAllBranches())
        return true;
    return branchSetting(paymentMethodKey(normalized), QStringLiteral("1"), 0) != QLatin1String("0");
}

QStringList DatabaseManager::enabledPaymentMethods(const QStringList& methods) const
{
    const QStringList candidates = methods.isEmpty() ? standardPaymentMethods() : methods;
    QStringList enabled;
    for (const QString& method : candidates) {
        if (isPaymentMethodEnabled(method))
            enabled << method;
    }
    return enabled;
}

bool DatabaseManager::setPaymentMethodEnabled(const QString& method, bool enabled, QString* err)
{
    const QString normalized = normalizePaymentMethod(method);
    if (normalized.isEmpty())
        return fail(err, QStringLiteral("Unknown payment method."));
    return setBranchSetting(paymentMethodKey(normalized), enabled ? QStringLiteral("1") : QStringLiteral("0"), err, 0);
}

bool DatabaseManager::isSerialTrackingEnabled() const
{
    registerSerialCacheReset();
    static const QString kKept = QStringLiteral("settings:serial_tracking_enabled");
    if (const QVariant* kept = PostingReads::find(kKept))
        return kept->toBool();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const int cached = g_serialCached.load();
    if (cached != -1 && now - g_serialCachedAt.load() <= kSerialCacheMs)
        return cached == 1;
    bool found = false;
    const QString value = shopSetting(m_db, QStringLiteral("serial_tracking_enabled"), &found);
    // Untouched, a shop tracks serials; a grocery sells by weight and count and never does.
    const bool on = found ? value != QLatin1String("0") : Pharmacy::businessMode(m_db) != Pharmacy::Grocery;
    g_serialCached.store(on ? 1 : 0);
    g_serialCachedAt.store(now);
    PostingReads::keep(kKept, on);
    return on;
}

void DatabaseManager::setSerialTrackingEnabled(bool enabled)
{
    writeShopSetting(m_db, QStringLiteral("serial_tracking_enabled"), enabled ? QStringLiteral("1") : QStringLiteral("0"));
}

bool DatabaseManager::isBatchExpiryEnabled() const
{
    return shopFlagIsOne(m_db, QStringLiteral("batch_expiry_enabled"));
}

void DatabaseManager::setBatchExpiryEnabled(bool enabled)
{
    writeShopSetting(m_db, QStringLiteral("batch_expiry_enabled"), enabled ? QStringLiteral("1") : QStringLiteral("0"));
}

int DatabaseManager::expiryWarningDays() const
{
    const int days = shopSetting(m_db, QStringLiteral("expiry_warning_days")).toInt();
    return days > 0 ? days : 30;
}

void DatabaseManager::setExpiryWarningDays(int days)
{
    writeShopSetting(m_db, QStringLiteral("expiry_warning_days"), QString::number(qBound(1, days, 3650)));
}

bool DatabaseManager::isBonusEnabled() const
{
    return shopFlagIsOne(m_db, QStringLiteral("bonus_enabled"));
}

void DatabaseManager::setBonusEnabled(bool enabled)
{
    writeShopSetting(m_db, QStringLiteral("bonus_enabled"), enabled ? QStringLiteral("1") : QStringLiteral("0"));
}

QString DatabaseManager::currencySymbol() const
{
    if (!m_currencyKnown) {
        const QString symbol = branchSetting(kCurrency, QString(), 0).trimmed();
        m_currency = symbol.isEmpty() ? kTaka : symbol;
        m_currencyKnown = true;
    }
    return m_currency;
}

void DatabaseManager::setCurrencySymbol(const QString& rawSymbol)
{
    QString symbol = rawSymbol.trimmed();
    if (symbol.isEmpty())
        symbol = kTaka;
    if (symbol == currencySymbol())
        return;
    setBranchSetting(kCurrency, symbol, nullptr, 0);
}

void DatabaseManager::reloadCurrency()
{
    const QString before = m_currency;
    m_currencyKnown = false;
    if (!isOpen())
        return;
    const QString now = currencySymbol();
    if (now != before)
        emit currencyChanged(now);
}
