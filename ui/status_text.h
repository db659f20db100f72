// The engine's status messages as the window shows them, in the installed language.
#pragma once

#include <QString>

#include "thesaurus/status.h"

namespace sorvanel {

// `message` translated for the status line; with no translation installed, the Chinese text
// that ChineseStatusText gives.
QString StatusText(const StatusMessage& message);

}  // namespace sorvanel
