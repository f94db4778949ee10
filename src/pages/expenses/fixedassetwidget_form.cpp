/*
 * Builds the page's asset form, fills it either blank or from a stored asset, and hands its
 * contents to AssetSave as one Input. editingAssetId decides what a save means: below 1 it
 * creates, otherwise it updates that asset. Two more pieces of state steer the form: paidTouched
 * stops the paid amount following the price, and unreadPurchaseDate holds a stored date that could
 * not be read and blocks saving until a date is chosen. The widget pointers are set in
 * buildFormTab(), so the methods that fill, clear or save the form call ensureFormTab() before
 * using them.
 */
#include "pages/shared/listpagekit.h"
#include "pages/expenses/fixedassetwidget.h"
#include "pages/expenses/fixedassetwidget_p.h"
#include "pages/shared/partypicker.h"

#include "pages/shared/duedialog.h"

#include "core/csvwriter.h"
#include "data/assets/assetbasics.h"
#include "data/assets/assetcosts.h"
#include "data/assets/assetlist.h"
#include "data/assets/assetsave.h"
#include "data/databasemanager.h"
#include "pages/accounts/accounttablekit.h"
#include "pages/printing/ledgerstatementdialog.h"
#include "pages/shared/invoicepaymentsdialog.h"
#include "ui/columnfit.h"
#include "ui/combokeys.h"
#include "ui/dialogs.h"
#include "ui/paymentaccountmapping.h"
#include "ui/permissionguard.h"
#include "ui/uistyle.h"
#include "ui/languagemanager.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

// Suppliers the form's supplier choice lists at a time; the search box finds the others.
constexpr int kSupplierChoiceRows = 40;

} // namespace

using AssetPage::assetFieldLabel;
using AssetPage::assetLocations;
using AssetPage::assetPaymentMethods;

// ---- The asset form -----------------------------------------------------------------

