// The error box: how an exception that escapes one of the window's handlers is shown. The
// text rule is a pure function; the box itself is a modal critical message box.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <string_view>

#include <QString>

class QWidget;

namespace sorvanel {

// The text and caption of one error box, as handed to whatever shows it.
using ErrorBox = std::function<void(const QString& text, const QString& caption)>;

// `message` (UTF-8) with "." appended when it is not empty and its last character's first
// byte is above 0x2E, the code of ".": "Out of memory" gets a full stop; text ending in ".",
// ")", "!", ",", a space or a line break does not; a final non-ASCII character always does.
std::string ErrorBoxText(std::string_view message);

// The user-visible message of an exception: what() of std::exception ("Out of memory" for
// std::bad_alloc), and a generic text in the window's language for anything else.
std::string ExceptionMessage(std::exception_ptr error);

// Shows a modal box with `text` (selectable), `caption`, an OK button and the critical
// icon, after releasing any mouse grab. While it is open the program's other windows take no input.
void ShowErrorBox(QWidget* parent, const QString& text, const QString& caption);

}  // namespace sorvanel
