// Articles as files: the text a dropped file gives the input editor, and the bytes that
// "Save as" writes for the output editor's text. Pure functions.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace sorvanel {

struct DecodedArticle {
  QString text;
  bool had_invalid_bytes = false;  // some bytes were not UTF-8 and became U+FFFD
};

// `bytes` read as UTF-8: a leading byte order mark is dropped, CR LF and a lone CR become
// LF, and every byte that does not belong to a valid UTF-8 sequence becomes U+FFFD.
DecodedArticle DecodeArticle(QByteArrayView bytes);

// `text` as UTF-8 with every paragraph followed by one LF (CR LF, lone CR, U+2029 and
// U+2028 count as breaks). A text that ends in a break gets no empty line after it; an
// empty text gives no bytes.
QByteArray EncodeArticle(const QString& text);

}  // namespace sorvanel
