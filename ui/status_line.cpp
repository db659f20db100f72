// Fitting the status line's messages into its panel.
#include "ui/status_line.h"

#include <algorithm>

#include <QFontMetrics>
#include <QLabel>
#include <QProgressBar>

namespace sorvanel {
namespace {

constexpr int kNoteMs = 2500;  // how long a note stands on the line

}  // namespace

StatusLine::StatusLine(QLabel& panel, QProgressBar& bar, QObject* parent)
    : QObject(parent), panel_(panel), bar_(bar) {
  note_timer_.setSingleShot(true);
  note_timer_.setInterval(kNoteMs);
  connect(&note_timer_, &QTimer::timeout, this, [this] {
    if (!noting_) return;
    noting_ = false;
    whole_ = before_whole_;
    brief_ = before_brief_;
    tip_ = before_tip_;
    Put();
  });
}

void StatusLine::Show(const QString& whole, const QString& brief, const QString& tip) {
  note_timer_.stop();
  noting_ = false;
  whole_ = whole;
  brief_ = brief;
  tip_ = tip;
  Put();
}

void StatusLine::Note(const QString& note) {
  if (!noting_) {
    before_whole_ = whole_;
    before_brief_ = brief_;
    before_tip_ = tip_;
  }
  whole_ = note;
  brief_.clear();
  tip_.clear();
  noting_ = true;
  Put();
  note_timer_.start();
}

QString StatusLine::shown() const { return panel_.text(); }

void StatusLine::SetProgress(int percent) { bar_.setValue(std::clamp(percent, 0, 100)); }

void StatusLine::Refit() { Put(); }

int StatusLine::room() const {
  // The label's own margins and its frame take their part of the panel.
  return std::max(0, panel_.contentsRect().width() - 2 * panel_.margin() - 2);
}

void StatusLine::Put() {
  const QFontMetrics metrics(panel_.font());
  const int room = this->room();
  QString line = whole_;
  if (metrics.horizontalAdvance(line) > room) {
    const QString& shorter = brief_.isEmpty() ? whole_ : brief_;
    line = metrics.horizontalAdvance(shorter) <= room
               ? shorter
               : metrics.elidedText(shorter, Qt::ElideRight, room);
  }
  panel_.setText(line);
  panel_.setToolTip(!tip_.isEmpty() ? tip_ : line != whole_ ? whole_ : QString());
  // A screen reader is told the whole line, not what fits of it.
  panel_.setAccessibleName(whole_);
}

}  // namespace sorvanel
