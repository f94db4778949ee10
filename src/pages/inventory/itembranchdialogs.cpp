/*
 * Lets the user decide which branches carry a product, from either side: one dialog takes a
 * product and shows a card per branch, the other takes a branch and lists the products it does not
 * have yet. Both build their widgets around a dialog on the stack, run it modally and write
 * through DatabaseManager. The first keeps every edit in its widgets and writes after Save; the
 * second writes at each press of its assign button while it stays open. Both return whether at
 * least one write succeeded, so a caller can tell a cancelled or refused session from one that
 * wrote something.
 */
#include "pages/inventory/itembranchdialogs.h"

#include "data/databasemanager.h"
#include "ui/dialogs.h"
#include "ui/uistyle.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QSqlQuery>
#include <QStyle>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Theme-dependent colours the dialog needs beyond UiStyle::Colors. They are filled by position in
// roles(), so a new or moved member must be matched in both of its lists.
struct Roles
{
    QString accent, accentBg, okFg, okBg, warnFg, warnBg, hint;
};

// Picks the set for the theme in force at the call. The dialog calls it once while being built, so
// a theme change while it is open does not reach these colours.
Roles roles()
{
    if (UiStyle::isDark())
        return {"#3b82f6", "#14264a", "#4ade80", "#12301f", "#fbbf24", "#3a2a0a", "#bfdbfe"};
    return {"#2563eb", "#eff6ff", "#15803d", "#dcfce7", "#b45309", "#fef3c7", "#1e40af"};
}

// Builds the one style sheet of the product's dialog; its rules find their widgets by object name,
// so renaming a widget drops its styling. The first arg() call fills %1 to %9 in one pass and the
// second fills the lowest markers left, %10 to %13. A new colour therefore goes at the end of the
// second call with the next number: after %13 = primaryHover comes %14.
QString dialogStyle(const Roles& r, const UiStyle::Colors& c)
{
    return QStringLiteral(
               "QDialog{background:%1;}"
               "#brHeader{background:qlineargradient(x1:0,y1:0,x2:1,y2:0,stop:0 #1e3a8a,stop:1 #2563eb);}"
               "#brTitle{color:white;font-size:20px;font-weight:700;}"
               "#brChip{color:white;background:rgba(255,255,255,0.18);border-radius:9px;padding:2px 10px;"
               "font-size:11px;font-weight:600;}"
               "#brHint{background:%2;border:1px solid %3;border-radius:10px;padding:10px 14px;color:%4;font-size:12px;}"
               "QScrollArea,#brList{border:none;background:transparent;}"
               "#brCard{background:%5;border:1px solid %6;border-radius:14px;}"
               "#brCard[on=\"true\"]{border:2px solid %3;}"
               "#brName{font-size:15px;font-weight:700;color:%7;}"
               "#brCap{font-size:11px;font-weight:600;color:%8;}"
               "#brMain{color:%3;background:%2;border-radius:8px;padding:1px 8px;font-size:10px;font-weight:700;}"
               "#brWarn{color:%9;background:%10;border-radius:8px;padding:6px 10px;font-size:11px;}"
               "#brNote{color:%8;font-size:11px;}"
               "#brToggle{border-radius:15px;padding:6px 16px;font-weight:700;font-size:12px;border:1.5px solid %6;"
               "background:%11;color:%8;}"
               "#brToggle:checked{background:%3;border-color:%3;color:white;}"
               "#brToggle:disabled{background:%10;border-color:%10;color:%9;}"
               "QDoubleSpinBox{border:1px solid %6;border-radius:8px;padding:6px 8px;background:%11;color:%7;"
               "font-size:13px;min-width:110px;}"
               "QDoubleSpinBox:disabled{background:%12;color:%8;}"
               "#brGhost{border:1px solid %6;border-radius:8px;padding:7px 14px;background:%5;color:%7;font-weight:600;}"
               "#brGhost:hover{border-color:%3;color:%3;}"
               "#brSave{border:none;border-radius:8px;padding:8px 26px;background:%3;color:white;font-weight:700;}"
               "#brSave:hover{background:%13;}"
               "#brCount{color:%8;font-size:12px;font-weight:600;}")
        .arg(c.bg, r.accentBg, r.accent, r.hint, c.surface, c.border, c.text, c.textMuted, r.warnFg)
        .arg(r.warnBg, c.inputBg, c.inputDisabled, c.primaryHover);
}

