#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

// Which settings keys belong to a branch rather than to the whole shop, which of those
// stay on this machine, and which ones are frozen into a document's invoice snapshot.
// Keys compare exactly (case-sensitive, untrimmed); callers trim before asking.
namespace BranchSettingsKeys {

enum Category : int { Shop = 0, Regional = 1, Payment = 2, None = 3 };

inline const QStringList& shopKeys()
{
    static const QStringList keys = {
        QStringLiteral("shop_name"),       QStringLiteral("shop_sub"),
        QStringLiteral("shop_phone"),      QStringLiteral("shop_email"),
        QStringLiteral("shop_address"),    QStringLiteral("shop_tax"),
        QStringLiteral("website"),         QStringLiteral("shop_logo"),
        QStringLiteral("shop_logo_data"),  QStringLiteral("footer_text"),
        QStringLiteral("invoice_heading"), QStringLiteral("invoice_terms"),
        QStringLiteral("invoice_prefix"),  QStringLiteral("a4_invoice_template"),
        QStringLiteral("job_label_size"),
    };
    return keys;
}

inline const QStringList& regionalKeys()
{
    static const QStringList keys = {
        QStringLiteral("currency"),           QStringLiteral("language"),
        QStringLiteral("decimal_places"),     QStringLiteral("decimal_separator"),
        QStringLiteral("thousand_separator"), QStringLiteral("date_format"),
        QStringLiteral("time_format"),        QStringLiteral("time_zone"),
        QStringLiteral("invoice_type"),       QStringLiteral("paper_size"),
        QStringLiteral("pos_print_type"),     QStringLiteral("auto_print"),
        QStringLiteral("show_vat"),           QStringLiteral("vat_percent"),
        QStringLiteral("cash_drawer_enabled"), QStringLiteral("cash_drawer_printer"),
    };
    return keys;
}

inline const QStringList& paymentKeys()
{
    static const QStringList keys = {QStringLiteral("pay_default_method"),
                                     QStringLiteral("pay_default_account")};
    return keys;
}

// A payment key is one of these followed by a normalised payment method name.
inline const QStringList& paymentPrefixes()
{
    static const QStringList prefixes = {QStringLiteral("pay_method_enabled_"),
                                         QStringLiteral("pay_account_")};
    return prefixes;
}

inline Category categoryOf(const QString& key)
{
    static const QSet<QString> shop(shopKeys().cbegin(), shopKeys().cend());
    static const QSet<QString> regional(regionalKeys().cbegin(), regionalKeys().cend());
    static const QSet<QString> payment(paymentKeys().cbegin(), paymentKeys().cend());
    if (shop.contains(key))
        return Shop;
    if (regional.contains(key))
        return Regional;
    if (payment.contains(key))
        return Payment;
    for (const QString& prefix : paymentPrefixes()) {
        if (key.startsWith(prefix, Qt::CaseSensitive))
            return Payment;
    }
    return None;
}

inline bool isBranchScoped(const QString& key) { return categoryOf(key) != None; }

// Stored per branch but never sent to other machines: a logo path or a cash drawer
// printer only makes sense on the machine that set it.
inline bool isDeviceLocalOnly(const QString& key)
{
    return key == QLatin1String("shop_logo") || key == QLatin1String("cash_drawer_enabled")
           || key == QLatin1String("cash_drawer_printer");
}

// A branch that has not set one of these reads the business's own value (the one the
// owner typed at setup): a new branch's invoices carry the shop's name, tagline, phone and
// address until the branch is given its own. Payment keys name accounts of their own
// branch, logos and the invoice prefix are a branch's own, and what stays on one machine
// never stands in for anything.
inline bool inheritsBusinessValue(const QString& key)
{
    const Category category = categoryOf(key);
    if (category != Shop && category != Regional)
        return false;
    return !isDeviceLocalOnly(key) && key != QLatin1String("shop_logo_data") && key != QLatin1String("invoice_prefix");
}

// What a new file holds before the business is set up: the built-in name stands for no
// shop and is never printed as one.
inline bool isNewFilePlaceholder(const QString& key, const QString& value)
{
    return key == QLatin1String("shop_name") && value == QLatin1String("Kestrova Service Center");
}

// The keys frozen into a document's invoice snapshot. The logo travels there as a
// thumbnail of its own, and the label size and cash drawer have nothing to do with a
// printed invoice.
inline QStringList snapshotKeys()
{
    QStringList keys;
    for (const QString& key : shopKeys()) {
        if (key != QLatin1String("shop_logo") && key != QLatin1String("shop_logo_data")
            && key != QLatin1String("job_label_size"))
            keys << key;
    }
    for (const QString& key : regionalKeys()) {
        if (key != QLatin1String("cash_drawer_enabled") && key != QLatin1String("cash_drawer_printer"))
            keys << key;
    }
    return keys;
}

} // namespace BranchSettingsKeys
