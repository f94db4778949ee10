// The customer profile (one customer's identity, contact, service figures and money
// position) and the collection of a customer's due.

#include "pages/parties/customerwidget.h"

#include "data/databasemanager.h"
#include "pages/shared/duedialog.h"
#include "pages/shared/listpagekit.h"
#include "auth/smshelper.h"
#include "pages/shared/smsprompt.h"
#include "ui/dialogs.h"
#include "ui/duediscount.h"
#include "ui/paymentaccountmapping.h"
#include "ui/permissionguard.h"
#include "ui/uistyle.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// Amounts up to this count as zero, so the remainder of floating-point sums is not taken for a
// debt: 0.004 is nothing, while one hundredth, 0.01, still counts.
constexpr double kDueTolerance = 0.009;

// The plain format shows names and addresses as typed, even when they hold something that looks
// like HTML. The caller's style comes after the shared reset, so a background or border given
// there wins over it.
QLabel* mkLabel(const QString& text, const QString& style, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(QStringLiteral("background:transparent; border:none; ") + style);
    return label;
}

// The style is bound to the frame's object name, so the background and border stay off the labels
// inside, which are QFrames too. Several cards may share a name, as the two heroMetric boxes do,
// because each frame carries its own sheet.
QFrame* mkCard(const QString& objectName, const QString& background, int radius, bool border, bool shadow,
               QWidget* parent)
{
    auto* card = new QFrame(parent);
    card->setObjectName(objectName);
    // The three texts go in with one arg call and the radius with a second, which fills the place
    // still open, %4.
    card->setStyleSheet(QStringLiteral("QFrame#%1 { background:%2; border:%3; border-radius:%4px; }")
                            .arg(objectName, background,
                                 border ? QStringLiteral("1px solid #e8edf3") : QStringLiteral("none"))
                            .arg(radius));
    if (shadow) {
        auto* effect = new QGraphicsDropShadowEffect(card);
        effect->setBlurRadius(20);
        effect->setOffset(0, 2);
        effect->setColor(QColor(15, 23, 42, 22));
        card->setGraphicsEffect(effect);
    }
    return card;
}

QFrame* mkDivider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background:#eef2f7; border:none;"));
    return line;
}

// The style set at the end replaces the one from mkLabel, so background and border are written out
// again; what stays from mkLabel is the text, the parent and the plain format.
QLabel* iconTile(const QString& icon, const QString& tint, int side, int radius, int fontPx, QWidget* parent)
{
    QLabel* tile = mkLabel(icon, QString(), parent);
    tile->setFixedSize(side, side);
    tile->setAlignment(Qt::AlignCenter);
    tile->setStyleSheet(QStringLiteral("background:%1; border:none; border-radius:%2px; font-size:%3px;")
                            .arg(tint)
                            .arg(radius)
                            .arg(fontPx));
    return tile;
}

QPushButton* barButton(const QString& text, const QString& colour, const QString& hover, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { background:%1; color:#ffffff; font-weight:bold; border:none; "
                                         "border-radius:8px; padding:0 16px; font-size:13px; min-height:38px; }"
                                         "QPushButton:hover { background:%2; }")
                              .arg(colour, hover));
    return button;
}

} // namespace

