// The error box text rule and the default box.
#include "ui/error_box.h"

#include <new>
#include <stdexcept>

#include <QCoreApplication>
#include <QMessageBox>
#include <QWidget>

namespace sorvanel {

std::string ErrorBoxText(std::string_view message) {
  std::string text(message);
  if (text.empty()) return text;
  // Step back over UTF-8 continuation bytes to the first byte of the last character.
  size_t last = text.size() - 1;
  while (last > 0 && (static_cast<unsigned char>(text[last]) & 0xC0) == 0x80) --last;
  if (static_cast<unsigned char>(text[last]) > 0x2E) text += '.';
  return text;
}

std::string ExceptionMessage(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::bad_alloc&) {
    return "Out of memory";
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return QCoreApplication::translate("sorvanel::ErrorBox", "未知错误").toStdString();
  }
}

void ShowErrorBox(QWidget* parent, const QString& text, const QString& caption) {
  // A grab held by a pressed button or an open menu would otherwise swallow the box's input.
  if (QWidget* grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
  QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok, parent);
  box.setWindowModality(Qt::ApplicationModal);
  box.setTextInteractionFlags(Qt::TextSelectableByMouse);  // a path or address can be copied
  box.exec();
}

}  // namespace sorvanel
