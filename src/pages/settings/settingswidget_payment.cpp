// The "Payment" panel: which standard methods the counters offer and the account each one
// posts to by default, kept per branch.

#include "pages/settings/settingswidget.h"

#include "data/databasemanager.h"
#include "pages/settings/settingslayoutkit.h"
#include "ui/uistyle.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

using namespace SettingsKit;

namespace {

// Shows one row for each standard payment method, with an on/off switch and an account chooser,
// and stores what the user changed. The rows live in two maps keyed by the method name, which the
// other methods walk or look up. Two sets remember which switches and choosers the user touched.
// Loading refills the choosers, shows the stored values and empties these sets; saving writes just
// the touched entries and empties them again. The panel must be built before loading or saving has
// any effect.
const QString kNoPaymentAccount = QStringLiteral("— Select Account —");

// Called once while a row is built, because no toggle signal has been connected by then, and
// afterwards on each toggle.
void setPaymentSwitchCaption(QCheckBox* check)
{
    check->setText(check->isChecked() ? QStringLiteral("Enabled") : QStringLiteral("Disabled"));
}

} // namespace

QWidget* SettingsWidget::buildPaymentPanel()
{
    QVBoxLayout* root = nullptr;
    QWidget* page = makePanel(&root);

    QVBoxLayout* content = nullptr;
    QFrame* card = SettingsKit::makeSection(&content, QStringLiteral("💳"), QStringLiteral("Payment Method → Account Mapping"),
                               QStringLiteral("Choose a default account for each payment method"),
                               QStringLiteral("#16a34a"));
    content->addWidget(noteLabel(QStringLiteral(
        "Map each payment method to a default account. When you pick a method on Sales, POS, Purchase and other "
        "screens, the matching account is selected automatically.")));

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(10);
    // One method a row: two rows side by side were wider than the card at 1280 x 720 and hid
    // the right-hand choosers behind a sideways scrollbar.
    grid->setColumnStretch(0, 1);
    DatabaseManager& data = DatabaseManager::instance();
    const QStringList methods = DatabaseManager::standardPaymentMethods();
    for (int i = 0; i < methods.size(); ++i) {
        const QString& method = methods.at(i);
        auto* row = new QFrame;
        row->setObjectName(QStringLiteral("payRow"));
        row->setStyleSheet(QStringLiteral("QFrame#payRow { background:#f8fafc; border:1px solid #e9eef5; "
                                          "border-left:3px solid #16a34a; border-radius:8px; }"));
        auto* lay = new QHBoxLayout(row);
        lay->setContentsMargins(12, 6, 10, 6);
        lay->setSpacing(10);

        auto* check = new QCheckBox;
        // With the database closed the switch starts off and the query is not made.
        // loadPaymentMappings sets the stored state once the database is open.
        check->setChecked(data.isOpen() && data.isPaymentMethodEnabled(method));
        setPaymentSwitchCaption(check);
        check->setToolTip(QStringLiteral("Enable or hide %1 throughout the app").arg(method));
        lay->addWidget(check);

        auto* name = new QLabel(method);
        name->setTextFormat(Qt::PlainText);
        name->setFixedWidth(92);
        name->setStyleSheet(QStringLiteral(
            "font-size:12.5px; font-weight:bold; color:#0f172a; background:transparent; border:none;"));
        lay->addWidget(name);

        auto* combo = new QComboBox;
        combo->setMinimumWidth(160);
        combo->setMaximumWidth(360);
        // The data value 0 stands for "no account"; rebuildPaymentAccountCombos and
        // loadPaymentMappings rely on it. The real accounts are added later by
        // rebuildPaymentAccountCombos.
        combo->addItem(kNoPaymentAccount, 0);
        combo->setEnabled(check->isChecked());
        lay->addWidget(combo, 1);
        lay->addStretch();

        // Both maps get the same key, so a chooser's switch can be found by method name. They hold
        // plain pointers; the widgets belong to the row.
        m_payMethodEnabledChecks.insert(method, check);
        m_payAccountCombos.insert(method, combo);
        // `toggled` also fires when code changes the switch, so the caption and the chooser stay
        // in step during loading as well.
        connect(check, &QCheckBox::toggled, this, [check, combo](bool on) {
            setPaymentSwitchCaption(check);
            combo->setEnabled(on);
        });
        // `clicked` and `activated` come from the user only: loading never marks a method.
        connect(check, &QCheckBox::clicked, this, [this, method] { m_paySwitchTouched.insert(method); });
        // The name is captured by value. `method` refers into a list local to this function, so a
        // captured reference would dangle once the panel is built.
        connect(combo, &QComboBox::activated, this, [this, method] { m_payAccountTouched.insert(method); });
        grid->addWidget(row, i, 0);
    }
    content->addLayout(grid);
    content->addWidget(noteLabel(QStringLiteral(
        "Open accounts from the Accounts module are listed here. Click Save Settings to store your mapping.")));
    root->addWidget(card);
    root->addStretch();
    return page;
}

