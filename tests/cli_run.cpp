#include "cli_run.h"

#include <QProcess>
#include <QStringList>

CliRun runCli(const std::vector<std::string>& args, const std::string& input, std::chrono::milliseconds limit) {
  QProcess process;
  QStringList list;
  for (const std::string& arg : args) list << QString::fromStdString(arg);
  process.start(QStringLiteral(LORIKEET_CLI_PATH), list);
  CliRun run;
  if (!process.waitForStarted(static_cast<int>(limit.count()))) {
    run.err = "lorikeet-cli did not start";
    return run;
  }
  process.write(input.data(), static_cast<qint64>(input.size()));
  process.closeWriteChannel();
  bool ended = process.waitForFinished(static_cast<int>(limit.count()));
  if (!ended) {
    process.kill();
    process.waitForFinished(5000);
  }
  run.out = process.readAllStandardOutput().toStdString();
  run.err = process.readAllStandardError().toStdString();
  if (ended && process.exitStatus() == QProcess::NormalExit) run.status = process.exitCode();
  return run;
}
