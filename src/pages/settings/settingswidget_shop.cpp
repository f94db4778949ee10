// The "Shop & Invoice" panel: business profile, contact details, currency, language and
// invoice layout with the A4 preview, feature switches, job label size, cash drawer and
// this machine's numbering code.

#include "pages/settings/settingswidget.h"
#include "ui/phrasebook.h"
#include "ui/languagemanager.h"

#include "data/databasemanager.h"
#include "pages/printing/a4invoicetemplate.h"
#include "pages/settings/settingslayoutkit.h"
#include "pages/shared/currencychoices.h"
#include "ui/dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTextBrowser>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>

using namespace SettingsKit;

namespace {

// A combo that lists its choices as it is first opened: the machine's printers are read
// through the print plugin, which the page's first show then need not load.
class ListedOnOpenCombo : public QComboBox
{
public:
    // Set by the owner after construction; empty means there is nothing to list, or that the
    // listing has already been done.
    std::function<void()> beforeFirstOpen;

    // QComboBox opens its list through this virtual method, so filling the items here puts them in
    // place before the popup is laid out.
    void showPopup() override
    {
        if (beforeFirstOpen) {
            // The callback is moved out and the member emptied before the call, so a second
            // showPopup during the listing cannot start it again. The explicit nullptr is needed
            // because a moved-from std::function has no guaranteed state. The local copy keeps the
            // callback alive while it runs.
            const std::function<void()> list = std::move(beforeFirstOpen);
            beforeFirstOpen = nullptr;
            list();
        }
        QComboBox::showPopup();
    }
};

// Hears the events of a widget it is made on (and goes with it).
class EventWatch : public QObject
{
public:
    // The watched widget becomes the parent and so deletes this object; callers create it with new
    // and need not keep the pointer.
    EventWatch(QObject* watched, std::function<void(QEvent*)> heard)
        : QObject(watched)
        , m_heard(std::move(heard))
    {
        watched->installEventFilter(this);
    }

protected:
    // An event filter runs before the widget handles the event. A callback that reacts to Paint is
    // therefore called before that paint has happened, which is why the callers here put their
    // work on a timer.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        Q_UNUSED(watched);
        m_heard(event);
        // False passes the event on; returning true would swallow it and the widget would never
        // paint.
        return false;
    }

private:
    std::function<void(QEvent*)> m_heard;
};

// The field is made without a parent; the layout it is placed in provides one.
QLineEdit* settingsLineEdit(const QString& placeholder)
{
    auto* edit = new QLineEdit;
    edit->setPlaceholderText(placeholder);
    return edit;
}

QGridLayout* settingsGrid(int columns)
{
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(10);
    // Equal stretch gives the columns equal shares of the spare width.
    for (int c = 0; c < columns; ++c)
        grid->setColumnStretch(c, 1);
    return grid;
}

} // namespace

