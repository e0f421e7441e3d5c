#pragma once

#include <QString>
#include <vector>

class QElapsedTimer;

namespace core {
class Query;
}

namespace bench {

// The demo database of the benchmarks: 100,000 members, 1,000,000 ledger
// rows and 2,000,000 consumption rows unless BENCH_MEMBERS, BENCH_LEDGER or
// BENCH_CONSUMPTION say otherwise. Generated on the first run and kept in
// BENCH_DATA_DIR (the build folder's bench-data), one file per scale and
// delivered schema.
QString prepareDatabase();

// `count` (a power of two) existing card numbers, drawn with a fixed seed.
std::vector<QString> sampleCards(const QString &path, size_t count);

// The start of every benchmark program, after its application object: the
// benchmark's own arguments, then the demo database made or found (its path
// in `path`). False, the reason printed, when the program should stop.
bool start(int *argc, char **argv, QString *path);
// Runs what is registered, naming `path` in the output; the exit status.
int run(const QString &path);
// A copy of `path` for benchmarks that write, made once per run beside it on
// the same disk (a memory file system would make the commit's sync free);
// empty when it could not be made. Removed when the program ends.
QString scratchCopy(const QString &path);
// Resident memory of this process, in MB.
double residentMb();
// The machine's load average over the last minute, for figures that a busy
// machine bends.
double loadAverage();

// Runs the event loop until the rest of `q`'s rows has arrived, with a 10 ms
// timer ticking meanwhile: the longest time the loop went without a tick is
// how long the window would have stood still.
struct FetchWait {
    double stallMs = 0;
    QString failure; // empty when the rows all came
};
FetchWait waitForRest(core::Query &q, const QElapsedTimer &clock);

} // namespace bench
