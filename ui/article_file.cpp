// Decoding dropped files and encoding saved ones.
#include "ui/article_file.h"

#include <optional>

#include <QStringDecoder>

namespace sorvanel {

namespace {

// Windows-1252 from 0x80 to 0x9F; the other bytes are Latin-1. The five bytes the code page
// leaves undefined keep their C1 control, as Windows reads them.
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

QString FromWindows1252(QByteArrayView bytes) {
  QString text(bytes.size(), Qt::Uninitialized);
  char16_t* out = reinterpret_cast<char16_t*>(text.data());
  for (const char b : bytes) {
    const auto c = static_cast<unsigned char>(b);
    *out++ = c >= 0x80 && c < 0xA0 ? kWindows1252High[c - 0x80] : char16_t{c};
  }
  return text;
}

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
    // A UTF-8 byte order mark before bytes that are mostly not UTF-8 is an editor's mark on
    // a Windows-1252 text: read as UTF-8 it would lose every accent and curly quote.
    const bool marked = bytes.startsWith("\xef\xbb\xbf");
    if (valid >= invalid) {
      article.had_invalid_bytes = true;
    } else {
      text = FromWindows1252(marked ? bytes.sliced(3) : bytes);
      article.encoding = DecodedArticle::Encoding::kWindows1252;
      article.mark_contradicted = marked;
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
