// The command line's texts in its two languages, one row per message.
#include "cli/messages.h"

#include <array>
#include <cstdlib>
#include <string_view>

#include "thesaurus/catalogue.h"

namespace sorvanel::cli {

namespace {

struct Row {
  Message key;
  const char* english;
  const char* chinese;
};

// In the order of Message; checked below.
constexpr Row kRows[] = {
    {Message::kMissingThesaurus, "Thesaurus file not found: %1", "字典不存在: %1"},
    {Message::kInterrupted, "interrupted", "已中断"},
    {Message::kCannotWriteOutput, "cannot write the output: %1", "无法写出结果: %1"},
    {Message::kNoLanguageModel,
     "warning: no language model, rewriting without the context fit (--fit off hides this "
     "warning): %1",
     "警告: 没有语言模型, 不按语境选词 (--fit off 可免此警告): %1"},
    {Message::kCannotOpenFile, "Cannot open file \"%1\". %2", "无法打开文件 \"%1\"。%2"},
    {Message::kCannotReadModel, "Cannot read the language model \"%1\": %2",
     "无法读取语言模型 \"%1\": %2"},
    {Message::kCannotReadPronunciations, "Cannot read the pronunciation dictionary \"%1\": %2",
     "无法读取发音词典 \"%1\": %2"},
    {Message::kPronunciationsWarning,
     "warning: %1; \"a\" and \"an\" follow the spelling of the next word alone",
     "警告: %1; \"a\" 和 \"an\" 只按下一个词的拼写选择"},
    {Message::kPairsWarning, "warning: %1; the context fit goes on without its learned pairs",
     "警告: %1; 按语境选词时不用学得的词对"},
    {Message::kCannotReadPairs, "Cannot use the learned pairs: %1", "无法使用学得的词对: %1"},
    {Message::kNotARegularFile, "not a regular file", "不是普通文件"},
    {Message::kEmptyThesaurus,
     "warning: the thesaurus file \"%1\" holds no entry; the text is left as it stands",
     "警告: 字典文件 \"%1\" 中没有任何词条, 文本保持原样"},
    {Message::kOutOfMemory, "%1: Out of memory", "%1: 内存不足"},
    {Message::kOutOfMemoryAlone, "Out of memory", "内存不足"},
    {Message::kTextTooLarge, "%1: the text is 4 GB or more, more than the program handles",
     "%1: 文本达到 4 GB 或以上, 超出本程序的处理能力"},
    {Message::kEngineTextTooLarge, "The text is 4 GB or more, more than the program handles",
     "文本达到 4 GB 或以上, 超出本程序的处理能力"},
    {Message::kEngineReplacementsTooLarge,
     "The chosen replacements reach 4 GB, more than the program handles",
     "选出的替换词达到 4 GB, 超出本程序的处理能力"},
    {Message::kEngineOutputTooLarge,
     "The rewritten text would reach 4 GB, more than the program handles",
     "改写后的文本将达到 4 GB, 超出本程序的处理能力"},
    {Message::kEngineSpintaxTooLarge, "The spintax reaches 4 GB, more than the program handles",
     "Spintax 达到 4 GB, 超出本程序的处理能力"},
    {Message::kSpintaxSyntax,
     "warning: %1 holds \"{\", \"}\" or \"|\" outside the groups; other spintax tools may "
     "misread them",
     "警告: %1 在组外含有 \"{\"、\"}\" 或 \"|\", 其他 spintax 工具可能误读"},
    {Message::kVariantsNotANumber, "--variants: \"%1\" is not a whole number from 1 to %2",
     "--variants: \"%1\" 不是 1 到 %2 之间的整数"},
    {Message::kVersionNameClash, "\"%1\" and \"%2\" would both write their versions as %3.N.txt",
     "\"%1\" 和 \"%2\" 的版本都会写成 %3.N.txt"},
    {Message::kCannotWriteFolder, "cannot write to the folder \"%1\": %2",
     "无法写入文件夹 \"%1\": %2"},
    {Message::kNotAFolder, "not a folder", "不是文件夹"},
    {Message::kCannotWriteVersion, "cannot write \"%1\": %2", "无法写入 \"%1\": %2"},
    {Message::kCannotWriteReport, "cannot write the report \"%1\": %2", "无法写入报告 \"%1\": %2"},
    {Message::kStatsLine, "%1: words found %2, candidates %3, replacements %4",
     "%1: 找到的词 %2 个, 候选 %3 个, 替换 %4 处"},
    {Message::kStatsUnfitted,
     ", left because nothing fitted %1, mean chance of the replacements %2",
     ", 因无合适替换而保留 %1 处, 替换的平均把握 %2"},
    {Message::kVersionStatsLine,
     "%1: versions %2, words %3, differ from the original %4%, differ between two versions %5%",
     "%1: 版本 %2 个, 词 %3 个, 与原文不同 %4%, 两个版本之间不同 %5%"},
    {Message::kNotOneOf, "%1 not in {%2}", "%1 不在 {%2} 之中"},
    {Message::kSeedNotANumber, "%1 is not a whole number from 0 to 18446744073709551615",
     "%1 不是 0 到 18446744073709551615 之间的整数"},
    {Message::kUnexpectedArgument, "The following argument was not expected: %1", "多余的参数: %1"},
    {Message::kUnexpectedArguments, "The following arguments were not expected: %1",
     "多余的参数: %1"},
    {Message::kRequires, "%1 requires %2", "%1 需要同时给出 %2"},
    {Message::kExcludes, "%1 excludes %2", "%1 不能与 %2 同时使用"},
    {Message::kTooManyValues, "%1: At Most %2 required but received %3",
     "%1: 最多只能给出 %2 次, 却给出了 %3 次"},
    {Message::kMissingValue, "%1: %2 required %3 missing", "%1: 缺少 %2 个取值 (%3)"},
    {Message::kBadCommandLine, "%1", "命令行有误: %1"},
    {Message::kRunWithHelp, "Run with --help for more information.", "用 --help 查看详细说明。"},
    {Message::kHelpDescription,
     "Rewrites English text by synonym substitution and writes it to stdout.\n"
     "Input lines may end with CR LF, CR or LF; every output line ends with LF.",
     "用同义词替换改写英文文本, 结果写到标准输出。\n"
     "输入的行可以以 CR LF、CR 或 LF 结尾; 输出的每一行都以 LF 结尾。"},
    {Message::kHelpFooter,
     "Messages are in Chinese when the locale (LC_ALL, LC_MESSAGES or LANG) is zh*, in "
     "English\n"
     "otherwise.\n"
     "Exit codes:\n"
     "  0    every input rewritten\n"
     "  2    bad command line\n"
     "  3    the thesaurus file does not exist\n"
     "  4    the thesaurus file exists but cannot be read\n"
     "  5    an input FILE, the --exclude file or the --pronunciations file cannot be read\n"
     "  6    the output or the --report file cannot be written (a full disk, for\n"
     "       instance)\n"
     "  7    the language model of the context fit is missing (with --fit on or\n"
     "       --fit-model) or unusable, or the --pairs file is unusable\n"
     "  8    --variants N is not a whole number from 1 to 1000\n"
     "  9    the --output-dir folder, or a version in it, cannot be written (the other\n"
     "       versions are kept)\n"
     "  10   out of memory\n"
     "  11   an input is more than the program handles: its text, its replacements or\n"
     "       its spintax reach 4 GB\n"
     "  130  interrupted\n"
     "When several FILEs fail, the code of the first failure is returned; the other FILEs\n"
     "are still rewritten.\n",
     "区域设置 (LC_ALL、LC_MESSAGES 或 LANG) 为 zh* 时提示为中文, 否则为英文。\n"
     "退出码:\n"
     "  0    所有输入都已改写\n"
     "  2    命令行有误\n"
     "  3    字典文件不存在\n"
     "  4    字典文件存在但无法读取\n"
     "  5    无法读取输入文件 FILE、--exclude 文件或 --pronunciations 文件\n"
     "  6    无法写出结果或 --report 文件 (例如磁盘已满)\n"
     "  7    语境选词的语言模型不存在 (给出 --fit on 或 --fit-model 时) 或无法使用, 或 --pairs 文件无法使用\n"
     "  8    --variants N 不是 1 到 1000 之间的整数\n"
     "  9    无法写入 --output-dir 文件夹或其中的某个版本 (其他版本照常保留)\n"
     "  10   内存不足\n"
     "  11   输入超出本程序的处理能力: 文本、替换词或 spintax 达到 4 GB\n"
     "  130  已中断\n"
     "多个 FILE 出错时, 返回第一个错误的退出码; 其他 FILE 照常改写。\n"},
    {Message::kHelpUsage, "Usage", "用法"},
    {Message::kHelpOptionsWord, "OPTIONS", "选项"},
    {Message::kHelpPositionals, "Positionals", "参数"},
    {Message::kHelpOptions, "Options", "选项"},
    {Message::kHelpNeeds, "Needs", "需要"},
    {Message::kHelpExcludes, "Excludes", "不可同用"},
    {Message::kHelpHelp, "Print this help message and exit", "显示本帮助并退出"},
    {Message::kHelpVersion, "Display program version information and exit", "显示程序版本并退出"},
    {Message::kHelpThesaurus, "Thesaurus: good, better, best or syncontent",
     "字典: good、better、best 或 syncontent"},
    {Message::kHelpShare,
     "Share to replace, in percent: with --fit on, of the occurrences the fit would replace, "
     "those it finds likeliest to read well; with --fit off, of the replaceable words, drawn at "
     "random",
     "替换的比例, 百分数: --fit on 时, 在按语境会替换的各处中保留把握最大的那些; --fit off 时, "
     "在可替换词中随机选取"},
    {Message::kHelpFirstOnly, "Replace only the first occurrence of each word",
     "每个词只替换第一次出现"},
    {Message::kHelpExclude,
     "File of protected words, one per line; a word also protects its forms (adult: adults),"
     " a line =word that one form only",
     "受保护词的文件, 每行一个; 一个词也保护它的词形 (adult: adults), =word 一行只保护这一个形式"},
    {Message::kHelpThesaurusDir,
     "Folder that holds the thesaurus files (default: this program's folder, or "
     "../share/sorvanel beside it when that holds them)",
     "存放字典文件的文件夹 (默认: 本程序所在的文件夹, 或其旁边存有字典的 ../share/sorvanel)"},
    {Message::kHelpSeed,
     "Seed for the random choices, 0 to 18446744073709551615: same seed, input and thesaurus "
     "give the same output",
     "随机选择的种子, 0 到 18446744073709551615: 种子、输入和字典相同, 结果就相同"},
    {Message::kHelpColor,
     "Wrap each replacement in ESC[34m ... ESC[0m: auto (when stdout is a terminal), always or "
     "never",
     "用 ESC[34m ... ESC[0m 标出每处替换: auto (标准输出为终端时)、always 或 never"},
    {Message::kHelpFit,
     "Choose every replacement by the sentence it stands in, with a language model: on or off",
     "用语言模型按所在句子选择每个替换词: on 或 off"},
    {Message::kHelpKeepNames,
     "Leave names as they stand: capitalised words inside a sentence, all-capital words, words "
     "with digits, URLs, e-mail addresses, @handles and #tags: on or off",
     "保留名称原样: 句中首字母大写的词、全大写的词、带数字的词、网址、电子邮件地址、@用户名和 "
     "#标签: on 或 off"},
    {Message::kHelpFitModel, "The context fit's n-gram language model",
     "语境选词所用的 n 元语言模型"},
    {Message::kHelpPairs,
     "The context fit's learned pairs (word, alternative, how often readers accepted it); "
     "default: tbs_pairs.txt beside the default thesauri",
     "语境选词所用的学得词对 (词、替换词、读者接受的次数); 默认为默认字典旁的 tbs_pairs.txt"},
    {Message::kHelpPronunciations,
     "The pronunciation dictionary by which \"a\" or \"an\" goes before a replacement "
     "(without it, a spelling rule)",
     "决定替换词前用 \"a\" 还是 \"an\" 的发音词典 (没有它时按拼写规则)"},
    {Message::kHelpSpintax,
     "Write the text with every occurrence the run would replace as {original|alt1|alt2...}: "
     "the original first, then the alternatives the run may draw there",
     "把每处会被替换的词写成 {原词|替换词1|替换词2...}: 先写原词, 再写该处可能选用的替换词"},
    {Message::kHelpVariants,
     "Write N versions of each input, with different draws, as DIR/NAME.1.txt ... "
     "DIR/NAME.N.txt (NAME: the input's file name without its extension, stdin for standard "
     "input); N from 1 to 1000",
     "为每个输入写出 N 个不同选词的版本, 存为 DIR/NAME.1.txt ... DIR/NAME.N.txt (NAME: "
     "输入文件名去掉扩展名, 标准输入为 stdin); N 为 1 到 1000"},
    {Message::kHelpOutputDir, "The folder DIR for --variants (made if missing)",
     "--variants 的文件夹 DIR (不存在时自动创建)"},
    {Message::kHelpStats,
     "Print words found, candidates and replacements on stderr (with --fit on, also the mean "
     "chance the fit gives the replacements made); with --variants, also how much the versions "
     "differ from the original and from each other",
     "在标准错误上显示找到的词、候选和替换的数目 (--fit on 时还显示替换的平均把握); "
     "与 --variants 同用时, 还显示各版本与原文及彼此之间的差别"},
    {Message::kHelpReport,
     "Write one JSON object a line to FILE for every replaced occurrence: its byte offset and "
     "length in the output, the original, the replacement and the alternatives drawn among "
     "(with their chances when the fit is on)",
     "为每处替换向 FILE 写一行 JSON: 它在输出中的字节位置和长度、原词、替换词以及从中选取的替换词 "
     "(按语境选词时附上各自的把握)"},
    {Message::kHelpFiles, "Input files (default: standard input)", "输入文件 (默认: 标准输入)"},
};

constexpr bool RowsInOrder() {
  if (std::size(kRows) != static_cast<size_t>(Message::kCount)) return false;
  for (size_t i = 0; i < std::size(kRows); ++i) {
    if (static_cast<size_t>(kRows[i].key) != i) return false;
  }
  return true;
}
static_assert(RowsInOrder(), "one row per Message, in its order");

// Matches `text` against the English `pattern`, whose placeholders stand for any stretch;
// the stretches are stored in `parts` by placeholder number. A placeholder is taken as
// short as the literal after it allows; one at the end of the pattern runs to the end.
bool MatchPattern(std::string_view pattern, std::string_view text,
                  std::array<std::string_view, 9>& parts) {
  auto placeholder_at = [&](size_t i) {
    return i + 1 < pattern.size() && pattern[i] == '%' && pattern[i + 1] >= '1' &&
           pattern[i + 1] <= '9';
  };
  size_t p = 0;
  size_t t = 0;
  while (p < pattern.size()) {
    if (!placeholder_at(p)) {
      if (t >= text.size() || text[t] != pattern[p]) return false;
      ++p;
      ++t;
      continue;
    }
    const auto slot = static_cast<size_t>(pattern[p + 1] - '1');
    p += 2;
    size_t next = p;
    while (next < pattern.size() && !placeholder_at(next)) ++next;
    const std::string_view literal = pattern.substr(p, next - p);
    const size_t at = literal.empty() ? text.size() : text.find(literal, t);
    if (at == std::string_view::npos) return false;
    parts[slot] = text.substr(t, at - t);
    t = at;
  }
  return t == text.size();
}

}  // namespace

Language MessageLanguage() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value && *value) {
      return std::string_view(value).starts_with("zh") ? Language::kChinese : Language::kEnglish;
    }
  }
  return Language::kEnglish;
}

