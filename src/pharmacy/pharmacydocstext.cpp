/*
 * Turns stored values into the words, numbers and pictures a pharmacy document prints. The
 * functions keep no state of their own; settings are read through the shared DatabaseManager, and
 * quantities, barcodes and image encoding are handed to QuantityText and Barcode39. An amount in
 * words passes from amountWords, which splits it into major and minor units, to wholeWords, which
 * splits by crore, lakh and thousand, and on to below1000 for each group. Text that goes into a
 * page has to pass esc() once, after any change of letter case.
 */
#include "pharmacy/pharmacydocstext.h"

#include "data/databasemanager.h"
#include "data/settings/quantitytext.h"
#include "printing/barcode39.h"

#include <QDateTime>
#include <QFont>
#include <QPainter>

#include <cmath>

namespace Pharmacy::Docs::Text {

QString esc(const QString& s)
{
    // toHtmlEscaped() leaves the single quote alone, but the layouts put attributes in single
    // quotes. The replacement must come second: done first, the & of &#39; would itself be
    // escaped.
    QString out = s.toHtmlEscaped();
    out.replace(QLatin1Char('\''), QStringLiteral("&#39;"));
    return out;
}

QString setting(QSqlDatabase /*db*/, const QString& key, const QString& def)
{
    // The branch-aware read decides between the branch's own value and the shop's; it
    // runs on the data layer's connection, which is the one the pharmacy pages use too.
    const QString value = DatabaseManager::instance().branchSetting(key, def, 0);
    return value.trimmed().isEmpty() ? def : value;
}

QString num(double v, int dec)
{
    return QString::number(v, 'f', dec);
}

QString qtyText(double v)
{
    // A split strip is sold by the tablet's part: the quantity prints as the sale stored it.
    return QuantityText::qty(v);
}

QString money(const QString& currency, double v)
{
    return currency + QLatin1Char(' ') + num(v, 2);
}

QString dataUri(const QImage& img)
{
    return Barcode39::imageToDataUri(img);
}

QString logoUri(const QString& path, int maxSide)
{
    return Barcode39::loadLogoDataUri(path, maxSide);
}

QString barcodeUri(const QString& text, int width, int height)
{
    const QString value = text.toUpper();
    // The check runs on the upper-cased text, as Code 39 has no small letters of its own. The size
    // test keeps the painter from being opened on a null image.
    if (value.isEmpty() || !Barcode39::isEncodable(value) || width <= 0 || height <= 0)
        return QString();
    QImage img(width, height, QImage::Format_ARGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    QFont font(QStringLiteral("Arial"), 7);
    font.setBold(false);
    font.setItalic(false);
    Barcode39::paint(p, QRectF(0, 0, width, height), value, true, font);
    // The painter has to let go of the image before it is encoded.
    p.end();
    return dataUri(img);
}

QString below1000(int n)
{
    // The blank entries let the number itself be the index: ones[7] is "Seven", tens[4] is
    // "Forty". So 342 gives "Three Hundred Forty-Two".
    static const char* const ones[] = {"",        "One",     "Two",       "Three",    "Four",
                                       "Five",    "Six",     "Seven",     "Eight",    "Nine",
                                       "Ten",     "Eleven",  "Twelve",    "Thirteen", "Fourteen",
                                       "Fifteen", "Sixteen", "Seventeen", "Eighteen", "Nineteen"};
    static const char* const tens[] = {"", "", "Twenty", "Thirty", "Forty", "Fifty", "Sixty", "Seventy", "Eighty",
                                       "Ninety"};
    if (n < 0 || n > 999)
        return QString();
    QStringList parts;
    if (n >= 100) {
        parts << QLatin1String(ones[n / 100]) + QStringLiteral(" Hundred");
        n %= 100;
    }
    if (n >= 20) {
        QString t = QLatin1String(tens[n / 10]);
        if (n % 10 != 0)
            t += QLatin1Char('-') + QLatin1String(ones[n % 10]);
        parts << t;
    } else if (n > 0) {
        parts << QLatin1String(ones[n]);
    }
    return parts.join(QLatin1Char(' '));
}

QString wholeWords(qint64 n)
{
    if (n == 0)
        return QStringLiteral("Zero");
    if (n < 0)
        n = -n;
    // 12345678 splits into crore 1, lakh 23, thousand 45 and rest 678: "One Crore Twenty-Three
    // Lakh Forty-Five Thousand Six Hundred Seventy-Eight". Lakh and thousand stay below 100 and
    // the rest below 1000, within what below1000 accepts.
    const qint64 crore = n / 10000000;
    qint64 rest = n % 10000000;
    const int lakh = int(rest / 100000);
    rest %= 100000;
    const int thousand = int(rest / 1000);
    rest %= 1000;
    QStringList parts;
    // The crore count has no such limit, so it is worded by the same function again, each time on
    // a number ten million times smaller.
    if (crore != 0)
        parts << wholeWords(crore) + QStringLiteral(" Crore");
    if (lakh != 0)
        parts << below1000(lakh) + QStringLiteral(" Lakh");
    if (thousand != 0)
        parts << below1000(thousand) + QStringLiteral(" Thousand");
    if (rest != 0)
        parts << below1000(int(rest));
    return parts.join(QLatin1Char(' '));
}

QString amountWords(double v, const QString& currency)
{
    // Taka is the fallback for a currency text that holds none of the signs below; the first sign
    // found decides.
    QString major = QStringLiteral("Taka");
    QString minor = QStringLiteral("Paisa");
    if (currency.contains(QLatin1Char('$'))) {
        major = QStringLiteral("Dollars");
        minor = QStringLiteral("Cents");
    } else if (currency.contains(QChar(0x20B9))) {
        major = QStringLiteral("Rupees");
        minor = QStringLiteral("Paise");
    } else if (currency.contains(QChar(0x20AC))) {
        major = QStringLiteral("Euro");
        minor = QStringLiteral("Cents");
    }
    // Rounding to whole cents comes before the split, so the minor part cannot reach 100: 1.999
    // becomes 200 cents and reads "TWO TAKA ONLY", while 101.5 reads "ONE HUNDRED ONE TAKA AND
    // FIFTY PAISA ONLY".
    const double scaled = std::fabs(v) * 100.0;
    // Amounts beyond what a 64-bit count of cents holds are not amounts a shop prints.
    const qint64 cents = std::isfinite(scaled) && scaled < 9.2e18 ? std::llround(scaled) : 0;
    const qint64 whole = cents / 100;
    const int frac = int(cents % 100);
    QString s = wholeWords(whole) + QLatin1Char(' ') + major;
    if (frac != 0)
        s += QStringLiteral(" and ") + wholeWords(frac) + QLatin1Char(' ') + minor;
    s += QStringLiteral(" Only");
    return s.toUpper();
}

QString partsOf(const QString& iso, bool date)
{
    // The longest pattern is tried first, then minutes, then the date alone. Cutting to 19
    // characters drops fractions of a second or a zone behind the time.
    QDateTime dt = QDateTime::fromString(iso.left(19), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    if (!dt.isValid())
        dt = QDateTime::fromString(iso.left(16), QStringLiteral("yyyy-MM-dd hh:mm"));
    bool hasTime = dt.isValid();
    QDate d = hasTime ? dt.date() : QDate::fromString(iso.left(10), QStringLiteral("yyyy-MM-dd"));
    if (!d.isValid())
        return iso;
    if (date)
        return d.toString(QStringLiteral("dd/MM/yyyy"));
    if (!hasTime)
        return QString();
    return dt.time().toString(QStringLiteral("hh:mm:ss AP"));
}

QString shortExpiry(const QString& iso)
{
    // Ten characters hold the date part, so a time stored behind the expiry does not spoil the
    // parse.
    const QString head = iso.left(10);
    const QDate d = QDate::fromString(head, QStringLiteral("yyyy-MM-dd"));
    return d.isValid() ? d.toString(QStringLiteral("MMM yyyy")) : head;
}

} // namespace Pharmacy::Docs::Text
