// The style of the settings strip's group boxes: the caption sits on the frame's top line,
// which has a gap for it, so that controls at fixed places 16 pixels from the top lie inside
// the frame. Everything else is drawn by the application's style.
#pragma once

#include <QProxyStyle>

class QStyleOptionGroupBox;

namespace sorvanel {

// The style's own group box puts its frame below the caption, and at the strip's size the
// frame ran through the top of the Start button and the feedback picture.
class CaptionOnFrameStyle : public QProxyStyle {
 public:
  CaptionOnFrameStyle();

  QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                       const QWidget* widget) const override;
  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                          QPainter* painter, const QWidget* widget) const override;

 private:
  static constexpr int kCaptionLeft = 6;  // where the caption's gap in the top line begins
  static constexpr int kGap = 2;          // blank on either side of the caption
  static constexpr int kMargin = 3;       // from the frame to the contents

  // The frame's top line runs through the middle of the caption.
  static int FrameTop(const QStyleOptionGroupBox& box);
};

}  // namespace sorvanel