QWidget* FixedAssetWidget::buildFormTab()
{
    // Creates the widgets, sets their starting values and connects the signals last, so none of
    // that setup reaches the price, paid and payment method handlers. comboAccount and
    // comboSupplier are left without entries here; clearForm() and fillFormFromAsset() fill them
    // through the rebuild methods.
    auto* page = new QWidget(formHost);
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(page);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    pageLayout->addWidget(scroll);
    auto* inner = new QWidget(scroll);
    scroll->setWidget(inner);
    auto* layout = new QVBoxLayout(inner);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(12);

    lblFormMode = new QLabel(QStringLiteral("➕ Add New Asset"), inner);
    lblFormMode->setTextFormat(Qt::PlainText); // carries the asset code in edit mode
    lblFormMode->setStyleSheet(QStringLiteral("font-size:15px; font-weight:700; color:#0f172a;"));
    layout->addWidget(lblFormMode);

    auto* card = new QFrame(inner);
    // The style sheet selects by this object name because QLabel is itself a QFrame: a plain
    // QFrame rule would draw the border and white box around every caption inside the card too.
    card->setObjectName(QStringLiteral("card"));
    card->setStyleSheet(QStringLiteral("QFrame#card { background:#fff; border:1px solid #e9ecef; border-radius:12px; }"));
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(18, 14, 18, 14);
    cardLayout->setSpacing(12);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(8);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);

    auto lineEdit = [card](const QString& placeholder) {
        auto* edit = new QLineEdit(card);
        edit->setPlaceholderText(placeholder);
        edit->setFixedHeight(30);
        return edit;
    };
    editName = lineEdit(QStringLiteral("e.g. HP Laptop ProBook"));
    editBrand = lineEdit(QStringLiteral("Brand (optional)"));
    editModel = lineEdit(QStringLiteral("Model (optional)"));
    editSerial = lineEdit(QStringLiteral("Serial / IMEI (optional)"));

    auto* categoryRow = new QWidget(card);
    auto* categoryLayout = new QHBoxLayout(categoryRow);
    categoryLayout->setContentsMargins(0, 0, 0, 0);
    categoryLayout->setSpacing(6);
    comboCategory = new QComboBox(categoryRow);
    comboCategory->setFixedHeight(30);
    ComboKeys::fill(comboCategory, AssetBasics::allAssetCategories(DatabaseManager::instance().database()));
    auto* addCategory = new QPushButton(QStringLiteral("+"), categoryRow);
    addCategory->setToolTip(QStringLiteral("Add new Category"));
    addCategory->setFixedSize(30, 30);
    addCategory->setCursor(Qt::PointingHandCursor);
    addCategory->setStyleSheet(QStringLiteral(
        "QPushButton { background:#2563eb; color:white; border:none; border-radius:6px; font-size:18px; "
        "font-weight:700; padding:0; } QPushButton:hover { background:#1d4ed8; }"));
    categoryLayout->addWidget(comboCategory, 1);
    categoryLayout->addWidget(addCategory);

    datePurchase = new QDateEdit(QDate::currentDate(), card);
    datePurchase->setObjectName(QStringLiteral("assetPurchaseDate"));
    datePurchase->setCalendarPopup(true);
    datePurchase->setDisplayFormat(QStringLiteral("dd MMM yyyy"));
    datePurchase->setFixedHeight(30);
    connect(datePurchase, &QDateEdit::dateChanged, this, [this](const QDate& date) {
        // Only matters while an unreadable stored date is on show. Picking any date other than the
        // minimum, which stands for the unreadable text, drops the marker and lets the asset be
        // saved again. showPurchaseDate() sets the date with signals blocked, so this handler does
        // not call itself.
        if (!unreadPurchaseDate.isEmpty() && date != datePurchase->minimumDate())
            showPurchaseDate(date, QString());
    });

    spinPrice = new UiStyle::ZeroAwareDoubleSpinBox(card);
    spinPrice->setRange(0.01, 1e12);
    spinPrice->setDecimals(2);
    UiStyle::applyMoneySpin(spinPrice);
    spinPrice->setValue(0);
    spinPrice->setFixedHeight(30);
    spinPaid = new UiStyle::ZeroAwareDoubleSpinBox(card);
    spinPaid->setRange(0, 1e12);
    spinPaid->setDecimals(2);
    UiStyle::applyMoneySpin(spinPaid);
    spinPaid->setValue(0);
    spinPaid->setFixedHeight(30);
    lblDueNow = new QLabel(card);
    lblDueNow->setStyleSheet(QStringLiteral("QLabel { color:#b45309; font-weight:700; font-size:12px; }"));

    comboAccount = new QComboBox(card);
    comboAccount->setFixedHeight(30);
    comboPayMethod = new QComboBox(card);
    comboPayMethod->setFixedHeight(30);
    ComboKeys::fill(comboPayMethod, assetPaymentMethods());
    comboLocation = new QComboBox(card);
    comboLocation->setFixedHeight(30);
    ComboKeys::fill(comboLocation, assetLocations());
    comboSupplier = new QComboBox(card);
    comboSupplier->setFixedHeight(30);

    auto* imageRow = new QWidget(card);
    auto* imageLayout = new QHBoxLayout(imageRow);
    imageLayout->setContentsMargins(0, 0, 0, 0);
    imageLayout->setSpacing(8);
    editImagePath = lineEdit(QStringLiteral("Optional image path"));
    // The path comes from the file dialog or the stored asset, never from typing.
    editImagePath->setReadOnly(true);
    auto* browse = new QPushButton(QStringLiteral("Browse…"), imageRow);
    browse->setObjectName(QStringLiteral("btnSecondary"));
    browse->setCursor(Qt::PointingHandCursor);
    browse->setFixedHeight(30);
    imageLayout->addWidget(editImagePath, 1);
    imageLayout->addWidget(browse);

    editNote = new QTextEdit(card);
    editNote->setObjectName(QStringLiteral("assetNote"));
    // Pasted formatting is dropped on entry, in keeping with onSaveAsset(), which stores the note
    // as plain text.
    editNote->setAcceptRichText(false);
    editNote->setPlaceholderText(QStringLiteral("Optional notes"));
    editNote->setFixedHeight(64);

    // Puts a caption in the given column and its field in the next, so a grid row holds two pairs,
    // at columns 0 and 2. A span of 3 lets one field run over columns 1 to 3, as the image row
    // does. The fields sit in columns 1 and 3, the two that stretch.
    auto place = [&](int row, int column, const QString& caption, QWidget* field, int span = 1) {
        grid->addWidget(assetFieldLabel(card, caption), row, column);
        grid->addWidget(field, row, column + 1, 1, span);
    };
    place(0, 0, QStringLiteral("Asset Name *"), editName);
    place(0, 2, QStringLiteral("Category *"), categoryRow);
    place(1, 0, QStringLiteral("Brand"), editBrand);
    place(1, 2, QStringLiteral("Model"), editModel);
    place(2, 0, QStringLiteral("Serial / IMEI"), editSerial);
    place(2, 2, QStringLiteral("Purchase Date *"), datePurchase);
    place(3, 0, QStringLiteral("Purchase Price *"), spinPrice);
    place(3, 2, QStringLiteral("Payment Method"), comboPayMethod);
    place(4, 0, QStringLiteral("Paid Now (Partial OK)"), spinPaid);
    place(4, 2, QStringLiteral("Due to Supplier"), lblDueNow);
    place(5, 0, QStringLiteral("Paid From Account *"), comboAccount);
    place(5, 2, QStringLiteral("Location"), comboLocation);
    place(6, 0, QStringLiteral("Supplier"), comboSupplier);
    place(7, 0, QStringLiteral("Asset Image"), imageRow, 3);
    auto* noteLabel = assetFieldLabel(card, QStringLiteral("Note"));
    grid->addWidget(noteLabel, 8, 0, Qt::AlignTop);
    grid->addWidget(editNote, 8, 1, 1, 3);
    cardLayout->addLayout(grid);

    auto* hint = new QLabel(
        QStringLiteral("Saving deducts the PAID amount from the selected Account (\"Fixed Asset Purchase\" entry). Any "
                       "unpaid balance stays as DUE — it needs a Supplier, shows in the Asset list (Actions → Pay "
                       "Due), the Supplier list and the Supplier Ledger."),
        card);
    hint->setWordWrap(true);
    hint->setStyleSheet(QStringLiteral("color:#64748b; font-size:12px; padding-top:10px; margin-top:4px; "
                                       "border-top:1px solid #f1f5f9;"));
    cardLayout->addWidget(hint);
    layout->addWidget(card);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    btnSave = new QPushButton(QStringLiteral("💾 Save Asset"), inner);
    btnSave->setObjectName(QStringLiteral("btnPrimary"));
    btnSave->setCursor(Qt::PointingHandCursor);
    btnSave->setFixedHeight(34);
    btnSave->setMinimumWidth(150);
    auto* clear = new QPushButton(QStringLiteral("Clear"), inner);
    clear->setObjectName(QStringLiteral("btnSecondary"));
    clear->setCursor(Qt::PointingHandCursor);
    clear->setFixedHeight(34);
    clear->setMinimumWidth(100);
    buttons->addWidget(btnSave);
    buttons->addWidget(clear);
    buttons->addStretch();
    layout->addLayout(buttons);
    layout->addStretch();

    // Until the user sets the paid amount it follows the price: a whole payment by default.
    connect(spinPrice, &QDoubleSpinBox::valueChanged, this, [this](double v) {
        if (!paidTouched) {
            // Without the block the copied amount would reach the spinPaid handler and count as
            // the user's own. Take a price of 500 corrected to 800: the first copy would set
            // paidTouched, paid would stay at 500 and the form would show 300 due instead of a
            // full payment.
            const QSignalBlocker block(spinPaid);
            spinPaid->setValue(v);
        }
        // Called here as well as from the spinPaid handler, because the copy above is silent and a
        // price change alone also alters the due.
        updateDueLabel();
    });
    connect(spinPaid, &QDoubleSpinBox::valueChanged, this, [this] {
        // Any change of spinPaid that is not blocked lands here, whether typed or set by code.
        // Code that sets the amount must block the signal or put paidTouched right afterwards, as
        // clearForm() does.
        paidTouched = true;
        updateDueLabel();
    });
    connect(comboPayMethod, &QComboBox::currentIndexChanged, this, [this] {
        // Choosing a payment method lets the mapping pick an account, so it can replace an account
        // the user chose earlier.
        if (comboAccount && comboPayMethod)
            applyPaymentAccountMapping(comboAccount, ComboKeys::key(comboPayMethod));
    });
    connect(addCategory, &QPushButton::clicked, this, &FixedAssetWidget::onAddCategory);
    connect(browse, &QPushButton::clicked, this, &FixedAssetWidget::onBrowseImage);
    connect(btnSave, &QPushButton::clicked, this, &FixedAssetWidget::onSaveAsset);
    connect(clear, &QPushButton::clicked, this, &FixedAssetWidget::onClearForm);

    updateDueLabel();
    return page;
}

