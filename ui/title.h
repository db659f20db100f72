// The application title: the name the program shows in its taskbar entry and as the caption
// of its error box, derived from the executable's file name. Pure functions, no Qt state.
#pragma once

#include <QString>

namespace sorvanel {

// The file name of `executable_path` without its folder, cut before its first ".", with the
// first character in upper case and every later one in lower case: "/opt/ABC.V2.EXE" gives
// "Abc" and "/usr/bin/sorvanel" gives "Sorvanel". Executables on Linux are named in lower
// case, so the first letter is raised rather than kept, or every title would start small.
QString ApplicationTitle(const QString& executable_path);

}  // namespace sorvanel
