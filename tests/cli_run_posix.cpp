// Running lorikeet-cli where POSIX signals and pipes are at hand: Ctrl+C is
// SIGINT, and a pipe closed by its reader is the one 'head' leaves.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

#include <QProcess>

#include "cli_run.h"
#include "cli_run_system.h"

void prepareCliStart(QProcess&) {}

void interruptCli(QProcess& process) { ::kill(static_cast<pid_t>(process.processId()), SIGINT); }

CliRun runCliIntoClosedPipe(const std::vector<std::string>& args, int lines, bool errorToo,
                            std::chrono::milliseconds limit) {
  CliRun run;
  int pipeEnds[2];
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
    run.err = "no pipe";
    return run;
  }
  FILE* errorFile = std::tmpfile();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errorToo ? pipeEnds[1] : fileno(errorFile), 2);
  std::vector<std::string> words = {LORIKEET_CLI_PATH};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  int spawned = posix_spawn(&pid, LORIKEET_CLI_PATH, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeEnds[1]);
  auto deadline = std::chrono::steady_clock::now() + limit;
  int seen = 0;
  char buffer[4096];
  while (spawned == 0 && seen < lines && std::chrono::steady_clock::now() < deadline) {
    pollfd readable{pipeEnds[0], POLLIN, 0};
    if (poll(&readable, 1, 100) <= 0) continue;
    ssize_t got = read(pipeEnds[0], buffer, sizeof buffer);
    if (got <= 0) break;
    // Only the lines awaited are taken, as head takes them; the rest is dropped.
    for (ssize_t i = 0; i < got && seen < lines; ++i) {
      run.out += buffer[i];
      if (buffer[i] == '\n') ++seen;
    }
  }
  close(pipeEnds[0]);
  int status = 0;
  bool ended = false;
  while (spawned == 0 && !ended && std::chrono::steady_clock::now() < deadline) {
    ended = waitpid(pid, &status, WNOHANG) == pid;
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (spawned == 0 && !ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  if (ended && WIFEXITED(status)) run.status = WEXITSTATUS(status);
  if (ended && WIFSIGNALED(status)) run.err = "killed by signal " + std::to_string(WTERMSIG(status)) + "\n";
  if (spawned != 0) run.err = "lorikeet-cli did not start\n";
  std::rewind(errorFile);
  for (int c; (c = std::fgetc(errorFile)) != EOF;) run.err += static_cast<char>(c);
  std::fclose(errorFile);
  return run;
}

