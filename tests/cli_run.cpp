#include "cli_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <thread>

#include <QProcess>
#include <QStringList>

namespace {

bool startCli(QProcess& process, const std::vector<std::string>& args, std::chrono::milliseconds limit,
              CliRun& run) {
  QStringList list;
  for (const std::string& arg : args) list << QString::fromStdString(arg);
  process.start(QStringLiteral(LORIKEET_CLI_PATH), list);
  if (process.waitForStarted(static_cast<int>(limit.count()))) return true;
  run.err = "lorikeet-cli did not start";
  return false;
}

void finishCli(QProcess& process, std::chrono::milliseconds limit, CliRun& run) {
  bool ended = process.waitForFinished(static_cast<int>(limit.count()));
  if (!ended) {
    process.kill();
    process.waitForFinished(5000);
  }
  run.out += process.readAllStandardOutput().toStdString();
  run.err += process.readAllStandardError().toStdString();
  if (ended && process.exitStatus() == QProcess::NormalExit) run.status = process.exitCode();
}

}  // namespace

CliRun runCli(const std::vector<std::string>& args, const std::string& input, std::chrono::milliseconds limit) {
  QProcess process;
  CliRun run;
  if (!startCli(process, args, limit, run)) return run;
  process.write(input.data(), static_cast<qint64>(input.size()));
  process.closeWriteChannel();
  finishCli(process, limit, run);
  return run;
}

CliRun runCliUntilInterrupted(const std::vector<std::string>& args, const std::string& awaited,
                              std::chrono::milliseconds limit) {
  QProcess process;
  CliRun run;
  if (!startCli(process, args, limit, run)) return run;
  process.closeWriteChannel();
  process.setReadChannel(QProcess::StandardError);
  auto deadline = std::chrono::steady_clock::now() + limit;
  run.sawLine = false;
  while (!run.sawLine && process.state() == QProcess::Running && std::chrono::steady_clock::now() < deadline) {
    process.waitForReadyRead(100);
    run.out += process.readAllStandardOutput().toStdString();
    run.err += process.readAllStandardError().toStdString();
    run.sawLine = run.err.find(awaited) != std::string::npos;
  }
  if (process.state() == QProcess::Running) ::kill(static_cast<pid_t>(process.processId()), SIGINT);
  finishCli(process, limit, run);
  return run;
}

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

void expectCliCases(const std::vector<CliCase>& cases, const std::vector<std::string>& before) {
  for (const CliCase& row : cases) {
    std::vector<std::string> args = before;
    args.insert(args.end(), row.args.begin(), row.args.end());
    CliRun run = runCli(args);
    std::string shown;
    for (const std::string& a : row.args) shown += a + " ";
    EXPECT_EQ(run.status, row.status) << shown << run.err;
    EXPECT_NE(run.err.find(row.err), std::string::npos) << shown << run.err;
    if (row.out.empty())
      EXPECT_EQ(run.out, "") << shown;
    else
      EXPECT_NE(run.out.find(row.out), std::string::npos) << shown << run.out;
  }
}
