#pragma once

// What the fixed-asset page's source files share: the location list, the payment methods
// its forms offer and the label of a form field. Used only inside src/pages/expenses.

#include <QString>
#include <QStringList>

class QLabel;
class QWidget;

namespace AssetPage {

const QStringList& assetLocations();
QStringList assetPaymentMethods();
QLabel* assetFieldLabel(QWidget* parent, const QString& text);

} // namespace AssetPage
