// The article editors' own keys.
#include "ui/editor_keys.h"

#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextCursor>

namespace sorvanel {

EditorKeys::EditorKeys(QPlainTextEdit* editor) : QObject(editor), editor_(editor) {}

bool EditorKeys::eventFilter(QObject* watched, QEvent* event) {
  if (watched != editor_ || event->type() != QEvent::KeyPress) return false;
  const auto* key = static_cast<QKeyEvent*>(event);
  const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
  const bool is_return = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
  if (is_return && modifiers == Qt::ShiftModifier) {
    // A line break like Return's, not the editor's line separator inside a paragraph,
    // which the run would take for an ordinary character.
    if (!editor_->isReadOnly()) editor_->textCursor().insertBlock();
    return true;
  }
  if (key->key() == Qt::Key_Y && modifiers == Qt::ControlModifier) {
    // Redo on every desktop: Qt binds Ctrl+Y to it only on Windows, Ctrl+Shift+Z elsewhere.
    if (!editor_->isReadOnly()) editor_->redo();
    return true;
  }
  if (key->key() == Qt::Key_Tab && modifiers == Qt::ControlModifier) {
    if (!editor_->isReadOnly()) editor_->insertPlainText(QStringLiteral("\t"));
    return true;
  }
  return false;
}

}  // namespace sorvanel