// Builds the page once with placeholders; showProfilePage fills it for each customer. Labels reach
// that method in two ways: through members, or by object name with findChild, as for
// profileAvatar, profileTypeSummary, profileDueSummary and profilePaidSummary. Renaming one of
// those four here without changing its lookup leaves the placeholder on screen with no error,
// since a failed lookup is skipped.
void CustomerWidget::setupProfilePage()
{
    profilePage = new QWidget(stack);
    profilePage->setObjectName(QStringLiteral("customerProfile"));
    auto* lay = new QVBoxLayout(profilePage);
    lay->setContentsMargins(24, 20, 24, 20);
    lay->setSpacing(16);

    // Top bar.
    auto* bar = new QHBoxLayout;
    btnBack = new QPushButton(QStringLiteral("← Back to Customers"), profilePage);
    btnBack->setObjectName(QStringLiteral("btnSecondary"));
    btnBack->setCursor(Qt::PointingHandCursor);
    auto* btnCollect = barButton(QStringLiteral("💰 Collect Due"), QStringLiteral("#16a34a"), QStringLiteral("#15803d"),
                                 profilePage);
    btnCollect->setObjectName(QStringLiteral("profileCollectDue"));
    auto* btnSms = barButton(QStringLiteral("📱 SMS"), QStringLiteral("#0891b2"), QStringLiteral("#0e7490"), profilePage);
    btnSms->setObjectName(QStringLiteral("profileSms"));
    btnEditFromProfile = new QPushButton(QStringLiteral("✎  Edit Customer"), profilePage);
    btnEditFromProfile->setObjectName(QStringLiteral("btnPrimary"));
    btnEditFromProfile->setCursor(Qt::PointingHandCursor);
    bar->addWidget(btnBack);
    bar->addStretch();
    bar->addWidget(btnCollect);
    bar->addWidget(btnSms);
    bar->addWidget(btnEditFromProfile);
    lay->addLayout(bar);

    // Hero card: avatar, name, id, type and the two money figures.
    QFrame* hero = mkCard(QStringLiteral("customerHero"), QStringLiteral("#ffffff"), 18, true, true, profilePage);
    auto* heroRow = new QHBoxLayout(hero);
    heroRow->setContentsMargins(24, 22, 24, 22);
    heroRow->setSpacing(18);
    QLabel* avatar = mkLabel(QStringLiteral("C"), QString(), hero);
    avatar->setObjectName(QStringLiteral("profileAvatar"));
    // Half of 68 is 34, the radius in the style below, which makes the square label a circle.
    // showProfilePage asks for the photo at the same 68 and repeats the style, so these numbers
    // change together.
    avatar->setFixedSize(68, 68);
    avatar->setAlignment(Qt::AlignCenter);
    avatar->setStyleSheet(QStringLiteral(
        "QLabel#profileAvatar { background:qlineargradient(x1:0,y1:0,x2:1,y2:1,stop:0 #3b82f6, stop:1 #6366f1); "
        "color:#ffffff; border:none; border-radius:34px; font-size:28px; font-weight:800; }"));
    heroRow->addWidget(avatar);
    auto* identity = new QVBoxLayout;
    identity->setSpacing(4);
    identity->addStretch();
    profileName = mkLabel(QStringLiteral("—"), QStringLiteral("font-size:23px; font-weight:800; color:#0f172a;"), hero);
    profileName->setObjectName(QStringLiteral("profileName"));
    profileId = mkLabel(QStringLiteral("ID: —"),
                        QStringLiteral("color:#64748b; font-size:12px; font-weight:600; letter-spacing:0.5px;"), hero);
    profileId->setObjectName(QStringLiteral("profileId"));
    profileType = mkLabel(QStringLiteral("Customer"), QString(), hero);
    profileType->setObjectName(QStringLiteral("profileType"));
    profileType->setAlignment(Qt::AlignCenter);
    profileType->setStyleSheet(QStringLiteral("background:#eef2ff; color:#4f46e5; border:none; border-radius:11px; "
                                              "font-size:11px; font-weight:bold; padding:3px 12px;"));
    identity->addWidget(profileName);
    identity->addWidget(profileId);
    identity->addSpacing(4);
    // The left alignment keeps the pill as wide as its text; without it the column would stretch
    // it to the full width.
    identity->addWidget(profileType, 0, Qt::AlignLeft);
    identity->addStretch();
    heroRow->addLayout(identity);
    heroRow->addStretch();
    // The label pointer comes in by reference, so the lambda sets the member, statDue or statPaid,
    // that showProfilePage writes to later. It also captures the local layout by reference, which
    // holds because it is called only within this method.
    auto addHeroMetric = [&](const QString& title, QLabel*& value, const QString& valueColour, const QString& tint,
                             const QString& titleColour, const char* objectName) {
        QFrame* box = mkCard(QStringLiteral("heroMetric"), tint, 14, false, false, hero);
        box->setFixedWidth(160);
        auto* col = new QVBoxLayout(box);
        col->setContentsMargins(16, 12, 16, 12);
        col->setSpacing(2);
        col->addWidget(mkLabel(title, QStringLiteral("font-size:11px; font-weight:700; color:%1;").arg(titleColour), box));
        value = mkLabel(QStringLiteral("৳ 0"), QStringLiteral("font-size:22px; font-weight:800; color:%1;").arg(valueColour),
                        box);
        value->setObjectName(QLatin1String(objectName));
        col->addWidget(value);
        heroRow->addWidget(box);
    };
    addHeroMetric(QStringLiteral("Outstanding Due"), statDue, QStringLiteral("#dc2626"), QStringLiteral("#fef2f2"),
                  QStringLiteral("#b91c1c"), "statDue");
    addHeroMetric(QStringLiteral("Total Paid"), statPaid, QStringLiteral("#15803d"), QStringLiteral("#f0fdf4"),
                  QStringLiteral("#166534"), "statPaid");
    lay->addWidget(hero);

    // Stat row.
    auto* stats = new QHBoxLayout;
    stats->setSpacing(12);
    // Same pattern as the hero figures: the card makes the label and hands it back through value.
    // Each card has stretch 1, so the four share the row evenly. The text cards use 15 and 14
    // pixels against 22 for the counts, as a type or a date takes more room.
    auto makeStatCard = [&](const QString& icon, const QString& title, QLabel*& value, const QString& valueColour,
                            const QString& tint, int valuePx, const char* objectName) {
        QFrame* card = mkCard(QStringLiteral("statCard"), QStringLiteral("#ffffff"), 14, true, true, profilePage);
        auto* row = new QHBoxLayout(card);
        row->setContentsMargins(16, 14, 16, 14);
        row->setSpacing(12);
        row->addWidget(iconTile(icon, tint, 42, 12, 18, card));
        auto* col = new QVBoxLayout;
        col->setSpacing(1);
        col->addWidget(mkLabel(title, QStringLiteral("color:#64748b; font-size:11px; font-weight:600;"), card));
        value = mkLabel(QStringLiteral("0"),
                        QStringLiteral("color:%1; font-size:%2px; font-weight:800;").arg(valueColour).arg(valuePx), card);
        value->setObjectName(QLatin1String(objectName));
        col->addWidget(value);
        row->addLayout(col, 1);
        stats->addWidget(card, 1);
    };
    QLabel* typeSummary = nullptr;
    makeStatCard(QStringLiteral("🛠"), QStringLiteral("Service Jobs"), statTotalJobs, QStringLiteral("#2563eb"),
                 QStringLiteral("#eff6ff"), 22, "statTotalJobs");
    makeStatCard(QStringLiteral("🛡"), QStringLiteral("Warranty Jobs"), statWarranty, QStringLiteral("#7c3aed"),
                 QStringLiteral("#f5f3ff"), 22, "statWarranty");
    makeStatCard(QStringLiteral("👤"), QStringLiteral("Customer Type"), typeSummary, QStringLiteral("#0f172a"),
                 QStringLiteral("#fff7ed"), 15, "profileTypeSummary");
    // The card starts its value at 0, which suits a count but not a type or a date, so those two
    // begin with a dash.
    typeSummary->setText(QStringLiteral("—"));
    makeStatCard(QStringLiteral("📅"), QStringLiteral("Customer Since"), profileCreated, QStringLiteral("#0f172a"),
                 QStringLiteral("#ecfeff"), 14, "profileCreated");
    profileCreated->setText(QStringLiteral("—"));
    lay->addLayout(stats);

    // Info row: contact card and account snapshot.
    auto makeInfoCard = [&](const QString& icon, const QString& title, const QString& tint, QVBoxLayout** column) {
        // The caller adds rows to the column, and their labels need the card as parent, so the
        // card is returned and the column goes out through the pointer.
        QFrame* card = mkCard(QStringLiteral("infoCard"), QStringLiteral("#ffffff"), 16, true, true, profilePage);
        auto* col = new QVBoxLayout(card);
        col->setContentsMargins(20, 18, 20, 18);
        col->setSpacing(10);
        auto* head = new QHBoxLayout;
        head->setSpacing(10);
        head->addWidget(iconTile(icon, tint, 30, 9, 14, card));
        head->addWidget(mkLabel(title, QStringLiteral("color:#0f172a; font-size:15px; font-weight:800;"), card), 1);
        col->addLayout(head);
        col->addWidget(mkDivider(card));
        *column = col;
        return card;
    };
    // The divider goes below a row, so the last row leaves it out and the card does not end in a
    // line. The label pointer is a reference here too, and sets the member passed in.
    auto addInfo = [](QVBoxLayout* col, QWidget* card, const QString& caption, QLabel*& value, bool last,
                      const char* objectName) {
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        QLabel* cap = mkLabel(caption, QStringLiteral("color:#94a3b8; font-size:12px; font-weight:600;"), card);
        // A fixed caption width lines the values up under each other. The wrap below lets a long
        // address grow downward, and the mouse selection lets a phone number be copied.
        cap->setFixedWidth(90);
        value = mkLabel(QStringLiteral("—"), QStringLiteral("color:#0f172a; font-size:13px; font-weight:600;"), card);
        value->setObjectName(QLatin1String(objectName));
        value->setWordWrap(true);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        row->addWidget(cap);
        row->addWidget(value, 1);
        col->addLayout(row);
        if (!last)
            col->addWidget(mkDivider(card));
    };
    auto* info = new QHBoxLayout;
    info->setSpacing(14);
    QVBoxLayout* contactCol = nullptr;
    QFrame* contact = makeInfoCard(QStringLiteral("📇"), QStringLiteral("Contact & Address"), QStringLiteral("#eff6ff"),
                                   &contactCol);
    addInfo(contactCol, contact, QStringLiteral("Phone"), profilePhone, false, "profilePhone");
    addInfo(contactCol, contact, QStringLiteral("Email"), profileEmail, false, "profileEmail");
    addInfo(contactCol, contact, QStringLiteral("Address"), profileAddress, true, "profileAddress");
    contactCol->addStretch();
    info->addWidget(contact, 1);

    QVBoxLayout* accountCol = nullptr;
    QFrame* account = makeInfoCard(QStringLiteral("💳"), QStringLiteral("Account Snapshot"), QStringLiteral("#f0fdf4"),
                                   &accountCol);
    QLabel* note = mkLabel(QStringLiteral("Current financial position based on posted sales and payments."),
                           QStringLiteral("color:#64748b; font-size:12px;"), account);
    note->setWordWrap(true);
    accountCol->addWidget(note);
    auto* tiles = new QHBoxLayout;
    tiles->setSpacing(10);
    auto addTile = [&](const char* objectName, const QString& title, const QString& tint, const QString& titleColour,
                       const QString& valueColour) {
        QFrame* tile = mkCard(QStringLiteral("summaryTile"), tint, 12, false, false, account);
        auto* col = new QVBoxLayout(tile);
        col->setContentsMargins(14, 10, 14, 10);
        col->setSpacing(1);
        col->addWidget(mkLabel(title, QStringLiteral("font-size:11px; font-weight:700; color:%1;").arg(titleColour), tile));
        QLabel* value = mkLabel(QStringLiteral("৳ 0.00"),
                                QStringLiteral("font-size:20px; font-weight:800; color:%1;").arg(valueColour), tile);
        value->setObjectName(QLatin1String(objectName));
        col->addWidget(value);
        tiles->addWidget(tile, 1);
    };
    addTile("profileDueSummary", QStringLiteral("Outstanding Due"), QStringLiteral("#fef2f2"), QStringLiteral("#b91c1c"),
            QStringLiteral("#dc2626"));
    addTile("profilePaidSummary", QStringLiteral("Total Paid"), QStringLiteral("#f0fdf4"), QStringLiteral("#166534"),
            QStringLiteral("#15803d"));
    accountCol->addLayout(tiles);
    QLabel* hint = mkLabel(QStringLiteral("ℹ  Use Customer Ledger for invoice-wise sales, payments and statement printing."),
                           QStringLiteral("color:#94a3b8; font-size:11px;"), account);
    hint->setWordWrap(true);
    accountCol->addWidget(hint);
    accountCol->addStretch();
    info->addWidget(account, 1);
    lay->addLayout(info);
    lay->addStretch();

    connect(btnBack, &QPushButton::clicked, this, &CustomerWidget::showListPage);
    // The id is copied before the dialog opens, so the collection and the reload deal with one
    // customer whatever happens to currentProfileId meanwhile. collectCustomerDue returns nothing
    // and refreshes only the list, so the profile is read again in each case, even after a cancel.
    connect(btnCollect, &QPushButton::clicked, this, [this] {
        if (currentProfileId.isEmpty())
            return;
        const QString id = currentProfileId;
        collectCustomerDue(id, profileName ? profileName->text() : id);
        showProfilePage(id);
    });
    connect(btnEditFromProfile, &QPushButton::clicked, this, [this] {
        if (currentProfileId.isEmpty())
            return;
        const QString id = currentProfileId;
        // Here the result is known, so a cancelled edit leaves the page without another read.
        if (showCustomerDialog(id))
            showProfilePage(id);
    });
    connect(btnSms, &QPushButton::clicked, this, &CustomerWidget::sendProfileSms);
}

