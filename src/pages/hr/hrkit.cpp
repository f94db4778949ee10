#include "pages/hr/hrkit.h"

#include "pages/settings/settingslayoutkit.h"
#include "ui/dialogs.h"

#include <QAbstractSpinBox>
#include <QColor>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPdfWriter>
#include <QPushButton>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTextDocument>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <type_traits>

namespace {

QString hrPrintText(const QString& raw)
{
    QString text = raw.toHtmlEscaped();
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

QString hrCellText(const QTableWidgetItem* item)
{
    return item ? hrPrintText(item->text()) : QString();
}

QString hrReportHead(const QString& title, const QString& subtitle)
{
    return QStringLiteral(
               "<!DOCTYPE html><html><head><meta charset='UTF-8'><style>"
               "body{font-family:Arial,sans-serif;color:#1f2937;font-size:9pt;}h1{font-size:16pt;margin:0 0 6px;}"
               "p{color:#64748b;margin:0 0 14px;}table{width:100%;border-collapse:collapse;table-layout:auto;}"
               "th,td{border:1px solid #cbd5e1;padding:5px;text-align:left;}"
               "th{background:#e2e8f0;font-weight:bold;}tr:nth-child(even){background:#f8fafc;}"
               "</style></head><body><h1>%1</h1><p>%2</p><table><thead><tr>")
        .arg(title.toHtmlEscaped(), subtitle.toHtmlEscaped());
}

template <typename Field>
void hrStyleFields(QWidget* root, const char* className)
{
    const QString css = QStringLiteral("%1 { min-height: 30px; padding: 3px 10px; border: 1px solid #d5dbe3; "
                                       "border-radius: 6px; font-size: 12.5px; background: #f9fafb; color: #111827; }"
                                       "%1:focus { border: 1.5px solid #4f46e5; background: #ffffff; }")
                            .arg(QLatin1String(className));
    for (Field* field : root->findChildren<Field*>()) {
        if constexpr (std::is_same_v<Field, QLineEdit>) {
            QWidget* owner = field->parentWidget();
            if (qobject_cast<QAbstractSpinBox*>(owner) || qobject_cast<QComboBox*>(owner))
                continue;
        }
        field->setMinimumHeight(32);
        field->setStyleSheet(css);
    }
}

} // namespace

namespace HrKit {

QString lighter(const QString& color, int percent)
{
    return QColor(color).lighter(percent).name();
}

QString darker(const QString& color, int percent)
{
    return QColor(color).darker(percent).name();
}

QWidget* sectionPage(QVBoxLayout** contentOut, const QString& icon, const QString& title, const QString& subtitle,
                     const QString& color, QFrame** cardOut)
{
    auto* page = new QWidget;
    auto* root = new QVBoxLayout(page);
    root->setContentsMargins(pageMargins());
    root->setSpacing(14);
    QFrame* card = makeSection(contentOut, icon, title, subtitle, color);
    root->addWidget(card, 1);
    if (cardOut)
        *cardOut = card;
    return page;
}

QHBoxLayout* pagerFoot(QWidget* parent, ListPageKit::Pager* pager, const QString& barName, const QString& noun)
{
    pager->bar = ListPageKit::buildPageBar(parent, barName);
    auto* count = new QLabel(parent);
    count->setObjectName(barName + QStringLiteral("Count"));
    count->setStyleSheet(QStringLiteral("color:#64748b; font-size:12.5px; background:transparent;"));
    pager->countLabel = count;
    pager->noun = noun;
    auto* foot = new QHBoxLayout;
    foot->addWidget(count);
    foot->addStretch(1);
    foot->addWidget(pager->bar.frame);
    return foot;
}

QList<QVariantMap> loadPage(QTableWidget* table, ListPageKit::Pager* pager, int total,
                            const std::function<QList<QVariantMap>(int, int)>& read, const QString& emptyText)
{
    table->clearSpans();
    table->setRowCount(0);
    pager->show(total);
    const QList<QVariantMap> rows = pager->total > 0 ? read(pager->pageSize, pager->offset()) : QList<QVariantMap>();
    if (rows.isEmpty())
        ListPageKit::showEmptyRow(table, emptyText);
    else
        table->setRowCount(int(rows.size()));
    return rows;
}

QPushButton* rowDeleteButton(const QString& fg)
{
    auto* btn = new QPushButton(QStringLiteral("Delete"));
    btn->setCursor(Qt::PointingHandCursor);
    btn->setFixedHeight(26);
    btn->setStyleSheet(QStringLiteral("QPushButton{background:#fee2e2;color:%1;border:none;border-radius:5px;"
                                      "font-weight:700;padding:0 8px;}QPushButton:hover{background:#fecaca;}")
                           .arg(fg));
    return btn;
}

QWidget* rowButtonCell(QPushButton* button, const QMargins& margins)
{
    auto* host = new QWidget;
    auto* lay = new QHBoxLayout(host);
    lay->setContentsMargins(margins);
    lay->addWidget(button);
    lay->addStretch(1);
    return host;
}

QWidget* statusBadge(const QString& text, const QString& bg, const QString& fg)
{
    auto* host = new QWidget;
    host->setAttribute(Qt::WA_TranslucentBackground);
    auto* lay = new QHBoxLayout(host);
    lay->setContentsMargins(6, 2, 6, 2);
    auto* pill = new QLabel(text, host);
    pill->setObjectName(QStringLiteral("hrStatusBadge"));
    pill->setTextFormat(Qt::PlainText);
    pill->setAlignment(Qt::AlignCenter);
    pill->setStyleSheet(QStringLiteral("background:%1; color:%2; border-radius:9px; padding:3px 10px; "
                                       "font-size:11px; font-weight:bold;")
                            .arg(bg, fg));
    lay->addWidget(pill);
    lay->addStretch(1);
    return host;
}

QString safeMoney(double value)
{
    return QString::number(value, 'f', 2);
}

QString kvBig(const QString& key, const QString& value, const QString& color)
{
    return QStringLiteral("<span style='color:#64748b; font-size:11px;'>%1</span><br>"
                          "<span style='color:%3; font-size:20px; font-weight:700;'>%2</span>")
        .arg(key.toHtmlEscaped(), value.toHtmlEscaped(), color);
}

QVBoxLayout* fieldBlock(const QString& label, QWidget* w)
{
    return SettingsKit::fieldBlock(label, w);
}

// The settings page's cards, headers, tiles and buttons, so both pages keep one look; HR
// cards may grow wider, for the wide HR tables.
QFrame* makeCard()
{
    QFrame* card = SettingsKit::makeCard();
    card->setMaximumWidth(1400);
    return card;
}

QWidget* sectionHeader(const QString& icon, const QString& text, const QString& color, const QString& subtitle)
{
    return SettingsKit::sectionHeader(icon, text, color, subtitle);
}

QFrame* makeSection(QVBoxLayout** contentOut, const QString& icon, const QString& title, const QString& subtitle,
                    const QString& color)
{
    QFrame* card = SettingsKit::makeSection(contentOut, icon, title, subtitle, color);
    card->setMaximumWidth(1400);
    return card;
}

QFrame* infoTile(QLabel* l)
{
    QFrame* tile = SettingsKit::infoTile(l);
    tile->layout()->setContentsMargins(14, 10, 14, 10);
    return tile;
}

QPushButton* makeBtn(const QString& text, const QString& color, bool outline, int minWidth)
{
    return SettingsKit::makeBtn(text, color, outline, minWidth, 14);
}

void styleTable(QTableWidget* t)
{
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setAlternatingRowColors(true);
    t->setShowGrid(false);
    t->verticalHeader()->setVisible(false);
    t->verticalHeader()->setDefaultSectionSize(42);
    t->horizontalHeader()->setFixedHeight(36);
    t->horizontalHeader()->setStretchLastSection(true);
    t->setMinimumHeight(300);
    t->setStyleSheet(QStringLiteral(
        "QTableWidget { background:#ffffff; alternate-background-color:#f8fafc; font-size:12.5px; "
        "border:1px solid #e2e8f0; border-radius:8px; }"
        "QHeaderView::section { background:#f1f5f9; color:#334155; font-size:12px; font-weight:bold; border:none; "
        "border-bottom:1px solid #e2e8f0; padding:4px 10px; }"
        "QTableWidget::item { padding:4px 10px; }"
        "QTableWidget::item:selected { background:#dbeafe; color:#1e3a8a; }"));
}

void compactFields(QWidget* root)
{
    if (!root)
        return;
    hrStyleFields<QLineEdit>(root, "QLineEdit");
    hrStyleFields<QComboBox>(root, "QComboBox");
    hrStyleFields<QDateEdit>(root, "QDateEdit");
    hrStyleFields<QTimeEdit>(root, "QTimeEdit");
    hrStyleFields<QDoubleSpinBox>(root, "QDoubleSpinBox");
}

QString reportTableHtml(const QTableWidget* table, const QString& title, const QString& subtitle)
{
    QString html = hrReportHead(title, subtitle);
    if (table) {
        for (int c = 0; c < table->columnCount(); ++c)
            html += QStringLiteral("<th>") + hrCellText(table->horizontalHeaderItem(c)) + QStringLiteral("</th>");
    }
    html += QStringLiteral("</tr></thead><tbody>");
    if (table) {
        for (int r = 0; r < table->rowCount(); ++r) {
            html += QStringLiteral("<tr>");
            for (int c = 0; c < table->columnCount(); ++c)
                html += QStringLiteral("<td>") + hrCellText(table->item(r, c)) + QStringLiteral("</td>");
            html += QStringLiteral("</tr>");
        }
    }
    html += QStringLiteral("</tbody></table></body></html>");
    return html;
}

QString reportHtml(const QStringList& headers, const QList<QStringList>& rows, const QString& title,
                   const QString& subtitle)
{
    QString html = hrReportHead(title, subtitle);
    for (const QString& h : headers)
        html += QStringLiteral("<th>") + hrPrintText(h) + QStringLiteral("</th>");
    html += QStringLiteral("</tr></thead><tbody>");
    for (const QStringList& row : rows) {
        html += QStringLiteral("<tr>");
        for (int c = 0; c < headers.size(); ++c)
            html += QStringLiteral("<td>") + hrPrintText(row.value(c)) + QStringLiteral("</td>");
        html += QStringLiteral("</tr>");
    }
    html += QStringLiteral("</tbody></table></body></html>");
    return html;
}

QString askPdfPath(QWidget* parent, const QString& caption, const QString& proposedName)
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty())
        folder = QDir::homePath();
    QString path = Dialogs::getSaveFileName(parent, caption, QDir(folder).filePath(proposedName),
                                            QStringLiteral("PDF Files (*.pdf)"));
    if (path.isEmpty())
        return QString();
    if (!path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
        path += QStringLiteral(".pdf");
    return path;
}

bool savePdf(const QString& html, const QString& path, QPageSize::PageSizeId size, QPageLayout::Orientation orientation,
             QString* error)
{
    const auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return fail(file.errorString());
    QTextDocument doc;
    doc.setDocumentMargin(16);
    doc.setHtml(html);
    {
        QPdfWriter writer(&file);
        writer.setResolution(1200);
        writer.setPageSize(QPageSize(size));
        writer.setPageOrientation(orientation);
        doc.print(&writer);
    }
    if (file.size() <= 0) {
        file.cancelWriting();
        return fail(QStringLiteral("The PDF came out empty."));
    }
    if (!file.commit())
        return fail(file.errorString());
    return QFileInfo(path).size() > 0 || fail(QStringLiteral("The PDF came out empty."));
}

} // namespace HrKit
