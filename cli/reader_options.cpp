// --model and --threads, and the loading of the masked model with its messages. The reader's
// errors carry a reason and its subjects, worded here in the language of the messages.
#include "cli/reader_options.h"

#include <sched.h>

#include <CLI/CLI.hpp>
#include <cstdlib>
#include <iostream>
#include <new>
#include <optional>
#include <thread>

#include "cli/options.h"
#include "fit/fit_factory.h"
#include "reader/error.h"
#include "reader/hub.h"
#include "reader/model_source.h"
#include "reader/reading_model.h"
#include "reader/sentence_reader.h"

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
    {ReaderError::Reason::kBadConfig, "config.json cannot be used (%1)", "config.json 无法使用 (%1)"},
    {ReaderError::Reason::kWrongArchitecture, "not a BERT or DistilBERT masked language model",
     "不是 BERT 或 DistilBERT 掩码语言模型"},
    {ReaderError::Reason::kBadVocabulary, "its vocabulary is damaged or does not fit the model",
     "词表已损坏或与模型不符"},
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
  if (!e.detail().empty()) text += ": " + e.detail();
  return text;
}

// The cores this process may run on: its affinity mask (taskset, a container's share), not
// every core of the machine, which would put more threads than processors on the pass.
int DefaultThreads() {
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
    return CPU_COUNT(&set);
  }
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : static_cast<int>(cores);
}

std::string DefaultModel() {
  const char* chosen = std::getenv("SORVANEL_MODEL");
  return chosen && *chosen ? std::string(chosen) : std::string(reader::kDefaultModel);
}

void PrintError(const std::string& message) { std::cerr << "sorvanel-cli: " << message << "\n"; }

// Loads the folder's model into `session`. Gives the message to say when it cannot be read
// (empty when it was), with `code` set to kExitOutOfMemory when memory ran out.
std::string Load(const std::string& folder, int threads, Language language,
                 ReaderSession& session, int& code) {
  code = kExitModelRead;
  try {
    session.model = reader::LoadReadingModel(folder, threads);
    session.stage = fit::MakeSentenceReader(*session.model);
    return {};
  } catch (const ReaderError& e) {
    return FormatMessage(Message::kCannotReadReaderModel, language,
                         {e.path().empty() ? folder : e.path(), ReasonText(e, language)});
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
  options.threads = DefaultThreads();
  app.add_option("--model", options.model,
                 FormatMessage(Message::kHelpModel, language, {reader::kDefaultModel}))
      ->type_name("NAME|DIR|none")
      ->capture_default_str()
      ->each([&options](const std::string&) { options.model_asked = true; });
  app.add_option("--threads", options.threads, MessageText(Message::kHelpThreads, language))
      ->type_name("N")
      ->check(CLI::Validator(
          [language](std::string& text) {
            int n = 0;
            const bool whole = !text.empty() && text.size() <= 9 &&
                               text.find_first_not_of("0123456789") == std::string::npos;
            if (whole) n = std::stoi(text);
            return whole && n >= 1
                       ? std::string()
                       : FormatMessage(Message::kThreadsNotANumber, language, {text});
          },
          ""));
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
  const std::string failure = Load(folder->string(), options.threads, language, session, code);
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
