// The A4 pharmacy invoice: letterhead, a box with the title, the party and the references,
// the line table with its totals row, the amount in words beside the totals, notes, terms
// and signatures. One layout serves sales and purchases; what differs comes in the record.

#include "pharmacy/pharmacydocs_p.h"
#include "pharmacy/pharmacydocstext.h"

#include <QStringList>

namespace Pharmacy::Docs::Layout {

namespace {

using Text::esc;
using Text::num;
using Text::qtyText;

// Builds the whole A4 page as one HTML string, appended strictly from top to bottom. A first pass
// over the rows sums the quantities and decides which optional columns exist; the resulting column
// list then drives the headings, the body cells and the totals row, so the three stay aligned.
// Styles are inline and share these colours. Text from the record or the settings goes through esc
// on its way into the markup, since the cell helper inserts what it receives unchanged.
const QString kA4Green = QStringLiteral("#5a9f2d");
const QString kA4GreenDark = QStringLiteral("#3f7d1d");
const QString kA4GreenLight = QStringLiteral("#eef6e8");

// One column of the line table. The id ties a heading to the branch that fills its cells, so a new
// column needs an entry in the list and a matching branch in the row loop; without the branch its
// cells stay blank.
struct A4Column
{
    QString id;
    QString title;
    // A relative weight, not a percentage: it is scaled by the sum of the weights of the columns
    // in use.
    int w = 0;
    QString al;
};

// The text ends with a semicolon so callers can append more declarations directly. A later
// declaration of the same property wins, which is how the title cell replaces this padding with
// its own.
QString a4CellBase()
{
    return QStringLiteral("border:1px solid ") + kA4Green + QStringLiteral(";padding:4px 5px;");
}

// The tag is returned unfinished, inside its style attribute and right after the border colour.
// Each caller must add a semicolon, the closing quote and the bracket, or the markup that follows
// is swallowed by the attribute.
QString a4BoxOpening()
{
    return QStringLiteral("<table width='100%' cellspacing='0' cellpadding='0' style='border-collapse:collapse;"
                          "margin-top:8px;border:1px solid ")
        + kA4Green;
}

// `inner` is markup the caller has escaped; alignment and span are the layout's own.
QString a4Cell(const QString& inner, const QString& al, const QString& extra, int colspan)
{
    QString s = QStringLiteral("<td align='") + al + QStringLiteral("' valign='top'");
    if (colspan > 1)
        s += QStringLiteral(" colspan='") + QString::number(colspan) + QLatin1Char('\'');
    s += QStringLiteral(" style='") + a4CellBase() + extra + QStringLiteral("'>") + inner + QStringLiteral("</td>");
    return s;
}

// Escapes both texts itself, so callers pass them plain. A blank or whitespace-only value gives an
// empty string, which lets callers append address and phone without testing them first.
QString a4LabelRow(const QString& k, const QString& v)
{
    if (v.trimmed().isEmpty())
        return QString();
    return QStringLiteral("<tr><td width='24%' valign='top'><b>") + esc(k) + QStringLiteral("</b></td><td>") + esc(v)
        + QStringLiteral("</td></tr>");
}

// Gives an empty cell a non-breaking space so that it still has content to lay out. It must run on
// finished markup: escaping its result would print the entity as text.
QString orSpace(const QString& s)
{
    return s.isEmpty() ? QStringLiteral("&nbsp;") : s;
}

} // namespace

// Settings are read first, then the rows are measured, then the page is written. The record is not
// changed, and a record without rows still gives a full page with headings and a zero totals row.
QString a4(QSqlDatabase db, const Doc& d)
{
    const QString shopName = Text::setting(db, QStringLiteral("shop_name"), QStringLiteral("Pharmacy"));
    const QString shopSub = Text::setting(db, QStringLiteral("shop_sub"), QString());
    const QString shopAddr = Text::setting(db, QStringLiteral("shop_address"), QString());
    const QString shopPhone = Text::setting(db, QStringLiteral("shop_phone"), QString());
    const QString shopEmail = Text::setting(db, QStringLiteral("shop_email"), QString());
    const QString footerText = Text::setting(db, QStringLiteral("footer_text"), QString());
    // Used here only for the amount in words; the totals block arrives with its currency already
    // in the text.
    const QString cur = Text::setting(db, QStringLiteral("currency"), QStringLiteral("\u09F3"));
    const QString logo = Text::logoUri(Text::setting(db, QStringLiteral("shop_logo"), QString()), 160);

    // One row with a value is enough to open a column for the whole table, so these flags must be
    // complete before the column list is built.
    bool anyBatch = false;
    bool anyBonus = false;
    bool anyMrp = false;
    bool anyDisc = false;
    double tQty = 0;
    double tBonus = 0;
    double tAmt = 0;
    for (const Row& r : d.rows) {
        // An expiry without a batch number also opens the three batch columns. A manufacturing
        // date alone does not, and is then not printed.
        anyBatch = anyBatch || !r.batch.isEmpty() || !r.expiry.isEmpty();
        // The small threshold keeps floating-point residue from opening a column of zeros. The
        // cell code uses the same limit, so column and cell agree on what counts as zero.
        anyBonus = anyBonus || r.bonus > 0.00001;
        anyMrp = anyMrp || r.mrp > 0.00001;
        anyDisc = anyDisc || r.discPct > 0.00001;
        // These sums feed the table's own totals row. They are separate from the record's totals
        // block, which may include a document discount.
        tQty += r.qty;
        tBonus += r.bonus;
        tAmt += r.amount;
    }
    QList<A4Column> cols;
    // The order of insertion is the printed order. The columns up to Qty are spanned by the
    // "Total" label later, so anything inserted before Qty also changes the span.
    cols << A4Column{QStringLiteral("sr"), QStringLiteral("Sr."), 4, QStringLiteral("center")}
         << A4Column{QStringLiteral("name"), QStringLiteral("Medicine / Product"), 30, QStringLiteral("left")};
    if (anyBatch)
        cols << A4Column{QStringLiteral("batch"), QStringLiteral("Batch No"), 10, QStringLiteral("center")}
             << A4Column{QStringLiteral("mfg"), QStringLiteral("MFG"), 8, QStringLiteral("center")}
             << A4Column{QStringLiteral("exp"), QStringLiteral("Expiry"), 8, QStringLiteral("center")};
    cols << A4Column{QStringLiteral("qty"), QStringLiteral("Qty"), 7, QStringLiteral("right")};
    if (anyBonus)
        cols << A4Column{QStringLiteral("bonus"), QStringLiteral("Bonus"), 7, QStringLiteral("right")};
    if (anyMrp)
        cols << A4Column{QStringLiteral("mrp"), QStringLiteral("MRP"), 8, QStringLiteral("right")};
    cols << A4Column{QStringLiteral("rate"), d.rateHead, 9, QStringLiteral("right")};
    if (anyDisc)
        cols << A4Column{QStringLiteral("disc"), QStringLiteral("Disc %"), 7, QStringLiteral("right")};
    cols << A4Column{QStringLiteral("amt"), QStringLiteral("Amount"), 12, QStringLiteral("right")};
    // Scaling by the sum lets the remaining columns take up the room of absent ones. With every
    // column the sum is 110 and the name gets 30 * 100 / 110 = 27%; with no optional column it is
    // 62 and the name gets 48%.
    int wsum = 0;
    for (const A4Column& c : std::as_const(cols))
        wsum += c.w;
    // The number of columns before Qty: serial, name, batch, MFG and expiry, or just the first
    // two. It must match the list above, or the totals shift sideways under the wrong headings.
    const int lead = anyBatch ? 5 : 2;
    const QString cellBase = a4CellBase();

    QString h;
    // Only a size estimate to limit regrowth while appending; 10 rows reserve 8192 + 12000 = 20192
    // characters, and a longer page still grows normally.
    h.reserve(8192 + int(d.rows.size()) * 1200);
    h += QStringLiteral("<!DOCTYPE html><html><head><meta charset='UTF-8'></head><body style='font-family:Arial,"
                        "Helvetica,sans-serif;font-size:9pt;color:#000;margin:0;padding:10px 12px;line-height:1.3;'>");

    // Letterhead.
    h += QStringLiteral("<table width='100%' cellspacing='0' cellpadding='0'><tr>");
    // A data URI of our own PNG: base64 text only, nothing taken from the document.
    if (!logo.isEmpty())
        h += QStringLiteral("<td width='12%' valign='middle'><img src='") + logo + QStringLiteral("' width='72'></td>");
    h += QStringLiteral("<td valign='middle'><div style='font-size:20pt;font-weight:900;color:") + kA4GreenDark
        + QStringLiteral(";'>") + esc(shopName) + QStringLiteral("</div>");
    // Each part is escaped as it is added, because the separator joined between them is markup and
    // must not be escaped. Blank settings leave no stray separator.
    QStringList contact;
    if (!shopAddr.isEmpty())
        contact << esc(shopAddr);
    if (!shopPhone.isEmpty())
        contact << QStringLiteral("Phone: ") + esc(shopPhone);
    if (!shopEmail.isEmpty())
        contact << esc(shopEmail);
    if (!contact.isEmpty())
        h += QStringLiteral("<div style='font-size:9pt;'>") + contact.join(QStringLiteral(" &nbsp;|&nbsp; "))
            + QStringLiteral("</div>");
    h += QStringLiteral("</td></tr></table>");

    // Sub-heading band.
    h += QStringLiteral("<table width='100%' cellspacing='0' cellpadding='0' style='margin-top:4px;'><tr><td "
                        "align='center' style='border-top:2px solid #000;border-bottom:2px solid #000;padding:3px;"
                        "font-size:9.5pt;'>")
        + (shopSub.isEmpty() ? QStringLiteral("&nbsp;") : esc(shopSub)) + QStringLiteral("</td></tr></table>");

    // Title, party and references.
    h += a4BoxOpening() + QStringLiteral(";'>");
    // The title spans both columns of the box; the row under it holds the party at 55% and the
    // references at 45%, each in a nested table.
    h += QStringLiteral("<tr><td colspan='2' align='center' style='") + cellBase
        + QStringLiteral("padding:5px;font-size:17pt;font-weight:900;color:") + kA4Green + QStringLiteral(";'>")
        + esc(d.title) + QStringLiteral("</td></tr><tr><td width='55%' valign='top' style='") + cellBase
        + QStringLiteral("'>");
    h += QStringLiteral("<div style='font-size:8pt;font-weight:700;color:") + kA4GreenDark
        + QStringLiteral(";text-transform:uppercase;'>") + esc(d.partyLabel) + QStringLiteral(" Detail</div>");
    h += QStringLiteral("<table cellspacing='0' cellpadding='2' width='100%'>");
    h += a4LabelRow(QStringLiteral("Name"), d.partyName.isEmpty() ? QStringLiteral("Walk-in / Cash") : d.partyName);
    h += a4LabelRow(QStringLiteral("Address"), d.partyAddress);
    h += a4LabelRow(QStringLiteral("Phone"), d.partyPhone);
    h += QStringLiteral("</table></td><td width='45%' valign='top' style='") + cellBase
        + QStringLiteral("'><table cellspacing='0' cellpadding='2' width='100%'>");
    // References with a blank value are dropped with their label, so builders can list optional
    // facts such as a supplier's invoice number unconditionally.
    for (const auto& pair : d.meta) {
        if (pair.second.trimmed().isEmpty())
            continue;
        h += QStringLiteral("<tr><td width='42%'><b>") + esc(pair.first) + QStringLiteral("</b></td><td>")
            + esc(pair.second) + QStringLiteral("</td></tr>");
    }
    h += QStringLiteral("</table></td></tr></table>");

    // Line table.
    h += a4BoxOpening() + QStringLiteral(";'><tr>");
    for (const A4Column& c : std::as_const(cols)) {
        // Integer division rounds each width down, so the widths can add up to a little under 100;
        // with every column they reach 96.
        h += QStringLiteral("<td width='") + QString::number(c.w * 100 / wsum)
            + QStringLiteral("%' align='center' valign='middle' style='") + cellBase + QStringLiteral("background-color:")
            + kA4GreenLight + QStringLiteral(";font-weight:700;'>") + esc(c.title) + QStringLiteral("</td>");
    }
    h += QStringLiteral("</tr>");
    int sr = 0;
    for (const Row& r : d.rows) {
        // Numbers the printed rows, so a row grouped from several stored lines takes one number.
        ++sr;
        h += QStringLiteral("<tr>");
        for (const A4Column& c : std::as_const(cols)) {
            QString text;
            QString extra;
            if (c.id == QLatin1String("sr")) {
                text = QString::number(sr);
            } else if (c.id == QLatin1String("name")) {
                // Bold name, then strength, then the note on its own smaller line. The parts are
                // escaped separately because the tags between them must survive.
                text = QStringLiteral("<b>") + esc(r.name) + QStringLiteral("</b>");
                if (!r.strength.isEmpty())
                    text += QLatin1Char(' ') + esc(r.strength);
                if (!r.note.isEmpty())
                    text += QStringLiteral("<div style='font-size:8pt;'>") + esc(r.note) + QStringLiteral("</div>");
            } else if (c.id == QLatin1String("batch")) {
                text = esc(r.batch);
            } else if (c.id == QLatin1String("mfg")) {
                text = r.mfg.isEmpty() ? QString() : esc(Text::shortExpiry(r.mfg));
            } else if (c.id == QLatin1String("exp")) {
                text = r.expiry.isEmpty() ? QString() : esc(Text::shortExpiry(r.expiry));
            } else if (c.id == QLatin1String("qty")) {
                text = qtyText(r.qty);
            } else if (c.id == QLatin1String("bonus")) {
                // Once the column is open, rows without free goods show a dash instead of a blank.
                if (r.bonus > 0.00001) {
                    text = QLatin1Char('+') + qtyText(r.bonus);
                    extra = QStringLiteral("font-weight:700;color:") + kA4GreenDark + QLatin1Char(';');
                } else {
                    text = QStringLiteral("\u2014");
                }
            } else if (c.id == QLatin1String("mrp")) {
                text = r.mrp > 0.00001 ? num(r.mrp, 2) : QString();
            } else if (c.id == QLatin1String("rate")) {
                // A charged quantity at no rate shows a dash. A row with no charged quantity, such
                // as one holding only free goods, goes through the number format instead.
                text = (r.rate <= 0.00001 && r.qty > 0.00001) ? QStringLiteral("\u2014") : num(r.rate, 2);
            } else if (c.id == QLatin1String("disc")) {
                text = r.discPct > 0.00001 ? num(r.discPct, 2) : QString();
            } else if (c.id == QLatin1String("amt")) {
                text = num(r.amount, 2);
            }
            // The text is markup by now: plain values were escaped in the branches above, and
            // number texts go in as they are.
            h += a4Cell(orSpace(text), c.al, extra, 1);
        }
        h += QStringLiteral("</tr>");
    }
    const QString totalStyle = QStringLiteral("font-weight:700;background-color:") + kA4GreenLight + QLatin1Char(';');
    h += QStringLiteral("<tr>") + a4Cell(QStringLiteral("Total"), QStringLiteral("right"), totalStyle, lead);
    // Starts right after the spanned label. MRP, rate and discount cells stay blank, since adding
    // up unit prices or percentages has no meaning, but they are still written to keep the grid
    // complete.
    for (qsizetype i = lead; i < cols.size(); ++i) {
        const QString& id = cols.at(i).id;
        QString text;
        if (id == QLatin1String("qty"))
            text = qtyText(tQty);
        else if (id == QLatin1String("bonus"))
            text = tBonus > 0.00001 ? QLatin1Char('+') + qtyText(tBonus) : QString();
        else if (id == QLatin1String("amt"))
            text = num(tAmt, 2);
        h += a4Cell(orSpace(text), QStringLiteral("right"), totalStyle, 1);
    }
    h += QStringLiteral("</tr></table>");

    // Amount in words beside the totals.
    h += a4BoxOpening() + QStringLiteral(";'><tr>");
    h += QStringLiteral("<td width='58%' valign='top' style='") + cellBase + QStringLiteral("'>");
    // A zero or negative total has no wording; the space keeps the left cell from being empty
    // beside the totals.
    if (d.grandTotal > 0.0001)
        h += QStringLiteral("<div>Total in words</div><div style='font-weight:700;margin-top:3px;'>")
            + esc(Text::amountWords(d.grandTotal, cur)) + QStringLiteral("</div>");
    else
        h += QStringLiteral("&nbsp;");
    if (anyBonus)
        h += QStringLiteral("<div style='margin-top:6px;color:") + kA4GreenDark
            + QStringLiteral(";font-weight:700;'>Bonus given: +") + qtyText(tBonus)
            + QStringLiteral(" unit(s) free</div>");
    h += QStringLiteral("</td><td valign='top' style='") + cellBase
        + QStringLiteral("'><table width='100%' cellspacing='0' cellpadding='2'>");
    for (const Total& t : d.totals) {
        // The same style goes on the label and the value, so the line above the document total
        // runs across both cells.
        const QString emphasis = t.big ? QStringLiteral("font-size:11.5pt;font-weight:900;color:") + kA4GreenDark
                + QStringLiteral(";border-top:1px solid ") + kA4Green + QLatin1Char(';')
                                       : QString();
        h += QStringLiteral("<tr><td style='") + emphasis + QStringLiteral("'>") + esc(t.label)
            + QStringLiteral("</td><td align='right' style='white-space:nowrap;") + emphasis + QStringLiteral("'>")
            + esc(t.value) + QStringLiteral("</td></tr>");
    }
    h += QStringLiteral("</table></td></tr></table>");

    // Notes of only whitespace print no box, but otherwise the text is printed untrimmed.
    if (!d.notes.trimmed().isEmpty())
        h += QStringLiteral("<div style='margin-top:6px;border:1px solid ") + kA4Green
            + QStringLiteral(";padding:4px 6px;'><b>Notes:</b> ") + esc(d.notes) + QStringLiteral("</div>");

    // Terms and signatures.
    const QString terms = footerText.isEmpty()
        ? QStringLiteral("Goods once sold will not be taken back without proper batch & expiry check.")
        : esc(footerText);
    // The shop's footer text replaces the built-in terms, while the document's own footer note is
    // added below whichever was chosen. This box has two rows: terms and the shop's signature,
    // then the customer's signature.
    h += a4BoxOpening() + QStringLiteral(";'><tr>");
    h += QStringLiteral("<td width='50%' valign='top' style='") + cellBase
        + QStringLiteral("'><div style='font-weight:700;'>Terms and Conditions</div><div style='font-size:8pt;"
                         "margin-top:2px;'>")
        + terms + (d.footerNote.isEmpty() ? QString() : QStringLiteral("<br>") + esc(d.footerNote))
        + QStringLiteral("</div></td>");
    h += QStringLiteral("<td width='50%' valign='top' align='center' style='") + cellBase
        + QStringLiteral("'><div style='font-size:8pt;'>For <b>") + esc(shopName)
        + QStringLiteral("</b></div><div style='height:34px;'>&nbsp;</div><div style='font-size:8pt;font-weight:700;'>"
                         "Authorised Signatory</div>")
        + (d.preparedBy.isEmpty() ? QString()
                                  : QStringLiteral("<div style='font-size:7.5pt;'>Prepared by: ") + esc(d.preparedBy)
                 + QStringLiteral("</div>"))
        + QStringLiteral("</td></tr><tr>");
    h += QStringLiteral("<td valign='bottom' style='") + cellBase
        + QStringLiteral("height:42px;'><div style='font-weight:700;font-size:8pt;'>Customer Signature</div></td>");
    h += QStringLiteral("<td style='") + cellBase + QStringLiteral("'>&nbsp;</td></tr></table>");

    h += QStringLiteral("<div style='margin-top:6px;font-size:8.5pt;'>Thank you for your business. We look forward "
                        "to serving you again.</div></body></html>");
    return h;
}

} // namespace Pharmacy::Docs::Layout
