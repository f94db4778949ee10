// The collection (stack page 3): one running contract picked by its number, customer or
// phone, its figures and schedule, and the collection posted against its oldest unpaid
// installments, with the receipt shown afterwards.

#include "pages/installment/installmentwidget.h"

#include "data/databasemanager.h"
#include "pages/installment/installmentdocsui.h"
#include "pages/installment/installmentui.h"
#include "pages/installment/installmentwidget_p.h"
#include "ui/languagemanager.h"
#include "ui/combokeys.h"
#include "ui/dialogs.h"
#include "ui/paymentaccountmapping.h"
#include "ui/permissionguard.h"
#include "ui/phrasebook.h"
#include "ui/uistyle.h"

#include <QAbstractItemView>
#include <QAbstractProxyModel>
#include <QComboBox>
#include <QCompleter>
#include <QDate>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStandardItemModel>
#include <QTableWidget>
#include <QTimer>
#include <QUuid>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Contracts the picker lists, and offers for a text typed into it, at a time.
constexpr int kInstCollectPickRows = 50;

// "D-EMI-202601-000042  —  Karim  (01711000000)  —  Due ৳ 6,000.00", in the window's
// language and with the amount as the shop writes money.
QString instCollectLabel(const QVariantMap& contract)
{
    // The pattern is looked up in the window's language before the values go in, so the
    // translation key stays the same for each contract. The four values are passed to one arg()
    // call, which replaces them in a single pass: a customer name that happens to contain "%4"
    // stays as typed.
    return LanguageManager::currentText(QStringLiteral("%1  —  %2  (%3)  —  Due %4"))
        .arg(InstPage::text(contract, "contract_no"), InstPage::text(contract, "customer_name"),
             InstPage::text(contract, "customer_phone"), InstPage::moneyZero(InstPage::number(contract, "outstanding")));
}

// The first ten characters are the ISO day, so "2026-01-31 00:00:00" and "2026-01-31" both give 31
// January 2026. Empty or malformed text gives an invalid QDate, which the callers test with
// isValid() before they compare it with today.
QDate instCollectDay(const QVariantMap& row)
{
    return QDate::fromString(InstPage::text(row, "due_date").left(10), Qt::ISODate);
}

// Starts with the dash that loadCollectContract() also writes back when no contract is shown.
// Plain text format matters because names and phones come from stored data: something like "<b>"
// in a name is displayed, not rendered.
QLabel* instCollectValue(const QString& color, QWidget* parent)
{
    auto* value = new QLabel(QStringLiteral("—"), parent);
    value->setTextFormat(Qt::PlainText);
    value->setStyleSheet(
        QStringLiteral("QLabel { color:%1; font-size:14px; font-weight:700; background:transparent; border:none; }")
            .arg(color));
    return value;
}

} // namespace

