#include "pages/backup/backuppanelkit.h"

#include <QColor>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace BackupPanelKit {

namespace {

QString lighter(const QString& color, int factor)
{
    return QColor(color).lighter(factor).name();
}

QString darker(const QString& color, int factor)
{
    return QColor(color).darker(factor).name();
}

QLabel* plainLabel(const QString& text, const QString& style)
{
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(style);
    return label;
}

} // namespace

void toast(QWidget* parent, ToastType type, const QString& message, int durationMs)
{
    if (!parent)
        return;
    struct Look
    {
        const char* bg;
        const char* fg;
        const char* icon;
    };
    static const Look looks[] = {{"#ecfdf5", "#065f46", "✓"},
                                 {"#fffbeb", "#78350f", "⚠"},
                                 {"#fef2f2", "#7f1d1d", "✕"},
                                 {"#ecfeff", "#155e75", "ℹ"}};
    const Look& look = looks[int(type)];
    auto* frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("backupToast"));
    frame->setProperty("toastText", message);
    frame->setProperty("toastType", int(type));
    frame->setAttribute(Qt::WA_TransparentForMouseEvents);
    frame->setAttribute(Qt::WA_DeleteOnClose);
    frame->setStyleSheet(QStringLiteral("QFrame#backupToast { background:%1; border:1px solid rgba(15,23,42,0.08); "
                                        "border-radius:14px; }")
                             .arg(QLatin1String(look.bg)));
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(18, 12, 18, 12);
    row->setSpacing(10);
    row->addWidget(plainLabel(QString::fromUtf8(look.icon),
                              QStringLiteral("QLabel { color:%1; font-weight:900; font-size:15px; background:transparent; }")
                                  .arg(QLatin1String(look.fg))));
    row->addWidget(plainLabel(message,
                              QStringLiteral("QLabel { color:%1; font-weight:700; font-size:13px; background:transparent; }")
                                  .arg(QLatin1String(look.fg))));
    frame->adjustSize();
    frame->move(qMax(20, (parent->width() - frame->width()) / 2), 28);
    frame->raise();
    frame->show();
    QTimer::singleShot(durationMs, frame, &QWidget::close);
}

QWidget* badgeByStatus(const QString& status, bool verified)
{
    QString text;
    QString bg;
    QString fg;
    QString border;
    if (verified) {
        text = QStringLiteral("✓ Success");
        bg = QStringLiteral("#ecfdf5"), fg = QStringLiteral("#065f46"), border = QStringLiteral("#a7f3d0");
    } else if (status.contains(QLatin1String("fail"), Qt::CaseInsensitive)) {
        text = QStringLiteral("✕ Failed");
        bg = QStringLiteral("#fef2f2"), fg = QStringLiteral("#991b1b"), border = QStringLiteral("#fecaca");
    } else if (status.contains(QLatin1String("pending"), Qt::CaseInsensitive)) {
        text = QStringLiteral("⏳ Pending");
        bg = QStringLiteral("#fffbeb"), fg = QStringLiteral("#854d0e"), border = QStringLiteral("#fde68a");
    } else if (status.contains(QLatin1String("drive"), Qt::CaseInsensitive)) {
        text = QStringLiteral("☁ Cloud");
        bg = QStringLiteral("#ecfeff"), fg = QStringLiteral("#155e75"), border = QStringLiteral("#a5f3fc");
    } else {
        text = QStringLiteral("● ") + status;
        bg = QStringLiteral("#f1f5f9"), fg = QStringLiteral("#64748b"), border = QStringLiteral("#e2e8f0");
    }
    auto* cell = new QWidget;
    cell->setObjectName(QStringLiteral("statusBadge"));
    auto* row = new QHBoxLayout(cell);
    row->setContentsMargins(12, 4, 12, 4);
    QLabel* pill = plainLabel(text, QStringLiteral("QLabel { background:%1; color:%2; padding:4px 10px; border-radius:9px; "
                                                   "font-weight:800; font-size:11px; border:1px solid %3; }")
                                        .arg(bg, fg, border));
    pill->setObjectName(QStringLiteral("badgeText"));
    row->addWidget(pill);
    row->addStretch();
    return cell;
}

