#include "ui/onboardingguide.h"

#include "data/settings/businessmode.h"
#include "ui/languagemanager.h"
#include "ui/machinesettings.h"
#include "ui/phrasebook.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QSettings>
#include <QTimer>

#include <algorithm>
#include <QVBoxLayout>

namespace {

constexpr int kDialogWidth = 520;
const QString kPendingKey = QStringLiteral("onboarding/guidePending");

const char* const kDialogStyle =
    "QDialog { background:#FFFFFF; }"
    "QLabel { color:#0F172A; }"
    "QPushButton { font-size:14px; font-weight:600; border-radius:10px; padding:10px 18px; }"
    "QPushButton#guidePrimary { background:#2563EB; color:white; border:none; }"
    "QPushButton#guidePrimary:hover { background:#1D4ED8; }"
    "QPushButton#guideOutline { background:white; color:#0F172A; border:1px solid #CBD5E1; }"
    "QPushButton#guideOutline:hover { background:#F1F5F9; }"
    "QPushButton#guideSecondary { background:#EFF6FF; color:#1D4ED8; border:1px solid #BFDBFE; }"
    "QPushButton#guideSecondary:hover { background:#DBEAFE; }"
    "QPushButton#guideSkip { background:transparent; color:#2563EB; border:none; padding:4px 8px; }"
    "QFrame#guideTips { background:#F0F9FF; border:1px solid #E2E8F0; border-radius:12px; }"
    "QLabel#guideIcon { background:#DBEAFE; border-radius:34px; font-size:32px; }";

} // namespace

OnboardingGuideDialog::OnboardingGuideDialog(int mode, QWidget* parent)
    : QDialog(parent)
    , m_mode(mode)
{
    setWindowTitle(tr2(QStringLiteral("Quick Start Guide")));
    setModal(true);
    setFixedWidth(kDialogWidth);
    buildSteps();
    buildUi();
    refresh();
}

OnboardingGuideDialog::~OnboardingGuideDialog() = default;

bool OnboardingGuideDialog::isPending()
{
    return machineSettings().value(kPendingKey, false).toBool();
}

void OnboardingGuideDialog::setPending(bool pending)
{
    machineSettings().setValue(kPendingKey, pending);
}

QString OnboardingGuideDialog::tr2(const QString& s) const
{
    // One language per text, the one the shop chose: English over Bengali line by line
    // doubled every card and made the window's title two lines.
    return LanguageManager::currentText(s);
}