// The object name is what ties the label to its rule in dialogStyle().
QLabel* plainLabel(const QString& text, const char* objectName, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Names come from data: they are shown as written, never as markup.
    label->setTextFormat(Qt::PlainText);
    label->setObjectName(QLatin1String(objectName));
    return label;
}

// The range is set before the value because a spin box clamps what it is given: with Qt's default
// maximum of 99.99, a price of 250 would be shown, and later saved, as 99.99. Negative prices
// cannot be entered.
QDoubleSpinBox* priceField(double value, QWidget* parent)
{
    auto* box = new QDoubleSpinBox(parent);
    box->setRange(0, 1e12);
    box->setDecimals(2);
    box->setButtonSymbols(QAbstractSpinBox::NoButtons);
    UiStyle::applyMoneySpin(box);
    box->setValue(value);
    return box;
}

} // namespace

// Edits one product's branches and their prices. It returns false without a dialog when the
// product is not found, and false when the user cancels or every write is refused.
bool showItemBranchDialog(QWidget* parent, int itemId)
{
    DatabaseManager& db = DatabaseManager::instance();
    const QVariantMap item = db.getItem(itemId, true);
    if (item.isEmpty())
        return false;
    // This list is read once and walked again after the dialog closes; its order is what links a
    // branch to its widgets.
    const QList<QVariantMap> branches = db.getItemBranchAssignments(itemId);
    const Roles r = roles();

    QDialog dlg(parent);
    dlg.setWindowTitle(QObject::tr("Product branches"));
    dlg.setModal(true);
    dlg.resize(820, 640);
    dlg.setMinimumSize(700, 460);
    dlg.setStyleSheet(dialogStyle(r, UiStyle::colors()));
    auto* root = new QVBoxLayout(&dlg);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto* header = new QFrame(&dlg);
    header->setObjectName(QStringLiteral("brHeader"));
    auto* hl = new QVBoxLayout(header);
    hl->setContentsMargins(24, 18, 24, 16);
    hl->setSpacing(6);
    hl->addWidget(plainLabel(item.value(QStringLiteral("name")).toString(), "brTitle", header));
    auto* chips = new QHBoxLayout;
    chips->setSpacing(8);
    const QString sku = item.value(QStringLiteral("sku")).toString();
    if (!sku.isEmpty())
        chips->addWidget(plainLabel(QObject::tr("SKU  %1").arg(sku), "brChip", header));
    chips->addWidget(plainLabel(QObject::tr("Global product"), "brChip", header));
    chips->addStretch();
    hl->addLayout(chips);
    root->addWidget(header, 0);

    auto* body = new QVBoxLayout;
    body->setContentsMargins(22, 16, 22, 14);
    body->setSpacing(12);
    auto* hint = plainLabel(
        QObject::tr("Switch a branch ON to let it sell this product. Each branch keeps its own stock and prices. "
                    "Switching a branch OFF hides the product there (past sales and purchases are kept) - this is "
                    "only possible while that branch's stock is 0."),
        "brHint", &dlg);
    hint->setWordWrap(true);
    body->addWidget(hint);
    auto* scroll = new QScrollArea(&dlg);
    scroll->setWidgetResizable(true);
    auto* list = new QWidget(scroll);
    list->setObjectName(QStringLiteral("brList"));
    auto* ll = new QVBoxLayout(list);
    ll->setContentsMargins(0, 0, 4, 0);
    ll->setSpacing(10);

    // Parallel lists: the loop below adds one entry per branch to each, so index i in toggles, pp,
    // sp and wp belongs to branches.at(i). Skipping a branch in that loop would shift the later
    // ones and save prices to the wrong branch.
    QList<QPushButton*> toggles;
    QList<QDoubleSpinBox*> pp, sp, wp;
    QList<bool> locked;
    auto* count = plainLabel(QString(), "brCount", &dlg);
    // Counts from the toggles themselves, so there is no separate tally to keep in step. It takes
    // locals by reference, which works because the dialog runs inside this function.
    auto updateCount = [&] {
        int on = 0;
        for (QPushButton* t : std::as_const(toggles))
            on += t->isChecked() ? 1 : 0;
        count->setText(QObject::tr("%1 of %2 branches selected").arg(on).arg(toggles.size()));
    };

    for (const QVariantMap& b : branches) {
        const bool was = b.value(QStringLiteral("assigned")).toInt() != 0;
        const double qty = b.value(QStringLiteral("qty")).toDouble();
        // Stock is a double, so a remainder of up to 1e-7 left by arithmetic counts as zero. The
        // absolute value makes negative stock, such as -2, count as stock too.
        const bool hasStock = std::fabs(qty) > 1e-7;
        // Only a branch that already has the product can be locked; an unassigned one can still be
        // switched on whatever its quantity.
        const bool isLocked = was && hasStock;
        locked << isLocked;

        auto* card = new QFrame(list);
        card->setObjectName(QStringLiteral("brCard"));
        auto* cl = new QVBoxLayout(card);
        cl->setContentsMargins(16, 14, 16, 14);
        cl->setSpacing(10);
        auto* top = new QHBoxLayout;
        top->setSpacing(10);
        top->addWidget(plainLabel(b.value(QStringLiteral("name")).toString(), "brName", card));
        if (b.value(QStringLiteral("is_main")).toInt() == 1)
            top->addWidget(plainLabel(QObject::tr("MAIN"), "brMain", card));
        top->addStretch();
        auto* stock = plainLabel(QObject::tr("Stock  %1").arg(UiStyle::qty(qty)), "brStock", card);
        const UiStyle::Colors c = UiStyle::colors();
        // The colours depend on this card's quantity, so the chip has its own style sheet instead
        // of a rule in the shared one.
        stock->setStyleSheet(QStringLiteral("border-radius:9px;padding:3px 12px;font-size:12px;font-weight:700;"
                                            "background:%1;color:%2;")
                                 .arg(hasStock ? r.okBg : c.inputDisabled, hasStock ? r.okFg : c.textMuted));
        top->addWidget(stock);
        auto* toggle = new QPushButton(card);
        toggle->setObjectName(QStringLiteral("brToggle"));
        toggle->setCheckable(true);
        toggle->setChecked(was);
        toggle->setCursor(Qt::PointingHandCursor);
        toggle->setMinimumWidth(130);
        top->addWidget(toggle);
        toggles << toggle;
        cl->addLayout(top);

        auto* prices = new QHBoxLayout;
        prices->setSpacing(14);
        // Adds one captioned price field, starting from the branch's own price or, where that is
        // null, from the product's. With a product price of 120, a null branch price shows 120 but
        // a branch price of 0 stays 0. The field's value is what Save sends, so a price taken from
        // the product is sent as the branch's own.
        auto addPrice = [&](const QString& caption, const char* key, QList<QDoubleSpinBox*>& into) {
            auto* col = new QVBoxLayout;
            col->setSpacing(4);
            col->addWidget(plainLabel(caption, "brCap", card));
            const QVariant branchValue = b.value(QLatin1String(key));
            const double v = branchValue.isNull() ? item.value(QLatin1String(key)).toDouble() : branchValue.toDouble();
            auto* field = priceField(v, card);
            col->addWidget(field);
            prices->addLayout(col, 1);
            into << field;
        };
        addPrice(QObject::tr("PURCHASE PRICE"), "purchase_price", pp);
        addPrice(QObject::tr("SALE PRICE"), "sale_price", sp);
        addPrice(QObject::tr("WHOLESALE PRICE"), "wholesale_price", wp);
        cl->addLayout(prices);

        auto* warn = plainLabel(QObject::tr("This branch still has stock. Transfer it out or adjust it to 0 before "
                                            "removing the product from this branch."),
                                "brWarn", card);
        warn->setWordWrap(true);
        warn->setVisible(isLocked);
        cl->addWidget(warn);
        auto* note = plainLabel(QObject::tr("This branch will no longer list or sell the product after you press Save."),
                                "brNote", card);
        note->setWordWrap(true);
        note->setVisible(false);
        cl->addWidget(note);
        // Disabling the toggle stops clicks, and it is also the mark by which the Select all and
        // Clear buttons pass this card over.
        if (isLocked) {
            toggle->setEnabled(false);
            toggle->setToolTip(QObject::tr("Stock is not zero - cannot remove from this branch"));
        }
        // last() is this card's field only because the three addPrice calls above have just run.
        // The pointers are copied into refresh, which runs long after this turn of the loop has
        // ended.
        QDoubleSpinBox* fields[] = {pp.last(), sp.last(), wp.last()};
        // Brings the card in line with its toggle: the caption, whether prices can be edited, the
        // border and the removal note. The note shows only for a branch that had the product when
        // the dialog opened and is now off, since switching off one that never had it removes
        // nothing.
        auto refresh = [toggle, card, note, was, fields] {
            const bool on = toggle->isChecked();
            toggle->setText(on ? QObject::tr("\u2713  Available") : QObject::tr("Not in branch"));
            for (QDoubleSpinBox* f : fields)
                f->setEnabled(on);
            // The style sheet selects on this property, but Qt does not re-evaluate such rules
            // when a property changes. Unpolishing and polishing again makes the border follow the
            // toggle.
            card->setProperty("on", on);
            card->style()->unpolish(card);
            card->style()->polish(card);
            note->setVisible(!on && was);
        };
        // Sets the starting look by hand, because the toggle got its state before the signal was
        // connected.
        refresh();
        QObject::connect(toggle, &QPushButton::toggled, card, [refresh, &updateCount] {
            refresh();
            updateCount();
        });
        ll->addWidget(card);
    }
    // Takes up the spare height so that a few cards stay at the top instead of spreading out.
    ll->addStretch();
    scroll->setWidget(list);
    body->addWidget(scroll, 1);

    auto* footer = new QHBoxLayout;
    footer->setSpacing(10);
    footer->addWidget(count);
    footer->addStretch();
    // Each call adds its button to the end of the footer, so the order of the calls is the order
    // on screen.
    auto ghost = [&](const QString& text) {
        auto* b = new QPushButton(text, &dlg);
        b->setObjectName(QStringLiteral("brGhost"));
        footer->addWidget(b);
        return b;
    };
    QPushButton* all = ghost(QObject::tr("Select all"));
    QPushButton* none = ghost(QObject::tr("Clear"));
    footer->addSpacing(12);
    QPushButton* cancel = ghost(QObject::tr("Cancel"));
    auto* save = new QPushButton(QObject::tr("Save changes"), &dlg);
    save->setObjectName(QStringLiteral("brSave"));
    save->setDefault(true);
    footer->addWidget(save);
    body->addLayout(footer);
    root->addLayout(body, 1);

    // The isEnabled() test is needed because setChecked() works on a disabled button as well. Each
    // toggle that changes emits toggled, which updates its card and the count.
    QObject::connect(all, &QPushButton::clicked, &dlg, [&toggles] {
        for (QPushButton* t : std::as_const(toggles))
            if (t->isEnabled())
                t->setChecked(true);
    });
    // Without the same test, a locked branch would be switched off here and Save would then try to
    // remove the product from it.
    QObject::connect(none, &QPushButton::clicked, &dlg, [&toggles] {
        for (QPushButton* t : std::as_const(toggles))
            if (t->isEnabled())
                t->setChecked(false);
    });
    QObject::connect(cancel, &QPushButton::clicked, &dlg, &QDialog::reject);
    QObject::connect(save, &QPushButton::clicked, &dlg, &QDialog::accept);
    // Gives the label its first text; after this only a change of a toggle updates it.
    updateCount();

    // Cancel and closing the window both end here, before anything has been written.
    if (Dialogs::exec(&dlg) != QDialog::Accepted)
        return false;

    QStringList problems;
    // Counts writes that succeeded, not differences: a branch left on with the same prices is
    // written again and counted.
    int done = 0;
    // Branches are handled one by one, and a refusal does not stop the rest. With three branches
    // on and the second refused, done is 2 and problems holds one line.
    for (int i = 0; i < branches.size(); ++i) {
        const QVariantMap& b = branches.at(i);
        const int bid = b.value(QStringLiteral("branch_id")).toInt();
        const bool was = b.value(QStringLiteral("assigned")).toInt() != 0;
        const QString name = b.value(QStringLiteral("name")).toString();
        if (toggles.at(i)->isChecked()) {
            // A branch that was already on is sent too, since its prices may have been edited.
            const QVariantMap prices{{QStringLiteral("purchase_price"), pp.at(i)->value()},
                                     {QStringLiteral("sale_price"), sp.at(i)->value()},
                                     {QStringLiteral("wholesale_price"), wp.at(i)->value()}};
            if (db.assignItemToBranch(itemId, bid, prices, 0, true))
                ++done;
            else
                problems << QObject::tr("%1: %2").arg(name, QObject::tr("The product could not be made available "
                                                                       "in this branch."));
        } else if (was) {
            // Reached only by a branch that was on and is now off; one that was off at both ends
            // needs no write. The reason for a refusal comes from the database call and is shown
            // to the user as it is.
            QString error;
            if (db.unassignItemFromBranch(itemId, bid, &error))
                ++done;
            else
                problems << QObject::tr("%1: %2").arg(name, error);
        }
    }
    // Refusals are gathered into one message, a line per branch, shown over the parent because the
    // dialog has already closed.
    if (!problems.isEmpty())
        Dialogs::warning(parent, QObject::tr("Branches"), problems.join(QLatin1Char('\n')));
    return done > 0;
}