QString FixedAssetWidget::money(double v) const
{
    return UiStyle::money(v);
}

void FixedAssetWidget::updateDueLabel()
{
    if (!lblDueNow || !spinPrice || !spinPaid)
        return;
    // Paying more than the price gives no negative due: price 1000 and paid 600 show 400, while
    // paid 1200 shows as fully paid. The limit of 0.009 lies just under one hundredth, since a
    // subtraction of doubles can fall slightly short: 1000.01 - 1000.00 gives about
    // 0.00999999999999, which must still show as due, while smaller rounding remains must not.
    const double due = qMax(0.0, spinPrice->value() - spinPaid->value());
    lblDueNow->setText(due > 0.009 ? money(due) : QStringLiteral("— (fully paid)"));
}

// Fills the box again from the open payment accounts and chooses selectedId. An id of 0, or one no
// longer among the open accounts, leaves the placeholder chosen; its data is 0, so onSaveAsset()
// then passes account id 0.
void FixedAssetWidget::rebuildAccountCombo(QComboBox* combo, int selectedId)
{
    if (!combo)
        return;
    combo->clear();
    combo->addItem(QStringLiteral("— Select Account —"), 0);
    for (const QVariantMap& a : DatabaseManager::instance().getOpenPaymentAccounts())
        UiStyle::addAccountChoice(combo, a);
    if (selectedId > 0) {
        const int at = combo->findData(selectedId);
        if (at >= 0)
            combo->setCurrentIndex(at);
    }
}

