// The checks a language model file passes before sphinxbase reads it. sphinxbase trusts the
// counts and sizes a file states: a text model with fewer lines than its counts, or a binary
// model whose header, size or pointers do not agree, makes it read past its buffers or
// answer from damaged tables. These checks read the file's bytes only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "fit/language_model.h"

namespace sorvanel::fit {

// The error for the model at `path` that cannot be used, saying `why`.
FitError ModelError(const std::string& path, const std::string& why);

// How far into a file the start of a text model ("\data\") is looked for: a file that is
// neither a binary model nor holds it this early is not read further.
inline constexpr size_t kTextModelSniffBytes = size_t{1} << 16;

// Throws ModelError(path, ...) unless `bytes`, the whole file, is a model sphinxbase reads
// safely and as written:
// - a binary trie model ("Trie Language Model" header) whose size is exactly what its
//   order and counts lay out and whose vocabulary holds as many words as it has unigrams;
//   one that claims to be the model pocketsphinx-en-us ships (the same counts and size)
//   must then be compared with it: the function returns true, and the caller fails with
//   kDamagedShippedModel unless IsShippedModelFile; any other binary model must have
//   finite weights, trie pointers that never go back and stay inside their levels, and
//   word ids that are words;
// - a text (ARPA) model whose "\data\" line comes within kTextModelSniffBytes, whose counts
//   are in order, and whose every section holds exactly its count of lines of the right
//   shape (a weight, its words, all among the 1-grams, perhaps a back-off weight) before
//   "\end\", each n-gram's first n - 1 words and last n - 1 words being (n-1)-grams.
// Returns false for every file but one that claims to be the shipped model.
bool CheckModelLayout(const std::string& path, std::string_view bytes);

// Whether the file open as `fd` holds the bytes of the model pocketsphinx-en-us ships (by
// a 64-bit hash; false too when it cannot be read). It is read a piece at a time, so its
// pages do not stay in this process's memory as a mapping's would.
bool IsShippedModelFile(int fd);

// Why a file that claims to be the shipped model and is not cannot be used.
inline constexpr std::string_view kDamagedShippedModel =
    "the file is damaged (it differs from the model pocketsphinx-en-us ships)";

}  // namespace sorvanel::fit
