// The engine's output text (UTF-8 bytes, CR LF after every line) as the output editor holds
// it, with the map from byte offsets of the engine text to positions in the editor's
// document. Immutable once built; safe to read from several threads.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <QString>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>

namespace sorvanel {

class OutputText {
 public:
  OutputText() = default;
  // Decodes `utf8`: CR LF, a lone CR and a lone LF each become one "\n" (one paragraph
  // break of the document), valid UTF-8 becomes its characters, and every byte that does
  // not start a valid sequence becomes one U+FFFD, so any bytes give a defined text.
  explicit OutputText(std::string_view utf8);

  const QString& text() const { return text_; }
  size_t byte_size() const { return bytes_.size(); }

  // The document position that byte `offset` of the engine text maps to: the number of
  // UTF-16 units of all characters that begin before it. Offsets at or past the end give
  // the length of text().
  int Position(size_t offset) const;

 private:
  struct Checkpoint {
    size_t byte = 0;  // a character start
    int units = 0;    // UTF-16 units before it
  };

  std::string bytes_;
  QString text_;
  // checkpoints_[k] is the first character start at or after byte k * kStride.
  std::vector<Checkpoint> checkpoints_;
};

// Merges character formats over ranges of a document, inside an edit block the caller holds
// on `cursor`. Every merge drops the layout of its paragraph, and each drop walks all the
// lines the layout still holds: a paragraph's lines go once, before its first range, not
// again at every range (two thirds of the colouring of one 200 KB paragraph).
class FormatMerger {
 public:
  explicit FormatMerger(QTextCursor& cursor) : cursor_(cursor) {}
  // Merges `format` over [from, to), positions inside the document.
  void Merge(int from, int to, const QTextCharFormat& format);

 private:
  QTextCursor& cursor_;
  QTextBlock cleared_;  // the paragraph whose lines were dropped last
};

}  // namespace sorvanel
