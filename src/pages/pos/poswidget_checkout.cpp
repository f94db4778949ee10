// Keyboard checkout of the point-of-sale page: the event filter that turns Enter in the
// empty search box into the next checkout step, the arrow keys and hover highlight over
// the product cards, and the hint that says what the next Enter will do.
#include "pages/pos/poswidget.h"

#include "pages/pos/posstyles.h"

#include "data/databasemanager.h"
#include "ui/languagemanager.h"
#include "ui/paymentaccountmapping.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollArea>
#include <QStyle>
#include <QTableWidget>
#include <QTimer>

namespace {


bool isEnter(int key)
{
    // Qt reports the main Enter key as Key_Return and the keypad one as Key_Enter, so both codes
    // are tested.
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

bool isArrow(int key)
{
    return key == Qt::Key_Down || key == Qt::Key_Up || key == Qt::Key_Left || key == Qt::Key_Right;
}

int cardItemId(const QObject* o)
{
    // A null object or one without the property gives 0, so an id above 0 is what marks a widget
    // as a product card.
    return o ? o->property("itemId").toInt() : 0;
}

} // namespace

// Works the next step out afresh on each call: 1 customer, 2 payment, 3 print and complete.
// updateEnterHint and advanceCheckout both switch on this number, so hint and action agree as long
// as the hint is refreshed after a change.
int PosWidget::checkoutStage() const
{
    QString typedName;
    if (comboCustomer && comboCustomer->lineEdit())
        typedName = comboCustomer->lineEdit()->text().trimmed();
    // A typed name other than the walk-in label already answers the customer question, so step 1
    // is skipped although the combo index is still 0 or -1.
    const bool typedCustom = !typedName.isEmpty() && !PosStyles::showsWalkIn(typedName);
    if (!m_walkInConfirmed && comboCustomer && comboCustomer->currentIndex() <= 0 && !typedCustom)
        return 1;

    double received = 0;
    if (editReceived) {
        if (editReceived->text().trimmed().isEmpty()) {
            received = currentTotal(); // an empty box is paid in full
        } else {
            bool ok = false;
            const double typed = PosStyles::parseAmount(editReceived->text(), &ok);
            received = ok ? typed : 0;
        }
    }
    // Up to 0.009 counts as nothing received. On a total of 450, typing 0 skips the payment step,
    // while an empty box means 450 received, and payment must then be confirmed unless both manual
    // flags are set.
    const bool needPayment = received > 0.009;
    if (!m_payConfirmed && needPayment && !(m_methodManual && m_accountManual))
        return 2;
    return 3;
}

void PosWidget::updateEnterHint()
{
    if (!productSearch)
        return;
    // Both confirmations fall with an emptied cart; kept, they would let the next sale start past
    // the customer or payment step.
    if (m_cart.isEmpty()) {
        m_walkInConfirmed = false;
        m_payConfirmed = false;
        productSearch->setPlaceholderText(LanguageManager::currentText(QStringLiteral("🔍 Scan barcode or search product...")));
        return;
    }
    switch (checkoutStage()) {
    case 1:
        productSearch->setPlaceholderText(LanguageManager::currentText(QStringLiteral("⏎ Enter → Walk-in Customer   (or scan next item)")));
        break;
    case 2:
        productSearch->setPlaceholderText(LanguageManager::currentText(QStringLiteral("⏎ Enter → Payment: Cash + Account   (or scan next item)")));
        break;
    default:
        productSearch->setPlaceholderText(LanguageManager::currentText(QStringLiteral("⏎ Enter → Print & Complete   (or scan next item)")));
        break;
    }
}

void PosWidget::advanceCheckout()
{
    if (m_cart.isEmpty())
        return;
    switch (checkoutStage()) {
    case 1:
        m_walkInConfirmed = true;
        onWalkInCustomer();
        updateEnterHint();
        break;
    case 2: {
        m_payConfirmed = true;
        const QStringList& names = paymentNames();
        if (!m_methodManual) {
            DatabaseManager& db = DatabaseManager::instance();
            int chosen = 0;
            // Entry 0 is the default method. If it is disabled, the first enabled one in list
            // order is taken: with 0 and 1 disabled and 2 enabled, chosen becomes 2. With none
            // enabled it stays 0, and completeSale refuses the payment.
            if (!db.isPaymentMethodEnabled(names.value(0))) {
                for (int i = 1; i < names.size(); ++i) {
                    if (db.isPaymentMethodEnabled(names.at(i))) {
                        chosen = i;
                        break;
                    }
                }
            }
            m_paymentIndex = chosen;
            if (paymentGroup) {
                if (QAbstractButton* b = paymentGroup->button(chosen))
                    b->setChecked(true);
            }
        }
        const bool accountChosen = comboAccount && comboAccount->currentData().toInt() > 0;
        // Has to follow the choice of m_paymentIndex, because the account is mapped from the
        // method's name. A manual account is left alone only while the combo holds an id above 0.
        if (!m_accountManual || !accountChosen)
            applyPaymentAccountMapping(comboAccount, names.value(m_paymentIndex, names.value(0)));
        updateEnterHint();
        break;
    }
    default:
        onPrintAndComplete();
        QTimer::singleShot(0, this, [this] {
            focusSearch();
            updateEnterHint();
        });
        break;
    }
}

void PosWidget::focusSearch()
{
    if (productSearch && productSearch->isVisible())
        productSearch->setFocus(Qt::OtherFocusReason);
}

// Reaches the buttons that exist at the time of the call. A click on them then leaves the keyboard
// focus in the search box, where eventFilter waits for Enter.
void PosWidget::noFocusButtons()
{
    const QList<QAbstractButton*> buttons = findChildren<QAbstractButton*>();
    for (QAbstractButton* b : buttons)
        b->setFocusPolicy(Qt::NoFocus);
}

void PosWidget::highlightCard(int itemId, bool scrollTo)
{
    if (!productGrid)
        return;
    for (int i = 0; i < productGrid->count(); ++i) {
        QWidget* card = productGrid->itemAt(i) ? productGrid->itemAt(i)->widget() : nullptr;
        const int id = cardItemId(card);
        if (id <= 0)
            continue;
        card->setProperty("searchSelected", id == itemId);
        // Qt does not re-evaluate a style sheet when a dynamic property changes, so the card is
        // unpolished and polished again to show its new state.
        card->style()->unpolish(card);
        card->style()->polish(card);
        card->update();
        if (scrollTo && id == itemId && productScroll)
            productScroll->ensureWidgetVisible(card, 20, 20);
    }
}

void PosWidget::moveCardHighlight(int key)
{
    const int cols = qMax(1, m_gridCols);
    int idx = -1;
    for (int i = 0; i < m_shownItems.size(); ++i) {
        if (m_shownItems.at(i).value(QStringLiteral("id")).toInt() == m_hoveredSearchItemId) {
            idx = i;
            break;
        }
    }
    // The list is read page by page: make sure the row the key moves to is read.
    if (idx >= 0)
        fetchShownItems(idx + cols + 1);
    const int n = int(m_shownItems.size());
    if (n == 0)
        return;
    // With no highlighted item in the list, the first key press selects row 0. Otherwise the move
    // is clamped: with 4 columns and 10 items, Down from 8 gives min(12, 9) = 9.
    if (idx < 0)
        idx = 0;
    else if (key == Qt::Key_Down)
        idx = qMin(idx + cols, n - 1);
    else if (key == Qt::Key_Up)
        idx = qMax(idx - cols, 0);
    else if (key == Qt::Key_Right)
        idx = qMin(idx + 1, n - 1);
    else
        idx = qMax(idx - 1, 0);
    m_hoveredSearchItemId = m_shownItems.at(idx).value(QStringLiteral("id")).toInt();
    // A row at or past m_gridLoaded has no card yet, so cards are added before highlightCard looks
    // for one to mark and scroll to.
    if (idx >= m_gridLoaded)
        appendProductCards(idx + cols + 1);
    highlightCard(m_hoveredSearchItemId, true);
}

bool PosWidget::eventFilter(QObject* obj, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (obj == productSearch && productSearch) {
            // Arrows drive the cards only while there is search text and a result; otherwise the
            // line edit handles them as usual.
            if (isArrow(key) && !m_shownItems.isEmpty() && !productSearch->text().trimmed().isEmpty()) {
                moveCardHighlight(key);
                return true;
            }
            if (isEnter(key)) {
                if (productSearch->text().trimmed().isEmpty() && !m_cart.isEmpty())
                    advanceCheckout();
                else
                    onProductSearch();
                return true;
            }
        }
        // The key is not consumed here, so the spin box still handles Enter itself; the focus
        // moves afterwards, from the event loop.
        if (spinDiscount && obj == spinDiscount->findChild<QLineEdit*>() && isEnter(key))
            QTimer::singleShot(0, this, [this] { focusSearch(); });
        break;
    }
    case QEvent::MouseMove: {
        QWidget* w = qobject_cast<QWidget*>(obj);
        // The pointer is often over a label inside a card, so the parents are climbed until one
        // carries an item id. Over a gap the last highlight stays.
        while (w && w != this && cardItemId(w) <= 0)
            w = w->parentWidget();
        const int id = (w && w != this) ? cardItemId(w) : 0;
        if (id > 0 && id != m_hoveredSearchItemId) {
            m_hoveredSearchItemId = id;
            highlightCard(id, false);
        }
        break;
    }
    default:
        break;
    }

    if (event->type() == QEvent::Resize) {
        if (productScroll && obj == productScroll->viewport()) {
            QTimer::singleShot(0, this, [this] { relayoutGrid(); });
            return false;
        }
        if (cartTable && obj == cartTable->viewport()) {
            QTimer::singleShot(0, this, [this] { updateCartProductTexts(); });
            return false;
        }
    }
    if (event->type() == QEvent::MouseButtonRelease) {
        const int id = cardItemId(obj);
        if (id > 0) {
            onProductCardClicked(id);
            QTimer::singleShot(0, this, [this] {
                focusSearch();
                updateEnterHint();
            });
            return true;
        }
    }
    return QWidget::eventFilter(obj, event);
}