// The supplier box: one page of suppliers in name order and the chosen one, whichever page
// it is on; typing offers those holding the text. Never a read of every supplier.
void FixedAssetWidget::rebuildSupplierCombo(QComboBox* combo, const QString& selectedId)
{
    if (!combo)
        return;
    // The picker lives as a direct child of its combo box, so later calls find it again and only
    // reload it. A second picker on the same box would handle the same typing twice.
    auto* picker = combo->findChild<PartyPicker*>(QString(), Qt::FindDirectChildrenOnly);
    if (!picker) {
        auto asRecord = [](const AssetSave::SupplierChoice& s) {
            // A choice without an id becomes an empty map, so a supplier that was not found is not
            // turned into an entry with a blank id.
            return s.id.isEmpty() ? QVariantMap()
                                  : QVariantMap{{QStringLiteral("supplier_id"), s.id}, {QStringLiteral("caption"), s.caption}};
        };
        PartyPicker::Lookup lookup;
        lookup.idKey = QStringLiteral("supplier_id");
        lookup.page = [asRecord](const QString& text, int) {
            QList<QVariantMap> page;
            for (const AssetSave::SupplierChoice& s :
                 AssetSave::findSuppliers(DatabaseManager::instance().database(), text.trimmed(), kSupplierChoiceRows))
                page.append(asRecord(s));
            return page;
        };
        lookup.one = [asRecord](const QString& id) {
            return asRecord(AssetSave::supplierChoice(DatabaseManager::instance().database(), id));
        };
        picker = new PartyPicker(
            combo, {{QStringLiteral("— Optional —"), QString()}}, lookup,
            [](const QVariantMap& s) { return s.value(QStringLiteral("caption")).toString(); },
            PartyPicker::UnknownText::Restore);
        // Has to follow the picker's construction: a QComboBox has no line edit until it is made
        // editable, and buildFormTab() creates this one as a plain box.
        combo->lineEdit()->setPlaceholderText(QStringLiteral("Find a supplier by name, id or phone…"));
    }
    // Held to the end of the method, so neither the reload nor the new choice is announced as a
    // change made by the user. Entry 0 is the optional one with an empty id; it is also the
    // fallback when selectedId cannot be found.
    const QSignalBlocker block(combo);
    picker->reload();
    const int at = selectedId.isEmpty() ? 0 : picker->entryOf(selectedId);
    combo->setCurrentIndex(at > 0 ? at : 0);
}

