#pragma once

#include <QString>
#include <QVariantMap>

class QPagedPaintDevice;

// The guarantor agreement of an installment contract as the Bengali A4 form its buyer and
// two guarantors sign: HTML built from the stored agreement, its frozen snapshots and the
// shop's name and address, laid out on one A4 page and painted onto a printer or into a
// PDF file. The preview, print dialog and file dialog are in
// pages/installment/installmentagreementprint.h.
namespace InstallmentAgreementDocs {

// The whole document at base size `pt` points; empty when the contract has no live
// agreement. Every value from the records and settings is escaped.
QString agreementHtml(const QString& contractId, double pt);
// The document's data: ok, error, agreement, guarantor1, guarantor2, products, financial,
// shop_name, shop_address ("ok" false with "error" when there is no agreement).
QVariantMap getAgreementData(const QString& contractId);
// The Bengali family the document is laid out in: the `agreement_font` setting when that
// family is available, else the first available of the usual Bengali families.
QString pickFont();

// What painting the agreement gave: whether the painter could start on the device, the
// base size that made the agreement fit one page (8 when nothing did) and the pages painted.
struct PaintResult
{
    bool painted = false;
    double pointSize = 0;
    int pages = 0;
};

// Sets A4 portrait with 12/10 mm margins on the device, shrinks the base size from 10.5 to
// 8 points until the agreement takes one page, and paints it page by page.
PaintResult paintAgreement(QPagedPaintDevice& device, const QString& contractId);

// Writes the agreement as a PDF at `path`, replacing a file there only once the new one is
// complete. False with "Agreement has not been created yet." or "PDF could not be
// written." in `err` (when given).
bool exportAgreementPdfToFile(const QString& contractId, const QString& path, QString* err = nullptr);

} // namespace InstallmentAgreementDocs