// Builds the widgets first, connects them next and sets the empty state last. The picker gets no
// entries here; reloadCollectContracts() fills it, including the placeholder in row 0 that the
// other methods count on.
void InstallmentWidget::setupCollectionPage()
{
    collectPage = InstPage::newPage();
    auto* root = new QVBoxLayout(collectPage);
    root->setContentsMargins(20, 14, 20, 14);
    root->setSpacing(10);
    root->addWidget(InstPage::pageTitle(QStringLiteral("💰  Installment Collection")));

    // The picker: the newest running contracts in its list, and any other one found by
    // typing (a page a pause), so every contract of the shop can be collected.
    QFrame* pick = InstPage::toolbarFrame(QStringLiteral("instCollectPick"));
    auto* pickRow = new QHBoxLayout(pick);
    pickRow->setContentsMargins(12, 10, 12, 10);
    pickRow->setSpacing(8);
    pickRow->addWidget(InstUi::fieldLabel(QStringLiteral("Contract"), false));
    collectContractCombo = new QComboBox(pick);
    collectContractCombo->setObjectName(QStringLiteral("instCollectContract"));
    collectContractCombo->setEditable(true);
    // Without NoInsert, pressing Enter on a typed text would add it to the list as an entry with
    // no contract id behind it.
    collectContractCombo->setInsertPolicy(QComboBox::NoInsert);
    collectContractCombo->setMaxVisibleItems(12);
    // Sized by a minimum of 24 characters instead of by the longest entry, since a label with
    // number, name, phone and amount could otherwise force the whole page wider.
    collectContractCombo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    collectContractCombo->setMinimumContentsLength(24);
    QLineEdit* pickEdit = collectContractCombo->lineEdit();
    pickEdit->setPlaceholderText(QStringLiteral("Search contract no / customer / phone..."));
    pickEdit->setClearButtonEnabled(true);
    // Search results live in a model of their own, apart from the combo's entries, so a search can
    // empty and refill it without moving the combo's current index or triggering a contract load.
    collectMatches = new QStandardItemModel(this);
    collectCompleter = new QCompleter(collectMatches, collectContractCombo);
    collectCompleter->setCaseSensitivity(Qt::CaseInsensitive);
    // The completer filters the results again by their label. A label starts with the contract
    // number, so the default prefix match would hide a contract that was found by customer name or
    // phone.
    collectCompleter->setFilterMode(Qt::MatchContains);
    collectCompleter->setCompletionMode(QCompleter::PopupCompletion);
    collectCompleter->setMaxVisibleItems(10);
    pickEdit->setCompleter(collectCompleter);
    InstUi::styleField(collectContractCombo);
    pickRow->addWidget(collectContractCombo, 1);
    root->addWidget(pick);

    auto* body = new QHBoxLayout;
    body->setSpacing(12);
    auto* left = new QVBoxLayout;
    left->setSpacing(10);

    QFrame* info = InstUi::makeCard(QStringLiteral("instCollectInfo"), QStringLiteral("#dbe5f3"));
    auto* grid = new QGridLayout(info);
    grid->setContentsMargins(16, 12, 16, 12);
    grid->setHorizontalSpacing(24);
    grid->setVerticalSpacing(6);
    // Each row holds the address of a label member, so the loop below can both create the label
    // and store it where the load methods will find it.
    struct Figure
    {
        const char* caption;
        QLabel** value;
        const char* color;
    };
    const Figure figures[] = {
        {"Customer", &collectCustomerLbl, "#0F172A"},
        {"Phone", &collectPhoneLbl, "#0F172A"},
        {"Contract No", &collectContractNoLbl, "#1E3A8A"},
        {"Plan", &collectPlanLbl, "#0F172A"},
        {"Total payable (EMI)", &collectTotalLbl, "#0F172A"},
        {"Collected so far", &collectPaidLbl, "#15803D"},
        {"Outstanding", &collectOutstandingLbl, "#DC2626"},
        {"Due now", &collectDueNowLbl, "#B45309"},
        {"Next due", &collectNextDueLbl, "#0F172A"},
    };
    // The bound must equal the number of rows in figures: a row added there without raising it
    // gets no label, and its member is never set here.
    for (int i = 0; i < 9; ++i) {
        auto* caption = new QLabel(QLatin1String(figures[i].caption), info);
        caption->setStyleSheet(QStringLiteral(
            "QLabel { color:#64748B; font-size:11px; font-weight:600; background:transparent; border:none; }"));
        *figures[i].value = instCollectValue(QLatin1String(figures[i].color), info);
        // Three figures to a line, each taking a caption row and a value row. For i = 4, "Total
        // payable (EMI)", the caption lands in row 2, column 1 and the value in row 3, column 1.
        // Nine figures fill rows 0 to 5, which is why the progress bar goes into row 6.
        grid->addWidget(caption, 2 * (i / 3), i % 3);
        grid->addWidget(*figures[i].value, 2 * (i / 3) + 1, i % 3);
    }
    collectProgress = new QProgressBar(info);
    collectProgress->setFixedHeight(18);
    collectProgress->setAlignment(Qt::AlignCenter);
    // A range of 0 to 1 with value 0 draws an empty bar. With 0 to 0 Qt would show its moving busy
    // indicator instead.
    collectProgress->setRange(0, 1);
    collectProgress->setValue(0);
    collectProgress->setFormat(QString());
    collectProgress->setStyleSheet(QStringLiteral(
        "QProgressBar { background:#E2E8F0; border:none; border-radius:9px; font-size:10px; font-weight:700; }"
        "QProgressBar::chunk { background:#86EFAC; border-radius:9px; }"));
    grid->addWidget(collectProgress, 6, 0, 1, 3);
    left->addWidget(info);

    collectScheduleTable = new QTableWidget(collectPage);
    collectScheduleTable->setColumnCount(6);
    collectScheduleTable->setHorizontalHeaderLabels({QStringLiteral("#"), QStringLiteral("Due Date"),
                                                     QStringLiteral("Amount Due"), QStringLiteral("Paid"),
                                                     QStringLiteral("Balance"), QStringLiteral("Status")});
    InstUi::styleListTable(collectScheduleTable, QStringLiteral("instCollectSched"), 42);
    collectScheduleTable->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    collectScheduleTable->setSelectionMode(QAbstractItemView::NoSelection);
    left->addWidget(collectScheduleTable, 1);
    body->addLayout(left, 3);

    QFrame* form = InstUi::makeCard(QStringLiteral("instCollectForm"), QStringLiteral("#dbe5f3"));
    auto* fields = new QVBoxLayout(form);
    fields->setContentsMargins(16, 14, 16, 16);
    fields->setSpacing(8);
    fields->addWidget(InstUi::sectionTitle(QStringLiteral("🧾  Collect Installment"), QStringLiteral("#1e40af")));
    fields->addWidget(InstUi::fieldLabel(QStringLiteral("Amount"), true));
    collectAmountSpin = new QDoubleSpinBox(form);
    collectAmountSpin->setObjectName(QStringLiteral("instCollectAmount"));
    // A wide starting limit; fillCollectAmount() lowers the maximum to the outstanding amount once
    // a contract is loaded.
    collectAmountSpin->setRange(0, 1000000000);
    collectAmountSpin->setDecimals(2);
    UiStyle::applyMoneySpin(collectAmountSpin);
    InstUi::groupMoney(collectAmountSpin);
    InstUi::styleField(collectAmountSpin);
    fields->addWidget(collectAmountSpin);
    auto* presets = new QHBoxLayout;
    presets->setSpacing(6);
    // The position in this list is the mode handed to fillCollectAmount(): 0 is due now, 1 the
    // next open installment, 2 the full outstanding amount. Reordering the texts alone would make
    // the buttons fill in the wrong figures.
    const QStringList presetTexts = {QStringLiteral("Due now"), QStringLiteral("Next EMI"), QStringLiteral("Full")};
    for (int mode = 0; mode < presetTexts.size(); ++mode) {
        QPushButton* preset = InstPage::quickButton(presetTexts.at(mode), QStringLiteral("#1D4ED8"),
                                                    QStringLiteral("#EFF6FF"), QStringLiteral("#BFDBFE"), 88);
        preset->setParent(form);
        preset->setObjectName(QStringLiteral("instCollectPreset%1").arg(mode));
        // The three share the card's width instead of their fixed 88 pixels.
        preset->setMinimumWidth(0);
        preset->setMaximumWidth(QWIDGETSIZE_MAX);
        preset->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        connect(preset, &QPushButton::clicked, this, [this, mode] { fillCollectAmount(mode); });
        presets->addWidget(preset);
    }
    fields->addLayout(presets);
    fields->addWidget(InstUi::fieldLabel(QStringLiteral("Payment method"), true));
    collectMethodCombo = new QComboBox(form);
    collectMethodCombo->setObjectName(QStringLiteral("instCollectMethod"));
    InstUi::styleField(collectMethodCombo);
    fields->addWidget(collectMethodCombo);
    fields->addWidget(InstUi::fieldLabel(QStringLiteral("🏦 Account"), true));
    collectAccountCombo = new QComboBox(form);
    collectAccountCombo->setObjectName(QStringLiteral("instCollectAccount"));
    InstUi::styleField(collectAccountCombo);
    fields->addWidget(collectAccountCombo);
    fields->addWidget(InstUi::fieldLabel(QStringLiteral("Reference / Txn ID"), false));
    collectRefEdit = new QLineEdit(form);
    collectRefEdit->setObjectName(QStringLiteral("instCollectRef"));
    InstUi::styleField(collectRefEdit);
    fields->addWidget(collectRefEdit);
    fields->addWidget(InstUi::fieldLabel(QStringLiteral("Notes"), false));
    collectNotesEdit = new QLineEdit(form);
    collectNotesEdit->setObjectName(QStringLiteral("instCollectNotes"));
    InstUi::styleField(collectNotesEdit);
    fields->addWidget(collectNotesEdit);
    collectHint = new QLabel(form);
    collectHint->setObjectName(QStringLiteral("instCollectHint"));
    collectHint->setWordWrap(true);
    collectHint->setTextFormat(Qt::PlainText);
    collectHint->setStyleSheet(
        QStringLiteral("QLabel { color:#64748B; font-size:11px; background:transparent; border:none; }"));
    fields->addWidget(collectHint);
    fields->addStretch(1);
    btnCollectPost = InstUi::primaryButton(Phrasebook::buttonText(QStringLiteral("💰  Collect & Print Receipt")), 0);
    btnCollectPost->setObjectName(QStringLiteral("instCollectPost"));
    btnCollectPost->setFixedHeight(40);
    fields->addWidget(btnCollectPost);

    // The form scrolls by itself when the window is too low for it, so the post button at its end
    // stays reachable. The fixed width of 340 leaves the remaining space to the figures and the
    // schedule.
    auto* scroll = new QScrollArea(collectPage);
    scroll->setObjectName(QStringLiteral("instCollectFormScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setFixedWidth(340);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background:transparent; border:none; }"));
    scroll->setWidget(form);
    body->addWidget(scroll, 0);
    root->addLayout(body, 1);

    collectSearchPause = ListPageKit::searchPause(collectPage);
    connect(collectSearchPause, &QTimer::timeout, this, &InstallmentWidget::searchCollectContracts);
    // textEdited comes from the user's typing and not from setText(), so labels the code writes
    // into the box start no search. Each further keystroke restarts the timer, and the database is
    // asked once the typing pauses.
    connect(pickEdit, &QLineEdit::textEdited, collectSearchPause, qOverload<>(&QTimer::start));
    // The overload with QModelIndex is needed because the contract id sits in the item's data; the
    // text overload would deliver the label alone.
    connect(collectCompleter, qOverload<const QModelIndex&>(&QCompleter::activated), this,
            &InstallmentWidget::chooseCollectMatch);
    // Leaving the box with a text that names none of its entries shows the chosen one again.
    connect(pickEdit, &QLineEdit::editingFinished, this, [this] {
        // With the match list still open the user has not chosen yet, so the text and the current
        // entry are left as they are.
        if (QAbstractItemView* popup = collectCompleter->popup(); popup && popup->isVisible())
            return;
        QLineEdit* edit = collectContractCombo->lineEdit();
        // MatchFixedString compares the whole label without regard to case. Part of a label, such
        // as a phone number alone, finds nothing here; that is what the search is for.
        const int found = collectContractCombo->findText(edit->text().trimmed(), Qt::MatchFixedString);
        if (found >= 0 && found != collectContractCombo->currentIndex())
            collectContractCombo->setCurrentIndex(found);
        else
            edit->setText(collectContractCombo->currentText());
    });
    // Filling the combo changes its index several times over, and m_loadingCollect keeps those
    // changes from each reading a contract. The placeholder has an empty id and index -1 has no
    // data, so both lead to the empty state.
    connect(collectContractCombo, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!m_loadingCollect)
            loadCollectContract(collectContractCombo->itemData(index).toString());
    });
    // Picking another method moves the account to the one mapped to it. The guard keeps this quiet
    // while loadCollectContract() refills the methods, when the account list is not yet ready.
    connect(collectMethodCombo, &QComboBox::currentIndexChanged, this, [this] {
        if (!m_loadingCollect)
            applyPaymentAccountMapping(collectAccountCombo, ComboKeys::key(collectMethodCombo));
    });
    connect(btnCollectPost, &QPushButton::clicked, this, &InstallmentWidget::onCollectPayment);

    // Comes last because the empty state touches the labels, the table, the amount, the hint and
    // the post button, which must exist by now.
    loadCollectContract(QString());
}

