#pragma once

// The widget kit of the quotation and sale order pages, shared with the purchase order page.
#include "pages/shared/salesdockit.h"

#include <QAbstractSpinBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QString>