// Reads the record, the photo if there is one and the stats, writes them into the labels and
// switches the stack last, so the page comes up already filled. It also serves as the refresh
// after a collection or an edit. An id without a record returns before a label changes and does
// not switch pages.
void CustomerWidget::showProfilePage(const QString& customerId)
{
    currentProfileId = customerId;
    DatabaseManager& db = DatabaseManager::instance();
    const QVariantMap record = db.getCustomer(customerId);
    if (record.isEmpty())
        return;
    auto text = [&record](const char* key) { return record.value(QLatin1String(key)).toString(); };
    const QString name = text("name");
    profileName->setText(name);

    if (auto* avatar = profilePage->findChild<QLabel*>(QStringLiteral("profileAvatar"))) {
        // The photo bytes are read only when the record says there are some. A null pixmap stands
        // both for no photo and for bytes that are not a picture, so one test below covers the
        // two.
        const QPixmap photo = record.value(QStringLiteral("has_photo")).toBool()
                                  ? circularPhoto(db.customerPhoto(customerId), 68)
                                  : QPixmap();
        if (photo.isNull()) {
            // A label holds either a picture or text, and setting one drops the other. So the old
            // picture goes before the initial is set, and in the other branch the photo comes
            // last. Both branches set the style, because the page is reused and the previous
            // customer may have had the other kind.
            avatar->setPixmap(QPixmap());
            avatar->setStyleSheet(QStringLiteral(
                "QLabel#profileAvatar { background:qlineargradient(x1:0,y1:0,x2:1,y2:1,stop:0 #3b82f6, stop:1 #6366f1); "
                "color:#ffffff; border:none; border-radius:34px; font-size:28px; font-weight:800; }"));
            const QString trimmed = name.trimmed();
            // The first character of the trimmed name, in upper case, so rahim gives R; a name of
            // blanks only falls back to C.
            avatar->setText(trimmed.isEmpty() ? QStringLiteral("C") : trimmed.left(1).toUpper());
        } else {
            avatar->setText(QString());
            avatar->setStyleSheet(QStringLiteral("QLabel#profileAvatar { background:transparent; border:none; }"));
            avatar->setPixmap(photo);
        }
    }

    profileId->setText(QStringLiteral("ID: ") + text("customer_id"));
    // Trimmed, so a type made of blanks also counts as missing and shows as Retail Customer, the
    // default the list's badge uses for an empty one.
    const QString storedType = text("customer_type").trimmed();
    const QString type = storedType.isEmpty() ? QStringLiteral("Retail Customer") : storedType;
    profileType->setText(type);
    if (auto* summary = profilePage->findChild<QLabel*>(QStringLiteral("profileTypeSummary")))
        summary->setText(type);
    // An empty phone gets no dash, unlike email and address: sendProfileSms takes the number from
    // this label, and a dash would be passed on as one.
    profilePhone->setText(text("phone"));
    const QString email = text("email");
    const QString address = text("address");
    profileEmail->setText(email.isEmpty() ? QStringLiteral("—") : email);
    profileAddress->setText(address.isEmpty() ? QStringLiteral("—") : address);
    profileCreated->setText(text("created_at").left(16));

    const QVariantMap stats = db.getCustomerStats(customerId);
    const double due = stats.value(QStringLiteral("due_amount")).toDouble();
    const double paid = stats.value(QStringLiteral("paid_amount")).toDouble();
    statTotalJobs->setText(QString::number(stats.value(QStringLiteral("total_jobs")).toInt()));
    statWarranty->setText(QString::number(stats.value(QStringLiteral("warranty_jobs")).toInt()));
    // The same two amounts are shown twice, without decimals in the hero card and with two in the
    // tiles, as their placeholders ৳ 0 and ৳ 0.00 are.
    statPaid->setText(UiStyle::moneyOrZero(paid, 0));
    statDue->setText(UiStyle::moneyOrZero(due, 0));
    if (auto* dueTile = profilePage->findChild<QLabel*>(QStringLiteral("profileDueSummary")))
        dueTile->setText(UiStyle::moneyOrZero(due, 2));
    if (auto* paidTile = profilePage->findChild<QLabel*>(QStringLiteral("profilePaidSummary")))
        paidTile->setText(UiStyle::moneyOrZero(paid, 2));

    stack->setCurrentWidget(profilePage);
}

