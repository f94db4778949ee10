#pragma once

// The widget kit of the quotation and sale order pages, shared by the page's source files.

#include <QAbstractSpinBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QString>

// The document pages' own widget kit. It has a namespace of its own because the pages library
// is built in unity batches beside the sales page, which has a kit of its own.
namespace SalesDocKit {

inline constexpr int kRowH = 54;
inline constexpr int kFieldH = 36;
inline constexpr int kBarBtnH = 34;
inline constexpr int kSearchPauseMs = 250;
inline constexpr int kListLimit = 200;

// Input fields of one height and look: the list's search box and the form's fields.
inline void styleField(QWidget* w)
{
    w->setFixedHeight(kFieldH);
    w->setStyleSheet(QStringLiteral(
        "QLineEdit, QComboBox, QDateEdit, QDoubleSpinBox { background:#FFFFFF; border:1px solid #D1D5DB; "
        "border-radius:8px; padding:0 10px; font-size:13px; color:#111827; min-height:36px; max-height:36px; }"));
}

inline QLabel* sectionTitle(const QString& text)
{
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(
        QStringLiteral("QLabel { font-size:14px; font-weight:700; color:#0f172a; margin-bottom:4px; }"));
    return label;
}

// A compact number cell of the lines table.
inline void styleCellSpin(QDoubleSpinBox* spin, int width)
{
    spin->setFixedSize(width, 30);
    spin->setButtonSymbols(QAbstractSpinBox::NoButtons);
    spin->setAlignment(Qt::AlignCenter);
    spin->setStyleSheet(QStringLiteral(
        "QDoubleSpinBox { background:#FFFFFF; border:1px solid #D1D5DB; border-radius:6px; padding:0 6px; "
        "font-size:12px; color:#111827; min-height:30px; max-height:30px; }"
        "QDoubleSpinBox:focus { border:1px solid #2563EB; }"
        "QDoubleSpinBox:disabled { background:#F1F5F9; color:#94A3B8; }"));
}

inline QPushButton* deleteIconButton()
{
    auto* button = new QPushButton(QStringLiteral("\U0001F5D1"));
    button->setToolTip(QStringLiteral("Delete this product"));
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedSize(40, 30);
    button->setStyleSheet(QStringLiteral(
        "QPushButton { background:#FFF1F2; color:#dc2626; border:1px solid #FECACA; border-radius:6px; "
        "font-size:16px; padding:0; min-height:30px; max-height:30px; }"
        "QPushButton:hover { background:#FEE2E2; border:1px solid #FCA5A5; }"));
    return button;
}

inline QPushButton* stepButton(const QString& text)
{
    auto* button = new QPushButton(text);
    button->setFixedSize(26, 30);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral(
        "QPushButton { background:#EFF6FF; color:#2563EB; border:1px solid #BFDBFE; border-radius:6px; "
        "font-size:15px; font-weight:700; padding:0; min-height:30px; max-height:30px; }"
        "QPushButton:hover { background:#DBEAFE; }"
        "QPushButton:disabled { background:#F1F5F9; color:#CBD5E1; border:1px solid #E2E8F0; }"));
    return button;
}

// The coloured status label of a list row. The status is stored text, so it is shown as
// plain text.
inline QLabel* statusBadge(const QString& status)
{
    QString background = QStringLiteral("#e2e8f0");
    QString color = QStringLiteral("#334155");
    if (status == QLatin1String("Converted")) {
        background = QStringLiteral("#dcfce7");
        color = QStringLiteral("#15803d");
    } else if (status == QLatin1String("Confirmed")) {
        background = QStringLiteral("#dbeafe");
        color = QStringLiteral("#1d4ed8");
    } else if (status == QLatin1String("Cancelled")) {
        background = QStringLiteral("#fee2e2");
        color = QStringLiteral("#b91c1c");
    }
    auto* label = new QLabel(status.isEmpty() ? QStringLiteral("Draft") : status);
    label->setObjectName(QStringLiteral("statusBadge"));
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("QLabel { background:%1; color:%2; border-radius:8px; padding:4px 10px; "
                                        "font-size:12px; font-weight:700; }")
                             .arg(background, color));
    return label;
}

} // namespace SalesDocKit
