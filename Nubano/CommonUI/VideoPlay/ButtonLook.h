#pragma once
// The look of the video bars' buttons is drawn by the skin's style sheet from dynamic properties;
// a property takes effect only once the widget's style is applied again. Used by the control bar,
// the message video bar and the split chooser.
#include <QString>
#include <QVariant>

class QWidget;

namespace ButtonLook {

// The style sheet is applied to the widget again and the widget repainted.
void repolish(QWidget* widget);
// Sets the dynamic property and repolishes; a missing widget is skipped.
void setLook(QWidget* widget, const char* property, const QVariant& value);

// An on/off button of a bar: its object name, the property the skin draws it from, the bar's bool
// behind it and the untranslated tooltips for on and off.
template <class Owner>
struct Toggle {
  const char* name;
  const char* property;
  bool Owner::*state;
  const char* tipOn;
  const char* tipOff;
};
// Tooltip, property and look of an on/off button; a missing button is skipped.
void showToggle(QWidget* button, const char* property, bool on, const QString& tip);

}  // namespace ButtonLook
