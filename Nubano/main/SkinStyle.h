#pragma once
// Widgets that style themselves read "<current folder>/Skin/<skin version>/<object name>.qss".
class QWidget;

// Sets the widget's style sheet from its skin file, read as Latin-1 text up to a first NUL byte;
// a missing file leaves the widget as it is.
void applySkinStyleSheet(QWidget* widget);
