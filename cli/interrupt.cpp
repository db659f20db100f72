// The SIGINT handler does only what a handler may: unlink, write and _exit. The message and
// the paths it needs are laid out beforehand in static buffers.
#include "cli/interrupt.h"

#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>

namespace sorvanel::cli {

namespace {

constexpr size_t kSlots = static_cast<size_t>(PartialFile::kCount);

volatile std::sig_atomic_t g_interrupted = 0;
char g_message[256];
size_t g_message_length = 0;
char g_paths[kSlots][PATH_MAX];
// A slot's path is read by the handler only while its flag is set; the flag is cleared
// before the path is written over.
std::atomic<bool> g_noted[kSlots];

void OnInterrupt(int) {
  g_interrupted = 1;
  for (size_t slot = 0; slot < kSlots; ++slot) {
    if (g_noted[slot].load()) ::unlink(g_paths[slot]);
  }
  ssize_t unused = ::write(STDERR_FILENO, g_message, g_message_length);
  (void)unused;
  ::_exit(130);
}

}  // namespace

void InstallInterruptHandler(Language language, bool clear_status_line) {
  std::string message = clear_status_line ? "\r\x1b[K" : "";
  message += "sorvanel-cli: " + MessageText(Message::kInterrupted, language) + "\n";
  g_message_length = std::min(message.size(), sizeof g_message);
  std::memcpy(g_message, message.data(), g_message_length);
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  ::sigaction(SIGINT, &action, nullptr);
}

bool Interrupted() { return g_interrupted != 0; }

void NotePartialFile(PartialFile slot, const std::string& path) {
  const size_t i = static_cast<size_t>(slot);
  g_noted[i].store(false);
  if (path.size() >= PATH_MAX) return;
  std::memcpy(g_paths[i], path.c_str(), path.size() + 1);
  g_noted[i].store(true);
}

void ForgetPartialFile(PartialFile slot) { g_noted[static_cast<size_t>(slot)].store(false); }

}  // namespace sorvanel::cli