void OnboardingGuideDialog::buildSteps()
{
    const auto mode = Pharmacy::BusinessMode(m_mode);
    const bool pharmacy = Pharmacy::hasPharmacyFeatures(mode);
    const bool repair = Pharmacy::hasRepairFeatures(mode);
    const auto S = [](const char* text) { return QString::fromUtf8(text); };

    m_steps.clear();
    m_steps.append({S("\U0001F3E0"), S("Welcome to your new business"),
                    S("Let's get your business ready in a few quick steps. You can skip anytime and reopen this "
                      "guide from Settings."),
                    {S("Everything works offline and syncs when you are online."),
                     S("This tour takes about one minute.")},
                    QString(), QString()});
    m_steps.append({S("\U0001F9FE"), S("Check shop & invoice settings"),
                    S("Your name, address and logo appear on every invoice and receipt."),
                    {S("Add your logo, phone number and address."), S("Choose paper size: A4, 80mm or 58mm thermal."),
                     S("Set an invoice footer note, e.g. a thank-you message.")},
                    S("Open Shop & Invoice"), S("business")});
    if (pharmacy) {
        m_steps.append({S("\U0001F4E6"), S("Add your medicines"),
                        S("Add medicines with batch number, expiry date and unit so stock stays accurate."),
                        {S("Enter purchase price and sale price for each medicine."),
                         S("Batch and expiry alerts help you avoid losses."), S("Use the barcode to find medicines fast.")},
                        S("Add medicines"), S("products")});
    } else {
        m_steps.append({S("\U0001F4E6"), S("Add your products"),
                        S("Products are what you sell. Add them one by one or import many from a CSV file."),
                        {S("Fill in name, purchase price, sale price and opening stock."),
                         S("Use Product Import to add many items from a CSV."),
                         S("Add a barcode or SKU to sell faster with the scanner.")},
                        S("Add products"), S("products")});
    }
    m_steps.append({S("\U0001F465"), S("Add customers & suppliers"),
                    S("Keep contact details and balances in one place. A walk-in customer is always available for "
                      "quick sales."),
                    {S("Customer due and advance are tracked in the ledger."),
                     S("Suppliers keep your purchase payments organised.")},
                    S("Open Customers"), S("customers")});
    m_steps.append({S("\U0001F3E6"), S("Set up payment accounts"),
                    S("Link Cash, Bank or Mobile Banking accounts so every payment lands in the right account."),
                    {S("Add a Cash account first."), S("Choose a default account for each payment method.")},
                    S("Open Payment settings"), S("payments")});
    m_steps.append({S("\U0001F6D2"), S("Make your first sale"),
                    S("Pick products, choose the customer, take payment and print the receipt."),
                    {S("Tap a product or scan its barcode to add it to the cart."),
                     S("Partial payment becomes customer due automatically."),
                     S("Print a receipt or share the invoice after checkout.")},
                    S("Open POS"), S("pos")});
    if (repair) {
        m_steps.append({S("\U0001F527"), S("Repair jobs & warranty"),
                        S("Create a job sheet when a customer brings a device, then track diagnosis, parts and "
                          "delivery."),
                        {S("Record the device, problem and advance payment."),
                         S("Assign a technician and update the status."),
                         S("Warranty tracking starts when a job is delivered.")},
                        S("Open Job sheets"), S("jobs")});
    }
    if (pharmacy) {
        m_steps.append({S("\U0001F48A"), S("Pharmacy tools"),
                        S("Batch-wise stock, expiry tracking and medicine units are managed from the Pharmacy "
                          "section."),
                        {S("Review near-expiry and expired batches regularly."),
                         S("Sell by strip, box or piece with automatic unit conversion.")},
                        S("Open Pharmacy"), S("pharmacy")});
    }
    m_steps.append({S("\U0001F69A"), S("Record purchases & stock"),
                    S("Add purchases when you buy from suppliers. Stock increases automatically."),
                    {S("Use Stock Adjustment for damage or count corrections."),
                     S("Low-stock alerts appear on the dashboard.")},
                    S("Open Purchases"), S("purchases")});
    m_steps.append({S("\U0001F4BE"), S("Protect your data"),
                    S("Turn on cloud sync and create regular backups so you never lose your records."),
                    {S("Sync runs whenever you are online."), S("Create a manual backup before big changes."),
                     S("Reports show sales, profit and stock any time.")},
                    S("Open Backup & Restore"), S("backup")});
    m_steps.append({S("\U0001F680"), S("Let's try it together"),
                    S("Now we'll walk through the real screens: add a product, add stock, create an account and "
                      "make a sale. You can reopen this any time with the Guide button."),
                    {S("Every field is explained as you go."), S("It takes about five minutes.")},
                    QString(), QString()});
}

