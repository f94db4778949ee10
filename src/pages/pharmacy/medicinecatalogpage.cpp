#include "pages/pharmacy/medicinecatalogpage.h"

#include "pharmacy/pharmacycatalogimport.h"
#include "pharmacy/pharmacyservice.h"
#include "ui/dialogs.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace Pharmacy {

namespace {

constexpr int kCatalogPageSize = 50;

QTableWidgetItem* catalogCell(const QString& text)
{
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
}

} // namespace

MedicineCatalogPage::MedicineCatalogPage(QWidget* parent)
    : QWidget(parent)
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(10, 10, 10, 10);
    root->setSpacing(8);
    auto* intro = new QLabel(tr("Search the medicine catalog and add selected items to your inventory. Store price "
                                "and opening stock can be set after import from the medicine form."),
                             this);
    intro->setWordWrap(true);
    intro->setStyleSheet(QStringLiteral("color:#475569; font-size:12px;"));
    root->addWidget(intro);

    auto* bar = new QHBoxLayout;
    m_query = new QLineEdit(this);
    m_query->setPlaceholderText(tr("Search brand, generic, strength…"));
    bar->addWidget(m_query, 1);
    m_useFor = new QComboBox(this);
    m_useFor->addItem(tr("All"), QString());
    m_useFor->addItem(tr("Human"), QStringLiteral("Human"));
    m_useFor->addItem(tr("Veterinary"), QStringLiteral("Veterinary"));
    bar->addWidget(m_useFor);
    auto* search = new QPushButton(tr("Search"), this);
    search->setObjectName(QStringLiteral("btnPrimary"));
    bar->addWidget(search);
    auto* importButton = new QPushButton(tr("Add selected to inventory"), this);
    bar->addWidget(importButton);
    root->addLayout(bar);

    m_table = new QTableWidget(0, 8, this);
    m_table->setHorizontalHeaderLabels({tr("Add"), tr("Medicine"), tr("Strength"), tr("Form"), tr("Generic"),
                                        tr("Manufacturer"), tr("Type"), tr("In inventory")});
    m_table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->setVisible(false);
    m_table->setAlternatingRowColors(true);
    root->addWidget(m_table, 1);

    auto* foot = new QHBoxLayout;
    m_info = new QLabel(this);
    m_info->setTextFormat(Qt::PlainText);
    foot->addWidget(m_info, 1);
    m_prev = new QPushButton(tr("◀ Prev"), this);
    m_next = new QPushButton(tr("Next ▶"), this);
    foot->addWidget(m_prev);
    foot->addWidget(m_next);
    root->addLayout(foot);

    connect(search, &QPushButton::clicked, this, &MedicineCatalogPage::onSearch);
    connect(m_query, &QLineEdit::returnPressed, this, &MedicineCatalogPage::onSearch);
    connect(m_prev, &QPushButton::clicked, this, &MedicineCatalogPage::onPrev);
    connect(m_next, &QPushButton::clicked, this, &MedicineCatalogPage::onNext);
    connect(importButton, &QPushButton::clicked, this, &MedicineCatalogPage::onImport);
    m_prev->setEnabled(false);
    m_next->setEnabled(false);
    // The catalogue is searched when the page is first shown (the products page calls
    // reload() then), not while the products page is being built.
}

MedicineCatalogPage::~MedicineCatalogPage() = default;

void MedicineCatalogPage::reload()
{
    m_offset = 0;
    loadPage();
}

void MedicineCatalogPage::onSearch()
{
    m_offset = 0;
    loadPage();
}

void MedicineCatalogPage::onPrev()
{
    m_offset = std::max(0, m_offset - kCatalogPageSize);
    loadPage();
}

void MedicineCatalogPage::onNext()
{
    m_offset += kCatalogPageSize;
    loadPage();
}

void MedicineCatalogPage::collectTicks()
{
    for (int r = 0; r < m_table->rowCount(); ++r) {
        const QTableWidgetItem* tick = m_table->item(r, 0);
        if (!tick || !(tick->flags() & Qt::ItemIsUserCheckable))
            continue;
        const QString cid = tick->data(Qt::UserRole).toString();
        if (tick->checkState() == Qt::Checked)
            m_ticked.insert(cid);
        else
            m_ticked.remove(cid);
    }
}

void MedicineCatalogPage::loadPage()
{
    collectTicks();
    PharmacyService& service = PharmacyService::instance();
    QString err;
    if (!service.initialize(&err)) {
        m_info->setText(err);
        return;
    }
    m_total = 0;
    QList<QVariantMap> rows;
    if (!service.catalogSearch(m_query->text().trimmed(), QString(), m_useFor->currentData().toString(), m_offset,
                               kCatalogPageSize, &rows, &m_total, &err)) {
        m_info->setText(err.isEmpty() ? tr("Catalog search failed") : err);
        m_table->setRowCount(0);
        return;
    }
    m_table->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        const QVariantMap& entry = rows.at(r);
        const QString cid = entry.value(QStringLiteral("cid")).toString();
        const bool have = importedItemId(service.db(), cid) > 0 || entry.value(QStringLiteral("have")).toBool();
        auto* tick = new QTableWidgetItem;
        tick->setData(Qt::UserRole, cid);
        tick->setFlags(have ? Qt::ItemIsEnabled : Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        tick->setCheckState(m_ticked.contains(cid) ? Qt::Checked : Qt::Unchecked);
        m_table->setItem(r, 0, tick);
        int column = 1;
        for (const char* key : {"brand_name", "strength", "dosage_form", "generic_name", "manufacturer", "category"})
            m_table->setItem(r, column++, catalogCell(entry.value(QLatin1String(key)).toString()));
        m_table->setItem(r, 7, catalogCell(have ? tr("Yes") : QString()));
    }
    const int first = m_total == 0 ? 0 : m_offset + 1;
    const int last = std::min(m_offset + kCatalogPageSize, m_total);
    m_info->setText(tr("%1 – %2 of %3   (selected: %4)").arg(first).arg(last).arg(m_total).arg(m_ticked.size()));
    m_prev->setEnabled(m_offset > 0);
    m_next->setEnabled(m_offset + kCatalogPageSize < m_total);
}

void MedicineCatalogPage::onImport()
{
    collectTicks();
    if (m_ticked.isEmpty()) {
        Dialogs::information(this, tr("Catalog"), tr("Tick one or more medicines first."));
        return;
    }
    int added = 0;
    int already = 0;
    QStringList failed;
    QString err;
    if (!PharmacyService::instance().catalogImport(QStringList(m_ticked.cbegin(), m_ticked.cend()), &added, &already,
                                                   &failed, &err)) {
        Dialogs::warning(this, tr("Import"), err);
        return;
    }
    Dialogs::information(this, tr("Import complete"),
                         tr("Added: %1\nAlready present: %2\nFailed: %3").arg(added).arg(already).arg(failed.size()));
    m_ticked.clear();
    // The ticks shown are part of the set just imported: they must not be collected again.
    for (int r = 0; r < m_table->rowCount(); ++r) {
        if (QTableWidgetItem* tick = m_table->item(r, 0); tick && (tick->flags() & Qt::ItemIsUserCheckable))
            tick->setCheckState(Qt::Unchecked);
    }
    loadPage();
    emit imported();
}

} // namespace Pharmacy
