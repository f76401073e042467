#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

/// How a panel orders its freshly built rows before it shows them: by the view's remembered
/// sort column and direction. Set by the panel's widget (which knows the console's defaults);
/// unset, rows keep the order they were built in.
template <typename Row>
using RowOrder = std::function<void(QList<Row> &rows)>;
