// The keys of the article editors beyond QTextEdit's own: Shift+Return starts a new
// paragraph as Return does, and Ctrl+Tab inserts a tab (Tab moves the focus on). An event
// filter installed on one editor, which owns it. GUI thread only.
#pragma once

#include <QObject>

class QTextEdit;

namespace sorvanel {

class EditorKeys : public QObject {
 public:
  // Becomes a child of `editor`; install it with editor->installEventFilter.
  explicit EditorKeys(QTextEdit* editor);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QTextEdit* editor_;
};

}  // namespace sorvanel
