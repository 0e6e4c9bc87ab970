/*
 * Makes style-sheet rules that depend on dynamic properties take effect by setting the property
 * first and then repolishing the widget.
 */
#include "CommonUI/VideoPlay/ButtonLook.h"

#include <QStyle>
#include <QWidget>

namespace ButtonLook {

void repolish(QWidget* widget) {
  if (!widget) return;
  // Qt does not re-evaluate property selectors by itself when a property changes.
  widget->style()->unpolish(widget);
  widget->style()->polish(widget);
  widget->update();
}

void setLook(QWidget* widget, const char* property, const QVariant& value) {
  if (!widget) return;
  widget->setProperty(property, value);
  repolish(widget);
}

void showToggle(QWidget* button, const char* property, bool on, const QString& tip) {
  if (!button) return;
  button->setToolTip(tip);
  setLook(button, property, on);
}

}  // namespace ButtonLook
