// The product form's size and colour cards and the products page's Collections tab.

#include "pages/inventory/itemwidget.h"

#include "data/settings/businessmode.h"
#include "data/databasemanager.h"
#include "pages/inventory/collectionpage.h"
#include "pages/inventory/variantmatrixcard.h"
#include "ui/dialogs.h"
#include "ui/lazyhost.h"
#include "ui/uistyle.h"

#include <QCheckBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

void ItemWidget::buildVariantCard()
{
    // The card is built at most once, and the fields copied below hold the pointers as they stand
    // now. The form's spin boxes, scroll area, hint label and serial check box therefore have to
    // exist before this runs.
    if (m_variantCard)
        return;
    VariantMatrixCard::FormFields fields;
    fields.msgParent = formDialog;
    fields.formScroll = formScroll;
    fields.spinOpening = spinOpening;
    fields.spinSale = spinSale;
    fields.spinPurchase = spinPurchase;
    fields.spinWholesale = spinWholesale;
    fields.lblApparelStockHint = lblApparelStockHint;
    fields.chkSerial = chkSerial;
    m_variantCard = new VariantMatrixCard(fields, this);
    QFrame* left = m_variantCard->buildVariantCard();
    // The card comes in two pieces, one for each form column. A column whose layout is missing is
    // skipped.
    if (leftFormLayout)
        leftFormLayout->addWidget(left);
    if (rightFormLayout)
        rightFormLayout->addWidget(m_variantCard->rightCard());
}

// Both open paths clear the form: the mode's presets load once, then the choice empties.
void ItemWidget::resetVariantCard()
{
    if (!m_variantCard)
        return;
    m_variantCard->reloadVariantPresets();
    m_variantCard->resetVariantUi();
    m_variantCard->refreshVariantSectionVisibility();
}

void ItemWidget::loadVariantCard(const QVariantMap& item)
{
    if (m_variantCard)
        m_variantCard->loadProductFields(item);
}

void ItemWidget::addVariantFields(QVariantMap& data) const
{
    // An id of 0 tells the card that the product is new. editingId counts only while isEditMode is
    // set.
    if (m_variantCard)
        m_variantCard->addProductFields(data, isEditMode ? editingId : 0);
}

// Saves the size and colour rows and returns a line for the caller's message, empty when no matrix
// is active. It needs a positive editingId, so a new product must have its id before this is
// called.
QString ItemWidget::commitVariantCard()
{
    QString line;
    if (m_variantCard && editingId > 0) {
        m_variantCard->syncRowsWithPickers();
        if (m_variantCard->variantMatrixActive()) {
            // Both figures are read before the commit, after the rows have been matched to the
            // pickers.
            const int rows = m_variantCard->rowCount();
            const double total = m_variantCard->totalStock();
            QString err;
            if (!m_variantCard->commitVariantMatrix(editingId, &err))
                Dialogs::warning(msgParent(), tr("Variants"), tr("Some variants could not be saved:\n") + err);
            // With 6 rows and a stock of 42.0 this reads "Variants: 6 • Total stock: 42". The
            // leading newline lets it follow other text.
            line = tr("\nVariants: %1  \u2022  Total stock: %2").arg(rows).arg(QString::number(total, 'f', 0));
        }
    }
    // A hidden tab needs no reload here, because the currentChanged handler reloads it when it is
    // next chosen.
    if (m_collections && mainTabs && mainTabs->currentWidget() == m_collectionsTab)
        m_collections->reload();
    return line;
}

void ItemWidget::setupCollectionsTab()
{
    if (!mainTabs || m_collectionsTab)
        return;
    // Made when the tab is first chosen (only clothing and footwear shops show it at all).
    m_collectionsTab = new LazyHost([this](QWidget*) {
        m_collections = new CollectionPage;
        m_collections->onOpenItem = [this](int id) { emit requestSale(id); };
        return m_collections;
    });
    const int index = mainTabs->addTab(m_collectionsTab, tr("  Collections  "));
    mainTabs->tabBar()->setTabTextColor(index, QColor(QStringLiteral("#4338CA")));
    connect(mainTabs, &QTabWidget::currentChanged, this, [this](int) {
        if (mainTabs->currentWidget() == m_collectionsTab) {
            // content() has to come first: m_collections is assigned inside the LazyHost callback.
            m_collectionsTab->content();
            m_collections->reload();
        }
    });
    refreshCollectionsTab();
}

// The tab belongs to the clothing and footwear shops only.
void ItemWidget::refreshCollectionsTab()
{
    if (!mainTabs || !m_collectionsTab)
        return;
    const Pharmacy::BusinessMode mode = Pharmacy::businessMode(DatabaseManager::instance().database());
    // The index is looked up afresh, so tabs added or moved since do not matter.
    mainTabs->setTabVisible(mainTabs->indexOf(m_collectionsTab), Pharmacy::isVariantMode(mode));
}