void OnboardingGuideDialog::buildUi()
{
    setStyleSheet(QLatin1String(kDialogStyle));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 22, 28, 24);
    layout->setSpacing(12);

    auto* head = new QHBoxLayout;
    m_stepLabel = new QLabel(this);
    m_stepLabel->setObjectName(QStringLiteral("guideStep"));
    m_stepLabel->setStyleSheet(QStringLiteral("color:#64748B; font-size:12px; font-weight:600;"));
    m_skipBtn = new QPushButton(tr2(QStringLiteral("Skip")), this);
    m_skipBtn->setObjectName(QStringLiteral("guideSkip"));
    m_skipBtn->setCursor(Qt::PointingHandCursor);
    m_skipBtn->setFocusPolicy(Qt::NoFocus);
    head->addWidget(m_stepLabel, 1);
    head->addWidget(m_skipBtn, 0);
    layout->addLayout(head);

    m_progressTrack = new QFrame(this);
    m_progressTrack->setObjectName(QStringLiteral("guideProgress"));
    m_progressTrack->setFixedHeight(4);
    m_progressTrack->setStyleSheet(QStringLiteral("background:#E2E8F0; border-radius:2px;"));
    m_progressFill = new QFrame(m_progressTrack);
    m_progressFill->setObjectName(QStringLiteral("guideProgressFill"));
    m_progressFill->setFixedHeight(4);
    m_progressFill->setStyleSheet(QStringLiteral("background:#2563EB; border-radius:2px;"));
    m_progressFill->move(0, 0);
    layout->addWidget(m_progressTrack);
    layout->addSpacing(6);

    m_icon = new QLabel(this);
    m_icon->setObjectName(QStringLiteral("guideIcon"));
    m_icon->setFixedSize(68, 68);
    m_icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_icon, 0, Qt::AlignHCenter);

    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("guideTitle"));
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setWordWrap(true);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setStyleSheet(QStringLiteral("font-size:22px; font-weight:700;"));
    layout->addWidget(m_title);

    m_body = new QLabel(this);
    m_body->setObjectName(QStringLiteral("guideBody"));
    m_body->setAlignment(Qt::AlignCenter);
    m_body->setWordWrap(true);
    m_body->setTextFormat(Qt::PlainText);
    m_body->setStyleSheet(QStringLiteral("font-size:14px; color:#475569;"));
    layout->addWidget(m_body);

    m_tipsFrame = new QFrame(this);
    m_tipsFrame->setObjectName(QStringLiteral("guideTips"));
    auto* tipsLayout = new QVBoxLayout(m_tipsFrame);
    tipsLayout->setContentsMargins(14, 12, 14, 12);
    m_tips = new QLabel(m_tipsFrame);
    m_tips->setObjectName(QStringLiteral("guideTipsText"));
    m_tips->setWordWrap(true);
    m_tips->setTextFormat(Qt::RichText);
    m_tips->setStyleSheet(QStringLiteral("font-size:13px; border:none; background:transparent;"));
    tipsLayout->addWidget(m_tips);
    layout->addWidget(m_tipsFrame);

    m_actionBtn = new QPushButton(this);
    m_actionBtn->setObjectName(QStringLiteral("guideSecondary"));
    m_actionBtn->setCursor(Qt::PointingHandCursor);
    m_actionBtn->setAutoDefault(false);
    layout->addWidget(m_actionBtn);

    m_dots = new QLabel(this);
    m_dots->setObjectName(QStringLiteral("guideDots"));
    m_dots->setAlignment(Qt::AlignCenter);
    m_dots->setTextFormat(Qt::RichText);
    layout->addWidget(m_dots);

    // The room a shorter card leaves goes above the buttons, which keep their place.
    layout->addStretch(1);
    auto* nav = new QHBoxLayout;
    nav->setSpacing(10);
    m_backBtn = new QPushButton(tr2(QStringLiteral("Back")), this);
    m_backBtn->setObjectName(QStringLiteral("guideOutline"));
    m_backBtn->setCursor(Qt::PointingHandCursor);
    m_backBtn->setMinimumWidth(120);
    m_backBtn->setAutoDefault(false);
    m_nextBtn = new QPushButton(this);
    m_nextBtn->setObjectName(QStringLiteral("guidePrimary"));
    m_nextBtn->setCursor(Qt::PointingHandCursor);
    m_nextBtn->setDefault(true);
    nav->addWidget(m_backBtn, 0);
    nav->addWidget(m_nextBtn, 1);
    layout->addLayout(nav);

    connect(m_skipBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_backBtn, &QPushButton::clicked, this, [this] {
        if (m_index > 0) {
            --m_index;
            refresh();
        }
    });
    connect(m_nextBtn, &QPushButton::clicked, this, [this] {
        if (m_index >= m_steps.size() - 1) {
            accept();
            return;
        }
        ++m_index;
        refresh();
    });
    connect(m_actionBtn, &QPushButton::clicked, this, [this] {
        const QString route = m_steps.value(m_index).actionRoute;
        accept();
        if (!route.isEmpty())
            emit openRequested(route);
    });
}

