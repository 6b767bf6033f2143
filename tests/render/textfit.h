#pragma once
#include <QStringList>

class QWidget;

// Finds the texts a shown window cannot show whole: a label's, check box's
// or push button's text that is wider or taller than the room it has (its
// own contents, cut further by every widget around it), and texts drawn
// over each other. Returns one line per finding, empty when all is well.
QStringList textProblems(QWidget *window);
