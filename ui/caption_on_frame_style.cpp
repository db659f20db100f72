// Group boxes with the caption on the frame's top line.
#include "ui/caption_on_frame_style.h"

#include <qdrawutil.h>

#include <QApplication>
#include <QPainter>
#include <QStyleOptionGroupBox>

namespace sorvanel {

// Lays out and paints group boxes itself and forwards other controls to a base style created from
// the name of the application's style, so the QApplication must exist first. Painting takes its
// label and frame rectangles from subControlRect, which keeps the gap in the line and the caption
// in step.
CaptionOnFrameStyle::CaptionOnFrameStyle() : QProxyStyle(QApplication::style()->name()) {}

QRect CaptionOnFrameStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                                          SubControl sub, const QWidget* widget) const {
  const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
  if (control != CC_GroupBox || !box) {
    return QProxyStyle::subControlRect(control, option, sub, widget);
  }
  const int line = FrameTop(*box);
  switch (sub) {
    case SC_GroupBoxLabel:
      // A caption 40 pixels wide gets a rectangle 44 wide, with kGap blank at each end.
      return QRect(kCaptionLeft, 0, box->fontMetrics.horizontalAdvance(box->text) + 2 * kGap,
                   box->fontMetrics.height());
    case SC_GroupBoxFrame:
      return box->rect.adjusted(0, line, 0, 0);
    case SC_GroupBoxContents:
      // With a font 16 pixels high the line lies at 8 and the contents begin at 11.
      return box->rect.adjusted(kMargin, line + kMargin, -kMargin, -kMargin);
    default:
      return QRect();
  }
}

void CaptionOnFrameStyle::drawComplexControl(ComplexControl control,
                                             const QStyleOptionComplex* option, QPainter* painter,
                                             const QWidget* widget) const {
  const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
  if (control != CC_GroupBox || !box) {
    QProxyStyle::drawComplexControl(control, option, painter, widget);
    return;
  }
  const QRect label = subControlRect(CC_GroupBox, option, SC_GroupBoxLabel, widget);
  painter->save();
  painter->setClipRegion(QRegion(box->rect) - QRegion(label));
  qDrawShadeRect(painter, subControlRect(CC_GroupBox, option, SC_GroupBoxFrame, widget),
                 box->palette, /*sunken=*/true, /*lineWidth=*/1);
  // The clip leaves out the label's rectangle, so it must be lifted before the caption is drawn
  // there.
  painter->restore();
  drawItemText(painter, label.adjusted(kGap, 0, -kGap, 0), Qt::AlignLeft | Qt::AlignVCenter,
               box->palette, box->state & State_Enabled, box->text, QPalette::WindowText);
}

int CaptionOnFrameStyle::FrameTop(const QStyleOptionGroupBox& box) {
  // Without a caption the frame takes the box's full height.
  return box.text.isEmpty() ? 0 : box.fontMetrics.height() / 2;
}

}  // namespace sorvanel