// Builds the upper part of the panel only. The A4 chooser, switches, numbering code, label size
// and cash drawer controls are assigned in ensureShopPanelComplete, so code that touches them must
// run after it or check for null.
QWidget* SettingsWidget::buildShopInvoicePanel(QWidget* parent)
{
    auto* page = new QWidget(parent);
    auto* root = new QVBoxLayout(page);
    root->setContentsMargins(2, 2, 14, 14);
    root->setSpacing(14);

    // 1. Business profile.
    QVBoxLayout* profile = nullptr;
    root->addWidget(SettingsKit::makeSection(&profile, QStringLiteral("🏪"), QStringLiteral("Business Profile"),
                                QStringLiteral("Name and logo shown on invoices and reports"),
                                QStringLiteral("#2563eb"), page));
    auto* profileRow = new QHBoxLayout;
    profileRow->setSpacing(20);
    auto* logoCol = new QVBoxLayout;
    logoCol->setSpacing(6);
    logoPreview = new QLabel(QStringLiteral("No Logo"));
    // The fixed 96 px square leaves a 10 px margin on each side of the logo, which
    // refreshLogoPreview scales to fit 76 by 76.
    logoPreview->setFixedSize(96, 96);
    logoPreview->setAlignment(Qt::AlignCenter);
    logoPreview->setStyleSheet(QStringLiteral(
        "border:1.5px dashed #cbd5e1; border-radius:10px; color:#94a3b8; font-size:11px; background:#f8fafc;"));
    logoCol->addWidget(logoPreview);
    btnChooseLogo = makeBtn(QStringLiteral("Choose Logo"), QStringLiteral("#2563eb"), false, 96, 4);
    btnChooseLogo->setFixedWidth(96);
    connect(btnChooseLogo, &QPushButton::clicked, this, &SettingsWidget::onChooseLogo);
    logoCol->addWidget(btnChooseLogo);
    btnClearLogo = makeBtn(QStringLiteral("Clear"), QStringLiteral("#dc2626"), true, 96, 4);
    btnClearLogo->setFixedWidth(96);
    connect(btnClearLogo, &QPushButton::clicked, this, &SettingsWidget::onClearLogo);
    logoCol->addWidget(btnClearLogo);
    logoCol->addStretch();
    profileRow->addLayout(logoCol);
    QGridLayout* g1 = settingsGrid(2);
    editShop = settingsLineEdit(QStringLiteral("Shop / Service center name"));
    editShopSub = settingsLineEdit(QStringLiteral("Service Center / Sub heading"));
    editTaxInfo = settingsLineEdit(QStringLiteral("VAT / Tax Registration No"));
    // The last four numbers are row, column, row span and column span: the shop name fills both
    // columns, with the two shorter fields beneath it.
    g1->addLayout(SettingsKit::fieldBlock(QStringLiteral("Shop name"), editShop), 0, 0, 1, 2);
    g1->addLayout(SettingsKit::fieldBlock(QStringLiteral("Sub heading"), editShopSub), 1, 0);
    g1->addLayout(SettingsKit::fieldBlock(QStringLiteral("Tax / VAT No"), editTaxInfo), 1, 1);
    // The stretch of 1 gives the grid the remaining width, while the logo column keeps its own.
    profileRow->addLayout(g1, 1);
    profile->addLayout(profileRow);

    // 2. Contact details.
    QVBoxLayout* contact = nullptr;
    root->addWidget(SettingsKit::makeSection(&contact, QStringLiteral("📞"), QStringLiteral("Contact Details"),
                                QStringLiteral("How customers can reach you"),
                                QStringLiteral("#0891b2"), page));
    QGridLayout* g2 = settingsGrid(3);
    editPhone = settingsLineEdit(QStringLiteral("01XXXXXXXXX"));
    editEmail = settingsLineEdit(QStringLiteral("shop@example.com"));
    editWebsite = settingsLineEdit(QStringLiteral("www.example.com"));
    editAddress = settingsLineEdit(QStringLiteral("Full address"));
    g2->addLayout(SettingsKit::fieldBlock(QStringLiteral("Phone"), editPhone), 0, 0);
    g2->addLayout(SettingsKit::fieldBlock(QStringLiteral("Email"), editEmail), 0, 1);
    g2->addLayout(SettingsKit::fieldBlock(QStringLiteral("Website"), editWebsite), 0, 2);
    g2->addLayout(SettingsKit::fieldBlock(QStringLiteral("Address"), editAddress), 1, 0, 1, 3);
    contact->addLayout(g2);

    // 3. Invoice and regional settings.
    QVBoxLayout* invoice = nullptr;
    root->addWidget(SettingsKit::makeSection(&invoice, QStringLiteral("🧾"), QStringLiteral("Invoice & Regional"),
                                QStringLiteral("Currency, language and invoice layout"),
                                QStringLiteral("#ea580c"), page));
    QGridLayout* g3 = settingsGrid(3);
    comboCurrency = new QComboBox;
    addCurrencyChoices(comboCurrency);
    comboLanguage = new QComboBox;
    comboLanguage->addItems({QStringLiteral("English"), QStringLiteral("Bangla")});
    comboInvoiceType = new QComboBox;
    // The second argument is the key kept as item data; the caption is only for display, so code
    // should compare keys and not captions.
    comboInvoiceType->addItem(QStringLiteral("A4 Detail Invoice"), QStringLiteral("a4"));
    comboInvoiceType->addItem(QStringLiteral("80mm Thermal Invoice"), QStringLiteral("thermal80"));
    comboInvoiceType->addItem(QStringLiteral("58mm Thermal Invoice"), QStringLiteral("thermal58"));
    editInvoicePrefix = settingsLineEdit(QStringLiteral("INV"));
    editInvoiceHeading = settingsLineEdit(QStringLiteral("INVOICE"));
    comboPosPrintType = new QComboBox;
    comboPosPrintType->addItem(QStringLiteral("Same as Invoice type"), QString());
    comboPosPrintType->addItem(QStringLiteral("A4 Detail Invoice"), QStringLiteral("a4"));
    comboPosPrintType->addItem(QStringLiteral("80mm Thermal Printer"), QStringLiteral("thermal80"));
    comboPosPrintType->addItem(QStringLiteral("58mm Thermal Printer"), QStringLiteral("thermal58"));
    comboPosPrintType->setToolTip(QStringLiteral(
        "Printer/layout used only for POS sales. Choose a Thermal option to always print POS receipts on the "
        "thermal printer, regardless of the Invoice type above."));
    editFooterText = settingsLineEdit(QStringLiteral("Goods once sold not returnable. E&OE."));
    g3->addLayout(SettingsKit::fieldBlock(QStringLiteral("Currency"), comboCurrency), 0, 0);
    g3->addLayout(SettingsKit::fieldBlock(QStringLiteral("Language"), comboLanguage), 0, 1);
    g3->addLayout(SettingsKit::fieldBlock(QStringLiteral("Invoice type"), comboInvoiceType), 0, 2);
    g3->addLayout(SettingsKit::fieldBlock(QStringLiteral("Invoice prefix"), editInvoicePrefix), 1, 0);
    g3->addLayout(SettingsKit::fieldBlock(QStringLiteral("Invoice heading"), editInvoiceHeading), 1, 1);
    g3->addLayout(SettingsKit::fieldBlock(QStringLiteral("POS Print"), comboPosPrintType), 1, 2);
    g3->addLayout(SettingsKit::fieldBlock(QStringLiteral("Footer text"), editFooterText), 2, 0, 1, 3);
    invoice->addLayout(g3);

    // Both pointers are kept for ensureShopPanelComplete, which appends to the invoice card and
    // inserts the remaining cards into this page's layout.
    m_shopPanel = page;
    m_shopInvoiceCard = invoice;
    // This stretch must stay the last item of the layout: the later cards are inserted just before
    // it, at count minus one.
    root->addStretch();
    // The rest of the panel (the A4 chooser and its preview, the switches, the numbering
    // code and the two cards below) sits under the fold: it is made in a turn of its own
    // after the panel is first drawn, so the page's first show builds and lays out only
    // what it shows.
    new EventWatch(page, [this](QEvent* event) {
        // A widget is painted many times, so the flag lets only the first paint queue the work.
        if (event->type() != QEvent::Paint || m_shopRestQueued)
            return;
        m_shopRestQueued = true;
        // Building widgets inside a paint event would change the layout while it is being drawn,
        // so the work waits for the event loop. With this as the context object, the call is
        // dropped if the settings page is destroyed first.
        QTimer::singleShot(1, Qt::PreciseTimer, this, &SettingsWidget::ensureShopPanelComplete);
    });
    return page;
}