// Gives the combo row of a contract, or -1 when it cannot be offered. It may append an entry, so
// the row count can grow by one during the call; rows already there keep their positions.
int InstallmentWidget::collectEntryFor(const QString& contractId)
{
    if (contractId.isEmpty())
        return -1;
    const int found = collectContractCombo->findData(contractId, Qt::UserRole, Qt::MatchExactly);
    // Row 0 is the placeholder and never stands for a contract, hence the test for greater than 0.
    if (found > 0)
        return found;
    // Older than the contracts the list holds: read that one contract, and offer it only
    // while it can take money.
    const QVariantMap contract = DatabaseManager::instance().getInstallmentContract(contractId);
    // A contract that was not found, or one that is no longer collectable, gives -1.
    // reloadCollectContracts() then falls back to the placeholder, and chooseCollectMatch() leaves
    // the current choice alone.
    if (contract.isEmpty()
        || !InstPage::isCollectable(InstPage::text(contract, "status"), InstPage::number(contract, "outstanding")))
        return -1;
    collectContractCombo->addItem(instCollectLabel(contract), contractId);
    return collectContractCombo->count() - 1;
}

// Rebuilds the picker and selects the given contract, or the placeholder when the id is empty or
// cannot be offered. The contract is then read afresh even if it is the one already shown, which
// is how the figures catch up after a collection.
void InstallmentWidget::reloadCollectContracts(const QString& selectId)
{
    // Can be called before setupCollectionPage() has created the page's widgets; there is nothing
    // to refill then.
    if (!collectContractCombo)
        return;
    // A search still waiting would otherwise run on the label written below and open a match list
    // nobody asked for.
    collectSearchPause->stop();
    m_loadingCollect = true;
    collectContractCombo->clear();
    collectContractCombo->addItem(QStringLiteral("— Select contract —"), QString());
    for (const QVariantMap& c :
         DatabaseManager::instance().getCollectableInstallmentContracts(QString(), kInstCollectPickRows))
        collectContractCombo->addItem(instCollectLabel(c), InstPage::text(c, "contract_id"));
    // Turns the -1 for "not offered" into 0, the placeholder row. It has to follow the loop, since
    // collectEntryFor() looks through the entries just added and appends one only if the id is
    // missing.
    const int index = std::max(0, collectEntryFor(selectId));
    collectContractCombo->setCurrentIndex(index);
    // Set explicitly because setCurrentIndex() does nothing to the text when the row is already
    // the current one.
    collectContractCombo->setEditText(collectContractCombo->itemText(index));
    m_loadingCollect = false;
    // The index handler was muted during the refill, so the load is made here, once, after the
    // flag has been lowered.
    loadCollectContract(collectContractCombo->itemData(index).toString());
}

