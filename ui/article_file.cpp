// Decoding dropped files and encoding saved ones.
#include "ui/article_file.h"

#include <QStringDecoder>

namespace sorvanel {

DecodedArticle DecodeArticle(QByteArrayView bytes) {
  // The decoder skips a leading byte order mark and puts U+FFFD for what is not UTF-8;
  // stateless, so that a character cut off at the end is not held back for more input.
  QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
  DecodedArticle article;
  QString text = decoder(bytes);
  article.had_invalid_bytes = decoder.hasError();
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  article.text = std::move(text);
  return article;
}

QByteArray EncodeArticle(const QString& text) {
  QString lines = text;
  lines.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  for (const char16_t other : {u'\r', u'\u2029', u'\u2028'}) {
    lines.replace(QChar(other), QLatin1Char('\n'));
  }
  if (!lines.isEmpty() && !lines.endsWith(QLatin1Char('\n'))) lines += QLatin1Char('\n');
  return lines.toUtf8();
}

}  // namespace sorvanel