QWidget* emptyState(const QString& icon, const QString& title, const QString& text)
{
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("emptyState"));
    auto* column = new QVBoxLayout(box);
    column->setAlignment(Qt::AlignCenter);
    column->setSpacing(6);
    const auto add = [column](const QString& t, const QString& style, bool wrap) {
        QLabel* label = plainLabel(t, style);
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(wrap);
        column->addWidget(label);
        return label;
    };
    add(icon, QStringLiteral("QLabel { font-size:40px; background:transparent; }"), false);
    add(title, QStringLiteral("QLabel { font-size:15px; font-weight:700; color:#0f172a; background:transparent; }"), false)
        ->setObjectName(QStringLiteral("emptyTitle"));
    add(text, QStringLiteral("QLabel { font-size:13px; color:#64748b; background:transparent; }"), true);
    return box;
}

QFrame* makeSection(QVBoxLayout** contentOut, const QString& icon, const QString& title, const QString& subtitle,
                    const QString& color)
{
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("settingsCard"));
    card->setMaximumWidth(1000);
    card->setStyleSheet(QStringLiteral(
        "QFrame#settingsCard { background: white; border-radius: 12px; border: 1px solid #e5e9f0; }"));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(20, 16, 20, 18);
    layout->setSpacing(12);

    auto* header = new QWidget;
    header->setStyleSheet(QStringLiteral("QWidget { background: transparent; border: none; }"));
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(10);
    QLabel* tile = plainLabel(icon, QStringLiteral("QLabel { background:%1; border-radius:9px; font-size:15px; }")
                                        .arg(lighter(color, 185)));
    tile->setFixedSize(32, 32);
    tile->setAlignment(Qt::AlignCenter);
    headerRow->addWidget(tile);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(0);
    titles->addWidget(plainLabel(title, QStringLiteral("QLabel { font-size:14.5px; font-weight:700; color:%1; }")
                                            .arg(darker(color, 115))));
    if (!subtitle.isEmpty())
        titles->addWidget(plainLabel(subtitle, QStringLiteral("QLabel { font-size:11.5px; color:#64748b; }")));
    headerRow->addLayout(titles, 1);
    layout->addWidget(header);

    auto* rule = new QFrame;
    rule->setFixedHeight(2);
    rule->setStyleSheet(QStringLiteral("QFrame { background:%1; border-radius:1px; border:none; }").arg(lighter(color, 185)));
    layout->addWidget(rule);
    if (contentOut)
        *contentOut = layout;
    return card;
}

QPushButton* makeBtn(const QString& text, const QString& color, bool outline, int minWidth)
{
    auto* button = new QPushButton(text);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedHeight(34);
    button->setMinimumWidth(minWidth);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    const QString common = QStringLiteral("border-radius:7px; padding:0 14px; font-size:12.5px; font-weight:700;");
    if (outline) {
        button->setStyleSheet(
            QStringLiteral("QPushButton { background:%1; color:%2; border:1px solid %2; %3 }"
                           "QPushButton:hover { background:%2; color:white; }"
                           "QPushButton:disabled { background:#f1f5f9; color:#94a3b8; border-color:#cbd5e1; }")
                .arg(lighter(color, 192), color, common));
    } else {
        button->setStyleSheet(
            QStringLiteral("QPushButton { background:%1; color:white; border:1px solid %1; %3 }"
                           "QPushButton:hover { background:%2; border-color:%2; }"
                           "QPushButton:disabled { background:#cbd5e1; color:#f8fafc; border-color:#cbd5e1; }")
                .arg(color, darker(color, 115), common));
    }
    return button;
}

QLabel* noteLabel(const QString& richText, const QString& bg, const QString& fg, const QString& border)
{
    auto* label = new QLabel(richText);
    label->setTextFormat(Qt::RichText);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("QLabel { background:%1; border-radius:8px; padding:8px 12px; color:%2; "
                                        "font-size:12px; %3 }")
                             .arg(bg, fg, border.isEmpty() ? QString() : QStringLiteral("border:1px solid %1;").arg(border)));
    return label;
}

QVBoxLayout* fieldBlock(const QString& caption, QWidget* field)
{
    auto* block = new QVBoxLayout;
    block->setContentsMargins(0, 0, 0, 0);
    block->setSpacing(3);
    block->addWidget(plainLabel(caption, QStringLiteral("QLabel { color:#475569; font-size:11.5px; font-weight:600; "
                                                        "background:transparent; }")));
    block->addWidget(field);
    return block;
}

