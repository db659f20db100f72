// The feedback link that the feedback picture opens: "feedback_link" in the settings file,
// or the one the build was given (none by default; a package may give its own). Only a link
// that parses as a URL of an allowed scheme is ever handed to the desktop.
#pragma once

#include <optional>

#include <QString>
#include <QStringList>
#include <QUrl>

namespace sorvanel {

// The schemes that are always allowed: "http", "https" and "mailto".
QStringList DefaultFeedbackSchemes();

// `link` as a URL when it parses strictly, has one of the allowed schemes (the defaults and
// `extra_schemes`, compared without regard to case) and, for http and https, a host;
// nullopt otherwise.
std::optional<QUrl> CheckedFeedbackUrl(const QString& link, const QStringList& extra_schemes);

// The link (empty when none) and the extra schemes that this build was configured with.
QString ConfiguredFeedbackLink();
QStringList ConfiguredFeedbackSchemes();

}  // namespace sorvanel