// Name and phone come from the labels showProfilePage filled, while the due is read again from the
// database, so the message does not quote an amount that changed since the page was opened.
void CustomerWidget::sendProfileSms()
{
    if (currentProfileId.isEmpty())
        return;
    // The same right as the list's SMS entry: a message costs the shop money.
    if (!requireModuleAction(this, QStringLiteral("customers"), QStringLiteral("edit")))
        return;
    const QString phone = profilePhone ? profilePhone->text().trimmed() : QString();
    const QString name = profileName ? profileName->text() : currentProfileId;
    const double due = DatabaseManager::instance().getCustomerDue(currentProfileId);
    const QString shop = SmsHelper::shopName();
    // Filled in one pass, so a "%2" inside the customer's name stays as typed.
    const QString text = due > kDueTolerance ? SmsHelper::templateManualDue(shop, name, due)
                                             : QStringLiteral("প্রিয় %1, ... - %2").arg(name, shop);
    SmsPrompt::sendManual(this, phone, text, QStringLiteral("manual"), currentProfileId);
}

// Serves both the list's menu and the profile. The steps are the right, a fresh due, the dialog,
// one database call, then refresh and message. Each early return comes before the posting or after
// it failed, so the list is reloaded only when the collection went through.
void CustomerWidget::collectCustomerDue(const QString& customerId, const QString& customerName)
{
    if (!requireModuleAction(this, QStringLiteral("sales"), QStringLiteral("create")))
        return;
    DatabaseManager& db = DatabaseManager::instance();
    // Read here and not taken from the row or the page, whose figure may be older; the dialog is
    // given this one.
    const double due = db.getCustomerDue(customerId);
    if (due <= kDueTolerance) {
        Dialogs::information(this, QStringLiteral("No due"), QStringLiteral("This customer has no outstanding due."));
        return;
    }

    DueDialog::Entry entry;
    if (!DueDialog::run(this, false, QStringLiteral("Collect Due — ") + customerName, customerName, due, &entry))
        return;
    const double received = entry.amount;
    const double off = entry.discount;
    const int accountId = entry.accountId;
    // A settlement can be a discount only: with 0 received and 50 off this is false and account 0
    // is passed, whatever account the entry holds. With 500 received the chosen account goes
    // along.
    const bool takesMoney = received > kDueTolerance;
    // The money is posted inside the settlement's own transaction: either the due and the
    // account both change or neither does.
    QString err;
    if (!db.collectCustomerDue(customerId, received, entry.method, &err, off, entry.date, takesMoney ? accountId : 0)) {
        Dialogs::warning(this, QStringLiteral("Collection failed"),
                         err.isEmpty() ? QStringLiteral("The due could not be collected.") : err);
        return;
    }
    // Done before the message, so the new due already shows in the list when it appears. The
    // profile is left to its own button handler, which calls showProfilePage afterwards.
    refreshList();
    const QString discountText =
        off > kDueTolerance ? QStringLiteral(" + ৳ %1 discount").arg(QString::number(off, 'f', 2)) : QString();
    // Both parts go in with one arg call. For 500 received and 50 off it reads ৳ 500.00 collected
    // + ৳ 50.00 discount; with no discount the second part is empty.
    Dialogs::information(this, QStringLiteral("Collected"),
                         QStringLiteral("৳ %1 collected%2.\nOpening balance is adjusted first, then oldest invoices.")
                             .arg(QString::number(received, 'f', 2), discountText));
}
