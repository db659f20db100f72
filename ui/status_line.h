// The status bar's status line (panel 1, StatusPanel1) and its progress bar (ProgressBar1), and
// the one object that writes them. A message is given whole, with a brief form where the whole
// may be long: the line shows the whole when it fits the panel, else the brief form, cut with
// "…" only when even that does not fit, and the whole always stands in the line's tooltip. A
// note stands for a moment and then gives the line back. GUI thread only.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

class QLabel;
class QProgressBar;

namespace sorvanel {

class StatusLine : public QObject {
  Q_OBJECT

 public:
  // `panel` and `bar` must outlive the line.
  StatusLine(QLabel& panel, QProgressBar& bar, QObject* parent = nullptr);

  // Shows `whole` (see above). `tip` is the tooltip when given; else the tooltip is `whole`
  // whenever the line shows less than it, and empty when it shows it all.
  void Show(const QString& whole, const QString& brief = QString(), const QString& tip = QString());
  // Shows `note` for a moment, then what stood there before it (the first note's line when
  // notes follow one another). Another Show ends the note at once.
  void Note(const QString& note);
  // The message last shown whole, its brief form and its tooltip as given.
  const QString& whole() const { return whole_; }
  const QString& brief() const { return brief_; }
  const QString& tip() const { return tip_; }
  // The text the line shows now.
  QString shown() const;

  // The progress bar's position, 0..100.
  void SetProgress(int percent);

  // Lays the line out again for the panel's width now (after a resize).
  void Refit();

  // The room the line has for text, in pixels.
  int room() const;

 private:
  void Put();

  QLabel& panel_;
  QProgressBar& bar_;
  QString whole_, brief_, tip_;
  QTimer note_timer_;
  bool noting_ = false;
  QString before_whole_, before_brief_, before_tip_;  // what the note stands over
};

}  // namespace sorvanel
