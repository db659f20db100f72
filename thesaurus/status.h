// The engine's status messages: what a load or a run writes to the status line, as a code
// with its arguments, so that each front end can say it in its own language. The Chinese
// texts are the system's own; ChineseStatusText forms them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sorvanel {

enum class StatusCode {
  kLoading,           // a thesaurus entry was read: "Best词库共有3条"
  kMissingThesaurus,  // "字典不存在"
  kMatching,          // "正在匹配词库,创建同义词列表..."
  kReplacing,         // "正在替换同义词..."
  kDone,              // "替换完毕!"
};

struct StatusMessage {
  StatusCode code;
  int choice = -1;   // kLoading: the thesaurus choice being loaded
  size_t count = 0;  // kLoading: the entries in its store so far
  friend bool operator==(const StatusMessage&, const StatusMessage&) = default;
};

inline constexpr StatusMessage kStatusMissingThesaurus{StatusCode::kMissingThesaurus};
inline constexpr StatusMessage kStatusMatching{StatusCode::kMatching};
inline constexpr StatusMessage kStatusReplacing{StatusCode::kReplacing};
inline constexpr StatusMessage kStatusDone{StatusCode::kDone};

// The Chinese texts; a loading message is the thesaurus' status prefix from the catalogue
// ("Best词库共有"), the count and kTextEntries.
inline constexpr std::string_view kTextMissingThesaurus = "字典不存在";
inline constexpr std::string_view kTextMatching = "正在匹配词库,创建同义词列表...";
inline constexpr std::string_view kTextReplacing = "正在替换同义词...";
inline constexpr std::string_view kTextDone = "替换完毕!";
inline constexpr std::string_view kTextEntries = "条";

// `message` in Chinese, as the Chinese window shows it: "Best词库共有3条", "替换完毕!".
std::string ChineseStatusText(const StatusMessage& message);

}  // namespace sorvanel
