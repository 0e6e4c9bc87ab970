#pragma once
// Turns the "params" of one page call into its message. Missing or mistyped keys give the
// conversions' defaults; no call is refused here.
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

namespace Web {

class CWebBaseMsg;

// A number rounded to the nearest integer, a text holding a decimal integer, a boolean as 1 or 0;
// anything else 0.
qint64 jsonToInt64(const QJsonValue& value);

// The page methods that have a parser, in the queue's order.
const QStringList& parsedPageMethods();

// A new message for a parsed page method (caller owns it), null for any other name.
// zoomFactor scales the page coordinates into the view's pixels.
CWebBaseMsg* parsePageCall(const QString& method, const QJsonObject& params, double zoomFactor);

}  // namespace Web