std::string StatusText(const StatusMessage& message, Language language) {
  if (language == Language::kChinese) return ChineseStatusText(message);
  switch (message.code) {
    case StatusCode::kLoading: {
      std::string text;
      if (IsThesaurusChoice(message.choice)) {
        text = kCatalogue[static_cast<size_t>(message.choice)].item;
        text += " thesaurus: ";
      }
      return text + std::to_string(message.count) + " entries";
    }
    case StatusCode::kMissingThesaurus:
      return "Thesaurus file not found";
    case StatusCode::kMatching:
      return "Finding replaceable words...";
    case StatusCode::kReplacing:
      return "Replacing synonyms...";
    case StatusCode::kDone:
      return "Replacement done!";
  }
  return {};
}

std::string MessageText(Message message, Language language) {
  const size_t i = static_cast<size_t>(message);
  if (i >= std::size(kRows)) return {};
  return language == Language::kChinese ? kRows[i].chinese : kRows[i].english;
}

std::string FormatMessage(Message message, Language language,
                          std::initializer_list<std::string_view> args) {
  const std::string text = MessageText(message, language);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9') {
      const size_t n = static_cast<size_t>(text[i + 1] - '1');
      if (n < args.size()) {
        out += *(args.begin() + n);
        ++i;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

std::optional<std::string> Translate(std::initializer_list<Message> candidates,
                                     std::string_view english, Language language) {
  for (const Message message : candidates) {
    std::array<std::string_view, 9> parts;
    if (MatchPattern(MessageText(message, Language::kEnglish), english, parts)) {
      return FormatMessage(message, language,
                           {parts[0], parts[1], parts[2], parts[3], parts[4], parts[5], parts[6],
                            parts[7], parts[8]});
    }
  }
  return std::nullopt;
}

std::string EngineErrorText(std::string_view what, Language language) {
  return Translate({Message::kCannotOpenFile, Message::kCannotReadModel,
                    Message::kCannotReadPronunciations,
                    Message::kEngineTextTooLarge, Message::kEngineReplacementsTooLarge,
                    Message::kEngineOutputTooLarge, Message::kEngineSpintaxTooLarge},
                   what, language)
      .value_or(std::string(what));
}

}  // namespace sorvanel::cli