// Assigns many products to one branch in as many rounds as the user likes. Each round is written
// at once, so closing the dialog undoes nothing. With fewer than two branches there is no choice
// to make, and it returns false without opening.
bool showAssignProductsDialog(QWidget* parent)
{
    DatabaseManager& db = DatabaseManager::instance();
    const QList<QVariantMap> branches = db.getBranches(true);
    if (branches.size() < 2)
        return false;

    QDialog dlg(parent);
    dlg.setWindowTitle(QObject::tr("Assign products to a branch"));
    dlg.setMinimumSize(560, 520);
    auto* layout = new QVBoxLayout(&dlg);
    layout->addWidget(new QLabel(QObject::tr("Branch"), &dlg));
    auto* combo = new QComboBox(&dlg);
    combo->setObjectName(QStringLiteral("assignBranch"));
    layout->addWidget(combo);
    auto* search = new QLineEdit(&dlg);
    search->setObjectName(QStringLiteral("assignSearch"));
    search->setPlaceholderText(QObject::tr("Search product by name or SKU"));
    layout->addWidget(search);
    auto* list = new QListWidget(&dlg);
    list->setObjectName(QStringLiteral("assignList"));
    layout->addWidget(list, 1);
    auto* count = new QLabel(&dlg);
    count->setObjectName(QStringLiteral("assignCount"));
    layout->addWidget(count);
    auto* box = new QDialogButtonBox(&dlg);
    // The box's accepted signal is left unconnected, so this button does its work through clicked
    // and the dialog stays open for another round. Close arrives as rejected.
    QPushButton* assign = box->addButton(QObject::tr("Assign selected"), QDialogButtonBox::AcceptRole);
    assign->setObjectName(QStringLiteral("assignSelected"));
    box->addButton(QDialogButtonBox::Close);
    layout->addWidget(box);

    // The id travels as item data, so the branch is looked up by id and never by its name. Filling
    // the box and choosing the current branch come before the signals are connected; otherwise
    // they would already trigger reloads.
    for (const QVariantMap& b : branches)
        combo->addItem(b.value(QStringLiteral("name")).toString(), b.value(QStringLiteral("id")).toInt());
    // findData() gives -1 when the current branch is not among those listed, and the box then
    // stays on its first entry.
    const int current = combo->findData(db.currentBranchId());
    if (current >= 0)
        combo->setCurrentIndex(current);

    bool changed = false;
    // Rebuilds the list for the chosen branch and search text: it collects the product ids the
    // branch already has, then lists the matching products that are not among them. If the branch
    // has 3 and 7 and the search finds 3, 5, 7 and 9, the list shows 5 and 9. Clearing deletes the
    // old entries, so ticks do not carry over to another branch or search.
    auto reload = [&] {
        list->clear();
        const int branchId = combo->currentData().toInt();
        QSet<int> assigned;
        QSqlQuery q(db.database());
        q.prepare(QStringLiteral("SELECT item_id FROM item_branches WHERE branch_id=?"));
        q.addBindValue(branchId);
        if (q.exec()) {
            while (q.next())
                assigned.insert(q.value(0).toInt());
        }
        const QList<QVariantMap> items =
            db.getAllItems(search->text().trimmed(), 0, 0, false, QString(), 0, -1, -1, 500, true);
        for (const QVariantMap& it : items) {
            const int id = it.value(QStringLiteral("id")).toInt();
            if (assigned.contains(id))
                continue;
            // Giving the list as parent appends the entry and hands over its ownership. Both texts
            // go into one arg() call, so a product name that happens to contain %2 is left as
            // written.
            auto* entry = new QListWidgetItem(QStringLiteral("%1   [%2]").arg(it.value(QStringLiteral("name")).toString(),
                                                                              it.value(QStringLiteral("sku")).toString()),
                                              list);
            entry->setFlags(entry->flags() | Qt::ItemIsUserCheckable);
            // An entry shows a check box only once it has a check state, so the unticked state has
            // to be set explicitly.
            entry->setCheckState(Qt::Unchecked);
            entry->setData(Qt::UserRole, id);
        }
        count->setText(QObject::tr("%1 product(s) not yet assigned to this branch").arg(list->count()));
    };

    QObject::connect(box, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    QObject::connect(combo, &QComboBox::currentIndexChanged, &dlg, [&reload] { reload(); });
    QObject::connect(search, &QLineEdit::textChanged, &dlg, [&reload] { reload(); });
    QObject::connect(assign, &QPushButton::clicked, &dlg, [&] {
        // Read at the click; it matches the entries on show because a change of branch reloads the
        // list.
        const int branchId = combo->currentData().toInt();
        int done = 0;
        QStringList refused;
        for (int i = 0; i < list->count(); ++i) {
            QListWidgetItem* entry = list->item(i);
            if (entry->checkState() != Qt::Checked)
                continue;
            // The price map is empty here, whereas the product's own dialog passes three prices.
            if (db.assignItemToBranch(entry->data(Qt::UserRole).toInt(), branchId, QVariantMap(), 0, true))
                ++done;
            else
                refused << entry->text();
        }
        // Set but never reset, so a later round in which everything is refused does not hide an
        // earlier success.
        if (done > 0)
            changed = true;
        QString text = QObject::tr("%1 product(s) assigned.").arg(done);
        if (!refused.isEmpty())
            text += QStringLiteral("\n\n")
                + QObject::tr("%1 product(s) could not be assigned to this branch:").arg(refused.size())
                + QLatin1Char('\n') + refused.join(QLatin1Char('\n'));
        Dialogs::information(&dlg, QObject::tr("Assign products"), text);
        // Products just assigned drop out of the list, while refused ones come back unticked.
        reload();
    });

    // The first fill has to be asked for, since the connections react only to later changes.
    reload();
    // The dialog's result is not needed: what happened is already in changed.
    Dialogs::exec(&dlg);
    return changed;
}
