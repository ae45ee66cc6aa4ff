// Starts a program and watches the screen region of its window, reporting
// when the region first changes and when it first shows drawn content.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

namespace {
// Monotonic seconds, so the timings are not moved by changes to the wall clock.
double now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}
struct Frame {
  int colours;           // distinct colours, counted up to 64
  unsigned long common;  // the most frequent colour
  double share;          // its share of the pixels
};
// Samples every second pixel of every second row, reads each as four bytes and keeps the low 24
// bits; once a row pushes the map past 64 colours, the rest of that row is skipped.
Frame summarise(const XImage* im) {
  std::map<unsigned long, long> counts;
  for (int y = 0; y < im->height; y += 2)
    for (int x = 0; x < im->width; x += 2) {
      auto px = *reinterpret_cast<const uint32_t*>(im->data + y * im->bytes_per_line + x * 4) & 0xffffff;
      counts[px]++;
      if (counts.size() > 64) break;
    }
  long total = 0, best = 0;
  unsigned long common = 0;
  for (auto [c, n] : counts) {
    total += n;
    if (n > best) best = n, common = c;
  }
  // The share is among the sampled pixels: 90 of 100 samples in one colour give 0.9, and an empty
  // image gives 0 rather than a division by zero.
  return {static_cast<int>(counts.size()), common, total ? double(best) / total : 0};
}
}  // namespace

int main(int argc, char** argv) {
  int width = 1100, height = 760, limit_ms = 20000;
  int i = 1;
  // Options end at `--`; i is left on it, so the program to start is argv[i + 1].
  for (; i < argc && std::strcmp(argv[i], "--") != 0; i++) {
    if (!std::strcmp(argv[i], "--size") && i + 2 < argc)
      width = atoi(argv[++i]), height = atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--limit-ms") && i + 1 < argc)
      limit_ms = atoi(argv[++i]);
  }
  // Also taken when no `--` was given, since i then equals argc.
  if (i + 1 >= argc) {
    std::fprintf(stderr, "usage: probe [--size W H] -- program args...\n");
    return 2;
  }
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "probe: no display\n");
    return 2;
  }
  Window root = DefaultRootWindow(d);
  XShmSegmentInfo shm;
  XImage* im =
      XShmCreateImage(d, DefaultVisual(d, 0), DefaultDepth(d, 0), ZPixmap, nullptr, &shm, width, height);
  shm.shmid = shmget(IPC_PRIVATE, im->bytes_per_line * im->height, IPC_CREAT | 0600);
  shm.shmaddr = im->data = static_cast<char*>(shmat(shm.shmid, nullptr, 0));
  shm.readOnly = False;
  XShmAttach(d, &shm);
  // Marked for removal at once: the segment stays while attached and goes away when the probe
  // detaches or exits.
  shmctl(shm.shmid, IPC_RMID, nullptr);
  XShmGetImage(d, root, im, 0, 0, AllPlanes);
  // The screen before the program starts, against which the first change is measured.
  const Frame before = summarise(im);

  const double t0 = now();
  const pid_t child = fork();
  if (child == 0) {
    // Its own process group, so the SIGTERM at the end reaches whatever the program starts too.
    setpgid(0, 0);
    // The program's own output would mix with the report.
    const int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, 1);
    dup2(null_fd, 2);
    execvp(argv[i + 1], argv + i + 1);
    _exit(127);
  }
  std::vector<std::pair<double, Frame>> timeline;
  Frame last = before;
  double mapped = -1, content = -1;
  // Grabs the region about every 5 ms until the limit, the first content or the program's exit.
  while (now() - t0 < limit_ms / 1000.0) {
    const double tick = now();
    XShmGetImage(d, root, im, 0, 0, AllPlanes);
    const double t = tick - t0;
    const Frame f = summarise(im);
    if (f.colours != last.colours || f.common != last.common) {
      timeline.push_back({t, f});
      last = f;
    }
    if (mapped < 0 && (f.colours != before.colours || f.common != before.common)) mapped = t;
    // Content is the first frame, at or after the change, that has more than one colour.
    if (mapped >= 0 && f.colours > 1) {
      content = t;
      break;
    }
    int status;
    if (waitpid(child, &status, WNOHANG) == child) break;
    const double rest = 0.005 - (now() - tick);
    if (rest > 0) usleep(static_cast<useconds_t>(rest * 1e6));
  }
  kill(-child, SIGTERM);
  int status;
  waitpid(child, &status, 0);
  // mapped and content stay -1 when never seen.
  std::printf("{\"start\": %.4f, \"mapped\": %.4f, \"content\": %.4f, \"frames\": [", t0, mapped, content);
  for (size_t k = 0; k < timeline.size(); k++)
    std::printf("%s[%.4f, %d, \"#%06lx\", %.3f]", k ? ", " : "", timeline[k].first,
                timeline[k].second.colours, timeline[k].second.common, timeline[k].second.share);
  std::printf("]}\n");
  return content < 0 ? 1 : 0;
}
