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

namespace {

constexpr int kStartC = 105;
constexpr int kToC = 99;
constexpr int kToB = 100;

bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Symbol values of the text after its start: code set B; packed, with runs of digits in code
// set C (two digits a symbol) where the switch pays for itself: a run of four or more that
// opens or closes the text, six or more inside it.
QList<int> symbolValues(const QString& text, bool pack, bool* startsInC)
{
    QList<int> values;
    values.reserve(text.size() + 2);
    *startsInC = false;
    qsizetype i = 0;
    while (i < text.size()) {
        qsizetype run = 0;
        while (i + run < text.size() && isDigit(text.at(i + run)))
            ++run;
        const bool opens = i == 0;
        const bool closes = i + run == text.size();
        if (pack && run >= ((opens || closes) ? 4 : 6)) {
            // An odd run: its first digit goes in set B, unless the text opens with it, where
            // its last one does, after the pairs.
            const bool oddFirstInB = (run % 2) && !opens;
            if (oddFirstInB) {
                values << text.at(i).unicode() - 32;
                ++i;
                --run;
            }
            const qsizetype pairs = run / 2;
            if (opens)
                *startsInC = true;
            else
                values << kToC;
            for (qsizetype k = 0; k < pairs; ++k, i += 2)
                values << (text.at(i).unicode() - '0') * 10 + (text.at(i + 1).unicode() - '0');
            if (i < text.size())
                values << kToB;
            continue;
        }
        // Set B: a run of digits too short for a switch, or one other character.
        if (run == 0)
            run = 1;
        for (qsizetype k = 0; k < run; ++k, ++i)
            values << text.at(i).unicode() - 32;
    }
    return values;
}

QList<int> encode(const QString& raw, bool pack)
{
    const QString text = sanitize(raw);
    bool startsInC = false;
    const QList<int> data = symbolValues(text, pack, &startsInC);
    QList<int> values;
    values.reserve(data.size() + 3);
    const int start = startsInC ? kStartC : kStartB;
    values << start;
    int weighted = start;
    for (qsizetype i = 0; i < data.size(); ++i) {
        values << data.at(i);
        weighted += int(i + 1) * data.at(i);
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

} // namespace

QList<int> widths(const QString& raw)
{
    return encode(raw, false);
}

QList<int> packedWidths(const QString& raw)
{
    return encode(raw, true);
}

int totalModules(const QString& text)
{
    return sumOf(widths(text));
}

namespace {

// The widest whole module that lets `modules` and both quiet zones fit `maxWidth`, but never
// less than `minModule`.
int fitModules(int modules, double maxWidth, int minModule)
{
    return std::max(minModule, int(std::floor(maxWidth / (modules + 2 * kQuietModules))));
}

} // namespace

int fitModule(const QString& text, double maxWidth, int minModule)
{
    return fitModules(totalModules(text), maxWidth, minModule);
}

int paint(QPainter& p, const QRectF& rect, const QString& text, int minModule)
{
    QList<int> elements = widths(text);
    int total = sumOf(elements);
    const auto fit = [&rect](int modules, int least) { return fitModules(modules, rect.width(), least); };
    int module = fit(total, minModule);
    // A long number on a narrow roll: the caller's minimum would run the bars off the
    // paper, and cut bars read as nothing or as a wrong number. Its digits packed two a
    // symbol may still fit (a one-branch job sheet's "-00042" on a small label).
    if (double(module) * total > rect.width()) {
        const QList<int> packed = packedWidths(text);
        const int packedTotal = sumOf(packed);
        if (packedTotal < total && double(fit(packedTotal, minModule)) * packedTotal <= rect.width()) {
            elements = packed;
            total = packedTotal;
            module = fit(total, minModule);
        } else {
            module = fit(total, 0);
        }
    }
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
