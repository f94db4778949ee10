/*
 * Carries out a pharmacy sale for the point-of-sale page, asking the pharmacist for confirmations
 * along the way. saleCallFor wraps a cart into a callable that goes to the installed backend or,
 * without one, to the pharmacy service. runConfirmationRounds repeats such a callable with a
 * growing set of granted codes until it yields a sale number, another error, a No or the call
 * limit.
 */
#include "pages/pos/pospharmacy.h"

#include "ui/dialogs.h"

#include <QCoreApplication>

// The pharmacy service posts pharmacy sales once it is part of the build.
#include "pharmacy/pharmacyservice.h"

namespace PosPharmacy {

namespace {

const QString kConfirmPrefix = QStringLiteral("CONFIRM:");

// Free functions have no tr() of their own; the texts are looked up under the PosWidget context.
QString tr(const char* text)
{
    return QCoreApplication::translate("PosWidget", text);
}

// Holds the one backend that setSaleBackend replaces; it starts empty, which selects the service.
SaleBackend& installedBackend()
{
    static SaleBackend backend;
    return backend;
}

} // namespace

void setSaleBackend(SaleBackend backend)
{
    installedBackend() = std::move(backend);
}

// Copies the request into the callable, so repeated rounds sell the same cart even if the page
// changes it meanwhile. The backend is looked up at each call, not when the callable is made.
SaleCall saleCallFor(const SaleRequest& request)
{
    return [request](const QSet<QString>& granted, QString* err) -> QString {
        if (installedBackend())
            return installedBackend()(request, granted, err);
        Pharmacy::SaleIn in;
        in.customerId = request.customerId;
        in.customerName = request.customerName;
        in.paymentMethod = request.paymentMethod;
        in.notes = request.notes;
        in.discount = request.discount;
        in.paid = request.paid;
        in.accountId = request.accountId;
        for (const SaleRequestLine& line : request.lines) {
            Pharmacy::SaleLineIn l;
            l.itemId = line.itemId;
            l.qty = line.qty;
            l.unitPrice = line.unitPrice;
            for (const auto& pick : line.manualPicks)
                l.manualPicks.append({pick.first, pick.second});
            // Each line receives the full set of granted codes, whichever line they were asked
            // for.
            l.confirmations = granted;
            in.lines.append(l);
        }
        return Pharmacy::PharmacyService::instance().sale(in, err);
    };
}

QString confirmationText(const QString& code)
{
    if (code == QLatin1String("RX"))
        return tr("A prescription is required and has been checked");
    if (code == QLatin1String("ANTIBIOTIC"))
        return tr("Antibiotic sold with pharmacist approval");
    if (code == QLatin1String("CONTROLLED"))
        return tr("Controlled medicine requirements verified");
    return code;
}

RoundsResult runConfirmationRounds(QWidget* parent, const SaleCall& call, const QSet<QString>& alreadyGranted,
                                   const QuestionText& question)
{
    RoundsResult result;
    QSet<QString> granted = alreadyGranted;
    result.granted = granted;
    // With a limit of 4 there are at most three rounds of questions: the fourth call, attempt 3,
    // either saves the sale or stops with an error.
    for (int attempt = 0; attempt < kMaxSaleCalls; ++attempt) {
        QString err;
        const QString saleId = call(granted, &err);
        if (!saleId.isEmpty()) {
            result.saleId = saleId;
            return result;
        }
        if (!err.startsWith(kConfirmPrefix)) {
            result.error = err.isEmpty() ? tr("Sale could not be saved") : err;
            return result;
        }
        // "CONFIRM:RX,ANTIBIOTIC" yields the codes RX and ANTIBIOTIC, each asked separately.
        const QStringList codes = err.mid(kConfirmPrefix.size()).split(QLatin1Char(','));
        if (attempt + 1 >= kMaxSaleCalls) {
            result.error = tr("The sale still asks for the pharmacist's confirmation (%1) after %2 attempts. "
                              "Nothing was saved.")
                               .arg(codes.join(QStringLiteral(", ")))
                               .arg(kMaxSaleCalls);
            return result;
        }
        QSet<QString> round;
        for (const QString& code : codes) {
            const QString text = question ? question(code) : confirmationText(code);
            const auto answer = Dialogs::question(parent, tr("Pharmacist confirmation"), text + QLatin1Char('?'),
                                                  QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
            if (answer != QMessageBox::Yes) {
                result.declined = true;
                return result;
            }
            round.insert(code);
        }
        granted.unite(round);
        result.granted = granted;
    }
    // The last permitted attempt returns in every branch, so this is reached only if the limit
    // were below 1.
    return result;
}

} // namespace PosPharmacy
