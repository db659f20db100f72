// The window's remembered settings: the exclusion list, the thesaurus and share choices,
// the remembered check boxes and the window geometry, kept in one INI file between runs.
// Reading never fails: a missing, unreadable or damaged file, or a value that does not fit
// its control, gives that control's default. GUI thread only.
#pragma once

#include <QString>

namespace sorvanel {

class TForm1;

// The user's settings file: sorvanel.conf in the "sorvanel" folder of the user's
// configuration folder (~/.config/sorvanel/sorvanel.conf by default).
QString DefaultSettingsFile();

// Sets `form`'s remembered controls from the file at `path`, leaving each at its default
// where the file has no usable value. Returns true when the window geometry was restored.
bool RestoreSettings(TForm1& form, const QString& path);

// Writes `form`'s remembered controls to the file at `path`, replacing what it held. A file
// that cannot be written is left as it is.
void SaveSettings(const TForm1& form, const QString& path);

}  // namespace sorvanel
