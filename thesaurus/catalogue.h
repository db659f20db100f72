// The fixed catalogue of the four thesauri: for each thesaurus choice its selector item,
// file name, entry format and the prefix of the status text written while it loads.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace sorvanel {

// How entries are written in a thesaurus file.
enum class EntryFormat {
  kColon,  // "name":"value",
  kArrow,  // " name " => " value ",
};

struct CatalogueRow {
  std::string_view item;           // the selector's item text
  std::string_view file_name;      // fixed file name in the thesaurus folder
  EntryFormat format;
  std::string_view status_prefix;  // followed by the entry count and "条"
};

inline constexpr int kThesaurusCount = 4;

// Rows in thesaurus-choice order: 0 Good, 1 Better, 2 Best, 3 SynContent.
inline constexpr std::array<CatalogueRow, kThesaurusCount> kCatalogue = {{
    {"Good", "tbs_good.txt", EntryFormat::kColon, "Good词库共有"},
    {"Better", "tbs_better.txt", EntryFormat::kColon, "Better词库共有"},
    {"Best", "tbs_best.txt", EntryFormat::kColon, "Best词库共有"},
    {"SynContent", "SynDB.php", EntryFormat::kArrow, "SynContent词库共有"},
}};

inline bool IsThesaurusChoice(int choice) { return choice >= 0 && choice < kThesaurusCount; }

// The thesaurus file path of a choice: `folder` followed by the choice's file name, with a
// "/" put between them when `folder` does not already end in one. An empty folder stands for
// the current directory. Any other choice gives an empty path.
std::string ThesaurusFilePath(std::string_view folder, int choice);

// The folder that a program in `program_folder` reads its thesauri from: its own folder
// when any of the four thesaurus files lies there (a build tree, or a copy that carries its
// own files); otherwise "../share/sorvanel" relative to it, where the installed package puts
// them, when any lies there; otherwise its own folder, so that a missing thesaurus is
// reported where the program looked first.
std::string DefaultThesaurusFolder(std::string_view program_folder);

}  // namespace sorvanel