// Runs when the typing pauses. It asks the database for up to 50 collectable contracts matching
// the text and offers them through the completer; nothing is selected until the user picks one.
void InstallmentWidget::searchCollectContracts()
{
    const QString text = collectContractCombo->lineEdit()->text().trimmed();
    // Cleared before the test for empty text, so that emptying the box also drops the matches of
    // the previous search.
    collectMatches->clear();
    if (text.isEmpty())
        return;
    for (const QVariantMap& c :
         DatabaseManager::instance().getCollectableInstallmentContracts(text, kInstCollectPickRows)) {
        auto* item = new QStandardItem(instCollectLabel(c));
        // The id travels with the label in the user role, where chooseCollectMatch() reads it
        // back.
        item->setData(InstPage::text(c, "contract_id"), Qt::UserRole);
        item->setEditable(false);
        collectMatches->appendRow(item);
    }
    // The pause can end after the user has moved to another page; a popup must not open for a box
    // that is no longer on screen.
    if (collectContractCombo->isVisible()) {
        // The model was refilled after the last keystroke, so the completer is given the current
        // text again and told to open its list with the new rows.
        collectCompleter->setCompletionPrefix(collectContractCombo->lineEdit()->text());
        collectCompleter->complete();
    }
}

// Makes the picked match the combo's current entry. Changing the index is what loads the contract,
// through the combo's signal; picking the contract already selected loads nothing again.
void InstallmentWidget::chooseCollectMatch(const QModelIndex& index)
{
    if (!index.isValid())
        return;
    QModelIndex source = index;
    // The completer hands out an index of its own filtered model. Row 0 there may be row 7 of
    // collectMatches, so it is mapped back before the id is read.
    if (const auto* proxy = qobject_cast<const QAbstractProxyModel*>(index.model()))
        source = proxy->mapToSource(index);
    if (source.model() != collectMatches)
        return;
    const int entry = collectEntryFor(source.data(Qt::UserRole).toString());
    if (entry < 0)
        return;
    if (entry != collectContractCombo->currentIndex())
        collectContractCombo->setCurrentIndex(entry);
    // Shows the label of the combo's entry and not that of the match: the two were built at
    // different times, and the amount due in them can differ.
    collectContractCombo->setEditText(collectContractCombo->itemText(entry));
}

