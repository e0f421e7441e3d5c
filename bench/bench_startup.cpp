// Time from process start to the login window shown, offscreen. Runs a build
// of the program that ends the moment its login window is visible, once with
// the delivered empty database in its folder and once with the demo database
// of the other benchmarks (BENCH_MEMBERS etc. choose its scale).
#include "bench/benchdata.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char **environ;

namespace {

struct Folder {
    QTemporaryDir dir;
    QString exe;
    QString output; // what the program prints: it says when the login is shown
    bool ready = false;
    explicit Folder(const QString &database, const char *program = STARTPROBE_EXE)
    {
        QDir d(dir.path());
        d.mkpath(QStringLiteral("prog/database"));
        d.mkpath(QStringLiteral("prog/backup"));
        d.mkpath(QStringLiteral("prog/image"));
        d.mkpath(QStringLiteral("tmp"));
        exe = d.filePath(QStringLiteral("prog/memberdesk"));
        QFile::copy(QString::fromUtf8(program), exe);
        output = d.filePath(QStringLiteral("tmp/output"));
        ready = QFile::copy(database, d.filePath(QStringLiteral("prog/database/database.mdb")));
        QFile::copy(QStringLiteral(DELIVERED_BMP), d.filePath(QStringLiteral("prog/image/001.bmp")));
        QFile::setPermissions(d.filePath(QStringLiteral("prog/database/database.mdb")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QFile ini(d.filePath(QStringLiteral("prog/myini.ini")));
        ini.open(QIODevice::WriteOnly);
        ini.write("[程序参数]\r\n店铺名称=测试店\r\n提醒=0\r\n");
    }
};

QString g_demo; // the generated database, empty when it could not be made

void startToLogin(benchmark::State &state, const QString &database, const char *program = STARTPROBE_EXE)
{
    if (database.isEmpty()) {
        state.SkipWithError("no database");
        return;
    }
    Folder folder(database, program);
    if (!folder.ready) {
        state.SkipWithError("cannot copy the database");
        return;
    }
    const QByteArray exe = QFile::encodeName(folder.exe);
    const QByteArray output = QFile::encodeName(folder.output);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("TMPDIR", QFile::encodeName(folder.dir.filePath(QStringLiteral("tmp"))).constData(), 1);
    for (auto _ : state) {
        pid_t pid = 0;
        char *argv[] = {const_cast<char *>(exe.constData()), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, output.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&pid, exe.constData(), &actions, nullptr, argv, environ) != 0) {
            state.SkipWithError("spawn failed");
            break;
        }
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        waitpid(pid, &status, 0);
        // A quiet exit 0 also means another copy held the lock: only the
        // probe's line counts.
        state.PauseTiming();
        QFile out(folder.output);
        const bool shown = out.open(QIODevice::ReadOnly) && out.readAll().contains("login-shown");
        state.ResumeTiming();
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !shown) {
            state.SkipWithError("the program did not reach its login window");
            break;
        }
    }
}

void BM_ProcessStartToLoginShown(benchmark::State &state)
{
    startToLogin(state, QStringLiteral(DELIVERED_DB));
}
BENCHMARK(BM_ProcessStartToLoginShown)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

void BM_ProcessStartToLoginShownDemoData(benchmark::State &state)
{
    startToLogin(state, g_demo);
}
BENCHMARK(BM_ProcessStartToLoginShownDemoData)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

// The same measure of a bare Qt dialog with Chinese labels: the part of the
// start no program here can avoid.
void BM_BareQtWindowShown(benchmark::State &state)
{
    startToLogin(state, QStringLiteral(DELIVERED_DB), BAREWINDOW_EXE);
}
BENCHMARK(BM_BareQtWindowShown)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    try {
        g_demo = bench::prepareDatabase();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_startup: %s\n", e.what());
    }
    benchmark::AddCustomContext("demo database", g_demo.toStdString());
    benchmark::AddCustomContext("demo database bytes", std::to_string(QFileInfo(g_demo).size()));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
