// The usage text of the 程序说明 tab, in the window's language.
#pragma once

#include <QString>

namespace sorvanel {

// The 15 lines of the usage text joined by "\n", each translated for the installed language.
QString UsageText();

}  // namespace sorvanel
