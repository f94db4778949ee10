#include "printing/barcode128.h"

#include <QPainter>

#include <cmath>

namespace Barcode128 {

namespace {

constexpr int kStartB = 104;
constexpr int kStop = 106;

int sumOf(const QList<int>& list)
{
    int total = 0;
    for (const int w : list)
        total += w;
    return total;
}

} // namespace

const std::array<const char*, 107>& table()
{
    static constexpr std::array<const char*, 107> patterns = {
        "212222", "222122", "222221", "121223", "121322", "131222", "122213", "122312", "132212", "221213",
        "221312", "231212", "112232", "122132", "122231", "113222", "123122", "123221", "223211", "221132",
        "221231", "213212", "223112", "312131", "311222", "321122", "321221", "312212", "322112", "322211",
        "212123", "212321", "232121", "111323", "131123", "131321", "112313", "132113", "132311", "211313",
        "231113", "231311", "112133", "112331", "132131", "113123", "113321", "133121", "313121", "211331",
        "231131", "213113", "213311", "213131", "311123", "311321", "331121", "312113", "312311", "332111",
        "314111", "221411", "431111", "111224", "111422", "121124", "121421", "141122", "141221", "112214",
        "112412", "122114", "122411", "142112", "142211", "241211", "221114", "413111", "241112", "134111",
        "111242", "121142", "121241", "114212", "124112", "124211", "411212", "421112", "421211", "212141",
        "214121", "412121", "111143", "111341", "131141", "114113", "114311", "411113", "411311", "113141",
        "114131", "311141", "411131", "211412", "211214", "211232", "2331112",
    };
    return patterns;
}

QString sanitize(const QString& text)
{
    QString kept;
    kept.reserve(text.size());
    for (const QChar c : text) {
        if (c.unicode() >= 32 && c.unicode() <= 126)
            kept += c;
    }
    return kept.isEmpty() ? QStringLiteral("0") : kept;
}

QList<int> widths(const QString& raw)
{
    const QString text = sanitize(raw);
    QList<int> values;
    values.reserve(text.size() + 3);
    values << kStartB;
    int weighted = kStartB;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const int v = text.at(i).unicode() - 32;
        values << v;
        weighted += int(i + 1) * v;
    }
    values << weighted % 103 << kStop;

    QList<int> out;
    out.reserve(values.size() * 6 + 1);
    for (const int v : values) {
        for (const char* d = table()[size_t(v)]; *d; ++d)
            out << (*d - '0');
    }
    return out;
}

int totalModules(const QString& text)
{
    return sumOf(widths(text));
}

int fitModule(const QString& text, double maxWidth, int minModule)
{
    const int fitted = int(std::floor(maxWidth / (totalModules(text) + 2 * kQuietModules)));
    return std::max(minModule, fitted);
}

int paint(QPainter& p, const QRectF& rect, const QString& text, int minModule)
{
    const QList<int> elements = widths(text);
    const int total = sumOf(elements);
    int module = fitModule(text, rect.width(), minModule);
    // A long number on a narrow roll: the caller's minimum would run the bars off the
    // paper, and cut bars read as nothing or as a wrong number.
    if (double(module) * total > rect.width())
        module = fitModule(text, rect.width(), 0);
    if (module <= 0)
        return 0;

    const int barsWidth = total * module;
    double left = std::round(rect.left() + (rect.width() - barsWidth) / 2.0);
    if (left + barsWidth > rect.right())
        left = std::floor(rect.right() - barsWidth);
    double x = left;
    const double y = std::round(rect.top());
    const double h = std::round(rect.height());

    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.setRenderHint(QPainter::Antialiasing, false);
    bool bar = true;
    for (const int w : elements) {
        if (bar)
            p.fillRect(QRectF(x, y, double(w) * module, h), Qt::black);
        x += double(w) * module;
        bar = !bar;
    }
    p.restore();
    return module;
}

QImage image(const QString& text, int moduleDots, int heightDots)
{
    const QList<int> elements = widths(text);
    QImage img(moduleDots * (sumOf(elements) + 2 * kQuietModules), heightDots, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    int x = kQuietModules * moduleDots;
    bool bar = true;
    for (const int w : elements) {
        if (bar)
            p.drawRect(x, 0, w * moduleDots, heightDots);
        x += w * moduleDots;
        bar = !bar;
    }
    p.end();
    return img;
}

} // namespace Barcode128
