// The application title rule.
#include "ui/title.h"

#include <algorithm>

namespace sorvanel {

QString ApplicationTitle(const QString& executable_path) {
  // Both separators count so that a path written either way gives the same name.
  const qsizetype slash = std::max(executable_path.lastIndexOf(QLatin1Char('/')),
                                   executable_path.lastIndexOf(QLatin1Char('\\')));
  QString name = executable_path.mid(slash + 1);
  const qsizetype dot = name.indexOf(QLatin1Char('.'));
  if (dot >= 0) name.truncate(dot);
  if (name.isEmpty()) return name;
  // The first character may be a surrogate pair; treat it as one unit of text.
  const qsizetype first = name.at(0).isHighSurrogate() && name.size() > 1 ? 2 : 1;
  return name.left(first).toUpper() + name.mid(first).toLower();
}

}  // namespace sorvanel