// Adds the lower part of the panel once. It may run from the timer or be called earlier by code
// that needs these controls; the first check turns a repeated call into nothing, and the other two
// cover a panel that was never built.
void SettingsWidget::ensureShopPanelComplete()
{
    if (shopPanelComplete() || !m_shopPanel || !m_shopInvoiceCard)
        return;
    // The page is given a QVBoxLayout when it is built. With another kind of layout the cast gives
    // null and nothing is added.
    QVBoxLayout* root = qobject_cast<QVBoxLayout*>(m_shopPanel->layout());
    if (!root)
        return;
    // Set here too, so a direct call made before the first paint keeps that paint from queuing
    // another round.
    m_shopRestQueued = true;

    // Each part is built in a holder of its own, hidden until it is whole, so that its
    // controls are polished once, when it is shown.
    auto* invoiceRest = new QWidget(m_shopInvoiceCard->parentWidget());
    invoiceRest->setObjectName(QStringLiteral("settingsInvoiceRest"));
    auto* invoice = new QVBoxLayout(invoiceRest);
    // No margins, and the card's own spacing below, so the holder cannot be told from the fields
    // placed directly in the card.
    invoice->setContentsMargins(0, 0, 0, 0);
    invoice->setSpacing(m_shopInvoiceCard->spacing());
    // A second holder is needed because these cards belong to the panel itself, not inside the
    // invoice card.
    auto* cardsRest = new QWidget(m_shopPanel);
    cardsRest->setObjectName(QStringLiteral("settingsShopCardsRest"));
    auto* cards = new QVBoxLayout(cardsRest);
    cards->setContentsMargins(0, 0, 0, 0);
    cards->setSpacing(root->spacing());

    comboA4Template = new QComboBox;
    comboA4Template->addItem(QStringLiteral("Type 1 - Classic A4 Invoice (current)"), A4Invoice::keyClassic());
    comboA4Template->addItem(
        QStringLiteral("Type 2 - Modern Table Invoice (Logo + Barcode, SI / Item / Qty / Unit / Price / Vat / Total)"),
        A4Invoice::keyModern());
    comboA4Template->setToolTip(QStringLiteral(
        "The selected A4 invoice is used for Sales and Purchase invoices of this business. It applies only when "
        "Invoice type is 'A4 Detail Invoice'."));
    invoice->addLayout(SettingsKit::fieldBlock(QStringLiteral("Choose your A4 invoice type"), comboA4Template));
    previewA4 = new QTextBrowser;
    previewA4->setMinimumHeight(430);
    // Clicking a link in the sample invoice must not load another document in place of the
    // preview.
    previewA4->setOpenLinks(false);
    previewA4->setOpenExternalLinks(false);
    // The page's theme gives every text box a minimum height of its own, which replaces the
    // one set above when the box is polished: the preview's own rule keeps it 430 high, its
    // 408 px of text with the 10 px padding and the 1 px border.
    previewA4->setStyleSheet(QStringLiteral("QTextBrowser { background:#ffffff; border:1px solid #cbd5e1; border-radius:6px; "
                                            "padding:10px 12px; min-height:408px; }"));
    invoice->addWidget(previewA4);
    // Connected after the entries are added: the first addItem already makes entry 0 current, and
    // that change is not reported here. The call to updateA4Preview further down covers this
    // starting choice.
    connect(comboA4Template, &QComboBox::currentIndexChanged, this, &SettingsWidget::updateA4Preview);
    // The preview sits below the fold: its invoice is laid out when it is first drawn (the
    // user scrolls to it), not with the page's first show.
    new EventWatch(previewA4->viewport(), [this](QEvent* event) {
        // The viewport is watched because a scroll area draws its content there, not on the outer
        // widget. Only its first paint matters.
        if (event->type() != QEvent::Paint || m_a4PreviewSeen)
            return;
        m_a4PreviewSeen = true;
        // After the page's paint, not queued behind it in the same pass.
        QTimer::singleShot(1, Qt::PreciseTimer, this, &SettingsWidget::renderA4Preview);
    });
    // Nothing is rendered yet while the preview is unseen; this only notes which template is
    // wanted for the first paint.
    updateA4Preview();

    chkSerialTracking = new QCheckBox(QStringLiteral("Enable serial / IMEI tracking for products"));
    chkSerialTracking->setToolTip(QStringLiteral(
        "When disabled, product entry, stock in, purchase and sales do not ask for or process serial numbers."));
    invoice->addWidget(chkSerialTracking);
    // The caption contains an &, which a check box would take as a shortcut mark, hence
    // buttonText.
    chkBatchExpiry = new QCheckBox(Phrasebook::buttonText(QStringLiteral("Enable Batch No & Expiry Date for products (purchase)")));
    chkBatchExpiry->setToolTip(QStringLiteral(
        "When enabled, each purchase line gets optional Batch No and Expiry Date fields. Expired stock is blocked "
        "from sale and shown on the Dashboard; earliest-expiry stock sells first. When disabled, these fields are "
        "not shown. (Manufacturing and Pharmacy mode are not affected.)"));
    invoice->addWidget(chkBatchExpiry);
    auto* warnRow = new QHBoxLayout;
    auto* warnLbl = new QLabel(QStringLiteral("Show 'Near Expiry' on Dashboard before (days):"));
    spinExpiryWarnDays = new QSpinBox;
    spinExpiryWarnDays->setRange(1, 3650);
    // A starting value only, for the time until stored settings are loaded.
    spinExpiryWarnDays->setValue(30);
    spinExpiryWarnDays->setFixedWidth(90);
    warnRow->addWidget(warnLbl);
    warnRow->addWidget(spinExpiryWarnDays);
    warnRow->addStretch();
    invoice->addLayout(warnRow);
    connect(chkBatchExpiry, &QCheckBox::toggled, spinExpiryWarnDays, &QSpinBox::setEnabled);
    chkWarehouse = new QCheckBox(QStringLiteral("Enable Warehouse Management"));
    chkWarehouse->setObjectName(QStringLiteral("settingsWarehouse"));
    chkWarehouse->setToolTip(QStringLiteral(
        "When enabled: multiple warehouses, stock transfer, and warehouse columns in stock reports. Default is OFF. "
        "Existing stock is assigned to Main Store on first enable. Data is kept if you turn it off."));
    invoice->addWidget(chkWarehouse);
    // The doubled && shows as one & in the caption.
    chkBonus = new QCheckBox(QStringLiteral("Enable Bonus Quantity (Purchase && Sales)"));
    chkBonus->setToolTip(LanguageManager::currentText(QStringLiteral(
        "For General Business mode only.\nWhen on, purchases and sales have a Bonus Qty field: the main quantity is "
        "charged, the bonus quantity is free but still added to or taken from stock.")));
    invoice->addWidget(chkBonus);

    // This machine's code inside document numbers: two machines of one business that draw
    // numbers without a server handing out codes must not use the same one.
    auto* codeRow = new QHBoxLayout;
    editDeviceCode = new QLineEdit;
    editDeviceCode->setMaxLength(8);
    editDeviceCode->setFixedWidth(120);
    editDeviceCode->setPlaceholderText(QStringLiteral("D"));
    // Letters and digits up to eight, or nothing at all: "A1" can be typed, the hyphen of "A-1" is
    // refused. A validator restrains typing, not text set by code. It is given the field as parent
    // because setValidator does not take ownership.
    editDeviceCode->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[A-Za-z0-9]{0,8}")), editDeviceCode));
    codeRow->addLayout(SettingsKit::fieldBlock(QStringLiteral("This computer's numbering code"), editDeviceCode));
    lblDeviceCode = new QLabel;
    // Plain text keeps any angle brackets in the message from being read as markup.
    lblDeviceCode->setTextFormat(Qt::PlainText);
    lblDeviceCode->setWordWrap(true);
    lblDeviceCode->setStyleSheet(QStringLiteral("color:#64748b; font-size:12px; background:transparent;"));
    codeRow->addWidget(lblDeviceCode, 1, Qt::AlignBottom);
    invoice->addLayout(codeRow);

    // 4. Label printing.
    QVBoxLayout* labels = nullptr;
    cards->addWidget(SettingsKit::makeSection(&labels, QStringLiteral("🏷"), QStringLiteral("Label Printing"),
                                QStringLiteral("Job sheet product label size — set once, used for every print"),
                                QStringLiteral("#16a34a"), cardsRest));
    QGridLayout* g4 = settingsGrid(3);
    comboLabelSize = new QComboBox;
    comboLabelSize->addItem(QStringLiteral("Small — 38 × 25 mm  (Recommended)"), QStringLiteral("small"));
    comboLabelSize->addItem(QStringLiteral("Medium — 50 × 30 mm"), QStringLiteral("medium"));
    comboLabelSize->addItem(QStringLiteral("Large — 70 × 40 mm"), QStringLiteral("large"));
    lblLabelSizeHint = new QLabel;
    lblLabelSizeHint->setWordWrap(true);
    lblLabelSizeHint->setStyleSheet(QStringLiteral("color:#64748b; font-size:12px; background:transparent;"));
    g4->addLayout(SettingsKit::fieldBlock(QStringLiteral("Job label size"), comboLabelSize), 0, 0);
    g4->addWidget(lblLabelSizeHint, 0, 1, 1, 2, Qt::AlignBottom);
    labels->addLayout(g4);
    comboLabelSize->setCurrentIndex(0);
    // Called once by hand because the signal is connected only on the next line, and entry 0 was
    // current already.
    updateLabelHint();
    connect(comboLabelSize, &QComboBox::currentIndexChanged, this, &SettingsWidget::updateLabelHint);

    // 5. Cash drawer.
    QVBoxLayout* drawer = nullptr;
    cards->addWidget(SettingsKit::makeSection(&drawer, QStringLiteral("💵"), QStringLiteral("POS Cash Drawer"),
                                QStringLiteral("Open a cash drawer connected to the selected ESC/POS receipt printer"),
                                QStringLiteral("#16a34a"), cardsRest));
    chkCashDrawer = new QCheckBox(QStringLiteral("Open the cash drawer after a successful cash payment"));
    drawer->addWidget(chkCashDrawer);
    auto* printers = new ListedOnOpenCombo;
    // Set through the local pointer, since a plain QComboBox has no beforeFirstOpen. The callback
    // runs when the user opens the list, and fillCashDrawerPrinters then replaces the single entry
    // added below.
    printers->beforeFirstOpen = [this] { fillCashDrawerPrinters(); };
    comboCashDrawerPrinter = printers;
    comboCashDrawerPrinter->addItem(QStringLiteral("Select receipt printer"), QString());
    // Matches the unchecked box above; from here on the toggled signal keeps the two in step.
    comboCashDrawerPrinter->setEnabled(false);
    connect(chkCashDrawer, &QCheckBox::toggled, comboCashDrawerPrinter, &QComboBox::setEnabled);
    drawer->addLayout(SettingsKit::fieldBlock(QStringLiteral("Receipt printer with drawer port"), comboCashDrawerPrinter));
    drawer->addWidget(noteLabel(QStringLiteral("The drawer must be connected to the receipt printer's cash-drawer "
                                               "port. This uses the standard ESC/POS drawer pulse.")));

    // Applied while both holders are still hidden, so the fields do not visibly change size.
    SettingsKit::compactFields(invoiceRest);
    SettingsKit::compactFields(cardsRest);
    m_shopInvoiceCard->addWidget(invoiceRest);
    // Before the panel's closing stretch.
    root->insertWidget(root->count() - 1, cardsRest);
    // A child added to a parent that is already visible stays hidden until it is shown explicitly,
    // so both calls are needed.
    invoiceRest->show();
    cardsRest->show();

    // When the page is not ready yet, the method ends with the controls built but neither watched
    // nor filled from here.
    if (!m_ready)
        return;
    // On a page that is already in use these controls came too late for the earlier setup, so they
    // are connected and given their values now.
    watchShopRestEdits();
    loadShopRestValues();
}