QFrame* makeProgressCard(const QString& objectName)
{
    auto* card = new QFrame;
    card->setObjectName(objectName);
    card->setMaximumWidth(1000);
    card->setStyleSheet(QStringLiteral("QFrame#%1 { background:white; border:1px solid #e5e9f0; border-radius:12px; }")
                            .arg(objectName));
    return card;
}

QScrollArea* wrapPage(QWidget* inner)
{
    inner->setObjectName(QStringLiteral("settingsPage"));
    inner->setStyleSheet(QStringLiteral("QWidget#settingsPage { background: transparent; }"));
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; border: none; }"));
    scroll->setWidget(inner);
    return scroll;
}

QString checkStyle()
{
    return QStringLiteral("QCheckBox { font-size:13px; font-weight:600; color:#0f172a; spacing:8px; padding:8px 12px; "
                          "background:#f8fafc; border:1px solid #e9eef5; border-radius:8px; }"
                          "QCheckBox:hover { background:#eff6ff; border-color:#bfdbfe; }"
                          "QCheckBox:disabled { color:#94a3b8; }"
                          "QCheckBox::indicator { width:18px; height:18px; }");
}

QString progressBarStyle()
{
    return QStringLiteral("QProgressBar { border: none; border-radius: 4px; background: #e2e8f0; }"
                          "QProgressBar::chunk { background: #2563eb; border-radius: 4px; }");
}

QString tableStyle()
{
    return QStringLiteral(
        "QTableWidget { background:white; border:1px solid #e9ecef; border-radius:8px; gridline-color:transparent; "
        "outline:0; selection-background-color:#eff6ff; selection-color:#0f172a; }"
        "QTableWidget::item { padding:6px 10px; border-bottom:1px solid #f1f5f9; color:#334155; font-size:12.5px; }"
        "QTableWidget::item:selected { background:#eff6ff; color:#1e3a8a; }"
        "QTableWidget::item:hover:!selected { background:#f8fafc; }"
        "QHeaderView::section { background:#f8fafc; color:#475569; padding:6px 10px; border:none; "
        "border-bottom:1px solid #e2e8f0; font-weight:700; font-size:12px; }"
        "QTableCornerButton::section { background:#f8fafc; border:none; }");
}

QString compactFieldStyle(const char* className)
{
    return QStringLiteral("%1 { min-height: 30px; padding: 3px 10px; border: 1px solid #d5dbe3; border-radius: 6px; "
                          "font-size: 12.5px; background: #f9fafb; color: #111827; }"
                          "%1:focus { border: 1.5px solid #4f46e5; background: #ffffff; }")
        .arg(QLatin1String(className));
}

void setupBackupTable(QTableWidget* table)
{
    QHeaderView* header = table->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Stretch);
    header->setStretchLastSection(true);
    header->setFixedHeight(36);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->setVisible(false);
    table->verticalHeader()->setDefaultSectionSize(44);
    table->setShowGrid(false);
    table->setMinimumHeight(260);
    table->setStyleSheet(tableStyle());
}

void showEmptyRow(QTableWidget* table, const QString& icon, const QString& title, const QString& text)
{
    table->setRowCount(1);
    table->setSpan(0, 0, 1, table->columnCount());
    QWidget* empty = emptyState(icon, title, text);
    empty->setStyleSheet(QStringLiteral("background: %1;").arg(surfaceColor()));
    table->setCellWidget(0, 0, empty);
    table->setRowHeight(0, 260);
}

QString formatSize(qint64 bytes)
{
    if (bytes < 1024)
        return QStringLiteral("%1 B").arg(bytes);
    if (bytes < 1048576)
        return QStringLiteral("%1 KB").arg(double(bytes) / 1024.0, 0, 'f', 1);
    if (bytes < 1073741824)
        return QStringLiteral("%1 MB").arg(double(bytes) / 1048576.0, 0, 'f', 1);
    return QStringLiteral("%1 GB").arg(double(bytes) / 1073741824.0, 0, 'f', 2);
}

QString formatDate(const QDateTime& dt)
{
    if (!dt.isValid())
        return QStringLiteral("—");
    return dt.toString(QStringLiteral("dd MMM yyyy, hh:mm AP"));
}

} // namespace BackupPanelKit
