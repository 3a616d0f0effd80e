// What the Wine benchmark's three process roles share: time on the
// performance counter, the pointer moved with SendInput, and the pair of
// windows the target roles show.
#pragma once

#include "test_util.h"  // Line, Fail, Options, as the Wine test programs have them

#include <string>
#include <vector>

namespace bench {

// Microseconds on the performance counter, which all processes share.
double NowUs();
// Sleeps to within a millisecond of the moment, then yields until it: Sleep
// alone overshoots by a varying fraction of a millisecond.
void WaitUntil(double us);
double Percentile(std::vector<double> v, double p);
double Median(const std::vector<double> &v);
// CPU time (kernel and user) of a process so far, in ms.
double CpuMs(HANDLE process);
// A whole text file, or nothing.
std::string ReadText(const std::string &path);

void MoveTo(POINT p);

// Two frameless windows side by side, both owned by the thread that makes
// them: the arrow on the left, the I-beam on the right.
constexpr int kPairX = 100, kPairY = 100, kSide = 200;
// The i-th of a run of points inside one of the windows, each a new one.
POINT PointIn(bool right, int i);
// When the shape the pair shows changed, on this thread: the moment the
// platform's own input path has brought the crossing this far.
extern std::vector<double> g_shapeChanges;
// Returns the left window, in the foreground.
HWND MakePair();

void Pump();
// Handles messages until `ms` have passed or, with a handle, until it is
// signalled; true when it was.
bool PumpFor(DWORD ms, HANDLE until = nullptr);

// The roles, each a process: the target of the cost measurement
// (bench_target.cpp), the window the latency and idle measurements use
// (bench_window.cpp), and the controller that starts both and prints the
// tables (bench_controller.cpp).
int RunTarget(const Options &opt);
int RunWindow(const Options &opt);
int RunController(const Options &opt);
// Eight threads, each with a small window in a row under the pair, that
// keep peeking at their queues without taking anything: each look posted to
// them stays on its way (bench_window.cpp).
int RunHolders(const Options &opt);
constexpr int kHolders = 8;
// Raises --count name changes of its own window and writes how long that
// took, ms (bench_window.cpp).
int RunNamer(const Options &opt);
POINT HolderPoint(int i);

}  // namespace bench
