// The engine's output text (UTF-8 bytes, CR LF after every line) as the output editor holds
// it, with the map from byte offsets of the engine text to positions in the editor's
// document. Immutable once built; safe to read from several threads.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <QString>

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

}  // namespace sorvanel
