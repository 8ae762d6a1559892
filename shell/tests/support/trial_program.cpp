// Stands in for a newly installed program in the relaunch tests. What it
// does comes from TRIAL_PROGRAM_DOES; it first notes its process id and
// arguments in "<itself>.started".

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>

#include "updater/self_install.hpp"

int main(int argc, char** argv) {
  const std::string itself = argv[0];
  {
    std::ofstream started(itself + ".started", std::ios::trunc);
    started << ::getpid();
    for (int i = 1; i < argc; ++i) started << ' ' << argv[i];
    started << '\n';
  }
  const char* does = std::getenv("TRIAL_PROGRAM_DOES");
  const std::string behaviour = does ? does : "";
  if (behaviour == "hang") {
    for (;;) ::pause();
  }
  if (behaviour == "hang-deaf") {
    std::signal(SIGTERM, SIG_IGN);
    for (;;) ::pause();
  }
  if (behaviour == "hand-over") return 0;
  if (behaviour == "crash") std::abort();
  if (behaviour == "confirm") {
    ombrelin::shell::confirm_program_started(itself);
    // Runs on after the watcher has let it be.
    ::sleep(1);
    std::ofstream(itself + ".ran") << "ran\n";
    return 0;
  }
  return 2;
}
