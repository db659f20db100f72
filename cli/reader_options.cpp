// --model and --threads, and the loading of the masked model with its messages. The reader's
// errors carry a reason and its subjects, worded here in the language of the messages.
#include "cli/reader_options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <new>
#include <optional>

#include "cli/options.h"
#include "fit/fit_factory.h"
#include "reader/error.h"
#include "reader/hub.h"
#include "reader/model_source.h"
#include "reader/reading_model.h"
#include "reader/sentence_reader.h"
#include "reader/workers.h"

namespace sorvanel::cli {

namespace {

using reader::ReaderError;

struct ReasonRow {
  ReaderError::Reason reason;
  const char* english;  // %1: the error's subject
  const char* chinese;
};

constexpr ReasonRow kReasons[] = {
    {ReaderError::Reason::kMissingFile, "the file %1 is missing", "缺少文件 %1"},
    {ReaderError::Reason::kNotRegularFile, "not a regular file", "不是普通文件"},
    {ReaderError::Reason::kUnreadable, "it cannot be read", "无法读取"},
    {ReaderError::Reason::kTruncated, "the file ends too soon", "文件不完整"},
    {ReaderError::Reason::kBadHeader, "its header is damaged", "文件头已损坏"},
    {ReaderError::Reason::kHeaderTooLarge, "its header is too large", "文件头过大"},
    {ReaderError::Reason::kBadDtype, "the tensor %1 is not of type F32, F16 or BF16",
     "张量 %1 的类型不是 F32、F16 或 BF16"},
    {ReaderError::Reason::kBadShape, "the tensor %1 has the wrong shape", "张量 %1 的形状不对"},
    {ReaderError::Reason::kOutOfBounds, "the tensor %1 lies outside the file or over another",
     "张量 %1 超出文件范围或与其他张量重叠"},
    {ReaderError::Reason::kMissingTensor, "the tensor %1 is missing", "缺少张量 %1"},
    {ReaderError::Reason::kBadConfig, "config.json cannot be used (%1)", "config.json 无法使用（%1）"},
    {ReaderError::Reason::kWrongArchitecture, "not a BERT or DistilBERT masked language model",
     "不是 BERT 或 DistilBERT 掩码语言模型"},
    {ReaderError::Reason::kBadVocabulary, "its vocabulary is damaged or does not fit the model",
     "词表已损坏或与模型不符"},
    {ReaderError::Reason::kMissingVocabulary,
     "the folder holds neither vocab.txt nor a WordPiece tokenizer.json",
     "文件夹中既没有 vocab.txt，也没有 WordPiece 的 tokenizer.json"},
    {ReaderError::Reason::kBadValue, "the tensor %1 holds NaN or infinite values",
     "张量 %1 中有 NaN 或无穷大的值"},
};

// Why the model cannot be read, in `language`: the reason with its subject, then the
// system's own text.
std::string ReasonText(const ReaderError& e, Language language) {
  std::string text;
  for (const ReasonRow& row : kReasons) {
    if (row.reason != e.reason()) continue;
    text = language == Language::kChinese ? row.chinese : row.english;
    if (const size_t at = text.find("%1"); at != std::string::npos) {
      text.replace(at, 2, e.subject());
    }
  }
  if (text.empty()) return e.what();
  if (!e.detail().empty()) text += (language == Language::kChinese ? "：" : ": ") + e.detail();
  return text;
}

std::string DefaultModel() {
  const char* chosen = std::getenv("SORVANEL_MODEL");
  return chosen && *chosen ? std::string(chosen) : std::string(reader::kDefaultModel);
}

void PrintError(const std::string& message) { std::cerr << "sorvanel-cli: " << message << "\n"; }

// Loads the folder's model into `session`. Gives the message to say when it cannot be read
// (empty when it was), with `code` set to kExitOutOfMemory when memory ran out. `cached`:
// the Hub name of a model read from the cache, whose damaged copy a fetch replaces (the
// message says so), empty for a folder of the user's.
std::string Load(const std::string& folder, const std::string& cached, int threads,
                 reader::Precision precision, Language language, ReaderSession& session,
                 int& code) {
  code = kExitModelRead;
  try {
    session.model = reader::LoadReadingModel(folder, threads, precision);
    session.stage = fit::MakeSentenceReader(*session.model);
    return {};
  } catch (const ReaderError& e) {
    const std::string text =
        FormatMessage(Message::kCannotReadReaderModel, language,
                      {e.path().empty() ? folder : e.path(), ReasonText(e, language)});
    // Another architecture is the model's own: fetching it again changes nothing.
    if (cached.empty() || e.reason() == ReaderError::Reason::kWrongArchitecture) return text;
    return FormatMessage(Message::kFetchAgain, language, {text, cached});
  } catch (const std::bad_alloc&) {
    code = kExitOutOfMemory;
    return FormatMessage(Message::kOutOfMemory, language, {folder});
  } catch (const std::exception& e) {
    return FormatMessage(Message::kCannotReadReaderModel, language, {folder, e.what()});
  }
}

}  // namespace

ReaderSession::ReaderSession() = default;
ReaderSession::~ReaderSession() = default;

void AddReaderOptions(CLI::App& app, ReaderOptions& options, Language language) {
  options.model = DefaultModel();
  options.threads = std::min(reader::DefaultThreads(), kMaxThreads);
  options.precision = reader::PrecisionFromEnvironment();
  app.add_option("--model", options.model,
                 FormatMessage(Message::kHelpModel, language, {reader::kDefaultModel}))
      ->type_name("NAME|DIR|none")
      ->capture_default_str()
      ->check(CLI::Validator(
          [language](std::string& text) {
            return text.empty() ? MessageText(Message::kEmptyModel, language) : std::string();
          },
          ""))
      ->each([&options](const std::string&) { options.model_asked = true; });
  app.add_option_function<std::string>(
         "--threads", [&options](const std::string& text) { options.threads = ThreadCount(text); },
         FormatMessage(Message::kHelpThreads, language, {std::to_string(kMaxThreads)}))
      ->type_name("N")
      ->check(CLI::Validator(
          [language](std::string& text) {
            return ThreadCount(text) > 0
                       ? std::string()
                       : FormatMessage(Message::kThreadsNotANumber, language,
                                       {text, std::to_string(kMaxThreads)});
          },
          ""));
  app.add_option_function<std::string>(
         "--precision",
         [&options](const std::string& text) {
           options.precision = reader::PrecisionFromName(text).value_or(options.precision);
         },
         MessageText(Message::kHelpPrecision, language))
      ->type_name("float|int8")
      ->check(CLI::Validator(
          [language](std::string& text) {
            return reader::PrecisionFromName(text)
                       ? std::string()
                       : FormatMessage(Message::kPrecisionNotAName, language, {text});
          },
          ""));
}

int ThreadCount(const std::string& text) {
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) {
    return 0;
  }
  const int n = std::stoi(text);
  return n >= 1 && n <= kMaxThreads ? n : 0;
}