// Refills the form's category box and the two filter boxes after the category list has changed.
// The form's box moves to select when one is given, otherwise it keeps its choice; the filters
// ignore select, so adding a category does not change what the list or report shows.
void FixedAssetWidget::reloadCategoryCombos(const QString& select)
{
    const QStringList all = AssetBasics::allAssetCategories(DatabaseManager::instance().database());
    if (comboCategory) {
        // Chosen again by the stored word, never by what the entry shows (Bengali in Bangla).
        const QString keep = select.isEmpty() ? ComboKeys::key(comboCategory) : select;
        ComboKeys::fill(comboCategory, all);
        int at = ComboKeys::indexOf(comboCategory, keep);
        // Second try, ignoring case: MatchFixedString lets a kept "laptop" find an entry stored as
        // "Laptop". If this fails too, the box stays as the refill left it.
        if (at < 0)
            at = comboCategory->findData(keep, Qt::UserRole, Qt::MatchFixedString);
        if (at >= 0)
            comboCategory->setCurrentIndex(at);
    }
    for (QComboBox* filter : {listCategory, reportCategory}) {
        if (!filter)
            continue;
        // Entry 0 is "All Categories" with an empty key, so only a later entry is worth
        // remembering. Signals are blocked because clearing and refilling would otherwise report
        // several changes of filter; a category that is gone falls back to entry 0.
        const QString keep = filter->currentIndex() > 0 ? ComboKeys::key(filter) : QString();
        const QSignalBlocker block(filter);
        filter->clear();
        ComboKeys::add(filter, QString(), QStringLiteral("All Categories"));
        ComboKeys::addAll(filter, all);
        const int at = keep.isEmpty() ? 0 : filter->findData(keep, Qt::UserRole, Qt::MatchFixedString);
        filter->setCurrentIndex(at > 0 ? at : 0);
    }
}

void FixedAssetWidget::onAddCategory()
{
    if (!requireAssetWrite())
        return;
    bool ok = false;
    const QString typed = Dialogs::getText(this, QStringLiteral("New Category"), QStringLiteral("Category name:"),
                                           QLineEdit::Normal, QString(), &ok);
    if (!ok)
        return;
    const AssetBasics::CategoryAdd added = AssetBasics::addCategory(DatabaseManager::instance().database(), typed);
    if (!added.ok) {
        // An empty name is also refused by addCategory(); it only gets a different title and shows
        // the error without the "Could not save" prefix.
        if (typed.trimmed().isEmpty())
            Dialogs::warning(this, QStringLiteral("Validation"), added.error);
        else
            Dialogs::warning(this, QStringLiteral("Error"), QStringLiteral("Could not save the category: ") + added.error);
        return;
    }
    // Selects by the name addCategory() returned rather than the typed text, as the two may
    // differ.
    reloadCategoryCombos(added.name);
}

