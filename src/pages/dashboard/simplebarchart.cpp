/*
 * Paints two series of labelled values as lines with filled areas, using QPainter alone and no
 * child widgets. The setters store what they are given and call update(), which only schedules a
 * repaint; paintEvent then works out the whole layout from the members again, so nothing has to be
 * kept in step between calls. The axis numbers and the heights of the points both come from
 * chartScaleTop with the same largest value, which is what keeps the grid true to the lines. The
 * static helpers depend on their arguments alone and need no widget.
 */
#include "pages/dashboard/simplebarchart.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

// The left margin holds the axis numbers, which paintEvent right-aligns in a box ending at x = 44;
// the top margin holds the legend.
constexpr int kChartLeft = 52;
constexpr int kChartTop = 28;

// A largest value of 100 gives 112 / 4 = 28 steps, so the top is 112; subtracting 1e-9 keeps
// rounding noise just above 28 from lifting it to 116. Values below 1 count as 1, so the result is
// at least 4 and paintEvent can divide by it.
double chartScaleTop(double largestValue)
{
    // The highest point stays a little below the top of the plot, and the top is a whole
    // multiple of four so that the four steps of the axis read as distinct whole numbers
    // (an empty chart reads 0 to 4, not 0, 0, 1, 1, 1).
    return std::ceil(std::max(1.0, largestValue) * 1.12 / 4.0 - 1e-9) * 4.0;
}

double largestOf(const SimpleBarChart::Points& a, const SimpleBarChart::Points& b)
{
    double largest = 0.0;
    for (const auto& p : a)
        largest = std::max(largest, p.second);
    for (const auto& p : b)
        largest = std::max(largest, p.second);
    return largest;
}

} // namespace

