/*
 * Appends a fixed table of currencies to a combo box that belongs to the caller, one item per
 * table row. Whatever the box already holds stays, so a second call on the same box would list
 * each currency twice.
 */
#pragma once

#include <QComboBox>
#include <QString>

// The currencies a shop can choose, in the order they are offered: the item text names
// the sign and country, the item data is the code that is stored.
inline void addCurrencyChoices(QComboBox* combo)
{
    // In each pair the code comes first and the label second, and the loop relies on that order.
    // The "dp" remarks are label text only; no number of decimals is handed to the caller.
    static const char* const choices[][2] = {
        {"BDT", "BDT (৳) Bangladesh"},       {"INR", "INR (₹) India"},
        {"PKR", "PKR (₨) Pakistan"},         {"NPR", "NPR (Rs) Nepal"},
        {"LKR", "LKR (Rs) Sri Lanka"},       {"AFN", "AFN (؋) Afghanistan"},
        {"SAR", "SAR (ر.س) Saudi Arabia"},   {"AED", "AED (د.إ) UAE"},
        {"OMR", "OMR Oman (3 dp)"},          {"BHD", "BHD Bahrain (3 dp)"},
        {"KWD", "KWD Kuwait (3 dp)"},        {"QAR", "QAR (ر.ق) Qatar"},
        {"JOD", "JOD (د.ا) Jordan (3 dp)"},  {"EGP", "EGP (ج.م) Egypt"},
        {"IQD", "IQD (د.ع) Iraq (3 dp)"},    {"LBP", "LBP (ل.ل) Lebanon"},
        {"YER", "YER (﷼) Yemen"},            {"TRY", "TRY (₺) Turkey"},
        {"IRR", "IRR (﷼) Iran"},             {"USD", "USD ($) US Dollar"},
        {"EUR", "EUR (€) Euro"},             {"GBP", "GBP (£) UK Pound"},
        {"CHF", "CHF Switzerland"},          {"CAD", "CAD (C$) Canada"},
        {"AUD", "AUD (A$) Australia"},       {"CNY", "CNY (¥) China"},
        {"JPY", "JPY (¥) Japan (0 dp)"},     {"KRW", "KRW (₩) South Korea (0 dp)"},
        {"MYR", "MYR (RM) Malaysia"},        {"SGD", "SGD (S$) Singapore"},
        {"THB", "THB (฿) Thailand"},         {"IDR", "IDR (Rp) Indonesia (0 dp)"},
        {"PHP", "PHP (₱) Philippines"},      {"RUB", "RUB (₽) Russia"},
        {"BRL", "BRL (R$) Brazil"},          {"ZAR", "ZAR (R) South Africa"},
        {"NGN", "NGN (₦) Nigeria"},          {"KES", "KES (KSh) Kenya"},
        {"GHS", "GHS (GH₵) Ghana"},
    };
    // The labels hold signs outside Latin-1, such as ৳, so they must be read as UTF-8; the codes
    // are plain ASCII.
    for (const auto& choice : choices)
        combo->addItem(QString::fromUtf8(choice[1]), QString::fromLatin1(choice[0]));
}
