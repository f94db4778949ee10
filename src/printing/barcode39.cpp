/*
 * Turns text into bars by looking each character up in one shared table and walking its nine
 * elements, bars at even positions and spaces at odd ones. Both drawing functions first add up the
 * symbol's width in narrow units and then draw, so the two passes must count elements and gaps
 * alike. makeCode39Barcode filters its input and sizes an image from the sum, while paint takes
 * its input as given and sizes the unit from the rectangle. Logos take a separate path: read,
 * shrunk if too large, then encoded as PNG text.
 */
#include "printing/barcode39.h"

#include <QBuffer>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QHash>
#include <QImageReader>
#include <QPainter>

namespace Barcode39 {

namespace {

// Bar, space, bar, ... for each character: n = narrow, w = wide (three wide per character).
const QHash<QChar, QString>& patterns()
{
    // Built once, on the first call, and kept until the program ends, so the returned reference
    // stays valid. It also holds the start/stop character '*', which code checking data has to
    // refuse itself.
    static const QHash<QChar, QString> table = [] {
        const struct
        {
            char c;
            const char* p;
        } rows[] = {
            {'0', "nnnwwnwnn"}, {'1', "wnnwnnnnw"}, {'2', "nnwwnnnnw"}, {'3', "wnwwnnnnn"}, {'4', "nnnwwnnnw"},
            {'5', "wnnwwnnnn"}, {'6', "nnwwwnnnn"}, {'7', "nnnwnnwnw"}, {'8', "wnnwnnwnn"}, {'9', "nnwwnnwnn"},
            {'A', "wnnnnwnnw"}, {'B', "nnwnnwnnw"}, {'C', "wnwnnwnnn"}, {'D', "nnnnwwnnw"}, {'E', "wnnnwwnnn"},
            {'F', "nnwnwwnnn"}, {'G', "nnnnnwwnw"}, {'H', "wnnnnwwnn"}, {'I', "nnwnnwwnn"}, {'J', "nnnnwwwnn"},
            {'K', "wnnnnnnww"}, {'L', "nnwnnnnww"}, {'M', "wnwnnnnwn"}, {'N', "nnnnwnnww"}, {'O', "wnnnwnnwn"},
            {'P', "nnwnwnnwn"}, {'Q', "nnnnnnwww"}, {'R', "wnnnnnwwn"}, {'S', "nnwnnnwwn"}, {'T', "nnnnwnwwn"},
            {'U', "wwnnnnnnw"}, {'V', "nwwnnnnnw"}, {'W', "wwwnnnnnn"}, {'X', "nwnnwnnnw"}, {'Y', "wwnnwnnnn"},
            {'Z', "nwwnwnnnn"}, {'-', "nwnnnnwnw"}, {'.', "wwnnnnwnn"}, {' ', "nwwnnnwnn"}, {'$', "nwnwnwnnn"},
            {'/', "nwnwnnnwn"}, {'+', "nwnnnwnwn"}, {'%', "nnnwnwnwn"}, {'*', "nwnnwnwnn"},
        };
        QHash<QChar, QString> t;
        for (const auto& r : rows)
            t.insert(QChar::fromLatin1(r.c), QString::fromLatin1(r.p));
        return t;
    }();
    return table;
}

} // namespace

QImage makeCode39Barcode(const QString& text, int barHeight, int moduleWidth)
{
    const QHash<QChar, QString>& table = patterns();
    QString filtered;
    for (const QChar c : text.toUpper()) {
        // The table has a pattern for '*', but within the data it would read as the stop character
        // and end the symbol early.
        if (c != QLatin1Char('*') && table.contains(c))
            filtered += c;
    }
    if (filtered.isEmpty())
        filtered = QStringLiteral("0");
    const QString encoded = QLatin1Char('*') + filtered + QLatin1Char('*');

    // A character takes 6 narrow and 3 wide elements, 15 modules, plus a gap of one. "A" becomes
    // "*A*", 48 modules, so at moduleWidth 2 the image is 48 * 2 + 8 = 104 px wide.
    int totalModules = 0;
    for (const QChar c : encoded) {
        for (const QChar e : table.value(c))
            totalModules += e == QLatin1Char('w') ? 3 : 1;
        totalModules += 1;
    }
    QImage img(moduleWidth * totalModules + 8, barHeight + 4, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    // A pen would outline the rectangles and widen the bars at the cost of the spaces.
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    int x = 4;
    for (const QChar c : encoded) {
        const QString pattern = table.value(c);
        for (int i = 0; i < pattern.size(); ++i) {
            const int w = pattern.at(i) == QLatin1Char('w') ? 3 * moduleWidth : moduleWidth;
            if (i % 2 == 0)
                p.drawRect(x, 2, w, barHeight);
            x += w;
        }
        x += moduleWidth;
    }
    p.end();
    return img;
}

bool isEncodable(const QString& value)
{
    // Trimming serves only this test; the loop sees the value whole. " A1" passes, as the space is
    // a data character, while a tab is refused.
    if (value.trimmed().isEmpty())
        return false;
    const QHash<QChar, QString>& table = patterns();
    for (const QChar c : value.toUpper()) {
        if (c == QLatin1Char('*') || !table.contains(c))
            return false;
    }
    return true;
}

QString pattern(QChar c)
{
    return patterns().value(c);
}

void paint(QPainter& p, const QRectF& rect, const QString& value, bool showText, const QFont& font)
{
    const QHash<QChar, QString>& table = patterns();
    const QString encoded = QLatin1Char('*') + value.toUpper() + QLatin1Char('*');
    // Two quiet zones of 10 less the one gap a text of n characters does not have.
    double units = double(encoded.size()) + 19.0;
    // "A" gives 3 + 19 + 3 * 15 = 67 units. In a rectangle 134 wide a unit is 2: the first bar
    // starts 20 from the left edge and the last ends 20 before the right one.
    for (const QChar c : encoded) {
        for (const QChar e : table.value(c))
            units += e == QLatin1Char('w') ? 3.0 : 1.0;
    }
    const double unit = rect.width() / std::max(1.0, units);

    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    // Measured for the painter's device, as a font set in points has another height at another
    // resolution. The bars are shortened by this much to leave room for the text.
    const double textHeight = showText ? QFontMetricsF(font, p.device()).height() : 0.0;
    double x = rect.left() + 10.0 * unit;
    for (qsizetype i = 0; i < encoded.size(); ++i) {
        const QString elements = table.value(encoded.at(i));
        for (qsizetype k = 0; k < elements.size(); ++k) {
            const double w = (elements.at(k) == QLatin1Char('w') ? 3.0 : 1.0) * unit;
            if (k % 2 == 0)
                p.drawRect(QRectF(x, rect.top(), w, rect.height() - textHeight));
            x += w;
        }
        if (i + 1 < encoded.size())
            x += unit;
    }
    if (showText) {
        // Text is drawn with the pen, so the NoPen set for the bars would leave it invisible.
        p.setPen(Qt::black);
        p.setFont(font);
        p.drawText(QRectF(rect.left(), rect.bottom() - textHeight, rect.width(), textHeight), Qt::AlignCenter, value);
    }
    p.restore();
}

QString imageToDataUri(const QImage& img)
{
    if (img.isNull())
        return QString();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64());
}

QString loadLogoDataUri(const QString& path, int maxSide)
{
    if (path.isEmpty() || !QFileInfo::exists(path))
        return QString();
    QImageReader reader(path);
    QImage img = reader.read();
    if (img.isNull())
        return QString();
    // With maxSide 200 an 800 x 400 logo becomes 200 x 100.
    if (img.width() > maxSide || img.height() > maxSide)
        img = img.scaled(maxSide, maxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return imageToDataUri(img);
}

} // namespace Barcode39
