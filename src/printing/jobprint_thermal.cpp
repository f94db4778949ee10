/*
 * Lays out a job receipt from top to bottom for a roll and returns the height it takes, painting
 * it or just measuring it according to a flag. ReceiptLayout holds the vertical cursor that every
 * block moves on. Blocks painted directly by paintThermal follow the same pattern: the painting
 * sits behind the flag and the advance outside it. A caller can therefore run the layout once to
 * size its canvas and once more to paint.
 */
#include "printing/barcode128.h"
#include "printing/jobprint.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>

namespace JobPrint {

namespace {

// One pass over the receipt's layout. Every step moves `y` the same whether or not it
// paints, so the measuring pass and the painting pass end at the same height.
class ReceiptLayout
{
public:
    // The width passed in is the full printable width; 0.8 mm is taken off on each side. The
    // cursor starts 1.5 mm down, and that space is part of the returned height.
    ReceiptLayout(QPainter& p, double width, double dpi, bool draw)
        : m_p(p)
        , m_dev(p.device())
        , m_draw(draw)
        , m_mm(dpi / 25.4)
        , m_pad(0.8 * m_mm)
        , m_w(width - 2 * m_pad)
        , m_y(1.5 * m_mm)
    {
    }

    double mm(double v) const { return v * m_mm; }
    double pad() const { return m_pad; }
    double contentWidth() const { return m_w; }
    double y() const { return m_y; }
    void advance(double by) { m_y += by; }
    bool drawing() const { return m_draw; }
    QPainter& painter() { return m_p; }
    const QPaintDevice* device() const { return m_dev; }

    // Measured against the painter's device, so a measuring pass on a device of another resolution
    // would give another height.
    double lineSpacing(const QFont& f) const { return QFontMetricsF(f, m_dev).lineSpacing(); }

    // One line, elided to the content width. A negative gap stands for the usual 0.6 mm, while 0
    // is taken as it is and sets the next line directly below.
    void center(const QString& text, const QFont& f, double gap)
    {
        const double h = lineSpacing(f);
        if (m_draw) {
            m_p.setPen(Qt::black);
            m_p.setFont(f);
            m_p.drawText(QRectF(m_pad, m_y, m_w, h), Qt::AlignCenter, elide(m_dev, f, text, m_w));
        }
        m_y += h + (gap < 0 ? mm(0.6) : gap);
    }

    void detailRow(const QString& label, const QString& value, const QFont& labelFont, const QFont& valueFont)
    {
        // A blank value takes no space in either pass, so the rows below close up.
        if (value.trimmed().isEmpty())
            return;
        const double labelWidth = mm(19);
        const double labelHeight = lineSpacing(labelFont);
        if (m_draw) {
            m_p.setPen(Qt::black);
            m_p.setFont(labelFont);
            m_p.drawText(QRectF(m_pad, m_y, labelWidth, labelHeight), Qt::AlignLeft | Qt::AlignVCenter, label);
        }
        // Called in both passes, because the height it returns moves the cursor; the flag tells it
        // whether to paint. The 100 mm box is just ample room, as the text is held to three lines.
        const double wrapped = drawWrapped(m_p, QRectF(m_pad + labelWidth, m_y, m_w - labelWidth, mm(100)), value,
                                           valueFont, 3, Qt::AlignLeft, m_draw);
        // The taller side decides, so a short value cannot let the next row run into the label.
        m_y += std::max(wrapped, labelHeight) + mm(0.3);
    }

    // Both texts are laid over the same full width and nothing here keeps them apart, so a long
    // left text has to be elided by the caller. An inverted row is 1.6 mm taller, half of it above
    // the text.
    void lr(const QString& left, const QString& right, const QFont& f, bool inverted)
    {
        const double ls = lineSpacing(f);
        const double h = ls + (inverted ? mm(1.6) : 0.0);
        if (m_draw) {
            double lower = 0;
            double inset = 0;
            if (inverted) {
                m_p.fillRect(QRectF(m_pad, m_y, m_w, h), Qt::black);
                m_p.setPen(Qt::white);
                lower = mm(0.8);
                inset = mm(1.2);
            } else {
                m_p.setPen(Qt::black);
            }
            m_p.setFont(f);
            // The inset moves the left text to the right and, below, the right text to the left,
            // off the edges of the black bar.
            m_p.drawText(QRectF(m_pad + inset, m_y + lower, m_w, ls), Qt::AlignLeft | Qt::AlignVCenter, left);
            m_p.drawText(QRectF(m_pad - inset, m_y + lower, m_w, ls), Qt::AlignRight | Qt::AlignVCenter, right);
        }
        m_y += h + mm(0.3);
    }