void FixedAssetWidget::clearForm()
{
    ensureFormTab();
    // From here the next save creates an asset instead of updating the one that was open.
    editingAssetId = 0;
    lblFormMode->setText(LanguageManager::currentText(QStringLiteral("➕ Add New Asset")));
    btnSave->setText(LanguageManager::currentText(QStringLiteral("💾 Save Asset")));
    editName->clear();
    comboCategory->setCurrentIndex(0);
    editBrand->clear();
    editModel->clear();
    editSerial->clear();
    // The empty second argument also drops any unreadable date left from an edited asset;
    // otherwise the blank form could not be saved.
    showPurchaseDate(QDate::currentDate(), QString());
    spinPrice->setValue(0);
    spinPaid->setValue(0);
    // Must come after both setValue() calls: resetting spinPaid from another amount fires its
    // handler, which sets the flag. Left set, the paid amount would no longer follow the price of
    // the next asset.
    paidTouched = false;
    updateDueLabel();
    rebuildAccountCombo(comboAccount, 0);
    // Runs after the account box is refilled, since refilling discards its choice. The payment
    // method itself is not reset, so the account follows the method still chosen.
    if (comboPayMethod)
        applyPaymentAccountMapping(comboAccount, ComboKeys::key(comboPayMethod));
    comboLocation->setCurrentIndex(0);
    rebuildSupplierCombo(comboSupplier, QString());
    editImagePath->clear();
    editNote->clear();
}

void FixedAssetWidget::onClearForm()
{
    clearForm();
}

void FixedAssetWidget::onBrowseImage()
{
    const QString path = Dialogs::getOpenFileName(this, QStringLiteral("Select Asset Image"),
                                                  QStandardPaths::writableLocation(QStandardPaths::PicturesLocation),
                                                  QStringLiteral("Images (*.png *.jpg *.jpeg *.bmp *.webp)"));
    if (path.isEmpty())
        return;
    ensureFormTab();
    editImagePath->setText(path);
}

bool FixedAssetWidget::fillFormFromAsset(int assetId)
{
    // Read before the form is touched: an id that yields no record returns false and leaves the
    // form and editingAssetId as they were.
    const QVariantMap a = AssetSave::load(DatabaseManager::instance().database(), assetId);
    if (a.isEmpty())
        return false;
    auto text = [&a](const char* key) { return a.value(QLatin1String(key)).toString(); };
    ensureFormTab();
    editingAssetId = assetId;
    lblFormMode->setText(LanguageManager::currentText(QStringLiteral("✏️ Edit Asset — %1")).arg(text("asset_code")));
    btnSave->setText(LanguageManager::currentText(QStringLiteral("💾 Update Asset")));
    editName->setText(text("asset_name"));
    // A category or location no longer offered leaves its choice as it was.
    const int category = ComboKeys::indexOf(comboCategory, text("category"));
    if (category >= 0)
        comboCategory->setCurrentIndex(category);
    editBrand->setText(text("brand"));
    editModel->setText(text("model"));
    editSerial->setText(text("serial_number"));
    const QString storedDate = text("purchase_date").trimmed();
    // Only the first ten characters are read, so "2024-03-05 14:30:00" gives 5 March 2024, while
    // "05/03/2024" does not read and is shown as stored. An empty date counts as absent and shows
    // today's.
    const QDate date = QDate::fromString(storedDate.left(10), Qt::ISODate);
    // A stored date that does not read is shown as it is, never replaced by today's
    // without the user choosing it.
    showPurchaseDate(date.isValid() ? date : QDate::currentDate(),
                     date.isValid() || storedDate.isEmpty() ? QString() : storedDate);
    const double price = a.value(QStringLiteral("purchase_price")).toDouble();
    const double initialDue = a.value(QStringLiteral("initial_due")).toDouble();
    spinPrice->setValue(price);
    // The paid amount now belongs to the stored asset, so a later price edit must not overwrite
    // it. It is worked out as price less initial_due: 1000 with 400 due gives 600. The block keeps
    // it silent, hence the call to updateDueLabel() after it.
    paidTouched = true;
    {
        const QSignalBlocker block(spinPaid);
        spinPaid->setValue(qMax(0.0, price - initialDue));
    }
    updateDueLabel();
    const int location = ComboKeys::indexOf(comboLocation, text("location"));
    if (location >= 0)
        comboLocation->setCurrentIndex(location);
    editImagePath->setText(text("image"));
    editNote->setPlainText(text("note"));
    rebuildAccountCombo(comboAccount, a.value(QStringLiteral("account_id")).toInt());
    rebuildSupplierCombo(comboSupplier, text("supplier_id"));
    return true;
}