int PrepareReader(const ReaderOptions& options, bool fit, Language language,
                  ReaderSession& session) {
  if (!fit) return kExitOk;
  const reader::ModelChoice named = reader::ParseModelChoice(options.model);
  if (named.kind == reader::ModelChoice::kNone) return kExitOk;
  // A Hub name is read from the cache only: a run never downloads.
  std::optional<std::filesystem::path> folder;
  if (named.kind == reader::ModelChoice::kFolder) {
    folder = named.text;
  } else if (reader::IsValidRepoName(named.text)) {
    folder = reader::FindCachedModel(named.text, reader::HubSettings::FromEnvironment());
  }
  if (!folder) {
    if (options.model_asked) {
      PrintError(FormatMessage(Message::kReaderModelNotCached, language, {named.text}));
      return kExitModelRead;
    }
    PrintError(FormatMessage(Message::kNoReaderModel, language, {named.text}));
    return kExitOk;
  }
  int code = kExitOk;
  const std::string cached = named.kind == reader::ModelChoice::kHubName ? named.text : "";
  const std::string failure =
      Load(folder->string(), cached, options.threads, options.precision, language, session, code);
  if (failure.empty()) return kExitOk;
  if (options.model_asked) {
    PrintError(failure);
    return code;
  }
  // Only the default was damaged: said once, the runs go on without it.
  PrintError(FormatMessage(Message::kReaderModelWarning, language, {failure}));
  return kExitOk;
}

}  // namespace sorvanel::cli
