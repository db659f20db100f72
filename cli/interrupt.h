// SIGINT for sorvanel-cli: the program ends at once, in whatever phase it is (loading, a
// blocked read of stdin, a run, writing), with exit code 130 and the one line that says so.
// Files written under a temporary name are noted here so that the handler removes them:
// what SIGINT ends leaves no partial file. Call the functions from the main thread only.
#pragma once

#include <string>

#include "cli/messages.h"

namespace sorvanel::cli {

// The files that may be under way at once: the report and one version.
enum class PartialFile { kReport, kVersion, kCount };

// Installs the handler; `clear_status_line`: stderr is a terminal whose status line the
// message replaces. Safe to call more than once.
void InstallInterruptHandler(Language language, bool clear_status_line);

// True once SIGINT has arrived. The installed handler ends the program at once, so a run
// that asks (CliHost::cancelled) goes on until then.
bool Interrupted();

// Notes `path` as the file under way in `slot`, to be removed if SIGINT comes; a path of
// PATH_MAX bytes or more is not noted.
void NotePartialFile(PartialFile slot, const std::string& path);
// The file in `slot` is in place or gone: SIGINT leaves it alone.
void ForgetPartialFile(PartialFile slot);

}  // namespace sorvanel::cli