void FixedAssetWidget::showPurchaseDate(const QDate& date, const QString& unread)
{
    // The date box has two states. With unread text it sits on its minimum date, where Qt shows
    // the special value text in place of a date, and the date argument is ignored. With an empty
    // text the special display is off and the date shows normally.
    unreadPurchaseDate = unread;
    const QSignalBlocker block(datePurchase);
    datePurchase->setSpecialValueText(unread);
    datePurchase->setDate(unread.isEmpty() ? date : datePurchase->minimumDate());
}

void FixedAssetWidget::onSaveAsset()
{
    ensureFormTab();
    if (!requireAssetWrite())
        return;
    if (!requireModuleAction(this, QStringLiteral("fixed_assets"),
                             editingAssetId < 1 ? QStringLiteral("create") : QStringLiteral("edit")))
        return;

    // While the marker is set the box really holds its minimum date, which is valid to QDate and
    // would be stored as the purchase date without this stop.
    if (!unreadPurchaseDate.isEmpty()) {
        Dialogs::warning(this, QStringLiteral("Purchase date required"),
                         QStringLiteral("The stored purchase date \"%1\" is not a date. Choose the purchase date "
                                        "before saving.")
                             .arg(unreadPurchaseDate));
        datePurchase->setFocus();
        return;
    }

    AssetSave::Input in;
    in.assetId = editingAssetId;
    in.name = editName->text();
    in.category = ComboKeys::key(comboCategory);
    in.brand = editBrand->text();
    in.model = editModel->text();
    in.serial = editSerial->text();
    const QDate date = datePurchase->date();
    // Written in the ISO form that fillFormFromAsset() reads back.
    in.purchaseDate = date.isValid() ? date.toString(QStringLiteral("yyyy-MM-dd")) : QString();
    in.price = spinPrice->value();
    in.paid = spinPaid->value();
    in.accountId = comboAccount->currentData().toInt();
    in.supplierId = comboSupplier->currentData().toString();
    in.location = ComboKeys::key(comboLocation);
    in.image = editImagePath->text();
    in.note = editNote->toPlainText();
    in.method = comboPayMethod ? ComboKeys::key(comboPayMethod) : QStringLiteral("Cash");

    const AssetSave::Outcome out = AssetSave::save(in);
    // A refused save keeps everything typed and editingAssetId, so the user can correct the field
    // that gets the focus and save again. Field::None leaves the focus alone.
    if (!out.ok) {
        Dialogs::warning(this, out.title, out.text);
        QWidget* field = nullptr;
        switch (out.focus) {
        case AssetSave::Field::Name: field = editName; break;
        case AssetSave::Field::Price: field = spinPrice; break;
        case AssetSave::Field::Paid: field = spinPaid; break;
        case AssetSave::Field::Supplier: field = comboSupplier; break;
        case AssetSave::Field::Account: field = comboAccount; break;
        case AssetSave::Field::None: break;
        }
        if (field)
            field->setFocus();
        return;
    }
    Dialogs::information(this, out.title, out.text);
    // Clearing also ends edit mode, so pressing save again cannot update the same asset a second
    // time.
    clearForm();
    refresh();
    tabs->setCurrentIndex(1);
}
