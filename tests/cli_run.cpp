#include "cli_run.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>

#include "cli_run_system.h"

namespace {

bool startCli(QProcess& process, const std::vector<std::string>& args, std::chrono::milliseconds limit,
              CliRun& run) {
  QStringList list;
  for (const std::string& arg : args) list << QString::fromStdString(arg);
  prepareCliStart(process);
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
  if (process.state() == QProcess::Running) interruptCli(process);
  finishCli(process, limit, run);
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
