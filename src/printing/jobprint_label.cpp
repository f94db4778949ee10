/*
 * Draws a repair job's label onto the caller's painter, in a small layout or a fuller one chosen
 * by the normalized size key. Each layout opens a LabelFrame first, so its coordinates start at
 * the label's own corner and the caller's painter state comes back when the function ends. Lengths
 * are written in millimetres and multiplied by dpi / 25.4, and fonts are measured against the
 * painter's device, so the layout follows the resolution it is given. The barcode goes through the
 * frame, which takes the caller's scaling off the painter and leaves it off for what is drawn
 * afterwards.
 */
#include "printing/barcode128.h"
#include "printing/jobprint.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>

namespace JobPrint {

namespace {

const QString kLabelFamily = QStringLiteral("Arial");
const QString kLabelDash = QStringLiteral("\u2014");

// Saves the painter, moves the origin to the label's corner and clips to the label; the
// destructor puts the painter back.
class LabelFrame
{
public:
    // The save must come first, and the translation before the clip: the clip rectangle is read in
    // the moved coordinates, which is why it starts at 0,0. ReplaceClip drops any clip the caller
    // had until the destructor restores it.
    LabelFrame(QPainter& p, const QRectF& page)
        : m_p(p)
        , m_page(page)
    {
        m_p.save();
        m_p.translate(page.topLeft());
        m_p.setClipRect(QRectF(0, 0, page.width(), page.height()), Qt::ReplaceClip);
        m_p.setRenderHint(QPainter::Antialiasing, true);
        m_p.setRenderHint(QPainter::TextAntialiasing, true);
    }
    ~LabelFrame() { m_p.restore(); }
    LabelFrame(const LabelFrame&) = delete;
    LabelFrame& operator=(const LabelFrame&) = delete;

