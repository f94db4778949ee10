// Keyboard checkout, card selection and sale completion of the point-of-sale page.
// Minimal versions so the page links and works by mouse: a card adds its plain item and
// completing a sale is not available yet.
#include "pages/pos/poswidget.h"

#include "data/databasemanager.h"
#include "ui/dialogs.h"

#include <QLineEdit>

bool PosWidget::eventFilter(QObject* obj, QEvent* event)
{
    return QWidget::eventFilter(obj, event);
}

int PosWidget::checkoutStage() const
{
    return 1;
}

void PosWidget::advanceCheckout() {}

void PosWidget::updateEnterHint()
{
    if (productSearch && m_cart.isEmpty())
        productSearch->setPlaceholderText(QStringLiteral("🔍 Scan barcode or search product..."));
}

void PosWidget::focusSearch()
{
    if (productSearch && productSearch->isVisible())
        productSearch->setFocus(Qt::OtherFocusReason);
}

void PosWidget::noFocusButtons() {}

void PosWidget::onProductCardClicked(int itemId)
{
    const QVariantMap item = DatabaseManager::instance().getItem(itemId);
    if (item.isEmpty())
        return;
    addToCart(item, {}, 0, 1.0, QString(), 1.0);
}

bool PosWidget::itemHasVariants(int) const
{
    return false;
}

bool PosWidget::pickVariant(int, const QString&, int*, QString*, QString*, double*, double*)
{
    return false;
}

bool PosWidget::pharmacyModeActive() const
{
    return false;
}

bool PosWidget::purePharmacyMode() const
{
    return false;
}

bool PosWidget::itemIsMedicine(int) const
{
    return false;
}

bool PosWidget::pickMedicineBatch(int, const QString&, qint64*, QString*, QString*)
{
    return false;
}

bool PosWidget::completeSale(bool)
{
    Dialogs::warning(this, QStringLiteral("Point of Sale"), QStringLiteral("Completing a sale is not available yet."));
    return false;
}

bool PosWidget::completePharmacySale(bool)
{
    return false;
}

bool PosWidget::bookMedicineBatchesForSale(const QString&, QString* err)
{
    if (err)
        *err = QStringLiteral("not available yet");
    return false;
}

void PosWidget::onSaveSale()
{
    completeSale(false);
}

void PosWidget::onPrintAndComplete()
{
    completeSale(true);
}
