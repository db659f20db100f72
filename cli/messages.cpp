// The command line's texts in its two languages, one row per message.
#include "cli/messages.h"

#include <array>
#include <cstdlib>
#include <span>
#include <string_view>

#include "cli/reader_options.h"
#include "thesaurus/catalogue.h"
#include "thesaurus/loader.h"

namespace sorvanel::cli {

namespace {

// Turns a message number, or an English text that arrives already worded, into the text to show in
// the chosen language, working from constant tables. MessageText indexes kRows directly by enum
// value, so the table's order is the lookup, and the static_asserts stop the build when a row is
// missing or misplaced. FormatMessage puts arguments into that text with Fill. In the other
// direction, Translate takes a worded text apart with MatchPattern, says the captured parts
// through SaidIn and kReasons, and refills the row. EngineErrorText tries Translate first and
// falls back on ReasonText. No function here keeps state between calls.
struct Row {
  // Read only by RowsInOrder at compile time; at run time a row is found by its position alone.
  Message key;
  // Serves twice: as the text shown in English and, where source is null, as the pattern Translate
  // matches. Rewording it in a row that Translate is given therefore also changes which incoming
  // texts are recognised, unless the old wording is kept in source.
  const char* english;
  // May use the placeholders in another order than the English, since Fill goes by number and not
  // by position: kTooManyValues has %3 before %2 in English and after it in Chinese.
  const char* chinese;
  // The text of the engine or of CLI11 that this message says in its own words, when the
  // English text is not that text itself.
  const char* source = nullptr;
};

// In the order of Message; checked below.
constexpr Row kRows[] = {
    {Message::kMissingThesaurus, "Thesaurus file not found: %1", "字典不存在：%1"},
    {Message::kInterrupted, "interrupted", "已中断"},
    {Message::kCannotWriteOutput, "cannot write the output: %1", "无法写出结果：%1"},
    {Message::kNoLanguageModel,
     "warning: no language model, rewriting without the context fit (--fit off hides this "
     "warning): %1",
     "警告：没有语言模型，不按语境选词（--fit off 可免此警告）：%1"},
    {Message::kCannotOpenFile, "Cannot open file \"%1\". %2.", "无法打开文件 \"%1\"。%2。",
     "Cannot open file \"%1\". %2"},
    {Message::kCannotReadModel, "Cannot read the language model \"%1\": %2",
     "无法读取语言模型 \"%1\"：%2"},
    {Message::kCannotReadPronunciations, "Cannot read the pronunciation dictionary \"%1\": %2",
     "无法读取发音词典 \"%1\"：%2"},
    {Message::kPronunciationsWarning,
     "warning: %1; \"a\" and \"an\" follow the spelling of the next word alone",
     "警告：%1；\"a\" 和 \"an\" 只按下一个词的拼写选择"},
    {Message::kPairsWarning, "warning: %1; the context fit goes on without its learned pairs",
     "警告：%1；按语境选词时不用学得的词对"},
    {Message::kCannotReadPairs, "Cannot use the learned pairs: %1", "无法使用学得的词对：%1"},
    {Message::kNoReaderModel,
     "warning: the masked language model %1 is not in the cache; the context fit reads with "
     "its 3-gram model alone (get it with sorvanel-cli --fetch-model, or choose --model none)",
     "警告：缓存中没有掩码语言模型 %1；按语境选词只用三元语言模型（可用 sorvanel-cli "
     "--fetch-model 下载，或选 --model none）"},
    {Message::kReaderModelWarning,
     "warning: %1; the context fit reads with its 3-gram model alone",
     "警告：%1；按语境选词只用三元语言模型"},
    {Message::kCannotReadReaderModel, "Cannot read the masked language model \"%1\": %2",
     "无法读取掩码语言模型 \"%1\"：%2"},
    {Message::kReaderModelNotCached,
     "The masked language model %1 is not in the cache; get it with sorvanel-cli "
     "--fetch-model %1",
     "缓存中没有掩码语言模型 %1；请用 sorvanel-cli --fetch-model %1 下载"},
    {Message::kThreadsNotANumber, "\"%1\" is not a whole number from 1 to %2",
     "\"%1\" 不是 1 到 %2 之间的整数"},
    {Message::kHelpModel,
     "The masked language model that reads every sentence for the context fit: a Hugging "
     "Face Hub name (read from its cache), a folder, or none; default: $SORVANEL_MODEL, else "
     "%1, used when it is in the cache",
     "为按语境选词通读每个句子的掩码语言模型：Hugging Face Hub 上的名称（从其缓存读取）、文件夹或 "
     "none；默认为 $SORVANEL_MODEL，否则为 %1，在缓存中时使用"},
    {Message::kHelpThreads,
     "Threads of the masked language model, 1 to %1; default: the cores the process may use "
     "that the machine's load leaves free, at least 2",
     "掩码语言模型所用的线程数，1 到 %1；默认为本进程可用且未被机器负载占用的核数，至少 2"},
    {Message::kHelpPrecision,
     "How the masked language model's layers multiply: int8 (in about half the time) or "
     "float (the reference arithmetic); default: $SORVANEL_PRECISION, else int8",
     "掩码语言模型各层的乘法：int8（约省一半时间）或 float（参照的浮点运算）；默认为 "
     "$SORVANEL_PRECISION，否则为 int8"},
    {Message::kPrecisionNotAName, "\"%1\" is neither float nor int8",
     "\"%1\" 既不是 float 也不是 int8"},
    {Message::kNotARegularFile, "Not a regular file", "不是普通文件"},
    {Message::kListFileTooLarge, "Larger than %1 MB, the most the program reads of this file",
     "大于 %1 MB，超出本程序对此文件的读取上限"},
    {Message::kEmptyThesaurus,
     "warning: the thesaurus file \"%1\" holds no entry; the text is left as it stands",
     "警告：字典文件 \"%1\" 中没有任何词条，文本保持原样"},
    {Message::kOutOfMemory, "%1: Out of memory", "%1：内存不足"},
    {Message::kOutOfMemoryAlone, "Out of memory", "内存不足"},
    {Message::kTextTooLarge, "%1: the text is 4 GB or more, more than the program handles",
     "%1：文本达到 4 GB 或以上，超出本程序的处理能力"},
    {Message::kEngineTextTooLarge, "The text is 4 GB or more, more than the program handles",
     "文本达到 4 GB 或以上，超出本程序的处理能力"},
    {Message::kEngineReplacementsTooLarge,
     "The chosen replacements reach 4 GB, more than the program handles",
     "选出的替换词达到 4 GB，超出本程序的处理能力"},
    {Message::kEngineOutputTooLarge,
     "The rewritten text would reach 4 GB, more than the program handles",
     "改写后的文本将达到 4 GB，超出本程序的处理能力"},
    {Message::kEngineSpintaxTooLarge, "The spintax reaches 4 GB, more than the program handles",
     "Spintax 达到 4 GB，超出本程序的处理能力"},
    {Message::kSpintaxSyntax,
     "warning: %1 holds \"{\", \"}\" or \"|\" outside the groups; other spintax tools may "
     "misread them",
     "警告：%1 在组外含有 \"{\"、\"}\" 或 \"|\"，其他 spintax 工具可能误读"},
    {Message::kVariantsNotANumber, "--variants: \"%1\" is not a whole number from 1 to %2",
     "--variants：\"%1\" 不是 1 到 %2 之间的整数"},
    {Message::kVersionNameClash, "\"%1\" and \"%2\" would both write their versions as %3.N.txt",
     "\"%1\" 和 \"%2\" 的版本都会写成 %3.N.txt"},
    {Message::kCannotWriteFolder, "cannot write to the folder \"%1\": %2",
     "无法写入文件夹 \"%1\"：%2"},
    {Message::kNotAFolder, "not a folder", "不是文件夹"},
    {Message::kCannotWriteVersion, "cannot write \"%1\": %2", "无法写入 \"%1\"：%2"},
    {Message::kCannotWriteReport, "cannot write the report \"%1\": %2", "无法写入报告 \"%1\"：%2"},
    {Message::kReportIsReadByTheRun,
     "--report \"%1\" is the same file as \"%2\", which the run reads or writes; nothing was "
     "written: name another file for the report",
     "--report \"%1\" 与本次运行要读写的 \"%2\" 是同一个文件；未写入任何内容：请为报告另起文件名"},
    {Message::kReportNotOnStdout,
     "--report -: the rewritten text goes to standard output; name a file for the report",
     "--report -：改写后的文本写到标准输出；请为报告指定一个文件"},
    {Message::kStatsLine, "%1: words found %2, candidates %3, replacements %4",
     "%1：找到的词 %2 个，候选 %3 个，替换 %4 处"},
    {Message::kStatsUnfitted,
     ", left because nothing fitted %1, mean chance of the replacements %2",
     "，因无合适替换而保留 %1 处，替换的平均把握 %2"},
    {Message::kStatsReader, "%1: reader: %2", "%1：阅读模型：%2"},
    {Message::kStatsNoReader, "3-gram", "三元语言模型"},
    {Message::kVersionStatsLine,
     "%1: versions %2, words %3, differ from the original %4%, differ between two versions %5%",
     "%1：版本 %2 个，词 %3 个，与原文不同 %4%，两个版本之间不同 %5%"},
    {Message::kNotOneOf, "%1 not in {%2}", "%1 不在 {%2} 之中"},
    {Message::kSeedNotANumber, "%1 is not a whole number from 0 to 18446744073709551615",
     "%1 不是 0 到 18446744073709551615 之间的整数"},
    {Message::kUnexpectedArgument, "The following argument was not expected: %1", "多余的参数：%1"},
    {Message::kUnexpectedArguments, "The following arguments were not expected: %1",
     "多余的参数：%1"},
    {Message::kRequires, "%1 requires %2", "%1 需要同时给出 %2"},
    {Message::kExcludes, "%1 excludes %2", "%1 不能与 %2 同时使用"},
    {Message::kTooManyValues, "%1: given %3 times, at most %2 allowed",
     "%1：最多只能给出 %2 次，却给出了 %3 次", "%1: At Most %2 required but received %3"},
    {Message::kMissingValue, "%1: %2 value missing (%3)", "%1：缺少 %2 个取值（%3）",
     "%1: %2 required %3 missing"},
    {Message::kBadCommandLine, "%1", "命令行有误：%1"},
    {Message::kRunWithHelp, "Run with --help for more information.", "用 --help 查看详细说明。"},
    {Message::kHelpDescription,
     "Rewrites English text by synonym substitution and writes it to stdout.\n"
     "Input lines may end with CR LF, CR or LF; every output line ends with LF.",
     "用同义词替换改写英文文本，结果写到标准输出。\n"
     "输入的行可以以 CR LF、CR 或 LF 结尾；输出的每一行都以 LF 结尾。"},
    {Message::kHelpFooter,
     "Messages are in Chinese when the locale (LC_ALL, LC_MESSAGES or LANG) is zh*, in "
     "English\n"
     "otherwise.\n"
     "Exit codes:\n"
     "  0    every input rewritten\n"
     "  2    bad command line (--threads outside 1 to 1024, an empty model name, a FILE\n"
     "       beside --fetch-model, ...)\n"
     "  3    the thesaurus file does not exist\n"
     "  4    the thesaurus file exists but cannot be read\n"
     "  5    an input FILE, the --exclude file or the --pronunciations file cannot be read\n"
     "  6    the output or the --report file cannot be written, or the --stats lines on\n"
     "       stderr (a full disk, for instance)\n"
     "  7    the language model of the context fit is missing (with --fit on or\n"
     "       --fit-model) or unusable, or the --pairs file is unusable\n"
     "  8    --variants N is not a whole number from 1 to 1000\n"
     "  9    the --output-dir folder, or a version in it, cannot be written (the other\n"
     "       versions are kept)\n"
     "  10   out of memory\n"
     "  11   an input is more than the program handles: its text, its replacements or\n"
     "       its spintax reach 4 GB\n"
     "  12   the --report file is one the run reads or writes (an input, a thesaurus, the\n"
     "       --exclude, --pairs, --pronunciations or --fit-model file, the output); nothing\n"
     "       is written\n"
     "  13   the masked model cannot be fetched: no network, no such model, a timeout,\n"
     "       offline without a cached copy, a damaged download, a hub whose files come\n"
     "       from two commits, or a cache that cannot be written\n"
     "  14   the masked language model named with --model cannot be read, or is not in\n"
     "       the cache\n"
     "  130  interrupted (SIGINT): no report, version or other file is left half written\n"
     "  141  the output was closed before the end (the reader of a pipe ended); nothing is\n"
     "       said\n"
     "When several FILEs fail, the code of the first failure is returned; the other FILEs\n"
     "are still rewritten. The report is put in place only when every FILE was rewritten.\n"
     "The --exclude, --pairs and --pronunciations files must be regular files of at most\n"
     "256 MB.\n",
     "区域设置（LC_ALL、LC_MESSAGES 或 LANG）为 zh* 时提示为中文，否则为英文。\n"
     "退出码：\n"
     "  0    所有输入都已改写\n"
     "  2    命令行有误（--threads 不在 1 到 1024 之间、模型名称为空、--fetch-model 旁给出 FILE 等）\n"
     "  3    字典文件不存在\n"
     "  4    字典文件存在但无法读取\n"
     "  5    无法读取输入文件 FILE、--exclude 文件或 --pronunciations 文件\n"
     "  6    无法写出结果、--report 文件或 --stats 各行（例如磁盘已满）\n"
     "  7    语境选词的语言模型不存在（给出 --fit on 或 --fit-model 时）或无法使用，或 --pairs "
     "文件无法使用\n"
     "  8    --variants N 不是 1 到 1000 之间的整数\n"
     "  9    无法写入 --output-dir 文件夹或其中的某个版本（其他版本照常保留）\n"
     "  10   内存不足\n"
     "  11   输入超出本程序的处理能力：文本、替换词或 spintax 达到 4 GB\n"
     "  12   --report 文件是本次运行要读写的文件（输入、字典、--exclude、--pairs、\n"
     "       --pronunciations 或 --fit-model 文件、输出）；未写入任何内容\n"
     "  13   无法获取掩码语言模型：没有网络、没有该模型、超时、离线且无缓存、下载已损坏、模型库的文件来自两个版本或缓存无法写入\n"
     "  14   用 --model 指定的掩码语言模型无法读取，或不在缓存中\n"
     "  130  已中断（SIGINT）：报告、版本等文件不会只写一半\n"
     "  141  结果尚未写完输出就已关闭（管道的读取方已结束）；不显示提示\n"
     "多个 FILE 出错时，返回第一个错误的退出码；其他 FILE 照常改写。每个 FILE "
     "都改写成功时才写出报告。\n"
     "--exclude、--pairs 和 --pronunciations 文件必须是不大于 256 MB 的普通文件。\n"},
    {Message::kHelpUsage, "Usage", "用法"},
    {Message::kHelpOptionsWord, "OPTIONS", "选项"},
    {Message::kHelpPositionals, "Positionals", "参数"},
    {Message::kHelpOptions, "Options", "选项"},
    {Message::kHelpNeeds, "Needs", "需要"},
    {Message::kHelpExcludes, "Excludes", "不可同用"},
    {Message::kHelpHelp, "Print this help message and exit", "显示本帮助并退出"},
    {Message::kHelpVersion, "Display program version information and exit", "显示程序版本并退出"},
    {Message::kHelpThesaurus, "Thesaurus: good, better, best or syncontent",
     "字典：good、better、best 或 syncontent"},
    {Message::kHelpShare,
     "Share to replace, in percent: with --fit on, of the occurrences the fit would replace, "
     "those it finds likeliest to read well; with --fit off, of the replaceable words, drawn at "
     "random",
     "替换的比例，百分数：--fit on 时，在按语境会替换的各处中保留把握最大的那些；--fit off 时，"
     "在可替换词中随机选取"},
    {Message::kHelpFirstOnly, "Replace only the first occurrence of each word",
     "每个词只替换第一次出现"},
    {Message::kHelpExclude,
     "File of protected words, one per line; a word also protects its forms (adult: adults),"
     " a line =word that one form only",
     "受保护词的文件，每行一个；一个词也保护它的词形（adult: adults），=word 一行只保护这一个形式"},
    {Message::kHelpThesaurusDir,
     "Folder that holds the thesaurus files (default: this program's folder, or "
     "../share/sorvanel beside it when that holds them)",
     "存放字典文件的文件夹（默认：本程序所在的文件夹，或其旁边存有字典的 ../share/sorvanel）"},
    {Message::kHelpSeed,
     "Seed for the random choices, 0 to 18446744073709551615: same seed, input and thesaurus "
     "give the same output",
     "随机选择的种子，0 到 18446744073709551615：种子、输入和字典相同，结果就相同"},
    {Message::kHelpColor,
     "Wrap each replacement in ESC[34m ... ESC[0m: auto (when stdout is a terminal), always or "
     "never",
     "用 ESC[34m ... ESC[0m 标出每处替换：auto（标准输出为终端时）、always 或 never"},
    {Message::kHelpFit,
     "Choose every replacement by the sentence it stands in, with a language model: on or off",
     "用语言模型按所在句子选择每个替换词：on 或 off"},
    {Message::kHelpKeepNames,
     "Leave names as they stand: capitalised words inside a sentence, all-capital words, words "
     "with digits, URLs, e-mail addresses, @handles and #tags: on or off",
     "保留名称原样：句中首字母大写的词、全大写的词、带数字的词、网址、电子邮件地址、@用户名和 "
     "#标签：on 或 off"},
    {Message::kHelpFitModel, "The context fit's n-gram language model",
     "语境选词所用的 n 元语言模型"},
    {Message::kHelpPairs,
     "The context fit's learned pairs (word, alternative, how often readers accepted it); "
     "default: tbs_pairs.txt beside the default thesauri",
     "语境选词所用的学得词对（词、替换词、读者接受的次数）；默认为默认字典旁的 tbs_pairs.txt"},
    {Message::kHelpPronunciations,
     "The pronunciation dictionary by which \"a\" or \"an\" goes before a replacement "
     "(without it, a spelling rule)",
     "决定替换词前用 \"a\" 还是 \"an\" 的发音词典（没有它时按拼写规则）"},
    {Message::kHelpSpintax,
     "Write the text with every occurrence the run would replace as {original|alt1|alt2...}: "
     "the original first, then the alternatives the run may draw there",
     "把每处会被替换的词写成 {原词|替换词1|替换词2...}：先写原词，再写该处可能选用的替换词"},
    {Message::kHelpVariants,
     "Write N versions of each input, with different draws, as DIR/NAME.1.txt ... "
     "DIR/NAME.N.txt (NAME: the input's file name without its extension, stdin for standard "
     "input); N from 1 to 1000",
     "为每个输入写出 N 个不同选词的版本，存为 DIR/NAME.1.txt ... DIR/NAME.N.txt（NAME："
     "输入文件名去掉扩展名，标准输入为 stdin）；N 为 1 到 1000"},
    {Message::kHelpOutputDir, "The folder DIR for --variants (made if missing)",
     "--variants 的文件夹 DIR（不存在时自动创建）"},
    {Message::kHelpStats,
     "Print words found, candidates and replacements on stderr (with --fit on, also the mean "
     "chance the fit gives the replacements made); with --variants, also how much the versions "
     "differ from the original and from each other",
     "在标准错误上显示找到的词、候选和替换的数目（--fit on 时还显示替换的平均把握）；"
     "与 --variants 同用时，还显示各版本与原文及彼此之间的差别"},
    {Message::kHelpReport,
     "Write one JSON object a line to FILE for every replaced occurrence: its byte offset and "
     "length in the output, the original, the replacement, the alternatives drawn among "
     "(with their chances when the fit is on) and the \"a\" or \"an\" changed before it; FILE "
     "takes its place when every input was rewritten",
     "为每处替换向 FILE 写一行 JSON：它在输出中的字节位置和长度、原词、替换词、从中选取的替换词 "
     "（按语境选词时附上各自的把握）以及其前改动的 \"a\" 或 \"an\"；所有输入都改写成功后 FILE "
     "才写入到位"},
    {Message::kHelpFiles, "Input files (default: standard input)", "输入文件（默认：标准输入）"},
    {Message::kHelpFetchModel,
     "Download the masked model NAME (default: %1) from the Hugging Face Hub (HF_ENDPOINT) "
     "into its cache (HF_HUB_CACHE, else $HF_HOME/hub, else ~/.cache/huggingface/hub), print "
     "the folder that holds it and exit",
     "从 Hugging Face Hub（HF_ENDPOINT）下载掩码语言模型 NAME（默认：%1）到其缓存（HF_HUB_CACHE，"
     "否则 $HF_HOME/hub，否则 ~/.cache/huggingface/hub），显示存放它的文件夹后退出"},
    {Message::kHelpVerify,
     "With --fetch-model: check the checksum of every file already in the cache too (reading "
     "all of it), and download again any that does not match; without it only their sizes "
     "are compared with the Hub's",
     "与 --fetch-model 同用：对缓存中已有的每个文件也核对校验和（需读完整个文件），不符者重新下载；"
     "不用此项时只与 Hub 比较文件大小"},
    {Message::kFetchProgress, "%1: %2 of %3, %4/s, %5 left", "%1：已下载 %2 / %3，%4/s，还需 %5"},
    {Message::kFetchProgressSoFar, "%1: %2, %3/s", "%1：已下载 %2，%3/s"},
    {Message::kFetchFileDone, "%1: %2 downloaded", "%1：已下载 %2"},
    {Message::kModelNoNetwork,
     "Cannot download the model \"%1\": the model hub %2 cannot be reached (%3). Check the "
     "network and the proxy (https_proxy), set HF_ENDPOINT to a mirror of the hub, or give a "
     "model folder with --model DIR.",
     "无法下载模型 \"%1\"：无法连接模型库 %2（%3）。请检查网络和代理（https_proxy），或将 "
     "HF_ENDPOINT 设为模型库的镜像，或用 --model DIR 指定模型文件夹。"},
    {Message::kModelNotFound,
     "The model \"%1\" is not on the model hub %2 (%3). Check its name (org/name, as the hub "
     "shows it), or give a model folder with --model DIR.",
     "模型库 %2 上没有模型 \"%1\"（%3）。请检查模型名称（org/name，与模型库上的一致），或用 "
     "--model DIR 指定模型文件夹。"},
    {Message::kModelTimeout,
     "Cannot download the model \"%1\": the model hub %2 did not answer in time (%3). Try "
     "again, raise HF_HUB_ETAG_TIMEOUT or HF_HUB_DOWNLOAD_TIMEOUT (seconds), or give a model "
     "folder with --model DIR.",
     "无法下载模型 \"%1\"：模型库 %2 未能及时响应（%3）。请重试，或调大 HF_HUB_ETAG_TIMEOUT 或 "
     "HF_HUB_DOWNLOAD_TIMEOUT（秒），或用 --model DIR 指定模型文件夹。"},
    {Message::kModelOffline,
     "The model \"%1\" is not in the cache %2 and HF_HUB_OFFLINE is set. Unset HF_HUB_OFFLINE "
     "to download it, or give a model folder with --model DIR.",
     "缓存 %2 中没有模型 \"%1\"，而 HF_HUB_OFFLINE 已设置。取消 HF_HUB_OFFLINE 即可下载，或用 "
     "--model DIR 指定模型文件夹。"},
    {Message::kModelChecksum,
     "The download of the model \"%1\" is damaged: %2 does not match its checksum (%3). It was "
     "not kept; run the download again.",
     "模型 \"%1\" 的下载已损坏：%2 与其校验和不符（%3）。该文件未被保留；请重新下载。"},
    {Message::kModelDisk,
     "Cannot write the model \"%1\" into the cache: %2: %3. Free some disk space, or set "
     "HF_HUB_CACHE to a folder that can be written.",
     "无法把模型 \"%1\" 写入缓存：%2：%3。请腾出磁盘空间，或将 HF_HUB_CACHE 设为可写的文件夹。"},
    {Message::kModelCancelled,
     "The download of the model \"%1\" was cancelled; the part downloaded is kept for the next "
     "download to resume, and is not used until it is complete.",
     "模型 \"%1\" 的下载已取消；已下载的部分留待下次续传，下载完整之前不会被使用。"},
    {Message::kModelUnusable, "The model \"%1\" cannot be used: %2", "模型 \"%1\" 无法使用：%2"},
    {Message::kEmptyModel,
     "the name is empty; give a Hub name (org/name), a model folder or none",
     "名称为空；请给出 Hub 上的名称（org/name）、模型文件夹或 none"},
    {Message::kEmptyFetchModel,
     "--fetch-model: the name is empty; give a Hub name (org/name), or no name for the "
     "default, %1",
     "--fetch-model：名称为空；请给出 Hub 上的名称（org/name），不给名称则下载默认模型 %1"},
    {Message::kFetchTakesNoFiles,
     "--fetch-model downloads a model and rewrites no file, but %1 was given: rewrite it in "
     "a run of its own once the model is fetched",
     "--fetch-model 只下载模型，不改写文件，却给出了 %1：请在模型下载后另行运行以改写它"},
    {Message::kFetchAgain,
     "%1; its copy in the cache is damaged: fetch it again with sorvanel-cli --fetch-model %2 "
     "--verify",
     "%1；其在缓存中的副本已损坏：请用 sorvanel-cli --fetch-model %2 --verify 重新下载"},
};

// Runs during compilation, so a table that has drifted from the enum never reaches a running
// program. A new Message needs its row at the same position in kRows, and a row moved alone makes
// the check false.
constexpr bool RowsInOrder() {
  // The loop alone would accept a table that lacks its last rows, because those that remain still
  // match their index. Comparing with kCount first catches that case.
  if (std::size(kRows) != static_cast<size_t>(Message::kCount)) return false;
  for (size_t i = 0; i < std::size(kRows); ++i) {
    // Two swapped rows, a repeated key or a row left out in the middle all show up here as a key
    // that differs from its index.
    if (static_cast<size_t>(kRows[i].key) != i) return false;
  }
  return true;
}
// MessageText and Translate index kRows without looking at the key, so without this check a
// misplaced row would silently give another message's text.
static_assert(RowsInOrder(), "one row per Message, in its order");
// 256 shifted left by 20 is 268435456 bytes, so an MB in the help is 1024 * 1024 bytes. The footer
// spells the number out in both languages instead of taking a placeholder; when the limit changes,
// both texts and this line must change together.
static_assert(kMaxListFileBytes == uint64_t{256} << 20, "the help states the limit as 256 MB");
// The footer's exit code 2 entry has 1024 written into it in both languages, while kHelpThreads
// takes the bound as %1. Only the written number can go stale, and this ties it to the constant.
static_assert(kMaxThreads == 1024, "the help states the bound of --threads as 1024");

// The reasons the engine gives in English for a pair file, a pronunciation dictionary or a
// language model it cannot use, as patterns, and what they say in Chinese. A reason may hold
// another (%N of "line %1: %2"), which is looked up in turn; a reason not listed here is the
// system's own text (strerror) and stays as it is. More particular patterns come first.
struct ReasonRow {
  // Must equal the incoming reason character for character outside the placeholders, punctuation
  // and case included. If a reason is reworded where it is raised, its row stops matching and the
  // Chinese output shows the English text instead; no compile-time check notices.
  const char* english;
  // Should name only placeholders that the English pattern also has: SaidIn passes nine arguments
  // whatever was captured, so an extra %N would be replaced by an empty string.
  const char* chinese;
};

// SaidIn takes the first match, so a pattern that covers another must stand after it. "the file is
// truncated (%1)" also matches "the file is truncated (the 3-gram section is missing)"; placed
// earlier, it would capture "the 3-gram section is missing", which has no row and would stay
// English. In the present order the "is missing" row captures "the 3-gram section", which has a
// row of its own.
constexpr ReasonRow kReasons[] = {
    // The learned pairs (whole messages, with the path).
    {"the pair file \"%1\" cannot be read: %2", "词对文件 \"%1\" 无法读取：%2"},
    {"the pair file \"%1\" is not a regular file", "词对文件 \"%1\" 不是普通文件"},
    {"the pair file \"%1\" is larger than %2 MB", "词对文件 \"%1\" 大于 %2 MB"},
    {"the pair file \"%1\" is not a text file", "词对文件 \"%1\" 不是文本文件"},
    {"the pair file \"%1\" is not UTF-8 text", "词对文件 \"%1\" 不是 UTF-8 文本"},
    {"the pair file \"%1\" is damaged at line %2: %3", "词对文件 \"%1\" 第 %2 行有误：%3"},
    {"the pair file \"%1\" lists no pair", "词对文件 \"%1\" 中没有任何词对"},
    {"want word, alternative, acceptable and labels, tab-separated",
     "应为以制表符分隔的词、替换词、接受次数和标注次数"},
    {"an empty word", "有空词"},
    {"the counts are not whole numbers with acceptable <= labels",
     "次数不是整数，或接受次数大于标注次数"},
    {"a pair with no labels", "词对没有任何标注"},
    // The pronunciation dictionary.
    {"it holds no words", "其中没有任何词"},
    {"line %1 is not a word and its sounds", "第 %1 行不是一个词及其发音"},
    {"it holds a zero byte, so it is not a text file", "其中含有零字节，不是文本文件"},
    {"it is not a regular file", "不是普通文件"},
    {"it is larger than %1 MB", "大于 %1 MB"},
    // The language model.
    {"not a regular file", "不是普通文件"},
    {"the file is empty", "文件为空"},
    {"out of memory", "内存不足"},
    {"not a language model", "不是语言模型"},
    {"not a language model (bad order)", "不是语言模型（阶数不对）"},
    {"the model has no sentence markers", "模型中没有句子标记"},
    {"the model has no words", "模型中没有任何词"},
    {"the file is truncated", "文件不完整"},
    {"the file is truncated or its counts are damaged", "文件不完整，或其计数已损坏"},
    {"the file is truncated (no \\end\\ line)", "文件不完整（没有 \\end\\ 行）"},
    {"the file is truncated (%1 is missing)", "文件不完整（缺少 %1）"},
    {"the file is truncated (%1)", "文件不完整（%1）"},
    {"the file is damaged (it differs from the model pocketsphinx-en-us ships)",
     "文件已损坏（与 pocketsphinx-en-us 所附的模型不同）"},
    {"the file is damaged (%1)", "文件已损坏（%1）"},
    {"a weight table holds a value that is not a number", "权重表中有非数值"},
    {"a word's weight is not a number", "某个词的权重不是数值"},
    {"its words point to their 2-grams out of order", "词指向 2 元组的顺序错乱"},
    {"its %1-grams hold a word that is not in the vocabulary", "其 %1 元组含有词表之外的词"},
    {"its %1-grams point out of order", "其 %1 元组的指向顺序错乱"},
    {"its n-gram counts are too large", "n 元组计数过大"},
    {"it is longer than its counts lay out", "文件比其计数所定的长度更长"},
    {"bad vocabulary size", "词表大小不对"},
    {"its vocabulary does not match its word count", "词表与词数不符"},
    {"no \"ngram N=COUNT\" line after \\data\\", "\\data\\ 之后没有 \"ngram N=COUNT\" 行"},
    {"the first line after the byte-order mark has a length sphinxbase misreads",
     "字节顺序标记之后第一行的长度会被 sphinxbase 误读"},
    {"line %1: %2", "第 %1 行：%2"},
    {"expected \"%1\"", "应为 \"%1\""},
    {"a control byte in a text model", "文本模型中有控制字节"},
    {"not a count line (\"ngram N=COUNT\")", "不是计数行（\"ngram N=COUNT\"）"},
    {"the n-gram counts are not in order 1, 2, ... up to 6",
     "n 元组计数没有按 1、2……直到 6 的顺序排列"},
    {"the count is too large", "计数过大"},
    {"the %1-gram section ends after %2 of its %3 lines",
     "%1 元组一节在其 %3 行中的第 %2 行后就结束了"},
    {"the %1-gram section holds more lines than its count, %2", "%1 元组一节的行数多于其计数 %2"},
    {"the %1-gram section", "%1 元组一节"},
    {"a %1-gram line needs a weight, %2 words and perhaps a back-off weight",
     "%1 元组的行需要一个权重、%2 个词，可能还有一个回退权重"},
    {"a weight is not a number", "权重不是数值"},
    {"the word \"%1\" is not among the 1-grams", "词 \"%1\" 不在 1 元组之中"},
    {"\"%1\" is not among the %2-grams", "\"%1\" 不在 %2 元组之中"},
};

// Matches `text` against the English `pattern`, whose placeholders stand for any stretch;
// the stretches are stored in `parts` by placeholder number. A placeholder is taken as
// short as the literal after it allows; one at the end of the pattern runs to the end.
bool MatchPattern(std::string_view pattern, std::string_view text,
                  std::array<std::string_view, 9>& parts) {
  // Both characters are checked against the pattern's end, so a final "%" is plain text, and so
  // are "%0" and a "%" before a letter. Only one digit counts: "%10" is placeholder 1 followed by
  // a literal 0.
  auto placeholder_at = [&](size_t i) {
    return i + 1 < pattern.size() && pattern[i] == '%' && pattern[i + 1] >= '1' &&
           pattern[i + 1] <= '9';
  };
  size_t p = 0;
  size_t t = 0;
  while (p < pattern.size()) {
    // Literal characters are compared one at a time, both before the first placeholder and after
    // each one. A text that ends before the pattern's literals do is refused here.
    if (!placeholder_at(p)) {
      if (t >= text.size() || text[t] != pattern[p]) return false;
      ++p;
      ++t;
      continue;
    }
    // The digit 1 to 9 becomes an index 0 to 8, which stays inside the nine slots of parts.
    // Captures go by number, so a pattern may have its placeholders in any order; if a number is
    // repeated, the later stretch overwrites the earlier one and the two are not compared.
    const auto slot = static_cast<size_t>(pattern[p + 1] - '1');
    p += 2;
    // Finds the end of the literal that follows the placeholder, which is the next placeholder or
    // the end of the pattern. That literal is what marks where the captured stretch stops.
    size_t next = p;
    while (next < pattern.size() && !placeholder_at(next)) ++next;
    const std::string_view literal = pattern.substr(p, next - p);
    // An empty literal means that the pattern ends here or that another placeholder follows at
    // once. Either way this placeholder takes all the remaining text, so in "%1%2" the second one
    // would always be empty; patterns need some literal text between two placeholders.
    const size_t at = literal.empty() ? text.size() : text.find(literal, t);
    // Slots filled before this point keep their values when the match fails, so parts has a
    // meaning only after a true result. The callers here pass a fresh array for each row they try.
    if (at == std::string_view::npos) return false;
    // A view into text, not a copy: the captured parts are usable only as long as the characters
    // behind text exist. A stretch may be empty, when the literal stands directly at t.
    parts[slot] = text.substr(t, at - t);
    // Stops in front of the literal and does not skip it; the next rounds of the loop compare it
    // again character by character and move both positions past it.
    t = at;
  }
  // The whole text has to be used up, so "the %1-gram section" does not match "the 2-gram section
  // ends after 5 of its 9 lines". The first place found for a literal is final: no longer stretch
  // is tried when the rest then fails to match.
  return t == text.size();
}

// `text` with %1 ... %9 replaced by `args` in order; a placeholder without an argument is
// left as it stands, a "%" followed by anything else is kept.
std::string Fill(std::string_view text, std::span<const std::string_view> args) {
  // Built in one pass from left to right. Inserted arguments are not scanned again, so a file name
  // that contains "%2" comes out unchanged and does not pull in another argument.
  std::string out;
  // Only a first estimate, as the arguments can make the result longer than the pattern; the
  // string then grows by itself.
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // The bound on i + 1 lets a text end in "%". In kVersionStatsLine "%4%," becomes "12%," for
    // the argument "12", because the second "%" is followed by a comma and not by a digit.
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9') {
      const size_t n = static_cast<size_t>(text[i + 1] - '1');
      // When too few arguments are given, control falls through to the plain copy below: the "%"
      // is added now and its digit in the next round, which leaves the placeholder visible in the
      // result.
      if (n < args.size()) {
        out += args[n];
        // Skips the digit; the loop's own increment skips the "%" position.
        ++i;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// An engine reason in `language`: the first row of kReasons it matches, with its parts said
// in turn (`depth` bounds the nesting), or the text as it stands. English reasons are the
// engine's own words.
std::string SaidIn(std::string_view english, Language language, int depth) {
  // Depths 0 to 4 are translated and a part at depth 5 is returned in English, which ends the
  // recursion whatever the patterns capture. The test for empty text matters for speed: of the
  // nine slots passed down for each match most are usually unused, and they return here without a
  // walk through kReasons.
  if (language == Language::kEnglish || depth > 4 || english.empty()) return std::string(english);
  for (const ReasonRow& row : kReasons) {
    // Declared inside the loop so that stretches captured by a row that failed halfway cannot show
    // up in the result of a later row.
    std::array<std::string_view, 9> parts;
    if (!MatchPattern(row.english, english, parts)) continue;
    std::array<std::string, 9> said;
    for (size_t i = 0; i < parts.size(); ++i) said[i] = SaidIn(parts[i], language, depth + 1);
    // Fill takes views, while the translated parts are strings owned by said. The views are valid
    // only while said lives, which covers the call below; Fill returns a string of its own, so
    // nothing refers to said afterwards.
    const std::array<std::string_view, 9> views = {said[0], said[1], said[2], said[3], said[4],
                                                   said[5], said[6], said[7], said[8]};
    return Fill(row.chinese, views);
  }
  // Reached when no row fits. The English text is returned, so an unknown reason is still shown in
  // full within a Chinese message.
  return std::string(english);
}

}  // namespace

// Looks only at the environment, not at the C or C++ locale set in the process, and keeps no
// result: a caller that wants one language for a whole run should ask once and pass the answer on.
Language MessageLanguage() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    // getenv gives null for a variable that is not set; one that is set but empty is passed over
    // in the same way, so the next name gets its turn.
    if (value && *value) {
      // The first non-empty variable decides even when it is not Chinese: LC_ALL=C with
      // LANG=zh_CN.UTF-8 gives English. The comparison is case-sensitive and looks at two letters
      // only, so zh_TW and zh_CN.UTF-8 both count as Chinese.
      return std::string_view(value).starts_with("zh") ? Language::kChinese : Language::kEnglish;
    }
  }
  return Language::kEnglish;
}

// Status lines do not come from kRows. The Chinese ones are left to ChineseStatusText and the
// English ones are worded here, so a new StatusCode needs a case in this switch as well as its
// Chinese text.
std::string StatusText(const StatusMessage& message, Language language) {
  if (language == Language::kChinese) return ChineseStatusText(message);
  switch (message.code) {
    case StatusCode::kLoading: {
      std::string text;
      // Guards the index into kCatalogue on the next line. A choice that fails the test loses only
      // the name in front, and the line is then just the count, such as "3 entries".
      if (IsThesaurusChoice(message.choice)) {
        text = kCatalogue[static_cast<size_t>(message.choice)].item;
        text += " thesaurus: ";
      }
      // Only a count of exactly 1 takes the singular: 1 gives "1 entry", while 0 gives "0
      // entries".
      return text + std::to_string(message.count) + (message.count == 1 ? " entry" : " entries");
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
  // Reached only by a code that has no case above; the caller then gets an empty string. With no
  // default label, compilers can warn when an enumerator is not handled.
  return {};
}

std::string MessageText(Message message, Language language) {
  const size_t i = static_cast<size_t>(message);
  // Covers kCount, which has no row, and any number beyond it that was cast to Message; both give
  // an empty string instead of a read past the table.
  if (i >= std::size(kRows)) return {};
  return language == Language::kChinese ? kRows[i].chinese : kRows[i].english;
}

// Arguments go in exactly as given and are not translated, so a caller with an engine reason
// passes it through ReasonText first. For kStatsLine in English, {"a.txt", "12", "9", "4"} gives
// "a.txt: words found 12, candidates 9, replacements 4".
std::string FormatMessage(Message message, Language language,
                          std::initializer_list<std::string_view> args) {
  // The string from MessageText is a temporary that lives until the end of this statement, long
  // enough for the view Fill takes of it. The span likewise refers to the caller's list only
  // during the call.
  return Fill(MessageText(message, language), std::span(args.begin(), args.size()));
}

// Starts at depth 0, so the reason itself and up to four levels of reasons within it are
// translated.
std::string ReasonText(std::string_view english, Language language) {
  return SaidIn(english, language, 0);
}

// Does its work in English too, because a row with a source is shown in other words than it
// arrives in: "--seed: At Most 1 required but received 2" becomes "--seed: given 2 times, at most
// 1 allowed".
std::optional<std::string> Translate(std::initializer_list<Message> candidates,
                                     std::string_view english, Language language) {
  // The order of candidates matters as it does in kReasons. The pattern of kBadCommandLine is "%1"
  // alone and matches any text, so a candidate placed after it would never be reached.
  for (const Message message : candidates) {
    // Indexes without the range check that MessageText has, so candidates must be real messages
    // and never kCount.
    const Row& row = kRows[static_cast<size_t>(message)];
    std::array<std::string_view, 9> parts;
    // A row with a source is matched by that text alone, and its own English wording is then not
    // recognised as input.
    if (MatchPattern(row.source ? row.source : row.english, english, parts)) {
      std::array<std::string, 9> said;
      // Starts at depth 1, since the message around the parts already counts as one level. In
      // English SaidIn returns the parts unchanged, so only the frame can differ from the input.
      for (size_t i = 0; i < parts.size(); ++i) said[i] = SaidIn(parts[i], language, 1);
      const std::array<std::string_view, 9> views = {said[0], said[1], said[2], said[3], said[4],
                                                     said[5], said[6], said[7], said[8]};
      return Fill(MessageText(message, language), views);
    }
  }
  // An absent value, not an empty string, tells the caller that no candidate matched and that it
  // has to choose a fallback of its own.
  return std::nullopt;
}

std::string EngineErrorText(std::string_view what, Language language) {
  // Only these messages are tried as whole texts. Of them kCannotOpenFile alone has a source,
  // since its shown English adds a final full stop; for the others the English text in kRows is
  // the pattern, so it must stay equal to the text the engine gives.
  if (auto said = Translate(
          {Message::kCannotOpenFile, Message::kCannotReadModel, Message::kCannotReadPronunciations,
           Message::kEngineTextTooLarge, Message::kEngineReplacementsTooLarge,
           Message::kEngineOutputTooLarge, Message::kEngineSpintaxTooLarge},
          what, language)) {
    return *said;
  }
  // Texts that are reasons in themselves end up here, such as the pair file messages in kReasons
  // that already include the path. In English this returns what as it came.
  return ReasonText(what, language);
}

}  // namespace sorvanel::cli
