// The words around an occurrence, as the language model sees them: lower-case ASCII words
// with apostrophes, up to two on each side within the sentence. Commas, quotes, brackets,
// dashes and blanks are passed over (the model was trained on text without them); ".", "!",
// "?", ";", ":" and line breaks end the sentence, which gives the sentence markers; a word
// the model cannot know (digits, other scripts) cuts the context there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fit/language_model.h"

namespace sorvanel::fit {

struct Context {
  // left[0] is the word right before the occurrence, left[1] the one before it; right[0]
  // the word right after. Ids of the model, sentence markers included.
  int32_t left[2] = {LanguageModel::kNoWord, LanguageModel::kNoWord};
  int32_t right[2] = {LanguageModel::kNoWord, LanguageModel::kNoWord};
  int n_left = 0;
  int n_right = 0;
};

// The context of [start, start + length) in `text`. Total: any bytes give a context.
Context ContextAround(const LanguageModel& lm, std::string_view text, size_t start, size_t length);

// The model id of a word written in the text (any letter case, curly apostrophes allowed),
// or kNoWord.
int32_t IdOfTextWord(const LanguageModel& lm, std::string_view word);

}  // namespace sorvanel::fit
