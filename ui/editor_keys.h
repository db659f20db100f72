// The keys of the article editors beyond QPlainTextEdit's own: Shift+Return starts a new
// paragraph as Return does, Ctrl+Tab inserts a tab (Tab moves the focus on) and Ctrl+Y
// redoes on every desktop. An event filter installed on one editor, which owns it. GUI
// thread only.
#pragma once

#include <QObject>

class QPlainTextEdit;

namespace sorvanel {

class EditorKeys : public QObject {
 public:
  // Becomes a child of `editor`; install it with editor->installEventFilter.
  explicit EditorKeys(QPlainTextEdit* editor);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPlainTextEdit* editor_;
};

}  // namespace sorvanel
