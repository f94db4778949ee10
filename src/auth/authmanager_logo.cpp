#include "auth/authmanager.h"

#include "auth/shoplogo.h"
#include "data/settings/businessmode.h"
#include "data/settings/permissioncheck.h"
#include "data/databasemanager.h"
#include "data/settings/logoimage.h"
#include "data/sync/syncoutbox.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>

namespace {

const QString kLogoPathKey = QStringLiteral("shop_logo");
const QString kLogoSignatureKey = QStringLiteral("_shop_logo_sig");
const QString kLogoRecordKey = QStringLiteral("shop_logo_data");

QString setting(const QString& key)
{
    return Pharmacy::settingValue(DatabaseManager::instance().database(), key, QVariant()).toString();
}

void writeSetting(const QString& key, const QString& value)
{
    Pharmacy::setSettingValue(DatabaseManager::instance().database(), key, value);
}

bool writeWhole(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

} // namespace

bool AuthManager::queueLogoRecord(const QString& path, const QString& storedSignature, bool skipFactoryDefaults,
                                  const QString& updatedAt, bool* failed)
{
    const QString signature = ShopLogo::fileSignature(path);
    if (signature == storedSignature)
        return false; // unchanged since it was last sent or received
    if (skipFactoryDefaults && path.isEmpty())
        return false;
    // The logo is a shop setting: from a role that may not change those it stays here.
    if (!PermissionCheck::maySend(QStringLiteral("settings"), kLogoRecordKey))
        return false;
    QString data;
    if (!path.isEmpty()) {
        QFile file(path);
        const QByteArray png = file.open(QIODevice::ReadOnly) ? ShopLogo::encodeLogoPng(file.readAll()) : QByteArray();
        if (png.isEmpty()) {
            // Not a failure of the queue call: the next call tries again.
            qWarning().noquote() << "Business logo could not be read for sync:" << path;
            return false;
        }
        data = QString::fromLatin1(png.toBase64());
    }
    const QVariantMap payload{{QStringLiteral("key"), kLogoRecordKey},
                              {QStringLiteral("value"), data},
                              {QStringLiteral("updated_at"), updatedAt}};
    if (SyncOutbox::queueRecord(QStringLiteral("settings"), kLogoRecordKey, QStringLiteral("upsert"), m_businessId,
                                payload, QString())
            .isEmpty()) {
        *failed = true;
        return false;
    }
    writeSetting(kLogoSignatureKey, signature);
    return true;
}

bool AuthManager::applyPulledLogo(const QString& base64)
{
    const QString path = ShopLogo::cachedLogoPath(m_businessId);
    if (base64.isEmpty()) {
        QFile::remove(path);
        writeSetting(kLogoPathKey, QString());
        writeSetting(kLogoSignatureKey, QString());
        return true;
    }
    // Another device's data is checked as PNG before anything decodes it; the pull goes
    // on without it when it is refused.
    const QByteArray png = LogoImage::checkedPng(base64, LogoImage::kMaxPngBytes, 2 * LogoImage::kMaxSide);
    if (png.isEmpty()) {
        qWarning() << "[SYNC PULL] Ignoring invalid logo data.";
        return true;
    }
    if (!writeWhole(path, png)) {
        m_lastError = QStringLiteral("Could not save the business logo locally.");
        return false;
    }
    writeSetting(kLogoPathKey, path);
    writeSetting(kLogoSignatureKey, ShopLogo::fileSignature(path));
    return true;
}

bool AuthManager::setShopLogoFromFile(const QString& pathOrUrl)
{
    QString path = pathOrUrl.trimmed();
    if (path.isEmpty()) {
        // The cached file stays; its signature no longer matches, so an empty logo is sent.
        writeSetting(kLogoPathKey, QString());
        return queueCurrentBusinessSettings(false);
    }
    if (path.startsWith(QLatin1String("file:")))
        path = QUrl(path).toLocalFile();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        m_lastError = QStringLiteral("Could not open the selected logo image.");
        return false;
    }
    const QByteArray png = ShopLogo::encodeLogoPng(file.readAll());
    if (png.isEmpty()) {
        m_lastError = QStringLiteral("The selected file is not a usable image.");
        return false;
    }
    const QString cached = ShopLogo::cachedLogoPath(m_businessId);
    if (!writeWhole(cached, png)) {
        m_lastError = QStringLiteral("Could not save the logo on this device.");
        return false;
    }
    writeSetting(kLogoPathKey, cached);
    // A cleared signature makes the next queue call send the logo, even the same file.
    writeSetting(kLogoSignatureKey, QString());
    return queueCurrentBusinessSettings(false);
}

QString AuthManager::shopLogoPath() const
{
    const QString path = setting(kLogoPathKey);
    return !path.isEmpty() && QFileInfo::exists(path) ? path : QString();
}