// Refills every chooser from the accounts open now while keeping its selection by account id. The
// list is fetched once for all rows; with the database closed it is empty and the choosers hold
// just the placeholder.
void SettingsWidget::rebuildPaymentAccountCombos()
{
    DatabaseManager& data = DatabaseManager::instance();
    const QList<QVariantMap> accounts = data.isOpen() ? data.getOpenAccounts() : QList<QVariantMap>();
    for (QComboBox* combo : std::as_const(m_payAccountCombos)) {
        if (!combo)
            continue;
        // Must be read before clear(), which drops the selection.
        const int current = combo->currentData().toInt();
        // Clearing and refilling would otherwise emit index changes that look like new selections
        // to listeners.
        const QSignalBlocker block(combo);
        combo->clear();
        combo->addItem(kNoPaymentAccount, 0);
        for (const QVariantMap& account : accounts) {
            // An unknown balance must not be printed, since the missing number would read as 0.00;
            // such accounts get their entry from the shared helper.
            if (!account.value(QStringLiteral("balance_known")).toBool()) {
                UiStyle::addAccountChoice(combo, account);
                continue;
            }
            // An account "Cash" with 1250.5 reads "Cash  (BDT 1250.50)". Both values go into one
            // arg() call, so a "%2" inside an account name is left as it is.
            combo->addItem(QStringLiteral("%1  (BDT %2)")
                               .arg(account.value(QStringLiteral("name")).toString(),
                                    QString::number(account.value(QStringLiteral("balance")).toDouble(), 'f', 2)),
                           account.value(QStringLiteral("id")).toInt());
        }
        // With accounts 3 and 7 listed, a selected 7 is found at index 2, after the placeholder
        // and account 3. If 7 is no longer listed, the lookup gives -1 and the placeholder is
        // selected.
        const int index = combo->findData(current);
        combo->setCurrentIndex(index >= 0 ? index : 0);
    }
}

void SettingsWidget::loadPaymentMappings()
{
    DatabaseManager& data = DatabaseManager::instance();
    if (!data.isOpen() || m_payAccountCombos.isEmpty())
        return;
    // The choosers need their entries first, as the mapped account is looked up among them below.
    rebuildPaymentAccountCombos();
    // From here on the controls count as untouched, so a save straight after loading writes
    // nothing.
    m_paySwitchTouched.clear();
    m_payAccountTouched.clear();
    for (auto it = m_payAccountCombos.cbegin(); it != m_payAccountCombos.cend(); ++it) {
        QComboBox* combo = it.value();
        if (!combo)
            continue;
        if (QCheckBox* check = m_payMethodEnabledChecks.value(it.key())) {
            check->setChecked(data.isPaymentMethodEnabled(it.key()));
            // Set directly, because setChecked emits no `toggled` when the switch already had this
            // state.
            combo->setEnabled(check->isChecked());
        }
        const int mapped = data.mappedAccountForPayment(it.key());
        // Ids of 0 or less mean no mapping and skip the search, which would otherwise match the
        // placeholder through its data value 0.
        const int index = mapped > 0 ? combo->findData(mapped) : -1;
        if (index >= 0) {
            const QSignalBlocker block(combo);
            combo->setCurrentIndex(index);
        }
    }
    // Loading turns choosers on with their switches: the branch's write rights come last.
    applyPaymentEditRights();
}

// Only the switches and choosers the user changed since the last load are written: a
// chooser showing "— Select Account —" because its stored account is not listed right now
// (closed, or the list could not be read) must not wipe that mapping.
void SettingsWidget::savePaymentMappings()
{
    DatabaseManager& data = DatabaseManager::instance();
    for (auto it = m_payAccountCombos.cbegin(); it != m_payAccountCombos.cend(); ++it) {
        const QString& method = it.key();
        QComboBox* combo = it.value();
        if (!combo)
            continue;
        // A user who picks the placeholder also marks the method, and 0 is then passed on as the
        // account.
        if (m_payAccountTouched.contains(method))
            data.setMappedAccountForPayment(method, combo->currentData().toInt());
        QCheckBox* check = m_payMethodEnabledChecks.value(method);
        // The switch has its own mark, so changing an account does not rewrite the method's on/off
        // state, and the reverse.
        if (check && m_paySwitchTouched.contains(method))
            data.setPaymentMethodEnabled(method, check->isChecked());
    }
    // The stored values now match what was touched, so a second save without new edits writes
    // nothing.
    m_paySwitchTouched.clear();
    m_payAccountTouched.clear();
}