    // The rule lies 0.7 mm down in a strip of 1.8 mm, which leaves 1.1 mm under it.
    void dashed()
    {
        if (m_draw) {
            m_p.setPen(QPen(Qt::black, mm(0.3), Qt::DashLine, Qt::SquareCap, Qt::BevelJoin));
            m_p.drawLine(QPointF(m_pad, m_y + mm(0.7)), QPointF(m_pad + m_w, m_y + mm(0.7)));
        }
        m_y += mm(1.8);
    }

private:
    QPainter& m_p;
    const QPaintDevice* m_dev;
    bool m_draw;
    // Members are initialized in the order declared here: m_pad is computed from m_mm and m_w from
    // m_pad, so these three must keep this order.
    double m_mm;
    double m_pad;
    double m_w;
    double m_y;
};

QString twoDecimals(double v)
{
    return QString::number(v, 'f', 2);
}

} // namespace

// The result is in painter units, counted from y = 0. A step added here must move the cursor by
// the same amount whether draw is set or not, or the canvas sized from the measuring pass will not
// fit.
double paintThermal(QPainter& p, double width, double dpi, const Info& i, const Shop& sh, bool draw)
{
    const QString mono = QStringLiteral("Courier New");
    const QString sans = QStringLiteral("Arial");
    const QFont base = mkFont(mono, 8.5, false);
    const QFont bold = mkFont(mono, 8.5, true);
    const QFont small = mkFont(mono, 7, false);

    ReceiptLayout r(p, width, dpi, draw);
    const double pad = r.pad();
    const double w = r.contentWidth();
    const QPaintDevice* dev = r.device();

    if (!sh.logo.isNull()) {
        const int side = int(r.mm(13));
        // Scaled in the measuring pass too, since a wide logo comes out lower than 13 mm and the
        // advance uses its real height.
        const QImage logo = sh.logo.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        if (draw)
            p.drawImage(QPointF(pad + (w - logo.width()) / 2.0, r.y()), logo);
        r.advance(logo.height() + r.mm(1));
    }

    r.center(sh.name, fitFont(dev, mkFont(sans, 12, true), sh.name, w, 8), r.mm(0.6));
    const QFont contact = mkFont(mono, 7.5, false);
    if (!sh.sub.isEmpty())
        r.center(sh.sub, contact, r.mm(0.6));
    if (!sh.address.isEmpty())
        r.center(sh.address, contact, r.mm(0.6));
    if (!sh.phone.isEmpty())
        r.center(QStringLiteral("Tel: ") + sh.phone, contact, r.mm(0.6));
    if (!sh.email.isEmpty())
        r.center(sh.email, contact, r.mm(0.6));
    r.dashed();

    const QFont titleFont = mkFont(sans, 10.5, true);
    // The title's line height plus 1.4 mm, so the bar grows with the font.
    const double barHeight = r.lineSpacing(titleFont) + r.mm(1.4);
    if (draw) {
        p.fillRect(QRectF(pad, r.y(), w, barHeight), Qt::black);
        p.setPen(Qt::white);
        p.setFont(titleFont);
        p.drawText(QRectF(pad, r.y(), w, barHeight), Qt::AlignCenter, QStringLiteral("REPAIR JOB RECEIPT"));
    }
    r.advance(barHeight + r.mm(1.4));

    r.center(i.id, fitFont(dev, mkFont(sans, 15, true), i.id, w, 9), r.mm(1));
    if (draw) {
        // The bars are laid on whole device dots, so any scaling of the caller's would blur them.
        p.save();
        // This drops a translation as well as a scaling: pad and the cursor are then read as
        // device dots, so the bars meet the space kept for them when the caller's painter has its
        // origin at the receipt's corner.
        p.resetTransform();
        Barcode128::paint(p, QRectF(pad, r.y(), w, r.mm(13)), i.id, 2);
        p.restore();
    }
    // Must equal the height given to the barcode above, plus a 1 mm gap.
    r.advance(r.mm(13) + r.mm(1));
    r.dashed();

    const auto row = [&r, &bold, &base](const char* label, const QString& value) {
        r.detailRow(QLatin1String(label), value, bold, base);
    };
    row("Date", i.time.isEmpty() ? i.date : i.date + QLatin1Char(' ') + i.time);
    row("Customer", i.customer);
    row("Phone", i.phone);
    row("Device", i.product.isEmpty() ? i.category : i.product + QStringLiteral(" (") + i.category + QLatin1Char(')'));
    row("Serial", i.serial);
    row("Type", i.repairType);
    row("Tech", i.technician);
    // The slash keeps this value from being blank, so the row is printed even without a status and
    // a priority.
    row("Status", i.status + QStringLiteral(" / ") + i.priority);
    row("Delivery", i.delivery);
    r.dashed();

    // An empty problem is shown as a dash; passed on blank, the row would vanish.
    row("Problem", nonEmpty(i.problem, QStringLiteral("\u2014")));
    if (!i.diagnosis.isEmpty())
        row("Diagnos", i.diagnosis);
    r.dashed();

    r.lr(QStringLiteral("ITEM"), QStringLiteral("AMOUNT"), bold, false);
    r.dashed();
    // The repair carries the whole cost and the parts below are marked as included, so the amounts
    // column adds up to the subtotal. Eliding at 62 percent of the width leaves room for the
    // amount.
    r.lr(i.problem.isEmpty() ? QStringLiteral("Repair Service") : elide(dev, base, i.problem, 0.62 * w),
         twoDecimals(i.cost), base, false);
    for (const Part& part : i.parts) {
        // Both values go into one arg call, so a percent sign and digit in a part's name is not
        // taken for a placeholder. The quantity drops trailing zeros: 2 prints as x2 and 1.5 as
        // x1.5.
        const QString line = QStringLiteral("%1 x%2").arg(part.name, QString::number(part.qty, 'g', 4));
        r.lr(elide(dev, base, line, 0.62 * w), QStringLiteral("incl."), base, false);
    }
    r.dashed();

    r.lr(QStringLiteral("Subtotal:"), twoDecimals(i.cost), base, false);
    // A discount granted at collection is shown on its own line, so the total less what
    // was paid is what is still due.
    if (i.discount > 0.009)
        r.lr(QStringLiteral("Discount:"), twoDecimals(i.discount), base, false);
    // With cost 1500, discount 100 and paid 900 the total is 1400, and the due taken from the job
    // should be 500.
    r.lr(QStringLiteral("TOTAL:"), money(sh, i.cost - i.discount), mkFont(mono, 10, true), false);
    r.lr(QStringLiteral("Paid:"), money(sh, i.paid), base, false);
    // A remainder under a cent, such as 0.004 from adding doubles, would print as a due of 0.00,
    // so it gets no line.
    if (i.due > 0.009)
        r.lr(QStringLiteral("DUE:"), money(sh, i.due), mkFont(mono, 10.5, true), true);
    r.advance(r.mm(0.6));

    if (!i.payMethod.isEmpty())
        r.center(QStringLiteral("Payment: ") + i.payMethod.toUpper(), bold, r.mm(0.6));
    r.center(payState(i), mkFont(mono, 9, true), r.mm(0.6));
    r.dashed();

    r.center(QStringLiteral("Service warranty on repaired parts"), small, 0);
    r.center(QStringLiteral("(physical / liquid damage excluded)"), small, 0);
    r.center(QStringLiteral("Bring this receipt to collect device"), small, r.mm(0.8));

    // Blank paper for the two signatures above their rules.
    r.advance(r.mm(5));
    if (draw) {
        p.setPen(QPen(Qt::black, r.mm(0.25)));
        // Two rules of 45 percent each, with a tenth of the width between them; the captions below
        // use the same split.
        p.drawLine(QPointF(pad, r.y()), QPointF(pad + 0.45 * w, r.y()));
        p.drawLine(QPointF(pad + 0.55 * w, r.y()), QPointF(pad + w, r.y()));
    }
    r.advance(r.mm(0.4));
    const double captionHeight = r.lineSpacing(small);
    if (draw) {
        p.setPen(Qt::black);
        p.setFont(small);
        p.drawText(QRectF(pad, r.y(), 0.45 * w, captionHeight), Qt::AlignCenter, QStringLiteral("Customer"));
        p.drawText(QRectF(pad + 0.55 * w, r.y(), 0.45 * w, captionHeight), Qt::AlignCenter,
                   QStringLiteral("Authorized"));
    }
    r.advance(captionHeight + r.mm(1.5));
    r.dashed();

    r.center(QStringLiteral("Thank You!"), mkFont(mono, 9.5, true), 0);
    if (!sh.footer.isEmpty())
        r.center(sh.footer, mkFont(mono, 7, false), r.mm(0.6));
    r.center(QStringLiteral("Powered by ORVANE - Kestrova"), mkFont(mono, 6.5, false), r.mm(0.6));
    // The last 6 mm are blank paper after the text and count towards the height.
    return r.y() + r.mm(6);
}

} // namespace JobPrint
