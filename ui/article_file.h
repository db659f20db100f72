// Articles as files: the text a dropped file gives the input editor, and the bytes that
// "Save as" writes for the output editor's text. Pure functions.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace sorvanel {

struct DecodedArticle {
  enum class Encoding {
    kUtf8,         // UTF-8, perhaps with a few bytes that are not (had_invalid_bytes)
    kWindows1252,  // not UTF-8: read as Windows-1252, a superset of Latin-1
    kUtf16Or32,    // UTF-16 or UTF-32 with its byte order mark
    kNotText,      // NUL bytes or control characters: a program or data, not an article
  };
  QString text;  // empty for kNotText
  Encoding encoding = Encoding::kUtf8;
  bool had_invalid_bytes = false;  // UTF-8 with some bytes that are not: they became U+FFFD
  bool mark_contradicted = false;  // a UTF-8 byte order mark before bytes that are not UTF-8
};

// The article that `bytes` hold. A leading byte order mark is dropped and is no part of
// the first word; one of UTF-16 or UTF-32 has the text read in that encoding; CR LF and a lone CR
// become LF. UTF-8 is taken as such, every byte of it that does not belong to a valid sequence
// becoming U+FFFD, as long as valid multi-byte characters are at least as many as such bytes or a
// byte order mark says UTF-8. Bytes with no valid multi-byte character among them, or more
// invalid than valid, are read as Windows-1252 (by the code page's own table), after a UTF-8
// byte order mark as well (a Windows-1252 text that an editor marked: mark_contradicted), so
// that its accents and curly quotes do not become U+FFFD. Bytes
// with a NUL, or whose text is more than 1 in 100 control characters (other than tab, line feed,
// form feed and carriage return), are kNotText.
DecodedArticle DecodeArticle(QByteArrayView bytes);

// `text` as UTF-8 with every paragraph followed by one LF (CR LF, lone CR, U+2029 and
// U+2028 count as breaks). A text that ends in a break gets no empty line after it; an
// empty text gives no bytes.
QByteArray EncodeArticle(const QString& text);

}  // namespace sorvanel
