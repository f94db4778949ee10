/*
 * Shows one item's serials in a table that cannot be edited, under a line with its name, SKU and
 * stock. The constructor reads the item once for that line, builds the table and ends with reload,
 * which fills the rows from the database by m_itemId. Calling reload again refreshes the rows but
 * not the line above them.
 */
#include "pages/shared/seriallistdialog.h"

#include "data/databasemanager.h"
#include "pages/shared/stockformkit.h"
#include "ui/uistyle.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

SerialListDialog::SerialListDialog(int itemId, QWidget* parent)
    : QDialog(parent)
    , m_itemId(itemId)
{
    setWindowTitle(QStringLiteral("Serial Numbers"));
    setMinimumSize(560, 400);
    setStyleSheet(UiStyle::buttons() + UiStyle::fields());

    auto* root = new QVBoxLayout(this);
    const QVariantMap item = DatabaseManager::instance().getItem(itemId, false);
    infoLabel = new QLabel(this);
    infoLabel->setObjectName(QStringLiteral("serialItemLine"));
    infoLabel->setTextFormat(Qt::RichText);
    infoLabel->setStyleSheet(QStringLiteral("background:transparent; border:none;"));
    // The stock is formatted from the quantity, both unit names and the conversion rate. A key
    // absent from the map yields 0 or an empty text here, not an error.
    const QString stock = UiStyle::stockQty(item.value(QStringLiteral("stock")).toDouble(),
                                            item.value(QStringLiteral("unit_short")).toString(),
                                            item.value(QStringLiteral("conversion_rate")).toDouble(),
                                            item.value(QStringLiteral("secondary_unit_short")).toString());
    // The label is rich text, so each stored value is escaped. The three values go in with a
    // single arg call, which keeps a "%2" inside a name from being replaced by the SKU.
    infoLabel->setText(QStringLiteral("<b>%1</b>  \u00B7  SKU: %2  \u00B7  Stock: %3")
                           .arg(item.value(QStringLiteral("name")).toString().toHtmlEscaped(),
                                item.value(QStringLiteral("sku")).toString().toHtmlEscaped(), stock.toHtmlEscaped()));
    root->addWidget(infoLabel);

    table = new QTableWidget(0, 4, this);
    table->setObjectName(QStringLiteral("serialTable"));
    table->setHorizontalHeaderLabels({QStringLiteral("Serial"), QStringLiteral("Status"),
                                      QStringLiteral("Purchase Date"), QStringLiteral("Ref / Note")});
    table->horizontalHeader()->setStretchLastSection(true);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->setVisible(false);
    table->setAlternatingRowColors(true);
    root->addWidget(table, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    QPushButton* close = StockFormKit::secondaryButton(QStringLiteral("Close"));
    // There is nothing to cancel, so closing by this button counts as accepted.
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(close);
    // Joining the root layout makes the dialog the parent of the Close button, which was created
    // without naming one.
    root->addLayout(buttons);

    // Must come after the table exists, since reload writes straight into it.
    reload();
}

void SerialListDialog::reload()
{
    const QList<QVariantMap> serials = DatabaseManager::instance().getItemSerials(m_itemId);
    // Dropping all rows deletes their cells, so a repeated reload does not list a serial twice.
    table->setRowCount(0);
    for (const QVariantMap& s : serials) {
        const int row = table->rowCount();
        table->insertRow(row);
        const QString status = s.value(QStringLiteral("status")).toString();
        // The table takes ownership of each cell item passed to setItem.
        table->setItem(row, 0, new QTableWidgetItem(s.value(QStringLiteral("serial_no")).toString()));
        auto* statusItem = new QTableWidgetItem(status);
        // Orange is the fallback for a status other than the two tested below, an empty one
        // included; the comparison is exact, so "sold" in lower case stays orange too.
        QString color = QStringLiteral("#fd7e14");
        if (status == QLatin1String("In Stock"))
            color = QStringLiteral("#28a745");
        else if (status == QLatin1String("Sold"))
            color = QStringLiteral("#6c757d");
        statusItem->setForeground(QColor(color));
        table->setItem(row, 1, statusItem);
        table->setItem(row, 2, new QTableWidgetItem(s.value(QStringLiteral("purchase_date")).toString()));
        table->setItem(row, 3, new QTableWidgetItem(s.value(QStringLiteral("ref_note")).toString()));
    }
}
