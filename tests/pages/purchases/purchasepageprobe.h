#pragma once

// What the purchase page tests share: children by object name, the form's product search
// as a scanner uses it, the serial dialog answered with given serials, and items with a
// SKU of the test's choosing.

#include "../../data/purchasefixture.h"
#include "pages/shared/serialentrydialog.h"

#include <QDialog>
#include <QLineEdit>
#include <QtTest>

#include <functional>

namespace PurchasePageProbe {

template <class T>
T* named(const QWidget& page, const char* name)
{
    return page.findChild<T*>(QLatin1String(name));
}

// Types a search into the purchase form and presses Return at once, as a scanner does.
inline void scan(const QWidget& page, const QString& text)
{
    auto* search = named<QLineEdit>(page, "purchaseItemSearch");
    search->setText(text);
    QTest::keyClick(search, Qt::Key_Return);
}

// Fills the serial dialog's rows (adding rows as needed) and presses OK.
inline std::function<int(QDialog*)> typeSerials(const QStringList& serials)
{
    return [serials](QDialog* d) {
        auto* dialog = qobject_cast<SerialEntryDialog*>(d);
        if (!dialog)
            return int(QDialog::Rejected);
        while (dialog->rowEdits().size() < serials.size())
            dialog->onAddRow();
        for (int i = 0; i < serials.size(); ++i)
            dialog->rowEdits().at(i)->setText(serials.at(i));
        dialog->onOk();
        return dialog->result();
    };
}

inline int itemWithSku(const QString& name, const QString& sku, double cost, bool serial = false)
{
    const int id = PurchaseFixture::newItem(name, cost, serial);
    PurchaseFixture::exec(QStringLiteral("UPDATE items SET sku=? WHERE id=?"), {sku, id});
    return id;
}

} // namespace PurchasePageProbe
