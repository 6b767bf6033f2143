#pragma once
#include "core/alert_info.h"
#include <functional>

class QAccessibleEvent;
class QWidget;

// What a screen reader says when an alert's popup opens: the popup is named
// after the alert's group and described by its message, and announces
// itself with an accessibility alert event.
namespace announcement {

void alert(QWidget *popup, const alert_info &alert);

// Where the event goes: Qt's accessibility, which passes it on to the
// platform's screen reader bridge while one listens. A test's seam.
using Sink = std::function<void(QAccessibleEvent *event)>;
extern Sink sink;

} // namespace announcement