void OnboardingGuideDialog::showCard(int index)
{
    const int bounded = qBound(0, index, int(m_steps.size()) - 1);
    if (bounded == m_index || m_steps.isEmpty())
        return;
    m_index = bounded;
    refresh();
}

void OnboardingGuideDialog::showTexts(int index)
{
    const int n = int(m_steps.size());
    const Step& card = m_steps.at(index);
    const bool last = index >= n - 1;

    m_stepLabel->setText(tr2(QStringLiteral("Step")) + QStringLiteral(" %1 / %2").arg(index + 1).arg(n));
    m_skipBtn->setVisible(!last);
    m_icon->setText(card.icon);
    m_title->setText(tr2(card.title));
    m_body->setText(tr2(card.body));

    m_tipsFrame->setVisible(!card.tips.isEmpty());
    QStringList tips;
    for (const QString& tip : card.tips)
        tips << QStringLiteral("<span style='color:#16A34A;font-weight:700'>&#10003;</span>&nbsp;&nbsp;")
                    + tr2(tip).toHtmlEscaped();
    m_tips->setText(tips.join(QStringLiteral("<br>")));

    m_actionBtn->setVisible(!card.actionRoute.isEmpty());
    m_actionBtn->setText(Phrasebook::buttonText(tr2(card.actionLabel)));

    QString dots;
    for (int i = 0; i < n; ++i) {
        dots += i == index ? QStringLiteral("<span style='color:#2563EB;font-size:16px'>&#9679;</span> ")
                           : QStringLiteral("<span style='color:#CBD5E1;font-size:12px'>&#9679;</span> ");
    }
    m_dots->setText(dots);

    m_backBtn->setVisible(index > 0);
    m_nextBtn->setText(last ? tr2(QStringLiteral("Start Guided Tour")) : tr2(QStringLiteral("Next")));
}

void OnboardingGuideDialog::refresh()
{
    const int n = int(m_steps.size());
    if (n == 0)
        return;
    // Before the dialog is laid out the track still has a widget's default width; the
    // dialog's fixed width less its margins is what the track will get.
    const int trackW = m_progressTrack->isVisible() && m_progressTrack->width() > 10 ? m_progressTrack->width()
                                                                                   : width() - 56;
    m_progressFill->setFixedWidth(qMax(8, (m_index + 1) * trackW / n));
    showTexts(m_index);
    fitHeightToText();
    // The labels have their new sizes only once laid out: measured again when the event
    // loop comes round.
    QTimer::singleShot(0, this, [this] { fitHeightToText(); });
}

void OnboardingGuideDialog::fitHeightToText()
{
    if (!layout() || !layout()->hasHeightForWidth())
        return;
    // One height for every card, the tallest's: Back and Next stay where the mouse left
    // them from one step to the next. The style sheet's font sizes count only once
    // polished, and the wrapped texts are measured at the dialog's fixed width.
    if (m_cardsHeight <= 0) {
        ensurePolished();
        for (int i = 0; i < m_steps.size(); ++i) {
            showTexts(i);
            // Frames around the texts keep the measures of the card before until told.
            for (QWidget* w : findChildren<QWidget*>())
                w->updateGeometry();
            for (QLayout* l : findChildren<QLayout*>())
                l->invalidate();
            m_cardsHeight = std::max(m_cardsHeight, layout()->totalHeightForWidth(width()));
        }
        showTexts(m_index);
    }
    // A card measured short before the labels had their sizes (a wrapped text needing
    // more lines once laid out) raises the height for every card after it.
    m_cardsHeight = std::max(m_cardsHeight, layout()->totalHeightForWidth(width()));
    const int height = std::max(minimumHeight(), m_cardsHeight);
    if (this->height() != height)
        resize(width(), height);
    // Laid out now, not when the event loop comes round: the card's new texts take their
    // room within the same height at once.
    layout()->activate();
}

void OnboardingGuideDialog::showEvent(QShowEvent* event)
{
    // Measured again once shown: only then do the labels have the fonts and widths they
    // are drawn with.
    if (!m_measuredShown) {
        m_measuredShown = true;
        m_cardsHeight = 0;
        fitHeightToText();
    }
    QDialog::showEvent(event);
}
