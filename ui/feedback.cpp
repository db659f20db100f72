// Checking the feedback link against the allowed schemes.
#include "ui/feedback.h"

#ifndef SORVANEL_FEEDBACK_URL
#define SORVANEL_FEEDBACK_URL ""
#endif
#ifndef SORVANEL_FEEDBACK_SCHEMES
#define SORVANEL_FEEDBACK_SCHEMES ""
#endif

namespace sorvanel {

QStringList DefaultFeedbackSchemes() {
  return {QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("mailto")};
}

std::optional<QUrl> CheckedFeedbackUrl(const QString& link, const QStringList& extra_schemes) {
  const QString trimmed = link.trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  const QUrl url(trimmed, QUrl::StrictMode);
  // A link without a scheme parses as relative and is refused, as there would be nothing to check
  // against the list.
  if (!url.isValid() || url.isRelative()) return std::nullopt;
  const QString scheme = url.scheme().toLower();
  QStringList allowed = DefaultFeedbackSchemes();
  // contains compares exactly, so extras are brought to the form of the scheme: " Tel" becomes
  // "tel".
  for (const QString& extra : extra_schemes) allowed.append(extra.trimmed().toLower());
  if (!allowed.contains(scheme)) return std::nullopt;
  if ((scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
      url.host().isEmpty()) {
    return std::nullopt;
  }
  // A mailto address sits in the path, not the host, so "mailto:?subject=x" is refused.
  if (scheme == QLatin1String("mailto") && url.path().isEmpty()) return std::nullopt;
  return url;
}

QString ConfiguredFeedbackLink() { return QString::fromUtf8(SORVANEL_FEEDBACK_URL); }

// Empty parts are dropped, so "a,,b" gives two schemes; spaces around a name stay until
// CheckedFeedbackUrl trims them.
QStringList ConfiguredFeedbackSchemes() {
  // The build passes the CMake list joined with commas.
  return QString::fromUtf8(SORVANEL_FEEDBACK_SCHEMES).split(QLatin1Char(','), Qt::SkipEmptyParts);
}

}  // namespace sorvanel