void InstallmentWidget::loadCollectContract(const QString& id)
{
    // A new contract is a new collection: its first attempt gets a key of its own.
    if (id != collectContractId)
        collectPaymentRequestKey.clear();
    // Stored before anything is read, because refillCollectSchedule() and fillCollectAmount() take
    // the contract from this member. It keeps the id even if the contract is not found; the
    // disabled post button then bars the collection.
    collectContractId = id;
    DatabaseManager& dm = DatabaseManager::instance();
    const QVariantMap contract = id.isEmpty() ? QVariantMap() : dm.getInstallmentContract(id);
    const bool shown = !contract.isEmpty();
    btnCollectPost->setEnabled(shown);
    collectAmountSpin->setEnabled(shown);
    if (!shown) {
        for (QLabel* value : {collectCustomerLbl, collectPhoneLbl, collectContractNoLbl, collectPlanLbl, collectTotalLbl,
                              collectPaidLbl, collectOutstandingLbl, collectDueNowLbl, collectNextDueLbl})
            value->setText(QStringLiteral("—"));
        collectProgress->setRange(0, 1);
        collectProgress->setValue(0);
        collectProgress->setFormat(QString());
        collectScheduleTable->setRowCount(0);
        collectAmountSpin->setValue(0);
        collectHint->setText(LanguageManager::currentText(QStringLiteral("Select a contract to collect an installment.")));
        return;
    }

    // Mutes the method handler while both combos are refilled. The flag is a plain bool and is
    // lowered at the end, so this method must not be called in the middle of another muted
    // section; reloadCollectContracts() lowers it first for that reason.
    m_loadingCollect = true;
    collectMethodCombo->clear();
    ComboKeys::addAll(collectMethodCombo, dm.enabledPaymentMethods({QStringLiteral("Cash"), QStringLiteral("Card"),
                                                           QStringLiteral("bKash"), QStringLiteral("Nagad"),
                                                           QStringLiteral("Bank")}));
    collectMethodCombo->setCurrentIndex(collectMethodCombo->count() > 0 ? 0 : -1);
    collectAccountCombo->clear();
    // The value 0 means no account chosen, and onCollectPayment() refuses to post with it.
    collectAccountCombo->addItem(QStringLiteral("— Select Account —"), 0);
    for (const QVariantMap& account : dm.getOpenPaymentAccounts())
        UiStyle::addAccountChoice(collectAccountCombo, account);
    // Done by hand as the handler was muted, and after the accounts are in the combo, as there
    // would be nothing to select before.
    applyPaymentAccountMapping(collectAccountCombo, ComboKeys::key(collectMethodCombo));
    m_loadingCollect = false;

    collectCustomerLbl->setText(InstPage::text(contract, "customer_name"));
    collectPhoneLbl->setText(InstPage::text(contract, "customer_phone"));
    collectContractNoLbl->setText(InstPage::text(contract, "contract_no"));
    collectPlanLbl->setText(QStringLiteral("%1 × %2")
                                .arg(contract.value(QStringLiteral("installment_count")).toInt())
                                .arg(InstPage::text(contract, "payment_frequency")));
    collectTotalLbl->setText(InstPage::moneyZero(InstPage::number(contract, "total_obligation")));
    // The collections alone: the contract's paid amount counts the down payment too.
    collectPaidLbl->setText(InstPage::moneyZero(
        std::max(0.0, InstPage::number(contract, "amount_paid") - InstPage::number(contract, "down_payment"))));
    collectOutstandingLbl->setText(InstPage::moneyZero(InstPage::number(contract, "outstanding")));
    refillCollectSchedule();
    // Proposes the amount due now, or the next open installment if nothing is due. This replaces
    // an amount typed earlier, also when the same contract is loaded again.
    fillCollectAmount(0);
}

