// The masked language model of the command line: --model and --threads, and the sentence
// reader that the context fit's runs are given when the model can be read.
#pragma once

#include <memory>
#include <string>

#include "cli/messages.h"
#include "reader/encoder.h"

namespace CLI {
class App;
}  // namespace CLI

namespace sorvanel::reader {
class ReadingModel;
class SentenceReader;
}  // namespace sorvanel::reader

namespace sorvanel::cli {

struct ReaderOptions {
  // As given: "none", a folder or a Hub name. Default: $SORVANEL_MODEL when it is set and
  // not empty, else reader::kDefaultModel.
  std::string model;
  bool model_asked = false;  // --model given on the command line
  int threads = 1;           // 1 to kMaxThreads; default: the processor's cores
  // How the model's layers multiply; default: $SORVANEL_PRECISION, else int8.
  reader::Precision precision = reader::kDefaultPrecision;
};

// The most threads --threads takes. A pass gives each thread that works its own scratch
// (its attention scores, up to 2 MB for a sentence of 512 pieces), and more threads than
// processors only take turns on them: the bound stops a slip of the keyboard from asking for
// thousands, and stays above the cores of any machine the program runs on.
inline constexpr int kMaxThreads = 1024;

// N of --threads: decimal digits alone (a leading 0 is no octal), from 1 to kMaxThreads;
// 0 for any other text.
int ThreadCount(const std::string& text);

// Declares --model, --threads and --precision on `app`, filling `options` once it parses.
void AddReaderOptions(CLI::App& app, ReaderOptions& options, Language language);

// The model and the stage that reads with it; both empty when the run has no reader.
struct ReaderSession {
  ReaderSession();
  ~ReaderSession();
  std::unique_ptr<reader::ReadingModel> model;
  std::unique_ptr<reader::SentenceReader> stage;
};

// Prepares the reader of the runs when the context fit is on (`fit`): none for
// --model none; a folder or a Hub name given with --model must be read, or the program
// stops with its message and kExitModelRead (kExitOutOfMemory when memory ran out); the
// default model is used when it is in the Hugging Face cache and can be read, otherwise one
// warning is printed and the runs go on with the 3-gram fit alone. Gives the exit code.
int PrepareReader(const ReaderOptions& options, bool fit, Language language,
                  ReaderSession& session);

}  // namespace sorvanel::cli
