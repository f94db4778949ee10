#pragma once

#include <QDateTime>
#include <QFont>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QVariantMap>

class QPaintDevice;
class QPainter;
class QPrinter;

// The printed documents of one repair job: the records they are drawn from, built once per
// print from the job sheet, and the small drawing helpers the receipt, the labels and the
// A4 invoice share. Painting helpers measure in the units of the device they are given;
// fonts are sized in points, so the device's resolution links the two.
namespace JobPrint {

// The shop header of job documents.
struct Shop
{
    QString name;
    QString sub;
    QString address;
    QString phone;
    QString email;
    QString website;
    QString tax;
    QString footer;
    QString currency = QStringLiteral("\u09F3");
    QImage logo; // null: no logo
};

// One part used on the job; parts are included in the service amount.
struct Part
{
    QString name;
    double qty = 0;
    QString notes;
};

// One repair job, flattened for printing. `paid` is the money the customer handed over and
// `discount` what the shop let go at collection, so that the documents can show both.
struct Info
{
    QString id;
    QString status;
    QString priority;
    QString technician;
    QString repairType;
    QString warranty;
    QString saleInvoice;
    QString payMethod;
    QString customer;
    QString phone;
    QString address;
    QString customerId;
    QString category;
    QString product;
    QString serial;
    QString problem;
    QString diagnosis;
    QString notes;
    QString qc;
    QString date;
    QString time;
    QString delivery;
    QString preparedBy;
    double cost = 0;
    double paid = 0;
    double due = 0;
    double discount = 0;
    QList<Part> parts;
};

Info makeInfo(const QVariantMap& job, const QList<Part>& parts);

QString nonEmpty(const QString& s, const QString& fallback);
QDateTime parseDateTime(const QString& s);
QString money(const Shop& s, double v);
QString payState(const Info& i);
QString statusColor(const QString& st);
QString e(const QString& s);
QString imageToDataUri(const QImage& img);

QFont mkFont(const QString& family, double pointSize, bool bold);
QFont fitFont(const QPaintDevice* dev, QFont f, const QString& text, double maxWidth, double minPt);
QFont fitFontBox(const QPaintDevice* dev, QFont f, const QString& text, double maxWidth, double maxHeight,
                 double minPt);
QString elide(const QPaintDevice* dev, const QFont& f, const QString& t, double w);
// Greedy word wrap into the width of `r`, at most `maxLines` lines (0: no limit), the last
// kept line ending in an ellipsis when lines were dropped. Returns the height the lines
// take, the same whether or not they are drawn.
double drawWrapped(QPainter& p, const QRectF& r, const QString& text, const QFont& f, int maxLines,
                   Qt::Alignment al, bool draw);

// The roll receipt handed over at intake. With `draw` false it only measures; both passes
// return the same height, in device units, so the page can be sized before painting.
double paintThermal(QPainter& p, double width, double dpi, const Info& i, const Shop& sh, bool draw);

// The sticker put on a device under repair, painted into `page` (device units; `dpi` gives
// the millimetre) and clipped to it. The size key picks the layout: "medium" and "large"
// the full one, anything else the compact one (number, barcode, date).
void paintJobLabel(QPainter& p, const QRectF& page, double dpi, const Info& i, const Shop& sh, const QString& sizeKey);
void paintLabelFull(QPainter& p, const QRectF& page, double dpi, const Info& i, const Shop& sh, bool large);
void paintLabelSmall(QPainter& p, const QRectF& page, double dpi, const Info& i);

// The one-page A4 invoice as self-contained HTML; every size scales with `k`.
QString a4Html(const Info& i, const Shop& sh, double k);

// What the job sheet page prints from, so that preview and paper agree.
// The shop header of `branchId` from its settings (0: the current branch), the logo read
// from the file the settings name when it loads, shrunk to 256 x 256 at most.
Shop shopForBranch(int branchId = 0);
// The job label of `sizeKey` on a white image at 203 dpi, as large as the label.
QImage jobLabelPreview(const Info& i, const Shop& sh, const QString& sizeKey);
// The parts of a job's `parts_json` (an array of {product_id, qty, notes}), each named after
// the first item whose id, item code or SKU is the product id, else the product id itself.
QList<Part> partsFromJson(const QString& partsJson);
// The receipt on a white image at the rolls' 203 dpi, `rollWidthMm` wide less the roll's
// 8 mm of margins, exactly as long as the measuring pass says.
QImage thermalPreview(const Info& i, const Shop& sh, double rollWidthMm);
// The A4 invoice at the largest scale from 1.00 down to 0.56 (steps of 0.02) that lays out
// on one page of `pageSizeMm` (the printable area); the 0.56 document when none does.
// `*scale` receives the factor used.
QString a4HtmlOnePage(const Info& i, const Shop& sh, const QSizeF& pageSizeMm, double* scale = nullptr);
// Prints the invoice on one A4 sheet with 10 mm margins, at the scale a4HtmlOnePage chose
// for the printer's printable area, its sizes true on paper. False with the reason in *why
// when the printer did not take the job.
bool printA4(QPrinter& printer, const Info& i, const Shop& sh, QString* why = nullptr);

namespace LabelSize {
QString normalize(const QString& key);
QSizeF mm(const QString& key);
QString title(const QString& key);
double marginMm();
} // namespace LabelSize

} // namespace JobPrint