// Fills the table and, from the same pass over the rows, the progress bar, the due-now figure and
// the next due date.
void InstallmentWidget::refillCollectSchedule()
{
    const QList<QVariantMap> rows = DatabaseManager::instance().getInstallmentSchedule(collectContractId);
    const QDate today = QDate::currentDate();
    const Qt::Alignment left = Qt::AlignLeft | Qt::AlignVCenter;
    const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
    // Going through zero rows removes the old items and status pills, so none of the previous
    // contract's cells remain.
    collectScheduleTable->setRowCount(0);
    collectScheduleTable->setRowCount(int(rows.size()));
    int paid = 0;
    double dueNow = 0;
    QString nextDue;
    for (int r = 0; r < rows.size(); ++r) {
        const QVariantMap& row = rows.at(r);
        const double amountDue = InstPage::number(row, "amount_due");
        const double amountPaid = InstPage::number(row, "amount_paid");
        // An installment paid beyond its amount shows a balance of 0 rather than a negative one.
        const double balance = std::max(0.0, amountDue - amountPaid);
        const QDate due = instCollectDay(row);
        QString state = InstPage::text(row, "status");
        // Progress counts rows by their stored status, not by their balance. A partly paid
        // installment does not move the bar.
        if (state == QLatin1String("Paid")) {
            ++paid;
        } else if (balance > InstPage::kMoneyEps) {
            // Overdue means before today, while due now includes today. On 15 March, with 6,000
            // open for each of 15 February, 15 March and 15 April, the first row turns Overdue,
            // the second keeps its status, and due now is 12,000.
            if (due.isValid() && due < today)
                state = QStringLiteral("Overdue");
            if (due.isValid() && due <= today)
                dueNow += balance;
            // Takes the first open row, so it relies on the schedule coming oldest first. An
            // invalid date formats as empty text, and the next open row is tried.
            if (nextDue.isEmpty())
                nextDue = due.toString(QStringLiteral("yyyy-MM-dd"));
        }
        collectScheduleTable->setItem(
            r, 0, InstPage::cell(QString::number(row.value(QStringLiteral("sequence_no")).toInt()), true, Qt::AlignCenter));
        collectScheduleTable->setItem(r, 1, InstPage::cell(InstPage::text(row, "due_date").left(10), false, left));
        collectScheduleTable->setItem(r, 2, InstPage::cell(InstPage::moneyZero(amountDue), true, right));
        collectScheduleTable->setItem(r, 3,
                                      InstPage::cell(InstPage::moneyZero(amountPaid), false, right, QStringLiteral("#15803D")));
        collectScheduleTable->setItem(r, 4,
                                      InstPage::cell(InstPage::moneyZero(balance), true, right,
                                                     balance > InstPage::kMoneyEps ? QStringLiteral("#DC2626")
                                                                                   : QStringLiteral("#15803D")));
        collectScheduleTable->setItem(r, 5, new QTableWidgetItem);
        collectScheduleTable->setCellWidget(r, 5, InstUi::statusPill(state));
    }
    // At least 1, because a contract with no schedule rows would give the range 0 to 0 and turn
    // the bar into a busy indicator.
    collectProgress->setRange(0, std::max(1, int(rows.size())));
    collectProgress->setValue(paid);
    collectProgress->setFormat(QStringLiteral("%1 of %2 installments paid").arg(paid).arg(rows.size()));
    collectDueNowLbl->setText(InstPage::moneyZero(dueNow));
    collectNextDueLbl->setText(nextDue.isEmpty() ? QStringLiteral("—") : nextDue);
}