SimpleBarChart::SimpleBarChart(QWidget* parent)
    : QWidget(parent)
{
    setMinimumHeight(260);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void SimpleBarChart::setData(const Points& data)
{
    m_data = data;
    update();
}

void SimpleBarChart::setPurchaseData(const Points& data)
{
    m_purchaseData = data;
    update();
}

void SimpleBarChart::setShowsPurchases(bool shows)
{
    if (shows == m_showsPurchases)
        return;
    m_showsPurchases = shows;
    update();
}

QStringList SimpleBarChart::axisTexts(double largestValue)
{
    // A largest value of 100 has the top 112 and gives "0", "28", "56", "84", "112".
    const double top = chartScaleTop(largestValue);
    QStringList texts;
    for (int i = 0; i <= 4; ++i)
        texts.append(QString::number(top * i / 4.0, 'f', 0));
    return texts;
}

QList<int> SimpleBarChart::labelledPoints(int pointCount)
{
    QList<int> indexes;
    // With 30 points the step is 3 and the indexes are 0, 3, ... 27. Below 16 points the step is
    // 1, so each point is listed; the lower bound of 1 also keeps the loop moving when there are
    // fewer than 8.
    const int step = std::max(1, pointCount / 8);
    for (int i = 0; i < pointCount; i += step)
        indexes.append(i);
    return indexes;
}

QList<int> SimpleBarChart::labelledPoints(int pointCount, int maxLabels)
{
    QList<int> indexes = labelledPoints(pointCount);
    const int room = std::max(1, maxLabels);
    if (indexes.size() <= room)
        return indexes;
    // Every k-th of the usual labels, k the smallest that leaves no more than there is room for.
    const int every = int((indexes.size() + room - 1) / room);
    // With 10 usual labels and room for 4, `every` is (10 + 3) / 4 = 3, which keeps positions 0,
    // 3, 6 and 9.
    QList<int> kept;
    for (int i = 0; i < indexes.size(); i += every)
        kept.append(indexes.at(i));
    return kept;
}

void SimpleBarChart::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Everything below reads `purchases`, not the member, so hidden purchase data affects neither
    // the scale nor the point spacing nor the labels.
    static const Points kNoPoints;
    const Points& purchases = m_showsPurchases ? m_purchaseData : kNoPoints;
    if (m_data.isEmpty() && purchases.isEmpty()) {
        p.setPen(QColor(QStringLiteral("#adb5bd")));
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("No data in this period"));
        return;
    }

    // Beyond the left and top margins this leaves 16 pixels free at the right and 32 under the
    // baseline, where the point labels go.
    const int chartW = width() - 68;
    const int chartH = height() - 60;
    const int baseline = kChartTop + chartH;
    const double largest = largestOf(m_data, purchases);
    const double maxV = chartScaleTop(largest);

    QFont small = p.font();
    small.setPointSize(8);
    p.setFont(small);
    const QStringList axis = axisTexts(largest);
    for (int i = 0; i <= 4; ++i) {
        const int y = kChartTop + chartH - (chartH * i) / 4;
        p.setPen(QPen(QColor(QStringLiteral("#eef1f5")), 1));
        p.drawLine(kChartLeft, y, kChartLeft + chartW, y);
        p.setPen(QColor(QStringLiteral("#adb5bd")));
        p.drawText(QRect(0, y - 8, 44, 16), Qt::AlignRight | Qt::AlignVCenter, axis.at(i));
    }

    // The longer series sets the spacing for both. Points are matched by index, not by their text,
    // so a shorter series ends before the right edge.
    const int n = int(std::max(m_data.size(), purchases.size()));
    const auto xForIndex = [&](int i) -> double {
        // A single point sits in the middle; the formula below would divide by zero for it.
        if (n <= 1)
            return kChartLeft + chartW / 2;
        return kChartLeft + double(i * chartW) / double(n - 1);
    };
    // At a height of 260 the plot is 200 high with its baseline at 228, so 56 on a scale of 112
    // lands at y = 128.
    const auto yForValue = [&](double v) -> double { return baseline - (v / maxV) * chartH; };

    const auto drawSeries = [&](const Points& series, const QColor& line, const QColor& fill) {
        if (series.isEmpty())
            return;
        // The area and the line are separate paths: stroking the closed area would also draw its
        // sides and the baseline.
        QPainterPath area;
        area.moveTo(xForIndex(0), baseline);
        QPainterPath path;
        for (int i = 0; i < series.size(); ++i) {
            const QPointF point(xForIndex(i), yForValue(series.at(i).second));
            area.lineTo(point);
            if (i == 0)
                path.moveTo(point);
            else
                path.lineTo(point);
        }
        area.lineTo(xForIndex(int(series.size()) - 1), baseline);
        area.closeSubpath();
        p.fillPath(area, fill);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(line, 3, Qt::SolidLine));
        p.drawPath(path);
        p.setPen(Qt::NoPen);
        p.setBrush(line);
        for (int i = 0; i < series.size(); ++i)
            p.drawEllipse(QPointF(xForIndex(i), yForValue(series.at(i).second)), 3.5, 3.5);
        p.setBrush(Qt::NoBrush);
    };
    drawSeries(purchases, QColor(QStringLiteral("#3182f6")), QColor(49, 130, 246, 28));
    drawSeries(m_data, QColor(QStringLiteral("#16b364")), QColor(22, 179, 100, 28));

    const Points& labels = m_data.isEmpty() ? purchases : m_data;
    p.setFont(small);
    p.setPen(QColor(QStringLiteral("#868e96")));
    // As many labels as fit side by side, each as wide as the widest date plus a gap.
    int labelWidth = 0;
    for (const auto& point : labels)
        labelWidth = std::max(labelWidth, p.fontMetrics().horizontalAdvance(point.first));
    labelWidth = std::max(52, labelWidth + 8);
    // Labels are centred on their points, so the first and last reach half a label beyond the
    // plot, hence the added labelWidth. A plot 520 wide with labels of 52 fits 572 / 52 = 11.
    const int fitting = std::max(1, (chartW + labelWidth) / labelWidth);
    for (int i : labelledPoints(int(labels.size()), fitting))
        p.drawText(QRectF(xForIndex(i) - labelWidth / 2.0, chartH + 34, labelWidth, 16), Qt::AlignCenter,
                   labels.at(i).first);

    QFont legend = p.font();
    legend.setPointSize(9);
    legend.setBold(true);
    // Set before measuring, because p.fontMetrics() follows the painter's current font.
    p.setFont(legend);
    // Each entry as wide as its word in the shown language, the pair kept at the right.
    const QString purchaseName = m_legend.value(0);
    const QString salesName = m_legend.value(1);
    const int purchaseW = p.fontMetrics().horizontalAdvance(purchaseName);
    const int salesW = p.fontMetrics().horizontalAdvance(salesName);
    const int ly = 2;
    const int purchaseRoom = m_showsPurchases ? 16 + purchaseW + 18 : 0;
    const int lx = std::max(0, width() - 8 - (purchaseRoom + 16 + salesW));
    const int sx = lx + purchaseRoom;
    p.setPen(Qt::NoPen);
    if (m_showsPurchases) {
        p.setBrush(QColor(QStringLiteral("#3182f6")));
        p.drawRoundedRect(QRect(lx, ly, 10, 10), 2, 2);
    }
    p.setBrush(QColor(QStringLiteral("#16b364")));
    p.drawRoundedRect(QRect(sx, ly, 10, 10), 2, 2);
    p.setBrush(Qt::NoBrush);
    p.setPen(QColor(QStringLiteral("#495057")));
    if (m_showsPurchases)
        p.drawText(QPoint(lx + 16, ly + 10), purchaseName);
    p.drawText(QPoint(sx + 16, ly + 10), salesName);
}

void SimpleBarChart::setLegendTexts(const QStringList& texts)
{
    if (texts == m_legend)
        return;
    m_legend = texts;
    update();
}
