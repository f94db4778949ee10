#include "data/settings/settingspagestore.h"

#include "core/branchsettingskeys.h"
#include "core/shopsettingskeys.h"
#include "data/databasemanager.h"
#include "data/postingreads.h"
#include "data/transactionguard.h"

#include <QSettings>
#include <QSqlError>
#include <QSqlQuery>

namespace SettingsPageStore {

namespace {

// The keys numbering reads (databasemanager_numbering.cpp).
const QString kPageDeviceCodeKey = QStringLiteral("numbering/device_code");
const QString kPageDeviceCodeBusinessKey = QStringLiteral("numbering/device_code_business");

bool writeShopWide(QSqlDatabase db, const QString& key, const QString& value, QString* error)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES (?, ?)"));
    q.addBindValue(key);
    q.addBindValue(value);
    if (q.exec())
        return true;
    *error = QStringLiteral("%1: %2").arg(key, q.lastError().text());
    return false;
}

bool writeAll(DatabaseManager& data, const Values& page, QString* error)
{
    QSqlDatabase db = data.database();
    for (const QPair<QString, QString>& entry : page.values) {
        const QString key = entry.first.trimmed();
        if (!BranchSettingsKeys::isBranchScoped(key)) {
            if (!writeShopWide(db, key, entry.second, error))
                return false;
            continue;
        }
        QString keyError;
        if (!data.setBranchSetting(key, entry.second, &keyError, 0)) {
            *error = QStringLiteral("%1: %2").arg(key, keyError);
            return false;
        }
    }
    const QString on = QStringLiteral("1");
    const QString off = QStringLiteral("0");
    return writeShopWide(db, ShopSettingsKeys::serialTracking(), page.serialTracking ? on : off, error)
           && writeShopWide(db, ShopSettingsKeys::bonus(), page.bonus ? on : off, error)
           && writeShopWide(db, ShopSettingsKeys::batchExpiry(), page.batchExpiry ? on : off, error)
           && writeShopWide(db, ShopSettingsKeys::expiryWarningDays(),
                            QString::number(qBound(1, page.expiryWarningDays, 3650)), error);
}

} // namespace

bool save(const Values& page, QString* err)
{
    DatabaseManager& data = DatabaseManager::instance();
    QString error;
    bool stored = false;
    {
        TransactionGuard tx(data.database());
        if (!tx.isActive())
            error = tx.error();
        else if (writeAll(data, page, &error) && !(stored = tx.commit()))
            error = tx.error();
    }
    // Kept reads (the serial switch among them) and the kept currency may hold what the
    // transaction wrote before it committed or rolled back: both are read again.
    PostingReads::forget();
    data.reloadCurrency();
    if (!stored && err)
        *err = error.isEmpty() ? QStringLiteral("The settings could not be saved.") : error;
    return stored;
}

QString storedDeviceCode()
{
    return QSettings().value(kPageDeviceCodeKey).toString().trimmed().toUpper();
}

bool setDeviceCode(const QString& code, QString* err)
{
    const QString wanted = code.trimmed().toUpper();
    bool lettersAndDigits = wanted.size() <= 8;
    for (const QChar c : wanted) {
        const char16_t u = c.unicode();
        if (!((u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9')))
            lettersAndDigits = false;
    }
    if (!lettersAndDigits) {
        if (err)
            *err = QStringLiteral("The numbering code may hold only the letters A-Z and digits, at most 8 of them.");
        return false;
    }
    QSettings settings;
    if (wanted.isEmpty())
        settings.remove(kPageDeviceCodeKey);
    else
        settings.setValue(kPageDeviceCodeKey, wanted);
    // Set by a person: a code the server assigns later does not replace it.
    settings.remove(kPageDeviceCodeBusinessKey);
    settings.sync();
    if (settings.status() != QSettings::NoError) {
        if (err)
            *err = QStringLiteral("The numbering code could not be stored on this computer.");
        return false;
    }
    return true;
}

} // namespace SettingsPageStore