// Reads the contract and its schedule again instead of taking the figures from the labels, which
// hold formatted text. With no contract the amount is left untouched.
void InstallmentWidget::fillCollectAmount(int mode)
{
    DatabaseManager& dm = DatabaseManager::instance();
    const QVariantMap contract = dm.getInstallmentContract(collectContractId);
    if (contract.isEmpty())
        return;
    const double outstanding = InstPage::number(contract, "outstanding");
    const QDate today = QDate::currentDate();
    double nextOpen = 0;
    double dueNow = 0;
    for (const QVariantMap& row : dm.getInstallmentSchedule(collectContractId)) {
        const double remaining = InstPage::number(row, "amount_due") - InstPage::number(row, "amount_paid");
        if (remaining <= InstPage::kMoneyEps)
            continue;
        // Keeps the first open remainder: an installment of 6,000 with 2,000 paid gives a next EMI
        // of 4,000, not 6,000.
        if (nextOpen <= InstPage::kMoneyEps)
            nextOpen = remaining;
        const QDate due = instCollectDay(row);
        if (due.isValid() && due <= today)
            dueNow += remaining;
    }
    // With 4,000 left of an overdue installment, 6,000 due today and 30,000 outstanding in total,
    // mode 0 gives 10,000, mode 1 gives 4,000 and mode 2 gives 30,000. If nothing is due yet, mode
    // 0 gives the same as mode 1.
    double value = mode == 2 ? outstanding : mode == 1 ? nextOpen : (dueNow > InstPage::kMoneyEps ? dueNow : nextOpen);
    value = std::min(value, outstanding);
    // The maximum goes first, since setValue() cuts to the present range: after a contract with
    // 4,000 outstanding, 10,000 would become 4,000. It also stops a typed amount from exceeding
    // the debt. The floor of 0.01 keeps the maximum above the minimum of 0.
    collectAmountSpin->setMaximum(std::max(0.01, outstanding));
    collectAmountSpin->setValue(value);
    // The amount as the shop writes money: its sign and thousands separators.
    collectHint->setText(LanguageManager::currentText(
                             QStringLiteral("Outstanding %1. The payment is applied to the oldest unpaid installments first."))
                             .arg(InstPage::moneyZero(outstanding)));
}

