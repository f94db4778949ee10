/*
 * Builds the HTML of a thermal receipt as one string, from top to bottom: shop head, title, meta
 * and party rows, items, totals, notes and footers. The shop's texts come from settings and the
 * rest from the Doc, which is read and not changed. The roll width picks one of two sets of pixel
 * sizes, and small lambdas sharing one font style turn texts into centred blocks or table rows.
 * Texts go through esc before they join the markup, and optional parts without a value leave no
 * line on the paper.
 */
#include "pages/printing/documentprintmodel.h"
#include "data/settings/shopidentity.h"

#include "ui/uistyle.h"

namespace DocumentPrintHelper::detail {

// Receipt heads blur thin and grey strokes, so every text on a roll is black, bold and sized
// in pixels for the roll's width.
QString renderThermal(const Doc& d, double widthMm)
{
    // The comparison is exact: 58.0 picks the small sizes, and any other width, 80 or 57.5 alike,
    // gets the wide set with its 264 px body.
    const bool narrow = widthMm == 58.0;
    const int fBase = narrow ? 9 : 12;
    const int fSmall = narrow ? 8 : 11;
    const int fShop = narrow ? 12 : 16;
    const int fTotal = narrow ? 11 : 14;
    // Held as text so that metaRow can pass it to arg together with its other strings in a single
    // call.
    const QString metaLabW = narrow ? QStringLiteral("50") : QStringLiteral("68");
    const int pageWidth = narrow ? 160 : 264;

    const QString shopName = ShopIdentity::printedName(getSet(QStringLiteral("shop_name"), QString()));
    const QString shopSub = getSet(QStringLiteral("shop_sub"), QString());
    const QString address = getSet(QStringLiteral("shop_address"), QString());
    const QString phone = getSet(QStringLiteral("shop_phone"), QString());
    const QString email = getSet(QStringLiteral("shop_email"), QString());
    const QString tax = getSet(QStringLiteral("shop_tax"), QString());
    const QString website = getSet(QStringLiteral("website"), QString());
    const QString footer = getSet(QStringLiteral("footer_text"), QString());

    // The style ends with a semicolon and extra comes last, so callers can append declarations
    // directly behind it. Anything given as extra must end with a semicolon too. A font-weight of
    // 900 in extra overrides the bold before it, because the later declaration wins.
    const auto fs = [](int px, const QString& extra = QString()) {
        return QStringLiteral("font-family:Arial,Tahoma,sans-serif;font-weight:bold;color:#000;font-size:%1px;%2")
            .arg(px)
            .arg(extra);
    };
    const auto cdiv = [&](const QString& inner, int px, const QString& extra = QString()) {
        return QStringLiteral("<div style='text-align:center;%1'>%2</div>").arg(fs(px, extra), inner);
    };
    const auto money2 = [](double v) { return UiStyle::moneyGrouped(v); };
    const auto openTable = [&](int px, int pad) {
        return QStringLiteral("<table width='100%' cellspacing='0' cellpadding='%1' style='%2'>").arg(pad).arg(fs(px));
    };
    // One arg call with several strings fills the places in a single pass. With chained calls, a
    // label containing %2 would have that part replaced by the next value.
    const auto totRow = [&](const QString& lab, const QString& val, bool big) {
        const QString style = big ? fs(fTotal, QStringLiteral("font-weight:900;")) : fs(fBase);
        return QStringLiteral("<tr><td style='%1'>%2</td><td align='right' style='%1white-space:nowrap;'>%3</td></tr>")
            .arg(style, esc(lab), esc(val));
    };
    const auto metaRow = [&](const QString& k, const QString& v) {
        return QStringLiteral("<tr><td valign='top' width='%1' style='%2'>%3</td><td style='%2'>: %4</td></tr>")
            .arg(metaLabW, fs(fBase), esc(k), esc(v));
    };
    // The line is the top border of a one-cell table; the 1 px font keeps the blank inside it from
    // opening a full text row.
    const QString dashed = QStringLiteral(
        "<table width='100%' cellspacing='0' cellpadding='0' style='margin:3px 0;'><tr>"
        "<td style='border-top:1px dashed #000;font-size:1px;height:1px;'>&nbsp;</td></tr></table>");
    const QString sepRow =
        QStringLiteral("<tr><td colspan='2' style='border-top:1px solid #000;font-size:1px;'>&nbsp;</td></tr>");

    QString h;
    h += QStringLiteral("<!DOCTYPE html><html><head><meta charset='utf-8'><meta name='paper' content='%1'></head>"
                        "<body style='%2margin:0;padding:2px 2px;line-height:1.25;width:%3px;'>")
             .arg(narrow ? QStringLiteral("thermal58") : QStringLiteral("thermal80"), fs(fBase), QString::number(pageWidth));

    // The shop name is written without a check, while the head lines after it are skipped when
    // their setting is empty.
    h += cdiv(esc(shopName), fShop, QStringLiteral("font-weight:900;margin-top:2px;"));
    if (!shopSub.isEmpty())
        h += cdiv(esc(shopSub), fSmall);
    if (!address.isEmpty())
        h += cdiv(esc(address), fSmall);
    // The parts are escaped one by one before the join, so the line breaks put between them remain
    // markup.
    QStringList contact;
    if (!phone.isEmpty())
        contact << QStringLiteral("Tel: ") + esc(phone);
    if (!email.isEmpty())
        contact << QStringLiteral("Email: ") + esc(email);
    if (!tax.isEmpty())
        contact << QStringLiteral("Tax: ") + esc(tax);
    if (!website.isEmpty())
        contact << QStringLiteral("Web: ") + esc(website);
    if (!contact.isEmpty())
        h += cdiv(contact.join(QStringLiteral("<br>")), fSmall);

    h += dashed + cdiv(esc(d.title), fBase + 1, QStringLiteral("font-weight:900;")) + dashed;

    h += openTable(fBase, 1);
    // Meta entries with a blank value are dropped, but the party row below stays and shows a dash
    // for an empty name.
    for (const auto& [label, value] : d.meta) {
        if (!value.trimmed().isEmpty())
            h += metaRow(label, value);
    }
    h += metaRow(d.partyLabel, d.partyName.isEmpty() ? QStringLiteral("-") : d.partyName);
    if (!d.partyPhone.trimmed().isEmpty())
        h += metaRow(QStringLiteral("Phone"), d.partyPhone);
    h += QStringLiteral("</table>") + dashed;

    h += QStringLiteral("<table width='100%' cellspacing='0' cellpadding='0' style='%1'><tr>"
                        "<td align='left'>ITEM / QTY x PRICE</td><td align='right'>TOTAL</td></tr></table>")
             .arg(fs(fSmall));
    h += dashed;

    h += openTable(fBase, 1);
    // An item takes two to four table rows: the name across both columns, the quantity line with
    // the total, then serial and reason if present. Quantity 2 with bonus 1 reads "2 +B1 x"
    // followed by the price.
    for (const DocRow& r : d.rows) {
        h += QStringLiteral("<tr><td colspan='2' style='%1'>%2</td></tr>").arg(fs(fBase), esc(r.name));
        QString qtyLine = QStringLiteral("&nbsp;&nbsp;") + esc(r.qty);
        if (!r.bonus.isEmpty())
            qtyLine += QStringLiteral(" +B") + esc(r.bonus);
        qtyLine += QStringLiteral(" x ") + esc(money2(r.price));
        h += QStringLiteral("<tr><td style='%1padding-bottom:2px;'>%2</td><td align='right' style='%3'>%4</td></tr>")
                 .arg(fs(fSmall), qtyLine, fs(fBase, QStringLiteral("white-space:nowrap;padding-bottom:2px;")),
                      esc(money2(r.total)));
        if (!r.serial.trimmed().isEmpty())
            h += QStringLiteral("<tr><td colspan='2' style='%1padding-left:4px;'>S/N: %2</td></tr>")
                     .arg(fs(fSmall), esc(r.serial));
        if (d.showReason && !r.reason.trimmed().isEmpty())
            h += QStringLiteral("<tr><td colspan='2' style='%1padding-left:4px;'>Reason: %2</td></tr>")
                     .arg(fs(fSmall), esc(r.reason));
    }
    h += QStringLiteral("</table>") + dashed;

    h += openTable(fBase, 1);
    for (int i = 0; i < d.totals.size(); ++i) {
        const DocTotal& t = d.totals.at(i);
        // A big total gets a solid line above it unless it opens the list. With subtotal, discount
        // and a big third entry, the line falls between the second and the third.
        if (t.big && i > 0)
            h += sepRow;
        h += totRow(t.label, t.value, t.big);
    }
    h += QStringLiteral("</table>");

    if (!d.notes.trimmed().isEmpty())
        h += dashed + cdiv(QStringLiteral("Notes: ") + esc(d.notes), fSmall);
    h += dashed;
    if (!d.preparedBy.trimmed().isEmpty())
        h += cdiv(QStringLiteral("Prepared by: ") + esc(d.preparedBy.trimmed()), fSmall);
    // The document's own note comes before the shop-wide footer text; when both are set, both are
    // printed.
    if (!d.footerNote.isEmpty())
        h += cdiv(esc(d.footerNote), fSmall, QStringLiteral("margin-top:3px;"));
    if (!footer.isEmpty())
        h += cdiv(esc(footer), fSmall, QStringLiteral("margin-top:3px;"));
    h += QStringLiteral("</body></html>");
    return h;
}

} // namespace DocumentPrintHelper::detail
