/*
 * Turns a stored repair job into the values its printed papers show, and supplies the helpers for
 * putting them on paper. makeInfo reads the job's map once, with fallbacks for blank fields, and
 * fills an Info; payState then words the payment position from the amounts in it. The remaining
 * functions format money and status colours, shrink, cut or wrap text to a given space, and look
 * up label sizes. They keep no state between calls, so there is no order to observe beyond making
 * the Info first.
 */
#include "printing/jobprint.h"

#include "data/repairs/devicelabel.h"
#include "printing/barcode39.h"
#include "printing/htmlescape.h"

#include <QFontMetricsF>
#include <QLocale>
#include <QPainter>
#include <QRegularExpression>

#include <algorithm>

namespace JobPrint {

namespace {

// A missing key gives an empty string, and jobNumber below gives 0, so makeInfo needs no check for
// absent fields.
QString jobText(const QVariantMap& job, const char* key)
{
    return job.value(QLatin1String(key)).toString();
}

double jobNumber(const QVariantMap& job, const char* key)
{
    return job.value(QLatin1String(key)).toDouble();
}

QString trimmedOr(const QVariantMap& job, const char* key, const QString& fallback)
{
    return nonEmpty(jobText(job, key), fallback);
}

// Printed dates read the same on every machine, whatever its language.
QString printedDate(const QString& raw)
{
    // Text that cannot be read as a date is printed as its first ten characters, so an empty date
    // stays empty.
    const QDateTime dt = parseDateTime(raw);
    return dt.isValid() ? QLocale::c().toString(dt, QStringLiteral("dd MMM yyyy")) : raw.left(10);
}

struct LabelSizeRow
{
    const char* key;
    double widthMm;
    double heightMm;
    const char* title;
};

// The keys must be the ones LabelSize::normalize lets through; a new size needs a row here and a
// case there, or it prints as small. The first row also serves as the fallback in labelSizeRow.
constexpr LabelSizeRow kJobLabelSizes[] = {
    {"small", 38, 25, "38 x 25 mm"},
    {"medium", 50, 30, "50 x 30 mm"},
    {"large", 70, 40, "70 x 40 mm"},
};

// The reference points into the constant table, so it stays valid for the whole run.
const LabelSizeRow& labelSizeRow(const QString& key)
{
    const QString k = LabelSize::normalize(key);
    for (const LabelSizeRow& row : kJobLabelSizes) {
        if (k == QLatin1String(row.key))
            return row;
    }
    return kJobLabelSizes[0];
}

} // namespace

// Copies the job into an Info, choosing a fallback wherever a blank would look wrong on paper. The
// order matters for the amounts: the discount is limited by what is settled, and the paid figure
// then depends on both.
Info makeInfo(const QVariantMap& job, const QList<Part>& parts)
{
    Info i;
    i.id = jobText(job, "job_id");
    i.status = trimmedOr(job, "status", QStringLiteral("Received"));
    i.priority = trimmedOr(job, "priority", QStringLiteral("Medium"));
    i.technician = jobText(job, "technician_name");
    i.repairType = trimmedOr(job, "repair_type", QStringLiteral("Non-Warranty"));
    i.warranty = jobText(job, "warranty_status");
    i.saleInvoice = jobText(job, "sale_invoice");
    i.payMethod = jobText(job, "payment_method");
    i.customer = jobText(job, "customer_name");
    i.phone = jobText(job, "customer_phone");
    i.address = jobText(job, "customer_address");
    i.customerId = jobText(job, "customer_id");
    i.category = trimmedOr(job, "device_category", QStringLiteral("Device"));
    // Trimming the joined text removes the blank left over when only the brand or only the model
    // is known. With neither, the product name is used.
    i.product = (jobText(job, "device_brand") + QLatin1Char(' ') + jobText(job, "device_model")).trimmed();
    if (i.product.isEmpty())
        i.product = jobText(job, "product_name");
    // The unit's serial and IMEI, whichever it has; a warranty job the sold serial.
    i.serial = jobText(job, "serial_number");
    const QString imei = jobText(job, "device_imei").trimmed();
    // The IMEI is combined with the serial first; the serial from the sale is used only if that
    // still leaves nothing.
    if (!imei.isEmpty())
        i.serial = DeviceLabel::identity(i.serial, imei);
    if (i.serial.isEmpty())
        i.serial = jobText(job, "sale_serial");
    i.problem = jobText(job, "problem").trimmed();
    i.diagnosis = jobText(job, "diagnosis").trimmed();
    i.notes = jobText(job, "notes").trimmed();
    i.qc = jobText(job, "qc_status");
    const QString jobDate = jobText(job, "job_date");
    i.date = printedDate(jobDate);
    // A job stored with its day alone was taken in when it was written, if that was the same
    // day; otherwise its time is not known and none is printed (never a made-up midnight).
    QDateTime taken = parseDateTime(jobDate);
    // Ten characters hold only a day. For 2025-03-08, a created_at of 2025-03-08 14:20:00 prints
    // 02:20 PM, while one from 9 March leaves the time blank.
    if (jobDate.trimmed().size() <= 10) {
        const QDateTime written = parseDateTime(jobText(job, "created_at"));
        taken = written.isValid() && written.date() == QDate::fromString(jobDate.left(10), QStringLiteral("yyyy-MM-dd"))
                    ? written
                    : QDateTime();
    }
    i.time = taken.isValid() ? QLocale::c().toString(taken, QStringLiteral("hh:mm AP")) : QString();
    i.delivery = printedDate(jobText(job, "delivery_date"));
    i.preparedBy = jobText(job, "created_by");
    if (i.preparedBy.trimmed().isEmpty())
        i.preparedBy = QStringLiteral("Admin");

    i.cost = jobNumber(job, "estimated_cost");
    const double paidAmount = jobNumber(job, "paid_amount");
    // The two amounts are alternatives and are not added up: the advance counts only when no
    // paid_amount is recorded.
    const double settled = paidAmount > 0 ? paidAmount : jobNumber(job, "advance");
    // What is settled counts the discounts granted at collection: the customer handed over
    // only the rest, and the documents show the two apart.
    i.discount = std::clamp(jobNumber(job, "due_discount"), 0.0, std::max(0.0, settled));
    // With a cost of 1000, 900 settled and 100 of that a discount, this shows 800 paid and 100
    // due. Since the discount is held between 0 and the settled amount, paid cannot go negative
    // through it.
    i.paid = settled - i.discount;
    // Subtracts the settled amount, not i.paid; otherwise the discount would be asked for again.
    // Anything settled beyond the cost gives 0.
    i.due = std::max(0.0, i.cost - settled);
    i.parts = parts;
    return i;
}

// The trimmed text is returned, not the original, while the fallback comes back exactly as given.
QString nonEmpty(const QString& s, const QString& fallback)
{
    const QString t = s.trimmed();
    return t.isEmpty() ? fallback : t;
}

// Tries the formats in turn and returns an invalid value if none fits. The first try drops what
// follows the seconds, such as fractions. A day alone is accepted by the ISO form and comes back
// as midnight, which is why makeInfo checks the length before it prints a time.
QDateTime parseDateTime(const QString& s)
{
    QDateTime dt = QDateTime::fromString(s.left(19), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!dt.isValid())
        dt = QDateTime::fromString(s, Qt::ISODate);
    if (!dt.isValid())
        dt = QDateTime::fromString(s.left(16), QStringLiteral("yyyy-MM-dd HH:mm"));
    return dt;
}

// Gives plain text with an ordinary space and no digit grouping, so 1234.5 ends in 1234.50. The
// currency is not escaped; for HTML the result has to go through e().
QString money(const Shop& s, double v)
{
    return s.currency + QLatin1Char(' ') + QString::number(v, 'f', 2);
}

// The order decides: a job without a cost also has nothing due, so testing the due amount first
// would call it paid in full. A due amount brought to zero by a discount does count as paid in
// full.
QString payState(const Info& i)
{
    if (i.cost <= 0.009)
        return QStringLiteral("NO CHARGE");
    if (i.due < 0.01)
        return QStringLiteral("PAID IN FULL");
    if (i.paid > 0.01)
        return QStringLiteral("PARTIAL PAID");
    return QStringLiteral("UNPAID");
}

// Looks for word stems anywhere in the status, and the first match in the table wins. Waiting for
// repair therefore gets the colour of wait, not of repair; moving rows changes such cases. A
// status that matches nothing gets the blue at the end.
QString statusColor(const QString& st)
{
    static const struct
    {
        const char* word;
        const char* colour;
    } statusColours[] = {
        {"deliver", "#15803d"}, {"ready", "#16a34a"}, {"cancel", "#dc2626"}, {"wait", "#d97706"},
        {"repair", "#0891b2"},  {"test", "#7c3aed"},  {"diagnos", "#9333ea"},
    };
    const QString lower = st.toLower();
    for (const auto& row : statusColours) {
        if (lower.contains(QLatin1String(row.word)))
            return QLatin1String(row.colour);
    }
    return QStringLiteral("#2563eb");
}

QString e(const QString& s)
{
    return HtmlEscape::text(s);
}

QString imageToDataUri(const QImage& img)
{
    return Barcode39::imageToDataUri(img);
}

QFont mkFont(const QString& family, double pointSize, bool bold)
{
    QFont f(family);
    f.setPointSizeF(pointSize);
    if (bold)
        f.setBold(true);
    return f;
}

// Shrinks in steps of a quarter point, measuring on the target device because text widths depend
// on it. It gives up once minPt is reached, so the text may still be too wide, and elide can
// shorten it then.
QFont fitFont(const QPaintDevice* dev, QFont f, const QString& text, double maxWidth, double minPt)
{
    while (f.pointSizeF() > minPt && QFontMetricsF(f, dev).horizontalAdvance(text) > maxWidth)
        f.setPointSizeF(f.pointSizeF() - 0.25);
    return f;
}

// Like fitFont, but the height of a single line must fit too; the text is not wrapped.
QFont fitFontBox(const QPaintDevice* dev, QFont f, const QString& text, double maxWidth, double maxHeight,
                 double minPt)
{
    while (f.pointSizeF() > minPt) {
        const QFontMetricsF fm(f, dev);
        if (fm.horizontalAdvance(text) <= maxWidth && fm.height() <= maxHeight)
            break;
        f.setPointSizeF(f.pointSizeF() - 0.25);
    }
    return f;
}

QString elide(const QPaintDevice* dev, const QFont& f, const QString& t, double w)
{
    return QFontMetricsF(f, dev).elidedText(t, Qt::ElideRight, w);
}

// Breaks text into lines, draws them if asked, and returns the height they take. With draw false
// it only measures, so a layout can be worked out with the same breaks that are drawn later. A
// maxLines below 1 means no limit. The painter must be active, since its device supplies the font
// metrics.
double drawWrapped(QPainter& p, const QRectF& r, const QString& text, const QFont& f, int maxLines,
                   Qt::Alignment al, bool draw)
{
    const QFontMetricsF fm(f, p.device());
    const double lineHeight = fm.lineSpacing();
    const double width = r.width();
    const auto fits = [&fm, width](const QString& s) { return fm.horizontalAdvance(s) <= width; };
    // Lines past the limit are never shown, so a long note costs no more than the lines kept.
    const auto enough = [maxLines](const QStringList& lines) { return maxLines >= 1 && lines.size() > maxLines; };

    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    QStringList lines;
    QString cur;
    // Splitting on any white space also swallows line breaks in the text, so a note of several
    // paragraphs runs on as one.
    for (const QString& word : text.split(blanks, Qt::SkipEmptyParts)) {
        if (enough(lines))
            break;
        const QString joined = cur.isEmpty() ? word : cur + QLatin1Char(' ') + word;
        if (fits(joined)) {
            cur = joined;
            continue;
        }
        if (!cur.isEmpty())
            lines << cur;
        cur = word;
        // Reached with a word that starts a new line; one wider than the line is cut into pieces,
        // and the last piece stays in cur so the next word can join it.
        while (!fits(cur) && cur.size() >= 2 && !enough(lines)) {
            // The longest prefix that fits; widths grow with the prefix, so halve the range.
            qsizetype lo = 2;
            qsizetype hi = cur.size() - 1;
            // Starting at 1 means at least one character is taken even if none fits the width, so
            // the loop always moves on.
            qsizetype cut = 1;
            while (lo <= hi) {
                const qsizetype mid = (lo + hi) / 2;
                if (fits(cur.left(mid))) {
                    cut = mid;
                    lo = mid + 1;
                } else {
                    hi = mid - 1;
                }
            }
            lines << cur.left(cut);
            cur = cur.mid(cut);
        }
    }
    if (!cur.isEmpty())
        lines << cur;
    // Empty text still takes up one blank line, so the height returned is never zero for it.
    if (lines.isEmpty())
        lines << QString();
    // The ellipsis is added before eliding, so it shows even when the last kept line would have
    // fitted by itself. If the longer line is too wide, elidedText shortens it to the width.
    if (maxLines >= 1 && lines.size() > maxLines) {
        lines.resize(maxLines);
        lines.last() = fm.elidedText(lines.last() + QStringLiteral(" \u2026"), Qt::ElideRight, width);
    }
    // The painter keeps this font after the call.
    if (draw) {
        p.setFont(f);
        for (qsizetype n = 0; n < lines.size(); ++n)
            p.drawText(QRectF(r.left(), r.top() + double(n) * lineHeight, width, lineHeight), int(al | Qt::AlignVCenter),
                       lines.at(n));
    }
    return double(lines.size()) * lineHeight;
}

namespace LabelSize {

// Ignores case and outer blanks, so " Large " gives large. An empty or unknown key becomes small,
// which lets a stale setting still print a label.
QString normalize(const QString& key)
{
    const QString k = key.trimmed().toLower();
    if (k == QLatin1String("medium") || k == QLatin1String("large"))
        return k;
    return QStringLiteral("small");
}

QSizeF mm(const QString& key)
{
    const LabelSizeRow& row = labelSizeRow(key);
    return QSizeF(row.widthMm, row.heightMm);
}

QString title(const QString& key)
{
    return QLatin1String(labelSizeRow(key).title);
}

double marginMm()
{
    return 0.0;
}

} // namespace LabelSize

} // namespace JobPrint