// The checks run in order, permission, contract, amount, account, and each one ends the attempt
// before a key is made or anything is written.
void InstallmentWidget::onCollectPayment()
{
    // The post is the write; the page and its Collect buttons only lead here.
    if (!requireModuleAction(this, QStringLiteral("sales"), QStringLiteral("edit")))
        return;
    if (collectContractId.isEmpty()) {
        Dialogs::warning(this, QStringLiteral("Collection"), QStringLiteral("Select a contract first."));
        return;
    }
    const double amount = collectAmountSpin->value();
    if (amount <= InstPage::kMoneyEps) {
        Dialogs::warning(this, QStringLiteral("Validation"), QStringLiteral("Enter a positive amount."));
        return;
    }
    const int accountId = collectAccountCombo->currentData().toInt();
    if (accountId <= 0) {
        warnMissingPaymentAccount(this);
        collectAccountCombo->setFocus(Qt::OtherFocusReason);
        return;
    }
    // Kept through failed attempts, so a retry of the same collection is known as one.
    if (collectPaymentRequestKey.isEmpty())
        collectPaymentRequestKey =
            QStringLiteral("desktop-inst-") + QUuid::createUuid().toString(QUuid::WithoutBraces);

    DatabaseManager& dm = DatabaseManager::instance();
    QString error;
    QString paymentId;
    // On failure the method returns with the amount, reference, notes and request key all in
    // place, so the user can press the button again without retyping.
    if (!dm.collectInstallmentPayment(collectContractId, amount, ComboKeys::key(collectMethodCombo), accountId,
                                      collectRefEdit->text().trimmed(), collectNotesEdit->text().trimmed(), &error,
                                      &paymentId, collectPaymentRequestKey)) {
        Dialogs::critical(this, QStringLiteral("Payment failed"), error.isEmpty() ? dm.lastError() : error);
        return;
    }
    // Cleared here because the refresh below may load the same contract, and loadCollectContract()
    // drops the key only when the id changes. The next collection on this contract would otherwise
    // carry the key of the finished one.
    collectPaymentRequestKey.clear();
    collectRefEdit->clear();
    collectNotesEdit->clear();
    // A copy, as the refresh can reach loadCollectContract() and overwrite collectContractId.
    const QString kept = collectContractId;
    // Reloads the picker on the contract (or on nothing, once it is paid off) and recounts
    // the warning badge.
    refreshCurrentTab();
    // A contract that is no longer in the picker must not remain the target of a further
    // collection.
    if (collectContractCombo->findData(kept, Qt::UserRole, Qt::MatchExactly) < 0)
        collectContractId.clear();
    // Shown after the refresh, so the page behind the receipt already has the new figures. The
    // payment id was filled in by the successful call above.
    InstallmentDocs::showCollectionReceipt(this, paymentId);
}