    // The bars land on whole device dots only without the caller's scaling.
    void barcode(const QRectF& r, const QString& id)
    {
        // resetTransform also removes the frame's own translation, so the corner is put back by
        // hand, now counted in device dots.
        m_p.resetTransform();
        m_p.translate(m_page.topLeft());
        Barcode128::paint(m_p, r, id, 1);
        // Set afresh so that the text drawn next does not depend on the transform the barcode
        // painter leaves. The caller's own transform returns with the destructor's restore, not
        // here.
        m_p.resetTransform();
        m_p.translate(m_page.topLeft());
    }

private:
    QPainter& m_p;
    QRectF m_page;
};

QFont labelFont(double pt)
{
    return mkFont(kLabelFamily, pt, true);
}

// QString::number ignores the locale and groups nothing: 1234.5 gives 1234.50.
QString amountText(double v)
{
    return QString::number(v, 'f', 2);
}

} // namespace

// Any key that does not normalize to medium or large gets the small label, which is drawn without
// the shop's details.
void paintJobLabel(QPainter& p, const QRectF& page, double dpi, const Info& i, const Shop& sh, const QString& sizeKey)
{
    const QString key = LabelSize::normalize(sizeKey);
    if (key == QLatin1String("medium"))
        paintLabelFull(p, page, dpi, i, sh, false);
    else if (key == QLatin1String("large"))
        paintLabelFull(p, page, dpi, i, sh, true);
    else
        paintLabelSmall(p, page, dpi, i);
}

void paintLabelSmall(QPainter& p, const QRectF& page, double dpi, const Info& i)
{
    LabelFrame frame(p, page);
    const QPaintDevice* dev = p.device();
    const double mm = dpi / 25.4;
    const double w = page.width();
    const double pad = 0.6 * mm;
    const double inner = page.height() - 2 * pad;
    const double idH = 0.27 * inner;
    const double bcH = 0.5 * inner;
    const double dtH = 0.19 * inner;
    const double gap = (inner - idH - bcH - dtH) / 2;

    p.setPen(Qt::black);
    double y = pad;
    const QString number = nonEmpty(i.id, kLabelDash);
    p.setFont(fitFontBox(dev, labelFont(15), number, w - 2 * pad, idH, 6));
    p.drawText(QRectF(pad, y, w - 2 * pad, idH), Qt::AlignCenter, number);
    y += idH + gap;
    // The bars get the raw id, while the text above shows a dash for an empty one; the dash is not
    // passed on to be encoded.
    frame.barcode(QRectF(pad, y, w - 2 * pad, bcH), i.id);
    y += bcH + gap;
    const QString date = i.time.isEmpty() ? i.date : i.date + QStringLiteral("  ") + i.time;
    // The barcode call has used the painter since the pen was last set.
    p.setPen(Qt::black);
    p.setFont(fitFontBox(dev, labelFont(8), date, w - 2 * pad, dtH, 4.5));
    p.drawText(QRectF(pad, y, w - 2 * pad, dtH), Qt::AlignCenter, date);
}

// The header and the zone under it have fixed heights; the field rows and the problem share what
// is left. A medium label 25 mm high keeps 25 - 13.6 = 11.4 mm for them.
void paintLabelFull(QPainter& p, const QRectF& page, double dpi, const Info& i, const Shop& sh, bool large)
{
    LabelFrame frame(p, page);
    const QPaintDevice* dev = p.device();
    const double mm = dpi / 25.4;
    const double w = page.width();
    const double h = page.height();
    const double pad = 0.7 * mm;
    const double hdrH = (large ? 5.0 : 3.8) * mm;
    const double zoneH = (large ? 13.0 : 9.8) * mm;
    const double leftW = (large ? 34.0 : 26.0) * mm;
    const double idH = (large ? 4.2 : 3.2) * mm;
    const double rowsTop = hdrH + zoneH;
    const double remain = h - rowsTop;
    // Four field rows of one unit and a problem box of 1.25 units: 11.4 mm gives rows of 2.17 mm
    // and a box of 2.71 mm.
    const double rowH = remain / 5.25;
    const double probH = remain - 4 * rowH;
    // Text aims at 60 percent of the row height, turned into points at 0.3528 mm each. A 3.81 mm
    // row gives about 6.5 pt; a 2.17 mm row would give 3.7 pt and is raised to 4.2.
    const double valPt = std::clamp(rowH / mm * 0.6 / 0.3528, 4.2, 7.5);
    const double lblPt = 0.7 * valPt;
    const auto thinPen = [mm](double widthMm) { return QPen(Qt::black, widthMm * mm, Qt::SolidLine); };

    // Header band: logo, shop name, and the status or the ticket title on the right.
    p.fillRect(QRectF(0, 0, w, hdrH), Qt::black);
    // Left edge of the header space still free; a logo pushes it to the right.
    double tx = pad;
    if (large && !sh.logo.isNull()) {
        // Half a millimetre of the band stays free above and below the logo.
        const double side = hdrH - mm;
        const QImage logo = sh.logo.scaled(int(side), int(side), Qt::KeepAspectRatio, Qt::SmoothTransformation);
        // The white plate keeps a dark or transparent logo visible on the black band. It is 0.4 mm
        // wider than the image, which sits 0.2 mm in from its left edge.
        p.fillRect(QRectF(tx, 0.5 * mm, logo.width() + 0.4 * mm, side), Qt::white);
        p.drawImage(QPointF(tx + 0.2 * mm, 0.5 * mm), logo);
        tx += logo.width() + 1.4 * mm;
    }
    const QString headerRight = large ? QStringLiteral("REPAIR TICKET") : i.status.toUpper();
    const QFont headerFont = labelFont(large ? 6.5 : 5);
    // The right-hand text keeps its natural width and the shop name takes the rest, so a long
    // status narrows the name.
    const double headerW = QFontMetricsF(headerFont, dev).horizontalAdvance(headerRight) + 0.6 * mm;
    const double nameW = w - tx - headerW - pad - 0.6 * mm;
    p.setPen(Qt::white);
    const QFont nameFont = fitFontBox(dev, labelFont(large ? 9 : 7), sh.name, nameW, hdrH, 4.5);
    p.setFont(nameFont);
    p.drawText(QRectF(tx, 0, nameW, hdrH), Qt::AlignLeft | Qt::AlignVCenter, elide(dev, nameFont, sh.name, nameW));
    p.setFont(headerFont);
    p.drawText(QRectF(w - pad - headerW, 0, headerW, hdrH), Qt::AlignRight | Qt::AlignVCenter, headerRight);

    // Job number and its barcode on the left of the zone.
    p.setPen(Qt::black);
    p.setFont(fitFontBox(dev, labelFont(large ? 11 : 8), i.id, leftW - pad, idH, 5));
    p.drawText(QRectF(pad, hdrH + 0.4 * mm, leftW - pad, idH), Qt::AlignCenter, nonEmpty(i.id, kLabelDash));
    // The bars take what the number leaves of the zone: 5.3 mm on the medium label and 7.5 mm on
    // the large one.
    const double by = hdrH + 0.4 * mm + idH + 0.4 * mm;
    frame.barcode(QRectF(pad, by, leftW - pad, hdrH + zoneH - by - 0.5 * mm), i.id);

    // Amounts on the right. The total is what the customer owes after any discount granted
    // at collection, so that total less paid is the due shown beside it.
    const double rx = leftW + 0.6 * mm;
    const double rw = w - rx - pad;
    p.setPen(thinPen(0.2));
    p.drawLine(QPointF(leftW, hdrH + 0.6 * mm), QPointF(leftW, hdrH + zoneH - 0.6 * mm));
    p.setPen(Qt::black);
    const QString totalLabel = large ? QStringLiteral("TOTAL (%1)").arg(sh.currency) : QStringLiteral("TOTAL");
    // Runs parallel to the amounts below. DUE has to stay at index 2, because both loops print
    // that entry white on black.
    const QString labels[3] = {totalLabel, QStringLiteral("PAID"), QStringLiteral("DUE")};
    // The due is printed as given, not worked out here: with cost 1000, discount 100 and paid 600
    // the total reads 900.00, and i.due has to hold 300 for the three to agree.
    const double amounts[3] = {i.cost - i.discount, i.paid, i.due};
    // The large header carries a fixed title, so the status goes into this chip instead, together
    // with the priority.
    if (large) {
        const double chipH = 4 * mm;
        const QString st = i.status.toUpper() + QStringLiteral(" / ") + i.priority.toUpper();
        const QRectF chip(rx, hdrH + 0.6 * mm, rw, chipH);
        p.setPen(thinPen(0.25));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(chip, 1.5 * mm, 1.5 * mm);
        p.setFont(fitFontBox(dev, labelFont(6), st, rw - 2 * mm, chipH - 0.6 * mm, 4.5));
        p.drawText(chip, Qt::AlignCenter, st);

        // Below the chip with 0.6 mm above and below it; the tiles get 13 - 5.2 - 0.4 = 7.4 mm of
        // height.
        const double ay = hdrH + chipH + 1.2 * mm;
        const double ah = hdrH + zoneH - ay - 0.4 * mm;
        const double cw = rw / 3;
        for (int k = 0; k < 3; ++k) {
            const QRectF tile(rx + k * cw, ay, cw, ah);
            if (k == 2) {
                p.fillRect(tile, Qt::black);
                p.setPen(Qt::white);
            } else {
                p.setPen(thinPen(0.2));
                p.setBrush(Qt::NoBrush);
                p.drawRect(tile);
                p.setPen(Qt::black);
            }
            p.setFont(labelFont(4.2));
            // The caption ends 2.1 mm below the tile's top, exactly where the value's box begins.
            p.drawText(QRectF(tile.left() + 0.5 * mm, tile.top() + 0.3 * mm, tile.width() - mm, 1.8 * mm),
                       Qt::AlignLeft | Qt::AlignVCenter, labels[k]);
            const QString value = amountText(amounts[k]);
            p.setFont(fitFontBox(dev, labelFont(8), value, tile.width() - mm, tile.height() - 2.2 * mm, 4.5));
            p.drawText(QRectF(tile.left() + 0.5 * mm, tile.top() + 2.1 * mm, tile.width() - mm, tile.height() - 2.3 * mm),
                       Qt::AlignLeft | Qt::AlignVCenter, value);
        }
    } else {
        // Three touching lines with 0.4 mm free above and below: (9.8 - 0.8) / 3 = 3 mm each.
        const double lh = (zoneH - 0.8 * mm) / 3;
        for (int k = 0; k < 3; ++k) {
            const QRectF line(rx, hdrH + 0.4 * mm + k * lh, rw, lh);
            if (k == 2) {
                p.fillRect(line, Qt::black);
                p.setPen(Qt::white);
            } else {
                p.setPen(Qt::black);
            }
            p.setFont(labelFont(4.2));
            p.drawText(QRectF(line.left() + 0.4 * mm, line.top(), 0.4 * line.width(), line.height()),
                       Qt::AlignLeft | Qt::AlignVCenter, labels[k]);
            const QString value = amountText(amounts[k]);
            // Captions get 40 percent of the line and values 60, less a 0.4 mm margin on the
            // right.
            const double valueW = 0.6 * line.width() - 0.4 * mm;
            p.setFont(fitFontBox(dev, labelFont(6.5), value, valueW, line.height(), 4.2));
            p.drawText(QRectF(line.left() + 0.4 * line.width(), line.top(), valueW, line.height()),
                       Qt::AlignRight | Qt::AlignVCenter, value);
        }
    }

    // Field rows.
    const double half = w / 2;
    // Leaves the thin pen set on the painter; cell() therefore picks its own pen before writing.
    const auto hline = [&p, &thinPen, w](double y) {
        p.setPen(thinPen(0.2));
        p.drawLine(QPointF(0, y), QPointF(w, y));
    };
    const QFont fieldLabel = labelFont(lblPt);
    // The label takes its measured width and the value gets what remains, shrunk first and then
    // elided in the shrunk font, so the cut matches the size that is drawn.
    const auto cell = [&](const QRectF& r, const QString& label, const QString& value) {
        p.setPen(Qt::black);
        p.setFont(fieldLabel);
        const double lw = QFontMetricsF(fieldLabel, dev).horizontalAdvance(label) + 0.8 * mm;
        p.drawText(QRectF(r.left() + pad, r.top(), lw, r.height()), Qt::AlignLeft | Qt::AlignVCenter, label);
        const double vw = r.width() - lw - 2 * pad;
        const QFont valueFont = fitFontBox(dev, labelFont(valPt), value, vw, r.height(), 3.8);
        p.setFont(valueFont);
        p.drawText(QRectF(r.left() + pad + lw, r.top(), vw, r.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   elide(dev, valueFont, value, vw));
    };
    const auto orDash = [](const QString& v) { return nonEmpty(v, kLabelDash); };
    double y = rowsTop;
    hline(y);
    QString device = nonEmpty(i.product, kLabelDash);
    // The category is added even when the product is missing, as in "— (Laptop)".
    if (!i.category.isEmpty())
        device += QStringLiteral(" (") + i.category + QLatin1Char(')');
    cell(QRectF(0, y, w, rowH), QStringLiteral("DEVICE"), device);
    y += rowH;
    hline(y);
    const QString received = i.time.isEmpty() ? i.date : i.date + QLatin1Char(' ') + i.time;
    const QString pairs[3][4] = {
        {QStringLiteral("S/N"), orDash(i.serial), QStringLiteral("CUST"), orDash(i.customer)},
        {QStringLiteral("PHONE"), orDash(i.phone), QStringLiteral("RCVD"), orDash(received)},
        {QStringLiteral("DELIV"), orDash(i.delivery), QStringLiteral("TECH"), orDash(i.technician)},
    };
    const double columnsTop = y;
    for (int row = 0; row < 3; ++row) {
        cell(QRectF(0, y, half, rowH), pairs[row][0], pairs[row][1]);
        cell(QRectF(half, y, w - half, rowH), pairs[row][2], pairs[row][3]);
        y += rowH;
        // The last row's rule is left to the code after the loop, which closes the block once the
        // column divider is drawn down to the final y.
        if (row < 2)
            hline(y);
    }
    p.setPen(thinPen(0.2));
    p.drawLine(QPointF(half, columnsTop), QPointF(half, y));
    hline(y);

    // The problem fills what is left, as many lines as fit.
    p.setPen(Qt::black);
    p.setFont(fieldLabel);
    const double problemLabelW = QFontMetricsF(fieldLabel, dev).horizontalAdvance(QStringLiteral("PROBLEM")) + 0.8 * mm;
    const QRectF box(pad, y, w - 2 * pad, probH);
    // One row high rather than the full box, so the caption stays at the top beside a problem of
    // several lines.
    p.drawText(QRectF(box.left(), box.top(), problemLabelW, rowH), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("PROBLEM"));
    const QFont problemFont = labelFont(std::min(valPt, 6.5));
    const double spacing = QFontMetricsF(problemFont, dev).lineSpacing();
    // At least one line is asked for even when the box is lower than the font's spacing. A box of
    // 38 units with a spacing of 15 takes 2 lines, uses 30 units and starts 4 down, which centres
    // the block.
    const int lines = std::max(1, int(probH / spacing));
    const double used = std::min(probH, lines * spacing);
    drawWrapped(p, QRectF(box.left() + problemLabelW, y + (probH - used) / 2, box.width() - problemLabelW, used),
                nonEmpty(i.problem, kLabelDash), problemFont, lines, Qt::AlignLeft, true);
}

} // namespace JobPrint