// Replaces the placeholder list with the machine's printers. It normally runs from the first
// opening of the combo, and the flag makes further calls do nothing.
void SettingsWidget::fillCashDrawerPrinters()
{
    if (m_printersListed)
        return;
    m_printersListed = true;
    // Listed once, with the choice kept and no edit reported.
    const QString kept = comboCashDrawerPrinter->currentData().toString();
    // Clearing and refilling moves the current index to -1 and back to 0, which would otherwise be
    // reported as changes by the user. The block lasts until the method returns, so it covers the
    // final selection too.
    const QSignalBlocker block(comboCashDrawerPrinter);
    comboCashDrawerPrinter->clear();
    comboCashDrawerPrinter->addItem(QStringLiteral("Select receipt printer"), QString());
    const QStringList printers = QPrinterInfo::availablePrinterNames();
    for (const QString& name : printers)
        comboCashDrawerPrinter->addItem(name, name);
    // Looks up the kept name in the item data, with exact case. If "POS-80" was kept and the
    // machine lists "Office" and "POS-80", the result is 2, as entry 0 is the prompt. A name no
    // longer listed gives -1 and the prompt is selected.
    const int at = comboCashDrawerPrinter->findData(kept, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
    comboCashDrawerPrinter->setCurrentIndex(at >= 0 ? at : 0);
}

// Choosing and rendering are kept apart: this records the wanted template, and renderA4Preview
// draws it. If the user picks the modern template before scrolling down, only the key is noted;
// the preview's first paint then sets m_a4PreviewSeen and queues the drawing.
void SettingsWidget::updateA4Preview()
{
    if (!previewA4 || !comboA4Template)
        return;
    const QString key = comboA4Template->currentData().toString();
    // With no current entry the key is empty, and the classic template is used.
    m_a4PreviewWanted = key.isEmpty() ? A4Invoice::keyClassic() : key;
    if (m_a4PreviewSeen)
        renderA4Preview();
}

void SettingsWidget::renderA4Preview()
{
    // Skips work when the wanted template is already on show, for example when the queued call
    // arrives after a change of choice has drawn it. An empty wanted key means updateA4Preview has
    // not run yet.
    if (!previewA4 || m_a4PreviewWanted.isEmpty() || m_a4PreviewWanted == m_a4PreviewShown)
        return;
    m_a4PreviewShown = m_a4PreviewWanted;
    previewA4->setHtml(A4Invoice::previewHtml(m_a4PreviewShown));
}

// Keeps the explanation beside the combo in step with the chosen size. It compares the item keys,
// and its last branch serves the small size as well as any key it does not know.
void SettingsWidget::updateLabelHint()
{
    if (!lblLabelSizeHint || !comboLabelSize)
        return;
    const QString size = comboLabelSize->currentData().toString();
    if (size == QLatin1String("medium"))
        lblLabelSizeHint->setText(QStringLiteral(
            "All job data on the label: shop, job no., status, barcode, device, serial, customer, phone, dates, "
            "technician, problem and amounts."));
    else if (size == QLatin1String("large"))
        lblLabelSizeHint->setText(QStringLiteral(
            "All job data on the label, with larger text: shop, job no., status, barcode, device, serial, customer, "
            "phone, dates, technician, problem and amounts."));
    else
        lblLabelSizeHint->setText(QStringLiteral(
            "For laptops, mobiles and small electronic devices. Prints Job Sheet ID, barcode and date only."));
}

// Shows the file named by m_logoPath, or the "No Logo" text. It changes only the label, so whoever
// changes the path must call it and mark the page as edited.
void SettingsWidget::refreshLogoPreview()
{
    if (!logoPreview)
        return;
    QImage image;
    // isFile turns away folders as well as missing paths, so load is tried only on a real file.
    if (!m_logoPath.isEmpty() && QFileInfo(m_logoPath).isFile())
        image.load(m_logoPath);
    // One test covers no path, no such file and a file that cannot be read as an image: in each
    // case the image is still null.
    if (image.isNull()) {
        logoPreview->setPixmap(QPixmap());
        logoPreview->setText(QStringLiteral("No Logo"));
        return;
    }
    // A label holds either text or a picture, and setting one discards the other. The text must
    // therefore be cleared before the picture is set; the other way round would wipe the logo.
    logoPreview->setText(QString());
    // The proportions are kept within 76 by 76: a 400 by 200 image becomes 76 by 38. Only the
    // picture on screen is scaled, not the file.
    logoPreview->setPixmap(
        QPixmap::fromImage(image.scaled(76, 76, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

void SettingsWidget::onChooseLogo()
{
    const QString path = Dialogs::getOpenFileName(
        this, QStringLiteral("Select Logo"), QStandardPaths::writableLocation(QStandardPaths::PicturesLocation),
        QStringLiteral("Images (*.png *.jpg *.jpeg *.bmp)"));
    // An empty path means the dialog was cancelled: the current logo stays and the page is not
    // marked as edited.
    if (path.isEmpty())
        return;
    // Only the path is remembered here; the preview reads the image from it.
    m_logoPath = path;
    refreshLogoPreview();
    // The path is no input field with a change signal of its own, so the edit has to be reported
    // by hand.
    markDirty();
}

void SettingsWidget::onClearLogo()
{
    // Forgets the path and leaves the image file alone. With an empty path the refresh below falls
    // back to the "No Logo" text.
    m_logoPath.clear();
    refreshLogoPreview();
    markDirty();
}
