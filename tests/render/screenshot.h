#pragma once
#include <QString>

class QWidget;

// Shows `widget`, writes it as OUTPUT_DIR/NAME.png and checks that every
// text on it can be read whole. Prints one line for the file and one for
// each text problem; returns 1 when the file could not be written or a text
// is cut or covered, else 0.
int saveScreen(QWidget *widget, const QString &outputDir, const QString &name);
