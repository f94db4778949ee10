// "Complete Sale" on the Pharmacy POS tab: the cart posted as one pharmacy sale, with the
// pharmacist's confirmations the sale asks for, then the invoice offered for print.

#include "pages/pharmacy/pharmacywidget.h"

#include "data/databasemanager.h"
#include "pages/pharmacy/pharmacyprint.h"
#include "pages/pos/pospharmacy.h"
#include "ui/dialogs.h"
#include "ui/permissionguard.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QHash>
#include <QPrintPreviewDialog>
#include <QPrinter>

namespace {

// The question for each rule code the sale may ask the pharmacist to confirm.
QString pharmacyConfirmationText(const QString& code)
{
    static const QHash<QString, const char*> texts{
        {QStringLiteral("RX"), QT_TRANSLATE_NOOP("PharmacyWidget",
                                                 "A prescription is required for this medicine and has been checked")},
        {QStringLiteral("ANTIBIOTIC"),
         QT_TRANSLATE_NOOP("PharmacyWidget", "This antibiotic is sold on a valid prescription / pharmacist approval")},
        {QStringLiteral("CONTROLLED"),
         QT_TRANSLATE_NOOP("PharmacyWidget", "Controlled medicine: customer identity and legal requirements verified")},
    };
    const char* text = texts.value(code, nullptr);
    return text ? QCoreApplication::translate("PharmacyWidget", text) : code;
}

} // namespace

void PharmacyWidget::posPay()
{
    if (!requireModuleAction(this, QStringLiteral("sales"), QStringLiteral("create")))
        return;
    Pharmacy::SaleIn in;
    in.lines = m_cartLines;
    in.discount = m_posDiscount->value();
    in.paid = m_posPaid->value();
    in.paymentMethod = m_payMethod->currentData().toString();
    in.accountId = m_posAccount->currentData().toInt();
    if (in.paid > 0.009 && in.accountId <= 0) {
        error(tr("Select a payment account for the sale"));
        return;
    }
    // Name and phone from the customer's own record, not from the box's text.
    in.customerId = m_customer->currentIndex() > 0 ? m_customer->currentData().toString() : QString();
    if (!in.customerId.isEmpty()) {
        const QVariantMap c = DatabaseManager::instance().getCustomer(in.customerId);
        in.customerName = c.value(QStringLiteral("name")).toString();
        in.customerPhone = c.value(QStringLiteral("phone")).toString();
    }

    Pharmacy::PharmacyService& service = Pharmacy::PharmacyService::instance();
    const PosPharmacy::SaleCall call = [&in, &service](const QSet<QString>& granted, QString* err) {
        Pharmacy::SaleIn attempt = in;
        for (Pharmacy::SaleLineIn& line : attempt.lines)
            line.confirmations = granted;
        return service.sale(attempt, err);
    };
    // Confirmations belong to the cart: a round answered Yes stays confirmed for the next
    // press, a round broken off by a No is asked again.
    const PosPharmacy::RoundsResult result =
        PosPharmacy::runConfirmationRounds(this, call, m_confirmed, pharmacyConfirmationText);
    m_confirmed = result.granted;
    if (result.saleId.isEmpty()) {
        if (!result.declined)
            error(result.error);
        return;
    }

    m_cartLines.clear();
    m_confirmed.clear();
    m_posPaid->setValue(0);
    m_posDiscount->setValue(0);
    posRecalc();
    if (Dialogs::question(this, tr("Sale complete"), tr("Invoice %1 saved. Print invoice?").arg(result.saleId),
                          QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        != QMessageBox::Yes)
        return;
    if (!requireModuleAction(this, QStringLiteral("sales"), QStringLiteral("print")))
        return;
    const Pharmacy::PaperSize paper = Pharmacy::paperFromString(m_paper->currentData().toString());
    printHtml(Pharmacy::buildInvoiceHtml(service.db(), result.saleId, paper), paper);
}

void PharmacyWidget::printHtml(const QString& html, Pharmacy::PaperSize paper)
{
    if (html.isEmpty())
        return;
    QPrinter printer(QPrinter::HighResolution);
    PharmacyPrint::setUpPage(printer, paper);
    QPrintPreviewDialog preview(&printer, this);
    preview.setObjectName(QStringLiteral("pharmacyPrintPreview"));
    connect(&preview, &QPrintPreviewDialog::paintRequested, &preview,
            [html](QPrinter* target) { PharmacyPrint::paint(target, html); });
    Dialogs::exec(&preview);
}
