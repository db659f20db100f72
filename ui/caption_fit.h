// Fitting the settings strip to its captions: controls at fixed places in a group box widen
// when their caption needs more room (a translation may be longer), and move the controls to
// their right over by as much. GUI thread only.
#pragma once

class QWidget;

namespace sorvanel {

// The width `control` needs to show its caption whole: a push button's text and margins, a
// label's or check box's size hint; 0 for a control without a caption, which keeps its width.
int CaptionWidth(const QWidget* control);

// Widens the direct children of `box` that CaptionWidth says need it, row by row (controls
// whose tops lie in one 24-pixel band), moving the rest of the row to the right. A row that
// then reaches past `designed_width` less `right_margin` makes `box` at least that wide.
// Running it again changes nothing unless a caption needs still more room.
void FitCaptionsInRows(QWidget& box, int designed_width, int right_margin);

}  // namespace sorvanel
