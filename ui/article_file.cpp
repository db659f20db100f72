// Decoding dropped files and encoding saved ones.
#include "ui/article_file.h"

#include <optional>

#include <QStringDecoder>

namespace sorvanel {

namespace {

// True when control characters (other than tab, line feed, form feed and carriage return,
// C1 controls included) make more than 1 in 100 characters of `text`.
bool MostlyControls(const QString& text) {
  qsizetype controls = 0;
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    const bool c0 = u < 0x20 && u != u'\t' && u != u'\n' && u != u'\f' && u != u'\r';
    if (c0 || u == 0x7f || (u >= 0x80 && u < 0xa0)) ++controls;
  }
  return controls * 100 > text.size();
}

}  // namespace

DecodedArticle DecodeArticle(QByteArrayView bytes) {
  DecodedArticle article;
  // A UTF-16 or UTF-32 text says so by its byte order mark; its NUL bytes are characters'
  // halves, not a program's.
  const std::optional<QStringConverter::Encoding> marked = QStringConverter::encodingForData(bytes);
  if (marked && *marked != QStringConverter::Utf8) {
    QStringDecoder wide(*marked, QStringConverter::Flag::Stateless);
    QString text = wide(bytes);
    if (!wide.hasError() && !MostlyControls(text)) {
      text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
      text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
      article.text = std::move(text);
      article.encoding = DecodedArticle::Encoding::kUtf16Or32;
      return article;
    }
  }
  if (bytes.contains('\0')) {
    article.encoding = DecodedArticle::Encoding::kNotText;
    return article;
  }
  // The decoder skips a leading byte order mark and puts U+FFFD for what is not UTF-8;
  // stateless, so that a character cut off at the end is not held back for more input.
  QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
  QString text = utf8(bytes);
  if (utf8.hasError()) {
    // Valid multi-byte characters against the bytes that became U+FFFD.
    qsizetype valid = 0;
    qsizetype invalid = 0;
    for (const QChar c : text) {
      if (c == QChar::ReplacementCharacter) {
        ++invalid;
      } else if (c.unicode() >= 0x80 && !c.isLowSurrogate()) {
        ++valid;
      }
    }
    // A byte order mark says UTF-8 whatever follows.
    if (valid >= invalid || bytes.startsWith("\xef\xbb\xbf")) {
      article.had_invalid_bytes = true;
    } else {
      QStringDecoder legacy("windows-1252");
      if (!legacy.isValid()) legacy = QStringDecoder(QStringConverter::Latin1);
      text = legacy(bytes);
      article.encoding = DecodedArticle::Encoding::kWindows1252;
    }
  }
  if (MostlyControls(text)) {
    article.encoding = DecodedArticle::Encoding::kNotText;
    article.had_invalid_bytes = false;
    return article;
  }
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
