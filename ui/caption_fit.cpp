// Widening the settings strip's controls to their captions.
#include "ui/caption_fit.h"

#include <algorithm>
#include <utility>

#include <QCheckBox>
#include <QLabel>
#include <QList>
#include <QPushButton>
#include <QStyle>
#include <QWidget>

namespace sorvanel {

int CaptionWidth(const QWidget* control) {
  // Only a control with a caption can need more room than it was given; drop-down lists keep
  // their width. A push button's size hint has a style minimum that is no caption's need.
  if (const auto* button = qobject_cast<const QPushButton*>(control)) {
    const QStyle* style = button->style();
    return button->fontMetrics().horizontalAdvance(button->text()) +
           2 * style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button) +
           2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button);
  }
  if (qobject_cast<const QLabel*>(control) || qobject_cast<const QCheckBox*>(control)) {
    return control->sizeHint().width();
  }
  return 0;
}

void FitCaptionsInRows(QWidget& box, int designed_width, int right_margin) {
  // The controls of `box` from left to right. Each keeps its designed place and width
  // unless its caption needs more room; then it widens and everything to its right moves
  // over by as much. The captions with their keys ("开始替换(&S)") need a little more than
  // designed, and a translation may need more still.
  // Running it again changes nothing unless a caption needs still more room (a font that the
  // style set when the window was first shown).
  // Each row of the strip (the controls whose tops lie in one band) is fitted on its own.
  QList<QWidget*> controls = box.findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
  constexpr int kRowBand = 24;
  std::stable_sort(controls.begin(), controls.end(), [](const QWidget* a, const QWidget* b) {
    return std::pair(a->y() / kRowBand, a->x()) < std::pair(b->y() / kRowBand, b->x());
  });
  int shift = 0;
  int right = 0;
  int row = -1;
  for (QWidget* control : controls) {
    if (control->y() / kRowBand != row) {
      row = control->y() / kRowBand;
      shift = 0;
    }
    QRect place = control->geometry().translated(shift, 0);
    const int need = std::max(place.width(), CaptionWidth(control));
    shift += need - place.width();
    place.setWidth(need);
    control->setGeometry(place);
    right = std::max(right, place.right());
  }
  // A row that has grown past the group box's designed width makes the box, and with it the
  // window, at least that much wider, keeping the designed margin at the right.
  const int width = right + 1 + right_margin;
  if (width > designed_width) box.setMinimumWidth(width);
}

}  // namespace sorvanel
