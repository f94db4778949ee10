// The thermal-roll pharmacy receipt: one narrow column of bold monospaced text. Left and
// right texts of a line are two table cells, never blanks counted out to a width.

#include "pharmacy/pharmacydocs_p.h"
#include "pharmacy/pharmacydocstext.h"

namespace Pharmacy::Docs::Layout {

namespace {

using Text::esc;
using Text::num;
using Text::qtyText;

// Pixel measures for one paper width. The two constants below fill it by position, so a new or
// moved field must be changed in both: kRoll58 reads as width 160, base 9, small 8, shop 12, total
// 11, logo 110, barcodeWidth 150.
struct RollSizes
{
    int width;
    int base;
    int small;
    int shop;
    int total;
    int logo;
    int barcodeWidth;
};

// The pictures have to stay narrower than the column: 150 and 240 fit into 264 here, 110 and 150
// into 160 below.
constexpr RollSizes kRoll80{264, 11, 10, 16, 14, 150, 240};
constexpr RollSizes kRoll58{160, 9, 8, 12, 11, 110, 150};
constexpr int kRollBarcodeHeight = 54;

// The family name is quoted with double quotes: the style sits in a single-quoted attribute,
// which a single quote would end.
QString rollFont(int px, const QString& extra = QString())
{
    // `extra` comes last because the later of two equal CSS declarations wins: "font-weight:900;"
    // passed in overrides the bold set here. It has to end with a semicolon, since callers append
    // more style behind the result.
    return QStringLiteral("font-family:\"Courier New\",Courier,monospace;font-weight:bold;color:#000;font-size:")
        + QString::number(px) + QStringLiteral("px;") + extra;
}

// `text` goes in as markup, so the caller escapes stored text with esc() first.
QString rollCentred(const QString& text, int px, const QString& extra = QString())
{
    return QStringLiteral("<div style='text-align:center;") + rollFont(px, extra) + QStringLiteral("'>") + text
        + QStringLiteral("</div>");
}

// Both texts go in as markup and are not escaped here, because callers pass &nbsp; for indents.
// Stored text must come through esc().
QString rollTwoCells(const QString& left, const QString& right, int px, const QString& extra = QString())
{
    // Only the right cell forbids wrapping: a long label on the left may break into two lines
    // while the amount stays whole.
    return QStringLiteral("<table width='100%' cellspacing='0' cellpadding='0'><tr><td align='left' style='")
        + rollFont(px, extra) + QStringLiteral("'>") + left + QStringLiteral("</td><td align='right' style='")
        + rollFont(px, extra + QStringLiteral("white-space:nowrap;")) + QStringLiteral("'>") + right
        + QStringLiteral("</td></tr></table>");
}

QString rollLine(const QString& text, int px)
{
    return QStringLiteral("<div style='") + rollFont(px) + QStringLiteral("'>") + text + QStringLiteral("</div>");
}

QString rollIndented(const QString& text, int px)
{
    return QStringLiteral("<div style='") + rollFont(px) + QStringLiteral("padding-left:6px;'>") + text
        + QStringLiteral("</div>");
}

// The line is the top border of a table cell. The 1px font keeps the &nbsp; inside from giving the
// row the height of a text line.
const QString kRollDashed = QStringLiteral(
    "<table width='100%' cellspacing='0' cellpadding='0' style='margin:3px 0;'><tr><td style='border-top:1px "
    "dashed #000;font-size:1px;height:1px;'>&nbsp;</td></tr></table>");
const QString kRollSolid = QStringLiteral(
    "<table width='100%' cellspacing='0' cellpadding='0'><tr><td style='border-top:1px solid "
    "#000;font-size:1px;'>&nbsp;</td></tr></table>");

} // namespace

// Appends the receipt from top to bottom in print order. `narrow` changes sizes only, so both
// rolls carry the same content.
QString thermal(QSqlDatabase db, const Doc& d, bool narrow)
{
    const RollSizes& z = narrow ? kRoll58 : kRoll80;
    const QString shopName = Text::setting(db, QStringLiteral("shop_name"), QStringLiteral("Pharmacy"));
    const QString shopSub = Text::setting(db, QStringLiteral("shop_sub"), QString());
    const QString shopAddress = Text::setting(db, QStringLiteral("shop_address"), QString());
    const QString shopPhone = Text::setting(db, QStringLiteral("shop_phone"), QString());
    const QString footer = Text::setting(db, QStringLiteral("footer_text"), QString());
    const QString logo = Text::logoUri(Text::setting(db, QStringLiteral("shop_logo"), QString()), z.logo);

    QString h;
    // An estimate that spares repeated growing, not a limit: 10 rows reserve 4096 + 9000 = 13096
    // characters.
    h.reserve(4096 + int(d.rows.size()) * 900);
    h += QStringLiteral("<!DOCTYPE html><html><head><meta charset='UTF-8'></head><body style='") + rollFont(z.base)
        + QStringLiteral("margin:0;padding:2px 2px;line-height:1.3;width:") + QString::number(z.width)
        + QStringLiteral("px;'>");
    // A data URI of our own PNG: base64 text only, nothing taken from the document.
    if (!logo.isEmpty())
        h += QStringLiteral("<div style='text-align:center;'><img src='") + logo + QStringLiteral("'></div>");
    // Upper-casing comes before escaping, so it works on the name's letters and not on entity
    // names such as &amp;. The labels below keep the same order.
    h += rollCentred(esc(shopName.toUpper()), z.shop, QStringLiteral("font-weight:900;margin-top:2px;"));
    // Text::setting turns a blank value into the empty default, so isEmpty() is enough to drop an
    // unset line.
    for (const QString& line : {shopSub, shopAddress, shopPhone}) {
        if (!line.isEmpty())
            h += rollCentred(esc(line), z.small);
    }
    h += kRollDashed;
    h += rollCentred(esc(d.title), z.base + 1, QStringLiteral("font-weight:900;"));
    h += kRollDashed;

    if (!d.dateTime.isEmpty()) {
        // "2024-03-05 14:07:09" prints as DATE: 05/03/2024 and TIME: 02:07:09 PM. A stored date
        // without a time gives an empty text here, and the right cell then stays empty.
        const QString time = Text::partsOf(d.dateTime, false);
        h += rollTwoCells(QStringLiteral("DATE: ") + esc(Text::partsOf(d.dateTime, true)),
                          time.isEmpty() ? QString() : QStringLiteral("TIME: ") + esc(time), z.base);
    }
    for (const auto& fact : d.meta) {
        if (fact.second.trimmed().isEmpty())
            continue;
        // The DATE line above already shows the document's date, so these facts would repeat it.
        // The labels are compared exactly, and without a dateTime they print like any other fact.
        if (!d.dateTime.isEmpty()
            && (fact.first == QLatin1String("Date") || fact.first == QLatin1String("Sale Date")
                || fact.first == QLatin1String("Purchase Date")))
            continue;
        h += rollLine(esc(fact.first.toUpper()) + QStringLiteral(": ") + esc(fact.second), z.base);
    }
    h += rollLine(esc(d.partyLabel.toUpper()) + QStringLiteral(": ")
                      + (d.partyName.isEmpty() ? QStringLiteral("WALK-IN") : esc(d.partyName)),
                  z.base);
    if (!d.partyPhone.trimmed().isEmpty())
        h += QStringLiteral("<div style='") + rollFont(z.base) + QStringLiteral("'>PHONE: ") + esc(d.partyPhone)
            + QStringLiteral("</div>");
    h += kRollDashed;

    for (const Row& r : d.rows) {
        h += rollLine(esc(r.name) + (r.strength.isEmpty() ? QString() : QLatin1Char(' ') + esc(r.strength)), z.base);
        if (!r.batch.isEmpty() || !r.expiry.isEmpty()) {
            QStringList parts;
            if (!r.batch.isEmpty())
                parts << QStringLiteral("B:") + esc(r.batch);
            // Seven characters of an ISO date are its year and month: "2026-08-31" prints as
            // EXP:2026-08.
            if (!r.expiry.isEmpty())
                parts << QStringLiteral("EXP:") + esc(r.expiry.left(7));
            h += rollIndented(parts.join(QStringLiteral("  ")), z.small);
        }
        if (!r.note.isEmpty())
            h += rollIndented(esc(r.note), z.small);
        // Leading ordinary blanks would collapse in HTML, hence &nbsp;. A quantity of 2 at 15 with
        // 5 percent off reads "2 x 15.00 (-5.0%)".
        QString left = QStringLiteral("&nbsp;&nbsp;") + qtyText(r.qty) + QStringLiteral(" x ") + num(r.rate, 2);
        // The small threshold, used for the bonus too, treats a rounding remainder of the double
        // as zero.
        if (r.discPct > 0.00001)
            left += QStringLiteral(" (-") + num(r.discPct, 1) + QStringLiteral("%)");
        // The amount is printed as the row carries it, not worked out again from quantity, rate
        // and discount.
        h += rollTwoCells(left, num(r.amount, 2), z.base);
        if (r.bonus > 0.00001)
            h += rollTwoCells(QStringLiteral("&nbsp;&nbsp;+ ") + qtyText(r.bonus) + QStringLiteral(" BONUS"),
                              QStringLiteral("FREE"), z.base, QStringLiteral("font-weight:900;"));
    }
    h += kRollDashed;

    // The index is needed because a big total gets a solid line above it, except when it is the
    // first total and the dashed line already stands there.
    for (qsizetype i = 0; i < d.totals.size(); ++i) {
        const Total& t = d.totals.at(i);
        if (t.big && i > 0)
            h += kRollSolid;
        h += t.big ? rollTwoCells(esc(t.label.toUpper()), esc(t.value), z.total, QStringLiteral("font-weight:900;"))
                   : rollTwoCells(esc(t.label.toUpper()), esc(t.value), z.base);
    }
    if (!d.notes.trimmed().isEmpty()) {
        h += kRollDashed;
        h += rollCentred(QStringLiteral("NOTE: ") + esc(d.notes), z.small);
    }
    // The result is empty for a text that cannot be drawn as a barcode, and the receipt is then
    // printed without one.
    const QString barcode = Text::barcodeUri(d.barcodeText, z.barcodeWidth, kRollBarcodeHeight);
    if (!barcode.isEmpty())
        h += QStringLiteral("<div style='text-align:center;margin-top:6px;'><img src='") + barcode
            + QStringLiteral("'></div>");
    h += kRollDashed;
    if (!d.footerNote.isEmpty())
        h += rollCentred(esc(d.footerNote), z.small);
    h += rollCentred(footer.isEmpty() ? QStringLiteral("Thank you! Get well soon.") : esc(footer), z.small,
                     QStringLiteral("margin-top:2px;"));
    if (!d.preparedBy.isEmpty())
        h += rollCentred(QStringLiteral("Served by: ") + esc(d.preparedBy), z.small);
    h += QStringLiteral("</body></html>");
    return h;
}

} // namespace Pharmacy::Docs::Layout
