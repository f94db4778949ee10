/*
 * Prepares the data behind a job's printouts and turns the layouts into preview images or a
 * printed page. Stored parts and branch settings become the Part list and the Shop that the
 * painters and the invoice HTML read. Roll and label previews paint on a canvas whose stated
 * resolution matches the dpi passed to the layout. The invoice is laid out at falling scales until
 * it fits one page, and printing repeats that layout with the same page size and margin.
 */
#include "printing/jobprint.h"

#include "data/databasemanager.h"
#include "printing/printoutcome.h"
#include "printing/printutil.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPrinter>
#include <QScreen>
#include <QSqlQuery>
#include <QTextDocument>

#include <cmath>

namespace JobPrint {

namespace {

constexpr double kRollPreviewDpi = 203.0;
// Taken off the roll width before layout: an 80 mm roll leaves 72 mm, or 575.4 dots, and a 576 dot
// wide image.
constexpr double kRollMarginsMm = 8.0;

// Sizes are raised to at least 1 because a QImage with a zero side is null and cannot be painted
// on.
QImage rollCanvas(int width, int height)
{
    QImage img(std::max(1, width), std::max(1, height), QImage::Format_RGB32);
    // 203 / 0.0254 gives 7992 dots per metre. Point sizes are turned into pixels through this
    // figure, so without it the text would not match lengths computed from the preview dpi.
    const int dotsPerMetre = int(kRollPreviewDpi / 0.0254);
    img.setDotsPerMeterX(dotsPerMetre);
    img.setDotsPerMeterY(dotsPerMetre);
    img.fill(Qt::white);
    return img;
}

// The name of the first item (lowest id) whose id, item code or SKU is `productId`. Each
// column is reached through its own index, so a part costs the same in any catalogue.
QString partItemName(QSqlQuery& q, const QString& productId)
{
    bool isNumber = false;
    const qlonglong id = productId.toLongLong(&isNumber);
    // Ids are compared as text: "012" is no item's id.
    const QVariant idBind = isNumber && QString::number(id) == productId ? QVariant(id) : QVariant();
    // The values are positional and must follow the placeholders of the query in partsFromJson:
    // id, sku, item_code, then sku, id, item_code. A null id equals no row in SQL, which switches
    // the id test off for text codes.
    q.addBindValue(idBind);
    q.addBindValue(productId);
    q.addBindValue(productId);
    q.addBindValue(productId);
    q.addBindValue(idBind);
    q.addBindValue(productId);
    if (!q.exec() || !q.next())
        return QString();
    return q.value(0).toString();
}

// A page in the units the text layout measures in (pixels at the application's font
// resolution), so that points in the document come out as points on paper.
QSizeF invoicePageSize(const QSizeF& pageMm)
{
    return PrintUtil::layoutPageSize(pageMm);
}

} // namespace

// Text that is not a JSON array gives an empty list, and an entry without a product id is dropped.
QList<Part> partsFromJson(const QString& partsJson)
{
    const QJsonDocument doc = QJsonDocument::fromJson(partsJson.toUtf8());
    if (!doc.isArray())
        return {};
    QSqlQuery q(DatabaseManager::instance().database());
    // Prepared once and run again for each part. If preparing fails, the parts are still listed,
    // under their product ids.
    const bool canLookUp = q.prepare(QStringLiteral(
        "SELECT name FROM items WHERE id IN (SELECT id FROM items WHERE id=? UNION SELECT id FROM items WHERE sku=? "
        "UNION SELECT id FROM items WHERE item_code=? COLLATE NOCASE) AND (sku=? OR id=? OR item_code=?) "
        "ORDER BY id LIMIT 1"));
    QList<Part> parts;
    for (const QJsonValue& v : doc.array()) {
        const QJsonObject o = v.toObject();
        const QJsonValue pid = o.value(QStringLiteral("product_id"));
        // Seventeen digits keep a numeric id in plain form: 12345678 stays so, where the default
        // six digits would give 1.23457e+07 and match nothing.
        const QString productId = pid.isDouble() ? QString::number(pid.toDouble(), 'g', 17) : pid.toString();
        Part part;
        // A quantity that is missing or stored as text counts as 1.
        part.qty = o.value(QStringLiteral("qty")).isDouble() ? o.value(QStringLiteral("qty")).toDouble() : 1.0;
        part.notes = o.value(QStringLiteral("notes")).toString();
        part.name = productId.isEmpty() || !canLookUp ? QString() : partItemName(q, productId);
        if (part.name.isEmpty())
            part.name = productId;
        if (!part.name.isEmpty())
            parts << part;
    }
    return parts;
}

Shop shopForBranch(int branchId)
{
    const DatabaseManager& db = DatabaseManager::instance();
    const auto setting = [&db, branchId](const char* key, const QString& fallback = QString()) {
        return db.branchSetting(QLatin1String(key), fallback, branchId);
    };
    Shop sh;
    sh.name = setting("shop_name");
    sh.sub = setting("shop_sub");
    sh.address = setting("shop_address");
    sh.phone = setting("shop_phone");
    sh.email = setting("shop_email");
    sh.website = setting("website");
    sh.tax = setting("shop_tax");
    sh.footer = setting("footer_text");
    sh.currency = setting("currency", QStringLiteral("\u09F3"));
    const QString logoPath = setting("shop_logo");
    if (!logoPath.isEmpty() && QFileInfo(logoPath).isFile()) {
        const QImage logo = QImageReader(logoPath).read();
        // An unreadable file leaves the logo null, which the layouts test for. The 256 pixel box
        // keeps the proportions and enlarges small logos too: 64 x 32 becomes 256 x 128.
        if (!logo.isNull())
            sh.logo = logo.scaled(256, 256, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    return sh;
}

// Lays the receipt out twice: once without painting to learn its height, then on a canvas of that
// height. Both passes need the same width, dpi and data.
QImage thermalPreview(const Info& i, const Shop& sh, double rollWidthMm)
{
    const double width = kRollPreviewDpi * (rollWidthMm - kRollMarginsMm) / 25.4;
    // One pixel is enough, since nothing is painted on it; the measuring pass needs its resolution
    // for the font metrics.
    QImage probe = rollCanvas(1, 1);
    double height = 0;
    {
        QPainter p(&probe);
        height = paintThermal(p, width, kRollPreviewDpi, i, sh, false);
    }
    QImage img = rollCanvas(int(std::ceil(width)), int(std::ceil(height)));
    QPainter p(&img);
    paintThermal(p, width, kRollPreviewDpi, i, sh, true);
    // Ends painting before the image is handed to the caller.
    p.end();
    return img;
}

QImage jobLabelPreview(const Info& i, const Shop& sh, const QString& sizeKey)
{
    const QSizeF mm = LabelSize::mm(sizeKey);
    QImage img = rollCanvas(int(mm.width() / 25.4 * kRollPreviewDpi), int(mm.height() / 25.4 * kRollPreviewDpi));
    QPainter p(&img);
    paintJobLabel(p, QRectF(0, 0, img.width(), img.height()), kRollPreviewDpi, i, sh, sizeKey);
    p.end();
    return img;
}

// If even 0.56 does not fit, that last attempt is returned and may run over one page. The factor
// used goes to scale, which may be null.
QString a4HtmlOnePage(const Info& i, const Shop& sh, const QSizeF& pageSizeMm, double* scale)
{
    QTextDocument doc;
    doc.setDocumentMargin(0);
    doc.setPageSize(invoicePageSize(pageSizeMm));
    QString html;
    double k = 1.0;
    // Whole hundredths, so the factors are exactly 1.00, 0.98, ... 0.56 and never drift.
    for (int hundredths = 100; hundredths >= 56; hundredths -= 2) {
        k = hundredths / 100.0;
        html = a4Html(i, sh, k);
        doc.setHtml(html);
        if (doc.pageCount() <= 1)
            break;
    }
    if (scale)
        *scale = k;
    return html;
}

bool printA4(QPrinter& printer, const Info& i, const Shop& sh, QString* why)
{
    // The paper is the one the user left in the print dialog (A4 unless they picked
    // another): the one-page fit is laid out against it.
    const QSizeF pageMm = printer.pageLayout().paintRect(QPageLayout::Millimeter).size();
    QTextDocument doc;
    // Margin and page size must match those in a4HtmlOnePage, or the one-page fit found there
    // would not hold here.
    doc.setDocumentMargin(0);
    doc.setPageSize(invoicePageSize(pageMm));
    doc.setHtml(a4HtmlOnePage(i, sh, pageMm));
    doc.print(&printer);
    return PrintOutcome::succeeded(printer, why);
}

} // namespace JobPrint
